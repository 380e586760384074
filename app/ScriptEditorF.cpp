/*
 * Provides a window in which an SQL script is edited and run against one of a project's two
 * databases. The editor's text is written to a temporary file as little-endian UTF-16, and a
 * worker thread reads it through a stream the window owns, so file and stream must stay untouched
 * while the worker lives. The worker's handlers reach the window through a shared link, where they
 * move the progress, collect messages and answer whether to go on. ExecutionEnded closes a run
 * that finished by itself; LetGoOfRun ends one whose window or project goes away. Both clear the
 * project's executing flag, without which no further run could start.
 */
#include "app/ScriptEditorF.h"

#include "app/CompareProjectModel.h"
#include "app/ErrorHandler.h"
#include "app/KVL_GUI_CommonFunx.h"
#include "common/CharsetEncoding.h"
#include "common/TempFiles.h"
#include "compare/BaseScriptExecuter.h"
#include "gui/EditFrame.h"
#include "gui/GuiHooks.h"
#include "gui/ImagesDm.h"
#include "gui/OptClasses.h"
#include "gui/SQLActns.h"
#include "gui/SQLUniMemo.h"
#include "gui/ScriptErrorFm.h"
#include "gui/WaitingFm.h"
#include "gui/vtDialogs.h"
#include "metadata/BaseSqlParser.h"
#include "metadata/Statements.h"
#include "mssql/MSSQLDatabase.h"
#include "platform/Exception.h"

#include <Qsci/qsciscintillabase.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtEndian>

namespace
{

QString ScriptEditorText(const char *key, const char *text)
{
    return LocalizedString(QString::fromLatin1(key), QString::fromUtf8(text));
}

// The row data that names the message a row of the list refers to.
constexpr int kMessageRole = Qt::UserRole + 1;

} // namespace

// ---- TScriptErrorList ----------------------------------------------------------------

TScriptErrorList::TScriptErrorList(QTreeView *tree) : m_tree(tree), m_model(new QStandardItemModel(tree))
{
    m_model->setHorizontalHeaderLabels({ScriptEditorText("sStatementNo", "Statement #"),
                                        ScriptEditorText("sMessageType", "Message type"),
                                        ScriptEditorText("sMessage", "Message")});
    if (m_tree)
        m_tree->setModel(m_model);
}

TScriptErrorList::~TScriptErrorList()
{
    // The model is a child of the tree and is deleted with it, so it is only detached here. The
    // tree must still exist at this point, which is why the window drops this list before its
    // child widgets go.
    if (m_tree && m_tree->model() == m_model)
        m_tree->setModel(nullptr);
}

void TScriptErrorList::AddMessage(const QString &text, quint8 kind, const TBaseStatement *statement)
{
    auto message = std::make_unique<TScriptError>();
    message->Text = text;
    message->Kind = kind;
    // The offsets and the index are copied, so a message does not depend on the statement living
    // on after the run. The new entry gets its row at the next ShowMessages.
    if (statement) {
        message->StatementStart = qint32(statement->StartOffset);
        message->StatementEnd = qint32(statement->EndOffset);
        message->StatementIndex = statement->GetIndex();
    }
    m_items.push_back(std::move(message));
}

void TScriptErrorList::Clear()
{
    // Rows refer to entries by their index, so both are emptied together.
    m_items.clear();
    m_model->removeRows(0, m_model->rowCount());
}

void TScriptErrorList::ShowMessages(int filter)
{
    if (m_tree)
        m_tree->setUpdatesEnabled(false);
    m_model->removeRows(0, m_model->rowCount());
    QIcon mark;
    if (dmImages() && !dmImages()->ilGutter.isEmpty())
        mark = QIcon(dmImages()->ilGutter.at(0));
    const QString errorText = ScriptEditorText("sError", "Error");
    const QString warningText = ScriptEditorText("sWarning", "Warning");
    for (int i = 0; i < Count(); ++i) {
        const TScriptError &message = *m_items[size_t(i)];
        // Bit 1 stands for errors and bit 2 for warnings, as GetMessageFilter builds them: filter
        // 3 shows both, filter 2 the warnings alone. A kind other than smkWarning counts as an
        // error.
        const int bit = message.Kind == smkWarning ? 2 : 1;
        if (!(filter & bit))
            continue;
        QList<QStandardItem *> row{
            new QStandardItem(mark, QString::number(message.StatementIndex)),
            new QStandardItem(message.Kind == smkWarning ? warningText : errorText),
            new QStandardItem(message.Text),
        };
        for (QStandardItem *cell : row) {
            cell->setEditable(false);
            // The cell keeps the index in m_items, which differs from the row number once a filter
            // hides something. With an error at 0 and a warning at 1, filter 2 shows one row, row
            // 0, that carries 1.
            cell->setData(i, kMessageRole);
        }
        m_model->appendRow(row);
    }
    if (m_tree)
        m_tree->setUpdatesEnabled(true);
}

