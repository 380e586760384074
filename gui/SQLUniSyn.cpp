/*
 * Styles SQL text for one or more QScintilla editors with a scanner that can resume at the start
 * of a line. Each editor gets an entry, and its styling requests run through StyleNeeded to
 * styleText, which works on the editor that Target() names. Line states in the editor are indexes
 * into one shared pool of scan states, so styling and token queries can restart mid-document. Fold
 * levels of lines off the screen may wait in the entry until a scroll or a zero-interval timer
 * hands them over. Token queries first make sure the text is styled, then scan the needed lines
 * again without writing to the editor.
 */
#include "gui/SQLUniSyn.h"

#include <Qsci/qsciscintilla.h>
#include <Qsci/qsciscintillabase.h>

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

using SB = QsciScintillaBase;

// ---- link list ------------------------------------------------------------

void TLinkList::Add(const QString &text)
{
    m_items << text;
    Changed();
}

void TLinkList::Clear()
{
    m_items.clear();
    Changed();
}

void TLinkList::SetItems(const QStringList &items)
{
    m_items = items;
    Changed();
}

// Only the call that brings the count to zero notifies: with two nested updates the first
// EndUpdate goes from 2 to 1 silently and the second reports. The test for a positive count keeps
// an unmatched call from driving it below zero.
void TLinkList::EndUpdate()
{
    if (m_updateCount > 0 && --m_updateCount == 0)
        Changed();
}

void TLinkList::Changed()
{
    if (m_updateCount == 0 && OnChange)
        OnChange();
}

// ---- line states ----------------------------------------------------------

namespace
{

// The scanner states that line states name, shared by every highlighter
// (documents may move between editors). Line state 0 is the state at the
// text's start. Used on the GUI thread only.
struct TStatePool {
    // Ids are positions in this vector and are stored in documents as line states, so entries are
    // appended and never removed or reordered. Id 0 is the default state, which is also what
    // Scintilla reports for a line whose state was never set.
    std::vector<TSQLScanState> states{TSQLScanState()};
    std::unordered_map<TSQLScanState, int, TSQLScanStateHash> index{{TSQLScanState(), 0}};

    // Equal states share one id, so the pool grows with the number of different states and not
    // with the number of lines. The first state that differs from the default gets id 1, the next
    // new one id 2.
    int Intern(const TSQLScanState &state)
    {
        auto it = index.find(state);
        if (it != index.end())
            return it->second;
        const int id = int(states.size());
        states.push_back(state);
        index.emplace(state, id);
        return id;
    }
};

TStatePool &Pool()
{
    static TStatePool pool;
    return pool;
}

// The level number is the lowest depth reached in the line, and the header flag is set when the
// line ends deeper than that. A line going from depth 0 to 1 has minimum 0 and end 1, so it is the
// base level with the flag; one going from 1 to 0 is the base level without it. Depths beyond what
// the level number can hold are capped, so that they cannot spill into the flag bits.
int FoldLevel(int startDepth, int minDepth, int endDepth)
{
    const int maxLevel = SB::SC_FOLDLEVELNUMBERMASK - SB::SC_FOLDLEVELBASE;
    int level = SB::SC_FOLDLEVELBASE + std::min(minDepth, maxLevel);
    if (endDepth > minDepth)
        level |= SB::SC_FOLDLEVELHEADERFLAG;
    return level;
}

// Relies on the order of the enumerators: a server type placed between these two counts as part of
// the family.
bool IsInterbaseOrFirebird(KvMetaTypes::TServerType type)
{
    return type >= KvMetaTypes::sqlInterbase6 && type <= KvMetaTypes::sqlFirebird21;
}

} // namespace

// A value that is no index into the pool gives the default state instead of failing. The state is
// returned by value because a later Intern may move the vector's contents.
TSQLScanState TSQLUniSyn::StateOfLineState(int value)
{
    const TStatePool &pool = Pool();
    if (value < 0 || value >= int(pool.states.size()))
        return TSQLScanState();
    return pool.states[size_t(value)];
}

// ---- construction and styles ----------------------------------------------

TSQLUniSyn::TSQLUniSyn(QObject *parent) : QsciLexerCustom(parent)
{
    // An interval of 0 lets a tick come whenever the event loop has nothing else waiting.
    // styleText starts the timer and FoldSlice stops it.
    m_foldTimer = new QTimer(this);
    m_foldTimer->setInterval(0);
    connect(m_foldTimer, &QTimer::timeout, this, &TSQLUniSyn::FoldSlice);
    m_links.OnChange = [this] { LinksChanged(); };
    UpdateLinkCase();
    SetStatementStartTags(TSQLLexerDefinition::Instance().StatementStartTags());
}

TSQLUniSyn::~TSQLUniSyn() = default;

// ---- editors --------------------------------------------------------------

