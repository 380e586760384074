/*
 * Turns a rendered report into one export format and stores it in a file. SaveReportExport picks
 * the writer and hands it a QSaveFile. The XML and spreadsheet writers work from the report's
 * Records and keep the value types, RTF walks a QTextDocument built from the report, HTML is the
 * rendered text itself, and PDF is painted by PrintReport. The writers return nothing, so a failed
 * write shows up only when SaveReportExport commits the file.
 */
#include "app/ReportWriters.h"

#include "app/ReportRender.h"
#include "app/ReportTemplate.h"
#include "gui/GuiHooks.h"

#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

// XML leaves the switch and shares the final return, so every path returns a caption. Without a
// default label a compiler can warn when a new format has no case; ReportExportExtension has the
// same shape and needs the same addition.
QString ReportExportCaption(TReportExportFormat format)
{
    switch (format) {
    case refExcel:
        return LocalizedString(QStringLiteral("sExportExcel"), QStringLiteral("Excel sheet"));
    case refRtf:
        return LocalizedString(QStringLiteral("sExportRtf"), QStringLiteral("RTF"));
    case refHtml:
        return LocalizedString(QStringLiteral("sExportHtml"), QStringLiteral("HTML"));
    case refPdf:
        return LocalizedString(QStringLiteral("sExportPdf"), QStringLiteral("PDF"));
    case refXml:
        break;
    }
    return LocalizedString(QStringLiteral("sExportXml"), QStringLiteral("XML"));
}

QString ReportExportExtension(TReportExportFormat format)
{
    switch (format) {
    case refExcel:
        return QStringLiteral("xls");
    case refRtf:
        return QStringLiteral("rtf");
    case refHtml:
        return QStringLiteral("html");
    case refPdf:
        return QStringLiteral("pdf");
    case refXml:
        break;
    }
    return QStringLiteral("xml");
}

// With the untranslated caption, refExcel gives "Excel sheet (*.xls)".
QString ReportExportFilter(TReportExportFormat format)
{
    return ReportExportCaption(format) + QStringLiteral(" (*.") + ReportExportExtension(format) + QLatin1Char(')');
}

void WriteReportHtml(const TRenderedReport &report, QIODevice &out)
{
    out.write(report.Html.toUtf8());
}

namespace
{

// Goes by the stored type, not the look of the value: a string "007" is not a number here and so
// keeps its zeros in both exports.
bool IsReportNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

QString ReportNumberText(const QVariant &value)
{
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return QString::number(value.toDouble(), 'g', 17);
    return value.toString();
}

// An Excel cell holds at most this many characters.
constexpr qsizetype kMaxSheetCellLength = 32767;

QString SheetCellText(const QString &text)
{
    if (text.size() <= kMaxSheetCellLength)
        return text;
    // The cut must not part a surrogate pair: if the last kept unit is the first half of one, it
    // goes too and 32766 units remain.
    qsizetype length = kMaxSheetCellLength;
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

// A worksheet name: at most 31 characters, none of : \ / ? * [ ].
QString SheetName(const QString &name)
{
    QString out;
    for (QChar c : name) {
        if (QStringLiteral(":\\/?*[]").contains(c))
            c = QLatin1Char('_');
        out += c;
    }
    return out.left(31);
}

} // namespace

void WriteReportXml(const TRenderedReport &report, QIODevice &out)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report name=\"") +
                  ReportXmlEscaped(report.Name) + QStringLiteral("\" description=\"") +
                  ReportXmlEscaped(report.Description) + QStringLiteral("\">\n");
    for (const TReportRecord &record : report.Records) {
        xml += QStringLiteral("  <record dataset=\"") + ReportXmlEscaped(record.DataSet) + QStringLiteral("\">\n");
        for (const auto &[name, value] : record.Fields) {
            // A null value leaves its field out altogether, while an empty string is still written
            // as an empty field, so a reader can tell the two apart.
            if (!value.isValid() || value.isNull())
                continue;
            QString type = QStringLiteral("string");
            QString text = value.toString();
            if (value.typeId() == QMetaType::Bool) {
                type = QStringLiteral("boolean");
                text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
            } else if (IsReportNumber(value)) {
                type = QStringLiteral("number");
                text = ReportNumberText(value);
            }
            xml += QStringLiteral("    <field name=\"") + ReportXmlEscaped(name) + QStringLiteral("\" type=\"") + type +
                   QStringLiteral("\">") + ReportXmlEscaped(text) + QStringLiteral("</field>\n");
        }
        xml += QStringLiteral("  </record>\n");
    }
    xml += QStringLiteral("</report>\n");
    out.write(xml.toUtf8());
}

