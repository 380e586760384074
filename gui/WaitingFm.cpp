#include "gui/WaitingFm.h"

#include "gui/BgAnimate.h"
#include "gui/GuiHooks.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

TWaitingFrame::TWaitingFrame(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("paExecuting"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    setPalette(pal);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("laMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("buCancel"));
    m_cancel->hide();
    connect(m_cancel, &QPushButton::clicked, this, [this] { buCancelClick(); });
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
    hide();
}

bool TWaitingFrame::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == parent() && e->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        if (m_showing)
            Layout(m_message->text());
    }
    return QFrame::eventFilter(watched, e);
}

// The message is centred; the animation stands a gap above the message's
// real top and Cancel a gap below its real bottom. The gaps are measured in
// the label's font (its height), so that no font size lets them meet.
void TWaitingFrame::Layout(const QString &message)
{
    const int w = width();
    const int h = height();
    QString text = message.isEmpty()
                       ? LocalizedString(QStringLiteral("sPleaseWait"), QStringLiteral("Please wait..."))
                       : message;
    if (m_cancelEnabled && message.isEmpty())
        text = LocalizedString(QStringLiteral("sPressCancel"),
                               QStringLiteral("Press the Cancel button to stop execution"));
    m_message->setText(text);
    const int labelHeight =
        m_message->heightForWidth(w) > 0 ? m_message->heightForWidth(w) : m_message->sizeHint().height();
    const int labelTop = int(h / 2.0 - labelHeight / 2.0);
    m_message->setGeometry(0, labelTop, w, labelHeight);
    const int gap = std::max(4, QFontMetrics(m_message->font()).height() / 2);
    if (!m_animation) {
        m_animation = new TBgAnimate(this);
        m_animation->setObjectName(QStringLiteral("aniWaiting"));
        try {
            m_animation->LoadFromResourceName(QStringLiteral("AVI_CIRCLE"));
        } catch (const EAviError &) {
            // Without the animation the message still shows.
        }
    }
    const QSize a = m_animation->sizeHint();
    m_animation->setGeometry(int(w / 2.0 - a.width() / 2.0), labelTop - gap - a.height(), a.width(),
                             a.height());
    m_animation->show();
    if (m_cancelEnabled) {
        m_cancel->setText(LocalizedString(QStringLiteral("sCancelButton"), QStringLiteral("&Cancel")));
        const QSize b = m_cancel->sizeHint();
        m_cancel->setGeometry(int(w / 2.0 - b.width() / 2.0), labelTop + labelHeight + gap, b.width(),
                              b.height());
        m_cancel->show();
    } else {
        m_cancel->hide();
    }
}

void TWaitingFrame::ShowWaiting(const QString &message)
{
    m_cancelled = false;
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    Layout(message);
    show();
    raise();
    m_showing = true;
}

void TWaitingFrame::HideWaiting()
{
    lower();
    hide();
    m_cancel->hide();
    m_showing = false;
    m_cancelled = false;
}

void TWaitingFrame::SetCancelEnabled(bool value)
{
    if (value == m_cancelEnabled)
        return;
    m_cancelEnabled = value;
    if (m_showing)
        Layout(QString());
}

void TWaitingFrame::buCancelClick()
{
    if (m_cancelEnabled && OnCancel) {
        m_cancelled = true;
        OnCancel(this);
    }
}
