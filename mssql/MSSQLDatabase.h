#pragma once

// One SQL Server database as the model sees it: its connection, the
// server's version and the connection's identity, the catalog queries every
// object of the model runs through it, and one collection per kind of
// database object.
//
// Queries are batches on the database's connection: each result set is read
// in full before the first row reaches the callback, so a row callback may
// run further queries on the same database.

#include "metadata/ADOBatchSql.h"
#include "metadata/DDLToFiles.h"
#include "metadata/ServObjMeta.h"
#include "mssql/MSBuiltinPermissions.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabaseProps.h"
#include "mssql/MSSQLVersions.h"
#include "platform/DataAccess.h"

#include <QDateTime>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class TMSHost;
class TMSTables;
class TMSFieldsQueryFieldIndexes;
class TMSViews;
class TMSProcedures;
class TMSUDFs;
class TMSDomains;
class TMSDefaults;
class TMSRules;
class TMSAssemblies;
class TMSXMLSchemaColls;
class TMSSynonyms;
class TMSDDLTriggers;
class TMSAggregates;
class TMSSequences;
class TMSUsers;
class TMSSchemas;
class TMSSymmetricKeys;
class TMSAsymmetricKeys;
class TMSCertificates;
class TMSFiles;
class TMSFileGroups;
class TMSPartitionFuncs;
class TMSPartitionSchemes;
class TMsFullTextCatalogs;
class TMSMessageTypes;
class TMSContracts;
class TMSQueues;
class TMSServices;
class TMSRoutes;
class TMSRemoteServiceBindings;
class TMSTriggerList;
class TMSIndexList;
class TMSList;

// The server is older than the model can read.
KV_DECLARE_EXCEPTION(EVersionNotSupported, Exception)

namespace KvMSDatabaseTypes
{
Q_NAMESPACE
// Transaction isolation of a database connection.
enum TIsolationLevel {
    ilUnspecified,
    ilChaos,
    ilReadUncommitted,
    ilBrowse,
    ilCursorStability,
    ilReadCommitted,
    ilRepeatableRead,
    ilSerializable,
    ilIsolated
};
Q_ENUM_NS(TIsolationLevel)
} // namespace KvMSDatabaseTypes
using namespace KvMSDatabaseTypes;

// The SET TRANSACTION ISOLATION LEVEL statement of a level; empty for the
// levels that leave the server's default.
QString IsolationLevelStatement(TIsolationLevel level);

// The database a new database's server is probed through: the first
// database of the list on the same host (ignoring case) whose name is not
// `skippedName` and not empty, using Windows authentication when `login` is
// empty, else SQL Server authentication with that login (exact); "master"
// when there is none.
QString FindProbeDatabaseName(const TMetaCollection *databases, const QString &host, const QString &login,
                              const QString &skippedName);

