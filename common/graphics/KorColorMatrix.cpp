/*
 * Builds colour matrices for picture adjustments, combines them and applies them to a single
 * colour. The simple builders copy IdentityMatrix and change only the cells their effect needs:
 * offsets in row 4, scales on the diagonal, mixing between channels elsewhere. Their integer
 * amounts count in 255ths. Hue rotation and sepia are chains of Append calls, and the order of
 * those calls is the order in which the steps act on a colour.
 */
#include "common/graphics/KorColorMatrix.h"

#include <cmath>
#include <numbers>

const TColorMatrix IdentityMatrix = {{{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}}};

TColorMatrix MakeOffsetMatrix(int16_t A, int16_t R, int16_t G, int16_t B)
{
    TColorMatrix m = IdentityMatrix;
    m.m[4][0] = float(R / 255.0);
    m.m[4][1] = float(G / 255.0);
    m.m[4][2] = float(B / 255.0);
    m.m[4][3] = float(A / 255.0);
    return m;
}

TColorMatrix ColorBalanceMatrix(int16_t R, int16_t G, int16_t B) { return MakeOffsetMatrix(0, R, G, B); }
TColorMatrix BrightnessMatrix(int16_t V) { return MakeOffsetMatrix(0, V, V, V); }
TColorMatrix AlphaOffsetMatrix(int16_t A) { return MakeOffsetMatrix(A, 0, 0, 0); }

// An amount is added to a factor of 1, so 0 leaves the channel alone, 255 doubles it, -255 removes
// it and anything lower makes it negative.
TColorMatrix MakeScaleMatrix(int16_t A, int16_t R, int16_t G, int16_t B)
{
    TColorMatrix m = IdentityMatrix;
    m.m[0][0] = float(1 + R / 255.0);
    m.m[1][1] = float(1 + G / 255.0);
    m.m[2][2] = float(1 + B / 255.0);
    m.m[3][3] = float(1 + A / 255.0);
    return m;
}

TColorMatrix ContrastMatrix(int16_t V)
{
    TColorMatrix m = MakeScaleMatrix(0, V, V, V);
    m.m[4][0] = m.m[4][1] = m.m[4][2] = 0.001f;
    return m;
}

TColorMatrix OpacityMatrix(uint8_t V)
{
    // V multiplies the alpha that is there, so 128 gives about half and a transparent pixel stays
    // transparent; AlphaOffsetMatrix adds instead.
    TColorMatrix m = IdentityMatrix;
    m.m[3][3] = float(V / 255.0);
    return m;
}

// Output channel Col1 gains V1 times input channel Row, and Col2 gains V2 times it. Row must
// differ from both columns, or the 1 on the diagonal is lost.
TColorMatrix MakeShearMatrix(int Row, int Col1, int Col2, float V1, float V2)
{
    TColorMatrix m = IdentityMatrix;
    m.m[Row][Col1] = V1;
    m.m[Row][Col2] = V2;
    return m;
}

TColorMatrix ShearRedMatrix(int16_t A, int16_t B) { return MakeShearMatrix(0, 1, 2, float(A / 255.0), float(B / 255.0)); }
TColorMatrix ShearGreenMatrix(int16_t A, int16_t B) { return MakeShearMatrix(1, 0, 2, float(A / 255.0), float(B / 255.0)); }
TColorMatrix ShearBlueMatrix(int16_t A, int16_t B) { return MakeShearMatrix(2, 0, 1, float(A / 255.0), float(B / 255.0)); }

// A positive angle, in degrees, turns channel Y towards channel X: RotateRedMatrix(90) has X = 2
// and Y = 1, so pure green becomes pure blue.
TColorMatrix MakeRotationMatrix(int X, int Y, float Angle)
{
    TColorMatrix m = IdentityMatrix;
    const float t = float(double(Angle) * std::numbers::pi / 180.0);
    const double c = std::cos(double(t)), s = std::sin(double(t));
    m.m[X][X] = m.m[Y][Y] = float(c);
    m.m[Y][X] = float(s);
    m.m[X][Y] = float(-s);
    return m;
}

TColorMatrix RotateRedMatrix(float Angle) { return MakeRotationMatrix(2, 1, Angle); }
TColorMatrix RotateGreenMatrix(float Angle) { return MakeRotationMatrix(0, 2, Angle); }
TColorMatrix RotateBlueMatrix(float Angle) { return MakeRotationMatrix(1, 0, Angle); }

