// The loopback album server itself: where it listens, that it ends by itself, its file
// transfers, and what scripted delays and dropped answers do to the client.

#include "modules/dbserver/ServerListing.h"
#include "modules/dbserver/ServerTransfers.h"
#include "modules/dbserver/tests/ServerTestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace orvelasoap;
using albumserver::AlbumServerFixture;

namespace {

// The local addresses of the TCP sockets listening on Port, as /proc/net/tcp lists them
// (hexadecimal, e.g. "0100007F" for 127.0.0.1).
QStringList ListeningAddresses(int Port)
{
    QStringList out;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f{QString::fromLatin1(table)};
        // A table may be absent, for example on a system without IPv6; the other one is still
        // read.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = f.readAll().split('\n');
        for (const QByteArray& line : lines) {
            // simplified() collapses the padding between columns, so fixed column numbers work: 1
            // is the local address, 3 the state. The heading line drops out because its fourth
            // column is not a state number.
            const QList<QByteArray> cols = line.simplified().split(' ');
            if (cols.size() < 4 || cols[3] != "0A") // LISTEN
                continue;
            const QList<QByteArray> local = cols[1].split(':');
            // The port is hexadecimal as well: "0100007F:1F90" is port 8080 on 127.0.0.1.
            if (local.size() == 2 && local[1].toInt(nullptr, 16) == Port)
                out << QString::fromLatin1(local[0]);
        }
    }
    return out;
}

// Waits for the fixture to end by itself, at most Ms milliseconds.
bool EndsWithin(const AlbumServerFixture& F, int Ms)
{
    QElapsedTimer t;
    t.start();
    while (F.Running() && t.elapsed() < Ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Asks once more instead of returning the loop's result, so an end right at the time limit
    // still counts.
    return !F.Running();
}

} // namespace

TEST(AlbumServerFixture, ListensOnLoopbackOnly)
{
    AlbumServerFixture f;
    ASSERT_TRUE(f.Start());
    EXPECT_EQ(ListeningAddresses(f.Port()), QStringList{QStringLiteral("0100007F")});
    EXPECT_TRUE(f.WsdlUrl().startsWith(QStringLiteral("http://127.0.0.1:")));
    // The WSDL names the fixture's own address for every port.
    const platform::net::WsdlDocument w = platform::net::WsdlDocument::Parse(f.Wsdl());
    // Has to stop the test on a mismatch, since the lines below index into the list.
    ASSERT_EQ(w.Services.size(), 1u);
    EXPECT_EQ(w.Services[0].Name, QStringLiteral("OrvelaService"));
    ASSERT_EQ(w.Services[0].Ports.size(), 13u);
    for (const auto& p : w.Services[0].Ports) {
        EXPECT_TRUE(p.Address.startsWith(f.BaseUrl() + QStringLiteral("/orvelina-server/"))) << p.Address.toStdString();
        EXPECT_EQ(p.Style, platform::net::SoapStyle::Rpc);
        EXPECT_TRUE(p.Name.endsWith(QStringLiteral("ServiceIFPort")));
    }
}

