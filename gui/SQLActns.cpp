#include "gui/SQLActns.h"

#include "gui/KeyMapping.h"
#include "gui/SQLUniMemo.h"

#include <QApplication>
#include <QSet>
#include <QTimer>

namespace
{
// Every live action, for the updates on focus changes and at idle.
QSet<TsqlBaseAction *> &LiveActions()
{
    static QSet<TsqlBaseAction *> actions;
    return actions;
}

void UpdateLiveActions()
{
    const QSet<TsqlBaseAction *> actions = LiveActions();
    for (TsqlBaseAction *a : actions)
        if (LiveActions().contains(a))
            a->Update();
}

void StartUpdates()
{
    static bool started = false;
    if (started || !qApp)
        return;
    started = true;
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [] { UpdateLiveActions(); });
    auto *timer = new QTimer(qApp);
    timer->setInterval(250);
    QObject::connect(timer, &QTimer::timeout, qApp, [] { UpdateLiveActions(); });
    timer->start();
}
} // namespace

// ---- TsqlBaseAction -------------------------------------------------------------

TsqlBaseAction::TsqlBaseAction(QObject *parent) : QAction(parent)
{
    LiveActions().insert(this);
    StartUpdates();
}

TsqlBaseAction::~TsqlBaseAction()
{
    LiveActions().remove(this);
}

void TsqlBaseAction::SetHint(const QString &hint)
{
    m_hint = hint;
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    setToolTip(bar < 0 ? hint : hint.left(bar));
    setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
}

void TsqlBaseAction::DoExecuteOK()
{
    if (OnExecuteOK)
        OnExecuteOK(this);
}

// ---- TsqlBaseMemoAction -----------------------------------------------------------

TsqlBaseMemoAction::TsqlBaseMemoAction(QObject *parent) : TsqlBaseAction(parent)
{
    connect(this, &QAction::triggered, this, [this] { Execute(); });
}

bool TsqlBaseMemoAction::UpdateForMemo(TSQLUniMemo *memo)
{
    const bool enabled = GetTargetMemo(memo) != nullptr;
    SetEnabledIfChanged(enabled);
    return enabled;
}

bool TsqlBaseMemoAction::HandlesTarget(QObject *target) const
{
    auto *memo = qobject_cast<TSQLUniMemo *>(target);
    return !m_syntMemo && !m_served && memo && memo->hasFocus();
}

bool TsqlBaseMemoAction::ExecuteTarget(QObject *target)
{
    auto *memo = qobject_cast<TSQLUniMemo *>(target);
    if (m_syntMemo || !memo)
        return Execute();
    m_syntMemo = memo;
    bool result = false;
    try {
        result = Execute();
    } catch (...) {
        m_syntMemo = nullptr;
        throw;
    }
    m_syntMemo = nullptr;
    return result;
}

bool TsqlBaseMemoAction::UpdateTarget(QObject *target)
{
    auto *memo = qobject_cast<TSQLUniMemo *>(target);
    if (!memo) {
        SetEnabledIfChanged(false);
        return false;
    }
    return UpdateForMemo(memo);
}

bool TsqlBaseMemoAction::Execute()
{
    if (!m_syntMemo && !m_served) {
        // The normal dispatch: the memo that has the focus.
        QWidget *focus = QApplication::focusWidget();
        if (HandlesTarget(focus))
            return ExecuteTarget(focus);
        return false;
    }
    if (m_served) {
        DoExecuteOK();
        return true;
    }
    m_served = GetTargetMemo(m_syntMemo);
    try {
        if (m_served)
            DoExecuteOK();
    } catch (...) {
        m_served = nullptr;
        throw;
    }
    m_served = nullptr;
    return true;
}

bool TsqlBaseMemoAction::Update()
{
    if (m_syntMemo)
        return UpdateForMemo(m_syntMemo);
    if (m_served) {
        SetEnabledIfChanged(true);
        return true;
    }
    QWidget *focus = QApplication::focusWidget();
    if (HandlesTarget(focus))
        return UpdateTarget(focus);
    SetEnabledIfChanged(false);
    return false;
}

// ---- TsqlCustomCommandAction --------------------------------------------------------

TsqlCustomCommandAction::TsqlCustomCommandAction(QObject *parent) : TsqlBaseMemoAction(parent) {}

TsqlCustomCommandAction::TsqlCustomCommandAction(int command, bool askTable, QObject *parent)
    : TsqlBaseMemoAction(parent)
{
    if (askTable)
        TsqlCustomCommandAction::SetCommand(command);
    else
        m_command = command;
}

void TsqlCustomCommandAction::SetCommand(int command)
{
    TsqlCommands *table = EditorCommands();
    if (table && table->IndexOf(command) >= 0)
        m_command = command;
}

