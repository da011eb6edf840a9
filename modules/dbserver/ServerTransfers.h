#pragma once
// The status of the album server's plain HTTP file transfers: an upload (and a download
// that fails) answers a status text whose number is a server error code, "0" for success.
// A large transfer shows the host's progress window, whose Cancel ends the transfer.

#include "platform/net/HttpClient.h"

#include <cstdint>
#include <functional>
#include <vector>

class IOrvelaClient;

namespace orvelasoap {

// A transfer answered with a non-zero status code; its message is the code's text.
class EStatusException : public Exception {
public:
    explicit EStatusException(int Code);
    int Code;
};

// For an upload's answer: nothing for "0"; EStatusException for another number, -1 for a
// body that is no number; ENetError for an HTTP status other than 200.
void CheckTransferAnswer(const platform::net::HttpResponse& Response, const QString& Url);

} // namespace orvelasoap

namespace orvelasrv {

// Transfers at least this long show the host's progress window with Cancel.
constexpr int64_t kLargeTransferBytes = 1 << 20;

// While it lives, the transfer events of Http also drive the host's progress window
// (BeginProgress with Cancel, one step per percent) once a transfer of at least
// kLargeTransferBytes begins; the events set before still run first. A Cancel in the
// window aborts the transfer (the client raises ENetError); Cancelled() then answers true.
class TTransferProgress {
public:
    TTransferProgress(platform::net::HttpClient& Http, IOrvelaClient* Client, const QString& Caption);
    ~TTransferProgress();
    TTransferProgress(const TTransferProgress&) = delete;
    TTransferProgress& operator=(const TTransferProgress&) = delete;

    bool Cancelled() const { return cancelled_; }
    // Whether an event with a known total came; the events before then began their display.
    bool SawTotal() const { return sawTotal_; }

private:
    bool Event(int64_t Total, int64_t Done);

    platform::net::HttpClient& http_;
    IOrvelaClient* client_;
    QString caption_;
    platform::net::ProgressEvent previous_;
    bool shown_ = false, cancelled_ = false, sawTotal_ = false;
    int percent_ = 0;
};

// The host's progress for the files of one call: its main display and a window with Cancel,
// each stepped per finished file; both end when it goes.
class TFilesProgress {
public:
    TFilesProgress(IOrvelaClient* Client, const QString& Caption, int Files);
    ~TFilesProgress();
    TFilesProgress(const TFilesProgress&) = delete;
    TFilesProgress& operator=(const TFilesProgress&) = delete;
    // Done files so far; false once the user cancelled.
    bool Step(int Done);

private:
    IOrvelaClient* client_;
    int stepped_ = 0;
};

// One multipart form of an upload: the text fields, then the file part.
struct TUploadForm {
    QString Url, Field, File, FileName;
    QList<std::pair<QString, QString>> Fields;
};

// How many transfers of one call run at once: as many as there are cores, at most Limit.
int TransferThreads(int Limit);

// Posts each form side by side, at most Threads at a time, every one on a transfer of its
// own set up like Model (proxy, bound, authorities), and checks each answer as
// CheckTransferAnswer does. Progress is called on the calling thread with the number of
// finished forms; its false cancels: the running transfers are aborted and EAbort is
// raised. Otherwise, once every worker has stopped, the first failure is raised.
void UploadAll(const platform::net::HttpClient& Model, const std::vector<TUploadForm>& Forms, int Threads,
               const std::function<bool(int Done, int Total)>& Progress = {});

} // namespace orvelasrv
