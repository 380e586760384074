#pragma once

// Bases of objects whose essence is a T-SQL definition (modules and DML
// triggers) with the two SET options the server keeps per module, of their
// parameters, and of defaults and rules, which are bound to columns and
// types and must be re-bound when they are re-created.

#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLTypes.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// An object with a definition text.
class TMSItemWSql : public TMSBaseItem
{
public:
    explicit TMSItemWSql(TCollection *collection = nullptr) : TMSBaseItem(collection) {}

    QString GetDef() const { return m_def; }
    // Stores the definition; records nothing here (subclasses record their
    // change bit).
    virtual void SetDef(const QString &value) { m_def = value; }
    bool GetAnsiNullsOn() const { return m_ansiNullsOn; }
    void SetAnsiNullsOn(bool value);
    bool GetQuotedIdentifierOn() const { return m_quotedIdentifierOn; }
    void SetQuotedIdentifierOn(bool value);
    // Whether the server keeps the text encrypted (no readable definition).
    virtual bool IsEncrypted() const { return false; }

    // "SET ANSI_NULLS ON|OFF", "SET QUOTED_IDENTIFIER ON|OFF" and a GO line.
    QString GetSetOptionsSQL() const;
    // uses_ansi_nulls and uses_quoted_identifier from 2005 on, bits 29 and
    // 30 of status before.
    void LoadSetOptions(const kv::DbRow &row);
    // The definition with its CREATE turned into ALTER, ending in GO.
    static QString MakeAlterText(const QString &definition);

    void Assign(const TPersistent *source) override;
    using TMSBaseItem::Assign;

protected:
    // Sets the options as read, without a change bit.
    void LoadOptions(bool ansiNulls, bool quotedIdentifier)
    {
        m_ansiNullsOn = ansiNulls;
        m_quotedIdentifierOn = quotedIdentifier;
    }

private:
    QString m_def;
    bool m_ansiNullsOn = true;
    bool m_quotedIdentifierOn = true;
};

// A module whose definition names the module itself: a rename rewrites the
// name in the definition.
class TMSItemWDef : public TMSItemWSql
{
public:
    explicit TMSItemWDef(TCollection *collection = nullptr) : TMSItemWSql(collection) {}

    // Whether the definition holds the object's name (an encrypted view's
    // does not).
    virtual bool NameInDef() const { return true; }
    // The object-type words that precede the name in the definition.
    virtual QStringList DefinitionKeywords() const;

    // Renames the object; the name after CREATE <kind> in the definition
    // follows (quoted where the new name needs it, bracketed where the old
    // one was).
    void SetName(const QString &value) override;
};

// A DML trigger's base: a definition that belongs to a table or view.
class TMSSubItemWSql : public TMSItemWSql
{
public:
    explicit TMSSubItemWSql(TCollection *collection = nullptr) : TMSItemWSql(collection) {}

    virtual QString GetStateSQL() { return QString(); }
    bool IsSystemObject() const override;
    // sp_rename under the parent's schema.
    QString GetRenameSQL(const QString &oldName) override;
};

class TMSArguments;

// One parameter of a procedure, function or aggregate.
class TMSArgument
{
public:
    explicit TMSArgument(TMSArguments *owner = nullptr) : m_owner(owner) {}
    virtual ~TMSArgument() = default;

    TMSFieldType DataType = msftInt;
    bool Modified = false;
    QString TypeName;
    QString DefaultValue;
    int Size = 0;
    quint16 Scale = 0;
    QString LoadedComment;
    int Position = 0;

    QString GetName() const { return m_name; }
    void SetName(const QString &value);
    QString GetComment() const { return m_comment; }
    // Blanks count as empty; a change records bit 2 on the owner object.
    virtual void SetComment(const QString &value);
    virtual void SetModified(bool value) { Modified = value; }

    // The declaration after the name, the comment statement for a mode and
    // the add-comment statement: the procedure, function and aggregate
    // argument kinds write them.
    virtual QString GetDeclarationText() { return QString(); }
    virtual QString GetCommentSQL(int mode) { return QString(); }
    virtual QString GetAddCommentSQL() { return QString(); }

    QString GetDataTypeText(bool quote) const;
    QString GetTypeText() const { return GetDataTypeText(false); }
    TMSBaseItem *GetOwnerObject() const;
    virtual void Assign(const TMSArgument &source);

protected:
    // The extended-property levels of the parameter under `owner` (null
    // for none), a `levelType` ("procedure", "function") named `ownerName`.
    QString ParameterLevels(const TMSBaseItem *owner, const char *levelType, const QString &ownerName) const;
    // The add statement of a non-empty comment at `levels`; empty otherwise.
    QString AddCommentSQL(const QString &levels) const;
    // The statement of a changed comment at `levels`: add (when there was
    // none, or with `forceAdd`), update or drop; empty before 2000 on
    // `owner`'s server and for an unchanged comment.
    QString ChangedCommentSQL(const TMSBaseItem *owner, const QString &levels, bool forceAdd) const;

private:
    TMSArguments *m_owner;
    QString m_comment;
    QString m_name;
};

// The parameters of one object.
class TMSArguments
{
public:
    explicit TMSArguments(TMSBaseItem *owner = nullptr) : m_owner(owner) {}
    virtual ~TMSArguments() = default;

    TMSBaseItem *GetOwner() const { return m_owner; }
    int Count() const { return int(m_items.size()); }
    TMSArgument *GetItem(int index) const { return m_items.at(size_t(index)).get(); }
    TMSArgument *AddArgument();
    void ClearArguments();
    bool IsModified() const;
    virtual void SetModified(bool value);
    // Copies of the source's arguments; the list is then modified.
    virtual void Assign(const TMSArguments &source);

    bool Modified = false;

protected:
    // The argument kind of the list.
    virtual std::unique_ptr<TMSArgument> NewArgument() { return std::make_unique<TMSArgument>(this); }

private:
    TMSBaseItem *m_owner;
    std::vector<std::unique_ptr<TMSArgument>> m_items;
};

// One binding of a default or rule.
struct TMSBinding {
    enum : int { bkUnboundColumn = -1, bkColumn = 0, bkType = 4 };
    // [schema].[table].[column] or [type], each part quoted.
    QString Text;
    int Tag = bkColumn;
};

// A default or rule: bound to columns and types, re-created with all its
// bindings restored.
class TMSItemWithBinds : public TMSBaseItem
{
public:
    explicit TMSItemWithBinds(TCollection *collection = nullptr) : TMSBaseItem(collection) {}

    // Read less than 2 seconds ago.
    bool IsBindingsFresh() const;
    // Reads the bindings through the collection's two queries; the time
    // stamp is set only when both succeeded.
    void LoadBindings();
    // Unbinds everything, drops, creates and binds again; the columns that
    // were unbound from a bound type are unbound again at the end. The
    // formats take the item (bind only) and the binding as %1 and %2 (bind)
    // or %1 (unbind); both go inside N'...'.
    QString GetRecreateWithBindingsSQL(const QString &name, const QString &bindFormat,
                                       const QString &unbindFormat);
    // Empty while a definition change re-creates the object under its new
    // name anyway.
    QString GetRenameSQL(const QString &oldName) override;

    const QList<TMSBinding> &Bindings() const { return m_bindings; }
    // When the bindings were read (kv::Clock milliseconds); 0 = never.
    quint64 BindingsLoadedAt = 0;

private:
    // The name on the server: the first modification's text, else the name.
    QString ServerName(const QString &fallback) const;

    QList<TMSBinding> m_bindings;
};
