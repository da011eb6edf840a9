// Writes to a local album until it is killed, for the tests of writes cut off by a kill.
//
//   dblocal_testwriter write <album file> <seed> <source picture>
//     adds pictures (title, image copied into the album, thumbnail) and routes with
//     batches of waypoints, and prints one line for each change once it is committed:
//     "picture <id> <title>" or "route <id> <waypoint count>".
//   dblocal_testwriter batches <album file> <seed> <source picture>
//     runs commands in update brackets (one store transaction each): every command adds
//     four pictures "b<seed>-<n>-<k>" as the album's last added set (the previous set
//     forgotten), moves the positions of the pictures of the command before, and deletes
//     for good one picture of an earlier command. Before a command it
//     prints "deleting <id>" for the picture it is going to delete, and before its end
//     "committing <n>"; once the command is
//     committed, in one write, "picture <id> <title>" for each added picture, "deleted
//     <id>" and "batch <n>".
//   With DBLOCAL_TESTWRITER_KILL_AT_SYNC=<n> in its environment the writer kills itself
//   right after the n-th sync of the album file's write-ahead log: a commit over both
//   database files has then reached the album file and not yet the thumbnail file.
//   dblocal_testwriter hold <album file>
//     changes the album's name and adds a large thumbnail in one transaction over both
//     database files, so big that the engine writes part of it into the files, prints
//     "held" and waits, the transaction open, to be killed.

#include "model/tests/support/FakeHost.h"
#include "model/OrvelaLists.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"
#include "platform/sql/SqlQuery.h"

#include <QByteArray>
#include <QString>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <random>
#include <vector>
#include <unistd.h>

namespace {

const int killAtSync = [] {
    const char* v = std::getenv("DBLOCAL_TESTWRITER_KILL_AT_SYNC");
    return v ? std::atoi(v) : 0;
}();
int albumLogSyncs = 0;

void AfterSync(int fd)
{
    if (killAtSync <= 0)
        return;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return;
    path[n] = 0;
    static const char suffix[] = "/Album.db-wal";
    constexpr size_t len = sizeof suffix - 1;
    if (size_t(n) >= len && std::strcmp(path + n - len, suffix) == 0 && ++albumLogSyncs == killAtSync)
        ::raise(SIGKILL);
}

template <typename F>
F Next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

// The engine's syncs pass through here (the program's definitions come before the C library's).
extern "C" int fdatasync(int fd)
{
    static const auto real = Next<int (*)(int)>("fdatasync");
    const int r = real(fd);
    AfterSync(fd);
    return r;
}

extern "C" int fsync(int fd)
{
    static const auto real = Next<int (*)(int)>("fsync");
    const int r = real(fd);
    AfterSync(fd);
    return r;
}

namespace {

// Thumbnails of a few kilobytes, so that pictures write both database files.
class TWriterClient : public TFakeClient {
public:
    void CreateThumbnail(uint8_t, const QString&, const Variant&, IStream* Stream, int, const QString&, int, uint8_t,
                         WordBool, int& ThumbSize, int& DataSize, int& Width, int& Height, int& Res,
                         int& Bits) override
    {
        ++counter_;
        const QByteArray bytes(4096 + int(counter_ % 7) * 512, char('a' + counter_ % 26));
        ULONG written = 0;
        Stream->Write(bytes.constData(), ULONG(bytes.size()), &written);
        ThumbSize = int(written);
        DataSize = 64 * 48 * 3;
        Width = 64;
        Height = 48;
        Res = 96;
        Bits = 24;
    }

private:
    unsigned counter_ = 0;
};

void Report(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

int Write(const QString& albumFile, unsigned seed, const QString& source)
{
    ComPtr<TWriterClient> client(new TWriterClient());
    QString warnings;
    auto album = TOrvelaDatabaseNX::OpenLocalAlbum(albumFile, QString(), warnings, client.Get(), nullptr, 3, false);
    std::mt19937 rng(seed);
    ComPtr<IOrvelaPictures> pictures = album->GetPictures();
    ComPtr<IOrvelaRoutes> routes = album->GetRoutes();
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("s%1-%2").arg(seed).arg(n);
        if (rng() % 3 != 0) {
            ComPtr<IOrvelaPicture> p = pictures->Add(picSingle);
            p->SetAttribute(QStringLiteral("Title"), Variant(name));
            p->SetImage(source, QStringLiteral("{b96b3cae-0728-11d3-9d7b-0000f81ef32e}"), WordTrue, WordFalse);
            Report(QStringLiteral("picture %1 %2").arg(p->GetId()).arg(name));
        } else {
            ComPtr<IOrvelaRoute> route = routes->AddNamed(name);
            ComPtr<IOrvelaWaypoints> points = route->GetWaypoints();
            const int count = 5 + int(rng() % 60);
            points->BeginUpdate();
            for (int i = 0; i < count; ++i)
                points->Add(QStringLiteral("%1/%2").arg(name).arg(i), QString(), 47.0 + i * 1e-4, 11.0 + i * 1e-4,
                            500.0 + i, 45000.0 + i / 1440.0);
            points->EndUpdate();
            Report(QStringLiteral("route %1 %2").arg(route->GetId()).arg(count));
        }
    }
}

int Batches(const QString& albumFile, unsigned seed, const QString& source)
{
    ComPtr<TWriterClient> client(new TWriterClient());
    QString warnings;
    auto album = TOrvelaDatabaseNX::OpenLocalAlbum(albumFile, QString(), warnings, client.Get(), nullptr, 3, false);
    std::mt19937 rng(seed);
    ComPtr<IOrvelaPictures> pictures = album->GetPictures();
    std::vector<int> earlier, previous;
    for (int n = 1;; ++n) {
        int victim = 0;
        if (earlier.size() > 4) {
            const size_t at = rng() % earlier.size();
            victim = earlier[at];
            earlier.erase(earlier.begin() + qsizetype(at));
            Report(QStringLiteral("deleting %1").arg(victim));
        }
        QString done;
        std::vector<int> added;
        album->BeginUpdate();
        // As an import begins: the previous "Last read" set goes in the command's commit.
        album->ClearLastAdded();
        for (int k = 1; k <= 4; ++k) {
            const QString title = QStringLiteral("b%1-%2-%3").arg(seed).arg(n).arg(k);
            ComPtr<IOrvelaPicture> p = pictures->Add(picSingle);
            p->SetAttribute(QStringLiteral("Title"), Variant(title));
            p->SetImage(source, QStringLiteral("{b96b3cae-0728-11d3-9d7b-0000f81ef32e}"), WordTrue, WordFalse);
            added.push_back(p->GetId());
            done += QStringLiteral("picture %1 %2\n").arg(p->GetId()).arg(title);
        }
        {
            // The batched position write, one value for all, as "Calculate coordinates" writes.
            ComPtr<TOrvelaIntList> ids = TOrvelaIntList::Create();
            for (int id : previous)
                ids->Add(id);
            ComPtr<TOrvelaFloatList> lat = TOrvelaFloatList::Create();
            ComPtr<TOrvelaFloatList> lon = TOrvelaFloatList::Create();
            lat->Add(47.0 + n * 1e-4);
            lon->Add(11.0 + n * 1e-4);
            pictures->SetPositionBatch(ids.Get(), lat.Get(), lon.Get());
        }
        if (victim > 0) {
            ComPtr<IOrvelaPictures> one = pictures->Clone(WordFalse);
            one->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(victim)));
            if (ComPtr<IOrvelaPicture> p = one->First())
                p->Delete(WordTrue);
            done += QStringLiteral("deleted %1\n").arg(victim);
        }
        Report(QStringLiteral("committing %1").arg(n));
        album->EndUpdate();
        done += QStringLiteral("batch %1").arg(n);
        Report(done);
        earlier.insert(earlier.end(), previous.begin(), previous.end());
        previous = added;
    }
}

