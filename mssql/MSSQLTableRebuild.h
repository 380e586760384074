#pragma once

// Table rebuilds: changes ALTER TABLE cannot make (a new column order, an
// IDENTITY switched on or off or given a new seed or increment) are made by
// copying the rows into a permanent parking table, dropping the table and
// the objects that depend on it, creating it in its new form and copying the
// rows back. The script runs inside the script executer's transaction and
// under any of its error actions, or in autocommit, so it opens no
// transaction and changes no abort setting: every batch after the copy runs
// behind a guard that makes it do nothing unless the copy holds every row,
// and the parking table is dropped only by the batch that found every row
// in the rebuilt table. Inside a transaction the rebuild takes a savepoint
// first, so that a stop that commits can roll the rebuild back. The current
// identity value and the First and Last trigger positions are read before
// the DROP and set again at the end; a table with a full-text index is left
// as it is, with an error naming it.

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
    // The identity column the table has after ApplyChange, with its seed and
    // increment; false when it has none. The table's own by default.
    virtual bool IdentityAfterChange(QString &name, qint64 &seed, qint64 &inc) const;

    // The rebuild script; empty without a table in a database (also one the
    // catalog no longer lists), when the text of an affected object or of a
    // trigger of the table cannot be read (encrypted, or not readable with
    // the permissions at hand: it could not be created again; it is still
    // named to Confirm), when a foreign key of a table the model does not
    // hold references the table (named to Confirm too), or when Confirm
    // answers false. Leaves the table model in its new form and no modification
    // recorded in the database model. When a column replaced by a type
    // change is NOT NULL without a default, the script is only the note that
    // it must be changed by hand, and the model keeps its form.
    QString GetRecreateScript(bool refresh);

    // Names of the objects whose text the last GetRecreateScript could not
    // read.
    QStringList EncryptedObjects;
    // Foreign keys ("schema.table.key") on the table that the last
    // GetRecreateScript found on tables the model does not hold; the table
    // alone where the catalog named no key.
    QStringList UnloadedKeys;

protected:
    TMSTable *m_table;

private:
    void CollectReferencingScripts(bool refresh, QStringList &names, QString &dropText, QString &createText);
    void CollectDependentObjects(const QString &name, const QString &schema, int depth,
                                 QList<TMetaItem *> &list);
    QString GetEnableScript();
    TMSTable *CreateTemporaryTable(QString &dropText, bool keepMarker);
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
    bool IdentityAfterChange(QString &name, qint64 &seed, qint64 &inc) const override;
};

// The session marker of a rebuild that has begun inside a transaction and
// whose rows are not yet verified in the rebuilt table.
QString TableRebuildMarker();
// The rebuild's first batch: inside a transaction, a savepoint and the marker.
QString TableRebuildSavepointSql();
// The batch a script executer sends before it commits a stopped run: an
// unfinished rebuild is rolled back to its savepoint, and the server says so
// with TableRebuildRolledBackMessage() (severity 10).
QString TableRebuildRollbackSql();
QString TableRebuildRolledBackMessage();
// The session options that filtered indexes, indexed views and indexes on
// computed columns need for data changes, as one batch.
QString SetOptionsForIndexedData();

// Wraps every batch of `script` (statements ending in a GO line) so that it
// runs only when `guard` (one or more IF lines, each ending in CR LF) holds:
// through EXEC (N'...') so that statements that must open their batch keep
// working; a one-line SET IDENTITY_INSERT directly; batches of only session
// SET options (ANSI_NULLS, QUOTED_IDENTIFIER and the others indexes need),
// which change no data, stay as they are. Batches are cut where TGoSplitter
// cuts them, and their text is kept byte for byte.
QString GuardScriptBatches(const QString &script, const QString &guard);
