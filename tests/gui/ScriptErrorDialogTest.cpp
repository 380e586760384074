// The script error dialog: the error action of each button, the close box,
// the buttons of an engine without transactions, the texts it shows, its
// smallest size and its use from a worker thread.

#include "DialogDriver.h"
#include "QStringPrinter.h"

#include "compare/BaseClasses.h"
#include "gui/EditFrame.h"
#include "gui/KeyMapping.h"
#include "gui/SQLUniMemo.h"
#include "gui/ScriptErrorFm.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <thread>

namespace
{

// The engine's class factory as far as the dialog asks it: transactions.
class TErrorTestClasses : public TBaseClasses
{
public:
    explicit TErrorTestClasses(bool transactions) : m_transactions(transactions) {}
    // This getter and the ones down to GetHostClass return value-initialised results or null.
    // HasTransactions is the one answer a test can vary, through the constructor argument.
    TConnectionPrefsClass GetConnectionPrefsClass() const override { return {}; }
    TAssignPrefsClass GetAssignPrefsClass() const override { return {}; }
    TkvlDatabaseItemClass GetDatabaseItemClass() const override { return {}; }
    TScriptExecuterClass GetScriptExecuterClass() const override { return {}; }
    TMetaRepositoryClass GetRepositoryClass() const override { return {}; }
    TkvlCompareOptionsClass GetCompareOptionsClass() const override { return {}; }
    TBaseProjectOptionsClass GetProjectOptionsClass() const override { return {}; }
    TMetaDatabaseClass GetDatabaseClass() const override { return {}; }
    const TBaseCompareConsts *GetCompareConstsClass() const override { return nullptr; }
    THostClass GetHostClass() const override { return {}; }
    bool HasTransactions() const override { return m_transactions; }
    bool SameServerVersion(TMetaDatabase *, TMetaDatabase *) const override { return true; }

private:
    bool m_transactions;
};

// The editor command table and the class factory are global state, so each test gets fresh ones in
// SetUp and gives them up in TearDown. The table is handed over by address. TearDown therefore
// clears the global pointer while m_table still exists.
class ScriptErrorDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildEditorCommands(m_table);
        SetEditorCommands(&m_table);
        InstallGlobalClasses(std::make_unique<TErrorTestClasses>(true));
    }
    void TearDown() override
    {
        ReleaseGlobalClasses();
        SetEditorCommands(nullptr);
    }

    // Shows the question and lets `act` answer it; the action it gave.
    static int Ask(std::function<void(TfmScriptError *)> act,
                   const QString &message = QStringLiteral("failed"),
                   const QString &statement = QStringLiteral("select 1"))
    {
        // The answer has to be registered before ShowScriptError is called, because that call
        // comes back only with the action already decided. `act` is copied into the callback.
        WhenShown([act](QWidget *box) {
            auto *dialog = qobject_cast<TfmScriptError *>(box);
            if (!dialog) {
                ADD_FAILURE() << "not the script error dialog";
                // Rejecting ends whatever dialog did appear, so the test fails with a message
                // instead of waiting for an answer.
                static_cast<QDialog *>(box)->reject();
                return;
            }
            act(dialog);
        });
        // -1 is none of the expected actions 0 to 3, so an action that was never written fails the
        // caller's comparison.
        int action = -1;
        ShowScriptError(message, action, statement);
        return action;
    }
    static QPushButton *Button(TfmScriptError *d, const char *name)
    {
        // The lookup goes by object name, not caption, and gives null when the frame has no such
        // button.
        return d->ButtonsFrame->findChild<QPushButton *>(QLatin1String(name));
    }

    TsqlCommands m_table;
};

} // namespace

TEST_F(ScriptErrorDialog, EachButtonGivesItsActionAndTheCloseBoxAborts)
{
    // Action and dialog result are separate numbers. bAbortAndRollback and the close box both give
    // action 0, but with results 3 and 0, so the result is what tells them apart.
    const struct {
        const char *button; // empty: the close box
        int action;
        int result;
    } cases[] = {
        {"bAbortAndRollback", 0, 3},
        {"bAbortAndCommit", 1, 1},
        {"bIgnore", 2, 5},
        {"bIgnoreAll", 3, 8},
        {"", 0, 0},
    };
    for (const auto &c : cases) {
        int result = -1;
        const int action = Ask([&](TfmScriptError *d) {
            if (*c.button) {
                QPushButton *b = Button(d, c.button);
                if (!b) {
                    ADD_FAILURE() << "no button " << c.button;
                    d->reject();
                    return;
                }
                b->click();
            } else {
                d->close();
            }
            // The result is read here, while the dialog is still at hand, because Ask returns only
            // the action.
            result = d->result();
        });
        EXPECT_EQ(action, c.action) << c.button;
        EXPECT_EQ(result, c.result) << c.button;
    }
}

