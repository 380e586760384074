// Comparisons of two databases read through the ODBC driver from the
// fixture server: the scripts of both directions against golden files.
// Setting KV_WRITE_GOLDEN=1 writes the scripts a run makes into the golden
// files instead (to be read and checked by hand before they are kept).

#include "CompareTestSupport.h"
#include "NoDepsCalculator.h"
#include "RoadTestSupport.h"
#include "StrictRunSupport.h"
#include "compare/MsDBKelvaneBroker.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneRoot.h"
#include "compare/MsDBKelvaneSecurity.h"
#include "compare/MsDBKelvaneStorage.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDependencyList.h"
#include "mssql/MSSQLFullText.h"
#include "mssql/MSSQLKeys.h"
#include "mssql/MSSQLPartitions.h"
#include "mssql/MSSQLSchemas.h"
#include "mssql/MSSQLServiceBroker.h"
#include "mssql/MSSQLUsers.h"
#include "platform/Clock.h"
#include "tools/fixture-server/FixtureServer.h"

#include "HostileNames.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace
{

class TWireRoot : public TMsDatabaseItem
{
public:
    using TMsDatabaseItem::TMsDatabaseItem;
    std::unique_ptr<TkvlDepsCalculator> CreateDepsCalculator() override
    {
        return std::make_unique<TNoDeps>(this);
    }
};

// Two databases of one fixture server, compared kind by kind.
class TSecurityWirePair
{
public:
    // A pair's fixture text with the connect sequence of the executer's own
    // connection answered beside its databases.
    static QString WithConnectSequence(const QString &text, const QString &source, const QString &target)
    {
        return text + QStringLiteral("\nshared\n") +
               road::ConnectSequence2012(QStringLiteral("(?:%1|%2)").arg(source, target));
    }

    // Both databases are strict; the connect sequence of the executer's
    // own connection is answered beside them.
    TSecurityWirePair(const char *fixture, int version, const QString &source, const QString &target)
        : TSecurityWirePair(kv::FixtureModel::FromText(WithConnectSequence(
                                road::ReadText(QString::fromLatin1(fixture)), source, target)),
                            version, source, target)
    {
    }
    TSecurityWirePair(std::shared_ptr<kv::FixtureModel> model, int version, const QString &source,
                      const QString &target)
        : Server(std::move(model))
    {
        Server.Start();
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        const QString names[2] = {source, target};
        for (int side = 0; side < 2; ++side) {
            Db[side] = NewMetaObject<TMSDatabase>();
            TMSDatabase &db = *Db[side];
            db.SetHost(QStringLiteral("127.0.0.1,%1").arg(Server.Port()));
            db.SetName(names[side]);
            db.SetWinAuth(false);
            db.SetLogin(QStringLiteral("sa"));
            db.SetPassword(QStringLiteral("Secret#1"));
            db.ResetModifications(false);
            db.SetupConnectionString();
            db.Connection()->Open();
            db.ServerVersion = version;
        }
        Options.SetDefaults();
        Root = NewDatabaseItem<TWireRoot>(Db[0].get(), &Options, Db[1].get());
        // Each test compares only the collections it adds.
        Root->Collections->Clear();
    }
    ~TSecurityWirePair()
    {
        Root.reset();
        for (auto &db : Db) {
            db->Connection()->Close();
            db.reset();
        }
        ResetInstalledProviders();
    }

    template <class TItem> void Compare(TkvlObjectType type, TMetaCollection *source, TMetaCollection *target)
    {
        Options.GetOptionsByType(type)->SetEnabled(true);
        Root->Collections->AddCollection(TCollectionItemClassOf<TItem>::Get(), type, source, target);
    }
    void Run()
    {
        for (int i = 0; i < Root->Collections->GetCount(); ++i)
            Root->Collections->GetItems(i)->Load();
        Root->CompareAll(nullptr);
        Root->BuildScripts();
        Root->AfterBuildScripts();
    }
    // The final scripts of a direction, one blank line between two, as
    // the executer would split them.
    QString RawScript(int direction) const
    {
        QStringList texts;
        const TkvlFinalScriptList &list = Root->GetFinalScripts(direction);
        for (int i = 0; i < list.Count(); ++i)
            texts << list.GetScriptListItem(i)->Text;
        return texts.join(QStringLiteral("\r\n\r\n"));
    }
    // The same with LF line ends.
    QString Script(int direction) const
    {
        QStringList texts;
        const TkvlFinalScriptList &list = Root->GetFinalScripts(direction);
        for (int i = 0; i < list.Count(); ++i)
            texts << list.GetScriptListItem(i)->Text;
        return texts.join(QStringLiteral("\r\n\r\n")).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) +
               QLatin1Char('\n');
    }
    int Count(int collection, int state) const
    {
        return Root->Collections->GetItems(collection)->GetStateCount(state);
    }
    // Runs each direction on a fresh strict copy of its target: no
    // refusal, and the target is left as the other side but for what the
    // script leaves to the user (the differences given).
    void ExpectBothDirectionsConverge(const QStringList &leftover0 = {}, const QStringList &leftover1 = {})
    {
        const QString names[2] = {Db[0]->GetName(), Db[1]->GetName()};
        for (int direction = 0; direction < 2; ++direction) {
            SCOPED_TRACE(direction);
            Server.Model().ResetObjectStates();
            QStringList texts;
            const TkvlFinalScriptList &list = Root->GetFinalScripts(direction);
            for (int i = 0; i < list.Count(); ++i)
                texts << list.GetScriptListItem(i)->Text;
            EXPECT_EQ(strictrun::RunScript(*Root, direction, texts.join(QStringLiteral("\r\n\r\n"))),
                      QStringList());
            EXPECT_EQ(road::ConvergenceDifferences(Server, names[direction], names[1 - direction]),
                      direction == 0 ? leftover0 : leftover1);
        }
        Server.Model().ResetObjectStates();
    }

    TMsClassesScope Classes;
    kv::FixtureServer Server;
    TMetaObjectPtr<TMSDatabase> Db[2];
    TnewMsCompareOptions Options;
    std::unique_ptr<TWireRoot> Root;
};

