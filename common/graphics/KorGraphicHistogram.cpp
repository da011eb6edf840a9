/*
 * Turns the tones of a picture into level histograms, derives lookup maps from them, and rewrites
 * pixels through those maps. ClassOf sorts the pixel layouts and so decides how pixels are counted
 * and which routine writes them. The TKorGraphic routines run in steps: count, build maps, obtain
 * a destination, then rewrite that destination in place, so a given Dest should already hold the
 * picture. The Into routines do the same work in one pass over two locked bitmaps, reading Source
 * and writing Target. Histograms hold fractions of the pixel count, and maps have at least 256
 * entries whatever the level count, which the byte tables rely on.
 */
#include "common/graphics/KorGraphicHistogram.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace gp = platform::imaging;

namespace {

// Layouts grouped by how a channel is stored: packed 5 or 6-bit fields, one 16-bit grey, 8-bit
// channels or 16-bit channels. None means the pixels are not touched.
enum class LevelClass { None, Colour16, Grey16, Bytes, Words };

LevelClass ClassOf(TGPPixelFormat f)
{
    switch (f) {
    case PixelFormat16bppRGB555: case PixelFormat16bppARGB1555: case PixelFormat16bppRGB565: return LevelClass::Colour16;
    case PixelFormat16bppGrayScale: return LevelClass::Grey16;
    case PixelFormat24bppRGB: case PixelFormat32bppRGB: case PixelFormat32bppARGB: case PixelFormat32bppPARGB:
        return LevelClass::Bytes;
    case PixelFormat48bppRGB: case PixelFormat64bppARGB: case PixelFormat64bppPARGB: return LevelClass::Words;
    default: return LevelClass::None;
    }
}

// Weighted sum rounded to the nearest level, ties to even. With weights 0.5, 0.25, 0.25 the colour
// 100, 50, 20 gives 50 + 12.5 + 5 = 67.5, so level 68.
int Luma(int R, int G, int B, const TLuminanceWeights& W, int Levels)
{
    const float l = std::nearbyintf(float(R) * W.R + float(G) * W.G + float(B) * W.B);
    // Clamped as a float: odd weights must not give an index outside the histogram.
    if (!(l > 0))
        return 0;
    // Compared before the cast, because converting a float beyond the range of int is undefined.
    // The negated test above has already sent NaN to 0.
    return l >= float(Levels - 1) ? Levels - 1 : int(l);
}

// The current image locked in its own layout; unlocked when the guard goes.
struct Locked {
    // Locks the whole picture in the layout it already has, so writes go back without a format
    // conversion. Do not copy a guard: both destructors would unlock the same data.
    Locked(const GpImage& Image, uint32_t Mode) : image(Image)
    {
        if (!image || gp::GetImagePixelFormat(image, format) != gp::Ok)
            return;
        uint32_t w = 0, h = 0;
        gp::GetImageWidth(image, w);
        gp::GetImageHeight(image, h);
        TGPRect all{0, 0, int(w), int(h)};
        // Set last, so an early return or a failed lock leaves ok false and the destructor unlocks
        // nothing.
        ok = gp::BitmapLockBits(image, &all, Mode, format, &data) == gp::Ok;
    }
    ~Locked()
    {
        if (ok)
            gp::BitmapUnlockBits(image, &data);
    }
    // The cast widens y to a signed 64-bit value before the multiplication. A bottom-up bitmap has
    // a negative stride, which an unsigned 32-bit product would turn into a huge offset.
    uint8_t* Row(uint32_t y) const { return static_cast<uint8_t*>(data.Scan0) + qsizetype(y) * data.Stride; }
    GpImage image;
    TGPPixelFormat format = 0;
    TBitmapData data;
    // Row and data may be used only while this is true.
    bool ok = false;
};

// A 32-bit ARGB copy of the source for a destination that was not given.
void EnsureDest(TKorGraphic* Graphic, std::unique_ptr<TKorGraphic>& Dest)
{
    // A destination the caller supplied is kept as it is, whatever its size or layout.
    if (Dest)
        return;
    GpImage copy;
    CheckGdipStatus(gp::CloneBitmapAreaI(0, 0, Graphic->GetWidth(), Graphic->GetHeight(), PixelFormat32bppARGB,
                                         Graphic->ImageHandle(), copy));
    Dest = TKorGraphic::CreateFromImage(copy, true);
}

// Maps each level to itself. A 32-level picture still gets 256 entries, because ApplyLevelMaps16
// copies 256 of them into its tables.
TKorLevelMap Identity(int Levels)
{
    TKorLevelMap map(size_t(std::max(Levels, 256)));
    for (size_t i = 0; i < map.size(); ++i)
        map[i] = uint16_t(std::min<size_t>(i, 65535));
    return map;
}

// Maps a level to the share of pixels at or below it, scaled to 255. With half the pixels at 10
// and half at 200, levels 0 to 9 give 0, levels 10 to 199 give 127.5 + 0.5 = 128, and the rest
// give 255.
TKorLevelMap EqualizeMap(const TKorHistogram& H)
{
    TKorLevelMap map(256);
    float sum = 0;
    for (size_t i = 0; i < 256 && i < H.size(); ++i) {
        sum += H[i];
        // The added 0.5 comes on top of rounding to nearest, so 100.2 becomes 101. A full sum
        // reaches 255.5, which rounds to 256; without the clamp that would narrow to byte 0 and
        // turn the brightest level black.
        map[i] = uint16_t(std::clamp(std::nearbyintf(sum * 255.0f + 0.5f), 0.0f, 255.0f));
    }
    return map;
}

// Dispatches on the layout of Graphic, since that fixed the number of levels in the maps. The
// routine called then checks Dest itself, so Dest must be of the same class for its pixels to
// change.
void ApplyMaps(TKorGraphic* Graphic, TKorGraphic* Dest, const TKorLevelMap& R, const TKorLevelMap& G,
               const TKorLevelMap& B)
{
    switch (ClassOf(Graphic->GetPixelFormat())) {
    case LevelClass::Colour16: ApplyLevelMaps16(Dest, R, G, B); break;
    case LevelClass::Bytes: ApplyLevelMaps24(Dest, R, G, B); break;
    case LevelClass::Words: ApplyLevelMaps48(Dest, R, G, B); break;
    default: break;
    }
}

// Calls fn with the row's first byte, the width in pixels and the locked format. Nothing is called
// when Dest is null, has another layout class or cannot be locked.
template <class Fn>
void ForEachPixelRow(TKorGraphic* Dest, LevelClass Wanted, Fn fn)
{
    if (!Dest || ClassOf(Dest->GetPixelFormat()) != Wanted)
        return;
    Dest->BeginUpdate();
    {
        // The inner braces end the lock before EndUpdate runs; keep that order when adding code
        // here.
        Locked lock(Dest->ImageHandle(), gp::ImageLockModeRead | gp::ImageLockModeWrite);
        if (lock.ok)
            for (uint32_t y = 0; y < lock.data.Height; ++y)
                fn(lock.Row(y), lock.data.Width, lock.format);
    }
    Dest->EndUpdate();
}

// The counts of a 24/32-bit picture's levels, in bands merged at the end (counts are
// whole numbers, so the order of the bands changes nothing). Rgb and Luma say which
// are wanted; luminance as Luma computes it, with the weights' products looked up.
struct ByteCounts {
    std::vector<uint32_t> red, green, blue, luminance;
};

// Histograms that were not asked for come back as 256 zeros, not empty. The flag Luma hides the
// function of that name inside this body.
ByteCounts CountBytes(const TBitmapData& Data, int Bytes, bool Rgb, bool Luma, const TLuminanceWeights& Weights)
{
    ByteCounts total;
    for (auto* v : {&total.red, &total.green, &total.blue, &total.luminance})
        v->assign(256, 0);
    // One table per weight replaces three multiplications per pixel. The products are added in the
    // same order as in Luma, so the rounding agrees.
    float wr[256], wg[256], wb[256];
    for (int i = 0; i < 256; ++i)
        wr[i] = float(i) * Weights.R, wg[i] = float(i) * Weights.G, wb[i] = float(i) * Weights.B;
    std::mutex merge;
    const auto* base = static_cast<const uint8_t*>(Data.Scan0);
    const uint32_t w = Data.Width;
    gp::ForEachBand(int(Data.Height), int64_t(w) * Bytes, [&](int begin, int end) {
        // Counters local to the band keep the pixel loops free of locking; the shared totals are
        // touched once per band, under the mutex.
        uint32_t r[256] = {}, g[256] = {}, b[256] = {}, l[256] = {};
        for (int y = begin; y < end; ++y) {
            const uint8_t* p = base + qsizetype(y) * Data.Stride;
            // The end comes from the width, not the stride, so padding bytes at the end of a row
            // are not counted.
            const uint8_t* last = p + size_t(w) * size_t(Bytes);
            // Without luminance the loop needs no floating-point work at all, hence a loop of its
            // own.
            if (Rgb && !Luma) {
                for (; p < last; p += Bytes)
                    ++b[p[0]], ++g[p[1]], ++r[p[2]];
                continue;
            }
            for (; p < last; p += Bytes) {
                if (Rgb)
                    ++b[p[0]], ++g[p[1]], ++r[p[2]];
                const float v = std::nearbyintf(wr[p[2]] + wg[p[1]] + wb[p[0]]);
                // Clamped as in Luma: negative sums and NaN count as 0, and 255 or more as 255, so
                // odd weights cannot index outside the array.
                ++l[!(v > 0) ? 0 : v >= 255.0f ? 255 : int(v)];
            }
        }
        std::lock_guard<std::mutex> g2(merge);
        for (int i = 0; i < 256; ++i) {
            total.red[size_t(i)] += r[i], total.green[size_t(i)] += g[i], total.blue[size_t(i)] += b[i];
            total.luminance[size_t(i)] += l[i];
        }
    });
    return total;
}

// Counts as fractions of the pixel count, as the histograms hold them.
TKorHistogram Fractions(const std::vector<uint32_t>& Counts, float N)
{
    // 300 pixels out of 1200 become 0.25. With N at zero the entries are 0, avoiding a division by
    // zero.
    TKorHistogram h(Counts.size());
    for (size_t i = 0; i < Counts.size(); ++i)
        h[i] = N > 0 ? float(Counts[i]) / N : 0.f;
    return h;
}

// Replaces every pixel's blue, green and red from Source through the maps into Target,
// in bands; a fourth byte is copied.
void MapBytes(const TBitmapData& Source, TBitmapData& Target, int Bytes, const uint8_t* R, const uint8_t* G,
              const uint8_t* B)
{
    // Source and Target may be the same memory, as in ApplyLevelMaps24, because each byte is
    // written from the byte at its own position. The loop is sized by Target, so callers must
    // ensure that Source has the same size and layout.
    const auto* from = static_cast<const uint8_t*>(Source.Scan0);
    auto* to = static_cast<uint8_t*>(Target.Scan0);
    const uint32_t w = Target.Width;
    gp::ForEachBand(int(Target.Height), int64_t(w) * Bytes, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const uint8_t* p = from + qsizetype(y) * Source.Stride;
            uint8_t* q = to + qsizetype(y) * Target.Stride;
            const uint8_t* last = p + size_t(w) * size_t(Bytes);
            if (Bytes == 3) {
                for (; p < last; p += 3, q += 3)
                    q[0] = B[p[0]], q[1] = G[p[1]], q[2] = R[p[2]];
            } else {
                for (; p < last; p += 4, q += 4)
                    q[0] = B[p[0]], q[1] = G[p[1]], q[2] = R[p[2]], q[3] = p[3];
            }
        }
    });
}