void WriteReportSpreadsheet(const TRenderedReport &report, QIODevice &out)
{
    // Datasets in the order of their first record. Each sheet below scans all records again, so
    // the records of one dataset need not be adjacent.
    QStringList dataSets;
    for (const TReportRecord &record : report.Records) {
        if (!dataSets.contains(record.DataSet))
            dataSets << record.DataSet;
    }
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n"
        "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\n"
        " xmlns:o=\"urn:schemas-microsoft-com:office:office\"\n"
        " xmlns:x=\"urn:schemas-microsoft-com:office:excel\"\n"
        " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n");
    // A workbook needs at least one sheet, so a report without records gets an empty one under the
    // report's name.
    if (dataSets.isEmpty())
        dataSets << report.Name;
    QStringList sheetNames;
    for (const QString &dataSet : dataSets) {
        QString sheet = SheetName(dataSet.isEmpty() ? QStringLiteral("Sheet") : dataSet);
        // Excel compares sheet names without case, and replaced characters or the cut to 31 can
        // also make two names equal. "Objects" followed by "OBJECTS" gives "OBJECTS2"; keeping 28
        // characters leaves room for three digits.
        for (int n = 2; sheetNames.contains(sheet, Qt::CaseInsensitive); ++n)
            sheet = sheet.left(28) + QString::number(n);
        sheetNames << sheet;
        xml += QStringLiteral(" <Worksheet ss:Name=\"") + ReportXmlEscaped(sheet) + QStringLiteral("\">\n  <Table>\n");
        bool header = false;
        for (const TReportRecord &record : report.Records) {
            if (record.DataSet != dataSet)
                continue;
            // The titles come from the dataset's first record and the cells below are placed by
            // position alone, so the records of a dataset must hold the same fields in the same
            // order.
            if (!header) {
                header = true;
                xml += QStringLiteral("   <Row>");
                for (const auto &field : record.Fields)
                    xml += QStringLiteral("<Cell><Data ss:Type=\"String\">") + ReportXmlEscaped(field.first) +
                           QStringLiteral("</Data></Cell>");
                xml += QStringLiteral("</Row>\n");
            }
            xml += QStringLiteral("   <Row>");
            for (const auto &[name, value] : record.Fields) {
                // Unlike in the XML export, a null value keeps its place: without the empty cell
                // the later values of the row would move one column to the left.
                if (!value.isValid() || value.isNull()) {
                    xml += QStringLiteral("<Cell/>");
                } else if (value.typeId() == QMetaType::Bool) {
                    xml += QStringLiteral("<Cell><Data ss:Type=\"Boolean\">") +
                           (value.toBool() ? QStringLiteral("1") : QStringLiteral("0")) + QStringLiteral("</Data></Cell>");
                } else if (IsReportNumber(value)) {
                    xml += QStringLiteral("<Cell><Data ss:Type=\"Number\">") + ReportNumberText(value) +
                           QStringLiteral("</Data></Cell>");
                } else {
                    // Cut before escaping, so that the limit counts real characters and no entity
                    // is cut in half.
                    xml += QStringLiteral("<Cell><Data ss:Type=\"String\">") +
                           ReportXmlEscaped(SheetCellText(value.toString())) + QStringLiteral("</Data></Cell>");
                }
            }
            xml += QStringLiteral("</Row>\n");
        }
        xml += QStringLiteral("  </Table>\n </Worksheet>\n");
    }
    xml += QStringLiteral("</Workbook>\n");
    out.write(xml.toUtf8());
}

