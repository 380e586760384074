// Agent jobs through the ODBC driver and the fixture server, over TDS 7.1
// and 7.4: sp_help_job's four result sets arrive whole and give the job of
// the in-memory fixture connection.

#include "mssql/MSSQLHost.h"
#include "mssql/server/MSHostMeta.h"
#include "tools/fixture-server/FixtureServer.h"

#include "HostObjectsFixture.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

using namespace kv;

namespace
{

// The wire server gets both fixtures as one text. The line break between them keeps the last line
// of the first from running into the first line of the second.
QString agentFixtureText()
{
    return ReadFixtureText("host-objects-10.fixture") + QLatin1Char('\n') +
           ReadFixtureText("host-agent.fixture");
}

// What the model read of the Nightly job, the proxies and the alerts.
QStringList describeAgent(TMSHost &host)
{
    // Everything is turned into text so that the two connections can be compared as plain lists,
    // with no model object outliving its host.
    QStringList out;
    TMSJobs *jobs = host.Jobs();
    jobs->Load();
    for (int i = 0; i < jobs->Count(); ++i)
        out << QStringLiteral("job %1").arg(jobs->GetItem(i)->Name);
    auto *job = static_cast<TMSJob *>(jobs->FindItem(QStringLiteral("Nightly")));
    // The list ends early when the job is not found; the size check in the test then fails.
    if (!job)
        return out;
    job->Refresh();
    // The last run becomes one number from its packed date and time: 20100601 * 1000000 + 230000 =
    // 20100601230000. The LL suffix is needed because the product does not fit in 32 bits.
    out << QStringLiteral("loaded %1 id %2 steps %3 schedules %4 servers %5 last %6")
               .arg(job->IsLoaded())
               .arg(job->JobId)
               .arg(job->Steps()->Count())
               .arg(job->Schedules()->Count())
               .arg(job->JobServers()->Count())
               .arg(DateToPackedInt(job->LastRun) * 1000000LL + TimeToPackedInt(job->LastRun));
    for (int i = 0; i < job->Steps()->Count(); ++i) {
        auto *s = static_cast<TMSJobStep *>(job->Steps()->GetItem(i));
        out << QStringLiteral("step %1 %2 %3 %4 %5")
                   .arg(s->Name, s->Command, s->ProxyName)
                   .arg(s->LogToTable)
                   .arg(s->OverwriteOutputFile);
    }
    for (int i = 0; i < job->Schedules()->Count(); ++i) {
        auto *s = static_cast<TMSSchedule *>(job->Schedules()->GetItem(i));
        out << QStringLiteral("schedule %1 %2").arg(s->Name, s->Description);
    }
    auto *server = static_cast<TMSJobServer *>(job->JobServers()->GetItem(0));
    out << QStringLiteral("server %1 %2").arg(server->Name, server->LastOutcomeMessage);
    QString create;
    job->GetCreateScript(create);
    out << create;

    TMSAlerts *alerts = host.Alerts();
    alerts->LoadAll();
    for (int i = 0; i < alerts->Count(); ++i) {
        alerts->GetItem(i)->GetCreateScript(create);
        out << create;
    }
    return out;
}

} // namespace

TEST(MSHostAgentWire, JobLoadsAsOnTheFixtureConnection)
{
    QStringList expected;
    {
        HostObjects f(10, ReadFixtureText("host-agent.fixture"));
        ASSERT_TRUE(f.connected);
        expected = describeAgent(*f.host);
    }
    // Without this check two equally short lists, both cut off at the missing job, would compare
    // as equal below.
    ASSERT_GT(expected.size(), 8);
    EXPECT_TRUE(expected.contains(
        QStringLiteral("loaded 1 id 5A6F1B2C-3D4E-4F50-8A9B-0C1D2E3F4A5B steps 3 schedules 2 "
                       "servers 1 last 20100601230000")))
        << expected.join('\n').toStdString();

    // The provider decides the protocol version of the login, so each row names the version the
    // server must see.
    const struct {
        TMSOleDBProvider provider;
        const char *tds;
    } cases[] = {{msodpSQLOLEDB, "7.1"}, {msodpNativeClient11, "7.4"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tds);
        FixtureServer server(
            FixtureModel::FromText(agentFixtureText(), QStringLiteral("host-agent.fixture")));
        server.Start();
        SetInstalledProviders({c.provider});
        // The destructor also runs when an ASSERT leaves the test early, so the provider list does
        // not leak into other tests. Declared before host, it is destroyed after it.
        struct Restore {
            ~Restore() { ResetInstalledProviders(); }
        } restore;
        TMSHost host;
        // The port is known once the server has started. SQL Server addresses put it after a
        // comma.
        host.SetHostName(QStringLiteral("127.0.0.1,%1").arg(server.Port()));
        host.SetUserName(QStringLiteral("sa"));
        host.SetPassword(QStringLiteral("Secret#1"));
        ASSERT_TRUE(host.Connect());
        // Expects exactly one login of the wanted version; a second connection or a retry with
        // another version would add an entry.
        QStringList logins;
        for (const FixtureJournalEntry &e : server.Model().Journal())
            if (e.kind == QLatin1String("login"))
                logins << e.tdsVersion;
        EXPECT_EQ(logins, QStringList{QString::fromLatin1(c.tds)});
        EXPECT_EQ(describeAgent(host), expected);
    }
}
