#include "app/ProjectContainer.h"

#include "app/BaseProjectOptions.h"
#include "app/CompareProjectModel.h"
#include "app/ProjectForms.h"
#include "common/AppConsts.h"
#include "common/StringListStorage.h"
#include "common/TempFiles.h"
#include "common/Win7Library.h"
#include "metadata/MetaDatabase.h"
#include "mssql/MSSQLDatabase.h"
#include "platform/Collection.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <exception>

namespace
{

// The cleaned absolute form of a path.
QString AbsoluteProjectPath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// A re-edited project gets its passwords from the project it replaces: the
// options file it reads holds none.
void CarryOverPasswords(const TCompareProjectModel *origin, TCompareProjectModel *project)
{
    const TMetaDatabase *from[2] = {origin->GetSourceDatabase(), origin->GetTargetDatabase()};
    TMetaDatabase *to[2] = {project->GetSourceDatabase(), project->GetTargetDatabase()};
    for (int side = 0; side < 2; ++side) {
        if (from[side] && to[side])
            to[side]->SetPassword(from[side]->GetPassword());
    }
}

} // namespace

bool SameProjectFile(const QString &a, const QString &b)
{
    const QFileInfo first(a);
    const QFileInfo second(b);
    const QString canonicalFirst = first.canonicalFilePath();
    const QString canonicalSecond = second.canonicalFilePath();
    if (!canonicalFirst.isEmpty() && !canonicalSecond.isEmpty())
        return canonicalFirst == canonicalSecond;
    return AbsoluteProjectPath(a) == AbsoluteProjectPath(b);
}

// ---- the list of projects --------------------------------------------------

TCompareProjectModelContainer::TCompareProjectModelContainer()
    : m_projectFolder(TCompareProjectModel::DefaultProjectFolder())
{
    SetProjectContainer(this);
    LoadRecentProjects();
}

TCompareProjectModelContainer::~TCompareProjectModelContainer()
{
    while (!m_projects.empty())
        FreeProject(m_projects.back().get());
    if (ProjectContainer() == this)
        SetProjectContainer(nullptr);
}

TCompareProjectModel *TCompareProjectModelContainer::NewProject()
{
    m_projects.push_back(std::make_unique<TCompareProjectModel>());
    return m_projects.back().get();
}

TCompareProjectModel *TCompareProjectModelContainer::GetProject(int index) const
{
    if (index < 0 || index >= Count())
        kv::RaiseListIndexError(index);
    return m_projects[static_cast<size_t>(index)].get();
}

int TCompareProjectModelContainer::IndexOf(const TCompareProjectModel *project) const
{
    for (size_t i = 0; i < m_projects.size(); ++i) {
        if (m_projects[i].get() == project)
            return static_cast<int>(i);
    }
    return -1;
}

void TCompareProjectModelContainer::FreeProject(TCompareProjectModel *project)
{
    const int index = IndexOf(project);
    if (index < 0)
        return;
    // Out of the list before it is freed: its destructor reports to the
    // list, which then finds nothing to do.
    std::unique_ptr<TCompareProjectModel> freed = std::move(m_projects[static_cast<size_t>(index)]);
    m_projects.erase(m_projects.begin() + index);
    if (m_openedProject == project)
        m_openedProject = nullptr;
    freed.reset();
}

void TCompareProjectModelContainer::RemoveProject(TCompareProjectModel *project)
{
    if (m_openedProject == project)
        m_openedProject = nullptr;
    const int index = IndexOf(project);
    if (index < 0)
        return;
    // Someone else frees it.
    (void)m_projects[static_cast<size_t>(index)].release();
    m_projects.erase(m_projects.begin() + index);
}

bool TCompareProjectModelContainer::IsPhaseRunning(const TCompareProjectModel *project)
{
    // The model marks the phase for its whole run; it holds a thread only
    // between the phase's start and its end.
    return project->IsPhaseRunning() || project->GetThread() != nullptr;
}

// ---- opening ---------------------------------------------------------------

