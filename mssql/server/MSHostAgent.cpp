/*
 * Reads SQL Server Agent objects from msdb and writes the Transact-SQL that adds, changes or drops
 * them. A collection gives the listing query and the key of a row, an item's LoadFromDataSet takes
 * the row into its fields, and GetScript later builds its calls from IsNew and the modified mark.
 * A pending rename is held beside the name the server knows, so that an update call can give both.
 * A job owns lists of steps, schedules and servers, which it scripts before building its own call,
 * because scripting the steps can renumber them and move the start step.
 */
#include "mssql/server/MSHostAgent.h"

#include "metadata/BaseMetaTypes.h"
#include "metadata/MetaUtils.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLHost.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLScriptBlocks.h"
#include "mssql/MSSQLVersions.h"

#include <algorithm>

namespace
{

// N'...' for a text, NULL for an empty one.
QString nlitOrNull(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("N'%1'").arg(EscapeSingleQuotesW(text));
}

// A job child outside a list has no job and therefore no host. Giving 0 for a missing host lets
// callers hand the result straight to the version tests without checking the pointer first.
int hostVersion(const TMSHost *host)
{
    return host ? host->ServerVersion : 0;
}

// The msdb listing procedure: every object, or the one that `parameter`
// names when `name` is given.
QString helpCall(const char *procedure, const char *parameter, const QString &name)
{
    QString sql = QStringLiteral("EXEC msdb..") + QLatin1String(procedure);
    // Quotes in the name are doubled so that it stays inside its literal: a job called Day's end
    // is asked for as @job_name = N'Day''s end'.
    if (!name.isEmpty())
        sql += QStringLiteral(" %1 = N'%2'").arg(QLatin1String(parameter), EscapeSingleQuotesW(name));
    return sql;
}

// The number a list keyed by id names an item by; a key that is not a
// number names no item.
qint64 idKey(const QString &name)
{
    bool ok = false;
    // The text is parsed and callers format the number back into their SQL, so nothing but a whole
    // number can reach the unquoted WHERE clause. Blanks around it are accepted, while an empty
    // key fails the parse and throws ENoItem.
    const qint64 id = name.trimmed().toLongLong(&ok);
    if (!ok)
        throw ENoItem(FormatMetaLocalizedString(
            QStringLiteral("SNoItem"), QStringLiteral("Item '%s' is not found in collection."), {name}));
    return id;
}

// Marked as not returning so that the methods which merely raise it, although declared to return a
// QString, need no return statement.
[[noreturn]] void RaiseAbstractOperation(const char *what)
{
    throw EMSAbstractError(QStringLiteral("Abstract operation %1 called.").arg(QLatin1String(what)));
}

} // namespace

// ---- Categories ------------------------------------------------------------

void CategoryClassAndType(TMSCategoryKind kind, QString &categoryClass, QString &categoryType)
{
    // Gives the words the msdb category procedures take. Adding a category needs both class and
    // type, while updating and deleting one need the class alone. A kind outside the list falls in
    // with local jobs, so both strings are set on every path.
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

// Copies the server's name and the pending one separately, so a copy of a half-renamed category
// still produces the same sp_update_category call as its source.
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

// A new category is scripted through GetCreateScript and an existing one as a rename. The script
// stays empty when the item is marked modified but no new name is pending, which happens after
// SetName has gone back to the server's name.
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
                     .arg(EscapeSingleQuotesW(cls), EscapeSingleQuotesW(CategoryName),
                          EscapeSingleQuotesW(NewCategoryName));
    }
}

void TMSCategory::GetCreateScript(QString &script)
{
    QString cls, type;
    // The class and type come from CategoryKind, so a multi-server job category is added as
    // N'JOB', N'MULTI-SERVER'. The display name is used because here no server-side name has to be
    // matched.
    CategoryClassAndType(CategoryKind, cls, type);
    script =
        QStringLiteral("EXEC msdb..sp_add_category N'%1', N'%2', N'%3'\r\nGO")
            .arg(EscapeSingleQuotesW(cls), EscapeSingleQuotesW(type), EscapeSingleQuotesW(GetDisplayName()));
}

void TMSCategory::LoadFromDataSet(const kv::DbRow &row, void *context)
{
    TMSBaseHostItem::LoadFromDataSet(row, context);
    // A reload discards a rename that was not applied. Otherwise GetDisplayName would go on
    // showing the pending name over the one just read.
    NewCategoryName.clear();
    CategoryId = row.AsInteger(QStringLiteral("category_id"));
    CategoryName = row.AsTrimmedString(QStringLiteral("name"));
    const int cls = row.AsInteger(QStringLiteral("category_class"));
    // The class settles alerts and operators by itself. For the rest the type column matters:
    // class 1 with type 2 gives a multi-server job category, class 1 with type 1 a local one.
    if (cls == 2)
        CategoryKind = msckAlert;
    else if (cls == 3)
        CategoryKind = msckOperator;
    else
        CategoryKind =
            row.AsInteger(QStringLiteral("category_type")) == 2 ? msckMultiServerJob : msckLocalJob;
}

// The pending name wins over the server's, so lists show a rename as soon as it is typed. Code
// that must address the category on the server uses CategoryName instead.
QString TMSCategory::GetDisplayName() const
{
    return NewCategoryName.isEmpty() ? CategoryName : NewCategoryName;
}

// A new category takes the name directly, as the server has no older one to keep. For an existing
// one named A, setting B makes B pending and marks the item modified; setting A again drops the
// pending name but leaves the mark, and GetScript then has nothing to write.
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

// Called once the rename has reached the server: the pending name becomes the known one and is
// cleared, so the next script does not rename again.
void TMSCategory::ApplyRename()
{
    TMSBaseHostItem::ApplyRename();
    if (!NewCategoryName.isEmpty()) {
        CategoryName = NewCategoryName;
        NewCategoryName.clear();
    }
}

// Name must be filled before a refresh, since the base class reads the category by it. An empty
// one is reported as a missing item, under the display name because that is what the user sees.
void TMSCategory::Refresh()
{
    if (Name.isEmpty())
        throw ENoItem(FormatMetaLocalizedString(QStringLiteral("SNoItem"),
                                                QStringLiteral("Item '%s' is not found in collection."),
                                                {GetDisplayName()}));
    TMSBaseHostItem::Refresh();
}

// The server still has the old name, so dropping the pending one makes the display name agree with
// it again.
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
    return sql + QStringLiteral(" WHERE category_id = %1").arg(idKey(name));
}

// sp_delete_category finds a category by class and name, so the class is worked out from the kind.
// The display name serves just as a fallback when no server name is held.
QString TMSCategories::GetDropScript(int index)
{
    auto *category = static_cast<TMSCategory *>(GetItem(index));
    QString cls, type;
    CategoryClassAndType(category->CategoryKind, cls, type);
    // The name the category has on the server, not a pending new one.
    const QString name =
        category->CategoryName.isEmpty() ? category->GetDisplayName() : category->CategoryName;
    return QStringLiteral("EXEC msdb..sp_delete_category N'%1', N'%2'\r\nGO")
        .arg(EscapeSingleQuotesW(cls), EscapeSingleQuotesW(name));
}

// The key is the id, not the name, so a rename does not change it and GetSelectSQL can find the
// same row again through idKey.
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
        // The display name of the source, pending or not, is taken as the new name of the copy,
        // unlike the other fields, which are copied one for one.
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
    // The server's name is put in NewName as well as in whatever the base class reads, in keeping
    // with SetName, which also stores its value there.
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
    SetNameKeptInNewName(value);
}

// Target servers have no add or update call here. An unchanged one gives an empty script, so it
// can take part in scripting a whole list, while a new or modified one throws instead of being
// skipped in silence.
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
    return helpCall("sp_help_targetserver", "@server_name", name);
}

QString TMSTargetServers::GetDropScript(int index)
{
    return QStringLiteral("EXEC msdb..sp_delete_targetserver @server_name = N'%1'\r\nGO\r\n")
        .arg(EscapeSingleQuotesW(GetItem(index)->GetDisplayName()));
}

QString TMSTargetServers::KeyFromDataSet(const kv::DbRow &row)
{
    return row.AsTrimmedString(QStringLiteral("server_name"));
}

// ---- Schedule frequency ----------------------------------------------------

void TMSScheduleFrequency::LoadFrequency(const kv::DbRow &row)
{
    // The Agent keeps a date and a time as two packed integers, a date as yyyymmdd. The half that
    // a column does not hold is passed as 0, so a date is unpacked without a time and a time
    // without a date.
    StartDate = PackedToDateTime(row.AsInteger(QStringLiteral("active_start_date")), 0);
    // An end date in the year 9999 stands for a schedule without an end: 99991231 is not below
    // 99990000 and becomes an empty EndDate, while 20301231 is kept. ScheduleFrequencyClause turns
    // an empty end date back into 99991231.
    const int endDate = row.AsInteger(QStringLiteral("active_end_date"));
    EndDate = endDate < 99990000 ? PackedToDateTime(endDate, 0) : TMSAgentDateTime();
    StartTime = PackedToDateTime(0, row.AsInteger(QStringLiteral("active_start_time")));
    EndTime = PackedToDateTime(0, row.AsInteger(QStringLiteral("active_end_time")));

    switch (row.AsInteger(QStringLiteral("freq_subday_type"))) {
    case 8:
        SubdayKind = mssdHours;
        break;
    case 4:
        SubdayKind = mssdMinutes;
        break;
    default:
        SubdayKind = mssdOnce;
        break;
    }
    SubdayInterval = row.AsInteger(QStringLiteral("freq_subday_interval"));

    // One freq_type column is split over two fields: ScheduleKind tells what starts the job and
    // Recurrence how it repeats. Types 1, 64 and 128 are kinds of their own and the rest count as
    // recurring, so Recurrence means something just for those.
    const int freqType = row.AsInteger(QStringLiteral("freq_type"));
    switch (freqType) {
    case 64:
        ScheduleKind = msskAgentStart;
        break;
    case 128:
        ScheduleKind = msskIdle;
        break;
    case 1:
        ScheduleKind = msskOnce;
        break;
    default:
        ScheduleKind = msskRecurring;
        break;
    }
    Recurrence = freqType == 8 ? msrcWeekly : (freqType == 16 || freqType == 32) ? msrcMonthly : msrcDaily;

    const int freqInterval = row.AsInteger(QStringLiteral("freq_interval"));
    const bool recurring = ScheduleKind == msskRecurring;
    // The repeat count sits in different columns. A daily schedule has it in freq_interval,
    // whereas weekly and monthly ones need freq_interval for the days and keep the count in
    // freq_recurrence_factor. With freq_type 8 and factor 2, Interval becomes 2 and freq_interval
    // is read as the week day mask.
    Interval = 0;
    if (recurring)
        Interval =
            Recurrence == msrcDaily ? freqInterval : row.AsInteger(QStringLiteral("freq_recurrence_factor"));
    WeekDays = recurring && Recurrence == msrcWeekly ? WeekDaysFromAgentMask(freqInterval) : TMSWeekDays();
    // Cleared before the monthly cases so that a reload as another kind leaves no old day behind.
    // A MonthDay above 0 is also what makes the clause builder choose freq_type 16 rather than 32.
    MonthDay = 0;
    RelativeDay = 0;
    RelativeWeek = 0;
    if (recurring && Recurrence == msrcMonthly) {
        if (freqType == 16) {
            MonthDay = freqInterval;
        } else {
            // The column counts from 1 and the field from 0, so values 1 to 10 are stored as 0 to
            // 9. A value outside that range leaves the 0 set above.
            if (freqInterval >= 1 && freqInterval <= 10)
                RelativeDay = quint8(freqInterval - 1);
            // The column holds a single bit and the field its position: 1, 2, 4, 8 and 16 become 0
            // to 4. ScheduleFrequencyClause undoes this with a shift, so position 4 is written as
            // 16 again.
            switch (row.AsInteger(QStringLiteral("freq_relative_interval"))) {
            case 2:
                RelativeWeek = 1;
                break;
            case 4:
                RelativeWeek = 2;
                break;
            case 8:
                RelativeWeek = 3;
                break;
            case 16:
                RelativeWeek = 4;
                break;
            default:
                RelativeWeek = 0;
                break;
            }
        }
    }
    DateCreated = row.AsDateTime(QStringLiteral("date_created"));
}