TSQLUniMemo *TsqlCustomCommandAction::GetTargetMemo(TSQLUniMemo *memo)
{
    TsqlCommands *table = EditorCommands();
    const int index = table ? table->IndexOf(m_command) : -1;
    if (index < 0 || !memo)
        return nullptr;
    if (m_keyMappingSync) {
        QList<QKeySequence> shortcuts;
        for (int i = index; i >= 0; i = table->IndexOf(m_command, i + 1))
            if (!table->Items(i).KeyMap.Keys.isEmpty())
                shortcuts.append(KeyCodeToKeySequence(table->Items(i).KeyMap.Keys.first()));
        if (this->shortcuts() != shortcuts)
            setShortcuts(shortcuts);
    }
    return memo->CanExecuteCommand(m_command) ? memo : nullptr;
}

bool TsqlCustomCommandAction::Update()
{
    if (m_command == 0) {
        SetEnabledIfChanged(false);
        return false;
    }
    bool enabled = TsqlBaseMemoAction::Update();
    if (m_served) {
        enabled = m_served->CanExecuteCommand(m_command);
        SetEnabledIfChanged(enabled);
    }
    return enabled;
}

void TsqlCustomCommandAction::DoExecuteOK()
{
    if (m_served)
        m_served->ExecuteCommand(m_command);
    TsqlBaseMemoAction::DoExecuteOK();
}

void TsqlCommandAction::SetCommand(int command)
{
    TsqlCommands *table = EditorCommands();
    if (!table || table->IndexOf(command) < 0)
        return;
    if (command != m_command)
        setText(QString());
    m_command = command;
    UpdateActionFromCommandTable(this);
}

// ---- the command table's texts --------------------------------------------------------

QString StripAccelerators(const QString &caption)
{
    QString s = caption;
    for (qsizetype i = s.size() - 1; i >= 0; --i)
        if (s[i] == QLatin1Char('&'))
            s.remove(i, 1);
    return s;
}

void UpdateActionFromCommandTable(TsqlCustomCommandAction *action)
{
    TsqlCommands *table = EditorCommands();
    const int index = table ? table->IndexOf(action->Command()) : -1;
    if (index < 0)
        return;
    const TsqlCommand &entry = table->Items(index);
    if (action->text().isEmpty()) {
        action->setText(entry.Caption);
        action->SetHint(StripAccelerators(entry.Caption) + QLatin1Char('|') + entry.Description);
    }
    QList<QKeySequence> shortcuts;
    shortcuts.append(entry.KeyMap.Keys.isEmpty() ? QKeySequence() : KeyCodeToKeySequence(entry.KeyMap.Keys.first()));
    for (int i = table->IndexOf(action->Command(), index + 1); i >= 0; i = table->IndexOf(action->Command(), i + 1))
        if (!table->Items(i).KeyMap.Keys.isEmpty())
            shortcuts.append(KeyCodeToKeySequence(table->Items(i).KeyMap.Keys.first()));
    action->setShortcuts(shortcuts);
    action->SetTag(action->Command());
}

// ---- the editor's actions ----------------------------------------------------------------

