#pragma once

// The registered SQL Server databases and the word lists of the SQL editor,
// and the SQL Server instances that the network announces.

#include "metadata/MetaDatabase.h"
#include "metadata/MetaRepository.h"
#include "mssql/MSSQLDatabase.h"

#include <QByteArray>
#include <QHostAddress>
#include <QStringList>

// The registered databases: TMSDatabase items.
class TMSDatabases : public TManagerDatabases
{
public:
    explicit TMSDatabases(IMetaRepository *repository, bool noAutoRefresh = false)
        : TManagerDatabases(repository, noAutoRefresh, TMetaNamedItemClassOf<TMSDatabase>::Get())
    {
    }

    TMSDatabase *Add() { return static_cast<TMSDatabase *>(TCollection::Add()); }
    using TManagerDatabases::Add;
    TMSDatabase *GetItem(int index) const { return static_cast<TMSDatabase *>(TCollection::GetItem(index)); }

    // From other registered SQL Server databases: one new database per
    // source database, assigned from it; any other source as the base does.
    void Assign(const TPersistent *source) override;
    using TManagerDatabases::Assign;
    // Adds each database's server name that the list does not hold yet; the
    // list keeps what it held.
    void FillHostNames(QStringList &strings) const override;
};

// The repository of registered SQL Server databases. Its commit events are
// those the connection host raises around the scripts it runs.
class TMSRepository : public TMetaRepository
{
public:
    explicit TMSRepository(TComponent *owner = nullptr);

    TMSDatabases *Databases() const { return static_cast<TMSDatabases *>(GetDatabases()); }
    // Takes over the databases of `databases`, unless it is the repository's
    // own list.
    void SetDatabases(const TMSDatabases *databases);

    // The key by which the function list is ordered: the text before the
    // first "(" (or, without one, before the first "|"), upper-cased.
    static QString FunctionKey(const QString &entry);

protected:
    std::unique_ptr<TMetaDatabases> CreateDatabases() override;
};

// ---- SQL Server instances on the network -----------------------------------

// Where the SQL Server Browser request goes.
struct TSqlBrowserTarget {
    QHostAddress address = QHostAddress::Broadcast;
    quint16 port = 1434;
    // How long answers are awaited after the request was sent.
    int timeoutMs = 2000;
};

// The most instances taken from the answers of one listing.
constexpr int kMaxBrowserInstances = 10000;

// The request the Browser answers with the instances of its machine: the
// broadcast form for many machines, the unicast form for one.
QByteArray SqlBrowserRequest(bool broadcast);

// The instance names of one Browser answer (SVR_RESP: 0x05, a 16-bit
// little-endian length, then "key;value;..." records ending in ";;"), as
// machine\instance, or the machine alone for the default instance; at most
// `limit` names are added to `names` (duplicates are left out). A datagram
// that is no answer, or one whose length runs past its end, yields nothing;
// a record cut short is dropped. Answers how many names were added.
int ParseSqlBrowserResponse(const QByteArray &datagram, QStringList &names, int limit = kMaxBrowserInstances);

// Fills `list` with the SQL Server instances that answer the Browser request
// at the target (by default a broadcast on this network) within its
// timeout. A socket failure raises Exception and leaves `list` untouched.
void GetAvailableSqlServers(QStringList &list, const TSqlBrowserTarget &target = TSqlBrowserTarget());