// The inverse of LoadFrequency. It returns the parameters that follow @freq_type, beginning with
// their own comma, and hands the type back through freqType because the callers print it ahead of
// the clause. Agent start and idle schedules have no further parameters and give an empty string,
// so the statement closes right after the type.
QString ScheduleFrequencyClause(const TMSScheduleFrequency &f, int &freqType)
{
    switch (f.ScheduleKind) {
    case msskAgentStart:
        freqType = 64;
        return QString();
    case msskIdle:
        freqType = 128;
        return QString();
    case msskOnce:
        freqType = 1;
        return QStringLiteral(",\r\n  @active_start_date = %1,\r\n  @active_start_time = %2")
            .arg(DateToPackedInt(f.StartDate))
            .arg(TimeToPackedInt(f.StartTime));
    case msskRecurring:
    default:
        break;
    }
    int freqInterval = 0, relative = 0, factor = 0;
    switch (f.Recurrence) {
    case msrcWeekly:
        freqType = 8;
        freqInterval = WeekDaysToAgentMask(f.WeekDays);
        factor = f.Interval;
        break;
    case msrcMonthly:
        // A positive MonthDay means a fixed day of the month; with 0 the relative day and week are
        // used. RelativeDay 1 with RelativeWeek 2 gives freq_interval 2 and relative interval 4.
        // The qMin holds the shift at 16, the highest value LoadFrequency knows.
        if (f.MonthDay > 0) {
            freqType = 16;
            freqInterval = f.MonthDay;
        } else {
            freqType = 32;
            freqInterval = f.RelativeDay + 1;
            relative = 1 << qMin<int>(f.RelativeWeek, 4);
        }
        factor = f.Interval;
        break;
    case msrcDaily:
    default:
        freqType = 4;
        freqInterval = f.Interval;
        break;
    }
    // The interval is passed on just for hours and minutes. A schedule that runs once a day gets
    // 0, even if SubdayInterval still holds a number from an earlier choice or from loading.
    int subdayType = 1, subdayInterval = 0;
    if (f.SubdayKind == mssdHours) {
        subdayType = 8;
        subdayInterval = f.SubdayInterval;
    } else if (f.SubdayKind == mssdMinutes) {
        subdayType = 4;
        subdayInterval = f.SubdayInterval;
    }
    // An end date that packs to 0 is one that was never set, and 99991231 is the value
    // LoadFrequency reads as no end.
    const int endDate = DateToPackedInt(f.EndDate) > 0 ? DateToPackedInt(f.EndDate) : 99991231;
    const int endTime = f.SubdayKind == mssdOnce ? 0 : TimeToPackedInt(f.EndTime);
    return QStringLiteral(
               ",\r\n  @freq_interval = %1,\r\n  @freq_subday_type = %2,\r\n  @freq_subday_interval = %3,"
               "\r\n  @freq_relative_interval = %4,\r\n  @freq_recurrence_factor = %5,"
               "\r\n  @active_start_date = %6,\r\n  @active_end_date = %7,"
               "\r\n  @active_start_time = %8,\r\n  @active_end_time = %9")
        .arg(freqInterval)
        .arg(subdayType)
        .arg(subdayInterval)
        .arg(relative)
        .arg(factor)
        .arg(DateToPackedInt(f.StartDate))
        .arg(endDate)
        .arg(TimeToPackedInt(f.StartTime))
        .arg(endTime);
}

// ---- Shared schedules ------------------------------------------------------

namespace
{

QString sharedScheduleCall(const TMSScheduleFrequency &f, const QString &identification, bool isNew)
{
    int freqType = 0;
    // The clause must be built in a statement of its own, as that call fills freqType. Inside the
    // arg() list below, the order of evaluation would not guarantee that the type is set before it
    // is printed.
    const QString clause = ScheduleFrequencyClause(f, freqType);
    return QStringLiteral("EXEC msdb..%1\r\n  %2,\r\n  @enabled = %3,\r\n  @freq_type = %4%5\r\nGO")
        .arg(isNew ? QStringLiteral("sp_add_schedule") : QStringLiteral("sp_update_schedule"), identification,
             QString::number(f.Enabled ? 1 : 0), QString::number(freqType), clause);
}

} // namespace

void TMSSharedSchedule::Assign(const TPersistent *source)
{
    TMSBaseHostItem::Assign(source);
    if (const auto *s = dynamic_cast<const TMSSharedSchedule *>(source)) {
        AssignFrequency(*s);
        ScheduleId = s->ScheduleId;
        ScheduleName = s->ScheduleName;
    }
}

// An existing schedule is addressed by its id, so a rename and a change of frequency fit in one
// sp_update_schedule call. @new_name is added just when the display name differs from
// ScheduleName; a new schedule has no id yet and is identified by its name.
void TMSSharedSchedule::GetScript(bool &useTransaction, QString &script)
{
    useTransaction = true;
    script.clear();
    if (!IsNew && !GetModified())
        return;
    QString identification;
    if (IsNew)
        identification = QStringLiteral("@schedule_name = N'%1'").arg(EscapeSingleQuotesW(GetDisplayName()));
    else if (ScheduleName != GetDisplayName())
        identification = QStringLiteral("@schedule_id = %1,\r\n  @new_name = N'%2'")
                             .arg(QString::number(ScheduleId), EscapeSingleQuotesW(GetDisplayName()));
    else
        identification = QStringLiteral("@schedule_id = %1").arg(ScheduleId);
    script = sharedScheduleCall(*this, identification, IsNew);
}

// Scripts the schedule as if it did not exist, by name and without the id, whatever the state of
// IsNew and the modified mark.
void TMSSharedSchedule::GetCreateScript(QString &script)
{
    script = sharedScheduleCall(
        *this, QStringLiteral("@schedule_name = N'%1'").arg(EscapeSingleQuotesW(GetDisplayName())), true);
}

void TMSSharedSchedule::LoadFromDataSet(const kv::DbRow &row, void *context)
{
    TMSBaseHostItem::LoadFromDataSet(row, context);
    ScheduleId = row.AsInteger(QStringLiteral("schedule_id"));
    ScheduleName = row.AsTrimmedString(QStringLiteral("name"));
    NewName.clear();
    Enabled = row.AsInteger(QStringLiteral("enabled")) > 0;
    LoadFrequency(row);
}

QString TMSSharedSchedule::GetDisplayName() const
{
    return NewName.isEmpty() ? ScheduleName : NewName;
}

// For an existing schedule a changed name is kept as pending and marks the item modified. Setting
// it to the name on the server is harmless: GetScript then finds both names equal and leaves
// @new_name out.
void TMSSharedSchedule::SetName(const QString &value)
{
    if (IsNew) {
        NewName = value;
        return;
    }
    if (value != NewName) {
        NewName = value;
        SetModified(true);
    }
}

// NewName stays filled and now equals ScheduleName, so the display name does not change and the
// next update carries no rename.
void TMSSharedSchedule::ApplyRename()
{
    if (!NewName.isEmpty())
        ScheduleName = NewName;
}

// A schedule without an id has no row on the server, and asking for one would fail as a missing
// item.
void TMSSharedSchedule::Refresh()
{
    if (ScheduleId > 0)
        TMSBaseHostItem::Refresh();
}

QString TMSSharedSchedules::GetSelectSQL(const QString &name, bool refresh)
{
    const QString sql = QStringLiteral("SELECT * FROM msdb..sysschedules WHERE schedule_id is not null");
    if (name.isEmpty())
        return sql + QStringLiteral(" ORDER BY name");
    return sql + QStringLiteral(" and schedule_id = %1").arg(idKey(name));
}

QString TMSSharedSchedules::GetDropScript(int index)
{
    const auto *s = static_cast<TMSSharedSchedule *>(GetItem(index));
    return QStringLiteral("EXEC msdb..sp_delete_schedule @schedule_id = %1 \r\nGO").arg(s->ScheduleId);
}

// Formatted from the integer, so the key is plain digits that idKey can parse when a single
// schedule is read again.
QString TMSSharedSchedules::KeyFromDataSet(const kv::DbRow &row)
{
    return QString::number(row.AsInteger(QStringLiteral("schedule_id")));
}

// ---- Job children ----------------------------------------------------------

QString TMSJobSubItem::GetScript()
{
    RaiseAbstractOperation("TMSJobSubItem.GetScript");
}

// The derived classes call this last, after filling their fields: it declares the child equal to
// the server's copy, and an edit made afterwards marks it again.
void TMSJobSubItem::LoadFromDataSet(const kv::DbRow &, void *)
{
    IsNew = false;
    Modified = false;
}

// An existing child keeps Name, by which the server knows it, and holds the new one in NewName. A
// new child has no server name to keep and takes the value directly, without being marked
// modified, because IsNew is enough to script it.
void TMSJobSubItem::SetName(const QString &value)
{
    if (value == GetDisplayName())
        return;
    if (IsNew) {
        Name = value;
        return;
    }
    NewName = value;
    Modified = true;
}

TMSJobSubCol *TMSJobSubItem::GetSubCollection() const
{
    return dynamic_cast<TMSJobSubCol *>(GetCollection());
}

// The job is reached through the owning list, so a child that stands alone has none. The host and
// job name lookups build on this and give null or an empty text in that case.
TMSJob *TMSJobSubItem::GetJob() const
{
    TMSJobSubCol *c = GetSubCollection();
    return c ? c->Job() : nullptr;
}

TMSHost *TMSJobSubItem::GetHost() const
{
    TMSJob *job = GetJob();
    return job ? job->GetHost() : nullptr;
}

QString TMSJobSubItem::GetJobName() const
{
    TMSJob *job = GetJob();
    return job ? job->GetDisplayName() : QString();
}

void TMSJobSubItem::Assign(const TPersistent *source)
{
    if (const auto *c = dynamic_cast<const TMSJobSubItem *>(source)) {
        Name = c->Name;
        NewName = c->NewName;
        IsNew = c->IsNew;
        Modified = c->Modified;
        return;
    }
    TCollectionItem::Assign(source);
}

QString TMSJobSubCol::GetDropScript(int)
{
    RaiseAbstractOperation("TMSJobSubCol.GetDropScript");
}

// Position is the index the next row belongs at. LoadFromDataSet sets it to 0 before the first
// row, and each row placed here moves it on by one.
TMSJobSubItem *TMSJobSubCol::AddFromDataSet(const kv::DbRow &row)
{
    const QString key = row.AsTrimmedString(KeyFieldName());
    TMSJobSubItem *item = FindOrInsert(Position, key);
    ++Position;
    item->LoadFromDataSet(row, nullptr);
    return item;
}

// The drops of deleted children come first, so that an item added under the name of a deleted one
// does not collide with it. Children without changes give an empty part, which is skipped to leave
// no blank gaps.
QString TMSJobSubCol::GetScript()
{
    QString script = PendingDropScript;
    for (int i = 0; i < Count(); ++i) {
        const QString part = GetItem(i)->GetScript();
        if (part.isEmpty())
            continue;
        if (!script.isEmpty())
            script += QStringLiteral("\r\n");
        script += part;
    }
    return script;
}

// Existing children are matched to the rows by key and reused, and leftovers are cut from the end.
// With children A, B, C and rows B, D, B moves to the front, D is inserted after it and Position
// ends at 2, so C and then A are deleted. Pending drops are forgotten, since the list now shows
// what the server has.
void TMSJobSubCol::LoadFromDataSet(const kv::DbResultSet &set)
{
    PendingDropScript.clear();
    Position = 0;
    for (qsizetype r = 0; r < set.RowCount(); ++r)
        AddFromDataSet(kv::DbRow(set, r));
    while (Count() > Position)
        Delete(Count() - 1);
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->Modified = false;
}

TMSJobSubItem *TMSJobSubCol::InsertItem(int index)
{
    // Add appends, so an index before the end needs a move afterwards. An index outside the list
    // leaves the new child last.
    TCollectionItem *item = Add();
    if (index >= 0 && index < Count() - 1)
        MoveInList(Count() - 1, index);
    return static_cast<TMSJobSubItem *>(item);
}

TMSJobSubItem *TMSJobSubCol::FindByName(const QString &key) const
{
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->GetName().compare(key, Qt::CaseInsensitive) == 0)
            return GetItem(i);
    return nullptr;
}

TMSJobSubItem *TMSJobSubCol::FindByDisplayName(const QString &text) const
{
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->GetDisplayName().compare(text, Qt::CaseInsensitive) == 0)
            return GetItem(i);
    return nullptr;
}

// The two bounds differ because an insert may go one past the last child, while a move must stay
// on an existing index. The key name is set for found children too, which brings its letter case
// in line with the server's, as FindByName ignores case.
TMSJobSubItem *TMSJobSubCol::FindOrInsert(int index, const QString &key)
{
    TMSJobSubItem *item = FindByName(key);
    if (!item) {
        item = InsertItem(qBound(0, index, Count()));
    } else if (item->GetIndex() != index) {
        // Moved, not copied: the child keeps what it holds.
        item->SetIndex(qBound(0, index, Count() - 1));
    }
    item->SetKeyName(key);
    return item;
}

// The drop call has to be written before the child is deleted, as GetDropScript reads its names
// and ids through the index. A new child was never on the server and leaves no call. The collected
// calls are emitted by the list's GetScript.
void TMSJobSubCol::DeleteItem(int index, bool withScript)
{
    TMSJobSubItem *item = GetItem(index);
    if (withScript && !item->IsNew) {
        if (!PendingDropScript.isEmpty())
            PendingDropScript += QStringLiteral("\r\n");
        PendingDropScript += GetDropScript(index);
    }
    Delete(index);
}

