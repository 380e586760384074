/*
 * Lets the user choose between comparing two whole databases and comparing one schema with
 * another, and carries that choice between the widgets and the compare options. The options hold
 * no separate flag for it here: two empty schema names mean the full comparison, and loading works
 * the radio button out from the names. A browse button passes its side, 0 for source or 1 for
 * target, on to the name list, the selection dialog and the matching edit. The options or their
 * database item may be missing, so the methods that use them check first.
 */
#include "app/SchemaAddOptionsFrm.h"

#include "app/ErrorHandler.h"
#include "app/SelectItemF.h"
#include "compare/BaseDbKelvaneDatabase.h"
#include "compare/BaseDbKelvaneOptions.h"
#include "gui/GuiHooks.h"
#include "mssql/MSSQLDatabase.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>

namespace
{
// The program's image of a schema.
constexpr int kSchemaImageIndex = 63;
} // namespace

TSchemaAddOptionsFrame::TSchemaAddOptionsFrame(QWidget *owner) : TBaseAddOptionsFrame(owner)
{
    QGridLayout *grid = OptionsGrid();
    rbFullComparing = new QRadioButton(QStringLiteral("Full datababase comparing"), gbOptions);
    rbFullComparing->setObjectName(QStringLiteral("rbFullComparing"));
    rbFullComparing->setChecked(true);
    rbSchemaToSchema = new QRadioButton(QStringLiteral("Schema to schema"), gbOptions);
    rbSchemaToSchema->setObjectName(QStringLiteral("rbSchemaToSchema"));
    grid->addWidget(rbFullComparing, 0, 1);
    grid->addWidget(rbSchemaToSchema, 1, 1);

    paSelectSchema = new QWidget(gbOptions);
    paSelectSchema->setObjectName(QStringLiteral("paSelectSchema"));
    auto *panel = new QGridLayout(paSelectSchema);
    panel->setContentsMargins(0, 0, 0, 0);
    // The widget pointers are taken by reference, so one lambda fills the members of both rows.
    // The name "SourceSchema" gives the object names lbSourceSchema, beSourceSchema and
    // buSourceSchema.
    auto makeRow = [this, panel](int row, const char *name, const char *caption, QLabel *&label,
                                 QLineEdit *&edit, QToolButton *&button) {
        label = new QLabel(QString::fromLatin1(caption), paSelectSchema);
        label->setObjectName(QStringLiteral("lb") + QString::fromLatin1(name));
        edit = new QLineEdit(paSelectSchema);
        edit->setObjectName(QStringLiteral("be") + QString::fromLatin1(name));
        // Nobody can type a name here; the text comes from the stored options or from the picker.
        edit->setReadOnly(true);
        label->setBuddy(edit);
        button = new QToolButton(paSelectSchema);
        button->setObjectName(QStringLiteral("bu") + QString::fromLatin1(name));
        button->setText(QStringLiteral("..."));
        panel->addWidget(label, row, 0);
        panel->addWidget(edit, row, 1);
        panel->addWidget(button, row, 2);
    };
    makeRow(0, "SourceSchema", "Source Schema", lbSourceSchema, beSourceSchema, buSourceSchema);
    makeRow(1, "TargetSchema", "Target Schema", lbTargetSchema, beTargetSchema, buTargetSchema);
    grid->addWidget(paSelectSchema, 2, 1, 2, 1);

    // A database that cannot list its schemas reports through the
    // application's error box; the edit stays as it was.
    connect(buSourceSchema, &QToolButton::clicked, this, GuardedSlot([this] { PickSchemaInto(0); }));
    connect(buTargetSchema, &QToolButton::clicked, this, GuardedSlot([this] { PickSchemaInto(1); }));
    // A switch of the scope changes which kinds the page lists.
    for (QRadioButton *button : {rbFullComparing, rbSchemaToSchema})
        connect(button, &QRadioButton::clicked, this, [this] { emit OnChange(this); });

    // The widgets above did not exist yet when the base constructor ran, so the handlers are taken
    // off and put on again once they do.
    UnhookChangeHandlers();
    HookChangeHandlers();
    UpdateControls();
}

