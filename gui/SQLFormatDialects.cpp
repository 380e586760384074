/*
 * Adapts the shared layout engine to each SQL dialect. Each class creates its recognizer and sets
 * its break words, and then steers the layout through the virtual operations it overrides.
 * InterBase, Firebird and DB2 need little more than that, while PostgreSQL and Oracle answer word
 * tests that depend on the parse state and the neighbouring tokens. MySQL runs its own token loop
 * instead: it lays out definitions from a stack of open blocks and a pending indent, and hands DML
 * statements to the inherited code. PostgreSQL also holds back a function body until the language
 * is known and formats it with a second formatter. The factory at the end maps a server type to
 * its class.
 */
#include "gui/SQLFormatDialects.h"

namespace
{
QString DialectBlanks(int count)
{
    return count > 0 ? QString(count, QLatin1Char(' ')) : QString();
}

// The comparison is exact and case-sensitive, so callers pass upper-cased words and the lists are
// written in upper case. An empty word, which the MySQL code uses for strings, matches none of
// them.
bool OneOf(const QString &word, std::initializer_list<const char *> words)
{
    for (const char *w : words)
        if (word == QLatin1String(w))
            return true;
    return false;
}

bool IsCommentKind(quint8 kind)
{
    return kind == btkLineComment || kind == btkComment;
}
} // namespace

// ---------------------------------------------------------------------------
// InterBase and Firebird

TIBSQLFormat::TIBSQLFormat(QObject *owner) : TSQLFormat(owner)
{
    ServerType = sqlFirebird21;
}

void TIBSQLFormat::CreateParser()
{
    m_parser = std::make_unique<TSimpleIBParser>();
    m_breakList = QStringList{QStringLiteral("BEGIN"), QStringLiteral("IF"), QStringLiteral("DO"),
                              QStringLiteral("SUSPEND"), QStringLiteral("ELSE")};
}

// No parse state bars a DML statement here, so one inside a procedure body may start as well as
// one at the top level. MySQL, by contrast, asks for the state psNone.
bool TIBSQLFormat::CanStartStatement()
{
    return true;
}

// ---------------------------------------------------------------------------
// DB2

TDB2SQLFormat::TDB2SQLFormat(QObject *owner) : TSQLFormat(owner)
{
    ServerType = sqlDB2;
}

void TDB2SQLFormat::CreateParser()
{
    m_parser = std::make_unique<TSimpleDB2SQLParser>();
    m_breakList = QStringList{QStringLiteral("LOOP")};
}

bool TDB2SQLFormat::CanStartStatement()
{
    return true;
}

// ---------------------------------------------------------------------------
// MySQL
//
// The layout of definitions, beyond the rules every MySQL definition
// follows (see Execute), is this system's choice:
// - a DML statement at the top level ends at its ";" (MySQL statements are
//   always ended), so that a definition after it is laid out as one;
// - DML inside a routine body is not re-laid out: its words follow one
//   blank, and the statement starts a line at the block indent;
// - an ALTER statement continues on a new line indented 2 after its third word;
// - parameters without IN, OUT or INOUT stay on the routine's line, and the
//   closing ")" then follows the last parameter;
// - a word right after NOT stays on NOT's line;
// - ELSE, ELSEIF and UNTIL start a line at the indent of their IF or REPEAT;
//   WHEN starts a line one level inside its CASE, and END CASE lines up
//   with CASE; IF followed directly by "(" is the function and opens nothing;
// - RETURNS opens no level of its own.

TMySQLFormat::TMySQLFormat(QObject *owner) : TSQLFormat(owner)
{
    ServerType = sqlMySQL5;
}

void TMySQLFormat::CreateParser()
{
    m_parser = std::make_unique<TSimpleMySQLParser>();
    m_breakList = QStringList{QStringLiteral("LOOP")};
}

bool TMySQLFormat::IsStatementBreak()
{
    return false;
}

// Inside a definition the state is not psNone, so a SELECT in a view or routine body goes through
// GetTokenText and is not laid out as DML.
bool TMySQLFormat::CanStartStatement()
{
    return m_state == psNone;
}

int TMySQLFormat::GetObjectWordLimit()
{
    return 7;
}

// EVENT is tested here before the common kinds, and only while the kind of the created object is
// still open. Later in the statement the word changes nothing.
void TMySQLFormat::DetectObjectKind(const QString &word)
{
    if (m_state == psCreate && word == QLatin1String("EVENT")) {
        SetState(psEvent);
        return;
    }
    TSQLFormat::DetectObjectKind(word);
}

QString TMySQLFormat::GetGap()
{
    return QString();
}

// Blocks beyond the stack's size are only counted, so that their ends
// still balance.
void TMySQLFormat::PushBlock(quint8 kind)
{
    // The kind is stored first and the slot above it is then zeroed. With a full stack that slot
    // is m_blocks[MaxBlocks], so the array needs MaxBlocks + 1 entries.
    if (m_blockCount < MaxBlocks)
        m_blocks[m_blockCount++] = kind;
    else
        ++m_overflow;
    m_blocks[m_blockCount] = 0;
}

// While blocks are only counted, the kind of the innermost one is unknown and 0 is returned. Tests
// for a certain kind then fail, so a WHEN nested that deep stays on its line.
quint8 TMySQLFormat::TopBlock() const
{
    if (m_overflow > 0)
        return 0;
    return m_blockCount > 0 ? m_blocks[m_blockCount - 1] : 0;
}

