/*
 * Tests the picture codecs through TKorGraphic, the codec registry and, for run-length bitmaps,
 * the decoders themselves. A test usually builds a small picture or byte string, passes it through
 * a save, load, conversion or geometry step and compares pixels read back with GetPixel. The
 * expected values come from numbers worked by hand, from a Clone taken before the step, or from
 * external tools run on files in a temporary directory. CodecsTest registers the codecs before
 * each of its tests, and tests that need a missing tool skip themselves or that part. CodeOf and
 * DecodeFile turn exceptions into plain values, so refusals can be compared like other results.
 */
#include "common/graphics/KorGraphicCodecs.h"
#include "common/graphics/KorGraphicFilters.h"
#include "common/graphics/KorGraphicHelpers.h"
#include "common/graphics/mcmImage.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>

namespace gp = platform::imaging;

namespace {

// Searches the PATH, so a machine without the tool skips a comparison instead of failing it.
bool HaveTool(const char* name) { return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty(); }

// Runs an external program to its end and reports a failure together with the program's error
// output. The failure recorded here is not fatal, so callers wrap the call in ASSERT_TRUE to stop
// before they use a file that was not made.
bool RunTool(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    p.start(program, args);
    // The order matters: the exit status and code mean something only once the process has
    // finished, and the code only after a normal exit. A program still running after 60 seconds
    // counts as failed, and the QProcess destructor ends it.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << args.join(' ').toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

// Gives the error code of an EKorGraphicsException, or 0 when the action returns normally.
// Exceptions of other types pass through and fail the test, so a 0 does not hide them.
int32_t CodeOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EKorGraphicsException& e) {
        return e.Code;
    }
    return 0;
}

// A colourful picture with smooth and hard edges.
std::unique_ptr<TKorGraphic> Sample(TGPPixelFormat Format, int W = 23, int H = 17)
{
    // The pattern is drawn in 32-bit ARGB and converted last, so each layout starts from the same
    // colours. At the default size red and green rise smoothly (x = 22 gives 242, y = 16 gives
    // 240), while blue wraps: x = 15, y = 16 gives 31 * 9 = 279, stored as 23. The wrap and the
    // exclusive-or make the hard edges.
    auto g = TKorGraphic::CreateNew(W, H, PixelFormat32bppARGB);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            g->SetPixel(x, y, 0xFF000000u | uint32_t((x * 11) & 0xFF) << 16 | uint32_t((y * 15) & 0xFF) << 8 |
                                  uint32_t(((x ^ y) * 9) & 0xFF));
    if (Format != PixelFormat32bppARGB)
        g->ConvertPixelFormat(Format);
    return g;
}

// A picture of few colours (exactly representable in every layout of at least 4 bits).
std::unique_ptr<TKorGraphic> FewColours(TGPPixelFormat Format, int W = 12, int H = 9)
{
    // The colours form blocks 3 pixels wide and 2 high. At the default 12 x 9 the index x / 3 + y
    // / 2 runs from 0 to 3 + 4 = 7, so all eight colours occur, and pixel (11, 8) is the last one,
    // 0xFFFF00FF.
    static const TGPColor colours[] = {0xFF000000, 0xFFFFFFFF, 0xFF0000FF, 0xFF00FF00,
                                       0xFFFF0000, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    auto g = TKorGraphic::CreateNew(W, H, PixelFormat24bppRGB);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            g->SetPixel(x, y, colours[(x / 3 + y / 2) % 8]);
    g->ConvertPixelFormat(Format);
    return g;
}

// Fixture for tests that need registered codecs and a place for files. GoogleTest builds a new
// object for each test, so file names may repeat between tests without meeting each other's files.
class CodecsTest : public testing::Test {
protected:
    // Runs before each test, so in one process the registration is repeated. The tables must come
    // out the same after a repeat, because TablesOfTheCodecs addresses rows by number.
    void SetUp() override { RegisterKorGraphicCodecs(); }
    QString Path(const QString& name) const { return dir.filePath(name); }
    // The directory and all files in it are removed when the fixture is destroyed.
    QTemporaryDir dir;
};

// Returns at most n bytes and fewer when the file is shorter. Asking for more than expected
// therefore also shows bytes that were appended.
QByteArray Head(const QString& path, int n)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.read(n);
}

// Compares blue, green and red at shifts 0, 8 and 16 and leaves alpha out. For 0xFF336699 and
// 0x00306A99 the differences are 0, 4 and 3, so the result is 4. Callers that care about alpha
// have to compare it themselves.
int MaxChannelDifference(TGPColor a, TGPColor b)
{
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8)
        d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return d;
}

} // namespace

// Pins the order and contents of the codec table and the capabilities the codec classes report.
// The order is part of the contract: GetCodecInfo takes a row number, and a signature search that
// stops at the first match depends on it.
TEST_F(CodecsTest, TablesOfTheCodecs)
{
    TKorGraphicManager* m = GetKorGraphicManager();
    const char* names[] = {"Brevan Windows BMP Codec", "Brevan JPEG Codec", "Brevan PNG Codec", "Brevan GIF Codec",
                           "Brevan TIFF Codec", "Brevan SGI Codec", "Brevan TARGA Codec", "Brevan PCX Codec",
                           "Brevan PBM Codec", "Brevan PGM Codec", "Brevan PPM Codec"};
    for (int i = 0; i < 11; ++i) {
        TKorGraphicCodecInfo info;
        m->GetCodecInfo(i, info);
        EXPECT_EQ(info.CodecName, names[i]);
        EXPECT_EQ(info.Clsid, info.FormatID);
        // Rows 0 to 4 are the formats that EveryFormatRoundTrips saves. The six rows after them
        // are the ones SaveParameterEdgeCases finds refusing to save.
        EXPECT_EQ(info.Flags, i < 5 ? 7u : 6u) << i;
        EXPECT_EQ(info.Version, 1u);
    }
    TKorCompressionArray c;
    TKorGraphicCodec::ClassOf<TKorGraphicCodecTiff>()->GetCompressions(PixelFormat1bppIndexed, c);
    EXPECT_EQ(c.size(), 5u);
    // The array still holds the five entries of the query before, so the empty result also shows
    // that GetCompressions replaces the contents rather than adding to them.
    TKorGraphicCodec::ClassOf<TKorGraphicCodecTiff>()->GetCompressions(PixelFormat16bppRGB555, c);
    EXPECT_TRUE(c.empty());
    TKorGraphicCodec::ClassOf<TKorGraphicCodecTiff>()->GetCompressions(PixelFormat32bppRGB, c);
    EXPECT_EQ(c, (TKorCompressionArray{coNone, coLZW}));
    TKorPixelFormatArray f;
    TKorGraphicCodec::ClassOf<TKorGraphicCodecBmp>()->GetPixelFormats(f);
    EXPECT_EQ(f.size(), 6u);
    // Both start at 1 so that the lower bound of 0 must really have been written by the codec.
    uint8_t lo = 1, hi = 1;
    TKorGraphicCodec::ClassOf<TKorGraphicCodecJpeg>()->GetQualityRange(lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100);
    // The upper bound still holds 100 from the JPEG query here, so the PCX codec has to write its
    // 0 for the check to pass.
    TKorGraphicCodec::ClassOf<TKorGraphicCodecPcx>()->GetQualityRange(lo, hi);
    EXPECT_EQ(hi, 0);
    TKorTransformArray t;
    TKorGraphicCodec::ClassOf<TKorGraphicCodecJpeg>()->GetTransforms(t);
    EXPECT_EQ(t.size(), 6u);
}

// Offers short byte strings to the codecs in table order and takes the first that accepts, which
// shows both that the right codec answers and that no earlier one claims the bytes.
TEST_F(CodecsTest, SignatureTests)
{
    struct Case {
        QByteArray bytes;
        Guid accepted; // ImageFormatUndefined: nobody
    };
    // An uncompressed 24-bit TARGA header: 18 bytes with the image type in byte 2 and the pixel
    // depth in byte 16. This format has no magic number at its start, so the codec has to judge by
    // such fields. Type 10, the run-length form, is expected to find no reader.
    QByteArray tga(18, '\0');
    tga[2] = 2, tga[16] = 24;
    QByteArray tgaRle = tga;
    tgaRle[2] = 10;
    // The TIFF entries give their length because a plain literal would end at its first zero byte.
    // Their header puts the directory at offset 8: in a stream of 8 bytes that is already past the
    // end, while four more bytes place it inside.
    const Case cases[] = {
        {"B", ImageFormatUndefined},
        {"\x01\xDA", ImageFormatSGI},
        {"\xDA\x01", ImageFormatUndefined},
        {tga, ImageFormatTarga},
        {tgaRle, ImageFormatUndefined},
        {"\x0A\x05\x01", ImageFormatPCX},
        {"\x0A\x04\x01", ImageFormatUndefined},
        {"P4", ImageFormatPBM},
        {"P5", ImageFormatPGM},
        {"P6", ImageFormatPPM},
        {"P7", ImageFormatUndefined},
        {QByteArray("MM\0\x2A\0\0\0\x08", 8), ImageFormatUndefined}, // directory beyond the end
        {QByteArray("MM\0\x2A\0\0\0\x08xxxx", 12), ImageFormatTIFF},
        {QByteArray("II\x2A\0\x08\0\0\0xxxx", 12), ImageFormatTIFF},
    };
    for (const Case& c : cases) {
        TMemoryStream s(c.bytes);
        Guid found = ImageFormatUndefined;
        for (const TKorGraphicCodecInfo& row : GetKorGraphicManager()->CodecRows()) {
            // The first acceptance ends the search, so a codec that accepts too much would take a
            // picture away from those in later rows.
            if (row.CodecClass->CanRead(&s)) {
                found = row.FormatID;
                break;
            }
            // A codec that declines must leave the stream at the start, since the next one probes
            // the same stream. After a shift of even one byte it would look for its signature in
            // the wrong place.
            EXPECT_EQ(s.Position(), 0);
        }
        EXPECT_EQ(found, c.accepted) << c.bytes.toHex().toStdString();
    }
    // A PBM codec asked to load a P7 stream gives no image.
    TMemoryStream p7(QByteArray("P7\n1 1\n"));
    TKorImageInfo info;
    // Starts from a wrong but valid format, so the Undefined expected below must come from
    // LoadImage itself.
    info.RawFormat = ImageFormatBMP;
    EXPECT_EQ(TKorGraphicCodec::ClassOf<TKorGraphicCodecPbm>()->LoadImage(&p7, info, false), nullptr);
    EXPECT_EQ(info.RawFormat, ImageFormatUndefined);
}

