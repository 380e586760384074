/*
 * Runs TSQLUniSyn inside a real QsciScintilla and checks what it makes of SQL text: tokens, style
 * bytes, statement starts, fold levels and link lookups. A test usually puts text in with SetText,
 * which styles it to the end at once, and then asks either the lexer or Scintilla's stored styles
 * about a place found with PosOf. Positions are byte offsets into the UTF-8 document, not QString
 * indexes. A lexer setting changed halfway through a test is followed by new text or a new styling
 * pass before styles are read, since the stored bytes come from the last pass. The tests of server
 * types and of the definition lists use a lexer without an editor.
 */
#include "gui/SQLLexerDef.h"
#include "gui/SQLUniSyn.h"

#include <Qsci/qsciscintilla.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{

using SB = QsciScintillaBase;

// One token reduced to what the tests compare. Type and style are plain ints, so the expected rows
// can be written as brace lists of enum values and a mismatch prints as numbers.
struct TTokenRow {
    QString text;
    int type;
    int style;
};

// googletest builds a new fixture for each test, so server type, starters, links and callbacks set
// on m_lexer don't carry over. The TSQLLexerDefinition instance is shared by all tests and must
// stay unmodified.
class Highlighter : public ::testing::Test
{
protected:
    void SetUp() override { m_editor = MakeEditor(m_lexer); }

    // Gives the editor to the caller and hands the lexer back through the reference. The lexer
    // gets the editor as its parent, so its pointer is good only while the returned editor lives.
    // RestartAfterEditsStylesAsOnePass makes its second editor here too, so both are set up alike.
    static std::unique_ptr<QsciScintilla> MakeEditor(TSQLUniSyn *&lexer)
    {
        auto editor = std::make_unique<QsciScintilla>();
        // Scintilla positions count bytes of the document's encoding. With UTF-8 they agree with
        // the offsets PosOf computes from toUtf8().
        editor->setUtf8(true);
        lexer = new TSQLUniSyn(editor.get());
        // A new lexer starts as sqlMySQL, whose quote character is the backtick. The expectations
        // here, such as [a b] being one identifier, need this type.
        lexer->SetServerType(KvMetaTypes::sqlMSSQL2K);
        editor->setLexer(lexer);
        return editor;
    }

    void SetText(const QString &text)
    {
        m_editor->setText(text);
        StyleAll(*m_editor);
    }
    // An end of -1 means the end of the document. Scintilla otherwise styles only when it paints
    // or is asked to, and this editor is never shown, so style bytes read without this call would
    // still be unset.
    static void StyleAll(QsciScintilla &editor) { editor.SendScintilla(SB::SCI_COLOURISE, 0UL, -1L); }

    // Finds the first match at or after byte offset from, with case respected. A miss is recorded
    // but doesn't stop the test, which then goes on with -1.
    qint64 PosOf(const QString &needle, int from = 0) const
    {
        const QByteArray text = m_editor->text().toUtf8();
        const int at = text.indexOf(needle.toUtf8(), from);
        EXPECT_GE(at, 0) << needle.toStdString();
        return at;
    }
    int StyleAt(qint64 pos) const
    {
        return int(m_editor->SendScintilla(SB::SCI_GETSTYLEAT, (unsigned long)pos));
    }
    // The value packs the nesting number together with flags such as the header flag. Callers mask
    // it before comparing; lines count from 0.
    int FoldLevel(int line) const
    {
        return int(m_editor->SendScintilla(SB::SCI_GETFOLDLEVEL, (unsigned long)line));
    }

    // Every token of the text in order, with its type and the style of its bytes.
    std::vector<TTokenRow> Tokens()
    {
        std::vector<TTokenRow> rows;
        const qint64 length = m_editor->SendScintilla(SB::SCI_GETLENGTH);
        qint64 pos = 0;
        while (pos < length) {
            const TSQLToken t = m_lexer->TokenAt(pos);
            // A negative Start means that no token covers this byte, as between words, so the walk
            // moves on by one byte. For "0x1F 0x" it takes bytes 0 to 3, skips byte 4 and finds
            // the next token at 5.
            if (t.Start < 0) {
                ++pos;
                continue;
            }
            rows.push_back({m_lexer->TokenText(t), int(t.Type), StyleAt(t.Start)});
            // The row keeps the style of the first byte only, so the other bytes are checked
            // against it here. Line breaks inside a token that spans lines are left out of that
            // check.
            for (qint64 p = t.Start; p < t.Start + t.Length; ++p) {
                const char c = char(m_editor->SendScintilla(SB::SCI_GETCHARAT, (unsigned long)p));
                if (c != '\n' && c != '\r')
                    EXPECT_EQ(StyleAt(p), rows.back().style) << rows.back().text.toStdString() << " at " << p;
            }
            // The walk moves forward only if Length is above zero, which it relies on for every
            // token found.
            pos = t.Start + t.Length;
        }
        return rows;
    }

