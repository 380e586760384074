#pragma once

// The bases of every object and collection of a SQL Server database model.
//
// A collection loads itself from its class's catalog query, one item per
// row (FillRow), keeping the identity of the items it already holds; an
// object re-reads itself through the same query narrowed to its name. An
// item records which of its properties changed as bits (SetChanged) next to
// the framework's modification list, and turns that list into one change
// script (GetAlterSQL): a schema transfer first, then one statement per
// recorded modification, separated by an empty line. A subclass supplies its
// query (GetSelectSQL), its row reader (FillFromRow) and its statement texts.

#include "metadata/BaseMeta.h"
#include "mssql/MSObjectKinds.h"
#include "platform/DataAccess.h"

#include <QString>

class TMSDatabase;
class TMSBaseObject;
class TMSDependencyInfoList;

// An object that a re-read did not find on the server.
KV_DECLARE_EXCEPTION(ENoItem, Exception)

// ---- Collections -----------------------------------------------------------

class TMSBaseCollection : public TMetaItemsCollection
{
public:
    TMSBaseCollection(TMetaObject *owner, const TMetaNamedItemClass &itemClass, bool noAutoRefresh = false)
        : TMetaItemsCollection(owner, noAutoRefresh, itemClass)
    {
    }

    // The collection's database; null while the owner is none.
    virtual TMSDatabase *GetMSDatabase() const;
    // Reads one catalog row of a load: finds or places the item at the
    // running position, then its id, comment, own columns and principal.
    virtual void FillRow(const kv::DbRow &row, bool namesOnly);
    // The catalog query of all items (empty name and namespace) or of one.
    // An empty text means the class has no query: it loads nothing.
    virtual QString GetSelectSQL(const QString &name, const QString &nameSpace) = 0;

    bool IsCaseSensitive() const override;
    // The hashed lookup of the identity. Loaded items carry their object id,
    // which is part of that identity: a lookup without an id (-1) that
    // misses is answered from the name table, among the items that have an
    // id; there an empty namespace matches any. A namespace holding a dot is
    // tried split at the database's rule as well.
    TMetaNamedItem *FindItem(const QString &name, const QString &nameSpace, int objectId) override;
    void LoadItems() override;
    void LoadNames() override;

    TMSBaseObject *GetItem(int index) const;
    // The plain lookup: no retries at other dots.
    TMSBaseObject *Find(const QString &name, const QString &nameSpace = QString());
    // The item of that name and namespace from `position` on (the items
    // before it were placed by earlier rows of the same load), moved to
    // `position`; a new item inserted there when there is none.
    TMSBaseObject *FindOrInsertAt(int position, const QString &name, const QString &nameSpace);
    // A 'schema.name' text split by the database's rule (see the source).
    TMSBaseObject *FindByName(const QString &qualifiedName);

    // The index at which the next row of a load is placed.
    int RunningPosition = 0;
    // The item filled by the last row.
    TMSBaseObject *CurrentItem = nullptr;
    // Load queries of this collection ask for a client-side cursor.
    bool ClientCursor = false;

protected:
    // The namespace a loaded item is filed under, from the row's owner
    // column; the owner itself here.
    virtual QString RowNameSpace(const QString &owner) const { return owner; }
    // One run of the catalog query with FillRow; `clear` empties the
    // collection first (the full load).
    void RunLoadQuery(bool namesOnly, bool clientCursor, bool clear);

private:
    // The identity lookup, then the name table for a lookup without an id.
    TMetaNamedItem *LookUp(const QString &name, const QString &nameSpace, int objectId);
    // The newest item with an object id of that name (and namespace, unless
    // empty).
    TMetaNamedItem *FindNamed(const QString &name, const QString &nameSpace);
    // The same among the items of the name table found for that name.
    TMetaNamedItem *PickNamed(const std::vector<TMetaNamedItem *> &candidates, const QString &nameSpace) const;
};

// A collection owned by a database or an object.
class TMSBaseOwnedCollection : public TMSBaseCollection
{
public:
    using TMSBaseCollection::TMSBaseCollection;
};

