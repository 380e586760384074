#pragma once

// The foreign keys of a table. Their catalog reading and scripts come with their
// own unit; until then the collection has no query.

#include "mssql/MSSQLBase.h"

class TMSForeignKey : public TMSBaseSubItem
{
public:
    explicit TMSForeignKey(TCollection *collection = nullptr) : TMSBaseSubItem(collection) {}
};

class TMSForeignKeys : public TMSCollectionOf<TMSBaseSubObjCollection, TMSForeignKey>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
};
