#include "mssql/server/MSHostServerObjects.h"
#include "mssql/MSSQLScriptBlocks.h"
#include "mssql/MSSQLStatementNotes.h"

#include "metadata/BaseMetaTypes.h"
#include "metadata/MetaUtils.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLHost.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLTypes.h"
#include "mssql/MSSQLVersions.h"

#include <cmath>

namespace
{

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
                          EscapeSingleQuotesW(i < FilePaths.size() ? FilePaths.at(i) : QString()));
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
        sql += QStringLiteral(" N'%1'").arg(EscapeSingleQuotesW(name));
    return sql;
}

QString TMSDTSPackages::GetDropScript(int index)
{
    return QStringLiteral("EXEC msdb..sp_drop_dtspackage NULL, N'%1'")
        .arg(EscapeSingleQuotesW(static_cast<TMSDTSPackageBase *>(GetItem(index))->PackageId));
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
        RequireHost().ExecQuery(
            QStringLiteral("EXEC master.dbo.sp_serveroption N'%1'").arg(EscapeSingleQuotesW(ServerName)),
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
                .arg(EscapeSingleQuotesW(name), EscapeSingleQuotesW(optionName), EscapeSingleQuotesW(value)) +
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
                .arg(EscapeSingleQuotesW(ServerName), EscapeSingleQuotesW(Product));
    else
        script =
            QStringLiteral("EXEC master.dbo.sp_addlinkedserver @server = N'%1',\r\n  @srvproduct = N'%2', "
                           "\r\n  @provider = N'%3',\r\n  @datasrc = N'%4',\r\n  @location = N'%5',\r\n  "
                           "@provstr = N'%6', \r\n  @catalog = N'%7'")
                .arg(EscapeSingleQuotesW(ServerName), EscapeSingleQuotesW(Product),
                     EscapeSingleQuotesW(Provider), EscapeSingleQuotesW(DataSource),
                     EscapeSingleQuotesW(Location), EscapeSingleQuotesW(ProviderString),
                     EscapeSingleQuotesW(Catalog));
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
                     .arg(EscapeSingleQuotesW(Name)) +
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
    host.ExecQuery(QStringLiteral("EXEC master.dbo.sp_helplinkedsrvlogin @rmtsrvname = N'%1'")
                       .arg(EscapeSingleQuotesW(name)),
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
    QString sql = QStringLiteral("EXEC master.dbo.sp_addlinkedsrvlogin @rmtsrvname = N'%1'")
                      .arg(EscapeSingleQuotesW(ServerName));
    const QString sep = QStringLiteral(",\r\n  ");
    if (mapping.LocalLoginIsNull)
        sql += sep + QStringLiteral("@locallogin = NULL");
    else if (mapping.MappingFields & lsmfLocalLogin)
        sql += sep + QStringLiteral("@locallogin = N'%1'").arg(EscapeSingleQuotesW(mapping.LocalLogin));
    if (mapping.MappingFields & lsmfUseSelf)
        sql += sep + QStringLiteral("@useself = '%1'").arg(boolText(mapping.UseSelf));
    if (mapping.MappingFields & lsmfRemoteUser)
        sql += sep + QStringLiteral("@rmtuser = N'%1'").arg(EscapeSingleQuotesW(mapping.RemoteUser));
    if (mapping.MappingFields & lsmfRemotePassword)
        sql +=
            sep +
            (masked
                 ? QStringLiteral("@rmtpassword = N'********'")
                 : QStringLiteral("@rmtpassword = N'%1'").arg(EscapeSingleQuotesW(mapping.RemotePassword)));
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
        .arg(EscapeSingleQuotesW(GetItem(index)->GetName()));
}

QString TMSLinkedServers::KeyFromDataSet(const kv::DbRow &row)
{
    const bool modern = IsServer2005OrLater(RequireHost().ServerVersion);
    return row.AsTrimmedString(modern ? QStringLiteral("name") : QStringLiteral("srvname"));
}

// ---- Resource governor -----------------------------------------------------

namespace
{

bool isBuiltinGovernorName(const QString &name)
{
    return name == QLatin1String("default") || name == QLatin1String("internal");
}

void appendLimit(QString &text, const char *option, qint32 value)
{
    if (value < 0)
        return;
    text += QStringLiteral(",\r\n  %1 = %2").arg(QLatin1String(option)).arg(value);
}

[[noreturn]] void refuseGovernorRename(const char *kind, const QString &name)
{
    throw EMSHostObjectError(
        QStringLiteral("The %1 '%2' cannot be renamed: the server has no statement for it.")
            .arg(QLatin1String(kind), name));
}

QString importanceName(qint16 importance)
{
    switch (importance) {
    case 0:
        return QStringLiteral("LOW");
    case 2:
        return QStringLiteral("HIGH");
    default:
        return QStringLiteral("MEDIUM");
    }
}

} // namespace

QString ResourcePoolGroupsSQL(const QString &poolName)
{
    QString sql = QStringLiteral(
        "SELECT g.name AS [group], p.name AS pool FROM sys.resource_governor_workload_groups g "
        "INNER JOIN master.sys.resource_governor_resource_pools p ON p.pool_id = g.pool_id");
    if (poolName.isEmpty())
        sql += QStringLiteral(" ORDER BY p.name, g.name");
    else
        sql += QStringLiteral(" WHERE p.name = ") + QuoteStringLiteralW(poolName) +
               QStringLiteral(" ORDER BY g.name");
    return sql;
}

void TMSResourcePool::Assign(const TPersistent *source)
{
    TMSBaseHostItem::Assign(source);
    if (const auto *p = dynamic_cast<const TMSResourcePool *>(source)) {
        MaxCpuPercent = p->MaxCpuPercent;
        MaxMemoryPercent = p->MaxMemoryPercent;
        MinCpuPercent = p->MinCpuPercent;
        MinMemoryPercent = p->MinMemoryPercent;
        PoolId = p->PoolId;
        Groups = p->Groups;
    }
}

void TMSResourcePool::LoadFromDataSet(const kv::DbRow &row, void *context)
{
    TMSBaseHostItem::LoadFromDataSet(row, context);
    PoolId = row.AsInteger(QStringLiteral("id"));
    MinCpuPercent = row.AsInteger(QStringLiteral("min_cpu_percent"));
    MaxCpuPercent = row.AsInteger(QStringLiteral("max_cpu_percent"));
    MinMemoryPercent = row.AsInteger(QStringLiteral("min_memory_percent"));
    MaxMemoryPercent = row.AsInteger(QStringLiteral("max_memory_percent"));
    Groups.clear();
    TMSBaseHostCol *collection = GetCollection();
    if (!collection || !collection->LoadingAll)
        LoadGroups();
}

void TMSResourcePool::LoadGroups()
{
    Groups.clear();
    RequireHost().ExecQuery(ResourcePoolGroupsSQL(Name), [this](const kv::DbRow &row) {
        Groups << row.AsTrimmedString(QStringLiteral("group"));
    });
}

void TMSResourcePool::SetName(const QString &value)
{
    if (!IsNew && value != Name)
        refuseGovernorRename("resource pool", Name);
    TMSBaseHostItem::SetName(value);
}

bool TMSResourcePool::IsSystemObject() const
{
    return isBuiltinGovernorName(Name);
}

QString TMSResourcePool::BuildPoolScript(const QString &name) const
{
    QString options;
    appendLimit(options, "MIN_CPU_PERCENT", MinCpuPercent);
    appendLimit(options, "MAX_CPU_PERCENT", MaxCpuPercent);
    appendLimit(options, "MIN_MEMORY_PERCENT", MinMemoryPercent);
    appendLimit(options, "MAX_MEMORY_PERCENT", MaxMemoryPercent);
    if (!options.isEmpty())
        options = QStringLiteral("\r\nWITH (%1\r\n)").arg(options.mid(1));
    return QStringLiteral(" RESOURCE POOL %1%2\r\nGO").arg(QuoteName(name), options);
}

void TMSResourcePool::GetCreateScript(QString &script)
{
    script = QStringLiteral("CREATE") + BuildPoolScript(GetDisplayName());
}

void TMSResourcePool::GetScript(bool &useTransaction, QString &script)
{
    useTransaction = true;
    script.clear();
    if (IsNew) {
        GetCreateScript(script);
        return;
    }
    if (!GetModified())
        return;
    // The statement names the pool by the name the server knows.
    if (!NewName.isEmpty() && NewName != Name)
        refuseGovernorRename("resource pool", Name);
    script = QStringLiteral("ALTER") + BuildPoolScript(Name);
}

QString TMSResourcePools::GetSelectSQL(const QString &name, bool refresh)
{
    QString sql = QStringLiteral("SELECT p.pool_id AS id, p.name, p.min_cpu_percent, p.max_cpu_percent, "
                                 "p.min_memory_percent, p.max_memory_percent "
                                 "FROM master.sys.resource_governor_resource_pools p");
    if (name.isEmpty())
        sql += QStringLiteral(" ORDER BY p.name");
    else
        sql += QStringLiteral(" WHERE p.name = ") + QuoteStringLiteralW(name);
    return sql;
}

QString TMSResourcePools::GetDropScript(int index)
{
    return QStringLiteral("DROP RESOURCE POOL %1\r\nGO").arg(QuoteName(GetItem(index)->Name));
}

QString TMSResourcePools::KeyFromDataSet(const kv::DbRow &row)
{
    return row.AsTrimmedString(QStringLiteral("Name"));
}

void TMSResourcePools::Load()
{
    TMSBaseHostCol::Load();
    if (Count() == 0)
        return;
    int hint = 0;
    RunQuery(ResourcePoolGroupsSQL(QString()), false, [this, &hint](const kv::DbRow &row) {
        const QString pool = row.AsTrimmedString(QStringLiteral("pool"));
        auto findByName = [&]() {
            TMSBaseHostItem *item = FindItem(pool);
            return item ? item->GetIndex() : -1;
        };
        if (hint < 0 || hint >= Count()) {
            hint = findByName();
        } else {
            int found = -1;
            for (int i = hint; i <= hint + 2 && i < Count(); ++i)
                if (GetItem(i)->GetDisplayName() == pool) {
                    found = i;
                    break;
                }
            hint = found >= 0 ? found : findByName();
        }
        if (hint >= 0)
            GetPool(hint)->Groups << row.AsTrimmedString(QStringLiteral("group"));
    });
}

void TMSWorkloadGroup::Assign(const TPersistent *source)
{
    TMSBaseHostItem::Assign(source);
    if (const auto *g = dynamic_cast<const TMSWorkloadGroup *>(source)) {
        RequestMemoryGrantTimeoutSec = g->RequestMemoryGrantTimeoutSec;
        RequestMaxMemoryGrantPercent = g->RequestMaxMemoryGrantPercent;
        GroupId = g->GroupId;
        RequestMaxCpuTimeSec = g->RequestMaxCpuTimeSec;
        GroupMaxRequests = g->GroupMaxRequests;
        MaxDop = g->MaxDop;
        PoolName = g->PoolName;
        Importance = g->Importance;
    }
}

void TMSWorkloadGroup::LoadFromDataSet(const kv::DbRow &row, void *context)
{
    TMSBaseHostItem::LoadFromDataSet(row, context);
    GroupId = row.AsInteger(QStringLiteral("id"));
    const QString importance = row.AsTrimmedString(QStringLiteral("importance"));
    if (importance.compare(QLatin1String("LOW"), Qt::CaseInsensitive) == 0)
        Importance = 0;
    else if (importance.compare(QLatin1String("HIGH"), Qt::CaseInsensitive) == 0)
        Importance = 2;
    else
        Importance = 1;
    RequestMaxMemoryGrantPercent = row.AsInteger(QStringLiteral("request_max_memory_grant_percent"));
    RequestMaxCpuTimeSec = row.AsInteger(QStringLiteral("request_max_cpu_time_sec"));
    RequestMemoryGrantTimeoutSec = row.AsInteger(QStringLiteral("request_memory_grant_timeout_sec"));
    MaxDop = row.AsInteger(QStringLiteral("max_dop"));
    GroupMaxRequests = row.AsInteger(QStringLiteral("group_max_requests"));
    PoolName = row.AsTrimmedString(QStringLiteral("pool"));
    LoadedPoolName = PoolName;
}

bool TMSWorkloadGroup::GetModified() const
{
    return OptionsModified || PoolName != LoadedPoolName;
}

void TMSWorkloadGroup::SetModified(bool value)
{
    TMSBaseHostItem::SetModified(value);
    OptionsModified = value;
    LoadedPoolName = PoolName;
}

void TMSWorkloadGroup::SetName(const QString &value)
{
    if (!IsNew && value != Name)
        refuseGovernorRename("workload group", Name);
    TMSBaseHostItem::SetName(value);
}

bool TMSWorkloadGroup::IsSystemObject() const
{
    return isBuiltinGovernorName(Name);
}

QString TMSWorkloadGroup::OptionsClause() const
{
    QString limits;
    appendLimit(limits, "REQUEST_MAX_MEMORY_GRANT_PERCENT", RequestMaxMemoryGrantPercent);
    appendLimit(limits, "REQUEST_MAX_CPU_TIME_SEC", RequestMaxCpuTimeSec);
    appendLimit(limits, "REQUEST_MEMORY_GRANT_TIMEOUT_SEC", RequestMemoryGrantTimeoutSec);
    appendLimit(limits, "MAX_DOP", MaxDop);
    appendLimit(limits, "GROUP_MAX_REQUESTS", GroupMaxRequests);
    return QStringLiteral("WITH (\r\n  IMPORTANCE = %1%2\r\n)").arg(importanceName(Importance), limits);
}

QString TMSWorkloadGroup::PoolClause() const
{
    return QStringLiteral("USING %1").arg(QuoteName(PoolName));
}

void TMSWorkloadGroup::GetCreateScript(QString &script)
{
    script = QStringLiteral("CREATE WORKLOAD GROUP %1\r\n%2\r\nGO")
                 .arg(QuoteName(GetDisplayName()), OptionsClause() + QStringLiteral("\r\n") + PoolClause());
}

void TMSWorkloadGroup::GetScript(bool &useTransaction, QString &script)
{
    useTransaction = true;
    script.clear();
    if (IsNew) {
        GetCreateScript(script);
        return;
    }
    if (!GetModified())
        return;
    if (!NewName.isEmpty() && NewName != Name)
        refuseGovernorRename("workload group", Name);
    QStringList body;
    if (OptionsModified)
        body << OptionsClause();
    if (PoolName != LoadedPoolName)
        body << PoolClause();
    script = QStringLiteral("ALTER WORKLOAD GROUP %1\r\n%2\r\nGO")
                 .arg(QuoteName(Name), body.join(QStringLiteral("\r\n")));
}

QString TMSWorkloadGroups::GetSelectSQL(const QString &name, bool refresh)
{
    QString sql = QStringLiteral(
        "SELECT g.group_id AS id, g.name, g.importance, g.request_max_memory_grant_percent, "
        "g.request_max_cpu_time_sec, g.request_memory_grant_timeout_sec, g.max_dop, g.group_max_requests, "
        "p.name AS pool FROM master.sys.resource_governor_workload_groups g "
        "INNER JOIN master.sys.resource_governor_resource_pools p ON p.pool_id = g.pool_id ");
    if (name.isEmpty())
        sql += QStringLiteral("ORDER BY g.name");
    else
        sql += QStringLiteral("WHERE g.name = ") + QuoteStringLiteralW(name);
    return sql;
}

QString TMSWorkloadGroups::GetDropScript(int index)
{
    return QStringLiteral("DROP WORKLOAD GROUP %1\r\nGO").arg(QuoteName(GetItem(index)->Name));
}

QString TMSWorkloadGroups::KeyFromDataSet(const kv::DbRow &row)
{
    return row.AsTrimmedString(QStringLiteral("Name"));
}

// ---- Server triggers -------------------------------------------------------

namespace
{

using ScriptText::kEncryptedBody;

QString trimRightText(QString text)
{
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1).isSpace())
        --n;
    text.truncate(n);
    return text;
}

QString allServerToggle(bool enable, const QString &name)
{
    const QString inner =
        QStringLiteral("%1 TRIGGER %2 ON ALL SERVER")
            .arg(enable ? QStringLiteral("ENABLE") : QStringLiteral("DISABLE"), QuoteName(name));
    return QStringLiteral("EXECUTE (N'%1')\r\nGO").arg(EscapeStringLiteralW(inner));
}

qint16 executeAsKindOf(const kv::DbRow &row, const QString &column)
{
    if (row.IsNull(column))
        return 0;
    const int id = row.AsInteger(column);
    if (id == 0)
        return 0;
    return id == -2 ? 2 : 3;
}

} // namespace

