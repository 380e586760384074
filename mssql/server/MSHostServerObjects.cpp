#include "mssql/server/MSHostServerObjects.h"

#include "metadata/BaseMetaTypes.h"
#include "metadata/MetaUtils.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLHost.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLVersions.h"

#include <cmath>

namespace
{

QString lit(const QString &text)
{
    return EscapeSingleQuotesW(text);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

ENoItem noItem(const QString &name)
{
    return ENoItem(FormatMetaLocalizedString(
        QStringLiteral("SNoItem"), QStringLiteral("Item '%s' is not found in collection."), {name}));
}

TMSTodaySource &todaySource()
{
    static TMSTodaySource source;
    return source;
}

double roundTo2(double value)
{
    return std::round(value * 100.0) / 100.0;
}

} // namespace

// ---- Database snapshots ----------------------------------------------------

void SetSnapshotDateSource(TMSTodaySource source)
{
    todaySource() = std::move(source);
}

QDate SnapshotToday()
{
    return todaySource() ? todaySource()() : QDate::currentDate();
}

void TMSDatabaseSnapshot::Assign(const TPersistent *source)
{
    TMSBaseHostItem::Assign(source);
    if (const auto *s = dynamic_cast<const TMSDatabaseSnapshot *>(source)) {
        NewName = s->GetDisplayName();
        SourceDatabase = s->SourceDatabase;
        CreateDate = s->CreateDate;
        FileNames = s->FileNames;
        FilePaths = s->FilePaths;
        FilesPrepared = s->FilesPrepared;
        SourceSizeMB = s->SourceSizeMB;
        SizeMB = s->SizeMB;
    }
}

void TMSDatabaseSnapshot::LoadFromDataSet(const kv::DbRow &row, void *context)
{
    TMSBaseHostItem::LoadFromDataSet(row, context);
    NewName = row.AsTrimmedString(QStringLiteral("name"));
    SourceDatabase = row.AsTrimmedString(QStringLiteral("source_database"));
    CreateDate = row.AsDateTime(QStringLiteral("create_date"));

    TMSHost &host = RequireHost();
    QStringList values;
    QList<bool> nulls;
    int pageKB = 0;
    if (host.QueryFirstRow(QStringLiteral("SELECT low / 1024 FROM master.dbo.spt_values WHERE number = 1 AND "
                                          "type = 'E'"),
                           values, nulls) > 0 &&
        !values.isEmpty())
        pageKB = values.first().toInt();

    auto usedMB = [&](const QString &database) {
        qint64 pages = 0;
        host.ExecQuery(QStringLiteral("SELECT SUM(used_pages) FROM %1.sys.allocation_units")
                           .arg(BracketQuoteName(database)),
                       [&](const kv::DbRow &r) { pages = r.AsInt64(0); });
        return roundTo2(double(pages) * pageKB / 1024.0);
    };
    // A database the login cannot open has no size to show; a value that
    // cannot be read is a fault and goes on.
    try {
        SizeMB = usedMB(GetDisplayName());
        SourceSizeMB = usedMB(SourceDatabase);
    } catch (const kv::EDbError &) {
        SizeMB = 0;
        SourceSizeMB = 0;
    }
}

void TMSDatabaseSnapshot::PrepareSnapshotFiles()
{
    FileNames.clear();
    FilePaths.clear();
    const QString dateText = QLatin1Char('_') + SnapshotToday().toString(QStringLiteral("yyyyMMdd"));
    const QString extension = QStringLiteral(".ss");
    RequireHost().ExecQuery(
        QStringLiteral("SELECT fileid, name, filename, status FROM %1.dbo.sysfiles ORDER BY fileid")
            .arg(BracketQuoteName(SourceDatabase)),
        [&](const kv::DbRow &row) {
            if (row.AsInteger(3) & 0x40) // a log file
                return;
            FileNames << row.AsTrimmedString(1);
            QString path = ChangeFileExtW(row.AsTrimmedString(2), extension);
            // The date goes before the extension of the file name, and only
            // once: folders keep their names whatever they hold.
            const qsizetype nameStart =
                qMax(path.lastIndexOf(QLatin1Char('\\')),
                     qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char(':')))) +
                1;
            const QString fileName = path.mid(nameStart);
            if (!fileName.contains(dateText))
                path.insert(path.size() - extension.size(), dateText);
            FilePaths << path;
        });
}