void TMySQLFormat::PopBlock()
{
    // Counted blocks were opened last, so they are closed first. An end without an open block
    // changes nothing.
    if (m_overflow > 0)
        --m_overflow;
    else if (m_blockCount > 0)
        m_blocks[--m_blockCount] = 0;
}

// Number of open blocks that indent the body. Parameter lists, characteristics and RETURNS belong
// to the routine's header and add no level; blocks that were only counted add one each.
int TMySQLFormat::BodyLevel() const
{
    int level = m_overflow;
    for (int i = 0; i < m_blockCount; ++i) {
        const quint8 k = m_blocks[i];
        if (k != bkCharacteristics && k != bkParameters && k != bkReturns)
            ++level;
    }
    return level;
}

// Starts a line and uses up the pending indent, so that the next token does not break the line
// again. The lower bound matters for ELSE, which asks for two columns less than the body indent
// and could go below 0 in unbalanced text.
void TMySQLFormat::StartAt(int indent)
{
    m_pendingIndent = -1;
    StartLine(std::max(0, indent));
}

// What goes before the current token: a new line if one is pending, otherwise nothing or one
// blank. The new line is written straight to the builder and the result is then empty, so callers
// must call this before adding the token's text and before they set a new pending indent or push a
// block.
QString TMySQLFormat::Gap()
{
    if (m_pendingIndent >= 0) {
        StartAt(m_pendingIndent);
        return QString();
    }
    const TBigToken &t = Cur();
    // No blank goes before a semicolon, a comma or a closing parenthesis, nor after an opening
    // one.
    if (t.Kind == btkSemicolon || t.Kind == btkComma || t.Kind == btkClose || Prev().Kind == btkOpen)
        return QString();
    if (m_builder.LastLineBlank())
        return QString();
    return KeepsTouching() ? QString() : QStringLiteral(" ");
}

// Returns to the top level and drops blocks left open, so that an unbalanced routine cannot shift
// the definition after it.
void TMySQLFormat::EndDefinition()
{
    SetState(psNone);
    m_blockCount = 0;
    m_overflow = 0;
    m_blocks[0] = 0;
    m_inBody = false;
    m_bodyBase = 0;
    m_parameterLines = false;
    m_viewAsSeen = false;
    // the definition is followed by a line break
    m_pendingIndent = 0;
}