// Saves a sample with given parameters, loads it by content and compares it with a Clone converted
// in memory. Saving may thus change the layout, but it must give the same pixels as
// ConvertPixelFormat does.
TEST_F(CodecsTest, EveryFormatRoundTrips)
{
    struct Case {
        Guid format;
        TGPPixelFormat source;
        // A pixel format of 0 in the parameters leaves the layout to the codec. The one-bit TIFF
        // compressions then come back as 1bppIndexed from a 24-bit source, with no explicit
        // request.
        TKorSaveParams params;
        // The layout after loading can differ from the one asked for on saving: a GIF saved with
        // one bit per pixel is expected back as 8bppIndexed.
        TGPPixelFormat reloaded;
        // Zero or more limits the largest channel difference of any pixel. A negative value limits
        // the mean over the picture instead, so -25 allows a mean of up to 25, which suits lossy
        // JPEG, where single pixels at hard edges can be far off.
        int tolerance;
    };
    auto P = [](TKorCompressionType c, TGPPixelFormat f, uint8_t q = 255) {
        TKorSaveParams p;
        p.Compression = c, p.PixelFormat = f, p.Quality = q;
        return p;
    };
    const Case cases[] = {
        {ImageFormatBMP, PixelFormat24bppRGB, P(coUndefined, 0), PixelFormat24bppRGB, 0},
        {ImageFormatBMP, PixelFormat24bppRGB, P(coUndefined, PixelFormat8bppIndexed), PixelFormat8bppIndexed, 0},
        {ImageFormatBMP, PixelFormat24bppRGB, P(coUndefined, PixelFormat4bppIndexed), PixelFormat4bppIndexed, 0},
        {ImageFormatBMP, PixelFormat24bppRGB, P(coUndefined, PixelFormat1bppIndexed), PixelFormat1bppIndexed, 0},
        {ImageFormatBMP, PixelFormat24bppRGB, P(coUndefined, PixelFormat16bppRGB555), PixelFormat16bppRGB555, 0},
        {ImageFormatBMP, PixelFormat24bppRGB, P(coUndefined, PixelFormat32bppARGB), PixelFormat32bppARGB, 0},
        {ImageFormatJPEG, PixelFormat24bppRGB, P(coUndefined, 0, 95), PixelFormat24bppRGB, -25}, // mean error of a busy pattern
        {ImageFormatPNG, PixelFormat24bppRGB, P(coUndefined, 0), PixelFormat24bppRGB, 0},
        {ImageFormatPNG, PixelFormat24bppRGB, P(coUndefined, PixelFormat8bppIndexed), PixelFormat8bppIndexed, 0},
        {ImageFormatPNG, PixelFormat24bppRGB, P(coUndefined, PixelFormat4bppIndexed), PixelFormat4bppIndexed, 0},
        {ImageFormatPNG, PixelFormat24bppRGB, P(coUndefined, PixelFormat1bppIndexed), PixelFormat1bppIndexed, 0},
        {ImageFormatGIF, PixelFormat24bppRGB, P(coUndefined, PixelFormat8bppIndexed), PixelFormat8bppIndexed, 0},
        {ImageFormatGIF, PixelFormat24bppRGB, P(coUndefined, PixelFormat1bppIndexed), PixelFormat8bppIndexed, 0},
        {ImageFormatTIFF, PixelFormat24bppRGB, P(coLZW, 0), PixelFormat24bppRGB, 0},
        {ImageFormatTIFF, PixelFormat24bppRGB, P(coNone, PixelFormat8bppIndexed), PixelFormat8bppIndexed, 0},
        {ImageFormatTIFF, PixelFormat32bppARGB, P(coNone, PixelFormat32bppARGB), PixelFormat32bppARGB, 0},
        {ImageFormatTIFF, PixelFormat24bppRGB, P(coCCITT4, 0), PixelFormat1bppIndexed, 0},
        {ImageFormatTIFF, PixelFormat24bppRGB, P(coCCITT3, PixelFormat1bppIndexed), PixelFormat1bppIndexed, 0},
        {ImageFormatTIFF, PixelFormat24bppRGB, P(coRle, 0), PixelFormat1bppIndexed, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        auto g = Sample(c.source);
        // The extension .img names no picture format, so the load below has to recognise the file
        // by its bytes. The counter gives each case a file of its own.
        QString path = Path(QString("round%1.img").arg(n++));
        g->SaveToFileWithParams(path, c.format, c.params);
        // Saving converts a copy: the caller's picture keeps its layout.
        EXPECT_EQ(g->GetPixelFormat(), c.source);
        auto back = TKorGraphic::CreateFromFile(path, true);
        EXPECT_EQ(back->GetRawFormat(), c.format);
        EXPECT_EQ(back->GetPixelFormat(), c.reloaded);
        // The size checks are fatal because the loops below read 23 x 17 pixels from the loaded
        // picture.
        ASSERT_EQ(back->GetWidth(), 23);
        ASSERT_EQ(back->GetHeight(), 17);
        // The reference is the caller's picture converted the same way.
        auto expected = g->Clone();
        // The requested layout takes precedence over the reloaded one. For the one-bit GIF the
        // reference must be reduced to two colours, although the file comes back with 8 bits;
        // converting it to 8 bits would keep colours that the file no longer has.
        TGPPixelFormat target = c.params.PixelFormat ? c.params.PixelFormat : c.reloaded;
        expected->ConvertPixelFormat(target);
        int worst = 0;
        double sum = 0;
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 23; ++x) {
                // Each pixel adds the largest of its three channel differences, so the mean taken
                // below over 23 * 17 = 391 pixels is stricter than a mean over all channels.
                int d = MaxChannelDifference(back->GetPixel(x, y), expected->GetPixel(x, y));
                worst = std::max(worst, d);
                sum += d;
            }
        if (c.tolerance >= 0) {
            EXPECT_LE(worst, c.tolerance);
        } else {
            EXPECT_LE(sum / (23 * 17), -c.tolerance);
        }
        // Until loading completes, the picture may still depend on its source. Afterwards it must
        // report that it is fully loaded and hold no source stream.
        back->CompleteLoading();
        EXPECT_TRUE(back->IsFullyLoaded());
        EXPECT_EQ(back->GetSourceStream(), nullptr);
    }
}

// Parameters that contradict each other or name a format without an encoder must be refused before
// anything is written.
TEST_F(CodecsTest, SaveParameterEdgeCases)
{
    auto g = Sample(PixelFormat24bppRGB);
    TKorSaveParams p;
    // CCITT compression holds one bit per pixel, so asking for 24 bits with it is a contradiction.
    // The same compression with format 0 is accepted in EveryFormatRoundTrips, because there the
    // codec may choose the layout.
    p.Compression = coCCITT4;
    p.PixelFormat = PixelFormat24bppRGB;
    TMemoryStream s;
    EXPECT_EQ(CodeOf([&] { g->SaveToStreamWithParams(&s, ImageFormatTIFF, p); }), 2);
    // The refusal has to come before the first byte, otherwise a caller would be left with a
    // partial file in its stream.
    EXPECT_EQ(s.Size(), 0);
    // Memory pictures go out as BMP; decode-only formats refuse and keep an old file.
    TMemoryStream bmp;
    g->SaveToStream(&bmp);
    EXPECT_TRUE(bmp.Memory().startsWith("BM"));
    for (Guid format : {ImageFormatSGI, ImageFormatTarga, ImageFormatPCX, ImageFormatPBM, ImageFormatPGM, ImageFormatPPM}) {
        QString path = Path("old.pic");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is written anew in each round, so each format is tried against an existing
        // target. If the save opened the target before it found that there is no encoder, the old
        // contents would be lost.
        f.write("old");
        f.close();
        EXPECT_EQ(CodeOf([&] { g->SaveToFileAs(path, format); }), 6);
        EXPECT_EQ(Head(path, 10), "old");
    }
}

// Tries nine source layouts against seven targets. Seven pairs are equal and skipped, which leaves
// 56; three of those must be refused, and the other 53 must keep size, resolution and pure
// colours.
TEST_F(CodecsTest, ConversionTable)
{
    const TGPPixelFormat sources[] = {PixelFormat1bppIndexed, PixelFormat4bppIndexed, PixelFormat8bppIndexed,
                                      PixelFormat16bppRGB555, PixelFormat16bppRGB565, PixelFormat24bppRGB,
                                      PixelFormat32bppRGB,    PixelFormat32bppPARGB,  PixelFormat32bppARGB};
    const TGPPixelFormat targets[] = {PixelFormat1bppIndexed, PixelFormat4bppIndexed, PixelFormat8bppIndexed,
                                      PixelFormat16bppRGB555, PixelFormat16bppRGB565, PixelFormat24bppRGB,
                                      PixelFormat32bppARGB};
    for (TGPPixelFormat from : sources)
        for (TGPPixelFormat to : targets) {
            if (from == to)
                continue;
            SCOPED_TRACE(PixelFormatName(from).toStdString() + " -> " + PixelFormatName(to).toStdString());
            // Sources: a few pure colours, made through the 32-bit layout and locked bits
            // for the layouts the converters do not make.
            std::unique_ptr<TKorGraphic> g;
            if (from == PixelFormat32bppRGB || from == PixelFormat32bppPARGB) {
                auto base = FewColours(PixelFormat32bppARGB);
                GpImage copy;
                // This copy goes through the imaging layer, since 32bppRGB and 32bppPARGB appear
                // as sources but not among the targets of ConvertPixelFormat.
                CheckGdipStatus(gp::CloneBitmapAreaI(0, 0, 12, 9, from, base->GetImageHandle(true), copy));
                g = TKorGraphic::CreateFromImage(copy, true);
            } else if (from == PixelFormat1bppIndexed) {
                g = FewColours(PixelFormat24bppRGB);
                g->ConvertPixelFormat(PixelFormat1bppIndexed);
            } else {
                g = FewColours(from);
            }
            ASSERT_EQ(g->GetPixelFormat(), from);
            // Taken after the source layout is made and before the conversion, so the comparison
            // measures this one step and not the loss in producing the source.
            auto before = g->Clone();
            // Two different values reveal a lost resolution as well as swapped axes. Converters
            // build a new bitmap, and its resolution has to be carried over.
            g->SetResolution(150, 75);
            int32_t code = CodeOf([&] { g->ConvertPixelFormat(to); });
            // Premultiplied to plain ARGB and the two 16-bit layouts into each other have no
            // converter. Either way round between 555 and 565 is refused, while both convert to 24
            // bits.
            bool refused = (from == PixelFormat32bppPARGB && to == PixelFormat32bppARGB) ||
                           (from == PixelFormat16bppRGB555 && to == PixelFormat16bppRGB565) ||
                           (from == PixelFormat16bppRGB565 && to == PixelFormat16bppRGB555);
            if (refused) {
                EXPECT_EQ(code, 6);
                // A refused conversion must leave the picture usable in its old layout.
                EXPECT_EQ(g->GetPixelFormat(), from);
                continue;
            }
            ASSERT_EQ(code, 0);
            EXPECT_EQ(g->GetPixelFormat(), to);
            EXPECT_FLOAT_EQ(g->GetHorizontalResolution(), 150);
            EXPECT_FLOAT_EQ(g->GetVerticalResolution(), 75);
            // Steps of 2 and 3 visit each colour block of FewColours once, at its top left pixel:
            // five rows of four samples.
            for (int y = 0; y < 9; y += 2)
                for (int x = 0; x < 12; x += 3) {
                    TGPColor was = before->GetPixel(x, y), now = g->GetPixel(x, y);
                    if (to == PixelFormat1bppIndexed) {
                        // Pure colours by luminance: white, yellow, cyan stay light.
                        int l = int(std::nearbyint((was & 0xFF) * 0.0713 + ((was >> 8) & 0xFF) * 0.7067 +
                                                   ((was >> 16) & 0xFF) * 0.222));
                        // Only colours near the ends are certain after dithering: black 0 and blue
                        // 18 must turn black, yellow 237 and white 255 must turn white. Red 57,
                        // magenta 75, green 180 and cyan 198 lie between the limits and may dither
                        // to either, so they are not checked.
                        if (l < 20 || l > 235) {
                            EXPECT_EQ(now & 0xFFFFFF, l < 129 ? 0u : 0xFFFFFFu) << x << "," << y;
                        }
                    } else {
                        // Alpha is masked off because layouts without an alpha channel cannot
                        // carry it.
                        EXPECT_EQ(now & 0xFFFFFF, was & 0xFFFFFF) << x << "," << y;
                    }
                }
        }
    // Formats no converter takes or makes.
    auto wide = TKorGraphic::CreateNew(4, 4, PixelFormat48bppRGB);
    EXPECT_EQ(CodeOf([&] { wide->ConvertPixelFormat(PixelFormat24bppRGB); }), 6);
    auto g = FewColours(PixelFormat24bppRGB);
    EXPECT_EQ(CodeOf([&] { g->ConvertPixelFormat(PixelFormat64bppARGB); }), 6);
    EXPECT_EQ(CodeOf([&] { g->ConvertPixelFormat(PixelFormat16bppGrayScale); }), 6);
    EXPECT_EQ(g->GetPixelFormat(), PixelFormat24bppRGB);
}

