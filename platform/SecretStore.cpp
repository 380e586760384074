/*
 * Keeps secrets by key behind one interface, either in a hash in memory or through QtKeychain, and
 * hands out one store for the process. With QtKeychain built in, a keychain call checks for an
 * application object, then gives a job to RunJob, which waits in a local event loop and turns the
 * job's error into a TSecretResult. Without it, the same methods answer Unavailable. The process's
 * store sits in one slot behind a mutex and is created on first use.
 */
#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutex>
#include <QMutexLocker>
#include <QTimer>

#ifdef KV_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

namespace kv
{

namespace
{

// An empty detail gives the plain sentence; a detail such as "no bus" goes in brackets before the
// full stop: "... saved or read (no bus)."
QString UnavailableText(const QString &detail)
{
    QString text = QStringLiteral("No secret service is reachable, so passwords cannot be saved or read");
    if (!detail.isEmpty())
        text += QStringLiteral(" (%1)").arg(detail);
    return text + QLatin1Char('.');
}

} // namespace

// ---------------------------------------------------------------------------
// TMemorySecretStore

TSecretResult TMemorySecretStore::Write(const QString &key, const QString &secret)
{
    if (m_unavailable)
        return {TSecretResult::Unavailable, UnavailableText(QString())};
    m_secrets.insert(key, secret);
    return TSecretResult::Success();
}

TSecretResult TMemorySecretStore::Read(const QString &key, QString *secret)
{
    // Cleared before the checks, so a failed read cannot leave the caller's earlier text looking
    // like a secret.
    secret->clear();
    if (m_unavailable)
        return {TSecretResult::Unavailable, UnavailableText(QString())};
    auto it = m_secrets.constFind(key);
    if (it == m_secrets.constEnd())
        return {TSecretResult::NotFound, QStringLiteral("No password is stored for %1.").arg(key)};
    *secret = *it;
    return TSecretResult::Success();
}

TSecretResult TMemorySecretStore::Remove(const QString &key)
{
    if (m_unavailable)
        return {TSecretResult::Unavailable, UnavailableText(QString())};
    m_secrets.remove(key);
    return TSecretResult::Success();
}

// ---------------------------------------------------------------------------
// TKeychainSecretStore

TKeychainSecretStore::TKeychainSecretStore(QString service) : m_service(std::move(service)) {}

#ifdef KV_HAVE_KEYCHAIN

namespace
{

// Runs a job to its end in a local event loop and turns its outcome into a
// result. The job is freed here.
TSecretResult RunJob(QKeychain::Job *job, const QString &key)
{
    std::unique_ptr<QKeychain::Job> owner(job);
    // The unique_ptr owns the job; with auto-delete left on, QtKeychain would delete it a second
    // time after the finished signal.
    job->setAutoDelete(false);
    job->setInsecureFallback(false); // never a plain file in place of the service
    job->setKey(key);
    bool finished = false;
    bool timedOut = false;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    // The service may wait for the user to unlock it; give up only after
    // a long silence.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    timer.start(120000);
    job->start();
    // A job that finishes inside start() calls quit() before the loop runs, which has no effect.
    // Without this test exec() would then block until the timer fires after 120000 ms, two
    // minutes.
    if (!finished)
        loop.exec();
    // Both flags can be set if the answer and the timeout arrive close together; the answer then
    // counts.
    if (timedOut && !finished)
        return {TSecretResult::Failed, QStringLiteral("The secret service did not answer.")};

    switch (job->error()) {
    case QKeychain::NoError:
        return TSecretResult::Success();
    case QKeychain::EntryNotFound:
        return {TSecretResult::NotFound, QStringLiteral("No password is stored for %1.").arg(key)};
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return {TSecretResult::Unavailable, UnavailableText(job->errorString())};
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        return {TSecretResult::Failed,
                QStringLiteral("The secret service refused access: %1.").arg(job->errorString())};
    default:
        // The service answered nothing useful: most often no session bus or
        // no service behind it.
        return {TSecretResult::Unavailable, UnavailableText(job->errorString())};
    }
}

// QEventLoop needs an application object, so the keychain methods test this before they create a
// job.
bool HaveEventLoop()
{
    return QCoreApplication::instance() != nullptr;
}

TSecretResult NoApplication()
{
    return {TSecretResult::Unavailable,
            UnavailableText(QStringLiteral("the program runs without an event loop"))};
}

} // namespace

TSecretResult TKeychainSecretStore::Write(const QString &key, const QString &secret)
{
    if (!HaveEventLoop())
        return NoApplication();
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setTextData(secret);
    return RunJob(job, key);
}

TSecretResult TKeychainSecretStore::Read(const QString &key, QString *secret)
{
    secret->clear();
    if (!HaveEventLoop())
        return NoApplication();
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    TSecretResult result = RunJob(job, key);
    if (result.IsOk())
        *secret = job->textData();
    return result;
}

TSecretResult TKeychainSecretStore::Remove(const QString &key)
{
    if (!HaveEventLoop())
        return NoApplication();
    TSecretResult result = RunJob(new QKeychain::DeletePasswordJob(m_service), key);
    // A missing entry counts as removed, as in TMemorySecretStore, where removing an unknown key
    // also succeeds.
    if (result.status == TSecretResult::NotFound)
        return TSecretResult::Success();
    return result;
}

#else

TSecretResult TKeychainSecretStore::Write(const QString &, const QString &)
{
    return {TSecretResult::Unavailable, UnavailableText(QStringLiteral("built without QtKeychain"))};
}

TSecretResult TKeychainSecretStore::Read(const QString &, QString *secret)
{
    secret->clear();
    return {TSecretResult::Unavailable, UnavailableText(QStringLiteral("built without QtKeychain"))};
}

TSecretResult TKeychainSecretStore::Remove(const QString &)
{
    return {TSecretResult::Unavailable, UnavailableText(QStringLiteral("built without QtKeychain"))};
}

#endif

// ---------------------------------------------------------------------------
// The process's store

namespace
{

// A function-local static is built on the first call, so the mutex is ready even for callers that
// run during static initialisation.
QMutex &StoreMutex()
{
    static QMutex m;
    return m;
}

// Use the slot only while holding StoreMutex. Empty means that the next SecretStore() call creates
// the keychain store.
std::unique_ptr<ISecretStore> &StoreSlot()
{
    static std::unique_ptr<ISecretStore> store;
    return store;
}

} // namespace

ISecretStore &SecretStore()
{
    // The lock covers lookup and creation, not later calls on the store. The reference is valid
    // until SetSecretStore replaces the object.
    QMutexLocker lock(&StoreMutex());
    auto &slot = StoreSlot();
    if (!slot)
        slot = std::make_unique<TKeychainSecretStore>();
    return *slot;
}

void SetSecretStore(std::unique_ptr<ISecretStore> store)
{
    QMutexLocker lock(&StoreMutex());
    // The move destroys the previous store, so references to it end here.
    StoreSlot() = std::move(store);
}

QString SecretKeyPart(const QString &text)
{
    QString part;
    part.reserve(text.size());
    // Each input character is handled once, so the "%" of an inserted escape is not escaped again.
    // "a/b" becomes "a%2Fb", while a literal "a%2Fb" becomes "a%252Fb", so the two stay distinct.
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'%':
            part += QLatin1String("%25");
            break;
        case u'/':
            part += QLatin1String("%2F");
            break;
        case u'@':
            part += QLatin1String("%40");
            break;
        case u':':
            part += QLatin1String("%3A");
            break;
        default:
            part += c;
        }
    }
    return part;
}

} // namespace kv
