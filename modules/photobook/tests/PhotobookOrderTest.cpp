// The online order against a loopback shop started by the test: the order PDF's pages,
// the warning for a design longer than the format, the upload form read back by Python's
// email package, the shop's answers, refused order keys, the proxy rules, and the
// temporary PDF gone after every path.
//
// The shop is a small HTTP server on a socket of its own rather than cpp-httplib, which
// hands a handler multipart bodies only after parsing them: the raw body is what the
// email package has to judge.

#include "PhotobookTestSupport.h"

#include "modules/photobook/PhotobookOrder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace booktest;

namespace {

// One request at a time, each on its own connection.
class TShopServer {
public:
    struct TRequest {
        std::string Line;       // "GET /shop/WMAlbum/CreateID.asp HTTP/1.1"
        std::string Headers;    // as sent, lower-cased names not changed
        std::string Body;
        // Finds a header without regard to case and returns its value, or an empty string if it
        // was not sent. Lower-casing keeps every position, so an index found in the copy also fits
        // Headers.
        std::string Header(const std::string& Name) const
        {
            std::string lower = Headers, name = Name;
            for (char& c : lower)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            for (char& c : name)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            // The line break before the name ties the match to the start of a line, so asking for
            // Authorization does not find Proxy-Authorization.
            const size_t at = lower.find("\r\n" + name + ":");
            if (at == std::string::npos)
                return {};
            // Skips the line break (2), the name and the colon (1), then spaces: in "\r\nHost: x"
            // the match is at 0, the search starts at 7 and the value at 8.
            const size_t start = Headers.find_first_not_of(' ', at + 3 + name.size());
            return Headers.substr(start, Headers.find("\r\n", start) - start);
        }
    };

    // The server thread reads these three without the mutex, so a test may change them only
    // between orders, while no request is under way.
    std::string Keys = "K1-77\r\nK2-88\r\n";
    std::string Answer = "ok,thanks";
    bool RequireProxyAuth = false;

