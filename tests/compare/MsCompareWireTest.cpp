// A whole comparison of two SQL Server 2008 databases through the ODBC
// driver and the fixture server: both databases are loaded, their tables
// compared with every table part and the database properties, and the
// final scripts of both directions are checked against golden files.
//
// The databases differ in every part of a table: columns of every kind of
// change (type, size, precision, collation, nullability, defaults, computed
// columns, position, identity), a table that loses its only column,
// indexes of every kind, foreign keys in a cycle between two new tables,
// checks, triggers (an encrypted one too), permissions with Grants
// compared, filegroups and files, options and the compatibility level.
//
// The golden scripts are tests/fixtures/compare-2008-direction0.sql (the
// target made like the source) and compare-2008-direction1.sql (the
// source made like the target): the final scripts joined by a blank line,
// with LF line ends where the scripts have CR LF. After a deliberate change
// of the scripts, rewrite them with
//
//     KV_UPDATE_GOLDENS=1 build/tests/test_compare --gtest_filter='MsCompareWire.*'
//
// and read the difference before committing it.

#include "ModelStateSupport.h"
#include "QStringPrinter.h"
#include "StrictRunSupport.h"

#include "compare/MsDBKelvaneBase.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneRoot.h"
#include "compare/MsDBKelvaneTables.h"
#include "metadata/GoSplitter.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLTables.h"
#include "platform/Clock.h"
#include "tools/fixture-server/FixtureServer.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace
{

const QString kFixtures = QStringLiteral(KV_FIXTURES_DIR "/");

// One side: its own fixture server and the database object connected to it.
struct TWireSide {
    explicit TWireSide(const QString &fixture) : TWireSide(kv::FixtureModel::FromFile(kFixtures + fixture)) {}
    explicit TWireSide(std::shared_ptr<kv::FixtureModel> model) : Server(std::move(model))
    {
        Server.Start();
        Db = NewMetaObject<TMSDatabase>();
        Db->SetHost(QStringLiteral("127.0.0.1,%1").arg(Server.Port()));
        Db->SetName(QStringLiteral("Shop"));
        Db->SetWinAuth(false);
        Db->SetLogin(QStringLiteral("sa"));
        Db->SetPassword(QStringLiteral("Secret#1"));
        Db->ResetModifications(false);
    }
    ~TWireSide()
    {
        if (Db->IsConnected())
            Db->Disconnect();
    }
    // The batches that the server received in the database since the
    // journal position.
    QStringList BatchesSince(int position)
    {
        QStringList batches;
        const auto journal = Server.Model().Journal();
        for (int i = position; i < int(journal.size()); ++i) {
            if (journal[size_t(i)].kind == QLatin1String("batch"))
                batches << journal[size_t(i)].text;
        }
        return batches;
    }
    int JournalSize() { return int(Server.Model().Journal().size()); }

    kv::FixtureServer Server;
    TMetaObjectPtr<TMSDatabase> Db;
};

// A root item that counts the dependency reads of its calculators.
class TCountingRoot : public TMsDatabaseItem
{
public:
    using TMsDatabaseItem::TMsDatabaseItem;
    std::unique_ptr<TkvlDepsCalculator> CreateDepsCalculator() override
    {
        return std::make_unique<TCountingDeps>(this);
    }
    int DependencyReads[2] = {0, 0};

private:
    class TCountingDeps : public TMsDepsCalculator
    {
    public:
        explicit TCountingDeps(TCountingRoot *root) : TMsDepsCalculator(root), m_root(root) {}

    protected:
        void ReadDependencyList(TMSDatabase &database, TMSDepInfoList &list) override
        {
            ++m_root->DependencyReads[m_root->GetObjects(0) == &database ? 0 : 1];
            TMsDepsCalculator::ReadDependencyList(database, list);
        }

    private:
        TCountingRoot *m_root;
    };
};

QString FinalText(const TkvlFinalScriptList &list)
{
    QStringList texts;
    for (int i = 0; i < list.Count(); ++i)
        texts << list.GetScriptListItem(i)->Text;
    return texts.join(QStringLiteral("\r\n\r\n")) + QStringLiteral("\r\n");
}

// Compares a script with its golden file, or rewrites the file when
// KV_UPDATE_GOLDENS is set.
void ExpectCompareGolden(const QString &script, const QString &file)
{
    // Every line of a generated script ends with CR LF.
    QString bare = script;
    bare.replace(QStringLiteral("\r\n"), QString());
    EXPECT_FALSE(bare.contains(QLatin1Char('\n')) || bare.contains(QLatin1Char('\r')))
        << file.toStdString() << ": a line break without CR LF";
    QString text = script;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QFile golden(kFixtures + file);
    if (qEnvironmentVariableIsSet("KV_UPDATE_GOLDENS")) {
        ASSERT_TRUE(golden.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.toStdString();
        golden.write(text.toUtf8());
        return;
    }
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << file.toStdString();
    const QString expected = QString::fromUtf8(golden.readAll());
    EXPECT_EQ(text, expected) << file.toStdString();
}

void SwitchOn(TkvlCompareOptions &options, TkvlObjectType type, std::initializer_list<quint16> ids)
{
    TkvlCompareOptionsCollection *typeOptions = options.GetOptionsByType(type);
    ASSERT_TRUE(typeOptions);
    for (quint16 id : ids) {
        TkvlCompareOption *option = typeOptions->FindOption(id);
        ASSERT_TRUE(option) << int(type) << " " << id;
        option->Compared = true;
    }
}

} // namespace

TEST(MsCompareWire, Two2008DatabasesGiveTheGoldenScripts)
{
    SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
    // The table rebuilds name their temporary tables after the time.
    kv::ManualUtcClock clock(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC));
    TMsClassesScope classes;
    {
        TWireSide source(QStringLiteral("compare-2008-source.fixture"));
        TWireSide target(QStringLiteral("compare-2008-target.fixture"));
        ASSERT_TRUE(source.Db->Connect());
        ASSERT_TRUE(target.Db->Connect());
        ASSERT_EQ(source.Db->ServerVersion, 10);
        ASSERT_EQ(target.Db->ServerVersion, 10);

        TnewMsCompareOptions options;
        // Everything a table has is compared: permissions, column order and
        // identity are off by default.
        SwitchOn(options, otTableList, {msGrantsPropertyId});
        SwitchOn(options, otFieldList, {27, 113, 153, 154, 155});
        std::unique_ptr<TCountingRoot> root =
            NewDatabaseItem<TCountingRoot>(source.Db.get(), &options, target.Db.get());
        // The root's own collections; only the tables (with their parts),
        // the schemas they belong to (the same on both sides) and the
        // database are compared, the other kinds are switched off.
        bool tables = false;
        for (int i = 0; i < root->Collections->GetCount(); ++i) {
            const TkvlObjectType type = root->Collections->GetItems(i)->ObjectType;
            tables = tables || type == otTableList;
            if (type != otTableList && type != otSchemaList)
                options.GetOptionsByType(type)->SetEnabled(false);
        }
        ASSERT_TRUE(tables);

        root->Analyze(nullptr);
        root->AfterLoad();
        // Each side's model holds what its strict state declares.
        for (TWireSide *side : {&source, &target})
            EXPECT_EQ(kv::CompareFixtureStates(
                          modelstate::NamesOf(side->Server.Model().ObjectState(QStringLiteral("Shop")),
                                              {QStringLiteral("table"), QStringLiteral("trigger"),
                                               QStringLiteral("filegroup")}),
                          modelstate::FromModel(*side->Db)),
                      QStringList());
        root->CompareAll(nullptr);
        const int sourceMark = source.JournalSize();
        const int targetMark = target.JournalSize();
        root->BuildScripts();
        EXPECT_EQ(root->DependencyReads[0], 1);
        EXPECT_EQ(root->DependencyReads[1], 1);
        root->AfterBuildScripts();

        // One dependency read per side: the dependency list and the bindings
        // in one batch.
        for (TWireSide *side : {&source, &target}) {
            const QStringList batches = side->BatchesSince(side == &source ? sourceMark : targetMark);
            ASSERT_EQ(batches.size(), 1) << batches.join(QStringLiteral("\n---\n")).toStdString();
            EXPECT_TRUE(batches[0].startsWith(QLatin1String("SELECT o.name, os.name AS usrname, o.type")))
                << batches[0].toStdString();
            EXPECT_TRUE(batches[0].contains(QLatin1String(";\r\nSELECT o.name, o.type, u.name AS usrname")))
                << batches[0].toStdString();
        }

        ExpectCompareGolden(FinalText(root->GetFinalScripts(0)),
                            QStringLiteral("compare-2008-direction0.sql"));
        // The new tables reference each other: both tables and their keys
        // come first, then the foreign keys, each after the key it
        // references.
        const QStringList to0 = TGoSplitter::SplitTexts(FinalText(root->GetFinalScripts(0)));
        const auto at0 = [&to0](const char *pattern) {
            const QRegularExpression re(QString::fromLatin1(pattern));
            for (int i = 0; i < to0.size(); ++i) {
                if (re.match(to0[i].trimmed()).hasMatch())
                    return i;
            }
            ADD_FAILURE() << "no statement " << pattern;
            return -1;
        };
        EXPECT_LT(at0("ADD CONSTRAINT PK_Accounts "), at0("ADD CONSTRAINT FK_Contacts_Accounts "));
        EXPECT_LT(at0("ADD CONSTRAINT PK_Contacts "), at0("ADD CONSTRAINT FK_Accounts_Contacts "));
        EXPECT_LT(at0("ADD CONSTRAINT PK_Shipments "), at0("ADD CONSTRAINT FK_Shipments_Orders "));
        EXPECT_LT(at0("^CREATE TABLE dbo\\.Contacts "), at0("ADD CONSTRAINT FK_Accounts_Contacts "));
        ExpectCompareGolden(FinalText(root->GetFinalScripts(1)),
                            QStringLiteral("compare-2008-direction1.sql"));

        // Direction 0 runs on the strict target, direction 1 on the strict
        // source, with no refusal; each leaves its database as the other,
        // but for the name the server gave a default: the comparison takes
        // two generated names for the same, and the script keeps the one
        // the changed database has.
        const QString generated[2] = {QStringLiteral("DF__Customers__Creat__1A2B3C4D"),
                                      QStringLiteral("DF__Customers__Creat__5E6F7A8B")};
        TWireSide *sides[2] = {&source, &target};
        kv::FixtureObjectState states[2];
        for (int side = 0; side < 2; ++side)
            states[side] = sides[side]->Server.Model().ObjectState(QStringLiteral("Shop"));
        for (int direction = 0; direction < 2; ++direction) {
            SCOPED_TRACE(direction);
            const int from = direction;
            const int to = 1 - direction;
            EXPECT_EQ(strictrun::RunScript(*root, direction, FinalText(root->GetFinalScripts(direction))),
                      QStringList());
            EXPECT_EQ(kv::CompareFixtureStates(states[from],
                                               sides[to]->Server.Model().ObjectState(QStringLiteral("Shop"))),
                      (QStringList{QStringLiteral("missing default dbo.Customers/") + generated[from],
                                   QStringLiteral("extra default dbo.Customers/") + generated[to]}));
        }
    }
    ResetInstalledProviders();
}

