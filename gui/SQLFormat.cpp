#include "gui/SQLFormat.h"

#include <climits>

namespace
{

QString Blanks(int count)
{
    return count > 0 ? QString(count, QLatin1Char(' ')) : QString();
}

bool IsBreakChar(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029);
}

bool IsBlankText(QStringView text)
{
    for (QChar c : text)
        if (c != u' ' && c != u'\t')
            return false;
    return true;
}

int LeadingBlankCount(const QString &line)
{
    int n = 0;
    while (n < line.size() && (line[n] == u' ' || line[n] == u'\t'))
        ++n;
    return n;
}

void ChopTrailingBlanks(QString &line)
{
    qsizetype n = line.size();
    while (n > 0 && (line[n - 1] == u' ' || line[n - 1] == u'\t'))
        --n;
    line.truncate(n);
}

QString TrimLeftBlanks(const QString &text)
{
    return text.mid(LeadingBlankCount(text));
}

// Splits at CR LF, CR, LF and the Unicode line and paragraph separators.
// endsWithBreak tells that the text ended with a break (no empty last part).
QStringList SplitLines(const QString &text, bool &endsWithBreak)
{
    QStringList parts;
    QString current;
    endsWithBreak = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (IsBreakChar(c)) {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            parts.append(current);
            current.clear();
            if (i == text.size() - 1)
                endsWithBreak = true;
        } else {
            current.append(c);
        }
    }
    if (!endsWithBreak)
        parts.append(current);
    return parts;
}

int CountLineBreaks(const QString &text)
{
    bool ends = false;
    return int(SplitLines(text, ends).size()) - (ends ? 0 : 1);
}

bool HasWhitespace(const QString &text)
{
    for (QChar c : text)
        if (c.isSpace())
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Output

TStringBuilder::TStringBuilder(TSQLFormat *formatter) : m_formatter(formatter)
{
    Clear();
}

void TStringBuilder::Clear()
{
    m_lines = QStringList{QString()};
    m_parenColumns.clear();
    m_unbalanced = false;
    m_pendingBreak = false;
    m_continuationApplied = false;
    m_lastPiece.clear();
}

int TStringBuilder::CurrentColumn() const
{
    if (m_pendingBreak)
        return 0;
    return int(m_lines.last().size()) + (m_lines.size() == 1 ? FirstLineOffset : 0);
}

bool TStringBuilder::LastLineBlank() const
{
    return IsBlankText(m_lines.last());
}

void TStringBuilder::SetBlankLineIndent(int indent)
{
    if (m_lines.size() == 1)
        indent -= FirstLineOffset;
    m_lines.last() = Blanks(indent);
}

bool TStringBuilder::ReplaceMarker(const QString &marker, const QString &text)
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const qsizetype at = m_lines[i].indexOf(marker);
        if (at < 0)
            continue;
        const QString before = m_lines[i].left(at);
        const QString after = m_lines[i].mid(at + marker.size());
        bool endsWithBreak = false;
        QStringList parts = SplitLines(text, endsWithBreak);
        if (endsWithBreak || parts.isEmpty())
            parts.append(QString());
        parts.first().prepend(before);
        parts.last().append(after);
        m_lines.removeAt(i);
        for (qsizetype j = 0; j < parts.size(); ++j)
            m_lines.insert(i + j, parts[j]);
        return true;
    }
    return false;
}

QString TStringBuilder::GetText() const
{
    return m_lines.join(QStringLiteral("\r\n"));
}

int TStringBuilder::LastOpenParenColumn() const
{
    return m_unbalanced || m_parenColumns.empty() ? -1 : m_parenColumns.back();
}

void TStringBuilder::TrackParens(const QString &piece)
{
    const QString trimmed = piece.trimmed();
    if (trimmed == QLatin1String("(")) {
        const QString &line = m_lines.last();
        const int offset = m_lines.size() == 1 ? FirstLineOffset : 0;
        m_parenColumns.push_back(int(line.lastIndexOf(u'(')) + offset);
    } else if (trimmed == QLatin1String(")")) {
        if (m_parenColumns.empty())
            m_unbalanced = true;
        else
            m_parenColumns.pop_back();
    }
}

int TStringBuilder::WrapIndent() const
{
    int indent = LeadingBlankCount(m_lines.last()) + (m_lines.size() == 1 ? FirstLineOffset : 0);
    if (AllowContinuationIndent && !m_continuationApplied)
        indent += ContinuationIndent;
    return indent;
}

