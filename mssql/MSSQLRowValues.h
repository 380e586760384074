#pragma once

// Values of a catalog row by column name. A column that the row does not
// have reads as NULL, and NULL reads as the empty value: empty text, 0 or
// false. Column names are matched without case.

#include "platform/DataAccess.h"

#include <QDateTime>
#include <QString>

// The column's index, -1 when the row has no such column.
int RowColumn(const kv::DbRow &row, const QString &name);
// The text with trailing blanks removed (char columns come padded).
QString RowText(const kv::DbRow &row, const QString &name);
// The text as the server sent it.
QString RowRawText(const kv::DbRow &row, const QString &name);
bool RowIsNull(const kv::DbRow &row, const QString &name);
qint64 RowInt(const kv::DbRow &row, const QString &name);
int RowInteger(const kv::DbRow &row, const QString &name);
// A bit, or any value read as a Boolean.
bool RowBool(const kv::DbRow &row, const QString &name);
// The date and time as the server gave it; invalid for NULL.
QDateTime RowDateTime(const kv::DbRow &row, const QString &name);
// Whether the value read as a whole number (a fraction rounds) is not 0.
bool RowNonZero(const kv::DbRow &row, const QString &name);
