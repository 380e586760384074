// Fuzz target of the permission and principal rows a load reads from the
// server: rows of any shape (the columns the readers look for, under any
// type, with any values, NULLs and column bitmaps) read into a table's
// permission holder in both catalog forms, into a principal's grant list in
// both forms with its column naming, and into the principals collection
// with its membership rows; then every reader's output writes its scripts.
// A value that does not read as its column's kind may raise an error, never
// more; every principal row places one principal, and a permission row adds
// no entry without a known permission.
// Input: the first line names the columns ("name:type" separated by '|',
// type one of int, text, bit, bin (hex digits)), each further line is a row
// of values separated by '|' ("NULL" is a null).
// Built as a libFuzzer target with -DKV_FUZZING; otherwise a test replays
// seeds and mutations of them.

#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLGrants.h"
#include "mssql/MSSQLTables.h"
#include "mssql/MSSQLUsers.h"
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

// A holder that names column 2 only, without asking any server.
class TOneColumnHolder : public TMSItemWithGrants
{
public:
    using TMSItemWithGrants::TMSItemWithGrants;
    QString GetColumnName(int columnId) override { return columnId == 2 ? QStringLiteral("c") : QString(); }
};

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
    const int version = 7 + int(bytes.size() % 5);
    database->ServerVersion = version;

    // The permission rows of one table, in both forms.
    TMSTable *table = database->Tables->AddItem();
    table->SetIdentity(QStringLiteral("T"), QStringLiteral("dbo"), 1);
    std::vector<TMSPermissionRect> catalog, legacy;
    for (qsizetype row = 0; row < set.RowCount(); ++row) {
        const size_t before = catalog.size();
        Guarded([&] { TMSItemWithGrants::ReadCatalogRow(kv::DbRow(set, row), catalog); });
        Check(catalog.size() <= before + 1);
        Guarded([&] { TMSItemWithGrants::ReadLegacyRow(kv::DbRow(set, row), legacy); });
    }
    for (const TMSPermissionRect &entry : catalog)
        Check(entry.Permission < mspmUnknown && entry.State <= msgsGrantedWG && entry.ColumnId != 0);
    for (const TMSPermissionRect &entry : legacy)
        Check(entry.Permission < mspmUnknown && entry.ColumnId != 0 && entry.ColumnId < 8 * 8000);
    TOneColumnHolder holder(table);
    for (const auto *entries : {&catalog, &legacy}) {
        holder.SetEntries(*entries);
        // Only column 2 can be named: the others become notes, never
        // statements on "()".
        const QString script = holder.BuildPermissionScript();
        Check(!script.contains(QLatin1String(" ()\r\n")));
    }

    // The grant-list rows of one principal, in both forms.
    TMSUser *user = database->Users->AddItem();
    user->SetIdentity(QStringLiteral("u"), QString(), 5);
    TMSGrants &grants = *user->GetGrants();
    int lastClass = -1, lastId = 0, running = 0;
    for (qsizetype row = 0; row < set.RowCount(); ++row) {
        Guarded([&] { grants.ReadCatalogRow(kv::DbRow(set, row), lastClass, lastId); });
        Guarded([&] { grants.ReadLegacyRow(kv::DbRow(set, row), running); });
        Guarded([&] { grants.ReadColumnNameRow(kv::DbRow(set, row), int(row % 3)); });
    }
    grants.ApplyColumnInheritance(version);
    grants.Sort();
    for (int i = 0; i < grants.Count(); ++i) {
        TMSGrant *grant = grants.GetItem(i);
        grant->Modified = true;
        grant->States[size_t(i % kMSPermissionCount)] = TMSGrantState(i % 4);
        (void)grant->SecurableText();
    }
    (void)grants.GetScript();

    // Principal rows and their memberships.
    TMSUsers &users = *database->Users;
    users.RunningPosition = 0;
    for (qsizetype row = 0; row < set.RowCount(); ++row) {
        const int before = users.RunningPosition;
        Guarded([&] { users.FillRow(kv::DbRow(set, row), true); });
        Check(users.RunningPosition == before + 1);
    }
    for (int i = 0; i < users.Count(); ++i) {
        TMSUser *principal = users.GetItems(i);
        for (qsizetype row = 0; row < set.RowCount(); ++row)
            Guarded([&] { principal->ReadMembershipRow(kv::DbRow(set, row)); });
        (void)principal->GetCreateSQL();
        (void)principal->GetDropStatement(principal->GetName());
        principal->SetLogin(principal->GetLogin() + QLatin1Char('x'));
        principal->SetPassword(NoPasswordMarker());
        // The no-password marker never reaches a script (the rows' own texts
        // may hold any character).
        const bool plainTexts = !bytes.contains('\0');
        Check(!plainTexts || !principal->GetPropertyChangeSQL(QString()).contains(QChar(0)));
        Check(!plainTexts || !principal->GetCreateSQL().contains(QChar(0)));
        (void)principal->UseTransaction();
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

TEST(PermissionRowsFuzz, SeedsAndMutationsReadWithoutHarm)
{
    const QByteArray seeds[] = {
        QByteArray("major_id:int|minor_id:int|type:text|state:text|name:text|action:int|protecttype:int|"
                   "columns:bin|colnum:int\n"
                   "1|0|SL  |G|clerk|193|205|09|4\n"
                   "1|2|UP  |W|clerk|197|204|0602|9\n"
                   "1|9|XX|Q|NULL|200|1|NULL|NULL\n"
                   "1|-1|vw|d|a]b|26|206||0\n"),
        QByteArray("objclass:int|major_id:int|minor_id:int|type:text|state:text|objname:text|objtype:text|"
                   "schname:text|colname:text|id:int|name:text|owner:text|action:int|protecttype:int|columns:bin|"
                   "colnum:int|colid:int\n"
                   "1|7|0|SL|G|Orders|U|dbo|NULL|7|Orders|dbo|193|205|0300|9|1\n"
                   "1|7|3|UP|G|Orders|U|dbo|c|7|Orders|dbo|197|205|08|3|3\n"
                   "4|10|0|AL|G|App|A|NULL|NULL|10|c|dbo|224|205|NULL|NULL|2\n"
                   "6|11|0|EX|W|T|NULL|s|NULL|11|Price|dbo|195|206|FF|NULL|8\n"),
        QByteArray("id:int|name:text|type:text|default_schema_name:text|loginname:text|cmt:text|sid_len:int|"
                   "issqlrole:int|isapprole:int|isaliased:int|member:text|role:text|authentication_type:int|"
                   "lang:text\n"
                   "5|clerk|S|sales|clerk|note|28|0|0|0|clerk|Staff|2|us_english\n"
                   "9|Staff|R|NULL|NULL|NULL|NULL|1|0|0|ann|Staff|0|NULL\n"
                   "10|App|A|dbo|NULL|NULL|28|0|1|0|x|y|9|NULL\n"
                   "7|old|S|NULL|boss|NULL|NULL|0|0|1|NULL|NULL|NULL|NULL\n"),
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
