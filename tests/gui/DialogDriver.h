#pragma once

// Drives the next modal box from the event loop that runs it.

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs `act` on the next modal window once it is shown (polling from the
// nested event loop); gives up after about two seconds.
inline void WhenShown(std::function<void(QWidget *)> act, int triesLeft = 200)
{
    QTimer::singleShot(10, [act, triesLeft] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            act(modal);
            return;
        }
        if (triesLeft > 0)
            WhenShown(act, triesLeft - 1);
    });
}

// A key pressed where the user's keys go: the focused widget of the box.
inline void PressKey(QWidget *box, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *target = box->focusWidget() ? box->focusWidget() : box;
    QTest::keyClick(target, key, modifiers);
}
