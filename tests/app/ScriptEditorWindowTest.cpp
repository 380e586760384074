// The script editor window through the ODBC driver and the fixture server,
// whose databases are strict: every statement of a script is evaluated as
// SQL Server would, and the journal shows every batch and transaction
// request. The window's run goes on the executer's thread while the test's
// event loop turns; the script error dialog is answered by pressing its
// buttons from a timer, as a user would.

#include "ProjectFakes.h"
#include "ProjectModelSupport.h"
#include "gui/DialogDriver.h"

#include "app/ProjectContainer.h"
#include "app/ScriptEditorF.h"
#include "app/uMainF.h"
#include "common/TempFiles.h"
#include "gui/EditFrame.h"
#include "gui/GuiHooks.h"
#include "gui/ImagesDm.h"
#include "gui/KeyMapping.h"
#include "gui/SQLUniMemo.h"
#include "gui/ScriptErrorFm.h"
#include "gui/WaitingFm.h"
#include "mssql/MSSQLDatabase.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QtEndian>

#include <functional>

#include <gtest/gtest.h>

using namespace projectfakes;

namespace
{

// The database "Kelvane" of the SQL Server 2008 fixture as a strict
// database with one table.
QString StrictKelvane()
{
    // The appended text begins with a newline, so the database line starts on a line of its own
    // even when the fixture text ends without one.
    return FixtureText(QStringLiteral("mssql2008.fixture")) +
           QStringLiteral("\ndatabase Kelvane\n"
                          "  state\n"
                          "    schema dbo\n"
                          "    table dbo.Orders rows 0 on PRIMARY\n"
                          "      column Id int not null\n"
                          "  end\n");
}

// What the database object sends while it connects.
const QRegularExpression &ConnectBatches()
{
    // Compiled once and shared by later calls. The pattern looks only at how a batch starts, so a
    // script statement beginning with SELECT, SET or USE is taken for a connect batch too. Scripts
    // whose steps are compared therefore use CREATE, DROP or PRINT.
    static const QRegularExpression pattern(
        QStringLiteral("^(SELECT\\s|SET\\s|USE\\s|EXEC\\s+master|IF\\s+@@TRANCOUNT)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// The script's batches (their first line) and the transaction requests of
// a server, in order; transactions that hold no batch are left out (the
// driver begins the next one with every commit).
QStringList Steps(kv::FixtureServer &server)
{
    QStringList steps;
    // Connect batches are dropped before the transactions are folded, so a transaction holding
    // only those counts as empty. The journal "begin, SET ..., commit, begin, CREATE ..., commit"
    // gives "begin, CREATE ..., commit".
    for (const kv::FixtureJournalEntry &entry : server.Model().Journal()) {
        if (entry.kind == QLatin1String("batch")) {
            if (!ConnectBatches().match(entry.text).hasMatch())
                steps << entry.text.section(QStringLiteral("\r\n"), 0, 0);
        } else if (entry.kind == QLatin1String("begin")) {
            steps << entry.kind;
        } else if (entry.kind == QLatin1String("commit") || entry.kind == QLatin1String("rollback")) {
            // A begin still in last place means that nothing of the script was sent since, so the
            // pair cancels out. The check for an empty list is needed because last() requires an
            // element, and a commit can be the first entry after the journal was cleared.
            if (!steps.isEmpty() && steps.last() == QLatin1String("begin"))
                steps.removeLast();
            else
                steps << entry.kind;
        }
    }
    return steps;
}

// A script of GO-separated statements, each line ended by CR LF.
QString Script(const QStringList &statements)
{
    // Two statements A and B give "A\r\nGO\r\nB\r\nGO\r\n". The last one gets its GO line too, and
    // an empty list gives an empty text.
    QString text;
    for (const QString &statement : statements)
        text += statement + QStringLiteral("\r\nGO\r\n");
    return text;
}

// A text as UTF-16 (little endian) with the byte-order mark in front.
QByteArray Utf16WithMark(const QString &text)
{
    QByteArray bytes("\xFF\xFE", 2);
    // Goes by UTF-16 code units, low byte first: U+041F becomes 1F 04. A character outside the
    // basic plane is two units and is written as its surrogate pair.
    for (QChar c : text)
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return bytes;
}

// How many error dialog pressers are at work.
int g_pressers = 0;

// The window with its progress texts and beeps recorded.
class TRecordingEditor : public TfmScriptEditor
{
public:
    using TfmScriptEditor::TfmScriptEditor;

    // One entry for each call of ShowProgressText, in order, so a test can compare the texts and
    // how often they came.
    QStringList Progress;
    int Beeps = 0;
    // Once true it stays true, so a single call from another thread shows up at the end of the
    // run.
    bool OffMainThread = false;

protected:
    void ShowProgressText(const QString &text) override
    {
        // The application object lives on the main thread, so its thread is the one to compare
        // with.
        OffMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        Progress << text;
        // The base method still runs, so the recording leaves the window's own behaviour in place.
        TfmScriptEditor::ShowProgressText(text);
    }
    // Counts without calling the base method, so a beep is noted but not passed on.
    void Beep() override { ++Beeps; }
};

// Answers every script error dialog that shows while it lives: `Choose`
// gets the dialog and its number from 0 and names the button to press.
class TErrorDialogPresser
{
public:
    // Works by polling, because the code that shows the dialog does not return until the dialog is
    // answered, while a timer still fires in the dialog's own event loop.
    explicit TErrorDialogPresser(std::function<const char *(TfmScriptError *dialog, int number)> choose)
        : m_choose(std::move(choose))
    {
        // The lambda holds a bare this. That is sound because m_timer is a member and stops with
        // the object.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(5);
        ++g_pressers;
    }
    // Once the count is back at 0, RunToEnd again treats an error dialog as a failure of the test.
    ~TErrorDialogPresser() { --g_pressers; }
    // A copy would not be counted in g_pressers, yet its destructor would take one off, so copying
    // is ruled out.
    TErrorDialogPresser(const TErrorDialogPresser &) = delete;
    TErrorDialogPresser &operator=(const TErrorDialogPresser &) = delete;

    // The number of dialogs taken so far. Its value before the increment is the number passed to
    // the choice, so the first dialog is number 0.
    int Shown = 0;
    // Filled together with Messages, so the same index in both lists belongs to the same dialog.
    QStringList Statements;
    QStringList Messages;

private:
    void Poll()
    {
        auto *dialog = qobject_cast<TfmScriptError *>(QApplication::activeModalWidget());
        // A dialog already answered can still be the active modal widget on the next tick.
        // Comparing with m_last keeps it from being counted and pressed twice.
        if (!dialog || !dialog->isVisible() || dialog == m_last)
            return;
        // Set before the choice and the click, so a tick that arrives inside either of them finds
        // the dialog already taken.
        m_last = dialog;
        Statements << dialog->frmCurrentSql->GetText();
        Messages << dialog->meWarning->toPlainText();
        const char *name = m_choose(dialog, Shown++);
        // The choice names the button by its object name, and only children of ButtonsFrame are
        // searched.
        QPushButton *button = dialog->ButtonsFrame->findChild<QPushButton *>(QLatin1String(name));
        if (!button) {
            ADD_FAILURE() << "no button " << name;
            // A wrong name fails the test, but the dialog must still go away or the run would wait
            // for an answer.
            dialog->reject();
            return;
        }
        button->click();
    }

    std::function<const char *(TfmScriptError *, int)> m_choose;
    QTimer m_timer;
    // A QPointer turns null when the dialog is destroyed, so a later dialog that happens to get
    // the same address is not mistaken for the old one.
    QPointer<TfmScriptError> m_last;
};

// The fixture of these tests: a project between two fixture servers, with helpers that open an
// editor, run its script to the end and read what the window and the user were told.
class ScriptEditorWindow : public TProjectModelTest
{
protected:
    void SetUp() override
    {
        TProjectModelTest::SetUp();
        BuildEditorCommands(m_commands);
        // Hands out the address of a member, which is why TearDown takes it back before the
        // fixture object goes.
        SetEditorCommands(&m_commands);
        m_images = std::make_unique<TdmImages>();
        // Both servers get the same database, so a script can run on either side, and the two
        // sides differ only in which journal fills.
        Serve(StrictKelvane(), QStringLiteral("Kelvane"), StrictKelvane(), QStringLiteral("Kelvane"));
        Project->ApplyConnectionPrefs();
        RegisterScriptEditorClass();
    }
    void TearDown() override
    {
        // The base goes first, so whatever it takes down can still use the images and the editor
        // commands, which are released after it.
        TProjectModelTest::TearDown();
        m_images.reset();
        SetEditorCommands(nullptr);
    }

    // A shown window of the project holding `text`.
    TRecordingEditor *NewEditor(const QString &text = QString())
    {
        auto *editor = new TRecordingEditor(Project.get());
        Project->GetForms()->Add(pfkScriptEditor, editor);
        editor->show();
        // The mark U+FEFF is put in front of the text as in a Unicode file. The tests expect the
        // editor to hold the text without it.
        editor->SetScriptText(QChar(0xFEFF) + text);
        // Cleared last, so Steps reports only what is sent after the window stands. A test that
        // opens two editors loses what came before the second.
        Target->Model().ClearJournal();
        Source->Model().ClearJournal();
        return editor;
    }

    // Turns the event loop until the project's script has run; a run that
    // does not end within two minutes fails the test.
    void RunToEnd()
    {
        // The loop must turn here, since the dialogs, the pressers and the window's progress all
        // depend on events of this thread while the worker runs.
        QEventLoop loop;
        QTimer poll;
        // The loop is the context object, so the connection ends with it. Ticks go on inside a
        // modal dialog's own loop, which is how an unexpected dialog is noticed at all.
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            // An error the test did not expect must not leave its dialog
            // waiting for ever.
            if (auto *dialog = qobject_cast<TfmScriptError *>(QApplication::activeModalWidget());
                dialog && dialog->isVisible() && g_pressers == 0) {
                // Only without a living presser: an expected dialog is left to the presser,
                // whatever timer fires first.
                ADD_FAILURE() << "unexpected error: " << dialog->meWarning->toPlainText().toStdString();
                dialog->reject();
            }
            // The project's flag decides, not the window, so this works even when the run was
            // refused or has already ended: the first tick then leaves the loop.
            if (!Project->GetScriptExecuting())
                loop.quit();
        });
        // Tied to the loop as well, so the time limit of a run that ended in time is dropped with
        // the loop and cannot fail a later run.
        QTimer::singleShot(120000, &loop, [&] {
            ADD_FAILURE() << "the run did not end";
            loop.quit();
        });
        poll.start(5);
        loop.exec();
    }
    void Execute(TfmScriptEditor *editor)
    {
        // trigger() only starts the run and returns while the worker is busy, so the results are
        // ready only after RunToEnd.
        editor->aExecute->trigger();
        RunToEnd();
    }

    // The rows of the message list: statement, type, message.
    static QStringList Rows(TfmScriptEditor *editor)
    {
        // Reads the view's model, so kinds hidden by the filter are missing here. A row looks like
        // "1 | Error | text". Statements count from 0, and -1 stands for a message without a
        // statement.
        QStringList rows;
        const QAbstractItemModel *model = editor->tlMessages->model();
        for (int r = 0; r < model->rowCount(); ++r)
            rows << model->index(r, 0).data().toString() + QStringLiteral(" | ") +
                        model->index(r, 1).data().toString() + QStringLiteral(" | ") +
                        model->index(r, 2).data().toString();
        return rows;
    }
    // The texts of the messages asked, in order.
    QStringList Told() const
    {
        QStringList told;
        for (const TDialogQuestion &question : Questions)
            told << question.Message;
        return told;
    }

private:
    TsqlCommands m_commands;
    std::unique_ptr<TdmImages> m_images;
};

// Answers the next file dialog of the editor frame: the character set
// entry that starts with `charset`, then the file.
void AnswerFileDialog(const QString &path, const QString &charset)
{
    // Must be called before the action is triggered, because the action does not return until its
    // dialog is closed. The arguments are captured by value, since the lambda runs after this
    // function has returned.
    WhenShown([=](QWidget *box) {
        auto *dialog = qobject_cast<QFileDialog *>(box);
        auto *combo = box->findChild<QComboBox *>(QStringLiteral("cbCharset"));
        if (!dialog || !combo) {
            ADD_FAILURE() << "not a file dialog of the editor frame";
            // Closes whatever dialog did come up, so the failure is reported instead of the test
            // hanging in it.
            if (auto *d = qobject_cast<QDialog *>(box))
                d->reject();
            return;
        }
        // The first entry with the prefix wins. If none matches, the selection stays as the dialog
        // set it.
        for (int i = 0; i < combo->count(); ++i)
            if (combo->itemText(i).startsWith(charset)) {
                combo->setCurrentIndex(i);
                break;
            }
        // Qt's own file dialog has a line edit of this name, and typing the path there also works
        // for a file that does not exist yet. Without that field the path goes through selectFile.
        if (auto *edit = box->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            edit->setText(path);
        else
            dialog->selectFile(path);
        // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call is
        // virtual, so the file dialog's version still runs.
        static_cast<QDialog *>(dialog)->accept();
    });
}

} // namespace

TEST_F(ScriptEditorWindow, TheWindowOffersTheTargetThenTheSourceAndItsTools)
{
    TRecordingEditor *editor = NewEditor();
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("SQL Script Editor -[New Project]"));
    EXPECT_EQ(editor->HelpContext, 5000);
    ASSERT_EQ(editor->cbDatabase->count(), 2);
    EXPECT_FALSE(editor->cbDatabase->isEditable());
    // Both databases have the same name, so only the text in brackets tells the sides apart. Index
    // 0 is the target and index 1 the source, which the later tests rely on.
    EXPECT_EQ(editor->cbDatabase->itemText(0), QStringLiteral("Kelvane (Target Database)"));
    EXPECT_EQ(editor->cbDatabase->itemText(1), QStringLiteral("Kelvane (Source Database)"));
    EXPECT_EQ(editor->GetDatabaseIndex(), 0);
    EXPECT_EQ(editor->frmEdit->Database(), Project->GetTargetDatabase());
    editor->SetDatabaseIndex(1);
    EXPECT_EQ(editor->GetDatabaseIndex(), 1);
    // Choosing another database must also move the edit frame to it, not just the combo box.
    EXPECT_EQ(editor->frmEdit->Database(), Project->GetSourceDatabase());

    EXPECT_EQ(editor->tbTools->windowTitle(), QStringLiteral("Tools"));
    EXPECT_EQ(editor->aSave->text(), QStringLiteral("Save..."));
    EXPECT_EQ(editor->aSave->toolTip(), QStringLiteral("Save To File"));
    EXPECT_EQ(editor->aLoad->text(), QStringLiteral("Load..."));
    EXPECT_EQ(editor->aLoad->toolTip(), QStringLiteral("Load From File"));
    EXPECT_EQ(editor->aExecute->shortcut(), QKeySequence(Qt::Key_F9));
    // The filter is a sum of bits, 1 for errors and 2 for warnings, so 3 means that a new window
    // lists both.
    EXPECT_EQ(editor->GetMessageFilter(), 3);
    EXPECT_FALSE(editor->pbProgress->isVisible());
    const QAbstractItemModel *model = editor->tlMessages->model();
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Statement #"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Message type"));
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Message"));
}

TEST_F(ScriptEditorWindow, SaveAndLoadAreTheFramesFileActionsAndF9Executes)
{
    const QString text = QStringLiteral("PRINT N'Привет'\r\nGO\r\n");
    TRecordingEditor *editor = NewEditor(text);
    const QString path = Path(QStringLiteral("saved.sql"));
    // The answer is set up first, because trigger() stays in the file dialog until it is closed.
    AnswerFileDialog(path, QStringLiteral("Unicode (UTF-8)"));
    editor->aSave->trigger();
    // The UTF-8 entry writes a byte-order mark, and the line ends stay CR LF.
    EXPECT_EQ(ReadBytes(path), QByteArray("\xEF\xBB\xBF") + text.toUtf8());

    // Other text is put in first, so the comparison below can only succeed if the file was really
    // loaded.
    editor->frmEdit->SetText(QStringLiteral("something else"));
    AnswerFileDialog(path, QStringLiteral("- Autodetect character set -"));
    editor->aLoad->trigger();
    QElapsedTimer timer;
    timer.start();
    // Loading goes on after the action returns, so events must be processed until the frame is
    // ready. If the minute runs out, the comparison below fails.
    while (editor->frmEdit->Loading() && timer.elapsed() < 60000)
        QTest::qWait(5);
    EXPECT_EQ(editor->frmEdit->GetText(), text);

    editor->activateWindow();
    // Qt delivers a shortcut only in the active window, so F9 would do nothing before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
    editor->frmEdit->smmEdit->setFocus();
    QTest::keyClick(editor->frmEdit->smmEdit, Qt::Key_F9);
    // The flag is already set when the key press returns, so a second run started now would meet
    // it.
    EXPECT_TRUE(Project->GetScriptExecuting());
    RunToEnd();
    EXPECT_EQ(Steps(*Target), (QStringList{"begin", "PRINT N'Привет'", "commit"}));
}

TEST_F(ScriptEditorWindow, TheTemporaryFileHoldsTheScriptAndGoesWithTheWindow)
{
    const QString text = QStringLiteral("-- Grüße, Кириллица\r\nPRINT 'x'\r\n");
    TRecordingEditor *editor = NewEditor(text);
    EXPECT_EQ(editor->frmEdit->GetText(), text);
    const QString path = editor->TempFileName();
    const QFileInfo info(path);
    EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("kvltmp_"))) << path.toStdString();
    EXPECT_EQ(QDir(info.absolutePath()), QDir(GetProgramTempFolder()));
    // The mask keeps only the read and write bits of group and others, and an empty result means
    // that none of them is set.
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    // UTF-16 with its byte-order mark, the text unchanged.
    EXPECT_EQ(ReadBytes(path), Utf16WithMark(text));

    // A run writes what the editor holds now.
    editor->frmEdit->SetText(QStringLiteral("PRINT 'y'"));
    Execute(editor);
    EXPECT_EQ(ReadBytes(path), Utf16WithMark(QStringLiteral("PRINT 'y'")));

    // A QPointer turns null when the window is destroyed, which tells a real deletion from a
    // window that is only hidden.
    QPointer<TRecordingEditor> guard(editor);
    EXPECT_TRUE(editor->close());
    // Closing only schedules the deletion. No event loop runs here to carry it out, so the
    // deferred deletes are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(guard);
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(ScriptEditorWindow, TwentyFiveStatementsShowTheProgressAtTheTenthAndTwentieth)
{
    QStringList statements;
    // Each table has a name of its own, because the strict database would refuse to create the
    // same table twice.
    for (int i = 0; i < 25; ++i)
        statements << QStringLiteral("CREATE TABLE dbo.T%1 (Id int)").arg(i);
    TRecordingEditor *editor = NewEditor(Script(statements));
    Execute(editor);
    // A text comes after every tenth statement only, so 25 statements give two texts and none for
    // the last five.
    EXPECT_EQ(editor->Progress, (QStringList{QStringLiteral("Executing script... (10/25)"),
                                             QStringLiteral("Executing script... (20/25)")}));
    // The worker's events reached the window on the main thread.
    EXPECT_FALSE(editor->OffMainThread);
    QStringList expected{QStringLiteral("begin")};
    expected << statements << QStringLiteral("commit");
    EXPECT_EQ(Steps(*Target), expected);
    // The bar counts statements from 0, so 25 statements run from 0 to 24, and a complete run ends
    // at its maximum.
    EXPECT_EQ(editor->pbProgress->maximum(), 24);
    EXPECT_EQ(editor->pbProgress->value(), 24);
    EXPECT_FALSE(editor->pbProgress->isVisible());
    EXPECT_FALSE(editor->WaitingFrame->isVisible());
    EXPECT_EQ(editor->stScript->PanelText(2), QStringLiteral("Done!"));
    EXPECT_FALSE(editor->HasExecutionMessages());
    // The kinds the script touched go to the project for its recompare.
    EXPECT_TRUE(Project->GetScriptsExecuted());
    EXPECT_FALSE(Project->GetTouchedTypes().IsEmpty());
}

