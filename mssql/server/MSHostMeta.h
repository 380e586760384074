#pragma once

// Server-level objects under a SQL Server connection host: logins, server
// roles, credentials, linked servers, Agent jobs and their kin, endpoints,
// resource governor objects, backup devices, snapshots and DTS packages.
//
// Every kind is an item of a collection that hangs under the host. This unit
// holds the two bases: TMSBaseHostItem, one server object that reads itself
// from one catalog row and writes the script that creates, changes or renames
// it; and TMSBaseHostCol, the owned, ordered collection of such items, which
// loads itself with one query, refreshes itself against the server, finds
// items by name and runs or collects the drop script of an item it deletes.
// It also holds the Agent's packing of dates and times, its week-day mask and
// the fixed server roles.
//
// The kinds live in units named after what they hold (MSHostAgent,
// MSHostSecurity, MSHostLogins, MSHostServerObjects, MSHostEndpoints); this
// header brings them in at its end, so that whoever includes it (the host
// above all) sees every kind.
//
// Threads: the server-level model runs on the caller's thread, which is the
// main thread; nothing here is locked.

#include "mssql/MSObjectKinds.h"
#include "platform/Collection.h"
#include "platform/DataAccess.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QTime>
#include <QtGlobal>
#include <functional>
#include <initializer_list>
#include <memory>

class TMSHost;
class TMSBaseHostCol;

// A slot that a kind has to provide and did not.
KV_DECLARE_EXCEPTION(EMSAbstractError, Exception)
// A server-level operation that the object cannot carry out (no host, a
// change the kind cannot script).
KV_DECLARE_EXCEPTION(EMSHostObjectError, Exception)

// ---- Items -----------------------------------------------------------------

// One server object. Main thread only.
class TMSBaseHostItem : public TCollectionItem, public IMSClassIdentity
{
public:
    explicit TMSBaseHostItem(TCollection *collection = nullptr);

    // The item's key within its collection, as the collection's
    // KeyFromDataSet delivers it.
    QString Name;
    // A property or the name changed since the last load or apply.
    bool Modified = false;
    // A pending new name (kinds that keep their current name here say so).
    QString NewName;
    // Tick of the last load from the server; 0 means "not loaded".
    quint32 LoadTick = 0;
    // The item's own host; normally null, and the collection's host serves.
    TMSHost *Host = nullptr;
    // Met on the server by the current load or refresh.
    bool Seen = false;
    // Exists only in the model.
    bool IsNew = true;

    // ---- Slots
    // The script that brings the server in line with the item: the create
    // script for a new item, the change (and rename) script for a modified
    // one, empty otherwise; useTransaction tells whether the host may run
    // it inside a confirmed transaction. Every kind sets it.
    virtual void GetScript(bool &useTransaction, QString &script);
    // Reads the item from the current row; the base clears IsNew and
    // Modified and empties NewName.
    virtual void LoadFromDataSet(const kv::DbRow &row, void *context);
    // NewName when set, else the name.
    virtual QString GetDisplayName() const;
    virtual QString GetName() const { return Name; }
    // What the collection's one-item query filters on.
    virtual QString GetKey() const { return GetName(); }
    // A new item takes the name; an existing one keeps a different name as
    // NewName (and turns modified), the same name empties NewName.
    virtual void SetName(const QString &value);
    virtual bool GetModified() const { return Modified; }
    // False also empties NewName and clears IsNew.
    virtual void SetModified(bool value);
    virtual void GetCreateScript(QString &script) { script.clear(); }
    virtual bool IsSystemObject() const { return false; }
    // Called after a failed apply, once the item is restored.
    virtual void AfterApplyFailed() {}
    // After a successful apply: a pending new name becomes the name.
    virtual void ApplyRename();
    // Re-reads this item from the server; ENoItem when it is gone or has no
    // key yet (a new item of a kind keyed by what the server assigns).
    virtual void Refresh();
    // Runs the item's script on the server. On failure the pending rename
    // is dropped, the item re-read (loaded collection) or marked not
    // loaded, AfterApplyFailed called, and the same exception raised again.
    // A script the kind refuses to build is raised before anything runs and
    // leaves the item as it was.
    virtual void Apply();

