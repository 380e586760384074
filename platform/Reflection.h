#pragma once

// Published properties: the one reflection mechanism that the property
// storages, the XML serializer, the settings tree and the compare options
// walk.
//
// A published class is a Q_GADGET deriving from TPersistent that names
// itself with KV_PUBLISHED and declares its properties with Q_PROPERTY:
//
//     class TMyOptions : public TPersistent {
//         Q_GADGET
//         KV_PUBLISHED(TMyOptions)
//         Q_PROPERTY(int Count READ GetCount WRITE SetCount)
//         Q_PROPERTY(TMyKind Kind READ GetKind WRITE SetKind)      // Q_ENUM
//         Q_PROPERTY(TMyKinds Kinds READ GetKinds WRITE SetKinds)  // Q_FLAG
//         Q_PROPERTY(QStringList Names READ GetNames WRITE SetNames)
//         Q_PROPERTY(TOther *Other READ GetOther)                  // nested object
//         Q_CLASSINFO("kv.default.Count", "10")
//     ...
//
// Properties come in declaration order, inherited ones first (Qt's order).
// The meta-object carries names, types, enumeration and set names, setters
// and the STORED flag; Q_CLASSINFO entries carry what Qt has no place for:
//   "kv.default.<Property>"  the declared default (an integer, or an
//                            enumeration or set value's name);
//   "kv.wide.<Property>"     "true" marks a QString property as wide string.
//
// Metadata items exist by the ten thousand, so a published class costs
// nothing per instance beyond TPersistent's virtual table pointer.

#include "platform/Exception.h"

#include <QMetaEnum>
#include <QMetaProperty>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <initializer_list>
#include <type_traits>

class TPersistent;

KV_DECLARE_EXCEPTION(EConvertError, Exception)
KV_DECLARE_EXCEPTION(EPropertyError, Exception)
KV_DECLARE_EXCEPTION(EPropertyConvertError, Exception)

namespace kv
{

// Kinds of published properties, in the order of the original design's
// type kinds. A set of kinds is a bit mask of (1 << kind).
enum TTypeKind {
    tkUnknown,
    tkInteger,
    tkChar,
    tkEnumeration,
    tkFloat,
    tkString,
    tkSet,
    tkClass,
    tkMethod,
    tkWChar,
    tkLString,
    tkWString,
    tkVariant,
    tkArray,
    tkRecord,
    tkInterface,
    tkInt64,
    tkDynArray,
};

class TTypeKinds
{
public:
    constexpr TTypeKinds() = default;
    constexpr TTypeKinds(std::initializer_list<TTypeKind> kinds)
    {
        for (TTypeKind k : kinds)
            m_bits |= Bit(k);
    }
    constexpr bool Contains(TTypeKind kind) const { return (m_bits & Bit(kind)) != 0; }
    constexpr TTypeKinds &Include(TTypeKind kind)
    {
        m_bits |= Bit(kind);
        return *this;
    }
    constexpr TTypeKinds &Exclude(TTypeKind kind)
    {
        m_bits &= ~Bit(kind);
        return *this;
    }
    constexpr quint32 Bits() const { return m_bits; }
    constexpr bool operator==(const TTypeKinds &other) const = default;

private:
    static constexpr quint32 Bit(TTypeKind kind) { return quint32(1) << unsigned(kind); }
    quint32 m_bits = 0;
};

// Every kind the storages know except method and variant.
inline constexpr TTypeKinds tkDefaultStorable{tkInteger, tkChar,  tkEnumeration, tkFloat,   tkString, tkSet,
                                              tkClass,   tkWChar, tkLString,     tkWString, tkInt64};

// The element type of an enumeration or set property, or Boolean.
// Ordinals run from 0 to Count() - 1; a set's member of ordinal k is bit k.
class TEnumInfo
{
public:
    TEnumInfo() = default;
    static TEnumInfo Boolean();
    static TEnumInfo FromMetaEnum(const QMetaEnum &metaEnum);

    bool IsValid() const { return m_valid; }
    // "Boolean" for bool, otherwise the enumeration's own name.
    const QString &TypeName() const { return m_typeName; }
    int Count() const { return int(m_names.size()); }
    int MinValue() const { return 0; }
    int MaxValue() const { return Count() - 1; }
    // The name of an ordinal; empty when out of range.
    QString Name(int ordinal) const;
    // The ordinal of a name (case-insensitive, as the original's lookup); -1 when unknown.
    int Ordinal(const QString &name) const;

private:
    bool m_valid = false;
    QString m_typeName;
    QStringList m_names;   // by ordinal
    QVector<int> m_values; // the C++ value of each ordinal (a bit mask for flags)
    friend class TPropInfo;
};

// One published property of a class.
class TPropInfo
{
public:
    TPropInfo() = default;
    TPropInfo(const QMetaObject *owner, int index);

    const QString &Name() const { return m_name; }
    TTypeKind Kind() const { return m_kind; }
    // A class property that holds a string list (a QStringList value).
    bool IsStringList() const { return m_stringList; }
    bool IsWritable() const { return m_meta.isWritable(); }
    bool IsStored() const { return m_meta.isStored(); }
    const QMetaProperty &MetaProperty() const { return m_meta; }
    // Enumeration, Boolean and set properties: their element type.
    const TEnumInfo &EnumInfo() const { return m_enum; }
    bool HasDefault() const { return m_hasDefault; }
    // The declared default as an ordinal (integers, characters, enumerations, sets).
    qint64 DefaultOrd() const { return m_defaultOrd; }

    // Raw access through the meta-object.
    QVariant Get(const TPersistent *instance) const;
    void Set(TPersistent *instance, const QVariant &value) const;

