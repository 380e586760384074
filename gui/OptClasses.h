#pragma once

// The settings tree of the application (TAppSettings, one instance
// AppSettings) and its groups: environment preferences, fonts, grid
// display, localization with the language files, the comparison colours
// with the default compare options of new projects, the external tools,
// the two grid style sheets, the SQL editor settings and the keyboard
// templates. The tree keeps itself under the program key of the key store;
// every published property is one value or subkey there, in declaration
// order.

#include "common/StoringClasses.h"
#include "compare/BaseDbKelvaneOptions.h"
#include "gui/AppearOptions.h"
#include "gui/CommonClasses.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace KvSettingsTypes
{
Q_NAMESPACE

// The confirmations the user can switch off, bit n for ordinal n.
enum TEnvConfirmation {
    encAppExit = 0x1,
    encRefreshDatabase = 0x2,
    encAutoSaveProject = 0x4,
    encSummary = 0x8,
    encSuccessfulExecuted = 0x10,
    encCloseProgress = 0x20,
    encConfirmCloseProject = 0x40,
};
Q_DECLARE_FLAGS(TEnvConfirmations, TEnvConfirmation)
Q_FLAG_NS(TEnvConfirmations)

} // namespace KvSettingsTypes
Q_DECLARE_OPERATORS_FOR_FLAGS(KvSettingsTypes::TEnvConfirmations)
using namespace KvSettingsTypes;

// What the defaults take from the machine: folders, the version and the
// locale's date and time formats. Tests replace them to get fixed values.
struct TSettingsEnvironment {
    // The program's folder with a trailing "/".
    std::function<QString()> ProgramFolder;
    // The program's folder under the shared application-data folder, with "/".
    std::function<QString()> AppDataFolder;
    // The program file; the old external-tools file lies beside it.
    std::function<QString()> ProgramFile;
    std::function<QString()> VersionText;
    std::function<QString()> ShortDateFormat;
    std::function<QString()> LongTimeFormat;
};
// The environment in use; every member is set (the defaults ask the system).
TSettingsEnvironment &SettingsEnvironment();
// Puts the system's answers back.
void ResetSettingsEnvironment();

// Loads the SQL lexer definition into an analyzer; the editor colours use it
// to read their default looks, the global data module for its analyzer.
void LoadSQLLexerDefinition(TSQLUniSyn *sender, KvMetaTypes::TServerType serverType, int dialect);

// ---- plain groups ---------------------------------------------------------------

class TEnvPreferences : public TSettingsGroup
{
    Q_GADGET
    KV_SETTINGS_GROUP(TEnvPreferences)
    Q_PROPERTY(bool SavePasswords MEMBER SavePasswords)
    Q_PROPERTY(KvSettingsTypes::TEnvConfirmations NewConfirmations MEMBER NewConfirmations)
    Q_PROPERTY(bool ShowSplash MEMBER ShowSplash)
    Q_PROPERTY(bool MultiInstances MEMBER MultiInstances)
    Q_PROPERTY(bool ForwardNavigation MEMBER ForwardNavigation)
    Q_PROPERTY(bool DefSynchronization MEMBER DefSynchronization)
    Q_PROPERTY(QString ReportsDirectory MEMBER ReportsDirectory)
    Q_PROPERTY(bool HideIdentical MEMBER HideIdentical)
    Q_PROPERTY(int NonIdenticalLines MEMBER NonIdenticalLines)
    Q_PROPERTY(int DeletedLines MEMBER DeletedLines)
    Q_PROPERTY(int AddedLines MEMBER AddedLines)
    Q_PROPERTY(int AdditionalLines MEMBER AdditionalLines)
    Q_PROPERTY(bool HighlightDefinitions MEMBER HighlightDefinitions)
    Q_PROPERTY(bool FillTableViewOnLoad MEMBER FillTableViewOnLoad)
    Q_PROPERTY(bool ShowGroupsLevel1 MEMBER ShowGroupsLevel1)
    Q_PROPERTY(bool ShowGroupsLevel2 MEMBER ShowGroupsLevel2)
    Q_PROPERTY(bool ShowAllNode MEMBER ShowAllNode)

public:
    void Assign(const TPersistent *source) override;
    void SetDefaults() override;

