// Logins through the ODBC driver and the fixture server: the 2000 user
// mapping with its nested-membership batches (row counts ahead of the
// result set) and the 2005 login load give the same models as the
// in-memory fixture connection.

#include "mssql/MSSQLHost.h"
#include "mssql/server/MSHostMeta.h"
#include "tools/fixture-server/FixtureServer.h"

#include "HostObjectsFixture.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

using namespace kv;

namespace
{

QString fixtureText(int version)
{
    // The server gets the general host answers followed by those for logins. The newline in
    // between keeps the last line of one text from joining the first of the next.
    return ReadFixtureText(QStringLiteral("host-objects-%1.fixture").arg(version).toLatin1().constData()) +
           QLatin1Char('\n') +
           ReadFixtureText(QStringLiteral("host-logins-%1.fixture").arg(version).toLatin1().constData());
}

// One line per login and per mapping item of appuser.
QStringList describeLogins(TMSHost &host)
{
    // Turning the models into text lets two separate hosts be compared as two lists, with no need
    // to compare objects.
    QStringList out;
    TMSLogins *logins = host.Logins();
    logins->LoadAll();
    for (int i = 0; i < logins->Count(); ++i) {
        TMSLogin *l = logins->GetLogin(i);
        // A loaded login has no password, so this create text is masked and is the same on both
        // sides.
        QString create;
        l->GetCreateScript(create);
        out << QStringLiteral("%1 %2 %3 %4 %5 %6|%7")
                   .arg(l->Name)
                   .arg(l->LoginType)
                   .arg(l->ServerRoles.join(','), l->DefaultLanguage, l->LanguageName,
                        l->CreateDate.toString(Qt::ISODateWithMs), create);
    }
    TMSLogin *app = logins->FindLogin(QStringLiteral("appuser"));
    if (!app)
        return out;
    // The mapping is not part of LoadAll and has to be asked for. This is the step that runs the
    // nested-membership batches on 2000.
    app->LoadUserMapping();
    for (const auto &item : app->UserMapping->Items) {
        QStringList roles;
        for (const TMSMemberRole &r : item->MemberRoles)
            roles << r.Name;
        out << QStringLiteral("%1 %2 %3 %4 %5 %6 [%7] [%8] %9")
                   .arg(item->DatabaseName)
                   .arg(item->Mapped)
                   .arg(item->UserName, item->DefaultSchema)
                   .arg(item->GuestExists)
                   .arg(item->GuestHasAccess)
                   .arg(item->DatabaseRoles.join(','), roles.join(','))
                   .arg(item->LoadFailed);
    }
    return out;
}

} // namespace

TEST(MSHostLoginsWire, LoadsGiveTheModelsOfTheFixtureConnection)
{
    for (int version : {8, 9}) {
        SCOPED_TRACE(version);
        QStringList expected;
        {
            // The in-memory host lives in its own block, so it is gone before the server and the
            // driver connection are set up.
            HostObjects f(version,
                          ReadFixtureText(
                              QStringLiteral("host-logins-%1.fixture").arg(version).toLatin1().constData()));
            ASSERT_TRUE(f.connected);
            expected = describeLogins(*f.host);
        }
        // Version 8 has two logins, so more than three lines means that mapping items were
        // described too. It also keeps two empty lists from passing as equal.
        ASSERT_GT(expected.size(), 3);

        FixtureServer server(
            FixtureModel::FromText(fixtureText(version), QStringLiteral("host-logins.fixture")));
        // The server has to be running before its port is read for the host name below.
        server.Start();
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        // The provider list is shared by the whole process. The destructor resets it even when an
        // ASSERT leaves the test early, and since host is declared later, it is destroyed before
        // the reset.
        struct Restore {
            ~Restore() { ResetInstalledProviders(); }
        } restore;
        TMSHost host;
        host.SetHostName(QStringLiteral("127.0.0.1,%1").arg(server.Port()));
        host.SetUserName(QStringLiteral("sa"));
        host.SetPassword(QStringLiteral("Secret#1"));
        ASSERT_TRUE(host.Connect());
        EXPECT_EQ(describeLogins(host), expected);
    }
}