void TSQLUniSyn::setEditor(QsciScintilla *editor)
{
    // QsciLexerCustom styles only the last editor given the lexer; here each
    // editor's own request for styling is answered for that editor.
    QsciLexer::setEditor(editor);
    std::erase_if(m_editors, [](const std::unique_ptr<TEditorEntry> &e) { return e->Editor.isNull(); });
    // An editor that already has an entry keeps its signal connections, even if it used another
    // lexer in between. Connecting again would style each request twice.
    if (!editor || EntryOf(editor))
        return;
    auto entry = std::make_unique<TEditorEntry>();
    entry->Editor = editor;
    m_editors.push_back(std::move(entry));
    // The raw editor pointer may be captured because it is the sender: the connection ends when
    // the editor is destroyed.
    connect(editor, &SB::SCN_STYLENEEDED, this,
            [this, editor](int position) { StyleNeeded(editor, position); });
    // After a scroll the lines now on screen get their kept levels first.
    connect(editor, &SB::SCN_UPDATEUI, this, [this, editor](int updated) {
        // The entry is looked up at each signal rather than captured, as the list of entries may
        // have changed since the connection was made.
        TEditorEntry *e = EntryOf(editor);
        if (e && e->PendingLow < e->PendingHigh && (updated & SB::SC_UPDATE_V_SCROLL) &&
            editor->lexer() == this) {
            int first = 0, last = 0;
            ScreenLines(editor, first, last);
            HandOverLevels(*e, first, last, 0);
        }
    });
}

// Inside a TTarget scope this is the editor named there; otherwise it is the last one given to the
// lexer.
QsciScintilla *TSQLUniSyn::Target() const
{
    return m_target ? m_target.data() : editor();
}

// Remembers the previous target so that scopes can nest: a query for one editor made while another
// is being styled puts the outer target back when it ends. A null lexer makes the scope do
// nothing.
TSQLUniSyn::TTarget::TTarget(TSQLUniSyn *lexer, QsciScintilla *editor) : m_lexer(lexer)
{
    if (lexer) {
        m_previous = lexer->m_target;
        lexer->m_target = editor;
    }
}

TSQLUniSyn::TTarget::~TTarget()
{
    if (m_lexer)
        m_lexer->m_target = m_previous;
}

// The entries are held by pointer, so the result stays valid when the list grows; it ends when the
// entry is erased after its editor is gone.
TSQLUniSyn::TEditorEntry *TSQLUniSyn::EntryOf(const QsciScintilla *editor)
{
    for (const std::unique_ptr<TEditorEntry> &e : m_editors)
        if (e->Editor == editor)
            return e.get();
    return nullptr;
}

// An entry outlives a change of lexer, so the editor's current lexer is checked as well.
QList<QsciScintilla *> TSQLUniSyn::Editors() const
{
    QList<QsciScintilla *> editors;
    for (const std::unique_ptr<TEditorEntry> &e : m_editors)
        if (e->Editor && e->Editor->lexer() == this)
            editors.append(e->Editor.data());
    return editors;
}

// Hooks for an editor without an entry are dropped, so the lexer must be set on the editor first.
void TSQLUniSyn::SetEditorHooks(QsciScintilla *editor, TRangeStyledHook rangeStyled,
                                TIdentifiersHook identifiers)
{
    if (TEditorEntry *e = EntryOf(editor)) {
        e->RangeStyled = std::move(rangeStyled);
        e->Identifiers = std::move(identifiers);
    }
}

void TSQLUniSyn::StyleNeeded(QsciScintilla *editor, int position)
{
    // An editor that has gone over to another lexer is not styled here.
    if (editor->lexer() != this)
        return;
    // styleText and its helpers reach the editor through Target(), which without this scope could
    // be another editor sharing the lexer.
    TTarget target(this, editor);
    // From the start of the line where the styled text ends, as
    // QsciLexerCustom does.
    const long styled = editor->SendScintilla(SB::SCI_GETENDSTYLED);
    // Scan states exist only at line ends, so styling has to begin at a line start. If the styled
    // text ends at 130 in a line that starts at 120 and 200 is wanted, the range is 120 to 200.
    const long line = editor->SendScintilla(SB::SCI_LINEFROMPOSITION, (unsigned long)styled);
    const long start = editor->SendScintilla(SB::SCI_POSITIONFROMLINE, (unsigned long)line);
    if (start != position)
        styleText(int(start), position);
}

QString TSQLUniSyn::description(int style) const
{
    if (style < 0 || style >= SQLStyleCount)
        return QString();
    return SQLStyleNames().at(style);
}

namespace
{

// Returns the first definition for the style, or null when there is none, which the callers below
// must handle.
const TSQLLexerStyleDef *LexerStyleOf(int style)
{
    for (int i = 0; i < SQLLexerStyleCount; ++i)
        if (SQLLexerStyleDef(i).style == style)
            return &SQLLexerStyleDef(i);
    return nullptr;
}

} // namespace

QColor TSQLUniSyn::defaultColor(int style) const
{
    const TSQLLexerStyleDef *def = LexerStyleOf(style);
    // A style without a definition, or without a text colour of its own, takes the colour of the
    // first definition. defaultPaper does the same for the background.
    if (!def || def->fore == clNone)
        def = &SQLLexerStyleDef(0);
    return kv::ColorToQColor(def->fore);
}

