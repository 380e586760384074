#pragma once

// The windows of one comparison project. Each project keeps a list of its
// windows so that it can find its wizard, view, script editors and progress
// view, hand them to another project and free them together.
//
// A registered window stays in the list until it is destroyed (its
// `destroyed` signal removes the entry) or until the list's project frees
// it. The list never owns the windows.
//
// The windows themselves are made by per-kind classes that their own units
// register (SetProjectFormClass); asking for a kind whose class is not
// registered raises EProjectFormError.

#include "platform/Exception.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class IProjectCaption;
class TCompareProjectModel;
class TProjectFormList;

KV_DECLARE_EXCEPTION(EProjectFormError, Exception)

// Kinds of project windows.
enum : quint8 {
    pfkProjectView = 0,
    pfkCompareWizard = 1,
    pfkScriptEditor = 2,
    pfkProgressView = 3,
};
constexpr int ProjectFormKindCount = 4;

// How the windows of one kind are made and shown.
struct TProjectFormClass {
    // Makes a new window of the kind for the project, owned by `owner` (the
    // main window; nullptr when there is none). Must answer a window.
    std::function<QWidget *(TCompareProjectModel *project, QWidget *owner)> Create;
    // The steps that show a newly made window (ShowNew); empty for kinds
    // that need none. Project view: the layout box gets the options' layout
    // name, the view applies the project options, it is maximized, shows
    // the "Source to Target" page, the tree panel gets the options' splitter
    // width, then the language refresh, a repaint, the fill from the project
    // and RefreshView. Compare wizard: its initialization.
    std::function<void(QWidget *window, TCompareProjectModel *project)> Prepare;
};

// Registers the class of a kind (replacing an earlier one); an empty
// Create removes it. Fails with EProjectFormError for a kind outside 0..3.
void SetProjectFormClass(int kind, TProjectFormClass formClass);
// The class of a kind; EProjectFormError when none is registered.
const TProjectFormClass &GetProjectFormClass(int kind);
bool HasProjectFormClass(int kind);

// One registered window of a project.
class TProjectForm
{
public:
    // Registers `form` (not owned) in `list`; a window that is a TfmChild is
    // bound to the list's project.
    TProjectForm(quint8 kind, QWidget *form, TProjectFormList *list);
    ~TProjectForm();
    TProjectForm(const TProjectForm &) = delete;
    TProjectForm &operator=(const TProjectForm &) = delete;

    quint8 GetKind() const { return m_kind; }
    // The window; nullptr once it has been destroyed.
    QWidget *GetForm() const { return m_form.data(); }
    TProjectFormList *GetList() const { return m_list; }

    // Prepares a newly made window through its kind's Prepare step.
    void ShowNew();

private:
    friend class TProjectFormList;
    void Hook();
    void Unhook();
    // The window's destroyed signal: the entry leaves its list.
    void FormDestroyed();

    quint8 m_kind;
    QPointer<QWidget> m_form;
    TProjectFormList *m_list;
    QMetaObject::Connection m_destroyed;
};

class TProjectFormList
{
public:
    // `caption` is what bound TfmChild windows show of the project (the
    // project model itself).
    TProjectFormList(TCompareProjectModel *project, IProjectCaption *caption);
    // Unhooks every window; the windows stay alive.
    ~TProjectFormList();
    TProjectFormList(const TProjectFormList &) = delete;
    TProjectFormList &operator=(const TProjectFormList &) = delete;

    TCompareProjectModel *GetProject() const { return m_project; }
    IProjectCaption *GetCaption() const { return m_caption; }

    // Registers a window of the kind. Without a window, one is made by the
    // kind's class for the project, registered and prepared (ShowNew); when
    // making or preparing it fails, the new window is freed, nothing stays
    // registered and the error propagates.
    TProjectForm *Add(quint8 kind, QWidget *form = nullptr);
    // Moves every window of `other`, in order, to this list and binds it to
    // this project; `other` is empty afterwards.
    void TakeOver(TProjectFormList &other);

    int Count() const { return static_cast<int>(m_items.size()); }
    TProjectForm *GetItem(int index) const;
    // The first window of the kind, or nullptr.
    QWidget *FindForm(quint8 kind) const;
    // The entry of a window, or nullptr.
    TProjectForm *FindEntry(const QWidget *form) const;
    // The windows in list order.
    QList<QWidget *> Forms() const;
    // Frees every registered window, from the last to the first, except
    // `closing` (a window that is closing itself), which only leaves the
    // list. The list is empty afterwards.
    void FreeForms(QWidget *closing = nullptr);

private:
    friend class TProjectForm;
    // Frees the entry (called when its window is destroyed).
    void Remove(TProjectForm *entry);

    TCompareProjectModel *m_project;
    IProjectCaption *m_caption;
    std::vector<std::unique_ptr<TProjectForm>> m_items;
};
