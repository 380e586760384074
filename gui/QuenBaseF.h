#pragma once

// The base of every window: its own form localizer, re-translating the
// window under its own section when the language changes; Ctrl+W closing
// every window but the main one; the reload-localization action; and the
// hooks descendants override (help context, layout updates, after
// localization).
//
// A window's section in the language files is its design class name
// without the leading "T" ("TfmSummary" reads "fmSummary"); each window
// class states that name through DesignClassName(), as the C++ class names
// are our own.
//
// The behaviour lives in TQuenFormCore; TQuenFormOn puts it on a Qt window
// class, as the dialog (TQuenBaseForm, on QDialog), the main-window
// (TQuenBaseMainForm, on QMainWindow) and the wizard flavours do.

#include "gui/VwFormLocal.h"

#include <QDialog>
#include <QEvent>
#include <QMainWindow>

class QAction;
class QShortcut;

// The 18 property paths a window translates.
QStringList QuenFormPropNames();
// The redirection of a control's texts to its action.
QStringList QuenFormDependencies();

class TQuenFormCore
{
public:
    virtual ~TQuenFormCore() = default;

    // The window's design class name ("TfmOptions").
    virtual QString DesignClassName() const = 0;

    // The window's section in the language files.
    virtual QString GetLocalizerSection() const;
    // Whether Ctrl+W closes the window.
    virtual bool CanCloseByCtrlW() const { return true; }
    // Run by the reload-localization action.
    virtual void ReloadLocalization() {}
    // Run when the layout-update nesting returns to 0.
    virtual void EndLayoutUpdate() {}
    // Run when the layout-update nesting leaves 0.
    virtual void BeginLayoutUpdate() {}
    // Sets the window's help context.
    virtual void InitHelpContext() { HelpContext = 0; }
    // Run after every language-changed notification of the localizer.
    virtual void Localized() {}

    TVwFormLocalizer *Localizer = nullptr;
    QAction *aLocalize = nullptr;
    QAction *aReloadLocalization = nullptr;
    int HelpContext = 0;

    void EnterLayoutUpdate();
    void LeaveLayoutUpdate();
    int LayoutUpdateCount() const { return FLayoutUpdateCount; }
    bool InLanguageChange() const { return FInLanguageChange; }

    // Completes the creation once the descendant's constructor has built
    // the window: resets the layout nesting and asks for the help context.
    // Runs once, at the latest when the window is first polished.
    void AfterConstruction();

protected:
    // Builds the localizer, the actions and the Ctrl+W shortcut on `self`.
    void InitCore(QWidget *self);
    void MarkDestroying() { m_destroying = true; }

    void LocalizerLanguageChanging(int languageIndex, bool &allowChange);
    void LocalizerLanguageChanged();
    void CloseByCtrlW();

    bool FInLanguageChange = false;
    int FLayoutUpdateCount = 0;

private:
    QWidget *m_self = nullptr;
    QShortcut *m_closeShortcut = nullptr;
    bool m_created = false;
    bool m_destroying = false;
};

// Runs the leave of a layout update even when what it surrounds fails.
struct TQuenLayoutUpdate {
    TQuenFormCore *form;
    explicit TQuenLayoutUpdate(TQuenFormCore *f) : form(f) { form->EnterLayoutUpdate(); }
    ~TQuenLayoutUpdate() { form->LeaveLayoutUpdate(); }
    TQuenLayoutUpdate(const TQuenLayoutUpdate &) = delete;
    TQuenLayoutUpdate &operator=(const TQuenLayoutUpdate &) = delete;
};

// The base window's behaviour on a Qt window class (QDialog, QMainWindow,
// QWizard ...). The class itself declares no signals or slots; a window
// class derived from it adds Q_OBJECT.
template <class TQtBase> class TQuenFormOn : public TQtBase, public TQuenFormCore
{
public:
    explicit TQuenFormOn(QWidget *parent = nullptr) : TQtBase(parent)
    {
        this->resize(672, 426);
        InitCore(this);
    }
    ~TQuenFormOn() override { MarkDestroying(); }

    void setVisible(bool visible) override
    {
        AfterConstruction();
        TQuenLayoutUpdate update(this);
        TQtBase::setVisible(visible);
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::Polish)
            AfterConstruction();
        return TQtBase::event(e);
    }
};

class TQuenBaseForm : public TQuenFormOn<QDialog>
{
    Q_OBJECT
public:
    explicit TQuenBaseForm(QWidget *parent = nullptr);
    ~TQuenBaseForm() override;

    QString DesignClassName() const override { return QStringLiteral("TQuenBaseForm"); }
};

class TQuenBaseMainForm : public TQuenFormOn<QMainWindow>
{
    Q_OBJECT
public:
    explicit TQuenBaseMainForm(QWidget *parent = nullptr);
    ~TQuenBaseMainForm() override;

    QString DesignClassName() const override { return QStringLiteral("TQuenBaseMainForm"); }
};