TSchemaAddOptionsFrame::~TSchemaAddOptionsFrame() = default;

void TSchemaAddOptionsFrame::LoadSpecifics()
{
    TBaseAddOptionsFrame::LoadSpecifics();
    TkvlCompareOptions *options = CompareOptions();
    if (!options)
        return;
    // One name is enough for the schema mode: a stored source "dbo" with an empty target selects
    // it and leaves the target edit empty.
    if (!options->GetSourceSchema().isEmpty() || !options->GetTargetSchema().isEmpty()) {
        rbSchemaToSchema->setChecked(true);
        beSourceSchema->setText(options->GetSourceSchema());
        beTargetSchema->setText(options->GetTargetSchema());
    } else {
        rbFullComparing->setChecked(true);
    }
}

void TSchemaAddOptionsFrame::UpdateControls()
{
    TBaseAddOptionsFrame::UpdateControls();
    // Schemas can only be chosen from the two databases of a project; the
    // default options of new projects have none.
    const TkvlCompareOptions *options = CompareOptions();
    const bool enabled = options && options->DatabaseItem && rbSchemaToSchema->isChecked();
    // The search goes through the labels, edits and buttons inside the panel; the panel widget
    // itself is not switched.
    for (QWidget *child : paSelectSchema->findChildren<QWidget *>())
        child->setEnabled(enabled);
}

void TSchemaAddOptionsFrame::SaveToOptions()
{
    TBaseAddOptionsFrame::SaveToOptions();
    TkvlCompareOptions *options = CompareOptions();
    if (!options)
        return;
    // Empty names are what LoadSpecifics reads as the full comparison. The edits keep their text,
    // so switching back before a reload still shows the earlier names.
    if (rbFullComparing->isChecked()) {
        options->SetSourceSchema(QString());
        options->SetTargetSchema(QString());
    } else {
        options->SetSourceSchema(beSourceSchema->text());
        options->SetTargetSchema(beTargetSchema->text());
    }
}

bool TSchemaAddOptionsFrame::IsSchemaToSchema() const
{
    return rbSchemaToSchema->isChecked();
}

void TSchemaAddOptionsFrame::GetRequiredLabels(TLabelArray &labels) const
{
    labels.clear();
    if (!IsSchemaToSchema())
        return;
    // Each label is paired with its edit; the full comparison returns the list empty because it
    // needs no schema.
    labels.append({lbSourceSchema, beSourceSchema});
    labels.append({lbTargetSchema, beTargetSchema});
}

QStringList TSchemaAddOptionsFrame::SchemaNames(int side) const
{
    QStringList names;
    const TkvlCompareOptions *options = CompareOptions();
    if (!options || !options->DatabaseItem)
        return names;
    // The cast gives null for a side without a database or with one of another engine, and the
    // list then stays empty.
    if (auto *database = dynamic_cast<TMSDatabase *>(options->DatabaseItem->GetDatabase(side)))
        database->GetSchemaNames(names);
    return names;
}

QString TSchemaAddOptionsFrame::PickSchema(int side)
{
    const QStringList names = SchemaNames(side);
    return SelectItem(this, LocalizedString(QStringLiteral("sSelectSchema"), QStringLiteral("Select Schema")),
                      LocalizedString(QStringLiteral("sSchema"), QStringLiteral("Schema")), names,
                      kSchemaImageIndex);
}

void TSchemaAddOptionsFrame::PickSchemaInto(int side)
{
    const QString name = PickSchema(side);
    // An empty name means nothing was chosen, so it must not wipe the schema already shown.
    if (!name.isEmpty())
        (side == 0 ? beSourceSchema : beTargetSchema)->setText(name);
}
