#pragma once

// Pieces the SQL Server model's units share when they build scripts and
// load collections.

#include <QString>
#include <initializer_list>

class TCollection;
class TCollectionItemClass;
class TMetaCollection;

// Appends `statement` to `script`, after a blank line when the script
// already holds text; an empty statement adds nothing.
void AppendScriptBlock(QString &script, const QString &statement);

// Holds a collection's update count for a scope: BeginUpdate when made,
// EndUpdate on every way out.
class TCollectionUpdateScope
{
public:
    explicit TCollectionUpdateScope(TCollection *collection);
    ~TCollectionUpdateScope();
    TCollectionUpdateScope(const TCollectionUpdateScope &) = delete;
    TCollectionUpdateScope &operator=(const TCollectionUpdateScope &) = delete;

private:
    TCollection *m_collection;
};

// The one of an object's sub-collections (nulls skipped) whose items are of
// `itemClass`; null when none is.
TMetaCollection *SubCollectionOfClass(const TCollectionItemClass &itemClass,
                                      std::initializer_list<TMetaCollection *> collections);
