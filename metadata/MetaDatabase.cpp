/*
 * Runs the connect and disconnect sequence of a metadata database, copies its settings between
 * databases and hosts, and lets a host ask the user for a login. Connect and Disconnect keep a
 * fixed order of events and steps, while the virtual Do... methods supply what a subclass changes.
 * Assign copies the object and its tables, then goes through the virtual AssignConnection, so that
 * a manager database adds its own settings to the same path. Login data passes between database
 * and host through AssignToHost and AssignToDatabase. The login callback is the one piece of
 * process-wide state, and a mutex guards it.
 */
#include "metadata/MetaDatabase.h"

#include "common/CryptClasses.h"
#include "platform/Invoker.h"

#include <QMutex>
#include <QMutexLocker>

namespace
{

QMutex g_loginDialogMutex;
TLoginDialogProc g_loginDialog;

// Returns a copy, so the lock is released before the dialog runs. Holding it for the whole dialog
// would block SetLoginDialog, and would deadlock if the callback itself called it, because QMutex
// is not recursive.
TLoginDialogProc LoginDialog()
{
    QMutexLocker lock(&g_loginDialogMutex);
    return g_loginDialog;
}

// Runs `body` with a flag on, clearing it also on an exception.
template <class F> auto WithFlag(bool &flag, F body)
{
    // The destructor runs after the body's result has been made, on return as well as on an
    // exception. The flag ends as false, not as its earlier value, so a nested call on the same
    // flag also ends the outer call's flagged period.
    struct Reset {
        bool &f;
        ~Reset() { f = false; }
    } reset{flag};
    flag = true;
    return body();
}

// Walks down depth first: each subcollection gets the value, then each of its items is treated as
// the root of a smaller tree. The recursion ends at objects without subcollections or with empty
// ones. Only items present at the time of the call are reached.
void SetTreeLocked(TMetaObject *object, bool value)
{
    for (int i = 0; i < object->GetSubCollectionCount(); ++i) {
        TMetaCollection *collection = object->GetSubCollection(i);
        collection->SetRefreshLocked(value);
        for (int k = 0; k < collection->Count(); ++k)
            SetTreeLocked(collection->GetItem(k), value);
    }
}

} // namespace

void SetLoginDialog(TLoginDialogProc dialog)
{
    QMutexLocker lock(&g_loginDialogMutex);
    g_loginDialog = std::move(dialog);
}

bool ExecuteLoginDialog(const QString &caption, QString &userName, QString &password)
{
    const TLoginDialogProc dialog = LoginDialog();
    if (!dialog)
        return false;
    bool confirmed = false;
    // The dialog edits local copies, so a cancelled login leaves the caller's user name and
    // password untouched. The lambda captures these locals by reference, which works only because
    // the call waits for the dialog to finish.
    QString user = userName;
    QString secret;
    kv::Invoker::RunOnMainThread([&] { confirmed = dialog(caption, user, secret); });
    if (confirmed) {
        userName = user;
        password = secret;
    }
    return confirmed;
}

// ---- TMetaDatabase ----

TMetaDatabase::TMetaDatabase(TCollection *collection) : TMetaObject(collection) {}

TMetaDatabase::~TMetaDatabase() = default;

std::unique_ptr<TMetaCollection> TMetaDatabase::CreateTables()
{
    return std::make_unique<TMetaTables>(this);
}

// m_tables keeps the ownership; the base class is given only the raw pointer. Until this has run
// m_tables is null, which is why the other methods test it first.
void TMetaDatabase::CreateSubCollections()
{
    m_tables = CreateTables();
    AddSubCollection(m_tables.get());
}

void TMetaDatabase::FreeSubCollections()
{
    TMetaObject::FreeSubCollections();
}

// OnBeforeConnect runs ahead of DoConnect, so a handler can still change the settings used to
// connect. When DoConnect answers false, neither ConnectionOpened nor OnAfterConnect follows. On
// success m_connected is set first, so both already see an open database, while IsConnecting()
// stays true until the last of them returns.
bool TMetaDatabase::Connect()
{
    return WithFlag(m_connecting, [&] {
        if (OnBeforeConnect)
            OnBeforeConnect(this);
        if (!DoConnect())
            return false;
        m_connected = true;
        ConnectionOpened();
        DoAfterConnect(true);
        return true;
    });
}

