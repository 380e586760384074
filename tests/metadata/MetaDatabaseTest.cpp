/*
 * These tests check how metadata databases hold their connection settings and use them to reach a
 * host. Small subclasses stand in for a server: they fail or throw on request and record what they
 * saw, so the base classes' connect, assign and login logic runs without a network. Settings go
 * from a database to a host, either through CreateHost while connecting or through
 * AssignToHostReconnecting. The login dialog and the host list are shared by the whole process, so
 * the tests that touch them put them back at the end.
 */
#include "MetaModelFixture.h"
#include "metadata/ServObjMeta.h"
#include "metadata/Statements.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace
{

class TDbList : public TMetaDatabases
{
public:
    TDbList() : TMetaDatabases(nullptr, false, TMetaNamedItemClassOf<TTestDatabase>::Get()) {}
    TTestDatabase *AddDb(const QString &alias)
    {
        // The cast holds because the constructor gives the list TTestDatabase as its item class.
        // SetAlias refuses an exact duplicate, so adding "Prod" twice throws here, while "Prod"
        // and "PROD" can stand side by side.
        auto *db = static_cast<TTestDatabase *>(Add());
        db->SetAlias(alias);
        return db;
    }
};

// A database whose connect can be told to fail or throw.
class TSwitchDatabase : public TTestDatabase
{
public:
    using TTestDatabase::TTestDatabase;
    enum { Succeed, Fail, Throw } Mode = Succeed;
    bool SawConnecting = false;
    bool DoConnect() override
    {
        // The connecting state is over once Connect returns, so it has to be sampled from inside
        // the call.
        SawConnecting = IsConnecting();
        if (Mode == Throw)
            throw EMetaDatabaseError("unreachable");
        return Mode == Succeed;
    }
};

class TTestHost : public TServObjHost
{
public:
    // Tests set this directly to begin with a connected host without going through Connect.
    bool Connected = false;
    bool GetConnected() const override { return Connected; }
    bool Connect() override
    {
        // Throwing before the assignment leaves Connected as it was, which is false after a
        // Disconnect.
        if (FailConnect)
            throw EMetaDatabaseError("server gone");
        Connected = TServObjHost::Connect();
        return Connected;
    }
    void Disconnect() override { Connected = false; }
    bool FailConnect = false;
    void SetHostName(const QString &value) override
    {
        // The check runs before the base setter, so a refused name leaves the previous host name
        // in place.
        if (value == "bad")
            throw EMetaDatabaseError("bad host");
        TServObjHost::SetHostName(value);
    }
};

class THostDatabase : public TServObjDatabase
{
public:
    using TServObjDatabase::TServObjDatabase;
    QString GetPort() const override { return m_port; }
    void SetPort(const QString &value) override { m_port = value; }
    std::unique_ptr<TServObjHost> CreateHost() override
    {
        auto host = std::make_unique<TTestHost>();
        // Host name and port are both copied, since hosts are looked up by the two together.
        host->SetHostName(GetHost());
        host->SetPort(GetPort());
        return host;
    }

private:
    QString m_port;
};

// Installs a login dialog for the length of a block. The destructor removes it even when a failed
// ASSERT leaves the test early. A dialog that captures locals by reference needs this scope
// declared after them, so that it is removed before they go. Scopes don't nest, because the end of
// one clears the dialog instead of restoring an earlier one.
struct LoginDialogScope {
    explicit LoginDialogScope(TLoginDialogProc dialog) { SetLoginDialog(std::move(dialog)); }
    ~LoginDialogScope() { SetLoginDialog(nullptr); }
};

} // namespace

TEST(MetaDatabases, IndexOfAliasCaseVariants)
{
    struct Case {
        QStringList aliases;
        const char *alias;
        bool caseSensitive;
        int expected;
    };
    // An exact match wins over variants in case: "prod" is found at 2 behind "Prod" and "PROD",
    // and at 0 when it comes first. Without an exact match the last variant is taken, so {"Prod",
    // "PROD"} gives 1. A case-sensitive search accepts the exact spelling only and otherwise gives
    // -1.
    const Case cases[] = {
        {{"Prod", "PROD", "prod"}, "prod", false, 2}, {{"Prod", "PROD"}, "prod", false, 1},
        {{"prod", "PROD"}, "prod", false, 0},         {{"Prod", "PROD"}, "prod", true, -1},
        {{"Prod", "PROD", "prod"}, "PROD", true, 1},  {{}, "prod", false, -1},
    };
    for (const Case &c : cases) {
        TDbList list;
        for (const QString &alias : c.aliases)
            list.AddDb(alias);
        EXPECT_EQ(list.IndexOfAlias(c.alias, c.caseSensitive), c.expected)
            << c.aliases.join(',').toStdString();
    }
}

