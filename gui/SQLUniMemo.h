#pragma once

// The SQL text editor control: a QScintilla editor that knows the dialect
// of its text, marks an error line, underlines identifiers that name known
// objects (links), runs every key through the editor command table
// (KeyMapping.h), formats SQL with the formatter of its server type, and
// keeps bookmarks and a marker stack.
//
// Positions: the editor works in UTF-8 internally; every position and
// column this class takes or gives is in UTF-16 code units of the text,
// as QString counts them. ToBytePos and ToTextPos translate.
//
// Markers (one number per use; 25..31 are Scintilla's fold markers):
//   0..9   bookmarks 0 to 9
//   10     the error line
//   11     the debug line
//   12     the marker stack (commands 430..432)
//   13..15 breakpoint states: available, set, set but disabled
//   16..19 the text diff view's four line formats
//   20, 21 the editor frame's line-state band
//   22..24 free
// Indicators: 8 links ("Identifier link"), 9 the link under the mouse
// ("Highlighted link"), 10 search marks ("Search mark"); 12 to 14 the editor
// frame's misprint, alias and variable checkers.

#include "gui/KeyMapping.h"
#include "gui/SQLFormat.h"
#include "gui/SQLUniSyn.h"
#include "metadata/BaseMetaTypes.h"

#include <Qsci/qsciscintilla.h>

#include <QFont>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QsciMacro;

enum TMemoMarker : int {
    mmBookmark0 = 0,
    mmErrorLine = 10,
    mmDebugLine = 11,
    mmStackMarker = 12,
    mmBreakpointAvailable = 13,
    mmBreakpointSet = 14,
    mmBreakpointDisabled = 15,
    mmDiffFirst = 16,
    mmFrameLineState1 = 20,
    mmFrameLineState2 = 21,
};

enum TMemoIndicator : int {
    miLink = 8,
    miHotLink = 9,
    miSearchMark = 10,
};

enum TSyntSelectionMode { msNone, msNormal, msColumn, msLine };

// A menu described as a list: each entry is an action, a submenu or
// either with a separator before it. Lines: "-" a separator before the
// entry, "M" + name a submenu, "-M" + name a submenu after a separator.
class TActionsList
{
public:
    void AddAction(QAction *action, bool separatorBefore = false);
    void AddSubMenu(const QString &name, bool separatorBefore = false);
    int Count() const { return int(m_lines.size()); }
    void Clear() { m_lines.clear(); }
    QString Line(int i) const { return m_lines.at(i).text; }
    QObject *Object(int i) const { return m_lines.at(i).object; }
    void SetObject(int i, QObject *object) { m_lines[i].object = object; }

    QAction *GetAction(int i) const;
    bool HasSeparator(int i) const;
    bool IsSubMenu(int i) const;
    // A submenu's name; an action's text; otherwise empty.
    QString GetCaption(int i) const;
    // The menu stored for a submenu entry, else nullptr.
    QMenu *GetSubItem(int i) const;

private:
    struct TLine {
        QString text;
        QPointer<QObject> object;
    };
    std::vector<TLine> m_lines;
};

// The object name of a token's text: quotes removed and unquoted parts
// case-normalised as the server type keeps names; the text unchanged when
// it is not a well-formed (possibly dotted) name.
QString UnquoteName(const QString &text, KvMetaTypes::TServerType serverType, int sqlDialect,
                    KvMetaTypes::TServerPlatform platform);

class TSQLUniMemo : public QsciScintilla
{
    Q_OBJECT

public:
    using TServerType = KvMetaTypes::TServerType;
    using TServerPlatform = KvMetaTypes::TServerPlatform;

    explicit TSQLUniMemo(QWidget *parent = nullptr);
    ~TSQLUniMemo() override;

    // The analyzer (the memo's lexer). The memo does not own it unless it
    // is parented to the memo. An analyzer may serve several memos; it keeps
    // its server type unless this memo was given one (SetServerType).
    void SetSyntaxAnalyzer(TSQLUniSyn *analyzer);
    // The whole text, read from the document's own buffer: text() copies
    // the bytes into a buffer of its own first.
    QString WholeText() const;
    TSQLUniSyn *SyntaxAnalyzer() const { return m_analyzer; }

