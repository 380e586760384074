/*
 * Holds the captions, names and image numbers of object types and properties, and the small
 * containers that collect object types. InitCompareCaptions installs a pair of callbacks with
 * their captions objects and fills one slot per type and per property id. The Ensure functions
 * answer from these slots without a lock, or fill an empty one under the lock, and the caption
 * getters build on them. All of this shares one process-wide table, so initializing or freeing it
 * again ends the life of every info object handed out before.
 */
#include "compare/DbKelvaneTypes.h"

#include "metadata/BaseMetaTypes.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <memory>

// ---------------------------------------------------------------------------
// Type containers

void TkvlObjectTypeSet::Add(TkvlObjectType type)
{
    // Duplicates are ignored and the first insertion fixes the place, so the display text lists
    // the types in the order they were first added.
    if (!m_items.contains(int(type)))
        m_items.append(int(type));
}

void TkvlObjectTypeSet::Add(std::initializer_list<TkvlObjectType> types)
{
    for (TkvlObjectType t : types)
        Add(t);
}

// Adding a set to itself changes nothing: each type is already present, so the list being walked
// does not grow.
void TkvlObjectTypeSet::Add(const TkvlObjectTypeSet &types)
{
    for (int t : types.m_items)
        Add(TkvlObjectType(t));
}

// An empty set gives an empty text. A type that the captions class does not describe makes
// EnsureObjectInfo throw, and no text is returned.
QString TkvlObjectTypeSet::GetDisplayText() const
{
    QStringList captions;
    for (int t : m_items)
        captions.append(EnsureObjectInfo(TkvlObjectType(t)).GetCaption());
    return captions.join(QStringLiteral(", "));
}

void AddTouchedType(TkvlObjectTypeArr &types, TkvlObjectType type)
{
    if (!types.contains(type))
        types.append(type);
}

// ---------------------------------------------------------------------------
// The base captions class

