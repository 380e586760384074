#pragma once

// Stored procedures: T-SQL procedures, the members of numbered groups
// (p;2, p;3 ... beside p) and CLR procedures, with their parameters, the
// options of their header and their scripts.
//
// A procedure whose text the server does not give (encrypted, or the login
// lacks VIEW DEFINITION) cannot be re-created: its CREATE and ALTER come out
// as commented notes, and it answers IsEncrypted so that a table rebuild
// refuses to depend on re-creating it. A member of a numbered group cannot
// be dropped alone (DROP PROCEDURE drops the whole group), so only member 1
// writes the drop statement.

#include "metadata/ObjectIdentity.h"
#include "mssql/MSObjectKinds.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLGrants.h"
#include "mssql/MSSQLModuleBases.h"
#include "mssql/MSSQLStatementNotes.h"
#include "mssql/MSSQLTypes.h"

#include <QString>
#include <memory>

class TMSProcedure;
class TMSSPArguments;

// Shared helpers of procedures and functions.
namespace MSModuleText
{
// The note that stands in a script for a statement that cannot be written
// because the module's text is unknown.
QString UnknownBodyNote(const QString &statement, const QString &kind, const QString &qualifiedName,
                        bool encrypted);
// The index of the module's own AS (as a whole word, outside literals and
// comments, any case): an AS that follows EXEC or EXECUTE is stepped over;
// -1 when there is none.
qsizetype FindModuleAs(QStringView text);
} // namespace MSModuleText

// One parameter of a procedure.
class TMSSPArgument : public TMSArgument
{
public:
    explicit TMSSPArgument(TMSArguments *owner = nullptr) : TMSArgument(owner) {}

    bool IsOutput = false;
    // A cursor parameter (CURSOR VARYING).
    bool IsVarying = false;

    // The type text, VARYING, the default and OUTPUT.
    QString GetDeclaration() const;
    // The add statement of a non-empty comment; empty otherwise.
    QString GetCreateCommentSQL() const;
    // The comment statement of a changed comment under procedureName: add,
    // update or drop; empty before 2000 and for an unchanged comment.
    QString GetCommentSQL(const QString &procedureName, bool forceAdd) const;
    // Acts only for a procedure of group number 1: the members of a group
    // share the parameters' extended properties of their group.
    void SetComment(const QString &value) override;
    // Sets the comment as read, without the group-number test.
    void LoadComment(const QString &value);

    QString GetDeclarationText() override { return GetDeclaration(); }
    QString GetAddCommentSQL() override { return GetCreateCommentSQL(); }
    void Assign(const TMSArgument &source) override;

    TMSProcedure *Procedure() const;

private:
    QString Levels(const QString &procedureName) const;
};

// The parameters of one procedure, in parameter order.
class TMSSPArguments : public TMSArguments
{
public:
    explicit TMSSPArguments(TMSBaseItem *owner = nullptr) : TMSArguments(owner) {}

    TMSSPArgument *GetItem(int index) const
    {
        return static_cast<TMSSPArgument *>(TMSArguments::GetItem(index));
    }
    TMSSPArgument *Add() { return static_cast<TMSSPArgument *>(AddArgument()); }
    // "name declaration" per parameter, joined by ",\r\n".
    QString GetParamsText() const;
    // Same count and, position by position, the same type, default, output
    // and varying flags, size and scale (and user type name); names and
    // comments do not count.
    bool SameAs(const TMSSPArguments &other) const;

protected:
    std::unique_ptr<TMSArgument> NewArgument() override { return std::make_unique<TMSSPArgument>(this); }
};

// Offered by identities that carry a procedure group number.
class IMSProcNumberInfo
{
public:
    virtual qint32 GetNumber() const = 0;

protected:
    ~IMSProcNumberInfo() = default;
};

// The identity of a procedure with its group number.
class TMSProcIdentifyingInfo : public TIdentifyingInfoWSearchNameSpaces, public IMSProcNumberInfo
{
public:
    TMSProcIdentifyingInfo() = default;
    static IObjectIdentifyingInfo CreateWithInfo(const QString &name, qint32 number, const QString &nameSpace,
                                                 const TMetaClassRef &ownerClass, const QString &ownerName,
                                                 const TMetaClassRef &objectClass);

    qint32 GetNumber() const override { return m_number; }
    void SetNumber(qint32 value) { m_number = value; }

    IObjectIdentifyingInfo Clone() const override;
    void Assign(const TObjectIdentifyingInfo &other) override;
    // The base test, and the same group number on an identity that has one.
    bool IsSameObject(const TObjectIdentifyingInfo &other) const override;

private:
    qint32 m_number = 0;
};

class TMSProcedure : public TMSItemWDef, public IMSClassIdentity, public IMSHasGrants
{
    KV_MS_CLASS_ID(Procedure)

public:
    explicit TMSProcedure(TCollection *collection = nullptr);
    ~TMSProcedure() override;

    // Change bits.
    enum : int { pcComment = 0, pcText = 1, pcParamComment = 2, pcDef = 3 };

