// Reports: the template reader and its faults, the three report datasets
// over a comparison of the road's pair of SQL Server 2012 databases, the
// built-in reports rendered, paged, printed to PDF and exported, the
// exports of hostile names read back, the chart, and the commands of the
// reports list.

#include "AppTestSupport.h"
#include "ProjectModelSupport.h"
#include "compare/RoadTestSupport.h"

#include "app/ProjectContainer.h"
#include "app/ProjectViewF.h"
#include "app/ProjectViewReports.h"
#include "app/ProjectViewScripts.h"
#include "app/ReportDataSets.h"
#include "app/ReportEditorF.h"
#include "app/ReportRender.h"
#include "app/ReportTemplate.h"
#include "app/ReportWriters.h"
#include "app/uMainF.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneRoot.h"
#include "gui/OptClasses.h"
#include "gui/vtDialogs.h"
#include "platform/Clock.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QTimer>
#include <QToolBar>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTreeView>
#include <QXmlStreamReader>

#include <map>

namespace
{

// The name is both the file name and, in the built-in templates, the report's own name. A file
// that does not open is recorded as a failure without stopping the test; the text that comes back
// is then empty.
QString BuiltInText(const QString &name)
{
    // The folder and the name are joined without a separator, so ProgramReportsFolder() has to end
    // with one.
    QFile file(TProjectViewReports::ProgramReportsFolder() + name + QStringLiteral(".kvr"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll());
}

// A fault in a built-in template leaves here as EReportTemplateError. The helper does not catch
// it, so the calling test fails on the exception.
std::unique_ptr<TReportTemplate> BuiltInReport(const QString &name)
{
    return ReadReportTemplate(BuiltInText(name));
}

// A dataset of fixed records.
class TFixedDataSet : public TReportDataSource
{
public:
    TFixedDataSet(QString name, QStringList fields) : m_name(std::move(name)), m_fields(std::move(fields)) {}
    // The values stand in the order of the field names given to the constructor. The end of the
    // range moves with each added row, so a band that walks the set sees exactly the rows added so
    // far.
    void Add(const QVariantList &values)
    {
        m_rows.push_back(values);
        SetRangeEndCount(int(m_rows.size()));
    }
    QString UserName() const override { return m_name; }
    QStringList FieldNames() const override { return m_fields; }
    // The value is written only when the field is known, the current record exists and the record
    // is long enough to hold that column. Otherwise the caller's value stays as it was, which is
    // also what the tests below expect of the real datasets for a field they do not know.
    void GetValue(const QString &name, QVariant &value) override
    {
        const qsizetype column = m_fields.indexOf(name);
        if (column < 0 || RecNo() >= int(m_rows.size()) || column >= m_rows[size_t(RecNo())].size())
            return;
        value = m_rows[size_t(RecNo())].at(column);
    }

private:
    QString m_name;
    QStringList m_fields;
    std::vector<QVariantList> m_rows;
};

// The three datasets of fixed records; ObjectProperties repeats its rows
// for every DifferenceObjects record.
struct TFixedDataSets {
    // The field names come from the standard schema, the same one that names the datasets, so the
    // values passed to Add() must follow the schema's order. The result of FieldsOf() is
    // dereferenced unchecked: the three names must be known to the schema.
    TFixedDataSet DifferenceObjects{QStringLiteral("DifferenceObjects"),
                                    *TReportSchema::Standard().FieldsOf(QStringLiteral("DifferenceObjects"))};
    TFixedDataSet ObjectProperties{QStringLiteral("ObjectProperties"),
                                   *TReportSchema::Standard().FieldsOf(QStringLiteral("ObjectProperties"))};
    TFixedDataSet SummaryInfo{QStringLiteral("SummaryInfo"),
                              *TReportSchema::Standard().FieldsOf(QStringLiteral("SummaryInfo"))};
    // The returned function captures this object and hands out pointers to its members. It must
    // not be called after the struct is gone or from a copy's point of view: a copy has its own
    // sets and needs its own Lookup().
    TReportDataSourceLookup Lookup()
    {
        return [this](const QString &name) -> IReportDataSource * {
            for (TFixedDataSet *set : {&DifferenceObjects, &ObjectProperties, &SummaryInfo}) {
                if (set->UserName() == name)
                    return set;
            }
            // A name other than the three gives null rather than an empty dataset.
            return nullptr;
        };
    }
};

QString ReportPlainText(const QString &html)
{
    // Going through QTextDocument decodes the entities and turns blocks and table cells into
    // separate lines, so the tests compare what a reader would see and not the markup.
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

// The text of an XML document's character data, and whether it parsed.
QString XmlText(const QByteArray &xml, QString *error = nullptr)
{
    // The text of all elements is joined without separators. Entities and CDATA sections arrive
    // decoded, so a name that was escaped properly reads back as it stood in the record.
    QXmlStreamReader reader(xml);
    QString text;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isCharacters())
            text += reader.text();
    }
    if (reader.hasError() && error)
        *error = reader.errorString() + QStringLiteral(" at line ") + QString::number(reader.lineNumber());
    // A parse error gives an empty string even if some text was read before it. Callers can
    // therefore test for emptiness and print the message left in the error parameter.
    return reader.hasError() ? QString() : text;
}

// A small RTF reader: the text of the paragraphs and cells, Unicode escapes
// decoded, the font table left out.
QString RtfPlainText(const QByteArray &rtf)
{
    QString text;
    // skipDepth is the brace depth of the group being left out, or -1 when text is kept. For
    // {\rtf1{\fonttbl{\f0 Arial;}}Hi} it becomes 2 at the font table, the inner group opens and
    // closes at depth 3 without ending the skip, and the brace at depth 2 ends it, so that "Hi"
    // remains.
    int depth = 0, skipDepth = -1;
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char c = rtf.at(i);
        if (c == '{') {
            ++depth;
            continue;
        }
        if (c == '}') {
            // The comparison has to come before the depth is lowered, because skipDepth was taken
            // inside the group that closes here.
            if (depth == skipDepth)
                skipDepth = -1;
            --depth;
            continue;
        }
        // Raw line ends in RTF source are only layout of the file. Line breaks of the text come
        // from the control words handled further down.
        if (c == '\r' || c == '\n')
            continue;
        // Taken before the control word is read, so it tells whether the word itself lies in a
        // skipped group. Braces are counted above even while skipping, otherwise the end of the
        // group would be missed.
        const bool skipping = skipDepth >= 0;
        if (c != '\\') {
            if (!skipping)
                text += QLatin1Char(c);
            continue;
        }
        const char next = i + 1 < rtf.size() ? rtf.at(i + 1) : '\0';
        // A backslash before a backslash or a brace is an escaped character of the text. It must
        // be recognised before control words and must not change the depth.
        if (next == '\\' || next == '{' || next == '}') {
            if (!skipping)
                text += QLatin1Char(next);
            ++i;
            continue;
        }
        // A control word is a run of letters, then an optional signed number, then at most one
        // space that belongs to the word. In "\par x" the letters end at index 4, the space is
        // swallowed, and reading goes on at the "x".
        qsizetype j = i + 1;
        while (j < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf.at(j))))
            ++j;
        const QByteArray word = rtf.mid(i + 1, j - i - 1);
        qsizetype k = j;
        if (k < rtf.size() && (rtf.at(k) == '-' || std::isdigit(static_cast<unsigned char>(rtf.at(k))))) {
            ++k;
            while (k < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf.at(k))))
                ++k;
        }
        const QByteArray number = rtf.mid(j, k - j);
        if (k < rtf.size() && rtf.at(k) == ' ')
            ++k;
        // The loop adds one itself, so the index is left on the last character that was consumed.
        i = k - 1;
        // The group that holds this word is the one to leave out. Its depth is remembered so that
        // nested font entries do not end the skip early.
        if (word == "fonttbl")
            skipDepth = depth;
        if (skipping)
            continue;
        // RTF writes a UTF-16 unit as a signed 16-bit number, so units from 0x8000 up appear
        // negative: -3 turns into U+FFFD, while 1047 is the Cyrillic letter at the start of the
        // test's name.
        if (word == "u") {
            text += QChar(char16_t(number.toShort()));
            // The question mark is the substitute for readers without Unicode. One is dropped
            // after each escape; a further one would be real text.
            if (i + 1 < rtf.size() && rtf.at(i + 1) == '?')
                ++i;
        } else if (word == "par" || word == "row" || word == "line") {
            text += QLatin1Char('\n');
        } else if (word == "cell") {
            // A tab after each cell and a line end after each row let a test look for a whole
            // table row in one string, as the export test does for the property "Comment".
            text += QLatin1Char('\t');
        }
    }
    return text;
}

