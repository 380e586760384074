#pragma once

// The evaluator of strict fixture databases: each script batch is split
// into statements, each statement classified and applied to the database's
// object state; what SQL Server refuses is refused with SQL Server's error
// (the rows of the catalog of documented refusals, refusals.tsv), what the
// fixture cannot evaluate fails with error 50000 quoting the statement.

#include "platform/DataAccessFixture.h"

#include <vector>

namespace kv
{

// A refusal the evaluator answers with. `row` is the line of refusals.tsv
// (the header is line 1) whose statement, error, severity and message it
// answers with; `severityNote` says why the severity differs from the
// row's, when it does.
struct StrictRefusal {
    int row;
    const char *statement; // the row's statement column
    int error;
    int severity;
    const char *message;      // the row's message, placeholders kept
    const char *severityNote; // nullptr: the row's severity
};

// A row of refusals.tsv the evaluator leaves out, and why.
struct StrictLeftOut {
    int row;
    const char *reason;
};

const std::vector<StrictRefusal> &StrictRefusals();
const std::vector<StrictLeftOut> &StrictLeftOutRows();
// The statements the evaluator evaluates, as refusals.tsv names them in
// its statement column ("CREATE TABLE", "DROP TYPE", ...).
const QStringList &StrictEvaluatedStatements();

std::shared_ptr<FixtureEvaluator> MakeStrictEvaluator();
// Hands the evaluator to a model that has none.
void UseStrictEvaluator(FixtureModel &model);
// A model read from a file, with the evaluator.
std::shared_ptr<FixtureModel> StrictFixtureFromFile(const QString &path);

} // namespace kv