// Replaces the children with copies of the source's. The update bracket is closed on the failing
// path as well, or the list would stay locked in its updating state. Pending drops are copied
// after the items, so that the copy scripts the same deletions.
void TMSJobSubCol::Assign(const TPersistent *source)
{
    const auto *other = dynamic_cast<const TCollection *>(source);
    if (!other) {
        TCollection::Assign(source);
        return;
    }
    BeginUpdate();
    try {
        Clear();
        for (int i = 0; i < other->Count(); ++i)
            Add()->Assign(other->GetItem(i));
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
    if (const auto *sub = dynamic_cast<const TMSJobSubCol *>(source))
        PendingDropScript = sub->PendingDropScript;
}

// ---- Job schedules ---------------------------------------------------------

void TMSSchedule::Assign(const TPersistent *source)
{
    TMSJobSubItem::Assign(source);
    if (const auto *s = dynamic_cast<const TMSSchedule *>(source)) {
        AssignFrequency(*s);
        ScheduleId = s->ScheduleId;
        NextRun = s->NextRun;
        Description = s->Description;
    }
}

// A schedule id of 0 marks one that does not exist on the server yet. An id on a new child means
// an existing shared schedule that is to be attached to this job.
QString TMSSchedule::GetScript()
{
    if (!Modified && !IsNew)
        return QString();
    return BuildJobScheduleScript(ScheduleId == 0, IsNew, Modified);
}

void TMSSchedule::LoadFromDataSet(const kv::DbRow &row, void *context)
{
    ScheduleId = row.AsInteger(QStringLiteral("schedule_id"));
    Name = row.AsTrimmedString(QStringLiteral("schedule_name"));
    Description = row.AsString(QStringLiteral("schedule_description"));
    Enabled = row.AsInteger(QStringLiteral("enabled")) > 0;
    LoadFrequency(row);
    // Next run date and time are two packed columns that make one moment, unlike the start and end
    // fields of the frequency, which hold one half each.
    NextRun = PackedToDateTime(row.AsInteger(QStringLiteral("next_run_date")),
                               row.AsInteger(QStringLiteral("next_run_time")));
    NewName.clear();
    TMSJobSubItem::LoadFromDataSet(row, context);
}

void TMSSchedule::SetName(const QString &value)
{
    if (IsNew) {
        Name = value;
        return;
    }
    // Going back to the server's name drops the pending rename. A modified mark set before
    // remains, so the schedule is still updated, but without @new_name.
    if (value == Name) {
        NewName.clear();
        return;
    }
    NewName = value;
    Modified = true;
}

// Chooses between three calls. No id means sp_add_jobschedule; an id on a new child means
// sp_attach_schedule on 2005 and later, followed by the update when the schedule was also edited;
// an existing child gets the update alone. Before 2005 a new child is added even if it has an id.
// TMSJob::GetCreateScript passes noId as true to force the add form.
QString TMSSchedule::BuildJobScheduleScript(bool noId, bool isNew, bool modified) const
{
    const QString job = EscapeSingleQuotesW(GetJobName());
    const QString name = EscapeSingleQuotesW(GetName());
    // The rename goes into the update call alone: @name must still be the name the server knows,
    // with the new one beside it.
    const QString rename = !NewName.isEmpty() && NewName != Name
                               ? QStringLiteral(",\r\n  @new_name = N'%1'").arg(EscapeSingleQuotesW(NewName))
                               : QString();
    int freqType = 0;
    const QString clause = ScheduleFrequencyClause(*this, freqType);
    const QString update =
        QStringLiteral("EXEC msdb..sp_update_jobschedule @job_name = N'%1',\r\n  @name = N'%2'%3,"
                       "\r\n  @enabled = %4,\r\n  @freq_type = %5%6\r\nGO")
            .arg(job, name, rename, QString::number(Enabled ? 1 : 0), QString::number(freqType), clause);
    if (!noId && isNew && IsServer2005OrLater(hostVersion(GetHost()))) {
        // The name goes into a comment, on one line and unable to close it.
        QString script =
            QStringLiteral(
                "EXEC msdb..sp_attach_schedule @job_name = N'%1',\r\n  @schedule_id = %2 /* %3 */\r\nGO")
                .arg(job, QString::number(ScheduleId), OneLine(GetName()));
        if (modified)
            script += QStringLiteral("\r\n\r\n") + update;
        return script;
    }
    if (noId || isNew)
        return QStringLiteral(
                   "EXEC msdb..sp_add_jobschedule @job_name = N'%1',\r\n  @name = N'%2',\r\n  @enabled = %3,"
                   "\r\n  @freq_type = %4%5\r\nGO")
            .arg(job, name, QString::number(Enabled ? 1 : 0), QString::number(freqType), clause);
    return update;
}

QString TMSSchedules::GetDropScript(int index)
{
    const auto *s = static_cast<TMSSchedule *>(GetItem(index));
    const QString job = EscapeSingleQuotesW(s->GetJobName());
    // From 2005 on a schedule can serve several jobs, so it is detached by its id and goes on
    // existing for the others. Older servers keep it with the job, where it is deleted by name.
    if (IsServer2005OrLater(hostVersion(s->GetHost())))
        return QStringLiteral(
                   "EXEC msdb..sp_detach_schedule @job_name = N'%1',\r\n  @schedule_id = %2\r\nGO\r\n")
            .arg(job, QString::number(s->ScheduleId));
    return QStringLiteral("EXEC msdb..sp_delete_jobschedule @job_name = N'%1', @name = N'%2'\r\nGO")
        .arg(job, EscapeSingleQuotesW(s->GetDisplayName()));
}

// ---- Job steps -------------------------------------------------------------

namespace
{

// The position of a word is the value of its TMSJobStepSubsystem, in both directions. A reordered
// or inserted word therefore needs the same change in the enumeration and in the loop bound of
// JobStepSubsystemFromWord.
const char *const kSubsystemWords[] = {"ACTIVESCRIPTING", "CMDEXEC",         "DISTRIBUTION", "SNAPSHOT",
                                       "LOGREADER",       "MERGE",           "TSQL",         "QueueReader",
                                       "ANALYSISQUERY",   "ANALYSISCOMMAND", "SSIS",         "PowerShell"};

// The leading decimal digits of a text; 0 when it starts with none.
int leadingNumber(const QString &text)
{
    int n = 0, i = 0;
    // At most nine digits are read, which keeps the sum at 999999999 or less and inside an int.
    // The test below 128 is needed because isDigit also accepts the digits of other scripts, for
    // which subtracting '0' would give nonsense.
    while (i < text.size() && text.at(i).isDigit() && text.at(i).unicode() < 128 && i < 9)
        n = n * 10 + (text.at(i++).unicode() - '0');
    return n;
}

// An action column: "3 (Go to the next step)" and the like.
TMSJobStepAction actionFromText(const QString &text)
{
    // The server counts the actions from 1 and the enumeration from 0, so the text in the example
    // gives 2; TMSJobStep::GetScript adds the 1 back. Text without a leading number, or one
    // outside 1 to 4, falls back to quitting with success.
    const QString first = text.trimmed().section(QLatin1Char(' '), 0, 0);
    bool ok = false;
    const int v = first.toInt(&ok) - 1;
    return ok && v >= 0 && v <= 3 ? TMSJobStepAction(v) : msjaQuitSuccess;
}

QString nullIfNegative(qint32 v)
{
    return v < 0 ? QStringLiteral("NULL") : QString::number(v);
}

// The proxy names of the host by id, read without loading what is loaded.
QString proxyNameById(TMSHost *host, int proxyId)
{
    if (!host || proxyId <= 0)
        return QString();
    TMSProxies *proxies = host->Proxies();
    if (!proxies)
        return QString();
    // The first step with a proxy loads the whole list, and later steps find it loaded. An id that
    // is not in the list gives an empty name, the same as a step without a proxy.
    if (!proxies->IsLoaded())
        proxies->LoadAll();
    for (int i = 0; i < proxies->Count(); ++i) {
        auto *p = static_cast<TMSProxy *>(proxies->GetItem(i));
        if (p->ProxyId == proxyId)
            return p->GetDisplayName();
    }
    return QString();
}

} // namespace

TMSJobStepSubsystem JobStepSubsystemFromWord(const QString &word)
{
    // Both sides are compared in upper case, because the table holds some words in mixed case. DTS
    // is the older word for the same subsystem as SSIS. An unknown word counts as TSQL, which is
    // why the loop can pass over that entry.
    const QString w = word.trimmed().toUpper();
    if (w == QLatin1String("DTS") || w == QLatin1String("SSIS"))
        return msjsSSIS;
    for (int i = 0; i < 12; ++i)
        if (i != msjsTSQL && w == QString::fromLatin1(kSubsystemWords[i]).toUpper())
            return TMSJobStepSubsystem(i);
    return msjsTSQL;
}

QString JobStepSubsystemWord(TMSJobStepSubsystem subsystem)
{
    return QString::fromLatin1(kSubsystemWords[subsystem <= msjsPowerShell ? subsystem : msjsTSQL]);
}

// A new step's LoadedStepId follows its number, so numbering it never looks like a renumbering.
// For an existing step LoadedStepId stays at the server's number, and the difference is what tells
// TMSJobSteps::GetScript that the steps have to be rebuilt.
void TMSJobStep::SetStepId(qint32 value)
{
    if (IsNew)
        LoadedStepId = value;
    else if (value != m_stepId)
        Modified = true;
    m_stepId = value;
}

void TMSJobStep::SetOnSuccessStepId(qint32 value)
{
    if (value != m_onSuccessStepId)
        Modified = true;
    m_onSuccessStepId = value;
}

void TMSJobStep::SetOnFailStepId(qint32 value)
{
    if (value != m_onFailStepId)
        Modified = true;
    m_onFailStepId = value;
}

void TMSJobStep::SetLogToTable(bool value)
{
    if (value != LogToTable)
        Modified = true;
    LogToTable = value;
}

void TMSJobStep::Assign(const TPersistent *source)
{
    TMSJobSubItem::Assign(source);
    if (const auto *s = dynamic_cast<const TMSJobStep *>(source)) {
        LoadedStepId = s->LoadedStepId;
        Subsystem = s->Subsystem;
        RetryInterval = s->RetryInterval;
        RetryAttempts = s->RetryAttempts;
        CmdExecSuccessCode = s->CmdExecSuccessCode;
        LastRunRetries = s->LastRunRetries;
        LastRunDuration = s->LastRunDuration;
        DatabaseName = s->DatabaseName;
        Server = s->Server;
        DatabaseUserName = s->DatabaseUserName;
        OsRunPriority = s->OsRunPriority;
        OutputFileName = s->OutputFileName;
        Command = s->Command;
        LastRun = s->LastRun;
        LastRunOutcome = s->LastRunOutcome;
        OnSuccessAction = s->OnSuccessAction;
        OnFailAction = s->OnFailAction;
        OverwriteOutputFile = s->OverwriteOutputFile;
        IncludeStepOutputInHistory = s->IncludeStepOutputInHistory;
        LogToTable = s->LogToTable;
        OverwriteTableLog = s->OverwriteTableLog;
        ProxyName = s->ProxyName;
        // The three numbers are written to the fields directly: their setters would mark the copy
        // modified, or overwrite its LoadedStepId, depending on IsNew.
        m_stepId = s->m_stepId;
        m_onSuccessStepId = s->m_onSuccessStepId;
        m_onFailStepId = s->m_onFailStepId;
    }
}

void TMSJobStep::LoadFromDataSet(const kv::DbRow &row, void *context)
{
    LoadedStepId = row.AsInteger(QStringLiteral("step_id"));
    m_stepId = LoadedStepId;
    Subsystem = JobStepSubsystemFromWord(row.AsString(QStringLiteral("subsystem")));
    Command = row.AsTrimmedString(QStringLiteral("command"));
    CmdExecSuccessCode = row.AsInteger(QStringLiteral("cmdexec_success_code"));
    OnSuccessAction = actionFromText(row.AsString(QStringLiteral("on_success_action")));
    OnFailAction = actionFromText(row.AsString(QStringLiteral("on_fail_action")));
    m_onSuccessStepId = row.AsInteger(QStringLiteral("on_success_step_id"));
    m_onFailStepId = row.AsInteger(QStringLiteral("on_fail_step_id"));
    Server = row.AsTrimmedString(QStringLiteral("server"));
    DatabaseName = row.AsTrimmedString(QStringLiteral("database_name"));
    DatabaseUserName = row.AsTrimmedString(QStringLiteral("database_user_name"));
    RetryAttempts = row.AsInteger(QStringLiteral("retry_attempts"));
    RetryInterval = row.AsInteger(QStringLiteral("retry_interval"));
    OsRunPriority = row.AsString(QStringLiteral("os_run_priority"));
    OutputFileName = row.AsTrimmedString(QStringLiteral("output_file_name"));
    // The flags column may be followed by explanatory text, so just its leading digits are read.
    // Bit 2 means append to the output file, hence the negation; 4 adds the output to the history;
    // 8 logs to a table by overwriting and 16 by appending. A value of 20 gives history and an
    // appended table log, with the output file overwritten, and GetScript builds 20 from that
    // again.
    const int flags = leadingNumber(row.AsTrimmedString(QStringLiteral("flags")));
    OverwriteOutputFile = !(flags & 2);
    LogToTable = (flags & 8) || (flags & 16);
    OverwriteTableLog = LogToTable && (flags & 8);
    IncludeStepOutputInHistory = flags & 4;
    const int outcome = row.AsInteger(QStringLiteral("last_run_outcome"));
    LastRunOutcome = outcome >= 0 && outcome < 4 ? quint8(outcome) : 0;
    LastRunDuration = row.AsInteger(QStringLiteral("last_run_duration"));
    LastRunRetries = row.AsInteger(QStringLiteral("last_run_retries"));
    LastRun = PackedToDateTime(row.AsInteger(QStringLiteral("last_run_date")),
                               row.AsInteger(QStringLiteral("last_run_time")));
    // The step stores the proxy's name although the server gives an id, since the script passes
    // @proxy_name. Finding it can load the host's proxy list. Servers before 2005 have no proxies,
    // so the column is not asked for there.
    if (IsServer2005OrLater(hostVersion(GetHost())))
        ProxyName = row.IsNull(QStringLiteral("proxy_id"))
                        ? QString()
                        : proxyNameById(GetHost(), row.AsInteger(QStringLiteral("proxy_id")));
    NewName.clear();
    TMSJobSubItem::LoadFromDataSet(row, context);
}

QString TMSJobStep::GetScript()
{
    if (!IsNew && !Modified)
        return QString();
    const int version = hostVersion(GetHost());
    // An exit code has a meaning just for command steps, so the other subsystems write 0 whatever
    // the field holds.
    const QString successCode =
        Subsystem == msjsCmdExec ? QString::number(CmdExecSuccessCode) : QStringLiteral("0");
    int flags = 0;
    // Flags are built for the subsystems that can produce output; the others pass 0. The table log
    // bits are added when the server's version supports them, and exactly one of 8 and 16 is set,
    // never both.
    switch (Subsystem) {
    case msjsCmdExec:
    case msjsTSQL:
    case msjsAnalysisQuery:
    case msjsAnalysisCommand:
    case msjsPowerShell:
        if (!OverwriteOutputFile)
            flags += 2;
        if (IncludeStepOutputInHistory)
            flags += 4;
        if (SupportsJobStepTableLog(version) && LogToTable)
            flags += OverwriteTableLog ? 8 : 16;
        break;
    default:
        break;
    }
    // An existing T-SQL step passes an empty literal instead of NULL when there is no user:
    // sp_update_jobstep takes NULL as not given and would keep the old user, so the field could
    // not be emptied.
    const QString user = !IsNew && Subsystem == msjsTSQL
                             ? QStringLiteral("N'%1'").arg(EscapeSingleQuotesW(DatabaseUserName))
                             : nlitOrNull(DatabaseUserName);
    // Always bracketed: a bare name such as @x would read as a variable.
    QString bracketed = DatabaseName;
    bracketed.replace(QStringLiteral("]"), QStringLiteral("]]"));
    const QString database =
        DatabaseName.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("[%1]").arg(bracketed);
    // The texts go in through one arg() call with several arguments, which fills the markers in a
    // single pass. With chained calls a %2 inside the step's own command would be taken for a
    // marker and replaced.
    QString params =
        QStringLiteral(
            "@job_name = N'%1',\r\n  @step_id = %2,\r\n  @step_name = N'%3',\r\n  @subsystem = '%4',\r\n"
            "  @command = N'%5',\r\n  @additional_parameters = NULL,\r\n  @cmdexec_success_code = %6,\r\n")
            .arg(EscapeSingleQuotesW(GetJobName()), QString::number(m_stepId),
                 EscapeSingleQuotesW(GetDisplayName()), JobStepSubsystemWord(Subsystem),
                 EscapeSingleQuotesW(Command), successCode);
    params += QStringLiteral(
                  "  @on_success_action = %1,\r\n  @on_success_step_id = %2,\r\n  @on_fail_action = %3,\r\n"
                  "  @on_fail_step_id = %4,\r\n  @server = %5,\r\n  @database_name = %6,\r\n")
                  .arg(QString::number(int(OnSuccessAction) + 1), nullIfNegative(m_onSuccessStepId),
                       QString::number(int(OnFailAction) + 1), nullIfNegative(m_onFailStepId),
                       nlitOrNull(Server), database);
    params +=
        QStringLiteral("  @database_user_name = %1,\r\n  @retry_attempts = %2,\r\n  @retry_interval = %3,\r\n"
                       "  @output_file_name = %4,\r\n  @flags = %5")
            .arg(user, nullIfNegative(RetryAttempts), nullIfNegative(RetryInterval),
                 nlitOrNull(OutputFileName), QString::number(flags));
    if (IsServer2005OrLater(version))
        params += QStringLiteral(",\r\n  @proxy_name = N'%1'").arg(EscapeSingleQuotesW(ProxyName));
    // A step whose number differs from the loaded one has no row under that number, so it is added
    // rather than updated. In a list this follows the removal of the old steps, which
    // TMSJobSteps::GetScript writes first.
    const bool add = IsNew || m_stepId != LoadedStepId;
    return QStringLiteral("EXEC msdb..%1 %2\r\nGO\r\n")
        .arg(add ? QStringLiteral("sp_add_jobstep") : QStringLiteral("sp_update_jobstep"), params);
}

QString TMSJobSteps::GetDropScript(int index)
{
    const auto *s = static_cast<TMSJobStep *>(GetItem(index));
    // The loaded number is used, not the current one, because the server still has the step under
    // it when the drop runs.
    return QStringLiteral("EXEC msdb..sp_delete_jobstep @job_name = N'%1',\r\n  @step_id = %2\r\nGO\r\n")
        .arg(EscapeSingleQuotesW(s->GetJobName()), QString::number(s->LoadedStepId));
}

TMSJobStep *TMSJobSteps::FindStepById(qint32 id) const
{
    for (int i = 0; i < Count(); ++i)
        if (auto *s = static_cast<TMSJobStep *>(GetItem(i)); s->StepId() == id)
            return s;
    return nullptr;
}

// Numbers the steps 1, 2, 3 in list order and scripts them. If a loaded step gets another number,
// the server's steps are removed and added afresh: with steps 1, 2 and 3 loaded and a new one put
// second, old 2 and 3 become 3 and 4. A step added at the end changes no number and needs a single
// add call. The call edits the model: it sets step numbers, link targets and possibly the job's
// start step.
QString TMSJobSteps::GetScript()
{
    TMSJob *job = Job();
    // The links by name: the start step and every go-to target.
    struct Link {
        QString step, onSuccess, onFail;
    };
    // Links are held as step names while the numbers change, since a target number would point at
    // another step afterwards. An id that matters just for a go-to action is ignored for the other
    // actions, and a missing target gives an empty name.
    auto targetName = [this](TMSJobStepAction action, qint32 id) {
        if (action != msjaGoToStep || id <= 0)
            return QString();
        TMSJobStep *t = FindStepById(id);
        return t ? t->GetDisplayName() : QString();
    };
    QString startStepName;
    if (job)
        if (TMSJobStep *start = FindStepById(job->StartStepId()))
            startStepName = start->GetDisplayName();
    std::vector<Link> links;
    std::vector<qint32> oldIds;
    for (int i = 0; i < Count(); ++i) {
        auto *s = static_cast<TMSJobStep *>(GetItem(i));
        oldIds.push_back(s->StepId());
        Link l{s->GetDisplayName(), targetName(s->OnSuccessAction, s->OnSuccessStepId()),
               targetName(s->OnFailAction, s->OnFailStepId())};
        // Steps without a go-to target are left out, so their stored ids stay untouched and they
        // are not marked modified for nothing.
        if (!l.onSuccess.isEmpty() || !l.onFail.isEmpty())
            links.push_back(l);
    }
    auto idOf = [this](const QString &name) {
        if (name.isEmpty())
            return 0;
        auto *s = static_cast<TMSJobStep *>(FindByDisplayName(name));
        return s ? s->StepId() : 0;
    };
    // Turns the remembered names back into the numbers the steps have now. A link without a name
    // gets 0. The setters mark a step or the job modified when a number really changes, which is
    // how a moved target reaches the script.
    auto restoreLinks = [&] {
        if (job)
            job->SetStartStepId(startStepName.isEmpty() ? 0 : idOf(startStepName));
        for (const Link &l : links) {
            if (auto *s = static_cast<TMSJobStep *>(FindByDisplayName(l.step))) {
                s->SetOnSuccessStepId(idOf(l.onSuccess));
                s->SetOnFailStepId(idOf(l.onFail));
            }
        }
    };
    bool changed = false;
    try {
        for (int i = 0; i < Count(); ++i) {
            auto *s = static_cast<TMSJobStep *>(GetItem(i));
            s->SetStepId(i + 1);
            if (s->StepId() != s->LoadedStepId)
                changed = true;
        }
    } catch (...) {
        // Back to the numbers before, with the links as they were.
        for (int i = 0; i < Count() && i < int(oldIds.size()); ++i) {
            auto *s = static_cast<TMSJobStep *>(GetItem(i));
            try {
                s->SetStepId(oldIds[size_t(i)]);
            } catch (...) {
            }
        }
        restoreLinks();
        throw;
    }
    restoreLinks();

    QString script;
    // Step id 0 tells sp_delete_jobstep to remove every step of the job. That covers the single
    // drops collected in PendingDropScript, which are therefore not added here, and marking the
    // steps as new makes each of them write an add call.
    if (changed) {
        script =
            QStringLiteral("EXEC msdb..sp_delete_jobstep @job_name = N'%1',\r\n  @step_id = 0\r\nGO\r\n\r\n")
                .arg(EscapeSingleQuotesW(job ? job->GetDisplayName() : QString()));
        for (int i = 0; i < Count(); ++i)
            GetItem(i)->IsNew = true;
    } else {
        script = PendingDropScript;
    }
    for (int i = 0; i < Count(); ++i) {
        const QString part = GetItem(i)->GetScript();
        if (!part.isEmpty())
            script += part + QStringLiteral("\r\n");
    }
    // Each part ends with a line break and gets one more as a blank line before the next, so the
    // surplus break after the last part is taken off.
    if (!script.isEmpty())
        script.chop(2);
    return script;
}

// ---- Job target servers ----------------------------------------------------

void TMSJobServer::Assign(const TPersistent *source)
{
    TMSJobSubItem::Assign(source);
    if (const auto *s = dynamic_cast<const TMSJobServer *>(source)) {
        LastRunDuration = s->LastRunDuration;
        ServerId = s->ServerId;
        LastRun = s->LastRun;
        EnlistDate = s->EnlistDate;
        LastPollDate = s->LastPollDate;
        LastRunOutcome = s->LastRunOutcome;
        LastOutcomeMessage = s->LastOutcomeMessage;
    }
}

// A link between a job and a server is either there or not, so there is no update call and an
// existing link gives no script.
QString TMSJobServer::GetScript()
{
    if (!IsNew)
        return QString();
    return QStringLiteral("EXEC msdb..sp_add_jobserver @job_name = N'%1',\r\n  @server_name = N'%2'\r\nGO")
        .arg(EscapeSingleQuotesW(GetJobName()), EscapeSingleQuotesW(GetDisplayName()));
}

void TMSJobServer::LoadFromDataSet(const kv::DbRow &row, void *context)
{
    ServerId = row.AsInteger(QStringLiteral("server_id"));
    Name = row.AsTrimmedString(QStringLiteral("server_name"));
    EnlistDate = row.AsDateTime(QStringLiteral("enlist_date"));
    LastPollDate = row.AsDateTime(QStringLiteral("last_poll_date"));
    LastRun = PackedToDateTime(row.AsInteger(QStringLiteral("last_run_date")),
                               row.AsInteger(QStringLiteral("last_run_time")));
    LastRunDuration = row.AsInteger(QStringLiteral("last_run_duration"));
    const int outcome = row.AsInteger(QStringLiteral("last_run_outcome"));
    LastRunOutcome = outcome >= 0 && outcome < 4 ? quint8(outcome) : 0;
    LastOutcomeMessage = row.AsString(QStringLiteral("last_outcome_message"));
    NewName.clear();
    TMSJobSubItem::LoadFromDataSet(row, context);
}

// The name of an existing link is the server it points to. To point elsewhere, the link has to be
// deleted and a new one added, so a rename is ignored.
void TMSJobServer::SetName(const QString &value)
{
    if (IsNew)
        Name = value;
}

QString TMSJobServers::GetDropScript(int index)
{
    const TMSJobSubItem *s = GetItem(index);
    return QStringLiteral("EXEC msdb..sp_delete_jobserver @job_name = N'%1',\r\n  @server_name = N'%2'\r\nGO")
        .arg(EscapeSingleQuotesW(s->GetJobName()), EscapeSingleQuotesW(s->GetDisplayName()));
}

// ---- Jobs ------------------------------------------------------------------

TMSJob::TMSJob(TCollection *collection)
    : TMSBaseHostItem(collection),
      m_steps(std::make_unique<TMSJobSteps>(TCollectionItemClassOf<TMSJobStep>::Get(), this)),
      m_schedules(std::make_unique<TMSSchedules>(TCollectionItemClassOf<TMSSchedule>::Get(), this)),
      m_jobServers(std::make_unique<TMSJobServers>(TCollectionItemClassOf<TMSJobServer>::Get(), this))
{
}

TMSJob::~TMSJob() = default;

// Marks the job modified on a real change. TMSJobSteps::GetScript relies on this: when renumbering
// moves the start step, the job writes an update call with the new @start_step_id even if the user
// changed nothing but the steps.
void TMSJob::SetStartStepId(qint32 value)
{
    if (value != m_startStepId)
        Modified = true;
    m_startStepId = value;
}

void TMSJob::Assign(const TPersistent *source)
{
    TMSBaseHostItem::Assign(source);
    const auto *j = dynamic_cast<const TMSJob *>(source);
    if (!j)
        return;
    // The child lists copy their items one by one, so the two jobs share no step, schedule or
    // server object afterwards.
    m_steps->Assign(j->m_steps.get());
    m_schedules->Assign(j->m_schedules.get());
    m_jobServers->Assign(j->m_jobServers.get());
    Enabled = j->Enabled;
    HasTarget = j->HasTarget;
    HasStep = j->HasStep;
    HasSchedule = j->HasSchedule;
    // Written to the field, as the setter would mark the copy modified merely for being filled.
    m_startStepId = j->m_startStepId;
    NextRunScheduleId = j->NextRunScheduleId;
    VersionNumber = j->VersionNumber;
    CurrentExecutionStatus = j->CurrentExecutionStatus;
    CurrentRetryAttempt = j->CurrentRetryAttempt;
    CategoryName = j->CategoryName;
    Description = j->Description;
    JobId = j->JobId;
    CurrentExecutionStep = j->CurrentExecutionStep;
    OriginatingServer = j->OriginatingServer;
    PageOperator = j->PageOperator;
    EmailOperator = j->EmailOperator;
    NetSendOperator = j->NetSendOperator;
    OwnerLoginName = j->OwnerLoginName;
    LoadedOwnerLoginName = j->LoadedOwnerLoginName;
    DateCreated = j->DateCreated;
    DateModified = j->DateModified;
    LastRun = j->LastRun;
    NextRun = j->NextRun;
    NotifyLevelEventLog = j->NotifyLevelEventLog;
    NotifyLevelPage = j->NotifyLevelPage;
    NotifyLevelNetSend = j->NotifyLevelNetSend;
    NotifyLevelEmail = j->NotifyLevelEmail;
    DeleteLevel = j->DeleteLevel;
    LastRunOutcome = j->LastRunOutcome;
    JobType = j->JobType;
    NewName = j->NewName;
    TargetServers = j->TargetServers;
    TargetsToRemove = j->TargetsToRemove;
}

namespace
{

// Levels run from 0 to 3 in the procedures' parameters; a value outside that range is stored as 0
// rather than cut down to fit a byte, where 256 would turn into 0 and 258 into 2.
quint8 level(int v)
{
    return v >= 0 && v <= 3 ? quint8(v) : 0;
}

QString operatorName(const kv::DbRow &row, const QString &column)
{
    // The help procedure writes (unknown) where no operator is set. It is turned into an empty
    // name, which parameterList writes as NULL, so the word is not sent back as if it were an
    // operator.
    const QString v = row.AsTrimmedString(column);
    return v == QLatin1String("(unknown)") ? QString() : v;
}

// Non-empty parts with an empty line between them.
QString joinParts(const QStringList &parts)
{
    QStringList kept;
    for (const QString &p : parts)
        if (!p.isEmpty())
            kept << p;
    return kept.join(QStringLiteral("\r\n\r\n"));
}

} // namespace

void TMSJob::ReadJobRow(const kv::DbRow &row)
{
    IsNew = false;
    NewName.clear();
    JobId = row.AsTrimmedString(QStringLiteral("job_id"));
    OriginatingServer = row.AsTrimmedString(QStringLiteral("originating_server"));
    Enabled = row.AsInteger(QStringLiteral("enabled")) > 0;
    Description = row.AsTrimmedString(QStringLiteral("description"));
    m_startStepId = row.AsInteger(QStringLiteral("start_step_id"));
    CategoryName = row.AsTrimmedString(QStringLiteral("category"));
    OwnerLoginName = row.AsTrimmedString(QStringLiteral("owner"));
    // Remembered so that GetScript can tell whether the owner was edited. An update names the
    // owner just when the two differ.
    LoadedOwnerLoginName = OwnerLoginName;
    NotifyLevelEventLog = level(row.AsInteger(QStringLiteral("notify_level_eventlog")));
    NotifyLevelEmail = level(row.AsInteger(QStringLiteral("notify_level_email")));
    NotifyLevelNetSend = level(row.AsInteger(QStringLiteral("notify_level_netsend")));
    NotifyLevelPage = level(row.AsInteger(QStringLiteral("notify_level_page")));
    DeleteLevel = level(row.AsInteger(QStringLiteral("delete_level")));
    EmailOperator = operatorName(row, QStringLiteral("notify_email_operator"));
    NetSendOperator = operatorName(row, QStringLiteral("notify_netsend_operator"));
    PageOperator = operatorName(row, QStringLiteral("notify_page_operator"));
    DateCreated = row.AsDateTime(QStringLiteral("date_created"));
    DateModified = row.AsDateTime(QStringLiteral("date_modified"));
    VersionNumber = row.AsInteger(QStringLiteral("version_number"));
    LastRun = PackedToDateTime(row.AsInteger(QStringLiteral("last_run_date")),
                               row.AsInteger(QStringLiteral("last_run_time")));
    LastRunOutcome = level(row.AsInteger(QStringLiteral("last_run_outcome")));
    NextRun = PackedToDateTime(row.AsInteger(QStringLiteral("next_run_date")),
                               row.AsInteger(QStringLiteral("next_run_time")));
    NextRunScheduleId = row.AsInteger(QStringLiteral("next_run_schedule_id"));
    CurrentExecutionStatus = row.AsInteger(QStringLiteral("current_execution_status"));
    CurrentExecutionStep = row.AsTrimmedString(QStringLiteral("current_execution_step"));
    CurrentRetryAttempt = row.AsInteger(QStringLiteral("current_retry_attempt"));
    HasStep = row.AsInteger(QStringLiteral("has_step"));
    HasSchedule = row.AsInteger(QStringLiteral("has_schedule"));
    HasTarget = row.AsInteger(QStringLiteral("has_target"));
    const int type = row.AsInteger(QStringLiteral("type"));
    JobType = type >= 0 && type < 3 ? quint8(type) : 0;
}

void TMSJob::LoadFromDataSet(const kv::DbRow &row, void *context)
{
    TMSBaseHostCol *c = GetCollection();
    // While the whole list is loading, the row is not used and the job is read in full instead:
    // Refresh fetches it with its children and ReadTargetServers adds the targets, so loading all
    // costs several queries a job. Outside that, the row fills the job's own fields and the
    // children are left for a later Refresh.
    if (c && c->LoadingAll) {
        Refresh();
        ReadTargetServers();
        return;
    }
    TMSBaseHostItem::LoadFromDataSet(row, context);
    ReadJobRow(row);
}

void TMSJob::Refresh()
{
    TMSHost &host = RequireHost();
    TMSBaseHostCol *c = GetCollection();
    const QString sql =
        c ? c->GetSelectSQL(Name, false)
          : QStringLiteral("EXEC msdb..sp_help_job @job_name = N'%1'").arg(EscapeSingleQuotesW(Name));
    // Reset here and set again just after the schedules have been read at the end. A return on the
    // way, for example when the server sends fewer result sets, leaves the tick at 0.
    LoadTick = 0;
    const kv::DbBatchResult batch = OpenQueryReconnecting(host.Connection(), sql);
    const auto &sets = batch.resultSets;
    if (sets.empty())
        return;
    // A job that was deleted or renamed on the server gives an empty first set. The error is
    // raised before the child lists are cleared, so the model still holds what it had.
    if (sets[0].RowCount() == 0)
        throw ENoItem(FormatMetaLocalizedString(QStringLiteral("SNoItem"),
                                                QStringLiteral("Item '%s' is not found in collection."),
                                                {GetDisplayName()}));
    for (qsizetype r = 0; r < sets[0].RowCount(); ++r)
        ReadJobRow(kv::DbRow(sets[0], r));
    Modified = false;
    // Cleared before the sets are counted, so that a reply with fewer sets leaves no children of
    // the earlier state behind.
    m_steps->Clear();
    m_schedules->Clear();
    m_jobServers->Clear();
    if (sets.size() < 2)
        return;
    m_steps->LoadFromDataSet(sets[1]);
    // sets[2]: the schedules, read below with their descriptions.
    if (sets.size() < 4)
        return;
    m_jobServers->LoadFromDataSet(sets[3]);
    // The schedule set of sp_help_job is passed over in favour of this call, because the
    // descriptions come just with @include_description. It goes by Name, the name the server
    // knows, not by a pending new one.
    const kv::DbBatchResult schedules = OpenQueryReconnecting(
        host.Connection(),
        QStringLiteral("EXEC msdb..sp_help_jobschedule @job_name = N'%1', @include_description = 1")
            .arg(EscapeSingleQuotesW(Name)));
    if (schedules.resultSets.empty())
        return;
    m_schedules->LoadFromDataSet(schedules.resultSets[0]);
    SetLoadTick(true);
}

void TMSJob::ReadTargetServers(QStringList *list)
{
    TMSHost &host = RequireHost();
    if (!IsServer2000OrLater(host.ServerVersion))
        return;
    // With a list given, the names go there and TargetServers keeps the user's choice. GetScript
    // needs that to compare the wanted targets with the current ones. On servers before 2000
    // neither is touched.
    QStringList &target = list ? *list : TargetServers;
    target.clear();
    host.ExecQuery(
        QStringLiteral("SELECT server_name FROM msdb..systargetservers a, msdb..sysjobservers b "
                       "WHERE a.server_id = b.server_id AND b.job_id = N'%1'")
            .arg(EscapeSingleQuotesW(JobId)),
        [&target](const kv::DbRow &row) { target << row.AsTrimmedString(QStringLiteral("server_name")); },
        false);
}

// The parameters shared by sp_add_job and sp_update_job. The owner is left out unless asked for,
// and a start step of 0 or less becomes NULL. The job goes by Name, and a rename is appended by
// the caller. The pieces are filled separately and then joined, so no text is searched for markers
// twice.
QString TMSJob::parameterList(bool ownerClause) const
{
    const QString owner =
        ownerClause ? QStringLiteral("  @owner_login_name = %1,\r\n").arg(nlitOrNull(OwnerLoginName))
                    : QString();
    return QStringLiteral(
               "@job_name = N'%1',\r\n  @enabled = %2,\r\n  @description = %3,\r\n  @start_step_id = %4,\r\n"
               "  @category_name = %5,\r\n%6")
               .arg(EscapeSingleQuotesW(Name), Enabled ? QStringLiteral("1") : QStringLiteral("0"),
                    nlitOrNull(Description),
                    m_startStepId > 0 ? QString::number(m_startStepId) : QStringLiteral("NULL"),
                    nlitOrNull(CategoryName), owner) +
           QStringLiteral("  @notify_level_eventlog = %1,\r\n  @notify_level_email = %2,\r\n"
                          "  @notify_level_netsend = %3,\r\n  @notify_level_page = %4,\r\n")
               .arg(QString::number(NotifyLevelEventLog), QString::number(NotifyLevelEmail),
                    QString::number(NotifyLevelNetSend), QString::number(NotifyLevelPage)) +
           QStringLiteral("  @notify_email_operator_name = %1,\r\n  @notify_netsend_operator_name = %2,\r\n"
                          "  @notify_page_operator_name = %3,\r\n  @delete_level = %4")
               .arg(nlitOrNull(EmailOperator), nlitOrNull(NetSendOperator), nlitOrNull(PageOperator),
                    QString::number(DeleteLevel));
}

void TMSJob::GetScript(bool &useTransaction, QString &script)
{
    useTransaction = true;
    script.clear();
    TMSHost *host = GetHost();
    auto addServer = [this](const QString &name) {
        auto *s = static_cast<TMSJobServer *>(m_jobServers->AddItem());
        s->SetName(name);
    };
    // A new job without server entries gets one for each chosen target, or one for the host itself
    // when none is chosen, as a job that is assigned to no server does not run. The entries are
    // added to the model, not just to the script.
    if (IsNew && m_jobServers->Count() == 0) {
        if (TargetServers.isEmpty())
            addServer(host ? host->ServerName : QString());
        else
            for (const QString &t : TargetServers)
                addServer(t);
    } else if (GetModified() && !IsNew && JobType != 1 && !TargetServers.isEmpty()) {
        // For a changed job the targets are compared with those on the server, read afresh, so
        // building the script runs a query here. Clearing the list leaves just the missing ones as
        // new entries: with A and B wanted and A present, one sp_add_jobserver call for B results.
        m_jobServers->Clear();
        QStringList current;
        ReadTargetServers(&current);
        for (const QString &t : TargetServers)
            if (!current.contains(t, Qt::CaseInsensitive))
                addServer(t);
    }
    // The children must be scripted before the tests and parameterList below. Scripting the steps
    // may change the start step and mark the job modified, and both are read further down.
    const QString children =
        joinParts({m_steps->GetScript(), m_schedules->GetScript(), m_jobServers->GetScript()});
    const bool ownerClause = IsNew || OwnerLoginName != LoadedOwnerLoginName;
    if (GetModified() || IsNew) {
        // The order of the calls follows the name in use. A new job must exist before its
        // children. A renamed one is updated first, because the children's calls give the new
        // name. Otherwise the children go first, so that the start step named in the update is
        // already there.
        if (IsNew)
            script = joinParts(
                {QStringLiteral("EXEC msdb..sp_add_job %1\r\nGO").arg(parameterList(ownerClause)), children});
        else if (!NewName.isEmpty() && NewName != Name)
            script = joinParts({QStringLiteral("EXEC msdb..sp_update_job %1,\r\n  @new_name = N'%2'\r\nGO")
                                    .arg(parameterList(ownerClause), EscapeSingleQuotesW(NewName)),
                                children});
        else
            script = joinParts(
                {children,
                 QStringLiteral("EXEC msdb..sp_update_job %1\r\nGO").arg(parameterList(ownerClause))});
    } else {
        script = children;
    }
    // The target calls follow on a line of their own (none is needed at the
    // start of an otherwise empty script).
    const auto newLine = [&script] { return script.isEmpty() ? QString() : QStringLiteral("\r\n"); };
    if (!TargetsToRemove.isEmpty())
        script += newLine() + QStringLiteral("EXEC msdb..sp_remove_job_from_targets @job_name = N'%1',\r\n"
                                             "  @target_servers = N'%2'\r\nGO")
                                  .arg(EscapeSingleQuotesW(GetDisplayName()),
                                       EscapeSingleQuotesW(TargetsToRemove.join(QStringLiteral(", "))));
    if (!TargetServers.isEmpty())
        script += newLine() + QStringLiteral("EXEC msdb..sp_apply_job_to_targets @job_name = N'%1',\r\n"
                                             "  @target_servers = N'%2'\r\nGO")
                                  .arg(EscapeSingleQuotesW(GetDisplayName()),
                                       EscapeSingleQuotesW(TargetServers.join(QStringLiteral(", "))));
    // The parts end in differing line breaks around GO, depending on which of them were present,
    // so the separators are brought into one form at the end.
    script = NormalizeGoSeparators(script);
}

void TMSJob::GetCreateScript(QString &script)
{
    TMSHost *host = GetHost();
    // Every child as new; the schedules are added with their frequency, as
    // their ids belong to this server.
    auto asNew = [](TMSJobSubCol *c, const std::function<QString(TMSJobSubItem *)> &scriptOf) {
        // IsNew is switched on just while the child's script is built, and it is put back when
        // building throws too. The step objects are scripted directly and not through their list,
        // so nothing is renumbered and the model is as it was before.
        QStringList parts;
        for (int i = 0; i < c->Count(); ++i) {
            TMSJobSubItem *item = c->GetItem(i);
            const bool wasNew = item->IsNew;
            item->IsNew = true;
            QString part;
            try {
                part = scriptOf(item);
            } catch (...) {
                item->IsNew = wasNew;
                throw;
            }
            item->IsNew = wasNew;
            if (!part.isEmpty())
                parts << part;
        }
        return parts.join(QStringLiteral("\r\n"));
    };
    const QString steps = asNew(m_steps.get(), [](TMSJobSubItem *i) { return i->GetScript(); });
    // Without target servers the job goes to the host's own server. The
    // model is left as it is: a target server added to it would be added
    // again by the job's next change script.
    QString servers = asNew(m_jobServers.get(), [](TMSJobSubItem *i) { return i->GetScript(); });
    if (m_jobServers->Count() == 0)
        servers =
            QStringLiteral("EXEC msdb..sp_add_jobserver @job_name = N'%1',\r\n  @server_name = N'%2'\r\nGO")
                .arg(EscapeSingleQuotesW(GetDisplayName()),
                     EscapeSingleQuotesW(host ? host->ServerName : QString()));
    QStringList schedules;
    // Here noId and isNew are true and modified is false, which makes BuildJobScheduleScript
    // return the sp_add_jobschedule call with the full frequency, even on servers that could
    // attach by id.
    for (int i = 0; i < m_schedules->Count(); ++i)
        schedules
            << static_cast<TMSSchedule *>(m_schedules->GetItem(i))->BuildJobScheduleScript(true, true, false);
    script = joinParts({QStringLiteral("EXEC msdb..sp_add_job %1\r\nGO")
                            .arg(parameterList(OwnerLoginName != LoadedOwnerLoginName)),
                        steps, schedules.join(QStringLiteral("\r\n")), servers});
    if (!TargetServers.isEmpty())
        script += QStringLiteral("\r\n\r\nEXEC msdb..sp_apply_job_to_targets @job_name = N'%1',\r\n"
                                 "  @target_servers = N'%2'\r\nGO")
                      .arg(EscapeSingleQuotesW(GetDisplayName()),
                           EscapeSingleQuotesW(TargetServers.join(QStringLiteral(", "))));
    script = NormalizeGoSeparators(script);
}

void TMSJobStepHistoryItem::Assign(const TPersistent *source)
{
    if (const auto *h = dynamic_cast<const TMSJobStepHistoryItem *>(source)) {
        StepId = h->StepId;
        StepName = h->StepName;
        Message = h->Message;
        RunStatus = h->RunStatus;
        RunDate = h->RunDate;
        RunDuration = h->RunDuration;
        return;
    }
    TCollectionItem::Assign(source);
}

void TMSJobHistoryItem::Assign(const TPersistent *source)
{
    if (const auto *h = dynamic_cast<const TMSJobHistoryItem *>(source)) {
        JobName = h->JobName;
        Message = h->Message;
        RunStatus = h->RunStatus;
        RunDate = h->RunDate;
        RunDuration = h->RunDuration;
        // The steps of the run are copied as items, so the copy does not depend on the history
        // list it came from.
        Steps.Assign(&h->Steps);
        return;
    }
    TCollectionItem::Assign(source);
}

QString TMSJobs::GetSelectSQL(const QString &name, bool refresh)
{
    return helpCall("sp_help_job", "@job_name", name);
}

// Goes by Name and not by the display name: a pending rename has not reached the server, and the
// drop has to find the job under its present name.
QString TMSJobs::GetDropScript(int index)
{
    return QStringLiteral("EXEC msdb..sp_delete_job @job_name = N'%1'\r\nGO")
        .arg(EscapeSingleQuotesW(GetItem(index)->Name));
}

QString TMSJobs::KeyFromDataSet(const kv::DbRow &row)
{
    return row.AsTrimmedString(QStringLiteral("name"));
}

void TMSJobs::UpdateFromDataSet(const kv::DbRow &row, TMSBaseHostItem **context)
{
    TMSBaseHostCol::UpdateFromDataSet(row, context);
    // The base class stores the item it has just handled in LastUpdated. The enabled state is
    // taken from the listing row as well, so the list can show it for jobs that have not been read
    // in full.
    if (auto *job = dynamic_cast<TMSJob *>(LastUpdated))
        job->Enabled = row.AsInteger(QStringLiteral("enabled")) > 0;
}

// ---- Notifications -------------------------------------------------------------

namespace
{

// The shown name of a list owner.
QString ownerName(const TMSNotification &n)
{
    TMSBaseHostItem *owner = n.GetOwner();
    return owner ? owner->GetDisplayName() : QString();
}

} // namespace

// A notification links an alert and an operator, and the list belongs to one of the two. OtherName
// is the counterpart. Each derived class overrides the getter for its own side to give the owner's
// name, so NotificationScript works the same from both ends.
QString TMSNotification::GetOperatorName() const
{
    return OtherName;
}

QString TMSNotification::GetAlertName() const
{
    return OtherName;
}

TMSBaseHostItem *TMSNotification::GetOwner() const
{
    const auto *list = dynamic_cast<const TMSNotifications *>(GetCollection());
    return list ? list->Owner() : nullptr;
}

QString TMSNotification::NotificationScript() const
{
    // The three methods add up to a mask, email 1, pager 2 and net send 4, so email with net send
    // gives 5. A mask above 0 adds the link or updates it if it exists; a mask of 0 deletes an
    // existing link, and writes nothing for one that never existed.
    if (!Modified)
        return QString();
    const int method = (UseEmail ? 1 : 0) + (UsePager ? 2 : 0) + (UseNetSend ? 4 : 0);
    if (method != 0)
        return QStringLiteral("EXEC msdb..%1 @alert_name = N'%2',\r\n  @operator_name = N'%3',\r\n"
                              "  @notification_method = %4\r\nGO\r\n")
            .arg(Exists ? QStringLiteral("sp_update_notification") : QStringLiteral("sp_add_notification"),
                 EscapeSingleQuotesW(GetAlertName()), EscapeSingleQuotesW(GetOperatorName()),
                 QString::number(method));
    if (Exists)
        return QStringLiteral("EXEC msdb..sp_delete_notification @alert_name = N'%1',\r\n  @operator_name = "
                              "N'%2'\r\nGO\r\n")
            .arg(EscapeSingleQuotesW(GetAlertName()), EscapeSingleQuotesW(GetOperatorName()));
    return QString();
}

void TMSNotification::Assign(const TPersistent *source)
{
    if (const auto *n = dynamic_cast<const TMSNotification *>(source)) {
        UseNetSend = n->UseNetSend;
        UsePager = n->UsePager;
        UseEmail = n->UseEmail;
        HasNetSend = n->HasNetSend;
        HasPager = n->HasPager;
        HasEmail = n->HasEmail;
        Modified = n->Modified;
        Exists = n->Exists;
        OtherName = n->OtherName;
        OtherId = n->OtherId;
        return;
    }
    TCollectionItem::Assign(source);
}

// The list hangs on an operator here, so the owner supplies this side and OtherName holds the
// alert.
QString TMSOperatorNotification::GetOperatorName() const
{
    return ownerName(*this);
}

// The mirror case: the list hangs on an alert, and OtherName holds the operator.
QString TMSAlertNotification::GetAlertName() const
{
    return ownerName(*this);
}

TMSNotification *TMSNotifications::FindByOtherName(const QString &name) const
{
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->OtherName == name)
            return GetItem(i);
    return nullptr;
}

