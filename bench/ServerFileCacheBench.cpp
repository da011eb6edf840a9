// The server album's file cache with 20,000 thumbnail entries: finding entries, updating
// them and saving the index. Each row pairs the cache (keys found through a hash; the index
// written to a temporary file, synced and renamed, at most once per interval after changes)
// with the plain scheme (keys searched one by one; the whole index rewritten in place after
// every change, unsynced). Both sides do the same work and their index is read back.

#include "modules/dbserver/ServerFileCache.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

using orvelasrv::TFileCache;
using orvelasrv::TFileCacheEntry;

namespace {

constexpr int kEntries = 20000;
constexpr int kUpdates = 200; // per iteration

QCoreApplication& App()
{
    static int argc = 1;
    static char* argv[] = {const_cast<char*>("bench_serverfilecache"), nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

QString Key(int N) { return QStringLiteral("thm{%1-0000-4000-8000-000000000000}").arg(N, 8, 10, QLatin1Char('0')); }

// The plain scheme: a list searched from the front, rewritten in place after each change.
struct TPlainCache {
    std::vector<TFileCache::TIndexEntry> Entries;
    int Fd = -1;
    ~TPlainCache()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    TFileCache::TIndexEntry* Find(const QString& K)
    {
        for (auto& e : Entries)
            if (e.Key == K)
                return &e;
        return nullptr;
    }
    void Save()
    {
        const QByteArray b = TFileCache::WriteIndex(Entries);
        if (::pwrite(Fd, b.constData(), size_t(b.size()), 0) != b.size())
            std::abort();
    }
};

struct TFilled {
    QTemporaryDir Dir;
    std::unique_ptr<TFileCache> Cache;
    TPlainCache Plain;
    explicit TFilled(int IntervalMs)
    {
        App();
        TFileCache::TOptions o;
        o.BaseFolder = Dir.path();
        o.SaveIntervalMs = 3600 * 1000; // filled without a save per entry
        {
            TFileCache c(QStringLiteral("fill"), o);
            for (int i = 0; i < kEntries; ++i) {
                TFileCacheEntry* e = c.GetEntry(Key(i));
                e->Lock();
                e->GetFileName();
                e->Update(40000 + i);
                e->Unlock();
            }
        }
        o.SaveIntervalMs = IntervalMs;
        Cache = std::make_unique<TFileCache>(QStringLiteral("fill"), o);
        Plain.Entries = TFileCache::ReadIndex([&] {
            QFile f(Cache->IndexFileName());
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }());
        Plain.Fd = ::open(QFile::encodeName(Dir.path() + QStringLiteral("/plain.dat")).constData(), O_RDWR | O_CREAT, 0600);
    }
};

void Check(bool Ok, benchmark::State& State)
{
    if (!Ok)
        State.SkipWithError("wrong result");
}

void BM_GetEntry_Hash(benchmark::State& State)
{
    TFilled f(2000);
    int i = 0;
    for (auto _ : State) {
        TFileCacheEntry* e = f.Cache->GetEntry(Key((i * 7919) % kEntries));
        benchmark::DoNotOptimize(e);
        ++i;
    }
    Check(f.Cache->Count() == kEntries, State);
}
BENCHMARK(BM_GetEntry_Hash);

void BM_GetEntry_Linear(benchmark::State& State)
{
    TFilled f(2000);
    int i = 0;
    for (auto _ : State) {
        TFileCache::TIndexEntry* e = f.Plain.Find(Key((i * 7919) % kEntries));
        benchmark::DoNotOptimize(e);
        ++i;
    }
    Check(int(f.Plain.Entries.size()) == kEntries, State);
}
BENCHMARK(BM_GetEntry_Linear);

// kUpdates updates of existing entries, then the index as it stands on disk.
void BM_Update_HashCoalesced(benchmark::State& State)
{
    TFilled f(2000);
    int i = 0;
    for (auto _ : State) {
        for (int n = 0; n < kUpdates; ++n, ++i) {
            TFileCacheEntry* e = f.Cache->GetEntry(Key((i * 7919) % kEntries));
            e->Lock();
            e->Update(45000 + i);
            e->Unlock();
        }
    }
    f.Cache->Flush();
    State.SetItemsProcessed(State.iterations() * kUpdates);
    QFile idx(f.Cache->IndexFileName());
    idx.open(QIODevice::ReadOnly);
    Check(TFileCache::ReadIndex(idx.readAll()).size() == size_t(kEntries), State);
    State.counters["saves"] = f.Cache->SaveCount();
}
BENCHMARK(BM_Update_HashCoalesced)->Unit(benchmark::kMillisecond);

void BM_Update_LinearRewriteEach(benchmark::State& State)
{
    TFilled f(2000);
    int i = 0;
    int saves = 0;
    for (auto _ : State) {
        for (int n = 0; n < kUpdates; ++n, ++i) {
            TFileCache::TIndexEntry* e = f.Plain.Find(Key((i * 7919) % kEntries));
            e->Size = QFile(f.Cache->Folder() + e->FileName).size();
            e->Stamp = 45000 + i;
            f.Plain.Save();
            ++saves;
        }
    }
    State.SetItemsProcessed(State.iterations() * kUpdates);
    QFile idx(f.Dir.path() + QStringLiteral("/plain.dat"));
    idx.open(QIODevice::ReadOnly);
    Check(TFileCache::ReadIndex(idx.readAll()).size() == size_t(kEntries), State);
    State.counters["saves"] = saves;
}
BENCHMARK(BM_Update_LinearRewriteEach)->Unit(benchmark::kMillisecond);

// One save of the 20,000 entries: crash-safe (temporary file, sync, rename) or in place.
void BM_Save_CrashSafe(benchmark::State& State)
{
    TFilled f(2000);
    for (auto _ : State)
        f.Cache->Save();
    QFile idx(f.Cache->IndexFileName());
    idx.open(QIODevice::ReadOnly);
    Check(TFileCache::ReadIndex(idx.readAll()).size() == size_t(kEntries), State);
}
BENCHMARK(BM_Save_CrashSafe)->Unit(benchmark::kMillisecond);

void BM_Save_InPlace(benchmark::State& State)
{
    TFilled f(2000);
    for (auto _ : State)
        f.Plain.Save();
    QFile idx(f.Dir.path() + QStringLiteral("/plain.dat"));
    idx.open(QIODevice::ReadOnly);
    Check(TFileCache::ReadIndex(idx.readAll()).size() == size_t(kEntries), State);
}
BENCHMARK(BM_Save_InPlace)->Unit(benchmark::kMillisecond);

} // namespace
