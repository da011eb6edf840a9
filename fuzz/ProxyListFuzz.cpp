// Feeds arbitrary proxy lists to the update check's parser: it either finds no "http="
// entry, refuses a port that is no number, or answers a server without blanks and the
// port after the first colon.

#include "app/ui/UpdateCheckRules.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString list = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QString server;
    int port = -1;
    try {
        if (!ParseUpdateProxyList(list, server, port))
            return 0;
    } catch (const EConvertError&) {
        return 0;
    }
    if (server.contains(QLatin1Char(' ')) || server.contains(QLatin1Char(':')) || port < -0x7fffffff)
        std::abort();
    if (!list.contains(QLatin1String("http=")))
        std::abort();
    return 0;
}
