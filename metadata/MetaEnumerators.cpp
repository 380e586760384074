/*
 * Steps through metadata items with cursors and merges sorted rows into them. TMetaRefresher
 * drives the merge: TRefreshQueryEnumerator pairs rows with their collection, a second cursor
 * walks the existing items, and comparing names decides whether an item is kept, created or freed.
 * The nested cursor stacks plain cursors, one per level, and rebuilds the lower ones when an upper
 * one moves. Rows and items must both be in the order of CompareNames, and the item cursor must
 * stand before the first item when Refresh starts.
 */
#include "metadata/MetaEnumerators.h"

#include <algorithm>

namespace
{

struct PathStep {
    TMetaCollection *collection;
    int subIndex; // position among the owner's sub-collections, -1 for none
};

int SubCollectionIndex(const TMetaObject *owner, const TMetaCollection *collection)
{
    for (int i = 0; i < owner->GetSubCollectionCount(); ++i) {
        if (owner->GetSubCollection(i) == collection)
            return i;
    }
    return -1;
}

// The collections from `top` down to `inner`, outermost first.
std::vector<PathStep> PathBetween(TMetaCollection *top, TMetaCollection *inner)
{
    std::vector<PathStep> path;
    TMetaCollection *current = inner;
    for (;;) {
        TMetaObject *owner = current ? current->GetOwnerObject() : nullptr;
        const int subIndex = owner ? SubCollectionIndex(owner, current) : -1;
        path.push_back({current, subIndex});
        if (current == top)
            break;
        TMetaCollection *above = owner ? owner->GetOwnerCollection() : nullptr;
        // The climb ends in an error when it runs out of owners before reaching `top`, or when an
        // owner does not list the collection among its sub-collections. So every step below `top`
        // in a returned path has a subIndex of 0 or more; only `top` itself may carry -1.
        if (!above || subIndex < 0) {
            throw EMetaEnumeratorError(QStringLiteral("Collection %1 does not contain collection %2")
                                           .arg(top ? kv::ClassNameOf(typeid(*top)) : QString(),
                                                inner ? kv::ClassNameOf(typeid(*inner)) : QString()));
        }
        current = above;
    }
    std::reverse(path.begin(), path.end());
    return path;
}

// The one ordering that rows, items and parents are merged by. It goes by character codes, so "B"
// comes before "a"; a locale-aware comparison here would no longer match the order of the rows.
int CompareNames(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseSensitive);
}

// Compares two name paths entry by entry, outermost first, up to the first difference.
int ComparePaths(const QStringList &a, const QStringList &b)
{
    // Only the common length counts: {"A"} against {"A", "x"} gives 0, as does an empty path
    // against anything.
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const int c = CompareNames(a.at(i), b.at(i));
        if (c != 0)
            return c;
    }
    return 0;
}

} // namespace

// ---- TMetaEnumeratorPlain ----

bool TMetaEnumeratorPlain::Matches(int index) const
{
    return m_filter == -1 || m_collection->GetItem(index)->GetObjectId() == m_filter;
}

TMetaEnumeratorRef TMetaEnumeratorPlain::Clone() const
{
    auto copy = std::make_shared<TMetaEnumeratorPlain>(m_collection, m_filter);
    copy->m_position = m_position;
    return copy;
}

TMetaObject *TMetaEnumeratorPlain::Current() const
{
    return m_collection->GetItem(m_position);
}

QStringList TMetaEnumeratorPlain::GetPath() const
{
    // Called for its error alone: without it, a cursor that stands on no item would return an
    // empty path as if it stood on one.
    Current();
    return QStringList();
}

bool TMetaEnumeratorPlain::Prior()
{
    if (m_position == -1)
        return false;
    --m_position;
    while (m_filter != -1 && m_position >= 0 && !Matches(m_position))
        --m_position;
    // Stepping off the first item, or off the first match of the filter, ends at -1 and still
    // counts as a move. Callers use IsBeforeFirst to tell whether an item was reached.
    return true;
}

bool TMetaEnumeratorPlain::Next()
{
    const int count = m_collection->Count();
    if (m_position >= count - 1)
        return false;
    const int start = m_position;
    ++m_position;
    while (m_filter != -1 && m_position < count && !Matches(m_position))
        ++m_position;
    // With a filter the search can run past the end without a match; the old position is put back
    // so that a failed step leaves the cursor where it was.
    if (m_position >= count) {
        m_position = start;
        return false;
    }
    return true;
}

bool TMetaEnumeratorPlain::Last()
{
    const int start = m_position;
    m_position = m_collection->Count() - 1;
    // When the final item fails the filter, Prior searches backwards for the nearest match and
    // leaves -1 if there is none.
    if (m_position >= 0 && !Matches(m_position))
        Prior();
    return m_position != start;
}

