/*
 * Keeps the list of report templates in the Reports pane and runs, exports, creates, edits and
 * deletes them. The list is filled from the user's reports folder and then from the templates
 * compiled into the program, and each row carries its file path in a hidden column that the
 * commands read. Viewing loads the template, renders it against the shared report datasets and the
 * view's variables, and shows the result in a print preview with export commands. Commands that
 * change files refill the list in every project view, which loses the current row, so creating and
 * editing focus their report again by name.
 */
#include "app/ProjectViewReports.h"

#include "app/ProjectViewF.h"
#include "app/ReportDataSets.h"
#include "app/ReportEditorF.h"
#include "app/uMainF.h"
#include "compare/BaseDbKelvaneDatabase.h"
#include "gui/GuiHooks.h"
#include "gui/ImagesDm.h"
#include "gui/OptClasses.h"
#include "gui/vtDialogs.h"
#include "platform/Clock.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>

// The built-in templates are compiled into the program; the resource has
// to be asked for from the global namespace.
static void InitReportResources()
{
    // The static initializer registers the resource on the first call only. The constructor and
    // ProgramReportsFolder both come through here, since the latter is static and can be called
    // before any pane exists.
    static const bool done = [] {
        Q_INIT_RESOURCE(reports);
        return true;
    }();
    (void)done;
}