// A piece goes after a pending line break. When it would make the current
// line longer than the formatter's line width, and that line holds more
// than blanks, it starts a new line, indented like the current line plus,
// on the first wrap of a line group, the continuation indent. A "." or ","
// (or a piece after ".") is never parted from its neighbour: the piece
// before it moves along when it ends the line, and otherwise nothing wraps.
void TStringBuilder::Add(const QString &piece)
{
    if (piece.isEmpty())
        return;
    if (m_pendingBreak) {
        m_lines.append(QString());
        m_pendingBreak = false;
        m_continuationApplied = false;
    }
    bool endsWithBreak = false;
    const QStringList parts = SplitLines(piece, endsWithBreak);
    const QString first = parts.isEmpty() ? QString() : parts.first();

    bool wrapped = false;
    const int width = m_formatter ? m_formatter->GetLineWidth() : INT_MAX;
    const qsizetype last = m_lines.size() - 1;
    if (!first.isEmpty() && !IsBlankText(m_lines[last]) &&
        qint64(CurrentColumn()) + first.size() > qint64(width)) {
        const QString trimmed = piece.trimmed();
        const bool glued = trimmed == QLatin1String(".") || trimmed == QLatin1String(",") ||
                           m_lastPiece.trimmed() == QLatin1String(".");
        auto indentFor = [&](const QString &line) {
            int indent = LeadingBlankCount(line) + (last == 0 ? FirstLineOffset : 0);
            if (AllowContinuationIndent && !m_continuationApplied) {
                indent += ContinuationIndent;
                m_continuationApplied = true;
            }
            return indent;
        };
        if (glued) {
            QString &line = m_lines[last];
            const qsizetype keep = line.size() - m_lastPiece.size();
            if (!m_lastPiece.isEmpty() && !m_lastPiece.contains(u'\n') && !m_lastPiece.contains(u'\r') &&
                line.endsWith(m_lastPiece) && !IsBlankText(QStringView(line).left(keep))) {
                const QString moved = TrimLeftBlanks(m_lastPiece);
                const int indent = indentFor(line);
                line.truncate(keep);
                ChopTrailingBlanks(line);
                m_lines.append(Blanks(indent) + moved + first);
                wrapped = true;
            }
        } else {
            const int indent = indentFor(m_lines[last]);
            ChopTrailingBlanks(m_lines[last]);
            m_lines.append(Blanks(indent) + TrimLeftBlanks(first));
            wrapped = true;
        }
    }
    if (!wrapped)
        m_lines.last().append(first);
    for (qsizetype i = 1; i < parts.size(); ++i) {
        m_lines.append(parts[i]);
        m_continuationApplied = false;
    }
    if (endsWithBreak)
        m_pendingBreak = true;
    TrackParens(piece);
    m_lastPiece = piece;
}

// ---------------------------------------------------------------------------
// Engine

TSQLFormat::TSQLFormat(QObject *owner) : m_owner(owner), m_builder(this) {}

TSQLFormat::~TSQLFormat() = default;

bool TSQLFormat::IsOneOf(const QString &word, std::initializer_list<const char *> words)
{
    for (const char *w : words)
        if (word == QLatin1String(w))
            return true;
    return false;
}

void TSQLFormat::SetText(const QString &text)
{
    m_text = text;
}

bool TSQLFormat::Format(QString &result)
{
    m_startColumn = 0;
    if (Execute(result))
        return true;
    // Nothing to lay out: the text stays as it is.
    result = m_text;
    return false;
}

bool TSQLFormat::FormatAt(int column, QString &result)
{
    const quint8 saved = FormatOptions;
    FormatOptions |= foSelection;
    m_startColumn = std::max(0, column);
    const bool done = Execute(result);
    FormatOptions = saved & quint8(~foSelection);
    m_startColumn = 0;
    if (!done)
        result = m_text;
    return done;
}

void TSQLFormat::EnsureParser()
{
    if (!m_parser) {
        CreateParser();
        m_defaultTabWidth = m_parser->TabWidth;
    }
}

void TSQLFormat::ResetRun()
{
    m_state = m_prevState = m_stateAfter = psNone;
    m_stack.clear();
    m_stateTokenCount = 0;
    m_blockDepth = 0;
    m_parenDepth = 0;
    m_listMode = m_prevListMode = 0;
    m_inDML = false;
    m_dmlToken = false;
    m_dml = TDMLContext();
    m_subqueries.clear();
    m_subqueryStarts = false;
    m_dropLeading = false;
    m_lastEndedWithBreak = false;
}

void TSQLFormat::SetState(quint8 state)
{
    if (state != m_state) {
        m_state = state;
        m_stateTokenCount = m_parser->TokenCount();
    }
}

quint8 TSQLFormat::PopState()
{
    if (m_stack.empty())
        return psNone;
    const quint8 s = m_stack.back();
    m_stack.pop_back();
    return s;
}

bool TSQLFormat::BeginRun()
{
    EnsureParser();
    m_parser->Reset();
    m_parser->TabWidth = TabWidth > 0 ? TabWidth : m_defaultTabWidth;
    m_parser->SetText(m_text);
    m_builder.Clear();
    m_builder.ContinuationIndent = ClauseIndent;
    m_builder.FirstLineOffset = (FormatOptions & foSelection) ? m_startColumn : 0;
    if (m_text.trimmed().isEmpty())
        return false;
    ResetRun();
    return true;
}

bool TSQLFormat::Execute(QString &result)
{
    if (!BeginRun())
        return false;
    for (;;) {
        m_parser->Advance();
        if (Cur().Kind == btkEnd)
            break;
        ProcessToken();
    }
    FinishRun();
    result = FinishResult();
    return true;
}

QString TSQLFormat::FinishResult()
{
    QString out = m_builder.GetText();
    ChopTrailingBlanks(out);
    if (m_builder.PendingBreak() && m_lastEndedWithBreak)
        out += QStringLiteral("\r\n");
    // the blanks after the last token, as written
    out += Cur().LeadingText;
    return out;
}

void TSQLFormat::ProcessToken()
{
    const TBigToken &t = Cur();
    m_prevKind = Prev().Kind;
    m_curKind = t.Kind;
    m_nextKind = Next().Kind;
    if (t.Kind == btkOpen)
        ++m_parenDepth;
    // An END outside a CASE closes the statement, so that it lines up with
    // its block.
    if (m_inDML && t.Kind == btkCaseEnd && m_dml.CaseDepth == 0 && m_subqueries.empty())
        EndStatement();
    const quint8 code = t.Code;
    const bool starter = t.Kind == btkClause && (code == ccSelect || code == ccInsert || code == ccUpdate ||
                                                 code == ccDelete || code == ccExecute);
    m_dmlToken = m_inDML || (starter && m_state != psAlter && CanStartStatement());
    m_prevState = m_state;
    UpdateState();
    if (m_dmlToken && (FormatOptions & foFormatDML))
        EmitDML();
    else if (m_state != psNone && m_state != psAsWritten)
        EmitDefinition();
    else
        m_builder.Add(t.FullText);
    m_lastEndedWithBreak = !t.Text.isEmpty() && IsBreakChar(t.Text.back());
    if (t.Kind == btkClose)
        --m_parenDepth;
    m_prevListMode = m_listMode;
    const quint8 before = m_prevState;
    SetState(m_stateAfter);
    if (before != m_state && OnStateChange)
        OnStateChange(before, m_state);
}

