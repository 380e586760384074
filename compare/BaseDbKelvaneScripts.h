#pragma once

// The scripts of compare items: per item and direction the CREATE, ALTER,
// DROP or DROP and CREATE texts that bring the direction's target in line,
// each with a kind, a stage and an order code; and the flat list of plain
// scripts that the emission of a direction makes of them.

#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <vector>

class TkvlCompareItem;

// Script kinds.
enum : quint8 { skCreate = 0, skChange = 1, skDrop = 2, skRecreate = 3 };

// 3 when recreate is set, else the kind.
quint8 ScriptKind(quint8 kind, bool recreate);

// One emitted script: trimmed text and the item it came from (not owned).
class TkvlBaseScript
{
public:
    explicit TkvlBaseScript(TkvlCompareItem *item) : Item(item) {}
    virtual ~TkvlBaseScript() = default;

    QString Text;
    TkvlCompareItem *Item;

    // Stores the text without leading and trailing white space and control characters.
    void SetText(const QString &text);
};

// One script of an item; its text is kept as made.
class TkvlItemScriptList;

class TkvlItemScript : public TkvlBaseScript
{
public:
    using TkvlBaseScript::TkvlBaseScript;

    // Kind, stage and order are given when the list takes the script in;
    // the list keeps a summary of them.
    quint8 Kind = skCreate;
    // 0 before everything, 1 the dependency-ordered body, 2 after everything.
    quint8 Stage = 1;
    // 0: placed by dependency order; else placed by the emission of that order code.
    qint32 Order = 0;

    // Put into a final list in the current emission of its list.
    bool IsEmitted() const;
    void SetEmitted(bool value);

private:
    friend class TkvlItemScriptList;
    // The list that holds the script, and the emission of that list in
    // which it was emitted (0: none), so that a new emission of the list
    // leaves every script of it unemitted without a visit.
    const TkvlItemScriptList *m_list = nullptr;
    quint32 m_emittedIn = 0;
};

// A number for a new emission, never given before (nor 0 or 1).
quint32 NewEmissionNumber();

// The scripts of one item and one direction.
class TkvlItemScriptList
{
public:
    explicit TkvlItemScriptList(TkvlCompareItem *item) : m_item(item) {}
    // Its scripts know the list: it stays where it was made.
    TkvlItemScriptList(const TkvlItemScriptList &) = delete;
    TkvlItemScriptList &operator=(const TkvlItemScriptList &) = delete;

    TkvlCompareItem *Item() const { return m_item; }
    int Count() const { return int(m_items.size()); }
    TkvlItemScript *GetItems(int index) const
    {
        // The first script is the one asked for most (most lists hold one):
        // it is read without a visit to the list's array.
        return index == 0 && m_first ? m_first : m_items.at(size_t(index)).get();
    }
    // Appends a script; nothing (-1) for a text that is empty after trimming.
    int AddScript(const QString &text, quint8 kind, quint8 stage, qint32 order);
    // Inserts a script at the index (clamped to 0..Count); nothing for an empty text.
    void InsertScript(int index, const QString &text, quint8 kind, quint8 stage, qint32 order);
    // Bits 0 to 7: the stages present.
    quint8 GetStageMask() const { return m_stageMask; }
    // Whether any script carries an order code.
    bool HasOrderCodes() const { return m_hasOrderCodes; }
    // The kind of the first script; skCreate when there is none.
    quint8 FirstKind() const { return m_firstKind; }
    void Clear()
    {
        m_items.clear();
        m_first = nullptr;
        m_stageMask = 0;
        m_hasOrderCodes = false;
        m_firstKind = skCreate;
        LeftOutNotes.clear();
    }
    // Why the scripts leave a statement out (one line each, as their notes
    // say it): an object no statement can create, a column whose values are
    // lost. Made and cleared with the scripts.
    QStringList LeftOutNotes;
    // Copies the scripts of another list (for this list's item).
    void AssignScripts(const TkvlItemScriptList &source);
    // Starts a new emission of the list (a number from NewEmissionNumber):
    // none of its scripts counts as emitted in it.
    void StartEmission(quint32 emission) { m_emission = emission; }
    quint32 Emission() const { return m_emission; }

private:
    TkvlCompareItem *m_item;
    TkvlItemScript *m_first = nullptr; // m_items' first; null when empty
    std::vector<std::unique_ptr<TkvlItemScript>> m_items;
    quint32 m_emission = 1;
    // Of the scripts held: the stages present, and whether one has an order code.
    quint8 m_stageMask = 0;
    bool m_hasOrderCodes = false;
    quint8 m_firstKind = skCreate;
    void Summarize(const TkvlItemScript &script);
    std::unique_ptr<TkvlItemScript> NewScript();
};

inline bool TkvlItemScript::IsEmitted() const
{
    return m_list ? m_emittedIn == m_list->Emission() : m_emittedIn != 0;
}

inline void TkvlItemScript::SetEmitted(bool value)
{
    m_emittedIn = !value ? 0 : m_list ? m_list->Emission() : 1;
}

// The emitted scripts of one direction, in emission order. The scripts
// the list makes itself lie side by side in blocks of its own, so that an
// emission writes them and a clearing frees them in memory order.
class TkvlFinalScriptList
{
public:
    TkvlFinalScriptList() = default;
    TkvlFinalScriptList(const TkvlFinalScriptList &) = delete;
    TkvlFinalScriptList &operator=(const TkvlFinalScriptList &) = delete;
    ~TkvlFinalScriptList() { Clear(); }

    int Count() const { return int(m_items.size()); }
    TkvlBaseScript *GetScriptListItem(int index) const { return m_items.at(size_t(index)); }
    void Add(std::unique_ptr<TkvlBaseScript> script);
    // Appends a new script of the item, without text, and answers it.
    TkvlBaseScript *AddNew(TkvlCompareItem *item);
    void Clear();
    // Moves the script at the index to the front, the ones before it one down.
    void MoveToFront(int index)
    {
        std::rotate(m_items.begin(), m_items.begin() + index, m_items.begin() + index + 1);
    }

private:
    static constexpr int kBlockScripts = 256;
    struct TBlock {
        alignas(TkvlBaseScript) unsigned char bytes[kBlockScripts * sizeof(TkvlBaseScript)];
    };
    std::vector<TkvlBaseScript *> m_items;
    std::vector<std::unique_ptr<TBlock>> m_blocks;
    int m_inLastBlock = kBlockScripts; // scripts made in the last block
    std::vector<std::unique_ptr<TkvlBaseScript>> m_given; // added by Add
    void MakeRoom();
    TkvlBaseScript *MadeAt(size_t block, int index) const;
};
