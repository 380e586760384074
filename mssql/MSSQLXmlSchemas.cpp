/*
 * Reads XML schema collections from SQL Server, lays their text out for display and writes the
 * scripts that create, move, drop and change them. A row's schema text is parsed into a small node
 * tree and written back as indented lines, and an outline document is built from the same text. A
 * changed body is scripted as a drop and a new create, because the server can only add components
 * to an existing collection. That path first asks which columns and modules use the collection,
 * then either moves those uses out of the way and back or leaves the script commented out. The
 * formatter is shared by the items of one collection and holds working state, so each formatting
 * call starts by resetting it.
 */
#include "mssql/MSSQLXmlSchemas.h"

#include "metadata/BaseMetaTypes.h"
#include "metadata/MetaUtils.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLRowValues.h"
#include "mssql/MSSQLStatementNotes.h"
#include "mssql/MSSQLTakeValue.h"
#include "mssql/MSSQLUseMoves.h"
#include "mssql/MSSQLVersions.h"

#include <QXmlStreamReader>
#include <algorithm>
#include <vector>

namespace
{

// The schema text may hold several top-level elements (one schema per
// target namespace); the reader sees them inside a root of our own.
const QString kWrapperName = QStringLiteral("kelvane-xml-fragment");
// Deeper documents are left as they are rather than walked.
constexpr int kMaxDepth = 256;

// Escapes a text node's characters, or with `attribute` those of an
// attribute value in double quotes.
QString EscapeXml(const QString &text, bool attribute)
{
    QString out;
    out.reserve(text.size());
    for (QChar ch : text) {
        switch (ch.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        // A parser turns a raw carriage return into a line feed, so it is written as a reference
        // in text and attribute values alike to survive the next reading.
        case '\r':
            out += QLatin1String("&#xD;");
            break;
        // Text must not contain the sequence "]]>", so the sign is escaped there; in an attribute
        // value it has no special meaning and stays as it is.
        case '>':
            if (attribute)
                out += ch;
            else
                out += QLatin1String("&gt;");
            break;
        case '"':
        case '\t':
        case '\n':
            // Plain in text; an attribute value would end at a quote and
            // have its tabs and line ends normalized to blanks.
            if (!attribute)
                out += ch;
            else
                out += ch == QLatin1Char('"')    ? QLatin1String("&quot;")
                       : ch == QLatin1Char('\t') ? QLatin1String("&#x9;")
                                                 : QLatin1String("&#xA;");
            break;
        default:
            out += ch;
        }
    }
    return out;
}

QString EscapeXmlText(const QString &text)
{
    return EscapeXml(text, false);
}

QString EscapeXmlAttribute(const QString &text)
{
    return EscapeXml(text, true);
}

bool IsXmlBlank(QChar ch)
{
    return ch == QLatin1Char(' ') || ch == QLatin1Char('\t') || ch == QLatin1Char('\r') ||
           ch == QLatin1Char('\n');
}

// A text node as it is written back. A text of white space alone came from
// character references (raw white space between tags is not kept): it is
// written as references again, since raw it would be dropped when the
// result is read once more. `trim` drops the blanks around other texts.
QString TextNodeXml(const QString &text, bool trim)
{
    // An empty text also passes the all-blank test and comes out as an empty string below.
    if (!std::all_of(text.cbegin(), text.cend(), IsXmlBlank)) {
        if (!trim)
            return EscapeXmlText(text);
        // For "  a b " start stops at 2 and end at 5, which gives "a b": blanks inside the text
        // stay. The scans cannot run past each other, since at least one character is not blank
        // here.
        qsizetype start = 0;
        qsizetype end = text.size();
        while (start < end && IsXmlBlank(text.at(start)))
            ++start;
        while (end > start && IsXmlBlank(text.at(end - 1)))
            --end;
        return EscapeXmlText(text.mid(start, end - start));
    }
    QString out;
    for (QChar ch : text)
        out += ch == QLatin1Char(' ')    ? QLatin1String("&#x20;")
               : ch == QLatin1Char('\t') ? QLatin1String("&#x9;")
               : ch == QLatin1Char('\r') ? QLatin1String("&#xD;")
                                         : QLatin1String("&#xA;");
    return out;
}

// One node of the parsed text.
struct TXmlNode {
    enum Kind { Element, Text, CData, Comment, Instruction } kind = Element;
    QString name; // element name or instruction target
    // Ready-made markup: each attribute is stored with a leading blank, its quotes and its value
    // already escaped, so it can follow the name directly and must not be escaped again.
    QString attributes;
    QString text; // text, comment or instruction data
    // Children are held by value in document order. A pointer to a child is valid only until its
    // parent's vector grows.
    std::vector<TXmlNode> children;
};

QString OpeningTag(const TXmlNode &node)
{
    return QLatin1Char('<') + node.name + node.attributes + QLatin1Char('>');
}

QString LeafText(const TXmlNode &node)
{
    switch (node.kind) {
    case TXmlNode::Text:
        return TextNodeXml(node.text, false);
    case TXmlNode::CData:
        // Character data sections, comments and instructions are written back unescaped, because
        // references are not recognized inside them and an escaped "&" would change the content.
        return QLatin1String("<![CDATA[") + node.text + QLatin1String("]]>");
    case TXmlNode::Comment:
        return QLatin1String("<!--") + node.text + QLatin1String("-->");
    case TXmlNode::Instruction:
        return QLatin1String("<?") + node.name +
               (node.text.isEmpty() ? QString() : QLatin1Char(' ') + node.text) + QLatin1String("?>");
    case TXmlNode::Element:
        // Elements have no leaf form; Format writes them itself, so an element that got here would
        // yield an empty string.
        break;
    }
    return QString();
}

// Reads the text into the children of `root`; false when it is not
// well-formed (or nested too deeply).
bool ParseFragment(const QString &text, TXmlNode &root)
{
    // The added root lets several top-level schemas count as one well-formed document. It also
    // means that a text starting with an XML declaration is rejected, since a declaration may
    // stand only at the very start of a document.
    QXmlStreamReader reader(QLatin1Char('<') + kWrapperName + QLatin1Char('>') + text + QLatin1String("</") +
                            kWrapperName + QLatin1Char('>'));
    // Without namespace processing the xmlns declarations arrive as ordinary attributes and are
    // written back with the rest, and names keep their prefixes.
    reader.setNamespaceProcessing(false);
    // The path of open elements, with the innermost last. It is empty before the added root opens
    // and after it closes, and the cases below ignore what they meet then.
    std::vector<TXmlNode *> stack;
    bool inWrapper = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        switch (token) {
        case QXmlStreamReader::StartElement: {
            if (!inWrapper) {
                inWrapper = true;
                stack.push_back(&root);
                break;
            }
            // The stack holds the root and the open elements, so a top-level element sees size 1.
            // With a limit of 256 the 256th level is still accepted and the 257th makes the parse
            // fail.
            if (int(stack.size()) > kMaxDepth)
                return false;
            TXmlNode node;
            node.name = reader.qualifiedName().toString();
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                node.attributes += QLatin1Char(' ') + attribute.qualifiedName().toString() +
                                   QLatin1String("=\"") + EscapeXmlAttribute(attribute.value().toString()) +
                                   QLatin1Char('"');
            // The pointer pushed next stays valid although it points into a vector: the parent
            // gets its next child only after this element has ended and its pointer has been
            // popped.
            stack.back()->children.push_back(std::move(node));
            stack.push_back(&stack.back()->children.back());
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!stack.empty())
                stack.pop_back();
            break;
        case QXmlStreamReader::Characters: {
            // Raw white space between tags is layout and is dropped, so that Format can indent
            // afresh. A blank character data section was written on purpose and is kept.
            if (stack.empty() || (reader.isWhitespace() && !reader.isCDATA()))
                break;
            TXmlNode node;
            node.kind = reader.isCDATA() ? TXmlNode::CData : TXmlNode::Text;
            node.text = reader.text().toString();
            stack.back()->children.push_back(std::move(node));
            break;
        }
        case QXmlStreamReader::Comment: {
            if (stack.empty())
                break;
            TXmlNode node;
            node.kind = TXmlNode::Comment;
            node.text = reader.text().toString();
            stack.back()->children.push_back(std::move(node));
            break;
        }
        case QXmlStreamReader::ProcessingInstruction: {
            if (stack.empty())
                break;
            TXmlNode node;
            node.kind = TXmlNode::Instruction;
            node.name = reader.processingInstructionTarget().toString();
            node.text = reader.processingInstructionData().toString();
            stack.back()->children.push_back(std::move(node));
            break;
        }
        case QXmlStreamReader::EntityReference:
            // An entity the reader cannot resolve: the text is not ours to
            // rewrite.
            return false;
        default:
            break;
        }
    }
    // The loop also ends at the first syntax error, and the tree is then only partly filled, so
    // callers must not use it after false.
    return !reader.hasError();
}

