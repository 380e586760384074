/*
 * Copies host, login, password and database name between a database object and connection
 * preferences, doing nothing when either is null.
 */
#include "app/BaseAssignPrefs.h"

#include "app/SrvClasses.h"
#include "metadata/MetaDatabase.h"

void TAssignPrefs::ReadFromDatabase(TMetaDatabase *database, TConnectionPrefs *prefs) const
{
    if (!database || !prefs)
        return;
    prefs->Host = database->GetHost();
    prefs->Login = database->GetLogin();
    prefs->Password = database->GetPassword();
    prefs->Database = database->GetName();
    ReadSpecifics(database, prefs);
}

void TAssignPrefs::ApplyToDatabase(TMetaDatabase *database, const TConnectionPrefs *prefs,
                                   const QString &databaseName) const
{
    if (!database || !prefs)
        return;
    database->SetHost(prefs->Host);
    database->SetLogin(prefs->Login);
    database->SetPassword(prefs->Password);
    // The name comes from the argument, so one set of preferences can serve several databases;
    // prefs->Database is not read here.
    database->SetName(databaseName);
}