namespace
{

// The fixture's text with a column row added to Orders' rows of the
// all-columns answer, after the table's last one (the table's id copied),
// and without the rows that hold `dropped`.
// A column of Orders added to a fixture's column rows.
struct TOrdersColumn {
    QString Name;
    QString Type;
    bool Sparse = false;
    bool ColumnSet = false;
    // Before the table's first column instead of after its last.
    bool First = false;
};

QString WithOrdersColumns(const QString &fixture, const QList<TOrdersColumn> &columns,
                          const QString &dropped = QString())
{
    QFile file(kFixtures + fixture);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!dropped.isEmpty())
        lines.removeIf([&dropped](const QString &line) {
            return line.trimmed().startsWith(QLatin1String("row ")) && line.contains(dropped);
        });
    int start = -1;
    for (int i = 0; i < lines.size() && start < 0; ++i)
        if (lines[i].startsWith(QLatin1String("rule ^SELECT c\\.name, c\\.column_id AS colid")))
            start = i;
    int first = -1, last = -1;
    for (int i = start + 1; start >= 0 && i < lines.size() && lines[i].trimmed() != QLatin1String("end"); ++i)
        if (lines[i].endsWith(QLatin1String("| Orders | dbo"))) {
            if (first < 0)
                first = i;
            last = i;
        }
    if (last < 0)
        return QString();
    const QString id = lines[last].split(QLatin1Char('|')).value(2).trimmed();
    int colid = 20;
    for (const TOrdersColumn &column : columns) {
        const QString length =
            column.Type == QLatin1String("int") ? QStringLiteral("4") : QStringLiteral("-1");
        const QString row =
            QStringLiteral("    row %1 | %2 | %3 | %4 | %4 | %5 | 0 | 0 | NULL | NULL | NULL | NULL | 0 | "
                           "1 | 0 | 0 | 0 | NULL | NULL | NULL | 0 | %6 | %7 | NULL | NULL | NULL | 0 | "
                           "NULL | sys | NULL | NULL | NULL | NULL | Orders | dbo")
                .arg(column.Name, QString::number(column.First ? 0 : colid++), id, column.Type, length,
                     column.Sparse ? QStringLiteral("1") : QStringLiteral("0"),
                     column.ColumnSet ? QStringLiteral("1") : QStringLiteral("0"));
        if (column.First) {
            lines.insert(first, row);
            ++last;
        } else {
            lines.insert(++last, row);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QString WithOrdersColumn(const QString &fixture, const QString &name, const QString &type,
                         const QString &dropped = QString())
{
    return WithOrdersColumns(fixture, {{name, type}}, dropped);
}

} // namespace

// The source has an encrypted trigger that the target lacks, which no
// statement can create, and a
// geometry column that the target has as geography, which no conversion
// turns into the other. The compare items keep their notes, the final
// script opens with a header that names both, and the end of a run says
// what was left out instead of plain success.
TEST(MsCompareWire, LeftOutObjectsAreNamedByTheirItemsTheScriptHeaderAndTheRunEnd)
{
    SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
    kv::ManualUtcClock clock(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC));
    {
        const QString sourceText = WithOrdersColumn(QStringLiteral("compare-2008-source.fixture"),
                                                    QStringLiteral("Place"), QStringLiteral("geometry"));
        const QString targetText =
            WithOrdersColumn(QStringLiteral("compare-2008-target.fixture"), QStringLiteral("Place"),
                             QStringLiteral("geography"), QStringLiteral("| trOrdersSecret |"));
        ASSERT_FALSE(sourceText.isEmpty());
        ASSERT_FALSE(targetText.isEmpty());
        TWireSide source(kv::FixtureModel::FromText(sourceText, QStringLiteral("source")));
        TWireSide target(kv::FixtureModel::FromText(targetText, QStringLiteral("target")));
        ASSERT_TRUE(source.Db->Connect());
        ASSERT_TRUE(target.Db->Connect());

        TnewMsCompareOptions options;
        std::unique_ptr<TCountingRoot> root =
            NewDatabaseItem<TCountingRoot>(source.Db.get(), &options, target.Db.get());
        for (int i = 0; i < root->Collections->GetCount(); ++i) {
            const TkvlObjectType type = root->Collections->GetItems(i)->ObjectType;
            if (type != otTableList && type != otSchemaList)
                options.GetOptionsByType(type)->SetEnabled(false);
        }
        root->Analyze(nullptr);
        root->AfterLoad();
        root->CompareAll(nullptr);
        root->BuildScripts();
        root->AfterBuildScripts();

        const QString trigger =
            QStringLiteral("The CREATE TRIGGER statement of trigger dbo.trOrdersSecret is left "
                           "out: it is encrypted, so its text cannot be read.");
        const QString column =
            QStringLiteral("The values of column dbo.Orders.Place cannot be converted from "
                           "geography to geometry: the column is dropped and added again with "
                           "the new type, and its values are lost.");
        // The items that stand for them keep the notes.
        bool triggerItem = false, columnItem = false;
        const TkvlFinalScriptList &list = root->GetFinalScripts(0);
        for (int i = 0; i < list.Count(); ++i) {
            const TkvlCompareItem *item = list.GetScriptListItem(i)->Item;
            if (!item)
                continue;
            const QStringList &notes = item->GetScripts(0).LeftOutNotes;
            triggerItem = triggerItem || (notes.contains(trigger) && item->GetObjectType() == otTriggerList);
            columnItem = columnItem || (notes.contains(column) && item->GetObjectType() == otFieldList);
        }
        EXPECT_TRUE(triggerItem);
        EXPECT_TRUE(columnItem);

        const QStringList notes = root->LeftOutNotes(0);
        EXPECT_TRUE(notes.contains(trigger)) << notes.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(notes.contains(column)) << notes.join(QLatin1Char('\n')).toStdString();

        // The script: the header names both; the column is dropped and
        // added again, never altered.
        const QString script = root->FinalScriptText(0);
        const QString header = root->FinalScriptHeader(0);
        EXPECT_TRUE(script.startsWith(header));
        EXPECT_TRUE(header.contains(QStringLiteral("--   ") + trigger + QStringLiteral("\r\n")))
            << script.toStdString();
        EXPECT_TRUE(header.contains(QStringLiteral("--   ") + column + QStringLiteral("\r\n")));
        EXPECT_FALSE(script.contains(QStringLiteral("ALTER COLUMN Place")));
        EXPECT_TRUE(script.contains(QStringLiteral("ALTER TABLE dbo.Orders\r\nDROP COLUMN Place\r\nGO")));
        EXPECT_TRUE(
            script.contains(QStringLiteral("ALTER TABLE dbo.Orders\r\nADD Place geometry NULL\r\nGO")));
        // Every header line is a comment.
        for (const QString &line : header.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            EXPECT_TRUE(line.startsWith(QLatin1String("--"))) << line.toStdString();

        // The end of a run names them; with errors it reports those.
        const QString end = root->RunEndMessage(0, 0);
        EXPECT_TRUE(end.contains(trigger)) << end.toStdString();
        EXPECT_TRUE(end.contains(column)) << end.toStdString();
        EXPECT_NE(end, QStringLiteral("The script ran successfully."));
        EXPECT_EQ(root->RunEndMessage(0, 2), QStringLiteral("The script ran with 2 error(s)."));
    }
    ResetInstalledProviders();
}

// Two more objects a comparison leaves out, each named by an item, the
// script's header and the run's end: a column set added to a table that
// has sparse columns already, which only a rebuild by hand can add, and a
// column whose values cannot be converted to its new type in a table that
// the column order rebuilds: the rebuild moves the column with its old type,
// and the replacement after it loses those values.
TEST(MsCompareWire, ColumnSetAndReplacedColumnNotesReachTheHeaderAndTheRunEnd)
{
    SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
    kv::ManualUtcClock clock(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC));
    struct Case {
        const char *name;
        QList<TOrdersColumn> source, target;
        bool columnOrder;
        QString note;
        const char *absent;  // a statement the script must not hold
        const char *present; // and one it must
    };
    const Case cases[] = {
        {"column set beside a sparse column",
         {{QStringLiteral("Attr"), QStringLiteral("int"), true},
          {QStringLiteral("Props"), QStringLiteral("xml"), false, true}},
         {{QStringLiteral("Attr"), QStringLiteral("int"), true}},
         false,
         QStringLiteral("The ALTER TABLE ADD statement of column set dbo.Orders.Props is left out: a column "
                        "set cannot be added to a table that already has sparse columns: the table must be "
                        "rebuilt by hand."),
         "ADD Props",
         "-- The ALTER TABLE ADD statement of column set dbo.Orders.Props is left out"},
        {"replaced column in a rebuild",
         {{QStringLiteral("Place"), QStringLiteral("geometry"), false, false, true}},
         {{QStringLiteral("Place"), QStringLiteral("geography")}},
         true,
         QStringLiteral("The values of column dbo.Orders.Place cannot be converted from geography to "
                        "geometry: the column is dropped and added again with the new type, and its values "
                        "are lost."),
         "ALTER COLUMN Place",
         "EXEC (N'INSERT INTO dbo.Orders (Place, OrderId"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A rebuild reads the tables of its side by name.
        auto tablesByName = [](const char *ordersId) {
            return QStringLiteral(
                       "\nrule ^SELECT o\\.object_id AS id, o\\.name, u\\.name AS owner, o\\.type, "
                       "o\\.is_ms_shipped, "
                       "CAST\\(p\\.\\[value\\] AS nvarchar\\(4000\\)\\) AS cmt FROM sys\\.all_objects o "
                       ".*WHERE "
                       "o\\.type in \\('U', 'S'\\)\n"
                       "  result\n"
                       "    source sys.all_objects, sys.schemas, sys.extended_properties\n"
                       "    column id int expr\n"
                       "    column name sysname\n"
                       "    column owner sysname expr\n"
                       "    column type char(2)\n"
                       "    column is_ms_shipped bit\n"
                       "    column cmt nvarchar(4000) expr\n"
                       "    row %1 | Orders | dbo | \"U \" | 0 | NULL\n"
                       "end\n")
                .arg(QLatin1String(ordersId));
        };
        const QString sourceRows = WithOrdersColumns(QStringLiteral("compare-2008-source.fixture"), c.source);
        // Without the target's encrypted trigger, which a rebuild could not
        // create again.
        const QString targetRows = WithOrdersColumns(QStringLiteral("compare-2008-target.fixture"), c.target,
                                                     QStringLiteral("| trOrdersSecret |"));
        ASSERT_FALSE(sourceRows.isEmpty());
        ASSERT_FALSE(targetRows.isEmpty());
        const QString sourceText = sourceRows + tablesByName("1008");
        const QString targetText = targetRows + tablesByName("2008");
        TWireSide source(kv::FixtureModel::FromText(sourceText, QStringLiteral("source")));
        TWireSide target(kv::FixtureModel::FromText(targetText, QStringLiteral("target")));
        ASSERT_TRUE(source.Db->Connect());
        ASSERT_TRUE(target.Db->Connect());

        TnewMsCompareOptions options;
        if (c.columnOrder)
            SwitchOn(options, otFieldList, {27});
        std::unique_ptr<TCountingRoot> root =
            NewDatabaseItem<TCountingRoot>(source.Db.get(), &options, target.Db.get());
        for (int i = 0; i < root->Collections->GetCount(); ++i) {
            const TkvlObjectType type = root->Collections->GetItems(i)->ObjectType;
            if (type != otTableList && type != otSchemaList)
                options.GetOptionsByType(type)->SetEnabled(false);
        }
        root->Analyze(nullptr);
        root->AfterLoad();
        root->CompareAll(nullptr);
        root->BuildScripts();
        root->AfterBuildScripts();

        bool itemNote = false;
        const TkvlFinalScriptList &list = root->GetFinalScripts(0);
        for (int i = 0; i < list.Count(); ++i)
            if (const TkvlCompareItem *item = list.GetScriptListItem(i)->Item)
                itemNote = itemNote || item->GetScripts(0).LeftOutNotes.contains(c.note);
        EXPECT_TRUE(itemNote);
        EXPECT_TRUE(root->LeftOutNotes(0).contains(c.note))
            << root->LeftOutNotes(0).join(QLatin1Char('\n')).toStdString();
        const QString script = root->FinalScriptText(0);
        EXPECT_TRUE(
            root->FinalScriptHeader(0).contains(QStringLiteral("--   ") + c.note + QStringLiteral("\r\n")))
            << script.toStdString();
        EXPECT_FALSE(script.contains(QLatin1String(c.absent))) << script.toStdString();
        EXPECT_TRUE(script.contains(QLatin1String(c.present))) << script.toStdString();
        EXPECT_TRUE(root->RunEndMessage(0, 0).contains(c.note)) << root->RunEndMessage(0, 0).toStdString();
    }
    ResetInstalledProviders();
}
