#include "common/graphics/KorGraphicPixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <numeric>
#include <vector>

namespace gp = platform::imaging;

namespace {

bool IsRedEyeFormat(TGPPixelFormat f)
{
    return f == PixelFormat24bppRGB || f == PixelFormat32bppRGB || f == PixelFormat32bppARGB ||
           f == PixelFormat32bppPARGB;
}

uint8_t ClampByte(double v) { return uint8_t(std::clamp(std::nearbyint(v), 0.0, 255.0)); }

struct Lock {
    Lock(const GpImage& Image, const TGPRect& Rect, uint32_t Mode, TGPPixelFormat Format) : image(Image)
    {
        ok = image && gp::BitmapLockBits(image, &Rect, Mode, Format, &data) == gp::Ok;
    }
    ~Lock()
    {
        if (ok)
            gp::BitmapUnlockBits(image, &data);
    }
    uint8_t* At(int x, int y, int bytes) const
    {
        return static_cast<uint8_t*>(data.Scan0) + qsizetype(y) * data.Stride + qsizetype(x) * bytes;
    }
    GpImage image;
    TBitmapData data;
    bool ok = false;
};

// 8-connected fill from the start pixel; pending work first in, first out.
bool GrowRedEyeRegion(const Lock& Picture, int Bytes, int Width, int Height, int X, int Y, int Threshold,
                      std::vector<uint8_t>& Mask, int& Left, int& Top, int& Right, int& Bottom)
{
    const uint8_t* ref = Picture.At(X, Y, Bytes);
    const float rr = ref[2], rg = ref[1], rb = ref[0];
    const double limit = 3.0 * double(Threshold) * double(Threshold); // no overflow for any threshold
    auto accept = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= Width || y >= Height || Mask[size_t(y) * size_t(Width) + size_t(x)])
            return false;
        const uint8_t* p = Picture.At(x, y, Bytes);
        const float d = (p[2] - rr) * (p[2] - rr) + (p[1] - rg) * (p[1] - rg) + (p[0] - rb) * (p[0] - rb);
        if (double(std::nearbyint(d)) > limit)
            return false;
        Mask[size_t(y) * size_t(Width) + size_t(x)] = 255;
        Left = std::min(Left, x), Top = std::min(Top, y);
        Right = std::max(Right, x + 1), Bottom = std::max(Bottom, y + 1);
        return true;
    };
    Left = Right = X, Top = Bottom = Y;
    if (!accept(X, Y))
        return false;
    std::deque<TGPPoint> work{TGPPoint{X, Y}};
    while (!work.empty()) {
        const TGPPoint p = work.front();
        work.pop_front();
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if ((dx || dy) && accept(p.X + dx, p.Y + dy))
                    work.push_back(TGPPoint{p.X + dx, p.Y + dy});
    }
    return true;
}

// The hot row loops, compiled once more for AVX2 where the processor has it (not in the
// sanitizer builds, whose run-time the chosen clone would run before).
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define PIXEL_NO_CLONES
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PIXEL_NO_CLONES
#endif
#if defined(__x86_64__) && defined(__linux__) && !defined(PIXEL_NO_CLONES)
#define PIXEL_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PIXEL_CLONES
#endif

// Sum[i] += K x Src[i] over a row: plain loops the compiler turns into vector code.
PIXEL_CLONES void AddRow(int16_t* __restrict Sum, const uint8_t* __restrict Row, int32_t K, size_t Count)
{
    const int16_t k = int16_t(K);
    for (size_t i = 0; i < Count; ++i)
        Sum[i] = int16_t(Sum[i] + k * int16_t(Row[i]));
}
PIXEL_CLONES void AddRow(int32_t* __restrict Sum, const uint8_t* __restrict Row, int32_t K, size_t Count)
{
    for (size_t i = 0; i < Count; ++i)
        Sum[i] += K * int32_t(Row[i]);
}
PIXEL_CLONES void AddRow(int16_t* __restrict Sum, const int16_t* __restrict Row, int32_t K, size_t Count)
{
    const int16_t k = int16_t(K);
    for (size_t i = 0; i < Count; ++i)
        Sum[i] = int16_t(Sum[i] + k * Row[i]);
}
PIXEL_CLONES void AddRow(int32_t* __restrict Sum, const int32_t* __restrict Row, int32_t K, size_t Count)
{
    for (size_t i = 0; i < Count; ++i)
        Sum[i] += K * Row[i];
}

