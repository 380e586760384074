// The connection frames of the wizard's Connection page: where a side's
// values come from, what each edit stores and reports, the required fields
// that stop Next before anything connects, the host list from the SQL
// Server Browser and the host history, the database picker against a
// fixture server, and the tunnelling frame that offers no tunnel.

#include "FakeBrowser.h"
#include "ProjectModelSupport.h"
#include "QStringPrinter.h"

#include "app/BaseProjectOptions.h"
#include "app/ConnectFrame.h"
#include "app/MsSelectDatabasesF.h"
#include "app/RequiredFields.h"
#include "app/TunnelingFm.h"
#include "app/fruMsSrvConnectKelvane.h"
#include "app/uSrvClassesKelvane.h"
#include "common/StringListStorage.h"
#include "gui/BaseQuenAppConsts.h"
#include "mssql/MSSQLDatabase.h"
#include "platform/DataAccessFixture.h"
#include "platform/IniFile.h"
#include "platform/KeyStore.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <functional>
#include <memory>

using namespace projectfakes;

namespace
{

// What the wizard's Next asks of the frames of a page before it goes on:
// the first required field left empty stops it with "<label> is not
// specified." and takes the focus. Spin boxes and fields that are hidden,
// disabled or take no focus are passed over.
bool CheckRequiredFieldsOf(QWidget *page, QString &refusal)
{
    // findChildren walks the whole tree, hidden widgets included, and yields children in creation
    // order. MakePage builds Source before Target, so a gap on the source side is reported ahead
    // of one on the target side.
    for (QWidget *widget : page->findChildren<QWidget *>()) {
        auto *required = dynamic_cast<IRequiredFields *>(widget);
        if (!required)
            continue;
        TLabelArray labels;
        required->GetRequiredLabels(labels);
        for (const TRequiredField &entry : labels) {
            QWidget *field = entry.Field;
            // isVisible is true only when every ancestor is shown too. On a page that was never
            // shown each field would be passed over and the answer would be true whatever the
            // fields hold, which is why MakePage ends with show.
            if (qobject_cast<QAbstractSpinBox *>(field) || !field->isVisible() || !field->isEnabled() ||
                field->focusPolicy() == Qt::NoFocus)
                continue;
            // A field that is neither a line edit nor a combo box leaves this empty, so it counts
            // as not specified.
            QString text;
            if (auto *edit = qobject_cast<QLineEdit *>(field))
                text = edit->text();
            else if (auto *combo = qobject_cast<QComboBox *>(field))
                text = combo->currentText();
            if (text.isEmpty()) {
                // The label's text is a copy, so the mnemonic mark is stripped from the message
                // and not from the label: "&Host" would give "Host is not specified."
                refusal = entry.Label->text().remove(QLatin1Char('&')) + QStringLiteral(" is not specified.");
                field->setFocus();
                return false;
            }
        }
    }
    // On success the refusal is left as the caller passed it, so callers start with an empty
    // string and compare against one.
    return true;
}

// Gives null when the side's inner frame is of another class. The tests use the result directly,
// so they rely on both sides being built with this one.
TfrMsSrvConnectKelvane *KelvaneFrame(TfrmConnection *frame)
{
    return qobject_cast<TfrMsSrvConnectKelvane *>(frame->ConnectFrame());
}

// Page owns both frames through Qt's parent link. Source and Target only point at them and are
// valid from MakePage until Page is reset. The frames are built on the raw pointer of Project, so
// the page has to go before the project it shows.
class ConnectFrames : public TProjectModelTest
{
protected:
    void SetUp() override
    {
        TProjectModelTest::SetUp();
        // Both settings are on as the common ground of the tests; a test that varies the second
        // one sets it anew before it builds its project.
        AppSettings->SetSavePasswords(true);
        AppSettings->SetLoadLastConnectInfo(true);
    }
    void TearDown() override
    {
        // The frames hold on to the project model, so they are destroyed before the base class
        // takes its share of the fixture down.
        Page.reset();
        TProjectModelTest::TearDown();
    }

