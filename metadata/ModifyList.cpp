/*
 * Keeps modifications in the order they were added, with CanAdd deciding what gets in. CanAdd also
 * empties the list for some kinds, so Add asks it before appending. Each change of the entries has
 * to keep two things in step with them: the bits HasModification reads and the owner's flag.
 */
#include "metadata/ModifyList.h"

namespace
{
constexpr quint16 Bit(quint8 kind)
{
    return quint16(1u << kind);
}
constexpr quint16 kTrackedKinds = Bit(mkCreated) | Bit(mkKind10);
} // namespace

int TModifyList::Add(quint8 kind, const QString &text)
{
    if (!CanAdd(kind, text))
        return -1;
    m_items.push_back(TModifyItem{kind, text});
    // Kinds from 16 up have no bit in the 16-bit mask, and a large shift count would be undefined.
    if (kind < 16)
        m_kindBits |= Bit(kind) & kTrackedKinds;
    EntriesChanged();
    return int(m_items.size()) - 1;
}

bool TModifyList::CanAdd(quint8 kind, const QString &text)
{
    bool accepted = true;
    if (Find(kind, text))
        accepted = false;
    else if (kind == mkNone || kind == mkApplied || kind == mkCancelled || kind == mkKind9)
        accepted = false;
    else if (HasModification(mkCreated) && kind != mkScript && kind != mkKind12)
        accepted = false;
    else if (text.isEmpty() && kind != mkCreated && kind != mkKind12)
        accepted = false;
    else if (kind == mkKind10 && HasModification(mkKind10))
        accepted = false;
    // Runs even after a refusal. A drop on a list holding mkCreated is refused and the list ends
    // empty: an object never in the database leaves nothing to do.
    if (kind == mkDropped || kind == mkApplied || kind == mkCancelled)
        Clear();
    return accepted;
}

void TModifyList::AssignFrom(const TModifyList &other)
{
    if (&other == this)
        return;
    Clear();
    // Each entry passes this list's own CanAdd, which a derived class may override, so fewer
    // entries can arrive.
    for (const TModifyItem &item : other.m_items)
        Add(item.Kind, item.Text);
}

const TModifyItem *TModifyList::Find(quint8 kind, const QString &text) const
{
    for (const TModifyItem &item : m_items) {
        if (item.Kind == kind && (text.isEmpty() || item.Text == text))
            return &item;
    }
    return nullptr;
}

bool TModifyList::HasModification(quint8 kind) const
{
    if (kind == mkCreated || kind == mkKind10)
        return (m_kindBits & Bit(kind)) != 0;
    return IndexOfKind(kind) >= 0;
}

int TModifyList::IndexOfKind(quint8 kind) const
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].Kind == kind)
            return int(i);
    }
    return -1;
}

void TModifyList::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    m_items.erase(m_items.begin() + index);
    // Recomputed from what is left, as another entry of the same kind may remain.
    UpdateKindBits();
    EntriesChanged();
}

void TModifyList::Clear()
{
    m_items.clear();
    m_kindBits = 0;
    EntriesChanged();
}

void TModifyList::UpdateKindBits()
{
    m_kindBits = 0;
    for (const TModifyItem &item : m_items) {
        if (item.Kind < 16)
            m_kindBits |= Bit(item.Kind) & kTrackedKinds;
    }
}
