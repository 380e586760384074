/*
 * Turns a lock file into a lock between processes: Lock opens the file and waits in flock, Unlock
 * releases and closes it, and m_fd is both the handle and the record of being locked.
 */
#include "metadata/RegistryLock.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

QString RegistryLockName(const QString &keyPath)
{
    QString name = keyPath;
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("QUEN_REGISTRY_LOCK_") + name;
}

TRegistryLock::TRegistryLock(const QString &lockFile) : m_file(lockFile) {}

TRegistryLock::~TRegistryLock()
{
    Unlock();
}

void TRegistryLock::Lock()
{
    // Locks are not counted: a second Lock returns at once, and one Unlock releases.
    if (m_fd >= 0)
        return;
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    const QByteArray path = QFile::encodeName(m_file);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw ERegistryLockError(QStringLiteral("Cannot open the lock file %1: %2")
                                     .arg(m_file, QString::fromLocal8Bit(std::strerror(errno))));
    }
    int rc;
    // A signal can interrupt the wait with EINTR, so the call is repeated.
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw ERegistryLockError(
            QStringLiteral("Cannot lock %1: %2").arg(m_file, QString::fromLocal8Bit(std::strerror(error))));
    }
    m_fd = fd;
}

void TRegistryLock::Unlock()
{
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}
