/*
 * Holds the state that the program's windows share and turns the settings into the looks of Qt
 * widgets. Constructing TdmGlobal sets up the language source and the highlighter, points dmGlobal
 * at itself and installs hooks through which lower layers reach the functions here. A language
 * change passes through LanguageChanging and LanguageChanged, which tell the base forms and choose
 * the help folder again. A scheme goes first to ApplyEditStyles, which stores the shared styles,
 * and then to ApplySchemeToWidgets, which walks the widget tree and reads them through dmGlobal.
 * InitializeGuiLayer belongs before the constructor, because it clears a hook that the constructor
 * sets.
 */
#include "gui/GlobalDm.h"

#include "common/AppConsts.h"
#include "common/QuenCommonFunx.h"
#include "compare/DifferenceImages.h"
#include "gui/BaseF.h"
#include "gui/BaseQuenAppConsts.h"
#include "gui/ComponentTexts.h"
#include "gui/GuiColors.h"
#include "gui/GuiHooks.h"
#include "gui/SQLLexerDef.h"
#include "metadata/BaseMetaTypes.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeView>
#include <QUrl>
#include <QWidget>

TdmGlobal *dmGlobal = nullptr;

namespace
{
// Declared early because ApplyToWidgetOnly needs it; the definition stands further down in the
// same unnamed namespace.
void ApplyToWidget(QWidget *w, const TAppearanceScheme *scheme);
// One component of a message box (the box hands each one over).
void ApplyToWidgetOnly(QWidget *w, const TAppearanceScheme *scheme)
{
    if (w && scheme)
        ApplyToWidget(w, scheme);
}
} // namespace

namespace
{

// A function-local static is built on first use, so the hook can be set before this unit's globals
// are initialized. The reference lets SetHelpOpenHook and ShowHelpTopic work on the same object.
TOpenUrlHook &HelpOpenHook()
{
    static TOpenUrlHook hook;
    return hook;
}

QString ShortName()
{
    return KVLConsts()->GetToolConsts()->GetShortName();
}

void MetaLocalizer(const QString &key, const QString &defaultText, QString &result)
{
    result = LocalizedString(key, defaultText);
}

} // namespace

// ---- TdmGlobal -----------------------------------------------------------------------

TdmGlobal::TdmGlobal(QObject *parent)
    : QObject(parent), m_langSource(std::make_unique<TVwLanguageSource>()),
      m_sqlPars(std::make_unique<TSQLUniSyn>())
{
    m_langSource->setObjectName(QStringLiteral("LangSource"));
    m_langSource->OnLanguageChanging = [this](QObject *, int index, bool &allow) {
        LanguageChanging(index, allow);
    };
    // Both callbacks are in place before the first SetActiveLanguage, so a notification it raises
    // finds its handler.
    m_langSource->OnLanguageChanged = [this](QObject *) { LanguageChanged(); };
    // The built-in texts are active from the start, so that the first
    // language chosen is a change that every window hears of.
    m_langSource->SetActiveLanguage(-1);
    // EditorAnalyzer repeats these steps in the same order for its own highlighter; a change here
    // belongs there too, or previews will differ from the editors.
    m_sqlPars->OnInitLexer = LoadSQLLexerDefinition;
    m_sqlPars->SetServerType(KvMetaTypes::sqlMSSQL2K);
    if (AppSettings)
        ApplyEditorColors(m_sqlPars.get(), AppSettings->GetEditorColors());
    LoadLineFormats();
    LoadCodeTemplates();
    // No language file is named yet, so this gives the folder without a language suffix.
    m_helpFolder = ChooseHelpFolder(QString());
    // The functions that style edit controls and check boxes read the shared styles through this
    // pointer, so it is set before the hooks that lead to them.
    dmGlobal = this;
    SetGlobalLangSource(m_langSource.get());
    SetApplyAppearanceSchemeHook(
        [](QObject *component, TAppearanceScheme *scheme) { ApplySchemeToWidgets(component, scheme); });
    // AppSettings is read at each call rather than captured, so a scheme chosen later is found
    // without setting the hook again.
    SetActiveSchemeHook(
        []() -> TAppearanceScheme * { return AppSettings ? AppSettings->GetActiveScheme() : nullptr; });
    // Every message box gets the program's looks as it is built.
    DialogCreatedHook = [](QWidget *, QObject *component) {
        // isWidgetType is what makes the static_cast valid: the box may also hand over objects
        // that are not widgets.
        if (component->isWidgetType())
            ApplyToWidgetOnly(static_cast<QWidget *>(component), GetActiveScheme());
    };
    m_langSource->OriginalName = LocalizedString(QStringLiteral("sDefault"), QStringLiteral("Default"));
    ReplaceComponentTexts();
}

