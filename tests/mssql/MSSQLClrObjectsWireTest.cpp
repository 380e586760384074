// Assemblies, XML schema collections, database DDL triggers and aggregates
// through the ODBC driver and the fixture server.

#include "mssql/MSSQLAggregates.h"
#include "mssql/MSSQLAssemblies.h"
#include "mssql/MSSQLDDLTriggers.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLXmlSchemas.h"
#include "tools/fixture-server/FixtureServer.h"

#include "QStringPrinter.h"

#include <QFile>
#include <gtest/gtest.h>

namespace
{

// Runs a fixture server and keeps an open connection to its Shop database for the length of one
// test. Server is declared before Db, so it is built first and destroyed last, and the connection
// never outlives the server it talks to.
class TWireShop
{
public:
    TWireShop(std::shared_ptr<kv::FixtureModel> model, int version) : Server(std::move(model))
    {
        Server.Start();
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        Db = NewMetaObject<TMSDatabase>();
        // The server has to be started by now, because its port becomes part of the host string.
        Db->SetHost(QStringLiteral("127.0.0.1,%1").arg(Server.Port()));
        Db->SetName("Shop");
        Db->SetWinAuth(false);
        Db->SetLogin("sa");
        Db->SetPassword("Secret#1");
        Db->ResetModifications(false);
        Db->SetupConnectionString();
        Db->Connection()->Open();
        // Set after Open, so the version the test asks for stands whatever the login reported. 10
        // means SQL Server 2008 and 8 means 2000.
        Db->ServerVersion = version;
    }
    ~TWireShop()
    {
        // Members are destroyed only after this body has run, so the server is still up while the
        // connection closes.
        Db->Connection()->Close();
        Db.reset();
        // The provider list is set through a free function and would otherwise carry over into
        // later tests.
        ResetInstalledProviders();
    }
    int BatchCount() { return int(Server.Model().Batches("Shop").size()); }