// Map needs at least 256 entries. Only the low 8 bits of a value survive, so this suits maps whose
// results stop at 255.
void Bytes256(const TKorLevelMap& Map, uint8_t* Out)
{
    for (int i = 0; i < 256; ++i)
        Out[i] = uint8_t(Map[size_t(i)]);
}

// The two bitmaps locked, Source for reading and Target for writing, when both are one
// 24/32-bit layout of one size.
struct IntoLocks {
    IntoLocks(const GpImage& Source, const GpImage& Target)
        : source(Source, gp::ImageLockModeRead), target(Target, gp::ImageLockModeWrite)
    {
        // Equal formats let one pixel step and one channel order serve both bitmaps. If either
        // lock failed, the other is still released by its own guard.
        ok = source.ok && target.ok && ClassOf(source.format) == LevelClass::Bytes &&
             source.format == target.format && source.data.Width == target.data.Width &&
             source.data.Height == target.data.Height;
        bytes = source.format == PixelFormat24bppRGB ? 3 : 4;
    }
    // Members are built in this order, so Source is locked first and unlocked last.
    Locked source, target;
    bool ok = false;
    int bytes = 3;
};

} // namespace

bool StretchRGBInto(const GpImage& Source, const GpImage& Target)
{
    IntoLocks l(Source, Target);
    if (!l.ok)
        return false;
    // Luminance is switched off here, so the weights passed have no effect on the result.
    const ByteCounts c = CountBytes(l.source.data, l.bytes, true, false, DefaultLuminanceWeights);
    // Multiplied as floats because the product of two 32-bit sizes could wrap for a very large
    // picture.
    const float n = float(l.source.data.Width) * float(l.source.data.Height);
    uint8_t r[256], g[256], b[256];
    // Each channel is spread over its own used range, so the balance between the colours can
    // shift.
    Bytes256(MakeStretchMap(Fractions(c.red, n), 256), r);
    Bytes256(MakeStretchMap(Fractions(c.green, n), 256), g);
    Bytes256(MakeStretchMap(Fractions(c.blue, n), 256), b);
    MapBytes(l.source.data, l.target.data, l.bytes, r, g, b);
    return true;
}