// A notification's script ends with a line break and gets another as a blank line, so the last one
// is taken off to let callers add their own spacing.
QString TMSNotifications::GetScript() const
{
    QString script;
    for (int i = 0; i < Count(); ++i) {
        const QString part = GetItem(i)->NotificationScript();
        if (!part.isEmpty())
            script += part + QStringLiteral("\r\n");
    }
    if (!script.isEmpty())
        script.chop(2);
    return script;
}

// Refreshes the list in place: items are marked unseen, each row marks its item seen, and what no
// row named is deleted at the end. Unsaved edits are lost, because a found item is overwritten and
// its Modified mark cleared. The list needs an owner with a host, or it throws.
void TMSNotifications::Load()
{
    TMSHost *host = m_owner ? m_owner->GetHost() : nullptr;
    if (!host)
        throw EMSHostObjectError(QStringLiteral("The server object has no connection host."));
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->Seen = false;
    BeginUpdate();
    // Ends the update when the scope is left, also when the query throws, so the list does not
    // stay locked.
    struct End {
        TCollection &c;
        ~End() { c.EndUpdate(); }
    } end{*this};
    const QString sql = QStringLiteral("EXEC msdb..sp_help_notification @object_type = '%1', @name = N'%2', "
                                       "@enum_type = 'ALL', @notification_method = 7")
                            .arg(ObjectType(), EscapeSingleQuotesW(m_owner->Name));
    host->ExecQuery(
        sql,
        [this](const kv::DbRow &row) {
            // The counterpart's id and name are read by position, because the columns are named
            // after an operator or an alert depending on which side is asked.
            const QString other = row.AsTrimmedString(1);
            // Kept in ascending byte order of the counterpart's name.
            int at = Count();
            TMSNotification *item = nullptr;
            // The scan stops at the first name not below the new one. An equal name means the item
            // is reused; a greater one gives the place for the insert. With B and D present, C
            // stops at D and is put at index 1. If no name stops the scan, the item goes last.
            for (int i = 0; i < Count(); ++i) {
                const int c = QString::compare(GetItem(i)->OtherName, other, Qt::CaseSensitive);
                if (c < 0)
                    continue;
                at = i;
                if (c == 0)
                    item = GetItem(i);
                break;
            }
            if (!item) {
                item = static_cast<TMSNotification *>(Add());
                if (at < Count() - 1)
                    MoveInList(Count() - 1, at);
            }
            item->OtherId = row.AsInteger(0);
            item->OtherName = other;
            item->UseEmail = row.AsInteger(QStringLiteral("use_email")) == 1;
            item->UsePager = row.AsInteger(QStringLiteral("use_pager")) == 1;
            item->UseNetSend = row.AsInteger(QStringLiteral("use_netsend")) == 1;
            item->HasEmail = row.AsInteger(QStringLiteral("has_email"));
            item->HasPager = row.AsInteger(QStringLiteral("has_pager"));
            item->HasNetSend = row.AsInteger(QStringLiteral("has_netsend"));
            // The query asks for all counterparts, also those without a link, so a row by itself
            // proves nothing. A link exists when at least one method is in use, and
            // NotificationScript chooses between add, update and delete by this.
            item->Exists = item->UseEmail || item->UsePager || item->UseNetSend;
            item->Modified = false;
            item->Seen = true;
        },
        true);
    // Runs backwards so that a deletion does not shift the items still to be looked at.
    for (int i = Count() - 1; i >= 0; --i)
        if (!GetItem(i)->Seen)
            Delete(i);
}

