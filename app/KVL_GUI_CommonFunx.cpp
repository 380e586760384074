/*
 * Supplies the shell's shared GUI routines and runs the program from start to exit. The definition
 * diff reads both panes on the GUI thread, aligns their lines on a worker thread and posts the
 * result back, where a table keyed by the first pane decides whether it is still wanted. The font
 * routines take names and sizes from the global AppSettings and do nothing before it exists.
 * RunApplication installs classes and hooks, loads the settings, settles which instance carries
 * on, builds the window and tears everything down in a fixed order.
 */
#include "app/KVL_GUI_CommonFunx.h"

#include "app/CompareProjectModel.h"
#include "app/CompareWizardF.h"
#include "app/Demo.h"
#include "app/ErrorHandler.h"
#include "app/MsShellClasses.h"
#include "app/ProgressViewF.h"
#include "app/ProjectContainer.h"
#include "app/ProjectViewF.h"
#include "app/ScriptEditorF.h"
#include "app/SingleInstance.h"
#include "app/SplashF.h"
#include "app/kvlSaveTemplateDlgF.h"
#include "app/uMainF.h"
#include "common/QuenCommonFunx.h"
#include "common/ReportedThread.h"
#include "metadata/ServObjMeta.h"
#include "compare/MsClasses.h"
#include "gui/BaseQuenAppConsts.h"
#include "gui/CommonServices.h"
#include "gui/GlobalDm.h"
#include "gui/ImagesDm.h"
#include "gui/vtDialogs.h"
#include "compare/BaseDbKelvaneDatabase.h"
#include "compare/BaseDbKelvaneItems.h"
#include "compare/BaseScriptExecuter.h"
#include "compare/DifferenceImages.h"
#include "gui/AppearOptions.h"
#include "gui/GuiHooks.h"
#include "gui/OptClasses.h"
#include "gui/SQLUniMemo.h"
#include "gui/TextDiff.h"
#include "gui/TextDiffView.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QThread>
#include <QToolBar>
#include <QTreeView>
#include <QWidget>

#include <memory>

#include <cstdio>

// What the start-up did; off unless QT_LOGGING_RULES enables "kelvane.startup".
Q_LOGGING_CATEGORY(lcKelvaneStartup, "kelvane.startup", QtWarningMsg)

// ---- the application font ----

namespace
{

// Overrides only what is set: an empty name or a size of zero or less keeps the font's own value,
// and weight and slant are left as they are.
QFont WithNameAndSize(QFont font, const QString &name, int size)
{
    if (!name.isEmpty())
        font.setFamily(name);
    if (size > 0)
        font.setPointSize(size);
    return font;
}

// Needs AppSettings; ApplyAppFont checks it once before the walk starts.
QFont AppFontOf(const QWidget *widget)
{
    return WithNameAndSize(widget->font(), AppSettings->GetSysFontName(), AppSettings->GetSysFontSize());
}

QFont EditorFontOf(const QWidget *widget)
{
    const TFont *editor = AppSettings->GetEditorFont();
    if (!editor)
        return AppFontOf(widget);
    return WithNameAndSize(widget->font(), editor->Name, editor->Size);
}

bool LeftOutOfAppFont(const QWidget *widget)
{
    return widget->property(kKeepOwnFontProperty).toBool() || widget->property(kNoAppFontProperty).toBool();
}

// Goes down one level at a time, because a child marked to keep its font must also shield
// everything beneath it, which a flat search over all descendants would miss. Memos and text
// editors end the walk too: their inner widgets are not visited.
void ApplyAppFontInside(QWidget *parent)
{
    const auto children = parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        if (LeftOutOfAppFont(child))
            continue;
        if (auto *memo = qobject_cast<TSQLUniMemo *>(child)) {
            // Only the widget font: the text is drawn in the styles of the
            // memo's analyzer, which keep the editor font.
            memo->QWidget::setFont(AppFontOf(memo));
            continue;
        }
        if (qobject_cast<QPlainTextEdit *>(child) || qobject_cast<QTextEdit *>(child)) {
            child->setFont(child->property(kAppFontMemoProperty).toBool() ? AppFontOf(child)
                                                                          : EditorFontOf(child));
            continue;
        }
        // Widgets of other kinds get no font here but are still entered, so a label inside a plain
        // panel is reached.
        if (qobject_cast<QLabel *>(child) || qobject_cast<QTreeView *>(child) ||
            qobject_cast<QTabWidget *>(child) || qobject_cast<QTabBar *>(child) ||
            qobject_cast<QToolBar *>(child))
            child->setFont(AppFontOf(child));
        ApplyAppFontInside(child);
    }
}

} // namespace

