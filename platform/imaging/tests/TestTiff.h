#pragma once
// TIFF files written byte by byte, for layouts that no writer makes on request: several
// grey pictures in one chain of directories, reduced-resolution pictures, and sizes that the
// data do not back.

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace testtiff {

struct TPicture {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t SubfileType = 0; // 1: a reduced-resolution picture
    uint8_t Grey = 128;
    bool WithData = true; // false: a 16-byte strip that claims to be the whole picture
};

inline void PutLE16(QByteArray& b, uint16_t v)
{
    b.append(char(v & 0xFF)).append(char(v >> 8));
}
inline void PutLE32(QByteArray& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// Little-endian, 8-bit grey, uncompressed, one strip per picture; the pictures follow each
// other in the chain of directories.
inline QByteArray Make(const std::vector<TPicture>& Pictures)
{
    constexpr int Entries = 10;
    constexpr uint32_t IfdSize = 2 + Entries * 12 + 4;
    QByteArray b("II*\0", 4);
    PutLE32(b, 8);
    for (size_t i = 0; i < Pictures.size(); ++i) {
        const TPicture& p = Pictures[i];
        const uint32_t ifd = uint32_t(b.size());
        const uint32_t data = ifd + IfdSize;
        const uint32_t dataSize = p.WithData ? p.Width * p.Height : 16;
        const uint32_t next = i + 1 < Pictures.size() ? data + dataSize : 0;
        const auto entry = [&b](uint16_t tag, uint16_t type, uint32_t value) {
            PutLE16(b, tag);
            PutLE16(b, type);
            PutLE32(b, 1);
            if (type == 3) {
                PutLE16(b, uint16_t(value));
                PutLE16(b, 0);
            } else {
                PutLE32(b, value);
            }
        };
        PutLE16(b, Entries);
        entry(254, 4, p.SubfileType);
        entry(256, 4, p.Width);
        entry(257, 4, p.Height);
        entry(258, 3, 8);
        entry(259, 3, 1);
        entry(262, 3, 1);
        entry(273, 4, data);
        entry(277, 3, 1);
        entry(278, 4, p.Height);
        entry(279, 4, p.Width * p.Height);
        PutLE32(b, next);
        b.append(QByteArray(int(dataSize), char(p.Grey)));
    }
    return b;
}

} // namespace testtiff
