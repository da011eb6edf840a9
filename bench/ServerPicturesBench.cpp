// A server album of 20,000 pictures on the loopback fixture server: what the album window
// needs of every picture (id, date, position, caption, type) read as one features listing
// (FirstEx) beside the ids listed and each picture fetched as Next reaches it (First/Next),
// and the thumbnails of the first 500 pictures on a first run (downloads into the file
// cache) and a second run (from the cache). Both sides of a row end with the same ids, and
// the thumbnail rows check every stream they get.

#include "model/OrvelaLists.h"
#include "model/tests/support/FakeHost.h"
#include "modules/dbserver/DbModuleSrv.h"
#include "modules/dbserver/ServerDatabase.h"
#include "modules/dbserver/ServerFileCache.h"
#include "modules/dbserver/ServerLogon.h"
#include "modules/dbserver/tests/fixture/AlbumServerFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Serves generated pictures from a fixture server and times several ways for a client to read
// them: one bulk call, a walk picture by picture, thumbnails through the file cache, and curl on
// the bare addresses. Album() builds the server, logon key and descriptor file on first use, and
// the rows share them. The rows that go through the database module call Open() for a connection
// and database of their own before the timed loop and close the database after it. Thumbnails
// serves two rows, which differ only in whether cache entries are deleted before a pass.
constexpr int kPictures = 20000;
constexpr int kThumbnails = 500;

struct TAlbum {
    QTemporaryDir Dir;
    albumserver::AlbumServerFixture Server{albumserver::AlbumServerFixture::Options{false, 3600000, 10000000}};
    ComPtr<IOrvelaDbModule> Module{new orvelasrv::TDbModule};
    ComPtr<TFakeClient> Client{new TFakeClient};
    ComPtr<IOrvelaServer> Connection;
    int64_t Album = 0;