// Covers what the conversion table leaves out: change events, premultiplied input, dithering, full
// palettes and palettes that are carried over.
TEST_F(CodecsTest, ConversionEdgeCases)
{
    // Its own format: nothing happens, nothing fires.
    auto g = FewColours(PixelFormat24bppRGB);
    int changes = 0;
    g->OnChange = [&](TObject*) { ++changes; };
    g->ConvertPixelFormat(PixelFormat24bppRGB);
    EXPECT_EQ(changes, 0);
    g->ConvertPixelFormat(PixelFormat16bppRGB565);
    // One real conversion must raise OnChange exactly once, even though it replaces the bitmap and
    // may restore several properties on the way.
    EXPECT_EQ(changes, 1);
    // PARGB to 24 bit drops byte 3 without dividing by alpha.
    auto p = TKorGraphic::CreateNew(2, 1, PixelFormat32bppPARGB);
    TBitmapData d;
    // Locking in the picture's own layout writes the four bytes of a pixel as they are. Setting
    // the colours through SetPixel would instead pass them through a colour conversion.
    p->LockBits(TGPRect{0, 0, 2, 1}, gp::ImageLockModeWrite, PixelFormat32bppPARGB, d);
    uint32_t raw[2] = {0x80402010, 0x00000000};
    std::memcpy(d.Scan0, raw, 8);
    p->UnlockBits(d);
    p->ConvertPixelFormat(PixelFormat24bppRGB);
    // The stored bytes 40 20 10 under alpha 80 come out unchanged. Dividing by alpha would roughly
    // double them, to about 80 40 20.
    EXPECT_EQ(p->GetPixel(0, 0), 0xFF402010u);
    // Mid grey dithers; black and white stay solid.
    for (TGPColor c : {0xFF808080u, 0xFF000000u, 0xFFFFFFFFu}) {
        auto grey = TKorGraphic::CreateNew(16, 16, PixelFormat24bppRGB);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                grey->SetPixel(x, y, c);
        grey->ConvertPixelFormat(PixelFormat1bppIndexed);
        int white = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                white += grey->GetPixel(x, y) == 0xFFFFFFFF;
        if (c == 0xFF808080u) {
            // Mid grey should give about half of the 256 pixels white. The limits 40 and 216 are
            // equally far from the two ends, so they accept any reasonable dither but not a plain
            // threshold, which would give 0 or 256.
            EXPECT_GT(white, 40);
            EXPECT_LT(white, 216);
        } else {
            EXPECT_EQ(white, c == 0xFF000000u ? 0 : 256);
        }
    }
    // Up to 256 colours come through an 8-bit conversion exactly.
    auto many = TKorGraphic::CreateNew(16, 16, PixelFormat24bppRGB);
    // Red depends on x and green on y alone, so the 16 x 16 pixels have 256 different colours,
    // just as many as the palette can hold. One entry wasted or two colours merged would show as a
    // wrong pixel.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            many->SetPixel(x, y, 0xFF000000u | uint32_t(x * 17) << 16 | uint32_t(y * 13) << 8 | uint32_t((x + y) * 7));
    auto reference = many->Clone();
    many->ConvertPixelFormat(PixelFormat8bppIndexed);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(many->GetPixel(x, y), reference->GetPixel(x, y));
    // Widening an index keeps the palette.
    auto four = FewColours(PixelFormat4bppIndexed);
    TKorColorPalette pal4;
    four->GetColorPalette(pal4);
    four->ConvertPixelFormat(PixelFormat8bppIndexed);
    TKorColorPalette pal8;
    four->GetColorPalette(pal8);
    EXPECT_EQ(pal8.Entries, pal4.Entries);
}

// Checks the quality of the reduced palettes on a picture with far more colours than they can
// hold, where exact equality is impossible and a limit on the mean error has to do.
TEST_F(CodecsTest, OctreePalettesOnAPhoto)
{
    if (!HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick missing";
    QString photo = Path("photo.png");
    // The fixed seed makes the random plasma repeatable, which the error limits below depend on.
    // The blur makes it more like a photo, and png24 keeps ImageMagick from storing a palette of
    // its own.
    ASSERT_TRUE(RunTool("convert", {"-seed", "7", "-size", "160x120", "plasma:fractal", "-blur", "0x1", "-depth", "8",
                                "-type", "TrueColor", "png24:" + photo}));
    struct Case {
        TGPPixelFormat format;
        double maxMeanError;
    };
    // Mean absolute channel error after dithering, measured on this picture: 6.2 (256
    // colours) and 21.9 (16 colours).
    for (Case c : {Case{PixelFormat8bppIndexed, 7.0}, Case{PixelFormat4bppIndexed, 24.0}}) {
        // Loaded again for each case because the conversion changes the picture; otherwise the
        // 16-colour case would start from 256 colours.
        auto g = TKorGraphic::CreateFromFile(photo, true);
        auto reference = g->Clone();
        g->ConvertPixelFormat(c.format);
        TKorColorPalette palette;
        g->GetColorPalette(palette);
        EXPECT_EQ(palette.Count, c.format == PixelFormat8bppIndexed ? 256u : 16u);
        double sum = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) {
                TGPColor a = g->GetPixel(x, y), b = reference->GetPixel(x, y);
                for (int s = 0; s < 24; s += 8)
                    sum += std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF));
            }
        double mean = sum / (160.0 * 120 * 3);
        // Puts the measured mean into the test report, so that a slow drift can be seen while it
        // is still within the limit.
        RecordProperty(c.format == PixelFormat8bppIndexed ? "MeanError256" : "MeanError16", std::to_string(mean));
        EXPECT_LT(mean, c.maxMeanError) << mean;
    }
}

// Changing the size crops or extends at the right and bottom without scaling. The interesting
// cases are layouts where several pixels share a byte.
TEST_F(CodecsTest, SetSizeKeepsTheTopLeft)
{
    auto g = TKorGraphic::CreateNew(10, 3, PixelFormat1bppIndexed);
    TBitmapData d;
    g->LockBits(TGPRect{0, 0, 10, 3}, gp::ImageLockModeWrite, PixelFormat1bppIndexed, d);
    for (int y = 0; y < 3; ++y) {
        // Rows are found through Stride, since bitmap rows are padded. Ten one-bit pixels take two
        // bytes, the second with only its top two bits in use.
        auto* row = static_cast<uint8_t*>(d.Scan0) + y * d.Stride;
        row[0] = 0xB7, row[1] = 0xC0;
    }
    g->UnlockBits(d);
    g->SetSize(5, 3);
    g->LockBits(TGPRect{0, 0, 5, 3}, gp::ImageLockModeRead, PixelFormat1bppIndexed, d);
    // 0xB7 is 10110111 in binary, so the first five pixels are 10110. With the bits past the new
    // width cleared the byte is 10110000, or 0xB0.
    EXPECT_EQ(static_cast<uint8_t*>(d.Scan0)[0], 0xB0); // five bits kept, three cleared
    g->UnlockBits(d);
    auto c = FewColours(PixelFormat24bppRGB);
    auto before = c->Clone();
    c->SetSize(20, 12);
    EXPECT_EQ(c->GetWidth(), 20);
    // Pixel (11, 8) is the last one of the old 12 x 9 picture, so it shows that the copy reaches
    // the old right and bottom edges. The added area is opaque black, not transparent.
    EXPECT_EQ(c->GetPixel(11, 8), before->GetPixel(11, 8));
    EXPECT_EQ(c->GetPixel(15, 10), 0xFF000000u);
    auto four = FewColours(PixelFormat4bppIndexed, 7, 3);
    auto fourBefore = four->Clone();
    // Both widths are odd. Pixel 2 is the upper half of a byte whose lower half belongs to a pixel
    // that is cut off, so the copy must keep one half without the other.
    four->SetWidth(3);
    EXPECT_EQ(four->GetPixel(2, 1), fourBefore->GetPixel(2, 1));
    TKorGraphic empty;
    // An empty picture ignores the size: it neither throws nor creates a bitmap.
    empty.SetSize(4, 4);
    EXPECT_TRUE(empty.GetEmpty());
}

// Follows single pixels through thumbnails, partial copies, turns and scaling, by working out
// where a source pixel must land.
TEST_F(CodecsTest, CopiesThumbnailsAndGeometry)
{
    auto g = Sample(PixelFormat24bppRGB, 40, 30);
    // A width or height of zero or less gives a null pointer and no exception, so callers have to
    // check the result.
    EXPECT_EQ(g->GetThumbnail(0, 10, true), nullptr);
    EXPECT_EQ(g->GetThumbnail(10, -1, false), nullptr);
    for (bool hq : {false, true}) {
        auto t = g->GetThumbnail(20, 15, hq);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetWidth(), 20);
        EXPECT_EQ(t->GetHeight(), 15);
        EXPECT_EQ(t->GetPixelFormat(), PixelFormat24bppRGB);
        // At half size, pixel (10, 7) covers the source around (20, 14). The tolerance is wide
        // because the sample changes from pixel to pixel and both thumbnail methods mix
        // neighbours.
        EXPECT_LE(MaxChannelDifference(t->GetPixel(10, 7), g->GetPixel(20, 14)), 40);
    }
    auto area = g->CloneArea(5, 6, 10, 4, PixelFormat32bppARGB);
    EXPECT_EQ(area->GetWidth(), 10);
    EXPECT_EQ(area->GetPixelFormat(), PixelFormat32bppARGB);
    EXPECT_EQ(area->GetPixel(0, 0), g->GetPixel(5, 6));
    auto areaF = g->CloneRectF(TGPRectF{2, 2, 4, 4}, PixelFormat24bppRGB);
    EXPECT_EQ(areaF->GetPixel(1, 1), g->GetPixel(3, 3));
    // A 64-bit copy keeps its pixels.
    auto deep = TKorGraphic::CreateNew(3, 2, PixelFormat64bppARGB);
    deep->SetPixel(1, 1, 0xFF336699);
    // Compared with what the source itself reads back, so rounding on the way into the 64-bit
    // layout does not count against the copy.
    EXPECT_EQ(deep->Clone()->GetPixel(1, 1), deep->GetPixel(1, 1));

    auto r = Sample(PixelFormat24bppRGB, 40, 30);
    r->RotateFlip(gp::Rotate90FlipNone);
    EXPECT_EQ(r->GetWidth(), 30);
    // A quarter turn clockwise makes 40 x 30 into 30 x 40 and moves the top left pixel to the top
    // right corner, (29, 0).
    EXPECT_EQ(r->GetPixel(29, 0), g->GetPixel(0, 0));
    r->Rotate(90);
    EXPECT_EQ(r->GetWidth(), 40);
    EXPECT_EQ(r->GetHeight(), 30);
    // Together the two quarter turns make a half turn: (19, 14) goes to (39 - 19, 29 - 14) = (20,
    // 15). The bound of 60 leaves room for interpolation in Rotate, which takes any angle, while
    // RotateFlip above has to be exact.
    EXPECT_LE(MaxChannelDifference(r->GetPixel(20, 15), g->GetPixel(19, 14)), 60);
    auto z = Sample(PixelFormat24bppRGB, 40, 30);
    z->Resize(80, 15);
    EXPECT_EQ(z->GetWidth(), 80);
    EXPECT_EQ(z->GetHeight(), 15);
    EXPECT_EQ(z->GetPixelFormat(), PixelFormat24bppRGB);
    auto empty = TKorGraphic::Create();
    empty->Resize(5, 5);
    EXPECT_TRUE(empty->GetEmpty());
}

