// The picture export: names, sizes and choices, and runs from a real local album into a
// folder, judged by exiftool, jpegtran, tiffinfo, identify and xmllint.

#include "app/import/ExportPics.h"
#include "app/import/tests/BurnTestSupport.h"
#include "common/graphics/KorGraphics.h"
#include "controls/burn/BurnerLib.h"
#include "controls/tests/ObjectLoaderStub.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <map>
#include <memory>

using namespace cattest;
using namespace burnsupport;

namespace {

// The format id that goes with each fixture picture given to SetImage.
const QString kJpeg = QStringLiteral("{b96b3cae-0728-11d3-9d7b-0000f81ef32e}");

// Empty when there is no shared fixture folder; the existence check in SetUp then fails and the
// test is skipped.
QString Fixture(const QString& Name)
{
    const QString dir = testsupport::SharedFixtureDir();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/cameras/") + Name;
}

QString ExifTag(const QString& File, const char* Tag)
{
    return RunTool(QStringLiteral("exiftool"), {QStringLiteral("-n"), QStringLiteral("-s3"),
                                            QStringLiteral("-") + QString::fromLatin1(Tag), File});
}

// The album's display pictures: each picture's image file decoded, under its id.
class TPictureCache : public TObjectLoaderStub {
public:
    // Add enters the image file of each picture here under the picture's id; GetObject knows no
    // other pictures.
    std::map<int, QString> Files;
    // Owns the decoded graphics. The pointers GetObject hands out stay valid as long as the cache
    // lives, since nothing is removed from this map.
    std::map<int, std::unique_ptr<TKorGraphic>> Loaded;
    // Locks and Access must be back at 0 after a run; Gets counts the requests, which shows
    // whether a run needed a decoded picture at all.
    int Locks = 0, Access = 0, Gets = 0;
    // Decodes a picture on the first request and hands out the same graphic again later, so a run
    // that changed it would spoil later requests. The class index is ignored.
    TObject* GetObject(uint16_t, const Variant& Key, bool LoadNow) override
    {
        EXPECT_TRUE(LoadNow);
        EXPECT_GT(Access, 0) << "the run holds the cache's access section";
        ++Gets;
        const int id = Key.AsInteger();
        auto it = Loaded.find(id);
        if (it == Loaded.end()) {
            auto f = Files.find(id);
            // An id without a file gives null and takes no lock, so there is nothing to unlock for
            // it.
            if (f == Files.end())
                return nullptr;
            it = Loaded.emplace(id, TKorGraphic::CreateFromFile(f->second, false)).first;
        }
        ++Locks;
        return it->second.get();
    }
    // Lowers one common count whatever the key, so a balance of 0 speaks for the run as a whole
    // and not for single pictures.
    void UnlockObject(uint16_t, const Variant&) override { --Locks; }
    void BeginAccess() override { ++Access; }
    void EndAccess() override { --Access; }
};

// Sets up an album, an empty destination folder and the picture cache, with logic ready to export
// the whole album. A test adds pictures, changes the choices in logic, runs Export and compares
// Files() with the names it expects.
class ExportPicsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One file stands for the whole fixture folder. After a skip the test body does not run
        // but TearDown still does, so it has to cope with an album that was never made.
        if (!QFileInfo::exists(Fixture(QStringLiteral("FurnaceCreekInn.jpg"))))
            GTEST_SKIP() << testsupport::MissingSharedFixture(QStringLiteral("cameras/FurnaceCreekInn.jpg"));
        album = albums.New(QStringLiteral("Export.ova"));
        ASSERT_TRUE(album);
        ASSERT_TRUE(work.isValid());
        // The slash at the end is needed, because tests append file names directly to dest.
        dest = work.filePath(QStringLiteral("out/"));
        QDir().mkpath(dest);
        loader = ComPtr<TPictureCache>(new TPictureCache);
        logic.Database = album;
        // The cache stub ignores the class index, so the number has no effect here.
        logic.ImageClassIndex = 7;
        logic.Open(dest);
        // Follows Open, so that the test's choice stands whatever Open sets up. Tests here put no
        // marks on their pictures, and the whole album is exported instead.
        logic.PictureChoice = epcAll;
    }
    void TearDown() override
    {
        // Checked before the album closes: no dialog without a script, and no scripted answer left
        // over.
        EXPECT_EQ(albums.dialogs.Unexpected, QStringList());
        EXPECT_TRUE(albums.dialogs.Finished()) << "every scripted answer was asked for";
        album.Reset();
        albums.CloseAll();
    }
    // A picture of a fixture file (copied, so the album owns nothing shared).
    ComPtr<IOrvelaPicture> Add(const QString& FixtureName, const QString& Title, double Lat = 0, double Lon = 0,
                               bool Position = true)
    {
        // The running number keeps copies of one fixture apart. It is also part of an expected
        // name: the third picture of a test is "src3-" plus the fixture's name.
        const QString copy = work.filePath(QStringLiteral("src%1-").arg(++added) + FixtureName);
        EXPECT_TRUE(QFile::copy(Fixture(FixtureName), copy));
        // A copy takes over the permissions of its source, and a read-only fixture would give a
        // copy that a test cannot alter.
        QFile(copy).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        ComPtr<IOrvelaPicture> p = album->GetPictures()->Add(0);
        // The first WordFalse leaves the file where it is and the album refers to it by path;
        // WordTrue, used in the test of linked files, puts it into the album's picture folder.
        p->SetImage(copy, kJpeg, WordFalse, WordFalse);
        p->SetAttribute(QStringLiteral("Title"), Variant(Title));
        // Without a position the two attributes stay unset, which differs from a position at 0, 0.
        if (Position) {
            p->SetAttribute(QStringLiteral("GPS_Latitude"), Variant(Lat));
            p->SetAttribute(QStringLiteral("GPS_Longitude"), Variant(Lon));
        }
        loader->Files[p->GetId()] = copy;
        // Kept for tests that compare the exported file with its source or alter the source before
        // the run.
        sources[p->GetId()] = copy;
        return p;
    }
    // Checks after each run that locks and access sections are balanced. When the export throws,
    // these checks are passed over, and a test that expects the exception has to make its own.
    bool Export(bool Extended = false)
    {
        const bool ran = ExecutePictureExport(logic, loader.Get(), nullptr, Extended);
        EXPECT_EQ(loader->Locks, 0);
        EXPECT_EQ(loader->Access, 0);
        return ran;
    }
    // Relative paths with hidden files and subfolders. The order is by character code, which the
    // expected lists follow: "#" comes first, capitals next, then "[" and "_", and small letters
    // last.
    QStringList Files() const
    {
        QStringList list;
        QDirIterator it(dest, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            list << QDir(dest).relativeFilePath(it.next());
        list.sort();
        return list;
    }

    TAlbums albums{IMPORT_TESTS_LOCAL_MODULE};
    ComPtr<IOrvelaDatabase> album;
    QTemporaryDir work;
    QString dest;
    ComPtr<TPictureCache> loader;
    TExportPicsLogic logic;
    std::map<int, QString> sources;
    int added = 0;
};