// One token of a definition, laid out by its state.
QString TMySQLFormat::GetTokenText()
{
    const TBigToken &t = Cur();
    // Strings get an empty word, so quoted text that reads like a keyword is not taken for one.
    const QString w = t.Kind == btkString ? QString() : CurUpper();
    const quint8 kind = t.Kind;
    ++m_wordsInStatement;

    // A semicolon ends the definition only outside its nested parts. In "BEGIN SET x = 1; END;"
    // the first one comes at body level 1 and merely asks for a new line at the body indent; END
    // then pops the block, so the second comes at level 0 and ends the routine. A routine without
    // BEGIN ends at its first semicolon.
    if (kind == btkSemicolon) {
        bool ends;
        switch (m_state) {
        case psTable:
            ends = m_parenDepth == 0;
            break;
        case psProcedure:
        case psFunction:
        case psTrigger:
        case psEvent:
            ends = BodyLevel() == 0;
            break;
        default:
            ends = true;
            break;
        }
        if (ends) {
            EndDefinition();
            return QStringLiteral(";");
        }
        m_pendingIndent = BodyIndent();
        return QStringLiteral(";");
    }

    if (m_state == psCreate) {
        // The word that names the kind is still written by this branch; the branch of the new
        // state takes over with the next token.
        DetectObjectKind(w);
        if (m_state == psProcedure || m_state == psFunction || m_state == psTrigger)
            m_bodyBase = 0;
        return Gap() + t.Text;
    }

    if (m_state == psAlter) {
        // Execute counts the first word as 1 and each later token adds one here. In "ALTER TABLE t
        // ADD c INT" the word ADD is number 4, so it starts the new line at indent 2. Comments do
        // not pass through here and are not counted.
        if (m_wordsInStatement == 4)
            m_pendingIndent = 2;
        return Gap() + t.Text;
    }

    if (m_state == psTable) {
        // Execute raises the depth before a "(" is laid out and lowers it after a ")", so both
        // outer parentheses see depth 1. In "(a DECIMAL(5,2), b INT)" the comma between 5 and 2 is
        // at depth 2 and stays in line, while the one before b is at depth 1 and sends b to a new
        // line at indent 3.
        if (kind == btkOpen && m_parenDepth == 1) {
            // The gap must be taken before the indent is set; the other way round, the line would
            // break before the parenthesis instead of after it.
            const QString text = Gap() + t.Text;
            m_pendingIndent = 3;
            return text;
        }
        if (kind == btkComma && m_parenDepth == 1) {
            m_pendingIndent = 3;
            return t.Text;
        }
        if (kind == btkClose && m_parenDepth == 1) {
            StartAt(0);
            return t.Text;
        }
        return Gap() + t.Text;
    }

    if (m_state == psView) {
        // Only the first AS outside parentheses separates the view's name from its query. Later
        // ones, such as those of column aliases, stay in the line.
        if (!m_viewAsSeen && w == QLatin1String("AS") && m_parenDepth == 0) {
            m_viewAsSeen = true;
            StartAt(0);
            m_pendingIndent = 2;
            return t.Text;
        }
        return Gap() + t.Text;
    }

    if (!m_inBody) {
        if (m_state == psProcedure || m_state == psFunction) {
            // The first parenthesis of the routine opens the parameter list and follows the name
            // without a blank. Later ones, as in RETURNS VARCHAR(20), find the characteristics
            // block on the stack and do not get here.
            if (kind == btkOpen && m_parenDepth == 1 && TopBlock() == 0) {
                PushBlock(bkParameters);
                m_pendingIndent = -1;
                return t.Text;
            }
            if (TopBlock() == bkParameters) {
                // A direction word at depth 1 starts a line at column 8 and notes that the list is
                // spread over lines. For "p(IN a INT, OUT b INT)" the words IN and OUT each start
                // a line, and the closing parenthesis then goes on its own line at column 4.
                if (m_parenDepth == 1 && OneOf(w, {"IN", "OUT", "INOUT"})) {
                    StartAt(8);
                    m_parameterLines = true;
                    return t.Text;
                }
                if (kind == btkClose && m_parenDepth == 1) {
                    PopBlock();
                    // From the closing parenthesis until BEGIN the routine's characteristics are
                    // expected; this block only marks that stretch and adds no body level.
                    PushBlock(bkCharacteristics);
                    if (m_parameterLines) {
                        StartAt(4);
                        return t.Text;
                    }
                    return Gap() + t.Text;
                }
                return Gap() + t.Text;
            }
            if (TopBlock() == bkCharacteristics && w != QLatin1String("BEGIN")) {
                // In NOT DETERMINISTIC the word NOT has already started the line, so the word
                // after it must not start another.
                const bool afterNot = PrevUpper() == QLatin1String("NOT");
                // SQL starts a line only as part of SQL SECURITY; in READS SQL DATA it follows the
                // word before it.
                const bool sqlSecurity =
                    w == QLatin1String("SQL") && NextUpper() == QLatin1String("SECURITY");
                if (!afterNot && (sqlSecurity || OneOf(w, {"DETERMINISTIC", "RETURNS", "DATA", "DEFINER",
                                                           "INVOKER", "NOT", "NO", "COMMENT"}))) {
                    StartAt(4);
                    return t.Text;
                }
                return Gap() + t.Text;
            }
            if (w == QLatin1String("BEGIN")) {
                if (TopBlock() == bkCharacteristics)
                    PopBlock();
                // BEGIN is not written here. With the body flag set, control falls through to the
                // body rules below, which place the word and open its block.
                m_inBody = true;
                m_bodyBase = 0;
            }
        } else if (m_state == psTrigger) {
            // FOR counts only in front of EACH. The trigger's timing and FOR EACH ROW thus start
            // lines at indent 2, and other header words stay in the line.
            if (OneOf(w, {"BEFORE", "AFTER"}) ||
                (w == QLatin1String("FOR") && NextUpper() == QLatin1String("EACH"))) {
                StartAt(2);
                return t.Text;
            }
            if (w == QLatin1String("BEGIN")) {
                m_inBody = true;
                m_bodyBase = 0;
            }
        } else if (m_state == psEvent) {
            if (OneOf(w, {"ON", "ENABLE", "DISABLE"}) && m_parenDepth == 0) {
                StartAt(2);
                return t.Text;
            }
            if (w == QLatin1String("DO")) {
                StartAt(0);
                m_inBody = true;
                // An event's body is indented by 2 under DO, whereas the bodies of routines and
                // triggers start from base 0.
                m_bodyBase = 2;
                m_pendingIndent = 2;
                return t.Text;
            }
        }
        if (!m_inBody)
            return Gap() + t.Text;
    }

    // a routine body
    if (w == QLatin1String("BEGIN") && kind != btkString) {
        // The order matters: the indent before the push places BEGIN itself, and the one after it
        // is meant for the first statement inside the block.
        StartAt(BodyIndent());
        PushBlock(bkBegin);
        m_pendingIndent = BodyIndent();
        return t.Text;
    }
    if (kind == btkCaseEnd || kind == btkEndIf || kind == btkEndLoop || kind == btkEndRepeat ||
        kind == btkEndCase || kind == btkEndWhile) {
        // The block is popped before the indent is computed, so the end word lines up with the
        // level on which its block was opened.
        PopBlock();
        StartAt(BodyIndent());
        return t.Text;
    }
    if (kind == btkKeyword || kind == btkCase || kind == btkWhen || kind == btkElse) {
        // In "IF(a, b, c)" the parenthesis comes next, so the word is the function and opens no
        // block that an END IF would have to close.
        if (w == QLatin1String("IF") && Next().Kind != btkOpen) {
            // The text is built before the push, because Gap uses up the pending indent that was
            // set for the level outside the block.
            const QString text = Gap() + t.Text;
            PushBlock(bkIf);
            return text;
        }
        if (OneOf(w, {"WHILE", "CASE"})) {
            const QString text = Gap() + t.Text;
            PushBlock(w == QLatin1String("CASE") ? bkCase : bkWhile);
            return text;
        }
        // No THEN or DO follows these words, so they ask for the new line themselves. WHILE, IF
        // and CASE stay on the line with their condition and leave the break to a later word.
        if (OneOf(w, {"REPEAT", "LOOP"})) {
            const QString text = Gap() + t.Text;
            PushBlock(w == QLatin1String("LOOP") ? bkLoop : bkRepeat);
            m_pendingIndent = BodyIndent();
            return text;
        }
        if (OneOf(w, {"THEN", "DO"})) {
            const QString text = Gap() + t.Text;
            m_pendingIndent = BodyIndent();
            return text;
        }
        if (OneOf(w, {"ELSE", "ELSEIF", "UNTIL"})) {
            // The block is still open, so its own level is one step (2 columns) left of the body
            // indent.
            StartAt(BodyIndent() - 2);
            // ELSE is followed directly by statements and needs a break after it. ELSEIF and UNTIL
            // are followed by a condition that stays on their line; after ELSEIF the break comes
            // with THEN.
            if (w == QLatin1String("ELSE"))
                m_pendingIndent = BodyIndent();
            return t.Text;
        }
        if (w == QLatin1String("WHEN") && TopBlock() == bkCase) {
            StartAt(BodyIndent());
            return t.Text;
        }
    }
    return Gap() + t.Text;
}