TEST_F(ScriptEditorWindow, AnEmptyEditorReportsDoneOrBeepsWhenThatMessageIsOff)
{
    SetConfirmations(TEnvConfirmations(encSuccessfulExecuted));
    TRecordingEditor *editor = NewEditor();
    // "Do not show this dialog again" is ticked: the next clean run beeps.
    Tick = true;
    Execute(editor);
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(Questions[0].Message, QStringLiteral("Done!"));
    EXPECT_EQ(Questions[0].DlgType, mtInformation);
    EXPECT_EQ(Questions[0].CheckText, QStringLiteral("Do not show this dialog again"));
    // The tick was stored in the settings, so it holds for later runs and not just for this
    // window.
    EXPECT_FALSE(AppSettings->GetConfirmations() & encSuccessfulExecuted);
    EXPECT_EQ(editor->Beeps, 0);
    // Nothing to execute means no transaction either, not even an empty one sent and folded away
    // as a step of the script.
    EXPECT_EQ(Steps(*Target), QStringList());

    Execute(editor);
    // Still the one question of the first run: the second run adds none and beeps instead.
    EXPECT_EQ(Questions.size(), 1u);
    EXPECT_EQ(editor->Beeps, 1);
    EXPECT_EQ(editor->stScript->PanelText(2), QStringLiteral("Done!"));
    EXPECT_TRUE(Rows(editor).isEmpty());
}