TdmGlobal::~TdmGlobal()
{
    // A change that was announced but never completed leaves the wait cursor pushed; without this
    // the application would keep it.
    if (m_overrideCursor)
        QApplication::restoreOverrideCursor();
    RemoveComponentTexts();
    // Only a registration that is still this object's own is withdrawn, so that a source set later
    // by someone else stays. The test on dmGlobal below follows the same rule for the hooks.
    if (GlobalLangSource() == m_langSource.get())
        SetGlobalLangSource(nullptr);
    if (dmGlobal == this) {
        dmGlobal = nullptr;
        SetApplyAppearanceSchemeHook({});
        SetActiveSchemeHook({});
        DialogCreatedHook = nullptr;
    }
    // Comes after the hooks that read AppSettings are cleared. The language source and the
    // highlighter are members and are destroyed only after this body, so their destructors must
    // not count on the settings.
    FreeSettings();
}

void TdmGlobal::SelectMessageStrings()
{
    m_langSource->SetSection(QStringLiteral("Message Strings"));
}

void TdmGlobal::LoadCodeTemplates()
{
    // Cleared before the settings are tested, so a call without AppSettings leaves an empty list
    // and not the old templates.
    m_codeTemplates.clear();
    if (!AppSettings)
        return;
    const TKeyTemplates *templates = AppSettings->GetKeyTemplates();
    m_codeTemplatesCase = templates->TemplateCase;
    for (int i = 0; i < templates->Count(); ++i) {
        const TKeyTemplate *t = templates->GetItem(i);
        if (!t->Active)
            continue;
        // The template's value fills both Description and Code; Advanced is the reverse of
        // OldStyle.
        m_codeTemplates.append(TCodeTemplate{t->Name, t->Value, t->Value, !t->OldStyle});
    }
}

void TdmGlobal::LoadLineFormats()
{
    m_lineFormats.clear();
    // Null without settings. The four names are then still listed, each with an invalid colour, so
    // LineFormatNames gives the same answer either way.
    const TEnvPreferences *prefs =
        AppSettings ? AppSettings->GetPreferences()->GetEnvironment()->GetPreferences() : nullptr;
    auto add = [&](const char *name, TColor color) {
        m_lineFormats.append({QString::fromLatin1(name), prefs ? kv::ColorToQColor(color) : QColor()});
    };
    // The argument is evaluated before add can test prefs, so each call needs its own null check.
    add("DiffLinesFormat", prefs ? prefs->NonIdenticalLines : 0);
    add("AddedLinesFormat", prefs ? prefs->AddedLines : 0);
    add("AdditionalLinesFormat", prefs ? prefs->AdditionalLines : 0);
    add("DeletedLinesFormat", prefs ? prefs->DeletedLines : 0);
}

QColor TdmGlobal::LineFormatColor(const QString &name) const
{
    for (const auto &format : m_lineFormats)
        if (format.first == name)
            return format.second;
    return QColor();
}

QStringList TdmGlobal::LineFormatNames() const
{
    QStringList names;
    for (const auto &format : m_lineFormats)
        names << format.first;
    return names;
}