// ---- RTF -----------------------------------------------------------------------------

namespace
{

QByteArray RtfText(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\n' || u == 0x2028 || u == 0x2029) {
            out += "\\line ";
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u == 0xFFFC || u < 0x20) {
            // Images and control characters have no text.
        } else if (u < 0x80) {
            out += char(u);
        } else {
            // \uN takes a signed 16-bit number; "?" stands in for readers
            // without Unicode.
            out += "\\u" + QByteArray::number(qint16(u)) + '?';
        }
    }
    return out;
}

// Appends the frame's content to `out` in document order. The iterator stands on either a child
// frame or a text block; plain child frames are entered by recursion, tables are written row by
// row.
void RtfFrame(QTextFrame *frame, QByteArray &out)
{
    for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame *child = it.currentFrame()) {
            auto *table = qobject_cast<QTextTable *>(child);
            if (!table) {
                RtfFrame(child, out);
                continue;
            }
            const int columns = std::max(1, table->columns());
            // \cellx takes a cell's right edge, not its width: three columns are 3120 wide each
            // and end at 3120, 6240 and 9360.
            const int width = 9360 / columns;
            for (int row = 0; row < table->rows(); ++row) {
                out += "\\trowd\\trgaph60";
                for (int column = 1; column <= columns; ++column)
                    out += "\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx" +
                           QByteArray::number(column * width);
                out += '\n';
                for (int column = 0; column < columns; ++column) {
                    const QTextTableCell cell = table->cellAt(row, column);
                    QString text;
                    // cellAt returns a merged cell for every position it covers. Only its top left
                    // position gets the text; the others stay empty, since a row needs one \cell
                    // for each \cellx.
                    if (cell.isValid() && cell.row() == row && cell.column() == column) {
                        QTextCursor cursor = cell.firstCursorPosition();
                        cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
                        // selectedText separates paragraphs with U+2029, which RtfText turns into
                        // line breaks inside the cell.
                        text = cursor.selectedText();
                    }
                    out += "\\pard\\intbl " + RtfText(text) + "\\cell\n";
                }
                out += "\\row\n";
            }
            out += "\\pard\n";
            continue;
        }
        const QTextBlock block = it.currentBlock();
        if (!block.isValid())
            continue;
        // Bold holds for the whole paragraph, taken from its own format or its first fragment; a
        // bold word further on is written plain. An empty block has no fragment to ask.
        const bool bold = block.charFormat().fontWeight() >= QFont::Bold ||
                          (block.begin() != block.end() && block.begin().fragment().charFormat().fontWeight() >= QFont::Bold);
        out += "\\pard ";
        if (bold)
            out += "{\\b ";
        out += RtfText(block.text());
        if (bold)
            out += '}';
        out += "\\par\n";
    }
}

} // namespace

void WriteReportRtf(const TRenderedReport &report, QIODevice &out)
{
    const std::unique_ptr<QTextDocument> document = NewReportDocument(report);
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20\n";
    RtfFrame(document->rootFrame(), rtf);
    rtf += "}\n";
    out.write(rtf);
}

void WriteReportPdf(const TRenderedReport &report, QIODevice &out)
{
    // The page setup comes before PrintReport starts painting, so that it holds from the first
    // page. The writer is gone on return, before the caller commits the file.
    QPdfWriter writer(&out);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(300);
    writer.setTitle(report.Name);
    PrintReport(report, &writer);
}

QString SaveReportExport(const TRenderedReport &report, TReportExportFormat format, const QString &fileName)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // A format without a case here would write nothing and commit an empty file.
    switch (format) {
    case refExcel:
        WriteReportSpreadsheet(report, file);
        break;
    case refRtf:
        WriteReportRtf(report, file);
        break;
    case refHtml:
        WriteReportHtml(report, file);
        break;
    case refXml:
        WriteReportXml(report, file);
        break;
    case refPdf:
        WriteReportPdf(report, file);
        break;
    }
    // commit also fails when an earlier write failed, and the old file then stays as it was.
    if (!file.commit())
        return file.errorString();
    return QString();
}
