#pragma once
// The photobook's online order: the PDF of the size the print shop expects, the shop's
// two order keys, the upload of the PDF as a multipart form and the shop's order page in
// the web browser. The shop's base address is an installation setting; the browser, the
// base address and the system proxy can be replaced (tests).

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;
class TOutput;

extern const char* const SShopSettingsKey;     // "\SOFTWARE\Brevan\Fotarium\Photobook" (all users)
extern const char* const SShopUrlValue;        // "ShopURL"
extern const char* const SNoShopConfigured;    // "No online shop is configured for photobook orders."
extern const char* const STruncatedFmt;        // "The selected format at most %d pages.\rThe remaining ..."
extern const char* const SConfirmOrderFmt;     // "Your %s has to be transfered to the online shop ..."
extern const char* const SPhotobookPrice;      // "24,95 EUR"
extern const char* const SUploadingFmt;        // "Uploading %s"
extern const char* const SOrderCaption;        // "Photobook order"
extern const char* const SProxyPrompt;         // "Proxy/Firewall password"
extern const char* const SCannotOpenFmt;       // "Cannot open %s."
extern const char* const SNoOrderKeys;         // the shop answered fewer than two lines
extern const char* const SBadOrderKey;         // a key with a blank, a control character or "#"

struct TShopAccess {
    // The shop's base address; the installation setting unless replaced.
    std::function<QString()> BaseUrl;
    // Opens an address in the web browser; false when that failed.
    std::function<bool(const QUrl& Url)> OpenUrl;
    // The system's proxy list in the "http=host:port ..." form.
    std::function<QString()> ProxyList;
};
// The module's one record; its members start as the real ones.
TShopAccess& ShopAccess();

// The installation setting (empty when none is stored).
QString ShopBaseUrlSetting();
// http_proxy (else HTTP_PROXY) as "http=host:port"; empty without one.
QString SystemProxyList();
// The "http=" entry of a proxy list: the text behind "=" up to the next blank, trimmed,
// split at ":" into host and port (0 without one). False without an entry. A port that is
// not a number raises.
bool ParseProxyList(const QString& List, QString& Host, int& Port);
// Raises SBadOrderKey for an empty key or one holding a blank, a control character or "#".
void CheckOrderKey(const QString& Key);
// The part before the first "," in upper case is "OK".
bool ShopAnswerIsOK(const QByteArray& Body);
// The base address with a closing "/", and Path below it; raises unless the result is an
// http(s) address below the base.
QUrl ShopAddress(const QString& Base, const QString& Path);

// The pages of the order PDF for a design of PageCount pages in format FormatIndex.
int OrderPageCount(int FormatIndex, int PageCount);

// "Order ...": the whole order run. The PDF lives in a private temporary folder that is
// removed in every case.
void OrderPhotobook(TOutput& Output, QWidget* Owner, int FormatIndex);
