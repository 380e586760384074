/*
 * Edits one entry of the language list, a name and a file, in a modal dialog. The two dialog
 * functions set the caption and pass the entry to Execute, which copies it into the fields, runs
 * the dialog and writes it back on OK. When a file is typed or browsed to while the name is blank,
 * the name is read from the file. Each change of either field decides again whether OK is enabled.
 */
#include "app/AddLangF.h"

#include "gui/GuiHooks.h"
#include "gui/OptClasses.h"
#include "gui/VwLocalIniFiles.h"
#include "gui/vtDialogs.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
// A language file is a few hundred kilobytes; a bigger file is not read for
// its name, so that picking a huge file does not stall the dialog.
constexpr qint64 kMaxLanguageFileSize = 16 * 1024 * 1024;
} // namespace

// A missing file, a folder and a file over the limit all give an empty name before anything is
// opened. A file of exactly 16777216 bytes is still read.
QString ReadLanguageFileName(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!info.isFile() || info.size() > kMaxLanguageFileSize)
        return QString();
    try {
        TVwLanguageFile file(fileName);
        return file.ReadString(QStringLiteral("General Settings"), QStringLiteral("LanguageName"), QString());
    } catch (...) {
        // Whatever the file holds, the name stays empty.
        return QString();
    }
}