void TMSDatabaseSnapshot::GetScript(bool &useTransaction, QString &script)
{
    useTransaction = false;
    if (!FilesPrepared)
        PrepareSnapshotFiles();
    QStringList files;
    for (int i = 0; i < FileNames.size(); ++i)
        files << QStringLiteral("( NAME = %1,\r\n  FILENAME = N'%2' )")
                     .arg(QuoteName(FileNames.at(i)),
                          lit(i < FilePaths.size() ? FilePaths.at(i) : QString()));
    script =
        QStringLiteral("CREATE DATABASE %1 ON\r\n%2\r\nAS SNAPSHOT OF %3\r\nGO\r\n")
            .arg(QuoteName(GetDisplayName()), files.join(QStringLiteral(",\r\n")), QuoteName(SourceDatabase));
}

QString TMSDatabaseSnapshots::GetSelectSQL(const QString &name, bool refresh)
{
    QString sql =
        QStringLiteral("SELECT a.name, a.create_date, b.name source_database FROM master.sys.databases a "
                       ", master.sys.databases b WHERE a.source_database_id is not null and "
                       "a.source_database_id = b.database_id ");
    if (!name.isEmpty())
        sql += QStringLiteral(" AND a.name = ") + QuoteStringLiteralW(name);
    return sql;
}

QString TMSDatabaseSnapshots::GetDropScript(int index)
{
    return QStringLiteral("DROP DATABASE %1").arg(QuoteName(GetItem(index)->GetDisplayName()));
}

QString TMSDatabaseSnapshots::KeyFromDataSet(const kv::DbRow &row)
{
    return row.AsTrimmedString(QStringLiteral("name"));
}

// ---- DTS packages ----------------------------------------------------------

void TMSDTSPackageBase::Assign(const TPersistent *source)
{
    TMSBaseHostItem::Assign(source);
    if (const auto *p = dynamic_cast<const TMSDTSPackageBase *>(source)) {
        PackageName = p->PackageName;
        Description = p->Description;
        PackageId = p->PackageId;
        VersionId = p->VersionId;
        CreateDate = p->CreateDate;
        Owner = p->Owner;
        Size = p->Size;
        IsOwner = p->IsOwner;
        PackageType = p->PackageType;
    }
}

void TMSDTSPackageBase::GetScript(bool &useTransaction, QString &script)
{
    useTransaction = false;
    script.clear();
}

void TMSDTSPackageBase::LoadFromDataSet(const kv::DbRow &row, void *context)
{
    // A package read from the server is no new one, whichever way it was read.
    TMSBaseHostItem::LoadFromDataSet(row, context);
    PackageName = row.AsTrimmedString(QStringLiteral("name"));
    Description = row.AsString(QStringLiteral("description"));
    PackageId = row.AsTrimmedString(QStringLiteral("id"));
    VersionId = row.AsTrimmedString(QStringLiteral("versionid"));
    CreateDate = row.AsDateTime(QStringLiteral("createdate"));
    Owner = row.AsTrimmedString(QStringLiteral("owner"));
    Size = row.AsInteger(QStringLiteral("size"));
    IsOwner = row.AsInteger(QStringLiteral("isowner"));
    const TMSHost *host = GetHost();
    if (IsServer2000OrLater(host ? host->ServerVersion : 0))
        PackageType = row.AsInteger(QStringLiteral("packagetype"));
}

void TMSDTSPackage::Refresh()
{
    TMSBaseHostCol *collection = GetCollection();
    if (!collection)
        throw EMSHostObjectError(QStringLiteral("The server object has no connection host."));
    const int rows = RequireHost().ExecQuery(collection->GetSelectSQL(PackageName, false),
                                             [this](const kv::DbRow &row) { LoadFromDataSet(row, nullptr); });
    if (rows == 0)
        throw noItem(GetDisplayName());
    SetLoadTick(true);
}

QString TMSDTSPackages::GetSelectSQL(const QString &name, bool refresh)
{
    QString sql = QStringLiteral("EXEC msdb..sp_enum_dtspackages");
    if (!name.isEmpty())
        sql += QStringLiteral(" N'%1'").arg(lit(name));
    return sql;
}

QString TMSDTSPackages::GetDropScript(int index)
{
    return QStringLiteral("EXEC msdb..sp_drop_dtspackage NULL, N'%1'")
        .arg(lit(static_cast<TMSDTSPackageBase *>(GetItem(index))->PackageId));
}