    // Ordinal access: integers, characters, enumerations (Boolean
    // included) and sets (the member bits).
    qint64 GetOrd(const TPersistent *instance) const;
    void SetOrd(TPersistent *instance, qint64 value) const;
    QString GetStr(const TPersistent *instance) const;
    void SetStr(TPersistent *instance, const QString &value) const;
    double GetFloat(const TPersistent *instance) const;
    void SetFloat(TPersistent *instance, double value) const;
    QStringList GetStrings(const TPersistent *instance) const;
    void SetStrings(TPersistent *instance, const QStringList &value) const;
    // Class properties: the object held, or nullptr (also for objects that
    // carry no published-property information).
    TPersistent *GetObject(const TPersistent *instance) const;

    // Text form of simple values: integers and characters in decimal
    // (characters by ordinal), enumerations by name, sets as member names
    // in ordinal order joined by ",", floats in general format, strings and
    // variants as their text.
    QString GetAsText(const TPersistent *instance) const;
    // The reverse; a set may be enclosed in "[" and "]". Fails with
    // EPropertyConvertError for a name the type does not know or a number
    // that is none.
    void SetAsText(TPersistent *instance, const QString &text) const;

    // Set helpers on member bits.
    QString SetToString(qint64 bits, bool brackets = false) const;
    qint64 StringToSet(const QString &text) const;

private:
    QMetaProperty m_meta;
    QString m_name;
    TTypeKind m_kind = tkUnknown;
    bool m_stringList = false;
    TEnumInfo m_enum;
    bool m_hasDefault = false;
    qint64 m_defaultOrd = 0;
};

// The published properties of the instance's class, in declaration order,
// inherited ones first. Built once per class and cached.
const QVector<TPropInfo> &GetPropList(const TPersistent *instance);
const QVector<TPropInfo> &GetPropList(const QMetaObject *metaObject);
// The property of that exact (case-sensitive) name, or nullptr.
const TPropInfo *FindPropInfo(const TPersistent *instance, const QString &name);

// The items of a collection as the property walk sees them. A collection
// class hands this out through TPersistent::PublishedCollection().
class IPublishedCollection
{
public:
    virtual int PublishedCount() const = 0;
    virtual TPersistent *PublishedItem(int index) const = 0;
    // The meta-object of the class of new items.
    virtual const QMetaObject *PublishedItemClass() const = 0;
    virtual void PublishedClear() = 0;
    // Creates a new item at index (0..count) and returns it.
    virtual TPersistent *PublishedInsert(int index) = 0;
    virtual void PublishedBeginUpdate() = 0;
    virtual void PublishedEndUpdate() = 0;

protected:
    ~IPublishedCollection() = default;
};

// Registers the conversion from T* to TPersistent* that lets a property of
// type T* be walked as a nested object; KV_PUBLISHED calls it.
template <class T> bool RegisterPublishedClass()
{
    static_assert(std::is_base_of_v<TPersistent, T>, "a published class derives from TPersistent");
    if (!QMetaType::hasRegisteredConverterFunction<T *, TPersistent *>())
        QMetaType::registerConverter<T *, TPersistent *>([](T *p) -> TPersistent * { return p; });
    return true;
}

} // namespace kv

// Inside a published class: names its meta-object for the property walk.
#define KV_PUBLISHED(Class)                                                                                  \
public:                                                                                                      \
    const QMetaObject *PublishedClass() const override                                                       \
    {                                                                                                        \
        return &staticMetaObject;                                                                            \
    }                                                                                                        \
                                                                                                             \
private:                                                                                                     \
    static inline const bool kvPublishedRegistered = ::kv::RegisterPublishedClass<Class>();

// The base of every object with published properties.
class TPersistent
{
    Q_GADGET
public:
    TPersistent();
    TPersistent(const TPersistent &) = delete;
    TPersistent &operator=(const TPersistent &) = delete;
    virtual ~TPersistent();

    // The meta-object of the object's own class.
    virtual const QMetaObject *PublishedClass() const { return &staticMetaObject; }
    QString ClassName() const { return QString::fromLatin1(PublishedClass()->className()); }

    // Copies the source's state into this object. The base asks the source
    // to assign itself (AssignTo), which fails with EConvertError.
    virtual void Assign(const TPersistent *source);

    // A collection answers its items here; other objects nullptr.
    virtual kv::IPublishedCollection *PublishedCollection() { return nullptr; }

protected:
    virtual void AssignTo(TPersistent *dest) const;

private:
    static inline const bool kvPublishedRegistered = ::kv::RegisterPublishedClass<TPersistent>();
};

// A component: a published object with an owner that frees it, a Name and
// a Tag. Name is published but not stored, as in the original design.
class TComponent : public TPersistent
{
    Q_GADGET
    KV_PUBLISHED(TComponent)
    Q_PROPERTY(QString Name READ GetName WRITE SetName STORED false)
    Q_PROPERTY(int Tag READ GetTag WRITE SetTag)
    Q_CLASSINFO("kv.default.Tag", "0")

public:
    // The owner, when given, frees this component with itself.
    explicit TComponent(TComponent *owner = nullptr);
    ~TComponent() override;

    TComponent *Owner() const { return m_owner; }
    int ComponentCount() const { return int(m_components.size()); }
    TComponent *Component(int index) const { return m_components.at(index); }

    const QString &GetName() const { return m_name; }
    virtual void SetName(const QString &name) { m_name = name; }
    int GetTag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

private:
    TComponent *m_owner = nullptr;
    QVector<TComponent *> m_components;
    QString m_name;
    int m_tag = 0;
};