// Out = clamp(Sum div Divisor + Bias), the division truncating toward zero, in single
// precision: (|Sum| + 0.5) / Divisor lies at least 0.5 / Divisor from a whole number, far
// more than the rounding can move it for the sums allowed here (FloatResultFits).
PIXEL_CLONES void StoreRow(const int16_t* __restrict Sum, uint8_t* __restrict Out, size_t Count, float Inverse,
                           int32_t Bias)
{
    for (size_t i = 0; i < Count; ++i) {
        const int32_t s = Sum[i];
        const int32_t q0 = int32_t((float(s < 0 ? -s : s) + 0.5f) * Inverse);
        const int32_t q = (s < 0 ? -q0 : q0) + Bias;
        Out[i] = uint8_t(q < 0 ? 0 : q > 255 ? 255 : q);
    }
}
PIXEL_CLONES void StoreRow(const int32_t* __restrict Sum, uint8_t* __restrict Out, size_t Count, float Inverse,
                           int32_t Bias)
{
    for (size_t i = 0; i < Count; ++i) {
        const int32_t s = Sum[i];
        const int32_t q0 = int32_t((float(s < 0 ? -s : s) + 0.5f) * Inverse);
        const int32_t q = (s < 0 ? -q0 : q0) + Bias;
        Out[i] = uint8_t(q < 0 ? 0 : q > 255 ? 255 : q);
    }
}

// Out = clamp(sum div Divisor + Bias) for every sum a kernel can give, for kernels whose
// sums are too large for the single-precision form.
struct ResultTable {
    ResultTable(const int32_t* Weights, int Count, int32_t Divisor, int32_t Bias)
    {
        long long low = 0, high = 0;
        for (int i = 0; i < Count; ++i)
            (Weights[i] < 0 ? low : high) += 255LL * Weights[i];
        min = int(low);
        values.resize(size_t(high - low + 1));
        for (long long s = low; s <= high; ++s)
            values[size_t(s - low)] = uint8_t(std::clamp<long long>(s / Divisor + Bias, 0, 255));
    }
    uint8_t operator()(int Sum) const { return values[size_t(Sum - min)]; }
    int min;
    std::vector<uint8_t> values;
};

// Whether StoreRow gives the exact result: every sum below 2^21 and every result that is
// not clamped away close enough to zero (see StoreRow).
bool FloatResultFits(long long Span, int32_t Divisor, int32_t Bias)
{
    return Span < (1LL << 21) && Divisor > 0 && Divisor <= 4096 && Bias >= -255 && Bias <= 255;
}

// Factors v (rows) and h (columns) with Weights = v x h, when the kernel has them.
template <int N>
bool Separate(const int32_t* Weights, int32_t* V, int32_t* H)
{
    int base = -1;
    for (int i = 0; i < N * N && base < 0; ++i)
        if (Weights[i])
            base = i / N;
    if (base < 0)
        return false;
    int32_t g = 0;
    for (int x = 0; x < N; ++x)
        g = std::gcd(g, Weights[base * N + x]);
    int first = -1;
    for (int x = 0; x < N; ++x) {
        H[x] = Weights[base * N + x] / g;
        if (first < 0 && H[x])
            first = x;
    }
    for (int y = 0; y < N; ++y) {
        if (Weights[y * N + first] % H[first])
            return false;
        V[y] = Weights[y * N + first] / H[first];
        for (int x = 0; x < N; ++x)
            if (Weights[y * N + x] != V[y] * H[x])
                return false;
    }
    return true;
}

