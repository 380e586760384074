#pragma once

// Runs a final script of a comparison on its target through the SQL Server
// executer, as the program does; the target is a strict fixture database,
// which refuses what SQL Server refuses.

#include "compare/BaseDbKelvaneDatabase.h"
#include "compare/MsClasses.h"
#include "compare/MsScriptExecuter.h"

#include <QStringList>

namespace strictrun
{

// The errors the run met; each is skipped and the run goes on, so that
// every refusal of a script shows.
inline QStringList RunScript(TkvlDatabaseItem &root, int direction, const QString &script)
{
    std::unique_ptr<TScriptExecuter> executer =
        RequireGlobalClasses().GetScriptExecuterClass()(&root, direction);
    QStringList errors;
    executer->OnError = [&](TScriptExecuter *, const QString &error, int &action, TBaseStatement *) {
        errors << error;
        action = eaIgnore;
    };
    executer->ExecuteText(script);
    return errors;
}

} // namespace strictrun
