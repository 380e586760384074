#pragma once

// Compare items and compare collections: the tree of compared pairs. A
// compare item is one pair of metadata objects of one kind (either side
// may be missing); a compare collection holds the items of one object type
// and knows the two metadata collections the pairs come from. Items of
// objects with sub-objects own child collections.
//
// A side is 0 (source) or 1 (target). A direction is 0 (make the target
// like the source) or 1 (make the source like the target); for direction 1
// the roles of the two sides are swapped.
//
// Items reference, and never own, the metadata objects; each item
// subscribes to its objects' destroy notification and forgets an object
// that goes away first.

#include "common/AppConsts.h"
#include "compare/BaseDbKelvaneOptions.h"
#include "compare/BaseDbKelvaneScripts.h"
#include "compare/DbKelvaneTypes.h"
#include "metadata/BaseMeta.h"
#include "platform/Collection.h"

#include <QVector>

#include <functional>
#include <memory>

class THashedList;
class TkvlCompareCollectionsList;
class TkvlCompareItemsCollection;
class TkvlDatabaseItem;
class TkvlDepsCalculatorItems;

// The ids of the differing properties of a pair, in the order found.
using TkvlPropertiesList = QVector<quint16>;

// States of a pair.
enum : quint8 {
    csIdentical = 0,
    csDifferent = 1,
    csSourceOnly = 2,
    csTargetOnly = 3,
    csNotClassified = 4,
};

// Synchronization actions.
enum : int { saCreate = 0, saDrop = 1, saAlter = 2, saNone = 3 };

// Modes of the property protocol: display text, comparison ("T" when
// equal), copy of object1's value onto object2.
enum : int { cpmDisplay = 0, cpmCompare = 1, cpmCopy = 2 };

constexpr quint16 kvlCommentPropertyId = 1;
constexpr quint16 kvlSchemaPropertyId = 534;

class TkvlCompareItem : public TCollectionItem
{
public:
    explicit TkvlCompareItem(TCollection *collection);
    ~TkvlCompareItem() override;

    quint8 State = csNotClassified;
    bool Excluded = false;
    TkvlPropertiesList DifferentProperties;
    // The child collections; null until CreateChildren made the list.
    std::unique_ptr<TkvlCompareCollectionsList> Collections;

    TkvlItemScriptList &GetScripts(int direction) const { return m_scripts[direction & 1]; }
    TMetaObject *GetObjects(int side) const { return m_objects[side & 1]; }
    // Stores the reference and subscribes to the object's destruction.
    void SetObjects(int side, TMetaObject *object);
    void SetExcluded(bool value) { Excluded = value; }
    // Objects[side] for direction 0, Objects[1 - side] for direction 1.
    TMetaObject *GetDirectionObject(int side, int direction) const;
    // The metadata collections of the item's collection, the same way.
    TMetaCollection *GetDirectionCollection(int side, int direction) const;

    TkvlCompareItemsCollection *GetItemsCollection() const;
    // The collection of the item that owns this item's collection; null
    // for items of top-level collections.
    TkvlCompareItemsCollection *GetParentCollection() const;
    TkvlDatabaseItem *GetRoot() const;
    // The item as the root of a comparison; null for every other item.
    virtual const TkvlDatabaseItem *AsDatabaseItem() const { return nullptr; }
    // The root's options; null without a root.
    TkvlCompareOptions *GetRootOptions() const;
    bool IsSourceOnly() const { return m_objects[0] && !m_objects[1]; }
    bool IsTargetOnly() const { return !m_objects[0] && m_objects[1]; }
    bool HasBothObjects() const { return m_objects[0] && m_objects[1]; }
    int GetSyncAction(int direction) const;
    QString GetStateCaption() const;
    QString GetStateText() const { return GetStateCaption(); }
    QString GetFullName() const;
    QString GetObjectSchema() const;
    QString GetSideObjectName(int side, bool useSideCaption) const;
    int GetImageIndex() const;
    QString GetDifferentPropertiesText() const;
    void GetChildObjectTypes(TkvlObjectTypeSet &types) const;
    bool IsPropertyEqual(quint16 propertyId);
    bool ComparePropertyById(quint16 propertyId);
    QString GetPropertyText(quint16 propertyId, int side);
    void CopyProperty(quint16 propertyId, int direction);

