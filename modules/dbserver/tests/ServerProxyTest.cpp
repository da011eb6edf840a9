// The connection through proxies: the descriptor's proxy with basic authentication, the
// environment's proxy when the direct WSDL fetch fails, and the login dialog on a 407.

#include "modules/dbserver/tests/ConnectionTestSupport.h"
#include "modules/dbserver/tests/ProxyFixture.h"
#include "platform/net/ProxyList.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>

using namespace orvelasrv;

namespace {

// Answers the proxy's login dialog from a script and counts the questions.
class TLoginClient : public TFakeClient {
public:
    QString User, Password;
    // False stands for a user who cancels. The scripted name and password are filled in either
    // way, so the caller has to go by the returned flag.
    bool Confirm = true;
    QStringList Asked;
    WordBool ShowLoginDialog(const QString& Caption, const QString& Prompt, QString& UserName, QString& Pass) override
    {
        // Caption and prompt are joined with a bar, so one string comparison checks both texts and
        // the list's length gives the number of questions.
        Asked << Caption + u'|' + Prompt;
        UserName = User;
        Pass = Password;
        return ToWordBool(Confirm);
    }
};

// Sets http_proxy for the test and puts back what was there.
class ScopedProxyVariable {
public:
    // qgetenv returns an empty array for an unset variable as well as for an empty one, so the two
    // flags record which it was. All four members are filled before the body changes anything. The
    // environment belongs to the whole process, so an instance must exist before Connect runs and
    // outlive it.
    explicit ScopedProxyVariable(const QByteArray& Value)
        : old_(qgetenv("http_proxy")), had_(qEnvironmentVariableIsSet("http_proxy")),
          oldUpper_(qgetenv("HTTP_PROXY")), hadUpper_(qEnvironmentVariableIsSet("HTTP_PROXY"))
    {
        // The upper-case spelling goes too, or a proxy configured on the machine running the tests
        // could leak in.
        qunsetenv("HTTP_PROXY");
        // An empty Value removes the variable instead of setting it to nothing.
        if (Value.isEmpty())
            qunsetenv("http_proxy");
        else
            qputenv("http_proxy", Value);
    }
    ~ScopedProxyVariable()
    {
        // A variable that was unset is removed again, not left behind empty.
        had_ ? void(qputenv("http_proxy", old_)) : void(qunsetenv("http_proxy"));
        hadUpper_ ? void(qputenv("HTTP_PROXY", oldUpper_)) : void(qunsetenv("HTTP_PROXY"));
    }

private:
    QByteArray old_;
    bool had_;
    QByteArray oldUpper_;
    bool hadUpper_;
};

// A port on which nothing listens: a direct fetch from it fails at once.
int ClosedPort()
{
    // Starting the server yields a port number that was free a moment ago; stopping it leaves that
    // number without a listener.
    testsupport::LoopbackHttpServer s;
    const int port = s.Start();
    s.Stop();
    return port;
}

// The fixture's WSDL address on a port where nothing listens: only a proxy reaches it.
QString UnreachableWsdl(const albumserver::AlbumServerFixture& Server)
{
    QString wsdl = Server.WsdlUrl();
    // The colon and the slash are part of the match, so the same digits elsewhere in the address
    // stay untouched. Host and path remain the fixture's, which lets a proxy that forwards to the
    // fixture still find the WSDL.
    wsdl.replace(QStringLiteral(":%1/").arg(Server.Port()), QStringLiteral(":%1/").arg(ClosedPort()));
    return QStringLiteral("<WSDL URL=\"%1\"/>").arg(wsdl.toHtmlEscaped());
}

} // namespace

