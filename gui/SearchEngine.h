#pragma once

// Find, Find Next and Replace for a SQL memo or a tree view: plain text
// (case-sensitive or not, whole words or not) or a Perl-compatible regular
// expression (PCRE2, 16-bit, on the QString's data), forward or backward,
// from the caret, over the whole text or within the selection; all hits at
// once; replacing with or without asking. Messages go to the program's
// message dialog.
//
// Every hit starts and ends within the range searched. A regular
// expression that does not compile, or a match that reaches the match or
// depth limit, is reported in the message dialog and ends the operation.

#include <QModelIndex>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QTreeView;
class TSQLUniMemo;

// Search option bits.
enum : quint8 {
    soCaseSensitive = 1,
    soWholeWords = 2,
    soRegularExpr = 4,
    soPromptOnReplace = 8,
    soReplaceWithTemplate = 16,
    soStackMarker = 32,
};

struct TSearchInfo {
    bool Direction = false; // true: backward
    quint8 Options = 0;
    bool Origin = false; // true: the entire scope; false: from the caret
    int ModalResult = 0; // how the dialog closed; 8 (All): find all, replace all
    bool Scope = false;  // true: the selected text only
    QString ReplaceText;
    QString FindText;
};

// The program's two search records, owned by the application's start-up.
struct TSearchInfos {
    TSearchInfo Find;
    TSearchInfo Replace;
};
TSearchInfos *GlobalSearchInfos();
void SetGlobalSearchInfos(TSearchInfos *infos);

// A compiled regular expression with its limits.
class TSearchRegex
{
public:
    static constexpr quint32 MatchLimit = 1000000;
    static constexpr quint32 DepthLimit = 100000;

    TSearchRegex();
    ~TSearchRegex();
    TSearchRegex(const TSearchRegex &) = delete;
    TSearchRegex &operator=(const TSearchRegex &) = delete;

    // False with Error set when the pattern does not compile.
    bool Compile(const QString &pattern, bool caseSensitive);
    // Matches in `subject` at or after `offset` (exactly at it when
    // `anchored`), the subject seen up to `length` (all of it when
    // negative; a shorter end is no line end). 1 found, 0 none, -1 an
    // error (Error set).
    int Match(const QString &subject, qsizetype offset, bool anchored, qsizetype length = -1);
    qsizetype MatchStart() const;
    qsizetype MatchEnd() const;
    // The template expanded for the last match: $0..$99, ${name}, \0..\9
    // stand for groups, $$ and \\ for a dollar and a backslash.
    QString Expand(const QString &templ, const QString &subject) const;
    const QString &Error() const { return m_error; }

private:
    struct TImpl;
    std::unique_ptr<TImpl> m_impl;
    QString m_error;
};

class TSearchingEngine
{
public:
    // Result of the core search.
    enum TFindResult { frNotFound = 0, frFound = 1, frError = -1 };

    explicit TSearchingEngine(TSQLUniMemo *memo, TSearchInfos *infos = nullptr);
    explicit TSearchingEngine(QTreeView *tree, TSearchInfos *infos = nullptr);
    ~TSearchingEngine();

    // Shows the find dialog and searches.
    bool Find();
    // Repeats the last search from the caret (the last hit in a tree).
    bool FindNext();
    // Memos only: shows the replace dialog and replaces.
    bool Replace();
    // A previous search exists (Search Next can run).
    bool HasSearch() const;

    // The core search in `text`, positions 1-based as the stored searches
    // keep them: from `start` to `stop` (inclusive; 0 or beyond the text:
    // its end). On a hit `start` is its first character and `stop` one
    // after its last.
    bool FindText(const QString &text, int &start, const TSearchInfo &info, bool backward, int &stop);
    // The same 0-based over [from, to): frFound with the hit's start and
    // length; frError when the expression failed (LastError).
    TFindResult FindIn(const QString &text, int from, int to, const TSearchInfo &info, bool backward,
                       int &hitStart, int &hitLength);
    const QString &LastError() const { return m_lastError; }

    int TreeColumn = 0;
    // Classifies a node found in a tree: codes 0, 2, 4, 6, 8, 9, 10 and 12
    // accept it.
    std::function<void(TSearchingEngine *sender, const QModelIndex &node, quint8 &code)> OnCheckNode;
    std::function<bool(TSearchingEngine *sender, const QString &text, bool selectedOnly)> OnReplaceDialog;
    std::function<bool(TSearchingEngine *sender)> OnFindDialog;

    TSearchInfos *Infos() const { return m_infos; }
    const TSearchInfo *CurrentInfo() const { return m_current; }

private:
    TSearchInfos *InfosOrGlobal() const;
    bool Search(bool replace);
    bool MemoReplace(TSearchInfo &info, int from, int to, bool allMode);
    // Replace all without prompt from from to to; adds to count and sets
    // where the next search would start. False on a failed search.
    bool ReplaceAllInOnePiece(const TSearchInfo &info, int from, int to, int &count, int &nextPos);
    bool ReplaceAllInBytes(const TSearchInfo &info, int from, int to, int &count, int &nextPos);
    void ShowHit(int start, int length, bool backward, bool replacing, const TSearchInfo &info);
    void NotFound(const TSearchInfo &info);
    void ReportError();
    bool PrepareRegex(const TSearchInfo &info);
    bool TreeFind();
    bool TreeFindNext();
    bool TreeWalk(QModelIndex start, bool backward, const TSearchInfo &info, bool continueInStart);
    bool NodeSearched(const QModelIndex &node, bool selectedOnly) const;
    bool AcceptNode(const QModelIndex &node);
    QModelIndex NextNode(const QModelIndex &node, bool backward) const;
    QModelIndex LastNode() const;
    QString NodeText(const QModelIndex &node) const;

    QPointer<TSQLUniMemo> m_memo;
    QPointer<QTreeView> m_tree;
    TSearchInfos *m_infos;
    const TSearchInfo *m_current = nullptr;
    TSearchRegex m_regex;
    QString m_regexPattern;
    int m_regexCase = -1;
    QString m_lastError;
    QPersistentModelIndex m_lastNode;
    int m_matchStart = 0; // 1-based, 0 = none
    int m_matchEnd = 0;
};
