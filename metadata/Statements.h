#pragma once

// The statements of a parsed script. A parser thread appends statements
// while another thread (the editor, the script runner) already reads them,
// so the statement list guards its item list with a lock: every change of
// the list and every item access takes it, and an update bracket holds it
// throughout. A statement is published complete: the parser fills it in
// before it hands it to the list (Add with a finished statement), so a
// reader never sees a statement whose fields are still being written.

#include "platform/Exception.h"

#include <QRecursiveMutex>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TMetaDatabase;
class TMetaObject;
class TThreadSafeCollection;

KV_DECLARE_EXCEPTION(EThreadSafeListError, Exception)

class TThreadSafeCollectionItem
{
public:
    TThreadSafeCollectionItem() = default;
    virtual ~TThreadSafeCollectionItem() = default;
    TThreadSafeCollectionItem(const TThreadSafeCollectionItem &) = delete;
    TThreadSafeCollectionItem &operator=(const TThreadSafeCollectionItem &) = delete;

    TThreadSafeCollection *GetCollection() const { return m_collection; }
    // Position in the collection, -1 when the item is in none.
    int GetIndex() const;
    // Moves the item within its collection (under the collection's lock).
    void SetIndex(int value);

private:
    friend class TThreadSafeCollection;
    TThreadSafeCollection *m_collection = nullptr;
};

class TThreadSafeCollection
{
public:
    TThreadSafeCollection() = default;
    virtual ~TThreadSafeCollection();
    TThreadSafeCollection(const TThreadSafeCollection &) = delete;
    TThreadSafeCollection &operator=(const TThreadSafeCollection &) = delete;

    int Count() const;
    // The item at `index`, read under the lock; EThreadSafeListError
    // ("List index out of bounds (%d)") outside 0..Count-1.
    TThreadSafeCollectionItem *GetItem(int index) const;

    // An update bracket holds the lock from BeginUpdate to the matching
    // EndUpdate; brackets nest on one thread.
    void BeginUpdate();
    void EndUpdate();
    bool IsUpdating() const;

    // Appends a finished item, which the collection owns from then on.
    TThreadSafeCollectionItem *AddItem(std::unique_ptr<TThreadSafeCollectionItem> item);
    void Delete(int index);
    void Clear();
    void Move(int fromIndex, int toIndex);

    // The lock itself, for callers that read several items in one go.
    QRecursiveMutex &Lock() const { return m_lock; }

protected:
    enum class TNotifyAction { Added, Deleting };
    // Called under the lock after an item was added and before one is deleted.
    virtual void Notify(TThreadSafeCollectionItem *item, TNotifyAction action) {}

private:
    friend class TThreadSafeCollectionItem;
    int IndexOfLocked(const TThreadSafeCollectionItem *item) const;
    void CheckIndex(int index) const;

    mutable QRecursiveMutex m_lock;
    std::vector<std::unique_ptr<TThreadSafeCollectionItem>> m_items;
    int m_updateCount = 0;
};

// Whoever owns a statement list (the script parser, a metadata object)
// tells the statements which database they belong to.
class TStatementListOwner
{
public:
    virtual ~TStatementListOwner() = default;
    virtual TMetaDatabase *GetStatementDatabase() const = 0;
};

class TBaseStatement : public TThreadSafeCollectionItem
{
public:
    TBaseStatement() = default;

    // The statement is empty when its text is blank after NormalizeSpaces.
    virtual bool IsEmpty() const;
    // The database of the list's owner, nothing without one.
    virtual TMetaDatabase *GetDatabase() const;
    virtual QString GetText() const { return m_text; }
    virtual void SetText(const QString &value) { m_text = value; }
    // The text up to GetEndPosition when that is set, else the whole text.
    virtual QString GetTextToEnd() const;
    virtual bool MayReturnRows() const { return false; }
    // Whether a script executer passes the statement over. False here.
    virtual bool SkipExecution() const { return false; }
    virtual int GetKind() const { return 0; }
    virtual bool IsUnclassified() const { return true; }
    virtual QString GetObjectNames() const { return m_objectNames; }
    virtual void SetObjectNames(const QString &value) { m_objectNames = value; }
    // 0-based offset one past the statement's end in its script; 0 = not known.
    virtual qint64 GetEndPosition() const { return 0; }

    // Copies offsets, line, text, extra text and object names.
    virtual void Assign(const TBaseStatement &source);

    // The owner of the list (the parser), nothing when the list has none.
    TStatementListOwner *GetParser() const;

    // 0-based character offsets in the script: the first character, and one
    // past the last one. StartLine counts from 1 (0 = not set).
    qint64 StartOffset = 0;
    qint64 EndOffset = 0;
    qint64 StartLine = 0;
    QString ExtraText;

private:
    QString m_text;
    QString m_objectNames;
};

class TBaseCompileSequence : public TThreadSafeCollection
{
public:
    explicit TBaseCompileSequence(TStatementListOwner *owner = nullptr) : m_owner(owner) {}
    // A list owned by a metadata object (a database, or an item of one).
    explicit TBaseCompileSequence(TMetaObject *ownerObject) : m_owner(nullptr), m_ownerObject(ownerObject) {}

    TStatementListOwner *GetOwner() const { return m_owner; }
    TMetaObject *GetOwnerObject() const { return m_ownerObject; }

    // A new empty statement at the end (fires OnChange).
    TBaseStatement *Add();
    // Publishes a statement that the caller has filled in (fires OnChange).
    TBaseStatement *Add(std::unique_ptr<TBaseStatement> statement);
    TBaseStatement *GetItem(int index) const
    {
        return static_cast<TBaseStatement *>(TThreadSafeCollection::GetItem(index));
    }
    // Replaces the statements by copies of `source`'s (fires OnChange).
    void Assign(const TBaseCompileSequence &source);

    // Fired after each Add and each Assign, on the thread that made the change.
    std::function<void(TBaseCompileSequence *)> OnChange;

protected:
    // The statement class of this list; dialect lists return their own.
    virtual std::unique_ptr<TBaseStatement> CreateStatement() const;

private:
    TStatementListOwner *m_owner;
    TMetaObject *m_ownerObject = nullptr;
};