// Everything a convolution over the rows needs, fixed before the bands run.
struct ConvolutionJob {
    int N = 3;
    int W = 0, H = 0;
    int Bytes = 3, Channels = 3;
    size_t RowBytes = 0; // W x Bytes
    size_t Padded = 0;   // a row with N / 2 repeated edge pixels on both sides
    const uint8_t* Source = nullptr;
    int SourceStride = 0;
    uint8_t* Target = nullptr;
    int TargetStride = 0;
    const int32_t* Weights = nullptr;
    bool Separable = false;
    int32_t V[5] = {}, Hf[5] = {};
    bool Narrow = false;   // every partial sum fits 16 bits: twice the lanes
    bool FloatOut = false; // StoreRow, else the table
    float Inverse = 1;
    int32_t Bias = 0;
    const ResultTable* Table = nullptr;
    // In place: the rows around each band's edges as they were before any band wrote,
    // for the bands beside them (BoundaryRows from BoundaryFirst[b]).
    std::vector<int> BandStart;
    std::vector<int> BoundaryFirst;
    std::vector<uint8_t> Boundary;
    int BoundaryRows = 0;
};

// The source row y: from the saved edge rows of the band's neighbours when working in
// place and y lies outside the band, else from the picture.
const uint8_t* SourceRow(const ConvolutionJob& J, int Band, int Y)
{
    if (J.Source == J.Target && (Y < J.BandStart[size_t(Band)] || Y >= J.BandStart[size_t(Band) + 1])) {
        const int b = Y < J.BandStart[size_t(Band)] ? Band : Band + 1; // the boundary above or below
        const int first = J.BoundaryFirst[size_t(b)];
        return J.Boundary.data() + (size_t(b) * size_t(J.BoundaryRows) + size_t(Y - first)) * J.RowBytes;
    }
    return J.Source + qsizetype(Y) * J.SourceStride;
}

// The rows of one band, each source row copied once into a small ring with its edges
// repeated, so that every tap is a plain offset and the sums run over whole rows.
template <int N, class Acc>
void ConvolveBand(const ConvolutionJob& J, int Band)
{
    constexpr int R = N / 2;
    const int begin = J.BandStart[size_t(Band)], end = J.BandStart[size_t(Band) + 1];
    const size_t rowBytes = J.RowBytes, bytes = size_t(J.Bytes);
    std::vector<Acc> acc(rowBytes);
    std::vector<uint8_t> ring(J.Padded * N);
    int ringRow[N];
    std::fill(ringRow, ringRow + N, -1);
    // Separable kernels: each input row filtered along the row once, kept for the N
    // output rows that use it.
    std::vector<Acc> filtered(J.Separable ? rowBytes * N : 0);
    int filteredRow[N];
    std::fill(filteredRow, filteredRow + N, -1);
    std::vector<uint8_t> out(J.Channels == J.Bytes ? 0 : rowBytes);
    auto padded = [&](int source) -> const uint8_t* {
        uint8_t* row = ring.data() + size_t(source % N) * J.Padded;
        if (ringRow[source % N] != source) {
            const uint8_t* src = SourceRow(J, Band, source);
            std::memcpy(row + size_t(R) * bytes, src, rowBytes);
            for (int k = 0; k < R; ++k) {
                std::memcpy(row + size_t(k) * bytes, src, bytes);
                std::memcpy(row + size_t(R + J.W + k) * bytes, src + rowBytes - bytes, bytes);
            }
            ringRow[source % N] = source;
        }
        return row;
    };
    for (int y = begin; y < end; ++y) {
        std::fill(acc.begin(), acc.end(), Acc(0));
        for (int ky = 0; ky < N; ++ky) {
            const int source = std::clamp(y + ky - R, 0, J.H - 1);
            if (J.Separable) {
                if (!J.V[ky])
                    continue;
                Acc* f = filtered.data() + size_t(source % N) * rowBytes;
                if (filteredRow[source % N] != source) {
                    const uint8_t* row = padded(source);
                    std::fill(f, f + rowBytes, Acc(0));
                    for (int kx = 0; kx < N; ++kx)
                        if (J.Hf[kx])
                            AddRow(f, row + size_t(kx) * bytes, J.Hf[kx], rowBytes);
                    filteredRow[source % N] = source;
                }
                AddRow(acc.data(), f, J.V[ky], rowBytes);
                continue;
            }
            const uint8_t* row = nullptr;
            for (int kx = 0; kx < N; ++kx)
                if (const int32_t k = J.Weights[ky * N + kx]) {
                    if (!row)
                        row = padded(source);
                    AddRow(acc.data(), row + size_t(kx) * bytes, k, rowBytes);
                }
        }
        uint8_t* target = J.Target + qsizetype(y) * J.TargetStride;
        // 32bppRGB: the fourth byte is left as it is (so it is copied from the source).
        uint8_t* result = J.Channels == J.Bytes ? target : out.data();
        if (J.FloatOut)
            StoreRow(acc.data(), result, rowBytes, J.Inverse, J.Bias);
        else
            for (size_t i = 0; i < rowBytes; ++i)
                result[i] = (*J.Table)(int(acc[i]));
        if (result != target) {
            const uint8_t* src = J.Source + qsizetype(y) * J.SourceStride;
            if (J.Source == J.Target)
                src = padded(y) + size_t(R) * bytes; // the row as it was
            for (size_t i = 0; i < rowBytes; i += 4)
                target[i] = result[i], target[i + 1] = result[i + 1], target[i + 2] = result[i + 2],
                target[i + 3] = src[i + 3];
        }
    }
}

