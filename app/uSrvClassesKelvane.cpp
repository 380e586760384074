/*
 * Lets one side take over another side's connection settings while its own database and sign-in
 * values stay in place.
 */
#include "app/uSrvClassesKelvane.h"

void TMsConnectionPrefsKelvane::Assign(const TPersistent *source)
{
    // A null source also takes this branch, since dynamic_cast of null gives null; the inherited
    // Assign decides what happens.
    if (!dynamic_cast<const TConnectionPrefs *>(source)) {
        TMsConnectionPrefsWithCl::Assign(source);
        return;
    }
    const QString database = Database;
    const QString password = Password;
    const QString login = Login;
    const bool ntAuth = NTAuth;
    TMsConnectionPrefsWithCl::Assign(source);
    Database = database;
    Password = password;
    Login = login;
    NTAuth = ntAuth;
}

QString TMsConnectionPrefsKelvane::GetConnectionName() const
{
    return Host + QLatin1Char(':') + Database;
}

bool TMsConnectionPrefsKelvane::IsComplete() const
{
    return TMsConnectionPrefsWithCl::IsComplete() && !Database.isEmpty();
}