void TMSNotifications::Assign(const TPersistent *source)
{
    const auto *other = dynamic_cast<const TMSNotifications *>(source);
    if (!other) {
        TCollection::Assign(source);
        return;
    }
    BeginUpdate();
    struct End {
        TCollection &c;
        ~End() { c.EndUpdate(); }
    } end{*this};
    Clear();
    for (int i = 0; i < other->Count(); ++i)
        Add()->Assign(other->GetItem(i));
}

// ---- Operators -------------------------------------------------------------------

namespace
{

// A category written as N'...', or NULL when blank.
QString categoryOrNull(const QString &category)
{
    return category.trimmed().isEmpty() ? QStringLiteral("NULL") : QuoteStringLiteralW(category);
}

QString renamePart(const TMSBaseHostItem &item)
{
    // An empty text for a new item, which has no older name, and for a pending name equal to the
    // present one. The result begins with a comma, so parameterList can place it right after
    // @name.
    return !item.IsNew && !item.NewName.isEmpty() && item.NewName != item.Name
               ? QStringLiteral(",\r\n  @new_name = N'%1'").arg(EscapeSingleQuotesW(item.NewName))
               : QString();
}

// The script of an operator or an alert (`kind`): its add or update call
// with the `parameters` that the callable gives, then its notifications;
// only the notifications when the object itself is unchanged.
template <class Parameters>
QString addOrUpdateScript(const TMSBaseHostItem &item, const char *kind, Parameters parameters,
                          const QString &notifications)
{
    // An edit of the notifications does not mark the parent modified, so they are scripted even
    // when the parent needs no call. Otherwise they come after it, as a notification can be added
    // just when its alert and operator exist. The parameters are passed as a callable and are not
    // built when no call is written.
    if (!item.IsNew && !item.GetModified())
        return notifications;
    QString script = QStringLiteral("EXEC msdb..%1 %2\r\nGO")
                         .arg((item.IsNew ? QStringLiteral("sp_add_") : QStringLiteral("sp_update_")) +
                                  QLatin1String(kind),
                              parameters());
    if (!notifications.isEmpty())
        script += QStringLiteral("\r\n\r\n") + notifications;
    return script;
}

TMSAgentDateTime packedTime(const kv::DbRow &row, const char *column)
{
    return PackedToDateTime(0, row.AsInteger(QString::fromLatin1(column)));
}

TMSAgentDateTime packedMoment(const kv::DbRow &row, const char *date, const char *time)
{
    return PackedToDateTime(row.AsInteger(QString::fromLatin1(date)),
                            row.AsInteger(QString::fromLatin1(time)));
}

} // namespace

