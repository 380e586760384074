/*
 * Implements the in-memory model behind the compare tests, along with the compare items, root and
 * options that work on it. LoadItems turns Rows into objects without recording changes;
 * CompareProperty later copies values through the setters, and each real change adds a
 * modification that GetAlterSQL turns into a line of text. The CreateChildren methods join the
 * matching collections of both sides, and TCmpRoot decides the order in which finished scripts are
 * emitted. The setters of TCmpObject share one global hook, through which a test can watch them or
 * make them fail.
 */
#include "CompareModelFixture.h"

// Gets the property id from each TCmpObject setter: 37 for the definition, 10 for the size, 1 for
// the comment. It runs even when the value would not change, and it may throw.
std::function<void(quint16 propertyId)> g_modelSetterHook;

void TCmpObject::SetDefinition(const QString &value)
{
    // Called before anything is stored, so a hook that throws leaves both the value and the
    // modifications as they were.
    if (g_modelSetterHook)
        g_modelSetterHook(37);
    // Setting an equal value records nothing and so adds no line to the alter text.
    if (value != m_definition) {
        m_definition = value;
        AddModificationNamed(mkChanged, QStringLiteral("Definition"));
    }
}

void TCmpObject::SetSize(int value)
{
    if (g_modelSetterHook)
        g_modelSetterHook(10);
    if (value != m_size) {
        m_size = value;
        AddModificationNamed(mkChanged, QStringLiteral("Size"));
    }
}

void TCmpObject::SetComment(const QString &value)
{
    if (g_modelSetterHook)
        g_modelSetterHook(1);
    if (value != GetComment()) {
        // Names the base class, since a plain SetComment would call this method again without end.
        TMetaItem::SetComment(value);
        AddModificationNamed(mkChanged, QStringLiteral("Comment"));
    }
}

// Stores values as read: no hook is called and no modification is recorded, unlike in the setters.
void TCmpObject::LoadValues(const QString &definition, int size, const QString &comment)
{
    m_definition = definition;
    m_size = size;
    TMetaItem::SetComment(comment);
}

QString TCmpObject::GetCreateSQL()
{
    // Both values go in with one arg call, so a %1 or %2 inside the name or the definition is left
    // as it is.
    return QStringLiteral("CREATE %1 AS %2").arg(GetFullName(), m_definition);
}

QString TCmpObject::GetAlterSQL()
{
    // A new object has no earlier state to alter, so its whole definition is written.
    if (IsNew())
        return GetCreateSQL();
    QStringList lines;
    const TModifyList &list = ModifyList();
    for (int i = 0; i < list.Count(); ++i) {
        const TModifyItem &entry = list.Item(i);
        switch (entry.Kind) {
        case mkDropped:
            lines << QStringLiteral("DROP %1").arg(GetFullName());
            break;
        case mkRename:
            // For a rename the entry holds the old name and the object already has the new one, as
            // in RENAME ORDERS TO Orders.
            lines << QStringLiteral("RENAME %1 TO %2").arg(entry.Text, GetName());
            break;
        case mkChanged:
            lines << QStringLiteral("ALTER %1 SET %2").arg(GetFullName(), entry.Text);
            break;
        default:
            break;
        }
    }
    return lines.join(QStringLiteral("\r\n"));
}

void TCmpObject::Assign(const TPersistent *source)
{
    TMetaItem::Assign(source);
    // Copies the fields directly, past the setters and the hook. A source of another type gets
    // past the cast as null, and just the base part is copied.
    if (auto *other = dynamic_cast<const TCmpObject *>(source)) {
        m_definition = other->m_definition;
        m_size = other->m_size;
        TMetaItem::SetComment(other->GetComment());
    }
}

TCmpObjects::TCmpObjects(TMetaObject *owner, const TMetaNamedItemClass &itemClass)
    : TMetaItemsCollection(owner, true, itemClass)
{
}

void TCmpObjects::LoadItems()
{
    // A repeated load starts from nothing, so earlier objects do not pile up.
    Clear();
    int count = 0;
    for (const TCmpRow &row : Rows) {
        // The cast relies on the item class given to the constructor being TCmpObject or derived
        // from it.
        auto *object = static_cast<TCmpObject *>(Add(row.name));
        object->SetIdentity(row.name, row.nameSpace, -1);
        object->LoadValues(row.definition, row.size, row.comment);
        object->SetSystemObject(row.system);
        if (auto *table = dynamic_cast<TCmpTable *>(object)) {
            for (const QString &column : row.columns) {
                // Splits at the first colon: Total:money gives the name Total and the definition
                // money. Further colons stay in the definition, and without a colon the definition
                // is empty.
                auto *c = static_cast<TCmpObject *>(table->Columns()->Add(column.section(u':', 0, 0)));
                c->LoadValues(column.section(u':', 1), 0, QString());
                c->ResetModifications(false);
            }
        }
        // Forgets what building the object recorded, so that a later alter text holds just the
        // changes made after loading.
        object->ResetModifications(false);
        // The row is already in the collection when it is reported, so on a stop it stays along
        // with the earlier ones.
        if (ReportLoadProgress(++count))
            break;
    }
}

