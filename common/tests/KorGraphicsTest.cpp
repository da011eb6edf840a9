/*
 * Exercises the graphics library from the outside: codec lookup, loading and saving pictures,
 * canvas drawing, pixel locks, clipboard exchange and the stream behind picture files. Most tests
 * build a small picture with a known colour formula, send it through memory or a temporary file,
 * and compare pixels and formats afterwards. The fixture adds configurable test codecs to the
 * registry, two of them sharing one signature, so that the search order and the fallback to a
 * later codec become visible. Expected failures are mostly checked by error code, which a helper
 * takes out of the thrown exception. Tests that draw on a canvas let it go out of scope before
 * they read the pixels.
 */
#include "common/graphics/KorGraphicCodecs.h"
#include "common/graphics/KorGraphicHelpers.h"
#include "common/graphics/KorGraphics.h"
#include "common/tests/ScopedCodecs.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <random>

namespace gp = platform::imaging;

namespace {

// Reads from the current position, not from the start, and leaves the stream at its end. At the
// end already, the size is 0 and the result is empty.
QByteArray ReadRest(TStream* Stream)
{
    QByteArray bytes(int(Stream->Size() - Stream->Position()), '\0');
    Stream->ReadBuffer(bytes.data(), bytes.size());
    return bytes;
}

// A codec over the imaging layer, configured per instance: signature, format, flags.
class TestCodec : public TKorGraphicCodec {
public:
    // An empty Mime has two effects: LoadImage reports the codec's own format as the raw format,
    // and Save refuses. With a Mime the raw format stays as GetImageInfo filled it in.
    TestCodec(Guid Format, QString Description, QString Extensions, QByteArray Signature, uint32_t Flags,
              QString Mime = QString())
        : format(Format), description(std::move(Description)), extensions(std::move(Extensions)),
          signature(std::move(Signature)), flags(Flags), mime(std::move(Mime))
    {
    }
    bool returnsNothing = false;
    bool refusesSave = false;
    // Bytes between the stream position and the embedded image; LoadImage steps over them before
    // decoding.
    int skip = 0;

    bool CanRead(TStream* Stream) const override
    {
        // A stream with fewer bytes left than the signature is turned down before anything is
        // read, so the position cannot move on this path.
        if (!Stream || Stream->Size() - Stream->Position() < signature.size())
            return false;
        int64_t at = Stream->Position();
        QByteArray head(signature.size(), '\0');
        Stream->ReadBuffer(head.data(), head.size());
        // The position goes back whether or not the signature matched, because the next codec
        // asked, or LoadImage itself, has to start at the same byte.
        Stream->SetPosition(at);
        return head == signature;
    }
    uint32_t GetFlags() const override { return flags; }
    void GetInfo(TKorGraphicCodecInfo& Info) const override
    {
        // One Guid serves as both class and format identifier, so a lookup by format leads to the
        // same value that LoadImage reports as RawFormat.
        Info.Clsid = Info.FormatID = format;
        Info.CodecName = QStringLiteral("Test codec");
        Info.FormatDescription = description;
        Info.FilenameExtension = extensions;
        Info.Flags = GetFlags();
        Info.Version = 1;
        Info.CodecClass = this;
    }
    GpImage LoadImage(TStream* Stream, TKorImageInfo& Info, bool) const override
    {
        if (returnsNothing) {
            // A later codec can decode the stream only if the caller rewinds it first;
            // LoadingEdgeCases depends on that.
            Stream->SetPosition(Stream->Size()); // moves on, as a careless codec might
            return nullptr;
        }
        GpImage image;
        // The seek is relative, so a wrapped picture may start anywhere in the stream. With skip 4
        // and a start at 0, decoding begins at byte 4.
        Stream->Seek(skip, TSeekOrigin::soCurrent);
        CheckGdipStatus(gp::CreateBitmapFromBytes(ReadRest(Stream), image));
        GetImageInfo(image, Info);
        if (!mime.isEmpty())
            return image;
        // Must come after GetImageInfo, which fills the same Info and would otherwise have the
        // last word on the format.
        Info.RawFormat = format; // a codec with its own format
        return image;
    }
    bool CompleteLoad(TKorGraphic* Graphic, TStream*) const override
    {
        // The finished image comes from a clone. Its handle is fetched before DetachImage, since
        // the clone is about to give the image up, and is then installed in the original graphic.
        auto clone = Graphic->Clone();
        GpImage image = clone->GetImageHandle(true);
        clone->DetachImage();
        Graphic->SetImageHandle(true, image);
        return true;
    }
    bool Save(TKorGraphic* Graphic, TStream* Stream, const TKorSaveParams&) const override
    {
        // Refusal comes before the first write, so the target stream receives no bytes and the
        // caller learns of it only through the return value.
        if (refusesSave || mime.isEmpty())
            return false;
        Guid clsid;
        // A negative result means no encoder was found for the mime type. CheckGdipStatus(1) then
        // raises, so clsid is not used unset.
        if (GetEncoderClsid(mime, clsid) < 0)
            CheckGdipStatus(1);
        QByteArray bytes;
        // Encoding goes to memory first, so a failing encoder raises before the target stream is
        // touched.
        CheckGdipStatus(gp::SaveImageToBytes(Graphic->ImageHandle(), clsid, nullptr, bytes));
        Stream->WriteBuffer(bytes.constData(), bytes.size());
        return true;
    }

private:
    Guid format;
    QString description, extensions;
    QByteArray signature;
    uint32_t flags;
    QString mime;
};

// An alias for the SGI format, for which SavingEdgeCases expects error 6 because no encoder is
// available.
constexpr Guid TestDecodeOnlyFormat = ImageFormatSGI;
constexpr Guid WrappedFormat = "{11111111-0000-0000-0000-000000000002}"_guid;
constexpr Guid RefusingFormat = "{11111111-0000-0000-0000-000000000003}"_guid;

// A wrapped picture: "WRAP" and a PNG. The first codec accepts it but gives no image.
TestCodec& NullCodec()
{
    // Static, because GetInfo hands out the codec's address and the registration holds a pointer
    // to it. The signature is the same as WrappedCodec's, so registration order decides which of
    // the two is asked first. Flags 6 has bit 1 clear, which keeps it out of lists requested with
    // mask 1.
    static TestCodec c(Guid::FromString("{11111111-0000-0000-0000-000000000001}"), "Nothing", "*.nul", "WRAP", 6);
    c.returnsNothing = true;
    return c;
}
TestCodec& WrappedCodec()
{
    static TestCodec c(WrappedFormat, "Wrapped", "*.wrp", "WRAP", 6);
    // Four is the length of "WRAP"; the PNG data starts right behind it.
    c.skip = 4;
    return c;
}
TestCodec& RefusingCodec()
{
    // Flags 7 includes bit 1, so this codec is offered as an encoder and appears in the mask 1
    // dialog filter, although its Save returns false.
    static TestCodec c(RefusingFormat, "Refusing", "*.ref", "REF!", 7, "image/gif");
    c.refusesSave = true;
    return c;
}

// GoogleTest builds a new fixture for each test, so the registration and the temporary directory
// are set up afresh and no files carry over. In the codec list NullCodec has to precede
// WrappedCodec, or the fallback in LoadingEdgeCases would not be exercised.
class KorGraphicTest : public testing::Test {
protected:
    // Every test sees the program's codecs first, then the test codecs that show how the
    // search goes on.
    ScopedCodecRegistration testCodecs{&NullCodec(), &WrappedCodec(), &RefusingCodec(),
                                       &NullCodec(), // twice: ignored
                                       nullptr};

