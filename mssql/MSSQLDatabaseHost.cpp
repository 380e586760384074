/*
 * Copies a database's connection settings into host objects and lists the statement permissions
 * that can be granted in it. AssignToHost leaves a raw pointer to the database in the host, so
 * DetachHosts has to clear it in the shared list before the database goes away. Permission names
 * come from the server's own list on 2005 or later and from a fixed table before that.
 */
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLHost.h"

// The database's server-level side: its connection host and the permission
// lists of the server.

namespace
{
// The class code of the database in the built-in permission list.
constexpr quint8 kDatabaseSecurableClass = 6;
} // namespace

void TMSDatabase::AssignToHost(THost *host)
{
    TServObjDatabase::AssignToHost(host);
    auto *msHost = dynamic_cast<TMSHost *>(host);
    // A host of another class keeps what the base call gave it; the rest applies to TMSHost alone.
    if (!msHost)
        return;
    msHost->SetPort(QString());
    msHost->SetDatabaseName(GetName());
    msHost->SetDatabase(this);
    msHost->SetWindowsAuth(m_winAuth);
}

std::unique_ptr<TServObjHost> TMSDatabase::CreateHost()
{
    auto host = std::make_unique<TMSHost>();
    AssignToHost(host.get());
    host->SetServerVersion(GetServerVersion());
    return host;
}

void TMSDatabase::DetachHosts()
{
    // The host list outlives the databases that filed their hosts in it.
    TServObjHostList &hosts = ServObjHostList();
    for (int i = 0; i < hosts.Count(); ++i) {
        auto *host = dynamic_cast<TMSHost *>(hosts.GetItem(i));
        if (host && host->Database() == this)
            host->SetDatabase<TMSDatabase>(nullptr);
    }
}

TMSBuiltinPermissions *TMSDatabase::GetBuiltinPermissions()
{
    // Built on first use and kept, so the returned pointer belongs to the database and must not
    // outlive it.
    if (!m_builtinPermissions)
        m_builtinPermissions = std::make_unique<TMSBuiltinPermissions>(m_connection.get());
    return m_builtinPermissions.get();
}

void TMSDatabase::GetStatementPermissionList(QStringList &list)
{
    list.clear();
    const bool master = GetName().compare(QLatin1String("master"), Qt::CaseInsensitive) == 0;
    if (IsServer2005OrLater(ServerVersion)) {
        TMSBuiltinPermissions *permissions = GetBuiltinPermissions();
        permissions->EnsureLoaded();
        permissions->GetClassPermissions(kDatabaseSecurableClass, list);
        if (!master) {
            // Walks backwards because removeAt shifts the later entries down; the name is the text
            // before the first '='.
            for (qsizetype i = list.size() - 1; i >= 0; --i) {
                if (list.at(i).section(QLatin1Char('='), 0, 0) == QLatin1String("CREATE DATABASE"))
                    list.removeAt(i);
            }
        }
        return;
    }
    const struct {
        const char *name;
        int index;
    } permissions[] = {{"CREATE DATABASE", 0},  {"CREATE DEFAULT", 1},  {"CREATE FUNCTION", 2},
                       {"CREATE PROCEDURE", 3}, {"CREATE RULE", 4},     {"CREATE TABLE", 5},
                       {"CREATE VIEW", 6},      {"BACKUP DATABASE", 7}, {"BACKUP LOG", 8}};
    for (const auto &permission : permissions) {
        // A skipped row leaves the other numbers alone: outside master the list starts with CREATE
        // DEFAULT=1.
        if (permission.index == 0 && !master)
            continue;
        if (permission.index == 2 && ServerVersion != 8)
            continue;
        list.append(QStringLiteral("%1=%2").arg(QLatin1String(permission.name)).arg(permission.index));
    }
}
