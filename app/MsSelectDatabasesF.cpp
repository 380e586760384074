/*
 * Lists the databases of a server for the picker dialog. ChooseDatabase builds the dialog and runs
 * it, and ReadDatabaseNames supplies the names through a short-lived connection that it opens and
 * closes itself.
 */
#include "app/MsSelectDatabasesF.h"

#include "app/BaseAssignPrefs.h"
#include "compare/BaseClasses.h"
#include "mssql/MSSQLDatabase.h"
#include "platform/DataAccess.h"

TfmMsSelectDatabases::TfmMsSelectDatabases(QWidget *owner) : TfmSelectDatabases(owner)
{
    setObjectName(QStringLiteral("fmSelectDatabases"));
}

TfmMsSelectDatabases::~TfmMsSelectDatabases() = default;

QString TfmMsSelectDatabases::DatabaseListQuery()
{
    return QStringLiteral("select name from master..sysdatabases order by name");
}

QStringList TfmMsSelectDatabases::ReadDatabaseNames(const TConnectionPrefs *prefs)
{
    QStringList names;
    if (!prefs)
        return names;
    // A database object of the picker's own: the project's databases keep
    // their connections and settings. It goes in every case.
    TMetaObjectPtr<TMSDatabase> database = NewMetaObject<TMSDatabase>();
    const TAssignPrefsClass assignClass = RequireGlobalClasses().GetAssignPrefsClass();
    if (!assignClass)
        throw Exception(QStringLiteral("The connection preferences of the engine are not installed"));
    assignClass()->ApplyToDatabase(database.get(), prefs, QString());
    // When Connect answers false the list comes back empty; an exception passes on to the caller.
    if (!database->Connect())
        return names;
    database->ExecQuery(DatabaseListQuery(), [&names](const kv::DbRow &row) { names << row.AsString(0); });
    database->Disconnect();
    return names;
}

QString ChooseDatabase(QWidget *owner, const TConnectionPrefs *prefs)
{
    TfmMsSelectDatabases dialog(owner);
    // Called on the finished object, so virtual calls made in it reach this class's overrides,
    // which they would not from a base constructor.
    dialog.FormCreate();
    return dialog.ChooseDatabase(prefs);
}