void TdmGlobal::LanguageChanging(int, bool &)
{
    // Qt keeps override cursors on a stack. The flag allows one push at a time, so two
    // announcements in a row are still undone by the single restore in LanguageChanged.
    if (!m_overrideCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_overrideCursor = true;
    }
}

void TdmGlobal::LanguageChanged()
{
    if (m_overrideCursor) {
        QApplication::restoreOverrideCursor();
        m_overrideCursor = false;
    }
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        // The top-level window is tested by itself because findChildren returns only descendants.
        if (auto *form = dynamic_cast<TBaseForm *>(window))
            form->LanguageChanged();
        // MDI children and other embedded base forms hear it as well.
        for (TBaseForm *inner : window->findChildren<TBaseForm *>())
            inner->LanguageChanged();
    }
    const int active = m_langSource->ActiveLanguage();
    // An index of -1 stands for the built-in texts and leads to the folder without a suffix. The
    // windows have been told by now, so a form that asks for HelpFolder in its own LanguageChanged
    // still gets the previous one.
    m_helpFolder = ChooseHelpFolder(active >= 0 ? m_langSource->GetLanguageValue(active) : QString());
    ReplaceComponentTexts();
}

// ---- free functions ----------------------------------------------------------------------

void ApplyEditorColors(TSQLUniSyn *highlighter, const TEditorColors *colors)
{
    if (!highlighter || !colors)
        return;
    // Attributes and styles are matched by display name, not by index. Each attribute goes to the
    // first style that bears its name, and one without a match changes nothing.
    for (int i = 0; i < TEditorColors::AttributeCount; ++i) {
        TEditorColorAttribute *attribute = colors->GetAttribute(i);
        for (int style = 0; style < SQLStyleCount; ++style) {
            if (highlighter->description(style) != attribute->DisplayName)
                continue;
            const TFont *font = attribute->GetFont();
            // With the default flags set, the highlighter keeps the colour it already has; a
            // background of clNone is skipped in the same way.
            if (!attribute->UseDefForeground)
                highlighter->setColor(kv::ColorToQColor(font->Color), style);
            if (!attribute->UseDefBackground && attribute->BgColor != clNone)
                highlighter->setPaper(kv::ColorToQColor(attribute->BgColor), style);
            QFont qfont(font->Name);
            // An editor font that the desktop lacks falls back to a fixed one.
            qfont.setStyleHint(QFont::TypeWriter);
            // setPointSize needs a positive number, so a size of 0 or below becomes 10.
            qfont.setPointSize(font->Size > 0 ? font->Size : 10);
            qfont.setBold(font->Style.testFlag(fsBold));
            qfont.setItalic(font->Style.testFlag(fsItalic));
            qfont.setUnderline(font->Style.testFlag(fsUnderline));
            qfont.setStrikeOut(font->Style.testFlag(fsStrikeOut));
            highlighter->setFont(qfont, style);
            // This writes into the settings' own attribute: colors is const, but GetAttribute
            // hands out a pointer that can be changed.
            attribute->FormatType = ftCustomFont;
            break;
        }
    }
}

TSQLUniSyn *EditorAnalyzer(QObject *owner)
{
    // The shared highlighter still belongs to the data module, and owner is ignored on this path;
    // the caller must not delete it.
    if (dmGlobal && dmGlobal->SQLPars())
        return dmGlobal->SQLPars();
    auto *analyzer = new TSQLUniSyn(owner);
    analyzer->OnInitLexer = LoadSQLLexerDefinition;
    analyzer->SetServerType(KvMetaTypes::sqlMSSQL2K);
    if (AppSettings)
        ApplyEditorColors(analyzer, AppSettings->GetEditorColors());
    return analyzer;
}