TEST(MetaDatabases, AliasesAreUniqueAndNamesFollowTheConnection)
{
    TDbList list;
    TTestDatabase *a = list.AddDb("Prod");
    TTestDatabase *b = list.AddDb("Test");
    // A refused alias must leave the old one in place, as the next check shows.
    EXPECT_THROW(b->SetAlias("Prod"), EMetaDatabaseError);
    EXPECT_EQ(b->GetAlias(), "Test");
    b->SetAlias("prod"); // aliases differ by case only: allowed
    EXPECT_EQ(b->GetAlias(), "prod");
    a->SetName("SalesDb");
    a->ResetModifications(false);

    // The name taken with the connection is found under the new name and
    // is no rename.
    auto source = NewMetaObject<TTestDatabase>();
    source->SetName("Archive");
    source->SetHost("srv");
    source->SetPort("1433");
    source->SetAliasUnchecked("Old");
    b->AssignConnectionWithName(source.get());
    EXPECT_EQ(b->GetName(), "Archive");
    EXPECT_EQ(list.Find("Archive"), b);
    EXPECT_FALSE(b->ModifyList().HasModification(mkRename));
    EXPECT_EQ(b->GetPort(), "1433");
    // The alias is copied without the uniqueness check.
    EXPECT_EQ(b->GetAlias(), "Old");

    QStringList hosts;
    a->SetHost("SRV");
    list.AddDb("x")->SetHost("other");
    // The three hosts are "SRV", "srv" (copied from source) and "other". Names differing only in
    // case are merged and the first spelling stays, which leaves two.
    list.FillHostNames(hosts);
    EXPECT_EQ(hosts, (QStringList{"SRV", "other"}));
}

TEST(MetaDatabase, PasswordsLoginPromptAndChanges)
{
    auto db = MakeLoadedDatabase({});
    db->SetName("Sales");
    db->SetLogin("sa");
    EXPECT_TRUE(db->ModifyList().HasModification(mkChanged));
    // Cleared between steps so that each check sees only the change made by the step before it.
    db->ResetModifications(false);

    db->SetEncryptedPassword(db->GetEncryptedPassword()); // empty round trip
    EXPECT_FALSE(db->IsModified());
    db->SetPassword("secret");
    EXPECT_FALSE(db->GetEncryptedPassword().contains("secret"));
    db->ResetModifications(false);
    // A text that is not in the stored form is taken as it stands.
    db->SetEncryptedPassword("plain");
    EXPECT_EQ(db->GetPassword(), "plain");
    EXPECT_TRUE(db->ModifyList().HasModification(mkChanged));

    // With the login prompt on, the stored password is cut off in both directions: reading gives
    // an empty text and writing is ignored, so "plain" survives the attempt to store "other".
    db->SetLoginPrompt(true);
    EXPECT_TRUE(db->GetEncryptedPassword().isEmpty());
    db->SetEncryptedPassword("other");
    EXPECT_EQ(db->GetPassword(), "plain");
}

TEST(MetaDatabase, ConnectAndDisconnect)
{
    auto db = NewMetaObject<TSwitchDatabase>();
    QStringList events;
    db->OnBeforeConnect = [&](TMetaDatabase *) { events << "before"; };
    db->OnAfterConnect = [&](TMetaDatabase *) { events << "after"; };
    db->OnBeforeDisconnect = [&](TMetaDatabase *) { events << "disconnect"; };

    db->Mode = TSwitchDatabase::Fail;
    EXPECT_FALSE(db->Connect());
    EXPECT_FALSE(db->IsConnected());
    db->Mode = TSwitchDatabase::Throw;
    EXPECT_THROW(db->Connect(), EMetaDatabaseError);
    EXPECT_FALSE(db->IsConnecting());
    EXPECT_FALSE(db->IsConnected());

    db->Mode = TSwitchDatabase::Succeed;
    // The table gives Disconnect something to empty; without it the count of 0 below would prove
    // nothing.
    db->TestTables()->AddTable("T");
    ASSERT_TRUE(db->Connect());
    EXPECT_TRUE(db->SawConnecting);
    EXPECT_TRUE(db->IsConnected());
    EXPECT_TRUE(db->Disconnect());
    EXPECT_FALSE(db->IsConnected());
    EXPECT_EQ(db->TestTables()->Count(), 0);
    EXPECT_FALSE(db->TestTables()->IsNamesLoaded());
    // Three attempts give three "before" entries, as the event fires ahead of the outcome. Only
    // the successful attempt adds "after", and the one disconnect ends the list.
    EXPECT_EQ(events, (QStringList{"before", "before", "before", "after", "disconnect"}));
}

