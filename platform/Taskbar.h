#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>
#include <vector>

namespace kv
{

// One button of the taskbar thumbnail toolbar.
struct ThumbButton {
    quint32 Mask = 0;  // which fields are set (bitmap 1, tooltip 4, flags 8)
    quint32 Id = 0;    // reported back when the button is clicked
    int Bitmap = -1;   // image index in the toolbar's image list
    QString Tip;       // tooltip, at most 259 characters
    quint32 Flags = 0; // 0: enabled
};

// One task of the jump list: a link that starts a program.
struct JumpLink {
    QString Path;
    QString Arguments;
    QString Description;
    QString IconFile;
    int IconIndex = 0;
    QString Title;
};

// Taskbar progress flags of the platform.
enum : quint32 {
    TBPF_NOPROGRESS = 0,
    TBPF_INDETERMINATE = 1,
    TBPF_NORMAL = 2,
    TBPF_ERROR = 4,
    TBPF_PAUSED = 8,
};

// The desktop's taskbar as the program uses it: progress on the program's
// button, a thumbnail toolbar and a jump list of tasks. The Linux desktops
// offer none of these, so the built-in backend answers that no taskbar is
// there and shows nothing; tests install a backend of their own.
class TaskbarBackend
{
public:
    virtual ~TaskbarBackend() = default;

    // Whether a taskbar with progress, thumbnail toolbars and jump lists exists.
    virtual bool IsAvailable() const = 0;
    // Lets a window message through the message filter of the platform.
    virtual bool ChangeMessageFilter(quint32 message, quint32 action) = 0;
    virtual void SetProgressValue(quintptr window, quint64 completed, quint64 total) = 0;
    virtual void SetProgressState(quintptr window, quint32 flags) = 0;
    virtual bool ThumbBarSetImageList(quintptr window, quintptr imageList) = 0;
    virtual bool ThumbBarAddButtons(quintptr window, const std::vector<ThumbButton> &buttons) = 0;
    // Replaces the user tasks of the jump list.
    virtual bool ApplyJumpList(const std::vector<JumpLink> &tasks) = 0;
    // The reason of the last failure, for diagnostics.
    virtual QString LastErrorText() const { return QString(); }
};

// The process-wide backend; the built-in one until SetTaskbarBackend.
TaskbarBackend &Taskbar();
// Installs a backend (nullptr restores the built-in one).
void SetTaskbarBackend(std::unique_ptr<TaskbarBackend> backend);

} // namespace kv
