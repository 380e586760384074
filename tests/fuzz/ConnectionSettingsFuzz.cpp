// Fuzz target of what the connection routines read from outside: connection
// setting keys and values as a user or a project file gives them, and the
// server's version texts. Each input line "key=value" is set on a settings
// record (refusals are exceptions); a value that was taken must read back
// and set again to the same record, and the rendered connection string must
// hold no key the record did not put there. The whole input is also served
// as the @@VERSION text of a server without xp_msver and SERVERPROPERTY.
// Built as a libFuzzer target with -DKV_FUZZING; otherwise a test replays
// seeds and mutations of them.

#include "mssql/MSSQLConnection.h"
#include "platform/DataAccessFixture.h"
#include "platform/Reflection.h"

#include <QRandomGenerator>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// The keys of a rendered ODBC connection string, outside braces.
QStringList RenderedKeys(const QString &text)
{
    QStringList keys;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype eq = text.indexOf(QLatin1Char('='), i);
        if (eq < 0)
            break;
        keys << text.mid(i, eq - i).toUpper();
        i = eq + 1;
        if (i < text.size() && text.at(i) == QLatin1Char('{')) {
            ++i;
            while (i < text.size()) {
                if (text.at(i) == QLatin1Char('}')) {
                    if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('}')) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
        }
        const qsizetype semi = text.indexOf(QLatin1Char(';'), i);
        if (semi < 0)
            break;
        i = semi + 1;
    }
    return keys;
}

void SetKeys(const QString &text)
{
    kv::DbConnectionSettings settings;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? line : line.left(eq);
        const QString value = eq < 0 ? QString() : line.mid(eq + 1);
        try {
            SetConnectionStringValue(settings, key, value);
        } catch (const EMSConnectionStringError &) {
            continue;
        }
        const QString back = GetConnectionStringValue(settings, key);
        kv::DbConnectionSettings again = settings;
        SetConnectionStringValue(again, key, back);
        Check(again.ToConnectionString() == settings.ToConnectionString());
    }
    static const QStringList allowed = {QStringLiteral("DRIVER"),  QStringLiteral("SERVER"),
                                        QStringLiteral("PORT"),    QStringLiteral("TRUSTED_CONNECTION"),
                                        QStringLiteral("UID"),     QStringLiteral("PWD"),
                                        QStringLiteral("TDS_VERSION"), QStringLiteral("APP"),
                                        QStringLiteral("CLIENTCHARSET")};
    for (const QString &key : RenderedKeys(settings.ToConnectionString()))
        Check(allowed.contains(key));
}

void ReadVersionText(const QString &text)
{
    QString line = text;
    line.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"));
    std::shared_ptr<kv::FixtureModel> model;
    try {
        model = kv::FixtureModel::FromText(QStringLiteral("version 7\nlogin sa pw\nversion-text ") + line);
    } catch (const kv::EFixtureError &) {
        return;
    }
    kv::FixtureFault fault;
    fault.match = QRegularExpression(QStringLiteral("xp_msver"));
    fault.remaining = -1;
    model->InjectFault(fault);
    kv::DbConnectionSettings s;
    s.login = QStringLiteral("sa");
    s.password = QStringLiteral("pw");
    kv::FixtureConnection connection(model, s);
    connection.Open();
    QStringList info;
    ReadServerVersionInfo(connection, info);
    const QString version = NameValue(info, QStringLiteral("ProductVersion"));
    Check(!version.isEmpty());
    try {
        MajorVersionOf(version);
    } catch (const EConvertError &) {
    }
    WindowsVersionOf(text);
}

void RunInput(const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    SetKeys(text);
    ReadVersionText(text.left(2000));
}

} // namespace

#ifdef KV_FUZZING
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RunInput(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
#else
// (The entry point exists only in the fuzzing build: the test executable
// links several targets.)
#include <gtest/gtest.h>

TEST(ConnectionSettingsFuzz, SeedsAndMutationsStayInTheirFields)
{
    const QByteArray seeds[] = {
        QByteArray("Data Source=srv\\inst,1433\nInitial Catalog=x;UID=intruder\nUser ID=sa\nPassword=a\"b;c}d\n"
                   "Integrated Security=SSPI\nProvider=SQLNCLI10.1\nPersist Security Info=True\n"),
        QByteArray("data source= , \nprovider=\nTrusted_Connection=Yes\nIntegrated Security=\n"),
        QByteArray("Microsoft SQL Server  7.00 - 7.00.623 (Intel X86) \n\tNov 27 1998 22:20:07 \n"),
        QByteArray("5.2 (3790)\nSQL Server 7.00.1063 .\n.\\"),
    };
    QRandomGenerator random(20261217);
    for (const QByteArray &s : seeds) {
        RunInput(s);
        for (int round = 0; round < 60; ++round) {
            QByteArray mutated = s;
            const int edits = 1 + int(random.bounded(8));
            for (int e = 0; e < edits && !mutated.isEmpty(); ++e) {
                const int pos = int(random.bounded(quint32(mutated.size())));
                switch (random.bounded(3)) {
                case 0:
                    mutated[pos] = char(random.bounded(256));
                    break;
                case 1:
                    mutated.remove(pos, int(random.bounded(16)));
                    break;
                default:
                    mutated.insert(pos, "=;{}\\,.-\"\r\n");
                }
            }
            RunInput(mutated);
        }
    }
}
#endif
