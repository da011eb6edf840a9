// Feeds arbitrary bytes to the Garmin serial deframer, whole and in chunks whose sizes come
// from the input, and to the USB packet parser. The receive buffer must stay within one
// largest frame, every good frame must carry as many bytes as its size byte says and
// frame again to itself, and a parsed USB packet must agree with its header.

#include "kartiva/gps/garmin/GarminTransport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(const std::vector<TSerialFrame>& frames)
{
    for (const TSerialFrame& f : frames) {
        if (f.Kind != TSerialFrame::Good)
            continue;
        if (f.Data.size() > 255 || uint8_t(f.Unstuffed[2]) != f.Data.size())
            std::abort();
        TSerialDeframer again;
        const std::vector<TSerialFrame> back = again.Feed(BuildSerialFrame(f.Id, f.Data));
        if (back.size() != 1 || back[0].Kind != TSerialFrame::Good || back[0].Id != f.Id || back[0].Data != f.Data)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));

    TSerialDeframer whole;
    Check(whole.Feed(bytes));
    if (whole.Buffered() > TSerialDeframer::MaxFrameSize)
        std::abort();
    TSerialDeframer chunked;
    const qsizetype step = data[0] % 32 + 1;
    for (qsizetype at = 0; at < bytes.size(); at += step) {
        Check(chunked.Feed(bytes.mid(at, step)));
        if (chunked.Buffered() > TSerialDeframer::MaxFrameSize)
            std::abort();
    }

    uint8_t type = 0;
    uint16_t id = 0;
    QByteArray payload;
    if (ParseUsbPacket(bytes, type, id, payload) && BuildUsbPacket(type, id, payload).mid(UsbHeaderSize) != bytes.mid(UsbHeaderSize))
        std::abort();
    return 0;
}
