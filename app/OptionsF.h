#pragma once

// The "Environment Options" dialog: general preferences, the display
// options of the project view, the confirmations, the default compare
// options of new projects, the application font, the language files with
// the active language and the colours of the comparison results.
//
// The dialog edits a private copy of the settings tree: "&Default", "Add
// De&faults" and the compare options page change only the copy, and the
// copy reaches AppSettings (and the key store) on OK alone. Cancel leaves
// the tree as it was.

#include "gui/BaseF.h"
#include "gui/GuiColors.h"

#include <QPushButton>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TAppLanguage;
class TAppSettings;
class TCompareOptionsFrm;
class TOkCancelFrame;

// A colour chooser: the button shows the colour's swatch and its value in
// hexadecimal ("Default" for the default colour); a click opens the colour
// dialog, the menu offers "Default", the predefined colours and the custom
// colours added to it.
class TColorPickButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TColorPickButton(QWidget *parent = nullptr);

    TColor Color() const { return m_color; }
    void SetColor(TColor color);
    // Adds a colour to the custom entries of the menu (once).
    void AddCustomColor(TColor color);
    QList<TColor> CustomColors() const { return m_custom; }

    // The text the button shows for a colour.
    static QString ColorText(TColor color);

    // The colour dialog; replaceable by tests. Answers an invalid colour on
    // Cancel.
    std::function<QColor(QWidget *parent, const QColor &initial)> ChooseColor;

signals:
    void ColorChanged(TColor color);

private:
    void RebuildMenu();
    void Choose();
    TColor m_color = clDefault;
    QList<TColor> m_custom;
};

class TfmOptions : public TBaseForm
{
    Q_OBJECT
public:
    explicit TfmOptions(QWidget *owner = nullptr);
    ~TfmOptions() override;
    QString DesignClassName() const override { return QStringLiteral("TfmOptions"); }
    void InitHelpContext() override;

    // Page indexes of `Pages`.
    enum TOptionsPage {
        tsPreferences,
        tsOtherOptions,
        tsConfirmations,
        tsProjectOptions,
        tsFonts,
        tsLocalization,
        tsColors,
        PageCount
    };
    // The help context of a page (7110 to 7170).
    static int PageHelpContext(int page);

    QTreeWidget *tlOptions = nullptr;
    QStackedWidget *Pages = nullptr;
    TOkCancelFrame *frmOkCancel = nullptr;
    QPushButton *buHelp = nullptr; // "&Default"

    // Preferences
    QCheckBox *chDisableMultiInsts = nullptr;
    QCheckBox *cbEncPasswords = nullptr;
    QCheckBox *ceShowSplash = nullptr;
    QLineEdit *deReports = nullptr;
    QToolButton *deReportsBrowse = nullptr;
    QCheckBox *cbRowAutoHeight = nullptr;
    QSpinBox *seMaxRowCount = nullptr;
    // Project options
    QCheckBox *cbEnableForwardNavigation = nullptr;
    QCheckBox *cbHideIdentical = nullptr;
    QCheckBox *cbGroupBySchemas = nullptr;
    QCheckBox *cbLoadLastPasswords = nullptr;
    QCheckBox *cbLoadLastConnectInfo = nullptr;
    // Confirmations
    QCheckBox *chExit = nullptr;
    QCheckBox *cbRecompareDatabase = nullptr;
    QCheckBox *ceConfirmSavingOfProject = nullptr;
    QCheckBox *ceConfirmSummary = nullptr;
    QCheckBox *cbExecutedOk = nullptr;
    QCheckBox *cbCloseProgressDlg = nullptr;
    QCheckBox *cbConfirmCloseProject = nullptr;
    // Compare options
    TCompareOptionsFrm *CompareOptionsFrm = nullptr;
    // Fonts
    QFontComboBox *cbFonts = nullptr;
    QComboBox *cbFontSize = nullptr;
    QLabel *paFontSample = nullptr;
    // Languages
    QComboBox *cbActiveLanguage = nullptr;
    QLineEdit *edLangDefDir = nullptr;
    QToolButton *edLangDefDirBrowse = nullptr;
    QTreeWidget *tlAvailLangs = nullptr;
    QPushButton *buAdd = nullptr;
    QPushButton *buDelete = nullptr;
    QPushButton *buEdit = nullptr;
    QPushButton *buAddDefaults = nullptr;
    // Colors
    TColorPickButton *pxEqualObjects = nullptr;
    TColorPickButton *pxNotEqualObjects = nullptr;
    TColorPickButton *pxNewInSourceObjects = nullptr;
    TColorPickButton *pxNewInTargetObjects = nullptr;
    TColorPickButton *pxNonIdenticalProperties = nullptr;
    TColorPickButton *pxNonIdenticalLines = nullptr;
    TColorPickButton *pxDeletedLines = nullptr;
    TColorPickButton *pxAddedLines = nullptr;
    TColorPickButton *pxAdditionalLines = nullptr;
    QCheckBox *cbHighlightDefinitions = nullptr;

