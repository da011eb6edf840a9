#pragma once
// A small blocking HTTP client over libcurl: GET, multipart and form-encoded POST, the
// transfer's progress, a bound on the whole transfer, and an HTTP proxy with credentials. Transport failures raise ENetError; an
// HTTP status of any kind is answered to the caller.

#include "platform/rtl/SysUtils.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <utility>

namespace platform::net {

class ENetError : public Exception {
public:
    using Exception::Exception;
};

struct HttpResponse {
    long Status = 0;
    QByteArray Body;
    QString StatusText() const;
};

struct HttpProxy {
    QString Host; // empty: no proxy
    int Port = 0;
    QString User;
    QString Password; // kept in memory only, never logged
    // Basic authentication sent with the first request, for proxies known to want it;
    // otherwise the method is agreed with the proxy first.
    bool Basic = false;
};

// Total and done bytes of the running transfer (upload for a POST, download for a GET);
// false aborts it (ENetError with Aborted set).
using ProgressEvent = std::function<bool(int64_t Total, int64_t Done)>;

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void SetProxy(const HttpProxy& Proxy) { proxy_ = Proxy; }
    const HttpProxy& Proxy() const { return proxy_; }
    // The bound on a whole request, connection included.
    void SetTimeout(int Seconds) { timeoutMs_ = Seconds * 1000; }
    void SetTimeoutMs(int Milliseconds) { timeoutMs_ = Milliseconds; }
    int TimeoutMs() const { return timeoutMs_; }
    // A PEM file of the certificate authorities https peers are checked against instead of
    // the system's; empty: the system's. Verification is never switched off.
    void SetCaFile(const QString& File) { caFile_ = File; }
    const QString& CaFile() const { return caFile_; }
    ProgressEvent OnProgress;

    HttpResponse Get(const QString& Url);
    // A GET whose body, when the answer is 200, is written to File as it arrives instead of
    // being held in memory (any other answer's body is in the response as usual).
    HttpResponse GetToFile(const QString& Url, QIODevice& File);
    // One file part under Field with the file's name and content type.
    HttpResponse PostFile(const QString& Url, const QString& Field, const QString& FilePath, const QString& FileName,
                          const QString& ContentType);
    // A multipart form: the text fields in order, then one file part (none when Field is
    // empty) with the file's name and content type.
    HttpResponse PostMultipart(const QString& Url, const QList<std::pair<QString, QString>>& Fields,
                               const QString& Field, const QString& FilePath, const QString& FileName,
                               const QString& ContentType);
    // An application/x-www-form-urlencoded body, already encoded by the caller.
    HttpResponse PostForm(const QString& Url, const QByteArray& Body);
    // A body of the given content type, with further header lines ("Name: value").
    HttpResponse Post(const QString& Url, const QByteArray& Body, const QByteArray& ContentType,
                      const QList<QByteArray>& Headers = {});
    // Answers longer than this end the transfer with ENetError; 0 means no bound.
    void SetMaxResponseBytes(qsizetype Bytes) { maxResponse_ = Bytes; }
    qsizetype MaxResponseBytes() const { return maxResponse_; }
    // True when the last transfer ended because OnProgress answered false.
    bool Aborted() const { return aborted_; }

private:
    // Upload: the progress event follows the upload, else the download.
    HttpResponse Perform(void* Curl, bool Upload, const QList<QByteArray>& Headers = {}, QIODevice* File = nullptr);
    HttpProxy proxy_;
    QString caFile_;
    int timeoutMs_ = 120000;
    bool aborted_ = false;
    qsizetype maxResponse_ = 0;
};

// Content type of a file by its extension (image/jpeg, image/png, ...; else
// application/octet-stream).
QString ContentTypeForFile(const QString& FileName);

} // namespace platform::net