TMSOperator::TMSOperator(TCollection *collection)
    : TMSBaseHostItem(collection), m_notifications(std::make_unique<TMSOperatorNotifications>(this))
{
}

TMSOperator::~TMSOperator() = default;

void TMSOperator::Assign(const TPersistent *source)
{
    TMSBaseHostItem::Assign(source);
    const auto *o = dynamic_cast<const TMSOperator *>(source);
    if (!o)
        return;
    Enabled = o->Enabled;
    OperatorId = o->OperatorId;
    CategoryName = o->CategoryName;
    NetSendAddress = o->NetSendAddress;
    PagerAddress = o->PagerAddress;
    EmailAddress = o->EmailAddress;
    WeekdayPagerStart = o->WeekdayPagerStart;
    WeekdayPagerEnd = o->WeekdayPagerEnd;
    SaturdayPagerStart = o->SaturdayPagerStart;
    SaturdayPagerEnd = o->SaturdayPagerEnd;
    SundayPagerStart = o->SundayPagerStart;
    SundayPagerEnd = o->SundayPagerEnd;
    LastEmail = o->LastEmail;
    LastPager = o->LastPager;
    LastNetSend = o->LastNetSend;
    PagerDays = o->PagerDays;
    // Copies the links as well, with their Modified and Exists marks, so the copy scripts the same
    // additions and removals.
    m_notifications->Assign(o->m_notifications.get());
}

