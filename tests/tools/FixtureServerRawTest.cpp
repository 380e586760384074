// The fixture server as a strict client sees it: packets written and read
// byte by byte, without a driver in between.

#include "tools/fixture-server/FixtureServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kv;

namespace
{

void put16(QByteArray &b, quint16 v)
{
    b.append(char(v & 0xFF)).append(char(v >> 8));
}
void put32(QByteArray &b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}
QByteArray ucs2(const QString &s)
{
    QByteArray b;
    for (QChar c : s)
        put16(b, c.unicode());
    return b;
}
quint16 get16(const QByteArray &b, qsizetype at)
{
    return quint16(quint8(b[at])) | quint16(quint8(b[at + 1])) << 8;
}

// A client on one socket that speaks just enough TDS for these tests.
class RawClient
{
public:
    explicit RawClient(quint16 port)
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    ~RawClient() { close(m_fd); }
    bool Connected() const { return m_connected; }

    bool Send(quint8 type, const QByteArray &payload)
    {
        QByteArray packet;
        packet.append(char(type)).append(char(0x01));
        const int length = int(payload.size()) + 8;
        packet.append(char(length >> 8)).append(char(length & 0xFF));
        packet.append(QByteArray(4, '\0'));
        packet.append(payload);
        return send(m_fd, packet.constData(), size_t(packet.size()), MSG_NOSIGNAL) == packet.size();
    }

    // The payload of one reply message (all its packets); empty when the
    // connection ends first.
    QByteArray Receive()
    {
        QByteArray out;
        for (;;) {
            char header[8];
            if (!ReadExact(header, 8))
                return QByteArray();
            const int length = (quint8(header[2]) << 8) | quint8(header[3]);
            QByteArray body(length - 8, '\0');
            if (!ReadExact(body.data(), body.size()))
                return QByteArray();
            out.append(body);
            if (quint8(header[1]) & 0x01)
                return out;
        }
    }

    // Sends a LOGIN7 with the given TDS version and returns the reply.
    QByteArray Login(quint32 version, const QString &user, const QString &password)
    {
        QByteArray fixed;
        put32(fixed, 0); // total length, set below
        put32(fixed, version);
        put32(fixed, 4096);
        put32(fixed, 7);
        put32(fixed, 1);
        put32(fixed, 0);
        fixed.append(char(0xE0)).append(char(0x03)).append(char(0)).append(char(0));
        put32(fixed, 0);
        put32(fixed, 0x0409);
        QByteArray data;
        const QByteArray pw = [&] {
            QByteArray b = ucs2(password);
            for (char &c : b) {
                const quint8 x = quint8(c);
                c = char(quint8((x << 4) | (x >> 4)) ^ 0xA5);
            }
            return b;
        }();
        const QList<QByteArray> fields = {ucs2(QStringLiteral("client")), ucs2(user), pw,
                                          ucs2(QStringLiteral("raw")),   ucs2(QStringLiteral("server")),
                                          QByteArray(),                  ucs2(QStringLiteral("raw")),
                                          QByteArray(),                  QByteArray()};
        const int base = 94;
        for (const QByteArray &f : fields) {
            put16(fixed, quint16(base + data.size()));
            put16(fixed, quint16(f.size() / 2));
            data.append(f);
        }
        fixed.append(QByteArray(6, '\0')); // client id
        for (int i = 0; i < 3; ++i) {      // SSPI, attach file, change password
            put16(fixed, quint16(base + data.size()));
            put16(fixed, 0);
        }
        put32(fixed, 0);
        EXPECT_EQ(fixed.size(), base);
        QByteArray payload = fixed + data;
        const quint32 total = quint32(payload.size());
        for (int i = 0; i < 4; ++i)
            payload[i] = char((total >> (8 * i)) & 0xFF);
        if (!Send(0x10, payload))
            return QByteArray();
        return Receive();
    }

private:
    bool ReadExact(char *p, qsizetype n)
    {
        while (n > 0) {
            const ssize_t got = recv(m_fd, p, size_t(n), 0);
            if (got <= 0)
                return false;
            p += got;
            n -= got;
        }
        return true;
    }

