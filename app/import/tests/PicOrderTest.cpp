// The online photo order against a loopback photo service started by the test; uploads
// are parsed by Python's email package.

#include "app/import/PicOrder.h"
#include "common/graphics/KorGraphics.h"
#include "controls/tests/ObjectLoaderStub.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"
#include "platform/testing/LoopbackHttpServer.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QUrlQuery>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <thread>

using namespace cattest;

namespace {

// Display pictures of one colour and size under picture ids.
class TDisplayPictures : public TObjectLoaderStub {
public:
    std::map<int, std::unique_ptr<TKorGraphic>> Pictures;
    int Locks = 0;
    void Put(int Id, int Width, int Height)
    {
        QImage image(Width, Height, QImage::Format_RGB32);
        image.fill(qRgb(40 + Id * 10, 120, 200));
        auto g = TKorGraphic::Create();
        g->Assign(image);
        Pictures[Id] = std::move(g);
    }
    TObject* GetObject(uint16_t Kind, const Variant& Key, bool LoadNow) override
    {
        EXPECT_EQ(Kind, 5);
        EXPECT_TRUE(LoadNow);
        auto it = Pictures.find(Key.AsInteger());
        if (it == Pictures.end())
            return nullptr;
        ++Locks;
        return it->second.get();
    }
    void UnlockObject(uint16_t, const Variant&) override { --Locks; }
};

// The photo service: an order id, uploads kept raw as they came over the wire, and a
// status to answer CreateId with. A plain HTTP/1.1 server on 127.0.0.1, one request per
// connection, on its own thread.
class TPhotoService {
public:
    int Port = 0;
    std::mutex Lock;
    std::string Id = "A B&c";
    int CreateIdStatus = 200;
    int CreateIds = 0;
    struct Upload {
        std::string IdParam, ContentType, Body;
    };
    std::vector<Upload> Uploads;

    TPhotoService()
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(listen_, 16), 0);
        socklen_t length = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &length);
        Port = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TPhotoService()
    {
        ::shutdown(listen_, SHUT_RDWR);
        thread_.join();
        ::close(listen_);
    }
    QString Base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(Port); }

private:
    static std::string Header(const std::string& Head, const std::string& Name)
    {
        const QString head = QString::fromStdString(Head);
        for (const QString& line : head.split(QStringLiteral("\r\n")))
            if (line.startsWith(QString::fromStdString(Name) + u':', Qt::CaseInsensitive))
                return line.mid(int(Name.size()) + 1).trimmed().toStdString();
        return {};
    }
    void Serve()
    {
        for (;;) {
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            std::string data;
            char buffer[65536];
            size_t headEnd = std::string::npos;
            while (headEnd == std::string::npos) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                data.append(buffer, size_t(n));
                headEnd = data.find("\r\n\r\n");
            }
            if (headEnd == std::string::npos) {
                ::close(fd);
                continue;
            }
            const std::string head = data.substr(0, headEnd);
            std::string body = data.substr(headEnd + 4);
            const size_t length = std::stoul("0" + Header(head, "Content-Length"));
            if (Header(head, "Expect") == "100-continue" && body.size() < length) {
                const char cont[] = "HTTP/1.1 100 Continue\r\n\r\n";
                ::send(fd, cont, sizeof cont - 1, MSG_NOSIGNAL);
            }
            while (body.size() < length) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                body.append(buffer, size_t(n));
            }
            const std::string target = head.substr(0, head.find("\r\n"));
            int status = 200;
            std::string answer = "ok";
            {
                std::lock_guard<std::mutex> g(Lock);
                if (target.rfind("GET /OrderPics/CreateId ", 0) == 0) {
                    ++CreateIds;
                    status = CreateIdStatus;
                    answer = Id;
                } else if (target.rfind("POST /OrderPics/UploadFile?", 0) == 0) {
                    const size_t q = target.find('?') + 1;
                    std::string query = target.substr(q, target.rfind(' ') - q);
                    Uploads.push_back({QUrlQuery(QString::fromStdString(query))
                                           .queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded)
                                           .toStdString(),
                                       Header(head, "Content-Type"), body});
                } else {
                    status = 404;
                }
            }
            const std::string response = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
                                         std::to_string(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer;
            ::send(fd, response.data(), response.size(), MSG_NOSIGNAL);
            ::close(fd);
        }
    }
    int listen_ = -1;
    std::thread thread_;
};