// ---- the template reader ----------------------------------------------------------------

TEST(ReportTemplateReader, MalformedTemplatesFailWithTheirLine)
{
    struct TCase {
        const char *text;
        int line;
        const char *reason;
    } cases[] = {
        {"<report name=\"r\">\n<p>a</p>\n<band dataset=\"SummaryInfo\">\n<p>[SummaryInfo.\"Element\"]</p>\n</report>\n",
         3, "the section <band> is not closed"},
        {"<report name=\"r\">\n<when field=\"DifferenceObjects.Owner\">\n<band dataset=\"SummaryInfo\"></when>\n</report>",
         3, "</when> closes no open <when>"},
        {"<report name=\"r\">\n\n</band>\n</report>", 3, "</band> closes no open <band>"},
        {"<report name=\"r\">\n[SummaryInfo.\"Only Target\"]\n</report>", 2,
         "the dataset \"SummaryInfo\" has no field \"Only Target\""},
        {"<report name=\"r\">\n<band dataset=\"Objects\">x</band>\n</report>", 2, "unknown dataset \"Objects\""},
        {"<report name=\"r\">\n\n\n[DifferenceObjects.\"Object\"\n</report>", 4, "a field in brackets is not closed"},
        {"<report name=\"r\">\n[Source]\n</report>", 2, "unknown variable \"Source\""},
        {"<report name=\"r\">\n<p>[PAGE#]</p>\n</report>", 2, "[PAGE#] is known only in the page footer"},
        {"\n\n<html><report name=\"r\"></report></html>", 3, "the template does not begin with a report element"},
        {"<report name=\"r\">\n<p/>\n</report>\n<p>more</p>", 4, "text after the end of the report"},
        {"<report name=\"r\">\n<p/>\n", 1, "the report element is not closed"},
        {"<report name=\"r\">\n<band dataset=\"DifferenceObjects\">\n<group-header>x</group-header></band>\n</report>", 3,
         "<group-header> belongs directly into a band with a group"},
        {"<report name=\"r\">\n<band dataset=\"SummaryInfo\" sort=\"Count\">x</band>\n</report>", 2,
         "<band> has no attribute \"sort\""},
        {"<report name=\"r\">\n<band dataset=\"SummaryInfo\"><band dataset=\"SummaryInfo\">x</band></band>\n</report>", 2,
         "a band of \"SummaryInfo\" inside a band of the same dataset"},
        {"<report name=\"r\">\n<chart dataset=\"SummaryInfo\" category=\"Element\" values=\"Count\" width=\"9\"/>\n</report>",
         2, "<chart>: \"width\" must be a number from 16 to 4000"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.text);
        try {
            // The result is of no interest. A template that reads without an exception is itself
            // the failure, recorded by the next statement.
            ReadReportTemplate(QString::fromUtf8(c.text));
            ADD_FAILURE() << "read";
        } catch (const EReportTemplateError &e) {
            EXPECT_EQ(e.Line(), c.line);
            EXPECT_EQ(e.Reason(), QString::fromUtf8(c.reason));
            // The message is the line prefix followed by text for the user; line and reason are
            // also available apart, so all three are checked for agreement.
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Line %1: ").arg(c.line))) << e.what();
        }
    }
}

TEST(ReportTemplateReader, BuiltInsReadAndSplitIntoTheirParts)
{
    // Of the built-ins only "Detailed Info" has a page footer. Other tests here use that as a
    // mark: the page numbers in the PDF and the copy made by the create command both depend on it.
    struct TCase {
        const char *file;
        bool footer;
    } cases[] = {{"Summary Info", false}, {"Summary Info with Chart", false}, {"Detailed Info", true}};
    for (const TCase &c : cases) {
        const QString text = BuiltInText(QString::fromLatin1(c.file));
        std::unique_ptr<TReportTemplate> report = ReadReportTemplate(text);
        EXPECT_EQ(report->Name, QString::fromLatin1(c.file));
        EXPECT_FALSE(report->Description.isEmpty());
        EXPECT_EQ(bool(report->PageFooter), c.footer);
        QString name, description, body;
        // Splitting must succeed before the parts are compared, since the composition below works
        // on what it filled in.
        ASSERT_TRUE(SplitReportTemplate(text, name, description, body));
        EXPECT_EQ(name, report->Name);
        // Splitting and composing must give back the text character for character, including line
        // ends and the spelling of the first element. Otherwise taking a template apart and saving
        // it unchanged would alter it.
        EXPECT_EQ(ComposeReportTemplate(name, description, body), text);
    }
    // Attribute values are decoded and written back escaped.
    const QString composed = ComposeReportTemplate(QStringLiteral("a\"<&>'b"), QStringLiteral("Заказы"), QStringLiteral("x"));
    // The name holds a quote, an apostrophe, an ampersand and angle brackets, each of which could
    // end or break an attribute if it were written raw. Reading the composed text proves both
    // directions at once.
    std::unique_ptr<TReportTemplate> report = ReadReportTemplate(composed);
    EXPECT_EQ(report->Name, QStringLiteral("a\"<&>'b"));
    EXPECT_EQ(report->Description, QStringLiteral("Заказы"));
}

// ---- rendering over fixed records ----------------------------------------------------------

TFixedDataSets HostileDataSets()
{
    // The values are chosen to collide with the formats: markup characters, "]]>" which ends a
    // CDATA section in XML, an object named like the template variable [Target Database], and
    // Cyrillic letters. The third record's owner carries markup characters as well, so the
    // grouping value is exercised too.
    TFixedDataSets sets;
    // Object, Object Type, Difference Type, Different Properties List, Info, Owner, Script
    sets.DifferenceObjects.Add({QStringLiteral("dbo.a<&>b"), QStringLiteral("Table"), QStringLiteral("Different"),
                                QStringLiteral("Comment"), QStringLiteral("Different"), QStringLiteral("Shop"),
                                QStringLiteral("ALTER TABLE [dbo].[a<&>b] ADD [x]]]>] int\r\nGO")});
    sets.DifferenceObjects.Add({QStringLiteral("[Target Database]"), QStringLiteral("View"),
                                QStringLiteral("Unique Source"), QString(), QStringLiteral("Unique Source"),
                                QStringLiteral("Shop"), QStringLiteral("CREATE VIEW [[Target Database]]] AS SELECT 1")});
    sets.DifferenceObjects.Add({QStringLiteral("dbo.Заказы"), QStringLiteral("Table"), QStringLiteral("Unique Target"),
                                QString(), QStringLiteral("Unique Target"), QStringLiteral("dbo.a<&>b"),
                                QStringLiteral("DROP TABLE [dbo].[Заказы]")});
    // These two rows are repeated for each of the three objects, giving six property records in a
    // rendered "Detailed Info". The Boolean in the last column is what the spreadsheet test looks
    // for by type.
    sets.ObjectProperties.Add({QStringLiteral("Comment"), QStringLiteral("<b>"), QStringLiteral("]]>"), false});
    sets.ObjectProperties.Add({QStringLiteral("Name"), QStringLiteral("Заказы"), QStringLiteral("Заказы"), true});
    return sets;
}