// Compares the lossless file transform with jpegtran, and checks that a picture that cannot be
// turned this way is refused without side effects.
TEST_F(CodecsTest, LosslessJpegRotationMatchesJpegtran)
{
    if (!HaveTool("convert") || !HaveTool("jpegtran") || !HaveTool("exiftool"))
        GTEST_SKIP() << "ImageMagick, jpegtran or exiftool missing";
    QString photo = Path("turn.jpg"), odd = Path("odd.jpg"), reference = Path("reference.jpg");
    // With 2x2 sampling a JPEG is coded in blocks of 16 x 16 pixels. 64 x 48 is exactly 4 x 3
    // blocks, so they can be rearranged without an incomplete one at an edge.
    ASSERT_TRUE(RunTool("convert", {"-seed", "3", "-size", "64x48", "plasma:fractal", "-sampling-factor", "2x2",
                                "-quality", "90", photo}));
    ASSERT_TRUE(RunTool("exiftool", {"-q", "-overwrite_original", "-Artist=Fotarium Test", "-Make=Brevan", photo}));
    // The reference has to be made now, because TransformFile below overwrites the photo in place.
    // The tags are written even before that, so both results start from the same file.
    ASSERT_TRUE(RunTool("jpegtran", {"-copy", "all", "-rotate", "90", "-outfile", reference, photo}));
    // 65 is one more than a multiple of both 8 and 16, so the last column of blocks is incomplete
    // for any usual sampling.
    ASSERT_TRUE(RunTool("convert", {"-size", "65x48", "xc:gray", odd}));

    auto oddPicture = TKorGraphic::CreateFromFile(odd, true);
    EXPECT_FALSE(oddPicture->CanTransformLossless());
    QString chain = "untouched";
    EXPECT_FALSE(oddPicture->TransformFile(odd, traRotate90, chain));
    // The chain is passed in and out; after a refusal the caller must still have the one it gave.
    EXPECT_EQ(chain, "untouched");
    auto png = Sample(PixelFormat24bppRGB, 16, 16);
    QString pngPath = Path("p.png");
    png->SaveToFileAs(pngPath, ImageFormatPNG);
    auto pngPicture = TKorGraphic::CreateFromFile(pngPath, true);
    EXPECT_FALSE(pngPicture->CanTransformLossless());

    auto g = TKorGraphic::CreateFromFile(photo, true);
    ASSERT_TRUE(g->CanTransformLossless());
    QString none;
    ASSERT_TRUE(g->TransformFile(photo, traRotate90, none));
    EXPECT_EQ(g->GetWidth(), 64); // this picture still holds the untransformed image
    auto ours = TKorGraphic::CreateFromFile(photo, true);
    auto theirs = TKorGraphic::CreateFromFile(reference, true);
    ASSERT_EQ(ours->GetWidth(), 48);
    ASSERT_EQ(ours->GetHeight(), 64);
    // Equality can be exact because both programs only rearrange the stored coefficients, and the
    // same decoder reads both files.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 48; ++x)
            ASSERT_EQ(ours->GetPixel(x, y), theirs->GetPixel(x, y)) << x << "," << y;
    QByteArray tags;
    // The option -s3 prints bare values, one per line, so the output can be compared as a whole.
    // The tags must survive the rewriting of the file.
    ASSERT_TRUE(RunTool("exiftool", {"-s3", "-Artist", "-Make", photo}, &tags));
    EXPECT_EQ(tags, "Fotarium Test\nBrevan\n");
    // The four files are the photo, the odd one, the reference and the PNG. A temporary left
    // behind by TransformFile would be a fifth.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4) << "no temporary file is left";
}

// Has ImageMagick write the formats in several variants, reads them here and compares the pixels.
// Each file is then cut short to see how the reader ends.
TEST_F(CodecsTest, PackReadersAgainstImageMagick)
{
    if (!HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick missing";
    QString source = Path("source.png");
    // A width of 37 is awkward for packed rows: at one bit per pixel it takes four bytes and five
    // bits, so padding and partial bytes are exercised. The checkerboard adds sharp changes to the
    // smooth gradient.
    ASSERT_TRUE(RunTool("convert", {"-size", "37x23", "gradient:red-blue", "(", "-size", "37x23", "pattern:checkerboard",
                                ")", "-compose", "multiply", "-composite", "-depth", "8", "png24:" + source}));
    struct Case {
        const char* name;
        QStringList options; // before the output name
        Guid format;
        // Samples of 16 bits are reduced to 8 by both readers and may round differently by one;
        // the other variants must match exactly.
        int tolerance;
    };
    const Case cases[] = {
        {"a.sgi", {}, ImageFormatSGI, 0},
        {"b.sgi", {"-compress", "RLE"}, ImageFormatSGI, 0},
        {"c.sgi", {"-colorspace", "gray"}, ImageFormatSGI, 0},
        {"a.tga", {"-orient", "top-left"}, ImageFormatTarga, 0},
        {"b.tga", {"-orient", "top-left", "-colorspace", "gray"}, ImageFormatTarga, 0},
        {"c.tga", {"-orient", "top-left", "-colors", "50", "-type", "Palette"}, ImageFormatTarga, 0},
        {"a.pcx", {}, ImageFormatPCX, 0},
        {"b.pcx", {"-colors", "60", "-type", "Palette"}, ImageFormatPCX, 0},
        {"c.pcx", {"-monochrome"}, ImageFormatPCX, 0},
        {"a.pbm", {"-monochrome"}, ImageFormatPBM, 0},
        {"b.pbm", {"-monochrome", "-compress", "none"}, ImageFormatPBM, 0},
        {"a.pgm", {}, ImageFormatPGM, 0},
        {"b.pgm", {"-compress", "none"}, ImageFormatPGM, 0},
        {"c.pgm", {"-depth", "16"}, ImageFormatPGM, 1},
        {"a.ppm", {}, ImageFormatPPM, 0},
        {"b.ppm", {"-compress", "none"}, ImageFormatPPM, 0},
        {"c.ppm", {"-depth", "16"}, ImageFormatPPM, 1},
        {"rle8.bmp", {"-colors", "200", "-compress", "RLE", "-type", "Palette"}, ImageFormatBMP, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString file = Path(c.name), check = Path(QString(c.name) + ".png");
        // The bmp3 prefix makes ImageMagick write the version 3 header in place of its newer
        // default.
        QString out = QString(c.name).startsWith("rle8") ? "bmp3:" + file : file;
        ASSERT_TRUE(RunTool("convert", QStringList{source} + c.options + QStringList{out}));
        // ImageMagick reads back the file it has just written, so two readers of the same bytes
        // are compared. Colours lost in writing, for example to a 60-colour palette, do not count.
        ASSERT_TRUE(RunTool("convert", {file, "-depth", "8", "png32:" + check}));
        Guid format;
        GetKorGraphicManager()->GetFileFormat(file, format);
        EXPECT_EQ(format, c.format);
        auto ours = TKorGraphic::CreateFromFile(file, true);
        EXPECT_EQ(ours->GetRawFormat(), c.format);
        auto theirs = TKorGraphic::CreateFromFile(check, true);
        ASSERT_EQ(ours->GetWidth(), 37);
        ASSERT_EQ(ours->GetHeight(), 23);
        int worst = 0;
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x)
                worst = std::max(worst, MaxChannelDifference(ours->GetPixel(x, y), theirs->GetPixel(x, y)));
        EXPECT_LE(worst, c.tolerance);
        // Damaged: cut short, the reader raises the graphics error and reads nothing beyond.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        // 40 bytes end inside the 512-byte header of an SGI file and the 128-byte header of a PCX
        // file; 130 bytes reach just past the latter. For a shorter file the second cut takes off
        // one byte: a raw PBM here has 23 rows of 5 bytes, 115 in all, and a short header.
        for (qsizetype keep : {qsizetype(40), std::min<qsizetype>(130, bytes.size() - 1)}) {
            TMemoryStream cut(bytes.left(keep));
            bool raised = false;
            try {
                auto g = TKorGraphic::CreateFromStream(&cut, true);
                // The error may come on opening, on completing the load or at the first pixel,
                // depending on how much a reader does in advance. Any of the three counts.
                g->CompleteLoading();
                (void)g->GetPixel(0, 0);
            } catch (const Exception&) {
                raised = true;
            }
            // A shortened BMP only has to get through without a crash or a foreign exception,
            // because its run-length decoder ends quietly when the input stops.
            if (format != ImageFormatBMP) {
                EXPECT_TRUE(raised) << keep;
            }
        }
    }
}

// Feeds hand-made run-length codes straight to the decoders, with no file around them, so the
// handling of each escape can be read from the output bytes.
TEST(BmpRunLength, DecodersFollowTheEscapes)
{
    auto run8 = [](const QByteArray& data, int w, int h) {
        // The fill value 0xEE marks pixels that the decoder has not touched, which tells skipped
        // pixels from pixels written as 0.
        std::vector<uint8_t> pixels(size_t(w * h), 0xEE);
        TBitmapData d;
        d.Width = uint32_t(w), d.Height = uint32_t(h), d.Stride = w, d.Scan0 = pixels.data();
        DecodeBmpRle8(reinterpret_cast<const uint8_t*>(data.constData()), data.size(), d, uint32_t(w * h));
        return pixels;
    };
    // Three pixels of 5, end of line, two pixels of 7, end of bitmap. Rows are stored from the
    // bottom up, so the fives land in the second row of the output and the sevens in the first.
    auto p = run8(QByteArray::fromHex("0305000002070001"), 4, 2);
    EXPECT_EQ(p, (std::vector<uint8_t>{7, 7, 0xEE, 0xEE, 5, 5, 5, 0xEE}));
    // A run longer than the row stops at its end; a delta above the top ends decoding.
    p = run8(QByteArray::fromHex("0909000200050509"), 4, 2);
    EXPECT_EQ(p, (std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 0xEE, 9, 9, 9, 9}));
    // Absolute runs are padded; truncated input ends quietly.
    p = run8(QByteArray::fromHex("0003010203"), 4, 1);
    EXPECT_EQ(p, (std::vector<uint8_t>{1, 2, 3, 0xEE}));
    // The run promises five literal pixels but a single byte follows, so nothing is drawn at all,
    // not even the byte that is there.
    p = run8(QByteArray::fromHex("000501"), 4, 1);
    EXPECT_EQ(p, (std::vector<uint8_t>(4, 0xEE)));

    auto run4 = [](const QByteArray& data, int w) {
        std::vector<uint8_t> pixels(size_t((w + 1) / 2), 0);
        TBitmapData d;
        d.Width = uint32_t(w), d.Height = 1, d.Stride = (w + 1) / 2, d.Scan0 = pixels.data();
        DecodeBmpRle4(reinterpret_cast<const uint8_t*>(data.constData()), data.size(), d, 64);
        return pixels;
    };
    // A run alternates the two halves of its colour byte: five pixels of 12 give 1 2 1 2 1. The
    // sixth pixel keeps the 0 of the buffer, so the last byte is 0x10.
    EXPECT_EQ(run4(QByteArray::fromHex("0512"), 6), (std::vector<uint8_t>{0x12, 0x12, 0x10}));
    // The absolute run gives 1 2 3 from two bytes, where the spare half of 0x30 is ignored. The
    // run after it starts at an odd pixel but still with the upper half, so the row reads 1 2 3 1
    // 2 1 2 1.
    EXPECT_EQ(run4(QByteArray::fromHex("000312300512"), 8), (std::vector<uint8_t>{0x12, 0x31, 0x21, 0x21}));
}