QString TMSDTSPackages::KeyFromDataSet(const kv::DbRow &row)
{
    return row.AsTrimmedString(QStringLiteral("id"));
}

void TMSDTSPackages::Load()
{
    if (HasDtsPackageProcedures()) {
        TMSBaseHostCol::Load();
        return;
    }
    Clear();
}

void TMSDTSPackages::Refresh()
{
    if (HasDtsPackageProcedures()) {
        TMSBaseHostCol::Refresh();
        return;
    }
    Clear();
}

bool TMSDTSPackages::HasDtsPackageProcedures()
{
    QStringList values;
    QList<bool> nulls;
    const int rows = RequireHost().QueryFirstRow(
        QStringLiteral("SELECT CASE WHEN EXISTS(SELECT id FROM msdb.dbo.sysobjects WHERE name = "
                       "'sp_enum_dtspackages') THEN '1' ELSE '0' END"),
        values, nulls);
    return rows == 0 || values.value(0) == QLatin1String("1");
}

// ---- Linked servers --------------------------------------------------------

void TMSLinkedServer::Assign(const TPersistent *source)
{
    TMSBaseHostItem::Assign(source);
    if (const auto *s = dynamic_cast<const TMSLinkedServer *>(source)) {
        ServerName = s->ServerName;
        ServerId = s->ServerId;
        Product = s->Product;
        Provider = s->Provider;
        DataSource = s->DataSource;
        Location = s->Location;
        ProviderString = s->ProviderString;
        Catalog = s->Catalog;
        ConnectTimeout = s->ConnectTimeout;
        QueryTimeout = s->QueryTimeout;
        IsLinked = s->IsLinked;
        Rpc = s->Rpc;
        RpcOut = s->RpcOut;
        DataAccess = s->DataAccess;
        CollationCompatible = s->CollationCompatible;
        UseRemoteCollation = s->UseRemoteCollation;
        LazySchemaValidation = s->LazySchemaValidation;
        IsSystem = s->IsSystem;
        IsPublisher = s->IsPublisher;
        IsSubscriber = s->IsSubscriber;
        IsDistributor = s->IsDistributor;
        IsNonSqlSubscriber = s->IsNonSqlSubscriber;
        CollationName = s->CollationName;
        ModifyDate = s->ModifyDate;
        Recreate = s->Recreate;
    }
}

