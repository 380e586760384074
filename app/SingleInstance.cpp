/*
 * Lets one instance per user and title hold a lock file, and passes the requests of later starts
 * to it over a local socket. CheckSingleInstance has to take the lock before Listen will open the
 * socket. A later start calls ActivateRunningInstance, which frames the request and waits in
 * SendHandOver for a one-byte answer. On the other side NewConnection gives each socket a reader,
 * ReadSocket feeds it until the frame is whole, answers, and queues an accepted message in
 * m_pending.
 */
#include "app/SingleInstance.h"

#include "common/TempFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <unistd.h>

namespace
{

const QByteArray kActivateCommand = QByteArrayLiteral("activate");
// The blank belongs to the command, so the path starts right behind it.
const QByteArray kOpenCommand = QByteArrayLiteral("open ");

// Different texts can give the same part: "a b" and "a_b" both become "a_b". Letters outside ASCII
// are replaced too.
QString InstanceNamePart(const QString &text)
{
    QString out;
    for (const QChar ch : text) {
        const bool plain = (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') ||
                           (ch >= u'0' && ch <= u'9') || ch == u'-' || ch == u'_' || ch == u'.';
        out += plain ? ch : QChar(u'_');
    }
    return out;
}

// The numeric user id is the last resort, so the name is not empty even in a bare environment.
QString InstanceUserName()
{
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("LOGNAME");
    if (user.isEmpty())
        user = QString::number(qulonglong(getuid()));
    return user;
}

} // namespace

QByteArray EncodeHandOverMessage(const QString &absolutePath)
{
    const QByteArray body = absolutePath.isEmpty() ? kActivateCommand : kOpenCommand + absolutePath.toUtf8();
    // The prefix counts the body only: "activate" has 8 bytes, which gives 00 00 00 08 and a frame
    // of 12 bytes.
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(quint32(body.size()), frame.data());
    return frame + body;
}

THandOverMessage ParseHandOverMessage(const QByteArray &frame)
{
    THandOverMessage result;
    if (frame.size() < 4 || frame.size() > kHandOverMaxBytes)
        return result;
    const quint32 length = qFromBigEndian<quint32>(frame.constData());
    // The match must be exact, so surplus bytes are refused just like missing ones.
    if (length != quint32(frame.size() - 4))
        return result;
    const QByteArray body = frame.mid(4);
    if (body.contains('\0'))
        return result;
    if (body == kActivateCommand) {
        result.Kind = hoActivate;
        return result;
    }
    if (!body.startsWith(kOpenCommand))
        return result;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The assignment to QString is what runs the decoder, so hasError means something only
    // afterwards. The Stateless flag makes a sequence cut off at the end count as an error.
    const QString path = decoder.decode(body.mid(kOpenCommand.size()));
    if (decoder.hasError() || path.isEmpty() || !QDir::isAbsolutePath(path))
        return result;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return result;
    result.Kind = hoOpen;
    result.Path = QDir::cleanPath(path);
    return result;
}

bool THandOverReader::Feed(const QByteArray &bytes)
{
    if (m_done)
        return true;
    // The buffer stops at 4097 bytes, one over the limit, however much arrives.
    m_buffer += bytes.left(kHandOverMaxBytes + 1 - m_buffer.size());
    if (m_buffer.size() < 4)
        return false;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
    // The prefix alone settles this, without waiting for the body: 4092 is the largest length that
    // fits. Testing it first also keeps length + 4 below from wrapping around.
    if (length > quint32(kHandOverMaxBytes - 4)) {
        m_tooLong = true;
        m_done = true;
    } else if (quint32(m_buffer.size()) >= length + 4) {
        // Bytes behind the announced length are cut off, since ParseHandOverMessage demands an
        // exact match.
        m_buffer.truncate(int(length) + 4);
        m_done = true;
    }
    return m_done;
}

THandOverMessage THandOverReader::Message() const
{
    if (!m_done || m_tooLong)
        return THandOverMessage();
    return ParseHandOverMessage(m_buffer);
}

QString HandOverPath(const QStringList &arguments, const QString &currentFolder)
{
    if (arguments.size() < 2 || arguments.at(1).isEmpty())
        return QString();
    // An argument that is already absolute keeps its own folder. With "/home/u/work" as current
    // folder, "../a.prj" becomes "/home/u/a.prj". Whether the file exists is checked by the
    // receiver.
    return QDir::cleanPath(QDir(currentFolder).absoluteFilePath(arguments.at(1)));
}

// Both starts compute this path on their own, so they meet only if the title, the user name and
// the folder come out the same.
QString SingleInstanceBasePath(const QString &fullTitle)
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        try {
            folder = GetProgramTempFolder();
        } catch (const std::exception &) {
            folder = QDir::tempPath();
        }
    }
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder + QLatin1Char('/') + InstanceNamePart(fullTitle) + QLatin1Char('-') +
           InstanceNamePart(InstanceUserName());
}