QColor TSQLUniSyn::defaultPaper(int style) const
{
    const TSQLLexerStyleDef *def = LexerStyleOf(style);
    if (!def || def->back == clNone)
        def = &SQLLexerStyleDef(0);
    return kv::ColorToQColor(def->back);
}

// The size is set in pixels, not points, so it does not follow the screen's resolution. A style
// without a definition gets the plain font.
QFont TSQLUniSyn::defaultFont(int style) const
{
    QFont font(QString::fromLatin1(SQLDefaultFontName));
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(SQLDefaultFontPixelHeight);
    if (const TSQLLexerStyleDef *def = LexerStyleOf(style)) {
        font.setBold(def->bold);
        font.setItalic(def->italic);
        font.setUnderline(def->underline);
    }
    return font;
}

// ---- server type and links ------------------------------------------------

void TSQLUniSyn::SetServerType(TServerType value)
{
    if (value != m_serverType) {
        m_serverType = value;
        // The order matters: link case and type are up to date when OnInitLexer runs, and Loaded
        // comes last so that the scanner and the restyling take in what the callback set.
        UpdateLinkCase();
        if (OnInitLexer)
            OnInitLexer(this, m_serverType, m_sqlDialect);
        Loaded();
    }
    // Done even when the type is unchanged, because AssignServerType sets the type without
    // touching the quote character.
    switch (value) {
    case KvMetaTypes::sqlMSSQL7:
    case KvMetaTypes::sqlMSSQL2K:
    case KvMetaTypes::sqlMSSQL_CS:
    case KvMetaTypes::sqlMSSQL_CI:
        m_quoteChar = QLatin1Char(']');
        break;
    case KvMetaTypes::sqlMySQL:
    case KvMetaTypes::sqlMySQL5:
        m_quoteChar = QLatin1Char('`');
        break;
    case KvMetaTypes::sqlPostgreSQL:
    case KvMetaTypes::sqlDB2:
        m_quoteChar = QLatin1Char('"');
        break;
    default:
        break;
    }
}

// Sets the type and the link case only: OnInitLexer is not called, the statement starters are not
// worked out again and no editor is restyled.
void TSQLUniSyn::AssignServerType(TServerType value)
{
    m_serverType = value;
    UpdateLinkCase();
}

void TSQLUniSyn::SetSQLDialect(int value)
{
    if (value == m_sqlDialect)
        return;
    m_sqlDialect = value;
    if (OnInitLexer)
        OnInitLexer(this, m_serverType, m_sqlDialect);
    Loaded();
}

void TSQLUniSyn::SetCapitalizeLinks(bool value)
{
    if (value == m_capitalizeLinks)
        return;
    m_capitalizeLinks = value;
    // The prepared lookup lists were built under the other case rule, so the next IsLink must
    // rebuild them.
    m_linksDirty = true;
    UpdateLinkCase();
}

void TSQLUniSyn::UpdateLinkCase()
{
    const bool insensitive = m_serverType == KvMetaTypes::sqlMSSQL_CI ||
                             m_serverType == KvMetaTypes::sqlMySQL ||
                             m_serverType == KvMetaTypes::sqlMySQL5 || m_capitalizeLinks;
    m_links.SetCaseSensitive(!insensitive);
}

// Runs when the link list reports a change. Names are changed to upper case in place, which raises
// no further report, and then compared with the last snapshot item by item. With capitalising on
// and a snapshot of EMP, setting emp becomes EMP and nothing is restyled. The same names in
// another order do count as a change.
void TSQLUniSyn::LinksChanged()
{
    QStringList &items = m_links.ItemsInPlace();
    if (m_capitalizeLinks)
        for (QString &item : items)
            item = item.toUpper();
    const Qt::CaseSensitivity cs = m_capitalizeLinks ? Qt::CaseInsensitive : Qt::CaseSensitive;
    bool same = items.size() == m_linkSnapshot.size();
    for (int i = 0; same && i < items.size(); ++i)
        same = items[i].compare(m_linkSnapshot[i], cs) == 0;
    if (same)
        return;
    m_linkSnapshot = items;
    m_linksDirty = true;
    // Identifiers reach the hooks only when text is styled, so a new set of links shows only after
    // styling again.
    Invalidate();
}

// Builds both lookups from one copy of the items: a sorted list for exact matches and a set of
// case-folded names for the rest. The link list itself is not changed.
void TSQLUniSyn::PrepareLinks()
{
    QStringList items = m_links.Items();
    if (m_capitalizeLinks)
        for (QString &item : items)
            item = item.toUpper();
    // IsLink uses a binary search with the same default ordering, so the sort must keep to that
    // ordering.
    std::sort(items.begin(), items.end());
    m_preparedExact = items;
    m_preparedFolded.clear();
    for (const QString &item : std::as_const(items))
        m_preparedFolded.insert(item.toCaseFolded());
    m_linkSnapshot = m_links.Items();
    m_linksDirty = false;
}