TEST_F(CodecsTest, RunLengthBmpHeaders)
{
    // An RLE8 file without a colour count gets 256 opaque entries; the pixel data are
    // found at the header's offset, also when a gap precedes them.
    auto le32 = [](QByteArray& b, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
    // Builds a 4 x 2 bitmap file: 14-byte file header, 40-byte info header, colour table, a gap,
    // then the data. With 8 bits, no colour count and a gap of 6 the pixel offset is 14 + 40 +
    // 1024 + 6 = 1084.
    auto file = [&](uint32_t compression, int bits, uint32_t used, int gap, const QByteArray& data) {
        QByteArray info;
        le32(info, 40), le32(info, 4), le32(info, 2);
        info.append(char(1)).append(char(0)).append(char(bits)).append(char(0));
        le32(info, compression), le32(info, uint32_t(data.size())), le32(info, 0), le32(info, 0), le32(info, used),
            le32(info, 0);
        // A colour count of 0 stands for the full table of the depth, 256 entries at 8 bits and 16
        // at 4 bits.
        int entries = used ? int(used) : 1 << bits;
        QByteArray table;
        for (int i = 0; i < entries; ++i)
            table.append(char(i)).append(char(i)).append(char(i)).append(char(0));
        uint32_t offset = uint32_t(14 + info.size() + table.size() + gap);
        QByteArray b("BM");
        le32(b, offset + uint32_t(data.size())), le32(b, 0), le32(b, offset);
        // The gap is filled with 0x33, which would decode as visible runs if a reader took the
        // data from directly behind the table instead of from the offset.
        return b + info + table + QByteArray(gap, '\x33') + data;
    };
    TMemoryStream rle8(file(1, 8, 0, 6, QByteArray::fromHex("0305000002070001")));
    auto g = TKorGraphic::CreateFromStream(&rle8, true);
    EXPECT_EQ(g->GetPixelFormat(), PixelFormat8bppIndexed);
    EXPECT_EQ(g->GetRawFormat(), ImageFormatBMP);
    TKorColorPalette palette;
    g->GetColorPalette(palette);
    EXPECT_EQ(palette.Count, 256u);
    // Entry i of the table is the grey i with a fourth byte of 0. That byte is no alpha, so the
    // entry must come out opaque.
    EXPECT_EQ(palette.Entries[5], 0xFF050505u);
    // The first run lies in the bottom row, which is y = 1; the second code row, with the sevens,
    // is y = 0.
    EXPECT_EQ(g->GetPixel(0, 1), 0xFF050505u);
    EXPECT_EQ(g->GetPixel(1, 0), 0xFF070707u);
    TMemoryStream rle4(file(2, 4, 0, 0, QByteArray::fromHex("04120001")));
    auto g4 = TKorGraphic::CreateFromStream(&rle4, true);
    EXPECT_EQ(g4->GetPixelFormat(), PixelFormat4bppIndexed);
    g4->GetColorPalette(palette);
    EXPECT_EQ(palette.Count, 16u);
    EXPECT_EQ(g4->GetPixel(1, 1), 0xFF020202u);
    QByteArray planes = file(1, 8, 0, 0, "\x00\x01");
    // The plane count lies 12 bytes into the info header, behind its size, width and height of 4
    // bytes each, and the info header follows the 14 bytes of the file header. A bitmap has to
    // have one plane.
    planes[14 + 12] = 2;
    TMemoryStream bad(planes);
    EXPECT_EQ(CodeOf([&] { TKorGraphic::CreateFromStream(&bad, true); }), 13);
    // 300 colours are more than 8 bits can index, so the header is refused and the count is not
    // cut down to 256.
    QByteArray tooMany = file(1, 8, 300, 0, "\x00\x01");
    TMemoryStream bad2(tooMany);
    EXPECT_EQ(CodeOf([&] { TKorGraphic::CreateFromStream(&bad2, true); }), 13);
}

// The high-quality thumbnail is what Resize on a Clone gives: the same pixels, layout and
// modes, and the filters scaled along, in every layout it is asked of.
TEST_F(CodecsTest, HighQualityThumbnailIsAResizedClone)
{
    // The crop filter and the chain comparison below work through the filter manager, so the
    // filters are registered in addition to the codecs.
    RegisterKorGraphicFilters();
    for (TGPPixelFormat format : {PixelFormat24bppRGB, PixelFormat32bppARGB, PixelFormat8bppIndexed}) {
        SCOPED_TRACE(format);
        auto g = Sample(format, 64, 40);
        SetGraphicQuality(g.get(), 1);
        auto crop = std::make_unique<TKorGraphicFilterCrop>(g.get());
        crop->SetCropRect(TGPRectF{8, 4, 32, 20});
        g->AddFilter(std::move(crop));
        g->SetFiltersActive(true);
        // One size smaller and one larger than the 64 x 40 source. The second also changes the
        // proportions, 100 / 64 against 60 / 40, so horizontal and vertical scaling of the crop
        // must be kept apart.
        for (auto [w, h] : {std::pair{16, 10}, std::pair{100, 60}}) {
            auto expected = g->Clone();
            expected->Resize(w, h);
            auto thumb = g->GetThumbnail(w, h, true);
            ASSERT_NE(thumb, nullptr);
            EXPECT_EQ(thumb->GetPixelFormat(), expected->GetPixelFormat());
            EXPECT_EQ(thumb->GetInterpolationMode(), g->GetInterpolationMode());
            EXPECT_EQ(thumb->GetWidth(), expected->GetWidth()); // cropped
            // With the filters on, the width is that of the cropped result: 32 * 16 / 64 = 8 for
            // the small size. Switching them off exposes the whole resized picture for the
            // comparison of pixels.
            thumb->SetFiltersActive(false);
            expected->SetFiltersActive(false);
            ASSERT_EQ(thumb->GetWidth(), w);
            ASSERT_EQ(thumb->GetHeight(), h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(thumb->GetPixel(x, y), expected->GetPixel(x, y)) << x << "," << y;
            // The chains are compared as text, which shows that the crop rectangle was scaled in
            // the same way on both paths.
            EXPECT_EQ(GetKorGraphicFilterManager()->GetFilterChain(thumb.get()),
                      GetKorGraphicFilterManager()->GetFilterChain(expected.get()));
        }
    }
}

// The picture is red and its embedded thumbnail lime, so the colour of the result tells which of
// the two it was made from.
TEST_F(CodecsTest, FastThumbnailUsesAFittingExifThumbnail)
{
    if (!HaveTool("convert") || !HaveTool("exiftool"))
        GTEST_SKIP() << "ImageMagick or exiftool missing";
    QString photo = Path("camera.jpg"), small = Path("small.jpg");
    ASSERT_TRUE(RunTool("convert", {"-size", "640x480", "xc:red", "-quality", "90", photo}));
    ASSERT_TRUE(RunTool("convert", {"-size", "160x120", "xc:lime", "-quality", "90", small}));
    ASSERT_TRUE(RunTool("exiftool", {"-q", "-overwrite_original", "-ThumbnailImage<=" + small, photo}));
    struct Case {
        int w, h;
        TGPColor expect; // lime from the embedded thumbnail, red from the picture
    };
    // A 16:9 picture with a 4:3 thumbnail (bars in it): the thumbnail does not fit.
    QString wide = Path("wide.jpg");
    ASSERT_TRUE(RunTool("convert", {"-size", "640x360", "xc:red", "-quality", "90", wide}));
    ASSERT_TRUE(RunTool("exiftool", {"-q", "-overwrite_original", "-ThumbnailImage<=" + small, wide}));
    struct Shot {
        QString file;
        Case c;
    };
    // The thumbnail of 160 x 120 serves up to its own size, and also for 80 x 45, since what
    // counts is that its proportions match the picture. It is too small for 320 x 240, and it does
    // not match the 640 x 360 picture, so these two come from the picture itself.
    for (const Shot& shot : {Shot{photo, {80, 60, 0xFF00FF00}}, Shot{photo, {160, 120, 0xFF00FF00}},
                             Shot{photo, {80, 45, 0xFF00FF00}}, Shot{photo, {320, 240, 0xFFFF0000}},
                             Shot{wide, {80, 45, 0xFFFF0000}}}) {
        const Case& c = shot.c;
        auto g = TKorGraphic::CreateFromFile(shot.file, true);
        auto t = g->GetThumbnail(c.w, c.h, false);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetWidth(), c.w);
        EXPECT_EQ(t->GetHeight(), c.h);
        // The centre pixel is enough for a picture of one colour; the tolerance of 8 covers JPEG
        // rounding.
        EXPECT_LE(MaxChannelDifference(t->GetPixel(c.w / 2, c.h / 2), c.expect), 8) << c.w << "x" << c.h;
        // The high-quality path always works from the picture itself.
        auto hq = g->GetThumbnail(c.w, c.h, true);
        EXPECT_LE(MaxChannelDifference(hq->GetPixel(c.w / 2, c.h / 2), 0xFFFF0000), 8);
    }
}

// Changes to the geometry act on the original picture, so filters placed in its coordinates must
// be moved along with it.
TEST_F(CodecsTest, GeometryKeepsTheFilterChainInStep)
{
    RegisterKorGraphicFilters();
    auto addCrop = [](TKorGraphic& g, TGPRectF rect) {
        auto crop = std::make_unique<TKorGraphicFilterCrop>(&g);
        crop->SetCropRect(rect);
        g.AddFilter(std::move(crop));
        g.SetFiltersActive(true);
    };
    // Resizing scales the crop rectangle by new size / old size of the original.
    auto g = Sample(PixelFormat24bppRGB, 40, 30);
    addCrop(*g, TGPRectF{4, 6, 20, 10});
    // Both factors are 2 (80 / 40 and 60 / 30), so the crop 4, 6, 20, 10 becomes 8, 12, 40, 20.
    g->Resize(80, 60);
    // The cast is valid because the crop is the one filter that was added, and Resize must keep
    // the same kind of filter at index 0.
    auto* crop = static_cast<TKorGraphicFilterCrop*>(g->GetFilter(0));
    EXPECT_FLOAT_EQ(crop->GetCropRect().X, 8);
    EXPECT_FLOAT_EQ(crop->GetCropRect().Width, 40);
    EXPECT_FLOAT_EQ(crop->GetCropRect().Height, 20);
    // Rotation works on the original, not on the cropped result.
    auto r = Sample(PixelFormat24bppRGB, 40, 30);
    addCrop(*r, TGPRectF{0, 0, 10, 10});
    // The crop hides the real size: the picture reports 10 while the original is still 40 wide. A
    // turn that worked on the cropped result would leave an original of 10 x 10.
    EXPECT_EQ(r->GetWidth(), 10);
    r->Rotate(90);
    EXPECT_EQ(r->GetOriginalWidth(), 30);
    EXPECT_EQ(r->GetOriginalHeight(), 40);
    r->RotateFlip(gp::Rotate90FlipNone);
    EXPECT_EQ(r->GetOriginalWidth(), 40);

    // The checks above need no external tool, so the test simply ends here and keeps their result
    // instead of being reported as skipped.
    if (!HaveTool("convert"))
        return;
    // A lossless file transform hands back the chain with the crop turned along.
    QString photo = Path("chain.jpg");
    ASSERT_TRUE(RunTool("convert", {"-size", "64x48", "gradient:red-blue", "-sampling-factor", "2x2", photo}));
    auto picture = TKorGraphic::CreateFromFile(photo, true);
    addCrop(*picture, TGPRectF{8, 4, 16, 12});
    QString chain = GetKorGraphicFilterManager()->GetFilterChain(picture.get());
    // The expected chain is worked out apart from the file: an empty picture takes the same chain,
    // and its crop is adjusted for a quarter turn from 64 x 48 to 48 x 64.
    auto reference = TKorGraphic::Create();
    GetKorGraphicFilterManager()->ApplyFilterChain(chain, reference.get());
    reference->GetFilter(0)->AdjustForTransform(traRotate90, 64, 48, 48, 64);
    QString expected = GetKorGraphicFilterManager()->GetFilterChain(reference.get());
    ASSERT_TRUE(picture->TransformFile(photo, traRotate90, chain));
    EXPECT_EQ(chain, expected);
    // The open picture still shows the unturned image, so its own chain must stay as it was. Only
    // the text handed back belongs to the new file.
    EXPECT_NE(chain, GetKorGraphicFilterManager()->GetFilterChain(picture.get()));
}

// ---------------------------------------------------------------------------------------
// Pictures as users have them

namespace {

// The pixels of a picture file as ARGB, or the text of the error that opening or decoding
// it raises.
struct DecodedFile {
    // Empty when the file was opened and decoded completely. It has to be checked before At is
    // used, since after an error the size may be set while there are no pixels.
    QString error;
    int width = 0, height = 0;
    // Rows follow each other from the top without padding, so At can compute the index from the
    // width alone. At does not check its range.
    std::vector<TGPColor> pixels;
    TGPColor At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Opens and fully decodes a file, and turns any error into text, so files that decode and files
// that are refused can go through the same table.
DecodedFile DecodeFile(const QString& path)
{
    DecodedFile d;
    d.error = testsupport::ErrorOf([&] {
        auto g = TKorGraphic::CreateFromFile(path, true);
        // Forces the decoding now. Pixels are otherwise decoded on first use, and damage in them
        // might go unnoticed by a caller that reads only the size.
        g->CompleteLoading();
        d.width = g->GetWidth();
        d.height = g->GetHeight();
        TBitmapData bits;
        g->LockBits(TGPRect{0, 0, d.width, d.height}, gp::ImageLockModeRead, PixelFormat32bppARGB, bits);
        for (int y = 0; y < d.height; ++y) {
            // The locked rows are Stride bytes apart; copying width pixels from each drops any
            // padding.
            const auto* row = reinterpret_cast<const TGPColor*>(static_cast<const uint8_t*>(bits.Scan0) + y * bits.Stride);
            d.pixels.insert(d.pixels.end(), row, row + d.width);
        }
        g->UnlockBits(bits);
    });
    return d;
}

// The largest difference of one channel from the reference; colours count only where the
// reference is not fully transparent. -1 when the sizes differ.
int WorstDifference(const DecodedFile& d, const QImage& reference, bool swapRedGreen = false)
{
    QImage ref = reference.convertToFormat(QImage::Format_ARGB32);
    if (ref.width() != d.width || ref.height() != d.height)
        return -1;
    int worst = 0;
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            TGPColor theirs = ref.pixel(x, y);
            // Swaps the two channels in the reference for a file whose colour profile would
            // exchange them: alpha and blue stay, red moves down and green up, so 0xFF112233
            // becomes 0xFF221133.
            if (swapRedGreen)
                theirs = (theirs & 0xFF0000FF) | ((theirs >> 8) & 0xFF00) | ((theirs & 0xFF00) << 8);
            TGPColor ours = d.At(x, y);
            // Alpha is compared for all pixels, but colours only where something is visible, since
            // files may store any colour under a fully transparent pixel.
            worst = std::max(worst, std::abs(int(ours >> 24) - int(theirs >> 24)));
            if (theirs >> 24)
                worst = std::max(worst, MaxChannelDifference(ours, theirs));
        }
    return worst;
}

} // namespace

// The BMP Suite: each file as the suite's notes say a reader should take it. The good
// files and the questionable ones that decode match their reference pictures (within one
// level where channels of 5, 6 or 11 bits are rounded to 8); the others are refused with
// the codec's error or, where decoding is safe, decoded. All of it runs clean under ASan.
TEST(BmpSuite, EveryFileAsTheNotesSay)
{
    const QString suite = testsupport::SharedFixtureDir() + QStringLiteral("/bmpsuite");
    // The suite's HTML page serves as the sign that the shared files are there; without it the
    // test is skipped.
    if (testsupport::SharedFixtureDir().isEmpty() || !QFile::exists(suite + "/bmpsuite.html"))
        GTEST_SKIP() << testsupport::MissingSharedFixture(QStringLiteral("bmpsuite/bmpsuite.html"));
    struct Case {
        const char* file;
        const char* reference; // nullptr: refused with error, or decoded without a picture to match
        int tolerance = 0;
        // The default, an empty text, means that the file has to decode without an error.
        const char* error = "";
        bool swapRedGreen = false;
    };
    const char* const notImplemented = "Not Implemented";
    const char* const unknown = "Unknown Image Format";
    const Case cases[] = {
        {"g/pal1.bmp", "pal1.png"},
        {"g/pal1wb.bmp", "pal1.png"},
        {"g/pal1bg.bmp", "pal1bg.png"},
        {"g/pal4.bmp", "pal4.png"},
        {"g/pal4gs.bmp", "pal4gs.png"},
        {"g/pal4rle.bmp", "pal4.png"},
        {"g/pal8.bmp", "pal8.png"},
        {"g/pal8-0.bmp", "pal8.png"},
        {"g/pal8gs.bmp", "pal8gs.png"},
        {"g/pal8rle.bmp", "pal8.png"},
        {"g/pal8w126.bmp", "pal8w126.png"},
        {"g/pal8w125.bmp", "pal8w125.png"},
        {"g/pal8w124.bmp", "pal8w124.png"},
        {"g/pal8topdown.bmp", "pal8.png"},
        {"g/pal8nonsquare.bmp", "pal8nonsquare-e.png"}, // pixels as stored, the density says the rest
        {"g/pal8os2.bmp", "pal8.png"},
        {"g/pal8v4.bmp", "pal8.png"},
        {"g/pal8v5.bmp", "pal8.png"},
        {"g/rgb16.bmp", "rgb16.png", 1},
        {"g/rgb16bfdef.bmp", "rgb16.png", 1},
        {"g/rgb16-565.bmp", "rgb16-565.png", 1},
        {"g/rgb16-565pal.bmp", "rgb16-565.png", 1},
        {"g/rgb24.bmp", "rgb24.png"},
        {"g/rgb24pal.bmp", "rgb24.png"},
        {"g/rgb32.bmp", "rgb24.png"},
        {"g/rgb32bfdef.bmp", "rgb24.png"},
        {"g/rgb32bf.bmp", "rgb24.png"},

        {"q/pal1p1.bmp", "pal1p1.png"},
        {"q/pal2.bmp", "pal2.png"},
        {"q/pal2color.bmp", "pal2color.png"},
        // Pixels a delta skips keep palette colour 0, one of the readings the notes allow.
        {"q/pal4rletrns.bmp", "pal4rletrns-0.png"},
        {"q/pal4rlecut.bmp", "pal4rlecut-0.png"},
        {"q/pal8rletrns.bmp", "pal8rletrns-0.png"},
        {"q/pal8rlecut.bmp", "pal8rlecut-0.png"},
        {"q/pal8offs.bmp", "pal8.png"},
        {"q/pal8oversizepal.bmp", "pal8.png"},
        {"q/pal8os2-sz.bmp", "pal8.png"},
        {"q/pal8os2-hs.bmp", "pal8.png"},
        {"q/pal8os2sp.bmp", "pal8.png"},
        {"q/pal8os2v2.bmp", "pal8.png"},
        {"q/pal8os2v2-16.bmp", "pal8.png"},
        {"q/pal8os2v2-sz.bmp", "pal8.png"},
        {"q/pal8os2v2-40sz.bmp", "pal8.png"},
        {"q/rgb24rle24.bmp", nullptr, 0, notImplemented},  // OS/2 run-length, 24 bits
        {"q/pal1huffmsb.bmp", nullptr, 0, notImplemented}, // OS/2 Huffman coding
        {"q/rgb16faketrns.bmp", "rgb16.png", 1},             // the unused bit is no alpha
        {"q/rgb16-231.bmp", "rgb16-231.png"},
        {"q/rgb16-3103.bmp", "rgb16-3103.png"},
        {"q/rgba16-4444.bmp", "rgba16-4444.png"},
        {"q/rgba16-5551.bmp", "rgba16-5551.png", 1},
        {"q/rgba16-1924.bmp", "rgba16-1924.png"},
        {"q/rgb24largepal.bmp", "rgb24.png"},
        {"q/rgb24prof.bmp", "rgb24.png"},
        // Colour profiles are not applied: this one swaps red and green back.
        {"q/rgb24prof2.bmp", "rgb24.png", 0, "", true},
        {"q/rgb24lprof.bmp", "rgb24.png"},
        {"q/rgb24jpeg.bmp", nullptr, 0, notImplemented},
        {"q/rgb24png.bmp", nullptr, 0, notImplemented},
        {"q/rgb32h52.bmp", "rgb24.png"},
        {"q/rgb32-xbgr.bmp", "rgb24.png"},
        {"q/rgb32fakealpha.bmp", "rgb24.png"}, // the unused byte is no alpha
        {"q/rgb32-111110.bmp", "rgb24.png", 1},
        {"q/rgb32-7187.bmp", "rgb32-7187.png"},
        {"q/rgba32-1.bmp", "rgba32.png"},
        {"q/rgba32-2.bmp", "rgba32.png"},
        {"q/rgba32-1010102.bmp", "rgba32-1010102.png"},
        {"q/rgba32-81284.bmp", "rgba32-81284.png"},
        {"q/rgba32-61754.bmp", "rgba32-61754.png"},
        {"q/rgba32abf.bmp", "rgba32.png"},
        {"q/rgba32h56.bmp", "rgba32.png"},
        {"q/rgba64.bmp", nullptr, 0, unknown},

        {"b/badbitcount.bmp", nullptr, 0, unknown},
        {"b/badbitssize.bmp", nullptr}, // the image size of an uncompressed bitmap is not used
        {"b/baddens1.bmp", nullptr},    // a density sizes nothing that is allocated
        {"b/baddens2.bmp", nullptr},
        {"b/badfilesize.bmp", nullptr}, // the file size field is not used
        {"b/badheadersize.bmp", nullptr, 0, unknown},
        {"b/badpalettesize.bmp", nullptr, 0, unknown},
        {"b/badplanes.bmp", nullptr, 0, unknown},
        // Run-length data that would overrun the bitmap are clipped to it.
        {"b/badrle.bmp", nullptr},
        {"b/badrlebis.bmp", nullptr},
        {"b/badrleter.bmp", nullptr},
        {"b/badrle4.bmp", nullptr},
        {"b/badrle4bis.bmp", nullptr},
        {"b/badrle4ter.bmp", nullptr},
        {"b/badwidth.bmp", nullptr, 0, unknown},
        {"b/pal8badindex.bmp", nullptr}, // indexes beyond the palette read black
        {"b/reallybig.bmp", nullptr, 0, "Out Of Memory"},
        {"b/rgb16-880.bmp", "rgb16-880.png"}, // a channel without mask reads 0
        {"b/rletopdown.bmp", nullptr, 0, unknown},
        {"b/shortfile.bmp", nullptr, 0, "Generic Error"},
    };
    int listed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ++listed;
        const QString path = suite + u'/' + QString::fromLatin1(c.file);
        ASSERT_TRUE(QFile::exists(path));
        DecodedFile d = DecodeFile(path);
        // Checked for each row, so a file that starts to decode although it should be refused
        // fails here, and so does the reverse.
        EXPECT_EQ(d.error, QString::fromLatin1(c.error));
        // Rows without a reference picture end here: either they were refused as expected, or it
        // is enough that they decoded.
        if (!c.reference || !d.error.isEmpty())
            continue;
        QImage reference(suite + "/reference/" + QString::fromLatin1(c.reference));
        ASSERT_FALSE(reference.isNull());
        int worst = WorstDifference(d, reference, c.swapRedGreen);
        // Needed beside the upper limit: a wrong size gives -1, which would pass the check against
        // the tolerance.
        EXPECT_GE(worst, 0) << d.width << "x" << d.height;
        EXPECT_LE(worst, c.tolerance);
    }
    // Every file of the suite is in the table.
    int files = 0;
    // Each row was found on disk above, so equal counts mean that a file added to the suite
    // without a row in the table makes the test fail.
    for (const char* folder : {"g", "q", "b"})
        files += int(QDir(suite + u'/' + QLatin1String(folder)).entryList({"*.bmp"}, QDir::Files).size());
    EXPECT_EQ(listed, files);
}

