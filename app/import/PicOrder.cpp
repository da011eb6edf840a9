#include "app/import/PicOrder.h"

#include "app/import/ExportPics.h"
#include "common/base/CacheObjects.h"
#include "common/base/XFileHelpers.h"
#include "common/graphics/KorGraphics.h"
#include "controls/dialogs/Progress.h"
#include "model/DialogService.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ProxyList.h"
#include "platform/registry/Registry.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrlQuery>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

const char* const SConfirmOrder = "You have to transfer your pictures to the online service\rto finish your order.\r"
                                  "This requires an internet connection.\r\rDo you want to continue?";
const char* const SNoConnection = "Could not establish an internet connection.";
const char* const SCannotOpen = "Cannot open %1.";
const char* const SNoService = "No online photo service is configured.";

// The progress window over the program's progress object.
class TWindowProgress : public IOrderProgress {
public:
    TWindowProgress(QWidget* Owner, const QString& Caption, int Bars, int Max)
        : progress_(TProgress::CreateWithOptions(Owner, nullptr, true, Caption, uint8_t(Bars), Max,
                                                 ProgressBarDescription))
    {
        progress_->SetPosition(1, 0);
    }
    void SetDescription(int Bar, const QString& Text) override { progress_->SetDescription(Bar, Text); }
    void SetMax(int Bar, int64_t Value) override { progress_->SetMax(Bar, int(std::min<int64_t>(Value, INT32_MAX))); }
    void SetPosition(int Bar, int64_t Value) override
    {
        progress_->SetPosition(Bar, int(std::min<int64_t>(Value, INT32_MAX)));
    }
    bool StepIt(int Bar) override { return progress_->StepIt(Bar); }

private:
    std::unique_ptr<TProgress> progress_;
};

// Waits up to Ms for Fd to become ready for Events.
bool WaitFd(int Fd, short Events, int Ms)
{
    pollfd p{Fd, Events, 0};
    return ::poll(&p, 1, Ms) == 1 && (p.revents & Events);
}

bool PingOnce(const sockaddr_in& Address)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0)
        return false; // no unprivileged ping socket here
    icmphdr echo{};
    echo.type = ICMP_ECHO;
    echo.un.echo.sequence = htons(1);
    bool ok = ::sendto(fd, &echo, sizeof echo, 0, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) > 0;
    if (ok && WaitFd(fd, POLLIN, 2000)) {
        icmphdr reply{};
        ok = ::recv(fd, &reply, sizeof reply, 0) >= ssize_t(sizeof reply) && reply.type == ICMP_ECHOREPLY;
    } else {
        ok = false;
    }
    ::close(fd);
    return ok;
}

bool ConnectOnce(const addrinfo* Info)
{
    const int fd = ::socket(Info->ai_family, Info->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, Info->ai_protocol);
    if (fd < 0)
        return false;
    bool ok = ::connect(fd, Info->ai_addr, Info->ai_addrlen) == 0;
    if (!ok && errno == EINPROGRESS && WaitFd(fd, POLLOUT, 5000)) {
        int error = 0;
        socklen_t length = sizeof error;
        ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    ::close(fd);
    return ok;
}

// The name a picture's copy gets: its title, else its image file's name, cleaned, as JPEG.
QString CopyName(IOrvelaPicture* Picture)
{
    QString name = AttributeText(Picture->GetAttribute(QStringLiteral("Title"))).trimmed();
    if (name.isEmpty())
        name = QFileInfo(Picture->GetImageFile()).fileName();
    name = MakeValidFileName(name);
    const int dot = name.lastIndexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    return MakeValidFileName(name + QStringLiteral(".jpg"));
}

} // namespace