    int m_fd = -1;
    bool m_connected = false;
};

// The TDS version of the LOGINACK token in a login reply, as sent (the
// token holds it in network byte order); 0 when there is none.
quint32 loginAckVersion(const QByteArray &reply)
{
    qsizetype at = 0;
    while (at + 3 <= reply.size()) {
        const quint8 token = quint8(reply[at]);
        if (token == 0xFD) // DONE: the reply ends
            return 0;
        const quint16 length = get16(reply, at + 1);
        if (token == 0xAD && at + 3 + 5 <= reply.size()) {
            quint32 v = 0;
            for (int i = 0; i < 4; ++i)
                v = (v << 8) | quint8(reply[at + 4 + i]);
            return v;
        }
        at += 3 + length;
    }
    return 0;
}

const char *const kFixture = "login sa pw\n";

} // namespace

TEST(FixtureServerRaw, LoginIsAnsweredInTheVersionTheClientAskedFor)
{
    FixtureServer server(FixtureModel::FromText(QString::fromLatin1(kFixture)));
    const quint16 port = server.Start();
    struct Case {
        quint32 asked;    // as the client sends it in LOGIN7
        quint32 answered; // as LOGINACK must hold it
    } cases[] = {
        {0x70000000, 0x07000000}, // 7.0 answers in its own form
        {0x07000000, 0x07000000},
        {0x71000000, 0x07010000}, // 7.1 without revision: the form of SQL Server 2000 RTM
        {0x07010000, 0x07010000},
        {0x71000001, 0x71000001}, // 7.1 revision 1
        {0x72090002, 0x72090002},
        {0x730A0003, 0x730A0003},
        {0x730B0003, 0x730B0003},
        {0x74000004, 0x74000004},
        {0x75000005, 0x74000004}, // newer than the server: its newest
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::number(c.asked, 16).toStdString());
        RawClient client(port);
        ASSERT_TRUE(client.Connected());
        const QByteArray reply = client.Login(c.asked, QStringLiteral("sa"), QStringLiteral("pw"));
        EXPECT_EQ(QString::number(loginAckVersion(reply), 16).toStdString(), QString::number(c.answered, 16).toStdString());
    }
}

TEST(FixtureServerRaw, TheJournalNamesTheProcedureOfARemoteCall)
{
    FixtureServer server(FixtureModel::FromText(QString::fromLatin1(kFixture)));
    const quint16 port = server.Start();
    struct Case {
        quint32 version;
        bool byName;
        quint16 procId;
        const char *name; // by name: what is sent; by id: what the journal shows
    } cases[] = {
        {0x74000004, true, 0, "dbo.sp_who"},
        {0x74000004, false, 10, "sp_executesql"},
        {0x74000004, false, 13, "sp_prepexec"},
        {0x71000001, true, 0, "sp_helpdb"},
        {0x71000001, false, 12, "sp_execute"},
        {0x74000004, false, 99, "procedure 99"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.Model().ClearJournal();
        RawClient client(port);
        ASSERT_TRUE(client.Connected());
        ASSERT_NE(loginAckVersion(client.Login(c.version, QStringLiteral("sa"), QStringLiteral("pw"))), 0u);
        QByteArray rpc;
        if (c.version >= 0x72000000) { // ALL_HEADERS: the transaction descriptor
            put32(rpc, 22);
            put32(rpc, 18);
            put16(rpc, 2);
            rpc.append(QByteArray(8, '\0'));
            put32(rpc, 1);
        }
        if (c.byName) {
            put16(rpc, quint16(strlen(c.name)));
            rpc.append(ucs2(QString::fromLatin1(c.name)));
        } else {
            put16(rpc, 0xFFFF);
            put16(rpc, c.procId);
        }
        put16(rpc, 0); // option flags, no parameters
        ASSERT_TRUE(client.Send(0x03, rpc));
        const QByteArray reply = client.Receive();
        ASSERT_FALSE(reply.isEmpty());
        QStringList rpcs;
        for (const FixtureJournalEntry &e : server.Model().Journal())
            if (e.kind == QLatin1String("rpc"))
                rpcs << e.text;
        EXPECT_EQ(rpcs.join(QLatin1Char('|')).toStdString(), std::string(c.name));
    }
}
