/*
 * Loads and saves a list of registered databases under a lock file and keeps their passwords in
 * the secret store, under keys built from each registration. Load reads the list, fetches the
 * secrets as pending passwords and then applies them; Save writes the list first and the secrets
 * after it. m_secretKeys links the two: it remembers which keys were in use, so that a later save
 * can remove those that a rename or deletion left over. Exceptions of type Exception end up as a
 * false result and the last error.
 */
#include "metadata/MetaRepository.h"

#include "platform/KeyStore.h"
#include "platform/SecretStore.h"

#include <QFileInfo>

TMetaRepository::TMetaRepository(TComponent *owner) : TRegStoringComponent(owner) {}

TMetaRepository::~TMetaRepository()
{
    // Done in the destructor body, so the items are removed while the repository's other members
    // still exist.
    if (m_databases)
        m_databases->Clear();
}

std::unique_ptr<TMetaDatabases> TMetaRepository::CreateDatabases()
{
    return std::make_unique<TMetaDatabases>(this, false, TMetaNamedItemClassOf<TMetaDatabase>::Get());
}

TMetaDatabases *TMetaRepository::GetDatabases() const
{
    // The list is created on first use, even through a const repository, so callers never receive
    // null.
    if (!m_databases)
        m_databases = const_cast<TMetaRepository *>(this)->CreateDatabases();
    return m_databases.get();
}

TMetaDatabase *TMetaRepository::AddDatabase()
{
    // The flag is set just for the duration of the Add below and is cleared by the destructor,
    // also when Add throws.
    struct Adding {
        bool &flag;
        explicit Adding(bool &f) : flag(f) { flag = true; }
        ~Adding() { flag = false; }
    } adding(m_addingDatabase);
    // The qualified call goes to TCollection's own Add and bypasses any override. The cast relies
    // on the item class that CreateDatabases passes to the list.
    return static_cast<TMetaDatabase *>(GetDatabases()->TCollection::Add());
}

void TMetaRepository::Assign(const TPersistent *source)
{
    if (auto *repository = dynamic_cast<const TMetaRepository *>(source)) {
        // The secret keys and the lock depth are not copied; they describe this repository's own
        // loads and locks.
        GetDatabases()->Assign(repository->GetDatabases());
        m_functions = repository->m_functions;
        m_keywords = repository->m_keywords;
        m_addingDatabase = repository->m_addingDatabase;
    }
    TRegStoringComponent::Assign(source);
}

QString TMetaRepository::LockFileName() const
{
    // The lock file lies in the directory of the key store: a store in /data with the lock name L
    // gives /data/L.lock.
    const QFileInfo store(kv::KeyStoreFileName(GetRootKey()));
    return store.absolutePath() + QLatin1Char('/') + LockName() + QStringLiteral(".lock");
}

void TMetaRepository::LockRegistry()
{
    // Locks nest: the outermost call takes the file lock and inner ones merely count. The depth
    // grows after Lock has returned, so a lock that throws leaves it at 0 and the next call tries
    // again.
    if (m_lockDepth == 0) {
        m_lock = std::make_unique<TRegistryLock>(LockFileName());
        m_lock->Lock();
    }
    ++m_lockDepth;
}

void TMetaRepository::UnlockRegistry()
{
    if (m_lockDepth == 0)
        return;
    // The lock object goes with the last matching call; surplus calls find a depth of 0 and do
    // nothing.
    if (--m_lockDepth == 0)
        m_lock.reset();
}

TMetaRepository::TLockScope::TLockScope(TMetaRepository &repository) : m_repository(repository)
{
    m_repository.LockRegistry();
}

TMetaRepository::TLockScope::~TLockScope()
{
    m_repository.UnlockRegistry();
}

bool TMetaRepository::Load()
{
    try {
        TLockScope lock(*this);
        const bool loaded = TRegStoringComponent::Load();
        // The order matters: FetchPasswords builds its keys from the names and hosts just loaded
        // and leaves the passwords pending, and the loop after it applies them. Both run even when
        // the base class reports false.
        FetchPasswords();
        TMetaDatabases *databases = GetDatabases();
        for (int i = 0; i < databases->Count(); ++i)
            databases->GetItems(i)->ApplyPendingPassword();
        return loaded;
    } catch (const Exception &e) {
        SetLastError(e.Message());
        return false;
    }
}