// Compares names exactly and ignores the schema, whatever the collection's own case setting; the
// first match is returned.
TCmpObject *TCmpObjects::FindObject(const QString &name) const
{
    for (int i = 0; i < Count(); ++i) {
        if (Object(i)->GetName() == name)
            return Object(i);
    }
    return nullptr;
}

void TCmpTable::CreateSubCollections()
{
    m_columns = std::make_unique<TCmpObjects>(this, TMetaNamedItemClassOf<TCmpObject>::Get());
    m_columns->NameSpaces = false;
    m_columns->SetDatabase(GetDatabase());
    // Registered by plain pointer; m_columns remains the owner.
    AddSubCollection(m_columns.get());
}

TCmpDatabase::TCmpDatabase(TCollection *collection) : TMetaDatabase(collection) {}

// Works like TCmpObject::SetComment but does not call the hook.
void TCmpDatabase::SetComment(const QString &value)
{
    if (value != GetComment()) {
        TMetaDatabase::SetComment(value);
        AddModificationNamed(mkChanged, QStringLiteral("Comment"));
    }
}

QString TCmpDatabase::GetAlterSQL()
{
    QStringList lines;
    for (int i = 0; i < ModifyList().Count(); ++i) {
        // Writes a line for each recorded change, with the comment as it is now and not as it was
        // when recorded.
        if (ModifyList().Item(i).Kind == mkChanged)
            lines << QStringLiteral("ALTER DATABASE %1 SET COMMENT '%2'").arg(GetName(), GetComment());
    }
    return lines.join(QStringLiteral("\r\n"));
}

void TCmpDatabase::Assign(const TPersistent *source)
{
    TMetaDatabase::Assign(source);
    if (auto *other = dynamic_cast<const TCmpDatabase *>(source))
        TMetaDatabase::SetComment(other->GetComment());
}

void TCmpDatabase::CreateSubCollections()
{
    TMetaDatabase::CreateSubCollections();
    m_views = std::make_unique<TCmpObjects>(this, TMetaNamedItemClassOf<TCmpObject>::Get());
    m_views->SetDatabase(this);
    AddSubCollection(m_views.get());
    TablesList()->SetDatabase(this);
}

std::unique_ptr<TMetaCollection> TCmpDatabase::CreateTables()
{
    // Tables use the same collection class as views. It is the TCmpTable item class that makes
    // LoadItems read the columns of a row.
    return std::make_unique<TCmpObjects>(this, TMetaNamedItemClassOf<TCmpTable>::Get());
}

TMetaObjectPtr<TCmpDatabase> MakeCmpDatabase(const QString &name)
{
    auto database = NewMetaObject<TCmpDatabase>();
    database->SetName(name);
    // Setting the name must not leave the new database looking modified.
    database->ResetModifications(false);
    return database;
}

// Display writes the value of object1, compare writes T for equal values, and copy sets the value
// of object1 on object2. Sizes 10 and 20 leave the text empty, which means not equal, and so does
// a missing object.
void TCmpItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                               QString &text)
{
    auto *a = dynamic_cast<TCmpObject *>(object1);
    auto *b = dynamic_cast<TCmpObject *>(object2);
    text.clear();
    if (!a)
        return;
    switch (propertyId) {
    case 37:
        if (mode == cpmDisplay)
            text = a->Definition();
        else if (mode == cpmCompare && b && a->Definition() == b->Definition())
            text = QStringLiteral("T");
        else if (mode == cpmCopy && b)
            b->SetDefinition(a->Definition());
        break;
    case 10:
        if (mode == cpmDisplay)
            text = QString::number(a->Size());
        else if (mode == cpmCompare && b && a->Size() == b->Size())
            text = QStringLiteral("T");
        else if (mode == cpmCopy && b)
            b->SetSize(a->Size());
        break;
    default:
        // The comment, name and schema are left to the base class.
        TkvlCompareItem::CompareProperty(mode, object1, object2, propertyId, text);
    }
}

