/*
 * Gives items an identity of namespace, name and object id, and finds them by it through two hash
 * tables of their collection: one over the whole identity, one over the name alone. An identity
 * change takes the item out of both tables, stores the new values and files it again. Hashing
 * ignores case in every collection; the traits then compare the real texts under the collection's
 * case rule. Keys and items must be hashed from the same parts with the same factors, or lookups
 * miss. The tables are made on first use, and before that lookups find nothing.
 */
#include "metadata/NamedItems.h"

#include "metadata/BaseMetaTypes.h"
#include "metadata/CachedCast.h"

#include <QSet>
#include <QVarLengthArray>

namespace
{

// Initial bucket count of a name table; it grows with its items.
constexpr int kInitialBuckets = 17;

using HashBuffer = QVarLengthArray<char16_t, 128>;

// Appends `text` upper-cased after Unicode case folding, so that texts equal
// under case-insensitive comparison give equal hash texts.
void appendUpper(HashBuffer &out, const QString &text)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char16_t c = p[i];
        // ASCII letters are converted directly, without the Unicode tables.
        if (c < 0x80) {
            out.append(c >= 'a' && c <= 'z' ? char16_t(c - 32) : c);
            continue;
        }
        char32_t cp = c;
        // A surrogate pair is joined into one code point, because its halves have no case of their
        // own; the index moves past the second half. A lone surrogate is taken as it is.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1]))
            cp = QChar::surrogateToUcs4(c, p[++i]);
        // Folding first brings together letters that upper-casing alone may keep apart; the final
        // and the normal small sigma both end as the capital sigma.
        cp = QChar::toUpper(QChar::toCaseFolded(cp));
        if (QChar::requiresSurrogates(cp)) {
            out.append(QChar::highSurrogate(cp));
            out.append(QChar::lowSurrogate(cp));
        } else {
            out.append(char16_t(cp));
        }
    }
}

void appendObjectId(HashBuffer &out, qint32 objectId)
{
    // A negative id adds nothing to the text, so items without an id are hashed by their names
    // alone.
    if (objectId < 0)
        return;
    static const char16_t digits[] = u"0123456789ABCDEF";
    char16_t tmp[8];
    int n = 0;
    quint32 v = quint32(objectId);
    // Digits come out lowest first and are written back in reverse. Id 10 gives A, is padded to
    // two digits and becomes 0A; id 0 becomes 00. Eight places hold any 32-bit value.
    do {
        tmp[n++] = digits[v & 15];
        v >>= 4;
    } while (v);
    if (n < 2)
        tmp[n++] = u'0';
    while (n)
        out.append(tmp[--n]);
}

void buildHashText(HashBuffer &out, const QString *nameSpace, const QString &name, qint32 objectId)
{
    if (nameSpace)
        appendUpper(out, *nameSpace);
    // The dot is written even without a namespace. Namespace dbo, id 10 and name t1 give DBO.0AT1.
    // Different identities may give the same text, which costs only an extra comparison, since
    // Matches checks the fields one by one.
    out.append(u'.');
    appendObjectId(out, objectId);
    appendUpper(out, name);
}

quint32 hashUnits(const char16_t *p, qsizetype n, quint32 factor1, quint32 factor2)
{
    // Takes two UTF-16 units at a time as one 32-bit word and feeds the words to the two sums in
    // turn. An odd last unit gets a zero upper half: the single letter A (65) gives 65 * factor1.
    // Unsigned overflow wraps and is part of the hash.
    quint32 acc[2] = {0, 0};
    int which = 0;
    for (qsizetype i = 0; i < n; i += 2) {
        const quint32 word = quint32(p[i]) | (i + 1 < n ? quint32(p[i + 1]) << 16 : 0u);
        quint32 &a = acc[which];
        a = word ^ (a * 33u + (a >> 27));
        which ^= 1;
    }
    return acc[0] * factor1 + acc[1] * factor2;
}

} // namespace

// ---- TMetaNamedItem ----

