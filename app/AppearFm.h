#pragma once

// The appearance schemes editor: the scheme list with "Save As..." and
// "Delete", one page per control kind with the settings of the shown
// scheme, and beside them sample widgets that preview the shown values.
// The schemes live in the settings tree (Preferences.Visual); saving a
// scheme under a name changes the collection at once, while deletions are
// only marked until the dialog's OK.

#include "app/OptionsFm.h"
#include "gui/AppearOptions.h"
#include "gui/GlobalDm.h"

#include <functional>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QToolBox;
class QTreeWidget;
class TTitlePanel;

class TAppearFrame : public TOptionsFrame
{
    Q_OBJECT
public:
    explicit TAppearFrame(QWidget *parent = nullptr);
    ~TAppearFrame() override;
    QString DesignClassName() const override { return QStringLiteral("TAppearFrame"); }

    // Pages of pcOptions.
    enum TAppearPage {
        pgBars,
        pgTreeLists,
        pgEditControls,
        pgCheckBoxes,
        pgButtons,
        pgPages,
        pgGroupBoxes,
        pgSplitter,
        pgNavBar,
        AppearPageCount
    };

    // The scheme list and its commands.
    QComboBox *cbScheme = nullptr;
    QAction *aSave = nullptr;
    QAction *aDelete = nullptr;
    QPushButton *buSave = nullptr;
    QPushButton *buDelete = nullptr;

    QWidget *tsBars = nullptr;
    QWidget *tsTreeLists = nullptr;
    QWidget *tsEditControls = nullptr;
    QWidget *tsCheckBoxes = nullptr;
    QWidget *tsButtons = nullptr;
    QWidget *tsPages = nullptr;
    QWidget *tsGroupBoxes = nullptr;
    QWidget *tsSplitter = nullptr;
    QWidget *tsNavBar = nullptr;

    // Setting controls.
    QComboBox *cbBarStyle = nullptr;
    QComboBox *cbMenuAnimation = nullptr;
    QComboBox *cbDesctopStyle = nullptr;
    QCheckBox *chUseF10 = nullptr;
    QCheckBox *chSunkenBorder = nullptr;
    QCheckBox *chShowFullMenus = nullptr;
    QCheckBox *chFlatCloseButton = nullptr;
    QCheckBox *chFadedImages = nullptr;
    QComboBox *cbTreeLookAndFeel = nullptr;
    QCheckBox *chHideSelection = nullptr;
    QCheckBox *chHideFocus = nullptr;
    QCheckBox *chTreeNativeStyle = nullptr;
    QComboBox *cbEditBorderStyle = nullptr;
    QComboBox *cbEditButtonStyle = nullptr;
    QComboBox *cbEditButtonTransparency = nullptr;
    QCheckBox *chEditHotTrack = nullptr;
    QCheckBox *chEditShadow = nullptr;
    QCheckBox *chEditNative = nullptr;
    QCheckBox *chEditLeft = nullptr;
    QCheckBox *chEditTop = nullptr;
    QCheckBox *chEditRight = nullptr;
    QCheckBox *chEditBottom = nullptr;
    QComboBox *cbCheckBorderStyle = nullptr;
    QCheckBox *chCheckHotTrack = nullptr;
    QCheckBox *chCheckShadow = nullptr;
    QCheckBox *chCheckNative = nullptr;
    QComboBox *cbButtonKind = nullptr;
    QCheckBox *chButtonNative = nullptr;
    QComboBox *cbTabStyle = nullptr;
    QCheckBox *chTabHotTrack = nullptr;
    QCheckBox *chMultilinePages = nullptr;
    QCheckBox *chTabNative = nullptr;
    QComboBox *cbGroupLookAndFeel = nullptr;
    QComboBox *cbGroupBorderStyle = nullptr;
    QCheckBox *chGroupNative = nullptr;
    QCheckBox *chGroupShadow = nullptr;
    QComboBox *cbHotZone = nullptr;
    QCheckBox *chDragHotZone = nullptr;
    QComboBox *cbNavBarStyle = nullptr;
    QCheckBox *chNavBarBorder = nullptr;

