/*
 * Keeps pictures as Image objects: opens them from bytes, files, streams or a QImage, lends out
 * their pixels, and copies, turns, shrinks and saves them. Opening encoded data parses header and
 * properties; EnsurePixels decodes on first need and remembers the outcome. Layouts meet in
 * ReadPixels and WritePixels, which pass through straight ARGB. Pixel functions take the image's
 * mutex and call EnsurePixels before using Row, while ConvertImage, ToQImage and FromQImage leave
 * that to their callers. Edits end with MarkChanged, which drops the outdated encoded bytes. Large
 * pixel blocks are recycled through one shared pool.
 */
#include "platform/imaging/Imaging.h"

#include "platform/imaging/EncodedFile.h"
#include "platform/imaging/ImagingInternal.h"

#include <QIODevice>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include <unistd.h>

namespace platform::imaging {

namespace {
std::atomic<int> startCount{0};

// Alpha sits in the top byte and blue in the lowest; the cast to uint8_t cuts off the channels
// above. 0x80FF4020 gives A 0x80, R 0xFF, G 0x40 and B 0x20.
inline uint8_t A(ARGB c) { return uint8_t(c >> 24); }
inline uint8_t R(ARGB c) { return uint8_t(c >> 16); }
inline uint8_t G(ARGB c) { return uint8_t(c >> 8); }
inline uint8_t B(ARGB c) { return uint8_t(c); }
// Nothing is masked, so each argument must already lie in 0..255; a larger one would spill into
// the channel above it.
inline ARGB MakeARGB(int a, int r, int g, int b) { return (ARGB(a) << 24) | (ARGB(r) << 16) | (ARGB(g) << 8) | ARGB(b); }
// Reads the low byte first, one byte at a time, so neither the alignment of p nor the byte order
// of the host matters.
inline uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline void Put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
// Rounds 0..65535 to 0..255. It exactly undoes the widening by 257 in WritePixels: 128 becomes
// 32896, and (32896 + 128) / 257 is 128 again.
inline uint8_t Narrow16(uint16_t v) { return uint8_t((v + 128) / 257); }

} // namespace

void Startup() { ++startCount; }
void Shutdown()
{
    if (startCount > 0)
        --startCount;
}

int PixelFormatBits(PixelFormat format)
{
    // Bits 8 to 15 of a format value hold its bits per pixel: 0x20 there means 32. An unknown
    // format yields 0, which makes StrideFor return 0 as well.
    return IsKnownPixelFormat(format) ? (format >> 8) & 0xFF : 0;
}

bool IsKnownPixelFormat(PixelFormat format)
{
    // Lists the layouts that ReadPixels and WritePixels have a case for. A format added here needs
    // a case in both, otherwise it passes the checks and its pixels are read as zero and not
    // written.
    switch (format) {
    case PixelFormat1bppIndexed: case PixelFormat4bppIndexed: case PixelFormat8bppIndexed:
    case PixelFormat16bppGrayScale: case PixelFormat16bppRGB555: case PixelFormat16bppRGB565:
    case PixelFormat16bppARGB1555: case PixelFormat24bppRGB: case PixelFormat32bppRGB:
    case PixelFormat32bppARGB: case PixelFormat32bppPARGB: case PixelFormat48bppRGB:
    case PixelFormat64bppARGB: case PixelFormat64bppPARGB:
        return true;
    default:
        return false;
    }
}

int StrideFor(int width, PixelFormat format)
{
    // Rows are padded to whole 32-bit words. Five pixels at 24 bits are 120 bits, (120 + 31) / 32
    // = 4 words, so 16 bytes of which 15 are used. The product is taken in 64 bits because a wide
    // row in bits can exceed an int.
    int64_t bitsPerRow = int64_t(width) * PixelFormatBits(format);
    return int(((bitsPerRow + 31) / 32) * 4);
}

void SetDefaultPalette(Image& image)
{
    // A format without a palette leaves here with an empty one.
    image.palette.clear();
    image.paletteFlags = 0;
    if (image.format == PixelFormat1bppIndexed) {
        image.palette = {0xFF000000, 0xFFFFFFFF};
    } else if (image.format == PixelFormat4bppIndexed || image.format == PixelFormat8bppIndexed) {
        static const ARGB vga[16] = {0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080,
                                     0xFF008080, 0xFF808080, 0xFFC0C0C0, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
                                     0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};
        image.palette.assign(vga, vga + 16);
        if (image.format == PixelFormat8bppIndexed) {
            image.paletteFlags = PaletteFlagsHalftone;
            // A colour cube with six levels per channel, 51 apart, behind the 16 fixed colours.
            // The entry for levels r, g, b lands at 16 + 36r + 6g + b, so pure red (5, 0, 0) is
            // entry 196.
            for (int r = 0; r < 6; ++r)
                for (int g = 0; g < 6; ++g)
                    for (int b = 0; b < 6; ++b)
                        image.palette.push_back(MakeARGB(255, r * 51, g * 51, b * 51));
            while (image.palette.size() < 256) {
                // The fixed colours and the cube fill 16 + 216 = 232 entries, so i runs from 0 to
                // 23 and the greys from 8 to 238 in steps of 10.
                int i = int(image.palette.size()) - 232; // 24 greys
                int v = 8 + i * 10;
                image.palette.push_back(MakeARGB(255, v, v, v));
            }
        }
    }
}

// ---- pixel memory ----------------------------------------------------------------------

namespace {

// Released blocks of at least MinPooled bytes, kept for the next pictures: a few, and no
// more bytes than about three decoded 24-megapixel pictures.
constexpr size_t MinPooled = size_t(1) << 20;
// Bounds the sum of the capacities kept in the pool, not the memory of pictures in use.
constexpr size_t MaxPooledBytes = size_t(224) << 20;
// A short list also keeps the linear search in Take cheap.
constexpr size_t MaxPooledBlocks = 6;

// capacity is the size the block was obtained with from malloc, which can be larger than the
// picture that last used it.
struct PooledBlock {
    uint8_t* data;
    size_t capacity;
};

// Owns the blocks on its list and nothing else: Take passes ownership to the caller and Give
// passes it back. The list runs from the oldest block to the newest, and the mutex covers both the
// list and the byte count.
class BlockPool {
public:
    ~BlockPool()
    {
        for (const PooledBlock& b : blocks_)
            std::free(b.data);
    }
    // The smallest kept block that holds size bytes without wasting more than half of it.
    uint8_t* Take(size_t size, size_t& capacity)
    {
        std::lock_guard guard(mutex_);
        // best equal to the list size means nothing found yet. For a request of 10 MB a 15 MB
        // block fits, as half of it is no more than 10, while a 24 MB block is left for something
        // larger.
        size_t best = blocks_.size();
        for (size_t i = 0; i < blocks_.size(); ++i)
            if (blocks_[i].capacity >= size && blocks_[i].capacity / 2 <= size &&
                (best == blocks_.size() || blocks_[i].capacity < blocks_[best].capacity))
                best = i;
        if (best == blocks_.size())
            return nullptr;
        // Copied before erase, which would invalidate a reference into the vector. Erasing in
        // place keeps the order by age that Give relies on.
        PooledBlock b = blocks_[best];
        blocks_.erase(blocks_.begin() + ptrdiff_t(best));
        bytes_ -= b.capacity;
        capacity = b.capacity;
        return b.data;
    }
    // Takes over the block in every case: it is either kept or freed, and the caller must not
    // touch it afterwards.
    void Give(uint8_t* data, size_t capacity)
    {
        {
            // The inner scope releases the lock before a rejected block goes to free below, so
            // other threads do not wait for that.
            std::lock_guard guard(mutex_);
            // A block larger than the whole budget is turned away here; otherwise the loop would
            // empty the pool and still find no room for it.
            if (capacity >= MinPooled && capacity <= MaxPooledBytes) {
                // The oldest blocks make room for the newest.
                while (!blocks_.empty() && (blocks_.size() >= MaxPooledBlocks || bytes_ + capacity > MaxPooledBytes)) {
                    std::free(blocks_.front().data);
                    bytes_ -= blocks_.front().capacity;
                    blocks_.erase(blocks_.begin());
                }
                blocks_.push_back({data, capacity});
                bytes_ += capacity;
                return;
            }
        }
        std::free(data);
    }

private:
    std::mutex mutex_;
    std::vector<PooledBlock> blocks_;
    // Sum of the capacities in blocks_; it has to change together with the list.
    size_t bytes_ = 0;
};

BlockPool& Pool()
{
    // Constructed on first use; the language guarantees that threads arriving together get one
    // fully built pool.
    static BlockPool pool;
    return pool;
}

} // namespace

// Gives the buffer the wanted size with undefined content: the early return keeps the old bytes,
// and a pooled block still holds an earlier picture. Use assign when the content matters.
void PixelBuffer::allocate(size_t size)
{
    if (size == size_ && data_)
        return;
    // The old block goes back first, so the pool may offer it again and old and new memory need
    // not exist side by side.
    clear();
    if (size == 0)
        return;
    // Take changes capacity only when it finds a block, so this value stands for a fresh one.
    size_t capacity = size;
    uint8_t* block = size >= MinPooled ? Pool().Take(size, capacity) : nullptr;
    if (!block) {
        block = static_cast<uint8_t*>(std::malloc(size));
        // The buffer is already empty at this point, so throwing leaves it consistent.
        // Image::Allocate turns the exception into OutOfMemory.
        if (!block)
            throw std::bad_alloc();
        capacity = size;
    }
    data_ = block;
    size_ = size;
    // Kept apart from size_ because the pool must get back the true size of the block. A block of
    // 15 MB serving 10 MB would otherwise return as 10 MB and shrink with each reuse.
    capacity_ = capacity;
}

void PixelBuffer::assign(size_t size, uint8_t value)
{
    allocate(size);
    if (size)
        std::memset(data_, value, size);
}

// Leaves an empty buffer, so calling it twice is harmless.
void PixelBuffer::clear()
{
    if (data_)
        Pool().Give(data_, capacity_);
    data_ = nullptr;
    size_ = capacity_ = 0;
}

PendingSource::~PendingSource()
{
    // Owns the descriptor, the duplicate made in CreateBitmapFromFileHead. A negative value means
    // that there is none to close.
    if (fd >= 0)
        ::close(fd);
}

// Expects width, height and format to be set; derives the stride and obtains the pixel memory.
// Pass false for zeroed only if every pixel is written afterwards, since the memory then holds
// leftovers.
Status Image::Allocate(bool zeroed)
{
    if (width <= 0 || height <= 0 || !IsKnownPixelFormat(format))
        return InvalidParameter;
    // Multiplied in 64 bits, as two valid ints can overflow an int. This limits the pixel count,
    // while the second check limits the bytes, which also depend on the format and the row
    // padding.
    if (uint64_t(width) * uint64_t(height) > MaxDecodePixels)
        return OutOfMemory;
    stride = StrideFor(width, format);
    if (uint64_t(stride) * uint64_t(height) > MaxPixelBytes)
        return OutOfMemory;
    try {
        if (zeroed)
            bits.assign(size_t(stride) * size_t(height), 0);
        else
            bits.allocate(size_t(stride) * size_t(height));
    } catch (const std::bad_alloc&) {
        return OutOfMemory;
    }
    return Ok;
}

// Appends the part of the file that was left unread when the picture was opened, so that source
// holds the whole encoded picture. Without a pending part it does nothing.
Status Image::EnsureSource()
{
    if (!pending)
        return Ok;
    // Taking the pending part out of the image first means it is read once at most. The descriptor
    // closes with the last reference, here normally when this function returns.
    const std::shared_ptr<PendingSource> rest = std::move(pending);
    const int64_t count = rest->end - rest->offset;
    if (count <= 0)
        return Ok;
    const qsizetype had = source.size();
    try {
        source.resize(had + qsizetype(count));
    } catch (const std::bad_alloc&) {
        // Back to the bytes that were there before, so the header part survives the failure.
        source.resize(had);
        return OutOfMemory;
    }
    int64_t done = 0;
    while (done < count) {
        // pread leaves the file position alone. That matters because a duplicated descriptor
        // shares its position with the caller's own. It may also deliver less than asked for,
        // hence the loop.
        const ssize_t n = ::pread(rest->fd, source.data() + had + done, size_t(count - done), off_t(rest->offset + done));
        // A signal interrupted the call before any byte was read, so the same range is tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // a file cut short since it was opened: the decoder sees a damaged tail
        done += n;
    }
    // Cuts off the part of the enlarged array that no byte was read into.
    source.resize(had + qsizetype(done));
    return Ok;
}

// Decodes at most once and returns the remembered status from then on, for a failure too. The
// callers in this code hold the image's mutex, which keeps two threads from decoding the same
// picture.
Status Image::EnsurePixels()
{
    if (decoded)
        return decodeStatus;
    decoded = true;
    decodeStatus = EnsureSource();
    if (decodeStatus == Ok)
        decodeStatus = DecodePixels(*this);
    // A decoder may have stopped halfway; its partial pixels are released.
    if (decodeStatus != Ok)
        bits.clear();
    // The encoded bytes of a JPEG stay beside its pixels until MarkChanged drops them. For other
    // kinds they are released now, whether or not decoding succeeded.
    if (sourceKind != SourceKind::Jpeg) {
        source.clear();
        sourceKind = SourceKind::None;
    }
    return decodeStatus;
}

// Called once the pixels or the palette differ from the encoded data, so that nobody uses the old
// bytes for the new picture. The pixels must be in place first: without source and pending an
// undecoded image has nothing left to decode.
void Image::MarkChanged()
{
    pixelsChanged = true;
    pending.reset();
    source.clear();
    sourceKind = SourceKind::None;
}

// Returns the entry with the smallest squared distance over all four channels, alpha counting like
// a colour. For 0xFF808080 against opaque black and white the distances are 3 * 128² = 49152 and 3
// * 127² = 48387, so white wins. On a tie the lower index stays, and an empty palette gives 0.
int NearestPaletteIndex(const std::vector<ARGB>& palette, ARGB color)
{
    int best = 0;
    int64_t bestDistance = INT64_MAX;
    for (size_t i = 0; i < palette.size(); ++i) {
        ARGB p = palette[i];
        if (p == color)
            return int(i);
        int64_t da = int(A(p)) - A(color), dr = int(R(p)) - R(color), dg = int(G(p)) - G(color),
                db = int(B(p)) - B(color);
        int64_t d = da * da + dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = int(i);
        }
    }
    return best;
}