TMetaNamedItem::TMetaNamedItem(TCollection *collection)
    : TCollectionItem(collection), m_named(CachedDynamicCast<TMetaNamedItemCollection>(collection))
{
}

TMetaNamedItem::~TMetaNamedItem()
{
    // Only an item that never joined its collection is still filed here (a
    // listed item leaves the table when it leaves the collection).
    if (m_node.Linked && m_named)
        m_named->UnfileItem(this);
}

QString TMetaNamedItem::HashText(const QString &nameSpace, const QString &name, qint32 objectId)
{
    // Joins the parts in their given case. The tables hash the upper-cased form that GetHashText
    // returns, so HashCode of this text equals a table hash only when the parts are already in
    // that form.
    return nameSpace + u'.' + FormatObjectId(objectId) + name;
}

QString TMetaNamedItem::FormatObjectId(qint32 objectId)
{
    if (objectId < 0)
        return QString();
    // Must give the same digits as appendObjectId, for example 0A for 10.
    return QString::number(objectId, 16).toUpper().rightJustified(2, u'0');
}

quint32 TMetaNamedItem::HashCode(const QString &text, quint32 factor1, quint32 factor2)
{
    return hashUnits(reinterpret_cast<const char16_t *>(text.constData()), text.size(), factor1, factor2);
}

void TMetaNamedItem::SetName(const QString &value)
{
    ChangeIdentity(m_nameSpace, value, m_objectId);
}

void TMetaNamedItem::SetNameSpace(const QString &value)
{
    ChangeIdentity(value, m_name, m_objectId);
}

void TMetaNamedItem::SetObjectId(qint32 value)
{
    ChangeIdentity(m_nameSpace, m_name, value);
}

void TMetaNamedItem::Rename(const QString &nameSpace, const QString &name)
{
    // Changing both parts in one call files the item once and never under a half-changed identity.
    ChangeIdentity(nameSpace, name, m_objectId);
}

void TMetaNamedItem::SetIdentity(const QString &name, const QString &nameSpace, qint32 objectId)
{
    // The name comes first here but the namespace first in ChangeIdentity; both are strings, so a
    // mix-up would compile.
    ChangeIdentity(nameSpace, name, objectId);
}

void TMetaNamedItem::ChangeIdentity(const QString &nameSpace, const QString &name, qint32 objectId)
{
    const bool sameNameSpace = m_nameSpace == nameSpace;
    const bool sameName = m_name == name;
    const bool sameId = m_objectId == objectId;
    TMetaNamedItemCollection *c = m_named;
    // In a collection without namespaces a new namespace alone is not even stored; together with a
    // new name or id it is.
    if (sameName && sameId && (sameNameSpace || (c && !c->UsesNameSpaces())))
        return;
    // Must happen while the fields still hold the old values, because the tables compute an item's
    // hash from its current fields.
    if (c)
        c->UnfileItem(this);
    if (!sameNameSpace)
        m_nameSpace = nameSpace;
    if (!sameName)
        m_name = name;
    if (!sameId)
        m_objectId = objectId;
    // This also files an item that was made for a collection but had no identity until now.
    if (c)
        c->FileItem(this);
}

void TMetaNamedItem::SetCollection(TCollection *value)
{
    if (!value) {
        // The tables are reached through m_named, so the item leaves them before that pointer is
        // cleared.
        if (m_node.Linked && m_named)
            m_named->UnfileItem(this);
        TCollectionItem::SetCollection(value);
        m_named = nullptr;
    } else {
        // An item joins the collection it was made for, whose cast it holds.
        const bool known = m_named && value == GetCollection();
        TCollectionItem::SetCollection(value);
        if (!known)
            m_named = dynamic_cast<TMetaNamedItemCollection *>(value);
        // An item given its identity before it had a collection is filed now.
        if (m_named && !m_node.Linked && HasIdentity())
            m_named->FileItem(this);
    }
    // Called last, when m_named and the tables already reflect the new collection.
    CollectionChanged(value);
}