// A progress that records and cancels at a chosen step of a chosen window.
struct TProgressLog {
    QStringList Lines;
    QString CancelCaption;
    int CancelAt = 0;
};
class TFakeProgress : public IOrderProgress {
public:
    TFakeProgress(TProgressLog& Log, const QString& Caption) : log_(Log), caption_(Caption) { Log.Lines << Caption; }
    void SetDescription(int Bar, const QString& Text) override { log_.Lines << QStringLiteral("%1: %2").arg(Bar).arg(Text); }
    void SetMax(int, int64_t) override {}
    void SetPosition(int, int64_t) override {}
    bool StepIt(int) override { return !(caption_ == log_.CancelCaption && ++steps_ >= log_.CancelAt); }

private:
    TProgressLog& log_;
    QString caption_;
    int steps_ = 0;
};

struct TPart {
    QString Field, FileName, Type, Saved;
};

// The parts of an upload as Python's email package reads them; payloads saved beside Dir.
std::vector<TPart> ParseUpload(const TPhotoService::Upload& U, const QString& Dir, int Index)
{
    const QString raw = QDir(Dir).filePath(QStringLiteral("upload%1.bin").arg(Index));
    QFile f(raw);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Content-Type: " + QByteArray::fromStdString(U.ContentType) + "\r\nMIME-Version: 1.0\r\n\r\n");
    f.write(QByteArray::fromStdString(U.Body));
    f.close();
    const char* script = R"(import email, sys
from email import policy
m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=policy.compat32)
for i, p in enumerate(m.walk()):
    if p.is_multipart(): continue
    out = sys.argv[1] + '.%d' % i
    open(out, 'wb').write(p.get_payload(decode=True))
    print('\t'.join([p.get_param('name', header='content-disposition') or '', p.get_filename() or '', p.get_content_type(), out]))
)";
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), raw});
    p.waitForFinished(30000);
    std::vector<TPart> parts;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList c = line.split(u'\t');
        if (c.size() == 4)
            parts.push_back({c[0], c[1], c[2], c[3]});
    }
    return parts;
}

class PicOrderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
            GTEST_SKIP() << "python3 missing";
        album = albums.New(QStringLiteral("Order.ova"));
        ASSERT_TRUE(album);
        savedTmp = qgetenv("TMPDIR");
        tmp = work.filePath(QStringLiteral("tmp"));
        QDir().mkpath(tmp);
        qputenv("TMPDIR", tmp.toLocal8Bit());
        loader = ComPtr<TDisplayPictures>(new TDisplayPictures);
        order.SetPictureKind(5);
        order.SetObjectLoader(loader.Get());
        order.ServiceBase = service.Base();
        order.CheckConnection = [this](const QString& Host, int Port) {
            checked << QStringLiteral("%1:%2").arg(Host).arg(Port);
            return true;
        };
        order.ProxyList = [] { return QString(); };
        order.OpenUrl = [this](const QUrl& Url) {
            opened << Url.toString(QUrl::FullyEncoded);
            return openResult;
        };
        order.CreateProgress = [this](QWidget*, const QString& Caption, int, int) {
            return std::unique_ptr<IOrderProgress>(new TFakeProgress(progress, Caption));
        };
    }
    void TearDown() override
    {
        EXPECT_EQ(albums.dialogs.Unexpected, QStringList());
        EXPECT_TRUE(albums.dialogs.Finished()) << "every scripted answer was asked for";
        if (!tmp.isEmpty())
            qputenv("TMPDIR", savedTmp);
        album.Reset();
        albums.CloseAll();
    }
    ComPtr<IOrvelaPicture> Add(const QString& Title, const QString& FileName, int Width, int Height)
    {
        const QString file = work.filePath(FileName);
        QImage(8, 8, QImage::Format_RGB32).save(file, "JPEG");
        ComPtr<IOrvelaPicture> p = album->GetPictures()->Add(0);
        p->SetImage(file, QStringLiteral("{b96b3cae-0728-11d3-9d7b-0000f81ef32e}"), WordFalse, WordFalse);
        p->SetAttribute(QStringLiteral("Title"), Variant(Title));
        loader->Put(p->GetId(), Width, Height);
        return p;
    }
    void Order()
    {
        order.OrderSelected(nullptr, album->GetPictures()->Clone(WordFalse).Get());
        EXPECT_EQ(loader->Locks, 0);
        EXPECT_TRUE(order.TempFolder().isEmpty());
    }
    // Folders and files left below the temporary folder.
    QStringList TempLeft() const
    {
        QStringList list;
        QDirIterator it(tmp, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!QFileInfo(path).fileName().startsWith(QStringLiteral("fotarium-")))
                list << path;
        }
        return list;
    }

    TAlbums albums{IMPORT_TESTS_LOCAL_MODULE};
    ComPtr<IOrvelaDatabase> album;
    QTemporaryDir work;
    QByteArray savedTmp;
    QString tmp;
    TPhotoService service;
    ComPtr<TDisplayPictures> loader;
    TPicOrder order;
    TProgressLog progress;
    QStringList opened, checked;
    bool openResult = true;
};