    // ---- positions -----------------------------------------------------
    qint64 ToBytePos(int textPos) const;
    int ToTextPos(qint64 bytePos) const;
    int TextLength() const;
    int LineStartPos(int line) const;
    int LineFromPos(int textPos) const;
    int CaretPos() const;
    void SetCaretPos(int textPos);
    int GetCaretCol() const;
    int GetCaretLine() const;
    void SetCaretCol(int x);
    void SetCaretLine(int y);
    int SelStart() const;
    int SelLength() const;
    // Selection start + selection length.
    int GetSelEnd() const;
    // Selects from the selection start to `position`.
    void SetSelEnd(int position);
    void SetSelection(int start, int length);

    // The analyzer token at (column, line), or at the caret when either is
    // negative; empty when no token is there.
    QString GetTokenText(int x, int y);
    bool IsCommentAt(int textPos);
    // The analyzer's token type (TSQLTokenType) at a text position; -1
    // without an analyzer or token.
    int TokenTypeAt(int textPos);

    // ---- properties ----------------------------------------------------
    int ErrorLine() const { return m_errorLine; }
    void SetErrorLine(int line);
    bool ErrorLineShown() const { return m_errorLineShown; }
    void ShowErrorLine(bool show);
    int DebugLine() const;
    void SetDebugLine(int line);
    bool HideSelection() const { return m_hideSelection; }
    void SetHideSelection(bool value);
    // Stored only: the editor keeps its whole undo history.
    int MaxUndo() const { return m_maxUndo; }
    void SetMaxUndo(int value) { m_maxUndo = value; }
    int RightEdge() const { return edgeColumn(); }
    void SetRightEdge(int column);
    QColor RightEdgeColor() const { return edgeColor(); }
    void SetRightEdgeColor(const QColor &color) { setEdgeColor(color); }
    TSyntSelectionMode SelectMode() const;
    void SetSelectMode(TSyntSelectionMode mode);
    // 0 while no analyzer is attached.
    TServerType ServerType() const;
    void SetServerType(TServerType value);
    int SQLDialect() const;
    void SetSQLDialect(int value);
    TServerPlatform ServerPlatform() const { return m_serverPlatform; }
    void SetServerPlatform(TServerPlatform value) { m_serverPlatform = value; }
    bool DebugMode() const { return m_debugMode; }
    void SetDebugMode(bool value) { m_debugMode = value; }
    int BreakpointsBand() const { return m_breakpointsBand; }
    void SetBreakpointsBand(int value) { m_breakpointsBand = value; }
    TSQLFormat *Formatter() const { return m_formatter.get(); }
    QMenu *PopupMenu() const { return m_popupMenu; }
    void SetPopupMenu(QMenu *menu) { m_popupMenu = menu; }
    // The command table the memo looks keys up in; the program's table
    // (EditorCommands()) when none is set.
    void SetKeyMapping(TsqlCommands *commands) { m_keyMapping = commands; }
    TsqlCommands *KeyMapping() const;

