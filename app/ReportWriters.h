#pragma once

// The export formats of a report: "Excel sheet" (a SpreadsheetML 2003
// workbook), "RTF", "HTML" (the rendered document) and "XML" (the report's
// records). Each writer puts the whole file into `out`.

#include <QString>

class QIODevice;
struct TRenderedReport;

enum TReportExportFormat { refExcel, refRtf, refHtml, refXml, refPdf };

// The format's caption on the preview's tool bar, its file filter and its
// extension (without the dot).
QString ReportExportCaption(TReportExportFormat format);
QString ReportExportFilter(TReportExportFormat format);
QString ReportExportExtension(TReportExportFormat format);

void WriteReportHtml(const TRenderedReport &report, QIODevice &out);
// <report name=".." description=".."> with one <record dataset=".."> per
// record and in it one <field name=".." type="string|number|boolean"> per
// field the record has a value for.
void WriteReportXml(const TRenderedReport &report, QIODevice &out);
// One worksheet per dataset: a row of the field names, then one row per
// record, each cell typed (Number, Boolean or String).
void WriteReportSpreadsheet(const TRenderedReport &report, QIODevice &out);
// The document's paragraphs and tables.
void WriteReportRtf(const TRenderedReport &report, QIODevice &out);

// The pages as PDF (A4).
void WriteReportPdf(const TRenderedReport &report, QIODevice &out);

// Writes the export into the file, replacing it only when the whole file
// was written; the error text, empty on success.
QString SaveReportExport(const TRenderedReport &report, TReportExportFormat format, const QString &fileName);
