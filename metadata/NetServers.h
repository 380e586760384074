#pragma once

// The computers of a network domain that announce a SQL Server service, as
// the domain's server browse list names them. Linux has no such list: the
// list stays empty, and callers go on with their other sources.

#include "platform/Collection.h"

#include <QString>

// One computer of the browse list.
class TNetServerItem : public TCollectionItem
{
public:
    explicit TNetServerItem(TCollection *collection = nullptr) : TCollectionItem(collection) {}

    quint32 PlatformId = 0;
    QString Name;
    quint32 VersionMajor = 0;
    quint32 VersionMinor = 0;
    quint32 ServerType = 0;
    QString Comment;
};

class TNetServerList : public TCollection
{
public:
    TNetServerList() : TCollection(TCollectionItemClassOf<TNetServerItem>::Get()) {}

    TNetServerItem *GetItems(int index) const { return static_cast<TNetServerItem *>(GetItem(index)); }
    // Empties the list and enumerates the computers again; without a browse
    // list on this system it finds none.
    void Refresh();

    // The computer that answers the enumeration; empty for this one.
    QString ServerName;
    // Empty for the primary domain.
    QString Domain;
    // The server kinds asked for (4: SQL Server).
    quint32 TypeMask = 0;
};

// The names of the SQL Server computers of the domain, separated by CR LF;
// empty when nothing is found or anything fails.
QString GetNetServerNames(const QString &domain);
