#include "mssql/server/MSHostAgent.h"

#include "metadata/BaseMetaTypes.h"
#include "metadata/MetaUtils.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLHost.h"

namespace
{

QString lit(const QString &text)
{
    return EscapeSingleQuotesW(text);
}

} // namespace

// ---- Categories ------------------------------------------------------------

void CategoryClassAndType(TMSCategoryKind kind, QString &categoryClass, QString &categoryType)
{
    switch (kind) {
    case msckMultiServerJob:
        categoryClass = QStringLiteral("JOB");
        categoryType = QStringLiteral("MULTI-SERVER");
        break;
    case msckAlert:
        categoryClass = QStringLiteral("ALERT");
        categoryType = QStringLiteral("NONE");
        break;
    case msckOperator:
        categoryClass = QStringLiteral("OPERATOR");
        categoryType = QStringLiteral("NONE");
        break;
    case msckLocalJob:
    default:
        categoryClass = QStringLiteral("JOB");
        categoryType = QStringLiteral("LOCAL");
        break;
    }
}

void TMSCategory::Assign(const TPersistent *source)
{
    TMSBaseHostItem::Assign(source);
    if (const auto *c = dynamic_cast<const TMSCategory *>(source)) {
        CategoryKind = c->CategoryKind;
        CategoryId = c->CategoryId;
        CategoryName = c->CategoryName;
        NewCategoryName = c->NewCategoryName;
    }
}

void TMSCategory::GetScript(bool &useTransaction, QString &script)
{
    useTransaction = true;
    script.clear();
    if (IsNew) {
        GetCreateScript(script);
    } else if (GetModified() && !NewCategoryName.isEmpty()) {
        // The name is all a category has to change.
        QString cls, type;
        CategoryClassAndType(CategoryKind, cls, type);
        script = QStringLiteral("EXEC msdb..sp_update_category N'%1', N'%2', N'%3'\r\nGO")
                     .arg(lit(cls), lit(CategoryName), lit(NewCategoryName));
    }
}

void TMSCategory::GetCreateScript(QString &script)
{
    QString cls, type;
    CategoryClassAndType(CategoryKind, cls, type);
    script = QStringLiteral("EXEC msdb..sp_add_category N'%1', N'%2', N'%3'\r\nGO")
                 .arg(lit(cls), lit(type), lit(GetDisplayName()));
}

void TMSCategory::LoadFromDataSet(const kv::DbRow &row, void *context)
{
    TMSBaseHostItem::LoadFromDataSet(row, context);
    NewCategoryName.clear();
    CategoryId = row.AsInteger(QStringLiteral("category_id"));
    CategoryName = row.AsTrimmedString(QStringLiteral("name"));
    const int cls = row.AsInteger(QStringLiteral("category_class"));
    if (cls == 2)
        CategoryKind = msckAlert;
    else if (cls == 3)
        CategoryKind = msckOperator;
    else
        CategoryKind =
            row.AsInteger(QStringLiteral("category_type")) == 2 ? msckMultiServerJob : msckLocalJob;
}

QString TMSCategory::GetDisplayName() const
{
    return NewCategoryName.isEmpty() ? CategoryName : NewCategoryName;
}

void TMSCategory::SetName(const QString &value)
{
    if (value == GetDisplayName())
        return;
    if (IsNew) {
        CategoryName = value;
        return;
    }
    // Back to the name on the server: no rename pending.
    if (value == CategoryName) {
        NewCategoryName.clear();
        return;
    }
    NewCategoryName = value;
    SetModified(true);
}

void TMSCategory::ApplyRename()
{
    TMSBaseHostItem::ApplyRename();
    if (!NewCategoryName.isEmpty()) {
        CategoryName = NewCategoryName;
        NewCategoryName.clear();
    }
}

void TMSCategory::Refresh()
{
    if (Name.isEmpty())
        throw ENoItem(FormatMetaLocalizedString(QStringLiteral("SNoItem"),
                                                QStringLiteral("Item '%s' is not found in collection."),
                                                {GetDisplayName()}));
    TMSBaseHostItem::Refresh();
}

void TMSCategory::AfterApplyFailed()
{
    NewCategoryName.clear();
}

