// Fuzz target of the storage and key rows a load reads from the server:
// rows of any shape (the columns the readers look for, under any type, with
// any values and NULLs) read as partition boundaries of every parameter
// type, full-text catalogs, indexes and columns, certificates, asymmetric
// keys and symmetric-key encryptions; then every object writes its scripts.
// A value that does not read as its column's kind may raise an error, never
// more; a boundary is never empty and a password never leaves the
// placeholder unless the caller set one.
// Input: the first line names the columns ("name:type" separated by '|',
// type one of int, text, bit, bin (hex digits)), each further line is a row
// of values separated by '|' ("NULL" is a null).
// Built as a libFuzzer target with -DKV_FUZZING; otherwise a test replays
// seeds and mutations of them.

#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLFullText.h"
#include "mssql/MSSQLKeys.h"
#include "mssql/MSSQLPartitions.h"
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
    for (const QString &header : lines.first().split(QLatin1Char('|')).mid(0, 40)) {
        kv::DbColumn column;
        column.name = header.section(QLatin1Char(':'), 0, 0).trimmed();
        const QString type = header.section(QLatin1Char(':'), 1).trimmed();
        column.sqlType = type == QLatin1String("int")   ? kv::DbSqlType::Integer
                         : type == QLatin1String("bit") ? kv::DbSqlType::Bit
                         : type == QLatin1String("bin") ? kv::DbSqlType::VarBinary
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

template <class F> void Guarded(F &&read)
{
    try {
        read();
    } catch (const Exception &) {
    }
}

void RunInput(const QByteArray &bytes)
{
    const kv::DbResultSet set = ParseRows(QString::fromUtf8(bytes));
    TMetaObjectPtr<TMSDatabase> database = NewMetaObject<TMSDatabase>();
    database->ServerVersion = 8 + int(bytes.size() % 4);
    for (qsizetype row = 0; row < set.RowCount(); ++row) {
        const kv::DbRow r(set, row);
        for (int type = 0; type < kMSFieldTypeCount; ++type) {
            TMSPartitionFunc function;
            function.SetParamType(TMSFieldType(type));
            Guarded([&] { Check(!function.BoundaryFromRow(r).isEmpty()); });
        }
        TMSFullTextCatalog catalog;
        TMSFullTextIndex index;
        TMSFullTextIndexColumn column;
        TMSCertificate certificate;
        TMSAsymmetricKey asymmetric;
        TMSSymmetricKey symmetric;
        Guarded([&] { catalog.FillFromRow(r, false); });
        Guarded([&] { index.FillFromRow(r, false); });
        Guarded([&] { column.FillFromRow(r, false); });
        Guarded([&] { certificate.FillFromRow(r, false); });
        Guarded([&] { asymmetric.FillFromRow(r, false); });
        Guarded([&] { symmetric.AddEncryptionRow(r); });
        (void)index.GetCreateSQL();
        (void)index.GetDropStatement(QString());
        (void)column.DefinitionText();
        (void)certificate.GetCreateSQL();
        (void)asymmetric.GetCreateSQL();
        const QString create = symmetric.GetCreateSQL();
        Check(!create.contains(QLatin1String("PASSWORD = N''")));
        QString opening, closing;
        (void)symmetric.OpenKeySQL(QStringLiteral("k"), symmetric.GetEncryptionList());
        (void)symmetric.EncryptionText(symmetric.GetEncryptionList(), true, opening, closing);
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

TEST(StorageRowsFuzz, SeedsAndMutationsReadWithoutHarm)
{
    const QByteArray seeds[] = {
        QByteArray("value_text:text|value_bin:bin|value:text|base_type:text\n"
                   "2024-01-01T00:00:00|NULL|x|datetime2\n"
                   "O'Neil|NULL|NULL|nvarchar\n"
                   "NULL|00FF10|NULL|varbinary\n"
                   "NULL|NULL|NULL|NULL\n"),
        QByteArray("id:int|name:text|path:text|is_default:bit|is_accent_sensitivity_on:bit|filegroup:text|"
                   "principal:text|object_id:int|unique_index_id:int|fulltext_catalog_id:int|is_enabled:bit|"
                   "change_tracking_state:text|UniqIndexName:text|column_id:int|type_column_id:int|"
                   "type_col_name:text|language_id:int|lng_name:text\n"
                   "5|ftDocs|D:\\x|1|0|PRIMARY|dbo|7|1|5|1|A|PK_x|2|3|Ext|1033|English\n"
                   "6|f]t|NULL|0|1|NULL|NULL|8|NULL|NULL|0|O|NULL|NULL|NULL|NULL|0|NULL\n"),
        QByteArray("object_id:int|name:text|enc_type:text|active:bit|subject:text|expiry_date:text|"
                   "start_date:text|auth:text|algorithm_desc:text|key_length:int|crypt_type:text|certificate:text|"
                   "symmetric_key:text|asymmetric_key:text\n"
                   "256|SignCert|ENCRYPTED_BY_PASSWORD|0|S'x|2030-01-01|2020-01-01|dbo|RSA_2048|2048|EPUC|c|s|a\n"
                   "257|k|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|ESKP|NULL|NULL|NULL\n"
                   "258|k|x|1|y|z|w|v|AES|1|ESKS|NULL|k2|NULL\n"),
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