// Replaces the engine's main loop. Each token takes one of four ways: DML goes to the inherited
// layout, text outside a definition is copied with its blanks, comments are placed here, and the
// rest of a definition is laid out by GetTokenText.
bool TMySQLFormat::Execute(QString &result)
{
    if (!BeginRun())
        return false;
    m_blockCount = 0;
    m_overflow = 0;
    m_blocks[0] = 0;
    m_pendingIndent = -1;
    m_inBody = false;
    m_bodyBase = 0;
    m_parameterLines = false;
    m_viewAsSeen = false;
    for (;;) {
        m_parser->Advance();
        const TBigToken &t = Cur();
        if (t.Kind == btkEnd)
            break;
        m_prevKind = Prev().Kind;
        m_curKind = t.Kind;
        m_nextKind = Next().Kind;
        // Counted before the token is laid out and taken back after it, so an opening parenthesis
        // and its partner see the same depth.
        if (t.Kind == btkOpen)
            ++m_parenDepth;
        const quint8 before = m_state;
        m_prevState = m_state;
        const quint8 code = t.Code;
        const bool starter =
            t.Kind == btkClause && (code == ccSelect || code == ccInsert || code == ccUpdate ||
                                    code == ccDelete || code == ccExecute);
        if (m_inDML || (starter && CanStartStatement() && (FormatOptions & foFormatDML))) {
            // A pending indent can be left over from the definition before. If the statement
            // follows on the same source line, a line is started here and its own blanks are
            // dropped; if it began a source line, that break serves, and the indent is only
            // cleared so that it does not cause a second one.
            if (!m_inDML && m_pendingIndent >= 0) {
                // after a definition: the statement starts a line of its own
                if (!t.AtLineStart) {
                    StartAt(0);
                    m_dropLeading = true;
                }
                m_pendingIndent = -1;
            }
            m_dmlToken = true;
            EmitDML();
            if (t.Kind == btkSemicolon)
                EndStatement();
        } else if (m_state == psNone) {
            const QString w = t.Kind == btkString ? QString() : CurUpper();
            // Looking one token ahead sets the table state at once for CREATE TABLE. With words in
            // between, the state is psCreate and DetectObjectKind settles the kind later.
            if (w == QLatin1String("CREATE"))
                SetState(NextUpper() == QLatin1String("TABLE") ? psTable : psCreate);
            else if (w == QLatin1String("DROP"))
                SetState(psDrop);
            else if (w == QLatin1String("ALTER"))
                SetState(psAlter);
            // The first word is written here and not by GetTokenText, so it is counted here; the
            // position test for ALTER relies on it.
            if (m_state != psNone)
                m_wordsInStatement = 1;
            // Text that follows a definition on the same source line starts a new line without its
            // blanks. Otherwise the full text keeps the source's own blanks and breaks.
            if (m_pendingIndent >= 0 && !t.AtLineStart) {
                StartAt(0);
                m_builder.Add(t.Text);
            } else {
                m_pendingIndent = -1;
                m_builder.Add(t.FullText);
            }
        } else if (IsCommentKind(t.Kind)) {
            // A comment that began a source line keeps a line of its own. One that trailed other
            // text stays behind it and leaves the pending indent alone: in "a INT, -- key" the
            // comment follows the comma and the next column still starts a line at 3.
            if (t.AtLineStart) {
                StartAt(m_pendingIndent >= 0 ? m_pendingIndent : m_inBody ? BodyIndent() : 0);
                m_builder.Add(t.Text);
            } else {
                m_builder.Add(QStringLiteral(" ") + t.Text);
            }
            // The token after a line comment must start a new line, or it would become part of the
            // comment.
            if (t.Kind == btkLineComment && m_pendingIndent < 0)
                m_pendingIndent = m_inBody ? BodyIndent() : 2;
        } else {
            m_builder.Add(GetTokenText());
        }
        m_lastEndedWithBreak = !t.Text.isEmpty() && (t.Text.back() == u'\n' || t.Text.back() == u'\r');
        if (t.Kind == btkClose)
            --m_parenDepth;
        // The state from before the token is compared once the token is done, so a listener hears
        // at most one change per token from here.
        if (before != m_state && OnStateChange)
            OnStateChange(before, m_state);
    }
    FinishRun();
    result = FinishResult();
    return true;
}

