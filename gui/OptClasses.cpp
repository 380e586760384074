// The settings tree: defaults, load and save under the program key,
// the accessors and the start-up step that creates AppSettings.

#include "gui/OptClasses.h"

#include "compare/BaseClasses.h"
#include "compare/BaseDbKelvaneOptions.h"
#include "compare/DbKelvaneTypes.h"
#include "gui/BaseQuenAppConsts.h"
#include "metadata/ServObjMeta.h"

#include <QMessageBox>

TAppSettings *AppSettings = nullptr;

namespace
{

// One line per template, split at the first "=".
const char *const kDefaultKeyTemplates = "--=# = # - 1\n"
                                         "++=# = # + 1\n"
                                         "DEL=DELETE FROM # WHERE |\n"
                                         "(*=/* | */\n"
                                         "TT=TRUNCATE TABLE |\n"
                                         "SEL=SELECT | FROM #\n"
                                         "IV=INSERT INTO # VALUES (|)\n"
                                         "IS=INSERT INTO # SELECT | FROM\n"
                                         "UP=UPDATE # SET |";

// Key paths of the key store are taken from the root without the leading "\".
QString StoreKeyPath(QString key)
{
    while (key.startsWith(QLatin1Char('\\')))
        key.remove(0, 1);
    return key;
}

QString g_helpFile;

TSettingsQuestion &StartupQuestion()
{
    static TSettingsQuestion question;
    return question;
}

bool AskContinue(const QString &text)
{
    if (StartupQuestion())
        return StartupQuestion()(text);
    return QMessageBox::critical(nullptr, QString(), text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

QString ExceptionText(const std::exception &e)
{
    if (auto *own = dynamic_cast<const Exception *>(&e))
        return own->Message();
    return QString::fromUtf8(e.what());
}

} // namespace

QString ApplicationHelpFile()
{
    return g_helpFile;
}

void SetApplicationHelpFile(const QString &fileName)
{
    g_helpFile = fileName;
}

// ---- TAppSettings ------------------------------------------------------------------

TAppSettings::TAppSettings()
    : m_preferences(std::make_unique<TPreferences>()), m_keyTemplates(std::make_unique<TKeyTemplates>())
{
    ResetDefaults(false);
}

TAppSettings::~TAppSettings()
{
    m_keyTemplates.reset();
    m_preferences.reset();
}

void TAppSettings::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TAppSettings *>(source)) {
        m_preferences->Assign(s->m_preferences.get());
        ShowTipsOnStartup = s->ShowTipsOnStartup;
        LastTip = s->LastTip;
        return;
    }
    TRegStoringPersistent::Assign(source);
}

void TAppSettings::ResetDefaults(bool keep)
{
    SaveLastPassword = false;
    if (keep)
        return;
    m_preferences->SetDefaults();
    m_keyTemplates->TemplateCase = 0;
    ShowTipsOnStartup = true;
    LastTip = 0;
    LangSelected = true;
}

void TAppSettings::FillDefaultKeyTemplates()
{
    m_keyTemplates->Clear();
    const QStringList lines = QString::fromLatin1(kDefaultKeyTemplates).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const int eq = line.indexOf(QLatin1Char('='));
        TKeyTemplate *t = m_keyTemplates->Add();
        t->Name = eq < 0 ? line : line.left(eq);
        t->Value = eq < 0 ? QString() : line.mid(eq + 1);
        t->Active = true;
    }
}

QString TAppSettings::GetCompareOptionsKey() const
{
    return GetKeyPath() + QStringLiteral("\\Preferences\\Environment\\SQLKelvaneOpt\\CompareOptions");
}

bool TAppSettings::Load()
{
    TAppearanceOptions *visual = m_preferences->GetVisual();
    visual->GetSchemes()->Clear();
    bool result = TRegStoringPersistent::Load();
    visual->InsertBuiltInSchemes();
    if (visual->GetActiveScheme() >= visual->GetSchemes()->Count())
        visual->SetActiveScheme(0);
    if (result) {
        // A store that could not be read fails here the same way; its
        // message is already kept.
        try {
            Env()->GetSQLKelvaneOpt()->GetCompareOptions()->LoadFromRegistry(GetCompareOptionsKey());
        } catch (const std::exception &) {
            result = false;
        }
    }
    if (m_keyTemplates->Count() == 0)
        FillDefaultKeyTemplates();
    return result;
}

bool TAppSettings::Save()
{
    TAppearanceOptions *visual = m_preferences->GetVisual();
    visual->RemoveBuiltInSchemes();
    Version = SettingsEnvironment().VersionText();
    bool result = TRegStoringPersistent::Save();
    visual->InsertBuiltInSchemes();
    if (result) {
        try {
            Env()->GetSQLKelvaneOpt()->GetCompareOptions()->SaveToRegistry(GetCompareOptionsKey());
            kv::TRegistry flush(GetRootKey());
            flush.Flush();
        } catch (const std::exception &) {
            result = false;
        }
    }
    return result;
}

