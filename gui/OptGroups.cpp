// The groups of the settings tree: assigning, defaults and the setters
// with side effects, the language-file scan and the import of the old
// external-tools file.

#include "gui/OptClasses.h"

#include "common/AppConsts.h"
#include "common/QuenCommonFunx.h"
#include "compare/BaseClasses.h"
#include "compare/BaseDbKelvaneOptions.h"
#include "gui/BaseQuenAppConsts.h"
#include "gui/KeyMapping.h"
#include "gui/SQLLexerDef.h"
#include "gui/VwLocalIniFiles.h"
#include "platform/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QLocale>

// ---- environment ------------------------------------------------------------------

namespace
{

TSettingsEnvironment SystemEnvironment()
{
    TSettingsEnvironment env;
    env.ProgramFolder = [] { return GetProgramFolder(); };
    env.AppDataFolder = [] { return GetAppDataFolder(UtilityConsts(), false); };
    env.ProgramFile = [] { return QCoreApplication::applicationFilePath(); };
    env.VersionText = [] { return KVLConsts()->GetVersionText(); };
    env.ShortDateFormat = [] { return QLocale::system().dateFormat(QLocale::ShortFormat); };
    env.LongTimeFormat = [] { return QLocale::system().timeFormat(QLocale::LongFormat); };
    return env;
}

} // namespace

TSettingsEnvironment &SettingsEnvironment()
{
    static TSettingsEnvironment env = SystemEnvironment();
    return env;
}

void ResetSettingsEnvironment()
{
    SettingsEnvironment() = SystemEnvironment();
}

void LoadSQLLexerDefinition(TSQLUniSyn *sender, KvMetaTypes::TServerType, int)
{
    if (!sender)
        return;
    sender->SetStatementStartTags(TSQLLexerDefinition::Instance().StatementStartTags());
    sender->Loaded();
}

// ---- TEnvPreferences ---------------------------------------------------------------

void TEnvPreferences::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TEnvPreferences *>(source)) {
        SavePasswords = s->SavePasswords;
        NewConfirmations = s->NewConfirmations;
        ShowSplash = s->ShowSplash;
        MultiInstances = s->MultiInstances;
        ForwardNavigation = s->ForwardNavigation;
        DefSynchronization = s->DefSynchronization;
        ReportsDirectory = s->ReportsDirectory;
        HideIdentical = s->HideIdentical;
        NonIdenticalLines = s->NonIdenticalLines;
        DeletedLines = s->DeletedLines;
        AddedLines = s->AddedLines;
        AdditionalLines = s->AdditionalLines;
        HighlightDefinitions = s->HighlightDefinitions;
        FillTableViewOnLoad = s->FillTableViewOnLoad;
        ShowGroupsLevel1 = s->ShowGroupsLevel1;
        ShowGroupsLevel2 = s->ShowGroupsLevel2;
        ShowAllNode = s->ShowAllNode;
    }
    TSettingsGroup::Assign(source);
}

void TEnvPreferences::SetDefaults()
{
    SavePasswords = true;
    NewConfirmations = TEnvConfirmations(encAppExit | encRefreshDatabase | encSummary |
                                         encSuccessfulExecuted | encConfirmCloseProject);
    ShowSplash = true;
    MultiInstances = true;
    ForwardNavigation = true;
    DefSynchronization = true;
    ReportsDirectory = SettingsEnvironment().AppDataFolder() + QStringLiteral("Reports/");
    HideIdentical = false;
    NonIdenticalLines = kv::RGBColor(202, 255, 203);
    DeletedLines = kv::RGBColor(255, 230, 230);
    AddedLines = kv::RGBColor(210, 225, 255);
    AdditionalLines = kv::RGBColor(238, 238, 238);
    HighlightDefinitions = true;
    FillTableViewOnLoad = false;
    ShowGroupsLevel1 = true;
    ShowGroupsLevel2 = false;
    ShowAllNode = false;
}

// ---- TEnvFonts ---------------------------------------------------------------------

void TEnvFonts::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TEnvFonts *>(source)) {
        SysFontName = s->SysFontName;
        SysFontSize = s->SysFontSize;
    }
    TSettingsGroup::Assign(source);
}

void TEnvFonts::SetDefaults()
{
    SysFontName = QStringLiteral("MS Sans Serif");
    SysFontSize = 8;
}

// ---- TEnvGrid ----------------------------------------------------------------------

