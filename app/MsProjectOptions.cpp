/*
 * Keeps the SQL Server part of the project options next to what the base class stores. Reading and
 * writing both run the base step first, then handle one more flag in the same section.
 */
#include "app/MsProjectOptions.h"

#include "mssql/MSSQLDatabase.h"
#include "platform/IniFile.h"

TMsProjectOptions::TMsProjectOptions(TComponent *owner) : TBaseProjectOptions(owner)
{
    // A database of another type gives a null cast and is left as it is.
    for (TMetaDatabase *database : {GetSourceDatabase(), GetTargetDatabase()})
        if (auto *ms = dynamic_cast<TMSDatabase *>(database))
            ms->ShowSysObjects = false;
}

void TMsProjectOptions::ReadConnection(kv::TCustomIniFile &ini, const QString &section,
                                       TMetaDatabase *database)
{
    TBaseProjectOptions::ReadConnection(ini, section, database);
    // A section without the key reads as false, which turns Windows authentication off.
    if (auto *ms = dynamic_cast<TMSDatabase *>(database))
        ms->SetWinAuth(ini.ReadBool(section, QStringLiteral("NTAuth"), false));
}

void TMsProjectOptions::WriteConnection(kv::TCustomIniFile &ini, const QString &section, bool savePasswords,
                                        TMetaDatabase *database)
{
    TBaseProjectOptions::WriteConnection(ini, section, savePasswords, database);
    if (auto *ms = dynamic_cast<TMSDatabase *>(database))
        ini.WriteBool(section, QStringLiteral("NTAuth"), ms->GetWinAuth());
}
