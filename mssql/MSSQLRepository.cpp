/*
 * Keeps the registered SQL Server databases, fills the sorted keyword and function lists, and
 * searches the network for servers. GetAvailableSqlServers sends one UDP request to the SQL Server
 * Browser and collects replies until the time or the instance limit runs out.
 * ParseSqlBrowserResponse checks each accepted reply and adds its names to a local list that
 * reaches the caller only at the end. Socket failures that stop the search become exceptions.
 */
#include "mssql/MSSQLRepository.h"

#include "platform/Exception.h"

#include <QElapsedTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

extern const char *const kMSKeywordTexts[];
extern const int kMSKeywordCount;
extern const char *const kMSFunctionTexts[];
extern const int kMSFunctionCount;

// ---- Registered databases --------------------------------------------------

void TMSDatabases::Assign(const TPersistent *source)
{
    // The cast also fails for a null source, which then goes to the base class like a source of
    // another type.
    auto *other = dynamic_cast<const TMSDatabases *>(source);
    if (!other) {
        TManagerDatabases::Assign(source);
        return;
    }
    // Assigning a list to itself would clear the items it is about to copy.
    if (other == this)
        return;
    // EndUpdate has to run on both ways out. If copying an item throws, the old items are already
    // gone.
    BeginUpdate();
    try {
        ClearItems();
        for (int i = 0; i < other->Count(); ++i)
            Add()->Assign(other->GetItem(i));
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// Adds to what the list already holds. Names that differ only in case count as one, and the first
// spelling stays.
void TMSDatabases::FillHostNames(QStringList &strings) const
{
    for (int i = 0; i < Count(); ++i) {
        const QString host = GetItem(i)->GetServerDisplayName();
        if (!strings.contains(host, Qt::CaseInsensitive))
            strings.append(host);
    }
}

// ---- Repository ------------------------------------------------------------

TMSRepository::TMSRepository(TComponent *owner) : TMetaRepository(owner)
{
    QStringList &keywords = Keywords();
    keywords.clear();
    for (int i = 0; i < kMSKeywordCount; ++i)
        keywords << QString::fromLatin1(kMSKeywordTexts[i]);
    keywords.sort(Qt::CaseInsensitive);

    QStringList functions;
    for (int i = 0; i < kMSFunctionCount; ++i)
        functions << QString::fromLatin1(kMSFunctionTexts[i]);
    // The stable sort keeps entries with the same key in table order.
    std::stable_sort(functions.begin(), functions.end(),
                     [](const QString &a, const QString &b) { return FunctionKey(a) < FunctionKey(b); });
    Functions() = functions;
}

std::unique_ptr<TMetaDatabases> TMSRepository::CreateDatabases()
{
    return std::make_unique<TMSDatabases>(this);
}

// Copies the contents, so the caller keeps its object. Null and the repository's own list are
// ignored.
void TMSRepository::SetDatabases(const TMSDatabases *databases)
{
    if (databases && databases != Databases())
        Databases()->Assign(databases);
}

// Takes the text before the first ( or, if there is none, before the first |, so parameters do not
// affect the order: Left(s) gives LEFT.
QString TMSRepository::FunctionKey(const QString &entry)
{
    qsizetype end = entry.indexOf(QLatin1Char('('));
    if (end < 0)
        end = entry.indexOf(QLatin1Char('|'));
    return (end < 0 ? entry : entry.left(end)).toUpper();
}

// ---- SQL Server Browser ----------------------------------------------------

namespace
{

// A name as the Browser may announce it: printable, and of a sensible length.
bool IsPlainName(const QString &name)
{
    if (name.isEmpty() || name.size() > 255)
        return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

// Closes the descriptor when it leaves scope, also when an exception is thrown. Copying is barred
// since two owners would close it twice. The constructor does not throw, so Fd() must be checked
// for a negative value.
class TUdpSocket
{
public:
    TUdpSocket() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~TUdpSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TUdpSocket(const TUdpSocket &) = delete;
    TUdpSocket &operator=(const TUdpSocket &) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

// Reads errno, so call it right after the failing call, before another one can change it.
[[noreturn]] void RaiseSocketError(const char *what)
{
    throw Exception(QStringLiteral("SQL Server Browser request failed (%1): %2")
                        .arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace

QByteArray SqlBrowserRequest(bool broadcast)
{
    // CLNT_BCAST_EX and CLNT_UCAST_EX: the instances of every machine that
    // hears the request, or of the one it is sent to.
    return QByteArray(1, broadcast ? '\x02' : '\x03');
}

// limit counts the whole list, names from earlier replies included, while the return value counts
// only the names added by this one.
int ParseSqlBrowserResponse(const QByteArray &datagram, QStringList &names, int limit)
{
    if (datagram.size() < 3 || quint8(datagram.at(0)) != 0x05)
        return 0;
    // The length is little-endian: bytes 2C 01 give 0x2C + 0x01 * 256 = 300. The casts matter
    // because char may be signed.
    const int size = quint8(datagram.at(1)) | (quint8(datagram.at(2)) << 8);
    if (size > datagram.size() - 3)
        return 0;
    const QString data = QString::fromLatin1(datagram.constData() + 3, size);
    int added = 0;
    qsizetype start = 0;
    while (names.size() < limit) {
        const qsizetype end = data.indexOf(QLatin1String(";;"), start);
        if (end < 0)
            break; // a record without its end mark is not taken
        const QStringList fields = data.mid(start, end - start).split(QLatin1Char(';'));
        // Moved on before the checks, so that a rejected record is not read again without end.
        start = end + 2;
        QString machine, instance;
        for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
            if (fields[i].compare(QLatin1String("ServerName"), Qt::CaseInsensitive) == 0)
                machine = fields[i + 1];
            else if (fields[i].compare(QLatin1String("InstanceName"), Qt::CaseInsensitive) == 0)
                instance = fields[i + 1];
        }
        if (!IsPlainName(machine) || (!instance.isEmpty() && !IsPlainName(instance)))
            continue;
        // MSSQLSERVER is the default instance, reached by the machine name alone: SRV1 with DEV
        // gives SRV1\DEV, with MSSQLSERVER just SRV1.
        const QString name = instance.isEmpty() || instance.compare(QLatin1String("MSSQLSERVER"),
                                                                    Qt::CaseInsensitive) == 0
                                 ? machine
                                 : machine + QLatin1Char('\\') + instance;
        if (names.contains(name, Qt::CaseInsensitive))
            continue;
        names << name;
        ++added;
    }
    return added;
}

void GetAvailableSqlServers(QStringList &list, const TSqlBrowserTarget &target)
{
    bool isIPv4 = false;
    const quint32 address = target.address.toIPv4Address(&isIPv4);
    if (!isIPv4)
        throw Exception(QStringLiteral("SQL Server Browser request failed: %1 is no IPv4 address.")
                            .arg(target.address.toString()));
    const bool broadcast = target.address == QHostAddress(QHostAddress::Broadcast);

    TUdpSocket socket;
    if (socket.Fd() < 0)
        RaiseSocketError("socket");
    if (broadcast) {
        // Without SO_BROADCAST the system refuses to send to the broadcast address.
        const int on = 1;
        if (::setsockopt(socket.Fd(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
            RaiseSocketError("setsockopt");
    }
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(target.port);
    destination.sin_addr.s_addr = htonl(address);
    const QByteArray request = SqlBrowserRequest(broadcast);
    if (::sendto(socket.Fd(), request.constData(), size_t(request.size()), 0,
                 reinterpret_cast<const sockaddr *>(&destination), sizeof destination) < 0)
        RaiseSocketError("sendto");

    QStringList names;
    QElapsedTimer timer;
    timer.start();
    // Large enough for the biggest UDP datagram, so recvfrom does not cut a reply short.
    QByteArray buffer(65536, Qt::Uninitialized);
    while (names.size() < kMaxBrowserInstances) {
        // Computed anew each round, so the timeout covers the whole search: after 400 of 1000 ms
        // poll waits at most 600. A unicast search waits out its time too, as a first reply does
        // not end the loop.
        const qint64 remaining = target.timeoutMs - timer.elapsed();
        if (remaining <= 0)
            break;
        pollfd wait{socket.Fd(), POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(remaining));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            RaiseSocketError("poll");
        }
        if (ready == 0)
            break;
        // senderSize is set afresh each round because recvfrom overwrites it.
        sockaddr_in sender{};
        socklen_t senderSize = sizeof sender;
        const ssize_t received = ::recvfrom(socket.Fd(), buffer.data(), size_t(buffer.size()), 0,
                                            reinterpret_cast<sockaddr *>(&sender), &senderSize);
        if (received < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNREFUSED)
                continue;
            RaiseSocketError("recvfrom");
        }
        // Only the Browser's port answers; a unicast request only its host.
        if (sender.sin_family != AF_INET || ntohs(sender.sin_port) != target.port)
            continue;
        if (!broadcast && ntohl(sender.sin_addr.s_addr) != address)
            continue;
        ParseSqlBrowserResponse(buffer.left(qsizetype(received)), names, kMaxBrowserInstances);
    }
    // Set only here, so an exception leaves the caller's list unchanged; on success the old
    // content is replaced, not extended.
    list = names;
}
