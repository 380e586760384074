#pragma once

// The connection preferences of one side of a comparison project.

#include "app/SrvClasses.h"

class TMsConnectionPrefsKelvane : public TMsConnectionPrefsWithCl
{
public:
    // As the inherited copy, but this side keeps its own database, login,
    // password and authentication kind: copying the other side's
    // preferences takes over its server, timeouts and histories only.
    void Assign(const TPersistent *source) override;
    // Host + ":" + Database.
    QString GetConnectionName() const override;
    // The SQL Server test and a database name.
    bool IsComplete() const override;
};
