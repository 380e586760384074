#pragma once

// The DML triggers of a table or a view: their catalog reading (the row with
// the first two text chunks, the further chunks before 2005), the split of
// the text into the header before CREATE and the body after AS, and their
// scripts. An encrypted trigger, or one whose text the login may not read,
// has no body: its CREATE and ALTER come out only as a commented note.

#include "mssql/MSSQLIndexTexts.h"
#include "mssql/MSSQLModuleBases.h"
#include "mssql/MSSQLStatementNotes.h"

enum TMSTriggerType : quint8 { msttAfter, msttInsteadOf };

class TMSTrigger : public TMSSubItemWSql
{
public:
    explicit TMSTrigger(TCollection *collection = nullptr) : TMSSubItemWSql(collection) {}

    // Change bits of a trigger.
    enum : int { tcComment = 0, tcDefinition = 1, tcState = 2 };

    // ---- published properties ----
    bool GetDisabled() const { return m_disabled; }
    void SetDisabled(bool value);
    TMSTriggerEvents GetEvents() const { return m_events; }
    void SetEvents(TMSTriggerEvents value);
    bool GetNotForRepl() const { return m_notForRepl; }
    void SetNotForRepl(bool value);
    QString GetSQL() const { return m_sql; }
    void SetSQL(const QString &value);
    TMSTriggerType GetTrigType() const { return m_trigType; }
    void SetTrigType(TMSTriggerType value);
    bool WithAppend = false;
    bool GetWithEncryption() const { return m_withEncryption; }
    void SetWithEncryption(bool value);
    bool GetIsCLR() const { return m_isCLR; }
    void SetIsCLR(bool value);
    TMSExecContext GetExecAs() const { return m_execAs; }
    void SetExecAs(TMSExecContext value);
    QString GetExecAsUser() const { return m_execAsUser; }
    void SetExecAsUser(const QString &value);

    // ---- further state ----
    QString Header;
    QString AssemblyName;
    QString ClassName;
    QString MethodName;
    // The server returned no text although the trigger is not encrypted
    // (2005 and later: no VIEW DEFINITION permission).
    bool DefinitionUnavailable = false;
    // More text chunks follow the first two (before 2005).
    bool HasMoreChunks = false;
    // Sets the enabled state as read, without a change bit.
    void LoadDisabled(bool value) { m_disabled = value; }
    void LoadIsCLR(bool value) { m_isCLR = value; }

    bool IsEncrypted() const override { return m_withEncryption; }
    // Encrypted or unreadable: no script can re-create the trigger.
    bool IsBodyUnknown() const { return !m_isCLR && (m_withEncryption || DefinitionUnavailable); }
    // A module whose text cannot be read has no create script.
    QString NotScriptableReason() const override
    {
        return !IsBodyUnknown()   ? QString()
               : m_withEncryption ? MSStatementNote::EncryptedReason()
                                  : MSStatementNote::UnreadableReason();
    }

    // ---- text ----
    void ParseSQL();
    void AppendTextRow(const kv::DbRow &row);
    QString GetEventsText() const { return TriggerEventsText(m_events); }
    QString GetTrigTypeText() const;

    // ---- scripts ----
    QString GetAlterTriggerSQL();

    // ---- overrides ----
    void Assign(const TPersistent *source) override;
    using TMSSubItemWSql::Assign;
    QString GetCreateSQL() override;
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    // Drops the trigger under its current name.
    QString GetDropStatement(const QString &name) override;
    void GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references) override;
    QString GetExtPropertyLevels(const QString &name) override;
    QString GetPropertyChangeSQL(const QString &name) override;
    QString GetStateSQL() override;
    // The note that stands for a statement that cannot be written.
    QString UnscriptableNote(const QString &statement) const;

private:
    QString TriggerText(bool withAppend, const QString &header);
    bool ParentIsTable() const;
    bool InsteadOf() const;

    bool m_disabled = false;
    TMSTriggerEvents m_events = 0;
    bool m_notForRepl = false;
    QString m_sql;
    TMSTriggerType m_trigType = msttAfter;
    bool m_withEncryption = false;
    bool m_isCLR = false;
    TMSExecContext m_execAs = msecCaller;
    QString m_execAsUser;
};

class TMSTriggers : public TMSCollectionOf<TMSBaseSubObjCollection, TMSTrigger>
{
public:
    using TMSCollectionOf::TMSCollectionOf;

    TMSTrigger *GetItem(int index) const { return GetItems(index); }
    TMSTrigger *FindByName(const QString &name);

    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
    void FillRow(const kv::DbRow &row, bool namesOnly) override;
    void LoadItems() override;
    bool IsAllParentsMode() const;
};

// The text chunks beyond the second (7.0/2000; empty from 2005 on): of one
// trigger, of the collection's triggers (empty name) or, during the table
// collection's full load, of every trigger.
QString TriggerTextSQL(TMSTriggers *collection, const QString &name);