TEST(Host, ReconnectingAssignKeepsTheHostConnected)
{
    auto db = NewMetaObject<TTestDatabase>();
    db->SetHost("srv2");
    db->SetLogin("me");
    TTestHost host;
    host.Connected = true;
    db->AssignToHostReconnecting(&host);
    EXPECT_TRUE(host.Connected);
    EXPECT_EQ(host.GetHostName(), "srv2");
    EXPECT_EQ(host.GetUserName(), "me");

    // SetHostName throws for this name, yet the host has to end up connected again.
    db->SetHost("bad");
    EXPECT_THROW(db->AssignToHostReconnecting(&host), EMetaDatabaseError);
    EXPECT_TRUE(host.Connected);

    // A reconnect that fails reports its error; when the assignment failed
    // as well, the assignment's error is the one reported.
    host.FailConnect = true;
    db->SetHost("srv3");
    // Caught by hand because both errors have the same type, and only the message tells which step
    // failed.
    try {
        db->AssignToHostReconnecting(&host);
        ADD_FAILURE() << "the failed reconnect was not reported";
    } catch (const EMetaDatabaseError &e) {
        EXPECT_EQ(e.Message(), "server gone");
    }
    // The assignment comes before the reconnect, so the new name stays although the reconnect
    // failed.
    EXPECT_EQ(host.GetHostName(), "srv3");
    // Starts from a connected host once more. FailConnect is still set, so this time both steps
    // fail.
    host.Connected = true;
    db->SetHost("bad");
    try {
        db->AssignToHostReconnecting(&host);
        ADD_FAILURE() << "the failed assignment was not reported";
    } catch (const EMetaDatabaseError &e) {
        EXPECT_EQ(e.Message(), "bad host");
    }
}