namespace
{

// One row per object type: the resource key and English caption for localizing, and the image kind
// that GetTreeImageIndex translates.
struct TTypeCaption {
    int type;
    const char *key;
    const char *caption;
    int imageKind;
    // Null where the name is the same as the caption; the TdbObjectInfo constructor then copies
    // the caption.
    const char *name;
};

// The numbers have gaps, and a type without a row, such as 11, counts as not described. Types 3
// and 61 share key and caption, so only the name ViewFields tells them apart. A new image kind
// also needs an entry in GetTreeImageIndex, or its tree image is -1.
const TTypeCaption kBaseTypes[] = {
    {0, "sUnknown", "Unknown", -1, nullptr},
    {1, "sDatabaseProperties", "Database Properties", 0, nullptr},
    {2, "sTables", "Tables", 36, nullptr},
    {3, "sFieldList", "Fields", 43, nullptr},
    {4, "sIndices", "Indices", 44, nullptr},
    {5, "sTriggerList", "Triggers", 74, nullptr},
    {6, "sForeignKeyList", "Foreign keys", 45, nullptr},
    {7, "sViewList", "Views", 37, nullptr},
    {8, "sProcedureList", "Procedures", 38, nullptr},
    {9, "sFunctionList", "Functions", 39, nullptr},
    {10, "sUDFList", "UDFs", 40, nullptr},
    {16, "sTablespaceList", "Tablespaces", 79, nullptr},
    {35, "sUserList", "Users", 83, nullptr},
    {38, "sSynonymList", "Synonyms", 111, nullptr},
    {41, "sRuleList", "Rules", 72, nullptr},
    {43, "sSequenceList", "Sequences", 73, nullptr},
    {44, "sTypeList", "Types", 68, nullptr},
    {45, "sAggregateList", "Aggregates", 69, nullptr},
    {46, "sOperatorList", "Operators", 71, nullptr},
    {48, "sDomainList", "Domains", 78, nullptr},
    {49, "sSchemaList", "Schemas", 77, nullptr},
    {52, "sRoleList", "Roles", 84, nullptr},
    {53, "sConstraintList", "Constraints", 19, nullptr},
    {55, "sUDTList", "UDTs", 78, nullptr},
    {56, "sDefaultList", "Defaults", 86, nullptr},
    {57, "sCheckList", "Checks", 76, nullptr},
    {58, "sEventList", "Events", 138, nullptr},
    {61, "sFieldList", "Fields", 43, "ViewFields"},
};

// A property has no image and no separate name, so its id leads only to a resource key and an
// English caption.
struct TPropCaption {
    int id;
    const char *key;
    const char *caption;
};

// Ids must be unique, because the index built from these rows keeps only the last row of an id.
// Keys may repeat: 29 and 48 both use sDeleteAction.
const TPropCaption kBaseProps[] = {
    {1, "sDescription", "Description"},
    {2, "sType", "Type"},
    {10, "sFieldSize", "Size"},
    {11, "sPrecision", "Precision"},
    {12, "sAutoincrement", "Autoincrement"},
    {13, "sUnique", "Unique"},
    {14, "sDefault", "Default"},
    {15, "sValues", "Values"},
    {24, "sPrimary", "Primary"},
    {25, "sFields", "Fields"},
    {26, "sLength", "Length"},
    {27, "sOrder", "Order"},
    {28, "sNotNull", "Not Null"},
    {29, "sDeleteAction", "Delete Action"},
    {30, "sUpdateAction", "Update Action"},
    {31, "sReturns", "Returns"},
    {32, "sLibraryName", "Library Name"},
    {33, "sAggregate", "Aggregate"},
    {37, "sDefinition", "Definition"},
    {38, "sReturntype", "Return Type"},
    {39, "sBody", "Body"},
    {40, "sEvent", "Event"},
    {41, "sOwner", "Owner"},
    {42, "sTablespaceCmp", "Tablespace"},
    {43, "sIndex", "Index"},
    {46, "sForeignTable", "Foreign Table"},
    {47, "sRefFields", "Reference Fields"},
    {48, "sDeleteAction", "Delete Action"},
    {51, "sFunction", "Function"},
    {53, "sIncrement", "Increment"},
    {54, "sMinValue", "Min Value"},
    {55, "sMaxValue", "Max Value"},
    {57, "sTemporary", "Temporary"},
    {59, "sSynonym", "Synonym"},
    {69, "sStorage", "Storage"},
    {74, "sFinalType", "Final Type"},
    {85, "sCondition", "Condition"},
    {86, "sAction", "Action"},
    {89, "sArguments", "Arguments"},
    {90, "sEnabled", "Enabled"},
    {92, "sSchema", "Schema"},
    {93, "sDomain", "Domain"},
    {94, "sCheck", "Check"},
    {95, "sCharset", "Charset"},
    {96, "sScale", "Scale"},
    {97, "sCollation", "Collation"},
    {101, "sActive", "Active"},
    {104, "sInputParams", "Input Params"},
    {105, "sOutputParams", "Output Params"},
    {106, "sValue", "Value"},
    {116, "sFillFactor", "Fill Factor"},
    {117, "sClustered", "Clustered"},
    {120, "sName", "Name"},
    {161, "sDefaultValue", "Default Value"},
    {172, "sEventType", "Event Type"},
    {191, "sKind", "Kind"},
    {203, "sForeignTableFields", "Foreign Table Fields"},
    {204, "sTableFields", "Table Fields"},
    {316, "sDataType", "Data Type"},
};

} // namespace

// A type without a row leaves all outputs as they were. The checked wrapper relies on that: it
// clears the key first and takes a key that is still empty as a failure.
void TBaseCompareConsts::GetObjectTypeInfo(TkvlObjectType type, QString &key, int &imageKind, QString &name,
                                           QString &caption) const
{
    for (const TTypeCaption &row : kBaseTypes) {
        if (row.type == int(type)) {
            key = QString::fromLatin1(row.key);
            caption = QString::fromLatin1(row.caption);
            imageKind = row.imageKind;
            if (row.name)
                name = QString::fromLatin1(row.name);
            return;
        }
    }
}