    // The Connection page's two frames on a shown page.
    void MakePage()
    {
        Page = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(Page.get());
        // Side 0 is the source and side 1 the target, the same numbering SaveLastConnection below
        // uses. Creation order also decides whose required fields are asked first.
        Source = new TfrmConnection(Page.get(), 0, Project.get());
        Target = new TfrmConnection(Page.get(), 1, Project.get());
        layout->addWidget(Source);
        layout->addWidget(Target);
        Page->show();
    }
    // Types the side's values as a user would.
    static void Fill(TfrmConnection *frame, const QString &host, bool windows, const QString &login,
                     const QString &database)
    {
        TfrMsSrvConnectKelvane *connect = KelvaneFrame(frame);
        connect->cbConnectionHost->setEditText(host);
        (windows ? connect->rbWinAuth : connect->rbSQLAuth)->click();
        // setText also writes to a disabled edit, so login and password are filled under Windows
        // authentication too. The password is the same in every call because it is not among the
        // required fields.
        connect->edLogin->setText(login);
        connect->edPassword->setText(QStringLiteral("Secret#1"));
        connect->beDatabase->setText(database);
    }
    // Puts a connection into the place that new projects read their last one from, using the
    // side's own prefs as the carrier. No database is set, so none is there to come back later.
    void SaveLastConnection(int side, const QString &host, const QString &login, const QString &password)
    {
        TConnectionPrefs *prefs = side == 0 ? Project->GetSourcePrefs() : Project->GetTargetPrefs();
        prefs->Host = host;
        prefs->Login = login;
        prefs->Password = password;
        prefs->NTAuth = false;
        Project->SaveLastConnection(prefs);
        // Emptied after saving, so that a value seen in these prefs later has been loaded and is
        // not left over from here.
        prefs->Host.clear();
        prefs->Login.clear();
        prefs->Password.clear();
    }

