// Fuzz target of the rows a load reads from the server for procedures and
// functions: rows of any shape (the columns of the procedure, parameter,
// text, function, return-column and constraint readers, under any type,
// with any values and NULLs) read into the procedures and functions of a
// database, whose headers are then parsed and whose scripts are written. A
// value that does not read as its column's kind may raise an error, never
// more; every row places one item; every script ends with a GO line, and a
// module without readable text, or the drop of a member of a numbered
// group, is only ever scripted as comments.
// Input: the first line names the columns ("name:type" separated by '|',
// type one of int, text, bit, float), each further line is a row of values
// separated by '|' ("NULL" is a null).
// Built as a libFuzzer target with -DKV_FUZZING; otherwise a test replays
// seeds and mutations of them.

#include "FuzzRows.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLFunctions.h"
#include "mssql/MSSQLProcedures.h"
#include "mssql/MSSQLProgrammability.h"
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

// Only comment lines and GO lines: nothing the server would run.
bool OnlyComments(const QString &script)
{
    for (const QString &line : script.split(QStringLiteral("\r\n"))) {
        if (!line.startsWith(QStringLiteral("--")) && line != QLatin1String("GO"))
            return false;
    }
    return true;
}

using fuzz::ParseRows;

// Queries that an index sends on its own (its columns when read outside a
// load) reach a fixture server without rules, which fails them.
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
    database->ForDBKelvane = bytes.size() % 2 == 0;

    TMSProcedures &procedures = *database->Procedures;
    procedures.RunningPosition = 0;
    for (qsizetype row = 0; row < set.RowCount(); ++row) {
        const int before = procedures.RunningPosition;
        try {
            procedures.FillRow(kv::DbRow(set, row), false);
        } catch (const Exception &) {
        }
        Check(procedures.RunningPosition == before + 1);
    }
    for (int i = 0; i < procedures.Count(); ++i) {
        TMSProcedure *procedure = procedures.GetItem(i);
        for (qsizetype row = 0; row < set.RowCount(); ++row) {
            try {
                procedure->AppendTextRow(kv::DbRow(set, row));
                procedure->AddParameterRow(kv::DbRow(set, row));
            } catch (const Exception &) {
            }
        }
        procedure->ParseHeader();
        procedure->NormalizeDefinitionName();
        for (int a = 0; a < procedure->GetArguments()->Count(); ++a)
            (void)procedure->GetParamDefault(procedure->GetArguments()->GetItem(a)->GetName());
        const QString create = procedure->GetCreateSQL();
        Check(create.endsWith(QStringLiteral("GO")));
        // A procedure without readable text is never scripted as a statement.
        Check(!procedure->IsBodyUnknown() || OnlyComments(create));
        Check(procedure->Number() < 2 || OnlyComments(procedure->GetDropStatement(procedure->GetName())));
        procedure->SetAnsiNullsOn(!procedure->GetAnsiNullsOn());
        const QString change = procedure->GetPropertyChangeSQL(procedure->GetName());
        Check(change.endsWith(QStringLiteral("GO")));
        Check(!procedure->IsBodyUnknown() || change.startsWith(QStringLiteral("--")));
        (void)procedures.FindItem(procedure->GetName() + procedure->GetNameSuffix(),
                                  procedure->GetNameSpace(), -1);
    }

    TMSUDFs &functions = *database->UDFs;
    functions.RunningPosition = 0;
    for (qsizetype row = 0; row < set.RowCount(); ++row) {
        const int before = functions.RunningPosition;
        try {
            functions.FillRow(kv::DbRow(set, row), false);
        } catch (const Exception &) {
        }
        Check(functions.RunningPosition == before + 1);
    }
    for (int i = 0; i < functions.Count(); ++i) {
        TMSUDF *function = functions.GetItem(i);
        for (qsizetype row = 0; row < set.RowCount(); ++row) {
            try {
                function->AppendTextRow(kv::DbRow(set, row));
                function->AddFunctionRow(kv::DbRow(set, row));
                function->AddConstraintRow(kv::DbRow(set, row));
                function->AddConstraintColumnRow(kv::DbRow(set, row));
            } catch (const Exception &) {
            }
        }
        function->ParseHeader();
        function->NormalizeDefinitionName();
        for (int a = 0; a < function->GetArguments()->Count(); ++a)
            (void)function->GetParamDefault(function->GetArguments()->GetItem(a)->GetName());
        const QString create = function->GetCreateSQL();
        Check(create.endsWith(QStringLiteral("GO")));
        Check(!function->IsBodyUnknown() || OnlyComments(create));
        function->SetSchemaBound(!function->GetSchemaBound());
        const QString change = function->GetPropertyChangeSQL(function->GetName());
        Check(change.endsWith(QStringLiteral("GO")));
        Check(!function->IsBodyUnknown() || change.startsWith(QStringLiteral("--")));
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

TEST(ModuleRowsFuzz, SeedsAndMutationsReadWithoutHarm)
{
    const QByteArray seeds[] = {
        QByteArray(
            "id:int|name:text|type:text|number:int|text:text|text2:text|uses_ansi_nulls:bit|"
            "uses_quoted_identifier:bit|owner:text|cmt:text|assembly:text|assembly_class:text|"
            "assembly_method:text|execute_as_principal_id:int|execas:text|is_ms_shipped:bit|is_encrypted:int|"
            "encrypted:bit|status:int|colid:int|spname:text|typename:text|length:int|prec:int|scale:int|"
            "is_output:bit|has_default_value:bit|is_cursor_ref:bit|default_value:text\n"
            "1|p|P|1|CREATE PROC p (@a int = (1), @b varchar(3) = 'a,b' OUTPUT) WITH RECOMPILE AS SELECT 1|"
            "NULL|1|0|dbo|c|NULL|NULL|NULL|NULL|NULL|0|0|0|0|1|p|int|4|10|0|0|0|0|NULL\n"
            "1|p|P|2|CREATE PROC p;2 @@x nvarchar(max) "
            "AS|x|1|1|dbo|NULL|NULL|NULL|NULL|NULL|NULL|0|0|0|-1|2|p|"
            "nvarchar|-1|0|0|1|1|0|x'y\n"
            "2|c]l|PC|1||NULL|1|1|s]c|NULL|a|b|c|-2|u|1|0|0|0|1|c]l|nchar|20|0|0|0|1|1|NULL\n"
            "3|e|P|1|NULL|NULL|1|1|dbo|NULL|NULL|NULL|NULL|5|x|0|1|1|0|0|e|cursor|0|0|0|1|0|1|NULL\n"),
        QByteArray(
            "id:int|name:text|type:text|text:text|owner:text|SchemaBound:int|null_on_null_input:bit|"
            "execute_as_principal_id:int|execas:text|assembly:text|assembly_class:text|assembly_method:text|"
            "is_encrypted:int|encrypted:bit|text2:text|status:int|colid:int|typename:text|typeschema:text|"
            "length:int|prec:int|scale:int|has_default_value:bit|default_value:text|xtype:text|colname:text|"
            "cmt:text\n"
            "1|ft|TF|CREATE FUNCTION ft (@k int = 2) RETURNS @t TABLE (a int PRIMARY KEY, CHECK (a > 0)) "
            "WITH "
            "SCHEMABINDING, EXECUTE AS 'u' AS BEGIN RETURN "
            "END|dbo|1|0|0|NULL|NULL|NULL|NULL|0|0|NULL|67108864|"
            "1|int|sys|4|10|0|0|NULL|PK|a|x\n"
            "2|fs|FN|CREATE FUNCTION fs() RETURNS [dbo].[t] BEGIN RETURN 1 "
            "END|dbo|0|1|3|u|NULL|NULL|NULL|0|0|"
            "NULL|0|0|t|dbo|0|0|0|1|NULL|C|NULL|NULL\n"
            "3|@k|FS|NULL|dbo|0|1|-2|NULL|a|b|c|0|1|x|0|1|nvarchar|sys|-1|0|0|1|v|UQ|@k|NULL\n"
            "4|fi|IF|NULL|dbo|0|0|0|NULL|NULL|NULL|NULL|NULL|1|NULL|0|0|int|sys|4|10|0|0|NULL|D|b|NULL\n"),
        QByteArray("name:int|number:text|text:float|type:int\n1|x|2.5|3\nNULL|NULL|NULL|NULL\n"),
    };
    QRandomGenerator random(20261218);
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
