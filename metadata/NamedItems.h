#pragma once

// Named items and named collections: the roots of every metadata object and
// collection. An item has a name, a namespace (for SQL Server the schema)
// and an object id; its collection finds items by that identity through a
// hash table whose nodes live in the items, and by name alone through a
// second one.
//
// Extension points for metadata objects: CollectionChanged (the item joined
// or left a collection), GetName/SetName/SetNameSpace/Rename/SetIdentity,
// GetNameSuffix, IsSystemObject (asked by FillStrings) and
// ForgetModifications (asked by PlaceSorted of the copy it makes).
//
// Item destructors run also while a collection is being destroyed, when the
// collection's derived parts are gone: they must not call the collection.

#include "common/MovableCollection.h"
#include "metadata/Containers.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TMetaNamedItem;
class TMetaNamedItemCollection;
class TMetaCollection;
class TMetaObject;

// The class-level answers of a named item class: the hash parameters that a
// collection of such items uses.
class TMetaNamedItemClass : public TCollectionItemClass
{
public:
    // Buckets the name table of a collection of this class starts from; the
    // table starts smaller for memory's sake and grows as items arrive.
    virtual int HashTableSize() const = 0;
    virtual quint32 HashFactor1() const = 0;
    virtual quint32 HashFactor2() const = 0;
};

// The item class of T, answering T's static HashTableSize, HashFactor1 and
// HashFactor2 (a descendant hides the statics to change them). T needs a
// constructor taking `TCollection *`.
template <class T> class TMetaNamedItemClassOf : public TMetaNamedItemClass
{
public:
    static const TMetaNamedItemClassOf &Get()
    {
        static const TMetaNamedItemClassOf instance;
        return instance;
    }
    std::unique_ptr<TCollectionItem> CreateItem(TCollection *collection) const override
    {
        // Collections of a named class treat every item as a named item.
        static_assert(std::is_base_of_v<TMetaNamedItem, T>);
        return std::make_unique<T>(collection);
    }
    bool IsInstance(const TCollectionItem *item) const override { return dynamic_cast<const T *>(item); }
    QString ClassName() const override { return kv::ClassNameOf(typeid(T)); }
    const QMetaObject *MetaObject() const override { return &T::staticMetaObject; }
    int HashTableSize() const override { return T::HashTableSize(); }
    quint32 HashFactor1() const override { return T::HashFactor1(); }
    quint32 HashFactor2() const override { return T::HashFactor2(); }
};

class TMetaNamedItem : public TCollectionItem, public IDLListItemAdapter
{
public:
    explicit TMetaNamedItem(TCollection *collection = nullptr);
    ~TMetaNamedItem() override;

    // ---- class operations ----
    // NameSpace + "." + FormatObjectId(ObjectId) + Name.
    static QString HashText(const QString &nameSpace, const QString &name, qint32 objectId);
    static int HashTableSize() { return 4093; }
    static quint32 HashFactor1() { return 3037; }
    static quint32 HashFactor2() { return 8741; }
    // Empty for a negative id, else upper-case hexadecimal of at least two
    // digits: 10 -> "0A", 300 -> "12C".
    static QString FormatObjectId(qint32 objectId);
    // The 32-bit hash code of a hash text: its UTF-16 code units taken two
    // at a time as little-endian words, alternately folded into two
    // accumulators (acc = word ^ (acc * 33 + (acc >> 27))), combined as
    // h0 * factor1 + h1 * factor2. A table takes it modulo its bucket count.
    static quint32 HashCode(const QString &text, quint32 factor1, quint32 factor2);

    // ---- identity ----
    virtual QString GetName() const { return m_name; }
    const QString &GetNameSpace() const { return m_nameSpace; }
    qint32 GetObjectId() const { return m_objectId; }
    virtual void SetName(const QString &value);
    // Ignored while the collection does not use namespaces.
    virtual void SetNameSpace(const QString &value);
    void SetObjectId(qint32 value);
    // The namespace comes first.
    virtual void Rename(const QString &nameSpace, const QString &name);
    virtual void SetIdentity(const QString &name, const QString &nameSpace, qint32 objectId);

    // Not interpreted here; Assign copies it.
    quintptr Data = 0;

