// The project model: the wizard's steps over fixture servers, the schema
// check and the excluded objects of an analysis, closing and saving, the
// captions of the project's windows and the script editor's run.

#include "ProjectModelSupport.h"

#include "QStringPrinter.h"
#include "app/BaseProjectOptions.h"
#include "app/RenamedPairs.h"
#include "compare/BaseDbKelvaneItems.h"
#include "compare/BaseDbKelvaneOptions.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QPointer>

#include <gtest/gtest.h>

using namespace projectfakes;

namespace
{

// The helpers look items up through Project on each call and keep no pointers of their own, so a
// test that analyses again gets the items of the latest analysis. Each lookup returns null when
// nothing matches, and the tests assert the result before they use it.
class CompareProjectModel : public TProjectModelTest
{
protected:
    // Connects both sides of the 2008 pair and analyses them once.
    void ConnectAndAnalyze2008()
    {
        // The order matters: the servers must answer before the login, and the kinds are switched
        // off between connecting and analysing, because OnlyTables needs the root's collections
        // and the analysis must not ask the fixtures for kinds they cannot answer. A failed ASSERT
        // here leaves this helper only, and the calling test goes on.
        Serve(Shop2008Source(), QStringLiteral("Shop"), Shop2008TargetWithSales(), QStringLiteral("Shop"));
        ASSERT_TRUE(Project->ConnectDatabases());
        OnlyTables();
        // Starting from true makes the check below meaningful: a false afterwards can only have
        // been written by AnalyzeObjects.
        bool stop = true;
        Project->AnalyzeObjects(stop, true);
        ASSERT_FALSE(stop) << ProgressError().toStdString();
        ASSERT_TRUE(Tables());
    }

    // The fixtures answer the tables, their parts and the schemas: every
    // other kind of the root is switched off.
    void OnlyTables()
    {
        // An empty list would let the loop switch off nothing and pass silently, so it is refused
        // first. The callers connect the databases before they come here.
        TkvlCompareCollectionsList *collections = Project->GetRootItem()->Collections.get();
        ASSERT_TRUE(collections && collections->GetCount() > 0);
        for (int i = 0; i < collections->GetCount(); ++i) {
            const TkvlObjectType type = collections->GetItems(i)->ObjectType;
            // Schemas stay enabled beside the tables. Each kind is switched off through the
            // project's options, so the setting holds for later analyses in the same test until
            // the options are changed again.
            if (type != otTableList && type != otSchemaList)
                Project->GetCompareOptions()->GetOptionsByType(type)->SetEnabled(false);
        }
    }

    QString ProgressError() const
    {
        // An empty string means either that no error was recorded or that the view is not the fake
        // one. Tests that depend on the view itself cast it again and assert it.
        auto *view = dynamic_cast<TFakeProgressView *>(Project->GetProgressView());
        return view ? view->Error : QString();
    }

    TkvlCompareItemsCollection *Tables() const
    {
        TkvlCompareCollectionsList *collections = Project->GetRootItem()->Collections.get();
        // The null check sits in the loop condition, so a root without collections falls through
        // to the null result, just like a root without a table list.
        for (int i = 0; collections && i < collections->GetCount(); ++i) {
            if (collections->GetItems(i)->ObjectType == otTableList)
                return collections->GetItems(i);
        }
        return nullptr;
    }

    // The first table pair of a kind: 0 in both, 1 source only, 2 target only.
    TkvlCompareItem *TablePair(int kind) const
    {
        // The choice follows the collection's order, so the same kind gives the same item as long
        // as the analysis and its order stay unchanged. Calling with 1 and then 2 gives the two
        // halves of a possible rename.
        TkvlCompareItemsCollection *tables = Tables();
        for (int i = 0; tables && i < tables->Count(); ++i) {
            TkvlCompareItem *item = tables->GetItems(i);
            if ((kind == 0 && item->HasBothObjects()) || (kind == 1 && item->IsSourceOnly()) ||
                (kind == 2 && item->IsTargetOnly()))
                return item;
        }
        return nullptr;
    }