void FillLanguageSource(TVwLanguageSource *source, TAppLanguages *languages, int activeIndex)
{
    if (!source || !languages)
        return;
    QStringList lines;
    for (int i = 0; i < languages->Count(); ++i) {
        const TAppLanguage *language = languages->GetItem(i);
        // Position of an earlier line with the same name, ignoring case, or -1. For example,
        // "French" with a.lng and then "french" with b.lng leaves the single line "french=b.lng"
        // in the first one's place.
        int at = -1;
        for (int j = 0; j < lines.size(); ++j)
            if (lines[j].section(QLatin1Char('='), 0, 0).compare(language->Name, Qt::CaseInsensitive) == 0) {
                at = j;
                break;
            }
        // An entry without a file removes the earlier line of that name. If the name comes once
        // more with a file, it is appended at the end and not put back in its old place.
        if (language->FileName.isEmpty()) {
            if (at >= 0)
                lines.removeAt(at);
            continue;
        }
        const QString line = language->Name + QLatin1Char('=') + language->FileName;
        if (at >= 0)
            lines[at] = line;
        else
            lines.append(line);
    }
    source->SetLanguages(lines);
    // The index counts positions in the merged lines, after duplicates and removed names are gone.
    // An index out of range activates nothing here.
    if (activeIndex >= 0 && activeIndex < lines.size())
        source->SetActiveLanguage(activeIndex);
    languages->BeginUpdate();
    languages->Clear();
    for (const QString &line : source->Languages()) {
        // Only the first "=" separates, so a file name may contain one: "Greek=a=b.lng" gives the
        // name "Greek" and the file "a=b.lng". A line without "=" becomes a name with no file.
        const int eq = line.indexOf(QLatin1Char('='));
        TAppLanguage *language = languages->Add();
        language->Name = eq < 0 ? line : line.left(eq);
        language->FileName = eq < 0 ? QString() : line.mid(eq + 1);
    }
    languages->EndUpdate();
}

QString ChooseHelpFolder(const QString &languageFileName)
{
    const QString base = SettingsEnvironment().AppDataFolder() + ShortName();
    if (!languageFileName.isEmpty()) {
        QString name = QFileInfo(languageFileName).fileName();
        // Cuts at the first dot, not the last: "French.v2.lng" gives "French" and so the suffix
        // "_French". A name that starts with a dot becomes empty and falls through to the plain
        // folder.
        const int dot = name.indexOf(QLatin1Char('.'));
        if (dot >= 0)
            name.truncate(dot);
        const QString localized = base + QLatin1Char('_') + name;
        if (!name.isEmpty() && QFileInfo(localized).isDir())
            return localized + QLatin1Char('/');
    }
    // Both results end in a slash, because ShowHelpTopic appends the page name directly. This
    // folder is returned without a check that it exists.
    return base + QLatin1Char('/');
}

void SetHelpOpenHook(TOpenUrlHook hook)
{
    HelpOpenHook() = std::move(hook);
}

void ShowHelpTopic(int topic)
{
    const QString folder = dmGlobal ? dmGlobal->HelpFolder() : ChooseHelpFolder(QString());
    const QString page = folder + QStringLiteral("hs") + QString::number(topic) + QStringLiteral(".htm");
    // A hook gets the path whether or not the page exists, and its result is not used; the
    // existence test applies only to the desktop's browser.
    if (HelpOpenHook()) {
        HelpOpenHook()(page);
        return;
    }
    if (QFileInfo::exists(page))
        QDesktopServices::openUrl(QUrl::fromLocalFile(page));
}

void InitializeGuiLayer()
{
    // Constants that were registered earlier are kept.
    if (!GetAppConsts())
        CreateAppConsts<TMSQuenAppConsts>();
    // TdmGlobal's constructor installs this hook. Calling this function after it would leave
    // message boxes without the scheme's looks.
    DialogCreatedHook = nullptr;
    KVLConsts();
    SetMetaLocalizer(&MetaLocalizer);
    DifferenceImageTable = {750, 749, 748, 751};
    // A help handler that is already set stays in place. This one uses the context number as the
    // topic and ignores the string.
    if (!ShowHelpHook)
        ShowHelpHook = [](int context, const QString &) { ShowHelpTopic(context); };
}

