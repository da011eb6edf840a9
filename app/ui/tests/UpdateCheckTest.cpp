// The update check against a loopback HTTP server: when it is due, what it sends, which
// reply means a new version, what a failed or hanging request leaves behind, the proxy
// list, and the welcome and link-error dialogs.

#include "app/core/UserSettings.h"
#include "app/ui/UpdateCheck.h"
#include "platform/testing/LoopbackHttpServer.h"
#include "platform/testing/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <mutex>

namespace {

class TCheckServer : public testsupport::LoopbackHttpServer {
public:
    std::mutex Lock;
    int Requests = 0;
    std::string Body;
    std::string ContentType;
    std::string Reply = "true";
    int Status = 200;

    TCheckServer()
    {
        Server.Post("/check-version/", [this](const httplib::Request& q, httplib::Response& r) {
            std::lock_guard<std::mutex> g(Lock);
            ++Requests;
            Body = q.body;
            ContentType = q.get_header_value("Content-Type");
            r.status = Status;
            r.set_content(Reply, "text/plain");
        });
        Start();
    }
    ~TCheckServer() { Stop(); } // before the fields its handler uses go
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/check-version/").arg(Port()); }
    int RequestCount()
    {
        std::lock_guard<std::mutex> g(Lock);
        return Requests;
    }
};

class UpdateCheckTest : public ::testing::Test {
protected:
    testsupport::ScopedRegistryDir registry;
    TUserSettings settings;
    TCheckServer server;
    const TDateTime now = 46000.5;
    int dialogs = 0;

