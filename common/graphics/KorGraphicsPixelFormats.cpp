// TKorGraphic: pixel formats (ConvertPixelFormat, SetSize), palettes and colour quantisation.

#include "common/graphics/KorGraphics.h"

#include "common/graphics/KorGraphicsInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace gp = platform::imaging;

// ---- palettes and colour quantisation -------------------------------------------------

void KorColorPaletteToGdip(const TKorColorPalette& Palette, std::vector<uint32_t>& Block)
{
    // The library's palette is two header words followed by the colours. With 16 colours the block
    // has 18 words; with none it still has 3, as the structure declares at least one entry.
    Block.assign(2 + std::max<size_t>(Palette.Count, 1), 0);
    Block[0] = Palette.Flags;
    Block[1] = Palette.Count;
    // Both limits count: if Entries is shorter than Count, the remaining words stay 0.
    for (uint32_t i = 0; i < Palette.Count && i < Palette.Entries.size(); ++i)
        Block[2 + i] = Palette.Entries[i];
}

void GdipToKorColorPalette(const gp::ColorPalette* Block, TKorColorPalette& Palette)
{
    // Cleared first, so a null Block gives an empty palette and not the old one. Otherwise Block
    // must really hold Count entries.
    Palette = TKorColorPalette();
    if (!Block)
        return;
    Palette.Flags = Block->Flags;
    Palette.Count = Block->Count;
    Palette.Entries.assign(Block->Entries, Block->Entries + Block->Count);
}

// One cube of the colour space in an octree. Children are chosen by one bit each of red, green and
// blue. Only leaves carry sums; they are 64 bits wide because 255 times the pixel count of a large
// picture exceeds 32 bits.
struct TColorQuantizer::Node {
    bool leaf = false;
    uint64_t count = 0, red = 0, green = 0, blue = 0;
    std::unique_ptr<Node> child[8];
};

// At least one colour is allowed, so the reduction loop can always end, and the depth is held to 1
// to 8 because a channel has 8 bits. There is one list of reducible nodes per level.
TColorQuantizer::TColorQuantizer(int MaxColors, int ColorBits)
    : tree(std::make_unique<Node>()), maxColors(std::max(MaxColors, 1)), colorBits(std::clamp(ColorBits, 1, 8)),
      reducible(size_t(colorBits))
{
}

// Defined here, where Node is complete, because the tree's unique_ptr needs the full type to
// delete it.
TColorQuantizer::~TColorQuantizer() = default;

// Walks down from the root by the bits of the colour, adds it to the leaf it reaches, then merges
// nodes until the colour limit holds again. The limit therefore holds after each call.
void TColorQuantizer::AddColor(uint8_t Red, uint8_t Green, uint8_t Blue)
{
    Node* node = tree.get();
    // The walk ends early at a node that was merged into a leaf, so later colours in that cube
    // join it and do not split it again.
    for (int level = 0; !node->leaf; ++level) {
        if (level == colorBits) {
            node->leaf = true;
            ++leafCount;
            break;
        }
        int shift = 7 - level;
        // The highest bits come first, so near colours share a path. For red 200, green 100, blue
        // 50 the bits at level 0 are 1, 0, 0, giving child 4; at level 1 they are 1, 1, 0, giving
        // child 6.
        int index = (((Red >> shift) & 1) << 2) | (((Green >> shift) & 1) << 1) | ((Blue >> shift) & 1);
        if (!node->child[index]) {
            node->child[index] = std::make_unique<Node>();
            // Nodes are listed when created, except those at full depth, which become leaves and
            // have no children to merge.
            if (level + 1 < colorBits)
                reducible[size_t(level + 1)].push_back(node->child[index].get());
        }
        node = node->child[index].get();
    }
    node->count++;
    node->red += Red;
    node->green += Green;
    node->blue += Blue;
    // A loop and not a single test, because merging a node with one child leaves the leaf count
    // unchanged.
    while (leafCount > maxColors)
        ReduceTree();
}

