// Highlighting a 50 MB script in an offscreen editor with the SQL lexer:
// loading, styling the whole text, styling and painting the last screen
// after a jump to the end of a freshly loaded copy, and one character typed
// in the middle up to the repainted screen (with the bytes the lexer
// restyled for it, and the same keystroke in an editor without a lexer).
// The script is the Northwind install script repeated to 50 MB when the
// samples are present, a generated T-SQL mix otherwise. Every benchmark
// reports the peak resident memory; times are wall time. Run by hand:
// build/bench/bench_highlight_script (KV_SAMPLES_DIR in the environment
// overrides the samples folder).

#include "gui/SQLUniSyn.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{

using SB = QsciScintillaBase;
constexpr qsizetype kTargetBytes = 50 * 1024 * 1024;

QByteArray GeneratedMix()
{
    const char *lines[] = {
        "CREATE PROCEDURE dbo.p%1 @id int, @name nvarchar(40) AS",
        "BEGIN",
        "  SET NOCOUNT ON; -- the usual start",
        "  SELECT o.OrderID, c.CompanyName AS Name, COUNT(*) n, 1.5e3 FROM dbo.Orders o",
        "    JOIN dbo.Customers c ON c.CustomerID = o.CustomerID WHERE o.Freight > 12.5",
        "  UPDATE t SET x = 'it''s', y = 0x1F WHERE [Order Details].id = @id",
        "  /* a comment over",
        "     two lines */ IF @@ERROR <> 0 BEGIN ROLLBACK END",
        "  SELECT CASE WHEN getdate() > 0 THEN 1 ELSE 0 END FROM (SELECT 1 z) d",
        "END",
        "GO",
    };
    QByteArray all;
    all.reserve(kTargetBytes + 4096);
    for (int i = 0; all.size() < kTargetBytes; ++i)
        all += QByteArray(lines[i % 11]).replace("%1", QByteArray::number(i)) + '\n';
    return all;
}

const QByteArray &Script()
{
    static const QByteArray script = [] {
        const QString dir = qEnvironmentVariable("KV_SAMPLES_DIR", QStringLiteral(KV_SAMPLES_DIR));
        QFile f(QDir(dir).filePath(QStringLiteral("instnwnd.sql")));
        QByteArray one;
        if (f.open(QIODevice::ReadOnly))
            one = f.readAll();
        if (one.isEmpty())
            return GeneratedMix();
        if (!one.endsWith('\n'))
            one += '\n';
        QByteArray all;
        all.reserve(kTargetBytes + one.size());
        while (all.size() < kTargetBytes)
            all += one;
        return all;
    }();
    return script;
}

struct TEditor {
    std::unique_ptr<QsciScintilla> editor = std::make_unique<QsciScintilla>();
    TSQLUniSyn *lexer = nullptr;

    // withLexer false: the bare editor component, the baseline of a keystroke.
    explicit TEditor(bool withLexer = true)
    {
        editor->setUtf8(true);
        if (withLexer) {
            lexer = new TSQLUniSyn(editor.get());
            lexer->SetServerType(KvMetaTypes::sqlMSSQL2K);
            editor->setLexer(lexer);
        }
        editor->setFolding(QsciScintilla::BoxedTreeFoldStyle);
        editor->resize(1000, 800);
    }
    // Loads without an undo record of the whole text.
    void Load(const QByteArray &bytes)
    {
        editor->SendScintilla(SB::SCI_SETUNDOCOLLECTION, 0UL);
        editor->SendScintilla(SB::SCI_SETTEXT, 0UL, bytes.constData());
        editor->SendScintilla(SB::SCI_SETUNDOCOLLECTION, 1UL);
        editor->SendScintilla(SB::SCI_EMPTYUNDOBUFFER);
    }
    void Paint()
    {
        editor->viewport()->repaint();
        QCoreApplication::processEvents();
    }
    qint64 ShownBytes() const
    {
        const qint64 first = editor->SendScintilla(SB::SCI_GETFIRSTVISIBLELINE);
        const qint64 lines = editor->SendScintilla(SB::SCI_LINESONSCREEN);
        const qint64 from = editor->SendScintilla(SB::SCI_POSITIONFROMLINE, (unsigned long)first);
        const qint64 to = editor->SendScintilla(SB::SCI_POSITIONFROMLINE, (unsigned long)(first + lines + 1));
        return (to < 0 ? editor->SendScintilla(SB::SCI_GETLENGTH) : to) - from;
    }
};