bool StretchLuminanceInto(const GpImage& Source, const GpImage& Target, const TLuminanceWeights& Weights)
{
    IntoLocks l(Source, Target);
    if (!l.ok)
        return false;
    const ByteCounts c = CountBytes(l.source.data, l.bytes, false, true, Weights);
    const float n = float(l.source.data.Width) * float(l.source.data.Height);
    uint8_t m[256];
    // One map serves the three channels, so equal channel values stay equal and greys remain grey.
    // A channel value outside the used luminance range is clipped: with luminance from 40 to 180,
    // a blue of 30 becomes 0.
    Bytes256(MakeStretchMap(Fractions(c.luminance, n), 256), m);
    MapBytes(l.source.data, l.target.data, l.bytes, m, m, m);
    return true;
}

bool EqualizeRGBInto(const GpImage& Source, const GpImage& Target)
{
    IntoLocks l(Source, Target);
    if (!l.ok)
        return false;
    const ByteCounts c = CountBytes(l.source.data, l.bytes, true, false, DefaultLuminanceWeights);
    const float n = float(l.source.data.Width) * float(l.source.data.Height);
    uint8_t r[256], g[256], b[256];
    // Each channel follows its own cumulative distribution, so a grey pixel can come out coloured.
    Bytes256(EqualizeMap(Fractions(c.red, n)), r);
    Bytes256(EqualizeMap(Fractions(c.green, n)), g);
    Bytes256(EqualizeMap(Fractions(c.blue, n)), b);
    MapBytes(l.source.data, l.target.data, l.bytes, r, g, b);
    return true;
}

