// Feeds arbitrary bytes to the listing reader in the layouts the album server answers
// (category records, routes with their addresses, projects with their flag, waypoints,
// picture features) and as a stream of primitives picked by the input itself. Every read
// must end in values or in "Stream end reached prematurely."; nothing is read past the end.

#include "modules/dbserver/ServerListing.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace orvelasoap;
using ListStream = orvelasoap::TByteArrayStream;

namespace {

// One layout, read record by record; the count is not trusted for anything but the loop.
void ReadLayout(ListStream& S, int Layout)
{
    const int32_t count = ReadListInt32(S);
    for (int32_t i = 0; i < count; ++i) {
        switch (Layout) {
        case 0: // folders, themes, routes, projects
        case 1:
        case 2:
            (void)ReadListInt64(S);
            (void)ReadListString(S);
            (void)ReadListDouble(S);
            (void)ReadListInt32(S);
            (void)ReadListString(S);
            (void)ReadListString(S);
            (void)ReadListInt64(S);
            if (Layout == 1) {
                (void)ReadListString(S);
                (void)ReadListString(S);
            } else if (Layout == 2) {
                (void)ReadListByte(S);
            }
            break;
        case 3: // waypoints
            (void)ReadListInt64(S);
            (void)ReadListString(S);
            (void)ReadListString(S);
            for (int k = 0; k < 4; ++k)
                (void)ReadListDouble(S);
            break;
        default: // picture features
            (void)ReadListInt64(S);
            for (int k = 0; k < 3; ++k)
                (void)ReadListDouble(S);
            (void)ReadListString(S);
            (void)ReadListInt32(S);
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (int layout = 0; layout < 5; ++layout) {
        ListStream s(bytes);
        try {
            ReadLayout(s, layout);
        } catch (const EReadError&) {
        }
        if (s.Remaining() < 0 || s.Remaining() > bytes.size())
            std::abort();
    }
    // Primitives in the order the bytes name them; seeks with the values read.
    ListStream s(bytes);
    try {
        while (s.Remaining() > 0) {
            const int64_t before = s.Remaining();
            switch (ReadListByte(s) % 7) {
            case 0: (void)ReadListInt32(s); break;
            case 1: (void)ReadListInt64(s); break;
            case 2: (void)ReadListDouble(s); break;
            case 3: (void)ReadListString(s); break;
            case 4:
                try {
                    s.Seek(ReadListInt64(s), TSeekOrigin(ReadListByte(s) % 3));
                } catch (const EStreamError& e) {
                    if (e.Message() != QLatin1String(SListBounds))
                        throw;
                }
                if (s.Position() < 0 || s.Position() > s.Size())
                    std::abort();
                // A seek may move back: stop here rather than loop.
                if (s.Remaining() >= before)
                    return 0;
                break;
            default: break;
            }
        }
    } catch (const EReadError& e) {
        if (e.Message() != QLatin1String(SListStreamEnd))
            std::abort();
    }
    // Written strings read back as written.
    TMemoryStream out;
    const QString text = QString::fromUtf8(bytes.left(200));
    WriteListString(out, text);
    ListStream back(out.Memory());
    if (ReadListString(back) != text)
        std::abort();
    return 0;
}