void ApplyAppFont(QWidget *widget)
{
    if (!widget || !AppSettings || LeftOutOfAppFont(widget))
        return;
    // An embedded widget keeps its own font; only its contents are changed.
    if (widget->isWindow())
        widget->setFont(AppFontOf(widget));
    ApplyAppFontInside(widget);
}

void InstallAppFontHook()
{
    ApplyAppFontHook = [](QWidget *form) { ApplyAppFont(form); };
}

// ---- small routines ----

void AssignExecutedObjectTypes(const TScriptExecuter &executer, TCompareProjectModel &project)
{
    project.GetTouchedTypes() = executer.TouchedTypes;
    project.SetScriptsExecuted(true);
}

// Answers -1 for "no image", both for a null item and for an action without a table entry. The
// action's number is the index, so the table's order must follow the action values.
int GetDiffImageIndex(const TkvlCompareItem *item, int direction)
{
    if (!item)
        return -1;
    const int action = item->GetSyncAction(direction);
    if (action < 0 || action >= int(DifferenceImageTable.size()))
        return -1;
    return DifferenceImageTable[size_t(action)];
}

// Any state but 0 and 1 gives an invalid QVariant. The numbers are not those of Qt::CheckState,
// where 1 is partially checked and 2 is checked, so such a value must be converted before it comes
// here.
QVariant CheckStateToVariant(int state)
{
    switch (state) {
    case 0:
        return false;
    case 1:
        return true;
    default:
        return QVariant();
    }
}

// Codes 1 and 2 share one server type, so the code cannot be recovered from the result; an unknown
// code falls back to sqlStandard.
KvMetaTypes::TServerType GetEngineServerType(int engineCode)
{
    switch (engineCode) {
    case 0:
        return KvMetaTypes::sqlMySQL5;
    case 1:
    case 2:
        return KvMetaTypes::sqlPostgreSQL;
    case 3:
        return KvMetaTypes::sqlMSSQL2K;
    case 4:
        return KvMetaTypes::sqlOracle;
    default:
        return KvMetaTypes::sqlStandard;
    }
}

// Answers false as long as the settings, the active scheme or its bar options are absent, so it
// can be asked before the settings are loaded.
bool IsThemedBarStyleActive()
{
    const TAppearanceScheme *scheme = AppSettings ? AppSettings->GetActiveScheme() : nullptr;
    return scheme && scheme->GetBarOptions() &&
           scheme->GetBarOptions()->BarStyle == KvAppearanceTypes::bmsOffice11;
}

// ---- script rows ----

void FillScriptDataSet(TkvlDatabaseItem *root, int direction, TScriptRowStore &store)
{
    // The store is emptied first, so a null root leaves no rows of an earlier run behind.
    store.Clear();
    if (!root)
        return;
    TkvlFinalScriptList &list = root->GetFinalScripts(direction);
    for (int i = 0; i < list.Count(); ++i) {
        const TkvlBaseScript *script = list.GetScriptListItem(i);
        if (!script || script->Text.isEmpty())
            continue;
        TScriptRow row;
        // The row number is the store's count and not i, which keeps it free of gaps: when scripts
        // 0 and 2 have text and script 1 is empty, the rows are numbered 0 and 1.
        row.RecNo = store.Count();
        row.Script = script->Text;
        TkvlCompareItem *item = script->Item;
        // A script without an item and one of a database item show no object image.
        row.Image = (!item || item->AsDatabaseItem()) ? -1 : item->GetImageIndex();
        row.StateImage = GetDiffImageIndex(item, direction);
        row.Object = item;
        store.Append(std::move(row));
    }
    // Filling the store uses up the root's list for this direction. The script pointers read above
    // must not be used after this; the rows keep the text and refer to the compare item itself.
    list.Clear();
}