QHash<QString, QString> FixedVariables()
{
    // The captions differ from each other and from the object names, so a text found in the output
    // can be traced to one variable. "Shop (dst)" is counted in the HTML for that reason.
    return {{QStringLiteral("Source Database"), QStringLiteral("Shop (src)")},
            {QStringLiteral("Target Database"), QStringLiteral("Shop (dst)")},
            {QStringLiteral("Date"), QStringLiteral("6/1/26")},
            {QStringLiteral("Time"), QStringLiteral("12:00:00")}};
}

TEST(ReportExports, HostileNamesReadBackFromEveryFormat)
{
    TFixedDataSets sets = HostileDataSets();
    // The template is a temporary that is gone after this statement, while the result is used to
    // the end of the test. The rendered report therefore has to hold everything the writers need.
    const TRenderedReport report = RenderReport(*BuiltInReport(QStringLiteral("Detailed Info")), sets.Lookup(), FixedVariables());
    const QStringList names = {QStringLiteral("dbo.a<&>b"), QStringLiteral("[Target Database]"),
                               QStringLiteral("dbo.Заказы")};
    // Each call writes the same rendered report into a fresh buffer, so one format cannot affect
    // the next, and all of them are judged on identical input.
    auto exported = [&report](TReportExportFormat format) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        switch (format) {
        case refExcel:
            WriteReportSpreadsheet(report, buffer);
            break;
        case refRtf:
            WriteReportRtf(report, buffer);
            break;
        case refHtml:
            WriteReportHtml(report, buffer);
            break;
        case refXml:
            WriteReportXml(report, buffer);
            break;
        }
        return buffer.data();
    };

    // HTML: well-formed, every name and the script as they stand; the name
    // in brackets is not replaced by the target's caption.
    QString error;
    // Reading the HTML with an XML reader is stricter than a browser would be: an unescaped
    // ampersand or an unclosed element makes the text empty and the assertion below prints the
    // place.
    const QString html = XmlText(exported(refHtml), &error);
    ASSERT_FALSE(html.isEmpty()) << error.toStdString();
    for (const QString &name : names)
        EXPECT_TRUE(html.contains(name)) << name.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("ADD [x]]]>] int")));
    // The caption belongs in the output once, where the template names the variable. A second
    // occurrence would mean that the object called "[Target Database]" had been replaced as if it
    // were template text.
    EXPECT_EQ(html.count(QStringLiteral("Shop (dst)")), 1);

    // XML: one record element per record, the field values exact.
    QXmlStreamReader xml(exported(refXml));
    QStringList objects, dataSets;
    QString dataSet;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("record")) {
            dataSet = xml.attributes().value(QStringLiteral("dataset")).toString();
            dataSets << dataSet;
        }
        // readElementText() consumes up to the field's end tag, so the loop continues with the
        // next field. The names are collected in document order and compared as a list, which
        // checks order and number along with spelling.
        if (xml.isStartElement() && xml.name() == QLatin1String("field") &&
            xml.attributes().value(QStringLiteral("name")) == QLatin1String("Object"))
            objects << xml.readElementText();
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(objects, names);
    EXPECT_EQ(dataSets.count(QStringLiteral("DifferenceObjects")), 3);
    // Two property rows for each of three objects make six; fewer would mean that the inner band
    // was not restarted for each outer record.
    EXPECT_EQ(dataSets.count(QStringLiteral("ObjectProperties")), 6);

    // SpreadsheetML: a sheet per dataset, a header row and one row per record.
    QXmlStreamReader sheet(exported(refExcel));
    std::map<QString, int> rows;
    QString sheetName;
    QStringList types;
    while (!sheet.atEnd()) {
        sheet.readNext();
        // The sheet name is remembered for the rows that follow it. The attributes belong to the
        // spreadsheet namespace, so they have to be looked up with its URI and not by the bare
        // name.
        if (sheet.isStartElement() && sheet.name() == QLatin1String("Worksheet"))
            sheetName = sheet.attributes().value(QStringLiteral("urn:schemas-microsoft-com:office:spreadsheet"),
                                                 QStringLiteral("Name"))
                            .toString();
        if (sheet.isStartElement() && sheet.name() == QLatin1String("Row"))
            ++rows[sheetName];
        if (sheet.isStartElement() && sheet.name() == QLatin1String("Data"))
            types << sheet.attributes().value(QStringLiteral("urn:schemas-microsoft-com:office:spreadsheet"),
                                              QStringLiteral("Type"))
                         .toString();
    }
    ASSERT_FALSE(sheet.hasError()) << sheet.errorString().toStdString();
    // The extra one is the header row. A sheet that is missing altogether gives 0 here, because
    // the map creates the entry on access.
    EXPECT_EQ(rows[QStringLiteral("DifferenceObjects")], 1 + 3);
    EXPECT_EQ(rows[QStringLiteral("ObjectProperties")], 1 + 6);
    EXPECT_TRUE(types.contains(QStringLiteral("Boolean")));

    // RTF: the report's text, the Cyrillic name included.
    const QString rtf = RtfPlainText(exported(refRtf));
    for (const QString &name : names)
        EXPECT_TRUE(rtf.contains(name)) << name.toStdString() << "\n" << rtf.toStdString();
    EXPECT_TRUE(rtf.contains(QStringLiteral("Source database: Shop (src)")));
    // One table row as the RTF reader returns it: three cells with a tab after each. It shows that
    // "<b>" and "]]>" need no XML escaping in RTF and do not get any.
    EXPECT_TRUE(rtf.contains(QStringLiteral("Comment\t<b>\t]]>\t")));
}

TEST(ReportRender, ValuesAreNeverReadAsTemplateText)
{
    TFixedDataSets sets = HostileDataSets();
    // The band holds a single field, so the plain text is the three names and nothing else. A
    // value that was expanded again would show the caption "Shop (dst)" in place of the second
    // name.
    const std::unique_ptr<TReportTemplate> report = ReadReportTemplate(QStringLiteral(
        "<report name=\"r\"><band dataset=\"DifferenceObjects\"><p>[DifferenceObjects.\"Object\"]</p>\n</band></report>"));
    const TRenderedReport rendered = RenderReport(*report, sets.Lookup(), FixedVariables());
    EXPECT_EQ(ReportPlainText(rendered.Html).trimmed().toStdString(), "dbo.a<&>b\n[Target Database]\ndbo.Заказы");
    // The plain text alone would not tell an escaped name from one that the document happened to
    // tolerate, so the escaped form is checked in the markup too.
    EXPECT_TRUE(rendered.Html.contains(QStringLiteral("dbo.a&lt;&amp;&gt;b")));
}

