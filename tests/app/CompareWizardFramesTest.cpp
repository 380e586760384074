// The compare wizard with the connection frames the shell installs: the
// required fields that stop Next before anything connects, the Connection
// page with both databases on one server, and a whole run through the
// pages against a fixture server whose pair holds a renamed table.

#include "ProjectModelSupport.h"

#include "app/CheckFillEditor.h"
#include "app/CompareWizardF.h"
#include "app/KVL_GUI_CommonFunx.h"
#include "app/ProgressViewF.h"
#include "app/RenamedPairs.h"
#include "app/uKelvaneProcessThread.h"
#include "app/ConnectFrame.h"
#include "app/MsAddOptionsFrm.h"
#include "app/fruMsSrvConnectKelvane.h"
#include "app/uCompareOptionsFrm.h"
#include "compare/BaseDbKelvaneItems.h"
#include "compare/BaseDbKelvaneOptions.h"
#include "gui/SQLUniMemo.h"
#include "gui/TextDiffView.h"
#include "mssql/MSSQLDatabase.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QElapsedTimer>
#include <QPointer>
#include <QTabWidget>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

using namespace projectfakes;

namespace
{

// Fixture for the wizard tests. A test first fills the project's source and target database
// objects, then opens the wizard, because each side takes its field texts from its database object
// when it is shown. From there it reaches the frames by side number, 0 for the source and 1 for
// the target, edits their controls directly and checks the project's prefs, the recorded questions
// or the servers' journals.
class CompareWizardFrames : public TProjectModelTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, and both registrations precede every OpenWizard call, which
        // asks the form list for the wizard by its kind.
        TProjectModelTest::SetUp();
        RegisterAddOptionsFrameClasses();
        RegisterCompareWizardClass();
        // A side shows what its database object holds.
        AppSettings->SetLoadLastConnectInfo(false);
    }

    // Gives null when the form created for pfkCompareWizard is of another class, so callers assert
    // the result before using it.
    TfmCompareWizard *OpenWizard()
    {
        return dynamic_cast<TfmCompareWizard *>(Project->GetForms()->Add(pfkCompareWizard)->GetForm());
    }
    // Any side other than 0 means the target. The result is null if the wizard has no connection
    // frame there or holds one of another type.
    static TfrmConnection *Side(TfmCompareWizard *wizard, int side)
    {
        return dynamic_cast<TfrmConnection *>(side == 0 ? wizard->SourceConnection : wizard->TargetConnection);
    }
    // Goes one level deeper than Side, to the SQL Server controls inside the connection frame.
    // Null covers both a missing outer frame and an inner frame of a different class, so one
    // assert on the result is enough.
    static TfrMsSrvConnectKelvane *Connect(TfmCompareWizard *wizard, int side)
    {
        TfrmConnection *frame = Side(wizard, side);
        return frame ? qobject_cast<TfrMsSrvConnectKelvane *>(frame->ConnectFrame()) : nullptr;
    }
    // The database object of a side holds a server of the fixture's.
    static void PointDatabase(TMSDatabase *database, const QString &host, const QString &login,
                              const QString &password, const QString &name)
    {
        database->SetHost(host);
        database->SetLogin(login);
        database->SetPassword(password);
        // The login and password set above belong to SQL authentication, so Windows authentication
        // has to be off for them to count.
        database->SetWinAuth(false);
        database->SetName(name);
    }
    void ServeDatabases()
    {
        // Serve runs before the two PointDatabase calls because they read each server's host back
        // from the project's prefs. Both databases are called Shop, so the host alone tells the
        // sides apart.
        Serve(Shop2008Source(), QStringLiteral("Shop"), Shop2008TargetWithSales(), QStringLiteral("Shop"));
        PointDatabase(Project->GetSourceDatabase(), Project->GetSourcePrefs()->Host, QStringLiteral("sa"),
                      QStringLiteral("Secret#1"), QStringLiteral("Shop"));
        PointDatabase(Project->GetTargetDatabase(), Project->GetTargetPrefs()->Host, QStringLiteral("sa"),
                      QStringLiteral("Secret#1"), QStringLiteral("Shop"));
    }
    // Adds up the login entries of both journals. It dereferences Source and Target, so the
    // servers must exist before it is called. Tests compare it with a value taken just before an
    // action, which keeps earlier logins out of the result.
    int Logins() const
    {
        return CountJournal(*Source, QStringLiteral("login")) + CountJournal(*Target, QStringLiteral("login"));
    }
};