// --- virtual operations ----------------------------------------------------

bool TSQLFormat::IsStatementBreak()
{
    const TBigToken &n = Next();
    if (n.Kind == btkEndLoop || n.Kind == btkEndIf)
        return true;
    if (n.Kind == btkString || n.Kind == btkLineComment || n.Kind == btkComment)
        return false;
    return m_breakList.contains(n.UpperText());
}

int TSQLFormat::GetLineWidth()
{
    return LineWidth;
}

bool TSQLFormat::CanStartStatement()
{
    return m_state != psTrigger && m_state != psGrant;
}

void TSQLFormat::UpdateBlockDepth()
{
    const QString w = CurUpper();
    if (StateChanged() && (m_state == psBlock || m_stack.empty()))
        m_blockDepth = 0;
    if (m_state == psBlock) {
        if (IsBlockOpen(w))
            ++m_blockDepth;
        else if (IsBlockClose(w))
            --m_blockDepth;
    } else if (Cur().Kind == btkClause && Cur().Code == ccSelect) {
        ++m_blockDepth;
    }
    if (m_state == psNone || m_blockDepth < 0)
        m_blockDepth = 0;
}

bool TSQLFormat::IsAlterWord(const QString &word)
{
    return IsOneOf(word, {"ALTER", "GRANT", "COMMIT", "RENAME", "REVOKE", "ROLLBACK", "SAVEPOINT"});
}

bool TSQLFormat::IsBlockOpen(const QString &word)
{
    return word == QLatin1String("BEGIN");
}

bool TSQLFormat::IsBlockClose(const QString &word)
{
    return word == QLatin1String("END");
}

bool TSQLFormat::IsBlockStart(const QString &word)
{
    return word == QLatin1String("BEGIN");
}

bool TSQLFormat::IsBlockEnd(const QString &word)
{
    return word == QLatin1String("END");
}

bool TSQLFormat::IsStatementEnd(const QString &word)
{
    return word == QLatin1String(";");
}

int TSQLFormat::GetObjectWordLimit()
{
    return 4;
}

void TSQLFormat::UpdateState()
{
    const TBigToken &t = Cur();
    // Strings and comments never change the state.
    const bool word = t.Kind != btkString && t.Kind != btkLineComment && t.Kind != btkComment;
    const QString w = word ? CurUpper() : QString();
    if (m_state == psAsWritten) {
        // the text stays as written up to the statement's end
        m_stateAfter = word && IsStatementEnd(w) ? PopState() : m_state;
        UpdateListMode();
        return;
    }
    if (word) {
        if (w == QLatin1String("CREATE")) {
            if (m_state != psNone)
                PushState(m_state);
            SetState(psCreate);
        } else if (w == QLatin1String("DROP")) {
            SetState(psDrop);
        } else if (IsAlterWord(w)) {
            if (m_state != psNone)
                PushState(m_state);
            SetState(psAlter);
        } else if (IsBlockStart(w)) {
            if (m_state == psBlock)
                PushState(psBlock);
            SetState(psBlock);
        }
        DetectObjectKind(w);
    }
    m_stateAfter = m_state;
    if (word && IsStatementEnd(w) && m_state != psBlock)
        m_stateAfter = PopState();
    if (word && IsBlockEnd(w)) {
        while (!m_stack.empty())
            if (PopState() == psBlock)
                break;
        m_stateAfter = PopState();
    }
    if (m_state == psCreate && m_parser->TokenCount() - m_stateTokenCount > GetObjectWordLimit()) {
        m_state = psNone;
        m_stateAfter = psNone;
    }
    UpdateListMode();
    UpdateBlockDepth();
}

void TSQLFormat::DetectObjectKind(const QString &word)
{
    if (word == QLatin1String("GRANT")) {
        SetState(psGrant);
    } else if (word == QLatin1String("VIEW") && m_state == psAlter) {
        SetState(psAlterView);
    } else if (m_state == psCreate) {
        static const struct {
            const char *word;
            quint8 state;
        } kinds[] = {
            {"TABLE", psTable},
            {"VIEW", psView},
            {"PROCEDURE", psProcedure},
            {"PROC", psProcedure},
            {"FUNCTION", psFunction},
            {"TRIGGER", psTrigger},
            {"CHECK", psCheck},
            {"FOREIGN", psForeign},
            {"INDEX", psIndex},
            {"TYPE", psType},
            {"TABLESPACE", psTablespace},
            {"SYNONYM", psSynonym},
            {"USER", psUser},
            {"ROLE", psRole},
            {"SEQUENCE", psSequence},
            {"SCHEMA", psSchema},
            {"CLUSTER", psCluster},
        };
        for (const auto &k : kinds)
            if (word == QLatin1String(k.word)) {
                SetState(k.state);
                break;
            }
    }
}

void TSQLFormat::UpdateListMode()
{
    const quint8 kind = Cur().Kind;
    if (m_state != psBlock && m_parenDepth <= 1) {
        if (kind == btkOpen || kind == btkClose || (kind == btkComma && m_parenDepth == 1))
            m_listMode = 1;
        else if (m_prevListMode == 1)
            m_listMode = Prev().Kind == btkClose ? 0 : 2;
        else
            m_listMode = 0;
    } else {
        m_listMode = 0;
    }
}

