#pragma once

// The SQL formatter behind the editor's Format command. It re-lays out
// data-manipulation statements (SELECT, INSERT, UPDATE, DELETE, EXECUTE)
// clause by clause, re-indents definitions and BEGIN ... END blocks by their
// nesting, wraps lines longer than the line width and leaves all other text
// as written. It changes blanks and line breaks only.
//
// TSQLFormat holds the engine; one subclass per dialect supplies the
// recognizer (SParser.h) and the dialect's words through virtual operations.
// The formatter uses no widget and runs without a display.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "gui/SParser.h"
#include "metadata/BaseMetaTypes.h"

class QObject;
class TSQLFormat;

// The output: lines that know the current column and wrap.
class TStringBuilder
{
public:
    explicit TStringBuilder(TSQLFormat *formatter);

    // Adds a piece of text; see the wrapping rules in the source.
    void Add(const QString &piece);
    QString GetText() const;
    // Column of the innermost open parenthesis; -1 when none or unbalanced.
    int LastOpenParenColumn() const;
    int LineCount() const { return int(m_lines.size()); }
    // A line break goes before the next piece.
    void BreakLine() { m_pendingBreak = true; }
    void Clear();

    bool PendingBreak() const { return m_pendingBreak; }
    // Length of the current line, the starting column included on the first line.
    int CurrentColumn() const;
    const QString &LastLine() const { return m_lines.last(); }
    bool LastLineBlank() const;
    // Replaces the blanks of a blank current line by the given indent.
    void SetBlankLineIndent(int indent);
    // Puts text (which may hold line breaks) in place of the first
    // occurrence of marker; false when the marker is not there.
    bool ReplaceMarker(const QString &marker, const QString &text);

    // The indent that a wrap of the current line would give the next line.
    int WrapIndent() const;
    // The line just started continues the line group, as a wrapped line does.
    void MarkContinuation() { m_continuationApplied = true; }

    int ContinuationIndent = 2;
    bool AllowContinuationIndent = true;
    // Columns that the first line starts right of (a selection).
    int FirstLineOffset = 0;

private:
    void AppendPart(const QString &part);
    void TrackParens(const QString &piece);

    TSQLFormat *m_formatter;
    QStringList m_lines;
    std::vector<int> m_parenColumns;
    bool m_unbalanced = false;
    bool m_pendingBreak = false;
    bool m_continuationApplied = false;
    QString m_lastPiece;
};

// Parse states.
enum : quint8 {
    psNone = 0,
    psCreate = 1,
    psAlter = 2,
    psDrop = 3,
    psBlock = 4,
    psAsWritten = 5,
    psTable = 6,
    psView = 7,
    psProcedure = 8,
    psFunction = 9,
    psTrigger = 10,
    psIndex = 11,
    psForeign = 12,
    psCheck = 13,
    psUser = 14,
    psRole = 15,
    psSynonym = 16,
    psSequence = 17,
    psType = 18,
    psTypeBody = 19,
    psTablespace = 20,
    psEndpoint = 21,
    psLogin = 22,
    psEvent = 23,
    psAggregate = 24,
    psDefault = 25,
    psRule = 26,
    psGrant = 27,
    psQueue = 28,
    psKey = 29,
    psCertificate = 30,
    psContract = 31,
    psService = 32,
    psRoute = 33,
    psPackage = 34,
    psDeclare = 35,
    psCluster = 36,
    psLibrary = 37,
    psOperator = 38,
    psDimension = 39,
    psProfile = 40,
    psRollback = 41,
    psRedo = 42,
    psLanguage = 43,
    psSchema = 44,
    psAssembly = 45,
    psAlterView = 46,
};

// Bits of FormatOptions.
enum : quint8 {
    foSubqueryLines = 1,
    foBlankBeforeParen = 2,
    foFormatDML = 4,
    foPlainParens = 16,
    foSelection = 32,
};

class TSQLFormat
{
public:
    // Sets the defaults (slot 1, "Create"). The recognizer is made on first use.
    explicit TSQLFormat(QObject *owner = nullptr);
    virtual ~TSQLFormat();
    TSQLFormat(const TSQLFormat &) = delete;
    TSQLFormat &operator=(const TSQLFormat &) = delete;

    quint8 KeywordCase = 0;
    quint8 IdentifierCase = 0;
    quint16 ClauseBreaks = 8191;
    quint16 ClauseInline = 0;
    quint8 LogicalOperatorStyle = 2;
    quint8 FormatOptions = foSubqueryLines | foFormatDML;
    int ClauseIndent = 2;
    int LineWidth = 150;
    // 0: the recognizer keeps its own width (4, and 1 for Oracle).
    int TabWidth = 0;
    quint8 ServerType = 0;
    std::function<void(quint8 oldState, quint8 newState)> OnStateChange;

    void SetText(const QString &text);
    // Formats from column 0. Text of blanks only is left as it is; the
    // result is then the text itself and the answer false.
    bool Format(QString &result);
    // Formats a selection that starts at the given column.
    bool FormatAt(int column, QString &result);

    QObject *Owner() const { return m_owner; }
    quint8 State() const { return m_state; }