// ---- appearance ---------------------------------------------------------------------------

QString EditStyleSheet(const TEditStyle &style)
{
    // An empty sheet also clears one that ApplyEditStyle set before, which gives the control back
    // to the platform style.
    if (style.NativeStyle)
        return {};
    static const QStringList kinds = {QStringLiteral("QLineEdit"),      QStringLiteral("QAbstractSpinBox"),
                                      QStringLiteral("QComboBox"),      QStringLiteral("QTextEdit"),
                                      QStringLiteral("QPlainTextEdit"), QStringLiteral("QListView")};
    // A state must be repeated for every class, since a comma list has no common suffix: ":focus"
    // gives "QLineEdit:focus, QAbstractSpinBox:focus" and so on.
    auto selector = [](const QString &state) {
        QStringList s;
        for (const QString &kind : kinds)
            s << kind + state;
        return s.join(QStringLiteral(", "));
    };
    const QString colour = kv::ColorToQColor(style.BorderColor).name();
    QString sheet;
    if (style.BorderStyle == ebsNone || !style.Edges) {
        sheet = selector(QString()) + QStringLiteral(" { border: none; }");
    } else {
        const int width = style.BorderStyle == ebsThick ? 2 : 1;
        // A missing edge gets width 0. The widths are filled in as top, right, bottom, left, so a
        // thick border with only bLeft and bBottom gives "0px 0px 2px 2px".
        auto edge = [&](TBorder b) {
            return QStringLiteral("%1px").arg(style.Edges.testFlag(b) ? width : 0);
        };
        sheet = selector(QString()) +
                QStringLiteral(" { border-style: %1; border-width: %2 %3 %4 %5; border-color: %6; }")
                    .arg(style.BorderStyle == ebs3D ? QStringLiteral("inset") : QStringLiteral("solid"),
                         edge(bTop), edge(bRight), edge(bBottom), edge(bLeft),
                         style.TransparentBorder ? QStringLiteral("transparent") : colour);
        // The transparent border keeps its width, so the contents do not shift when the colour
        // appears. Hot tracking matters only here, because a visible border shows its colour
        // already.
        if (style.TransparentBorder) {
            sheet += QLatin1Char('\n') + selector(QStringLiteral(":focus")) +
                     QStringLiteral(" { border-color: %1; }").arg(colour);
            if (style.HotTrack)
                sheet += QLatin1Char('\n') + selector(QStringLiteral(":hover")) +
                         QStringLiteral(" { border-color: %1; }").arg(colour);
        }
    }
    // The list of a combo box gets its border independently of the edges above, even when the box
    // itself has none.
    switch (style.PopupBorderStyle) {
    case epbsSingle:
    case epbsFlat:
        sheet += QStringLiteral("\nQComboBox QAbstractItemView { border: 1px solid %1; }").arg(colour);
        break;
    case epbsFrame3D:
        sheet += QStringLiteral("\nQComboBox QAbstractItemView { border: 2px outset %1; }").arg(colour);
        break;
    default:
        break;
    }
    return sheet;
}

