// Fuzz target of the rows a load reads from the server for user types: rows
// of any shape (the columns of the type query and of the table-type part
// queries, under any type, with any values and NULLs) read into the user
// types of a database, whose scripts are then written. A value that does
// not read as its column's kind may raise an error, never more; every row
// places one item; every create, drop and change script ends with a GO line.
// Input: the first line names the columns ("name:type" separated by '|',
// type one of int, text, bit, float), each further line is a row of values
// separated by '|' ("NULL" is a null).
// Built as a libFuzzer target with -DKV_FUZZING; otherwise a test replays
// seeds and mutations of them.

#include "FuzzRows.h"
#include "mssql/MSSQLChecks.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDomains.h"
#include "mssql/MSSQLIndexes.h"
#include "platform/DataAccessFixture.h"

#include <QRandomGenerator>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool EndsWithGo(const QString &script)
{
    return script.isEmpty() || script.endsWith(QStringLiteral("\r\nGO"));
}

using fuzz::ParseRows;

// Queries that a type or its parts send on their own reach a fixture server
// without rules, which fails them.
struct TNoServer {
    TNoServer()
    {
        model = kv::FixtureModel::FromText(QStringLiteral("version 10\nlogin sa pw\ndatabase Fuzz\n"));
        previous = kv::SetDbConnectionFactory([this](const kv::DbConnectionSettings &settings) {
            return std::unique_ptr<kv::DbConnection>(
                std::make_unique<kv::FixtureConnection>(model, settings));
        });
    }
    ~TNoServer() { kv::SetDbConnectionFactory(previous); }
    TNoServer(const TNoServer &) = delete;
    TNoServer &operator=(const TNoServer &) = delete;
    std::shared_ptr<kv::FixtureModel> model;
    kv::DbConnectionFactory previous;
};

void RunInput(const QByteArray &bytes)
{
    TNoServer noServer;
    const kv::DbResultSet set = ParseRows(QString::fromUtf8(bytes));
    TMetaObjectPtr<TMSDatabase> database = NewMetaObject<TMSDatabase>();
    database->SetName(QStringLiteral("Fuzz"));
    database->SetWinAuth(false);
    database->SetLogin(QStringLiteral("sa"));
    database->SetPassword(QStringLiteral("pw"));
    database->ServerVersion = 7 + int(bytes.size() % 5);

    TMSDomains &domains = *database->Domains;
    domains.RunningPosition = 0;
    for (qsizetype row = 0; row < set.RowCount(); ++row) {
        const int before = domains.RunningPosition;
        try {
            domains.FillRow(kv::DbRow(set, row), bytes.size() % 3 == 0);
        } catch (const Exception &) {
        }
        Check(domains.RunningPosition == before + 1);
    }
    for (int i = 0; i < domains.Count(); ++i) {
        TMSDomain *domain = domains.GetItem(i);
        // The part rows as a table type reads them.
        for (qsizetype row = 0; row < set.RowCount() && domain->TypeKind() == mstkTable; ++row) {
            try {
                domain->GetFields()->FillRow(kv::DbRow(set, row), false);
                domain->GetChecks()->FillRow(kv::DbRow(set, row), false);
                domain->GetConstraints()->FillRow(kv::DbRow(set, row), false);
                if (domain->GetConstraints()->Count() > 0)
                    domain->GetConstraints()->GetItem(0)->LoadPartFromRow(kv::DbRow(set, row));
            } catch (const Exception &) {
            }
        }
        domain->ResetModifications(false);
        domain->AfterLoad();
        Check(EndsWithGo(domain->GetCreateSQL()));
        Check(EndsWithGo(domain->GetDropStatement(domain->GetName())));
        domain->SetRuleObject(domain->RuleObject().isEmpty() ? QStringLiteral("dbo.r") : QString());
        domain->SetDefObject(domain->DefObject() + QStringLiteral("'"));
        const QString bindings = domain->GetAlterSQL();
        Check(EndsWithGo(bindings));
        Check(!bindings.contains(QStringLiteral("DROP TYPE")));
        domain->SetPrecision(domain->Precision() + 1);
        Check(EndsWithGo(domain->GetAlterSQL()));
        (void)domains.FindItemByQualifiedName(domain->GetNameSpace() + QStringLiteral(".") +
                                              domain->GetName());
    }
}

} // namespace

#ifdef KV_FUZZING
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RunInput(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
#else
#include <gtest/gtest.h>

TEST(TypeRowsFuzz, SeedsAndMutationsReadWithoutHarm)
{
    const QByteArray seeds[] = {
        QByteArray(
            "xusertype:int|name:text|is_user_defined:bit|basename:text|length:int|prec:int|scale:int|"
            "owner:text|allownulls:bit|is_assembly_type:bit|defname:text|down:text|rulename:text|rown:text|"
            "cmt:text|collation:text|assembly:text|assembly_class:text|is_table_type:bit|colid:int|"
            "typename:text|systpname:text|is_nullable:bit|text:text|indname:text|is_primary_key:bit|"
            "is_descending_key:bit|tblname:text|uname:text\n"
            "257|Phone|1|nvarchar|100|0|0|dbo|0|0|DF|dbo|R|dbo|c'x|Latin1_General_CI_AS|NULL|NULL|0|1|"
            "int|int|0|NULL|NULL|0|0|NULL|NULL\n"
            "258|Pt|1|NULL|20|0|0|s]x|1|1|NULL|NULL|NULL|NULL|NULL|NULL|Geo|Geo.Point|0|1|int|int|1|"
            "NULL|NULL|0|0|NULL|NULL\n"
            "259|Lines|1|NULL|-1|0|0|dbo|0|0|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|1|1|int|int|0|"
            "([a]>(0))|PK__x|1|0|Lines|dbo\n"
            "260|T3|1|time|4|12|3|dbo|1|0|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|0|2|nvarchar|nvarchar|1|"
            "NULL|NULL|0|1|Lines|dbo\n"),
        QByteArray(
            "xusertype:int|name:text|basename:text|length:int|prec:int|scale:int|owner:text|allownulls:int|"
            "defname:text|down:text|rulename:text|rown:text|cmt:text|collation:text\n"
            "261|sysname|nvarchar|256|128|NULL|dbo|0|NULL|NULL|NULL|NULL|NULL|NULL\n"
            "262|Amt|decimal|9|18|4|dbo|1|DF_Amt|dbo|NULL|NULL|x|NULL\n"),
        QByteArray("name:int|owner:float|is_table_type:text|prec:text\n1|2.5|x|y\nNULL|NULL|NULL|NULL\n"),
    };
    QRandomGenerator random(20261217);
    for (const QByteArray &s : seeds) {
        RunInput(s);
        for (int round = 0; round < 40; ++round) {
            QByteArray mutated = s;
            const int edits = 1 + int(random.bounded(8));
            for (int e = 0; e < edits && !mutated.isEmpty(); ++e) {
                const int pos = int(random.bounded(quint32(mutated.size())));
                switch (random.bounded(3)) {
                case 0:
                    mutated[pos] = char(random.bounded(256));
                    break;
                case 1:
                    mutated.remove(pos, int(random.bounded(16)));
                    break;
                default:
                    mutated.insert(pos, "|\nNULL:-1 ");
                }
            }
            RunInput(mutated);
        }
    }
}
#endif
