// A server album's folder tree of 5,000 folders and a route of 100,000 track points,
// loaded from the fixture album server (one exchange each, decoded once), beside the same
// tree and route read from a local album. Every row enumerates all folders or reads the
// whole route through the album model and checks the count; the server rows also check
// that each load took exactly one list exchange.

#include "bench/MemoryFolder.h"
#include "model/tests/support/FakeHost.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"
#include "modules/dbserver/DbModuleSrv.h"
#include "modules/dbserver/ServerLogon.h"
#include "modules/dbserver/tests/fixture/AlbumServerFixture.h"
#include "platform/sql/SqlQuery.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Times the reading of a folder tree and of a route's waypoints, each once through a server
// connection and once from a local album. ServerSide and LocalSide build equal data in their
// constructors, before the timed loops start, and the templates CountFolders and RoutePoints make
// the same model calls on either database type. The server rows also read the fixture's call
// record before and after a pass and clear it afterwards. Each benchmark calls App() first, so
// that the application object exists before the sides are built.
constexpr int kFolders = 5000;
constexpr int kPoints = 100000;

// argc and argv are static because QCoreApplication keeps references to them for as long as it
// lives. The object is created on the first call and never deleted.
QCoreApplication& App()
{
    static int argc = 1;
    static char* argv[] = {const_cast<char*>("bench_servertrees"), nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Parents: folder i below folder (i - 1) / 8, so the tree is a few levels deep.
int64_t ParentIndex(int I) { return I == 0 ? -1 : (I - 1) / 8; }

// Members are destroyed in reverse order: the database, connection, module and client references
// go before the server they talk to, and the temporary folder goes last.
struct ServerSide {
    QTemporaryDir dir{MemoryFolderTemplate(QStringLiteral("servertrees"))};
    albumserver::AlbumServerFixture server{albumserver::AlbumServerFixture::Options{.LifetimeMs = 600000, .MaxRequests = 1000000}};
    ComPtr<TFakeClient> client{new TFakeClient};
    ComPtr<IOrvelaDbModule> module{new orvelasrv::TDbModule};
    ComPtr<IOrvelaServer> connection;
    ComPtr<IOrvelaDatabase> db;
    int64_t route = 0;

    ServerSide()
    {
        // Set before the key is saved and the module connects, so that whatever reads these
        // variables from here on gets paths inside the temporary folder.
        qputenv("FOTARIUM_REGISTRY_DIR", dir.filePath(QStringLiteral("registry")).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toLocal8Bit());
        orvelasrv::TLogonKey k;
        // 37 and 128 share no factor, so the 128 entries are a true permutation: each value from 0
        // to 127 occurs once, starting 11, 48, 85, 122, 31.
        for (int i = 0; i < 128; ++i)
            k.Permutation.append(char((i * 37 + 11) % 128));
        k.Mask = QByteArray::fromHex("5a13c7e2009f4b81d6273e6cf0a1b258");
        k.Save();
        int64_t album = 0;
        server.WithModel([&](albumserver::AlbumServerModel& m) {
            m.AddUser(QStringLiteral("anna"), QStringLiteral("geheim-7Q"));
            m.Challenge = QByteArray::fromHex("00112233445566778899aabbccddeeff");
            // The key is captured by value, because the model keeps this function after the local
            // k is gone.
            m.Response = [k](const QByteArray& C) { return orvelasrv::LogonResponse(C, k); };
            album = m.AddAlbum(QStringLiteral("Bench"));
            std::vector<int64_t> ids;
            for (int i = 0; i < kFolders; ++i)
                ids.push_back(m.AddFolder(album, i == 0 ? 0 : ids[size_t(ParentIndex(i))], QStringLiteral("Ordner %1").arg(i)));
            route = m.AddRoute(album, 0, QStringLiteral("Track"));
            auto& w = m.Waypoints[route];
            // One point per second (1/86400 of a day), with altitudes cycling from 500 to 1199;
            // the last point lies at 48.99999, 10.99998. LocalSide uses the same formulas.
            for (int i = 0; i < kPoints; ++i)
                w.push_back({.altitude = 500.0 + i % 700, .comment = {}, .id = 10000000 + i, .latitude = 48.0 + i * 1e-5,
                             .longitude = 9.0 + i * 2e-5, .name = QStringLiteral("P%1").arg(i), .positionDate = 45000.0 + i / 86400.0});
            return 0;
        });
        // Leaving here keeps db null, which the server benchmarks test before they start their
        // loop.
        if (!server.Start())
            return;
        const QString descriptor = dir.filePath(QStringLiteral("server.xml"));
        QFile f(descriptor);
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral("<?xml version=\"1.0\"?>\n<Orvela DBType=\"SERVER\"><WSDL URL=\"%1\"/></Orvela>\n")
                    .arg(server.WsdlUrl())
                    .toUtf8());
        // Closed before connecting, because the module gets only the path and buffered text must
        // be in the file by then.
        f.close();
        connection = module->ConnectServer(descriptor, QStringLiteral("anna"), QStringLiteral("geheim-7Q"), client.Get());
        QString error;
        if (connection)
            db = module->OpenServerAlbum(connection.Get(), int(album), WordFalse, nullptr, client.Get(), error);
    }
    ~ServerSide()
    {
        // Closed here, while the server member is still alive. After a failed setup there is
        // nothing to close.
        if (db)
            db->Close();
    }
    // Adds each comparison as 0 or 1. The count covers all calls since the last ClearRecords(), so
    // callers compare two readings.
    int Exchanges(const QString& Operation)
    {
        int n = 0;
        for (const auto& c : server.Calls())
            n += c.Operation == Operation;
        return n;
    }
};

struct LocalSide {
    QTemporaryDir dir{MemoryFolderTemplate(QStringLiteral("servertreeslocal"))};
    ComPtr<TOrvelaDatabaseNX> album;
    int route = 0;

    LocalSide()
    {
        const QString file = dir.filePath(QStringLiteral("Bench.ova"));
        TOrvelaDatabaseNX::CreateLocalAlbum(file, Guid::Create().ToString());
        QString warnings;
        album = TOrvelaDatabaseNX::OpenLocalAlbum(file, QString(), warnings, nullptr, nullptr, 0, false);
        auto& sql = album->Store().Db();
        {
            // One transaction holds all the inserts, which spares a commit per folder. The block
            // ends the query and the transaction before the route is added through the model.
            platform::sql::Transaction t(sql);
            platform::sql::Query q(sql, QStringLiteral("INSERT INTO Folders (ID, UUID, Parent, Name) VALUES (:i, :u, :p, :n)"));
            q.Prepare();
            for (int i = 0; i < kFolders; ++i) {
                // IDs are the index plus one: folder 9 gets ID 10 and parent 2, as its parent
                // index is 1.
                q.Bind(QStringLiteral("i"), i + 1);
                q.Bind(QStringLiteral("u"), Guid::Create().ToString());
                // The root's parent index is -1, which plus one would be stored as 0, so it gets
                // an empty value instead.
                if (i == 0)
                    q.Bind(QStringLiteral("p"), platform::sql::Value());
                else
                    q.Bind(QStringLiteral("p"), int(ParentIndex(i) + 1));
                q.Bind(QStringLiteral("n"), QStringLiteral("Ordner %1").arg(i));
                q.ExecSQL();
            }
            t.Commit();
        }
        auto r = album->GetRoutes()->AddNamed(QStringLiteral("Track"));
        route = r->GetId();
        auto w = r->GetWaypoints();
        w->BeginUpdate();
        for (int i = 0; i < kPoints; ++i)
            w->Add(QStringLiteral("P%1").arg(i), QString(), 48.0 + i * 1e-5, 9.0 + i * 2e-5, 500.0 + i % 700, 45000.0 + i / 86400.0);
        w->EndUpdate();
        r->Unlock();
    }
    ~LocalSide() { album->Close(); }
};

// A template because one side passes IOrvelaDatabase and the other TOrvelaDatabaseNX. It steps
// through the folders one by one instead of asking for a count, so the cost of the enumeration
// itself is measured.
template <class Db>
int CountFolders(Db* D)
{
    const auto c = D->GetFolders()->Clone(WordFalse);
    int n = 0;
    for (auto f = c->First(); f; f = c->Next())
        ++n;
    return n;
}

// Narrows a clone of the routes to the wanted identifier before taking the first match. A missing
// route gives -1, which can't equal kPoints and so fails the callers' check.
template <class Db>
int RoutePoints(Db* D, int Route)
{
    const auto c = D->GetRoutes()->Clone(WordFalse);
    c->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Route)));
    const auto r = c->First();
    return r ? r->GetWaypoints()->GetCount() : -1;
}