    // The item of the current analysis whose object on the side is named so.
    TkvlCompareItem *TableNamed(const QString &name) const
    {
        TkvlCompareItemsCollection *tables = Tables();
        for (int i = 0; tables && i < tables->Count(); ++i) {
            TkvlCompareItem *item = tables->GetItems(i);
            // Both sides are tried because a source-only item has no object on side 1 and a
            // target-only item none on side 0. The null check before GetName covers the missing
            // half.
            for (int side = 0; side < 2; ++side)
                if (item->GetObjects(side) && item->GetObjects(side)->GetName() == name)
                    return item;
        }
        return nullptr;
    }
};

// ---- the wizard's steps ----------------------------------------------------

TEST_F(CompareProjectModel, NextOnAConnectedUnmodifiedProjectAsksAboutVersionsWithoutLoggingInAgain)
{
    // A 2008 source against a 2012 target is what raises the version question. The 2008 pair used
    // by ConnectAndAnalyze2008 would not show this step.
    Serve(Shop2008Source(), QStringLiteral("Shop"), Props2012(), QStringLiteral("Props"));
    TFakeWizard *wizard = AddWizard();
    ASSERT_TRUE(wizard);

    Answer = mrYes;
    // The argument lets the step ask its questions. With true the differing versions are put to
    // the user, while the last part of this test passes false and moves on from the same state
    // without a dialog.
    Project->NextStep(true);
    ASSERT_EQ(wizard->Page, 1) << Asked(mtError).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(wizard->HelpContextSet, 3620);
    const QStringList versionQuestion = Asked(mtConfirmation);
    ASSERT_EQ(versionQuestion.size(), 1);
    EXPECT_TRUE(
        versionQuestion[0].startsWith(QStringLiteral("Databases that you are comparing have different "
                                                     "versions.")));
    EXPECT_EQ(CountJournal(*Source, QStringLiteral("login")) > 0, true);
    EXPECT_EQ(CountJournal(*Target, QStringLiteral("login")) > 0, true);

    // Back on the first page: the databases stay connected.
    Project->PreviousStep();
    EXPECT_EQ(wizard->Page, 0);
    EXPECT_EQ(wizard->HelpContextSet, 3610);
    // The counters are taken after going back and before the second step, so the equalities below
    // compare the state around that step alone. A new login would raise a count, and any batch
    // sent to the source would appear after the journal mark.
    const int sourceLogins = CountJournal(*Source, QStringLiteral("login"));
    const int targetLogins = CountJournal(*Target, QStringLiteral("login"));
    const size_t sourceJournal = Source->Model().Journal().size();
    Questions.clear();
    Answer = mrNo;
    Project->NextStep(true);
    EXPECT_EQ(Asked(mtConfirmation).size(), 1);
    // Refusing the version question leaves the wizard on page 0, although both databases are
    // connected and the question was asked a second time.
    EXPECT_EQ(wizard->Page, 0);
    EXPECT_EQ(CountJournal(*Source, QStringLiteral("login")), sourceLogins);
    EXPECT_EQ(CountJournal(*Target, QStringLiteral("login")), targetLogins);
    EXPECT_EQ(BatchesSince(*Source, sourceJournal), QStringList());

    // Without the question the same step goes on.
    Questions.clear();
    Project->NextStep(false);
    EXPECT_TRUE(Questions.empty());
    EXPECT_EQ(wizard->Page, 1);
}

TEST_F(CompareProjectModel, AFailedConnectionNamesItsSide)
{
    Serve(Shop2008Source(), QStringLiteral("Shop"), Props2012(), QStringLiteral("Props"));
    // Only the target gets a wrong password while the source can still log in, so the prefix in
    // the message must come from the side that failed and not from the side that was tried first.
    Project->GetTargetPrefs()->Password = QStringLiteral("wrong");
    try {
        Project->ConnectDatabases();
        FAIL() << "the target connected with a wrong password";
    } catch (const kv::EDbError &e) {
        // The server's error goes on as it was, its side in front.
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Target Database: "))) << e.Message().toStdString();
    }
    // The target's password is put right again before the source is broken. Otherwise two sides
    // would be wrong at once and the prefix would no longer prove which failure was reported.
    Project->GetTargetPrefs()->Password = QStringLiteral("Secret#1");
    Project->GetSourcePrefs()->Database = QStringLiteral("NoSuchDb");
    try {
        Project->ConnectDatabases();
        FAIL() << "an unknown source database connected";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Source Database: "))) << e.Message().toStdString();
    }
}

TEST_F(CompareProjectModel, TheLastWizardStepFollowsThePageTheOptionsAndTheRenamedPairs)
{
    ConnectAndAnalyze2008();
    TkvlCompareItem *sourceOnly = TablePair(1);
    TkvlCompareItem *targetOnly = TablePair(2);
    ASSERT_TRUE(sourceOnly && targetOnly);
    TFakeWizard *wizard = AddWizard();
    TkvlCompareOptions *options = Project->GetCompareOptions();

    // An excludedPair is added to the list like an ordinary pair, but its source item is excluded.
    // It tells apart a list that has entries from a list that has pairs to offer.
    enum { noPair, pair, excludedPair };
    struct TCase {
        int page;
        bool objectsList;
        bool renamed;
        bool onlyDatabase;
        int pairs;
        bool last;
    };
    // The rows work as pairs that differ in one input. On page 1 the step is last with neither
    // option set, and either option alone adds a page; with only the database enabled it is last
    // again despite both. On page 2 the renamed option needs a counted pair: noPair and
    // excludedPair give last, pair does not.
    const TCase cases[] = {
        {0, false, false, false, noPair, false}, {1, false, false, false, noPair, true},
        {1, true, false, false, noPair, false},  {1, false, true, false, noPair, false},
        {1, true, true, true, noPair, true},     {2, true, false, false, pair, true},
        {2, true, true, false, noPair, true},    {2, true, true, false, excludedPair, true},
        {2, true, true, false, pair, false},     {3, true, true, false, pair, true},
        {3, true, false, false, pair, false},    {4, true, true, false, pair, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "page " << c.page << " list " << c.objectsList << " renamed " << c.renamed
                     << " database only " << c.onlyDatabase << " pairs " << c.pairs);
        wizard->Page = c.page;
        options->SetShowObjectsList(c.objectsList);
        options->SetAnalyzeRenamedObjects(c.renamed);
        for (int i = 0; i < options->GetCount(); ++i) {
            TkvlCompareOptionsCollection *typeOptions = options->GetItems(i);
            // Without onlyDatabase every kind is enabled again, which undoes OnlyTables. That does
            // no harm here, since the loop asks for the step's verdict and runs no further
            // analysis.
            typeOptions->SetEnabled(!c.onlyDatabase || typeOptions->ObjectType == otDatabase);
        }
        // The same two items serve every row, so the list is emptied and the exclusion set anew
        // each time. Without this a pair or an exclusion from one row would decide the next.
        Project->GetRenamedPairs()->Clear();
        sourceOnly->SetExcluded(c.pairs == excludedPair);
        if (c.pairs != noPair)
            Project->GetRenamedPairs()->AddPair(sourceOnly, targetOnly);
        // The count is checked beside the verdict so that a wrong row shows its cause. An
        // excludedPair is in the list and still counts as 0.
        EXPECT_EQ(Project->CountRenamedPairs(), c.pairs == pair ? 1 : 0);
        EXPECT_EQ(Project->IsLastWizardStep(), c.last);
    }
}

TEST_F(CompareProjectModel, OneNextOnTheOptionsPageRunsBothPhasesAndShowsTheView)
{
    Serve(Shop2008Source(), QStringLiteral("Shop"), Shop2008TargetWithSales(), QStringLiteral("Shop"));
    // A guarded pointer is needed because the wizard is destroyed during this test. It turns null
    // at that moment, where a plain pointer would dangle.
    QPointer<TFakeWizard> wizard = AddWizard();
    Project->NextStep(false);
    ASSERT_EQ(wizard->Page, 1) << Asked(mtError).join(QLatin1Char('\n')).toStdString();
    // The kinds can be switched off only after the first step has connected, and before the second
    // one starts the analysis. With both options off, page 1 is the last page and the next step
    // runs the analysis and the comparison in one go.
    OnlyTables();
    Project->GetCompareOptions()->SetShowObjectsList(false);
    Project->GetCompareOptions()->SetAnalyzeRenamedObjects(false);
    Log().events.clear();

    Project->NextStep(false);
    EXPECT_EQ(ProgressError(), QString());
    EXPECT_TRUE(Log().events.contains(QStringLiteral("phase 0")));
    EXPECT_TRUE(Log().events.contains(QStringLiteral("phase 1")));
    EXPECT_TRUE(Log().events.contains(QStringLiteral("wizard closed")));
    EXPECT_TRUE(Project->GetViewForm());
    EXPECT_TRUE(Project->IsAnalyzed());
    EXPECT_FALSE(Project->GetTouchedTypes().IsEmpty());
    EXPECT_TRUE(Asked(mtError).isEmpty());
    // A deferred delete is carried out when its event is delivered, and no event loop runs here.
    // Delivering these events by hand is what lets the next two lines see the wizard gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(wizard);
    EXPECT_FALSE(Project->GetWizard());
}

TEST_F(CompareProjectModel, ModifiedCompareOptionsAskBeforeTheyAreAnalysedAgain)
{
    ConnectAndAnalyze2008();
    TFakeWizard *wizard = AddWizard();
    // Showing the objects list keeps page 1 from being the last step, so the step under test leads
    // to page 2 and not straight into the comparison.
    Project->GetCompareOptions()->SetShowObjectsList(true);
    Project->SetWizardPage(1);
    // With true the call marks the compare properties as modified, not just the project. That mark
    // raises the question about analysing again; the closing tests pass false to make a project
    // that merely needs saving.
    ASSERT_TRUE(Project->MarkModified(true));
    EXPECT_TRUE(Project->IsPropertiesModified());

    for (int answer : {int(mrNo), int(mrYes)}) {
        SCOPED_TRACE(answer);
        wizard->Page = 1;
        // Page and mark are set again in each round, so the second answer meets the same starting
        // point whatever the first round left behind.
        Project->MarkModified(true);
        Log().events.clear();
        Questions.clear();
        Answer = answer;
        Project->NextStep(false);
        ASSERT_EQ(Asked(mtConfirmation).size(), 1);
        EXPECT_EQ(
            Asked(mtConfirmation)[0],
            QStringLiteral("Compare properties have been modified. Do you want to re-analyze objects?"));
        // The answer decides only whether phase 0 runs. Both rounds fill the summary and arrive on
        // page 2, so refusing means going on with the objects already analysed.
        EXPECT_EQ(Log().events.contains(QStringLiteral("phase 0")), answer == mrYes);
        EXPECT_TRUE(Log().events.contains(QStringLiteral("fill summary")));
        EXPECT_EQ(wizard->Page, 2);
    }
}

// ---- the schema check and the excluded objects -----------------------------

TEST_F(CompareProjectModel, ASchemaMappingNeedsBothSchemasBeforeAnythingIsLoaded)
{
    Serve(Shop2008Source(), QStringLiteral("Shop"), Shop2008TargetWithSales(), QStringLiteral("Shop"));
    ASSERT_TRUE(Project->ConnectDatabases());
    OnlyTables();
    struct TCase {
        QString sourceSchema;
        QString targetSchema;
        QString error;
    };
    // A null error text marks a mapping that must pass. The sales schema is found on the target
    // but not on the source, so swapping the two names turns an accepted mapping into a refused
    // one. The last row passes with other letter case, so names are matched without regard to it.
    const TCase cases[] = {
        {QStringLiteral("x"), QStringLiteral("dbo"), QStringLiteral("Schema 'x' not found")},
        {QStringLiteral("dbo"), QStringLiteral("x]; DROP TABLE t --"),
         QStringLiteral("Schema 'x]; DROP TABLE t --' not found")},
        // The built-in dbo counts as a schema of either side.
        {QStringLiteral("sales"), QStringLiteral("dbo"), QStringLiteral("Schema 'sales' not found")},
        {QStringLiteral("dbo"), QStringLiteral("sales"), QString()},
        {QStringLiteral("DBO"), QStringLiteral("Sales"), QString()},
    };
    const QRegularExpression schemaQuery(QStringLiteral("FROM sys\\.schemas s"));
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.sourceSchema.toStdString() + " -> " + c.targetSchema.toStdString());
        Project->GetCompareOptions()->SetSourceSchema(c.sourceSchema);
        Project->GetCompareOptions()->SetTargetSchema(c.targetSchema);
        // The marks limit the later check to batches sent by this case. Without them the
        // connection's own batches, and those of earlier rows, would be held against the schema
        // query.
        const size_t sourceMark = Source->Model().Journal().size();
        const size_t targetMark = Target->Model().Journal().size();
        Questions.clear();
        Log().events.clear();
        // Starting from false makes the refused rows prove that the check itself sets stop. In
        // those rows phase 0 must be absent from the log as well.
        bool stop = false;
        Project->AnalyzeObjects(stop, true);
        EXPECT_EQ(stop, !c.error.isEmpty()) << ProgressError().toStdString();
        EXPECT_EQ(Asked(mtError), c.error.isEmpty() ? QStringList() : QStringList{c.error});
        EXPECT_EQ(Log().events.contains(QStringLiteral("phase 0")), c.error.isEmpty());
        if (c.error.isEmpty())
            continue;
        // Only the schema names were read.
        for (const QString &batch : BatchesSince(*Source, sourceMark) + BatchesSince(*Target, targetMark))
            EXPECT_TRUE(schemaQuery.match(batch).hasMatch()) << batch.toStdString();
    }
}