bool EqualizeLuminanceInto(const GpImage& Source, const GpImage& Target, const TLuminanceWeights& Weights)
{
    IntoLocks l(Source, Target);
    if (!l.ok)
        return false;
    const ByteCounts c = CountBytes(l.source.data, l.bytes, false, true, Weights);
    const float n = float(l.source.data.Width) * float(l.source.data.Height);
    uint8_t m[256];
    // The curve comes from luminance but is looked up with the channel values, so greys stay grey.
    Bytes256(EqualizeMap(Fractions(c.luminance, n)), m);
    MapBytes(l.source.data, l.target.data, l.bytes, m, m, m);
    return true;
}

int ComputeHistogramsW(TKorGraphic* Graphic, TKorHistogram& Red, TKorHistogram& Green, TKorHistogram& Blue,
                       TKorHistogram& Luminance, const TLuminanceWeights& Weights)
{
    // Cleared before any check, so a return of 0 leaves four empty histograms, which the Levels
    // routines reject by size.
    Red.clear(), Green.clear(), Blue.clear(), Luminance.clear();
    if (!Graphic || Graphic->GetEmpty())
        return 0;
    const TGPPixelFormat format = Graphic->GetPixelFormat();
    const LevelClass cls = ClassOf(format);
    int levels = 0;
    switch (cls) {
    // Stays 32 for RGB565 too, although its green histogram has 64 entries. Take a channel's level
    // count from its histogram size, not from the returned number.
    case LevelClass::Colour16: levels = 32; break;
    case LevelClass::Bytes: levels = 256; break;
    case LevelClass::Grey16: case LevelClass::Words: levels = 65536; break;
    default: return 0;
    }
    Locked lock(Graphic->ImageHandle(), gp::ImageLockModeRead);
    if (!lock.ok)
        return 0;
    // Byte layouts are counted in bands; the remaining layouts go through the single loop below.
    if (cls == LevelClass::Bytes) {
        const ByteCounts c = CountBytes(lock.data, GetPixelFormatBits(format) / 8, true, true, Weights);
        const float n = float(lock.data.Width) * float(lock.data.Height);
        Red = Fractions(c.red, n), Green = Fractions(c.green, n), Blue = Fractions(c.blue, n);
        Luminance = Fractions(c.luminance, n);
        return levels;
    }
    // Counted in integers: a float stops counting at 2^24, which one level of a
    // 24-megapixel picture can pass.
    const size_t size = size_t(levels);
    // Six-bit green needs 64 counters. Luminance keeps 32 there, and Luma clamps to 31 whatever
    // green adds.
    std::vector<uint32_t> red(size), green(format == PixelFormat16bppRGB565 ? 64 : size), blue(size), luminance(size);
    const uint32_t w = lock.data.Width, h = lock.data.Height;
    const int bytes = GetPixelFormatBits(format) / 8;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = lock.Row(y);
        for (uint32_t x = 0; x < w; ++x) {
            int r, g, b;
            const uint8_t* p = row + size_t(x) * size_t(bytes);
            switch (cls) {
            case LevelClass::Colour16: {
                uint16_t v;
                // Copied out because row data is plain bytes; reading it through a uint16_t
                // pointer could break alignment or aliasing rules.
                std::memcpy(&v, p, 2);
                b = v & 31;
                // Red sits above a 6-bit green: 0x7BEF splits into red 15, green 31, blue 15. In
                // the 555 layouts below, both fields have 5 bits and the top bit is ignored.
                if (format == PixelFormat16bppRGB565)
                    g = (v >> 5) & 63, r = (v >> 11) & 31;
                else
                    g = (v >> 5) & 31, r = (v >> 10) & 31;
                break;
            }
            case LevelClass::Grey16: { // every histogram receives the grey value
                uint16_t v;
                std::memcpy(&v, p, 2);
                r = g = b = v;
                break;
            }
            case LevelClass::Bytes: b = p[0], g = p[1], r = p[2]; break;
            default: {
                // Words are stored blue, green, red. In 64-bit pixels the fourth word, alpha, is
                // skipped by the 8-byte step.
                uint16_t v[3];
                std::memcpy(v, p, 6);
                b = v[0], g = v[1], r = v[2];
                break;
            }
            }
            red[size_t(r)] += 1;
            green[size_t(g)] += 1;
            blue[size_t(b)] += 1;
            // Grey bypasses the weights, since weights that do not add up to 1 would move the
            // level.
            luminance[size_t(cls == LevelClass::Grey16 ? r : Luma(r, g, b, Weights, levels))] += 1;
        }
    }
    const float n = float(w) * float(h);
    for (auto [counts, hist] : {std::pair{&red, &Red}, std::pair{&green, &Green}, std::pair{&blue, &Blue},
                                std::pair{&luminance, &Luminance}}) {
        hist->resize(counts->size());
        for (size_t i = 0; i < counts->size(); ++i)
            (*hist)[i] = n > 0 ? float((*counts)[i]) / n : 0.f;
    }
    return levels;
}

