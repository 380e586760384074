#pragma once

// The global data module: what every window shares. The language source
// through which all windows are localized, the shared SQL highlighter with
// its code templates and the four line formats of the definition diff, the
// reaction to a language change (windows, help folder), the help-topic
// opener and the start-up steps of the GUI layer.

#include "gui/OptClasses.h"
#include "gui/SQLUniSyn.h"
#include "gui/VwLocalSource.h"

#include <QColor>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

// One code template of the highlighter.
struct TCodeTemplate {
    QString Name;
    QString Description;
    QString Code;
    bool Advanced = false;
};

// The shared style of one group of controls: the data module keeps one for
// the edit controls and list boxes (escGlobal4) and one for the check boxes
// and radio buttons (cscGlobal4).
struct TEditStyle {
    TColor BorderColor = clWindowFrame;
    TEditBorderStyle BorderStyle = ebsUltraFlat;
    TEditButtonStyle ButtonStyle = btsUltraFlat;
    TEditButtonTransparency ButtonTransparency = ebtNone;
    TBorders Edges = TBorders(bLeft | bTop | bRight | bBottom);
    bool HotTrack = true;
    bool NativeStyle = false;
    TEditPopupBorderStyle PopupBorderStyle = epbsFlat;
    bool Shadow = false;
    bool TransparentBorder = true;
    TLookAndFeelKind Kind = lfStandard;
};

// The style sheet of the edit controls (line, spin, combo, text and list
// boxes) for `style`: the border's style, width, edges and colour, a
// transparent border that shows its colour on focus (and on hover with hot
// tracking), and the border of a combo box's list. Empty for the native
// style: the platform draws the controls.
QString EditStyleSheet(const TEditStyle &style);

class TdmGlobal : public QObject
{
    Q_OBJECT

public:
    // Needs AppSettings: the highlighter takes its colours and templates.
    explicit TdmGlobal(QObject *parent = nullptr);
    // Frees AppSettings too.
    ~TdmGlobal() override;

    TVwLanguageSource *LangSource() const { return m_langSource.get(); }
    TSQLUniSyn *SQLPars() const { return m_sqlPars.get(); }

    // The active language's "Message Strings" become the current section.
    void SelectMessageStrings();
    // The highlighter's templates from the active key templates of AppSettings.
    void LoadCodeTemplates();
    const QList<TCodeTemplate> &CodeTemplates() const { return m_codeTemplates; }
    int CodeTemplatesCase() const { return m_codeTemplatesCase; }

    // The background colours of the definition diff's line formats
    // "DiffLinesFormat", "AddedLinesFormat", "AdditionalLinesFormat" and
    // "DeletedLinesFormat"; an invalid colour for any other name.
    QColor LineFormatColor(const QString &name) const;
    QStringList LineFormatNames() const;
    // Takes the four colours from the environment preferences again.
    void LoadLineFormats();

    // The two shared styles from the scheme's edit and check-box options;
    // the built-in schemes (index below 5) force the edit style's kind.
    // Windows take them at their next ApplyAppearanceScheme.
    void ApplyEditStyles(const TAppearanceScheme *scheme);
    const TEditStyle &escGlobal4() const { return m_escGlobal4; }
    const TEditStyle &cscGlobal4() const { return m_cscGlobal4; }
    // Whether ApplyEditStyles has run; until then edit controls keep their
    // looks.
    bool EditStylesApplied() const { return m_editStylesApplied; }
    QString EditStyleSheetText() const { return m_editStyleSheet; }

    // The help folder chosen at the last language change.
    QString HelpFolder() const { return m_helpFolder; }

private:
    void LanguageChanging(int index, bool &allow);
    void LanguageChanged();

    std::unique_ptr<TVwLanguageSource> m_langSource;
    std::unique_ptr<TSQLUniSyn> m_sqlPars;
    QList<TCodeTemplate> m_codeTemplates;
    int m_codeTemplatesCase = 0;
    QList<QPair<QString, QColor>> m_lineFormats;
    QString m_helpFolder;
    TEditStyle m_escGlobal4;
    TEditStyle m_cscGlobal4;
    QString m_editStyleSheet;
    bool m_editStylesApplied = false;
    bool m_overrideCursor = false;
};

// The one data module; nullptr before the start-up made it.
extern TdmGlobal *dmGlobal;

// The colour attributes of the editor settings onto the highlighter's
// styles of the same display name.
void ApplyEditorColors(TSQLUniSyn *highlighter, const TEditorColors *colors);
// The analyzer for a memo that shows SQL as the editors do (the diff views,
// previews): the global one, which serves every memo given it; without the
// global data module, one set up like it (lexer definition, server type, the
// editor's fonts and colours from the settings) owned by `owner`.
TSQLUniSyn *EditorAnalyzer(QObject *owner);

// Rebuilds the source's language list from the settings' list (a later
// entry of a name replaces an earlier one, an entry without a file removes
// the name), activates `activeIndex` when it is in the list, and rebuilds
// the settings' list from the source's.
void FillLanguageSource(TVwLanguageSource *source, TAppLanguages *languages, int activeIndex);

// The folder of the help pages: "<data folder>/<short name>/", or
// "<short name>_<language>" for the active language file's name up to its
// first "." when such a folder exists.
QString ChooseHelpFolder(const QString &languageFileName);

// Opens page "hs<number>.htm" of the help folder in the desktop's browser;
// nothing when the page does not exist.
void ShowHelpTopic(int topic);
// Where the pages are opened; tests record the address instead.
using TOpenUrlHook = std::function<bool(const QString &path)>;
void SetHelpOpenHook(TOpenUrlHook hook);

// The GUI layer's start-up steps, in order: the family's constants, the
// dialog hook cleared, the product constants, the text callbacks of the
// lower layers, the difference-image table.
void InitializeGuiLayer();

// Applies the looks of `scheme` that Qt widgets can show to `container` and
// every widget inside it: flat or raised buttons and group boxes, the tab
// bars' shape, scrolling and hover, the trees' selection and focus frame,
// the splitters' handles and dragging, the scroll areas' frames, the edit
// controls' style sheet and the check boxes' hover (from the data module's
// shared styles), the status bar's item frames, F10 for the menu bar and
// the menus' animation. Other options of the scheme are kept but change
// nothing here.
void ApplySchemeToWidgets(QObject *container, const TAppearanceScheme *scheme);
// The active scheme of the settings onto `second` when given, else `form`.
void ApplyFormAppearance(QWidget *form, QWidget *second = nullptr);
