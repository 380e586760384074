#pragma once

// The layer between the neutral hosts and databases and the SQL Server
// classes: the login prompt of a host, the program-wide list of the hosts
// that belong to connected databases, and an option copied with a
// database's connection settings.

#include "metadata/MetaDatabase.h"

#include <QMutex>
#include <memory>
#include <vector>

// The silent abort: ends an operation the user cancelled, without a message.
KV_DECLARE_EXCEPTION(EAbort, Exception)

class TServObjHost : public THost
{
public:
    TServObjHost() = default;

    // With the login prompt on, asks the user for user name and password
    // (the login dialog, on the main thread); EAbort when the user cancels,
    // leaving both unchanged. Does nothing with the prompt off.
    virtual void AskLogin();
    // Called before every server-level query; nothing to do here.
    virtual void SyncWithHostList() {}
};

class TServObjDatabase : public TManagerDatabase
{
public:
    explicit TServObjDatabase(TCollection *collection = nullptr) : TManagerDatabase(collection) {}

    bool UseDBInfoToConnectToHost = true;

    void AssignConnectionWithName(const TMetaDatabase *source) override;
    // After a successful connect, files a host for the database's server in
    // the host list unless one is there already.
    void DoAfterConnect(bool succeeded) override;
    // A new, configured host for this database's server; nothing here.
    virtual std::unique_ptr<TServObjHost> CreateHost() { return nullptr; }
};

// The program-wide list of hosts; it owns them until the program ends.
class TServObjHostList
{
public:
    TServObjHostList() = default;
    TServObjHostList(const TServObjHostList &) = delete;
    TServObjHostList &operator=(const TServObjHostList &) = delete;

    TServObjHost *FindHostForDatabase(const TMetaDatabase *database) const;
    // The first host whose host name and port equal these, ignoring case,
    // and whose server kind equals this one.
    TServObjHost *FindHost(const QString &hostName, const QString &port, quint8 serverKind) const;
    TServObjHost *Add(std::unique_ptr<TServObjHost> host);
    int Count() const;
    TServObjHost *GetItem(int index) const;
    // Frees every host (tests; the program's end frees them anyway).
    void Clear();

private:
    mutable QMutex m_mutex;
    std::vector<std::unique_ptr<TServObjHost>> m_hosts;
};

// The program's host list, made on first use and freed at the program's end.
TServObjHostList &ServObjHostList();