const TScriptError *TScriptErrorList::GetError(int index) const
{
    return index >= 0 && index < Count() ? m_items[size_t(index)].get() : nullptr;
}

const TScriptError *TScriptErrorList::RowError(const QModelIndex &index) const
{
    // An index of another model would point at an unrelated row, so it is turned away like an
    // invalid one.
    if (!index.isValid() || index.model() != m_model)
        return nullptr;
    const QVariant data = m_model->index(index.row(), 0).data(kMessageRole);
    return data.isValid() ? GetError(data.toInt()) : nullptr;
}

// ---- TfmScriptEditor -----------------------------------------------------------------

// What the handlers of a run reach the window through. The window lets go
// of it when it is destroyed while its run goes on; the handlers then
// answer so that the run stops as soon as it can.
struct TfmScriptEditor::TRunLink {
    // Not owned; null tells the handlers that the window has given up the run.
    TfmScriptEditor *Window = nullptr;
};

TfmScriptEditor::TfmScriptEditor(TCompareProjectModel *project, QWidget *parent) : TfmChild(parent, nullptr)
{
    setObjectName(QStringLiteral("fmScriptEditor"));
    // The widgets come first, because the message list below needs tlMessages and the later calls
    // need frmEdit and stScript.
    BuildWindow();
    FTempFileName = CreateProgramTempFile();
    FTempFile = std::make_unique<QFile>(FTempFileName);
    if (!FTempFile->open(QIODevice::ReadWrite)) {
        const QString reason = FTempFile->errorString();
        // A constructor that throws gets no destructor call, so the file is closed and removed
        // here. The reason was read before, as it goes with the QFile.
        FTempFile.reset();
        DeleteTempFile();
        throw ETempFileError(QStringLiteral("The temporary file cannot be opened: ") + reason);
    }
    FTempStream = std::make_unique<kv::TDeviceByteStream>(FTempFile.get());
    FErrorsOccurred = false;
    FMessages = std::make_unique<TScriptErrorList>(tlMessages);
    // The frame's messages share the third panel with the run's texts; the
    // scratch script has no "Modified" state to show there.
    frmEdit->SetShowModified(false);
    frmEdit->SetMessagePanel(2);
    frmEdit->SetStatusBar(stScript);
    SetProjectModel(project);
}

TfmScriptEditor::~TfmScriptEditor()
{
    // The order matters: the worker has to stop before its stream goes, the stream refers to the
    // file object, and the file is closed before it is deleted because some systems refuse to
    // delete an open one.
    LetGoOfRun();
    FMessages.reset();
    FTempStream.reset();
    FTempFile.reset();
    DeleteTempFile();
}

