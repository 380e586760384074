#pragma once

// The "Please wait..." overlay that covers a window while long work runs:
// a centred message, the turning animation and, when offered, a Cancel
// button that raises the cancel event.

#include <QFrame>

#include <functional>

class QLabel;
class QPushButton;
class TBgAnimate;

class TWaitingFrame : public QFrame
{
    Q_OBJECT

public:
    // Covers `parent` (kept at its size) and stays hidden until ShowWaiting.
    explicit TWaitingFrame(QWidget *parent);

    // Raises the overlay with `message`, or the default text when empty.
    void ShowWaiting(const QString &message = QString());
    void HideWaiting();
    bool GetCancelEnabled() const { return m_cancelEnabled; }
    // While the overlay shows, a change lays it out again with the default
    // message.
    void SetCancelEnabled(bool value);
    bool IsShowing() const { return m_showing; }
    bool IsCancelled() const { return m_cancelled; }

    std::function<void(TWaitingFrame *sender)> OnCancel;

    QLabel *MessageLabel() const { return m_message; }
    QPushButton *CancelButton() const { return m_cancel; }
    TBgAnimate *Animation() const { return m_animation; }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void buCancelClick();
    void Layout(const QString &message);

    QLabel *m_message;
    QPushButton *m_cancel;
    TBgAnimate *m_animation = nullptr;
    bool m_cancelEnabled = false;
    bool m_cancelled = false;
    bool m_showing = false;
};