TEST_F(CompareProjectModel, TheSourceKeyOfAnItemDecidesWhetherItIsExcluded)
{
    ConnectAndAnalyze2008();
    const TkvlCompareItem *both = TablePair(0);
    const TkvlCompareItem *sourceOnly = TablePair(1);
    const TkvlCompareItem *targetOnly = TablePair(2);
    ASSERT_TRUE(both && sourceOnly && targetOnly);
    // Names and keys are copied as strings before the loop, because every row analyses again. The
    // items found here belong to the first analysis, so the checks fetch the current ones through
    // TableNamed.
    const QString bothName = both->GetObjects(0)->GetName();
    const QString sourceOnlyName = sourceOnly->GetObjects(0)->GetName();
    const QString targetOnlyName = targetOnly->GetObjects(1)->GetName();
    const QString bothSourceKey = TCompareProjectModel::GetExclusionKey(both, 0);
    const QString bothTargetKey = TCompareProjectModel::GetExclusionKey(both, 1);
    const QString sourceOnlyKey = TCompareProjectModel::GetExclusionKey(sourceOnly, 0);
    const QString targetOnlyKey = TCompareProjectModel::GetExclusionKey(targetOnly, 1);

    struct TCase {
        const char *name;
        QStringList sourceList;
        QStringList targetList;
        bool bothExcluded;
        bool sourceOnlyExcluded;
        bool targetOnlyExcluded;
    };
    // Where a source object exists, its key in list 0 decides, and the target key of a pair has no
    // effect. Only an item without a source object is looked up in list 1. The last row shows that
    // the lists are not interchangeable: the right key in the wrong list excludes nothing.
    const TCase cases[] = {
        {"nothing listed", {}, {}, false, false, false},
        {"source key of a pair", {bothSourceKey}, {}, true, false, false},
        {"target key of a pair", {}, {bothTargetKey}, false, false, false},
        {"source key of a source-only item", {sourceOnlyKey}, {}, false, true, false},
        {"target key of a target-only item", {}, {targetOnlyKey}, false, false, true},
        {"target-only key in the source list", {targetOnlyKey}, {}, false, false, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The accessor hands out the stored list itself, so the assignment replaces what the
        // previous row put there. Both sides are written in each row, empty ones included.
        Project->GetOptions()->GetExcludedObjects(0) = c.sourceList;
        Project->GetOptions()->GetExcludedObjects(1) = c.targetList;
        bool stop = true;
        Project->AnalyzeObjects(stop, true);
        ASSERT_FALSE(stop);
        ASSERT_TRUE(TableNamed(bothName) && TableNamed(sourceOnlyName) && TableNamed(targetOnlyName));
        EXPECT_EQ(TableNamed(bothName)->IsExcluded(), c.bothExcluded);
        EXPECT_EQ(TableNamed(sourceOnlyName)->IsExcluded(), c.sourceOnlyExcluded);
        EXPECT_EQ(TableNamed(targetOnlyName)->IsExcluded(), c.targetOnlyExcluded);
    }
}

TEST_F(CompareProjectModel, AnExclusionKeyIsTheKindAndTheNameWithoutSchema)
{
    ConnectAndAnalyze2008();
    TkvlCompareItem *both = TablePair(0);
    ASSERT_TRUE(both);
    const QString name = both->GetObjects(0)->GetName();
    // With an image index of 7 and a table named Orders the key would be 7_Orders. Both sides of
    // this pair give the same key, because the name is the same and the index belongs to the item
    // and not to a side.
    const QString expected = QString::number(both->GetImageIndex()) + QLatin1Char('_') + name;
    ASSERT_NE(both->GetImageIndex(), -1);
    EXPECT_EQ(TCompareProjectModel::GetExclusionKey(both, 0), expected);
    EXPECT_EQ(TCompareProjectModel::GetExclusionKey(both, 1), expected);
    // The same table in another schema keeps its key, as stored files
    // expect.
    ASSERT_EQ(both->GetObjects(0)->GetNameSpace(), QStringLiteral("dbo"));
    // Two tables of the same name in different schemas therefore share one key, and excluding one
    // excludes the other. Adding the schema to the key would make the entries in stored lists
    // match nothing.
    both->GetObjects(0)->SetNameSpace(QStringLiteral("sales"));
    EXPECT_EQ(TCompareProjectModel::GetExclusionKey(both, 0), expected);
}

// ---- renamed pairs across a new search ---------------------------------------

TEST_F(CompareProjectModel, ARefusedRenamedPairStaysRefusedWhenFoundAgain)
{
    ConnectAndAnalyze2008();
    TkvlCompareItemsCollection *tables = Tables();
    ASSERT_TRUE(tables);
    std::vector<TkvlCompareItem *> sourceOnly, targetOnly;
    for (int i = 0; i < tables->Count(); ++i) {
        if (tables->GetItems(i)->IsSourceOnly())
            sourceOnly.push_back(tables->GetItems(i));
        if (tables->GetItems(i)->IsTargetOnly())
            targetOnly.push_back(tables->GetItems(i));
    }
    // Two source-only tables are needed to form two candidates for one target: the first will be
    // found again, the second will not.
    ASSERT_GE(sourceOnly.size(), 2u);
    ASSERT_GE(targetOnly.size(), 1u);
    TkvlRenamedCollection *pairs = Project->GetRenamedPairs();
    pairs->AddPair(sourceOnly[0], targetOnly[0])->Accepted = false;
    pairs->AddPair(sourceOnly[1], targetOnly[0])->Accepted = false;
    // The choices are set aside before the analysis, which leaves the list of pairs empty. Taken
    // afterwards, the backup would have nothing to hold.
    pairs->BackupChoices();

    // A new analysis: the search finds the first candidate again only.
    bool stop = true;
    Project->AnalyzeObjects(stop, true);
    ASSERT_FALSE(stop);
    EXPECT_EQ(pairs->Count(), 0);
    // The halves are collected afresh because the pairs must refer to items of the new analysis.
    // Index 0 is the same table as before as long as both analyses list the tables in the same
    // order.
    std::vector<TkvlCompareItem *> again[2];
    for (int i = 0; i < Tables()->Count(); ++i) {
        TkvlCompareItem *item = Tables()->GetItems(i);
        if (item->IsSourceOnly())
            again[0].push_back(item);
        if (item->IsTargetOnly())
            again[1].push_back(item);
    }
    ASSERT_GE(again[0].size(), 2u);
    ASSERT_GE(again[1].size(), 1u);
    pairs->AddPair(again[0][0], again[1][0]);
    // A new pair starts out accepted, so a false afterwards must come from the backup. Restoring
    // adds no pair for the second candidate, which was not found again, and it uses the backup up.
    pairs->RestoreChoices();
    ASSERT_EQ(pairs->Count(), 1);
    EXPECT_FALSE(pairs->GetItems(0)->Accepted);
    EXPECT_FALSE(pairs->HasBackup());

    // The candidate that vanished lost its refusal: a later search that
    // finds it again proposes it accepted.
    pairs->BackupChoices();
    // The backup just taken holds one choice, the refusal of the first candidate. Adding the
    // second candidate now finds no stored choice for it, so it keeps the accepted state of a new
    // pair.
    pairs->Clear();
    pairs->AddPair(again[0][1], again[1][0]);
    pairs->RestoreChoices();
    ASSERT_EQ(pairs->Count(), 1);
    EXPECT_TRUE(pairs->GetItems(0)->Accepted);
}

// ---- closing and saving ----------------------------------------------------

TEST_F(CompareProjectModel, ClosingSavesAModifiedProjectWithoutAQuestionWhenAutoSaveIsOn)
{
    SetConfirmations(encAutoSaveProject);
    const QString path = Path(QStringLiteral("auto.vqx"));
    // With a file name set the project is no longer a new one, so saving needs no input dialog.
    // That leaves the automatic save as the only way for the file to appear.
    Project->SetFileName(path);
    Project->MarkModified(false);
    Questions.clear();
    EXPECT_TRUE(Project->QueryCloseProject(nullptr));
    EXPECT_TRUE(Questions.empty());
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(Project->IsModified());
}

TEST_F(CompareProjectModel, ClosingANewModifiedProjectAsksForItsFileName)
{
    SetConfirmations(encAutoSaveProject);
    Project->MarkModified(false);
    // The automatic save spares the question whether to save, but a new project has no path to
    // write to. InputValue is what the fake dialog returns as the typed name.
    InputValue = Path(QStringLiteral("named.vqx"));
    EXPECT_TRUE(Project->QueryCloseProject(nullptr));
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(Questions[0].Kind, TDialogQuestion::dkInput);
    // The proposed name: a new project in the folder of new projects.
    EXPECT_EQ(Questions[0].Value,
              TCompareProjectModel::DefaultProjectFolder() + QStringLiteral("/New Project"));
    EXPECT_EQ(Project->GetFileName(), InputValue);
    EXPECT_TRUE(QFileInfo::exists(InputValue));

    // Cancelling the name keeps the project open and modified.
    auto other = std::make_unique<TCompareProjectModel>();
    other->MarkModified(false);
    Questions.clear();
    InputAnswer = mrCancel;
    EXPECT_FALSE(other->QueryCloseProject(nullptr));
    EXPECT_TRUE(other->IsModified());
    EXPECT_TRUE(other->IsNewProject());
}

TEST_F(CompareProjectModel, AFailedSaveShowsTheErrorAndKeepsTheProjectOpen)
{
    SetConfirmations(encAutoSaveProject);
    // A folder cannot be made below a file, whoever runs the test.
    WriteFile(QStringLiteral("blocker"), "x");
    const QString path = Path(QStringLiteral("blocker/sub/p.vqx"));
    Project->SetFileName(path);
    // Two windows are opened so that the test can see that nothing was freed: a failed save must
    // stop the closing before the windows are touched. The guarded pointers would turn null if it
    // did not.
    QPointer<TFakeView> view = AddWindow<TFakeView>(pfkProjectView);
    QPointer<TFakeWizard> wizard = AddWizard();
    Project->MarkModified(false);
    Questions.clear();

    EXPECT_FALSE(Project->QueryCloseProject(nullptr));
    const QStringList errors = Asked(mtError);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("p.vqx"))) << errors[0].toStdString();
    EXPECT_TRUE(Project->IsModified());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(view && wizard);
    EXPECT_EQ(Project->GetForms()->Count(), 2);
    EXPECT_EQ(Project->GetViewForm(), view.data());
}

