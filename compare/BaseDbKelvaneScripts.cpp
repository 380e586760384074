/*
 * Builds the scripts of a comparison item and gathers scripts into a final list. An item's list
 * refuses blank texts and, with each script it takes, updates a summary: a mask of stages, whether
 * an order code occurs, and the first script with its kind. The final list keeps one sequence of
 * plain pointers over two kinds of storage: scripts handed over by the caller and scripts
 * constructed in place in blocks. Clear ends the life of both.
 */
#include "compare/BaseDbKelvaneScripts.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace
{

bool IsBlankOrControl(QChar c)
{
    // Only codes up to 32 count, so a no-break space (160) is kept.
    return c.unicode() <= 32;
}

QString TrimText(const QString &text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && IsBlankOrControl(text[begin]))
        ++begin;
    while (end > begin && IsBlankOrControl(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

quint32 NewEmissionNumber()
{
    static std::atomic<quint32> emissions{1};
    quint32 emission = ++emissions;
    // Skips 0 and 1 when the counter wraps around; the first call returns 2.
    while (emission <= 1)
        emission = ++emissions;
    return emission;
}

std::unique_ptr<TkvlItemScript> TkvlItemScriptList::NewScript()
{
    auto script = std::make_unique<TkvlItemScript>(m_item);
    script->m_list = this;
    return script;
}

quint8 ScriptKind(quint8 kind, bool recreate)
{
    return recreate ? quint8(skRecreate) : kind;
}

void TkvlBaseScript::SetText(const QString &text)
{
    Text = TrimText(text);
}

int TkvlItemScriptList::AddScript(const QString &text, quint8 kind, quint8 stage, qint32 order)
{
    // Trimming only decides whether the text is blank; the script keeps the text as passed.
    if (TrimText(text).isEmpty())
        return -1;
    auto script = NewScript();
    script->Text = text;
    script->Kind = kind;
    script->Stage = stage;
    script->Order = order;
    Summarize(*script);
    m_items.push_back(std::move(script));
    m_first = m_items.front().get();
    m_firstKind = m_first->Kind;
    return int(m_items.size()) - 1;
}

void TkvlItemScriptList::InsertScript(int index, const QString &text, quint8 kind, quint8 stage, qint32 order)
{
    if (TrimText(text).isEmpty())
        return;
    auto script = NewScript();
    script->Text = text;
    script->Kind = kind;
    script->Stage = stage;
    script->Order = order;
    Summarize(*script);
    // An index out of range inserts at the nearest end: with 3 scripts, 9 becomes 3 and -1 becomes
    // 0.
    index = std::clamp(index, 0, Count());
    m_items.insert(m_items.begin() + index, std::move(script));
    m_first = m_items.front().get();
    m_firstKind = m_first->Kind;
}

// Only ever adds to the summary, so a list being refilled must reset it first. Stage 3 sets bit
// 0x08; a stage above 7 leaves no trace in the mask.
void TkvlItemScriptList::Summarize(const TkvlItemScript &script)
{
    if (script.Stage <= 7)
        m_stageMask |= quint8(1u << script.Stage);
    if (script.Order != 0)
        m_hasOrderCodes = true;
}

void TkvlItemScriptList::AssignScripts(const TkvlItemScriptList &source)
{
    // Clearing the list would destroy the source's scripts if both were the same.
    if (&source == this)
        return;
    m_items.clear();
    m_first = nullptr;
    m_stageMask = 0;
    m_hasOrderCodes = false;
    m_firstKind = source.m_firstKind;
    LeftOutNotes = source.LeftOutNotes;
    for (const auto &s : source.m_items) {
        auto copy = NewScript();
        copy->Text = s->Text;
        copy->Kind = s->Kind;
        copy->Stage = s->Stage;
        copy->SetEmitted(s->IsEmitted());
        copy->Order = s->Order;
        Summarize(*copy);
        m_items.push_back(std::move(copy));
    }
    m_first = m_items.empty() ? nullptr : m_items.front().get();
}

void TkvlFinalScriptList::MakeRoom()
{
    // So that the append after a script is made cannot fail.
    if (m_items.size() == m_items.capacity())
        m_items.reserve(std::max<size_t>(16, m_items.capacity() * 2));
}

TkvlBaseScript *TkvlFinalScriptList::MadeAt(size_t block, int index) const
{
    return std::launder(
        reinterpret_cast<TkvlBaseScript *>(m_blocks[block]->bytes + size_t(index) * sizeof(TkvlBaseScript)));
}

void TkvlFinalScriptList::Add(std::unique_ptr<TkvlBaseScript> script)
{
    MakeRoom();
    m_given.push_back(std::move(script));
    m_items.push_back(m_given.back().get());
}

TkvlBaseScript *TkvlFinalScriptList::AddNew(TkvlCompareItem *item)
{
    MakeRoom();
    // A full count also stands for having no block yet, as after Clear.
    if (m_inLastBlock == kBlockScripts) {
        m_blocks.push_back(std::unique_ptr<TBlock>(new TBlock));
        m_inLastBlock = 0;
    }
    auto *script = new (m_blocks.back()->bytes + size_t(m_inLastBlock) * sizeof(TkvlBaseScript))
        TkvlBaseScript(item);
    // Counted only once constructed, so Clear never destroys a slot whose constructor threw.
    ++m_inLastBlock;
    m_items.push_back(script);
    return script;
}

void TkvlFinalScriptList::Clear()
{
    m_items.clear();
    m_given.clear();
    // The texts are shared with the item scripts and lie apart in memory:
    // their counts are asked for a few scripts ahead.
    constexpr int kAhead = 8;
    for (size_t b = 0; b < m_blocks.size(); ++b) {
        // Blocks before the last are full; the last holds only m_inLastBlock scripts.
        const int count = b + 1 == m_blocks.size() ? m_inLastBlock : kBlockScripts;
        for (int i = 0; i < count; ++i) {
            if (i + kAhead < count)
                __builtin_prefetch(MadeAt(b, i + kAhead)->Text.data_ptr().d_ptr(), 1);
            // Blocks are raw bytes, so each destructor must run by hand before they are freed.
            MadeAt(b, i)->~TkvlBaseScript();
        }
    }
    m_blocks.clear();
    m_inLastBlock = kBlockScripts;
}