bool TMetaRepository::Save()
{
    try {
        TLockScope lock(*this);
        const bool saved = TRegStoringComponent::Save();
        // Secrets are touched only once the list itself is saved. A password that could not be
        // stored sets the last error but does not turn the result into false.
        if (saved) {
            const QString warning = StorePasswords();
            if (!warning.isEmpty())
                SetLastError(warning);
        }
        return saved;
    } catch (const Exception &e) {
        SetLastError(e.Message());
        return false;
    }
}

namespace
{

// The escaping of earlier versions, which left "@" and ":" as they are.
QString LegacyKeyPart(const QString &text)
{
    QString part = text;
    // The percent sign must go first. "a/b" becomes "a%2Fb"; in the reverse order the new percent
    // sign would be escaped again, giving "a%252Fb".
    part.replace(QLatin1Char('%'), QStringLiteral("%25"));
    part.replace(QLatin1Char('/'), QStringLiteral("%2F"));
    return part;
}

QString RegistrationKey(const QString &keyPath, const TMetaDatabase *database,
                        QString (*escape)(const QString &))
{
    QString registration = escape(database->GetAlias());
    if (registration.isEmpty()) {
        // Without an alias the connection data identify the registration, for example
        // "db@host:3050/user". The parts go into a single arg call, because escaped text may
        // contain "%2F", which a second, chained call would take for the place marker %2.
        registration = QStringLiteral("%1@%2:%3/%4")
                           .arg(escape(database->GetName()), escape(database->GetHost()),
                                escape(database->GetPort()), escape(database->GetLogin()));
    }
    return QStringLiteral("registrations/%1/%2").arg(keyPath, registration);
}

const QLatin1String kVCSuffix("/vc");

} // namespace

QString TMetaRepository::PasswordKey(const TMetaDatabase *database) const
{
    return RegistrationKey(GetKeyPath(), database, kv::SecretKeyPart);
}

QSet<QString> TMetaRepository::SecretKeysOfList() const
{
    QSet<QString> keys;
    TMetaDatabases *databases = GetDatabases();
    for (int i = 0; i < databases->Count(); ++i) {
        const TMetaDatabase *database = databases->GetItems(i);
        const QString key = PasswordKey(database);
        keys.insert(key);
        // These databases own a second secret for version control, stored under the same key with
        // a suffix.
        if (dynamic_cast<const TManagerDatabase *>(database))
            keys.insert(key + kVCSuffix);
    }
    return keys;
}

void TMetaRepository::FetchPasswords()
{
    TMetaDatabases *databases = GetDatabases();
    // Every key of the list as loaded: a save removes those that no
    // registration uses any more (renamed, deleted), so no secret is left
    // behind under a name nothing reads.
    m_secretKeys = SecretKeysOfList();
    // Keys of earlier versions are read only where they tell one
    // registration from all others of the list.
    QHash<QString, int> legacyUses;
    // Older keys can collide because "@" is not escaped: name "a@b" with host "c" and name "a"
    // with host "b@c" both begin with "a@b@c". The count shows which keys belong to a single
    // registration.
    for (int i = 0; i < databases->Count(); ++i)
        ++legacyUses[RegistrationKey(GetKeyPath(), databases->GetItems(i), LegacyKeyPart)];
    const auto readSecret = [&](const TMetaDatabase *database, const QString &suffix, QString *secret) {
        const QString key = PasswordKey(database) + suffix;
        if (kv::SecretStore().Read(key, secret).IsOk())
            return true;
        const QString base = RegistrationKey(GetKeyPath(), database, LegacyKeyPart);
        const QString legacy = base + suffix;
        // The older key is passed over when it equals the one just tried, when several
        // registrations share it, or when it is the current key of some registration in the list,
        // whose secret it then holds.
        if (legacy == key || legacyUses.value(base) != 1 || m_secretKeys.contains(legacy))
            return false;
        if (!kv::SecretStore().Read(legacy, secret).IsOk())
            return false;
        m_secretKeys.insert(legacy); // moved to the new key by the next save
        return true;
    };
    for (int i = 0; i < databases->Count(); ++i) {
        TMetaDatabase *database = databases->GetItems(i);
        // A password read in the older enciphered form wins; the next save
        // moves it into the secret store.
        if (database->GetLoginPrompt() || !database->PendingPassword().isEmpty() ||
            !database->GetPassword().isEmpty())
            continue;
        QString secret;
        if (readSecret(database, QString(), &secret) && !secret.isEmpty())
            database->SetPendingPassword(secret);
    }
    for (int i = 0; i < databases->Count(); ++i) {
        auto *manager = dynamic_cast<TManagerDatabase *>(databases->GetItems(i));
        QString secret;
        if (manager && manager->GetVCPassword().isEmpty() && readSecret(manager, kVCSuffix, &secret))
            manager->SetVCPassword(secret);
    }
}

