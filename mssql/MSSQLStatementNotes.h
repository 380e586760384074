#pragma once

// The note that stands in a script for a statement that cannot be written:
// line comments only, every name kept on its line, so that running the
// script runs nothing of it.

#include <QString>
#include <QStringList>

namespace MSStatementNote
{
// Why a module's statement is left out.
QString EncryptedReason();
QString UnreadableReason();

// "-- The <statement> statement of <kind> <name> is left out: <reason>."
// and the batch separator. The statement and the kind are this system's own
// words; the name and the reason are kept on one line.
QString Note(const QString &statement, const QString &kind, const QString &name, const QString &reason);

// The same note without the batch separator, for a script that goes on.
QString NoteLine(const QString &statement, const QString &kind, const QString &name, const QString &reason);
// The note before a column that is dropped and added again with a new type
// (qualified column name, old and new type names): its values are lost.
QString LostValuesNote(const QString &column, const QString &fromType, const QString &toType);
// The note that stands alone for such a change of a NOT NULL column without
// a default, which cannot be added to a table with rows.
QString ByHandNote(const QString &column, const QString &fromType, const QString &toType);

// The notes above as a script holds them at the start of a batch (the
// script's first line or the line after a GO), each without its "-- ".
QStringList NotesInScript(const QString &script);
} // namespace MSStatementNote