    std::unique_ptr<QsciScintilla> m_editor;
    // Not owned: it is destroyed together with m_editor.
    TSQLUniSyn *m_lexer = nullptr;
};

// The sizes are asserted first because the loop indexes both vectors by the expected size. The
// assertion leaves only this function, so the calling test goes on after it.
void ExpectTokens(const std::vector<TTokenRow> &actual, const std::vector<TTokenRow> &expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].text, expected[i].text) << i;
        EXPECT_EQ(actual[i].type, expected[i].type) << expected[i].text.toStdString();
        EXPECT_EQ(actual[i].style, expected[i].style) << expected[i].text.toStdString();
    }
}

TEST_F(Highlighter, TokenRulesOverATrickyScript)
{
    SetText("0x1F 0x 1.5e3 1e+10 12.5 'it''s' -- x\n"
            "/* a /* b */ c\n"
            "@v @@ERROR [a b] \"q\" a|b [x\n"
            "begin; GO nvarchar getdate MAXDOP MAX_DOP\n"
            "SET ANSI_NULL_DEFAULT_ON ON SELECT ANSI_NULL_DEFAULT_ON\n");
    // Blanks give no rows. The last line of the script shows context at work: ANSI_NULL_DEFAULT_ON
    // is a keyword after SET and a plain identifier after SELECT. MAX_DOP is no keyword here
    // although MAXDOP is; the keyword list holds the former with a trailing blank.
    ExpectTokens(Tokens(), {
                               {"0x1F", sqtUnknown, ssNumber},
                               {"0x", sqtUnknown, ssNumber},
                               {"1.5e3", sqtFloat, ssNumber},
                               {"1", sqtInteger, ssNumber},
                               {"e", sqtIdentifier, ssDefault},
                               {"+", sqtSymbol, ssSymbol},
                               {"10", sqtInteger, ssNumber},
                               {"12.5", sqtFloat, ssNumber},
                               {"'it''s'", sqtString, ssString},
                               {"-- x", sqtComment, ssComment},
                               {"/* a /* b */", sqtComment, ssComment},
                               {"c", sqtIdentifier, ssDefault},
                               {"@v", sqtVariable, ssVariable},
                               {"@@ERROR", sqtIdentifier, ssFunction},
                               {"[a b]", sqtIdentifier, ssDefault},
                               {"\"q\"", sqtIdentifier, ssDefault},
                               {"a|b", sqtIdentifier, ssDefault},
                               {"[x", sqtIdentifier, ssDefault},
                               {"begin;", sqtEndSt, ssKeyword},
                               {"GO", sqtEndKeyword, ssKeyword},
                               {"nvarchar", sqtKeyword, ssDataType},
                               {"getdate", sqtIdentifier, ssFunction},
                               {"MAXDOP", sqtKeyword, ssKeyword},
                               {"MAX_DOP", sqtIdentifier, ssDefault},
                               {"SET", sqtKeyword, ssKeyword},
                               {"ANSI_NULL_DEFAULT_ON", sqtKeyword, ssKeyword},
                               {"ON", sqtKeyword, ssKeyword},
                               {"SELECT", sqtMainKeyword, ssKeyword},
                               {"ANSI_NULL_DEFAULT_ON", sqtIdentifier, ssDefault},
                           });
}