bool TSQLFormat::KeepsLineBreaks()
{
    return true;
}

QString TSQLFormat::GetGap()
{
    const QString &leading = Cur().LeadingText;
    if (m_state == psBlock)
        return leading;
    return HasWhitespace(leading) ? QStringLiteral(" ") : QString();
}

bool TSQLFormat::IsClauseWord(const QString &)
{
    return false;
}

bool TSQLFormat::IsWordPair(const QString &previous, const QString &word)
{
    static const char *const pairs[][2] = {
        {"NOT", "NULL"},  {"PRIMARY", "KEY"},    {"FOREIGN", "KEY"},      {"ON", "UPDATE"},  {"ON", "DELETE"},
        {"NO", "ACTION"}, {"ADD", "CONSTRAINT"}, {"DECLARE", "VARIABLE"}, {"UNIQUE", "KEY"},
    };
    for (const auto &p : pairs)
        if (previous == QLatin1String(p[0]) && word == QLatin1String(p[1]))
            return true;
    if (IsOneOf(previous, {"CREATE", "ALTER", "DROP"}))
        return IsOneOf(word, {"TABLE", "VIEW", "PROCEDURE", "FUNCTION", "TRIGGER", "CHECK", "FOREIGN",
                              "INDEX", "TYPE", "TABLESPACE", "SYNONYM", "USER", "ROLE", "SEQUENCE", "SCHEMA",
                              "CLUSTER", "PROC"});
    return false;
}

// --- definition layout -----------------------------------------------------

int TSQLFormat::BlockIndent(bool blockOpen) const
{
    return std::max(0, m_blockDepth - (blockOpen ? 1 : 0)) * 2;
}

int TSQLFormat::ParenIndent() const
{
    const int depth = std::max(0, m_parenDepth);
    if (depth == 0)
        return 0;
    if (m_state == psBlock)
        return depth * 2;
    return depth == 1 ? 4 : 8;
}

QString TSQLFormat::SourceLineBreaks() const
{
    const bool pending = m_builder.PendingBreak();
    int breaks = CountLineBreaks(Cur().LeadingText) + (pending ? 1 : 0);
    breaks = std::min(breaks, 2) - (pending ? 1 : 0);
    QString text;
    for (int i = 0; i < breaks; ++i)
        text += QStringLiteral("\r\n");
    return text;
}

QString TSQLFormat::NewLineText() const
{
    if (m_builder.PendingBreak() || (m_builder.LineCount() == 1 && m_builder.LastLine().isEmpty()))
        return QString();
    return QStringLiteral("\r\n");
}

QString TSQLFormat::GetTokenText()
{
    const TBigToken &t = Cur();
    const bool word = t.Kind != btkString && t.Kind != btkLineComment && t.Kind != btkComment;
    const QString w = CurUpper();
    const bool pair = word && IsWordPair(PrevUpper(), w);
    const bool clause = word && IsClauseWord(w);
    const bool blockOpen = word && IsBlockOpen(w);
    const bool blockClose = word && !blockOpen && IsBlockClose(w);
    QString s;
    if (m_listMode == 1) {
        s = t.Text;
    } else if (m_listMode == 2) {
        s = NewLineText() + Blanks(BlockIndent(blockOpen) + ParenIndent()) +
            (clause ? QStringLiteral("  ") : QString()) + t.Text;
    } else if (t.AtLineStart) {
        s = (clause && !pair ? QStringLiteral("  ") : QString()) + t.Text;
    } else if (clause && !pair) {
        s = NewLineText() + Blanks(BlockIndent(false)) + QStringLiteral("  ") + t.Text;
    } else if (blockOpen || blockClose) {
        s = NewLineText() + Blanks(BlockIndent(blockOpen)) + t.Text;
    } else {
        s = GetGap() + t.Text;
    }
    if (t.AtLineStart && m_listMode == 0 && !s.isEmpty() && KeepsLineBreaks()) {
        if (pair) {
            s = QStringLiteral(" ") + s;
        } else if (ContinuesStatement(word && (clause || blockOpen || blockClose || IsStatementWord(w)))) {
            // A break inside a statement is indented as a wrap there would
            // be, so that formatting wrapped text again keeps it in place.
            s = SourceLineBreaks() + Blanks(m_builder.WrapIndent()) + s;
            m_continuationBreak = true;
        } else {
            s = SourceLineBreaks() + Blanks(BlockIndent(blockOpen) + ParenIndent()) + s;
        }
    }
    return s;
}

bool TSQLFormat::ContinuesStatement(bool startsOwnLine) const
{
    if (startsOwnLine || m_builder.PendingBreak() || (m_state != psBlock && m_parenDepth == 0))
        return false;
    const TBigToken &p = Prev();
    switch (p.Kind) {
    case btkEmpty:
    case btkSemicolon:
    case btkLineComment:
    case btkComment:
    case btkEnd:
        return false;
    default:
        break;
    }
    const QString prev = p.UpperText();
    return !IsOneOf(prev, {"BEGIN", "END", "AS", "THEN", "ELSE", "DO", "IS"});
}

