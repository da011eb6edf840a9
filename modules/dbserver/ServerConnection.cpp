/*
 * Opens, keeps alive and closes one session with an album server. The constructor reads the
 * descriptor, opens the log and connects: HTTP clients, WSDL, bound services, collections, timer,
 * logon. One HTTP client carries the WSDL and file transfers, the other the SOAP calls, and both
 * end up with the same proxy. session_ is 0 while no session is held, and the pings and the final
 * logoff depend on it. Failures while connecting reach the caller directly; later calls go through
 * Run and HandleException.
 */
#include "modules/dbserver/ServerConnection.h"

#include <algorithm>

#include "common/base/XClasses.h"
#include "common/base/XFileHelpers.h"
#include "common/base/XValueText.h"
#include "model/OrvelaErrors.h"
#include "model/OrvelaHelpers.h"
#include "modules/dbserver/ServerAccounts.h"
#include "modules/dbserver/ServerTransfers.h"
#include "platform/net/ProxyList.h"
#include "platform/registry/Registry.h"
#include "platform/xml/XmlDom.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>
#include <QUrl>

namespace orvelasrv {

using platform::net::HttpProxy;
using platform::net::HttpResponse;


namespace {

const char* const SProxyCaption = "Proxy password";
const char* const SProxyPrompt = "Please enter your login data for the Internet proxy/firewall";

QString Attr(const platform::xml::XmlElement& Root, const char* Element, const char* Name)
{
    return Root.FirstChild(QLatin1String(Element)).Attribute(QLatin1String(Name));
}

int StoredInteger(const QString& Text, int Default)
{
    return TextToValue(Variant(Text), vxInteger, Variant(int32_t(Default))).AsInteger();
}

} // namespace

TServerDescriptor TServerDescriptor::Load(const QString& FileName)
{
    const platform::xml::XmlDocument doc = platform::xml::XmlDocument::LoadFromFile(FileName);
    const platform::xml::XmlElement root = doc.Root();
    TServerDescriptor d;
    d.WsdlUrl = Attr(root, "WSDL", "URL");
    d.LogFile = TextToValue(Variant(Attr(root, "Log", "FileName")), vxString, Variant(QString())).AsString();
    d.ProxyUrl = Attr(root, "Proxy", "URL");
    d.ProxyUser = Attr(root, "Proxy", "Username");
    d.ProxyPassword = Attr(root, "Proxy", "Password");
    d.Timeout = StoredInteger(Attr(root, "Connection", "Timeout"), 60);
    d.CacheSize = StoredInteger(Attr(root, "Client", "CacheSize"), 0);
    // A negative interval becomes 0 and a transfer limit below 1 becomes 1, so a stored
    // MaxTransfers of 0 still lets one transfer run. Timeout and CacheSize pass unclamped.
    d.CacheSaveInterval = std::max(0, StoredInteger(Attr(root, "Client", "CacheSaveInterval"), 2000));
    d.MaxTransfers = std::max(1, StoredInteger(Attr(root, "Client", "MaxTransfers"), 8));
    // The name ca.pem in a descriptor D:/albums/main.xml gives D:/albums/ca.pem; an absolute path
    // stays as it is. OpenLog, in contrast, resolves the log name against the program's folder.
    if (const QString ca = Attr(root, "Connection", "CAFile"); !ca.isEmpty())
        d.CaFile = QFileInfo(FileName).absoluteDir().absoluteFilePath(ca);
    return d;
}

// A missing registry key, a missing value or one of another type leaves the field at its default,
// and Check then decides whether the result can be used.
TLogonKey TLogonKey::Load()
{
    TLogonKey k;
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (reg.OpenKeyReadOnly(QLatin1String(SLogonKeyPath))) {
        if (reg.GetDataType(QStringLiteral("LogonPermutation")) == rdBinary)
            k.Permutation = reg.ReadBinaryData(QStringLiteral("LogonPermutation"));
        if (reg.GetDataType(QStringLiteral("LogonMask")) == rdBinary)
            k.Mask = reg.ReadBinaryData(QStringLiteral("LogonMask"));
    }
    if (const QString error = k.Check(); !error.isEmpty())
        throw Exception(error);
    return k;
}

void TLogonKey::Save() const
{
    // The check comes before the key is opened, so a bad pair raises its error with the registry
    // untouched.
    if (const QString error = Check(); !error.isEmpty())
        throw Exception(error);
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(QLatin1String(SLogonKeyPath), true))
        throw Exception(QStringLiteral("The key %1 cannot be made.").arg(QLatin1String(SLogonKeyPath)));
    reg.WriteBinaryData(QStringLiteral("LogonPermutation"), Permutation);
    reg.WriteBinaryData(QStringLiteral("LogonMask"), Mask);
    reg.CloseKey();
}

