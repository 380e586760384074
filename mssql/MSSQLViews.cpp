/*
 * Reads SQL Server views from the catalog, keeps their text, columns, indexes and triggers, and
 * writes their CREATE, ALTER and DROP scripts. A view is filled in one of two ways:
 * TMSViews::LoadItems reads all views and then merges bulk query rows into them, while
 * TMSView::Refresh reads a single view whose FillFromRow then fetches its own parts. Both ways end
 * by putting the current name into the definition, which must wait until the text pieces of older
 * servers are joined. Loading writes the text through TMSItemWSql::SetDef, past the override that
 * records a change. The script methods work from this loaded state and the change bits.
 */
#include "mssql/MSSQLViews.h"

#include "metadata/BaseMetaTypes.h"
#include "metadata/MetaUtils.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLIndexes.h"
#include "mssql/MSSQLProcedures.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLRowValues.h"
#include "mssql/MSSQLScriptBlocks.h"
#include "mssql/MSSQLTriggers.h"
#include "mssql/MSSQLVersions.h"
#include "platform/Clock.h"

namespace
{

// Relies on the query naming the object table o and the schema or user table u. Quotes are
// doubled, so a view called it's is compared as N'it''s'.
QString NameFilter(const QString &name, const QString &schema)
{
    return QStringLiteral(" WHERE o.name = N'") + EscapeSingleQuotes(name) +
           QStringLiteral("' AND u.name = N'") + EscapeSingleQuotes(schema) + QStringLiteral("'");
}

// Drops CR LF pairs from the end while at least three characters remain.
QString TrimTrailingCrLf(QString text)
{
    // The length test keeps at least one character in front of a removed pair: "a", CR LF, CR LF
    // shrinks from 5 to 3 to 1 characters, while a text that is just CR LF stays as it is.
    while (text.size() >= 3 && text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    return text;
}

} // namespace

// ---- TMSViewWithGrants ----

TMSViewWithGrants::TMSViewWithGrants(TMSView *view) : TMSItemWithGrants(view), m_view(view) {}

// Column permissions carry a column id; the name comes from the view's field list, and is empty
// when no field has that id.
QString TMSViewWithGrants::GetColumnName(int columnId)
{
    return m_view->GetColumnNameById(columnId);
}

// ---- TMSView ----

TMSView::TMSView(TCollection *collection)
    : TMSItemWDef(collection), m_grants(std::make_unique<TMSViewWithGrants>(this))
{
}

// Defined here, where the classes of the parts are included, because unique_ptr needs the complete
// types to delete them.
TMSView::~TMSView() = default;

// The unique_ptr members own the three lists; AddSubCollection receives plain pointers to them.
// Until this has run the pointers are null, which is why IsModified, ResetModifications and Assign
// test them first.
void TMSView::CreateSubCollections()
{
    TMSItemWDef::CreateSubCollections();
    m_fields = std::make_unique<TMSFields>(this);
    m_indices = std::make_unique<TMSIndices>(this);
    m_triggers = std::make_unique<TMSTriggers>(this);
    AddSubCollection(m_fields.get());
    AddSubCollection(m_indices.get());
    AddSubCollection(m_triggers.get());
}

TMetaCollection *TMSView::GetSubCollection(const TCollectionItemClass &itemClass) const
{
    return SubCollectionOfClass(itemClass, {m_fields.get(), m_indices.get(), m_triggers.get()});
}

// NormalizeDefinitionName passes these words on to find the object name in the module text.
QStringList TMSView::DefinitionKeywords() const
{
    return {QStringLiteral("VIEW")};
}

// Setting an equal text records nothing, so a view does not become changed by writing back what it
// already holds. Loading and Assign call TMSItemWSql::SetDef directly and so do not set vcDef
// here.
void TMSView::SetDef(const QString &value)
{
    if (value == GetDef())
        return;
    TMSItemWDef::SetDef(value);
    SetChanged(vcDef);
}

// A change in a column, index or trigger makes the whole view count as modified, even when its own
// text and comment are untouched.
bool TMSView::IsModified() const
{
    return TMSItemWDef::IsModified() || (m_fields && m_fields->IsModified()) ||
           (m_indices && m_indices->IsModified()) || (m_triggers && m_triggers->IsModified());
}

void TMSView::ResetModifications(bool keep)
{
    TMSItemWDef::ResetModifications(keep);
    if (m_fields)
        m_fields->ResetModifications(keep);
    if (m_indices)
        m_indices->ResetModifications(keep);
    if (m_triggers)
        m_triggers->ResetModifications(keep);
}

// A source that is not a view gives just the part TMSItemWSql::Assign copies. The definition is
// then written past the SetDef override, so copying does not mark it as changed. The lists are
// copied when both sides have them; the grants need no such test because the constructor creates
// them.
void TMSView::Assign(const TPersistent *source)
{
    TMSItemWSql::Assign(source);
    auto *other = dynamic_cast<const TMSView *>(source);
    if (!other)
        return;
    TMSItemWSql::SetDef(other->GetDef());
    ViewOptions = other->ViewOptions;
    Encrypted = other->Encrypted;
    DefinitionUnavailable = other->DefinitionUnavailable;
    IsIndexed = other->IsIndexed;
    if (m_fields && other->m_fields)
        m_fields->Assign(other->m_fields.get());
    if (m_indices && other->m_indices)
        m_indices->Assign(other->m_indices.get());
    if (m_triggers && other->m_triggers)
        m_triggers->Assign(other->m_triggers.get());
    m_grants->Assign(*other->m_grants);
}

QString TMSView::QualifiedNameForNote() const
{
    return QuoteSchemaAndName(GetName(), GetNameSpace());
}

// Adds one further piece of the text, so rows have to arrive in colid order, which TextRowsSQL
// sees to. When the body is unknown the placeholder text is left alone, since a piece added to it
// would make no valid statement.
void TMSView::AppendTextRow(const kv::DbRow &row)
{
    if (IsBodyUnknown())
        return;
    const int column = RowColumn(row, "text");
    if (column >= 0 && !row.IsNull(column))
        TMSItemWSql::SetDef(GetDef() + row.AsString(column));
}

// The server keeps the module text as it was written, so after sp_rename it still carries the old
// name. Call this after the last AppendTextRow: the header may be spread over several pieces if a
// long comment stands before it.
void TMSView::NormalizeDefinitionName()
{
    if (IsBodyUnknown())
        return;
    const QString def = GetDef();
    const QString normalized =
        ReplaceObjectNameInModule(def, GetName(), GetNameSpace(), DefinitionKeywords());
    if (normalized != def)
        TMSItemWSql::SetDef(normalized);
}

// While the owning collection loads, the field list is used as it stands, because a refresh here
// would start a query for each view in the middle of the bulk load. An unknown id gives an empty
// string.
QString TMSView::GetColumnNameById(int columnId)
{
    auto *views = dynamic_cast<TMSViews *>(GetOwnerCollection());
    if (!(views && views->IsLoading()))
        m_fields->RefreshIfStale();
    for (int i = 0; i < m_fields->Count(); ++i) {
        if (m_fields->GetItem(i)->ColumnId == columnId)
            return m_fields->GetItem(i)->GetName();
    }
    return QString();
}

// Takes rows of every form ViewSQL writes, so columns that not every form selects are looked up
// before use. During a collection load it stops after the view's own values; for a single view it
// goes on to read the remaining text and the parts.
void TMSView::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    (void)namesOnly;
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    const QString owner = RowText(row, "owner");
    // The schema is set before the text, since the placeholder for an encrypted view is built from
    // it.
    if (!owner.isEmpty() && GetNameSpace() != owner)
        SetNameSpace(owner);
    const int id = RowColumn(row, "id");
    if (id >= 0 && !row.IsNull(id))
        SetObjectId(row.AsInteger(id));
    if (IsServer2000OrLater(version))
        LoadComment(row, RowColumn(row, "cmt"));
    // Before 2005 the text is stored in numbered pieces, and the view query brings pieces 1 and 2.
    // A second piece means that there may be a third: a view of three pieces arrives as text and
    // text2, and TextRowsSQL supplies the last one.
    HasMoreTextRows = !IsServer2005OrLater(version) && !RowIsNull(row, "text2");
    const bool noText = RowIsNull(row, "text");
    // A missing text is either encryption or, from 2005 on, a missing VIEW
    // DEFINITION permission: the server tells which.
    if (RowColumn(row, "encrypted") >= 0)
        Encrypted = RowInt(row, "encrypted") != 0;
    else if (RowColumn(row, "is_encrypted") >= 0)
        Encrypted = RowInt(row, "is_encrypted") == 1;
    else
        Encrypted = noText;
    // Example: is_encrypted 0 with a NULL text makes the definition unavailable, while
    // is_encrypted 1 with a NULL text makes the view encrypted. The two flags are not set
    // together.
    DefinitionUnavailable = !Encrypted && noText;
    if (Encrypted) {
        TMSItemWSql::SetDef(QStringLiteral("CREATE VIEW ") + QuoteSchemaAndName(GetName(), GetNameSpace()) +
                            QStringLiteral("\r\nWITH ENCRYPTION\r\nAS\r\n/* encrypted */"));
        // No pieces may be fetched any more, as they would end up behind the placeholder text.
        HasMoreTextRows = false;
    } else {
        // Line breaks are trimmed from the start of the first piece alone. One at the start of
        // text2 lies in the middle of the definition and has to stay.
        TMSItemWSql::SetDef(TrimLeadingLineBreaks(RowRawText(row, "text")) + RowRawText(row, "text2"));
    }
    IsIndexed = RowInt(row, "indexed") == 1;
    ViewOptions = Encrypted ? voEncrypted : 0;
    // The status column is selected in the query for servers before 2005; rows without it skip
    // this test.
    if (RowColumn(row, "status") >= 0 && (RowInt(row, "status") & (qint64(1) << 26)))
        ViewOptions |= voSchemaBound;
    LoadSetOptions(row);
    // The merge of part rows resumes its search at these positions, so they must go back to the
    // first item before a new load.
    m_fields->RunningPosition = 0;
    m_indices->RunningPosition = 0;
    m_triggers->RunningPosition = 0;
    // In a collection load LoadItems fetches the parts and the remaining text for all views at
    // once, so the queries below would repeat that work for each view.
    if (IsInLoad(this) || !database)
        return;
    auto *views = dynamic_cast<TMSViews *>(GetCollection());
    if (!views)
        return;
    // The remaining pieces come first, then the name is corrected in the complete text.
    if (HasMoreTextRows && !IsBodyUnknown()) {
        database->ExecQuery(views->TextRowsSQL(GetName(), GetNameSpace()),
                            [this](const kv::DbRow &textRow) { AppendTextRow(textRow); });
    }
    NormalizeDefinitionName();
    m_fields->Refresh();
    if (IsServer2000OrLater(version)) {
        m_indices->Refresh();
        m_triggers->Refresh();
    }
    // On 7.0 the index and trigger lists were not refreshed above. They are marked as loaded all
    // the same, and stand as empty lists that need no query.
    m_fields->SetLoaded(true);
    m_indices->SetLoaded(true);
    m_triggers->SetLoaded(true);
}