// A callback in OnLinkCheck replaces the list lookup altogether. Otherwise no name is a link while
// the list is being updated, and the lookups are rebuilt here, on first use after a change, rather
// than at each change.
bool TSQLUniSyn::IsLink(const QString &name, bool caseSensitive)
{
    if (OnLinkCheck)
        return OnLinkCheck(this, name, caseSensitive);
    if (m_links.UpdateCount() > 0)
        return false;
    if (m_linksDirty)
        PrepareLinks();
    const QString key = m_capitalizeLinks ? name.toUpper() : name;
    // Capitalising overrides the caller's wish for an exact match, since the letter case of the
    // listed names is lost by then.
    const bool sensitive = caseSensitive && !m_capitalizeLinks;
    m_links.SetCaseSensitive(sensitive);
    if (sensitive)
        return std::binary_search(m_preparedExact.cbegin(), m_preparedExact.cend(), key);
    return m_preparedFolded.contains(key.toCaseFolded());
}

void TSQLUniSyn::SetStatementStartTags(const QStringList &tags)
{
    m_statementStartTags = tags;
    Loaded();
}

// Brings the scanner in line with the server type and the start tags, then restyles. Whatever
// changes either of them has to end here, or the scanner would go on with the old starters.
void TSQLUniSyn::Loaded()
{
    // Filters a copy, so that SET is a starter again once the server type leaves the InterBase and
    // Firebird family.
    QStringList starters = m_statementStartTags;
    if (IsInterbaseOrFirebird(m_serverType))
        starters.removeIf(
            [](const QString &s) { return s.compare(QLatin1String("SET"), Qt::CaseInsensitive) == 0; });
    m_scanner.SetStatementStarters(starters);
    // The definition names one "Any name" rule and one "Comment" rule.
    m_statementTracking = !m_statementStartTags.isEmpty();
    Invalidate();
}

void TSQLUniSyn::Invalidate()
{
    // Everything counts as unstyled again; Scintilla asks for what it shows.
    QList<QsciScintilla *> editors = Editors();
    // Covers an editor known to the base class that Editors() does not list.
    if (editors.isEmpty() && editor())
        editors.append(editor());
    for (QsciScintilla *ed : editors) {
        // Moves the end of the styled text back to 0. The repaint then makes Scintilla ask for
        // styles, which arrives at StyleNeeded.
        ed->SendScintilla(SB::SCI_STARTSTYLING, 0UL, 0L);
        ed->viewport()->update();
    }
}

// ---- styling --------------------------------------------------------------

qint64 TSQLUniSyn::DocumentLength() const
{
    return Target() ? Target()->SendScintilla(SB::SCI_GETLENGTH) : 0;
}

int TSQLUniSyn::LineCount() const
{
    return Target() ? int(Target()->SendScintilla(SB::SCI_GETLINECOUNT)) : 0;
}

// Needs a target editor, unlike the two methods above, so callers check for one first.
qint64 TSQLUniSyn::LineStart(int line) const
{
    return Target()->SendScintilla(SB::SCI_POSITIONFROMLINE, (unsigned long)line);
}

TSQLScanState TSQLUniSyn::StateBefore(int line) const
{
    if (line <= 0 || !Target())
        return TSQLScanState();
    return StateOfLineState(int(Target()->SendScintilla(SB::SCI_GETLINESTATE, (unsigned long)(line - 1))));
}

// Takes the scanner's output for one styleText run. Styles go into the caller's buffer and are
// sent in one piece afterwards, while line states go to the editor at each line end. Fold levels
// go there too, or into the entry when KeepLevels was called.
class TSQLUniSyn::TStyleSink : public TSQLScanSink
{
public:
    TStyleSink(QsciScintilla *editor, char *styles, qint64 base, int firstLine, bool collect)
        : m_editor(editor), m_styles(styles), m_base(base), m_line(firstLine), m_collect(collect)
    {
    }
    // Levels of lines outside [first, last] are kept in the entry.
    void KeepLevels(TEditorEntry *entry, int first, int last)
    {
        m_entry = entry;
        m_screenFirst = first;
        m_screenLast = last;
    }

    void Token(const TSQLToken &token, const TSQLScanState &) override
    {
        // The buffer is already filled with the default style. Token positions are document
        // positions: with a base of 1200, a token at 1205 starts at index 5.
        if (token.Style != ssDefault)
            std::memset(m_styles + (token.Start - m_base), char(token.Style), size_t(token.Length));
        if (m_collect && token.Type == sqtIdentifier)
            Identifiers.push_back(token);
    }