    // The port in the address stays 0, so the system picks a free one and getsockname reads it
    // back. The socket already listens when the thread starts, so an early connection waits in the
    // queue. The thread comes last because it uses the other members.
    TShopServer()
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 8);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    // The order matters: the flag ends the loop, join waits for it, and only then is the socket
    // closed that the thread was polling.
    ~TShopServer()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int Port() const { return port_; }
    QString Base() const { return QStringLiteral("http://127.0.0.1:%1/shop").arg(port_); }
    // Hands out a copy made under the lock, since the thread may add requests at any time.
    std::vector<TRequest> Requests()
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void Serve()
    {
        // The 20 ms limit of poll brings the loop back here to see stop_ even when nobody
        // connects.
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            const int c = accept(fd_, nullptr, nullptr);
            if (c >= 0) {
                Handle(c);
                close(c);
            }
        }
    }
    void Handle(int C)
    {
        std::string data;
        char buffer[65536];
        size_t headEnd = std::string::npos;
        // Reads until the blank line that ends the headers; the last block may already contain the
        // start of the body. A connection that ends earlier is dropped and not recorded.
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = recv(C, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            data.append(buffer, size_t(n));
        }
        TRequest r;
        r.Line = data.substr(0, data.find("\r\n"));
        // Keeps the line break before the first header and the one after the last, which Header
        // searches for. For "GET / HTTP/1.1\r\nA: b\r\n\r\n" the line has 14 characters, headEnd
        // is 20, and the 8 characters taken are "\r\nA: b\r\n".
        r.Headers = data.substr(r.Line.size(), headEnd - r.Line.size() + 2);
        const std::string length = r.Header("Content-Length");
        const size_t want = length.empty() ? 0 : size_t(std::stoul(length));
        r.Body = data.substr(headEnd + 4);
        while (r.Body.size() < want) {
            const ssize_t n = recv(C, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            r.Body.append(buffer, size_t(n));
        }
        std::string status = "200 OK", extra, body;
        if (RequireProxyAuth && r.Header("Proxy-Authorization").empty()) {
            status = "407 Proxy Authentication Required";
            extra = "Proxy-Authenticate: Basic realm=\"firewall\"\r\n";
        } else if (r.Line.find("/shop/WMAlbum/CreateID.asp") != std::string::npos) {
            body = Keys;
        } else if (r.Line.find("/shop/WMAlbum/GetPDFHTTP.asp?") != std::string::npos) {
            body = Answer;
        } else {
            status = "404 Not Found";
        }
        {
            // Recorded before the reply goes out: once the client has its answer, Requests()
            // already contains the request. Refused and unknown requests are recorded too.
            std::lock_guard lock(mutex_);
            requests_.push_back(r);
        }
        const std::string reply = "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra + "\r\n" + body;
        // MSG_NOSIGNAL turns a connection the client has closed into an error result instead of a
        // signal that would end the test program.
        send(C, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<TRequest> requests_;
};

class PhotobookOrderTest : public TBookFixture {
protected:
    void SetUp() override
    {
        TBookFixture::SetUp();
        // ShopAccess() hands out shared state, so a copy is kept for TearDown. The functions set
        // below capture this fixture and must not outlive it.
        saved_ = ShopAccess();
        ShopAccess().BaseUrl = [this] { return shop.Base(); };
        ShopAccess().OpenUrl = [this](const QUrl& Url) {
            Opened << Url.toString();
            return true;
        };
        ShopAccess().ProxyList = [this] { return ProxyList; };
        // The variants in order have 1, 10 and 30 pages: fewer than the format's 24 twice, and
        // once more.
        AddTemplate(QStringLiteral("Buch.ovt"), QStringLiteral("Buch"),
                    {{QStringLiteral("Eine"), PagesXsl(1)},
                     {QStringLiteral("Zehn"), PagesXsl(10)},
                     {QStringLiteral("Dreißig"), PagesXsl(30)}});
    }
    void TearDown() override
    {
        ShopAccess() = saved_;
        TBookFixture::TearDown();
    }
    TOpened OpenVariant(int Variant)
    {
        TOpened o = Open();
        o.Logic->SelectVariant(Variant);
        return o;
    }
    QString Confirmation() const
    {
        return QStringLiteral("message 3 Your Photobook has to be transfered to the online shop to finish your "
                              "order.\rThis requires an active internet connection. The price of a Photobook is "
                              "24,95 EUR.\r\rDo you want to continue?");
    }
    // The upload's parts as Python's email package reads them: "name|type|text" lines, and
    // the file part's bytes written to File.
    QStringList ParseUpload(const TShopServer::TRequest& Upload, const QString& File)
    {
        // The boundary between the parts stands in the request's Content-Type, so that header is
        // written in front of the untouched body to make a complete message for the parser.
        const QString raw = albums.Path(QStringLiteral("upload.mime"));
        QFile f(raw);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("MIME-Version: 1.0\r\nContent-Type: ");
        f.write(Upload.Header("Content-Type").c_str());
        f.write("\r\n\r\n");
        f.write(Upload.Body.data(), qint64(Upload.Body.size()));
        f.close();
        const QString script = QStringLiteral(
            "import email, email.policy, sys\n"
            "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
            "assert m.is_multipart()\n"
            "for p in m.iter_parts():\n"
            "    name = p.get_param('name', header='content-disposition')\n"
            "    data = p.get_payload(decode=True)\n"
            "    if p.get_filename():\n"
            "        open(sys.argv[2], 'wb').write(data)\n"
            "        print(name + '|' + p.get_content_type() + '|' + p.get_filename())\n"
            "    else:\n"
            "        print(name + '|' + p.get_content_type() + '|' + data.decode('utf-8'))\n");
        const TToolRun r = RunTool(QStringLiteral("python3"), {QStringLiteral("-c"), script, raw, File});
        EXPECT_EQ(r.Exit, 0) << qPrintable(r.Out);
        return r.Out.split(u'\n', Qt::SkipEmptyParts);
    }

    TShopServer shop;
    QString ProxyList;
    QStringList Opened;

private:
    TShopAccess saved_;
};

} // namespace

TEST(PhotobookOrderRules, ProxyListKeysAnswersAndAddresses)
{
    // Entries are separated by spaces. In the second list the space after "http=" ends the entry,
    // which counts as found but has no host and port 0; in the third, https is not taken for http,
    // and a missing port gives 0; an address without a scheme is no entry.
    struct {
        const char* List;
        bool Found;
        const char* Host;
        int Port;
    } proxies[] = {{"http=proxy:8080 ftp=other:21", true, "proxy", 8080},
                   {"ftp=other:21 http= proxy:3128", true, "", 0},
                   {"https=a:1 http=fw", true, "fw", 0},
                   {"proxy:8080", false, "", 0},
                   {"", false, "", 0}};
    for (const auto& p : proxies) {
        QString host = QStringLiteral("vorher");
        int port = -1;
        EXPECT_EQ(ParseProxyList(QString::fromLatin1(p.List), host, port), p.Found) << p.List;
        if (p.Found) {
            EXPECT_EQ(host, QString::fromLatin1(p.Host)) << p.List;
            EXPECT_EQ(port, p.Port) << p.List;
        }
    }
    QString host;
    int port = 0;
    EXPECT_THROW(ParseProxyList(QStringLiteral("http=proxy:abc"), host, port), Exception);

    for (const char* good : {"K1", "abc-DEF_123", "x=1"})
        EXPECT_NO_THROW(CheckOrderKey(QString::fromLatin1(good))) << good;
    // The keys go into the query of the shop's addresses, where a # would start the fragment and a
    // space or control character does not belong.
    for (const char* bad : {"", "a b", "a#b", "a\tb", "a\x01"})
        EXPECT_THROW(CheckOrderKey(QString::fromLatin1(bad)), Exception) << bad;

    // What counts is the text before the first comma, in any case: "oK,thanks" passes, while "OK
    // thanks" is a different word and ",OK" has nothing before the comma.
    for (const char* ok : {"OK", "ok", "oK,thanks", "Ok,"})
        EXPECT_TRUE(ShopAnswerIsOK(ok)) << ok;
    for (const char* no : {"ERROR", "OK thanks", "", ",OK", "NOK"})
        EXPECT_FALSE(ShopAnswerIsOK(no)) << no;

    EXPECT_EQ(ShopAddress(QStringLiteral("https://shop.example/base"), QStringLiteral("WMAlbum/StartShop.asp?a&b")).toString(),
              QStringLiteral("https://shop.example/base/WMAlbum/StartShop.asp?a&b"));
    // Each path climbs out of the base: "WMAlbum/../../x" leaves WMAlbum with the first step and
    // the base with the second. Dots written as %2e count the same.
    for (const char* path : {"../../evil", "WMAlbum/../../x", "WMAlbum/%2e%2e/%2e%2e/x"})
        EXPECT_THROW(ShopAddress(QStringLiteral("http://shop.example/base/"), QString::fromLatin1(path)), Exception) << path;
    EXPECT_THROW(ShopAddress(QStringLiteral("file:///etc"), QStringLiteral("WMAlbum/x")), Exception);

    // The order has 28 pages whether the design falls short of the format's 24, meets them or
    // exceeds them.
    EXPECT_EQ(OrderPageCount(0, 1), 28);
    EXPECT_EQ(OrderPageCount(0, 24), 28);
    EXPECT_EQ(OrderPageCount(0, 30), 28);

    // Scheme and trailing slash are dropped to give the form ParseProxyList reads. The lower-case
    // variable is removed before the upper-case one is tried, so that each is seen alone.
    qputenv("http_proxy", "http://fw.example:3128/");
    EXPECT_EQ(SystemProxyList(), QStringLiteral("http=fw.example:3128"));
    qunsetenv("http_proxy");
    qputenv("HTTP_PROXY", "fw2");
    EXPECT_EQ(SystemProxyList(), QStringLiteral("http=fw2"));
    qunsetenv("HTTP_PROXY");
    EXPECT_TRUE(SystemProxyList().isEmpty());
}

TEST_F(PhotobookOrderTest, TenPagesAreUploadedAsTwentyEightAndTheShopOpens)
{
    TOpened o = OpenVariant(1);
    ASSERT_EQ(o.Logic->PageCount(), 10);
    albums.Dialogs.ExpectMessage(mrOK);
    OrderPhotobook(*o.Output, nullptr, 0);
    ExpectNoUnexpected();
    EXPECT_EQ(albums.Dialogs.Asked, QStringList{Confirmation()});
    const std::vector<TShopServer::TRequest> requests = shop.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Line, "GET /shop/WMAlbum/CreateID.asp HTTP/1.1");
    // The two lines of the first answer, K1-77 and K2-88, return here joined by &.
    EXPECT_EQ(requests[1].Line, "POST /shop/WMAlbum/GetPDFHTTP.asp?K1-77&K2-88 HTTP/1.1");
    const QString pdf = albums.Path(QStringLiteral("received.pdf"));
    EXPECT_EQ(ParseUpload(requests[1], pdf),
              (QStringList{QStringLiteral("FGroupCnt|text/plain|1"), QStringLiteral("FTitle1|text/plain|Kit"),
                           QStringLiteral("FFileName1|application/pdf|Photobook.pdf")}));
    EXPECT_EQ(PdfPages(pdf), 28);
    // One picture for each page of the design; the 18 pages that fill the PDF up to 28 carry none.
    EXPECT_EQ(RunTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).Out.count(QLatin1String(" jpeg ")), 10);
    EXPECT_EQ(Opened, QStringList{shop.Base() + QStringLiteral("/WMAlbum/StartShop.asp?K1-77&K2-88")});
    EXPECT_TRUE(temp.Left().isEmpty()) << qPrintable(temp.Left().join(u' '));
}