    kv::FixtureServer Server;
    TMetaObjectPtr<TMSDatabase> Db;
};

// Gives a null string when the file can't be opened. The caller notices because its marker is then
// not found.
QString ReadClrFixture(const char *name)
{
    QFile file(QStringLiteral(KV_FIXTURES_DIR "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Makes repeatable bytes with a linear congruential generator that wraps at 32 bits. The top byte
// is taken because the low bits repeat after short cycles. Seed 7 gives state 3429651764, so the
// first byte is 0xCC.
QByteArray Pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    quint32 state = quint32(seed);
    for (int i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

} // namespace

TEST(MSClrObjectsWire, A2008DatabaseLoadsWithItsLargeAssemblyWhole)
{
    const QByteArray main = Pattern(2 * 1024 * 1024, 7);
    const QByteArray symbols = Pattern(3000, 11);
    QString text = ReadClrFixture("clr2008.fixture");
    const QString marker = QStringLiteral("# The files of every assembly");
    ASSERT_TRUE(text.contains(marker));
    // The rows follow the ORDER BY of the matched query: assembly name first, then file_id.
    // Backslashes are doubled so that the pattern receives an escaped dot.
    const QString rule =
        QStringLiteral(
            "rule ^SELECT f\\.file_id, f\\.name, a\\.name AS assembly, f\\.content FROM "
            "sys\\.assembly_files f .*ORDER BY a\\.name, f\\.file_id$\n"
            "  result\n    source sys.assembly_files, sys.assemblies\n"
            "    column file_id int\n    column name nvarchar(260)\n    column assembly sysname expr\n"
            "    column content varbinary(max)\n"
            "    row 1 | microsoft.sqlserver.types.dll | Microsoft.SqlServer.Types | 0x4D5A\n"
            "    row 1 | tools.dll | Tools | 0x%1\n"
            "    row 2 | tools.pdb | Tools | 0x%2\nend\n")
            .arg(QString::fromLatin1(main.toHex().toUpper()), QString::fromLatin1(symbols.toHex().toUpper()));
    // The marker is put back after the rule, so the rest of the fixture text is unchanged.
    text.replace(marker, rule + marker);
    TWireShop shop(kv::FixtureModel::FromText(text), 10);

    shop.Db->Assemblies->Refresh();
    ASSERT_EQ(shop.Db->Assemblies->Count(), 2);
    TMSAssembly *tools = shop.Db->Assemblies->GetAssembly(1);
    ASSERT_EQ(tools->GetName(), "Tools");
    ASSERT_EQ(tools->Files()->Count(), 2);
    EXPECT_TRUE(tools->Files()->GetItem(0)->IsMain);
    EXPECT_EQ(tools->Files()->GetItem(0)->GetContent().size(), main.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two megabytes of bytes.
    EXPECT_TRUE(tools->Files()->GetItem(0)->GetContent() == main);
    EXPECT_TRUE(tools->Files()->GetItem(1)->GetContent() == symbols);
    EXPECT_TRUE(shop.Db->Assemblies->GetAssembly(0)->IsSystemObject());
    tools->ResetModifications(false);
    // The whole file is scripted: 64-byte CAST pieces above 8000 bytes.
    const QString create = tools->GetCreateSQL();
    // Rounds up to whole pieces: (2097152 + 63) / 64 = 32768. The 3000-byte symbols file is below
    // the limit and must add none.
    EXPECT_EQ(create.count(QStringLiteral(" AS varbinary(max))")), (main.size() + 63) / 64);

    shop.Db->XMLSchemaColls->Refresh();
    ASSERT_EQ(shop.Db->XMLSchemaColls->Count(), 2);
    TMSXMLSchemaColl *orders = shop.Db->XMLSchemaColls->GetItems(0);
    EXPECT_EQ(orders->GetName(), "OrderSchema");
    // The ampersand has to stay escaped in the body, while the apostrophe stays plain.
    EXPECT_TRUE(orders->GetBody().contains(QStringLiteral(
        "    <xsd:annotation>\r\n            <xsd:documentation xml:lang=\"en\">An order's spec &amp; "
        "notes</xsd:documentation>\r\n")));
    EXPECT_TRUE(orders->HasDependencies());

    shop.Db->DDLTriggers->Refresh();
    ASSERT_EQ(shop.Db->DDLTriggers->Count(), 3);
    TMSDDLTrigger *audit = shop.Db->DDLTriggers->GetItems(0);
    TMSDDLTrigger *clr = shop.Db->DDLTriggers->GetItems(1);
    // The extra parentheses keep the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(audit->GetEvents(), (QStringList{"CREATE_TABLE", "ALTER_TABLE"}));
    EXPECT_EQ(audit->GetSQL(), "INSERT INTO dbo.DdlLog (Info) VALUES (EVENTDATA())");
    EXPECT_FALSE(audit->GetDisabled());
    EXPECT_TRUE(clr->GetIsCLR());
    EXPECT_TRUE(clr->GetDisabled());
    // A CLR trigger has no statement text, so its SQL is assembly, class and method. The class is
    // bracketed because its name contains a dot.
    EXPECT_EQ(clr->GetSQL(), "Tools.[Tools.Triggers].OnDrop");

    shop.Db->Aggregates->Refresh();
    ASSERT_EQ(shop.Db->Aggregates->Count(), 1);
    TMSAggregate *concat = shop.Db->Aggregates->GetItems(0);
    ASSERT_EQ(concat->Arguments()->Count(), 2);
    EXPECT_EQ(concat->Arguments()->GetItem(0)->Size, 4000);
    EXPECT_EQ(concat->GetReturnTypeText(), "nvarchar(max)");
}

TEST(MSClrObjectsWire, A2000DatabaseHasNoneAndIsNotAsked)
{
    TWireShop shop(kv::FixtureModel::FromFile(QStringLiteral(KV_FIXTURES_DIR "/tables2000.fixture")), 8);
    // Counted after the connection is open, so batches sent while connecting don't matter.
    const int before = shop.BatchCount();
    shop.Db->Assemblies->Refresh();
    shop.Db->XMLSchemaColls->Refresh();
    shop.Db->DDLTriggers->Refresh();
    shop.Db->Aggregates->Refresh();
    EXPECT_EQ(shop.Db->Assemblies->Count(), 0);
    EXPECT_EQ(shop.Db->XMLSchemaColls->Count(), 0);
    EXPECT_EQ(shop.Db->DDLTriggers->Count(), 0);
    EXPECT_EQ(shop.Db->Aggregates->Count(), 0);
    // Empty lists alone could also come from queries without rows. The unchanged count shows that
    // no Refresh sent a batch, which matters because SQL Server 2000 has no catalog views for
    // these objects.
    EXPECT_EQ(shop.BatchCount(), before);
}