namespace
{

// The image of a report row in the object images.
constexpr int kReportImage = 32;
// The menu images of the pane's commands (tools/make-images.py draws them).
constexpr int kViewReportGlyph = 615;
constexpr int kCreateReportGlyph = 616;
constexpr int kEditReportGlyph = 617;
constexpr int kDeleteReportGlyph = 618;
constexpr int kRefreshReportsGlyph = 619;
constexpr int kSummaryInfoGlyph = 620;
constexpr int kSummaryChartGlyph = 621;
constexpr int kDetailedReportGlyph = 622;

// Compared with the rcRepName cell in UpdateCommands, so a file in the user's folder that carries
// one of these names there cannot be edited or deleted from the pane either.
const char *const kBuiltInReports[] = {"Detailed Info", "Summary Info", "Summary Info with Chart"};

// Returns an empty string when the dialog is cancelled, which Export takes as the order to stop.
// The default suffix completes a name typed without an extension.
QString DefaultExportFileName(QWidget *parent, TReportExportFormat format, const QString &suggested)
{
    QFileDialog dialog(parent, ReportExportCaption(format), suggested, ReportExportFilter(format));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setDefaultSuffix(ReportExportExtension(format));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace

// A static function object, so a replacement serves every pane. Export treats an empty one like a
// cancelled dialog.
std::function<QString(QWidget *, TReportExportFormat, const QString &)> TProjectViewReports::AskExportFileName =
    DefaultExportFileName;
// OpenEditor does not look at the result: the callers refill the lists whether the editor was
// accepted or not.
std::function<bool(TfmReportEditor &)> TProjectViewReports::ExecEditor = [](TfmReportEditor &editor) {
    return editor.exec() == QDialog::Accepted;
};

// The order matters. BuildActions attaches the Delete command to the tree, so the tree comes
// first; the bars take actions that BuildActions has made; and RefreshReports comes last because
// it ends in UpdateCommands, which sets the state of those actions.
TProjectViewReports::TProjectViewReports(TfmProjectView *view) : QObject(view), m_view(view)
{
    InitReportResources();
    tlReports = new QTreeView;
    tlReports->setObjectName(QStringLiteral("tlReports"));
    Model = new QStandardItemModel(0, ReportColumnCount, this);
    Model->setHorizontalHeaderLabels(
        {LocalizedString(QStringLiteral("sReportFile"), QStringLiteral("Report File")),
         LocalizedString(QStringLiteral("sReportName"), QStringLiteral("Report Name")),
         LocalizedString(QStringLiteral("sReportComment"), QStringLiteral("Report Comment")), QStringLiteral("Path")});
    tlReports->setModel(Model);
    // The path is kept for the commands only; FocusedCell reads it from the model, where hiding
    // the column makes no difference.
    tlReports->setColumnHidden(rcRepPath, true);
    tlReports->setRootIsDecorated(false);
    tlReports->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tlReports->setSelectionBehavior(QAbstractItemView::SelectRows);
    tlReports->setUniformRowHeights(true);
    // Horizontal grid lines.
    tlReports->setStyleSheet(QStringLiteral("QTreeView::item { border-bottom: 1px solid palette(midlight); }"));
    tlReports->header()->setStretchLastSection(true);
    tlReports->setContextMenuPolicy(Qt::CustomContextMenu);
    if (view->dpReports)
        view->SetPaneContent(view->dpReports, tlReports);
    BuildActions();
    view->AddBarCommands(TfmProjectView::bpReports,
                         {acViewReport, acCreateReport, acEditReport, acDeleteReport, acRefreshReports});
    view->AddBarCommands(TfmProjectView::bpBuiltInReports, {acSummaryInfoReport, acSummaryChartReport, acDetailedReport});
    connect(tlReports, &QTreeView::doubleClicked, this, [this] { ViewReport(); });
    // The selection model exists only since setModel, and another setModel would replace it and
    // leave this connection without effect.
    connect(tlReports->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateCommands(); });
    connect(tlReports, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { pmReports->popup(tlReports->viewport()->mapToGlobal(pos)); });
    RefreshReports();
}

TProjectViewReports::~TProjectViewReports() = default;

void TProjectViewReports::BuildActions()
{
    // The view owns the actions, but the connections use this object as context, so they end with
    // it even if an action lives longer.
    auto action = [this](const char *name, const QString &key, const QString &text, auto slot) {
        auto *a = new QAction(LocalizedString(key, text), m_view);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    acViewReport = action("acViewReport", QStringLiteral("sViewReport"), QStringLiteral("View"), [this] { ViewReport(); });
    acCreateReport =
        action("acCreateReport", QStringLiteral("sCreateReport"), QStringLiteral("Create"), [this] { CreateReport(); });
    acEditReport = action("acEditReport", QStringLiteral("sEditReport"), QStringLiteral("Edit"), [this] { EditReport(); });
    acDeleteReport =
        action("acDeleteReport", QStringLiteral("sDeleteReport"), QStringLiteral("Delete"), [this] { DeleteReport(); });
    acDeleteReport->setShortcut(QKeySequence::Delete);
    // With the widget context the Delete key works only while the tree itself has the focus, and
    // only because the action is added to the tree. A wider context would catch the key in other
    // parts of the window.
    acDeleteReport->setShortcutContext(Qt::WidgetShortcut);
    tlReports->addAction(acDeleteReport);
    acRefreshReports = action("acRefreshReports", QStringLiteral("sRefreshReports"), QStringLiteral("Refresh Reports"),
                              [this] { RefreshReports(); });
    // Builds the slot for a compiled-in template. The name is captured by value because the slot
    // runs long after this method has returned; "Summary Info" opens ":/reports/Summary Info.kvr".
    auto builtIn = [this](const QString &name) {
        return [this, name] { ViewReportFile(ProgramReportsFolder() + name + QLatin1Char('.') + ReportExtension()); };
    };
    acSummaryInfoReport = action("acSummaryInfoReport", QStringLiteral("sSummaryInfo"), QStringLiteral("Summary Info"),
                                 builtIn(QStringLiteral("Summary Info")));
    acSummaryChartReport = action("acSummaryChartReport", QStringLiteral("sSummaryInfoWithChart"),
                                  QStringLiteral("Summary Info with Chart"), builtIn(QStringLiteral("Summary Info with Chart")));
    // The caption and the template name differ here: "Detailed Report" opens the template
    // "Detailed Info".
    acDetailedReport = action("acDetailedReport", QStringLiteral("sDetailedReport"), QStringLiteral("Detailed Report"),
                              builtIn(QStringLiteral("Detailed Info")));
    // Each command its own glyph from the menu images.
    const std::pair<QAction *, int> glyphs[] = {
        {acViewReport, kViewReportGlyph},           {acCreateReport, kCreateReportGlyph},
        {acEditReport, kEditReportGlyph},           {acDeleteReport, kDeleteReportGlyph},
        {acRefreshReports, kRefreshReportsGlyph},   {acSummaryInfoReport, kSummaryInfoGlyph},
        {acSummaryChartReport, kSummaryChartGlyph}, {acDetailedReport, kDetailedReportGlyph}};
    // The size check matters because at() must not be given an index past the end; a command
    // without an image simply stays without an icon.
    for (const auto &[a, glyph] : glyphs)
        if (dmImages() && glyph < dmImages()->MenuImages.size())
            a->setIcon(QIcon(dmImages()->MenuImages.at(glyph)));
    ReportsMenu = new QMenu(LocalizedString(QStringLiteral("sReports"), QStringLiteral("Reports")), m_view);
    ReportsMenu->setObjectName(QStringLiteral("pmBuiltInReports"));
    ReportsMenu->addActions({acSummaryInfoReport, acSummaryChartReport, acDetailedReport});
    pmReports = new QMenu(m_view);
    pmReports->setObjectName(QStringLiteral("pmReports"));
    pmReports->addActions({acViewReport, acCreateReport, acEditReport, acDeleteReport});
    pmReports->addSeparator();
    pmReports->addAction(acRefreshReports);
    pmReports->addSeparator();
    pmReports->addMenu(ReportsMenu);
}

// ---- folders and the list ------------------------------------------------------------

QString TProjectViewReports::ReportsFolder()
{
    // The result is either empty, which callers take as "no user folder", or ends in a slash,
    // since callers append the file name directly.
    QString folder = AppSettings ? AppSettings->GetReportsDirectory() : QString();
    if (folder.isEmpty())
        return QString();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString TProjectViewReports::ProgramReportsFolder()
{
    InitReportResources();
    return QStringLiteral(":/reports/");
}

QString TProjectViewReports::ReportExtension()
{
    return QStringLiteral("kvr");
}

// The comparison is exact, case included: "Detailed Info" matches and "detailed info" does not.
bool TProjectViewReports::IsBuiltInName(const QString &reportFile)
{
    for (const char *name : kBuiltInReports) {
        if (reportFile == QLatin1String(name))
            return true;
    }
    return false;
}

// Returns null with `error` filled when the file cannot be opened or its text is not a valid
// template. In the second case the file name goes before the message, so the user sees which
// template is meant.
std::unique_ptr<TReportTemplate> TProjectViewReports::LoadTemplate(const QString &fileName, QString &error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return nullptr;
    }
    try {
        return ReadReportTemplate(QString::fromUtf8(file.readAll()));
    } catch (const EReportTemplateError &e) {
        error = QFileInfo(fileName).fileName() + QStringLiteral(": ") + e.Message();
        return nullptr;
    }
}

// Rows are removed instead of clearing the model, because clear() would also drop the column
// headings. The two folders are loaded one after the other, so the user's reports stand above the
// built-in ones and each group is sorted by itself.
void TProjectViewReports::RefreshReports()
{
    tlReports->setUpdatesEnabled(false);
    Model->removeRows(0, Model->rowCount());
    const QString folder = ReportsFolder();
    if (!folder.isEmpty())
        LoadReportsFromFolder(folder, true);
    LoadReportsFromFolder(ProgramReportsFolder(), false);
    tlReports->setUpdatesEnabled(true);
    // Removing the rows took the current row away, so the commands have to be set again.
    UpdateCommands();
}

void TProjectViewReports::LoadReportsFromFolder(const QString &folder, bool create)
{
    QDir dir(folder);
    if (!dir.exists()) {
        // Only the user's folder is created when missing. If that fails, the list just gets no
        // rows from it.
        if (!create || !QDir().mkpath(folder))
            return;
    }
    const QIcon icon = dmImages() && kReportImage < dmImages()->ImageList.size()
                           ? QIcon(dmImages()->ImageList.value(kReportImage))
                           : QIcon();
    QFileInfoList files =
        dir.entryInfoList({QStringLiteral("*.") + ReportExtension()}, QDir::Files | QDir::Hidden | QDir::System);
    // Ordered by file name without regard to case, so "alpha" comes before "Beta" and "Beta"
    // before "gamma".
    std::sort(files.begin(), files.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return a.completeBaseName().compare(b.completeBaseName(), Qt::CaseInsensitive) < 0;
    });
    for (const QFileInfo &info : files) {
        QString name, description, body;
        QFile file(info.filePath());
        // A file that cannot be opened still gets its row, with empty name and comment. The body
        // is split off and dropped, so reading is limited to the first 64 KB.
        if (file.open(QIODevice::ReadOnly))
            SplitReportTemplate(QString::fromUtf8(file.read(64 * 1024)), name, description, body);
        QList<QStandardItem *> row;
        // The cells have to follow the order of the headings set in the constructor: file, name,
        // comment, path.
        row << new QStandardItem(icon, info.completeBaseName()) << new QStandardItem(name)
            << new QStandardItem(description) << new QStandardItem(info.filePath());
        Model->appendRow(row);
    }
}

QString TProjectViewReports::FocusedCell(int column) const
{
    // Without a current row the result is empty, which lets UpdateCommands call this before it
    // knows whether a row is focused.
    const QModelIndex index = tlReports->currentIndex();
    if (!index.isValid())
        return QString();
    return Model->item(index.row(), column)->text();
}

// The first match wins, so a report in the user's folder is found before a built-in one with the
// same text. When nothing matches, the current row stays as it was.
bool TProjectViewReports::FocusReport(const QString &reportFile)
{
    for (int row = 0; row < Model->rowCount(); ++row) {
        if (Model->item(row, rcRepName)->text() == reportFile) {
            tlReports->setCurrentIndex(Model->index(row, 0));
            return true;
        }
    }
    return false;
}

void TProjectViewReports::UpdateCommands()
{
    const bool focused = tlReports->currentIndex().isValid();
    // Resource paths start with a colon, as in ":/reports/Summary Info.kvr", so a compiled-in
    // template is recognized even if its name is not in kBuiltInReports.
    const bool builtIn = IsBuiltInName(FocusedCell(rcRepName)) ||
                         FocusedCell(rcRepPath).startsWith(QLatin1Char(':'));
    acDeleteReport->setEnabled(focused && !builtIn);
    acEditReport->setEnabled(acDeleteReport->isEnabled());
    acViewReport->setEnabled(focused);
}

// Every project view lists the same folders, so a change made in one has to show in all. Without a
// main window the views are looked up among all widgets of the application.
void TProjectViewReports::RefreshEveryList()
{
    if (TfmQUENDbKelvaneMain *main = MainForm()) {
        main->RefreshReports();
        return;
    }
    for (QWidget *widget : QApplication::allWidgets()) {
        if (auto *view = qobject_cast<TfmProjectView *>(widget))
            view->RefreshReports();
    }
}

// ---- running a report ----------------------------------------------------------------

QHash<QString, QString> TProjectViewReports::ReportVariables() const
{
    QHash<QString, QString> variables;
    // Side 0 is the source and side 1 the target. Without a root item both variables are left out
    // and the report gets only the date and time.
    if (TkvlDatabaseItem *root = m_view->GetRootItem()) {
        variables.insert(QStringLiteral("Source Database"), root->GetSideCaption(0));
        variables.insert(QStringLiteral("Target Database"), root->GetSideCaption(1));
    }
    // The clock is read once for both values. Two readings around midnight could pair the old date
    // with a time of the new day.
    const QDateTime now = kv::Clock::NowUtc().toLocalTime();
    const QLocale locale;
    variables.insert(QStringLiteral("Date"), locale.toString(now.date(), QLocale::ShortFormat));
    variables.insert(QStringLiteral("Time"), locale.toString(now.time(), QLocale::LongFormat));
    return variables;
}

void TProjectViewReports::RenewRangeEnds()
{
    MainReportDataSets().RenewRangeEnds(m_view);
}

// Renders the template with the rows of this view. MainReportDataSets is shared by all views, so
// the range ends are renewed first; otherwise the report could run over the row counts of another
// view.
TRenderedReport TProjectViewReports::PrepareReport(const TReportTemplate &report)
{
    TReportDataSets &dataSets = MainReportDataSets();
    dataSets.RenewRangeEnds(m_view);
    // The properties of the current script row; none without one.
    const int current = m_view->ReportCurrentScriptRow();
    const TScriptRow *row = m_view->ReportScriptRow(current);
    TkvlCompareItem *item = row ? row->Object : nullptr;
    // Without a current script row the property dataset is emptied, so that the properties of an
    // earlier report's item do not appear in this one.
    if (item)
        dataSets.ResetObjectProperties(item);
    else
        dataSets.ObjectProperties.SetRangeEndCount(0);
    return RenderReport(
        report, [&dataSets](const QString &name) { return dataSets.Find(name); }, ReportVariables());
}

void TProjectViewReports::Export(QWidget *parent, const TRenderedReport &report, TReportExportFormat format)
{
    QString suggested = report.Name.isEmpty() ? QStringLiteral("Report") : report.Name;
    // Characters that file names cannot hold on Windows become underscores: a report named "Q1/Q2:
    // all" is suggested as "Q1_Q2_ all" plus the extension. A report without a name is suggested
    // as "Report".
    suggested.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|]")), QStringLiteral("_"));
    suggested += QLatin1Char('.') + ReportExportExtension(format);
    const QString fileName = AskExportFileName ? AskExportFileName(parent, format, suggested) : QString();
    if (fileName.isEmpty())
        return;
    // The error text doubles as the result: empty means the file was written.
    const QString error = SaveReportExport(report, format, fileName);
    if (!error.isEmpty())
        ShowErrorDlg(LocalizedString(QStringLiteral("sReportNotExported"), QStringLiteral("The report cannot be exported: ")) +
                     error);
}

