/*
 * Gives server objects and their collections a shared life cycle: load from rows, edit, script,
 * apply and refresh. A collection runs its kind's select and turns each row into an item, found or
 * placed by key. An item keeps a pending rename in NewName next to the server's Name until Apply
 * runs its script and settles the two, or tries to restore the server state when the script fails.
 * Kinds supply the SQL and row reading through virtual methods, and the base versions of those
 * without a default raise an error. Free routines convert packed agent dates, search near a hint
 * and keep secrets out of recorded scripts and errors.
 */
#include "mssql/server/MSHostMeta.h"

#include "metadata/BaseMetaTypes.h"
#include "metadata/MetaUtils.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLHost.h"
#include "mssql/MSSQLVersions.h"
#include "platform/Clock.h"

namespace
{

// A load stamp: the current tick, never 0, which means "not loaded".
quint32 loadStamp()
{
    const quint32 tick = GetTickCount();
    // The tick counter wraps around and can really be 0, so that one value is moved to 1 to keep
    // the item from looking unloaded.
    return tick == 0 ? 1 : tick;
}

[[noreturn]] void raiseAbstract(const char *slot)
{
    throw EMSAbstractError(QStringLiteral("Abstract error: %1 is not provided by this object kind.")
                               .arg(QString::fromLatin1(slot)));
}

// Ends an update bracket on every path.
struct UpdateBracket {
    explicit UpdateBracket(TCollection &c) : collection(c) { collection.BeginUpdate(); }
    // Runs during unwinding too, so a query that throws halfway does not leave the collection
    // stuck in its update state.
    ~UpdateBracket() { collection.EndUpdate(); }
    TCollection &collection;
};

[[noreturn]] void raiseNoHost()
{
    throw EMSHostObjectError(QStringLiteral("The server object has no connection host."));
}

} // namespace

// ---- TMSBaseHostItem -------------------------------------------------------

TMSBaseHostItem::TMSBaseHostItem(TCollection *collection) : TCollectionItem(collection) {}

void TMSBaseHostItem::GetScript(bool &useTransaction, QString &script)
{
    raiseAbstract("GetScript");
}

void TMSBaseHostItem::LoadFromDataSet(const kv::DbRow &row, void *context)
{
    IsNew = false;
    // Virtual, so a kind's override also drops its own pending changes. Kinds that call this base
    // method first start reading the row from a clean state.
    SetModified(false);
    NewName.clear();
}

QString TMSBaseHostItem::GetDisplayName() const
{
    // Gives the name the object will have after a pending rename, while GetName stays with the one
    // used to find it.
    return NewName.isEmpty() ? GetName() : NewName;
}

void TMSBaseHostItem::SetName(const QString &value)
{
    // An object that is not on the server yet has nothing to rename, so the value goes straight
    // into Name.
    if (IsNew) {
        Name = value;
        return;
    }
    // Returning to the original name cancels the rename. Modified stays as it is because other
    // edits may be pending: a renamed to b and back to a leaves NewName empty but the flag set.
    if (value == Name) {
        NewName.clear();
        return;
    }
    NewName = value;
    SetModified(true);
}

void TMSBaseHostItem::SetNameKeptInNewName(const QString &value)
{
    // This variant leaves Name alone even for a new item. Apply relies on KeepsNameInNewName to
    // recognise such kinds and save the name across a failed create.
    if (IsNew) {
        NewName = value;
        return;
    }
    if (value != GetDisplayName()) {
        NewName = value;
        SetModified(true);
    }
}

void TMSBaseHostItem::SetModified(bool value)
{
    Modified = value;
    // Unmodified means equal to the server, so a pending name and the new state end here too.
    // Apply must therefore take over NewName before calling this.
    if (!value) {
        NewName.clear();
        IsNew = false;
    }
}

void TMSBaseHostItem::ApplyRename()
{
    if (!NewName.isEmpty())
        Name = NewName;
}

