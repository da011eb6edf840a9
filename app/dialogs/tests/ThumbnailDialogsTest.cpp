// The thumbnail dialogs: the format cascade's fallbacks, the rebuild dialog's presets and
// saved options on a local album, the size dialog's ratio entries, and thumbnails rebuilt
// with the dialog's values checked by sqlite3, ImageMagick and libtiff's tools.

#include "app/core/UserSettings.h"
#include "app/dialogs/DlgRebuildThumbs.h"
#include "app/dialogs/tests/ServerFixture.h"
#include "common/graphics/KorGraphicHelpers.h"
#include "common/graphics/KorGraphics.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"
#include "platform/testing/PictureFiles.h"

#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>

using namespace cattest;

namespace {

// Position of the first entry whose text contains Part in either letter case, or -1. The tests
// name a format by a piece of its label and so need not know its place in the list.
int FindEntry(const std::vector<TCascadeEntry>& List, const QString& Part)
{
    for (size_t i = 0; i < List.size(); ++i)
        if (List[i].Text.contains(Part, Qt::CaseInsensitive))
            return int(i);
    return -1;
}

// The same search by exact code. Depths and compressions are both lists of TCascadeEntry, so one
// helper serves the two; -1 means that the list does not offer the code.
int FindCode(const std::vector<TCascadeEntry>& List, int Code)
{
    for (size_t i = 0; i < List.size(); ++i)
        if (List[i].Code == Code)
            return int(i);
    return -1;
}

// Plain ints, because the cascade's codes, the combo data and the album options are compared and
// stored as integers.
constexpr int pf1 = int(PixelFormat1bppIndexed), pf8 = int(PixelFormat8bppIndexed), pf24 = int(PixelFormat24bppRGB),
              pf32 = int(PixelFormat32bppARGB);

// Runs an outside program and returns what it printed. The checks are EXPECT because gtest's
// ASSERT cannot leave a function that returns a value; after a timeout of 30 seconds or a bad exit
// code the caller still gets the output so far and the test goes on as failed.
QString RunTool(const QString& Program, const QStringList& Args)
{
    QProcess p;
    p.start(Program, Args);
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << qPrintable(QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

} // namespace

// A change of format or depth refills the lists that depend on it. A choice still offered by the
// new list survives, otherwise the last entry is taken, and the cases walk through both outcomes.
TEST(ThumbFormatCascade, ListsWritingCodecsAndFallsBackToTheLastEntry)
{
    TThumbFormatCascade c;
    c.FillFormats();
    // Fatal, because the entries 1 and 3 are used below by fixed position; only Bitmap and PNG are
    // found by their text.
    ASSERT_EQ(c.FormatList.size(), 4u);
    EXPECT_TRUE(c.FormatList[1].Text.contains(QStringLiteral("(*.jp")));
    const int bmp = FindEntry(c.FormatList, QStringLiteral("Bitmap")), jpeg = 1;
    const int png = FindEntry(c.FormatList, QStringLiteral("PNG")), tiff = 3;
    ASSERT_GE(bmp, 0);
    ASSERT_GE(png, 0);

    // The fourth case shows the fallback: TIFF at 32 bit goes to PNG, which has no such depth, so
    // PNG's last entry, 24 bit, is selected. In the third, JPEG has no depth to carry over, and
    // TIFF starts at its own last entry, 32 bit.
    struct {
        const char* Name;
        int From;
        int Bits; // chosen before the switch, 0: none
        int To;
        int Want;
    } cases[] = {
        {"PNG 24 bit to TIFF keeps it", png, pf24, tiff, pf24},
        {"PNG 8 bit to TIFF keeps it", png, pf8, tiff, pf8},
        {"JPEG offers none: TIFF's last", jpeg, 0, tiff, pf32},
        {"TIFF 32 bit to PNG: PNG's last", tiff, pf32, png, pf24},
        {"BMP 1 bit to TIFF keeps it", bmp, pf1, tiff, pf1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Name);
        c.SelectFormat(k.From);
        if (k.Bits)
            c.SelectBits(FindCode(c.BitsList, k.Bits));
        else
            EXPECT_FALSE(c.BitsEnabled());
        // The switch under test. It must come after the depth was chosen, since that choice is
        // what has to be kept or dropped.
        c.SelectFormat(k.To);
        EXPECT_EQ(c.SelectedBits(), k.Want);
        EXPECT_EQ(c.BitsList[size_t(c.BitsIndex)].Text, PixelFormatName(TGPPixelFormat(k.Want)));
    }

    // Compressions: the chosen one stays while offered, else the last.
    c.SelectFormat(tiff);
    c.SelectBits(FindCode(c.BitsList, pf1));
    EXPECT_EQ(c.CompressionList.size(), 5u);
    EXPECT_EQ(c.CompressionList.back().Text, QStringLiteral("RLE"));
    // LZW is offered at 1 bit and at 8 bit, so it outlives the change of depth.
    c.SelectCompression(FindCode(c.CompressionList, coLZW));
    c.SelectBits(FindCode(c.BitsList, pf8));
    EXPECT_EQ(c.SelectedCompression(), int(coLZW));
    c.SelectCompression(FindCode(c.CompressionList, coNone));
    EXPECT_EQ(c.CompressionList[size_t(c.CompressionIndex)].Text, QStringLiteral("None"));
    // CCITT4 goes with 1 bit but is missing at 24 bit, so the selection falls to the last
    // compression there, LZW.
    c.SelectBits(FindCode(c.BitsList, pf1));
    c.SelectCompression(FindCode(c.CompressionList, coCCITT4));
    c.SelectBits(FindCode(c.BitsList, pf24));
    EXPECT_EQ(c.SelectedCompression(), int(coLZW));
    // BMP: no compressions, stored as 0.
    c.SelectFormat(bmp);
    EXPECT_FALSE(c.CompressionEnabled());
    EXPECT_EQ(c.SelectedCompression(0), 0);
    EXPECT_EQ(c.SelectedFormatId(), ImageFormatBMP);
}

// Ratios are matched by value, so 8:6 counts as 4:3. Index 4 is the square entry and also takes
// whatever matches nothing, including a height of zero. 400001:300000 is about 0.0000033 away from
// 4:3 and still matches, 40001:30000 is about 0.000033 away and does not, so the tolerance lies
// between the two.
TEST(ThumbSizeDialog, RatioEntriesMatchAtTheTolerance)
{
    struct {
        QSize Ratio;
        int Index;
    } cases[] = {{{4, 3}, 0}, {{8, 6}, 0}, {{3, 4}, 1}, {{3, 2}, 2}, {{2, 3}, 3},
                 {{1, 1}, 4}, {{16, 9}, 4}, {{4, 0}, 4}, {{400001, 300000}, 0}, {{40001, 30000}, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(TThumbSizeLogic::RatioIndex(c.Ratio), c.Index) << c.Ratio.width() << ":" << c.Ratio.height();
}

// Gives each test a new local album that can be written to.
class ThumbnailDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        album = albums.New(QStringLiteral("Vorschau.ova"));
        ASSERT_TRUE(album);
    }
    void TearDown() override
    {
        // The test's own reference is given up before the albums are closed, so none is left on an
        // album that CloseAll has dealt with.
        album.Reset();
        albums.CloseAll();
    }
    TAlbums albums{STRUCTUREDLG_TESTS_LOCAL_MODULE};
    ComPtr<IOrvelaDatabase> album;
};

// 16:9 has no entry of its own and is shown as square. OK then writes what is shown, so the stored
// ratio becomes 1:1 while the size of 150 passes through unchanged.
TEST_F(ThumbnailDialogsTest, SizeDialogOpensOddRatiosAsSquare)
{
    TUserSettings settings;
    settings.SetThumbSize(150);
    settings.SetThumbRatio(QSize(16, 9));
    TThumbSizeDlg form;
    form.Logic.FormShow(settings);
    EXPECT_EQ(form.Logic.Ratio, 4);
    EXPECT_EQ(TThumbSizeLogic::RatioEntries()[form.Logic.Ratio], QStringLiteral("1:1 - square"));
    form.Logic.OkClick(settings);
    EXPECT_EQ(settings.GetThumbRatio(), QSize(1, 1));
    EXPECT_EQ(settings.GetThumbSize(), 150);
}

// The proposed size beats the stored one, 187 against 111, while format, depth and compression
// come from the album's options. OK must then write the values as the user left them.
TEST_F(ThumbnailDialogsTest, RebuildDialogPresetsAndSavesTheOptions)
{
    album->SetOption(QStringLiteral("ThumbSize"), Variant(int32_t(111)));
    album->SetOption(QStringLiteral("ThumbFormat"), Variant(ImageFormatTIFF.ToString()));
    album->SetOption(QStringLiteral("ThumbBits"), Variant(int32_t(pf8)));
    album->SetOption(QStringLiteral("ThumbCompress"), Variant(int32_t(coLZW)));
    TRebuildThumbsDlg form;
    form.Logic.Database = album;
    form.Logic.ProposedSize = 187;
    form.FormShow();
    EXPECT_EQ(form.txtThumbsSize->value(), 187);
    EXPECT_EQ(form.cbThumbsFormat->currentIndex(), 3);
    EXPECT_EQ(form.cbThumbsBits->currentData().toInt(), pf8);
    EXPECT_EQ(form.cbThumbsCompr->currentText(), QStringLiteral("LZW"));
    EXPECT_TRUE(form.chkSaveSettings->isChecked());
    EXPECT_TRUE(form.chkSaveSettings->isEnabled());
    // The user picks PNG in the combo: the depth follows, the compression goes.
    form.cbThumbsFormat->setCurrentIndex(2);
    // TIFF's 8 bit depth is also offered by PNG and therefore stays.
    EXPECT_EQ(form.cbThumbsBits->currentData().toInt(), pf8);
    EXPECT_FALSE(form.cbThumbsCompr->isEnabled());
    form.chkThumbsHighQuality->setChecked(true);
    form.btnOk->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.Logic.ThumbSize, 187);
    EXPECT_EQ(form.Logic.ThumbCompress, 0);
    EXPECT_EQ(album->GetOption(QStringLiteral("ThumbSize")).AsInteger(), 187);
    EXPECT_EQ(Guid::Parse(album->GetOption(QStringLiteral("ThumbFormat")).AsString()), ImageFormatPNG);
    EXPECT_EQ(album->GetOption(QStringLiteral("ThumbBits")).AsInteger(), pf8);
    // The LZW stored at the start has to be overwritten with 0, or the album would keep a
    // compression that PNG does not offer.
    EXPECT_EQ(album->GetOption(QStringLiteral("ThumbCompress")).AsInteger(), 0);
    EXPECT_EQ(album->GetOption(QStringLiteral("ThumbQuality")).AsInteger(), 1);
}

// A read-only album takes away the saving of options, not the rebuild itself: the box is off and
// greyed, yet OK is accepted.
TEST_F(ThumbnailDialogsTest, ReadOnlyAlbumCannotSaveSettings)
{
    ComPtr<IOrvelaDatabase> readOnly = albums.New(QStringLiteral("Nurlesen.ova"), true);
    ASSERT_TRUE(readOnly);
    ASSERT_TRUE(IsTrue(readOnly->IsReadOnly()));
    TRebuildThumbsDlg form;
    form.Logic.Database = readOnly;
    form.FormShow();
    EXPECT_FALSE(form.chkSaveSettings->isChecked());
    EXPECT_FALSE(form.chkSaveSettings->isEnabled());
    form.btnOk->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

// Takes the dialog's values through a real rebuild and judges the stored bytes with outside
// programs, so that an error shared by the program's own writer and reader would still show.
TEST_F(ThumbnailDialogsTest, RebuiltThumbnailsHaveTheChosenFormatSizeAndCompression)
{
    // Without the tools nothing can be judged, so the test is skipped and does not fail.
    for (const char* tool : {"sqlite3", "identify", "tiffinfo"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            GTEST_SKIP() << tool << " missing";
    const QString source = albums.dir.filePath(QStringLiteral("quelle.jpg"));
    // Twice as wide as high, so the expected thumbnail height is half the chosen size: 64 gives 64
    // by 32, 50 gives 50 by 25.
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(qRgb(30, 120, 200));
    ASSERT_TRUE(testsupport::WritePicture(source, image));
    struct {
        const char* Format; // part of the format entry
        int Bits;
        int Compression; // 0: none offered
        int Size;
        const char* Magick;     // what identify calls the format
        const char* TiffScheme; // tiffinfo's compression line, empty for other formats
    } cases[] = {
        {"TIFF", pf24, coLZW, 64, "TIFF", "LZW"},
        {"TIFF", pf24, coNone, 80, "TIFF", "None"},
        {"PNG", pf24, 0, 50, "PNG", ""},
        {"JPEG", 0, 0, 90, "JPEG", ""},
    };
    // One picture per case: a rebuild replaces the picture's thumbnail row.
    for (const auto& c : cases) {
        // The pictures are added in the order of the table, because the rows read back by ID are
        // later matched to the cases by position.
        ComPtr<IOrvelaPicture> picture = album->GetPictures()->Add(picSingle);
        picture->SetImage(source, ImageFormatJPEG.ToString(), WordTrue, WordFalse);
        TRebuildThumbsDlg form;
        form.Logic.Database = album;
        form.Logic.ProposedSize = c.Size;
        form.FormShow();
        // Format, depth and compression have to be set in this order: each choice decides which
        // list comes next, and the index is looked up in that list as it stands at that moment.
        form.cbThumbsFormat->setCurrentIndex(FindEntry(form.Logic.Cascade.FormatList, QLatin1String(c.Format)));
        if (c.Bits)
            form.cbThumbsBits->setCurrentIndex(FindCode(form.Logic.Cascade.BitsList, c.Bits));
        if (c.Compression)
            form.cbThumbsCompr->setCurrentIndex(FindCode(form.Logic.Cascade.CompressionList, c.Compression));
        // Keeps the album's options untouched, so one case does not preset the dialog of the next.
        form.chkSaveSettings->setChecked(false);
        form.btnOk->click();
        const TRebuildThumbsLogic& v = form.Logic;
        picture->RebuildThumbnail(v.ThumbSize, v.ThumbFormat, v.ThumbBits, v.ThumbCompress, ByteBool(v.ThumbQuality));
    }
    // The album holds its databases while open.
    album.Reset();
    albums.CloseAll();
    QString db;
    QDirIterator it(albums.dir.path(), {QStringLiteral("Thumbnails.db")}, QDir::Files, QDirIterator::Subdirectories);
    if (it.hasNext())
        db = it.next();
    ASSERT_FALSE(db.isEmpty());
    // hex turns each blob into one line of text, so binary data survives the program's output and
    // a line break separates the rows.
    const QStringList rows = RunTool(QStringLiteral("sqlite3"),
                                     {QStringLiteral("-readonly"), db,
                                      QStringLiteral("SELECT hex(Thumbnail) FROM Thumbnails ORDER BY ID;")})
                                 .split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 4);
    for (size_t i = 0; i < 4; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(qPrintable(QLatin1String(c.Format) + u' ' + QString::number(c.Size)));
        const QByteArray bytes = QByteArray::fromHex(rows[qsizetype(i)].trimmed().toLatin1());
        ASSERT_FALSE(bytes.isEmpty());
        // The sizes differ from case to case and so make unique names. There is no extension,
        // which leaves identify to judge by the content.
        const QString out = albums.dir.filePath(QStringLiteral("thumb-%1").arg(c.Size));
        {
            // The inner block closes the file, and so writes out its buffer, before the tools read
            // it.
            QFile f(out);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        const QString info =
            RunTool(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %w %h"), out});
        // The thumbnail keeps the picture's 2:1 shape within the chosen size.
        EXPECT_EQ(info, QStringLiteral("%1 %2 %3").arg(QLatin1String(c.Magick)).arg(c.Size).arg(c.Size / 2));
        if (*c.TiffScheme) {
            const QString tiff = RunTool(QStringLiteral("tiffinfo"), {out});
            EXPECT_TRUE(tiff.contains(QStringLiteral("Compression Scheme: %1").arg(QLatin1String(c.TiffScheme))))
                << qPrintable(tiff);
        }
    }
}

namespace {

// A server album with the fixture's album right list.
class TRightsAlbum : public TServerAlbum {
public:
    TRightsAlbum(IOrvelaServer* Server, ComPtr<IOrvelaTrustees> Rights) : TServerAlbum(Server), rights_(Rights) {}
    uint8_t GetDatabaseKind() override { return 3; }
    // Never read-only, so that the user's right alone decides whether saving is offered.
    WordBool IsReadOnly() override { return WordFalse; }
    // No stored options, so the logic has to show its own defaults; the test expects a size of 20
    // from them.
    Variant GetOption(const QString&) override { return Variant(); }
    ComPtr<IOrvelaTrustees> GetTrustees() override { return rights_; }

private:
    ComPtr<IOrvelaTrustees> rights_;
};

} // namespace

// Saving on a server album asks for the effective album rights $90 ("Manage album maps").
TEST(RebuildThumbsServer, SaveSettingsNeedsTheAlbumMapsRight)
{
    TServerFixture f;
    // The right can reach a user through a group, as in the second case. Mere access, or no entry
    // in the list, is not enough.
    struct {
        const char* Name;
        int Album, User;
        bool Enabled;
    } cases[] = {{"access only", f.Old, f.Carla, false},
                 {"maps through a group", f.Holiday, f.Bert, true},
                 {"no entry", f.Holiday, f.Emil, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The user is switched before FormShow, which is where the logic works out whether saving
        // is allowed.
        f.Server->SetCurrentUser(c.User);
        ComPtr<TRightsAlbum> album(new TRightsAlbum(f.Server.Get(), f.Server->RightList(f.Server->Albums[c.Album].List)));
        TRebuildThumbsLogic logic;
        logic.Database = album;
        logic.FormShow();
        EXPECT_EQ(logic.SaveEnabled, c.Enabled);
        EXPECT_EQ(logic.SaveSettings, c.Enabled);
        EXPECT_EQ(logic.ThumbSize, 20);
    }
}
