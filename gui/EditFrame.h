#pragma once

// The SQL editor frame: the SQL memo with everything that makes it an
// editor of T-SQL scripts. The editor actions with their command table, an
// editor menu and a gutter menu, code completion, parameter hints and code
// templates, misprint marking and auto-correction, a macro recorder,
// bookmarks, find and replace, a status bar shared between frames, and
// loading and saving scripts in any character set (EditFrameFile.cpp).
//
// The frame owns no document: the text lives in the memo. The owner sets
// the editor settings group, binds a status bar and listens to OnChange and
// OnChanging.
//
// Gutter margins of the memo, by index: 0 breakpoints (16 pixels wide in
// debug mode, else 0), 1 line numbers (and the bookmarks), 2 line state (3
// pixels, or 0), 3 folding (14 pixels when folding is on, else 0).

#include "gui/LocFm.h"

#include <Qsci/qsciabstractapis.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStatusBar>
#include <QStringList>
#include <QToolBar>

#include <functional>
#include <map>
#include <memory>

class QMenu;
class QTimer;
class QToolButton;
class QsciMacro;
class TCodePageOpenDlg;
class TCodePageSaveDlg;
class TEditorProperties;
class TEncodeThread;
class TMetaDatabase;
class TSearchingEngine;
class TSQLUniMemo;
class TSQLUniSyn;
class TWaitingFrame;
class TsqlCustomCommandAction;
class TsqlCommandAction;
class TBaseEditFrame;

namespace kv
{
class TByteStream;
}

// The status bar of editor frames: eight panels. 0 holds the macro tool
// bar, 1 the caret position, 2 "Modified", 3 the insert mode, 4 the
// auto-correction mode, 5 the character set, 6 messages, 7 the place of a
// progress bar. Panels 0 and 7 are containers, the others labels.
class TEditorStatusBar : public QStatusBar
{
    Q_OBJECT
public:
    static constexpr int PanelCount = 8;
    explicit TEditorStatusBar(QWidget *parent = nullptr);

    QWidget *Panel(int index) const;
    // nullptr for the containers 0 and 7.
    QLabel *PanelLabel(int index) const;
    QString PanelText(int index) const;
    void SetPanelText(int index, const QString &text);

    // The memo whose frame writes into the bar now.
    QPointer<QObject> Tag;

private:
    QWidget *m_panels[PanelCount] = {};
};

// The completion source of SQL memos: the keywords, functions and data
// types of the SQL lexer definition and the link names (object names) of
// the highlighter. After "owner." it offers the link names of that owner.
class TSQLCompletionAPIs : public QsciAbstractAPIs
{
    Q_OBJECT
public:
    explicit TSQLCompletionAPIs(TSQLUniSyn *lexer);

    void updateAutoCompletionList(const QStringList &context, QStringList &list) override;
    QStringList callTips(const QStringList &context, int commas, QsciScintilla::CallTipsStyle style,
                         QList<int> &shifts) override;

    // The words offered for `prefix` (case ignored), in the definition's
    // order: keywords, functions, data types, then link names.
    QStringList Candidates(const QStringList &context) const;

    // The hint text of a function whose parameters are not listed.
    QString NoParamsText;

private:
    TSQLUniSyn *m_lexer;
    QStringList m_words;
    QStringList m_functions;
};

// The values of the next compressed save and of the last compressed load.
struct TCompressedHeader {
    quint8 Level = 0;
    qint64 VolumeLimit = 0;
    QString FileName;
    QString TempFileName;
};

// One gutter bag: the bookmarks (bits 0..9) of the line that was clicked
// in the line-number margin, and whether the editing entries of the
// gutter-bag menu are offered (the memo has a selection).
struct TGutterBag {
    int Line = -1;
    quint16 Bookmarks = 0;
    bool Editing = false;
};

class TBaseEditFrame : public TLocalizedFrame
{
    Q_OBJECT

public:
    explicit TBaseEditFrame(QWidget *parent = nullptr);
    ~TBaseEditFrame() override;

    QString DesignClassName() const override { return QStringLiteral("TBaseEditFrame"); }

    // ---- components ------------------------------------------------------
    TSQLUniMemo *smmEdit = nullptr;
    TWaitingFrame *frmWaiting = nullptr;
    QPointer<QToolBar> tbMacroState;
    QToolButton *tbExecute = nullptr;
    QToolButton *tbRecord = nullptr;
    QToolButton *tbStop = nullptr;
    // The action list: every action of the frame is its child.
    QObject *FrameActions = nullptr;
    QAction *aMacroRecord = nullptr;
    QAction *aMacroExecute = nullptr;
    TCodePageOpenDlg *dlgOpen = nullptr;
    TCodePageSaveDlg *dlgSave = nullptr;

