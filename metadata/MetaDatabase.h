#pragma once

// Databases and hosts of the metadata model. A database is the metadata
// object at the root of an object tree: it carries the connection settings,
// connects and disconnects with events around both, and answers what the
// collections below it ask (namespaces, name format, refresh intervals).
// TManagerDatabase adds the per-database settings of the application's
// tools. THost is the server-level counterpart with its login.
//
// Logins: a host whose login prompt is on asks the user through the login
// callback that the GUI installs (SetLoginDialog). The callback always runs
// on the main thread: a host that connects on a worker thread waits while
// the main thread shows the dialog.

#include "metadata/BaseMeta.h"
#include "metadata/BaseMetaTypes.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

class THost;
class TMetaDatabases;

KV_DECLARE_EXCEPTION(EMetaDatabaseError, Exception)

// Shows the login dialog: `caption` is the host name, `userName` comes in
// filled and goes out with the user's entry, `password` comes in empty.
// Answers whether the user confirmed.
using TLoginDialogProc = std::function<bool(const QString &caption, QString &userName, QString &password)>;

// Installs the process-wide login dialog (the GUI does at start-up); an
// empty callback removes it. Without one, a login that needs the user fails
// as if the user had cancelled.
void SetLoginDialog(TLoginDialogProc dialog);
// Runs the login dialog on the main thread and waits for its answer.
bool ExecuteLoginDialog(const QString &caption, QString &userName, QString &password);

class TMetaDatabase : public TMetaObject
{
    Q_GADGET
    KV_PUBLISHED(TMetaDatabase)
    Q_PROPERTY(QString EncryptedPassword READ GetEncryptedPassword WRITE SetEncryptedPassword)

public:
    explicit TMetaDatabase(TCollection *collection = nullptr);
    ~TMetaDatabase() override;

    using TEvent = std::function<void(TMetaDatabase *)>;
    TEvent OnAfterConnect;
    TEvent OnBeforeConnect;
    TEvent OnBeforeDisconnect;
    // Fired with the item whose name changed.
    std::function<void(TMetaItem *)> OnObjectRenamed;

    // Both answer whether they succeeded.
    bool Connect();
    bool Disconnect();

    virtual std::unique_ptr<TMetaCollection> CreateTables();
    virtual void AssignToHost(THost *host);
    virtual bool IsConnected() const { return m_connected; }
    virtual QString GetHost() const { return m_host; }
    virtual void SetHost(const QString &value);
    virtual QString GetLogin() const { return m_login; }
    virtual QString GetPassword() const { return m_password; }
    virtual bool DoConnect() { return true; }
    virtual void DoAfterConnect(bool succeeded);
    virtual bool DoDisconnect();
    virtual bool GetLoginPrompt() const { return m_loginPrompt; }
    virtual void SetLoginPrompt(bool value);
    virtual void ExecSQL(const QString &text);
    virtual void ExecuteScript(const QString &text);
    virtual void SetLogin(const QString &value);
    virtual void SetPassword(const QString &value);
    virtual bool IsSystemDatabase() const { return false; }
    // Whether the items of `collection` have namespaces. A collection keeps
    // the answer until NameSpaceRulesEpoch() changes.
    virtual bool UsesSchemaNamespace(const TMetaCollection *collection) const { return false; }
    // Changes whenever an answer of UsesSchemaNamespace may have changed.
    int NameSpaceRulesEpoch() const { return m_nameSpaceRulesEpoch; }
    // The format that decorates each part of a formatted name ("%s", "[%s]").
    virtual QString GetNameFormat() const { return QStringLiteral("%s"); }
    virtual QString GetPort() const { return QString(); }
    virtual void SetPort(const QString &value) {}
    // Whether moving an item to another namespace is recorded.
    virtual bool CanChangeNameSpace() const { return false; }
    virtual void ConnectionOpened() {}
    virtual QString GetAlias() const { return m_alias; }
    // Set by subclasses while they connect.
    virtual bool IsConnectingSession() const { return m_connectingSession; }
    virtual int GetCollectionCount() const { return 0; }
    virtual TMetaCollection *GetCollection(int index) const;
    using TMetaObject::GetCollection;
    // Fails with EMetaDatabaseError when another database of the same list
    // already has the alias (exact comparison); the old alias stays.
    virtual void SetAlias(const QString &value);
    virtual void ApplyPendingPassword();
    virtual void FillUserSchemaNames(QStringList &list) { list.clear(); }
    // Takes the source's name, without recording a rename, and its connection.
    virtual void AssignConnectionWithName(const TMetaDatabase *source);
    virtual void AssignConnection(const TMetaDatabase *source);
    virtual void EnsureConnected() {}
    // Assigns the settings to `host`, disconnecting it first when it is
    // connected and reconnecting it afterwards (also when assigning fails).
    virtual void AssignToHostReconnecting(THost *host);
    virtual bool IsLoginPrompted() const { return GetLoginPrompt(); }
    virtual void SetTreeRefreshed(bool value) { TMetaObject::SetTreeRefreshed(this, value); }
    // Sets the refresh lock of every collection below the database, at every depth.
    virtual void SetTreeRefreshLocked(bool value);