void ExpectSecurityGolden(const QString &actual, const QString &file)
{
    const QString path = FixturePath(file);
    if (qEnvironmentVariableIntValue("KV_WRITE_GOLDEN") == 1) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        out.write(actual.toUtf8());
        return;
    }
    EXPECT_EQ(actual, QString::fromUtf8(ReadAll(path))) << file.toStdString();
}

} // namespace

TEST(MsCompareSecurityWire, ServiceBroker2012ScriptsBothWays)
{
    kv::ManualUtcClock clock(QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC));
    TSecurityWirePair pair("compare-2012-sec-broker.fixture", 11, QStringLiteral("BrokerA"),
                           QStringLiteral("BrokerB"));
    TMSDatabase &a = *pair.Db[0];
    TMSDatabase &b = *pair.Db[1];
    pair.Compare<TMsMessageTypeItem>(otMessageTypeList, a.MessageTypes, b.MessageTypes);
    pair.Compare<TMsContractItem>(otContractList, a.Contracts, b.Contracts);
    pair.Compare<TMsQueueItem>(otQueueList, a.Queues, b.Queues);
    pair.Compare<TMsServiceItem>(otServiceList, a.Services, b.Services);
    pair.Compare<TMsRouteItem>(otRouteList, a.Routes, b.Routes);
    pair.Compare<TMsRemoteServiceBindingItem>(otRemoteServiceBindingList, a.RemoteServiceBindings,
                                              b.RemoteServiceBindings);
    pair.Run();
    // Of every kind: one identical, one different, one on each side only;
    // the built-in objects take no part.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(pair.Count(i, csIdentical), 1) << i;
        EXPECT_EQ(pair.Count(i, csDifferent), 1) << i;
        EXPECT_EQ(pair.Count(i, csSourceOnly), 1) << i;
        EXPECT_EQ(pair.Count(i, csTargetOnly), 1) << i;
    }
    ExpectSecurityGolden(pair.Script(0), QStringLiteral("compare-2012-sec-broker.0.sql"));
    ExpectSecurityGolden(pair.Script(1), QStringLiteral("compare-2012-sec-broker.1.sql"));
    pair.ExpectBothDirectionsConverge();
}