TEST_F(Highlighter, OpenCommentsAndStringsRunToTheEnd)
{
    // opener is the whole token expected, not just its opening mark. In the first case it lacks
    // the text's final line break, so an open comment ends before that.
    struct Case {
        QString text, opener;
        int type, style;
    } cases[] = {
        {"SELECT 1 /* open\nSELECT 2\n", "/* open\nSELECT 2", sqtComment, ssComment},
        {"SELECT 'abc\nFROM t", "'abc\nFROM t", sqtString, ssString},
        // A comment ends at the first "*/", whatever stars come before it.
        {"/*****/ SELECT", "/*****/", sqtComment, ssComment},
    };
    for (const Case &c : cases) {
        SetText(c.text);
        const qint64 at = PosOf(c.opener.left(2));
        // The first and the last byte must lead to the same token. In the first case these are
        // bytes 9 and 24, the latter on the next line, so TokenAt has to find its way back to a
        // start on an earlier line.
        for (qint64 p : {at, at + qint64(c.opener.toUtf8().size()) - 1}) {
            const TSQLToken t = m_lexer->TokenAt(p);
            EXPECT_EQ(t.Start, at) << c.text.toStdString();
            EXPECT_EQ(m_lexer->TokenText(t), c.opener);
            EXPECT_EQ(int(t.Type), c.type);
            EXPECT_EQ(StyleAt(p), c.style);
        }
    }
}

// A name counts as a table alias only after a table in FROM or JOIN. "c" in "WHERE b c" stays
// plain because WHERE has closed that section, and LEFT after "d" stays a keyword. The "d" after a
// nested query takes the field alias style, not the table alias one.
TEST_F(Highlighter, TableAliasesInTableSections)
{
    SetText("SELECT a FROM t AS x, u y JOIN v ON x.k = y.k WHERE b c\n"
            "SELECT COUNT(*) AS n FROM (SELECT 1 z) d LEFT JOIN w ON 1 = 1");
    // Each needle carries the character after the name, so the search meets the name itself and
    // not the same letter within a longer word.
    const std::pair<QString, int> styles[] = {
        {"a ", ssDefault},    {"t ", ssDefault},    {"x,", ssTableAlias}, {"u ", ssDefault},
        {"y ", ssTableAlias}, {"v ", ssDefault},    {"b ", ssDefault},    {"c\n", ssDefault},
        {"n ", ssFieldAlias}, {"d ", ssFieldAlias}, {"LEFT", ssKeyword},  {"w ", ssDefault},
    };
    for (const auto &[needle, style] : styles)
        EXPECT_EQ(StyleAt(PosOf(needle)), style) << needle.toStdString();
    EXPECT_EQ(int(m_lexer->TokenAt(PosOf("x,")).Type), sqtAlias);
    // The + 1 steps over the parenthesis: it is the SELECT that opens the nested query, while on
    // the closing side the parenthesis itself has the type.
    EXPECT_EQ(int(m_lexer->TokenAt(PosOf("(SELECT") + 1).Type), sqtNestedStart);
    EXPECT_EQ(int(m_lexer->TokenAt(PosOf(") d")).Type), sqtNestedEnd);
}

TEST_F(Highlighter, StatementStarts)
{
    // UPDATE stands at byte 12. GO belongs to the statement it ends, so its own position still
    // answers 0, and a starter's position answers itself.
    SetText("SELECT 1 GO UPDATE t SET x=1");
    EXPECT_EQ(m_lexer->StatementStartAt(PosOf("1 GO")), 0);
    EXPECT_EQ(m_lexer->StatementStartAt(PosOf("GO")), 0);
    EXPECT_EQ(m_lexer->StatementStartAt(PosOf("x=")), PosOf("UPDATE"));
    EXPECT_EQ(m_lexer->StatementStartAt(PosOf("UPDATE")), PosOf("UPDATE"));
    EXPECT_TRUE(m_lexer->StatementTracking());

    // A comment starts a statement too; the search goes back over lines.
    SetText("DELETE FROM t\n\nWHERE a = 1\n/* note */ b");
    EXPECT_EQ(m_lexer->StatementStartAt(PosOf("a = 1")), 0);
    EXPECT_EQ(m_lexer->StatementStartAt(PosOf(" b") + 1), PosOf("/*"));

    // The built-in starters have no SET; a definition whose list has one
    // starts statements with it, except for InterBase and Firebird.
    EXPECT_FALSE(m_lexer->StatementStarters().contains("SET"));
    // The sum is a new list given to this lexer; the shared definition keeps its own list without
    // SET.
    m_lexer->SetStatementStartTags(TSQLLexerDefinition::Instance().StatementStartTags() + QStringList{"SET"});
    // Firebird sits between two types that accept SET, so the last row shows that switching away
    // from it brings SET back as a starter.
    const std::pair<KvMetaTypes::TServerType, bool> types[] = {
        {KvMetaTypes::sqlMSSQL2K, true}, {KvMetaTypes::sqlFirebird2, false}, {KvMetaTypes::sqlMSSQL7, true}};
    for (auto [type, setStarts] : types) {
        m_lexer->SetServerType(type);
        SetText("SELECT 1 SET x=1");
        // SET stands at byte 9 and "x=" at 13. Where SET starts a statement the answer is 9,
        // otherwise the search goes on back to SELECT at 0.
        EXPECT_EQ(m_lexer->StatementStartAt(PosOf("x=")), setStarts ? PosOf("SET") : 0) << int(type);
        EXPECT_EQ(int(m_lexer->TokenAt(PosOf("SET")).Type), setStarts ? sqtMainKeyword : sqtKeyword);
    }
}