// Reads this one view again with its parts. No row means the view is no longer on the server under
// this name and schema, and ENoItem tells the caller so. Without a collection or a database
// nothing beyond the base refresh happens.
void TMSView::Refresh()
{
    TMetaItem::Refresh();
    auto *views = dynamic_cast<TMSViews *>(GetCollection());
    TMSDatabase *database = GetMSDatabase();
    if (!views || !database)
        return;
    const int rows = database->ExecQuery(views->ViewSQL(GetName(), GetNameSpace(), false),
                                         [&](const kv::DbRow &row) { FillFromRow(row, false); });
    if (rows == 0)
        throw ENoItem(FormatMetaLocalizedString(
            QStringLiteral("SNoItem"), QStringLiteral("Item '%s' is not found in collection."), {GetName()}));
    AfterLoad();
}

// ---- scripts ----

QString TMSView::IndexCreateScripts() const
{
    // Two passes, clustered indexes first: the server accepts a nonclustered index on a view only
    // after its unique clustered index exists. Names in IndexesLeftDropped are skipped without
    // regard to case.
    QString script;
    for (bool clustered : {true, false}) {
        for (int i = 0; i < m_indices->Count(); ++i) {
            TMSIndex *index = m_indices->GetItem(i);
            if (IndexesLeftDropped.contains(index->GetName(), Qt::CaseInsensitive))
                continue;
            if (index->GetClustered() == clustered)
                script += QStringLiteral("\r\n\r\n") + index->GetCreateSQL();
        }
    }
    return script;
}

