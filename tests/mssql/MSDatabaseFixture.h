#pragma once

#include "mssql/MSSQLDatabase.h"
#include "platform/DataAccessFixture.h"
#include "FixtureQueries.h"

#include <QString>
#include <memory>
#include <vector>

// A database object whose connections answer from a fixture file in memory.
// The factory stays installed while the object lives; every connection it
// made is kept (not owned) so tests can look at the settings it received.
class TFixtureDatabase
{
public:
    explicit TFixtureDatabase(const QString &fixtureFile,
                              const QString &databaseName = QStringLiteral("Kelvane"))
        : TFixtureDatabase(kv::FixtureModel::FromFile(QStringLiteral(KV_FIXTURES_DIR "/") + fixtureFile),
                           databaseName)
    {
    }
    TFixtureDatabase(std::shared_ptr<kv::FixtureModel> model, const QString &databaseName)
        : Model(std::move(model))
    {
        m_previous = kv::SetDbConnectionFactory([this](const kv::DbConnectionSettings &settings) {
            auto connection = std::make_unique<kv::FixtureConnection>(Model, settings);
            Connections.push_back(connection.get());
            return std::unique_ptr<kv::DbConnection>(std::move(connection));
        });
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        Database = NewMetaObject<TMSDatabase>();
        Configure(*Database, databaseName);
    }
    ~TFixtureDatabase()
    {
        Database.reset();
        ResetInstalledProviders();
        kv::SetDbConnectionFactory(m_previous);
    }
    TFixtureDatabase(const TFixtureDatabase &) = delete;
    TFixtureDatabase &operator=(const TFixtureDatabase &) = delete;

    // Host, name and the fixture's sa login; an existing database (not new).
    static void Configure(TMSDatabase &database, const QString &name)
    {
        database.SetHost(QStringLiteral("127.0.0.1"));
        database.SetName(name);
        database.SetWinAuth(false);
        database.SetLogin(QStringLiteral("sa"));
        database.SetPassword(QStringLiteral("Secret#1"));
        database.ResetModifications(false);
    }

    // Opens the database's connection as it is set up, without the connect
    // sequence, for tests of what runs on an open connection.
    void OpenConnection(int serverVersion)
    {
        Database->SetupConnectionString();
        Database->Connection()->Open();
        Database->ServerVersion = serverVersion;
    }

    // The queries sent, in order: a batch of several catalog queries gives
    // each of its queries on its own.
    QStringList Batches() const { return kv::test::SentQueries(Model->Batches()); }
    // The databases the sessions logged in to, in order.
    QStringList Logins() const
    {
        QStringList databases;
        for (const kv::FixtureJournalEntry &entry : Model->Journal()) {
            if (entry.kind == QLatin1String("login"))
                databases << (entry.text.startsWith(QLatin1String("refused")) ? entry.text : entry.database);
        }
        return databases;
    }

    std::shared_ptr<kv::FixtureModel> Model;
    TMetaObjectPtr<TMSDatabase> Database;
    std::vector<kv::FixtureConnection *> Connections;

private:
    kv::DbConnectionFactory m_previous;
};
