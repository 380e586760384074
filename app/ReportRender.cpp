/*
 * Turns a parsed template and its datasets into HTML, chart images and footer parts, then lays
 * these out on the pages of a paint device. RenderReport walks the template tree once: bands move
 * the dataset cursors, and the nodes inside read the record the cursor stands on, so the order of
 * moves decides the output. The footer stays in parts because page numbers are known only after
 * the body has been laid out. PrintReport creates a TReportPager, which does that layout and
 * paints page by page.
 */
#include "app/ReportRender.h"

#include "app/ReportDataSets.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextDocument>
#include <QUrl>

#include <cmath>

// Joins the fixed pieces with the two numbers. The parts "Page ", page, " of " and total give
// "Page 2 of 7" for page 2 and total 7.
QString TRenderedReport::FooterHtml(int page, int total) const
{
    QString html;
    for (const TReportFooterPart &part : Footer) {
        switch (part.Kind) {
        case TReportFooterPart::fpHtml:
            html += part.Html;
            break;
        case TReportFooterPart::fpPage:
            html += QString::number(page);
            break;
        case TReportFooterPart::fpTotalPages:
            html += QString::number(total);
            break;
        }
    }
    return html;
}

// Empty text doubles as "no value" for conditional nodes and groups. A false flag, a null and an
// empty string all give it, while the number 0 gives "0" and counts as a value.
QString ReportValueText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QString(QChar(0x2713)) : QString();
    return value.toString();
}

namespace
{

// Moves a cursor to a record through the dataset's own moves.
void MoveReportCursor(IReportDataSource *source, int recNo)
{
    // Starts over when that takes fewer moves: from 10 to 3 it is First and three Next, from 10 to
    // 8 two Prior. For record 0 First runs even if the cursor is there already, so the dataset's
    // move hook runs as well.
    if (recNo == 0 || recNo < source->RecNo() - recNo) {
        source->First();
    }
    while (source->RecNo() > recNo) {
        const int before = source->RecNo();
        source->Prior();
        // A cursor that no longer moves ends the loop; otherwise a target out of its reach would
        // loop forever.
        if (source->RecNo() == before)
            break;
    }
    while (source->RecNo() < recNo) {
        const int before = source->RecNo();
        source->Next();
        if (source->RecNo() == before)
            break;
    }
}

// Serves for one report: Render moves the result out at the end. The lookup and the variables are
// held by reference and have to outlive the renderer.
class TReportRenderer
{
public:
    TReportRenderer(const TReportDataSourceLookup &dataSets, const QHash<QString, QString> &variables)
        : m_dataSets(dataSets), m_variables(variables)
    {
    }

    TRenderedReport Render(const TReportTemplate &report)
    {
        m_result.Name = report.Name;
        m_result.Description = report.Description;
        QString body;
        // The body comes first because it also fills the records and images of the result.
        Nodes(report.Body, body);
        m_result.Html = QStringLiteral("<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n"
                                       "<meta charset=\"utf-8\"/>\n<title>") +
                        ReportXmlEscaped(report.Name) + QStringLiteral("</title>\n</head>\n<body>\n") + body +
                        QStringLiteral("\n</body>\n</html>\n");
        // Runs after the body, so its fields see the cursors as the body left them. A dataset
        // walked by a top-level band stands at its end and gives an empty field, while a sum scans
        // it anew.
        if (report.PageFooter)
            Footer(*report.PageFooter);
        return std::move(m_result);
    }

private:
    IReportDataSource *Source(const QString &name) const { return m_dataSets ? m_dataSets(name) : nullptr; }

    QVariant Value(const QString &dataSet, const QString &field) const
    {
        QVariant value;
        // At the end of the data or for an unknown dataset the value stays invalid, which becomes
        // empty text.
        if (IReportDataSource *source = Source(dataSet); source && !source->Eof())
            source->GetValue(field, value);
        return value;
    }