namespace {

// Writes the lowest bytes first and drops those above the count, so a 32-bit value can also fill a
// 16-bit field or pixel.
void AppendLE(QByteArray& b, uint32_t v, int bytes = 4)
{
    for (int i = 0; i < bytes; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// A bit-field bitmap, bottom-up: without alpha the 40-byte header with the three masks
// after it, with alpha the 124-byte header that holds all four.
QByteArray BitFieldBmp(int bits, const uint32_t (&masks)[4], const std::vector<uint32_t>& pixels, int w, int h)
{
    // The alpha mask decides the header, because the short form here carries masks for red, green
    // and blue only.
    const bool v5 = masks[3] != 0;
    QByteArray info;
    AppendLE(info, v5 ? 124 : 40), AppendLE(info, uint32_t(w)), AppendLE(info, uint32_t(h));
    AppendLE(info, 1, 2), AppendLE(info, uint32_t(bits), 2), AppendLE(info, 3);
    // Rows are padded to whole groups of 32 bits. Three pixels of 16 bits are 48 bits, and (48 +
    // 31) / 32 * 4 gives 8 bytes.
    const int rowBytes = (w * bits + 31) / 32 * 4;
    AppendLE(info, uint32_t(rowBytes * h)), AppendLE(info, 2835), AppendLE(info, 2835), AppendLE(info, 0),
        AppendLE(info, 0);
    for (int i = 0; i < (v5 ? 4 : 3); ++i)
        AppendLE(info, masks[i]);
    // Completes the long header: 40 bytes of basic fields, 16 of masks, 4 of colour space, 48 of
    // end points and gamma and 16 for the last four fields make the 124 that its size field
    // states.
    if (v5) {
        info.append("BGRs");
        info.append(QByteArray(36 + 12, '\0')); // end points and gamma
        AppendLE(info, 4), AppendLE(info, 0), AppendLE(info, 0), AppendLE(info, 0);
    }
    QByteArray data;
    // A positive height means that the bottom row comes first in the file.
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x)
            AppendLE(data, pixels[size_t(y * w + x)], bits / 8);
        data.append(QByteArray(rowBytes - w * bits / 8, '\0'));
    }
    QByteArray file("BM");
    // There is no colour table, so the pixels follow at once: at 14 + 40 + 12 = 66 without alpha
    // and at 14 + 124 = 138 with it.
    const uint32_t offset = uint32_t(14 + info.size());
    AppendLE(file, offset + uint32_t(data.size())), AppendLE(file, 0), AppendLE(file, offset);
    return file + info + data;
}

} // namespace