    // Replaces an existing file of that name. The QFile closes on return, so the bytes are on disk
    // before the caller opens the path. EXPECT is used because ASSERT cannot return from a
    // function with a result.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    static QByteArray Encoded(TKorGraphic& g, const Guid& format)
    {
        TMemoryStream stream;
        g.SaveToStreamAs(&stream, format);
        return stream.Memory();
    }
    // Red grows with x and blue with y, so neighbouring pixels differ: pixel (5, 3) is 200 and
    // 180, or 0xFFC800B4. In larger pictures the products exceed a byte and spill over, yet stay
    // predictable: (39, 29) gives 0xFF1806CC. Indexed formats are left unpainted.
    static std::unique_ptr<TKorGraphic> Picture(TGPPixelFormat format, int w = 6, int h = 4)
    {
        auto g = TKorGraphic::CreateNew(w, h, format);
        if (!(format & platform::imaging::PixelFormatIndexed))
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    g->SetPixel(x, y, 0xFF000000u | uint32_t(x * 40) << 16 | uint32_t(y * 60));
        return g;
    }

    QTemporaryDir dir;
};

// Returns 0 when nothing was thrown and leaves the message alone in that case. Only
// EKorGraphicsException is caught; other exceptions travel on and fail the test, which is why file
// and stream errors are checked with EXPECT_THROW instead.
int32_t CodeOf(const std::function<void()>& action, QString* message = nullptr)
{
    try {
        action();
    } catch (const EKorGraphicsException& e) {
        if (message)
            *message = e.Message();
        return e.Code;
    }
    return 0;
}

} // namespace

TEST(KorGraphicsErrors, StatusTexts)
{
    // Texts are compared character for character, so they must match the library's spelling
    // exactly. Status 0 and 7 are absent because they behave differently and are checked below.
    // Values outside the known range, 21 and -1, share one text but keep their own code.
    const std::pair<int, const char*> table[] = {
        {1, "Generic Error"}, {2, "Invalid Parameter"}, {3, "Out Of Memory"}, {4, "Object Busy"},
        {5, "Insufficient Buffer"}, {6, "Not Implemented"}, {8, "Wrong State"}, {9, "Aborted"},
        {10, "File Not Found"}, {11, "Value Overflow"}, {12, "Access Denied"}, {13, "Unknown Image Format"},
        {14, "Font Family Not Found"}, {15, "Font Style Not Found"}, {16, "Not True Type Font"},
        {17, "Unsupported GDI+ Version"}, {18, "GDI+ Not Initialized"}, {19, "Proeprty Not Found"},
        {20, "Property Not Suported"}, {21, "Unknown Error"}, {-1, "Unknown Error"}};
    for (const auto& entry : table) {
        const int status = entry.first;
        const char* text = entry.second;
        QString message;
        EXPECT_EQ(CodeOf([&] { CheckGdipStatus(status); }, &message), status);
        EXPECT_EQ(message, QString::fromLatin1(text));
    }
    // Status 7 builds its text from errno, so errno is set just before the call.
    errno = 5;
    QString message;
    EXPECT_EQ(CodeOf([&] { CheckGdipStatus(7); }, &message), 7);
    EXPECT_EQ(message, "Win32 Error: 5");
    EXPECT_NO_THROW(CheckGdipStatus(0));
}