void TEnvGrid::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TEnvGrid *>(source)) {
        m_fitWidths = s->m_fitWidths;
        StripyGrid = s->StripyGrid;
        m_saveGridView = s->m_saveGridView;
        SelectAll = s->SelectAll;
        ImmediateEditor = s->ImmediateEditor;
        UseCtrlInc = s->UseCtrlInc;
        AutoSearch = s->AutoSearch;
        RowMultiSelect = s->RowMultiSelect;
        StrFldsWidth = s->StrFldsWidth;
        LimitRecords = s->LimitRecords;
        m_floatFormat = s->m_floatFormat;
        m_intFormat = s->m_intFormat;
        m_dateFormat = s->m_dateFormat;
        m_dateTimeFormat = s->m_dateTimeFormat;
        m_timeFormat = s->m_timeFormat;
        NullText = s->NullText;
        NullColor = s->NullColor;
        GridColor = s->GridColor;
        StripyColor = s->StripyColor;
        RowColor = s->RowColor;
        DateFormats = s->DateFormats;
        IntFormats = s->IntFormats;
        FloatFormats = s->FloatFormats;
        DateTimeFormats = s->DateTimeFormats;
        TimeFormats = s->TimeFormats;
    }
    TSettingsGroup::Assign(source);
}

void TEnvGrid::SetDefaults()
{
    const TSettingsEnvironment &env = SettingsEnvironment();
    const QString shortDate = env.ShortDateFormat();
    const QString longTime = env.LongTimeFormat();
    GridColor = clWindow;
    RowColor = clHighlight;
    StripyColor = clWindow;
    m_intFormat = QStringLiteral("#,###,##0");
    m_floatFormat = QStringLiteral("#,###,##0.000");
    m_dateTimeFormat = shortDate + QLatin1Char(' ') + longTime;
    m_dateFormat = shortDate;
    m_timeFormat = longTime;
    StripyGrid = false;
    m_fitWidths = false;
    m_saveGridView = true;
    NullText = QStringLiteral("Null");
    NullColor = clWindowText;
    StrFldsWidth = 0;
    LimitRecords = 1000;
    SelectAll = false;
    UseCtrlInc = false;
    ImmediateEditor = false;
    AutoSearch = false;
    RowMultiSelect = false;
}

void TEnvGrid::SetFitWidths(bool value)
{
    m_fitWidths = value;
    if (value)
        m_saveGridView = false;
}

void TEnvGrid::SetSaveGridView(bool value)
{
    m_saveGridView = value;
    if (value)
        m_fitWidths = false;
}

void TEnvGrid::SetFormat(QString &field, QStringList &history, const QString &value)
{
    if (field == value)
        return;
    field = value;
    if (!value.trimmed().isEmpty() && !history.contains(value))
        history.append(value);
}

// ---- localization ------------------------------------------------------------------

void TAppLanguage::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TAppLanguage *>(source)) {
        Name = s->Name;
        FileName = s->FileName;
        return;
    }
    TCollectionItem::Assign(source);
}

TAppLanguages::TAppLanguages() : TCollection(TCollectionItemClassOf<TAppLanguage>::Get()) {}

void TAppLanguages::Assign(const TPersistent *source)
{
    BeginUpdate();
    try {
        TCollection::Assign(source);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

int TAppLanguages::IndexOfFileName(const QString &fileName) const
{
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->FileName == fileName)
            return i;
    return -1;
}

TEnvLocalization::TEnvLocalization() : m_languages(std::make_unique<TAppLanguages>()) {}
TEnvLocalization::~TEnvLocalization() = default;

void TEnvLocalization::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TEnvLocalization *>(source)) {
        ActiveLanguage = s->ActiveLanguage;
        m_defaultDir = s->m_defaultDir;
        m_languages->Assign(s->m_languages.get());
    }
    TSettingsGroup::Assign(source);
}

void TEnvLocalization::SetDefaults()
{
    ActiveLanguage = -1;
    m_defaultDir = SettingsEnvironment().ProgramFolder() + QStringLiteral("Languages") + QLatin1Char('/');
    m_languages->Clear();
}

void TEnvLocalization::SetDefaultDir(const QString &value)
{
    if (value == m_defaultDir)
        return;
    m_defaultDir = value;
    if (!m_defaultDir.isEmpty() && !m_defaultDir.endsWith(QLatin1Char('/')))
        m_defaultDir += QLatin1Char('/');
}

namespace
{

// "ENGLISH.LNG" gives "English".
QString LanguageNameFromFileName(const QString &fileName)
{
    QString name = fileName.toLower();
    const int dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name;
}

QString ReadLanguageName(const QString &path)
{
    try {
        TVwLanguageFile file(path);
        return file.ReadString(QStringLiteral("General Settings"), QStringLiteral("LanguageName"), QString());
    } catch (const std::exception &) {
        return QString();
    }
}

} // namespace

