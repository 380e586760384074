// Fuzz target of the module definitions the comparison reads from the
// server: view texts normalized from their first AS, function bodies from
// RETURN or BEGIN, and definitions moved to another schema. Every result is
// made of the input's pieces; nothing may read or write outside the text.
// Built as a libFuzzer target with -DKV_FUZZING; otherwise a test replays
// the seeds, the fixture files and the sample scripts.
// fuzz-seeds: tests/fixtures/compare-2012-prog-*.fixture tests/fixtures/programmability2008.fixture
// fuzz-options: -max_len=1024

#include "FuzzSupport.h"

#include "compare/MsDBKelvaneBase.h"
#include "compare/MsDBKelvaneProgrammability.h"
#include "mssql/MSSQLFunctions.h"

#include <cstdlib>

namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void RunInput(const uint8_t *data, size_t size)
{
    fuzz::SilenceQt();
    const QString text = fuzz::Text(data, size).left(8000);

    const QString view = NormalizeViewText(text);
    Check(view.isEmpty() || view.startsWith(QLatin1String("AS")));

    static const QStringList keywords = {QStringLiteral("VIEW"), QStringLiteral("PROCEDURE"),
                                         QStringLiteral("PROC"), QStringLiteral("FUNCTION")};
    const QString moved = MoveModuleToSchema(text, QStringLiteral("dbo"), QStringLiteral("sales"),
                                             QStringLiteral("v"), keywords);
    MoveModuleToSchema(moved, QStringLiteral("sales"), QStringLiteral("dbo"), QStringLiteral("v"), keywords);
    MoveModuleToSchema(text, QStringLiteral("s]x"), QStringLiteral("n\"y"), QStringLiteral("a b"), keywords);
    MoveModuleToSchema(text, QStringLiteral("dbo"), QStringLiteral("dbo"), QString(), keywords);

    TMSUDF function;
    function.TMSItemWSql::SetDef(text);
    for (quint8 kind = 0; kind < 4; ++kind) {
        function.FunctionKind = kind;
        const QString body = NormalizeFunctionBody(&function);
        Check(body.size() <= text.size() * 2 + 1);
        Check(FunctionBodiesEqual(&function, &function));
    }
    Check(ModuleTextEquals(text, text, true) && ModuleTextEquals(text, text, false));
}

} // namespace

KV_FUZZ_TARGET(ModuleTextFuzz, "ModuleTextFuzz", RunInput)