void TProjectViewReports::RunReport(const TRenderedReport &report)
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer, m_view);
    preview.setObjectName(QStringLiteral("ReportPreview"));
    preview.setWindowTitle(report.Name);
    // The preview asks for painting again whenever it has to lay out its pages anew, for instance
    // after a change of paper. The report is captured by reference and must therefore outlive the
    // dialog, which holds because exec() returns only when it closes.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [&report](QPrinter *target) { PrintReport(report, target); });
    // The export commands join the preview dialog's own tool bar. If none is found, the preview
    // still works but offers no export.
    if (auto *bar = preview.findChild<QToolBar *>()) {
        bar->addSeparator();
        for (TReportExportFormat format : {refPdf, refExcel, refRtf, refHtml, refXml}) {
            QAction *a = bar->addAction(ReportExportCaption(format));
            a->setObjectName(QStringLiteral("acExport") + ReportExportExtension(format));
            connect(a, &QAction::triggered, &preview,
                    [this, &preview, &report, format] { Export(&preview, report, format); });
        }
    }
    // The script lists stay still while the report reads them.
    QWidget *scripts = m_view->pcScripts;
    // The former state is remembered and not assumed to be enabled: if the lists were already
    // disabled when this preview opened, they stay so after it closes.
    const bool enabled = scripts && scripts->isEnabled();
    if (scripts)
        scripts->setEnabled(false);
    preview.exec();
    if (scripts)
        scripts->setEnabled(enabled);
}