TEST(ReportRender, GroupsFollowTheFirstAppearanceOfTheirValue)
{
    TFixedDataSets sets;
    // The record count before each addition becomes the object's number, giving o0 to o4 with the
    // owners A, B, A, empty, B.
    for (const char *owner : {"A", "B", "A", "", "B"})
        sets.DifferenceObjects.Add({QStringLiteral("o%1").arg(sets.DifferenceObjects.RangeEndCount()), QString(),
                                    QString(), QString(), QString(), QString::fromLatin1(owner), QString()});
    const std::unique_ptr<TReportTemplate> report = ReadReportTemplate(QStringLiteral(
        "<report name=\"r\"><band dataset=\"DifferenceObjects\" group=\"Owner\"><group-header><h3>=[DifferenceObjects.\"Owner\"]</h3>"
        "</group-header><p>[DifferenceObjects.\"Object\"]</p></band></report>"));
    const TRenderedReport rendered = RenderReport(*report, sets.Lookup(), {});
    // Groups stand in the order in which their value first occurs, not sorted, and records keep
    // their order inside a group: A takes o0 and o2, B takes o1 and o4. The empty owner is a group
    // of its own with a header.
    EXPECT_EQ(ReportPlainText(rendered.Html).trimmed().toStdString(), "=A\no0\no2\n=B\no1\no4\n=\no3");
}

TEST(ReportRender, ChartBarsStandInTheRatioOfTheCounts)
{
    TFixedDataSets sets;
    // The zero in the middle must give no bar, and the largest value stands neither first nor
    // last, so that scaling by position would be noticed.
    const int counts[] = {2, 5, 10, 0, 7};
    for (int count : counts)
        sets.SummaryInfo.Add({QStringLiteral("Kind %1").arg(count), count, 0, 0, 0, 0});
    const TRenderedReport report =
        RenderReport(*BuiltInReport(QStringLiteral("Summary Info with Chart")), sets.Lookup(), FixedVariables());
    ASSERT_EQ(report.Images.size(), 1u);
    const std::unique_ptr<QTextDocument> document = NewReportDocument(report);
    // The document holds that one image.
    QStringList images;
    // An image is a fragment with an image format inside a block. The walk covers the top-level
    // text of the document and collects the names under which the images are stored as resources.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat())
                images << it.fragment().charFormat().toImageFormat().name();
        }
    }
    ASSERT_EQ(images.size(), 1);
    const QImage image = document->resource(QTextDocument::ImageResource, QUrl(images.front())).value<QImage>();
    ASSERT_FALSE(image.isNull());
    // The bars, left to right: the height of each run of columns painted in
    // the series colour.
    const QRgb bar = ReportChartSeriesColor(0).rgb();
    std::vector<int> heights;
    int last = 0;
    for (int x = 0; x < image.width(); ++x) {
        int height = 0;
        for (int y = 0; y < image.height(); ++y)
            height += image.pixel(x, y) == bar ? 1 : 0;
        // A new height is recorded where a column differs from the one to its left. A bar 20
        // columns wide is thus counted once, and an empty column between two bars resets the
        // memory, so neighbours of equal height would still count as two.
        if (height > 0 && height != last)
            heights.push_back(height);
        last = height;
    }
    // Five records but four bars: the record with count 0 leaves no coloured column.
    ASSERT_EQ(heights.size(), 4u);
    const int nonZero[] = {2, 5, 10, 7};
    // Index 2 is the bar for the count 10, the tallest, and serves as the unit. The first bar must
    // be 0.2 of it within 0.01, the last 0.7.
    for (size_t i = 0; i < heights.size(); ++i)
        EXPECT_NEAR(double(heights[i]) / heights[2], nonZero[i] / 10.0, 0.01) << i;
}

// ---- the datasets over a comparison --------------------------------------------------------

class ReportsWire : public TShellTest
{
protected:
    // The order matters: the server has to run before its port is used, the comparison has to
    // exist before scripts are built from it, and AppSettings has to be there before a view is
    // created.
    void SetUp() override
    {
        TShellTest::SetUp();
        m_server.Start();
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        m_root = road::CompareRoadPair(m_server.Port(), m_db, m_options);
        m_root->BuildScripts();
        AppSettings = new TAppSettings();
        TEnvConfirmations confirmations = AppSettings->GetConfirmations();
        confirmations.setFlag(encSummary, false);
        AppSettings->SetConfirmations(confirmations);
        // The user's reports are looked for in a folder of this test, so reports installed on the
        // machine do not appear in the lists.
        AppSettings->SetReportsDirectory(Path(QStringLiteral("reports")));
        // Dates and times in the reports are compared as text, so they must not depend on the
        // language of the machine.
        QLocale::setDefault(QLocale::c());
        m_area.resize(1200, 900);
        m_area.show();
    }
    void TearDown() override
    {
        // The answerer and the two hooks may still hold lambdas that refer to variables of a
        // finished test body. They are replaced first, before closing windows could call them.
        SetDialogAnswerer({});
        TProjectViewReports::ExecEditor = m_execEditor;
        TProjectViewReports::AskExportFileName = m_askExportFileName;
        m_area.closeAllSubWindows();
        // Closing a subwindow only schedules its deletion. Sending the deferred deletes here makes
        // the views go now, while AppSettings and the comparison they point to still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete AppSettings;
        AppSettings = nullptr;
        QLocale::setDefault(QLocale::system());
        // The comparison is released before the databases it was built from, and each connection
        // is closed before its database goes.
        m_root.reset();
        for (auto &db : m_db) {
            db->Connection()->Close();
            db.reset();
        }
        ResetInstalledProviders();
        TShellTest::TearDown();
    }
    TfmProjectView *NewView(bool fill = true)
    {
        // The multiple-document area takes the view into a subwindow and owns it from then on, so
        // tests never delete it. All views filled here share the one comparison in m_root.
        auto *view = new TfmProjectView(nullptr);
        m_area.addSubWindow(view)->resize(1000, 700);
        view->show();
        if (fill)
            view->FillFromRoot(m_root.get(), &m_options);
        return view;
    }
    // The value of a field of the current record, starting from `initial`.
    static QVariant Value(IReportDataSource &source, const QString &field, const QVariant &initial = QVariant())
    {
        // GetValue() may leave the value untouched. By starting from a known value a test can tell
        // "not answered" from "answered with something empty".
        QVariant value = initial;
        source.GetValue(field, value);
        return value;
    }
    // Ends with a slash, because file names are appended to it directly.
    QString ReportsFolder() const { return Path(QStringLiteral("reports/")); }

    // A clock that stands still, so the time printed in a report and the time the test computes
    // afterwards are the same.
    kv::ManualUtcClock m_clock{QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC)};
    kv::FixtureServer m_server{kv::FixtureModel::FromText(road::ReadText(QStringLiteral("road-2012.fixture")))};
    TMetaObjectPtr<TMSDatabase> m_db[2];
    TnewMsCompareOptions m_options;
    std::unique_ptr<TMsDatabaseItem> m_root;
    QMdiArea m_area;
    // The hooks are static and shared by all tests. Their values are saved when the fixture is
    // built, before a test body can replace them, and put back in TearDown().
    const decltype(TProjectViewReports::ExecEditor) m_execEditor = TProjectViewReports::ExecEditor;
    const decltype(TProjectViewReports::AskExportFileName) m_askExportFileName = TProjectViewReports::AskExportFileName;
};