TEST_F(PhotobookOrderTest, ThirtyPagesWarnOfTheTruncationAndCancelEndsBeforeTheShop)
{
    TOpened o = OpenVariant(2);
    ASSERT_EQ(o.Logic->PageCount(), 30);
    int pages = 0;
    o.Output->OnPageWritten = [&](int) { ++pages; };
    // The boxes come in this order: OK to the truncation warning, then Cancel to the confirmation.
    albums.Dialogs.ExpectMessage(mrOK);
    albums.Dialogs.ExpectMessage(mrCancel);
    OrderPhotobook(*o.Output, nullptr, 0);
    ExpectNoUnexpected();
    ASSERT_EQ(albums.Dialogs.Asked.size(), 2);
    EXPECT_EQ(albums.Dialogs.Asked[0],
              QStringLiteral("message 0 The selected format at most 24 pages.\rThe remaining pages will be truncated."));
    EXPECT_EQ(albums.Dialogs.Asked[1], Confirmation());
    // All 28 pages were written although the order was cancelled, so the temporary PDF has to be
    // cleaned up on this path too.
    EXPECT_EQ(pages, 28);
    EXPECT_TRUE(shop.Requests().empty());
    EXPECT_TRUE(Opened.isEmpty());
    EXPECT_TRUE(temp.Left().isEmpty()) << qPrintable(temp.Left().join(u' '));
}

