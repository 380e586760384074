#pragma once

// The SQL highlighter of the editors: a QScintilla lexer that styles the
// text with the SQL lexer definition, keeps folding levels for BEGIN/CASE
// blocks and statements, keeps the list of link names (the object names the
// editor underlines), and answers token queries at text positions.
//
// Styling works on the document's UTF-8 bytes in place and only on what
// Scintilla asks for: a change restyles from its line on, down to the end
// of what is shown. Each line's Scintilla line state names the scanner
// state at its end, so styling and queries can restart at any line; there
// is no token list of the whole document. Everything here runs on the GUI
// thread, within styling or called from the editor.
//
// One highlighter serves any number of editors: each editor given it with
// setLexer is styled when it asks, and styling and queries work on the
// editor that asks (see TTarget), so the application's editors, diff views
// and previews share one set of rules, link names, fonts and colours.

#include "gui/SQLScanner.h"
#include "metadata/BaseMetaTypes.h"

#include <Qsci/qscilexercustom.h>

#include <QFont>
#include <QPointer>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTimer;

// The link names: a list of texts with update brackets and a change event.
class TLinkList
{
public:
    // Raised after every change made outside BeginUpdate/EndUpdate, and by
    // the EndUpdate that closes the outermost bracket.
    std::function<void()> OnChange;

    int Count() const { return int(m_items.size()); }
    const QString &Strings(int index) const { return m_items.at(index); }
    const QStringList &Items() const { return m_items; }
    void Add(const QString &text);
    void Clear();
    void SetItems(const QStringList &items);
    void BeginUpdate() { ++m_updateCount; }
    void EndUpdate();
    int UpdateCount() const { return m_updateCount; }
    bool CaseSensitive() const { return m_caseSensitive; }
    void SetCaseSensitive(bool value) { m_caseSensitive = value; }

    // For the owner: changes the items without raising the change event.
    QStringList &ItemsInPlace() { return m_items; }

private:
    void Changed();
    QStringList m_items;
    int m_updateCount = 0;
    bool m_caseSensitive = false;
};

class TSQLUniSyn : public QsciLexerCustom
{
    Q_OBJECT

public:
    using TServerType = KvMetaTypes::TServerType;

    explicit TSQLUniSyn(QObject *parent = nullptr);
    ~TSQLUniSyn() override;

    // Called by QsciScintilla::setLexer: the editor joins the ones this
    // highlighter styles (and nullptr when one leaves).
    void setEditor(QsciScintilla *editor) override;
    // The editor that styling and queries work on: the one a TTarget names,
    // else the last editor given this highlighter.
    QsciScintilla *Target() const;
    // Names the editor that styling and queries work on while it lives.
    class TTarget
    {
    public:
        TTarget(TSQLUniSyn *lexer, QsciScintilla *editor);
        ~TTarget();
        TTarget(const TTarget &) = delete;
        TTarget &operator=(const TTarget &) = delete;

    private:
        QPointer<TSQLUniSyn> m_lexer;
        QPointer<QsciScintilla> m_previous;
    };
    // The editors that have this highlighter now.
    QList<QsciScintilla *> Editors() const;
    // What one editor does with each range styled in it: the range (bytes
    // from..to), then its identifier tokens. Empty functions remove them.
    using TRangeStyledHook = std::function<void(qint64 from, qint64 to)>;
    using TIdentifiersHook = std::function<void(const QVector<TSQLToken> &identifiers)>;
    void SetEditorHooks(QsciScintilla *editor, TRangeStyledHook rangeStyled, TIdentifiersHook identifiers);

    const char *language() const override { return "SQL"; }
    // The style names: 0..23 the editor's, 24 "Field alias", 25 "Marked block".
    QString description(int style) const override;
    QColor defaultColor(int style) const override;
    QColor defaultPaper(int style) const override;
    QFont defaultFont(int style) const override;
    void styleText(int start, int end) override;

    // Loads the rules for a server type and dialect; raised when either changes.
    std::function<void(TSQLUniSyn *sender, TServerType serverType, int dialect)> OnInitLexer;
    // Replaces the link-list lookup when set.
    std::function<bool(TSQLUniSyn *sender, const QString &value, bool caseSensitive)> OnLinkCheck;
    // The identifier tokens of each range styled in any editor (Target()
    // names the editor); an editor's own hooks come first.
    std::function<void(TSQLUniSyn *sender, const QVector<TSQLToken> &identifiers)> OnIdentifiers;
    // Each range styled in any editor (bytes from..to), raised before its
    // OnIdentifiers.
    std::function<void(TSQLUniSyn *sender, qint64 from, qint64 to)> OnRangeStyled;

    TServerType ServerType() const { return m_serverType; }
    // A new type is stored, sets the link list's case rule and raises
    // OnInitLexer (the rules are reloaded); any type sets the quote
    // character of its family.
    void SetServerType(TServerType value);
    // Stores the type and the case rule only (the editor control's way).
    void AssignServerType(TServerType value);
    int SQLDialect() const { return m_sqlDialect; }
    void SetSQLDialect(int value);
    bool CapitalizeLinks() const { return m_capitalizeLinks; }
    void SetCapitalizeLinks(bool value);
    // The closing quote of quoted names: "]", "`" or '"'.
    QChar QuoteChar() const { return m_quoteChar; }

