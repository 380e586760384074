// The tool bars of the project view: "Project" above the panes, "Reports"
// in the Reports pane and "Properties" in the Information pane, their
// glyphs, and their arrangement kept in the key store under the forms key
// ("Project\Bars"), reset when the program file changed.

#include "app/DesktopIntegration.h"
#include "app/ProjectViewF.h"
#include "app/StoredWindowState.h"
#include "gui/BaseQuenAppConsts.h"
#include "gui/GuiHooks.h"
#include "gui/ImagesDm.h"
#include "platform/KeyStore.h"

#include <QAction>
#include <QDataStream>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QToolBar>

namespace
{

const char kProjectBarsValue[] = "Bars";
const char kProjectBarAgeValue[] = "BarAge";
// "Bars", sealed with this magic and version: the number of bar hosts,
// then per host its object name and its own state (of the same version).
constexpr quint32 kProjectBarsMagic = 0x4B565042; // "KVPB"
// This number goes both into the seal around "Bars" and into QMainWindow::saveState. restoreState
// refuses a state saved under another number, so raising it makes bars stored earlier fall back to
// the default arrangement in LoadToolbars.
constexpr int kProjectBarsVersion = 1;

// The menu images of the view's commands (tools/make-images.py draws them).
enum TProjectViewGlyph {
    // The values are positions in the MenuImages list, so they are tied to the order of that list
    // and cannot be renumbered here alone.
    pvgProjectOptions = 86,
    pvgFullRecompare = 600,
    pvgView = 601,
    pvgBuiltInReports = 602,
    pvgSaveLayout = 603,
    pvgRemoveLayout = 604,
    pvgHideIdenticalProperties = 605,
    pvgExpandNode = 606,
    pvgCollapseNode = 607,
    pvgFullExpand = 608,
    pvgFullCollapse = 609,
    pvgRecompare = 610,
    pvgQuickReport = 611,
    pvgEditScript = 614,
};

// Answers a null icon when the image module does not exist or the list is too short. With 600
// images, for example, position 599 is the last that works and pvgFullRecompare gets no icon; the
// action itself still works.
QIcon ProjectViewGlyph(int index)
{
    const TdmImages *images = dmImages();
    if (!images || index < 0 || index >= images->MenuImages.size())
        return {};
    return QIcon(images->MenuImages.at(index));
}

// A missing key, a missing value, a value of another type and a read error all end in the same
// empty array, which LoadToolbars takes as "nothing stored". The type is checked before the data
// is read.
QByteArray ReadProjectBarsValue()
{
    try {
        kv::TRegistry registry(HKEY_CURRENT_USER);
        const QString name = QString::fromLatin1(kProjectBarsValue);
        if (registry.OpenKeyReadOnly(TfmProjectView::BarsKey()) && registry.ValueExists(name) &&
            registry.GetDataType(name) == kv::rdBinary)
            return registry.ReadBinaryData(name);
    } catch (const std::exception &) {
    }
    return {};
}

// A standard exception raised while storing ends here: the caller is not told, and losing the bar
// arrangement does not interrupt the window.
void WriteProjectBarsValue(const QByteArray &value)
{
    try {
        kv::TRegistry registry(HKEY_CURRENT_USER);
        if (registry.OpenKey(TfmProjectView::BarsKey(), true)) {
            registry.WriteBinaryData(QString::fromLatin1(kProjectBarsValue), value);
            registry.CloseKey();
        }
    } catch (const std::exception &) {
    }
}

// A main window inside a pane, holding the pane's tool bar above its
// content.
QMainWindow *NewPaneHost(const QString &name, QToolBar *bar)
{
    // Made without a parent: the host belongs to nobody until SetPaneContent puts it into its
    // pane, which then owns it.
    auto *host = new QMainWindow;
    // The name is also written into the stored state, and RestoreBarsState compares it, so
    // renaming a host discards the arrangements stored before.
    host->setObjectName(name);
    // A QMainWindow starts out as a top-level window; with this flag it can sit inside the dock
    // pane like an ordinary child widget.
    host->setWindowFlags(Qt::Widget);
    host->addToolBar(Qt::TopToolBarArea, bar);
    return host;
}

// `name` serves twice: as the fallback title and as the object name by which Qt finds the bar in a
// saved state. The object name must therefore stay untranslated and unique within its host, while
// the title follows the language.
QToolBar *NewProjectViewBar(const QString &name, const QString &key)
{
    auto *bar = new QToolBar(LocalizedString(key, name));
    bar->setObjectName(name);
    bar->setIconSize(QSize(kSmallImageSize, kSmallImageSize));
    return bar;
}

} // namespace