template <int N>
void Convolve(const TBitmapData& Source, TBitmapData& Target, const int32_t* Weights, int32_t Divisor, int32_t Bias)
{
    constexpr int R = N / 2;
    const int w = int(Target.Width), h = int(Target.Height);
    if (w <= 1 || h <= 1 || Divisor == 0 || int(Source.Width) != w || int(Source.Height) != h ||
        Source.PixelFormat != Target.PixelFormat)
        return;
    ConvolutionJob j;
    j.N = N;
    j.W = w, j.H = h;
    switch (Target.PixelFormat) {
    case PixelFormat24bppRGB: j.Bytes = 3, j.Channels = 3; break;
    case PixelFormat32bppRGB: j.Bytes = 4, j.Channels = 3; break;
    case PixelFormat32bppARGB: case PixelFormat32bppPARGB: j.Bytes = 4, j.Channels = 4; break;
    default: return;
    }
    // Kernels far beyond the filters' own would make the table huge: they are not run.
    long long span = 0;
    for (int i = 0; i < N * N; ++i)
        span += 255LL * std::abs(Weights[i]);
    if (span > (1 << 24))
        return;
    j.Separable = Separate<N>(Weights, j.V, j.Hf);
    long long rowSpan = 0;
    for (int x = 0; j.Separable && x < N; ++x)
        rowSpan += 255LL * std::abs(j.Hf[x]);
    j.Narrow = span <= 32767 && rowSpan <= 32767;
    j.FloatOut = FloatResultFits(span, Divisor, Bias);
    j.Inverse = 1.0f / float(Divisor);
    j.Bias = Bias;
    std::unique_ptr<ResultTable> table;
    if (!j.FloatOut)
        table = std::make_unique<ResultTable>(Weights, N * N, Divisor, Bias);
    j.Table = table.get();
    j.Weights = Weights;
    j.RowBytes = size_t(w) * size_t(j.Bytes);
    j.Padded = (size_t(w + 2 * R) * size_t(j.Bytes) + 3) & ~size_t(3);
    j.Source = static_cast<const uint8_t*>(Source.Scan0);
    j.SourceStride = Source.Stride;
    j.Target = static_cast<uint8_t*>(Target.Scan0);
    j.TargetStride = Target.Stride;
    // Bands of their own, so that working in place knows their edges: a few per thread.
    const int bands = std::max(1, std::min(h / std::max(1, 2 * N), gp::BandThreads() * 4));
    for (int b = 0; b <= bands; ++b)
        j.BandStart.push_back(int(int64_t(h) * b / bands));
    if (j.Source == j.Target) {
        // Each band edge: the R rows above it and the R rows from it, before any band writes.
        j.BoundaryRows = 2 * R;
        j.BoundaryFirst.assign(size_t(bands) + 1, 0);
        j.Boundary.resize(size_t(bands + 1) * size_t(j.BoundaryRows) * j.RowBytes);
        for (int b = 0; b <= bands; ++b) {
            const int first = j.BandStart[size_t(b)] - R;
            j.BoundaryFirst[size_t(b)] = first;
            for (int k = 0; k < j.BoundaryRows; ++k) {
                const int y = std::clamp(first + k, 0, h - 1);
                std::memcpy(j.Boundary.data() + (size_t(b) * size_t(j.BoundaryRows) + size_t(k)) * j.RowBytes,
                            j.Source + qsizetype(y) * j.SourceStride, j.RowBytes);
            }
        }
    }
    const int64_t perBand = int64_t(j.RowBytes) * N * N * (h / bands + 1);
    gp::ForEachBand(bands, perBand, [&](int first, int last) {
        for (int b = first; b < last; ++b) {
            if (j.Narrow)
                ConvolveBand<N, int16_t>(j, b);
            else
                ConvolveBand<N, int32_t>(j, b);
        }
    });
}

} // namespace

