#include "common/graphics/KorGraphicPixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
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

// One output row; Bytes and Channels fixed at compile time so the sums stay in registers.
// Out = clamp(sum div Divisor + Bias) for every sum a kernel can give, so the pixel loop
// does no division.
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

// Sum[i] += K x Src[i] over a row: plain loops the compiler turns into vector code.
template <class Acc, class Src>
void AddRow(Acc* __restrict Sum, const Src* __restrict Row, int32_t K, size_t Count)
{
    const Acc k = Acc(K);
    for (size_t i = 0; i < Count; ++i)
        Sum[i] = Acc(Sum[i] + k * Acc(Row[i]));
}

// The rows Begin..End of the result, from the padded copy of the input. Acc holds every
// partial sum the kernel can give (16 bits when it is small enough, twice the lanes).
template <int N, class Acc>
void ConvolveBand(int Begin, int End, int H, int Bytes, int Channels, size_t RowBytes, size_t Padded,
                  const uint8_t* Copy, uint8_t* Base, int Stride, const int32_t* Weights, bool Separable,
                  const int32_t* V, const int32_t* Hf, const ResultTable& Result)
{
    constexpr int R = N / 2;
    std::vector<Acc> acc(RowBytes);
    // Separable kernels: each input row filtered along the row once, kept for the N
    // output rows that use it.
    std::vector<Acc> ring(Separable ? RowBytes * N : 0);
    int ringRow[N];
    std::fill(ringRow, ringRow + N, -1);
    for (int y = Begin; y < End; ++y) {
        std::fill(acc.begin(), acc.end(), Acc(0));
        for (int ky = 0; ky < N; ++ky) {
            const int source = std::clamp(y + ky - R, 0, H - 1);
            const uint8_t* row = Copy + size_t(source) * Padded;
            if (Separable) {
                if (!V[ky])
                    continue;
                Acc* filtered = ring.data() + size_t(source % N) * RowBytes;
                if (ringRow[source % N] != source) {
                    std::fill(filtered, filtered + RowBytes, Acc(0));
                    for (int kx = 0; kx < N; ++kx)
                        if (Hf[kx])
                            AddRow(filtered, row + size_t(kx) * size_t(Bytes), Hf[kx], RowBytes);
                    ringRow[source % N] = source;
                }
                AddRow(acc.data(), filtered, V[ky], RowBytes);
                continue;
            }
            for (int kx = 0; kx < N; ++kx)
                if (const int32_t k = Weights[ky * N + kx])
                    AddRow(acc.data(), row + size_t(kx) * size_t(Bytes), k, RowBytes);
        }
        uint8_t* out = Base + qsizetype(y) * Stride;
        if (Channels == Bytes) {
            for (size_t i = 0; i < RowBytes; ++i)
                out[i] = Result(acc[i]);
        } else {
            // 32bppRGB: the fourth byte is left as it is.
            for (size_t i = 0; i < RowBytes; i += 4)
                out[i] = Result(acc[i]), out[i + 1] = Result(acc[i + 1]), out[i + 2] = Result(acc[i + 2]);
        }
    }
}

template <int N>
void Convolve(TBitmapData& Buffer, const int32_t* Weights, int32_t Divisor, int32_t Bias)
{
    constexpr int R = N / 2;
    const int w = int(Buffer.Width), h = int(Buffer.Height);
    if (w <= 1 || h <= 1 || Divisor == 0)
        return;
    int bytes, channels;
    switch (Buffer.PixelFormat) {
    case PixelFormat24bppRGB: bytes = 3, channels = 3; break;
    case PixelFormat32bppRGB: bytes = 4, channels = 3; break;
    case PixelFormat32bppARGB: case PixelFormat32bppPARGB: bytes = 4, channels = 4; break;
    default: return;
    }
    // Kernels far beyond the filters' own would make the table huge: they are not run.
    long long span = 0;
    for (int i = 0; i < N * N; ++i)
        span += 255LL * std::abs(Weights[i]);
    if (span > (1 << 24))
        return;
    const ResultTable result(Weights, N * N, Divisor, Bias);
    int32_t v[N], hf[N];
    const bool separable = Separate<N>(Weights, v, hf);
    long long rowSpan = 0;
    for (int x = 0; separable && x < N; ++x)
        rowSpan += 255LL * std::abs(hf[x]);
    // Every partial sum, also of the filtered rows, fits 16 bits: twice the lanes.
    const bool narrow = span <= 32767 && rowSpan <= 32767;
    // The copy of the input, each row widened by R repeated edge pixels on both sides, so
    // every tap is a plain offset and the sums run over whole rows.
    const size_t rowBytes = size_t(w) * size_t(bytes);
    const size_t padded = (size_t(w + 2 * R) * size_t(bytes) + 3) & ~size_t(3);
    std::vector<uint8_t> copy(padded * size_t(h));
    auto* base = static_cast<uint8_t*>(Buffer.Scan0);
    gp::ForEachBand(h, int64_t(rowBytes), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            uint8_t* row = copy.data() + size_t(y) * padded;
            const uint8_t* src = base + qsizetype(y) * Buffer.Stride;
            std::memcpy(row + size_t(R) * size_t(bytes), src, rowBytes);
            for (int k = 0; k < R; ++k) {
                std::memcpy(row + size_t(k) * size_t(bytes), src, size_t(bytes));
                std::memcpy(row + size_t(R + w + k) * size_t(bytes), src + rowBytes - size_t(bytes), size_t(bytes));
            }
        }
    });
    gp::ForEachBand(h, int64_t(rowBytes) * N * N, [&](int begin, int end) {
        if (narrow)
            ConvolveBand<N, int16_t>(begin, end, h, bytes, channels, rowBytes, padded, copy.data(), base,
                                     Buffer.Stride, Weights, separable, v, hf, result);
        else
            ConvolveBand<N, int32_t>(begin, end, h, bytes, channels, rowBytes, padded, copy.data(), base,
                                     Buffer.Stride, Weights, separable, v, hf, result);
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
    Convolve<3>(Buffer, Kernel.Weights, Kernel.Divisor, Kernel.Bias);
}

void Convolve5x5(TBitmapData& Buffer, const TConvolutionKernel5x5& Kernel)
{
    Convolve<5>(Buffer, Kernel.Weights, Kernel.Divisor, Kernel.Bias);
}
