#pragma once

// The base windows of the application. TBaseForm adds to TQuenBaseForm the
// program's start-up of a window (help context, appearance scheme,
// language source, fonts, settings) and F1 help; TfmChild is the base of
// the windows of one comparison project (shown in an MDI sub-window): its
// title carries the project's name and a "*" while the project has
// unsaved changes.

#include "gui/QuenBaseF.h"

#include <QEvent>
#include <QKeyEvent>

#include <functional>

// The shared part of the start-up, which does not depend on the Qt window
// class.
namespace basefrm
{
// Tahoma at the window's point size.
void InitBaseWindow(QWidget *self);
// The active appearance scheme and the global language source.
void ApplySchemeAndLanguage(QWidget *self, TQuenFormCore *core);
// The application font of the settings on `self` (nothing without them).
void ApplySettingsFont(QWidget *self);
// F1 without modifiers: the help of the focused widget (or of `self`).
// False for every other key.
bool HandleHelpKey(QWidget *self, QKeyEvent *e);
bool FindHelp(QWidget *widget, int &context, QString &keyword);
} // namespace basefrm

// The program's start-up of a window on a base window class (a
// TQuenFormOn<...>): help context, the active appearance scheme, the
// global language source (which translates the window when a language is
// active), then InitForm, ApplyFonts, ApplySettings and
// UpdateLocalizedTexts, run once when the window is first polished (or
// earlier by a descendant); and F1 help.
template <class TQuenBase> class TBaseFormOn : public TQuenBase
{
public:
    explicit TBaseFormOn(QWidget *parent = nullptr) : TQuenBase(parent)
    {
        basefrm::InitBaseWindow(this);
        // The localizer's notification re-translates, then the texts that
        // the window builds itself follow.
        this->Localizer->OnLanguageChanged = [this](QObject *) {
            this->LocalizerLanguageChanged();
            UpdateLocalizedTexts();
        };
    }

    void FormCreate()
    {
        if (m_formCreated)
            return;
        m_formCreated = true;
        this->InitHelpContext();
        basefrm::ApplySchemeAndLanguage(this, this);
        InitForm();
        ApplyFonts();
        ApplySettings();
        UpdateLocalizedTexts();
    }
    bool IsFormCreated() const { return m_formCreated; }

    void InitHelpContext() override { this->HelpContext = 1500; }
    virtual void ApplyFonts() { basefrm::ApplySettingsFont(this); }
    virtual void UpdateLocalizedTexts() {}
    virtual void InitForm() {}
    virtual void ApplySettings() {}
    // Called on every open base form after the active language changed.
    virtual void LanguageChanged() {}

    // The help of a widget: its own or that of the first parent that has
    // one (a base window's HelpContext, else the dynamic properties
    // "helpContext" (int) and "helpKeyword"). False when none has help.
    static bool FindHelp(QWidget *widget, int &context, QString &keyword)
    {
        return basefrm::FindHelp(widget, context, keyword);
    }

protected:
    bool event(QEvent *e) override
    {
        const bool result = TQuenBase::event(e);
        if (e->type() == QEvent::Polish && !m_formCreated)
            FormCreate();
        return result;
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (basefrm::HandleHelpKey(this, e))
            return;
        TQuenBase::keyPressEvent(e);
    }

private:
    bool m_formCreated = false;
};

class TBaseForm : public TBaseFormOn<TQuenBaseForm>
{
    Q_OBJECT

public:
    explicit TBaseForm(QWidget *parent = nullptr);
    ~TBaseForm() override;
    QString DesignClassName() const override { return QStringLiteral("TBaseForm"); }
};

// Where help requests go: a context or a keyword. The default opens the
// help topic of the context; the main window may install its own.
using THelpRoute = std::function<void(int context, const QString &keyword)>;
void SetHelpRoute(THelpRoute route);
void RouteHelp(int context, const QString &keyword);

// What a project window shows of its project.
class IProjectCaption
{
public:
    virtual ~IProjectCaption() = default;
    virtual QString GetProjectName() const = 0;
    virtual bool IsNewProject() const = 0;
    virtual bool IsModified() const = 0;
};

class TfmChild;

// The main window's list of open project windows.
class IChildWindowList
{
public:
    virtual ~IChildWindowList() = default;
    virtual void AddToWindowList(TfmChild *window) = 0;
    virtual void SelectWindowListItem(TfmChild *window) = 0;
    virtual void RemoveFromWindowList(TfmChild *window) = 0;
    virtual void UpdateWindowListCaption(TfmChild *window) = 0;
};
// The main window installs its list; nullptr removes it.
void SetChildWindowList(IChildWindowList *list);
IChildWindowList *ChildWindowList();

class TfmChild : public TBaseForm
{
    Q_OBJECT

public:
    // A window of `project` (not owned, may be nullptr); closing it frees it.
    explicit TfmChild(QWidget *parent = nullptr, IProjectCaption *project = nullptr);
    ~TfmChild() override;
    QString DesignClassName() const override { return QStringLiteral("TfmChild"); }

    IProjectCaption *ProjectModel() const { return m_project; }
    void SetProjectModel(IProjectCaption *project);
    virtual QString GetProjectTitle() const { return QString(); }
    virtual QString GetFormTitle() const { return QString(); }

    void Localized() override { RebuildCaption(); }
    void LanguageChanged() override { RebuildCaption(); }

    // The caption: the window's title, then " -[project]" and "*" while the
    // project has unsaved changes.
    QString BuildCaption() const;

public slots:
    // The project asks its windows to show its state again.
    virtual void RefreshView();

protected:
    bool event(QEvent *e) override;
    // Esc would hide the window and leave its empty frame in the MDI area:
    // the child window swallows it.
    void keyPressEvent(QKeyEvent *e) override;

private:
    void RebuildCaption();
    IProjectCaption *m_project = nullptr;
};