// ---------------------------------------------------------------------------
// PostgreSQL

namespace
{
// Stands in the output for a function body until its language is known. A
// noncharacter: it does not occur in text that users edit; when it does,
// bodies are kept as written.
const QChar kBodyMarker(0xFDD0);
} // namespace

TPgSQLFormat::TPgSQLFormat(QObject *owner) : TSQLFormat(owner)
{
    ServerType = sqlPostgreSQL;
}

void TPgSQLFormat::CreateParser()
{
    auto parser = std::make_unique<TSimplePgSQlParser>();
    // The setting is read when the recognizer is made, so it must be set before the first use of
    // the formatter.
    parser->SetDollarQuoting(DollarQuoting);
    m_parser = std::move(parser);
    m_breakList = QStringList{QStringLiteral("LOOP")};
}

// A function header holds no DML; its body is a string that the nested
// formatter lays out.
bool TPgSQLFormat::CanStartStatement()
{
    return TSQLFormat::CanStartStatement() && m_state != psFunction;
}

// After the engine's own count, DECLARE sets the depth to exactly 1, whatever it was before.
void TPgSQLFormat::UpdateBlockDepth()
{
    TSQLFormat::UpdateBlockDepth();
    if (m_state == psDeclare && CurUpper() == QLatin1String("DECLARE"))
        m_blockDepth = 1;
}

bool TPgSQLFormat::IsAlterWord(const QString &word)
{
    return TSQLFormat::IsAlterWord(word) || word == QLatin1String("SET") || word == QLatin1String("COMMENT");
}

// LOOP right after END belongs to the closing words and must not open another block. DECLARE opens
// one only outside a block.
bool TPgSQLFormat::IsBlockOpen(const QString &word)
{
    if (word == QLatin1String("BEGIN") || word == QLatin1String("IF") || word == QLatin1String("CASE"))
        return true;
    if (word == QLatin1String("LOOP"))
        return PrevUpper() != QLatin1String("END");
    return word == QLatin1String("DECLARE") && m_state != psBlock;
}

bool TPgSQLFormat::IsBlockClose(const QString &word)
{
    if (word == QLatin1String("END LOOP") || word == QLatin1String("END IF"))
        return true;
    // A bare END closes a block only before a semicolon, the end of the text or CASE. END LOOP and
    // END IF arrive as one word and are matched above.
    if (word == QLatin1String("END")) {
        const TBigToken &n = Next();
        return n.Kind == btkSemicolon || n.Kind == btkEnd || n.UpperText() == QLatin1String("CASE");
    }
    return false;
}

bool TPgSQLFormat::IsStatementEnd(const QString &word)
{
    // Each declaration has its own semicolon, so the section lasts until BEGIN.
    if (m_state == psDeclare)
        return word == QLatin1String("BEGIN");
    return word == QLatin1String(";");
}

void TPgSQLFormat::DetectObjectKind(const QString &word)
{
    if (word == QLatin1String("DECLARE") && Cur().AtLineStart && m_state != psBlock) {
        SetState(psDeclare);
        return;
    }
    // These kinds count only while the created object is still unknown. In CREATE FUNCTION the
    // state is already psFunction when LANGUAGE comes, so the clause does not turn the function
    // into a language definition.
    if (m_state == psCreate) {
        if (word == QLatin1String("AGGREGATE")) {
            SetState(psAggregate);
            return;
        }
        if (word == QLatin1String("LANGUAGE")) {
            SetState(psLanguage);
            return;
        }
        if (word == QLatin1String("OPERATOR")) {
            SetState(psOperator);
            return;
        }
    }
    const quint8 before = m_state;
    TSQLFormat::DetectObjectKind(word);
    // A newly found function or trigger starts with its language unknown; otherwise the PLPGSQL of
    // an earlier function would apply to its body too.
    if (m_state != before && (m_state == psFunction || m_state == psTrigger))
        m_procedural = false;
}

void TPgSQLFormat::UpdateState()
{
    const TBigToken &t = Cur();
    if (t.Text == QLatin1String("["))
        ++m_bracketDepth;
    else if (t.Text == QLatin1String("]") && m_bracketDepth > 0)
        --m_bracketDepth;
    // The language is noted whether quoted or not, and whether it comes before or after the body.
    if (PrevUpper() == QLatin1String("LANGUAGE") &&
        (CurUpper() == QLatin1String("PLPGSQL") || CurUpper() == QLatin1String("'PLPGSQL'")))
        m_procedural = true;
    TSQLFormat::UpdateState();
    // Once the statement is left, no LANGUAGE clause can follow any more, so the waiting body is
    // settled now.
    if (m_bodyLine >= 0 && m_stateAfter != psFunction && m_stateAfter != psTrigger)
        FlushBody();
}

// Inside square brackets list mode is off, so the commas of ARRAY[1, 2, 3] are not laid out as
// those of a list.
void TPgSQLFormat::UpdateListMode()
{
    TSQLFormat::UpdateListMode();
    if (m_bracketDepth > 0)
        m_listMode = 0;
}

bool TPgSQLFormat::KeepsLineBreaks()
{
    return true;
}