void TfmScriptEditor::BuildWindow()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    tbTools = new QToolBar(ScriptEditorText("sTools", "Tools"), this);
    tbTools->setObjectName(QStringLiteral("tbTools"));
    lbDatabase = new QLabel(ScriptEditorText("sDatabaseBox", "Database") + QLatin1Char(' '), tbTools);
    lbDatabase->setObjectName(QStringLiteral("lbDatabase"));
    tbTools->addWidget(lbDatabase);
    cbDatabase = new QComboBox(tbTools);
    cbDatabase->setObjectName(QStringLiteral("cbDatabase"));
    cbDatabase->setEditable(false);
    cbDatabase->setMinimumContentsLength(24);
    cbDatabase->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    lbDatabase->setBuddy(cbDatabase);
    tbTools->addWidget(cbDatabase);
    tbTools->addSeparator();
    auto makeAction = [this](const char *name, const QString &text, const QString &hint) {
        auto *action = new QAction(text, this);
        // The button shows the text as it stands, its dots included.
        action->setIconText(text);
        action->setObjectName(QString::fromLatin1(name));
        action->setToolTip(hint);
        // The shortcut works while the focus is inside this window, so F9 in one of several open
        // editors does not clash with the others. For that the action is added to the window as
        // well as to the toolbar.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
        tbTools->addAction(action);
        return action;
    };
    aSave = makeAction("aSave", ScriptEditorText("sSaveButton", "Save..."),
                       ScriptEditorText("sSaveToFile", "Save To File"));
    aLoad = makeAction("aLoad", ScriptEditorText("sLoadButton", "Load..."),
                       ScriptEditorText("sLoadFromFile", "Load From File"));
    aExecute = makeAction("aExecute", ScriptEditorText("sExecute", "Execute"),
                          ScriptEditorText("sExecute", "Execute"));
    aExecute->setShortcut(QKeySequence(Qt::Key_F9));
    if (dmImages()) {
        const TImageList &menu = dmImages()->MenuImages;
        // The list may be shorter than expected; picture 57 needs at least 58 entries, and without
        // it the button shows its text alone.
        if (menu.size() > 57)
            aSave->setIcon(QIcon(menu.at(57)));
        if (menu.size() > 25)
            aLoad->setIcon(QIcon(menu.at(25)));
    }
    tbTools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    layout->addWidget(tbTools);

    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    tsScript = new QWidget(Pages);
    tsScript->setObjectName(QStringLiteral("tsScript"));
    auto *pageLayout = new QVBoxLayout(tsScript);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    spMessages = new QSplitter(Qt::Vertical, tsScript);
    spMessages->setObjectName(QStringLiteral("spMessages"));
    spMessages->setChildrenCollapsible(true);
    frmEdit = new TEditFrame(spMessages);
    frmEdit->setObjectName(QStringLiteral("frmEdit"));
    TSQLUniMemo *memo = frmEdit->smmEdit;
    using SB = QsciScintillaBase;
    // Typing replaces the selection, rectangular selection with Alt, the
    // selection hidden while the memo has no focus, automatic indent,
    // backspace unindents, typing undone in groups, dragging of text,
    // scrolling past the last line, and a horizontal scroll bar as wide as
    // the longest line shown.
    memo->SetHideSelection(true);
    memo->SendScintilla(SB::SCI_SETMOUSESELECTIONRECTANGULARSWITCH, 1UL);
    memo->setAutoIndent(true);
    memo->setBackspaceUnindents(true);
    memo->SendScintilla(SB::SCI_SETENDATLASTLINE, 0UL);
    // Scintilla's width tracking widens the scroll range but does not narrow it, so the range
    // starts at one pixel and grows from there.
    memo->SendScintilla(SB::SCI_SETSCROLLWIDTH, 1UL);
    memo->SendScintilla(SB::SCI_SETSCROLLWIDTHTRACKING, 1UL);
    spMessages->addWidget(frmEdit);

    pnlMessages = new QWidget(spMessages);
    pnlMessages->setObjectName(QStringLiteral("pnlMessages"));
    auto *messagesLayout = new QVBoxLayout(pnlMessages);
    messagesLayout->setContentsMargins(0, 0, 0, 0);
    messagesLayout->setSpacing(0);
    tbLog = new QToolBar(ScriptEditorText("sLog", "Log"), pnlMessages);
    tbLog->setObjectName(QStringLiteral("tbLog"));
    aShowErrors = tbLog->addAction(ScriptEditorText("sShowErrors", "Show Errors"));
    aShowErrors->setObjectName(QStringLiteral("aShowErrors"));
    aShowWarnings = tbLog->addAction(ScriptEditorText("sShowWarnings", "Show Warnings"));
    aShowWarnings->setObjectName(QStringLiteral("aShowWarnings"));
    for (QAction *toggle : {aShowErrors, aShowWarnings}) {
        toggle->setCheckable(true);
        toggle->setChecked(true);
        // Connected after setChecked, because the toggle would otherwise call MessageFilterClick
        // while FMessages does not exist yet.
        connect(toggle, &QAction::toggled, this, GuardedSlot([this] { MessageFilterClick(); }));
    }
    messagesLayout->addWidget(tbLog);
    tlMessages = new QTreeView(pnlMessages);
    tlMessages->setObjectName(QStringLiteral("tlMessages"));
    tlMessages->setRootIsDecorated(false);
    tlMessages->setItemsExpandable(false);
    tlMessages->setSortingEnabled(false);
    tlMessages->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tlMessages->setSelectionBehavior(QAbstractItemView::SelectRows);
    tlMessages->setSelectionMode(QAbstractItemView::SingleSelection);
    tlMessages->setUniformRowHeights(true);
    tlMessages->header()->setSectionsClickable(false);
    tlMessages->header()->setStretchLastSection(true);
    connect(tlMessages, &QTreeView::doubleClicked, this, GuardedSlot([this] { SelectStatement(); }));
    messagesLayout->addWidget(tlMessages);
    spMessages->addWidget(pnlMessages);
    spMessages->setStretchFactor(0, 3);
    spMessages->setStretchFactor(1, 1);
    // The panel opens when the first error comes.
    spMessages->setSizes({1, 0});
    pageLayout->addWidget(spMessages);
    Pages->addTab(tsScript, ScriptEditorText("sScript", "Script"));
    layout->addWidget(Pages, 1);
    connect(Pages, &QTabWidget::currentChanged, this, [this] { InitHelpContext(); });

    WaitingFrame = new TWaitingFrame(Pages);
    WaitingFrame->setObjectName(QStringLiteral("WaitingFrame"));

    stScript = new TEditorStatusBar(this);
    stScript->setObjectName(QStringLiteral("stScript"));
    pbProgress = new QProgressBar(stScript->Panel(0));
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->setMaximumHeight(16);
    pbProgress->setMaximumWidth(160);
    pbProgress->setTextVisible(false);
    stScript->Panel(0)->layout()->addWidget(pbProgress);
    pbProgress->hide();
    layout->addWidget(stScript);

    // The activated signal comes from a choice by the user and not from setCurrentIndex, so
    // SetDatabaseIndex does not call itself through this connection.
    connect(cbDatabase, &QComboBox::activated, this,
            [this](int index) { RunGuarded([this, index] { SetDatabaseIndex(index); }); });
    // The button triggers the edit frame's own command, so saving from either place takes the same
    // path; without such a command nothing happens. Loading below works the same way.
    connect(aSave, &QAction::triggered, this, GuardedSlot([this] {
                if (QAction *save = frmEdit->CommandAction(1002))
                    save->trigger();
            }));
    connect(aLoad, &QAction::triggered, this, GuardedSlot([this] {
                if (QAction *load = frmEdit->CommandAction(1001))
                    load->trigger();
            }));
    connect(aExecute, &QAction::triggered, this, GuardedSlot([this] { ExecuteScript(); }));
    resize(720, 520);
}