class TMSDatabase : public TServObjDatabase, public IMSDatabaseContext
{
    Q_GADGET
    KV_PUBLISHED(TMSDatabase)
    Q_PROPERTY(QString Alias READ GetAlias WRITE SetAlias)
    Q_PROPERTY(bool AutoConnect MEMBER AutoConnect)
    Q_PROPERTY(bool Cached MEMBER Cached)
    Q_PROPERTY(KvMetaTypes::TDatabaseFontCharset DBFontCharSet MEMBER DBFontCharSet)
    Q_PROPERTY(TPersistent *DDLToFilesConfig READ GetDDLToFilesConfig)
    Q_PROPERTY(QString ExportDir MEMBER ExportDir)
    Q_PROPERTY(QString HTMLDir MEMBER HTMLDir)
    Q_PROPERTY(QString ImportDir MEMBER ImportDir)
    Q_PROPERTY(QString VisualDDDir MEMBER VisualDDDir)
    Q_PROPERTY(TMSExtractDefinitionProperties *ExtractDefProps READ GetExtractDefProps)
    Q_PROPERTY(QString Host READ GetHost WRITE SetHost)
    Q_PROPERTY(QString Login READ GetLogin WRITE SetLogin)
    Q_PROPERTY(bool LoginPrompt READ GetLoginPrompt WRITE SetLoginPrompt)
    Q_PROPERTY(QString MetaDir MEMBER MetaDir)
    Q_PROPERTY(QString MetaLogFile MEMBER MetaLogFile)
    Q_PROPERTY(QString SQLLogFile MEMBER SQLLogFile)
    Q_PROPERTY(bool MetaLog MEMBER MetaLog)
    Q_PROPERTY(bool SQLLog MEMBER SQLLog)
    Q_PROPERTY(QString Name READ GetName WRITE SetName)
    Q_PROPERTY(bool NotShowCmptLevelWarn MEMBER NotShowCmptLevelWarn)
    Q_PROPERTY(bool NotShowLowerClientVerWarn MEMBER NotShowLowerClientVerWarn)
    Q_PROPERTY(int OleDBProvider2 READ GetOleDBProvider2Value WRITE SetOleDBProvider2Value)
    Q_PROPERTY(QString Port READ GetPort WRITE SetPort)
    Q_PROPERTY(int SavedServerVersion READ GetSavedServerVersion WRITE SetSavedServerVersion)
    Q_PROPERTY(bool ShowSysObjects MEMBER ShowSysObjects)
    Q_PROPERTY(KvMSDatabaseTypes::TIsolationLevel TransactIsolationLevel READ GetTransactIsolationLevel WRITE
                   SetTransactIsolationLevel)
    Q_PROPERTY(bool TreeBySchemas MEMBER TreeBySchemas)
    Q_PROPERTY(QStringList TreeHiddenObjs READ GetTreeHiddenObjs WRITE SetTreeHiddenObjs)
    Q_PROPERTY(bool UseClientCursorInQueries MEMBER UseClientCursorInQueries)
    Q_PROPERTY(bool UseDBInfoToConnectToHost MEMBER UseDBInfoToConnectToHost)
    Q_PROPERTY(bool UseTransactions MEMBER UseTransactions)
    Q_PROPERTY(bool WinAuth READ GetWinAuth WRITE SetWinAuth)
    Q_CLASSINFO("kv.default.AutoCommit", "0")
    Q_CLASSINFO("kv.default.Cached", "0")
    Q_CLASSINFO("kv.default.MetaLog", "0")
    Q_CLASSINFO("kv.default.SQLLog", "0")

public:
    explicit TMSDatabase(TCollection *collection = nullptr);
    ~TMSDatabase() override;

    // ---- connection ----
    kv::DbConnection *Connection() const { return m_connection.get(); }
    TZADOBatchSql *Batch() const { return m_batch.get(); }
    // The connection's settings from the database's host, name, login,
    // password and authentication.
    void SetupConnectionString();
    // The same for another database name of the same server.
    void SetupConnectionString(const QString &databaseName);
    bool IsConnected() const override;
    bool DoConnect() override;
    bool DoDisconnect() override;
    // Connected: closes and reopens the connection. Not connected: connects
    // when asked, else tries the settings once and leaves it closed.
    void EnsureConnected() override { EnsureConnected(false); }
    void EnsureConnected(bool connect);
    // The version probe on the open connection; with `check`, a server
    // before 7.0 raises EVersionNotSupported.
    void ReadVersion(bool check);

    // The server's major version as it was read (0 before the first
    // connection and after a disconnect).
    int GetServerVersion() const override { return ServerVersion; }
    // The same, except for a new database that is not connected: its server
    // is probed through another registered database of the same server and
    // credentials, or master.
    int GetServerVersion();

    // ---- queries ----
    // Runs a query and calls the callback per row; answers the row count.
    // An empty text sends nothing and answers 0.
    int ExecQuery(const QString &sql, const TMSRowCallback &callback, bool useClientCursor = false);
    // The first row of a query: see FetchFirstRow.
    int QueryFirstRow(const QString &sql, QStringList &values, QList<bool> &nulls);
    // Sends independent catalog queries as one batch (empty texts and
    // repeats left out); until EndQueryGroup, ExecQuery answers each of them
    // once from that batch. When the batch fails, the queries run one by
    // one in order until one fails: ExecQuery raises that one's error when
    // it is asked for, as it would alone, and sends the ones after it
    // itself. Lost connections and cancellations raise at once.
    void BeginQueryGroup(const QStringList &queries);
    // Stops the query the connection runs now and refuses the next ones
    // until ClearQueryCancel (callable from another thread).
    void CancelRunningQuery();
    // Refuses the next queries until ClearQueryCancel and leaves the one the
    // connection runs now to end by itself (callable from another thread).
    void RefuseQueries() { m_queriesCancelled = true; }
    // Until the next call, ExecQuery sends each of these queries once and
    // answers it again from what it got (an empty list forgets them).
    void KeepAnswers(const QStringList &queries);
    void ClearQueryCancel() { m_queriesCancelled = false; }
    void EndQueryGroup();
    // The first result set of a text; a "{stored procedure}" text runs the
    // procedure as an EXEC batch.
    std::unique_ptr<kv::DbResultSet> CreateDataSet(const QString &sql);
    void FreeDataSet(std::unique_ptr<kv::DbResultSet> dataSet) { dataSet.reset(); }
    // Runs a text that returns no rows, as it is.
    void ExecSQL(const QString &text) override;
    // Runs a script in a confirmed transaction.
    void ExecuteScript(const QString &text) override;
    // The name the last data set got ("DataSet" and a process-wide counter).
    static QString NextDataSetName();

