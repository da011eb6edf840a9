// Embedded colour profiles applied over Little CMS: a picture opened with colour management
// has its pixels (or its palette) turned from the profile it carries into sRGB while it is
// decoded. Transforms are made once per profile and pixel layout and shared by all threads.

#include "platform/imaging/ImagingInternal.h"

#include <lcms2.h>

#include <QCryptographicHash>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <list>
#include <map>
#include <mutex>

namespace platform::imaging {

namespace {

// Any profile and layout, through Little CMS's own transform.
class LcmsTransform : public ProfileTransform {
public:
    explicit LcmsTransform(cmsHTRANSFORM Transform) : transform_(Transform) {}
    ~LcmsTransform() override { cmsDeleteTransform(transform_); }
    void Rows(const void* In, void* Out, int Pixels) const override
    {
        cmsDoTransform(transform_, In, Out, cmsUInt32Number(Pixels));
    }

private:
    cmsHTRANSFORM transform_;
};

// A matrix-shaper profile (the usual kind: Adobe RGB, a camera's or a display's) to sRGB
// for 8-bit pixels, in floating point: Little CMS's own 8-bit path rounds its tables
// coarsely enough to miss a colour-managed decode by two units. The curves and matrices
// are Little CMS's reading of the two profiles.
class MatrixShaper8 : public ProfileTransform {
public:
    MatrixShaper8(const float (&Linear)[3][256], const double (&Matrix)[3][3], std::vector<uint8_t> Encode, bool Alpha)
        : encode_(std::move(Encode)), step_(Alpha ? 4 : 3)
    {
        std::memcpy(linear_, Linear, sizeof(linear_));
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                matrix_[i][j] = float(Matrix[i][j]);
    }
    void Rows(const void* In, void* Out, int Pixels) const override
    {
        const auto* in = static_cast<const uint8_t*>(In);
        auto* out = static_cast<uint8_t*>(Out);
        const float scale = float(encode_.size() - 1);
        for (int i = 0; i < Pixels; ++i, in += step_, out += step_) {
            // Blue, green, red in memory; the matrix works on red, green, blue.
            const float r = linear_[0][in[2]], g = linear_[1][in[1]], b = linear_[2][in[0]];
            uint8_t rgb[3];
            for (int c = 0; c < 3; ++c) {
                const float v = matrix_[c][0] * r + matrix_[c][1] * g + matrix_[c][2] * b;
                rgb[c] = encode_[size_t(std::clamp(v, 0.0f, 1.0f) * scale + 0.5f)];
            }
            if (step_ == 4)
                out[3] = in[3];
            out[0] = rgb[2], out[1] = rgb[1], out[2] = rgb[0];
        }
    }

private:
    float linear_[3][256];
    float matrix_[3][3];
    std::vector<uint8_t> encode_; // linear light in fine steps to sRGB's 8 bits
    int step_;
};

struct Shaper {
    const cmsToneCurve* Curves[3];
    double Matrix[3][3]; // red, green, blue to PCS XYZ
};

bool ReadShaper(cmsHPROFILE Profile, Shaper& Out)
{
    if (cmsGetColorSpace(Profile) != cmsSigRgbData || !cmsIsMatrixShaper(Profile))
        return false;
    const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int c = 0; c < 3; ++c) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(Profile, colorants[c]));
        Out.Curves[c] = static_cast<const cmsToneCurve*>(cmsReadTag(Profile, curves[c]));
        if (!xyz || !Out.Curves[c])
            return false;
        Out.Matrix[0][c] = xyz->X, Out.Matrix[1][c] = xyz->Y, Out.Matrix[2][c] = xyz->Z;
    }
    return true;
}

bool Invert(const double (&M)[3][3], double (&R)[3][3])
{
    const double det = M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) -
                       M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
                       M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
    if (std::fabs(det) < 1e-12)
        return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
            R[i][j] = (M[a][c] * M[b][d] - M[a][d] * M[b][c]) / det;
        }
    return true;
}

std::shared_ptr<const ProfileTransform> MakeMatrixShaper(cmsHPROFILE In, cmsHPROFILE Srgb, bool Alpha)
{
    Shaper in, out;
    double toRgb[3][3];
    if (!ReadShaper(In, in) || !ReadShaper(Srgb, out) || !Invert(out.Matrix, toRgb))
        return nullptr;
    double matrix[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            matrix[i][j] = toRgb[i][0] * in.Matrix[0][j] + toRgb[i][1] * in.Matrix[1][j] + toRgb[i][2] * in.Matrix[2][j];
    float linear[3][256];
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v)
            linear[c][v] = cmsEvalToneCurveFloat(in.Curves[c], float(v) / 255.0f);
    // sRGB's three curves are one; its inverse in 65536 steps of linear light.
    cmsToneCurve* inverse = cmsReverseToneCurve(out.Curves[0]);
    if (!inverse)
        return nullptr;
    std::vector<uint8_t> encode(65536);
    for (size_t i = 0; i < encode.size(); ++i)
        encode[i] = uint8_t(std::clamp(cmsEvalToneCurveFloat(inverse, float(i) / 65535.0f) * 255.0f + 0.5f, 0.0f, 255.0f));
    cmsFreeToneCurve(inverse);
    return std::make_shared<MatrixShaper8>(linear, matrix, std::move(encode), Alpha);
}

struct LayoutInfo {
    cmsUInt32Number Input, Output;
    cmsColorSpaceSignature Space;
    bool Alpha;
};