QString TfmProjectView::BarsKey()
{
    return KVLConsts()->GetFormsKey() + QStringLiteral("\\Project");
}

// Must run after BuildActions, which makes the actions that get their icons here, and after
// BarHost and the two panes exist. The order of the calls below is the order of the buttons on the
// bars.
void TfmProjectView::BuildToolBars()
{
    for (const auto &[action, glyph] : {std::pair{acProjectOptions, int(pvgProjectOptions)},
                                        std::pair{acFullRecompare, int(pvgFullRecompare)},
                                        std::pair{acView, int(pvgView)},
                                        std::pair{acHideIdenticalProperties, int(pvgHideIdenticalProperties)},
                                        std::pair{acExpandNode, int(pvgExpandNode)},
                                        std::pair{acCollapseNode, int(pvgCollapseNode)},
                                        std::pair{acFullExpand, int(pvgFullExpand)},
                                        std::pair{acFullCollapse, int(pvgFullCollapse)},
                                        std::pair{bbRecompareItem, int(pvgRecompare)},
                                        std::pair{acQuickReport, int(pvgQuickReport)},
                                        std::pair{acEditScript, int(pvgEditScript)}})
        action->setIcon(ProjectViewGlyph(glyph));

    tbProject = NewProjectViewBar(QStringLiteral("Project"), QStringLiteral("sProject"));
    BarHost->addToolBar(Qt::TopToolBarArea, tbProject);
    tbProject->addAction(acProjectOptions);
    tbProject->addSeparator();
    tbProject->addAction(acFullRecompare);
    tbProject->addSeparator();
    tbProject->addAction(acView);
    pmBuiltInReports = new QMenu(LocalizedString(QStringLiteral("sReports"), QStringLiteral("Reports")), this);
    acBuiltInReports = new QAction(pmBuiltInReports->title(), this);
    acBuiltInReports->setObjectName(QStringLiteral("acBuiltInReports"));
    acBuiltInReports->setIcon(ProjectViewGlyph(pvgBuiltInReports));
    acBuiltInReports->setMenu(pmBuiltInReports);
    // Shown once it has reports to offer.
    acBuiltInReports->setVisible(false);
    tbProject->addAction(acBuiltInReports);
    tbProject->addSeparator();
    // An invisible, empty action that marks a position. AddBarCommands inserts in front of it, so
    // commands added as A, B and later C stand as A, B, C between the two separators.
    m_scriptsPlace = tbProject->addAction(QString());
    m_scriptsPlace->setVisible(false);
    tbProject->addSeparator();
    // The layout actions get their icons after this call rather than in the loop at the top.
    BuildLayoutActions(tbProject);
    acSaveLayout->setIcon(ProjectViewGlyph(pvgSaveLayout));
    acRemoveLayout->setIcon(ProjectViewGlyph(pvgRemoveLayout));
    tbProject->addAction(acEditScript);

    tbProperties = NewProjectViewBar(QStringLiteral("Properties"), QStringLiteral("sProperties"));
    tbProperties->addAction(acHideIdenticalProperties);
    InformationHost = NewPaneHost(QStringLiteral("InformationHost"), tbProperties);
    // Passing the pane its own present widget moves that widget below the bar. The host has to
    // exist by then: with a null InformationHost, SetPaneContent would leave the content directly
    // in the pane and the bar would not show.
    SetPaneContent(dpInformation, dpInformation->widget());

    tbReports = NewProjectViewBar(QStringLiteral("Reports"), QStringLiteral("sReports"));
    // Marks the insertion position in the Reports bar, in the same way as m_scriptsPlace does in
    // the Project bar.
    m_reportsPlace = tbReports->addAction(QString());
    m_reportsPlace->setVisible(false);
    ReportsHost = NewPaneHost(QStringLiteral("ReportsHost"), tbReports);
    SetPaneContent(dpReports, dpReports->widget());
}

// Replaces what a pane shows without losing its tool bar. For the Information and Reports panes
// the content goes into the host's central area; another pane, or one whose host is not made yet,
// takes the content directly.
void TfmProjectView::SetPaneContent(QDockWidget *pane, QWidget *content)
{
    QMainWindow *host = pane == dpInformation ? InformationHost : pane == dpReports ? ReportsHost : nullptr;
    if (!host) {
        pane->setWidget(content);
        return;
    }
    // True at the first call for a pane; later calls find the host in place and exchange just its
    // central widget.
    if (pane->widget() != host)
        pane->setWidget(host);
    // The host frees the content it held before. The pane hid the content
    // it let go of: it is shown again below the bar.
    if (host->centralWidget() != content)
        host->setCentralWidget(content);
    if (content)
        content->show();
}