TEST_F(CompareWizardFrames, TheShellGivesTheWizardItsConnectionFrames)
{
    TfmCompareWizard *wizard = OpenWizard();
    ASSERT_TRUE(wizard);
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        TfrmConnection *frame = Side(wizard, side);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->Side(), side);
        EXPECT_EQ(frame->Prefs(), side == 0 ? Project->GetSourcePrefs() : Project->GetTargetPrefs());
        // Each frame has to sit in its own side's panel; swapped parents would pass the checks on
        // side and prefs above.
        EXPECT_EQ(frame->parentWidget(), side == 0 ? wizard->paConnectionSource : wizard->paConnectionTarget);
        EXPECT_EQ(frame->pcConnection->tabText(0), side == 0 ? QStringLiteral("Source Database Connect Options")
                                                             : QStringLiteral("Target Database Connect Options"));
        EXPECT_EQ(frame->GetConnectFrame(), frame->ConnectFrame());
        EXPECT_EQ(frame->GetTunnelingFrame(), frame->TunnelingFrame());
        EXPECT_TRUE(frame->GetTunnelOptions());
        EXPECT_GT(frame->GetContentHeight(), 0);
    }
    wizard->show();
    // The two frames must fit together: with a content height of 200, for example, the wizard may
    // not shrink below 400.
    EXPECT_GE(wizard->minimumHeight(), 2 * Side(wizard, 0)->GetContentHeight());
}