QString TMetaNamedItem::GetFullName(bool formatted, bool withSuffix) const
{
    const TMetaNamedItemCollection *c = m_named;
    QString result;
    // The namespace appears only when the item has one and its collection uses them. With the
    // format [%s] and a dot as separator, t1 in dbo gives [dbo].[t1] formatted and dbo.t1
    // otherwise.
    if (!m_nameSpace.isEmpty() && c && c->UsesNameSpaces()) {
        const QString format = c->GetNameFormat();
        const QString separator = c->GetSeparator();
        result = formatted ? TMetaNamedItemCollection::FormatName(format, m_nameSpace) + separator +
                                 TMetaNamedItemCollection::FormatName(format, GetName())
                           : m_nameSpace + separator + GetName();
    } else {
        result =
            formatted && c ? TMetaNamedItemCollection::FormatName(c->GetNameFormat(), GetName()) : GetName();
    }
    if (withSuffix)
        result += GetNameSuffix(formatted);
    return result;
}

QString TMetaNamedItem::GetHashText() const
{
    HashBuffer buffer;
    // Without a collection there is no setting to ask, and the namespace is included, as in
    // ItemHash.
    const bool withNameSpace = !m_named || m_named->HashesNameSpaces();
    buildHashText(buffer, withNameSpace ? &m_nameSpace : nullptr, m_name, m_objectId);
    return QString(reinterpret_cast<const QChar *>(buffer.constData()), buffer.size());
}

void TMetaNamedItem::Assign(const TPersistent *source)
{
    if (auto *other = dynamic_cast<const TMetaNamedItem *>(source)) {
        // Goes through SetIdentity rather than the fields, so that an item already in a collection
        // is filed under its new identity.
        SetIdentity(other->GetName(), other->m_nameSpace, other->m_objectId);
        Data = other->Data;
        return;
    }
    TCollectionItem::Assign(source);
}

// ---- TFullNameHashTraits ----

bool TFullNameHashTraits::Matches(const void *key, IDLListItemAdapter *adapter) const
{
    const auto *k = static_cast<const TFullNameHashSource *>(key);
    const auto *item = static_cast<TMetaNamedItem *>(adapter);
    // The id must be equal even when it is -1: a key without an id does not find an item that has
    // one.
    if (item->m_objectId != k->ObjectId)
        return false;
    const TMetaNamedItemCollection *c = item->m_named;
    const bool withNameSpace = !c || c->HashesNameSpaces();
    // Foo and FOO have the same hash text, so in a case-sensitive collection they are told apart
    // only here. The namespace is left out of the comparison exactly where it is left out of the
    // hash.
    if (!c || c->IsCaseSensitive())
        return item->m_name == k->Name && (!withNameSpace || item->m_nameSpace == k->NameSpace);
    return item->m_name.compare(k->Name, Qt::CaseInsensitive) == 0 &&
           (!withNameSpace || item->m_nameSpace.compare(k->NameSpace, Qt::CaseInsensitive) == 0);
}

quint32 TFullNameHashTraits::KeyHash(const void *key) const
{
    const auto *k = static_cast<const TFullNameHashSource *>(key);
    HashBuffer buffer;
    // The namespace is hashed exactly where the items' namespaces are.
    buildHashText(buffer, m_collection->HashesNameSpaces() ? &k->NameSpace : nullptr, k->Name, k->ObjectId);
    // The factors come from the key and must be those of the item class, which ItemHash uses;
    // MakeKey fills them that way.
    return hashUnits(buffer.constData(), buffer.size(), k->Factor1, k->Factor2);
}

quint32 TFullNameHashTraits::ItemHash(IDLListItemAdapter *adapter) const
{
    const auto *item = static_cast<TMetaNamedItem *>(adapter);
    HashBuffer buffer;
    // Has to choose the parts as KeyHash does; a difference would put items where no key looks for
    // them.
    const bool withNameSpace = !item->m_named || item->m_named->HashesNameSpaces();
    buildHashText(buffer, withNameSpace ? &item->m_nameSpace : nullptr, item->m_name, item->m_objectId);
    const TMetaNamedItemClass &cls = m_collection->NamedItemClass();
    return hashUnits(buffer.constData(), buffer.size(), cls.HashFactor1(), cls.HashFactor2());
}