QString OrderServiceBaseSetting()
{
    try {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        if (reg.OpenKeyReadOnly(QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium\\Settings")) &&
            reg.ValueExists(QStringLiteral("OrderServiceBase")))
            return reg.ReadString(QStringLiteral("OrderServiceBase")).trimmed();
    } catch (const Exception&) {
        // No setting: no service.
    }
    return {};
}

QString ProxyListFromEnvironment()
{
    return platform::net::ProxyListFromEnvironment();
}

bool ParseProxyList(const QString& List, QString& Host, int& Port)
{
    Host.clear();
    Port = 0;
    try {
        if (!platform::net::ParseProxyList(List, Host, Port))
            return false;
    } catch (const EConvertError&) {
        // The order dialog goes on without a port rather than without the proxy.
        Port = 0;
    }
    return !Host.isEmpty();
}

void EnumDialUpEntries(QStringList& List)
{
    List.clear();
}

bool CheckHostReachable(const QString& Host, int Port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray host = Host.toUtf8();
    const QByteArray port = QByteArray::number(Port > 0 ? Port : 80);
    if (::getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0 || !found)
        return false;
    bool ok = false;
    for (const addrinfo* a = found; a && !ok; a = a->ai_next)
        if (a->ai_family == AF_INET)
            ok = PingOnce(*reinterpret_cast<const sockaddr_in*>(a->ai_addr));
    for (const addrinfo* a = found; a && !ok; a = a->ai_next)
        ok = ConnectOnce(a);
    ::freeaddrinfo(found);
    return ok;
}

bool IsValidOrderId(const QString& Id)
{
    if (Id.isEmpty() || Id.size() > 256)
        return false;
    for (QChar c : Id)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------

TPicOrder::TPicOrder()
    : ServiceBase(OrderServiceBaseSetting()),
      OpenUrl([](const QUrl& Url) { return QDesktopServices::openUrl(Url); }),
      CheckConnection(&CheckHostReachable),
      ProxyList(&ProxyListFromEnvironment),
      CreateProgress([](QWidget* Owner, const QString& Caption, int Bars, int Max) {
          return std::unique_ptr<IOrderProgress>(new TWindowProgress(Owner, Caption, Bars, Max));
      })
{
}

TPicOrder::~TPicOrder()
{
    if (!temp_.isEmpty())
        DeleteDirectory(temp_, true);
}

void TPicOrder::SetObjectLoader(IObjectLoader* Loader)
{
    loader_ = ComPtr<IObjectLoader>(Loader);
}

bool TPicOrder::CheckService(QUrl& Base)
{
    QString base = ServiceBase.trimmed();
    if (!base.isEmpty() && !base.endsWith(u'/'))
        base += u'/';
    Base = QUrl(base, QUrl::StrictMode);
    if (base.isEmpty() || !Base.isValid() || Base.host().isEmpty() ||
        (Base.scheme() != u"http" && Base.scheme() != u"https")) {
        GetDialogService().MessageBox(QString::fromLatin1(SNoService), mdtInformation, mbOK, 0, 0);
        return false;
    }
    return true;
}

bool TPicOrder::PreparePicture(IOrvelaPicture* Picture, QStringList& Files)
{
    if (!loader_)
        return false;
    const Variant key(int32_t(Picture->GetId()));
    TObject* object = loader_->GetObject(pictureKind_, key, true);
    if (!object)
        return false;
    try {
        auto* graphic = dynamic_cast<TKorGraphic*>(object);
        if (graphic && !graphic->GetEmpty()) {
            const QString path = MakeUniqueFileName(temp_ + CopyName(Picture));
            if (!IsPathBelow(path, temp_) || QFileInfo(path).absolutePath() != QDir(temp_).absolutePath())
                throw Exception(QStringLiteral("The path %1 lies outside the order's folder.").arg(path));
            graphic->SaveToFileAs(path, ImageFormatJPEG);
            Files << path;
        }
    } catch (...) {
        loader_->UnlockObject(pictureKind_, key);
        throw;
    }
    loader_->UnlockObject(pictureKind_, key);
    return true;
}

void TPicOrder::OrderSelected(QWidget* Owner, IOrvelaPictures* Pictures)
{
    QUrl base;
    if (!Pictures || !CheckService(base))
        return;
    try {
        temp_ = CreateTempSubdirectory();
        QStringList files;
        int count = 0;
        ComPtr<IOrvelaPicture> picture =
            Pictures->FirstEx(count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        {
            std::unique_ptr<IOrderProgress> progress =
                CreateProgress(Owner, QStringLiteral("Preparing pictures"), 1, count);
            progress->SetDescription(1, QStringLiteral("Preparing pictures"));
            for (; picture; picture = Pictures->Next()) {
                PreparePicture(picture.Get(), files);
                if (!progress->StepIt(1)) {
                    files.clear();
                    break;
                }
            }
        }
        UploadAndOpenShop(Owner, files);
    } catch (const Exception& e) {
        GetDialogService().MessageBox(e.Message(), mdtError, mbOK, 0, 0);
    }
    if (!temp_.isEmpty())
        DeleteDirectory(temp_, true);
    temp_.clear();
}

void TPicOrder::OrderPresentation(QWidget* Owner, IOrvelaDatabase* Album, const TPreviewEntryList& Entries)
{
    QUrl base;
    if (!Album || !CheckService(base))
        return;
    try {
        temp_ = CreateTempSubdirectory();
        QStringList files;
        {
            std::unique_ptr<IOrderProgress> progress =
                CreateProgress(Owner, QStringLiteral("Preparing pictures"), 1, int(Entries.size()));
            progress->SetDescription(1, QStringLiteral("Preparing pictures"));
            ComPtr<IOrvelaPictures> lookup = Album->GetPictures()->Clone(WordFalse);
            for (const auto& entry : Entries) {
                if (entry && entry->Id < 1) {
                    if (!entry->ImageFile.isEmpty() && QFileInfo(entry->ImageFile).isFile())
                        files << entry->ImageFile;
                } else if (entry) {
                    lookup->GetFilter()->Clear();
                    lookup->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(entry->Id)));
                    if (ComPtr<IOrvelaPicture> picture = lookup->First())
                        PreparePicture(picture.Get(), files);
                }
                if (!progress->StepIt(1)) {
                    files.clear();
                    break;
                }
            }
        }
        UploadAndOpenShop(Owner, files);
    } catch (const Exception& e) {
        GetDialogService().MessageBox(e.Message(), mdtError, mbOK, 0, 0);
    }
    if (!temp_.isEmpty())
        DeleteDirectory(temp_, true);
    temp_.clear();
}

void TPicOrder::UploadAndOpenShop(QWidget* Owner, QStringList Files)
{
    if (Files.isEmpty())
        return;
    QUrl base;
    if (!CheckService(base))
        return;
    IDialogService& dialogs = GetDialogService();
    if (dialogs.MessageBox(QString::fromLatin1(SConfirmOrder), mdtConfirmation, mbYes | mbNo, 0, 0) != mrYes)
        return;

    // Linux has no dial-up entries to offer; the check is repeated while the user asks.
    for (;;) {
        if (CheckConnection && CheckConnection(base.host(), base.port(base.scheme() == u"https" ? 443 : 80)))
            break;
        QStringList entries;
        EnumDialUpEntries(entries);
        if (dialogs.MessageBox(QString::fromLatin1(SNoConnection), mdtInformation, mbCancel | mbRetry, 0, 0) !=
            mrRetry)
            return;
    }

    platform::net::HttpClient client;
    platform::net::HttpProxy proxy;
    if (ParseProxyList(ProxyList ? ProxyList() : QString(), proxy.Host, proxy.Port))
        client.SetProxy(proxy);
    // A 407 asks for the proxy's credentials and repeats; they live for this order only.
    auto request = [&](const std::function<platform::net::HttpResponse()>& Send) {
        for (;;) {
            platform::net::HttpResponse r = Send();
            if (r.Status == 407 && !client.Proxy().Host.isEmpty()) {
                QString user = client.Proxy().User, password;
                if (!dialogs.Login(QStringLiteral("Photobook order"), QStringLiteral("Proxy/Firewall password"), user,
                                   password))
                    throw platform::net::ENetError(QStringLiteral("HTTP/1.1 407 Proxy Authentication Required"));
                platform::net::HttpProxy p = client.Proxy();
                p.User = user;
                p.Password = password;
                client.SetProxy(p);
                continue;
            }
            if (r.Status < 200 || r.Status >= 300)
                throw platform::net::ENetError(QStringLiteral("HTTP error %1.").arg(r.Status));
            return r;
        }
    };

    const QString id =
        QString::fromUtf8(request([&] { return client.Get(base.toString() + QStringLiteral("OrderPics/CreateId")); }).Body)
            .trimmed();
    if (!IsValidOrderId(id))
        throw Exception(QStringLiteral("The photo service answered no valid order id."));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("id"), QString(id).replace(u'%', QStringLiteral("%25")));
    const QString queryText = query.toString(QUrl::FullyEncoded);

    {
        std::unique_ptr<IOrderProgress> progress =
            CreateProgress(Owner, QStringLiteral("Uploading pictures"), 2, int(Files.size()));
        progress->SetDescription(1, QStringLiteral("Uploading pictures"));
        client.OnProgress = [&](int64_t Total, int64_t Done) {
            progress->SetMax(2, Total);
            progress->SetPosition(2, Done);
            return true;
        };
        const int n = int(Files.size());
        for (int i = 0; i < n; ++i) {
            progress->SetDescription(2, QStringLiteral("Uploading from %1 to %2").arg(i + 1).arg(n));
            const QString file = Files[i];
            request([&] {
                return client.PostFile(base.toString() + QStringLiteral("OrderPics/UploadFile?") + queryText,
                                       QStringLiteral("Image"), file, QFileInfo(file).fileName(),
                                       platform::net::ContentTypeForFile(file));
            });
            if (!progress->StepIt(1)) {
                Files.clear();
                break;
            }
        }
        client.OnProgress = nullptr;
    }
    if (Files.isEmpty())
        return;
    QUrl shop(base.toString() + QStringLiteral("OrderPics/StartShop"));
    shop.setQuery(queryText, QUrl::StrictMode);
    if (shop.scheme() != base.scheme() || shop.host() != base.host() || !OpenUrl || !OpenUrl(shop))
        throw Exception(QString::fromLatin1(SCannotOpen).arg(shop.toString(QUrl::FullyEncoded)));
}
