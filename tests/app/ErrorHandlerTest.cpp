// The application's handling of an exception that reaches a command.

#include "app/ErrorHandler.h"
#include "QStringPrinter.h"
#include "gui/vtDialogs.h"
#include "metadata/ServObjMeta.h"
#include "platform/Exception.h"

#include <QObject>
#include <QTimer>

#include <stdexcept>

#include <gtest/gtest.h>

namespace
{

// Records the text and type of every message box and closes it with OK, so no test waits for a
// user.
class ErrorHandler : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetDialogAnswerer([this](TDialogQuestion &question) {
            Shown << question.Message;
            Types << question.DlgType;
            return int(mrOk);
        });
    }
    void TearDown() override { SetDialogAnswerer({}); }
    QStringList Shown;
    QList<int> Types;
};

TEST_F(ErrorHandler, ACommandsExceptionGoesToTheErrorBoxAndNoFurther)
{
    struct TCase {
        const char *name;
        std::function<void()> command;
        // The expected result of RunGuarded: true only if the command finished without an
        // exception.
        bool ran;
        QStringList shown;
    };
    const TCase cases[] = {
        {"no exception", [] {}, true, {}},
        {"own exception",
         [] { throw Exception(QStringLiteral("Schema 'x' not found")); },
         false,
         {QStringLiteral("Schema 'x' not found")}},
        {"standard exception",
         [] { throw std::runtime_error("bad thing"); },
         false,
         {QStringLiteral("bad thing")}},
        {"abort", [] { throw EAbort(QStringLiteral("Operation aborted")); }, false, {}},
        {"anything else", [] { throw 42; }, false, {QStringLiteral("Unknown error")}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        Shown.clear();
        Types.clear();
        // EAbort counts as not run but shows nothing, while a thrown value of an unknown type
        // still gets a general message.
        EXPECT_EQ(RunGuarded(c.command), c.ran);
        EXPECT_EQ(Shown, c.shown);
        for (int type : Types)
            EXPECT_EQ(type, int(mtError));
    }
}

// Qt does not support exceptions that leave a slot through its event loop, so GuardedSlot has to
// catch them inside the slot.
TEST_F(ErrorHandler, AGuardedSlotKeepsTheEventLoopRunning)
{
    QObject sender;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &sender,
                     GuardedSlot([] { throw Exception(QStringLiteral("from a slot")); }));
    timer.start(0);
    QEventLoop loop;
    // Ends the loop after 50 ms, well after the zero timer has fired. The test reaches its check
    // only if the exception did not leave the loop.
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(Shown, QStringList{QStringLiteral("from a slot")});
}

} // namespace
