// XML schema collections, assemblies, database DDL triggers and CLR
// aggregates: the XML layout, catalog loading and the scripts of each kind.

#include "MSDatabaseFixture.h"
#include "QStringPrinter.h"

#include "mssql/MSSQLAggregates.h"
#include "mssql/MSSQLAssemblies.h"
#include "mssql/MSSQLDDLTriggers.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLXmlSchemas.h"

#include <gtest/gtest.h>

namespace
{

// Ends every line with CR LF, the last one too, which is the form the formatter returns.
QString Lines(std::initializer_list<const char *> lines)
{
    QString text;
    for (const char *line : lines)
        text += QString::fromUtf8(line) + QStringLiteral("\r\n");
    return text;
}

// Cuts the last CR LF, two characters, because generated scripts end right after the final GO. The
// list must not be empty for this to make sense; an empty string in it stands for a blank line
// between batches.
QString Script(std::initializer_list<const char *> lines)
{
    QString text = Lines(lines);
    text.chop(2);
    return text;
}

// Objects of a 2008 database that is not connected, as if read.
struct TModel {
    // Sets the version without connecting, so scripts are tested on objects built by hand. Tests
    // that read from the catalog use TClrShop instead.
    TModel() : Fixture(QStringLiteral("clr2008.fixture"), QStringLiteral("Shop"))
    {
        Fixture.Database->ServerVersion = 10;
    }
    // Clears both records of an edit, the modification list and the change bits. Anything done to
    // the item after this call counts as a user change. It is a template so that the caller gets
    // its own type back.
    template <class T> static T *Loaded(T *item)
    {
        item->ResetModifications(false);
        item->ClearChanges();
        return item;
    }
    // Returned without a reset, because callers still add files, and files added after the reset
    // would count as changes. Callers pass the assembly through Loaded once it is complete.
    TMSAssembly *Assembly(const QString &name)
    {
        TMSAssembly *assembly = Fixture.Database->Assemblies->AddItem();
        assembly->SetIdentity(name, QString(), 65536);
        assembly->SetPrincipal(QStringLiteral("dbo"));
        return assembly;
    }
    // Unlike Assembly and Aggregate, this one is complete when it returns and is already reset, so
    // the first edit in a test is the only recorded one.
    TMSDDLTrigger *Trigger(const QString &name, const QStringList &events, const QString &sql)
    {
        TMSDDLTrigger *trigger = Fixture.Database->DDLTriggers->AddItem();
        trigger->SetIdentity(name, QString(), 7);
        trigger->SetEvents(events);
        trigger->SetSQL(sql);
        return Loaded(trigger);
    }
    // Has no parameters yet and is not reset; callers add arguments if they need them and then
    // call Loaded. The return size of -1 is written as max, giving nvarchar(max).
    TMSAggregate *Aggregate()
    {
        TMSAggregate *aggregate = Fixture.Database->Aggregates->AddItem();
        aggregate->SetIdentity(QStringLiteral("Concat"), QStringLiteral("dbo"), 9);
        aggregate->SetAssemblyName(QStringLiteral("Tools"));
        aggregate->SetAssemblyClass(QStringLiteral("[Tools.Concat]"));
        aggregate->SetReturnType(msftNVarChar);
        aggregate->SetReturnUserType(QStringLiteral("sys.nvarchar"));
        aggregate->SetReturnSize(-1);
        return aggregate;
    }
    TFixtureDatabase Fixture;
};

// The database with its connection open.
struct TClrShop {
    // The version is passed to OpenConnection, so a test can connect as an older server; the
    // default is 10, and 8 is used to show that nothing is queried.
    explicit TClrShop(int version = 10) : Fixture(QStringLiteral("clr2008.fixture"), QStringLiteral("Shop"))
    {
        Fixture.OpenConnection(version);
    }
    TMSDatabase &Db() { return *Fixture.Database; }
    TFixtureDatabase Fixture;
};

// Compares names exactly, including case, and returns null if there is no match, so callers assert
// the pointer before using it.
template <class TCollectionT> auto *ByName(TCollectionT &collection, const char *name)
{
    for (int i = 0; i < collection.Count(); ++i)
        if (collection.GetItems(i)->GetName() == QLatin1String(name))
            return collection.GetItems(i);
    // The cast gives the null the same pointer type as the return in the loop; with a deduced
    // return type the two must agree or the template does not compile.
    return static_cast<decltype(collection.GetItems(0))>(nullptr);
}

// The first three literals have no comma between them and join into one array element, the whole
// opening tag. The documentation text holds an apostrophe and an &amp; on purpose: the first must
// be doubled in a script, the second must stay escaped.
const char *kOrderSchemaBody[] = {
    "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:t=\"urn:shop\" "
    "targetNamespace=\"urn:shop\" "
    "elementFormDefault=\"qualified\">",
    "    <xsd:element name=\"order\">",
    "        <xsd:annotation>",
    "            <xsd:documentation xml:lang=\"en\">An order's spec &amp; notes</xsd:documentation>",
    "        </xsd:annotation>",
    "        <xsd:complexType>",
    "            <xsd:sequence>",
    "                <xsd:element name=\"item\" type=\"xsd:string\"/>",
    "            </xsd:sequence>",
    "        </xsd:complexType>",
    "    </xsd:element>",
    "</xsd:schema>",
};

// Joins the array with CR LF after each line. Lines cannot be used for it, since it takes an
// initializer list and not an array.
QString OrderSchemaBody()
{
    QString text;
    for (const char *line : kOrderSchemaBody)
        text += QString::fromUtf8(line) + QStringLiteral("\r\n");
    return text;
}

} // namespace

// ---- XML schema collections ----

