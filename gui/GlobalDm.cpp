#include "gui/GlobalDm.h"

#include "common/AppConsts.h"
#include "common/QuenCommonFunx.h"
#include "compare/DifferenceImages.h"
#include "gui/BaseF.h"
#include "gui/BaseQuenAppConsts.h"
#include "gui/GuiHooks.h"
#include "gui/SQLLexerDef.h"
#include "metadata/BaseMetaTypes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>
#include <QUrl>
#include <QWidget>

TdmGlobal *dmGlobal = nullptr;

namespace
{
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
    m_langSource->OnLanguageChanged = [this](QObject *) { LanguageChanged(); };
    // The built-in texts are active from the start, so that the first
    // language chosen is a change that every window hears of.
    m_langSource->SetActiveLanguage(-1);
    m_sqlPars->OnInitLexer = LoadSQLLexerDefinition;
    m_sqlPars->SetServerType(KvMetaTypes::sqlMSSQL2K);
    if (AppSettings)
        ApplyEditorColors(m_sqlPars.get(), AppSettings->GetEditorColors());
    LoadLineFormats();
    LoadCodeTemplates();
    m_helpFolder = ChooseHelpFolder(QString());
    dmGlobal = this;
    SetGlobalLangSource(m_langSource.get());
    SetApplyAppearanceSchemeHook(
        [](QObject *component, TAppearanceScheme *scheme) { ApplySchemeToWidgets(component, scheme); });
    SetActiveSchemeHook(
        []() -> TAppearanceScheme * { return AppSettings ? AppSettings->GetActiveScheme() : nullptr; });
    // Every message box gets the program's looks as it is built.
    DialogCreatedHook = [](QWidget *, QObject *component) {
        if (component->isWidgetType())
            ApplyToWidgetOnly(static_cast<QWidget *>(component), GetActiveScheme());
    };
    m_langSource->OriginalName = LocalizedString(QStringLiteral("sDefault"), QStringLiteral("Default"));
}

TdmGlobal::~TdmGlobal()
{
    if (m_overrideCursor)
        QApplication::restoreOverrideCursor();
    if (GlobalLangSource() == m_langSource.get())
        SetGlobalLangSource(nullptr);
    if (dmGlobal == this) {
        dmGlobal = nullptr;
        SetApplyAppearanceSchemeHook({});
        SetActiveSchemeHook({});
        DialogCreatedHook = nullptr;
    }
    FreeSettings();
}

void TdmGlobal::SelectMessageStrings()
{
    m_langSource->SetSection(QStringLiteral("Message Strings"));
}

void TdmGlobal::LoadCodeTemplates()
{
    m_codeTemplates.clear();
    if (!AppSettings)
        return;
    const TKeyTemplates *templates = AppSettings->GetKeyTemplates();
    m_codeTemplatesCase = templates->TemplateCase;
    for (int i = 0; i < templates->Count(); ++i) {
        const TKeyTemplate *t = templates->GetItem(i);
        if (!t->Active)
            continue;
        m_codeTemplates.append(TCodeTemplate{t->Name, t->Value, t->Value, !t->OldStyle});
    }
}

void TdmGlobal::LoadLineFormats()
{
    m_lineFormats.clear();
    const TEnvPreferences *prefs =
        AppSettings ? AppSettings->GetPreferences()->GetEnvironment()->GetPreferences() : nullptr;
    auto add = [&](const char *name, TColor color) {
        m_lineFormats.append({QString::fromLatin1(name), prefs ? kv::ColorToQColor(color) : QColor()});
    };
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
        if (auto *form = dynamic_cast<TBaseForm *>(window))
            form->LanguageChanged();
        // MDI children and other embedded base forms hear it as well.
        for (TBaseForm *inner : window->findChildren<TBaseForm *>())
            inner->LanguageChanged();
    }
    const int active = m_langSource->ActiveLanguage();
    m_helpFolder = ChooseHelpFolder(active >= 0 ? m_langSource->GetLanguageValue(active) : QString());
}

// ---- free functions ----------------------------------------------------------------------