    // The stored password text: always empty, since settings hold no
    // password (the repository keeps it in the secret store). Setting it
    // reads the enciphered form of older settings, or a plain text; while
    // the repository loads, the password waits as pending password.
    QString GetEncryptedPassword() const;
    void SetEncryptedPassword(const QString &value);

    TMetaCollection *Tables() const { return m_tables.get(); }
    bool IsConnecting() const { return m_connecting; }
    bool IsDisconnecting() const { return m_disconnecting; }
    const QString &PendingPassword() const { return m_pendingPassword; }
    // A password the repository read while loading; applied afterwards.
    void SetPendingPassword(const QString &value) { m_pendingPassword = value; }
    // Stores an alias without the uniqueness check.
    void SetAliasUnchecked(const QString &value) { m_alias = value; }
    quint8 GetServerKind() const { return m_serverKind; }
    void SetServerKind(quint8 value) { m_serverKind = value; }

    bool Cached = false;
    bool UseTransactions = true;
    bool RefreshOnConnect = true;
    bool AskedNotToRefreshOnConnect = false;
    bool ClearTablesOnDisconnect = true;

    void CreateSubCollections() override;
    void FreeSubCollections() override;
    bool IsModified() const override;
    void ResetModifications(bool keep) override;
    void ResetState() override;
    void Refresh() override;
    void Assign(const TPersistent *source) override;

protected:
    void SetConnectingSession(bool value) { m_connectingSession = value; }
    void SetConnected(bool value) { m_connected = value; }
    // Whether the repository above is reading its registrations.
    bool IsRepositoryLoading() const;
    // To be called when what UsesSchemaNamespace answers depends on has
    // changed (the collections it tells apart are made).
    void ChangedNameSpaceRules() { ++m_nameSpaceRulesEpoch; }

private:
    int m_nameSpaceRulesEpoch = 0;
    bool m_connected = false;
    bool m_loginPrompt = false;
    bool m_connecting = false;
    bool m_disconnecting = false;
    bool m_connectingSession = false;
    quint8 m_serverKind = 0;
    QString m_host;
    QString m_login;
    QString m_password;
    QString m_alias;
    QString m_pendingPassword;
    std::unique_ptr<TMetaCollection> m_tables;
};

// The database list of a repository.
class TMetaDatabases : public TMetaCollection
{
    Q_GADGET
    KV_PUBLISHED(TMetaDatabases)

public:
    TMetaDatabases(IMetaRepository *repository, bool noAutoRefresh = false,
                   const TMetaNamedItemClass &itemClass = TMetaNamedItemClassOf<TMetaDatabase>::Get());

    TMetaDatabase *Add() { return static_cast<TMetaDatabase *>(TCollection::Add()); }
    using TMetaCollection::Add;
    int GetCount() const { return Count(); }
    TMetaDatabase *GetItems(int index) const
    {
        return static_cast<TMetaDatabase *>(TCollection::GetItem(index));
    }
    TMetaDatabase *GetItem(int index) const { return GetItems(index); }

    // The first exact match, else the last case-insensitive one; -1 when none.
    int IndexOfAlias(const QString &alias, bool caseSensitive) const;
    TMetaDatabase *FindByAlias(const QString &alias, bool caseSensitive) const;
    // Each database's host once, in first-occurrence order.
    virtual void FillHostNames(QStringList &strings) const;

    void AssignItems(const TPersistent *source) override;
    // The list is not read from a server.
    void LoadItems() override {}
    void LoadNames() override {}
};

namespace KvManagerTypes
{
Q_NAMESPACE
enum TGetRecordsCountMode { grcNever, grcAlways, grcSometimes };
Q_ENUM_NS(TGetRecordsCountMode)
enum TSVCType { svcCVS, svcSVN, svcVSS, svcTFS };
Q_ENUM_NS(TSVCType)
enum TVCExecScriptCollecting { vcscAlways, vcscIfChangesObjects, vcscOnlyDBChangeSql };
Q_ENUM_NS(TVCExecScriptCollecting)
} // namespace KvManagerTypes
using namespace KvManagerTypes;