TEST(MSXmlSchemas, FormatterLaysOutOneTagPerLineAndKeepsText)
{
    TMSXMLSchemaFormatter formatter;
    // The input is one line without layout, so the indentation in the result comes from the
    // formatter. It mixes elements holding only text, a comment, an empty element and a CDATA
    // section.
    const QString source = QStringLiteral(
        "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><xsd:annotation><xsd:documentation>Plain "
        "text</xsd:documentation><xsd:documentation xml:lang=\"en\">Kept &lt;text&gt;</xsd:documentation>"
        "</xsd:annotation><xsd:element name=\"a\"><!-- a comment --><xsd:simpleType><xsd:restriction "
        "base=\"xsd:string\"/></xsd:simpleType></xsd:element><xsd:element "
        "name=\"b\"><xsd:annotation><xsd:appinfo>"
        "<![CDATA[x < y]]></xsd:appinfo></xsd:annotation></xsd:element></xsd:schema>");
    // Children go four spaces deeper on lines of their own, but an element that holds only text or
    // CDATA stays on one line, since breaking it would add white space to its content. The escaped
    // &lt; and the CDATA form are kept as written.
    EXPECT_EQ(formatter.Format(source),
              Lines({"<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">", "    <xsd:annotation>",
                     "        <xsd:documentation>Plain text</xsd:documentation>",
                     "        <xsd:documentation xml:lang=\"en\">Kept &lt;text&gt;</xsd:documentation>",
                     "    </xsd:annotation>", "    <xsd:element name=\"a\">", "        <!-- a comment -->",
                     "        <xsd:simpleType>", "            <xsd:restriction base=\"xsd:string\"/>",
                     "        </xsd:simpleType>", "    </xsd:element>", "    <xsd:element name=\"b\">",
                     "        <xsd:annotation>", "            <xsd:appinfo><![CDATA[x < y]]></xsd:appinfo>",
                     "        </xsd:annotation>", "    </xsd:element>", "</xsd:schema>"}));
    // Formatting its own output changes nothing.
    const QString once = formatter.Format(source);
    EXPECT_EQ(formatter.Format(once), once);
}

TEST(MSXmlSchemas, FormatterEdgeCases)
{
    TMSXMLSchemaFormatter formatter;
    // Several schemas of one collection follow each other at the top level.
    EXPECT_EQ(formatter.Format(QStringLiteral("<xsd:schema a=\"1\"/><xsd:schema a=\"2\"><x/></xsd:schema>")),
              Lines({"<xsd:schema a=\"1\"/>", "<xsd:schema a=\"2\">", "    <x/>", "</xsd:schema>"}));
    // Text that is not well-formed is kept as it is; no text gives nothing.
    EXPECT_EQ(formatter.Format(QStringLiteral("<a><b></a>")), QStringLiteral("<a><b></a>"));
    // A null string in gives an empty result, without even a line end, unlike the other inputs
    // that are laid out.
    EXPECT_EQ(formatter.Format(QString()), QString());
    // Attribute values keep what they hold.
    EXPECT_EQ(formatter.Format(QStringLiteral("<a v='x\"y&amp;z'/>")), Lines({"<a v=\"x&quot;y&amp;z\"/>"}));
}

