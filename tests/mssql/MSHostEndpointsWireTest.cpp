// Endpoints through the ODBC driver and the fixture server: the load, with
// the settings queries of its own on the host's connection, gives the same
// models as the in-memory fixture connection.

#include "mssql/MSSQLHost.h"
#include "mssql/server/MSHostMeta.h"
#include "tools/fixture-server/FixtureServer.h"

#include "HostObjectsFixture.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

using namespace kv;

namespace
{

QString fixtureText()
{
    return ReadFixtureText("host-objects-10.fixture") + QLatin1Char('\n') +
           ReadFixtureText("host-endpoints.fixture");
}

// One line per endpoint with what the model read, and its scripts.
QStringList describeEndpoints(TMSHost &host)
{
    QStringList out;
    TMSEndpoints *endpoints = host.Endpoints();
    endpoints->LoadAll();
    for (int i = 0; i < endpoints->Count(); ++i) {
        TMSEndpoint *e = endpoints->GetEndpoint(i);
        QString create;
        e->GetCreateScript(create);
        out << QStringLiteral("%1 %2 %3 %4 %5 %6|%7")
                   .arg(e->Name)
                   .arg(e->EndpointId)
                   .arg(e->ProtocolKind)
                   .arg(e->PayloadKind)
                   .arg(e->State)
                   .arg(e->IsAdminEndpoint)
                   .arg(create);
        if (auto *soap = dynamic_cast<TMSEndpointSoap *>(e->Payload.get())) {
            for (int m = 0; m < soap->WebMethods.Count(); ++m)
                out << soap->WebMethods.GetItem(m)->QualifiedAlias() +
                           soap->WebMethods.GetItem(m)->ArgumentsPart();
            out << QString::number(soap->SessionTimeout) + soap->Wsdl + soap->DefaultNamespace;
        }
        if (auto *sb = dynamic_cast<TMSEndpointServiceBroker *>(e->Payload.get()))
            out << QStringLiteral("%1 %2 %3")
                       .arg(sb->AuthKind)
                       .arg(sb->AlgorithmCode)
                       .arg(sb->CertificateName);
    }
    return out;
}

} // namespace

TEST(MSHostEndpointsWire, LoadGivesTheModelsOfTheFixtureConnection)
{
    QStringList expected;
    QStringList expectedBatches;
    {
        HostObjects f(10, ReadFixtureText("host-endpoints.fixture"));
        ASSERT_TRUE(f.connected);
        expected = describeEndpoints(*f.host);
        expectedBatches = f.Batches();
    }
    ASSERT_GT(expected.size(), 10);

    FixtureServer server(FixtureModel::FromText(fixtureText(), QStringLiteral("host-endpoints.fixture")));
    server.Start();
    SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
    struct Restore {
        ~Restore() { ResetInstalledProviders(); }
    } restore;
    TMSHost host;
    host.SetHostName(QStringLiteral("127.0.0.1,%1").arg(server.Port()));
    host.SetUserName(QStringLiteral("sa"));
    host.SetPassword(QStringLiteral("Secret#1"));
    ASSERT_TRUE(host.Connect());
    server.Model().ClearJournal();
    EXPECT_EQ(describeEndpoints(host), expected);
    // The same queries reached the server.
    QStringList batches;
    for (const FixtureJournalEntry &e : server.Model().Journal())
        if (e.kind == QLatin1String("batch"))
            batches << e.text;
    EXPECT_EQ(batches, expectedBatches);
}
