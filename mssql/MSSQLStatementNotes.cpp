#include "mssql/MSSQLStatementNotes.h"

#include "mssql/MSSQLScriptBlocks.h"

namespace MSStatementNote
{
QString EncryptedReason()
{
    return QStringLiteral("it is encrypted, so its text cannot be read");
}

QString UnreadableReason()
{
    return QStringLiteral("its text cannot be read (the login lacks VIEW DEFINITION)");
}

QString NoteLine(const QString &statement, const QString &kind, const QString &name, const QString &reason)
{
    // One multi-argument arg: a %n inside the name is never filled in.
    return QStringLiteral("-- The %1 statement of %2 %3 is left out: %4.")
        .arg(OneLine(statement), OneLine(kind), OneLine(name), OneLine(reason));
}

QString LostValuesNote(const QString &column, const QString &fromType, const QString &toType)
{
    return QStringLiteral("-- The values of column %1 cannot be converted from %2 to %3: the column is "
                          "dropped and added again with the new type, and its values are lost.")
        .arg(OneLine(column), OneLine(fromType), OneLine(toType));
}

QString ByHandNote(const QString &column, const QString &fromType, const QString &toType)
{
    return QStringLiteral("-- The values of column %1 cannot be converted from %2 to %3, and a NOT NULL "
                          "column without a default cannot be added again to a table with rows: change it "
                          "by hand.")
        .arg(OneLine(column), OneLine(fromType), OneLine(toType));
}

QStringList NotesInScript(const QString &script)
{
    QStringList notes;
    bool batchStart = true;
    for (const QString &line : script.split(QStringLiteral("\r\n"))) {
        const QString trimmed = line.trimmed();
        if (batchStart && trimmed.startsWith(QLatin1String("-- The "))) {
            const bool leftOut = trimmed.contains(QLatin1String(" statement of ")) &&
                                 trimmed.contains(QLatin1String(" is left out: "));
            const bool lostValues = trimmed.startsWith(QLatin1String("-- The values of column ")) &&
                                    trimmed.contains(QLatin1String(" cannot be converted from "));
            if (leftOut || lostValues)
                notes << trimmed.mid(3);
        }
        batchStart = trimmed.compare(QLatin1String("GO"), Qt::CaseInsensitive) == 0 || trimmed.isEmpty();
    }
    return notes;
}

QString Note(const QString &statement, const QString &kind, const QString &name, const QString &reason)
{
    return NoteLine(statement, kind, name, reason) + QStringLiteral("\r\nGO");
}
} // namespace MSStatementNote
