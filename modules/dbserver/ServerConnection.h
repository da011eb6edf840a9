#pragma once
// One connection to an album server, handed to the host as IOrvelaServer: the connection
// descriptor, the optional log, the WSDL fetched over HTTP (with a configured or the
// environment's proxy), the thirteen port types bound from it, the challenge-response
// logon, the keep-alive timer and the exception filter through which every operation of
// the module reports its failures.

#include "modules/dbserver/ServerLogon.h"
#include "modules/dbserver/ServerServices.h"
#include "model/OrvelaIntf.h"
#include "platform/com/ComObject.h"
#include "platform/net/HttpClient.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class TFileStream;
class TXWriter;

namespace orvelasrv {

// What the connection descriptor names; missing parts read as empty or their default.
struct TServerDescriptor {
    QString WsdlUrl;
    QString LogFile;
    QString ProxyUrl;
    QString ProxyUser;
    QString ProxyPassword;
    int Timeout = 60;
    int CacheSize = 0;
    // "Client"/"CacheSaveInterval": milliseconds between two saves of the file cache's
    // index after changes (it is always saved when the album closes).
    int CacheSaveInterval = 2000;
    // "Client"/"MaxTransfers": the most file transfers of one call that run at once.
    int MaxTransfers = 8;
    // "Connection"/"CAFile": the authorities an https server is checked against (a PEM
    // file, relative to the descriptor's folder); empty: the system's.
    QString CaFile;

    // EXmlError for a file that is no XML document.
    static TServerDescriptor Load(const QString& FileName);
};

class TOrvelaAlbumsSrv;
class TOrvelaUsersSrv;
class TOrvelaUserGroupsSrv;
class TOrvelaUserSrv;

class TOrvelaServerSrv : public TComObject<IOrvelaServer> {
public:
    using TClock = std::function<TDateTime()>;

    // Connects and logs on; a failure is logged and raised to the caller, which then holds
    // no connection. Clock gives the time of the keep-alive (the local time when empty).
    TOrvelaServerSrv(const QString& DescriptorFile, const QString& UserName, const QString& Password,
                     IOrvelaClient* Client, TClock Clock = {});
    ~TOrvelaServerSrv() override;

    // IOrvelaServer
    QString GetServerVersion() override;
    int GetPoolSize(int PoolType) override;
    ComPtr<IOrvelaAlbums> GetAlbums() override;
    ComPtr<IOrvelaUsers> GetUsers() override;
    ComPtr<IOrvelaUserGroups> GetUserGroups() override;
    ComPtr<IOrvelaUser> GetCurrentUser() override;
    void ChangePassword(const QString& OldPassword, const QString& NewPassword) override;

    // Appends an entry when a log is open.
    void WriteLog(const QString& Text);
    // The exception filter; call inside a catch block. A silent abort and exceptions that
    // are not the platform's pass unchanged; any other failure is shown once, logged and
    // ends in a silent abort.
    [[noreturn]] void HandleException();
    // Runs Body under the exception filter.
    template <class Body>
    auto Run(Body&& B) -> decltype(B())
    {
        try {
            return B();
        } catch (...) {
            HandleException();
        }
    }

    int64_t SessionId() const { return session_; }
    bool UseWebClient() const { return useWebClient_; }
    platform::net::HttpClient& Http() { return *http_; }
    orvelasoap::ServerServices& Services() { return *services_; }
    IOrvelaClient* Client() const { return client_.Get(); }
    const TServerDescriptor& Descriptor() const { return descriptor_; }
    const QString& DescriptorFile() const { return descriptorFile_; }
    QString LogFileName() const { return logName_; }
    QTimer* KeepAliveTimer() const { return timer_.get(); }
    // The keep-alive: a ping when logged on.
    void KeepAlive();
    // The file transfers' progress through the HTTP client (begin, work, end).
    void TransferBegin(int64_t Max);
    void TransferWork(int64_t Count);
    void TransferEnd();
    // A GET through the file-transfer client that asks for the proxy's login on a 407;
    // with File the body of a 200 answer streams into it.
    platform::net::HttpResponse Get(const QString& Url, QIODevice* File = nullptr);

private:
    void OpenLog();
    void Connect(const QString& UserName, const QString& Password);
    QByteArray FetchWsdl();
    void Logon(const QString& UserName, const QString& Password);
    // Text with the logon password removed, for logs and messages.
    QString Scrub(const QString& Text) const;
    TDateTime Now() const;

    TServerDescriptor descriptor_;
    QString descriptorFile_;
    ComPtr<IOrvelaClient> client_;
    TClock clock_;
    QString logName_;
    std::unique_ptr<TFileStream> logFile_;
    std::unique_ptr<TXWriter> log_;
    std::unique_ptr<platform::net::HttpClient> http_;     // WSDL and file transfers
    std::unique_ptr<platform::net::HttpClient> soapHttp_; // the SOAP transports
    std::unique_ptr<orvelasoap::ServerServices> services_;
    int64_t session_ = 0;
    bool useWebClient_ = false;
    ComPtr<TOrvelaAlbumsSrv> albums_;
    ComPtr<TOrvelaUsersSrv> users_;
    ComPtr<TOrvelaUserGroupsSrv> groups_;
    ComPtr<TOrvelaUserSrv> currentUser_;
    std::unique_ptr<QTimer> timer_;
    TDateTime lastPing_ = 0;
    QString secret_; // the logon password while connecting, to keep it out of texts
    bool transferring_ = false;
};

} // namespace orvelasrv