    TUpdateChecker Checker()
    {
        TUpdateChecker c(settings);
        c.Address = server.Url();
        c.Product = QStringLiteral("Fotarium");
        c.Version = QStringLiteral("1.2.3.4");
        c.TimeoutMs = 5000;
        c.Now = [this] { return now; };
        c.ShowUpdateDialog = [this](QWidget*) { ++dialogs; };
        return c;
    }
};

TEST_F(UpdateCheckTest, DueRuleCountsWholeDays)
{
    struct Case {
        uint8_t Interval;
        double DaysAgo;
        bool Due;
    } cases[] = {
        {2, 7.0, true},          {2, 6.0 + 23.0 / 24, false}, {1, 1.0, true}, {1, 0.99, false},
        {3, 30.0, true},         {3, 29.9, false},            {0, 100, false}, {255, 100, false},
        {2, -7.0, true}, // a clock set back counts the same
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateCheckDue(c.Interval, now - c.DaysAgo, now), c.Due) << int(c.Interval) << " " << c.DaysAgo;
    EXPECT_TRUE(UpdateCheckDue(2, 0, now)) << "never checked";
}

TEST_F(UpdateCheckTest, WeeklyAskesAtSevenDaysOnly)
{
    settings.SetUpdateCheckInterval(2);
    settings.SetLastUpdateCheck(now - (6.0 + 23.0 / 24));
    TUpdateChecker c = Checker();
    EXPECT_FALSE(c.CheckForUpdate(nullptr));
    EXPECT_EQ(server.RequestCount(), 0);
    settings.SetLastUpdateCheck(now - 7);
    EXPECT_TRUE(c.CheckForUpdate(nullptr));
    EXPECT_EQ(server.RequestCount(), 1);
    EXPECT_DOUBLE_EQ(settings.GetLastUpdateCheck(), now);
}

TEST_F(UpdateCheckTest, NeverSendsNothingAndWantsNoWelcome)
{
    settings.SetUpdateCheckInterval(0);
    TUpdateChecker c = Checker();
    EXPECT_FALSE(c.CheckForUpdate(nullptr));
    EXPECT_EQ(server.RequestCount(), 0);
    EXPECT_FALSE(WelcomeWanted(settings, true));
    settings.SetUpdateCheckInterval(2);
    EXPECT_TRUE(WelcomeWanted(settings, true));
    EXPECT_FALSE(WelcomeWanted(settings, false));
}

TEST_F(UpdateCheckTest, NoAddressMakesNoRequest)
{
    TUpdateChecker c = Checker();
    c.Address.clear();
    EXPECT_FALSE(c.CheckForUpdate(nullptr));
    c.Address = server.Url();
    c.Version.clear(); // no version information
    EXPECT_FALSE(c.CheckForUpdate(nullptr));
    EXPECT_EQ(server.RequestCount(), 0);
    EXPECT_DOUBLE_EQ(settings.GetLastUpdateCheck(), 0);
}

TEST_F(UpdateCheckTest, BodyHoldsTheThreeFieldsInOrder)
{
    settings.SetUpdateCheckInterval(3);
    TUpdateChecker c = Checker();
    c.Product = QStringLiteral("Foto Rium&Co");
    ASSERT_TRUE(c.CheckForUpdate(nullptr));
    std::lock_guard<std::mutex> g(server.Lock);
    EXPECT_EQ(server.Body, "product=Foto%20Rium%26Co&version=1.2.3.4&interval=monthly");
    EXPECT_EQ(server.ContentType, "application/x-www-form-urlencoded");
}

TEST_F(UpdateCheckTest, OnlyTheExactReplyFalseShowsTheDialog)
{
    const struct {
        const char* Reply;
        int Dialogs;
    } cases[] = {{"false", 1}, {"False", 0}, {"false ", 0}, {"true", 0}, {"", 0}, {"false\n", 0}};
    settings.SetUpdateCheckInterval(1);
    for (const auto& c : cases) {
        server.Reply = c.Reply;
        dialogs = 0;
        settings.SetLastUpdateCheck(0);
        TUpdateChecker checker = Checker();
        EXPECT_TRUE(checker.CheckForUpdate(nullptr));
        EXPECT_EQ(dialogs, c.Dialogs) << '"' << c.Reply << '"';
        EXPECT_DOUBLE_EQ(settings.GetLastUpdateCheck(), now) << "set whatever the answer";
    }
}

TEST_F(UpdateCheckTest, FailedRequestLeavesLastCheck)
{
    settings.SetUpdateCheckInterval(1);
    settings.SetLastUpdateCheck(now - 3);
    server.Status = 500;
    server.Reply = "false";
    TUpdateChecker c = Checker();
    EXPECT_FALSE(c.CheckForUpdate(nullptr));
    EXPECT_EQ(server.RequestCount(), 1);
    EXPECT_DOUBLE_EQ(settings.GetLastUpdateCheck(), now - 3);
    EXPECT_EQ(dialogs, 0);
    // Nobody listening.
    c.Address = QStringLiteral("http://127.0.0.1:1/check-version/");
    EXPECT_FALSE(c.CheckForUpdate(nullptr));
    EXPECT_DOUBLE_EQ(settings.GetLastUpdateCheck(), now - 3);
}

TEST_F(UpdateCheckTest, SilentServerEndsAfterTheTimeout)
{
    // Listening without ever reading: the connection is made, no answer comes.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    settings.SetUpdateCheckInterval(1);
    TUpdateChecker c = Checker();
    c.Address = QStringLiteral("http://127.0.0.1:%1/check-version/").arg(silent.serverPort());
    c.TimeoutMs = 300;
    EXPECT_FALSE(c.CheckForUpdate(nullptr));
    EXPECT_DOUBLE_EQ(settings.GetLastUpdateCheck(), 0);
    EXPECT_EQ(dialogs, 0);
}

TEST_F(UpdateCheckTest, ProxyLogonRepeatsTheRequest)
{
    // The loopback server plays a proxy that wants credentials.
    std::atomic<int> seen{0};
    server.Server.set_pre_routing_handler([&](const httplib::Request& q, httplib::Response& r) {
        ++seen;
        if (q.get_header_value("Proxy-Authorization").empty()) {
            r.status = 407;
            r.set_header("Proxy-Authenticate", "Basic realm=\"p\"");
            return httplib::Server::HandlerResponse::Handled;
        }
        r.set_content("false", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
    settings.SetUpdateCheckInterval(1);
    TUpdateChecker c = Checker();
    c.Address = QStringLiteral("http://update.invalid/check-version/");
    c.ProxyList = [this] { return QStringLiteral("http=127.0.0.1:%1 ftp=other:21").arg(server.Port()); };
    int asked = 0;
    c.ProxyLogon = [&](QString& User, QString& Password) {
        ++asked;
        User = QStringLiteral("u");
        Password = QStringLiteral("p");
        return true;
    };
    EXPECT_TRUE(c.CheckForUpdate(nullptr));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(dialogs, 1);
    // A cancelled log-on fails the check.
    settings.SetLastUpdateCheck(0);
    c.ProxyLogon = [](QString&, QString&) { return false; };
    EXPECT_FALSE(c.CheckForUpdate(nullptr));
    EXPECT_DOUBLE_EQ(settings.GetLastUpdateCheck(), 0);
}

TEST(ProxyList, Table)
{
    const struct {
        const char* List;
        bool Found;
        const char* Server;
        int Port;
    } cases[] = {
        {"http=proxy:8080 ftp=other:21", true, "proxy", 8080},
        {"ftp=other:21 http=proxy:3128", true, "proxy", 3128},
        {"http=proxy", true, "proxy", 0},
        {"http=", true, "", 0},
        {"ftp=other:21", false, "", 0},
        {"", false, "", 0},
    };
    for (const auto& c : cases) {
        QString server;
        int port = -1;
        EXPECT_EQ(ParseUpdateProxyList(QString::fromLatin1(c.List), server, port), c.Found) << c.List;
        if (c.Found) {
            EXPECT_EQ(server, QString::fromLatin1(c.Server)) << c.List;
            EXPECT_EQ(port, c.Port) << c.List;
        }
    }
    QString server;
    int port = 0;
    EXPECT_THROW(ParseUpdateProxyList(QStringLiteral("http=proxy:80x80"), server, port), EConvertError);
}

TEST(ProxyList, FromTheSystemVariable)
{
    const std::pair<const char*, const char*> cases[] = {
        {"proxy.example.com:3128", "http=proxy.example.com:3128"},
        {"http://user:secret@proxy:8080/", "http=proxy:8080"},
        {"proxy", "http=proxy:80"},
        {"https://proxy", "http=proxy:80"},
        {"http://", ""},
        {"", ""},
    };
    for (const auto& [value, list] : cases)
        EXPECT_EQ(ProxyListFromVariable(QString::fromLatin1(value)), QString::fromLatin1(list)) << value;
}

TEST(IntervalWords, Table)
{
    const std::pair<int, const char*> cases[] = {{0, "none"},    {1, "daily"},   {2, "weekly"},
                                                 {3, "monthly"}, {255, "manual"}, {7, "none"}};
    for (const auto& [value, word] : cases)
        EXPECT_EQ(UpdateIntervalWord(uint8_t(value)), QString::fromLatin1(word));
}

// Closes the next modal dialog by a click on the named button (or with the check box
// cleared first).
void ClickLater(const QString& Button, bool Untick = false)
{
    QTimer::singleShot(0, [=] {
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        if (Untick)
            dlg->findChild<QCheckBox*>(QStringLiteral("chkActivate"))->setChecked(false);
        dlg->findChild<QPushButton*>(Button)->click();
    });
}

TEST(WelcomeDialog, TextAndResults)
{
    TWelcomeDlg dlg(nullptr, QStringLiteral("Fotarium"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Welcome"));
    EXPECT_TRUE(dlg.lblWelcome->text().startsWith(QStringLiteral("Welcome to Fotarium.\r\nIn order to keep")));
    EXPECT_TRUE(dlg.lblWelcome->text().contains(QStringLiteral("on the Fotarium homepage")));
    EXPECT_TRUE(dlg.chkActivate->isChecked());
    dlg.show();
    QCoreApplication::processEvents();
    const QString out = qEnvironmentVariable("FOTARIUM_SCREENSHOT_DIR");
    if (!out.isEmpty())
        dlg.grab().save(out + QStringLiteral("/welcome.png"));
    dlg.hide();

    ClickLater(QStringLiteral("btnOk"));
    EXPECT_EQ(ShowWelcome(nullptr), TWelcomeResult::Ok);
    ClickLater(QStringLiteral("btnOk"), true);
    EXPECT_EQ(ShowWelcome(nullptr), TWelcomeResult::Cancel);
    ClickLater(QStringLiteral("btnPreferences"));
    EXPECT_EQ(ShowWelcome(nullptr), TWelcomeResult::Preferences);
}

TEST(WelcomeDialog, ResultsChangeTheSettings)
{
    testsupport::ScopedRegistryDir registry;
    TUserSettings settings;
    int page = -1;
    settings.SetUpdateCheckInterval(2);
    ApplyWelcomeResult(settings, TWelcomeResult::Ok, [&](int p) { page = p; });
    EXPECT_EQ(settings.GetUpdateCheckInterval(), 2);
    ApplyWelcomeResult(settings, TWelcomeResult::Preferences, [&](int p) { page = p; });
    EXPECT_EQ(page, 1);
    ApplyWelcomeResult(settings, TWelcomeResult::Cancel, [&](int p) { page = p; });
    EXPECT_EQ(settings.GetUpdateCheckInterval(), 0);
}

TEST(UrlOpenErrorDialog, ShowsTextAndAddress)
{
    TUrlOpenErrorDlg dlg(nullptr, QStringLiteral("No browser."), QStringLiteral("https://example.invalid/forum"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Error"));
    EXPECT_EQ(dlg.lblError->text(), QStringLiteral("No browser."));
    EXPECT_EQ(dlg.txtUrl->text(), QStringLiteral("https://example.invalid/forum"));
    EXPECT_TRUE(dlg.txtUrl->isReadOnly());
}

TEST(UpdateDialog, NamesProgramAndHomepage)
{
    TUpdateCheckDlg dlg(nullptr, QStringLiteral("Fotarium"), QStringLiteral("https://example.invalid/"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("New program version available"));
    EXPECT_TRUE(dlg.lblHomepage->text().startsWith(QStringLiteral("An update is available for your Fotarium version.")));
    EXPECT_TRUE(dlg.lnkHomepage->text().contains(QStringLiteral("href=\"https://example.invalid/\"")));
}

} // namespace