// The order follows what the server needs: the view has to exist before its comments, triggers and
// indexes can be created. For 7.0 the script ends with the view itself. A view with an unknown
// body gives a note in place of a statement.
QString TMSView::GetCreateSQL()
{
    if (IsBodyUnknown())
        return MSModuleText::UnknownBodyNote(QStringLiteral("CREATE"), QStringLiteral("view"),
                                             QualifiedNameForNote(), Encrypted);
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    QString script;
    // The server stores ANSI_NULLS and QUOTED_IDENTIFIER with the view when it is created, so the
    // options have to be set in front of the CREATE statement.
    if (!ModifyList().HasModification(mkCreated) || (database && database->ForDBKelvane))
        script = GetSetOptionsSQL() + QStringLiteral("\r\n\r\n");
    script += EnsureGoTerminator(GetDef());
    if (IsServer2000OrLater(version)) {
        if (!GetComment().trimmed().isEmpty())
            script += QStringLiteral("\r\n\r\n") + GetCommentSQL(GetName(), true);
        for (int i = 0; i < m_fields->Count(); ++i) {
            TMSField *field = m_fields->GetItem(i);
            if (!field->GetComment().trimmed().isEmpty())
                script += QStringLiteral("\r\n\r\n") + field->GetCommentSQL(field->GetName(), true);
        }
        for (int i = 0; i < m_triggers->Count(); ++i)
            script += QStringLiteral("\r\n\r\n") + m_triggers->GetItem(i)->GetCreateSQL();
        script += IndexCreateScripts();
    }
    return script;
}