// Decides whether an element fits on one line. An element without children passes too, so Format
// tests for that case first.
bool HoldsOnlyText(const TXmlNode &node)
{
    for (const TXmlNode &child : node.children) {
        if (child.kind != TXmlNode::Text && child.kind != TXmlNode::CData)
            return false;
    }
    return true;
}

} // namespace

// ---- TMSXMLSchemaFormatter ----

void TMSXMLSchemaFormatter::Reset()
{
    Level = 0;
    Lines.clear();
}

void TMSXMLSchemaFormatter::AddLine(const QString &text)
{
    // Four blanks for each level: at Level 2 the text starts after 8 blanks. Only the start of the
    // text is indented, so line breaks inside a comment or character data section keep their own
    // layout.
    Lines.append(QString(Level * 4, QLatin1Char(' ')) + text);
}

// Returns the text with one tag or leaf element to a line. For example, <a><b>x</b><c/></a> gives
// <a>, then <b>x</b> and <c/> indented by four blanks, then </a>. Blank input gives an empty
// string, and text that cannot be parsed comes back unchanged.
QString TMSXMLSchemaFormatter::Format(const QString &text)
{
    Reset();
    if (text.trimmed().isEmpty())
        return QString();
    TXmlNode root;
    if (!ParseFragment(text, root))
        return text;
    // Walks the tree without recursion: each frame is an element and the
    // index of its next child.
    std::vector<std::pair<const TXmlNode *, size_t>> frames{{&root, 0}};
    while (!frames.empty()) {
        // Both names refer into the last frame, and push_back below may move the frames in memory.
        // The index is therefore advanced as the child is taken, and neither name is used after
        // the push.
        auto &[element, next] = frames.back();
        if (next >= element->children.size()) {
            // The root stands for the added wrapper, which had no opening line and did not raise
            // Level, so it gets no closing tag.
            if (element != &root) {
                --Level;
                AddLine(QLatin1String("</") + element->name + QLatin1Char('>'));
            }
            frames.pop_back();
            continue;
        }
        const TXmlNode &child = element->children[next++];
        if (child.kind != TXmlNode::Element) {
            // White space between tags (written as references) is layout
            // there, as raw white space is: on a line of its own it would
            // take in the line breaks around it when read again.
            if (child.kind == TXmlNode::Text &&
                std::all_of(child.text.cbegin(), child.text.cend(), IsXmlBlank))
                continue;
            // Text beside other nodes gets a line of its own, where the blanks around it would
            // only mix with the indentation, so they are trimmed.
            AddLine(child.kind == TXmlNode::Text ? TextNodeXml(child.text, true) : LeafText(child));
            continue;
        }
        if (child.children.empty()) {
            AddLine(QLatin1Char('<') + child.name + child.attributes + QLatin1String("/>"));
        } else if (HoldsOnlyText(child)) {
            // Text here is the element's whole value, so it is kept untrimmed and joined to its
            // tags: a line break or indentation added inside would become part of the value.
            QString line = OpeningTag(child);
            for (const TXmlNode &part : child.children)
                line += LeafText(part);
            AddLine(line + QLatin1String("</") + child.name + QLatin1Char('>'));
        } else {
            AddLine(OpeningTag(child));
            ++Level;
            frames.push_back({&child, 0});
        }
    }
    // The last line ends in CR LF as well, so formatted text always ends with a line break.
    QString result;
    for (const QString &line : Lines)
        result += line + QLatin1String("\r\n");
    return result;
}

