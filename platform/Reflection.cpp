/*
 * Describes the declared properties of a gadget class through Qt's meta-object data and reads or
 * writes them as ordinals, strings, floats, string lists or text. Each TPropInfo settles its kind,
 * its enumeration table and its default once, at construction, and the accessors then branch on
 * that kind. Text goes through GetAsText and SetAsText, which hand over to the typed accessors,
 * and every write ends in Set. Property lists are built on first use per class and kept in a cache
 * under a mutex. The end of the file holds assignment between persistent objects and the ownership
 * tree of components.
 */
#include "platform/Reflection.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace kv
{

namespace
{

// Position of the only set bit, or -1 when the mask is zero, negative or has several bits. 8 & 7
// is 0, so 8 gives 3; 12 & 11 is 8, so 12 gives -1. The loop relies on this guard: with a zero
// mask it would never meet its end condition.
int BitIndex(int mask)
{
    if (mask <= 0 || (mask & (mask - 1)) != 0)
        return -1;
    int k = 0;
    while ((mask >> k) != 1)
        ++k;
    return k;
}

// The lookup also covers base classes and starts at the most derived one, so a subclass can
// restate an entry for a property it inherits. A missing key gives an empty string.
QString ClassInfo(const QMetaObject *mo, const QByteArray &key)
{
    const int i = mo->indexOfClassInfo(key.constData());
    return i < 0 ? QString() : QString::fromUtf8(mo->classInfo(i).value());
}

// The integer stored in an enumeration or flags value, whatever its size.
int RawInt(const QVariant &v)
{
    int n = 0;
    // The size decides how many bytes may be read. One- and two-byte values are sign-extended, so
    // a stored byte 0xFF gives -1; an invalid variant has size 0 and gives 0.
    const qsizetype size = v.metaType().sizeOf();
    if (size == 1)
        n = *static_cast<const qint8 *>(v.constData());
    else if (size == 2)
        n = *static_cast<const qint16 *>(v.constData());
    else if (size >= 4)
        std::memcpy(&n, v.constData(), sizeof n);
    return n;
}

} // namespace

// ---------------------------------------------------------------------------
// TEnumInfo

TEnumInfo TEnumInfo::Boolean()
{
    TEnumInfo e;
    e.m_valid = true;
    e.m_typeName = QStringLiteral("Boolean");
    e.m_names = {QStringLiteral("False"), QStringLiteral("True")};
    e.m_values = {0, 1};
    return e;
}

// Builds a table indexed by ordinal, in which m_names and m_values always have the same length. An
// invalid meta-enum gives back an info that is not marked valid.
TEnumInfo TEnumInfo::FromMetaEnum(const QMetaEnum &metaEnum)
{
    TEnumInfo e;
    if (!metaEnum.isValid())
        return e;
    e.m_valid = true;
    e.m_typeName = QString::fromLatin1(metaEnum.enumName());
    if (metaEnum.isFlag()) {
        // A set: each single-bit key is the member of that bit's ordinal.
        for (int i = 0; i < metaEnum.keyCount(); ++i) {
            // Combined keys and zero keys have no single bit, so they get no ordinal: a key worth
            // 6 is skipped, while keys worth 2 and 4 become ordinals 1 and 2.
            const int k = BitIndex(metaEnum.value(i));
            if (k < 0 || k > 31)
                continue;
            // Ordinals without a key are padded with an empty name and the value 0. If the first
            // key is worth 4, k is 2 and entries 0 and 1 are padding until a later key fills them.
            while (e.m_names.size() <= k) {
                e.m_names.append(QString());
                e.m_values.append(0);
            }
            e.m_names[k] = QString::fromLatin1(metaEnum.key(i));
            e.m_values[k] = metaEnum.value(i);
        }
    } else {
        // An enumeration: ordinals are the values, which run from 0.
        for (int i = 0; i < metaEnum.keyCount(); ++i) {
            const int v = metaEnum.value(i);
            // The table has one entry per ordinal up to the largest, so this bound caps it at
            // 65536 entries. Keys outside the range are left out.
            if (v < 0 || v > 0xFFFF)
                continue;
            // Each padded entry takes its own index as its value. With keys worth 0 and 3,
            // ordinals 1 and 2 exist with empty names and the values 1 and 2.
            while (e.m_names.size() <= v) {
                e.m_names.append(QString());
                e.m_values.append(int(e.m_values.size()));
            }
            // When two keys share a value, the first declared names the ordinal; the later alias
            // is dropped and Ordinal will not find it.
            if (e.m_names[v].isEmpty())
                e.m_names[v] = QString::fromLatin1(metaEnum.key(i));
        }
    }
    return e;
}

QString TEnumInfo::Name(int ordinal) const
{
    if (ordinal < 0 || ordinal >= m_names.size())
        return QString();
    return m_names.at(ordinal);
}

int TEnumInfo::Ordinal(const QString &name) const
{
    // Padding entries have empty names, so an empty search text would otherwise match the first
    // gap.
    if (name.isEmpty())
        return -1;
    for (int i = 0; i < m_names.size(); ++i)
        if (m_names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// ---------------------------------------------------------------------------
// TPropInfo

TPropInfo::TPropInfo(const QMetaObject *owner, int index) : m_meta(owner->property(index))
{
    // The kind and the enumeration table must be set before the default is read below, because
    // parsing the default uses both.
    m_name = QString::fromLatin1(m_meta.name());
    const QMetaType type = m_meta.metaType();
    // Enumerations and flags are tested first, since their type ids match none of the cases below
    // and they would end up as tkRecord.
    if (m_meta.isEnumType()) {
        m_enum = TEnumInfo::FromMetaEnum(m_meta.enumerator());
        m_kind = m_meta.enumerator().isFlag() ? tkSet : tkEnumeration;
    } else {
        switch (type.id()) {
        case QMetaType::Bool:
            m_kind = tkEnumeration;
            m_enum = TEnumInfo::Boolean();
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::SChar:
        case QMetaType::UChar:
            m_kind = tkInteger;
            break;
        case QMetaType::Char:
            m_kind = tkChar;
            break;
        case QMetaType::QChar:
        case QMetaType::Char16:
            m_kind = tkWChar;
            break;
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            m_kind = tkInt64;
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            m_kind = tkFloat;
            break;
        case QMetaType::QString: {
            // A string counts as wide only if the class carries a "kv.wide." entry for this
            // property with the value "true", in any case.
            const QString wide = ClassInfo(owner, "kv.wide." + QByteArray(m_meta.name()));
            m_kind = wide.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ? tkWString : tkLString;
            break;
        }
        case QMetaType::QStringList:
            m_kind = tkClass;
            m_stringList = true;
            break;
        case QMetaType::QVariant:
            m_kind = tkVariant;
            break;
        default:
            // Pointers to gadgets or QObjects are objects. Whatever else is left becomes tkRecord,
            // which GetAsText renders as empty text and SetAsText refuses.
            if (type.flags() & (QMetaType::PointerToGadget | QMetaType::PointerToQObject))
                m_kind = tkClass;
            else
                m_kind = tkRecord;
            break;
        }
    }

    const QString def = ClassInfo(owner, "kv.default." + QByteArray(m_meta.name()));
    if (!def.isEmpty()) {
        bool ok = false;
        // A number is tried first for every kind, so "65" on a character property means code 65.
        // Only text that is not a number goes on to be read as a member name, a set or a
        // character: "True" on a Boolean gives 1.
        const qint64 n = def.toLongLong(&ok);
        if (ok) {
            m_hasDefault = true;
            m_defaultOrd = n;
        } else if (m_kind == tkEnumeration && m_enum.Ordinal(def) >= 0) {
            m_hasDefault = true;
            m_defaultOrd = m_enum.Ordinal(def);
        } else if (m_kind == tkSet) {
            // StringToSet throws on an unknown member, before m_hasDefault is set, so a set
            // default that cannot be parsed leaves the property without one instead of failing the
            // construction.
            try {
                m_defaultOrd = StringToSet(def);
                m_hasDefault = true;
            } catch (const EPropertyConvertError &) {
            }
        } else if (m_kind == tkChar || m_kind == tkWChar) {
            m_hasDefault = true;
            m_defaultOrd = def.at(0).unicode();
        }
    }
}

// The instance must be of the class this info was built from, or derive from it; reading a gadget
// property does not check that.
QVariant TPropInfo::Get(const TPersistent *instance) const
{
    return m_meta.readOnGadget(instance);
}

void TPropInfo::Set(TPersistent *instance, const QVariant &value) const
{
    // Tested ahead of the write so that a read-only property raises EPropertyError, distinct from
    // the EPropertyConvertError for a value that does not fit.
    if (!m_meta.isWritable())
        throw EPropertyError(QStringLiteral("Property %1 is read-only").arg(m_name));
    if (!m_meta.writeOnGadget(instance, value))
        throw EPropertyConvertError(QStringLiteral("Invalid property value"));
}

qint64 TPropInfo::GetOrd(const TPersistent *instance) const
{
    const QVariant v = Get(instance);
    switch (m_kind) {
    case tkEnumeration:
        // A bool property is also tkEnumeration, but it holds a bool and not an enumeration value,
        // so it is read as 0 or 1.
        if (v.metaType().id() == QMetaType::Bool)
            return v.toBool() ? 1 : 0;
        return RawInt(v);
    case tkSet:
        // Flags keep their bits: bit k is the member of ordinal k.
        return qint64(quint32(RawInt(v)));
    case tkChar:
        // Going through quint8 keeps the ordinal in 0 to 255 where char is signed: byte 0xE9 gives
        // 233, not -23.
        return quint8(v.value<char>());
    case tkWChar:
        return v.value<QChar>().unicode();
    default:
        return v.toLongLong();
    }
}

void TPropInfo::SetOrd(TPersistent *instance, qint64 value) const
{
    QVariant v;
    switch (m_kind) {
    case tkEnumeration:
        if (m_meta.metaType().id() == QMetaType::Bool) {
            v = QVariant(value != 0);
        } else {
            // Build the enumeration value itself; a plain int would not
            // convert to an enum type without a registered converter.
            v = QVariant(m_meta.metaType(), nullptr);
            // The variant starts as a default-constructed value of the property's own type. At
            // most that type's size is copied, so a one-byte enumeration is not overrun.
            const int n = int(value);
            std::memcpy(v.data(), &n, std::min<qsizetype>(m_meta.metaType().sizeOf(), sizeof n));
        }
        break;
    case tkSet: {
        v = QVariant(m_meta.metaType(), nullptr);
        const int n = int(quint32(value));
        std::memcpy(v.data(), &n, std::min<qsizetype>(m_meta.metaType().sizeOf(), sizeof n));
        break;
    }
    case tkChar:
        v = QVariant::fromValue(char(value));
        break;
    case tkWChar:
        v = QVariant::fromValue(QChar(char16_t(value)));
        break;
    default:
        v = QVariant(value);
        // The qint64 is turned into the declared type before the write, and a failed conversion is
        // reported here.
        if (!v.convert(m_meta.metaType()))
            throw EPropertyConvertError(QStringLiteral("Invalid property value"));
        break;
    }
    Set(instance, v);
}

QString TPropInfo::GetStr(const TPersistent *instance) const
{
    return Get(instance).toString();
}

void TPropInfo::SetStr(TPersistent *instance, const QString &value) const
{
    Set(instance, QVariant(value));
}

double TPropInfo::GetFloat(const TPersistent *instance) const
{
    return Get(instance).toDouble();
}

void TPropInfo::SetFloat(TPersistent *instance, double value) const
{
    QVariant v(value);
    if (!v.convert(m_meta.metaType()))
        throw EPropertyConvertError(QStringLiteral("Invalid property value"));
    Set(instance, v);
}

QStringList TPropInfo::GetStrings(const TPersistent *instance) const
{
    return Get(instance).toStringList();
}

void TPropInfo::SetStrings(TPersistent *instance, const QStringList &value) const
{
    Set(instance, QVariant(value));
}

// Returns the pointer the property holds, without copying the object. The result is null for other
// kinds, for string lists, and when the value's type has no known conversion to TPersistent *.
TPersistent *TPropInfo::GetObject(const TPersistent *instance) const
{
    if (m_kind != tkClass || m_stringList)
        return nullptr;
    const QVariant v = Get(instance);
    if (!v.isValid())
        return nullptr;
    TPersistent *result = nullptr;
    const QMetaType target = QMetaType::fromType<TPersistent *>();
    if (v.metaType() == target)
        return *static_cast<TPersistent *const *>(v.constData());
    if (!QMetaType::convert(v.metaType(), v.constData(), target, &result))
        return nullptr;
    return result;
}

// Lists the members in ordinal order. With members a, b and c at bits 0 to 2, the value 5 becomes
// "[a,c]", or "a,c" without brackets.
QString TPropInfo::SetToString(qint64 bits, bool brackets) const
{
    QStringList names;
    for (int k = 0; k < m_enum.Count() && k < 32; ++k)
        if ((bits >> k) & 1)
            names.append(m_enum.Name(k));
    QString text = names.join(QLatin1Char(','));
    if (brackets)
        text = QLatin1Char('[') + text + QLatin1Char(']');
    return text;
}

// Reverse of SetToString. Brackets are optional, spaces around names and letter case do not
// matter, and "[a, c]" gives 1 | 4 = 5. Empty parts are skipped, so "[]" gives 0; an unknown name
// throws.
qint64 TPropInfo::StringToSet(const QString &text) const
{
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')))
        t = t.mid(1, t.size() - 2);
    qint64 bits = 0;
    const QStringList parts = t.split(QLatin1Char(','));
    for (const QString &part : parts) {
        const QString name = part.trimmed();
        if (name.isEmpty())
            continue;
        const int k = m_enum.Ordinal(name);
        if (k < 0)
            throw EPropertyConvertError(QStringLiteral("Invalid property element: %1").arg(name));
        bits |= qint64(1) << k;
    }
    return bits;
}

QString TPropInfo::GetAsText(const TPersistent *instance) const
{
    switch (m_kind) {
    case tkInteger:
    case tkInt64:
    case tkChar:
    case tkWChar:
        // Characters are written as their code, 'A' as "65", and SetAsText expects the same form.
        return QString::number(GetOrd(instance));
    case tkEnumeration:
        return m_enum.Name(int(GetOrd(instance)));
    case tkSet:
        return SetToString(GetOrd(instance));
    case tkFloat:
        // Fifteen significant digits hide binary rounding: 0.1 + 0.2 is written as "0.3".
        return QString::number(GetFloat(instance), 'g', 15);
    case tkString:
    case tkLString:
    case tkWString:
    case tkVariant:
        return GetStr(instance);
    default:
        return QString();
    }
}

void TPropInfo::SetAsText(TPersistent *instance, const QString &text) const
{
    switch (m_kind) {
    case tkInteger:
    case tkInt64:
    case tkChar:
    case tkWChar: {
        bool ok = false;
        const qint64 n = text.trimmed().toLongLong(&ok);
        if (!ok)
            throw EPropertyConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
        SetOrd(instance, n);
        break;
    }
    case tkEnumeration: {
        // Only member names are accepted, in any letter case; a number such as "1" throws unless a
        // member bears that name.
        const int ord = m_enum.Ordinal(text.trimmed());
        if (ord < 0)
            throw EPropertyConvertError(QStringLiteral("Invalid property element: %1").arg(text));
        SetOrd(instance, ord);
        break;
    }
    case tkSet:
        SetOrd(instance, StringToSet(text));
        break;
    case tkFloat: {
        bool ok = false;
        const double d = text.trimmed().toDouble(&ok);
        if (!ok)
            throw EPropertyConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
        SetFloat(instance, d);
        break;
    }
    case tkString:
    case tkLString:
    case tkWString:
    case tkVariant:
        SetStr(instance, text);
        break;
    default:
        throw EPropertyConvertError(QStringLiteral("Invalid property value"));
    }
}

// ---------------------------------------------------------------------------
// Property lists

const QVector<TPropInfo> &GetPropList(const QMetaObject *metaObject)
{
    // The lock is held while a list is built, so concurrent first callers get one shared list.
    // Building must not call back into this function, as the mutex is not recursive.
    static QMutex mutex;
    // Holding each list by pointer keeps its address fixed when the hash grows. Since entries are
    // never removed, the returned reference stays good after the lock is released.
    static QHash<const QMetaObject *, std::shared_ptr<const QVector<TPropInfo>>> cache;
    QMutexLocker lock(&mutex);
    auto it = cache.constFind(metaObject);
    if (it != cache.constEnd())
        return **it;
    auto list = std::make_shared<QVector<TPropInfo>>();
    // Qt numbers the properties of base classes first, each class's in
    // declaration order.
    for (int i = 0; i < metaObject->propertyCount(); ++i)
        list->append(TPropInfo(metaObject, i));
    cache.insert(metaObject, list);
    return *list;
}

const QVector<TPropInfo> &GetPropList(const TPersistent *instance)
{
    return GetPropList(instance->PublishedClass());
}

// The name must match exactly, including case. The result points into the cached list, so callers
// must not delete it; null means there is no such property.
const TPropInfo *FindPropInfo(const TPersistent *instance, const QString &name)
{
    for (const TPropInfo &p : GetPropList(instance))
        if (p.Name() == name)
            return &p;
    return nullptr;
}

} // namespace kv

// ---------------------------------------------------------------------------
// TPersistent, TComponent

TPersistent::TPersistent() = default;
TPersistent::~TPersistent() = default;

// The source does the copying: it is asked to write itself into this object. A null source throws.
void TPersistent::Assign(const TPersistent *source)
{
    if (source) {
        source->AssignTo(this);
        return;
    }
    throw EConvertError(QStringLiteral("Cannot assign a nil to a %1").arg(ClassName()));
}

// Reached when no class on the source's side handles the target, so it always throws, naming both
// classes. The target must not be null.
void TPersistent::AssignTo(TPersistent *dest) const
{
    throw EConvertError(QStringLiteral("Cannot assign a %1 to a %2").arg(ClassName(), dest->ClassName()));
}

// Joining the owner's list hands over the lifetime: the owner deletes this component, which must
// therefore come from new. A null owner leaves that to the creator.
TComponent::TComponent(TComponent *owner) : m_owner(owner)
{
    if (m_owner)
        m_owner->m_components.append(this);
}

TComponent::~TComponent()
{
    // Owned components go first, last created first; each unlinks itself.
    while (!m_components.isEmpty()) {
        // The list is read afresh on each pass, so a component whose destructor deletes a sibling
        // does not upset the loop.
        TComponent *c = m_components.takeLast();
        // The entry has already left the list; clearing the owner keeps the child's destructor
        // from searching it again.
        c->m_owner = nullptr;
        delete c;
    }
    // A component deleted ahead of its owner takes itself off the list, so the owner does not
    // delete it a second time.
    if (m_owner)
        m_owner->m_components.removeOne(this);
}