void TMSServerTrigger::SetChanged(int mark)
{
    if (mark >= 0 && mark < 8)
        ChangeMarks |= quint8(1u << mark);
}

bool TMSServerTrigger::IsChanged(int mark) const
{
    if (mark == 0 && Events != LoadedEvents)
        return true;
    return mark >= 0 && mark < 8 && (ChangeMarks & (1u << mark));
}

void TMSServerTrigger::SetEvents(const QStringList &events)
{
    if (events == Events)
        return;
    Events = events;
    SetChanged(0);
}

QString TMSServerTrigger::GetEventsText(const QString &separator) const
{
    return Events.join(separator);
}

QString TMSServerTrigger::GetSetPrologue() const
{
    return QStringLiteral("SET ANSI_NULLS %1\r\nSET QUOTED_IDENTIFIER %2\r\nGO")
        .arg(AnsiNulls ? QStringLiteral("ON") : QStringLiteral("OFF"),
             QuotedIdentifier ? QStringLiteral("ON") : QStringLiteral("OFF"));
}

void TMSServerTrigger::Assign(const TPersistent *source)
{
    TMSBaseHostItem::Assign(source);
    if (const auto *t = dynamic_cast<const TMSServerTrigger *>(source)) {
        IsClr = t->IsClr;
        IsEncrypted = t->IsEncrypted;
        Enabled = t->Enabled;
        ObjectId = t->ObjectId;
        Body = t->Body;
        AssemblyClass = t->AssemblyClass;
        ExecuteAsName = t->ExecuteAsName;
        AssemblyName = t->AssemblyName;
        Definition = t->Definition;
        AssemblyMethod = t->AssemblyMethod;
        ExecuteAsKind = t->ExecuteAsKind;
        ChangeMarks = t->ChangeMarks;
        Events = t->Events;
        LoadedEvents = t->LoadedEvents;
        CommentBlock = t->CommentBlock;
        QuotedIdentifier = t->QuotedIdentifier;
        AnsiNulls = t->AnsiNulls;
    }
}