QString TMSView::GetDropStatement(const QString &name)
{
    // The call with two arguments fills both places in one pass. Chained calls would look for %2
    // inside an inserted schema name as well, and spoil a schema called a%2.
    return QStringLiteral("DROP VIEW %1.%2\r\nGO").arg(QuoteName(GetNameSpace()), QuoteName(name));
}

// Gives the level arguments of the extended property procedures, for example N'schema', N'dbo',
// N'view', N'V1'. The type of the first level depends on the database; without one it is schema.
QString TMSView::GetExtPropertyLevels(const QString &name)
{
    TMSDatabase *database = GetMSDatabase();
    return QStringLiteral("N'%1', N'%2', N'view', N'%3'")
        .arg(EscapeSingleQuotes(database ? database->GetSchemaLevelType() : QStringLiteral("schema")),
             EscapeSingleQuotes(GetNameSpace()), EscapeSingleQuotes(name));
}

// The text change comes first, then the comment, with a blank line between them if both are there.
// The result is empty when neither has changed.
QString TMSView::GetPropertyChangeSQL(const QString &name)
{
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    QString script;
    if (IsChanged(vcDef)) {
        if (IsBodyUnknown())
            script = MSModuleText::UnknownBodyNote(QStringLiteral("ALTER"), QStringLiteral("view"),
                                                   QualifiedNameForNote(), Encrypted);
        else
            // ALTER VIEW drops the view's indexes: they are created again.
            script = EnsureGoTerminator(MakeAlterText(GetDef())) + IndexCreateScripts();
    }
    if (IsServer2000OrLater(version) && IsChanged(vcComment)) {
        const QString comment = GetCommentSQL(name, false);
        if (!comment.isEmpty()) {
            if (!script.isEmpty())
                script += QStringLiteral("\r\n\r\n");
            script += comment;
        }
    }
    // Done last so that the SET options stand in front of the whole script. They are left out for
    // an unknown body, where the script has no ALTER statement for them to act on.
    if (!script.isEmpty() && database && database->ForDBKelvane && !IsBodyUnknown())
        script = GetSetOptionsSQL() + QStringLiteral("\r\n\r\n") + script;
    return script;
}

QString TMSView::GetAlterSQL()
{
    QString script = TMSItemWDef::GetAlterSQL();
    if (!script.isEmpty())
        return script;
    auto add = [&script](const QString &text) {
        if (!text.isEmpty())
            script += text + QStringLiteral("\r\n\r\n");
    };
    for (int i = 0; i < m_fields->Count(); ++i)
        add(m_fields->GetItem(i)->GetModificationSQL());
    // Clustered indexes go first, as in IndexCreateScripts, because the nonclustered ones of a
    // view depend on the clustered one.
    for (bool clustered : {true, false}) {
        for (int i = 0; i < m_indices->Count(); ++i) {
            TMSIndex *index = m_indices->GetItem(i);
            if (index->GetClustered() == clustered)
                add(index->GetModificationSQL());
        }
    }
    for (int i = 0; i < m_triggers->Count(); ++i)
        add(m_triggers->GetItem(i)->GetModificationSQL());
    // Each part was added with a blank line behind it; this takes the one after the last part
    // away.
    return TrimTrailingCrLf(script);
}

