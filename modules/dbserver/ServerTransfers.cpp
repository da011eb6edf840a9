#include "modules/dbserver/ServerTransfers.h"

#include "model/OrvelaHelpers.h"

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