bool TMetaDatabase::Disconnect()
{
    return WithFlag(m_disconnecting, [&] {
        if (OnBeforeDisconnect)
            OnBeforeDisconnect(this);
        // A subclass can refuse by answering false; the database then still counts as connected.
        const bool done = DoDisconnect();
        if (done)
            m_connected = false;
        return done;
    });
}

void TMetaDatabase::DoAfterConnect(bool succeeded)
{
    if (OnAfterConnect)
        OnAfterConnect(this);
}

// Drops the recorded modifications and, unless ClearTablesOnDisconnect is off, the table items.
// The loaded mark goes with the items; otherwise the emptied collection would still pass for a
// loaded one.
bool TMetaDatabase::DoDisconnect()
{
    ClearModificationLists();
    if (ClearTablesOnDisconnect && m_tables) {
        m_tables->ClearItems();
        m_tables->SetLoaded(false);
    }
    return true;
}

// Hands over the host name, login, password and transaction setting only. The host keeps its own
// port and login prompt unless an override passes them too.
void TMetaDatabase::AssignToHost(THost *host)
{
    if (!host)
        return;
    host->SetHostName(GetHost());
    host->SetUserName(GetLogin());
    host->SetPassword(GetPassword());
    host->UseTransactions = UseTransactions;
}

void TMetaDatabase::AssignToHostReconnecting(THost *host)
{
    if (!host)
        return;
    // Remembered before disconnecting, since the host's own answer may change then; a host that
    // was not connected must not be connected here.
    const bool wasConnected = host->GetConnected();
    if (wasConnected)
        host->Disconnect();
    try {
        AssignToHost(host);
    } catch (...) {
        // Reconnect all the same; the assignment's error is the one to report.
        if (wasConnected) {
            try {
                host->Connect();
            } catch (...) {
            }
        }
        // The inner handler has ended by now, so the bare throw passes on the exception from
        // AssignToHost and not one from the reconnect.
        throw;
    }
    if (wasConnected)
        host->Connect();
}

// Unlike SetLogin and SetPassword, a new host is not recorded as a modification.
void TMetaDatabase::SetHost(const QString &value)
{
    if (value != m_host)
        m_host = value;
}

void TMetaDatabase::SetLoginPrompt(bool value)
{
    // With the prompt on the user types the password, so one still waiting from loading is dropped
    // and ApplyPendingPassword finds nothing to apply.
    m_loginPrompt = value;
    if (value)
        m_pendingPassword.clear();
}

void TMetaDatabase::ExecSQL(const QString &text)
{
    throw EMetaDatabaseError(QStringLiteral("%1 cannot execute SQL").arg(ClassName()));
}

void TMetaDatabase::ExecuteScript(const QString &text)
{
    throw EMetaDatabaseError(QStringLiteral("%1 cannot execute scripts").arg(ClassName()));
}

// An equal value returns early, so assigning the same login again does not mark the database as
// changed. SetPassword follows the same rule.
void TMetaDatabase::SetLogin(const QString &value)
{
    if (value == m_login)
        return;
    m_login = value;
    AddModification(mkChanged);
}

void TMetaDatabase::SetPassword(const QString &value)
{
    if (value == m_password)
        return;
    m_password = value;
    AddModification(mkChanged);
}

// GetCollectionCount answers 0 here, so no index is valid; a subclass that raises the count has to
// override both.
TMetaCollection *TMetaDatabase::GetCollection(int index) const
{
    throw EListError(QStringLiteral("List index is out of bounds"));
}

void TMetaDatabase::SetAlias(const QString &value)
{
    // This test also keeps the search below from finding the database itself: once the value
    // differs from its own alias, an exact match must be another database. The match is
    // case-sensitive, so "Sales" and "sales" can stand in one list. A database outside a
    // TMetaDatabases list is not checked.
    if (value == m_alias)
        return;
    if (auto *list = dynamic_cast<TMetaDatabases *>(GetCollection())) {
        if (list->FindByAlias(value, true))
            throw EMetaDatabaseError(QStringLiteral("Database with alias '%1' already exists").arg(value));
    }
    m_alias = value;
}

