#pragma once

// Helpers shared by the road tests: a comparison over two databases of the
// fixture server, reached through the ODBC driver, from the load to the run
// of a final script on the target.

#include "CompareTestSupport.h"

#include "compare/BaseDbKelvaneDatabase.h"
#include "compare/MsDBKelvaneBase.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneRoot.h"
#include "mssql/MSSQLDatabase.h"
#include "tools/fixture-server/FixtureServer.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

namespace road
{

// A fixture file as text.
inline QString ReadText(const QString &name)
{
    return QString::fromUtf8(ReadAll(FixturePath(name)));
}

// The final scripts of a direction, one blank line between two.
inline QString FinalScript(const TkvlDatabaseItem &root, int direction)
{
    QStringList texts;
    const TkvlFinalScriptList &list = root.GetFinalScripts(direction);
    for (int i = 0; i < list.Count(); ++i)
        texts << list.GetScriptListItem(i)->Text;
    return texts.join(QStringLiteral("\r\n\r\n"));
}

// Compares with LF line ends; KV_WRITE_GOLDEN=1 writes the file instead
// (to be read and checked by hand before it is kept).
inline void ExpectGolden(const QString &actual, const QString &file)
{
    const QString text =
        QString(actual).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) + QLatin1Char('\n');
    const QString path = FixturePath(file);
    if (qEnvironmentVariableIntValue("KV_WRITE_GOLDEN") == 1) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        out.write(text.toUtf8());
        return;
    }
    EXPECT_EQ(text, QString::fromUtf8(ReadAll(path))) << file.toStdString();
}

// Shared rules answering what a database object and the executer's own
// connection read while they connect to a 2012 database whose name
// matches `databases` (a regular expression): its property queries, the
// logins and collations, and its files.
inline QString ConnectSequence2012(const QString &databases)
{
    QString properties = ReadText(QStringLiteral("dbprops-2012.fixture"));
    properties = properties.mid(properties.indexOf(QStringLiteral("\nrule ")));
    QStringList lines = properties.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.startsWith(QLatin1String("rule ")))
            line.replace(QLatin1String("Props"), databases);
    }
    const QString model = ReadText(QStringLiteral("mssql2008.fixture"));
    const qsizetype logins = model.indexOf(QStringLiteral("rule ^SELECT \\* FROM ::fn_helpcollations"));
    const qsizetype afterCollations = model.indexOf(QStringLiteral("rule ^SELECT DISTINCT tbl"), logins);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + model.mid(logins, afterCollations - logins) +
           QStringLiteral("rule ^SELECT f\\.file_id AS id, f\\.name, f\\.type, .* FROM \\[") + databases +
           QStringLiteral(
               "\\]\\.sys\\.database_files f\n"
               "  result\n"
               "    source sys.database_files, sys.filegroups\n"
               "    column id int expr\n"
               "    column name sysname\n"
               "    column type tinyint\n"
               "    column size int\n"
               "    column maxsize int expr\n"
               "    column growth int\n"
               "    column state tinyint\n"
               "    column is_percent_growth bit\n"
               "    column filename nvarchar(260) expr\n"
               "    column groupname sysname expr\n"
               "    row 1 | Data | 0 | 1280 | -1 | 10 | 0 | 1 | C:\\Data\\Data.mdf | PRIMARY\n"
               "    row 2 | Data_log | 1 | 100 | 268435456 | 10 | 0 | 1 | C:\\Data\\Data_log.ldf | NULL\n"
               "end\n");
}

