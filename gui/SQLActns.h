#pragma once

// Editor actions: QActions that run a command of the editor command table
// on a SQL memo, with the table's caption, hint and shortcuts. An action
// serves its fixed memo (SyntMemo) or, without one, the SQL memo that has
// the input focus; it is enabled while that memo can run its command now.
//
// Enabled states follow the focus and the memos' state: every live action
// is updated when the focus moves and on a short idle timer, as the menus
// of a desktop program expect; Update() does it at once.

#include <QAction>
#include <QPointer>

#include <functional>

class TSQLUniMemo;

class TsqlBaseAction : public QAction
{
    Q_OBJECT
public:
    explicit TsqlBaseAction(QObject *parent = nullptr);
    ~TsqlBaseAction() override;

    std::function<void(TsqlBaseAction *sender)> OnExecuteOK;
    // The memo served during an execution.
    TSQLUniMemo *ServedMemo() const { return m_served; }

    // Sets Enabled from the action's rules; false when disabled.
    virtual bool Update() { return isEnabled(); }

    // The hint: the short text, "|" and the long text.
    QString Hint() const { return m_hint; }
    void SetHint(const QString &hint);
    int Tag() const { return m_tag; }
    void SetTag(int tag)
    {
        m_tag = tag;
        setData(tag);
    }

protected:
    virtual void DoExecuteOK();
    void SetEnabledIfChanged(bool enabled)
    {
        if (isEnabled() != enabled)
            setEnabled(enabled);
    }

    QPointer<TSQLUniMemo> m_served;

private:
    QString m_hint;
    int m_tag = 0;
};

class TsqlBaseMemoAction : public TsqlBaseAction
{
    Q_OBJECT
public:
    explicit TsqlBaseMemoAction(QObject *parent = nullptr);

    TSQLUniMemo *SyntMemo() const { return m_syntMemo; }
    void SetSyntMemo(TSQLUniMemo *memo) { m_syntMemo = memo; }

    virtual TSQLUniMemo *GetTargetMemo(TSQLUniMemo *memo) { return memo; }
    virtual bool UpdateForMemo(TSQLUniMemo *memo);

    // The focused memo, when the action has no memo of its own and serves none.
    bool HandlesTarget(QObject *target) const;
    bool ExecuteTarget(QObject *target);
    bool UpdateTarget(QObject *target);
    // Runs the action (also what triggering it does); true when a memo was involved.
    bool Execute();
    bool Update() override;

private:
    QPointer<TSQLUniMemo> m_syntMemo;
};

class TsqlCustomCommandAction : public TsqlBaseMemoAction
{
    Q_OBJECT
public:
    explicit TsqlCustomCommandAction(QObject *parent = nullptr);
    // The constructors of the editor's actions: `askTable` false stores
    // the code without asking the command table.
    TsqlCustomCommandAction(int command, bool askTable, QObject *parent = nullptr);

    int Command() const { return m_command; }
    // Accepted only when the command table has the code.
    virtual void SetCommand(int command);
    bool KeyMappingSync() const { return m_keyMappingSync; }
    void SetKeyMappingSync(bool value) { m_keyMappingSync = value; }

    TSQLUniMemo *GetTargetMemo(TSQLUniMemo *memo) override;
    bool Update() override;

protected:
    void DoExecuteOK() override;
    int m_command = 0;

private:
    bool m_keyMappingSync = false;
};

// An action whose command is chosen by its user (the bookmark actions).
class TsqlCommandAction : public TsqlCustomCommandAction
{
    Q_OBJECT
public:
    using TsqlCustomCommandAction::TsqlCustomCommandAction;
    // Ignored when the table lacks the code; a new code clears the caption
    // and the action takes the table's.
    void SetCommand(int command) override;
};

// Refreshes caption, hint, shortcuts and Tag of an action from the
// command table (after a language change, for instance).
void UpdateActionFromCommandTable(TsqlCustomCommandAction *action);

// The caption without its "&" marks.
QString StripAccelerators(const QString &caption);

// The editor's command actions: code, the editor frame's component name,
// caption and category.
struct TEditorActionDef {
    int command;
    const char *className;
    const char *component;
    const char *caption;
    const char *category;
};
const TEditorActionDef *EditorActionDefs(int &count);
const TEditorActionDef *FindEditorActionDef(int command);
// A new action of one of the editor's commands, named after the frame's
// component, with its caption and category ("Category" property).
TsqlCustomCommandAction *CreateEditorAction(int command, QObject *parent);
