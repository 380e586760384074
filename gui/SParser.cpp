#include "gui/SParser.h"

#include <algorithm>

namespace
{

bool CaseLess(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

} // namespace

quint8 ClauseCodeOf(const QString &word)
{
    static const struct {
        const char *word;
        quint8 code;
    } table[] = {
        {"SELECT", ccSelect},
        {"FROM", ccFrom},
        {"WHERE", ccWhere},
        {"GROUP", ccGroupBy},
        {"ORDER", ccOrderBy},
        {"HAVING", ccHaving},
        {"INSERT", ccInsert},
        {"VALUES", ccValues},
        {"UPDATE", ccUpdate},
        {"SET", ccSet},
        {"DELETE", ccDelete},
        {"EXECUTE", ccExecute},
        {"INTO", ccInto},
        {"UNION", ccSetOperator},
        {"INTERSECT", ccSetOperator},
        {"EXCEPT", ccSetOperator},
        {"MINUS", ccSetOperator},
        {"BEGIN", ccBegin},
        {"END", ccEnd},
    };
    for (const auto &entry : table)
        if (word.compare(QLatin1String(entry.word), Qt::CaseInsensitive) == 0)
            return entry.code;
    return ccNone;
}

// ---------------------------------------------------------------------------

void TBigToken::Reset()
{
    Kind = btkEmpty;
    AtLineStart = false;
    FullText.clear();
    Text.clear();
    LeadingText.clear();
    Start = End = 0;
    StartColumn = EndColumn = 0;
    StartLine = EndLine = 1;
    Code = ccNone;
    Flags = 0;
}

// ---------------------------------------------------------------------------

TWordSequenceItem::TWordSequenceItem(const QString &words, quint8 kind, quint8 code)
    : ResultKind(kind), ResultCode(code)
{
    for (const QString &part : words.split(QLatin1Char(','), Qt::SkipEmptyParts))
        for (const QString &word : part.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            Words.append(word.toUpper());
    WordCount = int(Words.size());
}

bool TWordSequenceItem::Accepts(const QString &element, const QString &upperWord)
{
    QStringView body(element);
    if (body.startsWith(u'[') && body.endsWith(u']'))
        body = body.mid(1, body.size() - 2);
    for (QStringView alternative : body.split(u'|', Qt::SkipEmptyParts))
        if (alternative == QStringView(upperWord))
            return true;
    return false;
}

bool TWordSequenceItem::Match(TTokenizer &tokenizer)
{
    PhraseText.clear();
    Position = 0;
    if (WordCount == 0)
        return false;
    // Only words take part in a phrase; a comment, a string or a symbol ends it.
    auto isWord = [](const TToken &token) {
        return !token.Has(tknComment) && !token.Has(tknEnd) && !token.Has(tknOperator) &&
               !token.Has(tknString) && !token.Has(tknQuoted) && !token.Text.isEmpty();
    };
    tokenizer.SavePosition();
    // The first word is the tokenizer's current token; later words are
    // looked at before they are taken, so a skipped optional element leaves
    // the tokenizer where it was.
    bool firstPending = true;
    bool consumed = false;
    QStringList accepted;
    bool ok = true;
    for (Position = 0; Position < WordCount; ++Position) {
        const QString &element = Words[Position];
        const bool optional = element.startsWith(u'[');
        ElementKind = optional ? 2 : element.contains(u'|') ? 1 : 0;
        const TToken &candidate = firstPending ? tokenizer.Token() : tokenizer.PeekToken();
        if (isWord(candidate) && Accepts(element, candidate.Text.toUpper())) {
            if (firstPending) {
                accepted.append(candidate.Text);
                firstPending = false;
            } else {
                accepted.append(tokenizer.NextToken().Text);
                consumed = true;
            }
        } else if (!optional) {
            ok = false;
            break;
        }
        // A missed optional element passes the word on. A missed optional
        // last element ends the phrase with the words taken so far, so that
        // "CONNECT BY" is a phrase without NOCYCLE too.
    }
    if (!ok || firstPending) {
        if (consumed)
            tokenizer.RestorePosition();
        return false;
    }
    PhraseText = accepted.join(QLatin1Char(' '));
    return true;
}

TWordSequenceItem &TWordSequenceColl::Add(const QString &words, quint8 kind, quint8 code)
{
    m_items.push_back(std::make_unique<TWordSequenceItem>(words, kind, code));
    return *m_items.back();
}

// ---------------------------------------------------------------------------

TSimpleSqlParser::TSimpleSqlParser()
{
    ClauseList = MakeList(QStringLiteral("SELECT,FROM,WHERE,HAVING,INSERT,VALUES,UPDATE,SET,WHERE,DELETE,"
                                         "EXECUTE,EXEC,UNION, EXCEPT,INTO,INTERSECT"));
    JoinList = MakeList(QStringLiteral("INNER,LEFT,RIGHT,JOIN,OUTER,FULL,CROSS"));
    LogicalList = MakeList(QStringLiteral("OR,AND"));
    Phrases.Add(QStringLiteral("GROUP,[SIBLINGS],BY"), btkClause, ccGroupBy);
    Phrases.Add(QStringLiteral("ORDER,BY"), btkClause, ccOrderBy);
    Phrases.Add(QStringLiteral("UNION,[ALL]"), btkClause, ccSetOperator);
    Reset();
}

TSimpleSqlParser::~TSimpleSqlParser() = default;

QStringList TSimpleSqlParser::MakeList(const QString &commaText)
{
    QStringList list;
    for (const QString &part : commaText.split(QLatin1Char(','), Qt::SkipEmptyParts))
        for (const QString &word : part.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            list.append(word);
    std::sort(list.begin(), list.end(), CaseLess);
    return list;
}

bool TSimpleSqlParser::InList(const QStringList &list, const QString &word)
{
    auto it = std::lower_bound(list.begin(), list.end(), word, CaseLess);
    return it != list.end() && it->compare(word, Qt::CaseInsensitive) == 0;
}

void TSimpleSqlParser::AddClauseWords(const QString &commaText)
{
    ClauseList += MakeList(commaText);
    std::sort(ClauseList.begin(), ClauseList.end(), CaseLess);
}

void TSimpleSqlParser::SetText(const QString &text)
{
    m_source = text;
}

void TSimpleSqlParser::Reset()
{
    PrevToken.Reset();
    CurToken.Reset();
    NextToken.Reset();
    if (m_tokenizer)
        m_tokenizer->Reset();
    m_source.clear();
    m_text.clear();
    m_started = false;
    m_count = 0;
}

void TSimpleSqlParser::Start()
{
    // Tabs outside quoted text, comments and bracketed names become blanks;
    // those keep every character as written.
    const int width = std::max(1, TabWidth);
    const QString blanks(width, QLatin1Char(' '));
    const bool brackets = BracketNames();
    m_text.clear();
    m_text.reserve(m_source.size());
    enum { kText, kQuote, kBracket, kLineComment, kBlockComment } mode = kText;
    QChar quote;
    int depth = 0; // of nested block comments
    const qsizetype n = m_source.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = m_source.at(i);
        const QChar next = i + 1 < n ? m_source.at(i + 1) : QChar();
        switch (mode) {
        case kQuote:
            if (c == quote)
                mode = kText;
            break;
        case kBracket:
            if (c == u']') {
                if (next == u']') {
                    m_text.append(c);
                    ++i;
                } else {
                    mode = kText;
                }
            }
            break;
        case kLineComment:
            if (c == u'\n')
                mode = kText;
            break;
        case kBlockComment:
            if (c == u'*' && next == u'/') {
                m_text.append(c);
                ++i;
                if (--depth == 0)
                    mode = kText;
                m_text.append(m_source.at(i));
                continue;
            }
            if (c == u'/' && next == u'*') {
                m_text.append(c);
                ++i;
                ++depth;
                m_text.append(m_source.at(i));
                continue;
            }
            break;
        case kText:
            if (c == u'\'' || c == u'"') {
                quote = c;
                mode = kQuote;
            } else if (c == u'[' && brackets) {
                mode = kBracket;
            } else if (c == u'-' && next == u'-') {
                mode = kLineComment;
            } else if (c == u'/' && next == u'*') {
                mode = kBlockComment;
                depth = 1;
                m_text.append(c);
                m_text.append(next);
                ++i;
                continue;
            } else if (c == u'\t') {
                m_text.append(blanks);
                continue;
            }
            break;
        }
        m_text.append(c);
    }
    if (m_tokenizer)
        m_tokenizer->SetText(m_text);
    ReadToken(CurToken);
    CurToken.AtLineStart = true;
    ReadToken(NextToken);
    if (NextToken.Kind != btkEnd && CurToken.Kind == btkLineComment)
        NextToken.AtLineStart = true;
    m_started = true;
}

void TSimpleSqlParser::Advance()
{
    if (!m_started) {
        Start();
    } else {
        PrevToken = CurToken;
        CurToken = NextToken;
        ReadToken(NextToken);
        if (CurToken.Kind == btkLineComment)
            NextToken.AtLineStart = true;
    }
    if (CurToken.Kind != btkLineComment && CurToken.Kind != btkComment)
        ++m_count;
}

void TSimpleSqlParser::ReadToken(TBigToken &token)
{
    token.Reset();
    if (!m_tokenizer) {
        token.Kind = btkEnd;
        return;
    }
    TTokenizer &tz = *m_tokenizer;
    token.Start = tz.Position();
    token.StartColumn = tz.Column();
    token.StartLine = tz.Line();
    const TToken first = tz.NextToken();
    token.Flags = first.Flags;
    token.LeadingText = first.Blanks;
    token.Text = first.Text;
    if (SqlCmdLines && first.Text.startsWith(u':') && !first.Has(tknEnd) &&
        (token.Start == 0 || first.Blanks.contains(u'\n') ||
         (token.Start > 0 && m_text.at(token.Start - 1) == u'\n'))) {
        ReadSqlCmdLine(token, first);
    } else {
        Classify(token, first);
    }
    token.End = tz.Position();
    token.EndColumn = tz.Column();
    token.EndLine = tz.Line();
    token.FullText = token.LeadingText + token.Text;
    for (QChar c : token.LeadingText)
        if (c == u'\n') {
            token.AtLineStart = true;
            break;
        }
}

void TSimpleSqlParser::Classify(TBigToken &token, const TToken &first)
{
    TTokenizer &tz = *m_tokenizer;
    if (first.Has(tknKeyword)) {
        for (int i = 0; i < Phrases.Count(); ++i) {
            TWordSequenceItem &item = Phrases.Item(i);
            if (item.Match(tz)) {
                token.Text = item.PhraseText;
                token.Kind = item.ResultKind;
                token.Code = item.ResultCode;
                return;
            }
        }
        const QString &word = first.Text;
        if (InList(ClauseList, word)) {
            token.Kind = btkClause;
            token.Code = ClauseCodeOf(word);
        } else if (InList(JoinList, word)) {
            token.Kind = btkJoin;
            for (int extra = 0; extra < 2; ++extra) {
                const TToken &peek = tz.PeekToken();
                if (peek.Has(tknComment) || peek.Has(tknEnd) || !InList(JoinList, peek.Text))
                    break;
                token.Text += QLatin1Char(' ') + tz.NextToken().Text;
            }
        } else if (InList(LogicalList, word)) {
            token.Kind = btkLogical;
        } else {
            const QString upper = word.toUpper();
            if (upper == QLatin1String("CASE"))
                token.Kind = btkCase;
            else if (upper == QLatin1String("WHEN"))
                token.Kind = btkWhen;
            else if (upper == QLatin1String("ELSE"))
                token.Kind = btkElse;
            else if (upper == QLatin1String("END"))
                token.Kind = btkCaseEnd;
            else
                token.Kind = btkKeyword;
        }
        return;
    }
    if (first.Has(tknEnd)) {
        token.Kind = btkEnd;
        return;
    }
    if (first.Has(tknComment)) {
        token.Kind = first.Text.endsWith(u'\n') ? btkLineComment : btkComment;
        return;
    }
    if (first.Text == QLatin1String(",")) {
        token.Kind = btkComma;
    } else if (first.Text == QLatin1String("(")) {
        token.Kind = btkOpen;
    } else if (first.Text == QLatin1String(")")) {
        token.Kind = btkClose;
    } else if (first.Text == QLatin1String(";")) {
        token.Kind = btkSemicolon;
    } else if (first.Has(tknString)) {
        token.Kind = btkString;
    } else {
        token.Kind = btkName;
        // only names take dotted parts; "=.5" stays apart
        if (!first.Has(tknOperator) && !first.Has(tknDelimiter))
            JoinName(token);
        ExtendName(token);
    }
}

// An SQLCMD command: the rest of its line as written. It reads as a line
// comment, so that what follows starts a line of its own.
void TSimpleSqlParser::ReadSqlCmdLine(TBigToken &token, const TToken &first)
{
    TTokenizer &tz = *m_tokenizer;
    const qsizetype from = token.Start + first.Blanks.size();
    bool ended = first.Text.contains(u'\n');
    while (!ended) {
        const TToken &peek = tz.PeekToken();
        if (peek.Has(tknEnd) || peek.Blanks.contains(u'\n'))
            break;
        ended = tz.NextToken().Text.contains(u'\n');
    }
    token.Text = m_text.mid(from, tz.Position() - from);
    token.Kind = btkLineComment;
}

// A name followed by "." takes the next parts: up to three parts in all.
// An empty part ("db..t") takes the dot alone. A part that stands apart from
// its dot is taken only when it is a plain name, so that a dot ending a
// number ("1. FROM") keeps its neighbour apart.
void TSimpleSqlParser::JoinName(TBigToken &token)
{
    TTokenizer &tz = *m_tokenizer;
    int parts = 1;
    while (parts < 3) {
        if (tz.PeekToken().Text != QLatin1String("."))
            break;
        tz.NextToken();
        token.Text += QLatin1Char('.');
        ++parts;
        const TToken &part = tz.PeekToken();
        const bool adjacent = part.Blanks.isEmpty();
        if (part.Text == QLatin1String(".") && adjacent)
            continue; // an empty part
        if (part.Has(tknEnd) || part.Has(tknComment) || part.Has(tknString))
            break;
        const bool plain = part.Has(tknWord) || part.Has(tknIdentifier) || part.Has(tknQuoted);
        const bool taken =
            adjacent ? plain || part.Has(tknKeyword) || part.Text == QLatin1String("*") : plain;
        if (!taken)
            break;
        token.Text += tz.NextToken().Text;
    }
}

// ---------------------------------------------------------------------------
// Dialects

TSimpleMSSQLParser::TSimpleMSSQLParser()
{
    InitDialect();
}

void TSimpleMSSQLParser::InitDialect()
{
    // The editor's T-SQL tokenizer: #, $ and : belong to words, so that
    // temporary table names (#t, ##t), money literals and '::' scopes stay
    // whole and never get a blank inserted.
    m_tokenizer = std::make_unique<TMSSQLTokenizerEx>();
    SqlCmdLines = true;
    AddClauseWords(QStringLiteral("OPTION"));
    Phrases.Add(QStringLiteral("INSERT,INTO"), btkClause, ccInsert);
}

TSimpleMySQLParser::TSimpleMySQLParser()
{
    InitDialect();
}

void TSimpleMySQLParser::InitDialect()
{
    m_tokenizer = std::make_unique<TMySQLTokenizer>();
    AddClauseWords(QStringLiteral("LIMIT"));
    Phrases.Add(QStringLiteral("END,IF"), btkEndIf, ccNone);
    Phrases.Add(QStringLiteral("END,LOOP"), btkEndLoop, ccNone);
    Phrases.Add(QStringLiteral("INSERT,INTO"), btkClause, ccInsert);
    Phrases.Add(QStringLiteral("END,REPEAT"), btkEndRepeat, ccNone);
    Phrases.Add(QStringLiteral("END,CASE"), btkEndCase, ccNone);
    Phrases.Add(QStringLiteral("END,WHILE"), btkEndWhile, ccNone);
}

TSimpleIBParser::TSimpleIBParser()
{
    InitDialect();
}

void TSimpleIBParser::InitDialect()
{
    m_tokenizer = std::make_unique<TIBTokenizer>();
    AddClauseWords(QStringLiteral("PLAN"));
    Phrases.Add(QStringLiteral("INSERT,INTO"), btkClause, ccInsert);
}

TSimplePgSQlParser::TSimplePgSQlParser()
{
    InitDialect();
}

void TSimplePgSQlParser::InitDialect()
{
    m_tokenizer = std::make_unique<TPgSQLTokenizer>();
    AddClauseWords(QStringLiteral("LIMIT"));
    Phrases.Add(QStringLiteral("END,IF"), btkEndIf, ccNone);
    Phrases.Add(QStringLiteral("END,LOOP"), btkEndLoop, ccNone);
    Phrases.Add(QStringLiteral("SELECT,INTO"), btkClause, ccSelect);
    Phrases.Add(QStringLiteral("INSERT,INTO"), btkClause, ccInsert);
    Phrases.Add(QStringLiteral("INTERSECT,[ALL]"), btkClause, ccSetOperator);
    Phrases.Add(QStringLiteral("EXCEPT,[ALL]"), btkClause, ccSetOperator);
}

void TSimplePgSQlParser::SetDollarQuoting(bool on)
{
    static_cast<TPgSQLTokenizer *>(m_tokenizer.get())->DollarQuoting = on;
}

void TSimplePgSQlParser::ExtendName(TBigToken &token)
{
    const TToken &peek = m_tokenizer->PeekToken();
    if (peek.Blanks.isEmpty() && (peek.Text.compare(QLatin1String("%type"), Qt::CaseInsensitive) == 0 ||
                                  peek.Text.compare(QLatin1String("%rowtype"), Qt::CaseInsensitive) == 0))
        token.Text += m_tokenizer->NextToken().Text;
}

TSimpleOraSQlParser::TSimpleOraSQlParser()
{
    InitDialect();
}

void TSimpleOraSQlParser::InitDialect()
{
    m_tokenizer = std::make_unique<TOraTokenizer>();
    TabWidth = 1;
    AddClauseWords(QStringLiteral("INTERSECT,MINUS,MODEL"));
    Phrases.Add(QStringLiteral("SELECT,INTO"), btkClause, ccSelect);
    Phrases.Add(QStringLiteral("INSERT,INTO"), btkClause, ccInsert);
    Phrases.Add(QStringLiteral("FOR,UPDATE"), btkClause, ccOtherPhrase);
    Phrases.Add(QStringLiteral("[NATURAL],[INNER],JOIN"), btkJoin, ccOtherPhrase);
    Phrases.Add(QStringLiteral("CROSS,JOIN"), btkJoin, ccOtherPhrase);
    Phrases.Add(QStringLiteral("[NATURAL],FULL|LEFT|RIGHT,[OUTER],JOIN"), btkJoin, ccOtherPhrase);
    Phrases.Add(QStringLiteral("START,WITH"), btkClause, ccHierarchy);
    Phrases.Add(QStringLiteral("CONNECT,BY,[NOCYCLE]"), btkClause, ccHierarchy);
    Phrases.Add(QStringLiteral("UNION|MINUS|INTERSECT"), btkClause, ccSetOperator);
}

TSimpleDB2SQLParser::TSimpleDB2SQLParser()
{
    InitDialect();
}

void TSimpleDB2SQLParser::InitDialect()
{
    m_tokenizer = std::make_unique<TDB2Tokenizer>();
    Phrases.Add(QStringLiteral("SELECT,INTO"), btkClause, ccSelect);
    Phrases.Add(QStringLiteral("FETCH,FIRST"), btkClause, ccOtherPhrase);
    Phrases.Add(QStringLiteral("[INNER],JOIN"), btkJoin, ccOtherPhrase);
    Phrases.Add(QStringLiteral("FULL|LEFT|RIGHT,[OUTER],JOIN"), btkJoin, ccOtherPhrase);
}
