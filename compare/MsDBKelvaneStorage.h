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
// a difference always re-creates the catalog.
class TMsFullTextCatalogItem : public TMsCompareItem
{
public:
    using TMsCompareItem::TMsCompareItem;

    int GetScriptStage() const override { return 2; }
    bool MustRecreate(int direction) override { return true; }
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};
