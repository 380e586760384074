#pragma once

// The SQL script editor window of a comparison project: the script in the
// SQL editor frame, the database it runs against (the target of either
// direction), and its run on the script executer's thread. Every event of
// the run reaches the window on the main thread while the worker waits for
// the answer; errors and server messages collect in the message list, from
// which a double click selects the statement in the editor. While the
// script runs the project's script-executing flag is set, which refuses
// closing this window and the operations of the project that would disturb
// the run.
//
// The window keeps the script in a temporary file of its own (UTF-16 with
// a byte-order mark), which the worker reads; the file goes with the window.

#include "app/ProjectWindows.h"
#include "compare/BaseScriptExecuter.h"
#include "gui/BaseF.h"

#include <QModelIndex>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QFile;
class QLabel;
class QProgressBar;
class QSplitter;
class QStandardItemModel;
class QTabWidget;
class QToolBar;
class QTreeView;
class TBaseStatement;
class TCompareProjectModel;
class TEditFrame;
class TEditorStatusBar;
class TMetaDatabase;
class TWaitingFrame;

namespace kv
{
class TDeviceByteStream;
}

// Kinds of script messages.
enum : quint8 { smkError = 0, smkWarning = 1 };

// One message of a script run and the statement it belongs to.
class TScriptError
{
public:
    QString Text;
    // smkError or smkWarning.
    quint8 Kind = smkError;
    // The statement's offsets in the script as the parser gives them
    // (0-based UTF-16 positions: its first character and one past its end),
    // and its position among the parsed statements from 0; -1 for a message
    // of no statement (a failed commit, a run that could not start).
    qint32 StatementStart = -1;
    qint32 StatementEnd = -1;
    qint32 StatementIndex = -1;
};

// The messages of the last run, shown in a tree list of three columns
// ("Statement #", "Message type", "Message"); each row refers to its
// message.
class TScriptErrorList
{
public:
    // Shows itself in `tree` (not owned), whose model it sets.
    explicit TScriptErrorList(QTreeView *tree);
    ~TScriptErrorList();
    TScriptErrorList(const TScriptErrorList &) = delete;
    TScriptErrorList &operator=(const TScriptErrorList &) = delete;

    // Appends a message of `statement` (nullptr: of no statement).
    void AddMessage(const QString &text, quint8 kind, const TBaseStatement *statement);
    // Empties the list and the tree.
    void Clear();
    // The tree anew with the messages whose kind is in `filter` (bit 0
    // errors, bit 1 warnings), in order.
    void ShowMessages(int filter);
    int Count() const { return int(m_items.size()); }
    const TScriptError *GetError(int index) const;
    // The message a row of the tree refers to; nullptr for none.
    const TScriptError *RowError(const QModelIndex &index) const;
    QTreeView *Tree() const { return m_tree; }
    QStandardItemModel *Model() const { return m_model; }

private:
    QTreeView *m_tree;
    QStandardItemModel *m_model;
    std::vector<std::unique_ptr<TScriptError>> m_items;
};

class TfmScriptEditor : public TfmChild, public IScriptEditorWindow
{
    Q_OBJECT

public:
    // A new window of `project` with its own empty temporary file; raises
    // ETempFileError when the file cannot be made.
    explicit TfmScriptEditor(TCompareProjectModel *project, QWidget *parent = nullptr);
    // Lets go of a run that is still going (it is answered with an abort
    // and rolled back), then deletes the temporary file.
    ~TfmScriptEditor() override;
    QString DesignClassName() const override { return QStringLiteral("TfmScriptEditor"); }

    // 5000 while the page "Script" is active, else 5100.
    void InitHelpContext() override;
    QString GetProjectTitle() const override;
    QString GetFormTitle() const override;
    // Binds the window to the project (nullptr: none): the Database box
    // lists its target and its source database, and the target is chosen.
    void SetProjectModel(TCompareProjectModel *project);
    TCompareProjectModel *Project() const;
    void RefreshView() override;
    // The texts the window builds itself, in the active language.
    void UpdateLocalizedTexts() override;

