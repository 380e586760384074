#pragma once

// The check constraints of a table. Their catalog reading and scripts come with their
// own unit; until then the collection has no query.

#include "mssql/MSSQLBase.h"

class TMSCheck : public TMSBaseSubItem
{
public:
    explicit TMSCheck(TCollection *collection = nullptr) : TMSBaseSubItem(collection) {}
};

class TMSChecks : public TMSCollectionOf<TMSBaseSubObjCollection, TMSCheck>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
};
