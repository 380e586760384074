/*
 * Holds the fixed tables that drive SQL highlighting and a word dictionary built from text files
 * compiled into the program. The name, rule and style tables are function-local statics read by
 * position, so their order has to follow the enums and index ranges of the header. The definition
 * object reads the word lists once, on first use, and merges them into one map from an upper-case
 * word to its list bits and its block-rule code. The scanner takes a rule's type and style from
 * the rule table, then refines names with what FindWord returns.
 */
#include "gui/SQLLexerDef.h"

#include <QFile>

// Q_INIT_RESOURCE must be used outside any namespace, which is why this is a plain static function
// at file level. The static inside makes later calls cost nothing.
static void InitLexerResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(lexer);
        return true;
    }();
    (void)done;
}

// The position in the list is the TSQLTokenType value, so 7 gives "Keyword". A new type needs its
// name at the same place.
const QStringList &SQLTokenTypeNames()
{
    static const QStringList names = {"Unknown",    "Comment",       "Identifier",   "Symbol",
                                      "String",     "Integer const", "Float const",  "Keyword",
                                      "Alias",      "StartSt",       "EndSt",        "MainKeyword",
                                      "EndKeyword", "Variable",      "Nested Start", "Nested End"};
    return names;
}

// The position is the TSQLStyle value: 9 gives "SQL datatype" and 24 gives "Field alias".
const QStringList &SQLStyleNames()
{
    static const QStringList names = {"Default",
                                      "String",
                                      "Number",
                                      "SQL keyword",
                                      "Symbol",
                                      "Comment",
                                      "Identifier link",
                                      "Highlighted link",
                                      "Table alias",
                                      "SQL datatype",
                                      "SQL variable",
                                      "SQL function",
                                      "Wrong symbol",
                                      "Exception",
                                      "Parenthesis matching",
                                      "Current line",
                                      "Selected text",
                                      "Search mark",
                                      "Breakpoint",
                                      "Disabled breakpoint",
                                      "Available breakpoint",
                                      "Debug line",
                                      "Conditional directive",
                                      "Collation",
                                      "Field alias",
                                      "Marked block"};
    return names;
}

// Rows stand in the order of TSQLTokenRule from trHex on. The index is not checked, so trNone (-1)
// must not be passed. For names, the scanner replaces the type and style given here with those its
// block rules work out.
const TSQLTokenRuleDef &SQLTokenRuleDef(TSQLTokenRule rule)
{
    static const TSQLTokenRuleDef rules[SQLTokenRuleCount] = {
        {"hex", sqtUnknown, ssNumber, true},
        {"Tranbegin;", sqtEndSt, ssKeyword, true},
        {"QuotName", sqtIdentifier, ssDefault, true},
        {"QuotName1", sqtIdentifier, ssDefault, true},
        {"Any name", sqtIdentifier, ssDefault, true},
        {"VarVar", sqtVariable, ssVariable, true},
        {"Func", sqtIdentifier, ssDefault, true},
        {"Float", sqtFloat, ssNumber, true},
        {"Integer", sqtInteger, ssNumber, true},
        {"Comment", sqtComment, ssComment, true},
        {"StringInComent", sqtString, ssString, false},
        {"Singleline comment", sqtComment, ssComment, true},
        {"String", sqtString, ssString, true},
        {"Symbol", sqtSymbol, ssSymbol, true},
        {"Body", sqtStartSt, ssKeyword, true},
    };
    return rules[int(rule)];
}

// The index is a row number from 0 to 20, not a TSQLStyle: row 9 is "Field alias", while
// ssDataType, whose value is 9, is in row 10. Use the row's style field to get from one to the
// other; the names are no key, as "Parenthesis match" here is "Parenthesis matching" in
// SQLStyleNames.
const TSQLLexerStyleDef &SQLLexerStyleDef(int index)
{
    static const TSQLLexerStyleDef styles[SQLLexerStyleCount] = {
        {"Default", ssDefault, clWindowText, clWindow, false, false, false},
        {"String", ssString, clBlue, clNone, false, false, false},
        {"Number", ssNumber, clNavy, clNone, true, false, false},
        {"SQL keyword", ssKeyword, clNone, clNone, true, false, false},
        {"Symbol", ssSymbol, clMaroon, clNone, true, false, false},
        {"Comment", ssComment, clBlue, kv::RGBColor(239, 239, 239), false, false, false},
        {"Identifier link", ssIdentifierLink, clTeal, clNone, false, false, true},
        {"Highlighted link", ssHighlightedLink, clTeal, clNone, true, false, true},
        {"Table alias", ssTableAlias, clFuchsia, clNone, false, false, false},
        {"Field alias", ssFieldAlias, clNone, clNone, false, false, false},
        {"SQL datatype", ssDataType, clPurple, clNone, true, false, true},
        {"SQL variable", ssVariable, clMaroon, clNone, false, false, false},
        {"SQL function", ssFunction, clNone, clNone, true, false, false},
        {"Wrong symbol", ssWrongSymbol, clNone, clNone, false, false, false},
        {"Parenthesis match", ssParenthesisMatching, clNone, clNone, false, false, false},
        {"Current line", ssCurrentLine, clNone, clInfoBk, false, false, false},
        {"Exception", ssException, clWhite, clMaroon, false, false, false},
        {"Selected text", ssSelectedText, clHighlightText, clHighlight, false, false, false},
        {"Search mark", ssSearchMark, clHighlightText, clHighlight, false, false, false},
        {"Breakpoint", ssBreakpoint, clHighlightText, clRed, false, false, false},
        {"Debug line", ssDebugLine, clNone, clHotLight, false, false, false},
    };
    return styles[index];
}