void TBaseCompareConsts::GetPropertyInfo(int propertyId, QString &key, QString &caption) const
{
    // Built once, on the first call, and C++ makes that initialization thread-safe. The pointers
    // stay valid because kBaseProps lives as long as the program.
    static const QHash<int, const TPropCaption *> index = [] {
        QHash<int, const TPropCaption *> h;
        for (const TPropCaption &row : kBaseProps)
            h.insert(row.id, &row);
        return h;
    }();
    if (const TPropCaption *row = index.value(propertyId)) {
        key = QString::fromLatin1(row->key);
        caption = QString::fromLatin1(row->caption);
    }
}

const TBaseCompareConsts *TBaseCompareConsts::Instance()
{
    static const TBaseCompareConsts instance;
    return &instance;
}

// ---------------------------------------------------------------------------
// The tables

namespace
{

// The callbacks and captions objects are plain fields: they are written under the lock, and the
// Ensure functions read them under it while filling a slot. The captions objects are not owned and
// must outlive their use here.
struct TCaptionTables {
    TPropertyInfoProc propertyCallback = nullptr;
    const TBaseCompareConsts *propertyConsts = nullptr;
    TObjectTypeInfoProc typeCallback = nullptr;
    const TBaseCompareConsts *typeConsts = nullptr;
    // Each slot owns its heap object, and null means not filled. The release store pairs with the
    // acquire load in the Ensure functions, so a reader that sees the pointer also sees the
    // finished object.
    std::atomic<TdbObjectInfo *> types[kvlObjectTypeCount] = {};
    std::atomic<TkvlPropertyInfo *> props[kvlPropertyIdCount] = {};
    // Serializes the filling of slots that were left empty at start-up.
    QMutex lock;
};

// A local static is made on first use, so the table is ready even for a call during the start-up
// of another source file.
TCaptionTables &Tables()
{
    static TCaptionTables tables;
    return tables;
}

// The caller holds the lock. References handed out by the Ensure functions dangle afterwards, so
// nobody may still be using one.
void FreeSlots(TCaptionTables &t)
{
    for (auto &slot : t.types)
        delete slot.exchange(nullptr);
    for (auto &slot : t.props)
        delete slot.exchange(nullptr);
}

} // namespace

// An exception from the callback leaves the constructor, so no half-filled info exists. Without a
// callback the info is made all the same, with nothing filled in. The callback runs while the
// table's non-recursive lock is held: it must not ask an Ensure function for an empty slot, which
// would wait for that lock forever.
TdbObjectInfo::TdbObjectInfo(TkvlObjectType type) : ObjectType(type)
{
    const TCaptionTables &t = Tables();
    if (t.typeCallback) {
        t.typeCallback(t.typeConsts, type, ResourceKey, ImageKind, Name, Caption, TreeImageIndex);
        if (Name.isEmpty())
            Name = Caption;
    }
}

// Localized at each call; the info itself keeps only the key and the English caption.
QString TdbObjectInfo::GetCaption() const
{
    return GetMetaLocalizedString(ResourceKey, Caption);
}

TkvlPropertyInfo::TkvlPropertyInfo(int propertyId) : PropertyId(propertyId)
{
    const TCaptionTables &t = Tables();
    if (t.propertyCallback)
        t.propertyCallback(t.propertyConsts, propertyId, ResourceKey, Caption);
}

QString TkvlPropertyInfo::GetCaption() const
{
    return GetMetaLocalizedString(ResourceKey, Caption);
}

// Turns "not described" into an exception, also when there is no captions object. Type 2 gets
// image kind 36 and from it tree image 2, while type 11 has no row in the base class and throws.
void GetObjectTypeInfoChecked(const TBaseCompareConsts *consts, TkvlObjectType type, QString &key,
                              int &imageKind, QString &name, QString &caption, int &treeImageIndex)
{
    key.clear();
    if (consts)
        consts->GetObjectTypeInfo(type, key, imageKind, name, caption);
    if (key.isEmpty())
        throw ECompareCaptionError(QStringLiteral("AObjType is not initialized"));
    treeImageIndex = GetTreeImageIndex(imageKind);
}

void GetPropertyInfoChecked(const TBaseCompareConsts *consts, int propertyId, QString &key, QString &caption)
{
    key.clear();
    if (consts)
        consts->GetPropertyInfo(propertyId, key, caption);
    if (key.isEmpty())
        throw ECompareCaptionError(QStringLiteral("APropType is not initialized"));
}

