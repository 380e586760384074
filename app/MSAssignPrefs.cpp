/*
 * Copies SQL Server's own connection preferences between a preferences object and a database
 * object; a database of another kind or null preferences get none of this treatment.
 */
#include "app/MSAssignPrefs.h"

#include "app/SrvClasses.h"
#include "mssql/MSSQLDatabase.h"

void TMSAssignPrefs::ReadSpecifics(TMetaDatabase *database, TConnectionPrefs *prefs) const
{
    auto *ms = dynamic_cast<TMSDatabase *>(database);
    if (!ms || !prefs)
        return;
    prefs->NTAuth = ms->GetWinAuth();
    const kv::DbConnectionSettings &settings = ms->Connection()->Settings();
    prefs->ConnTimeout = settings.connectTimeoutSec;
    prefs->CommandTimeout = settings.commandTimeoutSec;
    prefs->ClientCursor = ms->ClientCursorLocation;
    prefs->DataTypeCompatibility = ms->DataTypeCompatibility;
}

// The base class runs first, whatever the kind of database; the SQL Server part follows.
void TMSAssignPrefs::ApplyToDatabase(TMetaDatabase *database, const TConnectionPrefs *prefs,
                                     const QString &databaseName) const
{
    TAssignPrefs::ApplyToDatabase(database, prefs, databaseName);
    auto *ms = dynamic_cast<TMSDatabase *>(database);
    if (!ms || !prefs)
        return;
    ms->SetWinAuth(prefs->NTAuth);
    ms->DataTypeCompatibility = prefs->DataTypeCompatibility;
    // Timeouts and cursor choice are taken only from preferences of this class; others stop after
    // authentication and data types.
    if (!dynamic_cast<const TMsConnectionPrefsWithCl *>(prefs))
        return;
    kv::DbConnection *connection = ms->Connection();
    // Changes a copy and hands it back whole, so the other settings keep their values.
    kv::DbConnectionSettings settings = connection->Settings();
    settings.connectTimeoutSec = prefs->ConnTimeout;
    settings.commandTimeoutSec = prefs->CommandTimeout;
    connection->SetSettings(settings);
    connection->SetCommandTimeout(prefs->CommandTimeout);
    ms->ClientCursorLocation = prefs->ClientCursor;
}
