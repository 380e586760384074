#include "metadata/NetServers.h"

#include "platform/Exception.h"

void TNetServerList::Refresh()
{
    Clear();
    // No domain browse list exists here; SQL Server instances are found
    // through the SQL Server Browser instead (GetAvailableSqlServers).
}

QString GetNetServerNames(const QString &domain)
{
    QString names;
    try {
        TNetServerList list;
        list.TypeMask = 4;
        list.Domain = domain;
        list.Refresh();
        for (int i = 0; i < list.Count(); ++i) {
            if (i > 0)
                names += QStringLiteral("\r\n");
            names += list.GetItems(i)->Name;
        }
    } catch (const Exception &) {
    }
    return names;
}