class TVCExecScriptOptions : public TPersistent
{
    Q_GADGET
    KV_PUBLISHED(TVCExecScriptOptions)
    Q_PROPERTY(bool CommentBeforeExec MEMBER CommentBeforeExec)
    Q_PROPERTY(KvManagerTypes::TVCExecScriptCollecting CollectScript MEMBER CollectScript)

public:
    TVCExecScriptOptions(TVCExecScriptCollecting collectScript = vcscIfChangesObjects,
                         bool commentBeforeExec = false)
        : CommentBeforeExec(commentBeforeExec), CollectScript(collectScript)
    {
    }
    void Assign(const TPersistent *source) override;

    bool CommentBeforeExec;
    TVCExecScriptCollecting CollectScript;
};

class TToDoItem : public TCollectionItem
{
    Q_GADGET
    KV_PUBLISHED(TToDoItem)
    Q_PROPERTY(qint16 Priority MEMBER Priority)
    Q_PROPERTY(QString ObjectName MEMBER ObjectName)
    Q_PROPERTY(QString Action MEMBER Action)
    Q_PROPERTY(QString UserName MEMBER UserName)
    Q_PROPERTY(QString Category MEMBER Category)
    Q_CLASSINFO("kv.wide.ObjectName", "true")
    Q_CLASSINFO("kv.wide.Action", "true")
    Q_CLASSINFO("kv.wide.UserName", "true")
    Q_CLASSINFO("kv.wide.Category", "true")

public:
    explicit TToDoItem(TCollection *collection = nullptr) : TCollectionItem(collection) {}
    void Assign(const TPersistent *source) override;

    qint16 Priority = 0;
    QString ObjectName;
    QString Action;
    QString UserName;
    QString Category;
};

class TToDoItems : public TMovableCollection
{
public:
    TToDoItems() : TMovableCollection(TCollectionItemClassOf<TToDoItem>::Get()) {}
    TToDoItem *Add() { return static_cast<TToDoItem *>(TCollection::Add()); }
    TToDoItem *GetItem(int index) const { return static_cast<TToDoItem *>(TCollection::GetItem(index)); }
    void Assign(const TPersistent *source) override;
};

// A database with the per-database settings of the application's tools.
class TManagerDatabase : public TMetaDatabase
{
    Q_GADGET
    KV_PUBLISHED(TManagerDatabase)
    Q_PROPERTY(bool RefreshOnConnect MEMBER RefreshOnConnect)
    Q_PROPERTY(bool AskedNotToRefreshOnConnect MEMBER AskedNotToRefreshOnConnect)
    Q_PROPERTY(bool LoadAllRowsMode MEMBER LoadAllRowsMode)
    Q_PROPERTY(bool SharedConnection MEMBER SharedConnection)
    Q_PROPERTY(bool AsyncQueryExecution MEMBER AsyncQueryExecution)
    Q_PROPERTY(bool SQLFilter MEMBER SQLFilter)
    Q_PROPERTY(bool SQLSort READ GetSQLSort WRITE SetSQLSort)
    Q_PROPERTY(int StrFldsWidth MEMBER StrFldsWidth)
    Q_PROPERTY(int SwitchToGridModeRecs MEMBER SwitchToGridModeRecs)
    Q_PROPERTY(bool SelectAll MEMBER SelectAll)
    Q_PROPERTY(int LimitRecords MEMBER LimitRecords)
    Q_PROPERTY(bool StoreResult MEMBER StoreResult)
    Q_PROPERTY(bool _DontRestoreSorting MEMBER _DontRestoreSorting)
    Q_PROPERTY(bool SQLLogIsUnicode MEMBER SQLLogIsUnicode)
    Q_PROPERTY(bool MetaLogIsUnicode MEMBER MetaLogIsUnicode)
    Q_PROPERTY(bool Selected MEMBER Selected)
    Q_PROPERTY(QString ScriptDir MEMBER ScriptDir)
    Q_PROPERTY(QString CVSExecutablePath MEMBER CVSExecutablePath)
    Q_PROPERTY(QString CVSRoot MEMBER CVSRoot)
    Q_PROPERTY(QString SVNLibPath MEMBER SVNLibPath)
    Q_PROPERTY(QString VSSDbFilename MEMBER VSSDbFilename)
    Q_PROPERTY(QString TFSServer MEMBER TFSServer)
    Q_PROPERTY(QString TFSWorkspace MEMBER TFSWorkspace)
    Q_PROPERTY(QString VCUsername MEMBER VCUsername)
    Q_PROPERTY(QString VCEncryptedPassword READ GetVCEncryptedPassword WRITE SetVCEncryptedPassword)
    Q_PROPERTY(KvManagerTypes::TSVCType VCProvider MEMBER VCProvider)
    Q_PROPERTY(QString VCWorkingFolder MEMBER VCWorkingFolder)
    Q_PROPERTY(QString VCProject MEMBER VCProject)
    Q_PROPERTY(QString VCBranch MEMBER VCBranch)
    Q_PROPERTY(bool VCEnabled READ GetVCEnabled WRITE SetVCEnabled)
    Q_PROPERTY(TVCExecScriptOptions *VCSqlScriptOptions READ GetVCSqlScriptOptions)
    Q_PROPERTY(TVCExecScriptOptions *VCSqlEditorOptions READ GetVCSqlEditorOptions)
    Q_PROPERTY(TVCExecScriptOptions *VCSqlBuilderOptions READ GetVCSqlBuilderOptions)
    Q_PROPERTY(uint QuickQueryLatency MEMBER QuickQueryLatency)
    Q_PROPERTY(KvManagerTypes::TGetRecordsCountMode GetRecordsCountMode MEMBER GetRecordsCountMode)
    Q_PROPERTY(bool AutoCommit READ GetAutoCommit WRITE SetAutoCommit)
    Q_PROPERTY(bool ForDBKelvane MEMBER ForDBKelvane)

public:
    explicit TManagerDatabase(TCollection *collection = nullptr);
    ~TManagerDatabase() override;

