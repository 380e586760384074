// Fuzz target of the table and column rows a load reads from the server:
// rows of any shape (the columns the loads look for, under any type, with
// any values and NULLs) read into a table collection and into the columns
// of one of its tables, then every column writes its scripts. A value that
// does not read as its column's kind may raise an error, never more; every
// table row places one table, and a column row places at most one column.
// Input: the first line names the columns ("name:type" separated by '|',
// type one of int, text, bit, float), each further line is a row of values
// separated by '|' ("NULL" is a null).
// Built as a libFuzzer target with -DKV_FUZZING; otherwise a test replays
// seeds and mutations of them.

#include "FuzzRows.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLTables.h"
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

using fuzz::ParseRows;

void RunInput(const QByteArray &bytes)
{
    const kv::DbResultSet set = ParseRows(QString::fromUtf8(bytes));
    TMetaObjectPtr<TMSDatabase> database = NewMetaObject<TMSDatabase>();
    database->ServerVersion = 8 + int(bytes.size() % 4);
    TMSTables &tables = *database->Tables;
    tables.RunningPosition = 0;
    for (qsizetype row = 0; row < set.RowCount(); ++row) {
        const int before = tables.RunningPosition;
        try {
            tables.FillRow(kv::DbRow(set, row), false);
        } catch (const Exception &) {
        }
        Check(tables.RunningPosition == before + 1);
    }
    TMSTable *table = tables.Count() > 0 ? tables.GetItem(0) : tables.AddItem();
    TMSFields &fields = *table->GetFields();
    fields.FieldIndexes().Filled = false;
    fields.RunningPosition = 0;
    for (qsizetype row = 0; row < set.RowCount(); ++row) {
        const int before = fields.RunningPosition;
        try {
            fields.FillRow(kv::DbRow(set, row), false);
        } catch (const Exception &) {
        }
        Check(fields.RunningPosition == before || fields.RunningPosition == before + 1);
    }
    for (int i = 0; i < fields.Count(); ++i) {
        TMSField *field = fields.GetItem(i);
        (void)field->GetColumnDefinition(true);
        (void)field->GetCreateSQL();
        (void)field->GetStateSQL();
        (void)field->GetDropStatement(field->GetName());
        field->SetSize(field->GetSize() + 1);
        (void)field->GetPropertyChangeSQL(field->GetName());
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

TEST(TableRowsFuzz, SeedsAndMutationsReadWithoutHarm)
{
    const QByteArray seeds[] = {
        QByteArray("name:text|owner:text|type:text|is_ms_shipped:bit|colid:int|typename:text|typeschema:text|"
                   "length:int|prec:int|scale:int|is_identity:bit|iseed:text|iincr:text|defname:text|"
                   "parent_obj:int|defdef:text|formula:text|frorder:int|status:int|rulename:text\n"
                   "Orders|dbo|U |0|1|int|sys|4|10|0|1|3000000000|1|NULL|NULL|NULL|NULL|NULL|0|NULL\n"
                   "Total|dbo|U|0|2|decimal|sys|9|18|4|0|NULL|NULL|DF_T|5|((0))|NULL|1|8|R\n"
                   "Total|dbo|U|0|2|nvarchar||-1|0|0|0|x|y|D|0|(|(a)+(b)|2|128|NULL\n"),
        QByteArray("name:int|frorder:text|formula:int|length:float\n1|2|3|4.5\n1|9|x|NULL\n"),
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