    QString Sum(const QString &dataSet, const QString &field) const
    {
        IReportDataSource *source = Source(dataSet);
        if (!source)
            return QString();
        // The sum may stand inside a band over the same dataset, so the position is kept and
        // restored after the scan.
        const int at = source->RecNo();
        qlonglong whole = 0;
        double fraction = 0;
        bool real = false;
        // Covers the whole dataset from the first record, not just the current group or the
        // records so far.
        for (source->First(); !source->Eof(); source->Next()) {
            QVariant value;
            source->GetValue(field, value);
            // Integers are added apart from reals, so they stay exact where a double would round.
            // One real value makes the result real: 2, 3 and 0.5 give "5.5", while 2 and 3 give
            // "5". Text that is no number is skipped.
            if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
                real = true;
                fraction += value.toDouble();
            } else {
                bool ok = false;
                const qlonglong n = value.toLongLong(&ok);
                if (ok)
                    whole += n;
            }
            const int before = source->RecNo();
            if (before >= source->RangeEndCount())
                break;
        }
        MoveReportCursor(source, at);
        return real ? QString::number(double(whole) + fraction) : QString::number(whole);
    }

    void AddRecord(IReportDataSource *source)
    {
        TReportRecord record;
        record.DataSet = source->UserName();
        for (const QString &field : source->FieldNames()) {
            QVariant value;
            source->GetValue(field, value);
            // Added even when the record has no value for it, so a record lists all the fields of
            // its dataset in their order.
            record.Fields.emplace_back(field, value);
        }
        m_result.Records.push_back(std::move(record));
    }

    void Nodes(const TReportNode &parent, QString &out)
    {
        for (const auto &child : parent.Children)
            Node(*child, out);
    }

    void Node(const TReportNode &node, QString &out)
    {
        switch (node.Kind) {
        // Template text is markup and goes out as it is. Variables and field values are data and
        // are escaped, so a "<" in an object name cannot break the HTML.
        case rnkText:
            out += node.Text;
            break;
        case rnkVariable:
            out += ReportXmlEscaped(m_variables.value(node.Text));
            break;
        case rnkField:
            out += ReportXmlEscaped(ReportValueText(Value(node.DataSet, node.Field)));
            break;
        case rnkSum:
            out += Sum(node.DataSet, node.Field);
            break;
        // The children appear when the field has any text at all; a false flag hides them.
        case rnkWhen:
            if (!ReportValueText(Value(node.DataSet, node.Field)).isEmpty())
                Nodes(node, out);
            break;
        case rnkBand:
            Band(node, out);
            break;
        case rnkChart:
            Chart(node, out);
            break;
        // Band renders the group header itself, once per group, so it gives no output when met
        // here.
        case rnkGroupHeader:
        case rnkBody:
            break;
        }
    }

    void Records(const TReportNode &band, IReportDataSource *source, QString &out)
    {
        // Has to come before the children, because a nested band can move this cursor. It also
        // puts a record ahead of those of the bands nested in it.
        AddRecord(source);
        for (const auto &child : band.Children) {
            if (child->Kind != rnkGroupHeader)
                Node(*child, out);
        }
    }

    // Without a group field the records are rendered in one pass. With one, a first pass sorts the
    // record numbers into groups and a second renders group by group: the values A, B, A in
    // records 0, 1, 2 give the groups 0, 2 and 1, so the output order is 0, 2, 1.
    void Band(const TReportNode &band, QString &out)
    {
        IReportDataSource *source = Source(band.DataSet);
        if (!source)
            return;
        if (band.Field.isEmpty()) {
            for (source->First(); !source->Eof();) {
                const int at = source->RecNo();
                Records(band, source, out);
                // The content may have moved the cursor (a sum over it).
                MoveReportCursor(source, at);
                // In a master dataset this move also resets the detail dataset, so a nested band
                // finds the details of the new record.
                source->Next();
                if (source->RecNo() == at)
                    break;
            }
            return;
        }
        // Groups in the order their values first appear.
        std::vector<std::vector<int>> groups;
        QHash<QString, size_t> groupOf;
        for (source->First(); !source->Eof();) {
            const int at = source->RecNo();
            QVariant key;
            source->GetValue(band.Field, key);
            // Grouping goes by the displayed text, so null, an empty string and false share one
            // group.
            const QString text = ReportValueText(key);
            auto it = groupOf.find(text);
            if (it == groupOf.end()) {
                // The index is taken before the new group is appended, so the first group gets 0
                // and matches its place in the vector.
                it = groupOf.insert(text, groups.size());
                groups.emplace_back();
            }
            groups[*it].push_back(at);
            source->Next();
            if (source->RecNo() == at)
                break;
        }
        const TReportNode *header = nullptr;
        for (const auto &child : band.Children) {
            // The search runs on after a hit, so the last of several headers is used.
            if (child->Kind == rnkGroupHeader)
                header = child.get();
        }
        for (const std::vector<int> &group : groups) {
            // The header's fields read the first record of their group.
            MoveReportCursor(source, group.front());
            if (header)
                Nodes(*header, out);
            for (int recNo : group) {
                // Repeated for each record, because the header or the content before it may have
                // moved the cursor.
                MoveReportCursor(source, recNo);
                Records(band, source, out);
            }
        }
        // Leaves the dataset at its end, as the ungrouped pass does.
        MoveReportCursor(source, source->RangeEndCount());
    }

