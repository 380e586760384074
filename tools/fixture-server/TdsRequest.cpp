/*
 * Turns a client's bytes into requests in two steps: ReadTdsMessage joins packet bodies into one
 * payload, and ParseTdsRequest picks a parser by packet type. A fresh TdsRequest is Malformed, so
 * a parser that returns before setting `kind` reports a payload it could not use. Nothing is kept
 * between calls; the caller passes in the session's TDS version, which decides whether batches and
 * procedure calls are read with leading headers.
 */
#include "tools/fixture-server/TdsRequest.h"

#include <QtGlobal>

#include <iterator>

namespace kv
{

namespace
{

// Little-endian readers; a read past the end gives 0 or an empty text.
quint16 get16(const QByteArray &b, qsizetype at)
{
    if (at < 0 || at + 2 > b.size())
        return 0;
    // The casts to quint8 matter: where char is signed, a byte of 0x80 or more would otherwise
    // sign-extend and spoil the high byte. Bytes 34 12 give 0x1234.
    return quint16(quint8(b[at])) | quint16(quint8(b[at + 1])) << 8;
}

quint32 get32(const QByteArray &b, qsizetype at)
{
    if (at < 0 || at + 4 > b.size())
        return 0;
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v |= quint32(quint8(b[at + i])) << (8 * i);
    return v;
}

QString getUcs2(const QByteArray &b, qsizetype at, qsizetype chars)
{
    // All or nothing: a text that runs past the end comes back empty, not cut short.
    if (at < 0 || chars <= 0 || at + chars * 2 > b.size())
        return QString();
    QString s(chars, Qt::Uninitialized);
    for (qsizetype i = 0; i < chars; ++i)
        s[i] = QChar(char16_t(quint8(b[at + 2 * i]) | quint16(quint8(b[at + 2 * i + 1])) << 8));
    return s;
}

TdsRequest ParseLogin(const QByteArray &p)
{
    TdsRequest r;
    // The fixed part of LOGIN7 ends at offset 94 of the packet.
    if (p.size() < 94 - 8)
        return r;
    r.kind = TdsRequest::Login;
    // Offsets here count from the payload, which no longer has the 8-byte packet header.
    r.clientVersion = get32(p, 4);
    quint8 major = quint8(r.clientVersion >> 24);
    // Accepts the version with its digits in two bytes as well: 0x07010000 has major 0x07 and
    // second byte 0x01, giving 0x71.
    if (major == 0x07)
        major = 0x70 + quint8((r.clientVersion >> 16) & 0xFF);
    r.tdsVersion = qBound<int>(0x70, major, 0x74);
    const quint32 packetSize = get32(p, 8);
    // A size of 0 means the default of 4096; other values are clamped, so 100 becomes 512.
    r.packetSize = int(qBound<quint32>(512, packetSize ? packetSize : 4096, 32767));
    // Each field is a pair of 16-bit values, the text's offset and its length in characters, not
    // bytes.
    auto field = [&](int at) { return getUcs2(p, get16(p, at), get16(p, at + 2)); };
    r.user = field(40);
    // The password is scrambled: every byte XOR 0xA5, then nibbles swapped.
    QByteArray pw;
    {
        const int at = get16(p, 44);
        const int chars = get16(p, 46);
        if (at + chars * 2 <= p.size()) {
            pw = p.mid(at, chars * 2);
            for (char &c : pw) {
                // For example, 0xB3 XOR 0xA5 is 0x16, and swapping the nibbles gives 0x61, the
                // letter 'a'.
                quint8 b = quint8(c) ^ 0xA5;
                c = char(quint8((b << 4) | (b >> 4)));
            }
        }
    }
    r.password = getUcs2(pw, 0, pw.size() / 2);
    r.database = field(68);
    return r;
}

TdsRequest ParseBatch(const QByteArray &payload, int sessionTdsVersion)
{
    TdsRequest r;
    qsizetype at = 0;
    if (sessionTdsVersion >= 0x72) {
        // ALL_HEADERS: its total length, itself included.
        const quint32 total = get32(payload, 0);
        if (total < 4 || total > quint32(payload.size()))
            return r;
        at = total;
    }
    r.kind = TdsRequest::Batch;
    // The division drops an odd last byte. An empty text is still a Batch, not Malformed.
    r.text = getUcs2(payload, at, (payload.size() - at) / 2);
    return r;
}

TdsRequest ParseTransaction(const QByteArray &payload)
{
    TdsRequest r;
    r.kind = TdsRequest::Transaction;
    qsizetype at = 0;
    const quint32 total = get32(payload, 0);
    // Unlike in a batch, a header length that does not fit is no error: reading then starts at
    // offset 0.
    if (total >= 4 && total <= quint32(payload.size()))
        at = total;
    r.request = get16(payload, at);
    at += 2;
    if (r.request == 7 || r.request == 8) {
        // A B_VARCHAR transaction name, then the flags of the next transaction.
        if (at < payload.size())
            at += 1 + qsizetype(quint8(payload[at])) * 2;
        r.beginNext = at < payload.size() && (quint8(payload[at]) & 0x01);
    }
    return r;
}

// The procedure a remote procedure call names: its name, or for the
// well-known procedures that clients call by number, their name. Only the
// first call of a request is named. `allHeaders`: the request starts with
// the headers of TDS 7.2 and later.
QString rpcProcedureName(const QByteArray &p, bool allHeaders)
{
    qsizetype at = 0;
    if (allHeaders) {
        const quint32 total = get32(p, 0);
        if (total < 4 || total > quint32(p.size()))
            return QStringLiteral("?");
        at = total;
    }
    if (at + 2 > p.size())
        return QStringLiteral("?");
    const quint16 length = get16(p, at);
    at += 2;
    // 0xFFFF in place of a name length says that a procedure number follows.
    if (length == 0xFFFF) {
        if (at + 2 > p.size())
            return QStringLiteral("?");
        // Indexed by procedure number, hence the unused slot 0: number 10 gives sp_executesql. The
        // order must not change.
        static const char *const names[] = {nullptr,
                                            "sp_cursor",
                                            "sp_cursoropen",
                                            "sp_cursorprepare",
                                            "sp_cursorexecute",
                                            "sp_cursorprepexec",
                                            "sp_cursorunprepare",
                                            "sp_cursorfetch",
                                            "sp_cursoroption",
                                            "sp_cursorclose",
                                            "sp_executesql",
                                            "sp_prepare",
                                            "sp_execute",
                                            "sp_prepexec",
                                            "sp_prepexecrpc",
                                            "sp_unprepare"};
        const quint16 id = get16(p, at);
        if (id >= 1 && id < std::size(names))
            return QLatin1String(names[id]);
        return QStringLiteral("procedure %1").arg(id);
    }
    // Checked here because getUcs2 would answer an empty text, not "?".
    if (length == 0 || at + qsizetype(length) * 2 > p.size())
        return QStringLiteral("?");
    return getUcs2(p, at, length);
}

} // namespace

bool ReadTdsMessage(const std::function<bool(char *, qsizetype)> &readExact, quint8 *type,
                    QByteArray *payload)
{
    payload->clear();
    for (;;) {
        char header[8];
        if (!readExact(header, 8))
            return false;
        *type = quint8(header[0]);
        const quint8 status = quint8(header[1]);
        // The packet length is big-endian, unlike the payload's numbers, and includes the header:
        // bytes 10 00 give 4096, a body of 4088.
        const int length = (quint8(header[2]) << 8) | quint8(header[3]);
        // A smaller length would make the resize below cut into bodies already joined.
        if (length < 8)
            return false;
        const qsizetype at = payload->size();
        payload->resize(at + length - 8);
        // data() is taken after the resize, which may move the buffer.
        if (!readExact(payload->data() + at, length - 8))
            return false;
        // Tested after the body is read, so the payload can exceed the limit by at most one packet
        // body. On false, `payload` may hold partial data.
        if (payload->size() > kTdsMaxMessage)
            return false;
        if (status & 0x01)
            return true;
    }
}

TdsRequest ParseTdsRequest(quint8 type, const QByteArray &payload, int sessionTdsVersion)
{
    TdsRequest r;
    switch (type) {
    case kTdsPreLogin:
        r.kind = TdsRequest::PreLogin;
        return r;
    case kTdsLogin7:
        return ParseLogin(payload);
    case kTdsSqlBatch:
        return ParseBatch(payload, sessionTdsVersion);
    case kTdsTransaction:
        return ParseTransaction(payload);
    case kTdsAttention:
        r.kind = TdsRequest::Attention;
        return r;
    case kTdsRpc:
        r.kind = TdsRequest::Rpc;
        r.procedure = rpcProcedureName(payload, sessionTdsVersion >= 0x72);
        return r;
    default:
        r.kind = TdsRequest::Unknown;
        return r;
    }
}

} // namespace kv