    // Whether passwords are kept, in the secret store only.
    bool SavePasswords = false;
    TEnvConfirmations NewConfirmations;
    bool ShowSplash = false;
    bool MultiInstances = false;
    bool ForwardNavigation = false;
    bool DefSynchronization = false;
    QString ReportsDirectory;
    bool HideIdentical = false;
    TColor NonIdenticalLines = 0;
    TColor DeletedLines = 0;
    TColor AddedLines = 0;
    TColor AdditionalLines = 0;
    bool HighlightDefinitions = false;
    bool FillTableViewOnLoad = false;
    bool ShowGroupsLevel1 = false;
    bool ShowGroupsLevel2 = false;
    bool ShowAllNode = false;
};

class TEnvFonts : public TSettingsGroup
{
    Q_GADGET
    KV_SETTINGS_GROUP(TEnvFonts)
    Q_PROPERTY(QString SysFontName MEMBER SysFontName)
    Q_PROPERTY(int SysFontSize MEMBER SysFontSize)

public:
    void Assign(const TPersistent *source) override;
    void SetDefaults() override;

    QString SysFontName;
    int SysFontSize = 0;
};

class TEnvGrid : public TSettingsGroup
{
    Q_GADGET
    KV_SETTINGS_GROUP(TEnvGrid)
    Q_PROPERTY(int GridColor MEMBER GridColor)
    Q_PROPERTY(int RowColor MEMBER RowColor)
    Q_PROPERTY(int StripyColor MEMBER StripyColor)
    Q_PROPERTY(QString IntFormat READ GetIntFormat WRITE SetIntFormat)
    Q_PROPERTY(QString FloatFormat READ GetFloatFormat WRITE SetFloatFormat)
    Q_PROPERTY(QString DateTimeFormat READ GetDateTimeFormat WRITE SetDateTimeFormat)
    Q_PROPERTY(QString DateFormat READ GetDateFormat WRITE SetDateFormat)
    Q_PROPERTY(QString TimeFormat READ GetTimeFormat WRITE SetTimeFormat)
    Q_PROPERTY(QStringList IntFormats MEMBER IntFormats)
    Q_PROPERTY(QStringList FloatFormats MEMBER FloatFormats)
    Q_PROPERTY(QStringList DateFormats MEMBER DateFormats)
    Q_PROPERTY(QStringList TimeFormats MEMBER TimeFormats)
    Q_PROPERTY(QStringList DateTimeFormats MEMBER DateTimeFormats)
    Q_PROPERTY(bool StripyGrid MEMBER StripyGrid)
    Q_PROPERTY(bool FitWidths READ GetFitWidths WRITE SetFitWidths)
    Q_PROPERTY(bool SaveGridView READ GetSaveGridView WRITE SetSaveGridView)
    Q_PROPERTY(QString NullText MEMBER NullText)
    Q_PROPERTY(int NullColor MEMBER NullColor)
    Q_PROPERTY(int StrFldsWidth MEMBER StrFldsWidth)
    Q_PROPERTY(int LimitRecords MEMBER LimitRecords)
    Q_PROPERTY(bool SelectAll MEMBER SelectAll)
    Q_PROPERTY(bool UseCtrlInc MEMBER UseCtrlInc)
    Q_PROPERTY(bool ImmediateEditor MEMBER ImmediateEditor)
    Q_PROPERTY(bool AutoSearch MEMBER AutoSearch)
    Q_PROPERTY(bool RowMultiSelect MEMBER RowMultiSelect)

public:
    void Assign(const TPersistent *source) override;
    // The history lists are kept.
    void SetDefaults() override;

    // Turning one on turns the other off.
    bool GetFitWidths() const { return m_fitWidths; }
    void SetFitWidths(bool value);
    bool GetSaveGridView() const { return m_saveGridView; }
    void SetSaveGridView(bool value);

