#include "modules/dbserver/ServerTransfers.h"

#include "model/OrvelaHelpers.h"
#include "model/OrvelaIntf.h"

namespace orvelasoap {

EStatusException::EStatusException(int C) : Exception(DbResultText(C)), Code(C) {}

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
    http_.OnProgress = [this](int64_t Total, int64_t Done) { return Event(Total, Done); };
}

TTransferProgress::~TTransferProgress()
{
    http_.OnProgress = previous_;
    if (shown_ && client_)
        try {
            client_->EndProgress();
        } catch (...) {
        }
}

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

} // namespace orvelasrv