void TdmGlobal::ApplyEditStyles(const TAppearanceScheme *scheme)
{
    if (!scheme)
        return;
    const TAppearanceEditCtrlOptions *e = scheme->GetEditCtrlOptions();
    const TAppearanceCheckBoxOptions *c = scheme->GetCheckBoxOptions();
    m_escGlobal4.BorderColor = e->BorderColor;
    m_escGlobal4.BorderStyle = e->BorderStyle;
    m_escGlobal4.ButtonStyle = e->ButtonStyle;
    m_escGlobal4.ButtonTransparency = e->ButtonTransparency;
    m_escGlobal4.Edges = e->Edges;
    m_escGlobal4.HotTrack = e->HotTrack;
    m_escGlobal4.NativeStyle = e->NativeStyle;
    m_escGlobal4.PopupBorderStyle = e->PopupBorderStyle;
    m_escGlobal4.Shadow = e->Shadow;
    m_escGlobal4.TransparentBorder = e->TransparentBorder;
    const int index = scheme->GetIndex();
    // Index 0 gives lfOffice11, 1 and 3 give lfFlat, 2 and 4 give lfStandard. For any other index
    // Kind keeps the value it had.
    if (index >= 0 && index < 5)
        m_escGlobal4.Kind = index == 0 ? lfOffice11 : (index == 1 || index == 3) ? lfFlat : lfStandard;
    m_cscGlobal4.BorderColor = c->BorderColor;
    m_cscGlobal4.BorderStyle = c->BorderStyle;
    m_cscGlobal4.HotTrack = c->HotTrack;
    m_cscGlobal4.NativeStyle = c->NativeStyle;
    m_cscGlobal4.Shadow = c->Shadow;
    m_cscGlobal4.TransparentBorder = c->TransparentBorder;
    // The check boxes take their edges from the edit options, unlike their other fields.
    m_cscGlobal4.Edges = e->Edges;
    // Built once here and then handed to every edit control, so it must follow the copying of the
    // fields above.
    m_editStyleSheet = EditStyleSheet(m_escGlobal4);
    m_editStylesApplied = true;
}

namespace
{

// Every other kind, lfOffice11 included, counts as raised.
bool IsFlatKind(TLookAndFeelKind kind)
{
    return kind == lfFlat || kind == lfUltraFlat;
}

// The dynamic property that names the shared style a control took.
const char *const kStyleController = "kvStyleController";

// These classes must match the list in EditStyleSheet: a class added only here would receive a
// sheet with no rule for it.
bool IsEditControl(const QWidget *w)
{
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
           qobject_cast<const QComboBox *>(w) || qobject_cast<const QTextEdit *>(w) ||
           qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QListView *>(w);
}

// The shared edit style, unless the control has a style sheet of its own; a
// rich edit always takes it.
void ApplyEditStyle(QWidget *w)
{
    if (!dmGlobal || !dmGlobal->EditStylesApplied())
        return;
    // The property tells a sheet set here from one of the control's own. Without it the second
    // scheme would find a sheet in place and leave the control in the first one's looks.
    const bool ours = w->property(kStyleController).toString() == QLatin1String("escGlobal4");
    if (!ours && !w->styleSheet().isEmpty() && !qobject_cast<QTextEdit *>(w))
        return;
    w->setStyleSheet(dmGlobal->EditStyleSheetText());
    w->setProperty(kStyleController, QStringLiteral("escGlobal4"));
}

// A flat push button keeps the flat look (no bevel) with a thin frame, and
// the default button is marked by a frame in the highlight colour: a style
// that draws flat buttons without a frame until they are hovered would leave
// them looking like labels. A button with a style sheet of its own keeps it.
void ApplyButtonKind(QPushButton *button, bool flat)
{
    button->setFlat(flat);
    const bool ours = button->property(kStyleController).toString() == QLatin1String("flatButton");
    if (!ours && !button->styleSheet().isEmpty())
        return;
    if (!flat) {
        // Going back to a raised button removes only the sheet set below, and its mark with it, so
        // that a later sheet of the button's own is recognized.
        if (ours) {
            button->setStyleSheet(QString());
            button->setProperty(kStyleController, QVariant());
        }
        return;
    }
    // The application's palette for buttons is used, not the button's own. The colours are written
    // into the sheet as fixed names, so a later palette change shows only when the scheme is
    // applied again.
    const QPalette pal = QApplication::palette(button);
    const auto name = [&](QPalette::ColorGroup group, QPalette::ColorRole role) {
        return pal.color(group, role).name();
    };
    // Border and padding add up to the same in both states: 1 + 3 and 1 + 10 pixels normally, 2 +
    // 2 and 2 + 9 for the default button. A button therefore keeps its size when it becomes the
    // default.
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 2px; background: %2; color: %3;"
                       " padding: 3px 10px; min-width: 60px; }"
                       "QPushButton:hover { background: %4; }"
                       "QPushButton:pressed { background: %5; }"
                       "QPushButton:default { border: 2px solid %6; padding: 2px 9px; }"
                       "QPushButton:focus { border-color: %6; }"
                       "QPushButton:disabled { color: %7; border-color: %8; }")
            .arg(name(QPalette::Active, QPalette::Dark), name(QPalette::Active, QPalette::Button),
                 name(QPalette::Active, QPalette::ButtonText), name(QPalette::Active, QPalette::Light),
                 name(QPalette::Active, QPalette::Mid), name(QPalette::Active, QPalette::Highlight),
                 name(QPalette::Disabled, QPalette::ButtonText), name(QPalette::Disabled, QPalette::Mid)));
    button->setProperty(kStyleController, QStringLiteral("flatButton"));
}