TEST_F(CompareProjectModel, TheCloseQuestionAndItsCheckBox)
{
    struct TCase {
        int answer;
        bool tick;
        bool closes;
        bool stillAsked;
    };
    // Closing follows the answer and the setting follows the tick, independently of each other.
    // The last row is the telling one: answering no keeps the project open, yet the tick still
    // switches the question off.
    const TCase cases[] = {
        {mrYes, false, true, true},
        {mrYes, true, true, false},
        {mrNo, false, false, true},
        {mrNo, true, false, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "answer " << c.answer << " tick " << c.tick);
        // A ticked row clears the flag in the shared settings, so it is set again for each row.
        // Otherwise the row after it would see no question at all.
        SetConfirmations(encConfirmCloseProject);
        // A fresh project is unmodified, so the close question is the only one that can come up,
        // with no question about saving mixed in.
        auto project = std::make_unique<TCompareProjectModel>();
        QPointer<QWidget> view = project->GetForms()->Add(pfkProjectView)->GetForm();
        Questions.clear();
        Answer = c.answer;
        Tick = c.tick;
        EXPECT_EQ(project->QueryCloseProject(nullptr), c.closes);
        ASSERT_EQ(Asked(mtConfirmation),
                  QStringList{QStringLiteral("Do you wish to close project 'New Project'?")});
        EXPECT_EQ(Questions[0].CheckText, QStringLiteral("Do not show this dialog again"));
        EXPECT_EQ(AppSettings->GetConfirmations().testFlag(encConfirmCloseProject), c.stillAsked);
        EXPECT_EQ(bool(view), !c.closes);
        // After a refusal the window is still open and has to be freed here. After a closing there
        // is nothing left in the list to free.
        project->GetForms()->FreeForms();
    }
}

