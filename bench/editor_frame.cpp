// The SQL editor frame on large scripts, set up as the application has it
// (settings, global data module, editor command table), with the Northwind
// install script (about 1 MB) and with that script repeated to 50 MB:
//  - one typed key with the caret at the start, in the middle and at the
//    end, each key followed by the frame's idle update;
//  - Show All of a word (about 1,000 hits per MB);
//  - Replace All of that word without prompt.
// Each benchmark measures its plain counterpart in the same iteration and
// prints the ratio: a key in the middle or at the end against a key at the
// start, Show All against a QString::indexOf loop over the same text,
// Replace All against QString::replace. The goals: at most 2, 10 and 10;
// the program ends with a verdict on each. The fold levels of the lines off
// screen are handed over in idle time after a first styling; how long that
// takes after a Replace All is printed beside it (idle_fold_ms) and is not
// part of the ratio.
// Without the samples a generated T-SQL mix of the same sizes is used.
// Run by hand: build-release/bench/bench_editor_frame.

#include "compare/BaseClasses.h"
#include "compare/DifferenceImages.h"
#include "compare/MsDBKelvaneConsts.h"
#include "compare/MsDBKelvaneOptions.h"
#include "gui/BaseQuenAppConsts.h"
#include "gui/CommonClasses.h"
#include "gui/EditFrame.h"
#include "gui/GlobalDm.h"
#include "gui/GuiHooks.h"
#include "gui/KeyMapping.h"
#include "gui/OptClasses.h"
#include "gui/SQLUniMemo.h"
#include "gui/SearchEngine.h"
#include "gui/vtDialogs.h"
#include "platform/KeyStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QStyleFactory>
#include <QTemporaryDir>

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

using SB = QsciScintillaBase;

class TBenchClasses : public TBaseClasses
{
public:
    TConnectionPrefsClass GetConnectionPrefsClass() const override { return {}; }
    TAssignPrefsClass GetAssignPrefsClass() const override { return {}; }
    TkvlDatabaseItemClass GetDatabaseItemClass() const override { return {}; }
    TScriptExecuterClass GetScriptExecuterClass() const override { return {}; }
    TMetaRepositoryClass GetRepositoryClass() const override { return {}; }
    TkvlCompareOptionsClass GetCompareOptionsClass() const override
    {
        return [] { return std::unique_ptr<TkvlCompareOptions>(new TnewMsCompareOptions()); };
    }
    TBaseProjectOptionsClass GetProjectOptionsClass() const override { return {}; }
    TMetaDatabaseClass GetDatabaseClass() const override { return {}; }
    const TBaseCompareConsts *GetCompareConstsClass() const override { return TMsCompareConsts::Instance(); }
    THostClass GetHostClass() const override { return {}; }
    bool HasTransactions() const override { return true; }
    bool SameServerVersion(TMetaDatabase *, TMetaDatabase *) const override { return true; }
};

QString GeneratedMix(qsizetype units)
{
    const char *lines[] = {
        "CREATE PROCEDURE dbo.p%1 @id int, @name nvarchar(40) AS",
        "BEGIN",
        "  SET NOCOUNT ON; -- die üblichen Zeilen, 日本語",
        "  SELECT o.OrderID, c.CompanyName AS Name FROM dbo.Orders o",
        "    JOIN dbo.Customers c ON c.CustomerID = o.CustomerID WHERE o.Freight > 12.5",
        "  UPDATE t SET x = N'it''s', y = 0x1F WHERE [Order Details].id = @id",
        "END",
        "GO",
    };
    QString all;
    for (int i = 0; all.size() < units; ++i)
        all += QString::fromUtf8(lines[i % 8]).replace(QStringLiteral("%1"), QString::number(i)) +
               QStringLiteral("\r\n");
    return all;
}