    // A new value is stored and added once to its history list, unless it
    // is blank.
    const QString &GetIntFormat() const { return m_intFormat; }
    void SetIntFormat(const QString &value) { SetFormat(m_intFormat, IntFormats, value); }
    const QString &GetFloatFormat() const { return m_floatFormat; }
    void SetFloatFormat(const QString &value) { SetFormat(m_floatFormat, FloatFormats, value); }
    const QString &GetDateFormat() const { return m_dateFormat; }
    void SetDateFormat(const QString &value) { SetFormat(m_dateFormat, DateFormats, value); }
    const QString &GetTimeFormat() const { return m_timeFormat; }
    void SetTimeFormat(const QString &value) { SetFormat(m_timeFormat, TimeFormats, value); }
    const QString &GetDateTimeFormat() const { return m_dateTimeFormat; }
    void SetDateTimeFormat(const QString &value) { SetFormat(m_dateTimeFormat, DateTimeFormats, value); }

    TColor GridColor = 0;
    TColor RowColor = 0;
    TColor StripyColor = 0;
    QStringList IntFormats;
    QStringList FloatFormats;
    QStringList DateFormats;
    QStringList TimeFormats;
    QStringList DateTimeFormats;
    bool StripyGrid = false;
    QString NullText;
    TColor NullColor = 0;
    int StrFldsWidth = 0;
    int LimitRecords = 0;
    bool SelectAll = false;
    bool UseCtrlInc = false;
    bool ImmediateEditor = false;
    bool AutoSearch = false;
    bool RowMultiSelect = false;

private:
    static void SetFormat(QString &field, QStringList &history, const QString &value);

    QString m_intFormat;
    QString m_floatFormat;
    QString m_dateFormat;
    QString m_timeFormat;
    QString m_dateTimeFormat;
    bool m_fitWidths = false;
    bool m_saveGridView = false;
};

// ---- localization ---------------------------------------------------------------

class TAppLanguage : public TCollectionItem
{
    Q_GADGET
    KV_PUBLISHED(TAppLanguage)
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(QString FileName MEMBER FileName)

public:
    explicit TAppLanguage(TCollection *collection = nullptr) : TCollectionItem(collection) {}
    void Assign(const TPersistent *source) override;
    QString Name;
    QString FileName;
};

class TAppLanguages : public TCollection
{
    Q_GADGET
    KV_PUBLISHED(TAppLanguages)

public:
    TAppLanguages();
    void Assign(const TPersistent *source) override;
    TAppLanguage *Add() { return static_cast<TAppLanguage *>(TCollection::Add()); }
    TAppLanguage *GetItem(int index) const
    {
        return static_cast<TAppLanguage *>(TCollection::GetItem(index));
    }
    // Exact, case-sensitive; -1 when absent.
    int IndexOfFileName(const QString &fileName) const;
};

class TEnvLocalization : public TSettingsGroup
{
    Q_GADGET
    KV_SETTINGS_GROUP(TEnvLocalization)
    Q_PROPERTY(TAppLanguages *Languages READ GetLanguages WRITE SetLanguages)
    Q_PROPERTY(int ActiveLanguage MEMBER ActiveLanguage)
    Q_PROPERTY(QString DefaultDir READ GetDefaultDir WRITE SetDefaultDir)

public:
    TEnvLocalization();
    ~TEnvLocalization() override;
    void Assign(const TPersistent *source) override;
    void SetDefaults() override;

    TAppLanguages *GetLanguages() const { return m_languages.get(); }
    void SetLanguages(TAppLanguages *value)
    {
        if (value != m_languages.get())
            m_languages->Assign(value);
    }
    const QString &GetDefaultDir() const { return m_defaultDir; }
    // A changed folder gains a trailing "/" unless it is empty.
    void SetDefaultDir(const QString &value);

    // Rebuilds Languages from the "*.lng" files of DefaultDir.
    void ScanLanguageFiles();

    // -1: the built-in texts.
    int ActiveLanguage = -1;

private:
    std::unique_ptr<TAppLanguages> m_languages;
    QString m_defaultDir;
};

// ---- external tools -------------------------------------------------------------

class TExtTool : public TCollectionItem
{
    Q_GADGET
    KV_PUBLISHED(TExtTool)
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(QString ProgramFile MEMBER ProgramFile)
    Q_PROPERTY(QString Params MEMBER Params)
    Q_PROPERTY(QString WorkDir MEMBER WorkDir)
    Q_PROPERTY(int ShortCut READ GetShortCut WRITE SetShortCut)

public:
    explicit TExtTool(TCollection *collection = nullptr) : TCollectionItem(collection) {}
    void Assign(const TPersistent *source) override;
    int GetShortCut() const { return ShortCut; }
    void SetShortCut(int value) { ShortCut = quint16(value); }

