// Fuzz target of what a collection of the database model reads from the
// server: catalog rows of any shape (the columns a load looks for, under
// any type, with any values and NULLs) read row by row into a collection,
// once as a full load and once names only over what the first left. Every
// row must place exactly one item at its position, and the names-only pass
// must end with as many items as rows. A value that does not read as its
// column's kind may raise an error, never more.
// Input: the first line names the columns ("name:type" separated by '|',
// type one of int, text, bit, float), each further line is a row of values
// separated by '|' ("NULL" is a null).
// Built as a libFuzzer target with -DKV_FUZZING; otherwise a test replays
// seeds and mutations of them.

#include "mssql/MSSQLDatabase.h"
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

kv::DbResultSet ParseRows(const QString &text)
{
    kv::DbResultSet set;
    const QStringList lines = text.left(20000).split(QLatin1Char('\n'));
    if (lines.isEmpty())
        return set;
    for (const QString &header : lines.first().split(QLatin1Char('|')).mid(0, 12)) {
        kv::DbColumn column;
        column.name = header.section(QLatin1Char(':'), 0, 0).trimmed();
        const QString type = header.section(QLatin1Char(':'), 1).trimmed();
        column.sqlType = type == QLatin1String("int")     ? kv::DbSqlType::Integer
                         : type == QLatin1String("bit")   ? kv::DbSqlType::Bit
                         : type == QLatin1String("float") ? kv::DbSqlType::Double
                                                          : kv::DbSqlType::WVarChar;
        set.AddColumn(column, kv::DbResultSet::StorageFor(column.sqlType));
    }
    for (const QString &line : lines.mid(1, 200)) {
        set.AppendRow();
        const QStringList values = line.split(QLatin1Char('|'));
        for (int c = 0; c < set.ColumnCount() && c < values.size(); ++c) {
            if (values[c] == QLatin1String("NULL"))
                continue;
            try {
                set.SetFromText(c, values[c]);
            } catch (const kv::EDbConversionError &) {
                // Left NULL: a driver never hands a value of the wrong kind.
            }
        }
    }
    return set;
}

void ReadInto(TMSBaseCollection &collection, const kv::DbResultSet &set, bool namesOnly)
{
    collection.RunningPosition = 0;
    for (qsizetype row = 0; row < set.RowCount(); ++row) {
        const int before = collection.RunningPosition;
        try {
            collection.FillRow(kv::DbRow(set, row), namesOnly);
        } catch (const Exception &) {
            // A value of the wrong kind is refused with an error; the row
            // has its item all the same.
        }
        Check(collection.RunningPosition == before + 1);
        Check(collection.CurrentItem && collection.CurrentItem->GetIndex() == before);
    }
}

void RunInput(const QByteArray &bytes)
{
    const kv::DbResultSet set = ParseRows(QString::fromUtf8(bytes));
    TMetaObjectPtr<TMSDatabase> database = NewMetaObject<TMSDatabase>();
    database->ServerVersion = 8 + int(bytes.size() % 4);
    TMSViews &views = *database->Views;
    ReadInto(views, set, false);
    ReadInto(views, set, true);
    for (int i = views.Count() - 1; i >= views.RunningPosition; --i)
        views.Delete(i);
    Check(views.Count() == int(set.RowCount()));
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

TEST(CatalogRowsFuzz, SeedsAndMutationsPlaceOneItemPerRow)
{
    const QByteArray seeds[] = {
        QByteArray("name:text|owner:text|is_ms_shipped:bit|cmt:text|principal:text\n"
                   "Orders|dbo|0|NULL|NULL\nOrders|dbo|1|x|dbo\nCustomers  |sales |0|  "
                   "|NULL\n|||\nNULL|NULL|NULL\n"),
        QByteArray("Name:text|owner:text|status:int|id:int\nsysobjects|dbo|-1073741823|1\nOrders|dbo|0|NULL\n"
                   "Orders|dbo|12|2\n"),
        QByteArray("NAME:int|OWNER:float|id:text|cmt:int\n1|2.5|x|3\n"),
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