void TMSView::GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references)
{
    TMSItemWDef::GetDependencies(dependents, references);
    TMSDatabase *database = GetMSDatabase();
    if (!SupportsDependencies() || !database)
        return;
    const int version = ServerVersionOf(database);
    const bool modern = IsServer2005OrLater(version);
    // The unequal test keeps user-defined types only. A built-in type such as int has the same
    // value in both ids, so its columns drop out of the join and are not listed as dependencies.
    QString typeJoin =
        modern ? QStringLiteral(" INNER JOIN sys.types t ON c.xusertype = t.user_type_id AND "
                                "t.system_type_id <> t.user_type_id INNER JOIN sys.schemas tu ON "
                                "tu.schema_id = t.schema_id")
               : QStringLiteral(" INNER JOIN systypes t ON c.xusertype = t.xusertype AND t.xtype <> "
                                "t.xusertype");
    const QString filter = QStringLiteral(" WHERE u.name = N'") + EscapeSingleQuotes(GetNameSpace()) +
                           QStringLiteral("' AND o.name = N'") + EscapeSingleQuotes(GetName()) +
                           QStringLiteral("'");
    QStringList queries;
    // One row for each column of a user-defined type, with the column in depcolname. Before 2005
    // the query does not look up the owner of the type and reports dbo.
    queries << QStringLiteral(" SELECT t.name, CAST('T' AS char(2)) AS type, ") +
                   (modern ? QStringLiteral("tu.name") : QStringLiteral("CAST('dbo' AS sysname)")) +
                   QStringLiteral(
                       " AS usrname, c.name AS depcolname, CAST(0 AS bit) AS onobj FROM syscolumns c INNER") +
                   ObjectJoinClause(version, QStringLiteral("o"), QStringLiteral("c.id")) +
                   QStringLiteral(" INNER") +
                   SchemaJoinClause(version, QStringLiteral("u"), QStringLiteral("o")) + typeJoin + filter;
    // Adds the view's indexes and triggers with the view as their parent. The test on si.name
    // drops sysindexes rows without a name, and a NULL name fails it too. Both halves of the UNION
    // need the same filter and the same column order.
    if (modern) {
        queries
            << QStringLiteral(
                   "SELECT si.name, u.name AS usrname, 'K' AS type, o.name as depname, o.type as deptype,  "
                   "u.name "
                   "AS depusrname, o.name AS parname, o.type AS partype,  '' AS colname, '' AS depcolname,  "
                   "CAST(0 as bit) AS readobj, CAST(0 as bit) AS resultobj, CAST(0 as bit) AS selall FROM "
                   "sysindexes si INNER") +
                   ObjectJoinClause(version, QStringLiteral("o"), QStringLiteral("si.id")) +
                   QStringLiteral(" INNER") +
                   SchemaJoinClause(version, QStringLiteral("u"), QStringLiteral("o")) + filter +
                   QStringLiteral(
                       " AND si.name <> '' UNION SELECT st.name, u.name AS usrname, st.type, o.name as "
                       "depname, "
                       "o.type as deptype,  u.name AS depusrname, o.name AS parname, o.type AS partype,  '' "
                       "AS "
                       "colname, '' AS depcolname,  CAST(0 as bit) AS readobj, CAST(0 as bit) AS resultobj, "
                       "CAST(0 as bit) AS selall FROM  sys.triggers st INNER") +
                   ObjectJoinClause(version, QStringLiteral("o"), QStringLiteral("st.parent_id")) +
                   QStringLiteral(" INNER") +
                   SchemaJoinClause(version, QStringLiteral("u"), QStringLiteral("o")) + filter;
    }
    AddToDependencies(dependents, references, [&] {
        for (const QString &sql : queries)
            database->ExecQuery(sql, [this](const kv::DbRow &row) { AddRelatedObjectRow(row); });
    });
}

// ---- TMSViews ----