void ApplyMenuBar(QMenuBar *bar, const TAppearanceBarOptions *o)
{
    // F10 opens the first menu, as on the desktop the options describe.
    auto *f10 = bar->findChild<QShortcut *>(QStringLiteral("kvMenuF10"), Qt::FindDirectChildrenOnly);
    // The shortcut is found again by its object name, so applying a scheme repeatedly does not add
    // a second one. Two enabled F10 shortcuts in one window would be ambiguous, and Qt would not
    // emit activated for them.
    if (!f10) {
        f10 = new QShortcut(QKeySequence(Qt::Key_F10), bar, nullptr, nullptr, Qt::WindowShortcut);
        f10->setObjectName(QStringLiteral("kvMenuF10"));
        QObject::connect(f10, &QShortcut::activated, bar, [bar] {
            // Hidden, disabled and menu-less entries are passed over; if none is left, F10 does
            // nothing.
            for (QAction *a : bar->actions())
                if (a->isVisible() && a->isEnabled() && a->menu()) {
                    bar->setActiveAction(a);
                    return;
                }
        });
    }
    if (f10)
        f10->setEnabled(o->UseF10);
    // These effects belong to the whole application, not to this bar. maNone turns off both menu
    // effects, maFade turns on both, and any other value turns on animation without fading.
    const bool fade = o->MenuAnimations == maFade;
    const bool animate = o->MenuAnimations != maNone;
    // The general switch is only ever turned on here, since effects other than the menus' depend
    // on it too.
    if (animate)
        QApplication::setEffectEnabled(Qt::UI_General, true);
    QApplication::setEffectEnabled(Qt::UI_AnimateMenu, animate);
    QApplication::setEffectEnabled(Qt::UI_FadeMenu, fade);
}