TColorMatrix GrayscaleMatrixW(const TLuminanceWeights& W)
{
    TColorMatrix m = IdentityMatrix;
    for (int j = 0; j < 3; ++j) {
        m.m[0][j] = W.R;
        m.m[1][j] = W.G;
        m.m[2][j] = W.B;
    }
    return m;
}

TColorMatrix GrayscaleMatrix() { return GrayscaleMatrixW(DefaultLuminanceWeights); }

TColorMatrix SaturationMatrixW(int16_t V, const TLuminanceWeights& W)
{
    TColorMatrix m = IdentityMatrix;
    // s is 1 at V = 0, which gives the identity, and 0 at V = -255, which gives the grey matrix
    // for W. The diagonal is written after the inner loop because that loop fills it too.
    const double s = (V + 255.0) / 255.0;
    const double w[3] = {W.R, W.G, W.B};
    for (int c = 0; c < 3; ++c) {
        for (int j = 0; j < 3; ++j)
            m.m[c][j] = float((1 - s) * w[c]);
        m.m[c][c] = float(s + (1 - s) * w[c]);
    }
    return m;
}

TColorMatrix SaturationMatrix(int16_t V) { return SaturationMatrixW(V, DefaultLuminanceWeights); }

void MultiplyColorMatrices(const TColorMatrix& A, const TColorMatrix& B, TColorMatrix& C)
{
    const TColorMatrix a = A, b = B; // C may alias either operand
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            double sum = 0;
            for (int k = 0; k < 5; ++k)
                sum += double(b.m[i][k]) * double(a.m[k][j]);
            C.m[i][j] = float(sum);
        }
}

void TransformColorVector(const TColorMatrix& M, float V[4])
{
    float out[4];
    for (int j = 0; j < 4; ++j) {
        double sum = M.m[4][j];
        for (int k = 0; k < 4; ++k)
            sum += double(V[k]) * double(M.m[k][j]);
        out[j] = float(sum);
    }
    for (int j = 0; j < 4; ++j)
        V[j] = out[j];
}

namespace {
// M := M x Op.
void Append(TColorMatrix& M, const TColorMatrix& Op) { MultiplyColorMatrices(Op, M, M); }
} // namespace

TColorMatrix HueRotationMatrixEx(TLuminanceWeights W, bool Simple, float Angle)
{
    constexpr float G = 39.182655f;
    TColorMatrix pre = RotateRedMatrix(45);
    Append(pre, RotateGreenMatrix(-G));
    TColorMatrix shear = IdentityMatrix, unshear = IdentityMatrix;
    if (!Simple) {
        float l[4] = {W.R, W.G, W.B, W.A};
        // The weights must go through pre before the shear is appended to it, and l[2] must not be
        // zero. The shear adds multiples of blue to red and green; since it leaves blue itself
        // alone, the negated multiples in unshear cancel it exactly.
        TransformColorVector(pre, l);
        const float r = l[0] / l[2], g = l[1] / l[2];
        shear.m[2][0] = r;
        shear.m[2][1] = g;
        unshear.m[2][0] = -r;
        unshear.m[2][1] = -g;
        Append(pre, shear);
    }
    TColorMatrix result = pre;
    Append(result, RotateBlueMatrix(Angle));
    // Post undoes pre in reverse order, so at Angle 0 the whole product is the identity, apart
    // from rounding.
    TColorMatrix post = Simple ? IdentityMatrix : unshear;
    Append(post, RotateGreenMatrix(G));
    Append(post, RotateRedMatrix(-45));
    Append(result, post);
    return result;
}

TColorMatrix HueRotationMatrixW(const TLuminanceWeights& W, float Angle) { return HueRotationMatrixEx(W, false, Angle); }
TColorMatrix HueRotationMatrix(float Angle) { return HueRotationMatrixW(DefaultLuminanceWeights, Angle); }
TColorMatrix HueRotationSimpleMatrix(float Angle) { return HueRotationMatrixEx(DefaultLuminanceWeights, true, Angle); }

TColorMatrix SepiaMatrix()
{
    TColorMatrix m = GrayscaleMatrix();
    // Nothing is clamped between steps: grey 0.5 becomes about (1.25, -0.25, -0.25) here, and the
    // later steps work on those values.
    Append(m, ColorBalanceMatrix(192, -192, -192));
    Append(m, ShearGreenMatrix(32, 0));
    Append(m, ShearBlueMatrix(32, 0));
    Append(m, HueRotationMatrix(35));
    Append(m, SaturationMatrix(-212));
    return m;
}