// ---- check propagation ----

namespace
{

Qt::CheckState CheckStateAt(const QAbstractItemModel *model, const QModelIndex &index)
{
    // An index without a check state counts as unchecked, and so keeps its parent from becoming
    // fully checked.
    const QVariant v = model->data(index, Qt::CheckStateRole);
    return v.isValid() ? Qt::CheckState(v.toInt()) : Qt::Unchecked;
}

void SetCheckStateAt(QAbstractItemModel *model, const QModelIndex &index, Qt::CheckState state)
{
    // Writes only on a change, which spares the model needless updates. The second test is needed
    // because a missing value reads as Unchecked: comparing alone would never store an explicit
    // Unchecked there.
    if (CheckStateAt(model, index) != state || !model->data(index, Qt::CheckStateRole).isValid())
        model->setData(index, int(state), Qt::CheckStateRole);
}

void SetCheckStateBelow(QAbstractItemModel *model, const QModelIndex &parent, int column,
                        Qt::CheckState state)
{
    const int rows = model->rowCount(parent);
    for (int r = 0; r < rows; ++r) {
        // Two indexes per row: the check state sits in the given column, while the children hang
        // below column 0, as is usual in Qt models.
        const QModelIndex child = model->index(r, column, parent);
        SetCheckStateAt(model, child, state);
        const QModelIndex first = model->index(r, 0, parent);
        if (model->hasChildren(first))
            SetCheckStateBelow(model, first, column, state);
    }
}

} // namespace

bool PropagateCheckValue(QAbstractItemModel *model, const QModelIndex &node, int column, Qt::CheckState value,
                         bool &busy)
{
    // The flag belongs to the caller and must be the same one on each call for a model. Writing a
    // state can make the model signal a change; a handler that calls in here again is then turned
    // away instead of starting a second pass.
    if (!model || !node.isValid() || busy)
        return false;
    busy = true;
    // Clears the flag on every way out, an exception from the model included; otherwise later
    // calls would be refused.
    struct TBusyReset {
        bool &flag;
        ~TBusyReset() { flag = false; }
    } reset{busy};

    const QModelIndex start = node.sibling(node.row(), column);
    SetCheckStateAt(model, start, value);
    const QModelIndex first = node.sibling(node.row(), 0);
    // A partial value stays on the node itself, since writing it below would wipe out the
    // children's own mix of states.
    if (value != Qt::PartiallyChecked && model->hasChildren(first))
        SetCheckStateBelow(model, first, column, value);

    // Works from the bottom up, so each parent is judged by the states just written beneath it.
    // Children checked, checked and unchecked make the parent partially checked, and one partial
    // child is enough to make every ancestor above it partial as well.
    for (QModelIndex parent = first.parent(); parent.isValid(); parent = parent.parent()) {
        bool anyChecked = false, anyUnchecked = false, anyPartial = false;
        const int rows = model->rowCount(parent);
        for (int r = 0; r < rows && !anyPartial; ++r) {
            switch (CheckStateAt(model, model->index(r, column, parent))) {
            case Qt::Checked:
                anyChecked = true;
                break;
            case Qt::Unchecked:
                anyUnchecked = true;
                break;
            default:
                anyPartial = true;
                break;
            }
        }
        Qt::CheckState state = Qt::PartiallyChecked;
        if (!anyPartial && anyChecked && !anyUnchecked)
            state = Qt::Checked;
        else if (!anyPartial && !anyChecked && anyUnchecked)
            state = Qt::Unchecked;
        SetCheckStateAt(model, parent.sibling(parent.row(), column), state);
    }
    return true;
}

// ---- paths ----

QString ShortenPathToWidth(const QString &path, const QFontMetrics &metrics, int width)
{
    static const QString dots = QStringLiteral("..");
    QString result = path;
    // Measures the text as it would be returned, with the dots counted as soon as anything has
    // been cut.
    const auto fits = [&] {
        const QString shown = result == path ? result : dots + result;
        return metrics.horizontalAdvance(shown) <= width;
    };
    // Drops leading folders whole and, once no slash is left, single characters. "/data/sql/a.sql"
    // is tried as "..data/sql/a.sql", "..sql/a.sql" and "..a.sql". If nothing fits, the bare dots
    // are returned even when they are wider than the width; an empty path stays empty.
    while (!result.isEmpty() && !fits()) {
        const int slash = result.indexOf(QLatin1Char('/'));
        result.remove(0, slash <= 0 ? 1 : slash + 1);
    }
    return result == path ? result : dots + result;
}