TEST_F(PhotobookOrderTest, TheShopsAnswersAndKeys)
{
    // Fails and Opens are separate because there are three endings: the shop page opens; the shop
    // answers something other than OK, which neither throws nor opens anything; or the keys are
    // unusable, which throws. A bare \n separates the keys as well as \r\n does.
    struct {
        const char* Keys;
        const char* Answer;
        bool Fails;
        bool Opens;
    } cases[] = {
        {"A\r\nB\r\n", "ok,thanks", false, true},
        {"A\nB", "OK", false, true},
        {"A\r\nB\r\n", "ERROR", false, false},
        {"A\r\nB\r\n", "", false, false},
        {"nur eine Zeile", "OK", true, false},
        {"A#x\r\nB\r\n", "OK", true, false},
        {"A\r\nB C\r\n", "OK", true, false},
        {"\r\nB\r\n", "OK", true, false},
    };
    TOpened o = OpenVariant(0);
    for (const auto& c : cases) {
        shop.Keys = c.Keys;
        shop.Answer = c.Answer;
        Opened.clear();
        // Cases with bad keys need this too, since the keys are fetched only after the user has
        // confirmed.
        albums.Dialogs.ExpectMessage(mrOK);
        if (c.Fails)
            EXPECT_THROW(OrderPhotobook(*o.Output, nullptr, 0), Exception) << c.Keys;
        else
            EXPECT_NO_THROW(OrderPhotobook(*o.Output, nullptr, 0)) << c.Keys;
        EXPECT_EQ(Opened, c.Opens ? QStringList{shop.Base() + QStringLiteral("/WMAlbum/StartShop.asp?A&B")} : QStringList())
            << c.Keys << " " << c.Answer;
        EXPECT_TRUE(temp.Left().isEmpty()) << c.Keys << qPrintable(temp.Left().join(u' '));
    }
    ExpectNoUnexpected();
}

