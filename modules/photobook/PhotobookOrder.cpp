/*
 * Carries a photobook order from the finished design to the shop's page in the browser.
 * OrderPhotobook checks the shop address, writes the PDF into a temporary folder, asks the user,
 * fetches two order keys, uploads the PDF under them and opens the shop with the same keys. One
 * HTTP client serves both requests, so proxy settings and a login entered for the first also apply
 * to the second. The small functions above it parse settings and answers, and most failures leave
 * the run as exceptions.
 */
#include "modules/photobook/PhotobookOrder.h"

#include "common/base/XFileHelpers.h"
#include "controls/dialogs/Progress.h"
#include "model/DialogService.h"
#include "modules/photobook/PhotobookOutput.h"
#include "platform/net/HttpClient.h"
#include "platform/registry/Registry.h"

#include <QDesktopServices>
#include <QDir>

const char* const SShopSettingsKey = "\\SOFTWARE\\Brevan\\Fotarium\\Photobook";
const char* const SShopUrlValue = "ShopURL";
const char* const SNoShopConfigured = "No online shop is configured for photobook orders.";
// The %d and %s marks in these texts are filled by QString::replace, since arg() knows only marks
// like %1. A mark changed here must change where the text is used.
const char* const STruncatedFmt = "The selected format at most %d pages.\rThe remaining pages will be truncated.";
const char* const SConfirmOrderFmt =
    "Your %s has to be transfered to the online shop to finish your order.\rThis requires an active internet "
    "connection. The price of a %0:s is %s.\r\rDo you want to continue?";
const char* const SPhotobookPrice = "24,95 EUR";
const char* const SUploadingFmt = "Uploading %s";
const char* const SOrderCaption = "Photobook order";
const char* const SProxyPrompt = "Proxy/Firewall password";
const char* const SCannotOpenFmt = "Cannot open %s.";
const char* const SNoOrderKeys = "The online shop did not answer with two order keys.";
const char* const SBadOrderKey = "The online shop answered an invalid order key.";

namespace {

QString Latin(const char* Text)
{
    return QString::fromLatin1(Text);
}

// An address for messages: without user name and password.
QString Shown(const QUrl& Url)
{
    return Url.toDisplayString(QUrl::RemoveUserInfo);
}

// Any status but 200 ends the order with an exception.
void CheckStatus(const platform::net::HttpResponse& Response, const QUrl& Url)
{
    if (Response.Status != 200)
        throw Exception(QStringLiteral("HTTP/1.1 %1 %2 (%3)").arg(Response.Status).arg(Response.StatusText(), Shown(Url)));
}

// The folder and the PDF in it go at the end of the run, whatever happened.
struct TOrderFolder {
    // Created together with the object. The destructor skips an empty path because QDir reads it
    // as the current directory, which would then be deleted.
    QString Path = CreateTempSubdirectory();
    ~TOrderFolder()
    {
        if (!Path.isEmpty())
            QDir(Path).removeRecursively();
    }
};

} // namespace

TShopAccess& ShopAccess()
{
    // One record for the whole process, returned by reference, so a replaced member stays
    // replaced. Registry and environment are read at each call of a member, not once at the start.
    static TShopAccess access{
        [] { return ShopBaseUrlSetting(); },
        [](const QUrl& Url) { return QDesktopServices::openUrl(Url); },
        [] { return SystemProxyList(); },
    };
    return access;
}

QString ShopBaseUrlSetting()
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyReadOnly(Latin(SShopSettingsKey)))
        return {};
    return reg.ValueExists(Latin(SShopUrlValue)) ? reg.ReadString(Latin(SShopUrlValue)).trimmed() : QString();
}

QString SystemProxyList()
{
    QString value = qEnvironmentVariable("http_proxy");
    if (value.isEmpty())
        value = qEnvironmentVariable("HTTP_PROXY");
    if (value.isEmpty())
        return {};
    // Without a scheme QUrl would take "proxy" in "proxy:3128" for the scheme, so one is put in
    // front. The result is "http=proxy:3128"; a user name or password in the variable is dropped.
    const QUrl url(value.contains(QLatin1String("://")) ? value : QStringLiteral("http://") + value);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return url.port() > 0 ? QStringLiteral("http=%1:%2").arg(url.host()).arg(url.port())
                          : QStringLiteral("http=%1").arg(url.host());
}

// For "ftp=a:21 http=proxy:8080 https=b:443" the text behind "http=" is cut at the blank to
// "proxy:8080", giving host "proxy" and port 8080. "https=" does not match the search text.
// Without an entry Host and Port stay untouched.
bool ParseProxyList(const QString& List, QString& Host, int& Port)
{
    const qsizetype at = List.indexOf(QLatin1String("http="));
    if (at < 0)
        return false;
    QString entry = List.mid(at + 5);
    const qsizetype blank = entry.indexOf(u' ');
    if (blank >= 0)
        entry.truncate(blank);
    entry = entry.trimmed();
    const qsizetype colon = entry.indexOf(u':');
    if (colon >= 0) {
        Port = StrToInt(entry.mid(colon + 1));
        Host = entry.left(colon);
    } else {
        Host = entry;
        Port = 0;
    }
    return true;
}