QString ShortenPathToWidth(const QString &path, const QWidget *widget, int width)
{
    return ShortenPathToWidth(path, widget ? widget->fontMetrics() : QFontMetrics(QFont()), width);
}

// ---- the definition diff ----

namespace
{

const QString &FormatName(int which)
{
    static const QString names[] = {
        QStringLiteral("AddedLinesFormat"),
        QStringLiteral("DeletedLinesFormat"),
        QStringLiteral("DiffLinesFormat"),
        QStringLiteral("AdditionalLinesFormat"),
    };
    return names[which];
}
// Indexes into the table of FormatName; both orders must stay in step.
enum { kAddedFormat = 0, kDeletedFormat = 1, kDiffFormat = 2, kFillerFormat = 3 };

// The diff compares these numbers and not the text, so lines with equal hashes count as the same
// line. HashLine's second argument is the opposite of caseSensitive.
std::vector<int32_t> HashLines(const QStringList &lines, bool caseSensitive)
{
    std::vector<int32_t> hashes;
    hashes.reserve(size_t(lines.size()));
    for (const QString &line : lines)
        hashes.push_back(int32_t(HashLine(line, !caseSensitive, true)));
    return hashes;
}

// Takes both kinds of line end and keeps empty lines: "a\r\nb\n" gives "a", "b" and an empty third
// line, and an empty text gives one empty line.
QStringList SplitMemoLines(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return lines;
}

// The running diffs, by first pane; only the GUI thread touches it.
struct TDefinitionDiffRun {
    // Set on the GUI thread while the worker polls it, hence atomic.
    std::atomic<bool> Cancelled{false};
    // Cancel the run when a pane goes; dropped when the run ends.
    QMetaObject::Connection PaneGone[2];
    // May run twice for one run, when it is replaced and again when its late result arrives;
    // disconnecting a second time has no effect.
    void Disconnect()
    {
        for (auto &c : PaneGone)
            QObject::disconnect(c);
    }
};
// The worker shares ownership of its run, so a run taken out of this table stays valid until the
// worker and its posted result are done with it.
QHash<const TfrmTextDiff *, std::shared_ptr<TDefinitionDiffRun>> &DefinitionDiffRuns()
{
    static QHash<const TfrmTextDiff *, std::shared_ptr<TDefinitionDiffRun>> runs;
    return runs;
}

// Belongs on the GUI thread. Painting is off in both panes until both are filled, so no
// half-aligned state shows. The text goes in before the formats, because these are set by line
// number in the new text.
void ShowDefinitionDiff(TfrmTextDiff *first, TfrmTextDiff *second, const TDefinitionDiffLayout &layout,
                        const QString texts[2])
{
    TfrmTextDiff *frames[2] = {first, second};
    for (TfrmTextDiff *f : frames)
        f->meObjectDef->setUpdatesEnabled(false);
    for (int side = 0; side < 2; ++side) {
        TfrmTextDiff *f = frames[side];
        // Each pane keeps its own kind of line end; a single "\r\n" in the old text chooses it for
        // the whole pane.
        const QString eol =
            texts[side].contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
        f->SetText(layout.Lines[side].join(eol));
        for (int line = 0; line < layout.Formats[side].size(); ++line)
            if (!layout.Formats[side].at(line).isEmpty())
                f->SetLineFormat(line, layout.Formats[side].at(line));
    }
    for (TfrmTextDiff *f : frames) {
        f->meObjectDef->setUpdatesEnabled(true);
        f->meObjectDef->update();
    }
}

} // namespace