QString TMSViews::ViewSQL(const QString &name, const QString &schema, bool namesOnly) const
{
    // An empty name selects all views, otherwise the schema picks one among views of the same
    // name. The column aliases are what FillFromRow looks up, so an alias has to be renamed in
    // both places.
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    QString sql;
    if (IsServer2005OrLater(version)) {
        if (namesOnly)
            sql = QStringLiteral(
                "SELECT o.object_id AS id, o.name, o.is_ms_shipped, u.name AS owner, CAST(p.[value] AS "
                "nvarchar(4000)) AS cmt, OBJECTPROPERTY(o.object_id, 'IsIndexed') AS indexed FROM "
                "sys.all_objects o "
                "INNER JOIN sys.schemas u ON u.schema_id = o.schema_id LEFT OUTER JOIN "
                "sys.extended_properties p ON "
                "p.major_id = o.object_id AND p.minor_id = 0 AND p.name = 'MS_Description'");
        else
            // IsEncrypted tells an encrypted view from one whose text the
            // login may not read: both come with a NULL definition.
            sql = QStringLiteral(
                "SELECT o.object_id AS id, o.name, o.is_ms_shipped, c.definition AS text, c.uses_ansi_nulls, "
                "c.uses_quoted_identifier, u.name AS owner, CAST(p.[value] AS nvarchar(4000)) AS cmt, "
                "pr.name AS "
                "principal, OBJECTPROPERTY(o.object_id, 'IsIndexed') AS indexed, OBJECTPROPERTY(o.object_id, "
                "'IsEncrypted') AS is_encrypted FROM sys.all_objects o INNER JOIN sys.all_sql_modules c ON "
                "c.object_id = o.object_id INNER JOIN sys.schemas u ON u.schema_id = o.schema_id LEFT OUTER "
                "JOIN "
                "sys.database_principals pr ON pr.principal_id = o.principal_id LEFT OUTER JOIN "
                "sys.extended_properties p ON p.major_id = o.object_id AND p.minor_id = 0 AND p.name = "
                "'MS_Description'");
    } else {
        // This form serves names-only loads as well. The second text piece is joined with an outer
        // join, because a short view has no row with colid 2 and would vanish from an inner join.
        sql = QStringLiteral(
            "SELECT o.id, o.name, o.status, c.encrypted, c.text, c2.text AS text2, u.name AS owner, "
            "OBJECTPROPERTY(o.id, 'IsIndexed') AS indexed");
        QString commentJoin;
        if (IsServer2000OrLater(version)) {
            QString comment = QStringLiteral(", CAST(p.[value] AS varchar(8000)) AS cmt");
            commentJoin =
                CommentJoinClause(database, QStringLiteral("o.id"), QStringLiteral("0"), mscmObject, comment);
            sql += comment;
        }
        sql += QStringLiteral(" FROM sysobjects o INNER JOIN syscomments c ON c.id = o.id AND c.colid = 1"
                              " LEFT OUTER JOIN syscomments c2 ON c2.id = o.id AND c2.colid = 2 AND"
                              " c.number = c2.number"
                              " INNER JOIN sysusers u ON u.uid = o.uid") +
               commentJoin;
    }
    // The items take on this order. MergeRows resumes its search at the last match, which saves
    // the most when the part rows come sorted the same way.
    if (name.isEmpty())
        sql += QStringLiteral(" WHERE o.type = 'V' ORDER BY o.name, u.name");
    else
        sql += NameFilter(name, schema);
    // The hint asks for a plan that copes with the widest possible rows, which the long text and
    // comment columns call for.
    return sql + QStringLiteral(" OPTION (ROBUST PLAN)");
}

// From 2005 on the catalog gives the definition in one value, so there is nothing to fetch;
// callers take the empty string as no query. Before that, pieces 1 and 2 come with ViewSQL, hence
// colid > 2.
QString TMSViews::TextRowsSQL(const QString &name, const QString &schema) const
{
    const int version = ServerVersionOf(GetMSDatabase());
    if (IsServer2005OrLater(version))
        return QString();
    const bool all = name.isEmpty();
    QString sql = QStringLiteral("SELECT c.text");
    if (all)
        sql += QStringLiteral(", o.name, u.name AS owner");
    sql += QStringLiteral(" FROM syscomments c INNER") +
           ObjectJoinClause(version, QStringLiteral("o"), QStringLiteral("c.id")) + QStringLiteral(" INNER") +
           SchemaJoinClause(version, QStringLiteral("u"), QStringLiteral("o")) +
           QStringLiteral(" WHERE c.colid > 2");
    // Sorting by colid alone is enough for all views together. The rows of different views may
    // mix, as in A 3, B 3, A 4, but the pieces of each view still arrive in order, and the caller
    // finds the view by name and owner.
    if (all)
        sql += QStringLiteral(" AND o.type = 'V' ORDER BY c.colid");
    else
        sql += QStringLiteral(" AND o.name = N'") + EscapeSingleQuotes(name) +
               QStringLiteral("' AND u.name = N'") + EscapeSingleQuotes(schema) +
               QStringLiteral("' ORDER BY c.colid");
    return sql + QStringLiteral(" OPTION (ROBUST PLAN)");
}