TEST_F(PhotobookOrderTest, ProxyEntriesAndAProxyThatAsksOnce)
{
    TOpened o = OpenVariant(0);
    // A shop address that only the proxy (the test's server) can reach.
    ShopAccess().BaseUrl = [] { return QStringLiteral("http://shop.invalid/shop"); };
    // The name shop.invalid cannot be resolved, so the order can succeed only through this proxy,
    // which then receives the full address in the request line.
    ProxyList = QStringLiteral("http=127.0.0.1:%1").arg(shop.Port());
    albums.Dialogs.ExpectMessage(mrOK);
    OrderPhotobook(*o.Output, nullptr, 0);
    std::vector<TShopServer::TRequest> r = shop.Requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].Line, "GET http://shop.invalid/shop/WMAlbum/CreateID.asp HTTP/1.1");
    EXPECT_EQ(Opened, QStringList{QStringLiteral("http://shop.invalid/shop/WMAlbum/StartShop.asp?K1-77&K2-88")});

    // Without an entry for http no proxy is used.
    ShopAccess().BaseUrl = [this] { return shop.Base(); };
    ProxyList = QStringLiteral("ftp=127.0.0.1:1 socks=127.0.0.1:2");
    albums.Dialogs.ExpectMessage(mrOK);
    OrderPhotobook(*o.Output, nullptr, 0);
    r = shop.Requests();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[2].Line, "GET /shop/WMAlbum/CreateID.asp HTTP/1.1");

    // The proxy wants a password: asked once, then both requests carry it.
    ShopAccess().BaseUrl = [] { return QStringLiteral("http://shop.invalid/shop"); };
    ProxyList = QStringLiteral("http=127.0.0.1:%1").arg(shop.Port());
    shop.RequireProxyAuth = true;
    albums.Dialogs.Asked.clear();
    albums.Dialogs.ExpectMessage(mrOK);
    albums.Dialogs.ExpectLogin(true, QStringLiteral("anna"), QStringLiteral("geheim"));
    OrderPhotobook(*o.Output, nullptr, 0);
    EXPECT_EQ(albums.Dialogs.Asked, (QStringList{Confirmation(), QStringLiteral("login Photobook order")}));
    r = shop.Requests();
    // The refused GET, then GET and POST with the password (libcurl may ask the proxy
    // once more for each before it sends the password).
    ASSERT_GE(r.size(), 7u);
    // Requests 0 to 3 belong to the two orders before, so 4 is the first one the proxy refused.
    EXPECT_TRUE(r[4].Header("Proxy-Authorization").empty());
    QStringList authorised;
    // Only requests carrying the login count, which leaves out extra attempts by libcurl. The GET
    // line has no question mark, so find returns npos and the line stays whole with its HTTP/1.1;
    // the POST line is cut before the keys.
    for (size_t i = 5; i < r.size(); ++i)
        if (r[i].Header("Proxy-Authorization") == "Basic YW5uYTpnZWhlaW0=")
            authorised << QString::fromStdString(r[i].Line.substr(0, r[i].Line.find('?')));
    EXPECT_EQ(authorised, (QStringList{QStringLiteral("GET http://shop.invalid/shop/WMAlbum/CreateID.asp HTTP/1.1"),
                                       QStringLiteral("POST http://shop.invalid/shop/WMAlbum/GetPDFHTTP.asp")}));
    EXPECT_EQ(Opened.size(), 3);
    // The password goes to the proxy only, never into an address.
    for (const auto& q : r)
        EXPECT_EQ(q.Line.find("geheim"), std::string::npos);

    // Declined: the order ends with the proxy's refusal.
    albums.Dialogs.ExpectMessage(mrOK);
    albums.Dialogs.ExpectLogin(false);
    // The proxy still asks for a login, so this also shows that the one given for the previous
    // order is not reused.
    EXPECT_THROW(OrderPhotobook(*o.Output, nullptr, 0), Exception);
    ExpectNoUnexpected();
    EXPECT_TRUE(temp.Left().isEmpty()) << qPrintable(temp.Left().join(u' '));
}

TEST_F(PhotobookOrderTest, WithoutAShopTheOrderSaysSoAndDoesNothing)
{
    ShopAccess().BaseUrl = [] { return QString(); };
    TOpened o = OpenVariant(0);
    albums.Dialogs.ExpectMessage(mrOK);
    int pages = 0;
    o.Output->OnPageWritten = [&](int) { ++pages; };
    OrderPhotobook(*o.Output, nullptr, 0);
    EXPECT_EQ(albums.Dialogs.Asked,
              QStringList{QStringLiteral("message 2 No online shop is configured for photobook orders.")});
    // The missing shop is noticed before a page is written, so no PDF is made for nothing.
    EXPECT_EQ(pages, 0);
    EXPECT_TRUE(shop.Requests().empty());
    EXPECT_TRUE(temp.Left().isEmpty());
    ExpectNoUnexpected();
}

TEST_F(PhotobookOrderTest, OrderFromTheExportPageOfTheDialog)
{
    albums.Dialogs.ExpectMessage(mrOK);
    frametest::TModalPlayer user;
    user.Expect<TDlgGeneralConfig>([](TDlgGeneralConfig& D) {
        D.btnOrder->click();
        // Ordering leaves the dialog open; it takes Cancel to close it and let Execute return.
        D.btnCancel->click();
    });
    host.Execute(module.Get(), album.Get(), composition.Get());
    EXPECT_EQ(shop.Requests().size(), 2u);
    EXPECT_EQ(Opened.size(), 1);
    ExpectNoUnexpected();
    EXPECT_TRUE(temp.Left().isEmpty());
}