// ---- TNameOnlyHashTraits ----

bool TNameOnlyHashTraits::Matches(const void *key, IDLListItemAdapter *adapter) const
{
    const auto *name = static_cast<const QString *>(key);
    const auto *item = static_cast<TMetaNamedItem *>(adapter);
    const TMetaNamedItemCollection *c = item->m_named;
    // Namespace and id play no part, so one name can match several items.
    return !c || c->IsCaseSensitive() ? item->m_name == *name
                                      : item->m_name.compare(*name, Qt::CaseInsensitive) == 0;
}

quint32 TNameOnlyHashTraits::KeyHash(const void *key) const
{
    HashBuffer buffer;
    appendUpper(buffer, *static_cast<const QString *>(key));
    const TMetaNamedItemClass &cls = m_collection->NamedItemClass();
    return hashUnits(buffer.constData(), buffer.size(), cls.HashFactor1(), cls.HashFactor2());
}

quint32 TNameOnlyHashTraits::ItemHash(IDLListItemAdapter *adapter) const
{
    // Hashing the item's name as if it were a key keeps both sides equal by construction.
    return KeyHash(&static_cast<TMetaNamedItem *>(adapter)->m_name);
}

// ---- TMetaNamedItemCollection ----

TMetaNamedItemCollection::TMetaNamedItemCollection(const TMetaNamedItemClass &itemClass)
    : TMovableCollection(itemClass), m_namedClass(&itemClass)
{
}

TMetaNamedItemCollection::~TMetaNamedItemCollection()
{
    // Unlinks every node; the items are freed afterwards by the base.
    m_hash.reset();
    m_nameHash.reset();
}

TFullNameHashTable *TMetaNamedItemCollection::HashTable()
{
    if (!m_hash) {
        // A class asking for 1000 buckets starts with 17, one asking for 7 starts with 7, so small
        // collections stay small.
        const int size = std::min(m_namedClass->HashTableSize(), kInitialBuckets);
        m_hash = std::make_unique<TFullNameHashTable>(size, new TFullNameHashTraits(this), 1, true);
        m_nameHash = std::make_unique<THashTableBase>(size, new TNameOnlyHashTraits(this), 2, true);
    }
    return m_hash.get();
}

void TMetaNamedItemCollection::FileItem(TMetaNamedItem *item)
{
    // HashTable makes both tables together, so it has to be called before m_nameHash is touched.
    // An item is in both tables or in neither.
    HashTable()->Add(item);
    m_nameHash->Add(item);
}

void TMetaNamedItemCollection::UnfileItem(TMetaNamedItem *item)
{
    HashTable()->Remove(item);
    m_nameHash->Remove(item);
}

// Needed whenever the hash of filed items changes without a change of their own fields, for
// example when HashesNameSpaces starts to answer differently; until then lookups may search the
// wrong buckets.
void TMetaNamedItemCollection::RehashItems()
{
    if (m_hash)
        m_hash->Rehash();
    if (m_nameHash)
        m_nameHash->Rehash();
}

QString TMetaNamedItemCollection::FormatName(const QString &format, const QString &part)
{
    QString result;
    result.reserve(format.size() + part.size());
    for (qsizetype i = 0; i < format.size(); ++i) {
        // Inserted text is not scanned again, so a percent sign within a name stays as it is. A
        // doubled percent sign gives one; any other sequence, or a percent sign at the end, is
        // copied unchanged.
        if (format[i] == u'%' && i + 1 < format.size()) {
            const QChar next = format[i + 1];
            if (next == u's') {
                result += part;
                ++i;
                continue;
            }
            if (next == u'%') {
                result += u'%';
                ++i;
                continue;
            }
        }
        result += format[i];
    }
    return result;
}

