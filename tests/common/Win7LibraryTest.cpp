/*
 * Drives the taskbar functions against a replaceable backend that records what reaches it. The
 * fixture owns the recording and hands ownership of the fake to SetTaskbarBackend, so results stay
 * readable after the fake is replaced. Calls get through only when the backend is available and,
 * for progress and buttons, a main window is set. Backend and window are shared by the whole
 * process, so they are reset after each test.
 */
#include "common/Win7Library.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

struct Recorded {
    std::vector<quint32> states;
    std::vector<std::pair<quint64, quint64>> values;
    std::vector<kv::ThumbButton> buttons;
    std::vector<kv::JumpLink> jumpList;
    // Counted separately because an empty jumpList can't tell "not called" from "called with no
    // tasks".
    int jumpListCalls = 0;
    bool imageListOk = true;
};

class FakeTaskbar : public kv::TaskbarBackend
{
public:
    FakeTaskbar(Recorded &r, bool available) : rec(r), available(available) {}
    bool IsAvailable() const override { return available; }
    bool ChangeMessageFilter(quint32, quint32) override { return true; }
    void SetProgressValue(quintptr, quint64 c, quint64 t) override { rec.values.emplace_back(c, t); }
    void SetProgressState(quintptr, quint32 flags) override { rec.states.push_back(flags); }
    bool ThumbBarSetImageList(quintptr, quintptr) override { return rec.imageListOk; }
    bool ThumbBarAddButtons(quintptr, const std::vector<kv::ThumbButton> &b) override
    {
        rec.buttons = b;
        return true;
    }
    bool ApplyJumpList(const std::vector<kv::JumpLink> &tasks) override
    {
        ++rec.jumpListCalls;
        rec.jumpList = tasks;
        return true;
    }
    Recorded &rec;
    bool available;
};

struct TaskbarFixture : ::testing::Test {
    Recorded rec;
    // May run more than once in a test. The new fake replaces the old one but writes to the same
    // rec, so earlier recordings remain.
    void Install(bool available = true, quintptr window = 0x1234)
    {
        kv::SetTaskbarBackend(std::make_unique<FakeTaskbar>(rec, available));
        SetTaskbarMainWindow(window);
    }
    void TearDown() override
    {
        // The fake holds a reference to rec, which dies with the fixture, so it has to be removed
        // here.
        kv::SetTaskbarBackend(nullptr);
        SetTaskbarMainWindow(0);
    }
};

} // namespace

TEST_F(TaskbarFixture, BuiltInLinuxTaskbarShowsNothing)
{
    // Install isn't called, so the built-in backend answers. Setting a window rules out a missing
    // window as the reason for silence.
    SetTaskbarMainWindow(0x1234);
    EXPECT_FALSE(IsWindows7OrLater());
    EXPECT_FALSE(ChangeMessageFilter(WM_KVL_OPEN_PROJECT, 1));
    SetTaskbarProgressState(2);
    SetTaskbarProgressValue(1, 2);
    TJumpTasks tasks;
    tasks.Add()->Title = "x";
    tasks.Apply();
    EXPECT_TRUE(rec.states.empty());
}

TEST_F(TaskbarFixture, ProgressStatesMapToPlatformFlags)
{
    Install();
    // States 1 to 4 become the single bits 1, 2, 4 and 8, so state 3 gives 4. Values outside the
    // range, here 7 and -1, fall back to 0.
    for (int state : {0, 1, 2, 3, 4, 7, -1})
        SetTaskbarProgressState(state);
    EXPECT_EQ(rec.states, (std::vector<quint32>{0, 1, 2, 4, 8, 0, 0}));
    SetTaskbarProgressValue(5, 10);
    ASSERT_EQ(rec.values.size(), 1u);
    EXPECT_EQ(rec.values[0], (std::pair<quint64, quint64>(5, 10)));
}

TEST_F(TaskbarFixture, NothingWithoutMainWindowOrTaskbar)
{
    Install(true, 0);
    SetTaskbarProgressState(3);
    SetThumbBarButtons({{0, 1, "&Compare"}}, 1);
    EXPECT_TRUE(rec.states.empty());
    EXPECT_TRUE(rec.buttons.empty());

    // The opposite case: there is a window, but the backend reports itself unavailable.
    Install(false);
    TJumpTasks tasks;
    tasks.Add()->Title = "x";
    tasks.Apply();
    EXPECT_EQ(rec.jumpListCalls, 0);
}

TEST_F(TaskbarFixture, ThumbButtonsFromActions)
{
    EXPECT_EQ(ThumbButtonTip("&Compare"), "Compare");
    EXPECT_EQ(ThumbButtonTip("Save && Close"), "Save & Close");
    EXPECT_EQ(ThumbButtonTip("Plain"), "Plain");
    // Long captions are cut: 300 characters become 259.
    EXPECT_EQ(ThumbButtonTip(QString(300, 'c')).size(), 259);

    Install();
    SetThumbBarButtons({{0, 4, "&Compare"}, {3, 7, "E&xecute"}}, 99);
    ASSERT_EQ(rec.buttons.size(), 2u);
    EXPECT_EQ(rec.buttons[1].Id, 3u);
    EXPECT_EQ(rec.buttons[1].Bitmap, 7);
    EXPECT_EQ(rec.buttons[1].Tip, "Execute");
    EXPECT_EQ(rec.buttons[1].Mask, 13u);
    EXPECT_EQ(rec.buttons[1].Flags, 0u);

    // The fake keeps the buttons of its last call, so they are cleared first. When the image list
    // is refused, no buttons may be added.
    rec.buttons.clear();
    rec.imageListOk = false;
    SetThumbBarButtons({{0, 4, "&Compare"}}, 99);
    EXPECT_TRUE(rec.buttons.empty());
}

TEST_F(TaskbarFixture, RecentProjectJumpListSkipsMissingFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString first = dir.filePath("first.vqx"), gone = dir.filePath("gone.vqx"),
                  last = dir.filePath("my last.vqx");
    for (const QString &path : {first, last}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TJumpTasks tasks;
    // The result runs backwards through the input and drops the file that doesn't exist: first,
    // gone, last gives last, first.
    BuildRecentProjectJumpTasks({first, gone, last}, "/usr/bin/kelvane", tasks);
    ASSERT_EQ(tasks.Count(), 2);
    EXPECT_EQ(tasks.Items(0)->Title, "my last.vqx");
    // The space in the file name forces quotes around the path only; the switch stays outside
    // them.
    EXPECT_EQ(tasks.Items(0)->Arguments, "\"" + last + "\" --fromjumplist");
    EXPECT_EQ(tasks.Items(1)->Arguments, first + " --fromjumplist");
    EXPECT_EQ(tasks.Items(1)->Path, "/usr/bin/kelvane");
    EXPECT_EQ(tasks.Items(1)->IconFile, "/usr/bin/kelvane");
    EXPECT_EQ(tasks.Items(1)->Description, first);

    // The task list was built before a backend was installed; only Apply needs one.
    Install();
    tasks.Apply();
    ASSERT_EQ(rec.jumpList.size(), 2u);
    EXPECT_EQ(rec.jumpList[1].Title, "first.vqx");
}