    // The collection when it is a named collection, else null.
    TMetaNamedItemCollection *GetNamedCollection() const { return m_named; }
    // The item as a model object, null when it is none: what a collection
    // asks of an item that joins it instead of a cast.
    virtual TMetaObject *AsMetaObject() { return nullptr; }

    // Appended to the name by GetFullName and GetNameWithSuffix (for example
    // a procedure number); empty here.
    virtual QString GetNameSuffix(bool formatted) const { return QString(); }
    // 'namespace.name' (each part decorated by the collection's name format
    // when `formatted`), optionally with the suffix.
    QString GetFullName(bool formatted = false, bool withSuffix = false) const;
    QString GetNameWithSuffix() const { return GetName() + GetNameSuffix(false); }

    // The upper-cased text this item is hashed under in its collection:
    // '.ORDERS', or 'DBO.ORDERS' where the collection hashes namespaces.
    QString GetHashText() const;

    // From a named item: its identity (name through GetName) and Data.
    void Assign(const TPersistent *source) override;

    // ---- extension points ----
    // Called after the item joined (`collection`) or left (null) a
    // collection. Empty here.
    virtual void CollectionChanged(TCollection *collection) {}
    // Whether the object is a system object; FillStrings leaves system
    // objects out of the user names. False here.
    virtual bool IsSystemObject() const { return false; }
    // PlaceSorted asks the copy it makes to drop what it recorded about
    // changes (modification list, dropped descendants). Nothing here.
    virtual void ForgetModifications() {}

    // The node of the identity table (list index 1) and of the name table
    // (list index 2).
    TDLListItem *GetTDLListItem(int listIndex) override
    {
        return listIndex == 1 ? &m_node : listIndex == 2 ? &m_nameNode : nullptr;
    }

protected:
    void SetCollection(TCollection *value) override;

private:
    friend class TFullNameHashTraits;
    friend class TNameOnlyHashTraits;
    void ChangeIdentity(const QString &nameSpace, const QString &name, qint32 objectId);
    bool HasIdentity() const { return !m_name.isEmpty() || !m_nameSpace.isEmpty() || m_objectId != -1; }

    // The node first, next to what a lookup compares, so that a lookup
    // touches few cache lines.
    TDLListItem m_node{this};
    qint32 m_objectId = -1;
    QString m_name;
    QString m_nameSpace;
    TMetaNamedItemCollection *m_named = nullptr;
    TDLListItem m_nameNode{this};
};

// The search key of the name table.
struct TFullNameHashSource {
    QString Name;
    QString NameSpace;
    int Size = 0;
    quint32 Factor1 = 0;
    quint32 Factor2 = 0;
    qint32 ObjectId = -1;
};

// Hashing and equality of identities in a named collection. Hashing is on
// upper-cased case-folded text, so exact and case-insensitive lookups share
// buckets; the namespace takes part only where the collection hashes
// namespaces.
class TFullNameHashTraits : public THashTraitsBase
{
public:
    explicit TFullNameHashTraits(const TMetaNamedItemCollection *collection) : m_collection(collection) {}
    bool Matches(const void *key, IDLListItemAdapter *item) const override;
    quint32 KeyHash(const void *key) const override;
    quint32 ItemHash(IDLListItemAdapter *item) const override;

private:
    const TMetaNamedItemCollection *m_collection;
};

// Hashing and equality of bare names (namespace and object id left out),
// under the collection's case rule.
class TNameOnlyHashTraits : public THashTraitsBase
{
public:
    explicit TNameOnlyHashTraits(const TMetaNamedItemCollection *collection) : m_collection(collection) {}
    // The key is a QString.
    bool Matches(const void *key, IDLListItemAdapter *item) const override;
    quint32 KeyHash(const void *key) const override;
    quint32 ItemHash(IDLListItemAdapter *item) const override;

private:
    const TMetaNamedItemCollection *m_collection;
};

using TFullNameHashTable = THashTableBase;

class TMetaNamedItemCollection : public TMovableCollection
{
public:
    // Called with the item, its index, the collection's tag; setting `stop`
    // ends the walk.
    using TForEachProc = std::function<void(TMetaNamedItem *item, int index, int tag, bool &stop)>;

    explicit TMetaNamedItemCollection(const TMetaNamedItemClass &itemClass);
    ~TMetaNamedItemCollection() override;

