// Embedded colour profiles: a picture opened with colour management (UseICM) comes out in
// sRGB as libvips' colour-managed decode makes it (vips icc_transform --embedded ... srgb);
// without it, or without a profile, the stored values come out unchanged.

#include "common/graphics/KorGraphicCodecs.h"
#include "common/graphics/KorGraphics.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <vector>

namespace {

bool HaveTool(const char* Name) { return !QStandardPaths::findExecutable(QString::fromLatin1(Name)).isEmpty(); }

void RunTool(const QString& Program, const QStringList& Arguments)
{
    QProcess p;
    p.start(Program, Arguments);
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << Program.toStdString() << ": " << p.readAllStandardError().toStdString();
}

// Saturated ramps and patches, where Adobe RGB and sRGB differ most.
QImage Colourful()
{
    QImage image(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int patch = (x / 24) + 4 * (y / 32);
            const int r = patch & 1 ? 255 : x * 255 / 95, g = patch & 2 ? 240 : y * 255 / 63,
                      b = patch & 4 ? 20 : (x + y) * 255 / 158;
            image.setPixel(x, y, qRgb(r, g, b));
        }
    return image;
}

// The picture as decoded by the program, as 32-bit ARGB.
QImage Decoded(const QString& Path, bool UseICM)
{
    std::unique_ptr<TKorGraphic> g = TKorGraphic::CreateFromFile(Path, UseICM);
    QImage image;
    g->AssignTo(image);
    return image.convertToFormat(QImage::Format_RGB32);
}

// A binary PPM (P6, 8 bits, comments allowed) as vips writes it.
QImage ReadPpm(const QString& Path)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    QList<QByteArray> fields;
    qsizetype at = 0;
    while (fields.size() < 4 && at < bytes.size()) {
        while (at < bytes.size() && QChar(bytes[at]).isSpace())
            ++at;
        if (at < bytes.size() && bytes[at] == '#') { // a comment to the end of its line
            while (at < bytes.size() && bytes[at] != '\n')
                ++at;
            continue;
        }
        const qsizetype start = at;
        while (at < bytes.size() && !QChar(bytes[at]).isSpace())
            ++at;
        fields << bytes.mid(start, at - start);
    }
    ++at;
    if (fields.size() < 4 || fields[0] != "P6" || fields[3] != "255")
        return {};
    const int w = fields[1].toInt(), h = fields[2].toInt();
    if (bytes.size() - at < qsizetype(w) * h * 3)
        return {};
    QImage image(w, h, QImage::Format_RGB32);
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, p += 3)
            image.setPixel(x, y, qRgb(p[0], p[1], p[2]));
    return image;
}

struct TDifference {
    int Largest = 0;
    double Psnr = 0;
};

TDifference Compare(const QImage& A, const QImage& B)
{
    TDifference d;
    double squares = 0;
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x) {
            const QRgb a = A.pixel(x, y), b = B.pixel(x, y);
            for (int c : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)}) {
                d.Largest = std::max(d.Largest, std::abs(c));
                squares += double(c) * c;
            }
        }
    const double mse = squares / (3.0 * A.width() * A.height());
    d.Psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    return d;
}

bool HasBytes(const QString& Path, const QByteArray& Bytes)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) && f.readAll().contains(Bytes);
}

class KorColorProfilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveTool("vips") || !HaveTool("exiftool"))
            GTEST_SKIP() << "vips or exiftool missing";
        ASSERT_TRUE(temp.isValid());
        RegisterKorGraphicCodecs();
        adobe = dir.filePath(QStringLiteral("adobe.icc"));
        QFile f(adobe);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QColorSpace(QColorSpace::AdobeRgb).iccProfile());
    }

    // The picture in Format with the Adobe RGB profile embedded (by exiftool: APP2 in a
    // JPEG, iCCP in a PNG, tag 34675 in a TIFF), and a copy without it.
    QString WithProfile(const QString& Name, const char* Format)
    {
        const QString plain = dir.filePath(QStringLiteral("plain-") + Name);
        EXPECT_TRUE(Colourful().save(plain, Format, 100));
        const QString path = dir.filePath(Name);
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(plain, path));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        RunTool(QStringLiteral("exiftool"), {"-q", "-overwrite_original", "-ICC_Profile<=" + adobe, path});
        return path;
    }

    QImage Vips(const QString& Path)
    {
        const QString v = Path + QStringLiteral(".v"), ppm = Path + QStringLiteral(".ppm");
        RunTool(QStringLiteral("vips"), {"icc_transform", "--embedded", Path, v, "srgb"});
        RunTool(QStringLiteral("vips"), {"copy", v, ppm});
        return ReadPpm(ppm);
    }

    QTemporaryDir temp;
    QDir dir{temp.path()};
    QString adobe;
};

} // namespace

// An Adobe RGB JPEG, PNG and TIFF: within one unit per channel of vips, far from the stored
// values; without colour management exactly the stored values, which a copy without the
// profile also gives with it.
TEST_F(KorColorProfilesTest, AdobeRgbPicturesDecodeAsVipsManagesThem)
{
    struct TCase {
        const char* Name;
        const char* Format;
        const char* Marker;
    };
    for (const TCase& c : {TCase{"adobe.jpg", "JPEG", "ICC_PROFILE"}, TCase{"adobe.png", "PNG", "iCCP"},
                           TCase{"adobe.tif", "TIFF", "acsp"}}) {
        SCOPED_TRACE(c.Name);
        const QString path = WithProfile(QString::fromLatin1(c.Name), c.Format);
        ASSERT_TRUE(HasBytes(path, c.Marker));
        const QImage managed = Decoded(path, true);
        const QImage vips = Vips(path);
        ASSERT_EQ(vips.size(), managed.size());
        const TDifference d = Compare(managed, vips);
        EXPECT_LE(d.Largest, 1);
        EXPECT_GE(d.Psnr, 45);
        const QImage stored = Decoded(path, false);
        EXPECT_LT(Compare(stored, vips).Psnr, 40) << "the profile matters in this picture";
        const QString plain = dir.filePath(QStringLiteral("plain-") + QString::fromLatin1(c.Name));
        EXPECT_EQ(stored, Decoded(plain, false));
        EXPECT_EQ(stored, Decoded(plain, true));
    }
}

// One transform per profile serves every thread: pictures decoded side by side come out the
// same as one decoded alone.
TEST_F(KorColorProfilesTest, ThreadsShareTheTransform)
{
    const QString path = WithProfile(QStringLiteral("adobe.jpg"), "JPEG");
    const QImage alone = Decoded(path, true);
    std::vector<std::future<QImage>> decodes;
    for (int i = 0; i < 8; ++i)
        decodes.push_back(std::async(std::launch::async, [&] { return Decoded(path, true); }));
    for (auto& d : decodes)
        EXPECT_EQ(d.get(), alone);
}
