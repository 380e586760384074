#pragma once

// The compare items of partition functions, partition schemes and full-text
// catalogs.

#include "compare/MsDBKelvaneBase.h"

class TMSDatabase;
class TMSPartitionFunc;
class TMSPartitionScheme;

// Fills target's map of the filegroup to mark NEXT USED before a split at a
// boundary value: every boundary of the source scheme's function is mapped
// to the filegroup the source scheme puts that boundary's partition on (the
// partition left of it for RANGE LEFT, right of it for RANGE RIGHT).
// `sourceDatabase` holds the source scheme's function.
void FillNextUsedFilegroups(TMSPartitionScheme *target, TMSPartitionScheme *source,
                            TMSDatabase *sourceDatabase);

class TMSPartitionFuncItem : public TMsCompareItem
{
public:
    using TMsCompareItem::TMsCompareItem;

    // A function that a scheme of the target uses cannot be dropped: its
    // boundaries change through SPLIT and MERGE. Only a function the target
    // does not use is dropped and created again.
    bool MustRecreate(int direction) override;
    // The target's schemes of the function learn their NEXT USED filegroups
    // from the source's schemes first.
    void AddChangeScript(TMetaObject *object, int direction) override;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};

class TMSPartitionSchemeItem : public TMsCompareItem
{
public:
    using TMsCompareItem::TMsCompareItem;

    void BeforeCompareProperties(int direction) override;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};

// Full-text catalogs are created after and dropped before every other object;
// a new filegroup or path re-creates the catalog, every other difference,
// its indexes included, is altered in place.
class TMsFullTextCatalogItem : public TMsCompareItem
{
public:
    using TMsCompareItem::TMsCompareItem;

    int GetScriptStage() const override { return 2; }
    // The filegroup and the path cannot be altered; the rest, the indexes
    // included, is altered in place.
    bool MustRecreate(int direction) override;
    // The changes run after every other statement, outside its
    // transaction, like the creations.
    void AddChangeScript(TMetaObject *object, int direction) override;
    // A catalog re-created is created again right after its drop, before
    // the other statements' transaction begins: an abort of that
    // transaction leaves it as the source has it.
    void AddApplyScript(TMetaObject *object, int direction, bool recreate) override;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};