TEST(ProxyListTest, FirstHttpEntryAlone)
{
    struct Row {
        const char* List;
        bool Found;
        const char* Host;
        int Port;
    };
    // The http entry counts wherever it stands in the list, and "https=" is not mistaken for it.
    // An entry without a port, such as "http=host", is found with port 0.
    for (const Row& r : {Row{"http=proxy.lan:3128 ftp=ftp.lan:21", true, "proxy.lan", 3128},
                         Row{"ftp=ftp.lan:21 http=  web:8080", true, "", 0}, Row{"https=secure:443", false, "", 0},
                         Row{"ftp=ftp.lan:21", false, "", 0}, Row{"http=host", true, "host", 0}, Row{"", false, "", 0}}) {
        QString host;
        int port = -1;
        EXPECT_EQ(platform::net::ParseProxyList(QLatin1String(r.List), host, port), r.Found) << r.List;
        // A row with an empty Host is checked for the return value alone; host and port are not
        // compared.
        if (r.Found && r.Host[0]) {
            EXPECT_EQ(host, QLatin1String(r.Host)) << r.List;
            EXPECT_EQ(port, r.Port) << r.List;
        }
    }
    QString host;
    int port = 0;
    // A port that is not a number is an error, not a missing entry.
    EXPECT_THROW(platform::net::ParseProxyList(QStringLiteral("http=h:8x"), host, port), EConvertError);
    // The variable's URL form is reduced to a list entry: scheme, login and trailing slash are
    // dropped.
    EXPECT_EQ(platform::net::ProxyListFromVariable(QStringLiteral("http://user:pw@cache.lan:3128/")),
              QStringLiteral("http=cache.lan:3128"));
    // A variable without a port gets 80 here, while ParseProxyList above reports 0 for a list
    // entry without one.
    EXPECT_EQ(platform::net::ProxyListFromVariable(QStringLiteral("cache.lan")), QStringLiteral("http=cache.lan:80"));
    EXPECT_EQ(platform::net::ProxyListFromVariable(QString()), QString());
}

TEST_F(ConnectionTest, DescriptorProxyWithBasicAuthentication)
{
    ProxyFixture proxy(Server.Port(), QStringLiteral("pu"), QStringLiteral("pp-secret"));
    ASSERT_TRUE(proxy.Start());
    // With the environment cleared, the descriptor's proxy is the one route to the fixture.
    ScopedProxyVariable env({});
    const ComPtr<TOrvelaServerSrv> c = Connect(Descriptor(
        UnreachableWsdl(Server) + QStringLiteral("<Proxy URL=\"%1\" Username=\"pu\" Password=\"pp-secret\"/>").arg(proxy.Address()),
        false));
    EXPECT_NE(c->SessionId(), 0);
    // The WSDL and every SOAP call went through it.
    QStringList ops;
    for (const auto& call : Server.Calls())
        ops << call.Operation;
    // Equal counts mean no request took a direct route; one that bypassed the proxy would raise
    // the server's count alone.
    EXPECT_EQ(proxy.Forwarded(), Server.Requests()) << ops.join(u',').toStdString();
    // No refusal may occur, so the descriptor's login has to accompany requests without waiting
    // for a 407.
    EXPECT_EQ(proxy.Refused(), 0);
}

TEST_F(ConnectionTest, ProxyAsksForItsLoginOnceOn407)
{
    ProxyFixture proxy(Server.Port(), QStringLiteral("pu"), QStringLiteral("pp-secret"));
    ASSERT_TRUE(proxy.Start());
    ComPtr<TLoginClient> login(new TLoginClient);
    login->User = QStringLiteral("pu");
    login->Password = QStringLiteral("pp-secret");
    // The base fixture's client is replaced before Connect, while login keeps the typed pointer
    // for reading the questions afterwards.
    Client = ComPtr<TFakeClient>(login.Get());
    ScopedProxyVariable env({});
    // The outdated password provokes the 407; the right one comes from the dialog alone.
    const QString d = Descriptor(
        UnreachableWsdl(Server) + QStringLiteral("<Proxy URL=\"%1\" Username=\"pu\" Password=\"stale\"/>").arg(proxy.Address()),
        false);
    const ComPtr<TOrvelaServerSrv> c = Connect(d);
    EXPECT_NE(c->SessionId(), 0);
    // One question covers the whole connection, so the answer must serve the requests after the
    // WSDL fetch as well.
    EXPECT_EQ(login->Asked, QStringList{QStringLiteral("Proxy password|Please enter your login data for the Internet proxy/firewall")});
    // Declined: no second question, the connection fails.
    login->Asked.clear();
    login->Confirm = false;
    // The same descriptor still holds the outdated password, so this new connection has to ask
    // again; the login accepted before does not carry over.
    EXPECT_THROW(Connect(d), Exception);
    EXPECT_EQ(login->Asked.size(), 1);
}