// The sample once (about 1 MB) or repeated to 50 MB.
const QString &SampleOnce()
{
    static const QString one = [] {
        const QString dir = qEnvironmentVariable("KV_SAMPLES_DIR", QStringLiteral(KV_SAMPLES_DIR));
        QFile f(QDir(dir).filePath(QStringLiteral("instnwnd.sql")));
        QString text;
        if (f.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(f.readAll());
        if (text.isEmpty())
            text = GeneratedMix(1024 * 1024);
        if (!text.endsWith(QLatin1Char('\n')))
            text += QStringLiteral("\r\n");
        return text;
    }();
    return one;
}

const QString &Script(bool large)
{
    if (!large)
        return SampleOnce();
    static const QString fifty = [] {
        QString all;
        all.reserve(50 * 1024 * 1024 + SampleOnce().size());
        while (all.size() < 50 * 1024 * 1024)
            all += SampleOnce();
        return all;
    }();
    return fifty;
}

// The application's globals and one shown frame.
struct TFrameBench {
    QTemporaryDir config;
    TdmGlobal *dm = nullptr;
    TsqlCommands table;
    TSearchInfos infos;
    TSearchInfo search;
    std::unique_ptr<TEditFrame> frame;
    int loaded = -1;

    TFrameBench()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        kv::KeyStoreTesting::ForgetAll();
        InstallGlobalClasses(std::make_unique<TBenchClasses>());
        InitCompareCaptions(TMsCompareConsts::Instance());
        AppSettings = new TAppSettings();
        AppSettings->FillDefaultKeyTemplates();
        InitializeGuiLayer();
        dm = new TdmGlobal();
        BuildEditorCommands(table);
        SetEditorCommands(&table);
        SetGlobalSearchInfos(&infos);
        // Messages (the count of replacements) are answered at once.
        SetDialogAnswerer([](TDialogQuestion &) { return int(mrOk); });
        frame = std::make_unique<TEditFrame>();
        frame->resize(1000, 800);
        // The dialogs answer with the settings the benchmark chose.
        frame->SearchEngine()->OnFindDialog = [this](TSearchingEngine *) {
            infos.Find = search;
            return true;
        };
        frame->SearchEngine()->OnReplaceDialog = [this](TSearchingEngine *, const QString &, bool) {
            infos.Replace = search;
            return true;
        };
        frame->show();
        Memo()->setFocus();
        QApplication::processEvents();
    }
    ~TFrameBench()
    {
        SetDialogAnswerer(nullptr);
        frame.reset();
        SetGlobalSearchInfos(nullptr);
        SetEditorCommands(nullptr);
        delete dm;
    }
    TSQLUniMemo *Memo() const { return frame->smmEdit; }

    void Load(bool large)
    {
        if (loaded == int(large))
            return;
        Memo()->setText(Script(large));
        Memo()->SendScintilla(SB::SCI_EMPTYUNDOBUFFER);
        QApplication::processEvents();
        loaded = int(large);
    }
    // Lets the idle time hand the fold levels off screen over.
    void FinishIdleFolding()
    {
        while (Memo()->SyntaxAnalyzer() && Memo()->SyntaxAnalyzer()->FoldingPending(Memo()))
            QApplication::processEvents();
    }
    // Restores the loaded text after an edit.
    void UndoAll()
    {
        while (Memo()->isUndoAvailable())
            Memo()->undo();
        QApplication::processEvents();
    }
    // The first key after a jump moves Scintilla's gap to the caret (a copy
    // of the text in between); one key typed and taken back before the
    // measure leaves that out of the cost of a key.
    void WarmUpAtCaret()
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(Memo(), &press);
        QApplication::processEvents();
        Memo()->undo();
        QApplication::processEvents();
    }
    // Nine keys typed at the caret, events processed after each, and the
    // frame's idle update; returns the milliseconds per key.
    double TypeKeys()
    {
        static const QString keys = QStringLiteral("SELECT 1 ");
        QElapsedTimer t;
        t.start();
        for (QChar c : keys) {
            const int key = c == QLatin1Char(' ') ? int(Qt::Key_Space) : int(c.toUpper().unicode());
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
            QApplication::sendEvent(Memo(), &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
            QApplication::sendEvent(Memo(), &release);
            QApplication::processEvents();
            frame->FrameActionsUpdate();
        }
        return double(t.nsecsElapsed()) / 1e6 / double(keys.size());
    }
    void SetUpSearch(const QString &find, const QString &replace)
    {
        search.FindText = find;
        search.ReplaceText = replace;
        search.Options = 0; // as the dialogs start: case-insensitive
        search.Origin = true;
        search.Scope = false;
        search.Direction = false;
        search.ModalResult = mrAll;
    }
};

// Made at the first use, freed before the application object.
std::unique_ptr<TFrameBench> g_bench;

// The ratio of each benchmark and size, for the verdicts at the end.
struct TGoal {
    std::string what;
    double limit;
    double ratio;
};
std::vector<TGoal> &Goals()
{
    static std::vector<TGoal> goals;
    return goals;
}
void Verdict(bool large, std::string what, double limit, double ratio)
{
    Goals().push_back({what + (large ? ", 50 MB" : ", 1 MB"), limit, ratio});
}

TFrameBench &Bench()
{
    if (!g_bench)
        g_bench = std::make_unique<TFrameBench>();
    return *g_bench;
}

void Report(benchmark::State &state, bool large)
{
    state.counters["script_Munits"] = double(Script(large).size()) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = bench::PeakMegabytes();
}