void TAppSettings::SetLoadLastConnectInfo(bool value)
{
    m_loadLastConnectInfo = value;
    if (!value)
        SaveLastPassword = false;
}

// ---- accessors ---------------------------------------------------------------------

TEditorProperties *TAppSettings::GetEditorProperties() const
{
    return Editor();
}
TEditorColors *TAppSettings::GetEditorColors() const
{
    return Editor()->GetColors();
}
bool TAppSettings::GetCodeCompletion() const
{
    return Editor()->GetQuickCode()->CodeCompletion;
}
void TAppSettings::SetCodeCompletion(bool value)
{
    Editor()->GetQuickCode()->CodeCompletion = value;
}
int TAppSettings::GetCodeDelay() const
{
    return Editor()->GetQuickCode()->CodeDelay;
}
void TAppSettings::SetCodeDelay(int value)
{
    Editor()->GetQuickCode()->CodeDelay = value;
}
bool TAppSettings::GetCodeParameters() const
{
    return Editor()->GetQuickCode()->CodeParameters;
}
void TAppSettings::SetCodeParameters(bool value)
{
    Editor()->GetQuickCode()->CodeParameters = value;
}
bool TAppSettings::GetUseKeyboardTemplate() const
{
    return Editor()->GetQuickCode()->UseKeyboardTemplate;
}
void TAppSettings::SetUseKeyboardTemplate(bool value)
{
    Editor()->GetQuickCode()->UseKeyboardTemplate = value;
}
TEditorQuickCodeSort TAppSettings::GetListSort() const
{
    return Editor()->GetQuickCode()->ListSort;
}
void TAppSettings::SetListSort(TEditorQuickCodeSort value)
{
    Editor()->GetQuickCode()->ListSort = value;
}
TFont *TAppSettings::GetEditorFont() const
{
    return Editor()->GetDisplay()->GetEditorFont();
}
int TAppSettings::GetGutterWidth() const
{
    return Editor()->GetDisplay()->GutterWidth;
}
void TAppSettings::SetGutterWidth(int value)
{
    Editor()->GetDisplay()->GutterWidth = value;
}
int TAppSettings::GetRightMargin() const
{
    return Editor()->GetDisplay()->RightMargin;
}
void TAppSettings::SetRightMargin(int value)
{
    Editor()->GetDisplay()->RightMargin = value;
}
bool TAppSettings::GetVisibleGutter() const
{
    return Editor()->GetDisplay()->VisibleGutter;
}
void TAppSettings::SetVisibleGutter(bool value)
{
    Editor()->GetDisplay()->VisibleGutter = value;
}
bool TAppSettings::GetVisibleRightMargin() const
{
    return Editor()->GetDisplay()->VisibleRightMargin;
}
void TAppSettings::SetVisibleRightMargin(bool value)
{
    Editor()->GetDisplay()->VisibleRightMargin = value;
}

int TAppSettings::GetTabStops() const
{
    // Every editor reads this when it applies its settings: a stored text
    // that is no positive whole number must not keep them from opening.
    bool ok = false;
    const int value = Editor()->GetGeneral()->TabStops.trimmed().toInt(&ok);
    return ok && value > 0 ? value : 4;
}

void TAppSettings::SetTabStops(int value)
{
    Editor()->GetGeneral()->TabStops = QString::number(value);
}
int TAppSettings::GetUndoLimit() const
{
    return Editor()->GetGeneral()->UndoLimit;
}
void TAppSettings::SetUndoLimit(int value)
{
    Editor()->GetGeneral()->UndoLimit = value;
}
bool TAppSettings::GetSmartTabs() const
{
    return Editor()->GetGeneral()->TabMode == tmSmartTab;
}
void TAppSettings::SetSmartTabs(bool value)
{
    Editor()->GetGeneral()->TabMode = value ? tmSmartTab : tmSpaces;
}

