#pragma once

// One running instance per user and product: the first start takes a lock
// file in the user's private runtime folder and listens on a local socket
// beside it; a later start hands its request (bring the window to the
// front, or open a project file) over that socket and ends.
//
// A message is a 4-byte big-endian length followed by that many bytes of
// UTF-8 text: "activate", or "open" and a blank followed by the absolute
// path of the project file. The receiver answers one byte: kHandOverAccepted
// when it took the message, kHandOverDropped when it refused it.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// The most bytes a message may take, its length prefix included.
inline constexpr int kHandOverMaxBytes = 4096;
inline constexpr char kHandOverAccepted = '\x06';
inline constexpr char kHandOverDropped = '\x15';

enum THandOverKind { hoInvalid, hoActivate, hoOpen };

struct THandOverMessage {
    THandOverKind Kind = hoInvalid;
    // The project file of an open message.
    QString Path;
};

// The message of a request: with a path an open message, else activate.
// The path must already be absolute.
QByteArray EncodeHandOverMessage(const QString &absolutePath);

// Reads one whole message (length prefix included). The receiver trusts
// nothing in it: a message over kHandOverMaxBytes, a length that does not
// match, text that is not valid UTF-8 or holds a NUL, an unknown command,
// and an open whose path is not absolute or does not name an existing
// regular file are all hoInvalid.
THandOverMessage ParseHandOverMessage(const QByteArray &frame);

// Collects the bytes of one message as they arrive.
class THandOverReader
{
public:
    // Adds what arrived; true once the message is complete, or known to be
    // too long (then it reads as hoInvalid). Later bytes are ignored.
    bool Feed(const QByteArray &bytes);
    bool IsDone() const { return m_done; }
    // The message once done; hoInvalid before.
    THandOverMessage Message() const;

private:
    QByteArray m_buffer;
    bool m_done = false;
    bool m_tooLong = false;
};

// The project path to hand over: the first argument after the program,
// made absolute against `currentFolder`; empty when there is none.
QString HandOverPath(const QStringList &arguments, const QString &currentFolder);

// Where the lock file and the socket of `fullTitle` live: the user's
// runtime folder (XDG_RUNTIME_DIR) when it exists, else the program's
// private temporary folder; the base name holds the title (characters
// other than letters, digits, "-", "_" and "." as "_") and the user name.
// `.lock` and `.socket` are appended to it.
QString SingleInstanceBasePath(const QString &fullTitle);

// Sends a message to the first instance at `socketPath`: tries to connect
// for up to `connectMs` (the first instance may still be starting), then
// waits up to `ackMs` for its answer. True when it accepted the message.
bool SendHandOver(const QString &socketPath, const QByteArray &message, int connectMs = 2000,
                  int ackMs = 15000);

class TSingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit TSingleInstance(const QString &fullTitle, QObject *parent = nullptr);
    ~TSingleInstance() override;

    // Takes the lock; a lock left by a process that no longer runs is taken
    // over. True when another instance holds it.
    bool CheckSingleInstance();
    // Whether this instance holds the lock.
    bool IsFirstInstance() const;
    // Listens for hand-overs (the first instance only). False when the
    // socket could not be made.
    bool Listen();
    // Sends the request to the running instance; when none answers and its
    // lock turns out stale, this instance takes the lock and becomes the
    // first (true: `becameFirst` tells which). False when a running
    // instance did not accept it.
    bool ActivateRunningInstance(const QString &absolutePath, bool *becameFirst = nullptr);
    // Drops the lock and the socket.
    void Release();

    QString LockFilePath() const { return m_base + QStringLiteral(".lock"); }
    QString SocketPath() const { return m_base + QStringLiteral(".socket"); }

    // The messages accepted while nobody was connected to the signal.
    QList<THandOverMessage> TakePending();

signals:
    // An accepted message; also kept for TakePending until taken.
    void HandOverReceived();

private:
    void NewConnection();
    void ReadSocket(QLocalSocket *socket);

    QString m_base;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    QList<THandOverMessage> m_pending;
    QHash<QLocalSocket *, std::shared_ptr<THandOverReader>> m_readers;
};
