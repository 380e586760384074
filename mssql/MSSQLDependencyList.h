#pragma once

// The database-wide dependency list: every dependency between the objects
// of one database, read with two queries whatever the size of the database
// (the dependency query and the binding query), for the ordering of the
// synchronization script.

#include "mssql/MSSQLDependencies.h"
#include "platform/DataAccess.h"

#include <QSet>
#include <QString>

class TMSDatabase;

// The two queries for a server version.
QString DependencyListSQL(int serverVersion);
QString BindingListSQL(int serverVersion);

// Reads the rows of the two queries into a list: sub-objects rolled up to
// their parents (unless kept), self-references dropped, duplicates dropped
// by their text compared without case, and, when asked, the rows naming
// server-level objects (logins) left out.
class TMSDependencyListReader
{
public:
    TMSDependencyListReader(TMSDepInfoList &list, int serverVersion, bool keepSubObjects,
                            bool excludeServerLevel)
        : m_list(list), m_version(serverVersion), m_keepSubObjects(keepSubObjects),
          m_excludeServerLevel(excludeServerLevel)
    {
    }

    void AddDependencyListRow(const kv::DbRow &row);
    void AddBindingRow(const kv::DbRow &row);

private:
    // The places of the columns in the result set the rows come from,
    // looked up once per result set (-1 for a column it lacks).
    struct TColumns {
        const kv::DbResultSet *Set = nullptr;
        int Name, Schema, Type, DepName, DepSchema, DepType, Parent, ParentType, DepParent, DepParentType,
            Column, DepColumn, Number, DepNumber, SelectAll, Updated, Read;
    };
    const TColumns &ColumnsOf(const kv::DbRow &row, TColumns &columns);
    void Add(std::unique_ptr<TMSDepInfo> entry, bool dropSelfReference);

    TColumns m_dependencyColumns;
    TColumns m_bindingColumns;
    TMSDepInfoList &m_list;
    int m_version;
    bool m_keepSubObjects;
    bool m_excludeServerLevel;
    QSet<QString> m_texts;
};

// Empties the list and fills it from the database's two queries. Any error
// leaves the list empty and propagates. The comparison passes
// keepSubObjects false and excludeServerLevel true.
void LoadDependencies(TMSDatabase &database, TMSDepInfoList &list, bool keepSubObjects = false,
                      bool excludeServerLevel = true);
