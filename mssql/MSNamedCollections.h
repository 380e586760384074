#pragma once

// The collection shape shared by the object classes of a SQL Server
// database until they get their own collection units: a named collection of
// one item class with the lookups the database and table model use.

#include "metadata/NamedItems.h"

#include <QString>

// A collection of TItem; SchemaScoped collections keep their items per
// schema (the item's namespace).
template <class TItem, bool SchemaScoped> class TMSNamedCollection : public TMetaNamedItemCollection
{
public:
    TMSNamedCollection() : TMetaNamedItemCollection(TMetaNamedItemClassOf<TItem>::Get()) {}

    TItem *GetItems(int index) const { return static_cast<TItem *>(GetItem(index)); }
    TItem *AddItem() { return static_cast<TItem *>(Add()); }

    // The item of that name (in that schema), or null.
    TItem *FindObject(const QString &name, const QString &schema = QString())
    {
        return static_cast<TItem *>(FindItem(name, schema, -1));
    }

    bool UsesNameSpaces() const override { return SchemaScoped; }
};
