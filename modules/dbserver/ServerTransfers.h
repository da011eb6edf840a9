#pragma once
// The status of the album server's plain HTTP file transfers: an upload (and a download
// that fails) answers a status text whose number is a server error code, "0" for success.

#include "platform/net/HttpClient.h"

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