void TMSOperator::LoadFromDataSet(const kv::DbRow &row, void *context)
{
    TMSBaseHostItem::LoadFromDataSet(row, context);
    OperatorId = row.AsInteger(QStringLiteral("id"));
    CategoryName = row.AsTrimmedString(QStringLiteral("category_name"));
    Enabled = row.AsInteger(QStringLiteral("enabled")) == 1;
    EmailAddress = row.AsTrimmedString(QStringLiteral("email_address"));
    PagerAddress = row.AsTrimmedString(QStringLiteral("pager_address"));
    NetSendAddress = row.AsTrimmedString(QStringLiteral("netsend_address"));
    WeekdayPagerStart = packedTime(row, "weekday_pager_start_time");
    WeekdayPagerEnd = packedTime(row, "weekday_pager_end_time");
    SaturdayPagerStart = packedTime(row, "saturday_pager_start_time");
    SaturdayPagerEnd = packedTime(row, "saturday_pager_end_time");
    SundayPagerStart = packedTime(row, "sunday_pager_start_time");
    SundayPagerEnd = packedTime(row, "sunday_pager_end_time");
    LastEmail = packedMoment(row, "last_email_date", "last_email_time");
    LastPager = packedMoment(row, "last_pager_date", "last_pager_time");
    LastNetSend = packedMoment(row, "last_netsend_date", "last_netsend_time");
    PagerDays = WeekDaysFromAgentMask(row.AsInteger(QStringLiteral("pager_days")));
}

// Parameters for both the add and the update call. Name is the name the server knows, and `rename`
// is either empty or a @new_name part with its own comma.
QString TMSOperator::parameterList(const QString &rename) const
{
    const QString head =
        QStringLiteral("@name = N'%1'%2,\r\n  @enabled = %3,\r\n  @email_address = N'%4',\r\n")
            .arg(EscapeSingleQuotesW(Name), rename, QString::number(Enabled ? 1 : 0),
                 EscapeSingleQuotesW(EmailAddress));
    // Without a pager address the paging hours and days are left out, as nothing would use them.
    // The address itself is still passed as an empty literal, so that an update removes one that
    // was set before.
    if (PagerAddress.trimmed().isEmpty())
        return head + QStringLiteral(
                          "  @pager_address = N'',\r\n  @netsend_address = N'%1',\r\n  @category_name = %2")
                          .arg(EscapeSingleQuotesW(NetSendAddress), categoryOrNull(CategoryName));
    return head +
           QStringLiteral("  @pager_address = N'%1',\r\n  @weekday_pager_start_time = %2,\r\n"
                          "  @weekday_pager_end_time = %3,\r\n  @saturday_pager_start_time = %4,\r\n"
                          "  @saturday_pager_end_time = %5,\r\n  @sunday_pager_start_time = %6,\r\n"
                          "  @sunday_pager_end_time = %7,\r\n  @pager_days = %8,\r\n")
               .arg(EscapeSingleQuotesW(PagerAddress), QString::number(TimeToPackedInt(WeekdayPagerStart)),
                    QString::number(TimeToPackedInt(WeekdayPagerEnd)),
                    QString::number(TimeToPackedInt(SaturdayPagerStart)),
                    QString::number(TimeToPackedInt(SaturdayPagerEnd)),
                    QString::number(TimeToPackedInt(SundayPagerStart)),
                    QString::number(TimeToPackedInt(SundayPagerEnd)),
                    QString::number(WeekDaysToAgentMask(PagerDays))) +
           QStringLiteral("  @netsend_address = N'%1',\r\n  @category_name = %2")
               .arg(EscapeSingleQuotesW(NetSendAddress), categoryOrNull(CategoryName));
}

void TMSOperator::GetScript(bool &useTransaction, QString &script)
{
    useTransaction = true;
    script = addOrUpdateScript(
        *this, "operator", [this] { return parameterList(renamePart(*this)); }, m_notifications->GetScript());
}

// Gives the operator alone, without its notifications, and without a rename part as the object is
// added under its Name.
void TMSOperator::GetCreateScript(QString &script)
{
    script = QStringLiteral("EXEC msdb..sp_add_operator %1\r\nGO").arg(parameterList(QString()));
}

QString TMSOperators::GetSelectSQL(const QString &name, bool refresh)
{
    return helpCall("sp_help_operator", "@operator_name", name);
}

QString TMSOperators::GetDropScript(int index)
{
    return QStringLiteral("EXEC msdb..sp_delete_operator @name = N'%1'\r\nGO")
        .arg(EscapeSingleQuotesW(GetItem(index)->Name));
}

QString TMSOperators::KeyFromDataSet(const kv::DbRow &row)
{
    return row.AsTrimmedString(QStringLiteral("name"));
}

// ---- Alerts ------------------------------------------------------------------------

TMSAlert::TMSAlert(TCollection *collection)
    : TMSBaseHostItem(collection), m_notifications(std::make_unique<TMSAlertNotifications>(this))
{
}

TMSAlert::~TMSAlert() = default;

void TMSAlert::Assign(const TPersistent *source)
{
    TMSBaseHostItem::Assign(source);
    const auto *a = dynamic_cast<const TMSAlert *>(source);
    if (!a)
        return;
    HasNotification = a->HasNotification;
    Enabled = a->Enabled;
    DelayBetweenResponses = a->DelayBetweenResponses;
    AlertId = a->AlertId;
    Severity = a->Severity;
    OccurrenceCount = a->OccurrenceCount;
    MessageId = a->MessageId;
    DatabaseName = a->DatabaseName;
    CategoryName = a->CategoryName;
    JobName = a->JobName;
    NotificationMessage = a->NotificationMessage;
    PerformanceCondition = a->PerformanceCondition;
    EventDescriptionKeyword = a->EventDescriptionKeyword;
    EventSource = a->EventSource;
    LastOccurrence = a->LastOccurrence;
    CountReset = a->CountReset;
    LastResponse = a->LastResponse;
    AlertKind = a->AlertKind;
    IncludeEventDescription = a->IncludeEventDescription;
    WmiNamespace = a->WmiNamespace;
    WmiQuery = a->WmiQuery;
    m_notifications->Assign(a->m_notifications.get());
}

void TMSAlert::LoadFromDataSet(const kv::DbRow &row, void *context)
{
    TMSBaseHostItem::LoadFromDataSet(row, context);
    AlertId = row.AsInteger(QStringLiteral("id"));
    EventSource = row.AsTrimmedString(QStringLiteral("event_source"));
    const int type = row.AsInteger(QStringLiteral("type"));
    // Types 1 and 4 settle events and WMI alerts. What the type says about events and performance
    // is checked again below, once the performance condition has been read.
    AlertKind = type == 1 ? msakEvent : type == 4 ? msakWmi : msakPerformance;
    CategoryName = row.AsTrimmedString(QStringLiteral("category_name"));
    Enabled = row.AsInteger(QStringLiteral("enabled")) == 1;
    MessageId = row.AsInteger(QStringLiteral("message_id"));
    Severity = row.AsInteger(QStringLiteral("severity"));
    DelayBetweenResponses = row.AsInteger(QStringLiteral("delay_between_responses"));
    NotificationMessage = row.AsTrimmedString(QStringLiteral("notification_message"));
    // The mask keeps the three method bits, email 1, pager 2 and net send 4, which fit the byte.
    IncludeEventDescription = quint8(row.AsInteger(QStringLiteral("include_event_description")) & 7);
    DatabaseName = row.AsTrimmedString(QStringLiteral("database_name"));
    EventDescriptionKeyword = row.AsTrimmedString(QStringLiteral("event_description_keyword"));
    JobName = row.AsTrimmedString(QStringLiteral("job_name"));
    PerformanceCondition = row.AsTrimmedString(QStringLiteral("performance_condition"));
    // For alerts that are not WMI the condition decides, not the type: one with a performance
    // condition is a performance alert and one without is an event alert. The choice matters in
    // parameterList, which empties the parameters of the other kind.
    if (AlertKind != msakWmi)
        AlertKind = PerformanceCondition.isEmpty() ? msakEvent : msakPerformance;
    LastOccurrence = packedMoment(row, "last_occurrence_date", "last_occurrence_time");
    LastResponse = packedMoment(row, "last_response_date", "last_response_time");
    CountReset = packedMoment(row, "count_reset_date", "count_reset_time");
    OccurrenceCount = row.AsInteger(QStringLiteral("occurrence_count"));
    HasNotification = quint8(row.AsInteger(QStringLiteral("has_notification")) & 7);
    // Emptied first, since parameterList writes them whenever they hold text. An alert reloaded as
    // another kind would otherwise carry its old WMI query into the next script. The columns are
    // read on 2005 and later only.
    WmiNamespace.clear();
    WmiQuery.clear();
    if (AlertKind == msakWmi && IsServer2005OrLater(hostVersion(GetHost()))) {
        WmiNamespace = row.AsTrimmedString(QStringLiteral("wmi_namespace"));
        WmiQuery = row.AsTrimmedString(QStringLiteral("wmi_query"));
    }
    // A context, if given, must point to an int. A caller that lists many alerts can pass
    // kSkipNotifications and save the query that Load makes for each of them.
    const auto *skip = static_cast<const int *>(context);
    if (!(skip && *skip == kSkipNotifications))
        m_notifications->Load();
}

// An alert reacts to one kind of trigger, so the parameters of the other kinds are written as 0 or
// an empty text. An update after the kind was changed thus clears what the server held: a former
// severity 17 alert that now has a performance condition is sent with @severity = 0.
QString TMSAlert::parameterList(const QString &rename) const
{
    QString params;
    if (AlertKind == msakPerformance || AlertKind == msakWmi)
        params = QStringLiteral(
                     "@name = N'%1'%2,\r\n  @message_id = 0,\r\n  @severity = 0,\r\n  @enabled = %3,\r\n"
                     "  @delay_between_responses = %4,\r\n  @notification_message = N'%5',\r\n"
                     "  @include_event_description_in = %6,\r\n  @database_name = '',\r\n"
                     "  @event_description_keyword = '',\r\n  @job_name = N'%7',\r\n"
                     "  @performance_condition = N'%8',\r\n  @category_name = %9")
                     .arg(EscapeSingleQuotesW(Name), rename, QString::number(Enabled ? 1 : 0),
                          QString::number(DelayBetweenResponses), EscapeSingleQuotesW(NotificationMessage),
                          QString::number(IncludeEventDescription), EscapeSingleQuotesW(JobName),
                          EscapeSingleQuotesW(PerformanceCondition), categoryOrNull(CategoryName));
    else
        params = QStringLiteral(
                     "@name = N'%1'%2,\r\n  @message_id = %3,\r\n  @severity = %4,\r\n  @enabled = %5,\r\n"
                     "  @delay_between_responses = %6,\r\n  @notification_message = N'%7',\r\n"
                     "  @include_event_description_in = %8,\r\n  @database_name = N'%9',\r\n")
                     .arg(EscapeSingleQuotesW(Name), rename, QString::number(MessageId),
                          QString::number(Severity), QString::number(Enabled ? 1 : 0),
                          QString::number(DelayBetweenResponses), EscapeSingleQuotesW(NotificationMessage),
                          QString::number(IncludeEventDescription), EscapeSingleQuotesW(DatabaseName)) +
                 QStringLiteral("  @event_description_keyword = N'%1',\r\n  @job_name = N'%2',\r\n"
                                "  @performance_condition = '',\r\n  @category_name = %3")
                     .arg(EscapeSingleQuotesW(EventDescriptionKeyword), EscapeSingleQuotesW(JobName),
                          categoryOrNull(CategoryName));
    if (!WmiNamespace.isEmpty())
        params += QStringLiteral(",\r\n  @wmi_namespace = N'%1'").arg(EscapeSingleQuotesW(WmiNamespace));
    if (!WmiQuery.isEmpty())
        params += QStringLiteral(",\r\n  @wmi_query = N'%1'").arg(EscapeSingleQuotesW(WmiQuery));
    return params;
}