// Builds two columns of equal length, so that row n of one pane faces row n of the other. First
// lines "a", "c" against second lines "a", "b", "c" give "a", "", "c" beside "a", "b", "c", with
// the middle row marked as filler and added. On false, after a cancel or a failed run, the layout
// is empty.
bool ComputeDefinitionDiff(const QStringList &first, const QStringList &second, bool caseSensitive,
                           TDefinitionDiffLayout &layout, std::atomic<bool> *cancel)
{
    layout = TDefinitionDiffLayout();
    const std::vector<int32_t> a = HashLines(first, caseSensitive);
    const std::vector<int32_t> b = HashLines(second, caseSensitive);
    TDiff diff;
    if (cancel && cancel->load())
        return false;
    std::atomic<bool> *flag = cancel;
    // A cancel reaches a running diff only through this callback, so it takes effect at the next
    // progress report and not at once.
    if (flag)
        diff.OnProgress = [&diff, flag](int) {
            if (flag->load())
                diff.Cancelled = true;
        };
    diff.ProgressIntervalMs = 50;
    if (!diff.Execute(a.data(), b.data(), int(a.size()), int(b.size())))
        return false;

    QStringList *lines = layout.Lines, *formats = layout.Formats;
    const auto put = [&](int side, const QString &text, const QString &format) {
        lines[side].append(text);
        formats[side].append(format);
    };
    int x = 0, y = 0;
    // x and y are the next lines not yet placed. Between changes both sides match, so they advance
    // together and a change's X is enough to find its start. Each pane gets its own text, which
    // can differ in case when case is ignored.
    const auto copyEqual = [&](int untilX) {
        while (x < untilX && x < first.size() && y < second.size()) {
            put(0, first.at(x++), QString());
            put(1, second.at(y++), QString());
        }
    };
    for (const TDiffChange &c : diff.Changes()) {
        copyEqual(c.X);
        for (int k = 0; k < c.Range; ++k) {
            switch (c.Kind) {
            case dkAdd:
                if (y >= second.size())
                    break;
                put(0, QString(), FormatName(kFillerFormat));
                put(1, second.at(y++), FormatName(kAddedFormat));
                break;
            case dkDelete:
                if (x >= first.size())
                    break;
                put(0, first.at(x++), FormatName(kDeletedFormat));
                put(1, QString(), FormatName(kFillerFormat));
                break;
            // Changed lines are paired one to one, so both sides advance and no filler is needed.
            default:
                if (x >= first.size() || y >= second.size())
                    break;
                put(0, first.at(x++), FormatName(kDiffFormat));
                put(1, second.at(y++), FormatName(kDiffFormat));
                break;
            }
        }
    }
    // The matching lines after the last change have no entry in the list and are copied here.
    copyEqual(int(first.size()));
    // The engine leaves nothing over; should it, the rest stays unmatched.
    while (x < first.size()) {
        put(0, first.at(x++), FormatName(kDeletedFormat));
        put(1, QString(), FormatName(kFillerFormat));
    }
    while (y < second.size()) {
        put(0, QString(), FormatName(kFillerFormat));
        put(1, second.at(y++), FormatName(kAddedFormat));
    }
    return true;
}