TEST_F(CompareProjectModel, ClosingFreesEveryWindowButTheOneThatCloses)
{
    SetConfirmations({});
    QPointer<QWidget> view = Project->GetForms()->Add(pfkProjectView)->GetForm();
    QPointer<QWidget> editor = Project->GetForms()->Add(pfkScriptEditor)->GetForm();
    QPointer<QWidget> wizard = Project->GetForms()->Add(pfkCompareWizard)->GetForm();
    // The window passed in is the one that is already closing and must not be deleted under its
    // own feet. All other windows of the project are freed before the call returns.
    EXPECT_TRUE(Project->QueryCloseProject(editor));
    EXPECT_FALSE(view);
    EXPECT_FALSE(wizard);
    ASSERT_TRUE(editor);
    // It outlives the project, which it no longer shows.
    Project.reset();
    ASSERT_TRUE(editor);
    // The window must drop its pointer when the project goes, since it can still be asked for a
    // caption. Without a project the caption is the bare title with no suffix.
    EXPECT_EQ(static_cast<TfmChild *>(editor.data())->ProjectModel(), nullptr);
    EXPECT_EQ(static_cast<TfmChild *>(editor.data())->BuildCaption(), QStringLiteral("editor"));
    // The project that listed the window is gone, so the test has to delete it itself.
    delete editor.data();
}

