#include "mssql/server/MSHostSecurity.h"

#include "metadata/MetaUtils.h"
#include "mssql/MSSQLHost.h"
#include "mssql/MSSQLQuoting.h"

// ---- Credentials -----------------------------------------------------------

void TMSCredential::Assign(const TPersistent *source)
{
    TMSBaseHostItem::Assign(source);
    if (const auto *c = dynamic_cast<const TMSCredential *>(source)) {
        NewName = c->NewName;
        Identity = c->Identity;
        CredentialId = c->CredentialId;
        CreateDate = c->CreateDate;
        ModifyDate = c->ModifyDate;
    }
}

void TMSCredential::LoadFromDataSet(const kv::DbRow &row, void *context)
{
    TMSBaseHostItem::LoadFromDataSet(row, context);
    CredentialId = row.AsInteger(QStringLiteral("credential_id"));
    NewName = row.AsTrimmedString(QStringLiteral("name"));
    Identity = row.AsTrimmedString(QStringLiteral("credential_identity"));
    CreateDate = row.AsDateTime(QStringLiteral("create_date"));
    ModifyDate = row.AsDateTime(QStringLiteral("modify_date"));
    Secret.clear();
}

void TMSCredential::SetName(const QString &value)
{
    if (IsNew) {
        NewName = value;
        return;
    }
    if (value != GetDisplayName()) {
        NewName = value;
        SetModified(true);
    }
}

void TMSCredential::GetScript(bool &useTransaction, QString &script)
{
    useTransaction = false;
    script.clear();
    // An unchanged credential has nothing to send: an ALTER without its
    // secret would also reset the secret stored on the server.
    if (!IsNew && !GetModified())
        return;
    script = QStringLiteral("%1 CREDENTIAL %2\r\n  WITH IDENTITY = %3")
                 .arg(IsNew ? QStringLiteral("CREATE") : QStringLiteral("ALTER"), QuoteName(GetDisplayName()),
                      QuoteStringLiteralW(Identity));
    if (!Secret.isEmpty())
        script += QStringLiteral(", SECRET = ") + QuoteStringLiteralW(Secret);
    script += QStringLiteral("\r\nGO");
}

void TMSCredential::GetCreateScript(QString &script)
{
    script = QStringLiteral("CREATE CREDENTIAL %1\r\n  WITH IDENTITY = %2\r\nGO")
                 .arg(QuoteName(GetDisplayName()), QuoteStringLiteralW(Identity));
}

void TMSCredential::Apply()
{
    TMSBaseHostItem::Apply();
    Secret.clear();
}

QStringList TMSCredential::ScriptSecrets() const
{
    return Secret.isEmpty() ? QStringList() : QStringList{Secret};
}

QString TMSCredentials::GetSelectSQL(const QString &name, bool refresh)
{
    QString sql = QStringLiteral("SELECT * FROM sys.credentials WHERE name is not null");
    if (name.isEmpty())
        sql += QStringLiteral(" ORDER BY name");
    else
        sql += QStringLiteral(" AND name = ") + QuoteStringLiteralW(name);
    return sql;
}

QString TMSCredentials::GetDropScript(int index)
{
    return QStringLiteral("DROP CREDENTIAL %1\r\nGO").arg(QuoteName(GetItem(index)->GetDisplayName()));
}

QString TMSCredentials::KeyFromDataSet(const kv::DbRow &row)
{
    return row.AsTrimmedString(QStringLiteral("name"));
}