int ComputeHistograms(TKorGraphic* Graphic, TKorHistogram& Red, TKorHistogram& Green, TKorHistogram& Blue,
                      TKorHistogram& Luminance)
{
    return ComputeHistogramsW(Graphic, Red, Green, Blue, Luminance, DefaultLuminanceWeights);
}

void FindUsedLevelRange(const TKorHistogram& Histogram, int Levels, int& High, int& Low)
{
    // Keeps both scans inside the histogram when the caller asks for more levels than it holds.
    Levels = std::min<int>(Levels, int(Histogram.size()));
    // Scans down from the top, and a single pixel is enough to stop it because its fraction is not
    // zero. An all-zero histogram ends with High at 0 and Low at Levels - 1, a negative range that
    // MakeStretchMap treats as nothing to stretch.
    High = std::max(Levels - 1, 0);
    while (High > 0 && Histogram[size_t(High)] == 0)
        --High;
    Low = 0;
    while (Low < Levels - 1 && Histogram[size_t(Low)] == 0)
        ++Low;
}

// Linear between the lowest and highest used level. For 256 levels used from 50 to 200, level 125
// gives 75 x 255 / 150 = 127.5, rounded to 128, while 50 gives 0 and 200 gives 255.
TKorLevelMap MakeStretchMap(const TKorHistogram& Histogram, int Levels)
{
    int high, low;
    FindUsedLevelRange(Histogram, Levels, high, low);
    const int range = high - low;
    // One used level only (or none): nothing to stretch, the channel stays as it is.
    if (range <= 0)
        return Identity(Levels);
    const int max = Levels - 1;
    // Padded with zeros to 256 entries for low level counts, so that the byte tables can be filled
    // without a size check.
    TKorLevelMap map(size_t(std::max(Levels, 256)), 0);
    for (int i = 0; i < Levels; ++i) {
        // Levels outside the used range matter when the map meets values other than those counted,
        // such as a luminance map applied to single channels.
        if (i < low) {
            map[size_t(i)] = 0;
        } else if (i > high) {
            map[size_t(i)] = uint16_t(max);
        } else {
            const float v = float(i - low) * float(max) / float(range);
            map[size_t(i)] = v < 0 ? 0 : v > float(max) ? uint16_t(max) : uint16_t(std::nearbyintf(v));
        }
    }
    return map;
}

