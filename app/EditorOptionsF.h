#pragma once

// The "Editor Options" dialog: the SQL editor settings of the settings tree
// (general switches, display, the colours and font styles of the syntax
// elements with a live sample, quick code). A controller reads the settings
// into the dialog, runs it and writes it back on OK; nothing reaches the
// settings before OK.

#include "app/DialogF.h"
#include "gui/GuiColors.h"

#include <QComboBox>

#include <functional>
#include <memory>

class QCheckBox;
class QDoubleSpinBox;
class QFontComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TEditorColorAttribute;
class TEditorColors;
class TEditorProperties;
class TNewEditorProperties;
class TOkCancelFrame;
class TSQLUniMemo;
class TSQLUniSyn;
class TfmEditorOptions;

// A colour box: the X11 colours by name in their X11 order, any other
// colour through the colour dialog (its last entry), values outside the
// list shown in hexadecimal and an unset colour (clNone) as "(not
// selected)". Each choice of the user is reported at once by ColorChanged;
// SetColor reports nothing.
class TColorPickBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TColorPickBox(QWidget *parent = nullptr);

    TColor Color() const { return m_color; }
    void SetColor(TColor color);

    // The colour dialog of the last entry; answers false when cancelled.
    std::function<bool(QWidget *parent, QColor &color)> ChooseColor;

    // The named colours in list order.
    static const QList<QPair<QString, TColor>> &X11Colors();
    // "#RRGGBB" of a colour (system colours as the palette shows them).
    static QString HexText(TColor color);

signals:
    void ColorChanged(TColor color);

private:
    void Activated(int index);
    void ShowColor();
    int m_named = 0; // index of the first named colour (1 with the extra entry)
    TColor m_color = clNone;
};

// What the dialog calls back on its controller.
class IEditorController
{
public:
    virtual ~IEditorController() = default;
    // Runs the dialog; true exactly on OK.
    virtual bool Execute() = 0;
    // The settings into the dialog.
    virtual void LoadView() = 0;
    // Repaints the sample with the dialog's colours.
    virtual void UpdateSample() = 0;
    // Shows the selected element's attribute.
    virtual void ShowAttribute() = 0;
};

// Drives the dialog; a plain object owned by its creator.
class TEditorController : public IEditorController
{
public:
    TEditorController() = default;
    ~TEditorController() override = default;

    bool Execute() override;
    void LoadView() override;
    void UpdateSample() override;
    void ShowAttribute() override;
    // The dialog into the settings, then the settings saved and the editor
    // colours handed to the global highlighter.
    void ApplyToSettings();

    // The dialog while Execute runs (tests reach it through the modal loop).
    TfmEditorOptions *Form() const { return m_form; }
    // For a dialog run without Execute.
    void SetForm(TfmEditorOptions *form) { m_form = form; }

private:
    TfmEditorOptions *m_form = nullptr;
};

class TfmEditorOptions : public TfmDialog
{
    Q_OBJECT
public:
    // The element list: its text and the index of its colour attribute.
    struct TElement {
        const char *Text;
        const char *Attribute;
        int Index;
    };
    static const TElement Elements[10];

    explicit TfmEditorOptions(QWidget *owner = nullptr);
    ~TfmEditorOptions() override;
    QString DesignClassName() const override { return QStringLiteral("TfmEditorOptions"); }
    // The form's own context until a page is shown, then the page's.
    void InitHelpContext() override;
    void InitForm() override;
    void UpdateLocalizedTexts() override;

    IEditorController *Controller = nullptr;

    // The editor settings the controls show: the settings tree's own, or
    // after "&Default" the dialog's reset copy, which OK applies.
    TEditorProperties *Source() const;
    bool DefaultsPending() const { return static_cast<bool>(m_defaults); }
    // The dialog's copy of the colour attributes, which the Color page edits.
    TEditorColors *Colors() const { return m_colors.get(); }
    // The attribute of the selected element (the default one without a
    // selection).
    TEditorColorAttribute *SelectedAttribute() const;
    bool Updating() const { return m_updating; }

    // The page of a category (0 General .. 3 Quick Code).
    void ShowPage(int page);
    int ActivePage() const;
    void UpdateColorEnabling();
    // "&Default" after the question was answered Yes.
    void ResetToDefaults();
    // The font chosen for the samples.
    void SetSampleFont(const QString &name, int size);

    QLabel *laCaption = nullptr;
    QTreeWidget *tlOptions = nullptr;
    QStackedWidget *pcProps = nullptr;
    QWidget *tsGeneral = nullptr;
    QWidget *tsDisplay = nullptr;
    QWidget *tsColor = nullptr;
    QWidget *tsQuickCode = nullptr;
    TOkCancelFrame *frmOkCancel = nullptr;
    QPushButton *btnDefault = nullptr;
    TSQLUniSyn *usAnalyzer = nullptr;

    // General
    QLabel *laTabStops = nullptr;
    QSpinBox *edTabStops = nullptr;
    QSpinBox *edUndoLimit = nullptr;
    QCheckBox *chAutoIndent = nullptr;
    QCheckBox *chInsertMode = nullptr;
    QCheckBox *chSyntaxHighlight = nullptr;
    QCheckBox *chFindTextAtCursor = nullptr;
    QCheckBox *chShowHyperlinks = nullptr;
    QCheckBox *chShowLineNums = nullptr;
    QCheckBox *chSmartTabs = nullptr;
    // Display
    QFontComboBox *cbEditFont = nullptr;
    QComboBox *cbEditFontSize = nullptr;
    QLabel *paSample = nullptr;
    QCheckBox *chRightMarginVisible = nullptr;
    QCheckBox *chGutterVisible = nullptr;
    QSpinBox *edRightMargin = nullptr;
    QSpinBox *edGutterWidth = nullptr;
    // Color
    QListWidget *lbElement = nullptr;
    QCheckBox *chBold = nullptr;
    QCheckBox *chItalic = nullptr;
    QCheckBox *chUnderline = nullptr;
    QCheckBox *chFor = nullptr;
    QCheckBox *chBack = nullptr;
    TColorPickBox *pxForeColor = nullptr;
    TColorPickBox *pxBackColor = nullptr;
    TSQLUniMemo *smmSample = nullptr;
    // Quick Code
    QCheckBox *chCodeCompl = nullptr;
    QCheckBox *chCodeParams = nullptr;
    QDoubleSpinBox *edCodeDelay = nullptr;
    QRadioButton *raSortByScope = nullptr;
    QRadioButton *raSortByName = nullptr;
    QCheckBox *chKeyTemplate = nullptr;

protected:
    void showEvent(QShowEvent *e) override;

private:
    friend class TEditorController;
    QWidget *BuildGeneralPage();
    QWidget *BuildDisplayPage();
    QWidget *BuildColorPage();
    QWidget *BuildQuickCodePage();
    void ConnectColorPage();
    void LoadAnalyzer();
    void StyleToggled(int style, bool on);
    void UseDefaultToggled(bool foreground, bool on);
    void ColorChosen(bool foreground, TColor color);
    void DefaultClick();
    void HelpClick();

    std::unique_ptr<TEditorColors> m_colors;
    // The reset copy of the editor settings after "&Default".
    std::unique_ptr<TNewEditorProperties> m_defaults;
    QString m_sampleFontName;
    int m_sampleFontSize = 10;
    bool m_updating = false;
    bool m_pageShown = false;
};

// Runs the dialog over the settings tree's editor settings (the main
// window's "Editor Options..." command).
bool ShowEditorOptions();
