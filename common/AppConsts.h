#pragma once

#include <QString>
#include <functional>

// The product's constants as the common library sees them. The GUI layer
// derives the full product constants from these classes and installs its
// own objects and translator at start-up; until then the defaults below
// describe this product and texts come back untranslated.

// The application constants: which connection tunnels the product offers.
class TBaseAppConsts
{
public:
    virtual ~TBaseAppConsts() = default;
    virtual bool SupportsSSHTunneling() const = 0;
    virtual bool SupportsHTTPTunneling() const = 0;
};

// The application constants of this product: no tunnel of either kind.
class TMSQuenAppConsts : public TBaseAppConsts
{
public:
    bool SupportsSSHTunneling() const override { return false; }
    bool SupportsHTTPTunneling() const override { return false; }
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

// The product constants: registry key and folder name of the product.
class TBaseUtilityConsts
{
public:
    virtual ~TBaseUtilityConsts() = default;
    // The product's name in the registry; the key is "\Software\Quen\" + it.
    virtual QString GetRegistryName() const = 0;
    // "\Software\Quen\" followed by the registry name.
    virtual QString GetRegistryKey() const;
    // Folder of the product below the shared application-data folder and "Quen".
    virtual QString GetProductFolderName() const = 0;
    // Name of the product as shown to users.
    virtual QString GetProductName() const = 0;
    // Whether the product belongs to the manager family (its folder name then
    // carries a version number).
    virtual bool IsManagerFamily() const { return false; }
    // The list-storage description, or nullptr when the product offers none.
    virtual const IListStorage *GetListStorage() const { return nullptr; }
};

// The product constants of this program: the recent-project list and the
// project comment lines.
class TMSKelvaneConsts : public TBaseUtilityConsts, public IListStorage
{
public:
    QString GetRegistryName() const override;
    QString GetProductFolderName() const override;
    QString GetProductName() const override;
    const IListStorage *GetListStorage() const override { return this; }

    QString GetListSubKey() const override;
    QString GetListValueName() const override;
    bool IsListSingleValue() const override { return true; }
    QString GetListIniSection() const override;
    QString GetListIniKeyFormat() const override;
};

// The process-wide constants objects. They start as the objects above; the
// application may replace them at start-up (the objects are not owned).
TBaseAppConsts *AppConsts();
void SetAppConsts(TBaseAppConsts *consts);
TBaseUtilityConsts *UtilityConsts();
void SetUtilityConsts(TBaseUtilityConsts *consts);

// The active language's text lookup: answers true and sets `text` when the
// language has a text for `key`. Installed by the GUI once a language is
// active; an empty lookup means no language source.
using TLanguageLookup = std::function<bool(const QString &key, QString &text)>;
void SetLanguageLookup(TLanguageLookup lookup);

// The translator of lower-layer texts: the active language's text for `key`,
// or `defaultText` when there is no language source or it lacks the key.
// Has the shape of the localization callback (see QuenCommonFunx.h).
void LocalizedString(const QString &key, const QString &defaultText, QString &result);
