#pragma once

// The program's front object for its product constants (TBaseKVLConsts),
// which the windows ask for titles, keys, links and the version text, and
// the family's registered databases (the repository of the family key).
// The constants tree itself lives in common/AppConsts.h.

#include "common/AppConsts.h"

#include <memory>

class TMetaRepository;

class TBaseKVLConsts
{
public:
    // `family` is not owned; nullptr stands for the process's family.
    explicit TBaseKVLConsts(TBaseQuenAppConsts *family = nullptr);
    virtual ~TBaseKVLConsts() = default;

    // "3.5.0 (build 120)" with the localized word "build" from build 100
    // on; below that the version's "FileVersion" text.
    virtual QString GetVersionText() const;
    // The version text up to its first "." as a number (0 when none).
    virtual int GetMajorVersion() const;
    // The text between the first and the second "." (to the end without a
    // second one) as a number (0 when none).
    virtual int GetMinorVersion() const;

    TBaseQuenAppConsts *GetFamily() const;
    // This product's constants object.
    TBaseUtilityConsts *GetToolConsts() const;
    QString GetRegistryKey() const;
    QString GetFullTitle() const;
    QString GetShortTitle() const;
    QString GetCompareOptionsKey() const;
    QString GetFormsKey() const;
    QString GetLayoutsKey() const;
    QString GetMRUKey() const;
    QString GetHomePageUrl() const;
    QString GetOnlineReferenceUrl() const;
    QString GetSupportUrl() const;
    QString GetProductKeyName() const;
    QString GetVersionKeyName() const;
    QString GetGeneralSectionName() const;

    // The names the application shell uses for the same texts.
    QString GetProductFullTitle() const { return GetFullTitle(); }
    QString GetProductHomePage() const { return GetHomePageUrl(); }
    // The credits of the about box: none.
    virtual QString GetDevelopers() const { return QString(); }

private:
    TBaseQuenAppConsts *m_family;
};

// The program's one front object, made on first use over the process's
// family (which it creates when there is none yet).
TBaseKVLConsts *KVLConsts();
// Frees the front object; the next KVLConsts() makes a new one.
void FreeKVLConsts();

// The family's registered-database store, not loaded yet: its storage
// skips the component properties Name, Tag, Keywords and Functions.
std::unique_ptr<TMetaRepository> CreateRepository(const TBaseQuenAppConsts *family);
// CreateRepository, under HKEY_CURRENT_USER at the family's repository
// key, and loaded. Answers whether the load succeeded (the repository is
// made either way).
bool OpenRepository(const TBaseQuenAppConsts *family, std::unique_ptr<TMetaRepository> &repository);
void FreeRepository(std::unique_ptr<TMetaRepository> &repository);

// The alias of the registered database that suits a connection to `host`
// best: among the databases on that host (ignoring case) each scores 500
// when it names a database, then 200 with Windows authentication, or else
// 70 with a login and 40 more with a password; the first of the highest
// score wins. Without a match `alias` stays as it is. Answers whether one
// matched.
bool FindRegisteredAlias(const TMetaRepository *repository, const QString &host, QString &alias);