    // Must be called once for each line in order, since the sink counts the lines itself from the
    // first one.
    void LineEnd(qint64, const TSQLScanState &state, int startDepth, int minDepth) override
    {
        const int value = Pool().Intern(state);
        m_editor->SendScintilla(SB::SCI_SETLINESTATE, (unsigned long)m_line, long(value));
        const int level = FoldLevel(startDepth, minDepth, state.FoldDepth());
        const bool offScreen = m_entry && (m_line < m_screenFirst || m_line > m_screenLast);
        // Clearing the kept value matters here: a level kept from an earlier run would otherwise
        // replace the right one later.
        if (offScreen && level == int(m_editor->SendScintilla(SB::SCI_GETFOLDLEVEL, (unsigned long)m_line))) {
            // Unchanged (a line styled again): nothing to hand over.
            if (size_t(m_line) < m_entry->PendingLevels.size())
                m_entry->PendingLevels[size_t(m_line)] = -1;
        } else if (offScreen) {
            std::vector<int> &kept = m_entry->PendingLevels;
            if (size_t(m_line) >= kept.size())
                kept.resize(std::max(size_t(m_line) + 1, kept.size() + kept.size() / 2), -1);
            kept[size_t(m_line)] = level;
            // An empty range starts afresh at this line, and any other is widened to include it.
            // The range may therefore cover lines without a kept level.
            if (m_entry->PendingLow >= m_entry->PendingHigh) {
                m_entry->PendingLow = m_line;
                m_entry->PendingHigh = m_line + 1;
            } else {
                m_entry->PendingLow = std::min(m_entry->PendingLow, m_line);
                m_entry->PendingHigh = std::max(m_entry->PendingHigh, m_line + 1);
            }
        } else {
            // The level goes straight to the editor, so an older kept one must not follow it.
            if (m_entry && size_t(m_line) < m_entry->PendingLevels.size())
                m_entry->PendingLevels[size_t(m_line)] = -1;
            m_editor->SendScintilla(SB::SCI_SETFOLDLEVEL, (unsigned long)m_line, long(level));
        }
        ++m_line;
    }

    int Line() const { return m_line; }
    QVector<TSQLToken> Identifiers;

private:
    QsciScintilla *m_editor;
    char *m_styles;
    qint64 m_base;
    int m_line;
    bool m_collect;
    // Null until KeepLevels is called; all levels then go directly to the editor.
    TEditorEntry *m_entry = nullptr;
    int m_screenFirst = 0;
    int m_screenLast = -1;
};

// Styles whole lines covering start to end, then records line states and fold levels and tells the
// hooks. Token queries and later runs depend on the line states left here.
void TSQLUniSyn::styleText(int start, int end)
{
    QsciScintilla *ed = Target();
    if (!ed)
        return;
    const qint64 length = DocumentLength();
    const int lines = LineCount();
    const int firstLine = int(ed->SendScintilla(SB::SCI_LINEFROMPOSITION, (unsigned long)start));
    const qint64 from = LineStart(firstLine);
    const qint64 last = std::max<qint64>(from, std::min<qint64>(end, length) - 1);
    const int lastLine = int(ed->SendScintilla(SB::SCI_LINEFROMPOSITION, (unsigned long)last));
    const qint64 to = lastLine + 1 < lines ? LineStart(lastLine + 1) : length;

    // The scanner carries this state forward, so after Scan it holds the state at the end of the
    // range.
    TSQLScanState state = StateBefore(firstLine);
    const qint64 count = std::max<qint64>(0, to - from);
    m_styles.assign(size_t(count), char(ssDefault));
    // The editor's own hooks, copied: they may change what this lexer holds.
    TRangeStyledHook rangeStyled;
    TIdentifiersHook identifiers;
    TEditorEntry *entry = EntryOf(ed);
    if (entry) {
        rangeStyled = entry->RangeStyled;
        identifiers = entry->Identifiers;
    }
    TStyleSink sink(ed, m_styles.data(), from, firstLine, bool(OnIdentifiers) || bool(identifiers));
    bool keeping = false;
    if (entry && entry->IdleFolding) {
        int first = 0, last = 0;
        ScreenLines(ed, first, last);
        // Levels are kept back only if part of the range is off the screen.
        keeping = firstLine < first || lastLine > last;
        // When the whole range is on screen the sink knows no entry and cannot clear older kept
        // levels, so they are cleared here.
        if (keeping)
            sink.KeepLevels(entry, first, last);
        else if (entry->PendingLow < entry->PendingHigh)
            for (int l = firstLine; l <= lastLine && size_t(l) < entry->PendingLevels.size(); ++l)
                entry->PendingLevels[size_t(l)] = -1;
    }
    if (count > 0) {
        // Points into the document itself without a copy, so the text must not change until the
        // scan is done.
        const char *text = reinterpret_cast<const char *>(
            ed->SendScintilla(SB::SCI_GETRANGEPOINTER, (unsigned long)from, long(count)));
        m_scanner.Scan(text, count, from, state, sink, to == length);
        // Sets where the styles that follow are written; sending them moves the end of the styled
        // text to the end of the range.
        ed->SendScintilla(SB::SCI_STARTSTYLING, (unsigned long)from, 0L);
        ed->SendScintilla(SB::SCI_SETSTYLINGEX, (unsigned long)count, m_styles.data());
        m_styledBytes += count;
    }
    // The empty last line after a final line break.
    if (to == length && sink.Line() == lines - 1) {
        const int depth = state.FoldDepth();
        ed->SendScintilla(SB::SCI_SETLINESTATE, (unsigned long)(lines - 1), long(Pool().Intern(state)));
        ed->SendScintilla(SB::SCI_SETFOLDLEVEL, (unsigned long)(lines - 1),
                          long(FoldLevel(depth, depth, depth)));
        if (entry && size_t(lines - 1) < entry->PendingLevels.size())
            entry->PendingLevels[size_t(lines - 1)] = -1;
    }
    if (keeping && entry->PendingLow < entry->PendingHigh && !m_foldTimer->isActive())
        m_foldTimer->start();
    // The hooks run after all styles and states are in place, and the entry is not used from here
    // on. A hook may therefore ask for tokens, style more text or change the hooks.
    if (rangeStyled)
        rangeStyled(from, to);
    if (identifiers && !sink.Identifiers.isEmpty())
        identifiers(sink.Identifiers);
    if (OnRangeStyled)
        OnRangeStyled(this, from, to);
    if (OnIdentifiers && !sink.Identifiers.isEmpty())
        OnIdentifiers(this, sink.Identifiers);
}

