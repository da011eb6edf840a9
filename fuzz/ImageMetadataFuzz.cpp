// Feeds arbitrary files to the picture metadata reader and asks for every value and every
// item: each input must end in values or a clean exception, never in a crash or an
// out-of-bounds access.

#include "common/graphics/ImageMetadata.h"
#include "common/graphics/KorGraphics.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace gp = platform::imaging;

namespace {

// A decoder over the imaging layer for a few signatures, as the program's codecs are.
class FuzzDecoder : public TKorGraphicCodec {
public:
    FuzzDecoder(Guid Format, QList<QByteArray> Signatures) : format(Format), signatures(std::move(Signatures)) {}
    // Peeks at up to eight bytes and puts the position back, because LoadImage takes everything
    // from the current position on and would otherwise lose the signature.
    bool CanRead(TStream* Stream) const override
    {
        const int64_t at = Stream->Position();
        QByteArray head(8, '\0');
        const int64_t got = Stream->Read(head.data(), head.size());
        Stream->SetPosition(at);
        // The head is padded with zeros, so the count read must cover the signature too. A
        // three-byte file "II*" would otherwise match the four-byte "II*\0", with the padding as
        // its last byte.
        for (const QByteArray& s : signatures)
            if (got >= s.size() && head.startsWith(s))
                return true;
        return false;
    }
    uint32_t GetFlags() const override { return KorCodecDecoder; }
    void GetInfo(TKorGraphicCodecInfo& Info) const override
    {
        Info.Clsid = Info.FormatID = format;
        Info.FormatDescription = QStringLiteral("Picture");
        Info.FilenameExtension = QStringLiteral("*.pic");
        Info.Flags = GetFlags();
        // Hands out a pointer to this decoder, so the decoder must outlive every copy of the info.
        Info.CodecClass = this;
    }
    GpImage LoadImage(TStream* Stream, TKorImageInfo& Info, bool) const override
    {
        // Sized from the current position, not from the start, so a stream that is already partly
        // read gives only its remaining bytes.
        QByteArray bytes(int(Stream->Size() - Stream->Position()), '\0');
        Stream->ReadBuffer(bytes.data(), bytes.size());
        GpImage image;
        // Bytes that carry a known signature but do not decode give a null image, and Info stays
        // unfilled.
        if (gp::CreateBitmapFromBytes(bytes, image) != gp::Ok)
            return nullptr;
        GetImageInfo(image, Info);
        return image;
    }

private:
    Guid format;
    QList<QByteArray> signatures;
};

// The process id in the name keeps fuzzers running side by side from overwriting each other's
// input.
QString FuzzFile()
{
    QString folder = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    return folder + QStringLiteral("/fotarium-metadata-fuzz-%1.pic").arg(getpid());
}

void Setup()
{
    // Static because the manager is given their addresses, which must stay good after Setup
    // returns. The lengths are spelled out since a signature may hold a zero byte: without its
    // length "MM\0*" would shrink to "MM".
    static const FuzzDecoder jpeg(ImageFormatJPEG, {QByteArray("\xFF\xD8", 2)});
    static const FuzzDecoder tiff(ImageFormatTIFF, {QByteArray("II*\0", 4), QByteArray("MM\0*", 4)});
    static const FuzzDecoder png(ImageFormatPNG, {QByteArray("\x89PNG", 4)});
    GetKorGraphicManager()->RegisterCodec(&jpeg);
    GetKorGraphicManager()->RegisterCodec(&tiff);
    GetKorGraphicManager()->RegisterCodec(&png);
}

// Wraps a single call, so one refused conversion does not skip those after it. Other exceptions
// pass through and end the questions for this input.
template <class F>
void Ask(F f)
{
    try {
        f();
    } catch (const EImageMetadata&) {
        // wrong type or index: the item accessors' own answer
    } catch (const EConvertError&) {
        // text that is no number
    }
}

void Query(TImageMetadata& m)
{
    // Volatile, so the compiler must keep each sum and the values that go into it.
    volatile double sink = 0;
    TTiffMetadata* t = m.Tiff();
    TTiffBitsPerSample bits;
    t->GetBitsPerSample(bits);
    sink = sink + t->ImageWidth() + t->ImageHeight() + t->Orientation() + t->XResolution() + t->YResolution() +
           t->ResolutionUnit() + t->DateTime() + double(bits.size());
    sink = sink + t->ImageDescription().size() + t->Make().size() + t->Model().size() + t->Software().size() +
           t->Artist().size() + t->RightsNotice().size();
    TExifMetadata* e = m.Exif();
    sink = sink + e->PixelXDimension() + e->PixelYDimension() + e->DateTimeOriginal() + e->DateTimeDigitized() +
           e->ExposureTime().Numerator + e->ShutterSpeedValue() + e->ApertureValue() + e->FNumber() +
           e->SubjectDistance() + e->MeteringMode() + e->LightSource() + e->Flash() + e->FocalLength() +
           e->ExposureProgram() + e->ISOSpeedRatings();
    TGpsMetadata* g = m.Gps();
    sink = sink + g->Latitude() + g->Longitude() + g->Altitude() + g->TimeStamp() + g->Status() + g->MeasureMode() +
           g->DOP() + g->Speed() + g->Track() + g->ImgDirection();
    sink = sink + t->Present() + e->Present() + g->Present() + m.Iptc()->Present();
    for (int i = 0; i < m.Count(); ++i) {
        TMetadataItem* item = m.GetItem(i);
        const int last = int(item->ValueCount()) - 1;
        // First, last and one past the end: three values give 0, 2 and 3. An item without values
        // gives 0, -1 and 0, so a negative index is asked for as well.
        for (int index : {0, last, last + 1}) {
            Ask([&] { sink = sink + item->GetAsText(index).size(); });
            Ask([&] { sink = sink + item->AsByte(index); });
            Ask([&] { sink = sink + item->AsWord(index); });
            Ask([&] { sink = sink + item->AsCardinal(index); });
            Ask([&] { sink = sink + item->AsInteger(index); });
            Ask([&] { sink = sink + RationalToFloat(item->AsRational(index)); });
            Ask([&] { sink = sink + SignedRationalToFloat(item->AsSRational(index)); });
        }
    }
    (void)sink;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The comma expression runs Setup on the first input only, so the decoders are registered once
    // per process.
    static const bool ready = (Setup(), true);
    (void)ready;
    static const QString path = FuzzFile();
    {
        // Truncating drops the tail of a longer earlier input, as all inputs share one path. The
        // enclosing block closes the file, which flushes it, before the reader opens it by name.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    try {
        auto m = TImageMetadata::CreateFromFile(path);
        Query(*m);
    } catch (const Exception&) {
        // A picture the decoder rejects: a clear error is the expected outcome.
    }
    return 0;
}
