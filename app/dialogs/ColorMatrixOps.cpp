/*
 * Replays the recorded operations of a colour-matrix block into the dialog's values. The block is
 * walked as a code byte followed by that code's fixed number of parameter bytes, and a later
 * operation overwrites what an earlier one set. Values not touched by an operation keep what the
 * caller put there.
 */
#include "app/dialogs/ColorMatrixOps.h"

#include <cstring>

namespace {

int16_t ReadI16(const char* P)
{
    // Going through uint8_t keeps a signed char from spreading its sign bit into the high byte.
    // The bytes 38 FF (hex) give FF38, which is -200.
    return int16_t(uint16_t(uint8_t(P[0])) | uint16_t(uint16_t(uint8_t(P[1])) << 8));
}

float ReadSingle(const char* P)
{
    uint32_t bits = uint32_t(uint8_t(P[0])) | uint32_t(uint8_t(P[1])) << 8 | uint32_t(uint8_t(P[2])) << 16 |
                    uint32_t(uint8_t(P[3])) << 24;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

float ReadColorMatrixSingle(const char* P) { return ReadSingle(P); }

void ReadColorMatrixOperations(const QByteArray& Params, TColorMatrixValues& Values)
{
    const char* data = Params.constData();
    const qsizetype size = Params.size();
    // The operations start after the first two bytes; a block of two bytes or fewer has none.
    qsizetype pos = 2;
    // Each operation: its code, then the parameter bytes it is known to carry.
    while (pos < size) {
        const uint8_t code = uint8_t(data[pos++]);
        int skip;
        switch (code) {
        case 0: case 1: case 2: case 18: case 25: skip = 0; break;
        case 3: case 4: skip = 8; break;
        case 5: skip = 9; break;
        case 6: case 7: case 8: case 10: case 11: case 12: case 20: case 24: case 26: skip = 4; break;
        case 9: skip = 5; break;
        case 13: skip = 6; break;
        case 14: case 15: case 16: case 22: skip = 2; break;
        case 17: skip = 18; break;
        case 19: skip = 16; break;
        case 21: skip = 20; break;
        case 23: skip = 1; break;
        // Without a known length the next code cannot be located, so reading has to stop here.
        default: return;
        }
        // Counted after the code byte. With code 14 at position 2, the value is at 3 and 4 and the
        // next code at 5.
        const qsizetype left = size - pos;
        const char* p = data + pos;
        switch (code) {
        case 0:
            Values.Red = Values.Green = Values.Blue = 0;
            Values.Saturation = Values.Brightness = Values.Contrast = 0;
            Values.Hue = 0;
            Values.Grayscale = Values.Sepia = false;
            break;
        case 13:
            if (left >= 6)
                Values.Red = ReadI16(p), Values.Green = ReadI16(p + 2), Values.Blue = ReadI16(p + 4);
            break;
        case 14: if (left >= 2) Values.Brightness = ReadI16(p); break;
        case 15: if (left >= 2) Values.Contrast = ReadI16(p); break;
        case 16: case 17: if (left >= 2) Values.Saturation = ReadI16(p); break;
        case 18: case 19: Values.Grayscale = true; break;
        case 20: case 21: case 24: if (left >= 4) Values.Hue = ReadSingle(p); break;
        case 25: Values.Sepia = true; break;
        case 26: if (left >= 4) Values.Gamma = ReadSingle(p); break;
        default: break;
        }
        // Checked after the value was taken: code 17 with only 5 of its 18 bytes left still sets
        // Saturation, and then the reading ends.
        if (left < skip)
            return;
        pos += skip;
    }
}