// ---- fold levels in idle time ------------------------------------------------

void TSQLUniSyn::ScreenLines(QsciScintilla *editor, int &first, int &last)
{
    // Folding hides lines, so screen rows are translated into document lines. One line of margin
    // is added on both sides: first is -1 when the text is shown from its top, and last may lie
    // beyond the last line, so users of the range must bound it.
    const long top = editor->SendScintilla(SB::SCI_GETFIRSTVISIBLELINE);
    const long shown = editor->SendScintilla(SB::SCI_LINESONSCREEN);
    first = int(editor->SendScintilla(SB::SCI_DOCLINEFROMVISIBLE, (unsigned long)top)) - 1;
    last = int(editor->SendScintilla(SB::SCI_DOCLINEFROMVISIBLE, (unsigned long)(top + shown + 1))) + 1;
}

// Sends kept fold levels to the editor in one of two ways. With first at 0 or above it sends those
// between first and last; with a negative first it works upwards from the start of the pending
// range until the time budget is spent. Returns false once nothing is pending.
bool TSQLUniSyn::HandOverLevels(TEditorEntry &entry, int first, int last, qint64 budgetNs)
{
    QsciScintilla *ed = entry.Editor.data();
    std::vector<int> &kept = entry.PendingLevels;
    if (!ed || entry.PendingLow >= entry.PendingHigh) {
        entry.PendingLow = entry.PendingHigh = 0;
        return false;
    }
    // Lines from the one that holds the end of the styled text on were made
    // unstyled by an edit since their levels were kept (and may have moved):
    // their levels are dropped.
    const long styled = ed->SendScintilla(SB::SCI_GETENDSTYLED);
    // With everything styled all lines count. Otherwise the line holding the end of the styled
    // text is the first one left out.
    const int valid = styled >= ed->SendScintilla(SB::SCI_GETLENGTH)
                          ? int(ed->SendScintilla(SB::SCI_GETLINECOUNT))
                          : int(ed->SendScintilla(SB::SCI_LINEFROMPOSITION, (unsigned long)styled));
    const int high = std::min({entry.PendingHigh, valid, int(kept.size())});
    auto give = [&](int line) {
        const int level = kept[size_t(line)];
        if (level >= 0) {
            // Cleared before the call, so that a level is sent only once even if the editor's
            // reaction leads back here.
            kept[size_t(line)] = -1;
            ed->SendScintilla(SB::SCI_SETFOLDLEVEL, (unsigned long)line, long(level));
        }
    };
    if (first >= 0) {
        // The pending range stays as it is; the idle pass later skips the lines already served
        // because their entries are -1.
        for (int line = std::max(first, entry.PendingLow); line <= last && line < high; ++line)
            give(line);
        return true;
    }
    QElapsedTimer clock;
    clock.start();
    int line = entry.PendingLow;
    for (; line < high; ++line) {
        give(line);
        // The clock is read only at every 64th line (63, 127 and so on) to keep its cost low, so a
        // slice can run somewhat past its budget. The extra step counts the current line as done
        // before leaving the loop.
        if ((line & 63) == 63 && clock.nsecsElapsed() >= budgetNs) {
            ++line;
            break;
        }
    }
    entry.PendingLow = line;
    if (line >= high) {
        // Done, apart from the dropped levels.
        for (int l = high; l < entry.PendingHigh && size_t(l) < kept.size(); ++l)
            kept[size_t(l)] = -1;
        entry.PendingLow = entry.PendingHigh = 0;
        return false;
    }
    return true;
}

void TSQLUniSyn::FoldSlice()
{
    // About a frame's worth of work per tick, so that input and painting
    // go on in between.
    constexpr qint64 kSliceNs = 4'000'000;
    bool more = false;
    // Must come before the loop, which uses the editor of each entry with pending levels without
    // testing it.
    std::erase_if(m_editors, [](const std::unique_ptr<TEditorEntry> &e) { return e->Editor.isNull(); });
    for (const std::unique_ptr<TEditorEntry> &e : m_editors) {
        if (e->PendingLow >= e->PendingHigh)
            continue;
        // The levels were worked out by this lexer and would be wrong for an editor that now uses
        // another.
        if (e->Editor->lexer() != this) {
            e->PendingLow = e->PendingHigh = 0;
            continue;
        }
        int first = 0, last = 0;
        ScreenLines(e->Editor, first, last);
        // What the user sees comes first, then the rest in order. Each editor with pending levels
        // gets a time slice of its own.
        HandOverLevels(*e, first, last, 0);
        // The call stands before the test of more, so it is not skipped when an earlier editor
        // still has work.
        more = HandOverLevels(*e, -1, -1, kSliceNs) || more;
    }
    if (!more)
        m_foldTimer->stop();
}