TEST_F(ScriptEditorWindow, IgnoreAllAsksOnceInARunAndTheNextRunAsksAgain)
{
    TRecordingEditor *editor = NewEditor(Script({QStringLiteral("CREATE TABLE dbo.A (Id int)"),
                                                  QStringLiteral("DROP TABLE dbo.Missing1"),
                                                  QStringLiteral("CREATE TABLE dbo.B (Id int)"),
                                                  QStringLiteral("DROP TABLE dbo.Missing2")}));
    {
        TErrorDialogPresser presser([](TfmScriptError *, int) { return "bIgnoreAll"; });
        Execute(editor);
        EXPECT_EQ(presser.Shown, 1);
        ASSERT_EQ(presser.Statements.size(), 1);
        // The dialog shows the statement as it stands in the script, with its GO line and line
        // ends.
        EXPECT_EQ(presser.Statements[0], QStringLiteral("DROP TABLE dbo.Missing1\r\nGO\r\n"));
    }
    // The failed statements were sent and the ones after them too. Ignored errors do not keep the
    // run from ending with a commit.
    EXPECT_EQ(Steps(*Target), (QStringList{"begin", "CREATE TABLE dbo.A (Id int)", "DROP TABLE dbo.Missing1",
                                           "CREATE TABLE dbo.B (Id int)", "DROP TABLE dbo.Missing2", "commit"}));
    EXPECT_EQ(Told(), QStringList{QStringLiteral("Script Executed with 2 Error(s)")});
    EXPECT_EQ(editor->stScript->PanelText(2), QStringLiteral("Script Executed with 2 Error(s)"));
    EXPECT_TRUE(editor->HasExecutionMessages());
    const QStringList rows = Rows(editor);
    ASSERT_EQ(rows.size(), 2);
    // Statements count from 0: Missing1 is the second of the four and gets 1, Missing2 is the
    // fourth and gets 3. The second error is listed although no dialog asked about it.
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("1 | Error | "))) << rows[0].toStdString();
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral("3 | Error | "))) << rows[1].toStdString();
    EXPECT_TRUE(rows[0].contains(QStringLiteral("Missing1"))) << rows[0].toStdString();
    EXPECT_FALSE(editor->MessageList()->Model()->item(0, 0)->icon().isNull());
    // The tables exist now: the next run fails at its first statement and
    // is asked about, and its abort rolls back.
    Target->Model().ClearJournal();
    // Emptied so that Told below holds only what the second run says.
    Questions.clear();
    {
        TErrorDialogPresser presser([](TfmScriptError *, int) { return "bAbortAndRollback"; });
        Execute(editor);
        EXPECT_EQ(presser.Shown, 1);
    }
    // The first CREATE fails because the first run committed dbo.A. The answer of the first run is
    // not carried over, and the statements behind it are not sent.
    EXPECT_EQ(Steps(*Target), (QStringList{"begin", "CREATE TABLE dbo.A (Id int)", "rollback"}));
    EXPECT_EQ(Told(), QStringList{QStringLiteral("Script Executed with 1 Error(s)")});
    // One row, not three: the messages of the first run were removed when the second began.
    ASSERT_EQ(Rows(editor).size(), 1);
}