TEST_F(ScriptErrorDialog, TheButtonsFollowTheEnginesTransactions)
{
    QStringList captions;
    const int action = Ask([&](TfmScriptError *d) {
        EXPECT_NE(qobject_cast<TErrorButtonsTransFrame *>(d->ButtonsFrame), nullptr);
        // Only visible buttons are collected, so one that the frame holds but hides does not count
        // towards the four captions.
        for (QPushButton *b : d->ButtonsFrame->findChildren<QPushButton *>())
            if (b->isVisible())
                captions << b->text();
        Button(d, "bIgnore")->click();
    });
    EXPECT_EQ(action, 2);
    EXPECT_EQ(captions.size(), 4);
    EXPECT_TRUE(captions.contains(QStringLiteral("Abort and Rollback")));
    EXPECT_TRUE(captions.contains(QStringLiteral("Abort and Commit")));

    // This replaces the factory from SetUp, and the next dialog has to pick its frame by the new
    // answer. TearDown releases whichever factory is installed last.
    InstallGlobalClasses(std::make_unique<TErrorTestClasses>(false));
    captions.clear();
    const int abort = Ask([&](TfmScriptError *d) {
        EXPECT_EQ(qobject_cast<TErrorButtonsTransFrame *>(d->ButtonsFrame), nullptr);
        EXPECT_EQ(Button(d, "bAbortAndCommit"), nullptr);
        for (QPushButton *b : d->ButtonsFrame->findChildren<QPushButton *>())
            if (b->isVisible())
                captions << b->text();
        // The object name is the same in both frames, though without transactions the button reads
        // just "Abort".
        Button(d, "bAbortAndRollback")->click();
    });
    EXPECT_EQ(abort, 0);
    // The lists are compared in order, so this also fixes the sequence in which findChildren
    // returns the buttons.
    EXPECT_EQ(captions,
              (QStringList{QStringLiteral("Abort"), QStringLiteral("Ignore"), QStringLiteral("Ignore All")}));
}

TEST_F(ScriptErrorDialog, MessageAndStatementShowAsTheyCame)
{
    // The percent signs would be changed if either text were used as a format string. The two
    // scripts and the CRLF show up any loss in encoding or line ends.
    const QString statement = QStringLiteral("UPDATE [Заказы] SET x = 1\r\nWHERE [名前] = N'%s'");
    QString shownMessage, shownStatement;
    bool readOnly = false;
    Ask(
        [&](TfmScriptError *d) {
            shownMessage = d->meWarning->toPlainText();
            shownStatement = d->frmCurrentSql->GetText();
            // Both the frame's own flag and the editor inside it must say read-only, since the
            // user types into the editor.
            readOnly = d->frmCurrentSql->ReadOnly() && d->frmCurrentSql->smmEdit->isReadOnly();
            d->close();
        },
        QStringLiteral("100% done: Не удалось %d"), statement);
    EXPECT_EQ(shownMessage,
              QStringLiteral("Warning!  Error occurred during script executing.\n100% done: Не удалось %d"));
    EXPECT_EQ(shownStatement, statement);
    EXPECT_TRUE(readOnly);
}

TEST_F(ScriptErrorDialog, CannotBeMadeSmallerThanDesigned)
{
    // The dialog is built and shown directly, not through ShowScriptError, so nothing has to
    // answer it.
    TfmScriptError dialog;
    dialog.show();
    QApplication::processEvents();
    const QSize designed(TfmScriptError::DesignedWidth, TfmScriptError::DesignedHeight);
    EXPECT_EQ(dialog.minimumSize(), designed);
    dialog.resize(100, 80);
    QApplication::processEvents();
    EXPECT_GE(dialog.width(), designed.width());
    EXPECT_GE(dialog.height(), designed.height());
    // Growing must still work: the designed size is a lower bound, not a fixed size.
    dialog.resize(designed + QSize(200, 100));
    QApplication::processEvents();
    EXPECT_EQ(dialog.size(), designed + QSize(200, 100));
    dialog.hide();
}

TEST_F(ScriptErrorDialog, AWorkerThreadGetsTheAnswerFromTheGuiThread)
{
    QThread *gui = QThread::currentThread();
    bool shownOnGui = false;
    WhenShown([&](QWidget *box) {
        shownOnGui = QThread::currentThread() == gui;
        auto *d = qobject_cast<TfmScriptError *>(box);
        if (!d) {
            ADD_FAILURE() << "not the script error dialog";
            static_cast<QDialog *>(box)->reject();
            return;
        }
        Button(d, "bIgnoreAll")->click();
    });
    std::atomic<bool> done{false};
    int action = -1;
    std::thread worker([&] {
        ShowScriptError(QStringLiteral("worker's error"), action, QStringLiteral("select 1/0"));
        // `done` is set only after ShowScriptError has written `action`, and the join below
        // finishes the worker before `action` is read.
        done = true;
    });
    // Events must keep running here, because this thread has to show the dialog the worker is
    // waiting for. Joining straight away would leave both threads waiting for each other.
    QEventLoop loop;
    while (!done)
        loop.processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    EXPECT_TRUE(shownOnGui);
    EXPECT_EQ(action, 3);
}