void TSQLUniSyn::SetIdleFolding(QsciScintilla *editor, bool on)
{
    TEditorEntry *e = EntryOf(editor);
    if (!e || e->IdleFolding == on)
        return;
    // Levels still waiting are handed over before the switch, so no line lags behind once idle
    // folding is off.
    if (!on)
        FinishFolding(editor);
    e->IdleFolding = on;
}

bool TSQLUniSyn::FoldingPending(const QsciScintilla *editor) const
{
    for (const std::unique_ptr<TEditorEntry> &e : m_editors)
        if (e->Editor == editor)
            return e->PendingLow < e->PendingHigh;
    return false;
}

// The unlimited budget empties the pending range in one call, though levels of lines no longer
// styled are still dropped. A running timer finds nothing left and stops at its next tick.
void TSQLUniSyn::FinishFolding(QsciScintilla *editor)
{
    if (TEditorEntry *e = EntryOf(editor))
        HandOverLevels(*e, -1, -1, std::numeric_limits<qint64>::max());
}

// Keeps the editor's fold levels complete while the object lives. Scopes can nest: an inner one
// finds idle folding already off and so does not switch it on when it ends.
TSQLUniSyn::TEagerFolding::TEagerFolding(TSQLUniSyn *lexer, QsciScintilla *editor)
    : m_lexer(lexer), m_editor(editor)
{
    if (!lexer)
        return;
    if (TEditorEntry *e = lexer->EntryOf(editor)) {
        m_was = e->IdleFolding;
        lexer->SetIdleFolding(editor, false);
    }
}

TSQLUniSyn::TEagerFolding::~TEagerFolding()
{
    if (m_lexer && m_editor && m_was)
        m_lexer->SetIdleFolding(m_editor, true);
}

// ---- token queries --------------------------------------------------------

void TSQLUniSyn::EnsureStyled(qint64 position)
{
    QsciScintilla *ed = Target();
    const int line = int(ed->SendScintilla(SB::SCI_LINEFROMPOSITION, (unsigned long)position));
    const qint64 lineEnd = line + 1 < LineCount() ? LineStart(line + 1) : DocumentLength();
    const qint64 styled = ed->SendScintilla(SB::SCI_GETENDSTYLED);
    // Colouring starts where the styled text ends, not at the wanted line, because each line state
    // builds on the one before. The request comes back through StyleNeeded.
    if (styled < lineEnd)
        ed->SendScintilla(SB::SCI_COLOURISE, (unsigned long)styled, long(lineEnd));
}

int TSQLUniSyn::RestartLine(int line) const
{
    while (line > 0 && StateBefore(line).Mode != 0)
        --line;
    return line;
}

// Scans whole lines without changing the editor. The state is updated in place, so a caller can go
// on with the next line where this call stopped; an empty range leaves it as it was.
void TSQLUniSyn::ScanLines(int first, int last, TSQLScanState &state, TSQLScanSink &sink) const
{
    QsciScintilla *ed = Target();
    const qint64 length = DocumentLength();
    const qint64 from = LineStart(first);
    const qint64 to = last + 1 < LineCount() ? LineStart(last + 1) : length;
    if (to <= from)
        return;
    const char *text = reinterpret_cast<const char *>(
        ed->SendScintilla(SB::SCI_GETRANGEPOINTER, (unsigned long)from, long(to - from)));
    m_scanner.Scan(text, to - from, from, state, sink, to == length);
}

namespace
{

// Joins the pieces of a token that runs over several lines.
class TTokenFinder : public TSQLScanSink
{
public:
    explicit TTokenFinder(qint64 position) : m_position(position) {}

    void Token(const TSQLToken &piece, const TSQLScanState &) override
    {
        // The length runs from the start of the first piece to the end of this one: a piece at 100
        // with length 20, followed by one at 120 with length 15, gives a token at 100 with length
        // 35.
        if (piece.Continued && m_current.Start >= 0) {
            m_current.Length = piece.Start + piece.Length - m_current.Start;
            m_current.Continues = piece.Continues;
        } else {
            m_current = piece;
        }
        // Runs again for each added piece, so Found grows with its token and shows whether it
        // still continues.
        if (m_current.Start <= m_position && m_position < m_current.Start + m_current.Length)
            Found = m_current;
        else if (Found.Start >= 0 && Found.Start == m_current.Start)
            Found = m_current;
    }

