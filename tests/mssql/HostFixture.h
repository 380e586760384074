#pragma once

// Connection hosts on the in-memory fixture connection: every connection a
// host makes answers from one fixture model, and records the settings each
// open used.

#include "mssql/MSSQLHost.h"
#include "platform/DataAccessFixture.h"

#include <QFile>
#include <functional>
#include <memory>
#include <vector>

inline QString ReadFixtureText(const char *name)
{
    QFile f(QStringLiteral(KV_FIXTURES_DIR "/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// The facts of a fixture server of that version: `more` follows them.
inline QString facts(int version, const QString &more = QString())
{
    return QStringLiteral("version %1\nmachine SRV01\n").arg(version) + more;
}

// The text with LF line ends turned into CR LF, as generated scripts have.
inline QString Crlf(const char *text)
{
    return QString::fromUtf8(text).replace(QLatin1String("\n"), QLatin1String("\r\n"));
}

// A fixture connection that records the settings of every open and can
// refuse an open by its TDS version (a provider that does not work).
class RecordingConnection : public kv::FixtureConnection
{
public:
    RecordingConnection(std::shared_ptr<kv::FixtureModel> model, const kv::DbConnectionSettings &settings,
                        std::vector<kv::DbConnectionSettings> *opens, const QStringList *brokenTds)
        : FixtureConnection(std::move(model), settings), m_opens(opens), m_brokenTds(brokenTds)
    {
    }
    void Open() override
    {
        if (IsOpen())
            return;
        m_opens->push_back(Settings());
        if (m_brokenTds->contains(Settings().tdsVersion)) {
            kv::DbDiagnostic d;
            d.sqlState = QStringLiteral("08001");
            d.text = QStringLiteral("Unable to connect: Adaptive Server is unavailable or does not exist");
            throw kv::EDbError({d});
        }
        FixtureConnection::Open();
    }

private:
    std::vector<kv::DbConnectionSettings> *m_opens;
    const QStringList *m_brokenTds;
};

struct HostFixture {
    // `facts` goes ahead of host.fixture (version, machine, properties),
    // `extra` after it.
    explicit HostFixture(const QString &facts = QString(), const QString &extra = QString())
    {
        model = kv::FixtureModel::FromText(facts + QLatin1Char('\n') + ReadFixtureText("host.fixture") +
                                               QLatin1Char('\n') + extra,
                                           QStringLiteral("host.fixture"));
        previous = kv::SetDbConnectionFactory([this](const kv::DbConnectionSettings &s) {
            return std::make_unique<RecordingConnection>(model, s, &opens, &brokenTds);
        });
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
    }
    ~HostFixture()
    {
        kv::SetDbConnectionFactory(previous);
        ResetInstalledProviders();
    }
    HostFixture(const HostFixture &) = delete;
    HostFixture &operator=(const HostFixture &) = delete;

    // A host with the fixture's login, not yet connected.
    std::unique_ptr<TMSHost> Host(const QString &hostName = QStringLiteral("srv"))
    {
        auto host = std::make_unique<TMSHost>();
        host->SetHostName(hostName);
        host->SetUserName(QStringLiteral("sa"));
        host->SetPassword(QStringLiteral("Secret#1"));
        return host;
    }

    // The TDS versions of the logins, in order.
    QStringList LoginVersions() const
    {
        QStringList out;
        for (const kv::FixtureJournalEntry &e : model->Journal())
            if (e.kind == QLatin1String("login"))
                out << e.tdsVersion;
        return out;
    }
    int Count(const QString &kind) const
    {
        int n = 0;
        for (const kv::FixtureJournalEntry &e : model->Journal())
            n += e.kind == kind;
        return n;
    }

    std::shared_ptr<kv::FixtureModel> model;
    std::vector<kv::DbConnectionSettings> opens;
    QStringList brokenTds;
    kv::DbConnectionFactory previous;
};
