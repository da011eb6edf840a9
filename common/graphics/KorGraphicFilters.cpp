/*
 * Implements the picture filters and enters them with the filter manager. A filter keeps its
 * settings as fields, turns them into a byte block in GetParams and rebuilds them in SetParams;
 * numbers wider than a byte are stored little-endian. Apply declines with false when the filter is
 * disabled or has no source, and otherwise puts its result into Target, for most filters a clone
 * of the source if none was given. The tonal and convolution filters also have ApplyFromOriginal,
 * which reads one image and writes another directly. The colour matrix filter differs in keeping a
 * log of operations besides the matrix they add up to.
 */
#include "common/graphics/KorGraphicFilters.h"

#include "common/base/XTextHelpers.h"
#include "common/graphics/KorGraphicHistogram.h"
#include "common/graphics/KorGraphicPixels.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gp = platform::imaging;

namespace {

// Little-endian packing of parameter blocks.
void PutI16(QByteArray& b, int16_t v) { b.append(char(uint16_t(v) & 0xFF)).append(char(uint16_t(v) >> 8)); }
// Appends four bytes, lowest first. The value goes through uint32_t so that the shifts work on a
// plain bit pattern for negative numbers too: -2 becomes FE FF FF FF.
void PutI32(QByteArray& b, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((uint32_t(v) >> (8 * i)) & 0xFF));
}
// Stores the float's bit pattern, not a rounded number, so GetF32 returns exactly the same value.
// 1.0f has the bits 3F800000 and is written as 00 00 80 3F.
void PutF32(QByteArray& b, float v)
{
    uint32_t bits;
    // memcpy is the defined way to view a float as an integer; a pointer cast would break the
    // aliasing rules.
    std::memcpy(&bits, &v, 4);
    PutI32(b, int32_t(bits));
}
void PutWeights(QByteArray& b, const TLuminanceWeights& w)
{
    PutF32(b, w.R), PutF32(b, w.G), PutF32(b, w.B), PutF32(b, w.A);
}

// Each char is first made uint8_t, because a signed char with its top bit set would be extended
// and overwrite the upper byte. The bytes FE FF give 0xFFFE, which is -2 as int16_t.
int16_t GetI16(const char* p) { return int16_t(uint8_t(p[0]) | (uint8_t(p[1]) << 8)); }
int32_t GetI32(const char* p)
{
    // The shifts are done in uint32_t, since moving a byte of 0x80 or more up by 24 bits would run
    // into the sign bit of an int.
    return int32_t(uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
                   uint32_t(uint8_t(p[3])) << 24);
}
float GetF32(const char* p)
{
    const uint32_t bits = uint32_t(GetI32(p));
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}
// Takes 16 bytes in the order PutWeights wrote them: R, G, B, A. It checks no length itself, so
// callers make sure that 16 bytes are there before calling.
TLuminanceWeights ReadWeights(const char* p) { return {GetF32(p), GetF32(p + 4), GetF32(p + 8), GetF32(p + 12)}; }
// Numbers from stored texts: anything not finite or absurdly large is taken as damage.
bool Plausible(float v) { return std::isfinite(v) && std::fabs(v) <= 1e6f; }
bool Finite(const TLuminanceWeights& w) { return Plausible(w.R) && Plausible(w.G) && Plausible(w.B) && Plausible(w.A); }

// Negation is 1 - c: the bare diagonal -1 would clamp every colour to black.
const TColorMatrix NegateRGBMatrix = {{{-1, 0, 0, 0, 0}, {0, -1, 0, 0, 0}, {0, 0, -1, 0, 0}, {0, 0, 0, 1, 0}, {1, 1, 1, 0, 1}}};
// Here alpha is inverted along with the colours: the last row adds 1 to it, so an opaque alpha of
// 1 becomes -1 + 1 = 0 and a fully transparent one becomes opaque.
const TColorMatrix NegateRGBAMatrix = {{{-1, 0, 0, 0, 0}, {0, -1, 0, 0, 0}, {0, 0, -1, 0, 0}, {0, 0, 0, -1, 0}, {1, 1, 1, 1, 1}}};

