#pragma once

// What the shell's tests share: the SQL Server engine with the shell's
// classes, a private key store and an in-memory secret store per test.

#include "app/MsShellClasses.h"
#include "compare/DbKelvaneTypes.h"
#include "compare/MsClasses.h"
#include "compare/MsDBKelvaneConsts.h"
#include "platform/KeyStore.h"
#include "platform/SecretStore.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class TShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/config")));
        // Folders the settings' defaults name (such as the reports folder,
        // which a project view makes) lie in the test's folder too.
        m_oldData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/share")));
        kv::KeyStoreTesting::ForgetAll();
        auto store = std::make_unique<kv::TMemorySecretStore>();
        Secrets = store.get();
        kv::SetSecretStore(std::move(store));
        static const bool captions = [] {
            InitCompareCaptions(TMsCompareConsts::Instance());
            return true;
        }();
        (void)captions;
        InstallMsShellClasses();
        InstallMsClasses();
    }
    void TearDown() override
    {
        ReleaseMsClasses();
        kv::SetSecretStore(nullptr);
        kv::KeyStoreTesting::ForgetAll();
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
        qputenv("XDG_DATA_HOME", m_oldData);
    }
    QString Path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }
    QString WriteFile(const QString &name, const QByteArray &bytes) const
    {
        const QString path = Path(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
        return path;
    }
    static QByteArray ReadBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString Secret(const QString &key) const
    {
        QString secret;
        Secrets->Read(key, &secret);
        return secret;
    }

    kv::TMemorySecretStore *Secrets = nullptr;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldConfig;
    QByteArray m_oldData;
};