void TMSServerTrigger::SplitDefinition()
{
    CommentBlock.clear();
    if (IsClr || IsEncrypted)
        return;
    const TMSModuleParts parts = SplitModuleDefinition(Definition);
    Body = parts.Body;
    CommentBlock = parts.Header;
}

void TMSServerTrigger::LoadFromDataSet(const kv::DbRow &row, void *context)
{
    TMSBaseHostItem::LoadFromDataSet(row, context);
    ObjectId = row.AsInteger(QStringLiteral("id"));
    Enabled = !row.AsBool(QStringLiteral("is_disabled"));
    const bool noDefinition = row.IsNull(QStringLiteral("definition"));
    Definition = noDefinition
                     ? QString()
                     : TrimLeadingLineBreaks(trimRightText(row.AsString(QStringLiteral("definition"))));
    CommentBlock.clear();
    QString executeAsColumn;
    if (row.AsTrimmedString(QStringLiteral("type")) != QLatin1String("TA")) {
        IsClr = false;
        AssemblyName.clear();
        AssemblyClass.clear();
        AssemblyMethod.clear();
        ExecuteAsKind = executeAsKindOf(row, QStringLiteral("execute_as_principal_id"));
        executeAsColumn = QStringLiteral("execas");
        IsEncrypted = noDefinition;
        Body = IsEncrypted ? kEncryptedBody : QString();
    } else {
        IsClr = true;
        AssemblyName = row.AsTrimmedString(QStringLiteral("assembly"));
        AssemblyClass = row.AsTrimmedString(QStringLiteral("assembly_class"));
        AssemblyMethod = row.AsTrimmedString(QStringLiteral("assembly_method"));
        ExecuteAsKind = executeAsKindOf(row, QStringLiteral("aexecasid"));
        executeAsColumn = QStringLiteral("aexecas");
        IsEncrypted = false;
        Body = QuoteMultiPartName(AssemblyName, AssemblyClass, AssemblyMethod);
    }
    ExecuteAsName.clear();
    if (ExecuteAsKind == 3)
        ExecuteAsName = row.AsTrimmedString(executeAsColumn);
    Events.clear();
    TMSBaseHostCol *collection = GetCollection();
    if (!collection || !collection->LoadingAll) {
        RequireHost().ExecQuery(
            TMSServerTriggers::GetEventsSQL(GetDisplayName()),
            [this](const kv::DbRow &r) { Events << r.AsTrimmedString(QStringLiteral("type_desc")); }, true);
        SplitDefinition();
    }
    LoadedEvents = Events;
    AnsiNulls =
        !row.IsNull(QStringLiteral("uses_ansi_nulls")) && row.AsBool(QStringLiteral("uses_ansi_nulls"));
    QuotedIdentifier = !row.IsNull(QStringLiteral("uses_quoted_identifier")) &&
                       row.AsBool(QStringLiteral("uses_quoted_identifier"));
    ChangeMarks = 0;
}

