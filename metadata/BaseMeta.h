#pragma once

// The editable metadata model: metadata objects with their modification
// lists (TMetaObject), the collections that hold them (TMetaCollection),
// items that live inside a database (TMetaItem, TMetaItemsCollection), and
// the small generic table model that a plain database creates.
//
// Life of an object: a collection makes it (Add, Insert, FindFrom), the
// object joins the collection, and the collection then completes its
// construction (AfterConstruction: the "created" record and the
// sub-collections, which need virtual calls). An object that lives outside
// any collection is made with NewMetaObject and freed through
// TMetaObjectDeleter, so that it gets the same two steps. Before a
// collection frees an object it calls BeforeDestroy, which records a drop
// and hands the drop script to the owner.

#include "metadata/ModifyList.h"
#include "metadata/NamedItems.h"
#include "metadata/ObjectIdentity.h"
#include "metadata/RefreshableCollection.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TMetaCollection;
class TMetaDatabase;
class TMetaItem;
class TMetaItemsCollection;
class TMetaObject;
class TRefreshRows;

// What the objects of a tree ask of the repository at its root.
class IMetaRepository
{
public:
    // The repository is reading its registrations or adding a database:
    // objects record no modifications meanwhile.
    virtual bool IsLoadingRegistrations() const = 0;
    // Called after each full or names-only load of a collection below it.
    virtual void CollectionLoaded(TMetaCollection *collection, bool firstLoad, bool namesOnly) = 0;

protected:
    ~IMetaRepository() = default;
};

// Assign modes of a metadata collection, non-zero only while it assigns.
enum TMetaAssignMode : quint8 { amNone = 0, amFull = 1, amStructure = 2, amIdentities = 3, amReload = 4 };

// Object flags.
enum : quint8 { mofRefreshing = 1 };

// Interfaces of collections and objects that load themselves from one
// query of catalog rows (asked with dynamic_cast).
class IRefreshableCollection
{
public:
    // Index of the row field that holds the names of this level's items.
    virtual int GetKeyFieldIndex() const = 0;
    // The rows of this collection's items, or of all collections of this
    // level below `root` when `root` is an ancestor; nothing when the level
    // has no query of its own. The caller owns the result.
    virtual std::unique_ptr<TRefreshRows> GetRefreshQuery(TMetaCollection *root, bool namesOnly,
                                                          int objectId) = 0;

protected:
    ~IRefreshableCollection() = default;
};

class IRefreshableObject
{
public:
    // Reads the object's values from the current row; `firstRow` is false
    // for the further rows of the same object.
    virtual void LoadFromRow(TRefreshRows &rows, bool namesOnly, bool firstRow) = 0;
    // The object's own row, or nothing.
    virtual std::unique_ptr<TRefreshRows> GetRefreshQuery() = 0;

protected:
    ~IRefreshableObject() = default;
};

class IItemsWithSubtype
{
public:
    // A new item of the class that belongs to `id`, already in the collection.
    virtual TMetaObject *CreateItem(int id) = 0;

protected:
    ~IItemsWithSubtype() = default;
};

// The destroy notification of a metadata object: a list of handlers, each
// subscribed and removed on its own. Fire() calls every handler once, in
// subscription order, and empties the list; a handler may remove itself or
// others meanwhile (removed ones are not called).
class TMetaDestroyEvent
{
public:
    using THandler = std::function<void(TMetaObject *)>;
    // The id of the new subscription (never 0).
    quint32 Subscribe(THandler handler);
    // Removes one subscription; an unknown id changes nothing.
    void Unsubscribe(quint32 id);
    int Count() const { return int(m_handlers.size()); }
    explicit operator bool() const { return !m_handlers.empty(); }
    void Fire(TMetaObject *object);

private:
    std::vector<std::pair<quint32, THandler>> m_handlers;
    quint32 m_nextId = 1;
};

class TMetaObject : public TMetaNamedItem
{
public:
    explicit TMetaObject(TCollection *collection);
    ~TMetaObject() override;

    TMetaObject *AsMetaObject() override { return this; }
    // This object as a TMetaItem, or null (the cast without a type walk).
    virtual TMetaItem *AsMetaItem() { return nullptr; }

    // Completes construction once the object has joined its collection (or
    // right after it was made outside any): records it as new unless it is
    // being loaded, counts the change in the collection and creates the
    // sub-collections. Runs once; collections call it themselves.
    void AfterConstruction();
    // Records a drop for an object deleted as dropped and hands its drop
    // script to the owner; then frees the sub-collections' items.
    void BeforeDestroy() override;