// ---- TMetaEnumeratorComplex ----

TMetaEnumeratorComplex::TMetaEnumeratorComplex(TMetaCollection *top, int filter, TMetaCollection *inner)
    : m_filter(filter)
{
    for (const PathStep &step : PathBetween(top, inner))
        m_levels.push_back({step.subIndex, nullptr});
    // The outermost level alone has a cursor from the start; the lower ones stay null until
    // FreshBelow finds a parent for them. The filter belongs to the leaves, so the top level gets
    // it only when it is itself the leaf level.
    m_levels[0].enumerator = std::make_shared<TMetaEnumeratorPlain>(top, Depth() == 0 ? filter : -1);
}

TMetaObject *TMetaEnumeratorComplex::Current() const
{
    const auto &innermost = m_levels.back().enumerator;
    if (!innermost)
        kv::RaiseListIndexError(-1);
    return innermost->Current();
}

QStringList TMetaEnumeratorComplex::GetPath() const
{
    Current();
    QStringList path;
    // The loop stops short of the leaf level, so the leaf's own name is left out. For column X of
    // table T the path is {"T"}.
    for (int k = 0; k < Depth(); ++k)
        path.append(m_levels[size_t(k)].enumerator->Current()->GetName());
    return path;
}

// Must follow each move of the cursor at `level`, since the cursor below still points into the
// previous parent's collection. The new one stands before its first item, and deeper levels are
// emptied because their parent is not chosen yet.
void TMetaEnumeratorComplex::FreshBelow(int level)
{
    if (level >= Depth())
        return;
    TMetaObject *parent = m_levels[size_t(level)].enumerator->Current();
    Level &below = m_levels[size_t(level) + 1];
    // A parent with too few sub-collections gets no cursor at this level, which StepLevel and
    // PriorLevel treat like an empty collection.
    TMetaCollection *collection =
        below.subIndex < parent->GetSubCollectionCount() ? parent->GetSubCollection(below.subIndex) : nullptr;
    below.enumerator =
        collection ? std::make_shared<TMetaEnumeratorPlain>(collection, level + 1 == Depth() ? m_filter : -1)
                   : nullptr;
    EmptyBelow(level + 1);
}

void TMetaEnumeratorComplex::EmptyBelow(int level)
{
    for (size_t k = size_t(level) + 1; k < m_levels.size(); ++k)
        m_levels[k].enumerator.reset();
}

// Moves one level forward, advancing the parent level when this one is exhausted. With tables A
// (no columns) and B (column X), the first call finds no column cursor, steps to A, finds nothing
// there, steps to B and stops on X.
bool TMetaEnumeratorComplex::StepLevel(int level)
{
    // Looked up afresh on each use, because the recursive call replaces the cursor of this level
    // through FreshBelow; a pointer kept from before would walk the old parent's collection.
    auto enumerator = [&] { return m_levels[size_t(level)].enumerator; };
    if (enumerator() && enumerator()->Next()) {
        FreshBelow(level);
        return true;
    }
    if (level == 0)
        return false;
    while (StepLevel(level - 1)) {
        if (enumerator() && enumerator()->Next()) {
            FreshBelow(level);
            return true;
        }
    }
    return false;
}

bool TMetaEnumeratorComplex::Next()
{
    // A search that finds no further leaf has already moved the parent cursors to the end. Copies
    // taken beforehand restore the position, so the cursor stays on the last leaf.
    std::vector<std::shared_ptr<TMetaEnumeratorPlain>> kept;
    for (const Level &level : m_levels) {
        kept.push_back(level.enumerator
                           ? std::static_pointer_cast<TMetaEnumeratorPlain>(level.enumerator->Clone())
                           : nullptr);
    }
    if (StepLevel(Depth()))
        return true;
    for (size_t k = 0; k < m_levels.size(); ++k)
        m_levels[k].enumerator = kept[k];
    return false;
}

// The mirror of StepLevel. When this level runs out at its front, the parent steps back and this
// level restarts from its last item, passing over parents that have none.
bool TMetaEnumeratorComplex::PriorLevel(int level)
{
    auto enumerator = [&] { return m_levels[size_t(level)].enumerator; };
    if (!enumerator())
        return false;
    const bool moved = enumerator()->Prior();
    if (!enumerator()->IsBeforeFirst()) {
        FreshBelow(level);
        return true;
    }
    if (level == 0) {
        EmptyBelow(0);
        return moved;
    }
    for (;;) {
        const bool parentMoved = PriorLevel(level - 1);
        // No earlier parent is left. Stepping off the very first leaf is still a move, hence
        // `moved` in the result; a further call finds the lower cursors emptied and returns false.
        if (!parentMoved || m_levels[0].enumerator->IsBeforeFirst())
            return moved || parentMoved;
        if (enumerator()) {
            enumerator()->Last();
            if (!enumerator()->IsBeforeFirst()) {
                FreshBelow(level);
                return true;
            }
        }
    }
}