// Runs each case on a wizard of its own, with at most one required field left blank, so the
// message and the focused control can be traced to that field. A last wizard with nothing blanked
// then shows that the same Next button does connect.
TEST_F(CompareWizardFrames, AnEmptyRequiredFieldStopsNextBeforeAnyConnection)
{
    ServeDatabases();
    struct TCase {
        const char *name;
        // A null pointer leaves the served host in the combo box, while an empty string is written
        // into it and leads to the host message.
        const char *host; // empty: the side's own server
        const char *database;
        bool windows;
        const char *login;
        const char *message; // empty: the check lets Next go on
        const char *focused;
    };
    // The last case blanks the login as the third one does, but under Windows authentication,
    // where it is not required and no message may appear.
    const TCase cases[] = {
        {"empty host", "", "Shop", false, "sa", "Host is not specified.", "cbConnectionHost"},
        {"empty database", nullptr, "", false, "sa", "Database is not specified.", "beDatabase"},
        {"empty login", nullptr, "Shop", false, "", "Login is not specified.", "edLogin"},
        {"windows, empty login", nullptr, "Shop", true, "", "", ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Messages recorded for the previous case would otherwise be counted for this one.
        Questions.clear();
        TfmCompareWizard *wizard = OpenWizard();
        ASSERT_TRUE(wizard);
        wizard->show();
        TfrMsSrvConnectKelvane *source = Connect(wizard, 0);
        ASSERT_TRUE(source);
        if (c.host)
            source->cbConnectionHost->setEditText(QString::fromLatin1(c.host));
        (c.windows ? source->rbWinAuth : source->rbSQLAuth)->click();
        // The text is set in the Windows case too: a disabled line edit still accepts setText from
        // code, so the login really is empty there.
        source->edLogin->setText(QString::fromLatin1(c.login));
        source->beDatabase->setText(QString::fromLatin1(c.database));
        EXPECT_EQ(source->edLogin->isEnabled(), !c.windows);
        EXPECT_EQ(source->edPassword->isEnabled(), !c.windows);

        // Taken after the wizard is open and edited, so the comparison below covers nothing but
        // the click on Next.
        const int logins = Logins();
        // A false result from CheckRequiredFields means that no field is missing, and no
        // information message may have been raised either.
        if (*c.message == 0) {
            // The check alone: a Windows login is not what the fixture serves.
            EXPECT_FALSE(CheckRequiredFields(wizard->currentPage()));
            EXPECT_TRUE(Asked(mtInformation).isEmpty());
        } else {
            wizard->NextButton()->click();
            EXPECT_EQ(Asked(mtInformation), QStringList{QString::fromLatin1(c.message)});
            EXPECT_EQ(Logins(), logins);
            EXPECT_EQ(wizard->GetActivePage(), 0);
            // focusWidget reports the child that last received focus within the wizard, so the
            // check does not depend on the window being active on the desktop.
            ASSERT_TRUE(wizard->focusWidget());
            EXPECT_EQ(wizard->focusWidget()->objectName(), QString::fromLatin1(c.focused));
        }
        // Each case discards its wizard, and the next one fills its fields from the database
        // objects again. The final run below relies on that, as it sets no field itself.
        delete wizard;
    }

    // Everything there: Next logs in to both servers.
    Questions.clear();
    TfmCompareWizard *wizard = OpenWizard();
    ASSERT_TRUE(wizard);
    const int logins = Logins();
    Answer = mrYes;
    wizard->NextButton()->click();
    EXPECT_EQ(wizard->GetActivePage(), 1) << Asked(mtError).join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(CountJournal(*Source, QStringLiteral("login")), 0);
    EXPECT_GT(CountJournal(*Target, QStringLiteral("login")), 0);
    // A lower bound, since a step may log in to a server more than once. The two checks before it
    // show that neither server was left out.
    EXPECT_GE(Logins(), logins + 2);
}

// Follows the link between the two sides through its whole life without connecting: ticking the
// box, edits that carry over, an edit that breaks the link for one field, and unticking. The
// source host goes from alpha to gamma, delta and epsilon, and the target follows up to delta.
TEST_F(CompareWizardFrames, BothDatabasesOnTheSameServer)
{
    PointDatabase(Project->GetSourceDatabase(), QStringLiteral("alpha"), QStringLiteral("sa"),
                  QStringLiteral("one"), QStringLiteral("Shop"));
    PointDatabase(Project->GetTargetDatabase(), QStringLiteral("beta"), QStringLiteral("sa"),
                  QStringLiteral("one"), QStringLiteral("Archive"));
    TfmCompareWizard *wizard = OpenWizard();
    ASSERT_TRUE(wizard);
    wizard->show();
    TfrMsSrvConnectKelvane *source = Connect(wizard, 0);
    TfrMsSrvConnectKelvane *target = Connect(wizard, 1);
    ASSERT_TRUE(source && target);
    EXPECT_EQ(target->cbConnectionHost->currentText(), QStringLiteral("beta"));
    // Clears whatever opening the wizard may have marked, so the flag checked next can come only
    // from ticking the box.
    Project->SetModified(false);

    wizard->cbBothDbsSameServer->setChecked(true);
    EXPECT_TRUE(Project->IsModified());
    // Ticking copies the host at once, without waiting for an edit: beta becomes alpha in the
    // target's prefs as well as in its combo box.
    EXPECT_EQ(Project->GetTargetPrefs()->Host, QStringLiteral("alpha"));
    EXPECT_EQ(target->cbConnectionHost->currentText(), QStringLiteral("alpha"));
    EXPECT_FALSE(target->cbConnectionHost->isEnabled());
    // The target keeps its own database and credentials, and they stay usable.
    EXPECT_EQ(target->beDatabase->text(), QStringLiteral("Archive"));
    // The element type is spelled out because line edits and radio buttons are different pointer
    // types, from which the loop could not deduce a common one.
    for (QWidget *editable : std::initializer_list<QWidget *>{target->beDatabase, target->edLogin, target->edPassword,
                                                              target->rbSQLAuth, target->rbWinAuth})
        EXPECT_TRUE(editable->isEnabled()) << editable->objectName().toStdString();

    // The source's host goes over; its login and password follow while the
    // target's were equal at the start and not typed into since.
    source->cbConnectionHost->setEditText(QStringLiteral("gamma"));
    EXPECT_EQ(Project->GetTargetPrefs()->Host, QStringLiteral("gamma"));
    EXPECT_EQ(target->cbConnectionHost->currentText(), QStringLiteral("gamma"));
    EXPECT_EQ(target->beDatabase->text(), QStringLiteral("Archive"));
    // Both sides began with "sa" and "one", so these edits carry over, to the target's fields and
    // to its prefs alike.
    source->edLogin->setText(QStringLiteral("admin"));
    source->edPassword->setText(QStringLiteral("two"));
    EXPECT_EQ(target->edLogin->text(), QStringLiteral("admin"));
    EXPECT_EQ(Project->GetTargetPrefs()->Login, QStringLiteral("admin"));
    EXPECT_EQ(target->edPassword->text(), QStringLiteral("two"));
    EXPECT_EQ(Project->GetTargetPrefs()->Password, QStringLiteral("two"));
    // The host did not change the source's login.
    EXPECT_EQ(Project->GetSourcePrefs()->Login, QStringLiteral("admin"));

    // Once typed into, the target's login keeps its own text; the password
    // still follows.
    target->edLogin->setText(QStringLiteral("reader"));
    // Login and password are tracked separately: "owner" stops at the source because the target's
    // login was typed into, while "three" still reaches the target's password.
    source->edLogin->setText(QStringLiteral("owner"));
    source->edPassword->setText(QStringLiteral("three"));
    EXPECT_EQ(target->edLogin->text(), QStringLiteral("reader"));
    EXPECT_EQ(Project->GetTargetPrefs()->Login, QStringLiteral("reader"));
    EXPECT_EQ(Project->GetTargetPrefs()->Password, QStringLiteral("three"));
    // A new host keeps the target's own login too.
    source->cbConnectionHost->setEditText(QStringLiteral("delta"));
    EXPECT_EQ(Project->GetTargetPrefs()->Login, QStringLiteral("reader"));

    // Unticking ends the link but does not bring back the host the target had before. It stays at
    // delta, not beta, and the source's move to epsilon no longer reaches it.
    wizard->cbBothDbsSameServer->setChecked(false);
    EXPECT_TRUE(target->cbConnectionHost->isEnabled());
    source->cbConnectionHost->setEditText(QStringLiteral("epsilon"));
    EXPECT_EQ(Project->GetTargetPrefs()->Host, QStringLiteral("delta"));
}

// The counterpart of the test above: with "sa" against "reader" and "one" against "two" at the
// start, later edits of the source's login and password must leave the target's alone, even though
// the box is ticked.
TEST_F(CompareWizardFrames, LoginsThatDifferAtTheStartDoNotFollow)
{
    PointDatabase(Project->GetSourceDatabase(), QStringLiteral("alpha"), QStringLiteral("sa"),
                  QStringLiteral("one"), QStringLiteral("Shop"));
    PointDatabase(Project->GetTargetDatabase(), QStringLiteral("beta"), QStringLiteral("reader"),
                  QStringLiteral("two"), QStringLiteral("Shop"));
    TfmCompareWizard *wizard = OpenWizard();
    ASSERT_TRUE(wizard);
    TfrMsSrvConnectKelvane *source = Connect(wizard, 0);
    TfrMsSrvConnectKelvane *target = Connect(wizard, 1);
    ASSERT_TRUE(source && target);
    wizard->cbBothDbsSameServer->setChecked(true);
    source->edLogin->setText(QStringLiteral("admin"));
    source->edPassword->setText(QStringLiteral("three"));
    EXPECT_EQ(target->edLogin->text(), QStringLiteral("reader"));
    EXPECT_EQ(target->edPassword->text(), QStringLiteral("two"));
}

// Connects both databases anew for every edit, changes one control on one side, and expects both
// connections to drop and the project to be marked.
TEST_F(CompareWizardFrames, EveryEditOnThePageDisconnectsBothDatabasesAndMarksTheProject)
{
    ServeDatabases();
    TfmCompareWizard *wizard = OpenWizard();
    ASSERT_TRUE(wizard);
    wizard->show();
    // Indexed by the side number that each table entry carries.
    TfrMsSrvConnectKelvane *frames[2] = {Connect(wizard, 0), Connect(wizard, 1)};
    ASSERT_TRUE(frames[0] && frames[1]);

    struct TEdit {
        const char *name;
        int side;
        // Makes the edit, and a second one that puts the value back.
        std::function<void(TfrMsSrvConnectKelvane *, bool back)> edit;
    };
    // The values put back must match those of ServeDatabases, because the next round logs in with
    // them again.
    const TEdit edits[] = {
        {"source host", 0,
         [](TfrMsSrvConnectKelvane *f, bool back) {
             // A trailing space changes the text without naming another server, as in "alpha" to
             // "alpha " and back. Trimming restores the original whether or not the prefs kept the
             // space.
             const QString host = f->Prefs()->Host;
             f->cbConnectionHost->setEditText(back ? host.trimmed() : host + QLatin1Char(' '));
         }},
        {"target login", 1,
         [](TfrMsSrvConnectKelvane *f, bool back) { f->edLogin->setText(back ? QStringLiteral("sa") : QStringLiteral("sb")); }},
        {"source password", 0,
         [](TfrMsSrvConnectKelvane *f, bool back) {
             f->edPassword->setText(back ? QStringLiteral("Secret#1") : QStringLiteral("x"));
         }},
        {"target database", 1,
         [](TfrMsSrvConnectKelvane *f, bool back) { f->beDatabase->setText(back ? QStringLiteral("Shop") : QStringLiteral("S")); }},
        {"source authentication", 0,
         [](TfrMsSrvConnectKelvane *f, bool back) { (back ? f->rbSQLAuth : f->rbWinAuth)->click(); }},
        {"target connection timeout", 1,
         [](TfrMsSrvConnectKelvane *f, bool back) { f->seConnectionTimeout->setValue(f->seConnectionTimeout->value() + (back ? -1 : 1)); }},
        {"source command timeout", 0,
         [](TfrMsSrvConnectKelvane *f, bool back) { f->seCommandTimeout->setValue(f->seCommandTimeout->value() + (back ? -1 : 1)); }},
    };
    for (const TEdit &e : edits) {
        SCOPED_TRACE(e.name);
        // The previous round left both sides disconnected, so each round has to connect again
        // before a disconnect can be observed.
        ASSERT_TRUE(Project->ConnectDatabases()) << Asked(mtError).join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(Project->GetSourceDatabase()->IsConnected());
        ASSERT_TRUE(Project->GetTargetDatabase()->IsConnected());
        // Reset after connecting and before the edit, so a set flag can come only from the edit.
        Project->SetModified(false);
        e.edit(frames[e.side], false);
        EXPECT_TRUE(Project->IsModified());
        EXPECT_FALSE(Project->GetSourceDatabase()->IsConnected());
        EXPECT_FALSE(Project->GetTargetDatabase()->IsConnected());
        EXPECT_TRUE(wizard->SaveProjectButton()->isEnabled());
        e.edit(frames[e.side], true);
    }
}

// The lines of a definition pane that carry a diff format.
int FormattedLines(const TfrmTextDiff *pane)
{
    int count = 0;
    // Counts lines, not formatted stretches: a line with several formats adds one, and an empty
    // pane gives 0.
    for (int line = 0; line < pane->meObjectDef->lines(); ++line)
        count += pane->LineFormat(line).isEmpty() ? 0 : 1;
    return count;
}

TEST_F(CompareWizardFrames, TheAnalysisProposesTheRenamedTableWithBothDefinitionsHighlighted)
{
    // The comparison runs as the application runs it: the progress view
    // and the analysis thread, the view closing itself at the end.
    Project.reset();
    // Both registrations are made between dropping the old project and creating the new one, so
    // they are in place before the new model exists.
    RegisterProgressViewClasses();
    RegisterMsKelvaneProcessThread();
    // The destructor also runs when a failed ASSERT leaves the test early, so the progress view
    // registration cannot leak into later tests in the same process.
    struct TRestore {
        ~TRestore() { SetProjectFormClass(pfkProgressView, {}); }
    } restore;
    Project = std::make_unique<TCompareProjectModel>();
    // Reads the current set, adds one flag and writes it back, which keeps the other confirmations
    // as they were.
    TEnvConfirmations confirmations = AppSettings->GetConfirmations();
    confirmations.setFlag(encCloseProgress, true);
    AppSettings->SetConfirmations(confirmations);
    const QString pair = FixtureText(QStringLiteral("wizard-renamed-2012.fixture"));
    ASSERT_FALSE(pair.isEmpty());
    // Both servers get the same fixture text; the database name, RoadA or RoadB, selects which
    // half of the pair a side works with.
    Serve(pair, QStringLiteral("RoadA"), pair, QStringLiteral("RoadB"));
    PointDatabase(Project->GetSourceDatabase(), Project->GetSourcePrefs()->Host, QStringLiteral("sa"),
                  QStringLiteral("Secret#1"), QStringLiteral("RoadA"));
    PointDatabase(Project->GetTargetDatabase(), Project->GetTargetPrefs()->Host, QStringLiteral("sa"),
                  QStringLiteral("Secret#1"), QStringLiteral("RoadB"));
    AppSettings->SetHighlightDefinitions(true);
    TfmCompareWizard *wizard = OpenWizard();
    ASSERT_TRUE(wizard);
    wizard->show();
    TkvlCompareOptions *options = Project->GetCompareOptions();
    // Both options are set before the first Next, since the run below expects to stop at page 2
    // and then at page 3.
    options->SetShowObjectsList(true);
    options->SetAnalyzeRenamedObjects(true);
    Answer = mrYes;
    wizard->NextButton()->click();
    ASSERT_EQ(wizard->GetActivePage(), 1) << Asked(mtError).join(QLatin1Char('\n')).toStdString();
    // Tables only: the pair's other kinds have renames of their own.
    TkvlCompareCollectionsList *collections = Project->GetRootItem()->Collections.get();
    // A missing list skips the loop. Otherwise every listed type except tables and schemas is
    // switched off before the next step.
    for (int i = 0; collections && i < collections->GetCount(); ++i) {
        const TkvlObjectType type = collections->GetItems(i)->ObjectType;
        if (type != otTableList && type != otSchemaList)
            options->GetOptionsByType(type)->SetEnabled(false);
    }
    wizard->NextButton()->click();
    // Each page is asserted on its own, so a failure prints the errors of the step that stopped
    // the run.
    ASSERT_EQ(wizard->GetActivePage(), 2) << Asked(mtError).join(QLatin1Char('\n')).toStdString();
    wizard->NextButton()->click();
    ASSERT_EQ(wizard->GetActivePage(), 3) << Asked(mtError).join(QLatin1Char('\n')).toStdString();

    QStandardItem *tables = nullptr;
    for (int row = 0; row < wizard->RenamedModel->rowCount(); ++row) {
        // Compares the start of the text, so anything the group node shows after the word does not
        // matter.
        if (wizard->RenamedModel->item(row, 0)->text().startsWith(QStringLiteral("Tables")))
            tables = wizard->RenamedModel->item(row, 0);
    }
    ASSERT_TRUE(tables);
    QStandardItem *node = nullptr;
    for (int row = 0; row < tables->rowCount(); ++row) {
        if (tables->child(row, 0)->text().contains(QStringLiteral("Invoices")))
            node = tables->child(row, 0);
    }
    ASSERT_TRUE(node);
    // Column 0 holds the source name and column 1 of the same row the target name, so Invoices in
    // RoadA must be paired with Bills in RoadB.
    EXPECT_TRUE(tables->child(node->row(), 1)->text().contains(QStringLiteral("Bills")));
    TkvlRenamedItem *renamed = TWizardCheckModel::PairOf(node);
    ASSERT_TRUE(renamed);
    // The check box has to mirror the pair's Accepted flag; whether the proposal starts out
    // accepted is left open.
    EXPECT_EQ(TWizardCheckModel::CheckOf(node), renamed->Accepted ? Qt::Checked : Qt::Unchecked);

    // Selecting the row asks for the two definitions. Their diff may still be pending when this
    // call returns, hence the wait below.
    wizard->tlRenamed->setCurrentIndex(node->index());
    QElapsedTimer waited;
    waited.start();
    // Keeps the event loop turning, at most 50 ms of events per pass, until the diff is ready.
    // After 10 seconds it gives up, and the assert that follows turns the timeout into a failure.
    while (DefinitionDiffPending(wizard->frmSourceTextDiff) && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_FALSE(DefinitionDiffPending(wizard->frmSourceTextDiff));
    EXPECT_TRUE(wizard->frmSourceTextDiff->meObjectDef->WholeText().contains(QStringLiteral("Invoices")));
    EXPECT_TRUE(wizard->frmTargetTextDiff->meObjectDef->WholeText().contains(QStringLiteral("Bills")));
    EXPECT_GT(FormattedLines(wizard->frmSourceTextDiff), 0);
    EXPECT_GT(FormattedLines(wizard->frmTargetTextDiff), 0);
    // Equal line counts keep the two panes level, so a row on the left faces its counterpart on
    // the right.
    EXPECT_EQ(wizard->frmSourceTextDiff->meObjectDef->lines(), wizard->frmTargetTextDiff->meObjectDef->lines());

    // "&Compare" runs the second phase and the wizard closes asking nothing.
    ASSERT_EQ(wizard->NextButton()->text(), QStringLiteral("&Compare"));
    // A QPointer turns null when its object is deleted, so the assert after the click proves the
    // wizard still exists before its members are read.
    QPointer<TfmCompareWizard> guard = wizard;
    Questions.clear();
    wizard->NextButton()->click();
    EXPECT_TRUE(Questions.empty()) << Asked(mtError).join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(guard);
    // At this point the wizard has been hidden and flagged as closing, but not yet destroyed.
    EXPECT_TRUE(wizard->ClosingAfterCompare);
    EXPECT_FALSE(wizard->isVisible());
}

} // namespace