// Arg 0: caret position (0 start, 1 middle, 2 end); arg 1: 1 for 50 MB.
void BM_TypedKey(benchmark::State &state)
{
    TFrameBench &b = Bench();
    const bool large = state.range(1) != 0;
    b.Load(large);
    TSQLUniMemo *memo = b.Memo();
    const int where = int(state.range(0));
    double keyMs = 0, startMs = 0;
    for (auto _ : state) {
        memo->SetCaretPos(0);
        QApplication::processEvents();
        b.FinishIdleFolding();
        b.WarmUpAtCaret();
        startMs += b.TypeKeys();
        b.UndoAll();
        const int length = memo->TextLength();
        memo->SetCaretPos(where == 0 ? 0 : where == 1 ? memo->LineStartPos(memo->lines() / 2) : length);
        // The jump styles the text up to the new screen, and the fold
        // levels off screen follow in idle time; that is the lexer's work,
        // not the key's.
        QApplication::processEvents();
        b.FinishIdleFolding();
        b.WarmUpAtCaret();
        const double ms = b.TypeKeys();
        keyMs += ms;
        state.SetIterationTime(ms / 1000.0);
        b.UndoAll();
    }
    const double n = double(state.iterations());
    state.counters["key_ms"] = keyMs / n;
    state.counters["start_key_ms"] = startMs / n;
    state.counters["ratio"] = keyMs / std::max(startMs, 1e-9);
    if (where != 0)
        Verdict(large,
                std::string("a key ") + (where == 1 ? "in the middle" : "at the end") +
                    " against one at the start",
                2, keyMs / std::max(startMs, 1e-9));
    Report(state, large);
}
BENCHMARK(BM_TypedKey)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"caret", "large"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

const QString kWord = QStringLiteral("Orders");

void BM_ShowAll(benchmark::State &state)
{
    TFrameBench &b = Bench();
    const bool large = state.range(0) != 0;
    b.Load(large);
    b.SetUpSearch(kWord, QString());
    TSQLUniMemo *memo = b.Memo();
    double showMs = 0, plainMs = 0;
    int hits = 0;
    for (auto _ : state) {
        memo->SetCaretPos(0);
        QElapsedTimer t;
        t.start();
        b.frame->SearchEngine()->Find();
        QApplication::processEvents();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        showMs += ms;
        state.SetIterationTime(ms / 1000.0);
        hits = memo->SearchMarkCount();
        t.restart();
        const QString text = memo->text();
        int count = 0;
        for (qsizetype at = text.indexOf(kWord, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(kWord, at + kWord.size(), Qt::CaseInsensitive))
            ++count;
        benchmark::DoNotOptimize(count);
        plainMs += double(t.nsecsElapsed()) / 1e6;
        memo->ClearSearchMarks();
    }
    const double n = double(state.iterations());
    state.counters["hits"] = hits;
    state.counters["show_all_ms"] = showMs / n;
    state.counters["indexOf_ms"] = plainMs / n;
    state.counters["ratio"] = showMs / std::max(plainMs, 1e-9);
    Verdict(large, "Show All against a QString::indexOf loop", 10, showMs / std::max(plainMs, 1e-9));
    Report(state, large);
}
BENCHMARK(BM_ShowAll)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("large")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_ReplaceAll(benchmark::State &state)
{
    TFrameBench &b = Bench();
    const bool large = state.range(0) != 0;
    b.Load(large);
    const QString replacement = QStringLiteral("Orderz");
    b.SetUpSearch(kWord, replacement);
    TSQLUniMemo *memo = b.Memo();
    double replaceMs = 0, plainMs = 0, repaintMs = 0, idleMs = 0;
    for (auto _ : state) {
        memo->SetCaretPos(0);
        QElapsedTimer t;
        t.start();
        b.frame->SearchEngine()->Replace();
        const double callMs = double(t.nsecsElapsed()) / 1e6;
        QApplication::processEvents();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        replaceMs += ms;
        repaintMs += ms - callMs;
        state.SetIterationTime(ms / 1000.0);
        t.restart();
        b.FinishIdleFolding();
        idleMs += double(t.nsecsElapsed()) / 1e6;
        b.UndoAll();
        QString text = memo->text();
        t.restart();
        text.replace(kWord, replacement, Qt::CaseInsensitive);
        benchmark::DoNotOptimize(text.size());
        plainMs += double(t.nsecsElapsed()) / 1e6;
    }
    const double n = double(state.iterations());
    state.counters["replace_all_ms"] = replaceMs / n;
    // of which the repaint that follows (restyling up to the last hit)
    state.counters["repaint_ms"] = repaintMs / n;
    state.counters["replace_ms"] = plainMs / n;
    state.counters["idle_fold_ms"] = idleMs / n;
    state.counters["ratio"] = replaceMs / std::max(plainMs, 1e-9);
    Verdict(large, "Replace All against QString::replace", 10, replaceMs / std::max(plainMs, 1e-9));
    Report(state, large);
}
BENCHMARK(BM_ReplaceAll)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("large")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_bench.reset();
    for (const TGoal &g : Goals())
        std::printf("target: %s <= %.0fx: %.2fx %s\n", g.what.c_str(), g.limit, g.ratio,
                    g.ratio <= g.limit ? "met" : "MISSED");
    return 0;
}