// ---------------------------------------------------------------------------------------

TOrvelaServerSrv::TOrvelaServerSrv(const QString& DescriptorFile, const QString& UserName, const QString& Password,
                                   IOrvelaClient* Client, TClock Clock)
    : descriptorFile_(DescriptorFile), client_(Client), clock_(std::move(Clock)), secret_(Password)
{
    descriptor_ = TServerDescriptor::Load(DescriptorFile);
    OpenLog();
    try {
        Connect(UserName, Password);
    } catch (const Exception& e) {
        WriteLog(QStringLiteral("Exception: ") + Scrub(e.Message()));
        // The log entry above still needs the password for Scrub, so it is cleared only now. The
        // destructor does not run for an object whose constructor throws; the members release
        // themselves.
        secret_.clear();
        // The parts made so far go with the failed object; nothing of the session stays.
        timer_.reset();
        throw;
    }
    secret_.clear();
}

void TOrvelaServerSrv::OpenLog()
{
    if (descriptor_.LogFile.isEmpty())
        return;
    QString name = descriptor_.LogFile;
    if (QFileInfo(name).isRelative())
        name = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(name);
    // The name may change here to be unique, so logName_ keeps the one really used.
    name = MakeUniqueFileName(QDir::cleanPath(name));
    logFile_ = std::make_unique<TFileStream>(name, fmCreate);
    log_ = std::make_unique<TXWriter>(*logFile_, 1024);
    logName_ = name;
    WriteLog(QStringLiteral("Log started"));
}

void TOrvelaServerSrv::WriteLog(const QString& Text)
{
    if (!log_)
        return;
    const QLocale loc = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    const QString stamp = loc.toString(now.date(), QLocale::ShortFormat) + u' ' + now.time().toString(QStringLiteral("HH:mm:ss"));
    log_->WriteString(stamp + QStringLiteral("  ") + Text + QStringLiteral("\r\n"));
    log_->FlushBuffer();
}

// The length test also covers the time after connecting, when secret_ is empty: QString::replace
// with an empty search text would insert the stars between the characters.
QString TOrvelaServerSrv::Scrub(const QString& Text) const
{
    // Short passwords would blank ordinary words; the texts built here never hold one.
    if (secret_.size() < 4)
        return Text;
    QString t = Text;
    return t.replace(secret_, QStringLiteral("***"));
}

TDateTime TOrvelaServerSrv::Now() const
{
    return clock_ ? clock_() : LocalNow();
}

