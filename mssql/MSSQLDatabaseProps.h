#pragma once

// The options of a SQL Server database (the ALTER DATABASE SET options from
// 2005 on, the sp_dboption options before), its compatibility level, and the
// scripts that turn the options read from the server into the current ones.

#include "platform/Reflection.h"

#include <QString>
#include <bitset>

class TMSDatabase;

enum TMSOption : quint8 {
    msopAutoClose,
    msopAutoCreateStatistics,
    msopAutoUpdateStatistics,
    msopAutoShrink,
    msopCursorDefaultLocal,
    msopCursorCloseOnCommit,
    msopTornPageDetection,
    msopAnsiNullDefault,
    msopAnsiNulls,
    msopAnsiPadding,
    msopAnsiWarnings,
    msopArithAbort,
    msopNumericRoundAbort,
    msopConcatNullYieldsNull,
    msopQuotedIdentifier,
    msopRecursiveTriggers,
    msopOffline,
    msopReadOnly,
    msopTruncLogOnChkpt,
    msopSelectIntoBulkCopy,
    msopSingleUser,
    msopDboUseOnly,
    msopSubscribed,
    msopPublished,
    msopMergePublish,
    msopEmergency,
    msopDBChaining,
    msopTrustWorthy,
    msopAutoUpdateStatAsync,
    msopCheckSum,
    msopAllowSnapshotIsolation,
    msopReadCommittedSnapshot,
    msopSupplementalLoggingEnabled,
    msopDateCorrelation,
    msopForsedParameterization,
    msopEncrypted,
};
constexpr int kMSOptionCount = 36;

// A set of options, indexed by TMSOption.
using TMSOptions = std::bitset<kMSOptionCount>;
inline TMSOptions MSOptions(std::initializer_list<TMSOption> options)
{
    TMSOptions set;
    for (TMSOption option : options)
        set.set(option);
    return set;
}

// The keyword of the option in ALTER DATABASE ... SET; empty when the form
// has none.
QString MSOptionSetName(TMSOption option);
// The option name of sp_dboption; empty when the procedure has none.
QString MSOptionDBOptionName(TMSOption option);

// The compatibility level of a database; the value is the number it stores.
enum TMSCmptLevel {
    mscl2012 = 110,
    mscl2008 = 100,
    mscl2005 = 90,
    mscl2000 = 80,
    mscl70 = 70,
    mscl65 = 65,
    mscl60 = 60,
};

// Bits of the database's ChangedParts.
enum : quint8 {
    mscpOptions = 0x01,
    mscpCollation = 0x02,
    mscpCmptLevel = 0x04,
};

// The options of one database: as they are now and as the server has them.
class TMSDBOptions : public TPersistent
{
public:
    explicit TMSDBOptions(TMSDatabase *database) : Database(database) {}

    // Copies the two option sets only.
    void Assign(const TPersistent *source) override;
    using TPersistent::Assign;

    // The options from the catalog values of the property read; the server
    // values become the same.
    void LoadFromStatus(qint32 status, qint32 status2, qint32 propertyBits, qint32 category,
                        const QString &stateText);
    // FILESTREAM access (non_transacted_access_desc) and directory; current
    // and server values alike.
    void SetFileStreamOptions(const QString &accessText, const QString &directory);
    // 0 none, 1 partial, 2 full; anything else counts as none.
    void SetContainment(int value);

    // Records an options change of the database when the set differs.
    void SetOptions(const TMSOptions &options);
    void CommitOptions() { ServerOptions = Options; }
    void CancelOptions() { Options = ServerOptions; }

    // The script that turns the server's options into the current ones;
    // empty when they are equal. The statements name the database `name`,
    // by default its current name.
    QString GetOptionsSQL(const QString &name = QString()) const;
    // GetOptionsSQL, unless the change takes the database offline: then
    // empty, and GetTrailingOptionsSQL answers it.
    QString GetAlterOptionsSQL(const QString &name = QString()) const;
    QString GetTrailingOptionsSQL(const QString &name = QString()) const;
    // The options script of a new database: its recovery model.
    QString GetCreateOptionsSQL();

    TMSOptions Options;
    TMSOptions ServerOptions;
    TMSDatabase *Database = nullptr;
    // 0 when Service Broker is enabled, 1 when not.
    int BrokerState = 1;
    int ServerBrokerState = 1;
    // Non-transacted FILESTREAM access: 0 off, 1 read only, 2 full.
    int FileStreamAccess = 0;
    int ServerFileStreamAccess = 0;
    QString FileStreamDirectory;
    QString ServerFileStreamDirectory;
    // 0 none, 1 partial, 2 full.
    int Containment = 0;
    int ServerContainment = 0;

private:
    bool GoesOffline() const { return !ServerOptions.test(msopOffline) && Options.test(msopOffline); }
    QString DatabaseName(const QString &name) const;
    QString GetSetFormSQL(const QString &name) const;
    QString GetDBOptionFormSQL(const QString &name) const;
};