TEST_F(Highlighter, NestedBlocksFoldAndShowTheirFirstWord)
{
    SetText("BEGIN\n"
            "  SELECT CASE\n"
            "    WHEN 1 THEN 2\n"
            "  END\n"
            "END\n");
    // Without this mask the header flag would take part in the comparisons and outweigh the depth.
    const int number = SB::SC_FOLDLEVELNUMBERMASK;
    EXPECT_TRUE(FoldLevel(0) & SB::SC_FOLDLEVELHEADERFLAG);
    EXPECT_TRUE(FoldLevel(1) & SB::SC_FOLDLEVELHEADERFLAG);
    EXPECT_FALSE(FoldLevel(2) & SB::SC_FOLDLEVELHEADERFLAG);
    EXPECT_LT(FoldLevel(0) & number, FoldLevel(1) & number);
    EXPECT_LT(FoldLevel(1) & number, FoldLevel(2) & number);
    EXPECT_LT(FoldLevel(3) & number, FoldLevel(2) & number);
    EXPECT_LT(FoldLevel(4) & number, FoldLevel(3) & number);
    EXPECT_EQ(m_lexer->CollapsedText(0), "BEGIN ...");
    EXPECT_EQ(m_lexer->CollapsedText(1), "SELECT ...");

    const QByteArray shown = m_lexer->CollapsedText(1).toUtf8();
    m_editor->SendScintilla(SB::SCI_TOGGLEFOLDSHOWTEXT, 1UL, shown.constData());
    EXPECT_FALSE(m_editor->SendScintilla(SB::SCI_GETFOLDEXPANDED, 1UL));
    EXPECT_FALSE(m_editor->SendScintilla(SB::SCI_GETLINEVISIBLE, 2UL));
    EXPECT_TRUE(m_editor->SendScintilla(SB::SCI_GETLINEVISIBLE, 4UL));

    // Statements fold one after the other; GO ends the last.
    SetText("SELECT a\nFROM t\nSELECT b\nGO\n");
    EXPECT_TRUE(FoldLevel(0) & SB::SC_FOLDLEVELHEADERFLAG);
    EXPECT_TRUE(FoldLevel(2) & SB::SC_FOLDLEVELHEADERFLAG);
    EXPECT_EQ(FoldLevel(0) & number, FoldLevel(2) & number);
    EXPECT_GT(FoldLevel(1) & number, FoldLevel(0) & number);
    EXPECT_EQ(FoldLevel(3) & number, FoldLevel(0) & number);
}

// Packs an editor's state into one array that compares with ==: a style byte for each document
// byte, then each line's fold level as decimal text. The comma keeps levels apart, so 1 and 12
// can't read like 11 and 2.
QByteArray StylesOf(QsciScintilla &editor)
{
    const qint64 length = editor.SendScintilla(SB::SCI_GETLENGTH);
    QByteArray styles(length, 0);
    for (qint64 p = 0; p < length; ++p)
        styles[p] = char(editor.SendScintilla(SB::SCI_GETSTYLEAT, (unsigned long)p));
    const int lines = int(editor.SendScintilla(SB::SCI_GETLINECOUNT));
    for (int line = 0; line < lines; ++line)
        styles += QByteArray::number(editor.SendScintilla(SB::SCI_GETFOLDLEVEL, (unsigned long)line)) + ',';
    return styles;
}