    TMSBaseHostCol *GetCollection() const;
    // The own host when set, else the collection's.
    TMSHost *GetHost() const;
    bool IsLoaded() const { return LoadTick != 0; }
    // Stamps the current tick (never 0), or 0 for "not loaded".
    void SetLoadTick(bool on);
    // From another server object: name, IsNew, Modified and NewName.
    void Assign(const TPersistent *source) override;

protected:
    // Texts that the item's script carries and that no kept or shown text
    // may: Apply masks them in the host's last script and in error messages.
    virtual QStringList ScriptSecrets() const { return {}; }
    // The kind keeps its current name in NewName, so that a new item's
    // name is kept there too.
    virtual bool KeepsNameInNewName() const { return false; }
    // SetName of such a kind: a new item takes the name into NewName; an
    // existing one keeps a name other than its display name there and turns
    // modified.
    void SetNameKeptInNewName(const QString &value);
    // The host, or EMSHostObjectError.
    TMSHost &RequireHost() const;
};

// ---- Collections -----------------------------------------------------------

// Base of the server-level collections: it owns its items and keeps the host
// it belongs to. Main thread only.
class TMSBaseHostCol : public TCollection
{
public:
    TMSBaseHostCol(const TCollectionItemClass &itemClass, TMSHost *host);

    TMSHost *Host() const { return m_host; }

    // Running row position of the current load or refresh.
    int Position = 0;
    // True while LoadAll runs.
    bool LoadingAll = false;
    // Tick of the last full load; 0 means "not loaded".
    quint32 LoadTick = 0;
    // Drop scripts of deleted items kept for later, separated by an empty line.
    QString PendingDropScript;
    // The item that the last refresh row met.
    TMSBaseHostItem *LastUpdated = nullptr;

    // ---- Slots
    // The query for all items (empty name) or for the item with that key.
    virtual QString GetSelectSQL(const QString &name, bool refresh);
    virtual QString GetDropScript(int index);
    // The key of the current row.
    virtual QString KeyFromDataSet(const kv::DbRow &row);
    // Row callback of Load.
    virtual void AddFromDataSet(const kv::DbRow &row, TMSBaseHostItem **context);
    // Row callback of Refresh: finds or places the item, reads nothing.
    virtual void UpdateFromDataSet(const kv::DbRow &row, TMSBaseHostItem **context);
    // The item for the key: in a sorted collection found or inserted at its
    // sorted place; in an unsorted one found and moved to `position`, or
    // inserted there. The answer is marked seen.
    virtual TMSBaseHostItem *FindOrInsert(int position, const QString &key);
    virtual bool UseClientCursor() const { return false; }
    virtual bool DropInTransaction() const { return true; }
    // Replaces the items by those on the server.
    virtual void Load();
    // Brings the list in line with the server: keeps the items it meets,
    // adds new ones by key only (not loaded) and frees the vanished ones.
    virtual void Refresh();
    // Sorted by name, ordinal comparison.
    virtual bool IsSorted() const { return false; }
    virtual void SetPendingDropScript(const QString &text) { PendingDropScript = text; }

    TMSBaseHostItem *AddItem();
    TMSBaseHostItem *InsertItem(int index);
    TMSBaseHostItem *GetItem(int index) const;
    // The first item whose GetName equals the name exactly, or null.
    TMSBaseHostItem *FindItem(const QString &name) const;
    // Deletes the item; with its drop script run at once (with
    // DropInTransaction) or kept in PendingDropScript. A drop that fails
    // leaves the item in place.
    void DeleteItem(int index, bool withScript, bool runNow);
    bool IsLoaded() const { return LoadTick != 0; }
    // Loads the collection and stamps it and every item (only with a host).
    void LoadAll();
    // Stamps the current tick (never 0), or clears the stamp.
    void SetLoadTick(bool on);
    // From another server-level collection: a copy of every item, in order.
    void Assign(const TPersistent *source) override;

protected:
    TMSHost &RequireHost() const;
    // Runs a collection query with a row callback through the host.
    int RunQuery(const QString &sql, bool useClientCursor,
                 const std::function<void(const kv::DbRow &)> &callback);

private:
    TMSHost *m_host;
};