QString TPgSQLFormat::GetTokenText()
{
    const TBigToken &t = Cur();
    // The length test excludes a lone "$", which both starts and ends with the sign. Only one body
    // can wait at a time, and text that already holds the marker character turns the mechanism
    // off.
    if ((m_state == psFunction || m_state == psTrigger) && t.Kind == btkString && t.Text.size() >= 2 &&
        t.Text.startsWith(u'$') && t.Text.endsWith(u'$') && m_bodyLine < 0 && !m_text.contains(kBodyMarker)) {
        // the body waits for the function's language
        FlushBody();
        m_body = t.Text;
        // A value of 0 or more says that a body is waiting; -1 says that none is.
        m_bodyLine = m_builder.LineCount() - 1;
        // The engine lays out the token as usual, and then one marker character takes the place of
        // the body, keeping the blanks or breaks around it.
        QString text = TSQLFormat::GetTokenText();
        text.replace(t.Text, QString(kBodyMarker));
        return text;
    }
    // An opening parenthesis right after a closing one goes to a new line, indented by 2 for each
    // block level.
    if (t.Kind == btkOpen && Prev().Kind == btkClose)
        return QStringLiteral("\r\n") + DialectBlanks(2 * std::max(0, m_blockDepth)) + t.Text;
    return TSQLFormat::GetTokenText();
}

// Puts the waiting body in place of its marker: laid out by a nested formatter if the language is
// PLPGSQL, as written otherwise. Without a waiting body it does nothing, so it may be called at
// any point.
void TPgSQLFormat::FlushBody()
{
    if (m_bodyLine < 0)
        return;
    QString body = m_body;
    if (m_procedural) {
        // the tag is "$$" or "$name$"
        const qsizetype tagEnd = body.indexOf(u'$', 1);
        const QString tag = body.left(tagEnd + 1);
        // For "$fn$...$fn$" the second "$" is at index 3 and the tag is its first 4 characters.
        // The length test keeps the two tags from overlapping: a bare "$$" has 2 characters where
        // 4 are needed, and stays as written.
        if (tagEnd > 0 && body.size() >= 2 * tag.size() && body.endsWith(tag)) {
            TPgSQLFormat nested;
            // Must precede the first use of the nested formatter, since its recognizer takes the
            // setting when it is made. The layout options below are copied by hand, so a new
            // option has to be added here to reach function bodies.
            nested.DollarQuoting = false;
            nested.KeywordCase = KeywordCase;
            nested.IdentifierCase = IdentifierCase;
            nested.ClauseBreaks = ClauseBreaks;
            nested.ClauseInline = ClauseInline;
            nested.LogicalOperatorStyle = LogicalOperatorStyle;
            // The body is a text of its own that starts at column 0, even if the outer text is a
            // selection.
            nested.FormatOptions = FormatOptions & quint8(~foSelection);
            nested.ClauseIndent = ClauseIndent;
            nested.LineWidth = LineWidth;
            nested.TabWidth = TabWidth;
            nested.SetText(body.mid(tag.size(), body.size() - 2 * tag.size()));
            QString inner;
            // A body of blanks only makes Format answer false and is kept as written.
            if (nested.Format(inner))
                body = tag + inner + tag;
        }
    }
    m_builder.ReplaceMarker(QString(kBodyMarker), body);
    m_body.clear();
    m_bodyLine = -1;
}

void TPgSQLFormat::FinishRun()
{
    // Text may end without a semicolon while a body still waits. It has to be put back before the
    // result is assembled, or the marker would stay in the output, and before the language flag is
    // cleared, because the flag decides how the body is laid out.
    FlushBody();
    m_bracketDepth = 0;
    m_procedural = false;
}

bool TPgSQLFormat::IsClauseWord(const QString &w)
{
    switch (m_state) {
    case psTable:
        // ON starts a clause only in ON COMMIT; in a foreign key's ON DELETE it stays in the line.
        return OneOf(w, {"WITHOUT", "WITH", "INHERITS", "TABLESPACE"}) ||
               (w == QLatin1String("ON") && NextUpper() == QLatin1String("COMMIT"));
    case psFunction:
        // In EXTERNAL SECURITY the first word has already started the clause.
        if (w == QLatin1String("SECURITY"))
            return PrevUpper() != QLatin1String("EXTERNAL");
        return OneOf(w, {"RETURNS", "LANGUAGE", "AS", "WINDOW", "IMMUTABLE", "STABLE", "VOLATILE", "CALLED",
                         "STRICT", "EXTERNAL", "COST", "ROWS", "SET", "WITH"});
    case psTrigger:
        return OneOf(w, {"BEFORE", "AFTER", "ON", "EXECUTE"}) ||
               (w == QLatin1String("FOR") && NextUpper() == QLatin1String("EACH"));
    case psIndex:
        return OneOf(w, {"WITH", "TABLESPACE", "WHERE"});
    case psSequence:
        return OneOf(w, {"INCREMENT", "CACHE", "NO", "OWNED", "CYCLE", "MINVALUE", "MAXVALUE"});
    case psTablespace:
        return OneOf(w, {"OWNER", "LOCATION"});
    case psAggregate:
        return w == QLatin1String("(") || w == QLatin1String(")");
    case psLanguage:
        return w == QLatin1String("HANDLER");
    case psSchema:
        return w == QLatin1String("AUTHORIZATION");
    default:
        return false;
    }
}

bool TPgSQLFormat::IsWordPair(const QString &previous, const QString &word)
{
    if (TSQLFormat::IsWordPair(previous, word))
        return true;
    return OneOf(previous, {"CREATE", "ALTER", "DROP"}) && OneOf(word, {"AGGREGATE", "LANGUAGE", "OPERATOR"});
}

