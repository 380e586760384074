#pragma once

// Tables of a SQL Server database. For now the classes carry their identity
// and their collection; their loading, parts and scripts come with their own
// unit.

#include "mssql/MSSQLBase.h"

// A user table.
class TMSTable : public TMSBaseItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Table)

public:
    explicit TMSTable(TCollection *collection = nullptr) : TMSBaseItem(collection) {}
};

// The tables of a database.
class TMSTables : public TMSCollectionOf<TMSBaseObjCollection, TMSTable>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
};