bool TMetaEnumeratorComplex::Prior()
{
    return PriorLevel(Depth());
}

bool TMetaEnumeratorComplex::Last()
{
    if (!Next())
        return false;
    // The walk ends on the last leaf because a failing Next restores its position.
    while (Next()) {
    }
    return true;
}

// ---- TMetaEnumeratorObjectWrapper ----

TMetaObject *TMetaEnumeratorObjectWrapper::Current() const
{
    if (m_position != 0)
        kv::RaiseListIndexError(-1);
    return m_object;
}

bool TMetaEnumeratorObjectWrapper::Prior()
{
    const bool wasOn = m_position == 0;
    m_position = -1;
    return wasOn;
}

bool TMetaEnumeratorObjectWrapper::Next()
{
    // A second call finds the position at 0 already, so it reports the end without moving.
    const bool wasBefore = m_position == -1;
    m_position = 0;
    return wasBefore;
}

// ---- TRefreshQueryEnumerator ----

TRefreshQueryEnumerator::TRefreshQueryEnumerator(TMetaCollection *top, TRefreshRows *rows,
                                                 TMetaCollection *inner)
    : m_rows(rows)
{
    Init(top, inner);
}

TRefreshQueryEnumerator::TRefreshQueryEnumerator(TMetaCollection *collection, TRefreshRows *rows)
    : m_rows(rows)
{
    Init(collection, collection);
}

void TRefreshQueryEnumerator::Init(TMetaCollection *top, TMetaCollection *inner)
{
    const std::vector<PathStep> path = PathBetween(top, inner);
    for (const PathStep &step : path) {
        // A level whose collection is not refreshable takes its name from field 0.
        auto *refreshable = dynamic_cast<IRefreshableCollection *>(step.collection);
        m_levels.push_back({refreshable ? refreshable->GetKeyFieldIndex() : 0, QString()});
    }
    if (m_levels.size() > 1) {
        m_subIndex = path.back().subIndex;
        // The parents are walked as leaves of their own, one level above `inner`, and m_subIndex
        // then picks the collection inside each parent. With a single level there are no parents
        // and the collection stays fixed.
        m_parents = std::make_unique<TMetaEnumeratorComplex>(top, -1, path[path.size() - 2].collection);
    } else {
        m_fixedCollection = top;
    }
    if (!m_rows->IsActive())
        m_rows->Open();
}

TMetaCollection *TRefreshQueryEnumerator::GetCollection() const
{
    if (!m_fixedCollection)
        kv::RaiseListIndexError(-1);
    return m_fixedCollection;
}

QString TRefreshQueryEnumerator::GetName() const
{
    if (!m_started)
        kv::RaiseListIndexError(-1);
    return m_levels.back().value;
}

QStringList TRefreshQueryEnumerator::GetParentPath() const
{
    QStringList path;
    for (size_t k = 0; k + 1 < m_levels.size(); ++k)
        path.append(m_levels[k].value);
    return path;
}

bool TRefreshQueryEnumerator::MoveRow()
{
    bool found;
    if (!m_started) {
        m_started = true;
        found = m_rows->First();
    } else {
        found = m_rows->Next();
    }
    if (!found)
        m_finished = true;
    return found;
}

void TRefreshQueryEnumerator::StoreRow()
{
    for (Level &level : m_levels)
        level.value = m_rows->FieldText(level.keyField);
}

bool TRefreshQueryEnumerator::StepParents()
{
    if (!m_parents->Next()) {
        m_finished = true;
        return false;
    }
    TMetaObject *parent = m_parents->Current();
    // Null when this parent lacks the sub-collection; GetCollection raises an error in that case.
    m_fixedCollection =
        m_subIndex < parent->GetSubCollectionCount() ? parent->GetSubCollection(m_subIndex) : nullptr;
    return true;
}

// The current parent's name path against the row's parent values.
int TRefreshQueryEnumerator::CompareParents() const
{
    QStringList parentPath = m_parents->GetPath();
    // GetPath stops above the current object, while the row's parent values include the direct
    // parent, so its name is added to make both lists equally long.
    parentPath.append(m_parents->Current()->GetName());
    return ComparePaths(parentPath, GetParentPath());
}

