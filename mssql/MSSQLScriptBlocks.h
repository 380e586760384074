#pragma once

// Pieces the SQL Server model's units share when they build scripts and
// load collections.

#include <QString>
#include <QStringView>
#include <initializer_list>

class TCollection;
class TCollectionItemClass;
class TMetaCollection;

// Line breaks and markers of generated scripts.
namespace ScriptText
{
inline const QString kCrLf = QStringLiteral("\r\n");
inline const QString kBlankLine = QStringLiteral("\r\n\r\n");
// Ends a statement: the batch separator on a line of its own.
inline const QString kGo = QStringLiteral("\r\nGO");
// Stands for the text of a module the server keeps encrypted.
inline const QString kEncryptedBody = QStringLiteral("/* encrypted */");
} // namespace ScriptText

// The text without the white space (QChar::isSpace) at its end.
QString TrimRight(const QString &text);

// A name or text as it may stand inside a comment: on one line (CR, LF and
// the other control and line-separator characters become blanks), with every
// "/*" and "*/" broken by a blank, so that neither a -- comment nor a /* */
// block it stands in ends early or opens another. Every note that puts a
// name into a comment passes it through here (or QuoteNameForNote).
QString OneLine(const QString &text);

// Tab, CR, LF or blank.
bool IsBlankSeparator(QChar ch);

// The first comma outside '...' literals, or -1.
qsizetype FindCommaOutsideQuotes(QStringView text);

// Appends `statement` to `script`, after a blank line when the script
// already holds text; an empty statement adds nothing.
void AppendScriptBlock(QString &script, const QString &statement);

// Holds a collection's update count for a scope: BeginUpdate when made,
// EndUpdate on every way out.
class TCollectionUpdateScope
{
public:
    explicit TCollectionUpdateScope(TCollection *collection);
    ~TCollectionUpdateScope();
    TCollectionUpdateScope(const TCollectionUpdateScope &) = delete;
    TCollectionUpdateScope &operator=(const TCollectionUpdateScope &) = delete;

private:
    TCollection *m_collection;
};

// The one of an object's sub-collections (nulls skipped) whose items are of
// `itemClass`; null when none is.
TMetaCollection *SubCollectionOfClass(const TCollectionItemClass &itemClass,
                                      std::initializer_list<TMetaCollection *> collections);