    QString ProgramFile;
    QString WorkDir;
    QString Name;
    QString Params;
    quint16 ShortCut = 0;
};

class TExtTools : public TCollection
{
    Q_GADGET
    KV_PUBLISHED(TExtTools)

public:
    TExtTools();
    void Assign(const TPersistent *source) override;
    TExtTool *Add() { return static_cast<TExtTool *>(TCollection::Add()); }
    TExtTool *GetItem(int index) const { return static_cast<TExtTool *>(TCollection::GetItem(index)); }
};

class TExternalTools : public TSettingsGroup
{
    Q_GADGET
    KV_SETTINGS_GROUP(TExternalTools)
    Q_PROPERTY(TExtTools *Items READ GetItems WRITE SetItems)

public:
    TExternalTools();
    ~TExternalTools() override;
    void Assign(const TPersistent *source) override;
    // Empties the tools and imports the old tools file beside the program,
    // which is deleted afterwards.
    void SetDefaults() override;

    TExtTools *GetItems() const { return m_items.get(); }
    void SetItems(TExtTools *value)
    {
        if (value != m_items.get())
            m_items->Assign(value);
    }
    // The old tools file: the program file's name with ".tls".
    static QString ToolsFileName();

private:
    std::unique_ptr<TExtTools> m_items;
};

// ---- comparison -----------------------------------------------------------------

class TEnvSQLKelvane : public TSettingsGroup
{
    Q_GADGET
    KV_SETTINGS_GROUP(TEnvSQLKelvane)
    Q_PROPERTY(bool GroupBySchemas MEMBER GroupBySchemas)
    Q_PROPERTY(int NotEqualPropColor MEMBER NotEqualPropColor)
    Q_PROPERTY(int EqualObjectsColor MEMBER EqualObjectsColor)
    Q_PROPERTY(int NotequalObjectsColor MEMBER NotequalObjectsColor)
    Q_PROPERTY(int NewObjectsInEtalonColor MEMBER NewObjectsInEtalonColor)
    Q_PROPERTY(int NewObjectsInTargetColor MEMBER NewObjectsInTargetColor)
    Q_PROPERTY(bool RowAutoHeight MEMBER RowAutoHeight)
    Q_PROPERTY(int MaxRowCount MEMBER MaxRowCount)
    Q_PROPERTY(TkvlCompareOptions *CompareOptions READ GetCompareOptions WRITE SetCompareOptions)

public:
    // The compare options come from the engine's class factory, which must
    // be installed.
    TEnvSQLKelvane();
    ~TEnvSQLKelvane() override;
    void Assign(const TPersistent *source) override;
    void SetDefaults() override;

    TkvlCompareOptions *GetCompareOptions() const { return m_compareOptions.get(); }
    void SetCompareOptions(TkvlCompareOptions *value);

    TColor EqualObjectsColor = 0;
    TColor NotequalObjectsColor = 0;
    TColor NewObjectsInEtalonColor = 0;
    TColor NewObjectsInTargetColor = 0;
    TColor NotEqualPropColor = 0;
    bool RowAutoHeight = false;
    bool GroupBySchemas = false;
    int MaxRowCount = 0;

private:
    std::unique_ptr<TkvlCompareOptions> m_compareOptions;
};

class TEnvProperties : public TSettingsGroup
{
    Q_GADGET
    KV_SETTINGS_GROUP(TEnvProperties)
    Q_PROPERTY(TEnvPreferences *Preferences READ GetPreferences WRITE SetPreferences)
    Q_PROPERTY(TEnvFonts *Fonts READ GetFonts WRITE SetFonts)
    Q_PROPERTY(TEnvGrid *Grid READ GetGrid WRITE SetGrid)
    Q_PROPERTY(TEnvSQLKelvane *SQLKelvaneOpt READ GetSQLKelvaneOpt WRITE SetSQLKelvaneOpt)
    Q_PROPERTY(TEnvLocalization *Localization READ GetLocalization WRITE SetLocalization)

public:
    TEnvProperties();
    ~TEnvProperties() override;
    void Assign(const TPersistent *source) override;
    void SetDefaults() override;