    TAlbum()
    {
        // Both variables have to be set before the key is saved and the first album is opened, so
        // that settings and cached files land in the temporary folder and not in the user's own.
        qputenv("FOTARIUM_REGISTRY_DIR", Dir.filePath(QStringLiteral("registry")).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", Dir.filePath(QStringLiteral("cache")).toLocal8Bit());
        orvelasrv::TLogonKey key;
        for (int i = 0; i < 128; ++i)
            key.Permutation.append(char((i * 37 + 11) % 128));
        key.Mask = QByteArray::fromHex("5a13c7e2009f4b81d6273e6cf0a1b258");
        // Saved for the client side, while the server's callback below works with a copy of the
        // same key; the logon needs both to agree.
        key.Save();
        // The model is filled before Start, so the first request already meets the whole album.
        Server.WithModel([&](albumserver::AlbumServerModel& m) {
            m.AddUser(QStringLiteral("anna"), QStringLiteral("geheim-7Q"));
            m.Challenge = QByteArray::fromHex("00112233445566778899aabbccddeeff");
            // The key is captured by value because the callback outlives this constructor's local
            // variable.
            m.Response = [key](const QByteArray& C) { return orvelasrv::LogonResponse(C, key); };
            Album = m.AddAlbum(QStringLiteral("Gross"));
            for (int i = 0; i < kPictures; ++i) {
                const int64_t p = m.AddPicture(Album, 0, QStringLiteral("Bild %1").arg(i));
                m.Pictures[p].thumbFileDate = 45000.0;
                // 6,000 bytes of one letter, changing from picture to picture. The thumbnail rows
                // check for this size, and the curl row builds its addresses from the same path,
                // so the three have to change together.
                m.Files[QStringLiteral("pictures/%1/thumbnail").arg(p)] = QByteArray(6000, char('a' + i % 26));
            }
            return 0;
        });
        if (!Server.Start())
            std::abort();
        const QString descriptor = Dir.filePath(QStringLiteral("server.xml"));
        QFile f(descriptor);
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        f.write(QStringLiteral("<?xml version=\"1.0\"?>\n<Orvela DBType=\"SERVER\"><WSDL URL=\"%1\"/></Orvela>\n")
                    .arg(Server.WsdlUrl())
                    .toUtf8());
        // Closed here so the descriptor is complete on disk before ConnectServer is given its
        // path.
        f.close();
        // The member is declared further down, but members are constructed before the constructor
        // body runs, so it can be assigned here.
        Descriptor = descriptor;
    }
    QString Descriptor;
    // Closing an album ends its connection, so every album gets one of its own.
    ComPtr<IOrvelaDatabase> Open()
    {
        // Replaces the connection held from the previous call, so the rows use their albums one
        // after another.
        Connection = Module->ConnectServer(Descriptor, QStringLiteral("anna"), QStringLiteral("geheim-7Q"), Client.Get());
        if (!Connection)
            std::abort();
        QString error;
        return Module->OpenServerAlbum(Connection.Get(), int(Album), WordTrue, nullptr, Client.Get(), error);
    }
};

TAlbum& Album()
{
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so both
    // have to be static.
    static int argc = 1;
    static char* argv[] = {const_cast<char*>("bench_serverpictures"), nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    // Created after the application object and not deleted, so the server stays up for all the
    // rows that follow.
    static TAlbum* album = new TAlbum;
    return *album;
}

void FeaturesInOneCall(benchmark::State& State)
{
    TAlbum& a = Album();
    // Logon and opening happen before the loop and are not part of the measured time.
    const ComPtr<IOrvelaDatabase> db = a.Open();
    for (auto _ : State) {
        const ComPtr<TOrvelaIntList> ids = TOrvelaIntList::Create(), types = TOrvelaIntList::Create();
        const ComPtr<TOrvelaDateTimeList> dates = TOrvelaDateTimeList::Create();
        const ComPtr<TOrvelaFloatList> lats = TOrvelaFloatList::Create(), lons = TOrvelaFloatList::Create();
        const ComPtr<TOrvelaStringList> names = TOrvelaStringList::Create(), texts = TOrvelaStringList::Create();
        // Names the one attribute wanted. With a single name, entry 7 of texts belongs to picture
        // 7, which the check below relies on to notice shifted or reordered results.
        names->Add(QStringLiteral("name"));
        int count = 0;
        db->GetPictures()->FirstEx(count, ids.Get(), dates.Get(), lats.Get(), lons.Get(), names.Get(), texts.Get(), types.Get());
        if (count != kPictures || ids->GetCount() != kPictures || texts->GetItem(7) != QStringLiteral("Bild 7"))
            State.SkipWithError("wrong features");
    }
    db->Close();
    State.SetItemsProcessed(State.iterations() * kPictures);
}
BENCHMARK(FeaturesInOneCall)->Unit(benchmark::kMillisecond)->Iterations(3);

void EachPictureByNext(benchmark::State& State)
{
    TAlbum& a = Album();
    const ComPtr<IOrvelaDatabase> db = a.Open();
    for (auto _ : State) {
        const ComPtr<IOrvelaPictures> all = db->GetPictures();
        int n = 0;
        QString seventh;
        try {
            // First starts the walk again in each iteration, and a null picture ends it.
            for (ComPtr<IOrvelaPicture> p = all->First(); p; p = all->Next()) {
                // n counts from zero and goes up after this test, so it matches the number in the
                // title.
                if (n == 7)
                    seventh = p->GetAttribute(QStringLiteral("TITLE")).AsString();
                ++n;
            }
        } catch (const EAbort&) {
            // Reports how far the walk came and what the fake client was shown. The temporary
            // string lives until the call returns.
            State.SkipWithError(("after " + QString::number(n) + ": " + a.Client->Shown.join(u'|')).toStdString().c_str());
            // SkipWithError does not leave the loop by itself. Breaking out also passes over the
            // count check and still reaches Close.
            break;
        }
        if (n != kPictures || seventh != QStringLiteral("Bild 7"))
            State.SkipWithError("wrong pictures");
    }
    db->Close();
    State.SetItemsProcessed(State.iterations() * kPictures);
}
BENCHMARK(EachPictureByNext)->Unit(benchmark::kMillisecond)->Iterations(1);

// The first kThumbnails pictures' thumbnails; Fresh empties the cache's entries first.
void Thumbnails(benchmark::State& State, bool Fresh)
{
    TAlbum& a = Album();
    const ComPtr<IOrvelaDatabase> db = a.Open();
    const ComPtr<IOrvelaPictures> all = db->GetPictures();
    std::vector<ComPtr<IOrvelaPicture>> pictures;
    // Stops at 500 pictures, or earlier if the album runs out. This walk and the warming after it
    // are not timed.
    for (ComPtr<IOrvelaPicture> p = all->First(); p && int(pictures.size()) < kThumbnails; p = all->Next())
        pictures.push_back(p);
    // Warm the cache once for the second run.
    for (const auto& p : pictures)
        p->GetThumbnail();
    for (auto _ : State) {
        State.PauseTiming();
        // New picture objects for each pass, fetched by id through a filtered clone, so
        // GetThumbnail is not asked twice of the same object in the timed part.
        std::vector<ComPtr<IOrvelaPicture>> fresh;
        for (const auto& p : pictures) {
            const ComPtr<IOrvelaPictures> one = db->GetPictures()->Clone(WordFalse);
            one->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(p->GetId()));
            fresh.push_back(one->First());
        }
        // Deleting the entries while timing is paused makes the timed calls download again. The
        // cache key is "thm" followed by the picture's identifier, and the cast is needed because
        // Cache() is reached through the server database class.
        if (Fresh)
            for (const auto& p : fresh)
                static_cast<orvelasrv::TOrvelaDatabaseSrv*>(db.Get())->Cache()->Delete(QStringLiteral("thm") + p->GetIdentifier().ToString());
        State.ResumeTiming();
        int ok = 0;
        for (const auto& p : fresh) {
            const ComPtr<IStream> s = p->GetThumbnail();
            // Zeroed so that cbSize is defined before the call. The flag 1 asks Stat to leave out
            // the name, so there is no string to free.
            STATSTG st{};
            // Adds 1 only if there is a stream, Stat succeeds and the size is right; a null stream
            // stops the test before Stat.
            ok += s && s->Stat(&st, 1) == S_OK && st.cbSize == 6000;
        }
        if (ok != kThumbnails)
            State.SkipWithError("missing thumbnails");
    }
    db->Close();
    State.SetItemsProcessed(State.iterations() * kThumbnails);
}
// The other side of the thumbnail rows: curl fetching the same addresses from one list
// over one connection, each into a file of its own.
void ThumbnailsByCurl(benchmark::State& State)
{
    // Uses the server alone; no album is opened, so neither logon nor file cache takes part.
    TAlbum& a = Album();
    const QString out = a.Dir.filePath(QStringLiteral("curl"));
    QDir().mkpath(out);
    const QString list = a.Dir.filePath(QStringLiteral("curl.cfg"));
    {
        // The inner block closes the list file before curl reads it.
        QFile f(list);
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        // The ids are copied out inside the callback, so the model is not touched while the list
        // is written.
        const std::vector<int64_t> ids = a.Server.WithModel([](albumserver::AlbumServerModel& m) {
            std::vector<int64_t> v;
            for (const auto& [id, p] : m.Pictures)
                if (int(v.size()) < kThumbnails)
                    v.push_back(id);
            return v;
        });
        // One url and output pair per picture. The id fills both places marked %2, so picture 12
        // is stored as 12.thm.
        for (int64_t id : ids)
            f.write(QStringLiteral("url = \"%1/files/pictures/%2/thumbnail\"\noutput = \"%3/%2.thm\"\n")
                        .arg(a.Server.BaseUrl())
                        .arg(id)
                        .arg(out)
                        .toUtf8());
    }
    // With -f an HTTP error gives a non-zero exit code, which the loop tests; -s hides the
    // progress output and -K reads the list. The quotes keep the path one shell word.
    const std::string command = "curl -s -f -K '" + list.toStdString() + "'";
    for (auto _ : State) {
        if (std::system(command.c_str()) != 0) {
            State.SkipWithError("curl failed (is curl installed?)");
            break;
        }
        State.PauseTiming();
        // Later passes overwrite the same names, so the folder stays at 500 files.
        const QStringList got = QDir(out).entryList(QDir::Files);
        // The count is tested first, so first() is not called on an empty list.
        if (got.size() != kThumbnails || QFileInfo(out + u'/' + got.first()).size() != 6000)
            State.SkipWithError("curl fetched the wrong files");
        State.ResumeTiming();
    }
    State.SetItemsProcessed(State.iterations() * kThumbnails);
}
BENCHMARK(ThumbnailsByCurl)->Unit(benchmark::kMillisecond)->Iterations(3);

// The captured value becomes Fresh: true deletes the entries before each pass, false in the next
// row leaves the warmed cache in place.
BENCHMARK_CAPTURE(Thumbnails, first_run_downloads, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Thumbnails, second_run_from_cache, false)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
