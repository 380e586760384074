#pragma once

// The root of the metadata model: the list of registered databases, kept
// in the key store so that every tool of the application family sees the
// same registrations. Loading and saving one key is serialized between
// processes by a lock file beside the key store's file.
//
// Passwords of registrations never go to the key store: a save puts them
// into the secret store, a load fetches them back (and still reads the
// enciphered form older files hold). Without a reachable secret store the
// password is not saved and LastError says so.

#include "common/StoringClasses.h"
#include "metadata/MetaDatabase.h"
#include "metadata/RegistryLock.h"

#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>

class TMetaRepository : public TRegStoringComponent, public IMetaRepository
{
    Q_GADGET
    KV_PUBLISHED(TMetaRepository)

public:
    explicit TMetaRepository(TComponent *owner = nullptr);
    ~TMetaRepository() override;

    std::function<void(TMetaRepository *)> OnAfterCommit;
    std::function<void(TMetaRepository *, bool &accept)> OnBeforeCommit;
    // After each full or names-only load of a collection below the repository.
    std::function<void(TMetaCollection *, bool firstLoad, bool namesOnly)> OnCollectionLoaded;

    // The database list, made by CreateDatabases on first use.
    TMetaDatabases *GetDatabases() const;
    QStringList &Keywords() { return m_keywords; }
    QStringList &Functions() { return m_functions; }
    bool IsAddingDatabase() const { return m_addingDatabase; }

    // A new database in the list; it records nothing while it is being added.
    virtual TMetaDatabase *AddDatabase();

    void Assign(const TPersistent *source) override;
    // Both run under the registry lock; a failure (of the storage or of the
    // lock) answers false with LastError set.
    bool Load() override;
    bool Save() override;

    // Holds the registry lock until the guard ends, so that a load, a change
    // and a save run as one step between processes. Load and Save inside
    // take the lock again without waiting.
    class TLockScope
    {
    public:
        explicit TLockScope(TMetaRepository &repository);
        ~TLockScope();
        TLockScope(const TLockScope &) = delete;
        TLockScope &operator=(const TLockScope &) = delete;

    private:
        TMetaRepository &m_repository;
    };

    // The lock name of this repository's key.
    QString LockName() const { return RegistryLockName(GetKeyPath()); }
    // The lock file: beside the key store's file of the root key.
    QString LockFileName() const;

    // Makes the load and save filters skip the component properties Name,
    // Tag, Keywords and Functions (the application sets this before the
    // first load).
    void InstallDefaultFilters();
    static bool IsStoredProperty(TPersistent *instance, const QString &propName);

    // The secret-store key under which a registration's password is kept
    // (its version-control password under the same key + "/vc"). Every
    // separator the key uses is escaped in its parts, so two registrations
    // share a key only when they are the same. A save moves the secrets of
    // renamed registrations and removes those of deleted ones.
    QString PasswordKey(const TMetaDatabase *database) const;

    bool IsLoadingRegistrations() const override { return GetLoadInProgress() || m_addingDatabase; }
    void CollectionLoaded(TMetaCollection *collection, bool firstLoad, bool namesOnly) override;

protected:
    virtual std::unique_ptr<TMetaDatabases> CreateDatabases();

private:
    void LockRegistry();
    void UnlockRegistry();
    void FetchPasswords();
    QString StorePasswords();
    // The secret-store keys of every registration of the list.
    QSet<QString> SecretKeysOfList() const;

    mutable std::unique_ptr<TMetaDatabases> m_databases;
    QStringList m_keywords;
    QStringList m_functions;
    bool m_addingDatabase = false;
    std::unique_ptr<TRegistryLock> m_lock;
    int m_lockDepth = 0;
    // The keys the list used at its last load or save.
    QSet<QString> m_secretKeys;
};
