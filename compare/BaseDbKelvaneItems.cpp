/*
 * Implements the compare tree's items: each pairs a source object (side 0) with a target object
 * (side 1), and either may be missing. An item's state and a direction give the action to take,
 * and the Add...Script methods append the matching SQL to that direction's script list. Items sit
 * in collections whose Owner is another item; climbing that chain leads to the database item,
 * which supplies the options, so an item outside such a tree works without options. Property
 * display, comparison and copying all pass through CompareProperty. Assigning an item copies its
 * child collections and scripts in depth, while the metadata objects stay shared and are only
 * watched for their destruction.
 */
#include "compare/BaseDbKelvaneItems.h"

#include "common/StoringClasses.h"
#include "compare/BaseDbKelvaneDatabase.h"
#include "metadata/BaseMetaTypes.h"
#include "metadata/MetaDatabase.h"
#include "mssql/MSSQLScriptBlocks.h"

#include <atomic>

namespace
{

// Both texts are read as Latin-1, so keys and default texts must stay within that character set.
QString Localized(const char *key, const char *defaultText)
{
    return GetMetaLocalizedString(QString::fromLatin1(key), QString::fromLatin1(defaultText));
}

// Takes the text by value because replace() edits in place. A lone carriage return is left as it
// is: "a\r\nb" becomes "a\nb", but "a\rb" does not change.
QString NormalizeLineEnds(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Runs the cleanup when the scope ends, also when an exception passes;
// errors of the cleanup itself are dropped on the exception path so that
// the first error reaches the caller.
template <class F> class TScopeGuard
{
public:
    // The number of exceptions in flight is stored, not just whether there is one, so a guard
    // created while another exception is already unwinding still recognises a new one.
    explicit TScopeGuard(F f) : m_f(std::move(f)), m_exceptions(std::uncaught_exceptions()) {}
    // Destructors are noexcept by default; without noexcept(false) an error from the cleanup on
    // the normal path would end the program instead of reaching the caller.
    ~TScopeGuard() noexcept(false)
    {
        // With a count of 0 at construction and 1 here, the scope is being left by an exception.
        // Equal counts mean a normal exit.
        if (std::uncaught_exceptions() > m_exceptions) {
            try {
                m_f();
            } catch (...) {
            }
        } else {
            m_f();
        }
    }
    // A copy would run the cleanup a second time.
    TScopeGuard(const TScopeGuard &) = delete;
    TScopeGuard &operator=(const TScopeGuard &) = delete;

private:
    F m_f;
    int m_exceptions;
};

} // namespace

bool SameNames(const QString &a, const QString &b, bool caseSensitive)
{
    return caseSensitive ? a == b : QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

QString BoolToCaption(bool value)
{
    return value ? Localized("sYes", "Yes") : Localized("sNo", "No");
}

// ---------------------------------------------------------------------------
// Compare items

TkvlCompareItem::TkvlCompareItem(TCollection *collection)
    : TCollectionItem(collection), m_itemsCollection(dynamic_cast<TkvlCompareItemsCollection *>(collection)),
      m_scripts{TkvlItemScriptList(this), TkvlItemScriptList(this)}
{
}

TkvlCompareItem::~TkvlCompareItem()
{
    // The handlers capture this item, so they must be gone before it is; otherwise an object
    // destroyed later would write into a dead item.
    Unsubscribe(0);
    Unsubscribe(1);
    // The child items go while the rest of this item still exists, not during the later
    // destruction of its members.
    Collections.reset();
}

// Ends only the watching; the object pointer stays set. A subscription id of 0 means that there is
// none, so a repeated call does nothing.
void TkvlCompareItem::Unsubscribe(int side)
{
    if (m_objects[side] && m_subscriptions[side])
        m_objects[side]->OnDestroy.Unsubscribe(m_subscriptions[side]);
    m_subscriptions[side] = 0;
}

// Points a side at an object without taking ownership of it. The old subscription ends first,
// while m_objects still names the object it belongs to.
void TkvlCompareItem::SetObjects(int side, TMetaObject *object)
{
    side &= 1;
    // The same object is skipped only if it is already watched; one that is set but has no
    // subscription goes on and gets one.
    if (m_objects[side] == object && (m_subscriptions[side] || !object))
        return;
    Unsubscribe(side);
    m_objects[side] = object;
    if (object) {
        // When the object is destroyed, the side becomes empty. The id is cleared as well, so that
        // a later Unsubscribe does not touch the dead object.
        m_subscriptions[side] = object->OnDestroy.Subscribe([this, side](TMetaObject *) {
            m_objects[side] = nullptr;
            m_subscriptions[side] = 0;
        });
    }
}

// Here side 0 is the one a direction reads from and 1 the one it changes. Direction 0 keeps the
// stored order; another value swaps it, so side 0 in direction 1 gives m_objects[1].
TMetaObject *TkvlCompareItem::GetDirectionObject(int side, int direction) const
{
    return direction == 0 ? m_objects[side & 1] : m_objects[1 - (side & 1)];
}

// Uses the same swap as GetDirectionObject, on the metadata collections; null when the item is in
// no compare collection.
TMetaCollection *TkvlCompareItem::GetDirectionCollection(int side, int direction) const
{
    TkvlCompareItemsCollection *c = GetItemsCollection();
    if (!c)
        return nullptr;
    return direction == 0 ? c->MetaCollections[side & 1] : c->MetaCollections[1 - (side & 1)];
}

TkvlCompareItemsCollection *TkvlCompareItem::GetItemsCollection() const
{
    return m_itemsCollection;
}

void TkvlCompareItem::SetCollection(TCollection *value)
{
    TCollectionItem::SetCollection(value);
    // The cast is cached for GetItemsCollection, so it has to be renewed with each move. It
    // becomes null for a collection of another kind.
    m_itemsCollection = dynamic_cast<TkvlCompareItemsCollection *>(value);
}

// Goes one level up, from the item's collection to the item owning it and on to that item's
// collection. Null at the top level.
TkvlCompareItemsCollection *TkvlCompareItem::GetParentCollection() const
{
    TkvlCompareItemsCollection *c = GetItemsCollection();
    if (!c || !c->Owner)
        return nullptr;
    return c->Owner->GetItemsCollection();
}

// Starts with the item itself, so a database item returns itself. Null when the chain of owners
// ends before a database item is met.
TkvlDatabaseItem *TkvlCompareItem::GetRoot() const
{
    const TkvlCompareItem *item = this;
    while (item) {
        if (const TkvlDatabaseItem *root = item->AsDatabaseItem())
            return const_cast<TkvlDatabaseItem *>(root);
        TkvlCompareItemsCollection *c = item->GetItemsCollection();
        item = c ? c->Owner : nullptr;
    }
    return nullptr;
}

TkvlCompareOptions *TkvlCompareItem::GetRootOptions() const
{
    TkvlDatabaseItem *root = GetRoot();
    return root ? root->GetOptions() : nullptr;
}

// A difference is an alter in both directions, while one-sided items depend on the direction:
// csSourceOnly is created in direction 0 and dropped in direction 1. Identical and other states
// need no action.
int TkvlCompareItem::GetSyncAction(int direction) const
{
    switch (State) {
    case csDifferent:
        return saAlter;
    case csSourceOnly:
        return direction == 0 ? saCreate : saDrop;
    case csTargetOnly:
        return direction == 0 ? saDrop : saCreate;
    default:
        return saNone;
    }
}

QString TkvlCompareItem::GetStateCaption() const
{
    switch (State) {
    case csIdentical:
        return Localized("sIdentical", "Identical");
    case csDifferent:
        return Localized("sDifferent", "Different");
    case csSourceOnly:
        return Localized("sUniqueSource", "Unique Source");
    case csTargetOnly:
        return Localized("sUniqueTarget", "Unique Target");
    default:
        return Localized("sNone", "(none)");
    }
}

// The source object gives the name when there is one, else the target. An owner other than the
// database is put in front: owner "dbo.T" and object "C" give "dbo.T.C". Empty when both sides are
// missing.
QString TkvlCompareItem::GetFullName() const
{
    TMetaObject *object = m_objects[0] ? m_objects[0] : m_objects[1];
    if (!object)
        return QString();
    QString name = object->GetFullName(false, false);
    TMetaObject *owner = object->GetOwner();
    if (owner && !dynamic_cast<TMetaDatabase *>(owner))
        name = owner->GetFullName(false, false) + QLatin1Char('.') + name;
    return name;
}

QString TkvlCompareItem::GetObjectSchema() const
{
    if (m_objects[0])
        return m_objects[0]->GetNameSpace();
    if (m_objects[1])
        return m_objects[1]->GetNameSpace();
    return QString();
}

QString TkvlCompareItem::GetSideObjectName(int side, bool useSideCaption) const
{
    if (useSideCaption)
        return GetSideCaption(side);
    if (TMetaObject *object = m_objects[side & 1])
        return object->GetNameWithSuffix();
    return Localized("sMissed", "Missed");
}

int TkvlCompareItem::GetImageIndex() const
{
    try {
        return EnsureObjectInfo(GetObjectType()).TreeImageIndex;
    } catch (const Exception &) {
        // A failed type lookup only costs the item its image.
        return -1;
    }
}

QString TkvlCompareItem::GetDifferentPropertiesText() const
{
    QStringList captions;
    for (quint16 id : DifferentProperties)
        captions.append(EnsurePropertyInfo(id).GetCaption());
    return captions.join(QStringLiteral(", "));
}

// Leaves the caller's set untouched when the item has no child collections; otherwise replaces its
// content, with an empty set if the collections are not created yet.
void TkvlCompareItem::GetChildObjectTypes(TkvlObjectTypeSet &types) const
{
    if (!HasChildCollections())
        return;
    types.Clear();
    if (Collections) {
        for (int i = 0; i < Collections->GetCount(); ++i)
            types.Add(Collections->GetItems(i)->ObjectType);
    }
}

bool TkvlCompareItem::IsPropertyEqual(quint16 propertyId)
{
    return HasBothObjects() && PropertyValuesEqual(m_objects[0], m_objects[1], propertyId);
}

// Counts any non-empty answer of CompareProperty as equal, whereas ComparePropertyById accepts
// exactly "T". An override of CompareProperty that answers with another text makes the two differ.
bool TkvlCompareItem::PropertyValuesEqual(TMetaObject *object1, TMetaObject *object2, quint16 propertyId)
{
    QString text;
    CompareProperty(cpmCompare, object1, object2, propertyId, text);
    return !text.isEmpty();
}

bool TkvlCompareItem::ComparePropertyById(quint16 propertyId)
{
    if (!HasBothObjects())
        return false;
    QString text;
    CompareProperty(cpmCompare, m_objects[0], m_objects[1], propertyId, text);
    return text == QLatin1String("T");
}

QString TkvlCompareItem::GetPropertyText(quint16 propertyId, int side)
{
    QString text;
    if (TMetaObject *object = m_objects[side & 1])
        CompareProperty(cpmDisplay, object, nullptr, propertyId, text);
    return text;
}

// Copies from the direction's source object to its target object. The text is only there for the
// shared signature and is ignored.
void TkvlCompareItem::CopyProperty(quint16 propertyId, int direction)
{
    QString text;
    CompareProperty(cpmCopy, GetDirectionObject(0, direction), GetDirectionObject(1, direction), propertyId, text);
}

void TkvlCompareItem::Assign(const TPersistent *source)
{
    auto *other = dynamic_cast<const TkvlCompareItem *>(source);
    if (!other) {
        TCollectionItem::Assign(source);
        return;
    }
    if (other == this)
        return;
    // Both items refer to the same metadata objects, but each has its own subscription to them.
    SetObjects(0, other->m_objects[0]);
    SetObjects(1, other->m_objects[1]);
    State = other->State;
    Excluded = other->Excluded;
    DifferentProperties = other->DifferentProperties;
    // The list's Assign calls this method again for each child item, so the whole subtree is
    // copied. Without collections in the source, the ones here are dropped.
    if (other->Collections) {
        if (!Collections)
            Collections = CreateCollectionsList();
        Collections->Assign(*other->Collections);
    } else {
        Collections.reset();
    }
    // Each item owns its lists: the scripts are copied, never shared.
    m_scripts[0].AssignScripts(other->m_scripts[0]);
    m_scripts[1].AssignScripts(other->m_scripts[1]);
}

QString TkvlCompareItem::GetObjectDDL(int side)
{
    TMetaObject *object = m_objects[side & 1];
    return object ? object->GetCreateSQL() : QString();
}

void TkvlCompareItem::AddDropScript(TMetaObject *object, int direction, bool recreate)
{
    const QString text = object ? object->GetDropScript(object->GetNameBeforeRename()) : QString();
    const int stage = GetScriptStage();
    // Drops mirror the creation stages: what is created in stage 0 is dropped in stage 2 and the
    // other way round, and stage 1 stays 1. Objects created first are thus dropped last.
    const quint8 dropStage = stage == 0 ? 2 : stage == 2 ? 0 : 1;
    GetScripts(direction).AddScript(text, ScriptKind(skDrop, recreate), dropStage, GetDropOrder());
}

void TkvlCompareItem::AddChangeScript(TMetaObject *object, int direction)
{
    const QString text = object ? object->GetModificationSQL() : QString();
    // Changes use the middle stage whatever GetScriptStage returns.
    GetScripts(direction).AddScript(text, skChange, 1, GetChangeOrder());
}

// Builds the CREATE text from a temporary copy of the object inside the target collection, moved
// to another schema if one is given. Does nothing without an object or a target collection.
void TkvlCompareItem::AddCopyToTarget(TMetaCollection *targetCollection, TMetaObject *object, int direction,
                                      const QString &schema, bool recreate)
{
    if (!object)
        return;
    TMetaObject *item = CreateMetaItem(targetCollection);
    if (!item)
        return;
    // The copy only produces the CREATE text; it leaves the target collection again.
    TScopeGuard removeCopy([item] {
        // The guard is set before Assign and the schema changes, so the copy is removed even if
        // one of them throws. Its index is looked up only now, since the position may have changed
        // meanwhile.
        if (TMetaCollection *owner = item->GetOwnerCollection()) {
            const int index = owner->IndexOfItem(item);
            if (index >= 0)
                owner->DeleteItem(index, false);
        }
    });
    item->Assign(object);
    const TkvlObjectType type = GetObjectType();
    if (!schema.isEmpty() && type != otFieldList && type != otViewFieldList) {
        TkvlCompareOptions *options = GetRootOptions();
        const QString source = options ? options->GetSourceSchema() : QString();
        const QString target = options ? options->GetTargetSchema() : QString();
        // The old schema is the other one of the configured pair. With source A and target B, a
        // schema of B gives A as the old one, and references to A are changed to B; a schema of A
        // gives B.
        const QString oldSchema = schema != source ? source : target;
        item->SetNameSpace(schema);
        ChangeSchemaReferences(item, oldSchema, schema);
    }
    // Must follow the schema changes, because the text is generated from the copy as it stands,
    // and must come before the guard removes that copy.
    AddApplyScript(item, direction, recreate);
}

// Takes the text from GetModificationSQL but files it as a create script in the item's own stage,
// unlike AddChangeScript, which files the same kind of text as a change in stage 1.
void TkvlCompareItem::AddApplyScript(TMetaObject *object, int direction, bool recreate)
{
    const QString text = object ? object->GetModificationSQL() : QString();
    GetScripts(direction).AddScript(text, ScriptKind(skCreate, recreate), quint8(GetScriptStage()),
                                    GetCreateOrder());
}

QString TkvlCompareItem::GetSideCaption(int side) const
{
    if (TMetaObject *object = m_objects[side & 1])
        return object->GetFullName(false, true);
    return Localized("sMissed", "Missed");
}

// One system object on either side is enough; objects without a meta item are passed over.
bool TkvlCompareItem::IsSystemPair() const
{
    for (TMetaObject *object : m_objects) {
        if (object && object->AsMetaItem() && object->IsSystemObject())
            return true;
    }
    return false;
}

void TkvlCompareItem::AssignObject(TMetaObject *source, TMetaObject *destination)
{
    if (destination)
        destination->Assign(source);
}

// Puts the note in front only if the list holds a create or drop script. This version needs
// neither the list nor the edges it is given.
void TkvlCompareItem::AddCircularNote(int direction, const THashedList *, const TkvlDepsCalculatorItems *)
{
    static const QString note =
        QStringLiteral("-- !!! The object has a circular dependency. Script correction required\r\n");
    TkvlItemScriptList &scripts = GetScripts(direction);
    bool createOrDrop = false;
    for (int i = 0; i < scripts.Count(); ++i) {
        const quint8 kind = scripts.GetItems(i)->Kind;
        if (kind == skCreate || kind == skDrop)
            createOrDrop = true;
    }
    // Ordering the same scripts again (scripts rebuilt without a new
    // comparison) keeps one note.
    if (!createOrDrop || scripts.GetItems(0)->Text == note)
        return;
    // A create or drop script was found, so the list is not empty and index 0 exists. The note
    // takes over that script's kind and stage, which keeps it in the same phase as the script it
    // warns about.
    const TkvlItemScript *first = scripts.GetItems(0);
    scripts.InsertScript(0, note, first->Kind, first->Stage, 0);
}

TMetaObject *TkvlCompareItem::CreateMetaItem(TMetaCollection *metaCollection)
{
    if (!metaCollection)
        return nullptr;
    // The qualified call selects TCollection's own Add. The cast relies on the collection creating
    // TMetaObject items.
    return static_cast<TMetaObject *>(metaCollection->TCollection::Add());
}

// The type comes from the collection, not from the objects, so it is known even when a side is
// missing. An item outside a compare collection is otUnknown.
TkvlObjectType TkvlCompareItem::GetObjectType() const
{
    TkvlCompareItemsCollection *c = GetItemsCollection();
    return c ? c->ObjectType : otUnknown;
}

std::unique_ptr<TkvlCompareCollectionsList> TkvlCompareItem::CreateCollectionsList()
{
    return std::make_unique<TkvlCompareCollectionsList>(this);
}

// An existing list is emptied rather than replaced, so pointers to the list stay valid, but those
// to its collections and their items do not.
void TkvlCompareItem::CreateChildren()
{
    if (!Collections)
        Collections = CreateCollectionsList();
    else
        Collections->Clear();
}

// One entry for three modes: display returns the value of object1, compare returns "T" for equal
// and an empty text otherwise, and copy writes from object1 to object2. An id not handled here
// leaves the text empty and so compares as different.
void TkvlCompareItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                                      QString &text)
{
    text.clear();
    if (!object1)
        return;
    switch (propertyId) {
    // Line ends are evened out only for the comparison; a copy takes the comment over unchanged.
    case kvlCommentPropertyId:
        if (mode == cpmDisplay)
            text = object1->GetComment();
        else if (mode == cpmCompare && object2 &&
                 NormalizeLineEnds(object1->GetComment()) == NormalizeLineEnds(object2->GetComment()))
            text = QStringLiteral("T");
        else if (mode == cpmCopy && object2)
            object2->SetComment(object1->GetComment());
        break;
    case kvlNamePropertyId: {
        TkvlCompareOptions *options = GetRootOptions();
        // Without options names are case-sensitive. If case is ignored, "Orders" and "ORDERS"
        // compare as equal and copying leaves the target's spelling alone.
        const bool caseSensitive = !options || options->GetCaseSensitive();
        if (mode == cpmDisplay)
            text = object1->GetName();
        else if (mode == cpmCompare && object2 && SameNames(object1->GetName(), object2->GetName(), caseSensitive))
            text = QStringLiteral("T");
        else if (mode == cpmCopy && object2 &&
                 (caseSensitive || !SameNames(object1->GetName(), object2->GetName(), false)))
            object2->SetName(object1->GetName());
        break;
    }
    case kvlSchemaPropertyId: {
        // With Schema2Schema on, any two schemas count as equal. Otherwise they are compared with
        // regard to case, whatever the option for names says.
        TkvlCompareOptions *options = GetRootOptions();
        if (mode == cpmDisplay)
            text = object1->GetNameSpace();
        else if (mode == cpmCompare && object2 &&
                 ((options && options->Schema2Schema()) || object1->GetNameSpace() == object2->GetNameSpace()))
            text = QStringLiteral("T");
        else if (mode == cpmCopy && object2)
            object2->SetNameSpace(object1->GetNameSpace());
        break;
    }
    default:
        break;
    }
}

// Returns the comment lines that introduce an item's scripts, for example "-- dbo.T (Different,
// Table)", or an empty text when there are no options or comments are turned off.
QString ScriptHeaderComment(const TkvlCompareItem *item)
{
    TkvlCompareOptions *options = item ? item->GetRootOptions() : nullptr;
    if (!options || !options->GetAddComments())
        return QString();
    const int code = GetEngineCode();
    // Engine codes 1 to 3 get block comments, which need a closer; the others get line comments,
    // which end with the line.
    const bool block = code == 1 || code == 2 || code == 3;
    const QString opener = block ? QStringLiteral("/* ") : QStringLiteral("-- ");
    const QString closer = block ? QStringLiteral(" */") : QString();
    QString caption;
    // If the type has no caption to offer, the header is still written, with that place left
    // empty.
    try {
        caption = EnsureObjectInfo(item->GetObjectType()).GetCaption();
    } catch (const Exception &) {
    }
    // Names and property texts stay on the comment's line and cannot close it.
    QString text = opener + OneLine(item->GetFullName()) + QStringLiteral(" (") + item->GetStateCaption() +
                   QStringLiteral(", ") + caption + QLatin1Char(')') + closer + QStringLiteral("\r\n");
    if (!item->DifferentProperties.isEmpty())
        text += opener + Localized("sDifferentProperties", "Different properties") + QStringLiteral(": ") +
                OneLine(item->GetDifferentPropertiesText()) + closer + QStringLiteral("\r\n");
    return text;
}

// ---------------------------------------------------------------------------
// Collections of child collections

TkvlCompareCollectionsList::~TkvlCompareCollectionsList() = default;

// Destroys the collections along with their items; pointers handed out by AddCollection are
// invalid afterwards.
void TkvlCompareCollectionsList::Clear()
{
    m_items.clear();
}

void TkvlCompareCollectionsList::Assign(const TkvlCompareCollectionsList &source)
{
    // Clearing first would otherwise empty the very list that is to be copied.
    if (&source == this)
        return;
    Clear();
    for (const auto &c : source.m_items) {
        // NewInstance is asked of the source collection so that the copy can keep its class; the
        // new owner is this list's item, not the source's.
        auto copy = c->NewInstance(c->ItemClass(), m_owner);
        copy->ObjectType = c->ObjectType;
        copy->OneWay = c->OneWay;
        copy->OneWayDirection = c->OneWayDirection;
        copy->OnMatchPartner = c->OnMatchPartner;
        copy->SetMetaCollections(c->MetaCollections[0], c->MetaCollections[1]);
        for (int i = 0; i < c->Count(); ++i)
            copy->AddItem()->Assign(c->GetItems(i));
        // The counters and the load state are set after the items are filled in, so the source's
        // values stand whatever the filling did to them.
        copy->SourceOnlyCount = c->SourceOnlyCount;
        copy->TargetOnlyCount = c->TargetOnlyCount;
        copy->DifferentCount = c->DifferentCount;
        copy->IdenticalCount = c->IdenticalCount;
        copy->LoadState = c->LoadState;
        // Only a finished copy enters the list. If an exception interrupts the loop, the partial
        // one is freed and the earlier ones remain.
        m_items.push_back(std::move(copy));
    }
}

TkvlCompareItemsCollection *
TkvlCompareCollectionsList::AddCollection(const TCollectionItemClass &itemClass, TkvlObjectType objectType,
                                          TMetaCollection *source, TMetaCollection *target,
                                          const TkvlCompareItemsCollectionClass &collectionClass)
{
    // An empty factory means the plain collection class.
    std::unique_ptr<TkvlCompareItemsCollection> c =
        collectionClass ? collectionClass(itemClass, m_owner)
                        : std::make_unique<TkvlCompareItemsCollection>(itemClass, m_owner);
    // The pointer is taken before the move, which leaves c null. The list keeps ownership, so the
    // returned pointer is valid only as long as the collection stays in it.
    TkvlCompareItemsCollection *raw = c.get();
    m_items.push_back(std::move(c));
    raw->ObjectType = objectType;
    raw->SetMetaCollections(source, target);
    return raw;
}