    TSQLToken Found;

private:
    qint64 m_position;
    TSQLToken m_current;
};

// Notes two tokens at or before the position: the first in the scanned lines, and the last that
// starts a statement. Later pieces of a token are ignored, as they begin nothing.
class TStatementFinder : public TSQLScanSink
{
public:
    explicit TStatementFinder(qint64 position) : m_position(position) {}

    void Token(const TSQLToken &piece, const TSQLScanState &) override
    {
        if (piece.Continued || piece.Start > m_position)
            return;
        if (First < 0)
            First = piece.Start;
        if (piece.StartsStatement)
            Start = piece.Start;
    }

    qint64 First = -1;
    qint64 Start = -1;

private:
    qint64 m_position;
};

class TCollapseFinder : public TSQLScanSink
{
public:
    explicit TCollapseFinder(int startDepth) : m_min(startDepth) {}

    void Token(const TSQLToken &token, const TSQLScanState &state) override
    {
        if (FirstWord.Start < 0 && !token.Continued)
            FirstWord = token;
        // The scanner's state is the one after the token, so for a token that opens a range the
        // depth before it is one less.
        const int after = state.FoldDepth();
        // Keeps the outermost range still open. From depth 0, a token leading to 1 becomes the
        // opener; one leading on to 2 does not replace it, as 1 is above the minimum of 0. A
        // return to depth 0 closes the range and clears the opener.
        if (token.OpensRange && after - 1 <= m_min) {
            m_min = after - 1;
            Opener = token;
        } else if (after <= m_min) {
            m_min = after;
            Opener = TSQLToken();
        }
    }

    TSQLToken Opener;
    TSQLToken FirstWord;

private:
    int m_min;
};

} // namespace

// Scans from a line that begins outside any token, so a position deep inside a long comment still
// yields the whole comment. The result has a negative Start when the position is outside the text
// or no token covers it.
TSQLToken TSQLUniSyn::TokenAt(qint64 position)
{
    QsciScintilla *ed = Target();
    if (!ed || position < 0 || position >= DocumentLength())
        return TSQLToken();
    EnsureStyled(position);
    int line = int(ed->SendScintilla(SB::SCI_LINEFROMPOSITION, (unsigned long)position));
    const int first = RestartLine(line);
    TSQLScanState state = StateBefore(first);
    TTokenFinder finder(position);
    ScanLines(first, line, state, finder);
    // A comment or string that goes on below the line.
    const int lines = LineCount();
    // The state left by the previous scan carries over, so each further line adds its piece to the
    // same token until it ends or the text does.
    while (finder.Found.Start >= 0 && finder.Found.Continues && ++line < lines) {
        EnsureStyled(LineStart(line));
        ScanLines(line, line, state, finder);
    }
    return finder.Found;
}

// Start and Length count bytes, not characters, and the bytes are read as UTF-8.
QString TSQLUniSyn::TokenText(const TSQLToken &token) const
{
    QsciScintilla *ed = Target();
    if (!ed || token.Start < 0 || token.Length <= 0)
        return QString();
    const char *text = reinterpret_cast<const char *>(
        ed->SendScintilla(SB::SCI_GETRANGEPOINTER, (unsigned long)token.Start, long(token.Length)));
    return QString::fromUtf8(text, qsizetype(token.Length));
}

int TSQLUniSyn::TokenTypeAt(qint64 position)
{
    const TSQLToken token = TokenAt(position);
    return token.Start < 0 ? -1 : int(token.Type);
}

qint64 TSQLUniSyn::StatementStartAt(qint64 position)
{
    QsciScintilla *ed = Target();
    if (!ed || DocumentLength() == 0)
        return -1;
    // A position at or past the end of the text is taken as its last byte, so a caret at the very
    // end still finds its statement.
    position = std::clamp<qint64>(position, 0, DocumentLength() - 1);
    EnsureStyled(position);
    int line = int(ed->SendScintilla(SB::SCI_LINEFROMPOSITION, (unsigned long)position));
    qint64 first = -1;
    while (line >= 0) {
        const int restart = RestartLine(line);
        TSQLScanState state = StateBefore(restart);
        TStatementFinder finder(position);
        ScanLines(restart, line, state, finder);
        if (finder.Start >= 0)
            return finder.Start;
        // Each earlier group overwrites the value, so without any statement start the result is
        // the first token of the text, or -1 if it has none.
        if (finder.First >= 0)
            first = finder.First;
        line = restart - 1;
    }
    return first;
}

QString TSQLUniSyn::CollapsedText(int line)
{
    QsciScintilla *ed = Target();
    if (!ed || line < 0 || line >= LineCount())
        return QString();
    EnsureStyled(LineStart(line));
    TSQLScanState state = StateBefore(line);
    TCollapseFinder finder(state.FoldDepth());
    ScanLines(line, line, state, finder);
    // The token that opens the range still open at the line's end describes the fold best; without
    // one, the first token that begins on the line is used.
    const TSQLToken &word = finder.Opener.Start >= 0 ? finder.Opener : finder.FirstWord;
    if (word.Start < 0)
        return QStringLiteral("...");
    return TokenText(word) + QStringLiteral(" ...");
}