void TMSBaseHostItem::Refresh()
{
    TMSBaseHostCol *collection = GetCollection();
    if (!collection)
        raiseNoHost();
    // Without a key the query would be the one for all items, whose first
    // row would turn this item into another one.
    if (GetKey().isEmpty())
        throw ENoItem(FormatMetaLocalizedString(QStringLiteral("SNoItem"),
                                                QStringLiteral("Item '%s' is not found in collection."),
                                                {GetDisplayName()}));
    const QString sql = collection->GetSelectSQL(GetKey(), false);
    // Reloads the same object in place, so pointers to the item stay valid. A pending rename is
    // lost, as LoadFromDataSet clears NewName.
    const int rows = RequireHost().ExecQuery(
        sql, [this](const kv::DbRow &row) { LoadFromDataSet(row, nullptr); }, true);
    // No row means that the object is gone from the server. LoadFromDataSet has not run in that
    // case, so the fields still hold their old values.
    if (rows == 0)
        throw ENoItem(FormatMetaLocalizedString(QStringLiteral("SNoItem"),
                                                QStringLiteral("Item '%s' is not found in collection."),
                                                {GetDisplayName()}));
    SetLoadTick(true);
}

void TMSBaseHostItem::Apply()
{
    // A script the kind refuses to build leaves the item untouched.
    bool useTransaction = false;
    QString script;
    GetScript(useTransaction, script);
    TMSHost &host = RequireHost();
    // Kinds that keep their current name in NewName: a new item keeps its
    // name through a failed create.
    const QString newItemName = IsNew && KeepsNameInNewName() ? NewName : QString();
    try {
        // Reads the secrets from the item just before running, while they are still set; kinds
        // clear them after a successful apply.
        ExecuteScriptMasked(host, script, ScriptSecrets(), useTransaction);
        // The order matters: SetModified(false) clears NewName, so swapping the two would lose the
        // new name and leave Name pointing at one the server no longer has.
        ApplyRename();
        SetModified(false);
    } catch (...) {
        // The rename did not go through, so the item goes back to the server's name before it is
        // looked up again.
        NewName.clear();
        TMSBaseHostCol *collection = GetCollection();
        if (collection && collection->IsLoaded()) {
            try {
                // Errors of this refresh are swallowed so that the caller receives the original
                // failure, rethrown at the end. A failed create typically ends here with no row
                // found.
                Refresh();
            } catch (...) {
            }
        } else {
            // Without a loaded collection nothing is fetched now. A zero stamp marks the item as
            // not loaded instead.
            LoadTick = 0;
        }
        // Has to follow the refresh, which would clear the name again. It applies only if the item
        // is still new, that is, if the refresh did not find it on the server.
        if (IsNew && !newItemName.isEmpty())
            NewName = newItemName;
        try {
            // Gives the kind a chance to restore parts the refresh does not cover. Its errors are
            // swallowed for the same reason.
            AfterApplyFailed();
        } catch (...) {
        }
        throw;
    }
}

TMSBaseHostCol *TMSBaseHostItem::GetCollection() const
{
    // Gives null when the item has no collection or sits in one of another kind, so callers have
    // to test the result.
    return dynamic_cast<TMSBaseHostCol *>(TCollectionItem::GetCollection());
}

TMSHost *TMSBaseHostItem::GetHost() const
{
    // A host set on the item itself wins over the collection's, which lets an item work outside a
    // collection.
    if (Host)
        return Host;
    TMSBaseHostCol *collection = GetCollection();
    return collection ? collection->Host() : nullptr;
}

TMSHost &TMSBaseHostItem::RequireHost() const
{
    TMSHost *host = GetHost();
    if (!host)
        raiseNoHost();
    return *host;
}

void TMSBaseHostItem::SetLoadTick(bool on)
{
    LoadTick = on ? loadStamp() : 0;
}

void TMSBaseHostItem::Assign(const TPersistent *source)
{
    if (const auto *item = dynamic_cast<const TMSBaseHostItem *>(source)) {
        Name = item->GetName();
        IsNew = item->IsNew;
        // Written to the field directly, because calling SetModified(false) would clear IsNew and,
        // in kinds that override it, their change records.
        Modified = item->GetModified();
        NewName = item->NewName;
        return;
    }
    TCollectionItem::Assign(source);
}

// ---- TMSBaseHostCol --------------------------------------------------------

TMSBaseHostCol::TMSBaseHostCol(const TCollectionItemClass &itemClass, TMSHost *host)
    : TCollection(itemClass), m_host(host)
{
}

QString TMSBaseHostCol::GetSelectSQL(const QString &name, bool refresh)
{
    raiseAbstract("GetSelectSQL");
}

QString TMSBaseHostCol::GetDropScript(int index)
{
    raiseAbstract("GetDropScript");
}