TEST_F(ScriptEditorWindow, TheFilterButtonsChooseTheKindsOfMessagesListed)
{
    TRecordingEditor *editor = NewEditor();
    TScriptErrorList *list = editor->MessageList();
    // Messages added without a statement show -1 as their number.
    list->AddMessage(QStringLiteral("first failure"), smkError, nullptr);
    list->AddMessage(QStringLiteral("a note"), smkWarning, nullptr);
    list->AddMessage(QStringLiteral("second failure"), smkError, nullptr);
    // Adding alone is not relied on to fill the view here; the list is shown again under the
    // current filter.
    list->ShowMessages(editor->GetMessageFilter());
    EXPECT_EQ(Rows(editor).size(), 3);

    const struct {
        bool errors, warnings;
        int filter;
        QStringList rows;
    } cases[] = {
        {false, false, 0, {}},
        {true, false, 1, {"-1 | Error | first failure", "-1 | Error | second failure"}},
        {false, true, 2, {"-1 | Warning | a note"}},
        {true, true, 3, {"-1 | Error | first failure", "-1 | Warning | a note", "-1 | Error | second failure"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.filter);
        // Checking a button is enough to refresh the rows, as no ShowMessages call follows.
        // Warnings alone give filter 2 and one row; both buttons give 1 + 2 = 3 and the order in
        // which the messages were added.
        editor->aShowErrors->setChecked(c.errors);
        editor->aShowWarnings->setChecked(c.warnings);
        EXPECT_EQ(editor->GetMessageFilter(), c.filter);
        EXPECT_EQ(Rows(editor), c.rows);
    }
    // A new run empties the list.
    Execute(editor);
    EXPECT_TRUE(Rows(editor).isEmpty());
    // Rows sees only what the filter lets through, so the list's own count is checked as well.
    EXPECT_EQ(list->Count(), 0);
}

TEST_F(ScriptEditorWindow, ADoubleClickSelectsExactlyTheStatementOfTheMessage)
{
    // Cyrillic text stands before and inside the failing statement, so a position counted in bytes
    // of an encoding would miss it. The last statement has no GO line, which covers the end of the
    // text.
    const QString text = QStringLiteral("CREATE TABLE dbo.A (Id int)\r\nGO\r\n"
                                        "-- Кириллица: строка перед ошибкой\r\n"
                                        "DROP TABLE dbo.Пропавшая\r\nGO\r\n"
                                        "CREATE TABLE dbo.B (Id int)\r\nGO\r\n"
                                        "DROP TABLE dbo.Gone");
    TRecordingEditor *editor = NewEditor(text);
    {
        TErrorDialogPresser presser([](TfmScriptError *, int) { return "bIgnoreAll"; });
        Execute(editor);
    }
    ASSERT_EQ(Rows(editor).size(), 2);
    const QString expected[] = {QStringLiteral("DROP TABLE dbo.Пропавшая\r\nGO\r\n"),
                                QStringLiteral("DROP TABLE dbo.Gone")};
    TSQLUniMemo *memo = editor->frmEdit->smmEdit;
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        // Clears the selection of the previous row, so each result comes from its own double
        // click.
        memo->SetSelection(0, 0);
        const QModelIndex index = editor->tlMessages->model()->index(row, 2);
        editor->tlMessages->setCurrentIndex(index);
        const QRect rect = editor->tlMessages->visualRect(index);
        // A double click comes after the first click's press and release.
        QTest::mouseClick(editor->tlMessages->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        QTest::mouseDClick(editor->tlMessages->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        EXPECT_EQ(memo->selectedText(), expected[row]);
        EXPECT_EQ(memo->SelStart(), int(text.indexOf(expected[row])));
        EXPECT_EQ(memo->CaretPos(), int(text.indexOf(expected[row]) + expected[row].size()));
    }
}

TEST_F(ScriptEditorWindow, CancelDuringAFailureShowsTheDialogAndStopsWithARollback)
{
    // The cancel comes while the second statement's error is asked about.
    const struct {
        const char *name;
        const char *answer;
        QStringList statements;
        QStringList steps;
    } cases[] = {
        // Ignore All with only failures left: the next failure is not
        // ignored but ends the run.
        {"ignore all",
         "bIgnoreAll",
         {"CREATE TABLE dbo.A (Id int)", "DROP TABLE dbo.Missing1", "DROP TABLE dbo.Missing2",
          "DROP TABLE dbo.Missing3"},
         {"begin", "CREATE TABLE dbo.A (Id int)", "DROP TABLE dbo.Missing1", "DROP TABLE dbo.Missing2",
          "rollback"}},
        // Ignore: the run stops after the next statement that succeeds.
        {"ignore",
         "bIgnore",
         {"CREATE TABLE dbo.A (Id int)", "DROP TABLE dbo.Missing1", "CREATE TABLE dbo.B (Id int)",
          "CREATE TABLE dbo.C (Id int)"},
         {"begin", "CREATE TABLE dbo.A (Id int)", "DROP TABLE dbo.Missing1", "CREATE TABLE dbo.B (Id int)",
          "rollback"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Questions.clear();
        // Each case starts from the served database, whatever the case before it did.
        Target->Model().ResetObjectStates();
        const kv::FixtureObjectState before = Target->Model().ObjectState(QStringLiteral("Kelvane"));
        TRecordingEditor *editor = NewEditor(Script(c.statements));
        {
            TErrorDialogPresser presser([&](TfmScriptError *, int) {
                // Cancel is pressed while the error dialog is still open, and only then is the
                // dialog answered, so the run learns of both at the same statement.
                editor->WaitingFrame->CancelButton()->click();
                return c.answer;
            });
            Execute(editor);
            EXPECT_EQ(presser.Shown, 1);
        }
        // In the first case Missing3 is not sent, because Missing2 ended the run. In the second,
        // dbo.B succeeds and is sent, while dbo.C is not.
        EXPECT_EQ(Steps(*Target), c.steps);
        EXPECT_EQ(Told(), QStringList{QStringLiteral("Interrupted by user!")});
        EXPECT_EQ(editor->stScript->PanelText(2), QStringLiteral("Interrupted by user!"));
        // The journal shows that a rollback was requested; comparing the states shows that the
        // created tables are really gone.
        EXPECT_TRUE(
            CompareFixtureStates(before, Target->Model().ObjectState(QStringLiteral("Kelvane"))).isEmpty());
        EXPECT_FALSE(Project->GetScriptExecuting());
    }
}

TEST_F(ScriptEditorWindow, ACancelAnsweredWithIgnoreAtTheLastStatementCommitsAndSaysSo)
{
    // The cancel comes with the last statement, which fails and is
    // ignored: nothing stops the commit any more, and the run is not
    // reported as interrupted.
    TRecordingEditor *editor = NewEditor(
        Script({QStringLiteral("CREATE TABLE dbo.A (Id int)"), QStringLiteral("DROP TABLE dbo.Missing")}));
    {
        TErrorDialogPresser presser([&](TfmScriptError *, int) {
            editor->WaitingFrame->CancelButton()->click();
            return "bIgnore";
        });
        Execute(editor);
        EXPECT_EQ(presser.Shown, 1);
    }
    EXPECT_EQ(Steps(*Target),
              (QStringList{"begin", "CREATE TABLE dbo.A (Id int)", "DROP TABLE dbo.Missing", "commit"}));
    // One error and no word of an interruption: the message follows what happened on the server,
    // not the pressed button.
    EXPECT_EQ(Told(), QStringList{QStringLiteral("Script Executed with 1 Error(s)")});
}

TEST_F(ScriptEditorWindow, ClosingDuringARunKeepsTheWindowWhileTheTimersFire)
{
    TRecordingEditor *editor = NewEditor(
        Script({QStringLiteral("CREATE TABLE dbo.A (Id int)"), QStringLiteral("CREATE TABLE dbo.Slow (Id int)")}));
    kv::FixtureFault fault;
    fault.kind = kv::FixtureFault::Delay;
    fault.match = QRegularExpression(QStringLiteral("^CREATE TABLE dbo\\.Slow"));
    // The delay holds the run long enough for the timer below to act in the middle of it: at 10 ms
    // a tick, the fifth comes long before 1500 ms are over.
    fault.delayMs = 1500;
    Target->Model().InjectFault(fault);

    int ticks = 0;
    int ticksWhileRefused = 0;
    bool closeRefused = false;
    bool stayedShown = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        // Waits for a few ticks so that the run is well under way, and does nothing once it has
        // ended, when a close would be accepted.
        if (!Project->GetScriptExecuting() || ticks < 5)
            return;
        if (!closeRefused) {
            // close() returns false when the window refuses. Esc is tried right after it, since it
            // is the other way a user might dismiss the window. If the close were accepted, the
            // next tick would try again.
            closeRefused = !editor->close();
            QTest::keyClick(editor, Qt::Key_Escape);
            stayedShown = editor->isVisible() && editor->WaitingFrame->isVisible();
            // Remembers the tick at which the close was refused, so that later ticks can be told
            // from earlier ones.
            ticksWhileRefused = ticks;
        }
    });
    timer.start(10);
    editor->aExecute->trigger();
    // The window does not wait for the worker: the run has only begun.
    EXPECT_TRUE(Project->GetScriptExecuting());
    EXPECT_TRUE(editor->pbProgress->isVisible());
    RunToEnd();
    timer.stop();
    EXPECT_TRUE(closeRefused);
    EXPECT_TRUE(stayedShown);
    // The timers went on firing while the slow statement ran.
    EXPECT_GT(ticks, ticksWhileRefused);
    EXPECT_EQ(Steps(*Target), (QStringList{"begin", "CREATE TABLE dbo.A (Id int)", "CREATE TABLE dbo.Slow (Id int)",
                                           "commit"}));

    const QString path = editor->TempFileName();
    QPointer<TRecordingEditor> guard(editor);
    // The same call that was refused during the run is accepted now that it has ended.
    EXPECT_TRUE(editor->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(guard);
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(ScriptEditorWindow, AWindowFreedDuringARunStopsItWithARollback)
{
    // Freed as its project frees it, or by anything else that does not ask:
    // the run goes no further than the statement on the server, nothing
    // is committed, and the project may run scripts again.
    const struct {
        const char *name;
        // The case that frees the project stands last, since no project is left afterwards to open
        // another editor in.
        bool projectGoes;
    } cases[] = {{"window freed", false}, {"project freed", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Target->Model().ResetObjectStates();
        TRecordingEditor *editor =
            NewEditor(Script({QStringLiteral("CREATE TABLE dbo.A (Id int)"), QStringLiteral("CREATE TABLE dbo.Slow (Id int)"),
                              QStringLiteral("CREATE TABLE dbo.C (Id int)")}));
        kv::FixtureFault fault;
        fault.kind = kv::FixtureFault::Delay;
        fault.match = QRegularExpression(QStringLiteral("^CREATE TABLE dbo\\.Slow"));
        // Long enough to free the window while the server is still busy with the second statement.
        fault.delayMs = 300;
        Target->Model().InjectFault(fault);
        // Read beforehand, because the editor cannot be asked once it is gone.
        const QString path = editor->TempFileName();
        QPointer<TRecordingEditor> guard(editor);
        editor->aExecute->trigger();
        // Freed once the slow statement has been announced.
        QElapsedTimer timer;
        timer.start();
        // The bar counts from 0, so the value 1 belongs to the second statement, the slow one.
        // Freeing the window earlier could leave that statement out of the expected steps.
        while (editor->pbProgress->value() != 1 && timer.elapsed() < 60000)
            QTest::qWait(2);
        ASSERT_TRUE(Project->GetScriptExecuting());
        if (c.projectGoes) {
            // The project lets go of its windows first, then of its root item.
            Project.reset();
            // If the project has already freed the window, the guard is null and deleting it does
            // nothing. Otherwise the window is freed here.
            delete guard.data();
        } else {
            delete editor;
        }
        EXPECT_FALSE(guard);
        EXPECT_FALSE(QFile::exists(path));
        if (Project)
            EXPECT_FALSE(Project->GetScriptExecuting());
        // Compared without any waiting in between, so the rollback must have reached the server by
        // the time the deletion returns. The third statement is not sent.
        EXPECT_EQ(Steps(*Target), (QStringList{"begin", "CREATE TABLE dbo.A (Id int)",
                                               "CREATE TABLE dbo.Slow (Id int)", "rollback"}));
        // Nobody is left to read a message, so a run stopped this way asks and reports nothing.
        EXPECT_TRUE(Questions.empty());
    }
}

TEST_F(ScriptEditorWindow, EscLeavesTheWindowShown)
{
    TRecordingEditor *editor = NewEditor(QStringLiteral("SELECT 1"));
    // The editor and the message list can each handle keys themselves, so Esc is tried in both as
    // well as on the window.
    for (QWidget *target : {static_cast<QWidget *>(editor), static_cast<QWidget *>(editor->frmEdit->smmEdit),
                            static_cast<QWidget *>(editor->tlMessages)}) {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        // Lets events queued by the key press take effect before the window is checked.
        QCoreApplication::processEvents();
        EXPECT_TRUE(editor->isVisible()) << target->objectName().toStdString();
    }
}

TEST_F(ScriptEditorWindow, ASecondRunInTheProjectIsRefused)
{
    TRecordingEditor *first = NewEditor(QStringLiteral("SELECT 1"));
    TRecordingEditor *second = NewEditor(QStringLiteral("SELECT 2"));
    // The flag is set by hand in place of a real run, so the refusal does not depend on timing.
    Project->SetScriptExecuting(true);
    second->aExecute->trigger();
    // Taken back at once: the refusal happens inside trigger(), so nothing later needs the flag.
    Project->SetScriptExecuting(false);
    EXPECT_EQ(Told(), QStringList{QStringLiteral(
                          "The operation cannot be performed, because the script is being executed now")});
    EXPECT_FALSE(second->IsRunning());
    EXPECT_FALSE(first->IsRunning());
    EXPECT_TRUE(Steps(*Target).isEmpty());
}

TEST_F(ScriptEditorWindow, ARunThatCannotConnectIsAnErrorNotDone)
{
    TRecordingEditor *editor = NewEditor(QStringLiteral("CREATE TABLE dbo.A (Id int)"));
    // The server goes only after the window was opened, so it is the run's own connection that
    // fails. Target is null from here on and must not be used below.
    Target.reset();
    Execute(editor);
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(Questions[0].DlgType, mtError);
    EXPECT_NE(Questions[0].Message, QStringLiteral("Done!"));
    EXPECT_TRUE(editor->HasExecutionMessages());
    ASSERT_EQ(Rows(editor).size(), 1);
    // The failure belongs to no statement of the script, hence the number -1.
    EXPECT_TRUE(Rows(editor)[0].startsWith(QStringLiteral("-1 | Error | ")));
    EXPECT_FALSE(Project->GetScriptExecuting());
    EXPECT_FALSE(editor->IsRunning());
}

// ---- from the project's side ------------------------------------------------------

TEST_F(ScriptEditorWindow, OpenInScriptEditorShowsTheTextInANewWindow)
{
    // With false the text is only opened. The window, the temporary file and the target as chosen
    // database must be ready without any run.
    Project->OpenInScriptEditor(QStringLiteral("CREATE TABLE dbo.A (Id int)\r\nGO\r\n"), false);
    auto *editor = qobject_cast<TfmScriptEditor *>(Project->GetForms()->FindForm(pfkScriptEditor));
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->frmEdit->GetText(), QStringLiteral("CREATE TABLE dbo.A (Id int)\r\nGO\r\n"));
    // The literal is in two parts because C is a hex digit and would otherwise be read as part of
    // the escape before it. The length is given since the text holds a null byte: FF FE for the
    // mark, then 43 00 for the letter C.
    EXPECT_EQ(ReadBytes(editor->TempFileName()).left(4), QByteArray("\xFF\xFE" "C\0", 4));
    EXPECT_EQ(editor->GetDatabaseIndex(), 0);
    EXPECT_TRUE(Steps(*Target).isEmpty());
    // Every call opens a window of its own.
    Project->OpenInScriptEditor(QString(), false);
    int editors = 0;
    for (QWidget *window : Project->GetForms()->Forms())
        editors += qobject_cast<TfmScriptEditor *>(window) ? 1 : 0;
    EXPECT_EQ(editors, 2);
}

TEST_F(ScriptEditorWindow, OpenInScriptEditorWithExecutionRunsOnTheViewsDirection)
{
    // Without a view the script runs on the target and a clean run closes
    // the window; with the view of "Target to Source" on the source, and a
    // run with errors keeps the window with its messages.
    const struct {
        // The view is added for the second case and stays, so the case without one has to come
        // first.
        bool view;
        bool failing;
    } cases[] = {{false, false}, {true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.view);
        if (c.view)
            AddWindow<TFakeView>(pfkProjectView);
        Target->Model().ClearJournal();
        Source->Model().ClearJournal();
        Questions.clear();
        const QString script = c.failing ? Script({QStringLiteral("DROP TABLE dbo.Missing"),
                                                   QStringLiteral("CREATE TABLE dbo.V (Id int)")})
                                         : Script({QStringLiteral("CREATE TABLE dbo.T (Id int)")});
        // Only the second script fails. In the first case the presser has nothing to answer.
        TErrorDialogPresser presser([](TfmScriptError *, int) { return "bIgnore"; });
        Project->OpenInScriptEditor(script, true);
        // There is no RunToEnd before this check: with true, OpenInScriptEditor returns only when
        // the run is over.
        EXPECT_FALSE(Project->GetScriptExecuting());
        kv::FixtureServer &ran = c.view ? *Source : *Target;
        kv::FixtureServer &idle = c.view ? *Target : *Source;
        EXPECT_EQ(Steps(ran).last(), QStringLiteral("commit"));
        // Comparing both journals shows that the script went to one side only, which the databases
        // of equal name could not tell.
        EXPECT_TRUE(Steps(idle).isEmpty());
        // A window closed after a clean run is deleted later, so the pending delete is carried out
        // before looking for it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto *editor = qobject_cast<TfmScriptEditor *>(Project->GetForms()->FindForm(pfkScriptEditor));
        EXPECT_EQ(editor != nullptr, c.failing);
        if (editor) {
            // Index 1 is the source, so the combo box agrees with the server the script ran on.
            EXPECT_EQ(editor->GetDatabaseIndex(), 1);
            EXPECT_EQ(Rows(editor).size(), 1);
            EXPECT_EQ(presser.Shown, 1);
        }
    }
}

// ---- the main window's command --------------------------------------------------------

TEST_F(ScriptEditorWindow, TheMainWindowsNewSqlEditorOpensOneInItsArea)
{
    // Declared before the main window, which gets a pointer to it, and destroyed only after the
    // window has been deleted at the end.
    TCompareProjectModelContainer container;
    auto *main = new TfmQUENDbKelvaneMain(&container, {QStringLiteral("kelvane")});
    SetApplicationMainForm(main);
    main->resize(1000, 700);
    main->setWindowState(Qt::WindowNoState);
    main->show();
    TCompareProjectModel *project = container.NewProject();
    QWidget *view = project->GetForms()->Add(pfkProjectView)->GetForm();
    main->AddChildWindow(view);
    // The project's view is made the active window and the actions are updated, so that the
    // command is judged and run for this project.
    main->MdiArea()->setActiveSubWindow(main->MdiArea()->subWindowList().last());
    main->UpdateActions();
    ASSERT_TRUE(main->Action(maNewSQLEditor)->isEnabled());
    main->Action(maNewSQLEditor)->trigger();
    TfmScriptEditor *editor = nullptr;
    // The editor is not a direct entry of the area but the widget inside a subwindow, so each
    // subwindow is asked for its content.
    for (QMdiSubWindow *sub : main->MdiArea()->subWindowList())
        if (auto *e = qobject_cast<TfmScriptEditor *>(sub->widget()))
            editor = e;
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->Project(), project);
    EXPECT_TRUE(editor->frmEdit->GetText().isEmpty());
    EXPECT_EQ(main->MdiArea()->activeSubWindow()->widget(), editor);
    // The registered main form is cleared first, so that no pointer to the deleted window stays
    // behind for later tests.
    SetApplicationMainForm(nullptr);
    delete main;
}