    std::unique_ptr<QWidget> Page;
    TfrmConnection *Source = nullptr;
    TfrmConnection *Target = nullptr;
};

// ---- required fields ---------------------------------------------------------

TEST_F(ConnectFrames, AnEmptyRequiredFieldStopsNextBeforeAnyConnectionIsOpened)
{
    // Every session the sides open logs in to this in-memory server.
    auto model = kv::FixtureModel::FromText(Shop2008Source());
    // The factory is global to the process. The previous one is kept and put back at the end, or
    // later tests would get fixture sessions as well. All sessions share one model, so its journal
    // sees the logins of both sides.
    const kv::DbConnectionFactory previous =
        kv::SetDbConnectionFactory([model](const kv::DbConnectionSettings &s) {
            return std::unique_ptr<kv::DbConnection>(std::make_unique<kv::FixtureConnection>(model, s));
        });
    // The journal records other kinds of entries as well and grows from case to case, so only
    // logins are counted and each case compares with the number before it.
    const auto logins = [&model] {
        int count = 0;
        for (const kv::FixtureJournalEntry &entry : model->Journal())
            count += entry.kind == QLatin1String("login") ? 1 : 0;
        return count;
    };

    struct TCase {
        const char *name;
        const char *host;
        bool windows;
        const char *login;
        const char *database;
        const char *refusal; // empty: Next goes on
        const char *focused;
    };
    // Only the source varies. With the login empty under Windows authentication Next goes on,
    // because the login is then not in the required list at all; under SQL Server authentication
    // the same empty login stops it.
    const TCase cases[] = {
        {"empty host", "", false, "sa", "Shop", "Host is not specified.", "cbConnectionHost"},
        {"empty database", "127.0.0.1", false, "sa", "", "Database is not specified.", "beDatabase"},
        {"empty login", "127.0.0.1", false, "", "Shop", "Login is not specified.", "edLogin"},
        {"empty login, Windows", "127.0.0.1", true, "", "Shop", "", ""},
        {"all there", "127.0.0.1", false, "sa", "Shop", "", ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new project for each case, so no value typed in the case before can fill a field that
        // should be empty. The old page is already gone by now.
        Project = std::make_unique<TCompareProjectModel>();
        MakePage();
        Fill(Source, QString::fromLatin1(c.host), c.windows, QString::fromLatin1(c.login),
             QString::fromLatin1(c.database));
        // The target is complete in every case, so a refusal can only come from the source.
        Fill(Target, QStringLiteral("127.0.0.1"), false, QStringLiteral("sa"), QStringLiteral("Shop"));
        TfrMsSrvConnectKelvane *source = KelvaneFrame(Source);
        EXPECT_EQ(source->edLogin->isEnabled(), !c.windows);
        EXPECT_EQ(source->edPassword->isEnabled(), !c.windows);

        const int before = logins();
        QString refusal;
        const bool goesOn = CheckRequiredFieldsOf(Page.get(), refusal);
        EXPECT_EQ(refusal, QString::fromLatin1(c.refusal));
        // The first character of an empty literal is its terminating zero, so this expects Next to
        // go on exactly where the case names no refusal.
        EXPECT_EQ(goesOn, *c.refusal == 0);
        if (!goesOn) {
            // Page->focusWidget gives the child that last asked for the focus, even if the window
            // is not the active one. QApplication's focus widget would depend on window
            // activation.
            ASSERT_TRUE(Page->focusWidget());
            EXPECT_EQ(Page->focusWidget()->objectName(), QString::fromLatin1(c.focused));
            EXPECT_EQ(logins(), before);
        } else if (!c.windows) {
            // Only the "all there" case comes here. The typed values sit in the prefs until they
            // are applied to the databases, so this has to come before connecting.
            Project->ApplyConnectionPrefs();
            EXPECT_TRUE(Project->ConnectDatabases());
            // One login for each side is the least there can be; a side may open more sessions, so
            // the number is not pinned.
            EXPECT_GE(logins(), before + 2);
        }
        // The page goes first, then the project's forms, while the project that both were built on
        // still exists.
        Page.reset();
        Project->GetForms()->FreeForms();
    }
    kv::SetDbConnectionFactory(previous);
}

// The list drives Next, so both its order and its contents matter: the first empty entry is the
// one the user is told about.
TEST_F(ConnectFrames, TheRequiredFieldsAreTheEnabledVisibleOnesInOrder)
{
    MakePage();
    TfrMsSrvConnectKelvane *frame = KelvaneFrame(Target);
    // Asks the frame afresh at each call and writes every entry as label/field, which also catches
    // a field paired with the wrong label.
    const auto names = [frame] {
        TLabelArray labels;
        frame->GetRequiredLabels(labels);
        QStringList list;
        for (const TRequiredField &entry : labels)
            list << entry.Label->objectName() + QLatin1Char('/') + entry.Field->objectName();
        return list;
    };
    // Clicked outright, so the result does not depend on which authentication the frame starts
    // with.
    frame->rbSQLAuth->click();
    // The timeouts are listed although CheckRequiredFieldsOf passes over spin boxes. With both
    // host and database empty it is the host that is reported, as it comes first.
    EXPECT_EQ(names(), QStringList({"laConnectionHost/cbConnectionHost", "laLogin/edLogin",
                                    "laConnectionTimeout/seConnectionTimeout",
                                    "laCommandTimeout/seCommandTimeout", "laDatabase/beDatabase"}));
    frame->rbWinAuth->click();
    EXPECT_FALSE(names().contains("laLogin/edLogin"));
    // Both databases on one server: the target's host is not its own.
    Target->SetFrameEnabled(false);
    // Windows authentication is still chosen, so the login is missing for that reason, while host
    // and timeouts are missing because the server is shared.
    EXPECT_EQ(names(), QStringList({"laDatabase/beDatabase"}));
}

// ---- where the values come from ----------------------------------------------

TEST_F(ConnectFrames, ASideShowsTheFileOrTheLastConnectionOrTheProjectsValues)
{
    // Saved before any case runs, so it is on offer in all of them, including those that must not
    // use it.
    SaveLastConnection(0, QStringLiteral("lasthost"), QStringLiteral("lastuser"), QStringLiteral("lastpw"));

    // A project file with other values for the source.
    const QString path = Path(QStringLiteral("side.vqx"));
    {
        // This project lives only in the block. What the first case shows can therefore come from
        // the file alone.
        TCompareProjectModel other;
        TMSDatabase *database = other.GetSourceDatabase();
        database->SetHost(QStringLiteral("filehost"));
        database->SetLogin(QStringLiteral("fileuser"));
        database->SetPassword(QStringLiteral("filepw"));
        database->SetWinAuth(false);
        database->SetName(QStringLiteral("FileDb"));
        other.GetOptions()->SaveToFile(path, true);
    }

    struct TCase {
        const char *name;
        bool withFile;
        bool loadLast;
        bool saveLastPassword;
        const char *host, *login, *password, *database;
    };
    // The first row has the last connection switched on as well and still shows "filehost": the
    // file wins. In the second row the login comes back without its password, since saving the
    // last password is off.
    const TCase cases[] = {
        {"project file", true, true, false, "filehost", "fileuser", "filepw", "FileDb"},
        {"new, last connection", false, true, false, "lasthost", "lastuser", "", ""},
        {"new, last connection and password", false, true, true, "lasthost", "lastuser", "lastpw", ""},
        {"new, without the last connection", false, false, false, "", "", "", ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings are in place before the project and the frame are built, so whichever of
        // them reads a setting sees this row's value.
        AppSettings->SetLoadLastConnectInfo(c.loadLast);
        AppSettings->SaveLastPassword = c.saveLastPassword;
        Project = std::make_unique<TCompareProjectModel>();
        if (c.withFile) {
            Project->GetOptions()->LoadFromFile(path);
            // The options do the loading while the name belongs to the project model, so the two
            // are set one after the other.
            Project->SetFileName(path);
        }
        // The frame has no parent and is never shown; filling needs neither. It dies at the end of
        // the pass, before the next pass replaces the project under it.
        TfrmConnection frame(nullptr, 0, Project.get());
        TfrMsSrvConnectKelvane *connect = KelvaneFrame(&frame);
        EXPECT_EQ(connect->cbConnectionHost->currentText(), QString::fromLatin1(c.host));
        EXPECT_EQ(connect->edLogin->text(), QString::fromLatin1(c.login));
        EXPECT_EQ(connect->edPassword->text(), QString::fromLatin1(c.password));
        EXPECT_EQ(connect->beDatabase->text(), QString::fromLatin1(c.database));
        // The prefs have to agree with the edit. A password withheld from the edit but kept in the
        // prefs would still be used to connect.
        EXPECT_EQ(Project->GetSourcePrefs()->Password, QString::fromLatin1(c.password));
        // Filling is no edit of the user's.
        EXPECT_FALSE(connect->LoginChanged);
        EXPECT_FALSE(connect->PasswordChanged);
    }
}

// ---- edits -----------------------------------------------------------------------

TEST_F(ConnectFrames, EachEditStoresItsFieldAndReportsOnce)
{
    MakePage();
    int changes = 0;
    QObject *sender = nullptr;
    // The handler goes on the outer frame, yet the sender it receives is the inner one, as checked
    // for each edit below.
    Source->SetOnChange([&](QObject *s) {
        ++changes;
        sender = s;
    });
    TfrMsSrvConnectKelvane *frame = KelvaneFrame(Source);
    TConnectionPrefs *prefs = Project->GetSourcePrefs();

    struct TEdit {
        const char *name;
        std::function<void()> edit;
        std::function<bool()> stored;
    };
    // The edits run in this order on one frame. A radio button or spin box that already holds the
    // new state signals no change, so each step has to differ from what is there: "SQL Server"
    // comes after "Windows" to be a real switch.
    const TEdit edits[] = {
        {"host", [&] { frame->cbConnectionHost->setEditText(QStringLiteral("srv\\inst")); },
         [&] { return prefs->Host == QStringLiteral("srv\\inst"); }},
        {"login", [&] { frame->edLogin->setText(QStringLiteral("ann")); },
         [&] { return prefs->Login == QStringLiteral("ann") && frame->LoginChanged; }},
        {"password", [&] { frame->edPassword->setText(QStringLiteral("pw")); },
         [&] { return prefs->Password == QStringLiteral("pw") && frame->PasswordChanged; }},
        {"Windows", [&] { frame->rbWinAuth->click(); }, [&] { return prefs->NTAuth; }},
        {"SQL Server", [&] { frame->rbSQLAuth->click(); }, [&] { return !prefs->NTAuth; }},
        {"connection timeout", [&] { frame->seConnectionTimeout->setValue(45); },
         [&] { return prefs->ConnTimeout == 45; }},
        {"command timeout", [&] { frame->seCommandTimeout->setValue(3000); },
         [&] { return prefs->CommandTimeout == 3000; }},
        {"database", [&] { frame->beDatabase->setText(QStringLiteral("Sales")); },
         [&] { return prefs->Database == QStringLiteral("Sales"); }},
    };
    for (const TEdit &e : edits) {
        SCOPED_TRACE(e.name);
        changes = 0;
        e.edit();
        EXPECT_TRUE(e.stored());
        // Switching the authentication toggles two radio buttons, one off and one on, and must
        // still count as one change.
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(sender, frame);
    }
    // 3000 is the top of the range, so the value set above is the largest that is stored without
    // being cut down.
    EXPECT_EQ(frame->seCommandTimeout->maximum(), 3000);
    EXPECT_EQ(frame->seConnectionTimeout->minimum(), 0);

    // Silent setters and the other side's server: no change, no marks.
    changes = 0;
    // The edits above have set both marks, so they are cleared to show that nothing below sets
    // them again.
    frame->LoginChanged = frame->PasswordChanged = false;
    frame->SetLoginSilently(QStringLiteral("bob"));
    frame->SetPasswordSilently(QStringLiteral("pw2"));
    // Silent means no report and no mark; the value still has to reach the prefs, or the
    // connection would use the old login.
    EXPECT_EQ(prefs->Login, QStringLiteral("bob"));
    EXPECT_EQ(prefs->Password, QStringLiteral("pw2"));
    // The login is filled in here only to show that it is not taken over.
    TMsConnectionPrefsKelvane other;
    other.Host = QStringLiteral("shared");
    other.Login = QStringLiteral("carl");
    other.ConnTimeout = 99;
    Source->AssignPrefs(&other);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(frame->LoginChanged);
    EXPECT_FALSE(frame->PasswordChanged);
    // Host and timeout follow the other side, as they describe the shared server.
    EXPECT_EQ(frame->cbConnectionHost->currentText(), QStringLiteral("shared"));
    EXPECT_EQ(frame->seConnectionTimeout->value(), 99);
    // A side keeps its own login.
    EXPECT_EQ(frame->edLogin->text(), QStringLiteral("bob"));
    // The handler is back after the copy.
    frame->edLogin->setText(QStringLiteral("dave"));
    // The count was still 0 after the copy, so this 1 is the edit just made. A handler left
    // detached by AssignPrefs would give 0.
    EXPECT_EQ(changes, 1);
}

// Two rules meet on these controls: sharing the server switches off what describes the server, and
// the authentication switches the login and password. Neither may undo the other.
TEST_F(ConnectFrames, WithTheServerSharedTheDatabaseAndCredentialsStayUsable)
{
    MakePage();
    TfrMsSrvConnectKelvane *frame = KelvaneFrame(Target);
    // Without a host there is no server to list databases from, so the edit and its button are
    // both off until one is typed.
    frame->cbConnectionHost->setEditText(QString());
    EXPECT_FALSE(frame->beDatabase->isEnabled());
    EXPECT_FALSE(frame->buDatabase->isEnabled());
    frame->cbConnectionHost->setEditText(QStringLiteral("srv"));
    EXPECT_TRUE(frame->beDatabase->isEnabled());

    // Chosen before the server is shared, so the login and password are expected to be on in the
    // list below.
    frame->rbSQLAuth->click();
    Target->SetFrameEnabled(false);
    EXPECT_FALSE(frame->ControlsEnabled);
    for (QWidget *off : std::initializer_list<QWidget *>{frame->cbConnectionHost, frame->laConnectionHost,
                                                         frame->seConnectionTimeout, frame->seCommandTimeout})
        EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
    for (QWidget *on : std::initializer_list<QWidget *>{frame->beDatabase, frame->buDatabase, frame->edLogin,
                                                        frame->edPassword, frame->rbSQLAuth, frame->rbWinAuth,
                                                        frame->laDatabase, frame->laLogin})
        EXPECT_TRUE(on->isEnabled()) << on->objectName().toStdString();
    // The authentication still rules the login.
    frame->rbWinAuth->click();
    EXPECT_FALSE(frame->edLogin->isEnabled());
    // Switching the frame back on must not simply enable everything: Windows authentication is
    // still chosen, so the login and password stay off.
    Target->SetFrameEnabled(true);
    EXPECT_TRUE(frame->cbConnectionHost->isEnabled());
    EXPECT_FALSE(frame->edLogin->isEnabled());
    EXPECT_FALSE(frame->edPassword->isEnabled());
}

// ---- host list and history ---------------------------------------------------------

TEST_F(ConnectFrames, AnEmptyHostListIsFilledFromTheBrowserOrElseFromTheHistory)
{
    // The answer holds two instances of one machine. The default instance MSSQLSERVER is listed by
    // the machine name alone, "SRV1", the other as "SRV1\SALES".
    kv::test::TFakeBrowser browser(
        {kv::test::BrowserAnswer("ServerName;SRV1;InstanceName;MSSQLSERVER;tcp;1433;;"
                                 "ServerName;SRV1;InstanceName;SALES;tcp;1500;;")});
    kv::test::TFakeBrowser silent({}, false);
    struct TCase {
        const char *name;
        kv::test::TFakeBrowser *browser;
        QStringList expected;
    };
    const TCase cases[] = {
        {"Browser answers", &browser, {"SRV1", "SRV1\\SALES"}},
        {"nobody answers", &silent, {"hist1", "hist2"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TMsConnectionPrefsKelvane prefs;
        prefs.Hosts.SetStrings({"hist1", "hist2"});
        TfrMsSrvConnectKelvane frame(nullptr, &prefs);
        // The request goes to the fake browser's port on this machine instead of out to the
        // network. The 300 ms bound how long the silent case takes; the 5000 below are only an
        // upper limit for the wait.
        frame.BrowserTarget.address = QHostAddress(QHostAddress::LocalHost);
        frame.BrowserTarget.port = c.browser->Port();
        frame.BrowserTarget.timeoutMs = 300;
        frame.show();
        frame.cbConnectionHost->setEditText(QStringLiteral("typed"));
        // The spy has to exist before the list drops down, or a signal sent early would be missed
        // and the wait would fail.
        QSignalSpy filled(&frame, &TfrMsSrvConnect::HostListFilled);
        frame.cbConnectionHost->showPopup();
        // Filling is still under way when showPopup returns; the result arrives later through the
        // event loop.
        EXPECT_TRUE(frame.IsFillingHostList());
        // The interface goes on meanwhile; a second drop-down asks again nothing.
        frame.cbConnectionHost->showPopup();
        ASSERT_TRUE(filled.wait(5000));
        EXPECT_EQ(filled.count(), 1);
        EXPECT_EQ(frame.HostList(), c.expected);
        // The host typed stays, and is no edit.
        EXPECT_EQ(frame.cbConnectionHost->currentText(), QStringLiteral("typed"));
        frame.cbConnectionHost->hidePopup();
    }
    // Two drop-downs led to one request. The fake browser outlives the loop, so its count also
    // serves the check at the end.
    EXPECT_EQ(browser.RequestCount(), 1);
    EXPECT_EQ(browser.Request(), SqlBrowserRequest(false));

    // A list that holds entries opens without asking the network.
    TMsConnectionPrefsKelvane prefs;
    TfrMsSrvConnectKelvane frame(nullptr, &prefs);
    frame.BrowserTarget.address = QHostAddress(QHostAddress::LocalHost);
    frame.BrowserTarget.port = browser.Port();
    // One entry is enough to keep the list from being refilled, even with a browser that would
    // answer.
    frame.SetHostList({"known"});
    frame.show();
    frame.cbConnectionHost->showPopup();
    EXPECT_FALSE(frame.IsFillingHostList());
    frame.cbConnectionHost->hidePopup();
    EXPECT_EQ(browser.RequestCount(), 1);
}

TEST_F(ConnectFrames, TheHostHistoryKeepsFourteenEntriesWithTheCurrentHostFirst)
{
    const QString key = KVLConsts()->GetMRUKey() + QStringLiteral("Hosts");
    // A full history, host1 at the top and host14 at the bottom, so that any new host has to push
    // one out.
    QStringList stored;
    for (int i = 1; i <= 14; ++i)
        stored << QStringLiteral("host%1").arg(i);
    AddToMRUList(stored, QString(), key, QString(), 0);

    TMsConnectionPrefsKelvane prefs;
    prefs.Host = QStringLiteral("host9");
    {
        // The block ends the frame's life before the history is read back, the point by which the
        // host it holds has to be recorded.
        TfrMsSrvConnectKelvane frame(nullptr, &prefs);
        frame.AppConsts = TCompareProjectModel::GetAppConsts();
        frame.LoadFromPrefs();
        EXPECT_EQ(frame.HostList(), stored);
        frame.cbConnectionHost->setEditText(QStringLiteral("newhost"));
        EXPECT_EQ(prefs.Host, QStringLiteral("newhost"));
    }
    QStringList history;
    LoadMRUListFromRegistry(history, key);
    ASSERT_EQ(history.size(), 14);
    EXPECT_EQ(history.first(), QStringLiteral("newhost"));
    // "newhost" makes fifteen, so host14 drops off the end and host1 to host13 move down by one.
    // The host9 that the frame started with keeps its place, because the edit replaced it before
    // the frame closed.
    EXPECT_EQ(history.mid(1), stored.mid(0, 13));
    kv::TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKeyReadOnly(key));
    // The values are named by letters in list order: A is the first and N the fourteenth.
    EXPECT_EQ(reg.ReadString(QStringLiteral("A")), QStringLiteral("newhost"));
    EXPECT_EQ(reg.ReadString(QStringLiteral("N")), QStringLiteral("host13"));

    // A host already listed moves to the top.
    prefs.Host = QStringLiteral("host9");
    {
        TfrMsSrvConnectKelvane frame(nullptr, &prefs);
        frame.AppConsts = TCompareProjectModel::GetAppConsts();
        frame.LoadFromPrefs();
        EXPECT_EQ(frame.cbConnectionHost->currentText(), QStringLiteral("host9"));
    }
    LoadMRUListFromRegistry(history, key);
    ASSERT_EQ(history.size(), 14);
    // host9 was tenth and is moved, not added, so nothing drops out and the size stays at 14.
    EXPECT_EQ(history.mid(0, 3), QStringList({"host9", "newhost", "host1"}));

    // Both sides of a page: the host of the side closed first stays in the
    // history too.
    {
        TMsConnectionPrefsKelvane sourcePrefs, targetPrefs;
        sourcePrefs.Host = QStringLiteral("srcsrv");
        targetPrefs.Host = QStringLiteral("HOST9");
        auto source = std::make_unique<TfrMsSrvConnectKelvane>(nullptr, &sourcePrefs);
        auto target = std::make_unique<TfrMsSrvConnectKelvane>(nullptr, &targetPrefs);
        // Both frames load the same history before either is closed, so the target's own list
        // knows nothing of "srcsrv".
        for (TfrMsSrvConnectKelvane *frame : {source.get(), target.get()}) {
            frame->AppConsts = TCompareProjectModel::GetAppConsts();
            frame->LoadFromPrefs();
        }
        source.reset();
        target.reset();
    }
    LoadMRUListFromRegistry(history, key);
    ASSERT_EQ(history.size(), 14);
    // Closing the source gives srcsrv, host9, newhost. Closing the target then takes out host9,
    // which differs from HOST9 only in case, and puts the new spelling on top. A target that wrote
    // back the list it had loaded would lose "srcsrv".
    EXPECT_EQ(history.mid(0, 3), QStringList({"HOST9", "srcsrv", "newhost"}));
}

// ---- the database picker ----------------------------------------------------------------

// Runs `step` on the picker as soon as it is shown.
void OnPicker(std::function<void(TfmSelectDatabases *)> step)
{
    // The click that opens the picker returns only after the dialog is closed, so the step is
    // queued beforehand and runs from the dialog's own event loop. The step also has to close the
    // dialog, or the test would hang there. It is captured by value because OnPicker has returned
    // by then.
    QTimer::singleShot(0, [step] {
        auto *dialog = qobject_cast<TfmSelectDatabases *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog) << "no database picker is shown";
        step(dialog);
    });
}

TEST_F(ConnectFrames, ThePickerListsTheServersDatabasesAndAWrongPasswordShowsTheServersError)
{
    kv::FixtureServer server(
        kv::FixtureModel::FromText(FixtureText(QStringLiteral("database-list.fixture"))));
    server.Start();
    TMsConnectionPrefsKelvane prefs;
    // SQL Server's form for a host with a port is "host,port"; the fixture server picks its port
    // at run time.
    prefs.Host = QStringLiteral("127.0.0.1,") + QString::number(server.Port());
    prefs.Login = QStringLiteral("sa");
    prefs.Password = QStringLiteral("Secret#1");
    prefs.Database = QStringLiteral("Before");
    TfrMsSrvConnectKelvane frame(nullptr, &prefs);
    frame.LoadFromPrefs();

    QStringList rows;
    bool stayedOpen = false;
    OnPicker([&](TfmSelectDatabases *dialog) {
        rows = dialog->DatabaseNames();
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Select database"));
        EXPECT_EQ(dialog->HelpContext, 2121);
        // OK needs a focused row.
        dialog->lvDatabases->setCurrentIndex(QModelIndex());
        dialog->buOK->click();
        stayedOpen = dialog->isVisible();
        // Rows count from zero, so row 2 is the third name, "Sales".
        const QModelIndex sales = dialog->lvDatabases->model()->index(2, 0);
        dialog->lvDatabases->setCurrentIndex(sales);
        // A double click is OK.
        emit dialog->lvDatabases->doubleClicked(sales);
    });
    frame.buDatabase->click();
    // The order ignores case: "master" stands between "Accounting" and "Sales", where a plain
    // comparison of character codes would put it last.
    EXPECT_EQ(rows, QStringList({"Accounting", "master", "Sales", "Warehouse"}));
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(frame.beDatabase->text(), QStringLiteral("Sales"));
    // The choice has to reach the prefs as well as the edit, since the connection is made from the
    // prefs.
    EXPECT_EQ(prefs.Database, QStringLiteral("Sales"));
    EXPECT_TRUE(server.Model().Batches().contains(TfmMsSelectDatabases::DatabaseListQuery()));

    // Cancel keeps the edit.
    OnPicker([](TfmSelectDatabases *dialog) { dialog->buCancel->click(); });
    frame.buDatabase->click();
    EXPECT_EQ(frame.beDatabase->text(), QStringLiteral("Sales"));

    // A refused login: the server's message, no picker, the edit unchanged.
    prefs.Password = QStringLiteral("wrong");
    // Drops messages recorded so far, so the single error counted below belongs to this refusal.
    Questions.clear();
    bool shown = false;
    // OnPicker cannot be used here, as it fails when no picker is up. This timer only notes
    // whether one is.
    QTimer::singleShot(
        0, [&] { shown = qobject_cast<TfmSelectDatabases *>(QApplication::activeModalWidget()); });
    frame.buDatabase->click();
    // Without a dialog nothing need have run the event loop, so the timer may still be waiting. It
    // is run now, while the variable it writes to exists.
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown);
    const QStringList errors = Asked(mtError);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("Login failed for user 'sa'."))) << errors[0].toStdString();
    EXPECT_EQ(frame.beDatabase->text(), QStringLiteral("Sales"));
    EXPECT_EQ(prefs.Database, QStringLiteral("Sales"));
}

