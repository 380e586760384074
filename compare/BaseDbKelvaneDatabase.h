#pragma once

// The root of a comparison: the pair of the two database objects. It owns
// one compare collection per compared object type, holds the options,
// offers the cancel flag and the progress events, and keeps the final
// script list of each direction.

#include "compare/BaseDbKelvaneDeps.h"
#include "compare/BaseDbKelvaneItems.h"

#include <QStringList>

#include <atomic>
#include <functional>

class TMetaDatabase;

class TkvlDatabaseItem : public TkvlCompareItem
{
public:
    // The item lives outside any collection. Call AfterConstruction (or
    // make it with NewDatabaseItem) so that the subclass builds its child
    // collections.
    TkvlDatabaseItem(TMetaDatabase *source, TkvlCompareOptions *options, TMetaDatabase *target);
    ~TkvlDatabaseItem() override;

    // Builds the child collections; runs once.
    void AfterConstruction();

    // Filled with schema names after loading by engines that have schemas.
    QStringList SchemaNames;
    // Set from any thread to stop the run; tested between steps.
    std::atomic<bool> Cancelled{false};
    // Before each compare collection is classified.
    std::function<void(TkvlObjectType type)> OnCompareProgress;
    // While a side's objects are read, thinned out.
    std::function<void(TkvlCompareItemsCollection *collection, int count, int side)> OnLoadProgress;

    TkvlCompareOptions *GetOptions() const { return m_options; }
    // Detaches the previous options and attaches these.
    void SetOptions(TkvlCompareOptions *options);
    TMetaDatabase *GetDatabase(int side) const;
    TkvlFinalScriptList &GetFinalScripts(int direction) const { return *m_finalScripts[direction & 1]; }

    const TkvlDatabaseItem *AsDatabaseItem() const override { return this; }
    QString GetSideCaption(int side) const override;
    int GetObjectCount() const override;
    TkvlObjectType GetObjectType() const override { return otDatabase; }
    bool HasChildCollections() const override { return true; }

    // ---- counts over the top-level collections ----
    int GetIdenticalCount() const { return SumOfCounts(csIdentical); }
    int GetDifferentCount() const { return SumOfCounts(csDifferent); }
    int GetSourceOnlyCount() const { return SumOfCounts(csSourceOnly); }
    int GetTargetOnlyCount() const { return SumOfCounts(csTargetOnly); }
    int GetCountByState(int state) const { return SumOfCounts(state); }
    int CountItemsByState(const QString &schema, int state, bool includeIdentical) const;

    // ---- the run ----
    // Receives the progress lines of Analyze.
    using TAnalyzeCallback = std::function<void(const QString &message)>;
    // The first phase: clears and loads the collections of the given types
    // (all when none are given), clears the disabled ones and leaves the
    // others as they are; stops before the next type when cancelled.
    virtual void Analyze(const TkvlObjectTypeSet *types, const TAnalyzeCallback &callback = {});
    // While the sides load at once: stops the query a side's database runs
    // now and refuses its next ones (called from the thread of Analyze);
    // refuses its next ones only, leaving the running one to end by itself;
    // and lets it query again. Nothing here.
    virtual void CancelQueries(TMetaDatabase *database) {}
    virtual void RefuseQueries(TMetaDatabase *database) {}
    virtual void AllowQueries(TMetaDatabase *database) {}
    // The second phase: the database's own properties, then every compared
    // type's classification.
    virtual void CompareAll(const TkvlObjectTypeSet *types);
    // Orders and emits the final scripts of both directions.
    void BuildScripts();
    // The notes of the direction's final scripts in their order, each once:
    // the objects and statements the script leaves out, and why.
    QStringList LeftOutNotes(int direction) const;
    // The lines that open the direction's final script when it leaves
    // anything out (empty when it does not): one comment line per note.
    QString FinalScriptHeader(int direction) const;
    // The direction's final script: its header, then its scripts.
    QString FinalScriptText(int direction) const;
    // What a run of the direction's script reports at its end: its errors,
    // or the objects it left out, or plain success.
    QString RunEndMessage(int direction, int errorCount) const;
    void BuildItemScripts(int direction, TkvlDepsCalculator &calculator);
    // Emits the direction's final scripts from the items as collected for
    // it (CollectItems of the enabled types). The stages, and the scripts
    // with order codes, are taken from the items that hold scripts in the
    // direction when the emission begins.
    void EmitItemScripts(int direction, TkvlDepsCalculator &calculator, TkvlSortedItems &items);