TEST_F(ConnectionTest, FailedDirectFetchRetriesThroughTheEnvironmentsProxy)
{
    ProxyFixture proxy(Server.Port());
    ASSERT_TRUE(proxy.Start());
    const QString unreachable = UnreachableWsdl(Server);
    {
        ScopedProxyVariable env(proxy.Address().toLatin1());
        const ComPtr<TOrvelaServerSrv> c = Connect(Descriptor(unreachable, false));
        EXPECT_NE(c->SessionId(), 0);
        EXPECT_GE(proxy.Forwarded(), 1);
    }
    {
        // No http entry: the retry goes direct and fails as well.
        ScopedProxyVariable env({});
        // The proxy is still running, so an unchanged count shows that it was not contacted, not
        // that it was unreachable.
        const int before = proxy.Forwarded();
        EXPECT_THROW(Connect(Descriptor(unreachable, false)), Exception);
        EXPECT_EQ(proxy.Forwarded(), before);
    }
}

// https with verification on: a server whose certificate the test made is refused until
// the descriptor names its authority. openssl's own server hands out the WSDL.
TEST_F(ConnectionTest, HttpsIsVerifiedAgainstTheConfiguredAuthority)
{
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        GTEST_SKIP() << "openssl is not installed";
    const QString cert = Dir.filePath(QStringLiteral("cert.pem")), key = Dir.filePath(QStringLiteral("key.pem"));
    QProcess req;
    // A self-signed certificate is its own authority, so the same file can later serve as CAFile.
    // "-nodes" leaves the key unencrypted, so the server starts without asking for a passphrase.
    // The subjectAltName entry is needed because the client connects by IP address, which is
    // matched against such entries.
    req.start(QStringLiteral("openssl"),
              {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
               QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
               QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
               QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    ASSERT_TRUE(req.waitForFinished(60000));
    ASSERT_EQ(req.exitCode(), 0) << req.readAllStandardError().constData();
    const QString www = Dir.filePath(QStringLiteral("www"));
    ASSERT_TRUE(QDir().mkpath(www));
    {
        QFile f(www + QStringLiteral("/server.wsdl"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Server.Wsdl());
    }
    // s_server must be told its port before it starts, so a number that was just free is picked
    // for it.
    const int port = ClosedPort();
    QProcess tls;
    tls.setWorkingDirectory(www);
    tls.setProcessChannelMode(QProcess::MergedChannels);
    tls.start(QStringLiteral("openssl"), {QStringLiteral("s_server"), QStringLiteral("-accept"),
                                          QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-cert"), cert,
                                          QStringLiteral("-key"), key, QStringLiteral("-WWW"), QStringLiteral("-quiet")});
    ASSERT_TRUE(tls.waitForStarted(10000));
    // Ready once it accepts connections.
    bool ready = false;
    // Each round waits up to 50 ms for the connection and 25 ms for output, so 200 rounds give up
    // after about 15 seconds. The second wait also paces the loop when connections are refused at
    // once.
    for (int i = 0; i < 200 && !ready; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        ready = probe.waitForConnected(50);
        if (!ready)
            tls.waitForReadyRead(25);
    }
    ASSERT_TRUE(ready);
    const QString wsdl = QStringLiteral("<WSDL URL=\"https://127.0.0.1:%1/server.wsdl\"/>").arg(port);
    // A try block instead of EXPECT_THROW, because the exception's text is checked as well.
    try {
        Connect(Descriptor(wsdl, false));
        ADD_FAILURE() << "an unknown authority was accepted";
    } catch (const Exception& e) {
        EXPECT_FALSE(e.Message().isEmpty());
    }
    // The address is the same as in the refused attempt; the CAFile element alone makes the
    // difference. Its bare name has to resolve to the certificate written to Dir above.
    const ComPtr<TOrvelaServerSrv> c = Connect(Descriptor(wsdl + QStringLiteral("<Connection CAFile=\"cert.pem\"/>"), false));
    EXPECT_NE(c->SessionId(), 0);
    // Waiting after the kill lets the process end before its QProcess object is destroyed.
    tls.kill();
    tls.waitForFinished(5000);
}
