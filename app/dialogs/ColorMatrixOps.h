#pragma once
// Reading back the operations a colour-matrix filter recorded, as the adjust dialog shows them.

#include <QByteArray>

#include <cstdint>

// Values a colour-matrix filter's recorded operations give the dialog.
struct TColorMatrixValues {
    int16_t Red = 0, Green = 0, Blue = 0;
    int16_t Saturation = 0, Brightness = 0, Contrast = 0;
    float Hue = 0;
    float Gamma = 1.0f;
    bool Grayscale = false, Sepia = false;
};
// Reads the operations of a colour-matrix parameter block into Values. Album data is
// outside input: every read is checked against the block's length, an unknown code or a
// block cut short ends the reading and keeps what was read.
void ReadColorMatrixOperations(const QByteArray& Params, TColorMatrixValues& Values);
// A little-endian single at P (four bytes must be there).
float ReadColorMatrixSingle(const char* P);
