#pragma once

#include <QString>
#include <functional>
#include <memory>

// The product's constants as the common library sees them. The GUI layer
// derives the full product constants from these classes and installs its
// own objects and translator at start-up; until then the defaults below
// describe this product and texts come back untranslated.

class TToolConsts;

// The application constants: which connection tunnels the product offers.
class TBaseAppConsts
{
public:
    virtual ~TBaseAppConsts() = default;
    virtual bool SupportsSSHTunneling() const = 0;
    virtual bool SupportsHTTPTunneling() const = 0;
};

// The family descriptor: one constants object per product of the family,
// owned, each made by its own factory slot and pointing back to the family.
// Only this product's slot is filled here. Families are made through
// CreateAppConsts, which runs the factories after construction.
class TBaseQuenAppConsts : public TBaseAppConsts
{
public:
    static constexpr int ProductSlotCount = 11;
    // The slot of the schema-compare product for the family's DBMS.
    static constexpr int DBKelvaneSlot = 5;

    TBaseQuenAppConsts();
    ~TBaseQuenAppConsts() override;
    TBaseQuenAppConsts(const TBaseQuenAppConsts &) = delete;
    TBaseQuenAppConsts &operator=(const TBaseQuenAppConsts &) = delete;

    // Runs the factory slots in the family's order (0, 1, 3, 4, 5, 6, 7, 8,
    // 2, 9, 10) and gives each object made its back reference.
    void CreateProducts();
    // The product object of a slot, or nullptr.
    TToolConsts *GetProduct(int slot) const;
    TToolConsts *GetDBKelvaneConsts() const { return GetProduct(DBKelvaneSlot); }

    // The DBMS the family serves ("SQL Server"); empty for none.
    virtual QString GetDbmsName() const { return QString(); }
    virtual bool SupportsSSH() const { return false; }
    virtual bool SupportsHTTP() const { return false; }
    // Title of the family's database-management product, whose registry
    // key the family's tools share; empty when the family has none.
    virtual QString GetManagerTitle() const { return QString(); }
    virtual QString GetSupportUrl() const { return QString(); }

    bool SupportsSSHTunneling() const override { return SupportsSSH(); }
    bool SupportsHTTPTunneling() const override { return SupportsHTTP(); }

    // "\Software\Quen\" + the manager title; empty without one.
    QString GetFamilyKey() const;
    // The family key + "\MRU", "\Repository", "\SSH"; empty without one.
    QString GetFamilyMRUKey() const;
    QString GetRepositoryKey() const;
    QString GetSSHKey() const;

protected:
    // The factory of a slot; nullptr for products this family lacks.
    virtual std::unique_ptr<TToolConsts> CreateProduct(int slot) const { return nullptr; }

private:
    std::unique_ptr<TToolConsts> m_products[ProductSlotCount];
};

// The SQL Server family: no tunnel of either kind; its schema-compare
// product is this program.
class TMSQuenAppConsts : public TBaseQuenAppConsts
{
public:
    QString GetDbmsName() const override;
    QString GetManagerTitle() const override;
    QString GetSupportUrl() const override;

protected:
    std::unique_ptr<TToolConsts> CreateProduct(int slot) const override;
};

// The constants of one product of the family.
class TToolConsts
{
public:
    TToolConsts() = default;
    virtual ~TToolConsts() = default;
    TToolConsts(const TToolConsts &) = delete;
    TToolConsts &operator=(const TToolConsts &) = delete;

    // The owning family (set by the family); a product made on its own
    // answers the process's family, when that is a family descriptor.
    TBaseQuenAppConsts *GetFamily() const;
    void SetFamily(TBaseQuenAppConsts *family) { m_family = family; }

    // GetName + " for " + the family's DBMS name, when there is one.
    virtual QString GetFullTitle() const;
    virtual QString GetName() const = 0;
    virtual QString GetShortName() const = 0;
    virtual QString GetShortTitle() const = 0;
    virtual QString GetHomePageUrl() const { return QString(); }
    virtual QString GetOnlineReferenceUrl() const { return QString(); }
    virtual QString GetFaqUrl() const { return QString(); }
    virtual QString GetTitle() const = 0;
    virtual QString GetSettingsKey() const { return GetRegistryKey(); }
    virtual QString GetVisualKey() const
    {
        return GetRegistryKey() + QStringLiteral("\\Preferences\\Visual");
    }
    virtual int GetYear() const { return 0; }
    virtual QString GetHelpFileName() const { return GetShortName() + QStringLiteral(".chm"); }
    virtual QString GetManualFileName() const { return GetShortName() + QStringLiteral(".pdf"); }
    // "\Software\Quen\" + GetTitle (a key under HKEY_CURRENT_USER).
    virtual QString GetRegistryKey() const;
    virtual QString GetProjectExt() const { return QString(); }
    virtual QString GetRecentProjectsKey() const { return QString(); }
    virtual QString GetRecentProjectsValue() const { return QString(); }
    virtual QString GetProductId() const { return QString(); }
    // A text describing the two connections of a project file.
    virtual QString GetProjectDescription(const QString &fileName) const { return QString(); }
    virtual QString GetConsoleName() const { return QString(); }
    virtual QString GetLogSwitch() const { return QString(); }

private:
    TBaseQuenAppConsts *m_family = nullptr;
};