// ---------------------------------------------------------------------------
// Oracle
//
// The clause words go by state as follows (this system's choice): RETURN,
// DETERMINISTIC, AGGREGATE and PIPELINED in functions; STORAGE, MODIFY,
// CONSTRAINT, PRIMARY, FOREIGN, REFERENCES and CHECK in tables; LANGUAGE,
// LIBRARY, PARAMETERS and WITH in libraries and in procedures and functions
// (external routines); the user, sequence, operator, dimension and profile
// words in their own states. The text after WRAPPED stays as written up to
// a "/" that begins a line.

TOraSQLFormat::TOraSQLFormat(QObject *owner) : TSQLFormat(owner)
{
    ServerType = sqlOracle;
}

void TOraSQLFormat::CreateParser()
{
    m_parser = std::make_unique<TSimpleOraSQlParser>();
    m_breakList = QStringList{QStringLiteral("LOOP")};
}

bool TOraSQLFormat::CanStartStatement()
{
    return TSQLFormat::CanStartStatement();
}

void TOraSQLFormat::UpdateBlockDepth()
{
    TSQLFormat::UpdateBlockDepth();
    const QString w = CurUpper();
    if (m_state == psDeclare && w == QLatin1String("DECLARE"))
        m_blockDepth = 1;
    // A "/" that begins a line and leaves no open state resets the depth, so unbalanced blocks do
    // not indent the rest of the script.
    if (w == QLatin1String("/") && Cur().AtLineStart && m_stateAfter == psNone)
        m_blockDepth = 0;
}

bool TOraSQLFormat::IsAlterWord(const QString &word)
{
    if (TSQLFormat::IsAlterWord(word))
        return true;
    // Inside a block, words such as LOCK and MERGE belong to the block's statements and do not
    // count here.
    return m_state != psBlock &&
           OneOf(word, {"ANALYZE", "ASSOCIATE", "AUDIT", "CALL", "COMMENT", "DISASSOCIATE", "EXPLAIN",
                        "FLASHBACK", "LOCK", "MERGE", "NOAUDIT", "PURGE", "TRUNCATE"});
}

bool TOraSQLFormat::IsBlockOpen(const QString &word)
{
    if (word == QLatin1String("BEGIN"))
        return true;
    // END alone closes a block in this dialect, so the word after it must not open one. In "IF a
    // THEN b; END IF;" the first IF adds a level, END takes it away and the second IF adds none.
    if (word == QLatin1String("IF") || word == QLatin1String("LOOP"))
        return PrevUpper() != QLatin1String("END");
    return word == QLatin1String("DECLARE") && m_state != psBlock;
}

bool TOraSQLFormat::IsBlockClose(const QString &word)
{
    return word == QLatin1String("END");
}

bool TOraSQLFormat::IsBlockStart(const QString &word)
{
    if (word != QLatin1String("BEGIN"))
        return false;
    // BEGIN starts a block only at the top level, within another block or in objects that can hold
    // PL/SQL. In other states, such as a table's, it is an ordinary word.
    switch (m_state) {
    case psNone:
    case psCreate:
    case psBlock:
    case psProcedure:
    case psFunction:
    case psTrigger:
    case psType:
    case psTypeBody:
    case psPackage:
    case psDeclare:
        return true;
    default:
        return false;
    }
}

// "/" ends a block as SQL*Plus reads it: at the start of a line. Elsewhere
// it divides.
bool TOraSQLFormat::IsBlockEnd(const QString &word)
{
    if (word != QLatin1String("/") || !Cur().AtLineStart)
        return false;
    if (m_state == psBlock)
        return true;
    // Another state may lie above the block, so one psBlock anywhere on the stack is enough.
    for (quint8 s : m_stack)
        if (s == psBlock)
            return true;
    return false;
}

bool TOraSQLFormat::IsStatementEnd(const QString &word)
{
    if (m_state == psDeclare)
        return word == QLatin1String("BEGIN");
    // Semicolons inside a package only end its single declarations; the package itself runs to a
    // "/" that begins a line.
    if (m_state == psPackage)
        return word == QLatin1String("/") && Cur().AtLineStart;
    if (m_state == psAsWritten)
        return word == QLatin1String("/") && Cur().AtLineStart;
    return word == QLatin1String(";");
}

int TOraSQLFormat::GetObjectWordLimit()
{
    return 5;
}

void TOraSQLFormat::DetectObjectKind(const QString &word)
{
    const QString prev = PrevUpper();
    // Must come first: no word inside wrapped text may change the state.
    if (m_state == psAsWritten)
        return;
    if (word == QLatin1String("DECLARE") && Cur().AtLineStart && m_state != psBlock) {
        SetState(psDeclare);
        return;
    }
    if (word == QLatin1String("WRAPPED")) {
        SetState(psAsWritten);
        return;
    }
    // Both states are accepted because the word TYPE may already have moved the state from
    // psCreate to psType.
    if (word == QLatin1String("BODY") && prev == QLatin1String("TYPE") &&
        (m_state == psCreate || m_state == psType)) {
        SetState(psTypeBody);
        return;
    }
    // A view log is handled as a table from here on and gets the table's clause words, such as
    // STORAGE.
    if (word == QLatin1String("LOG") && prev == QLatin1String("VIEW") && m_state == psView) {
        SetState(psTable);
        return;
    }
    if (m_state == psCreate) {
        static const struct {
            const char *word;
            quint8 state;
        } kinds[] = {
            {"PACKAGE", psPackage},     {"OPERATOR", psOperator}, {"LIBRARY", psLibrary},
            {"DIMENSION", psDimension}, {"PROFILE", psProfile},   {"ROLLBACK", psRollback},
            {"REDO", psRedo},
        };
        for (const auto &k : kinds)
            if (word == QLatin1String(k.word)) {
                SetState(k.state);
                return;
            }
    }
    TSQLFormat::DetectObjectKind(word);
}