// Bit-field masks of any width, with and without alpha, against ImageMagick: it tells which
// value each channel holds (its 16-bit output carries the channel's bits at the top), and
// every channel comes out scaled to 8 bits, rounded to nearest.
TEST_F(CodecsTest, BitFieldMasksOfAnyWidthAgainstImageMagick)
{
    if (!HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick missing";
    struct Case {
        const char* name;
        int bits;
        uint32_t masks[4]; // red, green, blue, alpha
    };
    const Case cases[] = {
        {"2-3-1", 16, {0x30, 0x0E, 0x01, 0}},
        {"4-4-4", 16, {0xF00, 0xF0, 0x0F, 0}},
        {"4-4-4-4", 16, {0xF00, 0xF0, 0x0F, 0xF000}},
        {"10-10-10", 32, {0x3FF00000, 0xFFC00, 0x3FF, 0}},
        {"10-10-10-2", 32, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}},
        {"11-11-10", 32, {0xFFE00000, 0x1FFC00, 0x3FF, 0}},
        {"8-8-8-8, blue first", 32, {0xFF00, 0xFF0000, 0xFF000000, 0xFF}},
    };
    const int w = 32, h = 8;
    std::vector<uint32_t> pixels;
    // The first two pixels set all channels to their lowest and highest values. The rest come from
    // a multiplication that wraps at 32 bits, which spreads changes over all bit positions and
    // gives the same pixels in each run.
    for (uint32_t i = 0; i < uint32_t(w * h); ++i)
        pixels.push_back(i == 0 ? 0 : i == 1 ? 0xFFFFFFFF : (i * 2654435761u) ^ (i << 9));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = Path("bitfields.bmp"), check = Path("bitfields.png");
        // For 16-bit cases the upper half is cut off, so one list of pixels serves both depths.
        std::vector<uint32_t> stored = pixels;
        for (uint32_t& v : stored)
            v &= c.bits == 16 ? 0xFFFF : 0xFFFFFFFF;
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(BitFieldBmp(c.bits, c.masks, stored, w, h));
        out.close();
        ASSERT_TRUE(RunTool("convert", {file, "-depth", "16", "png64:" + check}));
        // In this format a pixel is four 16-bit values in the order red, green, blue, alpha, which
        // the pointer arithmetic below relies on.
        QImage theirs = QImage(check).convertToFormat(QImage::Format_RGBA64);
        DecodedFile ours = DecodeFile(file);
        ASSERT_EQ(ours.error, "");
        ASSERT_EQ(ours.width, w);
        ASSERT_EQ(ours.height, h);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto* p = reinterpret_cast<const quint16*>(theirs.constScanLine(y)) + 4 * x; // R, G, B, A
                TGPColor expected = 0;
                for (int channel = 0; channel < 4; ++channel) {
                    const int k = std::popcount(c.masks[channel]);
                    uint32_t v = 255; // no alpha mask: opaque (ImageMagick makes alpha up there)
                    if (k) {
                        // The top k bits are the value stored in the file. Doubling both sides
                        // turns the division into rounding to nearest: for k = 3 and raw = 3 it is
                        // (1530 + 7) / 14 = 109, where the exact value is 109.3.
                        const uint32_t raw = p[channel] >> (16 - k), max = (1u << k) - 1;
                        v = (raw * 510 + max) / (2 * max);
                    }
                    // Channels 0, 1 and 2 go to shifts 16, 8 and 0, and alpha goes to 24, which
                    // gives the ARGB order of TGPColor.
                    expected |= v << (channel == 3 ? 24 : 16 - 8 * channel);
                }
                // All wrong pixels are counted, but only the first three are printed, so a general
                // error does not flood the log.
                if (ours.At(x, y) != expected && ++wrong <= 3)
                    ADD_FAILURE() << x << "," << y << ": " << std::hex << ours.At(x, y) << " instead of " << expected;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Pixels are decoded on first use: a picture whose pixel data are damaged opens, and then
// fails where the pixels are needed, also when loading completes (never a blank copy).
TEST_F(CodecsTest, DamagedPixelsRaiseWhenLoadingCompletes)
{
    for (const Guid& format : {ImageFormatPNG, ImageFormatGIF}) {
        TMemoryStream encoded;
        Sample(PixelFormat24bppRGB, 64, 64)->SaveToStreamAs(&encoded, format);
        QByteArray bytes = encoded.Memory();
        QString path = Path("damaged");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Two thirds of the file keep the header with the size, so opening can succeed, while the
        // end of the pixel data is missing.
        f.write(bytes.left(bytes.size() * 2 / 3));
        f.close();
        std::unique_ptr<TKorGraphic> g;
        ASSERT_EQ(testsupport::ErrorOf([&] { g = TKorGraphic::CreateFromFile(path, true); }), "");
        EXPECT_EQ(g->GetWidth(), 64);
        EXPECT_EQ(testsupport::ErrorOf([&] { g->CompleteLoading(); }), "Generic Error");
        // Asking again must fail again. The first failure may not leave behind a picture that
        // passes for a loaded one.
        EXPECT_EQ(testsupport::ErrorOf([&] { (void)g->GetPixel(0, 0); }), "Generic Error");
    }
}

namespace {

void Put16(QByteArray& B, uint32_t V) { B.append(char(V & 0xFF)).append(char((V >> 8) & 0xFF)); }
void Put32(QByteArray& B, uint32_t V)
{
    for (int i = 0; i < 4; ++i)
        B.append(char((V >> (8 * i)) & 0xFF));
}

// A GIF of one frame whose LZW data use MinCodeSize: every pixel a literal code, a clear
// code whenever the decoder's table is full, so that codes of every width up to 12 bits
// and several clears occur.
QByteArray GifWithCodeSize(int W, int H, const std::vector<uint8_t>& Indices, int MinCodeSize, bool Interlaced)
{
    // The tables and codes are written by hand because the width at which LZW codes start is what
    // these files vary. The codes never refer to repeated strings, yet the decoder still builds
    // its table, and the writer has to keep in step with it.
    QByteArray b("GIF89a");
    Put16(b, uint32_t(W));
    Put16(b, uint32_t(H));
    // The low bits 7 mean 2 to the power of 8 entries. The two zero bytes after the flags are the
    // background index and the pixel aspect.
    b.append(char(0x80 | 7)).append('\0').append('\0'); // a table of 256 colours
    for (int i = 0; i < 256; ++i)
        b.append(char(i)).append(char(255 - i)).append(char((i * 7) & 0xFF));
    b.append(',');
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, uint32_t(W));
    Put16(b, uint32_t(H));
    b.append(char(Interlaced ? 0x40 : 0));
    b.append(char(MinCodeSize));
    QByteArray data;
    uint32_t bits = 0;
    // Codes start one bit wider than the minimum code size, to leave room for the clear and end
    // codes. The variable next follows the number of entries in the decoder's table.
    int count = 0, width = MinCodeSize + 1, next = 0;
    bool first = true;
    const int clear = 1 << MinCodeSize;
    auto emit = [&](int Code) {
        // Codes are packed from the lowest bit up and may cross bytes; whole bytes are moved out
        // as soon as they are full.
        bits |= uint32_t(Code) << count;
        count += width;
        while (count >= 8) {
            data.append(char(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
        // The clear code itself is still written in the old width; the reset applies from the next
        // code on.
        if (Code == clear) {
            width = MinCodeSize + 1, next = clear + 2, first = true;
            return;
        }
        // The first code after a clear has no predecessor to combine with, so the decoder adds no
        // entry for it, and next must not advance.
        if (first) {
            first = false;
            return;
        }
        // The width grows when the table reaches the next power of two. With a minimum size of 8
        // counting starts at 258, so 254 additions lead to 512 and codes of 10 bits. With a size
        // of 11 the codes have 12 bits from the start and stay there.
        if (++next == (1 << width) && width < 12)
            ++width;
    };
    emit(clear);
    std::vector<int> rows;
    if (Interlaced) {
        // The four interlace passes store rows 0, 8, 16 and so on, then 4, 12, then 2, 6, 10, and
        // last the odd rows. The decoder has to put them back in order.
        for (int pass = 0, offsets[] = {0, 4, 2, 1}, jumps[] = {8, 8, 4, 2}; pass < 4; ++pass)
            for (int y = offsets[pass]; y < H; y += jumps[pass])
                rows.push_back(y);
    } else {
        for (int y = 0; y < H; ++y)
            rows.push_back(y);
    }
    for (int y : rows)
        for (int x = 0; x < W; ++x) {
            // Clears before the decoder's table of 4096 entries is full, since no code can be
            // wider than 12 bits. The 4880 pixels of the test below need this once with a minimum
            // size of 8 and twice with 11.
            if (next >= 4095)
                emit(clear);
            emit(Indices[size_t(y * W + x)]);
        }
    emit(clear + 1);
    // The last bits rarely fill a byte; without this the end code could be lost.
    if (count > 0)
        data.append(char(bits & 0xFF));
    // GIF stores the data in blocks of at most 255 bytes, each behind a byte with its length. A
    // length of 0 closes the data, and the semicolon closes the file.
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        b.append(char(block.size())).append(block);
    }
    return b.append('\0').append(';');
}

} // namespace

// GIFs whose LZW data start with wider codes than their palette needs (a minimum code size
// of 11 among them) decode like any other; ImageMagick reads the same pixels.
TEST_F(CodecsTest, GifWithWideLzwCodes)
{
    const int W = 80, H = 61;
    std::vector<uint8_t> indices(size_t(W * H));
    // Neighbouring pixels differ by 37 or 38 in their index, so a pixel shifted by one or taken
    // from the wrong row shows up.
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = uint8_t((i * 37 + i / W) & 0xFF);
    for (int size : {8, 9, 11})
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (interlaced ? " interlaced" : ""));
            const QString path = Path(QStringLiteral("wide-%1-%2.gif").arg(size).arg(interlaced));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(GifWithCodeSize(W, H, indices, size, interlaced));
            f.close();
            std::unique_ptr<TKorGraphic> g = TKorGraphic::CreateFromFile(path, false);
            ASSERT_EQ(g->GetWidth(), W);
            int wrong = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const int i = indices[size_t(y * W + x)];
                    // Repeats the colour table of GifWithCodeSize: red is the index, green its
                    // complement, and blue seven times the index in 8 bits.
                    wrong += g->GetPixel(x, y) != (0xFF000000u | uint32_t(i) << 16 | uint32_t(255 - i) << 8 | ((i * 7) & 0xFF));
                }
            EXPECT_EQ(wrong, 0);
            if (size == 11 && HaveTool("convert")) {
                QByteArray rgb;
                ASSERT_TRUE(RunTool(QStringLiteral("convert"), {path, QStringLiteral("rgb:-")}, &rgb));
                ASSERT_EQ(rgb.size(), W * H * 3);
                // Red equals the index, so the first byte of each raw pixel is enough. This checks
                // the hand-made file itself, to rule out that writer and reader here share the
                // same mistake.
                for (int k = 0; k < W * H; k += 97)
                    EXPECT_EQ(uchar(rgb[3 * k]), indices[size_t(k)]);
            }
        }
}