TEST_F(PicOrderTest, SendsThreeJpegsUnderTheIdAndOpensTheShop)
{
    Add(QStringLiteral(" T "), QStringLiteral("a.jpg"), 320, 200);
    Add(QStringLiteral("T"), QStringLiteral("b.jpg"), 64, 48);
    Add(QString(), QStringLiteral("IMG_1.JPG"), 30, 40);
    albums.dialogs.ExpectMessage(mrYes);
    Order();
    ASSERT_EQ(service.Uploads.size(), 3u) << albums.dialogs.Log.join(u'\n').toStdString();
    const struct {
        const char* Name;
        int W, H;
    } expected[] = {{"T.jpg", 320, 200}, {"T-2.jpg", 64, 48}, {"IMG_1.jpg", 30, 40}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(service.Uploads[i].IdParam, "A B&c");
        const std::vector<TPart> parts = ParseUpload(service.Uploads[i], work.path(), i);
        ASSERT_EQ(parts.size(), 1u) << i;
        EXPECT_EQ(parts[0].Field, QStringLiteral("Image"));
        EXPECT_EQ(parts[0].FileName, QString::fromLatin1(expected[i].Name));
        EXPECT_EQ(parts[0].Type, QStringLiteral("image/jpeg"));
        QImage image;
        ASSERT_TRUE(image.load(parts[0].Saved, "JPEG")) << i;
        EXPECT_EQ(image.size(), QSize(expected[i].W, expected[i].H)) << i;
    }
    EXPECT_EQ(opened, QStringList{service.Base() + QStringLiteral("OrderPics/StartShop?id=A%20B%26c")});
    EXPECT_EQ(checked, QStringList{QStringLiteral("127.0.0.1:%1").arg(service.Port)});
    EXPECT_TRUE(progress.Lines.contains(QStringLiteral("2: Uploading from 1 to 3")));
    EXPECT_TRUE(progress.Lines.contains(QStringLiteral("1: Uploading pictures")));
    EXPECT_TRUE(progress.Lines.contains(QStringLiteral("1: Preparing pictures")));
    EXPECT_EQ(TempLeft(), QStringList());
}

TEST_F(PicOrderTest, CancelAfterTheFirstOfThreeSendsOneAndOpensNoShop)
{
    for (int i = 0; i < 3; ++i)
        Add(QStringLiteral("P%1").arg(i), QStringLiteral("p%1.jpg").arg(i), 16, 16);
    progress.CancelCaption = QStringLiteral("Uploading pictures");
    progress.CancelAt = 1;
    albums.dialogs.ExpectMessage(mrYes);
    Order();
    EXPECT_EQ(service.Uploads.size(), 1u);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(TempLeft(), QStringList());
}

TEST_F(PicOrderTest, ServiceErrorsAndBadIdsShowTheirErrorAndCleanUp)
{
    Add(QStringLiteral("P"), QStringLiteral("p.jpg"), 16, 16);
    service.CreateIdStatus = 500;
    albums.dialogs.ExpectMessage(mrYes);
    albums.dialogs.ExpectMessage(mrOK); // "HTTP error 500."
    Order();
    EXPECT_TRUE(service.Uploads.empty());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(TempLeft(), QStringList());
    EXPECT_TRUE(albums.dialogs.Asked.join(u'|').contains(QStringLiteral("HTTP error 500.")));

    service.CreateIdStatus = 200;
    for (const std::string& id : {std::string("a\nb"), std::string(300, 'x'), std::string()}) {
        service.Id = id;
        albums.dialogs.ExpectMessage(mrYes);
        albums.dialogs.ExpectMessage(mrOK); // no valid order id
        Order();
        EXPECT_TRUE(service.Uploads.empty());
    }

    // A browser that does not start.
    service.Id = "7";
    openResult = false;
    albums.dialogs.ExpectMessage(mrYes);
    albums.dialogs.ExpectMessage(mrOK); // "Cannot open ..."
    Order();
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(albums.dialogs.Asked.last().contains(QStringLiteral("Cannot open http://127.0.0.1")));
    EXPECT_EQ(TempLeft(), QStringList());
}