TEnvConfirmations TAppSettings::GetConfirmations() const
{
    return Env()->GetPreferences()->NewConfirmations;
}
void TAppSettings::SetConfirmations(TEnvConfirmations value)
{
    Env()->GetPreferences()->NewConfirmations = value;
}
bool TAppSettings::GetShowSplash() const
{
    return Env()->GetPreferences()->ShowSplash;
}
void TAppSettings::SetShowSplash(bool value)
{
    Env()->GetPreferences()->ShowSplash = value;
}
bool TAppSettings::GetMultiInstances() const
{
    return Env()->GetPreferences()->MultiInstances;
}
void TAppSettings::SetMultiInstances(bool value)
{
    Env()->GetPreferences()->MultiInstances = value;
}
bool TAppSettings::GetSavePasswords() const
{
    return Env()->GetPreferences()->SavePasswords;
}
void TAppSettings::SetSavePasswords(bool value)
{
    Env()->GetPreferences()->SavePasswords = value;
}
bool TAppSettings::GetForwardNavigation() const
{
    return Env()->GetPreferences()->ForwardNavigation;
}
void TAppSettings::SetForwardNavigation(bool value)
{
    Env()->GetPreferences()->ForwardNavigation = value;
}
bool TAppSettings::GetDefSynchronization() const
{
    return Env()->GetPreferences()->DefSynchronization;
}
void TAppSettings::SetDefSynchronization(bool value)
{
    Env()->GetPreferences()->DefSynchronization = value;
}
QString TAppSettings::GetReportsDirectory() const
{
    return Env()->GetPreferences()->ReportsDirectory;
}
void TAppSettings::SetReportsDirectory(const QString &value)
{
    Env()->GetPreferences()->ReportsDirectory = value;
}
bool TAppSettings::GetHideIdentical() const
{
    return Env()->GetPreferences()->HideIdentical;
}
void TAppSettings::SetHideIdentical(bool value)
{
    Env()->GetPreferences()->HideIdentical = value;
}
bool TAppSettings::GetHighlightDefinitions() const
{
    return Env()->GetPreferences()->HighlightDefinitions;
}
void TAppSettings::SetHighlightDefinitions(bool value)
{
    Env()->GetPreferences()->HighlightDefinitions = value;
}
bool TAppSettings::GetShowGroupsLevel1() const
{
    return Env()->GetPreferences()->ShowGroupsLevel1;
}
void TAppSettings::SetShowGroupsLevel1(bool value)
{
    Env()->GetPreferences()->ShowGroupsLevel1 = value;
}
bool TAppSettings::GetShowGroupsLevel2() const
{
    return Env()->GetPreferences()->ShowGroupsLevel2;
}
void TAppSettings::SetShowGroupsLevel2(bool value)
{
    Env()->GetPreferences()->ShowGroupsLevel2 = value;
}
bool TAppSettings::GetShowAllNode() const
{
    return Env()->GetPreferences()->ShowAllNode;
}
void TAppSettings::SetShowAllNode(bool value)
{
    Env()->GetPreferences()->ShowAllNode = value;
}
TColor TAppSettings::GetAddedLinesColor() const
{
    return Env()->GetPreferences()->AddedLines;
}
void TAppSettings::SetAddedLinesColor(TColor value)
{
    Env()->GetPreferences()->AddedLines = value;
}
TColor TAppSettings::GetAdditionalLinesColor() const
{
    return Env()->GetPreferences()->AdditionalLines;
}
void TAppSettings::SetAdditionalLinesColor(TColor value)
{
    Env()->GetPreferences()->AdditionalLines = value;
}
TColor TAppSettings::GetDeletedLinesColor() const
{
    return Env()->GetPreferences()->DeletedLines;
}
void TAppSettings::SetDeletedLinesColor(TColor value)
{
    Env()->GetPreferences()->DeletedLines = value;
}
TColor TAppSettings::GetNonIdenticalLinesColor() const
{
    return Env()->GetPreferences()->NonIdenticalLines;
}
void TAppSettings::SetNonIdenticalLinesColor(TColor value)
{
    Env()->GetPreferences()->NonIdenticalLines = value;
}
QString TAppSettings::GetSysFontName() const
{
    return Env()->GetFonts()->SysFontName;
}
void TAppSettings::SetSysFontName(const QString &value)
{
    Env()->GetFonts()->SysFontName = value;
}
int TAppSettings::GetSysFontSize() const
{
    return Env()->GetFonts()->SysFontSize;
}
void TAppSettings::SetSysFontSize(int value)
{
    Env()->GetFonts()->SysFontSize = value;
}
int TAppSettings::GetActiveLanguage() const
{
    return Env()->GetLocalization()->ActiveLanguage;
}
void TAppSettings::SetActiveLanguage(int value)
{
    Env()->GetLocalization()->ActiveLanguage = value;
}
TAppLanguages *TAppSettings::GetLanguages() const
{
    return Env()->GetLocalization()->GetLanguages();
}
QString TAppSettings::GetLanguagesDir() const
{
    return Env()->GetLocalization()->GetDefaultDir();
}
void TAppSettings::SetLanguagesDir(const QString &value)
{
    Env()->GetLocalization()->SetDefaultDir(value);
}
TColor TAppSettings::GetEqualObjectsColor() const
{
    return Env()->GetSQLKelvaneOpt()->EqualObjectsColor;
}
void TAppSettings::SetEqualObjectsColor(TColor value)
{
    Env()->GetSQLKelvaneOpt()->EqualObjectsColor = value;
}
TColor TAppSettings::GetNotEqualObjectsColor() const
{
    return Env()->GetSQLKelvaneOpt()->NotequalObjectsColor;
}
void TAppSettings::SetNotEqualObjectsColor(TColor value)
{
    Env()->GetSQLKelvaneOpt()->NotequalObjectsColor = value;
}
TColor TAppSettings::GetNewObjectsInEtalonColor() const
{
    return Env()->GetSQLKelvaneOpt()->NewObjectsInEtalonColor;
}
void TAppSettings::SetNewObjectsInEtalonColor(TColor value)
{
    Env()->GetSQLKelvaneOpt()->NewObjectsInEtalonColor = value;
}
TColor TAppSettings::GetNewObjectsInTargetColor() const
{
    return Env()->GetSQLKelvaneOpt()->NewObjectsInTargetColor;
}
void TAppSettings::SetNewObjectsInTargetColor(TColor value)
{
    Env()->GetSQLKelvaneOpt()->NewObjectsInTargetColor = value;
}
TColor TAppSettings::GetNotEqualPropColor() const
{
    return Env()->GetSQLKelvaneOpt()->NotEqualPropColor;
}
void TAppSettings::SetNotEqualPropColor(TColor value)
{
    Env()->GetSQLKelvaneOpt()->NotEqualPropColor = value;
}
int TAppSettings::GetMaxRowCount() const
{
    return Env()->GetSQLKelvaneOpt()->MaxRowCount;
}
void TAppSettings::SetMaxRowCount(int value)
{
    Env()->GetSQLKelvaneOpt()->MaxRowCount = value;
}
bool TAppSettings::GetRowAutoHeight() const
{
    return Env()->GetSQLKelvaneOpt()->RowAutoHeight;
}
void TAppSettings::SetRowAutoHeight(bool value)
{
    Env()->GetSQLKelvaneOpt()->RowAutoHeight = value;
}
bool TAppSettings::GetGroupBySchemas() const
{
    return Env()->GetSQLKelvaneOpt()->GroupBySchemas;
}
void TAppSettings::SetGroupBySchemas(bool value)
{
    Env()->GetSQLKelvaneOpt()->GroupBySchemas = value;
}
TAppearanceScheme *TAppSettings::GetActiveScheme() const
{
    return m_preferences->GetVisual()->GetActiveSchemeItem();
}
int TAppSettings::GetActiveSchemeIndex() const
{
    return m_preferences->GetVisual()->GetActiveScheme();
}
void TAppSettings::SetActiveSchemeIndex(int value)
{
    m_preferences->GetVisual()->SetActiveScheme(value);
}
int TAppSettings::GetTemplateCase() const
{
    return m_keyTemplates->TemplateCase;
}
void TAppSettings::SetTemplateCase(int value)
{
    m_keyTemplates->TemplateCase = value;
}

