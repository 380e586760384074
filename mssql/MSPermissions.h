#pragma once

#include "mssql/MSSQLVersions.h"

#include <QString>
#include <array>
#include <memory>
#include <vector>

// Object permissions as the SQL Server model holds them: the permission
// enumeration with its statement texts, the statement permissions of the
// system tables of 7.0 and 2000, and the mappings from both catalogs' codes
// (sysprotects actions, sys.database_permissions types).

enum TMSPermission : quint8 {
    mspmSelect,
    mspmInsert,
    mspmDelete,
    mspmReferences,
    mspmUpdate,
    mspmExecute,
    mspmControl,
    mspmTakeOwnership,
    mspmAlter,
    mspmViewDefinition,
    mspmReceive,
    mspmImpersonate,
    mspmConnect,
    mspmSend,
    mspmUnknown,
};
constexpr int kMSPermissionCount = mspmUnknown + 1;

// A set of permissions, bit n standing for permission n.
class TMSPermissions
{
public:
    constexpr TMSPermissions() = default;
    constexpr TMSPermissions(std::initializer_list<TMSPermission> permissions)
    {
        for (TMSPermission p : permissions)
            m_bits |= Bit(p);
    }
    static constexpr TMSPermissions FromBits(quint16 bits)
    {
        TMSPermissions set;
        set.m_bits = bits & 0x7FFF;
        return set;
    }

    constexpr quint16 Bits() const { return m_bits; }
    constexpr bool Contains(TMSPermission p) const { return (m_bits & Bit(p)) != 0; }
    constexpr bool IsEmpty() const { return m_bits == 0; }
    constexpr void Include(TMSPermission p) { m_bits |= Bit(p); }
    constexpr void Exclude(TMSPermission p) { m_bits &= quint16(~Bit(p)); }
    constexpr bool operator==(const TMSPermissions &) const = default;

private:
    static constexpr quint16 Bit(TMSPermission p) { return quint16(1u << p); }
    quint16 m_bits = 0;
};

// State of one permission of one grantee.
enum TMSGrantState : quint8 {
    msgsRevoked = 0,
    msgsDenied = 1,
    msgsGranted = 2,
    msgsGrantedWG = 3, // granted with grant option
};

// The text a statement writes for the permission ("TAKE OWNERSHIP"); empty
// for mspmUnknown.
QString PermissionText(TMSPermission permission);

// The members' texts in value order, joined by ", ".
QString PermissionsToText(TMSPermissions permissions);

// Object permission of a sysprotects action code (26, 193, 195, 196, 197,
// 224); false and permission untouched for any other code.
bool PermissionFromAction(int action, TMSPermission &permission);

// Statement permissions of the system tables, by index: CREATE DATABASE,
// CREATE DEFAULT, CREATE FUNCTION, CREATE PROCEDURE, CREATE RULE, CREATE
// TABLE, CREATE VIEW, BACKUP DATABASE, BACKUP LOG.
constexpr int kMSStatementPermissionCount = 9;
QString StatementPermissionText(int index);
int StatementPermissionAction(int index);
// The statement-permission index of a sysprotects action code; false for any
// other code.
bool StatementPermissionFromAction(int action, int &index);

// Permission of a sys.database_permissions type code, compared with the
// whole code without regard to case ("sl" is SELECT, "SL  " is not found).
bool PermissionFromTypeCode(const QString &typeCode, TMSPermission &permission);

// Whether the permission can be granted on single columns: SELECT and UPDATE,
// and from 2005 on REFERENCES.
bool IsColumnPermission(int serverVersion, TMSPermission permission);
inline bool IsColumnPermission(const IMSDatabaseContext *database, TMSPermission permission)
{
    return IsColumnPermission(ServerVersionOf(database), permission);
}

// ---- Column permissions of a grant entry ----------------------------------

template <typename T> using TMSPermissionArray = std::array<T, kMSPermissionCount>;
using TMSAppliedAsArr = TMSPermissionArray<QString>;

// The permissions of one column within a grant entry.
struct TMSColPermissionInfo {
    TMSPermissionArray<TMSGrantState> States{};       // per permission, as it stands
    TMSPermissionArray<TMSGrantState> LoadedStates{}; // as read, to tell changes
    TMSAppliedAsArr AppliedAs;                        // the grantor of each permission
    TMSPermissionArray<bool> Inherited{};             // the state is the grant's object-level one
    quint32 ColumnLevel = 0;                          // set while the line is named by its column id
};

// The column entries of a grant: column names with their records, in the
// order they were added; the list owns the records. Names may repeat:
// finding an existing entry first is the caller's task.
class TMSColPermissionList
{
public:
    int Count() const { return int(m_entries.size()); }
    const QString &Name(int index) const { return m_entries.at(size_t(index)).Name; }
    void SetName(int index, const QString &name) { m_entries.at(size_t(index)).Name = name; }
    TMSColPermissionInfo *Info(int index) const { return m_entries.at(size_t(index)).Info.get(); }
    // The first entry of that column (names compared without regard to case), or -1.
    int IndexOf(const QString &columnName) const;
    int Add(const QString &columnName, std::unique_ptr<TMSColPermissionInfo> info);
    void Clear() { m_entries.clear(); }
    // Replaces the entries by copies of the other list's.
    void CopyFrom(const TMSColPermissionList &other);

private:
    struct Entry {
        QString Name;
        std::unique_ptr<TMSColPermissionInfo> Info;
    };
    std::vector<Entry> m_entries;
};

class TMSGrant;

// Adds a column entry to the grant's column list and answers its index: every
// permission starts with the grant's object-level state (also as the loaded
// state), flagged as inherited, with an empty applied-as text. The
// column-level marker is left to the caller.
int AddColumnPermissionInfo(TMSGrant &grant, const QString &columnName);