// Builds an outline: the declaration, then the opening tag of the first top-level element with the
// caller's line as its only content. Comments or instructions before that element are skipped. If
// the text is empty or cannot be parsed, the declaration alone is returned.
QString TMSXMLSchemaFormatter::FormatDocument(const QString &text, const QString &commentLine)
{
    Reset();
    AddLine(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>"));
    TXmlNode root;
    if (ParseFragment(text, root)) {
        for (const TXmlNode &child : root.children) {
            if (child.kind != TXmlNode::Element)
                continue;
            AddLine(OpeningTag(child));
            AddLine(commentLine);
            AddLine(QStringLiteral("</xsd:schema>"));
            break;
        }
    }
    QString result;
    for (const QString &line : Lines)
        result += line + QLatin1String("\r\n");
    return result;
}

// ---- TMSXMLSchemaColl ----

TMSXMLSchemaColl::TMSXMLSchemaColl(TCollection *collection)
    : TMSBaseItem(collection), m_permissions(std::make_unique<TMSItemWithGrants>(this))
{
}

// The body and the document share one change bit, and that bit makes GetPropertyChangeSQL script
// the collection anew. It is set only when TakeValue reports a change.
void TMSXMLSchemaColl::SetBody(const QString &value)
{
    if (TakeValue(m_body, value))
        SetChanged(xcBody);
}

void TMSXMLSchemaColl::SetXMLDocument(const QString &value)
{
    if (TakeValue(m_xmlDocument, value))
        SetChanged(xcBody);
}

// An item inside a collection borrows the collection's formatter, which the collection owns. An
// item outside one creates its own on first use and keeps it.
TMSXMLSchemaFormatter *TMSXMLSchemaColl::GetFormatter()
{
    if (auto *collection = dynamic_cast<TMSXMLSchemaColls *>(GetCollection()))
        return collection->GetFormatter();
    if (!m_ownFormatter)
        m_ownFormatter = std::make_unique<TMSXMLSchemaFormatter>();
    return m_ownFormatter.get();
}

void TMSXMLSchemaColl::Assign(const TPersistent *source)
{
    TMSBaseItem::Assign(source);
    auto *other = dynamic_cast<const TMSXMLSchemaColl *>(source);
    if (!other || other == this)
        return;
    ModifyDate = other->ModifyDate;
    CreateDate = other->CreateDate;
    // The setters are used rather than the fields, so that copying a different body onto this item
    // marks it as changed. The two dates are copied without a change bit.
    SetBody(other->m_body);
    SetXMLDocument(other->m_xmlDocument);
    m_permissions->Assign(*other->m_permissions);
}

// Loads the server's state, so the fields are written directly and no change bit is set. A column
// that is absent from the result set or null leaves an empty date or text.
void TMSXMLSchemaColl::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    (void)namesOnly;
    const kv::DbResultSet &set = row.Set();
    const int created = set.ColumnIndex(QStringLiteral("create_date"));
    CreateDate = created >= 0 && !row.IsNull(created) ? row.AsDateTime(created) : QDateTime();
    const int modified = set.ColumnIndex(QStringLiteral("modify_date"));
    ModifyDate = modified >= 0 && !row.IsNull(modified) ? row.AsDateTime(modified) : QDateTime();
    const int body = set.ColumnIndex(QStringLiteral("body"));
    const QString text = body >= 0 && !row.IsNull(body) ? row.AsString(body) : QString();
    TMSXMLSchemaFormatter *formatter = GetFormatter();
    m_body = formatter->Format(text);
    m_xmlDocument = formatter->FormatDocument(text, QStringLiteral("<!--  -->"));
}

