#include "gui/vtWInfoPanel.h"

#include <QBitmap>
#include <QPainter>

int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const qint64 product = qint64(a) * b;
    const qint64 half = qAbs(qint64(c)) / 2;
    const bool negative = (product < 0) != (c < 0);
    const qint64 q = (qAbs(product) + half) / qAbs(qint64(c));
    return int(negative ? -q : q);
}

TWizardInfoPanel::TWizardInfoPanel(QWidget *parent) : QFrame(parent)
{
    resize(220, 60);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    QFont f(QStringLiteral("MS Sans Serif"), 8);
    f.setBold(true);
    setFont(f);
    m_commentsFont = QFont(QStringLiteral("MS Sans Serif"), 8);
}

void TWizardInfoPanel::SetColorStart(TColor value)
{
    m_colorStart = value;
    update();
}

void TWizardInfoPanel::SetColorEnd(TColor value)
{
    m_colorEnd = value;
    update();
}

void TWizardInfoPanel::SetPageIndex(int value)
{
    m_pageIndex = value;
    update();
}

void TWizardInfoPanel::SetCaption(const QString &value)
{
    m_caption = value;
    update();
}

void TWizardInfoPanel::SetComments(const QStringList &value)
{
    m_comments = value;
    update();
}

void TWizardInfoPanel::SetCommentsFont(const QFont &value)
{
    m_commentsFont = value;
    update();
}

void TWizardInfoPanel::SetImage(const QPixmap &value)
{
    m_image = value;
    update();
}

QString TWizardInfoPanel::CurrentComment() const
{
    if (m_comments.isEmpty())
        return QStringLiteral("Some comment text");
    return m_comments.at(qBound(0, m_pageIndex, int(m_comments.size()) - 1));
}

QColor TWizardInfoPanel::GradientColor(int slice) const
{
    const QColor start = kv::ColorToQColor(m_colorStart);
    const QColor end = kv::ColorToQColor(m_colorEnd);
    auto channel = [slice](int s, int e) { return s + MulDiv(slice, e - s, GradientSteps - 1); };
    return QColor(channel(start.red(), end.red()), channel(start.green(), end.green()),
                  channel(start.blue(), end.blue()));
}

void TWizardInfoPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect client = rect();
    p.fillRect(client, kv::ColorToQColor(clWhite));
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(0, client.height() - 1, client.width() - 1, client.height() - 1);

    p.setFont(font());
    const int h = p.fontMetrics().height();
    const int bandTop = (client.height() - h) / 2;
    if (!m_image.isNull()) {
        QPixmap image = m_image;
        const QImage raw = m_image.toImage();
        if (raw.height() > 0) {
            // Transparent by the colour of its bottom-left pixel.
            const QColor key = raw.pixelColor(0, raw.height() - 1);
            image.setMask(QBitmap::fromImage(raw.createMaskFromColor(key.rgb(), Qt::MaskInColor)));
        }
        p.drawPixmap(client.width() - image.width(), bandTop + (h - image.height()) / 2, image);
    }
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(20, 8, client.width() - 20, h), Qt::AlignLeft | Qt::TextSingleLine, m_caption);
    p.setFont(m_commentsFont);
    const int commentTop = 8 + h;
    const QRect commentArea(40, commentTop, qMax(0, client.width() - 40 - m_image.width()),
                            qMax(0, client.height() - 6 - commentTop));
    p.drawText(commentArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, CurrentComment());

    const int width = client.width();
    const int top = client.height() - 6;
    for (int i = 0; i < GradientSteps; ++i) {
        const int x0 = i * width / GradientSteps;
        const int x1 = (i + 1) * width / GradientSteps;
        if (x1 > x0)
            p.fillRect(QRect(x0, top, x1 - x0, 5), GradientColor(i));
    }
}
