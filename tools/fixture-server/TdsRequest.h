#pragma once

// What a client sends the fixture server, read without a socket: the
// packets that frame one message, and the request that the message's
// payload carries. The server's sessions read every message through these
// functions; being pure, they can also be driven from a byte buffer.

#include <QByteArray>
#include <QString>

#include <functional>

namespace kv
{

// Packet types a client sends.
constexpr quint8 kTdsSqlBatch = 0x01;
constexpr quint8 kTdsRpc = 0x03;
constexpr quint8 kTdsAttention = 0x06;
constexpr quint8 kTdsTransaction = 0x0E;
constexpr quint8 kTdsLogin7 = 0x10;
constexpr quint8 kTdsPreLogin = 0x12;

// A message whose payload grows past this size ends the session.
constexpr qsizetype kTdsMaxMessage = 64 * 1024 * 1024;

// Reads one message: packets (8-byte header, then the body that its length
// announces) up to the one whose status ends the message, their bodies
// joined into `payload`; `type` is the type of the last packet.
// `readExact` fills the buffer with exactly n bytes or answers false.
// False when the bytes end early, a packet announces a length below 8 or
// the payload grows past kTdsMaxMessage.
bool ReadTdsMessage(const std::function<bool(char *, qsizetype)> &readExact, quint8 *type,
                    QByteArray *payload);

// One request of a client, as the server acts on it.
struct TdsRequest {
    enum Kind {
        Malformed,   // too short or inconsistent to act on: the server ends the session
        PreLogin,    // options are not read: the server answers with its own
        Login,       // LOGIN7
        Batch,       // a SQL batch
        Transaction, // a transaction-manager request
        Attention,
        Rpc,    // a remote procedure call (not run)
        Unknown // any other packet type
    };
    Kind kind = Malformed;

    // Login: the TDS version as the client sent it, the version of the
    // session (0x70 .. 0x74), the packet size (512 .. 32767) and the
    // credentials, the password unscrambled.
    quint32 clientVersion = 0;
    int tdsVersion = 0x74;
    int packetSize = 4096;
    QString user;
    QString password;
    QString database;

    // Batch: the statement text.
    QString text;

    // Transaction: the request number (5 begin, 7 commit, 8 rollback) and,
    // for commit and rollback, whether the next transaction begins at once.
    quint16 request = 0;
    bool beginNext = false;

    // Rpc: the procedure of the first call ("?" when it cannot be read).
    QString procedure;
};

// Reads the request that a message of the given packet type carries.
// `sessionTdsVersion` (0x70 .. 0x74) tells whether a batch starts with the
// headers that TDS 7.2 and later send.
TdsRequest ParseTdsRequest(quint8 type, const QByteArray &payload, int sessionTdsVersion);

} // namespace kv