QString TMSXMLSchemaColl::GetCreateSQL()
{
    // All three values go into one arg call, which replaces the markers in a single pass; chained
    // calls would also replace a "%1" occurring in the schema text. Quotes in the body are doubled
    // because it stands inside an N'...' literal.
    QString script = QStringLiteral("CREATE XML SCHEMA COLLECTION %1.%2 AS\r\nN'%3'\r\nGO")
                         .arg(QuoteName(GetNameSpace()), QuoteName(GetName()), EscapeSingleQuotes(m_body));
    // The description is part of the create script, so a caller that runs this script must not add
    // the comment statement again.
    if (SupportsExtendedProperties(ServerVersionOf(GetMSDatabase())) && !GetComment().trimmed().isEmpty())
        script += QStringLiteral("\r\n\r\n") + GetCommentSQL(GetName(), true);
    return script;
}

QString TMSXMLSchemaColl::GetRenameSQL(const QString &oldName)
{
    // The result is a note for the reader of the script and not a statement, so the server keeps
    // the old name.
    return MSStatementNote::Note(QStringLiteral("rename"), QStringLiteral("XML schema collection"),
                                 GetNameSpace() + QLatin1Char('.') + oldName,
                                 QStringLiteral("SQL Server has no statement that renames an XML schema "
                                                "collection, so it keeps its name"));
}