TEST_F(CompareProjectModel, TheSaveQuestionOnClosingAndFreeingAProjectThatAsksNothing)
{
    SetConfirmations({});
    const QString path = Path(QStringLiteral("asked.vqx"));
    Project->SetFileName(path);
    Project->MarkModified(false);
    Answer = mrYes;
    // Ticking the box together with a yes turns on the automatic save, which the flag check below
    // confirms. A project closed after that would be saved without this question.
    Tick = true;
    EXPECT_TRUE(Project->QueryCloseProject(nullptr));
    ASSERT_EQ(Asked(mtConfirmation).size(), 1);
    EXPECT_EQ(Asked(mtConfirmation)[0],
              QStringLiteral("Project 'asked' has been changed.\r\nDo you wish to save project?"));
    EXPECT_EQ(Questions[0].CheckText, QStringLiteral("Always save projects on exit"));
    EXPECT_TRUE(AppSettings->GetConfirmations().testFlag(encAutoSaveProject));
    EXPECT_TRUE(QFileInfo::exists(path));

    // A modified project that is freed without closing asks nothing.
    SetConfirmations(encConfirmCloseProject);
    // The project counts as modified again after its save, and the close question is enabled.
    // Silence on reset then shows that the destructor asks nothing: the questions belong to
    // QueryCloseProject.
    Project->MarkModified(false);
    Questions.clear();
    Project.reset();
    EXPECT_TRUE(Questions.empty());
}

TEST_F(CompareProjectModel, SavingAnsweredNoKeepsTheFileAsItWas)
{
    SetConfirmations({});
    const QString path = Path(QStringLiteral("kept.vqx"));
    Project->SetFileName(path);
    Project->MarkModified(false);
    Answer = mrNo;
    // A no to saving still closes the project, unlike a no to the close question, which keeps it
    // open. The changes are dropped and no file is written.
    EXPECT_TRUE(Project->QueryCloseProject(nullptr));
    EXPECT_FALSE(QFileInfo::exists(path));
}

// ---- captions, script runs -------------------------------------------------