// The sub-objects of a table, view or table type.
class TMSBaseSubObjCollection : public TMSBaseOwnedCollection
{
public:
    using TMSBaseOwnedCollection::TMSBaseOwnedCollection;

    // A new item at the end.
    TMSBaseObject *Add();
    using TMSBaseOwnedCollection::Add;
    // Sub-objects have no namespace of their own: it is never compared.
    TMetaNamedItem *FindItem(const QString &name, const QString &nameSpace, int objectId) override;
};

// Schema-scoped objects of a database.
class TMSBaseObjCollection : public TMSBaseOwnedCollection
{
public:
    using TMSBaseOwnedCollection::TMSBaseOwnedCollection;

    // The base row, then the system flag: is_ms_shipped from 2005 on, else
    // a negative status.
    void FillRow(const kv::DbRow &row, bool namesOnly) override;
};

// Database objects without a schema; the database tells them by this class
// when it decides whether names are schema-qualified.
class TMSNonSchemaCollection : public TMSBaseObjCollection
{
public:
    using TMSBaseObjCollection::TMSBaseObjCollection;
};

// Defaults and rules: objects that can be bound to columns and types.
class TMSItemsWithBindsCollection : public TMSBaseObjCollection
{
public:
    using TMSBaseObjCollection::TMSBaseObjCollection;

    // The bindings of one item: rows name, type (U a column, T a user type),
    // usrname, colname and onobj; empty until the class has its query.
    virtual QString GetBoundObjectsSQL(const QString &name, const QString &nameSpace) { return QString(); }
    // The columns bound through their user type (also known as the type
    // bound columns query): rows name (table), usrname, colname.
    virtual QString GetBoundColumnsSQL(const QString &name, const QString &nameSpace) { return QString(); }
};

// ---- Objects ---------------------------------------------------------------

class TMSBaseObject : public TMetaItem
{
public:
    explicit TMSBaseObject(TCollection *collection) : TMetaItem(collection) {}

    // Reads the class's own columns of a catalog row; nothing here.
    virtual void FillFromRow(const kv::DbRow &row, bool namesOnly) {}
    // Whether the change script runs inside a confirmed transaction.
    virtual bool UseTransaction() const { return true; }
    // The statement that drops the object under `name`; empty here.
    virtual QString GetDropStatement(const QString &name) { return QString(); }
    // Called after the object was read; nothing here.
    virtual void AfterLoad() {}
    // Why no statement can create the object (its text cannot be read, a
    // list the statement needs is empty); empty when it can be scripted.
    // Its scripts then hold a note in place of the statement.
    virtual QString NotScriptableReason() const { return QString(); }
    virtual QString GetPrincipal() const { return m_principal; }
    virtual void SetPrincipal(const QString &value) { m_principal = value; }

    void Assign(const TPersistent *source) override;
    using TMetaItem::Assign;
    // Re-reads the object through its collection's query for its name;
    // ENoItem when the server no longer has it.
    void Refresh() override;
    // Runs the change script (ExecuteDDL, in a confirmed transaction when
    // UseTransaction answers true) and marks the changes applied; on a
    // failure nothing is cleared.
    void ApplyChanges() override;
    // The object and everything below it.
    void SetRefreshed(bool value) override;
    // The drop statement for `name`, or for the object's own name.
    QString GetDropScript(const QString &name = QString()) override;

    TMSDatabase *GetMSDatabase() const;
    TMSBaseCollection *GetMSCollection() const;
    // The namespace before a pending move, or the current one.
    QString GetFormerNameSpace() const;

private:
    QString m_principal;
};

// An object whose dependencies can be read.
class TMSBaseDpndObject : public TMSBaseObject
{
public:
    explicit TMSBaseDpndObject(TCollection *collection) : TMSBaseObject(collection) {}