QString TMSXMLSchemaColl::GetSchemaTransferSQL()
{
    if (!ModifyList().HasModification(mkNameSpaceChanged))
        return QString();
    // The collection is addressed by its former schema and former name, as the server still knows
    // it at that point. The result is empty unless the schema was changed.
    return QStringLiteral("ALTER SCHEMA %1\r\n  TRANSFER XML SCHEMA COLLECTION::%2.%3\r\nGO")
        .arg(QuoteName(GetNameSpace()), QuoteName(GetFormerNameSpace()), QuoteName(GetFormerName()));
}

QString TMSXMLSchemaColl::GetDropStatement(const QString &name)
{
    // The name is qualified with the current schema, not the former one. A script that also moves
    // the collection to another schema therefore needs the transfer to come before this drop.
    return QStringLiteral("DROP XML SCHEMA COLLECTION %1.%2\r\nGO")
        .arg(QuoteName(GetNameSpace()), QuoteName(name));
}

QString TMSXMLSchemaColl::GetExtPropertyLevels(const QString &name)
{
    TMSDatabase *database = GetMSDatabase();
    return QStringLiteral("N'%1', N'%2', N'XML SCHEMA COLLECTION', N'%3'")
        .arg(EscapeSingleQuotes(database ? database->GetSchemaLevelType() : QStringLiteral("schema")),
             EscapeSingleQuotes(GetNameSpace()), EscapeSingleQuotes(name));
}