TEST_F(CompareProjectModel, EveryWindowShowsTheProjectStateInListOrder)
{
    // The order of these three calls is the order expected in the log, because the captions are
    // refreshed along the list of windows. The star at the end of a caption marks a modified
    // project.
    AddWindow<TFakeView>(pfkProjectView);
    AddWizard();
    AddWindow<TFakeEditor>(pfkScriptEditor);
    Log().events.clear();
    Project->MarkModified(false);
    EXPECT_EQ(Log().events,
              (QStringList{QStringLiteral("view -[New Project]*"), QStringLiteral("wizard -[New Project]*"),
                           QStringLiteral("editor -[New Project]*")}));

    const QString path = Path(QStringLiteral("Sales.vqx"));
    Log().events.clear();
    Project->SetFileName(path);
    EXPECT_EQ(Log().events.first(), QStringLiteral("view -[Sales]*"));
    QString caption;
    // The flag chooses between the full path and the bare name without folder and extension. The
    // text is appended to what the string already holds, hence the clear before the second call.
    TCompareProjectModel::AppendProjectCaption(Project.get(), false, caption);
    EXPECT_EQ(caption, QStringLiteral(" -[") + path + QStringLiteral("]*"));
    caption.clear();
    TCompareProjectModel::AppendProjectCaption(Project.get(), true, caption);
    EXPECT_EQ(caption, QStringLiteral(" -[Sales]*"));
}

TEST_F(CompareProjectModel, AnExecutedScriptIsWaitedForAndItsEditorClosed)
{
    AddWindow<TFakeView>(pfkProjectView);
    for (bool messages : {false, true}) {
        SCOPED_TRACE(messages);
        // The switch decides whether the fake run leaves messages behind. Without messages the
        // editor is closed after the run, with messages it stays open for the user to read them.
        TFakeEditor::MessagesAfterRun() = messages;
        Project->OpenInScriptEditor(QStringLiteral("SELECT 1"), true);
        EXPECT_FALSE(Project->GetScriptExecuting());
        TFakeEditor *editor = nullptr;
        for (QWidget *window : Project->GetForms()->Forms())
            if (auto *e = dynamic_cast<TFakeEditor *>(window))
                editor = e;
        ASSERT_TRUE(editor);
        // The text arrives with a byte order mark in front, so a comparison with the bare script
        // would fail.
        EXPECT_EQ(editor->Text, QString(QChar(0xFEFF)) + QStringLiteral("SELECT 1"));
        EXPECT_EQ(editor->DatabaseIndex, 1);
        QPointer<TFakeEditor> guard = editor;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(bool(guard), messages);
        // In the first round the editor is already gone and the pointer is null, which delete
        // accepts. In the second it has survived and must go before the next test.
        delete guard.data();
    }
    // The switch is static and outlives the test, so it is put back for the tests that follow.
    TFakeEditor::MessagesAfterRun() = false;
}

TEST_F(CompareProjectModel, ARunningScriptRefusesRecomparing)
{
    // The flag alone stands in for a running script, and no editor is opened. An empty log then
    // shows that Recompare turned back before it started a phase or touched a window.
    Project->SetScriptExecuting(true);
    Log().events.clear();
    Project->Recompare(true);
    EXPECT_TRUE(Log().events.isEmpty());
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(Questions[0].Message,
              QStringLiteral("The operation cannot be performed, because the script is being executed now"));
    // The static form accepts a missing project and reports that nothing is running.
    EXPECT_FALSE(TCompareProjectModel::IsScriptExecuting(nullptr));
    Project->SetScriptExecuting(false);
}

// ---- the list of open projects, the last connections, the frames ----------

class TFakeContainer : public IProjectContainer
{
public:
    // The fake just records names and removed projects, in the order they arrive. Opening and
    // closing projects are stubs that do nothing, so a test can rely on the two lists and on
    // ClosingAll alone.
    void AddToRecent(const QString &fileName) override { Recent << fileName; }
    void RemoveProject(TCompareProjectModel *project) override { Removed.push_back(project); }
    bool IsClosingAll() const override { return ClosingAll; }
    TCompareProjectModel *OpenProject(const QString &, TCompareProjectModel *, const QString &) override
    {
        return nullptr;
    }
    bool CloseProject(TCompareProjectModel *, QWidget *) override { return false; }
    QStringList Recent;
    std::vector<TCompareProjectModel *> Removed;
    bool ClosingAll = false;
};

TEST_F(CompareProjectModel, TheListOfOpenProjectsHearsOfNamesAndFreedProjects)
{
    TFakeContainer container;
    SetProjectContainer(&container);
    const QString path = Path(QStringLiteral("listed.vqx"));
    Project->SetFileName(path);
    // The same name set twice must reach the recent list once, which the comparison with a single
    // entry checks.
    Project->SetFileName(path);
    EXPECT_EQ(container.Recent, QStringList{path});

    // While the main window closes every project nobody is asked.
    SetConfirmations(encConfirmCloseProject);
    container.ClosingAll = true;
    Questions.clear();
    EXPECT_TRUE(Project->QueryCloseProject(nullptr));
    EXPECT_TRUE(Questions.empty());

    // The address is kept for comparison only and is not used as an object after the reset. The
    // container stays registered until the project is gone, or it would miss the removal, and is
    // unregistered before this function ends because it lives on the stack.
    TCompareProjectModel *freed = Project.get();
    Project.reset();
    SetProjectContainer(nullptr);
    EXPECT_EQ(container.Removed, std::vector<TCompareProjectModel *>{freed});
}

