#pragma once

// Cursors over metadata items and the merge of catalog rows into existing
// items. A collection that offers IRefreshableCollection (or an object that
// offers IRefreshableObject) loads itself from one set of rows sorted by the
// names of each item's ancestors and then by its own name: the row
// enumerator tells which collection and which name each row belongs to,
// and the refresher frees the items that no row names, creates those that
// only the rows have, and hands every row to its item. Names compare
// exactly (binary, case-sensitive), so rows must be sorted the same way.

#include "metadata/BaseMeta.h"

#include <QStringList>
#include <memory>
#include <vector>

// A forward-only set of rows as the refresh queries deliver them.
class TRefreshRows
{
public:
    virtual ~TRefreshRows() = default;
    virtual bool IsActive() const = 0;
    virtual void Open() = 0;
    // Positions on the first row; false when there is none.
    virtual bool First() = 0;
    // Moves to the next row; false at the end.
    virtual bool Next() = 0;
    // The text of field `index` (0-based) of the current row.
    virtual QString FieldText(int index) const = 0;
};

class IMetaEnumerator;
using TMetaEnumeratorRef = std::shared_ptr<IMetaEnumerator>;

// A cursor over metadata items; a new cursor stands before the first item.
class IMetaEnumerator
{
public:
    virtual ~IMetaEnumerator() = default;
    // A cursor of the same kind at the same position; nothing for the
    // nested and the single-object cursors.
    virtual TMetaEnumeratorRef Clone() const = 0;
    // The current item; EListError before the first item.
    virtual TMetaObject *Current() const = 0;
    // The names of the current item's ancestors, outermost first.
    virtual QStringList GetPath() const = 0;
    virtual bool IsBeforeFirst() const = 0;
    // One step back; false when the cursor already stood before the first item.
    virtual bool Prior() = 0;
    // One step forward; false (and no move) at the end.
    virtual bool Next() = 0;
    // To the last item; whether the position changed.
    virtual bool Last() = 0;
};

// The items of one collection; with a filter other than -1, only those
// whose object id equals it.
class TMetaEnumeratorPlain : public IMetaEnumerator
{
public:
    TMetaEnumeratorPlain(TMetaCollection *collection, int filter = -1)
        : m_collection(collection), m_filter(filter)
    {
    }

    TMetaEnumeratorRef Clone() const override;
    TMetaObject *Current() const override;
    QStringList GetPath() const override;
    bool IsBeforeFirst() const override { return m_position == -1; }
    bool Prior() override;
    bool Next() override;
    bool Last() override;

    int Position() const { return m_position; }
    TMetaCollection *Collection() const { return m_collection; }

private:
    bool Matches(int index) const;

    TMetaCollection *m_collection;
    int m_filter;
    int m_position = -1;
};

// The leaves of a tree of nested collections, from `top` down to
// collections of the same level as `inner` (every column of every table,
// for example). Parents whose sub-collection is empty are passed over.
class TMetaEnumeratorComplex : public IMetaEnumerator
{
public:
    // Fails with EMetaEnumeratorError when `inner` does not lie below `top`.
    TMetaEnumeratorComplex(TMetaCollection *top, int filter, TMetaCollection *inner);

    TMetaEnumeratorRef Clone() const override { return nullptr; }
    TMetaObject *Current() const override;
    QStringList GetPath() const override;
    bool IsBeforeFirst() const override { return m_levels[0].enumerator->IsBeforeFirst(); }
    bool Prior() override;
    bool Next() override;
    bool Last() override;

    int Depth() const { return int(m_levels.size()) - 1; }

private:
    struct Level {
        int subIndex = -1;
        std::shared_ptr<TMetaEnumeratorPlain> enumerator;
    };
    bool StepLevel(int level);
    bool PriorLevel(int level);
    void FreshBelow(int level);
    void EmptyBelow(int level);

    int m_filter;
    std::vector<Level> m_levels;
};

// One single object.
class TMetaEnumeratorObjectWrapper : public IMetaEnumerator
{
public:
    explicit TMetaEnumeratorObjectWrapper(TMetaObject *object) : m_object(object) {}

    TMetaEnumeratorRef Clone() const override { return nullptr; }
    TMetaObject *Current() const override;
    QStringList GetPath() const override { return QStringList(); }
    bool IsBeforeFirst() const override { return m_position == -1; }
    bool Prior() override;
    bool Next() override;
    bool Last() override { return Next(); }

private:
    TMetaObject *m_object;
    int m_position = -1;
};

KV_DECLARE_EXCEPTION(EMetaEnumeratorError, Exception)

// Walks refresh rows and tells which collection and item name each belongs to.
class TRefreshQueryEnumerator
{
public:
    // Rows of the collections of `inner`'s level below `top`.
    TRefreshQueryEnumerator(TMetaCollection *top, TRefreshRows *rows, TMetaCollection *inner);
    // Rows of one collection.
    TRefreshQueryEnumerator(TMetaCollection *collection, TRefreshRows *rows);

    // The current row belongs to the same item as the row before it.
    bool IsSameItem() const { return m_sameItem; }
    TMetaCollection *GetCollection() const;
    QString GetName() const;
    QStringList GetParentPath() const;
    TRefreshRows *GetDataSet() const { return m_rows; }
    // Moves to the next row that belongs to an existing parent; false at the end.
    bool Next();

private:
    struct Level {
        int keyField = 0;
        QString value;
    };
    void Init(TMetaCollection *top, TMetaCollection *inner);
    bool MoveRow();
    void StoreRow();
    bool StepParents();
    int CompareParents() const;

    std::vector<Level> m_levels;
    TMetaCollection *m_fixedCollection = nullptr;
    TRefreshRows *m_rows;
    bool m_started = false;
    bool m_finished = false;
    bool m_sameItem = false;
    std::unique_ptr<TMetaEnumeratorComplex> m_parents;
    int m_subIndex = -1;
};

// Merges refresh rows into the existing items.
class TMetaRefresher
{
public:
    TMetaRefresher(TMetaEnumeratorRef items, bool namesOnly, int objectId,
                   std::shared_ptr<TRefreshQueryEnumerator> rows)
        : m_items(std::move(items)), m_rows(std::move(rows)), m_objectId(objectId), m_namesOnly(namesOnly)
    {
    }

    void Refresh();

private:
    void ApplyRow();
    TMetaObject *MakeItem();
    TMetaObject *AddForRow();
    void FreeCurrent();

    TMetaEnumeratorRef m_items;
    std::shared_ptr<TRefreshQueryEnumerator> m_rows;
    int m_objectId;
    bool m_namesOnly;
    bool m_wasEmpty = false;
    int m_insertIndex = 0;
};