    // The class of this object, for identities.
    TMetaClassRef ClassRef() const;
    // Whether the object is a part of another (a column, key or trigger of
    // a table or view) that dependencies stand for by its owner.
    virtual bool IsSubObject() const { return false; }

    virtual bool IsGeneratingSQL() const { return m_generatingSQL; }
    virtual std::unique_ptr<TModifyList> CreateModifyList() const;
    virtual QString GetCreateSQL() { return QString(); }
    virtual bool IsModified() const;
    // The script of the recorded modifications; the SQL Server classes build it.
    virtual QString GetAlterSQL() { return QString(); }
    virtual void Refresh();
    virtual void ApplyChanges();
    virtual void CancelChanges();
    virtual void AddModification(quint8 kind);
    virtual void ResetModifications(bool keep);
    virtual QString GetComment() const { return m_comment; }
    virtual void SetComment(const QString &value);
    virtual qint32 GetRefreshInterval() const;
    virtual qint32 GetDetailRefreshInterval() const;
    virtual void SetRefreshed(bool value);
    virtual void CreateSubCollections() {}
    // Frees the items of every registered sub-collection (the collections
    // themselves belong to the subclass).
    virtual void FreeSubCollections();
    virtual IObjectIdentifyingInfo GetIdentifyingInfo() const;
    virtual IObjectIdentifyingInfo GetFormerIdentifyingInfo() const;
    bool IsSystemObject() const override { return m_systemObject; }
    virtual void SetSystemObject(bool value) { m_systemObject = value; }
    virtual bool IsFullAssign() const;
    virtual bool IsStructureAssign() const;
    virtual void AssignMetaState(const TMetaObject &source);
    virtual bool CanAssignState(const TMetaObject &source) const;
    virtual bool IsLoading() const;
    virtual void ClearModifications() { ResetModifications(false); }
    virtual bool PassDropToOwner() const { return true; }
    virtual void AssignFull(const TMetaObject &source);
    virtual void AssignIfIdentityDiffers(const TMetaObject &source);
    virtual void Reload(const TMetaObject &source);
    virtual void ResetState();
    virtual void AssignStructure(const TMetaObject &source);
    virtual bool IsRenamed() const;
    virtual bool IsNameSpaceChanged() const;
    virtual bool IsDropped() const { return m_modifyList->HasModification(mkDropped); }
    virtual bool HasKind12() const { return m_modifyList->HasModification(mkKind12); }
    virtual void RevertRename();
    virtual QString GetCreateScript();
    // The base ignores `name`; SQL Server objects drop themselves under it,
    // or under their own name when it is empty.
    virtual QString GetDropScript(const QString &name = QString());
    virtual QString GetChangeScript();
    virtual QString GetFormerName() const;
    // The name before a pending rename, else the name.
    QString GetNameBeforeRename() const { return GetFormerName(); }
    virtual bool IsNew() const { return m_modifyList->HasModification(mkCreated); }

    void SetName(const QString &value) override;
    void SetNameSpace(const QString &value) override;
    void SetIdentity(const QString &name, const QString &nameSpace, qint32 objectId) override;
    // A copy made by the collection's sorting forgets what was recorded.
    void ForgetModifications() override { ClearModificationLists(); }
    void CollectionChanged(TCollection *collection) override;
    void Assign(const TPersistent *source) override;
    using TMetaNamedItem::Assign;

    void AddModificationNamed(quint8 kind, const QString &name);
    // GetAlterSQL with GeneratingSQL on.
    QString GetModificationSQL();
    void ClearModificationLists();

    const TModifyList &ModifyList() const { return *m_modifyList; }
    TModifyList &ModifyList() { return *m_modifyList; }
    const QList<IObjectIdentifyingInfo> &DroppedIdentities() const { return m_droppedIdentities; }
    void AddDroppedIdentity(const IObjectIdentifyingInfo &info) { m_droppedIdentities.append(info); }

    void AddSubCollection(TMetaCollection *collection);
    int GetSubCollectionCount() const { return int(m_subCollections.size()); }
    TMetaCollection *GetSubCollection(int index) const { return m_subCollections.at(size_t(index)); }
    template <class C> C *FindSubCollection() const
    {
        for (TMetaCollection *c : m_subCollections) {
            if (auto *found = dynamic_cast<C *>(c))
                return found;
        }
        return nullptr;
    }