TfmAddLang::TfmAddLang(QWidget *owner) : TBaseForm(owner)
{
    setObjectName(QStringLiteral("fmAddLang"));
    setWindowTitle(QStringLiteral("Add Language"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto *root = new QVBoxLayout(this);
    auto *grid = new QGridLayout();
    auto *laName = new QLabel(QStringLiteral("Language name"), this);
    laName->setObjectName(QStringLiteral("laLangName"));
    edLangName = new QLineEdit(this);
    edLangName->setObjectName(QStringLiteral("edLangName"));
    laName->setBuddy(edLangName);
    auto *laFile = new QLabel(QStringLiteral("Language file"), this);
    laFile->setObjectName(QStringLiteral("laLangFile"));
    edLangFile = new QLineEdit(this);
    edLangFile->setObjectName(QStringLiteral("edLangFile"));
    laFile->setBuddy(edLangFile);
    buBrowse = new QToolButton(this);
    buBrowse->setObjectName(QStringLiteral("buBrowse"));
    buBrowse->setText(QStringLiteral("..."));
    grid->addWidget(laName, 0, 0, 1, 2);
    grid->addWidget(edLangName, 1, 0, 1, 2);
    grid->addWidget(laFile, 2, 0, 1, 2);
    grid->addWidget(edLangFile, 3, 0);
    grid->addWidget(buBrowse, 3, 1);
    root->addLayout(grid);
    root->addStretch(1);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buOK = new QPushButton(QStringLiteral("&OK"), this);
    buOK->setObjectName(QStringLiteral("buOK"));
    buOK->setDefault(true);
    // Both fields start empty and no change signal has come yet, so the button's first state is
    // set by hand.
    buOK->setEnabled(false);
    buCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    buCancel->setObjectName(QStringLiteral("buCancel"));
    // Keeps Cancel from becoming the default button when it has the focus, so Enter still means
    // OK.
    buCancel->setAutoDefault(false);
    buttons->addWidget(buOK);
    buttons->addWidget(buCancel);
    root->addLayout(buttons);
    root->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumWidth(360);

    // The enabled test is repeated here so that the dialog cannot end with mrOk while a field is
    // blank, however the signal was raised.
    connect(buOK, &QPushButton::clicked, this, [this] {
        if (buOK->isEnabled())
            done(mrOk);
    });
    connect(buCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(buBrowse, &QToolButton::clicked, this, &TfmAddLang::Browse);
    connect(edLangFile, &QLineEdit::textChanged, this, &TfmAddLang::UpdateOkState);
    connect(edLangName, &QLineEdit::textChanged, this, &TfmAddLang::UpdateOkState);
    edLangFile->installEventFilter(this);

    // Returns an empty string when the user cancels, which Browse takes as no choice. A
    // replacement has to keep to that.
    ChooseFile = [](QWidget *parent, const QString &title, const QString &folder) {
        return QFileDialog::getOpenFileName(parent, title, folder, QStringLiteral("All files (*)"));
    };
    // Only a starting value: Execute overwrites it with the folder its caller passes.
    if (AppSettings)
        InitialDir = AppSettings->GetLanguagesDir();
}

TfmAddLang::~TfmAddLang() = default;

void TfmAddLang::UpdateOkState()
{
    // Trimming makes a field of spaces count as blank.
    buOK->setEnabled(!edLangName->text().trimmed().isEmpty() && !edLangFile->text().trimmed().isEmpty());
}

// Does nothing if the file is blank or missing or a name is already there, so a name the user
// typed is not replaced. The path is trimmed for the look-up only; the field keeps its text.
void TfmAddLang::LangFileExit()
{
    const QString file = edLangFile->text().trimmed();
    if (file.isEmpty() || !edLangName->text().trimmed().isEmpty() || !QFileInfo::exists(file))
        return;
    edLangName->setText(ReadLanguageFileName(file));
    // The setText above signals only if the text really changed, so the state is brought up to
    // date directly as well.
    UpdateOkState();
}

void TfmAddLang::Browse()
{
    const QString chosen = ChooseFile ? ChooseFile(this, QStringLiteral("Browse"), InitialDir) : QString();
    if (chosen.isEmpty())
        return;
    // Setting the text from code does not move the focus, so the name look-up that normally
    // follows leaving the field is called by hand.
    edLangFile->setText(chosen);
    LangFileExit();
}

bool TfmAddLang::eventFilter(QObject *watched, QEvent *event)
{
    // The event is watched, not consumed, since the line edit needs it too. The focus also goes
    // when another window becomes active, so the look-up can run while the user is still busy with
    // the dialog.
    if (watched == edLangFile && event->type() == QEvent::FocusOut)
        LangFileExit();
    return TBaseForm::eventFilter(watched, event);
}

// Escape and the window's close button end up here in a Qt dialog, so they give the same result as
// the Cancel button.
void TfmAddLang::reject()
{
    done(mrCancel);
}

// The entry must not be null; the two functions below check that. Unless the result is mrOk, the
// entry stays as it was when this was called.
bool TfmAddLang::Execute(TAppLanguage *language, const QString &initialDir)
{
    FormCreate();
    edLangName->setText(language->Name);
    edLangFile->setText(language->FileName);
    InitialDir = initialDir;
    // An entry whose texts equal those already in the fields raises no change signal, so the OK
    // state is set here.
    UpdateOkState();
    if (exec() != mrOk)
        return false;
    language->Name = edLangName->text();
    language->FileName = edLangFile->text();
    return true;
}

bool AddLanguageDialog(TAppLanguage *language, const QString &initialDir)
{
    if (!language)
        return false;
    TfmAddLang dialog;
    dialog.FormCreate();
    dialog.setWindowTitle(LocalizedString(QStringLiteral("sAddLanguage"), QStringLiteral("Add Language")));
    // Emptied before the dialog runs and not restored, so after Cancel the caller holds a blank
    // entry.
    language->Name.clear();
    language->FileName.clear();
    return dialog.Execute(language, initialDir);
}

bool EditLanguageDialog(TAppLanguage *language, const QString &initialDir)
{
    if (!language)
        return false;
    TfmAddLang dialog;
    dialog.FormCreate();
    // The caption takes the name the entry has now and does not follow later typing: an entry
    // named Deutsch gives Edit "Deutsch" Language.
    dialog.setWindowTitle(LocalizedFormat(QStringLiteral("sEditLanguage"),
                                          QStringLiteral("Edit \"%s\" Language"), {language->Name}));
    return dialog.Execute(language, initialDir);
}