QString TMSServerTrigger::BuildTriggerScript(const QString &name, bool alter) const
{
    if (IsEncrypted)
        // Its text cannot be read: a note that runs nothing, never a
        // statement with a stand-in body.
        return MSStatementNote::Note(
            alter ? QStringLiteral("ALTER TRIGGER") : QStringLiteral("CREATE TRIGGER"),
            QStringLiteral("server trigger"), name, MSStatementNote::EncryptedReason());
    const QString events = GetEventsText(QStringLiteral(",\r\n  "));
    QString script;
    if (!IsClr)
        script = GetSetPrologue() + QStringLiteral("\r\n\r\n");
    QString on = QStringLiteral("ALL SERVER\r\n");
    on += IsEncrypted ? QStringLiteral("WITH ENCRYPTION, ") : QStringLiteral("WITH ");
    on += QStringLiteral("EXECUTE AS %1")
              .arg(ExecuteAsText(TMSExecContext(qBound(0, int(ExecuteAsKind), 3)), ExecuteAsName));
    on += QStringLiteral("\r\nFOR");
    on += events.contains(QLatin1Char('\n')) ? QStringLiteral("\r\n  ") : QStringLiteral(" ");
    on += events;
    const QString body = IsClr ? QStringLiteral("EXTERNAL NAME ") + Body : Body;
    script += CommentBlock;
    script += QStringLiteral("%1 TRIGGER %2 ON %3\r\nAS\r\n%4\r\nGO")
                  .arg(alter ? QStringLiteral("ALTER") : QStringLiteral("CREATE"), QuoteName(name), on, body);
    if (!alter && !Enabled)
        script += QStringLiteral("\r\n\r\n") + allServerToggle(false, name);
    return script;
}