// ---- start-up ----------------------------------------------------------------------

void SetSettingsStartupQuestion(TSettingsQuestion question)
{
    StartupQuestion() = std::move(question);
}

void InitializeSettings()
{
    const QString question = QStringLiteral("\r\nContinue?");
    try {
        InitCompareCaptions(RequireGlobalClasses().GetCompareConstsClass());
        delete AppSettings;
        AppSettings = nullptr;
        AppSettings = new TAppSettings();
    } catch (const std::exception &e) {
        if (!AskContinue(QStringLiteral("01 ") + ExceptionText(e) + question))
            throw EAbort(QStringLiteral("Operation aborted"));
    }
    try {
        if (!AppSettings)
            throw Exception(QStringLiteral("The settings were not created"));
        AppSettings->SetRootKey(HKEY_CURRENT_USER);
        AppSettings->SetKeyPath(StoreKeyPath(KVLConsts()->GetRegistryKey()));
        SetApplicationHelpFile(KVLConsts()->GetToolConsts()->GetHelpFileName());
    } catch (const std::exception &e) {
        if (!AskContinue(QStringLiteral("02 ") + ExceptionText(e) + question))
            throw EAbort(QStringLiteral("Operation aborted"));
    }
    // A settings file that cannot be read would give a run on the defaults
    // in which every save fails: the user hears of it before anything else.
    if (AppSettings && !AppSettings->Load()) {
        QString message = AppSettings->GetLastErrorMessage();
        if (message.isEmpty())
            message = QStringLiteral("The settings could not be read.");
        if (!AskContinue(QStringLiteral("03 ") + message + question))
            throw EAbort(QStringLiteral("Operation aborted"));
    }
}

void FreeSettings()
{
    delete AppSettings;
    AppSettings = nullptr;
}