TEST_F(ReportsWire, DataSetsReadTheScriptRowsOfTheActiveDirection)
{
    TfmProjectView *view = NewView();
    TReportDataSets &sets = MainReportDataSets();
    // Binds the datasets to the view and counts its records. Without it the ranges would not
    // describe the view just opened.
    sets.RenewRangeEnds(view);
    ASSERT_EQ(sets.View(), view);
    ASSERT_GT(view->ReportScriptRowCount(), 0);
    EXPECT_EQ(sets.DifferenceObjects.RangeEndCount(), view->ReportScriptRowCount());
    EXPECT_EQ(sets.SummaryInfo.RangeEndCount(), m_root->Collections->GetCount());

    // Set when a table and a table column have been met. Without the two checks after the loop, a
    // comparison lacking either kind would pass without testing the owner rule.
    bool table = false, column = false;
    for (sets.DifferenceObjects.First(); !sets.DifferenceObjects.Eof(); sets.DifferenceObjects.Next()) {
        // The record number is the row's position in the list as shown, so the row is fetched from
        // the view by the same number and compared field by field.
        const TScriptRow *shown = view->ReportScriptRow(sets.DifferenceObjects.RecNo());
        ASSERT_NE(shown, nullptr);
        TkvlCompareItem *item = shown->Object;
        ASSERT_EQ(sets.DifferenceObjects.CurrentItem(), item);
        // A row need not belong to a compared object. Such a row has its own test below and has
        // none of the fields checked here.
        if (!item)
            continue;
        SCOPED_TRACE(item->GetFullName().toStdString());
        EXPECT_EQ(Value(sets.DifferenceObjects, QStringLiteral("Object")).toString(), item->GetFullName());
        EXPECT_EQ(Value(sets.DifferenceObjects, QStringLiteral("Script")).toString(),
                  shown->Script);
        EXPECT_EQ(Value(sets.DifferenceObjects, QStringLiteral("Difference Type")).toString(), item->GetStateCaption());
        const QString owner = Value(sets.DifferenceObjects, QStringLiteral("Owner")).toString();
        // An object that stands directly in the comparison has the database as its owner; a part
        // of a table or view has that table or view. The two branches check the reported name for
        // each.
        TkvlCompareItem *ownerItem = item->GetItemsCollection()->Owner;
        if (ownerItem == m_root.get()) {
            EXPECT_EQ(owner, m_root->GetFullName());
            table = table || item->GetObjectType() == otTableList;
        } else {
            // A sub-object: the table's (or view's) full name.
            ASSERT_NE(ownerItem, nullptr);
            EXPECT_EQ(owner, ownerItem->GetFullName());
            EXPECT_NE(owner, m_root->GetFullName());
            if (item->GetObjectType() == otFieldList) {
                EXPECT_EQ(ownerItem->GetObjectType(), otTableList);
                column = true;
            }
        }
        // After every move, one record per property option of the kind.
        TkvlCompareOptionsCollection *options = sets.TypeOptionsOf(item);
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(sets.ObjectProperties.RangeEndCount(), options->Count());
        // Moving the outer dataset must rewind the inner one as well as count it. Otherwise the
        // property band of the next object would start where the previous one ended.
        EXPECT_EQ(sets.ObjectProperties.RecNo(), 0);
        EXPECT_EQ(Value(sets.ObjectProperties, QStringLiteral("Property Name")).toString(),
                  options->GetItems(0)->GetCaption());
        EXPECT_EQ(Value(sets.ObjectProperties, QStringLiteral("Equal")).typeId(), QMetaType::Bool);
        // Widening the range by one lets the dataset be moved past the last option: with 3 options
        // the end becomes 4 and three steps from record 0 reach record 3, which has no option
        // behind it. The value must then stay invalid. The next move of the outer dataset counts
        // the range anew.
        sets.ObjectProperties.SetRangeEndCount(options->Count() + 1);
        for (int i = 0; i < options->Count(); ++i)
            sets.ObjectProperties.Next();
        EXPECT_FALSE(Value(sets.ObjectProperties, QStringLiteral("Source Value")).isValid());
    }
    EXPECT_TRUE(table);
    EXPECT_TRUE(column);

    // The records follow the list as shown: a row moved first is record 0.
    const int last = view->ReportScriptRowCount() - 1;
    const TScriptRow *lastShown = view->ReportScriptRow(last);
    ASSERT_NE(lastShown, nullptr);
    const QString lastScript = lastShown->Script;
    // MoveRow() works on rows of the source model, whereas the last row is known by its place in
    // the filtered list, so the index is mapped back first.
    view->ScriptModels[view->GetDirection()]->MoveRow(
        view->ScriptFilters[view->GetDirection()]->mapToSource(view->ScriptFilters[view->GetDirection()]->index(last, 0)).row(),
        0);
    // No renewal of the ranges is needed: the number of rows is unchanged and the record is read
    // through the list as it now stands.
    sets.DifferenceObjects.First();
    EXPECT_EQ(Value(sets.DifferenceObjects, QStringLiteral("Script")).toString(), lastScript);

    // SummaryInfo: the collections' counters; "Only target" with its small
    // "t" answers, "Only Target" leaves the value as it was.
    sets.SummaryInfo.First();
    const TkvlCompareItemsCollection *first = m_root->Collections->GetItems(0);
    EXPECT_EQ(Value(sets.SummaryInfo, QStringLiteral("Element")).toString(), first->GetCaption());
    EXPECT_EQ(Value(sets.SummaryInfo, QStringLiteral("Count")).toInt(), first->GetTotalCount());
    EXPECT_EQ(Value(sets.SummaryInfo, QStringLiteral("Only target"), QStringLiteral("kept")),
              QVariant(first->TargetOnlyCount));
    EXPECT_EQ(Value(sets.SummaryInfo, QStringLiteral("Only Target"), QStringLiteral("kept")), QVariant("kept"));
    // An unknown field leaves the value alone whatever its type, here the number 7 for "Objects",
    // which differs from the real field by one letter.
    EXPECT_EQ(Value(sets.DifferenceObjects, QStringLiteral("Objects"), 7), QVariant(7));
}

TEST_F(ReportsWire, RowWithoutItemGivesOnePropertyRecordWithNoValues)
{
    TfmProjectView *view = NewView();
    // Every row listed, the one without a compare item too.
    AppSettings->SetForwardNavigation(false);
    view->RefilterScripts();
    // A fresh row has a script and no compare item, which is the case under test.
    TScriptRow row;
    row.Script = QStringLiteral("-- note");
    TScriptListModel *model = view->ScriptModels[view->GetDirection()];
    // The rows are changed directly and not through the model, so the change is enclosed in the
    // reload calls for the model and its filter to notice it.
    model->BeginReload();
    view->ScriptRows[view->GetDirection()].Append(row);
    model->EndReload();
    TReportDataSets &sets = MainReportDataSets();
    sets.RenewRangeEnds(view);
    const int last = sets.DifferenceObjects.RangeEndCount() - 1;
    sets.DifferenceObjects.First();
    // Walked with Next() and not read by number, because it is the move of the outer dataset that
    // sets up the property records for its current row.
    while (sets.DifferenceObjects.RecNo() < last)
        sets.DifferenceObjects.Next();
    EXPECT_EQ(sets.DifferenceObjects.CurrentItem(), nullptr);
    // One record, not none: a property band inside the object band would run once with its fields
    // unanswered. The loop below checks that each field leaves the value as it was.
    EXPECT_EQ(sets.ObjectProperties.RangeEndCount(), 1);
    for (const QString &field : sets.ObjectProperties.FieldNames())
        EXPECT_EQ(Value(sets.ObjectProperties, field, QStringLiteral("unset")), QVariant("unset"));
    EXPECT_EQ(Value(sets.DifferenceObjects, QStringLiteral("Script")), QVariant("-- note"));
    EXPECT_EQ(Value(sets.DifferenceObjects, QStringLiteral("Object"), QStringLiteral("unset")), QVariant("unset"));
}

