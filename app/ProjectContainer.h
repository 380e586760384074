#pragma once

// The list of open comparison projects. It owns them, opens a project (new,
// from a file, or as the re-edit of an open one) and shows its compare
// wizard modally, closes one project or all of them, and keeps the recent
// projects with the jump-list tasks built from them.
//
// The start-up makes one container; it installs itself as the list that
// projects report to (SetProjectContainer) and reads the stored recent
// list. Tests make their own.

#include "app/ProjectWindows.h"
#include "platform/Exception.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QWidget;
class TCompareProjectModel;

// A project file to open does not exist.
KV_DECLARE_EXCEPTION(EProjectNotFound, Exception)

// Whether two paths name the same project file: their canonical paths when
// both files exist, their absolute cleaned paths otherwise; letter case
// counts, as it does for Linux file names.
bool SameProjectFile(const QString &a, const QString &b);

class TCompareProjectModelContainer : public IProjectContainer
{
public:
    // At most this many recent projects are kept.
    static constexpr int MaxRecentProjects = 10;

    // Installs itself as the project list and reads the recent projects.
    TCompareProjectModelContainer();
    // Frees the projects that are still open, the last first, asking
    // nothing, and uninstalls itself.
    ~TCompareProjectModelContainer() override;
    TCompareProjectModelContainer(const TCompareProjectModelContainer &) = delete;
    TCompareProjectModelContainer &operator=(const TCompareProjectModelContainer &) = delete;

    // A new, empty project, added at the end of the list.
    TCompareProjectModel *NewProject();
    int Count() const { return static_cast<int>(m_projects.size()); }
    // The project at `index`; a list index error outside the list.
    TCompareProjectModel *GetProject(int index) const;
    // -1 when the project is not in the list.
    int IndexOf(const TCompareProjectModel *project) const;

    // Opens a project and shows its compare wizard modally. `fileName` may be
    // empty (a new project); a bare file name is looked up in the project
    // folder. With `origin` the project re-edits that open project: its
    // options come from `optionsFile`, the origin's passwords are carried
    // over in memory, and the wizard starts connected on its Compare Options
    // page. Answers nullptr when another open is showing its wizard, or when
    // the project was closed by the time the wizard was; the project
    // otherwise. A missing file raises EProjectNotFound ("File not found"); a
    // file that cannot be read raises its error: in both cases no project
    // is added and the recent list stays as it was.
    TCompareProjectModel *OpenProject(const QString &fileName, TCompareProjectModel *origin,
                                      const QString &optionsFile) override;
    // Asks the project whether it may close (QueryCloseProject) and frees
    // it. False keeps it open: it refused, a phase of its comparison runs, or
    // it is not in this list.
    bool CloseProject(TCompareProjectModel *project, QWidget *closingWindow) override;
    // Closes every project, the last first, with no per-project close
    // question. False when one of them refused (it and the projects before
    // it stay open) or a comparison phase runs in any of them (then none is
    // closed).
    bool CloseAll();

    // An open is showing its wizard.
    bool IsOpening() const { return m_opening; }
    // CloseAll is closing the projects: no project asks whether to close.
    bool IsClosingAll() const override { return m_closingAll; }

    // Puts an existing project file at the top of the recent list (an entry
    // naming the same file leaves its place), cuts the list to
    // MaxRecentProjects, stores it and rebuilds the jump list. Files that do
    // not exist and files in the program's temporary folder are left out.
    void AddToRecent(const QString &fileName) override;
    void RemoveProject(TCompareProjectModel *project) override;
    // The recent projects, most recent first.
    const QStringList &GetRecentProjects() const { return m_recent; }
    // Reads the stored recent list anew: files that no longer exist are
    // left out, at most MaxRecentProjects are kept, and the jump list is
    // rebuilt from them.
    void LoadRecentProjects();
    // One jump-list task per listed file that exists, the last entry first,
    // each starting this program with the path and "--fromjumplist".
    static void UpdateJumpList(const QStringList &paths);

    // Where bare file names are looked up: the folder new projects are
    // saved in, unless set otherwise.
    const QString &GetProjectFolder() const { return m_projectFolder; }
    void SetProjectFolder(const QString &folder) { m_projectFolder = folder; }

private:
    // Takes the project out of the list and frees it.
    void FreeProject(TCompareProjectModel *project);
    // Whether a comparison phase of the project runs now.
    static bool IsPhaseRunning(const TCompareProjectModel *project);
    // The file is in the program's temporary folder itself.
    static bool IsInProgramTempFolder(const QString &canonicalPath);

    std::vector<std::unique_ptr<TCompareProjectModel>> m_projects;
    QStringList m_recent;
    QString m_projectFolder;
    // The project whose wizard is shown; cleared when the project is freed
    // meanwhile.
    TCompareProjectModel *m_openedProject = nullptr;
    bool m_opening = false;
    bool m_closingAll = false;
};