    // ---- what the project asks of the window ----
    // The temporary file holds the text (as UTF-16, unchanged) and the
    // editor shows it, without the byte-order mark in front.
    void SetScriptText(const QString &text) override;
    // 0 the target database, 1 the source database.
    void SetDatabaseIndex(int index) override;
    // "Execute".
    void ExecuteScript() override;
    // The last finished run counted errors.
    bool HasExecutionMessages() const override { return FErrorsOccurred; }

    int GetDatabaseIndex() const;
    // Bit 0 while "Show Errors" is pressed, bit 1 while "Show Warnings" is.
    int GetMessageFilter() const;
    // Selects the statement of the focused message in the editor.
    void SelectStatement();
    // The Cancel button of the waiting overlay: the run stops after the
    // next statement that succeeds.
    void RequestCancel();
    // A run of this window is going on.
    bool IsRunning() const { return bool(FThread); }
    QString TempFileName() const;
    TScriptErrorList *MessageList() const { return FMessages.get(); }

    // ---- components ----
    QToolBar *tbTools = nullptr;
    QLabel *lbDatabase = nullptr;
    QComboBox *cbDatabase = nullptr;
    QAction *aSave = nullptr;
    QAction *aLoad = nullptr;
    QAction *aExecute = nullptr;
    QTabWidget *Pages = nullptr;
    QWidget *tsScript = nullptr;
    QSplitter *spMessages = nullptr;
    TEditFrame *frmEdit = nullptr;
    QWidget *pnlMessages = nullptr;
    QToolBar *tbLog = nullptr;
    QAction *aShowErrors = nullptr;
    QAction *aShowWarnings = nullptr;
    QTreeView *tlMessages = nullptr;
    TWaitingFrame *WaitingFrame = nullptr;
    TEditorStatusBar *stScript = nullptr;
    QProgressBar *pbProgress = nullptr;

protected:
    // Refused while the project's script runs.
    void closeEvent(QCloseEvent *e) override;
    // The progress of a run in the overlay and in the status bar's third
    // panel.
    virtual void ShowProgressText(const QString &text);
    // A clean run whose message is switched off.
    virtual void Beep();

    // ---- the events of the run, on the main thread ----
    void StatementStarted(TScriptExecuterThread *thread, TBaseStatement *statement);
    void StatementDone(TScriptExecuterThread *thread, TBaseStatement *statement, bool &abort,
                       const QString &message);
    void StatementFailed(TScriptExecuterThread *thread, const QString &error, int &action,
                         TBaseStatement *statement);
    void ExecutionEnded(TScriptExecuterThread *thread);

private:
    struct TRunLink;
    void BuildWindow();
    void FillDatabaseBox();
    void MessageFilterClick();
    void OpenMessagePanel();
    // The temporary file emptied and holding `text` as UTF-16.
    void WriteTempFile(const QString &text);
    void DeleteTempFile();
    void LetGoOfRun();

    std::unique_ptr<TScriptErrorList> FMessages;
    QString FTempFileName;
    std::unique_ptr<QFile> FTempFile;
    std::unique_ptr<kv::TDeviceByteStream> FTempStream;
    bool FErrorsOccurred = false;
    bool FIgnoreAll = false;
    bool FCancelRequested = false;
    // The project the Database box was filled for.
    TCompareProjectModel *FBoundProject = nullptr;
    bool FRebindPending = false;
    // The project of the run going on; its flag is set meanwhile.
    TCompareProjectModel *FRunProject = nullptr;
    QPointer<TScriptExecuterThread> FThread;
    std::shared_ptr<TRunLink> FRunLink;
};

// Registers the script editor window as the project window of kind 2: a new
// window in the main window's MDI area, shown.
void RegisterScriptEditorClass();
