/*
 * Runs one blocking libcurl transfer per call. Each request method makes a fresh easy handle, sets
 * the address and the body, and hands it to Perform, which adds the common options, runs the
 * transfer and turns its outcome into a response or an ENetError. Meanwhile libcurl calls back
 * into WriteBody and Progress, which reach Perform's local state through a void pointer and record
 * there why they stopped it. Perform reads those marks afterwards, since libcurl's own code would
 * only say that a callback failed.
 */
#include "platform/net/HttpClient.h"

#include <QIODevice>

#include <QFileInfo>

#include <curl/curl.h>

#include <mutex>

namespace platform::net {

namespace {

// Runs curl_global_init once per process however many clients are made; call_once makes other
// threads wait until it is done.
void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct BodySink {
    QByteArray* Body;
    qsizetype Max; // 0: no bound
    bool TooLong = false;
    QIODevice* File = nullptr; // a 200 answer's body goes here instead
    CURL* Curl = nullptr;
    bool WriteFailed = false;
};

// libcurl hands the body over in pieces. A return value other than the size of the piece makes it
// end the transfer with an error, so 0 is the way to stop, with the reason left in the sink.
size_t WriteBody(char* Data, size_t Size, size_t Count, void* User)
{
    auto* sink = static_cast<BodySink*>(User);
    const qsizetype n = qsizetype(Size * Count);
    if (sink->File) {
        // The status is known by now, as the headers come before the body. Anything but 200 falls
        // through to memory, so an error page does not end up in the caller's file.
        long status = 0;
        curl_easy_getinfo(sink->Curl, CURLINFO_RESPONSE_CODE, &status);
        if (status == 200) {
            if (sink->File->write(Data, n) != n) {
                sink->WriteFailed = true;
                return 0;
            }
            return Size * Count;
        }
    }
    // Tested before the append, so Body does not grow past Max: with Max 100 and 90 bytes held, a
    // piece of 10 is taken and one of 11 ends the transfer. A body written to File is not counted.
    if (sink->Max > 0 && sink->Body->size() + n > sink->Max) {
        sink->TooLong = true;
        return 0; // ends the transfer
    }
    sink->Body->append(Data, n);
    return Size * Count;
}

struct TransferState {
    HttpClient* Client;
    const ProgressEvent* Event;
    bool* Aborted;
    bool Upload;
};

int Progress(void* User, curl_off_t DlTotal, curl_off_t DlNow, curl_off_t UlTotal, curl_off_t UlNow)
{
    auto* s = static_cast<TransferState*>(User);
    // An unset OnProgress is an empty std::function; calling it would throw bad_function_call
    // through libcurl's C code.
    if (!*s->Event)
        return 0;
    const bool go = s->Upload ? (*s->Event)(int64_t(UlTotal), int64_t(UlNow)) : (*s->Event)(int64_t(DlTotal), int64_t(DlNow));
    // A non-zero return makes curl_easy_perform fail; the flag lets Perform tell this from a
    // network error.
    if (!go) {
        *s->Aborted = true;
        return 1;
    }
    return 0;
}

// Owns the handle and the form of one request, so that both are released on a return and also when
// Perform throws.
struct CurlHandle {
    CURL* Curl = nullptr;
    curl_mime* Mime = nullptr;
    CurlHandle() : Curl(curl_easy_init()) {}
    ~CurlHandle()
    {
        if (Mime)
            curl_mime_free(Mime);
        if (Curl)
            curl_easy_cleanup(Curl);
    }
};

} // namespace

QString HttpResponse::StatusText() const
{
    return QStringLiteral("HTTP/1.1 %1").arg(Status);
}

HttpClient::HttpClient()
{
    GlobalInit();
}

HttpClient::~HttpClient() = default;

// Handle must already carry the address and the body, and stays the caller's to free. The callback
// data and the error buffer set here are locals, so the handle must not run another transfer later
// without setting them anew.
HttpResponse HttpClient::Perform(void* Handle, bool Upload, const QList<QByteArray>& ExtraHeaders, QIODevice* File)
{
    CURL* curl = static_cast<CURL*>(Handle);
    HttpResponse response;
    aborted_ = false;
    TransferState state{this, &OnProgress, &aborted_, Upload};
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
    BodySink sink{&response.Body, maxResponse_};
    sink.File = File;
    sink.Curl = curl;
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(timeoutMs_));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is not followed: the caller gets the 3xx status itself.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    const QByteArray caFile = caFile_.toLocal8Bit();
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    QByteArray proxy, user, password;
    if (!proxy_.Host.isEmpty()) {
        proxy = QStringLiteral("http://%1:%2").arg(proxy_.Host).arg(proxy_.Port > 0 ? proxy_.Port : 8080).toUtf8();
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy.constData());
        if (!proxy_.User.isEmpty()) {
            user = proxy_.User.toUtf8();
            password = proxy_.Password.toUtf8();
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, user.constData());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, password.constData());
            curl_easy_setopt(curl, CURLOPT_PROXYAUTH, long(proxy_.Basic ? CURLAUTH_BASIC : CURLAUTH_ANY));
        }
    } else {
        curl_easy_setopt(curl, CURLOPT_PROXY, ""); // no proxy from the environment behind our back
    }
    // No "Expect: 100-continue": a body is sent at once instead of after a wait for an
    // answer that servers and proxies without it never give.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    for (const QByteArray& h : ExtraHeaders)
        headers = curl_slist_append(headers, h.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    const CURLcode code = curl_easy_perform(curl);
    // Detaches the list before it is freed, so the handle keeps no pointer to freed memory.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    // The password's bytes are not kept beyond the request.
    password.fill('\0');
    if (code != CURLE_OK) {
        // The marks are asked first because in these cases the code is only libcurl's general one
        // for a failing callback. WriteFailed is set only with a File, so File is not null there.
        if (aborted_)
            throw ENetError(QStringLiteral("Operation aborted."));
        if (sink.WriteFailed)
            throw ENetError(QStringLiteral("Cannot write the answer: %1").arg(File->errorString()));
        if (sink.TooLong)
            throw ENetError(QStringLiteral("The answer is longer than %1 bytes.").arg(maxResponse_));
        throw ENetError(QString::fromUtf8(error[0] ? error : curl_easy_strerror(code)));
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.Status);
    return response;
}

