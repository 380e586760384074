#include "mssql/MSSQLLists.h"

#include "mssql/MSSQLDatabase.h"

TMSList::TMSList(TMSDatabase *database, const TMetaNamedItemClass &itemClass)
    : TMetaCollection(database, false, itemClass), m_database(database)
{
}

TMSTriggerList::TMSTriggerList(TMSDatabase *database)
    : TMSList(database, TMetaNamedItemClassOf<TMSTriggerItem>::Get())
{
}

TMSIndexList::TMSIndexList(TMSDatabase *database)
    : TMSList(database, TMetaNamedItemClassOf<TMSIndexItem>::Get())
{
}
