/*
 * Builds a group box of four check boxes and keeps them in step with a bound options object.
 * Binding copies the options into the controls while the change handlers are cut; after that an
 * edit runs through ControlChanged, which writes the controls back, refreshes their states and
 * emits PageChange. Both directions share the list of live connections: while it is empty, edits
 * go unheard.
 */
#include "app/BaseAddOptionsFrm.h"

#include "compare/BaseDbKelvaneOptions.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

TBaseAddOptionsFrame::TBaseAddOptionsFrame(QWidget *owner) : TLocalizedFrame(owner)
{
    setObjectName(QStringLiteral("BaseAddOptionsFrame"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    gbOptions = new QGroupBox(QStringLiteral(" Compare options "), this);
    gbOptions->setObjectName(QStringLiteral("gbOptions"));
    root->addWidget(gbOptions);
    m_grid = new QGridLayout(gbOptions);

    auto makeBox = [this](const char *name, const char *caption) {
        auto *box = new QCheckBox(QString::fromLatin1(caption), gbOptions);
        box->setObjectName(QString::fromLatin1(name));
        return box;
    };
    cbAddComments = makeBox("cbAddComments", "Add comments to generated script");
    cbAnalyzeRename = makeBox("cbAnalyzeRename", "Analyze renamed objects");
    chCaseSensitive = makeBox("chCaseSensitive", "Case sensitive comparing");
    chCaseSensitive->setToolTip(chCaseSensitive->text());
    chShowObjectList = makeBox("chShowObjectList", "Show objects list");
    m_grid->addWidget(cbAddComments, 0, 0);
    m_grid->addWidget(cbAnalyzeRename, 1, 0);
    m_grid->addWidget(chCaseSensitive, 2, 0);
    m_grid->addWidget(chShowObjectList, 3, 0);
    // Without bound options an edit would have nowhere to go, so the frame stays disabled until
    // SetCompareOptions gets an object.
    setEnabled(false);
    // Only the four boxes above exist at this point. Controls that a derived constructor adds
    // later are hooked by LoadFromOptions, which cuts the connections and searches the children
    // again.
    HookChangeHandlers();
}

TBaseAddOptionsFrame::~TBaseAddOptionsFrame() = default;

void TBaseAddOptionsFrame::SetCompareOptions(TkvlCompareOptions *options)
{
    m_options = options;
    // Nothing to edit without options.
    setEnabled(options != nullptr);
    if (options)
        LoadFromOptions();
    // Needed in both cases: loading runs with the handlers cut, so ControlChanged does not refresh
    // the states.
    UpdateControls();
}

void TBaseAddOptionsFrame::LoadFromOptions()
{
    // With the handlers live, the first setChecked that flips a box would run SaveToOptions and
    // overwrite the options not yet read with the old ticks of the other boxes.
    UnhookChangeHandlers();
    // The destructor reconnects on every way out, the early return and an exception included.
    struct Rehook {
        TBaseAddOptionsFrame *frame;
        ~Rehook() { frame->HookChangeHandlers(); }
    } rehook{this};
    if (!m_options)
        return;
    chCaseSensitive->setChecked(m_options->GetCaseSensitive());
    cbAnalyzeRename->setChecked(m_options->GetAnalyzeRenamedObjects());
    cbAddComments->setChecked(m_options->GetAddComments());
    chShowObjectList->setChecked(m_options->GetShowObjectsList());
    LoadSpecifics();
}

void TBaseAddOptionsFrame::SaveToOptions()
{
    if (!m_options)
        return;
    m_options->SetCaseSensitive(chCaseSensitive->isChecked());
    m_options->SetAnalyzeRenamedObjects(cbAnalyzeRename->isChecked());
    m_options->SetAddComments(cbAddComments->isChecked());
    m_options->SetShowObjectsList(chShowObjectList->isChecked());
}

void TBaseAddOptionsFrame::HookChangeHandlers()
{
    // A filled list means the controls are already connected; a second pass would make one edit
    // report twice.
    if (!m_hooks.isEmpty())
        return;
    for (QCheckBox *box : findChildren<QCheckBox *>())
        m_hooks << connect(box, &QCheckBox::toggled, this, [this] { ControlChanged(); });
    for (QLineEdit *edit : findChildren<QLineEdit *>())
        m_hooks << connect(edit, &QLineEdit::textChanged, this, [this] { ControlChanged(); });
    // A switch of an exclusive group toggles two buttons; the one turned on
    // reports it.
    for (QRadioButton *button : findChildren<QRadioButton *>())
        m_hooks << connect(button, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                ControlChanged();
        });
}

void TBaseAddOptionsFrame::UnhookChangeHandlers()
{
    for (const QMetaObject::Connection &c : std::as_const(m_hooks))
        disconnect(c);
    // HookChangeHandlers connects again only once the list is empty.
    m_hooks.clear();
}

void TBaseAddOptionsFrame::ControlChanged()
{
    Modified = true;
    // The options take the edit before anyone hears of it.
    SaveToOptions();
    UpdateControls();
    emit PageChange(this, true);
}