    TEnvPreferences *GetPreferences() const { return m_preferences.get(); }
    TEnvFonts *GetFonts() const { return m_fonts.get(); }
    TEnvGrid *GetGrid() const { return m_grid.get(); }
    TEnvSQLKelvane *GetSQLKelvaneOpt() const { return m_sqlKelvane.get(); }
    TEnvLocalization *GetLocalization() const { return m_localization.get(); }
    void SetPreferences(TEnvPreferences *v) { CopyInto(m_preferences.get(), v); }
    void SetFonts(TEnvFonts *v) { CopyInto(m_fonts.get(), v); }
    void SetGrid(TEnvGrid *v) { CopyInto(m_grid.get(), v); }
    void SetSQLKelvaneOpt(TEnvSQLKelvane *v) { CopyInto(m_sqlKelvane.get(), v); }
    void SetLocalization(TEnvLocalization *v) { CopyInto(m_localization.get(), v); }

private:
    static void CopyInto(TPersistent *owned, TPersistent *value)
    {
        if (value != owned)
            owned->Assign(value);
    }
    std::unique_ptr<TEnvPreferences> m_preferences;
    std::unique_ptr<TEnvFonts> m_fonts;
    std::unique_ptr<TEnvGrid> m_grid;
    std::unique_ptr<TEnvSQLKelvane> m_sqlKelvane;
    std::unique_ptr<TEnvLocalization> m_localization;
};

// ---- grid styles ----------------------------------------------------------------

class TStyle : public TSettingsGroup
{
    Q_GADGET
    KV_SETTINGS_GROUP(TStyle)
    Q_PROPERTY(int Color MEMBER Color)
    Q_PROPERTY(QString FontName MEMBER FontName)
    Q_PROPERTY(int FontSize MEMBER FontSize)
    Q_PROPERTY(int TextColor MEMBER TextColor)
    Q_PROPERTY(KvEditorTypes::TFontStyles FontStyle MEMBER FontStyle)

public:
    void Assign(const TPersistent *source) override;
    void SetDefaults() override;

    int FontSize = 0;
    QString FontName;
    TColor Color = 0;
    TColor TextColor = 0;
    TFontStyles FontStyle;
};

class TStyleSheet : public TSettingsGroup
{
    Q_GADGET
    KV_SETTINGS_GROUP(TStyleSheet)
    Q_PROPERTY(TStyle *Background READ GetBackground WRITE SetBackground)
    Q_PROPERTY(TStyle *Content READ GetContent WRITE SetContent)
    Q_PROPERTY(TStyle *ContentEven READ GetContentEven WRITE SetContentEven)
    Q_PROPERTY(TStyle *ContentOdd READ GetContentOdd WRITE SetContentOdd)
    Q_PROPERTY(TStyle *FilterBox READ GetFilterBox WRITE SetFilterBox)
    Q_PROPERTY(TStyle *Footer READ GetFooter WRITE SetFooter)
    Q_PROPERTY(TStyle *Group READ GetGroup WRITE SetGroup)
    Q_PROPERTY(TStyle *GroupByBox READ GetGroupByBox WRITE SetGroupByBox)
    Q_PROPERTY(TStyle *Header READ GetHeader WRITE SetHeader)
    Q_PROPERTY(TStyle *Inactive READ GetInactive WRITE SetInactive)
    Q_PROPERTY(TStyle *Indicator READ GetIndicator WRITE SetIndicator)
    Q_PROPERTY(TStyle *Selection READ GetSelection WRITE SetSelection)

public:
    // The styles in their creation order.
    enum TStyleIndex {
        siContent,
        siFooter,
        siBackground,
        siFilterBox,
        siGroupByBox,
        siContentEven,
        siContentOdd,
        siGroup,
        siInactive,
        siSelection,
        siIndicator,
        siHeader,
        StyleCount
    };
    TStyleSheet();
    ~TStyleSheet() override;
    void Assign(const TPersistent *source) override;
    void SetDefaults() override;