    // ---- collections ----
    void CreateSubCollections() override;
    void FreeSubCollections() override;
    std::unique_ptr<TMetaCollection> CreateTables() override { return nullptr; }
    // The collections of this server version, in the order comparisons use.
    void BuildCollectionList();
    int GetCollectionCount() const override;
    TMetaCollection *GetCollection(int index) const override;
    using TServObjDatabase::GetCollection;
    // The collection of an object kind; null for kinds without one.
    TMetaCollection *GetCollectionOfKind(TMSObjectKind kind) const;
    // The sub-collection of item class `itemClass` of the table, else of the
    // view, of that name and schema; loaded first when asked or not loaded.
    TMetaCollection *FindTableOrViewCollection(const TCollectionItemClass &itemClass, const QString &name,
                                               const QString &schema, bool reload);

    // ---- related objects ----
    // Tables whose foreign keys reference the table, as the model holds
    // them. A referencing table the model does not hold is left out of the
    // list; with `unloadedKeys` its foreign keys on the table are named
    // there ("schema.table.key", by one more query).
    void GetReferencingTables(const QString &tableName, const QString &schema, QList<TMetaItem *> &list,
                              QStringList *unloadedKeys = nullptr);
    // Views, functions and tables that depend on the object.
    void GetDependentObjects(const QString &name, const QString &schema, QList<TMetaItem *> &list);

    // ---- names ----
    void SplitQualifiedName(const QString &text, QString &objectName, QString &schemaName,
                            const QString &separator = QStringLiteral(".")) const override;
    void FillUserSchemaNames(QStringList &list) override;
    // Adds the name of every schema of the database (the built-in ones
    // included) to the list, in name order; servers without schemas add
    // none.
    void GetSchemaNames(QStringList &list);
    void GetStatementPermissionList(QStringList &list);
    bool UsesSchemaNamespace(const TMetaCollection *collection) const override;
    QString GetNameFormat() const override { return QStringLiteral("[%s]"); }
    bool CanChangeNameSpace() const override { return true; }
    bool IsSystemDatabase() const override;
    bool IsCaseSensitive() const;
    QString GetSchemaLevelType() const;
    QString GetDefaultSchema() const { return DefaultSchema; }
    QString GetServerDisplayName() const { return GetHost(); }
    TMSBuiltinPermissions *GetBuiltinPermissions();
    void GetCollations();
    bool ScriptsColumnCollation() const;
    bool HasSysProperties() const override { return m_hasSysProperties; }
    bool CanReadLogins() const { return m_canReadLogins; }

    // ---- settings ----
    QString GetPort() const override { return QString(); }
    void SetPort(const QString &value) override {}
    TMSOleDBProvider GetOleDBProvider2() const;
    void SetOleDBProvider2(TMSOleDBProvider value);
    int GetOleDBProvider2Value() const { return int(GetOleDBProvider2()); }
    void SetOleDBProvider2Value(int value);
    int GetSavedServerVersion() const { return m_savedServerVersion; }
    void SetSavedServerVersion(int version);
    bool GetWinAuth() const { return m_winAuth; }
    void SetWinAuth(bool value) { m_winAuth = value; }
    TIsolationLevel GetTransactIsolationLevel() const { return m_isolationLevel; }
    void SetTransactIsolationLevel(TIsolationLevel value) { m_isolationLevel = value; }
    TMSExtractDefinitionProperties *GetExtractDefProps() const { return m_extractDefProps.get(); }
    std::unique_ptr<TPersistent> CreateDDLToFilesConfig() override;

