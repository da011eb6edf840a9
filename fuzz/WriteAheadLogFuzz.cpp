// Feeds arbitrary bytes, as a damaged or crafted log beside an album file would hold them,
// to the reader of write-ahead log commits. Every read ends in a list or an exception; the
// commits it finds end on frame boundaries inside the file, in order.

#include "platform/sql/WriteAheadLog.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.db-wal"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    platform::sql::LogCommits commits;
    try {
        commits = platform::sql::ReadLogCommits(file);
    } catch (const std::exception&) {
        return 0;
    }
    if (commits.Ends.empty())
        return 0;
    const int64_t frame = 24 + int64_t(commits.PageSize);
    int64_t last = 32;
    for (int64_t end : commits.Ends) {
        if (end <= last || end > int64_t(size) || (end - 32) % frame != 0)
            std::abort();
        last = end;
    }
    return 0;
}
