#pragma once

// Tests against a real SQL Server run only when KELVANE_TEST_SERVER names
// one, as "[login@]host[,port]" (login "sa" when none is given); the password
// comes from KELVANE_TEST_PASSWORD and is never printed. Without the
// variable such tests skip:
//
//   TEST(Suite, Case)
//   {
//       KV_REQUIRE_TEST_SERVER(server);
//       ... server.DataSource(), server.login, server.password ...
//   }
//
// What a test creates there it drops again, also when it fails.

#include "platform/DataAccess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace kv::test
{

struct TestServer {
    QString host;
    int port = 0;
    QString login = QStringLiteral("sa");
    QString password;

    static std::optional<TestServer> FromEnvironment()
    {
        const QString spec = qEnvironmentVariable("KELVANE_TEST_SERVER").trimmed();
        if (spec.isEmpty())
            return std::nullopt;
        TestServer s;
        QString rest = spec;
        const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
        if (at > 0) {
            s.login = rest.left(at);
            rest = rest.mid(at + 1);
        }
        const qsizetype comma = rest.indexOf(QLatin1Char(','));
        if (comma >= 0) {
            s.port = rest.mid(comma + 1).trimmed().toInt();
            rest = rest.left(comma);
        }
        s.host = rest.trimmed();
        s.password = qEnvironmentVariable("KELVANE_TEST_PASSWORD");
        return s;
    }

    // The host as the model writes it: "host" or "host,port".
    QString DataSource() const { return port > 0 ? QStringLiteral("%1,%2").arg(host).arg(port) : host; }

    DbConnectionSettings Settings(const QString &database = QString()) const
    {
        DbConnectionSettings settings;
        settings.host = host;
        settings.port = port;
        settings.login = login;
        settings.password = password;
        settings.database = database;
        return settings;
    }
};

// A name for an object a test creates, unique per run.
inline QString TestObjectName(const QString &prefix)
{
    return QStringLiteral("%1_%2_%3")
        .arg(prefix)
        .arg(QCoreApplication::applicationPid())
        .arg(quint64(QDateTime::currentMSecsSinceEpoch() % 100000000));
}

} // namespace kv::test

#define KV_REQUIRE_TEST_SERVER(var)                                                                          \
    const std::optional<kv::test::TestServer> var##Found = kv::test::TestServer::FromEnvironment();          \
    if (!var##Found)                                                                                         \
        GTEST_SKIP() << "KELVANE_TEST_SERVER is not set";                                                    \
    const kv::test::TestServer &var = *var##Found