    TMetaCollection *GetOwnerCollection() const { return m_ownerCollection; }
    bool IsRefreshLocked() const;
    // The object that owns the collection holding this one (a table for its
    // columns); nothing for a database.
    TMetaObject *GetOwner() const { return m_owner; }
    IMetaRepository *GetRepository() const { return m_repository; }
    const QString &GetFormerNameSpace() const { return m_formerNameSpace; }

    // Marks the object as deleted for a drop; with an owner, the identities
    // of the object and of everything below it go to the owner's dropped
    // identities.
    void MarkDropped(bool value);
    bool IsMarkedDropped() const { return m_markedDropped; }

    // Re-reads the object unless it is new or its collection is locked.
    void DoRefresh();
    void RefreshIfStale();
    bool IsRefreshed() const { return m_refreshedAt != 0; }
    quint32 RefreshedAt() const { return m_refreshedAt; }
    static void SetTreeRefreshed(TMetaObject *object, bool value);
    static void SetSubTreeRefreshed(TMetaObject *object, bool value);

    // Told first thing when the object is about to be freed, in the order
    // of subscription. Several parties may subscribe (two compare items can
    // share one object); each removes only its own handler by the id it got.
    TMetaDestroyEvent OnDestroy;

protected:
    quint8 CollectionAssignMode() const;

private:
    void CollectDroppedIdentities(TMetaObject *owner);

    quint8 m_flags = 0;
    bool m_constructed = false;
    bool m_markedDropped = false;
    bool m_generatingSQL = false;
    bool m_systemObject = false;
    // Whether the modification list holds an entry; the list keeps it.
    bool m_hasModifications = false;
    quint32 m_refreshedAt = 0;
    std::unique_ptr<TModifyList> m_modifyList;
    QString m_comment;
    QString m_formerNameSpace;
    TMetaCollection *m_ownerCollection = nullptr;
    TMetaObject *m_owner = nullptr;
    IMetaRepository *m_repository = nullptr;
    QList<IObjectIdentifyingInfo> m_droppedIdentities;
    std::vector<TMetaCollection *> m_subCollections;
};

// Frees a metadata object that lives outside any collection.
struct TMetaObjectDeleter {
    void operator()(TMetaObject *object) const
    {
        if (object) {
            object->BeforeDestroy();
            delete object;
        }
    }
};
template <class T> using TMetaObjectPtr = std::unique_ptr<T, TMetaObjectDeleter>;

// Makes a metadata object outside any collection and completes its construction.
template <class T, class... Args> TMetaObjectPtr<T> NewMetaObject(Args &&...args)
{
    TMetaObjectPtr<T> object(new T(nullptr, std::forward<Args>(args)...));
    object->AfterConstruction();
    return object;
}

class TMetaCollection : public TRefreshableMetaCollection
{
public:
    TMetaCollection(TMetaObject *owner, bool noAutoRefresh, const TMetaNamedItemClass &itemClass);
    TMetaCollection(IMetaRepository *owner, bool noAutoRefresh, const TMetaNamedItemClass &itemClass);

    TMetaCollection *AsMetaCollection() override { return this; }
    // The collection as a collection of items of a database, null when it
    // is none.
    virtual TMetaItemsCollection *AsItemsCollection() { return nullptr; }

    quint8 AssignMode() const { return m_assignMode; }
    // Whether the collection is copying another one's load state.
    bool IsCopyingState() const { return IsAssigning() || m_copyingState; }
    void SetAssignMode(quint8 mode) { m_assignMode = mode; }

    virtual void AssignFull(const TPersistent *source);
    virtual void AssignIdentities(const TPersistent *source);
    virtual void AssignReload(const TPersistent *source);
    virtual void AssignStructure(const TPersistent *source);
    virtual TMetaObject *FindByIdentity(const TObjectIdentifyingInfo &info);

    using TRefreshableMetaCollection::Add;
    // A new item named `name`; with an id other than -1 the collection must
    // offer IItemsWithSubtype, which makes the item (nothing otherwise).
    TMetaObject *Add(const QString &name, int id = -1);
    TMetaObject *AddAt(int index, const QString &name, int id = -1);
    // Deletes the item at `index`, as dropped when asked: the object then
    // records its drop and hands its drop script to the owner.
    void DeleteItem(int index, bool asDropped);
    int IndexOfItem(const TCollectionItem *item) const { return IndexOf(item); }
    TMetaObject *GetItem(int index) const { return static_cast<TMetaObject *>(TCollection::GetItem(index)); }
    static void SetCollectionTreeRefreshed(TMetaCollection *collection, bool value);