    void Chart(const TReportNode &node, QString &out)
    {
        IReportDataSource *source = Source(node.DataSet);
        QStringList categories;
        // One list per value field. A record adds one number to each, so position i in a list
        // belongs to category i.
        std::vector<std::vector<double>> series(size_t(node.Values.size()));
        if (source) {
            for (source->First(); !source->Eof();) {
                const int at = source->RecNo();
                QVariant category;
                source->GetValue(node.Field, category);
                categories << ReportValueText(category);
                for (qsizetype i = 0; i < node.Values.size(); ++i) {
                    QVariant value;
                    source->GetValue(node.Values.at(i), value);
                    // A value that is no number goes in as 0; skipping it would shift the later
                    // values to the wrong categories.
                    series[size_t(i)].push_back(value.toDouble());
                }
                source->Next();
                if (source->RecNo() == at)
                    break;
            }
        }
        // Drawn even without a dataset or records, so the chart keeps its place on the page with
        // empty axes.
        const QImage image = DrawReportChart(categories, series, node.Values, QSize(node.Width, node.Height));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // The image is embedded in its own address, so the HTML needs no separate file. The same
        // string is the key under which NewReportDocument registers the image, so the two have to
        // match.
        const QString url = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
        m_result.Images.emplace_back(url, image);
        out += QStringLiteral("<img src=\"") + url + QStringLiteral("\" width=\"") + QString::number(node.Width) +
               QStringLiteral("\" height=\"") + QString::number(node.Height) + QStringLiteral("\" alt=\"\"/>");
    }

    void Footer(const TReportNode &footer)
    {
        // Adds to the last part if that is HTML too, so the footer is split only at page numbers.
        auto html = [this](const QString &text) {
            if (!m_result.Footer.empty() && m_result.Footer.back().Kind == TReportFooterPart::fpHtml)
                m_result.Footer.back().Html += text;
            else
                m_result.Footer.push_back({TReportFooterPart::fpHtml, text});
        };
        for (const auto &child : footer.Children) {
            // The two page variables are caught before Node, which would replace them with one
            // fixed value for all pages.
            if (child->Kind == rnkVariable && child->Text == ReportPageVariable) {
                m_result.Footer.push_back({TReportFooterPart::fpPage, QString()});
            } else if (child->Kind == rnkVariable && child->Text == ReportTotalPagesVariable) {
                m_result.Footer.push_back({TReportFooterPart::fpTotalPages, QString()});
            } else {
                QString text;
                Node(*child, text);
                html(text);
            }
        }
    }

    const TReportDataSourceLookup &m_dataSets;
    const QHash<QString, QString> &m_variables;
    TRenderedReport m_result;
};

} // namespace

TRenderedReport RenderReport(const TReportTemplate &report, const TReportDataSourceLookup &dataSets,
                             const QHash<QString, QString> &variables)
{
    return TReportRenderer(dataSets, variables).Render(report);
}

// ---- the chart -------------------------------------------------------------------------