    // The command action of `command` in FrameActions (nullptr when none);
    // the bookmark actions are 401..420.
    TsqlCustomCommandAction *CommandAction(int command) const;
    QList<TsqlCustomCommandAction *> CommandActions() const;

    // ---- what the owner calls ----------------------------------------------
    // Script files (EditFrameFile.cpp).
    bool LoadFromFile(QString &fileName, bool showDialog, int charset, const QString &initialFolder);
    bool SaveToFile(QString &fileName, bool showDialog, const QString &initialFolder);
    void StopLoading(bool wait);

    void SetEditorProperties(TEditorProperties *properties);
    void SetStatusBar(TEditorStatusBar *bar);
    TEditorStatusBar *StatusBar() const { return m_statusBar; }
    // A progress bar shown in panel 7 while a file loads.
    void SetProgressBar(QProgressBar *bar) { FProgressBar = bar; }
    void SetReadOnly(bool value);
    bool ReadOnly() const { return FReadOnly; }
    void SetDebugMode(bool value);
    QString GetText() const;
    void SetText(const QString &text);
    void SetModified(bool value);
    bool Modified() const { return FModified; }
    bool ShowModified() const { return FShowModified; }
    void SetShowModified(bool value) { FShowModified = value; }
    TMetaDatabase *Database() const { return FDatabase; }
    int Charset() const { return FCharset; }
    bool Loading() const { return FLoading; }
    bool LoadFailed() const { return FLoadFailed; }
    bool LoadInterrupted() const { return FLoadInterrupted; }
    bool CharsetChosenByUser() const { return FCharsetChosenByUser; }
    const TCompressedHeader &CompressedHeader() const { return FCompressedHeader; }

    // Applies the editor settings group (nothing without one).
    void ApplySettings();

    std::function<void(TBaseEditFrame *sender)> OnChange;
    std::function<void(TBaseEditFrame *sender)> OnChanging;

    // ---- replaceable dialogs -------------------------------------------------
    // A replacement of the script conversion dialog of SelectCodePage:
    // shows the stream's text and answers the chosen charset; false when
    // refused. While it is empty the frames show their own dialog.
    using TSelectCodePageDialog =
        std::function<bool(QWidget *parent, kv::TByteStream *stream, TMetaDatabase *database, int &charset)>;
    static TSelectCodePageDialog SelectCodePageDialog;

    // ---- the frame's operations, in their order --------------------------------
    virtual void PrepareSearchDialog(QWidget *form);
    virtual bool IsKeyHandledAction(QAction *action) const;
    virtual TEditorProperties *GetEditorProperties() const { return FEditorProperties; }
    virtual bool IsCommandAvailable(int command) const;
    virtual bool HasFullFeatures() const { return true; }
    virtual bool HasProgressBar() const;
    virtual bool ShowReplaceDialog(const QString &text, bool inSelection);
    virtual bool ShowFindDialog();
    virtual bool SelectCodePage(kv::TByteStream *stream, TMetaDatabase *database, bool acceptUnicode,
                                int &charset);
    virtual void ReservedHook() {}
    virtual void CaretMoved(QObject *sender);
    virtual void BuildEditorMenu();
    virtual void BreakpointProperties() {}
    virtual void BeforeToggleComment(QString &commentStart) { Q_UNUSED(commentStart); }
    virtual void AddToDictionary() {}
    virtual void CorrectWith() {}
    virtual void EditorMenuPopup(QObject *argument);
    virtual void MenuCloseUp();
    virtual void SetDatabase(TMetaDatabase *database);
    virtual void AfterCreate() {}
    virtual void FileChosen(const QString &fileName) { Q_UNUSED(fileName); }
    virtual void BeforeApplySettings() {}
    virtual void SaveAsFavorite() {}

    // ---- commands ----------------------------------------------------------------
    // The availability rules of the frame (the memo asks them).
    bool smmEditCheckCommand(int command);
    // The frame's own commands; always true.
    bool smmEditExtraCommand(int command, void *data);
    // Go to line: the line asked for, clamped to 1 .. lineCount.
    bool smmEditGetLineNumber(int &line, int lineCount);
    // Toggle comment of the selection or of the caret line.
    void ToggleComment();
    // Updates the actions' states (idle and before the context menu).
    void FrameActionsUpdate();