void TMSServerTrigger::GetCreateScript(QString &script)
{
    script = BuildTriggerScript(GetDisplayName(), false);
}

bool TMSServerTrigger::GetModified() const
{
    return Modified || ChangeMarks != 0 || Events != LoadedEvents;
}

void TMSServerTrigger::SetModified(bool value)
{
    TMSBaseHostItem::SetModified(value);
    if (!value) {
        ChangeMarks = 0;
        LoadedEvents = Events;
    }
}

void TMSServerTrigger::GetScript(bool &useTransaction, QString &script)
{
    useTransaction = true;
    script.clear();
    const bool rename = !IsNew && !NewName.isEmpty() && NewName != Name;
    if (IsEncrypted && IsNew)
        throw EMSHostObjectError(
            QStringLiteral(
                "The server trigger '%1' is encrypted: its definition is unknown, so it cannot be created.")
                .arg(GetDisplayName()));
    if (IsNew) {
        GetCreateScript(script);
        return;
    }
    if (IsEncrypted && (rename || IsChanged(0)))
        throw EMSHostObjectError(
            QStringLiteral(
                "The server trigger '%1' is encrypted: its definition is unknown, so it cannot be %2.")
                .arg(Name, rename ? QStringLiteral("renamed") : QStringLiteral("altered")));
    if (rename) {
        TMSBaseHostCol *collection = GetCollection();
        if (!collection)
            throw EMSHostObjectError(QStringLiteral("The server object has no connection host."));
        QString create;
        GetCreateScript(create);
        script = collection->GetDropScript(GetIndex()) + QStringLiteral("\r\n\r\n") + create;
        return;
    }
    if (IsChanged(0))
        script = BuildTriggerScript(Name, true);
    if (IsChanged(1)) {
        if (!script.isEmpty())
            script += QStringLiteral("\r\n\r\n");
        script += allServerToggle(Enabled, Name);
    }
}