    // ---- events --------------------------------------------------------
    // A link was followed: its name and the text position of its token.
    std::function<void(TSQLUniMemo *sender, const QString &linkName, int position)> OnLink;
    // Commands 1001..2000 the memo does not run itself; true when handled.
    std::function<bool(int command, void *data)> OnExtraCommand;
    // May refuse a command the memo could run.
    std::function<bool(int command, void *data)> OnCheckCommand;
    // Before the memo runs a command: setting `handled` takes it over, and
    // the memo runs nothing.
    std::function<void(TSQLUniMemo *sender, int command, void *data, bool &handled)> OnExecuteCommand;
    // Go to line: asks the line (1-based, preset to the caret's); false cancels.
    std::function<bool(TSQLUniMemo *sender, int &line, int lineCount)> OnGetLineNumber;
    std::function<void(TSQLFormat *formatter)> OnReadFormatterParams;
    // Before every change of the text.
    std::function<void(TSQLUniMemo *sender)> OnBigScript;
    // Before every change (the frame's OnChanging); once for all the
    // replacements of ReplaceRanges.
    std::function<void(TSQLUniMemo *sender)> OnChanging;
    // A change of the text, reported once it is done: the text position,
    // the units inserted (positive) or deleted (negative), the lines added
    // (negative: removed) and the inserted text. The memo learns of changes
    // from Scintilla's before-change notices only (the after-change notices
    // make QScintilla count the characters from the start of the document
    // for every change), and reports each one at the next notice, after the
    // event that made it, or from the event loop, whichever comes first.
    struct TTextChange {
        int Position = 0;
        int Count = 0;
        int LineChange = 0;
        QString Inserted;
    };
    std::function<void(TSQLUniMemo *sender, const TTextChange &change)> OnTextChanged;
    // Reports a change that is done but not yet reported.
    void FlushTextChange();
    // After ReplaceRanges: the replaced ranges as they stand in the new text
    // (text position, length), in text order. Listeners of the single
    // insert and delete notices skip those while InBulkChange() is true.
    std::function<void(TSQLUniMemo *sender, const QVector<QPair<int, int>> &changed)> OnBulkChange;
    // After changes, once the editor updates its view.
    std::function<void(TSQLUniMemo *sender)> OnChange;
    // May refuse to mark the token that starts at a text position as a link.
    std::function<bool(TSQLUniMemo *memo, int position)> OnBeforeLink;
    std::function<void(TSQLUniMemo *sender, const QPoint &caret)> OnCaretMoved;
    // Incremental search: the text typed so far; `active` false at the end.
    // Its first call, with an empty text, may set the two options below.
    std::function<void(TSQLUniMemo *sender, const QString &text, bool active)> OnIncrementalSearch;
    // Incremental search towards the start of the text (from the caret
    // back), and with case.
    bool IncSearchBackward = false;
    bool IncSearchCaseSensitive = false;
    // Breakpoints (no list is attached in this program).
    std::function<void(TSQLUniMemo *sender, int line, bool &accept)> OnSetBreakpoint;
    std::function<void(TSQLUniMemo *sender, int line, bool &accept)> OnDeleteBreakpoint;
    std::function<void(TSQLUniMemo *sender, int line)> OnSetBreakpointStyle;

    // The character picker of command 703 (a dialog unless replaced); an
    // empty answer inserts nothing.
    static std::function<QString(QWidget *parent)> CharacterPicker;
    // The font of the characters the picker shows (the dialog's own when
    // unset).
    QFont CharacterFont;
    // The input locale that decides the AltGr exceptions (the input
    // method's locale unless replaced).
    static std::function<QLocale()> InputLocale;

    // ---- commands ------------------------------------------------------
    // Runs a command of the table; true when it ran.
    bool ExecuteCommand(int command, void *data = nullptr);
    // Whether the command can run now (OnCheckCommand may refuse).
    bool CanExecuteCommand(int command) const;
    // The lookup of one keystroke (a platform shortcut): -1 a chord began,
    // 0 no command (the key is typed), else the command to run.
    int LookUpShortCut(TShortCut shortCut, bool printable);
    TShortCut PendingKey() const { return m_pendingKey; }

    // ---- bookmarks and markers -----------------------------------------
    bool IsBookmarkSet(int n) const;
    // The bookmark's text position, -1 when not set.
    int BookmarkPos(int n) const;
    void SetBookmark(int n, int textPos);
    void ClearBookmark(int n);
    void GotoBookmark(int n);
    int MarkerStackCount() const { return int(m_markerStack.size()); }
    int BreakpointState(int line) const;
    void SetBreakpointState(int line, int state);

    // ---- links ---------------------------------------------------------
    // The link name of the identifier token at a byte position ("" when
    // none): the token's name, with the owner when a "." comes before it.
    QString LinkNameAtByte(qint64 bytePos);
    QString HotLink() const { return m_hotLinkText; }
    // The link under the text position, as a Ctrl+mouse move finds it.
    bool SetHotLinkAt(int textPos);
    void ClearHotLink();
    bool IsLinkAt(int textPos) const;

    // ---- search marks (the search engine) --------------------------------
    // A hit of a search is selected (false: marked).
    bool SelectSearchResult = true;
    void AddSearchMark(int textPos, int length);
    // Marks many hits (text position, length) at once.
    void AddSearchMarks(const QVector<QPair<int, int>> &hits);
    void ClearSearchMarks();
    int SearchMarkCount() const;