HttpResponse HttpClient::Get(const QString& Url)
{
    CurlHandle h;
    if (!h.Curl)
        throw ENetError(QStringLiteral("Cannot start the HTTP client."));
    const QByteArray url = Url.toUtf8();
    curl_easy_setopt(h.Curl, CURLOPT_URL, url.constData());
    return Perform(h.Curl, false);
}

// Body stays empty on a 200. If the transfer fails midway, the bytes already written remain in
// File.
HttpResponse HttpClient::GetToFile(const QString& Url, QIODevice& File)
{
    CurlHandle h;
    if (!h.Curl)
        throw ENetError(QStringLiteral("Cannot start the HTTP client."));
    const QByteArray url = Url.toUtf8();
    curl_easy_setopt(h.Curl, CURLOPT_URL, url.constData());
    return Perform(h.Curl, false, {}, &File);
}

HttpResponse HttpClient::PostFile(const QString& Url, const QString& Field, const QString& FilePath,
                                  const QString& FileName, const QString& ContentType)
{
    if (!QFileInfo(FilePath).isFile())
        throw ENetError(QStringLiteral("Cannot open file \"%1\".").arg(FilePath));
    CurlHandle h;
    if (!h.Curl)
        throw ENetError(QStringLiteral("Cannot start the HTTP client."));
    const QByteArray url = Url.toUtf8();
    curl_easy_setopt(h.Curl, CURLOPT_URL, url.constData());
    h.Mime = curl_mime_init(h.Curl);
    curl_mimepart* part = curl_mime_addpart(h.Mime);
    curl_mime_name(part, Field.toUtf8().constData());
    if (curl_mime_filedata(part, QFile::encodeName(FilePath).constData()) != CURLE_OK)
        throw ENetError(QStringLiteral("Cannot open file \"%1\".").arg(FilePath));
    // Set after curl_mime_filedata, which puts the base name of FilePath here by itself.
    curl_mime_filename(part, FileName.toUtf8().constData());
    curl_mime_type(part, ContentType.toUtf8().constData());
    curl_easy_setopt(h.Curl, CURLOPT_MIMEPOST, h.Mime);
    return Perform(h.Curl, true);
}