// Merges the children of one node into it. Going from the deepest level up matters: when a level
// is reached, the list below it is empty, so the children are all leaves and no list still points
// to a node that is deleted here.
void TColorQuantizer::ReduceTree()
{
    // The deepest node that still has children gives them up and becomes one leaf.
    for (int level = colorBits - 1; level >= 0; --level) {
        std::vector<Node*>& list = level == 0 ? reducible[0] : reducible[size_t(level)];
        // AddColor lists nodes from level 1 on, so the root is added only when it is the last one
        // left to merge.
        if (level == 0 && list.empty())
            list.push_back(tree.get());
        while (!list.empty()) {
            Node* node = list.back();
            list.pop_back();
            if (node->leaf)
                continue;
            int merged = 0;
            for (auto& c : node->child)
                if (c) {
                    // The sums move up before the child is deleted, so the average of the new leaf
                    // covers all pixels that were in the cube.
                    node->count += c->count, node->red += c->red, node->green += c->green, node->blue += c->blue;
                    merged += c->leaf ? 1 : 0;
                    c.reset();
                }
            node->leaf = true;
            // The merged leaves go and one comes: with three children the count falls by 2.
            leafCount += 1 - merged;
            return;
        }
    }
}

// Writes the average colour of each leaf as three bytes in the order blue, green, red. If no
// colour was added, the root has neither leaf mark nor children and the table is empty.
void TColorQuantizer::GetColorTable(std::vector<uint8_t>& Table) const
{
    Table.clear();
    std::vector<const Node*> stack{tree.get()};
    while (!stack.empty()) {
        const Node* node = stack.back();
        stack.pop_back();
        if (node->leaf) {
            uint64_t n = std::max<uint64_t>(node->count, 1);
            // Integer division cuts the fraction off: two pixels with reds 100 and 105 give 205 /
            // 2 = 102.
            Table.push_back(uint8_t(node->blue / n));
            Table.push_back(uint8_t(node->green / n));
            Table.push_back(uint8_t(node->red / n));
            continue;
        }
        // Pushed from 7 down to 0 so that child 0 is popped first; the table then follows the
        // order of the child indexes.
        for (int i = 7; i >= 0; --i)
            if (node->child[i])
                stack.push_back(node->child[i].get());
    }
}