TEST_F(ReportsWire, SummaryInfoExportedAsHtmlGivesTheGoldenTextAndTheSums)
{
    TfmProjectView *view = NewView();
    const TRenderedReport report = view->Reports->PrepareReport(*BuiltInReport(QStringLiteral("Summary Info")));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    WriteReportHtml(report, buffer);
    QString text = ReportPlainText(QString::fromUtf8(buffer.data()));
    // The time of the clock in this machine's time zone.
    const QDateTime now = kv::Clock::NowUtc().toLocalTime();
    const QString generated = QStringLiteral("Generated: ") + QLocale::c().toString(now.date(), QLocale::ShortFormat) +
                              QLatin1Char(' ') + QLocale::c().toString(now.time(), QLocale::LongFormat) +
                              QLatin1Char('\n');
    ASSERT_TRUE(text.contains(generated)) << text.toStdString();
    // The line differs between time zones, so it is checked first and then replaced by constant
    // text. Without this the golden file would match on some machines only.
    text.replace(generated, QStringLiteral("Generated: (now)\n"));
    road::ExpectGolden(text, QStringLiteral("report-summary-info.txt"));
    EXPECT_TRUE(text.contains(QStringLiteral("Source database: ") + m_root->GetSideCaption(0)));
    EXPECT_TRUE(text.contains(QStringLiteral("Target database: ") + m_root->GetSideCaption(1)));
    // Every "Total:" figure is the sum of its column.
    const QStringList fields = {QStringLiteral("Count"), QStringLiteral("Only Source"), QStringLiteral("Only target"),
                                QStringLiteral("Different"), QStringLiteral("Identical")};
    // The sums are built from the records of the rendered report, not from the comparison, so the
    // totals in the text are checked against the very rows that were printed.
    std::vector<qlonglong> sums(size_t(fields.size()), 0);
    int records = 0;
    for (const TReportRecord &record : report.Records) {
        ASSERT_EQ(record.DataSet, QStringLiteral("SummaryInfo"));
        ++records;
        for (const auto &[name, value] : record.Fields) {
            if (fields.contains(name))
                sums[size_t(fields.indexOf(name))] += value.toLongLong();
        }
    }
    EXPECT_EQ(records, m_root->Collections->GetCount());
    const qsizetype total = text.indexOf(QStringLiteral("Total:"));
    ASSERT_GE(total, 0);
    // The document's text gives each table cell a line of its own.
    const QStringList figures = text.mid(total).split(QLatin1Char('\n'));
    ASSERT_GE(figures.size(), 6) << text.mid(total).toStdString();
    // Entry 0 is the label "Total:" itself, so the figure for field i stands at i + 1. That is
    // also why at least six lines are needed for five columns.
    for (qsizetype i = 0; i < fields.size(); ++i)
        EXPECT_EQ(figures.at(i + 1).trimmed().toLongLong(), sums[size_t(i)]) << fields.at(i).toStdString();
    // Guards against a comparison in which everything is 0 and any total would agree.
    EXPECT_GT(sums[0], 0);
}

TEST_F(ReportsWire, DetailedInfoPrintsToPdfOverThreePagesWithTheirFooters)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    TfmProjectView *view = NewView();
    const TRenderedReport report = view->Reports->PrepareReport(*BuiltInReport(QStringLiteral("Detailed Info")));
    // A page height that gives three pages.
    auto pages = [&report](QPrinter &printer, int height) {
        printer.setPageSize(QPageSize(QSizeF(150, height), QPageSize::Millimeter));
        printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
        return TReportPager(report, &printer).PageCount();
    };
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("detailed.pdf")));
    // The smallest height (in millimetres) that gives at most three pages.
    int low = 30, height = 4000;
    // A binary search that relies on higher pages never needing more of them. The first probe is
    // 2015: more than three pages move the lower bound to 2016, otherwise 2015 becomes the upper
    // bound. The loop ends when both meet.
    while (low < height) {
        const int middle = (low + height) / 2;
        if (pages(printer, middle) > 3)
            low = middle + 1;
        else
            height = middle;
    }
    // At most three is not yet three, so the exact number is checked here. The call also sets the
    // printer back to the height found, since the last probe of the search may have been another
    // one.
    ASSERT_EQ(pages(printer, height), 3) << height;
    ASSERT_TRUE(PrintReport(report, &printer));

    QProcess process;
    // The dash sends the text to standard output, and -layout keeps what stands side by side on
    // the page on one line.
    process.start(pdftotext, {QStringLiteral("-layout"), printer.outputFileName(), QStringLiteral("-")});
    ASSERT_TRUE(process.waitForFinished(60000));
    // Ligatures ("ﬀ") as their letters.
    const QString text =
        QString::fromUtf8(process.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    // pdftotext ends each page with a form feed, so splitting there gives one text per page; the
    // empty part after the last one is skipped.
    const QStringList pageTexts = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(pageTexts.size(), 3) << text.toStdString();
    for (int page = 0; page < 3; ++page) {
        const QStringList lines = pageTexts.at(page).trimmed().split(QLatin1Char('\n'));
        // The footer must be the last line of its page and show that page's own number with the
        // total, as in "2/3".
        EXPECT_EQ(lines.last().trimmed(), QStringLiteral("%1/3").arg(page + 1)) << pageTexts.at(page).toStdString();
    }

    // Records of one owner stand together, and only a record with
    // differing properties has the line.
    QStringList owners;
    int withList = 0, records = 0;
    for (const TReportRecord &record : report.Records) {
        if (record.DataSet != QLatin1String("DifferenceObjects"))
            continue;
        ++records;
        QString owner, list;
        for (const auto &[name, value] : record.Fields) {
            if (name == QLatin1String("Owner"))
                owner = value.toString();
            if (name == QLatin1String("Different Properties List"))
                list = value.toString();
        }
        withList += list.isEmpty() ? 0 : 1;
        // A new owner begins here. If it was met before, its records were split into two groups.
        // For A, A, B the list becomes A, B; a further A would fail.
        if (owners.isEmpty() || owners.last() != owner) {
            EXPECT_FALSE(owners.contains(owner)) << owner.toStdString();
            owners << owner;
        }
    }
    EXPECT_GT(owners.size(), 1);
    // With records both with and without a list, the count of "Different Properties:" below proves
    // that the line is printed where it belongs and left out elsewhere.
    EXPECT_GT(records, withList);
    EXPECT_GT(withList, 0);
    EXPECT_EQ(text.count(QStringLiteral("Different Properties:")), withList);
    EXPECT_EQ(text.count(QStringLiteral("Script:")), records);
}

TEST_F(ReportsWire, NoCurrentScriptRowGivesNoPropertyLines)
{
    TfmProjectView *view = NewView();
    // Both directions are emptied, each inside its model's reload, so no script row is left
    // whichever direction the view shows.
    for (TScriptListModel *model : view->ScriptModels)
        model->BeginReload();
    view->ScriptRows[0].Clear();
    view->ScriptRows[1].Clear();
    for (TScriptListModel *model : view->ScriptModels)
        model->EndReload();
    const TRenderedReport detailed = view->Reports->PrepareReport(*BuiltInReport(QStringLiteral("Detailed Info")));
    // Here the property band stands alone, without an object band around it. Together with
    // "Detailed Info" this covers both ways to reach the dataset when there is no current row.
    const std::unique_ptr<TReportTemplate> properties = ReadReportTemplate(QStringLiteral(
        "<report name=\"p\"><band dataset=\"ObjectProperties\"><p>[ObjectProperties.\"Property Name\"]</p></band></report>"));
    const TRenderedReport alone = view->Reports->PrepareReport(*properties);
    for (const TRenderedReport *report : {&detailed, &alone}) {
        for (const TReportRecord &record : report->Records)
            EXPECT_NE(record.DataSet, QStringLiteral("ObjectProperties"));
    }
    EXPECT_TRUE(ReportPlainText(alone.Html).trimmed().isEmpty());
}

