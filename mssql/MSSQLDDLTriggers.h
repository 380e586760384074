#pragma once

// Database DDL triggers (ON DATABASE, 2005 and later), Transact-SQL and CLR:
// their catalog row with the module text and CLR binding, their events, and
// the CREATE, ALTER, ENABLE/DISABLE, DROP and comment scripts built from the
// parts. A trigger whose text cannot be read (encrypted, or no VIEW
// DEFINITION permission) is never re-created from a placeholder: its CREATE
// and ALTER come out as a commented note.

#include "mssql/MSObjectKinds.h"
#include "mssql/MSSQLModuleBases.h"
#include "mssql/MSSQLStatementNotes.h"
#include "mssql/MSSQLTypes.h"

#include <QString>
#include <QStringList>

class TMSDDLTrigger : public TMSItemWSql, public IMSClassIdentity
{
    KV_MS_CLASS_ID(DDLTrigger)

public:
    explicit TMSDDLTrigger(TCollection *collection = nullptr) : TMSItemWSql(collection) {}

    enum : int { dtComment = 0, dtDefinition = 1, dtState = 2 };

    bool GetWithEncryption() const { return m_withEncryption; }
    void SetWithEncryption(bool value);
    bool GetDisabled() const { return m_disabled; }
    void SetDisabled(bool value);
    bool GetIsCLR() const { return m_isCLR; }
    void SetIsCLR(bool value);
    bool GetNotForRepl() const { return m_notForRepl; }
    void SetNotForRepl(bool value);
    QString GetSQL() const { return m_sql; }
    void SetSQL(const QString &value);
    QString GetExecAsUser() const { return m_execAsUser; }
    void SetExecAsUser(const QString &value);
    TMSExecContext GetExecAs() const { return m_execAs; }
    void SetExecAs(TMSExecContext value);
    const QStringList &GetEvents() const { return m_events; }
    // Any difference, order included, records the definition bit.
    void SetEvents(const QStringList &value);
    QString GetCommentInSQL() const { return m_commentInSQL; }
    void SetCommentInSQL(const QString &value);

    QString AssemblyClass;
    QString AssemblyName;
    QString AssemblyMethod;
    // The server returned no text for a trigger that is not encrypted.
    bool DefinitionUnavailable = false;

    bool IsEncrypted() const override { return m_withEncryption; }
    bool IsBodyUnknown() const { return !m_isCLR && (m_withEncryption || DefinitionUnavailable); }
    // A module whose text cannot be read has no create script.
    QString NotScriptableReason() const override
    {
        return !IsBodyUnknown()   ? QString()
               : m_withEncryption ? MSStatementNote::EncryptedReason()
                                  : MSStatementNote::UnreadableReason();
    }

    QString GetEventsText(const QString &separator) const { return m_events.join(separator); }
    QString GetAlterText(const QString &name);
    void ParseSQL();
    // Appends an event as read.
    void LoadEvent(const QString &event) { m_events.append(event); }

    void Assign(const TPersistent *source) override;
    using TMSItemWSql::Assign;
    QString GetCreateSQL() override;
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    QString GetDropStatement(const QString &name) override;
    void GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references) override;
    QString GetExtPropertyLevels(const QString &name) override;
    QString GetPropertyChangeSQL(const QString &name) override;
    // Drop under the old name and create under the new one.
    QString GetRenameSQL(const QString &oldName) override;

private:
    QString UnscriptableNote(const QString &statement) const;

    bool m_withEncryption = false;
    bool m_disabled = false;
    bool m_isCLR = false;
    bool m_notForRepl = false;
    QString m_sql;
    QString m_execAsUser;
    TMSExecContext m_execAs = msecCaller;
    QStringList m_events;
    QString m_commentInSQL;
};

class TMSDDLTriggers : public TMSCollectionOf<TMSNonSchemaCollection, TMSDDLTrigger>
{
public:
    using TMSCollectionOf::TMSCollectionOf;

    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
    // The events of one trigger, or of all with an empty name.
    static QString GetEventsSQL(const QString &name);
    void LoadItems() override;

    static QString BuildTriggerSQL(const QString &name, const QString &eventsText, bool forAlter,
                                   TMSExecContext execAs, bool isCLR, bool disabled, bool withEncryption,
                                   const QString &commentInSQL, const QString &execAsUser,
                                   const QString &sql);
};
