#pragma once

// The SQL lexer definition: the token types, the token rules in their
// order, the highlighter's styles with their default looks, the word lists
// of the block rules (read from the built-in resource files) and the code
// template. The scanner (SQLScanner.h) applies it.

#include "gui/GuiColors.h"

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>
#include <unordered_map>

// Token types as the analyzer and the editor know them (0..15).
enum TSQLTokenType : quint8 {
    sqtUnknown = 0,
    sqtComment = 1,
    sqtIdentifier = 2,
    sqtSymbol = 3,
    sqtString = 4,
    sqtInteger = 5,
    sqtFloat = 6,
    sqtKeyword = 7,
    sqtAlias = 8,
    sqtStartSt = 9,
    sqtEndSt = 10,
    sqtMainKeyword = 11,
    sqtEndKeyword = 12,
    sqtVariable = 13,
    sqtNestedStart = 14,
    sqtNestedEnd = 15,
};
constexpr int SQLTokenTypeCount = 16;
// "Unknown", "Comment", "Identifier", ... "Nested End".
const QStringList &SQLTokenTypeNames();

// Editor styles: 0..23 are the editor's style names ("Default" ..
// "Collation"); the lexer's "Field alias" and "Marked block" follow them.
enum TSQLStyle : quint8 {
    ssDefault = 0,
    ssString = 1,
    ssNumber = 2,
    ssKeyword = 3,
    ssSymbol = 4,
    ssComment = 5,
    ssIdentifierLink = 6,
    ssHighlightedLink = 7,
    ssTableAlias = 8,
    ssDataType = 9,
    ssVariable = 10,
    ssFunction = 11,
    ssWrongSymbol = 12,
    ssException = 13,
    ssParenthesisMatching = 14,
    ssCurrentLine = 15,
    ssSelectedText = 16,
    ssSearchMark = 17,
    ssBreakpoint = 18,
    ssDisabledBreakpoint = 19,
    ssAvailableBreakpoint = 20,
    ssDebugLine = 21,
    ssConditionalDirective = 22,
    ssCollation = 23,
    ssFieldAlias = 24,
    ssMarkedBlock = 25,
};
constexpr int SQLEditorStyleCount = 24;
constexpr int SQLStyleCount = 26;
// The 24 editor style names, then "Field alias" and "Marked block".
const QStringList &SQLStyleNames();

// The token rules, in the order they are tried.
enum TSQLTokenRule : qint8 {
    trNone = -1,
    trHex = 0,
    trTranBegin,
    trQuotName,
    trQuotName1,
    trAnyName,
    trVarVar,
    trFunc,
    trFloat,
    trInteger,
    trComment,
    trStringInComment, // disabled
    trSinglelineComment,
    trString,
    trSymbol,
    trBody,
};
constexpr int SQLTokenRuleCount = 15;

struct TSQLTokenRuleDef {
    const char *name;
    TSQLTokenType type;
    TSQLStyle style;
    bool enabled;
};
const TSQLTokenRuleDef &SQLTokenRuleDef(TSQLTokenRule rule);

// The lexer's own styles (21) with their default looks, and where each
// sits among the editor's styles.
struct TSQLLexerStyleDef {
    const char *name;
    TSQLStyle style;
    TColor fore; // clNone: the default style's
    TColor back; // clNone: the default style's
    bool bold;
    bool italic;
    bool underline;
};
constexpr int SQLLexerStyleCount = 21;
const TSQLLexerStyleDef &SQLLexerStyleDef(int index);
// The default font of every style.
constexpr const char *SQLDefaultFontName = "Courier New";
constexpr int SQLDefaultFontPixelHeight = 13;

// Words the block rules test by their text.
enum TSQLWord : quint8 {
    swNone = 0,
    swAs,
    swFrom,
    swJoin,
    swFor,
    swIf,
    swOf,
    swOn,
    swWith,
    swAlter,
    swCreate,
    swDrop,
    swDisable,
    swSet,
    swDelete,
    swInsert,
    swUpdate,
    swSelect,
    swExecute,
    swFunction,
    swProc,
    swProcedure,
    swTrigger,
    swBegin,
    swCase,
    swEnd,
    swGo,
    swCascade,
    swExec,
    swGroup,
    swOrder,
    swUnion,
    swWhere,
};

// Word lists a word belongs to.
enum TSQLWordList : quint16 {
    wlDataType = 0x01,
    wlDDL = 0x02,
    wlDML = 0x04,
    wlTSQL = 0x08,
    wlFunction = 0x10,
    wlSetOption = 0x20,
    wlKeyword = wlDDL | wlDML | wlTSQL,
};

struct TSQLWordInfo {
    quint16 lists = 0;
    TSQLWord word = swNone;
};

// The definition's tables, built once from the resource files.
class TSQLLexerDefinition
{
public:
    static const TSQLLexerDefinition &Instance();

    // A word in upper case; nullptr when no rule knows it.
    const TSQLWordInfo *FindWord(std::string_view upper) const;

    // The lists as stored (entries with their trailing blanks).
    const QStringList &DataTypes() const { return m_dataTypes; }
    const QStringList &DDLKeywords() const { return m_ddl; }
    const QStringList &DMLKeywords() const { return m_dml; }
    const QStringList &TSQLKeywords() const { return m_tsql; }
    const QStringList &Functions() const { return m_functions; }
    const QStringList &SetOptions() const { return m_setOptions; }
    // The tags of the block rule "Statement Start".
    const QStringList &StatementStartTags() const { return m_statementStart; }

    // The one code template.
    static QString CodeTemplateName() { return QStringLiteral("select..from..where"); }
    static QString CodeTemplateText() { return QStringLiteral("SELECT\r\nFROM\r\nWHERE"); }
    // The sample text that shows the styles (47 lines).
    const QString &SampleText() const { return m_sampleText; }

private:
    TSQLLexerDefinition();
    void AddList(const QStringList &words, quint16 list);

    struct THash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    std::unordered_map<std::string, TSQLWordInfo, THash, std::equal_to<>> m_words;
    QString m_sampleText;
    QStringList m_dataTypes, m_ddl, m_dml, m_tsql, m_functions, m_setOptions, m_statementStart;
};

// Reads one word list of the built-in resources ("ddl", "dml", "tsql",
// "functions", "datatypes", "setoptions"), one entry a line.
QStringList ReadLexerWordList(const QString &name);
