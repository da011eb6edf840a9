#pragma once
// The online photo order: JPEG copies of pictures in a private temporary folder, sent to
// the photo service under an order id that the service hands out; then the service's shop
// page opens in the browser, where the user completes the order.

#include "model/OrvelaIntf.h"
#include "model/presentation/PresentationPreview.h"
#include "platform/com/ComPtr.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>

class IObjectLoader;
class QWidget;
class TXImageList;

// The progress window of one step, with one or two bars (1 and 2).
class IOrderProgress {
public:
    virtual ~IOrderProgress() = default;
    virtual void SetDescription(int Bar, const QString& Text) = 0;
    virtual void SetMax(int Bar, int64_t Value) = 0;
    virtual void SetPosition(int Bar, int64_t Value) = 0;
    // Adds one to the bar; false when the user cancelled.
    virtual bool StepIt(int Bar) = 0;
};
using TOrderProgressFactory =
    std::function<std::unique_ptr<IOrderProgress>(QWidget* Owner, const QString& Caption, int Bars, int Max)>;

class TPicOrder {
public:
    TPicOrder();
    ~TPicOrder();

    void SetPictureKind(uint16_t Kind) { pictureKind_ = Kind; }
    void SetObjectLoader(IObjectLoader* Loader);
    void SetMessageIcons(TXImageList* Images) { messageIcons_ = Images; }

    // The service's base address; starts from the program setting "OrderServiceBase".
    QString ServiceBase;
    // Opens the shop page; QDesktopServices::openUrl by default.
    std::function<bool(const QUrl&)> OpenUrl;
    // Whether the service's host answers; an ICMP echo, else a TCP connect, by default.
    std::function<bool(const QString& Host, int Port)> CheckConnection;
    // The system's proxy list in the "http=host:port" form; from http_proxy by default.
    std::function<QString()> ProxyList;
    TOrderProgressFactory CreateProgress;

    // Sends the pictures; errors are shown, nothing raises.
    void OrderSelected(QWidget* Owner, IOrvelaPictures* Pictures);
    // Sends a presentation's preview entries: the pictures as JPEG copies, prepared cover
    // files as they are.
    void OrderPresentation(QWidget* Owner, IOrvelaDatabase* Album, const TPreviewEntryList& Entries);
    // The connection, upload and shop steps for a list of files; errors raise.
    void UploadAndOpenShop(QWidget* Owner, QStringList Files);

    // The folder of the running order (empty between orders).
    const QString& TempFolder() const { return temp_; }

private:
    bool PreparePicture(IOrvelaPicture* Picture, QStringList& Files);
    bool CheckService(QUrl& Base);

    uint16_t pictureKind_ = 0;
    ComPtr<IObjectLoader> loader_;
    TXImageList* messageIcons_ = nullptr;
    QString temp_;
};

// The program setting "OrderServiceBase" (empty when not set).
QString OrderServiceBaseSetting();
// The proxy list of the environment (http_proxy, else HTTP_PROXY) as "http=host:port".
QString ProxyListFromEnvironment();
// Host and port of the "http=" entry of a proxy list; false (empty host) when it has none.
bool ParseProxyList(const QString& List, QString& Host, int& Port);
// The dial-up entries of the system: Linux has none.
void EnumDialUpEntries(QStringList& List);
// An ICMP echo through an unprivileged ping socket, else a TCP connect to the port.
bool CheckHostReachable(const QString& Host, int Port);
// Order ids the service may hand out: 1 to 256 characters, no control characters.
bool IsValidOrderId(const QString& Id);