TEST_F(CompareProjectModel, EachSideKeepsItsOwnLastConnection)
{
    Project->GetSourcePrefs()->Host = QStringLiteral("src-host");
    Project->GetSourcePrefs()->Login = QStringLiteral("src-user");
    Project->GetTargetPrefs()->Host = QStringLiteral("tgt-host");
    Project->GetTargetPrefs()->Login = QStringLiteral("tgt-user");
    // SaveLastConnection gets just the prefs object and has to tell the side from it. If both
    // sides shared one stored entry, the second call would overwrite the first and the source
    // checks below would read tgt-host.
    Project->SaveLastConnection(Project->GetSourcePrefs());
    Project->SaveLastConnection(Project->GetTargetPrefs());
    EXPECT_TRUE(Project->GetSourcePrefs()->Hosts.IndexOf(QStringLiteral("src-host")) >= 0);

    // A second project has none of these values itself, so what it loads can only have come from
    // the stored settings.
    TCompareProjectModel other;
    other.LoadLastConnection(other.GetSourcePrefs());
    other.LoadLastConnection(other.GetTargetPrefs());
    EXPECT_EQ(other.GetSourcePrefs()->Host, QStringLiteral("src-host"));
    EXPECT_EQ(other.GetSourcePrefs()->Login, QStringLiteral("src-user"));
    EXPECT_EQ(other.GetTargetPrefs()->Host, QStringLiteral("tgt-host"));
    EXPECT_EQ(other.GetTargetPrefs()->Login, QStringLiteral("tgt-user"));
}

TEST_F(CompareProjectModel, TheConnectFrameComesFromTheWindowClassFactory)
{
    int side = -1;
    TCompareProjectModel *project = nullptr;
    // The factory captures local variables by reference. It is cleared at the end of the test,
    // because a later call would otherwise write to variables that no longer exist.
    SetMsConnectFrameClass([&](QWidget *owner, TConnectionPrefs *, int frameSide,
                               TCompareProjectModel *frameProject) -> QWidget * {
        side = frameSide;
        project = frameProject;
        return new QWidget(owner);
    });
    QWidget parent;
    // The frame is created as a child of parent, which deletes it when the test ends. The side is
    // derived from the prefs object passed in: the target prefs give 1.
    EXPECT_TRUE(Project->CreateConnectFrame(&parent, Project->GetTargetPrefs(), false));
    EXPECT_EQ(side, 1);
    EXPECT_EQ(project, Project.get());
    SetMsConnectFrameClass({});
}

TEST_F(CompareProjectModel, AComparisonWithRenamedPairsToApplyCannotBeStopped)
{
    ConnectAndAnalyze2008();
    auto *view = dynamic_cast<TFakeProgressView *>(Project->GetProgressView());
    ASSERT_TRUE(view);
    bool stop = true;
    Project->CompareObjects(stop);
    EXPECT_FALSE(stop);
    EXPECT_TRUE(view->CanStop);
    // The first comparison ran without pairs and could be stopped. A pair added like this is
    // accepted from the start, so there is now a rename to apply and the next run takes the stop
    // away.
    Project->GetRenamedPairs()->AddPair(TablePair(1), TablePair(2));
    Project->CompareObjects(stop);
    EXPECT_FALSE(view->CanStop);
    // A failed phase leaves stop set.
    view->Error = QStringLiteral("lost");
    Project->CompareObjects(stop);
    EXPECT_TRUE(stop);
}

TEST_F(CompareProjectModel, AReEditedProjectTakesOverTheWindowsOfTheOneItReplaces)
{
    const QString path = Path(QStringLiteral("Origin.vqx"));
    Project->SetFileName(path);
    QPointer<TFakeView> view = AddWindow<TFakeView>(pfkProjectView);
    ASSERT_TRUE(view);
    auto edited = std::make_unique<TCompareProjectModel>();
    // The edited project has no file name of its own and shows its origin's name in the caption.
    // The star comes from its own modified state.
    edited->SetOrigin(Project.get());
    edited->MarkModified(false);
    QString caption;
    TCompareProjectModel::AppendProjectCaption(edited.get(), true, caption);
    EXPECT_EQ(caption, QStringLiteral(" -[Origin]*"));

    Log().events.clear();
    bool stop = true;
    // The comparison is the moment of the takeover: the existing view moves to the edited
    // project's list and is filled again, and the origin keeps no window. The same view object
    // goes on, so the user's window is not closed and reopened.
    edited->CompareObjects(stop);
    EXPECT_FALSE(stop);
    EXPECT_EQ(edited->GetViewForm(), view.data());
    EXPECT_EQ(Project->GetForms()->Count(), 0);
    EXPECT_EQ(view->ProjectModel(), edited.get());
    EXPECT_TRUE(Log().events.contains(QStringLiteral("view filled")));
    edited->GetForms()->FreeForms();
}

TEST_F(CompareProjectModel, StoppingAPhaseReachesOnlyAThreadThatStillRuns)
{
    auto *view = dynamic_cast<TFakeProgressView *>(Project->GetProgressView());
    ASSERT_TRUE(view);
    // A deferred thread does not do its work at once, which gives DuringRun a thread that is still
    // running when it asks for the stop.
    TFakeThread::Deferred() = true;
    QStringList seen;
    view->DuringRun = [&](IProcessThread *thread) {
        EXPECT_EQ(Project->GetThread(), thread);
        // With true the call also waits for the thread. The log order shows it: the stop is
        // requested, then the wait begins, and phase 0 finishes within that wait. Afterwards the
        // project must know the thread as both stopped and finished.
        Project->StopProcessThread(true);
        seen << Log().events;
        EXPECT_TRUE(Project->IsStopRequested());
        EXPECT_TRUE(Project->IsThreadFinished());
        // A finished thread is not asked again.
        Log().events.clear();
        Project->StopProcessThread(true);
        seen << Log().events;
    };
    Log().events.clear();
    bool stop = true;
    Project->RunProcessThread(0, stop, false);
    TFakeThread::Deferred() = false;
    // Three entries in all means that the second request added none: both calls append to seen,
    // and the log was emptied between them.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("thread stop"), QStringLiteral("thread wait"),
                                 QStringLiteral("phase 0")}));
    EXPECT_FALSE(Project->GetThread());
    // Nothing runs: nothing to stop.
    Log().events.clear();
    Project->StopProcessThread(false);
    EXPECT_TRUE(Log().events.isEmpty());
}

} // namespace