    // ---- hosts ----
    void AssignToHost(THost *host) override;
    std::unique_ptr<TServObjHost> CreateHost() override;
    void AssignConnectionWithName(const TMetaDatabase *source) override;

    // ---- state ----
    void Assign(const TPersistent *source) override;
    using TServObjDatabase::Assign;
    // As Assign, but of the object collections only the filegroups and the
    // files are copied: what the database's own properties need.
    void AssignDatabaseProperties(const TMSDatabase &source);
    bool IsModified() const override;
    void Refresh() override;
    void CancelChanges() override;
    void ResetModifications(bool keep) override;
    // ResetModifications(false), answering whether afterwards no object of
    // the collections it resets is modified.
    bool ResetAllModifications();
    qint32 GetRefreshInterval() const override;
    QString GetCreateScript() override { return GetCreateSQL(); }

    // ---- the database's own properties and scripts ----
    // Reads the options, status values, collation, compatibility level and
    // owner of the database from the server.
    virtual void ReadDatabaseProperties();
    TMSDBOptions *Options() const { return m_options.get(); }
    // Records a change of the options (0), the collation (1) or the
    // compatibility level (2).
    void SetChangedPart(int bit);
    void SetCollation(const QString &value);
    TMSCmptLevel GetCmptLevel() const;
    void SetCmptLevel(TMSCmptLevel level) { SetCmptLevelNumber(int(level)); }
    void SetCmptLevelNumber(int level);
    QString GetCreateSQL() override;
    // The database's modification script, the changed objects' scripts
    // included.
    QString GetAlterSQL() override;
    // GetModificationSQL of a database whose objects ResetAllModifications
    // found unmodified, when since then only the database's own values,
    // options, filegroups and files changed: the same script, without a
    // walk over the objects that were reset.
    QString GetOwnModificationSQL();
    // The statements of the changed parts of the database named `name`.
    QString GetDatabaseAlterSQL(const QString &name);
    // The scripts of the modified items of a collection.
    QString CollectModifiedItemsSQL(TMetaCollection *collection);
    // The scripts of the modified filegroups and files.
    QString GetStorageAlterSQL();
    // Creates a new database through a probe connection, or runs the
    // modification script of an existing one.
    void ApplyChanges() override;

    // ---- collections ----
    TMSTables *Tables = nullptr;
    TMSViews *Views = nullptr;
    TMSProcedures *Procedures = nullptr;
    TMSUDFs *UDFs = nullptr;
    TMSDomains *Domains = nullptr;
    TMSTriggerList *TriggerList = nullptr;
    TMSIndexList *IndexList = nullptr;
    TMSSequences *Sequences = nullptr;
    TMSUsers *Users = nullptr;
    TMSAssemblies *Assemblies = nullptr;
    TMSSchemas *Schemas = nullptr;
    TMSDDLTriggers *DDLTriggers = nullptr;
    TMSSynonyms *Synonyms = nullptr;
    TMSPartitionFuncs *PartitionFuncs = nullptr;
    TMSPartitionSchemes *PartitionSchemes = nullptr;
    TMsFullTextCatalogs *FullTextCatalogs = nullptr;
    TMSAggregates *Aggregates = nullptr;
    TMSXMLSchemaColls *XMLSchemaColls = nullptr;
    TMSSymmetricKeys *SymmetricKeys = nullptr;
    TMSAsymmetricKeys *AsymmetricKeys = nullptr;
    TMSCertificates *Certificates = nullptr;
    TMSDefaults *Defaults = nullptr;
    TMSRules *Rules = nullptr;
    TMSMessageTypes *MessageTypes = nullptr;
    TMSContracts *Contracts = nullptr;
    TMSQueues *Queues = nullptr;
    TMSRoutes *Routes = nullptr;
    TMSServices *Services = nullptr;
    TMSRemoteServiceBindings *RemoteServiceBindings = nullptr;
    TMSFiles *Files = nullptr;
    TMSFileGroups *FileGroups = nullptr;
    // The column ordinals of the last column query, shared by every column
    // collection of the database (made on first use).
    std::shared_ptr<TMSFieldsQueryFieldIndexes> FieldIndexes;