    TMetaObject *GetOwnerObject() const { return m_ownerObject; }
    IMetaRepository *GetOwnerRepository() const { return m_ownerRepository; }

    void Assign(const TPersistent *source) override;
    void AssignItems(const TPersistent *source) override;
    bool IsModified() const override;
    void ResetModifications(bool keep) override;
    TMetaNamedItem *FindItem(const QString &name, const QString &nameSpace, int objectId) override;
    void LoadItems() override;
    void LoadNames() override;
    bool AutoRefresh() const override { return !m_noAutoRefresh; }
    void SetLoaded(bool loaded) override;
    qint32 GetRefreshInterval() const override;
    qint32 GetDetailRefreshInterval() const override;

    // Loads one level of nested collections through the refresh-query
    // interfaces (see IRefreshableCollection).
    static void LoadThroughQuery(TMetaCollection *root, TMetaCollection *target, int objectId, bool namesOnly,
                                 int position);

protected:
    void Notify(TCollectionItem *item, TCollectionNotification action) override;
    bool IsOwnerCreated() const override;
    bool CanRefreshOnFindAll() const override;
    void MarkItemsRefreshed() override;
    void CollectionLoaded(bool firstLoad, bool namesOnly) override;

private:
    void AssignWithMode(const TPersistent *source, quint8 mode);

    quint8 m_assignMode = amNone;
    bool m_copyingState = false;
    bool m_noAutoRefresh;
    TMetaObject *m_ownerObject = nullptr;
    IMetaRepository *m_ownerRepository = nullptr;
};

class TMetaItem : public TMetaObject
{
public:
    explicit TMetaItem(TCollection *collection) : TMetaObject(collection) {}

    TMetaItem *AsMetaItem() override { return this; }

    virtual TMetaDatabase *GetDatabase() const { return m_database; }
    // The item's collection whose items are of `itemClass`; nothing here.
    virtual TMetaCollection *GetSubCollection(const TCollectionItemClass &itemClass) const { return nullptr; }
    using TMetaObject::GetSubCollection;

    int ServerId = 0;

    void SetName(const QString &value) override;
    void SetNameSpace(const QString &value) override;
    void AssignMetaState(const TMetaObject &source) override;
    TMetaObject *GetParentObject() const { return GetOwner(); }
    void CollectionChanged(TCollection *collection) override;

private:
    friend class TMetaItemsCollection;
    TMetaDatabase *m_database = nullptr;
};

class TMetaItemsCollection : public TMetaCollection
{
public:
    TMetaItemsCollection(TMetaObject *owner, bool noAutoRefresh, const TMetaNamedItemClass &itemClass);

    TMetaItemsCollection *AsItemsCollection() override { return this; }

    virtual TMetaDatabase *GetDatabase() const { return m_database; }
    void SetDatabase(TMetaDatabase *database) { m_database = database; }
    virtual bool IsItemUnmodified(int index) const;
    // Fills `strings` with the items' full names (names loaded first, or
    // reloaded when asked); `objects`, when given, gets the items in step.
    virtual void FillFullNames(QStringList &strings, bool reloadNames, bool formatted,
                               QList<TMetaItem *> *objects = nullptr);
    virtual TMetaCollection *GetItemSubCollection(int index, const TCollectionItemClass &itemClass) const;

    TMetaItem *GetItem(int index) const { return static_cast<TMetaItem *>(TCollection::GetItem(index)); }
    TMetaItem *Find(const QString &name, const QString &nameSpace = QString(), int objectId = -1)
    {
        return static_cast<TMetaItem *>(FindItem(name, nameSpace, objectId));
    }
    // Merges the next row of a names load: during a names load, the first
    // item from `index` on with exactly this name and namespace, with the
    // items skipped on the way deleted; otherwise (or when there is none) a
    // new item at `index`.
    TMetaItem *FindFrom(int index, const QString &name, const QString &nameSpace);

    bool UsesNameSpaces() const override;
    QString GetNameFormat() const override;
    void AssignItems(const TPersistent *source) override;

private:
    TMetaDatabase *m_database = nullptr;
    // The database's last answer to UsesSchemaNamespace for this
    // collection: asked on every row of a load, it is kept while the
    // database's rules stay the same.
    mutable const TMetaDatabase *m_nameSpacesOf = nullptr;
    mutable int m_nameSpacesEpoch = 0;
    mutable bool m_usesNameSpaces = false;
};