// Builds the statements that take the collection's type off its columns and put it back. False
// means that at least one use cannot be moved this way, and both scripts are then empty. True with
// empty scripts means that only modules use the collection, and the caller has to move those
// separately.
bool TMSXMLSchemaColl::TypedColumnMoves(const QString &name, const TMSDependencyInfoList &dependents,
                                        QString &untype, QString &retype)
{
    untype.clear();
    retype.clear();
    TMSDatabase *database = GetMSDatabase();
    if (!database || !IsServer2005OrLater(ServerVersionOf(database)))
        return false;
    bool columns = false;
    for (const auto &entry : dependents) {
        // A module's parameters move with the module; any other holder
        // without a column cannot move.
        if (entry->OtherColumn.isEmpty()) {
            if (!IsModuleUseEntry(*entry))
                return false;
            continue;
        }
        columns = true;
    }
    if (!columns)
        return true;
    // A column moves when it is a table's own, not computed, with no
    // default or rule bound, in no index (an xml column has no
    // statistics) and referenced by no constraint, computed column or
    // module: ALTER COLUMN refuses it otherwise.
    const QString sql =
        QStringLiteral(
            "SELECT s.name AS usrname, o.name, c.name AS colname, c.is_nullable, c.is_xml_document, "
            "CAST(CASE WHEN o.type = 'U' AND c.is_computed = 0 AND c.default_object_id = 0 AND "
            "c.rule_object_id = 0 AND NOT EXISTS (SELECT 1 FROM sys.index_columns ic WHERE ic.object_id = "
            "c.object_id AND ic.column_id = c.column_id) AND NOT EXISTS (SELECT 1 FROM sys.sql_dependencies "
            "d "
            "WHERE d.class IN (0, 1) AND d.referenced_major_id = c.object_id AND d.referenced_minor_id = "
            "c.column_id) THEN 1 ELSE 0 END AS bit) AS movable"
            " FROM sys.columns c"
            " INNER JOIN sys.objects o ON o.object_id = c.object_id"
            " INNER JOIN sys.schemas s ON s.schema_id = o.schema_id"
            " INNER JOIN sys.xml_schema_collections xs ON xs.xml_collection_id = c.xml_collection_id"
            " AND xs.schema_id = SCHEMA_ID(") +
        QuoteStringLiteralW(GetNameSpace()) + QStringLiteral(") WHERE xs.name = ") +
        QuoteStringLiteralW(name) + QStringLiteral(" ORDER BY s.name, o.name, c.column_id");
    bool moves = true;
    int count = 0;
    // The query finds columns through the name passed in, which the server still uses, while the
    // restored type refers to the current name, under which the collection is created again.
    const QString collection = QuoteName(GetNameSpace()) + QLatin1Char('.') + QuoteName(GetName());
    try {
        database->ExecQuery(sql, [&](const kv::DbRow &row) {
            ++count;
            // One column that cannot move settles the matter for the whole collection, since a
            // single remaining use blocks the drop. Statements gathered from other rows are
            // discarded after the query.
            if (!RowBool(row, QStringLiteral("movable"))) {
                moves = false;
                return;
            }
            const QString head =
                QStringLiteral("ALTER TABLE ") + QuoteName(RowText(row, QStringLiteral("usrname"))) +
                QLatin1Char('.') + QuoteName(RowText(row, QStringLiteral("name"))) +
                QStringLiteral(" ALTER COLUMN ") + QuoteName(RowText(row, QStringLiteral("colname")));
            // ALTER COLUMN does not carry over nullability that is left out, so both directions
            // state it; otherwise a NOT NULL column could end up accepting nulls.
            const QString nulls = RowBool(row, QStringLiteral("is_nullable")) ? QStringLiteral(" NULL")
                                                                              : QStringLiteral(" NOT NULL");
            const QString facet = RowBool(row, QStringLiteral("is_xml_document"))
                                      ? QStringLiteral("DOCUMENT ")
                                      : QStringLiteral("CONTENT ");
            // A NOT NULL column [Doc] of [dbo].[T] typed as DOCUMENT by [dbo].[C] gives "xml NOT
            // NULL" here and "xml(DOCUMENT [dbo].[C]) NOT NULL" in the other script. Separators
            // trail in the first and lead in the second, because the drop and create go between
            // them.
            untype += head + QStringLiteral(" xml") + nulls + QStringLiteral("\r\nGO\r\n\r\n");
            retype += QStringLiteral("\r\n\r\n") + head + QStringLiteral(" xml(") + facet + collection +
                      QLatin1Char(')') + nulls + QStringLiteral("\r\nGO");
        });
    } catch (const Exception &) {
        // A failed query counts as a use that cannot move, so the caller falls back to the
        // commented script and the error goes no further.
        moves = false;
    }
    // No rows means that the dependency list named columns the query did not find, so nothing is
    // known about how to move them.
    if (!moves || count == 0) {
        untype.clear();
        retype.clear();
        return false;
    }
    return true;
}

