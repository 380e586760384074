#pragma once

// The modification list of a metadata object: what happened to the object
// since it was loaded, in order. The change script of an object is built
// from it entry by entry.

#include <QString>
#include <QtGlobal>
#include <vector>

// Modification kinds. Kinds 9, 10 and 12 have no meaning of their own here;
// the list only knows their acceptance rules.
enum TModifyKind : quint8 {
    mkNone = 0,
    mkCreated = 1,          // new: in the model, not yet in the database
    mkDropped = 2,          // to be dropped
    mkRename = 3,           // renamed; the text is the name before the rename
    mkChanged = 4,          // a property changed
    mkScript = 5,           // literal SQL to run with the change; the text is the SQL
    mkApplied = 7,          // changes applied: clears the list, never stored
    mkCancelled = 8,        // changes cancelled: clears the list, never stored
    mkKind9 = 9,            // never stored
    mkKind10 = 10,          // stored at most once
    mkKind12 = 12,          // accepted on new objects and without a name
    mkNameSpaceChanged = 13 // moved to another namespace
};

struct TModifyItem {
    quint8 Kind = mkNone;
    QString Text;
};

class TModifyList
{
public:
    TModifyList() = default;
    virtual ~TModifyList() = default;
    // A copy holds the entries; the owner's flag stays with the original.
    TModifyList(const TModifyList &other) : m_items(other.m_items), m_kindBits(other.m_kindBits) {}
    TModifyList &operator=(const TModifyList &other)
    {
        m_items = other.m_items;
        m_kindBits = other.m_kindBits;
        EntriesChanged();
        return *this;
    }

    // Appends (Kind, Text) when CanAdd accepts it; answers its position or -1.
    int Add(quint8 kind, const QString &text);
    int AddItem(const TModifyItem &item) { return Add(item.Kind, item.Text); }

    // The acceptance rule. A drop, apply or cancel empties the list whether
    // or not the entry itself is accepted.
    virtual bool CanAdd(quint8 kind, const QString &text);
    // Replaces the entries by those of `other` (each through Add).
    virtual void AssignFrom(const TModifyList &other);
    // The first entry of `kind` whose text is `text`, or with an empty
    // `text` the first entry of that kind; nothing when none.
    virtual const TModifyItem *Find(quint8 kind, const QString &text = QString()) const;
    // The same lookup under the name the engine and the object kinds use.
    const TModifyItem *FindModification(quint8 kind, const QString &text = QString()) const
    {
        return Find(kind, text);
    }

    bool HasModification(quint8 kind) const;
    int IndexOfKind(quint8 kind) const;

    int Count() const { return int(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }
    // A flag of the owner that is kept equal to whether the list holds an
    // entry, so that walks over many objects need not visit their lists.
    // Set at once; nothing to stop following it.
    void FollowEntries(bool *holdsEntries)
    {
        m_holdsEntries = holdsEntries;
        EntriesChanged();
    }
    const TModifyItem &Item(int index) const { return m_items.at(size_t(index)); }
    void Delete(int index);
    void Clear();

private:
    void UpdateKindBits();
    void EntriesChanged()
    {
        if (m_holdsEntries)
            *m_holdsEntries = !m_items.empty();
    }

    std::vector<TModifyItem> m_items;
    // Tracks whether a kind 1 or kind 10 entry is present.
    quint16 m_kindBits = 0;
    bool *m_holdsEntries = nullptr;
};
