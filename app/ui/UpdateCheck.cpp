/*
 * Asks the update server for a newer version when the stored interval makes a check due, and holds
 * the welcome, new-version and link-error dialogs. WelcomeAndUpdateCheck shows the welcome first,
 * because its answer can change the interval, and then calls the free CheckForUpdate. That one
 * fills a TUpdateChecker from the registry, the application object and the environment. The
 * checker posts the request, asks for a proxy log-on where needed, stores the time of a successful
 * reply and opens a dialog when the reply means a new version.
 */
#include "app/ui/UpdateCheck.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/ui/MainForm.h"
#include "controls/dialogs/SkinedLoginDlg.h"
#include "platform/net/HttpClient.h"
#include "platform/registry/Registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

const char* const SNewVersionCaption = "New program version available";
const char* const SWelcomeText =
    "Welcome to %s.%sIn order to keep your software up-to-date, %s will check for new versions on the %s "
    "homepage on the Internet in regular intervals and will notify you about new versions.%sYou can disable "
    "this function in the program preferences at any time.";

namespace {

const char* const SUpdateHint =
    "An update is available for your %s version. Here you can find further information:";
const char* const SCheckCaption = "Check for updates";
const char* const SProxyPrompt = "Proxy/Firewall password";

QString ReadInstallString(const QString& Name)
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // A missing key or value gives an empty string; for the update address this means that no
    // check is made.
    if (!reg.OpenKeyReadOnly(QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium")) || !reg.ValueExists(Name))
        return {};
    return reg.ReadString(Name);
}

void CenterOn(QDialog* Dialog, QWidget* Owner)
{
    // Takes the size from the finished layout, so the constructors call this last. A dialog of 400
    // by 200 gets its corner 200 left of and 100 above the owner's centre.
    Dialog->adjustSize();
    Dialog->setFixedSize(Dialog->sizeHint());
    if (Owner)
        Dialog->move(Owner->geometry().center() - QPoint(Dialog->width() / 2, Dialog->height() / 2));
}

} // namespace

TUpdateChecker::TUpdateChecker(TUserSettings& Settings) : settings_(Settings)
{
    // A replaceable clock: the due test and the stored time both use it.
    Now = [] { return LocalNow(); };
}

// True means that the server answered with a 2xx status, whether or not there is a new version.
// False covers a check that is not due, a missing address or version, and a failed request.
bool TUpdateChecker::CheckForUpdate(QWidget* Owner)
{
    if (Address.isEmpty())
        return false;
    if (!UpdateCheckDue(settings_.GetUpdateCheckInterval(), settings_.GetLastUpdateCheck(), Now()))
        return false;
    if (Version.isEmpty())
        return false;
    try {
        platform::net::HttpClient client;
        client.SetTimeoutMs(TimeoutMs);
        platform::net::HttpProxy proxy;
        QString server;
        int port = 0;
        // Without a usable list the proxy host stays empty, and then the log-on loop below is not
        // entered.
        if (ProxyList && ParseUpdateProxyList(ProxyList(), server, port)) {
            proxy.Host = server;
            proxy.Port = port;
        }
        client.SetProxy(proxy);
        const QByteArray body =
            UpdateRequestBody(Product, Version, UpdateIntervalWord(settings_.GetUpdateCheckInterval()));
        platform::net::HttpResponse response = client.PostForm(Address, body);
        // One log-on at a time, repeated while the proxy refuses and the user answers.
        while (response.Status == 407 && !proxy.Host.isEmpty() && ProxyLogon && ProxyLogon(proxy.User, proxy.Password)) {
            // ProxyLogon has written the name and password into proxy, so the client must be given
            // it again before the same body is posted once more.
            client.SetProxy(proxy);
            response = client.PostForm(Address, body);
        }
        // A 407 that the user did not answer ends here as well. The time of the last check stays
        // as it was, so a failed attempt does not count as a check.
        if (response.Status < 200 || response.Status >= 300)
            return false;
        // Stored before the dialog opens and whatever the reply says, since the interval counts
        // from the last answered request.
        settings_.SetLastUpdateCheck(Now());
        if (ReplyMeansNewVersion(response.Body)) {
            if (ShowUpdateDialog)
                ShowUpdateDialog(Owner);
            else {
                TUpdateCheckDlg dialog(Owner, Product, Homepage);
                dialog.exec();
            }
        }
        return true;
    } catch (const Exception&) {
        // A failed check is silent: the caller only gets false and the user sees no message.
        return false;
    }
}

QString InstalledUpdateCheckAddress()
{
    return ReadInstallString(QStringLiteral("UpdateCheckURL"));
}

QString InstalledHomepageAddress()
{
    return ReadInstallString(QStringLiteral("HomepageURL"));
}

QString ProgramFileVersion()
{
    QStringList parts = QApplication::applicationVersion().split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {};
    while (parts.size() < 4)
        parts << QStringLiteral("0");
    return parts.mid(0, 4).join(QLatin1Char('.'));
}

QString SystemProxyList()
{
    // The lower-case variable wins; the upper-case one is read only when the first is unset or
    // empty.
    QString proxy = qEnvironmentVariable("http_proxy");
    if (proxy.isEmpty())
        proxy = qEnvironmentVariable("HTTP_PROXY");
    return ProxyListFromVariable(proxy);
}

void CheckForUpdate(QWidget* Owner)
{
    TUserSettings* settings = GetUserSettings();
    if (!settings)
        return;
    TUpdateChecker checker(*settings);
    checker.Address = InstalledUpdateCheckAddress();
    checker.Homepage = InstalledHomepageAddress();
    checker.Product = QApplication::applicationName();
    checker.Version = ProgramFileVersion();
    checker.ProxyList = SystemProxyList;
    // The result steers the checker's log-on loop: false ends it, true sends the request again
    // with the new name and password. The lambda is used only during the call below, while Owner
    // is in use anyway.
    checker.ProxyLogon = [Owner](QString& User, QString& Password) {
        return ExecuteLoginDialog(Owner, nullptr, QString::fromLatin1(SCheckCaption), QString::fromLatin1(SProxyPrompt),
                                  User, Password);
    };
    checker.CheckForUpdate(Owner);
}

TUpdateCheckDlg::TUpdateCheckDlg(QWidget* Owner, const QString& Product, const QString& Homepage) : QDialog(Owner)
{
    setObjectName(QStringLiteral("UpdateCheckDlg"));
    setWindowTitle(QString::fromLatin1(SNewVersionCaption));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    lblHomepage = new QLabel(FormatMessage(QString::fromLatin1(SUpdateHint), {Product}), this);
    lblHomepage->setObjectName(QStringLiteral("lblHomepage"));
    lblHomepage->setWordWrap(true);
    lnkHomepage = new QLabel(this);
    lnkHomepage->setObjectName(QStringLiteral("lnkHomepage"));
    // The address goes into markup twice, as link target and as visible text, so both are escaped:
    // "a&b" is written as "a&amp;b".
    lnkHomepage->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(Homepage.toHtmlEscaped(), Homepage.toHtmlEscaped()));
    // Lets the label hand a click to the desktop's browser, so no slot is needed.
    lnkHomepage->setOpenExternalLinks(true);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(lblHomepage);
    layout->addWidget(lnkHomepage);
    layout->addWidget(ok, 0, Qt::AlignRight);
    setMinimumWidth(380);
    CenterOn(this, Owner);
}