    TStyle *GetStyle(int index) const { return m_styles[index].get(); }
    void SetStyle(int index, TStyle *value)
    {
        if (value && value != m_styles[index].get())
            m_styles[index]->Assign(value);
    }
#define KV_STYLE_ACCESSORS(Name)                                                                             \
    TStyle *Get##Name() const                                                                                \
    {                                                                                                        \
        return GetStyle(si##Name);                                                                           \
    }                                                                                                        \
    void Set##Name(TStyle *value)                                                                            \
    {                                                                                                        \
        SetStyle(si##Name, value);                                                                           \
    }
    KV_STYLE_ACCESSORS(Background)
    KV_STYLE_ACCESSORS(Content)
    KV_STYLE_ACCESSORS(ContentEven)
    KV_STYLE_ACCESSORS(ContentOdd)
    KV_STYLE_ACCESSORS(FilterBox)
    KV_STYLE_ACCESSORS(Footer)
    KV_STYLE_ACCESSORS(Group)
    KV_STYLE_ACCESSORS(GroupByBox)
    KV_STYLE_ACCESSORS(Header)
    KV_STYLE_ACCESSORS(Inactive)
    KV_STYLE_ACCESSORS(Indicator)
    KV_STYLE_ACCESSORS(Selection)
#undef KV_STYLE_ACCESSORS

private:
    std::unique_ptr<TStyle> m_styles[StyleCount];
};

// The SQL editor settings of the tree: the editor's own, with the colour of
// the current line off by default.
class TNewEditorProperties : public TEditorProperties
{
    Q_GADGET
    KV_SETTINGS_GROUP(TNewEditorProperties)

public:
    void SetDefaults() override;
};

// ---- the tree -------------------------------------------------------------------

class TPreferences : public TSettingsGroup
{
    Q_GADGET
    KV_SETTINGS_GROUP(TPreferences)
    Q_PROPERTY(QStringList Layouts MEMBER Layouts)
    Q_PROPERTY(TNewEditorProperties *NewEditor READ GetNewEditor WRITE SetNewEditor)
    Q_PROPERTY(TEnvProperties *Environment READ GetEnvironment WRITE SetEnvironment)
    Q_PROPERTY(TAppearanceOptions *Visual READ GetVisual WRITE SetVisual)
    Q_PROPERTY(TExternalTools *ExtTools READ GetExtTools WRITE SetExtTools)
    Q_PROPERTY(TStyleSheet *GridStyleSheet READ GetGridStyleSheet WRITE SetGridStyleSheet)
    Q_PROPERTY(TStyleSheet *ScriptStyleSheet READ GetScriptStyleSheet WRITE SetScriptStyleSheet)

public:
    TPreferences();
    ~TPreferences() override;
    // Everything but NewEditor and Layouts.
    void Assign(const TPersistent *source) override;
    void SetDefaults() override;

    TNewEditorProperties *GetNewEditor() const { return m_newEditor.get(); }
    TEnvProperties *GetEnvironment() const { return m_environment.get(); }
    TAppearanceOptions *GetVisual() const { return m_visual.get(); }
    TExternalTools *GetExtTools() const { return m_extTools.get(); }
    TStyleSheet *GetGridStyleSheet() const { return m_gridStyleSheet.get(); }
    TStyleSheet *GetScriptStyleSheet() const { return m_scriptStyleSheet.get(); }
    void SetNewEditor(TNewEditorProperties *v) { CopyInto(m_newEditor.get(), v); }
    void SetEnvironment(TEnvProperties *v) { CopyInto(m_environment.get(), v); }
    void SetVisual(TAppearanceOptions *v) { CopyInto(m_visual.get(), v); }
    void SetExtTools(TExternalTools *v) { CopyInto(m_extTools.get(), v); }
    void SetGridStyleSheet(TStyleSheet *v) { CopyInto(m_gridStyleSheet.get(), v); }
    void SetScriptStyleSheet(TStyleSheet *v) { CopyInto(m_scriptStyleSheet.get(), v); }

    // Names of the saved dock layouts of the project view.
    QStringList Layouts;

private:
    static void CopyInto(TPersistent *owned, TPersistent *value)
    {
        if (value != owned)
            owned->Assign(value);
    }
    std::unique_ptr<TNewEditorProperties> m_newEditor;
    std::unique_ptr<TEnvProperties> m_environment;
    std::unique_ptr<TAppearanceOptions> m_visual;
    std::unique_ptr<TExternalTools> m_extTools;
    std::unique_ptr<TStyleSheet> m_gridStyleSheet;
    std::unique_ptr<TStyleSheet> m_scriptStyleSheet;
};

class TAppSettings : public TRegStoringPersistent
{
    Q_GADGET
    KV_PUBLISHED(TAppSettings)
    Q_PROPERTY(TPreferences *Preferences READ GetPreferences WRITE SetPreferences)
    Q_PROPERTY(TKeyTemplates *KeyTemplates READ GetKeyTemplates WRITE SetKeyTemplates)
    Q_PROPERTY(bool ShowTipsOnStartup MEMBER ShowTipsOnStartup)
    Q_PROPERTY(int LastTip MEMBER LastTip)
    Q_PROPERTY(bool LangSelected MEMBER LangSelected)
    Q_PROPERTY(QString Version MEMBER Version)
    Q_PROPERTY(bool SaveLastPassword MEMBER SaveLastPassword)
    Q_PROPERTY(bool LoadLastConnectInfo READ GetLoadLastConnectInfo WRITE SetLoadLastConnectInfo)

public:
    // Creates every group and sets all defaults; the engine's class factory
    // must be installed (the compare options come from it).
    TAppSettings();
    ~TAppSettings() override;

    // From other settings: Preferences, ShowTipsOnStartup and LastTip.
    void Assign(const TPersistent *source) override;
    // Clears SaveLastPassword; without `keep` also resets every group and
    // the root values (the key templates stay as they are).
    void ResetDefaults(bool keep = false);
    // The nine built-in templates, all active.
    void FillDefaultKeyTemplates();

    // The whole tree from the program key, then the built-in schemes, the
    // default compare options and, when none were stored, the built-in
    // key templates. False when the key store failed (GetLastErrorMessage).
    bool Load() override;
    // The tree without the built-in schemes and with the version text,
    // then the default compare options. False when the key store failed.
    bool Save() override;

    // The key of the default compare options, below the program key.
    QString GetCompareOptionsKey() const;

    TPreferences *GetPreferences() const { return m_preferences.get(); }
    void SetPreferences(TPreferences *value)
    {
        if (value != m_preferences.get())
            m_preferences->Assign(value);
    }
    TKeyTemplates *GetKeyTemplates() const { return m_keyTemplates.get(); }
    void SetKeyTemplates(TKeyTemplates *value)
    {
        if (value != m_keyTemplates.get())
            m_keyTemplates->Assign(value);
    }
    bool GetLoadLastConnectInfo() const { return m_loadLastConnectInfo; }
    // False also clears SaveLastPassword.
    void SetLoadLastConnectInfo(bool value);

    // ---- accessors of the most used settings ----
    TEditorProperties *GetEditorProperties() const;
    TEditorColors *GetEditorColors() const;
    bool GetCodeCompletion() const;
    void SetCodeCompletion(bool value);
    int GetCodeDelay() const;
    void SetCodeDelay(int value);
    bool GetCodeParameters() const;
    void SetCodeParameters(bool value);
    bool GetUseKeyboardTemplate() const;
    void SetUseKeyboardTemplate(bool value);
    TEditorQuickCodeSort GetListSort() const;
    void SetListSort(TEditorQuickCodeSort value);
    TFont *GetEditorFont() const;
    int GetGutterWidth() const;
    void SetGutterWidth(int value);
    int GetRightMargin() const;
    void SetRightMargin(int value);
    bool GetVisibleGutter() const;
    void SetVisibleGutter(bool value);
    bool GetVisibleRightMargin() const;
    void SetVisibleRightMargin(bool value);
    // A stored text that is no positive whole number reads as 4.
    int GetTabStops() const;
    void SetTabStops(int value);
    int GetUndoLimit() const;
    void SetUndoLimit(int value);
    bool GetSmartTabs() const;
    void SetSmartTabs(bool value);

    TEnvConfirmations GetConfirmations() const;
    void SetConfirmations(TEnvConfirmations value);
    bool GetShowSplash() const;
    void SetShowSplash(bool value);
    bool GetMultiInstances() const;
    void SetMultiInstances(bool value);
    bool GetSavePasswords() const;
    void SetSavePasswords(bool value);
    bool GetForwardNavigation() const;
    void SetForwardNavigation(bool value);
    bool GetDefSynchronization() const;
    void SetDefSynchronization(bool value);
    QString GetReportsDirectory() const;
    void SetReportsDirectory(const QString &value);
    bool GetHideIdentical() const;
    void SetHideIdentical(bool value);
    bool GetHighlightDefinitions() const;
    void SetHighlightDefinitions(bool value);
    bool GetShowGroupsLevel1() const;
    void SetShowGroupsLevel1(bool value);
    bool GetShowGroupsLevel2() const;
    void SetShowGroupsLevel2(bool value);
    bool GetShowAllNode() const;
    void SetShowAllNode(bool value);
    TColor GetAddedLinesColor() const;
    void SetAddedLinesColor(TColor value);
    TColor GetAdditionalLinesColor() const;
    void SetAdditionalLinesColor(TColor value);
    TColor GetDeletedLinesColor() const;
    void SetDeletedLinesColor(TColor value);
    TColor GetNonIdenticalLinesColor() const;
    void SetNonIdenticalLinesColor(TColor value);
    QString GetSysFontName() const;
    void SetSysFontName(const QString &value);
    int GetSysFontSize() const;
    void SetSysFontSize(int value);
    int GetActiveLanguage() const;
    void SetActiveLanguage(int value);
    TAppLanguages *GetLanguages() const;
    QString GetLanguagesDir() const;
    void SetLanguagesDir(const QString &value);
    TColor GetEqualObjectsColor() const;
    void SetEqualObjectsColor(TColor value);
    TColor GetNotEqualObjectsColor() const;
    void SetNotEqualObjectsColor(TColor value);
    TColor GetNewObjectsInEtalonColor() const;
    void SetNewObjectsInEtalonColor(TColor value);
    TColor GetNewObjectsInTargetColor() const;
    void SetNewObjectsInTargetColor(TColor value);
    TColor GetNotEqualPropColor() const;
    void SetNotEqualPropColor(TColor value);
    int GetMaxRowCount() const;
    void SetMaxRowCount(int value);
    bool GetRowAutoHeight() const;
    void SetRowAutoHeight(bool value);
    bool GetGroupBySchemas() const;
    void SetGroupBySchemas(bool value);
    // The active appearance scheme, nullptr outside the list.
    TAppearanceScheme *GetActiveScheme() const;
    int GetActiveSchemeIndex() const;
    void SetActiveSchemeIndex(int value);
    int GetTemplateCase() const;
    void SetTemplateCase(int value);

    bool ShowTipsOnStartup = true;
    int LastTip = 0;
    bool LangSelected = true;
    QString Version;
    bool SaveLastPassword = false;

private:
    TEnvProperties *Env() const { return m_preferences->GetEnvironment(); }
    TNewEditorProperties *Editor() const { return m_preferences->GetNewEditor(); }

    std::unique_ptr<TPreferences> m_preferences;
    std::unique_ptr<TKeyTemplates> m_keyTemplates;
    bool m_loadLastConnectInfo = false;
};

// The one settings tree; nullptr before InitializeSettings and after
// FreeSettings.
extern TAppSettings *AppSettings;

// Asked when a start-up step failed: the text ends with "Continue?"; true
// goes on. The default is a plain message box with Yes and No.
using TSettingsQuestion = std::function<bool(const QString &text)>;
void SetSettingsStartupQuestion(TSettingsQuestion question);

// Creates AppSettings (after installing the engine's captions), points it
// at the program key and loads it. A failure of a step is asked about ("01 ",
// "02 ", "03 " for a settings file that cannot be read); No ends the
// start-up with EAbort.
void InitializeSettings();
// Frees AppSettings.
void FreeSettings();

// The help file of the application (the product's help file name until a
// language chooses its own).
QString ApplicationHelpFile();
void SetApplicationHelpFile(const QString &fileName);