    // ---- extension points ----
    // Copies objects, state, differing ids, child collections and scripts.
    void Assign(const TPersistent *source) override;
    virtual QString GetObjectDDL(int side);
    virtual int GetScriptStage() const { return 1; }
    virtual qint32 GetCreateOrder() const { return 0; }
    virtual qint32 GetDropOrder() const { return 0; }
    virtual qint32 GetChangeOrder() const { return 0; }
    virtual void AddDropScript(TMetaObject *object, int direction, bool recreate);
    virtual void AddChangeScript(TMetaObject *object, int direction);
    virtual void AddCopyToTarget(TMetaCollection *targetCollection, TMetaObject *object, int direction,
                                 const QString &schema, bool recreate);
    virtual void AddApplyScript(TMetaObject *object, int direction, bool recreate);
    virtual QString GetSideCaption(int side) const;
    virtual int GetObjectCount() const { return 1; }
    virtual bool IsSystemPair() const;
    virtual bool MustRecreate(int direction) { return false; }
    virtual void AfterCompareProperties() {}
    virtual void AfterClassify(int direction) {}
    virtual void AssignObject(TMetaObject *source, TMetaObject *destination);
    // Puts the note of a broken dependency cycle in front of the item's
    // scripts of the direction, when they create or drop; told the items
    // still pending and the edges (as loaded) of the database the item was
    // ordered by.
    virtual void AddCircularNote(int direction, const THashedList *pending = nullptr,
                                 const TkvlDepsCalculatorItems *edges = nullptr);
    // A new empty item appended to the metadata collection.
    virtual TMetaObject *CreateMetaItem(TMetaCollection *metaCollection);
    virtual void ChangeSchemaReferences(TMetaObject *item, const QString &oldSchema, const QString &newSchema) {}
    virtual void BeforeCompareProperties(int direction) {}
    virtual bool NeedsChildCompare(TkvlCompareItemsCollection *collection) { return true; }
    virtual bool IsExcluded() const { return Excluded; }
    virtual TkvlObjectType GetObjectType() const;
    // A new, empty list of child collections (the list class of the item).
    virtual std::unique_ptr<TkvlCompareCollectionsList> CreateCollectionsList();
    virtual bool HasChildCollections() const = 0;
    // Makes the child-collection list, or empties it; subclasses then add
    // their child collections.
    virtual void CreateChildren();
    // The property protocol; the base handles the comment (1), the name
    // (120) and the schema (534). The text is cleared first.
    virtual void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                                 QString &text);
    // Whether the two objects hold the same value of the property: what the
    // compare mode of CompareProperty answers. An item that can tell it
    // without making the answer's text overrides it with the same rules.
    virtual bool PropertyValuesEqual(TMetaObject *object1, TMetaObject *object2, quint16 propertyId);

    // Left by a classification of both directions when one direction found
    // every compared property of the pair equal (the run and that
    // direction): the other direction compares the same unchanged objects.
    quint32 EqualPropertiesRun = 0;
    qint8 EqualPropertiesDirection = -1;

    // Kept by the dependency ordering, so that it finds an item's number
    // without a lookup: the ordering run that numbered the item last (0:
    // none) and the number it gave.
    quint32 OrderingRun = 0;
    int OrderingId = -1;

    // While the sub-objects of a pair are scripted in a direction that
    // renames the pair, the direction's target object carries its new name
    // (what runs after the rename names it so) and this holds the name it
    // had before; empty at any other time.
    const QString &GetNameBeforeScriptedRename(int direction) const { return m_nameBeforeRename[direction & 1]; }
    void SetNameBeforeScriptedRename(int direction, const QString &name) { m_nameBeforeRename[direction & 1] = name; }