QString TMSViews::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    return ViewSQL(name, nameSpace, IsLoadingNames());
}

void TMSViews::FillRow(const kv::DbRow &row, bool namesOnly)
{
    TMSCollectionOf::FillRow(row, namesOnly);
    // FillFromRow sets IsIndexed in a full load; this does it for a load of names. The cast gives
    // null when there is no current view.
    if (!namesOnly)
        return;
    if (auto *view = dynamic_cast<TMSView *>(CurrentItem))
        view->IsIndexed = RowInt(row, "indexed") == 1;
}

// Hands each row to the view it belongs to, so the query has to select tblname and uname. The
// search starts at the last match, since rows of one view usually follow one another. A row whose
// view is not in the list is skipped and leaves the position where it was.
void TMSViews::MergeRows(const QString &sql, const std::function<void(TMSView *, const kv::DbRow &)> &handler)
{
    TMSDatabase *database = GetMSDatabase();
    if (!database || sql.isEmpty())
        return;
    ++LoadQueryCount;
    int position = 0;
    database->ExecQuery(sql, [&](const kv::DbRow &row) {
        const int index = FindItemIndexFrom(this, RowText(row, "tblname"), RowText(row, "uname"), position);
        if (index < 0)
            return;
        position = index;
        handler(GetItem(index), row);
    });
}

// Stands in for the bulk column query when that fails. One view that refers to a dropped column
// can make the whole query fail; asked one by one, the other views still get their columns and
// each failure becomes a line of the warnings.
void TMSViews::LoadColumnsViewByView()
{
    QStringList lines;
    SingleViewRefresh = true;
    try {
        for (int i = 0; i < Count(); ++i) {
            TMSView *view = GetItem(i);
            try {
                ++LoadQueryCount;
                view->GetFields()->Refresh();
            } catch (const Exception &error) {
                lines << FormatMetaLocalizedString(
                    QStringLiteral("SViewColumnsError"), QStringLiteral("View '%s'. %s."),
                    {QuoteSchemaAndName(view->GetName(), view->GetNameSpace()), error.Message()});
                // After MaxColumnErrors failures the loop gives up, and the views not reached keep
                // empty column lists. The notice is added to the last line, so the number of lines
                // stays equal to the number of failed views.
                if (lines.size() >= MaxColumnErrors) {
                    lines.last() +=
                        QStringLiteral("\r\n") +
                        FormatMetaLocalizedString(
                            QStringLiteral("SViewRefreshInterrupted"),
                            QStringLiteral("Refresh is interrupted because of large number of errors."), {});
                    break;
                }
            }
        }
    } catch (...) {
        // The flag belongs to the collection and would otherwise stay set for later refreshes
        // after an exception the inner handler does not take.
        SingleViewRefresh = false;
        throw;
    }
    SingleViewRefresh = false;
    LastLoadWarnings = lines.join(QStringLiteral("\r\n"));
    if (!LastLoadWarnings.isEmpty() && OnLoadWarnings)
        OnLoadWarnings(LastLoadWarnings);
}