void TProjectViewReports::ViewReportFile(const QString &fileName)
{
    // A file that is gone shows nothing.
    if (fileName.isEmpty() || !QFileInfo::exists(fileName))
        return;
    QString error;
    std::unique_ptr<TReportTemplate> report = LoadTemplate(fileName, error);
    // Unlike a missing file, one that exists but cannot be read or parsed is reported to the user.
    if (!report) {
        ShowErrorDlg(error);
        return;
    }
    const TRenderedReport rendered = PrepareReport(*report);
    RunReport(rendered);
}

void TProjectViewReports::ViewReport()
{
    if (!tlReports->currentIndex().isValid())
        return;
    ViewReportFile(FocusedCell(rcRepPath));
}

// ---- creating, editing, deleting -----------------------------------------------------

void TProjectViewReports::OpenEditor(const QString &fileName)
{
    TfmReportEditor editor(m_view);
    QString error;
    if (!editor.LoadFile(fileName, error)) {
        ShowErrorDlg(error);
        return;
    }
    // Previews the text the editor passes in, without going through the file. A template error is
    // shown as a message and caught here, so it does not leave the callback and the editor stays
    // open.
    editor.OnPreview = [this](const QString &text) {
        try {
            const std::unique_ptr<TReportTemplate> report = ReadReportTemplate(text);
            RunReport(PrepareReport(*report));
        } catch (const EReportTemplateError &e) {
            ShowErrorDlg(e.Message());
        }
    };
    if (ExecEditor)
        ExecEditor(editor);
}

