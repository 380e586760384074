// Server triggers on the fixture connection.

#include "mssql/server/MSHostServerObjects.h"

#include "HostObjectsFixture.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

using namespace kv;

namespace
{

TMSServerTrigger *trigger(TMSServerTriggers *c, const char *name)
{
    auto *t = static_cast<TMSServerTrigger *>(c->FindItem(QString::fromUtf8(name)));
    EXPECT_NE(t, nullptr) << name;
    return t;
}

} // namespace

TEST(MSHostServerTriggers, BulkLoadMatchesEachTriggersOwnRefresh)
{
    HostObjects f(10);
    TMSServerTriggers *triggers = f.host->ServerTriggers();
    triggers->LoadAll();
    EXPECT_EQ(f.Batches().size(), 2); // the triggers, then one events query
    ASSERT_EQ(triggers->Count(), 4);
    for (int i = 0; i < triggers->Count(); ++i) {
        TMSServerTrigger *bulk = triggers->GetTrigger(i);
        SCOPED_TRACE(bulk->Name.toStdString());
        EXPECT_FALSE(bulk->GetModified());
        EXPECT_EQ(bulk->ChangeMarks, 0);
        TMSServerTrigger alone;
        alone.Assign(bulk);
        bulk->Events.clear();
        bulk->Body.clear();
        bulk->Refresh();
        EXPECT_EQ(bulk->Events, alone.Events);
        EXPECT_EQ(bulk->Body, alone.Body);
        EXPECT_EQ(bulk->CommentBlock, alone.CommentBlock);
        EXPECT_FALSE(bulk->GetModified());
    }
    TMSServerTrigger *audit = trigger(triggers, "audit_logins");
    EXPECT_EQ(audit->Events, (QStringList{"DDL_LOGIN_EVENTS", "CREATE_DATABASE"}));
    EXPECT_EQ(audit->Body, "PRINT 'login change'");
    EXPECT_TRUE(audit->Enabled);
    TMSServerTrigger *secret = trigger(triggers, "secret");
    EXPECT_TRUE(secret->IsEncrypted);
    EXPECT_EQ(secret->Body, "/* encrypted */");
    EXPECT_EQ(secret->ExecuteAsKind, 3);
    EXPECT_EQ(secret->ExecuteAsName, "CORP\\auditor");
    TMSServerTrigger *clr = trigger(triggers, "clr_audit");
    EXPECT_TRUE(clr->IsClr);
    EXPECT_EQ(clr->ExecuteAsKind, 2);
    EXPECT_EQ(clr->Events, QStringList{"DROP_DATABASE"});
}