namespace {

// One row of an accepted source layout as ARGB, by the conversion rules: 16-bit fields
// widened as (Field x 256 - 1) div Mask, 32-bit pixels taken as stored, indexed pixels
// through the palette.
bool ReadConvertRow(TGPPixelFormat Format, const uint8_t* Row, int Width, const std::vector<TGPColor>& Palette,
                    TGPColor* Out)
{
    // Field and mask stay unshifted, as only their ratio counts. A five-bit 31 gives (31 x 256 -
    // 1) / 31 = 255 and 16 gives 132. The sum is signed, so a field of 0 gives -1 / mask, which
    // truncates to 0.
    auto widen = [](uint32_t field, uint32_t mask) { return uint32_t((int64_t(field) * 256 - 1) / int64_t(mask)); };
    // An index beyond the palette reads as opaque black and not outside the array.
    auto entry = [&](size_t i) { return i < Palette.size() ? Palette[i] : 0xFF000000u; };
    switch (Format) {
    case PixelFormat16bppRGB555:
    case PixelFormat16bppRGB565: {
        bool is565 = Format == PixelFormat16bppRGB565;
        for (int x = 0; x < Width; ++x) {
            // Assembled from single bytes, low byte first, so the row needs no alignment.
            uint32_t w = uint32_t(Row[2 * x] | (Row[2 * x + 1] << 8));
            uint32_t r = is565 ? widen(w & 0xF800, 0xF800) : widen(w & 0x7C00, 0x7C00);
            uint32_t g = is565 ? widen(w & 0x7E0, 0x7E0) : widen(w & 0x3E0, 0x3E0);
            uint32_t b = widen(w & 0x1F, 0x1F);
            Out[x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
        return true;
    }
    case PixelFormat24bppRGB:
        for (int x = 0; x < Width; ++x)
            Out[x] = 0xFF000000u | uint32_t(Row[3 * x + 2]) << 16 | uint32_t(Row[3 * x + 1]) << 8 | Row[3 * x];
        return true;
    case PixelFormat32bppRGB:
    case PixelFormat32bppARGB:
    case PixelFormat32bppPARGB: std::memcpy(Out, Row, size_t(Width) * 4); return true;
    case PixelFormat1bppIndexed:
        // The leftmost pixel is the highest bit: pixel 10 is in byte 1 and is shifted down by 5.
        for (int x = 0; x < Width; ++x)
            Out[x] = entry((Row[x / 8] >> (7 - x % 8)) & 1);
        return true;
    case PixelFormat4bppIndexed:
        // Even pixels are in the upper half of the byte, odd ones in the lower half.
        for (int x = 0; x < Width; ++x)
            Out[x] = entry((Row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F);
        return true;
    case PixelFormat8bppIndexed:
        for (int x = 0; x < Width; ++x)
            Out[x] = entry(Row[x]);
        return true;
    // Out is left unwritten, so callers have to rule out other layouts beforehand.
    default: return false;
    }
}

// Returns the colours of an image, or an empty list if the palette cannot be read or is smaller
// than its 8-byte header.
std::vector<TGPColor> PaletteOf(const GpImage& Image)
{
    int size = 0;
    if (gp::GetImagePaletteSize(Image, size) != gp::Ok || size < 8)
        return {};
    std::vector<uint32_t> block(size_t(size + 3) / 4);
    auto* p = reinterpret_cast<gp::ColorPalette*>(block.data());
    if (gp::GetImagePalette(Image, p, size) != gp::Ok)
        return {};
    return std::vector<TGPColor>(p->Entries, p->Entries + p->Count);
}

// Both images locked whole, the source for reading and the target for writing, each in
// its own layout; unlocked on every path.
class ScanPair {
public:
    ScanPair(const GpImage& Source, const GpImage& Target, int Width, int Height) : source(Source), target(Target)
    {
        TGPRect all{0, 0, Width, Height};
        TGPPixelFormat sf = 0, tf = 0;
        gp::GetImagePixelFormat(Source, sf);
        gp::GetImagePixelFormat(Target, tf);
        CheckGdipStatus(gp::BitmapLockBits(Source, &all, gp::ImageLockModeRead, sf, &in));
        GpStatus s = gp::BitmapLockBits(Target, &all, gp::ImageLockModeWrite, tf, &out);
        if (s != gp::Ok) {
            // A constructor that throws gets no destructor call, so the first lock has to be
            // released by hand before the error is raised.
            gp::BitmapUnlockBits(Source, &in);
            CheckGdipStatus(s);
        }
    }
    // The images are usable again only from here on, so the code that sets palette and resolution
    // must come after this object's scope.
    ~ScanPair()
    {
        gp::BitmapUnlockBits(target, &out);
        gp::BitmapUnlockBits(source, &in);
    }
    const uint8_t* In(int y) const { return static_cast<const uint8_t*>(in.Scan0) + int64_t(y) * in.Stride; }
    uint8_t* Out(int y) const { return static_cast<uint8_t*>(out.Scan0) + int64_t(y) * out.Stride; }

private:
    GpImage source, target;
    TBitmapData in, out;
};

// Floyd-Steinberg error rows: the error of the first and last pixel of a row is dropped.
struct ErrorRows {
    explicit ErrorRows(int Width) : current(size_t(Width), 0), next(size_t(Width), 0) {}
    // Shares the error e of pixel x among its neighbours: 7/16 to the right, then 3/16, 5/16 and
    // 1/16 to the row below. An error of 100 becomes 43, 18, 31 and 6; the 2 lost to truncation
    // are dropped. The test also keeps x - 1 and x + 1 inside the rows.
    void Spread(int x, int width, int e)
    {
        if (x <= 0 || x >= width - 1)
            return;
        current[size_t(x + 1)] += 7 * e / 16;
        next[size_t(x - 1)] += 3 * e / 16;
        next[size_t(x)] += 5 * e / 16;
        next[size_t(x + 1)] += e / 16;
    }
    void NextRow()
    {
        // The collected errors become those of the new row, and the old buffer is cleared for the
        // row after it.
        current.swap(next);
        std::fill(next.begin(), next.end(), 0);
    }
    std::vector<int> current, next;
};

} // namespace

// The table of conversions that ConvertPixelFormat can do. A layout is not listed as its own
// source, because that method returns early for it. Premultiplied pixels occur as a source only,
// and not for the ARGB target. A pair added here needs a matching branch there and in
// ReadConvertRow.
bool korgraphics::Accepts(TGPPixelFormat Target, TGPPixelFormat Source)
{
    auto in = [Source](std::initializer_list<TGPPixelFormat> list) {
        return std::find(list.begin(), list.end(), Source) != list.end();
    };
    switch (Target) {
    case PixelFormat16bppRGB555:
    case PixelFormat16bppRGB565:
        return in({PixelFormat24bppRGB, PixelFormat32bppRGB, PixelFormat32bppPARGB, PixelFormat32bppARGB,
                   PixelFormat1bppIndexed, PixelFormat4bppIndexed, PixelFormat8bppIndexed});
    case PixelFormat24bppRGB:
        return in({PixelFormat16bppRGB555, PixelFormat16bppRGB565, PixelFormat32bppRGB, PixelFormat32bppPARGB,
                   PixelFormat32bppARGB, PixelFormat1bppIndexed, PixelFormat4bppIndexed, PixelFormat8bppIndexed});
    case PixelFormat32bppARGB:
        return in({PixelFormat16bppRGB555, PixelFormat16bppRGB565, PixelFormat24bppRGB, PixelFormat32bppRGB,
                   PixelFormat1bppIndexed, PixelFormat4bppIndexed, PixelFormat8bppIndexed});
    case PixelFormat1bppIndexed:
        return in({PixelFormat16bppRGB555, PixelFormat16bppRGB565, PixelFormat24bppRGB, PixelFormat32bppRGB,
                   PixelFormat32bppPARGB, PixelFormat32bppARGB, PixelFormat4bppIndexed, PixelFormat8bppIndexed});
    case PixelFormat4bppIndexed:
        return in({PixelFormat1bppIndexed, PixelFormat16bppRGB555, PixelFormat16bppRGB565, PixelFormat24bppRGB,
                   PixelFormat32bppRGB, PixelFormat32bppPARGB, PixelFormat32bppARGB, PixelFormat8bppIndexed});
    case PixelFormat8bppIndexed:
        return in({PixelFormat1bppIndexed, PixelFormat4bppIndexed, PixelFormat16bppRGB555, PixelFormat16bppRGB565,
                   PixelFormat24bppRGB, PixelFormat32bppRGB, PixelFormat32bppPARGB, PixelFormat32bppARGB});
    default: return false;
    }
}

// Feeds each pixel of the picture to the quantiser, so frequent colours weigh more. Nothing is
// reset, so several pictures can be added in turn. False is returned only for null; an unsupported
// layout throws.
bool TKorColorQuantizer::AddGraphicColors(TKorGraphic* Graphic)
{
    if (!Graphic)
        return false;
    // A view on ImageHandle, not on Image directly. ConvertPixelFormat therefore switches the
    // filters off before it has a palette built.
    auto view = TKorGraphic::CreateFromImage(Graphic->ImageHandle(), false);
    TGPPixelFormat format = view->GetPixelFormat();
    switch (format) {
    case PixelFormat16bppRGB555: case PixelFormat16bppRGB565: case PixelFormat24bppRGB:
    case PixelFormat32bppRGB: case PixelFormat32bppPARGB: case PixelFormat32bppARGB:
    case PixelFormat1bppIndexed: case PixelFormat4bppIndexed: case PixelFormat8bppIndexed: break;
    default: CheckGdipStatus(gp::NotImplemented);
    }
    // 32-bit layouts are read as 32bppRGB: colour bytes only.
    TGPPixelFormat lockFormat = GetPixelFormatBits(format) == 32 ? PixelFormat32bppRGB : format;
    int w = view->GetOriginalWidth(), h = view->GetOriginalHeight();
    std::vector<TGPColor> palette = PaletteOf(view->GetImageHandle(true));
    std::vector<TGPColor> row(static_cast<size_t>(w));
    TBitmapData data;
    TGPRect all{0, 0, w, h};
    GpImage image = view->GetImageHandle(true);
    CheckGdipStatus(gp::BitmapLockBits(image, &all, gp::ImageLockModeRead, lockFormat, &data));
    for (int y = 0; y < h; ++y) {
        // The return value needs no test, since the switch above lets through only layouts that
        // the reader knows.
        ReadConvertRow(lockFormat, static_cast<const uint8_t*>(data.Scan0) + int64_t(y) * data.Stride, w, palette,
                       row.data());
        for (TGPColor c : row)
            AddColor(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
    }
    gp::BitmapUnlockBits(image, &data);
    return true;
}

// Always produces 2 to the power of Bits entries, 16 for 4 bits and 256 for 8. Bits is also the
// depth of the tree, so with 4 bits only the upper half of each channel separates colours.
void BuildOptimizedPalette(TKorGraphic* Graphic, int Bits, TKorColorPalette& Palette)
{
    int maxColors = 1 << Bits;
    TKorColorQuantizer quantizer(maxColors, Bits);
    quantizer.AddGraphicColors(Graphic);
    std::vector<uint8_t> table;
    quantizer.GetColorTable(table);
    Palette.Count = uint32_t(maxColors);
    Palette.Entries.assign(size_t(maxColors), 0xFF000000u);
    size_t colors = table.size() / 3;
    // With three colours found and 16 entries, entries 3 to 15 repeat entry 0. With none, the loop
    // stops at once and the entries stay opaque black.
    for (size_t i = 0; i < size_t(maxColors); ++i) {
        // Entries beyond the quantiser's colours repeat the first: matching, which
        // prefers the lower index, never picks them.
        size_t k = i < colors ? i : 0;
        if (colors == 0)
            break;
        Palette.Entries[i] = 0xFF000000u | uint32_t(table[3 * k + 2]) << 16 | uint32_t(table[3 * k + 1]) << 8 |
                             table[3 * k];
    }
}

// ---- pixel layout ---------------------------------------------------------------------

void TKorGraphic::ConvertPixelFormat(TGPPixelFormat PixelFormat)
{
    CheckNotLocked();
    // Nothing happens for an empty picture or an equal layout, and Changed is not called.
    if (GetEmpty() || GetPixelFormat() == PixelFormat)
        return;
    // Kept so that the flag can be put back both on success and on failure.
    bool filtersWereActive = FiltersActive;
    BeginUpdate();
    FiltersActive = false; // every read below sees the original
    try {
        TGPPixelFormat source = GetPixelFormat();
        if (!korgraphics::Accepts(PixelFormat, source))
            CheckGdipStatus(gp::NotImplemented);
        const int w = GetOriginalWidth(), h = GetOriginalHeight();
        TKorColorPalette optimized;
        // Going from fewer to more index bits loses nothing: the indexes and the palette are kept
        // as they are, without quantising or dithering.
        bool keepPalette = (PixelFormat == PixelFormat4bppIndexed && source == PixelFormat1bppIndexed) ||
                           (PixelFormat == PixelFormat8bppIndexed &&
                            (source == PixelFormat1bppIndexed || source == PixelFormat4bppIndexed));
        bool quantize = (PixelFormat == PixelFormat4bppIndexed || PixelFormat == PixelFormat8bppIndexed) && !keepPalette;
        // The palette must exist before the pixels are converted, as each is matched against it.
        if (quantize)
            BuildOptimizedPalette(this, PixelFormat == PixelFormat4bppIndexed ? 4 : 8, optimized);
        auto target = CreateNew(w, h, PixelFormat);
        GpImage result = target->GetImageHandle(true);
        std::vector<TGPColor> palette = PaletteOf(Image);
        {
            // The block ends the locks before palette, resolution and metadata are set on the
            // result.
            ScanPair scans(Image, result, w, h);
            std::vector<TGPColor> row(static_cast<size_t>(w));
            if (PixelFormat == PixelFormat1bppIndexed) {
                ErrorRows err(w);
                for (int y = 0; y < h; ++y) {
                    ReadConvertRow(source, scans.In(y), w, palette, row.data());
                    uint8_t* out = scans.Out(y);
                    // The loop only sets bits, so the row has to start at zero.
                    std::memset(out, 0, size_t((w + 7) / 8));
                    for (int x = 0; x < w; ++x) {
                        TGPColor c = row[size_t(x)];
                        // The weights for blue, green and red add up to 1, so a grey keeps its
                        // value. A grey of 128 is below 129 and gives 0; of its error of 128, 56
                        // goes to the right, where the next 128 becomes 184 and gives 255.
                        float l = float(c & 0xFF) * 0.0713f + float((c >> 8) & 0xFF) * 0.7067f +
                                  float((c >> 16) & 0xFF) * 0.222f + float(err.current[size_t(x)]);
                        int lum = int(std::nearbyint(l));
                        int output = lum < 129 ? 0 : 255;
                        if (output)
                            out[x / 8] |= uint8_t(1 << (7 - x % 8));
                        err.Spread(x, w, lum - output);
                    }
                    err.NextRow();
                }
            } else if (quantize) {
                // One set of error rows for each channel, since blue, green and red deviate
                // independently.
                ErrorRows eb(w), eg(w), er(w);
                // Remembers the palette index for a colour already matched. The palette does not
                // change during the loop, so an entry stays valid for the whole picture and
                // repeated colours skip the search.
                std::unordered_map<uint32_t, int> nearest;
                const std::vector<TGPColor>& entries = optimized.Entries;
                bool nibbles = PixelFormat == PixelFormat4bppIndexed;
                for (int y = 0; y < h; ++y) {
                    ReadConvertRow(source, scans.In(y), w, palette, row.data());
                    uint8_t* out = scans.Out(y);
                    for (int x = 0; x < w; ++x) {
                        TGPColor c = row[size_t(x)];
                        // The added error can leave the byte range. Clamping keeps each channel
                        // within its 8 bits of the key.
                        int b = std::clamp(int(c & 0xFF) + eb.current[size_t(x)], 0, 255);
                        int g = std::clamp(int((c >> 8) & 0xFF) + eg.current[size_t(x)], 0, 255);
                        int r = std::clamp(int((c >> 16) & 0xFF) + er.current[size_t(x)], 0, 255);
                        uint32_t key = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
                        auto found = nearest.find(key);
                        int index;
                        if (found != nearest.end()) {
                            index = found->second;
                        } else {
                            int64_t best = INT64_MAX;
                            index = 0;
                            for (size_t i = 0; i < entries.size(); ++i) {
                                int db = b - int(entries[i] & 0xFF), dg = g - int((entries[i] >> 8) & 0xFF),
                                    dr = r - int((entries[i] >> 16) & 0xFF);
                                int64_t d = int64_t(db) * db + int64_t(dg) * dg + int64_t(dr) * dr;
                                // The strict comparison lets the lower index win a tie, which the
                                // repeated entries at the end of the palette rely on.
                                if (d < best)
                                    best = d, index = int(i);
                            }
                            nearest.emplace(key, index);
                        }
                        if (nibbles) {
                            // The even pixel assigns the whole byte and so clears old content; the
                            // odd one adds its half. Indexes 10 and 3 give 0xA3.
                            if (x % 2 == 0)
                                out[x / 2] = uint8_t(index << 4);
                            else
                                out[x / 2] |= uint8_t(index & 0x0F);
                        } else {
                            out[x] = uint8_t(index);
                        }
                        TGPColor e = entries[size_t(index)];
                        // The error is measured from the clamped value, so the part that was cut
                        // off is not passed on.
                        eb.Spread(x, w, b - int(e & 0xFF));
                        eg.Spread(x, w, g - int((e >> 8) & 0xFF));
                        er.Spread(x, w, r - int((e >> 16) & 0xFF));
                    }
                    eb.NextRow(), eg.NextRow(), er.NextRow();
                }
            } else if (keepPalette) {
                for (int y = 0; y < h; ++y) {
                    const uint8_t* in = scans.In(y);
                    uint8_t* out = scans.Out(y);
                    for (int x = 0; x < w; ++x) {
                        // The index is copied without looking at its colour, and only its packing
                        // changes.
                        int index = source == PixelFormat1bppIndexed ? (in[x / 8] >> (7 - x % 8)) & 1
                                                                      : (in[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
                        if (PixelFormat == PixelFormat8bppIndexed)
                            out[x] = uint8_t(index);
                        else if (x % 2 == 0)
                            out[x / 2] = uint8_t(index << 4);
                        else
                            out[x / 2] |= uint8_t(index);
                    }
                }
            } else {
                bool is565 = PixelFormat == PixelFormat16bppRGB565;
                for (int y = 0; y < h; ++y) {
                    ReadConvertRow(source, scans.In(y), w, palette, row.data());
                    uint8_t* out = scans.Out(y);
                    for (int x = 0; x < w; ++x) {
                        TGPColor c = row[size_t(x)];
                        uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
                        switch (PixelFormat) {
                        case PixelFormat16bppRGB555:
                        case PixelFormat16bppRGB565: {
                            // Low bits are cut off, not rounded. Red 200, green 100, blue 50
                            // become 25, 25 and 6 in the 565 layout, together 0xCB26.
                            uint16_t word = is565 ? uint16_t((r / 8) << 11 | (g / 4) << 5 | (b / 8))
                                                  : uint16_t((r / 8) << 10 | (g / 8) << 5 | (b / 8));
                            out[2 * x] = uint8_t(word), out[2 * x + 1] = uint8_t(word >> 8);
                            break;
                        }
                        case PixelFormat24bppRGB: out[3 * x] = uint8_t(b), out[3 * x + 1] = uint8_t(g), out[3 * x + 2] = uint8_t(r); break;
                        // Only 32-bit ARGB gets here. Alpha is set to opaque, because the top byte
                        // of a 32bppRGB pixel is taken as stored and need not be an alpha value.
                        default: {
                            uint32_t argb = 0xFF000000u | (c & 0xFFFFFF);
                            std::memcpy(out + 4 * x, &argb, 4);
                            break;
                        }
                        }
                    }
                }
            }
        }
        if (keepPalette) {
            // Read while Image is still the old picture; after SetImageHandle its palette would no
            // longer be available.
            TKorColorPalette old;
            GetColorPalette(old);
            std::vector<uint32_t> block;
            KorColorPaletteToGdip(old, block);
            gp::SetImagePalette(result, reinterpret_cast<const gp::ColorPalette*>(block.data()));
        }
        // A converted picture keeps its resolution and metadata.
        gp::BitmapSetResolution(result, GetHorizontalResolution(), GetVerticalResolution());
        // An error here passes on, and the picture is still the unconverted one.
        CopyPropertyItems(Image, result);
        target->DetachImage();
        SetImageHandle(true, result);
        // Applies to the current image, so it has to follow SetImageHandle.
        if (quantize)
            SetColorPalette(optimized);
    } catch (...) {
        // Restored before EndUpdate, so that whatever runs when the update closes sees the real
        // filter state.
        FiltersActive = filtersWereActive;
        EndUpdate();
        throw;
    }
    FiltersActive = filtersWereActive;
    MarkFiltersDirty();
    EndUpdate();
    Changed(this);
}

// Changes the canvas and not the scale: the picture is cut off or extended at the right and
// bottom, with its top left corner fixed.
void TKorGraphic::SetSize(int Width, int Height)
{
    CheckNotLocked();
    if (GetEmpty())
        return; // an empty picture stays empty
    BeginUpdate();
    try {
        FreeFilteredImage();
        TGPPixelFormat format = GetPixelFormat();
        auto target = CreateNew(Width, Height, format);
        GpImage result = target->GetImageHandle(true);
        // Only the part common to both sizes is copied: from 100 x 80 to 60 x 120 that is 60 x 80.
        int copyW = std::min(Width, GetOriginalWidth()), copyH = std::min(Height, GetOriginalHeight());
        int bpp = GetPixelFormatBits(format);
        int64_t bits = int64_t(bpp) * copyW;
        // A row that ends within a byte is handled only for 1 and 4 bits per pixel, for which
        // there are loops below.
        if (bits % 8 != 0 && bpp != 1 && bpp != 4)
            CheckGdipStatus(gp::NotImplemented);
        if (copyW > 0 && copyH > 0) {
            TGPRect area{0, 0, copyW, copyH};
            TBitmapData in, out;
            CheckGdipStatus(gp::BitmapLockBits(Image, &area, gp::ImageLockModeRead, format, &in));
            // Locked for reading as well, because the loops below combine bits with what the byte
            // already holds.
            GpStatus s = gp::BitmapLockBits(result, &area, gp::ImageLockModeRead | gp::ImageLockModeWrite, format, &out);
            if (s != gp::Ok) {
                gp::BitmapUnlockBits(Image, &in);
                CheckGdipStatus(s);
            }
            for (int y = 0; y < copyH; ++y) {
                const uint8_t* src = static_cast<const uint8_t*>(in.Scan0) + int64_t(y) * in.Stride;
                uint8_t* dst = static_cast<uint8_t*>(out.Scan0) + int64_t(y) * out.Stride;
                if (bits % 8 == 0) {
                    std::memcpy(dst, src, size_t(bits / 8));
                } else if (bpp == 1) {
                    // Ten one-bit pixels end in the second byte; copying bit by bit keeps the six
                    // source bits after them out of the new area. The OR relies on a new bitmap
                    // being zero.
                    for (int x = 0; x < copyW; ++x)
                        dst[x / 8] |= src[x / 8] & uint8_t(1 << (7 - x % 8));
                } else {
                    // The same for half bytes: with an odd width, the lower half of the last byte
                    // is left out.
                    for (int x = 0; x < copyW; ++x)
                        dst[x / 2] |= src[x / 2] & uint8_t(x % 2 ? 0x0F : 0xF0);
                }
            }
            gp::BitmapUnlockBits(result, &out);
            gp::BitmapUnlockBits(Image, &in);
        }
        // The new bitmap needs the old palette for its indexes to mean the same colours. The added
        // area holds index 0 and so shows the first entry.
        if (bpp <= 8) {
            TKorColorPalette palette;
            GetColorPalette(palette);
            std::vector<uint32_t> block;
            KorColorPaletteToGdip(palette, block);
            gp::SetImagePalette(result, reinterpret_cast<const gp::ColorPalette*>(block.data()));
        }
        // The temporary gives up the bitmap before this picture takes it over; an error before
        // this point leaves the old image in place.
        target->DetachImage();
        SetImageHandle(true, result);
    } catch (...) {
        EndUpdate();
        throw;
    }
    MarkFiltersDirty();
    EndUpdate();
    Changed(this);
}
