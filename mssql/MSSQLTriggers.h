#pragma once

// The DML triggers of a table. Their catalog reading and scripts come with their
// own unit; until then the collection has no query.

#include "mssql/MSSQLBase.h"

class TMSTrigger : public TMSBaseSubItem
{
public:
    explicit TMSTrigger(TCollection *collection = nullptr) : TMSBaseSubItem(collection) {}
};

class TMSTriggers : public TMSCollectionOf<TMSBaseSubObjCollection, TMSTrigger>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
};