TEST_F(KorGraphicTest, RegistryRowsAndEntries)
{
    TKorGraphicManager* m = GetKorGraphicManager();
    ASSERT_EQ(m->CodecCount(), 14); // eleven codecs of the program, three of the tests
    TKorGraphicCodecInfo info;
    // A failed lookup returns -1 and leaves the format in info null, so callers can test either.
    EXPECT_EQ(m->FindCodecByFormat("{11111111-0000-0000-0000-0000000000ff}"_guid, info), -1);
    EXPECT_TRUE(info.FormatID.IsNull());
    EXPECT_EQ(m->FindCodecByFormat(ImageFormatPNG, info), 2);
    EXPECT_EQ(info.CodecName, "Brevan PNG Codec");
    EXPECT_EQ(m->FindCodecByFormat(ImageFormatPPM, info), 10);
    EXPECT_EQ(info.Flags, 6u);
    EXPECT_EQ(GetDefaultSaveFormat(), ImageFormatBMP);
    // Entries run from the last pattern of the last codec to the first of the first.
    EXPECT_EQ(m->GetFormatEntry(0)->Extension, ".ref");
    EXPECT_EQ(m->GetFormatEntry(m->FormatEntryCount() - 1)->Description, "Windows Bitmap (*.bmp)");
    EXPECT_EQ(m->GetFormatEntry(m->FormatEntryCount() - 1)->Flags, 7u);
    // The lookup takes the leading dot and ignores case: ".JPEG" matches the pattern "*.jpeg".
    EXPECT_TRUE(m->IsExtensionRegistered(".JPEG"));
    EXPECT_TRUE(m->IsExtensionRegistered(".tga"));
    EXPECT_FALSE(m->IsExtensionRegistered(".xcf"));
}

TEST_F(KorGraphicTest, ChangeFileExtForFormat)
{
    struct Case {
        const char* name;
        Guid format;
        const char* expect;
    };
    // An extension that already belongs to the format is kept, including its case; otherwise the
    // format's first one replaces it, so JPEG gives ".jpg" and not ".jpeg". A dot in a directory
    // name is not an extension, and an unknown format leaves the name as it was.
    const Case cases[] = {{"photo.JPEG", ImageFormatJPEG, "photo.JPEG"}, {"photo.JPEG", ImageFormatBMP, "photo.bmp"},
                          {"photo", ImageFormatJPEG, "photo.jpg"},        {"dir.x/photo", ImageFormatPNG, "dir.x/photo.png"},
                          {"photo.png", "{11111111-0000-0000-0000-0000000000ff}"_guid, "photo.png"},
                          {"scan.TIF", ImageFormatTIFF, "scan.TIF"}, {"scan.pnm", ImageFormatPGM, "scan.pgm"}};
    for (const Case& c : cases) {
        QString name = QString::fromLatin1(c.name);
        GetKorGraphicManager()->ChangeFileExtForFormat(name, c.format);
        EXPECT_EQ(name, QString::fromLatin1(c.expect)) << c.name;
    }
}

TEST_F(KorGraphicTest, DialogFiltersAndExtensionLists)
{
    TKorGraphicManager* m = GetKorGraphicManager();
    TKorGraphicFormatArray formats;
    QString filter;
    m->GetDialogFilter(formats, true, 1, filter);
    const QString encoders = "*.bmp;*.dib;*.rle;*.jpg;*.jpeg;*.jpe;*.jfif;*.png;*.gif;*.tif;*.tiff;*.ref";
    EXPECT_EQ(filter, "Graphics files (" + encoders + ")|" + encoders +
                          "|Windows Bitmap (*.bmp;*.dib;*.rle)|*.bmp;*.dib;*.rle|JPEG (*.jpg;*.jpeg;*.jpe;*.jfif)|"
                          "*.jpg;*.jpeg;*.jpe;*.jfif|Portable Network Graphic (*.png)|*.png|CompuServe GIF (*.gif)|*.gif|"
                          "Tagged Image File Format (*.tif;*.tiff)|*.tif;*.tiff|Refusing (*.ref)|*.ref");
    // Six encoding formats plus the leading "Graphics files" row, whose Guid is null because it
    // stands for no single format. The array index therefore follows the filter row.
    ASSERT_EQ(formats.size(), 7u);
    EXPECT_TRUE(formats[0].IsNull());
    EXPECT_EQ(formats[1], ImageFormatBMP);
    // No codec has bit 8 set. Both outputs still hold the previous result here, so this also
    // proves that they are cleared.
    m->GetDialogFilter(formats, true, 8, filter);
    EXPECT_TRUE(filter.isEmpty());
    EXPECT_TRUE(formats.empty());
    QString list;
    m->GetExtensionList(1, list);
    EXPECT_EQ(list, encoders);
    m->GetExtensionList(8, list);
    EXPECT_EQ(list, "");
    // A mask of -1 has all bits set and so selects decoders too. The test codec's "*.nul" directly
    // after "*.ppm" shows that added codecs follow the program's own.
    m->GetExtensionList(-1, list);
    EXPECT_TRUE(list.contains("*.pcx;*.pcc;*.pbm;*.pgm;*.ppm;*.nul"));
}