TFullNameHashSource TMetaNamedItemCollection::MakeKey(const QString &name, const QString &nameSpace,
                                                      qint32 objectId) const
{
    TFullNameHashSource key;
    key.Name = name;
    key.NameSpace = nameSpace;
    key.ObjectId = objectId;
    // Before the tables exist the class's own size stands in. The hash and the comparison of
    // TFullNameHashTraits do not read this field.
    key.Size = m_hash ? m_hash->BucketCount() : m_namedClass->HashTableSize();
    key.Factor1 = m_namedClass->HashFactor1();
    key.Factor2 = m_namedClass->HashFactor2();
    return key;
}

TMetaNamedItem *TMetaNamedItemCollection::FindItem(const QString &name, const QString &nameSpace,
                                                   qint32 objectId)
{
    if (!m_hash)
        return nullptr;
    const TFullNameHashSource key =
        MakeKey(name, UsesNameSpaces() && HashesNameSpaces() ? nameSpace : QString(), objectId);
    IDLListItemAdapter *found = nullptr;
    return m_hash->Find(&key, found) ? static_cast<TMetaNamedItem *>(found) : nullptr;
}

bool TMetaNamedItemCollection::FindAllNamed(const QString &name, std::vector<TMetaNamedItem *> &items) const
{
    items.clear();
    if (!m_nameHash)
        return false;
    // Reused: pairing asks for every sub-object's name.
    thread_local std::vector<IDLListItemAdapter *> found;
    m_nameHash->FindAll(&name, found);
    // The pointers are copied out of the shared buffer, so a later call on the same thread does
    // not disturb this result.
    items.reserve(found.size());
    for (IDLListItemAdapter *a : found)
        items.push_back(static_cast<TMetaNamedItem *>(a));
    return !items.empty();
}

bool TMetaNamedItemCollection::FindAllEqual(const QString &name, const QString &nameSpace, qint32 objectId,
                                            std::vector<TMetaNamedItem *> &items)
{
    items.clear();
    if (!m_hash)
        return false;
    // The namespace goes into the key as given, unlike in FindItem; where namespaces are not
    // hashed the traits ignore it.
    const TFullNameHashSource key = MakeKey(name, nameSpace, objectId);
    std::vector<IDLListItemAdapter *> found;
    m_hash->FindAll(&key, found);
    items.reserve(found.size());
    for (IDLListItemAdapter *a : found)
        items.push_back(static_cast<TMetaNamedItem *>(a));
    return !items.empty();
}

TMetaNamedItem *TMetaNamedItemCollection::FindByQualifiedName(const QString &text, qint32 objectId)
{
    // Without namespaces the whole text is the name, and separators inside it are not split.
    if (!UsesNameSpaces())
        return FindItem(text, QString(), objectId);
    const QString separator = GetSeparator();
    QString name = StripQualifier(text, separator);
    QString nameSpace = ExtractQualifier(text, separator);
    if (TMetaNamedItem *item = FindItem(name, nameSpace, objectId))
        return item;
    // Second try for a namespace that itself contains the separator. If the first split of a.b.c
    // looked for b.c in a, this one looks for c in a.b. No further split is tried.
    if (!separator.isEmpty() && name.contains(separator)) {
        nameSpace = nameSpace + separator + ExtractQualifier(name, separator);
        name = StripQualifier(name, separator);
        return FindItem(name, nameSpace, objectId);
    }
    return nullptr;
}

int TMetaNamedItemCollection::IndexOfName(const QString &text, qint32 objectId)
{
    TMetaNamedItem *item = FindByQualifiedName(text, objectId);
    return item ? item->GetIndex() : -1;
}