    virtual bool SupportsDependencies() const { return true; }
    // Whether any object depends on this one (GetDependencies into lists of
    // its own).
    virtual bool HasDependencies();
    // Fills `dependents` with the objects that use this one and
    // `references` with the objects it uses, from the server's dependency
    // catalog; both lists are emptied first. A failing query leaves both
    // empty and propagates.
    virtual void GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references);

    // The row reader of the dependency catalog queries: one entry in the
    // dependents or the references of the running GetDependencies.
    void AddDependencyRow(const kv::DbRow &row);
    // The row reader of the classes' own dependency queries: columns onobj
    // (the entry is a dependent), name, usrname, type and optionally
    // parname, colname, depcolname, partype.
    void AddRelatedObjectRow(const kv::DbRow &row);

protected:
    // Empties both lists, then runs `sql` with the row reader (the catalog
    // one, or AddRelatedObjectRow with `relatedRows`) filling them; on a
    // failure both lists are emptied again and the error propagates. Nothing
    // runs without a database.
    void RunDependencyQuery(const QString &sql, TMSDependencyInfoList *dependents,
                            TMSDependencyInfoList *references, bool relatedRows);
    // The schema the catalog rows name this object by: its namespace, or
    // that of its owner object (a trigger's table) when it has none.
    QString DependencySchema(const QString &rowSchema, const QString &rowDepSchema) const;
    // Runs `queries` with the running lists set to `dependents` and
    // `references`, so that the row readers add to what the lists hold; on
    // a failure both lists are emptied and the error propagates.
    template <class Queries>
    void AddToDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references,
                           Queries queries)
    {
        m_dependents = dependents;
        m_references = references;
        try {
            queries();
        } catch (...) {
            EndAddingDependencies(dependents, references, true);
            throw;
        }
        EndAddingDependencies(dependents, references, false);
    }
    // The end of AddToDependencies: unsets the running lists and, after a
    // failure, empties `dependents` and `references`.
    void EndAddingDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references,
                               bool failed);

    // Set only while a dependency query runs.
    TMSDependencyInfoList *m_dependents = nullptr;
    TMSDependencyInfoList *m_references = nullptr;
};

// The base of every SQL Server database object with a change script.
class TMSBaseItem : public TMSBaseDpndObject
{
public:
    explicit TMSBaseItem(TCollection *collection) : TMSBaseDpndObject(collection) {}

    // The schema move of a pending namespace change; empty without one.
    virtual QString GetSchemaTransferSQL();
    // The level arguments of the extended-property procedures; empty here.
    virtual QString GetExtPropertyLevels(const QString &argument) { return QString(); }
    // The statement of one recorded property change; empty here.
    virtual QString GetPropertyChangeSQL(const QString &parameter) { return QString(); }
    virtual QString GetRenameSQL(const QString &oldName);
    // The object's create script.
    virtual QString GetRecreateSQL() { return GetCreateSQL(); }

    // Records a change of property `bit` (0 is the comment); bits above 15
    // record the modification only.
    void SetChanged(int bit);
    bool IsChanged(int bit) const { return bit >= 0 && bit < 16 && (m_changes & (1u << bit)); }
    quint16 GetChanges() const { return m_changes; }
    void SetChanges(quint16 value) { m_changes = value; }
    void ClearChanges() { m_changes = 0; }
    // Sets the comment from a catalog column, without recording a change.
    void LoadComment(const kv::DbRow &row, int column);
    // The extended-property statement of the comment.
    QString GetCommentSQL(const QString &levelsArgument, bool forceAdd);

    // The namespace before a pending change, or the current one.
    QString GetOriginalNameSpace() const { return GetFormerNameSpace(); }

    bool HadComment() const { return m_hadComment; }
    void SetHadComment(bool value) { m_hadComment = value; }
    // The index of the modification whose statement is being written.
    int CurrentModificationIndex() const { return m_curModIndex; }