TCompareProjectModel *TCompareProjectModelContainer::OpenProject(const QString &fileName,
                                                                 TCompareProjectModel *origin,
                                                                 const QString &optionsFile)
{
    // One wizard at a time; a path handed over meanwhile is dropped too.
    if (m_opening)
        return nullptr;
    QString name = fileName;
    if (!name.isEmpty()) {
        if (!name.contains(QLatin1Char('/')))
            name = m_projectFolder + QLatin1Char('/') + name;
        name = AbsoluteProjectPath(name);
        // With an options file the project's own file is not read.
        if (optionsFile.isEmpty() && !QFileInfo(name).isFile())
            throw EProjectNotFound(QStringLiteral("File not found"));
    }

    // The project enters the list, and its file the recent list, only once
    // the file has been read and the wizard made; a failure before leaves
    // nothing behind.
    TCompareProjectModel *project = NewProject();
    QPointer<QWidget> wizard;
    try {
        project->SetOrigin(origin);
        if (!optionsFile.isEmpty())
            project->GetOptions()->LoadFromFile(optionsFile);
        else if (!name.isEmpty())
            project->GetOptions()->LoadFromFile(name);
        if (origin)
            CarryOverPasswords(origin, project);
        wizard = project->GetForms()->Add(pfkCompareWizard)->GetForm();
        if (!qobject_cast<QDialog *>(wizard.data()))
            throw EProjectFormError(QStringLiteral("The compare wizard cannot be shown modally."));
    } catch (...) {
        delete wizard.data();
        FreeProject(project);
        throw;
    }

    struct TOpeningScope {
        TCompareProjectModelContainer &container;
        QPointer<QWidget> &wizard;
        ~TOpeningScope()
        {
            container.m_opening = false;
            delete wizard.data();
        }
    } scope{*this, wizard};
    m_opening = true;
    m_openedProject = project;

    try {
        project->SetFileName(name);
        if (IProjectWizard *pages = project->GetWizard())
            pages->LoadTunnelSettings(project->GetSourceDatabase(), project->GetTargetDatabase());
        project->SetModified(false);
        project->RefreshCaptions();
        if (origin) {
            // The re-edit starts on the Compare Options page, connected; what
            // fails here the user meets on the Connection page.
            try {
                project->NextStep(false);
            } catch (const std::exception &) {
            }
        }
    } catch (...) {
        // No project stays open without its wizard.
        FreeProject(project);
        throw;
    }
    if (m_openedProject && wizard)
        qobject_cast<QDialog *>(wizard.data())->exec();
    // The wizard's closing may have closed the project.
    TCompareProjectModel *opened = m_openedProject;
    m_openedProject = nullptr;
    return opened;
}

// ---- closing ---------------------------------------------------------------

bool TCompareProjectModelContainer::CloseProject(TCompareProjectModel *project, QWidget *closingWindow)
{
    // A running phase reads and writes the project: it is not freed under it.
    if (IndexOf(project) < 0 || IsPhaseRunning(project))
        return false;
    if (!project->QueryCloseProject(closingWindow))
        return false;
    FreeProject(project);
    return true;
}

bool TCompareProjectModelContainer::CloseAll()
{
    for (const auto &project : m_projects) {
        if (IsPhaseRunning(project.get()))
            return false;
    }
    struct TClosingAllScope {
        bool &flag;
        ~TClosingAllScope() { flag = false; }
    } scope{m_closingAll};
    m_closingAll = true;
    while (!m_projects.empty()) {
        if (!CloseProject(m_projects.back().get(), nullptr))
            return false;
    }
    return true;
}

// ---- recent projects -------------------------------------------------------

bool TCompareProjectModelContainer::IsInProgramTempFolder(const QString &path)
{
    QString folder;
    try {
        folder = GetProgramTempFolder();
    } catch (const Exception &) {
        // Without the folder no file can be in it.
        return false;
    }
    const QString cleanFolder = QDir::cleanPath(folder);
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QFileInfo info(path);
    const QString given = QFileInfo(AbsoluteProjectPath(path)).path();
    const QString canonical = QFileInfo(info.canonicalFilePath()).path();
    return given == cleanFolder || (!canonicalFolder.isEmpty() && canonical == canonicalFolder);
}

void TCompareProjectModelContainer::AddToRecent(const QString &fileName)
{
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile() || IsInProgramTempFolder(fileName))
        return;
    const QString entry = AbsoluteProjectPath(fileName);
    m_recent.removeIf([&entry](const QString &item) { return SameProjectFile(item, entry); });
    m_recent.prepend(entry);
    while (m_recent.size() > MaxRecentProjects)
        m_recent.removeLast();
    // A list that cannot be stored is still shown.
    try {
        SaveStoredListToRegistry(UtilityConsts(), m_recent);
    } catch (const Exception &) {
    }
    UpdateJumpList(m_recent);
}

void TCompareProjectModelContainer::LoadRecentProjects()
{
    QStringList stored;
    try {
        LoadStoredListFromRegistry(UtilityConsts(), stored);
    } catch (const Exception &) {
        stored.clear();
    }
    m_recent.clear();
    for (const QString &path : stored) {
        if (m_recent.size() >= MaxRecentProjects)
            break;
        if (path.isEmpty() || !QFileInfo(path).isFile() || IsInProgramTempFolder(path))
            continue;
        if (std::none_of(m_recent.cbegin(), m_recent.cend(),
                         [&path](const QString &item) { return SameProjectFile(item, path); }))
            m_recent << path;
    }
    UpdateJumpList(m_recent);
}

void TCompareProjectModelContainer::UpdateJumpList(const QStringList &paths)
{
    TJumpTasks tasks;
    BuildRecentProjectJumpTasks(paths, QCoreApplication::applicationFilePath(), tasks);
    tasks.Apply();
}