bool TSQLFormat::IsStatementWord(const QString &word)
{
    return IsOneOf(word, {"SET",    "IF",      "WHILE",     "DECLARE", "RETURN",     "PRINT",    "RAISERROR",
                          "GOTO",   "FETCH",   "OPEN",      "CLOSE",   "DEALLOCATE", "COMMIT",   "ROLLBACK",
                          "SAVE",   "WAITFOR", "CREATE",    "ALTER",   "DROP",       "TRUNCATE", "GRANT",
                          "REVOKE", "DENY",    "USE",       "BREAK",   "CONTINUE",   "THROW",    "MERGE",
                          "WITH",   "ELSE",    "EXEC",      "EXECUTE", "SELECT",     "INSERT",   "UPDATE",
                          "DELETE", "BEGIN",   "END",       "CASE",    "LOOP",       "FOR",      "CALL",
                          "ELSIF",  "ELSEIF",  "EXCEPTION", "WHEN"});
}

void TSQLFormat::EmitDefinition()
{
    m_continuationBreak = false;
    m_builder.Add(GetTokenText());
    if (m_continuationBreak)
        m_builder.MarkContinuation();
    m_continuationBreak = false;
}

// --- DML layout ------------------------------------------------------------

QString TSQLFormat::ApplyCase(const QString &text, quint8 mode) const
{
    switch (mode) {
    case 1:
        return text.toUpper();
    case 2:
        return text.toLower();
    case 3:
        return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1).toLower();
    default:
        return text;
    }
}

void TSQLFormat::StartLine(int indent)
{
    if (m_builder.PendingBreak()) {
        m_builder.Add(Blanks(indent));
    } else if (m_builder.LastLineBlank()) {
        m_builder.SetBlankLineIndent(indent);
    } else {
        m_builder.BreakLine();
        m_builder.Add(Blanks(indent));
    }
}

QString TSQLFormat::Separator()
{
    if (m_dml.NewLinePending) {
        m_dml.NewLinePending = false;
        StartLine(m_dml.ContentIndent);
        return QString();
    }
    if (Prev().Kind == btkOpen && !(FormatOptions & foPlainParens))
        return QString();
    return KeepsTouching() ? QString() : QStringLiteral(" ");
}

bool TSQLFormat::KeepsTouching() const
{
    const TBigToken &t = Cur();
    const TBigToken &p = Prev();
    if (ServerType == sqlPostgreSQL && (t.Text == QLatin1String("::") || p.Text == QLatin1String("::")))
        return true;
    if (ServerType == sqlMySQL5 && p.Text == QLatin1String(":") && t.Text == QLatin1String("="))
        return true;
    // Tokens that touched in the source keep touching where a blank could
    // change what they mean: around a dot, and between operator characters
    // ("+=", "*=").
    if (t.LeadingText.isEmpty() && p.Kind != btkEmpty) {
        if (t.Text.startsWith(u'.') || p.Text.endsWith(u'.'))
            return true;
        if (t.IsOperator() && p.IsOperator() && t.Kind == btkName && p.Kind == btkName)
            return true;
        // MySQL reads a built-in function's name only when "(" follows it directly
        if ((ServerType == sqlMySQL || ServerType == sqlMySQL5) && t.Kind == btkOpen &&
            (p.Kind == btkKeyword || (p.Kind == btkName && !p.IsOperator())))
            return true;
        // parameter and variable marks: ":id", "@x", "?"
        if (p.Text == QLatin1String(":") || p.Text == QLatin1String("@") || p.Text == QLatin1String("?"))
            return true;
    }
    return false;
}

bool TSQLFormat::TouchesOperator() const
{
    const TBigToken &t = Cur();
    const TBigToken &p = Prev();
    if (!t.LeadingText.isEmpty() || p.Kind == btkEmpty)
        return false;
    return t.IsOperator() || p.IsOperator() || t.Text.startsWith(u'.') || p.Text.endsWith(u'.');
}

void TSQLFormat::EndStatement()
{
    m_inDML = false;
    m_dml = TDMLContext();
    m_subqueries.clear();
    m_subqueryStarts = false;
}

namespace
{
int ClauseBit(quint8 code)
{
    switch (code) {
    case ccSelect:
        return 0;
    case ccWhere:
        return 1;
    case ccGroupBy:
        return 2;
    case ccOrderBy:
        return 3;
    case ccInsert:
        return 4;
    case ccValues:
        return 5;
    case ccUpdate:
        return 6;
    case ccFrom:
        return 7;
    case ccHaving:
        return 8;
    case ccSet:
        return 9;
    case ccDelete:
        return 10;
    case ccExecute:
        return 11;
    case ccOtherPhrase:
        return 12;
    case ccInto:
        return 13;
    default:
        return -1;
    }
}
} // namespace

void TSQLFormat::EmitClauseWord(bool first)
{
    const TBigToken &t = Cur();
    const quint8 code = t.Code;
    const int bit = ClauseBit(code);
    const bool breaks = bit >= 0 && ((ClauseBreaks >> bit) & 1);
    const bool inlined = bit >= 0 && ((ClauseInline >> bit) & 1);
    if (code == ccSelect || code == ccInsert || code == ccUpdate || code == ccDelete || code == ccExecute)
        m_dml.HasDMLWord = true;
    if (code != ccOtherPhrase) {
        m_dml.Clause = code;
        m_dml.ClauseBreak = breaks;
        m_dml.ClauseInline = inlined;
        m_dml.ContentIndent = m_dml.BaseIndent + (breaks ? ClauseIndent : int(t.Text.size()) + 1);
    }
    m_dml.NewLinePending = false;
    if (m_subqueryStarts) {
        m_subqueryStarts = false;
        if (FormatOptions & foSubqueryLines)
            StartLine(m_dml.BaseIndent);
    } else if (!first) {
        StartLine(m_dml.BaseIndent);
    }
    m_builder.Add(KeywordText(t.Text));
    const quint8 next = Next().Kind;
    const bool nextIsComment = next == btkLineComment || next == btkComment;
    if (breaks && !inlined && !nextIsComment && next != btkClause && next != btkEnd)
        m_builder.BreakLine();
    m_dml.NewLinePending = breaks;
}

