// Feeds arbitrary bytes to the file cache's index reader, as a damaged or crafted
// "index.dat" would reach it. Every read ends in entries or an exception; accepted entries
// have a known kind, sizes that add up without overflow and only plain names, so no entry
// can lead a path out of the cache folder; written again, they read back the same.

#include "modules/dbserver/ServerFileCache.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

using orvelasrv::TFileCache;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::vector<TFileCache::TIndexEntry> entries;
    try {
        entries = TFileCache::ReadIndex(bytes);
    } catch (const std::exception&) {
        return 0;
    }
    int64_t total = 0;
    for (const TFileCache::TIndexEntry& e : entries) {
        if (e.Kind > 2 || e.Size < 0 || __builtin_add_overflow(total, e.Size, &total))
            std::abort();
        if (e.Kind == 1 && (!e.FolderName.endsWith(QLatin1Char('/')) || !TFileCache::IsPlainName(e.FolderName.chopped(1))))
            std::abort();
        if (e.Kind == 2 && !TFileCache::IsPlainName(e.FileName))
            std::abort();
        for (const QString& f : e.Files)
            if (!TFileCache::IsPlainName(f))
                std::abort();
    }
    const std::vector<TFileCache::TIndexEntry> again = TFileCache::ReadIndex(TFileCache::WriteIndex(entries));
    if (again.size() != entries.size())
        std::abort();
    for (size_t i = 0; i < again.size(); ++i) {
        const auto& a = entries[i];
        const auto& b = again[i];
        if (a.Key != b.Key || a.Kind != b.Kind || a.Size != b.Size || a.FolderName != b.FolderName ||
            a.Files != b.Files || a.FileName != b.FileName ||
            (a.Stamp != b.Stamp && !(a.Stamp != a.Stamp && b.Stamp != b.Stamp)))
            std::abort();
    }
    return 0;
}
