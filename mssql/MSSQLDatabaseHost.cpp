#include "mssql/MSSQLDatabase.h"

// The database's server-level side: its connection host and the permission
// lists of the server.

void TMSDatabase::AssignToHost(THost *host)
{
    TServObjDatabase::AssignToHost(host);
}

std::unique_ptr<TServObjHost> TMSDatabase::CreateHost()
{
    return nullptr;
}

TMSBuiltinPermissions *TMSDatabase::GetBuiltinPermissions()
{
    return nullptr;
}

void TMSDatabase::GetStatementPermissionList(QStringList &list)
{
    list.clear();
    if (IsServer2005OrLater(ServerVersion))
        return;
    const bool master = GetName().compare(QLatin1String("master"), Qt::CaseInsensitive) == 0;
    const struct {
        const char *name;
        int index;
    } permissions[] = {{"CREATE DATABASE", 0}, {"CREATE DEFAULT", 1}, {"CREATE FUNCTION", 2},
                       {"CREATE PROCEDURE", 3}, {"CREATE RULE", 4},   {"CREATE TABLE", 5},
                       {"CREATE VIEW", 6},     {"BACKUP DATABASE", 7}, {"BACKUP LOG", 8}};
    for (const auto &permission : permissions) {
        if (permission.index == 0 && !master)
            continue;
        if (permission.index == 2 && ServerVersion != 8)
            continue;
        list.append(QStringLiteral("%1=%2").arg(QLatin1String(permission.name)).arg(permission.index));
    }
}
