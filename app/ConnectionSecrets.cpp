/*
 * Stores, removes and reads connection passwords in the secret store; each operation builds its
 * key with ConnectionSecretKey, so a password is found again under the same server and login.
 */
#include "app/ConnectionSecrets.h"

#include "platform/SecretStore.h"

QString ConnectionSecretKey(const QString &host, const QString &login)
{
    return QStringLiteral("connection/") + kv::SecretKeyPart(host.toCaseFolded()) + QLatin1Char('/') +
           kv::SecretKeyPart(login);
}

QString StoreConnectionPassword(const QString &host, const QString &login, const QString &password)
{
    const QString key = ConnectionSecretKey(host, login);
    const kv::TSecretResult result =
        password.isEmpty() ? kv::SecretStore().Remove(key) : kv::SecretStore().Write(key, password);
    if (result.IsOk())
        return QString();
    // An empty answer means success, so a failure that brings no message needs a text of its own.
    return result.message.isEmpty() ? QStringLiteral("The password could not be saved in the secret store.")
                                    : result.message;
}

QString FetchConnectionPassword(const QString &host, const QString &login)
{
    QString secret;
    if (!kv::SecretStore().Read(ConnectionSecretKey(host, login), &secret).IsOk())
        return QString();
    return secret;
}