void TMetaNamedItemCollection::AssignItems(const TPersistent *source)
{
    auto *other = dynamic_cast<const TCollection *>(source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    AssignItemsOneByOne(*other);
}

void TMetaNamedItemCollection::Assign(const TPersistent *source)
{
    // Copying a collection onto itself returns before any item is touched.
    if (source == this)
        return;
    BeginUpdate();
    try {
        AssignItems(source);
    } catch (...) {
        // Each BeginUpdate needs its EndUpdate also when the copy throws, or the collection would
        // stay in its updating state.
        EndUpdate();
        throw;
    }
    EndUpdate();
    // Reached only after a complete copy; a copy that throws leaves without it.
    ResetChanged();
}

void TMetaNamedItemCollection::ResetModifications(bool keep)
{
    if (!keep)
        ResetChanged();
}

void TMetaNamedItemCollection::FillStrings(QStringList &strings, bool clear, const QString &nameSpace,
                                           QStringList *userNames)
{
    // Emptied whatever clear says, while strings may keep its earlier entries.
    if (userNames)
        userNames->clear();
    if (clear)
        strings.clear();
    const bool caseSensitive = IsCaseSensitive();
    QSet<QString> listed;
    for (int i = 0; i < Count(); ++i) {
        TMetaNamedItem *item = GetItem(i);
        // Compared exactly, even in a collection that ignores case.
        if (!nameSpace.isEmpty() && nameSpace != item->GetNameSpace())
            continue;
        const QString fullName = item->GetFullName(false, false);
        // With a namespace given, its items are listed by bare name, but userNames still gets full
        // names: t1 in one list, dbo.t1 in the other. System objects are missing from userNames,
        // so positions in the two lists need not agree.
        const QString entry = nameSpace.isEmpty() ? fullName : item->GetName();
        // Duplicates are told apart by the text that is listed.
        if (caseSensitive) {
            if (listed.contains(entry))
                continue;
            listed.insert(entry);
        }
        strings << entry;
        if (userNames && !item->IsSystemObject())
            *userNames << fullName;
    }
}

TMetaNamedItem *TMetaNamedItemCollection::PlaceSorted(TMetaNamedItem *item)
{
    // Deleting by the index of an item of another collection would free the
    // wrong item.
    if (!item || item->GetCollection() != this || item->GetIndex() < 0)
        throw Exception(QStringLiteral("The item to place is not in this collection"));
    const QString name = item->GetName();
    const QString nameSpace = item->GetNameSpace();
    int place = -1;
    for (int i = 0; i < Count(); ++i) {
        TMetaNamedItem *other = GetItem(i);
        if (other == item)
            continue;
        const QString otherName = other->GetName();
        // Finds the first other item that sorts after this one, by name and then by namespace.
        // QString compares code units, so B comes before a.
        if (name < otherName || (name == otherName && nameSpace < other->GetNameSpace())) {
            place = i;
            break;
        }
    }
    // The item stays when no other sorts after it or when the one that does already follows it
    // directly.
    if (place < 0 || place == item->GetIndex() + 1)
        return item;
    // The move is made by a copy and a delete. With a, c, d, b the copy of b goes in at 1 and the
    // old b shifts from 3 to 4, which is why its index is read again for the delete. The pointer
    // passed in is then no longer valid, and callers must go on with the returned item.
    auto *copy = static_cast<TMetaNamedItem *>(Insert(place));
    copy->Assign(item);
    copy->ForgetModifications();
    Delete(item->GetIndex());
    return copy;
}

void TMetaNamedItemCollection::AppendItems(const TCollection *source)
{
    if (!source)
        return;
    // Counted first, so that appending a collection to itself ends.
    const int count = source->Count();
    BeginUpdate();
    try {
        // Add makes the new item in this collection first, so Assign files it in this collection's
        // tables.
        for (int i = 0; i < count; ++i)
            Add()->Assign(source->GetItem(i));
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TMetaNamedItemCollection::WalkItems(const TForEachProc &proc, int tag)
{
    std::unique_ptr<TMovableCollectionEnumerator> e = GetEnumerator();
    bool stop = false;
    // The stop flag is tested before the enumerator moves, so a callback that sets it is the last
    // one called.
    while (!stop && e->MoveNext())
        proc(static_cast<TMetaNamedItem *>(e->GetCurrent()), e->GetIndex(), tag, stop);
}
