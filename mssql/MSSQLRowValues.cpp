#include "mssql/MSSQLRowValues.h"

namespace
{
// The column's index when the row has it and its value is not NULL, else -1.
int ValueColumn(const kv::DbRow &row, const QString &name)
{
    const int column = row.Set().ColumnIndex(name);
    return column >= 0 && !row.IsNull(column) ? column : -1;
}
} // namespace

int RowColumn(const kv::DbRow &row, const QString &name)
{
    return row.Set().ColumnIndex(name);
}

QString RowText(const kv::DbRow &row, const QString &name)
{
    const int column = ValueColumn(row, name);
    return column >= 0 ? row.AsTrimmedString(column) : QString();
}

QString RowRawText(const kv::DbRow &row, const QString &name)
{
    const int column = ValueColumn(row, name);
    return column >= 0 ? row.AsString(column) : QString();
}

bool RowIsNull(const kv::DbRow &row, const QString &name)
{
    return ValueColumn(row, name) < 0;
}

qint64 RowInt(const kv::DbRow &row, const QString &name)
{
    const int column = ValueColumn(row, name);
    return column >= 0 ? row.AsInt64(column) : 0;
}

int RowInteger(const kv::DbRow &row, const QString &name)
{
    const int column = ValueColumn(row, name);
    return column >= 0 ? row.AsInteger(column) : 0;
}

bool RowBool(const kv::DbRow &row, const QString &name)
{
    const int column = ValueColumn(row, name);
    return column >= 0 && row.AsBool(column);
}

QDateTime RowDateTime(const kv::DbRow &row, const QString &name)
{
    const int column = ValueColumn(row, name);
    return column >= 0 ? row.AsDateTime(column) : QDateTime();
}

bool RowNonZero(const kv::DbRow &row, const QString &name)
{
    return RowInt(row, name) != 0;
}
