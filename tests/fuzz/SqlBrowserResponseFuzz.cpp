// Fuzz target of the SQL Server Browser answer parser: datagrams from the
// network, read within their own bytes. Every name it yields must be a plain
// printable name, the cap must hold, and no name may appear twice.
// Built as a libFuzzer target with -DKV_FUZZING; otherwise a test replays
// seeds and mutations of them.

#include "mssql/MSSQLRepository.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QSet>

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

QByteArray Answer(const QByteArray &records)
{
    QByteArray datagram(1, '\x05');
    datagram.append(char(records.size() & 0xFF));
    datagram.append(char((records.size() >> 8) & 0xFF));
    return datagram + records;
}

void RunInput(const QByteArray &datagram)
{
    for (int limit : {kMaxBrowserInstances, 3}) {
        QStringList names{QStringLiteral("given")};
        const int added = ParseSqlBrowserResponse(datagram, names, limit);
        Check(added >= 0 && names.size() == added + 1 && names.size() <= qMax(limit, 1));
        Check(names.first() == QLatin1String("given"));
        QSet<QString> seen;
        for (const QString &name : names) {
            Check(!name.isEmpty() && name.size() <= 511);
            for (QChar c : name)
                Check(c.unicode() >= 0x20 && c.unicode() != 0x7F);
            Check(!seen.contains(name.toCaseFolded()));
            seen.insert(name.toCaseFolded());
        }
    }
}

} // namespace

#ifdef KV_FUZZING
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RunInput(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
#else
#include <gtest/gtest.h>

TEST(SqlBrowserResponseFuzz, SeedsAndMutationsYieldPlainNames)
{
    QByteArray many;
    for (int i = 0; i < 12000; ++i)
        many += "ServerName;M" + QByteArray::number(i) + ";InstanceName;I;;";
    const QByteArray answer = Answer("ServerName;SRV1;InstanceName;MSSQLSERVER;IsClustered;No;Version;10.0.1600.22;"
                                     "tcp;1433;;ServerName;SRV1;InstanceName;SALES;tcp;1500;np;\\\\SRV1\\pipe;;");
    const QByteArray seeds[] = {
        answer,
        answer.left(answer.size() - 9), // cut short, length past the end
        Answer(many.left(65535)),       // more entries than the cap
        many,                           // no answer header at all
        QByteArray("\x05", 1),
    };
    QRandomGenerator random(20261217);
    for (const QByteArray &s : seeds) {
        RunInput(s);
        for (int round = 0; round < 60; ++round) {
            QByteArray mutated = s.left(4096);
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
                    mutated.insert(pos, ";;\n\\");
                }
            }
            RunInput(mutated);
        }
    }
}
#endif
