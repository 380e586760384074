// The readers of the project view's stored arrangements: the dock layout
// of a saved layout ("Preferences\Layouts\<name>", value "State") and the
// tool bars' value "Bars" under "Forms\Project". Qt's own reader of a
// window state crashes on malformed bytes, so only a whole state sealed by
// a view may reach it: whatever else the key store holds is refused, the
// six panes stay docks of the view under their names, Reports stays docked
// without caption buttons and every bar stays in its own host; what a view
// stores restores again.
//
// fuzz-options: -max_len=8192

#include "FuzzSupport.h"
#include "app/ProjectViewF.h"

#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QToolBar>

#include <cstdio>
#include <cstdlib>

namespace
{

[[noreturn]] void ViewStateFail(const char *what)
{
    std::fprintf(stderr, "project view state: %s\n", what);
    std::abort();
}

TfmProjectView *FuzzedView()
{
    static TfmProjectView *view = [] {
        // Nothing of this process reaches the user's key store.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(fuzz::TempPath()));
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "fuzz_project_view_state";
            static char *argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            return static_cast<TfmProjectView *>(nullptr);
        auto *v = new TfmProjectView(nullptr);
        v->resize(1000, 700);
        return v;
    }();
    return view;
}

void CheckViewInvariants(TfmProjectView *view)
{
    static const char *const names[] = {"Database Tree", "Information", "Modification scripts", "Reports",
                                        "Source Object Definition", "Target Object Definition"};
    for (const char *name : names) {
        auto *dock = view->DockHost->findChild<QDockWidget *>(QString::fromLatin1(name));
        if (!dock || dock->parentWidget() != view->DockHost)
            ViewStateFail("a pane left the view");
    }
    if (view->dpReports->features() != QDockWidget::NoDockWidgetFeatures || view->dpReports->isFloating())
        ViewStateFail("the Reports pane floats or has caption buttons");
    const std::pair<QMainWindow *, QToolBar *> bars[] = {{view->BarHost, view->tbProject},
                                                          {view->InformationHost, view->tbProperties},
                                                          {view->ReportsHost, view->tbReports}};
    for (const auto &[host, bar] : bars)
        if (bar->parentWidget() != host)
            ViewStateFail("a tool bar left its pane");
}

void RunViewStateInput(const uint8_t *data, size_t size)
{
    fuzz::SilenceQt();
    TfmProjectView *view = FuzzedView();
    if (!view)
        return;
    const QByteArray bytes = fuzz::Bytes(data, size);

    if (view->RestoreStoredLayout(bytes) && !view->RestoreStoredLayout(view->StoredLayout()))
        ViewStateFail("a restored layout does not restore from what it stores");
    CheckViewInvariants(view);
    if (view->RestoreBarsState(bytes) && !view->RestoreBarsState(view->SaveBarsState()))
        ViewStateFail("restored bars do not restore from what they store");
    CheckViewInvariants(view);

    view->ApplyDefaultLayout();
    view->ResetToolbars();
}

} // namespace

#if defined(KV_FUZZING)
// The font library keeps the patterns of each font it first matches in
// caches that the leak checker cannot see: not leaks of this program.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

// The application, the view and what Qt and the font library set up once
// (and keep for the process) are made before the inputs run, so that they
// do not count as an input's leaks.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    TfmProjectView *view = FuzzedView();
    if (!view)
        return 0;
    (void)view->grab();
    const QByteArray own[] = {view->StoredLayout(), view->SaveBarsState(), QByteArray("x")};
    for (const QByteArray &bytes : own)
        RunViewStateInput(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    return 0;
}
#endif

KV_FUZZ_TARGET(ProjectViewStateFuzz, "project_view_state", RunViewStateInput)