    void Assign(const TPersistent *source) override;
    using TMSBaseDpndObject::Assign;
    QString GetAlterSQL() override;
    void ApplyChanges() override;
    QString GetComment() const override { return TMSBaseDpndObject::GetComment(); }
    // A text of blanks counts as empty; a different text records bit 0.
    void SetComment(const QString &value) override;
    bool IsSystemObject() const override { return TMSBaseDpndObject::IsSystemObject(); }
    // The script of a change of the main definition: an mkChanged record
    // with exactly bit 1, its script, then the modifications are reset.
    QString GetChangeScript() override;
    void AfterLoad() override { m_changes = 0; }

private:
    bool m_hadComment = false;
    quint16 m_changes = 0;
    int m_curModIndex = -1;
};

// Items whose DDL must run outside a transaction.
class TMSItemWOTran : public TMSBaseItem
{
public:
    explicit TMSItemWOTran(TCollection *collection) : TMSBaseItem(collection) {}
    bool UseTransaction() const override { return false; }
};

// Carried by the sub-objects of a table or view (columns, indexes, checks,
// foreign keys, DML triggers); only its presence is asked.
class IMSSubObject
{
public:
    virtual ~IMSSubObject() = default;
};

// Sub-objects of a table or view.
class TMSBaseSubItem : public TMSBaseItem, public IMSSubObject
{
public:
    explicit TMSBaseSubItem(TCollection *collection) : TMSBaseItem(collection) {}
    bool IsSubObject() const override { return true; }
    // Sub-object collections are small.
    static int HashTableSize() { return 19; }

    // Statements a sub-item adds after its create statement; empty here.
    virtual QString GetStateSQL() { return QString(); }

    // The parent's flag; its own without a parent.
    bool IsSystemObject() const override;
    // sp_rename under the parent's schema.
    QString GetRenameSQL(const QString &oldName) override;
};

// Securables that report a permission class.
class TMSBaseItemWithClassID : public TMSBaseItem
{
public:
    explicit TMSBaseItemWithClassID(TCollection *collection) : TMSBaseItem(collection) {}
    virtual int GetClassID() const { return 0; }
};

// ---- Helpers ---------------------------------------------------------------

// The owner of any collection; null for none.
TMetaObject *GetCollectionOwner(const TCollection *collection);
// The item's namespace (schema or owner).
QString GetObjectNameSpace(const TMetaNamedItem *item);
// Moves the item to another namespace (the move is recorded).
void SetObjectNameSpace(TMetaNamedItem *item, const QString &nameSpace);
// The plain lookup of a collection.
TMetaNamedItem *FindObject(TMetaNamedItemCollection *collection, const QString &name,
                           const QString &nameSpace = QString());
// Like TMSBaseCollection::FindByName, with the database's rule for schema
// names and the display form 'name (owner)' as a last try.
TMetaNamedItem *FindItemByQualifiedName(TMetaItemsCollection *collection, const QString &qualifiedName);

// The statement that brings an object's MS_Description property from its
// stored state to `comment`: added when there was none (or `forceAdd`),
// updated, or dropped when the comment became empty; empty when nothing is
// to add. `levels` is the level-type and level-name argument list.
QString DescriptionPropertySQL(const QString &comment, const QString &levels, bool hadComment, bool forceAdd);
// Whether the item's collection, or its parent or the parent's collection,
// is loading.
bool IsInLoad(const TMetaObject *item);

// ---- Typed collections -----------------------------------------------------

// A collection of TItem on the base TBase, with typed accessors. Classes
// whose catalog query is not written yet answer an empty query and so load
// nothing.
template <class TBase, class TItem> class TMSCollectionOf : public TBase
{
public:
    explicit TMSCollectionOf(TMetaObject *owner, bool noAutoRefresh = false)
        : TBase(owner, TMetaNamedItemClassOf<TItem>::Get(), noAutoRefresh)
    {
    }

    TItem *GetItems(int index) const { return static_cast<TItem *>(TCollection::GetItem(index)); }
    TItem *AddItem() { return static_cast<TItem *>(TCollection::Add()); }
    // The item of that name (in that schema), or null.
    TItem *FindObject(const QString &name, const QString &schema = QString())
    {
        return static_cast<TItem *>(this->FindItem(name, schema, -1));
    }

    QString GetSelectSQL(const QString &name, const QString &nameSpace) override { return QString(); }
};