QString TMetaRepository::StorePasswords()
{
    QString warning;
    TMetaDatabases *databases = GetDatabases();
    for (int i = 0; i < databases->Count(); ++i) {
        TMetaDatabase *database = databases->GetItems(i);
        const QString key = PasswordKey(database);
        // A database that prompts at login counts as having no password, so a secret stored for it
        // earlier is removed.
        const QString password = database->GetLoginPrompt() ? QString() : database->GetPassword();
        const kv::TSecretResult result =
            password.isEmpty() ? kv::SecretStore().Remove(key) : kv::SecretStore().Write(key, password);
        // The first failed write supplies the warning and later ones do not replace it. A failed
        // removal gives none here.
        if (!result.IsOk() && !password.isEmpty() && warning.isEmpty()) {
            warning = QStringLiteral("The password of '%1' was not saved: %2")
                          .arg(database->GetAlias().isEmpty() ? database->GetName() : database->GetAlias(),
                               result.message);
        }
        if (auto *manager = dynamic_cast<TManagerDatabase *>(database)) {
            const QString vcKey = key + kVCSuffix;
            const QString vcPassword = manager->GetVCPassword();
            const kv::TSecretResult vc = vcPassword.isEmpty() ? kv::SecretStore().Remove(vcKey)
                                                              : kv::SecretStore().Write(vcKey, vcPassword);
            if (!vc.IsOk() && !vcPassword.isEmpty() && warning.isEmpty())
                warning = QStringLiteral("The version-control password was not saved: %1").arg(vc.message);
        }
    }
    // The secrets of registrations that were renamed or deleted since the
    // last load or save; a key that cannot be removed now is tried again.
    const QSet<QString> current = SecretKeysOfList();
    QSet<QString> kept = current;
    // A key given up by one registration may have been taken over by another; the check against
    // `current` keeps such a key from being removed.
    for (const QString &key : std::as_const(m_secretKeys))
        if (!current.contains(key) && !kv::SecretStore().Remove(key).IsOk())
            kept.insert(key);
    m_secretKeys = kept;
    return warning;
}

bool TMetaRepository::IsStoredProperty(TPersistent *instance, const QString &propName)
{
    // Objects that are not components are stored in full. For components the four names below are
    // left out whatever their case, so "tag" is skipped like "Tag".
    if (!dynamic_cast<TComponent *>(instance))
        return true;
    static const QStringList skipped = {QStringLiteral("Name"), QStringLiteral("Tag"),
                                        QStringLiteral("Keywords"), QStringLiteral("Functions")};
    return !skipped.contains(propName, Qt::CaseInsensitive);
}

void TMetaRepository::InstallDefaultFilters()
{
    auto filter = [](TPersistent *instance, const QString &propName, bool &accept) {
        accept = IsStoredProperty(instance, propName);
    };
    // Loading and saving share one filter, so a property left out of the store is not looked for
    // when reading it back.
    SetLoadFilter(filter);
    SetSaveFilter(filter);
}

void TMetaRepository::CollectionLoaded(TMetaCollection *collection, bool firstLoad, bool namesOnly)
{
    // The handler is optional; without one the notice is dropped.
    if (OnCollectionLoaded)
        OnCollectionLoaded(collection, firstLoad, namesOnly);
}
