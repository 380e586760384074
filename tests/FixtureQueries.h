#pragma once

// The queries a fixture journal holds: a batch of several catalog queries
// gives each of its queries on its own, any other batch stays as it is.
// Tests that count the queries of a load count them whether the queries
// went one by one or several to a batch.

#include "tools/fixture-server/StrictEvaluator.h"

#include <QStringList>

namespace kv::test
{

inline QStringList SentQueries(const QStringList &batches)
{
    QStringList queries;
    const std::shared_ptr<FixtureEvaluator> splitter = MakeStrictEvaluator();
    for (const QString &batch : batches) {
        const QStringList parts = splitter->CatalogQueries(batch);
        if (parts.size() > 1)
            queries << parts;
        else
            queries << batch;
    }
    return queries;
}

} // namespace kv::test