// A DIB without its file header (the clipboard's form), read from the clipboard data and
// from a file: header kinds, masks, short and optional colour tables, both row orders.
TEST_F(CodecsTest, BareDibs)
{
    // 3 x 2 pixels: red green blue / white black grey (as 0xRRGGBB).
    const uint32_t pixels[2][3] = {{0xFF0000, 0x00FF00, 0x0000FF}, {0xFFFFFF, 0x000000, 0x808080}};
    // Writes the first 40 bytes of a header for a picture 3 pixels wide. A negative height marks
    // rows stored from the top down; a longer header states its size here and adds the remaining
    // bytes afterwards.
    auto info = [](uint32_t Size, int32_t Height, int Bits, uint32_t Compression, uint32_t Used) {
        QByteArray h;
        Put32(h, Size);
        Put32(h, 3);
        Put32(h, uint32_t(Height));
        Put16(h, 1);
        Put16(h, uint32_t(Bits));
        Put32(h, Compression);
        for (int i = 0; i < 3; ++i)
            Put32(h, 0); // image size, resolutions
        Put32(h, Used);
        Put32(h, 0);
        return h;
    };
    // Rows of 24-bit pixels (blue, green, red), padded to 4 bytes, in the stored order.
    auto rows24 = [&](bool TopDown) {
        QByteArray d;
        for (int r = 0; r < 2; ++r) {
            const int y = TopDown ? r : 1 - r;
            for (uint32_t c : pixels[y])
                d.append(char(c & 0xFF)).append(char((c >> 8) & 0xFF)).append(char(c >> 16));
            // Three pixels of three bytes are 9 bytes, so 3 more fill the row up to 12.
            d.append(QByteArray(3, '\0'));
        }
        return d;
    };
    auto rows32 = [&]() {
        QByteArray d;
        for (int y = 1; y >= 0; --y)
            for (uint32_t c : pixels[y])
                Put32(d, c | 0xFF000000u);
        return d;
    };
    QByteArray masks;
    for (uint32_t m : {0x00FF0000u, 0x0000FF00u, 0x000000FFu})
        Put32(masks, m);
    // In the long header the masks are part of the header, alpha included: bytes 40 to 51 for the
    // colours and 52 to 55 for alpha. The rest is zero up to the stated 124.
    QByteArray v5 = info(124, 2, 32, 3, 0);
    v5 += masks;
    Put32(v5, 0xFF000000u);
    v5 += QByteArray(124 - v5.size(), '\0');
    // 8 bits: six palette entries in the pixels' order, one index per pixel.
    QByteArray table, table3, indexRows;
    for (int y = 0; y < 2; ++y)
        for (uint32_t c : pixels[y]) {
            // The palettes use entries of four bytes for the 40-byte header and of three bytes for
            // the old core header. Taking one form for the other would shift all colours after the
            // first.
            Put32(table, c);
            table3.append(char(c & 0xFF)).append(char((c >> 8) & 0xFF)).append(char(c >> 16));
        }
    // The bottom row comes first and holds indices 3, 4 and 5, then the top row 0, 1 and 2, each
    // with one byte of padding.
    for (int y = 1; y >= 0; --y)
        indexRows.append(char(3 * y)).append(char(3 * y + 1)).append(char(3 * y + 2)).append('\0');
    // The core header is 12 bytes long, with 16-bit sizes and no field for a colour count. Its
    // table therefore has to be full, which is why the case below pads it from 6 to 256 entries.
    QByteArray core;
    Put32(core, 12);
    Put16(core, 3);
    Put16(core, 2);
    Put16(core, 1);
    Put16(core, 8);
    struct TCase {
        const char* Name;
        QByteArray Dib;
    };
    // The header alone has to tell where the pixels start, since there is no file header with an
    // offset. The optional table of a 24-bit picture is filled with 0x55, so pixels read too early
    // would come out grey.
    const TCase cases[] = {
        {"24 bits", info(40, 2, 24, 0, 0) + rows24(false)},
        {"24 bits top-down", info(40, -2, 24, 0, 0) + rows24(true)},
        {"24 bits with an optional table", info(40, 2, 24, 0, 2) + QByteArray(8, '\x55') + rows24(false)},
        {"32 bits with masks", info(40, 2, 32, 3, 0) + masks + rows32()},
        {"32 bits, V5 header", v5 + rows32()},
        {"8 bits, six colours", info(40, 2, 8, 0, 6) + table + indexRows},
        {"8 bits, OS/2 core header", core + table3 + QByteArray(3 * (256 - 6), '\0') + indexRows},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fatal check inside the lambda leaves only the lambda, so after a wrong size the other
        // source of the same case is still tried.
        auto check = [&](TKorGraphic& g) {
            ASSERT_EQ(g.GetWidth(), 3);
            ASSERT_EQ(g.GetHeight(), 2);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x)
                    EXPECT_EQ(g.GetPixel(x, y) & 0xFFFFFF, pixels[y][x]) << x << "," << y;
        };
        TKorGraphic clipboard;
        // 8 is the number of the Windows clipboard format for a DIB, whose data start directly
        // with the info header.
        clipboard.LoadFromClipboardFormat(8, c.Dib, {});
        check(clipboard);
        const QString path = Path(QStringLiteral("bare.dib"));
        QFile f(path);
        // The same file name serves all cases, so the old contents must go; the rest of a longer
        // DIB would otherwise stay behind a shorter one.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.Dib);
        f.close();
        ASSERT_TRUE(GetKorGraphicManager()->CanLoadFile(path));
        std::unique_ptr<TKorGraphic> file = TKorGraphic::CreateFromFile(path, false);
        EXPECT_EQ(file->GetRawFormat(), ImageFormatBMP);
        check(*file);
    }
    // Bytes that only look like the start of one are no picture.
    TKorGraphic g;
    // The header is well formed except for its depth of 7 bits per pixel, which bitmaps do not
    // have.
    EXPECT_EQ(CodeOf([&] { g.LoadFromClipboardFormat(8, info(40, 2, 7, 0, 0), {}); }), 2);
}