void TMSViews::LoadItems()
{
    // Starts at 1 for the view query that the base class runs; the later steps add their own.
    LoadQueryCount = 1;
    LastLoadWarnings.clear();
    TMSCollectionOf::LoadItems();
    TMSDatabase *database = GetMSDatabase();
    if (Count() == 0 || !database)
        return;
    const int version = ServerVersionOf(database);
    for (int i = 0; i < Count(); ++i) {
        TMSView *view = GetItem(i);
        // Emptied before the merge, because FillRow adds to the lists and rows of an earlier load
        // would stay beside the new ones.
        for (TMetaCollection *collection : std::initializer_list<TMetaCollection *>{
                 view->GetFields(), view->GetIndices(), view->GetTriggers()}) {
            collection->ClearItems();
            collection->SetLoaded(false);
        }
    }
    // With empty names the part queries cover all views, so any view's lists can supply their
    // text. The test for Count() == 0 above makes sure that there is a first one.
    TMSView *first = GetItem(0);
    // The part queries do not depend on one another: one batch.
    QStringList parts{first->GetFields()->GetSelectSQL(QString(), QString())};
    if (IsServer2000OrLater(version)) {
        parts << first->GetIndices()->GetSelectSQL(QString(), QString())
              << IndexColumnsSQL(first->GetIndices(), QString(), true)
              << first->GetTriggers()->GetSelectSQL(QString(), QString());
        if (!IsServer2005OrLater(version))
            parts << TriggerTextSQL(first->GetTriggers(), QString());
    }
    // The parts are built with the same calls as the queries run below. Change a query in both
    // places, or the batch no longer matches what is read.
    parts << TextRowsSQL(QString(), QString());
    TMSQueryGroup group(database, parts);
    try {
        MergeRows(first->GetFields()->GetSelectSQL(QString(), QString()),
                  [](TMSView *view, const kv::DbRow &row) { view->GetFields()->FillRow(row, false); });
    } catch (const kv::EDbError &) {
        // The bulk query may have delivered some rows before it failed. They are dropped so that
        // reading view by view starts from empty lists.
        for (int i = 0; i < Count(); ++i)
            GetItem(i)->GetFields()->ClearItems();
        LoadColumnsViewByView();
    }
    if (IsServer2000OrLater(version)) {
        MergeRows(first->GetIndices()->GetSelectSQL(QString(), QString()),
                  [](TMSView *view, const kv::DbRow &row) { view->GetIndices()->FillRow(row, false); });
        // The next query walks the same index lists again from their start.
        for (int i = 0; i < Count(); ++i)
            GetItem(i)->GetIndices()->RunningPosition = 0;
        MergeRows(
            IndexColumnsSQL(first->GetIndices(), QString(), true), [](TMSView *view, const kv::DbRow &row) {
                TMSIndices *indices = view->GetIndices();
                // A second search inside the view finds the index of the row. Rows for IX_A, IX_A
                // and IX_B give positions 0, 0 and 1, so the columns of one index are found
                // without starting over.
                const int index =
                    FindItemIndexFrom(indices, RowText(row, "indname"), QString(), indices->RunningPosition);
                if (index < 0)
                    return;
                indices->RunningPosition = index;
                indices->GetItem(index)->LoadPartFromRow(row);
            });
        MergeRows(first->GetTriggers()->GetSelectSQL(QString(), QString()),
                  [](TMSView *view, const kv::DbRow &row) { view->GetTriggers()->FillRow(row, false); });
        if (!IsServer2005OrLater(version)) {
            ++LoadQueryCount;
            database->ExecQuery(TriggerTextSQL(first->GetTriggers(), QString()), [this](
                                                                                     const kv::DbRow &row) {
                // These rows name their view in tbl and owner, not in the columns MergeRows reads,
                // so the view is looked up directly. A row without a matching view or trigger is
                // passed over.
                TMSView *view = FindObject(RowText(row, "tbl"), RowText(row, "owner"));
                TMSTrigger *trigger = view ? view->GetTriggers()->FindObject(RowText(row, "name")) : nullptr;
                if (trigger)
                    trigger->AppendTextRow(row);
            });
        }
    }
    const QString textSql = TextRowsSQL(QString(), QString());
    if (!textSql.isEmpty()) {
        ++LoadQueryCount;
        database->ExecQuery(textSql, [this](const kv::DbRow &row) {
            if (TMSView *view = FindObject(RowText(row, "name"), RowText(row, "owner")))
                view->AppendTextRow(row);
        });
    }
    for (int i = 0; i < Count(); ++i) {
        TMSView *view = GetItem(i);
        // This pass needs the complete texts of views and triggers, since the name correction here
        // and ParseSQL below read them; it must stay behind the queries for text rows.
        view->NormalizeDefinitionName();
        view->GetFields()->SetLoaded(true);
        view->GetIndices()->SetLoaded(true);
        view->GetTriggers()->SetLoaded(true);
        TMSIndices *indices = view->GetIndices();
        // The key columns were just filled from rows. Clearing their marks keeps a freshly read
        // index from counting as modified.
        for (int x = 0; x < indices->Count(); ++x)
            indices->GetItem(x)->GetParts()->ClearModified();
        TMSTriggers *triggers = view->GetTriggers();
        for (int t = 0; t < triggers->Count(); ++t)
            triggers->GetItem(t)->ParseSQL();
        for (int f = 0; f < view->GetFields()->Count(); ++f)
            view->GetFields()->GetItem(f)->AfterLoad();
        for (int x = 0; x < indices->Count(); ++x)
            indices->GetItem(x)->AfterLoad();
        for (int t = 0; t < triggers->Count(); ++t)
            triggers->GetItem(t)->AfterLoad();
    }
    // Comes last, so that marks left by the steps above do not make the views look edited after a
    // load.
    ResetModifications(false);
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->ResetModifications(false);
}
