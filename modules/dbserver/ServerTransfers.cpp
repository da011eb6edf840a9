/*
 * Checks the answers to file transfers, shows their progress and uploads many forms in parallel.
 * TTransferProgress follows the bytes of one HTTP client, TFilesProgress counts whole files.
 * UploadAll() spreads the forms over worker threads and calls Progress only from the calling
 * thread. In all callbacks a false result means stop.
 */
#include "modules/dbserver/ServerTransfers.h"

#include "model/OrvelaHelpers.h"
#include "model/OrvelaIntf.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace orvelasoap {

EStatusException::EStatusException(int C) : Exception(DbResultText(C)), Code(C) {}

// Status 200 alone is not success, as the body carries a result code. "0" with a line break around
// it passes, "17" throws code 17, and an empty body or an HTML page throws -1.
void CheckTransferAnswer(const platform::net::HttpResponse& Response, const QString& Url)
{
    if (Response.Status != 200)
        throw platform::net::ENetError(QStringLiteral("The album server answered %1 for %2.").arg(Response.StatusText(), Url));
    // A body that is no number is a failure of its own code, -1.
    bool ok = false;
    const int code = Response.Body.trimmed().toInt(&ok);
    if (!ok)
        throw EStatusException(-1);
    if (code != 0)
        throw EStatusException(code);
}

} // namespace orvelasoap

namespace orvelasrv {

TTransferProgress::TTransferProgress(platform::net::HttpClient& Http, IOrvelaClient* Client, const QString& Caption)
    : http_(Http), client_(Client), caption_(Caption), previous_(Http.OnProgress)
{
    // The callback captures this, so the object must stay where it is and end before Http does.
    // Nested instances must end in reverse order, since each puts back the callback it found.
    http_.OnProgress = [this](int64_t Total, int64_t Done) { return Event(Total, Done); };
}

TTransferProgress::~TTransferProgress()
{
    http_.OnProgress = previous_;
    // The bar is closed only if it was opened. Exceptions stop here because one leaving a
    // destructor would end the program.
    if (shown_ && client_)
        try {
            client_->EndProgress();
        } catch (...) {
        }
}

// The earlier callback is asked first and can stop the transfer alone. Once the user has
// cancelled, each later call returns false without asking the client again.
bool TTransferProgress::Event(int64_t Total, int64_t Done)
{
    if (previous_ && !previous_(Total, Done))
        return false;
    if (Total > 0)
        sawTotal_ = true;
    if (cancelled_)
        return false;
    if (!client_)
        return true;
    if (!shown_) {
        if (Total < kLargeTransferBytes)
            return true;
        shown_ = true;
        client_->BeginProgress(caption_, 100, WordTrue);
    }
    // An unknown total keeps the bar where it is, and the bar never moves back. With percent_ at
    // 20 and a quarter of the bytes done, percent is 25 and the loop steps five times.
    const int percent = Total > 0 ? int(std::min<int64_t>(100, Done * 100 / Total)) : percent_;
    while (percent_ < percent) {
        ++percent_;
        if (!IsTrue(client_->StepProgress())) {
            cancelled_ = true;
            return false;
        }
    }
    return true;
}

TFilesProgress::TFilesProgress(IOrvelaClient* Client, const QString& Caption, int Files) : client_(Client)
{
    if (!client_)
        return;
    client_->BeginMainProgress(Files);
    try {
        client_->BeginProgress(Caption, Files, WordTrue);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the main progress already
        // begun is closed here.
        client_->EndMainProgress();
        throw;
    }
}

TFilesProgress::~TFilesProgress()
{
    if (client_)
        try {
            client_->EndProgress();
            client_->EndMainProgress();
        } catch (...) {
        }
}

// Done is the absolute number of finished files. With stepped_ at 2 and Done at 5, the client is
// stepped three times.
bool TFilesProgress::Step(int Done)
{
    if (!client_)
        return true;
    client_->SetMainProgress(Done);
    for (; stepped_ < Done; ++stepped_)
        if (!IsTrue(client_->StepProgress()))
            return false;
    return true;
}

int TransferThreads(int Limit)
{
    // hardware_concurrency() may return 0, which counts as 1. Eight cores with Limit 4 give 4
    // threads; a Limit of 0 still gives 1.
    return std::max(1, std::min(int(std::max(1u, std::thread::hardware_concurrency())), Limit));
}

void UploadAll(const platform::net::HttpClient& Model, const std::vector<TUploadForm>& Forms, int Threads,
               const std::function<bool(int Done, int Total)>& Progress)
{
    const int total = int(Forms.size());
    std::atomic<int> next{0};
    std::atomic<bool> failed{false}, cancelled{false};
    std::mutex m;
    std::condition_variable wake;
    int finished = 0;
    std::exception_ptr failure;
    const auto work = [&] {
        // Each worker has its own client with the model's settings, so no connection state is
        // shared between threads.
        platform::net::HttpClient http;
        http.SetProxy(Model.Proxy());
        http.SetTimeoutMs(Model.TimeoutMs());
        http.SetCaFile(Model.CaFile());
        // Only a cancellation breaks off running transfers. After a failure they are left to
        // finish, but no new form is started.
        http.OnProgress = [&cancelled](int64_t, int64_t) { return !cancelled; };
        for (int i; !failed && (i = next++) < total;) {
            // Caught per form, because an exception leaving a thread function would terminate the
            // program.
            std::exception_ptr error;
            try {
                const TUploadForm& f = Forms[size_t(i)];
                orvelasoap::CheckTransferAnswer(http.PostMultipart(f.Url, f.Fields, f.Field, f.File, f.FileName,
                                                                   QStringLiteral("application/octet-stream")),
                                                f.Url);
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> g(m);
                // Only the first failure is kept; exchange() tells later ones that failed was
                // already set.
                if (error && !failed.exchange(true))
                    failure = error;
                ++finished;
            }
            wake.notify_all();
        }
    };
    // No more threads than forms: 8 threads for 3 forms become 3. With no forms, one worker starts
    // and leaves at once.
    const int n = std::max(1, std::min(Threads, total));
    std::vector<std::thread> pool;
    for (int t = 0; t < n; ++t)
        pool.emplace_back(work);
    // The calling thread reports each finished form while the workers transfer.
    {
        int reported = -1;
        std::unique_lock<std::mutex> l(m);
        for (;;) {
            wake.wait_for(l, std::chrono::milliseconds(200), [&] { return finished != reported; });
            // Worked out before Progress runs unlocked. If the last form finishes during that
            // call, this is still false, so another round reports the final count.
            const bool over = finished == total || (failed && next >= total);
            if (finished != reported && Progress) {
                reported = finished;
                // Released so that workers can record their results while Progress runs.
                l.unlock();
                const bool go = Progress(reported, total);
                l.lock();
                if (!go) {
                    cancelled = true;
                    failed = true;
                    break;
                }
            }
            if (over || failed)
                break;
        }
    }
    // Joined before anything is thrown, since the workers use the locals of this function by
    // reference.
    for (std::thread& t : pool)
        t.join();
    if (cancelled)
        throw EAbort();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace orvelasrv