bool SendHandOver(const QString &socketPath, const QByteArray &message, int connectMs, int ackMs)
{
    QLocalSocket socket;
    QDeadlineTimer connectDeadline(connectMs);
    for (;;) {
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(200))
            break;
        // The socket must be back in the unconnected state before the next attempt. As the
        // deadline is tested after a failure, at least one attempt is made even with connectMs 0.
        socket.abort();
        if (connectDeadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    socket.write(message);
    QDeadlineTimer ackDeadline(ackMs);
    while (socket.bytesToWrite() > 0) {
        // Leaving this loop early is not yet a failure; the loop below decides by whether an
        // answer arrives. Both share one deadline, so writing and waiting together are limited by
        // ackMs.
        if (!socket.waitForBytesWritten(int(qMax<qint64>(1, ackDeadline.remainingTime()))) ||
            ackDeadline.hasExpired())
            break;
    }
    while (socket.bytesAvailable() < 1) {
        // Tested only while no byte is there, so an answer that arrived together with the
        // disconnect still counts.
        if (ackDeadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState)
            return false;
        socket.waitForReadyRead(int(qMax<qint64>(1, ackDeadline.remainingTime())));
    }
    char answer = 0;
    socket.getChar(&answer);
    socket.disconnectFromServer();
    return answer == kHandOverAccepted;
}

// ---- TSingleInstance ----------------------------------------------------------

TSingleInstance::TSingleInstance(const QString &fullTitle, QObject *parent)
    : QObject(parent), m_base(SingleInstanceBasePath(fullTitle))
{
}

TSingleInstance::~TSingleInstance()
{
    Release();
}

bool TSingleInstance::CheckSingleInstance()
{
    // An instance that already holds the lock must not try a second lock object on the same file,
    // which would find it taken.
    if (IsFirstInstance())
        return false;
    m_lock = std::make_unique<QLockFile>(LockFilePath());
    // The lock lives as long as the program: only a dead owner makes it
    // stale, never its age.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return false;
    // Other errors, such as a folder that cannot be written, also give false although no lock is
    // held. A caller that needs the lock has to ask IsFirstInstance as well.
    const bool heldByOther = m_lock->error() == QLockFile::LockFailedError;
    m_lock.reset();
    return heldByOther;
}

bool TSingleInstance::IsFirstInstance() const
{
    return m_lock && m_lock->isLocked();
}

bool TSingleInstance::Listen()
{
    if (!IsFirstInstance())
        return false;
    if (m_server)
        return true;
    // Only the lock's owner gets here, so the socket left by an earlier run
    // is stale.
    QLocalServer::removeServer(SocketPath());
    m_server = new QLocalServer(this);
    // The option takes effect only when set before listen; it limits the socket to the same user.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(8);
    connect(m_server, &QLocalServer::newConnection, this, &TSingleInstance::NewConnection);
    if (!m_server->listen(SocketPath())) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    return true;
}

bool TSingleInstance::ActivateRunningInstance(const QString &absolutePath, bool *becameFirst)
{
    if (becameFirst)
        *becameFirst = false;
    // A refused message continues below as well. The running owner still holds its lock then, so
    // the check fails and the result is false.
    if (SendHandOver(SocketPath(), EncodeHandOverMessage(absolutePath)))
        return true;
    // Nobody answered: a lock whose owner has died is taken over.
    if (!CheckSingleInstance() && IsFirstInstance()) {
        // Nothing was delivered in this case; the flag tells the caller that the request is still
        // its own to carry out.
        if (becameFirst)
            *becameFirst = true;
        return true;
    }
    return false;
}

void TSingleInstance::Release()
{
    // The socket goes before the lock. Once the lock is free another start may create its own
    // socket under the same path, which a later close here could remove.
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_lock) {
        m_lock->unlock();
        m_lock.reset();
    }
}

QList<THandOverMessage> TSingleInstance::TakePending()
{
    QList<THandOverMessage> result;
    // The swap empties the queue, so each message is handed out once.
    result.swap(m_pending);
    return result;
}

void TSingleInstance::NewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        m_readers.insert(socket, std::make_shared<THandOverReader>());
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The hash is keyed by the bare pointer, so the entry must go with the socket.
        connect(socket, &QObject::destroyed, this, [this, socket] { m_readers.remove(socket); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadSocket(socket); });
        // A sender that never completes its message is dropped.
        QTimer::singleShot(10000, socket, [socket] { socket->abort(); });
        // Bytes may have arrived before readyRead was connected, and no further signal need follow
        // for them.
        if (socket->bytesAvailable() > 0)
            ReadSocket(socket);
    }
}

void TSingleInstance::ReadSocket(QLocalSocket *socket)
{
    // The copied pointer keeps the reader alive through this call even if the socket's entry is
    // removed meanwhile.
    const std::shared_ptr<THandOverReader> reader = m_readers.value(socket);
    if (!reader || reader->IsDone()) {
        socket->readAll();
        return;
    }
    if (!reader->Feed(socket->read(kHandOverMaxBytes + 1)))
        return;
    const THandOverMessage message = reader->Message();
    // The sender gets its answer before the signal is emitted, so it does not wait while the slots
    // act on the request.
    socket->putChar(message.Kind == hoInvalid ? kHandOverDropped : kHandOverAccepted);
    socket->flush();
    socket->disconnectFromServer();
    if (message.Kind != hoInvalid) {
        // Queued before the signal, so that a slot can fetch the message with TakePending.
        m_pending.append(message);
        emit HandOverReceived();
    }
}