// ---- the reports list and its commands -----------------------------------------------------

QStringList ListedReportFiles(TfmProjectView *view)
{
    // The names come in the order shown, so comparisons with the result also check the sorting.
    // They are file names without the extension, not the names written in the templates.
    QStringList files;
    for (int row = 0; row < view->Reports->Model->rowCount(); ++row)
        files << view->Reports->Model->item(row, rcRepName)->text();
    return files;
}

// Through the main window: the datasets read its active project view, and
// a change refreshes the list of every view in it.
class ReportsMainWindow : public projectfakes::TProjectModelTest
{
protected:
    void SetUp() override
    {
        TProjectModelTest::SetUp();
        m_oldData = qgetenv("XDG_DATA_HOME");
        // Set before the container and the main window are created, so that both start with the
        // test's data folder. The path is encoded as a file name because the environment holds
        // bytes.
        qputenv("XDG_DATA_HOME", QFile::encodeName(Path(QStringLiteral("data"))));
        AppSettings->SetReportsDirectory(Path(QStringLiteral("reports")));
        Container = std::make_unique<TCompareProjectModelContainer>();
        Container->SetProjectFolder(Path(QStringLiteral("projects")));
        // The window is given a plain pointer to the container. The container is therefore created
        // first and released after the window in TearDown().
        Main = new TfmQUENDbKelvaneMain(Container.get(), {QStringLiteral("kelvane")});
        Main->resize(1000, 700);
        Main->show();
    }
    void TearDown() override
    {
        delete Main;
        Container.reset();
        qputenv("XDG_DATA_HOME", m_oldData);
        TProjectModelTest::TearDown();
    }
    TfmProjectView *AddView()
    {
        auto *view = new TfmProjectView(nullptr);
        Main->AddChildWindow(view);
        // The list is in order of creation, so its last entry is the window just added. It is
        // activated explicitly, because the active view decides what the datasets read.
        Main->MdiArea()->setActiveSubWindow(Main->MdiArea()->subWindowList().last());
        return view;
    }

    std::unique_ptr<TCompareProjectModelContainer> Container;
    TfmQUENDbKelvaneMain *Main = nullptr;
    QByteArray m_oldData;
};

TEST_F(ReportsMainWindow, EveryViewRefreshesAndTheDataSetsReadTheActiveOne)
{
    TfmProjectView *first = AddView();
    TfmProjectView *second = AddView();
    EXPECT_EQ(Main->GetActiveProjectView(), second);
    EXPECT_EQ(MainReportDataSets().View(), second);
    // Switching windows alone must move the datasets to the other view; no renewal is asked for
    // here.
    Main->MdiArea()->setActiveSubWindow(Main->MdiArea()->subWindowList().first());
    EXPECT_EQ(MainReportDataSets().View(), first);

    ASSERT_TRUE(QFileInfo(Path(QStringLiteral("reports"))).isDir());
    // Written behind the program's back: the lists must not show it until they are refreshed,
    // which the checks before and after the call establish.
    WriteFile(QStringLiteral("reports/Mine.kvr"), ComposeReportTemplate(QStringLiteral("Mine"), {}, {}).toUtf8());
    for (TfmProjectView *view : {first, second})
        EXPECT_FALSE(ListedReportFiles(view).contains(QStringLiteral("Mine")));
    // Asked of one view, but the other one's list has to change too.
    second->Reports->RefreshEveryList();
    for (TfmProjectView *view : {first, second})
        EXPECT_TRUE(ListedReportFiles(view).contains(QStringLiteral("Mine")));
}

TEST_F(ReportsWire, CreateTakesTheFirstFreeNumberAndEveryViewListsIt)
{
    QDir().mkpath(ReportsFolder());
    // The gap at 2 is the point of the test: the create command has to fill it and not continue
    // with 4.
    for (const char *name : {"Report1", "Report3"})
        WriteFile(QStringLiteral("reports/%1.kvr").arg(QLatin1String(name)),
                  ComposeReportTemplate(QString::fromLatin1(name), QStringLiteral("mine"), QStringLiteral("<p/>")).toUtf8());
    TfmProjectView *first = NewView();
    TfmProjectView *second = NewView();
    // The user's reports come first, then the built-ins, both in alphabetical order.
    EXPECT_EQ(ListedReportFiles(first), QStringList({QStringLiteral("Report1"), QStringLiteral("Report3"),
                                               QStringLiteral("Detailed Info"), QStringLiteral("Summary Info"),
                                               QStringLiteral("Summary Info with Chart")}));
    // The path column holds the file found, not a name read from it.
    ASSERT_TRUE(first->Reports->FocusReport(QStringLiteral("Report3")));
    EXPECT_EQ(first->Reports->FocusedCell(rcRepPath), ReportsFolder() + QStringLiteral("Report3.kvr"));
    EXPECT_EQ(first->Reports->FocusedCell(rcReportName), QStringLiteral("Report3"));
    EXPECT_EQ(first->Reports->FocusedCell(rcReportComment), QStringLiteral("mine"));

    QString edited;
    // Stands in for the editor dialog: it changes the description and saves at once. Its result
    // tells the create command whether the report was saved.
    TProjectViewReports::ExecEditor = [&edited](TfmReportEditor &editor) {
        edited = editor.FileName();
        editor.edDescription->setText(QStringLiteral("made here"));
        return editor.Save();
    };
    first->Reports->acCreateReport->trigger();
    EXPECT_EQ(edited, ReportsFolder() + QStringLiteral("Report2.kvr"));
    ASSERT_TRUE(QFileInfo::exists(edited));
    for (TfmProjectView *view : {first, second}) {
        EXPECT_TRUE(ListedReportFiles(view).contains(QStringLiteral("Report2")));
        ASSERT_TRUE(view->Reports->FocusReport(QStringLiteral("Report2")));
        EXPECT_EQ(view->Reports->FocusedCell(rcReportComment), QStringLiteral("made here"));
    }
    // A copy of "Detailed Info" under its own name.
    std::unique_ptr<TReportTemplate> made;
    QString error;
    made = TProjectViewReports::LoadTemplate(edited, error);
    ASSERT_TRUE(made) << error.toStdString();
    // The name is the new file's, while the page footer checked next comes from the copied
    // template; among the built-ins only "Detailed Info" has one.
    EXPECT_EQ(made->Name, QStringLiteral("Report2"));
    EXPECT_TRUE(made->PageFooter);
}