void TfmScriptEditor::InitHelpContext()
{
    // A window whose tabs are not built yet counts as showing the script page.
    HelpContext = !Pages || Pages->currentIndex() == 0 ? 5000 : 5100;
}

QString TfmScriptEditor::GetProjectTitle() const
{
    const TCompareProjectModel *project = Project();
    return project ? project->GetProjectName() : QString();
}

QString TfmScriptEditor::GetFormTitle() const
{
    return ScriptEditorText("sSQLScriptEditor", "SQL Script Editor");
}

TCompareProjectModel *TfmScriptEditor::Project() const
{
    return dynamic_cast<TCompareProjectModel *>(ProjectModel());
}

void TfmScriptEditor::SetProjectModel(TCompareProjectModel *project)
{
    // Set before the base call, which leads to RefreshView. It makes the box fill again even when
    // the project is the one already bound.
    FRebindPending = true;
    TfmChild::SetProjectModel(project);
}

void TfmScriptEditor::RefreshView()
{
    // The project list binds a window through the base class, which asks
    // the window to show its state again: a new project fills the box.
    TCompareProjectModel *project = Project();
    // A run reads its project's root item: a project that lets go of the
    // window (it is being freed) ends the run first.
    if (FRunLink && project != FRunProject)
        LetGoOfRun();
    // A plain refresh with the same project ends after the base call, so the database the user
    // picked in the box stays selected.
    const bool rebind = FRebindPending || project != FBoundProject;
    TfmChild::RefreshView();
    if (!rebind)
        return;
    FRebindPending = false;
    FBoundProject = project;
    FillDatabaseBox();
    if (project) {
        SetDatabaseIndex(0);
        // A window that is still hidden is not entered in the window list here.
        if (IChildWindowList *list = ChildWindowList(); list && isVisible()) {
            list->AddToWindowList(this);
            list->SelectWindowListItem(this);
        }
    }
}

void TfmScriptEditor::UpdateLocalizedTexts()
{
    TfmChild::UpdateLocalizedTexts();
    FMessages->Model()->setHorizontalHeaderLabels({ScriptEditorText("sStatementNo", "Statement #"),
                                                  ScriptEditorText("sMessageType", "Message type"),
                                                  ScriptEditorText("sMessage", "Message")});
    // The type column holds translated words that were put in when the rows were made, so the rows
    // are built anew.
    FMessages->ShowMessages(GetMessageFilter());
    // Filling the box clears it and would leave the first entry current, so the choice is
    // remembered and set again: a user on the source database, index 1, returns to index 1.
    const int index = GetDatabaseIndex();
    FillDatabaseBox();
    if (index >= 0)
        SetDatabaseIndex(index);
}

void TfmScriptEditor::FillDatabaseBox()
{
    cbDatabase->clear();
    TCompareProjectModel *project = Project();
    if (!project)
        return;
    // The order is part of the contract: ExecuteScript hands the box index to the worker as the
    // direction, with 0 for the target and 1 for the source. A missing database still gets its
    // entry, so the positions do not shift.
    const struct {
        TMetaDatabase *Database;
        QString Caption;
    } entries[] = {
        {project->GetTargetDatabase(), ScriptEditorText("sTargetDB", "Target Database")},
        {project->GetSourceDatabase(), ScriptEditorText("sSourceDB", "Source Database")},
    };
    for (const auto &entry : entries) {
        const QString name = entry.Database ? entry.Database->GetName() : QString();
        // The database is kept as a plain pointer turned into a number and is not owned;
        // SetDatabaseIndex turns it back. A target named Sales reads "Sales (Target Database)".
        cbDatabase->addItem(name + QStringLiteral(" (") + entry.Caption + QLatin1Char(')'),
                            QVariant::fromValue(quintptr(entry.Database)));
    }
}