TEST_F(KorGraphicTest, StreamDetectionRestoresPosition)
{
    TKorGraphicManager* m = GetKorGraphicManager();
    TMemoryStream stream;
    QByteArray bytes = "xxGIF89a";
    stream.WriteBuffer(bytes.constData(), bytes.size());
    // Detection has to start at the position: at byte 2 lies "GIF89a", while byte 0 holds only
    // "xx".
    stream.SetPosition(2);
    EXPECT_TRUE(m->CanLoadStream(&stream));
    EXPECT_EQ(stream.Position(), 2);
    EXPECT_FALSE(m->CanLoadStream(nullptr));
    TMemoryStream one;
    // "B" is the first half of the bitmap signature "BM"; a partial match at the end of the stream
    // must not count.
    one.WriteBuffer("B", 1);
    one.SetPosition(0);
    EXPECT_FALSE(m->CanLoadStream(&one));
    EXPECT_EQ(one.Position(), 0);
    EXPECT_FALSE(m->CanLoadFile(dir.filePath("missing.bmp")));
    Guid format;
    auto g = Picture(PixelFormat24bppRGB);
    // The name ends in ".bin", so the format can come only from the content.
    m->GetFileFormat(Write("p.bin", Encoded(*g, ImageFormatBMP)), format);
    EXPECT_EQ(format, ImageFormatBMP);
    // The first accepting row names the format, even one that then decodes nothing.
    TKorGraphicCodecInfo nullRow;
    // Row 2 is the PNG codec, as RegistryRowsAndEntries finds, so the expected format is read from
    // the registry.
    GetKorGraphicManager()->GetCodecInfo(2, nullRow);
    m->GetFileFormat(Write("p.png", Encoded(*g, ImageFormatPNG)), format);
    EXPECT_EQ(format, nullRow.FormatID);
    EXPECT_THROW(m->GetFileFormat(dir.filePath("missing.bmp"), format), Exception);
}

TEST_F(KorGraphicTest, LoadingEdgeCases)
{
    // No codec accepts the stream.
    TMemoryStream junk(QByteArray("junk data"));
    QString message;
    EXPECT_EQ(CodeOf([&] { TKorGraphic::CreateFromStream(&junk, true); }, &message), 13);
    EXPECT_EQ(message, "Unknown Image Format");
    // A stream is first accepted by a codec that gives no image; the next one decodes it.
    auto source = Picture(PixelFormat24bppRGB);
    // NullCodec accepts "WRAP", runs to the end and returns nothing. WrappedCodec must then start
    // at byte 0 again, skip four bytes and decode the PNG.
    TMemoryStream png("WRAP" + Encoded(*source, ImageFormatPNG));
    auto g = TKorGraphic::CreateFromStream(&png, true);
    EXPECT_EQ(g->GetRawFormat(), WrappedFormat);
    EXPECT_EQ(g->GetWidth(), 6);
    EXPECT_FALSE(g->IsFullyLoaded());
    // A failed load leaves the picture empty and fires nothing.
    int changes = 0;
    g->OnChange = [&](TObject*) { ++changes; };
    TMemoryStream junk2(QByteArray("junk data"));
    // The graphic still holds the wrapped picture at this point, so the failed load must discard
    // the old image as well as raise.
    EXPECT_EQ(CodeOf([&] { g->LoadFromStream(&junk2); }), 13);
    EXPECT_TRUE(g->GetEmpty());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(g->GetUpdateCount(), 0);
}