QColor ReportChartSeriesColor(int series)
{
    static const QRgb colors[] = {0x3366cc, 0xdc3912, 0xff9900, 0x109618, 0x990099, 0x0099c6};
    // The index wraps round, so series 6 has the colour of series 0.
    return QColor::fromRgb(colors[size_t(series) % (sizeof(colors) / sizeof(colors[0]))]);
}

QImage DrawReportChart(const QStringList &categories, const std::vector<std::vector<double>> &series,
                       const QStringList &seriesNames, const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const int left = 40, right = 10, top = 10;
    const int legend = series.size() > 1 ? 20 : 0;
    const int bottom = std::min(120, size.height() / 3);
    // A 600 by 300 image with two series has a 20 pixel legend and a bottom margin of min(120,
    // 100) = 100, which leaves a plot of 550 by 170 at (40, 30). The lower limit of 1 keeps the
    // plot from vanishing in a very small image.
    const QRect plot(left, top + legend, std::max(1, size.width() - left - right),
                     std::max(1, size.height() - top - legend - bottom));
    // Starting at 0 means that negative values cannot lower the scale. With no positive value it
    // stays 0 and no bar is drawn.
    double maximum = 0;
    for (const auto &values : series) {
        for (double v : values)
            maximum = std::max(maximum, v);
    }
    painter.setPen(Qt::black);
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.drawLine(plot.bottomLeft(), plot.topLeft());
    QFont font = painter.font();
    font.setPixelSize(10);
    painter.setFont(font);
    painter.drawText(QRect(0, plot.top() - 5, left - 4, 12), Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(maximum));
    painter.drawText(QRect(0, plot.bottom() - 6, left - 4, 12), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("0"));
    const int count = int(categories.size());
    if (count > 0 && !series.empty()) {
        const double slot = double(plot.width()) / count;
        // The bars of a category share 70 percent of its slot, with 15 percent free on either
        // side. A plot width of 550 and 5 categories give slots of 110, and two series give bars
        // of 38.5.
        const double barWidth = std::max(1.0, slot * 0.7 / double(series.size()));
        for (int c = 0; c < count; ++c) {
            for (size_t s = 0; s < series.size(); ++s) {
                // A negative value, or a series shorter than the categories, counts as 0.
                const double v = c < int(series[s].size()) ? std::max(0.0, series[s][size_t(c)]) : 0.0;
                // A value of 50 with a maximum of 200 and a plot height of 170 gives 42.5, rounded
                // to 43. The test avoids a division by zero.
                const int height = maximum > 0 ? int(std::lround(v / maximum * plot.height())) : 0;
                if (height <= 0)
                    continue;
                // For the second bar of the second category in that example: 40 + 1 + 110 + 16.5 +
                // 38.5 = 206. The fill below is a pixel narrower than the bar, which leaves a gap
                // to the next one.
                const int x = int(plot.left() + 1 + c * slot + slot * 0.15 + double(s) * barWidth);
                painter.fillRect(QRect(x, plot.bottom() - height, std::max(1, int(barWidth) - 1), height),
                                 ReportChartSeriesColor(int(s)));
            }
            // The shift and the rotation are undone for each label; otherwise they would add up
            // from one category to the next.
            painter.save();
            painter.translate(plot.left() + c * slot + slot / 2, plot.bottom() + 4);
            painter.rotate(45);
            painter.drawText(QRect(0, -6, bottom * 2, 12), Qt::AlignLeft | Qt::AlignVCenter, categories.at(c));
            painter.restore();
        }
    }
    if (legend) {
        int x = left;
        for (size_t s = 0; s < series.size(); ++s) {
            painter.fillRect(QRect(x, top + 2, 10, 10), ReportChartSeriesColor(int(s)));
            const QString name = s < size_t(seriesNames.size()) ? seriesNames.at(qsizetype(s)) : QString();
            painter.drawText(QPoint(x + 14, top + 11), name);
            // 14 pixels for the colour box and its gap, the width of the name, and 10 more before
            // the next entry.
            x += 24 + painter.fontMetrics().horizontalAdvance(name);
        }
    }
    return image;
}

// ---- documents and pages ---------------------------------------------------------------