TEST(MSXmlSchemas, FormatterEscapesTextAndAttributes)
{
    TMSXMLSchemaFormatter formatter;
    // Attributes and text follow different rules. An XML reader turns a raw tab or line end in an
    // attribute into a space, so these are written as references; in text a raw CR would be read
    // as LF, so it is the one written as a reference. Decimal references come out in hexadecimal:
    // &#9; becomes &#x9;.
    const struct {
        const char *source;
        const char *formatted;
    } cases[] = {
        // Attribute values: quotes, tabs and line ends stay characters, '>' needs nothing.
        {"<a v=\"t&#9;n&#10;r&#13;&lt;&gt;&amp;&quot;'\"/>",
         "<a v=\"t&#x9;n&#xA;r&#xD;&lt;>&amp;&quot;'\"/>"},
        // Text: '>' and CR are escaped, quotes are not.
        {"<a>q\"&amp;&gt;&lt;&#13;x</a>", "<a>q\"&amp;&gt;&lt;&#xD;x</a>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatter.Format(QString::fromUtf8(c.source)), Lines({c.formatted}));
}

TEST(MSXmlSchemas, FormatterKeepsTextsOfWhiteSpaceAcrossLayouts)
{
    // A text of character references alone is white space once read: inside
    // an element of text it is written back as references, so that a second
    // layout keeps it; between tags it is layout, as raw white space is.
    TMSXMLSchemaFormatter formatter;
    // Two rules meet in these cases. Alone in an element, a white-space text given by references
    // is kept, and even the plain space &#32; returns as &#x20;. Beside child elements it is
    // layout: in the case with b and x the trailing &#xA; disappears and x gets its own line.
    const struct {
        const char *source;
        const char *formatted; // lines ended by CR LF
    } cases[] = {
        {"&#xA;", ""},
        {"<a>&#xA;</a>", "<a>&#xA;</a>\r\n"},
        {"<a>&#x9;&#32;&#13;</a>", "<a>&#x9;&#x20;&#xD;</a>\r\n"},
        {"<a><b/>&#xA;</a>", "<a>\r\n    <b/>\r\n</a>\r\n"},
        {"<a><b/>x&#xA;</a>", "<a>\r\n    <b/>\r\n    x\r\n</a>\r\n"},
        // Raw white space between tags is layout, and other texts keep theirs.
        {"<a> \n </a>", "<a/>\r\n"},
        {"<a>x&#xA;y</a>", "<a>x\ny</a>\r\n"},
        {"<a b=\"x&#xA;y\"/>", "<a b=\"x&#xA;y\"/>\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        const QString once = formatter.Format(QString::fromUtf8(c.source));
        EXPECT_EQ(once, QString::fromUtf8(c.formatted));
        // The second pass is the real test. If the kept white space were written raw, this pass
        // would take it for layout and collapse the element to <a/>.
        EXPECT_EQ(formatter.Format(once), once);
    }
}

TEST(MSXmlSchemas, DocumentTextHasFourLines)
{
    TMSXMLSchemaFormatter formatter;
    // The root tag is kept but its content is replaced by the given text, here a comment, so the
    // child e is gone from the result. The XML declaration is put in front.
    EXPECT_EQ(formatter.FormatDocument(QStringLiteral("<xsd:schema xmlns:xsd=\"urn:x\"><e/></xsd:schema>"),
                                       QStringLiteral("<!--  -->")),
              Lines({"<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "<xsd:schema xmlns:xsd=\"urn:x\">",
                     "<!--  -->", "</xsd:schema>"}));
    // Without a root tag there is nothing to wrap around the content, so only the declaration line
    // is returned.
    EXPECT_EQ(formatter.FormatDocument(QStringLiteral("no tags"), QStringLiteral("<!--  -->")),
              Lines({"<?xml version=\"1.0\" encoding=\"UTF-16\"?>"}));
}

TEST(MSXmlSchemas, LoadAndScripts)
{
    TClrShop shop;
    // The collection is loaded through the open connection; the later dependency queries use the
    // same one.
    shop.Db().XMLSchemaColls->Refresh();
    ASSERT_EQ(shop.Db().XMLSchemaColls->Count(), 2);
    TMSXMLSchemaColl *orders = ByName(*shop.Db().XMLSchemaColls, "OrderSchema");
    ASSERT_TRUE(orders);
    EXPECT_EQ(orders->GetNameSpace(), "dbo");
    EXPECT_EQ(orders->GetComment(), "Order specs");
    // The body is compared with the laid-out text, ending in CR LF. That is why the closing quote
    // of the literal stands on its own line in the CREATE script below.
    EXPECT_EQ(orders->GetBody(), OrderSchemaBody());
    EXPECT_EQ(orders->CreateDate, QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
    EXPECT_TRUE(
        orders->GetXMLDocument().startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
                                                           "<xsd:schema xmlns:xsd=")));
    // The body goes into an N'...' literal, so order's must appear as order''s. The comment
    // follows in a batch of its own, addressed by schema and collection name.
    EXPECT_EQ(
        orders->GetCreateSQL(),
        QStringLiteral("CREATE XML SCHEMA COLLECTION dbo.OrderSchema AS\r\nN'") +
            OrderSchemaBody().replace(QLatin1Char('\''), QStringLiteral("''")) +
            QStringLiteral("'\r\nGO\r\n\r\nEXEC sp_addextendedproperty 'MS_Description', N'Order specs', "
                           "N'schema', N'dbo', N'XML SCHEMA COLLECTION', N'OrderSchema'\r\nGO"));
    EXPECT_EQ(orders->GetDropScript(), "DROP XML SCHEMA COLLECTION dbo.OrderSchema\r\nGO");

    // The first list receives the objects that use the collection, the second those it uses
    // itself. One user is a table column and the other a module, and both kinds block a DROP.
    TMSDependencyInfoList dependents, references;
    orders->GetDependencies(&dependents, &references);
    ASSERT_EQ(dependents.Count(), 2);
    EXPECT_EQ(dependents.GetItem(0)->ObjectName, "Orders");
    EXPECT_EQ(dependents.GetItem(0)->OtherColumn, "Spec");
    EXPECT_EQ(dependents.GetItem(1)->ObjectName, "AddOrder");
    EXPECT_EQ(references.Count(), 0);

    // ALTER ... ADD cannot change a component: a collection a parameter
    // uses is left commented under a note naming its users, an unused one
    // is dropped and created again.
    orders->ResetModifications(false);
    orders->SetBody(QStringLiteral("<xsd:schema/>\r\n"));
    // Each line of a batch is commented, blank ones and the inner lines of the literal included,
    // because a single missed line would run as SQL. The GO lines stay active, which leaves
    // batches made of comments alone.
    EXPECT_EQ(
        orders->GetAlterSQL(),
        "-- !!! The XML schema collection dbo.OrderSchema is in use and cannot be dropped and created "
        "again. Script correction required\r\n"
        "--   column dbo.Orders.Spec\r\n"
        "--   module dbo.AddOrder\r\n"
        "-- DROP XML SCHEMA COLLECTION dbo.OrderSchema\r\nGO\r\n-- \r\n"
        "-- CREATE XML SCHEMA COLLECTION dbo.OrderSchema AS\r\n-- N'<xsd:schema/>\r\n-- '\r\nGO\r\n-- \r\n"
        "-- EXEC sp_addextendedproperty 'MS_Description', N'Order specs', N'schema', N'dbo', N'XML SCHEMA "
        "COLLECTION', N'OrderSchema'\r\nGO");
    // This collection has no users, so the same edit gives a script that can run. It also has no
    // comment, so no extended-property batch follows the CREATE.
    TMSXMLSchemaColl *unused = ByName(*shop.Db().XMLSchemaColls, "Unused");
    ASSERT_TRUE(unused);
    unused->ResetModifications(false);
    unused->SetBody(QStringLiteral("<xsd:schema/>\r\n"));
    EXPECT_EQ(unused->GetAlterSQL(),
              "DROP XML SCHEMA COLLECTION sales.Unused\r\nGO\r\n\r\n"
              "CREATE XML SCHEMA COLLECTION sales.Unused AS\r\nN'<xsd:schema/>\r\n'\r\nGO");
    // A comment change alone is an extended-property statement.
    unused->ResetModifications(false);
    unused->ClearChanges();
    // The collection had no comment before, so the statement adds one rather than updating it, and
    // the unchanged body causes no drop.
    unused->SetComment(QStringLiteral("Notes"));
    EXPECT_EQ(unused->GetAlterSQL(), "EXEC sp_addextendedproperty 'MS_Description', N'Notes', N'schema', "
                                     "N'sales', N'XML SCHEMA COLLECTION', N'Unused'\r\nGO");
}

// ---- Assemblies ----

TEST(MSAssemblies, FileContentInHex)
{
    // The content is written as hex literals joined by +. The cast flag says whether each piece
    // must be widened to varbinary(max).
    struct Case {
        int size;
        const char *start;
        int lines;
        bool cast;
    };
    // A line holds 64 bytes, so 8000 bytes make 125 lines and 8001 make 126, the last with a
    // single byte. Above 8000 bytes the pieces are cast, because SQL Server cuts a concatenation
    // of plain varbinary values at 8000.
    const Case cases[] = {{0, "  0x", 1, false},
                          {64, "  0x0000", 1, false},
                          {8000, "  0x0000", 125, false},
                          {8001, "  CAST(0x0000", 126, true}};
    for (const Case &c : cases) {
        TMSAssemblyFiles files;
        TMSAssemblyFile *file = files.AddLoadedFile(QStringLiteral("a.dll"), QByteArray(c.size, '\0'), true);
        const QString text = file->GetSourceText(QStringLiteral("  "), false);
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        EXPECT_TRUE(text.startsWith(QLatin1String(c.start))) << c.size;
        EXPECT_EQ(lines.size(), c.lines) << c.size;
        EXPECT_EQ(text.count(QStringLiteral(" AS varbinary(max))")), c.cast ? c.lines : 0) << c.size;
        // Stops before the last line, which must not end in a plus sign, as nothing follows it.
        for (int i = 0; i + 1 < lines.size(); ++i)
            EXPECT_TRUE(lines[i].endsWith(QLatin1String(" +"))) << c.size;
        // One full line written out: 64 zero bytes are 128 hex digits after the prefix.
        if (c.size == 64) {
            EXPECT_EQ(text, QStringLiteral("  0x") + QString(128, QLatin1Char('0')));
        }
    }
    TMSAssemblyFiles files;
    TMSAssemblyFile *named = files.AddNewFile(QStringLiteral("it's.pdb"));
    // Without content only the name is written, as a quoted literal. Once bytes are set, the same
    // call gives the hex text followed by the name; the second argument asks for that name.
    EXPECT_EQ(named->GetSourceText(QStringLiteral("  "), true), "  N'it''s.pdb'");
    named->SetContent(QByteArray::fromHex("ABCD"));
    EXPECT_EQ(named->GetSourceText(QStringLiteral("  "), true), "  0xABCD AS N'it''s.pdb'");
}

TEST(MSAssemblies, CreateScripts)
{
    TModel model;
    TMSAssembly *tools = model.Assembly(QStringLiteral("Tools"));
    // The last argument marks the main file, whose bytes go into the FROM clause without a name.
    // Other files cannot be part of CREATE and follow in an ALTER ... ADD FILE.
    tools->Files()->AddLoadedFile(QStringLiteral("tools.dll"), QByteArray::fromHex("4D5A90"), true);
    TModel::Loaded(tools);
    EXPECT_EQ(tools->GetCreateSQL(), Script({"CREATE ASSEMBLY Tools", "  AUTHORIZATION [dbo]", "FROM ",
                                             "  0x4D5A90", "WITH PERMISSION_SET = SAFE", "GO"}));

    tools->Files()->AddLoadedFile(QStringLiteral("tools.pdb"), QByteArray::fromHex("0102"), false);
    tools->SetPermission(msapUnsafe);
    tools->SetVisible(false);
    tools->SetComment(QStringLiteral("CLR helpers"));
    // The order of the batches matters: the assembly must exist before files are added, and
    // visibility needs an ALTER because CREATE ASSEMBLY has no clause for it. The comment comes
    // last.
    const QString full = Script({"CREATE ASSEMBLY Tools", "  AUTHORIZATION [dbo]", "FROM ", "  0x4D5A90",
                                 "WITH PERMISSION_SET = UNSAFE", "GO", "", "ALTER ASSEMBLY Tools",
                                 "ADD FILE FROM ", "  0x0102 AS N'tools.pdb'", "GO", "",
                                 "ALTER ASSEMBLY Tools", "WITH VISIBILITY = OFF", "GO", "",
                                 "EXEC sp_addextendedproperty 'MS_Description', N'CLR helpers', N'ASSEMBLY', "
                                 "N'Tools'",
                                 "GO"});
    EXPECT_EQ(tools->GetCreateSQL(), full);

    // A copy (an assembly only the source has) scripts the same CREATE.
    TModel target;
    TMSAssembly *copy = target.Fixture.Database->Assemblies->AddItem();
    copy->SetIdentity(QStringLiteral("Tools"), QString(), -1);
    copy->Assign(tools);
    // Stops the test if the main file was not copied, since the next line reads through this
    // pointer.
    ASSERT_TRUE(copy->Files()->GetMainFile());
    EXPECT_EQ(copy->Files()->GetMainFile()->GetFileName(), "tools.dll");
    EXPECT_EQ(copy->GetCreateSQL(), full);
    EXPECT_EQ(tools->GetDropScript(), "DROP ASSEMBLY Tools\r\nGO");
}

TEST(MSAssemblies, AlterScripts)
{
    TModel model;
    // Each call adds another assembly called Tools to the same model, so each case starts from an
    // unmodified object. Item 0 is the main file and item 1 the extra one.
    auto loaded = [&]() {
        TMSAssembly *tools = model.Assembly(QStringLiteral("Tools"));
        tools->Files()->AddLoadedFile(QStringLiteral("tools.dll"), QByteArray::fromHex("4D5A"), true);
        tools->Files()->AddLoadedFile(QStringLiteral("tools.pdb"), QByteArray::fromHex("0304"), false);
        return TModel::Loaded(tools);
    };
    TMSAssembly *a = loaded();
    EXPECT_FALSE(a->IsModified());
    a->SetVisible(false);
    // A single option fits on the WITH line; with two, as in the next case, they are listed one
    // per line with commas between them.
    EXPECT_EQ(a->GetAlterSQL(), Script({"ALTER ASSEMBLY Tools", "WITH VISIBILITY = OFF", "GO"}));

    TMSAssembly *b = loaded();
    b->SetPermission(msapExternalAccess);
    b->SetVisible(false);
    EXPECT_EQ(b->GetAlterSQL(), Script({"ALTER ASSEMBLY Tools", "WITH", "  PERMISSION_SET = EXTERNAL_ACCESS,",
                                        "  VISIBILITY = OFF", "GO"}));

    // A new main file and another permission set: every other file is
    // dropped and added again around the FROM.
    TMSAssembly *c = loaded();
    // The extra file is dropped before the new main file comes in and added back afterwards,
    // although its own bytes 0304 did not change.
    c->Files()->GetMainFile()->SetContent(QByteArray::fromHex("0102"));
    c->SetPermission(msapExternalAccess);
    EXPECT_EQ(c->GetAlterSQL(),
              Script({"ALTER ASSEMBLY Tools", "DROP FILE ALL", "GO", "", "ALTER ASSEMBLY Tools", "FROM",
                      "  0x0102", "WITH PERMISSION_SET = EXTERNAL_ACCESS", "GO", "", "ALTER ASSEMBLY Tools",
                      "ADD FILE FROM ", "  0x0304 AS N'tools.pdb'", "GO"}));

    // Only the files changed: the ALTER is recorded by itself. Every
    // existing extra file changed: all of them go; one of two changed: that
    // one goes by its stored name.
    TMSAssembly *d = loaded();
    d->Files()->GetItem(1)->SetContent(QByteArray::fromHex("05"));
    // Added after the reset, so it counts as a new file despite the method's name. Only tools.pdb
    // existed on the server and it changed, hence DROP FILE ALL; then both files are added, with
    // "hi" written as 0x6869.
    d->Files()->AddLoadedFile(QStringLiteral("readme.txt"), QByteArray("hi"), false);
    EXPECT_TRUE(d->IsModified());
    EXPECT_EQ(d->GetAlterSQL(),
              Script({"ALTER ASSEMBLY Tools", "DROP FILE ALL", "GO", "", "ALTER ASSEMBLY Tools",
                      "ADD FILE FROM ", "  0x05 AS N'tools.pdb',", "  0x6869 AS N'readme.txt'", "GO"}));
    TMSAssembly *f = model.Assembly(QStringLiteral("Tools"));
    f->Files()->AddLoadedFile(QStringLiteral("tools.dll"), QByteArray::fromHex("4D5A"), true);
    f->Files()->AddLoadedFile(QStringLiteral("tools.pdb"), QByteArray::fromHex("0304"), false);
    f->Files()->AddLoadedFile(QStringLiteral("notes.txt"), QByteArray::fromHex("06"), false);
    TModel::Loaded(f);
    // Here notes.txt is an unchanged extra file, so DROP FILE ALL would lose it. Only tools.pdb is
    // dropped and added again.
    f->Files()->GetItem(1)->SetContent(QByteArray::fromHex("05"));
    EXPECT_EQ(f->GetAlterSQL(),
              Script({"ALTER ASSEMBLY Tools", "DROP FILE ", "  N'tools.pdb'", "GO", "",
                      "ALTER ASSEMBLY Tools", "ADD FILE FROM ", "  0x05 AS N'tools.pdb'", "GO"}));

    // A rename cannot be written: the old name comes back.
    TMSAssembly *e = loaded();
    e->SetName(QStringLiteral("Renamed"));
    // GetAlterSQL has a side effect in this case: it returns no script and puts the stored name
    // back on the object, as the next line checks.
    EXPECT_EQ(e->GetAlterSQL(), QString());
    EXPECT_EQ(e->GetName(), "Tools");
}

TEST(MSAssemblies, FileListsCompareAndFollowAnother)
{
    // The first pair becomes the main file. ResetStates makes the files count as stored, which
    // matters for UpdateFrom: only a stored file has to be dropped on the server when the source
    // lacks it.
    auto list = [](std::initializer_list<std::pair<const char *, const char *>> files) {
        auto result = std::make_unique<TMSAssemblyFiles>();
        bool first = true;
        for (const auto &[name, hex] : files) {
            result->AddLoadedFile(QString::fromLatin1(name), QByteArray::fromHex(hex), first);
            first = false;
        }
        result->ResetStates(false);
        return result;
    };
    auto a = list({{"tools.dll", "01"}, {"Tools.PDB", "02"}});
    // File names are matched without regard to case, yet the text of the names further down keeps
    // the case as stored. The temporary lists live until the end of the comparison, so
    // dereferencing them here is fine.
    EXPECT_TRUE(a->IsEqual(*list({{"TOOLS.dll", "01"}, {"tools.pdb", "02"}}), true));
    EXPECT_FALSE(a->IsEqual(*list({{"tools.dll", "01"}, {"tools.pdb", "03"}}), true));
    // With the flag off the contents are not compared, so 02 against 03 is no difference; names
    // and the number of files still have to match.
    EXPECT_TRUE(a->IsEqual(*list({{"tools.dll", "01"}, {"tools.pdb", "03"}}), false));
    EXPECT_FALSE(a->IsEqual(*list({{"tools.dll", "01"}}), true));
    EXPECT_FALSE(a->IsEqual(*list({{"other.dll", "01"}, {"tools.pdb", "02"}}), true));
    EXPECT_EQ(a->GetFileNamesText(QStringLiteral(", ")), "tools.dll, Tools.PDB");

    // Following a source list: content and new files come over, a file the
    // source lacks is dropped by its stored name.
    auto target = list({{"tools.dll", "01"}, {"old.txt", "09"}});
    auto source = list({{"tools.dll", "0A"}, {"new.pdb", "0B"}});
    target->UpdateFrom(*source, true);
    EXPECT_TRUE(target->IsEqual(*source, true));
    // Only the name of the lost file is remembered, since the file object itself is gone from the
    // list. The script needs it to decide what to drop: old.txt was the only stored extra file, so
    // ALL is written.
    EXPECT_EQ(target->DeletedNames, QStringList{"old.txt"});
    EXPECT_EQ(
        target->GetAlterSQL(QStringLiteral("Tools"), QString()),
        Script({"ALTER ASSEMBLY Tools", "DROP FILE ALL", "GO", "", "ALTER ASSEMBLY Tools", "FROM", "  0x0A",
                "GO", "", "ALTER ASSEMBLY Tools", "ADD FILE FROM ", "  0x0B AS N'new.pdb'", "GO"}));
    // An empty list takes the source's main file as its main file.
    TMSAssemblyFiles empty;
    empty.UpdateFrom(*source, true);
    ASSERT_TRUE(empty.GetMainFile());
    EXPECT_EQ(empty.GetMainFile()->GetFileName(), "tools.dll");
}

TEST(MSAssemblies, Load)
{
    TClrShop shop;
    // Loads the assemblies together with their files, as the file checks below show.
    shop.Db().Assemblies->Refresh();
    ASSERT_EQ(shop.Db().Assemblies->Count(), 2);
    TMSAssembly *types = ByName(*shop.Db().Assemblies, "Microsoft.SqlServer.Types");
    TMSAssembly *tools = ByName(*shop.Db().Assemblies, "Tools");
    ASSERT_TRUE(types && tools);
    EXPECT_TRUE(types->IsSystemObject());
    EXPECT_EQ(types->GetPermission(), msapUnsafe);
    EXPECT_FALSE(tools->IsSystemObject());
    EXPECT_EQ(tools->GetPrincipal(), "dbo");
    EXPECT_EQ(tools->GetComment(), "CLR helpers");
    EXPECT_TRUE(tools->GetVisible());
    EXPECT_TRUE(tools->ClrName.startsWith(QLatin1String("tools, version=1.0.0.0")));
    ASSERT_EQ(tools->Files()->Count(), 2);
    EXPECT_TRUE(tools->Files()->GetItem(0)->IsMain);
    // The bytes must arrive unchanged, zeros included, because scripts are written from them.
    EXPECT_EQ(tools->Files()->GetItem(0)->GetContent(), QByteArray::fromHex("4D5A90000300000004000000FFFF"));
    EXPECT_EQ(tools->Files()->GetItem(1)->GetFileName(), "tools.pdb");
    // Files of a full load count as new until the modifications are reset.
    EXPECT_TRUE(tools->IsModified());
    // Must follow a full load before edits are tracked, otherwise the files just read would be
    // scripted as additions.
    tools->ResetModifications(false);
    EXPECT_FALSE(tools->IsModified());

    // One assembly read again: its own file query, an unknown permission
    // set read as SAFE.
    tools->Refresh();
    EXPECT_EQ(tools->GetPermission(), msapSafe);
    EXPECT_FALSE(tools->GetVisible());
    // The file list is replaced, not extended: two files became one. Unlike after the full load,
    // no reset is needed here for the object to count as unmodified.
    ASSERT_EQ(tools->Files()->Count(), 1);
    EXPECT_FALSE(tools->IsModified());
}

// ---- DDL triggers ----

TEST(MSDDLTriggers, Scripts)
{
    TModel model;
    // Both settings are stored with the trigger when it is created, so they come first. The GO
    // after them is required, because CREATE TRIGGER must be the first statement of its batch.
    const QString setBlock = QStringLiteral("SET ANSI_NULLS ON\r\nSET QUOTED_IDENTIFIER ON\r\nGO\r\n\r\n");
    TMSDDLTrigger *one =
        model.Trigger(QStringLiteral("trgOne"), {QStringLiteral("CREATE_TABLE")}, QStringLiteral("PRINT 1"));
    // A single event stays on the FOR line; two or more are listed one per line, as the next
    // script shows.
    EXPECT_EQ(one->GetCreateSQL(),
              setBlock + Script({"CREATE TRIGGER trgOne ON DATABASE", "WITH EXECUTE AS CALLER",
                                 "FOR CREATE_TABLE", "AS", "PRINT 1", "GO"}));

    TMSDDLTrigger *two =
        model.Trigger(QStringLiteral("it's"), {QStringLiteral("CREATE_TABLE"), QStringLiteral("ALTER_TABLE")},
                      QStringLiteral("PRINT 2"));
    two->SetDisabled(true);
    two->SetCommentInSQL(QStringLiteral("-- header\r\n"));
    two->SetExecAs(msecUser);
    two->SetExecAsUser(QStringLiteral("auditor"));
    // The name it's appears in two forms: [it's] as an identifier, and [it''s] inside the EXECUTE
    // literal, where the quote is doubled. The header comment goes after the SET block, directly
    // above CREATE. A new trigger is enabled, so the disabled state needs its own batch at the
    // end.
    EXPECT_EQ(two->GetCreateSQL(),
              setBlock +
                  Script({"-- header", "CREATE TRIGGER [it's] ON DATABASE", "WITH EXECUTE AS N'auditor'",
                          "FOR", "  CREATE_TABLE,", "  ALTER_TABLE", "AS", "PRINT 2", "GO", "",
                          "EXECUTE(N'DISABLE TRIGGER [it''s] ON DATABASE')", "GO"}));
    EXPECT_EQ(two->GetDropScript(), "DROP TRIGGER [it's] ON DATABASE\r\nGO");

    // Toggling only the state gives one ENABLE or DISABLE.
    TMSDDLTrigger *toggled = model.Trigger(QStringLiteral("trgT"), {QStringLiteral("DROP_TABLE")}, "PRINT 3");
    toggled->SetDisabled(true);
    EXPECT_EQ(toggled->GetAlterSQL(), "EXECUTE(N'DISABLE TRIGGER trgT ON DATABASE')\r\nGO");
    // Takes the disabled state as the stored one, so the next toggle counts from there and gives
    // ENABLE instead of cancelling the first change.
    toggled->ResetModifications(false);
    toggled->ClearChanges();
    toggled->SetDisabled(false);
    EXPECT_EQ(toggled->GetAlterSQL(), "EXECUTE(N'ENABLE TRIGGER trgT ON DATABASE')\r\nGO");

    // A body change is an ALTER TRIGGER; the same events in another order
    // are a change as well.
    TMSDDLTrigger *changed = model.Trigger(
        QStringLiteral("trgC"), {QStringLiteral("CREATE_TABLE"), QStringLiteral("DROP_TABLE")}, "PRINT 4");
    // The trigger was returned as loaded, so this is its one change. The events are compared in
    // order, and the script writes the whole definition, SET block included.
    changed->SetEvents({QStringLiteral("DROP_TABLE"), QStringLiteral("CREATE_TABLE")});
    EXPECT_TRUE(changed->IsChanged(TMSDDLTrigger::dtDefinition));
    EXPECT_EQ(changed->GetAlterSQL(),
              setBlock + Script({"ALTER TRIGGER trgC ON DATABASE", "WITH EXECUTE AS CALLER", "FOR",
                                 "  DROP_TABLE,", "  CREATE_TABLE", "AS", "PRINT 4", "GO"}));

    // A CLR trigger has no SET block and an EXTERNAL NAME body.
    TMSDDLTrigger *clr = model.Trigger(QStringLiteral("trgClr"), {QStringLiteral("DROP_PROCEDURE")},
                                       QStringLiteral("Tools.[Tools.Triggers].OnDrop"));
    // Switches the meaning of the SQL text: it now holds assembly, class and method, and is
    // written after EXTERNAL NAME. The SET options only matter for T-SQL text, so that block is
    // left out.
    clr->SetIsCLR(true);
    EXPECT_EQ(clr->GetCreateSQL(),
              Script({"CREATE TRIGGER trgClr ON DATABASE", "WITH EXECUTE AS CALLER", "FOR DROP_PROCEDURE",
                      "AS", "EXTERNAL NAME Tools.[Tools.Triggers].OnDrop", "GO"}));
}

TEST(MSDDLTriggers, LoadAndUnreadableTexts)
{
    TClrShop shop;
    shop.Db().DDLTriggers->Refresh();
    ASSERT_EQ(shop.Db().DDLTriggers->Count(), 3);
    TMSDDLTrigger *audit = ByName(*shop.Db().DDLTriggers, "trgAudit");
    TMSDDLTrigger *clr = ByName(*shop.Db().DDLTriggers, "trgClr");
    TMSDDLTrigger *secret = ByName(*shop.Db().DDLTriggers, "trgSecret");
    ASSERT_TRUE(audit && clr && secret);
    EXPECT_EQ(audit->GetEvents(), (QStringList{"CREATE_TABLE", "ALTER_TABLE"}));
    // The text in front of CREATE is split off and kept apart from the body, line end included, so
    // the script can put it back in the same place.
    EXPECT_EQ(audit->GetCommentInSQL(), "-- Logs every schema change\r\n");
    EXPECT_EQ(audit->GetSQL(), "INSERT INTO dbo.DdlLog (Info) VALUES (EVENTDATA())");
    EXPECT_EQ(audit->GetComment(), "Audit");
    // Compared in full to show that a loaded trigger gives back header, events, body and comment;
    // the extended property needs no schema level, as a database trigger has none.
    EXPECT_EQ(
        audit->GetCreateSQL(),
        Script({"SET ANSI_NULLS ON", "SET QUOTED_IDENTIFIER ON", "GO", "", "-- Logs every schema change",
                "CREATE TRIGGER trgAudit ON DATABASE", "WITH EXECUTE AS CALLER", "FOR", "  CREATE_TABLE,",
                "  ALTER_TABLE", "AS", "INSERT INTO dbo.DdlLog (Info) VALUES (EVENTDATA())", "GO", "",
                "EXEC sp_addextendedproperty 'MS_Description', N'Audit', N'trigger', N'trgAudit'", "GO"}));

    EXPECT_TRUE(clr->GetIsCLR());
    EXPECT_TRUE(clr->GetDisabled());
    EXPECT_EQ(clr->GetExecAs(), msecOwner);
    // The loaded owner context and disabled state both show in the script: EXECUTE AS OWNER, and a
    // DISABLE batch after the creation.
    EXPECT_EQ(clr->GetCreateSQL(),
              Script({"CREATE TRIGGER trgClr ON DATABASE", "WITH EXECUTE AS OWNER", "FOR DROP_PROCEDURE",
                      "AS", "EXTERNAL NAME Tools.[Tools.Triggers].OnDrop", "GO", "",
                      "EXECUTE(N'DISABLE TRIGGER trgClr ON DATABASE')", "GO"}));

    // An encrypted trigger is never created from a placeholder body.
    EXPECT_TRUE(secret->GetWithEncryption());
    // The note takes the place of the statement and is itself a comment closed by GO, so a larger
    // script containing it still runs.
    EXPECT_EQ(secret->GetCreateSQL(),
              "-- The CREATE TRIGGER statement of database trigger trgSecret is left out: "
              "it is encrypted, so its text cannot be read.\r\nGO");
    secret->ResetModifications(false);
    // An edit to the events would need the full ALTER text, body included, which cannot be read,
    // so the same kind of note is returned.
    secret->SetEvents({QStringLiteral("DROP_VIEW")});
    EXPECT_EQ(secret->GetAlterSQL(),
              "-- The ALTER TRIGGER statement of database trigger trgSecret is left out: "
              "it is encrypted, so its text cannot be read.\r\nGO");
    // No text without encryption: the login may not read it.
    TMSDDLTrigger *hidden = TModel::Loaded(shop.Db().DDLTriggers->AddItem());
    // Built by hand to test the second reason for a missing body. The note must then name the
    // permission VIEW DEFINITION rather than encryption.
    hidden->SetIdentity(QStringLiteral("trgHidden"), QString(), 99);
    hidden->DefinitionUnavailable = true;
    EXPECT_TRUE(hidden->GetCreateSQL().startsWith(QLatin1String("-- The CREATE TRIGGER statement")));
    EXPECT_TRUE(hidden->GetCreateSQL().contains(QLatin1String("VIEW DEFINITION")));
}

// ---- Aggregates ----

TEST(MSAggregates, Scripts)
{
    TModel model;
    TMSAggregate *empty = TModel::Loaded(model.Aggregate());
    // CREATE AGGREGATE needs a parameter: without one a note stands in.
    EXPECT_EQ(empty->GetCreateSQL(), "-- The CREATE AGGREGATE statement of aggregate dbo.Concat is left "
                                     "out: it has no parameters, and an aggregate needs at least one.\r\nGO");
    EXPECT_EQ(empty->GetDropScript(), "DROP AGGREGATE dbo.Concat\r\nGO");

    // A second aggregate of the same name, this time with parameters. The reset comes after they
    // are added, so they count as read from the server.
    TMSAggregate *full = model.Aggregate();
    TMSArgument *value = full->Arguments()->AddArgument();
    value->SetName(QStringLiteral("@value"));
    value->DataType = msftNVarChar;
    value->Size = 4000;
    TMSArgument *separator = full->Arguments()->AddArgument();
    separator->SetName(QStringLiteral("@separator"));
    separator->DataType = msftNChar;
    separator->Size = 1;
    separator->SetComment(QStringLiteral("Put between"));
    // LoadedComment is what the server is taken to hold. Keeping it equal to the comment makes the
    // parameter unmodified now, and makes a later edit an update instead of an add.
    separator->LoadedComment = separator->GetComment();
    full->SetComment(QStringLiteral("Joins texts"));
    full->SetHadComment(true);
    TModel::Loaded(full);
    EXPECT_FALSE(full->IsModified());
    // The aggregate's own comment comes first, addressed by schema and aggregate; the parameter's
    // comment adds a third pair of levels. The first parameter has no comment and gets no
    // statement.
    const QString create = Script(
        {"CREATE AGGREGATE dbo.Concat (", "  @value nvarchar(4000),", "  @separator nchar(1))",
         "RETURNS nvarchar(max)", "EXTERNAL NAME Tools.[Tools.Concat]", "GO", "",
         "EXEC sp_addextendedproperty 'MS_Description', N'Joins texts', N'schema', N'dbo', N'aggregate', "
         "N'Concat'",
         "GO", "",
         "EXEC sp_addextendedproperty 'MS_Description', N'Put between', N'schema', N'dbo', N'aggregate', "
         "N'Concat', N'parameter', N'@separator'",
         "GO"});
    EXPECT_EQ(full->GetCreateSQL(), create);

    // A parameter's comment alone: one update with six levels.
    full->Arguments()->GetItem(1)->SetComment(QStringLiteral("Goes between"));
    EXPECT_EQ(full->GetAlterSQL(),
              "EXEC sp_updateextendedproperty 'MS_Description', N'Goes between', N'schema', "
              "N'dbo', N'aggregate', N'Concat', N'parameter', N'@separator'\r\nGO");
    // Goes back to the loaded text before the reset, so the next case sees the return type as the
    // only difference and its expected script can reuse create.
    full->Arguments()->GetItem(1)->SetComment(QStringLiteral("Put between"));
    full->ResetModifications(false);
    full->ClearChanges();

    // There is no ALTER AGGREGATE: a new return type drops and creates.
    full->SetReturnSize(4000);
    // Only the RETURNS line contains nvarchar(max), so the replacement touches nothing else. The
    // comments are part of the script again, because dropping the aggregate removes them.
    EXPECT_EQ(full->GetAlterSQL(),
              QStringLiteral("DROP AGGREGATE dbo.Concat\r\nGO\r\n\r\n") +
                  QString(create).replace(QStringLiteral("nvarchar(max)"), QStringLiteral("nvarchar(4000)")));
    // A user type name matters only for a user-defined return type.
    TMSAggregate *typed = TModel::Loaded(model.Aggregate());
    // The return type is the built-in nvarchar, so the changed user type name has no effect on the
    // statement and must not cause a drop and create.
    typed->SetReturnUserType(QStringLiteral("dbo.Text"));
    EXPECT_FALSE(typed->IsChanged(TMSAggregate::agDefinition));
}

TEST(MSAggregates, Load)
{
    TClrShop shop;
    shop.Db().Aggregates->Refresh();
    ASSERT_EQ(shop.Db().Aggregates->Count(), 1);
    TMSAggregate *concat = shop.Db().Aggregates->GetItems(0);
    EXPECT_EQ(concat->GetName(), "Concat");
    EXPECT_EQ(concat->GetReturnType(), msftNVarChar);
    // The stored size -1 is the marker for max, as the type text on the next line shows; a
    // parameter size such as 4000 is kept as a number of characters.
    EXPECT_EQ(concat->GetReturnSize(), -1);
    EXPECT_EQ(concat->GetReturnTypeText(), "nvarchar(max)");
    ASSERT_EQ(concat->Arguments()->Count(), 2);
    EXPECT_EQ(concat->Arguments()->GetItem(0)->Size, 4000);
    EXPECT_EQ(concat->Arguments()->GetItem(1)->Size, 1);
    EXPECT_EQ(concat->Arguments()->GetItem(1)->GetComment(), "Put between");
    concat->ResetModifications(false);
    EXPECT_FALSE(concat->IsModified());
    // Only the start is compared, which covers parameters, return type and external name as loaded
    // from the catalog.
    EXPECT_TRUE(concat->GetCreateSQL().startsWith(QLatin1String(
        "CREATE AGGREGATE dbo.Concat (\r\n  @value nvarchar(4000),\r\n  @separator nchar(1))\r\nRETURNS "
        "nvarchar(max)\r\nEXTERNAL NAME Tools.[Tools.Concat]\r\nGO")));
}

TEST(MSClrObjects, NoneBefore2005AndNoQuery)
{
    TClrShop shop(8);
    // Counted after the connection is open, so batches sent while connecting do not disturb the
    // comparison at the end.
    const int before = int(shop.Fixture.Batches().size());
    shop.Db().Assemblies->Refresh();
    shop.Db().XMLSchemaColls->Refresh();
    shop.Db().DDLTriggers->Refresh();
    shop.Db().Aggregates->Refresh();
    // Counts cannot be negative, so a sum of zero means all four collections are empty.
    EXPECT_EQ(shop.Db().Assemblies->Count() + shop.Db().XMLSchemaColls->Count() +
                  shop.Db().DDLTriggers->Count() + shop.Db().Aggregates->Count(),
              0);
    // Empty lists alone could also come from queries without rows. The unchanged batch count shows
    // that no statement was sent, which matters because a version 8 server lacks these catalog
    // views and would answer with errors.
    EXPECT_EQ(int(shop.Fixture.Batches().size()), before);
}