void TMSLinkedServer::LoadFromDataSet(const kv::DbRow &row, void *context)
{
    // The base's reading (not new, not modified); the row key stays the
    // name. A server read by a plain Load is thus no new one, whose apply
    // would add it again.
    TMSBaseHostItem::LoadFromDataSet(row, context);
    ForgetMappings();
    Recreate = false;
    const int version = RequireHost().ServerVersion;
    auto text = [&](const char *column) { return row.AsTrimmedString(QString::fromLatin1(column)); };
    auto flag = [&](const char *column) { return row.AsBool(QString::fromLatin1(column)); };
    auto number = [&](const char *column) { return row.AsInteger(QString::fromLatin1(column)); };
    if (IsServer2005OrLater(version)) {
        ServerId = text("server_id");
        ServerName = text("name");
        Product = text("product");
        Provider = text("provider");
        DataSource = text("data_source");
        Location = text("location");
        ProviderString = text("provider_string");
        Catalog = text("catalog");
        ConnectTimeout = number("connect_timeout");
        QueryTimeout = number("query_timeout");
        IsLinked = flag("is_linked");
        Rpc = flag("is_remote_login_enabled");
        RpcOut = flag("is_rpc_out_enabled");
        DataAccess = flag("is_data_access_enabled");
        CollationCompatible = flag("is_collation_compatible");
        UseRemoteCollation = flag("uses_remote_collation");
        CollationName = text("collation_name");
        LazySchemaValidation = flag("lazy_schema_validation");
        IsSystem = flag("is_system");
        IsPublisher = flag("is_publisher");
        IsSubscriber = flag("is_subscriber");
        IsDistributor = flag("is_distributor");
        IsNonSqlSubscriber = flag("is_nonsql_subscriber");
        ModifyDate = row.AsDateTime(QStringLiteral("modify_date"));
        return;
    }
    ServerId = text("srvid");
    ServerName = text("srvname");
    Product = text("srvproduct");
    Provider = text("providername");
    DataSource = text("datasource");
    Location = text("location");
    ProviderString = text("providerstring");
    Catalog = text("catalog");
    if (IsServer2000OrLater(version)) {
        ConnectTimeout = number("connecttimeout");
        QueryTimeout = number("querytimeout");
        UseRemoteCollation = flag("useremotecollation");
        CollationName = text("collation");
        IsLinked = !flag("isremote");
        Rpc = flag("rpc");
        RpcOut = flag("rpcout");
        DataAccess = flag("dataaccess");
        CollationCompatible = flag("collationcompatible");
        LazySchemaValidation = flag("lazyschemavalidation");
        IsSystem = flag("system");
        IsPublisher = flag("pub");
        IsSubscriber = flag("sub");
        IsDistributor = flag("dist");
        IsNonSqlSubscriber = flag("dpub");
    } else {
        ConnectTimeout = QueryTimeout = 0;
        IsLinked = Rpc = RpcOut = DataAccess = CollationCompatible = UseRemoteCollation = false;
        LazySchemaValidation = IsSystem = IsPublisher = IsSubscriber = IsDistributor = IsNonSqlSubscriber =
            false;
        CollationName.clear();
        // 7.0 keeps the options apart: sp_serveroption lists those that are set.
        RequireHost().ExecQuery(QStringLiteral("EXEC master.dbo.sp_serveroption N'%1'").arg(lit(ServerName)),
                                [this](const kv::DbRow &option) {
                                    const QString name = option.AsTrimmedString(0);
                                    if (name == QLatin1String("collation compatible"))
                                        CollationCompatible = true;
                                    else if (name == QLatin1String("data access"))
                                        DataAccess = true;
                                    else if (name == QLatin1String("dist"))
                                        IsDistributor = true;
                                    else if (name == QLatin1String("dpub"))
                                        IsNonSqlSubscriber = true;
                                    else if (name == QLatin1String("pub"))
                                        IsPublisher = true;
                                    else if (name == QLatin1String("sub"))
                                        IsSubscriber = true;
                                    else if (name == QLatin1String("rpc"))
                                        Rpc = true;
                                    else if (name == QLatin1String("rpc out"))
                                        RpcOut = true;
                                    else if (name == QLatin1String("system"))
                                        IsSystem = true;
                                });
    }
    ModifyDate = row.AsDateTime(QStringLiteral("schemadate"));
}

void TMSLinkedServer::SetName(const QString &value)
{
    if (IsNew) {
        Name = value;
        ServerName = value;
        return;
    }
    if (value == ServerName)
        return;
    // The procedures cannot rename a linked server: it is dropped under the
    // name it has and added under the new one.
    ServerName = value;
    Recreate = value != Name;
    SetModified(true);
}

QString TMSLinkedServer::LinkedServerOptionScripts(const QString &name) const
{
    QString script;
    auto option = [&](const QString &optionName, const QString &value) {
        script +=
            QStringLiteral("EXEC master.dbo.sp_serveroption @server = N'%1',\r\n  @optname = '%2',\r\n  "
                           "@optvalue = '%3'")
                .arg(lit(name), lit(optionName), lit(value)) +
            QStringLiteral("\r\nGO\r\n\r\n");
    };
    option(QStringLiteral("collation compatible"), boolText(CollationCompatible));
    if (!CollationCompatible) {
        script += QLatin1Char(' ');
        const QString collation = CollationName.trimmed();
        option(QStringLiteral("collation name"), collation.isEmpty() ? QStringLiteral("null") : collation);
    }
    option(QStringLiteral("data access"), boolText(DataAccess));
    option(QStringLiteral("connect timeout"), QString::number(ConnectTimeout));
    option(QStringLiteral("query timeout"), QString::number(QueryTimeout));
    option(QStringLiteral("rpc"), boolText(Rpc));
    option(QStringLiteral("rpc out"), boolText(RpcOut));
    option(QStringLiteral("use remote collation"), boolText(UseRemoteCollation));
    return script;
}