protected:
    // Keeps the typed pointer of GetItemsCollection in step.
    void SetCollection(TCollection *value) override;

private:
    void Unsubscribe(int side);

    TMetaObject *m_objects[2] = {nullptr, nullptr};
    // The collection as a compare collection (null in any other), asked
    // for by every property comparison on the way to the root.
    TkvlCompareItemsCollection *m_itemsCollection = nullptr;
    quint32 m_subscriptions[2] = {0, 0};
    // Held in the item: the ordering and the emission read them for every item.
    mutable TkvlItemScriptList m_scripts[2];
    QString m_nameBeforeRename[2];
};

// The pairing hook: given an object's identity, the other side's
// collection and the other side (0 or 1), it may answer a partner, leave
// the object out (include false) or ask for the usual lookup by name too.
using TkvlMatchPartnerEvent =
    std::function<void(const IObjectIdentifyingInfo &info, TMetaCollection *otherCollection, int otherSide,
                       TMetaObject *&partner, bool &include, bool &alsoByName)>;

class TkvlCompareItemsCollection : public TCollection
{
public:
    TkvlCompareItemsCollection(const TCollectionItemClass &itemClass, TkvlCompareItem *owner);
    ~TkvlCompareItemsCollection() override;

    // A new collection of the same class.
    virtual std::unique_ptr<TkvlCompareItemsCollection> NewInstance(const TCollectionItemClass &itemClass,
                                                                    TkvlCompareItem *owner) const;

    int SourceOnlyCount = 0;
    int TargetOnlyCount = 0;
    int DifferentCount = 0;
    int IdenticalCount = 0;
    TkvlObjectType ObjectType = otUnknown;
    TMetaCollection *MetaCollections[2] = {nullptr, nullptr};
    // 0 loaded, 1 loading, 2 cleared.
    quint8 LoadState = 2;
    TkvlCompareItem *Owner;
    TkvlMatchPartnerEvent OnMatchPartner;
    bool OneWay = false;
    quint8 OneWayDirection = 1;
    // The spare object that keeps target values during a comparison, and
    // the collection it lives in when a subclass makes one.
    TMetaObjectPtr<TMetaObject> BackupObject;
    std::unique_ptr<TMetaCollection> BackupCollection;

    TkvlCompareItem *GetItems(int index) const { return static_cast<TkvlCompareItem *>(GetItem(index)); }
    TkvlCompareItem *AddItem() { return static_cast<TkvlCompareItem *>(Add()); }
    // Frees every item, zeroes the counters, LoadState 2.
    void ClearItems();
    void SetMetaCollections(TMetaCollection *source, TMetaCollection *target);

    // The options of the collection's type under the given options (the
    // root's when null); null when there are none.
    TkvlCompareOptionsCollection *GetTypeOptions(TkvlCompareOptions *options = nullptr) const;
    TkvlCompareOptions *GetRootOptions() const;
    TkvlDatabaseItem *GetRoot() const;
    // Whether the type is compared (a type without options is not).
    bool IsTypeEnabled(TkvlCompareOptions *options = nullptr) const;

    int GetStateCount(int state) const;
    int GetTotalCount() const;
    int GetIncludedCount() const;
    bool AllExcluded() const;
    int CountItems(const QString &schema, int state, bool includeIdentical) const;
    void CountStates(const QString &schema, int &identical, int &different, int &sourceOnly, int &targetOnly,
                     int &total) const;
    QString GetCaption() const;
    int GetImageKind() const;
    QString GetSummaryText() const;
    // The root's cancel flag for top-level collections; false for children.
    bool IsCancelled() const;

    // ---- the run ----
    // Clears, then (for an enabled type) loads both sides and pairs them.
    virtual void Load();
    void LoadFilteredObjects(int side);
    void MatchCompareItems(TkvlCompareOptions *options);
    void Classify();
    void ClassifyCompareItems(int direction, TkvlCompareOptions *options);
    void CompareItemProperties(TkvlCompareItem *item, int direction, TkvlCompareOptions *options);

