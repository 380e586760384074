#pragma once

// Classification of T-SQL statements by the text they begin with: a
// statement kind from 1 to 199 (0 when no pattern matches) and the names of
// the objects the statement creates, alters, drops or otherwise names.
//
// The kinds are what the script runner reads of a statement: kinds 36 and
// 176 may return rows, kinds 2 and 104 to 109 run outside a transaction, and
// some kinds tell which object kinds to compare again after a run.

#include <QString>
#include <QStringView>

constexpr int kStatementKindCount = 199;

// A few kinds that other units test by name.
enum : int {
    skUnclassified = 0,
    skAlterDatabase = 2,
    skCreateTable = 9,
    skCreateIndex = 17,
    skCreateProcedure = 24,
    skCreateTrigger = 30,
    skDropTrigger = 32,
    skSelectInto = 35,
    skSelect = 36,
    skCreateDatabaseTrigger = 79,
    skDropDatabaseTrigger = 81,
    skCreateServerTrigger = 84,
    skDropServerTrigger = 86,
    skCreateFulltextCatalog = 104,
    skAlterFulltextCatalog = 105,
    skDropFulltextCatalog = 106,
    skAddJob = 136,
    skAddDumpDevice = 149,
    skExec = 176,
};

// The pattern of a kind (upper case, most end with one blank); empty outside 1..199.
const QString &StatementPattern(int kind);

// The kind (0..199) of one statement text and the names it touches,
// separated by CR LF.
int ClassifyStatement(const QString &text, QString &names);

// Whether the upper-case key (the cleaned statement text in upper case)
// matches the kind, and how many characters of the key the matched prefix takes.
bool MatchStatementPattern(const QString &key, const QString &cleanText, int kind, qsizetype &consumed);

// The names of a matched statement, read from the text after its prefix,
// which is consumed. Returns the kind, changed for database and server triggers.
int ExtractStatementObject(QString &rest, int kind, QString &names);

// Comments removed (each replaced by one blank), control characters turned
// into blanks, leading and trailing blanks dropped, runs of blanks collapsed.
// At most `limit` characters of the result are made (all when negative).
QString CleanStatementText(QStringView text, qsizetype limit = -1);
// Leading blanks dropped, runs of blanks collapsed into one, a trailing blank dropped.
QString CollapseBlanks(const QString &text);

// Name readers; each works on the cleaned text and removes what it read.
// A part in brackets (to the first "]") or double quotes, or up to a blank,
// "(", "." or ","; the rest is trimmed.
QString ReadNamePart(QString &text);
// Parts joined by "."; keeps only the last `keep` parts.
QString ReadQualifiedName(QString &text, int keep);
// The value of a '...' or N'...' literal at the start of text (doubled quotes
// made single); closingQuote receives the index of its closing quote, -1 when
// the text does not start a literal. Does not change the text.
QString ReadStringLiteral(QStringView text, qsizetype &closingQuote);
// The literal value of a procedure argument, by name (such as "@JOB_NAME")
// when the text names it, else the argument at the 0-based position.
QString ReadNamedArgument(const QString &text, const QString &argumentName, int position);
// A quoted run, a run of ASCII letters or a run of other non-blank characters,
// read from `position` on (blanks skipped); position moves past it and start
// receives where it began.
QString ReadWord(QStringView text, qsizetype &position, qsizetype *start = nullptr);

// The tables named in the FROM clauses of a SELECT text, joined with ", ".
QString ExtractSelectTables(const QString &selectText);
