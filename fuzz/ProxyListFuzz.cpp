// Feeds outside text to the update check's rules: as the system's proxy variable and as a
// proxy list, whose parser either finds no "http=" entry, refuses a port that is no
// number, or answers a server without blanks and colons and the port after the first
// colon; a list made of a variable parses back to its host and port. The first byte also
// drives the interval rules, the rest the request body and the reply test.

#include "app/ui/UpdateCheckRules.h"

#include <QUrl>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Parses List; answers whether it held an "http=" entry with a number as its port.
bool CheckList(const QString& List, QString& Server, int& Port)
{
    try {
        if (!ParseUpdateProxyList(List, Server, Port))
            return false;
    } catch (const EConvertError& E) {
        if (E.Message().isEmpty())
            std::abort();
        return false;
    }
    if (Server.contains(QLatin1Char(' ')) || Server.contains(QLatin1Char(':')) || !List.contains(Server))
        std::abort();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QString server;
    int port = -1;
    CheckList(text, server, port);

    // The system's variable: a list made of it names its host and port.
    const QString list = ProxyListFromVariable(text);
    if (!list.isEmpty()) {
        if (!list.startsWith(QLatin1String("http=")))
            std::abort();
        const QUrl url(text.contains(QLatin1String("://")) ? text : QStringLiteral("http://") + text);
        if (CheckList(list, server, port) && (server != url.host() || port != url.port(80)))
            std::abort();
    }

    if (size == 0)
        return 0;
    const uint8_t interval = data[0];
    const QString word = UpdateIntervalWord(interval);
    if (word.isEmpty())
        std::abort();
    double last = 0;
    if (size >= 1 + sizeof last) {
        std::memcpy(&last, data + 1, sizeof last);
        const bool due = UpdateCheckDue(interval, last, last + 40);
        // Forty days on, any interval that is checked at all is due.
        if (std::isfinite(last) && std::fabs(last) < 1e12 && (interval >= 1 && interval <= 3) != due)
            std::abort();
    }
    const QString half = text.left(text.size() / 2);
    const QByteArray body = UpdateRequestBody(half, text.mid(half.size()), word);
    // The values are urlencoded: three fields, nothing else separates them.
    if (body.count('&') != 2 || !body.startsWith("product="))
        std::abort();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (ReplyMeansNewVersion(bytes) != (bytes == "false"))
        std::abort();
    return 0;
}
