#pragma once

// Rendering a report template over its datasets into one XHTML document,
// and painting that document page by page, with the page footer of the
// template at the foot of every page ("[PAGE#]/[TOTALPAGES#]").

#include "app/ReportTemplate.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QSizeF>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class IReportDataSource;
class QPagedPaintDevice;
class QPainter;
class QTextDocument;

// One record the report printed: its dataset and every field's value (an
// invalid value for one the record did not have).
struct TReportRecord {
    QString DataSet;
    std::vector<std::pair<QString, QVariant>> Fields;
};

// A piece of the page footer: HTML, or the page number or page count.
struct TReportFooterPart {
    enum TKind { fpHtml, fpPage, fpTotalPages };
    TKind Kind = fpHtml;
    QString Html;
};

struct TRenderedReport {
    QString Name;
    QString Description;
    // The whole document; every value in it is escaped.
    QString Html;
    std::vector<TReportFooterPart> Footer;
    std::vector<TReportRecord> Records;
    // The images of the document (charts) under the data URLs it names
    // them by.
    std::vector<std::pair<QString, QImage>> Images;

    // The footer of a page, from 1, of `total`.
    QString FooterHtml(int page, int total) const;
};

using TReportDataSourceLookup = std::function<IReportDataSource *(const QString &userName)>;

// Renders the template. `variables` holds the values of the variables by
// name ("Source Database", "Date", ...); a dataset the lookup does not
// know prints nothing.
TRenderedReport RenderReport(const TReportTemplate &report, const TReportDataSourceLookup &dataSets,
                             const QHash<QString, QString> &variables);

// A value as a report prints it: a true Boolean as a check mark, a false
// one and an unset value as nothing.
QString ReportValueText(const QVariant &value);

// The bar chart of a report: one group of bars per category, one bar per
// series, the heights in the ratio of the values.
QImage DrawReportChart(const QStringList &categories, const std::vector<std::vector<double>> &series,
                       const QStringList &seriesNames, const QSize &size);
QColor ReportChartSeriesColor(int series);

// The rendered report as a text document (its images added as resources).
std::unique_ptr<QTextDocument> NewReportDocument(const TRenderedReport &report);

// The report laid out on the pages of a device.
class TReportPager
{
public:
    TReportPager(const TRenderedReport &report, QPagedPaintDevice *device);
    ~TReportPager();

    int PageCount() const;
    // Paints page `page` (from 0) with a painter open on the device.
    void PaintPage(QPainter &painter, int page) const;
    QTextDocument *Document() const { return m_document.get(); }

private:
    const TRenderedReport &m_report;
    std::unique_ptr<QTextDocument> m_document;
    QSizeF m_page;
    qreal m_bodyHeight = 0;
    qreal m_footerHeight = 0;
    QPagedPaintDevice *m_device;
};

// Paints every page onto the device (a printer or a PDF writer); false when
// the device could not be opened.
bool PrintReport(const TRenderedReport &report, QPagedPaintDevice *device);