void TfmScriptEditor::SetDatabaseIndex(int index)
{
    if (!Project() || index < 0 || index >= cbDatabase->count())
        return;
    cbDatabase->setCurrentIndex(index);
    frmEdit->SetDatabase(reinterpret_cast<TMetaDatabase *>(cbDatabase->itemData(index).value<quintptr>()));
}

int TfmScriptEditor::GetDatabaseIndex() const
{
    return cbDatabase->currentIndex();
}

int TfmScriptEditor::GetMessageFilter() const
{
    // Both buttons down give 3, warnings alone give 2; ShowMessages tests the same bits.
    return (aShowErrors->isChecked() ? 1 : 0) | (aShowWarnings->isChecked() ? 2 : 0);
}

void TfmScriptEditor::MessageFilterClick()
{
    FMessages->ShowMessages(GetMessageFilter());
}

void TfmScriptEditor::OpenMessagePanel()
{
    // A panel that is already open keeps the height the user gave it.
    const QList<int> sizes = spMessages->sizes();
    if (sizes.size() == 2 && sizes[1] > 0)
        return;
    // Two thirds go to the editor: sizes 300 and 0 become 200 and 100. The minimum of 3 gives 2
    // and 1 when the splitter has no height yet, so the panel still gets a share.
    const int total = std::max(3, sizes.value(0) + sizes.value(1));
    spMessages->setSizes({total * 2 / 3, total - total * 2 / 3});
}

QString TfmScriptEditor::TempFileName() const
{
    return FTempFileName;
}

void TfmScriptEditor::WriteTempFile(const QString &text)
{
    // Each UTF-16 unit takes two bytes, low byte first, so "AB" becomes 41 00 42 00; a character
    // outside the basic plane is two units and takes four bytes.
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    qToLittleEndian<char16_t>(text.utf16(), text.size(), bytes.data());
    // Emptying the file first keeps the tail of a longer earlier script from staying behind a
    // shorter one. No worker may be reading the stream when this method is called.
    if (!FTempStream->SetSize(0))
        throw ETempFileError(QStringLiteral("The temporary file cannot be emptied: ") + FTempFile->errorString());
    FTempStream->Seek(0, kv::TByteStream::soBeginning);
    // A short write and a failed flush are both errors, as the worker would otherwise run a script
    // that is cut off.
    if (FTempStream->Write(bytes.constData(), bytes.size()) != bytes.size() || !FTempFile->flush())
        throw ETempFileError(QStringLiteral("The script cannot be written to the temporary file: ") +
                             FTempFile->errorString());
    // The stream is left at its start, where the next reader begins.
    FTempStream->Seek(0, kv::TByteStream::soBeginning);
}

void TfmScriptEditor::DeleteTempFile()
{
    if (FTempFileName.isEmpty())
        return;
    // Another program (a virus scanner, an indexer) may hold the file for a
    // moment; after the seventh try it is left behind.
    for (int attempt = 0; attempt < 7; ++attempt) {
        // A file that no longer exists counts as deleted, whoever removed it.
        if (QFile::remove(FTempFileName) || !QFile::exists(FTempFileName))
            break;
    }
    // The name is cleared whatever the outcome, so a second call does nothing.
    FTempFileName.clear();
}

void TfmScriptEditor::SetScriptText(const QString &text)
{
    // The worker of a run going on reads the file: the editor alone takes
    // the text then, and the next run writes it.
    QString loaded = text;
    if (!IsRunning()) {
        WriteTempFile(text);
        // The editor receives what the file gives back, not the argument itself; the stream is
        // then rewound for the next reader.
        const QByteArray bytes = FTempStream->ReadAll();
        FTempStream->Seek(0, kv::TByteStream::soBeginning);
        loaded = QString(bytes.size() / 2, Qt::Uninitialized);
        qFromLittleEndian<char16_t>(bytes.constData(), loaded.size(),
                                    reinterpret_cast<char16_t *>(loaded.data()));
    }
    // ExecuteScript puts its own byte order mark in front of the text, so one that came with the
    // script is removed to avoid two.
    if (loaded.startsWith(QChar(0xFEFF)))
        loaded.remove(0, 1);
    frmEdit->SetText(loaded);
    frmEdit->SetModified(false);
}

void TfmScriptEditor::closeEvent(QCloseEvent *e)
{
    // No message: the window simply stays while its project's script runs.
    if (TCompareProjectModel *project = Project(); project && project->GetScriptExecuting()) {
        // The flag belongs to the project, so a run started from another editor of the same
        // project keeps this window open too.
        e->ignore();
        return;
    }
    TfmChild::closeEvent(e);
}

void TfmScriptEditor::ShowProgressText(const QString &text)
{
    WaitingFrame->ShowWaiting(text);
    stScript->SetPanelText(2, text);
}