TEST_F(ReportsWire, BuiltInsCannotBeEditedOrDeletedAndDeleteAsksFirst)
{
    QDir().mkpath(ReportsFolder());
    // The names inside the files differ from the file names on purpose of the check at the end,
    // where the list must show "Report1" and not "One".
    WriteFile(QStringLiteral("reports/Report1.kvr"), ComposeReportTemplate(QStringLiteral("One"), {}, {}).toUtf8());
    WriteFile(QStringLiteral("reports/Report3.kvr"), ComposeReportTemplate(QStringLiteral("Three"), {}, {}).toUtf8());
    TfmProjectView *view = NewView();
    TProjectViewReports *reports = view->Reports;
    for (const char *name : {"Detailed Info", "Summary Info", "Summary Info with Chart"}) {
        ASSERT_TRUE(reports->FocusReport(QString::fromLatin1(name)));
        EXPECT_FALSE(reports->acEditReport->isEnabled()) << name;
        EXPECT_FALSE(reports->acDeleteReport->isEnabled()) << name;
        EXPECT_TRUE(reports->acViewReport->isEnabled()) << name;
    }
    ASSERT_TRUE(reports->FocusReport(QStringLiteral("Report3")));
    EXPECT_TRUE(reports->acEditReport->isEnabled());
    EXPECT_TRUE(reports->acDeleteReport->isEnabled());

    QStringList asked;
    int answer = mrNo;
    // The lambda reads the answer by reference, so the same answerer says no to the first question
    // and yes to the second.
    SetDialogAnswerer([&](TDialogQuestion &question) {
        asked << question.Caption + QLatin1Char('|') + question.Details;
        // The entry is reduced to the kind of question, so the comparison below depends on a
        // confirmation being asked and not on its wording.
        asked.last() = question.DlgType == mtConfirmation ? QStringLiteral("confirm") : QStringLiteral("other");
        return answer;
    });
    reports->acDeleteReport->trigger();
    EXPECT_EQ(asked, QStringList({QStringLiteral("confirm")}));
    // Refusing must leave the file in place. The same command is then run again with yes, and only
    // the focused report may disappear.
    EXPECT_TRUE(QFileInfo::exists(ReportsFolder() + QStringLiteral("Report3.kvr")));
    answer = mrYes;
    ASSERT_TRUE(reports->FocusReport(QStringLiteral("Report3")));
    reports->acDeleteReport->trigger();
    EXPECT_FALSE(QFileInfo::exists(ReportsFolder() + QStringLiteral("Report3.kvr")));
    EXPECT_TRUE(QFileInfo::exists(ReportsFolder() + QStringLiteral("Report1.kvr")));
    EXPECT_EQ(ListedReportFiles(view).mid(0, 2), QStringList({QStringLiteral("Report1"), QStringLiteral("Detailed Info")}));
}

TEST_F(ReportsWire, EditorRefusesATemplateWithAnUnclosedSectionAndKeepsTheFile)
{
    QDir().mkpath(ReportsFolder());
    const QByteArray before = ComposeReportTemplate(QStringLiteral("One"), {}, QStringLiteral("<p/>")).toUtf8();
    const QString path = WriteFile(QStringLiteral("reports/Report1.kvr"), before);
    TfmProjectView *view = NewView();
    QStringList errors;
    SetDialogAnswerer([&](TDialogQuestion &question) {
        errors << question.Caption;
        return int(mrOk);
    });
    // Starts as true, so the later check for false also proves that the editor was opened and
    // tried to save.
    bool saved = true;
    int cursorLine = 0;
    TProjectViewReports::ExecEditor = [&](TfmReportEditor &editor) {
        editor.meTemplate->setPlainText(QStringLiteral("<p>a</p>\n<band dataset=\"SummaryInfo\">\n<p>b</p>\n"));
        saved = editor.Save();
        // Block numbers start at 0, so one is added to compare with the line in the message. The
        // band stands on the second line of the text in the editor, and the cursor has to be
        // placed there.
        cursorLine = editor.meTemplate->textCursor().blockNumber() + 1;
        EXPECT_EQ(editor.lbError->text(), QStringLiteral("Line 2: the section <band> is not closed"));
        return saved;
    };
    ASSERT_TRUE(view->Reports->FocusReport(QStringLiteral("Report1")));
    view->Reports->acEditReport->trigger();
    EXPECT_FALSE(saved);
    EXPECT_EQ(cursorLine, 2);
    EXPECT_EQ(errors.size(), 1);
    // The file is compared byte for byte, so a save that began writing before the template was
    // checked would be noticed.
    EXPECT_EQ(ReadBytes(path), before);
}

TEST_F(ReportsWire, PreviewOffersTheExportsAndAGoneFileShowsNothing)
{
    TfmProjectView *view = NewView();
    QStringList offered, asked;
    QStringList written;
    // Replaces the file dialog, which would otherwise block the test. It records the suggested
    // name and returns a path in the test's folder with the extension of the format.
    TProjectViewReports::AskExportFileName = [&](QWidget *, TReportExportFormat format, const QString &suggested) {
        asked << suggested;
        const QString path = Path(QStringLiteral("export.") + ReportExportExtension(format));
        written << path;
        return path;
    };
    bool previewed = false;
    // The command below opens the preview modally and does not return until it closes. The timer
    // is set beforehand so that this code runs inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto *preview = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
        if (!preview)
            return;
        previewed = true;
        // The script lists stay still meanwhile.
        EXPECT_FALSE(view->pcScripts->isEnabled());
        for (QAction *action : preview->findChild<QToolBar *>()->actions()) {
            if (action->objectName().startsWith(QLatin1String("acExport"))) {
                offered << action->text();
                // Each export is written while the preview is still open, through the file name
                // hook above.
                action->trigger();
            }
        }
        // Closes the preview and lets the command return; without it the test would hang.
        preview->reject();
    });
    view->Reports->acSummaryInfoReport->trigger();
    ASSERT_TRUE(previewed);
    EXPECT_TRUE(view->pcScripts->isEnabled());
    EXPECT_EQ(offered, QStringList({QStringLiteral("PDF"), QStringLiteral("Excel sheet"), QStringLiteral("RTF"),
                                    QStringLiteral("HTML"), QStringLiteral("XML")}));
    EXPECT_EQ(asked.first(), QStringLiteral("Summary Info.pdf"));
    EXPECT_EQ(asked.last(), QStringLiteral("Summary Info.xml"));
    // A size above 100 bytes shows that something was written in each format; what the files
    // contain is the matter of the export test.
    for (const QString &path : written)
        EXPECT_GT(QFileInfo(path).size(), 100) << path.toStdString();
    EXPECT_TRUE(ReadBytes(Path(QStringLiteral("export.pdf"))).startsWith("%PDF"));

    // A listed file that is gone: nothing is shown, no error.
    QDir().mkpath(ReportsFolder());
    WriteFile(QStringLiteral("reports/Gone.kvr"), ComposeReportTemplate(QStringLiteral("Gone"), {}, {}).toUtf8());
    view->Reports->RefreshReports();
    ASSERT_TRUE(view->Reports->FocusReport(QStringLiteral("Gone")));
    // Removed after the refresh, so the list still offers the report when the view command is run.
    QFile::remove(ReportsFolder() + QStringLiteral("Gone.kvr"));
    int questions = 0;
    SetDialogAnswerer([&](TDialogQuestion &) {
        ++questions;
        return int(mrOk);
    });
    previewed = false;
    // If a preview opened against expectation, it is noted and closed, so the test fails instead
    // of waiting for ever.
    QTimer::singleShot(0, [&] {
        if (auto *preview = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget())) {
            previewed = true;
            preview->reject();
        }
    });
    view->Reports->acViewReport->trigger();
    // With no dialog the timer has had no event loop to run in. It is let run here, while the
    // variable it refers to still exists.
    QCoreApplication::processEvents();
    EXPECT_FALSE(previewed);
    EXPECT_EQ(questions, 0);
}

} // namespace