// Styling that resumes at an edit must give the same bytes and fold levels as one pass over the
// whole text. That holds only if the lexer recovers its state at the restart, such as being inside
// a comment or a block.
TEST_F(Highlighter, RestartAfterEditsStylesAsOnePass)
{
    const char *lines[] = {"CREATE PROCEDURE p%1 AS",
                           "BEGIN",
                           "  SELECT a, 'x''y' AS s, 0x1F FROM dbo.t%1 t JOIN u%1 v ON t.id = v.id -- note",
                           "  UPDATE t SET x = @v + 1.5e3 WHERE [y z] = N'it''s'",
                           "  /* block comment",
                           "     over two lines */ CASE WHEN 1 = 1 THEN 2 END",
                           "END",
                           "GO"};
    QString script;
    for (int i = 0; i < 20000; ++i)
        script += QString::fromLatin1(lines[i % 8]).replace(QLatin1String("%1"), QString::number(i)) +
                  QLatin1Char('\n');
    SetText(script);

    auto expectOnePass = [&](const char *step) {
        TSQLUniSyn *freshLexer = nullptr;
        std::unique_ptr<QsciScintilla> fresh = MakeEditor(freshLexer);
        fresh->setText(m_editor->text());
        StyleAll(*fresh);
        // The edited copy restyles from where Scintilla says its styles end.
        const long styled = long(m_editor->SendScintilla(SB::SCI_GETENDSTYLED));
        // A value above zero shows that the edit left the styles before it valid. At zero the
        // comparison would be between two full passes and prove nothing about restarting.
        EXPECT_GT(styled, 0) << step;
        m_editor->SendScintilla(SB::SCI_COLOURISE, (unsigned long)styled, -1L);
        // Compared inside EXPECT_TRUE, a mismatch prints only the step and not two arrays of
        // hundreds of kilobytes.
        EXPECT_TRUE(StylesOf(*m_editor) == StylesOf(*fresh)) << step;
    };
    // Line 10,003 starts with "  UPDATE".
    auto updateStyle = [&] {
        return StyleAt(m_editor->SendScintilla(SB::SCI_POSITIONFROMLINE, 10003UL) + 2);
    };
    EXPECT_EQ(updateStyle(), ssKeyword);
    // A block comment opened at line 10,000 runs to the script's next "*/"
    // (line 10,005).
    const qint64 at = m_editor->SendScintilla(SB::SCI_POSITIONFROMLINE, 10000UL);
    // Inserting through Scintilla, unlike setText, keeps the styles in front of the edit, which is
    // what makes a restart possible.
    m_editor->SendScintilla(SB::SCI_INSERTTEXT, (unsigned long)at, "/*");
    expectOnePass("opened");
    EXPECT_EQ(updateStyle(), ssComment);
    // Closing it at the end of line 10,001 restores what follows; styling
    // as far as the screen would show covers only the lines from the edit.
    const qint64 close = m_editor->SendScintilla(SB::SCI_GETLINEENDPOSITION, 10001UL);
    m_editor->SendScintilla(SB::SCI_INSERTTEXT, (unsigned long)close, "*/");
    // The count starts over here, so the bounds below apply to the next call alone.
    m_lexer->ResetStyledBytes();
    const long styled = long(m_editor->SendScintilla(SB::SCI_GETENDSTYLED));
    EXPECT_LE(styled, close);
    m_editor->SendScintilla(SB::SCI_COLOURISE, (unsigned long)styled, long(close + 200));
    EXPECT_GT(m_lexer->StyledBytes(), 0);
    EXPECT_LT(m_lexer->StyledBytes(), 1000);
    EXPECT_EQ(updateStyle(), ssKeyword);
    expectOnePass("closed");
}

