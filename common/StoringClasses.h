#pragma once

// Keeping an object's published properties outside the program: under a
// key of the key store (TRegistryStorage) or in a section of an INI file
// (TIniStorage), with the objects, string lists and collections it holds;
// and the storing objects and components built on the key store.

#include "platform/IniFile.h"
#include "platform/KeyStore.h"
#include "platform/Reflection.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Filters: the flag is true on entry; the property is skipped when the
// hook leaves it false. String hooks may change the value on its way.
using TPropFilterEvent = std::function<void(TPersistent *instance, const QString &propName, bool &accept)>;
using TPropStringEvent = std::function<void(TPersistent *instance, const QString &propName, QString &value)>;

// Comma text: a string list on one line. A line holding a blank, a control
// character, a comma or a double quote is double-quoted with inner quotes
// doubled; an empty list gives an empty text and a list of one empty line
// gives "". Reading: a quoted line ends at its closing quote, an unquoted
// one at a comma, a blank or a control character; blanks and control
// characters between lines are skipped; a comma at the very end adds an
// empty line.
QString ListToCommaText(const QStringList &list);
QStringList CommaTextToList(const QString &text);

// Keeps an object's published properties under a key of the key store.
// Each property is one value named after it; sets, nested objects and
// collections get subkeys (collection items "Item0", "Item1", ...).
// Failures of single properties are swallowed; a failure inside a nested
// object costs the rest of that object.
class TRegistryStorage
{
public:
    TRegistryStorage();
    ~TRegistryStorage();

    // Reads the instance from KeyPath when that key exists.
    void Load();
    // Writes the instance to KeyPath, creating it, and saves the store's
    // file; a failing file save leaves as ERegistryException.
    void Save();

    HKEY GetRootKey() const { return m_rootKey; }
    void SetRootKey(HKEY value) { m_rootKey = value; }
    const QString &GetKeyPath() const { return m_keyPath; }
    void SetKeyPath(const QString &value) { m_keyPath = value; }
    TPersistent *GetInstance() const { return m_instance; }
    void SetInstance(TPersistent *value) { m_instance = value; }
    kv::TTypeKinds GetTypeKinds() const { return m_typeKinds; }
    void SetTypeKinds(kv::TTypeKinds value) { m_typeKinds = value; }

    void SetBeforeWriteHook(TPropStringEvent hook) { m_beforeWriteHook = std::move(hook); }
    void SetAfterReadHook(TPropStringEvent hook) { m_afterReadHook = std::move(hook); }
    void SetSaveFilter(TPropFilterEvent hook) { m_saveFilter = std::move(hook); }
    void SetLoadFilter(TPropFilterEvent hook) { m_loadFilter = std::move(hook); }
    // For wide-string properties only.
    void SetBeforeWriteWideHook(TPropStringEvent hook) { m_beforeWriteWideHook = std::move(hook); }
    void SetAfterReadWideHook(TPropStringEvent hook) { m_afterReadWideHook = std::move(hook); }

private:
    void LoadObject(TPersistent *object);
    void SaveObject(TPersistent *object);
    void LoadProperty(TPersistent *object, const kv::TPropInfo &prop);
    void SaveProperty(TPersistent *object, const kv::TPropInfo &prop);
    void LoadItems(TPersistent *object, kv::IPublishedCollection *collection);
    void SaveItems(kv::IPublishedCollection *collection);

    kv::TRegistry *m_registry = nullptr; // only during Load or Save
    HKEY m_rootKey = HKEY_CURRENT_USER;
    QString m_keyPath;
    TPersistent *m_instance = nullptr;
    TPropStringEvent m_beforeWriteHook;
    TPropStringEvent m_afterReadHook;
    kv::TTypeKinds m_typeKinds = kv::tkDefaultStorable;
    TPropFilterEvent m_saveFilter;
    TPropFilterEvent m_loadFilter;
    TPropStringEvent m_beforeWriteWideHook;
    TPropStringEvent m_afterReadWideHook;
};

// Keeps an object's published properties in a section of an INI file.
// Nested objects and collection items get sections of their own, named by
// the path below Section ("Options\Filter", "Options\Items\Item0").
// Failures are not swallowed: they leave Load and Save, and a failed Save
// leaves the file on disk as it was.
class TIniStorage
{
public:
    TIniStorage();
    virtual ~TIniStorage();

    // Reads the instance from FileName.
    void Load();
    // Writes the instance into FileName; other sections remain.
    void Save();
    // Reads the instance when the file has the section; otherwise leaves
    // it untouched.
    virtual void LoadFromIniFile(kv::TCustomIniFile &ini);
    // Writes the instance and then the whole file.
    virtual void SaveToIniFile(kv::TCustomIniFile &ini);
    // Writes the instance into the INI object only; the caller writes the
    // file.
    void WriteToIniFile(kv::TCustomIniFile &ini);

    const QString &GetFileName() const { return m_fileName; }
    void SetFileName(const QString &value) { m_fileName = value; }
    const QString &GetSection() const { return m_section; }
    void SetSection(const QString &value) { m_section = value; }
    // The path of the object being walked below Section; empty between calls.
    const QString &GetSubPath() const { return m_subPath; }
    TPersistent *GetInstance() const { return m_instance; }
    void SetInstance(TPersistent *value) { m_instance = value; }
    kv::TTypeKinds GetTypeKinds() const { return m_typeKinds; }
    void SetTypeKinds(kv::TTypeKinds value) { m_typeKinds = value; }
    bool GetWriteEmptyValues() const { return m_writeEmptyValues; }
    void SetWriteEmptyValues(bool value) { m_writeEmptyValues = value; }
    bool GetBooleansAsIntegers() const { return m_booleansAsIntegers; }
    void SetBooleansAsIntegers(bool value) { m_booleansAsIntegers = value; }
    // Property names (any case) that are neither read nor written at any level.
    QStringList &ExcludedProperties() { return m_excludedProperties; }