TEST_F(KorGraphicTest, FileLoadIsLazyAndKeepsTheFile)
{
    auto source = Picture(PixelFormat24bppRGB, 40, 30);
    source->SetResolution(300, 300);
    QString path = Write("lazy.png", Encoded(*source, ImageFormatPNG));
    auto g = TKorGraphic::CreateFromFile(path, true);
    EXPECT_EQ(g->GetFileName(), path);
    // The source stays attached while pixels are outstanding and is released by CompleteLoading,
    // as the checks below show.
    EXPECT_NE(g->GetSourceStream(), nullptr);
    EXPECT_EQ(g->GetOriginalWidth(), 40);
    EXPECT_EQ(g->GetPixelFormat(), PixelFormat24bppRGB);
    // PNG keeps whole pixels per metre: 300 dpi is 11811.02, stored as 11811, which reads back as
    // about 299.9994. Hence the tolerance.
    EXPECT_NEAR(g->GetHorizontalResolution(), 300, 0.01); // stored per metre
    EXPECT_FALSE(gp::ImagePixelsDecoded(g->GetImageHandle(true))) << "metadata before pixels";
    g->CompleteLoading();
    EXPECT_TRUE(g->IsFullyLoaded());
    EXPECT_EQ(g->GetSourceStream(), nullptr);
    EXPECT_EQ(g->GetPixel(39, 29), source->GetPixel(39, 29));

    TKorGraphic loaded;
    // The caller's own update block must survive the load: the counter is back at 1, not 0, and no
    // change is reported while it is open.
    loaded.BeginUpdate();
    int changes = 0;
    loaded.OnChange = [&](TObject*) { ++changes; };
    loaded.LoadFromFile(path);
    EXPECT_EQ(loaded.GetUpdateCount(), 1);
    EXPECT_EQ(changes, 0);
    loaded.EndUpdate();
    EXPECT_EQ(loaded.GetRawFormat(), ImageFormatPNG);
    EXPECT_THROW(loaded.LoadFromFile(dir.filePath("missing.png")), EFOpenError);
}

TEST_F(KorGraphicTest, SavingEdgeCases)
{
    auto g = Picture(PixelFormat24bppRGB);
    // Memory pictures go out in the default save format.
    EXPECT_EQ(g->GetRawFormat(), ImageFormatMemoryBMP);
    TMemoryStream stream;
    g->SaveToStream(&stream);
    EXPECT_TRUE(stream.Memory().startsWith("BM"));

    struct Case {
        Guid format;
        int32_t code;
        const char* text;
    };
    const Case cases[] = {{TestDecodeOnlyFormat, 6, "Encoder not available"},
                          {ImageFormatPCX, 6, "Encoder not available"},
                          {RefusingFormat, 1, "Generic Error"}}; // the codec wrote nothing
    for (const Case& c : cases) {
        // The file is rewritten on each pass, so each refused save is checked against intact old
        // content and not against what the previous case left.
        QString path = Write("keep.bin", "old content");
        QString message;
        EXPECT_EQ(CodeOf([&] { g->SaveToFileAs(path, c.format); }, &message), c.code);
        EXPECT_EQ(message, QString::fromLatin1(c.text));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "old content");
    }
    // All three passes used the same name, so one file is expected. The count has to be taken
    // before new.png is written.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "no temporary file is left behind";
    QString path = dir.filePath("new.png");
    g->SaveToFileAs(path, ImageFormatPNG);
    auto back = TKorGraphic::CreateFromFile(path, true);
    EXPECT_EQ(back->GetPixel(5, 3), g->GetPixel(5, 3));
}

TEST_F(KorGraphicTest, UpdateCounterAndChangeNotification)
{
    TKorGraphic g;
    int changes = 0;
    g.OnChange = [&](TObject*) { ++changes; };
    g.SetInterpolationMode(5);
    EXPECT_EQ(changes, 1);
    g.BeginUpdate();
    g.SetSmoothingMode(2);
    g.SetInterpolationMode(2);
    EXPECT_EQ(changes, 1);
    g.EndUpdate();
    EXPECT_EQ(changes, 1) << "EndUpdate alone fires nothing";
    // The counter stops at 0 however often EndUpdate is called. If it went to -2, the next
    // BeginUpdate would give -1 instead of 1.
    g.EndUpdate();
    g.EndUpdate();
    EXPECT_EQ(g.GetUpdateCount(), 0);
    g.BeginUpdate();
    EXPECT_EQ(g.GetUpdateCount(), 1);
}

