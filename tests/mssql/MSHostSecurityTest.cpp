// Credentials on the fixture connection.

#include "mssql/server/MSHostSecurity.h"

#include "HostObjectsFixture.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

using namespace kv;

namespace
{

} // namespace

TEST(MSHostCredentials, LoadAndScripts)
{
    HostObjects f(10);
    TMSCredentials *creds = f.host->Credentials();
    creds->LoadAll();
    EXPECT_EQ(f.Batches(), QStringList{"SELECT * FROM sys.credentials WHERE name is not null ORDER BY name"});
    ASSERT_EQ(creds->Count(), 2);
    auto *agent = static_cast<TMSCredential *>(creds->GetItem(0));
    EXPECT_EQ(agent->GetDisplayName(), "AgentCred");
    EXPECT_EQ(agent->CredentialId, 65536);
    EXPECT_EQ(agent->Identity, "CORP\\agent");
    EXPECT_EQ(agent->ModifyDate, QDateTime(QDate(2012, 5, 6), QTime(7, 8, 9), Qt::UTC));

    bool tx = true;
    EXPECT_EQ(scriptWithTransactionPreset(agent, &tx),
              ""); // unchanged: an ALTER would reset the stored secret
    EXPECT_FALSE(tx);

    agent->Identity = QStringLiteral("CORP\\o'brien");
    agent->Modified = true;
    // Without its secret the ALTER would set the stored secret to NULL: it
    // is refused, naming the credential.
    try {
        scriptWithTransactionPreset(agent);
        ADD_FAILURE() << "an identity change without its secret was scripted";
    } catch (const EMSHostObjectError &e) {
        EXPECT_TRUE(e.Message().contains("AgentCred")) << e.Message().toStdString();
    }
    agent->Secret = QStringLiteral("Пароль'1");
    EXPECT_EQ(
        scriptWithTransactionPreset(agent, &tx),
        "ALTER CREDENTIAL AgentCred\r\n  WITH IDENTITY = N'CORP\\o''brien', SECRET = N'Пароль''1'\r\nGO");
    EXPECT_FALSE(tx);
    QString create;
    agent->GetCreateScript(create);
    EXPECT_EQ(create, "CREATE CREDENTIAL AgentCred\r\n  WITH IDENTITY = N'CORP\\o''brien'\r\nGO");

    auto *fresh = static_cast<TMSCredential *>(creds->AddItem());
    fresh->SetName(QStringLiteral("Web Cred"));
    fresh->Identity = QStringLiteral("svc");
    EXPECT_EQ(scriptWithTransactionPreset(fresh),
              "CREATE CREDENTIAL [Web Cred]\r\n  WITH IDENTITY = N'svc'\r\nGO");
    fresh->Secret = QStringLiteral("s3");
    EXPECT_EQ(scriptWithTransactionPreset(fresh),
              "CREATE CREDENTIAL [Web Cred]\r\n  WITH IDENTITY = N'svc', SECRET = N's3'\r\nGO");
    EXPECT_EQ(creds->GetDropScript(fresh->GetIndex()), "DROP CREDENTIAL [Web Cred]\r\nGO");

    // Assign copies everything but the secret.
    TMSCredentials copy(TCollectionItemClassOf<TMSCredential>::Get(), nullptr);
    copy.Assign(creds);
    auto *copied = static_cast<TMSCredential *>(copy.GetItem(0));
    EXPECT_EQ(copied->GetDisplayName(), "AgentCred");
    EXPECT_EQ(copied->Identity, "CORP\\o'brien");
    EXPECT_TRUE(copied->Secret.isEmpty());
}

TEST(MSHostCredentials, SecretIsSentOnceAndKeptNowhere)
{
    HostObjects f(10);
    TMSCredentials *creds = f.host->Credentials();
    creds->LoadAll();
    auto *agent = static_cast<TMSCredential *>(creds->GetItem(0));
    agent->Identity = QStringLiteral("CORP\\agent2");
    agent->Secret = QStringLiteral("Пароль'1");
    agent->Modified = true;
    f.Clear();
    agent->Apply();
    // Sent outside a transaction, with the secret as a Unicode literal.
    EXPECT_EQ(f.Journal(),
              QStringList{
                  "ALTER CREDENTIAL AgentCred\r\n  WITH IDENTITY = N'CORP\\agent2', SECRET = N'Пароль''1'"});
    EXPECT_TRUE(f.questions.isEmpty());
    EXPECT_TRUE(agent->Secret.isEmpty());
    EXPECT_FALSE(agent->Modified);
    EXPECT_FALSE(f.host->LastScript.contains(QStringLiteral("Пароль")));
    EXPECT_EQ(f.host->LastScript,
              "ALTER CREDENTIAL AgentCred\r\n  WITH IDENTITY = N'CORP\\agent2', SECRET = N'********'\r\nGO");

    // A failing apply keeps the secret out of the error and the last script.
    agent->Secret = QStringLiteral("Hidden#2");
    agent->Modified = true;
    FixtureFault fault;
    fault.match = QRegularExpression(QStringLiteral("^ALTER CREDENTIAL"));
    fault.number = 15151;
    f.model->InjectFault(fault);
    try {
        agent->Apply();
        ADD_FAILURE() << "no error";
    } catch (const EDbError &e) {
        EXPECT_EQ(e.NativeError(), 15151);
        EXPECT_FALSE(e.Message().contains(QStringLiteral("Hidden#2"))) << e.Message().toStdString();
    }
    EXPECT_FALSE(f.host->LastScript.contains(QStringLiteral("Hidden#2")));
}

TEST(MSHostCredentials, FailedCreateKeepsTheNewCredential)
{
    HostObjects f(10);
    TMSCredentials *creds = f.host->Credentials();
    creds->LoadAll();
    auto *fresh = static_cast<TMSCredential *>(creds->AddItem());
    fresh->SetName(QStringLiteral("WebCred"));
    fresh->Identity = QStringLiteral("svc");
    FixtureFault fault;
    fault.match = QRegularExpression(QStringLiteral("^CREATE CREDENTIAL"));
    f.model->InjectFault(fault);
    f.Clear();
    EXPECT_THROW(fresh->Apply(), EDbError);
    // Not re-read through the query for all credentials: still the new one.
    EXPECT_EQ(f.Batches(), QStringList{"CREATE CREDENTIAL WebCred\r\n  WITH IDENTITY = N'svc'"});
    EXPECT_TRUE(fresh->IsNew);
    EXPECT_EQ(fresh->Identity, "svc");
    EXPECT_EQ(fresh->GetDisplayName(), "WebCred");
}