// Makes a new template in the user's folder, opens it in the editor and focuses it. Nothing
// happens when no reports folder is set.
void TProjectViewReports::CreateReport()
{
    QStringList listed;
    for (int row = 0; row < Model->rowCount(); ++row)
        listed << Model->item(row, rcRepName)->text();
    const QString folder = ReportsFolder();
    if (folder.isEmpty())
        return;
    int n = 1;
    QString name;
    // Takes the first number free both in the list and on disk. With "Report1" listed and a file
    // Report2.kvr that is not in the list yet, the new report becomes "Report3".
    for (;; ++n) {
        name = QStringLiteral("Report") + QString::number(n);
        if (!listed.contains(name, Qt::CaseInsensitive) &&
            !QFileInfo::exists(folder + name + QLatin1Char('.') + ReportExtension()))
            break;
    }
    // QSaveFile does not create folders, so the folder has to exist before the file is opened.
    if (!QDir().mkpath(folder)) {
        ShowErrorDlg(LocalizedString(QStringLiteral("sReportFolderNotMade"),
                                     QStringLiteral("The reports folder cannot be created: ")) +
                     folder);
        return;
    }
    QString description, body, ignored;
    // The new report starts with the comment and body of the built-in "Detailed Info", under its
    // own name. If that template cannot be opened, both start empty.
    QFile source(ProgramReportsFolder() + QStringLiteral("Detailed Info.") + ReportExtension());
    if (source.open(QIODevice::ReadOnly))
        SplitReportTemplate(QString::fromUtf8(source.readAll()), ignored, description, body);
    const QString fileName = folder + name + QLatin1Char('.') + ReportExtension();
    // QSaveFile puts the content in place only on commit(), so a failed write leaves no
    // half-written report in the folder.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(ComposeReportTemplate(name, description, body).toUtf8()) < 0 ||
        !file.commit()) {
        ShowErrorDlg(LocalizedString(QStringLiteral("sReportNotSaved"), QStringLiteral("The report cannot be saved: ")) +
                     file.errorString());
        return;
    }
    // The first refill shows the new file before the editor opens; the second, after it closes,
    // picks up what was saved there. Each refill drops the current row, hence the two FocusReport
    // calls.
    RefreshEveryList();
    FocusReport(name);
    OpenEditor(fileName);
    RefreshEveryList();
    FocusReport(name);
}