QString TMSLinkedServer::LinkedServerAddScript(bool forApply)
{
    QString script;
    if (Product == QLatin1String("SQL Server"))
        script =
            QStringLiteral("EXEC master.dbo.sp_addlinkedserver @server = N'%1',\r\n  @srvproduct = N'%2'")
                .arg(lit(ServerName), lit(Product));
    else
        script =
            QStringLiteral("EXEC master.dbo.sp_addlinkedserver @server = N'%1',\r\n  @srvproduct = N'%2', "
                           "\r\n  @provider = N'%3',\r\n  @datasrc = N'%4',\r\n  @location = N'%5',\r\n  "
                           "@provstr = N'%6', \r\n  @catalog = N'%7'")
                .arg(lit(ServerName), lit(Product), lit(Provider), lit(DataSource), lit(Location),
                     lit(ProviderString), lit(Catalog));
    script += QStringLiteral("\r\nGO\r\n\r\n") + LinkedServerOptionScripts(ServerName);

    if (!LoginMappingScripts.isEmpty()) {
        script += LoginMappingText(forApply);
    } else if (!IsNew || !Name.isEmpty()) {
        // No mappings given: those the server has under the current name.
        // The server returns no remote passwords, so mappings with a remote
        // user would come back without theirs.
        std::vector<TLinkedServerLoginMapping> mappings;
        try {
            ReadLoginMappings(false, [&](const TLinkedServerLoginMapping &m) {
                mappings.push_back(m);
                return true;
            });
        } catch (const kv::EDbError &) {
            // A server that does not exist yet has no mappings to read.
            if (!IsNew)
                throw;
        }
        QStringList withRemoteUser;
        for (const TLinkedServerLoginMapping &m : mappings)
            if (m.MappingFields & lsmfRemoteUser)
                withRemoteUser << QStringLiteral("%1 -> %2")
                                      .arg(m.LocalLoginIsNull ? QStringLiteral("(all logins)") : m.LocalLogin,
                                           m.RemoteUser);
        if (forApply && !withRemoteUser.isEmpty())
            throw EMSHostObjectError(
                QStringLiteral("Linked server '%1' cannot be added again with its login mappings: the server "
                               "does not return the remote passwords of %2. Supply these mappings with their "
                               "passwords.")
                    .arg(ServerName, withRemoteUser.join(QStringLiteral(", "))));
        for (const TLinkedServerLoginMapping &m : mappings)
            script += MappingStatement(m, true) + QStringLiteral("\r\nGO\r\n");
    }
    return NormalizeGoSeparators(script);
}

void TMSLinkedServer::GetScript(bool &useTransaction, QString &script)
{
    useTransaction = false;
    if (IsNew) {
        script = LinkedServerAddScript(true);
        return;
    }
    if (Recreate) {
        script = QStringLiteral("EXEC master.dbo.sp_dropserver @server = N'%1',\r\n  @droplogins = "
                                "'droplogins'\r\nGO")
                     .arg(lit(Name)) +
                 QStringLiteral("\r\n\r\n") + LinkedServerAddScript(true);
        return;
    }
    script = LinkedServerOptionScripts(Name) + LoginMappingText(true);
}

void TMSLinkedServer::GetCreateScript(QString &script)
{
    script = LinkedServerAddScript(false);
}

void TMSLinkedServer::ApplyRename()
{
    Name = ServerName;
}

void TMSLinkedServer::AfterApplyFailed()
{
    if (!IsNew && !Name.isEmpty()) {
        ServerName = Name;
        Recreate = false;
    }
}

void TMSLinkedServer::Apply()
{
    TMSBaseHostItem::Apply();
    ForgetMappings();
    Recreate = false;
}

QStringList TMSLinkedServer::ScriptSecrets() const
{
    QStringList secrets;
    for (const SecretStatement &s : m_secretStatements)
        secrets << s.password;
    return secrets;
}

bool TMSLinkedServer::ReadLoginMappings(
    bool asScripts, const std::function<bool(const TLinkedServerLoginMapping &)> &callback)
{
    TMSHost &host = RequireHost();
    const bool modern = IsServer2005OrLater(host.ServerVersion);
    bool answer = true;
    const QString name = Name.isEmpty() ? ServerName : Name;
    host.ExecQuery(QStringLiteral("EXEC master.dbo.sp_helplinkedsrvlogin @rmtsrvname = N'%1'").arg(lit(name)),
                   [&](const kv::DbRow &row) {
                       if (!answer)
                           return;
                       TLinkedServerLoginMapping m;
                       m.LocalLoginIsNull = row.IsNull(1);
                       m.LocalLogin = row.AsTrimmedString(1);
                       m.UseSelf = modern ? row.AsBool(2) : row.AsTrimmedString(2) == QLatin1String("1");
                       m.MappingFields = lsmfLocalLogin | lsmfUseSelf;
                       if (!m.UseSelf) {
                           m.RemoteUser = row.AsTrimmedString(3);
                           m.MappingFields |= lsmfRemoteUser;
                       }
                       if (asScripts)
                           AddLoginMappingScript(m, true);
                       else if (callback)
                           answer = callback(m);
                   });
    return answer;
}

