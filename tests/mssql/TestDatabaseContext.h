#pragma once

#include "mssql/MSSQLVersions.h"

#include <QString>

// A database stand-in for the naming helpers: a fixed server version and a
// split at the rightmost separator (the rule of a database that is not
// connected), so tests can tell it from the split at the first dot.
class TestDatabaseContext : public IMSDatabaseContext
{
public:
    explicit TestDatabaseContext(int serverVersion) : m_serverVersion(serverVersion) {}

    int GetServerVersion() const override { return m_serverVersion; }
    void SplitQualifiedName(const QString &text, QString &objectName, QString &schemaName,
                            const QString &separator) const override
    {
        ++SplitCalls;
        const qsizetype p = text.lastIndexOf(separator);
        if (p < 0) {
            objectName = text;
            schemaName.clear();
        } else {
            schemaName = text.left(p).trimmed();
            objectName = text.mid(p + separator.size()).trimmed();
        }
    }

    mutable int SplitCalls = 0;

private:
    int m_serverVersion;
};