// Adds commands behind those already at the place. Neither the bars nor the menu take ownership of
// the actions, so the caller must keep them alive as long as they are to be shown.
void TfmProjectView::AddBarCommands(TBarPlace place, const QList<QAction *> &actions)
{
    switch (place) {
    case bpScripts:
        tbProject->insertActions(m_scriptsPlace, actions);
        break;
    case bpBuiltInReports:
        pmBuiltInReports->addActions(actions);
        // Looks at the whole menu and not at `actions`, so an empty list neither reveals an empty
        // menu nor hides one filled earlier.
        acBuiltInReports->setVisible(!pmBuiltInReports->isEmpty());
        break;
    case bpReports:
        tbReports->insertActions(m_reportsPlace, actions);
        break;
    }
}

// Writes the count 3, then a name and a state for each host. RestoreBarsState reads the same
// sequence and compares the names by position, so the two host arrays must keep the same order.
QByteArray TfmProjectView::SaveBarsState() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The stream format is pinned, here and in the reader, so that a program built with a later Qt
    // still understands the stored bytes.
    out.setVersion(QDataStream::Qt_6_0);
    const QMainWindow *hosts[] = {BarHost, InformationHost, ReportsHost};
    out << qint32(std::size(hosts));
    for (const QMainWindow *host : hosts)
        out << host->objectName() << host->saveState(kProjectBarsVersion);
    return SealWindowState(kProjectBarsMagic, kProjectBarsVersion, bytes);
}

// False can mean two things: the value was rejected before any bar moved, or a host refused its
// part after others had already been rearranged. The caller should reset the bars in either case,
// as LoadToolbars does.
bool TfmProjectView::RestoreBarsState(const QByteArray &state)
{
    // Only bars this program stored, whole, reach Qt's reader.
    QByteArray bytes;
    if (!OpenWindowState(state, kProjectBarsMagic, kProjectBarsVersion, bytes))
        return false;
    QMainWindow *hosts[] = {BarHost, InformationHost, ReportsHost};
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    qint32 count = 0;
    in >> count;
    // A value holding another number of hosts, such as 2 instead of 3, is refused whole rather
    // than applied in part.
    if (in.status() != QDataStream::Ok || count != qint32(std::size(hosts)))
        return false;
    // The whole value is read before any bar moves.
    QByteArray parts[std::size(hosts)];
    for (size_t i = 0; i < std::size(hosts); ++i) {
        QString name;
        in >> name >> parts[i];
        // The name check keeps a state from being applied to the wrong host.
        if (in.status() != QDataStream::Ok || name != hosts[i]->objectName())
            return false;
    }
    if (!in.atEnd())
        return false;
    bool restored = true;
    // restoreState stands on the left of && so that it runs for every host. If the first one
    // fails, the other two are still tried and the result stays false.
    for (size_t i = 0; i < std::size(hosts); ++i)
        restored = hosts[i]->restoreState(parts[i], kProjectBarsVersion) && restored;
    return restored;
}

void TfmProjectView::ResetToolbars()
{
    const std::pair<QMainWindow *, QToolBar *> bars[] = {
        {BarHost, tbProject}, {InformationHost, tbProperties}, {ReportsHost, tbReports}};
    for (const auto &[host, bar] : bars) {
        // removeToolBar does not free the bar but hides it, hence the setVisible below. Taking it
        // out and adding it again brings it back to the top area from wherever it was docked or
        // floating.
        host->removeToolBar(bar);
        host->addToolBar(Qt::TopToolBarArea, bar);
        bar->setVisible(true);
    }
}

void TfmProjectView::LoadToolbars()
{
    // After a change of the program file the stored arrangement is not even read, since it may
    // describe bars that have changed.
    if (ExeChangedSince(BarsKey(), QString::fromLatin1(kProjectBarAgeValue))) {
        ResetToolbars();
    } else {
        const QByteArray state = ReadProjectBarsValue();
        if (state.isEmpty() || !RestoreBarsState(state))
            ResetToolbars();
    }
    // A restored state can hold hidden bars. Project and Reports are shown regardless; Properties
    // keeps the visibility it was stored with.
    tbProject->setVisible(true);
    tbReports->setVisible(true);
}

void TfmProjectView::SaveToolbars()
{
    WriteProjectBarsValue(SaveBarsState());
}

// The bars must already be built, because LoadToolbars rearranges and shows them through their
// pointers.
void TfmProjectView::InitForm()
{
    LoadToolbars();
}