// ---- Routines --------------------------------------------------------------

// A date and time as the Agent packs them, with its parts kept apart: a date
// alone, a time alone, both, or neither ("none").
struct TMSAgentDateTime {
    QDate Date; // null: no date part
    QTime Time; // null: no time part

    bool IsNone() const { return Date.isNull() && Time.isNull(); }
    bool HasDate() const { return !Date.isNull(); }
    bool HasTime() const { return !Time.isNull(); }
    bool operator==(const TMSAgentDateTime &other) const { return Date == other.Date && Time == other.Time; }
};

// From yyyymmdd and hhmmss; a part that is 0 is left out. EConvertError for
// a date or time that does not exist.
TMSAgentDateTime PackedToDateTime(int date, int time);
// yyyymmdd of the date part; 0 without one.
int DateToPackedInt(const TMSAgentDateTime &value);
// hhmmss of the time part (fractions dropped); 0 without one.
int TimeToPackedInt(const TMSAgentDateTime &value);

// Week days in the Agent's numbering: bit 0 Sunday to bit 6 Saturday.
enum TMSWeekDay : quint8 {
    mswdSunday,
    mswdMonday,
    mswdTuesday,
    mswdWednesday,
    mswdThursday,
    mswdFriday,
    mswdSaturday,
};

class TMSWeekDays
{
public:
    TMSWeekDays() = default;
    TMSWeekDays(std::initializer_list<TMSWeekDay> days)
    {
        for (TMSWeekDay d : days)
            Include(d);
    }
    static TMSWeekDays All() { return FromBits(0x7F); }
    static TMSWeekDays FromBits(quint8 bits)
    {
        TMSWeekDays d;
        d.m_bits = bits & 0x7F;
        return d;
    }
    bool Contains(TMSWeekDay day) const { return m_bits & (1u << day); }
    TMSWeekDays &Include(TMSWeekDay day)
    {
        m_bits |= quint8(1u << day);
        return *this;
    }
    bool IsEmpty() const { return m_bits == 0; }
    quint8 Bits() const { return m_bits; }
    bool operator==(const TMSWeekDays &other) const { return m_bits == other.m_bits; }

private:
    quint8 m_bits = 0;
};

// The days whose bits are set in the low seven bits of the mask.
TMSWeekDays WeekDaysFromAgentMask(int mask);
// The sum of 2 to the power of each day's number.
int WeekDaysToAgentMask(TMSWeekDays days);

// The index of the item named `name` (exact), searched first at `hint`, then
// in the 50 items after it and the 5 before it, then in the whole
// collection; -1 when there is none.
int FindHostItemNear(const TMSBaseHostCol &collection, const QString &name, int hint);

// Runs a script through the host's script execution with its commit events.
// Every secret given (as the raw text that the script writes inside N'...')
// is masked in the script the host keeps as its last one and in the message
// of an error, which is raised again.
void ExecuteScriptMasked(TMSHost &host, const QString &script, const QStringList &secrets,
                         bool inConfirmedTransaction);
// The text with every N'...' literal of a secret replaced by N'********'.
QString MaskSecretLiterals(const QString &text, const QStringList &secrets);

// ---- Fixed server roles ----------------------------------------------------

// The fixed server roles, by index: sysadmin, securityadmin, serveradmin,
// setupadmin, processadmin, diskadmin, dbcreator, bulkadmin.
constexpr int kMSFixedServerRoleCount = 8;
QString FixedServerRoleName(int index);
// Index of the last fixed server role a server has: 7 from 2000 on, else 6
// (bulkadmin came with 2000).
int LastFixedServerRoleIndex(int serverVersion);

// ---- The kinds -------------------------------------------------------------

#include "mssql/server/MSHostAgent.h"
#include "mssql/server/MSHostEndpoints.h"
#include "mssql/server/MSHostSecurity.h"
#include "mssql/server/MSHostLogins.h"
#include "mssql/server/MSHostServerObjects.h"