// Builds the parts in the order they need each other: the services need the WSDL and soapHttp_,
// and Logon needs the services and the timer, whose interval it sends to the server.
void TOrvelaServerSrv::Connect(const QString& UserName, const QString& Password)
{
    const int interval = KeepAliveInterval(descriptor_.Timeout);
    http_ = std::make_unique<platform::net::HttpClient>();
    soapHttp_ = std::make_unique<platform::net::HttpClient>();
    // The SOAP calls and the WSDL fetch end at the descriptor's time-out; file transfers
    // keep the client's own bound.
    soapHttp_->SetTimeoutMs(interval * 2);
    for (platform::net::HttpClient* h : {http_.get(), soapHttp_.get()})
        h->SetCaFile(descriptor_.CaFile);
    // Within one attempt of Get, TransferBegin runs at most once, at the first report with a known
    // total. Without a total the work calls still come, so long transfers can ping the server.
    http_->OnProgress = [this](int64_t Total, int64_t Done) {
        if (!transferring_ && Total > 0)
            TransferBegin(Total);
        TransferWork(Done);
        return true;
    };

    if (!descriptor_.ProxyUrl.isEmpty()) {
        HttpProxy p = ProxyFromText(descriptor_.ProxyUrl);
        p.User = descriptor_.ProxyUser;
        p.Password = descriptor_.ProxyPassword;
        p.Basic = true;
        http_->SetProxy(p);
    }

    const QByteArray wsdl = [&] {
        // The destructor gives the client its own limits back even when the fetch throws.
        // Otherwise file transfers would keep the 16 MB cap and the WSDL's time-out.
        struct TRestore {
            platform::net::HttpClient& H;
            int TimeoutMs;
            qsizetype MaxBytes;
            ~TRestore()
            {
                H.SetTimeoutMs(TimeoutMs);
                H.SetMaxResponseBytes(MaxBytes);
            }
        } restore{*http_, http_->TimeoutMs(), http_->MaxResponseBytes()};
        http_->SetTimeoutMs(interval * 2);
        http_->SetMaxResponseBytes(16 * 1024 * 1024); // a WSDL document, not a flood
        return FetchWsdl();
    }();
    // The SOAP transports take the proxy the WSDL came through, with its credentials.
    soapHttp_->SetProxy(http_->Proxy());
    // Bound from memory: a file of a fixed name could be swapped between the fetch and the
    // binding and redirect the session.
    services_ = std::make_unique<orvelasoap::ServerServices>(*soapHttp_, wsdl, descriptor_.WsdlUrl);
    // Each port's client has its own address, so the loop looks at them until one is not https.
    // That gives a single warning, and the logon goes on regardless.
    if (!Password.isEmpty())
        for (int port = 0; port < 13; ++port)
            if (QUrl(services_->Client(orvelasoap::ServerPort(port)).Address()).scheme() != u"https") {
                WriteLog(QStringLiteral("Warning: the password travels over plain http to the album server"));
                break;
            }

    albums_ = ComPtr<TOrvelaAlbumsSrv>(new TOrvelaAlbumsSrv(TServerRef(this, false)));
    users_ = ComPtr<TOrvelaUsersSrv>(new TOrvelaUsersSrv(TServerRef(this, false)));
    groups_ = ComPtr<TOrvelaUserGroupsSrv>(new TOrvelaUserGroupsSrv(TServerRef(this, false)));
    currentUser_.Reset();

    timer_ = std::make_unique<QTimer>();
    timer_->setInterval(interval);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
        try {
            KeepAlive();
        } catch (...) {
            // HandleException ends by throwing in every case, and Qt does not support exceptions
            // that leave a slot, so whatever comes out stops here.
            try {
                HandleException();
            } catch (...) {
            }
        }
    });
    WriteLog(QStringLiteral("SessionTimer created (Interval=%1)").arg(interval));

    session_ = 0;
    Logon(UserName, Password);
    WriteLog(QStringLiteral("Server connected"));
}

// Tries the address with the proxy already set on http_, then once more with the environment's.
// The second proxy stays on http_ and Connect copies it to the SOAP client, so later calls take
// the route that worked.
QByteArray TOrvelaServerSrv::FetchWsdl()
{
    if (descriptor_.WsdlUrl.trimmed().isEmpty())
        throw Exception(QStringLiteral("The connection descriptor names no WSDL address (\"WSDL\", \"URL\")."));
    const auto fetch = [this] {
        const HttpResponse r = Get(descriptor_.WsdlUrl);
        if (r.Status != 200)
            throw platform::net::ENetError(
                QStringLiteral("The album server answered %1 for %2.").arg(r.StatusText(), descriptor_.WsdlUrl));
        return r.Body;
    };
    try {
        return fetch();
    } catch (const Exception&) {
        // Direct failed: once more through the system's proxy, without credentials.
        HttpProxy p;
        QString host;
        int port = 0;
        if (platform::net::ParseProxyList(platform::net::ProxyListFromEnvironment(), host, port)) {
            p = ProxyFromText(port ? QStringLiteral("%1:%2").arg(host.trimmed()).arg(port) : host.trimmed());
        }
        // If no proxy was found, p is empty and still replaces a configured one, so the second try
        // goes direct.
        http_->SetProxy(p);
        return fetch();
    }
}

