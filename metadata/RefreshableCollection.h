#pragma once

// Collections that load themselves from the server on demand: fully (items
// with details) or names only, again when the last load is older than a
// refresh interval. Times are 32-bit millisecond ticks (GetTickCount), which
// wrap after about 49.7 days; a stamp of 0 means "never".
//
// Extension points for collections owned by metadata objects: the load
// itself (LoadItems, LoadNames), the intervals, IsOwnerCreated (a new object
// that is not in the database yet is never loaded), CanRefreshOnFindAll,
// MarkItemsRefreshed (after a full load) and CollectionLoaded (the
// repository's collection-loaded event).

#include "metadata/NamedItems.h"
#include "platform/Clock.h"

#include <functional>
#include <vector>

// Bits of TRefreshableMetaCollection::LoadState.
enum TLoadStateFlag : quint8 {
    lsLoading = 0x01,      // a full load runs
    lsLoadingNames = 0x02, // a names-only load runs (lsLoading is set with it)
    lsAssigning = 0x20,    // the collection is being assigned from another one
};

// Whether a tick stamp (nonzero) is stale against an interval at tick `now`:
// more than `interval` ms have passed, or the tick is more than two seconds
// behind the stamp (the counter wrapped or went back). Computed in 64 bits.
bool IsTickStampStale(quint32 stamp, qint32 interval, quint32 now);
inline bool IsTickStampStale(quint32 stamp, qint32 interval)
{
    return IsTickStampStale(stamp, interval, GetTickCount());
}
// The current tick as a stamp: never 0, which would read as "never".
quint32 TickStamp();

// While one lives, TickStamp() on its thread answers the stamp taken when
// the outermost one began: marking a loaded tree (every column of every
// table) reads the clock once.
class TTickStampScope
{
public:
    TTickStampScope();
    ~TTickStampScope();
    TTickStampScope(const TTickStampScope &) = delete;
    TTickStampScope &operator=(const TTickStampScope &) = delete;

private:
    bool m_outermost;
};

class TRefreshableMetaCollection : public TMetaNamedItemCollection
{
public:
    static constexpr qint32 kDefaultRefreshInterval = 50000000;
    static constexpr qint32 kDefaultDetailRefreshInterval = 2147483647;

    explicit TRefreshableMetaCollection(const TMetaNamedItemClass &itemClass);

    // ---- loading, supplied by concrete collections ----
    // Reads all items with their details. Empty here.
    virtual void LoadItems() {}
    // Reads the items' identities only.
    virtual void LoadNames() = 0;

    virtual qint32 GetRefreshInterval() const { return kDefaultRefreshInterval; }
    virtual qint32 GetDetailRefreshInterval() const { return kDefaultDetailRefreshInterval; }
    // Whether lookups load the collection lazily.
    virtual bool AutoRefresh() const { return true; }
    // Both stamps now, or both 0.
    virtual void SetLoaded(bool loaded);
    // A full load, unless the owner is new, a load runs or refresh is locked.
    virtual void Refresh();
    // A names-only load, unless a load runs or refresh is locked.
    virtual void RefreshNames();
    // Makes the names current the cheap way: a names-only load when the
    // names were never loaded or are stale against the detail interval.
    virtual void RefreshIfStale();
    // Called by loads that filled their items through extra queries. The
    // name table files every item as its identity changes, so it is current
    // already; collections with lookup state of their own rebuild it here.
    virtual void NotifyContentsChanged(bool changed) { Q_UNUSED(changed); }

    // ---- overrides ----
    void Assign(const TPersistent *source) override;
    void ResetModifications(bool keep) override;
    bool IsChanged() const override { return m_dropped || TMetaNamedItemCollection::IsChanged(); }
    void FillStrings(QStringList &strings, bool clear, const QString &nameSpace,
                     QStringList *userNames) override;
    void ClearItems() override;
    void ForEach(const TForEachProc &proc) override { WalkItems(proc, m_tag); }
    void ResetChanged() override;

    // ---- load progress ----
    // Told while a load reads its rows: the collection, the number of
    // objects read so far and a flag that stops the load when set.
    std::function<void(TRefreshableMetaCollection *sender, int count, bool &cancel)> OnLoadProgress;
    // Loaders call this after each object they read; true when the handler
    // asked to stop.
    bool ReportLoadProgress(int count)
    {
        bool cancel = false;
        if (OnLoadProgress)
            OnLoadProgress(this, count, cancel);
        return cancel;
    }

    // ---- state ----
    quint8 LoadState() const { return m_loadState; }
    bool IsLoading() const { return m_loadState & lsLoading; }
    bool IsLoadingNames() const { return m_loadState & lsLoadingNames; }
    bool IsAssigning() const { return m_loadState & lsAssigning; }
    bool IsListLoaded() const { return m_loadedAt != 0; }
    bool IsNamesLoaded() const { return m_namesLoadedAt != 0 || m_loadedAt != 0; }
    quint32 LoadedAt() const { return m_loadedAt; }
    quint32 NamesLoadedAt() const { return m_namesLoadedAt; }
    // The names stamp now, or both stamps 0.
    void SetNamesLoaded(bool loaded);

    // While on, nothing loads and no object of the collection re-reads itself.
    bool RefreshLocked() const { return m_refreshLocked; }
    void SetRefreshLocked(bool value) { m_refreshLocked = value; }
    // An item was deleted as dropped since the last reset.
    bool Dropped() const { return m_dropped; }
    void SetDropped(bool value) { m_dropped = value; }
    // Passed to every ForEach callback.
    int GetTag() const { return m_tag; }
    void SetTag(int value) { m_tag = value; }

    // A full load when not loaded or stale against the refresh interval.
    void CheckRefresh();
    // The same against the detail refresh interval.
    void CheckDetailRefresh();
    // Every item equal to the identity (the namespace counts where the
    // collection hashes namespaces), newest first; true when there is one.
    bool FindAll(const QString &name, const QString &nameSpace, qint32 objectId,
                 std::vector<TMetaNamedItem *> &items);
    // The items of that identity as a list (FindAll under the engine's name).
    std::vector<TMetaNamedItem *> FindHashed(const QString &name, const QString &nameSpace, qint32 objectId)
    {
        std::vector<TMetaNamedItem *> items;
        FindAll(name, nameSpace, objectId, items);
        return items;
    }
    // A new item placed at `index`.
    TMetaNamedItem *InsertItem(int index) { return static_cast<TMetaNamedItem *>(Insert(index)); }

protected:
    // The owner is a metadata object recorded as created (not yet in the
    // database). False here.
    virtual bool IsOwnerCreated() const { return false; }
    // Whether FindAll may load the names first (the owner is a metadata
    // object that is not loading and whose own collection is not loading).
    // False here.
    virtual bool CanRefreshOnFindAll() const { return false; }
    // After a full load: every item is marked refreshed. Nothing here.
    virtual void MarkItemsRefreshed() {}
    // After a load, with the load bits still set. Nothing here.
    virtual void CollectionLoaded(bool firstLoad, bool namesOnly) {}

private:
    bool IsStale(quint32 stamp, qint32 interval) const { return IsTickStampStale(stamp, interval); }

    quint8 m_loadState = 0;
    bool m_refreshLocked = false;
    bool m_dropped = false;
    quint32 m_loadedAt = 0;
    quint32 m_namesLoadedAt = 0;
    int m_tag = 0;
};