void TMSAlert::GetScript(bool &useTransaction, QString &script)
{
    useTransaction = true;
    script = addOrUpdateScript(
        *this, "alert", [this] { return parameterList(renamePart(*this)); }, m_notifications->GetScript());
}

void TMSAlert::GetCreateScript(QString &script)
{
    // Every operator notified, as links that do not exist yet.
    QString notifications;
    for (int i = 0; i < m_notifications->Count(); ++i) {
        // Works on a copy so that the real links keep their marks. The copy is in no list and so
        // has no owner, which is why the alert's and operator's names are taken from `n`. Links
        // with no method in use are passed over.
        TMSNotification copy;
        const TMSNotification *n = m_notifications->GetItem(i);
        copy.Assign(n);
        copy.Modified = true;
        copy.Exists = false;
        if (copy.UseEmail || copy.UsePager || copy.UseNetSend)
            notifications +=
                QStringLiteral("EXEC msdb..sp_add_notification @alert_name = N'%1',\r\n"
                               "  @operator_name = N'%2',\r\n  @notification_method = %3\r\nGO\r\n")
                    .arg(EscapeSingleQuotesW(n->GetAlertName()), EscapeSingleQuotesW(n->GetOperatorName()),
                         QString::number((copy.UseEmail ? 1 : 0) + (copy.UsePager ? 2 : 0) +
                                         (copy.UseNetSend ? 4 : 0))) +
                QStringLiteral("\r\n");
    }
    script = QStringLiteral("EXEC msdb..sp_add_alert %1\r\nGO").arg(parameterList(QString()));
    if (!notifications.isEmpty())
        script += QStringLiteral("\r\n\r\n") + notifications;
    // The notification parts end in blank lines, which are taken off so that the script ends with
    // its last GO.
    while (!script.isEmpty() && script.back().isSpace())
        script.chop(1);
}

QString TMSAlerts::GetSelectSQL(const QString &name, bool refresh)
{
    return helpCall("sp_help_alert", "@alert_name", name);
}

QString TMSAlerts::GetDropScript(int index)
{
    return QStringLiteral("EXEC msdb..sp_delete_alert @name = N'%1'\r\nGO")
        .arg(EscapeSingleQuotesW(GetItem(index)->Name));
}

QString TMSAlerts::KeyFromDataSet(const kv::DbRow &row)
{
    return row.AsTrimmedString(QStringLiteral("name"));
}

// ---- Proxies -----------------------------------------------------------------

quint16 ProxySubsystemBit(int subsystemId)
{
    // Subsystem ids 2 to 12 take bits 1 to 11, so id 3 gives 4. An id outside that range gives 0
    // and adds nothing to the mask. ProxySubsystemScripts goes back from bit to id by adding 1,
    // and both must change together.
    return subsystemId >= 2 && subsystemId <= 12 ? quint16(1u << (subsystemId - 1)) : 0;
}

namespace
{

bool containsPrincipal(const QList<TMSProxyPrincipal> &list, const QString &name)
{
    for (const TMSProxyPrincipal &p : list)
        if (p.Name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

void TMSProxy::Assign(const TPersistent *source)
{
    TMSBaseHostItem::Assign(source);
    if (const auto *p = dynamic_cast<const TMSProxy *>(source)) {
        Enabled = p->Enabled;
        Description = p->Description;
        ProxyId = p->ProxyId;
        CredentialIdentity = p->CredentialIdentity;
        CredentialName = p->CredentialName;
        CredentialId = p->CredentialId;
        // The state on the server and the changes to it are copied as pairs. Without the state,
        // the copy could not tell whether a change is a grant or a revoke.
        Subsystems = p->Subsystems;
        SubsystemChanges = p->SubsystemChanges;
        Principals = p->Principals;
        PrincipalChanges = p->PrincipalChanges;
    }
}

void TMSProxy::LoadFromDataSet(const kv::DbRow &row, void *context)
{
    TMSBaseHostItem::LoadFromDataSet(row, context);
    ProxyId = row.AsInteger(QStringLiteral("proxy_id"));
    NewName = row.AsTrimmedString(QStringLiteral("name"));
    Description = row.AsTrimmedString(QStringLiteral("description"));
    Enabled = row.AsInteger(QStringLiteral("enabled")) > 0;
    CredentialId = row.AsInteger(QStringLiteral("credential_id"));
    CredentialIdentity = row.AsTrimmedString(QStringLiteral("credential_identity"));
    Subsystems = 0;
    TMSHost *host = GetHost();
    if (!host)
        return;
    // The subsystems come as one row each and are gathered into a mask, which starts from 0 above
    // so that a reload does not keep a grant that has been taken away.
    host->ExecQuery(
        QStringLiteral("SELECT subsystem_id FROM msdb..sysproxysubsystem WHERE proxy_id = %1").arg(ProxyId),
        [this](const kv::DbRow &r) { Subsystems |= ProxySubsystemBit(r.AsInteger(0)); });
    Principals.clear();
    PrincipalChanges.clear();
    host->ExecQuery(QStringLiteral("EXEC msdb..sp_enum_login_for_proxy @proxy_id = %1").arg(ProxyId),
                    [this](const kv::DbRow &r) {
                        // The flags tell what kind of principal the name stands for: 1 a fixed
                        // server role, 2 an msdb role, and the rest count as logins. The kind is
                        // needed later, as the grant call has a separate parameter for each.
                        const int flags = r.AsInteger(QStringLiteral("flags"));
                        TMSProxyPrincipal p;
                        p.Name = r.AsTrimmedString(QStringLiteral("name"));
                        p.Kind = flags == 1 ? msppFixedServerRole : flags == 2 ? msppMsdbRole : msppLogin;
                        Principals << p;
                    });
    // The credential's name by id, asked of the server: the credentials
    // collection, with whatever edits it holds, stays as it is.
    if (auto *proxies = dynamic_cast<TMSProxies *>(GetCollection())) {
        bool found = false;
        // The name is replaced just when the server knows the id, so a credential that cannot be
        // found leaves the one already held.
        const QString name = proxies->CredentialNameById(CredentialId, found);
        if (found)
            CredentialName = name;
    }
}

void TMSProxy::SetName(const QString &value)
{
    SetNameKeptInNewName(value);
}

// With changesOnly, SubsystemChanges holds what is to be switched and Subsystems what the server
// has. With bits 1 and 2 held and bits 2 and 3 to be switched, subsystem 3 is revoked, 4 is
// granted and 2 is left alone. Without it, every held subsystem is granted, as a new proxy needs.
QString TMSProxy::ProxySubsystemScripts(bool changesOnly) const
{
    QString script = QStringLiteral("\r\n");
    const quint16 bits = changesOnly ? SubsystemChanges : Subsystems;
    for (int b = 1; b <= 11; ++b) {
        if (!(bits & (1u << b)))
            continue;
        const bool revoke = changesOnly && (Subsystems & (1u << b));
        script += QStringLiteral("EXEC msdb..%1 @proxy_name = N'%2',\r\n  @subsystem_id = %3\r\nGO\r\n")
                      .arg(revoke ? QStringLiteral("sp_revoke_proxy_from_subsystem")
                                  : QStringLiteral("sp_grant_proxy_to_subsystem"),
                           EscapeSingleQuotesW(GetDisplayName()), QString::number(b + 1)) +
                  QStringLiteral("\r\n");
    }
    return script;
}

// Follows the same rule as the subsystems: a principal in the change list that the proxy already
// has is revoked, another is granted. Revoking takes the bare name, while a grant has to say
// through its parameter whether it is a login or one of the two role kinds.
QString TMSProxy::ProxyPrincipalScripts(bool changesOnly) const
{
    QString script = QStringLiteral("\r\n");
    for (const TMSProxyPrincipal &p : changesOnly ? PrincipalChanges : Principals) {
        if (changesOnly && containsPrincipal(Principals, p.Name)) {
            script +=
                QStringLiteral(
                    "EXEC msdb..sp_revoke_login_from_proxy @name = N'%1',\r\n  @proxy_name = N'%2'\r\nGO\r\n")
                    .arg(EscapeSingleQuotesW(p.Name), EscapeSingleQuotesW(GetDisplayName()));
        } else {
            const QString clause = (p.Kind == msppFixedServerRole ? QStringLiteral(" @fixed_server_role = ")
                                    : p.Kind == msppMsdbRole      ? QStringLiteral(" @msdb_role = ")
                                                                  : QStringLiteral(" @login_name = ")) +
                                   QuoteStringLiteralW(p.Name);
            script +=
                QStringLiteral("EXEC msdb..sp_grant_login_to_proxy %1, \r\n  @proxy_name = N'%2'\r\nGO\r\n")
                    .arg(clause, EscapeSingleQuotesW(GetDisplayName()));
        }
        script += QStringLiteral("\r\n");
    }
    return script;
}

// The full script for a proxy that does not exist yet, used for new ones and for the create
// script. It grants what is in Subsystems and Principals and does not read the change lists, so a
// new proxy must have its choices in the former.
QString TMSProxy::addCall() const
{
    QString script = QStringLiteral("EXEC msdb..sp_add_proxy @proxy_name = N'%1',\r\n  @enabled = %2,\r\n"
                                    "  @description = N'%3',\r\n  @credential_name = N'%4'\r\nGO\r\n")
                         .arg(EscapeSingleQuotesW(GetDisplayName()), QString::number(Enabled ? 1 : 0),
                              EscapeSingleQuotesW(Description), EscapeSingleQuotesW(CredentialName));
    if (Subsystems != 0)
        script += ProxySubsystemScripts(false);
    if (!Principals.isEmpty())
        script += ProxyPrincipalScripts(false);
    return NormalizeGoSeparators(script);
}

void TMSProxy::GetScript(bool &useTransaction, QString &script)
{
    useTransaction = true;
    script.clear();
    if (IsNew) {
        script = addCall();
        return;
    }
    // A change of grants alone is enough to produce a script. The update call is then written too,
    // with the present values, and the grants and revokes follow it.
    if (!GetModified() && SubsystemChanges == 0 && PrincipalChanges.isEmpty())
        return;
    // When a rename is pending, the update call names both the old and the new name. It has to
    // stay ahead of the grants, which refer to the proxy by its display name.
    const QString namePart = Name != NewName && !NewName.isEmpty()
                                 ? QStringLiteral("%1,\r\n @new_name = %2")
                                       .arg(QuoteStringLiteralW(Name), QuoteStringLiteralW(NewName))
                                 : QuoteStringLiteralW(GetDisplayName());
    script = QStringLiteral("EXEC msdb..sp_update_proxy @proxy_name = %1,\r\n  @enabled = %2,\r\n"
                            "  @description = N'%3',\r\n  @credential_name = N'%4'\r\nGO\r\n")
                 .arg(namePart, QString::number(Enabled ? 1 : 0), EscapeSingleQuotesW(Description),
                      EscapeSingleQuotesW(CredentialName));
    if (SubsystemChanges != 0)
        script += ProxySubsystemScripts(true);
    if (!PrincipalChanges.isEmpty())
        script += ProxyPrincipalScripts(true);
    script = NormalizeGoSeparators(script);
}

void TMSProxy::GetCreateScript(QString &script)
{
    script = addCall();
}

QString TMSProxies::GetSelectSQL(const QString &name, bool refresh)
{
    return helpCall("sp_help_proxy", "@proxy_name", name);
}

QString TMSProxies::GetDropScript(int index)
{
    return QStringLiteral("EXEC msdb..sp_delete_proxy @proxy_name = N'%1'\r\nGO\r\n")
        .arg(EscapeSingleQuotesW(GetItem(index)->GetDisplayName()));
}

QString TMSProxies::KeyFromDataSet(const kv::DbRow &row)
{
    return row.AsTrimmedString(QStringLiteral("name"));
}

// Each proxy asks for its credential's name while the list loads. The flag makes
// CredentialNameById read them all at once and keep them for this pass; the names are dropped at
// both ends so that a later load does not use old ones. The guard resets the flag when loading
// throws, too.
void TMSProxies::Load()
{
    m_loading = true;
    m_credentialNames.reset();
    struct End {
        TMSProxies &c;
        ~End()
        {
            c.m_loading = false;
            c.m_credentialNames.reset();
        }
    } end{*this};
    TMSBaseHostCol::Load();
}

// Outside a list load a single row is asked for, which always shows the present name. During one,
// the first call reads the whole table and the rest look it up, so a hundred proxies cost one
// query. `found` tells a missing credential from an empty name.
QString TMSProxies::CredentialNameById(qint32 id, bool &found)
{
    found = false;
    TMSHost *host = Host();
    if (!host)
        return QString();
    if (!m_loading) {
        QString name;
        host->ExecQuery(QStringLiteral("SELECT name FROM sys.credentials WHERE credential_id = %1").arg(id),
                        [&](const kv::DbRow &row) {
                            name = row.AsTrimmedString(0);
                            found = true;
                        });
        return name;
    }
    // The names are collected apart and stored when the query is through, so a query that fails
    // does not leave a half-filled table to be taken as complete.
    if (!m_credentialNames) {
        QHash<qint32, QString> names;
        host->ExecQuery(
            QStringLiteral("SELECT credential_id, name FROM sys.credentials"),
            [&](const kv::DbRow &row) { names.insert(row.AsInteger(0), row.AsTrimmedString(1)); });
        m_credentialNames = std::move(names);
    }
    const auto it = m_credentialNames->constFind(id);
    if (it == m_credentialNames->constEnd())
        return QString();
    found = true;
    return *it;
}