void ApplyEditorColors(TSQLUniSyn *highlighter, const TEditorColors *colors)
{
    if (!highlighter || !colors)
        return;
    for (int i = 0; i < TEditorColors::AttributeCount; ++i) {
        TEditorColorAttribute *attribute = colors->GetAttribute(i);
        for (int style = 0; style < SQLStyleCount; ++style) {
            if (highlighter->description(style) != attribute->DisplayName)
                continue;
            const TFont *font = attribute->GetFont();
            if (!attribute->UseDefForeground)
                highlighter->setColor(kv::ColorToQColor(font->Color), style);
            if (!attribute->UseDefBackground && attribute->BgColor != clNone)
                highlighter->setPaper(kv::ColorToQColor(attribute->BgColor), style);
            QFont qfont(font->Name);
            qfont.setPointSize(font->Size > 0 ? font->Size : 10);
            qfont.setBold(font->Style.testFlag(fsBold));
            qfont.setItalic(font->Style.testFlag(fsItalic));
            qfont.setUnderline(font->Style.testFlag(fsUnderline));
            qfont.setStrikeOut(font->Style.testFlag(fsStrikeOut));
            highlighter->setFont(qfont, style);
            attribute->FormatType = ftCustomFont;
            break;
        }
    }
}

void FillLanguageSource(TVwLanguageSource *source, TAppLanguages *languages, int activeIndex)
{
    if (!source || !languages)
        return;
    QStringList lines;
    for (int i = 0; i < languages->Count(); ++i) {
        const TAppLanguage *language = languages->GetItem(i);
        int at = -1;
        for (int j = 0; j < lines.size(); ++j)
            if (lines[j].section(QLatin1Char('='), 0, 0).compare(language->Name, Qt::CaseInsensitive) == 0) {
                at = j;
                break;
            }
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
    if (activeIndex >= 0 && activeIndex < lines.size())
        source->SetActiveLanguage(activeIndex);
    languages->BeginUpdate();
    languages->Clear();
    for (const QString &line : source->Languages()) {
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
        const int dot = name.indexOf(QLatin1Char('.'));
        if (dot >= 0)
            name.truncate(dot);
        const QString localized = base + QLatin1Char('_') + name;
        if (!name.isEmpty() && QFileInfo(localized).isDir())
            return localized + QLatin1Char('/');
    }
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
    if (HelpOpenHook()) {
        HelpOpenHook()(page);
        return;
    }
    if (QFileInfo::exists(page))
        QDesktopServices::openUrl(QUrl::fromLocalFile(page));
}

void InitializeGuiLayer()
{
    if (!GetAppConsts())
        CreateAppConsts<TMSQuenAppConsts>();
    DialogCreatedHook = nullptr;
    KVLConsts();
    SetMetaLocalizer(&MetaLocalizer);
    DifferenceImageTable = {750, 749, 748, 751};
    if (!ShowHelpHook)
        ShowHelpHook = [](int context, const QString &) { ShowHelpTopic(context); };
}

// ---- appearance ---------------------------------------------------------------------------

namespace
{

bool IsFlatKind(TLookAndFeelKind kind)
{
    return kind == lfFlat || kind == lfUltraFlat;
}

void ApplyToWidget(QWidget *w, const TAppearanceScheme *scheme)
{
    if (qobject_cast<QLabel *>(w) || qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w))
        return;
    if (auto *button = qobject_cast<QPushButton *>(w)) {
        button->setFlat(IsFlatKind(scheme->GetButtonOptions()->Kind));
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
        pal.setColor(QPalette::Inactive, QPalette::Highlight,
                     o->HideSelection ? app.color(QPalette::Inactive, QPalette::Base)
                                      : app.color(QPalette::Inactive, QPalette::Highlight));
        pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     o->HideSelection ? app.color(QPalette::Inactive, QPalette::Text)
                                      : app.color(QPalette::Inactive, QPalette::HighlightedText));
        tree->setPalette(pal);
        tree->setStyleSheet(o->HideFocus ? QStringLiteral("QTreeView { outline: 0; }") : QString());
        tree->setFrameShape(IsFlatKind(o->Kind) ? QFrame::Box : QFrame::StyledPanel);
        tree->setTabKeyNavigation(false);
        return;
    }
    if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
        if (tabs->property("kvTag").toInt() != 0 || !tabs->tabBar()->isVisibleTo(tabs))
            return;
        const TAppearanceTabCtrlOptions *o = scheme->GetTabCtrlOptions();
        tabs->setDocumentMode(IsFlatKind(o->Kind));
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
    if (auto *w = qobject_cast<QWidget *>(container))
        ApplyToWidget(w, scheme);
    // Qt nests widgets where the original owned them flat: every child,
    // inside scroll areas, group boxes and tabs too.
    for (QObject *child : container->children())
        if (child->isWidgetType())
            ApplySchemeToWidgets(child, scheme);
}

void ApplyFormAppearance(QWidget *form, QWidget *second)
{
    ApplyAppearanceScheme(second ? second : form, GetActiveScheme());
}