HttpResponse HttpClient::PostMultipart(const QString& Url, const QList<std::pair<QString, QString>>& Fields,
                                       const QString& Field, const QString& FilePath, const QString& FileName,
                                       const QString& ContentType)
{
    if (!Field.isEmpty() && !QFileInfo(FilePath).isFile())
        throw ENetError(QStringLiteral("Cannot open file \"%1\".").arg(FilePath));
    CurlHandle h;
    if (!h.Curl)
        throw ENetError(QStringLiteral("Cannot start the HTTP client."));
    const QByteArray url = Url.toUtf8();
    curl_easy_setopt(h.Curl, CURLOPT_URL, url.constData());
    h.Mime = curl_mime_init(h.Curl);
    for (const auto& [name, value] : Fields) {
        curl_mimepart* part = curl_mime_addpart(h.Mime);
        curl_mime_name(part, name.toUtf8().constData());
        // Passed with its length, so a value may hold zero bytes; libcurl copies the data, so the
        // local may go after each round.
        const QByteArray data = value.toUtf8();
        curl_mime_data(part, data.constData(), size_t(data.size()));
    }
    if (!Field.isEmpty()) {
        curl_mimepart* part = curl_mime_addpart(h.Mime);
        curl_mime_name(part, Field.toUtf8().constData());
        if (curl_mime_filedata(part, QFile::encodeName(FilePath).constData()) != CURLE_OK)
            throw ENetError(QStringLiteral("Cannot open file \"%1\".").arg(FilePath));
        curl_mime_filename(part, FileName.toUtf8().constData());
        curl_mime_type(part, ContentType.toUtf8().constData());
    }
    curl_easy_setopt(h.Curl, CURLOPT_MIMEPOST, h.Mime);
    return Perform(h.Curl, true);
}

HttpResponse HttpClient::PostForm(const QString& Url, const QByteArray& Body)
{
    CurlHandle h;
    if (!h.Curl)
        throw ENetError(QStringLiteral("Cannot start the HTTP client."));
    const QByteArray url = Url.toUtf8();
    curl_easy_setopt(h.Curl, CURLOPT_URL, url.constData());
    // libcurl sends POSTFIELDS as application/x-www-form-urlencoded.
    curl_easy_setopt(h.Curl, CURLOPT_POSTFIELDS, Body.constData());
    // libcurl does not copy POSTFIELDS: Body has to live until Perform returns, which the caller's
    // reference ensures. The explicit size keeps it from stopping at the first zero byte.
    curl_easy_setopt(h.Curl, CURLOPT_POSTFIELDSIZE, long(Body.size()));
    return Perform(h.Curl, true);
}

HttpResponse HttpClient::Post(const QString& Url, const QByteArray& Body, const QByteArray& ContentType,
                              const QList<QByteArray>& Headers)
{
    CurlHandle h;
    if (!h.Curl)
        throw ENetError(QStringLiteral("Cannot start the HTTP client."));
    const QByteArray url = Url.toUtf8();
    curl_easy_setopt(h.Curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(h.Curl, CURLOPT_POSTFIELDS, Body.constData());
    curl_easy_setopt(h.Curl, CURLOPT_POSTFIELDSIZE, long(Body.size()));
    // This line replaces the form content type libcurl would send with POSTFIELDS.
    QList<QByteArray> headers{"Content-Type: " + ContentType};
    headers += Headers;
    return Perform(h.Curl, true, headers);
}

QString ContentTypeForFile(const QString& FileName)
{
    // Only the last suffix counts, in any case: "scan.PDF" gives application/pdf, while "a.pdf.gz"
    // and a name without a dot give the default type.
    const QString ext = QFileInfo(FileName).suffix().toLower();
    if (ext == u"jpg" || ext == u"jpeg" || ext == u"jpe" || ext == u"jfif")
        return QStringLiteral("image/jpeg");
    if (ext == u"png")
        return QStringLiteral("image/png");
    if (ext == u"gif")
        return QStringLiteral("image/gif");
    if (ext == u"tif" || ext == u"tiff")
        return QStringLiteral("image/tiff");
    if (ext == u"bmp")
        return QStringLiteral("image/bmp");
    if (ext == u"pdf")
        return QStringLiteral("application/pdf");
    return QStringLiteral("application/octet-stream");
}

} // namespace platform::net
