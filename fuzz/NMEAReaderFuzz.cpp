// Feeds arbitrary bytes to the NMEA line reader, once whole and once in chunks whose sizes
// come from the input. Both must deliver the same records, and the line buffer must never
// grow past its bound.

#include "kartiva/gps/nmea/NMEAProtocol.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

QByteArray Records(TNMEAProtocol& r, QByteArray& out)
{
    auto add = [&out](char kind, const void* record, size_t size) {
        out += kind;
        out.append(static_cast<const char*>(record), qsizetype(size));
    };
    r.OnSentence = [&out](TNMEAProtocol*, const QString& line) { out += 'S' + line.toLatin1(); };
    r.OnGGA = [add](TNMEAProtocol*, const TGGAData& d) { add('G', &d, sizeof d); };
    r.OnGSA = [add](TNMEAProtocol*, const TGSAData& d) { add('A', &d, sizeof d); };
    r.OnGSV = [add](TNMEAProtocol*, const TGSVData& d) { add('V', &d, sizeof d); };
    r.OnVTG = [add](TNMEAProtocol*, const TVTGData& d) { add('T', &d, sizeof d); };
    r.OnRMC = [add](TNMEAProtocol*, const TRMCData& d) { add('R', &d, sizeof d); };
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    QByteArray whole, chunked;
    TNMEAProtocol a, b;
    Records(a, whole);
    Records(b, chunked);
    a.Feed(bytes);
    const qsizetype step = data[0] % 64 + 1;
    for (qsizetype at = 0; at < bytes.size(); at += step) {
        b.Feed(bytes.mid(at, step));
        if (b.BufferedSize() > TNMEAProtocol::MaxLineBuffer)
            std::abort();
    }
    if (a.BufferedSize() > TNMEAProtocol::MaxLineBuffer)
        std::abort();
    // Where no stretch between line ends is longer than the bound, chunking must not matter
    // (the bound cuts a long stretch where the chunks happen to end).
    qsizetype longest = 0, run = 0;
    for (const char c : bytes) {
        run = (c == '\r' || c == '\n') ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    if (longest <= TNMEAProtocol::MaxLineBuffer && whole != chunked)
        std::abort();
    return 0;
}