void BM_ServerFolderTree(benchmark::State& state)
{
    App();
    ServerSide s;
    if (!s.db) {
        state.SkipWithError("server album not opened");
        return;
    }
    for (auto _ : state) {
        // Reading the call record is kept out of the measured time.
        state.PauseTiming();
        const int before = s.Exchanges(QStringLiteral("listFolders"));
        state.ResumeTiming();
        const bool ok = !(CountFolders(s.db.Get()) != kFolders);
        state.PauseTiming();
        // Exactly one new call is accepted: none would mean that this pass did not load from the
        // server, two or more that it asked again.
        if (!ok || s.Exchanges(QStringLiteral("listFolders")) != before + 1)
            state.SkipWithError("folders lost or more than one exchange");
        // Keeps the record from growing with the iterations. The next pass takes its own first
        // reading, so clearing does not disturb the comparison.
        s.server.ClearRecords();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFolders);
}
BENCHMARK(BM_ServerFolderTree)->Unit(benchmark::kMillisecond);

void BM_LocalFolderTree(benchmark::State& state)
{
    App();
    LocalSide l;
    for (auto _ : state)
        if (CountFolders(l.album.Get()) != kFolders)
            state.SkipWithError("folders lost");
    state.SetItemsProcessed(state.iterations() * kFolders);
}
BENCHMARK(BM_LocalFolderTree)->Unit(benchmark::kMillisecond);

void BM_ServerRoute(benchmark::State& state)
{
    App();
    ServerSide s;
    if (!s.db) {
        state.SkipWithError("server album not opened");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Only the exchange that carries the waypoints is counted; calls under other operation
        // names don't affect the check.
        const int before = s.Exchanges(QStringLiteral("getWaypointsBytes"));
        state.ResumeTiming();
        const bool ok = !(RoutePoints(s.db.Get(), int(s.route)) != kPoints);
        state.PauseTiming();
        if (!ok || s.Exchanges(QStringLiteral("getWaypointsBytes")) != before + 1)
            state.SkipWithError("points lost or more than one exchange");
        s.server.ClearRecords();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_ServerRoute)->Unit(benchmark::kMillisecond);

void BM_LocalRoute(benchmark::State& state)
{
    App();
    LocalSide l;
    for (auto _ : state)
        if (RoutePoints(l.album.Get(), l.route) != kPoints)
            state.SkipWithError("points lost");
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_LocalRoute)->Unit(benchmark::kMillisecond);

} // namespace

// Its own main: the fixture's library brings the test runner's.
int main(int argc, char** argv)
{
    // Takes the benchmark's own flags, such as the filter, out of the arguments before the run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