void InitCompareCaptions(TPropertyInfoProc propertyCallback, const TBaseCompareConsts *propertyConsts,
                         TObjectTypeInfoProc typeCallback, const TBaseCompareConsts *typeConsts)
{
    TCaptionTables &t = Tables();
    QMutexLocker locker(&t.lock);
    // The old infos go before the new callbacks are set, so no slot keeps a caption from the
    // previous captions class.
    FreeSlots(t);
    t.propertyCallback = propertyCallback;
    t.propertyConsts = propertyConsts;
    t.typeCallback = typeCallback;
    t.typeConsts = typeConsts;
    // Fill everything now; what the captions class does not describe stays
    // empty and fails on use.
    if (typeCallback) {
        for (int i = 0; i < kvlObjectTypeCount; ++i) {
            // The try stands inside the loop so that a gap in the numbering costs only its own
            // slot. When the constructor throws, the new expression frees the memory and the slot
            // stays null.
            try {
                t.types[i].store(new TdbObjectInfo(TkvlObjectType(i)), std::memory_order_release);
            } catch (const std::exception &) {
            }
        }
    }
    if (propertyCallback) {
        for (int i = 0; i < kvlPropertyIdCount; ++i) {
            try {
                t.props[i].store(new TkvlPropertyInfo(i), std::memory_order_release);
            } catch (const std::exception &) {
            }
        }
    }
}

void InitCompareCaptions(const TBaseCompareConsts *consts)
{
    InitCompareCaptions(&GetPropertyInfoChecked, consts, &GetObjectTypeInfoChecked, consts);
}

// Also clears the callbacks. An Ensure call after this makes infos with empty captions instead of
// failing, and they stay until the next initialization or freeing.
void FreeCompareCaptions()
{
    TCaptionTables &t = Tables();
    QMutexLocker locker(&t.lock);
    FreeSlots(t);
    t.propertyCallback = nullptr;
    t.propertyConsts = nullptr;
    t.typeCallback = nullptr;
    t.typeConsts = nullptr;
}

const TdbObjectInfo &EnsureObjectInfo(TkvlObjectType type)
{
    // Checked before the slot array is indexed; valid types run from 0 to kvlObjectTypeCount - 1.
    if (int(type) < 0 || int(type) >= kvlObjectTypeCount)
        throw ECompareCaptionError(QStringLiteral("Object type %1 is out of range").arg(int(type)));
    TCaptionTables &t = Tables();
    if (TdbObjectInfo *info = t.types[type].load(std::memory_order_acquire))
        return *info;
    QMutexLocker locker(&t.lock);
    // Looked up again under the lock, because another thread may have filled the slot between the
    // first look and the locking. Without this a second info would replace the first and leak it.
    if (TdbObjectInfo *info = t.types[type].load(std::memory_order_acquire))
        return *info;
    // The unique_ptr owns the info until the slot has it, and release then hands over ownership.
    // As a failure leaves the slot empty, the next call tries again and throws again.
    auto info = std::make_unique<TdbObjectInfo>(type); // a failure stores nothing
    t.types[type].store(info.get(), std::memory_order_release);
    return *info.release();
}

const TkvlPropertyInfo &EnsurePropertyInfo(int propertyId)
{
    if (propertyId < 0 || propertyId >= kvlPropertyIdCount)
        throw ECompareCaptionError(QStringLiteral("Property id %1 is out of range").arg(propertyId));
    TCaptionTables &t = Tables();
    if (TkvlPropertyInfo *info = t.props[propertyId].load(std::memory_order_acquire))
        return *info;
    QMutexLocker locker(&t.lock);
    if (TkvlPropertyInfo *info = t.props[propertyId].load(std::memory_order_acquire))
        return *info;
    auto info = std::make_unique<TkvlPropertyInfo>(propertyId);
    t.props[propertyId].store(info.get(), std::memory_order_release);
    return *info.release();
}

QString GetObjectTypeCaption(TkvlObjectType type)
{
    return EnsureObjectInfo(type).GetCaption();
}

// The name is not localized, unlike the caption: type 61 answers ViewFields whatever the language.
QString GetObjectTypeName(TkvlObjectType type)
{
    return EnsureObjectInfo(type).Name;
}