TEST_F(PicOrderTest, TitlesStayInsideTheOrderFolder)
{
    Add(QStringLiteral("../x"), QStringLiteral("p1.jpg"), 16, 16);
    Add(QStringLiteral("a/b"), QStringLiteral("p2.jpg"), 16, 16);
    albums.dialogs.ExpectMessage(mrYes);
    Order();
    ASSERT_EQ(service.Uploads.size(), 2u);
    // ".._x" loses what follows its last point, as any title does when it becomes a JPEG name.
    EXPECT_EQ(ParseUpload(service.Uploads[0], work.path(), 0).at(0).FileName, QStringLiteral("..jpg"));
    EXPECT_EQ(ParseUpload(service.Uploads[1], work.path(), 1).at(0).FileName, QStringLiteral("a_b.jpg"));
    EXPECT_FALSE(QFileInfo::exists(tmp + QStringLiteral("/x.jpg")));
    EXPECT_EQ(TempLeft(), QStringList());
}

TEST_F(PicOrderTest, NoServiceNoConnectionAndNothingToSend)
{
    Add(QStringLiteral("P"), QStringLiteral("p.jpg"), 16, 16);
    order.ServiceBase.clear();
    albums.dialogs.ExpectMessage(mrOK); // no service is configured
    Order();
    order.ServiceBase = QStringLiteral("file:///etc/");
    albums.dialogs.ExpectMessage(mrOK);
    Order();
    EXPECT_EQ(service.CreateIds, 0);

    order.ServiceBase = service.Base();
    order.CheckConnection = [](const QString&, int) { return false; };
    albums.dialogs.ExpectMessage(mrYes);
    albums.dialogs.ExpectMessage(mrRetry);
    albums.dialogs.ExpectMessage(mrCancel);
    Order();
    EXPECT_EQ(service.CreateIds, 0);
    EXPECT_EQ(albums.dialogs.Asked.filter(QStringLiteral("Could not establish an internet connection.")).size(), 2);
    EXPECT_EQ(albums.dialogs.Asked.filter(QStringLiteral("No online photo service is configured.")).size(), 2);

    // Declined confirmation, and an empty list asks nothing.
    order.CheckConnection = [](const QString&, int) { return true; };
    albums.dialogs.ExpectMessage(mrNo);
    Order();
    order.UploadAndOpenShop(nullptr, {});
    EXPECT_EQ(service.CreateIds, 0);
    EXPECT_EQ(TempLeft(), QStringList());
}

TEST(PicOrderConnection, LoopbackServicePortAnswers)
{
    // A listening socket takes the connect into its backlog; nobody needs to accept it.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    EXPECT_TRUE(CheckHostReachable(QStringLiteral("127.0.0.1"), ntohs(a.sin_port)));
    ::close(fd);
    QStringList entries{QStringLiteral("x")};
    EnumDialUpEntries(entries);
    EXPECT_TRUE(entries.isEmpty());
}

