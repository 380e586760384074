#pragma once

// Drives the next modal box from the event loop that runs it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs `act` on the next modal window once it is shown (polling from the
// nested event loop). A box that never shows within a minute fails the
// test, and any modal window left is rejected, so that a test never hangs.
inline void WhenShown(std::function<void(QWidget *)> act, int triesLeft = 6000)
{
    QTimer::singleShot(10, [act, triesLeft] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            act(modal);
            return;
        }
        if (triesLeft > 0) {
            WhenShown(act, triesLeft - 1);
            return;
        }
        ADD_FAILURE() << "no modal box was shown";
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
                d->reject();
    });
}

// A key pressed where the user's keys go: the focused widget of the box.
inline void PressKey(QWidget *box, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *target = box->focusWidget() ? box->focusWidget() : box;
    QTest::keyClick(target, key, modifiers);
}