LayoutInfo Info(ProfileLayout Layout)
{
    switch (Layout) {
    case ProfileLayout::Bgr8: return {TYPE_BGR_8, TYPE_BGR_8, cmsSigRgbData, false};
    case ProfileLayout::Bgra8: return {TYPE_BGRA_8, TYPE_BGRA_8, cmsSigRgbData, true};
    case ProfileLayout::Bgr16: return {TYPE_BGR_16, TYPE_BGR_16, cmsSigRgbData, false};
    case ProfileLayout::Bgra16: return {TYPE_BGRA_16, TYPE_BGRA_16, cmsSigRgbData, true};
    case ProfileLayout::Gray8ToBgr8: return {TYPE_GRAY_8, TYPE_BGR_8, cmsSigGrayData, false};
    case ProfileLayout::CmykInverted8ToBgr8: return {TYPE_CMYK_8_REV, TYPE_BGR_8, cmsSigCmykData, false};
    }
    return {};
}

void Silent(cmsContext, cmsUInt32Number, const char*) {}

std::shared_ptr<const ProfileTransform> Make(const QByteArray& Profile, ProfileLayout Layout)
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { cmsSetLogErrorHandler(Silent); });
    cmsHPROFILE in = cmsOpenProfileFromMem(Profile.constData(), cmsUInt32Number(Profile.size()));
    if (!in)
        return nullptr;
    const LayoutInfo info = Info(Layout);
    std::shared_ptr<const ProfileTransform> result;
    if (cmsGetColorSpace(in) == info.Space) {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        if (Layout == ProfileLayout::Bgr8 || Layout == ProfileLayout::Bgra8)
            result = MakeMatrixShaper(in, srgb, info.Alpha);
        // No one-pixel cache: that is what lets all threads use one transform.
        cmsUInt32Number flags = cmsFLAGS_NOCACHE;
        if (info.Alpha)
            flags |= cmsFLAGS_COPY_ALPHA;
        // Grey serves palettes only, which are small: Little CMS's exact (unoptimised) way.
        if (Layout == ProfileLayout::Gray8ToBgr8)
            flags |= cmsFLAGS_NOOPTIMIZE;
        if (!result)
            if (cmsHTRANSFORM t = cmsCreateTransform(in, info.Input, srgb, info.Output, INTENT_RELATIVE_COLORIMETRIC, flags))
                result = std::make_shared<LcmsTransform>(t);
        cmsCloseProfile(srgb);
    }
    cmsCloseProfile(in);
    return result;
}

} // namespace

std::shared_ptr<const ProfileTransform> SrgbTransform(const QByteArray& Profile, ProfileLayout Layout)
{
    if (Profile.isEmpty())
        return nullptr;
    // Keyed by the profile's digest; the most recently used few are kept, and a profile
    // that cannot be used is remembered as such.
    constexpr size_t Kept = 16;
    using Key = std::pair<QByteArray, int>;
    static std::mutex mutex;
    static std::list<std::pair<Key, std::shared_ptr<const ProfileTransform>>> cache;
    const Key key{QCryptographicHash::hash(Profile, QCryptographicHash::Sha1), int(Layout)};
    {
        std::lock_guard guard(mutex);
        for (auto it = cache.begin(); it != cache.end(); ++it)
            if (it->first == key) {
                cache.splice(cache.begin(), cache, it);
                return it->second;
            }
    }
    std::shared_ptr<const ProfileTransform> made = Make(Profile, Layout);
    std::lock_guard guard(mutex);
    cache.emplace_front(key, made);
    if (cache.size() > Kept)
        cache.pop_back();
    return made;
}

namespace {
bool ProfileApplies(const Image& image) { return image.useICM && !image.iccProfile.isEmpty(); }

} // namespace

void ManagePalette(Image& image)
{
    if (!ProfileApplies(image) || image.palette.empty())
        return;
    const bool grey = image.paletteFlags & PaletteFlagsGrayScale;
    std::shared_ptr<const ProfileTransform> t = SrgbTransform(image.iccProfile, ProfileLayout::Bgr8);
    const bool viaGrey = !t;
    if (viaGrey && grey)
        t = SrgbTransform(image.iccProfile, ProfileLayout::Gray8ToBgr8);
    if (!t)
        return;
    std::vector<uint8_t> in, out(image.palette.size() * 3);
    for (ARGB c : image.palette) {
        if (viaGrey) {
            in.push_back(uint8_t(c & 0xFF));
        } else {
            in.push_back(uint8_t(c & 0xFF));
            in.push_back(uint8_t((c >> 8) & 0xFF));
            in.push_back(uint8_t((c >> 16) & 0xFF));
        }
    }
    t->Rows(in.data(), out.data(), int(image.palette.size()));
    bool stillGrey = true;
    for (size_t i = 0; i < image.palette.size(); ++i) {
        const uint8_t* o = &out[3 * i];
        image.palette[i] = (image.palette[i] & 0xFF000000) | (uint32_t(o[2]) << 16) | (uint32_t(o[1]) << 8) | o[0];
        stillGrey = stillGrey && o[0] == o[1] && o[1] == o[2];
    }
    if (!stillGrey)
        image.paletteFlags &= ~uint32_t(PaletteFlagsGrayScale);
}

std::shared_ptr<const ProfileTransform> RowTransform(const Image& image)
{
    if (!ProfileApplies(image))
        return nullptr;
    switch (image.format) {
    case PixelFormat24bppRGB: return SrgbTransform(image.iccProfile, ProfileLayout::Bgr8);
    case PixelFormat32bppARGB:
    case PixelFormat32bppRGB: return SrgbTransform(image.iccProfile, ProfileLayout::Bgra8);
    case PixelFormat48bppRGB: return SrgbTransform(image.iccProfile, ProfileLayout::Bgr16);
    case PixelFormat64bppARGB: return SrgbTransform(image.iccProfile, ProfileLayout::Bgra16);
    default: return nullptr; // indexed pictures change their palette; premultiplied ones stay
    }
}

} // namespace platform::imaging