// An empty pending password means that none is waiting, so the current one stays. The pending text
// is kept after it has been applied.
void TMetaDatabase::ApplyPendingPassword()
{
    if (!m_pendingPassword.isEmpty())
        SetPassword(m_pendingPassword);
}

// The database keeps its own namespace and object id. AssignConnection is virtual, so a manager
// database takes over its tool settings here as well.
void TMetaDatabase::AssignConnectionWithName(const TMetaDatabase *source)
{
    if (!source)
        return;
    // Through the identity change, so that the list finds the database by
    // its new name, but without recording a rename.
    TMetaNamedItem::SetIdentity(source->GetName(), GetNameSpace(), GetObjectId());
    AssignConnection(source);
}

void TMetaDatabase::AssignConnection(const TMetaDatabase *source)
{
    if (!source)
        return;
    // Written straight to the field, because SetAlias would throw when the source is in the same
    // list and already holds this alias. Two databases can therefore share an alias after this
    // call.
    m_alias = source->GetAlias();
    SetHost(source->GetHost());
    SetPort(source->GetPort());
    SetLogin(source->GetLogin());
    SetPassword(source->GetPassword());
    SetLoginPrompt(source->GetLoginPrompt());
    UseTransactions = source->UseTransactions;
    RefreshOnConnect = source->RefreshOnConnect;
}

void TMetaDatabase::SetTreeRefreshLocked(bool value)
{
    SetTreeLocked(this, value);
}

// A database without a repository counts as not loading, so a stored password is then applied at
// once.
bool TMetaDatabase::IsRepositoryLoading() const
{
    IMetaRepository *repository = GetRepository();
    return repository && repository->IsLoadingRegistrations();
}

QString TMetaDatabase::GetEncryptedPassword() const
{
    // Settings never hold the password: the repository keeps it in the
    // secret store.
    return QString();
}

void TMetaDatabase::SetEncryptedPassword(const QString &value)
{
    // With the prompt on, a stored password is ignored, so the login prompt has to be set before
    // this property for it to count.
    if (GetLoginPrompt())
        return;
    const QString password = DecryptPassword(value, true);
    // SetPassword would record a change, and merely loading the settings must not make the
    // database look modified. The password therefore waits until ApplyPendingPassword.
    if (IsRepositoryLoading())
        m_pendingPassword = password;
    else
        SetPassword(password);
}

bool TMetaDatabase::IsModified() const
{
    return TMetaObject::IsModified() || (m_tables && m_tables->IsModified());
}

// The tables are always reset with false; `keep` applies only to the database object itself.
void TMetaDatabase::ResetModifications(bool keep)
{
    TMetaObject::ResetModifications(keep);
    if (m_tables)
        m_tables->ResetModifications(false);
}

// Empties the tables whatever ClearTablesOnDisconnect says, as that setting governs DoDisconnect
// alone.
void TMetaDatabase::ResetState()
{
    TMetaObject::ResetState();
    if (m_tables)
        m_tables->ClearItems();
}

void TMetaDatabase::Refresh()
{
    TMetaObject::Refresh();
    // The tables are refreshed from here only when they hold modifications; unmodified ones are
    // left alone.
    if (m_tables && m_tables->IsModified())
        m_tables->Refresh();
}

// A source that is not a database gets only the base class treatment. Otherwise the tables are
// copied when both sides have them, and the connection settings come last.
void TMetaDatabase::Assign(const TPersistent *source)
{
    TMetaObject::Assign(source);
    if (auto *database = dynamic_cast<const TMetaDatabase *>(source)) {
        if (m_tables && database->m_tables)
            m_tables->Assign(database->m_tables.get());
        AssignConnection(database);
    }
}

// ---- TMetaDatabases ----

TMetaDatabases::TMetaDatabases(IMetaRepository *repository, bool noAutoRefresh,
                               const TMetaNamedItemClass &itemClass)
    : TMetaCollection(repository, noAutoRefresh, itemClass)
{
}