    // Slots 2 to 22.
    virtual bool IsStatementBreak();
    virtual int GetLineWidth();
    virtual void CreateParser() = 0;
    virtual bool CanStartStatement();
    virtual void UpdateBlockDepth();
    virtual bool IsAlterWord(const QString &word);
    virtual bool IsBlockOpen(const QString &word);
    virtual bool IsBlockClose(const QString &word);
    virtual bool IsBlockStart(const QString &word);
    virtual bool IsBlockEnd(const QString &word);
    virtual bool IsStatementEnd(const QString &word);
    virtual int GetObjectWordLimit();
    virtual void UpdateState();
    virtual void DetectObjectKind(const QString &word);
    virtual void UpdateListMode();
    virtual bool KeepsLineBreaks();
    virtual QString GetGap();
    virtual QString GetTokenText();
    virtual bool IsClauseWord(const QString &word);
    // Whether a kept line break before the current token falls inside a
    // statement; startsOwnLine: the token begins a statement or clause.
    bool ContinuesStatement(bool startsOwnLine) const;
    // Words that begin a statement of their own (SET, IF, DECLARE, ...).
    virtual bool IsStatementWord(const QString &word);
    virtual bool IsWordPair(const QString &previous, const QString &word);
    virtual bool Execute(QString &result);

protected:
    // Called after the last token, before the result is put together.
    virtual void FinishRun() {}
    // The state of a DML statement that a subquery saves and restores.
    struct TDMLContext {
        quint8 Clause = ccNone;
        bool ClauseBreak = false;
        bool ClauseInline = false;
        int BaseIndent = 0;
        int ContentIndent = 0;
        bool NewLinePending = false;
        int ParenDepth = 0;
        bool HasDMLWord = false;
        int CaseDepth = 0;
        int CaseColumn = 0;
        std::vector<int> CaseColumns;
        bool SetPart = false; // opened by a set operator after ")"
    };

    void EnsureParser();
    // Resets the recognizer, the builder and the run state; false for a
    // text of blanks only.
    bool BeginRun();
    // Whether the current token keeps touching the previous one (see Separator).
    bool KeepsTouching() const;
    void ResetRun();
    void SetState(quint8 state);
    void SetStateAfter(quint8 state) { m_stateAfter = state; }
    void PushState(quint8 state) { m_stack.push_back(state); }
    quint8 PopState();
    // Word tests on the window.
    QString CurUpper() const { return m_parser->CurToken.UpperText(); }
    QString PrevUpper() const { return m_parser->PrevToken.UpperText(); }
    QString NextUpper() const { return m_parser->NextToken.UpperText(); }
    const TBigToken &Cur() const { return m_parser->CurToken; }
    const TBigToken &Prev() const { return m_parser->PrevToken; }
    const TBigToken &Next() const { return m_parser->NextToken; }
    bool StateChanged() const { return m_state != m_prevState; }
    static bool IsOneOf(const QString &word, std::initializer_list<const char *> words);

    // One token of the main loop: decides DML, updates the state, emits.
    void ProcessToken();
    void EmitDefinition();
    void EmitDML();
    void EmitDMLToken();
    void EmitClauseWord(bool first);
    void EndStatement();
    // A line break unless one is pending or nothing was written yet.
    QString NewLineText() const;
    // Line breaks to reproduce before a token that began a source line.
    QString SourceLineBreaks() const;
    int BlockIndent(bool blockOpen) const;
    int ParenIndent() const;
    QString ApplyCase(const QString &text, quint8 mode) const;
    QString KeywordText(const QString &text) const { return ApplyCase(text, KeywordCase); }
    // Starts a new output line at the indent (no empty line is made).
    void StartLine(int indent);
    QString Separator();
    // The token touches the one before it in the source, and one of them is
    // an operator or a dot: a blank between them could change the text.
    bool TouchesOperator() const;
    QString FinishResult();

    QObject *m_owner;
    QString m_text;
    std::unique_ptr<TSimpleSqlParser> m_parser;
    TStringBuilder m_builder;
    QStringList m_breakList;

    quint8 m_state = 0;
    quint8 m_prevState = 0;
    quint8 m_stateAfter = 0;
    std::vector<quint8> m_stack;
    int m_stateTokenCount = 0;
    int m_blockDepth = 0;
    int m_parenDepth = 0;
    quint8 m_listMode = 0;
    quint8 m_prevListMode = 0;
    int m_startColumn = 0;
    int m_defaultTabWidth = 4;
    bool m_lastEndedWithBreak = false;

    // DML statement mode
    bool m_inDML = false;
    bool m_dmlToken = false;
    TDMLContext m_dml;
    std::vector<TDMLContext> m_subqueries;
    bool m_subqueryStarts = false;
    // The next statement starts on a line already begun: its blanks are not copied.
    bool m_dropLeading = false;
    // The token's kept line break continues a statement.
    bool m_continuationBreak = false;

    quint8 m_prevKind = btkEmpty;
    quint8 m_curKind = btkEmpty;
    quint8 m_nextKind = btkEmpty;
};

class TMSSQLFormat : public TSQLFormat
{
public:
    explicit TMSSQLFormat(QObject *owner = nullptr);

    bool IsStatementBreak() override;
    int GetLineWidth() override;
    void CreateParser() override;
    bool CanStartStatement() override;
    void UpdateBlockDepth() override;
    bool IsBlockOpen(const QString &word) override;
    bool IsBlockClose(const QString &word) override;
    bool IsBlockStart(const QString &word) override;
    bool IsBlockEnd(const QString &word) override;
    bool IsStatementEnd(const QString &word) override;
    void DetectObjectKind(const QString &word) override;
    void UpdateListMode() override;
    QString GetTokenText() override;
    bool IsClauseWord(const QString &word) override;
    bool IsWordPair(const QString &previous, const QString &word) override;

protected:
    bool m_hasParameters = false;
};

// The formatter of a server type (its high bit ignored); nullptr for a type
// without one.
std::unique_ptr<TSQLFormat> CreateSQLFormatter(int serverType, QObject *owner = nullptr);