namespace
{
// clang-format off
const TEditorActionDef ActionDefs[] = {
    {301, "TsqlCopy", "sqlCopy", "&Copy", "SQL Editor"},
    {302, "TsqlCut", "sqlCut", "Cu&t", "SQL Editor"},
    {303, "TsqlPaste", "sqlPaste", "&Paste", "SQL Editor"},
    {304, "TsqlUndo", "sqlUndo", "&Undo", "SQL Editor"},
    {305, "TsqlRedo", "sqlRedo", "&Redo", "SQL Editor"},
    {306, "TsqlSelectAll", "sqlSelectAll", "Select &All", "SQL Editor"},
    {350, "TsqlIndent", "sqlIndent", "&Indent", "SQL Editor"},
    {351, "TsqlUnindent", "sqlUnindent", "&Unindent", "SQL Editor"},
    {365, "TsqlUpperCase", "sqlUpperCase", "Selection Upper Case", "SQL Editor"},
    {366, "TsqlLowerCase", "sqlLowerCase", "Selection Lower Case", "SQL Editor"},
    {367, "TsqlToggleCase", "sqlToggleCase", "Selection Toggle Case", "SQL Editor"},
    {423, "TsqlNextBookmark", "sqlNextBookmark", "Goto Next Bookmark", "SQL Bookmark"},
    {424, "TsqlPreviousBookmark", "sqlPreviousBookmark", "Goto Previous Bookmark", "SQL Bookmark"},
    {430, "TsqlMarkerDrop", "sqlDropMarker", "Drop Marker", "SQL Bookmark"},
    {431, "TsqlMarkerCollect", "sqlCollectMarker", "Collect Marker", "SQL Bookmark"},
    {432, "TsqlMarkerSwap", "sqlSwapMarker", "Swap Marker", "SQL Bookmark"},
    {550, "TsqlIncrementalSearch", "sqlIncrementalSearch", "Incremental Search", "SQL Search & Replace"},
    {560, "TsqlCommentLines", "sqlCommentLines", "Comment Lines", "SQL Miscellaneous"},
    {561, "TsqlUnCommentLines", "sqlUnCommentLines", "Uncomment Lines", "SQL Miscellaneous"},
    {564, "TsqlGotoLine", "sqlGotoLine", "Go to Line Number", "SQL Miscellaneous"},
    {703, "TsqlSelectCharacter", "sqlSelCharacter", "Select Character", "SQL Miscellaneous"},
    {1001, "TsqlLoadFromFile", "sqlLoadFromFile", "Load...", "SQL Editor"},
    {1002, "TsqlSaveToFile", "sqlSaveToFile", "Save...", "SQL Editor"},
    {1003, "TsqlCodeTemplate", "sqlCodeTemplate", "Code Template", "SQL Miscellaneous"},
    {1004, "TsqlExternalPrint", "sqlExternalPrint", "Print...", "SQL Print & Export"},
    {1005, "TsqlExternalPreview", "sqlExternalPreview", "Preview...", "SQL Print & Export"},
    {1006, "TsqlExternalProperties", "sqlExternalProperties", "Properties", "SQL Configuration"},
    {1007, "TsqlOriginalHelp", "sqlOriginalHelp", "Original Help", "SQL Configuration"},
    {1008, "TsqlFormatSQL", "sqlFormatSQL", "Format", "SQL Miscellaneous"},
    {1009, "TsqlCodeCompletion", "sqlCodeCompletion", "Code Completion", "SQL Miscellaneous"},
    {1010, "TsqlCodeParameters", "sqlCodeParameters", "Code Parameters", "SQL Miscellaneous"},
    {1011, "TsqlToggleComment", "sqlToggleComment", "Toggle Comment", "SQL Miscellaneous"},
    {1012, "TsqlCommandSearch", "sqlSearch", "&Find...", "SQL Search & Replace"},
    {1013, "TsqlCommandSearchNext", "sqlSearchNext", "Search Next", "SQL Search & Replace"},
    {1014, "TsqlCommandReplace", "sqlReplace", "&Replace ...", "SQL Search & Replace"},
    {1015, "TsqlMisprintSkip", "sqlSkip", "Skip Misprint", "SQL Auto Correction"},
    {1016, "TsqlMisprintSkipAll", "sqlSkipAll", "Skip All Misprints", "SQL Auto Correction"},
    {1017, "TsqlMisprintCorrectAll", "sqlCorrectAll", "Correct All Possible Misprints", "SQL Auto Correction"},
    {1018, "TsqlSaveAsFavorite", "sqlSaveAsFavorite", "Save as Favorite Query", "SQL Miscellaneous"},
    {1019, "TsqlBreakpointToggle", "sqlBreakpointToggle", "Toggle Breakpoint", "SQL Debug"},
    {1020, "TsqlBreakpointStyleToggle", "sqlBreakpointStyleToggle", "Breakpoint Enabled", "SQL Debug"},
    {1021, "TsqlBreakpointProperties", "sqlBreakpointProperties", "Breakpoint Properties...", "SQL Debug"},
    {1022, "TsqlMisprintAddToDictionary", "sqlAddToDictionary", "Add to Dictionary", "SQL Auto Correction"},
    {1023, "TsqlMisprintCorrectWith", "sqlCorrectWith", "Correct with...", "SQL Auto Correction"},
};
// clang-format on
} // namespace

const TEditorActionDef *EditorActionDefs(int &count)
{
    count = int(sizeof(ActionDefs) / sizeof(ActionDefs[0]));
    return ActionDefs;
}

const TEditorActionDef *FindEditorActionDef(int command)
{
    for (const TEditorActionDef &d : ActionDefs)
        if (d.command == command)
            return &d;
    return nullptr;
}

TsqlCustomCommandAction *CreateEditorAction(int command, QObject *parent)
{
    const TEditorActionDef *def = FindEditorActionDef(command);
    if (!def)
        return nullptr;
    const bool askTable = command != 560 && command != 561 && command != 564;
    auto *action = new TsqlCustomCommandAction(command, askTable, parent);
    action->setObjectName(QString::fromLatin1(def->component));
    action->setText(QString::fromLatin1(def->caption));
    action->setProperty("Category", QString::fromLatin1(def->category));
    return action;
}