    // ---- published properties ----
    // Group number: 1 for a procedure, 2 and up for the members of a group.
    quint16 Number() const { return m_number; }
    void SetNumber(quint16 number);
    TMSSPArguments *GetArguments() const { return m_arguments.get(); }
    // Copies a list that differs (SameAs) and records the text bit.
    void SetArguments(const TMSSPArguments *list);
    // Stores a different text, empties BodyText and records the Def bit.
    void SetDef(const QString &value) override;

    // ---- further state ----
    bool GetEncrypted() const { return m_encrypted; }
    void SetEncrypted(bool value);
    bool WithRecompile = false;
    bool ForReplication = false;
    QString BodyText;
    // The server gave no text although the procedure is not encrypted (the
    // login lacks VIEW DEFINITION).
    bool DefinitionUnavailable = false;
    bool IsCLR() const { return m_clr; }
    void SetCLR(bool clr) { m_clr = clr; }
    QString AssemblyClass;
    QString AssemblyName;
    QString AssemblyMethod;
    TMSExecContext ExecuteAs = msecCaller;
    QString ExecuteAsUser;

    // No script can re-create the procedure: its text is unknown.
    bool IsBodyUnknown() const;
    // A module whose text cannot be read has no create script.
    QString NotScriptableReason() const override
    {
        return !IsBodyUnknown() ? QString()
               : m_encrypted    ? MSStatementNote::EncryptedReason()
                                : MSStatementNote::UnreadableReason();
    }
    bool IsEncrypted() const override { return IsBodyUnknown(); }

    // ---- text ----
    // ";n" for a member of a group, else empty.
    QString GetNameSuffix() const;
    // The same suffix for full names and lookups by name: "p;2" finds
    // member 2 of the other side's group, not member 1.
    QString GetNameSuffix(bool formatted) const override
    {
        Q_UNUSED(formatted);
        return GetNameSuffix();
    }
    // The definition as stored, or rebuilt from its parts.
    QString GetProcedureText();
    // The default of a parameter as written in the header; empty for none.
    QString GetParamDefault(const QString &name);
    void ParseHeader();
    void NormalizeDefinitionName();
    void BuildClrDefinition();
    void AppendTextRow(const kv::DbRow &row);
    void AddParameterRow(const kv::DbRow &row);
    bool HasMoreTextRows = false;

    // The texts a definition is rebuilt from.
    static QString BuildCreateText(const QString &name, const QString &schema, bool recompile, bool encrypted,
                                   bool forReplication, int number, const QString &body,
                                   const QString &paramsText);
    static QString BuildClrCreateText(const QString &name, const QString &schema, TMSExecContext executeAs,
                                      const QString &executeAsUser, const QString &assembly,
                                      const QString &assemblyClass, const QString &method,
                                      const QString &paramsText);
    // The text after the module's AS, repeatedly, until it begins with BEGIN.
    static QString StripModuleHeader(const QString &text);

    // ---- permissions ----
    TMSItemWithGrants *Grants() const { return m_grants.get(); }
    IMSItemWithGrants *GetItemWithGrants() const override { return m_grants.get(); }

    // ---- overrides ----
    QString GetCreateSQL() override;
    QString GetDropStatement(const QString &name) override;
    QString GetExtPropertyLevels(const QString &name) override;
    QString GetPropertyChangeSQL(const QString &name) override;
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    void Refresh() override;
    IObjectIdentifyingInfo GetIdentifyingInfo() const override;
    void GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references) override;
    void Assign(const TPersistent *source) override;
    using TMSItemWDef::Assign;
    QStringList DefinitionKeywords() const override;
    bool NameInDef() const override { return !IsBodyUnknown(); }

private:
    QString QualifiedNameForNote() const;
    void FillHeaderCaches();

    quint16 m_number = 1;
    bool m_clr = false;
    bool m_encrypted = false;
    QString m_headerCache;
    QString m_headerCacheLower;
    std::unique_ptr<TMSSPArguments> m_arguments;
    std::unique_ptr<TMSItemWithGrants> m_grants;
};

class TMSProcedures : public TMSCollectionOf<TMSBaseObjCollection, TMSProcedure>
{
public:
    using TMSCollectionOf::TMSCollectionOf;

    TMSProcedure *GetItem(int index) const { return GetItems(index); }

    // The procedure query of all procedures (empty name) or of one with
    // group number 1.
    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
    void LoadItems() override;
    void FillRow(const kv::DbRow &row, bool namesOnly) override;
    // "p;2" finds member 2 of group p; a plain name finds member 1.
    TMetaNamedItem *FindItem(const QString &name, const QString &nameSpace, int objectId) override;

    TMSProcedure *FindNumbered(const QString &name, const QString &nameSpace, int number);
    TMSProcedure *FindOrInsertNumbered(int position, const QString &name, int number,
                                       const QString &nameSpace);
    int FindIndexFrom(const QString &name, const QString &nameSpace, int hint, int number);

    // The queries; an empty name selects every procedure.
    QString ProcedureSQL(const QString &name, const QString &schema, int number, bool namesOnly) const;
    QString TextRowsSQL(const QString &name, const QString &schema, int number) const;
    QString ParametersSQL(const QString &name, const QString &schema, int number) const;

    // Queries of the last LoadItems.
    int LoadQueryCount = 0;
};