// An exact match ends the search at once, while a match that differs in case is only remembered.
// Searching "sales" without case sensitivity in "SALES", "Sales" gives 1, the later candidate;
// with "sales" added as a third entry it gives 2.
int TMetaDatabases::IndexOfAlias(const QString &alias, bool caseSensitive) const
{
    int candidate = -1;
    for (int i = 0; i < Count(); ++i) {
        const QString own = GetItems(i)->GetAlias();
        if (own == alias)
            return i;
        if (!caseSensitive && own.compare(alias, Qt::CaseInsensitive) == 0)
            candidate = i;
    }
    return candidate;
}

TMetaDatabase *TMetaDatabases::FindByAlias(const QString &alias, bool caseSensitive) const
{
    const int index = IndexOfAlias(alias, caseSensitive);
    return index >= 0 ? GetItems(index) : nullptr;
}

// Hosts are compared without regard to case and the first spelling is kept: "DB1", "db1", "DB2"
// give "DB1", "DB2". A database without a host contributes an empty entry.
void TMetaDatabases::FillHostNames(QStringList &strings) const
{
    strings.clear();
    for (int i = 0; i < Count(); ++i) {
        const QString host = GetItems(i)->GetHost();
        if (!strings.contains(host, Qt::CaseInsensitive))
            strings.append(host);
    }
}

void TMetaDatabases::AssignItems(const TPersistent *source)
{
    auto *list = dynamic_cast<const TMetaDatabases *>(source);
    if (!list) {
        TMetaCollection::AssignItems(source);
        return;
    }
    // The old items go first and each new one is filled by its own virtual Assign. That copies
    // aliases without the uniqueness check, so the copy keeps the source's aliases as they are.
    ClearItems();
    for (int i = 0; i < list->Count(); ++i)
        TCollection::Add()->Assign(list->GetItems(i));
}

// ---- Manager databases ----

void TVCExecScriptOptions::Assign(const TPersistent *source)
{
    if (auto *options = dynamic_cast<const TVCExecScriptOptions *>(source)) {
        CommentBeforeExec = options->CommentBeforeExec;
        CollectScript = options->CollectScript;
        return;
    }
    TPersistent::Assign(source);
}

void TToDoItem::Assign(const TPersistent *source)
{
    if (auto *item = dynamic_cast<const TToDoItem *>(source)) {
        Priority = item->Priority;
        ObjectName = item->ObjectName;
        Action = item->Action;
        UserName = item->UserName;
        Category = item->Category;
        return;
    }
    TCollectionItem::Assign(source);
}

void TToDoItems::Assign(const TPersistent *source)
{
    auto *items = dynamic_cast<const TToDoItems *>(source);
    if (!items) {
        TMovableCollection::Assign(source);
        return;
    }
    // Without this test, Clear would empty the very list that is about to be copied.
    if (items == this)
        return;
    BeginUpdate();
    Clear();
    for (int i = 0; i < items->Count(); ++i)
        Add()->Assign(items->GetItem(i));
    EndUpdate();
}

// All three option sets collect scripts under vcscIfChangesObjects, but only the one for scripts
// starts with CommentBeforeExec on.
TManagerDatabase::TManagerDatabase(TCollection *collection)
    : TMetaDatabase(collection), m_toDoItems(std::make_unique<TToDoItems>()),
      m_vcSqlScriptOptions(std::make_unique<TVCExecScriptOptions>(vcscIfChangesObjects, true)),
      m_vcSqlEditorOptions(std::make_unique<TVCExecScriptOptions>(vcscIfChangesObjects, false)),
      m_vcSqlBuilderOptions(std::make_unique<TVCExecScriptOptions>(vcscIfChangesObjects, false))
{
}

TManagerDatabase::~TManagerDatabase() = default;

// The configuration may stay null, as CreateDDLToFilesConfig returns nothing unless a subclass
// overrides it; users of m_ddlToFilesConfig have to test it.
void TManagerDatabase::CreateSubCollections()
{
    TMetaDatabase::CreateSubCollections();
    m_ddlToFilesConfig = CreateDDLToFilesConfig();
}

// ExtractObjectName and ExtractSchemaName both go through this virtual method, so a subclass with
// other naming rules needs to override only this one.
void TManagerDatabase::SplitQualifiedName(const QString &text, QString &objectName, QString &schemaName,
                                          const QString &separator) const
{
    objectName = StripQualifier(text, separator);
    schemaName = ExtractQualifier(text, separator);
}