void TfmScriptEditor::Beep()
{
    QApplication::beep();
}

void TfmScriptEditor::RequestCancel()
{
    // Only a request: the statement being executed is not broken off. StatementDone passes the
    // answer on after the current statement, and StatementFailed does so while errors are being
    // ignored.
    FCancelRequested = true;
}

void TfmScriptEditor::SelectStatement()
{
    const TScriptError *message = FMessages->RowError(tlMessages->currentIndex());
    // The end offset is exclusive, so an end equal to the start is an empty range and still
    // allowed; a negative start means there is no place to go to.
    if (!message || message->StatementStart < 0 || message->StatementEnd < message->StatementStart)
        return;
    const QString text = frmEdit->GetText();
    const int start = message->StatementStart;
    const int length = message->StatementEnd - start;
    // The statement and what follows it up to a line break: the two
    // characters after it are taken; a CR LF that ends the statement or
    // follows it stays, anything else goes again. A statement at the end of
    // the text loses nothing of its own.
    QString taken = text.mid(start, length + 2);
    const int n = int(taken.size());
    int kept = n;
    // This is the statement that ends in a CR whose LF comes after it. For "A" CR with length 2,
    // followed by LF and "B", four characters are taken, the CR is at 1 and the LF at 2, and three
    // are kept.
    if (n >= 3 && taken.at(n - 3) == QLatin1Char('\r') && taken.at(n - 2) == QLatin1Char('\n'))
        kept = n - 1;
    else if (!taken.endsWith(QStringLiteral("\r\n")))
        kept = n - 2;
    // At the end of the text there are no two extra characters to drop. A last statement of 8
    // characters gives n = 8 and kept = 6, which this line raises back to 8.
    kept = std::max(kept, std::min(length, n));
    taken.truncate(kept);

    Pages->setCurrentWidget(tsScript);
    int skipped = 0;
    // Line breaks in front of the statement are left out of the selection. With start 10, twelve
    // characters kept and two skipped, it runs from 12 to 22.
    while (skipped < taken.size() &&
           (taken.at(skipped) == QLatin1Char('\r') || taken.at(skipped) == QLatin1Char('\n')))
        ++skipped;
    TSQLUniMemo *memo = frmEdit->smmEdit;
    const int textLength = memo->TextLength();
    // The text may have been edited since the run, so both ends are held within its present
    // length.
    const int from = std::min(start + skipped, textLength);
    const int to = std::min(start + int(taken.size()), textLength);
    memo->SetSelection(from, std::max(0, to - from));
    memo->ensureCursorVisible();
    memo->setFocus();
}

// ---- the run ---------------------------------------------------------------------------

void TfmScriptEditor::ExecuteScript()
{
    TCompareProjectModel *project = Project();
    // 1. One run at a time in a project.
    if (TCompareProjectModel::IsScriptExecuting(project))
        return;
    if (!project || FThread)
        return;
    // 2. The progress bar, the messages, the run's answers.
    pbProgress->setRange(0, 0);
    // With the range 0 to 0, Qt draws a busy bar; StatementStarted puts real bounds in once the
    // number of statements is known.
    pbProgress->setValue(0);
    pbProgress->show();
    FMessages->Clear();
    // Answers given in the previous run must not carry over: an old Ignore All would silence the
    // first error, and an old cancel would stop the run after its first statement.
    FIgnoreAll = false;
    FCancelRequested = false;
    TScriptExecuterThread *thread = nullptr;
    try {
        // 3. The script as the worker reads it.
        WriteTempFile(QChar(0xFEFF) + frmEdit->GetText());
        // 4. The overlay with its Cancel button.
        WaitingFrame->OnCancel = [this](TWaitingFrame *) { RequestCancel(); };
        WaitingFrame->SetCancelEnabled(true);
        WaitingFrame->ShowWaiting(ScriptEditorText("sExecutingScript", "Executing script") +
                                  QStringLiteral("..."));
        // 5. The thread with an executer of the engine on the direction's
        // target.
        thread = new TScriptExecuterThread(FTempStream.get(), project->GetRootItem(),
                                           std::max(0, GetDatabaseIndex()));
    } catch (...) {
        // Neither the link nor the project's flag is set yet, so the overlay and the bar are all
        // there is to undo before the exception goes on to the caller.
        WaitingFrame->HideWaiting();
        pbProgress->hide();
        throw;
    }
    FRunLink = std::make_shared<TRunLink>();
    FRunLink->Window = this;
    // The handlers hold a copy of the link and not the window itself, so they can still be called
    // after the window is gone and then find Window null.
    const std::shared_ptr<TRunLink> link = FRunLink;
    thread->OnStatement = [link](TScriptExecuterThread *sender, TBaseStatement *statement) {
        if (link->Window)
            link->Window->StatementStarted(sender, statement);
    };
    thread->OnAfterStatement = [link](TScriptExecuterThread *sender, TBaseStatement *statement, bool &abort,
                                      const QString &message) {
        if (link->Window)
            link->Window->StatementDone(sender, statement, abort, message);
        else
            abort = true;
    };
    thread->OnError = [link](TScriptExecuterThread *sender, const QString &error, int &action,
                             TBaseStatement *statement) {
        if (link->Window)
            link->Window->StatementFailed(sender, error, action, statement);
        else
            action = eaAbort;
    };
    // Without a window nothing is left to do here, since LetGoOfRun does the clearing up itself.
    thread->OnTerminate = [link](TSafeThread *sender) {
        if (link->Window)
            link->Window->ExecutionEnded(static_cast<TScriptExecuterThread *>(sender));
    };
    // The thread frees itself once it has ended.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    FThread = thread;
    // 6. The project's flag, then the thread.
    FRunProject = project;
    // The flag and FRunProject are in place before the thread starts, as ExecutionEnded relies on
    // them and closeEvent and further runs test the flag.
    project->SetScriptExecuting(true);
    thread->start();
}