    void SetBeforeWriteHook(TPropStringEvent hook) { m_beforeWriteHook = std::move(hook); }
    void SetAfterReadHook(TPropStringEvent hook) { m_afterReadHook = std::move(hook); }
    void SetSaveFilter(TPropFilterEvent hook) { m_saveFilter = std::move(hook); }
    void SetLoadFilter(TPropFilterEvent hook) { m_loadFilter = std::move(hook); }

private:
    QString CurrentSection() const;
    void LoadObject(TPersistent *object, kv::TCustomIniFile &ini);
    void SaveObject(TPersistent *object, kv::TCustomIniFile &ini);
    void LoadProperty(TPersistent *object, const kv::TPropInfo &prop, kv::TCustomIniFile &ini);
    void SaveProperty(TPersistent *object, const kv::TPropInfo &prop, kv::TCustomIniFile &ini);
    bool IsExcluded(const QString &name) const;

    QString m_fileName;
    QString m_section;
    QString m_subPath;
    TPersistent *m_instance = nullptr;
    TPropStringEvent m_beforeWriteHook;
    TPropStringEvent m_afterReadHook;
    kv::TTypeKinds m_typeKinds = kv::tkDefaultStorable;
    TPropFilterEvent m_saveFilter;
    TPropFilterEvent m_loadFilter;
    bool m_writeEmptyValues = true;
    QStringList m_excludedProperties;
    bool m_booleansAsIntegers = false;
};

// A persistent object that loads and saves itself, answering success
// instead of raising.
class TStoringPersistent : public TPersistent
{
    Q_GADGET
    KV_PUBLISHED(TStoringPersistent)
public:
    virtual bool Load() = 0;
    virtual bool Save() = 0;
};

// A persistent object kept in the key store under its own key.
class TRegStoringPersistent : public TStoringPersistent
{
    Q_GADGET
    KV_PUBLISHED(TRegStoringPersistent)
public:
    TRegStoringPersistent();
    ~TRegStoringPersistent() override;

    HKEY GetRootKey() const { return m_storage->GetRootKey(); }
    void SetRootKey(HKEY value) { m_storage->SetRootKey(value); }
    const QString &GetKeyPath() const { return m_storage->GetKeyPath(); }
    void SetKeyPath(const QString &value) { m_storage->SetKeyPath(value); }

    // True, or false when anything failed; a missing key is no failure.
    bool Load() override;
    bool Save() override;
    // The result of the last Load.
    bool GetLoadSucceeded() const { return m_loadSucceeded; }
    // The message of the last failed Load or Save (empty after a success),
    // for the caller to show.
    const QString &GetLastErrorMessage() const { return m_lastErrorMessage; }

protected:
    TRegistryStorage &Storage() { return *m_storage; }

private:
    bool m_loadSucceeded = false;
    std::unique_ptr<TRegistryStorage> m_storage;
    QString m_lastErrorMessage;
};

// A component that loads and saves itself and keeps the message of its
// last failure.
class TCustomStoringComponent : public TComponent
{
    Q_GADGET
    KV_PUBLISHED(TCustomStoringComponent)
public:
    using TComponent::TComponent;

    // Clear LastError and answer true; descendants call them first.
    virtual bool Load();
    virtual bool Save();
    // Load with LoadInProgress on while it runs.
    bool LoadFlagged();

    const QString &GetLastError() const { return m_lastError; }
    void SetLastError(const QString &text) { m_lastError = text; }
    bool GetLoadInProgress() const { return m_loadInProgress; }

private:
    QString m_lastError;
    bool m_loadInProgress = false;
};

// A component kept in the key store under its own key.
class TRegStoringComponent : public TCustomStoringComponent
{
    Q_GADGET
    KV_PUBLISHED(TRegStoringComponent)
public:
    explicit TRegStoringComponent(TComponent *owner = nullptr);
    ~TRegStoringComponent() override;

    HKEY GetRootKey() const { return m_storage->GetRootKey(); }
    void SetRootKey(HKEY value) { m_storage->SetRootKey(value); }
    const QString &GetKeyPath() const { return m_storage->GetKeyPath(); }
    void SetKeyPath(const QString &value) { m_storage->SetKeyPath(value); }
    void SetLoadFilter(TPropFilterEvent hook) { m_storage->SetLoadFilter(std::move(hook)); }
    void SetAfterReadHook(TPropStringEvent hook) { m_storage->SetAfterReadHook(std::move(hook)); }
    void SetSaveFilter(TPropFilterEvent hook) { m_storage->SetSaveFilter(std::move(hook)); }
    void SetBeforeWriteHook(TPropStringEvent hook) { m_storage->SetBeforeWriteHook(std::move(hook)); }

    // From another storing component: its key path and root key (not its
    // hooks); anything else as TPersistent does.
    void Assign(const TPersistent *source) override;
    // Failures of the program's exception classes become false and
    // LastError; others pass on.
    bool Load() override;
    bool Save() override;

private:
    std::unique_ptr<TRegistryStorage> m_storage;
};