// Answers many lookups against one palette: exact entries come from a map, other colours from a
// table filled on demand. Both go stale if the palette changes, so a matcher is made anew for each
// operation.
PaletteMatcher::PaletteMatcher(const std::vector<ARGB>& palette) : palette_(palette)
{
    for (size_t i = palette.size(); i-- > 0;)
        exact_[palette[i]] = int(i); // the first of equal entries wins
}

int PaletteMatcher::Index(ARGB color)
{
    auto it = exact_.find(color);
    if (it != exact_.end())
        return it->second;
    // 65536 cells with -1 for unknown, created at the first colour that is not in the palette;
    // pictures with exact colours never pay for it.
    if (cells_.empty())
        cells_.assign(size_t(1) << 16, -1);
    // One bit of alpha and the top five bits of each colour channel form the cell number.
    // 0xFF101010 and 0xFF171717 both land in cell 0x8842. The first colour to reach a cell decides
    // the index for all that follow, so results are approximate within a cell.
    size_t cell = (A(color) >= 128 ? 0x8000u : 0u) | ((R(color) >> 3) << 10) | ((G(color) >> 3) << 5) | (B(color) >> 3);
    if (cells_[cell] < 0)
        cells_[cell] = int16_t(NearestPaletteIndex(palette_, color));
    return cells_[cell];
}

