#pragma once

// Connection preferences into a SQL Server database object and back: the
// authentication kind, the data-type compatibility, the two timeouts of the
// connection's settings and the cursor choice.

#include "app/BaseAssignPrefs.h"

class TMSAssignPrefs : public TAssignPrefs
{
public:
    void ReadSpecifics(TMetaDatabase *database, TConnectionPrefs *prefs) const override;
    void ApplyToDatabase(TMetaDatabase *database, const TConnectionPrefs *prefs,
                         const QString &databaseName) const override;
};