void TSQLFormat::EmitDML()
{
    const TBigToken &t = Cur();
    if (!m_inDML) {
        m_dml = TDMLContext();
        m_subqueries.clear();
        m_subqueryStarts = false;
        if (m_state == psNone) {
            if (!m_dropLeading)
                m_builder.Add(t.LeadingText);
            m_dropLeading = false;
            m_dml.BaseIndent = m_builder.CurrentColumn();
        } else {
            m_dml.BaseIndent = m_blockDepth * 2;
            const quint8 code = t.Code;
            const bool ownLine =
                t.AtLineStart || code == ccSelect || code == ccInsert || code == ccUpdate || code == ccDelete;
            if (ownLine) {
                // one blank line between statements survives
                if (CountLineBreaks(t.LeadingText) >= 2 && !m_builder.LastLineBlank()) {
                    m_builder.BreakLine();
                    m_builder.Add(QStringLiteral(" "));
                }
                StartLine(m_dml.BaseIndent);
            } else if (!m_builder.LastLineBlank() && !m_builder.PendingBreak() &&
                       !m_builder.LastLine().back().isSpace()) {
                m_builder.Add(QStringLiteral(" "));
            }
        }
        m_inDML = true;
        EmitClauseWord(true);
    } else {
        EmitDMLToken();
    }
    if (Next().Kind == btkEnd || IsStatementBreak())
        EndStatement();
}

void TSQLFormat::EmitDMLToken()
{
    const TBigToken &t = Cur();
    const quint8 next = Next().Kind;
    const bool nextIsComment = next == btkLineComment || next == btkComment;
    switch (t.Kind) {
    case btkClause:
        EmitClauseWord(false);
        break;
    case btkKeyword:
        m_builder.Add(Separator() + KeywordText(t.Text));
        break;
    case btkJoin:
        if (m_dml.Clause == ccFrom)
            m_dml.NewLinePending = true;
        m_builder.Add(Separator() + KeywordText(t.Text));
        break;
    case btkComma:
        if (m_dml.NewLinePending) {
            m_dml.NewLinePending = false;
            StartLine(m_dml.ContentIndent);
        }
        m_builder.Add(QStringLiteral(","));
        if (m_dml.ParenDepth == 0 && !m_dml.ClauseInline) {
            if (!nextIsComment)
                m_builder.BreakLine();
            m_dml.NewLinePending = true;
        }
        break;
    case btkOpen: {
        const bool subquery = m_dml.HasDMLWord && Next().Kind == btkClause && Next().Code == ccSelect;
        // a name: not an operator such as "=" or "*"
        const bool afterName = m_prevKind == btkName && !Prev().IsOperator();
        QString sep;
        if (subquery && (m_prevKind == btkJoin || afterName)) {
            m_dml.NewLinePending = false;
            StartLine(m_dml.ContentIndent);
        } else if (afterName && !(FormatOptions & foBlankBeforeParen) && !m_dml.NewLinePending) {
            sep = QString();
        } else {
            sep = Separator();
        }
        m_builder.Add(sep + QStringLiteral("("));
        if (subquery) {
            m_subqueries.push_back(m_dml);
            const int column = m_builder.LastOpenParenColumn();
            TDMLContext inner;
            inner.HasDMLWord = true;
            inner.BaseIndent = (column >= 0 ? column : m_builder.CurrentColumn() - 1) + 2;
            inner.ContentIndent = inner.BaseIndent;
            m_dml = inner;
            m_subqueryStarts = true;
        } else {
            ++m_dml.ParenDepth;
        }
        break;
    }
    case btkClose:
        if (m_dml.ParenDepth == 0 && !m_subqueries.empty()) {
            const bool setPart = m_dml.SetPart;
            m_dml = m_subqueries.back();
            m_subqueries.pop_back();
            // a part after a set operator ends with the parenthesis around it
            if (setPart && m_dml.ParenDepth > 0)
                --m_dml.ParenDepth;
            if (FormatOptions & foSubqueryLines)
                StartLine(m_dml.ContentIndent);
            m_builder.Add(QStringLiteral(")"));
            m_dml.NewLinePending = false;
            if (!setPart && m_dml.ParenDepth > 0 && Next().Kind == btkClause &&
                Next().Code == ccSetOperator) {
                // "(SELECT ...) UNION (SELECT ...)" inside parentheses: the
                // set operator and what follows form a nested part
                m_subqueries.push_back(m_dml);
                const int column = m_builder.LastOpenParenColumn();
                TDMLContext part;
                part.HasDMLWord = true;
                part.SetPart = true;
                part.BaseIndent = (column >= 0 ? column : m_dml.ContentIndent) + 2;
                part.ContentIndent = part.BaseIndent;
                m_dml = part;
            }
        } else {
            if (m_dml.ParenDepth > 0)
                --m_dml.ParenDepth;
            if (FormatOptions & foPlainParens) {
                m_builder.Add(Separator() + QStringLiteral(")"));
            } else if (m_dml.NewLinePending) {
                m_dml.NewLinePending = false;
                if (FormatOptions & foSubqueryLines)
                    StartLine(m_dml.ContentIndent);
                m_builder.Add(QStringLiteral(")"));
            } else {
                m_builder.Add(QStringLiteral(")"));
            }
        }
        break;
    case btkLogical:
        if (m_dml.Clause == ccWhere) {
            switch (LogicalOperatorStyle) {
            case 0:
                m_dml.NewLinePending = false;
                StartLine(m_dml.ContentIndent);
                m_builder.Add(KeywordText(t.Text));
                if (!nextIsComment)
                    m_builder.BreakLine();
                m_dml.NewLinePending = true;
                break;
            case 1:
                m_dml.NewLinePending = false;
                StartLine(m_dml.ContentIndent);
                m_builder.Add(KeywordText(t.Text));
                break;
            default:
                m_builder.Add(Separator() + KeywordText(t.Text));
                if (!nextIsComment)
                    m_builder.BreakLine();
                m_dml.NewLinePending = true;
                break;
            }
        } else {
            m_builder.Add(Separator() + KeywordText(t.Text));
        }
        break;
    case btkLineComment:
    case btkComment: {
        if (t.AtLineStart) {
            StartLine(m_dml.ContentIndent);
            m_builder.Add(t.Text);
        } else {
            m_builder.Add(QStringLiteral(" ") + t.Text);
        }
        if (t.Kind == btkLineComment) {
            m_dml.NewLinePending = true;
        } else if (next != btkComma && next != btkClose) {
            if (!m_builder.PendingBreak() && next != btkEnd)
                m_builder.BreakLine();
            m_dml.NewLinePending = true;
        }
        break;
    }
    case btkSemicolon:
        m_builder.Add(QStringLiteral(";"));
        while (!m_subqueries.empty()) {
            m_dml = m_subqueries.front();
            m_subqueries.clear();
        }
        m_dml.ParenDepth = 0;
        m_dml.CaseDepth = 0;
        m_dml.CaseColumns.clear();
        m_dml.ContentIndent = m_dml.BaseIndent;
        m_dml.NewLinePending = true;
        break;
    case btkCase: {
        const QString sep = Separator();
        m_dml.CaseColumns.push_back(m_dml.CaseColumn);
        m_dml.CaseColumn = m_builder.CurrentColumn() + int(sep.size()) + 2;
        ++m_dml.CaseDepth;
        m_builder.Add(sep + KeywordText(t.Text));
        break;
    }
    case btkWhen:
    case btkElse:
        if (m_dml.CaseDepth > 0) {
            m_dml.NewLinePending = false;
            StartLine(m_dml.CaseColumn);
            m_builder.Add(KeywordText(t.Text));
        } else {
            if (t.Kind == btkWhen && m_dml.Clause == ccFrom)
                m_dml.NewLinePending = true;
            m_builder.Add(Separator() + KeywordText(t.Text));
        }
        break;
    case btkCaseEnd:
        if (m_dml.CaseDepth > 0) {
            m_dml.NewLinePending = false;
            StartLine(std::max(0, m_dml.CaseColumn - 2));
            m_builder.Add(KeywordText(t.Text));
            m_dml.CaseColumn = m_dml.CaseColumns.empty() ? 0 : m_dml.CaseColumns.back();
            if (!m_dml.CaseColumns.empty())
                m_dml.CaseColumns.pop_back();
            --m_dml.CaseDepth;
        } else {
            m_builder.Add(Separator() + KeywordText(t.Text));
            m_dml.NewLinePending = true;
            m_dml.ParenDepth = 0;
        }
        break;
    case btkName:
        m_builder.Add(Separator() + ApplyCase(t.Text, IdentifierCase));
        break;
    default:
        m_builder.Add(Separator() + t.Text);
        break;
    }
}