HttpResponse TOrvelaServerSrv::Get(const QString& Url, QIODevice* File)
{
    const auto get = [this, &Url, File] {
        // The guard ends the progress display even when the request throws. It belongs to one
        // attempt, so the display is closed before the login dialog appears.
        struct TEnd {
            TOrvelaServerSrv* S;
            ~TEnd()
            {
                if (S->transferring_)
                    S->TransferEnd();
            }
        } end{this};
        return File ? http_->GetToFile(Url, *File) : http_->Get(Url);
    };
    HttpResponse r = get();
    // There is one retry only: a second 407 goes back to the caller, as does the first when there
    // is no client to ask or no proxy host. The dialog starts with the user name in use, and an
    // accepted login goes to both HTTP clients.
    if (r.Status == 407 && client_ && !http_->Proxy().Host.isEmpty()) {
        QString user = http_->Proxy().User, password;
        if (IsTrue(client_->ShowLoginDialog(QLatin1String(SProxyCaption), QLatin1String(SProxyPrompt), user, password))) {
            HttpProxy p = http_->Proxy();
            p.User = user;
            p.Password = password;
            http_->SetProxy(p);
            if (soapHttp_)
                soapHttp_->SetProxy(p);
            r = get();
        }
    }
    return r;
}

// Answers the server's challenge with the key from the registry. The key is loaded first, so an
// unusable one fails before a challenge is requested.
void TOrvelaServerSrv::Logon(const QString& UserName, const QString& Password)
{
    session_ = 0;
    const TLogonKey key = TLogonKey::Load();
    orvelasoap::SessionsServiceIF& sessions = services_->Sessions();
    const QByteArray challenge = sessions.requestAccess();
    const QByteArray response = LogonResponse(challenge, key);
    // The last argument is twice the timer's interval, in seconds: 30000 ms divided by 500 gives
    // 60, so a ping every 30 seconds falls well inside that span.
    session_ = sessions.logon(challenge, response, UserName, Password, timer_->interval() / 500);
    try {
        timer_->start();
        WriteLog(QStringLiteral("Loged on"));
        currentUser_ = ComPtr<TOrvelaUserSrv>(new TOrvelaUserSrv(TServerRef(this, false), sessions.currentUser(session_)));
        WriteLog(QStringLiteral("FCurrentUser created"));
        try {
            useWebClient_ = sessions.useWebClient();
        } catch (...) {
            currentUser_.Reset();
            throw;
        }
    } catch (const Exception& e) {
        WriteLog(QStringLiteral("Exception: ") + Scrub(e.Message()));
        timer_->stop();
        // The server already holds a session here. Its id moves to a local and session_ becomes 0
        // before the logoff, so the object holds no session even if that call fails too.
        const int64_t s = session_;
        session_ = 0;
        try {
            sessions.logoff(s);
        } catch (const Exception&) {
            // The failure that ended the logon is the one to report.
        }
        throw;
    }
}

void TOrvelaServerSrv::KeepAlive()
{
    if (session_ == 0)
        return;
    services_->Sessions().ping(session_);
    // The time is noted only after a successful ping; after a failure TransferWork tries again at
    // its next report.
    lastPing_ = Now();
    WriteLog(QStringLiteral("Ping (%1)").arg(session_));
}

// Sizes beyond int are cut: 3000000000 bytes become 2147483647. TransferWork cuts its count the
// same way, so the two stay comparable.
void TOrvelaServerSrv::TransferBegin(int64_t Max)
{
    transferring_ = true;
    if (client_)
        client_->BeginMainProgress(int(std::min<int64_t>(Max, INT32_MAX)));
}

void TOrvelaServerSrv::TransferWork(int64_t Count)
{
    if (client_)
        client_->SetMainProgress(int(std::min<int64_t>(Count, INT32_MAX)));
    // A synchronous transfer may keep the event loop, and with it the timer, from running, so
    // progress reports ping as well. Times are in days: 0.0005 days times 86400000 is 43200 ms,
    // which exceeds an interval of 30000, so a ping is due. During the WSDL fetch there is no
    // timer yet.
    if (timer_ && (Now() - lastPing_) * 86400000.0 >= timer_->interval())
        KeepAlive();
}