// Scripts a changed body and a changed description. An unused collection is dropped and created
// directly, one whose uses can all be moved is re-created between statements that release and
// restore them, and otherwise the script only lists the users and shows the statements as
// comments.
QString TMSXMLSchemaColl::GetPropertyChangeSQL(const QString &name)
{
    QString script;
    bool recreated = false;
    if (IsChanged(xcBody)) {
        // The drop uses the name passed in and the create uses the item's current one.
        const QString recreate = GetDropStatement(name) + QStringLiteral("\r\n\r\n") + GetCreateSQL();
        TMSDependencyInfoList dependents, references;
        GetDependencies(&dependents, &references);
        QString untype, retype, moduleDrops, moduleCreates;
        const QString label = QuoteNameForNote(GetNameSpace()) + QLatin1Char('.') + QuoteNameForNote(name);
        if (dependents.IsEmpty()) {
            script = recreate;
            recreated = true;
        } else if (TypedColumnMoves(name, dependents, untype, retype) &&
                   ModuleUseMoves(GetMSDatabase(), dependents, moduleDrops, moduleCreates)) {
            if (!untype.isEmpty())
                script = QStringLiteral("-- The columns typed by the XML schema collection ") + label +
                         QStringLiteral(" are untyped while it is created again and typed by it after: that "
                                        "revalidates every value, and fails on one the new collection "
                                        "rejects.\r\n");
            if (!moduleDrops.isEmpty())
                script +=
                    QStringLiteral("-- The modules with parameters typed by the XML schema collection ") +
                    label +
                    QStringLiteral(" are dropped while it is created again and created after, with "
                                   "their permissions.\r\n") +
                    moduleDrops + QStringLiteral("\r\n\r\n");
            // The order matters: modules go first, then columns lose the type, and only then can
            // the collection be dropped. After the create the columns are typed again, and the
            // modules come last because their parameters need the new collection to exist.
            script += untype + recreate + retype;
            if (!moduleCreates.isEmpty())
                script += QStringLiteral("\r\n\r\n") + moduleCreates;
            recreated = true;
        } else {
            // ALTER XML SCHEMA COLLECTION can only add components, and the
            // server refuses to drop a collection in use.
            script = QStringLiteral("-- !!! The XML schema collection ") + label +
                     QStringLiteral(" is in use and cannot be dropped and created again. Script correction "
                                    "required\r\n");
            for (const auto &entry : dependents) {
                QString user = entry->SchemaName.isEmpty()
                                   ? QuoteNameForNote(entry->ObjectName)
                                   : QuoteNameForNote(entry->SchemaName) + QLatin1Char('.') +
                                         QuoteNameForNote(entry->ObjectName);
                user = entry->OtherColumn.isEmpty() ? QStringLiteral("module ") + user
                                                    : QStringLiteral("column ") + user + QLatin1Char('.') +
                                                          QuoteNameForNote(entry->OtherColumn);
                script += QStringLiteral("--   ") + user + QStringLiteral("\r\n");
            }
            // The statements stay visible for manual work but do not run. As nothing was
            // re-created, the flag remains false and a changed description is still scripted
            // below.
            script += CommentOutLines(recreate);
        }
    }
    // After a re-creation the description is already in the create script, so a statement of its
    // own is added only when the collection was left in place.
    if (!recreated && IsChanged(xcComment) && SupportsExtendedProperties(ServerVersionOf(GetMSDatabase()))) {
        const QString comment = GetCommentSQL(name, false);
        if (!comment.isEmpty()) {
            if (!script.isEmpty())
                script += QStringLiteral("\r\n\r\n");
            script += comment;
        }
    }
    return script;
}