QString TMSCategories::GetSelectSQL(const QString &name, bool refresh)
{
    const QString sql = QStringLiteral("SELECT * FROM msdb.dbo.syscategories");
    if (name.isEmpty())
        return sql + QStringLiteral(" ORDER BY name");
    // The key is the category id, read back as it came.
    bool ok = false;
    const qint64 id = name.trimmed().toLongLong(&ok);
    if (!ok)
        throw ENoItem(FormatMetaLocalizedString(
            QStringLiteral("SNoItem"), QStringLiteral("Item '%s' is not found in collection."), {name}));
    return sql + QStringLiteral(" WHERE category_id = %1").arg(id);
}

QString TMSCategories::GetDropScript(int index)
{
    auto *category = static_cast<TMSCategory *>(GetItem(index));
    QString cls, type;
    CategoryClassAndType(category->CategoryKind, cls, type);
    // The name the category has on the server, not a pending new one.
    const QString name =
        category->CategoryName.isEmpty() ? category->GetDisplayName() : category->CategoryName;
    return QStringLiteral("EXEC msdb..sp_delete_category N'%1', N'%2'\r\nGO").arg(lit(cls), lit(name));
}

QString TMSCategories::KeyFromDataSet(const kv::DbRow &row)
{
    return row.AsTrimmedString(QStringLiteral("category_id"));
}

// ---- Target servers --------------------------------------------------------

void TMSTargetServer::Assign(const TPersistent *source)
{
    TMSBaseHostItem::Assign(source);
    if (const auto *t = dynamic_cast<const TMSTargetServer *>(source)) {
        ServerId = t->ServerId;
        NewName = t->GetDisplayName();
        Location = t->Location;
        EnlistDate = t->EnlistDate;
        LastPollDate = t->LastPollDate;
        PollInterval = t->PollInterval;
        TimeZoneAdjustment = t->TimeZoneAdjustment;
        EnlistedByNtUser = t->EnlistedByNtUser;
        LocalTime = t->LocalTime;
    }
}

void TMSTargetServer::LoadFromDataSet(const kv::DbRow &row, void *context)
{
    TMSBaseHostItem::LoadFromDataSet(row, context);
    ServerId = row.AsInteger(QStringLiteral("server_id"));
    NewName = row.AsTrimmedString(QStringLiteral("server_name"));
    Location = row.AsTrimmedString(QStringLiteral("location"));
    EnlistDate = row.AsDateTime(QStringLiteral("enlist_date"));
    LastPollDate = row.AsDateTime(QStringLiteral("last_poll_date"));
    PollInterval = row.AsInteger(QStringLiteral("poll_interval"));
    TimeZoneAdjustment = row.AsInteger(QStringLiteral("time_zone_adjustment"));
    EnlistedByNtUser = row.AsTrimmedString(QStringLiteral("enlisted_by_nt_user"));
    LocalTime = row.AsDateTime(QStringLiteral("local_time"));
}

void TMSTargetServer::SetName(const QString &value)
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

void TMSTargetServer::GetScript(bool &useTransaction, QString &script)
{
    useTransaction = false;
    script.clear();
    if (!IsNew && !GetModified())
        return;
    throw EMSHostObjectError(
        QStringLiteral(
            "Target server '%1' cannot be created or changed here: a target server is enlisted from "
            "the target, and the master server can only defect it.")
            .arg(GetDisplayName()));
}

QString TMSTargetServers::GetSelectSQL(const QString &name, bool refresh)
{
    QString sql = QStringLiteral("EXEC msdb..sp_help_targetserver");
    if (!name.isEmpty())
        sql += QStringLiteral(" @server_name = N'%1'").arg(lit(name));
    return sql;
}

QString TMSTargetServers::GetDropScript(int index)
{
    return QStringLiteral("EXEC msdb..sp_delete_targetserver @server_name = N'%1'\r\nGO\r\n")
        .arg(lit(GetItem(index)->GetDisplayName()));
}

QString TMSTargetServers::KeyFromDataSet(const kv::DbRow &row)
{
    return row.AsTrimmedString(QStringLiteral("server_name"));
}
