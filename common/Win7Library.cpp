/*
 * Passes progress, thumbnail buttons and a jump list to the platform's taskbar backend. Calls that
 * address a window use one shared handle, which the application has to set first; until then they
 * return without effect. The jump list needs no window: tasks are gathered in a TJumpTasks object,
 * and nothing reaches the desktop before its Apply is called.
 */
#include "common/Win7Library.h"

#include <QFileInfo>
#include <QtDebug>
#include <atomic>

namespace
{
// Atomic, so that the handle can be set on one thread and read on another without a lock.
std::atomic<quintptr> g_mainWindow{0};
} // namespace

bool IsWindows7OrLater()
{
    // A console process installs no taskbar backend, so it sees none.
    return kv::Taskbar().IsAvailable();
}

bool ChangeMessageFilter(quint32 message, quint32 action)
{
    return kv::Taskbar().ChangeMessageFilter(message, action);
}

void SetTaskbarMainWindow(quintptr window)
{
    g_mainWindow.store(window);
}

quintptr TaskbarMainWindow()
{
    return g_mainWindow.load();
}

void SetTaskbarProgressValue(quint64 completed, quint64 total)
{
    // The handle is read once, so the test and the call below use the same window even if it is
    // replaced in between.
    quintptr window = TaskbarMainWindow();
    if (!window || !IsWindows7OrLater())
        return;
    kv::Taskbar().SetProgressValue(window, completed, total);
}

quint32 TaskbarProgressFlags(int state)
{
    // States count up by one while the platform's flags are separate bits, so the number can't be
    // passed through: state 3 becomes 4 and state 4 becomes 8.
    switch (state) {
    case 1:
        return kv::TBPF_INDETERMINATE;
    case 2:
        return kv::TBPF_NORMAL;
    case 3:
        return kv::TBPF_ERROR;
    case 4:
        return kv::TBPF_PAUSED;
    default:
        return kv::TBPF_NOPROGRESS;
    }
}

void SetTaskbarProgressState(int state)
{
    quintptr window = TaskbarMainWindow();
    if (!window || !IsWindows7OrLater())
        return;
    kv::Taskbar().SetProgressState(window, TaskbarProgressFlags(state));
}

QString ThumbButtonTip(const QString &caption)
{
    QString tip = caption;
    // Only the first mark goes: "&Open" gives "Open", and "A&B&C" gives "AB&C". Removing it before
    // the cut lets a caption of 260 characters with one mark keep all the rest.
    int amp = tip.indexOf(QLatin1Char('&'));
    if (amp >= 0)
        tip.remove(amp, 1);
    tip.truncate(259);
    return tip;
}

kv::ThumbButton MakeThumbButton(const TThumbAction &action)
{
    kv::ThumbButton button;
    // The value is 1 + 4 + 8. The icon bit, 2, stays out because the picture is taken from the
    // image list by its index.
    button.Mask = 13; // bitmap, tooltip and flags
    button.Id = quint32(action.Index);
    button.Bitmap = action.ImageIndex;
    button.Tip = ThumbButtonTip(action.Caption);
    button.Flags = 0;
    return button;
}

void SetThumbBarButtons(const std::vector<TThumbAction> &actions, quintptr imageList)
{
    quintptr window = TaskbarMainWindow();
    if (!window || !IsWindows7OrLater())
        return;
    kv::TaskbarBackend &taskbar = kv::Taskbar();
    // The image list comes first, since each button's Bitmap is an index into it.
    if (!taskbar.ThumbBarSetImageList(window, imageList)) {
        qWarning().noquote()
            << QStringLiteral("TaskBarList.ThumbBarSetImageList Error: \"%1\"").arg(taskbar.LastErrorText());
        return;
    }
    std::vector<kv::ThumbButton> buttons;
    buttons.reserve(actions.size());
    for (const TThumbAction &action : actions)
        buttons.push_back(MakeThumbButton(action));
    taskbar.ThumbBarAddButtons(window, buttons);
}

TJumpTask *TJumpTasks::Add()
{
    // Each task has its own allocation, so the returned pointer stays valid while the list grows,
    // until Clear or the end of the list. The list keeps ownership.
    m_items.push_back(std::make_unique<TJumpTask>());
    return m_items.back().get();
}

void TJumpTasks::Apply() const
{
    if (!IsWindows7OrLater())
        return;
    std::vector<kv::JumpLink> links;
    links.reserve(m_items.size());
    for (const auto &task : m_items) {
        kv::JumpLink link;
        link.Path = task->Path;
        link.Arguments = task->Arguments;
        link.Description = task->Description;
        link.IconFile = task->IconFile;
        link.IconIndex = task->IconIndex;
        link.Title = task->Title;
        links.push_back(std::move(link));
    }
    // An empty list is passed on too, not skipped.
    kv::Taskbar().ApplyJumpList(links);
}

void BuildRecentProjectJumpTasks(const QStringList &recentProjects, const QString &programFile,
                                 TJumpTasks &tasks)
{
    tasks.Clear();
    // Entries A, B, C become tasks C, B, A. An empty list starts at -1 and leaves no tasks.
    for (int i = recentProjects.size() - 1; i >= 0; --i) {
        const QString &project = recentProjects[i];
        if (!QFileInfo::exists(project))
            continue;
        TJumpTask *task = tasks.Add();
        task->Path = programFile;
        task->IconFile = programFile;
        // A path with blanks is quoted, so that it stays one argument.
        QString argument =
            project.contains(QLatin1Char(' ')) ? QLatin1Char('"') + project + QLatin1Char('"') : project;
        // "/p/my db" becomes "/p/my db" in quotes followed by --fromjumplist, while "/p/db" goes
        // without quotes.
        task->Arguments = argument + QStringLiteral(" --fromjumplist");
        task->Description = project;
        task->IconIndex = 0;
        task->Title = QFileInfo(project).fileName();
    }
}