TEST(MsCompareSecurityWire, PrincipalsAndSchemas2012ScriptsBothWays)
{
    TSecurityWirePair pair("compare-2012-sec-principals.fixture", 11, QStringLiteral("PrincipalsA"),
                           QStringLiteral("PrincipalsB"));
    TMSDatabase &a = *pair.Db[0];
    TMSDatabase &b = *pair.Db[1];
    pair.Compare<TMsUserItem>(otUserList, a.Users, b.Users);
    pair.Compare<TMsSchemaItem>(otSchemaList, a.Schemas, b.Schemas);
    pair.Run();
    // The built-in principals and schemas take no part, but for dbo.
    EXPECT_EQ(pair.Count(0, csIdentical), 3);
    EXPECT_EQ(pair.Count(0, csDifferent), 3);
    EXPECT_EQ(pair.Count(0, csSourceOnly), 1);
    EXPECT_EQ(pair.Count(0, csTargetOnly), 1);
    EXPECT_EQ(pair.Count(1, csIdentical), 2);
    EXPECT_EQ(pair.Count(1, csDifferent), 1);
    EXPECT_EQ(pair.Count(1, csSourceOnly), 1);
    EXPECT_EQ(pair.Count(1, csTargetOnly), 1);
    const QString forward = pair.Script(0);
    // diff_user is altered, not dropped; kind_user changes its kind and is.
    EXPECT_FALSE(forward.contains("DROP USER diff_user")) << forward.toStdString();
    EXPECT_TRUE(forward.contains("DROP USER kind_user")) << forward.toStdString();
    // The certificate user that becomes a SQL user again takes the source's login.
    EXPECT_TRUE(forward.contains("CREATE USER kind_user\n  FOR LOGIN [kind_user]")) << forward.toStdString();
    ExpectSecurityGolden(forward, QStringLiteral("compare-2012-sec-principals.0.sql"));
    ExpectSecurityGolden(pair.Script(1), QStringLiteral("compare-2012-sec-principals.1.sql"));
    // A schema's owner is compared, never scripted.
    pair.ExpectBothDirectionsConverge(
        {QStringLiteral("differs schema diff_s: expected 'owner diff_user', found 'owner dbo'")},
        {QStringLiteral("differs schema diff_s: expected 'owner dbo', found 'owner diff_user'")});
}

TEST(MsCompareSecurityWire, PartitionsAndFullTextCatalogs2012ScriptsBothWays)
{
    TSecurityWirePair pair("compare-2012-sec-storage.fixture", 11, QStringLiteral("StorageA"),
                           QStringLiteral("StorageB"));
    TMSDatabase &a = *pair.Db[0];
    TMSDatabase &b = *pair.Db[1];
    pair.Compare<TMSPartitionFuncItem>(otPartitionFuncList, a.PartitionFuncs, b.PartitionFuncs);
    pair.Compare<TMSPartitionSchemeItem>(otPartitionSchemaList, a.PartitionSchemes, b.PartitionSchemes);
    pair.Compare<TMsFullTextCatalogItem>(otFullTextCatalogList, a.FullTextCatalogs, b.FullTextCatalogs);
    pair.Run();
    const int counts[3][4] = {{1, 2, 1, 1}, {2, 1, 1, 1}, {1, 1, 1, 1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pair.Count(i, csIdentical), counts[i][0]) << i;
        EXPECT_EQ(pair.Count(i, csDifferent), counts[i][1]) << i;
        EXPECT_EQ(pair.Count(i, csSourceOnly), counts[i][2]) << i;
        EXPECT_EQ(pair.Count(i, csTargetOnly), counts[i][3]) << i;
    }
    const QString forward = pair.Script(0);
    // The used function splits after NEXT USED; the unused one is re-created.
    EXPECT_TRUE(forward.contains("ALTER PARTITION SCHEME psYears\nNEXT USED FG25\nGO\n\n"
                                 "ALTER PARTITION FUNCTION pfYears ()\nSPLIT RANGE (2025)\nGO"))
        << forward.toStdString();
    EXPECT_FALSE(forward.contains("DROP PARTITION FUNCTION pfYears")) << forward.toStdString();
    EXPECT_TRUE(forward.contains("DROP PARTITION FUNCTION pfFree")) << forward.toStdString();
    ExpectSecurityGolden(forward, QStringLiteral("compare-2012-sec-storage.0.sql"));
    ExpectSecurityGolden(pair.Script(1), QStringLiteral("compare-2012-sec-storage.1.sql"));
    pair.ExpectBothDirectionsConverge();
}