// ---------------------------------------------------------------------------
// SQL Server

TMSSQLFormat::TMSSQLFormat(QObject *owner) : TSQLFormat(owner)
{
    ServerType = sqlMSSQL2K;
}

void TMSSQLFormat::CreateParser()
{
    m_parser = std::make_unique<TSimpleMSSQLParser>();
    m_breakList = QStringList{QStringLiteral("GO"), QStringLiteral("BEGIN")};
}

bool TMSSQLFormat::IsStatementBreak()
{
    return TSQLFormat::IsStatementBreak();
}

int TMSSQLFormat::GetLineWidth()
{
    if (m_state == psContract || m_state == psService)
        return INT_MAX;
    return TSQLFormat::GetLineWidth();
}

// The states of GRANT and of a trigger's header keep SELECT, INSERT, UPDATE
// and DELETE as permission and event words, as in the other dialects.
bool TMSSQLFormat::CanStartStatement()
{
    if (!TSQLFormat::CanStartStatement())
        return false;
    const QString w = CurUpper();
    if (IsOneOf(w, {"UPDATE", "INSERT", "DELETE"}) && PrevUpper() == QLatin1String("ON"))
        return false;
    if (Cur().Code == ccExecute && NextUpper() == QLatin1String("AS"))
        return false;
    return true;
}

void TMSSQLFormat::UpdateBlockDepth()
{
    TSQLFormat::UpdateBlockDepth();
    const QString w = CurUpper();
    if (m_state == psRule && w == QLatin1String("AS"))
        ++m_blockDepth;
    if (w == QLatin1String("GO"))
        m_blockDepth = 0;
}

bool TMSSQLFormat::IsBlockOpen(const QString &word)
{
    if (m_state == psRule)
        return word == QLatin1String("AS");
    if (m_state != psBlock)
        return false;
    if (word == QLatin1String("BEGIN"))
        return !IsOneOf(NextUpper(), {"TRANSACTION", "TRAN", "CONVERSATION", "DIALOG", "DISTRIBUTED"});
    return word == QLatin1String("CASE");
}

bool TMSSQLFormat::IsBlockClose(const QString &word)
{
    return (m_state == psBlock && word == QLatin1String("END")) || word == QLatin1String("GO");
}