QString TMSBaseHostCol::KeyFromDataSet(const kv::DbRow &row)
{
    raiseAbstract("KeyFromDataSet");
}

void TMSBaseHostCol::AddFromDataSet(const kv::DbRow &row, TMSBaseHostItem **context)
{
    TMSBaseHostItem *item = nullptr;
    // A sorted collection places the row by key. Otherwise the row is appended, which after the
    // Clear in Load keeps the order of the query.
    if (IsSorted()) {
        item = FindOrInsert(Position, KeyFromDataSet(row));
    } else {
        item = AddItem();
        item->Name = KeyFromDataSet(row);
    }
    if (context)
        *context = item;
    ++Position;
    item->LoadFromDataSet(row, nullptr);
    item->Seen = true;
}

void TMSBaseHostCol::UpdateFromDataSet(const kv::DbRow &row, TMSBaseHostItem **context)
{
    // Only matches the item and its position by key; the other columns of the row are not read
    // here. FindOrInsert marks the item as seen, which saves it from the sweep in Refresh.
    TMSBaseHostItem *item = FindOrInsert(Position, KeyFromDataSet(row));
    item->IsNew = false;
    if (context)
        *context = item;
    ++Position;
    LastUpdated = item;
}

TMSBaseHostItem *TMSBaseHostCol::FindOrInsert(int position, const QString &key)
{
    TMSBaseHostItem *result = nullptr;
    if (IsSorted()) {
        int insertAt = Count();
        // Stops at the first name not below the key. With a and c present, key b stops at c and is
        // inserted at index 1; a key above every name goes to the end.
        for (int i = 0; i < Count(); ++i) {
            const int c = QString::compare(GetItem(i)->GetName(), key, Qt::CaseSensitive);
            if (c < 0)
                continue;
            insertAt = i;
            if (c == 0)
                result = GetItem(i);
            break;
        }
        if (!result) {
            result = InsertItem(insertAt);
            result->Name = key;
        }
    } else {
        result = FindItem(key);
        if (result) {
            // Moved, not copied: whatever the item holds beyond what the
            // server gives (pending changes, secrets) stays with it.
            const int target = qBound(0, position, Count() - 1);
            if (result->GetIndex() != target)
                result->SetIndex(target);
        } else {
            // The position is clamped to the end of the list, so a row number beyond the current
            // count appends.
            result = InsertItem(qBound(0, position, Count()));
            result->Name = key;
        }
    }
    result->Seen = true;
    return result;
}

void TMSBaseHostCol::Load()
{
    // Queued drops refer to items removed from the old list. Loading shows the server's state
    // again, so they are forgotten instead of being run later.
    SetPendingDropScript(QString());
    Position = 0;
    UpdateBracket bracket(*this);
    Clear();
    RunQuery(GetSelectSQL(QString(), false), UseClientCursor(),
             [this](const kv::DbRow &row) { AddFromDataSet(row, nullptr); });
}

void TMSBaseHostCol::Refresh()
{
    // First half of a mark and sweep: every item starts unseen, the rows mark those that still
    // exist, and the loop at the end deletes the rest.
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->Seen = false;
    SetPendingDropScript(QString());
    Position = 0;
    LastUpdated = nullptr;
    UpdateBracket bracket(*this);
    RunQuery(GetSelectSQL(QString(), true), UseClientCursor(),
             [this](const kv::DbRow &row) { UpdateFromDataSet(row, nullptr); });
    // Runs backwards because Delete shifts the items behind it, which would make a forward loop
    // skip the neighbour of each deleted one.
    for (int i = Count() - 1; i >= 0; --i) {
        TMSBaseHostItem *item = GetItem(i);
        if (item->Seen) {
            item->IsNew = false;
        } else {
            if (LastUpdated == item)
                LastUpdated = nullptr;
            Delete(i);
        }
    }
}

TMSBaseHostItem *TMSBaseHostCol::AddItem()
{
    return static_cast<TMSBaseHostItem *>(Add());
}

TMSBaseHostItem *TMSBaseHostCol::InsertItem(int index)
{
    // Add always appends, so the new item is then moved to its place. An index that is negative or
    // at the end leaves it last.
    TCollectionItem *item = Add();
    if (index >= 0 && index < Count() - 1)
        MoveInList(Count() - 1, index);
    return static_cast<TMSBaseHostItem *>(item);
}