TEST(ExportNames, TheNineCharactersControlsAndDotNames)
{
    // The nine characters and control characters become "_" one for one. Dots and spaces at the
    // end are cut, so "end. . " gives "end"; where nothing is left, as with ".." or an empty name,
    // the result is "_". A dot inside, as in "Mr. Smith", stays, and so do letters outside ASCII.
    const struct {
        const char16_t* In;
        const char16_t* Out;
    } cases[] = {
        {u"a:b\\c", u"a_b_c"},       {u"\"*/:<>?\\|", u"_________"}, {u"Mr. Smith", u"Mr. Smith"},
        {u"", u"_"},                 {u".", u"_"},                   {u"..", u"_"},
        {u"tab\there", u"tab_here"}, {u"end. . ", u"end"},           {u"a/b", u"a_b"},
        {u"Łódź", u"Łódź"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeValidFileName(QString::fromUtf16(c.In)), QString::fromUtf16(c.Out))
            << QString::fromUtf16(c.In).toStdString();
}

TEST(ExportNames, PathsStayBelowTheRoot)
{
    EXPECT_TRUE(IsPathBelow(QStringLiteral("/tmp/x/a/b.jpg"), QStringLiteral("/tmp/x/")));
    // The root itself counts as below, with or without its closing slash.
    EXPECT_TRUE(IsPathBelow(QStringLiteral("/tmp/x/"), QStringLiteral("/tmp/x")));
    // The path is resolved before it is compared: "/tmp/x/../y.jpg" is "/tmp/y.jpg" and lies
    // outside, though its text starts with the root.
    EXPECT_FALSE(IsPathBelow(QStringLiteral("/tmp/x/../y.jpg"), QStringLiteral("/tmp/x/")));
    // A common beginning is not enough, a whole folder name has to match: "/tmp/xy" is not
    // "/tmp/x".
    EXPECT_FALSE(IsPathBelow(QStringLiteral("/tmp/xy/a.jpg"), QStringLiteral("/tmp/x/")));
}

TEST(ExportSizes, ScaleMinimumMaximumWithTiesToEven)
{
    // An empty box sets no limit. Row 1 needs factors 2 and 1.5 to reach 800 x 600 and takes the
    // larger, giving 800 x 800. Row 2 shrinks by 0.16 to 640 x 480. Row 3 grows to 800 x 800 first
    // and is then cut to 500 x 500. Row 4 would be 0.5 x 0.3, and a side does not fall below 1. In
    // the last row the picture already fits, and a maximum does not enlarge.
    const struct {
        int W, H;
        bool Scale;
        int Percent;
        TExportSizeBox Min, Max;
        int OutW, OutH;
    } cases[] = {
        {400, 400, false, 100, {true, 800, 600}, {}, 800, 800},
        {4000, 3000, false, 100, {}, {true, 640, 480}, 640, 480},
        {400, 400, false, 100, {true, 800, 600}, {true, 500, 500}, 500, 500}, // the maximum decides
        {50, 30, true, 1, {}, {}, 1, 1},
        {5, 3, true, 50, {}, {}, 2, 2},      // 2.5 -> 2, 1.5 -> 2
        {7, 7, true, 50, {}, {}, 4, 4},      // 3.5 -> 4
        {1000, 500, false, 100, {}, {true, 1024, 1024}, 1000, 500},
    };
    for (const auto& c : cases) {
        // ComputeExportSize changes both values in place, so the row's own numbers are kept for
        // the failure text.
        int w = c.W, h = c.H;
        ComputeExportSize(w, h, c.Scale, c.Percent, c.Min, c.Max);
        EXPECT_EQ(w, c.OutW) << c.W << "x" << c.H;
        EXPECT_EQ(h, c.OutH) << c.W << "x" << c.H;
    }
}

TEST(ExportChoices, SizeChecksClampsAndOkRule)
{
    TExportPicsLogic logic;
    logic.Open(QString());
    EXPECT_EQ(logic.DestText(), QStringLiteral("No destination selected"));
    EXPECT_FALSE(logic.OkEnabled());
    logic.SetDestFolder(QStringLiteral("/tmp/out"));
    // The slash is added to the folder, since names are appended to it later.
    EXPECT_EQ(logic.DestFolder, QStringLiteral("/tmp/out/"));
    EXPECT_TRUE(logic.OkEnabled());
    logic.PictureChoice = epcCategories;
    EXPECT_FALSE(logic.OkEnabled()) << "categories without a chosen one";
    logic.SelectedCategories.push_back({1, 3});
    EXPECT_TRUE(logic.OkEnabled());
    logic.SetDevice(0, QStringLiteral("Image Recorder"));
    // A device replaces the folder, so the two are not set at once.
    EXPECT_TRUE(logic.DestFolder.isEmpty());
    EXPECT_EQ(logic.DestText(), QStringLiteral("Burn CD/DVD: Image Recorder"));

    // The checked box is brought into range at both ends, 20000 to 10000 and -5 to 0. The second
    // box has the same width but is unchecked.
    logic.MaxSize = {true, 20000, -5};
    logic.MinSize = {false, 20000, 0};
    logic.ClampSizes();
    EXPECT_EQ(logic.MaxSize.Width, 10000);
    EXPECT_EQ(logic.MaxSize.Height, 0);
    EXPECT_EQ(logic.MinSize.Width, 20000) << "an unchecked box stays";

    int focus = -1;
    // Focus names the field to correct: 1 for the width and 2 for the height when the minimum
    // exceeds the maximum, otherwise 0. Equal limits pass. The last row also shows that a passing
    // check resets focus, which still held 2 from the row before.
    const struct {
        TExportSizeBox Min, Max;
        const char* Message;
        int Focus;
    } checks[] = {
        {{true, 0, 10}, {}, "At minimum size, height and width must be greater than 0.", 0},
        {{}, {true, 10, 0}, "At maximum size, height and width must be greater than 0.", 0},
        {{true, 20, 10}, {true, 10, 10}, "Minimum value must not be greater than maximum value.", 1},
        {{true, 10, 20}, {true, 10, 10}, "Minimum value must not be greater than maximum value.", 2},
        {{true, 10, 10}, {true, 10, 10}, "", 0},
    };
    for (const auto& c : checks) {
        logic.MinSize = c.Min;
        logic.MaxSize = c.Max;
        EXPECT_EQ(logic.CheckSizes(focus), QString::fromLatin1(c.Message));
        EXPECT_EQ(focus, c.Focus);
    }
}

// Gives the position in the combo box of the first format whose text has the extension, in either
// case, or -1. Position 0 is "No change", so callers require a result above 0.
int FormatCombo(const TExportPicsLogic& Logic, const char* Ext)
{
    const QStringList texts = Logic.FormatTexts();
    for (int i = 0; i < texts.size(); ++i)
        if (texts[i].contains(QString::fromLatin1(Ext), Qt::CaseInsensitive))
            return i;
    return -1;
}

// Finds an entry by its code, because the same depth or compression can stand at different
// positions in the lists of different formats; -1 when the list lacks it.
int CodeIndex(const std::vector<TCascadeEntry>& List, int Code)
{
    for (size_t i = 0; i < List.size(); ++i)
        if (List[i].Code == Code)
            return int(i);
    return -1;
}

// Walks one object through several formats in turn. The order of the steps is part of the test:
// each change of format has to carry over what the new format also offers and replace what it does
// not.
TEST(ExportChoices, FormatDepthCompressionAndQualityCascade)
{
    TExportPicsLogic logic;
    logic.Open(QString());
    EXPECT_EQ(logic.FormatTexts().value(0), QStringLiteral("No change"));
    EXPECT_EQ(logic.FormatComboIndex(), 0);
    EXPECT_FALSE(logic.Cascade.BitsEnabled());
    EXPECT_FALSE(logic.Cascade.CompressionEnabled());
    EXPECT_FALSE(logic.QualityEnabled);
    EXPECT_EQ(logic.TargetFormat(), ImageFormatUndefined);

    const int tiff = FormatCombo(logic, "*.tif");
    const int png = FormatCombo(logic, "*.png");
    const int jpeg = FormatCombo(logic, "*.jpg");
    ASSERT_GT(tiff, 0);
    ASSERT_GT(png, 0);
    ASSERT_GT(jpeg, 0);

    logic.SelectFormatCombo(tiff);
    EXPECT_EQ(logic.TargetFormat(), ImageFormatTIFF);
    // Depth is chosen before compression, in the order in which the choices depend on each other.
    logic.SelectBits(CodeIndex(logic.Cascade.BitsList, int(PixelFormat8bppIndexed)));
    logic.SelectCompression(CodeIndex(logic.Cascade.CompressionList, int(coLZW)));
    EXPECT_EQ(logic.SaveParams().PixelFormat, PixelFormat8bppIndexed);
    EXPECT_EQ(logic.SaveParams().Compression, coLZW);
    EXPECT_FALSE(logic.QualityEnabled);

    // PNG offers 8 bit too and keeps it; it has no compressions.
    logic.SelectFormatCombo(png);
    EXPECT_EQ(logic.SaveParams().PixelFormat, PixelFormat8bppIndexed);
    EXPECT_FALSE(logic.Cascade.CompressionEnabled());
    // TIFF again: 8 bit kept, the compression falls back to the last entry.
    logic.SelectFormatCombo(tiff);
    EXPECT_EQ(logic.SaveParams().PixelFormat, PixelFormat8bppIndexed);
    // The LZW chosen earlier was lost on the way through PNG, which has no compressions to keep it
    // in.
    EXPECT_EQ(logic.Cascade.CompressionIndex, int(logic.Cascade.CompressionList.size()) - 1);
    // 32-bit TIFF, then PNG, which has no 32 bit: the last depth of PNG's list.
    logic.SelectBits(CodeIndex(logic.Cascade.BitsList, int(PixelFormat32bppARGB)));
    logic.SelectFormatCombo(png);
    EXPECT_EQ(logic.Cascade.BitsIndex, int(logic.Cascade.BitsList.size()) - 1);

    logic.SelectFormatCombo(jpeg);
    EXPECT_TRUE(logic.QualityEnabled);
    EXPECT_EQ(logic.QualityMax, 100);
    logic.SetQuality(75);
    EXPECT_EQ(logic.QualityText(), QStringLiteral("JPEG quality factor: 75"));
    EXPECT_EQ(logic.SaveParams().Quality, 75);
    logic.SelectFormatCombo(0);
    EXPECT_FALSE(logic.QualityEnabled);
    // With the quality switched off, the parameters carry 255 and no longer the 75 set for JPEG.
    EXPECT_EQ(logic.SaveParams().Quality, 255);
}

TEST_F(ExportPicsTest, NamesFromTitlesAndFilesMadeUnique)
{
    // Five titles, five rules. "a:b\c" has its forbidden characters replaced. "Mr. Smith" becomes
    // "Mr.jpg", since the text from the last dot on is taken for an extension and exchanged. A
    // title of blanks falls back to the name of the image file, here the third copy. The second
    // "Same" gets "-2", so the first is not overwritten.
    Add(QStringLiteral("exiv2-bug1114.jpg"), QStringLiteral("a:b\\c"), 1, 2);
    Add(QStringLiteral("exiv2-bug1114.jpg"), QStringLiteral("Mr. Smith"), 1, 2);
    Add(QStringLiteral("exiv2-bug1114.jpg"), QStringLiteral("  "), 1, 2, false);
    Add(QStringLiteral("exiv2-bug1114.jpg"), QStringLiteral("Same"), 1, 2);
    Add(QStringLiteral("exiv2-bug1114.jpg"), QStringLiteral("Same"), 1, 2);
    ASSERT_TRUE(Export());
    EXPECT_EQ(Files(), (QStringList{QStringLiteral("Mr.jpg"), QStringLiteral("Same-2.jpg"),
                                    QStringLiteral("Same.jpg"), QStringLiteral("a_b_c.jpg"),
                                    QStringLiteral("src3-exiv2-bug1114.jpg")}));
}

TEST_F(ExportPicsTest, AFileLinkedOutOfTheAlbumIsNotExported)
{
    // Text that occurs in no fixture picture, so finding it in an exported file proves where the
    // file's content came from.
    const QByteArray secret = QByteArray("PRIVATE BYTES ").repeated(50);
    const QString privateFile = work.filePath(QStringLiteral("private.bin"));
    QFile f(privateFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(secret);
    f.close();
    // A picture the user keeps outside the album is read where its path names it, a link too.
    ComPtr<IOrvelaPicture> kept = Add(QStringLiteral("exiv2-bug1114.jpg"), QStringLiteral("Kept"), 1, 2);
    const QString keptFile = kept->GetImageFileNoPrompt();
    // Turns the outside file into a link to its renamed self, so the path the album knows is now a
    // link with a valid picture behind it.
    ASSERT_TRUE(QFile::rename(keptFile, keptFile + QStringLiteral(".real")));
    ASSERT_TRUE(QFile::link(keptFile + QStringLiteral(".real"), keptFile));
    ASSERT_TRUE(Export());
    EXPECT_EQ(Files(), QStringList{QStringLiteral("Kept.jpg")});
    // Empties the folder, since a run into a folder with files in it would ask a question that is
    // not scripted here.
    ASSERT_TRUE(QDir(dest).removeRecursively() && QDir().mkpath(dest));

    // A file of the album's own folder that is a link to elsewhere ends the export.
    const QString copy = work.filePath(QStringLiteral("in-album.jpg"));
    ASSERT_TRUE(QFile::copy(Fixture(QStringLiteral("exiv2-bug1114.jpg")), copy));
    ComPtr<IOrvelaPicture> p = album->GetPictures()->Add(0);
    // WordTrue takes the file into the album, so the rule for the album's own folder applies to
    // it.
    p->SetImage(copy, kJpeg, WordTrue, WordFalse);
    p->SetAttribute(QStringLiteral("Title"), Variant(QStringLiteral("Linked")));
    const QString stored = p->GetImageFileNoPrompt();
    // Makes sure that the path really lies in the album's picture folder before the file there is
    // exchanged for a link.
    ASSERT_TRUE(stored.startsWith(album->GetDirectory(dirPictures)));
    ASSERT_TRUE(QFile::remove(stored));
    ASSERT_TRUE(QFile::link(privateFile, stored));
    // The cache could deliver this path too, so the refusal has to come from the export and not
    // from an unknown picture.
    loader->Files[p->GetId()] = stored;
    try {
        Export();
        ADD_FAILURE() << "exported";
    } catch (const Exception& E) {
        // The message has to name the picture by its title and give the reason, so that the user
        // can find it in the album.
        EXPECT_TRUE(E.Message().contains(QStringLiteral("'Linked'"))) << qPrintable(E.Message());
        EXPECT_TRUE(E.Message().contains(QStringLiteral("symbolic link"))) << qPrintable(E.Message());
    }
    // "Kept" is still in the album and may have been written before the export ended, so the files
    // that are there are searched. The first 40 bytes are enough to recognise a partial copy as
    // well.
    for (const QString& file : Files()) {
        QFile out(dest + file);
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        EXPECT_FALSE(out.readAll().contains(secret.left(40))) << qPrintable(file);
    }
    // The access section has to be closed on the way out of the exception too; Export could not
    // check this itself.
    EXPECT_EQ(loader->Access, 0);
}

TEST_F(ExportPicsTest, NonEmptyFolderAsksAndCancelWritesNothing)
{
    Add(QStringLiteral("exiv2-bug1114.jpg"), QStringLiteral("One"), 1, 2);
    QFile f(dest + QStringLiteral("present.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    albums.dialogs.ExpectMessage(mrCancel);
    // Cancel at the question makes the run return false before anything is written, whereas a
    // cancel during the export returns true.
    EXPECT_FALSE(Export());
    EXPECT_EQ(Files(), QStringList{QStringLiteral("present.txt")});
    albums.dialogs.ExpectMessage(mrYes);
    EXPECT_TRUE(Export());
    // Yes adds the pictures to what is there and leaves the other file in place.
    EXPECT_EQ(Files(), (QStringList{QStringLiteral("One.jpg"), QStringLiteral("present.txt")}));
}

TEST_F(ExportPicsTest, CopiesAndConversionsCarryTheirPositions)
{
    if (!HasTool("exiftool") || !HasTool("jpegtran"))
        GTEST_SKIP() << "exiftool or jpegtran missing";
    Add(QStringLiteral("FurnaceCreekInn.jpg"), QStringLiteral("Inn"), 36.4658125, -116.8677891);
    Add(QStringLiteral("exiv2-canon-eos-20d.jpg"), QStringLiteral("Canon"), -33.8567844, 151.2152967);

    // "No change" without filter: byte copies apart from the GPS tags.
    ASSERT_TRUE(Export());
    for (const auto& [name, lat, lon] : {std::tuple{"Inn.jpg", 36.4658125, -116.8677891},
                                         std::tuple{"Canon.jpg", -33.8567844, 151.2152967}}) {
        const QString file = dest + QString::fromLatin1(name);
        ASSERT_TRUE(QFileInfo::exists(file)) << name;
        // The tolerance is needed because EXIF stores degrees, minutes and seconds as fractions,
        // which do not give back the decimal number exactly.
        EXPECT_NEAR(ExifTag(file, "GPSLatitude").toDouble(), lat, 1e-6) << name;
        EXPECT_NEAR(ExifTag(file, "GPSLongitude").toDouble(), lon, 1e-6) << name;
    }
    EXPECT_FALSE(ExifTag(dest + QStringLiteral("Canon.jpg"), "ThumbnailImage").isEmpty())
        << "a copy keeps its embedded thumbnail";
    const QString bare1 = work.filePath(QStringLiteral("bare1.jpg")), bare2 = work.filePath(QStringLiteral("bare2.jpg"));
    // "-copy none" drops the metadata, so the two results differ only where the image data
    // differs. The files themselves differ by the GPS tags.
    RunTool(QStringLiteral("jpegtran"), {QStringLiteral("-copy"), QStringLiteral("none"), QStringLiteral("-outfile"),
                                     bare1, dest + QStringLiteral("Canon.jpg")});
    // The map is ordered by id and holds two sources; the Canon picture is picked by its file
    // name, whichever of the two it is.
    RunTool(QStringLiteral("jpegtran"), {QStringLiteral("-copy"), QStringLiteral("none"), QStringLiteral("-outfile"),
                                     bare2, sources.begin()->second.contains(QStringLiteral("canon"))
                                                ? sources.begin()->second
                                                : std::next(sources.begin())->second});
    QFile a(bare1), b(bare2);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_FALSE(a.readAll().isEmpty());
    // readAll above has moved to the end of the file, and without the step back the comparison
    // would read nothing.
    a.seek(0);
    EXPECT_TRUE(a.readAll() == b.readAll()) << "image data of a copy equals its source";
    // With "No change" the image data is copied as it is, so the cache is not asked for a picture.
    EXPECT_EQ(loader->Gets, 0) << "a plain copy decodes nothing";

    // Converted to JPEG within 1024 x 1024: position kept, thumbnail gone.
    QDir(dest).removeRecursively();
    QDir().mkpath(dest);
    logic.SelectFormatCombo(FormatCombo(logic, "*.jpg"));
    logic.SetQuality(80);
    // The box is 64 pixels each way and both pictures are larger, so they are scaled and the
    // longer side ends at 64.
    logic.MaxSize = {true, 64, 64};
    ASSERT_TRUE(Export());
    const QString inn = dest + QStringLiteral("Inn.jpg");
    EXPECT_NEAR(ExifTag(inn, "GPSLatitude").toDouble(), 36.4658125, 1e-6);
    EXPECT_NEAR(ExifTag(inn, "GPSLongitude").toDouble(), -116.8677891, 1e-6);
    EXPECT_TRUE(ExifTag(dest + QStringLiteral("Canon.jpg"), "ThumbnailImage").isEmpty());
    EXPECT_TRUE(ExifTag(inn, "ThumbnailImage").isEmpty());
    const QString size = ExifTag(inn, "ImageSize");
    EXPECT_TRUE(size.contains(QStringLiteral("64"))) << size.toStdString();
    EXPECT_EQ(loader->Gets, 2) << "each picture decoded once";
    // The scaling has to work on a copy: the cache owns these graphics and would hand them out
    // again.
    for (const auto& [id, graphic] : loader->Loaded)
        EXPECT_GT(graphic->GetWidth(), 64) << "the cache's picture is not changed";
}

// A picture whose EXIF data cannot take the position goes out as it is, and the log of the
// run says which and why; the other picture gets its position.
TEST_F(ExportPicsTest, RefusedPositionIsLogged)
{
    if (!HasTool("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    Add(QStringLiteral("exiv2-canon-eos-20d.jpg"), QStringLiteral("Canon"), -33.8567844, 151.2152967);
    ComPtr<IOrvelaPicture> broken = Add(QStringLiteral("exiv2-bug1114.jpg"), QStringLiteral("Broken"), 3, 4);
    // The first entry of the copy's IFD0 gets a type TIFF does not define.
    const QString source = sources[broken->GetId()];
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // The length is given because the marker contains zero bytes. The TIFF header follows right
    // after its six bytes. If the marker is missing, indexOf gives -1 and the sum is 5, which the
    // next check catches.
    const qsizetype tiff = bytes.indexOf(QByteArray("Exif\0\0", 6)) + 6;
    ASSERT_GT(tiff, 6);
    // The header starts with "II" for little-endian and "MM" for big-endian data; the numbers
    // below have to be read accordingly.
    const bool little = bytes[tiff] == 'I';
    auto u16 = [&](qsizetype At) { return little ? uchar(bytes[At]) | (uchar(bytes[At + 1]) << 8) : (uchar(bytes[At]) << 8) | uchar(bytes[At + 1]); };
    // Builds the four-byte offset of IFD0 from two halves, the low one first in little-endian data
    // and the high one first otherwise: 08 00 00 00 and 00 00 00 08 both give 8. The offset counts
    // from the TIFF header, hence the addition.
    const qsizetype ifd0 = tiff + ((u16(tiff + 4) << (little ? 0 : 16)) | (u16(tiff + 6) << (little ? 16 : 0)));
    // An IFD starts with a two-byte count of its entries, and an entry with two bytes of tag and
    // two of type. So the first tag is at 2 and its type at 4.
    const int tag = u16(ifd0 + 2);
    // Type 0 does not exist, the defined ones start at 1. The length of the file stays the same,
    // so it can be written back in place.
    bytes[ifd0 + 4] = bytes[ifd0 + 5] = 0;
    file.seek(0);
    ASSERT_EQ(file.write(bytes), bytes.size());
    // Closed before the export, so that the changed bytes are in the file when it is read.
    file.close();

    albums.dialogs.ExpectLog();
    ASSERT_TRUE(Export());
    // The log names the source file, not the exported one. The tag is printed with four
    // hexadecimal digits, so 271 appears as 010f.
    EXPECT_EQ(albums.dialogs.LastLogLines,
              QStringList{QStringLiteral("The position was not written into %1: tag 0x%2 of its IFD0 has the unknown type 0.")
                              .arg(source)
                              .arg(tag, 4, 16, QChar(u'0'))});
    QFile out(dest + QStringLiteral("Broken.jpg"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_TRUE(out.readAll() == bytes) << "copied as it is";
    EXPECT_NEAR(ExifTag(dest + QStringLiteral("Canon.jpg"), "GPSLatitude").toDouble(), -33.8567844, 1e-6);
}

TEST_F(ExportPicsTest, LzwTiffAndEightBitPng)
{
    if (!HasTool("tiffinfo") || !HasTool("identify"))
        GTEST_SKIP() << "tiffinfo or identify missing";
    Add(QStringLiteral("exiv2-bug1114.jpg"), QStringLiteral("Pic"), 10.5, 20.25);
    logic.SelectFormatCombo(FormatCombo(logic, "*.tif"));
    // The depth comes after the format and the compression after the depth, because each list
    // depends on the choice before it.
    logic.SelectBits(CodeIndex(logic.Cascade.BitsList, int(PixelFormat24bppRGB)));
    logic.SelectCompression(CodeIndex(logic.Cascade.CompressionList, int(coLZW)));
    ASSERT_TRUE(Export());
    ASSERT_TRUE(QFileInfo::exists(dest + QStringLiteral("Pic.tif"))) << Files().join(u' ').toStdString();
    EXPECT_TRUE(RunTool(QStringLiteral("tiffinfo"), {dest + QStringLiteral("Pic.tif")}).contains(QStringLiteral("LZW")));

    QDir(dest).removeRecursively();
    QDir().mkpath(dest);
    logic.SelectFormatCombo(FormatCombo(logic, "*.png"));
    logic.SelectBits(CodeIndex(logic.Cascade.BitsList, int(PixelFormat8bppIndexed)));
    ASSERT_TRUE(Export());
    // Asks for the values in the PNG header itself, since identify could otherwise report the
    // depth of the decoded picture. Colour type 3 is a palette in the PNG standard.
    const QString info = RunTool(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%[png:IHDR.bit-depth-orig] %[png:IHDR.color-type-orig]"),
                                                          dest + QStringLiteral("Pic.png")});
    EXPECT_EQ(info, QStringLiteral("8 3")) << "8 bits, palette";
}

TEST_F(ExportPicsTest, ThemeFoldersStayBelowTheDestination)
{
    // The theme names are chosen to leave or split the folder if they were used as they are: ".."
    // becomes "_", "a/b" becomes the one folder "a_b", and the blanks around "Holidays" are cut.
    ComPtr<IOrvelaTag> dots = AddTheme(album.Get(), QStringLiteral(".."));
    ComPtr<IOrvelaTag> slash = AddTheme(album.Get(), QStringLiteral("a/b"));
    ComPtr<IOrvelaTag> holidays = AddTheme(album.Get(), QStringLiteral(" Holidays "));
    ComPtr<IOrvelaTag> italy = AddTheme(album.Get(), QStringLiteral("Italy"), holidays.Get());
    ComPtr<IOrvelaPicture> p = Add(QStringLiteral("exiv2-bug1114.jpg"), QStringLiteral("Pic"), 1, 2);
    // A picture with three themes is written three times, once into the folder of each.
    p->GetTagIds()->Add(dots->GetId());
    p->GetTagIds()->Add(slash->GetId());
    p->GetTagIds()->Add(italy->GetId());
    Add(QStringLiteral("exiv2-bug1114.jpg"), QStringLiteral("None"), 1, 2);
    logic.FolderChoice = efcThemes;
    ASSERT_TRUE(Export(true));
    // "Italy" lies in the folder of its parent theme, and the picture without a theme goes to
    // "[Not Assigned]".
    EXPECT_EQ(Files(), (QStringList{QStringLiteral("#metadata.xml"), QStringLiteral("Holidays/Italy/Pic.jpg"),
                                    QStringLiteral("[Not Assigned]/None.jpg"), QStringLiteral("_/Pic.jpg"),
                                    QStringLiteral("a_b/Pic.jpg")}));
}

TEST_F(ExportPicsTest, MetadataFileInLatin1WithReferences)
{
    if (!HasTool("xmllint"))
        GTEST_SKIP() << "xmllint missing";
    ComPtr<IOrvelaTag> holidays = AddTheme(album.Get(), QStringLiteral("Holidays"));
    ComPtr<IOrvelaTag> italy = AddTheme(album.Get(), QStringLiteral("Italy"), holidays.Get());
    ComPtr<IOrvelaFolder> folder = AddFolder(album.Get(), QStringLiteral("Łódź"));
    ComPtr<IOrvelaPicture> p = Add(QStringLiteral("exiv2-bug1114.jpg"), QStringLiteral("Łukasz"), 51.5, 19.25);
    // The line break has to survive as an attribute value, where an XML parser would turn it into
    // blanks; the file holds "%crlf" in its place.
    p->SetAttribute(QStringLiteral("Description"), Variant(QStringLiteral("two\r\nlines")));
    p->SetAttribute(QStringLiteral("Marked"), Variant(true));
    p->GetTagIds()->Add(italy->GetId());
    p->SetFolderId(folder->GetId());
    p->GetKeywords()->Add(QStringLiteral("Sea"));

    // The same album is exported twice, first without the extended setting, to show that the
    // metadata file depends on it.
    ASSERT_TRUE(Export(false));
    EXPECT_FALSE(QFileInfo::exists(dest + QStringLiteral("#metadata.xml"))) << "setting off";
    QDir(dest).removeRecursively();
    QDir().mkpath(dest);
    ASSERT_TRUE(Export(true));
    const QString file = dest + QStringLiteral("#metadata.xml");
    int exit = -1;
    RunTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file}, &exit);
    // Exit code 0 means that the file is well-formed.
    EXPECT_EQ(exit, 0);
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")) << bytes.left(60).toStdString();
    // Latin-1 has no place for "Ł", U+0141, so it is written by its decimal code 321.
    EXPECT_TRUE(bytes.contains("&#321;ukasz")) << "Ł kept as a character reference";
    // xmllint resolves the character references, so the results are compared with the plain text.
    auto XPath = [&](const char* Expr) {
        return RunTool(QStringLiteral("xmllint"), {QStringLiteral("--xpath"), QString::fromLatin1(Expr), file});
    };
    EXPECT_EQ(XPath("string(/Pictures/Picture/Properties/@Title)"), QStringLiteral("Łukasz"));
    EXPECT_EQ(XPath("string(/Pictures/Picture/Properties/@Description)"), QStringLiteral("two%crlflines"));
    EXPECT_EQ(XPath("string(/Pictures/Picture/Tags/@Marked)"), QStringLiteral("1"));
    // The theme is named with its whole path, the levels divided by a backslash.
    EXPECT_EQ(XPath("string(/Pictures/Picture/Tags/Themes/Theme/@Name)"), QStringLiteral("Holidays\\Italy"));
    EXPECT_EQ(XPath("string(/Pictures/Picture/Tags/@Folder)"), QStringLiteral("Łódź"));
    EXPECT_EQ(XPath("string(/Pictures/Picture/Properties/@Keywords)"), QStringLiteral("Sea"));
    EXPECT_EQ(XPath("string(/Pictures/Picture/Properties/Position/@Latitude)"), QStringLiteral("51.5"));
    // For an export into a folder the full path of the file is recorded, unlike on a disc, where
    // paths are relative.
    EXPECT_EQ(XPath("string(/Pictures/Picture/File/@Filename)"), dest + QStringLiteral("Łukasz.jpg"));
}

TEST_F(ExportPicsTest, CancelKeepsWhatWasWrittenAndTheMetadata)
{
    Add(QStringLiteral("exiv2-bug1114.jpg"), QStringLiteral("A"), 1, 2);
    Add(QStringLiteral("exiv2-bug1114.jpg"), QStringLiteral("B"), 1, 2);
    Add(QStringLiteral("exiv2-bug1114.jpg"), QStringLiteral("C"), 1, 2);
    // The first picture is finished when the cancel arrives, the second is not begun. The run
    // still returns true and writes the metadata for the part that is there.
    albums.dialogs.CancelProgressAt(1);
    ASSERT_TRUE(Export(true));
    EXPECT_EQ(Files(), (QStringList{QStringLiteral("#metadata.xml"), QStringLiteral("A.jpg")}));
}

TEST_F(ExportPicsTest, UncreatableSubfolderFallsBackAndAnUncreatableDestinationFails)
{
    ComPtr<IOrvelaTag> theme = AddTheme(album.Get(), QStringLiteral("Blocked"));
    ComPtr<IOrvelaPicture> p = Add(QStringLiteral("exiv2-bug1114.jpg"), QStringLiteral("Pic"), 1, 2);
    p->GetTagIds()->Add(theme->GetId());
    QFile blocker(dest + QStringLiteral("Blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    logic.FolderChoice = efcThemes;
    // The question comes because a file is in the way of the theme's folder. After Yes the picture
    // goes into the destination itself, and the blocking file stays.
    albums.dialogs.ExpectMessage(mrYes);
    ASSERT_TRUE(Export());
    EXPECT_EQ(Files(), (QStringList{QStringLiteral("Blocked"), QStringLiteral("Pic.jpg")}));

    QFile rootBlocker(work.filePath(QStringLiteral("file")));
    ASSERT_TRUE(rootBlocker.open(QIODevice::WriteOnly));
    rootBlocker.close();
    // A folder below a file cannot be created. For the destination itself there is nowhere to fall
    // back to, so the run ends with an exception instead of a question.
    logic.SetDestFolder(work.filePath(QStringLiteral("file/sub")));
    EXPECT_THROW(Export(), Exception);
}

} // namespace

namespace {

// Runs the same exports against a burner that writes an ISO image into the work folder, so no
// drive is needed. The temporary folder is redirected as well, which lets a test see what a run
// leaves there.
class ExportDiscTest : public ExportPicsTest {
protected:
    void SetUp() override
    {
        ExportPicsTest::SetUp();
        // A skip in the base class returns from the base SetUp alone; without this check the code
        // below would run on without an album.
        if (IsSkipped())
            return;
        if (!HasTool("xorriso"))
            GTEST_SKIP() << "xorriso missing (scripts/install-deps)";
        savedTmp = qgetenv("TMPDIR");
        tmp = work.filePath(QStringLiteral("tmp"));
        QDir().mkpath(tmp);
        // Redirected before the burner is made, so that its temporary folders fall below tmp too.
        qputenv("TMPDIR", tmp.toLocal8Bit());
        burner = std::make_unique<TKorBurner>(QString());
        // Each finished burn adds one entry, empty on success. BurnToEnd waits for this entry, so
        // without the handler it would run into its time limit.
        burner->OnDone = [this](TObject*, const QString& Error) { done.append(Error); };
        // Switched on before the devices are counted, since the image recorder is taken as the
        // last of them.
        burner->UseImageRecorder = true;
        const int device = burner->GetDeviceCount() - 1;
        burner->SelectDevice(device);
        image = work.filePath(QStringLiteral("x.iso"));
        burner->SetImageFileName(image);
        TBurnerDeviceInfo info;
        burner->GetDeviceInfo(device, info);
        // Makes the disc the destination and thereby empties the folder the base class has set.
        logic.SetDevice(device, QStringLiteral("Image"));
    }
    void TearDown() override
    {
        // The burner goes first, while TMPDIR still points at the folder it was working with.
        if (burner)
            burner->Destroy();
        burner.reset();
        // tmp is set only after the skips, so an empty tmp means that TMPDIR was not touched and
        // savedTmp holds nothing to restore.
        if (!tmp.isEmpty())
            qputenv("TMPDIR", savedTmp);
        ExportPicsTest::TearDown();
    }
    // Replaces the two dialogs of a burn: the confirmation agrees at once, and the progress drives
    // the burner's timers until it reports its end. Unlike Export it does not check the cache's
    // counts.
    bool ExportDisc(bool Extended)
    {
        TExportBurnSteps steps;
        steps.Confirm = [](TKorBurner*) { return true; };
        steps.Progress = [this](TKorBurner* B) { return BurnToEnd(B, done); };
        return ExecutePictureExport(logic, loader.Get(), burner.get(), Extended, steps);
    }
    // Files left in the private temporary folders.
    QStringList TempLeft() const
    {
        QStringList list;
        QDirIterator it(tmp, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            list << it.next();
        return list;
    }
    QByteArray savedTmp;
    QString tmp, image;
    std::unique_ptr<TKorBurner> burner;
    QStringList done;
};

TEST_F(ExportDiscTest, ImageRecorderListsRelativePathsUniqueNamesAndMetadata)
{
    ComPtr<IOrvelaTag> holidays = AddTheme(album.Get(), QStringLiteral("Holidays"));
    ComPtr<IOrvelaTag> italy = AddTheme(album.Get(), QStringLiteral("Italy"), holidays.Get());
    ComPtr<IOrvelaPicture> a = Add(QStringLiteral("exiv2-bug1114.jpg"), QStringLiteral("Same"), 1, 2);
    // Same title and same theme as the first picture, but without a position, so the unique name
    // has to hold for files with and without GPS tags written.
    ComPtr<IOrvelaPicture> b = Add(QStringLiteral("exiv2-bug1114.jpg"), QStringLiteral("Same"), 0, 0, false);
    a->GetTagIds()->Add(italy->GetId());
    b->GetTagIds()->Add(italy->GetId());
    Add(QStringLiteral("exiv2-canon-eos-20d.jpg"), QStringLiteral("Other"), 3, 4);
    logic.FolderChoice = efcThemes;
    ASSERT_TRUE(ExportDisc(true));
    // Exactly one end was reported, and with an empty error text.
    EXPECT_EQ(done, QStringList{QString()});
    EXPECT_EQ(IsoFiles(image), (QStringList{QStringLiteral("/#metadata.xml"), QStringLiteral("/Holidays/Italy/Same-2.jpg"),
                                            QStringLiteral("/Holidays/Italy/Same.jpg"),
                                            QStringLiteral("/[Not Assigned]/Other.jpg")}));
    EXPECT_EQ(TempLeft(), QStringList()) << "no temporary file is left";

    // The metadata names the paths on the disc.
    const QString extracted = work.filePath(QStringLiteral("meta.xml"));
    // "-osirrox on" allows xorriso to copy files out of the image, which it refuses by default.
    RunTool(QStringLiteral("xorriso"), {QStringLiteral("-osirrox"), QStringLiteral("on"), QStringLiteral("-indev"), image,
                                        QStringLiteral("-extract"), QStringLiteral("/#metadata.xml"), extracted});
    const QString names = RunTool(QStringLiteral("xmllint"),
                                  {QStringLiteral("--xpath"), QStringLiteral("//File/@Filename"), extracted});
    // On the disc the file is recorded relative to the root, with backslashes, and under its final
    // name with "-2".
    EXPECT_TRUE(names.contains(QStringLiteral("Holidays\\Italy\\Same-2.jpg"))) << names.toStdString();
}

TEST_F(ExportDiscTest, CancelBurnsWhatWasAddedWithTheMetadata)
{
    Add(QStringLiteral("exiv2-bug1114.jpg"), QStringLiteral("A"), 1, 2);
    Add(QStringLiteral("exiv2-bug1114.jpg"), QStringLiteral("B"), 1, 2);
    albums.dialogs.CancelProgressAt(1);
    ASSERT_TRUE(ExportDisc(true));
    // As with a folder, the cancel ends the collecting but not the run: the one picture added so
    // far is burned together with its metadata.
    EXPECT_EQ(IsoFiles(image), (QStringList{QStringLiteral("/#metadata.xml"), QStringLiteral("/A.jpg")}));
    // The temporary files have to be gone after a cancelled run as well.
    EXPECT_EQ(TempLeft(), QStringList());
}

} // namespace
