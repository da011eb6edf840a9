// Feeds arbitrary bytes to the decoder of the message in which a second start hands its
// command line over: it must never read past the buffer, a complete message must take no
// more bytes than there are, and a decoded line must encode and decode to itself.

#include "app/ui/CommandLine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray buffer(reinterpret_cast<const char*>(data), qsizetype(size));
    // Several messages may follow one another on the connection.
    for (int round = 0; round < 16; ++round) {
        QString line;
        int consumed = 0;
        const TForwardedMessageState state = DecodeForwardedMessage(buffer, line, consumed);
        if (state != TForwardedMessageState::Complete)
            break;
        if (consumed <= 0 || consumed > buffer.size())
            std::abort();
        QString back;
        int backConsumed = 0;
        const QByteArray encoded = EncodeForwardedMessage(line);
        if (DecodeForwardedMessage(encoded, back, backConsumed) != TForwardedMessageState::Complete || back != line ||
            backConsumed != encoded.size())
            std::abort();
        (void)SplitCommandLine(line);
        buffer.remove(0, consumed);
    }
    return 0;
}