// ---- tunnelling ------------------------------------------------------------------------------

TEST_F(ConnectFrames, NoTunnelIsOfferedAndTheSavedSidesSayNotUsed)
{
    MakePage();
    for (TfrmConnection *frame : {Source, Target}) {
        // The tab is hidden, not missing: the frame behind it and its caption are still there and
        // are checked below.
        EXPECT_FALSE(frame->IsTunnelingTabVisible());
        EXPECT_EQ(frame->pcConnection->tabText(0), QStringLiteral("Connect Options"));
        TTunnelingFrame *tunneling = frame->TunnelingFrame();
        ASSERT_TRUE(tunneling);
        EXPECT_EQ(tunneling->DesignClassName(), QStringLiteral("TTunnelingFrame"));
        EXPECT_EQ(tunneling->GetTunnelType(), 0);
        // A tunnel kind the product lacks cannot be chosen.
        tunneling->SetTunnelType(TTunnelOptions::ttSSH);
        // The kind is tried on the frame and on its options object, and neither way may get past
        // "not used".
        tunneling->TunnelOptions()->SetTunnelType(TTunnelOptions::ttHTTP);
        EXPECT_EQ(tunneling->TunnelOptions()->GetTunnelType(), TTunnelOptions::ttNotUse);
        EXPECT_TRUE(tunneling->rbDirectConnection->isChecked());
        frame->UpdateTunnelingCaption();
        EXPECT_EQ(frame->pcConnection->tabText(1), QStringLiteral("Tunneling"));
        // Hands the frame's options to the project under the side's number, so that the saved file
        // below reflects both frames.
        Project->AssignTunnelOptions(tunneling->TunnelOptions(), frame->Side());
    }
    const QString path = Path(QStringLiteral("tunnel.vqx"));
    Project->GetOptions()->SaveToFile(path, false);
    kv::TMemIniFile ini(path);
    // The source side is stored in the section "Etalon", the target side in "Target".
    EXPECT_EQ(ini.ReadString(QStringLiteral("Etalon"), QStringLiteral("TunnelType"), QString()),
              QStringLiteral("ttNotUse"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Target"), QStringLiteral("TunnelType"), QString()),
              QStringLiteral("ttNotUse"));
}

} // namespace