// Adds the columns and modules typed by this collection to what the base class finds. Typed
// columns return their name, while modules with typed parameters return an empty column name,
// which is how the two kinds of use can be told apart. UNION removes equal rows, so a procedure
// with two such parameters appears once.
void TMSXMLSchemaColl::GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references)
{
    TMSBaseItem::GetDependencies(dependents, references);
    TMSDatabase *database = GetMSDatabase();
    if (!database || !SupportsDependencies() || !IsServer2005OrLater(ServerVersionOf(database)))
        return;
    // The collection is named by its schema too: another schema's
    // collection of the same name has users of its own.
    const QString name = QuoteStringLiteralW(GetName());
    // Completes the last join of either half of the query and adds its WHERE clause, so both
    // halves select the same collection.
    const QString collection = QStringLiteral(" AND xs.schema_id = SCHEMA_ID(") +
                               QuoteStringLiteralW(GetNameSpace()) + QStringLiteral(") WHERE xs.name = ") +
                               name;
    const QString sql =
        QStringLiteral(
            "SELECT do.name, do.type, du.name AS usrname, CAST(1 AS bit) AS onobj, c.name AS colname"
            " FROM sys.types t"
            " INNER JOIN sys.schemas s ON s.schema_id = t.schema_id"
            " INNER JOIN sys.columns c ON c.user_type_id = t.user_type_id"
            " INNER JOIN sys.objects do ON do.object_id = c.object_id"
            " INNER JOIN sys.schemas du ON du.schema_id = do.schema_id"
            " INNER JOIN sys.xml_schema_collections xs ON xs.xml_collection_id = c.xml_collection_id") +
        collection +
        QStringLiteral(
            " UNION SELECT o.name, o.type, u.name AS usrname, CAST(1 AS bit) AS onobj, '' AS colname"
            " FROM sys.types pt"
            " INNER JOIN sys.schemas pts ON pt.schema_id = pts.schema_id"
            " INNER JOIN sys.parameters p ON p.user_type_id = pt.user_type_id"
            " INNER JOIN sys.objects o ON p.object_id = o.object_id"
            " INNER JOIN sys.schemas u ON o.schema_id = u.schema_id"
            " INNER JOIN sys.xml_schema_collections xs ON xs.xml_collection_id = p.xml_collection_id") +
        collection;
    AddToDependencies(dependents, references, [&] {
        database->ExecQuery(sql, [this](const kv::DbRow &row) { AddRelatedObjectRow(row); });
    });
}

// ---- TMSXMLSchemaColls ----

TMSXMLSchemaFormatter *TMSXMLSchemaColls::GetFormatter()
{
    if (!m_formatter)
        m_formatter = std::make_unique<TMSXMLSchemaFormatter>();
    return m_formatter.get();
}

QString TMSXMLSchemaColls::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    (void)nameSpace;
    // An empty query tells that this server version has no XML schema collections.
    if (!SupportsXmlSchemaCollections(ServerVersionOf(GetMSDatabase())))
        return QString();
    // The aliases are a contract with FillFromRow, which looks up create_date, modify_date and
    // body by name. The outer join keeps collections that have no description.
    QString sql = QStringLiteral(
        "SELECT xc.xml_collection_id AS id, xc.name, xc.create_date, xc.modify_date, s.name AS owner, "
        "CAST(p.[value] AS nvarchar(4000)) AS cmt, xml_schema_namespace(s.name, xc.name) as [body] "
        "FROM sys.xml_schema_collections xc INNER JOIN sys.schemas s ON s.schema_id = xc.schema_id "
        "LEFT OUTER JOIN sys.extended_properties p ON  p.class = 10 AND p.major_id = xc.xml_collection_id "
        "AND "
        "p.name = 'MS_Description'");
    // A given name selects by that name alone; otherwise the built-in sys collection is left out
    // and the rest is sorted by name, then schema.
    if (!name.isEmpty())
        sql += QStringLiteral(" WHERE xc.name = N'") + EscapeSingleQuotes(name) + QStringLiteral("'");
    else
        sql += QStringLiteral(" WHERE xc.name != 'sys' ORDER BY xc.name, s.name");
    return sql;
}