    // ---- menus -----------------------------------------------------------------
    QMenu *EditorMenu() const { return m_editorMenu; }
    QMenu *GutterBagMenu() const { return m_gutterBagMenu; }
    // Rebuilds the gutter-bag menu for a bag (and shows it at `globalPos`
    // unless the position is null).
    void GutterBagClick(const TGutterBag &bag, const QPoint &globalPos);
    // The bag of a line: its bookmarks and whether there is a selection.
    TGutterBag GutterBagAt(int line) const;
    // The gutter click: margin, line and whether it was a double click.
    void GutterClick(int margin, int line, bool doubleClick);

    // ---- editing aids ---------------------------------------------------------------
    // The auto-correction list ("misprint separator word" lines).
    const QStringList &ReplaceList() const { return m_replaceList; }
    // The correct word of a misprint, empty when the word is none.
    QString CorrectionOf(const QString &word) const;
    // Corrections offered for a word marked as a misprint, in list order.
    QStringList CorrectionsFor(const QString &word) const;
    bool IsMisprint(const QString &word) const;
    // The words marked as misprints now, in text order.
    QStringList MarkedMisprints() const;
    // Runs the misprint checker over the text again.
    void CheckMisprints();
    const QStringList &SkippedWords() const { return FSkippedWords; }
    // Replaces every misprint of the text by its correction.
    void CorrectAllMisprints();
    bool MisprintCheckerActive() const { return m_misprintActive; }
    bool AliasCheckerActive() const { return m_aliasActive; }
    bool VariableCheckerActive() const { return m_variableActive; }

    // Code templates: the template list (command 1003) or, with
    // `direct`, the template of the word before the caret at once.
    void RunTemplatePopup(bool direct);
    // Expands template `name` over the text [start, end).
    bool ApplyTemplate(const QString &name, int start, int end);
    // The user name of templates: the database's login, else the login
    // name of the user running the program.
    QString TemplateUserName() const;
    bool DisablePopup() const { return m_disablePopup; }
    int TypedSinceCompletion() const { return FTypedSinceCompletion; }

    // Macros: 1 recording, 0 playing, 2 otherwise.
    int MacroState() const { return m_macroState; }
    void MacroRecordClick();
    void MacroExecuteClick();
    bool MacroRecordAllowed() const;
    int MacroCount() const { return int(m_macros.size()); }
    // The macro buttons' states from the rules.
    void UpdateMacroButtons();

    // The glyph number and hint of bookmark n.
    static int BookmarkImage(int n) { return 375 + n; }
    static QString BookmarkHint(int n) { return QStringLiteral("Bookmark ") + QString::number(n); }

    // Status panels.
    void UpdateCaretPanel();
    void UpdateInsertModePanel();
    void UpdateModifiedPanel();
    void UpdateAutoCorrectionPanel();
    void UpdateCharsetPanel();
    void SetPanelText(int index, const QString &text);
    void ShowMessage(const QString &text) { SetPanelText(FMessagePanel, text); }
    // The status panel that carries the frame's messages (6 unless a window
    // gives its bar another layout).
    int MessagePanel() const { return FMessagePanel; }
    void SetMessagePanel(int index) { FMessagePanel = index; }

    TSearchingEngine *SearchEngine() const { return FSearchEngine.get(); }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

    // The memo's command notifications (117, 352, 371 .. 373, the macro
    // commands 570 and 573); true when the frame ran the command.
    bool smmEditExecuteCommand(int command);
    // A change of the text: position, lines added and characters inserted
    // (negative: deleted), in UTF-16 units.
    void smmEditTextChanged(int position, int lineChange, int count, const QString &inserted, QChar before);
    void EditMChange(int position, int lineChange, int count);
    void EditMChanging();
    void TakeOverStatusBar();
    void RemoveKeyHandledShortcuts();
    void RefreshActionsFromCommandTable();
    void LanguageChanged();
    void BuildGutterBagMenu();
    void ApplyAutoReplace(int wordEnd);
    // Replacements the memo made in one piece (ranges of the new text).
    void smmEditBulkChanged(const QVector<QPair<int, int>> &changed);
    void MarkLineState(int firstLine, int lastLine);
    void ApplyGutter();
    void ApplyMacroSetup();
    void AnalysisFinished();
    void TemplateListSelected(int id, const QString &text);
    void CompletionClosed();
    bool IsOnHiddenPage() const;
    void SetMisprintIndicators(const QList<QPair<int, int>> &ranges);
    // Whether the clipboard offers non-empty text.
    bool ClipboardHasText() const;

