#pragma once

// The root of a comparison: the pair of the two database objects. It owns
// one compare collection per compared object type, holds the options,
// offers the cancel flag and the progress events, and keeps the final
// script list of each direction.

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

    QString GetSideCaption(int side) const override;
    int GetObjectCount() const override;
    TkvlObjectType GetObjectType() const override { return otDatabase; }
    bool HasChildCollections() const override { return true; }

private:
    TkvlCompareOptions *m_options = nullptr;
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
