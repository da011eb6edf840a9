// The HTTP client against a loopback server started by the test.

#include "platform/net/HttpClient.h"
#include "platform/testing/LoopbackHttpServer.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

using namespace platform::net;

namespace {

// The loopback server with the addresses as the client takes them.
class TLoopServer : public testsupport::LoopbackHttpServer {
public:
    // Hides the base method to check its result. The assertion leaves just this method, so a
    // failed start is recorded but the calling test runs on.
    void Start() { ASSERT_GT(LoopbackHttpServer::Start(), 0); }
    QString Url(const char* Path) const { return QString::fromStdString(LoopbackHttpServer::Url(Path)); }
};

// An HTTP error status is an answer and comes back in the response. An exception is left for
// requests that get no answer, such as a refused connection or a scheme the client does not speak.
TEST(HttpClient, GetAnswersBodyAndStatus)
{
    TLoopServer s;
    s.Server.Get("/id", [](const httplib::Request&, httplib::Response& r) { r.set_content("A B&c", "text/plain"); });
    s.Server.Get("/fail", [](const httplib::Request&, httplib::Response& r) { r.status = 500; });
    s.Start();
    HttpClient client;
    const HttpResponse ok = client.Get(s.Url("/id"));
    EXPECT_EQ(ok.Status, 200);
    EXPECT_EQ(ok.Body, QByteArray("A B&c"));
    EXPECT_EQ(client.Get(s.Url("/fail")).Status, 500);
    // Port 1 on the loopback address is expected to have no listener, so the connection is refused
    // at once and no outside network is needed.
    EXPECT_THROW(client.Get(QStringLiteral("http://127.0.0.1:1/none")), ENetError);
    EXPECT_THROW(client.Get(QStringLiteral("file:///etc/passwd")), ENetError) << "only http and https";
}

TEST(HttpClient, GetToFileStreamsOnlyASuccessfulBody)
{
    TLoopServer s;
    // 300 times the memory bound set below, so a complete transfer shows that the bound does not
    // apply to the streamed body.
    const std::string big(300000, 'x');
    s.Server.Get("/big", [&](const httplib::Request&, httplib::Response& r) { r.set_content(big, "application/octet-stream"); });
    s.Server.Get("/gone", [](const httplib::Request&, httplib::Response& r) {
        r.status = 404;
        r.set_content("no such file", "text/plain");
    });
    s.Start();
    HttpClient client;
    client.SetMaxResponseBytes(1000); // bounds what is held in memory, not what streams to a file
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    const HttpResponse ok = client.GetToFile(s.Url("/big"), out);
    EXPECT_EQ(ok.Status, 200);
    EXPECT_TRUE(ok.Body.isEmpty());
    EXPECT_EQ(out.data().size(), qsizetype(big.size()));
    QBuffer none;
    none.open(QIODevice::WriteOnly);
    // The error text must land in the response and not in the file, or a caller would keep "no
    // such file" as if it were the download.
    const HttpResponse missing = client.GetToFile(s.Url("/gone"), none);
    EXPECT_EQ(missing.Status, 404);
    EXPECT_EQ(missing.Body, QByteArray("no such file"));
    EXPECT_TRUE(none.data().isEmpty());
    // A file that takes nothing ends the transfer with an error.
    QBuffer closed;
    EXPECT_THROW(client.GetToFile(s.Url("/big"), closed), ENetError);
}

TEST(HttpClient, MultipartFileWithProgressAndAbort)
{
    TLoopServer s;
    // The handler fills these on the server's side before it replies; the test reads them once
    // PostFile has returned.
    std::string field, name, type, content;
    std::atomic<int> posts{0};
    s.Server.Post("/up", [&](const httplib::Request& q, httplib::Response& r) {
        ++posts;
        if (q.has_file("Image")) {
            const httplib::MultipartFormData f = q.get_file_value("Image");
            field = f.name, name = f.filename, type = f.content_type, content = f.content;
        }
        r.set_content("ok", "text/plain");
    });
    s.Start();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("x.jpg"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(200000, 'j'));
    f.close();
    HttpClient client;
    int64_t lastTotal = 0, lastDone = 0;
    // The total comes first, then the bytes done. Returning true lets the transfer go on.
    client.OnProgress = [&](int64_t Total, int64_t Done) {
        lastTotal = Total, lastDone = Done;
        return true;
    };
    // The file is x.jpg on disk but is sent as T-2.jpg, which shows that the name on the wire is
    // the one passed in. The content type is derived from the local name.
    const HttpResponse r = client.PostFile(s.Url("/up"), QStringLiteral("Image"), file, QStringLiteral("T-2.jpg"),
                                           ContentTypeForFile(file));
    EXPECT_EQ(r.Status, 200);
    EXPECT_EQ(field, "Image");
    EXPECT_EQ(name, "T-2.jpg");
    EXPECT_EQ(type, "image/jpeg");
    EXPECT_EQ(content.size(), 200000u);
    // The total covers the whole multipart body with its boundaries and part headers, so it
    // exceeds the 200000 bytes of the file.
    EXPECT_GT(lastTotal, 200000);
    EXPECT_EQ(lastDone, lastTotal);

    // True while nothing has been sent and false from the first bytes on, so the transfer is
    // broken off after it has begun.
    client.OnProgress = [](int64_t, int64_t Done) { return Done == 0; };
    EXPECT_THROW(client.PostFile(s.Url("/up"), QStringLiteral("Image"), file, QStringLiteral("a.jpg"),
                                 QStringLiteral("image/jpeg")),
                 ENetError);
    // The exception type is the same as for a network error; this flag tells the caller's own
    // abort apart.
    EXPECT_TRUE(client.Aborted());
    EXPECT_THROW(client.PostFile(s.Url("/up"), QStringLiteral("Image"), dir.filePath(QStringLiteral("none.jpg")),
                                 QStringLiteral("a.jpg"), QStringLiteral("image/jpeg")),
                 ENetError);
}

// The server plays the proxy. Names under .invalid do not resolve, so an answer of any kind shows
// that the request went to the proxy and not to the host in the URL.
TEST(HttpClient, ProxyAsksForCredentialsAndGetsThem)
{
    TLoopServer proxy;
    std::string target, auth;
    // Runs before routing and reports each request as handled, so no routes are needed. Without
    // credentials it sends the 407 with the challenge that Basic authentication requires.
    proxy.Server.set_pre_routing_handler([&](const httplib::Request& q, httplib::Response& r) {
        target = q.path;
        auth = q.get_header_value("Proxy-Authorization");
        if (auth.empty()) {
            r.status = 407;
            r.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
        } else {
            r.set_content("via proxy", "text/plain");
        }
        return httplib::Server::HandlerResponse::Handled;
    });
    proxy.Start();
    HttpClient client;
    client.SetProxy({QStringLiteral("127.0.0.1"), proxy.Port(), {}, {}});
    EXPECT_EQ(client.Get(QStringLiteral("http://service.invalid/OrderPics/CreateId")).Status, 407);
    // A client sends a proxy the absolute address. The test searches for host and path, so it does
    // not depend on how the scheme is shown.
    EXPECT_NE(target.find("service.invalid/OrderPics/CreateId"), std::string::npos) << target;
    client.SetProxy({QStringLiteral("127.0.0.1"), proxy.Port(), QStringLiteral("anna"), QStringLiteral("geheim")});
    const HttpResponse r = client.Get(QStringLiteral("http://service.invalid/OrderPics/CreateId"));
    EXPECT_EQ(r.Status, 200);
    EXPECT_EQ(r.Body, QByteArray("via proxy"));
    // Basic credentials are the base64 form of user, colon and password, here those set just
    // above.
    EXPECT_EQ(auth, "Basic YW5uYTpnZWhlaW0=");
}

// The body is already encoded and must go out byte for byte: escaping it again would turn %20 into
// %2520.
TEST(HttpClient, FormPostSendsTheBodyAsItIs)
{
    TLoopServer s;
    std::string type, body, field;
    s.Server.Post("/check", [&](const httplib::Request& q, httplib::Response& r) {
        type = q.get_header_value("Content-Type");
        body = q.body;
        // The server can take the parameter out of the body because the content type marks it as a
        // form.
        field = q.get_param_value("version");
        r.set_content("false", "text/plain");
    });
    s.Start();
    HttpClient client;
    const HttpResponse r = client.PostForm(s.Url("/check"), "product=Foto%20A&version=1.2.3.4&interval=weekly");
    EXPECT_EQ(r.Status, 200);
    EXPECT_EQ(r.Body, QByteArray("false"));
    EXPECT_EQ(type, "application/x-www-form-urlencoded");
    EXPECT_EQ(body, "product=Foto%20A&version=1.2.3.4&interval=weekly");
    EXPECT_EQ(field, "1.2.3.4");
    EXPECT_EQ(client.PostForm(s.Url("/none"), "a=1").Status, 404);
}

TEST(HttpClient, ASilentServerEndsTheRequestAfterItsTimeout)
{
    // Listening but never accepting: the connection is made, no answer ever comes.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // The port stays zero, so the system picks a free one at bind; getsockname then reads it back
    // for the URL.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), len), 0);
    // The backlog lets the system complete the handshake of both requests although accept is not
    // called.
    ASSERT_EQ(::listen(fd, 4), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const QString url = QStringLiteral("http://127.0.0.1:%1/check").arg(ntohs(a.sin_port));
    HttpClient client;
    // Two requests at 200 ms each wait for well under a second, which leaves a wide margin to the
    // 30 seconds tested below.
    client.SetTimeoutMs(200);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(client.PostForm(url, "a=1"), ENetError);
    EXPECT_THROW(client.Get(url), ENetError);
    // A bound, not a measurement: far below the client's default of two minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    ::close(fd);
}

TEST(HttpClient, ContentTypesByExtension)
{
    // The capital JPG shows that case is ignored, and a name without an extension gets the general
    // binary type. The names alone decide; the test creates no such files.
    const struct {
        const char* Name;
        const char* Type;
    } cases[] = {{"a.JPG", "image/jpeg"}, {"b.png", "image/png"}, {"c.tif", "image/tiff"}, {"d", "application/octet-stream"}};
    for (const auto& c : cases)
        EXPECT_EQ(ContentTypeForFile(QString::fromLatin1(c.Name)), QString::fromLatin1(c.Type)) << c.Name;
}

} // namespace

TEST(HttpClient, MultipartTextFieldsInOrderThenTheFile)
{
    TLoopServer s;
    std::vector<httplib::MultipartFormData> parts;
    // The parts as they arrive, so that their order shows.
    s.Server.Post("/form", [&](const httplib::Request&, httplib::Response& r, const httplib::ContentReader& read) {
        // The first callback opens a part with its headers, the second brings its content. Content
        // may come in several pieces, so it is appended to the part opened last.
        read(
            [&](const httplib::MultipartFormData& Part) {
                parts.push_back(Part);
                return true;
            },
            [&](const char* Data, size_t Size) {
                parts.back().content.append(Data, Size);
                return true;
            });
        r.set_content("OK", "text/plain");
    });
    s.Start();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("b.pdf"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4 body");
    f.close();
    HttpClient client;
    const HttpResponse r = client.PostMultipart(
        s.Url("/form"), {{QStringLiteral("FGroupCnt"), QStringLiteral("1")}, {QStringLiteral("FTitle1"), QStringLiteral("Grün")}},
        QStringLiteral("FFileName1"), file, QStringLiteral("b.pdf"), ContentTypeForFile(file));
    EXPECT_EQ(r.Body, QByteArray("OK"));
    // Has to stop the test on a mismatch, since the lines below index the parts.
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].name, "FGroupCnt");
    EXPECT_EQ(parts[0].content, "1");
    EXPECT_EQ(parts[1].name, "FTitle1");
    // The two bytes C3 BC are the UTF-8 form of ü. The escape ends before the n, which is no hex
    // digit.
    EXPECT_EQ(parts[1].content, "Gr\xc3\xbcn");
    EXPECT_EQ(parts[2].name, "FFileName1");
    EXPECT_EQ(parts[2].filename, "b.pdf");
    EXPECT_EQ(parts[2].content_type, "application/pdf");
    EXPECT_EQ(parts[2].content, "%PDF-1.4 body");
    // The file cannot be opened, so the call must fail instead of posting a form with an empty
    // part.
    EXPECT_THROW(client.PostMultipart(s.Url("/form"), {}, QStringLiteral("F"), dir.filePath(QStringLiteral("none.pdf")),
                                      QStringLiteral("none.pdf"), QStringLiteral("application/pdf")),
                 ENetError);
}
