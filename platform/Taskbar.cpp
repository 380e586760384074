/*
 * Hands out the process's taskbar backend under a mutex: the installed one if there is one,
 * otherwise a built-in object whose methods do nothing or return false, so callers need no null
 * check.
 */
#include "platform/Taskbar.h"

#include <QMutex>

namespace kv
{

namespace
{

// Linux desktops have no taskbar of this kind: nothing is shown.
class NoTaskbar : public TaskbarBackend
{
public:
    bool IsAvailable() const override { return false; }
    bool ChangeMessageFilter(quint32, quint32) override { return false; }
    void SetProgressValue(quintptr, quint64, quint64) override {}
    void SetProgressState(quintptr, quint32) override {}
    bool ThumbBarSetImageList(quintptr, quintptr) override { return false; }
    bool ThumbBarAddButtons(quintptr, const std::vector<ThumbButton> &) override { return false; }
    bool ApplyJumpList(const std::vector<JumpLink> &) override { return false; }
};

QMutex g_lock;
NoTaskbar g_builtin;
std::unique_ptr<TaskbarBackend> g_installed;

} // namespace

TaskbarBackend &Taskbar()
{
    QMutexLocker lock(&g_lock);
    return g_installed ? *g_installed : static_cast<TaskbarBackend &>(g_builtin);
}

void SetTaskbarBackend(std::unique_ptr<TaskbarBackend> backend)
{
    QMutexLocker lock(&g_lock);
    // Null empties the pointer, which makes Taskbar() fall back to g_builtin. The previous backend
    // is destroyed here, ending references to it.
    g_installed = std::move(backend);
}

} // namespace kv
