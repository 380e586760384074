#pragma once

// Where saved connection passwords live: the secret store, under a key made
// from the server and the login, so that no project file and no settings
// key holds a password. Project files and the last-connection settings
// share these keys.

#include <QString>

// "connection/" + the server (case-folded: server names ignore case) +
// "/" + the login, each part escaped as the secret store's keys need.
QString ConnectionSecretKey(const QString &host, const QString &login);

// Stores the password of a server and login, or removes the stored one
// for an empty password. Answers the secret store's message when it could
// not be reached or failed, empty otherwise.
QString StoreConnectionPassword(const QString &host, const QString &login, const QString &password);

// The stored password of a server and login; empty when none is stored or
// the store cannot be reached.
QString FetchConnectionPassword(const QString &host, const QString &login);