    // Samples. The bars of dcSample are the dialog's (nothing to preview
    // without them).
    QWidget *dcSample = nullptr;
    QStatusBar *sbSample = nullptr;
    QTreeWidget *tlSample1 = nullptr;
    QTreeWidget *tlSample2 = nullptr;
    QLineEdit *edSampleText = nullptr;
    QLineEdit *edSampleButton = nullptr;
    QListWidget *lbSample = nullptr;
    QPlainTextEdit *meSample = nullptr;
    QComboBox *cbSampleCombo = nullptr;
    QCheckBox *chSampleCheck = nullptr;
    QRadioButton *rbSample = nullptr;
    QGroupBox *rgSample = nullptr;
    QPushButton *buSample1 = nullptr;
    QPushButton *buSample2 = nullptr;
    QPushButton *buSample3 = nullptr;
    QTabWidget *pcSample = nullptr;
    QGroupBox *gbSample = nullptr;
    QSplitter *spSample1 = nullptr;
    QSplitter *spSample2 = nullptr;
    QToolBox *nbSample = nullptr;

    // The sample style controllers of the edit controls and of the check
    // boxes.
    TEditStyle scSampleEdit;
    TEditStyle scSampleCheck;

    void LoadOptions() override;
    // OK: the shown values go into the chosen scheme (the unnamed one when
    // none is chosen), which becomes active and is applied; marked schemes
    // are deleted and the settings saved.
    void SaveOptions() override;
    void FillCategories() override;
    void AfterFillCategories() override {}
    int PageHelpContext(int page) const override;

    // Loads a scheme into the controls (nullptr: only the previews run).
    void SchemeToControls(const TAppearanceScheme *scheme);
    // Writes the controls into a scheme.
    void ControlsToScheme(TAppearanceScheme *scheme);
    // Refills cbScheme with the named, unmarked schemes, keeping the shown
    // entry (entry 0 when it is gone).
    void FillSchemeList();
    // Asks for a name and stores the controls under it (see the source).
    bool SaveSchemeAs(TAppearanceScheme *scheme, QString &name);
    // Makes the scheme the active one and applies it to every open window.
    void ApplyScheme(TAppearanceScheme *scheme);
    // The scheme list's change handler.
    void SchemeChanged();
    // The commands.
    void SaveSchemeCommand();
    void DeleteSchemeCommand();
    // "Save As..." and "Delete" from the list's selection.
    void UpdateActions();
    // Every deletion mark cleared (the dialog closed without OK).
    void ClearDeletionMarks();

    // The unnamed scheme (the shown values saved without a name); nullptr
    // when there is none.
    TAppearanceScheme *UnnamedScheme() const;
    // The smallest "New Scheme %d" no scheme is named.
    QString ProposedSchemeName() const;
    // The scheme the shown values preview.
    const TAppearanceScheme *PreviewScheme() const { return &m_preview; }
    bool Updating() const { return m_updating; }

private:
    struct TComboField {
        QComboBox *Combo;
        // Entry i stands for Members[i].
        std::vector<int> Members;
        // Written when no entry is selected; -1 keeps the stored member.
        int NoSelection;
        // Shown for a member that no entry stands for; -1 shows none.
        int OtherEntry;
        std::function<int(const TAppearanceScheme *)> Get;
        std::function<void(TAppearanceScheme *, int)> Set;
    };
    struct TCheckField {
        QCheckBox *Check;
        std::function<bool(const TAppearanceScheme *)> Get;
        std::function<void(TAppearanceScheme *, bool)> Set;
    };

    void BuildControls();
    void BuildSamples(QWidget *host);
    void BuildFields();
    QWidget *NewPage(const QString &caption, const QString &title = QString());
    QComboBox *NewCombo(QWidget *page, const char *name, const QString &label, const QStringList &entries);
    QCheckBox *NewCheck(QWidget *page, const char *name, const QString &caption);
    // A control changed: the previews follow, and the list shows no scheme.
    void SettingChanged();
    void RunPreviews();
    void DeleteSchemeAt(int index);
    TAppearanceSchemes *Schemes() const;

    std::vector<TComboField> m_combos;
    std::vector<TCheckField> m_checks;
    TAppearanceScheme m_preview;
    bool m_updating = false;
    std::vector<TTitlePanel *> m_titles;
};
