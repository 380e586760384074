#pragma once

// Copies connection preferences into a database object and back. The
// object holds no state: the engine's class factory answers one for its
// server kind (GetAssignPrefsClass).

#include <QString>

class TConnectionPrefs;
class TMetaDatabase;

class TAssignPrefs
{
public:
    virtual ~TAssignPrefs() = default;

    // Host, login, password and database name of the database, then the
    // server kind's own values (ReadSpecifics).
    void ReadFromDatabase(TMetaDatabase *database, TConnectionPrefs *prefs) const;
    virtual void ReadSpecifics(TMetaDatabase *database, TConnectionPrefs *prefs) const = 0;
    // Host, login and password from the preferences, and the name given.
    virtual void ApplyToDatabase(TMetaDatabase *database, const TConnectionPrefs *prefs,
                                 const QString &databaseName) const;
};

using TBaseAssignPrefs = TAssignPrefs;