    const TMetaNamedItemClass &NamedItemClass() const { return *m_namedClass; }
    TMetaNamedItem *GetItem(int index) const
    {
        return static_cast<TMetaNamedItem *>(TCollection::GetItem(index));
    }

    // Inside BeginUpdate/EndUpdate: AssignItems, then ResetChanged.
    void Assign(const TPersistent *source) override;
    TMetaNamedItem *Find(const QString &name, const QString &nameSpace = QString(), qint32 objectId = -1)
    {
        return FindItem(name, nameSpace, objectId);
    }
    // 'schema.name' split at the separator; 'a.b.c' is tried as ('a', 'b.c')
    // and then as ('a.b', 'c').
    TMetaNamedItem *FindByQualifiedName(const QString &text, qint32 objectId = -1);
    int IndexOfName(const QString &text, qint32 objectId = -1);

    int ChangeCount() const { return m_changeCount; }
    // A new object was created in the collection.
    void IncChangeCount() { ++m_changeCount; }

    // The collection as a model collection, null when it is none: what
    // joining items ask instead of a cast.
    virtual TMetaCollection *AsMetaCollection() { return nullptr; }

    // ---- overridable behaviour ----
    // Clear, then one new item per source item assigned from it.
    virtual void AssignItems(const TPersistent *source);
    virtual bool IsModified() const { return IsChanged(); }
    virtual void ResetModifications(bool keep);
    virtual QString GetSeparator() const { return QStringLiteral("."); }
    // A format with one %s that decorates each part of a formatted name.
    virtual QString GetNameFormat() const { return QStringLiteral("%s"); }
    virtual bool IsCaseSensitive() const { return true; }
    virtual bool IsChanged() const { return m_changeCount > 0; }
    // Fills `strings` with the items' full names, or with the bare names of
    // the items of one namespace; the non-system ones also go to `userNames`
    // (cleared first) as full names.
    virtual void FillStrings(QStringList &strings, bool clear, const QString &nameSpace,
                             QStringList *userNames);
    // The item of that identity whose identity was set last; null when none.
    virtual TMetaNamedItem *FindItem(const QString &name, const QString &nameSpace, qint32 objectId);
    // Re-inserts an item that was added at the end at its place by name,
    // then namespace. When it has to move, a copy takes its place and the
    // item itself is freed: continue with the returned object. An item that
    // is not in this collection fails with Exception.
    virtual TMetaNamedItem *PlaceSorted(TMetaNamedItem *item);
    virtual bool UsesNameSpaces() const { return false; }
    virtual bool HashesNameSpaces() const { return UsesNameSpaces(); }
    virtual void AppendItems(const TCollection *source);
    virtual void ClearItems() { Clear(); }
    virtual void ForEach(const TForEachProc &proc) { WalkItems(proc, 0); }
    virtual void ResetChanged() { m_changeCount = 0; }

    // ---- the name table ----
    // Created on the first identity change.
    TFullNameHashTable *HashTable();
    bool HasHashTable() const { return bool(m_hash); }
    // Files every item again; for descendants whose UsesNameSpaces or
    // HashesNameSpaces answer changes while items are held.
    void RehashItems();

    // A name decorated by a name format ("%s", "[%s]").
    static QString FormatName(const QString &format, const QString &part);

protected:
    void WalkItems(const TForEachProc &proc, int tag);
    // Every item of that name (compared by the collection's case rule), in
    // any namespace and with any object id, newest first.
    bool FindAllNamed(const QString &name, std::vector<TMetaNamedItem *> &items) const;
    // Every item equal to the key (namespace always given), newest first.
    bool FindAllEqual(const QString &name, const QString &nameSpace, qint32 objectId,
                      std::vector<TMetaNamedItem *> &items);
    TFullNameHashSource MakeKey(const QString &name, const QString &nameSpace, qint32 objectId) const;

private:
    friend class TMetaNamedItem;
    // Files an item in both tables, or takes it out of both.
    void FileItem(TMetaNamedItem *item);
    void UnfileItem(TMetaNamedItem *item);

    const TMetaNamedItemClass *m_namedClass;
    int m_changeCount = 0;
    std::unique_ptr<TFullNameHashTable> m_hash;
    // Created with m_hash; items leave and join both together.
    std::unique_ptr<THashTableBase> m_nameHash;
};