TEST(AlbumServerFixture, ItsWsdlIsWellFormedForXmllint)
{
    // Both settings of the option are tried, each with a server of its own.
    for (const bool literal : {false, true}) {
        AlbumServerFixture f(AlbumServerFixture::Options{literal});
        ASSERT_TRUE(f.Start());
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("service.wsdl"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(f.Wsdl());
        // Closing writes out the buffered bytes; xmllint opens the file by name and must find it
        // whole.
        out.close();
        QProcess xmllint;
        xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--nonet"), file});
        // Also false when xmllint cannot be started, so a machine without the tool fails here
        // rather than passing unchecked.
        ASSERT_TRUE(xmllint.waitForFinished(10000));
        EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();
    }
}

// The lifetime of 100 ms is short, while the 5 seconds of waiting are just an upper bound for slow
// machines; the loop leaves as soon as the server has ended. The request afterwards shows that
// nothing answers at the old address any more.
TEST(AlbumServerFixture, EndsByItselfAfterItsLifetime)
{
    AlbumServerFixture::Options o;
    o.LifetimeMs = 100;
    AlbumServerFixture f(o);
    ASSERT_TRUE(f.Start());
    EXPECT_TRUE(f.Running());
    EXPECT_TRUE(EndsWithin(f, 5000));
    platform::net::HttpClient http;
    http.SetTimeoutMs(2000);
    EXPECT_THROW(http.Get(f.WsdlUrl()), platform::net::ENetError);
}

TEST(AlbumServerFixture, EndsByItselfAfterItsRequestLimit)
{
    AlbumServerFixture::Options o;
    o.MaxRequests = 2;
    AlbumServerFixture f(o);
    ASSERT_TRUE(f.Start());
    platform::net::HttpClient http;
    http.SetTimeoutMs(5000);
    EXPECT_EQ(http.Get(f.WsdlUrl()).Status, 200);
    EXPECT_EQ(http.Get(f.WsdlUrl()).Status, 200);
    // With a limit of 2, the third request is still answered, but with 503, and the server ends
    // afterwards.
    EXPECT_EQ(http.Get(f.WsdlUrl()).Status, 503);
    EXPECT_TRUE(EndsWithin(f, 5000));
}

TEST(AlbumServerFixture, ADroppedAnswerIsATransportErrorAndNoRecord)
{
    ServerTestClient c(false);
    const int64_t s = c.LogOn();
    c.Server.ScriptDrop(QStringLiteral("Albums.getById"));
    AlbumPar album;
    // A marker value: getById throws before the assignment takes place, so the name must still be
    // this one at the end.
    album.name = QStringLiteral("unchanged");
    try {
        album = c.Services->Albums().getById(s, c.Album);
        // Reached if the call returns normally, which would mean that the drop went unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const platform::net::ENetError& e) {
        // The error must name the server's address, so that a user can tell which server failed.
        EXPECT_TRUE(e.Message().contains(c.Server.BaseUrl())) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("cannot be reached"))) << e.Message().toStdString();
    }
    EXPECT_EQ(album.name, QStringLiteral("unchanged"));
    // The next call is answered whole.
    EXPECT_EQ(c.Services->Albums().getById(s, c.Album).name, QStringLiteral("Sommer"));
}

TEST(AlbumServerFixture, AScriptedDelayOutlastsAShortTimeout)
{
    ServerTestClient c(true);
    // The delay of 300 ms is five times the client's 60 ms timeout, so the call has to fail by
    // timeout. Afterwards the relation is turned round, 5 ms against 5000 ms, to show that the
    // same client and server still work together.
    c.Server.ScriptDelay(QStringLiteral("serverVersion"), 300);
    c.Http.SetTimeoutMs(60);
    EXPECT_THROW(c.Services->Sessions().serverVersion(), platform::net::ENetError);
    c.Http.SetTimeoutMs(5000);
    c.Server.ScriptDelay(QStringLiteral("serverVersion"), 5);
    EXPECT_EQ(c.Services->Sessions().serverVersion().major, 7);
}