TEST_F(KorGraphicTest, CanvasLocksAndWritesBack)
{
    struct Case {
        TGPPixelFormat format;
        bool inPlace;
    };
    // Formats marked true are drawn on directly and keep their image handle. For the others the
    // picture ends up with a new 32-bit RGB image.
    const Case cases[] = {{PixelFormat1bppIndexed, false},    {PixelFormat4bppIndexed, false},
                          {PixelFormat8bppIndexed, false},    {PixelFormat16bppGrayScale, false},
                          {PixelFormat16bppARGB1555, false},  {PixelFormat16bppRGB555, true},
                          {PixelFormat16bppRGB565, true},     {PixelFormat24bppRGB, true},
                          {PixelFormat32bppRGB, true},        {PixelFormat32bppARGB, true},
                          {PixelFormat32bppPARGB, true},      {PixelFormat48bppRGB, true},
                          {PixelFormat64bppARGB, true},       {PixelFormat64bppPARGB, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        auto g = TKorGraphic::CreateNew(8, 8, c.format);
        GpImage before = g->GetImageHandle(true);
        {
            // The inner scope matters: the picture stays locked while the canvas lives, and the
            // result is written back when it is destroyed.
            auto canvas = TKorCanvas::CreateForGraphic(g.get());
            EXPECT_TRUE(g->IsLocked());
            EXPECT_EQ(CodeOf([&] { g->SetResolution(72, 72); }), 1);
            TKorSolidBrush white(0xFFFFFFFF);
            canvas->Clear(0xFF000000);
            canvas->FillEllipse(&white, 0, 0, 8, 8);
        }
        EXPECT_FALSE(g->IsLocked());
        EXPECT_EQ(g->GetImageHandle(true) == before, c.inPlace);
        if (!c.inPlace) {
            EXPECT_EQ(g->GetPixelFormat(), PixelFormat32bppRGB);
        }
        // Alpha is masked off because the formats differ in whether they store it. The circle has
        // radius 4 around (4, 4); the nearest corner of pixel (0, 0) is about 4.24 away, so it
        // stays black even with smoothed edges.
        EXPECT_EQ(g->GetPixel(4, 4) & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_EQ(g->GetPixel(0, 0) & 0xFFFFFF, 0u);
    }
}

TEST_F(KorGraphicTest, LockBitsInOwnAndConvertedLayout)
{
    auto g = Picture(PixelFormat16bppRGB565);
    TBitmapData data;
    int changes = 0;
    g->OnChange = [&](TObject*) { ++changes; };
    // The buffer has another layout than the picture, so pixels are converted on lock and back on
    // unlock. LockBits also opens an update block, which UnlockBits closes before firing a single
    // change.
    g->LockBits(TGPRect{0, 0, 6, 4}, gp::ImageLockModeRead | gp::ImageLockModeWrite, PixelFormat32bppARGB, data);
    EXPECT_EQ(g->GetUpdateCount(), 1);
    static_cast<uint32_t*>(data.Scan0)[0] = 0xFFFF0000;
    EXPECT_TRUE(g->UnlockBits(data));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(g->GetPixel(0, 0), 0xFFFF0000u);
    g->LockBits(TGPRect{0, 0, 1, 1}, gp::ImageLockModeRead, PixelFormat16bppRGB565, data);
    // Pure red survives the 5-bit channel without loss: 31 shifted left by 11 is 0xF800, and it
    // expands to 255 again.
    EXPECT_EQ(*static_cast<uint16_t*>(data.Scan0), 0xF800);
    g->UnlockBits(data);
    // A refused lock leaves the update counter as it was.
    EXPECT_EQ(CodeOf([&] { g->LockBits(TGPRect{0, 0, 7, 1}, gp::ImageLockModeRead, PixelFormat24bppRGB, data); }), 2);
    EXPECT_EQ(g->GetUpdateCount(), 0);
}

TEST_F(KorGraphicTest, AssignCloneAndImageHandles)
{
    auto source = Picture(PixelFormat24bppRGB);
    source->SetInterpolationMode(7);
    TKorGraphic target;
    target.Assign(source.get());
    EXPECT_EQ(target.GetRawFormat(), ImageFormatUndefined) << "raw format of the destination stays";
    EXPECT_NE(target.GetImageHandle(true), source->GetImageHandle(true));
    EXPECT_EQ(target.GetInterpolationMode(), 7);
    // Writing to the source after Assign shows that the target has pixels of its own and does not
    // share them.
    source->SetPixel(0, 0, 0xFF123456);
    EXPECT_NE(target.GetPixel(0, 0), 0xFF123456u);

    // One image in two pictures: each drops only its own reference.
    GpImage shared = source->GetImageHandle(true);
    {
        auto alias = TKorGraphic::CreateFromImage(shared, true);
        // Sets the handle the alias already holds. Neither this nor the alias's destruction may
        // take the image away from source, which is read right after.
        alias->SetImageHandle(false, shared);
    }
    EXPECT_EQ(source->GetPixel(0, 0), 0xFF123456u);

    auto wide = Picture(PixelFormat48bppRGB);
    TBitmapData d;
    wide->LockBits(TGPRect{0, 0, 1, 1}, gp::ImageLockModeWrite, PixelFormat48bppRGB, d);
    // The low byte 0x34 would be lost if cloning went through 8 bits per channel.
    static_cast<uint16_t*>(d.Scan0)[0] = 0x1234;
    wide->UnlockBits(d);
    auto clone = wide->Clone();
    clone->LockBits(TGPRect{0, 0, 1, 1}, gp::ImageLockModeRead, PixelFormat48bppRGB, d);
    EXPECT_EQ(static_cast<uint16_t*>(d.Scan0)[0], 0x1234) << "48-bit pixels are copied";
    clone->UnlockBits(d);

    EXPECT_EQ(CodeOf([&] { target.SetCropOrigin(&target, TGPPoint{1, 1}); }), 2);
    // Counts pixel bytes without row padding: 72, whereas rows of 18 bytes padded to 20 would give
    // 80.
    EXPECT_EQ(target.GetMemorySize(), 6 * 4 * 3);
    EXPECT_EQ(TKorGraphic().GetMemorySize(), 0);
}

TEST_F(KorGraphicTest, ClipboardBitmapsAndAssignTo)
{
    QImage bitmap(3, 2, QImage::Format_RGB32);
    bitmap.fill(QColor(10, 20, 30));
    TKorGraphic g;
    // Format 2 takes its picture from the image argument, format 8 from the byte array.
    g.LoadFromClipboardFormat(2, {}, bitmap);
    EXPECT_EQ(g.GetPixelFormat(), PixelFormat32bppRGB);
    EXPECT_EQ(g.GetPixel(2, 1), 0xFF0A141Eu);
    EXPECT_EQ(g.GetRawFormat(), ImageFormatUndefined);
    auto bmp = Picture(PixelFormat24bppRGB);
    QByteArray file = Encoded(*bmp, ImageFormatBMP);
    // The first 14 bytes are the bitmap file header; the clipboard form starts with the info
    // header behind it.
    g.LoadFromClipboardFormat(8, file.mid(14), {});
    EXPECT_EQ(g.GetPixel(5, 3), bmp->GetPixel(5, 3));
    EXPECT_EQ(CodeOf([&] { g.LoadFromClipboardFormat(3, {}, {}); }), 6);
    uint16_t format = 0;
    QByteArray data;
    EXPECT_EQ(CodeOf([&] { g.SaveToClipboardFormat(format, data); }), 6);
    QImage out;
    // The refused calls above must have left the picture alone, since the pixels are still
    // compared with bmp.
    g.AssignTo(out);
    EXPECT_EQ(out.pixel(5, 3), bmp->GetPixel(5, 3));
}

TEST_F(KorGraphicTest, DrawOntoPainter)
{
    auto g = Picture(PixelFormat32bppARGB, 2, 2);
    g->SetPixel(0, 0, 0xFF00FF00);
    QImage target(4, 4, QImage::Format_ARGB32);
    target.fill(Qt::black);
    {
        // The painter's scope ends before target is read, so painting is finished by then.
        QPainter painter(&target);
        g->Draw(&painter, QRect(0, 0, 4, 4));
        // A null painter has to be ignored; an exception here would fail the test.
        g->Draw(nullptr, QRect());
    }
    EXPECT_EQ(target.pixel(0, 0), 0xFF00FF00u);
}

TEST(KorDrawingObjects, FontFallsBackToSansSerif)
{
    // Constructing a font from an unknown family substitutes the generic one, while asking for
    // that same family directly raises.
    TKorFont font(QStringLiteral("No Such Family 4711"), 12, 0, gp::UnitPixel);
    auto generic = GetGenericSansSerifFamily();
    EXPECT_EQ(font.GetNativeFont()->family, generic->GetNativeFamily()->name);
    EXPECT_THROW(TKorFontFamily::CreateFromName(QStringLiteral("No Such Family 4711"), nullptr), EKorGraphicsException);
}

TEST(KorDrawingObjects, RotateAtTurnsAboutTheCentre)
{
    // The matrix starts as identity, so both multiplication orders must agree. The offset (10, 0)
    // from the centre turns into (0, 10), which puts the point at (10, 20).
    for (int order : {0, 1}) {
        TKorTransformMatrix m;
        m.RotateAt(TGPPointF{10, 10}, order, 90);
        QPointF p = m.GetNativeMatrix()->transform.map(QPointF(20, 10));
        EXPECT_NEAR(p.x(), 10, 1e-4);
        EXPECT_NEAR(p.y(), 20, 1e-4);
    }
}

TEST(KorDrawingObjects, RegionAndStringDrawing)
{
    auto g = TKorGraphic::CreateNew(40, 20, PixelFormat32bppARGB);
    {
        auto canvas = TKorCanvas::CreateForGraphic(g.get());
        TKorRegion region;
        // A new region covers everything, so excluding the left square leaves the right half to be
        // filled red. The left half stays transparent, and a non-zero pixel found there later can
        // only come from the text.
        region.ExcludeRectF(TGPRectF{0, 0, 20, 20});
        TKorSolidBrush red(0xFFFF0000);
        canvas->FillRegion(&red, &region);
        TKorFont font(QStringLiteral("DejaVu Sans"), 10, 0, gp::UnitPixel);
        TKorStringFormat format(0, 0);
        format.SetAlignment(1);
        TKorSolidBrush white(0xFFFFFFFF);
        canvas->DrawString(QStringLiteral("Hi"), -1, &font, TGPRectF{0, 0, 20, 20}, &format, &white);
        EXPECT_THROW(canvas->DrawRectangleI(nullptr, TGPRect{0, 0, 1, 1}), EKorGraphicsException);
    }
    EXPECT_EQ(g->GetPixel(30, 10), 0xFFFF0000u);
    EXPECT_EQ(g->GetPixel(0, 0), 0u);
    bool anyText = false;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            anyText = anyText || g->GetPixel(x, y) != 0;
    EXPECT_TRUE(anyText);
}

TEST(KorDrawingObjects, DrawLine)
{
    auto g = TKorGraphic::CreateNew(20, 10, PixelFormat32bppARGB);
    {
        auto canvas = TKorCanvas::CreateForGraphic(g.get());
        // Smoothing is set to 0 so that line pixels carry the exact pen colour and can be compared
        // for equality.
        canvas->SetSmoothingMode(0);
        auto pen = TKorPen::CreateWithColor(0xFF0000FF, 1, gp::UnitPixel);
        EXPECT_TRUE(canvas->DrawLine(pen.get(), 2, 5, 17, 5));
        TKorPen black;
        EXPECT_TRUE(canvas->DrawLine(&black, 10, 0, 10, 3));
        // Without a pen the imaging layer refuses, and a checking canvas raises.
        EXPECT_THROW(canvas->DrawLine(nullptr, 0, 0, 5, 5), EKorGraphicsException);
    }
    // The end points 2 and 17 are left out, so the test does not depend on how line ends are
    // drawn.
    for (int x = 3; x <= 16; ++x)
        EXPECT_EQ(g->GetPixel(x, 5), 0xFF0000FFu) << x;
    EXPECT_EQ(g->GetPixel(10, 1), 0xFF000000u);
    EXPECT_EQ(g->GetPixel(1, 1), 0u);
    EXPECT_EQ(g->GetPixel(10, 7), 0u);
}

TEST_F(KorGraphicTest, FormStreamingReadsFromThePosition)
{
    auto source = Picture(PixelFormat24bppRGB);
    TMemoryStream stream;
    stream.WriteBuffer("prefix", 6);
    source->WriteData(&stream);
    // Reading has to begin behind the six bytes of "prefix". Unlike a load from file, ReadData
    // leaves the picture fully loaded.
    stream.SetPosition(6);
    TKorGraphic g;
    g.ReadData(&stream);
    EXPECT_TRUE(g.IsFullyLoaded());
    EXPECT_EQ(g.GetRawFormat(), ImageFormatBMP);
    EXPECT_EQ(g.GetPixel(5, 3), source->GetPixel(5, 3));
    stream.SetPosition(stream.Size());
    EXPECT_EQ(CodeOf([&] { g.ReadData(&stream); }), 13) << "nothing after the position";
}

// The engine's picture file answers every read, seek and size as a plain file stream does,
// across the bytes it keeps of the file's start and for files shorter than those.
TEST(PictureFileTest, ReadsAndSeeksAsAFileStream)
{
    QTemporaryDir dir;
    // The fixed seed makes the sequence repeatable, so a size and step named in a failure can be
    // reached again.
    std::mt19937 rng(7);
    // The sizes cover an empty file, a very short one, one byte either side of 4096, and one well
    // beyond it.
    for (const int size : {0, 5, 4095, 4096, 4097, 20000}) {
        QByteArray bytes(size, '\0');
        for (char& c : bytes)
            c = char(rng());
        const QString name = dir.filePath(QStringLiteral("f%1.bin").arg(size));
        {
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        std::unique_ptr<TStream> picture = OpenPictureFile(name);
        TFileStream plain(name, fmOpenRead);
        EXPECT_EQ(picture->Size(), plain.Size()) << size;
        for (int step = 0; step < 300; ++step) {
            SCOPED_TRACE(QStringLiteral("size %1, step %2").arg(size).arg(step).toStdString());
            switch (rng() % 4) {
            case 0: {
                // Targets run up to nine bytes past the end, for example 0 to 14 for a file of 5,
                // so both streams must also agree there.
                const int64_t to = int64_t(rng() % uint32_t(size + 10));
                EXPECT_EQ(picture->Seek(to, TSeekOrigin::soBeginning), plain.Seek(to, TSeekOrigin::soBeginning));
                break;
            }
            case 1: {
                // The offset is limited to the file size and so never lands before the start. For
                // an empty file the divisor is 1 and the offset 0.
                const int64_t by = -int64_t(rng() % uint32_t(std::min(size, 40) + 1));
                EXPECT_EQ(picture->Seek(by, TSeekOrigin::soEnd), plain.Seek(by, TSeekOrigin::soEnd));
                break;
            }
            default: {
                // Counts go from 0 to 5999, so a single read can cross byte 4096, and near the end
                // it returns fewer bytes than requested.
                const int64_t count = int64_t(rng() % 6000);
                QByteArray a(qsizetype(count), '\0'), b(qsizetype(count), '\0');
                const int64_t na = picture->Read(a.data(), count), nb = plain.Read(b.data(), count);
                // ASSERT, because after a differing length the two positions drift apart and later
                // steps would only repeat the failure.
                ASSERT_EQ(na, nb);
                EXPECT_EQ(a.left(qsizetype(na)), b.left(qsizetype(nb)));
                break;
            }
            }
            ASSERT_EQ(picture->Position(), plain.Position());
        }
        EXPECT_THROW(picture->Seek(-1, TSeekOrigin::soBeginning), EStreamError);
        EXPECT_THROW(plain.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
    }
    EXPECT_THROW(OpenPictureFile(dir.filePath(QStringLiteral("missing.jpg"))), EFOpenError);
}