QString GetPropertyCaption(int propertyId)
{
    return EnsurePropertyInfo(propertyId).GetCaption();
}

// Reads the stored caption directly and so bypasses the localization that GetPropertyCaption goes
// through.
QString GetPropertyEnglishCaption(int propertyId)
{
    return EnsurePropertyInfo(propertyId).Caption;
}

// ---------------------------------------------------------------------------
// Images. The numbers index the application's image list; only the image
// kinds that the object types in use name have entries.

int GetTreeImageIndex(int imageKind)
{
    // Maps an image kind to a tree image: 36 gives 2 and 138 gives 43. Since 0 is a real image
    // here (kind 226), only -1 can stand for none.
    static const QHash<int, int> table = {
        {0, 1},    {19, 11},  {36, 2},   {37, 28},  {38, 26},  {39, 27},  {40, 3},   {43, 4},   {44, 5},
        {45, 7},   {68, 29},  {69, 30},  {71, 31},  {72, 32},  {73, 33},  {74, 6},   {76, 8},   {77, 63},
        {78, 34},  {79, 35},  {83, 10},  {84, 9},   {86, 36},  {104, 37}, {106, 38}, {111, 39}, {112, 40},
        {113, 41}, {114, 42}, {138, 43}, {226, 0},  {286, 44}, {288, 45}, {290, 46}, {292, 47}, {316, 48},
        {318, 49}, {320, 50}, {322, 51}, {324, 52}, {326, 53},
    };
    return table.value(imageKind, -1);
}

int GetObjectImageIndex(int imageKind, int action)
{
    // One image for the object itself and one for each action on it; -1 where there is none.
    struct TRow {
        int object, create, edit, drop;
    };
    // The columns are object, create, edit, drop, while in most rows the drop image is numbered
    // before the edit image: kind 36 has create 355, edit 357 and drop 356. Kinds 4 and 44 run
    // straight on as 148, 149, 150, so a new row cannot be filled in by counting up.
    static const QHash<int, TRow> table = {
        {0, {4, -1, -1, -1}},       {1, {99, -1, -1, -1}},      {2, {13, 355, 357, 356}},
        {3, {-1, 706, 710, 708}},   {4, {-1, 148, 149, 150}},   {36, {13, 355, 357, 356}},
        {37, {14, 358, 360, 359}},  {38, {15, 361, 363, 362}},  {39, {16, 364, 366, 365}},
        {40, {17, 367, 369, 368}},  {43, {18, 706, 710, 708}},  {44, {19, 148, 149, 150}},
        {45, {20, 151, 153, 152}},  {69, {21, 370, 372, 371}},  {72, {22, 373, 375, 374}},
        {73, {23, 376, 378, 377}},  {74, {24, 379, 381, 380}},  {76, {25, 382, 384, 383}},
        {77, {26, 385, 387, 386}},  {78, {27, 388, 390, 389}},  {83, {28, 391, 393, 392}},
        {86, {29, 394, 396, 395}},  {104, {30, 397, 399, 398}}, {106, {31, 400, 402, 401}},
        {111, {32, 403, 405, 404}}, {112, {33, 406, 408, 407}}, {113, {34, 409, 411, 410}},
        {114, {35, 412, 414, 413}}, {286, {36, 415, 417, 416}}, {288, {37, 418, 420, 419}},
        {290, {38, 421, 423, 422}}, {292, {39, 424, 426, 425}}, {316, {40, 427, 429, 428}},
        {318, {41, 430, 432, 431}}, {320, {42, 433, 435, 434}}, {322, {43, 436, 438, 437}},
        {324, {44, 439, 441, 440}}, {326, {45, 442, 444, 443}},
    };
    // Searched with constFind rather than value, which would answer a missing kind with a row of
    // zeros, and 0 would pass for an image number.
    auto it = table.constFind(imageKind);
    if (it == table.constEnd())
        return -1;
    switch (action) {
    case oiaObject:
        return it->object;
    case oiaCreate:
        return it->create;
    case oiaEdit:
        return it->edit;
    case oiaDelete:
        return it->drop;
    // An unknown action is answered like an unknown kind, with no image.
    default:
        return -1;
    }
}
