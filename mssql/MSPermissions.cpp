#include "mssql/MSPermissions.h"

#include "mssql/MSSQLSecurity.h"

namespace
{

const char *const kPermissionTexts[kMSPermissionCount] = {
    "SELECT", "INSERT",          "DELETE",  "REFERENCES",  "UPDATE",  "EXECUTE", "CONTROL", "TAKE OWNERSHIP",
    "ALTER",  "VIEW DEFINITION", "RECEIVE", "IMPERSONATE", "CONNECT", "SEND",    "",
};

const struct {
    const char *text;
    int action;
} kStatementPermissions[kMSStatementPermissionCount] = {
    {"CREATE DATABASE", 203},  {"CREATE DEFAULT", 233},  {"CREATE FUNCTION", 178},
    {"CREATE PROCEDURE", 222}, {"CREATE RULE", 236},     {"CREATE TABLE", 198},
    {"CREATE VIEW", 207},      {"BACKUP DATABASE", 228}, {"BACKUP LOG", 235},
};

const struct {
    const char *code;
    TMSPermission permission;
} kTypeCodes[] = {
    {"AL", mspmAlter},   {"CL", mspmControl},        {"DL", mspmDelete},  {"EX", mspmExecute},
    {"IN", mspmInsert},  {"RF", mspmReferences},     {"SL", mspmSelect},  {"TO", mspmTakeOwnership},
    {"UP", mspmUpdate},  {"VW", mspmViewDefinition}, {"CO", mspmConnect}, {"IM", mspmImpersonate},
    {"RC", mspmReceive}, {"SN", mspmSend},
};

} // namespace

QString PermissionText(TMSPermission permission)
{
    if (permission >= kMSPermissionCount)
        return QString();
    return QString::fromLatin1(kPermissionTexts[permission]);
}

QString PermissionsToText(TMSPermissions permissions)
{
    QString text;
    for (int p = 0; p < kMSPermissionCount; ++p) {
        if (!permissions.Contains(TMSPermission(p)))
            continue;
        if (!text.isEmpty())
            text += QStringLiteral(", ");
        text += PermissionText(TMSPermission(p));
    }
    return text;
}

bool PermissionFromAction(int action, TMSPermission &permission)
{
    switch (action) {
    case 26:
        permission = mspmReferences;
        return true;
    case 193:
        permission = mspmSelect;
        return true;
    case 195:
        permission = mspmInsert;
        return true;
    case 196:
        permission = mspmDelete;
        return true;
    case 197:
        permission = mspmUpdate;
        return true;
    case 224:
        permission = mspmExecute;
        return true;
    default:
        return false;
    }
}

QString StatementPermissionText(int index)
{
    if (index < 0 || index >= kMSStatementPermissionCount)
        return QString();
    return QString::fromLatin1(kStatementPermissions[index].text);
}

int StatementPermissionAction(int index)
{
    if (index < 0 || index >= kMSStatementPermissionCount)
        return 0;
    return kStatementPermissions[index].action;
}

bool StatementPermissionFromAction(int action, int &index)
{
    for (int i = 0; i < kMSStatementPermissionCount; ++i) {
        if (kStatementPermissions[i].action == action) {
            index = i;
            return true;
        }
    }
    return false;
}

bool PermissionFromTypeCode(const QString &typeCode, TMSPermission &permission)
{
    for (const auto &entry : kTypeCodes) {
        if (typeCode.compare(QLatin1String(entry.code), Qt::CaseInsensitive) == 0) {
            permission = entry.permission;
            return true;
        }
    }
    return false;
}

bool IsColumnPermission(int serverVersion, TMSPermission permission)
{
    switch (permission) {
    case mspmSelect:
    case mspmUpdate:
        return true;
    case mspmReferences:
        return IsServer2005OrLater(serverVersion);
    default:
        return false;
    }
}

int TMSColPermissionList::IndexOf(const QString &columnName) const
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].Name.compare(columnName, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int TMSColPermissionList::Add(const QString &columnName, std::unique_ptr<TMSColPermissionInfo> info)
{
    m_entries.push_back(Entry{columnName, std::move(info)});
    return int(m_entries.size()) - 1;
}

void TMSColPermissionList::CopyFrom(const TMSColPermissionList &other)
{
    if (&other == this)
        return;
    std::vector<Entry> copy;
    copy.reserve(other.m_entries.size());
    for (const Entry &entry : other.m_entries)
        copy.push_back(
            Entry{entry.Name, entry.Info ? std::make_unique<TMSColPermissionInfo>(*entry.Info) : nullptr});
    m_entries = std::move(copy);
}

int AddColumnPermissionInfo(TMSGrant &grant, const QString &columnName)
{
    auto info = std::make_unique<TMSColPermissionInfo>();
    for (int p = 0; p < kMSPermissionCount; ++p) {
        const TMSGrantState state = grant.GetState(TMSPermission(p));
        info->States[size_t(p)] = state;
        info->LoadedStates[size_t(p)] = state;
        info->Inherited[size_t(p)] = true;
    }
    return grant.ColumnPermissions().Add(columnName, std::move(info));
}