void TEnvLocalization::ScanLanguageFiles()
{
    m_languages->BeginUpdate();
    m_languages->Clear();
    QDir dir(m_defaultDir.isEmpty() ? QStringLiteral(".") : m_defaultDir);
    // The original's search matched the extension without regard to case.
    const QFileInfoList files = dir.entryInfoList(
        {QStringLiteral("*.lng")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &info : files) {
        const QString path = m_defaultDir + info.fileName();
        if (m_languages->IndexOfFileName(path) >= 0)
            continue;
        QString name = ReadLanguageName(path);
        if (name.isEmpty())
            name = LanguageNameFromFileName(info.fileName());
        TAppLanguage *language = m_languages->Add();
        language->Name = name;
        language->FileName = path;
    }
    m_languages->EndUpdate();
}

// ---- external tools ----------------------------------------------------------------

void TExtTool::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TExtTool *>(source)) {
        ProgramFile = s->ProgramFile;
        WorkDir = s->WorkDir;
        Name = s->Name;
        Params = s->Params;
        ShortCut = s->ShortCut;
        return;
    }
    TCollectionItem::Assign(source);
}

TExtTools::TExtTools() : TCollection(TCollectionItemClassOf<TExtTool>::Get()) {}

void TExtTools::Assign(const TPersistent *source)
{
    TCollection::Assign(source);
}

TExternalTools::TExternalTools() : m_items(std::make_unique<TExtTools>()) {}
TExternalTools::~TExternalTools() = default;

void TExternalTools::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TExternalTools *>(source))
        m_items->Assign(s->m_items.get());
    TSettingsGroup::Assign(source);
}

QString TExternalTools::ToolsFileName()
{
    const QFileInfo program(SettingsEnvironment().ProgramFile());
    QString base = program.fileName();
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        base.truncate(dot);
    return program.absolutePath() + QLatin1Char('/') + base + QStringLiteral(".tls");
}

namespace
{

// "Ctrl+Shift+T" as the 16-bit shortcut; 0 when the text names no key.
quint16 ParseShortCutText(const QString &text)
{
    if (text.trimmed().isEmpty())
        return 0;
    const QKeySequence sequence = QKeySequence::fromString(text.trimmed(), QKeySequence::PortableText);
    if (sequence.count() != 1)
        return 0;
    const QKeyCombination combination = sequence[0];
    const int key = int(combination.key());
    if (key == 0 || key == int(Qt::Key_unknown))
        return 0;
    return KeyCodeToShortCut(KeyEventToKeyCode(key, combination.keyboardModifiers()));
}

} // namespace

void TExternalTools::SetDefaults()
{
    m_items->Clear();
    const QString fileName = ToolsFileName();
    if (!QFileInfo::exists(fileName))
        return;
    try {
        kv::TMemIniFile ini(fileName);
        for (const QString &section : ini.ReadSections()) {
            TExtTool *tool = m_items->Add();
            tool->Name = section;
            tool->ProgramFile = ini.ReadString(section, QStringLiteral("Program File"), QString());
            tool->Params = ini.ReadString(section, QStringLiteral("Parameters"), QString());
            tool->WorkDir = ini.ReadString(section, QStringLiteral("Working Dir"), QString());
            tool->ShortCut = ParseShortCutText(ini.ReadString(section, QStringLiteral("Hot Key"), QString()));
        }
    } catch (const std::exception &) {
        // An unreadable file imports what was read before the failure.
    }
    QFile::remove(fileName);
}

// ---- TEnvSQLKelvane ----------------------------------------------------------------

TEnvSQLKelvane::TEnvSQLKelvane()
{
    TkvlCompareOptionsClass optionsClass = RequireGlobalClasses().GetCompareOptionsClass();
    if (!optionsClass)
        throw Exception(QStringLiteral("The engine's class factory makes no compare options"));
    m_compareOptions = optionsClass();
}

TEnvSQLKelvane::~TEnvSQLKelvane() = default;

void TEnvSQLKelvane::SetCompareOptions(TkvlCompareOptions *value)
{
    if (value && value != m_compareOptions.get())
        m_compareOptions->Assign(value);
}

void TEnvSQLKelvane::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TEnvSQLKelvane *>(source)) {
        EqualObjectsColor = s->EqualObjectsColor;
        NotequalObjectsColor = s->NotequalObjectsColor;
        NewObjectsInEtalonColor = s->NewObjectsInEtalonColor;
        NewObjectsInTargetColor = s->NewObjectsInTargetColor;
        NotEqualPropColor = s->NotEqualPropColor;
        RowAutoHeight = s->RowAutoHeight;
        GroupBySchemas = s->GroupBySchemas;
        MaxRowCount = s->MaxRowCount;
        m_compareOptions->Assign(s->m_compareOptions.get());
    }
    TSettingsGroup::Assign(source);
}