void TfmScriptEditor::StatementStarted(TScriptExecuterThread *, TBaseStatement *statement)
{
    if (!statement)
        return;
    // The cast gives null for a missing parser or one of another type; the count is then 0 and the
    // bar falls back to the range 0 to 0.
    const auto *parser = dynamic_cast<const TBaseParser *>(statement->GetParser());
    const int count = parser ? parser->GetStatementCount() : 0;
    const int index = statement->GetIndex();
    // Indexes start at 0, so 20 statements give the range 0 to 19 and the last one fills the bar.
    pbProgress->setRange(0, std::max(0, count - 1));
    pbProgress->setValue(index);
    // The text changes at the indexes 10, 20, 30 and so on, for instance to "(10/45)"; the bar
    // moves with each statement.
    if (index > 0 && index % 10 == 0)
        ShowProgressText(ScriptEditorText("sExecutingScript", "Executing script") +
                         QStringLiteral("... (%1/%2)").arg(index).arg(count));
}

void TfmScriptEditor::StatementDone(TScriptExecuterThread *, TBaseStatement *statement, bool &abort,
                                    const QString &message)
{
    // Here a cancel takes effect after a statement that went through. A text that came with such a
    // statement is kept as a warning.
    abort = FCancelRequested;
    if (!message.isEmpty())
        FMessages->AddMessage(message, smkWarning, statement);
}

void TfmScriptEditor::StatementFailed(TScriptExecuterThread *, const QString &error, int &action,
                                      TBaseStatement *statement)
{
    OpenMessagePanel();
    FMessages->AddMessage(error, smkError, statement);
    if (FIgnoreAll) {
        // Ignore All goes on past errors, but a cancel that waits for a
        // statement to succeed must not carry the run to its commit when
        // only failures are left: the run stops and rolls back.
        action = FCancelRequested ? eaAbort : eaIgnoreAll;
    } else {
        // The dialog writes the user's answer into action, which the worker gets back; an error
        // without a statement is shown with an empty text.
        ShowScriptError(error, action, statement ? statement->GetText() : QString());
    }
    // Once Ignore All is chosen, later errors are recorded without a dialog. Any other answer, the
    // abort after a cancel included, switches it off.
    FIgnoreAll = action == eaIgnoreAll;
}