void TOrvelaServerSrv::TransferEnd()
{
    transferring_ = false;
    if (client_)
        client_->EndMainProgress();
}

void TOrvelaServerSrv::HandleException()
{
    QString text;
    try {
        throw;
    } catch (const EAbort&) {
        // An inner Run ends in EAbort after showing its message; letting it pass keeps nested
        // calls from showing a second one.
        throw;
    } catch (const orvelasoap::AbstractServerException& e) {
        // These two codes stop the timer, so it sends no more pings. session_ keeps its value, and
        // the destructor still tries to log off.
        if (e.statusCode == 801 || e.statusCode == 802)
            if (timer_)
                timer_->stop();
        text = DbResultText(e.statusCode);
    } catch (const orvelasoap::EStatusException& e) {
        if ((e.Code == 801 || e.Code == 802) && timer_)
            timer_->stop();
        text = DbResultText(e.Code);
    } catch (const Exception& e) {
        text = Scrub(e.Message());
    }
    // Anything else is no failure of ours and travels on unchanged.
    try {
        // Thrown as a new exception so that ShowErrorAndAbort finds the prepared text as the
        // current exception and not the original.
        throw Exception(text);
    } catch (...) {
        try {
            ShowErrorAndAbort(client_.Get());
        } catch (const EAbort&) {
            WriteLog(QStringLiteral("Exception occured: ") + text);
            throw;
        }
    }
}

// ---------------------------------------------------------------------------------------
// IOrvelaServer

QString TOrvelaServerSrv::GetServerVersion()
{
    return Run([&] {
        const orvelasoap::SoftwareVersion v = services_->Sessions().serverVersion();
        return QStringLiteral("%1.%2.%3.%4").arg(v.major).arg(v.minor).arg(v.revision).arg(v.build);
    });
}

int TOrvelaServerSrv::GetPoolSize(int PoolType)
{
    return Run([&] { return int(services_->Sessions().getPoolSize(PoolType)); });
}

ComPtr<IOrvelaAlbums> TOrvelaServerSrv::GetAlbums() { return ComPtr<IOrvelaAlbums>(albums_.Get()); }
ComPtr<IOrvelaUsers> TOrvelaServerSrv::GetUsers() { return ComPtr<IOrvelaUsers>(users_.Get()); }
ComPtr<IOrvelaUserGroups> TOrvelaServerSrv::GetUserGroups() { return ComPtr<IOrvelaUserGroups>(groups_.Get()); }
ComPtr<IOrvelaUser> TOrvelaServerSrv::GetCurrentUser() { return ComPtr<IOrvelaUser>(currentUser_.Get()); }

void TOrvelaServerSrv::ChangePassword(const QString& OldPassword, const QString& NewPassword)
{
    Run([&] { services_->Users().changePassword(session_, OldPassword, NewPassword); });
}

// Releases in order of dependence. The timer goes first so that it starts no ping in between, and
// the current user goes before the logoff, while session_ is still valid. client_ stays until
// HandleException can no longer need it, and the services go before soapHttp_, on which they were
// built.
TOrvelaServerSrv::~TOrvelaServerSrv()
{
    WriteLog(QStringLiteral("Destroying server"));
    WriteLog(QStringLiteral("SessionTimer disabled"));
    timer_.reset();
    WriteLog(QStringLiteral("SessionTimer destroyed"));
    http_.reset();
    if (session_ != 0) {
        try {
            currentUser_.Reset();
            services_->Sessions().logoff(session_);
            WriteLog(QStringLiteral("Loged off from server"));
            session_ = 0;
        } catch (...) {
            session_ = 0;
            try {
                HandleException();
            } catch (...) {
                // Reported once; the release goes on.
            }
        }
    }
    client_.Reset();
    currentUser_.Reset();
    albums_.Reset();
    users_.Reset();
    groups_.Reset();
    services_.reset();
    soapHttp_.reset();
    try {
        // The writer was built on logFile_, so it goes before the stream.
        log_.reset();
    } catch (...) {
    }
    logFile_.reset();
}

} // namespace orvelasrv
