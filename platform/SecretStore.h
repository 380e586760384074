#pragma once

// The secret store: where the program keeps the passwords it saves, so
// that no settings key and no project file holds one. The desktop's secret
// service is reached through QtKeychain; tests use the in-memory store.
// When no secret service can be reached the operations answer
// Unavailable with a message that can be shown to the user as it stands,
// and nothing is stored anywhere else.

#include <QHash>
#include <QString>

#include <memory>

namespace kv
{

struct TSecretResult {
    enum TStatus { Ok, NotFound, Unavailable, Failed };
    TStatus status = Ok;
    // Empty for Ok; otherwise a sentence for the user.
    QString message;

    bool IsOk() const { return status == Ok; }
    static TSecretResult Success() { return {}; }
};

class ISecretStore
{
public:
    virtual ~ISecretStore() = default;
    // Keys are the caller's own names ("connection/host/login"); the store
    // keeps them apart from other programs' entries.
    virtual TSecretResult Write(const QString &key, const QString &secret) = 0;
    // NotFound when nothing is stored under the key; *secret is then empty.
    virtual TSecretResult Read(const QString &key, QString *secret) = 0;
    // Removing a key that holds nothing is no error.
    virtual TSecretResult Remove(const QString &key) = 0;
};

// Keeps secrets in memory only; for tests. It can be switched to act as
// if no secret service were reachable.
class TMemorySecretStore : public ISecretStore
{
public:
    TSecretResult Write(const QString &key, const QString &secret) override;
    TSecretResult Read(const QString &key, QString *secret) override;
    TSecretResult Remove(const QString &key) override;

    void SetUnavailable(bool unavailable) { m_unavailable = unavailable; }
    int Count() const { return int(m_secrets.size()); }

private:
    QHash<QString, QString> m_secrets;
    bool m_unavailable = false;
};

// The desktop secret service (Secret Service API or KWallet) through
// QtKeychain, under the given service name. Each call waits for its answer
// in a local event loop, so the user interface keeps being painted while
// the service asks the user to unlock it. Without QtKeychain in the build,
// or without a running application object, every call answers Unavailable.
class TKeychainSecretStore : public ISecretStore
{
public:
    explicit TKeychainSecretStore(QString service = QStringLiteral("MS SQL Database Kelvane"));
    TSecretResult Write(const QString &key, const QString &secret) override;
    TSecretResult Read(const QString &key, QString *secret) override;
    TSecretResult Remove(const QString &key) override;

private:
    QString m_service;
};

// A part of a secret-store key made of several names: "@", ":" and "/"
// separate the parts (and "/" a key's suffix), so a part holds them escaped
// as "%40", "%3A" and "%2F", as it holds the escape character "%" as "%25".
QString SecretKeyPart(const QString &text);

// The process's secret store: the desktop secret service unless replaced.
ISecretStore &SecretStore();
// Replaces the process's secret store (tests, or a store of the caller's
// choosing); nullptr restores the desktop secret service.
void SetSecretStore(std::unique_ptr<ISecretStore> store);

} // namespace kv