// Must be called on the GUI thread. True means only that a run was started: the result comes later
// and is dropped if a pane has gone, a pane's text has changed or a newer run has replaced this
// one.
bool HighlightDefinitionDiff(TfrmTextDiff *first, TfrmTextDiff *second, bool caseSensitive)
{
    if (!first || !second || first == second || !AppSettings || !AppSettings->GetHighlightDefinitions())
        return false;
    auto &runs = DefinitionDiffRuns();
    // At most one run per first pane stays registered. The old worker is told to stop, and should
    // it finish all the same, its result is refused because the table no longer holds it.
    if (auto previous = runs.take(first)) {
        previous->Cancelled = true;
        previous->Disconnect();
    }

    auto run = std::make_shared<TDefinitionDiffRun>();
    runs.insert(first, run);
    // The handlers below get a weak reference, so a connection does not prolong the life of its
    // run.
    std::weak_ptr<TDefinitionDiffRun> weak = run;
    // The key is only looked up and not dereferenced, since the pane's own part is already
    // destroyed when this signal comes. The comparison leaves an entry alone that belongs to
    // another run.
    run->PaneGone[0] = QObject::connect(first, &QObject::destroyed, qApp,
                                        [key = static_cast<const TfrmTextDiff *>(first), weak] {
                                            if (auto r = weak.lock()) {
                                                r->Cancelled = true;
                                                if (DefinitionDiffRuns().value(key) == r)
                                                    DefinitionDiffRuns().remove(key);
                                            }
                                        });
    // The second pane is not a key, so only the flag is set here; the entry goes when the worker's
    // result arrives.
    run->PaneGone[1] = QObject::connect(second, &QObject::destroyed, qApp, [weak] {
        if (auto r = weak.lock())
            r->Cancelled = true;
    });

    // The texts are read here because a worker thread must not touch widgets; they also serve
    // later to tell whether a pane was edited meanwhile.
    const QString texts[2] = {first->meObjectDef->WholeText(), second->meObjectDef->WholeText()};
    QPointer<TfrmTextDiff> guardFirst(first), guardSecond(second);
    QThread *worker = QThread::create([=] {
        auto layout = std::make_shared<TDefinitionDiffLayout>();
        const bool ok = ComputeDefinitionDiff(SplitMemoLines(texts[0]), SplitMemoLines(texts[1]),
                                              caseSensitive, *layout, &run->Cancelled);
        // qApp lives on the GUI thread, so the queued call runs there from the event loop. It is
        // posted after a cancelled diff as well, because it also removes the connections and the
        // table entry.
        QMetaObject::invokeMethod(
            qApp,
            [=] {
                run->Disconnect();
                // If the first pane has gone, the guard is null; no run is stored under a null
                // key, so the result counts as outdated.
                const bool current = DefinitionDiffRuns().value(guardFirst.data()) == run;
                if (current)
                    DefinitionDiffRuns().remove(guardFirst.data());
                if (!ok || !current || run->Cancelled || !guardFirst || !guardSecond)
                    return;
                // A pane whose text changed meanwhile keeps it.
                if (guardFirst->meObjectDef->WholeText() != texts[0] ||
                    guardSecond->meObjectDef->WholeText() != texts[1])
                    return;
                const QString both[2] = {texts[0], texts[1]};
                ShowDefinitionDiff(guardFirst, guardSecond, *layout, both);
            },
            Qt::QueuedConnection);
    });
    // The thread object has no other owner and deletes itself once it has finished.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start(QThread::LowPriority);
    return true;
}

// Stays true until the result has been dealt with on the GUI thread, which is later than the end
// of the worker's computation.
bool DefinitionDiffPending(const TfrmTextDiff *first)
{
    return DefinitionDiffRuns().contains(first);
}

// ---- start-up ----

namespace {

// What an event handler lets through is shown as any command's error.
class TKelvaneApplication : public QApplication
{
public:
    TKelvaneApplication(int &argc, char **argv) : QApplication(argc, argv) {}
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &e) {
            ShowExceptionMessage(e);
        } catch (...) {
            ShowExceptionMessage(Exception(QStringLiteral("Unknown error")));
        }
        // Reached only after an exception; the event is reported as not handled.
        return false;
    }
};

// The engine, the shell's classes and their GUI hooks, undone when the
// program ends.
struct TStartupClassesScope {
    TStartupClassesScope()
    {
        InitializeGuiLayer();
        InstallMsShellClasses();
        InstallMsClasses();
        RegisterProgressViewClasses();
        RegisterCompareWizardClass();
        RegisterSaveProjectDialog();
        RegisterProjectViewClass();
        RegisterScriptEditorClass();
        InstallAppFontHook();
    }
    // The scope object is declared after the application object in RunApplication, so this runs
    // while the application still exists.
    ~TStartupClassesScope() { ReleaseMsClasses(); }
};

void DeliverHandOvers(TSingleInstance &instance, TfmQUENDbKelvaneMain *mainForm)
{
    // An activate message reaches the window as an empty path.
    for (const THandOverMessage &message : instance.TakePending()) {
        qCInfo(lcKelvaneStartup) << "hand-over received:" << (message.Kind == hoOpen ? message.Path : QStringLiteral("activate"));
        mainForm->AcceptHandOver(message.Kind == hoOpen ? message.Path : QString());
    }
}

} // namespace

