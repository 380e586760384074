#pragma once

// The project options of SQL Server projects: both databases hide the
// system objects, and each connection section adds Windows authentication
// ("NTAuth").

#include "app/BaseProjectOptions.h"

class TMsProjectOptions : public TBaseProjectOptions
{
public:
    explicit TMsProjectOptions(TComponent *owner = nullptr);

    void ReadConnection(kv::TCustomIniFile &ini, const QString &section, TMetaDatabase *database) override;
    void WriteConnection(kv::TCustomIniFile &ini, const QString &section, bool savePasswords,
                         TMetaDatabase *database) override;
};