TEST(Host, LoginRunsOnTheMainThreadAndCancelLeavesCredentials)
{
    // QCoreApplication keeps references to argc and argv, so these are declared before it and
    // outlive it.
    int argc = 1;
    char name[] = "test";
    char *argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    // Qt allows one application object per process; one that already exists is used as it is.
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);

    QThread *dialogThread = nullptr;
    bool confirm = true;
    QString shownCaption, shownUser;
    // The dialog overwrites user and password even when it is about to answer false. That lets the
    // cancel case below show that the entered values are dropped.
    LoginDialogScope scope([&](const QString &caption, QString &user, QString &password) {
        dialogThread = QThread::currentThread();
        shownCaption = caption;
        shownUser = user;
        user = "entered";
        password = "pw";
        return confirm;
    });

    TTestHost host;
    host.SetHostName("srv");
    host.SetUserName("old");
    host.SetPassword("oldpw");
    host.SetLoginPrompt(true);

    // Polled by this thread while the worker writes it, hence atomic. The plain bool answer is
    // read only after join.
    std::atomic<bool> done{false};
    bool answer = false;
    std::thread worker([&] {
        answer = host.Connect();
        done = true;
    });
    QElapsedTimer guard;
    guard.start();
    // The worker's Connect needs the dialog to run on this thread, so events must be processed
    // while it waits. The loop ends when the worker is done or after five seconds.
    while (!done && guard.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    EXPECT_TRUE(answer);
    EXPECT_EQ(dialogThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(shownCaption, "srv");
    EXPECT_EQ(shownUser, "old");
    EXPECT_EQ(host.GetUserName(), "entered");
    EXPECT_EQ(host.GetPassword(), "pw");

    confirm = false;
    host.SetUserName("old");
    host.SetPassword("oldpw");
    // A cancelled dialog surfaces as EAbort from AskLogin, whereas Connect reports it as a plain
    // false.
    EXPECT_THROW(host.AskLogin(), EAbort);
    EXPECT_EQ(host.GetUserName(), "old");
    EXPECT_EQ(host.GetPassword(), "oldpw");
    EXPECT_FALSE(host.Connect());

    // Without a login prompt nobody is asked.
    dialogThread = nullptr;
    host.SetLoginPrompt(false);
    EXPECT_TRUE(host.Connect());
    // The dialog sets this pointer on each call, so null means it did not run.
    EXPECT_EQ(dialogThread, nullptr);
}

TEST(ServObjHostList, OneHostPerServerAndPort)
{
    // The list outlives a test; clearing it at both ends makes the counts start from 0 and leaves
    // no hosts behind.
    ServObjHostList().Clear();
    auto first = NewMetaObject<THostDatabase>();
    first->SetHost("Srv");
    auto second = NewMetaObject<THostDatabase>();
    second->SetHost("SRV");
    auto third = NewMetaObject<THostDatabase>();
    third->SetHost("srv");
    third->SetPort("1444");

    ASSERT_TRUE(first->Connect());
    ASSERT_TRUE(second->Connect());
    // "Srv" and "SRV" with an empty port share one host. The third database differs by its port,
    // 1444, and so adds a second.
    EXPECT_EQ(ServObjHostList().Count(), 1);
    ASSERT_TRUE(third->Connect());
    EXPECT_EQ(ServObjHostList().Count(), 2);
    EXPECT_EQ(ServObjHostList().FindHost("sRv", "", 0), ServObjHostList().GetItem(0));
    EXPECT_EQ(ServObjHostList().FindHost("SRV", "1444", 0), ServObjHostList().GetItem(1));
    // The last argument has to match too: with 1 in place of 0 nothing is found, though name and
    // port fit.
    EXPECT_EQ(ServObjHostList().FindHost("srv", "1444", 1), nullptr);
    EXPECT_EQ(ServObjHostList().FindHost("other", "", 0), nullptr);
    ServObjHostList().Clear();
}

TEST(ServObjDatabase, ConnectionCopies)
{
    auto target = NewMetaObject<THostDatabase>();
    // Set to false so that a copy is visible: a source of type TManagerDatabase leaves it alone,
    // while another THostDatabase brings its own true.
    target->UseDBInfoToConnectToHost = false;
    auto plain = NewMetaObject<TManagerDatabase>();
    plain->SetName("n");
    plain->StrFldsWidth = 33;
    plain->Selected = true;
    plain->GetToDoItems()->Add()->ObjectName = "x";
    target->AssignConnectionWithName(plain.get());
    EXPECT_FALSE(target->UseDBInfoToConnectToHost);
    EXPECT_EQ(target->StrFldsWidth, 33);
    // Selection and to-do items belong to the single entry and don't travel with the connection,
    // unlike StrFldsWidth.
    EXPECT_FALSE(target->Selected);
    EXPECT_EQ(target->GetToDoItems()->Count(), 0);

    auto other = NewMetaObject<THostDatabase>();
    target->AssignConnectionWithName(other.get());
    EXPECT_TRUE(target->UseDBInfoToConnectToHost);

    TManagerDatabases list(nullptr);
    TManagerDatabase *db = list.Add();
    db->SetName("Sales");
    db->SetHost("SRV");
    // The database name is compared with case and the host without; the port must agree as well.
    EXPECT_EQ(list.FindDatabase("Sales", "srv", "", 0), db);
    EXPECT_EQ(list.FindDatabase("sales", "srv", "", 0), nullptr);
    EXPECT_EQ(list.FindDatabase("Sales", "srv", "1", 0), nullptr);
}

TEST(Statements, StatementsKnowTheDatabaseOfTheirOwner)
{
    auto database = MakeLoadedDatabase({"T"});
    TBaseCompileSequence ofDatabase(static_cast<TMetaObject *>(database.get()));
    // A statement finds its database through the owner of its sequence, whether that is the
    // database itself or a table inside it. Without an owner the result is null.
    EXPECT_EQ(ofDatabase.Add()->GetDatabase(), database.get());
    TBaseCompileSequence ofTable(static_cast<TMetaObject *>(database->TestTables()->GetTable(0)));
    EXPECT_EQ(ofTable.Add()->GetDatabase(), database.get());
    TBaseCompileSequence orphan;
    EXPECT_EQ(orphan.Add()->GetDatabase(), nullptr);
}