void TfmScriptEditor::ExecutionEnded(TScriptExecuterThread *thread)
{
    // The project's flag and FThread stay set through the dialogs below, so while one is open a
    // second run is refused and the window does not close.
    TCompareProjectModel *project = FRunProject;
    // 1. The panel and the overlay.
    stScript->SetPanelText(2, QString());
    WaitingFrame->HideWaiting();
    // 2. The kinds the script touched, and the errors.
    TScriptExecuter *executer = thread ? thread->Executer() : nullptr;
    // This happens for failed and cancelled runs as well, whatever the result turns out to be.
    if (executer && project)
        AssignExecutedObjectTypes(*executer, *project);
    FErrorsOccurred = executer && executer->ErrorCount > 0;
    // A run that could not start or went wrong outside its statements (the
    // connection failed, the server went away) is an error of its own.
    QString failure;
    if (thread && thread->FatalException()) {
        // The worker's exception is thrown again here just to read its text, which each type gives
        // in its own way; nothing leaves this block.
        try {
            std::rethrow_exception(thread->FatalException());
        } catch (const Exception &e) {
            failure = e.Message();
        } catch (const std::exception &e) {
            failure = QString::fromLocal8Bit(e.what());
        } catch (...) {
            failure = QStringLiteral("Unknown error");
        }
        FMessages->AddMessage(failure, smkError, nullptr);
        FErrorsOccurred = true;
    }
    // 3. The result. A run that committed all the same (the cancel came
    // with its last statement) was not interrupted.
    QString result;
    const bool committed = executer && executer->Committed;
    // The first case that fits decides the message. A cancelled run with two errors and no commit
    // reads as interrupted, and one that committed without errors reads as done.
    if (!failure.isEmpty()) {
        result = failure;
        OpenMessagePanel();
        ShowErrorDlg(failure);
    } else if (FCancelRequested && !committed) {
        result = ScriptEditorText("sInterrupted", "Interrupted by user!");
        ShowMessageEx(result);
    } else if (!FErrorsOccurred) {
        result = ScriptEditorText("sDone", "Done!");
        // The dialog appears while its confirmation bit is set, and ticking the box clears that
        // bit in the settings. From then on a successful run just beeps.
        if (AppSettings && (AppSettings->GetConfirmations() & encSuccessfulExecuted)) {
            bool doNotShow = false;
            MessageDlgWithCheck(result, mtInformation, MsgBtn(mbOK), QString(), doNotShow,
                                ScriptEditorText("sDoNotShowDlg", "Do not show this dialog again"));
            if (doNotShow)
                AppSettings->SetConfirmations(AppSettings->GetConfirmations() &
                                              ~TEnvConfirmations(encSuccessfulExecuted));
        } else {
            Beep();
        }
    } else {
        // The executer cannot be null here: without a failure text, FErrorsOccurred is true only
        // when an executer counted errors.
        result = LocalizedFormat(QStringLiteral("sScriptExecutedWithErrorFrm"),
                                 QStringLiteral("Script Executed with %d Error(s)"), {executer->ErrorCount});
        ShowMessageEx(result);
    }
    // 4. The progress bar goes, the result stays in the status bar.
    pbProgress->hide();
    stScript->SetPanelText(2, result);
    // 5. The run is over.
    if (project)
        project->SetScriptExecuting(false);
    FRunProject = nullptr;
    FThread = nullptr;
    // The handler that led here holds its own copy of the link, so dropping the window's copy does
    // not destroy it under the running call.
    FRunLink.reset();
    // The messages were gathered without rows during the run, so the list is filled now. The panel
    // opens for warnings too, even when the filter hides them.
    FMessages->ShowMessages(GetMessageFilter());
    if (FMessages->Count() > 0)
        OpenMessagePanel();
}

void TfmScriptEditor::LetGoOfRun()
{
    if (!FRunLink)
        return;
    // The handlers answer "stop" from now on; the worker still reads the
    // temporary file, so it is waited for (its calls to the main thread are
    // delivered meanwhile).
    FRunLink->Window = nullptr;
    // Dropped before the wait, so another call that arrives while events are being delivered
    // returns at once.
    FRunLink.reset();
    if (TScriptExecuterThread *thread = FThread.data()) {
        // Waiting comes before deletion because a running QThread must not be destroyed. Deleting
        // it directly also discards a deleteLater still queued for it.
        thread->WaitFor();
        delete thread;
    }
    FThread = nullptr;
    WaitingFrame->HideWaiting();
    pbProgress->hide();
    // ExecutionEnded is no longer reached for this run, so the flag is cleared here; otherwise the
    // project would refuse every later script.
    if (FRunProject)
        FRunProject->SetScriptExecuting(false);
    FRunProject = nullptr;
}

// ---- registration ------------------------------------------------------------------

namespace
{

QWidget *ScriptEditorFrame(QWidget *window)
{
    // Inside an MDI area the editor's parent is the subwindow that carries the frame, and that is
    // what has to be shown; elsewhere the editor is its own frame.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(window->parentWidget()))
        return sub;
    return window;
}

} // namespace

void RegisterScriptEditorClass()
{
    TProjectFormClass formClass;
    formClass.Create = [](TCompareProjectModel *project, QWidget *owner) -> QWidget * {
        // The owner may be the MDI area itself or a window that contains one. With neither, the
        // editor stays a top-level window without a parent.
        QMdiArea *area = qobject_cast<QMdiArea *>(owner);
        if (!area && owner)
            area = owner->findChild<QMdiArea *>();
        auto *editor = new TfmScriptEditor(project);
        if (area)
            area->addSubWindow(editor);
        return editor;
    };
    formClass.Prepare = [](QWidget *window, TCompareProjectModel *) {
        // The frame is shown before its content, and activating comes last so that the subwindow
        // is brought forward when it is already visible.
        ScriptEditorFrame(window)->show();
        window->show();
        if (auto *sub = qobject_cast<QMdiSubWindow *>(window->parentWidget()))
            if (QMdiArea *area = sub->mdiArea())
                area->setActiveSubWindow(sub);
    };
    SetProjectFormClass(pfkScriptEditor, std::move(formClass));
}