    virtual bool GetAutoCommit() const { return m_autoCommit; }
    virtual void SetAutoCommit(bool value) { m_autoCommit = value; }
    virtual QString GetMetaDir() const { return MetaDir; }
    virtual bool GetMetaLog() const { return MetaLog; }
    virtual QString GetMetaLogFile() const { return MetaLogFile; }
    virtual bool GetSQLLog() const { return SQLLog; }
    virtual QString GetSQLLogFile() const { return SQLLogFile; }
    virtual TToDoItems *GetToDoItems() const { return m_toDoItems.get(); }
    // The object-definition export settings; nothing here.
    virtual std::unique_ptr<TPersistent> CreateDDLToFilesConfig() { return nullptr; }
    virtual void SplitQualifiedName(const QString &text, QString &objectName, QString &schemaName,
                                    const QString &separator = QStringLiteral(".")) const;

    QString ExtractObjectName(const QString &text, const QString &separator = QStringLiteral(".")) const;
    QString ExtractSchemaName(const QString &text, const QString &separator = QStringLiteral(".")) const;

    void SetToDoItems(const TToDoItems *value);
    const QStringList &GetTreeHiddenObjs() const { return m_treeHiddenObjs; }
    void SetTreeHiddenObjs(const QStringList &value) { m_treeHiddenObjs = value; }
    // Like EncryptedPassword: empty when read, older enciphered forms read.
    QString GetVCEncryptedPassword() const;
    void SetVCEncryptedPassword(const QString &value);
    const QString &GetVCPassword() const { return m_vcPassword; }
    void SetVCPassword(const QString &value) { m_vcPassword = value; }
    bool GetSQLSort() const { return m_sqlSort; }
    void SetSQLSort(bool value) { m_sqlSort = value; }
    bool GetVCEnabled() const { return m_vcEnabled; }
    void SetVCEnabled(bool value) { m_vcEnabled = value; }
    TVCExecScriptOptions *GetVCSqlScriptOptions() const { return m_vcSqlScriptOptions.get(); }
    TVCExecScriptOptions *GetVCSqlEditorOptions() const { return m_vcSqlEditorOptions.get(); }
    TVCExecScriptOptions *GetVCSqlBuilderOptions() const { return m_vcSqlBuilderOptions.get(); }
    TPersistent *GetDDLToFilesConfig() const { return m_ddlToFilesConfig.get(); }

    void Assign(const TPersistent *source) override;
    void AssignConnection(const TMetaDatabase *source) override;