void TProjectViewReports::EditReport()
{
    // Checks the action's state because the method can also be called directly; a disabled action
    // means that no row is focused or the report is built in.
    if (!acEditReport->isEnabled())
        return;
    // Both cells are copied before the editor opens, since the refill afterwards removes the row
    // they come from.
    const QString reportFile = FocusedCell(rcRepName);
    const QString fileName = FocusedCell(rcRepPath);
    if (fileName.isEmpty())
        return;
    OpenEditor(fileName);
    RefreshEveryList();
    FocusReport(reportFile);
}

void TProjectViewReports::DeleteReport()
{
    if (!acDeleteReport->isEnabled())
        return;
    const QString fileName = FocusedCell(rcRepPath);
    const QString question =
        LocalizedString(QStringLiteral("sDeleteReportConfirm"), QStringLiteral("Are you sure you wish to delete \n")) +
        FocusedCell(rcReportName) + QStringLiteral(" (") + fileName + QStringLiteral(")");
    // Any answer other than Yes, closing the dialog included, keeps the file.
    if (MessageDlgEx(question, mtConfirmation, mbYesNo) != mrYes)
        return;
    QFile file(fileName);
    // A file that is already gone counts as deleted. The lists are refilled after a failure too,
    // so they show what is really in the folder.
    if (file.exists() && !file.remove())
        ShowErrorDlg(LocalizedString(QStringLiteral("sReportNotDeleted"), QStringLiteral("The report cannot be deleted: ")) +
                     file.errorString());
    RefreshEveryList();
}
