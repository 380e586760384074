/*
 * Sets up global state for the compare tests and reads their files. The two classes work by scope:
 * the constructor changes the state and the destructor puts it back, so a test declares them
 * before the objects that depend on them.
 */
#pragma once

#include "QStringPrinter.h"
#include "compare/DbKelvaneTypes.h"
#include "compare/MsDBKelvaneConsts.h"
#include "platform/KeyStore.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Installs the SQL Server captions for the test and removes them after it.
class TCaptionsInstalled
{
public:
    TCaptionsInstalled() { InitCompareCaptions(TMsCompareConsts::Instance()); }
    ~TCaptionsInstalled() { FreeCompareCaptions(); }
};

// Points the key store at a temporary folder for the test.
class TKeyStoreSandbox
{
public:
    TKeyStoreSandbox()
    {
        m_saved = qgetenv("XDG_CONFIG_HOME");
        // Tells an unset variable from an empty one, since both read as an empty array.
        m_hadValue = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
        kv::KeyStoreTesting::ForgetAll();
    }
    ~TKeyStoreSandbox()
    {
        // Runs before the variable is restored, while the temporary folder still exists.
        kv::KeyStoreTesting::ForgetAll();
        if (m_hadValue)
            qputenv("XDG_CONFIG_HOME", m_saved);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    QString Path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_saved;
    bool m_hadValue = false;
};

inline QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QString FixturePath(const QString &name)
{
    return QStringLiteral(KV_FIXTURES_DIR) + QLatin1Char('/') + name;
}
