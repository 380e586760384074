#pragma once

// Routines that several windows share: the application font of a window,
// three-state check propagation over an item model, the coloured line diff
// of two definition panes, the script rows of a final script list, the
// difference image of a compare item, the highlighter's server type, the
// themed-bar test, shortening a path to a width, and the hand-over of
// executed object kinds to a project.

#include "metadata/BaseMetaTypes.h"

#include <QFontMetrics>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <vector>

class QAbstractItemModel;
class QWidget;
class TCompareProjectModel;
class TScriptExecuter;
class TfrmTextDiff;
class TkvlCompareItem;
class TkvlDatabaseItem;

// ---- the application font ----

// Dynamic properties (bool) that steer ApplyAppFont: a widget that keeps
// its own font, a widget left out for other reasons (both with everything
// inside them), and a plain text edit that takes the application font
// instead of the SQL editor's.
inline constexpr char kKeepOwnFontProperty[] = "kvKeepOwnFont";
inline constexpr char kNoAppFontProperty[] = "kvNoAppFont";
inline constexpr char kAppFontMemoProperty[] = "kvAppFontMemo";

// A window gets the application font name and size of the settings; the
// widgets inside it (frames included) get it as well: an SQL memo as its
// widget font only (its text keeps the editor font and colours of its
// analyzer's styles), a plain text edit the application font when marked
// with kAppFontMemoProperty and else the SQL editor's font, labels, tree
// views, tab widgets and tool bars the application font. Other widgets
// follow their parent's font as Qt propagates it. Nothing without settings.
void ApplyAppFont(QWidget *widget);
// Makes TBaseForm::ApplyFonts go through ApplyAppFont.
void InstallAppFontHook();

// ---- small routines ----

// The project's touched kinds become a copy of the executer's and the
// project records that scripts were executed.
void AssignExecutedObjectTypes(const TScriptExecuter &executer, TCompareProjectModel &project);
// The difference image of the item's synchronization action for the
// direction (0 source to target) from the difference-image table; -1
// without an item.
int GetDiffImageIndex(const TkvlCompareItem *item, int direction = 0);
// 0 false, 1 true, 2 (and anything else) a null variant.
QVariant CheckStateToVariant(int state);
// The highlighter dialect of an engine code; this program's engine (3)
// gives sqlMSSQL2K, an unknown code sqlStandard.
inline constexpr int kEngineCode = 3;
KvMetaTypes::TServerType GetEngineServerType(int engineCode = kEngineCode);
// Whether the active appearance scheme's bar style is the themed one
// (themes always count as available here).
bool IsThemedBarStyleActive();

// ---- script rows ----

struct TScriptRow {
    int RecNo = 0;
    QString Script;
    // The small tree image of the script's object kind; -1 for the database.
    int Image = -1;
    // The difference image of the item's action for the direction.
    int StateImage = -1;
    TkvlCompareItem *Object = nullptr; // not owned
};

// The rows of one direction's scripts.
class TScriptRowStore
{
public:
    int Count() const { return int(m_rows.size()); }
    const TScriptRow &Row(int index) const { return m_rows.at(size_t(index)); }
    const std::vector<TScriptRow> &Rows() const { return m_rows; }
    void Clear() { m_rows.clear(); }
    void Append(TScriptRow row) { m_rows.push_back(std::move(row)); }
    // The row at `from` comes to stand at `to`; the rows between close up.
    void Move(int from, int to)
    {
        if (from < 0 || to < 0 || from >= Count() || to >= Count() || from == to)
            return;
        const auto first = m_rows.begin();
        if (from < to)
            std::rotate(first + from, first + from + 1, first + to + 1);
        else
            std::rotate(first + to, first + from, first + from + 1);
    }

private:
    std::vector<TScriptRow> m_rows;
};

// Refills the store with the root's final scripts of the direction, in
// list order, leaving out empty texts, and empties that final list in
// every case (the store holds the scripts from then on).
void FillScriptDataSet(TkvlDatabaseItem *root, int direction, TScriptRowStore &store);

// ---- check propagation ----

// Sets `value` on the node's check state in `column` and on every
// descendant's, then updates the parents up to the root: a partially
// checked child makes its parent partial at once; otherwise the parent is
// checked when all its children are, unchecked when none is, and partial
// in every other case. A partial value leaves the descendants as they are.
// Runs only when `busy` is false and holds it meanwhile, so that the
// model's change signals start no second propagation; false when it did
// not run.
bool PropagateCheckValue(QAbstractItemModel *model, const QModelIndex &node, int column, Qt::CheckState value,
                         bool &busy);

// ---- paths ----

// The path, cut from the front folder by folder ("/" the separator; one
// character at a time without one) until ".." and the rest fit the width.
QString ShortenPathToWidth(const QString &path, const QFontMetrics &metrics, int width);
QString ShortenPathToWidth(const QString &path, const QWidget *widget, int width);

// ---- the definition diff ----

// Both panes of a definition diff, line by line: the text and the line
// format name ("" for none); the two lists have the same length.
struct TDefinitionDiffLayout {
    QStringList Lines[2];
    QStringList Formats[2];
};

// Aligns two texts line by line: tabs and spaces never count, letter case
// counts only when case sensitive. Lines only in the second text are
// "AddedLinesFormat" with an "AdditionalLinesFormat" filler in the first,
// lines only in the first "DeletedLinesFormat" with a filler in the
// second, changed lines "DiffLinesFormat" on both sides. False (layout
// empty) when the diff gives up or is cancelled.
bool ComputeDefinitionDiff(const QStringList &first, const QStringList &second, bool caseSensitive,
                           TDefinitionDiffLayout &layout, std::atomic<bool> *cancel = nullptr);

// When the settings' HighlightDefinitions is on: compares the two panes'
// texts on a worker thread and, when it is done and neither text changed
// meanwhile, shows the aligned texts with their line formats in one
// update of both memos. A later call for the same first pane cancels an
// earlier one still running. False when nothing was started.
bool HighlightDefinitionDiff(TfrmTextDiff *first, TfrmTextDiff *second, bool caseSensitive);
// Whether a definition diff of this first pane is still running.
bool DefinitionDiffPending(const TfrmTextDiff *first);

// ---- start-up ----

// The program's start: the settings, the single-instance check and
// hand-over, the engine and the shell's classes, the data modules, the
// splash and the main window, then the event loop. Answers the exit code.
int RunApplication(int &argc, char **argv);
