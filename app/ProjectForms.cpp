#include "app/ProjectForms.h"

#include "gui/BaseF.h"
#include "gui/GuiHooks.h"
#include "platform/Collection.h"

#include <algorithm>
#include <array>

namespace
{

std::array<TProjectFormClass, ProjectFormKindCount> &ProjectFormClasses()
{
    static std::array<TProjectFormClass, ProjectFormKindCount> classes;
    return classes;
}

void CheckProjectFormKind(int kind)
{
    if (kind < 0 || kind >= ProjectFormKindCount)
        throw EProjectFormError(QStringLiteral("Unknown kind of project window: ") + QString::number(kind));
}

// Binds a project window to the project it is registered with.
void BindProjectForm(QWidget *form, IProjectCaption *caption)
{
    if (auto *child = qobject_cast<TfmChild *>(form); child && child->ProjectModel() != caption)
        child->SetProjectModel(caption);
}

} // namespace

void SetProjectFormClass(int kind, TProjectFormClass formClass)
{
    CheckProjectFormKind(kind);
    if (!formClass.Create)
        formClass = TProjectFormClass();
    ProjectFormClasses()[static_cast<size_t>(kind)] = std::move(formClass);
}

bool HasProjectFormClass(int kind)
{
    return kind >= 0 && kind < ProjectFormKindCount && ProjectFormClasses()[static_cast<size_t>(kind)].Create;
}

const TProjectFormClass &GetProjectFormClass(int kind)
{
    CheckProjectFormKind(kind);
    const TProjectFormClass &formClass = ProjectFormClasses()[static_cast<size_t>(kind)];
    if (!formClass.Create)
        throw EProjectFormError(QStringLiteral("No window class is registered for project windows of kind ") +
                                QString::number(kind) + QLatin1Char('.'));
    return formClass;
}

// ---- TProjectForm ----

TProjectForm::TProjectForm(quint8 kind, QWidget *form, TProjectFormList *list)
    : m_kind(kind), m_form(form), m_list(list)
{
    if (m_form && m_list)
        BindProjectForm(m_form, m_list->GetCaption());
    Hook();
}

TProjectForm::~TProjectForm()
{
    Unhook();
}

void TProjectForm::Hook()
{
    Unhook();
    if (!m_form)
        return;
    // The window's pointer is already cleared when `destroyed` comes, so
    // the entry finds itself by its own address.
    m_destroyed = QObject::connect(m_form.data(), &QObject::destroyed, [this]() { FormDestroyed(); });
}

void TProjectForm::FormDestroyed()
{
    // Frees this entry: nothing of it may be used afterwards.
    if (m_list)
        m_list->Remove(this);
}

void TProjectForm::Unhook()
{
    if (m_destroyed)
        QObject::disconnect(m_destroyed);
    m_destroyed = QMetaObject::Connection();
}

void TProjectForm::ShowNew()
{
    QWidget *form = m_form.data();
    if (!form)
        return;
    // A copy: the steps may register classes while they run.
    const auto prepare = ProjectFormClasses()[static_cast<size_t>(m_kind)].Prepare;
    if (prepare)
        prepare(form, m_list ? m_list->GetProject() : nullptr);
}

// ---- TProjectFormList ----

TProjectFormList::TProjectFormList(TCompareProjectModel *project, IProjectCaption *caption)
    : m_project(project), m_caption(caption)
{
}

TProjectFormList::~TProjectFormList()
{
    // The windows outlive their entries; no hook may reach this list later.
    for (const auto &entry : m_items) {
        entry->Unhook();
        entry->m_list = nullptr;
    }
}

TProjectForm *TProjectFormList::Add(quint8 kind, QWidget *form)
{
    CheckProjectFormKind(kind);
    if (form) {
        m_items.push_back(std::make_unique<TProjectForm>(kind, form, this));
        return m_items.back().get();
    }
    const auto create = GetProjectFormClass(kind).Create;
    QPointer<QWidget> made = create(m_project, ApplicationMainForm());
    if (!made)
        throw EProjectFormError(QStringLiteral("The project window of kind ") + QString::number(kind) +
                                QStringLiteral(" could not be made."));
    m_items.push_back(std::make_unique<TProjectForm>(kind, made.data(), this));
    TProjectForm *entry = m_items.back().get();
    try {
        entry->ShowNew();
    } catch (...) {
        // A window that could not be prepared is not left half-made; its
        // entry leaves with it.
        delete made.data();
        throw;
    }
    // The preparation may have closed the window, and its entry with it.
    if (!made)
        throw EProjectFormError(QStringLiteral("The project window of kind ") + QString::number(kind) +
                                QStringLiteral(" was closed while it was prepared."));
    return entry;
}

void TProjectFormList::TakeOver(TProjectFormList &other)
{
    if (&other == this)
        return;
    std::vector<std::unique_ptr<TProjectForm>> moved;
    moved.swap(other.m_items);
    for (const auto &entry : moved) {
        entry->Unhook();
        entry->m_list = nullptr;
    }
    for (const auto &entry : moved) {
        if (QWidget *form = entry->GetForm())
            Add(entry->GetKind(), form);
    }
}

TProjectForm *TProjectFormList::GetItem(int index) const
{
    if (index < 0 || index >= Count())
        kv::RaiseListIndexError(index);
    return m_items[static_cast<size_t>(index)].get();
}

QWidget *TProjectFormList::FindForm(quint8 kind) const
{
    for (const auto &entry : m_items) {
        if (entry->GetKind() == kind && entry->GetForm())
            return entry->GetForm();
    }
    return nullptr;
}

TProjectForm *TProjectFormList::FindEntry(const QWidget *form) const
{
    if (!form)
        return nullptr;
    for (const auto &entry : m_items) {
        if (entry->GetForm() == form)
            return entry.get();
    }
    return nullptr;
}

QList<QWidget *> TProjectFormList::Forms() const
{
    QList<QWidget *> forms;
    for (const auto &entry : m_items) {
        if (QWidget *form = entry->GetForm())
            forms.append(form);
    }
    return forms;
}

void TProjectFormList::FreeForms(QWidget *closing)
{
    // From the last window to the first. Each deletion removes its entry;
    // guarded pointers skip windows that an earlier deletion took along (a
    // child window of another).
    QList<QPointer<QWidget>> forms;
    for (const auto &entry : m_items)
        forms.append(entry->m_form);
    for (auto it = forms.crbegin(); it != forms.crend(); ++it) {
        QWidget *form = it->data();
        if (!form)
            continue;
        if (form == closing) {
            // The window that is closing frees itself; it only leaves.
            if (TProjectForm *entry = FindEntry(form)) {
                entry->Unhook();
                Remove(entry);
            }
            continue;
        }
        delete form;
    }
    m_items.clear();
}

void TProjectFormList::Remove(TProjectForm *entry)
{
    auto it =
        std::find_if(m_items.begin(), m_items.end(),
                     [entry](const std::unique_ptr<TProjectForm> &item) { return item.get() == entry; });
    if (it == m_items.end())
        return;
    // Out of the list first, then freed: the entry's destructor may run
    // while its own hook is being called.
    std::unique_ptr<TProjectForm> removed = std::move(*it);
    m_items.erase(it);
}