TEST(PicOrderProxy, ProxyTextsAndTheEnvironment)
{
    const struct {
        const char* List;
        const char* Host;
        int Port;
        bool Found;
    } cases[] = {
        {"http=proxy.lan:3128 ftp=other:21", "proxy.lan", 3128, true},
        {"ftp=other:21 http= proxy.lan:8080", "", 0, false},
        {"http=proxy.lan", "proxy.lan", 0, true},
        {"https=secure:443", "", 0, false},
        {"", "", 0, false},
        {"http=host:abc", "host", 0, true},
    };
    for (const auto& c : cases) {
        QString host;
        int port = -1;
        EXPECT_EQ(ParseProxyList(QString::fromLatin1(c.List), host, port), c.Found) << c.List;
        EXPECT_EQ(host, QString::fromLatin1(c.Host)) << c.List;
        EXPECT_EQ(port, c.Port) << c.List;
    }
    const QByteArray saved = qgetenv("http_proxy"), savedUpper = qgetenv("HTTP_PROXY");
    qputenv("http_proxy", "http://user:secret@proxy.lan:3128/");
    EXPECT_EQ(ProxyListFromEnvironment(), QStringLiteral("http=proxy.lan:3128"));
    qunsetenv("http_proxy");
    qputenv("HTTP_PROXY", "cache:8080");
    EXPECT_EQ(ProxyListFromEnvironment(), QStringLiteral("http=cache:8080"));
    qunsetenv("HTTP_PROXY");
    EXPECT_EQ(ProxyListFromEnvironment(), QString());
    if (!saved.isEmpty())
        qputenv("http_proxy", saved);
    if (!savedUpper.isEmpty())
        qputenv("HTTP_PROXY", savedUpper);
}

TEST_F(PicOrderTest, ProxyAsksOnceForItsPassword)
{
    // The proxy answers for the service itself once it has the credentials.
    int asked = 0;
    std::string auth;
    testsupport::LoopbackHttpServer proxy;
    proxy.Server.set_pre_routing_handler([&](const httplib::Request& q, httplib::Response& r) {
        auth = q.get_header_value("Proxy-Authorization");
        if (auth.empty()) {
            ++asked;
            r.status = 407;
            r.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
            // The refused request's body is not read here: the connection must not be
            // used again, or its unread bytes would be taken for the next request.
            r.set_header("Connection", "close");
        } else if (q.path.find("CreateId") != std::string::npos) {
            r.set_content("42", "text/plain");
        } else {
            r.set_content("ok", "text/plain");
        }
        return httplib::Server::HandlerResponse::Handled;
    });
    const int port = proxy.Start();
    ASSERT_GT(port, 0);
    order.ServiceBase = QStringLiteral("http://photos.invalid/");
    order.ProxyList = [port] { return QStringLiteral("http=127.0.0.1:%1 ftp=x:21").arg(port); };
    Add(QStringLiteral("P"), QStringLiteral("p.jpg"), 16, 16);
    Add(QStringLiteral("Q"), QStringLiteral("q.jpg"), 16, 16);
    albums.dialogs.ExpectMessage(mrYes);
    albums.dialogs.ExpectLogin(true, QStringLiteral("anna"), QStringLiteral("geheim"));
    Order();
    proxy.Stop();
    EXPECT_GE(asked, 1); // the script fails on a second login question
    EXPECT_EQ(auth, "Basic YW5uYTpnZWhlaW0=");
    EXPECT_EQ(opened, QStringList{QStringLiteral("http://photos.invalid/OrderPics/StartShop?id=42")});
}

} // namespace

namespace {

TEST_F(PicOrderTest, PresentationSendsPreparedCoversUnderTheirOwnNames)
{
    ComPtr<IOrvelaPicture> p = Add(QStringLiteral("Beach"), QStringLiteral("beach.jpg"), 40, 30);
    const QString cover = work.filePath(QStringLiteral("Cover page.png"));
    QImage(20, 10, QImage::Format_RGB32).save(cover, "PNG");
    TPreviewEntryList entries;
    auto add = [&](int Id, const QString& File) {
        auto e = std::make_unique<TPreviewEntry>();
        e->Id = Id;
        e->ImageFile = File;
        entries.push_back(std::move(e));
    };
    add(-1, cover);
    add(p->GetId(), QString());
    add(p->GetId() + 100, QString()); // no longer in the album: left out
    albums.dialogs.ExpectMessage(mrYes);
    order.OrderPresentation(nullptr, album.Get(), entries);
    ASSERT_EQ(service.Uploads.size(), 2u);
    const TPart first = ParseUpload(service.Uploads[0], work.path(), 0).at(0);
    EXPECT_EQ(first.FileName, QStringLiteral("Cover page.png"));
    EXPECT_EQ(first.Type, QStringLiteral("image/png"));
    EXPECT_EQ(ParseUpload(service.Uploads[1], work.path(), 1).at(0).FileName, QStringLiteral("Beach.jpg"));
    EXPECT_TRUE(QFileInfo::exists(cover)) << "the cover file belongs to the presentation preview";
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(TempLeft(), QStringList());
    entries.front()->ImageFile.clear();
}

} // namespace
