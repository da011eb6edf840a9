// Sorted inserts and look-ups of the integer list, as the object loader and the
// thumbnail view use it with tens of thousands of picture ids.

#include "common/base/XClasses.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <random>

static void BM_IntegerListSortedAdd(benchmark::State& state)
{
    std::mt19937_64 rng(42);
    std::vector<int64_t> values(std::size_t(state.range(0)));
    for (auto& v : values)
        v = int64_t(rng());
    for (auto _ : state) {
        std::unique_ptr<TIntegerList> list(TIntegerList::CreateSorted(smAscending));
        for (int64_t v : values)
            list->Add(v);
        benchmark::DoNotOptimize(list->Count());
    }
}
BENCHMARK(BM_IntegerListSortedAdd)->Arg(1000)->Arg(20000);

static void BM_IntegerListIndexOf(benchmark::State& state)
{
    std::unique_ptr<TIntegerList> list(TIntegerList::CreateSorted(smAscending));
    for (int64_t i = 0; i < state.range(0); ++i)
        list->Add(i * 3);
    int64_t probe = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(list->IndexOf(probe));
        probe = (probe + 7) % (state.range(0) * 3);
    }
}
BENCHMARK(BM_IntegerListIndexOf)->Arg(20000);
