/*
 * Compares, copies and re-parents the identities of metadata objects, and turns C++ type
 * information into short class names for messages. The comparisons build on one another: Matches
 * narrows IsSameObject, which narrows HasSameName. An identity holds its owner as plain name and
 * class values, not as a link, so a changed owner reaches it only through SetOwner or
 * ReplaceOwner. Clone fills a default-constructed identity through Assign, so the copy shares no
 * later changes with its source.
 */
#include "metadata/ObjectIdentity.h"

#include <cstdlib>
#include <cxxabi.h>

QString DemangledTypeName(const std::type_info &type)
{
    int status = 0;
    char *raw = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // A failed demangling falls back to the raw type name, so the result is still usable in a
    // message.
    QString name = QString::fromLatin1(status == 0 && raw ? raw : type.name());
    // The demangler allocates its result with malloc; the QString already holds its own copy, and
    // freeing null after a failure does nothing.
    std::free(raw);
    // Keeps what follows the last "::": in "kv::TItem" it is found at 2, so mid(4) gives "TItem".
    const qsizetype colons = name.lastIndexOf(QStringLiteral("::"));
    return colons >= 0 ? name.mid(colons + 2) : name;
}

QString TMetaClassRef::Name() const
{
    return m_type ? DemangledTypeName(*m_type) : QString();
}

// The test reads the parameter ownerClass because m_ownerName is declared, and so initialized,
// before m_ownerClass. With the name dropped, objects directly under two differently named
// databases can still compare as equal.
TObjectIdentifyingInfo::TObjectIdentifyingInfo(const QString &name, const TMetaClassRef &objectClass,
                                               const QString &ownerName, const TMetaClassRef &ownerClass,
                                               const QString &nameSpace)
    : m_name(name), m_objectClass(objectClass), m_ownerName(ownerClass.IsDatabase() ? QString() : ownerName),
      m_ownerClass(ownerClass), m_nameSpace(nameSpace)
{
}

IObjectIdentifyingInfo TObjectIdentifyingInfo::CreateWithInfo(const QString &name,
                                                              const TMetaClassRef &objectClass,
                                                              const QString &ownerName,
                                                              const TMetaClassRef &ownerClass,
                                                              const QString &nameSpace)
{
    return std::make_shared<TObjectIdentifyingInfo>(name, objectClass, ownerName, ownerClass, nameSpace);
}

bool TObjectIdentifyingInfo::IsOwnedBy(const TObjectIdentifyingInfo &other) const
{
    // An identity has no separate owner namespace, so its own one stands for the owner's too.
    return other.m_name == m_ownerName && other.m_objectClass == m_ownerClass &&
           other.m_nameSpace == m_nameSpace;
}

bool TObjectIdentifyingInfo::HasSameOwner(const TObjectIdentifyingInfo &other) const
{
    if (m_ownerName != other.m_ownerName || m_ownerClass != other.m_ownerClass)
        return false;
    return m_ownerClass.IsDatabase() || m_nameSpace == other.m_nameSpace;
}

void TObjectIdentifyingInfo::SetOwner(const TObjectIdentifyingInfo &owner)
{
    m_ownerName = owner.m_name;
    m_ownerClass = owner.m_objectClass;
    // An owner without a namespace leaves the present one in place.
    if (!owner.m_nameSpace.isEmpty())
        m_nameSpace = owner.m_nameSpace;
}

void TObjectIdentifyingInfo::ReplaceOwner(const TObjectIdentifyingInfo &oldOwner,
                                          const TObjectIdentifyingInfo &newOwner)
{
    if (IsOwnedBy(oldOwner))
        SetOwner(newOwner);
}

IObjectIdentifyingInfo TObjectIdentifyingInfo::Clone() const
{
    auto copy = std::make_shared<TObjectIdentifyingInfo>();
    copy->Assign(*this);
    return copy;
}

void TObjectIdentifyingInfo::Assign(const TObjectIdentifyingInfo &other)
{
    m_name = other.m_name;
    m_objectClass = other.m_objectClass;
    m_ownerName = other.m_ownerName;
    m_ownerClass = other.m_ownerClass;
    m_nameSpace = other.m_nameSpace;
    m_systemObject = other.m_systemObject;
}

bool TObjectIdentifyingInfo::Matches(const TObjectIdentifyingInfo &other) const
{
    if (!IsSameObject(other) || m_objectClass != other.m_objectClass)
        return false;
    // Class equality looks at the type alone, so two different database classes need the second
    // test.
    return m_ownerClass == other.m_ownerClass ||
           (m_ownerClass.IsDatabase() && other.m_ownerClass.IsDatabase());
}

bool TObjectIdentifyingInfo::IsSameObject(const TObjectIdentifyingInfo &other) const
{
    // Classes are ignored here: a column and an index of equal name, namespace and owner name
    // count as the same object.
    return HasSameName(other) && m_ownerName == other.m_ownerName;
}

bool TObjectIdentifyingInfo::HasSameName(const TObjectIdentifyingInfo &other) const
{
    return m_name == other.m_name && m_nameSpace == other.m_nameSpace;
}

IObjectIdentifyingInfo TIdentifyingInfoWSearchNameSpaces::CreateWithInfo(const QString &name,
                                                                         const TMetaClassRef &objectClass,
                                                                         const QString &ownerName,
                                                                         const TMetaClassRef &ownerClass,
                                                                         const QString &nameSpace)
{
    return std::make_shared<TIdentifyingInfoWSearchNameSpaces>(name, objectClass, ownerName, ownerClass,
                                                               nameSpace);
}

void TIdentifyingInfoWSearchNameSpaces::Assign(const TObjectIdentifyingInfo &other)
{
    TObjectIdentifyingInfo::Assign(other);
    // A source without a search list leaves the list held here unchanged.
    if (auto *withList = dynamic_cast<const TIdentifyingInfoWSearchNameSpaces *>(&other))
        m_searchNameSpaces = withList->m_searchNameSpaces;
}

IObjectIdentifyingInfo TIdentifyingInfoWSearchNameSpaces::Clone() const
{
    auto copy = std::make_shared<TIdentifyingInfoWSearchNameSpaces>();
    // Runs this class's Assign, which also copies the search list.
    copy->Assign(*this);
    return copy;
}
