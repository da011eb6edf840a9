#pragma once
// 5 x 5 colour matrices in the row-vector form the drawing layer applies: a colour is
// (red, green, blue, alpha, 1) in 0..1 and the new colour is that vector times the matrix.

#include "platform/imaging/Drawing.h"

#include <cstdint>

using TColorMatrix = platform::imaging::ColorMatrix;

struct TLuminanceWeights {
    float R, G, B, A;
};
constexpr TLuminanceWeights DefaultLuminanceWeights{0.222f, 0.7067f, 0.0713f, 1.0f};

extern const TColorMatrix IdentityMatrix;

TColorMatrix MakeOffsetMatrix(int16_t A, int16_t R, int16_t G, int16_t B);
TColorMatrix ColorBalanceMatrix(int16_t R, int16_t G, int16_t B);
TColorMatrix BrightnessMatrix(int16_t V);
TColorMatrix AlphaOffsetMatrix(int16_t A);
TColorMatrix MakeScaleMatrix(int16_t A, int16_t R, int16_t G, int16_t B);
TColorMatrix ContrastMatrix(int16_t V);
TColorMatrix OpacityMatrix(uint8_t V);
TColorMatrix MakeShearMatrix(int Row, int Col1, int Col2, float V1, float V2);
TColorMatrix ShearRedMatrix(int16_t A, int16_t B);
TColorMatrix ShearGreenMatrix(int16_t A, int16_t B);
TColorMatrix ShearBlueMatrix(int16_t A, int16_t B);
TColorMatrix MakeRotationMatrix(int X, int Y, float Angle);
TColorMatrix RotateRedMatrix(float Angle);
TColorMatrix RotateGreenMatrix(float Angle);
TColorMatrix RotateBlueMatrix(float Angle);
TColorMatrix GrayscaleMatrixW(const TLuminanceWeights& W);
TColorMatrix GrayscaleMatrix();
TColorMatrix SaturationMatrixW(int16_t V, const TLuminanceWeights& W);
TColorMatrix SaturationMatrix(int16_t V);

// C = B x A: applying C equals applying B first, then A. C may be A or B.
void MultiplyColorMatrices(const TColorMatrix& A, const TColorMatrix& B, TColorMatrix& C);
// V' = V x M for the four colour components (row 4 added as offsets).
void TransformColorVector(const TColorMatrix& M, float V[4]);

TColorMatrix HueRotationMatrixEx(TLuminanceWeights W, bool Simple, float Angle);
TColorMatrix HueRotationMatrixW(const TLuminanceWeights& W, float Angle);
TColorMatrix HueRotationMatrix(float Angle);
TColorMatrix HueRotationSimpleMatrix(float Angle);
TColorMatrix SepiaMatrix();
