#pragma once

// Object dependencies of the SQL Server model: which objects use an object
// and which objects it uses, read from the server's dependency catalog
// (sys.sql_dependencies from 2005 on, sysdepends before), and the entries of
// the database-wide dependency list.

#include <QString>

#include <memory>
#include <vector>

// Bits of the Flags of a dependency entry.
enum : quint8 {
    depflSelectAll = 0x01, // the use selects all columns (SELECT *)
    depflUpdated = 0x02,   // the use updates the related object
    depflRead = 0x04,      // the use reads the related object
};

// One object related to the object whose dependencies were read. Texts are
// stored without trailing blanks.
struct TMSDependencyInfo {
    // Group number of a numbered procedure (type P, before 2005), else 0.
    int Number = 0;
    QString SchemaName;
    // The column of the related object involved, if any.
    QString OtherColumn;
    QString ObjectName;
    // The column of this object involved, if any.
    QString OwnColumn;
    quint8 Flags = 0;
    // Catalog type code of the related object (U, V, P, TR, TD, T, XC, PF...).
    QString ObjectType;
    // The related object's parent (the table of a trigger), and its type.
    QString ParentName;
    QString ParentType;
};

// One row of the database-wide dependency list: the dependent object uses
// the referenced (Dep...) object.
class TMSDepInfo
{
public:
    void Init(const QString &name, const QString &schema, const QString &parentName, const QString &type,
              const QString &parentType, const QString &column, const QString &depName, const QString &depSchema,
              const QString &depParentName, const QString &depType, const QString &depParentType,
              const QString &depColumn, int number, int depNumber, quint8 flags);
    // "dependent -> referenced", each side as FormatDependencyObjectName
    // writes it; the key by which duplicate rows are dropped.
    QString GetText() const;
    // Both sides name the same object (case-sensitive) with the same number.
    bool IsSelfReference() const;

    int DepNumber = 0;
    int Number = 0;
    QString DepName;
    QString DepType;
    QString Schema;
    QString DepParentName;
    QString ParentType;
    QString Column;
    QString DepColumn;
    QString Name;
    QString Type;
    QString DepSchema;
    QString DepParentType;
    QString ParentName;
    quint8 Flags = 0;
};

// A list that owns its entries.
template <class T> class TMSOwningList
{
public:
    int Count() const { return int(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }
    T *GetItem(int index) const { return m_items.at(size_t(index)).get(); }
    T *Add(std::unique_ptr<T> item)
    {
        m_items.push_back(std::move(item));
        return m_items.back().get();
    }
    T *Add() { return Add(std::make_unique<T>()); }
    void Delete(int index) { m_items.erase(m_items.begin() + index); }
    void Clear() { m_items.clear(); }

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::vector<std::unique_ptr<T>> m_items;
};

// The related objects of one object.
class TMSDependencyInfoList : public TMSOwningList<TMSDependencyInfo>
{
};

// The database-wide dependency list.
class TMSDepInfoList : public TMSOwningList<TMSDepInfo>
{
};

// schema.parentName.name, each empty qualifier left out (an empty name gives
// an empty text), then " ;" and the number when it is greater than 1.
QString FormatDependencyObjectName(const QString &name, const QString &parentName, const QString &schema,
                                   int number);

// The dependency catalog query of the object `name` in `schema`: from 2005
// on over sys.sql_dependencies (with the database DDL triggers that
// reference the object), before over sysdepends. The conditions are
// appended inside the dependent and the referenced name tests (" AND ...",
// " OR ..."). `referencedClass` says what the object is on the referenced
// side of a 2005 row: an object (0), a type (2) or an XML schema
// collection (3), each found by its own name and schema.
enum TMSDependencyClass : int { msdcObject = 0, msdcType = 2, msdcXMLSchemaColl = 3 };
QString GetDependencySQL(int serverVersion, const QString &schema, const QString &name,
                         const QString &dependentCondition, const QString &referencedCondition,
                         TMSDependencyClass referencedClass = msdcObject);