// What the database object sends while it connects (and what a script's
// statements never start with).
inline const QRegularExpression &ConnectSequence()
{
    static const QRegularExpression pattern(
        QStringLiteral("^(SELECT\\s|SET\\s|USE\\s|EXEC\\s+master|IF\\s+@@TRANCOUNT)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// A database's journal: its batches (without the connect sequence) and its
// transaction requests, leaving out the transactions that hold no batch
// (the driver may open the next one with every commit and roll it back
// when it goes back to autocommit).
inline QStringList Journal(kv::FixtureServer &server, const QString &database)
{
    QStringList entries;
    bool beginBatch = false;
    for (const kv::FixtureJournalEntry &entry : server.Model().Journal()) {
        if (entry.database.compare(database, Qt::CaseInsensitive) != 0 ||
            entry.kind == QLatin1String("login"))
            continue;
        // Before TDS 7.2 the driver begins a transaction with a batch of its
        // own; the model notes the begin it answers the batch with as well.
        const bool wasBeginBatch = beginBatch;
        beginBatch =
            entry.kind == QLatin1String("batch") &&
            entry.text.trimmed().compare(QLatin1String("BEGIN TRANSACTION"), Qt::CaseInsensitive) == 0;
        if (wasBeginBatch && entry.kind == QLatin1String("begin"))
            continue;
        const QString kind = beginBatch ? QStringLiteral("begin") : entry.kind;
        if (kind != QLatin1String("batch")) {
            if ((kind == QLatin1String("commit") || kind == QLatin1String("rollback")) &&
                !entries.isEmpty() && entries.last() == QLatin1String("begin"))
                entries.removeLast();
            else
                entries << kind;
        } else if (!ConnectSequence().match(entry.text).hasMatch()) {
            entries << entry.text.trimmed();
        }
    }
    return entries;
}

// What still differs between the target and the source after a script
// ran on the target: CompareFixtureStates of the two strict databases'
// states, with the target's name in place of the source's. Logins are
// kept per database and left out.
inline QStringList ConvergenceDifferences(kv::FixtureServer &server, const QString &source,
                                          const QString &target)
{
    kv::FixtureObjectState expected = server.Model().ObjectState(source);
    kv::FixtureObjectState actual = server.Model().ObjectState(target);
    for (kv::FixtureObjectState *state : {&expected, &actual})
        std::erase_if(state->objects,
                      [](const kv::FixtureStateObject &o) { return o.kind == QLatin1String("login"); });
    return kv::CompareFixtureStates(expected, actual);
}

// A side of a road pair: the database `name` of the fixture server on
// `port`, connected as sa, SQL Server 2012, loaded for a comparison.
inline TMetaObjectPtr<TMSDatabase> ConnectSide(quint16 port, const QString &name)
{
    TMetaObjectPtr<TMSDatabase> db = NewMetaObject<TMSDatabase>();
    db->SetHost(QStringLiteral("127.0.0.1,%1").arg(port));
    db->SetName(name);
    db->SetWinAuth(false);
    db->SetLogin(QStringLiteral("sa"));
    db->SetPassword(QStringLiteral("Secret#1"));
    db->ResetModifications(false);
    db->SetupConnectionString();
    db->Connection()->Open();
    db->ServerVersion = 11;
    db->ForDBKelvane = true;
    return db;
}

// The kinds a 2012 road compares; the others (aggregates, assemblies, DDL
// triggers, routes and remote service bindings) are switched off.
inline const TkvlObjectTypeSet &ComparedKinds()
{
    static const TkvlObjectTypeSet kinds{otTableList,         otViewList,
                                         otProcedureList,     otUDFList,
                                         otUDTList,           otUserList,
                                         otDefaultList,       otRuleList,
                                         otSchemaList,        otXMLSchemaCollList,
                                         otSynonymList,       otFullTextCatalogList,
                                         otPartitionFuncList, otPartitionSchemaList,
                                         otQueueList,         otSymmetricKeyList,
                                         otAsymmetricKeyList, otCertificateList,
                                         otServiceList,       otSequenceList,
                                         otContractList,      otMessageTypeList};
    return kinds;
}

// The options of a 2012 road: the defaults, the road's kinds on and the
// others off, and permissions compared wherever a kind has them.
inline void SetUpRoadOptions(TnewMsCompareOptions &options)
{
    options.SetDefaults();
    for (const TMsRootKind &kind : MsRootKinds()) {
        if (TkvlCompareOptionsCollection *typeOptions = options.GetOptionsByType(kind.ObjectType))
            typeOptions->SetEnabled(ComparedKinds().Contains(kind.ObjectType));
    }
    for (int i = 0; i < options.GetCount(); ++i) {
        if (TkvlCompareOption *option = options.GetItems(i)->FindOption(msGrantsPropertyId))
            option->Compared = true;
    }
}

// The road pair of the fixture server on `port` (RoadA the source, RoadB
// the target) connected into `db`, loaded and compared with the road's
// options set up in `options`.
inline std::unique_ptr<TMsDatabaseItem> CompareRoadPair(quint16 port, TMetaObjectPtr<TMSDatabase> (&db)[2],
                                                        TnewMsCompareOptions &options)
{
    db[0] = ConnectSide(port, QStringLiteral("RoadA"));
    db[1] = ConnectSide(port, QStringLiteral("RoadB"));
    SetUpRoadOptions(options);
    std::unique_ptr<TMsDatabaseItem> root = NewDatabaseItem<TMsDatabaseItem>(db[0].get(), &options, db[1].get());
    root->Analyze(nullptr);
    root->AfterLoad();
    root->CompareAll(nullptr);
    return root;
}

// The kinds of strict state a 2012 road compares, over which its target
// converges.
inline const QSet<QString> &ComparedStateKinds()
{
    static const QSet<QString> kinds = {QStringLiteral("schema"),
                                        QStringLiteral("user"),
                                        QStringLiteral("role"),
                                        QStringLiteral("type"),
                                        QStringLiteral("collection"),
                                        QStringLiteral("filegroup"),
                                        QStringLiteral("partition-function"),
                                        QStringLiteral("partition-scheme"),
                                        QStringLiteral("fulltext-catalog"),
                                        QStringLiteral("table"),
                                        QStringLiteral("view"),
                                        QStringLiteral("trigger"),
                                        QStringLiteral("procedure"),
                                        QStringLiteral("function"),
                                        QStringLiteral("default"),
                                        QStringLiteral("rule"),
                                        QStringLiteral("synonym"),
                                        QStringLiteral("sequence"),
                                        QStringLiteral("certificate"),
                                        QStringLiteral("asymmetric-key"),
                                        QStringLiteral("symmetric-key"),
                                        QStringLiteral("master-key"),
                                        QStringLiteral("message-type"),
                                        QStringLiteral("contract"),
                                        QStringLiteral("queue"),
                                        QStringLiteral("service")};
    return kinds;
}

} // namespace road
