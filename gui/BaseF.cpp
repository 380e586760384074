/*
 * Starts up base windows, finds and routes F1 help, and keeps the captions of project windows
 * current. A window's first polish leads through FormCreate to the basefrm helpers here, while F1
 * climbs the parent chain in FindHelp and ends in RouteHelp. TfmChild rebuilds its caption
 * whenever its project, language or activation changes and reports it to the window list. The help
 * route and that list are shared by the whole process, and either may be unset.
 */
#include "gui/BaseF.h"

#include "gui/GlobalDm.h"
#include "gui/GuiHooks.h"
#include "gui/VwFormLocal.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVariant>

namespace
{

// Being a local static, the route is built on first use, so it can be set even while other globals
// are still being initialised.
THelpRoute &HelpRoute()
{
    static THelpRoute route;
    return route;
}

// Not owned. It has to be reset before the list is destroyed, because every TfmChild calls through
// it, even from its destructor.
IChildWindowList *g_windowList = nullptr;

} // namespace

void SetHelpRoute(THelpRoute route)
{
    HelpRoute() = std::move(route);
}

void RouteHelp(int context, const QString &keyword)
{
    // An installed route replaces the default entirely and also receives keyword requests; without
    // one, a keyword with context 0 opens nothing.
    if (HelpRoute()) {
        HelpRoute()(context, keyword);
        return;
    }
    if (context != 0)
        ShowHelpTopic(context);
}

void SetChildWindowList(IChildWindowList *list)
{
    g_windowList = list;
}

IChildWindowList *ChildWindowList()
{
    return g_windowList;
}

// ---- the start-up of base windows ------------------------------------------------------

namespace basefrm
{

void InitBaseWindow(QWidget *self)
{
    self->setFont(QFont(QStringLiteral("Tahoma"), self->font().pointSize()));
}

void ApplySchemeAndLanguage(QWidget *self, TQuenFormCore *core)
{
    ApplyAppearanceScheme(self, GetActiveScheme());
    if (TVwLanguageSource *source = GlobalLangSource())
        core->Localizer->SetSource(source);
}

void ApplySettingsFont(QWidget *self)
{
    // The application font of the settings, when they exist.
    if (!AppSettings)
        return;
    // A hook takes over the whole job; the steps below are the fallback.
    if (ApplyAppFontHook) {
        ApplyAppFontHook(self);
        return;
    }
    QFont f = self->font();
    const QString name = AppSettings->GetSysFontName();
    // An empty name or a size of 0 or less leaves that part of the font alone: no name and size 10
    // changes only the size.
    if (!name.isEmpty())
        f.setFamily(name);
    if (AppSettings->GetSysFontSize() > 0)
        f.setPointSize(AppSettings->GetSysFontSize());
    self->setFont(f);
}

bool FindHelp(QWidget *widget, int &context, QString &keyword)
{
    // At each level a form's HelpContext comes before the properties, and a number before a
    // keyword. A widget with helpContext 20 in a window with 1500 gives 20, one without help gives
    // 1500. When nothing is found, both outputs stay untouched.
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *core = dynamic_cast<TQuenFormCore *>(w); core && core->HelpContext != 0) {
            context = core->HelpContext;
            keyword.clear();
            return true;
        }
        const int own = w->property("helpContext").toInt();
        if (own != 0) {
            context = own;
            keyword.clear();
            return true;
        }
        const QString word = w->property("helpKeyword").toString();
        if (!word.isEmpty()) {
            context = 0;
            keyword = word;
            return true;
        }
    }
    return false;
}

bool HandleHelpKey(QWidget *self, QKeyEvent *e)
{
    if (e->key() != Qt::Key_F1 || e->modifiers() != Qt::NoModifier)
        return false;
    int context = 0;
    QString keyword;
    QWidget *from = QApplication::focusWidget();
    // The focus may lie in another window. isAncestorOf is false for the window itself, hence the
    // separate comparison.
    if (!from || (from != self && !self->isAncestorOf(from)))
        from = self->focusWidget();
    if (!from)
        from = self;
    if (FindHelp(from, context, keyword))
        RouteHelp(context, keyword);
    // F1 counts as handled even when no help was found.
    e->accept();
    return true;
}

} // namespace basefrm

// ---- TBaseForm ---------------------------------------------------------------------------

TBaseForm::TBaseForm(QWidget *parent) : TBaseFormOn<TQuenBaseForm>(parent) {}

TBaseForm::~TBaseForm() = default;

// ---- TfmChild ----------------------------------------------------------------------------

TfmChild::TfmChild(QWidget *parent, IProjectCaption *project) : TBaseForm(parent)
{
    setWindowTitle(QStringLiteral("fmChild"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Virtual calls made during this constructor stop at TfmChild, so a descendant's form title is
    // missing until a later rebuild, such as the one after polish.
    SetProjectModel(project);
}

TfmChild::~TfmChild()
{
    // The descendant's part is already destroyed here, so the list may use the pointer only to
    // find its entry.
    if (g_windowList)
        g_windowList->RemoveFromWindowList(this);
}

void TfmChild::SetProjectModel(IProjectCaption *project)
{
    m_project = project;
    RefreshView();
}

void TfmChild::RefreshView()
{
    RebuildCaption();
}

QString TfmChild::BuildCaption() const
{
    QString caption = GetFormTitle();
    // Title "Compare" with the modified project "Shop" gives "Compare -[Shop]*"; without a project
    // the title stands alone.
    if (m_project) {
        const QString name = m_project->IsNewProject() ? LocalizedString(QStringLiteral("sNewProject"),
                                                                         QStringLiteral("New Project"))
                                                       : m_project->GetProjectName();
        caption += QStringLiteral(" -[") + name + QLatin1Char(']');
        if (m_project->IsModified())
            caption += QLatin1Char('*');
    }
    return caption;
}

void TfmChild::RebuildCaption()
{
    setWindowTitle(BuildCaption());
    // This can arrive before the window is in the list, since it is added only on activation.
    if (g_windowList)
        g_windowList->UpdateWindowListCaption(this);
}

void TfmChild::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        e->accept();
        return;
    }
    TBaseForm::keyPressEvent(e);
}

bool TfmChild::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate) {
        if (g_windowList) {
            // Activation recurs, so this is also called for a window already listed. Adding comes
            // first so that there is an entry to select.
            g_windowList->AddToWindowList(this);
            g_windowList->SelectWindowListItem(this);
        }
        RebuildCaption();
    }
    const bool result = TBaseForm::event(e);
    // The base class runs FormCreate during the first polish, so the caption is rebuilt after it,
    // with the language source in place.
    if (e->type() == QEvent::Polish)
        RebuildCaption();
    return result;
}
