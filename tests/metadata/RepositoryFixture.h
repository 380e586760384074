/*
 * Supplies a repository whose databases are TRegDatabase items, with their connection settings
 * exposed as properties. The repository's factory method fixes the item class, and the typed
 * accessors depend on that choice.
 */
#pragma once

// A repository with a published database list, as the SQL Server
// repository has, for the storage tests.

#include "metadata/MetaRepository.h"

class TRegDatabase : public TManagerDatabase
{
    Q_GADGET
    KV_PUBLISHED(TRegDatabase)
    Q_PROPERTY(QString Alias READ GetAlias WRITE SetAlias)
    Q_PROPERTY(QString Host READ GetHost WRITE SetHost)
    Q_PROPERTY(QString Login READ GetLogin WRITE SetLogin)
    Q_PROPERTY(bool LoginPrompt READ GetLoginPrompt WRITE SetLoginPrompt)
    Q_PROPERTY(QString Probe READ GetProbe WRITE SetProbe)

public:
    explicit TRegDatabase(TCollection *collection = nullptr) : TManagerDatabase(collection) {}
    // Read last: tells what the database held while the load ran.
    QString GetProbe() const { return QString(); }
    // Ignores its argument and takes a snapshot instead. The password, the pending password and
    // the loading flag are copied at the moment the property is set, so a test can inspect them
    // after the load has finished.
    void SetProbe(const QString &)
    {
        ProbePassword = GetPassword();
        ProbePending = PendingPassword();
        ProbeLoading = IsLoading();
    }
    QString ProbePassword, ProbePending;
    bool ProbeLoading = false;
};

class TTestRepository : public TMetaRepository
{
    Q_GADGET
    KV_PUBLISHED(TTestRepository)
    Q_PROPERTY(TManagerDatabases *Databases READ GetManagerDatabases)

public:
    explicit TTestRepository(const QString &keyPath = QStringLiteral("Software\\Tools\\Repository"))
    {
        SetKeyPath(keyPath);
        InstallDefaultFilters();
    }
    TManagerDatabases *GetManagerDatabases() const
    {
        return static_cast<TManagerDatabases *>(GetDatabases());
    }
    TRegDatabase *Db(int index) const { return static_cast<TRegDatabase *>(GetDatabases()->GetItems(index)); }
    // Returns the result of FindByAlias cast without a check.
    TRegDatabase *FindAlias(const QString &alias) const
    {
        return static_cast<TRegDatabase *>(GetDatabases()->FindByAlias(alias, true));
    }

protected:
    // Passing TRegDatabase as the item class is what makes the static casts in Db, FindAlias and
    // GetManagerDatabases valid; change them together.
    std::unique_ptr<TMetaDatabases> CreateDatabases() override
    {
        return std::make_unique<TManagerDatabases>(this, false, TMetaNamedItemClassOf<TRegDatabase>::Get());
    }
};