QString TManagerDatabase::ExtractObjectName(const QString &text, const QString &separator) const
{
    QString objectName, schemaName;
    SplitQualifiedName(text, objectName, schemaName, separator);
    return objectName;
}

QString TManagerDatabase::ExtractSchemaName(const QString &text, const QString &separator) const
{
    QString objectName, schemaName;
    SplitQualifiedName(text, objectName, schemaName, separator);
    return schemaName;
}

// Copies the entries into the existing list, so the caller keeps its own list and pointers from
// GetToDoItems stay valid. Null is ignored and does not clear the list.
void TManagerDatabase::SetToDoItems(const TToDoItems *value)
{
    if (value && value != m_toDoItems.get())
        m_toDoItems->Assign(value);
}

// Reads as empty so that the password is not written with the published settings; GetVCPassword
// gives the real text.
QString TManagerDatabase::GetVCEncryptedPassword() const
{
    return QString();
}

// Takes effect immediately, even while the repository loads, and records no modification, unlike
// SetEncryptedPassword.
void TManagerDatabase::SetVCEncryptedPassword(const QString &value)
{
    // Older key files hold the enciphered form; a plain text stays as it is.
    m_vcPassword = DecryptPassword(value, true);
}

void TManagerDatabase::Assign(const TPersistent *source)
{
    TMetaDatabase::Assign(source);
    // Only the to-do items are left to copy: the base Assign has already called the virtual
    // AssignConnection, which brought over the tool settings.
    if (auto *database = dynamic_cast<const TManagerDatabase *>(source))
        m_toDoItems->Assign(database->m_toDoItems.get());
}

// Copies the tool settings when the source is a manager database and always ends in the base
// method, which takes the common connection settings and ignores a null source. Selected,
// ForDBKelvane and the to-do items are not carried over. A new per-database setting has to be
// added here to survive a copy.
void TManagerDatabase::AssignConnection(const TMetaDatabase *source)
{
    if (auto *s = dynamic_cast<const TManagerDatabase *>(source)) {
        SQLLog = s->SQLLog;
        AutoConnect = s->AutoConnect;
        MetaLog = s->MetaLog;
        DBFontCharSet = s->DBFontCharSet;
        ImportDir = s->ImportDir;
        ExportDir = s->ExportDir;
        MetaLogFile = s->MetaLogFile;
        MetaDir = s->MetaDir;
        SQLLogFile = s->SQLLogFile;
        HTMLDir = s->HTMLDir;
        ScriptDir = s->ScriptDir;
        m_treeHiddenObjs = s->m_treeHiddenObjs;
        SharedConnection = s->SharedConnection;
        m_sqlSort = s->m_sqlSort;
        LoadAllRowsMode = s->LoadAllRowsMode;
        StrFldsWidth = s->StrFldsWidth;
        SQLFilter = s->SQLFilter;
        SwitchToGridModeRecs = s->SwitchToGridModeRecs;
        SelectAll = s->SelectAll;
        LimitRecords = s->LimitRecords;
        StoreResult = s->StoreResult;
        _DontRestoreSorting = s->_DontRestoreSorting;
        MetaLogIsUnicode = s->MetaLogIsUnicode;
        SQLLogIsUnicode = s->SQLLogIsUnicode;
        AsyncQueryExecution = s->AsyncQueryExecution;
        TreeBySchemas = s->TreeBySchemas;
        CVSExecutablePath = s->CVSExecutablePath;
        SVNLibPath = s->SVNLibPath;
        VSSDbFilename = s->VSSDbFilename;
        TFSWorkspace = s->TFSWorkspace;
        TFSServer = s->TFSServer;
        VCUsername = s->VCUsername;
        m_vcPassword = s->m_vcPassword;
        VCProvider = s->VCProvider;
        VCProject = s->VCProject;
        VCWorkingFolder = s->VCWorkingFolder;
        VCBranch = s->VCBranch;
        CVSRoot = s->CVSRoot;
        m_vcEnabled = s->m_vcEnabled;
        // The option objects are copied by content, so pointers handed out by the getters stay
        // valid and the two databases never share one.
        m_vcSqlScriptOptions->Assign(s->m_vcSqlScriptOptions.get());
        m_vcSqlEditorOptions->Assign(s->m_vcSqlEditorOptions.get());
        m_vcSqlBuilderOptions->Assign(s->m_vcSqlBuilderOptions.get());
        GetRecordsCountMode = s->GetRecordsCountMode;
        QuickQueryLatency = s->QuickQueryLatency;
        if (m_ddlToFilesConfig && s->m_ddlToFilesConfig)
            m_ddlToFilesConfig->Assign(s->m_ddlToFilesConfig.get());
        m_autoCommit = s->m_autoCommit;
        AskedNotToRefreshOnConnect = s->AskedNotToRefreshOnConnect;
        SetServerKind(s->GetServerKind());
    }
    TMetaDatabase::AssignConnection(source);
}