// Follows one map file through upload, listing and download, then sends further uploads whose
// answers are scripted or refused. The order matters: the upload count and the file list are
// checked before the later uploads to the same address.
TEST(AlbumServerFixture, HandsOutDownloadAndUploadAddressesOnItself)
{
    ServerTestClient c(false);
    const int64_t s = c.LogOn();
    const int64_t map = c.Services->Maps().createPending(s, QStringLiteral("{11111111-2222-3333-4444-555555555555}")).id;
    const QString upload = c.Services->Maps().getUploadURL(s, map, QStringLiteral("Karte 1.png"));
    EXPECT_TRUE(upload.startsWith(c.Server.BaseUrl() + QStringLiteral("/upload/")));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("k.png"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The hex escape ends at the P, which is no hex digit, so ten bytes are written. The first is
    // above 127 and shows that the transfer does not treat the file as plain ASCII text.
    out.write("\x89PNG bytes");
    out.close();
    // The file is k.png on disk but is sent under another name with a space in it; the listing and
    // the download below must use the sent name.
    const platform::net::HttpResponse r =
        c.Http.PostFile(upload, QStringLiteral("MapFile"), file, QStringLiteral("Karte 1.png"), QStringLiteral("image/png"));
    EXPECT_EQ(r.Body, QByteArray("0"));
    EXPECT_EQ(c.Services->Maps().fileNames(s, map), QStringList{QStringLiteral("Karte 1.png")});
    const QString download = c.Services->Maps().getDownloadURL(s, map, QStringLiteral("Karte 1.png"));
    EXPECT_EQ(c.Http.Get(download).Body, QByteArray("\x89PNG bytes"));
    const auto uploads = c.Server.Uploads();
    // Guards the index below and shows that one post was recorded once.
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].Field, QStringLiteral("MapFile"));
    EXPECT_EQ(uploads[0].FileName, QStringLiteral("Karte 1.png"));
    EXPECT_EQ(uploads[0].ContentType, QStringLiteral("image/png"));
    EXPECT_NO_THROW(CheckTransferAnswer(r, upload));
    // A scripted answer; an address the server never handed out.
    c.Server.ScriptUploadAnswer(QStringLiteral("1202"));
    // HttpResponse carries the error in its body, so PostFile returns normally and it takes
    // CheckTransferAnswer to raise it.
    const platform::net::HttpResponse full =
        c.Http.PostFile(upload, QStringLiteral("MapFile"), file, QStringLiteral("k.png"), QStringLiteral("image/png"));
    EXPECT_EQ(full.Body, QByteArray("1202"));
    try {
        CheckTransferAnswer(full, upload);
        ADD_FAILURE() << "no error";
    } catch (const EStatusException& e) {
        EXPECT_EQ(e.Code, 1202);
        // The text belongs to the code 1202, as the upload answered nothing but the number.
        EXPECT_EQ(e.Message(), QStringLiteral("Speicher voll"));
    }
    // A status that is no number counts as code -1.
    c.Server.ScriptUploadAnswer(QStringLiteral("busy"));
    try {
        CheckTransferAnswer(c.Http.PostFile(upload, QStringLiteral("MapFile"), file, QStringLiteral("k.png"),
                                            QStringLiteral("image/png")),
                            upload);
        ADD_FAILURE() << "no error";
    } catch (const EStatusException& e) {
        EXPECT_EQ(e.Code, -1);
        EXPECT_EQ(e.Message(), QStringLiteral("Unknown error (DB:-1)"));
    }
    // An unknown upload address is refused through the status text, here 101, whereas the unknown
    // download below gets an HTTP status of 404.
    EXPECT_EQ(c.Http.PostFile(c.Server.BaseUrl() + QStringLiteral("/upload/maps/1/other"), QStringLiteral("MapFile"), file,
                              QStringLiteral("k.png"), QStringLiteral("image/png"))
                  .Body,
              QByteArray("101"));
    const platform::net::HttpResponse missing = c.Http.Get(c.Server.BaseUrl() + QStringLiteral("/files/nothing"));
    EXPECT_EQ(missing.Status, 404);
    // The HTTP status is judged before the body, hence ENetError and not EStatusException with
    // code -1.
    EXPECT_THROW(CheckTransferAnswer(missing, QStringLiteral("/files/nothing")), platform::net::ENetError);
}

// Reads one record back field by field. The stream has no field names, so the reads must follow
// the exact order and width of the listing; one wrong read would shift those after it.
TEST(AlbumServerFixture, CategoryListingsCarryTheRecordsOfTheirKind)
{
    ServerTestClient c(true);
    const int64_t s = c.LogOn();
    const int64_t root = c.Services->Routes().create(s, 0, QStringLiteral("{A0000000-0000-0000-0000-000000000001}")).id;
    c.Services->Routes().rename(s, root, QStringLiteral("Alpen"), QStringLiteral("Überquerung"));
    const QByteArray bytes = c.Services->Routes().listRoutes(s, BaseFilter{});
    orvelasoap::TByteArrayStream in(bytes);
    // The leading number is the record count. The test stops if it is not 1, because the reads
    // below fit a single record.
    ASSERT_EQ(ReadListInt32(in), 1);
    EXPECT_EQ(ReadListInt64(in), root);
    EXPECT_EQ(ReadListString(in), QStringLiteral("{A0000000-0000-0000-0000-000000000001}"));
    // The value is not checked, but its bytes must be consumed to reach the next field.
    ReadListDouble(in);
    EXPECT_EQ(ReadListInt32(in), 0);
    EXPECT_EQ(ReadListString(in), QStringLiteral("Alpen"));
    EXPECT_EQ(ReadListString(in), QStringLiteral("Überquerung"));
    EXPECT_EQ(ReadListInt64(in), 0);
    EXPECT_TRUE(ReadListString(in).startsWith(c.Server.BaseUrl()));
    EXPECT_TRUE(ReadListString(in).startsWith(c.Server.BaseUrl()));
    // Nothing may be left over, so a field added to the end of the record would be noticed here.
    EXPECT_EQ(in.Remaining(), 0);
}
