/*
 * Decides when a collection loads from the server, fully or names only, and records the last load
 * in two tick stamps. Callers go through the checks, which compare a stamp with an interval and
 * start Refresh or RefreshNames; these call the virtual loaders with the load bits set, then stamp
 * the result and announce it. The bits turn away a load asked for from inside a load. Clearing the
 * items zeroes both stamps, so a later check finds nothing loaded.
 */
#include "metadata/RefreshableCollection.h"

#include "platform/Clock.h"

namespace
{

// Clears load-state bits when the scope ends, also on an exception.
class StateBits
{
public:
    StateBits(quint8 &state, quint8 bits) : m_state(state), m_bits(bits) { m_state |= bits; }
    // The bits are cleared outright, not put back to what they were, so a nested scope for the
    // same bit would end the outer one's state early. Both refresh methods return before opening a
    // scope when lsLoading is set.
    ~StateBits() { m_state &= quint8(~m_bits); }
    StateBits(const StateBits &) = delete;
    StateBits &operator=(const StateBits &) = delete;

private:
    quint8 &m_state;
    quint8 m_bits;
};

} // namespace

bool IsTickStampStale(quint32 stamp, qint32 interval, quint32 now)
{
    // With stamp 4294967000 and now 704, elapsed is -4294966296, so a wrapped counter reads as
    // stale. Stamp 5000 with now 4000 gives -1000, inside the two seconds allowed, and stays
    // fresh.
    const qint64 elapsed = qint64(now) - qint64(stamp);
    return elapsed > qint64(interval) || elapsed < -2000;
}

namespace
{
// The stamp of the thread's outermost TTickStampScope; 0 outside any.
thread_local quint32 g_frozenStamp = 0;

quint32 currentStamp()
{
    const quint32 now = GetTickCount();
    return now ? now : 1;
}
} // namespace

quint32 TickStamp()
{
    return g_frozenStamp ? g_frozenStamp : currentStamp();
}

TTickStampScope::TTickStampScope() : m_outermost(g_frozenStamp == 0)
{
    if (m_outermost)
        g_frozenStamp = currentStamp();
}

TTickStampScope::~TTickStampScope()
{
    if (m_outermost)
        g_frozenStamp = 0;
}

TRefreshableMetaCollection::TRefreshableMetaCollection(const TMetaNamedItemClass &itemClass)
    : TMetaNamedItemCollection(itemClass)
{
}

void TRefreshableMetaCollection::SetLoaded(bool loaded)
{
    m_loadedAt = m_namesLoadedAt = loaded ? TickStamp() : 0;
}

void TRefreshableMetaCollection::SetNamesLoaded(bool loaded)
{
    if (loaded)
        m_namesLoadedAt = TickStamp();
    else
        m_loadedAt = m_namesLoadedAt = 0;
}

void TRefreshableMetaCollection::Refresh()
{
    if (IsOwnerCreated() || IsLoading() || m_refreshLocked)
        return;
    // Read before the load, because the stamps set below would make it true.
    const bool wasLoaded = IsNamesLoaded();
    StateBits bits(m_loadState, lsLoading);
    LoadItems();
    ResetChanged();
    {
        TTickStampScope stamp;
        m_loadedAt = m_namesLoadedAt = TickStamp();
        if (Count() > 0)
            MarkItemsRefreshed();
    }
    CollectionLoaded(!wasLoaded, false);
}

void TRefreshableMetaCollection::RefreshNames()
{
    if (IsLoading() || IsLoadingNames() || m_refreshLocked)
        return;
    const bool wasLoaded = IsNamesLoaded();
    StateBits bits(m_loadState, lsLoading | lsLoadingNames);
    LoadNames();
    ResetChanged();
    // m_loadedAt is left alone: a names-only load does not make the list count as fully loaded.
    m_namesLoadedAt = TickStamp();
    CollectionLoaded(!wasLoaded, true);
}

void TRefreshableMetaCollection::RefreshIfStale()
{
    if (IsListLoaded() || IsLoading() || IsOwnerCreated())
        return;
    if (!IsNamesLoaded() || IsStale(m_namesLoadedAt, GetDetailRefreshInterval()))
        RefreshNames();
}

void TRefreshableMetaCollection::CheckRefresh()
{
    if (!IsListLoaded() || IsStale(m_loadedAt, GetRefreshInterval()))
        Refresh();
}

void TRefreshableMetaCollection::CheckDetailRefresh()
{
    if (!IsListLoaded() || IsStale(m_loadedAt, GetDetailRefreshInterval()))
        Refresh();
}

void TRefreshableMetaCollection::Assign(const TPersistent *source)
{
    if (source == this)
        return;
    TMetaNamedItemCollection::Assign(source);
    if (auto *other = dynamic_cast<const TRefreshableMetaCollection *>(source)) {
        StateBits bits(m_loadState, lsAssigning);
        // The order matters. For a source with names only, SetLoaded(false) zeroes both stamps and
        // SetNamesLoaded(true) then sets the names stamp; swapped, that stamp would be lost. The
        // stamps are taken now, not copied from the source.
        SetLoaded(other->IsListLoaded());
        SetNamesLoaded(other->IsNamesLoaded());
    }
}

void TRefreshableMetaCollection::ResetModifications(bool keep)
{
    TMetaNamedItemCollection::ResetModifications(keep);
    if (!keep)
        ResetChanged();
}

void TRefreshableMetaCollection::FillStrings(QStringList &strings, bool clear, const QString &nameSpace,
                                             QStringList *userNames)
{
    RefreshIfStale();
    TMetaNamedItemCollection::FillStrings(strings, clear, nameSpace, userNames);
}

void TRefreshableMetaCollection::ClearItems()
{
    TMetaNamedItemCollection::ClearItems();
    SetNamesLoaded(false);
}

void TRefreshableMetaCollection::ResetChanged()
{
    TMetaNamedItemCollection::ResetChanged();
    m_dropped = false;
}

bool TRefreshableMetaCollection::FindAll(const QString &name, const QString &nameSpace, qint32 objectId,
                                         std::vector<TMetaNamedItem *> &items)
{
    if (AutoRefresh() && CanRefreshOnFindAll())
        RefreshIfStale();
    return FindAllEqual(name, nameSpace, objectId, items);
}
