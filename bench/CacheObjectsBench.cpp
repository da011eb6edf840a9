// Bookkeeping cost of the object loader as the thumbnail view uses it: requests, locks and
// look-ups among 20,000 cached thumbnails, churn through a small budget, and the time from
// requesting a page of 60 thumbnails to having them loaded in the background.

#include "common/base/CacheObjects.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kEntries = 20000;
constexpr uint64_t kThumbSize = 16 * 1024;

struct TThumb : TObject {};

// A loader with one class whose Load makes a small object of kThumbSize bytes.
struct TBenchLoader {
    explicit TBenchLoader(uint8_t percent = 100, uint64_t physical = uint64_t(kEntries) * kThumbSize * 2)
    {
        loader = TObjectLoader::CreateWithPercentage(percent, nullptr, physical);
        cls = loader->RegisterClass(nullptr, nullptr, [](TObject*, TObjLoadParams& p) {
            p.Object = std::make_unique<TThumb>();
            p.Size = kThumbSize;
        }, 1, false, false, false);
    }
    // Loads the keys on this thread, which is much faster than the idle load thread.
    void Preload(const std::vector<Variant>& keys)
    {
        for (const Variant& k : keys) {
            loader->GetObject(cls, k, true);
            loader->UnlockObject(cls, k);
        }
    }
    ComPtr<IObjectLoader> loader;
    uint16_t cls = 0;
};

std::vector<Variant> IntKeys(int n, int offset = 0)
{
    std::vector<Variant> keys;
    keys.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
        keys.emplace_back(int32_t(offset + i * 7 + 1));
    return keys;
}

std::vector<Variant> StringKeys(int n)
{
    std::vector<Variant> keys;
    keys.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
        keys.emplace_back(QStringLiteral("C:/Bilder/Urlaub %1/IMG_%2.JPG").arg(i % 50).arg(i, 5, 10, QLatin1Char('0')));
    return keys;
}

std::vector<std::size_t> Probes(std::size_t n)
{
    std::mt19937 rng(42);
    std::vector<std::size_t> probes(4096);
    for (auto& p : probes)
        p = rng() % n;
    return probes;
}

void BM_RequestCancel(benchmark::State& state)
{
    TBenchLoader b;
    const auto keys = state.range(0) ? StringKeys(kEntries) : IntKeys(kEntries);
    b.Preload(keys);
    const auto probes = Probes(keys.size());
    std::size_t i = 0;
    for (auto _ : state) {
        const Variant& k = keys[probes[i++ % probes.size()]];
        benchmark::DoNotOptimize(b.loader->Request(b.cls, k));
        b.loader->CancelRequest(b.cls, k);
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.SetLabel(state.range(0) ? "string keys" : "integer keys");
}
BENCHMARK(BM_RequestCancel)->Arg(0)->Arg(1);

void BM_GetObjectUnlock(benchmark::State& state)
{
    TBenchLoader b;
    const auto keys = state.range(0) ? StringKeys(kEntries) : IntKeys(kEntries);
    b.Preload(keys);
    const auto probes = Probes(keys.size());
    std::size_t i = 0;
    for (auto _ : state) {
        const Variant& k = keys[probes[i++ % probes.size()]];
        benchmark::DoNotOptimize(b.loader->GetObject(b.cls, k, false));
        b.loader->UnlockObject(b.cls, k);
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.SetLabel(state.range(0) ? "string keys" : "integer keys");
}
BENCHMARK(BM_GetObjectUnlock)->Arg(0)->Arg(1);

void BM_IsLoaded(benchmark::State& state)
{
    TBenchLoader b;
    const auto keys = state.range(0) ? StringKeys(kEntries) : IntKeys(kEntries);
    b.Preload(keys);
    const auto probes = Probes(keys.size());
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(b.loader->IsLoaded(b.cls, keys[probes[i++ % probes.size()]]));
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) ? "string keys" : "integer keys");
}
BENCHMARK(BM_IsLoaded)->Arg(0)->Arg(1);

// 50,000 keys loaded one after the other through a budget of 2,000 thumbnails; the free
// thread evicts meanwhile.
void BM_Churn50000(benchmark::State& state)
{
    const auto keys = IntKeys(50000);
    for (auto _ : state) {
        TBenchLoader b(100, 2000 * kThumbSize);
        b.Preload(keys);
        benchmark::DoNotOptimize(b.loader->GetUsedMemory());
    }
    state.SetItemsProcessed(state.iterations() * 50000);
}
BENCHMARK(BM_Churn50000)->Unit(benchmark::kMillisecond)->Iterations(3);

// From requesting a page of 60 thumbnails to all of them loaded by the load thread, among
// 20,000 cached ones.
void BM_PageOf60(benchmark::State& state)
{
    TBenchLoader b(100, uint64_t(kEntries + 60 * 64) * kThumbSize * 2);
    b.Preload(IntKeys(kEntries));
    int page = 0;
    for (auto _ : state) {
        const auto keys = IntKeys(60, 1000000 + 1000 * page++);
        for (const Variant& k : keys)
            b.loader->Request(b.cls, k);
        for (const Variant& k : keys) {
            while (!b.loader->IsLoaded(b.cls, k))
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        state.PauseTiming();
        for (const Variant& k : keys)
            b.loader->CancelRequest(b.cls, k);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PageOf60)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace
