/*
 * Holds a script's statements in a list that several threads may use, and finds a statement's
 * database and parser through that list. The list owns its items, and each item points back to it
 * from AddItem until Delete or Clear. The lock is recursive, so a locked method can call another,
 * and an update bracket can contain further calls on the same thread. Statement lists add OnChange
 * on top of this, fired by Add and Assign but not by AddItem, Delete, Clear or Move.
 */
#include "metadata/Statements.h"

#include "metadata/MetaDatabase.h"
#include "metadata/MetaUtils.h"

#include <QMutexLocker>

int TThreadSafeCollectionItem::GetIndex() const
{
    if (!m_collection)
        return -1;
    QMutexLocker lock(&m_collection->m_lock);
    return m_collection->IndexOfLocked(this);
}

void TThreadSafeCollectionItem::SetIndex(int value)
{
    if (!m_collection)
        return;
    QMutexLocker lock(&m_collection->m_lock);
    // Finding and moving share one lock, so no other thread can shift the item in between. An item
    // that is not found gives -1, which Move ignores.
    const int current = m_collection->IndexOfLocked(this);
    m_collection->Move(current, value);
}

TThreadSafeCollection::~TThreadSafeCollection()
{
    // In a destructor virtual calls stay in this class, so Clear reaches the empty Notify here,
    // not an override.
    Clear();
}

int TThreadSafeCollection::Count() const
{
    QMutexLocker lock(&m_lock);
    return int(m_items.size());
}

void TThreadSafeCollection::CheckIndex(int index) const
{
    if (index < 0 || index >= int(m_items.size()))
        throw EThreadSafeListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

TThreadSafeCollectionItem *TThreadSafeCollection::GetItem(int index) const
{
    QMutexLocker lock(&m_lock);
    CheckIndex(index);
    return m_items[size_t(index)].get();
}

void TThreadSafeCollection::BeginUpdate()
{
    m_lock.lock();
    ++m_updateCount;
}

void TThreadSafeCollection::EndUpdate()
{
    --m_updateCount;
    m_lock.unlock();
}

bool TThreadSafeCollection::IsUpdating() const
{
    // Another thread waits here until the bracket ends, so only the thread inside a bracket gets
    // true.
    QMutexLocker lock(&m_lock);
    return m_updateCount > 0;
}

TThreadSafeCollectionItem *TThreadSafeCollection::AddItem(std::unique_ptr<TThreadSafeCollectionItem> item)
{
    if (!item)
        return nullptr;
    QMutexLocker lock(&m_lock);
    TThreadSafeCollectionItem *raw = item.get();
    raw->m_collection = this;
    m_items.push_back(std::move(item));
    Notify(raw, TNotifyAction::Added);
    return raw;
}

void TThreadSafeCollection::Delete(int index)
{
    // Outlives the inner scope, so the item is destroyed after this method has released its lock.
    std::unique_ptr<TThreadSafeCollectionItem> doomed;
    {
        QMutexLocker lock(&m_lock);
        CheckIndex(index);
        Notify(m_items[size_t(index)].get(), TNotifyAction::Deleting);
        doomed = std::move(m_items[size_t(index)]);
        m_items.erase(m_items.begin() + index);
        doomed->m_collection = nullptr;
    }
}

void TThreadSafeCollection::Clear()
{
    std::vector<std::unique_ptr<TThreadSafeCollectionItem>> doomed;
    {
        QMutexLocker lock(&m_lock);
        for (auto &item : m_items)
            Notify(item.get(), TNotifyAction::Deleting);
        doomed.swap(m_items);
        for (auto &item : doomed)
            item->m_collection = nullptr;
    }
}

void TThreadSafeCollection::Move(int fromIndex, int toIndex)
{
    QMutexLocker lock(&m_lock);
    if (fromIndex < 0 || fromIndex == toIndex)
        return;
    CheckIndex(fromIndex);
    CheckIndex(toIndex);
    auto item = std::move(m_items[size_t(fromIndex)]);
    m_items.erase(m_items.begin() + fromIndex);
    // toIndex is the final position, counted after the removal: in A B C D, moving 0 to 2 first
    // leaves B C D, then gives B C A D.
    m_items.insert(m_items.begin() + toIndex, std::move(item));
}

int TThreadSafeCollection::IndexOfLocked(const TThreadSafeCollectionItem *item) const
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].get() == item)
            return int(i);
    }
    return -1;
}

bool TBaseStatement::IsEmpty() const
{
    return NormalizeSpaces(GetText()).isEmpty();
}

TStatementListOwner *TBaseStatement::GetParser() const
{
    auto *list = dynamic_cast<TBaseCompileSequence *>(GetCollection());
    return list ? list->GetOwner() : nullptr;
}

TMetaDatabase *TBaseStatement::GetDatabase() const
{
    auto *list = dynamic_cast<TBaseCompileSequence *>(GetCollection());
    if (!list)
        return nullptr;
    // An owner decides alone, even when it answers null; the metadata object is tried only without
    // one.
    if (TStatementListOwner *owner = list->GetOwner())
        return owner->GetStatementDatabase();
    TMetaObject *object = list->GetOwnerObject();
    if (auto *database = dynamic_cast<TMetaDatabase *>(object))
        return database;
    if (auto *item = dynamic_cast<TMetaItem *>(object))
        return item->GetDatabase();
    return nullptr;
}

QString TBaseStatement::GetTextToEnd() const
{
    const qint64 end = GetEndPosition();
    // GetEndPosition counts from the script's start, the text from StartOffset: with StartOffset
    // 100 and end 130, the first 30 characters are returned.
    if (end > 0)
        return GetText().left(qsizetype(end - StartOffset));
    return GetText();
}

void TBaseStatement::Assign(const TBaseStatement &source)
{
    EndOffset = source.EndOffset;
    StartOffset = source.StartOffset;
    StartLine = source.StartLine;
    SetText(source.GetText());
    ExtraText = source.ExtraText;
    SetObjectNames(source.GetObjectNames());
}

std::unique_ptr<TBaseStatement> TBaseCompileSequence::CreateStatement() const
{
    return std::make_unique<TBaseStatement>();
}

TBaseStatement *TBaseCompileSequence::Add()
{
    return Add(CreateStatement());
}

TBaseStatement *TBaseCompileSequence::Add(std::unique_ptr<TBaseStatement> statement)
{
    auto *added = static_cast<TBaseStatement *>(AddItem(std::move(statement)));
    if (OnChange)
        OnChange(this);
    return added;
}

void TBaseCompileSequence::Assign(const TBaseCompileSequence &source)
{
    if (&source != this) {
        // Copy the source under its own lock first, so two lists assigned
        // from each other on two threads cannot wait for each other.
        std::vector<std::unique_ptr<TBaseStatement>> copies;
        {
            // Held over the count and the loop, so the indexes stay valid while copying.
            QMutexLocker sourceLock(&source.Lock());
            const int count = source.Count();
            copies.reserve(size_t(count));
            for (int i = 0; i < count; ++i) {
                auto copy = CreateStatement();
                copy->Assign(*source.GetItem(i));
                copies.push_back(std::move(copy));
            }
        }
        // Readers wait for the whole exchange and cannot see the list emptied or half filled.
        // AddItem is used instead of Add so that OnChange fires once, at the end.
        BeginUpdate();
        Clear();
        for (auto &copy : copies)
            AddItem(std::move(copy));
        EndUpdate();
    }
    if (OnChange)
        OnChange(this);
}
