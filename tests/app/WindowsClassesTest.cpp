// The window-class factory: one instance lives while the SQL Server engine
// is installed, and it answers the classes its units registered.

#include "AppTestSupport.h"

#include "app/MsWindowsClasses.h"

#include <QWidget>

namespace
{

// Stands in for a comparison thread without running one: Start calls OnTerminate directly on the
// caller's thread, and IsFinished is true from the beginning. A test can therefore check the
// callback right after Start, with no waiting.
class TFakeThread : public IProcessThread
{
public:
    // Params is held by value, so the settings can still be inspected after the factory call
    // returns.
    explicit TFakeThread(const TProcessThreadParams &params) : Params(params) {}
    void Start() override { Params.OnTerminate(); }
    void Stop() override {}
    void WaitFor() override {}
    bool IsFinished() const override { return true; }
    QString GetErrorText() const override { return QString(); }
    TProcessThreadParams Params;
};

// Gives each test empty class slots while the installed instance stays in place, so a test sees
// only the classes it registers itself.
class WindowsClasses : public TShellTest
{
protected:
    void SetUp() override
    {
        TShellTest::SetUp();
        // The save must come before the clearing below, or TearDown would put back empty slots.
        m_saved = GetMsWindowClassSlots();
        SetMsWindowClassSlots({});
        // The base slot is separate from the SQL Server slots and is not saved; both SetUp and
        // TearDown leave it empty.
        SetBaseAddOptionsFrameClass({});
    }
    void TearDown() override
    {
        // Also drops hooks that captured a test's locals by reference, which are gone once the
        // test body ends.
        SetMsWindowClassSlots(m_saved);
        SetBaseAddOptionsFrameClass({});
        TShellTest::TearDown();
    }

private:
    TMsWindowClassSlots m_saved;
};

TEST_F(WindowsClasses, EngineInstallMakesOneInstanceAndReleaseFreesIt)
{
    // The shell's tests install the engine with the shell's classes.
    ASSERT_TRUE(WindowsClassesInstalled());
    // Kept to compare addresses after the second install; it is not used again once the classes
    // are released.
    TBaseWindowsClasses *installed = GetWindowsClasses();
    EXPECT_NE(dynamic_cast<TMsWindowsClasses *>(installed), nullptr);
    InstallMsClasses(); // installing again changes nothing
    EXPECT_EQ(GetWindowsClasses(), installed);

    ReleaseMsClasses();
    EXPECT_FALSE(WindowsClassesInstalled());
    EXPECT_THROW(GetWindowsClasses(), EWindowsClassesError);

    // Hooks handed over while the engine is up make the instance at once.
    InstallMsClasses();
    EXPECT_TRUE(WindowsClassesInstalled());
    InstallMsShellClasses();
    EXPECT_NE(dynamic_cast<TMsWindowsClasses *>(GetWindowsClasses()), nullptr);
}

TEST_F(WindowsClasses, UnregisteredClassesRaiseClearErrors)
{
    TBaseWindowsClasses *classes = GetWindowsClasses();
    QWidget owner;
    // Turns the outcome of a call into text. A call that raises nothing yields "no error", which
    // fails the comparison, and an exception of another type escapes and fails the test.
    const auto message = [](const std::function<void()> &ask) {
        try {
            ask();
        } catch (const EWindowsClassesError &e) {
            return e.Message();
        }
        return QStringLiteral("no error");
    };
    EXPECT_EQ(message([&] { classes->GetAddOptionsFrameClass(); }),
              "The additional options frame of SQL Server is not registered.");
    EXPECT_EQ(message([&] { classes->CreateConnectFrame(&owner, nullptr, 0, nullptr); }),
              "The connect frame of SQL Server is not registered.");
    EXPECT_EQ(message([&] { classes->GetProcessThreadClass(); }),
              "The comparison thread of SQL Server is not registered.");
    // The qualified name bypasses virtual dispatch, so the base version runs on the same object
    // and its message does not mention SQL Server.
    EXPECT_EQ(message([&] { classes->TBaseWindowsClasses::GetAddOptionsFrameClass(); }),
              "The additional options frame is not registered.");

    // A hook that is registered but returns null is a different case from an empty slot: the same
    // call as before now reports "could not be made" instead of "not registered".
    SetMsConnectFrameClass(
        [](QWidget *, TConnectionPrefs *, int, TCompareProjectModel *) { return nullptr; });
    EXPECT_EQ(message([&] { classes->CreateConnectFrame(&owner, nullptr, 0, nullptr); }),
              "The connect frame of SQL Server could not be made.");
}

TEST_F(WindowsClasses, RegisteredClassesAreAnswered)
{
    TBaseWindowsClasses *classes = GetWindowsClasses();
    QWidget owner;
    // These two pointers serve only as distinct non-null values to compare; the test never reads
    // through them.
    auto *prefs = reinterpret_cast<TConnectionPrefs *>(&owner);
    auto *project = reinterpret_cast<TCompareProjectModel *>(&prefs);

    // The two hooks differ only in the object name they set, which shows below which slot
    // answered. The parent owns the frames.
    SetMsAddOptionsFrameClass([](QWidget *parent) {
        auto *frame = new QWidget(parent);
        frame->setObjectName(QStringLiteral("msOptions"));
        return frame;
    });
    SetBaseAddOptionsFrameClass([](QWidget *parent) {
        auto *frame = new QWidget(parent);
        frame->setObjectName(QStringLiteral("baseOptions"));
        return frame;
    });
    EXPECT_EQ(classes->GetAddOptionsFrameClass()(&owner)->objectName(), "msOptions");
    EXPECT_EQ(classes->TBaseWindowsClasses::GetAddOptionsFrameClass()(&owner)->objectName(), "baseOptions");

    // Starts at a value the call never passes, so a 1 afterwards proves that the hook ran and
    // received the side.
    int seenSide = -1;
    SetMsConnectFrameClass([&](QWidget *parent, TConnectionPrefs *p, int side, TCompareProjectModel *m) {
        EXPECT_EQ(p, prefs);
        EXPECT_EQ(m, project);
        seenSide = side;
        return new QWidget(parent);
    });
    QWidget *frame = classes->CreateConnectFrame(&owner, prefs, 1, project);
    EXPECT_EQ(frame->parentWidget(), &owner);
    EXPECT_EQ(seenSide, 1);

    // The thread gets every setting before it starts.
    SetMsProcessThreadClass([](const TProcessThreadParams &params) -> std::unique_ptr<IProcessThread> {
        return std::make_unique<TFakeThread>(params);
    });
    bool terminated = false;
    TProcessThreadParams params;
    params.Mode = 1;
    params.Project = project;
    params.RebuildCollections = true;
    params.OnTerminate = [&terminated] { terminated = true; };
    std::unique_ptr<IProcessThread> thread = classes->GetProcessThreadClass()(params);
    auto *fake = dynamic_cast<TFakeThread *>(thread.get());
    // Must stop the test here on null, because the next checks dereference fake; thread keeps the
    // ownership.
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(fake->Params.Mode, 1);
    EXPECT_EQ(fake->Params.Project, project);
    EXPECT_TRUE(fake->Params.RebuildCollections);
    // Making the thread must not start it: the flag is still false here and turns true only
    // through Start.
    EXPECT_FALSE(terminated);
    thread->Start();
    EXPECT_TRUE(terminated);
}

} // namespace
