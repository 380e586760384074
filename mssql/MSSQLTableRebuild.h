#pragma once

// Table rebuilds: changes ALTER TABLE cannot make (a new column order, an
// IDENTITY switched on or off or given a new seed or increment) are made by
// copying the rows into a session temporary table, dropping the table and
// the objects that depend on it, creating it in its new form and copying the
// rows back. The script runs inside the script executer's transaction and
// under any of its error actions, so it opens no transaction and changes no
// abort setting: every batch after the copy runs behind a guard that makes
// it do nothing unless the copy holds every row, and rows that do not arrive
// in the rebuilt table are saved into a permanent table.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class TMSTable;
class TMetaItem;

class TMSTableRecreateEditor
{
public:
    // Called with the editor, the table, the result (true on entry) and the
    // names of the objects the rebuild drops and re-creates; setting the
    // result to false cancels.
    using TConfirmEvent = std::function<void(TMSTableRecreateEditor *editor, TMSTable *table, bool &result,
                                             const QStringList &names)>;

    explicit TMSTableRecreateEditor(TMSTable *table) : m_table(table) {}
    virtual ~TMSTableRecreateEditor() = default;
    TMSTableRecreateEditor(const TMSTableRecreateEditor &) = delete;
    TMSTableRecreateEditor &operator=(const TMSTableRecreateEditor &) = delete;

    TMSTable *Table() const { return m_table; }
    TConfirmEvent OnConfirm;
    // Written before the script, followed by an empty line.
    QString Header;

    virtual bool Confirm(const QStringList &names);
    // Changes the table model into its new form.
    virtual void ApplyChange() = 0;

    // The rebuild script; empty without a table in a database, when an
    // affected object or a trigger of the table is encrypted (its text cannot
    // be re-created; it is still named to Confirm), or when Confirm answers
    // false. Leaves the table model in its new form and no modification
    // recorded in the database model.
    QString GetRecreateScript(bool refresh);

    // Names of the encrypted objects the last GetRecreateScript found.
    QStringList EncryptedObjects;

protected:
    TMSTable *m_table;

private:
    void CollectReferencingScripts(bool refresh, QStringList &names, QString &dropText, QString &createText);
    void CollectDependentObjects(const QString &name, const QString &schema, int depth,
                                 QList<TMetaItem *> &list);
    QString GetEnableScript();
    TMSTable *CreateTemporaryTable(QString &dropText);
    QString BuildScript(const QString &dropText, const QString &createText);
};

// Puts the table's columns into the given order.
class TMSTableFieldsReorderer : public TMSTableRecreateEditor
{
public:
    explicit TMSTableFieldsReorderer(TMSTable *table) : TMSTableRecreateEditor(table) {}
    QStringList FieldOrder;
    void ApplyChange() override;
};

// Gives one column new IDENTITY settings (64-bit seed and increment, as the
// column model keeps them).
class TMSTableIdentityChanger : public TMSTableRecreateEditor
{
public:
    using TMSTableRecreateEditor::TMSTableRecreateEditor;
    QString FieldName;
    bool IsIdentity = false;
    qint64 IdentitySeed = 1;
    qint64 IdentityInc = 1;
    bool NotForRepl = false;

    bool Confirm(const QStringList &names) override;
    void ApplyChange() override;
};

// Wraps every batch of `script` (statements ending in a GO line) so that it
// runs only when `guard` (one or more IF lines, each ending in CR LF) holds:
// through EXEC (N'...') so that statements that must open their batch keep
// working; SET IDENTITY_INSERT directly; batches of only SET ANSI_NULLS and
// SET QUOTED_IDENTIFIER, which change no data, stay as they are.
QString GuardScriptBatches(const QString &script, const QString &guard);