QString TMSServerTriggers::GetSelectSQL(const QString &name, bool refresh)
{
    QString sql = QStringLiteral(
        "SELECT o.object_id AS id, o.name, o.type, o.is_disabled, c.definition, c.execute_as_principal_id, "
        "ue.name AS execas, a.name AS assembly, c.uses_ansi_nulls, c.uses_quoted_identifier, "
        "am.assembly_class, "
        "am.assembly_method, am.execute_as_principal_id AS aexecasid, ue2.name AS aexecas "
        "FROM sys.server_triggers o "
        "LEFT OUTER JOIN sys.server_sql_modules c ON o.type = 'TR' AND o.object_id = c.object_id "
        "LEFT OUTER JOIN sys.server_principals ue ON ue.principal_id = c.execute_as_principal_id "
        "LEFT OUTER JOIN sys.server_assembly_modules am ON o.type = 'TA' AND o.object_id = am.object_id "
        "LEFT OUTER JOIN master.sys.assemblies a ON a.assembly_id = am.assembly_id "
        "LEFT OUTER JOIN sys.server_principals ue2 ON ue2.principal_id = am.execute_as_principal_id");
    if (name.isEmpty())
        sql += QStringLiteral(" ORDER BY o.name");
    else
        sql += QStringLiteral(" WHERE o.name = ") + QuoteStringLiteralW(name);
    return sql;
}

