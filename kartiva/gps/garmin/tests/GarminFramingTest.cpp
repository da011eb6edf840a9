// The serial frames and USB packets byte for byte: DLE doubling, checksums, noise, broken
// and oversized frames, lengths that disagree with what arrived.

#include "kartiva/gps/garmin/GarminTransport.h"
#include "kartiva/gps/garmin/tests/GarminTestSupport.h"

#include <gtest/gtest.h>

// Checks BuildSerialFrame and BuildUsbPacket against frames written out by hand, and feeds such
// bytes to TSerialDeframer and ParseUsbPacket, so a mistake made alike in building and reading
// still shows. The deframer keeps state between Feed calls: a call returns the frames it
// completed, and an unfinished frame waits for more bytes. The table tests therefore take a new
// deframer for each case, while the test of split frames feeds one deframer many times.
TEST(GarminFraming, FramesAreBuiltWithDoubledDleAndTheirChecksum)
{
    // The checksum is the two's complement of the low byte of id + size + data, taken before any
    // doubling. For command 7 that is 0A + 02 + 07 + 00 = 13, hence ED. Size, data and checksum
    // bytes of 0x10 are doubled on the wire.
    struct Case {
        const char* what;
        uint8_t id;
        const char* data;
        const char* frame;
    } cases[] = {
        {"command 7", 0x0A, "07 00", "10 0A 02 07 00 ED 10 03"},
        {"DLE in the data", 0x1B, "10 00", "10 1B 02 10 10 00 D3 10 03"},
        {"the id 0x10 is never doubled", 0x10, "01", "10 10 01 01 EE 10 03"},
        {"a size of 16 is doubled", 0x23, "00000000 00000000 00000000 00000000",
         "10 23 10 10 00000000 00000000 00000000 00000000 CD 10 03"},
        {"a checksum of 0x10 is doubled", 0xEF, "00", "10 EF 01 00 10 10 10 03"},
        {"ACK of the product request", 0x06, "FE 00", "10 06 02 FE 00 FA 10 03"},
        {"no data", 0xFE, "", "10 FE 00 02 10 03"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildSerialFrame(c.id, Hex(c.data)).toHex(' '), Hex(c.frame).toHex(' ')) << c.what;
        // And the deframer gives back what was framed.
        TSerialDeframer d;
        const std::vector<TSerialFrame> frames = d.Feed(Hex(c.frame));
        ASSERT_EQ(frames.size(), 1u) << c.what;
        EXPECT_EQ(frames[0].Kind, TSerialFrame::Good) << c.what;
        EXPECT_EQ(frames[0].Id, c.id) << c.what;
        EXPECT_EQ(frames[0].Data, Hex(c.data)) << c.what;
        // Nothing may stay behind after the closing DLE and 03, or the next frame would start with
        // leftovers.
        EXPECT_EQ(d.Buffered(), 0) << c.what;
    }
}

TEST(GarminFraming, ReceivedBytesAreTakenApartIntoFrames)
{
    // The two cases with a wrong size carry a checksum that fits their bytes (0A + 03 + 07 + 00 =
    // 14, hence EC), so only the length check can refuse them.
    struct Case {
        const char* what;
        const char* bytes;
        const char* kinds; // one letter per frame: G good, C bad checksum, L bad length
        const char* ids;
        const char* data; // of the good frames, joined
    } cases[] = {
        {"0x10 0x03 inside the data is taken whole", "10 22 02 10 10 03 C9 10 03", "G", "22", "10 03"},
        {"noise before a frame", "FF 00 03 41 10 0A 02 07 00 ED 10 03", "G", "0A", "07 00"},
        {"a DLE in the noise followed by something else", "10 05 10 77 10 0A 02 07 00 ED 10 03", "G", "0A", "07 00"},
        {"wrong checksum", "10 0A 02 07 00 EE 10 03", "C", "0A", ""},
        {"a size larger than the data", "10 0A 03 07 00 EC 10 03", "L", "0A", ""},
        {"a size smaller than the data", "10 0A 01 07 00 EE 10 03", "L", "0A", ""},
        {"too short to hold a size", "10 0A 10 03", "L", "0A", ""},
        {"two frames in one read", "10 0A 02 07 00 ED 10 03 10 06 02 FE 00 FA 10 03", "GG", "0A 06", "07 00 FE 00"},
        {"a bad frame does not hide the next", "10 0A 02 07 00 EE 10 03 10 06 02 FE 00 FA 10 03", "CG", "0A 06",
         "FE 00"},
        {"half a frame waits", "10 0A 02 07", "", "", ""},
    };
    for (const Case& c : cases) {
        TSerialDeframer d;
        const std::vector<TSerialFrame> frames = d.Feed(Hex(c.bytes));
        QByteArray kinds, ids, data;
        for (const TSerialFrame& f : frames) {
            // The enum value is the index into the string, so this line depends on the order good,
            // bad checksum, bad length in the Kind enum.
            kinds += "GCL"[f.Kind];
            ids += char(f.Id);
            data += f.Data;
        }
        EXPECT_EQ(kinds, QByteArray(c.kinds)) << c.what;
        EXPECT_EQ(ids, Hex(c.ids)) << c.what;
        EXPECT_EQ(data, Hex(c.data)) << c.what;
    }
}

