// Feeds outside bytes to the server connection's readers: the descriptor's proxy text
// (host, or host and a decimal port, else EConvertError), the keep-alive interval of any
// time-out (never below 1 ms), and the logon transform of a server challenge under a key
// built from the input (a short challenge or a key that is no permutation raises; a
// transform keeps the number of set bits before the mask).

#include "modules/dbserver/ServerLogon.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    try {
        const platform::net::HttpProxy p = orvelasrv::ProxyFromText(text);
        if (p.Port < 0 || p.Port > 65535 || p.Host.contains(QLatin1Char(':')))
            std::abort();
    } catch (const EConvertError&) {
    }
    int32_t timeout = 0;
    if (size >= 4)
        std::memcpy(&timeout, data, 4);
    if (orvelasrv::KeepAliveInterval(timeout % 2000000) < 1)
        std::abort();

    // Key: a permutation made from the input by swaps, a mask of the next 16 bytes.
    orvelasrv::TLogonKey key;
    for (int i = 0; i < 128; ++i)
        key.Permutation.append(char(i));
    for (size_t i = 0; i + 1 < size && i < 256; i += 2)
        std::swap(key.Permutation[data[i] % 128], key.Permutation[data[i + 1] % 128]);
    key.Mask = bytes.mid(0, 16);
    const QByteArray challenge = bytes.mid(16);
    try {
        const QByteArray work = orvelasrv::LogonTransform(challenge, key);
        int in = 0, out = 0;
        for (int k = 0; k < 16; ++k) {
            in += std::popcount(uint8_t(challenge[k]));
            out += std::popcount(uint8_t(work[k] ^ key.Mask[k]));
        }
        if (in != out || orvelasrv::LogonResponse(challenge, key).size() != 16)
            std::abort();
    } catch (const Exception& e) {
        if (e.Message().isEmpty())
            std::abort();
    }
    return 0;
}