QString TMSServerTriggers::GetEventsSQL(const QString &name)
{
    QString sql = QStringLiteral("SELECT e.type, e.type_desc, t.name FROM sys.server_events e "
                                 "INNER JOIN sys.server_triggers t ON t.object_id = e.object_id");
    if (name.isEmpty())
        sql += QStringLiteral(" ORDER BY t.name");
    else
        sql += QStringLiteral(" WHERE t.name = ") + QuoteStringLiteralW(name);
    return sql;
}

QString TMSServerTriggers::GetDropScript(int index)
{
    return QStringLiteral("DROP TRIGGER %1 ON ALL SERVER\r\nGO").arg(QuoteName(GetItem(index)->Name));
}

QString TMSServerTriggers::KeyFromDataSet(const kv::DbRow &row)
{
    return row.AsTrimmedString(QStringLiteral("name"));
}

void TMSServerTriggers::Load()
{
    {
        BeginUpdate();
        struct End {
            TCollection &c;
            ~End() { c.EndUpdate(); }
        } end{*this};
        TMSBaseHostCol::Load();
        if (Count() > 0) {
            int hint = 0;
            RunQuery(GetEventsSQL(QString()), false, [this, &hint](const kv::DbRow &row) {
                hint = FindHostItemNear(*this, row.AsTrimmedString(QStringLiteral("name")), hint);
                if (hint >= 0)
                    GetTrigger(hint)->Events << row.AsTrimmedString(QStringLiteral("type_desc"));
            });
        }
        for (int i = 0; i < Count(); ++i) {
            TMSServerTrigger *trigger = GetTrigger(i);
            trigger->SplitDefinition();
            trigger->LoadedEvents = trigger->Events;
            trigger->ChangeMarks = 0;
        }
    }
    SetLoadTick(true);
}