    // ---- extension points ----
    virtual void AfterAnalyze() {}
    virtual void AfterLoad() {}
    virtual void AfterBuildScripts() {}
    // The compare item of a metadata object in the set (side 1 for objects
    // of another database than the source); null when absent.
    virtual TkvlCompareItem *FindSortedItem(const TkvlSortedItems &items, TMetaObject *object) const;
    // The object's quoted full name with suffix, preceded by its owners'
    // names up to the database.
    virtual QString GetQualifiedName(const TMetaObject *object) const;
    virtual void EmitOrderedScripts(int direction, TkvlSortedItems &items, TkvlDepsCalculator &calculator) = 0;
    virtual std::unique_ptr<TkvlDepsCalculator> CreateDepsCalculator() = 0;
    virtual void AfterEmitScripts(int direction, TkvlSortedItems &items) {}
    // Whether an item script of that stage and order code is emitted ahead
    // of the dependency-ordered body (and so ahead of the body's renames).
    virtual bool EmitsBeforeBody(quint8 stage, qint32 order) const { return order == 0 && stage == 0; }
    virtual void BeforeEmitScripts(int direction, TkvlSortedItems &items) {}
    // The items of every collection (all, or those of enabled types), in the
    // order that holds where no dependency says otherwise: the order of the
    // collections here. The dependency ordering takes its candidates so.
    virtual void CollectCandidates(TkvlSortedItems &items, bool includeAll) const;
    // Emits the items' scripts without dependency ordering: the root's own
    // scripts, then item by item.
    virtual void EmitUnorderedScripts(int direction, TkvlSortedItems &items);
    // The root's own scripts of the direction, then the items' scripts that
    // carry an order code.
    virtual void CollectOrderedScripts(TkvlSortedItems &items, int direction);
    // Compares the database objects' own properties; a difference only
    // yields an alter script.
    virtual void CompareDatabaseProperties(int direction);
    virtual QString GetSideCaptionWithSchema(int side) const;
    // The spare database that keeps the target's values while its
    // properties are compared: of the class factory's database class here.
    virtual TMetaObjectPtr<TMetaDatabase> CreateSpareDatabase(TMetaDatabase *target);
    // Makes the spare a copy of the direction's source database; it only
    // ever holds values of the database's own properties (here the whole
    // object is assigned).
    virtual void AssignSpareDatabase(TMetaDatabase *spare, TMetaDatabase *source);
    // Forgets the modifications that copying database properties into the
    // target (and back) recorded; the target was free of modifications
    // before. Here the whole model's are forgotten.
    virtual void ResetCopiedProperties(TMetaDatabase *target);
    // Forgets whatever the target recorded before its database properties
    // are compared. Here the whole model's modifications are forgotten.
    virtual void ResetComparedDatabase(TMetaDatabase *target);

    // ---- emission ----
    const std::vector<TkvlItemScript *> &CollectedScripts() const { return m_collected; }
    // Emits, for each item with scripts of the stage, its scripts of that
    // stage that carry no order code.
    void EmitStage(TkvlSortedItems &items, int stage, int direction);
    // Emits the collected scripts of an order code, last collected first,
    // and takes them off the work list.
    void EmitScriptsWithOrder(int direction, qint32 order);
    // Appends the script to the final list once per emission.
    void EmitScript(TkvlItemScript *script, int direction);

private:
    int SumOfCounts(int state) const;

    TkvlCompareOptions *m_options = nullptr;
    std::vector<TkvlItemScript *> m_collected;
    // While an emission runs: its list of the items with scripts, and what
    // each of their script lists holds (by place in that list).
    struct TScriptsSummary {
        quint8 Stages;
        bool OrderCodes;
    };
    const TkvlSortedItems *m_summarized = nullptr;
    std::vector<TScriptsSummary> m_summaries;
    std::unique_ptr<TkvlFinalScriptList> m_finalScripts[2];
    bool m_constructed = false;
};

// Makes a root item of class T and lets it build its children.
template <class T, class... Args>
std::unique_ptr<T> NewDatabaseItem(TMetaDatabase *source, TkvlCompareOptions *options, TMetaDatabase *target,
                                   Args &&...args)
{
    auto item = std::make_unique<T>(source, options, target, std::forward<Args>(args)...);
    item->AfterConstruction();
    return item;
}
