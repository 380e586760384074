/*
 * Serves a database fixture over TCP on the loopback address, speaking the server side of the TDS
 * protocol. One thread accepts connections and gives each client a thread of its own, which reads
 * a message, parses it, asks the shared fixture model for the answer and encodes the resulting
 * items as TDS tokens. Tokens gather in a per-session buffer and leave as packets, with a check
 * for a client's cancel request between the writes of long results. The login must come before
 * other requests, because the protocol version it settles decides the layout of nearly every later
 * token. Stopping sets a flag, wakes the threads through a pipe and joins them before the
 * descriptors are closed.
 */
#include "tools/fixture-server/FixtureServer.h"
#include "tools/fixture-server/StrictEvaluator.h"
#include "tools/fixture-server/TdsRequest.h"

#include <QDate>
#include <QDateTime>
#include <QUuid>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kv
{

namespace
{

// The packet type of the server's replies (a client's are in TdsRequest.h).
constexpr quint8 kReply = 0x04;

// Tokens
constexpr quint8 kColMetadata = 0x81;
constexpr quint8 kError = 0xAA;
constexpr quint8 kInfo = 0xAB;
constexpr quint8 kLoginAck = 0xAD;
constexpr quint8 kRow = 0xD1;
constexpr quint8 kEnvChange = 0xE3;
constexpr quint8 kDone = 0xFD;

// DONE status bits
constexpr quint16 kDoneMore = 0x0001;
constexpr quint16 kDoneError = 0x0002;
constexpr quint16 kDoneCount = 0x0010;
constexpr quint16 kDoneAttn = 0x0020;

// Latin1_General_CI_AS: the code page the 8-bit columns are sent in (1252).
const char kCollation[5] = {0x09, 0x04, char(0xD0), 0x00, 0x34};

// How much a session collects before it writes: whole packets, several at
// a time, so a long result costs one system call per batch of packets.
constexpr qsizetype kWriteChunk = 64 * 1024;

// Makes room for `n` more bytes at the end of `b` and returns where they go.
inline char *grow(QByteArray &b, qsizetype n)
{
    // The old size is taken before the resize, as that is where the new bytes begin. The returned
    // pointer holds only until `b` next changes, because growing can move its storage.
    const qsizetype at = b.size();
    b.resize(at + n);
    return b.data() + at;
}
// Appends the low `n` bytes of `v`, little-endian.
inline void putLittle(QByteArray &b, quint64 v, int n)
{
    char *p = grow(b, n);
    // The lowest byte goes first: 0x0102 with n = 2 is appended as 02 01.
    for (int i = 0; i < n; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}
inline void put8(QByteArray &b, quint8 v)
{
    b.append(char(v));
}
inline void put16(QByteArray &b, quint16 v)
{
    putLittle(b, v, 2);
}
inline void put32(QByteArray &b, quint32 v)
{
    putLittle(b, v, 4);
}
inline void put64(QByteArray &b, quint64 v)
{
    putLittle(b, v, 8);
}
// (constData, not utf16: the latter may rewrite a string that the fixture
// model shares between sessions.)
// Writes `n` UTF-16 units little-endian, as the wire carries them.
inline void putUnits(char *p, const char16_t *u, qsizetype n)
{
    // On a little-endian host the units already lie in memory as the wire wants them, so a block
    // copy does. The test for n keeps memcpy from being called with nothing to copy.
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        if (n > 0)
            std::memcpy(p, u, size_t(n) * 2);
        return;
    }
    for (qsizetype i = 0; i < n; ++i) {
        p[2 * i] = char(u[i] & 0xFF);
        p[2 * i + 1] = char(u[i] >> 8);
    }
}
// Writes no length, so the caller has to put one in front in whatever unit its field counts: bytes
// for a cell, characters for the names and message texts.
void putUcs2(QByteArray &b, const QString &s)
{
    char *p = grow(b, s.size() * 2);
    putUnits(p, reinterpret_cast<const char16_t *>(s.constData()), s.size());
}
// Appends a 16-bit length (in bytes) and the UTF-16 units of `u`.
void putUsUcs2Value(QByteArray &b, const char16_t *u, qsizetype n)
{
    // The length counts bytes, not characters: three units give 06 00 and then six bytes. Room for
    // both is made in one step.
    char *p = grow(b, 2 + n * 2);
    p[0] = char((n * 2) & 0xFF);
    p[1] = char(((n * 2) >> 8) & 0xFF);
    putUnits(p + 2, u, n);
}

// The value of an integer cell when its text is plain decimal digits with
// an optional minus sign, short enough not to overflow; anything else
// (blanks, a plus sign, overflow) is left to QString's reading.
bool plainInteger(const QString &text, qint64 *value)
{
    const qsizetype n = text.size();
    // Eighteen digits stay below 10^18, well inside a qint64, so the loop needs no overflow test.
    // A minus sign counts towards the eighteen.
    if (n == 0 || n > 18)
        return false;
    const char16_t *u = reinterpret_cast<const char16_t *>(text.constData());
    qsizetype i = 0;
    const bool negative = u[0] == u'-';
    if (negative && n == 1)
        return false;
    if (negative)
        ++i;
    qint64 v = 0;
    for (; i < n; ++i) {
        // Compares raw UTF-16 units, so digits of other scripts are refused as well. On refusal
        // `*value` is left as it was.
        if (u[i] < u'0' || u[i] > u'9')
            return false;
        v = v * 10 + (u[i] - u'0');
    }
    *value = negative ? -v : v;
    return true;
}

// The value of an integer cell's text.
qint64 integerCell(const QString &text)
{
    qint64 x = 0;
    // The slower reading takes surrounding blanks, a plus sign and 19-digit values. Text that is
    // no integer at all comes back from toLongLong as 0.
    if (!plainInteger(text, &x))
        x = text.trimmed().toLongLong();
    return x;
}

// Whether a bit cell's text stands for 0.
bool bitCellIsZero(const QString &text)
{
    // A single visible ASCII character is decided here without trimming or comparing strings.
    // Everything else goes on to the full comparison, where only 0 and false, in either case of
    // letters, stand for zero.
    const char16_t first = text.isEmpty() ? u' ' : char16_t(text.at(0).unicode());
    if (text.size() == 1 && first > u' ' && first < 0x7F)
        return first == u'0';
    const QString s = text.trimmed();
    return s == QLatin1String("0") || s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0;
}

// The cells of a row that go out without the general encoding: integers,
// bits and nvarchar of a bounded length. A run of them is measured first
// and then written into the room made for it at once.
enum class TQuickCell : quint8 { General, Int1, Int2, Int4, Int8, Bit, NVarChar };

// Chosen once per column. The sizes and bytes of the kinds named here are repeated in
// quickCellSize and putQuickCell, so a new kind has to be added to all three functions.
TQuickCell quickCellOf(const FixtureType &t)
{
    switch (t.base) {
    case FixtureType::TinyInt:
        return TQuickCell::Int1;
    case FixtureType::SmallInt:
        return TQuickCell::Int2;
    case FixtureType::Int:
        return TQuickCell::Int4;
    case FixtureType::BigInt:
        return TQuickCell::Int8;
    case FixtureType::Bit:
        return TQuickCell::Bit;
    case FixtureType::NVarChar:
        // A negative length marks a (max) column, whose values need a different framing and
        // therefore the general encoding.
        return t.length >= 0 ? TQuickCell::NVarChar : TQuickCell::General;
    default:
        return TQuickCell::General;
    }
}

// The bytes a quick cell takes on the wire.
inline qsizetype quickCellSize(TQuickCell kind, int length, const std::optional<QString> &v)
{
    // These sizes must agree to the byte with what putQuickCell writes, since the row writer
    // reserves their sum and then fills it without further checks. An Int4 takes one length byte
    // and four value bytes; "abc" in an nvarchar(2) is cut to two units and takes 2 + 4 = 6 bytes.
    switch (kind) {
    case TQuickCell::Int1:
        return v ? 2 : 1;
    case TQuickCell::Int2:
        return v ? 3 : 1;
    case TQuickCell::Int4:
        return v ? 5 : 1;
    case TQuickCell::Int8:
        return v ? 9 : 1;
    case TQuickCell::Bit:
        return v ? 2 : 1;
    case TQuickCell::NVarChar:
        return v ? 2 + 2 * qMin<qsizetype>(v->size(), length) : 2;
    case TQuickCell::General:
        break;
    }
    return 0;
}

// Writes a quick cell at `p` and returns the end of what it wrote, as
// Session::Value writes it.
inline char *putQuickCell(char *p, TQuickCell kind, int length, const std::optional<QString> &v)
{
    // nvarchar has a 16-bit length, with 0xFFFF for null so that an empty string can be 0. The
    // other kinds have a one-byte length where 0 means null.
    if (kind == TQuickCell::NVarChar) {
        if (!v) {
            p[0] = char(0xFF);
            p[1] = char(0xFF);
            return p + 2;
        }
        const qsizetype n = qMin<qsizetype>(v->size(), length);
        p[0] = char((n * 2) & 0xFF);
        p[1] = char(((n * 2) >> 8) & 0xFF);
        putUnits(p + 2, reinterpret_cast<const char16_t *>(v->constData()), n);
        return p + 2 + 2 * n;
    }
    if (!v) {
        *p = 0;
        return p + 1;
    }
    if (kind == TQuickCell::Bit) {
        p[0] = 1;
        p[1] = bitCellIsZero(*v) ? 0 : 1;
        return p + 2;
    }
    const int n = kind == TQuickCell::Int1 ? 1 : kind == TQuickCell::Int2 ? 2 : kind == TQuickCell::Int4 ? 4 : 8;
    const quint64 x = quint64(integerCell(*v));
    p[0] = char(n);
    // Writes the low n bytes of the two's complement value, so -1 in an Int2 cell becomes 02 FF FF
    // with its length byte.
    for (int i = 0; i < n; ++i)
        p[1 + i] = char((x >> (8 * i)) & 0xFF);
    return p + 1 + n;
}

void putBVarchar(QByteArray &b, const QString &s)
{
    // The length field is one byte and counts characters, so the text is cut to what it can
    // express before the count is taken.
    const QString t = s.left(255);
    put8(b, quint8(t.size()));
    putUcs2(b, t);
}
void putUsVarchar(QByteArray &b, const QString &s)
{
    // As putBVarchar, but with a 16-bit count of characters.
    const QString t = s.left(65535);
    put16(b, quint16(t.size()));
    putUcs2(b, t);
}

// Parses a decimal text into sign and magnitude bytes (little-endian) for
// the given scale; false when it does not fit.
bool decimalBytes(const QString &text, int scale, int bytes, bool *negative, QByteArray *magnitude)
{
    QString t = text.trimmed();
    *negative = t.startsWith(QLatin1Char('-'));
    // The sign is taken off first and travels apart from the magnitude: "-12.5" at scale 2 becomes
    // negative with the digits "1250", which is 0x04E2, so the magnitude begins E2 04.
    if (*negative || t.startsWith(QLatin1Char('+')))
        t = t.mid(1);
    QString intPart = t.section(QLatin1Char('.'), 0, 0);
    QString frac = t.section(QLatin1Char('.'), 1);
    // Surplus fraction digits are cut off, not rounded, and missing ones are filled with zeros.
    // The digits then form a whole number counted in units of the scale.
    if (frac.size() > scale)
        frac.truncate(scale);
    while (frac.size() < scale)
        frac += QLatin1Char('0');
    const QString digits = intPart + frac;
    if (digits.isEmpty())
        return false;
    // Base-10 string to little-endian base-256 bytes.
    std::vector<quint8> out(size_t(bytes), 0);
    // Long multiplication: for each digit the number held in `out` is multiplied by ten and the
    // digit added, with the carry moving up from byte to byte. A carry left after the top byte
    // means the value needs more than `bytes` bytes.
    for (QChar c : digits) {
        if (!c.isDigit())
            return false;
        int carry = c.digitValue();
        for (int i = 0; i < bytes; ++i) {
            const int v = out[size_t(i)] * 10 + carry;
            out[size_t(i)] = quint8(v & 0xFF);
            carry = v >> 8;
        }
        if (carry)
            return false;
    }
    *magnitude = QByteArray(reinterpret_cast<const char *>(out.data()), bytes);
    return true;
}

// The TDS version a LOGINACK gives for the version a client's LOGIN7 asks
// for, in the form that version uses: 7.0 and 7.1 in the forms SQL Server 7
// and 2000 first answered (0x07000000, 0x07010000), later versions (and
// 7.1 revision 1) as the client wrote them. A version the server does not
// know is answered with the nearest it speaks.
quint32 loginAckVersion(quint32 asked)
{
    // Both byte forms of 7.0 and of 7.1 lead to one answer, and the known later versions are
    // echoed. What is not listed falls through to the choice by major version below.
    switch (asked) {
    case 0x70000000:
    case 0x07000000:
        return 0x07000000;
    case 0x71000000:
    case 0x07010000:
        return 0x07010000;
    case 0x71000001:
    case 0x72090002:
    case 0x730A0003:
    case 0x730B0003:
    case 0x74000004:
        return asked;
    default:
        break;
    }
    // Unlisted versions are reduced to the 0x7x form: 0x07020000 has 0x07 on top and 0x02 next,
    // which gives 0x72 and so the answer 0x72090002.
    quint8 major = quint8(asked >> 24);
    if (major == 0x07)
        major = 0x70 + quint8((asked >> 16) & 0xFF);
    // The bounds pull in values outside the range, so a top byte of 0x75 is treated as 0x74 and
    // one of 0x04 as 0x70.
    switch (qBound<int>(0x70, major, 0x74)) {
    case 0x70:
        return 0x07000000;
    case 0x71:
        return 0x71000001;
    case 0x72:
        return 0x72090002;
    case 0x73:
        return 0x730B0003;
    default:
        return 0x74000004;
    }
}

// Describes the text column that takes the place of a date or time type for clients before TDS
// 7.3; Value passes it to VariableValue.
FixtureType nvarcharType(int length)
{
    FixtureType t;
    t.base = FixtureType::NVarChar;
    t.length = length;
    return t;
}

// The length includes the sign byte, which leaves 4, 8, 12 or 16 bytes for the magnitude.
// Precision 18 gives 9: one for the sign and eight for the digits. TypeInfo and Value both use
// this, so the announced and the written length agree.
int decimalLength(int precision)
{
    if (precision <= 9)
        return 5;
    if (precision <= 19)
        return 9;
    if (precision <= 28)
        return 13;
    return 17;
}

} // namespace

// One client connection.
struct FixtureServer::Client {
    // Owned by the connection's thread, which closes it in Serve; Session only reads and writes
    // through it.
    int fd = -1;
    std::thread thread;
    // Set by the connection's thread as its last act. AcceptLoop looks at it to find threads that
    // it can join without waiting for a client.
    std::atomic<bool> done{false};
};

namespace
{

// The protocol state of one connection, used by that connection's thread. Run reads one message at
// a time and hands it to a method that appends tokens to m_out; Flush cuts the buffer into
// packets. Two flags steer the rest: m_alive turns false when the connection is finished, and
// m_attention is true from the moment a cancel request is read until Answer has acknowledged it.
class Session
{
public:
    Session(int fd, int wakeFd, FixtureModel &model, const std::atomic<bool> &stopping)
        : m_fd(fd), m_wakeFd(wakeFd), m_model(model), m_stopping(stopping)
    {
    }

    void Run();

private:
    bool ReadMessage(quint8 *type, QByteArray *payload);
    // Returns true only with all n bytes read; a stop request, a closed connection or an error
    // gives false, which ends the message loop in Run.
    bool ReadExact(char *p, qsizetype n);
    bool WriteAll(const char *p, qsizetype n);
    // Sends what is buffered as packets; `last` ends the message.
    bool Flush(bool last);
    // Sends the whole packets buffered once there is a write's worth.
    bool MaybeFlush() { return m_out.size() >= WriteThreshold() ? Flush(false) : m_alive; }
    // As MaybeFlush, and after a write looks for an attention; false when
    // the session stops sending (connection gone or attention).
    bool KeepSending()
    {
        // Below the threshold this costs one size comparison per row, so the poll for an attention
        // happens once per write instead of once per row.
        if (m_out.size() < WriteThreshold())
            return m_alive;
        return Flush(false) && !CheckAttention();
    }
    // At least a full packet, so a flush that does not end the message has a whole packet to send
    // when the threshold is reached.
    qsizetype WriteThreshold() const { return qMax<qsizetype>(kWriteChunk, m_packetSize); }
    bool CheckAttention();

    void PreLogin();
    bool Login(const TdsRequest &request);
    void TransactionRequest(const TdsRequest &request);
    void Answer(const std::vector<FixtureItem> &items);

    void Done(quint16 status, quint16 cmd, quint64 count);
    void Message(quint8 token, int number, int state, int severity, const QString &text);
    void EnvChange(quint8 type, const QString &newValue, const QString &oldValue);
    void EnvChangeBytes(quint8 type, const QByteArray &newValue, const QByteArray &oldValue);
    void ResultSet(const FixtureResultSet &set);
    void TypeInfo(const FixtureColumn &c);
    void Value(QByteArray &b, const FixtureColumn &c, const std::optional<QString> &v) const;
    void VariableValue(QByteArray &b, const FixtureType &t, const QByteArray *data) const;
    bool Wait(qint64 ms); // false when an attention came

    // These compare the one-byte form of the version, such as 0x72, and not the four-byte form in
    // m_clientVersion. They decide field widths and type codes, so login has to set the version
    // before the first token that depends on it.
    bool Tds73() const { return m_session.tdsVersion >= 0x73; }
    bool Tds72() const { return m_session.tdsVersion >= 0x72; }
    bool Tds71() const { return m_session.tdsVersion >= 0x71; }

    int m_fd;
    int m_wakeFd;
    FixtureModel &m_model;
    const std::atomic<bool> &m_stopping;
    FixtureSession m_session;
    QByteArray m_out;
    QByteArray m_wire; // the packets of one write, headers included
    // Includes the 8-byte packet header. The initial value serves the pre-login reply; Login
    // replaces it before writing its own.
    int m_packetSize = 4096;
    // Runs on from message to message and wraps from 255 to 0.
    quint8 m_packetId = 1;
    bool m_alive = true;
    bool m_attention = false;
    bool m_loggedIn = false;
    // Counts the transactions begun on this session; together with the session's id it forms the
    // transaction descriptor sent to the client.
    quint64 m_tranId = 0;
    quint32 m_clientVersion = 0x74000004; // as the client's LOGIN7 gives it
};

bool Session::ReadExact(char *p, qsizetype n)
{
    while (n > 0) {
        // Waits on the client and on the wake pipe together, so a stop interrupts an idle read at
        // once. The 500 ms limit makes sure the flag is looked at even without a wake-up.
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int r = poll(fds, 2, 500);
        if (m_stopping.load())
            return false;
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return false;
        // Hang-up and error are let through to recv, which then reports the end of the connection;
        // skipping them would leave the loop polling a dead socket.
        if (r == 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        // TCP may deliver fewer bytes than asked for, so the pointer and the count move on and the
        // loop waits for the rest.
        const ssize_t got = recv(m_fd, p, size_t(n), 0);
        if (got <= 0)
            return false;
        p += got;
        n -= got;
    }
    return true;
}

bool Session::ReadMessage(quint8 *type, QByteArray *payload)
{
    return ReadTdsMessage([this](char *p, qsizetype n) { return ReadExact(p, n); }, type, payload);
}

bool Session::WriteAll(const char *p, qsizetype n)
{
    while (n > 0 && m_alive) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would by default end the whole process.
        const ssize_t sent = send(m_fd, p, size_t(n), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0) {
            // Clearing the flag here is what stops the callers further up, since they test m_alive
            // and not the reason for the failure.
            m_alive = false;
            return false;
        }
        p += sent;
        n -= sent;
    }
    return m_alive;
}

bool Session::CheckAttention()
{
    // An attention already read stays pending until Answer acknowledges it, so asking again does
    // not touch the socket.
    if (m_attention)
        return true;
    pollfd fd = {m_fd, POLLIN, 0};
    // A timeout of zero makes this a look without waiting, so a result being sent is not held up.
    if (poll(&fd, 1, 0) <= 0 || !(fd.revents & POLLIN))
        return false;
    char header[8];
    // Only peeks, because the bytes may belong to another kind of message that Run has yet to
    // read. With fewer than eight bytes there is no complete header to judge, and they stay in the
    // socket for a later look.
    const ssize_t got = recv(m_fd, header, 8, MSG_PEEK | MSG_DONTWAIT);
    if (got < 8 || quint8(header[0]) != kTdsAttention)
        return false;
    // The header gives its length high byte first and counts itself. Reading at least eight bytes
    // takes the peeked header out of the socket, so Run does not meet the same attention again.
    const int length = (quint8(header[2]) << 8) | quint8(header[3]);
    std::vector<char> skip(size_t(qMax(length, 8)));
    if (!ReadExact(skip.data(), qMax(length, 8)))
        m_alive = false;
    m_attention = true;
    m_model.Note(m_session, QStringLiteral("attention"), QString());
    return true;
}

bool Session::Flush(bool last)
{
    // What a packet can carry besides its header: 4088 bytes for a packet size of 4096. With 10000
    // bytes buffered, a flush in mid-message sends two packets and keeps 1824 bytes; a last flush
    // sends those in a third.
    const int room = m_packetSize - 8;
    qsizetype at = 0;
    if (m_alive) {
        // Every packet of this flush goes out in one write.
        m_wire.resize(0);
        for (;;) {
            const qsizetype left = m_out.size() - at;
            // A part packet is held back in mid-message, so only the final packet of a message can
            // be short.
            if (!last && left < room)
                break;
            const qsizetype chunk = qMin<qsizetype>(left, room);
            // Marks the packet that takes the last byte. When the data fills its packets exactly,
            // the full last packet carries the mark and no empty one follows; with nothing
            // buffered, a bare header ends the message.
            const bool eom = last && chunk == left;
            // The packet length is big-endian and counts the header, unlike the token fields,
            // which go through putLittle.
            const char header[8] = {char(kReply),
                                    char(eom ? 0x01 : 0x00),
                                    char(((chunk + 8) >> 8) & 0xFF),
                                    char((chunk + 8) & 0xFF),
                                    0,
                                    0,
                                    char(m_packetId++),
                                    0};
            m_wire.append(header, 8);
            m_wire.append(m_out.constData() + at, chunk);
            at += chunk;
            if (eom)
                break;
        }
        if (!m_wire.isEmpty() && !WriteAll(m_wire.constData(), m_wire.size()))
            at = 0;
    }
    if (last)
        m_out.clear();
    else
        m_out.remove(0, at);
    return m_alive;
}

void Session::Done(quint16 status, quint16 cmd, quint64 count)
{
    put8(m_out, kDone);
    put16(m_out, status);
    put16(m_out, cmd);
    // The row count is eight bytes wide from TDS 7.2 and four before. A wrong width would shift
    // every token after it for the client.
    if (Tds72())
        put64(m_out, count);
    else
        put32(m_out, quint32(count));
}

void Session::Message(quint8 token, int number, int state, int severity, const QString &text)
{
    // Built apart from m_out because its length in bytes comes before it on the wire and is known
    // only once the strings are in.
    QByteArray body;
    put32(body, quint32(number));
    put8(body, quint8(state));
    put8(body, quint8(severity));
    putUsVarchar(body, text);
    putBVarchar(body, m_model.ServerName());
    // The procedure name, which is empty. The line number after it is 1 and widens from two bytes
    // to four with TDS 7.2.
    putBVarchar(body, QString());
    if (Tds72())
        put32(body, 1);
    else
        put16(body, 1);
    put8(m_out, token);
    put16(m_out, quint16(body.size()));
    m_out.append(body);
}

void Session::EnvChange(quint8 type, const QString &newValue, const QString &oldValue)
{
    QByteArray body;
    put8(body, type);
    putBVarchar(body, newValue);
    putBVarchar(body, oldValue);
    put8(m_out, kEnvChange);
    put16(m_out, quint16(body.size()));
    m_out.append(body);
}

// The form for values that are bytes and not text: lengths count bytes in a single byte, and an
// empty array leaves just a zero length. Used for the collation and the transaction descriptors.
void Session::EnvChangeBytes(quint8 type, const QByteArray &newValue, const QByteArray &oldValue)
{
    QByteArray body;
    put8(body, type);
    put8(body, quint8(newValue.size()));
    body.append(newValue);
    put8(body, quint8(oldValue.size()));
    body.append(oldValue);
    put8(m_out, kEnvChange);
    put16(m_out, quint16(body.size()));
    m_out.append(body);
}

void Session::PreLogin()
{
    // VERSION, ENCRYPTION (not supported), INSTOPT, THREADID, MARS.
    QByteArray data;
    // Version parts that are absent count as 0. The build is sent high byte first, so 15.0.2000
    // gives 0F 00 07 D0.
    const QStringList v = m_model.ProductVersion().split(QLatin1Char('.'));
    put8(data, quint8(v.value(0).toInt()));
    put8(data, quint8(v.value(1).toInt()));
    const int build = v.value(2).toInt();
    put8(data, quint8(build >> 8));
    put8(data, quint8(build & 0xFF));
    put16(data, 0);
    const qsizetype encryptionAt = data.size();
    put8(data, 0x02);
    const qsizetype instAt = data.size();
    put8(data, 0x00);
    // The thread option has no data, so its position and that of the next option are the same.
    const qsizetype threadAt = data.size();
    const qsizetype marsAt = data.size();
    put8(data, 0x00);
    // Five options of five bytes (token, offset, length) and the 0xFF that ends the list make 26
    // bytes. Offsets count from the start of the message, so the version lies at 26, encryption at
    // 32, the instance at 33 and the last two options at 34. The figure must change along with the
    // options table.
    const int headerSize = 5 * 5 + 1;
    struct Option {
        quint8 token;
        qsizetype at;
        int length;
    };
    const Option options[] = {
        {0x00, 0, 6}, {0x01, encryptionAt, 1}, {0x02, instAt, 1}, {0x03, threadAt, 0}, {0x04, marsAt, 1}};
    for (const Option &o : options) {
        put8(m_out, o.token);
        const quint16 offset = quint16(headerSize + o.at);
        put8(m_out, quint8(offset >> 8));
        put8(m_out, quint8(offset & 0xFF));
        put8(m_out, quint8(o.length >> 8));
        put8(m_out, quint8(o.length & 0xFF));
    }
    put8(m_out, 0xFF);
    m_out.append(data);
    Flush(true);
}

bool Session::Login(const TdsRequest &request)
{
    // The version and packet size are stored before anything is answered, because even a refusal
    // is encoded for the client's version and cut to its packet size.
    m_clientVersion = request.clientVersion;
    m_session.tdsVersion = request.tdsVersion;
    m_packetSize = request.packetSize;
    const QString &user = request.user;
    const QString &password = request.password;
    const QString &database = request.database;

    // The model returns an item only when it refuses the login. That becomes an error token and a
    // DONE with the error bit, and the false result makes Run leave its loop.
    const std::optional<FixtureItem> refused = m_model.Login(m_session, user, password, database);
    if (refused) {
        Message(kError, refused->number, refused->state, refused->severity, refused->text);
        Done(kDoneError, 0, 0);
        Flush(true);
        return false;
    }
    // Takes the name from the session after the model has handled the login, not the name the
    // client asked for.
    EnvChange(1, m_session.database, QStringLiteral("master"));
    Message(kInfo, 5701, 2, 0, QStringLiteral("Changed database context to '%1'.").arg(m_session.database));
    // Collations came with TDS 7.1; a 7.0 client is told a character set by name instead.
    if (Tds71())
        EnvChangeBytes(7, QByteArray(kCollation, 5), QByteArray());
    else
        EnvChange(3, QStringLiteral("iso_1"), QStringLiteral("iso_1"));
    EnvChange(2, QStringLiteral("us_english"), QString());
    Message(kInfo, 5703, 1, 0, QStringLiteral("Changed language setting to us_english."));
    {
        QByteArray body;
        put8(body, 1);                                            // SQL_TSQL
        const quint32 version = loginAckVersion(m_clientVersion); // in network byte order
        // The version goes out high byte first, which putLittle cannot do.
        for (int shift = 24; shift >= 0; shift -= 8)
            put8(body, quint8((version >> shift) & 0xFF));
        putBVarchar(body, QStringLiteral("Microsoft SQL Server"));
        const QStringList v = m_model.ProductVersion().split(QLatin1Char('.'));
        const int build = v.value(2).toInt();
        put8(body, quint8(v.value(0).toInt()));
        put8(body, quint8(v.value(1).toInt()));
        put8(body, quint8(build >> 8));
        put8(body, quint8(build & 0xFF));
        put8(m_out, kLoginAck);
        put16(m_out, quint16(body.size()));
        m_out.append(body);
    }
    EnvChange(4, QString::number(m_packetSize), QString::number(m_packetSize));
    Done(0, 0, 0);
    Flush(true);
    // From here on Run takes batches and transaction requests and no longer pre-login or login
    // messages.
    m_loggedIn = true;
    return m_alive;
}

// Writes the type part of a column's description. Value must encode the cells to match, so both
// branch on the same type, length and protocol version; changing one side alone leaves the client
// misreading the row data.
void Session::TypeInfo(const FixtureColumn &c)
{
    const FixtureType &t = c.type;
    auto collation = [&] {
        if (Tds71())
            m_out.append(kCollation, 5);
    };
    // Long types name their table. From TDS 7.2 the name is a list of parts, so a count of one
    // comes first.
    auto tableName = [&] {
        if (Tds72()) {
            put8(m_out, 1);
            putUsVarchar(m_out, QStringLiteral("fixture"));
        } else {
            putUsVarchar(m_out, QStringLiteral("fixture"));
        }
    };
    switch (t.base) {
    case FixtureType::Int:
    case FixtureType::BigInt:
    case FixtureType::SmallInt:
    case FixtureType::TinyInt:
        // The variable-width integer type is announced for every size, followed by the width. That
        // is why Value puts a length byte before each integer and can send null as 0.
        put8(m_out, 0x26);
        put8(m_out, t.base == FixtureType::Int        ? 4
                    : t.base == FixtureType::BigInt   ? 8
                    : t.base == FixtureType::SmallInt ? 2
                                                      : 1);
        break;
    case FixtureType::Bit:
        put8(m_out, 0x68);
        put8(m_out, 1);
        break;
    case FixtureType::Float:
    case FixtureType::Real:
        put8(m_out, 0x6D);
        put8(m_out, t.base == FixtureType::Float ? 8 : 4);
        break;
    case FixtureType::DateTime:
        put8(m_out, 0x6F);
        put8(m_out, 8);
        break;
    case FixtureType::Decimal:
    case FixtureType::Numeric:
        put8(m_out, t.base == FixtureType::Decimal ? 0x6A : 0x6C);
        put8(m_out, quint8(decimalLength(t.precision)));
        put8(m_out, quint8(t.precision));
        put8(m_out, quint8(t.scale));
        break;
    case FixtureType::UniqueIdentifier:
        put8(m_out, 0x24);
        put8(m_out, 16);
        break;
    case FixtureType::NVarChar:
    case FixtureType::NChar:
    case FixtureType::VarChar:
    case FixtureType::Char:
    case FixtureType::NText:
    case FixtureType::Text:
        // The order of the tests matters: a (max) column has a negative length, and before TDS 7.2
        // it must go on to the next branch and be described as text or ntext.
        if (t.length < 0 && Tds72()) {
            // (max) types from TDS 7.2 on: partially length-prefixed values.
            const bool wide = t.base == FixtureType::NVarChar;
            put8(m_out, wide ? 0xE7 : 0xA7);
            put16(m_out, 0xFFFF);
            collation();
        } else if (t.IsLong()) {
            const bool wide = t.base == FixtureType::NVarChar || t.base == FixtureType::NText;
            put8(m_out, wide ? 0x63 : 0x23);
            put32(m_out, wide ? 0x3FFFFFFF : 0x7FFFFFFF);
            collation();
            tableName();
        } else {
            const bool wide = t.base == FixtureType::NVarChar || t.base == FixtureType::NChar;
            const bool fixed = t.base == FixtureType::NChar || t.base == FixtureType::Char;
            put8(m_out, wide ? (fixed ? 0xEF : 0xE7) : (fixed ? 0xAF : 0xA7));
            // The declared length counts characters but the field counts bytes, so nvarchar(50) is
            // announced as 100 and varchar(50) as 50.
            put16(m_out, quint16(wide ? t.length * 2 : t.length));
            collation();
        }
        break;
    case FixtureType::VarBinary:
    case FixtureType::Binary:
        if (t.length < 0 && Tds72()) {
            put8(m_out, 0xA5);
            put16(m_out, 0xFFFF);
        } else if (t.IsLong()) {
            put8(m_out, 0x22);
            put32(m_out, 0x7FFFFFFF);
            tableName();
        } else {
            put8(m_out, t.base == FixtureType::Binary ? 0xAD : 0xA5);
            put16(m_out, quint16(t.length));
        }
        break;
    case FixtureType::SqlVariant:
        // Clients before TDS 7.1 get the variant as nvarchar of 512 bytes, the same limit at which
        // Value cuts the data.
        if (Tds71()) {
            put8(m_out, 0x62);
            put32(m_out, 8016);
        } else {
            put8(m_out, 0xE7);
            put16(m_out, 512);
        }
        break;
    case FixtureType::Date:
    case FixtureType::Time:
    case FixtureType::DateTime2:
    case FixtureType::DateTimeOffset:
        if (Tds73()) {
            put8(m_out, t.base == FixtureType::Date        ? 0x28
                        : t.base == FixtureType::Time      ? 0x29
                        : t.base == FixtureType::DateTime2 ? 0x2A
                                                           : 0x2B);
            // A date has no scale, so none is announced.
            if (t.base != FixtureType::Date)
                put8(m_out, quint8(t.scale));
        } else {
            // Older clients get the value as text, as SQL Server sends it.
            put8(m_out, 0xE7);
            put16(m_out, quint16(t.TextLength() * 2));
            collation();
        }
        break;
    }
}

void PlpValue(QByteArray &b, const QByteArray *data);

// Appends one cell to `b` in the form TypeInfo announced. Plain rows send integers, bits and
// bounded nvarchar through putQuickCell while repeated rows bring them here, so the two have to
// yield the same bytes.
void Session::Value(QByteArray &b, const FixtureColumn &c, const std::optional<QString> &v) const
{
    const FixtureType &t = c.type;
    switch (t.base) {
    case FixtureType::Int:
    case FixtureType::BigInt:
    case FixtureType::SmallInt:
    case FixtureType::TinyInt: {
        const int n = t.base == FixtureType::Int        ? 4
                      : t.base == FixtureType::BigInt   ? 8
                      : t.base == FixtureType::SmallInt ? 2
                                                        : 1;
        if (!v) {
            put8(b, 0);
            return;
        }
        const qint64 x = integerCell(*v);
        char *p = grow(b, n + 1);
        p[0] = char(n);
        for (int i = 0; i < n; ++i)
            p[1 + i] = char((quint64(x) >> (8 * i)) & 0xFF);
        return;
    }
    case FixtureType::Bit: {
        if (!v) {
            put8(b, 0);
            return;
        }
        // The length is given because the literal contains a zero byte, at which a plain append of
        // a C string would end.
        b.append(bitCellIsZero(*v) ? "\x01\x00" : "\x01\x01", 2);
        return;
    }
    case FixtureType::Float:
    case FixtureType::Real: {
        if (!v) {
            put8(b, 0);
            return;
        }
        const double x = v->trimmed().toDouble();
        if (t.base == FixtureType::Float) {
            // Copying the bytes yields the IEEE bit pattern; a conversion to an integer would
            // yield the numeric value instead.
            quint64 bits;
            std::memcpy(&bits, &x, 8);
            put8(b, 8);
            put64(b, bits);
        } else {
            const float f = float(x);
            quint32 bits;
            std::memcpy(&bits, &f, 4);
            put8(b, 4);
            put32(b, bits);
        }
        return;
    }
    case FixtureType::DateTime: {
        if (!v) {
            put8(b, 0);
            return;
        }
        // A result set of one row and one column serves as the parser: the text is set into a
        // DateTime column and read back as a QDateTime.
        DbResultSet probe;
        probe.AddColumn(DbColumn{QStringLiteral("d"), DbSqlType::DateTime}, DbResultSet::Storage::DateTime);
        probe.AppendRow();
        probe.SetFromText(0, *v);
        const QDateTime dt = probe.AsDateTime(0, 0);
        const qint64 days = QDate(1900, 1, 1).daysTo(dt.date());
        const qint64 ms = dt.time().msecsSinceStartOfDay();
        put8(b, 8);
        // Days from 1900-01-01 are signed, so earlier dates go out as negative two's complement
        // values: 1899-12-31 is -1, or FF FF FF FF.
        put32(b, quint32(qint32(days)));
        // The time counts three-hundredths of a second. Adding 500 before dividing rounds to the
        // nearest: 10 ms gives 3500 / 1000 = 3 ticks.
        put32(b, quint32((ms * 300 + 500) / 1000));
        return;
    }
    case FixtureType::Decimal:
    case FixtureType::Numeric: {
        if (!v) {
            put8(b, 0);
            return;
        }
        const int len = decimalLength(t.precision);
        bool negative = false;
        QByteArray magnitude;
        // A value that cannot be converted is sent with a zero magnitude of the full width, so the
        // length byte still matches the bytes that follow.
        if (!decimalBytes(*v, t.scale, len - 1, &negative, &magnitude))
            magnitude = QByteArray(len - 1, 0);
        put8(b, quint8(len));
        put8(b, negative ? 0 : 1);
        b.append(magnitude);
        return;
    }
    case FixtureType::UniqueIdentifier: {
        if (!v) {
            put8(b, 0);
            return;
        }
        const QUuid u(v->trimmed());
        put8(b, 16);
        // The first three fields are little-endian and the last eight bytes keep their order, so a
        // value that begins 00112233-4455-6677-8899 goes out as 33 22 11 00 55 44 77 66 88 99.
        put32(b, u.data1);
        put16(b, u.data2);
        put16(b, u.data3);
        b.append(reinterpret_cast<const char *>(u.data4), 8);
        return;
    }
    case FixtureType::NVarChar:
    case FixtureType::NChar:
    case FixtureType::VarChar:
    case FixtureType::Char:
    case FixtureType::NText:
    case FixtureType::Text: {
        const bool wide =
            t.base == FixtureType::NVarChar || t.base == FixtureType::NChar || t.base == FixtureType::NText;
        const bool fixed = t.base == FixtureType::NChar || t.base == FixtureType::Char;
        if (t.base == FixtureType::NVarChar && t.length >= 0) {
            // The common case without a copy: length and units straight in.
            if (!v) {
                put16(b, 0xFFFF);
                return;
            }
            putUsUcs2Value(b, reinterpret_cast<const char16_t *>(v->constData()),
                           qMin<qsizetype>(v->size(), t.length));
            return;
        }
        if (t.base == FixtureType::NVarChar && Tds72()) {
            // nvarchar(max) in one chunk, as PlpValue writes it.
            if (!v) {
                put64(b, ~quint64(0));
                return;
            }
            const qsizetype bytes = v->size() * 2;
            put64(b, quint64(bytes));
            // An empty string has no chunk: a total of 0 and the terminator are enough. Null is a
            // total with all bits set and has no terminator.
            if (bytes > 0) {
                put32(b, quint32(bytes));
                putUcs2(b, *v);
            }
            put32(b, 0);
            return;
        }
        QByteArray data;
        if (v) {
            QString s = *v;
            // Fixed-length types are filled up with blanks to their declared length. Cutting
            // follows for the types that are not long, so both steps count characters before the
            // text becomes bytes.
            if (fixed && s.size() < t.length)
                s = s.leftJustified(t.length, QLatin1Char(' '));
            if (!t.IsLong() && s.size() > t.length)
                s.truncate(t.length);
            if (wide)
                putUcs2(data, s);
            else
                data = ToFixtureCodePage(s);
        }
        VariableValue(b, t, v ? &data : nullptr);
        return;
    }
    case FixtureType::VarBinary:
    case FixtureType::Binary: {
        QByteArray data;
        if (v) {
            QString s = v->trimmed();
            // The 0x prefix is optional in the fixture's text and has to go before the hex digits
            // are decoded.
            if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
                s = s.mid(2);
            data = QByteArray::fromHex(s.toLatin1());
            if (!t.IsLong() && data.size() > t.length)
                data.truncate(t.length);
            // Padding applies to binary and not to varbinary, whose values keep their own length.
            if (t.base == FixtureType::Binary && data.size() < t.length)
                data.append(QByteArray(t.length - data.size(), 0));
        }
        VariableValue(b, t, v ? &data : nullptr);
        return;
    }
    case FixtureType::Date:
    case FixtureType::Time:
    case FixtureType::DateTime2:
    case FixtureType::DateTimeOffset: {
        FixtureTemporal tv;
        // Stays false for a null cell, so Parse is not reached without a text; both null and an
        // unread value are sent as null below.
        const bool ok = v && FixtureTemporal::Parse(*v, t, &tv); // checked when the fixture was read
        if (!Tds73()) {
            QByteArray data;
            if (ok)
                putUcs2(data, tv.Text(t));
            // The length comes from TextLength, as in TypeInfo, so the older client's nvarchar
            // column and its cells agree.
            VariableValue(b, nvarcharType(t.TextLength()), ok ? &data : nullptr);
            return;
        }
        if (!ok) {
            put8(b, 0);
            return;
        }
        // Time in units of the scale (3 to 5 bytes), then days since
        // 0001-01-01 (3 bytes); datetimeoffset holds both in UTC and the
        // offset in minutes.
        qint64 days = tv.days;
        qint64 ticks = tv.ticks;
        if (t.base == FixtureType::DateTimeOffset) {
            constexpr qint64 perDay = 864000000000LL;
            // Ticks are 100 ns, so a minute is 600 million of them. Taking the offset away turns
            // local time into UTC, which may move the value to another day; days and time are
            // therefore joined first and split again after.
            qint64 all = days * perDay + ticks - qint64(tv.offset) * 60 * 10000000LL;
            // Integer division rounds towards zero, so negative totals need this form to round
            // down. Midnight on day 0 at +60 minutes gives -36000000000 ticks, which splits into
            // day -1 and 828000000000 ticks, or 23:00.
            days = all >= 0 ? all / perDay : (all - perDay + 1) / perDay;
            ticks = all - days * perDay;
        }
        // Each width holds a full day at the scales it serves: at scale 2 a day has 8640000 units,
        // which fits three bytes, and at scale 4 it has 864000000, which fits four.
        const int timeBytes = t.scale <= 2 ? 3 : t.scale <= 4 ? 4 : 5;
        qint64 unit = 1;
        // Finds how many ticks make one unit of the scale: scale 3 multiplies by ten four times,
        // giving 10000 ticks to the millisecond. The division that follows drops the finer part.
        for (int i = t.scale; i < 7; ++i)
            unit *= 10;
        const quint64 time = quint64(ticks / unit);
        const int len = t.base == FixtureType::Date        ? 3
                        : t.base == FixtureType::Time      ? timeBytes
                        : t.base == FixtureType::DateTime2 ? timeBytes + 3
                                                           : timeBytes + 5;
        put8(b, quint8(len));
        if (t.base != FixtureType::Date)
            for (int i = 0; i < timeBytes; ++i)
                put8(b, quint8((time >> (8 * i)) & 0xFF));
        if (t.base != FixtureType::Time)
            for (int i = 0; i < 3; ++i)
                put8(b, quint8((quint64(days) >> (8 * i)) & 0xFF));
        if (t.base == FixtureType::DateTimeOffset)
            put16(b, quint16(qint16(tv.offset)));
        return;
    }
    case FixtureType::SqlVariant: {
        QByteArray data;
        // Limits the text to 4000 characters, the 8000 bytes stated as the maximum length in the
        // properties below.
        if (v)
            putUcs2(data, v->left(4000));
        if (!Tds71()) {
            if (!v) {
                put16(b, 0xFFFF);
                return;
            }
            put16(b, quint16(qMin<qsizetype>(data.size(), 512)));
            b.append(data.left(512));
            return;
        }
        // A variant's total length of 0 means null. A value with an empty text still has its type
        // and properties, so its total is 9.
        if (!v) {
            put32(b, 0);
            return;
        }
        // Base type nvarchar: collation and maximum length as properties.
        put32(b, quint32(2 + 7 + data.size()));
        // The total written above counts this type byte, the property length, the seven property
        // bytes (five of collation, two of maximum length) and the data: "abc" gives 2 + 7 + 6 =
        // 15.
        put8(b, 0xE7);
        put8(b, 7);
        b.append(kCollation, 5);
        put16(b, 8000);
        b.append(data);
        return;
    }
    }
}

// A partially length-prefixed value: total length, one chunk, terminator.
void PlpValue(QByteArray &b, const QByteArray *data)
{
    // Null is a total with all bits set and nothing after it. An empty value has the total 0 and
    // the terminator, so the two stay distinct.
    if (!data) {
        put64(b, ~quint64(0));
        return;
    }
    put64(b, quint64(data->size()));
    if (!data->isEmpty()) {
        put32(b, quint32(data->size()));
        b.append(*data);
    }
    put32(b, 0);
}

// A value of a variable-length type (null when data is null): partially
// length-prefixed for (max) types from TDS 7.2, with a text pointer for
// text, ntext and image, and with a 16-bit length otherwise.
void Session::VariableValue(QByteArray &b, const FixtureType &t, const QByteArray *data) const
{
    // Has to come before the test for long types, mirroring TypeInfo: the same (max) column is
    // length-prefixed in parts from TDS 7.2 and falls through to the text pointer form for older
    // clients.
    if (t.length < 0 && Tds72()) {
        PlpValue(b, data);
        return;
    }
    if (t.IsLong()) {
        if (!data) {
            put8(b, 0);
            return;
        }
        // A present value begins with a 16-byte text pointer and an 8-byte timestamp, both filler
        // here, and then its length in four bytes. A pointer length of 0 is how null is told apart
        // from an empty value.
        put8(b, 16);
        b.append(QByteArray(16, char(0x01)));
        b.append(QByteArray(8, char(0x00)));
        put32(b, quint32(data->size()));
        b.append(*data);
        return;
    }
    if (!data) {
        put16(b, 0xFFFF);
        return;
    }
    put16(b, quint16(data->size()));
    b.append(*data);
}

// Writes the column descriptions and the rows. The closing DONE is left to Answer, which knows
// whether more results follow and whether an attention cut the rows short.
void Session::ResultSet(const FixtureResultSet &set)
{
    put8(m_out, kColMetadata);
    put16(m_out, quint16(set.columns.size()));
    for (const FixtureColumn &c : set.columns) {
        if (Tds72())
            put32(m_out, 0);
        else
            put16(m_out, 0);
        put16(m_out, c.nullable ? 0x0009 : 0x0008);
        TypeInfo(c);
        putBVarchar(m_out, c.name);
    }
    const size_t n = set.columns.size();
    // The kind depends on the column alone, so it is worked out once and not for each row.
    std::vector<TQuickCell> quick(n);
    for (size_t i = 0; i < n; ++i)
        quick[i] = quickCellOf(set.columns[i].type);
    for (const FixtureRow &row : set.rows) {
        // A row without a repeat count is sent once as it stands, with no look for "{n}" in its
        // cells.
        if (row.repeat <= 0) {
            put8(m_out, kRow);
            for (size_t i = 0; i < n;) {
                if (quick[i] == TQuickCell::General) {
                    Value(m_out, set.columns[i], row.values[i]);
                    ++i;
                    continue;
                }
                // Finds the run of quick cells that starts at i and adds up their sizes. For int,
                // bit and text columns the int and the bit form a run, and the text cell then goes
                // through Value.
                size_t end = i;
                qsizetype bytes = 0;
                for (; end < n && quick[end] != TQuickCell::General; ++end)
                    bytes += quickCellSize(quick[end], set.columns[end].type.length, row.values[end]);
                char *p = grow(m_out, bytes);
                // `p` points into m_out, so nothing may be appended to the buffer until the run is
                // written. The loop ends with i at `end`, where the outer loop goes on.
                for (; i < end; ++i)
                    p = putQuickCell(p, quick[i], set.columns[i].type.length, row.values[i]);
            }
            if (!KeepSending())
                return;
            continue;
        }
        // Repeated rows: the cells without "{n}" are encoded once.
        std::vector<QByteArray> fixed(n);
        std::vector<bool> templated(n);
        for (size_t i = 0; i < n; ++i) {
            // A null cell has no text to fill in and so counts as fixed.
            templated[i] = row.values[i] && row.values[i]->contains(QLatin1String("{n}"));
            if (!templated[i])
                Value(fixed[i], set.columns[i], row.values[i]);
        }
        // Numbering starts at 1, so a repeat of 3 turns "item{n}" into item1, item2 and item3. The
        // replacement works on a copy, which leaves the model's text as it was for the next round.
        for (qint64 k = 1; k <= row.repeat; ++k) {
            const QString num = QString::number(k);
            put8(m_out, kRow);
            for (size_t i = 0; i < n; ++i) {
                if (templated[i])
                    Value(m_out, set.columns[i], QString(*row.values[i]).replace(QLatin1String("{n}"), num));
                else
                    m_out.append(fixed[i]);
            }
            if (!KeepSending())
                return;
        }
    }
}

bool Session::Wait(qint64 ms)
{
    // Sends the whole packets gathered so far, so the client can read them during the pause; a
    // part packet stays in the buffer.
    Flush(false);
    const qint64 until = QDateTime::currentMSecsSinceEpoch() + ms;
    for (;;) {
        if (CheckAttention())
            return false;
        const qint64 left = until - QDateTime::currentMSecsSinceEpoch();
        // A stop or a dead connection ends the pause early but returns true, since false is kept
        // for an attention.
        if (left <= 0 || m_stopping.load() || !m_alive)
            return true;
        pollfd fd = {m_fd, POLLIN, 0};
        // Bytes from the client end this poll at once, so an attention is seen without delay. The
        // 50 ms limit is for the stop flag, which this poll does not watch.
        poll(&fd, 1, int(qMin<qint64>(left, 50)));
    }
}

void Session::Answer(const std::vector<FixtureItem> &items)
{
    // The first pass finds `last`, the last item that writes a DONE of its own, and `trailing`,
    // whether something without one comes after it. Both are needed up front because a DONE must
    // already say whether more follows.
    int last = -1;
    bool trailing = false;
    for (size_t i = 0; i < items.size(); ++i) {
        const FixtureItem::Kind k = items[i].kind;
        if (k == FixtureItem::ResultSet || k == FixtureItem::RowCount || k == FixtureItem::Error) {
            last = int(i);
            trailing = false;
        } else if (k != FixtureItem::Delay && k != FixtureItem::Drop) {
            trailing = true;
        }
    }
    bool error = false;
    for (size_t i = 0; i < items.size() && m_alive && !m_attention; ++i) {
        const FixtureItem &item = items[i];
        // For a row count and then a message, the row count is last with trailing set, so its DONE
        // says more and a final DONE is added at the end. For a result set and then a row count,
        // only the first says more and nothing is added.
        const bool more = int(i) < last || (int(i) == last && trailing);
        const quint16 moreBit = more ? kDoneMore : 0;
        switch (item.kind) {
        case FixtureItem::ResultSet:
            ResultSet(*item.resultSet);
            // Rows cut short by an attention get no DONE with a row count; the acknowledgement
            // after the loop closes the reply instead.
            if (!m_attention)
                Done(kDoneCount | moreBit, 0xC1, quint64(item.resultSet->RowCount()));
            break;
        case FixtureItem::RowCount:
            Done(kDoneCount | moreBit, 0xC3, quint64(item.count));
            break;
        case FixtureItem::Message:
            Message(kInfo, item.number, item.state, item.severity, item.text);
            break;
        case FixtureItem::Error:
            Message(kError, item.number, item.state, item.severity, item.text);
            Done(kDoneError | moreBit, 0xC1, 0);
            error = true;
            break;
        case FixtureItem::Delay:
            Wait(item.count);
            break;
        case FixtureItem::Drop:
            // What makes whole packets reaches the client before the drop.
            Flush(false);
            // Ends the reply without a DONE or a last packet, so the client sees the connection
            // break in the middle of an answer. Clearing m_alive makes Run leave its loop.
            m_model.Note(m_session, QStringLiteral("drop"), QString());
            shutdown(m_fd, SHUT_RDWR);
            m_alive = false;
            return;
        case FixtureItem::EnvDatabase:
            EnvChange(1, item.text, item.oldText);
            break;
        case FixtureItem::TranBegin:
            if (Tds72()) {
                QByteArray id;
                // The session's id takes the millions, so sessions do not share descriptors: the
                // first transaction of session 3 is 3000001. Clients before TDS 7.2 do not use
                // descriptors and are sent none.
                put64(id, ++m_tranId + quint64(m_session.id) * 1000000);
                EnvChangeBytes(8, id, QByteArray());
            }
            break;
        case FixtureItem::TranCommit:
        case FixtureItem::TranRollback:
            if (Tds72()) {
                QByteArray id;
                // Rebuilds the descriptor of the latest begin without counting on, and sends it as
                // the old value with an empty new one, the reverse of a begin.
                put64(id, m_tranId + quint64(m_session.id) * 1000000);
                EnvChangeBytes(item.kind == FixtureItem::TranCommit ? 9 : 10, QByteArray(), id);
            }
            break;
        }
        if (!MaybeFlush())
            return;
    }
    // However far the answer got, the client waits for this DONE before it uses the connection
    // again. The flag is cleared so the next request starts fresh.
    if (m_attention) {
        Done(kDoneAttn, 0, 0);
        m_attention = false;
    } else if (last < 0 || trailing) {
        // Closes a reply whose items left no final DONE, including an empty list of items, where
        // `last` is still -1. An error reported earlier in the reply is repeated in the status.
        Done(error ? kDoneError : 0, 0, 0);
    }
    Flush(true);
}

void Session::TransactionRequest(const TdsRequest &request)
{
    std::vector<FixtureItem> items;
    auto item = [](FixtureItem::Kind k) {
        FixtureItem i;
        i.kind = k;
        return i;
    };
    if (request.request == 5) { // begin
        m_model.Transaction(m_session, QStringLiteral("begin"));
        items.push_back(item(FixtureItem::TranBegin));
    } else if (request.request == 7 || request.request == 8) { // commit, rollback
        const bool commit = request.request == 7;
        m_model.Transaction(m_session, commit ? QStringLiteral("commit") : QStringLiteral("rollback"));
        items.push_back(item(commit ? FixtureItem::TranCommit : FixtureItem::TranRollback));
        // A commit or rollback can start the next transaction in the same request. The end is
        // recorded and sent before the new begin, so the client drops the old descriptor and then
        // takes up the new one.
        if (request.beginNext) {
            m_model.Transaction(m_session, QStringLiteral("begin"));
            items.push_back(item(FixtureItem::TranBegin));
        }
    } else {
        // Other requests are noted and leave the list empty, which Answer turns into a plain DONE.
        m_model.Note(m_session, QStringLiteral("transaction"),
                     QStringLiteral("request %1").arg(request.request));
    }
    Answer(items);
}

void Session::Run()
{
    m_session.id = m_model.NextSessionId();
    quint8 type = 0;
    QByteArray payload;
    while (m_alive && ReadMessage(&type, &payload)) {
        // The parser is given the version settled at login; the first messages are parsed with the
        // session's initial value.
        const TdsRequest request = ParseTdsRequest(type, payload, m_session.tdsVersion);
        // Until a login succeeds, anything but a pre-login or login message ends the connection.
        if (!m_loggedIn) {
            if (request.kind == TdsRequest::PreLogin) {
                PreLogin();
                continue;
            }
            if (request.kind == TdsRequest::Login) {
                if (!Login(request))
                    break;
                continue;
            }
            break;
        }
        switch (request.kind) {
        case TdsRequest::Batch:
            Answer(m_model.Answer(m_session, request.text));
            break;
        case TdsRequest::Transaction:
            TransactionRequest(request);
            break;
        case TdsRequest::Attention:
            // An attention that arrives between requests has nothing to interrupt but must still
            // be acknowledged. One that arrives during a reply is taken by CheckAttention and
            // answered in Answer.
            m_model.Note(m_session, QStringLiteral("attention"), QString());
            Done(kDoneAttn, 0, 0);
            Flush(true);
            break;
        case TdsRequest::Rpc: {
            // The call is noted by name and refused with an ordinary error, so the session stays
            // open for further requests.
            m_model.Note(m_session, QStringLiteral("rpc"), request.procedure);
            FixtureItem e;
            e.kind = FixtureItem::Error;
            e.number = 50000;
            e.severity = 16;
            e.text = QStringLiteral("The fixture server does not run remote procedure calls.");
            Answer({e});
            break;
        }
        default:
            m_alive = false;
            break;
        }
    }
    // A closed or dropped connection discards the session's open work.
    m_model.EndSession(m_session);
}

} // namespace

// The body has to use m_model, because the parameter is empty once it has been moved from.
FixtureServer::FixtureServer(std::shared_ptr<FixtureModel> model) : m_model(std::move(model))
{
    // Strict databases are evaluated against their state.
    UseStrictEvaluator(*m_model);
}

FixtureServer::~FixtureServer()
{
    // The threads work on this object's members, so they have to be joined before those are
    // destroyed.
    Stop();
}

quint16 FixtureServer::Start(quint16 port)
{
    // A server that is already running keeps its port, whatever `port` asks for.
    if (m_listenFd >= 0)
        return m_port;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw EFixtureError(QStringLiteral("socket: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    const int one = 1;
    // Lets a restart bind a fixed port again while connections of an earlier run still linger in
    // the TIME_WAIT state.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
        // The text is taken before close, which may overwrite errno.
        const QString err = QString::fromLocal8Bit(strerror(errno));
        close(fd);
        throw EFixtureError(QStringLiteral("Cannot listen on 127.0.0.1:%1: %2").arg(port).arg(err));
    }
    socklen_t len = sizeof addr;
    // With port 0 the system picks a free port; reading the address back tells which, and that
    // number is what Start returns and Settings hands out.
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    if (pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        close(fd);
        throw EFixtureError(QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    }
    // Set only once the socket and the pipe both exist, because a valid m_listenFd is how Start
    // and Stop recognise a running server. The flag is reset before the thread starts, or the loop
    // would end at once after an earlier Stop.
    m_listenFd = fd;
    m_stopping = false;
    m_acceptThread = std::thread([this] { AcceptLoop(); });
    return m_port;
}

void FixtureServer::AcceptLoop()
{
    while (!m_stopping.load()) {
        // The wake pipe ends the wait as soon as Stop writes to it; the one-second limit is there
        // in case that write fails.
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        const int r = poll(fds, 2, 1000);
        if (m_stopping.load())
            break;
        if (r <= 0 || !(fds[0].revents & POLLIN))
            continue;
        const int cfd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (cfd < 0)
            continue;
        const int one = 1;
        // Replies are already gathered into large writes, so small ones should leave at once and
        // not wait for an earlier segment to be acknowledged.
        setsockopt(cfd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard<std::mutex> lock(m_clientsMutex);
        // Forget the sessions that have ended.
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            // Threads that have finished are joined here, on the arrival of a new client, so the
            // list does not grow with each connection ever made.
            if ((*it)->done.load()) {
                (*it)->thread.join();
                it = m_clients.erase(it);
            } else {
                ++it;
            }
        }
        auto client = std::make_unique<Client>();
        client->fd = cfd;
        // The thread gets the plain pointer. The Client lives on the heap, so its address stays
        // the same when the list moves its elements.
        Client *c = client.get();
        m_clients.push_back(std::move(client));
        ++m_sessions;
        c->thread = std::thread([this, c] { Serve(c); });
    }
}

void FixtureServer::Serve(Client *client)
{
    // Sessions share the read end of the wake pipe with the accept loop. None of them reads from
    // it, so a single byte wakes them all.
    Session session(client->fd, m_wakePipe[0], *m_model, m_stopping);
    try {
        session.Run();
    } catch (const std::exception &) {
        // A broken request ends its session only.
    }
    shutdown(client->fd, SHUT_RDWR);
    close(client->fd);
    client->done = true;
}

void FixtureServer::Stop()
{
    if (m_listenFd < 0)
        return;
    // The flag goes first, so a thread woken by the pipe finds it set; otherwise it would go back
    // to waiting.
    m_stopping = true;
    if (write(m_wakePipe[1], "x", 1) < 0) {
        // The threads also poll the flag.
    }
    // Once the accept thread is gone no client can be added, so the list can be walked below
    // without the lock.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    {
        std::lock_guard<std::mutex> lock(m_clientsMutex);
        for (auto &c : m_clients) {
            // Ends a send that is blocked on a client which has stopped reading; the wake pipe
            // does not reach a thread there.
            if (!c->done.load())
                shutdown(c->fd, SHUT_RDWR);
        }
    }
    for (auto &c : m_clients)
        if (c->thread.joinable())
            c->thread.join();
    m_clients.clear();
    // The descriptors are closed after the joins, because the threads poll them until they end.
    close(m_listenFd);
    close(m_wakePipe[0]);
    close(m_wakePipe[1]);
    // Marks the server as stopped, so a second Stop returns at once and Start can open it again.
    m_listenFd = -1;
    m_wakePipe[0] = m_wakePipe[1] = -1;
}

DbConnectionSettings FixtureServer::Settings(const QString &login, const QString &password,
                                             const QString &database, const QString &tdsVersion) const
{
    DbConnectionSettings s;
    s.host = QStringLiteral("127.0.0.1");
    // The port found by Start, so the server has to be started before the settings are taken.
    s.port = m_port;
    s.login = login;
    s.password = password;
    s.database = database;
    s.tdsVersion = tdsVersion;
    s.connectTimeoutSec = 5;
    s.commandTimeoutSec = 10;
    return s;
}

} // namespace kv