std::unique_ptr<QTextDocument> NewReportDocument(const TRenderedReport &report)
{
    auto document = std::make_unique<QTextDocument>();
    // The images have to be registered before the HTML is set, so that the document finds them
    // under the addresses in its image tags.
    for (const auto &[url, image] : report.Images)
        document->addResource(QTextDocument::ImageResource, QUrl(url), image);
    document->setHtml(report.Html);
    return document;
}

TReportPager::TReportPager(const TRenderedReport &report, QPagedPaintDevice *device)
    : m_report(report), m_document(NewReportDocument(report)), m_device(device)
{
    const QRect paint = device->pageLayout().paintRectPixels(device->logicalDpiX());
    m_page = QSizeF(paint.size());
    // The layout measures fonts at the device's resolution, so this has to be set before any size
    // or page count is taken.
    m_document->documentLayout()->setPaintDevice(device);
    if (!report.Footer.empty()) {
        QTextDocument footer;
        footer.documentLayout()->setPaintDevice(device);
        footer.setTextWidth(m_page.width());
        // The real page count depends on the height left for the body, and that depends on the
        // footer. Four-digit numbers stand in for it, so the measured footer has room for long
        // page numbers.
        footer.setHtml(report.FooterHtml(9999, 9999));
        // Half a footer height is added as space between body and footer: a height of 40 reserves
        // 60.
        m_footerHeight = footer.size().height() * 1.5;
    }
    // A very tall footer still leaves the body a quarter of the page: with a page of 1000 and 900
    // reserved, the body gets 250 and not 100.
    m_bodyHeight = std::max<qreal>(m_page.height() - m_footerHeight, m_page.height() / 4);
    // Breaks the body into pages of this height; PageCount and PaintPage rely on it.
    m_document->setPageSize(QSizeF(m_page.width(), m_bodyHeight));
}

TReportPager::~TReportPager() = default;

int TReportPager::PageCount() const
{
    return m_document->pageCount();
}

void TReportPager::PaintPage(QPainter &painter, int page) const
{
    painter.save();
    // The body is one tall strip and the page number counts from 0: with a body height of 900,
    // page 2 starts at 1800. The shift below brings that line to the top of the sheet.
    const QRectF clip(0, page * m_bodyHeight, m_page.width(), m_bodyHeight);
    painter.translate(0, -clip.top());
    // Set after the shift, so the clip is in document coordinates. It keeps the neighbouring pages
    // out of the footer's space.
    painter.setClipRect(clip);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = clip;
    // Text without a colour of its own would otherwise follow the application's palette and could
    // print light on white under a dark theme.
    context.palette.setColor(QPalette::Text, Qt::black);
    m_document->documentLayout()->draw(&painter, context);
    painter.restore();
    if (m_report.Footer.empty())
        return;
    QTextDocument footer;
    footer.documentLayout()->setPaintDevice(m_device);
    footer.setTextWidth(m_page.width());
    // Laid out anew for each page, since the number in it changes. Readers count from 1, hence the
    // added 1.
    footer.setHtml(m_report.FooterHtml(page + 1, PageCount()));
    painter.save();
    // Uses the footer's actual height and not the reserved one, so its lower edge meets the bottom
    // of the page.
    painter.translate(0, m_page.height() - footer.size().height());
    QAbstractTextDocumentLayout::PaintContext footerContext;
    footerContext.palette.setColor(QPalette::Text, Qt::black);
    footer.documentLayout()->draw(&painter, footerContext);
    painter.restore();
}

bool PrintReport(const TRenderedReport &report, QPagedPaintDevice *device)
{
    TReportPager pager(report, device);
    QPainter painter;
    // Fails when the device cannot start its output, for example because its file cannot be
    // opened; nothing has been painted then.
    if (!painter.begin(device))
        return false;
    const int pages = pager.PageCount();
    for (int page = 0; page < pages; ++page) {
        // Starting the painter has already opened the first page, so a new one is needed just
        // between pages; a call for page 0 would leave a blank sheet in front.
        if (page > 0)
            device->newPage();
        pager.PaintPage(painter, page);
    }
    painter.end();
    return true;
}