int Hold(const QString& albumFile)
{
    QString warnings;
    auto album = TOrvelaDatabaseNX::OpenLocalAlbum(albumFile, QString(), warnings, nullptr, nullptr, 0, false);
    platform::sql::Database& db = album->Store().Db();
    // A small page cache makes the engine write changed pages into the files before the
    // commit, behind the journal that holds their old content.
    db.Execute(QStringLiteral("PRAGMA main.cache_size = 8; PRAGMA thumbnails.cache_size = 8"));
    platform::sql::Transaction t(db);
    db.Execute(QStringLiteral("UPDATE Album SET Name = 'half written'"));
    platform::sql::Query keyword(db, QStringLiteral("INSERT INTO Keywords (Keyword, RefCount) VALUES (:k, 1)"));
    for (int i = 0; i < 3000; ++i) {
        keyword.Bind(QStringLiteral("k"), QStringLiteral("keyword %1 of a transaction cut off").arg(i));
        keyword.ExecSQL();
    }
    db.Execute(QStringLiteral("INSERT INTO Thumbnails (Thumbnail, ThumbDataSize) VALUES (zeroblob(2000000), 1)"));
    Report(QStringLiteral("held"));
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
        if (mode == u"write" && argc == 5)
            return Write(QString::fromLocal8Bit(argv[2]), unsigned(std::stoul(argv[3])), QString::fromLocal8Bit(argv[4]));
        if (mode == u"batches" && argc == 5)
            return Batches(QString::fromLocal8Bit(argv[2]), unsigned(std::stoul(argv[3])),
                           QString::fromLocal8Bit(argv[4]));
        if (mode == u"hold" && argc == 3)
            return Hold(QString::fromLocal8Bit(argv[2]));
    } catch (const Exception& e) {
        std::fprintf(stderr, "dblocal_testwriter: %s\n", e.Message().toUtf8().constData());
        return 1;
    }
    std::fprintf(stderr, "usage: dblocal_testwriter write|batches <album> <seed> <picture> | hold <album>\n");
    return 2;
}