bool TMSSQLFormat::IsBlockStart(const QString &word)
{
    return word == QLatin1String("BEGIN") &&
           (m_state == psNone || m_state == psProcedure || m_state == psFunction || m_state == psTrigger ||
            m_state == psDeclare);
}

bool TMSSQLFormat::IsBlockEnd(const QString &word)
{
    return word == QLatin1String("GO");
}

bool TMSSQLFormat::IsStatementEnd(const QString &word)
{
    return word == QLatin1String(";") || word == QLatin1String("GO");
}

void TMSSQLFormat::DetectObjectKind(const QString &word)
{
    if (word == QLatin1String("DECLARE") && m_state != psBlock) {
        SetState(psDeclare);
        return;
    }
    if ((m_state == psProcedure || m_state == psFunction) && word.startsWith(u'@') && m_parenDepth == 0 &&
        m_parser->TokenCount() - m_stateTokenCount < 9)
        m_hasParameters = true;
    const quint8 before = m_state;
    if (m_state == psCreate) {
        static const struct {
            const char *word;
            quint8 state;
        } kinds[] = {
            {"AGGREGATE", psAggregate}, {"DEFAULT", psDefault},   {"RULE", psRule},
            {"QUEUE", psQueue},         {"KEY", psKey},           {"CERTIFICATE", psCertificate},
            {"CONTRACT", psContract},   {"SERVICE", psService},   {"ROUTE", psRoute},
            {"LOGIN", psLogin},         {"ENDPOINT", psEndpoint}, {"ASSEMBLY", psAssembly},
        };
        for (const auto &k : kinds)
            if (word == QLatin1String(k.word)) {
                SetState(k.state);
                return;
            }
    }
    TSQLFormat::DetectObjectKind(word);
    if (m_state != before && (m_state == psProcedure || m_state == psFunction))
        m_hasParameters = false;
}

void TMSSQLFormat::UpdateListMode()
{
    TSQLFormat::UpdateListMode();
    if (m_state == psType || ((m_state == psProcedure || m_state == psFunction) && m_hasParameters))
        m_listMode = 0;
}

QString TMSSQLFormat::GetTokenText()
{
    const TBigToken &t = Cur();
    if (m_state == psDeclare && CurUpper() != QLatin1String("DECLARE") && !t.AtLineStart &&
        !TouchesOperator() && t.Kind != btkComma && t.Kind != btkOpen && t.Kind != btkClose &&
        t.Kind != btkSemicolon && m_parenDepth == 0 && m_listMode == 0)
        return QStringLiteral(" ") + t.Text;
    return TSQLFormat::GetTokenText();
}

bool TMSSQLFormat::IsClauseWord(const QString &w)
{
    if (w == QLatin1String("AUTHORIZATION"))
        return true;
    const QString prev = PrevUpper();
    switch (m_state) {
    case psTable:
        return IsOneOf(w, {"ON", "TEXTIMAGE_ON"});
    case psUser:
        return IsOneOf(w, {"WITH", "WITHOUT", "FOR"});
    case psSynonym:
        return w == QLatin1String("FOR");
    case psType:
        return IsOneOf(w, {"EXTERNAL", "FROM"});
    case psEndpoint:
        return IsOneOf(w, {"AS", "FOR", "STATE"});
    case psLogin:
        return IsOneOf(w, {"FROM", "DEFAULT_DATABASE", "DEFAULT_LANGUAGE", "CHECK_EXPIRATION", "CHECK_POLICY",
                           "CREDENTIAL"});
    case psCertificate:
        return IsOneOf(w, {"ENCRYPTION", "DECRYPTION", "ASSEMBLY", "EXECUTABLE", "WITH", "START_DATE",
                           "EXPIRY_DATE"}) ||
               (w == QLatin1String("FILE") && prev == QLatin1String("FROM")) ||
               (w == QLatin1String("FOR") && prev == QLatin1String("ACTIVE"));
    case psService:
        return w == QLatin1String("ON") && NextUpper() == QLatin1String("QUEUE");
    case psRoute:
        return IsOneOf(w, {"SERVICE_NAME", "BROKER_INSTANCE", "LIFETIME", "ADDRESS", "MIRROR_ADDRESS"});
    case psAssembly:
        return w.startsWith(QLatin1String("N'")) || w == QLatin1String("WITH");
    case psProcedure:
    case psFunction:
        return (w == QLatin1String("AS") && prev != QLatin1String("EXECUTE")) ||
               w == QLatin1String("RETURNS") || (m_hasParameters && w.startsWith(u'@') && m_parenDepth == 0);
    default:
        return false;
    }
}

bool TMSSQLFormat::IsWordPair(const QString &previous, const QString &word)
{
    if (previous == QLatin1String("ADD") && word == QLatin1String("CONSTRAINT"))
        return m_state == psAlter;
    if (TSQLFormat::IsWordPair(previous, word))
        return true;
    if (previous == QLatin1String("COLLATE"))
        return true;
    static const char *const pairs[][2] = {
        {"KEY", "CLUSTERED"},   {"ENCRYPTION", "BY"}, {"UNIQUE", "CLUSTERED"},
        {"CLUSTERED", "INDEX"}, {"WITH", "EXECUTE"},  {"WITHOUT", "LOGIN"},
    };
    for (const auto &p : pairs)
        if (previous == QLatin1String(p[0]) && word == QLatin1String(p[1]))
            return true;
    if (IsOneOf(previous, {"CREATE", "ALTER", "DROP"}))
        return IsOneOf(word, {"AGGREGATE", "DEFAULT", "RULE", "QUEUE", "KEY", "CERTIFICATE", "CONTRACT",
                              "SERVICE", "ROUTE", "LOGIN", "ENDPOINT", "ASSEMBLY"});
    return false;
}