    // ---- what the server told ----
    int ServerVersion = 0;
    QStringList VersionInfo;
    QString DatabaseUser;
    QString LoginName;
    QString DefaultSchema;
    QString MachineName;
    QString ServerName;
    QString InstanceName;
    QString Collation;
    QStringList Collations;
    QString DatabaseOwner;
    qint32 DatabaseId = 0;
    QString PrimaryFileName;
    QDateTime CreateDate;
    qint16 Category = 0;
    qint16 CompatibilityLevel = 0;
    qint32 Status = 0;
    qint32 Status2 = 0;
    qint32 PropertyBits = 0;
    quint8 ChangedParts = 0;
    // Milliseconds; set from the timing of the connect.
    qint32 RefreshInterval = 50000000;

    // ---- published fields ----
    bool ShowSysObjects = false;
    QString VisualDDDir;
    bool UseClientCursorInQueries = false;
    bool NotShowCmptLevelWarn = false;
    bool NotShowLowerClientVerWarn = false;
    bool DataTypeCompatibility = true;
    // The cursor location the connection preferences chose (client: true).
    // Kept for the preferences only: the data-access layer reads every
    // result in full and has no cursors.
    bool ClientCursorLocation = false;

    // Time of the last connection-info and property reads, in milliseconds.
    qint64 ConnectionInfoMs = 0;
    qint64 PropertyReadMs = 0;

private:
    // The values of the database itself, without its collections.
    void AssignOwnState(const TMSDatabase &source);
    // The collections in creation order, owned.
    template <class T> T *Own(std::unique_ptr<T> collection);
    // The database-object collections that follow the Part's lists.
    std::vector<TMetaCollection *> ModelCollections() const;
    // Opens the connection on another database of the same server (a
    // registered one with the same credentials, else master); raises when
    // neither opens.
    void OpenThroughProbeDatabase();
    // Hosts of the program's host list that point back at this database
    // forget it.
    void DetachHosts();
    // Applies the isolation level after an open.
    void ApplyIsolationLevel();
    // Opens the connection with the provider fallback and then sets the
    // isolation level.
    bool OpenConnection();
    void CloseConnection();
    QString ProviderText() const;
    void SetProviderText(const QString &provider);

    // Runs a query alone, as ExecQuery does without a group.
    kv::DbBatchResult RunQuery(const QString &sql);

    std::unique_ptr<kv::DbConnection> m_connection;
    // The answers of the open query group, by query text.
    struct TGroupAnswer {
        QString sql;
        std::optional<kv::DbResultSet> set;
        std::optional<kv::EDbError> error;
    };
    std::vector<TGroupAnswer> m_groupAnswers;
    QStringList m_keptQueries;
    std::vector<std::pair<QString, kv::DbResultSet>> m_keptAnswers;
    std::atomic<bool> m_queriesCancelled{false};
    // Raises the cancellation error when queries are refused.
    void CheckQueriesAllowed() const;
    std::unique_ptr<TZADOBatchSql> m_batch;
    std::unique_ptr<TMSExtractDefinitionProperties> m_extractDefProps;
    std::unique_ptr<TMSBuiltinPermissions> m_builtinPermissions;
    std::unique_ptr<TMSDBOptions> m_options;
    std::vector<std::unique_ptr<TMetaCollection>> m_collections;
    mutable std::vector<TMetaCollection *> m_collectionsInUse;
    bool m_winAuth = true;
    bool m_hasSysProperties = true;
    bool m_canReadLogins = false;
    bool m_providerIsAutomatic = true;
    bool m_scriptsColumnCollation = true;
    // The object collections' part of ResetModifications; true when none
    // of their objects is modified afterwards.
    bool ResetObjectModifications();
    // Set while GetOwnModificationSQL runs.
    bool m_objectsUnmodified = false;
    int m_savedServerVersion = 0;
    TIsolationLevel m_isolationLevel = ilReadCommitted;
};

// Sends a group of independent catalog queries as one batch for the
// lifetime of the scope (see TMSDatabase::BeginQueryGroup).
class TMSQueryGroup
{
public:
    TMSQueryGroup(TMSDatabase *database, const QStringList &queries) : m_database(database)
    {
        if (m_database)
            m_database->BeginQueryGroup(queries);
    }
    ~TMSQueryGroup()
    {
        if (m_database)
            m_database->EndQueryGroup();
    }
    TMSQueryGroup(const TMSQueryGroup &) = delete;
    TMSQueryGroup &operator=(const TMSQueryGroup &) = delete;

private:
    TMSDatabase *m_database;
};