TMSBaseHostItem *TMSBaseHostCol::GetItem(int index) const
{
    return static_cast<TMSBaseHostItem *>(TCollection::GetItem(index));
}

TMSBaseHostItem *TMSBaseHostCol::FindItem(const QString &name) const
{
    // Linear and exact, including case; the first match wins. FindHostItemNear exists to avoid
    // this scan for runs of neighbouring names.
    for (int i = 0; i < Count(); ++i) {
        TMSBaseHostItem *item = GetItem(i);
        if (item->GetName() == name)
            return item;
    }
    return nullptr;
}

void TMSBaseHostCol::DeleteItem(int index, bool withScript, bool runNow)
{
    if (withScript) {
        // Built while the item is still in the list, because the script needs its name.
        const QString sql = GetDropScript(index);
        if (runNow) {
            // If the drop fails, the exception skips the Delete below and the item stays in the
            // list, as it does on the server.
            RequireHost().ExecuteScriptWithEvents(sql, DropInTransaction());
        } else {
            // Without runNow the item disappears from the list at once, while its drop waits in
            // PendingDropScript, separated from earlier ones by a blank line.
            if (!PendingDropScript.isEmpty())
                PendingDropScript += QLatin1String("\r\n\r\n");
            PendingDropScript += sql;
        }
    }
    Delete(index);
}

void TMSBaseHostCol::LoadAll()
{
    if (!m_host)
        return;
    // Tells items that the collection fetches shared data in bulk, so they can skip their own
    // queries while loading. The guard below resets it even if Load throws.
    LoadingAll = true;
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{LoadingAll};
    Load();
    for (int i = 0; i < Count(); ++i) {
        TMSBaseHostItem *item = GetItem(i);
        item->SetLoadTick(true);
        // Load may have filled in parts after the items read their rows, so each one takes its
        // state as unmodified once more.
        item->SetModified(false);
    }
    SetLoadTick(true);
}

void TMSBaseHostCol::SetLoadTick(bool on)
{
    LoadTick = on ? loadStamp() : 0;
}

void TMSBaseHostCol::Assign(const TPersistent *source)
{
    if (const auto *other = dynamic_cast<const TMSBaseHostCol *>(source)) {
        // Needed because the copy starts with Clear, which would empty the source as well.
        if (other == this)
            return;
        UpdateBracket bracket(*this);
        Clear();
        for (int i = 0; i < other->Count(); ++i)
            Add()->Assign(other->GetItem(i));
        return;
    }
    TCollection::Assign(source);
}

TMSHost &TMSBaseHostCol::RequireHost() const
{
    if (!m_host)
        raiseNoHost();
    return *m_host;
}

int TMSBaseHostCol::RunQuery(const QString &sql, bool useClientCursor,
                             const std::function<void(const kv::DbRow &)> &callback)
{
    return RequireHost().ExecQuery(sql, callback, useClientCursor);
}

TMSJobs::TMSJobs(const TCollectionItemClass &itemClass, TMSHost *host)
    : TMSBaseHostCol(itemClass, host), m_history(std::make_unique<TMSJobHistory>())
{
}

// ---- Routines --------------------------------------------------------------

TMSAgentDateTime PackedToDateTime(int date, int time)
{
    TMSAgentDateTime result;
    if (date != 0) {
        // 20240315 splits into 2024, 3 and 15. A date of 0 means none and stays unset, while an
        // impossible one such as 20240230 raises.
        result.Date = QDate(date / 10000, (date / 100) % 100, date % 100);
        if (!result.Date.isValid())
            throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(date));
    }
    if (time != 0) {
        // The number is hours, minutes and seconds without leading zeros, so 93005 is 9:30:05. A
        // time of 0 is left unset here.
        result.Time = QTime(time / 10000, (time / 100) % 100, time % 100);
        if (!result.Time.isValid())
            throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(time));
    }
    return result;
}

int DateToPackedInt(const TMSAgentDateTime &value)
{
    if (!value.HasDate())
        return 0;
    return value.Date.year() * 10000 + value.Date.month() * 100 + value.Date.day();
}

int TimeToPackedInt(const TMSAgentDateTime &value)
{
    if (!value.HasTime())
        return 0;
    // Midnight packs to 0, the same value as no time at all, so the two cannot be told apart
    // afterwards.
    return value.Time.hour() * 10000 + value.Time.minute() * 100 + value.Time.second();
}