float RedEyeRedness(uint8_t R, uint8_t G, uint8_t B, int Bias)
{
    const float r = R, g = G, b = B;
    const float l = r * 0.222f + g * 0.7067f + b * 0.0713f;
    return (r * r / (g * g + b * b + float(Bias))) * l / 255.0f;
}

bool CorrectRedEye(TKorGraphic* Graphic, int Threshold, int Brightness, int X, int Y, TGPRect& Area)
{
    Area = TGPRect();
    if (!Graphic || Graphic->GetEmpty())
        return false;
    const GpImage image = Graphic->ImageHandle();
    TGPPixelFormat format = 0;
    uint32_t uw = 0, uh = 0;
    if (gp::GetImagePixelFormat(image, format) != gp::Ok || !IsRedEyeFormat(format))
        return false;
    gp::GetImageWidth(image, uw);
    gp::GetImageHeight(image, uh);
    const int width = int(uw), height = int(uh);
    if (X < 0 || Y < 0 || X >= width || Y >= height)
        return false;
    const int bytes = format == PixelFormat24bppRGB ? 3 : 4;
    std::vector<uint8_t> first(size_t(width) * size_t(height), 0);
    int left, top, right, bottom;
    {
        Lock picture(image, TGPRect{0, 0, width, height}, gp::ImageLockModeRead, format);
        if (!picture.ok)
            return false;
        GrowRedEyeRegion(picture, bytes, width, height, X, Y, Threshold, first, left, top, right, bottom);
    }
    left = std::max(left - 4, 0), top = std::max(top - 4, 0);
    right = std::min(right + 4, width - 1), bottom = std::min(bottom + 4, height - 1);
    Area = TGPRect{left, top, right - left, bottom - top};
    const int aw = Area.Width, ah = Area.Height;
    if (aw < 3 || ah < 3)
        return true; // no interior pixel to change
    // Soft edge around the accepted pixels, then the blend mask without the outer ring.
    std::vector<uint8_t> soft(size_t(aw) * size_t(ah), 0), blend(soft.size(), 0);
    auto raise = [&](int x, int y, uint8_t v) {
        uint8_t& m = soft[size_t(y) * size_t(aw) + size_t(x)];
        m = std::max(m, v);
    };
    for (int y = 1; y < ah - 1; ++y)
        for (int x = 1; x < aw - 1; ++x)
            if (first[size_t(top + y) * size_t(width) + size_t(left + x)] == 255) {
                raise(x, y, 255);
                raise(x - 1, y, 218), raise(x + 1, y, 218), raise(x, y - 1, 218), raise(x, y + 1, 218);
                raise(x - 1, y - 1, 192), raise(x + 1, y - 1, 192), raise(x - 1, y + 1, 192), raise(x + 1, y + 1, 192);
            }
    for (int y = 1; y < ah - 1; ++y)
        for (int x = 1; x < aw - 1; ++x)
            blend[size_t(y) * size_t(aw) + size_t(x)] = soft[size_t(y) * size_t(aw) + size_t(x)];
    Lock work(image, Area, gp::ImageLockModeRead | gp::ImageLockModeWrite, format);
    if (!work.ok)
        return false;
    for (int y = 1; y < ah - 1; ++y)
        for (int x = 1; x < aw - 1; ++x) {
            const int m = blend[size_t(y) * size_t(aw) + size_t(x)];
            if (!m)
                continue;
            uint8_t* p = work.At(x, y, bytes);
            double c3[3] = {double(p[0]), double(p[1]), double(p[2])};
            if (m < 255) {
                int n = 1;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        if (!dx && !dy)
                            continue;
                        const int mn = blend[size_t(y + dy) * size_t(aw) + size_t(x + dx)];
                        if (mn == 0 || mn >= m)
                            continue;
                        const uint8_t* q = work.At(x + dx, y + dy, bytes);
                        c3[0] += q[0], c3[1] += q[1], c3[2] += q[2];
                        ++n;
                    }
                for (double& v : c3)
                    v = std::nearbyint(v / n);
            }
            const double alpha = m / 255.0;
            const double v = std::max(c3[0], c3[1]);
            const double c = (v + Brightness * alpha) * alpha;
            for (int k = 0; k < 3; ++k)
                p[k] = ClampByte((1 - alpha) * c3[k] + c);
        }
    return true;
}