// Parameter bytes of each colour-matrix operation code.
int OperationLength(uint8_t Code)
{
    // These lengths must match what the recording methods pack. Code 17 holds a 2-byte value and
    // 16 bytes of weights, so 18; code 9 holds one packed byte and a 4-byte angle, so 5. A new
    // operation needs an entry here as well as a case in AppendParams, because -1 makes the replay
    // stop at that code.
    switch (Code) {
    case 0: case 1: case 2: case 18: case 25: return 0;
    case 23: return 1;
    case 14: case 15: case 16: case 22: return 2;
    case 6: case 7: case 8: case 10: case 11: case 12: case 20: case 24: case 26: return 4;
    case 9: return 5;
    case 13: return 6;
    case 3: case 4: return 8;
    case 5: return 9;
    case 19: return 16;
    case 17: return 18;
    case 21: return 20;
    default: return -1;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// Colour matrix

TKorGraphicFilterColorMatrix::TKorGraphicFilterColorMatrix(TKorGraphic* AGraphic)
    : TKorGraphicFilterOf(AGraphic), Matrix(IdentityMatrix), Operations(1, char(0))
{
}

void TKorGraphicFilterColorMatrix::Reset()
{
    Operations = QByteArray(1, char(0));
    Matrix = IdentityMatrix;
    MatrixFlags = 0;
    AdjustType = 0;
    Gamma = 1.0f;
    Changed(this);
}

std::unique_ptr<TKorGraphicFilter> TKorGraphicFilterColorMatrix::CloneFor(TKorGraphic* AGraphic)
{
    auto copy = std::make_unique<TKorGraphicFilterColorMatrix>(AGraphic);
    copy->Matrix = Matrix;
    copy->Operations = Operations;
    copy->MatrixFlags = MatrixFlags;
    copy->AdjustType = AdjustType;
    copy->Gamma = Gamma;
    Changed(this);
    return copy;
}

QByteArray TKorGraphicFilterColorMatrix::GetParams()
{
    QByteArray b;
    // Byte 0 carries the matrix flags, byte 1 the adjust type, and the operation log follows from
    // byte 2 on. AppendParams reads the block in the same order.
    b.append(char(MatrixFlags & 0xFF)).append(char(AdjustType & 0xFF)).append(Operations);
    return b;
}

void TKorGraphicFilterColorMatrix::SetParams(const QByteArray& Params)
{
    // The matrix goes back to identity first, so the stored operations take the place of the
    // current ones instead of being multiplied on top of them.
    Reset();
    AppendParams(Params);
}

// Common end of every colour command: it folds the operation into Matrix, which Apply draws with,
// and appends its code and parameters to Operations, which GetParams stores. Both must change
// together, or a reloaded filter would draw differently from the live one. Brightness(10) on a new
// filter turns the log from 00 into 00 0E 0A 00. Matrix products depend on their order, so the log
// keeps the order of the calls.
void TKorGraphicFilterColorMatrix::Record(uint8_t Code, const QByteArray& Params, const TColorMatrix* Op)
{
    BeginUpdate();
    if (Op)
        MultiplyColorMatrices(*Op, Matrix, Matrix);
    Operations.append(char(Code)).append(Params);
    EndUpdate();
    Changed(this);
}

void TKorGraphicFilterColorMatrix::NegateRGB() { Record(1, {}, &NegateRGBMatrix); }
void TKorGraphicFilterColorMatrix::NegateRGBA() { Record(2, {}, &NegateRGBAMatrix); }

void TKorGraphicFilterColorMatrix::Translate(int16_t A, int16_t R, int16_t G, int16_t B)
{
    QByteArray p;
    PutI16(p, A), PutI16(p, R), PutI16(p, G), PutI16(p, B);
    const TColorMatrix m = MakeOffsetMatrix(A, R, G, B);
    Record(3, p, &m);
}

void TKorGraphicFilterColorMatrix::Scale(int16_t A, int16_t R, int16_t G, int16_t B)
{
    QByteArray p;
    PutI16(p, A), PutI16(p, R), PutI16(p, G), PutI16(p, B);
    const TColorMatrix m = MakeScaleMatrix(A, R, G, B);
    Record(4, p, &m);
}

void TKorGraphicFilterColorMatrix::SetElements(uint8_t Row, uint8_t Col1, uint8_t Col2, float Value1, float Value2)
{
    // Indices are cut to 0..3 because each gets just two bits in the packed byte. Row 2, Col1 1
    // and Col2 3 give 128 + 16 + 12 = 156, and AppendParams takes 2, 1 and 3 out of it again by
    // shifting right by 6, 4 and 2. The same cut values go to the matrix builder, so the log and
    // the matrix agree.
    Row &= 3, Col1 &= 3, Col2 &= 3;
    QByteArray p(1, char(Row * 64 + Col1 * 16 + Col2 * 4));
    PutF32(p, Value1), PutF32(p, Value2);
    const TColorMatrix m = MakeShearMatrix(Row, Col1, Col2, Value1, Value2);
    Record(5, p, &m);
}

// Generates a command with two 16-bit parameters: it packs A and then B, builds the matrix and
// records both under Code. The code must be one for which OperationLength gives 4, and
// AppendParams must call the same method for it.
#define KOR_SHEAR(Name, Code, Builder)                                 \
    void TKorGraphicFilterColorMatrix::Name(int16_t A, int16_t B)      \
    {                                                                  \
        QByteArray p;                                                  \
        PutI16(p, A), PutI16(p, B);                                    \
        const TColorMatrix m = Builder(A, B);                          \
        Record(Code, p, &m);                                           \
    }
KOR_SHEAR(ShearRed, 6, ShearRedMatrix)
KOR_SHEAR(ShearGreen, 7, ShearGreenMatrix)
KOR_SHEAR(ShearBlue, 8, ShearBlueMatrix)
#undef KOR_SHEAR

void TKorGraphicFilterColorMatrix::RotatePlane(uint8_t P, uint8_t Q, float Angle)
{
    // As in SetElements, the two plane indices share one byte, with P in the top two bits and Q in
    // the next two. P 3 and Q 1 give 192 + 16 = 208. The angle follows as four bytes, which makes
    // the five that OperationLength expects.
    P &= 3, Q &= 3;
    QByteArray p(1, char(P * 64 + Q * 16));
    PutF32(p, Angle);
    const TColorMatrix m = MakeRotationMatrix(P, Q, Angle);
    Record(9, p, &m);
}

// Generates a command with a single float angle, stored as four bytes. AppendParams handles all
// five codes made here in one shared case, which drops an angle that is not a plausible number
// before it can reach the builder.
#define KOR_ANGLE(Name, Code, Builder)                                 \
    void TKorGraphicFilterColorMatrix::Name(float Angle)               \
    {                                                                  \
        QByteArray p;                                                  \
        PutF32(p, Angle);                                              \
        const TColorMatrix m = Builder(Angle);                         \
        Record(Code, p, &m);                                           \
    }
KOR_ANGLE(RotateRed, 10, RotateRedMatrix)
KOR_ANGLE(RotateGreen, 11, RotateGreenMatrix)
KOR_ANGLE(RotateBlue, 12, RotateBlueMatrix)
KOR_ANGLE(HueRotate, 20, HueRotationMatrix)
KOR_ANGLE(HueRotateSimple, 24, HueRotationSimpleMatrix)
#undef KOR_ANGLE

#define KOR_VALUE(Name, Code, Builder)                                 \
    void TKorGraphicFilterColorMatrix::Name(int16_t Value)             \
    {                                                                  \
        QByteArray p;                                                  \
        PutI16(p, Value);                                              \
        const TColorMatrix m = Builder(Value);                         \
        Record(Code, p, &m);                                           \
    }
KOR_VALUE(Brightness, 14, BrightnessMatrix)
KOR_VALUE(Contrast, 15, ContrastMatrix)
KOR_VALUE(Saturation, 16, SaturationMatrix)
KOR_VALUE(AlphaOffset, 22, AlphaOffsetMatrix)
#undef KOR_VALUE

void TKorGraphicFilterColorMatrix::ColorBalance(int16_t R, int16_t G, int16_t B)
{
    QByteArray p;
    PutI16(p, R), PutI16(p, G), PutI16(p, B);
    const TColorMatrix m = ColorBalanceMatrix(R, G, B);
    Record(13, p, &m);
}

void TKorGraphicFilterColorMatrix::SaturationWeighted(int16_t Value, const TLuminanceWeights& Weights)
{
    QByteArray p;
    // The value comes first, so the weights start at offset 2, which is where AppendParams reads
    // them.
    PutI16(p, Value), PutWeights(p, Weights);
    const TColorMatrix m = SaturationMatrixW(Value, Weights);
    Record(17, p, &m);
}

void TKorGraphicFilterColorMatrix::Grayscale()
{
    const TColorMatrix m = GrayscaleMatrix();
    Record(18, {}, &m);
}

void TKorGraphicFilterColorMatrix::GrayscaleWeighted(const TLuminanceWeights& Weights)
{
    QByteArray p;
    PutWeights(p, Weights);
    const TColorMatrix m = GrayscaleMatrixW(Weights);
    Record(19, p, &m);
}

void TKorGraphicFilterColorMatrix::HueRotateWeighted(float Angle, const TLuminanceWeights& Weights)
{
    QByteArray p;
    // The stored order is the angle and then the weights, the reverse of the builder's argument
    // order. AppendParams relies on the weights starting at offset 4.
    PutF32(p, Angle), PutWeights(p, Weights);
    const TColorMatrix m = HueRotationMatrixW(Weights, Angle);
    Record(21, p, &m);
}

void TKorGraphicFilterColorMatrix::Opacity(uint8_t Value)
{
    const TColorMatrix m = OpacityMatrix(Value);
    Record(23, QByteArray(1, char(Value)), &m);
}

void TKorGraphicFilterColorMatrix::Sepia()
{
    const TColorMatrix m = SepiaMatrix();
    Record(25, {}, &m);
}

// Gamma is a power curve and cannot be expressed in a linear matrix, so it is kept in its own
// field and recorded without a matrix; Apply hands it to the drawing attributes separately. Unlike
// the matrix operations, gammas do not combine: after SetGamma(2) and SetGamma(3) the field holds
// 3, though both calls stand in the log.
void TKorGraphicFilterColorMatrix::SetGamma(float Value)
{
    QByteArray p;
    PutF32(p, Value);
    Gamma = Value;
    Record(26, p, nullptr);
}

// Replays a stored block by calling the same public commands that built it, so each operation
// updates Matrix and is logged again through Record. Reading stops at the end of the data, at an
// unknown code or at an operation whose parameters are cut short; what was replayed up to there
// stays in force. An empty block changes nothing.
void TKorGraphicFilterColorMatrix::AppendParams(const QByteArray& Params)
{
    qsizetype pos = 0;
    const qsizetype size = Params.size();
    if (pos < size) {
        const uint8_t v = uint8_t(Params[pos++]);
        // A flag value above 2 is replaced by 0 rather than handed on to the drawing attributes;
        // the adjust type below is treated alike with its limit of 6, so a stored 7 becomes 0.
        MatrixFlags = v <= 2 ? v : 0;
    }
    if (pos < size) {
        const uint8_t v = uint8_t(Params[pos++]);
        AdjustType = v <= 6 ? v : 0;
    }
    while (pos < size) {
        const uint8_t code = uint8_t(Params[pos++]);
        const int n = OperationLength(code);
        if (n < 0)
            break; // unknown code: the rest is not understood
        if (size - pos < n)
            break; // cut short inside the parameters
        const char* p = Params.constData() + pos;
        // The position moves past the parameters before they are looked at, so an operation
        // dropped for bad numbers still leaves the loop at the next code. Below, p keeps pointing
        // at the first parameter byte.
        pos += n;
        // Stored texts come from album data: operations with non-finite numbers are
        // dropped instead of poisoning the matrix.
        auto finite = [](std::initializer_list<float> values) {
            return std::all_of(values.begin(), values.end(), Plausible);
        };
        switch (code) {
        case 0: Reset(); break;
        case 1: NegateRGB(); break;
        case 2: NegateRGBA(); break;
        case 3: Translate(GetI16(p), GetI16(p + 2), GetI16(p + 4), GetI16(p + 6)); break;
        case 4: Scale(GetI16(p), GetI16(p + 2), GetI16(p + 4), GetI16(p + 6)); break;
        case 5: {
            const uint8_t b = uint8_t(p[0]);
            const float v1 = GetF32(p + 1), v2 = GetF32(p + 5);
            if (finite({v1, v2}))
                SetElements(b >> 6 & 3, b >> 4 & 3, b >> 2 & 3, v1, v2);
            break;
        }
        case 6: ShearRed(GetI16(p), GetI16(p + 2)); break;
        case 7: ShearGreen(GetI16(p), GetI16(p + 2)); break;
        case 8: ShearBlue(GetI16(p), GetI16(p + 2)); break;
        case 9: {
            // Undoes the packing of RotatePlane: 208 >> 6 is 3, and 208 >> 4 is 13, of which the
            // lower two bits give 1.
            const uint8_t b = uint8_t(p[0]);
            const float a = GetF32(p + 1);
            if (finite({a}))
                RotatePlane(b >> 6 & 3, b >> 4 & 3, a);
            break;
        }
        case 10: case 11: case 12: case 20: case 24: {
            const float a = GetF32(p);
            if (!finite({a}))
                break;
            if (code == 10) RotateRed(a);
            else if (code == 11) RotateGreen(a);
            else if (code == 12) RotateBlue(a);
            else if (code == 20) HueRotate(a);
            else HueRotateSimple(a);
            break;
        }
        case 13: ColorBalance(GetI16(p), GetI16(p + 2), GetI16(p + 4)); break;
        case 14: Brightness(GetI16(p)); break;
        case 15: Contrast(GetI16(p)); break;
        case 16: Saturation(GetI16(p)); break;
        case 17: {
            const TLuminanceWeights w = ReadWeights(p + 2);
            if (Finite(w))
                SaturationWeighted(GetI16(p), w);
            break;
        }
        case 18: Grayscale(); break;
        case 19: {
            const TLuminanceWeights w = ReadWeights(p);
            if (Finite(w))
                GrayscaleWeighted(w);
            break;
        }
        case 21: {
            const float a = GetF32(p);
            const TLuminanceWeights w = ReadWeights(p + 4);
            if (finite({a}) && Finite(w))
                HueRotateWeighted(a, w);
            break;
        }
        case 22: AlphaOffset(GetI16(p)); break;
        case 23: Opacity(uint8_t(p[0])); break;
        case 25: Sepia(); break;
        case 26: {
            // The drawing layer takes only positive gammas.
            const float g = GetF32(p);
            if (Plausible(g) && g > 0)
                SetGamma(g);
            break;
        }
        default: break;
        }
    }
}

// Redraws the current image through the matrix, and the gamma if there is one, onto a destination
// image that then becomes the target's image. Size and picture come from Source; Target supplies
// the surface to draw on if it holds an image of its own.
bool TKorGraphicFilterColorMatrix::Apply(TKorGraphic* Source, std::unique_ptr<TKorGraphic>& Target)
{
    if (!Enabled || !Source)
        return false;
    if (!Target)
        Target = Source->Clone();
    const GpImage in = Source->ImageHandle();
    const GpImage t = Target->GetImageHandle(true);
    if (!t || !in)
        return false;
    std::unique_ptr<TKorGraphic> dest;
    // When source and target share one image it cannot be both read and drawn on, since the canvas
    // is cleared before the picture is drawn. A clone then serves as the destination. Otherwise
    // the target's own image is drawn on directly.
    if (t == in)
        dest = TKorGraphic::CreateFromImage(in, false)->Clone();
    else
        dest = TKorGraphic::CreateFromImage(t, false);
    const int w = Source->GetWidth(), h = Source->GetHeight();
    {
        // The canvas lives in this inner block so that it is gone, and its drawing finished,
        // before the destination's image is taken below.
        auto canvas = TKorCanvas::CreateForGraphic(dest.get());
        TKorImageAttributes attributes;
        canvas->Clear(0x00FFFFFF);
        attributes.SetColorMatrix(Matrix, MatrixFlags, AdjustType);
        // A gamma of 1 leaves colours as they are, so the attribute is set just for other values.
        if (Gamma != 1.0f)
            attributes.SetGamma(AdjustType, Gamma);
        // The chain's current image as it is, without the source's own settings.
        std::unique_ptr<TKorGraphic> current = TKorGraphic::CreateFromImage(in, false);
        canvas->DrawImagePart(current.get(), TGPRect{0, 0, w, h}, 0, 0, w, h, gp::UnitPixel, &attributes, nullptr,
                              nullptr);
    }
    // The handle is taken first and then detached from dest, which is destroyed at the end of the
    // method, so that the image lives on in Target.
    const GpImage result = dest->GetImageHandle(true);
    dest->DetachImage();
    Target->SetImageHandle(true, result);
    return true;
}

// ---------------------------------------------------------------------------------------
// Tonal filters

bool TKorGraphicFilterTonal::Apply(TKorGraphic* Source, std::unique_ptr<TKorGraphic>& Target)
{
    // Shared frame of the four tonal filters: it makes sure there is a target and leaves the pixel
    // work to the subclass's Run. The source goes in through a temporary graphic around its bare
    // image, so settings held by the source graphic are not applied a second time.
    if (!Enabled || !Source)
        return false;
    if (!Target)
        Target = Source->Clone();
    std::unique_ptr<TKorGraphic> temp = TKorGraphic::CreateFromImage(Source->ImageHandle(), false);
    Run(temp.get(), Target);
    return true;
}

QByteArray TKorGraphicFilterLuminanceBase::GetParams()
{
    QByteArray b;
    PutWeights(b, Weights);
    return b;
}

void TKorGraphicFilterLuminanceBase::SetParams(const QByteArray& Params)
{
    // Four floats take 16 bytes. A shorter block carries no complete set of weights, so the
    // defaults are used; bytes beyond the first 16 are ignored.
    if (Params.size() < 16) {
        Weights = DefaultLuminanceWeights;
        return;
    }
    const TLuminanceWeights w = ReadWeights(Params.constData());
    // Weights from album data that are not numbers would make every level index invalid.
    Weights = Finite(w) ? w : DefaultLuminanceWeights;
    Changed(this);
}

void TKorGraphicFilterStretchRGB::Run(TKorGraphic* Source, std::unique_ptr<TKorGraphic>& Target)
{
    StretchRGB(Source, Target);
}
void TKorGraphicFilterStretchLuminance::Run(TKorGraphic* Source, std::unique_ptr<TKorGraphic>& Target)
{
    StretchLuminance(Source, Target, Weights);
}
void TKorGraphicFilterEqualizeRGB::Run(TKorGraphic* Source, std::unique_ptr<TKorGraphic>& Target)
{
    EqualizeRGB(Source, Target);
}
void TKorGraphicFilterEqualizeLuminance::Run(TKorGraphic* Source, std::unique_ptr<TKorGraphic>& Target)
{
    EqualizeLuminance(Source, Target, Weights);
}

// Direct route without graphics or clones: RunInto reads Source and writes Target. A disabled
// filter returns false before RunInto is called, so Target is then untouched.
bool TKorGraphicFilterTonal::ApplyFromOriginal(const GpImage& Source, const GpImage& Target)
{
    return Enabled && RunInto(Source, Target);
}
bool TKorGraphicFilterStretchRGB::RunInto(const GpImage& Source, const GpImage& Target)
{
    return StretchRGBInto(Source, Target);
}
bool TKorGraphicFilterStretchLuminance::RunInto(const GpImage& Source, const GpImage& Target)
{
    return StretchLuminanceInto(Source, Target, Weights);
}
bool TKorGraphicFilterEqualizeRGB::RunInto(const GpImage& Source, const GpImage& Target)
{
    return EqualizeRGBInto(Source, Target);
}
bool TKorGraphicFilterEqualizeLuminance::RunInto(const GpImage& Source, const GpImage& Target)
{
    return EqualizeLuminanceInto(Source, Target, Weights);
}

// ---------------------------------------------------------------------------------------
// Crop

TKorGraphicFilterCrop::TKorGraphicFilterCrop(TKorGraphic* AGraphic) : TKorGraphicFilterOf(AGraphic) { Reset(); }

void TKorGraphicFilterCrop::Reset()
{
    CropRect = TGPRectF();
    UpdateCropOrigin();
}

void TKorGraphicFilterCrop::SetCropRect(const TGPRectF& Rect)
{
    CropRect = Rect;
    UpdateCropOrigin();
}

void TKorGraphicFilterCrop::SetEnabled(bool Value)
{
    // The base class goes first because UpdateCropOrigin reads Enabled. In the other order the
    // graphic would be given the origin for the previous state.
    TKorGraphicFilter::SetEnabled(Value);
    UpdateCropOrigin();
}

// Tells the graphic where the cropped picture begins within the full one. Every change of the
// rectangle or of the enabled state has to end here, or positions would be offset by an outdated
// crop. A disabled crop reports 0, 0, and a filter without a graphic has nobody to tell.
void TKorGraphicFilterCrop::UpdateCropOrigin()
{
    if (!Graphic)
        return;
    // Fractions are cut towards zero, so 12.9 becomes 12 and -1.7 becomes -1. The clamp comes
    // before the conversion because turning a double outside the int range into an int is
    // undefined; 3e9 ends up as 2147483647.
    auto trunc = [](float v) { return int(std::clamp(std::trunc(double(v)), -2147483648.0, 2147483647.0)); };
    Graphic->SetCropOrigin(this, Enabled ? TGPPoint{trunc(CropRect.X), trunc(CropRect.Y)} : TGPPoint{});
}

std::unique_ptr<TKorGraphicFilter> TKorGraphicFilterCrop::CloneFor(TKorGraphic* AGraphic)
{
    auto copy = std::make_unique<TKorGraphicFilterCrop>(AGraphic);
    // SetCropRect is used instead of a plain assignment so that the new graphic learns the crop
    // origin too.
    copy->SetCropRect(CropRect);
    return copy;
}

QByteArray TKorGraphicFilterCrop::GetParams()
{
    QByteArray b;
    PutF32(b, CropRect.X), PutF32(b, CropRect.Y), PutF32(b, CropRect.Width), PutF32(b, CropRect.Height);
    return b;
}

void TKorGraphicFilterCrop::SetParams(const QByteArray& Params)
{
    if (Params.size() < 16) {
        Reset();
        return;
    }
    const char* p = Params.constData();
    const TGPRectF r{GetF32(p), GetF32(p + 4), GetF32(p + 8), GetF32(p + 12)};
    // An infinite or NaN edge makes the whole rectangle useless, so the crop falls back to the
    // empty one, which Apply treats as nothing to cut.
    if (!std::isfinite(r.X) || !std::isfinite(r.Y) || !std::isfinite(r.Width) || !std::isfinite(r.Height)) {
        Reset();
        return;
    }
    CropRect = r;
    UpdateCropOrigin();
    Changed(this);
}

// Cuts the rectangle out of the source in the source's own pixel format. Unlike most of the other
// filters it does not clone the source when there is no target, because the cut piece itself
// becomes the new graphic.
bool TKorGraphicFilterCrop::Apply(TKorGraphic* Source, std::unique_ptr<TKorGraphic>& Target)
{
    if (!Enabled || !Source)
        return false;
    const GpImage in = Source->ImageHandle();
    if (!in)
        return false;
    uint32_t w = 0, h = 0;
    gp::GetImageWidth(in, w);
    gp::GetImageHeight(in, h);
    // A rectangle reaching outside the picture is cut to it; one with nothing inside leaves
    // the picture as it is, since drawing must not fail over a stored rectangle.
    const double left = std::max(0.0, double(CropRect.X)), top = std::max(0.0, double(CropRect.Y));
    // The sums are done in double so that large float coordinates lose no precision. In a picture
    // 100 wide, X = -10 with Width = 50 gives left 0 and right 40, so the part outside is dropped
    // and the rest keeps its place.
    const double right = std::min(double(w), double(CropRect.X) + CropRect.Width);
    const double bottom = std::min(double(h), double(CropRect.Y) + CropRect.Height);
    // At least one whole pixel must remain in each direction. Written as a negated >=, the test
    // also catches NaN, for which every comparison is false.
    if (!(right - left >= 1) || !(bottom - top >= 1))
        return false;
    TGPPixelFormat format = 0;
    CheckGdipStatus(gp::GetImagePixelFormat(in, format));
    GpImage copy;
    CheckGdipStatus(gp::CloneBitmapArea(float(left), float(top), float(right - left), float(bottom - top), format, in,
                                        copy));
    if (Target)
        Target->SetImageHandle(true, copy);
    else
        Target = TKorGraphic::CreateFromImage(copy, true);
    return true;
}

// After a turn by a free angle the rectangle's sides would no longer be parallel to the picture's,
// so it cannot be carried over and the crop is dropped.
void TKorGraphicFilterCrop::AdjustForRotation(int, int, float, int, int) { Reset(); }

// Moves the rectangle along with the picture, so that it still frames the same content after a
// turn or flip. The new picture size is needed because a mirrored edge is measured from the
// opposite side. A 100 x 50 picture turned by Rotate90FlipNone becomes 50 x 100, and the rectangle
// at 10, 5 of 20 x 15 moves to x = 50 - 5 - 15 = 30, y = 10 with size 15 x 20. An unknown type
// leaves it where it is.
void TKorGraphicFilterCrop::AdjustForRotateFlip(int32_t Type, int, int, int NewWidth, int NewHeight)
{
    const float x = CropRect.X, y = CropRect.Y, w = CropRect.Width, h = CropRect.Height;
    const float nw = float(NewWidth), nh = float(NewHeight);
    TGPRectF r = CropRect;
    switch (Type) {
    case gp::RotateNoneFlipNone: break;
    case gp::Rotate90FlipNone: r = {nw - y - h, x, h, w}; break;
    case gp::Rotate180FlipNone: r = {nw - x - w, nh - y - h, w, h}; break;
    case gp::Rotate270FlipNone: r = {y, nh - x - w, h, w}; break;
    case gp::RotateNoneFlipX: r = {nw - x - w, y, w, h}; break;
    case gp::Rotate90FlipX: r = {y, x, h, w}; break;
    case gp::Rotate180FlipX: r = {x, nh - y - h, w, h}; break;
    case gp::Rotate270FlipX: r = {nw - y - h, nh - x - w, h, w}; break;
    default: break;
    }
    CropRect = r;
    UpdateCropOrigin();
}

void TKorGraphicFilterCrop::AdjustForTransform(TKorTransformType Transform, int OldWidth, int OldHeight, int NewWidth,
                                               int NewHeight)
{
    int32_t type;
    // A vertical flip is passed on as Rotate180FlipX, since a half turn followed by a horizontal
    // mirror gives the same picture. Transforms not listed return early and leave the rectangle
    // unchanged.
    switch (Transform) {
    case traRotate90: type = gp::Rotate90FlipNone; break;
    case traRotate180: type = gp::Rotate180FlipNone; break;
    case traRotate270: type = gp::Rotate270FlipNone; break;
    case traFlipX: type = gp::RotateNoneFlipX; break;
    case traFlipY: type = gp::Rotate180FlipX; break;
    default: return;
    }
    AdjustForRotateFlip(type, OldWidth, OldHeight, NewWidth, NewHeight);
}

void TKorGraphicFilterCrop::AdjustForResize(int OldWidth, int OldHeight, int NewWidth, int NewHeight)
{
    // An empty picture has no scale to follow.
    if (OldWidth > 0 && OldHeight > 0) {
        // Each axis has its own factor, so a resize that changes the proportions is followed too.
        // Going from 400 x 300 to 200 x 300 gives 0.5 and 1, and a rectangle at 100, 40 of 60 x 20
        // becomes 50, 40 of 30 x 20.
        const double sx = double(NewWidth) / OldWidth, sy = double(NewHeight) / OldHeight;
        CropRect = TGPRectF{float(CropRect.X * sx), float(CropRect.Y * sy), float(CropRect.Width * sx),
                            float(CropRect.Height * sy)};
    }
    UpdateCropOrigin();
}

// ---------------------------------------------------------------------------------------
// Blur and sharpening

namespace {

// In every kernel here, sharpening and blur alike, the number after the weights equals their sum,
// for example 23 - 8 = 15 in the first one. That is the normalisation which keeps a flat area at
// its brightness, so a changed weight needs a changed sum. The rows run from mild to strong: the
// centre stays at 23 while the neighbours take away more.
const TConvolutionKernel3x3 Sharpen3[3] = {
    {{-1, -1, -1, -1, 23, -1, -1, -1, -1}, 15, 0},
    {{-1, -2, -1, -2, 23, -2, -1, -2, -1}, 11, 0},
    {{-2, -2, -2, -2, 23, -2, -2, -2, -2}, 7, 0},
};
const TConvolutionKernel5x5 Sharpen5[3] = {
    {{0, -1, -1, -1, 0, -1, -1, -2, -1, -1, -1, -2, 74, -2, -1, -1, -1, -2, -1, -1, 0, -1, -1, -1, 0}, 50, 0},
    {{0, -1, -2, -1, 0, -1, -2, -3, -2, -1, -2, -3, 74, -3, -2, -1, -2, -3, -2, -1, 0, -1, -2, -1, 0}, 38, 0},
    {{-1, -1, -2, -1, -1, -1, -3, -4, -3, -1, -2, -4, 74, -4, -2, -1, -3, -4, -3, -1, -1, -1, -2, -1, -1}, 26, 0},
};
// The blur kernels fall into two groups: Blur1 and the first three of Blur5x5 weigh the centre
// most, while Blur5 and the last of Blur5x5 are plain averages of 9 and 25 pixels.
const TConvolutionKernel3x3 Blur1 = {{0, 1, 0, 1, 2, 1, 0, 1, 0}, 6, 0};
const TConvolutionKernel3x3 Blur5 = {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9, 0};
const TConvolutionKernel5x5 Blur5x5[4] = {
    {{0, 0, 1, 0, 0, 0, 1, 2, 1, 0, 1, 2, 4, 2, 1, 0, 1, 2, 1, 0, 0, 0, 1, 0, 0}, 20, 0},
    {{0, 1, 2, 1, 0, 1, 2, 4, 2, 1, 2, 4, 8, 4, 2, 1, 2, 4, 2, 1, 0, 1, 2, 1, 0}, 48, 0},
    {{1, 2, 4, 2, 1, 2, 4, 8, 4, 2, 4, 8, 16, 8, 4, 2, 4, 8, 4, 2, 1, 2, 4, 2, 1}, 100, 0},
    {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 25, 0},
};

} // namespace

QByteArray TKorGraphicFilterConvolution::GetParams() { return QByteArray(1, char(Level)); }

void TKorGraphicFilterConvolution::SetParams(const QByteArray& Params)
{
    if (Params.isEmpty())
        return;
    // Any byte is accepted as a level. One outside 1..6 selects no kernel in the subclasses, so
    // the pixels then stay as they are.
    Level = uint8_t(Params[0]);
    Changed(this);
}

void TKorGraphicFilterConvolution::SetLevel(uint8_t Value)
{
    Level = Value;
    Changed(this);
}

// Runs the subclass's kernel over the locked pixels of one image, which is both input and output,
// and hands that image to the target. The result is true even if the level selects no kernel, in
// which case the target receives the picture unfiltered.
bool TKorGraphicFilterConvolution::Apply(TKorGraphic* Source, std::unique_ptr<TKorGraphic>& Target)
{
    if (!Enabled || !Source)
        return false;
    if (!Target)
        Target = Source->Clone();
    const GpImage in = Source->ImageHandle();
    if (!in)
        return false;
    // In the chain the target already is the current image and is worked on in place;
    // any other caller's source pixels stay untouched: the work is done on a copy.
    GpImage work = in;
    if (Target->GetImageHandle(true) != in)
        work = TKorGraphic::CreateFromImage(in, false)->CopyImageRect(0, 0, Source->GetWidth(), Source->GetHeight());
    TGPPixelFormat format = 0;
    uint32_t w = 0, h = 0;
    CheckGdipStatus(gp::GetImagePixelFormat(work, format));
    gp::GetImageWidth(work, w);
    gp::GetImageHeight(work, h);
    TGPRect all{0, 0, int(w), int(h)};
    TBitmapData data;
    // The lock asks for read and write because the kernel takes its input from the same buffer it
    // overwrites. The bitmap's own format is requested, so no conversion takes place.
    CheckGdipStatus(gp::BitmapLockBits(work, &all, gp::ImageLockModeRead | gp::ImageLockModeWrite, format, &data));
    Convolve(data);
    // The pixels must be unlocked before the image is handed on, since a locked bitmap cannot be
    // drawn or locked again.
    gp::BitmapUnlockBits(work, &data);
    Target->SetImageHandle(true, work);
    return true;
}

// Filters from Source into a separate Target, so no working copy is needed. The result is true
// just when a kernel has run; a disabled filter, a missing image, differing formats, a failed lock
// or a level without a kernel gives false.
bool TKorGraphicFilterConvolution::ApplyFromOriginal(const GpImage& Source, const GpImage& Target)
{
    if (!Enabled || !Source || !Target)
        return false;
    TGPPixelFormat format = 0, targetFormat = 0;
    uint32_t w = 0, h = 0;
    // Both images must have the same pixel format, since one format value is used for both locks.
    // The locked area is taken from Source's size, so Target has to be at least as large.
    if (gp::GetImagePixelFormat(Source, format) != gp::Ok || gp::GetImagePixelFormat(Target, targetFormat) != gp::Ok ||
        format != targetFormat || gp::GetImageWidth(Source, w) != gp::Ok || gp::GetImageHeight(Source, h) != gp::Ok)
        return false;
    // The layouts the kernels run on; any other is copied and left as it is.
    if (format != PixelFormat24bppRGB && format != PixelFormat32bppRGB && format != PixelFormat32bppARGB &&
        format != PixelFormat32bppPARGB)
        return false;
    const TGPRect all{0, 0, int(w), int(h)};
    TBitmapData in, out;
    if (gp::BitmapLockBits(Source, &all, gp::ImageLockModeRead, format, &in) != gp::Ok)
        return false;
    bool done = false;
    if (gp::BitmapLockBits(Target, &all, gp::ImageLockModeWrite, format, &out) == gp::Ok) {
        done = ConvolveInto(in, out);
        gp::BitmapUnlockBits(Target, &out);
    }
    // Source is unlocked on each path after its lock succeeded, including the one where Target
    // could not be locked.
    gp::BitmapUnlockBits(Source, &in);
    return done;
}

// Maps levels to kernels: 2 to 4 use the first three 5x5 kernels, so level 3 takes index 1, and
// level 6 takes the last. Level 5 goes back to 3x3 with a plain average. Convolve below has the
// same mapping and must be changed with it, or a level would look different depending on the route
// taken.
bool TKorGraphicFilterBlur::ConvolveInto(const TBitmapData& Source, TBitmapData& Target) const
{
    switch (Level) {
    case 1: Convolve3x3Into(Source, Target, Blur1); return true;
    case 2: case 3: case 4: Convolve5x5Into(Source, Target, Blur5x5[Level - 2]); return true;
    case 5: Convolve3x3Into(Source, Target, Blur5); return true;
    case 6: Convolve5x5Into(Source, Target, Blur5x5[3]); return true;
    default: return false;
    }
}

// Levels 1 to 3 are the 3x3 kernels from mild to strong, and 4 to 6 the 5x5 ones, so level 5 takes
// Sharpen5[1]. The in-place Convolve must keep to the same table.
bool TKorGraphicFilterSharpening::ConvolveInto(const TBitmapData& Source, TBitmapData& Target) const
{
    if (Level >= 1 && Level <= 3) {
        Convolve3x3Into(Source, Target, Sharpen3[Level - 1]);
        return true;
    }
    if (Level >= 4 && Level <= 6) {
        Convolve5x5Into(Source, Target, Sharpen5[Level - 4]);
        return true;
    }
    return false;
}

bool TKorGraphicFilterBlur::Convolve(TBitmapData& Data) const
{
    switch (Level) {
    case 1: Convolve3x3(Data, Blur1); return true;
    case 2: case 3: case 4: Convolve5x5(Data, Blur5x5[Level - 2]); return true;
    case 5: Convolve3x3(Data, Blur5); return true;
    case 6: Convolve5x5(Data, Blur5x5[3]); return true;
    default: return false;
    }
}

bool TKorGraphicFilterSharpening::Convolve(TBitmapData& Data) const
{
    if (Level >= 1 && Level <= 3) {
        Convolve3x3(Data, Sharpen3[Level - 1]);
        return true;
    }
    if (Level >= 4 && Level <= 6) {
        Convolve5x5(Data, Sharpen5[Level - 4]);
        return true;
    }
    return false;
}

std::unique_ptr<TKorGraphicFilter> TKorGraphicFilterBlur::CloneFor(TKorGraphic* AGraphic)
{
    auto copy = std::make_unique<TKorGraphicFilterBlur>(AGraphic);
    copy->Level = Level;
    return copy;
}

std::unique_ptr<TKorGraphicFilter> TKorGraphicFilterSharpening::CloneFor(TKorGraphic* AGraphic)
{
    auto copy = std::make_unique<TKorGraphicFilterSharpening>(AGraphic);
    copy->Level = Level;
    return copy;
}

// ---------------------------------------------------------------------------------------
// Red eye

TKorGraphicFilterRedeye::TKorGraphicFilterRedeye(TKorGraphic* AGraphic) : TKorGraphicFilterOf(AGraphic) {}

void TKorGraphicFilterRedeye::Reset()
{
    TKorGraphicFilter::Reset();
    Eyes.clear();
    Changed(this);
}

std::unique_ptr<TKorGraphicFilter> TKorGraphicFilterRedeye::CloneFor(TKorGraphic* AGraphic)
{
    auto copy = std::make_unique<TKorGraphicFilterRedeye>(AGraphic);
    copy->Eyes = Eyes;
    return copy;
}

QByteArray TKorGraphicFilterRedeye::GetParams()
{
    QByteArray b;
    // Each eye takes 16 bytes: X, Y, threshold and brightness. FoundRect is not stored, as it is a
    // result of Apply and not a setting.
    for (const TKorRedEye& e : Eyes)
        PutI32(b, e.X), PutI32(b, e.Y), PutI32(b, e.Threshold), PutI32(b, e.Brightness);
    return b;
}

void TKorGraphicFilterRedeye::SetParams(const QByteArray& Params)
{
    BeginUpdate();
    // Takes whole records of 16 bytes; a shorter rest at the end is ignored, so 40 bytes yield two
    // eyes. The position advances in the loop header, so a record skipped by continue is passed
    // over as well.
    for (qsizetype pos = 0; Params.size() - pos >= 16; pos += 16) {
        const char* p = Params.constData() + pos;
        const int32_t threshold = GetI32(p + 8), brightness = GetI32(p + 12);
        // Album data is outside input: eyes with values no editor can set are dropped.
        if (threshold < 0 || threshold > 255 || brightness < -255 || brightness > 255)
            continue;
        AddEye(GetI32(p), GetI32(p + 4), threshold, brightness);
    }
    EndUpdate();
    Changed(this);
}

int TKorGraphicFilterRedeye::AddEye(int X, int Y, int Threshold, int Brightness)
{
    // The found rectangle starts empty, so EyeAt cannot hit a new eye until Apply has located it.
    Eyes.push_back(TKorRedEye{X, Y, Threshold, Brightness, TGPRect()});
    Changed(this);
    return int(Eyes.size()) - 1;
}

// Index must be between 0 and the number of eyes less one, as erase does not check it. Eyes after
// the deleted one move down by one, so indices kept elsewhere, such as a result of AddEye, have to
// be adjusted.
void TKorGraphicFilterRedeye::DeleteEye(int Index)
{
    Eyes.erase(Eyes.begin() + Index);
    Changed(this);
}

void TKorGraphicFilterRedeye::SetThreshold(int Index, int Value)
{
    // at() throws for an index out of range. A negative one is caught too, because the cast to
    // size_t turns it into a huge number.
    Eyes.at(size_t(Index)).Threshold = Value;
    Changed(this);
}

void TKorGraphicFilterRedeye::SetBrightness(int Index, int Value)
{
    Eyes.at(size_t(Index)).Brightness = Value;
    Changed(this);
}

void TKorGraphicFilterRedeye::SetEyePosition(int Index, const TGPPoint& Point)
{
    // Just the stored position moves here; FoundRect keeps describing the area found by the last
    // Apply until the filter runs again.
    Eyes.at(size_t(Index)).X = Point.X;
    Eyes.at(size_t(Index)).Y = Point.Y;
}

// Finds the eye whose corrected area holds the point, or returns -1. The right and bottom edges
// are excluded, so X = 10 with Width = 5 covers 10 to 14, and an empty rectangle never matches.
// Where areas overlap, the lowest index wins.
int TKorGraphicFilterRedeye::EyeAt(int X, int Y) const
{
    for (size_t i = 0; i < Eyes.size(); ++i) {
        const TGPRect& r = Eyes[i].FoundRect;
        if (r.X <= X && X < r.X + r.Width && r.Y <= Y && Y < r.Y + r.Height)
            return int(i);
    }
    return -1;
}

// Corrects the eyes one after another in the target's own image and remembers for each the area
// that was changed. Those rectangles are what EyeAt searches, so it answers for the last run.
bool TKorGraphicFilterRedeye::Apply(TKorGraphic* Source, std::unique_ptr<TKorGraphic>& Target)
{
    if (!Enabled || !Source)
        return false;
    if (!Target)
        Target = Source->Clone();
    const GpImage t = Target->GetImageHandle(true);
    if (!t)
        return false;
    std::unique_ptr<TKorGraphic> temp = TKorGraphic::CreateFromImage(t, false);
    // Counts down from the last eye to the first. The test comes before the decrement, so the
    // unsigned index never wraps, and an empty list ends at once.
    for (size_t i = Eyes.size(); i-- > 0;) {
        TKorRedEye& e = Eyes[i];
        TGPRect area;
        // The threshold is clamped here because AddEye and SetThreshold take any int: -5 is used
        // as 0, while the stored value stays -5. If nothing is corrected the rectangle is emptied,
        // so an area from an earlier run cannot be hit any more.
        e.FoundRect = CorrectRedEye(temp.get(), std::clamp(e.Threshold, 0, 1 << 20), e.Brightness, e.X, e.Y, area)
                          ? area
                          : TGPRect();
    }
    // The temporary graphic lets go of the image before it is destroyed, because the image goes on
    // living in Target.
    temp->DetachImage();
    Target->SetImageHandle(true, t);
    return true;
}

// ---------------------------------------------------------------------------------------
// Mask

TKorGraphicFilterMask::TKorGraphicFilterMask(TKorGraphic* AGraphic) : TKorGraphicFilterOf(AGraphic) {}

void TKorGraphicFilterMask::Reset()
{
    TKorGraphicFilter::Reset();
    // The mask folder is kept, so a name set later is still looked up in the same place.
    MaskName.clear();
}

QString TKorGraphicFilterMask::GetMaskName() const { return AnsiToString(MaskName); }

std::unique_ptr<TKorGraphicFilter> TKorGraphicFilterMask::CloneFor(TKorGraphic* AGraphic)
{
    auto copy = std::make_unique<TKorGraphicFilterMask>(AGraphic);
    copy->MaskName = MaskName;
    copy->MaskFolder = MaskFolder;
    return copy;
}

namespace {
// The mask file for a stored name: only inside the allowed folder, never elsewhere.
QString ResolveMaskFile(const QString& Name, const QString& Folder)
{
    if (Folder.isEmpty() || Name.isEmpty())
        return QString();
    QString name = Name;
    // Stored names may use backslashes, which are not separators on every platform. Without this,
    // a name such as sub\mask.png would be taken for a single file name there.
    name.replace(u'\\', u'/');
    // The canonical path has links and ".." resolved and is empty if the folder does not exist.
    // Both paths need this form, as the prefix test below compares plain text.
    const QString base = QFileInfo(Folder).canonicalFilePath();
    if (base.isEmpty())
        return QString();
    // absoluteFilePath returns an absolute name unchanged, so such names go through the same
    // prefix test as relative ones.
    const QString full = QFileInfo(QDir(base).absoluteFilePath(name)).canonicalFilePath();
    // The slash is part of the prefix so that a neighbour with a longer name does not pass: for
    // the folder /a/masks, the file /a/masks2/x.png is refused. A name like ../x.png resolves to
    // /a/x.png and is refused too. A file that does not exist has an empty canonical path.
    if (full.isEmpty() || !full.startsWith(base + u'/'))
        return QString();
    return full;
}
} // namespace

// Gets a mask picture, from the OnGetMask handler or from a file, and applies it to the target's
// alpha. A mask that cannot be found raises an exception, unlike a crop without a usable
// rectangle, which just returns false.
bool TKorGraphicFilterMask::Apply(TKorGraphic* Source, std::unique_ptr<TKorGraphic>& Target)
{
    if (!Enabled || !Source)
        return false;
    if (!Target)
        Target = Source->Clone();
    std::unique_ptr<TKorGraphic> mask;
    QString fileName = GetMaskName();
    bool handled = false;
    if (OnGetMask)
        OnGetMask(mask, fileName, handled);
    // The handler's answer counts just when it reports handled and also delivers a mask; otherwise
    // the file is looked up under fileName.
    if (!handled || !mask) {
        QString folder = MaskFolder;
        // Without a set folder, the mask is looked for beside the picture's own file. A picture
        // with no file name leaves the folder empty, and then no file is resolved.
        if (folder.isEmpty() && Graphic && !Graphic->GetFileName().isEmpty())
            folder = QFileInfo(Graphic->GetFileName()).absolutePath();
        const QString file = ResolveMaskFile(fileName, folder);
        if (file.isEmpty())
            throw EKorGraphicsException(QStringLiteral("File not found"), gp::FileNotFound);
        mask = TKorGraphic::CreateFromFile(file, true);
    }
    ApplyMaskToAlpha(Target.get(), mask.get());
    return true;
}

// ---------------------------------------------------------------------------------------
// Registration

void RegisterKorGraphicFilters()
{
    // A plain flag, set first: the registry asks for the classes when it is created.
    static bool done = false;
    if (done)
        return;
    // If creating the manager leads back into this function, the nested call returns at once and
    // the outer one goes on to register each class a single time. Setting the flag after the
    // registrations would let the nested call start over.
    done = true;
    {
        TKorGraphicFilterManager* m = GetKorGraphicFilterManager();
        m->RegisterFilter(FilterClassOf<TKorGraphicFilterColorMatrix>());
        m->RegisterFilter(FilterClassOf<TKorGraphicFilterStretchRGB>());
        m->RegisterFilter(FilterClassOf<TKorGraphicFilterStretchLuminance>());
        m->RegisterFilter(FilterClassOf<TKorGraphicFilterEqualizeRGB>());
        m->RegisterFilter(FilterClassOf<TKorGraphicFilterEqualizeLuminance>());
        m->RegisterFilter(FilterClassOf<TKorGraphicFilterCrop>());
        m->RegisterFilter(FilterClassOf<TKorGraphicFilterBlur>());
        m->RegisterFilter(FilterClassOf<TKorGraphicFilterSharpening>());
        m->RegisterFilter(FilterClassOf<TKorGraphicFilterRedeye>());
        m->RegisterFilter(FilterClassOf<TKorGraphicFilterMask>());
    }
}

namespace {
// Constructing this object during static initialisation registers the filters without an explicit
// call. The start order of different units is not fixed, but the flag in RegisterKorGraphicFilters
// is a constant-initialised static, so an earlier call from elsewhere works and this one then does
// nothing.
const struct FilterUnitStart {
    FilterUnitStart() { RegisterKorGraphicFilters(); }
} filterUnitStart;
} // namespace
