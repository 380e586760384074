#include "mssql/server/MSHostMeta.h"

#include "mssql/MSSQLVersions.h"
#include "platform/Clock.h"

void TMSBaseHostCol::SetLoadTick(bool loaded)
{
    const quint32 tick = loaded ? GetTickCount() : 0;
    m_loadedAt = tick;
    m_namesLoadedAt = tick;
}

TMSJobs::TMSJobs(const TCollectionItemClass &itemClass, TMSHost *host)
    : TMSBaseHostCol(itemClass, host), m_history(std::make_unique<TMSJobHistory>())
{
}

QString FixedServerRoleName(int index)
{
    static const char *const names[kMSFixedServerRoleCount] = {
        "sysadmin",     "securityadmin", "serveradmin", "setupadmin",
        "processadmin", "diskadmin",     "dbcreator",   "bulkadmin",
    };
    if (index < 0 || index >= kMSFixedServerRoleCount)
        return QString();
    return QString::fromLatin1(names[index]);
}

int LastFixedServerRoleIndex(int serverVersion)
{
    return SupportsBulkAdminRole(serverVersion) ? 7 : 6;
}
