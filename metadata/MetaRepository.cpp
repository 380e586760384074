#include "metadata/MetaRepository.h"

#include "platform/KeyStore.h"
#include "platform/SecretStore.h"

#include <QFileInfo>

TMetaRepository::TMetaRepository(TComponent *owner) : TRegStoringComponent(owner) {}

TMetaRepository::~TMetaRepository()
{
    if (m_databases)
        m_databases->Clear();
}

std::unique_ptr<TMetaDatabases> TMetaRepository::CreateDatabases()
{
    return std::make_unique<TMetaDatabases>(this, false, TMetaNamedItemClassOf<TMetaDatabase>::Get());
}

TMetaDatabases *TMetaRepository::GetDatabases() const
{
    if (!m_databases)
        m_databases = const_cast<TMetaRepository *>(this)->CreateDatabases();
    return m_databases.get();
}

TMetaDatabase *TMetaRepository::AddDatabase()
{
    struct Adding {
        bool &flag;
        explicit Adding(bool &f) : flag(f) { flag = true; }
        ~Adding() { flag = false; }
    } adding(m_addingDatabase);
    return static_cast<TMetaDatabase *>(GetDatabases()->TCollection::Add());
}

void TMetaRepository::Assign(const TPersistent *source)
{
    if (auto *repository = dynamic_cast<const TMetaRepository *>(source)) {
        GetDatabases()->Assign(repository->GetDatabases());
        m_functions = repository->m_functions;
        m_keywords = repository->m_keywords;
        m_addingDatabase = repository->m_addingDatabase;
    }
    TRegStoringComponent::Assign(source);
}

QString TMetaRepository::LockFileName() const
{
    const QFileInfo store(kv::KeyStoreFileName(GetRootKey()));
    return store.absolutePath() + QLatin1Char('/') + LockName() + QStringLiteral(".lock");
}

void TMetaRepository::LockRegistry()
{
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

// A part of a secret-store key: "/" separates the parts (and the suffix of
// the version-control password), so a name cannot hold it as it stands.
QString KeyPart(const QString &text)
{
    QString part = text;
    part.replace(QLatin1Char('%'), QStringLiteral("%25"));
    part.replace(QLatin1Char('/'), QStringLiteral("%2F"));
    return part;
}

} // namespace

QString TMetaRepository::PasswordKey(const TMetaDatabase *database) const
{
    QString registration = KeyPart(database->GetAlias());
    if (registration.isEmpty()) {
        registration = QStringLiteral("%1@%2:%3/%4")
                           .arg(KeyPart(database->GetName()), KeyPart(database->GetHost()),
                                KeyPart(database->GetPort()), KeyPart(database->GetLogin()));
    }
    return QStringLiteral("registrations/%1/%2").arg(GetKeyPath(), registration);
}

void TMetaRepository::FetchPasswords()
{
    TMetaDatabases *databases = GetDatabases();
    for (int i = 0; i < databases->Count(); ++i) {
        TMetaDatabase *database = databases->GetItems(i);
        // A password read in the older enciphered form wins; the next save
        // moves it into the secret store.
        if (database->GetLoginPrompt() || !database->PendingPassword().isEmpty() ||
            !database->GetPassword().isEmpty())
            continue;
        QString secret;
        if (kv::SecretStore().Read(PasswordKey(database), &secret).IsOk() && !secret.isEmpty())
            database->SetPendingPassword(secret);
    }
    for (int i = 0; i < databases->Count(); ++i) {
        auto *manager = dynamic_cast<TManagerDatabase *>(databases->GetItems(i));
        QString secret;
        if (manager && manager->GetVCPassword().isEmpty() &&
            kv::SecretStore().Read(PasswordKey(manager) + QStringLiteral("/vc"), &secret).IsOk())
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
        const QString password = database->GetLoginPrompt() ? QString() : database->GetPassword();
        const kv::TSecretResult result =
            password.isEmpty() ? kv::SecretStore().Remove(key) : kv::SecretStore().Write(key, password);
        if (!result.IsOk() && !password.isEmpty() && warning.isEmpty()) {
            warning = QStringLiteral("The password of '%1' was not saved: %2")
                          .arg(database->GetAlias().isEmpty() ? database->GetName() : database->GetAlias(),
                               result.message);
        }
        if (auto *manager = dynamic_cast<TManagerDatabase *>(database)) {
            const QString vcKey = key + QStringLiteral("/vc");
            const QString vcPassword = manager->GetVCPassword();
            const kv::TSecretResult vc = vcPassword.isEmpty() ? kv::SecretStore().Remove(vcKey)
                                                              : kv::SecretStore().Write(vcKey, vcPassword);
            if (!vc.IsOk() && !vcPassword.isEmpty() && warning.isEmpty())
                warning = QStringLiteral("The version-control password was not saved: %1").arg(vc.message);
        }
    }
    return warning;
}

bool TMetaRepository::IsStoredProperty(TPersistent *instance, const QString &propName)
{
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
    SetLoadFilter(filter);
    SetSaveFilter(filter);
}

void TMetaRepository::CollectionLoaded(TMetaCollection *collection, bool firstLoad, bool namesOnly)
{
    if (OnCollectionLoaded)
        OnCollectionLoaded(collection, firstLoad, namesOnly);
}