TEST(MsCompareSecurityWire, KeysAndCertificates2012ScriptsBothWays)
{
    TSecurityWirePair pair("compare-2012-sec-keys.fixture", 11, QStringLiteral("KeysA"),
                           QStringLiteral("KeysB"));
    TMSDatabase &a = *pair.Db[0];
    TMSDatabase &b = *pair.Db[1];
    pair.Compare<TMSCertificateItem>(otCertificateList, a.Certificates, b.Certificates);
    pair.Compare<TMSAsymmetricKeyItem>(otAsymmetricKeyList, a.AsymmetricKeys, b.AsymmetricKeys);
    pair.Compare<TMSSymmetricKeyItem>(otSymmetricKeyList, a.SymmetricKeys, b.SymmetricKeys);
    pair.Run();
    // The master key is the same on both sides.
    const int identical[3] = {1, 1, 2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pair.Count(i, csIdentical), identical[i]) << i;
        EXPECT_EQ(pair.Count(i, csDifferent), 1) << i;
        EXPECT_EQ(pair.Count(i, csSourceOnly), 1) << i;
        EXPECT_EQ(pair.Count(i, csTargetOnly), 1) << i;
    }
    const QString forward = pair.Script(0);
    // Every drop of a key or certificate is left to the user.
    EXPECT_FALSE(forward.contains("\nDROP ")) << forward.toStdString();
    ExpectSecurityGolden(forward, QStringLiteral("compare-2012-sec-keys.0.sql"));
    ExpectSecurityGolden(pair.Script(1), QStringLiteral("compare-2012-sec-keys.1.sql"));
    // The drops left to the user under their note.
    EXPECT_TRUE(forward.contains("-- Note: drop of this object may cause of problems. Uncomment the code if "
                                 "you sure.\n-- DROP CERTIFICATE OnlyBCert"))
        << forward.toStdString();
    pair.ExpectBothDirectionsConverge(
        {QStringLiteral("extra certificate OnlyBCert"), QStringLiteral("extra asymmetric-key OnlyBKey"),
         QStringLiteral("extra symmetric-key OnlyBSym")},
        {QStringLiteral("extra certificate OnlyACert"), QStringLiteral("extra asymmetric-key OnlyAKey"),
         QStringLiteral("extra symmetric-key OnlyASym")});
}

// Keys and certificates whose names hold line breaks and T-SQL: every drop
// and re-creation left to the user is commented on each line it spans, and
// no statement of either script begins or runs inside a name.
TEST(MsCompareSecurityWire, KeysWithHostileNamesRunNothingOfTheirNames)
{
    struct TRename {
        const char *from;
        QString to;
    };
    const TRename renames[] = {
        {"OnlyBCert", QStringLiteral("c\r\nSELECT 1 AS kvx_cert --")},
        {"OnlyBKey", QStringLiteral("k\nSELECT 1 AS kvx_key --")},
        {"DiffCert", QStringLiteral("d\nSELECT 2 AS kvx_lf --")},
        {"DiffSym", QStringLiteral("s\rSELECT 3 AS kvx_cr --")},
    };
    QString text = QString::fromUtf8(ReadAll(FixturePath(QStringLiteral("compare-2012-sec-keys.fixture"))));
    QStringList names;
    for (const TRename &r : renames) {
        QString quoted = r.to;
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('"'), QStringLiteral("\"\""))
            .replace(QLatin1Char('\r'), QStringLiteral("\\r"))
            .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        // Every cell of a row that holds the name, the key-encryption rows included.
        const QRegularExpression cell(QStringLiteral("(^\\s*row\\s(?:[^\\n]*?\\|)?\\s*)") +
                                          QLatin1String(r.from) + QStringLiteral("(?=\\s*(?:\\||$))"),
                                      QRegularExpression::MultilineOption);
        int replaced = 0;
        for (QRegularExpressionMatch m = cell.match(text); m.hasMatch() && replaced < 20;
             m = cell.match(text)) {
            text.replace(m.capturedStart(), m.capturedLength(),
                         m.captured(1) + QLatin1Char('"') + quoted + QLatin1Char('"'));
            ++replaced;
        }
        EXPECT_GT(replaced, 0) << r.from;
        names << r.to;
    }
    TSecurityWirePair pair(kv::FixtureModel::FromText(text), 11, QStringLiteral("KeysA"),
                           QStringLiteral("KeysB"));
    TMSDatabase &a = *pair.Db[0];
    TMSDatabase &b = *pair.Db[1];
    pair.Compare<TMSCertificateItem>(otCertificateList, a.Certificates, b.Certificates);
    pair.Compare<TMSAsymmetricKeyItem>(otAsymmetricKeyList, a.AsymmetricKeys, b.AsymmetricKeys);
    pair.Compare<TMSSymmetricKeyItem>(otSymmetricKeyList, a.SymmetricKeys, b.SymmetricKeys);
    pair.Run();
    // The same pairs as with plain names: no object went missing.
    const int identical[3] = {1, 1, 2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pair.Count(i, csIdentical), identical[i]) << i;
        EXPECT_EQ(pair.Count(i, csDifferent), 1) << i;
        EXPECT_EQ(pair.Count(i, csSourceOnly), 1) << i;
        EXPECT_EQ(pair.Count(i, csTargetOnly), 1) << i;
    }
    for (int direction = 0; direction < 2; ++direction) {
        SCOPED_TRACE(direction);
        const QString script = pair.RawScript(direction);
        EXPECT_EQ(EscapedNameToken(script, names), QString()) << script.toStdString();
    }
}
