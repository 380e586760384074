// Reading catalog row values by column name: missing columns and NULLs give
// the empty value, char padding goes, and each kind converts as the loaders
// expect.

#include "QStringPrinter.h"

#include "mssql/MSSQLRowValues.h"

#include <gtest/gtest.h>

namespace
{

using kv::DbColumn;
using kv::DbResultSet;
using kv::DbSqlType::Bit;
using kv::DbSqlType::Char;
using kv::DbSqlType::Float;
using kv::DbSqlType::Integer;
using kv::DbSqlType::WVarChar;

DbResultSet MakeSet()
{
    DbResultSet set;
    const struct {
        const char *name;
        int type;
    } columns[] = {{"type", Char}, {"Name", WVarChar}, {"id", Integer}, {"ratio", Float}, {"is_on", Bit}};
    for (const auto &c : columns)
        set.AddColumn(DbColumn{QString::fromLatin1(c.name), c.type}, DbResultSet::StorageFor(c.type));
    // A row of values, then a row of NULLs.
    set.AppendRow();
    set.SetText(0, QStringLiteral("U "));
    set.SetText(1, QStringLiteral(" lead and trail  "));
    set.SetInt(2, 5000000000LL);
    set.SetFloat(3, 0.25);
    set.SetInt(4, 1);
    set.AppendRow();
    return set;
}

} // namespace

TEST(MSSQLRowValues, ValuesNullsAndMissingColumns)
{
    const DbResultSet set = MakeSet();
    const kv::DbRow values(set, 0), nulls(set, 1);

    EXPECT_EQ(RowText(values, "TYPE"), "U");
    EXPECT_EQ(RowRawText(values, "type"), "U ");
    EXPECT_EQ(RowText(values, "name"), " lead and trail");
    EXPECT_EQ(RowRawText(values, "name"), " lead and trail  ");
    EXPECT_EQ(RowInt(values, "id"), 5000000000LL);
    EXPECT_TRUE(RowBool(values, "is_on"));
    EXPECT_TRUE(RowNonZero(values, "is_on"));
    // A fraction is true as a Boolean but rounds to 0 as a number.
    EXPECT_TRUE(RowBool(values, "ratio"));
    EXPECT_FALSE(RowNonZero(values, "ratio"));
    EXPECT_FALSE(RowIsNull(values, "id"));

    const struct {
        kv::DbRow row;
        const char *column;
    } empties[] = {{nulls, "id"}, {nulls, "is_on"}, {values, "no_such_column"}};
    for (const auto &[row, column] : empties) {
        EXPECT_TRUE(RowIsNull(row, column));
        EXPECT_EQ(RowText(row, column), QString());
        EXPECT_EQ(RowRawText(row, column), QString());
        EXPECT_EQ(RowInt(row, column), 0);
        EXPECT_EQ(RowInteger(row, column), 0);
        EXPECT_FALSE(RowBool(row, column));
        EXPECT_FALSE(RowNonZero(row, column));
    }
    EXPECT_TRUE(RowIsNull(nulls, "type"));
    EXPECT_EQ(RowText(nulls, "type"), QString());
}