// ---- Backup devices --------------------------------------------------------

QString BackupDeviceTypeWord(TMSBackupDeviceType type)
{
    switch (type) {
    case msbdTape:
        return QStringLiteral("tape");
    case msbdPipe:
        return QStringLiteral("pipe");
    case msbdDisk:
    default:
        return QStringLiteral("disk");
    }
}

void TMSBackupDevice::Assign(const TPersistent *source)
{
    TMSBaseHostItem::Assign(source);
    if (const auto *d = dynamic_cast<const TMSBackupDevice *>(source)) {
        PhysicalName = d->PhysicalName;
        DeviceType = d->DeviceType;
        LoadedPhysicalName = d->LoadedPhysicalName;
        LoadedDeviceType = d->LoadedDeviceType;
    }
}

void TMSBackupDevice::LoadFromDataSet(const kv::DbRow &row, void *context)
{
    TMSBaseHostItem::LoadFromDataSet(row, context);
    PhysicalName = row.AsString(QStringLiteral("phyname"));
    switch (row.AsInteger(QStringLiteral("cntrltype"))) {
    case 5:
        DeviceType = msbdTape;
        break;
    case 6:
        DeviceType = msbdPipe;
        break;
    default:
        DeviceType = msbdDisk;
        break;
    }
    LoadedPhysicalName = PhysicalName;
    LoadedDeviceType = DeviceType;
}

void TMSBackupDevice::GetScript(bool &useTransaction, QString &script)
{
    useTransaction = false;
    script.clear();
    if (IsNew) {
        GetCreateScript(script);
        return;
    }
    const bool renamed = !NewName.isEmpty() && NewName != Name;
    const bool changed = PhysicalName != LoadedPhysicalName || DeviceType != LoadedDeviceType;
    if (!renamed && !changed)
        return;
    auto *devices = dynamic_cast<TMSBackupDevices *>(GetCollection());
    const QString drop =
        devices ? devices->GetDropScript(GetIndex())
                : QStringLiteral("EXEC master..sp_dropdevice N'%1'\r\nGO").arg(EscapeSingleQuotesW(Name));
    QString add;
    GetCreateScript(add);
    script = drop + QStringLiteral("\r\n\r\n") + add;
}

void TMSBackupDevice::GetCreateScript(QString &script)
{
    script = QStringLiteral("EXEC master..sp_addumpdevice @devtype = '%1',\r\n  @logicalname = N'%2',\r\n"
                            "  @physicalname = N'%3'\r\nGO")
                 .arg(BackupDeviceTypeWord(DeviceType), EscapeSingleQuotesW(GetDisplayName()),
                      EscapeSingleQuotesW(PhysicalName));
}

void TMSBackupDevice::ApplyRename()
{
    TMSBaseHostItem::ApplyRename();
    LoadedPhysicalName = PhysicalName;
    LoadedDeviceType = DeviceType;
}

QString TMSBackupDevices::GetSelectSQL(const QString &name, bool refresh)
{
    QString sql =
        QStringLiteral("SELECT name, cntrltype, phyname FROM master.dbo.sysdevices WHERE cntrltype > 0");
    if (!name.isEmpty())
        return sql + QStringLiteral(" AND name = N'%1'").arg(EscapeSingleQuotesW(name));
    return sql + QStringLiteral(" ORDER BY name");
}

QString TMSBackupDevices::GetDropScript(int index)
{
    return QStringLiteral("EXEC master..sp_dropdevice N'%1'\r\nGO")
        .arg(EscapeSingleQuotesW(GetItem(index)->Name));
}

QString TMSBackupDevices::KeyFromDataSet(const kv::DbRow &row)
{
    return row.AsTrimmedString(QStringLiteral("name"));
}