int RunApplication(int &argc, char **argv)
{
    CallTaskbarHook(1025, 1);
    TKelvaneApplication app(argc, argv);
    TStartupClassesScope classes;
    try {
        // An abort while loading ends the program with exit code 1 and no message from here.
        InitializeSettings();
    } catch (const EAbort &) {
        FreeSettings();
        return 1;
    }

    const QStringList arguments = QCoreApplication::arguments();
    const int switchIndex = FindParamIndex(QStringLiteral("--fromjumplist"), arguments);
    TSingleInstance instance(KVLConsts()->GetFullTitle());
    const bool alreadyRunning = instance.CheckSingleInstance();
    // With another instance running, a start goes on by itself only if several instances are
    // allowed and the jump-list switch is absent.
    if (alreadyRunning && (switchIndex >= 0 || !AppSettings->GetMultiInstances())) {
        // A jump-list start hands its first parameter over; any other
        // second start only brings the running instance to the front.
        const QString path = switchIndex >= 0 ? HandOverPath(arguments, QDir::currentPath()) : QString();
        bool becameFirst = false;
        const bool handedOver = instance.ActivateRunningInstance(path, &becameFirst);
        // Unless this start has become the first instance meanwhile, it ends here: with 0 when the
        // running one took the message, with 1 and a line on stderr when it did not answer.
        if (!becameFirst) {
            FreeSettings();
            if (handedOver) {
                qCInfo(lcKelvaneStartup) << "handed over to the running instance";
                return 0;
            }
            fprintf(stderr, "%s\n",
                    qPrintable(QStringLiteral("The running instance of %1 did not answer.")
                                   .arg(KVLConsts()->GetFullTitle())));
            return 1;
        }
        qCInfo(lcKelvaneStartup) << "the running instance had gone: starting as the first";
    }
    // Failing to listen is only logged; the program starts all the same, without receiving
    // hand-overs.
    if (instance.IsFirstInstance() && !instance.Listen())
        qCWarning(lcKelvaneStartup) << "cannot listen for hand-overs at" << instance.SocketPath();

    TSafeThread::SetErrorDisplay([](const QString &message, const QString &) { ShowErrorDlg(message); });
    int result = 0;
    {
        // Ends after the projects that connect to its server.
        std::unique_ptr<TDemoComparison> demo;
        auto container = std::make_unique<TCompareProjectModelContainer>();
        auto *data = new TdmGlobal();
        // Must come before FillLanguageSource, which is given this list.
        if (AppSettings->GetLanguages()->Count() == 0)
            AppSettings->GetPreferences()->GetEnvironment()->GetLocalization()->ScanLanguageFiles();
        FillLanguageSource(data->LangSource(), AppSettings->GetLanguages(), AppSettings->GetActiveLanguage());

        if (AppSettings->GetShowSplash())
            ShowSplashScreen();
        StepSplashScreen(QString());
        auto images = std::make_unique<TdmImages>();
        StepSplashScreen(QString());
        auto *mainForm = new TfmQUENDbKelvaneMain(container.get(), WithoutDemoSwitch(arguments));
        SetApplicationMainForm(mainForm);
        // The window is the connection's context object, so the connection ends with it.
        QObject::connect(&instance, &TSingleInstance::HandOverReceived, mainForm,
                         [&instance, mainForm] { DeliverHandOvers(instance, mainForm); });
        mainForm->show();
        // Picks up messages that arrived before the connection above existed, whose signal had no
        // receiver.
        DeliverHandOvers(instance, mainForm);
        qCInfo(lcKelvaneStartup) << "main window shown";
        if (DemoWanted(ReadDemoStartFacts(arguments, *container))) {
            demo = std::make_unique<TDemoComparison>(container.get());
            // Guarded, so a demo that fails to start shows its error and the main window goes on
            // running.
            RunGuarded([&demo] { demo->Start(); });
        }

        result = app.exec();

        // The global pointer is cleared before the window is deleted, so nobody finds a dead one.
        // The window goes before the container it was built on, and the container before the demo,
        // whose server its projects use.
        SetApplicationMainForm(nullptr);
        delete mainForm;
        container.reset();
        demo.reset();
        images.reset();
        CloseSplashScreen();
        delete data; // frees the settings as well
    }
    FreeSettings();
    TSafeThread::SetErrorDisplay(nullptr);
    instance.Release();
    return result;
}