    bool SQLLog = false;
    bool AutoConnect = false;
    bool MetaLog = false;
    TDatabaseFontCharset DBFontCharSet = TDatabaseFontCharset(0);
    QString ImportDir, ExportDir, MetaLogFile, MetaDir, SQLLogFile, HTMLDir, ScriptDir;
    bool SharedConnection = false;
    bool LoadAllRowsMode = false;
    int StrFldsWidth = 20;
    bool SQLFilter = false;
    int SwitchToGridModeRecs = 1000;
    bool SelectAll = false;
    int LimitRecords = 0;
    bool StoreResult = false;
    bool _DontRestoreSorting = false;
    bool MetaLogIsUnicode = true;
    bool SQLLogIsUnicode = true;
    bool AsyncQueryExecution = true;
    bool Selected = false;
    bool TreeBySchemas = true;
    QString CVSExecutablePath, SVNLibPath, VSSDbFilename, TFSWorkspace, TFSServer, VCUsername;
    TSVCType VCProvider = svcCVS;
    QString VCProject, VCWorkingFolder, VCBranch, CVSRoot;
    TGetRecordsCountMode GetRecordsCountMode = grcNever;
    uint QuickQueryLatency = 0;
    bool ForDBKelvane = false;

    void CreateSubCollections() override;

private:
    bool m_autoCommit = false;
    bool m_sqlSort = false;
    bool m_vcEnabled = false;
    QString m_vcPassword;
    QStringList m_treeHiddenObjs;
    std::unique_ptr<TToDoItems> m_toDoItems;
    std::unique_ptr<TVCExecScriptOptions> m_vcSqlScriptOptions;
    std::unique_ptr<TVCExecScriptOptions> m_vcSqlEditorOptions;
    std::unique_ptr<TVCExecScriptOptions> m_vcSqlBuilderOptions;
    std::unique_ptr<TPersistent> m_ddlToFilesConfig;
};

// The database list of the SQL Server repository.
class TManagerDatabases : public TMetaDatabases
{
    Q_GADGET
    KV_PUBLISHED(TManagerDatabases)

public:
    TManagerDatabases(IMetaRepository *repository, bool noAutoRefresh = false,
                      const TMetaNamedItemClass &itemClass = TMetaNamedItemClassOf<TManagerDatabase>::Get())
        : TMetaDatabases(repository, noAutoRefresh, itemClass)
    {
    }
    TManagerDatabase *Add() { return static_cast<TManagerDatabase *>(TCollection::Add()); }
    using TMetaDatabases::Add;
    TManagerDatabase *GetItems(int index) const
    {
        return static_cast<TManagerDatabase *>(TCollection::GetItem(index));
    }
    // Every database re-reads itself.
    void LoadItems() override;
    // The first database of that server kind and name (exact), port (exact)
    // and host (ignoring case); nothing when none.
    TManagerDatabase *FindDatabase(const QString &name, const QString &host, const QString &port,
                                   quint8 serverKind) const;
};

// The server-level counterpart of a database: host name, user, password,
// login prompt and the host's list of databases.
class THost
{
public:
    THost();
    virtual ~THost();
    THost(const THost &) = delete;
    THost &operator=(const THost &) = delete;

    virtual QString GetUserName() const { return m_userName; }
    virtual QString GetHostName() const { return m_hostName; }
    virtual QString GetPassword() const { return m_password; }
    virtual bool GetLoginPrompt() const { return m_loginPrompt; }
    virtual void SetUserName(const QString &value);
    virtual void SetHostName(const QString &value);
    virtual void SetPassword(const QString &value);
    virtual void SetLoginPrompt(bool value);
    virtual std::unique_ptr<TMetaCollection> CreateDatabases() { return nullptr; }
    virtual bool GetConnected() const { return false; }
    virtual void SetConnected(bool value) {}
    virtual void SetDatabaseName(const QString &name) {}
    virtual void SetPort(const QString &value) { m_port = value; }
    virtual QString GetDatabaseName() const { return QString(); }
    virtual void Assign(const THost *source);
    virtual void AssignToDatabase(TMetaDatabase *database) const;
    virtual void RefreshDatabases();
    // Logs in: with the login prompt on, the user is asked through the login
    // dialog (on the main thread); answers whether the login went ahead.
    virtual bool Connect();
    virtual void Disconnect();
    virtual void GetDatabases(QStringList &list) {}

    const QString &GetPort() const { return m_port; }
    // The database list, made by CreateDatabases on first use.
    TMetaCollection *Databases() const;
    quint8 GetServerKind() const { return m_serverKind; }
    void SetServerKind(quint8 value) { m_serverKind = value; }
    bool UseTransactions = true;

private:
    QString m_hostName;
    mutable std::unique_ptr<TMetaCollection> m_databases;
    mutable bool m_databasesCreated = false;
    QString m_userName;
    QString m_password;
    bool m_loginPrompt = false;
    QString m_port;
    quint8 m_serverKind = 0;
};
