// Compare collections: loading both sides, filtering, pairing, and the
// classification and property comparison of the pairs.

#include "compare/BaseDbKelvaneDatabase.h"
#include "compare/BaseDbKelvaneItems.h"

#include "common/StoringClasses.h"
#include "metadata/BaseMetaTypes.h"
#include "metadata/MetaDatabase.h"
#include "platform/DataAccess.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace
{

// Runs the cleanup when the scope ends; on the exception path errors of
// the cleanup are dropped so that the first error reaches the caller.
template <class F> class TFinally
{
public:
    // The exceptions in flight at construction are the baseline. A scope opened while another
    // exception is already unwinding starts at 1, and ending at 1 still counts as the normal path;
    // only a higher number means this scope is being left by an exception.
    explicit TFinally(F f) : m_f(std::move(f)), m_exceptions(std::uncaught_exceptions()) {}
    // noexcept(false) is needed because the cleanup may throw on the normal path. Destructors are
    // noexcept by default, and the throw would end the program.
    ~TFinally() noexcept(false)
    {
        if (std::uncaught_exceptions() > m_exceptions) {
            try {
                m_f();
            } catch (...) {
            }
        } else {
            m_f();
        }
    }
    TFinally(const TFinally &) = delete;
    TFinally &operator=(const TFinally &) = delete;

private:
    F m_f;
    int m_exceptions;
};

// Excluded names are masks; a name that is no valid mask (an unclosed
// "[" is legal in object names) is compared as it stands.
bool ExcludeMatches(const TkvlFilter &filter, const QString &name)
{
    // When Matches throws, every pattern of the filter is compared literally with the name,
    // ignoring case. An entry "a[b" thus still excludes the object a[b, or A[B.
    try {
        return filter.Matches(name);
    } catch (const EFilterError &) {
        for (const QString &pattern : filter.Patterns()) {
            if (QString::compare(pattern, name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
}

} // namespace

TkvlCompareItemsCollection::TkvlCompareItemsCollection(const TCollectionItemClass &itemClass, TkvlCompareItem *owner)
    : TCollection(itemClass), Owner(owner)
{
}

// Clears here rather than leaving it to the base destructor, which runs when this class's own
// members are already gone.
TkvlCompareItemsCollection::~TkvlCompareItemsCollection()
{
    FreeBackupObject();
    // The items unsubscribe from their objects in their destructors.
    Clear();
}

std::unique_ptr<TkvlCompareItemsCollection>
TkvlCompareItemsCollection::NewInstance(const TCollectionItemClass &itemClass, TkvlCompareItem *owner) const
{
    return std::make_unique<TkvlCompareItemsCollection>(itemClass, owner);
}

void TkvlCompareItemsCollection::ClearItems()
{
    // Leaves the collection in state 2. Load goes on to 1 while it works and to 0 when it ends, so
    // a type that is disabled stays at 2 with no pairs.
    Clear();
    SourceOnlyCount = TargetOnlyCount = DifferentCount = IdenticalCount = 0;
    LoadState = 2;
}

void TkvlCompareItemsCollection::SetMetaCollections(TMetaCollection *source, TMetaCollection *target)
{
    MetaCollections[0] = source;
    MetaCollections[1] = target;
    // Comes after both assignments, because the class of the spare object is taken from the new
    // collections.
    CreateBackupObject();
}

TkvlDatabaseItem *TkvlCompareItemsCollection::GetRoot() const
{
    return Owner ? Owner->GetRoot() : nullptr;
}

TkvlCompareOptions *TkvlCompareItemsCollection::GetRootOptions() const
{
    // Without an owner there is no root, hence no options and no enabled type: GetTypeOptions
    // gives null, IsTypeEnabled false, and Load does no more than clear the pairs.
    TkvlDatabaseItem *root = GetRoot();
    return root ? root->GetOptions() : nullptr;
}

TkvlCompareOptionsCollection *TkvlCompareItemsCollection::GetTypeOptions(TkvlCompareOptions *options) const
{
    if (!options)
        options = GetRootOptions();
    return options ? options->GetOptionsByType(ObjectType) : nullptr;
}

bool TkvlCompareItemsCollection::IsTypeEnabled(TkvlCompareOptions *options) const
{
    TkvlCompareOptionsCollection *typeOptions = GetTypeOptions(options);
    return typeOptions && typeOptions->IsEnabled();
}

int TkvlCompareItemsCollection::GetStateCount(int state) const
{
    switch (state) {
    case csIdentical:
        return IdenticalCount;
    case csDifferent:
        return DifferentCount;
    case csSourceOnly:
        return SourceOnlyCount;
    case csTargetOnly:
        return TargetOnlyCount;
    default:
        return 0;
    }
}

int TkvlCompareItemsCollection::GetTotalCount() const
{
    // Adds up GetObjectCount of the items that are not excluded, so the result can differ from
    // GetIncludedCount, which counts each of these items as one.
    int total = 0;
    for (int i = 0; i < Count(); ++i) {
        const TkvlCompareItem *item = GetItems(i);
        if (!item->IsExcluded())
            total += item->GetObjectCount();
    }
    return total;
}

int TkvlCompareItemsCollection::GetIncludedCount() const
{
    int n = 0;
    for (int i = 0; i < Count(); ++i) {
        if (!GetItems(i)->IsExcluded())
            ++n;
    }
    return n;
}

bool TkvlCompareItemsCollection::AllExcluded() const
{
    // An empty collection gives true.
    for (int i = 0; i < Count(); ++i) {
        if (!GetItems(i)->IsExcluded())
            return false;
    }
    return true;
}

int TkvlCompareItemsCollection::CountItems(const QString &schema, int state, bool includeIdentical) const
{
    // An empty schema and csNotClassified each mean "no restriction". Excluded items are counted
    // too. Asking for csIdentical with includeIdentical false gives 0, since the last test then
    // drops what the state test let through.
    int n = 0;
    for (int i = 0; i < Count(); ++i) {
        const TkvlCompareItem *item = GetItems(i);
        if (!schema.isEmpty() && item->GetObjectSchema() != schema)
            continue;
        if (state != csNotClassified && item->State != state)
            continue;
        if (item->State == csIdentical && !includeIdentical)
            continue;
        ++n;
    }
    return n;
}

void TkvlCompareItemsCollection::CountStates(const QString &schema, int &identical, int &different,
                                             int &sourceOnly, int &targetOnly, int &total) const
{
    identical = CountItems(schema, csIdentical, true);
    different = CountItems(schema, csDifferent, true);
    sourceOnly = CountItems(schema, csSourceOnly, true);
    targetOnly = CountItems(schema, csTargetOnly, true);
    // The sum of the four states, so items that are not classified yet are missing from the total.
    total = identical + different + sourceOnly + targetOnly;
}

QString TkvlCompareItemsCollection::GetCaption() const
{
    return EnsureObjectInfo(ObjectType).GetCaption();
}

int TkvlCompareItemsCollection::GetImageKind() const
{
    return EnsureObjectInfo(ObjectType).ImageKind;
}

QString TkvlCompareItemsCollection::GetSummaryText() const
{
    // The total is counted now, while the other four numbers come from the last classification;
    // before one has run they are still the zeros set by ClearItems.
    const int total = GetTotalCount();
    if (total == 0)
        return QString();
    return FormatMetaLocalizedString(QStringLiteral("sCollectionsInfo"),
                                     QStringLiteral("total: %d, different: %d, source: %d, target: %d, equal: %d"),
                                     {total, DifferentCount, SourceOnlyCount, TargetOnlyCount, IdenticalCount});
}

bool TkvlCompareItemsCollection::IsCancelled() const
{
    // Asks the direct owner, not GetRoot: where its AsDatabaseItem gives null the answer is false
    // and the loops run to their end. A relaxed load is enough because the flag carries no other
    // data with it, and the workers may read it as well.
    const TkvlDatabaseItem *root = Owner ? Owner->AsDatabaseItem() : nullptr;
    return root && root->Cancelled.load(std::memory_order_relaxed);
}

bool TkvlCompareItemsCollection::AcceptAsIncluded(TMetaObject *object)
{
    // Null is accepted, and so is an object that is no meta item. A refusal does not keep the
    // object out: PairSide still makes its item and marks it excluded.
    return !(object && object->AsMetaItem() && object->IsSystemObject());
}

bool TkvlCompareItemsCollection::NeedsFiltering()
{
    TkvlCompareOptionsCollection *typeOptions = GetTypeOptions();
    return typeOptions && (!typeOptions->ExcludedNames.isEmpty() || typeOptions->HasNameFilter());
}

void TkvlCompareItemsCollection::CreateBackupObject()
{
    FreeBackupObject();
    // The source's collection serves as model, or the target's when there is no source. The spare
    // object has the class of their items and belongs to no collection; CompareProperties parks
    // the target's values in it.
    TMetaCollection *model = MetaCollections[0] ? MetaCollections[0] : MetaCollections[1];
    if (!model)
        return;
    std::unique_ptr<TCollectionItem> item = model->ItemClass().CreateItem(nullptr);
    auto *object = dynamic_cast<TMetaObject *>(item.get());
    if (!object)
        return;
    // Ownership moves only after the cast has succeeded; until then the unique_ptr frees an item
    // that is no TMetaObject. AfterConstruction runs once BackupObject owns the object, so an
    // error there leaks nothing.
    item.release();
    BackupObject.reset(object);
    object->AfterConstruction();
}

void TkvlCompareItemsCollection::FreeBackupObject()
{
    try {
        BackupObject.reset();
    } catch (...) {
    }
    try {
        BackupCollection.reset();
    } catch (...) {
    }
}

void TkvlCompareItemsCollection::LoadMetaCollection(TMetaCollection *metaCollection)
{
    metaCollection->Refresh();
}

bool TkvlCompareItemsCollection::BelongsToSchema(const QString &schema, TMetaObject *object)
{
    // A schema object is matched by its own name, any other object by its namespace. For "sales"
    // this accepts the schema sales itself and the tables in it, but not a table that is merely
    // called sales in another schema.
    if (object->GetNameSpace() == schema && !IsSchemaObject(object))
        return true;
    return IsSchemaObject(object) && object->GetName() == schema;
}

TkvlCompareItem *TkvlCompareItemsCollection::AddPair(TMetaObject *source, TMetaObject *target)
{
    // Either object may be null, for an item that exists on one side only. Both sides are set
    // before CreateChildren is called, so the children are made for a complete pair.
    TkvlCompareItem *item = AddItem();
    item->SetObjects(0, source);
    item->SetObjects(1, target);
    if (item->HasChildCollections())
        item->CreateChildren();
    return item;
}

// ---------------------------------------------------------------------------
// Loading and pairing

void TkvlCompareItemsCollection::Load()
{
    // The old pairs go even when the type turns out to be disabled.
    ClearItems();
    if (!IsTypeEnabled())
        return;
    LoadState = 1;
    // Ends the loading state on every way out, a failure or a cancel included.
    TFinally loaded([this] { LoadState = 0; });
    // False means that nothing has been loaded yet, and the sides are then read one after the
    // other on this thread. In both cases the sides are filtered before they are paired.
    if (!LoadSidesAtOnce()) {
        LoadFilteredObjects(0);
        if (!IsCancelled())
            LoadFilteredObjects(1);
    }
    if (!IsCancelled())
        MatchCompareItems(nullptr);
}

namespace
{

// Whether a side's load reports this count of loaded objects.
bool loadCountReported(int count)
{
    // The steps widen as the count grows: 7 is reported, 15 is not, 20 is; 120 is not, 150 is;
    // 1050 is not, 1100 is.
    return count < 10 || (count < 100 && count % 10 == 0) || (count < 1000 && count % 50 == 0) ||
           (count >= 1000 && count % 100 == 0);
}

// What a side's load, running on a thread of its own, hands to the thread
// that called Load: the counts it reports, its end and its error.
struct TSideLoadEvents {
    // Counts waiting to be reported, oldest first: the worker appends and the calling thread takes
    // from the front. Everything in this struct is read and written under the mutex of
    // LoadSidesAtOnce.
    std::deque<int> Counts;
    bool Done = false;
    std::exception_ptr Error;
    // The source's counts wait for their answer, as when it loads alone.
    bool Answered = false;
    // The answer itself, which has a meaning only once Answered is true.
    bool Cancel = false;
};

bool isCancellation(const std::exception_ptr &error)
{
    // Rethrowing is the way to look at the type behind an exception_ptr. The pointer must not be
    // null, so the caller tests it first.
    try {
        std::rethrow_exception(error);
    } catch (const kv::EDbError &e) {
        return e.IsCancelled();
    } catch (...) {
    }
    return false;
}

} // namespace

bool TkvlCompareItemsCollection::LoadSidesAtOnce()
{
    // Returns false before touching either collection when the sides cannot load together. True
    // means that both loads have ended and, unless cancelled, both sides are filtered; a failure
    // leaves as an exception once both workers have been joined.
    auto *sourceItems = dynamic_cast<TMetaItemsCollection *>(MetaCollections[0]);
    auto *targetItems = dynamic_cast<TMetaItemsCollection *>(MetaCollections[1]);
    // Only two databases of their own (each with its own connection) load
    // at once.
    if (!sourceItems || !targetItems || !sourceItems->GetDatabase() || !targetItems->GetDatabase() ||
        sourceItems->GetDatabase() == targetItems->GetDatabase())
        return false;
    TMetaDatabase *databases[2] = {sourceItems->GetDatabase(), targetItems->GetDatabase()};
    TkvlDatabaseItem *root = GetRoot();
    if (!root)
        return false;
    // Called before the workers start and again on every way out, because stopSides may have
    // cancelled or refused the queries of both databases, which must accept queries again
    // afterwards.
    auto allowQueries = [root, &databases] {
        for (TMetaDatabase *database : databases)
            root->AllowQueries(database);
    };
    allowQueries();
    TFinally allowAgain(allowQueries);

    // Each side's collection is read on a worker, while this thread hands
    // their progress to the root's handler: the source's as it comes (the
    // source waits for each answer), then the target's, in the order the
    // target gave them; so the handler sees what it sees when the sides load
    // one by one. The cancel flag stops both sides, their running queries
    // included. A failure of one side stops the other before its next
    // query only: the query it runs now ends by itself, so that no cancel
    // from this thread reaches a connection while its worker may still be
    // writing the batch (the driver would write the cancel into it).
    std::mutex mutex;
    std::condition_variable changed;
    TSideLoadEvents events[2];
    std::atomic<bool> abandon{false};
    std::vector<std::thread> workers;
    auto stopped = [this, &abandon] { return abandon.load() || IsCancelled(); };
    for (int side = 0; side < 2; ++side) {
        TMetaCollection *meta = MetaCollections[side];
        // Runs on the side's worker. The stop condition is passed on for every count, also for
        // those that are not reported, so a side does not have to wait for the next reported step
        // to stop.
        meta->OnLoadProgress = [&, side](TRefreshableMetaCollection *, int count, bool &cancel) {
            cancel = stopped();
            if (cancel || !loadCountReported(count))
                return;
            std::unique_lock<std::mutex> lock(mutex);
            TSideLoadEvents &mine = events[side];
            mine.Counts.push_back(count);
            changed.notify_all();
            if (side != 0)
                return;
            // Reset while the mutex is still held since the count was queued, so the answer to
            // this count cannot arrive before the reset and be lost.
            mine.Answered = false;
            changed.wait(lock, [&] { return mine.Answered || abandon.load(); });
            // A wait that ends without an answer was ended by abandon, which counts as a cancel.
            cancel = mine.Answered ? mine.Cancel : true;
        };
    }
    // The handlers refer to local variables of this call, so they must be gone from the
    // collections before it returns or throws.
    TFinally detach([this] {
        for (TMetaCollection *meta : MetaCollections)
            meta->OnLoadProgress = nullptr;
    });
    for (int side = 0; side < 2; ++side) {
        workers.emplace_back([&, side] {
            std::exception_ptr error;
            // An exception that left the thread function would end the program. It is kept instead
            // and handed over together with Done under the mutex, so whoever sees Done also sees
            // the error.
            try {
                LoadMetaCollection(MetaCollections[side]);
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(mutex);
            events[side].Error = error;
            events[side].Done = true;
            changed.notify_all();
        });
    }
    bool queriesCancelled = false;
    bool queriesRefused = false;
    // Must be called with the mutex released, as its callers do. It may run many times, but each
    // action on the databases happens once. A cancel outranks a refusal: if a failure has refused
    // the queries and the user then cancels, the next call still cancels the running ones, while
    // after a cancel nothing more is done.
    auto stopSides = [&] {
        abandon = true;
        changed.notify_all();
        if (IsCancelled()) {
            if (queriesCancelled)
                return;
            queriesCancelled = queriesRefused = true;
            for (TMetaDatabase *database : databases)
                root->CancelQueries(database);
        } else if (!queriesRefused) {
            queriesRefused = true;
            for (TMetaDatabase *database : databases)
                root->RefuseQueries(database);
        }
    };
    std::exception_ptr failure;
    {
        // This thread follows the source to its end and only then turns to the target. The
        // target's counts pile up in its queue meanwhile, and an error of the target is looked at
        // only after the source has ended without one.
        std::unique_lock<std::mutex> lock(mutex);
        for (int side = 0; side < 2; ++side) {
            TSideLoadEvents &mine = events[side];
            for (;;) {
                // The time limit is there for the cancel flag: setting it does not signal this
                // condition, so the flag is looked at again at least every 20 ms or so.
                changed.wait_for(lock, std::chrono::milliseconds(20),
                                 [&] { return mine.Done || !mine.Counts.empty(); });
                while (!mine.Counts.empty() && !failure) {
                    const int count = mine.Counts.front();
                    mine.Counts.pop_front();
                    // The handler runs without the mutex, so the workers can go on queueing counts
                    // or finish while it works.
                    lock.unlock();
                    bool cancel = false;
                    try {
                        DoLoadProgress(side, count, cancel);
                    } catch (...) {
                        // The error of a handler is kept rather than thrown from here, since the
                        // workers are still running and must be joined first.
                        failure = std::current_exception();
                        cancel = true;
                    }
                    lock.lock();
                    // The source's worker is waiting for this answer, also when the handler
                    // failed. The target's worker does not wait, so nothing is set for it.
                    if (side == 0) {
                        mine.Cancel = cancel;
                        mine.Answered = true;
                        changed.notify_all();
                    }
                }
                // After a failure this is repeated on each pass, so a cancel that comes later is
                // still acted on; without a failure a cancel is handled once.
                if (failure || (IsCancelled() && !queriesCancelled)) {
                    lock.unlock();
                    stopSides();
                    lock.lock();
                }
                // After a failure or a cancel nothing more is reported.
                if (failure || IsCancelled())
                    mine.Counts.clear();
                // Done alone is not enough: counts queued before the end have to be reported
                // first.
                if (mine.Done && mine.Counts.empty())
                    break;
            }
            // The first failure is the one that is kept. A query error that merely reflects the
            // requested cancel is not a failure, and Load then ends without an exception.
            if (!failure && mine.Error && !(IsCancelled() && isCancellation(mine.Error)))
                failure = mine.Error;
            if (failure) {
                lock.unlock();
                stopSides();
                lock.lock();
            }
        }
    }
    // Both workers are joined before anything is thrown: they use local variables of this call,
    // and destroying a thread that is still joinable ends the program.
    for (std::thread &worker : workers)
        worker.join();
    if (failure)
        std::rethrow_exception(failure);
    // Filtering waits until both loads are over and runs on this thread, the source first, as in
    // the one by one case.
    for (int side = 0; side < 2 && !IsCancelled(); ++side)
        FilterSide(side);
    return true;
}

void TkvlCompareItemsCollection::DoLoadProgress(int side, int count, bool &cancel)
{
    TkvlDatabaseItem *root = GetRoot();
    if (!root)
        return;
    // The flag is passed on for every count, while the handler hears only of the reported ones.
    // Without a root `cancel` keeps the value it came with.
    cancel = root->Cancelled.load(std::memory_order_relaxed);
    if (!root->OnLoadProgress)
        return;
    if (loadCountReported(count))
        root->OnLoadProgress(this, count, side);
}

void TkvlCompareItemsCollection::LoadFilteredObjects(int side)
{
    TMetaCollection *meta = MetaCollections[side];
    if (meta) {
        meta->OnLoadProgress = [this, side](TRefreshableMetaCollection *, int count, bool &cancel) {
            DoLoadProgress(side, count, cancel);
        };
        // The handler is removed even when the load throws, so that a later refresh of the
        // collection from elsewhere does not report to this object.
        TFinally detach([meta] { meta->OnLoadProgress = nullptr; });
        LoadMetaCollection(meta);
    }
    // Called for a missing collection too, because FilterSide also prepares the type's exclude
    // filter.
    FilterSide(side);
}

void TkvlCompareItemsCollection::FilterSide(int side)
{
    TkvlCompareOptions *options = GetRootOptions();
    QString sideSchema;
    if (options && options->Schema2Schema())
        sideSchema = options->RelSchema(side);
    TMetaCollection *meta = MetaCollections[side];
    TkvlCompareOptionsCollection *typeOptions = GetTypeOptions(options);
    if (typeOptions) {
        // The exclude filter is set up before the early return below, even when this side has
        // nothing to filter: FilterLoadedObjects of other types reads the one of the schema type.
        // It uses masks, not regular expressions, and shares the case setting of the name filter.
        typeOptions->ExcludeFilter.SetRegExp(false);
        typeOptions->ExcludeFilter.SetFilterCaseSensitive(typeOptions->Filter.GetFilterCaseSensitive());
        typeOptions->ExcludeFilter.SetText(
            typeOptions->ExcludedNames.isEmpty() ? QString() : ListToCommaText(typeOptions->ExcludedNames));
    }
    // System objects are not a reason of their own to filter here. If they stay in the collection,
    // MatchCompareItems and PairSide mark their items as excluded.
    if (!meta || IsCancelled() || (!NeedsFiltering() && sideSchema.isEmpty()))
        return;
    FilterLoadedObjects(side, sideSchema);
}

void TkvlCompareItemsCollection::FilterLoadedObjects(int side, const QString &sideSchema)
{
    TMetaCollection *meta = MetaCollections[side];
    TkvlCompareOptions *options = GetRootOptions();
    TkvlCompareOptionsCollection *typeOptions = GetTypeOptions(options);
    TkvlCompareOptionsCollection *schemaOptions = options ? options->GetOptionsByType(otSchemaList) : nullptr;
    const bool nameFilter = typeOptions && typeOptions->HasNameFilter();
    // An error while removing a refused object is dropped; the loop below notices from the
    // unchanged count that the object is still there.
    auto remove = [meta](int index) {
        try {
            meta->DeleteItem(index, false);
        } catch (const std::exception &) {
        }
    };
    int index = 0;
    // The index moves on only when the object stays. After item 0 of three is removed, the former
    // item 1 stands at index 0 and is tested next.
    while (index < meta->Count() && !IsCancelled()) {
        TMetaObject *object = meta->GetItem(index);
        const bool refused = object->IsSystemObject() || !AcceptObject(object) ||
                             (!sideSchema.isEmpty() && !BelongsToSchema(sideSchema, object)) ||
                             (nameFilter && !typeOptions->PassesNameFilter(object));
        if (refused) {
            const int before = meta->Count();
            remove(index);
            if (meta->Count() == before)
                ++index; // the object could not be removed: go past it
            continue;
        }
        // Three tests, each able to exclude: the bare name against this type's list, the schema
        // against the list of the schema type, and the qualified name against this type's list. An
        // entry log.t1 therefore excludes t1 of schema log and leaves t1 of other schemas alone.
        bool excluded = false;
        if (typeOptions && typeOptions->ExcludeFilter.HasText())
            excluded = ExcludeMatches(typeOptions->ExcludeFilter, object->GetName());
        const QString &nameSpace = object->GetNameSpace();
        if (!excluded && !nameSpace.isEmpty()) {
            if (schemaOptions && schemaOptions->ExcludeFilter.HasText() &&
                ExcludeMatches(schemaOptions->ExcludeFilter, nameSpace))
                excluded = true;
            else if (typeOptions && typeOptions->ExcludeFilter.HasText() &&
                     ExcludeMatches(typeOptions->ExcludeFilter, nameSpace + QLatin1Char('.') + object->GetName()))
                excluded = true;
        }
        if (excluded) {
            const int before = meta->Count();
            meta->DeleteItem(index, false);
            if (meta->Count() == before)
                ++index;
        } else {
            ++index;
        }
    }
}

void TkvlCompareItemsCollection::MatchCompareItems(TkvlCompareOptions *options)
{
    if (!options)
        options = GetRootOptions();
    TkvlCompareOptionsCollection *typeOptions = GetTypeOptions(options);
    if (!typeOptions || !typeOptions->IsEnabled())
        return;
    // Applied here as well because child collections get here through PairChildren, without
    // passing through Load and its filtering.
    if (typeOptions->HasNameFilter()) {
        for (TMetaCollection *meta : MetaCollections) {
            if (!meta)
                continue;
            // Goes backwards, so that a removal shifts only objects that have already been tested.
            for (int i = meta->Count() - 1; i >= 0; --i) {
                if (!typeOptions->PassesNameFilter(meta->GetItem(i)))
                    meta->DeleteItem(i, false);
            }
        }
    }
    if (IsCancelled())
        return;
    // PairSide only adds items, so the collection has to be empty at this point, as it is after
    // ClearItems. Side 0 goes first because side 1 takes it for granted that the shared pairs
    // exist.
    PairSide(0, options, true);
    PairSide(1, options, true);

    // Such pairs stay in the list and are only marked: counting and classification pass over them,
    // but their positions remain.
    for (int i = 0; i < Count(); ++i) {
        TkvlCompareItem *item = GetItems(i);
        TMetaObject *source = item->GetObjects(0);
        TMetaObject *target = item->GetObjects(1);
        if (item->IsSystemPair() || (source && !AcceptObject(source)) || (target && !AcceptObject(target)))
            item->SetExcluded(true);
    }

    if (!ChildPairingSplits()) {
        PairChildren(0, Count());
        return;
    }
    // The pairs' children pair apart from one another: a worker takes
    // blocks of pairs as this thread does. Of the errors, the one of the
    // earliest pair is raised, as when they pair one after the other.
    constexpr int kBlock = 64;
    const int count = Count();
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    struct TFailure {
        int Pair = std::numeric_limits<int>::max();
        std::exception_ptr Error;
    };
    auto work = [&](TFailure &failure) {
        for (;;) {
            // Each call hands out the next block of 64. With 600 pairs the last block starts at
            // 576 and is cut to 576 to 599; the next request gets 640 and ends the thread.
            const int from = next.fetch_add(kBlock);
            // Tested between blocks only. A block already begun runs on after the other thread has
            // failed, so the error of an earlier pair in it can still be the one that is raised.
            if (from >= count || failed.load() || IsCancelled())
                return;
            const int to = std::min(count, from + kBlock);
            for (int i = from; i < to; ++i) {
                try {
                    PairChildren(i, i + 1);
                } catch (...) {
                    failure.Pair = i;
                    failure.Error = std::current_exception();
                    failed = true;
                    return;
                }
            }
        }
    };
    // One record for each thread, so no lock is needed; they are compared only after the join.
    TFailure failures[2];
    std::thread worker([&] { work(failures[1]); });
    work(failures[0]);
    worker.join();
    // A thread without an error keeps the largest int as its pair and so loses to one that failed.
    // If neither failed, the chosen record has no error and nothing is thrown.
    const TFailure &first = failures[0].Pair <= failures[1].Pair ? failures[0] : failures[1];
    if (first.Error)
        std::rethrow_exception(first.Error);
}

bool TkvlCompareItemsCollection::ChildPairingSplits()
{
    // Below this many pairs a second thread gains nothing.
    constexpr int kSplitPairs = 512;
    // The partner callback runs on the calling thread; a name filter is
    // not shared between threads.
    if (OnMatchPartner || Count() < kSplitPairs)
        return false;
    // Holds the objects of both sides, at most two for each pair, hence the reserve of twice the
    // count.
    std::unordered_set<const TMetaObject *> objects;
    objects.reserve(size_t(Count()) * 2);
    for (int i = 0; i < Count(); ++i) {
        TkvlCompareItem *item = GetItems(i);
        // An object in two pairs would be touched by both threads.
        for (int side = 0; side < 2; ++side) {
            if (TMetaObject *object = item->GetObjects(side); object && !objects.insert(object).second)
                return false;
        }
        if (!item->HasChildCollections() || !item->Collections)
            continue;
        // A name filter on any enabled or disabled child type rules out the split, since
        // MatchCompareItems of the children would use it from both threads.
        for (int c = 0; c < item->Collections->GetCount(); ++c) {
            TkvlCompareOptionsCollection *childOptions = item->Collections->GetItems(c)->GetTypeOptions();
            if (childOptions && childOptions->HasNameFilter())
                return false;
        }
    }
    return true;
}

void TkvlCompareItemsCollection::PairChildren(int from, int to)
{
    // The range is half open: `to` itself is not paired.
    for (int i = from; i < to && !IsCancelled(); ++i) {
        TkvlCompareItem *item = GetItems(i);
        if (!item->HasChildCollections() || !item->Collections)
            continue;
        for (int c = 0; c < item->Collections->GetCount() && !IsCancelled(); ++c) {
            TkvlCompareItemsCollection *child = item->Collections->GetItems(c);
            // Handed on before the child is matched, so the callback reaches the whole tree below
            // this pair. The null options make the child use those of the root.
            child->OnMatchPartner = OnMatchPartner;
            child->MatchCompareItems(nullptr);
        }
    }
}

// Pairs the objects of one side with those of the other: side 0 makes the
// pairs (with or without partner), side 1 adds the objects left alone.
void TkvlCompareItemsCollection::PairSide(int side, TkvlCompareOptions *options, bool cancellable)
{
    TMetaCollection *own = MetaCollections[side];
    TMetaCollection *other = MetaCollections[1 - side];
    // Without a collection of its own the side adds nothing. If only the other one is missing,
    // each object gets an item without a partner.
    if (!own)
        return;
    TkvlCompareOptionsCollection *typeOptions = GetTypeOptions(options);
    const bool mapped = options && options->Schema2Schema();
    // The other side's schema under the mapping.
    const QString mappedSchema = mapped ? options->RelSchema(1 - side) : QString();
    // Types that sit below another type than the schema list are looked up without a schema.
    const bool byNameOnly = typeOptions && typeOptions->ParentType != otUnknown &&
                            typeOptions->ParentType != otSchemaList;
    for (int i = 0; i < own->Count(); ++i) {
        if (cancellable && IsCancelled())
            return;
        TMetaObject *object = own->GetItem(i);
        QString lookupSchema = mapped ? mappedSchema : object->GetNameSpace();
        if (byNameOnly)
            lookupSchema.clear();
        TMetaObject *partner = nullptr;
        bool include = true;
        bool alsoByName = false;
        if (OnMatchPartner) {
            // The callback may name the partner, refuse the object altogether through `include`,
            // or ask through `alsoByName` for the usual lookup when it has found no partner.
            OnMatchPartner(object->GetIdentifyingInfo(), other, 1 - side, partner, include, alsoByName);
            if (!include)
                continue;
        }
        if ((!OnMatchPartner || alsoByName) && other && !partner) {
            // The attempts run from the most specific to the loosest: FindPartner, then the name
            // in the lookup schema, then the name in the object's own schema. With schema a mapped
            // to b, the source's a.t1 looks for b.t1 first and falls back on a.t1.
            partner = FindPartner(object, other, mappedSchema);
            // The object ids of one database mean nothing in the other: the
            // partner is looked up by name and schema alone.
            if (!partner)
                partner = static_cast<TMetaObject *>(other->FindItem(object->GetNameWithSuffix(), lookupSchema, -1));
            const QString ownSchema = object->GetNameSpace();
            if (!partner && lookupSchema != ownSchema)
                partner = static_cast<TMetaObject *>(other->FindItem(object->GetNameWithSuffix(), ownSchema, -1));
        }
        // This relies on side 0 having found the same pair, so the callback and FindPartner must
        // give matching answers from both sides; otherwise an object would end up in no item.
        if (side == 1 && partner)
            continue; // its pair exists
        TkvlCompareItem *item = side == 0 ? AddPair(object, partner) : AddPair(nullptr, object);
        if (!AcceptAsIncluded(object))
            item->SetExcluded(true);
    }
}

// ---------------------------------------------------------------------------
// Classification

namespace
{

// The bytes of a compare item and of a model object that the
// classification of a pair reads, asked for ahead of it (a column is
// about 800 bytes).
constexpr int kPrefetchedItemBytes = 192;
// At 64 bytes a step this makes 12 prefetches for an object, against 3 for the 192 bytes of an
// item.
constexpr int kPrefetchedObjectBytes = 768;

// A prefetch is only a hint and does not fault, so the range may reach past the end of a smaller
// object. A null start is skipped, as one side of an item may be missing.
inline void PrefetchBytes(const void *start, int bytes)
{
    if (!start)
        return;
    const char *p = static_cast<const char *>(start);
    for (int offset = 0; offset < bytes; offset += 64)
        __builtin_prefetch(p + offset);
}

// The classification of both directions running on this thread: a number
// of its own, so that what one direction learnt of a pair is used by the
// other direction of the same run only.
thread_local quint32 g_classifyRun = 0;
// Shared by all threads, so that runs on different threads get different numbers.
std::atomic<quint32> g_classifyRuns{0};

struct TClassifyRun {
    // Put back by the destructor, so a run started inside another one does not end the outer run.
    quint32 previous = g_classifyRun;
    TClassifyRun()
    {
        quint32 run = ++g_classifyRuns;
        // Zero stands for "no run", so it is skipped when the counter wraps around.
        if (run == 0)
            run = ++g_classifyRuns;
        g_classifyRun = run;
    }
    ~TClassifyRun() { g_classifyRun = previous; }
};

// While the sub-objects of a pair that the direction renames are scripted,
// the direction's target object carries the new name, as it is once the
// rename has run; the pair keeps the old one for what runs before.
class TScriptedRenameScope
{
public:
    TScriptedRenameScope(TkvlCompareItem *item, int direction, bool renames) : m_direction(direction)
    {
        TMetaObject *source = item->GetDirectionObject(0, direction);
        TMetaObject *target = item->GetDirectionObject(1, direction);
        // With nothing to rename m_target stays null, and the destructor then does nothing.
        if (!renames || !source || !target || source->GetName() == target->GetName())
            return;
        m_item = item;
        m_target = target;
        m_oldName = target->GetName();
        // TDropBeforeOwnerRenameScope reads this name while the sub-objects are scripted; an empty
        // name tells it that no rename is under way.
        item->SetNameBeforeScriptedRename(direction, m_oldName);
        target->Rename(target->GetNameSpace(), source->GetName());
    }
    ~TScriptedRenameScope()
    {
        if (!m_target)
            return;
        // The object gets its old name back before the stored copy is cleared, so the pair leaves
        // the scope as it entered it.
        m_target->Rename(m_target->GetNameSpace(), m_oldName);
        m_item->SetNameBeforeScriptedRename(m_direction, QString());
    }
    TScriptedRenameScope(const TScriptedRenameScope &) = delete;
    TScriptedRenameScope &operator=(const TScriptedRenameScope &) = delete;

private:
    TkvlCompareItem *m_item = nullptr;
    TMetaObject *m_target = nullptr;
    QString m_oldName;
    int m_direction;
};

// A drop of a sub-object that runs ahead of its owner's rename names the
// owner by the name it has until then.
class TDropBeforeOwnerRenameScope
{
public:
    TDropBeforeOwnerRenameScope(TkvlCompareItem *item, int direction)
    {
        TkvlCompareItemsCollection *collection = item->GetItemsCollection();
        TkvlCompareItem *owner = collection ? collection->Owner : nullptr;
        if (!owner)
            return;
        const QString &oldName = owner->GetNameBeforeScriptedRename(direction);
        TkvlDatabaseItem *root = item->GetRoot();
        TMetaObject *target = owner->GetDirectionObject(1, direction);
        if (oldName.isEmpty() || !root || !target)
            return;
        const int stage = item->GetScriptStage();
        // A drop takes the mirrored stage of the item's own script: 0 becomes 2, 2 becomes 0, and
        // 1 stays 1.
        const quint8 dropStage = stage == 0 ? 2 : stage == 2 ? 0 : 1;
        // Only a drop that comes out ahead of the body needs the old name. If the owner is renamed
        // from a to b, such a drop speaks of a, while a later one keeps b.
        if (!root->EmitsBeforeBody(dropStage, item->GetDropOrder()))
            return;
        m_target = target;
        m_newName = target->GetName();
        // Works inside the owner's TScriptedRenameScope, which has already given the target its
        // new name. That name is put back right after the drop has been made, for the sub-objects
        // that follow.
        target->Rename(target->GetNameSpace(), oldName);
    }
    ~TDropBeforeOwnerRenameScope()
    {
        if (m_target)
            m_target->Rename(m_target->GetNameSpace(), m_newName);
    }
    TDropBeforeOwnerRenameScope(const TDropBeforeOwnerRenameScope &) = delete;
    TDropBeforeOwnerRenameScope &operator=(const TDropBeforeOwnerRenameScope &) = delete;

private:
    TMetaObject *m_target = nullptr;
    QString m_newName;
};

} // namespace

void TkvlCompareItemsCollection::Classify()
{
    if (OneWay) {
        ClassifyCompareItems(OneWayDirection, nullptr);
    } else {
        // One run covers both directions, which lets the second skip the properties of pairs the
        // first found equal. Each direction sets the states and counts anew, so those of direction
        // 1 remain.
        const TClassifyRun run;
        ClassifyCompareItems(0, nullptr);
        ClassifyCompareItems(1, nullptr);
    }
}

void TkvlCompareItemsCollection::ClassifyCompareItems(int direction, TkvlCompareOptions *options)
{
    if (!options)
        options = GetRootOptions();
    const bool mapped = options && options->Schema2Schema();
    // Under a schema mapping this is the schema new objects are created in: the target's for
    // direction 0, the source's for direction 1.
    const QString schema = mapped ? (direction == 0 ? options->GetTargetSchema() : options->GetSourceSchema())
                                  : QString();
    SourceOnlyCount = TargetOnlyCount = DifferentCount = IdenticalCount = 0;
    TkvlCompareOptionsCollection *typeOptions = GetTypeOptions(options);
    for (int i = 0; i < Count(); ++i) {
        // A walk over many pairs, each in memory of its own: the pairs
        // ahead, then their scripts and objects, are asked for early.
        if (i + 8 < Count())
            PrefetchBytes(GetItems(i + 8), kPrefetchedItemBytes);
        if (i + 4 < Count()) {
            const TkvlCompareItem *ahead = GetItems(i + 4);
            __builtin_prefetch(&ahead->GetScripts(direction));
            PrefetchBytes(ahead->GetObjects(0), kPrefetchedObjectBytes);
            PrefetchBytes(ahead->GetObjects(1), kPrefetchedObjectBytes);
        }
        TkvlCompareItem *item = GetItems(i);
        // A direction's scripts are made afresh by each classification.
        item->GetScripts(direction).Clear();
        if (IsItemExcluded(item))
            continue;
        // A cancel leaves the counts at what was reached so far.
        if (IsCancelled())
            return;
        TMetaObject *source = item->GetObjects(0);
        TMetaObject *target = item->GetObjects(1);
        if (source && target) {
            CompareProperties(item, direction, options, typeOptions, schema);
            if (item->State == csDifferent)
                ++DifferentCount;
            else if (item->State == csIdentical)
                ++IdenticalCount;
        } else if (source || target) {
            item->DifferentProperties.clear();
            if (source) {
                // The state speaks of sides, not of directions: an item with only a source object
                // stays csSourceOnly in both. What is scripted depends on the direction: it is a
                // create where that object is the direction's source, and a drop in the other.
                item->State = csSourceOnly;
                ++SourceOnlyCount;
            } else {
                item->State = csTargetOnly;
                ++TargetOnlyCount;
            }
            // With two schemas mapped to each other, a schema that exists on one side only is
            // counted but never created or dropped.
            if (mapped && ObjectType == otSchemaList)
                continue;
            TMetaObject *directionSource = item->GetDirectionObject(0, direction);
            TMetaObject *directionTarget = item->GetDirectionObject(1, direction);
            if (!directionSource) {
                if (typeOptions && typeOptions->GetScriptFlag(sfDrop)) {
                    const TDropBeforeOwnerRenameScope ownerName(item, direction);
                    item->AddDropScript(directionTarget, direction, false);
                }
            } else if (!directionTarget) {
                if (typeOptions && typeOptions->GetScriptFlag(sfCreate))
                    item->AddCopyToTarget(item->GetDirectionCollection(1, direction), directionSource, direction,
                                          schema, false);
            }
        } else {
            continue; // both objects are gone
        }
        item->AfterClassify(direction);
    }
}

void TkvlCompareItemsCollection::CompareItemProperties(TkvlCompareItem *item, int direction,
                                                       TkvlCompareOptions *options)
{
    // Compares a single pair without touching this collection's counts. The item must have both
    // its objects.
    if (!options)
        options = GetRootOptions();
    const bool mapped = options && options->Schema2Schema();
    const QString schema = mapped ? (direction == 0 ? options->GetTargetSchema() : options->GetSourceSchema())
                                  : QString();
    TkvlCompareOptionsCollection *typeOptions = GetTypeOptions(options);
    CompareProperties(item, direction, options, typeOptions, schema);
}

void TkvlCompareItemsCollection::CompareProperties(TkvlCompareItem *item, int direction,
                                                   TkvlCompareOptions *options,
                                                   TkvlCompareOptionsCollection *typeOptions, const QString &schema)
{
    if (item->IsExcluded())
        return;
    item->BeforeCompareProperties(direction);
    TMetaObject *target = item->GetDirectionObject(1, direction);
    TMetaObject *backup = GetBackupObject();

    item->DifferentProperties.clear();
    // From here on the target's modifications are those made by the copies below.
    target->ResetModifications(false);
    item->State = csIdentical;
    // Whether the scripts made here rename the target.
    bool renames = false;

    {
        // The ids whose target value is kept in the spare object: put back
        // on every way out, so the target never keeps the source's values.
        QVector<quint16> saved;
        // Runs at the end of this block, after the scripts are made and before the sub-objects are
        // compared. Modifications are reset again so that putting the values back does not remain
        // as a change of its own.
        TFinally restore([&] {
            QString ignored;
            for (quint16 id : saved)
                item->CompareProperty(cpmCopy, backup, target, id, ignored);
            if (!saved.isEmpty())
                target->ResetModifications(false);
        });

        // Found equal by the other direction of this run: no property was
        // copied then, and the objects are as they were.
        const quint32 run = g_classifyRun;
        // The direction has to differ, so classifying the same direction again compares afresh.
        // Without a run, outside Classify or one way, the properties are compared as well.
        const bool knownEqual = run != 0 && item->EqualPropertiesRun == run &&
                                item->EqualPropertiesDirection != qint8(direction);
        bool changed = false;
        if (typeOptions && !knownEqual) {
            for (int i = 0; i < typeOptions->Count(); ++i) {
                const TkvlCompareOption *option = typeOptions->GetItems(i);
                if (!option->Compared)
                    continue;
                if (item->IsPropertyEqual(option->PropertyId))
                    continue;
                // Each differing value is first kept in the spare object and then overwritten with
                // the source's, so the target turns into the object the script has to produce. A
                // compare-only property makes the pair different but is not copied: if it is the
                // only difference, no script is made here.
                if (!option->CompareOnly && backup) {
                    QString ignored;
                    item->CompareProperty(cpmCopy, target, backup, option->PropertyId, ignored);
                    saved.append(option->PropertyId);
                    item->CopyProperty(option->PropertyId, direction);
                    changed = true;
                }
                item->State = csDifferent;
                item->DifferentProperties.append(option->PropertyId);
            }
        }
        if (run != 0 && !knownEqual) {
            // Judged before the sub-objects are looked at, so the state stands for the pair's own
            // properties only. Zero makes the other direction compare them again.
            item->EqualPropertiesRun = item->State == csIdentical ? run : 0;
            item->EqualPropertiesDirection = qint8(direction);
        }
        item->AfterCompareProperties();

        if (changed && typeOptions && typeOptions->GetScriptFlag(sfAlter)) {
            // A name that differs counts as a rename only when it was copied and changes are
            // scripted; otherwise the sub-objects are scripted under the target's old name.
            renames = saved.contains(kvlNamePropertyId);
            if (item->MustRecreate(direction)) {
                {
                    const TDropBeforeOwnerRenameScope ownerName(item, direction);
                    item->AddDropScript(target, direction, true);
                }
                // The object created anew is the target with the differing values copied in, not
                // the source, so compare-only properties keep the target's values.
                item->AddCopyToTarget(item->GetDirectionCollection(1, direction), target, direction, schema, true);
            } else {
                item->AddChangeScript(target, direction);
            }
        }
    }

    if (item->Collections) {
        const TScriptedRenameScope renamed(item, direction, renames);
        for (int c = 0; c < item->Collections->GetCount(); ++c) {
            TkvlCompareItemsCollection *child = item->Collections->GetItems(c);
            if (!item->NeedsChildCompare(child) || !child->IsTypeEnabled(options))
                continue;
            child->ClassifyCompareItems(direction, options);
            // A difference among the sub-objects makes the pair different even when its own
            // properties are equal; DifferentProperties is then empty.
            if (child->DifferentCount > 0 || child->SourceOnlyCount > 0 || child->TargetOnlyCount > 0)
                item->State = csDifferent;
        }
    }
}