void TCmpTableItem::CreateChildren()
{
    TkvlCompareItem::CreateChildren();
    auto *source = dynamic_cast<TCmpTable *>(GetObjects(0));
    auto *target = dynamic_cast<TCmpTable *>(GetObjects(1));
    // A table that exists on one side only passes null for the other, so its columns have nothing
    // to pair with.
    Collections->AddCollection(TCollectionItemClassOf<TCmpColumnItem>::Get(), otFieldList,
                               source ? source->Columns() : nullptr, target ? target->Columns() : nullptr);
}

void TCmpRoot::CreateChildren()
{
    TkvlDatabaseItem::CreateChildren();
    auto *source = dynamic_cast<TCmpDatabase *>(GetObjects(0));
    auto *target = dynamic_cast<TCmpDatabase *>(GetObjects(1));
    // Both sides must be a TCmpDatabase at this point, as neither pointer is checked.
    Collections->AddCollection(TCollectionItemClassOf<TCmpItem>::Get(), otViewList, source->Views(),
                               target->Views());
    Collections->AddCollection(TCollectionItemClassOf<TCmpTableItem>::Get(), otTableList, source->TablesList(),
                               target->TablesList());
}

void TCmpDeps::LoadDependencies(TkvlDepsCalculatorItems &edges, int side)
{
    for (const auto &[dependent, dependsOn] : m_edges[side])
        edges.AddDependency(dependent, otUnknown, otUnknown, dependsOn);
}

void TCmpRoot::EmitOrderedScripts(int direction, TkvlSortedItems &, TkvlDepsCalculator &calculator)
{
    // The root's own scripts come first, before those of the items below it.
    TkvlItemScriptList &own = GetScripts(direction);
    for (int s = 0; s < own.Count(); ++s)
        EmitScript(own.GetItems(s), direction);
    TkvlSortedItems &sorted = calculator.GetSortedItems(direction);
    for (int i = 0; i < sorted.Count(); ++i) {
        TkvlItemScriptList &list = sorted.GetItems(i)->GetScripts(direction);
        for (int s = 0; s < list.Count(); ++s) {
            // Takes the scripts without an order code, such as the column alter 1/1/0, in
            // dependency order. A view alter 1/1/13 waits for code 13 in the loop below.
            if (list.GetItems(s)->Stage == 1 && list.GetItems(s)->Order == 0)
                EmitScript(list.GetItems(s), direction);
        }
    }
    // The sequence of OrderCodes is the sequence of output; this loop emits nothing for a code not
    // listed.
    for (qint32 code : OrderCodes)
        EmitScriptsWithOrder(direction, code);
}

TMetaObjectPtr<TMetaDatabase> TCmpRoot::CreateSpareDatabase(TMetaDatabase *)
{
    return NewMetaObject<TCmpDatabase>();
}

void TCmpRoot::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                               QString &text)
{
    // The two databases have different names, such as src and tgt. They count as equal here and
    // are not copied below, so no rename of the database is scripted.
    if (propertyId == kvlNamePropertyId && mode == cpmCompare) {
        text = QStringLiteral("T");
        return;
    }
    if (propertyId == kvlNamePropertyId && mode == cpmCopy)
        return;
    TkvlDatabaseItem::CompareProperty(mode, object1, object2, propertyId, text);
}

QStringList FinalTexts(const TkvlDatabaseItem *root, int direction)
{
    QStringList texts;
    const TkvlFinalScriptList &list = root->GetFinalScripts(direction);
    for (int i = 0; i < list.Count(); ++i)
        texts << list.GetScriptListItem(i)->Text;
    return texts;
}

TCmpOptions::TCmpOptions()
{
    RegisterType(otSchemaList, {1}, {});
    // Listing 10 again as the last argument makes the size compare-only: it is reported as a
    // difference but not scripted.
    RegisterType(otViewList, {1, 37, 10}, {10});
    RegisterType(otTableList, {1}, {});
    RegisterType(otFieldList, {37}, {});
    RegisterType(otDatabase, {1}, {});
    // Through these links a filter on schemas reaches views and tables, and disabling tables also
    // takes their columns out.
    SetParentType(otSchemaList, {otViewList, otTableList});
    SetParentType(otTableList, {otFieldList});
}

QStringList ScriptLines(const TkvlCompareItem *item, int direction)
{
    QStringList lines;
    const TkvlItemScriptList &list = item->GetScripts(direction);
    for (int i = 0; i < list.Count(); ++i) {
        const TkvlItemScript *s = list.GetItems(i);
        // The text is inserted last, so a percent sign followed by a digit inside a script is not
        // taken for a placeholder.
        lines << QStringLiteral("%1/%2/%3:%4").arg(s->Kind).arg(s->Stage).arg(s->Order).arg(s->Text);
    }
    return lines;
}