    // ---- extension points ----
    virtual TMetaObject *FindPartner(TMetaObject *object, TMetaCollection *otherCollection, const QString &schema)
    {
        return nullptr;
    }
    virtual bool AcceptAsIncluded(TMetaObject *object);
    virtual bool AcceptObject(TMetaObject *object) { return true; }
    virtual bool NeedsFiltering();
    // A spare object of the metadata item class; it lives outside any
    // collection unless a subclass gives it one in BackupCollection.
    virtual void CreateBackupObject();
    virtual bool IsItemExcluded(TkvlCompareItem *item) { return item->IsExcluded(); }
    virtual void FreeBackupObject();
    // Whether the object is itself a schema. False here.
    virtual bool IsSchemaObject(TMetaObject *object) { return false; }
    virtual void LoadMetaCollection(TMetaCollection *metaCollection);
    virtual bool BelongsToSchema(const QString &schema, TMetaObject *object);
    virtual TkvlCompareItem *AddPair(TMetaObject *source, TMetaObject *target);
    virtual TMetaObject *GetBackupObject() const { return BackupObject.get(); }

private:
    void DoLoadProgress(int side, int count, bool &cancel);
    // Loads the two sides' collections at once, the target's on a worker;
    // false (nothing done) when they cannot load apart.
    bool LoadSidesAtOnce();
    // The filters of the options on a loaded side.
    void FilterSide(int side);
    void FilterLoadedObjects(int side, const QString &sideSchema);
    void PairSide(int side, TkvlCompareOptions *options, bool cancellable);
    // Whether the child collections of the pairs may be paired on two
    // threads at once; PairChildren pairs those of the pairs from..to-1.
    bool ChildPairingSplits();
    void PairChildren(int from, int to);
    TkvlCompareCollectionsList *OwnerList() const;
    // CompareItemProperties with what a classification works out once for
    // all its pairs: the root's options, the type's options and the schema
    // the direction maps to.
    void CompareProperties(TkvlCompareItem *item, int direction, TkvlCompareOptions *options,
                           TkvlCompareOptionsCollection *typeOptions, const QString &schema);
};

using TkvlCompareItemsCollectionClass = std::function<std::unique_ptr<TkvlCompareItemsCollection>(
    const TCollectionItemClass &itemClass, TkvlCompareItem *owner)>;

// The owned child collections of an item.
class TkvlCompareCollectionsList
{
public:
    explicit TkvlCompareCollectionsList(TkvlCompareItem *owner) : m_owner(owner) {}
    virtual ~TkvlCompareCollectionsList();

    TkvlCompareItem *Owner() const { return m_owner; }
    int GetCount() const { return int(m_items.size()); }
    TkvlCompareItemsCollection *GetItems(int index) const { return m_items.at(size_t(index)).get(); }
    void Clear();
    void Assign(const TkvlCompareCollectionsList &source);
    // Makes a collection (of collectionClass, the base class when empty)
    // with the item class and the owner, appends it, sets its type and its
    // metadata collections.
    virtual TkvlCompareItemsCollection *AddCollection(const TCollectionItemClass &itemClass,
                                                      TkvlObjectType objectType, TMetaCollection *source,
                                                      TMetaCollection *target,
                                                      const TkvlCompareItemsCollectionClass &collectionClass = {});

private:
    TkvlCompareItem *m_owner;
    std::vector<std::unique_ptr<TkvlCompareItemsCollection>> m_items;
};

// Exact comparison, or without regard to case (Unicode case folding).
bool SameNames(const QString &a, const QString &b, bool caseSensitive);
// The localized "Yes" or "No".
QString BoolToCaption(bool value);
// The comment lines in front of an item's scripts; empty unless the
// root's options ask for comments.
QString ScriptHeaderComment(const TkvlCompareItem *item);
