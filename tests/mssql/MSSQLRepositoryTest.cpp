// Registered SQL Server databases, the editor's word lists, and the
// instances the SQL Server Browser announces.

#include "mssql/MSSQLRepository.h"

#include "FakeBrowser.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

using kv::test::BrowserAnswer;
using kv::test::TFakeBrowser;

namespace
{

void Register(TMSDatabases &databases, const QString &host, const QString &name, const QString &login)
{
    TMSDatabase *db = databases.Add();
    db->SetHost(host);
    db->SetName(name);
    db->SetWinAuth(login.isEmpty());
    db->SetLogin(login);
}

} // namespace

TEST(MSRepository, ProbeDatabaseAndHostNames)
{
    TMSRepository repository;
    TMSDatabases &databases = *repository.Databases();
    Register(databases, "SRV1", "Caller", "sa");
    Register(databases, "srv1", "Other", "sa");
    Register(databases, "SRV1", "Trusted", "");
    Register(databases, "srv2", "Elsewhere", "sa");

    // The caller's own name when it is the first match; hosts ignore case.
    EXPECT_EQ(FindProbeDatabaseName(&databases, "SRV1", "sa", QString()), "Caller");
    EXPECT_EQ(FindProbeDatabaseName(&databases, "SRV1", "sa", "Caller"), "Other");
    EXPECT_EQ(FindProbeDatabaseName(&databases, "srv1", "", "x"), "Trusted");
    EXPECT_EQ(FindProbeDatabaseName(&databases, "SRV1", "SA", "x"), "master");
    TMSDatabases empty(nullptr);
    EXPECT_EQ(FindProbeDatabaseName(&empty, "SRV1", "sa", ""), "master");

    QStringList hosts{"kept"};
    databases.FillHostNames(hosts);
    EXPECT_EQ(hosts, QStringList({"kept", "SRV1", "srv2"}));

    // Assigning the repository's own list changes nothing; another list is copied.
    repository.SetDatabases(&databases);
    EXPECT_EQ(databases.Count(), 4);
    TMSRepository copy;
    copy.SetDatabases(&databases);
    ASSERT_EQ(copy.Databases()->Count(), 4);
    EXPECT_EQ(copy.Databases()->GetItem(2)->GetName(), "Trusted");
    EXPECT_TRUE(copy.Databases()->GetItem(2)->GetWinAuth());
}

TEST(MSRepository, WordLists)
{
    TMSRepository repository;
    const QStringList &keywords = repository.Keywords();
    EXPECT_EQ(keywords.size(), 386);
    EXPECT_TRUE(std::is_sorted(keywords.begin(), keywords.end(),
                               [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; }));
    EXPECT_TRUE(keywords.contains("GROUP BY"));

    const QStringList &functions = repository.Functions();
    ASSERT_EQ(functions.size(), 258);
    for (int i = 1; i < functions.size(); ++i)
        EXPECT_LE(TMSRepository::FunctionKey(functions[i - 1]), TMSRepository::FunctionKey(functions[i]))
            << functions[i - 1].toStdString() << " / " << functions[i].toStdString();
    EXPECT_EQ(functions.filter(QRegularExpression("\\|9$")).size(), 49);
    EXPECT_EQ(functions.filter(QRegularExpression("\\|11$")).size(), 22);
    EXPECT_EQ(TMSRepository::FunctionKey("AsymKey_ID(Asym_Key_Name)|9"), "ASYMKEY_ID");
    EXPECT_EQ(TMSRepository::FunctionKey("XACT_STATE|9"), "XACT_STATE");
    EXPECT_EQ(TMSRepository::FunctionKey("@@VERSION"), "@@VERSION");
    EXPECT_EQ(functions.first(), "@@CONNECTIONS");
}

TEST(MSSqlBrowser, ParseAnswers)
{
    QStringList names;
    EXPECT_EQ(ParseSqlBrowserResponse(
                  BrowserAnswer("ServerName;SRV1;InstanceName;MSSQLSERVER;IsClustered;No;Version;10.0.1600.22;"
                                "tcp;1433;;ServerName;SRV1;InstanceName;SQLEXPRESS;IsClustered;No;Version;"
                                "10.50.1600.1;tcp;50123;;"),
                  names),
              2);
    EXPECT_EQ(names, QStringList({"SRV1", "SRV1\\SQLEXPRESS"}));

    // A record cut short is dropped; a length past the end drops all.
    names.clear();
    EXPECT_EQ(ParseSqlBrowserResponse(BrowserAnswer("ServerName;A;InstanceName;I;;ServerName;B;Inst"), names), 1);
    EXPECT_EQ(names, QStringList({"A\\I"}));
    QByteArray overlong = BrowserAnswer("ServerName;C;InstanceName;I;;");
    overlong[1] = char(0x7F);
    EXPECT_EQ(ParseSqlBrowserResponse(overlong, names), 0);
    EXPECT_EQ(ParseSqlBrowserResponse(QByteArray("\x05\x01", 2), names), 0);
    EXPECT_EQ(ParseSqlBrowserResponse(QByteArray("\x04\x00\x00", 3), names), 0);

    // Control characters and duplicates are left out; the cap holds.
    EXPECT_EQ(ParseSqlBrowserResponse(BrowserAnswer("ServerName;X\nY;InstanceName;I;;ServerName;a;InstanceName;i;;"), names), 0);
    QByteArray many;
    for (int i = 0; i < 20; ++i)
        many += "ServerName;M" + QByteArray::number(i) + ";InstanceName;I;;";
    names.clear();
    EXPECT_EQ(ParseSqlBrowserResponse(BrowserAnswer(many), names, 5), 5);
    EXPECT_EQ(names.size(), 5);
}

TEST(MSSqlBrowser, ListsWhatTheBrowserAnnounces)
{
    TFakeBrowser browser({BrowserAnswer("ServerName;SRV1;InstanceName;MSSQLSERVER;tcp;1433;;"
                                        "ServerName;SRV1;InstanceName;SALES;tcp;1500;;"),
                          QByteArray("\x05\xff\xff", 3)});
    TSqlBrowserTarget target;
    target.address = QHostAddress(QHostAddress::LocalHost);
    target.port = browser.Port();
    target.timeoutMs = 500;
    QStringList list{"stale"};
    GetAvailableSqlServers(list, target);
    EXPECT_EQ(list, QStringList({"SRV1", "SRV1\\SALES"}));
    EXPECT_EQ(browser.Request(), SqlBrowserRequest(false));
}

TEST(MSSqlBrowser, NoAnswerGivesAnEmptyList)
{
    TFakeBrowser silent({}, false);
    TSqlBrowserTarget target;
    target.address = QHostAddress(QHostAddress::LocalHost);
    target.port = silent.Port();
    target.timeoutMs = 150;
    QStringList list{"stale"};
    GetAvailableSqlServers(list, target);
    EXPECT_TRUE(list.isEmpty());

    target.address = QHostAddress(QStringLiteral("::1"));
    list = QStringList{"kept"};
    EXPECT_THROW(GetAvailableSqlServers(list, target), Exception);
    EXPECT_EQ(list, QStringList({"kept"}));
}
