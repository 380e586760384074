/*
 * Asks for the file name and comment under which a template is saved, and completes the name
 * before the dialog closes. Save runs buSaveClick, which refuses an empty name, adds extension and
 * folder and then accepts; acceptance passes through done, where the extension is checked once
 * more. Filter, extension and registry key are read from the constants once, in the constructor.
 * The window placement is restored at the first show and stored on destruction.
 */
#include "app/SaveTemplateDlgF.h"

#include "common/AppConsts.h"
#include "common/QuenCommonFunx.h"
#include "gui/BaseF.h"
#include "gui/GuiHooks.h"
#include "gui/VwLocal.h"
#include "gui/vtDialogs.h"
#include "platform/KeyStore.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
// RestorePlacement and StorePlacement share these names; changing one loses the placements users
// have stored.
const char kSaveTemplateSection[] = "SaveTemplateOptions";
const char kSaveTemplateGeometry[] = "Geometry";
} // namespace

// Both pointers may be null and are not deleted here. They are used again after construction, by
// buSaveClick and GetAdditionalText, so they must outlive the dialog's use.
TfmSaveTemplateDlg::TfmSaveTemplateDlg(QWidget *owner, TBaseUtilityConsts *consts, TVwCustomLanguageSource *source)
    : TQuenBaseForm(owner), m_consts(consts), m_source(source)
{
    setWindowTitle(QStringLiteral("Save Template Options"));
    setSizeGripEnabled(true);
    resize(420, 260);
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    laFileName = new QLabel(QStringLiteral("&File name"), this);
    laFileName->setObjectName(QStringLiteral("laFileName"));
    feFilename = new QLineEdit(this);
    feFilename->setObjectName(QStringLiteral("feFilename"));
    laFileName->setBuddy(feFilename);
    buBrowse = new QToolButton(this);
    buBrowse->setObjectName(QStringLiteral("buBrowse"));
    buBrowse->setText(QStringLiteral("..."));
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(feFilename, 1);
    fileRow->addWidget(buBrowse);
    grid->addWidget(laFileName, 0, 0);
    grid->addLayout(fileRow, 1, 0);
    laComment = new QLabel(QStringLiteral("&Comment"), this);
    laComment->setObjectName(QStringLiteral("laComment"));
    meComment = new QPlainTextEdit(this);
    meComment->setObjectName(QStringLiteral("meComment"));
    laComment->setBuddy(meComment);
    grid->addWidget(laComment, 2, 0);
    grid->addWidget(meComment, 3, 0);
    // Extra height goes to the comment box alone.
    grid->setRowStretch(3, 1);
    layout->addLayout(grid, 1);
    // Empty here; it keeps a place between the comment and the buttons.
    paExtra = new QWidget(this);
    paExtra->setObjectName(QStringLiteral("paExtra"));
    layout->addWidget(paExtra);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buSave = new QPushButton(QStringLiteral("Save"), this);
    buSave->setObjectName(QStringLiteral("buSave"));
    buSave->setDefault(true);
    buCancel = new QPushButton(QStringLiteral("Cancel"), this);
    buCancel->setObjectName(QStringLiteral("buCancel"));
    buHelp = new QPushButton(QStringLiteral("&Help"), this);
    buHelp->setObjectName(QStringLiteral("buHelp"));
    buttons->addWidget(buSave);
    buttons->addWidget(buCancel);
    buttons->addWidget(buHelp);
    layout->addLayout(buttons);

    connect(buSave, &QPushButton::clicked, this, &TfmSaveTemplateDlg::buSaveClick);
    connect(buCancel, &QPushButton::clicked, this, &QDialog::reject);
    // HelpContext is read at the click, so the value assigned at the end of the constructor, or a
    // later one, is the one that counts.
    connect(buHelp, &QPushButton::clicked, this, [this] { RouteHelp(HelpContext, QString()); });
    connect(buBrowse, &QToolButton::clicked, this, &TfmSaveTemplateDlg::BrowseClick);

    // Without constants these three stay empty: no extension is added and no placement is read or
    // stored.
    if (m_consts) {
        m_filter = m_consts->GetTemplatesFilter();
        m_defaultExt = m_consts->GetProjectExt();
        m_placementKey = m_consts->GetRegistryKey() + QStringLiteral("\\Forms\\Tools");
    }
    if (m_source)
        Localizer->SetSource(m_source);
    HelpContext = 3500;
}

TfmSaveTemplateDlg::~TfmSaveTemplateDlg()
{
    StorePlacement();
}

// The name as typed, plus the default extension if it has none: with ".abc" as the extension,
// "notes" gives "notes.abc" and "notes.txt" stays. The edit field is not changed.
QString TfmSaveTemplateDlg::GetFileName() const
{
    const QString name = feFilename->text();
    if (QFileInfo(name).suffix().isEmpty() && !name.endsWith(m_defaultExt))
        return name + m_defaultExt;
    return name;
}