    TLinkList &Links() { return m_links; }
    // Whether `name` is in the link list (see OnLinkCheck). False while
    // the list is inside BeginUpdate. With CapitalizeLinks names compare
    // in upper case, whatever the caller asks.
    bool IsLink(const QString &name, bool caseSensitive);

    // The tags of the "Statement Start" rule, as a loaded definition gives
    // them; Loaded() derives the statement starters from them.
    void SetStatementStartTags(const QStringList &tags);
    const QStringList &StatementStartTags() const { return m_statementStartTags; }
    // After the rules were (re)loaded: the starters are the tags, without
    // "SET" for the InterBase and Firebird types; statement tracking is on.
    void Loaded();
    const QStringList &StatementStarters() const { return m_scanner.StatementStarters(); }
    bool StatementTracking() const { return m_statementTracking; }

    // Token queries at a document position (bytes). They restart the scan
    // at the nearest line that allows it. An empty token (Start -1) when
    // no token covers the position.
    TSQLToken TokenAt(qint64 position);
    QString TokenText(const TSQLToken &token) const;
    int TokenTypeAt(qint64 position);
    // The start of the statement of the token at (or last before) the
    // position: the nearest statement-starting token at or before it, or
    // the first token of the text.
    qint64 StatementStartAt(qint64 position);

    // The text a folded block shows on its header line: the word that
    // opens its range followed by " ..." (the "%S0 ..." form).
    QString CollapsedText(int line);

    // Fold levels in idle time. For an editor that asks for it, styling
    // gives Scintilla at once only the fold levels of the lines on screen
    // (and of the line on either side); the levels of the other styled
    // lines are kept and handed over in short slices from a zero timer,
    // the lines then on screen first. Each changed level costs Scintilla a
    // change notice and a margin update, so a first styling of a long
    // script (a jump to its end) would otherwise spend most of its time
    // there. A level kept for a line that an edit has since made unstyled
    // again is dropped: the line gets a new one when it is styled.
    void SetIdleFolding(QsciScintilla *editor, bool on);
    // Whether kept levels still wait to be handed over.
    bool FoldingPending(const QsciScintilla *editor) const;
    // Hands every kept level over now.
    void FinishFolding(QsciScintilla *editor);
    // While it lives, the editor's levels are complete and styling sets
    // them at once (for fold commands, which read the levels of lines far
    // beyond the screen and may style further lines as they go).
    class TEagerFolding
    {
    public:
        TEagerFolding(TSQLUniSyn *lexer, QsciScintilla *editor);
        ~TEagerFolding();
        TEagerFolding(const TEagerFolding &) = delete;
        TEagerFolding &operator=(const TEagerFolding &) = delete;

    private:
        QPointer<TSQLUniSyn> m_lexer;
        QPointer<QsciScintilla> m_editor;
        bool m_was = false;
    };

    // Bytes styled since the counter was last reset (for measurements).
    qint64 StyledBytes() const { return m_styledBytes; }
    void ResetStyledBytes() { m_styledBytes = 0; }

    static const QStringList &TokenTypeNames() { return SQLTokenTypeNames(); }

    // The scanner state a line state value stands for.
    static TSQLScanState StateOfLineState(int value);

private:
    class TStyleSink;
    struct TEditorEntry {
        QPointer<QsciScintilla> Editor;
        TRangeStyledHook RangeStyled;
        TIdentifiersHook Identifiers;
        bool IdleFolding = false;
        // Levels not yet given to Scintilla, by line (-1: none); entries
        // may stand only in [PendingLow, PendingHigh).
        std::vector<int> PendingLevels;
        int PendingLow = 0;
        int PendingHigh = 0;
    };
    // The lines whose levels go to Scintilla at once: those on screen and
    // one on either side.
    static void ScreenLines(QsciScintilla *editor, int &first, int &last);
    // Hands over kept levels of valid lines: those in [first, last], or,
    // with first < 0, from the lowest on until the time budget is spent.
    // Answers whether levels are still kept.
    bool HandOverLevels(TEditorEntry &entry, int first, int last, qint64 budgetNs);
    void FoldSlice();
    TEditorEntry *EntryOf(const QsciScintilla *editor);
    void StyleNeeded(QsciScintilla *editor, int position);
    void LinksChanged();
    void PrepareLinks();
    void UpdateLinkCase();
    void Invalidate();
    TSQLScanState StateBefore(int line) const;
    int RestartLine(int line) const;
    void EnsureStyled(qint64 position);
    qint64 LineStart(int line) const;
    int LineCount() const;
    qint64 DocumentLength() const;
    // Scans lines first..last (inclusive) from `state`.
    void ScanLines(int first, int last, TSQLScanState &state, TSQLScanSink &sink) const;

    TSQLScanner m_scanner;
    TServerType m_serverType = KvMetaTypes::sqlMySQL;
    int m_sqlDialect = 0;
    bool m_capitalizeLinks = true;
    QChar m_quoteChar = QLatin1Char('"');
    TLinkList m_links;
    QStringList m_linkSnapshot;
    bool m_linksDirty = true;
    QStringList m_preparedExact;
    QSet<QString> m_preparedFolded;
    QStringList m_statementStartTags;
    bool m_statementTracking = false;
    std::string m_styles;
    qint64 m_styledBytes = 0;
    std::vector<std::unique_ptr<TEditorEntry>> m_editors;
    QTimer *m_foldTimer = nullptr;
    QPointer<QsciScintilla> m_target;
};