TEST_F(Highlighter, LinksAndTheirCase)
{
    TLinkList &links = m_lexer->Links();
    links.SetItems({"Orders", "dbo.Customers"});
    // Capitalized: the stored names are upper case and lookups ignore case.
    EXPECT_EQ(links.Items(), QStringList({"ORDERS", "DBO.CUSTOMERS"}));
    // While names are capitalized the flag makes no difference. "order" is refused, so a prefix of
    // a stored name is no match.
    for (bool caseSensitive : {true, false}) {
        EXPECT_TRUE(m_lexer->IsLink("orders", caseSensitive));
        EXPECT_TRUE(m_lexer->IsLink("dbo.customers", caseSensitive));
        EXPECT_FALSE(m_lexer->IsLink("order", caseSensitive));
    }
    links.BeginUpdate();
    // Between BeginUpdate and EndUpdate lookups find nothing, even with an unchanged list;
    // EndUpdate makes the names available again.
    EXPECT_FALSE(m_lexer->IsLink("ORDERS", false));
    links.EndUpdate();
    EXPECT_TRUE(m_lexer->IsLink("ORDERS", false));

    m_lexer->SetCapitalizeLinks(false);
    // The names have to be set anew because those stored before are already upper case. From here
    // on the flag decides whether "orders" meets "Orders".
    links.SetItems({"Orders"});
    EXPECT_FALSE(m_lexer->IsLink("orders", true));
    EXPECT_TRUE(m_lexer->IsLink("Orders", true));
    EXPECT_TRUE(m_lexer->IsLink("orders", false));

    // With a callback set its answer replaces the list's: "x" is accepted though not listed, and
    // "Orders" is refused though listed.
    m_lexer->OnLinkCheck = [](TSQLUniSyn *, const QString &value, bool) { return value == "x"; };
    EXPECT_TRUE(m_lexer->IsLink("x", true));
    EXPECT_FALSE(m_lexer->IsLink("Orders", true));
}

TEST_F(Highlighter, AChangedLinkListRestylesAndReportsIdentifiers)
{
    std::vector<QStringList> reports;
    m_lexer->OnIdentifiers = [&](TSQLUniSyn *, const QVector<TSQLToken> &ids) {
        QStringList names;
        for (const TSQLToken &t : ids)
            names << m_lexer->TokenText(t);
        reports.push_back(names);
    };
    SetText("SELECT a FROM Orders o");
    ASSERT_FALSE(reports.empty());
    // The alias "o" is missing because it has the alias type and isn't reported as an identifier.
    EXPECT_EQ(reports.back(), QStringList({"a", "Orders"}));
    const size_t before = reports.size();
    // The text is fully styled at this point, so the drop to 0 below can only come from the new
    // link list.
    EXPECT_EQ(m_editor->SendScintilla(SB::SCI_GETENDSTYLED), m_editor->SendScintilla(SB::SCI_GETLENGTH));

    m_lexer->Links().SetItems({"ORDERS"});
    EXPECT_EQ(m_editor->SendScintilla(SB::SCI_GETENDSTYLED), 0);
    StyleAll(*m_editor);
    EXPECT_GT(reports.size(), before);
    EXPECT_EQ(reports.back(), QStringList({"a", "Orders"}));
    // The first token of the text is reported like any other.
    SetText("Orders");
    EXPECT_EQ(reports.back(), QStringList({"Orders"}));
    const long length2 = long(m_editor->SendScintilla(SB::SCI_GETLENGTH));
    m_lexer->Links().SetItems({"ORDERS", "X"});
    StyleAll(*m_editor);
    // The same names again change nothing.
    m_lexer->Links().SetItems({"orders", "x"});
    EXPECT_EQ(m_editor->SendScintilla(SB::SCI_GETENDSTYLED), length2);
}

