#pragma once

// The bases of the SQL Server compare items: file-group blanking in the
// scripts, object permissions compared and scripted through the securable's
// permission holder, the order codes of sub-objects, schemas and keys, and
// the module-text comparison of triggers and procedures. Also the SQL
// Server dependency calculator and the collection classes every SQL Server
// item uses for its children.

#include "compare/BaseDbKelvaneDatabase.h"
#include "compare/BaseDbKelvaneItems.h"
#include "mssql/MSObjectKinds.h"

#include <functional>
#include <memory>
#include <vector>

class IMSItemWithGrants;
class TMSDatabase;
class TMSDepInfoList;
struct TMSPermissionRect;

constexpr quint16 msGrantsPropertyId = 178;

// ---- permissions --------------------------------------------------------------

// The permission holder of an object; null when it has none.
IMSItemWithGrants *GetItemGrants(TMetaObject *object);
// "GRANT SELECT (user), DENY ..." of every entry in order.
void GetGrantsText(IMSItemWithGrants *grants, QString &text);
// Same count, and every entry of grants1 has one in grants2 with the same state.
bool GrantsEqual(IMSItemWithGrants *grants1, IMSItemWithGrants *grants2);
// The first entry of the same permission, column id and grantee (exact); -1 when none.
int FindGrantEntry(IMSItemWithGrants *grants, const TMSPermissionRect &entry);
// The column list of one statement: the quoted column name followed by ", ";
// empty for an entry on the whole object. `named` is false when the entry is
// on a column that cannot be named (the statement must not be written then).
void GetGrantColumnText(IMSItemWithGrants *grants, qint32 columnId, QString &text, bool *named = nullptr);

// Two module definitions compared without regard to whitespace, line breaks
// and the letter case of keywords; comments and everything else count. With
// bodyOnly the texts are compared from their first AS keyword on.
bool ModuleTextEquals(const QString &text1, const QString &text2, bool bodyOnly);

// Module texts are compared once per pair while a comparison runs: both
// directions ask for the same pairs, and normalizing a text means reading
// all its tokens. Within a TMsTextPairMemo's life (on its thread) the
// answer of `equal` is kept for the two texts and the `kind` of comparison;
// outside one nothing is kept.
class TMsTextPairMemo
{
public:
    TMsTextPairMemo();
    ~TMsTextPairMemo();
    TMsTextPairMemo(const TMsTextPairMemo &) = delete;
    TMsTextPairMemo &operator=(const TMsTextPairMemo &) = delete;
};
bool RememberedTextsEqual(int kind, const QString &text1, const QString &text2,
                          const std::function<bool()> &equal);

// ---- file groups ----------------------------------------------------------------

class TMSBaseItem;
class TMSIndex;

// Blanks the file groups of an index, a queue, or a table and its indexes, while
// it lives and puts them back when destroyed; nothing it does stays
// recorded on the objects.
class TFileGroupBlanker
{
public:
    explicit TFileGroupBlanker(TMetaObject *object);
    ~TFileGroupBlanker();
    TFileGroupBlanker(const TFileGroupBlanker &) = delete;
    TFileGroupBlanker &operator=(const TFileGroupBlanker &) = delete;

private:
    void BlankIndex(TMSIndex *index);
    void BlankItem(TMSBaseItem *item, const std::function<QString()> &get,
                   const std::function<void(const QString &)> &set);
    static void UndoRecords(TMSBaseItem *item, quint16 changes, int modifications);

    std::vector<std::function<void()>> m_restore;
};
std::unique_ptr<TFileGroupBlanker> BlankFileGroups(TMetaObject *object);

// ---- items ----------------------------------------------------------------------

class TMsCompareItem : public TkvlCompareItem
{
public:
    using TkvlCompareItem::TkvlCompareItem;

    void AddChangeScript(TMetaObject *object, int direction) override;
    void AddCopyToTarget(TMetaCollection *targetCollection, TMetaObject *object, int direction,
                         const QString &schema, bool recreate) override;
    // Keeps the notes the direction's scripts hold in place of statements.
    void AfterClassify(int direction) override;
    bool IsSystemPair() const override;
    std::unique_ptr<TkvlCompareCollectionsList> CreateCollectionsList() override;
    bool HasChildCollections() const override { return false; }
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;

    // The GRANT, DENY and REVOKE statements that give the direction's target
    // object the permissions of the direction's source object.
    void GetGrantsScript(TMetaObject *object, int direction, QString &text);

protected:
    bool IgnoreFileGroup() const;
    // Whether the options of the item's type compare Grants.
    bool GrantsCompared() const;
    void AddGrantsScript(TMetaObject *object, int direction);
};