void CheckOrderKey(const QString& Key)
{
    if (Key.isEmpty())
        throw Exception(Latin(SBadOrderKey));
    // The keys go unescaped into the query of later addresses, where "#" would start a fragment
    // and cut off the rest.
    for (const QChar c : Key)
        if (c.isSpace() || c.category() == QChar::Other_Control || c == u'#')
            throw Exception(Latin(SBadOrderKey));
}

bool ShopAnswerIsOK(const QByteArray& Body)
{
    const QString text = QString::fromUtf8(Body);
    const qsizetype comma = text.indexOf(u',');
    // Without a comma the whole answer is compared. "ok,17" passes; nothing is trimmed, so " OK"
    // does not.
    return (comma < 0 ? text : text.left(comma)).toUpper() == QLatin1String("OK");
}

QUrl ShopAddress(const QString& Base, const QString& Path)
{
    QString base = Base.trimmed();
    // The closing slash also makes the prefix test below exact: with base path "/shop" alone,
    // "/shop2/x" would count as lying inside it.
    if (!base.endsWith(u'/'))
        base += u'/';
    const QUrl baseUrl = QUrl(base, QUrl::StrictMode).adjusted(QUrl::NormalizePathSegments);
    // ".." and its encoded forms must not lead out of the shop's folder.
    const QUrl url = QUrl(base + Path, QUrl::StrictMode).adjusted(QUrl::NormalizePathSegments);
    const QString scheme = url.scheme().toLower();
    // Host, port and path are compared after "." and ".." have been resolved, so base path
    // "/shop/" with "../x" becomes "/x" and is refused. The last test catches ".." segments that
    // appear only once an encoded slash is decoded. The query is not checked here.
    if (!baseUrl.isValid() || !url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty() || url.host() != baseUrl.host() || url.port() != baseUrl.port() ||
        !url.path(QUrl::FullyDecoded).startsWith(baseUrl.path(QUrl::FullyDecoded)) ||
        url.path(QUrl::FullyDecoded).contains(QLatin1String("/../")))
        throw Exception(Latin(SCannotOpenFmt).replace(QLatin1String("%s"), Shown(url)));
    return url;
}

// The design's page count is first held within the format's limits, then four pages are added for
// a format without a cover. With 24 as both limits and no cover, designs of 10 and of 40 pages
// both give 28.
int OrderPageCount(int FormatIndex, int PageCount)
{
    const TPhotobook& format = Photobook(FormatIndex);
    int n = std::min(std::max(format.MinPages, PageCount), format.MaxPages);
    if (!format.HasCover)
        n += 4;
    return n;
}

