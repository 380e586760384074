#pragma once

// The typed key store that stands in for the Windows registry.
//
// Each root key lives in one text file, $XDG_CONFIG_HOME/kelvane/<ROOT>.reg
// (~/.config when XDG_CONFIG_HOME is unset), written in the "Windows
// Registry Editor Version 5.00" format, so that a user can read it and a
// .reg export can be imported. All TRegistry objects of a process share one
// in-memory copy per root; changes become visible to them at once and reach
// the file on Flush() (CloseKey() and the destructor flush too). A save
// takes a lock shared with other processes, re-reads the file when another
// process replaced it, replays this process's changes on top of what it
// found, and writes the result to a temporary file of mode 0600 that then
// replaces the old one. A malformed file makes every access fail with
// ERegistryException naming the file and line; it is never overwritten.

#include "platform/Exception.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

KV_DECLARE_EXCEPTION(ERegistryException, Exception)

// The predefined root keys, with their Windows values.
enum HKEY : quint32 {
    HKEY_CLASSES_ROOT = 0x80000000u,
    HKEY_CURRENT_USER = 0x80000001u,
    HKEY_LOCAL_MACHINE = 0x80000002u,
    HKEY_USERS = 0x80000003u,
    HKEY_PERFORMANCE_DATA = 0x80000004u,
    HKEY_CURRENT_CONFIG = 0x80000005u,
    HKEY_DYN_DATA = 0x80000006u,
};

// Registry value types, with their Windows codes.
enum : quint32 {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_DWORD_BIG_ENDIAN = 5,
    REG_LINK = 6,
    REG_MULTI_SZ = 7,
    REG_QWORD = 11,
};

namespace kv
{

// Value types as the registry object reports them.
enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary, rdMultiString };

// "HKEY_CURRENT_USER" for HKEY_CURRENT_USER, and back (case-insensitive).
QString RootKeyName(HKEY root);
bool RootKeyFromName(const QString &name, HKEY *root);

// The file that holds a root key's tree.
QString KeyStoreFileName(HKEY root);

class TKeyStoreFile;

// A registry object: a root key, an optionally open current key, and typed
// access to the current key's values. Key paths use "\"; a path that
// starts with "\" is taken from the root, any other from the current key.
// Names of keys and values are compared without regard to case.
class TRegistry
{
public:
    TRegistry();
    explicit TRegistry(HKEY root);
    // Flushes pending changes; a failure here is only logged, so callers
    // that must know call Flush() or CloseKey() first.
    ~TRegistry();
    TRegistry(const TRegistry &) = delete;
    TRegistry &operator=(const TRegistry &) = delete;

    HKEY RootKey() const { return m_root; }
    // Changing the root closes the current key.
    void SetRootKey(HKEY root);

    // Opens a key, creating it (and its parents) when canCreate is set.
    // Answers false when the key does not exist and may not be created.
    bool OpenKey(const QString &key, bool canCreate);
    bool OpenKeyReadOnly(const QString &key);
    // Closes the current key and writes pending changes to the file.
    void CloseKey();
    // Writes pending changes of this root to the file; fails with
    // ERegistryException (the file on disk is then unchanged).
    void Flush();
    bool HasCurrentKey() const { return m_open; }
    // The absolute path of the current key, without a leading "\"
    // ("Software\Quen"); empty at the root.
    QString CurrentPath() const { return m_path; }

    bool KeyExists(const QString &key);
    bool CreateKey(const QString &key);
    // Deletes a key with everything below it; false when it did not exist.
    bool DeleteKey(const QString &key);
    // Subkeys of the current key (sorted without regard to case) and its
    // value names (in the order of creation).
    QStringList GetKeyNames();
    QStringList GetValueNames();
    bool HasSubKeys();

    bool ValueExists(const QString &name);
    bool DeleteValue(const QString &name);
    TRegDataType GetDataType(const QString &name);
    // The raw Windows type code, REG_NONE when the value is missing.
    quint32 GetRawType(const QString &name);
    // The size of the value's data as Windows reports it (strings in
    // UTF-16 with their terminating zero); -1 when the value is missing.
    int GetDataSize(const QString &name);

    // Texts: a missing value reads as empty; a value of another type fails
    // with "Invalid data type for '%s'".
    QString ReadString(const QString &name);
    void WriteString(const QString &name, const QString &value);
    void WriteExpandString(const QString &name, const QString &value);
    QStringList ReadMultiString(const QString &name);
    void WriteMultiString(const QString &name, const QStringList &value);
    // DWORD values: a missing value fails with "Failed to get data for '%s'".
    int ReadInteger(const QString &name);
    void WriteInteger(const QString &name, int value);
    bool ReadBool(const QString &name);
    void WriteBool(const QString &name, bool value);
    // Binary values.
    QByteArray ReadBinaryData(const QString &name);
    void WriteBinaryData(const QString &name, const QByteArray &value);
    // An 8-byte IEEE double in a binary value.
    double ReadFloat(const QString &name);
    void WriteFloat(const QString &name, double value);
    // Any type, as raw Windows data (used by imports).
    QByteArray ReadRaw(const QString &name, quint32 *type);
    void WriteRaw(const QString &name, quint32 type, const QByteArray &data);

private:
    QString Resolve(const QString &key) const;
    void RequireKey() const;

    HKEY m_root = HKEY_CURRENT_USER;
    std::shared_ptr<TKeyStoreFile> m_store;
    bool m_open = false;
    QString m_path;
};

// Test hooks of the file layer.
namespace KeyStoreTesting
{
// Called after the temporary file is written and before it replaces the
// store's file; may throw to simulate a failed save, or end the process.
void SetBeforeReplaceHook(std::function<void(const QString &tempPath)> hook);
// Drops every in-memory copy, as if the process had just started.
void ForgetAll();
} // namespace KeyStoreTesting

} // namespace kv