    // The copy of the settings tree the dialog edits.
    TAppSettings *WorkSettings() const { return m_settings.get(); }

    // Focuses the category of `page` when 1 <= page < PageCount and it is not
    // the active page; nothing otherwise.
    void SelectPage(int page);
    int ActivePage() const;
    // Fills the pages Preferences, Project Options, Confirmations, Fonts and
    // Colors from the copy of the settings.
    void LoadFromSettings();
    // Writes the controls into the copy, hands the copy to AppSettings,
    // rebuilds the language list of the settings and of the language source,
    // activates the chosen language and saves the tree. A language that
    // cannot be activated leaves the previous one active; its error passes
    // on after the tree was saved.
    void SaveToSettings();

    void FillCategories();
    void FillLanguageList();
    void AddLanguageNode(const TAppLanguage *language, bool builtIn);
    void UpdateLanguageNode(int position, const TAppLanguage *language);

    // The buttons' commands.
    void ResetToDefaults();
    void AddLanguage();
    void EditLanguage();
    void DeleteLanguage();
    void AddDefaultLanguages();
    void ShowHelp();

    // Whether the entry at `position` of tlAvailLangs is the built-in one.
    bool IsBuiltInLanguage(int position) const;
    // The first entry of tlAvailLangs other than `exceptPosition` whose
    // name is `name` (letter case ignored, as the language source does); -1
    // when none.
    int FindLanguageName(const QString &name, int exceptPosition = -1) const;

    // The language dialogs; replaceable by tests.
    std::function<bool(TAppLanguage *language, const QString &initialDir)> RunAddLanguage;
    std::function<bool(TAppLanguage *language, const QString &initialDir)> RunEditLanguage;
    // The folder chooser of the directory edits; replaceable by tests.
    std::function<QString(QWidget *parent, const QString &title, const QString &folder)> ChooseFolder;

    void reject() override;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void BuildPages();
    QWidget *NewPage(const QString &title);
    void CategoryChanged(QTreeWidgetItem *current);
    void LanguageFocusChanged();
    void UpdateLoadLastPasswordsState();
    void UpdateFontSample();
    void ConfirmationBoxes(QList<QPair<QCheckBox *, int>> &boxes) const;
    void BindCompareOptions();

    std::unique_ptr<TAppSettings> m_settings;
    bool m_reset = false;
    bool m_loaded = false;
};

// Runs the dialog on `page`; on OK saves its settings and lets every open
// window apply them. True exactly when the dialog ended with OK.
bool ShowEnvironmentOptions(int page = 0);
// Every open window: a base form (the main window and the project windows
// inside it included) applies the settings, and every window but
// `except` takes the application font.
void ApplySettingsToOpenForms(QWidget *except = nullptr);
// Copies the whole settings tree: the preferences (editor settings and dock
// layouts included), the key templates and the root values.
void CopySettingsTree(TAppSettings *target, const TAppSettings *source);