void OrderPhotobook(TOutput& Output, QWidget* Owner, int FormatIndex)
{
    Q_UNUSED(Owner);
    IDialogService& dialogs = GetDialogService();
    const QString base = ShopAccess().BaseUrl ? ShopAccess().BaseUrl() : QString();
    if (base.isEmpty()) {
        dialogs.MessageBox(Latin(SNoShopConfigured), mdtInformation, mbOK, 0, 0);
        return;
    }
    // Refused before anything is made when the setting names no shop address.
    ShopAddress(base, QStringLiteral("WMAlbum/CreateID.asp"));

    const TPhotobook& format = Photobook(FormatIndex);
    const int designPages = Output.PrintProcessor().GetPageCount();
    const int pages = OrderPageCount(FormatIndex, designPages);
    if (pages < designPages)
        dialogs.MessageBox(Latin(STruncatedFmt).replace(QLatin1String("%d"), QString::number(format.MaxPages)),
                           mdtWarning, mbOK, 0, 0);

    TOrderFolder folder;
    if (folder.Path.isEmpty())
        throw Exception(QStringLiteral("Cannot create a temporary folder."));
    // No separator is inserted, so the folder path must already end with one for the PDF to lie in
    // the folder that is removed.
    const QString file = folder.Path + QLatin1String(SPhotobook) + QStringLiteral(".pdf");
    Output.SetCancelled(false);
    bool made = false;
    Output.RunProgress(PhotobookText(SGeneratingFmt), 2, true,
                       [&] { made = Output.MakePDF(file, FormatIndex, format.Resolution, pages, true); });
    if (!made || Output.Cancelled())
        return;
    // "%s" takes the next argument, "%0:s" the first one again.
    QString question = Latin(SConfirmOrderFmt).replace(QLatin1String("%0:s"), QLatin1String(SPhotobook));
    // Replaces only the first "%s" found, so the first mark gets the product name and the next
    // line fills the remaining one with the price. The text must keep that order.
    question.replace(question.indexOf(QLatin1String("%s")), 2, QLatin1String(SPhotobook));
    question.replace(question.indexOf(QLatin1String("%s")), 2, QLatin1String(SPhotobookPrice));
    // No request has been sent up to here, so declining leaves nothing at the shop.
    if (dialogs.MessageBox(question, mdtConfirmation, mbOK | mbCancel, 0, 0) != mrOK)
        return;

    platform::net::HttpClient client;
    QString host;
    int port = 0;
    const QString list = ShopAccess().ProxyList ? ShopAccess().ProxyList() : QString();
    if (ParseProxyList(list, host, port))
        client.SetProxy({host, port, {}, {}});
    bool asked = false;
    // A proxy that wants a password asks the user once; the request is then sent again.
    const auto send = [&](const std::function<platform::net::HttpResponse()>& Request) {
        platform::net::HttpResponse r = Request();
        // 407 is the proxy's demand for a login. asked is shared by both requests, so the user
        // sees the prompt at most once per order, and the login stays in the client for the
        // upload. If the user declines, the 407 is returned and CheckStatus raises on it.
        if (r.Status == 407 && !asked && !client.Proxy().Host.isEmpty()) {
            asked = true;
            QString user, password;
            if (dialogs.Login(Latin(SOrderCaption), Latin(SProxyPrompt), user, password)) {
                platform::net::HttpProxy proxy = client.Proxy();
                proxy.User = user;
                proxy.Password = password;
                client.SetProxy(proxy);
                r = Request();
            }
        }
        return r;
    };

    const QUrl idUrl = ShopAddress(base, QStringLiteral("WMAlbum/CreateID.asp"));
    // Limits an answer to 1 MiB; the setting stays on the client for the upload's answer too.
    client.SetMaxResponseBytes(1 << 20);
    const platform::net::HttpResponse ids = send([&] { return client.Get(idUrl.toString()); });
    CheckStatus(ids, idUrl);
    const QStringList lines = QString::fromUtf8(ids.Body).split(u'\n');
    if (lines.size() < 2)
        throw Exception(Latin(SNoOrderKeys));
    QString key1 = lines[0], key2 = lines[1];
    // A carriage return counts as a space in CheckOrderKey, so keys from an answer with CR LF line
    // ends would be refused if it stayed.
    if (key1.endsWith(u'\r'))
        key1.chop(1);
    if (key2.endsWith(u'\r'))
        key2.chop(1);
    CheckOrderKey(key1);
    CheckOrderKey(key2);

    const QString title = Output.Composition() ? Output.Composition()->GetAttribute(QStringLiteral("Name")).AsString()
                                               : QString();
    // Both keys are filled in by one arg() call, so a "%2" inside the first key is not taken for a
    // mark.
    const QUrl uploadUrl = ShopAddress(base, QStringLiteral("WMAlbum/GetPDFHTTP.asp?%1&%2").arg(key1, key2));
    platform::net::HttpResponse answer;
    Output.RunProgress(PhotobookText(SUploadingFmt), 1, false, [&] {
        TProgress* progress = Output.Progress();
        if (progress)
            progress->SetDescription(1, PhotobookText(SUploadingFmt));
        client.OnProgress = [progress](int64_t Total, int64_t Done) {
            if (progress && Total > 0) {
                // The progress bar takes int, so byte counts above INT32_MAX are capped instead of
                // wrapping to negative values.
                progress->SetMax(1, int(std::min<int64_t>(Total, INT32_MAX)));
                progress->SetPosition(1, int(std::min<int64_t>(Done, INT32_MAX)));
            }
            return true;
        };
        // When the proxy asks for a login, this request is run a second time and posts the whole
        // form again.
        answer = send([&] {
            return client.PostMultipart(uploadUrl.toString(),
                                        {{QStringLiteral("FGroupCnt"), QStringLiteral("1")},
                                         {QStringLiteral("FTitle1"), title}},
                                        QStringLiteral("FFileName1"), file, QFileInfo(file).fileName(),
                                        platform::net::ContentTypeForFile(file));
        });
        // The client outlives this run, and the callback holds a plain pointer to the run's
        // progress object.
        client.OnProgress = nullptr;
    });
    CheckStatus(answer, uploadUrl);
    if (!ShopAnswerIsOK(answer.Body))
        return;
    // Reached only after the shop has accepted the upload; the same two keys tie the browser page
    // to it.
    const QUrl shop = ShopAddress(base, QStringLiteral("WMAlbum/StartShop.asp?%1&%2").arg(key1, key2));
    if (!ShopAccess().OpenUrl || !ShopAccess().OpenUrl(shop))
        throw Exception(Latin(SCannotOpenFmt).replace(QLatin1String("%s"), Shown(shop)));
}