QString TfmSaveTemplateDlg::GetAdditionalText(const QString &key, const QString &defaultText) const
{
    if (!m_source)
        return defaultText;
    // The source has one current section, which other readers may rely on, so it is put back after
    // the read.
    const QString section = m_source->GetSection();
    QString value = defaultText;
    m_source->SetSection(QStringLiteral("Additional"));
    m_source->ReadString(key, defaultText, value);
    m_source->SetSection(section);
    return value;
}

QString TfmSaveTemplateDlg::QtFileFilter(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts.at(i).trimmed();
        QString patterns = parts.at(i + 1).trimmed();
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt reads the patterns from the parentheses of the description.
        const qsizetype open = description.lastIndexOf(QLatin1Char('('));
        // The old parentheses go, or the patterns would appear twice. A description that is
        // nothing but parentheses is kept.
        if (open > 0 && description.endsWith(QLatin1Char(')')))
            description = description.left(open).trimmed();
        filters << description + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

void TfmSaveTemplateDlg::buSaveClick()
{
    // An empty field makes GetFileName return the bare extension, so this catches it, and also a
    // name that consists of the extension only.
    if (GetFileName() == m_defaultExt) {
        ShowInfoDlg(GetAdditionalText(QStringLiteral("sEmptyFileName"), QStringLiteral("Empty file name")));
        return;
    }
    QString name = feFilename->text();
    // Any dot in the last part of the path counts as an extension: "v1.2" stays as it is.
    if (!QFileInfo(name).fileName().contains(QLatin1Char('.')))
        name += m_defaultExt;
    // A name without a slash goes into a folder named after the product title under the user's
    // documents.
    if (!name.contains(QLatin1Char('/'))) {
        const QString title = m_consts ? m_consts->GetTitle() : QString();
        name = MyDocumentsFolder() + QLatin1Char('/') + ReplaceInvalidChars(title) + QLatin1Char('/') + name;
    }
    feFilename->setText(name);
    accept();
}

void TfmSaveTemplateDlg::done(int result)
{
    // Covers every way of accepting, not just the Save button. The name is completed before
    // AcceptedClose runs, and both come before the base class closes the dialog.
    if (result == QDialog::Accepted) {
        if (QFileInfo(feFilename->text()).suffix().isEmpty())
            feFilename->setText(feFilename->text() + m_defaultExt);
        AcceptedClose();
    }
    TQuenBaseForm::done(result);
}

void TfmSaveTemplateDlg::BrowseClick()
{
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QtFileFilter(m_filter));
    // The extension is kept with its dot for appending to names, while the dialog's suffix is
    // given without it.
    QString suffix = m_defaultExt;
    if (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    if (!feFilename->text().isEmpty())
        dialog.selectFile(feFilename->text());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        feFilename->setText(dialog.selectedFiles().constFirst());
}

void TfmSaveTemplateDlg::showEvent(QShowEvent *e)
{
    // Only the first show restores, so hiding and showing again keeps the place the user chose.
    // The flag also lets StorePlacement write.
    if (!m_placementRestored) {
        m_placementRestored = true;
        RestorePlacement();
    }
    TQuenBaseForm::showEvent(e);
}

void TfmSaveTemplateDlg::keyReleaseEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F1 && e->modifiers() == Qt::NoModifier) {
        RouteHelp(HelpContext, QString());
        e->accept();
        return;
    }
    TQuenBaseForm::keyReleaseEvent(e);
}

void TfmSaveTemplateDlg::RestorePlacement()
{
    if (m_placementKey.trimmed().isEmpty())
        return;
    try {
        kv::TRegistry registry;
        if (!registry.OpenKeyReadOnly(m_placementKey + QLatin1Char('\\') + QLatin1String(kSaveTemplateSection)))
            return;
        const QByteArray geometry = registry.ReadBinaryData(QLatin1String(kSaveTemplateGeometry));
        if (!geometry.isEmpty())
            restoreGeometry(geometry);
    } catch (const std::exception &) {
        // A placement that cannot be read leaves the window where it is.
    }
}

void TfmSaveTemplateDlg::StorePlacement()
{
    // A dialog that was never shown has no placement worth keeping and must not overwrite the
    // stored one.
    if (m_placementKey.trimmed().isEmpty() || !m_placementRestored)
        return;
    // Called from the destructor, where an escaping exception would end the program; a placement
    // that cannot be stored is given up silently.
    try {
        kv::TRegistry registry;
        if (registry.OpenKey(m_placementKey + QLatin1Char('\\') + QLatin1String(kSaveTemplateSection), true))
            registry.WriteBinaryData(QLatin1String(kSaveTemplateGeometry), saveGeometry());
    } catch (const std::exception &) {
    }
}
