#include "platform/SecretStore.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

using namespace kv;

TEST(SecretStore, MemoryStoreKeepsAndRemovesSecrets)
{
    TMemorySecretStore store;
    QString secret = "stale";
    EXPECT_EQ(store.Read("a", &secret).status, TSecretResult::NotFound);
    EXPECT_TRUE(secret.isEmpty());
    EXPECT_TRUE(store.Write("a", "p@ss").IsOk());
    EXPECT_TRUE(store.Read("a", &secret).IsOk());
    EXPECT_EQ(secret, "p@ss");
    EXPECT_TRUE(store.Remove("a").IsOk());
    EXPECT_TRUE(store.Remove("a").IsOk());
    EXPECT_EQ(store.Count(), 0);

    store.SetUnavailable(true);
    const TSecretResult r = store.Write("b", "x");
    EXPECT_EQ(r.status, TSecretResult::Unavailable);
    EXPECT_FALSE(r.message.isEmpty());
    EXPECT_EQ(store.Count(), 0);
}

TEST(SecretStore, ProcessStoreCanBeReplaced)
{
    auto memory = std::make_unique<TMemorySecretStore>();
    TMemorySecretStore *raw = memory.get();
    SetSecretStore(std::move(memory));
    EXPECT_EQ(&SecretStore(), raw);
    SecretStore().Write("k", "v");
    EXPECT_EQ(raw->Count(), 1);
    SetSecretStore(nullptr);
    EXPECT_NE(dynamic_cast<TKeychainSecretStore *>(&SecretStore()), nullptr);
}

TEST(SecretStore, DesktopStoreReportsPlainlyWhenNoServiceIsReachable)
{
    // No session bus: the secret service cannot be reached.
    const QByteArray oldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kelvane-test-bus");
    std::unique_ptr<QCoreApplication> app;
    int argc = 1;
    char name[] = "test";
    char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);

    TKeychainSecretStore store(QStringLiteral("kelvane-test"));
    const TSecretResult w = store.Write("probe", "secret");
    EXPECT_EQ(w.status, TSecretResult::Unavailable) << w.message.toStdString();
    EXPECT_TRUE(w.message.startsWith("No secret service is reachable")) << w.message.toStdString();
    QString secret;
    EXPECT_EQ(store.Read("probe", &secret).status, TSecretResult::Unavailable);
    EXPECT_TRUE(secret.isEmpty());

    app.reset();
    qputenv("DBUS_SESSION_BUS_ADDRESS", oldBus);
}
