#pragma once

// A small TDS server on the loopback address that answers from a fixture
// model: pre-login (no encryption), login with checked credentials, SQL
// batches, attention, transaction-manager requests; TDS 7.0 to 7.4.

#include "platform/DataAccessFixture.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace kv
{

class FixtureServer
{
public:
    explicit FixtureServer(std::shared_ptr<FixtureModel> model);
    ~FixtureServer();
    FixtureServer(const FixtureServer &) = delete;
    FixtureServer &operator=(const FixtureServer &) = delete;

    // Listens on 127.0.0.1:port (0 picks a free port) and returns the
    // port. Raises EFixtureError when the port cannot be bound.
    quint16 Start(quint16 port = 0);
    // Closes the listener and every session; waits for their threads.
    void Stop();
    quint16 Port() const { return m_port; }

    FixtureModel &Model() { return *m_model; }
    std::shared_ptr<FixtureModel> ModelPtr() const { return m_model; }

    // Settings for a connection to this server as the given login.
    DbConnectionSettings Settings(const QString &login, const QString &password,
                                  const QString &database = QString(),
                                  const QString &tdsVersion = QStringLiteral("7.4")) const;

    // Sessions served so far.
    int SessionCount() const { return m_sessions.load(); }

private:
    struct Client;
    void AcceptLoop();
    void Serve(Client *client);

    std::shared_ptr<FixtureModel> m_model;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptThread;
    std::mutex m_clientsMutex;
    std::list<std::unique_ptr<Client>> m_clients;
    std::atomic<int> m_sessions{0};
};

} // namespace kv
