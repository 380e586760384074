#include "gui/vtTitlePanel.h"

#include "gui/GuiColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

TTitlePanel::TTitlePanel(QWidget *parent) : QFrame(parent)
{
    resize(440, 18);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Dark)); // the button shadow
    pal.setColor(QPalette::WindowText, pal.color(QPalette::Base));
    setPalette(pal);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    f.setBold(true);
    setFont(f);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_image = new QLabel(this);
    m_image->setObjectName(QStringLiteral("imIcon"));
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setFixedWidth(0);
    m_image->hide();
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("laTitle"));
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    layout->addWidget(m_image);
    layout->addWidget(m_label, 1);
}

QString TTitlePanel::GetTitle() const
{
    const QString text = m_label->text();
    return text.startsWith(QLatin1Char(' ')) ? text.mid(1) : text;
}

void TTitlePanel::SetTitle(const QString &value)
{
    m_label->setText(value.isEmpty() ? QString() : QLatin1Char(' ') + value);
    update();
}

Qt::Alignment TTitlePanel::GetAlignment() const
{
    return m_label->alignment() & Qt::AlignHorizontal_Mask;
}

void TTitlePanel::SetAlignment(Qt::Alignment value)
{
    m_label->setAlignment((value & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
    update();
}

void TTitlePanel::SetShowIcon(bool value)
{
    if (value == m_showIcon)
        return;
    m_showIcon = value;
    m_image->setVisible(value);
    m_image->setFixedWidth(value ? height() : 0);
    update();
}

void TTitlePanel::SetIcon(const QPixmap &icon)
{
    m_icon = icon;
    m_image->setPixmap(icon);
    update();
}

void TTitlePanel::SetImages(const QList<QPixmap> *images)
{
    m_images = images;
    UpdateIconFromImages();
}

void TTitlePanel::SetImageIndex(int value)
{
    m_imageIndex = value;
    UpdateIconFromImages();
}

void TTitlePanel::UpdateIconFromImages()
{
    if (!m_images || m_imageIndex < 0 || m_imageIndex >= m_images->size())
        return;
    const int side = qMax(1, height());
    QPixmap icon(qMax(1, m_image->width() > 0 ? m_image->width() : side), side);
    icon.fill(kv::ColorToQColor(clFuchsia));
    QPainter painter(&icon);
    const QPixmap &source = m_images->at(m_imageIndex);
    painter.drawPixmap((icon.width() - source.width()) / 2, (icon.height() - source.height()) / 2, source);
    painter.end();
    SetIcon(icon);
}

void TTitlePanel::resizeEvent(QResizeEvent *e)
{
    QFrame::resizeEvent(e);
    if (m_showIcon)
        m_image->setFixedWidth(height());
}
