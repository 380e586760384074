#pragma once

// The reports of a project view: the list in the "Reports" pane (the
// templates of the reports folder, then the built-in ones), its commands,
// and the run of a report over the view's comparison: rendered over the
// report datasets, shown in a print preview that prints, writes PDF and
// exports.

#include "app/ReportRender.h"
#include "app/ReportWriters.h"

#include <QObject>

#include <functional>

class QAction;
class QMenu;
class QStandardItemModel;
class QTreeView;
class QWidget;
class TfmProjectView;
class TfmReportEditor;

// The columns of the reports list.
enum : int { rcRepName = 0, rcReportName, rcReportComment, rcRepPath, ReportColumnCount };

class TProjectViewReports : public QObject
{
    Q_OBJECT

public:
    explicit TProjectViewReports(TfmProjectView *view);
    ~TProjectViewReports() override;

    // The folder of the setting ReportsDirectory.
    static QString ReportsFolder();
    // The program's own reports (the built-in templates, read-only).
    static QString ProgramReportsFolder();
    // "Detailed Info", "Summary Info", "Summary Info with Chart".
    static bool IsBuiltInName(const QString &reportFile);
    // The extension of report files, "kvr".
    static QString ReportExtension();

    // Empties the list, then lists the reports folder (made when missing)
    // and the program's own reports folder.
    void RefreshReports();
    void LoadReportsFromFolder(const QString &folder, bool create);
    // Reads a template; a fault is reported as its error text.
    static std::unique_ptr<TReportTemplate> LoadTemplate(const QString &fileName, QString &error);

    // The report variables: "Source Database" and "Target Database" from
    // the root's captions, "Date" and "Time" from the clock.
    QHash<QString, QString> ReportVariables() const;
    // Renews the datasets' range ends and renders the template over them.
    TRenderedReport PrepareReport(const TReportTemplate &report);
    // Shows the rendered report in the print preview (modal) while the
    // script lists are disabled; its tool bar offers the exports.
    void RunReport(const TRenderedReport &report);
    // Renders and runs a template file; an unreadable template shows its
    // error, a file that is gone nothing.
    void ViewReportFile(const QString &fileName);

    // The commands on the focused row.
    void ViewReport();
    void CreateReport();
    void EditReport();
    void DeleteReport();
    // Every open project view's list, through the main window when there is
    // one.
    void RefreshEveryList();
    // Edit and Delete follow the focused row.
    void UpdateCommands();
    // The datasets' range ends, from the view.
    void RenewRangeEnds();

    // The focused row's cell; empty without one.
    QString FocusedCell(int column) const;
    // Focuses the row of that "Report File"; false when it is not listed.
    bool FocusReport(const QString &reportFile);

    QTreeView *tlReports = nullptr;
    QStandardItemModel *Model = nullptr;
    QAction *acViewReport = nullptr;
    QAction *acCreateReport = nullptr;
    QAction *acEditReport = nullptr;
    QAction *acDeleteReport = nullptr;
    QAction *acRefreshReports = nullptr;
    QAction *acSummaryInfoReport = nullptr;
    QAction *acSummaryChartReport = nullptr;
    QAction *acDetailedReport = nullptr;
    // The list's context menu, and the sub-menu of the built-in reports.
    QMenu *pmReports = nullptr;
    QMenu *ReportsMenu = nullptr;

    // Asks for the file of an export; empty when the user cancels. Tests
    // replace it.
    static std::function<QString(QWidget *parent, TReportExportFormat format, const QString &suggested)>
        AskExportFileName;
    // Opens the template editor (modal) on a file; true when it saved.
    // Tests replace it.
    static std::function<bool(TfmReportEditor &editor)> ExecEditor;

private:
    void BuildActions();
    void Export(QWidget *parent, const TRenderedReport &report, TReportExportFormat format);
    void OpenEditor(const QString &fileName);

    TfmProjectView *m_view;
};