// How the product keeps one small list of texts: in the registry, under a
// sub-key of the product key, either as one comma-text value or as numbered
// values, and in project files as numbered keys of one INI section.
class IListStorage
{
public:
    virtual ~IListStorage() = default;
    // Registry sub-key of the list, relative to the product's registry key.
    virtual QString GetListSubKey() const = 0;
    // Value name of the single-value form, or the value-name format ("%d")
    // of the numbered form.
    virtual QString GetListValueName() const = 0;
    virtual bool IsListSingleValue() const = 0;
    virtual QString GetListIniSection() const = 0;
    // INI key format of the items, holding "%d".
    virtual QString GetListIniKeyFormat() const = 0;
};

// The constants of the family's utility products: project files, their
// sections and descriptions, and the folder of the product.
class TBaseUtilityConsts : public TToolConsts
{
public:
    // The product's name in the registry; the key is "\Software\Quen\" + it.
    virtual QString GetRegistryName() const { return GetTitle(); }
    QString GetRegistryKey() const override;
    // Folder of the product below the shared application-data folder and "Quen".
    virtual QString GetProductFolderName() const = 0;
    // Name of the product as shown to users.
    virtual QString GetProductName() const = 0;
    // Whether the product belongs to the manager family (its folder name then
    // carries a version number).
    virtual bool IsManagerFamily() const { return false; }
    // The list-storage description, or nullptr when the product offers none.
    virtual const IListStorage *GetListStorage() const { return nullptr; }

    QString GetRecentProjectsValue() const override { return QStringLiteral("Templates"); }
    QString GetConsoleName() const override { return GetShortName() + QStringLiteral("C"); }
    // "Source connection: " and "Target connection: " with the host and
    // tunnel of the project's "Etalon" and "Target" sections.
    QString GetProjectDescription(const QString &fileName) const override;

    QString GetGeneralSectionName() const { return QStringLiteral("#General#"); }
    QString GetProductKeyName() const { return QStringLiteral("Product"); }
    QString GetVersionKeyName() const { return QStringLiteral("Version"); }
    QString GetCommentSectionName() const { return QStringLiteral("#Comment#"); }
    QString GetCommentLineKey() const { return QStringLiteral("Line%d"); }
    // "Host: " with the host of a connection section ("localhost" unless
    // "Remote" is on), then its port and database file when present.
    QString GetHostDescription(const QString &fileName, const QString &section) const;
    // The section's tunnel, for the tunnel kinds the family offers; empty
    // otherwise.
    QString GetTunnelDescription(const QString &fileName, const QString &section) const;
    // The template filter of file dialogs in its "|" form:
    // "<full title> templates (*<ext>)|*<ext>|All files (*.*)|*.*".
    QString GetTemplatesFilter() const;
};

// The schema-compare products of the family.
class TBaseDBKelvaneConsts : public TBaseUtilityConsts
{
};

// The product constants of this program: titles, keys, the project files,
// the recent-project list and the project comment lines.
class TMSKelvaneConsts : public TBaseDBKelvaneConsts, public IListStorage
{
public:
    QString GetName() const override;
    QString GetShortName() const override;
    QString GetShortTitle() const override;
    QString GetHomePageUrl() const override;
    QString GetOnlineReferenceUrl() const override;
    QString GetFaqUrl() const override;
    QString GetTitle() const override;
    int GetYear() const override { return 2013; }
    QString GetProjectExt() const override;
    QString GetRecentProjectsKey() const override;
    QString GetRecentProjectsValue() const override;
    QString GetProductId() const override;
    QString GetConsoleName() const override;
    QString GetLogSwitch() const override;

    QString GetProductFolderName() const override;
    QString GetProductName() const override;
    const IListStorage *GetListStorage() const override { return this; }

    QString GetListSubKey() const override;
    QString GetListValueName() const override;
    bool IsListSingleValue() const override { return true; }
    QString GetListIniSection() const override;
    QString GetListIniKeyFormat() const override;
};

// The name the family gives this program's constants.
using TMSDBKelvaneConsts = TMSKelvaneConsts;

// The process-wide constants objects. They start as the objects above; the
// application may replace them at start-up (the objects are not owned).
TBaseAppConsts *AppConsts();
void SetAppConsts(TBaseAppConsts *consts);
TBaseUtilityConsts *UtilityConsts();
void SetUtilityConsts(TBaseUtilityConsts *consts);

// The family singleton. CreateAppConsts makes a family and its products;
// the first one made becomes the process's family (GetAppConsts), and is
// installed with SetAppConsts and, with its schema-compare product, with
// SetUtilityConsts, so that every layer answers the same keys.
// FreeAppConsts frees a family and clears the global when it was that one.
template <class T> TBaseQuenAppConsts *CreateAppConsts();
TBaseQuenAppConsts *CreateAppConsts(std::unique_ptr<TBaseQuenAppConsts> family);
TBaseQuenAppConsts *GetAppConsts();
void FreeAppConsts(TBaseQuenAppConsts *&family);

template <class T> TBaseQuenAppConsts *CreateAppConsts()
{
    return CreateAppConsts(std::make_unique<T>());
}

// The code of the database engine the application serves, read wherever
// engines differ (the comment form of script headers, for one). 3 is SQL
// Server, which this program's start-up sets and which is also the default.
int GetEngineCode();
void SetEngineCode(int code);

// The active language's text lookup: answers true and sets `text` when the
// language has a text for `key`. Installed by the GUI once a language is
// active; an empty lookup means no language source.
using TLanguageLookup = std::function<bool(const QString &key, QString &text)>;
void SetLanguageLookup(TLanguageLookup lookup);

// The translator of lower-layer texts: the active language's text for `key`,
// or `defaultText` when there is no language source or it lacks the key.
// Has the shape of the localization callback (see QuenCommonFunx.h).
void LocalizedString(const QString &key, const QString &defaultText, QString &result);