void StretchRGBLevels(TKorGraphic* Graphic, std::unique_ptr<TKorGraphic>& Dest, const TKorHistogram& Red,
                      const TKorHistogram& Green, const TKorHistogram& Blue)
{
    // Refused before EnsureDest, so an empty Dest stays empty for layouts that ApplyMaps has no
    // routine for.
    if (!Graphic || Red.empty() || ClassOf(Graphic->GetPixelFormat()) == LevelClass::None ||
        ClassOf(Graphic->GetPixelFormat()) == LevelClass::Grey16)
        return;
    // Each map takes its size from its own histogram, so in RGB565 green stretches to 63 while red
    // and blue stretch to 31.
    const TKorLevelMap r = MakeStretchMap(Red, int(Red.size()));
    const TKorLevelMap g = MakeStretchMap(Green, int(Green.size()));
    const TKorLevelMap b = MakeStretchMap(Blue, int(Blue.size()));
    EnsureDest(Graphic, Dest);
    ApplyMaps(Graphic, Dest.get(), r, g, b);
}

void StretchRGB(TKorGraphic* Graphic, std::unique_ptr<TKorGraphic>& Dest)
{
    TKorHistogram r, g, b, l;
    // A zero result means an empty picture, an unhandled layout or a failed lock; Dest is then
    // left as it was.
    if (ComputeHistograms(Graphic, r, g, b, l))
        StretchRGBLevels(Graphic, Dest, r, g, b);
}