QString TMSLinkedServer::MappingStatement(const TLinkedServerLoginMapping &mapping, bool masked) const
{
    QString sql =
        QStringLiteral("EXEC master.dbo.sp_addlinkedsrvlogin @rmtsrvname = N'%1'").arg(lit(ServerName));
    const QString sep = QStringLiteral(",\r\n  ");
    if (mapping.LocalLoginIsNull)
        sql += sep + QStringLiteral("@locallogin = NULL");
    else if (mapping.MappingFields & lsmfLocalLogin)
        sql += sep + QStringLiteral("@locallogin = N'%1'").arg(lit(mapping.LocalLogin));
    if (mapping.MappingFields & lsmfUseSelf)
        sql += sep + QStringLiteral("@useself = '%1'").arg(boolText(mapping.UseSelf));
    if (mapping.MappingFields & lsmfRemoteUser)
        sql += sep + QStringLiteral("@rmtuser = N'%1'").arg(lit(mapping.RemoteUser));
    if (mapping.MappingFields & lsmfRemotePassword)
        sql += sep + (masked ? QStringLiteral("@rmtpassword = N'********'")
                             : QStringLiteral("@rmtpassword = N'%1'").arg(lit(mapping.RemotePassword)));
    return sql;
}

void TMSLinkedServer::AddLoginMappingScript(const TLinkedServerLoginMapping &mapping, bool toList)
{
    if (mapping.MappingFields == 0)
        return;
    const QString real = MappingStatement(mapping, false);
    const bool hasPassword =
        (mapping.MappingFields & lsmfRemotePassword) && !mapping.RemotePassword.isEmpty();
    if (toList) {
        const QString masked = hasPassword ? MappingStatement(mapping, true) : real;
        LoginMappingScripts << masked + QStringLiteral("\r\nGO\r\n");
        if (hasPassword)
            m_secretStatements.push_back({masked, real, mapping.RemotePassword});
        return;
    }
    const QStringList secrets = hasPassword ? QStringList{mapping.RemotePassword} : QStringList();
    try {
        RequireHost().ExecQuery(real, [](const kv::DbRow &) {});
    } catch (Exception &e) {
        e.SetMessage(MaskSecretLiterals(e.Message(), secrets));
        throw;
    }
}

QString TMSLinkedServer::LoginMappingText(bool real) const
{
    QString text = LoginMappingScripts.join(QString());
    if (!real)
        return text;
    qsizetype from = 0;
    for (const SecretStatement &s : m_secretStatements) {
        const qsizetype at = text.indexOf(s.masked, from);
        if (at < 0)
            continue;
        text.replace(at, s.masked.size(), s.real);
        from = at + s.real.size();
    }
    return text;
}

void TMSLinkedServer::ForgetMappings()
{
    LoginMappingScripts.clear();
    m_secretStatements.clear();
}

QString TMSLinkedServers::GetSelectSQL(const QString &name, bool refresh)
{
    const bool modern = IsServer2005OrLater(RequireHost().ServerVersion);
    const QString keyColumn = modern ? QStringLiteral("name") : QStringLiteral("srvname");
    QString sql = modern ? QStringLiteral("SELECT * FROM master.sys.servers WHERE server_id != 0")
                         : QStringLiteral("SELECT * FROM master.dbo.sysservers WHERE srvid != 0");
    if (name.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + keyColumn;
    else
        sql += QStringLiteral(" AND ") + keyColumn + QStringLiteral(" = ") + QuoteStringLiteralW(name);
    return sql;
}

QString TMSLinkedServers::GetDropScript(int index)
{
    // By the name the server has, not a pending new one.
    return QStringLiteral(
               "EXEC master.dbo.sp_dropserver @server = N'%1',\r\n  @droplogins = 'droplogins'\r\nGO")
        .arg(lit(GetItem(index)->GetName()));
}

QString TMSLinkedServers::KeyFromDataSet(const kv::DbRow &row)
{
    const bool modern = IsServer2005OrLater(RequireHost().ServerVersion);
    return row.AsTrimmedString(modern ? QStringLiteral("name") : QStringLiteral("srvname"));
}
