// The script engine: a design script building an output tree of 1,000 pages of 20 items
// through the registered item and style classes; a 10-million-step arithmetic loop, with the
// same loop in python3 beside it (one process, its start included), and the loop again over a
// Variant, where every step goes through the dynamic operators.

#include "platform/script/tests/ScriptDesignHost.h"

#include <QProcess>

#include <benchmark/benchmark.h>

using namespace scripttest;

namespace {

// Times the script engine on two kinds of work: building objects through registered host classes,
// and a counted loop of integer arithmetic. The design row creates engine and host anew in each
// iteration, registration included, while the loop rows share RunLoop, which compiles once and
// then runs the compiled script repeatedly. The python row runs the same recurrence in a child
// process. Loop results are compared with ExpectedSum, computed natively, and a mismatch ends the
// row with an error.
constexpr int64_t Steps = 10000000;

int64_t ExpectedSum()
{
    // The sum runs 7, 21, 42 and so on. Taking the remainder at each step keeps s + i * 7 below
    // about 71 million, so it fits even a 32-bit integer.
    int64_t s = 0;
    for (int64_t i = 1; i <= Steps; ++i)
        s = (s + i * 7) % 1000003;
    return s;
}

ScriptLimits BigLimits()
{
    ScriptLimits l;
    // About 1.1 trillion statements, far beyond the ten-million-step loop. The cast comes first
    // because shifting a plain int by 40 would overflow.
    l.MaxStatements = int64_t(1) << 40;
    return l;
}

void BM_DesignScript1000Pages(benchmark::State& state)
{
    size_t nodes = 0;
    for (auto _ : state) {
        ScriptEngine engine;
        engine.SetLimits(BigLimits());
        DesignHost host;
        host.FillInput(50);
        host.Register(engine);
        AddDesignVariables(engine, 1000, 50);
        engine.Execute(QLatin1String(DesignScript));
        nodes = host.Output->Count();
        // The page count is tested first, so index 999 is read only when it exists.
        if (host.Output->Children.size() != 1000 || host.Output->Children[999]->Children.size() != 20
            || !host.Messages.isEmpty()) {
            state.SkipWithError("wrong output tree");
            return;
        }
    }
    state.counters["nodes"] = double(nodes); // 1 + 1,000 pages + 20,000 items + 20,000 captions
    state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_DesignScript1000Pages)->Unit(benchmark::kMillisecond)->Iterations(3);

void RunLoop(benchmark::State& state, const char* declaration)
{
    // The first argument is the type of s alone, the second the step count; i stays an Integer in
    // both rows.
    const QString source = QStringLiteral("var i: Integer;\n    s: %1;\nbegin\n  s := 0;\n"
                                          "  for i := 1 to %2 do\n    s := (s + i * 7) mod 1000003;\nend.")
                               .arg(QLatin1String(declaration))
                               .arg(Steps);
    ScriptEngine engine;
    engine.SetLimits(BigLimits());
    // Compiled once; repeated runs give the same sum because the script itself resets s to 0.
    engine.Compile(source);
    for (auto _ : state) {
        engine.Run();
        if (engine.Variable(QStringLiteral("s")).AsInt64() != ExpectedSum()) {
            state.SkipWithError("wrong sum");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * Steps);
}

void BM_ArithmeticLoopScript(benchmark::State& state)
{
    RunLoop(state, "Integer");
}
BENCHMARK(BM_ArithmeticLoopScript)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ArithmeticLoopScriptVariant(benchmark::State& state)
{
    RunLoop(state, "Variant");
}
BENCHMARK(BM_ArithmeticLoopScriptVariant)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ArithmeticLoopPython(benchmark::State& state)
{
    // QString::arg leaves the doubled percent sign as it is, so the replace turns it into Python's
    // modulo afterwards. The range ends at Steps + 1 because Python excludes the end value.
    const QString program = QStringLiteral("s = 0\nfor i in range(1, %1 + 1):\n    s = (s + i * 7) %% 1000003\nprint(s)\n")
                                .arg(Steps)
                                .replace(QStringLiteral("%%"), QStringLiteral("%"));
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("python3"), {QStringLiteral("-c"), program});
        // A python3 that cannot be started also makes the wait return false.
        if (!p.waitForFinished(300000) || p.exitCode() != 0) {
            state.SkipWithError("python3 failed");
            return;
        }
        if (p.readAllStandardOutput().trimmed().toLongLong() != ExpectedSum()) {
            state.SkipWithError("wrong sum");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * Steps);
}
BENCHMARK(BM_ArithmeticLoopPython)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