void StretchLuminanceLevels(TKorGraphic* Graphic, std::unique_ptr<TKorGraphic>& Dest, const TKorHistogram& Luminance)
{
    if (!Graphic || Luminance.empty())
        return;
    const TGPPixelFormat format = Graphic->GetPixelFormat();
    const LevelClass cls = ClassOf(format);
    // RGB565 is refused because its green has 64 levels and its red and blue 32, so one shared map
    // cannot fit the three channels.
    if (cls == LevelClass::None || cls == LevelClass::Grey16 || format == PixelFormat16bppRGB565)
        return;
    const TKorLevelMap map = MakeStretchMap(Luminance, int(Luminance.size()));
    EnsureDest(Graphic, Dest);
    ApplyMaps(Graphic, Dest.get(), map, map, map);
}

void StretchLuminance(TKorGraphic* Graphic, std::unique_ptr<TKorGraphic>& Dest, const TLuminanceWeights& Weights)
{
    TKorHistogram r, g, b, l;
    // The weights act here only, in the counting; the stretch itself works from the finished
    // histogram.
    if (ComputeHistogramsW(Graphic, r, g, b, l, Weights))
        StretchLuminanceLevels(Graphic, Dest, l);
}

// Equalisation works on 256-level histograms only: its maps have 256 entries and are
// applied to 24/32-bit destinations; other layouts are left as they are.
void EqualizeRGBLevels(TKorGraphic* Graphic, std::unique_ptr<TKorGraphic>& Dest, const TKorHistogram& Red,
                       const TKorHistogram& Green, const TKorHistogram& Blue)
{
    // The size test doubles as the layout test: ComputeHistogramsW gives 256 entries to the
    // 24/32-bit layouts alone.
    if (!Graphic || Red.size() != Green.size() || Red.size() != Blue.size() || Red.size() != 256)
        return;
    const TKorLevelMap r = EqualizeMap(Red), g = EqualizeMap(Green), b = EqualizeMap(Blue);
    EnsureDest(Graphic, Dest);
    ApplyLevelMaps24(Dest.get(), r, g, b);
}

void EqualizeRGB(TKorGraphic* Graphic, std::unique_ptr<TKorGraphic>& Dest)
{
    TKorHistogram r, g, b, l;
    if (ComputeHistograms(Graphic, r, g, b, l))
        EqualizeRGBLevels(Graphic, Dest, r, g, b);
}

void EqualizeLuminanceLevels(TKorGraphic* Graphic, std::unique_ptr<TKorGraphic>& Dest, const TKorHistogram& Luminance)
{
    // A histogram of any other length returns before a destination is created.
    if (!Graphic || Luminance.size() != 256)
        return;
    const TKorLevelMap map = EqualizeMap(Luminance);
    EnsureDest(Graphic, Dest);
    ApplyLevelMaps24(Dest.get(), map, map, map);
}

void EqualizeLuminance(TKorGraphic* Graphic, std::unique_ptr<TKorGraphic>& Dest, const TLuminanceWeights& Weights)
{
    TKorHistogram r, g, b, l;
    if (ComputeHistogramsW(Graphic, r, g, b, l, Weights))
        EqualizeLuminanceLevels(Graphic, Dest, l);
}

