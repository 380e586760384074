#pragma once

// The compare options of the SQL Server engine: the object types its
// compare items use, each with its ordered compared properties, the ones
// only reported, the ones off by default and its parent type, and two
// switches of its own.

#include "compare/BaseDbKelvaneOptions.h"

class TnewMsCompareOptions : public TkvlCompareOptions
{
    Q_GADGET
    KV_PUBLISHED(TnewMsCompareOptions)
    Q_PROPERTY(bool IgnoreAutoGen READ GetIgnoreAutoGen WRITE SetIgnoreAutoGen)
    Q_PROPERTY(bool IgnoreFileGroup READ GetIgnoreFileGroup WRITE SetIgnoreFileGroup)

public:
    TnewMsCompareOptions();

    std::unique_ptr<TkvlCompareOptions> NewInstance() const override;

    // System-generated names of primary-key and unique constraints count as equal.
    bool GetIgnoreAutoGen() const { return m_ignoreAutoGen; }
    void SetIgnoreAutoGen(bool value) { m_ignoreAutoGen = value; }
    // File groups count as equal and stay out of the scripts.
    bool GetIgnoreFileGroup() const { return m_ignoreFileGroup; }
    void SetIgnoreFileGroup(bool value) { m_ignoreFileGroup = value; }

    void Assign(const TPersistent *source) override;
    using TkvlCompareOptions::Assign;
    // Both switches live in section "Options"; a file without them loads
    // both off.
    void Load(kv::TCustomIniFile &ini, const QString &section) override;
    void Save(kv::TCustomIniFile &ini, const QString &section) const override;

private:
    bool m_ignoreAutoGen = true;
    bool m_ignoreFileGroup = false;
};
