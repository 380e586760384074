/*
 * Compares two tables with their columns, indexes, foreign keys, checks and triggers, and writes
 * the SQL that makes one side like the other. CompareProperty shows, compares or copies one
 * numbered property. The script methods then add statements to an item's list for one direction,
 * where direction object 0 is the model to reach and object 1 the one to change. Columns do not
 * rebuild their table themselves: they leave requests on the table item, and AfterClassify turns
 * these into a single rebuild. A column's type change also registers the indexes it rebuilds with
 * the root, where the index items look before scripting a drop.
 */
#include "compare/MsDBKelvaneTables.h"

#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvanePropertyModes.h"
#include "compare/MsDBKelvaneRoot.h"
#include "mssql/MSSQLChecks.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLForeignKeys.h"
#include "mssql/MSSQLIndexes.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLScriptBlocks.h"
#include "mssql/MSSQLTableRebuild.h"
#include "mssql/MSSQLTables.h"
#include "mssql/MSSQLTriggers.h"

#include <QScopeGuard>
#include <QSet>

#include <functional>
#include <utility>

namespace
{

using mspm::kTrue;
using mspm::Number;
using mspm::Text;
using mspm::YesNo;

using mspm::ValueProperty;

// Gives null both for a null sub-object and for one whose owner is not a table, so a caller can
// pass the result of GetDirectionObject straight in and test once.
TMSTable *TableOf(TMetaObject *subObject)
{
    return subObject ? dynamic_cast<TMSTable *>(subObject->GetOwner()) : nullptr;
}

// The cast gives null when the tree's root is of another kind, so the callers test the result
// before they record or look up type-change indexes.
TMsDatabaseItem *MsRoot(const TkvlCompareItem *item)
{
    return dynamic_cast<TMsDatabaseItem *>(item->GetRoot());
}

// Joins two script parts with a blank line.
void AppendScript(QString &script, const QString &part)
{
    // An empty part adds no separator either, which lets callers append optional parts without
    // testing them first.
    if (part.isEmpty())
        return;
    if (!script.isEmpty())
        script += QStringLiteral("\r\n\r\n");
    script += part;
}

// Whether a T-SQL expression names the column: as a bracketed, quoted or bare
// identifier outside string literals, ignoring case.
bool ExpressionUsesColumn(const QString &expression, const QString &column)
{
    const qsizetype n = expression.size();
    // Reads delimited text. On entry i is at the opening delimiter, on return just past the
    // closing one. A doubled closing delimiter stands for one character: [a]]b] gives a]b and
    // leaves i at 6. Text without a closing delimiter runs to the end, so i becomes n and the
    // outer loop stops.
    auto delimited = [&](qsizetype &i, QChar close, QString *name) {
        for (++i; i < n; ++i) {
            if (expression[i] == close) {
                if (i + 1 < n && expression[i + 1] == close) {
                    if (name)
                        *name += close;
                    ++i;
                    continue;
                }
                ++i;
                return;
            }
            if (name)
                *name += expression[i];
        }
    };
    // Digits count as word characters here, so a run that starts with one needs the separate test
    // below.
    auto wordChar = [](QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('@') ||
               c == QLatin1Char('#') || c == QLatin1Char('$');
    };
    // The loop header does not advance i: each branch must move it on, or the scan would not end.
    for (qsizetype i = 0; i < n;) {
        const QChar c = expression[i];
        QString name;
        // A string literal is skipped without collecting its text, so 'Price' in a condition is no
        // use of the column Price.
        if (c == QLatin1Char('\'')) {
            delimited(i, QLatin1Char('\''), nullptr);
            continue;
        }
        if (c == QLatin1Char('[')) {
            delimited(i, QLatin1Char(']'), &name);
        } else if (c == QLatin1Char('"')) {
            delimited(i, QLatin1Char('"'), &name);
        } else if (wordChar(c)) {
            // A run that starts with a digit is a number. It is consumed whole before it is
            // dropped: in 1e5 the letters would otherwise be read as a name and match a column
            // called e5.
            const bool number = c.isDigit();
            while (i < n && wordChar(expression[i]))
                name += expression[i++];
            if (number)
                continue;
        } else {
            ++i;
            continue;
        }
        // The match is on the word alone, so a qualifier or function name spelled like the column
        // counts too. For the caller that means one more dependent object dropped and created
        // again, while a missed use would make the ALTER COLUMN fail.
        if (name.compare(column, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The sorted, case-folded names of a column list.
QStringList FoldedSorted(const QStringList &names)
{
    QStringList folded;
    for (const QString &name : names)
        folded << name.toCaseFolded();
    // Sorting makes the result independent of the order given: B, a and A, b both become a, b.
    // Duplicates are kept, so lists of different length stay different.
    folded.sort();
    return folded;
}

// A null table, or one without a key collection, gives null like a name that is not found, so the
// result of FindTable can be passed in unchecked.
TMSForeignKey *FindForeignKey(TMSTable *table, const QString &name)
{
    TMSForeignKeys *keys = table ? table->GetForeignKeys() : nullptr;
    for (int i = 0; keys && i < keys->Count(); ++i) {
        if (keys->GetItem(i)->GetName().compare(name, Qt::CaseInsensitive) == 0)
            return keys->GetItem(i);
    }
    return nullptr;
}

// Finds the counterpart of a table in another database by name and schema. A null database, table
// collection or table gives null.
TMSTable *FindTable(TMSDatabase *database, TMSTable *like)
{
    if (!database || !database->Tables || !like)
        return nullptr;
    return dynamic_cast<TMSTable *>(database->Tables->FindItem(like->GetName(), like->GetNameSpace(), -1));
}

// A negative size means max for the three variable-length types alone: -1 of a varchar column
// reads "max", while -1 of another type is shown as the number.
QString SizeText(TMSField *field, int size)
{
    const TMSFieldType type = field->GetFieldType();
    if (size < 0 && (type == msftVarChar || type == msftNVarChar || type == msftVarBinary))
        return QStringLiteral("max");
    return QString::number(size);
}

// A value outside the three named actions falls to the default and reads "No".
QString ActionText(TMSFKAction action)
{
    switch (action) {
    case msfkaCascade:
        return QStringLiteral("Cascade");
    case msfkaSetNull:
        return QStringLiteral("SetNull");
    case msfkaSetDefault:
        return QStringLiteral("SetDefault");
    default:
        return QStringLiteral("No");
    }
}

// A value other than the three named contexts reads "Caller".
QString ExecAsText(TMSExecContext value)
{
    switch (value) {
    case msecSelf:
        return QStringLiteral("Self");
    case msecOwner:
        return QStringLiteral("Owner");
    case msecUser:
        return QStringLiteral("User");
    default:
        return QStringLiteral("Caller");
    }
}

} // namespace

// ---- helpers ------------------------------------------------------------------------

bool ColumnOrderDiffers(TMSTable *fromTable, TMSTable *toTable, QStringList &list)
{
    // On return the list holds the columns both tables have, in the order of fromTable but spelled
    // as there. It is filled even when the answer is false, so it means something to the caller
    // only together with true.
    list.clear();
    if (!fromTable || !toTable)
        return false;
    TMSFields *from = fromTable->GetFields();
    TMSFields *to = toTable->GetFields();
    for (int i = 0; i < from->Count(); ++i) {
        const QString name = from->GetItems(i)->GetName();
        if (toTable->FindField(name))
            list << name;
    }
    // A column that toTable has alone leaves the list short, and no order can be stated for it:
    // from A, B and to A, B, X gives 2 names against 3 columns, hence false.
    if (list.size() != to->Count())
        return false;
    // From here the list covers toTable completely, so the positions can be compared. With from A,
    // B, C and to C, A the list is A, C; position 0 holds C against A, and the answer is true with
    // A, C as the order to reach.
    for (int i = 0; i < list.size(); ++i) {
        if (to->GetItems(i)->GetName().compare(list[i], Qt::CaseInsensitive) != 0)
            return true;
    }
    return false;
}

// Compares the compression of the partitions position by position; no other partition property is
// looked at.
bool PartitionsEqual(TMSTable *a, TMSTable *b)
{
    TMSIndexPartitions *x = a ? a->GetPartitions() : nullptr;
    TMSIndexPartitions *y = b ? b->GetPartitions() : nullptr;
    // At least one side has no partitions here, so the pointers are equal just when both are null:
    // two tables without partitions are equal, one with and one without are not.
    if (!x || !y)
        return x == y;
    if (x->Count() != y->Count())
        return false;
    for (int i = 0; i < x->Count(); ++i) {
        if (x->GetItem(i)->GetCompression() != y->GetItem(i)->GetCompression())
            return false;
    }
    return true;
}

namespace
{

// What a rebuild editor changes in its table's model, kept and put back: the
// editor leaves the table in its new form, its enabled constraints and
// triggers marked disabled and a temporary table in the database, none of
// which the compared model may keep.
class TTableModelKeeper
{
public:
    // Takes its record before an editor touches the table, so it must be built ahead of the editor
    // and outlive it. It keeps raw pointers to the table's columns, checks, keys and triggers,
    // which must still exist when it is destroyed.
    explicit TTableModelKeeper(TMSTable *table) : m_table(table)
    {
        // A table without a database leaves m_tables null, and the steps on the table collection
        // are then skipped here and in Restore.
        if (TMSDatabase *database = table->GetMSDatabase())
            m_tables = database->Tables;
        if (m_tables)
            for (int i = 0; i < m_tables->Count(); ++i)
                m_knownTables.insert(m_tables->GetItem(i));
        // The change marks are recorded along with the values, because writing the values back
        // marks changes of its own.
        m_tableChanges = table->GetChanges();
        TMSFields *fields = table->GetFields();
        for (int i = 0; i < fields->Count(); ++i) {
            TMSField *f = fields->GetItem(i);
            // The states are stored in column order, so the position in m_fields is also the
            // column's original index. Restore relies on this.
            m_fields.push_back({f, f->GetIsIdentity(), f->GetNotForRepl(), f->GetIdentitySeed(),
                                f->GetIdentityInc(), f->GetChanges(), f->GetColumnChanges()});
        }
        for (int i = 0; i < table->GetChecks()->Count(); ++i)
            Keep(table->GetChecks()->GetItem(i));
        for (int i = 0; i < table->GetForeignKeys()->Count(); ++i)
            Keep(table->GetForeignKeys()->GetItem(i));
        for (int i = 0; i < table->GetTriggers()->Count(); ++i)
            Keep(table->GetTriggers()->GetItem(i));
    }
    ~TTableModelKeeper()
    {
        try {
            // A destructor must not let an exception out: during the unwinding of another one it
            // would end the program.
            Restore();
        } catch (...) {
            // Putting values back records changes only; nothing reads the
            // server here.
        }
    }
    // A copy would put the same values back a second time when it is destroyed, possibly over
    // later changes.
    TTableModelKeeper(const TTableModelKeeper &) = delete;
    TTableModelKeeper &operator=(const TTableModelKeeper &) = delete;

private:
    // The column is held by pointer, not by name or position, because the editor may have moved
    // it.
    struct TFieldState {
        TMSField *Field;
        bool IsIdentity;
        bool NotForRepl;
        qint64 Seed;
        qint64 Inc;
        quint16 Changes;
        quint16 ColumnChanges;
    };
    // The object is held through its base class for the change marks. SetDisabled belongs to the
    // concrete class, so the call is stored as a function bound to the typed object.
    struct TStateObject {
        TMSBaseItem *Object;
        std::function<void(bool)> SetDisabled;
        bool Disabled;
        quint16 Changes;
    };
    // One template serves checks, foreign keys and triggers: it needs no more than GetDisabled,
    // SetDisabled, GetChanges and the common base. The function captures the pointer, not a copy
    // of the object.
    template <class T> void Keep(T *object)
    {
        m_objects.push_back({object, [object](bool value) { object->SetDisabled(value); },
                             object->GetDisabled(), object->GetChanges()});
    }
    // The order matters: first the values go back, then the recorded modifications are reset, and
    // last the old change marks are set. Marks set before the values would be overwritten by the
    // setters.
    void Restore()
    {
        // The parking table the editor added to the collection.
        if (m_tables) {
            // Walks from the end, so that a deletion does not shift the positions still to be
            // visited. Tables are recognised by pointer, so the name of the added table plays no
            // part.
            for (int i = m_tables->Count() - 1; i >= 0; --i) {
                TMSTable *table = m_tables->GetItem(i);
                if (!m_knownTables.contains(table))
                    m_tables->DeleteItem(i, false);
            }
        }
        // Going upwards, columns 0 to i are in place after step i and later moves do not disturb
        // them. Original A, B, C, now C, A, B: moving A to 0 gives A, C, B, and moving B to 1
        // gives A, B, C.
        for (int i = 0; i < int(m_fields.size()); ++i) {
            const TFieldState &state = m_fields[size_t(i)];
            if (state.Field->GetIndex() != i)
                state.Field->SetIndex(i);
            state.Field->SetIsIdentity(state.IsIdentity);
            state.Field->SetNotForRepl(state.NotForRepl);
            state.Field->SetIdentitySeed(state.Seed);
            state.Field->SetIdentityInc(state.Inc);
        }
        for (const TStateObject &state : m_objects)
            state.SetDisabled(state.Disabled);
        // Clears what the setters above have just recorded; the marks the model carried before the
        // rebuild follow from the stored states.
        m_table->ResetModifications(false);
        if (m_tables)
            m_tables->ResetModifications(false);
        m_table->SetChanges(m_tableChanges);
        for (const TFieldState &state : m_fields) {
            state.Field->SetChanges(state.Changes);
            state.Field->SetColumnChanges(state.ColumnChanges);
        }
        for (const TStateObject &state : m_objects)
            state.Object->SetChanges(state.Changes);
    }

    TMSTable *m_table;
    TMSTables *m_tables = nullptr;
    // The tables present at the start. A table missing from this set at the end was added by the
    // editor and is removed.
    QSet<TMSTable *> m_knownTables;
    quint16 m_tableChanges = 0;
    // Its order is the original column order, see the constructor.
    std::vector<TFieldState> m_fields;
    std::vector<TStateObject> m_objects;
};

// Writes one identity change into the model, for the changes that are not handed to the editor. An
// unknown column is skipped. When identity is taken away, the seed and increment keep their old
// values, as they mean nothing then.
void ApplyIdentity(TMSTable *table, const TMsIdentityChange &change)
{
    TMSField *field = table->FindField(change.FieldName);
    if (!field)
        return;
    field->SetIsIdentity(change.IsIdentity);
    if (change.IsIdentity) {
        field->SetIdentitySeed(change.IdentitySeed);
        field->SetIdentityInc(change.IdentityInc);
        field->SetNotForRepl(change.NotForRepl);
    }
}

// What the rebuild makes of the table, for a note.
QString RebuildDescription(const TMsTableRebuild &rebuild)
{
    // The parts complete a sentence of the form "must be rebuilt to ...", so each starts with a
    // verb in its base form, and order and identity changes are joined with "and".
    QStringList parts;
    if (!rebuild.ColumnOrder.isEmpty()) {
        QStringList quoted;
        for (const QString &name : rebuild.ColumnOrder)
            quoted << QuoteName(name);
        parts << QStringLiteral("put its columns in the order %1").arg(quoted.join(QStringLiteral(", ")));
    }
    for (const TMsIdentityChange &change : rebuild.Identities) {
        // An increment that was not given is shown as 1, the default of SQL Server: seed 5 without
        // an increment reads IDENTITY(5, 1).
        const QString identity =
            change.IsIdentity
                ? QStringLiteral("IDENTITY(%1, %2)%3")
                      .arg(QString::number(change.IdentitySeed),
                           QString::number(change.IdentityInc == kMSIdentityIncNotGiven ? 1
                                                                                        : change.IdentityInc),
                           change.NotForRepl ? QStringLiteral(" NOT FOR REPLICATION") : QString())
                : QStringLiteral("no IDENTITY");
        parts << QStringLiteral("give its column %1 %2").arg(QuoteName(change.FieldName), identity);
    }
    return parts.join(QStringLiteral(" and "));
}

} // namespace

// Returns the rebuild script, or a note made of SQL comments when the editor gave no script and
// named the objects in its way. The result is empty when there is nothing to rebuild, or when the
// editor gave neither script nor names. The table's model is changed on the way and put back
// before the return.
QString TableRebuildScript(TMSTable *table, const TMsTableRebuild &rebuild)
{
    if (!table || rebuild.IsEmpty())
        return QString();
    QString script;
    QStringList encrypted, unloaded;
    {
        // Declared ahead of the editor, so it is destroyed after it and restores the model once
        // the editor is gone. The script and both name lists are copied out before the block ends.
        TTableModelKeeper keeper(table);
        std::unique_ptr<TMSTableRecreateEditor> editor;
        // An order change alone goes to the reorderer. As soon as an identity changes, the
        // identity changer does the whole work, and the order is brought into the model
        // beforehand.
        if (rebuild.Identities.isEmpty()) {
            auto reorderer = std::make_unique<TMSTableFieldsReorderer>(table);
            reorderer->FieldOrder = rebuild.ColumnOrder;
            editor = std::move(reorderer);
        } else {
            // One rebuild makes every change of the table: a second one,
            // built from the table as it is now, would undo the first.
            TMSFields *fields = table->GetFields();
            // Positions are filled from the front, so a column once placed is not moved again. A
            // name the table lacks is skipped and leaves its position as it is.
            for (int i = 0; i < rebuild.ColumnOrder.size() && i < fields->Count(); ++i) {
                TMSField *field = table->FindField(rebuild.ColumnOrder.at(i));
                if (field && field->GetIndex() != i)
                    field->SetIndex(i);
            }
            // Starts at 1: the first change is handed to the editor below, the others must already
            // be in the model when the script is built.
            for (int i = 1; i < rebuild.Identities.size(); ++i)
                ApplyIdentity(table, rebuild.Identities.at(i));
            const TMsIdentityChange &first = rebuild.Identities.first();
            auto changer = std::make_unique<TMSTableIdentityChanger>(table);
            changer->FieldName = first.FieldName;
            changer->IsIdentity = first.IsIdentity;
            changer->NotForRepl = first.NotForRepl;
            changer->IdentitySeed = first.IdentitySeed;
            changer->IdentityInc = first.IdentityInc;
            editor = std::move(changer);
        }
        script = editor->GetRecreateScript(false);
        encrypted = editor->EncryptedObjects;
        unloaded = editor->UnloadedKeys;
    }
    // The encrypted objects are looked at first, so when both lists are filled the note speaks of
    // them alone. With a script present the lists are ignored.
    if (script.isEmpty() && !encrypted.isEmpty()) {
        // The rebuild would drop objects it cannot create again: the user
        // is told instead of the change going missing.
        return QStringLiteral("-- Note: the table %1 must be rebuilt to %2, but the rebuild would drop these "
                              "encrypted objects, whose text cannot be re-created: %3.\r\n"
                              "-- Rebuild it manually.")
            .arg(OneLine(QuoteSchemaAndName(table->GetName(), table->GetNameSpace())),
                 OneLine(RebuildDescription(rebuild)), OneLine(encrypted.join(QStringLiteral(", "))));
    }
    if (script.isEmpty() && !unloaded.isEmpty()) {
        // The rebuild could not drop these keys, and its DROP of the table
        // would fail on them: the user is told which, up front.
        return QStringLiteral("-- Note: the table %1 must be rebuilt to %2, but these foreign keys of tables "
                              "that are not loaded reference it, and the rebuild cannot drop and re-create "
                              "them: %3.\r\n"
                              "-- Rebuild it manually.")
            .arg(OneLine(QuoteSchemaAndName(table->GetName(), table->GetNameSpace())),
                 OneLine(RebuildDescription(rebuild)), OneLine(unloaded.join(QStringLiteral(", "))));
    }
    return script;
}

// ---- TMsTableItem ---------------------------------------------------------------------

void TMsTableItem::CreateChildren()
{
    // The child collections are built just for a table present on both sides. A table of one side
    // is created or dropped as a whole, and its parts need no comparison of their own.
    TMsCompareItem::CreateChildren();
    auto *source = dynamic_cast<TMSTable *>(GetObjects(0));
    auto *target = dynamic_cast<TMSTable *>(GetObjects(1));
    if (!source || !target)
        return;
    Collections->AddCollection(TCollectionItemClassOf<TMsFieldItem>::Get(), otFieldList, source->GetFields(),
                               target->GetFields());
    // Indexes get their own collection class through the factory, because they are paired by key
    // and columns rather than by name alone; see FindPartner.
    Collections->AddCollection(TCollectionItemClassOf<TMsIndexItem>::Get(), otIndexList, source->GetIndices(),
                               target->GetIndices(),
                               [](const TCollectionItemClass &cls, TkvlCompareItem *owner) {
                                   return std::unique_ptr<TkvlCompareItemsCollection>(
                                       std::make_unique<TMsIndexItemCollection>(cls, owner));
                               });
    Collections->AddCollection(TCollectionItemClassOf<TMsForeignKeyItem>::Get(), otForeignKeyList,
                               source->GetForeignKeys(), target->GetForeignKeys());
    Collections->AddCollection(TCollectionItemClassOf<TMsCheckItem>::Get(), otCheckList, source->GetChecks(),
                               target->GetChecks());
    Collections->AddCollection(TCollectionItemClassOf<TMsTriggerItem>::Get(), otTriggerList,
                               source->GetTriggers(), target->GetTriggers());
}

void TMsTableItem::BeforeCompareProperties(int direction)
{
    TMsCompareItem::BeforeCompareProperties(direction);
    // Each comparison of the tree looks at the column order afresh; the
    // first direction of a run starts it.
    TkvlCompareItemsCollection *collection = GetItemsCollection();
    // In a one-way comparison the chosen direction is the sole one, so it is the first; otherwise
    // direction 0 is. Testing for 0 alone would leave the state of the last run in place when just
    // direction 1 is compared.
    const bool first =
        collection && collection->OneWay ? direction == collection->OneWayDirection : direction == 0;
    if (first) {
        // The state is 0 while no order difference was copied, 1 from the first such copy, and 2
        // once both directions have dealt with it. It is shared by the directions, so it is reset
        // once a run and not for each direction.
        ColumnOrderState = 0;
        ColumnOrderScripted[0] = ColumnOrderScripted[1] = false;
    }
    // Requests belong to one direction, so this slot is emptied each time and the other
    // direction's slot is left alone.
    m_rebuild[direction & 1] = TRebuildRequest();
}

void TMsTableItem::RequestColumnOrderRebuild(int direction, TMsFieldItem *column)
{
    // Keeps the first column that asks. The rebuild orders the whole table at once, so further
    // requests add nothing; the column is kept because the script goes into its list.
    TRebuildRequest &request = m_rebuild[direction & 1];
    if (!request.OrderColumn)
        request.OrderColumn = column;
}

void TMsTableItem::RequestIdentityRebuild(int direction, TMsFieldItem *column,
                                          const TMsIdentityChange &change)
{
    // Unlike the order, each identity change is kept, since each carries its own values. The first
    // one in the list later carries the script.
    m_rebuild[direction & 1].Identities.append({column, change});
}

// Runs after the columns of the direction have left their requests and merges them into one
// rebuild.
void TMsTableItem::AfterClassify(int direction)
{
    TMsCompareItem::AfterClassify(direction);
    // Takes the requests and empties the slot in one step, so a second call for the same direction
    // does not script the rebuild again, and an early return leaves nothing behind.
    const TRebuildRequest request = std::exchange(m_rebuild[direction & 1], TRebuildRequest());
    // Direction 0 rebuilds the target's table in the source's order,
    // direction 1 the source's table in the target's order. Every column of
    // the direction has been compared and its values put back, so the
    // rebuild starts from the table as loaded.
    auto *from = dynamic_cast<TMSTable *>(GetDirectionObject(0, direction));
    auto *to = dynamic_cast<TMSTable *>(GetDirectionObject(1, direction));
    if (!from || !to)
        return;
    TMsTableRebuild rebuild;
    // The order is scripted once per direction. The state must be 1: a request left after both
    // directions were done is ignored.
    if (request.OrderColumn && ColumnOrderState == 1 && !ColumnOrderScripted[direction & 1]) {
        QStringList order;
        // False means the order already agrees or the target has a column the source lacks. The
        // direction is marked as done in that case too, so it is not tried again.
        if (ColumnOrderDiffers(from, to, order))
            rebuild.ColumnOrder = order;
        ColumnOrderScripted[direction & 1] = true;
        // A one-way run sets one of the two flags, so its state stays at 1 until the next run
        // resets it.
        if (ColumnOrderScripted[0] && ColumnOrderScripted[1])
            ColumnOrderState = 2;
    }
    for (const auto &[column, change] : request.Identities)
        rebuild.Identities << change;
    // Reached when the orders agree after all and no identity changes.
    if (rebuild.IsEmpty())
        return;
    const QString script = TableRebuildScript(to, rebuild);
    if (!request.Identities.isEmpty()) {
        // An identity change rebuilds the table before everything else (the
        // root moves it to the front); a new column order rides along.
        TMsFieldItem *column = request.Identities.first().first;
        column->GetScripts(direction).AddScript(script, skChange, 1, column->GetChangeOrder());
    } else {
        // OrderColumn is set here: without identity changes the rebuild is not empty just when it
        // has a column order, and that needs the request of a column.
        request.OrderColumn->GetScripts(direction).AddScript(script, skChange, 0,
                                                             request.OrderColumn->GetChangeOrder());
    }
}

// Writes a table as four entries instead of one script, so that each part is sorted on its own
// among the statements of the other tables.
void TMsTableItem::AddCreationScripts(int direction, quint8 kind)
{
    auto *table = dynamic_cast<TMSTable *>(GetDirectionObject(0, direction));
    if (!table)
        return;
    QString script, foreignKeys, indexes, triggers;
    {
        // The create scripts carry no file-group clause when asked; the
        // table keeps its values.
        std::unique_ptr<TFileGroupBlanker> blanker;
        // The blanker must live until the create scripts are built: the blanked values come back
        // when it is destroyed at the end of this block.
        if (IgnoreFileGroup())
            blanker = BlankFileGroups(table);
        table->GetCreateSQLParts(script, foreignKeys, indexes, triggers);
    }
    TkvlItemScriptList &list = GetScripts(direction);
    const quint8 stage = quint8(GetScriptStage());
    list.AddScript(script, kind, stage, GetCreateOrder());
    list.AddScript(indexes, kind, stage, 1);
    // Foreign keys get an order of their own instead of the table's. Two new tables may reference
    // each other, so neither could be created first with its keys included.
    list.AddScript(foreignKeys, kind, 1, kForeignKeyCreateOrder);
    list.AddScript(triggers, kind, 1, 1);
}

// The passed object is not needed, since the table is read again from the direction's source.
// Whether this is a re-creation changes the kind of the entries, not their text.
void TMsTableItem::AddApplyScript(TMetaObject *object, int direction, bool recreate)
{
    Q_UNUSED(object);
    AddCreationScripts(direction, ScriptKind(skCreate, recreate));
}

// Drops the foreign keys that reference a table about to be dropped, as far as they belong to
// tables that disappear as well. The table's own keys are left out, because they go with it.
void TMsTableItem::AddReferencingKeyDrops(int direction, TMSTable *table)
{
    TMSDatabase *database = table->GetMSDatabase();
    TkvlDatabaseItem *root = GetRoot();
    // The database whose state is to be reached. A table also found there stays. Without it no
    // table counts as staying, and the referencing keys of all other tables are dropped.
    auto *kept = dynamic_cast<TMSDatabase *>(root ? root->GetDirectionObject(0, direction) : nullptr);
    if (!database || !database->Tables)
        return;
    for (int t = 0; t < database->Tables->Count(); ++t) {
        TMSTable *other = database->Tables->GetItems(t);
        if (other == table ||
            (kept && kept->Tables && kept->Tables->FindItem(other->GetName(), other->GetNameSpace(), -1)))
            continue;
        TMSForeignKeys *keys = other->GetForeignKeys();
        for (int i = 0; i < keys->Count(); ++i) {
            TMSForeignKey *key = keys->GetItem(i);
            // Name and schema must both match, or a key on a table of the same name in another
            // schema would be dropped too.
            if (key->GetForeignTable().compare(table->GetName(), Qt::CaseInsensitive) == 0 &&
                key->GetForeignTableOwner().compare(table->GetNameSpace(), Qt::CaseInsensitive) == 0)
                GetScripts(direction).AddScript(key->GetDropScript(), skDrop, 1, kForeignKeyDropOrder);
        }
    }
}

// Replaces the scripts of a table that is part of a dependency cycle. An empty list means nothing
// was scripted and stays empty; a table present on both sides keeps its scripts as they are.
void TMsTableItem::AddCircularNote(int direction, const THashedList *, const TkvlDepsCalculatorItems *)
{
    TkvlItemScriptList &list = GetScripts(direction);
    if (list.Count() == 0)
        return;
    TMetaObject *source = GetDirectionObject(0, direction);
    TMetaObject *target = GetDirectionObject(1, direction);
    if (!source && target) {
        list.Clear();
        // The table is dropped before the others of its cycle: their foreign
        // keys on it would refuse the drop, so they go first, with the drops
        // of the other foreign keys. Keys of tables that stay are dropped by
        // their own items.
        if (auto *table = dynamic_cast<TMSTable *>(target))
            AddReferencingKeyDrops(direction, table);
        list.AddScript(target->GetDropScript(target->GetName()), skCreate, 1, GetDropOrder());
    } else if (source && !target) {
        // The scripts are built anew as plain creations. AddCreationScripts puts the foreign keys
        // apart from the tables, which is what lets a cycle of new tables be created.
        list.Clear();
        AddCreationScripts(direction, skCreate);
    }
}

void TMsTableItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                                   QString &text)
{
    // The base class goes first, for the properties common to the items; the cases below then set
    // the text for the table's own. In compare mode kTrue means equal and another text a
    // difference; in copy mode the value goes from object1 to object2.
    TMsCompareItem::CompareProperty(mode, object1, object2, propertyId, text);
    using T = TMSTable;
    auto *a = mspm::As<T>(object1);
    auto *b = mspm::As<T>(object2);
    switch (propertyId) {
    case 108:
        ValueProperty<T>(
            mode, a, b, text, [](T *t) { return t->GetFileGroup(); }, Text,
            [](T *a, T *b) { b->SetFileGroup(a->GetFileGroup()); });
        // Overrides the result of the comparison alone, so the real file groups are still shown
        // and copied.
        if (mode == cpmCompare && IgnoreFileGroup())
            text = kTrue;
        break;
    case 177:
        ValueProperty<T>(
            mode, a, b, text, [](T *t) { return t->GetPartitionColumn(); }, Text,
            [](T *a, T *b) { b->SetPartitionColumn(a->GetPartitionColumn()); });
        break;
    case 235:
        ValueProperty<T>(
            mode, a, b, text, [](T *t) { return t->GetLargeValueTypesOutOfRow(); }, YesNo,
            [](T *a, T *b) { b->SetLargeValueTypesOutOfRow(a->GetLargeValueTypesOutOfRow()); });
        break;
    case 237:
        ValueProperty<T>(
            mode, a, b, text, [](T *t) { return t->GetTableLockOnBulkLoad(); }, YesNo,
            [](T *a, T *b) { b->SetTableLockOnBulkLoad(a->GetTableLockOnBulkLoad()); });
        break;
    case 238:
        ValueProperty<T>(
            mode, a, b, text, [](T *t) { return t->GetTextInRowLimit(); }, Number,
            [](T *a, T *b) { b->SetTextInRowLimit(a->GetTextInRowLimit()); });
        break;
    case 253: {
        // This case does not go through ValueProperty, so it clears the text itself. Without a
        // table on the first side it stays empty, which reads as different in compare mode.
        text.clear();
        if (!a)
            break;
        QList<TMSTableCompression> list;
        for (int i = 0; i < a->GetPartitions()->Count(); ++i)
            list << a->GetPartitions()->GetItem(i)->GetCompression();
        if (mode == cpmDisplay) {
            // The clause the table's script writes.
            text = PartitionCompressionClause(list, QStringLiteral("  DATA_COMPRESSION = %1"),
                                              QStringLiteral("ON PARTITIONS (%1)"));
        } else if (mode == cpmCompare) {
            if (PartitionsEqual(a, b))
                text = kTrue;
        } else if (mode == cpmCopy && b) {
            // The list has one entry per partition in partition order, and PartitionsEqual
            // compares by the same positions.
            b->SetPartitionCompression(list);
        }
        break;
    }
    default:
        break;
    }
}

// ---- TMsFieldItem ------------------------------------------------------------------------

TMsTableItem *TMsFieldItem::GetTableItem() const
{
    // Reaches the table item through the collection that holds this column. Null means the column
    // is compared outside a table item; callers then do without the merged rebuild and the lookups
    // among sibling items.
    TkvlCompareItemsCollection *collection = GetItemsCollection();
    return collection ? dynamic_cast<TMsTableItem *>(collection->Owner) : nullptr;
}

void TMsFieldItem::AddDropScript(TMetaObject *object, int direction, bool recreate)
{
    TMsCompareItem::AddDropScript(object, direction, recreate);
    TMSTable *table = TableOf(object);
    // Counts the columns of the table as it is now. With two or more, the drop leaves a column
    // behind and no helper is needed.
    if (!table || table->GetFields()->Count() != 1)
        return;
    // A table cannot lose its last column: a temporary one keeps it alive.
    auto *targetTable = dynamic_cast<TMSTable *>(TableOf(GetDirectionObject(1, direction)));
    if (!targetTable)
        targetTable = table;
    QString name = QStringLiteral("tmp_field");
    // Tries tmp_field, then tmp_field1, tmp_field2 and so on until the name is free. The names are
    // looked up in the table the direction changes, since the helper is created there.
    for (int n = 1; targetTable->FindField(name); ++n)
        name = QStringLiteral("tmp_field%1").arg(n);
    // The helper has to be in the model for a moment, because its statements are built from its
    // place in the table.
    TMSField *temporary = table->GetFields()->AddField();
    // Takes the helper out again on every way out, an exception included; otherwise the compared
    // table would keep a column the database does not have. It is looked up by pointer, as its
    // position may have changed.
    auto remove = qScopeGuard([table, temporary] {
        const int index = table->GetFields()->IndexOfItem(temporary);
        if (index >= 0)
            table->GetFields()->DeleteItem(index, false);
    });
    temporary->SetName(name);
    temporary->SetFieldType(msftSmallInt);
    TkvlItemScriptList &list = GetScripts(direction);
    // Adding and dropping the helper go into different stages, so the drop does not directly
    // follow the creation and the table's new columns can come in between.
    list.AddScript(QStringLiteral("/* Temporary field added */\r\n") + temporary->GetCreateSQL(), skCreate, 0,
                   GetCreateOrder());
    list.AddScript(temporary->GetDropScript(name), skDrop, 2, GetCreateOrder());
}

// Looks among the table's index items for those that exist only in the table being changed, which
// are the ones this direction drops, and keeps those with the column among their parts.
QStringList TMsFieldItem::DroppedIndexesOver(TMSField *column, int direction) const
{
    QStringList names;
    TMsTableItem *tableItem = GetTableItem();
    if (!tableItem || !tableItem->Collections)
        return names;
    for (int c = 0; c < tableItem->Collections->GetCount(); ++c) {
        TkvlCompareItemsCollection *indexes = tableItem->Collections->GetItems(c);
        // The collection is recognised by its object type, so the order in which CreateChildren
        // adds the collections does not matter here.
        if (indexes->ObjectType != otIndexList)
            continue;
        for (int i = 0; i < indexes->Count(); ++i) {
            TkvlCompareItem *item = indexes->GetItems(i);
            auto *index = dynamic_cast<TMSIndex *>(item->GetDirectionObject(1, direction));
            if (index && !item->GetDirectionObject(0, direction) &&
                index->GetParts()->IndexOfField(column->GetName()) >= 0)
                names << index->GetName();
        }
    }
    return names;
}

void TMsFieldItem::AddChangeScript(TMetaObject *object, int direction)
{
    auto *column = dynamic_cast<TMSField *>(object);
    TMSTable *table = TableOf(column);
    // A type change drops and re-creates the indexes over the column; one
    // that the direction drops anyway is left to its own item, or the
    // column's script would create it again.
    const QStringList dropped =
        column && table && column->IsTypeChanged() ? DroppedIndexesOver(column, direction) : QStringList();

    // SQL Server refuses ALTER COLUMN of a column that a computed column or a
    // check uses: those go before it and come back after it, the computed
    // columns with the indexes over them. A computed column comes back as
    // the direction's source has it (its own change may run before this
    // one), one the source lacks as it is (its own drop follows); a check as
    // it is, since check changes run later. Checks the direction drops by
    // themselves are gone by then.
    QString dependentDrops, dependentCreates;
    QStringList dependentIndexes;
    // Computed columns are left out: they have no type of their own to alter, so nothing has to be
    // moved out of the way for them.
    const bool altersColumn =
        column && table && column->IsTypeChanged() && !column->IsComputed && column->GetFormula().isEmpty();
    if (altersColumn) {
        TMSTable *sourceTable = TableOf(GetDirectionObject(0, direction));
        // Formulas and conditions in the loaded table still use the name the column has before its
        // rename, so they are searched for that one.
        const QString name = column->GetNameBeforeRename();
        QString indexDrops, indexCreates, columnDrops, columnCreates, checkDrops, checkCreates;
        QStringList computed;
        TMSFields *fields = table->GetFields();
        for (int i = 0; i < fields->Count(); ++i) {
            TMSField *field = fields->GetItem(i);
            if (field == column || field->GetFormula().trimmed().isEmpty() ||
                !ExpressionUsesColumn(field->GetFormula(), name))
                continue;
            computed << field->GetName();
            AppendScript(columnDrops, field->GetDropStatement(field->GetName()));
            // A column of that name that is no longer computed in the source does not fit here
            // either: the present form comes back, and the column's own change turns it into an
            // ordinary one.
            TMSField *final = sourceTable ? sourceTable->FindField(field->GetName()) : nullptr;
            if (!final || final->GetFormula().trimmed().isEmpty())
                final = field;
            AppendScript(columnCreates, final->GetCreateSQL());
        }
        TMSIndices *indices = table->GetIndices();
        // Skipped when no computed column was taken. Indexes over the altered column itself are
        // not collected here unless they also hold a computed one; the column's own change script
        // deals with them.
        for (int i = 0; !computed.isEmpty() && i < indices->Count(); ++i) {
            TMSIndex *index = indices->GetItem(i);
            if (dropped.contains(index->GetName(), Qt::CaseInsensitive))
                continue;
            TMSIndexParts *parts = index->GetParts();
            for (const QString &field : computed) {
                // Stops at the first match, so an index over two of the computed columns is
                // dropped and created once.
                if (parts->IndexOfField(field) >= 0) {
                    dependentIndexes << index->GetName();
                    AppendScript(indexDrops, index->GetDropStatement(index->GetName()));
                    AppendScript(indexCreates, index->GetCreateSQL());
                    break;
                }
            }
        }
        TMSChecks *checks = table->GetChecks();
        for (int i = 0; i < checks->Count(); ++i) {
            TMSCheck *check = checks->GetItem(i);
            // A check that the direction drops anyway must not be dropped a second time here, and
            // above all must not come back.
            if (!ExpressionUsesColumn(check->GetCondition(), name) || DropsCheck(check->GetName(), direction))
                continue;
            AppendScript(checkDrops, check->GetDropScript(check->GetName()));
            AppendScript(checkCreates, check->BuildCreateSQL(true));
        }
        // The drops run from the outside in: checks and indexes may use the computed columns, and
        // SQL Server refuses to drop a column that is in use. The creations run the other way,
        // columns first, then their indexes, then the checks.
        AppendScript(dependentDrops, checkDrops);
        AppendScript(dependentDrops, indexDrops);
        AppendScript(dependentDrops, columnDrops);
        AppendScript(dependentCreates, columnCreates);
        AppendScript(dependentCreates, indexCreates);
        AppendScript(dependentCreates, checkCreates);
    }
    // Tells the column's own script which indexes to leave alone: those the direction drops, and
    // those this method drops and creates itself. Without it they would be scripted twice.
    if (column)
        column->SkippedIndexes = dropped + dependentIndexes;
    // The names hold for this one call. The guard clears them on every return and on an exception,
    // so a later script of the same column does not skip indexes by mistake.
    auto unskip = qScopeGuard([column] {
        if (column)
            column->SkippedIndexes.clear();
    });
    TkvlItemScriptList &scripts = GetScripts(direction);
    // Remembers where the base class will add its first entry, which is then at this position; a
    // count that has not grown means it added nothing.
    const int before = scripts.Count();
    TMsCompareItem::AddChangeScript(object, direction);
    if (!column)
        return;
    // The dependents are wrapped around the change itself. If the base class added no entry, or
    // its first one is in another stage, the collected statements are not used.
    if (!dependentDrops.isEmpty() && scripts.Count() > before && scripts.GetItems(before)->Stage == 1) {
        TkvlItemScript *script = scripts.GetItems(before);
        // Drops, change and creations become the text of one entry, so sorting the entries cannot
        // put another statement between them.
        QString text = dependentDrops;
        AppendScript(text, script->Text);
        AppendScript(text, dependentCreates);
        script->SetText(text);
    }
    if (column->IsTypeChanged() && table) {
        // The column's type change rebuilds the indexes over it: their own
        // drops must not run. Keyed by the table, so that an index of the
        // same name on another table keeps its drop.
        if (TMsDatabaseItem *root = MsRoot(this)) {
            TMSIndices *indices = table->GetIndices();
            for (int i = 0; i < indices->Count(); ++i) {
                TMSIndex *index = indices->GetItems(i);
                // An index the direction drops is not registered: the column's change leaves it
                // out, so its own drop has to run.
                if (dropped.contains(index->GetName(), Qt::CaseInsensitive))
                    continue;
                TMSIndexParts *parts = index->GetParts();
                for (int p = 0; p < parts->Count(); ++p) {
                    if (parts->GetItem(p)->GetFieldName().compare(column->GetName(), Qt::CaseInsensitive) ==
                        0) {
                        // TMsIndexItem::AddDropScript asks for this entry, so it has an effect on
                        // drops scripted after this point. One matching part is enough, hence the
                        // break.
                        root->AddTypeChangeIndex(direction, table, index->GetName());
                        break;
                    }
                }
            }
        }
    }
    TMsTableItem *tableItem = GetTableItem();
    // State 1 was set when property 27 was copied for a column of this table. Several columns may
    // ask, and the table item keeps the first.
    if (tableItem && tableItem->ColumnOrderState == 1)
        tableItem->RequestColumnOrderRebuild(direction, this);
    if (column->IsIdentityChanged() && table) {
        // The column holds the identity settings it is to get; the rebuild
        // runs before its rename.
        TMsIdentityChange change;
        change.FieldName = column->GetNameBeforeRename();
        change.IsIdentity = column->GetIsIdentity();
        change.NotForRepl = column->GetNotForRepl();
        change.IdentitySeed = column->GetIdentitySeed();
        change.IdentityInc = column->GetIdentityInc();
        // With a table item the change waits for AfterClassify, to be merged with the others of
        // the table. Without one it is scripted here at once, in the same stage and kind.
        if (tableItem) {
            tableItem->RequestIdentityRebuild(direction, this, change);
        } else {
            TMsTableRebuild rebuild;
            rebuild.Identities << change;
            GetScripts(direction).AddScript(TableRebuildScript(table, rebuild), skChange, 1,
                                            GetChangeOrder());
        }
    }
}

// True for a check that exists in the table being changed but not in the source, found by name
// ignoring case. Such a check has a drop of its own.
bool TMsFieldItem::DropsCheck(const QString &name, int direction) const
{
    TMsTableItem *tableItem = GetTableItem();
    if (!tableItem || !tableItem->Collections)
        return false;
    for (int c = 0; c < tableItem->Collections->GetCount(); ++c) {
        TkvlCompareItemsCollection *checks = tableItem->Collections->GetItems(c);
        if (checks->ObjectType != otCheckList)
            continue;
        for (int i = 0; i < checks->Count(); ++i) {
            TkvlCompareItem *item = checks->GetItems(i);
            TMetaObject *check = item->GetDirectionObject(1, direction);
            if (check && !item->GetDirectionObject(0, direction) &&
                check->GetName().compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

namespace
{

// The compare mode of a column's own properties: 1 when both columns hold
// the same value, 0 when they do not or a column is missing, -1 for a
// property that is not the column's own (the comment, the name, grants).
int ColumnValuesEqual(TMetaObject *object1, TMetaObject *object2, quint16 propertyId)
{
    // Sorts out foreign properties before looking at the objects, so that they give -1 even when a
    // column is missing. A new property needs its number both here and in the switch below; in one
    // alone it ends in -1 and goes to the base class.
    switch (propertyId) {
    case 2:
    case 10:
    case 11:
    case 26:
    case 27:
    case 28:
    case 97:
    case 111:
    case 113:
    case 115:
    case 145:
    case 150:
    case 151:
    case 152:
    case 153:
    case 154:
    case 155:
    case 156:
    case 157:
    case 158:
    case 159:
    case 160:
    case 161:
    case 162:
    case 164:
    case 754:
        break;
    default:
        return -1;
    }
    const auto *a = mspm::As<TMSField>(object1);
    const auto *b = mspm::As<TMSField>(object2);
    // A missing column gives 0 and not -1: the property is the column's own, and the base class
    // must not decide it.
    if (!a || !b)
        return 0;
    switch (propertyId) {
    case 2:
        return a->GetFieldType() == b->GetFieldType();
    case 10:
        return a->GetSize() == b->GetSize();
    case 11:
        return a->GetPrecision() == b->GetPrecision();
    case 26:
        return a->MaxLength == b->MaxLength;
    case 27:
        return a->GetIndex() == b->GetIndex();
    case 28:
        return a->GetIsNotNull() == b->GetIsNotNull();
    case 97:
        // A column of a user type takes the type's collation.
        return a->GetCollation() == b->GetCollation() ||
               (a->GetFieldType() == msftUserDefined && b->GetFieldType() == msftUserDefined);
    case 111:
        return a->GetIsRowGuidCol() == b->GetIsRowGuidCol();
    case 113:
        return a->GetIsIdentity() == b->GetIsIdentity();
    case 115:
        // Names the server made up are no difference.
        return a->GetDefaultConstrName() == b->GetDefaultConstrName() ||
               (a->HasGeneratedDefaultName() && b->HasGeneratedDefaultName());
    case 145:
        return a->GetPrincipal() == b->GetPrincipal();
    case 150:
        return a->GetIsXMLDocument() == b->GetIsXMLDocument();
    case 151:
        return a->GetXMLSchemaColl() == b->GetXMLSchemaColl();
    case 152:
        // The name of the user type counts only where the type is user-defined; for two int
        // columns it is ignored. Two user-defined columns with different type names are different.
        return a->GetFieldType() == b->GetFieldType() &&
               (a->GetFieldType() != msftUserDefined || a->GetUserType() == b->GetUserType());
    case 153:
        // The increment counts only for an identity column, otherwise it is taken as 0. Two plain
        // columns with leftover increments 1 and 5 are equal, while an identity with increment 1
        // differs from a plain column, 1 against 0.
        return (a->GetIsIdentity() ? a->GetIdentityInc() : 0) ==
               (b->GetIsIdentity() ? b->GetIdentityInc() : 0);
    case 154:
        // Follows the same rule as the increment. An identity with seed 0 equals a plain column
        // here; property 113 is what tells them apart.
        return (a->GetIsIdentity() ? a->GetIdentitySeed() : 0) ==
               (b->GetIsIdentity() ? b->GetIdentitySeed() : 0);
    case 155:
        return a->GetNotForRepl() == b->GetNotForRepl();
    case 156:
        return a->GetPersisted() == b->GetPersisted();
    case 157:
        return a->GetFormula() == b->GetFormula();
    case 158:
        return a->GetRuleObject() == b->GetRuleObject();
    case 159:
        return a->GetDefaultObject() == b->GetDefaultObject();
    case 160:
        return a->IsNewField == b->IsNewField;
    case 161:
        return a->GetDefaultValue() == b->GetDefaultValue();
    case 162:
        return a->SystemTypeName == b->SystemTypeName;
    case 164:
        return a->IsAnsiPadded == b->IsAnsiPadded;
    case 754: {
        // Folds two flags into one value: 2 for a column set, whatever its sparse flag says, 1 for
        // a sparse column and 0 for an ordinary one.
        auto sparse = [](const TMSField *f) { return f->GetIsColumnSet() ? 2 : f->GetIsSparse() ? 1 : 0; };
        return sparse(a) == sparse(b);
    }
    default:
        return -1;
    }
}

} // namespace

bool TMsFieldItem::PropertyValuesEqual(TMetaObject *object1, TMetaObject *object2, quint16 propertyId)
{
    // Uses the same function as compare mode below, so both ways of asking give the same answer. A
    // negative result passes the question to the base class.
    const int equal = ColumnValuesEqual(object1, object2, propertyId);
    return equal < 0 ? TMsCompareItem::PropertyValuesEqual(object1, object2, propertyId) : equal == 1;
}

void TMsFieldItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                                   QString &text)
{
    // Comparison of the column's own properties ends here, and the cases below serve to show and
    // copy them. A change to what counts as equal therefore belongs in ColumnValuesEqual; made
    // below, it would have no effect.
    if (mode == cpmCompare) {
        if (const int equal = ColumnValuesEqual(object1, object2, propertyId); equal >= 0) {
            text = equal == 1 ? kTrue : QString();
            return;
        }
    }
    TMsCompareItem::CompareProperty(mode, object1, object2, propertyId, text);
    using F = TMSField;
    auto *a = mspm::As<F>(object1);
    auto *b = mspm::As<F>(object2);
    switch (propertyId) {
    case 2:
        // The text comes from the column and not from the bare type value, since a user-defined
        // type is shown differently from a built-in one.
        ValueProperty<F>(
            mode, a, b, text, [](F *f) { return f->GetFieldType(); },
            [a](TMSFieldType) { return a->GetDataTypeText(a->GetFieldType() == msftUserDefined); },
            [](F *x, F *y) { y->SetFieldType(x->GetFieldType()); });
        break;
    case 10:
        ValueProperty<F>(
            mode, a, b, text, [](F *f) { return f->GetSize(); }, [a](int size) { return SizeText(a, size); },
            [](F *x, F *y) { y->SetSize(x->GetSize()); });
        break;
    case 11:
        ValueProperty<F>(
            mode, a, b, text, [](F *f) { return f->GetPrecision(); }, Number,
            [](F *x, F *y) { y->SetPrecision(x->GetPrecision()); });
        break;
    case 26:
        // No copy function is given here, so this length is shown but not carried over to the
        // other column.
        ValueProperty<F>(
            mode, a, b, text, [](F *f) { return f->MaxLength; }, [a](int size) { return SizeText(a, size); });
        break;
    case 27:
        // The position is stored from 0 and shown from 1: index 0 reads "1".
        ValueProperty<F>(
            mode, a, b, text, [](F *f) { return f->GetIndex(); },
            [](int index) { return QString::number(index + 1); });
        // Copying does not move the column. It only notes on the table item that the order
        // differs, and AddChangeScript turns that into a rebuild request. The test for 0 keeps a
        // state of 2, both directions done, from being opened again.
        if (mode == cpmCopy) {
            if (TMsTableItem *table = GetTableItem(); table && table->ColumnOrderState == 0)
                table->ColumnOrderState = 1;
        }
        break;
    case 28:
        ValueProperty<F>(
            mode, a, b, text, [](F *f) { return f->GetIsNotNull(); }, YesNo,
            [](F *x, F *y) { y->SetIsNotNull(x->GetIsNotNull()); });
        break;
    case 97:
        ValueProperty<F>(
            mode, a, b, text, [](F *f) -> const QString & { return f->GetCollation(); }, Text,
            [](F *x, F *y) { y->SetCollation(x->GetCollation()); });
        break;
    case 111:
        ValueProperty<F>(
            mode, a, b, text, [](F *f) { return f->GetIsRowGuidCol(); }, YesNo,
            [](F *x, F *y) { y->SetIsRowGuidCol(x->GetIsRowGuidCol()); });
        break;
    case 113:
        ValueProperty<F>(
            mode, a, b, text, [](F *f) { return f->GetIsIdentity(); }, YesNo,
            [](F *x, F *y) { y->SetIsIdentity(x->GetIsIdentity()); });
        break;
    case 115:
        ValueProperty<F>(
            mode, a, b, text, [](F *f) -> const QString & { return f->GetDefaultConstrName(); }, Text,
            [](F *x, F *y) { y->SetDefaultConstrName(x->GetDefaultConstrName()); });
        break;
    case 145:
        ValueProperty<F>(
            mode, a, b, text, [](F *f) { return f->GetPrincipal(); }, Text,
            [](F *x, F *y) { y->SetPrincipal(x->GetPrincipal()); });
        break;
    case 150:
        ValueProperty<F>(
            mode, a, b, text, [](F *f) { return f->GetIsXMLDocument(); }, YesNo,
            [](F *x, F *y) { y->SetIsXMLDocument(x->GetIsXMLDocument()); });
        break;
    case 151:
        ValueProperty<F>(
            mode, a, b, text, [](F *f) -> const QString & { return f->GetXMLSchemaColl(); }, Text,
            [](F *x, F *y) { y->SetXMLSchemaColl(x->GetXMLSchemaColl()); });
        break;
    case 152:
        ValueProperty<F>(
            mode, a, b, text, [](F *f) -> const QString & { return f->GetUserType(); }, Text,
            [](F *x, F *y) { y->SetUserType(x->GetUserType()); });
        break;
    case 153:
        // A column that is no identity shows an empty text rather than 0. The copy takes the
        // stored increment as it is, identity or not.
        ValueProperty<F>(
            mode, a, b, text, [](F *f) { return f->GetIsIdentity() ? f->GetIdentityInc() : 0; },
            [a](qint64 v) { return a->GetIsIdentity() ? QString::number(v) : QString(); },
            [](F *x, F *y) { y->SetIdentityInc(x->GetIdentityInc()); });
        break;
    case 154:
        ValueProperty<F>(
            mode, a, b, text, [](F *f) { return f->GetIsIdentity() ? f->GetIdentitySeed() : 0; },
            [a](qint64 v) { return a->GetIsIdentity() ? QString::number(v) : QString(); },
            [](F *x, F *y) { y->SetIdentitySeed(x->GetIdentitySeed()); });
        break;
    case 155:
        ValueProperty<F>(
            mode, a, b, text, [](F *f) { return f->GetNotForRepl(); }, YesNo,
            [](F *x, F *y) { y->SetNotForRepl(x->GetNotForRepl()); });
        break;
    case 156:
        ValueProperty<F>(
            mode, a, b, text, [](F *f) { return f->GetPersisted(); }, YesNo,
            [](F *x, F *y) { y->SetPersisted(x->GetPersisted()); });
        break;
    case 157:
        ValueProperty<F>(
            mode, a, b, text, [](F *f) -> const QString & { return f->GetFormula(); }, Text,
            [](F *x, F *y) { y->SetFormula(x->GetFormula()); });
        break;
    case 158:
        ValueProperty<F>(
            mode, a, b, text, [](F *f) -> const QString & { return f->GetRuleObject(); }, Text,
            [](F *x, F *y) { y->SetRuleObject(x->GetRuleObject()); });
        break;
    case 159:
        ValueProperty<F>(
            mode, a, b, text, [](F *f) -> const QString & { return f->GetDefaultObject(); }, Text,
            [](F *x, F *y) { y->SetDefaultObject(x->GetDefaultObject()); });
        break;
    case 160:
        // Whether a default is added WITH VALUES: stored without a change.
        ValueProperty<F>(
            mode, a, b, text, [](F *f) { return f->IsNewField; }, YesNo,
            [](F *x, F *y) { y->IsNewField = x->IsNewField; });
        break;
    case 161:
        ValueProperty<F>(
            mode, a, b, text, [](F *f) -> const QString & { return f->GetDefaultValue(); }, Text,
            [](F *x, F *y) { y->SetDefaultValue(x->GetDefaultValue()); });
        break;
    case 162:
        ValueProperty<F>(
            mode, a, b, text, [](F *f) -> const QString & { return f->SystemTypeName; }, Text);
        break;
    case 164:
        ValueProperty<F>(
            mode, a, b, text, [](F *f) { return f->IsAnsiPadded; }, YesNo);
        break;
    case 754:
        // The column set of the sparse columns goes with them: its xml
        // column is no ordinary one.
        ValueProperty<F>(
            mode, a, b, text, [](F *f) { return f->GetIsColumnSet() ? 2 : f->GetIsSparse() ? 1 : 0; },
            [](int sparse) { return sparse == 2 ? QStringLiteral("COLUMN_SET") : YesNo(sparse == 1); },
            [](F *x, F *y) {
                // Both flags are copied, because the compared value is made of both: after the
                // copy the other column gives the same 0, 1 or 2.
                y->SetIsSparse(x->GetIsSparse());
                y->SetIsColumnSet(x->GetIsColumnSet());
            });
        break;
    default:
        break;
    }
}

// ---- indexes -------------------------------------------------------------------------------

void TMsIndexItem::AddDropScript(TMetaObject *object, int direction, bool recreate)
{
    if (object) {
        // The index was registered by a column whose type changes, and that column's script
        // already drops and creates it. A second drop would hit the new index. The table is part
        // of the key, so a namesake on another table is still dropped.
        if (TMsDatabaseItem *root = MsRoot(this);
            root && root->IsTypeChangeIndex(direction, TableOf(object), object->GetName()))
            return;
    }
    TMsSubItem::AddDropScript(object, direction, recreate);
}

void TMsIndexItem::AddChangeScript(TMetaObject *object, int direction)
{
    TkvlItemScriptList &scripts = GetScripts(direction);
    // Position of the first entry the base class adds, used below to find the index's own rebuild.
    const int before = scripts.Count();
    TMsSubItem::AddChangeScript(object, direction);
    auto *index = dynamic_cast<TMSIndex *>(object);
    // Only a rebuild of the index drops it, so a change made in place needs none of this. The
    // foreign keys are wrapped around a stage 1 entry only.
    if (!index || !index->IsChanged(TMSIndex::icRecreate) || scripts.Count() == before ||
        scripts.GetItems(before)->Stage != 1)
        return;
    // SQL Server refuses to drop a key that a foreign key references: those
    // keys go before the rebuild and come back after it.
    QString drops, creates;
    ReferencingKeyScripts(index, direction, drops, creates);
    if (drops.isEmpty())
        return;
    TkvlItemScript *script = scripts.GetItems(before);
    // Here drops grows into the complete text: key drops, the rebuild of the index, then the key
    // creations. As one entry it cannot be pulled apart by sorting.
    AppendScript(drops, script->Text);
    AppendScript(drops, creates);
    script->SetText(drops);
}

// Collects the statements that free an index of its foreign keys and bring them back. Both strings
// stay empty when a database is missing on either side or no key references the index.
void TMsIndexItem::ReferencingKeyScripts(TMSIndex *index, int direction, QString &drops,
                                         QString &creates) const
{
    TMSTable *table = TableOf(index);
    TMSTable *sourceTable = TableOf(GetDirectionObject(0, direction));
    TMSDatabase *target = table ? table->GetMSDatabase() : nullptr;
    TMSDatabase *source = sourceTable ? sourceTable->GetMSDatabase() : nullptr;
    // A foreign key can reference only a primary key or a unique one, so another index needs no
    // search.
    if (!target || !source || !target->Tables || !source->Tables ||
        !(index->GetPrimary() || index->GetUnique()))
        return;
    QStringList keyColumns;
    TMSIndexParts *parts = index->GetParts();
    for (int p = 0; p < parts->Count(); ++p) {
        // Included columns are stored with the index but are not part of its key, so a foreign key
        // cannot reference them.
        if (!parts->GetItem(p)->GetIsIncluded())
            keyColumns << parts->GetItem(p)->GetFieldName();
    }
    keyColumns = FoldedSorted(keyColumns);
    // With other key columns, the target's keys on the table referenced the
    // old ones: every key on the table is taken.
    const bool columnsChanged = DifferentProperties.contains(25);
    // The columns are compared as folded, sorted lists, because a foreign key may name them in
    // another order than the key does: B, a matches a key over A, b. With anyColumns set, the
    // table alone decides.
    auto references = [&keyColumns](TMSForeignKey *key, TMSTable *to, bool anyColumns) {
        return key->GetForeignTable().compare(to->GetName(), Qt::CaseInsensitive) == 0 &&
               key->GetForeignTableOwner().compare(to->GetNameSpace(), Qt::CaseInsensitive) == 0 &&
               (anyColumns || FoldedSorted(key->GetForeignTableFields()) == keyColumns);
    };
    // One set serves both passes below, since a foreign key usually exists on both sides. The
    // source pass comes first, and the target pass then skips what it has taken; a second drop of
    // the same key would fail.
    QSet<QString> taken;
    auto take = [&](TMSTable *owner, TMSForeignKey *dropped, TMSForeignKey *final) {
        // The owner's schema and name are part of the id, and the whole is folded: key FK_1 of
        // dbo.Orders becomes dbo.orders.fk_1 and is found from either side whatever its case.
        const QString id = (owner->GetNameSpace() + QLatin1Char('.') + owner->GetName() + QLatin1Char('.') +
                            dropped->GetName())
                               .toCaseFolded();
        if (taken.contains(id))
            return;
        taken.insert(id);
        // The form dropped and the form created may differ: the first must match what the database
        // holds, the second what it is to hold.
        AppendScript(drops, dropped->GetDropScript(dropped->GetName()));
        AppendScript(creates, final->BuildCreateSQL(false, true));
    };
    // The keys the direction's source has on the key exist when sub-object
    // changes run (new tables and keys are created before them); they come
    // back as they are.
    for (int t = 0; t < source->Tables->Count(); ++t) {
        TMSTable *owner = source->Tables->GetItems(t);
        TMSForeignKeys *keys = owner->GetForeignKeys();
        for (int k = 0; k < keys->Count(); ++k) {
            if (references(keys->GetItem(k), sourceTable, false))
                take(owner, keys->GetItem(k), keys->GetItem(k));
        }
    }
    // The target's keys on it that the source has too (its own items drop
    // the others first) exist as well, in the one form or the other; they
    // come back in the source's form.
    for (int t = 0; t < target->Tables->Count(); ++t) {
        TMSTable *owner = target->Tables->GetItems(t);
        TMSForeignKeys *keys = owner->GetForeignKeys();
        for (int k = 0; k < keys->Count(); ++k) {
            TMSForeignKey *key = keys->GetItem(k);
            if (!references(key, table, columnsChanged))
                continue;
            // A key without a counterpart in the source is not taken, or it would be created again
            // although the direction removes it.
            if (TMSForeignKey * final = FindForeignKey(FindTable(source, owner), key->GetName()))
                take(owner, key, final);
        }
    }
}

void TMsIndexItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                                   QString &text)
{
    using I = TMSIndex;
    auto *a = mspm::As<I>(object1);
    auto *b = mspm::As<I>(object2);
    // The name has its own comparison, which ends here without asking the base class. Showing and
    // copying it, and a missing index, go on below.
    if (propertyId == 120 && mode == cpmCompare && a && b) {
        auto *options = dynamic_cast<TnewMsCompareOptions *>(GetRootOptions());
        const bool caseSensitive = options && options->GetCaseSensitive();
        // Equal names first: most pairs have them, and the test for names
        // the server made up looks at the owner.
        text = (SameNames(a->GetName(), b->GetName(), caseSensitive) ||
                (options && options->GetIgnoreAutoGen() && a->HasGeneratedName() && b->HasGeneratedName()))
                   ? kTrue
                   : QString();
        return;
    }
    TMsSubItem::CompareProperty(mode, object1, object2, propertyId, text);
    // Handles one flag out of the index's option set. The copy reads the target's set, changes the
    // one flag and writes the set back, so the other options keep their values.
    auto option = [&](TMSIndexOption which) {
        ValueProperty<I>(
            mode, a, b, text, [which](I *i) { return i->GetOptions().Contains(which); }, YesNo,
            [which](I *x, I *y) {
                TMSIndexOptions options = y->GetOptions();
                options.Set(which, x->GetOptions().Contains(which));
                y->SetOptions(options);
            });
    };
    switch (propertyId) {
    case 13:
        ValueProperty<I>(
            mode, a, b, text, [](I *i) { return i->GetUnique(); }, YesNo,
            [](I *x, I *y) { y->SetUnique(x->GetUnique()); });
        break;
    case 24:
        ValueProperty<I>(
            mode, a, b, text, [](I *i) { return i->GetPrimary(); }, YesNo,
            [](I *x, I *y) { y->SetPrimary(x->GetPrimary()); });
        break;
    case 25:
        if (mode == cpmCompare) {
            // Equal key and included columns are equal together; else the
            // texts are compared as shown.
            text.clear();
            // With an index missing the text stays empty, which means different.
            if (!a || !b)
                break;
            const QString keysA = a->GetKeyColumnsText();
            const QString keysB = b->GetKeyColumnsText();
            const QString includedA = a->GetIncludedColumnsText();
            const QString includedB = b->GetIncludedColumnsText();
            if (keysA == keysB ? includedA == includedB
                               : keysA + QLatin1Char(' ') + includedA == keysB + QLatin1Char(' ') + includedB)
                text = kTrue;
            break;
        }
        ValueProperty<I>(
            mode, a, b, text,
            [](I *i) { return i->GetKeyColumnsText() + QLatin1Char(' ') + i->GetIncludedColumnsText(); },
            Text, [](I *x, I *y) { y->SetParts(x->GetParts()); });
        break;
    case 108:
        ValueProperty<I>(
            mode, a, b, text, [](I *i) { return i->GetFileGroup(); }, Text,
            [](I *x, I *y) { y->SetFileGroup(x->GetFileGroup()); });
        // As with the table, the setting changes the comparison only; the file groups are still
        // shown and copied.
        if (mode == cpmCompare && IgnoreFileGroup())
            text = kTrue;
        break;
    case 116:
        ValueProperty<I>(
            mode, a, b, text, [](I *i) { return i->GetFillFactor(); }, Number,
            [](I *x, I *y) { y->SetFillFactor(x->GetFillFactor()); });
        break;
    case 117:
        ValueProperty<I>(
            mode, a, b, text, [](I *i) { return i->GetClustered(); }, YesNo,
            [](I *x, I *y) { y->SetClustered(x->GetClustered()); });
        break;
    case 118:
        option(msiopIgnoreDupKey);
        break;
    case 119:
        option(msiopStatisticsNoRecompute);
        break;
    case 509:
        ValueProperty<I>(
            mode, a, b, text, [](I *i) { return i->GetFilter(); }, Text,
            [](I *x, I *y) { y->SetFilter(x->GetFilter()); });
        break;
    default:
        break;
    }
}

std::unique_ptr<TkvlCompareItemsCollection>
TMsIndexItemCollection::NewInstance(const TCollectionItemClass &itemClass, TkvlCompareItem *owner) const
{
    // Without this override a collection made from this one would be of the base class, and its
    // indexes would be paired without FindPartner.
    return std::make_unique<TMsIndexItemCollection>(itemClass, owner);
}

TMetaObject *TMsIndexItemCollection::FindPartner(TMetaObject *object, TMetaCollection *otherCollection,
                                                 const QString &schema)
{
    Q_UNUSED(schema);
    auto *index = dynamic_cast<TMSIndex *>(object);
    if (!index || !otherCollection)
        return nullptr;
    // The other collection tells which side the index is looked for on; the index itself belongs
    // to the opposite side.
    const int otherSide = otherCollection == MetaCollections[1] ? 1 : 0;
    // A candidate already paired with another index is taken.
    auto paired = [this, otherSide, object](TMetaObject *candidate) {
        for (int i = 0; i < Count(); ++i) {
            TkvlCompareItem *item = GetItems(i);
            // A pair with this very index does not count as taken, so asking again for an index
            // already paired gives the same partner.
            if (item->GetObjects(otherSide) == candidate && item->GetObjects(1 - otherSide) != object)
                return true;
        }
        return false;
    };
    // A table has at most one primary key, so the two belong together whatever their names and
    // columns. Differences between them then show up as changed properties instead of a drop and a
    // creation.
    if (index->GetPrimary()) {
        for (int i = 0; i < otherCollection->Count(); ++i) {
            auto *other = dynamic_cast<TMSIndex *>(otherCollection->GetItem(i));
            if (other && other->GetPrimary())
                return other;
        }
        return nullptr;
    }
    TMetaCollection *ownCollection = MetaCollections[1 - otherSide];
    // An index of our own side with the candidate's name and columns will
    // claim it by name.
    auto claimedByName = [ownCollection, index](TMSIndex *candidate) {
        if (!ownCollection)
            return false;
        for (int i = 0; i < ownCollection->Count(); ++i) {
            auto *own = dynamic_cast<TMSIndex *>(ownCollection->GetItem(i));
            if (own && own != index && own->GetName() == candidate->GetName() &&
                IndexPartsEqual(*own->GetParts(), *candidate->GetParts()))
                return true;
        }
        return false;
    };
    QList<TMSIndex *> candidates;
    for (int i = 0; i < otherCollection->Count(); ++i) {
        auto *other = dynamic_cast<TMSIndex *>(otherCollection->GetItem(i));
        // The parts must agree for a pair, so an index of the same name over other columns is no
        // candidate and stays without a partner.
        if (other && !other->GetPrimary() && IndexPartsEqual(*index->GetParts(), *other->GetParts()) &&
            !paired(other))
            candidates << other;
    }
    // An equal name wins over the order in the collection, so this pass has to be complete before
    // a candidate of another name is considered.
    for (TMSIndex *candidate : candidates) {
        if (candidate->GetName() == index->GetName())
            return candidate;
    }
    for (TMSIndex *candidate : candidates) {
        if (!claimedByName(candidate))
            return candidate;
    }
    return nullptr;
}

// ---- foreign keys, checks, triggers ------------------------------------------------------------

// Whether two column lists give the same text one a line: equal lists do.
static bool SameLinesOfColumns(const QStringList &a, const QStringList &b)
{
    // Order and case both count. The order matters because the columns of a foreign key and those
    // it references are matched by position. The first test spares equal lists the joining.
    return a == b || a.join(QLatin1Char('\n')) == b.join(QLatin1Char('\n'));
}

void TMsForeignKeyItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2,
                                        quint16 propertyId, QString &text)
{
    TMsSubItem::CompareProperty(mode, object1, object2, propertyId, text);
    using K = TMSForeignKey;
    auto *a = mspm::As<K>(object1);
    auto *b = mspm::As<K>(object2);
    switch (propertyId) {
    case 30:
        ValueProperty<K>(
            mode, a, b, text, [](K *k) { return k->GetUpdateAction(); }, ActionText,
            [](K *x, K *y) { y->SetUpdateAction(x->GetUpdateAction()); });
        break;
    case 46:
        ValueProperty<K>(
            mode, a, b, text, [](K *k) { return k->GetForeignTable(); }, Text,
            [](K *x, K *y) { y->SetForeignTable(x->GetForeignTable()); });
        break;
    case 48:
        ValueProperty<K>(
            mode, a, b, text, [](K *k) { return k->GetDeleteAction(); }, ActionText,
            [](K *x, K *y) { y->SetDeleteAction(x->GetDeleteAction()); });
        break;
    case 90:
        // The model stores "disabled" while the property is shown as "enabled", so the value is
        // turned round for display only; comparing and copying use the stored flag.
        ValueProperty<K>(
            mode, a, b, text, [](K *k) { return k->GetDisabled(); },
            [](bool disabled) { return YesNo(!disabled); },
            [](K *x, K *y) { y->SetDisabled(x->GetDisabled()); });
        break;
    case 121:
        ValueProperty<K>(
            mode, a, b, text, [](K *k) { return k->GetWithCheck(); }, YesNo,
            [](K *x, K *y) { y->SetWithCheck(x->GetWithCheck()); });
        break;
    case 155:
        ValueProperty<K>(
            mode, a, b, text, [](K *k) { return k->GetNotForRepl(); }, YesNo,
            [](K *x, K *y) { y->SetNotForRepl(x->GetNotForRepl()); });
        break;
    case 203:
        // Comparison is done here without building the display text for ValueProperty. A missing
        // key gives an empty text, hence different.
        if (mode == cpmCompare) {
            text = a && b && SameLinesOfColumns(a->GetForeignTableFields(), b->GetForeignTableFields())
                       ? kTrue
                       : QString();
            break;
        }
        // The joined text is for display; the copy hands over the list itself, so the names need
        // not be split again.
        ValueProperty<K>(
            mode, a, b, text, [](K *k) { return k->GetForeignTableFields().join('\n'); }, Text,
            [](K *x, K *y) { y->SetForeignTableFields(x->GetForeignTableFields()); });
        break;
    case 204:
        if (mode == cpmCompare) {
            text = a && b && SameLinesOfColumns(a->GetTableFields(), b->GetTableFields()) ? kTrue : QString();
            break;
        }
        ValueProperty<K>(
            mode, a, b, text, [](K *k) { return k->GetTableFields().join('\n'); }, Text,
            [](K *x, K *y) { y->SetTableFields(x->GetTableFields()); });
        break;
    default:
        break;
    }
}

void TMsCheckItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                                   QString &text)
{
    TMsSubItem::CompareProperty(mode, object1, object2, propertyId, text);
    using C = TMSCheck;
    auto *a = mspm::As<C>(object1);
    auto *b = mspm::As<C>(object2);
    switch (propertyId) {
    case 85:
        // The condition is compared as plain text, so two spellings of the same condition are a
        // difference.
        ValueProperty<C>(
            mode, a, b, text, [](C *c) { return c->GetCondition(); }, Text,
            [](C *x, C *y) { y->SetCondition(x->GetCondition()); });
        break;
    case 90:
        // Stored as disabled and shown as enabled, as for foreign keys.
        ValueProperty<C>(
            mode, a, b, text, [](C *c) { return c->GetDisabled(); },
            [](bool disabled) { return YesNo(!disabled); },
            [](C *x, C *y) { y->SetDisabled(x->GetDisabled()); });
        break;
    case 121:
        ValueProperty<C>(
            mode, a, b, text, [](C *c) { return c->GetWithCheck(); }, YesNo,
            [](C *x, C *y) { y->SetWithCheck(x->GetWithCheck()); });
        break;
    case 155:
        ValueProperty<C>(
            mode, a, b, text, [](C *c) { return c->GetNotForRepl(); }, YesNo,
            [](C *x, C *y) { y->SetNotForRepl(x->GetNotForRepl()); });
        break;
    default:
        break;
    }
}

// The text is itself an SQL comment, so running it changes nothing.
static const char kEncryptedText[] = "/* Objects are encrypted. Script cannot be displayed. */";

void TMsTriggerItem::AddChangeScript(TMetaObject *object, int direction)
{
    auto *trigger = dynamic_cast<TMSTrigger *>(object);
    if (trigger && trigger->GetWithEncryption()) {
        // The text of an encrypted trigger is not available, so no change can be written. The note
        // takes the place of the change, with its kind, stage and order, and the difference does
        // not vanish from the script.
        GetScripts(direction).AddScript(QString::fromLatin1(kEncryptedText), skChange,
                                        quint8(GetScriptStage()), GetChangeOrder());
        return;
    }
    TMsSubItem::AddChangeScript(object, direction);
}

void TMsTriggerItem::AddApplyScript(TMetaObject *object, int direction, bool recreate)
{
    auto *trigger = dynamic_cast<TMSTrigger *>(object);
    if (trigger && trigger->GetWithEncryption()) {
        // No statement can create it: the note that says so, never a
        // CREATE with a stand-in body.
        GetScripts(direction).AddScript(trigger->UnscriptableNote(QStringLiteral("CREATE")),
                                        ScriptKind(skCreate, recreate), quint8(GetScriptStage()),
                                        GetCreateOrder());
        return;
    }
    TMsSubItem::AddApplyScript(object, direction, recreate);
}

void TMsTriggerItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                                     QString &text)
{
    TMsSubItem::CompareProperty(mode, object1, object2, propertyId, text);
    using R = TMSTrigger;
    auto *a = mspm::As<R>(object1);
    auto *b = mspm::As<R>(object2);
    switch (propertyId) {
    case 2:
        ValueProperty<R>(
            mode, a, b, text, [](R *t) { return t->GetTrigType(); },
            [object1](TMSTriggerType) { return static_cast<R *>(object1)->GetTrigTypeText(); },
            [](R *x, R *y) { y->SetTrigType(x->GetTrigType()); });
        break;
    case 37:
        ValueProperty<R>(
            mode, a, b, text, [](R *t) { return t->GetSQL(); }, Text,
            [](R *x, R *y) { y->SetSQL(x->GetSQL()); });
        // Replaces the result of the plain comparison above with that of ModuleTextEquals, which
        // decides what counts as the same module text. A trigger missing on one side is a
        // difference.
        if (mode == cpmCompare) {
            text = a && b && ModuleTextEquals(a->GetSQL(), b->GetSQL(), false) ? kTrue : QString();
        }
        break;
    case 40:
        ValueProperty<R>(
            mode, a, b, text, [](R *t) { return t->GetEvents(); },
            [object1](TMSTriggerEvents) { return static_cast<R *>(object1)->GetEventsText(); },
            [](R *x, R *y) { y->SetEvents(x->GetEvents()); });
        break;
    case 90:
        ValueProperty<R>(
            mode, a, b, text, [](R *t) { return t->GetDisabled(); },
            [](bool disabled) { return YesNo(!disabled); },
            [](R *x, R *y) { y->SetDisabled(x->GetDisabled()); });
        break;
    case 122:
        ValueProperty<R>(
            mode, a, b, text, [](R *t) { return t->GetWithEncryption(); }, YesNo,
            [](R *x, R *y) { y->SetWithEncryption(x->GetWithEncryption()); });
        break;
    case 138:
        // Shown and compared without a copy function, like the method and assembly names further
        // down.
        ValueProperty<R>(
            mode, a, b, text, [](R *t) { return t->ClassName; }, Text);
        break;
    case 140:
        ValueProperty<R>(
            mode, a, b, text, [](R *t) { return t->GetIsCLR(); }, YesNo,
            [](R *x, R *y) { y->SetIsCLR(x->GetIsCLR()); });
        break;
    case 155:
        ValueProperty<R>(
            mode, a, b, text, [](R *t) { return t->GetNotForRepl(); }, YesNo,
            [](R *x, R *y) { y->SetNotForRepl(x->GetNotForRepl()); });
        break;
    case 175:
        ValueProperty<R>(
            mode, a, b, text, [](R *t) { return t->GetExecAsUser(); }, Text,
            [](R *x, R *y) { y->SetExecAsUser(x->GetExecAsUser()); });
        break;
    case 176:
        ValueProperty<R>(
            mode, a, b, text, [](R *t) { return t->GetExecAs(); }, ExecAsText,
            [](R *x, R *y) { y->SetExecAs(x->GetExecAs()); });
        break;
    case 181:
        // WithAppend is a plain field with no setter, so the copy assigns it directly.
        ValueProperty<R>(
            mode, a, b, text, [](R *t) { return t->WithAppend; }, YesNo,
            [](R *x, R *y) { y->WithAppend = x->WithAppend; });
        break;
    case 182:
        ValueProperty<R>(
            mode, a, b, text, [](R *t) { return t->MethodName; }, Text);
        break;
    case 183:
        ValueProperty<R>(
            mode, a, b, text, [](R *t) { return t->AssemblyName; }, Text);
        break;
    default:
        break;
    }
}
