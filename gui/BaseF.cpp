#include "gui/BaseF.h"

#include "gui/GlobalDm.h"
#include "gui/GuiHooks.h"
#include "gui/VwFormLocal.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVariant>

namespace
{

THelpRoute &HelpRoute()
{
    static THelpRoute route;
    return route;
}

IChildWindowList *g_windowList = nullptr;

} // namespace

void SetHelpRoute(THelpRoute route)
{
    HelpRoute() = std::move(route);
}

void RouteHelp(int context, const QString &keyword)
{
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

// ---- TBaseForm ---------------------------------------------------------------------------

TBaseForm::TBaseForm(QWidget *parent) : TQuenBaseForm(parent)
{
    setFont(QFont(QStringLiteral("Tahoma"), font().pointSize()));
    Localizer->OnLanguageChanged = [this](QObject *) {
        LocalizerLanguageChanged();
        UpdateLocalizedTexts();
    };
}

TBaseForm::~TBaseForm() = default;

void TBaseForm::FormCreate()
{
    if (m_formCreated)
        return;
    m_formCreated = true;
    InitHelpContext();
    ApplyAppearanceScheme(this, GetActiveScheme());
    if (TVwLanguageSource *source = GlobalLangSource())
        Localizer->SetSource(source);
    InitForm();
    ApplyFonts();
    ApplySettings();
    UpdateLocalizedTexts();
}

void TBaseForm::ApplyFonts()
{
    // The application font of the settings, when they exist.
    if (!AppSettings)
        return;
    if (ApplyAppFontHook) {
        ApplyAppFontHook(this);
        return;
    }
    QFont f = font();
    const QString name = AppSettings->GetSysFontName();
    if (!name.isEmpty())
        f.setFamily(name);
    if (AppSettings->GetSysFontSize() > 0)
        f.setPointSize(AppSettings->GetSysFontSize());
    setFont(f);
}

bool TBaseForm::event(QEvent *e)
{
    const bool result = TQuenBaseForm::event(e);
    if (e->type() == QEvent::Polish && !m_formCreated)
        FormCreate();
    return result;
}

bool TBaseForm::FindHelp(QWidget *widget, int &context, QString &keyword)
{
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

void TBaseForm::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F1 && e->modifiers() == Qt::NoModifier) {
        int context = 0;
        QString keyword;
        QWidget *from = QApplication::focusWidget();
        if (!from || (from != this && !isAncestorOf(from)))
            from = focusWidget();
        if (!from)
            from = this;
        if (FindHelp(from, context, keyword))
            RouteHelp(context, keyword);
        e->accept();
        return;
    }
    TQuenBaseForm::keyPressEvent(e);
}

// ---- TfmChild ----------------------------------------------------------------------------

TfmChild::TfmChild(QWidget *parent, IProjectCaption *project) : TBaseForm(parent)
{
    setWindowTitle(QStringLiteral("fmChild"));
    setAttribute(Qt::WA_DeleteOnClose);
    SetProjectModel(project);
}

TfmChild::~TfmChild()
{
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
            g_windowList->AddToWindowList(this);
            g_windowList->SelectWindowListItem(this);
        }
        RebuildCaption();
    }
    const bool result = TBaseForm::event(e);
    if (e->type() == QEvent::Polish)
        RebuildCaption();
    return result;
}
