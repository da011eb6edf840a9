// The circle search of a vector list, as a click on a vector map runs it: 50,000
// polylines with 1,000,000 vertices in all, spread over a 100 km square, searched with
// small and large circles. Once flat (every polyline a child of the list) and once grouped
// into 500 polyline sets by area, where the sets' boxes prune whole groups. The counters
// give the hits and the heap allocations per search (the result list only).
//
//   build/bench/bench_vectorhittest --benchmark_counters_tabular=true

#include "kartiva/vector/VectorList.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>

namespace {

std::atomic<long> gAllocations{0};

constexpr int kPolyLines = 50000;
constexpr int kVertices = 20; // per polyline: 1,000,000 in all
constexpr double kArea = 100000; // metres
constexpr int kCellsX = 25, kCellsY = 20;

// The same 50,000 random walks, into the list directly or into one polyline set per cell.
std::unique_ptr<TVectorListImpl> MakeList(bool grouped)
{
    auto list = std::make_unique<TVectorListImpl>();
    list->BeginUpdate();
    std::vector<TVectorObjectSetImpl*> cells;
    if (grouped) {
        for (int c = 0; c < kCellsX * kCellsY; ++c)
            cells.push_back(static_cast<TVectorObjectSetImpl*>(list->Add(std::make_unique<TVectorPolyLineSetImpl>())));
        for (TVectorObjectSetImpl* cell : cells)
            cell->BeginUpdate();
    }
    std::mt19937 rng(61);
    std::uniform_real_distribution<double> where(0, kArea), step(-50, 50);
    for (int i = 0; i < kPolyLines; ++i) {
        auto line = std::make_unique<TVectorPolyLineImpl>();
        line->BeginUpdate();
        double x = where(rng), y = where(rng);
        const int cell = std::min(kCellsX - 1, int(x / (kArea / kCellsX))) +
                         kCellsX * std::min(kCellsY - 1, int(y / (kArea / kCellsY)));
        for (int v = 0; v < kVertices; ++v) {
            line->Add(std::make_unique<TVectorPointImpl>(x, y));
            x += step(rng);
            y += step(rng);
        }
        line->EndUpdate();
        (grouped ? *cells[std::size_t(cell)] : static_cast<TVectorObjectSetImpl&>(*list)).Add(std::move(line));
    }
    for (TVectorObjectSetImpl* cell : cells)
        cell->EndUpdate();
    list->EndUpdate();
    return list;
}

TVectorListImpl& List(bool grouped)
{
    static std::unique_ptr<TVectorListImpl> lists[2];
    auto& list = lists[grouped ? 1 : 0];
    if (!list)
        list = MakeList(grouped);
    return *list;
}

// range(0): radius in metres; range(1): 1 grouped into sets, 0 flat.
void BM_FindObjectsInCircle(benchmark::State& state)
{
    TVectorListImpl& list = List(state.range(1) != 0);
    const double radius = double(state.range(0));
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> where(0, kArea);
    long hits = 0, allocations = 0, searches = 0;
    for (auto _ : state) {
        const TDoubleCircle circle{where(rng), where(rng), radius};
        std::vector<int32_t> ids; // a new result each time, as the COM layer makes one
        const long before = gAllocations.load(std::memory_order_relaxed);
        list.FindObjectsInCircle(circle, true, 0, 0, ids);
        allocations += gAllocations.load(std::memory_order_relaxed) - before;
        hits += long(ids.size());
        ++searches;
        benchmark::DoNotOptimize(ids.data());
    }
    state.counters["hits"] = benchmark::Counter(double(hits) / double(searches));
    state.counters["allocs"] = benchmark::Counter(double(allocations) / double(searches));
}

} // namespace

BENCHMARK(BM_FindObjectsInCircle)
    ->ArgNames({"radius", "grouped"})
    ->Args({10, 0})
    ->Args({1000, 0})
    ->Args({20000, 0})
    ->Args({10, 1})
    ->Args({1000, 1})
    ->Args({20000, 1})
    ->Unit(benchmark::kMicrosecond);

// Counts the heap allocations of the searches.
void* operator new(std::size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