TEST(GarminFraming, FramesSplitAcrossReadsAndEndlessStartsAreResynchronised)
{
    // Byte by byte, a doubled DLE split between two reads included.
    const QByteArray frame = Hex("10 1B 02 10 10 00 D3 10 03");
    TSerialDeframer d;
    std::vector<TSerialFrame> got;
    // After the first 10 of the doubled pair the deframer can't yet tell data from a frame end, so
    // it has to remember the DLE until the next call.
    for (const char b : frame)
        for (TSerialFrame& f : d.Feed(QByteArray(1, b)))
            got.push_back(std::move(f));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Data, Hex("10 00"));
    // Unstuffed keeps the start, the checksum and the end of the frame; only the doubled DLE is
    // reduced to one.
    EXPECT_EQ(got[0].Unstuffed, Hex("10 1B 02 10 00 D3 10 03"));

    // A start that never ends: the buffer stays within one largest frame, and the frame
    // after the junk still arrives.
    TSerialDeframer e;
    e.Feed(QByteArray(1, char(DLE)) + QByteArray(2000, 'A'));
    EXPECT_LE(e.Buffered(), TSerialDeframer::MaxFrameSize);
    for (int i = 0; i < 10; ++i) {
        // Each round brings a fresh DLE and 300 bytes without an end, so the limit must hold for
        // repeated false starts and not just for one long run.
        e.Feed(QByteArray(1, char(DLE)) + QByteArray(300, char(0x41)));
        EXPECT_LE(e.Buffered(), TSerialDeframer::MaxFrameSize);
    }
    const std::vector<TSerialFrame> after = e.Feed(Hex("10 0A 02 07 00 ED 10 03"));
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].Kind, TSerialFrame::Good);

    // The largest frame there is still fits.
    TSerialDeframer f;
    // The 255 data bytes double to 510; start, id, size, checksum and the two end bytes bring the
    // frame to 516.
    const QByteArray largest = BuildSerialFrame(0x10, QByteArray(255, char(DLE)));
    EXPECT_LE(largest.size(), TSerialDeframer::MaxFrameSize);
    const std::vector<TSerialFrame> big = f.Feed(largest);
    ASSERT_EQ(big.size(), 1u);
    EXPECT_EQ(big[0].Data, QByteArray(255, char(DLE)));
}

TEST(GarminFraming, UsbPacketsCarryTheirSizeAndDisagreeingOnesAreRefused)
{
    // The header is 12 bytes, little-endian: the type, three zeros, a 16-bit id, two zeros and a
    // 32-bit data size. Id 0xFE becomes FE00 and two data bytes become 02000000.
    EXPECT_EQ(BuildUsbPacket(0, 5, {}).toHex(' '), Hex("00 000000 0500 0000 00000000").toHex(' '));
    EXPECT_EQ(BuildUsbPacket(20, 0xFE, Hex("0102")).toHex(' '), Hex("14 000000 FE00 0000 02000000 0102").toHex(' '));

    // The size FFFFFFFF guards the length arithmetic: added to the 12-byte header in 32 bits it
    // wraps to 11, and read as signed it is -1.
    struct Case {
        const char* what;
        const char* bytes;
        bool ok;
        uint8_t type;
        uint16_t id;
        const char* data;
    } cases[] = {
        {"application packet", "14 000000 FF00 0000 03000000 AABBCC", true, 20, 0xFF, "AABBCC"},
        {"session started", "00 000000 0600 0000 04000000 01020304", true, 0, 6, "01020304"},
        {"shorter than its header says", "14 000000 FF00 0000 04000000 AABBCC", false, 0, 0, ""},
        {"longer than its header says", "14 000000 FF00 0000 02000000 AABBCC", false, 0, 0, ""},
        {"a size beyond every packet", "14 000000 FF00 0000 FFFFFFFF AABBCC", false, 0, 0, ""},
        {"shorter than a header", "14 000000 FF00 0000 0000", false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        uint8_t type = 0;
        uint16_t id = 0;
        QByteArray data;
        EXPECT_EQ(ParseUsbPacket(Hex(c.bytes), type, id, data), c.ok) << c.what;
        // The outputs are compared for accepted packets only; what a refused packet leaves in them
        // is not fixed here.
        if (c.ok) {
            EXPECT_EQ(type, c.type) << c.what;
            EXPECT_EQ(id, c.id) << c.what;
            EXPECT_EQ(data, Hex(c.data)) << c.what;
        }
    }
}