QString TOraSQLFormat::GetTokenText()
{
    const TBigToken &t = Cur();
    // Within a declaration section a token is set off by exactly one blank, so aligned source such
    // as "n    NUMBER" becomes "n NUMBER". Tokens that begin a source line, touch an operator, lie
    // in parentheses or are punctuation are left to the engine.
    if (m_state == psDeclare && CurUpper() != QLatin1String("DECLARE") && !t.AtLineStart &&
        !TouchesOperator() && t.Kind != btkComma && t.Kind != btkOpen && t.Kind != btkClose &&
        t.Kind != btkSemicolon && m_parenDepth == 0 && m_listMode == 0)
        return QStringLiteral(" ") + t.Text;
    return TSQLFormat::GetTokenText();
}

bool TOraSQLFormat::IsClauseWord(const QString &w)
{
    switch (m_state) {
    case psFunction:
        return OneOf(
            w, {"RETURN", "DETERMINISTIC", "AGGREGATE", "PIPELINED", "LANGUAGE", "LIBRARY", "PARAMETERS"});
    case psProcedure:
    case psLibrary:
        return OneOf(w, {"LANGUAGE", "LIBRARY", "PARAMETERS", "WITH"});
    case psTable:
        return OneOf(w, {"STORAGE", "MODIFY", "CONSTRAINT", "PRIMARY", "FOREIGN", "REFERENCES", "CHECK"});
    case psUser:
        return OneOf(w, {"IDENTIFIED", "DEFAULT", "PROFILE", "ACCOUNT", "TEMPORARY", "TABLESPACE"});
    case psSequence:
        // START WITH is compared as one word with a single blank; START alone is not a clause word
        // here.
        return OneOf(w, {"INCREMENT", "START WITH", "MAXVALUE", "MINVALUE", "NOCYCLE", "CACHE", "NOORDER"});
    case psOperator:
        return OneOf(w, {"AS", "BINDING", "RETURN", "USING"});
    case psDimension:
        return OneOf(w, {"LEVEL", "HIERARCHY", "ATTRIBUTE"});
    case psProfile:
        return OneOf(w, {"COMPOSITE_LIMIT", "SESSIONS_PER_USER", "CPU_PER_SESSION", "CPU_PER_CALL",
                         "LOGICAL_READS_PER_SESSION", "LOGICAL_READS_PER_CALL", "IDLE_TIME", "CONNECT_TIME",
                         "PRIVATE_SGA", "FAILED_LOGIN_ATTEMPTS", "PASSWORD_LIFE_TIME", "PASSWORD_REUSE_TIME",
                         "PASSWORD_REUSE_MAX", "PASSWORD_VERIFY_FUNCTION", "PASSWORD_LOCK_TIME",
                         "PASSWORD_GRACE_TIME"});
    default:
        return false;
    }
}

bool TOraSQLFormat::IsWordPair(const QString &previous, const QString &word)
{
    if (TSQLFormat::IsWordPair(previous, word))
        return true;
    return OneOf(previous, {"CREATE", "ALTER", "DROP"}) &&
           OneOf(word,
                 {"PACKAGE", "TYPE", "OPERATOR", "LIBRARY", "DIMENSION", "PROFILE", "ROLLBACK", "REDO"});
}

// ---------------------------------------------------------------------------

std::unique_ptr<TSQLFormat> CreateSQLFormatter(int serverType, QObject *owner)
{
    // Dropping the high bit leaves the plain type, so 0x85 is treated as 0x05.
    const int type = serverType & 0x7F;
    std::unique_ptr<TSQLFormat> f;
    // The range test relies on the InterBase and Firebird constants lying next to each other, with
    // no other server's value in between.
    if (type >= sqlInterbase6 && type <= sqlFirebird21)
        f = std::make_unique<TIBSQLFormat>(owner);
    else if (type == sqlMSSQL7 || type == sqlMSSQL2K || type == sqlMSSQL_CS || type == sqlMSSQL_CI)
        f = std::make_unique<TMSSQLFormat>(owner);
    else if (type == sqlMySQL || type == sqlMySQL5)
        f = std::make_unique<TMySQLFormat>(owner);
    else if (type == sqlOracle)
        f = std::make_unique<TOraSQLFormat>(owner);
    else if (type == sqlPostgreSQL)
        f = std::make_unique<TPgSQLFormat>(owner);
    else if (type == sqlDB2)
        f = std::make_unique<TDB2SQLFormat>(owner);
    // Each constructor sets one default type for its family; the requested one replaces it, so a
    // formatter made for sqlInterbase6 does not report sqlFirebird21. An unknown type leaves the
    // pointer empty.
    if (f)
        f->ServerType = quint8(type);
    return f;
}
