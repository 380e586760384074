#pragma once

// A database of its own on the test server (see TestServer.h), created
// under a name unique per run and dropped again with everything in it; the
// destructor runs on every path out of the test.

#include "TestServer.h"

#include "mssql/MSSQLQuoting.h"
#include "platform/Exception.h"
#include "platform/OdbcConnection.h"

#include <memory>

namespace kv::test
{

struct LiveDatabase {
    LiveDatabase(const TestServer &server, const QString &prefix)
        : Server(server), Name(TestObjectName(prefix)), Master(server.Settings(QStringLiteral("master")))
    {
        Master.Open();
        Master.Execute(QStringLiteral("CREATE DATABASE %1").arg(BracketQuoteName(Name)));
    }
    ~LiveDatabase()
    {
        try {
            Master.Execute(QStringLiteral("IF DB_ID(%1) IS NOT NULL\r\nBEGIN\r\n"
                                          "  ALTER DATABASE %2 SET SINGLE_USER WITH ROLLBACK IMMEDIATE\r\n"
                                          "  DROP DATABASE %2\r\nEND")
                               .arg(QuoteStringLiteralW(Name), BracketQuoteName(Name)));
        } catch (const Exception &) {
        }
        Master.Close();
    }
    LiveDatabase(const LiveDatabase &) = delete;
    LiveDatabase &operator=(const LiveDatabase &) = delete;

    // A new open connection to the database.
    std::unique_ptr<OdbcConnection> Connect() const
    {
        auto connection = std::make_unique<OdbcConnection>(Server.Settings(Name));
        connection->Open();
        return connection;
    }

    TestServer Server;
    QString Name;
    OdbcConnection Master;
};

} // namespace kv::test