bool TRefreshQueryEnumerator::Next()
{
    if (m_finished)
        return false;
    // Read before MoveRow, which sets m_started.
    const bool firstRow = !m_started;
    if (!MoveRow())
        return false;
    const size_t depth = m_levels.size() - 1;
    bool sameParents = !firstRow || depth == 0;
    if (depth > 0 && !firstRow) {
        // Compares the new row's parent fields with the stored ones, starting at the nearest
        // parent. On the first row nothing is stored yet, so the comparison is skipped.
        for (size_t k = depth; k-- > 0;) {
            if (m_rows->FieldText(m_levels[k].keyField) != m_levels[k].value) {
                sameParents = false;
                break;
            }
        }
    }
    if (sameParents) {
        const QString name = m_rows->FieldText(m_levels[depth].keyField);
        // Several rows in a run may describe one item; a repeated name under unchanged parents
        // marks a continuation, which must not create a second item.
        m_sameItem = !firstRow && name == m_levels[depth].value;
        m_levels[depth].value = name;
        return true;
    }
    m_sameItem = false;
    if (!StepParents())
        return false;
    StoreRow();
    for (;;) {
        // A merge of two sorted lists. With parents A and C and rows for A, B, C, the row for B
        // meets parent C: the order is positive, so the row is skipped, and the next one matches
        // C. A negative order means that the parent has no rows.
        const int order = CompareParents();
        if (order == 0)
            return true;
        if (order < 0) {
            if (!StepParents())
                return false;
        } else {
            // The row's parent does not exist: skip the row.
            if (!MoveRow())
                return false;
            StoreRow();
        }
    }
}

// ---- TMetaRefresher ----

void TMetaRefresher::FreeCurrent()
{
    TMetaObject *item = m_items->Current();
    // Step back before deleting: the items behind the deleted one move up an index, so the
    // following Next lands on the first of them and none is missed.
    m_items->Prior();
    TMetaCollection *collection = item->GetOwnerCollection();
    collection->Delete(collection->IndexOfItem(item));
}

TMetaObject *TMetaRefresher::AddForRow()
{
    TMetaObject *item = m_rows->GetCollection()->AddAt(m_insertIndex, m_rows->GetName(), m_objectId);
    // The cursor stands just before the insertion point, so one step puts it on the new item and
    // the next row is compared with what follows.
    m_items->Next();
    return item;
}

TMetaObject *TMetaRefresher::MakeItem()
{
    if (m_rows->IsSameItem())
        return m_items->Current();
    return AddForRow();
}

// Finds or creates the item for the current row. With items A, C and rows B, C: A sorts before B
// and is freed, C sorts after B, so the cursor steps back and B is added; the second row then
// meets C and keeps it.
void TMetaRefresher::ApplyRow()
{
    TMetaObject *target = nullptr;
    if (m_wasEmpty) {
        target = MakeItem();
    } else {
        while (!target) {
            if (!m_items->Next()) {
                target = MakeItem();
                break;
            }
            TMetaObject *item = m_items->Current();
            int order;
            if (item->GetOwnerCollection() == m_rows->GetCollection()) {
                order = CompareNames(item->GetName(), m_rows->GetName());
                if (order == 0) {
                    target = item;
                    break;
                }
            } else {
                order = ComparePaths(m_items->GetPath(), m_rows->GetParentPath());
                // Equal paths in different collections give no order, so the item is passed over
                // and kept.
                if (order == 0)
                    continue;
            }
            if (order < 0) {
                // No row names this item.
                FreeCurrent();
            } else {
                // The row's item is missing.
                m_items->Prior();
                // For a further row of the same item the loop has already looked at the item after
                // it; stepping back returns to the item that the previous row filled.
                target = m_rows->IsSameItem() ? m_items->Current() : AddForRow();
            }
        }
    }
    if (auto *refreshable = dynamic_cast<IRefreshableObject *>(target))
        refreshable->LoadFromRow(*m_rows->GetDataSet(), m_namesOnly, !m_rows->IsSameItem());
}

void TMetaRefresher::Refresh()
{
    // Probes for a first item, then returns before it. The answer must be taken before any row
    // adds an item.
    m_wasEmpty = !m_items->Next();
    m_items->Prior();
    TMetaCollection *previous = nullptr;
    while (m_rows->Next()) {
        TMetaCollection *collection = m_rows->GetCollection();
        if (collection == previous) {
            if (!m_rows->IsSameItem())
                ++m_insertIndex;
        } else {
            // The insertion index counts the distinct items met so far in this collection: rows X,
            // X, Y give 0, 0, 1. A new collection starts again at 0.
            m_insertIndex = 0;
        }
        previous = collection;
        ApplyRow();
    }
    // Items beyond the last row are named by no row. If there were no rows, this frees every item
    // the cursor reaches.
    if (!m_wasEmpty) {
        while (m_items->Next())
            FreeCurrent();
    }
}