void Report(benchmark::State &state)
{
    state.counters["script_MB"] = double(Script().size()) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = bench::PeakMegabytes();
}

void BM_Load(benchmark::State &state)
{
    const QByteArray &script = Script();
    for (auto _ : state) {
        TEditor e;
        e.Load(script);
        benchmark::DoNotOptimize(e.editor->SendScintilla(SB::SCI_GETLENGTH));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * script.size());
    Report(state);
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_StyleWholeDocument(benchmark::State &state)
{
    TEditor e;
    e.Load(Script());
    for (auto _ : state) {
        e.editor->SendScintilla(SB::SCI_STARTSTYLING, 0UL, 0L);
        e.editor->SendScintilla(SB::SCI_COLOURISE, 0UL, -1L);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Script().size());
    Report(state);
}
BENCHMARK(BM_StyleWholeDocument)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_JumpToEndAndPaint(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        TEditor e;
        e.Load(Script());
        e.editor->show();
        e.Paint();
        e.lexer->ResetStyledBytes();
        state.ResumeTiming();
        e.editor->SendScintilla(SB::SCI_DOCUMENTEND);
        e.Paint();
        state.PauseTiming();
        state.counters["restyled_MB"] = double(e.lexer->StyledBytes()) / (1024.0 * 1024.0);
        e.editor->hide();
        state.ResumeTiming();
    }
    Report(state);
}
BENCHMARK(BM_JumpToEndAndPaint)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// One character typed in the middle of a styled, shown text, up to the
// repainted screen, in an editor with our lexer and, alternately in the same
// run, in one without a lexer: most of a keystroke's time is the editor
// component's own, so the lexer's cost is the difference of the two. With
// masked=1 the insert and delete notifications are off, as the editor
// control sets them. The reported time is the lexer's editor; the counters
// give the medians of both and their difference.
void BM_TypeInTheMiddle(benchmark::State &state)
{
    TEditor withLexer(true);
    TEditor bare(false);
    for (TEditor *e : {&withLexer, &bare}) {
        e->Load(Script());
        e->editor->show();
        const long middleLine = long(e->editor->SendScintilla(SB::SCI_GETLINECOUNT)) / 2;
        e->editor->SendScintilla(SB::SCI_GOTOLINE, (unsigned long)middleLine);
        e->editor->SendScintilla(SB::SCI_COLOURISE, 0UL, -1L);
        e->Paint();
        if (state.range(0))
            e->editor->SendScintilla(SB::SCI_SETMODEVENTMASK,
                                     (unsigned long)(SB::SC_MODEVENTMASKALL &
                                                     ~(SB::SC_MOD_INSERTTEXT | SB::SC_MOD_DELETETEXT |
                                                       SB::SC_MOD_BEFOREINSERT | SB::SC_MOD_BEFOREDELETE)));
    }
    const auto keystroke = [](TEditor &e) {
        QElapsedTimer timer;
        timer.start();
        e.editor->SendScintilla(SB::SCI_ADDTEXT, 1UL, "x");
        e.Paint();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        e.editor->SendScintilla(SB::SCI_DELETEBACK);
        e.Paint();
        return ms;
    };
    std::vector<double> ours, baseline;
    qint64 restyled = 0;
    for (auto _ : state) {
        withLexer.lexer->ResetStyledBytes();
        // The order alternates so that neither editor always goes first.
        if (ours.size() % 2 == 0) {
            ours.push_back(keystroke(withLexer));
            restyled = withLexer.lexer->StyledBytes();
            baseline.push_back(keystroke(bare));
        } else {
            baseline.push_back(keystroke(bare));
            withLexer.lexer->ResetStyledBytes();
            ours.push_back(keystroke(withLexer));
        }
        state.SetIterationTime(ours.back() / 1e3);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double o = median(ours), b = median(baseline);
    state.counters["lexer_ms"] = o;
    state.counters["no_lexer_ms"] = b;
    state.counters["lexer_cost_ms"] = o - b;
    state.counters["restyled_bytes"] = double(restyled);
    state.counters["shown_bytes"] = double(withLexer.ShownBytes());
    Report(state);
}
BENCHMARK(BM_TypeInTheMiddle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(7)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