TEST(MSHostServerTriggers, GoldenScripts)
{
    HostObjects f(10);
    TMSServerTriggers *triggers = f.host->ServerTriggers();
    triggers->LoadAll();
    QString s;
    trigger(triggers, "audit_logins")->GetCreateScript(s);
    EXPECT_EQ(s, "SET ANSI_NULLS ON\r\nSET QUOTED_IDENTIFIER ON\r\nGO\r\n\r\n"
                 "/* audit */\r\n"
                 "CREATE TRIGGER audit_logins ON ALL SERVER\r\nWITH EXECUTE AS CALLER\r\nFOR\r\n"
                 "  DDL_LOGIN_EVENTS,\r\n  CREATE_DATABASE\r\nAS\r\nPRINT 'login change'\r\nGO");
    trigger(triggers, "secret")->GetCreateScript(s);
    // An encrypted trigger has no text to create it from: a note stands in.
    EXPECT_EQ(s, "-- The CREATE TRIGGER statement of server trigger secret is left out: it is encrypted, so "
                 "its text cannot be read.\r\nGO");
    trigger(triggers, "clr_audit")->GetCreateScript(s);
    EXPECT_EQ(s, "CREATE TRIGGER clr_audit ON ALL SERVER\r\nWITH EXECUTE AS OWNER\r\nFOR DROP_DATABASE\r\n"
                 "AS\r\nEXTERNAL NAME AuditLib.[Audit.Triggers].OnDdl\r\nGO");
    trigger(triggers, "no'quote")->GetCreateScript(s);
    EXPECT_EQ(s, "SET ANSI_NULLS ON\r\nSET QUOTED_IDENTIFIER OFF\r\nGO\r\n\r\n"
                 "CREATE TRIGGER [no'quote] ON ALL SERVER\r\nWITH EXECUTE AS CALLER\r\nFOR CREATE_LOGIN\r\n"
                 "AS\r\nROLLBACK\r\nGO\r\n\r\n"
                 "EXECUTE (N'DISABLE TRIGGER [no''quote] ON ALL SERVER')\r\nGO");

    // A rename is a drop and a create, inside a transaction.
    TMSServerTrigger *audit = trigger(triggers, "audit_logins");
    audit->SetName("audit logins");
    bool tx = false;
    EXPECT_EQ(script(audit, &tx),
              "DROP TRIGGER audit_logins ON ALL SERVER\r\nGO\r\n\r\n"
              "SET ANSI_NULLS ON\r\nSET QUOTED_IDENTIFIER ON\r\nGO\r\n\r\n"
              "/* audit */\r\n"
              "CREATE TRIGGER [audit logins] ON ALL SERVER\r\nWITH EXECUTE AS CALLER\r\nFOR\r\n"
              "  DDL_LOGIN_EVENTS,\r\n  CREATE_DATABASE\r\nAS\r\nPRINT 'login change'\r\nGO");
    EXPECT_TRUE(tx);

    // An events change is an ALTER; enabling is the EXECUTE wrapper.
    TMSServerTrigger *quote = trigger(triggers, "no'quote");
    EXPECT_EQ(script(quote), "");
    quote->Events << "DROP_LOGIN";
    quote->Enabled = true;
    quote->SetChanged(1);
    EXPECT_EQ(script(quote), "SET ANSI_NULLS ON\r\nSET QUOTED_IDENTIFIER OFF\r\nGO\r\n\r\n"
                             "ALTER TRIGGER [no'quote] ON ALL SERVER\r\nWITH EXECUTE AS CALLER\r\nFOR\r\n"
                             "  CREATE_LOGIN,\r\n  DROP_LOGIN\r\nAS\r\nROLLBACK\r\nGO\r\n\r\n"
                             "EXECUTE (N'ENABLE TRIGGER [no''quote] ON ALL SERVER')\r\nGO");
    EXPECT_EQ(triggers->GetDropScript(quote->GetIndex()), "DROP TRIGGER [no'quote] ON ALL SERVER\r\nGO");
}

TEST(MSHostServerTriggers, EncryptedTriggerIsNeverRecreatedFromItsPlaceholder)
{
    HostObjects f(10);
    TMSServerTriggers *triggers = f.host->ServerTriggers();
    triggers->LoadAll();
    TMSServerTrigger *secret = trigger(triggers, "secret");
    f.Clear();
    secret->SetName("secret2");
    EXPECT_THROW(secret->Apply(), EMSHostObjectError);
    EXPECT_TRUE(f.Batches().isEmpty());
    EXPECT_EQ(secret->Name, "secret");

    secret->SetName("secret");
    secret->SetEvents({"ALTER_LOGIN", "DROP_LOGIN"});
    EXPECT_THROW(secret->Apply(), EMSHostObjectError);
    EXPECT_TRUE(f.Batches().isEmpty());

    // Disabling stays possible.
    secret->SetEvents({"ALTER_LOGIN"});
    secret->ChangeMarks = 0;
    secret->Enabled = false;
    secret->SetChanged(1);
    EXPECT_EQ(script(secret), "EXECUTE (N'DISABLE TRIGGER secret ON ALL SERVER')\r\nGO");
    secret->Apply();
    EXPECT_TRUE(f.Batches().contains("EXECUTE (N'DISABLE TRIGGER secret ON ALL SERVER')"));
    EXPECT_FALSE(secret->GetModified());
}
