#pragma once

// The row format of the fuzz targets that feed catalog rows to the model
// (header only: every .cpp of this folder is a target of its own). The
// first line names the columns ("name:type" separated by '|', type one of
// int, text, bit, float), each further line is a row of values separated
// by '|' ("NULL" is a null). At most 40 columns and 200 rows are read.

#include "platform/DataAccess.h"

#include <QString>
#include <QStringList>

namespace fuzz
{

inline kv::DbResultSet ParseRows(const QString &text)
{
    kv::DbResultSet set;
    const QStringList lines = text.left(20000).split(QLatin1Char('\n'));
    if (lines.isEmpty())
        return set;
    for (const QString &header : lines.first().split(QLatin1Char('|')).mid(0, 40)) {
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

} // namespace fuzz