// Expands count pixels starting at pixel x0 into straight ARGB, whatever the layout. There are no
// bounds checks: the row must hold x0 + count pixels and out must have room for count.
void ReadPixels(PixelFormat format, const uint8_t* row, int x0, int count, const std::vector<ARGB>& palette,
                ARGB* out)
{
    // The layouts of decoded photographs first, without the per-pixel dispatch below: whole
    // pictures pass through here when they are drawn or scaled.
    if (format == PixelFormat24bppRGB || format == PixelFormat32bppRGB || format == PixelFormat32bppARGB) {
        const int step = format == PixelFormat24bppRGB ? 3 : 4;
        const uint8_t* p = row + ptrdiff_t(x0) * step;
        if (format == PixelFormat32bppARGB)
            for (int i = 0; i < count; ++i, p += 4)
                out[i] = MakeARGB(p[3], p[2], p[1], p[0]);
        else
            for (int i = 0; i < count; ++i, p += step)
                out[i] = MakeARGB(255, p[2], p[1], p[0]);
        return;
    }
    // Pixel data may name an entry beyond a short palette; such pixels come out opaque black.
    auto pal = [&](int index) -> ARGB { return size_t(index) < palette.size() ? palette[size_t(index)] : 0xFF000000; };
    for (int i = 0; i < count; ++i) {
        int x = x0 + i;
        ARGB c = 0;
        switch (format) {
        // The leftmost pixel is the top bit. Pixel 10 lies in byte 1 and is shifted down by 7 - 2
        // = 5.
        case PixelFormat1bppIndexed: c = pal((row[x >> 3] >> (7 - (x & 7))) & 1); break;
        // Two pixels share a byte, the even one in the upper half.
        case PixelFormat4bppIndexed: c = pal((x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4); break;
        case PixelFormat8bppIndexed: c = pal(row[x]); break;
        case PixelFormat16bppGrayScale: {
            uint8_t v = Narrow16(Get16(row + 2 * x));
            c = MakeARGB(255, v, v, v);
            break;
        }
        case PixelFormat16bppRGB555: case PixelFormat16bppARGB1555: {
            uint16_t w = Get16(row + 2 * x);
            int r = (w >> 10) & 31, g = (w >> 5) & 31, b = w & 31;
            // The top bit is alpha in ARGB1555 only; RGB555 ignores it and is opaque.
            int a = format == PixelFormat16bppRGB555 || (w & 0x8000) ? 255 : 0;
            // The upper bits are repeated below, so the full range is reached: 31 gives 248 | 7 =
            // 255, where a plain shift would stop at 248.
            c = MakeARGB(a, (r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2));
            break;
        }
        case PixelFormat16bppRGB565: {
            uint16_t w = Get16(row + 2 * x);
            // Green has six bits here, so it is widened by two and filled from its own top two: 63
            // gives 252 | 3 = 255.
            int r = (w >> 11) & 31, g = (w >> 5) & 63, b = w & 31;
            c = MakeARGB(255, (r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
            break;
        }
        case PixelFormat24bppRGB: {
            const uint8_t* p = row + 3 * x;
            c = MakeARGB(255, p[2], p[1], p[0]);
            break;
        }
        case PixelFormat32bppRGB: {
            const uint8_t* p = row + 4 * x;
            c = MakeARGB(255, p[2], p[1], p[0]);
            break;
        }
        case PixelFormat32bppARGB: {
            const uint8_t* p = row + 4 * x;
            c = MakeARGB(p[3], p[2], p[1], p[0]);
            break;
        }
        case PixelFormat32bppPARGB: {
            const uint8_t* p = row + 4 * x;
            int a = p[3];
            // Alpha 0 leaves no colour to recover, and the division below would fail on it.
            if (a == 0)
                c = 0;
            else
                c = MakeARGB(a, std::min(255, (p[2] * 255 + a / 2) / a), std::min(255, (p[1] * 255 + a / 2) / a),
                             std::min(255, (p[0] * 255 + a / 2) / a));
            break;
        }
        case PixelFormat48bppRGB: {
            const uint8_t* p = row + 6 * x;
            c = MakeARGB(255, Narrow16(Get16(p + 4)), Narrow16(Get16(p + 2)), Narrow16(Get16(p)));
            break;
        }
        case PixelFormat64bppARGB: case PixelFormat64bppPARGB: {
            const uint8_t* p = row + 8 * x;
            uint32_t a = Get16(p + 6), r = Get16(p + 4), g = Get16(p + 2), b = Get16(p);
            if (format == PixelFormat64bppPARGB) {
                if (a == 0) {
                    r = g = b = 0;
                } else {
                    // The largest intermediate, 65535 * 65535 + 32767 = 4294868992, still fits in
                    // 32 unsigned bits.
                    r = std::min<uint32_t>(65535, (r * 65535 + a / 2) / a);
                    g = std::min<uint32_t>(65535, (g * 65535 + a / 2) / a);
                    b = std::min<uint32_t>(65535, (b * 65535 + a / 2) / a);
                }
            }
            c = MakeARGB(Narrow16(uint16_t(a)), Narrow16(uint16_t(r)), Narrow16(uint16_t(g)), Narrow16(uint16_t(b)));
            break;
        }
        default: break;
        }
        out[i] = c;
    }
}

// The reverse of ReadPixels: takes straight ARGB and stores it from pixel x0 on, leaving the other
// pixels of the row as they are. Layouts without alpha drop it. The matcher serves the indexed
// layouts and may be null.
void WritePixels(PixelFormat format, uint8_t* row, int x0, int count, const std::vector<ARGB>& palette,
                 const ARGB* in, PaletteMatcher* matcher)
{
    std::unique_ptr<PaletteMatcher> own;
    auto index = [&](ARGB c) {
        if (!matcher) {
            // Built only when an indexed pixel is written and the caller gave no matcher, then
            // used for the rest of this call. Callers that go over many rows pass their own, so
            // the map is not rebuilt for every row.
            own = std::make_unique<PaletteMatcher>(palette);
            matcher = own.get();
        }
        return matcher->Index(c);
    };
    for (int i = 0; i < count; ++i) {
        int x = x0 + i;
        ARGB c = in[i];
        switch (format) {
        case PixelFormat1bppIndexed: {
            // Eight pixels share the byte, so just the one bit is set or cleared.
            uint8_t mask = uint8_t(0x80 >> (x & 7));
            if (index(c) & 1)
                row[x >> 3] |= mask;
            else
                row[x >> 3] &= uint8_t(~mask);
            break;
        }
        case PixelFormat4bppIndexed: {
            int v = index(c) & 15;
            uint8_t& b = row[x >> 1];
            // The half of the byte that belongs to the neighbouring pixel is kept.
            b = (x & 1) ? uint8_t((b & 0xF0) | v) : uint8_t((b & 0x0F) | (v << 4));
            break;
        }
        case PixelFormat8bppIndexed: row[x] = uint8_t(index(c)); break;
        case PixelFormat16bppGrayScale: {
            // Weighted brightness with weights that add up to 1000; the 500 rounds. White gives
            // 255500 / 1000 = 255, and times 257 that is the full 65535.
            int l = (R(c) * 299 + G(c) * 587 + B(c) * 114 + 500) / 1000;
            Put16(row + 2 * x, uint16_t(l * 257));
            break;
        }
        case PixelFormat16bppRGB555: case PixelFormat16bppARGB1555: {
            // The low three bits are cut off, not rounded. 200 is stored as 25 and read back as
            // 206.
            uint16_t w = uint16_t(((R(c) >> 3) << 10) | ((G(c) >> 3) << 5) | (B(c) >> 3));
            // One bit of alpha: 128 and above count as opaque.
            if (format == PixelFormat16bppARGB1555 && A(c) >= 128)
                w |= 0x8000;
            Put16(row + 2 * x, w);
            break;
        }
        case PixelFormat16bppRGB565:
            Put16(row + 2 * x, uint16_t(((R(c) >> 3) << 11) | ((G(c) >> 2) << 5) | (B(c) >> 3)));
            break;
        case PixelFormat24bppRGB: {
            uint8_t* p = row + 3 * x;
            p[0] = B(c), p[1] = G(c), p[2] = R(c);
            break;
        }
        case PixelFormat32bppRGB: {
            uint8_t* p = row + 4 * x;
            p[0] = B(c), p[1] = G(c), p[2] = R(c), p[3] = 255;
            break;
        }
        case PixelFormat32bppARGB: {
            uint8_t* p = row + 4 * x;
            p[0] = B(c), p[1] = G(c), p[2] = R(c), p[3] = A(c);
            break;
        }
        case PixelFormat32bppPARGB: {
            uint8_t* p = row + 4 * x;
            int a = A(c);
            // Premultiplies with rounding: 200 at alpha 128 is stored as (25600 + 127) / 255 =
            // 100.
            p[0] = uint8_t((B(c) * a + 127) / 255), p[1] = uint8_t((G(c) * a + 127) / 255);
            p[2] = uint8_t((R(c) * a + 127) / 255), p[3] = uint8_t(a);
            break;
        }
        case PixelFormat48bppRGB: {
            uint8_t* p = row + 6 * x;
            Put16(p, uint16_t(B(c) * 257)), Put16(p + 2, uint16_t(G(c) * 257)), Put16(p + 4, uint16_t(R(c) * 257));
            break;
        }
        case PixelFormat64bppARGB: case PixelFormat64bppPARGB: {
            uint8_t* p = row + 8 * x;
            // Times 257 spreads 0..255 evenly over 0..65535, so 255 becomes 65535 and Narrow16
            // gets the same byte back.
            uint32_t a = A(c) * 257u, r = R(c) * 257u, g = G(c) * 257u, b = B(c) * 257u;
            if (format == PixelFormat64bppPARGB) {
                r = (r * a + 32767) / 65535, g = (g * a + 32767) / 65535, b = (b * a + 32767) / 65535;
            }
            Put16(p, uint16_t(b)), Put16(p + 2, uint16_t(g)), Put16(p + 4, uint16_t(r)), Put16(p + 6, uint16_t(a));
            break;
        }
        default: break;
        }
    }
}

// Makes a new image in the given format with the same size and resolution; properties and encoded
// data are not carried over. It neither locks nor decodes, so the source must have its pixels
// already.
Status ConvertImage(const Image& source, PixelFormat format, ImagePtr& result)
{
    auto image = std::make_shared<Image>();
    image->width = source.width;
    image->height = source.height;
    image->format = format;
    image->dpiX = source.dpiX;
    image->dpiY = source.dpiY;
    if (Status s = image->Allocate(); s != Ok)
        return s;
    // The source palette can be kept when every index still fits: 4 to 8 bits keeps it, 8 to 4
    // bits falls back to the default 16 colours and matches to the nearest.
    if ((format & PixelFormatIndexed) && (source.format & PixelFormatIndexed) &&
        PixelFormatBits(format) >= PixelFormatBits(source.format)) {
        image->palette = source.palette;
        image->paletteFlags = source.paletteFlags;
    } else {
        SetDefaultPalette(*image);
    }
    std::vector<ARGB> line(size_t(source.width));
    PaletteMatcher matcher(image->palette);
    for (int y = 0; y < source.height; ++y) {
        ReadPixels(source.format, source.Row(y), 0, source.width, source.palette, line.data());
        WritePixels(format, image->Row(y), 0, source.width, image->palette, line.data(), &matcher);
    }
    result = image;
    return Ok;
}

// Format_ARGB32 stores each pixel as a 32-bit word laid out like ARGB, with straight alpha, so
// ReadPixels can write into the scan lines directly.
QImage ToQImage(Image& image)
{
    QImage picture(image.width, image.height, QImage::Format_ARGB32);
    for (int y = 0; y < image.height; ++y)
        ReadPixels(image.format, image.Row(y), 0, image.width, image.palette,
                   reinterpret_cast<ARGB*>(picture.scanLine(y)));
    return picture;
}

void FromQImage(Image& image, const QImage& picture)
{
    // Brings premultiplied and other layouts to straight ARGB words, which is what WritePixels
    // expects.
    QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    // Only the area common to both is written; pixels of the image outside it keep their values.
    int h = std::min(image.height, argb.height()), w = std::min(image.width, argb.width());
    PaletteMatcher matcher(image.palette);
    for (int y = 0; y < h; ++y)
        WritePixels(image.format, image.Row(y), 0, w, image.palette,
                    reinterpret_cast<const ARGB*>(argb.constScanLine(y)), &matcher);
    image.MarkChanged();
}

// ---- creation -------------------------------------------------------------------------

Status CreateBitmapFromScan0(int width, int height, int stride, PixelFormat format, const uint8_t* scan0,
                             ImagePtr& image)
{
    image.reset();
    auto result = std::make_shared<Image>();
    result->width = width;
    result->height = height;
    result->format = format;
    if (Status s = result->Allocate(); s != Ok)
        return s;
    SetDefaultPalette(*result);
    if (scan0) {
        // The stride may be negative for rows stored bottom up: with -16, row 2 is read from scan0
        // - 32. Copying the shorter of both row lengths keeps reads and writes within their rows,
        // and the rest stays zero.
        int rowBytes = std::min(result->stride, std::abs(stride));
        for (int y = 0; y < height; ++y)
            std::memcpy(result->Row(y), scan0 + ptrdiff_t(y) * stride, size_t(rowBytes));
    }
    image = result;
    return Ok;
}

// As CreateBitmapFromScan0 without source data, but the pixels are not cleared. The caller has to
// write all of them, or remains of earlier pictures show.
Status CreateBitmapForOverwrite(int width, int height, PixelFormat format, ImagePtr& image)
{
    image.reset();
    auto result = std::make_shared<Image>();
    result->width = width;
    result->height = height;
    result->format = format;
    if (Status s = result->Allocate(false); s != Ok)
        return s;
    SetDefaultPalette(*result);
    image = result;
    return Ok;
}

Status CreateBitmapFromStream(QIODevice* stream, bool useICM, ImagePtr& image)
{
    image.reset();
    if (!stream || !stream->isReadable())
        return InvalidParameter;
    // Reads from the stream's current position to its end, so whatever precedes the picture must
    // be consumed beforehand.
    return CreateBitmapFromBytes(stream->readAll(), image, useICM);
}

namespace {
// Header and property items of the encoded bytes in source; the pixels follow on first use.
Status OpenEncoded(const std::shared_ptr<Image>& result, ImagePtr& image)
{
    if (Status s = ReadHeader(*result); s != Ok)
        return s;
    // This makes the first EnsurePixels decode; without it the image would pass as finished while
    // having no pixels.
    result->decoded = false;
    ReadProperties(*result);
    image = result;
    return Ok;
}
} // namespace

Status CreateBitmapFromFile(int fd, int64_t offset, int64_t end, ImagePtr& image, bool useICM)
{
    return CreateBitmapFromFileHead(fd, offset, end, QByteArray(), image, useICM);
}

Status CreateBitmapFromFileHead(int fd, int64_t offset, int64_t end, const QByteArray& head, ImagePtr& image,
                                bool useICM)
{
    image.reset();
    if (fd < 0 || offset < 0 || end < offset)
        return InvalidParameter;
    // The encoded data will be held in memory as a whole, so its length is limited too.
    if (uint64_t(end - offset) > MaxPixelBytes)
        return OutOfMemory;
    auto rest = std::make_shared<PendingSource>();
    // A descriptor of its own lets the caller close the original at once, although pixels may be
    // read much later. PendingSource closes it on every path out of here.
    rest->fd = ::dup(fd);
    if (rest->fd < 0)
        return Win32Error;
    rest->offset = offset;
    rest->end = end;
    auto result = std::make_shared<Image>();
    result->useICM = useICM;
    // A JPEG: its header and metadata are all that is read now; the rest follows when the
    // pixels are wanted. Any other picture is read whole.
    if (ReadJpegPrefix(rest->fd, offset, end, result->source, head)) {
        // Reading resumes behind the bytes already in source: with offset 100 and a prefix of
        // 20000 bytes it goes on at 20100.
        rest->offset = offset + result->source.size();
        result->pending = std::move(rest);
    } else {
        result->pending = std::move(rest);
        // The prefix attempt may have left bytes here. The pending range still begins at offset,
        // so keeping them would put the start of the file in twice.
        result->source.clear();
        if (Status s = result->EnsureSource(); s != Ok)
            return s;
    }
    return OpenEncoded(result, image);
}

Status CreateBitmapFromBytes(const QByteArray& bytes, ImagePtr& image, bool useICM)
{
    image.reset();
    auto result = std::make_shared<Image>();
    result->useICM = useICM;
    result->source = bytes;
    return OpenEncoded(result, image);
}

// Copies a QImage, with its palette and resolution. Layouts that match one of ours in memory are
// copied as they are; the others are converted first.
Status CreateBitmapFromQImage(const QImage& source, ImagePtr& image)
{
    image.reset();
    if (source.isNull())
        return InvalidParameter;
    PixelFormat format;
    QImage picture = source;
    switch (source.format()) {
    case QImage::Format_Mono: format = PixelFormat1bppIndexed; break;
    case QImage::Format_Indexed8: format = PixelFormat8bppIndexed; break;
    case QImage::Format_RGB555: format = PixelFormat16bppRGB555; break;
    case QImage::Format_RGB16: format = PixelFormat16bppRGB565; break;
    case QImage::Format_BGR888: format = PixelFormat24bppRGB; break;
    case QImage::Format_RGB32: format = PixelFormat32bppRGB; break;
    case QImage::Format_ARGB32: format = PixelFormat32bppARGB; break;
    default:
        // Opaque 24-bit colour for the remaining layouts, so any alpha they carry is lost.
        format = PixelFormat24bppRGB;
        picture = source.convertToFormat(QImage::Format_BGR888);
        break;
    }
    Status s = CreateBitmapFromScan0(picture.width(), picture.height(), int(picture.bytesPerLine()), format,
                                     picture.constBits(), image);
    if (s != Ok)
        return s;
    if (format & PixelFormatIndexed) {
        // Replaces the default palette that creation put in, since the copied indices refer to the
        // colour table of the QImage.
        image->palette.clear();
        for (QRgb c : picture.colorTable())
            image->palette.push_back(c);
        image->paletteFlags = 0;
    }
    if (picture.dotsPerMeterX() > 0) {
        // An inch is 0.0254 metres: 3780 dots per metre become about 96 dpi. Zero means that no
        // resolution is known and leaves the image's own.
        image->dpiX = float(picture.dotsPerMeterX() * 0.0254);
        image->dpiY = float(picture.dotsPerMeterY() * 0.0254);
    }
    return Ok;
}

// Paints the image over the background colour, so transparent pixels show it and the result
// carries no alpha.
Status CreateQImageFromBitmap(const ImagePtr& image, ARGB background, QImage& result)
{
    if (!image)
        return InvalidParameter;
    std::lock_guard guard(image->mutex);
    if (Status s = image->EnsurePixels(); s != Ok)
        return s;
    QImage picture(image->width, image->height, QImage::Format_RGB32);
    picture.fill(QColor::fromRgba(background));
    {
        // The inner block ends the painter before picture is changed further and copied into
        // result.
        QImage top = ToQImage(*image);
        QPainter painter(&picture);
        painter.drawImage(0, 0, top);
    }
    picture.setDotsPerMeterX(qRound(image->dpiX / 0.0254));
    picture.setDotsPerMeterY(qRound(image->dpiY / 0.0254));
    result = picture;
    return Ok;
}

// ---- properties of the image ----------------------------------------------------------

Status GetImageWidth(const ImagePtr& image, uint32_t& width)
{
    if (!image)
        return InvalidParameter;
    // Known from the header, so asking for it does not decode the picture.
    width = uint32_t(image->width);
    return Ok;
}

Status GetImageHeight(const ImagePtr& image, uint32_t& height)
{
    if (!image)
        return InvalidParameter;
    height = uint32_t(image->height);
    return Ok;
}

Status GetImagePixelFormat(const ImagePtr& image, PixelFormat& format)
{
    if (!image)
        return InvalidParameter;
    format = image->format;
    return Ok;
}

Status GetImageRawFormat(const ImagePtr& image, Guid& format)
{
    if (!image)
        return InvalidParameter;
    format = image->rawFormat;
    return Ok;
}

Status GetImageHorizontalResolution(const ImagePtr& image, float& dpi)
{
    if (!image)
        return InvalidParameter;
    dpi = image->dpiX;
    return Ok;
}

Status GetImageVerticalResolution(const ImagePtr& image, float& dpi)
{
    if (!image)
        return InvalidParameter;
    dpi = image->dpiY;
    return Ok;
}

Status BitmapSetResolution(const ImagePtr& image, float dpiX, float dpiY)
{
    // Written as !(x > 0) so that NaN is refused along with zero and negative values.
    if (!image || !(dpiX > 0) || !(dpiY > 0))
        return InvalidParameter;
    image->dpiX = dpiX;
    image->dpiY = dpiY;
    return Ok;
}

// Also true after a failed decode, because EnsurePixels sets the flag before it tries.
bool ImagePixelsDecoded(const ImagePtr& image) { return image && image->decoded; }

// ---- pixels ---------------------------------------------------------------------------

Status BitmapGetPixel(const ImagePtr& image, int x, int y, ARGB& color)
{
    if (!image)
        return InvalidParameter;
    std::lock_guard guard(image->mutex);
    // While BitmapLockBits has the pixels lent out, their holder may be reading or writing them
    // without the mutex.
    if (image->locked)
        return WrongState;
    if (Status s = image->EnsurePixels(); s != Ok)
        return s;
    if (x < 0 || y < 0 || x >= image->width || y >= image->height)
        return InvalidParameter;
    ReadPixels(image->format, image->Row(y), x, 1, image->palette, &color);
    return Ok;
}

Status BitmapSetPixel(const ImagePtr& image, int x, int y, ARGB color)
{
    if (!image)
        return InvalidParameter;
    std::lock_guard guard(image->mutex);
    if (image->locked)
        return WrongState;
    if (Status s = image->EnsurePixels(); s != Ok)
        return s;
    if (x < 0 || y < 0 || x >= image->width || y >= image->height)
        return InvalidParameter;
    // Setting a pixel of an indexed bitmap is refused, as the engine expects.
    if (image->format & PixelFormatIndexed)
        return InvalidParameter;
    // No matcher is passed: indexed layouts were refused above and the others do not use one.
    WritePixels(image->format, image->Row(y), x, 1, image->palette, &color);
    image->MarkChanged();
    return Ok;
}

// Lends out a rectangle of pixels, either as a pointer into the image or as a converted copy,
// until BitmapUnlockBits. The mutex is held only during the call; afterwards the locked flag keeps
// other operations away.
Status BitmapLockBits(const ImagePtr& image, const Rect* rect, uint32_t flags, PixelFormat format, BitmapData* data)
{
    if (!image || !data)
        return InvalidParameter;
    std::lock_guard guard(image->mutex);
    if (image->locked)
        return WrongState;
    if (Status s = image->EnsurePixels(); s != Ok)
        return s;
    // Without a rectangle the whole image is meant.
    Rect r = rect ? *rect : Rect{0, 0, image->width, image->height};
    if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || r.X + r.Width > image->width ||
        r.Y + r.Height > image->height || !(flags & (ImageLockModeRead | ImageLockModeWrite)))
        return InvalidParameter;
    if (!IsKnownPixelFormat(format))
        return InvalidParameter;
    // An indexed layout other than the image's own has no palette to go with it.
    if ((format & PixelFormatIndexed) && format != image->format)
        return InvalidParameter;
    int bitsPerPixel = PixelFormatBits(format);
    bool userBuffer = flags & ImageLockModeUserInputBuf;
    // The image's own memory can be lent if the layouts agree and the rectangle starts on a whole
    // byte. At 4 bits per pixel X = 2 is bit 8 and qualifies, X = 3 is bit 12 and needs a copy.
    bool direct = !userBuffer && format == image->format && (int64_t(r.X) * bitsPerPixel) % 8 == 0;
    image->lockRect = r;
    image->lockFlags = flags;
    image->lockFormat = format;
    image->lockDirect = direct;
    if (direct) {
        data->Scan0 = image->Row(r.Y) + (int64_t(r.X) * bitsPerPixel) / 8;
        // The stride of the whole image, since the rows of the rectangle lie that far apart.
        data->Stride = image->stride;
    } else {
        // With a buffer of the caller's, Scan0 and Stride are inputs that say where the rows go.
        int stride = userBuffer ? data->Stride : StrideFor(r.Width, format);
        if (!userBuffer)
            image->lockBuffer.assign(size_t(stride) * size_t(r.Height), 0);
        uint8_t* target = userBuffer ? static_cast<uint8_t*>(data->Scan0) : image->lockBuffer.data();
        if (!target)
            return InvalidParameter;
        // For a write-only lock nothing is copied in; the image's own buffer then starts out as
        // zeros.
        if (flags & ImageLockModeRead) {
            std::vector<ARGB> line(static_cast<size_t>(r.Width));
            PaletteMatcher matcher(image->palette);
            for (int y = 0; y < r.Height; ++y) {
                ReadPixels(image->format, image->Row(r.Y + y), r.X, r.Width, image->palette, line.data());
                WritePixels(format, target + ptrdiff_t(y) * stride, 0, r.Width, image->palette, line.data(), &matcher);
            }
        }
        data->Scan0 = target;
        data->Stride = stride;
    }
    data->Width = uint32_t(r.Width);
    data->Height = uint32_t(r.Height);
    data->PixelFormat = format;
    // Marks the data as belonging to this image; BitmapUnlockBits compares it and refuses data
    // from another lock.
    data->Reserved = reinterpret_cast<uintptr_t>(image.get());
    // Set last, so the earlier returns leave the image unlocked.
    image->locked = true;
    return Ok;
}

// Ends the lock and, if it was for writing, brings the changes into the image. Scan0 and Stride
// are taken from data again, so the caller must hand it back as BitmapLockBits filled it.
Status BitmapUnlockBits(const ImagePtr& image, BitmapData* data)
{
    if (!image || !data)
        return InvalidParameter;
    std::lock_guard guard(image->mutex);
    if (!image->locked || data->Reserved != reinterpret_cast<uintptr_t>(image.get()))
        return WrongState;
    const Rect& r = image->lockRect;
    if (image->lockFlags & ImageLockModeWrite) {
        // With a direct lock the caller wrote into the image itself and there is nothing to copy.
        if (!image->lockDirect) {
            std::vector<ARGB> line(static_cast<size_t>(r.Width));
            const uint8_t* sourceBits = static_cast<const uint8_t*>(data->Scan0);
            PaletteMatcher matcher(image->palette);
            for (int y = 0; y < r.Height; ++y) {
                ReadPixels(image->lockFormat, sourceBits + ptrdiff_t(y) * data->Stride, 0, r.Width, image->palette,
                           line.data());
                WritePixels(image->format, image->Row(r.Y + y), r.X, r.Width, image->palette, line.data(), &matcher);
            }
        }
        image->MarkChanged();
    }
    image->lockBuffer.clear();
    // clear alone would keep the memory of the copy with the image.
    image->lockBuffer.shrink_to_fit();
    image->locked = false;
    data->Reserved = 0;
    return Ok;
}

// ---- palette --------------------------------------------------------------------------

Status GetImagePaletteSize(const ImagePtr& image, int& size)
{
    if (!image)
        return InvalidParameter;
    // Eight bytes for flags and count plus four per entry, with room for at least one: 256 colours
    // need 1032 bytes, an empty palette 12.
    size = int(8 + 4 * std::max<size_t>(image->palette.size(), 1));
    return Ok;
}

Status GetImagePalette(const ImagePtr& image, ColorPalette* palette, int size)
{
    if (!image || !palette)
        return InvalidParameter;
    int needed = 0;
    GetImagePaletteSize(image, needed);
    if (size < needed)
        return InsufficientBuffer;
    palette->Flags = image->paletteFlags;
    palette->Count = uint32_t(image->palette.size());
    for (size_t i = 0; i < image->palette.size(); ++i)
        palette->Entries[i] = image->palette[i];
    return Ok;
}

// Replaces the colours but not the indices, so the same pixels show the new colours.
Status SetImagePalette(const ImagePtr& image, const ColorPalette* palette)
{
    if (!image || !palette || palette->Count > 65536)
        return InvalidParameter;
    std::lock_guard guard(image->mutex);
    // Decoding has to come first, because MarkChanged below drops the encoded bytes it needs.
    if (Status s = image->EnsurePixels(); s != Ok)
        return s;
    image->paletteFlags = palette->Flags;
    image->palette.assign(palette->Entries, palette->Entries + palette->Count);
    image->MarkChanged();
    return Ok;
}

// ---- property items -------------------------------------------------------------------

Status GetPropertyCount(const ImagePtr& image, uint32_t& count)
{
    if (!image)
        return InvalidParameter;
    count = uint32_t(image->properties.size());
    return Ok;
}

Status GetPropertyIdList(const ImagePtr& image, uint32_t count, uint32_t* ids)
{
    if (!image || (count && !ids))
        return InvalidParameter;
    // The count has to be the one GetPropertyCount gives; a partial list is not returned.
    if (count != image->properties.size())
        return InvalidParameter;
    for (uint32_t i = 0; i < count; ++i)
        ids[i] = image->properties[i].id;
    return Ok;
}

// The pointer leads into the image's list and is valid only until that list changes. Null means
// that there is no such id.
static const Property* FindProperty(const Image& image, uint32_t id)
{
    for (const Property& p : image.properties)
        if (p.id == id)
            return &p;
    return nullptr;
}

Status GetPropertyItemSize(const ImagePtr& image, uint32_t id, uint32_t& size)
{
    if (!image)
        return InvalidParameter;
    const Property* p = FindProperty(*image, id);
    if (!p)
        return PropertyNotFound;
    // One block holds the item and, right behind it, the bytes of its value.
    size = uint32_t(sizeof(PropertyItem) + size_t(p->value.size()));
    return Ok;
}

Status GetPropertyItem(const ImagePtr& image, uint32_t id, uint32_t size, PropertyItem* buffer)
{
    if (!image || !buffer)
        return InvalidParameter;
    const Property* p = FindProperty(*image, id);
    if (!p)
        return PropertyNotFound;
    if (size < sizeof(PropertyItem) + size_t(p->value.size()))
        return InvalidParameter;
    buffer->id = p->id;
    buffer->type = p->type;
    buffer->length = uint32_t(p->value.size());
    // Points into the caller's buffer, so the item is usable only where it lies; a copy made
    // elsewhere would still refer to this block.
    buffer->value = reinterpret_cast<uint8_t*>(buffer) + sizeof(PropertyItem);
    if (!p->value.isEmpty())
        std::memcpy(buffer->value, p->value.constData(), size_t(p->value.size()));
    return Ok;
}

Status SetPropertyItem(const ImagePtr& image, const PropertyItem* item)
{
    if (!image || !item || (item->length && !item->value))
        return InvalidParameter;
    Property value;
    value.id = item->id;
    value.type = item->type;
    // Makes its own copy of the bytes, so the caller's item may be released afterwards. A null
    // value is accepted only with length zero.
    value.value = QByteArray(static_cast<const char*>(item->value), int(item->length));
    for (Property& p : image->properties)
        if (p.id == item->id) {
            // An existing id is overwritten in place, which keeps its position and avoids a second
            // entry with the same id.
            p = value;
            return Ok;
        }
    image->properties.push_back(value);
    return Ok;
}

Status RemovePropertyItem(const ImagePtr& image, uint32_t id)
{
    if (!image)
        return InvalidParameter;
    auto& list = image->properties;
    auto it = std::find_if(list.begin(), list.end(), [id](const Property& p) { return p.id == id; });
    if (it == list.end())
        return PropertyNotFound;
    list.erase(it);
    return Ok;
}

// ---- copies and geometry --------------------------------------------------------------

Status CloneBitmapAreaI(int x, int y, int width, int height, PixelFormat format, const ImagePtr& source,
                        ImagePtr& result)
{
    result.reset();
    if (!source)
        return InvalidParameter;
    std::lock_guard guard(source->mutex);
    if (source->locked)
        return WrongState;
    if (Status s = source->EnsurePixels(); s != Ok)
        return s;
    // The rectangle must lie wholly inside the source; it is not clipped.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > source->width || y + height > source->height ||
        !IsKnownPixelFormat(format))
        return InvalidParameter;
    if ((format & PixelFormatIndexed) && format != source->format)
        return InvalidParameter;
    auto image = std::make_shared<Image>();
    image->width = width;
    image->height = height;
    image->format = format;
    image->dpiX = source->dpiX;
    image->dpiY = source->dpiY;
    if (Status s = image->Allocate(); s != Ok)
        return s;
    // The copy has the palette during the loop because an indexed target matches against it; for
    // other formats it is dropped again below.
    image->palette = source->palette;
    image->paletteFlags = source->paletteFlags;
    std::vector<ARGB> line(static_cast<size_t>(width));
    PaletteMatcher matcher(image->palette);
    for (int row = 0; row < height; ++row) {
        ReadPixels(source->format, source->Row(y + row), x, width, source->palette, line.data());
        WritePixels(format, image->Row(row), 0, width, image->palette, line.data(), &matcher);
    }
    if (!(format & PixelFormatIndexed))
        image->palette.clear();
    image->properties = source->properties;
    result = image;
    return Ok;
}

Status CloneBitmapArea(float x, float y, float width, float height, PixelFormat format, const ImagePtr& source,
                       ImagePtr& result)
{
    // lround rounds halves away from zero, 2.5 to 3. Position and size are rounded separately, and
    // the range check then works on the whole numbers.
    return CloneBitmapAreaI(int(std::lround(x)), int(std::lround(y)), int(std::lround(width)),
                            int(std::lround(height)), format, source, result);
}

Status ImageRotateFlip(const ImagePtr& image, RotateFlipType type)
{
    if (!image || type < 0 || type > 7)
        return InvalidParameter;
    std::lock_guard guard(image->mutex);
    if (image->locked)
        return WrongState;
    if (Status s = image->EnsurePixels(); s != Ok)
        return s;
    if (type == RotateNoneFlipNone)
        return Ok;
    // Rotation by 90 degree steps then an optional horizontal flip; pixels are moved
    // bit-exactly, also for the indexed layouts.
    int rotation = type & 3;
    // The lower two bits of type count clockwise quarter turns and the third asks for the flip: 5
    // is one turn, then a flip.
    bool flipX = type & 4;
    int w = image->width, h = image->height;
    // An odd number of quarter turns exchanges width and height.
    int nw = (rotation & 1) ? h : w, nh = (rotation & 1) ? w : h;
    Image target;
    target.width = nw;
    target.height = nh;
    target.format = image->format;
    if (Status s = target.Allocate(); s != Ok)
        return s;
    int bpp = PixelFormatBits(image->format);
    auto getIndex = [&](const uint8_t* row, int x) -> int {
        if (bpp == 1)
            return (row[x >> 3] >> (7 - (x & 7))) & 1;
        return (x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4;
    };
    // Only sets bits, which works because Allocate cleared the target and each pixel is written
    // once.
    auto setIndex = [&](uint8_t* row, int x, int v) {
        if (bpp == 1) {
            if (v)
                row[x >> 3] |= uint8_t(0x80 >> (x & 7));
        } else {
            row[x >> 1] |= uint8_t((x & 1) ? v : v << 4);
        }
    };
    int bytes = bpp / 8;
    for (int ny = 0; ny < nh; ++ny) {
        uint8_t* out = target.Row(ny);
        for (int nx = 0; nx < nw; ++nx) {
            int tx = flipX ? nw - 1 - nx : nx; // flip applies after the rotation
            int sx, sy;
            // Finds the source pixel for each target pixel. For a 3 x 2 picture turned once,
            // target (0, 0) reads sx = 0, sy = 1: the lower left corner moves to the upper left.
            // Three turns bring the upper right corner there.
            switch (rotation) {
            case 0: sx = tx, sy = ny; break;
            case 1: sx = ny, sy = h - 1 - tx; break;
            case 2: sx = w - 1 - tx, sy = h - 1 - ny; break;
            default: sx = w - 1 - ny, sy = tx; break;
            }
            const uint8_t* in = image->Row(sy);
            if (bpp < 8)
                setIndex(out, nx, getIndex(in, sx));
            else
                std::memcpy(out + nx * bytes, in + sx * bytes, size_t(bytes));
        }
    }
    image->width = nw;
    image->height = nh;
    image->stride = target.stride;
    // The pixels change owner without a copy, and the old ones leave with target. The palette
    // stays, as the indices are unchanged.
    image->bits.swap(target.bits);
    // The resolution follows its axis when width and height change places.
    if (rotation & 1)
        std::swap(image->dpiX, image->dpiY);
    image->MarkChanged();
    return Ok;
}

// Takes the cheapest source that is good enough: the embedded EXIF thumbnail, a JPEG decoded at
// reduced scale, or the full pixels. The first two leave the image itself undecoded.
Status GetImageThumbnail(const ImagePtr& image, uint32_t width, uint32_t height, ImagePtr& result)
{
    result.reset();
    if (!image || width == 0 || height == 0)
        return InvalidParameter;
    std::lock_guard guard(image->mutex);
    if (image->locked)
        return WrongState;
    QImage picture;
    QByteArray embedded;
    Image exifThumb;
    bool useEmbedded = false;
    if (!image->decoded && image->sourceKind == SourceKind::Jpeg && ReadExifThumbnail(image->source, embedded)) {
        // The camera's own thumbnail serves when it is large enough and has the picture's
        // aspect (no bars), so nothing of the picture itself is decoded.
        exifThumb.source = embedded;
        exifThumb.sourceKind = SourceKind::Jpeg;
        if (ReadHeader(exifThumb) == Ok && exifThumb.width >= int(width) && exifThumb.height >= int(height)) {
            // Compares the aspects by cross products, without dividing. A 160 x 120 thumbnail of a
            // 4000 x 3000 picture gives 480000 twice and is used; for 6000 x 4000 it gives 640000
            // against 720000, more than 2 percent apart, and is passed over.
            double a = double(exifThumb.width) * image->height, b = double(exifThumb.height) * image->width;
            useEmbedded = std::abs(a - b) <= 0.02 * b && DecodePixels(exifThumb) == Ok;
        }
    }
    if (useEmbedded) {
        picture = ToQImage(exifThumb);
    } else if (!image->decoded && image->sourceKind == SourceKind::Jpeg) {
        // Decode at the smallest DCT scale that still covers the thumbnail.
        if (Status s = image->EnsureSource(); s != Ok)
            return s;
        // A separate image receives the reduced pixels, so the original can still be decoded at
        // full size later.
        Image scaled;
        scaled.source = image->source;
        scaled.sourceKind = SourceKind::Jpeg;
        scaled.useICM = image->useICM;
        if (Status s = ReadHeader(scaled); s != Ok)
            return s;
        if (Status s = DecodePixels(scaled, int(width), int(height)); s != Ok)
            return s;
        picture = ToQImage(scaled);
    } else {
        if (Status s = image->EnsurePixels(); s != Ok)
            return s;
        // A large picture is first sampled down to a few times the thumbnail, so the
        // smooth scaling below never works on millions of pixels it would average away.
        int step = std::max(1, int(std::min(image->width / (4 * int64_t(width)), image->height / (4 * int64_t(height)))));
        if (step == 1) {
            picture = ToQImage(*image);
        } else {
            int sw = image->width / step, sh = image->height / step;
            picture = QImage(sw, sh, QImage::Format_ARGB32);
            std::vector<ARGB> line(static_cast<size_t>(image->width));
            for (int y = 0; y < sh; ++y) {
                ReadPixels(image->format, image->Row(y * step), 0, image->width, image->palette, line.data());
                auto* out = reinterpret_cast<ARGB*>(picture.scanLine(y));
                for (int x = 0; x < sw; ++x)
                    out[x] = line[size_t(x) * size_t(step)];
            }
        }
    }
    // The result has exactly the size asked for; a different aspect is stretched and not padded.
    QImage small = picture.scaled(int(width), int(height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    auto thumb = std::make_shared<Image>();
    thumb->width = int(width);
    thumb->height = int(height);
    thumb->format = PixelFormat32bppARGB;
    if (Status s = thumb->Allocate(); s != Ok)
        return s;
    FromQImage(*thumb, small);
    thumb->dpiX = image->dpiX;
    thumb->dpiY = image->dpiY;
    result = thumb;
    return Ok;
}

Status DecodeImageReduced(const ImagePtr& image, uint32_t width, uint32_t height, uint64_t maxPixels,
                          ImagePtr& result)
{
    result.reset();
    if (!image || width == 0 || height == 0)
        return InvalidParameter;
    std::lock_guard guard(image->mutex);
    if (image->locked)
        return WrongState;
    if (image->decoded) {
        if (image->decodeStatus != Ok)
            return image->decodeStatus;
        // Returns the same image and not a copy, so later changes to one are seen in the other.
        result = image;
        return Ok;
    }
    // A JPEG opened from a file holds its header only until the rest is read.
    if (Status s = image->EnsureSource(); s != Ok)
        return s;
    // Decodes into a second image from the same encoded bytes. The original keeps them and stays
    // undecoded, so its full pixels remain available.
    auto copy = std::make_shared<Image>();
    copy->source = image->source;
    copy->useICM = image->useICM;
    if (Status s = ReadHeader(*copy); s != Ok)
        return s;
    copy->rawFormat = image->rawFormat;
    if (Status s = DecodeReducedPixels(*copy, int(width), int(height), maxPixels); s != Ok)
        return s;
    // The copy holds reduced pixels, which the full-size encoded data does not describe.
    copy->source.clear();
    copy->sourceKind = SourceKind::None;
    result = copy;
    return Ok;
}

// ---- codecs ---------------------------------------------------------------------------

Status SaveImageToBytes(const ImagePtr& image, const Guid& encoderClsid, const EncoderParameters* params,
                        QByteArray& bytes)
{
    bytes.clear();
    if (!image)
        return InvalidParameter;
    std::lock_guard guard(image->mutex);
    if (image->locked)
        return WrongState;
    return Encode(*image, encoderClsid, params, bytes);
}

Status SaveImageToStream(const ImagePtr& image, QIODevice* stream, const Guid& encoderClsid,
                         const EncoderParameters* params)
{
    if (!image || !stream || !stream->isWritable())
        return InvalidParameter;
    std::lock_guard guard(image->mutex);
    if (image->locked)
        return WrongState;
    // Encoded completely in memory first, so a failing encoder writes nothing to the stream.
    QByteArray out;
    if (Status s = Encode(*image, encoderClsid, params, out); s != Ok)
        return s;
    // A short write counts as a failure, though part of the data may already be in the stream.
    if (stream->write(out) != out.size())
        return Win32Error;
    return Ok;
}

} // namespace platform::imaging
