#pragma once

#include "platform/Taskbar.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// Taskbar progress, thumbnail toolbar and jump list of the program's button.
// Every operation checks its preconditions (a taskbar exists, the process has
// a user interface, a main window is known) and does nothing without them.

// The window message by which a second instance hands a project to the
// running one; it must pass the platform's message filter.
constexpr quint32 WM_KVL_OPEN_PROJECT = 1025;

// Whether the desktop offers the taskbar features. The built-in backend of
// Linux offers none; a process with a user interface may install one.
bool IsWindows7OrLater();

// Lets `message` pass the message filter; false when the platform has none.
bool ChangeMessageFilter(quint32 message, quint32 action);

// The main window that taskbar calls address; 0 when there is none.
void SetTaskbarMainWindow(quintptr window);
quintptr TaskbarMainWindow();

void SetTaskbarProgressValue(quint64 completed, quint64 total);

// Progress states: 0 none, 1 indeterminate, 2 normal, 3 error, 4 paused.
void SetTaskbarProgressState(int state);

// The platform flag of a progress state: 0, 1, 2, 4, 8; 0 for any other state.
quint32 TaskbarProgressFlags(int state);

// One action shown as a thumbnail button.
struct TThumbAction {
    int Index = 0;       // the action's index in its action list (the button id)
    int ImageIndex = -1; // the action's image
    QString Caption;
};

// The tooltip of an action's button: the caption without its first "&", cut
// to the 259 characters the field holds.
QString ThumbButtonTip(const QString &caption);

// The button of an action: bitmap, tooltip and flags set, enabled.
kv::ThumbButton MakeThumbButton(const TThumbAction &action);

// Sets the thumbnail toolbar's image list, then adds one button per action
// in order. When the image list is refused, the failure is logged and no
// button is added.
void SetThumbBarButtons(const std::vector<TThumbAction> &actions, quintptr imageList);

// One task of the jump list.
class TJumpTask
{
public:
    QString Arguments;
    QString Path;
    QString Description;
    int IconIndex = 0;
    QString IconFile;
    QString Title;
};

// The jump list's tasks, in order.
class TJumpTasks
{
public:
    TJumpTask *Add();
    int Count() const { return int(m_items.size()); }
    TJumpTask *Items(int index) const { return m_items.at(size_t(index)).get(); }
    void Clear() { m_items.clear(); }

    // Replaces the jump list's tasks by these; nothing without a taskbar.
    void Apply() const;

private:
    std::vector<std::unique_ptr<TJumpTask>> m_items;
};

// The tasks of a recent-project list: for each listed file that exists, from
// the last entry to the first, a task that starts `programFile` with the
// project path and "--fromjumplist".
void BuildRecentProjectJumpTasks(const QStringList &recentProjects, const QString &programFile,
                                 TJumpTasks &tasks);