namespace {
// A 32-bit ARGB picture of Source's size with Source drawn on it.
std::unique_ptr<TKorGraphic> ArgbCopy(TKorGraphic* Source, bool PixelUnit)
{
    auto copy = TKorGraphic::CreateNew(Source->GetWidth(), Source->GetHeight(), PixelFormat32bppARGB);
    auto canvas = TKorCanvas::CreateForGraphic(copy.get());
    if (PixelUnit)
        canvas->SetPageUnit(gp::UnitPixel);
    canvas->DrawImageRectI(Source, 0, 0, Source->GetWidth(), Source->GetHeight());
    canvas.reset();
    return copy;
}
} // namespace

void ApplyMaskToAlpha(TKorGraphic* Target, TKorGraphic* Mask)
{
    if (!Target || !Mask || Target->GetEmpty() || Mask->GetEmpty())
        return;
    if (Target->GetPixelFormat() != PixelFormat32bppARGB) {
        auto copy = ArgbCopy(Target, false);
        GpImage image = copy->GetImageHandle(true);
        copy->DetachImage();
        Target->SetImageHandle(true, image);
    }
    std::unique_ptr<TKorGraphic> ownCopy;
    TKorGraphic* mask = Mask;
    if (Mask->GetPixelFormat() != PixelFormat32bppARGB) {
        ownCopy = ArgbCopy(Mask, true);
        mask = ownCopy.get();
    }
    const int w = std::min(Target->GetWidth(), mask->GetWidth());
    const int h = std::min(Target->GetHeight(), mask->GetHeight());
    if (w <= 0 || h <= 0)
        return;
    Lock target(Target->ImageHandle(), TGPRect{0, 0, w, h}, gp::ImageLockModeRead | gp::ImageLockModeWrite,
                PixelFormat32bppARGB);
    Lock source(mask->ImageHandle(), TGPRect{0, 0, w, h}, gp::ImageLockModeRead, PixelFormat32bppARGB);
    if (!target.ok || !source.ok)
        return;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* m = source.At(x, y, 4);
            const float l = float(m[0]) * 0.0713f + float(m[1]) * 0.7067f + float(m[2]) * 0.222f;
            target.At(x, y, 4)[3] = uint8_t(std::clamp(std::nearbyintf(l), 0.0f, 255.0f));
        }
}

void Convolve3x3(TBitmapData& Buffer, const TConvolutionKernel3x3& Kernel)
{
    Convolve<3>(Buffer, Buffer, Kernel.Weights, Kernel.Divisor, Kernel.Bias);
}

void Convolve5x5(TBitmapData& Buffer, const TConvolutionKernel5x5& Kernel)
{
    Convolve<5>(Buffer, Buffer, Kernel.Weights, Kernel.Divisor, Kernel.Bias);
}

void Convolve3x3Into(const TBitmapData& Source, TBitmapData& Target, const TConvolutionKernel3x3& Kernel)
{
    Convolve<3>(Source, Target, Kernel.Weights, Kernel.Divisor, Kernel.Bias);
}

void Convolve5x5Into(const TBitmapData& Source, TBitmapData& Target, const TConvolutionKernel5x5& Kernel)
{
    Convolve<5>(Source, Target, Kernel.Weights, Kernel.Divisor, Kernel.Bias);
}
