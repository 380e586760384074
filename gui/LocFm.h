#pragma once

// The base of every reusable panel of controls: its own localizer, bound to
// the application's language source, translating the frame under its full
// design class name ("TfrmConnection"), and the active appearance scheme
// applied once the frame is built.

#include "gui/VwFormLocal.h"

#include <QWidget>

class TLocalizedFrame : public QWidget
{
    Q_OBJECT
public:
    explicit TLocalizedFrame(QWidget *parent = nullptr);
    ~TLocalizedFrame() override;

    // The frame's design class name, which is also its section.
    virtual QString DesignClassName() const { return QStringLiteral("TLocalizedFrame"); }

    TVwFormLocalizer *Localizer = nullptr;

    // Completes the creation once the descendant's constructor has built
    // the frame: applies the active scheme and binds the localizer to the
    // application's language source, which translates the frame at once
    // when a language is active. Runs once, at the latest when the frame is
    // first polished.
    void AfterConstruction();

protected:
    bool event(QEvent *e) override;

private:
    bool m_created = false;
};