// The callback counts the reloads. Setting the current type again costs none; the changes to
// sqlMSSQL2K, sqlOracle and sqlPostgreSQL bring the count to 3, and the first of the two equal
// dialect calls brings it to 4.
TEST_F(Highlighter, ServerTypeReloadsOnlyOnAChange)
{
    TSQLUniSyn lexer;
    int reloads = 0;
    lexer.OnInitLexer = [&](TSQLUniSyn *, KvMetaTypes::TServerType, int) { ++reloads; };
    EXPECT_EQ(lexer.ServerType(), KvMetaTypes::sqlMySQL);
    lexer.SetServerType(KvMetaTypes::sqlMySQL);
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(lexer.QuoteChar(), QChar('`'));
    lexer.SetServerType(KvMetaTypes::sqlMSSQL2K);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(lexer.QuoteChar(), QChar(']'));
    lexer.SetServerType(KvMetaTypes::sqlOracle);
    EXPECT_EQ(lexer.QuoteChar(), QChar(']'));
    lexer.SetServerType(KvMetaTypes::sqlPostgreSQL);
    EXPECT_EQ(lexer.QuoteChar(), QChar('"'));
    EXPECT_EQ(reloads, 3);
    // AssignServerType stores the type without reloading, so the quote character is still the one
    // of sqlPostgreSQL.
    lexer.AssignServerType(KvMetaTypes::sqlMSSQL_CI);
    EXPECT_EQ(reloads, 3);
    EXPECT_EQ(lexer.QuoteChar(), QChar('"'));
    lexer.SetSQLDialect(3);
    lexer.SetSQLDialect(3);
    EXPECT_EQ(reloads, 4);

    // The list's case rule follows the type unless names are capitalized.
    lexer.SetCapitalizeLinks(false);
    lexer.AssignServerType(KvMetaTypes::sqlMSSQL2K);
    EXPECT_TRUE(lexer.Links().CaseSensitive());
    lexer.AssignServerType(KvMetaTypes::sqlMSSQL_CI);
    EXPECT_FALSE(lexer.Links().CaseSensitive());
}

TEST_F(Highlighter, SampleTextShowsTheStyles)
{
    const QString &sample = TSQLLexerDefinition::Instance().SampleText();
    EXPECT_EQ(sample.count(QLatin1Char('\n')), 47);
    SetText(sample);
    QSet<int> styles;
    for (qint64 p = 0; p < m_editor->SendScintilla(SB::SCI_GETLENGTH); ++p)
        styles.insert(StyleAt(p));
    // The sample must contain each of these styles at least once, so an edit of the sample or of a
    // lexer rule that loses one fails here with the style's name.
    for (int style : {ssString, ssNumber, ssKeyword, ssSymbol, ssComment, ssTableAlias, ssDataType,
                      ssVariable, ssFunction, ssFieldAlias})
        EXPECT_TRUE(styles.contains(style)) << SQLStyleNames().at(style).toStdString();
}

TEST(LexerDefinition, ListsAndNames)
{
    const TSQLLexerDefinition &def = TSQLLexerDefinition::Instance();
    // The sizes are fixed on purpose of comparison: a word added to or dropped from a list has to
    // be matched here.
    EXPECT_EQ(def.DDLKeywords().size(), 238);
    EXPECT_EQ(def.DMLKeywords().size(), 88);
    EXPECT_EQ(def.TSQLKeywords().size(), 618);
    EXPECT_EQ(def.Functions().size(), 236);
    EXPECT_EQ(def.DataTypes().size(), 32);
    EXPECT_EQ(def.SetOptions().size(), 45);
    // Some entries end in a blank and keep it; the lists are not trimmed.
    EXPECT_TRUE(def.TSQLKeywords().contains("MAX_DOP "));
    EXPECT_TRUE(def.TSQLKeywords().contains("RESUME "));
    EXPECT_EQ(SQLTokenTypeNames().size(), SQLTokenTypeCount);
    EXPECT_EQ(SQLTokenTypeNames().at(12), "EndKeyword");
    TSQLUniSyn lexer;
    EXPECT_EQ(lexer.description(0), "Default");
    EXPECT_EQ(lexer.description(23), "Collation");
    EXPECT_EQ(lexer.description(24), "Field alias");
    EXPECT_EQ(lexer.description(25), "Marked block");
    // Style numbers run to 25. An empty description is how a QScintilla lexer says that a number
    // is not in use.
    EXPECT_EQ(lexer.description(26), "");
    EXPECT_TRUE(lexer.defaultFont(ssKeyword).bold());
    EXPECT_TRUE(lexer.defaultFont(ssDataType).underline());
    EXPECT_EQ(lexer.defaultColor(ssString), QColor(Qt::blue));
    EXPECT_EQ(lexer.defaultPaper(ssComment), QColor(239, 239, 239));
    EXPECT_EQ(TSQLLexerDefinition::CodeTemplateText().count("\r\n"), 2);
}

} // namespace
