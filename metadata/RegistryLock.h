#pragma once

// The lock that serializes loading and saving one registry key between
// processes. It is a lock file beside the key store's file, held with an
// exclusive advisory lock for the duration of a load or save; the kernel
// drops the lock when the holder ends, so a crashed process never leaves
// it taken.

#include "platform/Exception.h"

#include <QString>

KV_DECLARE_EXCEPTION(ERegistryLockError, Exception)

// "QUEN_REGISTRY_LOCK_" followed by the key path with every "\" (and, as
// file names cannot hold it, every "/") replaced by "_".
QString RegistryLockName(const QString &keyPath);

class TRegistryLock
{
public:
    // `lockFile` is the path of the lock file; its folder is created when missing.
    explicit TRegistryLock(const QString &lockFile);
    ~TRegistryLock();
    TRegistryLock(const TRegistryLock &) = delete;
    TRegistryLock &operator=(const TRegistryLock &) = delete;

    // Waits without time limit until the lock is ours. ERegistryLockError
    // when the lock file cannot be opened.
    void Lock();
    void Unlock();
    bool IsLocked() const { return m_fd >= 0; }
    const QString &FileName() const { return m_file; }

private:
    QString m_file;
    int m_fd = -1;
};

// Holds a TRegistryLock for a scope.
class TRegistryLockGuard
{
public:
    explicit TRegistryLockGuard(TRegistryLock &lock) : m_lock(lock) { m_lock.Lock(); }
    ~TRegistryLockGuard() { m_lock.Unlock(); }
    TRegistryLockGuard(const TRegistryLockGuard &) = delete;
    TRegistryLockGuard &operator=(const TRegistryLockGuard &) = delete;

private:
    TRegistryLock &m_lock;
};