void TEnvSQLKelvane::SetDefaults()
{
    GroupBySchemas = true;
    NotEqualPropColor = clRed;
    EqualObjectsColor = clWindowText;
    NotequalObjectsColor = clBlue;
    NewObjectsInEtalonColor = clGreen;
    NewObjectsInTargetColor = kv::RGBColor(128, 128, 0);
    RowAutoHeight = true;
    MaxRowCount = 10;
    m_compareOptions->SetDefaults();
}

// ---- TEnvProperties ----------------------------------------------------------------

TEnvProperties::TEnvProperties()
    : m_preferences(std::make_unique<TEnvPreferences>()), m_fonts(std::make_unique<TEnvFonts>()),
      m_grid(std::make_unique<TEnvGrid>()), m_sqlKelvane(std::make_unique<TEnvSQLKelvane>()),
      m_localization(std::make_unique<TEnvLocalization>())
{
}

TEnvProperties::~TEnvProperties() = default;

void TEnvProperties::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TEnvProperties *>(source)) {
        m_preferences->Assign(s->m_preferences.get());
        m_fonts->Assign(s->m_fonts.get());
        m_grid->Assign(s->m_grid.get());
        m_sqlKelvane->Assign(s->m_sqlKelvane.get());
        m_localization->Assign(s->m_localization.get());
    }
    TSettingsGroup::Assign(source);
}

void TEnvProperties::SetDefaults()
{
    m_preferences->SetDefaults();
    m_fonts->SetDefaults();
    m_grid->SetDefaults();
    m_localization->SetDefaults();
    m_sqlKelvane->SetDefaults();
}

// ---- styles ------------------------------------------------------------------------

void TStyle::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TStyle *>(source)) {
        FontSize = s->FontSize;
        FontName = s->FontName;
        Color = s->Color;
        TextColor = s->TextColor;
        FontStyle = s->FontStyle;
    }
    TSettingsGroup::Assign(source);
}

void TStyle::SetDefaults()
{
    FontSize = 8;
    FontName = QStringLiteral("Tahoma");
    Color = clDefault;
    TextColor = clDefault;
    FontStyle = {};
}

TStyleSheet::TStyleSheet()
{
    for (auto &style : m_styles)
        style = std::make_unique<TStyle>();
}

TStyleSheet::~TStyleSheet() = default;

void TStyleSheet::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TStyleSheet *>(source)) {
        for (int i = 0; i < StyleCount; ++i)
            m_styles[i]->Assign(s->m_styles[i].get());
    }
    TSettingsGroup::Assign(source);
}

void TStyleSheet::SetDefaults()
{
    for (auto &style : m_styles)
        style->SetDefaults();
}

// ---- TNewEditorProperties ----------------------------------------------------------

void TNewEditorProperties::SetDefaults()
{
    TEditorProperties::SetDefaults();
    GetColors()->GetCurLineAttri()->Enabled = false;
}

// ---- TPreferences ------------------------------------------------------------------

TPreferences::TPreferences()
    : m_newEditor(std::make_unique<TNewEditorProperties>()),
      m_environment(std::make_unique<TEnvProperties>()), m_visual(std::make_unique<TAppearanceOptions>()),
      m_extTools(std::make_unique<TExternalTools>()), m_gridStyleSheet(std::make_unique<TStyleSheet>()),
      m_scriptStyleSheet(std::make_unique<TStyleSheet>())
{
}

TPreferences::~TPreferences() = default;

void TPreferences::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TPreferences *>(source)) {
        m_environment->Assign(s->m_environment.get());
        m_visual->Assign(s->m_visual.get());
        m_extTools->Assign(s->m_extTools.get());
        m_gridStyleSheet->Assign(s->m_gridStyleSheet.get());
        m_scriptStyleSheet->Assign(s->m_scriptStyleSheet.get());
    }
    TSettingsGroup::Assign(source);
}

void TPreferences::SetDefaults()
{
    TEditorColors *colors = m_newEditor->GetColors();
    colors->OnInitLexer = LoadSQLLexerDefinition;
    colors->ServerType = KvMetaTypes::sqlMSSQL2K;
    m_newEditor->SetDefaults();
    m_environment->SetDefaults();
    m_visual->SetDefaults();
    m_extTools->SetDefaults();
    m_gridStyleSheet->SetDefaults();
    m_scriptStyleSheet->SetDefaults();
}