// Refreshes the databases already in the list; it neither adds nor removes any.
void TManagerDatabases::LoadItems()
{
    for (int i = 0; i < Count(); ++i)
        GetItems(i)->DoRefresh();
}

// With kind and port equal, host "SRV1" finds a database on "srv1", but name "Sales" does not find
// "sales".
TManagerDatabase *TManagerDatabases::FindDatabase(const QString &name, const QString &host,
                                                  const QString &port, quint8 serverKind) const
{
    for (int i = 0; i < Count(); ++i) {
        TManagerDatabase *database = GetItems(i);
        if (database->GetServerKind() == serverKind && database->GetName() == name &&
            database->GetPort() == port && database->GetHost().compare(host, Qt::CaseInsensitive) == 0)
            return database;
    }
    return nullptr;
}

// ---- THost ----

THost::THost() = default;

THost::~THost() = default;

TMetaCollection *THost::Databases() const
{
    // The flag, not the pointer, records that the list was asked for, because CreateDatabases may
    // return null and would otherwise be called again each time. It is set before the call, so a
    // nested Databases() gets null instead of recursing.
    if (!m_databasesCreated) {
        m_databasesCreated = true;
        m_databases = const_cast<THost *>(this)->CreateDatabases();
    }
    return m_databases.get();
}

void THost::SetUserName(const QString &value)
{
    if (value != m_userName)
        m_userName = value;
}

void THost::SetHostName(const QString &value)
{
    if (value != m_hostName)
        m_hostName = value;
}

void THost::SetPassword(const QString &value)
{
    if (value != m_password)
        m_password = value;
}

void THost::SetLoginPrompt(bool value)
{
    if (value != m_loginPrompt)
        m_loginPrompt = value;
}

// Copies the settings but not the database list, which each host creates for itself. The virtual
// setters are used, so a subclass can react to each value.
void THost::Assign(const THost *source)
{
    if (!source)
        return;
    SetHostName(source->GetHostName());
    SetDatabaseName(source->GetDatabaseName());
    SetUserName(source->GetUserName());
    SetPassword(source->GetPassword());
    SetLoginPrompt(source->GetLoginPrompt());
    m_serverKind = source->m_serverKind;
    SetPort(source->m_port);
    UseTransactions = source->UseTransactions;
}

// The counterpart of AssignToHost. A login or password that differs is recorded on the database as
// a modification, because its setters do so.
void THost::AssignToDatabase(TMetaDatabase *database) const
{
    if (!database)
        return;
    database->SetHost(GetHostName());
    database->SetLogin(GetUserName());
    database->SetPassword(GetPassword());
    database->UseTransactions = UseTransactions;
}

void THost::RefreshDatabases()
{
    TMetaCollection *databases = Databases();
    if (!databases)
        return;
    databases->Refresh();
}

bool THost::Connect()
{
    // Without a prompt there is nothing to ask, and the base class reports success without
    // contacting a server.
    if (!GetLoginPrompt())
        return true;
    QString user = GetUserName();
    // The dialog starts with an empty password, not the stored one. Cancelling returns before the
    // setters, so the stored user and password survive.
    QString password;
    if (!ExecuteLoginDialog(GetHostName(), user, password))
        return false;
    SetUserName(user);
    SetPassword(password);
    return true;
}

void THost::Disconnect()
{
    // Empties the list but keeps the collection object, so pointers to it stay valid. Databases()
    // creates the list here if it has not been used before.
    if (TMetaCollection *databases = Databases())
        databases->ClearItems();
}