TWelcomeDlg::TWelcomeDlg(QWidget* Owner, const QString& Product) : QDialog(Owner)
{
    setObjectName(QStringLiteral("WelcomeDlg"));
    setWindowTitle(QStringLiteral("Welcome"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    const QString br = QStringLiteral("\r\n");
    // The values fill the placeholders of SWelcomeText strictly in order, so a change to that text
    // must keep this list in step.
    lblWelcome = new QLabel(FormatMessage(QString::fromLatin1(SWelcomeText), {Product, br, Product, Product, br}), this);
    lblWelcome->setObjectName(QStringLiteral("lblWelcome"));
    lblWelcome->setWordWrap(true);
    chkActivate = new QCheckBox(QStringLiteral("Enable update check"), this);
    chkActivate->setObjectName(QStringLiteral("chkActivate"));
    chkActivate->setChecked(true);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    auto* prefs = new QPushButton(QStringLiteral("Preferences..."), this);
    prefs->setObjectName(QStringLiteral("btnPreferences"));
    connect(ok, &QPushButton::clicked, this, &TWelcomeDlg::btnOkClick);
    // The offset of 10 sets this code apart from Accepted (1) and Rejected (0); ShowWelcome adds
    // the same offset when it compares. The check box is not read on this way out.
    connect(prefs, &QPushButton::clicked, this, [this] { done(int(TWelcomeResult::Preferences) + 10); });
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(prefs);
    layout->addWidget(lblWelcome);
    layout->addWidget(chkActivate);
    layout->addLayout(buttons);
    setMinimumWidth(420);
    CenterOn(this, Owner);
}

void TWelcomeDlg::btnOkClick()
{
    // OK with the box cleared gives the same code as closing the window. ShowWelcome turns both
    // into Cancel, and ApplyWelcomeResult then sets the interval to 0.
    done(chkActivate->isChecked() ? QDialog::Accepted : QDialog::Rejected);
}

TWelcomeResult ShowWelcome(QWidget* Owner)
{
    TWelcomeDlg dialog(Owner, QApplication::applicationName());
    const int result = dialog.exec();
    if (result == int(TWelcomeResult::Preferences) + 10)
        return TWelcomeResult::Preferences;
    return result == QDialog::Accepted ? TWelcomeResult::Ok : TWelcomeResult::Cancel;
}

TUrlOpenErrorDlg::TUrlOpenErrorDlg(QWidget* Owner, const QString& ErrorText, const QString& Address) : QDialog(Owner)
{
    setObjectName(QStringLiteral("UrlOpenErrorDlg"));
    setWindowTitle(QStringLiteral("Error"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel(QStringLiteral("Error opening the following Internet link:"), this);
    caption->setObjectName(QStringLiteral("lblCaption"));
    lblError = new QLabel(ErrorText, this);
    lblError->setObjectName(QStringLiteral("lblError"));
    lblError->setWordWrap(true);
    txtUrl = new QLineEdit(Address, this);
    txtUrl->setObjectName(QStringLiteral("txtUrl"));
    // Read-only text can still be selected and copied, which the hint below relies on.
    txtUrl->setReadOnly(true);
    auto* hint = new QLabel(
        QStringLiteral("Start your Internet browser, if required, and enter the link into the location bar."), this);
    hint->setObjectName(QStringLiteral("lblHint"));
    hint->setWordWrap(true);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(caption);
    layout->addWidget(lblError);
    layout->addWidget(txtUrl);
    layout->addWidget(hint);
    layout->addWidget(ok, 0, Qt::AlignRight);
    setMinimumWidth(400);
    CenterOn(this, Owner);
}

void ShowUrlOpenError(QWidget* Owner, const QString& ErrorText, const QString& Address)
{
    TUrlOpenErrorDlg dialog(Owner, ErrorText, Address);
    dialog.exec();
}

bool WelcomeWanted(const TUserSettings& Settings, bool NewVersion)
{
    // An interval of 0 is what ApplyWelcomeResult stores for a refusal, so a user who refused is
    // not asked again after the next new version.
    return NewVersion && Settings.GetUpdateCheckInterval() != 0;
}

// Only Cancel writes the setting here. Ok leaves the interval as it is, and Preferences leaves it
// to whatever the callback does; with an empty callback nothing happens.
void ApplyWelcomeResult(TUserSettings& Settings, TWelcomeResult Result, const std::function<void(int Page)>& ShowPreferences)
{
    switch (Result) {
    case TWelcomeResult::Cancel:
        Settings.SetUpdateCheckInterval(0);
        break;
    case TWelcomeResult::Preferences:
        if (ShowPreferences)
            ShowPreferences(1);
        break;
    case TWelcomeResult::Ok:
        break;
    }
}

void WelcomeAndUpdateCheck(TMainForm* Form)
{
    TUserSettings* settings = GetUserSettings();
    if (!settings)
        return;
    // The welcome is modal, so the check below starts after the answer and reads the interval it
    // left. Form must not be null when the welcome is wanted, as its callback is read here.
    if (WelcomeWanted(*settings, settings->GetNewVersion()))
        ApplyWelcomeResult(*settings, ShowWelcome(Form), Form->OnShowPreferences);
    CheckForUpdate(Form);
}