// The order codes of foreign keys: every key they may reference exists
// before they are added (after the creations of tables, keys and indexes,
// before the changes, which move the foreign keys of a key they rebuild),
// and they are dropped before any of those, so a cycle of tables
// referencing each other needs no table created or dropped out of its
// turn.
constexpr qint32 kForeignKeyCreateOrder = 6;
constexpr qint32 kForeignKeyDropOrder = 7;

// Indexes, foreign keys, checks and DML triggers: drops before the
// dependency-ordered body, creations and changes after it.
class TMsSubItem : public TMsCompareItem
{
public:
    using TMsCompareItem::TMsCompareItem;
    qint32 GetCreateOrder() const override { return 1; }
    qint32 GetDropOrder() const override { return 2; }
    qint32 GetChangeOrder() const override { return 3; }
};

// Schemas: created before and dropped after everything else.
class TMsSchemaItem : public TMsCompareItem
{
public:
    using TMsCompareItem::TMsCompareItem;
    qint32 GetCreateOrder() const override { return 4; }
    qint32 GetDropOrder() const override { return 5; }
    void AddDropScript(TMetaObject *object, int direction, bool recreate) override;
    void AddApplyScript(TMetaObject *object, int direction, bool recreate) override;
    // Adds the owner (145), which the options only compare.
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};

// Keys and certificates: the drop is written commented out, the create with
// a note that the user completes it; a difference always re-creates.
class TMSSecurityItem : public TMsCompareItem
{
public:
    using TMsCompareItem::TMsCompareItem;
    void AddDropScript(TMetaObject *object, int direction, bool recreate) override;
    void AddApplyScript(TMetaObject *object, int direction, bool recreate) override;
    bool MustRecreate(int direction) override { return true; }
};

// ---- collections ----------------------------------------------------------------

class TMsCompareItemsCollection : public TkvlCompareItemsCollection
{
public:
    using TkvlCompareItemsCollection::TkvlCompareItemsCollection;
    std::unique_ptr<TkvlCompareItemsCollection> NewInstance(const TCollectionItemClass &itemClass,
                                                            TkvlCompareItem *owner) const override;
    bool IsSchemaObject(TMetaObject *object) override;
};

class TkvlMsCompareCollectionsList : public TkvlCompareCollectionsList
{
public:
    using TkvlCompareCollectionsList::TkvlCompareCollectionsList;
    // A missing collection class means TMsCompareItemsCollection.
    TkvlCompareItemsCollection *AddCollection(const TCollectionItemClass &itemClass, TkvlObjectType objectType,
                                              TMetaCollection *source, TMetaCollection *target,
                                              const TkvlCompareItemsCollectionClass &collectionClass = {}) override;
};

// ---- dependencies ---------------------------------------------------------------

// The engine's object type of a model object kind; otUnknown for kinds that
// take no part in the ordering (files, filegroups, sub-objects...).
TkvlObjectType MapKind(TMSObjectKind kind);

class TMsDepsCalculator : public TkvlDepsCalculator
{
public:
    using TkvlDepsCalculator::TkvlDepsCalculator;

    void LoadDependencies(TkvlDepsCalculatorItems &edges, int side) override;
    // Two databases of their own (each on its own connection) have their
    // dependency lists read at once; the edges are then filled as by two
    // loads, the target's first, and the target's error wins over the
    // source's.
    void LoadBothDependencies(TkvlDepsCalculatorItems &sourceEdges, TkvlDepsCalculatorItems &targetEdges) override;
    // A column, index, constraint or DML trigger stands for its table or view.
    TMetaObject *MapObject(TMetaObject *object) override;

    // Number of database-wide dependency reads made (one per side and run).
    int LoadCount = 0;

protected:
    // Reads the database-wide dependency list of one database, server-level
    // rows left out. Tests replace it.
    virtual void ReadDependencyList(TMSDatabase &database, TMSDepInfoList &list);

private:
    // The edges of the rows of a side's dependency list, then its type uses,
    // in that order. Reads only that side's model and the options, so the
    // two sides' edges are found at once, each on its side's thread.
    void ResolveListEdges(TMSDatabase &database, const TMSDepInfoList &list,
                          std::vector<TkvlDepsCalculatorItem> &edges);
    // The edges from every table, table type, procedure and function to the
    // types and XML schema collections its columns and parameters use.
    void AddTypeUseEdges(std::vector<TkvlDepsCalculatorItem> &edges, TMSDatabase &database);
};