// Maps must hold 256 entries each, though a 5-bit field looks up just the first 32 and a 6-bit
// field the first 64.
void ApplyLevelMaps16(TKorGraphic* Dest, const TKorLevelMap& MapRed, const TKorLevelMap& MapGreen,
                      const TKorLevelMap& MapBlue)
{
    uint8_t r[256], g[256], b[256];
    for (int i = 0; i < 256; ++i)
        r[i] = uint8_t(MapRed[size_t(i)]), g[i] = uint8_t(MapGreen[size_t(i)]), b[i] = uint8_t(MapBlue[size_t(i)]);
    ForEachPixelRow(Dest, LevelClass::Colour16, [&](uint8_t* row, uint32_t width, TGPPixelFormat format) {
        for (uint32_t x = 0; x < width; ++x) {
            uint16_t v;
            std::memcpy(&v, row + 2 * size_t(x), 2);
            // The masks after the lookup keep each result inside its field; a red of 32 would
            // otherwise spill into the neighbouring bits. The 555 branch also carries the top bit
            // over, which is alpha in ARGB1555.
            if (format == PixelFormat16bppRGB565)
                v = uint16_t((r[(v >> 11) & 31] & 31) << 11 | (g[(v >> 5) & 63] & 63) << 5 | (b[v & 31] & 31));
            else
                v = uint16_t((v & 0x8000) | (r[(v >> 10) & 31] & 31) << 10 | (g[(v >> 5) & 31] & 31) << 5 |
                             (b[v & 31] & 31));
            std::memcpy(row + 2 * size_t(x), &v, 2);
        }
    });
}

void ApplyLevelMaps24(TKorGraphic* Dest, const TKorLevelMap& MapRed, const TKorLevelMap& MapGreen,
                      const TKorLevelMap& MapBlue)
{
    // Filled before Dest is checked, so the maps need 256 entries even when there is no
    // destination.
    uint8_t r[256], g[256], b[256];
    for (int i = 0; i < 256; ++i)
        r[i] = uint8_t(MapRed[size_t(i)]), g[i] = uint8_t(MapGreen[size_t(i)]), b[i] = uint8_t(MapBlue[size_t(i)]);
    if (!Dest || ClassOf(Dest->GetPixelFormat()) != LevelClass::Bytes)
        return;
    Dest->BeginUpdate();
    {
        Locked lock(Dest->ImageHandle(), gp::ImageLockModeRead | gp::ImageLockModeWrite);
        // Source and target are the same locked data here, which makes this an in-place rewrite
        // that keeps the fourth byte.
        if (lock.ok)
            MapBytes(lock.data, lock.data, lock.format == PixelFormat24bppRGB ? 3 : 4, r, g, b);
    }
    Dest->EndUpdate();
}

void ApplyLevelMaps48(TKorGraphic* Dest, const TKorLevelMap& MapRed, const TKorLevelMap& MapGreen,
                      const TKorLevelMap& MapBlue)
{
    // A 16-bit channel can hold any value up to 65535 and indexes the map directly, so shorter
    // maps are refused.
    if (MapRed.size() < 65536 || MapGreen.size() < 65536 || MapBlue.size() < 65536)
        return;
    ForEachPixelRow(Dest, LevelClass::Words, [&](uint8_t* row, uint32_t width, TGPPixelFormat format) {
        // A 64-bit pixel has a fourth word, which is stepped over and so keeps its value.
        const size_t step = format == PixelFormat48bppRGB ? 6 : 8;
        for (uint8_t* p = row; p < row + step * width; p += step) {
            uint16_t v[3];
            std::memcpy(v, p, 6);
            // The words lie in the order blue, green, red, hence the blue map for the first one.
            v[0] = MapBlue[v[0]], v[1] = MapGreen[v[1]], v[2] = MapRed[v[2]];
            std::memcpy(p, v, 6);
        }
    });
}
