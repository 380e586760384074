// Registered SQL Server databases, the editor's word lists, and the
// instances the SQL Server Browser announces.

#include "mssql/MSSQLRepository.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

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

QByteArray BrowserAnswer(const QByteArray &records)
{
    QByteArray datagram(1, '\x05');
    datagram.append(char(records.size() & 0xFF));
    datagram.append(char((records.size() >> 8) & 0xFF));
    return datagram + records;
}

// A UDP socket on 127.0.0.1 that answers the first request it receives with
// the given datagrams; a second socket sends a forged answer first, from
// another port.
class TFakeBrowser
{
public:
    explicit TFakeBrowser(QList<QByteArray> answers, bool answer = true)
        : m_answers(std::move(answers)), m_answer(answer)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
        socklen_t size = sizeof local;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&local), &size);
        m_port = ntohs(local.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~TFakeBrowser()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    quint16 Port() const { return m_port; }
    QByteArray Request() const { return m_request; }

private:
    void Serve()
    {
        while (!m_stop) {
            pollfd wait{m_fd, POLLIN, 0};
            if (::poll(&wait, 1, 50) <= 0)
                continue;
            char buffer[64];
            sockaddr_in client{};
            socklen_t size = sizeof client;
            const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&client), &size);
            if (n <= 0)
                continue;
            m_request = QByteArray(buffer, int(n));
            if (!m_answer)
                continue;
            const int forger = ::socket(AF_INET, SOCK_DGRAM, 0);
            const QByteArray forged = BrowserAnswer("ServerName;EVIL;InstanceName;X;tcp;1;;");
            ::sendto(forger, forged.constData(), size_t(forged.size()), 0, reinterpret_cast<sockaddr *>(&client), size);
            ::close(forger);
            for (const QByteArray &datagram : m_answers)
                ::sendto(m_fd, datagram.constData(), size_t(datagram.size()), 0,
                         reinterpret_cast<sockaddr *>(&client), size);
        }
    }

    QList<QByteArray> m_answers;
    bool m_answer;
    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    QByteArray m_request;
    std::thread m_thread;
};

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
