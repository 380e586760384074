/*
 * Keeps a shared list of server hosts in step with connected databases. After a successful
 * connect, a database looks for a host with its host name, port and server kind, and files a new
 * one from CreateHost when none matches. The list owns the hosts and guards its vector with a
 * mutex; lookups hand out plain pointers, which stay valid until Clear or the program's end.
 */
#include "metadata/ServObjMeta.h"

#include <QMutexLocker>

void TServObjHost::AskLogin()
{
    if (!GetLoginPrompt())
        return;
    // The dialog works on local copies, so the host changes only after the user confirms.
    QString user = GetUserName();
    QString password;
    if (!ExecuteLoginDialog(GetHostName(), user, password))
        throw EAbort(QStringLiteral("Operation aborted"));
    SetUserName(user);
    SetPassword(password);
}

void TServObjDatabase::AssignConnectionWithName(const TMetaDatabase *source)
{
    TManagerDatabase::AssignConnectionWithName(source);
    if (auto *database = dynamic_cast<const TServObjDatabase *>(source))
        UseDBInfoToConnectToHost = database->UseDBInfoToConnectToHost;
}

void TServObjDatabase::DoAfterConnect(bool succeeded)
{
    if (succeeded) {
        TServObjHostList &hosts = ServObjHostList();
        if (!hosts.FindHostForDatabase(this)) {
            if (std::unique_ptr<TServObjHost> host = CreateHost())
                hosts.Add(std::move(host));
        }
    }
    // Runs last, so the base's own handling of a connect finds the new host already filed, if
    // CreateHost gave one.
    TManagerDatabase::DoAfterConnect(succeeded);
}

TServObjHost *TServObjHostList::FindHostForDatabase(const TMetaDatabase *database) const
{
    if (!database)
        return nullptr;
    return FindHost(database->GetHost(), database->GetPort(), database->GetServerKind());
}

TServObjHost *TServObjHostList::FindHost(const QString &hostName, const QString &port,
                                         quint8 serverKind) const
{
    QMutexLocker lock(&m_mutex);
    for (const auto &host : m_hosts) {
        if (host->GetHostName().compare(hostName, Qt::CaseInsensitive) == 0 &&
            host->GetPort().compare(port, Qt::CaseInsensitive) == 0 && host->GetServerKind() == serverKind)
            return host.get();
    }
    return nullptr;
}

TServObjHost *TServObjHostList::Add(std::unique_ptr<TServObjHost> host)
{
    if (!host)
        return nullptr;
    QMutexLocker lock(&m_mutex);
    m_hosts.push_back(std::move(host));
    return m_hosts.back().get();
}

int TServObjHostList::Count() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_hosts.size());
}

TServObjHost *TServObjHostList::GetItem(int index) const
{
    QMutexLocker lock(&m_mutex);
    if (index < 0 || index >= int(m_hosts.size()))
        kv::RaiseListIndexError(index);
    return m_hosts[size_t(index)].get();
}

void TServObjHostList::Clear()
{
    // Declared before the lock and so destroyed after it: the hosts are freed with the mutex
    // released, and a host destructor that calls back into the list does not block on this
    // non-recursive mutex.
    std::vector<std::unique_ptr<TServObjHost>> doomed;
    QMutexLocker lock(&m_mutex);
    doomed.swap(m_hosts);
}

TServObjHostList &ServObjHostList()
{
    static TServObjHostList list;
    return list;
}