TMSWeekDays WeekDaysFromAgentMask(int mask)
{
    // Keeps the seven weekday bits and drops higher ones, so 0xFF becomes 0x7F.
    return TMSWeekDays::FromBits(quint8(mask & 0x7F));
}

int WeekDaysToAgentMask(TMSWeekDays days)
{
    return days.Bits();
}

int FindHostItemNear(const TMSBaseHostCol &collection, const QString &name, int hint)
{
    const int count = collection.Count();
    auto fullScan = [&]() {
        TMSBaseHostItem *item = collection.FindItem(name);
        return item ? item->GetIndex() : -1;
    };
    // Accepts any hint, including the -1 of an earlier miss, so callers can feed the last result
    // straight back in.
    if (hint < 0 || hint >= count)
        return fullScan();
    if (collection.GetItem(hint)->GetName() == name)
        return hint;
    // Looks up to 50 items ahead, then 5 back, before scanning everything. From hint 10 in a long
    // list that is 11 to 60, then 9 down to 5. The limits affect speed only, as the full scan
    // still finds a name outside them.
    for (int i = hint + 1; i <= qMin(count - 1, hint + 50); ++i)
        if (collection.GetItem(i)->GetName() == name)
            return i;
    for (int i = hint - 1; i >= qMax(0, hint - 5); --i)
        if (collection.GetItem(i)->GetName() == name)
            return i;
    return fullScan();
}

QString MaskSecretLiterals(const QString &text, const QStringList &secrets)
{
    QString result = text;
    for (const QString &secret : secrets) {
        // An empty secret would search for N'' and turn every empty literal in the script into a
        // masked one.
        if (secret.isEmpty())
            continue;
        // Matches the secret only as a complete literal, quoted and escaped as in a script. With
        // the secret abc, N'abc' is replaced, while abc inside a longer name or literal is left
        // alone.
        result.replace(QLatin1String("N'") + EscapeSingleQuotesW(secret) + QLatin1Char('\''),
                       QStringLiteral("N'********'"));
    }
    return result;
}

void ExecuteScriptMasked(TMSHost &host, const QString &script, const QStringList &secrets,
                         bool inConfirmedTransaction)
{
    if (secrets.isEmpty()) {
        host.ExecuteScriptWithEvents(script, inConfirmedTransaction);
        return;
    }
    // Prepared before running, since every way out below, success included, stores it as the
    // host's last script.
    const QString masked = MaskSecretLiterals(script, secrets).trimmed();
    try {
        // The hooks that run before the commit see the masked text only.
        host.ExecuteScriptWithEvents(script, inConfirmedTransaction, masked);
    } catch (kv::EDbError &e) {
        host.LastScript = masked;
        // The server may quote a secret back bare, in the message and in
        // each diagnostic record.
        e.EditTexts([&secrets](const QString &text) {
            QString result = MaskSecretLiterals(text, secrets);
            // Follows the literal pass, so whole literals are already replaced and this catches
            // the remaining bare occurrences.
            for (const QString &secret : secrets)
                if (!secret.isEmpty())
                    result.replace(secret, QStringLiteral("********"));
            return result;
        });
        // Rethrows the same exception object, which was caught by reference, so the caller sees
        // the edited texts.
        throw;
    } catch (Exception &e) {
        host.LastScript = masked;
        e.SetMessage(MaskSecretLiterals(e.Message(), secrets));
        throw;
    } catch (...) {
        host.LastScript = masked;
        throw;
    }
    host.LastScript = masked;
}

// ---- Fixed server roles ----------------------------------------------------

QString FixedServerRoleName(int index)
{
    // The order carries meaning: bulkadmin stands last so that LastFixedServerRoleIndex can leave
    // it out by stopping at 6. The names also serve as column names when logins are loaded.
    static const char *const names[kMSFixedServerRoleCount] = {
        "sysadmin",     "securityadmin", "serveradmin", "setupadmin",
        "processadmin", "diskadmin",     "dbcreator",   "bulkadmin",
    };
    // An index out of range gives an empty name instead of reading past the table.
    if (index < 0 || index >= kMSFixedServerRoleCount)
        return QString();
    return QString::fromLatin1(names[index]);
}

int LastFixedServerRoleIndex(int serverVersion)
{
    // The last valid index, not a count, so loops over the roles have to include it.
    return SupportsBulkAdminRole(serverVersion) ? 7 : 6;
}