// A list that can't be opened comes back empty, the same as a list without entries. Blanks at the
// end of an entry are kept.
QStringList ReadLexerWordList(const QString &name)
{
    // The resources must be registered before a ":/" path can be opened.
    InitLexerResources();
    QFile file(QStringLiteral(":/lexer/%1.txt").arg(name));
    QStringList words;
    if (!file.open(QIODevice::ReadOnly))
        return words;
    for (const QByteArray &line : file.readAll().split('\n')) {
        QByteArray entry = line;
        // Files with CR LF line ends leave the CR on each piece after the split; with it the word
        // would never match. A blank line becomes empty here and is dropped below.
        if (entry.endsWith('\r'))
            entry.chop(1);
        if (!entry.isEmpty())
            words << QString::fromUtf8(entry);
    }
    return words;
}

// Built on the first call and kept until the program ends, so references and FindWord pointers
// taken from it stay good.
const TSQLLexerDefinition &TSQLLexerDefinition::Instance()
{
    static const TSQLLexerDefinition definition;
    return definition;
}

TSQLLexerDefinition::TSQLLexerDefinition()
{
    m_dataTypes = ReadLexerWordList(QStringLiteral("datatypes"));
    m_ddl = ReadLexerWordList(QStringLiteral("ddl"));
    m_dml = ReadLexerWordList(QStringLiteral("dml"));
    m_tsql = ReadLexerWordList(QStringLiteral("tsql"));
    m_functions = ReadLexerWordList(QStringLiteral("functions"));
    m_setOptions = ReadLexerWordList(QStringLiteral("setoptions"));
    // Opened without registering the resources here; the ReadLexerWordList calls above have done
    // that, so this must stay after them.
    QFile sample(QStringLiteral(":/lexer/sample.sql"));
    if (sample.open(QIODevice::ReadOnly))
        m_sampleText = QString::fromUtf8(sample.readAll());
    // These tags are not entered in the word map; the scanner loads them as its default statement
    // starters.
    m_statementStart = {"ALTER",   "BACKUP", "CREATE", "DELETE", "DISABLE",  "DROP",  "EXEC",
                        "EXECUTE", "GRANT",  "INSERT", "SELECT", "TRUNCATE", "UPDATE"};
    AddList(m_dataTypes, wlDataType);
    AddList(m_ddl, wlDDL);
    AddList(m_dml, wlDML);
    AddList(m_tsql, wlTSQL);
    AddList(m_functions, wlFunction);
    AddList(m_setOptions, wlSetOption);

    // The texts must be in upper case, because FindWord compares exactly.
    static const std::pair<const char *, TSQLWord> words[] = {
        {"AS", swAs},
        {"FROM", swFrom},
        {"JOIN", swJoin},
        {"FOR", swFor},
        {"IF", swIf},
        {"OF", swOf},
        {"ON", swOn},
        {"WITH", swWith},
        {"ALTER", swAlter},
        {"CREATE", swCreate},
        {"DROP", swDrop},
        {"DISABLE", swDisable},
        {"SET", swSet},
        {"DELETE", swDelete},
        {"INSERT", swInsert},
        {"UPDATE", swUpdate},
        {"SELECT", swSelect},
        {"EXECUTE", swExecute},
        {"FUNCTION", swFunction},
        {"PROC", swProc},
        {"PROCEDURE", swProcedure},
        {"TRIGGER", swTrigger},
        {"BEGIN", swBegin},
        {"CASE", swCase},
        {"END", swEnd},
        {"GO", swGo},
        {"CASCADE", swCascade},
        {"EXEC", swExec},
        {"GROUP", swGroup},
        {"ORDER", swOrder},
        {"UNION", swUnion},
        {"WHERE", swWhere},
    };
    // Sets only the code and keeps the list bits. A word found in none of the lists gets an entry
    // with lists 0, so a FindWord result does not prove that the word is a keyword.
    for (const auto &[text, word] : words)
        m_words[text].word = word;
}

// Bits are added, not replaced: a word in both the DDL and the function list ends with 0x02 | 0x10
// = 0x12. Repeated entries and the order of the calls make no difference.
void TSQLLexerDefinition::AddList(const QStringList &words, quint16 list)
{
    // Matching ignores case; an entry stored with a trailing blank can
    // never equal a scanned word, so it is kept as it is.
    for (const QString &w : words)
        m_words[w.toUpper().toStdString()].lists |= list;
}

// The transparent hash and comparison let the view be looked up without building a std::string.
const TSQLWordInfo *TSQLLexerDefinition::FindWord(std::string_view upper) const
{
    auto it = m_words.find(upper);
    return it == m_words.end() ? nullptr : &it->second;
}