// The first matching class decides and ends the function; a widget of no listed class stays as it
// is. The scheme must not be null, which both callers check.
void ApplyToWidget(QWidget *w, const TAppearanceScheme *scheme)
{
    if (qobject_cast<QLabel *>(w))
        return;
    if (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w)) {
        if (dmGlobal && dmGlobal->EditStylesApplied())
            w->setAttribute(Qt::WA_Hover, dmGlobal->cscGlobal4().HotTrack);
        return;
    }
    if (IsEditControl(w)) {
        ApplyEditStyle(w);
        return;
    }
    if (auto *bar = qobject_cast<QStatusBar *>(w)) {
        // The raised case sets an empty sheet, so switching back from a flat scheme restores the
        // item frames.
        bar->setStyleSheet(scheme->GetBarOptions()->BarStyle == bmsFlat
                               ? QStringLiteral("QStatusBar::item { border: none; }")
                               : QString());
        return;
    }
    if (auto *bar = qobject_cast<QMenuBar *>(w)) {
        ApplyMenuBar(bar, scheme->GetBarOptions());
        return;
    }
    if (auto *button = qobject_cast<QPushButton *>(w)) {
        ApplyButtonKind(button, IsFlatKind(scheme->GetButtonOptions()->Kind));
        return;
    }
    if (auto *box = qobject_cast<QGroupBox *>(w)) {
        box->setFlat(IsFlatKind(scheme->GetGroupBoxOptions()->Kind));
        return;
    }
    if (auto *tree = qobject_cast<QTreeView *>(w)) {
        const TAppearanceTreeListOptions *o = scheme->GetTreeListOptions();
        QPalette pal = tree->palette();
        const QPalette app = QApplication::palette(tree);
        // A hidden selection is painted in the normal background and text colours, so the row
        // stays selected but does not stand out while the palette's inactive group is in use. Both
        // cases are written out, so turning the option off restores the application's colours.
        pal.setColor(QPalette::Inactive, QPalette::Highlight,
                     o->HideSelection ? app.color(QPalette::Inactive, QPalette::Base)
                                      : app.color(QPalette::Inactive, QPalette::Highlight));
        pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     o->HideSelection ? app.color(QPalette::Inactive, QPalette::Text)
                                      : app.color(QPalette::Inactive, QPalette::HighlightedText));
        tree->setPalette(pal);
        // Replaces whatever sheet the tree had; unlike edit controls and buttons, trees carry no
        // mark for a sheet of their own.
        tree->setStyleSheet(o->HideFocus ? QStringLiteral("QTreeView { outline: 0; }") : QString());
        tree->setFrameShape(IsFlatKind(o->Kind) ? QFrame::Box : QFrame::StyledPanel);
        // Tab moves on to the next control instead of walking through the tree's cells.
        tree->setTabKeyNavigation(false);
        return;
    }
    if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
        // A non-zero kvTag exempts a tab widget. isVisibleTo asks whether the bar would show once
        // its parent does, so this also works before the window is shown.
        if (tabs->property("kvTag").toInt() != 0 || !tabs->tabBar()->isVisibleTo(tabs))
            return;
        const TAppearanceTabCtrlOptions *o = scheme->GetTabCtrlOptions();
        tabs->setDocumentMode(IsFlatKind(o->Kind));
        // Multiline is approximated: no scroll buttons, and tabs that stretch over the bar's
        // width.
        tabs->setUsesScrollButtons(!o->Multiline);
        tabs->tabBar()->setExpanding(o->Multiline);
        tabs->tabBar()->setAttribute(Qt::WA_Hover, o->HotTrack);
        return;
    }
    if (auto *splitter = qobject_cast<QSplitter *>(w)) {
        const TAppearanceSplitterOptions *o = scheme->GetSplitterOptions();
        splitter->setHandleWidth(o->HotZone == hzNone ? 3 : 6);
        splitter->setOpaqueResize(o->HotZoneDrag);
        return;
    }
    if (auto *area = qobject_cast<QScrollArea *>(w)) {
        // Scroll areas follow the tree options, and only lfUltraFlat removes the frame; IsFlatKind
        // would remove it for lfFlat as well.
        area->setFrameShape(scheme->GetTreeListOptions()->Kind == lfUltraFlat ? QFrame::NoFrame
                                                                              : QFrame::StyledPanel);
        return;
    }
}

} // namespace

void ApplySchemeToWidgets(QObject *container, const TAppearanceScheme *scheme)
{
    if (!container || !scheme)
        return;
    // A container that is not a widget is not styled itself, but its child widgets still are.
    // Children that are not widgets are skipped together with whatever they own.
    if (auto *w = qobject_cast<QWidget *>(container)) {
        ApplyToWidget(w, scheme);
        // The parts of a combo or spin box are the box's own.
        if (qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w))
            return;
    }
    // Qt nests widgets where the original owned them flat: every child,
    // inside scroll areas, group boxes and tabs too.
    for (QObject *child : container->children())
        if (child->isWidgetType())
            ApplySchemeToWidgets(child, scheme);
}

void ApplyFormAppearance(QWidget *form, QWidget *second)
{
    // When second is given, form itself is left untouched.
    ApplyAppearanceScheme(second ? second : form, GetActiveScheme());
}