    // ---- several replacements as one change ----------------------------
    struct TTextReplacement {
        int Start = 0; // text position in the current text
        int Length = 0;
        QString Text;
    };
    // Replaces ranges that do not overlap (in any order) in one undo step,
    // the last first so that the positions of the others stay valid.
    void ReplaceRanges(QVector<TTextReplacement> replacements);
    // The same in bytes of the document (UTF-8), as found in DocumentBytes:
    // no text copy and no position conversion per range.
    struct TByteReplacement {
        qint64 Start = 0;
        qint64 Length = 0;
        QByteArray Text;
        // Where the range stands in the text and the lengths of Text and of
        // the range in UTF-16 units; ReplaceByteRanges counts TextStart and
        // TextLength when they are -1.
        int TextStart = -1;
        int TextUnits = 0;
        int TextLength = -1;
    };
    // TextUnits must be set.
    void ReplaceByteRanges(QVector<TByteReplacement> replacements);
    // The document's bytes in place, or nullptr when the document is not
    // UTF-8; valid until the next change.
    const char *DocumentBytes(qint64 &length) const;
    bool InBulkChange() const { return m_bulkChange; }

    bool CaseSensitiveLinks() const;
    // The current word at the caret.
    QString WordAtCaret() const;

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    struct TStackMarker {
        int handle;
        int column;
    };
    void Modified(int position, int modificationType, const char *text, int length, int linesAdded, int line,
                  int foldNow, int foldPrev, int token, int annotationLinesAdded);
    void UpdateUi(int updated);
    void RangeStyled(qint64 from, qint64 to);
    void MarkLinks(const QVector<TSQLToken> &identifiers);
    bool LinkRangeAt(qint64 bytePos, qint64 &start, qint64 &end) const;
    QString NameOfToken(const TSQLToken &token) const;
    QString LinkNameOfToken(const TSQLToken &token);
    bool FollowLinkAt(int textPos);
    void ApplyColors();
    long Send(unsigned int msg, unsigned long w = 0, long l = 0) const;
    bool IsLayoutException(TShortCut shortCut, bool printable) const;
    void RunScintilla(int command);
    void ChangeCase(int command);
    void SortLines(bool descending);
    void GotoLineNumber();
    void FormatText();
    void CopyAsRtf();
    void SelectCharacter();
    void ToggleBookmark(int n);
    void NextBookmark(bool forward);
    void DropMarker();
    void CollectMarker();
    void SwapMarker();
    void ToggleBreakpoint();
    void ToggleBreakpointEnabled();
    void IndentLines(bool unindent);
    bool IncrementalSearchKey(QKeyEvent *e);
    void EndIncrementalSearch();
    void ReplaceRange(int start, int length, const QString &text);

    QPointer<TSQLUniSyn> m_analyzer;
    // Makes this memo the one that its analyzer's queries work on.
    void ApplyByteReplacements(const QVector<TByteReplacement> &replacements);
    TSQLUniSyn::TTarget AnalyzerOnThis() const
    {
        return TSQLUniSyn::TTarget(m_analyzer, const_cast<TSQLUniMemo *>(this));
    }
    std::unique_ptr<TSQLFormat> m_formatter;
    TServerType m_serverType = KvMetaTypes::sqlMySQL;
    bool m_serverTypeSet = false;
    TServerPlatform m_serverPlatform = KvMetaTypes::spUnknown;
    bool HasUtf16LineIndex() const;
    int m_errorLine = -1;
    bool m_errorLineShown = false;
    // ReplaceRanges is at work; the before-change notice was given.
    bool m_bulkChange = false;
    bool m_bulkNoticeGiven = false;
    // The change announced by the last before-change notice.
    TTextChange m_pendingChange;
    bool m_changePending = false;
    std::pair<long, int> m_pendingInsertBytes{0, 0};
    QString m_pendingRemoved; // for the accessibility event only
    QTimer *m_flushTimer = nullptr;
    int m_errorHandle = -1;
    int m_debugHandle = -1;
    bool m_hideSelection = true;
    int m_maxUndo = 1024;
    bool m_debugMode = false;
    int m_breakpointsBand = -1;
    QPointer<QMenu> m_popupMenu;
    TsqlCommands *m_keyMapping = nullptr;
    TShortCut m_pendingKey = 0;
    int m_bookmarkColumns[10] = {};
    std::vector<TStackMarker> m_markerStack;
    QString m_hotLinkText;
    qint64 m_hotStart = -1;
    qint64 m_hotEnd = -1;
    bool m_handCursor = false;
    std::unique_ptr<QsciMacro> m_macro;
    bool m_recording = false;
    bool m_incSearch = false;
    QString m_incText;
    int m_incStart = 0;
};