    // Script file hooks (EditFrameFile.cpp).
    void EncodeMessage(int what, qint64 value, const QString &text);
    void LoadFinished();
    void bbStopClick();
    void dlgSaveTypeChange(const QString &filter);
    void FreeLoadThread();
    void EnsureFileDialogs();
    void SetLoadedText(const QString &text);

    // ---- state ----------------------------------------------------------------
    TEncodeThread *FEncodeThread = nullptr;
    bool FLoadFinished = true;
    bool FLoadInterrupted = false;
    bool FLoading = false;
    bool FLoadFailed = false;
    bool FCharsetChosenByUser = false;
    int FCharset = 0;
    TCompressedHeader FCompressedHeader;
    // A save without the dialog writes the byte-order mark as the last one did.
    bool FSaveWithBOM = true;
    // Set while the frame is being destroyed.
    bool FClosing = false;
    std::unique_ptr<TSearchingEngine> FSearchEngine;
    bool FReadOnly = false;
    bool FModified = false;
    bool FShowModified = true;
    int FMessagePanel = 6;
    bool FFirstOpen = true;
    bool FFirstSave = true;
    int FTypedSinceCompletion = 0;
    QString FCommentStart;
    QString FCommentEnd;
    int FCommentStyle = 0;
    QStringList FSkippedWords;
    QStringList FSuggestions;
    QPointer<QProgressBar> FProgressBar;
    TEditorProperties *FEditorProperties = nullptr;
    TMetaDatabase *FDatabase = nullptr;
    bool FDebugMode = false;

private:
    void CreateActions();
    void AddAction(QAction *action);
    void BuildReplaceMap();
    void RunMisprintChecker();
    void ScheduleChecks();

    QPointer<TEditorStatusBar> m_statusBar;
    QMenu *m_editorMenu = nullptr;
    QMenu *m_markersMenu = nullptr;
    QMenu *m_toggleBookmarksMenu = nullptr;
    QMenu *m_gotoBookmarksMenu = nullptr;
    QMenu *m_quickCodeMenu = nullptr;
    QMenu *m_gutterBagMenu = nullptr;
    QMenu *m_bagToggleMenu = nullptr;
    QMenu *m_bagGotoMenu = nullptr;
    QList<QAction *> m_bagEditingItems;
    QList<QAction *> m_toggleButtons;

    QStringList m_replaceList;
    // Misprint (case folded when the list ignores case) -> corrections.
    std::map<QString, QStringList> m_replaceMap;
    bool m_autoReplaceEnabled = false;
    bool m_misprintActive = false;
    bool m_aliasActive = false;
    bool m_variableActive = false;
    bool m_misprintHighlighting = false;
    QTimer *m_checkTimer = nullptr;
    QTimer *m_completionTimer = nullptr;
    QTimer *m_updateTimer = nullptr;
    bool m_codeCompletion = false;
    int m_codeSensitivity = 1;
    bool m_disablePopup = false;
    bool m_useKeyboardTemplate = false;
    bool m_inTemplate = false;
    QStringList m_templateNames;

    int m_macroState = 2;
    // Stored macros by name; the recorder records the empty-named one.
    std::map<QString, std::unique_ptr<QsciMacro>> m_macros;
    QsciMacro *m_recorder = nullptr;
    bool m_macroAllowed = true;

    QElapsedTimer m_lastGutterClick;
    int m_lastGutterLine = -1;
    // Where the word of the template list began.
    int m_templateStart = -1;
};

// The frame that windows embed: the shared SQL highlighter, the settings
// tree's editor settings, the menu images as gutter glyphs and the charset
// lists of the file dialogs.
class TEditFrame : public TBaseEditFrame
{
    Q_OBJECT
public:
    explicit TEditFrame(QWidget *parent = nullptr);

    bool ShowReplaceDialog(const QString &text, bool inSelection) override;
    bool ShowFindDialog() override;
    bool SelectCodePage(kv::TByteStream *stream, TMetaDatabase *database, bool acceptUnicode,
                        int &charset) override;
    void BuildEditorMenu() override;
    void EditorMenuPopup(QObject *argument) override;
};

// The comment toggle of a text with the delimiters `start` and `end`: when
// the text holds both as delimiters (outside string literals, quoted names
// and line comments), every such delimiter is deleted; when it holds
// neither, the text is wrapped in them; otherwise it is left as it is.
QString ToggleCommentText(const QString &text, const QString &start, const QString &end);