// The generic table model of a plain database.
class TMetaField : public TMetaItem
{
public:
    explicit TMetaField(TCollection *collection) : TMetaItem(collection) {}
    static int HashTableSize() { return 19; }
    static quint32 HashFactor1() { return 7; }
    static quint32 HashFactor2() { return 13; }
    int GetFieldAttr1() const { return m_attr1; }
    int GetFieldAttr2() const { return m_attr2; }
    void SetFieldAttr1(int value);
    void SetFieldAttr2(int value);
    bool FieldFlag = true;
    void AssignMetaState(const TMetaObject &source) override;

private:
    int m_attr1 = 0;
    int m_attr2 = 0;
};

class TMetaIndex : public TMetaItem
{
public:
    explicit TMetaIndex(TCollection *collection) : TMetaItem(collection) {}
    static int HashTableSize() { return 19; }
    static quint32 HashFactor1() { return 7; }
    static quint32 HashFactor2() { return 13; }
    bool GetIndexFlag() const { return m_flag; }
    void SetIndexFlag(bool value);
    void AssignMetaState(const TMetaObject &source) override;

private:
    bool m_flag = false;
};

class TMetaFields : public TMetaItemsCollection
{
public:
    explicit TMetaFields(TMetaObject *owner, bool noAutoRefresh = false);
    // For descendants with their own field class.
    TMetaFields(TMetaObject *owner, bool noAutoRefresh, const TMetaNamedItemClass &itemClass)
        : TMetaItemsCollection(owner, noAutoRefresh, itemClass)
    {
    }
    TMetaField *GetItem(int index) const { return static_cast<TMetaField *>(TCollection::GetItem(index)); }
    TMetaField *Add() { return static_cast<TMetaField *>(TCollection::Add()); }
};

class TMetaIndices : public TMetaItemsCollection
{
public:
    explicit TMetaIndices(TMetaObject *owner, bool noAutoRefresh = false);
    TMetaIndices(TMetaObject *owner, bool noAutoRefresh, const TMetaNamedItemClass &itemClass)
        : TMetaItemsCollection(owner, noAutoRefresh, itemClass)
    {
    }
    TMetaIndex *GetItem(int index) const { return static_cast<TMetaIndex *>(TCollection::GetItem(index)); }
    TMetaIndex *Add() { return static_cast<TMetaIndex *>(TCollection::Add()); }
};

class TMetaTable : public TMetaItem
{
public:
    explicit TMetaTable(TCollection *collection) : TMetaItem(collection) {}
    TMetaFields *Fields() const { return m_fields.get(); }
    TMetaIndices *Indices() const { return m_indices.get(); }
    // The field names joined by ", ".
    QString GetFieldList() const;
    void RefreshFields();
    void RefreshIndices();

    void CreateSubCollections() override;
    void Refresh() override;
    bool IsModified() const override;
    void ResetModifications(bool keep) override;
    TMetaCollection *GetSubCollection(const TCollectionItemClass &itemClass) const override;
    using TMetaItem::GetSubCollection;
    void AssignMetaState(const TMetaObject &source) override;

protected:
    virtual std::unique_ptr<TMetaFields> CreateFields();
    virtual std::unique_ptr<TMetaIndices> CreateIndices();

private:
    std::unique_ptr<TMetaFields> m_fields;
    std::unique_ptr<TMetaIndices> m_indices;
};

class TMetaTables : public TMetaItemsCollection
{
public:
    explicit TMetaTables(TMetaObject *owner, bool noAutoRefresh = false);
    TMetaTables(TMetaObject *owner, bool noAutoRefresh, const TMetaNamedItemClass &itemClass)
        : TMetaItemsCollection(owner, noAutoRefresh, itemClass)
    {
    }
    TMetaTable *GetItem(int index) const { return static_cast<TMetaTable *>(TCollection::GetItem(index)); }
    TMetaTable *Add() { return static_cast<TMetaTable *>(TCollection::Add()); }
};

// Whether a stamp taken at `stamp` (a 32-bit tick) is older than
// `intervalMs`, or lies more than two seconds in the future (the tick
// counter wrapped).
bool IsStampStale(quint32 stamp, qint32 intervalMs);
