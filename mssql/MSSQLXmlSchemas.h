#pragma once

// XML schema collections of a database (2005 and later): the schema text as
// the server returns it, laid out one tag per line by a small formatter,
// and the CREATE, ALTER, DROP and comment scripts. A collection that changed
// can only be re-created: ALTER ... ADD adds components and never changes or
// removes one.

#include "mssql/MSObjectKinds.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLGrants.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

// Lays out XML schema text: one element per line, four blanks per nesting
// level, an element that holds only text (a documentation element, say) on
// one line with its text and closing tag, an empty element self-closing.
// Text, comments, CDATA sections and processing instructions are kept;
// blank text between tags is dropped. Text that is not well-formed XML comes
// back unchanged, so nothing of it is lost.
class TMSXMLSchemaFormatter
{
public:
    QString Format(const QString &text);
    // The XML declaration, the first element's opening tag, commentLine and
    // the closing schema tag, one a line; the declaration alone when the
    // text holds no element.
    QString FormatDocument(const QString &text, const QString &commentLine);

    int Level = 0;
    QStringList Lines;

private:
    void Reset();
    void AddLine(const QString &text);
};

class TMSXMLSchemaColl : public TMSBaseItem, public IMSClassIdentity, public IMSHasGrants
{
    KV_MS_CLASS_ID(XMLSchemaColl)

public:
    explicit TMSXMLSchemaColl(TCollection *collection = nullptr);

    enum : int { xcComment = 0, xcBody = 1 };

    QDateTime ModifyDate;
    QDateTime CreateDate;

    QString GetBody() const { return m_body; }
    void SetBody(const QString &value);
    QString GetXMLDocument() const { return m_xmlDocument; }
    void SetXMLDocument(const QString &value);

    TMSXMLSchemaFormatter *GetFormatter();
    IMSItemWithGrants *GetItemWithGrants() const override { return m_permissions.get(); }
    TMSItemWithGrants *Permissions() const { return m_permissions.get(); }

    void Assign(const TPersistent *source) override;
    using TMSBaseItem::Assign;
    QString GetCreateSQL() override;
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    QString GetDropStatement(const QString &name) override;
    // No statement renames a collection: a note stands for it.
    QString GetRenameSQL(const QString &oldName) override;
    // A move names the class: without it the transfer looks for an object.
    QString GetSchemaTransferSQL() override;
    void GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references) override;
    QString GetExtPropertyLevels(const QString &name) override;
    // A changed body: DROP and CREATE while nothing uses the collection.
    // Typed columns of tables that nothing else holds to are made untyped
    // before and typed again after, and modules with typed parameters are
    // dropped before and created again after with their permissions; any
    // other use leaves both commented under a note naming the users.
    QString GetPropertyChangeSQL(const QString &name) override;

private:
    // The ALTER COLUMN statements that make the typed columns untyped
    // (`untype`) and type them again, empty when a use cannot move or no
    // column uses the collection. Modules are left to ModuleUseMoves.
    bool TypedColumnMoves(const QString &name, const TMSDependencyInfoList &dependents, QString &untype,
                          QString &retype);

    QString m_body;
    QString m_xmlDocument;
    std::unique_ptr<TMSItemWithGrants> m_permissions;
    std::unique_ptr<TMSXMLSchemaFormatter> m_ownFormatter;
};

class TMSXMLSchemaColls : public TMSCollectionOf<TMSBaseObjCollection, TMSXMLSchemaColl>
{
public:
    using TMSCollectionOf::TMSCollectionOf;

    TMSXMLSchemaFormatter *GetFormatter();
    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;

private:
    std::unique_ptr<TMSXMLSchemaFormatter> m_formatter;
};
