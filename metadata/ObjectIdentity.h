#pragma once

// Identities of metadata objects, held apart from the objects themselves:
// name, namespace, the object's class, the owner's name and class and the
// system flag. Objects hand them out (TMetaObject::GetIdentifyingInfo),
// collections find objects by them, and the comparison engine pairs the
// objects of two databases with them.

#include <QString>
#include <QStringList>
#include <memory>
#include <typeinfo>

// A reference to a metadata class: the dynamic type of an object plus
// whether that class is a database class (any two database classes count
// as one owner class). An empty reference stands for "no class".
class TMetaClassRef
{
public:
    TMetaClassRef() = default;
    TMetaClassRef(const std::type_info &type, bool isDatabase) : m_type(&type), m_isDatabase(isDatabase) {}

    bool IsNull() const { return m_type == nullptr; }
    bool IsDatabase() const { return m_isDatabase; }
    const std::type_info *Type() const { return m_type; }
    // The class name without namespaces, for messages.
    QString Name() const;

    bool operator==(const TMetaClassRef &other) const
    {
        return m_type == other.m_type || (m_type && other.m_type && *m_type == *other.m_type);
    }
    bool operator!=(const TMetaClassRef &other) const { return !(*this == other); }

private:
    const std::type_info *m_type = nullptr;
    bool m_isDatabase = false;
};

// The readable name of a C++ type, for messages ("TMetaTables").
QString DemangledTypeName(const std::type_info &type);

class TObjectIdentifyingInfo;
// Identities are shared and freed with their last reference.
using IObjectIdentifyingInfo = std::shared_ptr<TObjectIdentifyingInfo>;

class TObjectIdentifyingInfo
{
public:
    TObjectIdentifyingInfo() = default;
    // OwnerName is dropped when the owner class is a database class.
    TObjectIdentifyingInfo(const QString &name, const TMetaClassRef &objectClass, const QString &ownerName,
                           const TMetaClassRef &ownerClass, const QString &nameSpace);
    virtual ~TObjectIdentifyingInfo() = default;

    static IObjectIdentifyingInfo CreateWithInfo(const QString &name, const TMetaClassRef &objectClass,
                                                 const QString &ownerName, const TMetaClassRef &ownerClass,
                                                 const QString &nameSpace);

    const QString &GetName() const { return m_name; }
    const QString &GetNameSpace() const { return m_nameSpace; }
    const QString &GetOwnerName() const { return m_ownerName; }
    const TMetaClassRef &GetObjectClass() const { return m_objectClass; }
    const TMetaClassRef &GetOwnerClass() const { return m_ownerClass; }
    bool GetSystemObject() const { return m_systemObject; }
    const QString &GetExtra() const { return m_extra; }

    void SetName(const QString &value) { m_name = value; }
    void SetNameSpace(const QString &value) { m_nameSpace = value; }
    void SetOwnerName(const QString &value) { m_ownerName = value; }
    void SetObjectClass(const TMetaClassRef &value) { m_objectClass = value; }
    void SetOwnerClass(const TMetaClassRef &value) { m_ownerClass = value; }
    void SetSystemObject(bool value) { m_systemObject = value; }
    void SetExtra(const QString &value) { m_extra = value; }

    // Whether `other` is this identity's owner: its name, object class and
    // namespace are this identity's owner name, owner class and namespace.
    virtual bool IsOwnedBy(const TObjectIdentifyingInfo &other) const;
    // Same owner name and class and, unless the owner is a database, the same namespace.
    virtual bool HasSameOwner(const TObjectIdentifyingInfo &other) const;
    // Takes owner name and class from `owner`, and its namespace when it has one.
    virtual void SetOwner(const TObjectIdentifyingInfo &owner);
    // SetOwner(newOwner) when IsOwnedBy(oldOwner).
    virtual void ReplaceOwner(const TObjectIdentifyingInfo &oldOwner, const TObjectIdentifyingInfo &newOwner);
    virtual IObjectIdentifyingInfo Clone() const;
    // Copies everything but Extra.
    virtual void Assign(const TObjectIdentifyingInfo &other);
    // IsSameObject, the same object class, and the same owner class (any
    // two database classes count as the same).
    virtual bool Matches(const TObjectIdentifyingInfo &other) const;
    // HasSameName and equal owner names.
    virtual bool IsSameObject(const TObjectIdentifyingInfo &other) const;
    // Equal names and equal namespaces (exact).
    virtual bool HasSameName(const TObjectIdentifyingInfo &other) const;
    virtual QString GetDisplayText() const { return QString(); }

private:
    QString m_name;
    QString m_extra;
    TMetaClassRef m_objectClass;
    QString m_ownerName;
    TMetaClassRef m_ownerClass;
    QString m_nameSpace;
    bool m_systemObject = false;
};

// An identity that also names the namespaces in which a name given without
// namespace is looked for.
class TIdentifyingInfoWSearchNameSpaces : public TObjectIdentifyingInfo
{
public:
    using TObjectIdentifyingInfo::TObjectIdentifyingInfo;

    static IObjectIdentifyingInfo CreateWithInfo(const QString &name, const TMetaClassRef &objectClass,
                                                 const QString &ownerName, const TMetaClassRef &ownerClass,
                                                 const QString &nameSpace);

    QStringList &GetSearchNameSpaces() { return m_searchNameSpaces; }
    const QStringList &GetSearchNameSpaces() const { return m_searchNameSpaces; }

    // The base assignment; the search list too when `other` carries one.
    void Assign(const TObjectIdentifyingInfo &other) override;
    IObjectIdentifyingInfo Clone() const override;

private:
    QStringList m_searchNameSpaces;
};
