#include "mssql/MSSQLSecurity.h"

#include "metadata/BaseMetaTypes.h"

TMSUser *TMSUsers::FindByName(const QString &name)
{
    if (TMSUser *user = FindObject(name))
        return user;
    const QString bare = StripQualifier(name, QStringLiteral("."));
    return bare != name ? FindObject(bare) : nullptr;
}

TMSGrantState TMSGrant::GetState(TMSPermission permission) const
{
    return permission < kMSPermissionCount ? m_states[permission] : msgsRevoked;
}

void TMSGrant::SetState(TMSPermission permission, TMSGrantState state)
{
    if (permission < kMSPermissionCount)
        m_states[permission] = state;
}

TMSGrantState TMSGrant::GetLoadedState(TMSPermission permission) const
{
    return permission < kMSPermissionCount ? m_loadedStates[permission] : msgsRevoked;
}

void TMSGrant::SetLoadedState(TMSPermission permission, TMSGrantState state)
{
    if (permission < kMSPermissionCount)
        m_loadedStates[permission] = state;
}

void TMSGrant::CopyFrom(const TMSGrant &other)
{
    if (&other == this)
        return;
    m_grantee = other.m_grantee;
    m_states = other.m_states;
    m_loadedStates = other.m_loadedStates;
    m_columns.CopyFrom(other.m_columns);
}

TMSGrant *TMSItemWithGrants::AddGrant(const QString &grantee)
{
    m_grants.push_back(std::make_unique<TMSGrant>(grantee));
    return m_grants.back().get();
}

void TMSItemWithGrants::CopyFrom(const TMSItemWithGrants &other)
{
    if (&other == this)
        return;
    std::vector<std::unique_ptr<TMSGrant>> copy;
    copy.reserve(other.m_grants.size());
    for (const auto &grant : other.m_grants) {
        auto entry = std::make_unique<TMSGrant>();
        entry->CopyFrom(*grant);
        copy.push_back(std::move(entry));
    }
    m_grants = std::move(copy);
    m_loaded = other.m_loaded;
}
