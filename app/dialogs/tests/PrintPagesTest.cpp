// What a page of the single-picture print and of the contact print draws, recorded on a
// paint device: the cells at their places, turned and cut pictures, captions, heading and
// footer.

#include "app/dialogs/PrintPages.h"
#include "app/dialogs/tests/PrintFakes.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>

using printtest::TDrawn;
using printtest::TPictureCache;
using printtest::TRecordingDevice;

namespace {

TPrintPage A4Page()
{
    TPrintPage page;
    page.Installed = true;
    page.Width = 4960;
    page.Height = 7016;
    page.OffsetLeft = page.OffsetTop = page.OffsetRight = page.OffsetBottom = 100;
    page.PixelsPerInchX = page.PixelsPerInchY = 600;
    return page;
}

// A landscape picture, red above and blue below, so a turn shows where the top went.
QImage TwoTone(int Width, int Height)
{
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < Height / 2; ++y)
        for (int x = 0; x < Width; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    return image;
}

class PrintPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cache = ComPtr<TPictureCache>(new TPictureCache);
        pictures.SetObjectLoader(cache.Get());
        pictures.SetPictureKind(3);
        pictures.SetThumbnailKind(cache->ThumbnailKind);
    }
    void Album(int Count)
    {
        album = printtest::MakePictures(Count);
        pictures.SetPictures(album.Get());
    }
    std::vector<TDrawn> DrawSingle(const TSinglePrintLayout& Layout, int Page, const TSinglePageOptions& Options,
                                   const TCellDrawn& CellDrawn = {})
    {
        TRecordingDevice device(QSize(4760, 6816));
        QPainter painter(&device);
        {
            auto canvas = TKorCanvas::CreateFromDC(&painter);
            canvas->SetPageUnit(platform::imaging::UnitPixel);
            DrawSinglePrintPage(*canvas, Layout, Page, 1, TGPPointF{0, 0}, true, pictures, Options, CellDrawn);
        }
        painter.end();
        return device.Drawn;
    }

    ComPtr<TPictureCache> cache;
    ComPtr<printtest::TAlbumPictures> album;
    TPrintPictures pictures;
};

std::vector<TDrawn> Only(const std::vector<TDrawn>& Drawn, TDrawn::Kind Kind)
{
    std::vector<TDrawn> of;
    for (const TDrawn& d : Drawn)
        if (d.What == Kind)
            of.push_back(d);
    return of;
}

void ExpectRect(const QRectF& Actual, const QRectF& Expected, double Tolerance = 0.6)
{
    EXPECT_NEAR(Actual.x(), Expected.x(), Tolerance);
    EXPECT_NEAR(Actual.y(), Expected.y(), Tolerance);
    EXPECT_NEAR(Actual.width(), Expected.width(), Tolerance);
    EXPECT_NEAR(Actual.height(), Expected.height(), Tolerance);
}

TSinglePrintLayout Custom100x60(int Pictures, int Copies)
{
    TSinglePrintOptions o;
    o.FormatId = PhotoFormatCustom;
    o.WidthMm = 100;
    o.HeightMm = 60;
    o.PictureCount = Pictures;
    o.Copies = Copies;
    return ComputeSinglePrintLayout(A4Page(), o);
}

// Red counts the column in halves, green the row.
QImage Gradient(int Width, int Height)
{
    QImage image(Width, Height, QImage::Format_RGB32);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            image.setPixel(x, y, qRgb(x / 2, y % 256, 0));
    return image;
}

// The colour at the left edge of what was taken from the picture, half way down.
QColor LeftOfSource(const TDrawn& Drawn)
{
    return QColor(Drawn.Image.pixel(int(Drawn.Source.x() + 0.5), int(Drawn.Source.center().y())));
}

} // namespace

TEST_F(PrintPagesTest, CellsAreDrawnWhereTheLayoutPutsThemAndTurnedClockwise)
{
    Album(7);
    for (int id = 1; id <= 7; ++id)
        cache->Put(id, TwoTone(300, 200));
    const TSinglePrintLayout layout = Custom100x60(7, 1);
    const QList<QRect> cells = SinglePrintCells(layout);
    TSinglePageOptions options;
    options.Border = true;
    int stepped = 0;
    const std::vector<TDrawn> drawn = DrawSingle(layout, 1, options, [&stepped] { return ++stepped, true; });
    EXPECT_EQ(stepped, 7);
    EXPECT_EQ(cache->Locks, 0);
    EXPECT_EQ(cache->Kinds, QList<uint16_t>(7, 3)); // the picture kind when printing

    const std::vector<TDrawn> images = Only(drawn, TDrawn::Picture);
    ASSERT_EQ(images.size(), 7u);
    for (int i = 0; i < 6; ++i) {
        // Portrait cells: the landscape picture turned clockwise (its top now on the right),
        // whole and centred: 1417 wide, 2125.5 high.
        const TDrawn& d = images[i];
        ASSERT_EQ(d.Image.size(), QSize(200, 300)) << i;
        EXPECT_EQ(QColor(d.Image.pixel(150, 150)), QColor(Qt::red)) << i;
        EXPECT_EQ(QColor(d.Image.pixel(50, 150)), QColor(Qt::blue)) << i;
        ExpectRect(d.Rect, QRectF(cells[i].x(), cells[i].y() + 118.25, 1417, 2125.5));
        ExpectRect(d.Source, QRectF(0, 0, 200, 300));
    }
    // The landscape cell of the strip takes the picture as it is.
    EXPECT_EQ(images[6].Image.size(), QSize(300, 200));
    EXPECT_EQ(QColor(images[6].Image.pixel(150, 50)), QColor(Qt::red));
    ExpectRect(images[6].Rect, QRectF(cells[6].x() + (2362 - 2125.5) / 2, cells[6].y(), 2125.5, 1417));

    // A frame around every cell.
    const std::vector<TDrawn> frames = Only(drawn, TDrawn::Frame);
    ASSERT_EQ(frames.size(), 7u);
    for (int i = 0; i < 7; ++i)
        ExpectRect(frames[i].Rect, QRectF(cells[i]), 3);
}

TEST_F(PrintPagesTest, AdjustCutsTheCentredPartWithTheCellsProportions)
{
    Album(1);
    cache->Put(1, Gradient(300, 200));
    TSinglePrintOptions o;
    o.FormatId = 12; // 10 x 10: a square is never turned
    o.WidthMm = o.HeightMm = 101.6;
    o.PictureCount = 1;
    o.OnePerPage = true;
    const TSinglePrintLayout layout = ComputeSinglePrintLayout(A4Page(), o);
    TSinglePageOptions options;
    options.Adjust = true;
    std::vector<TDrawn> images = Only(DrawSingle(layout, 1, options), TDrawn::Picture);
    ASSERT_EQ(images.size(), 1u);
    ExpectRect(images[0].Rect, QRectF(0, 0, 2400, 2400));
    // The middle 200 of the 300 columns: from column 50 on.
    EXPECT_NEAR(images[0].Source.width(), 200, 0.01);
    EXPECT_NEAR(images[0].Source.height(), 200, 0.01);
    EXPECT_EQ(LeftOfSource(images[0]).red(), 25);
    EXPECT_EQ(LeftOfSource(images[0]).green(), 100);

    // A portrait cell cuts the picture turned clockwise: its columns are the rows from the
    // bottom up.
    o.FormatId = PhotoFormatCustom;
    o.WidthMm = 100;
    o.HeightMm = 60;
    o.OnePerPage = false;
    const TSinglePrintLayout turned = ComputeSinglePrintLayout(A4Page(), o);
    ASSERT_TRUE(turned.Turned);
    images = Only(DrawSingle(turned, 1, options), TDrawn::Picture);
    ASSERT_EQ(images.size(), 1u);
    ExpectRect(images[0].Rect, QRectF(0, 0, 1417, 2362));
    // 200 x 300 into 1417 x 2362: the scale is 2362 / 300, 179.97 columns are taken.
    const double taken = 1417 / (2362 / 300.0);
    EXPECT_NEAR(images[0].Source.width(), taken, 0.05);
    EXPECT_NEAR(images[0].Source.height(), 300, 0.05);
    EXPECT_NEAR(LeftOfSource(images[0]).green(), 199 - (200 - taken) / 2, 1);
    EXPECT_EQ(LeftOfSource(images[0]).red(), 75); // the middle row of the turned picture
}

TEST_F(PrintPagesTest, CopiesContinueOnTheNextPageAndAMissingPictureEndsThePage)
{
    Album(4);
    for (int id = 1; id <= 4; ++id)
        cache->Put(id, TwoTone(300, 200));
    // 7 per page, 5 copies: page 2 starts with the third copy of picture 2.
    const TSinglePrintLayout layout = Custom100x60(4, 5);
    ASSERT_EQ(layout.PerPage, 7);
    ASSERT_EQ(layout.PageCount, 3);
    EXPECT_EQ(Only(DrawSingle(layout, 2, {}), TDrawn::Picture).size(), 7u);
    EXPECT_EQ(cache->Asked, QList<int>({2, 3}));

    cache->Asked.clear();
    EXPECT_EQ(Only(DrawSingle(layout, 3, {}), TDrawn::Picture).size(), 6u); // 20 prints: 14 + 6
    EXPECT_EQ(cache->Asked, QList<int>({3, 4}));

    // Picture 3 cannot be loaded: its cells and the rest of page 2 stay empty.
    cache->Pictures.remove(3);
    cache->Asked.clear();
    EXPECT_EQ(Only(DrawSingle(layout, 2, {}), TDrawn::Picture).size(), 3u);
    EXPECT_EQ(cache->Asked, QList<int>({2, 3}));
    EXPECT_TRUE(DrawSingle(layout, 0, {}).empty());
    EXPECT_TRUE(DrawSingle(layout, 4, {}).empty());

    // A stop after the second cell ends the page there.
    cache->Put(3, TwoTone(300, 200));
    int cellsDrawn = 0;
    EXPECT_EQ(Only(DrawSingle(layout, 1, {}, [&cellsDrawn] { return ++cellsDrawn < 2; }), TDrawn::Picture).size(), 2u);
}

TEST_F(PrintPagesTest, AContactPageHasItsHeadingCellsCaptionsAndFooter)
{
    Album(30);
    for (int id = 1; id <= 30; ++id)
        cache->Put(id, TwoTone(300, 200));
    (*album->Items)[1]->Title = QString(200, QLatin1Char('W'));
    cache->Pictures.remove(3); // takes no cell: picture 4 is drawn in its place
    const TPrintPage page = A4Page();
    const TContactLayout layout = ComputeContactLayout(page, 4, 3, 30);
    TContactCaptions captions;
    captions.Title = captions.FileName = captions.Date = true;

    TRecordingDevice device(QSize(4960, 7016));
    QPainter painter(&device);
    {
        auto canvas = TKorCanvas::CreateFromDC(&painter);
        canvas->SetPageUnit(platform::imaging::UnitPixel);
        DrawContactPage(*canvas, layout, 1, 1, 100, 100, true, pictures, captions, QStringLiteral("DejaVu Sans"));
    }
    painter.end();

    const std::vector<TDrawn> images = Only(device.Drawn, TDrawn::Picture);
    ASSERT_EQ(images.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        // 300 x 200 into a square of 1041.25: 1041 x 694 in whole pixels, centred.
        const double x = 100 + (i % 4) * (layout.CellSize + layout.Gap);
        const double y = 100 + layout.HeadingHeight + (i / 4) * layout.RowHeight;
        ExpectRect(images[i].Rect, QRectF(x + 0.125, y + (layout.CellSize - 694) / 2, 1041, 694));
    }
    EXPECT_EQ(cache->Asked.mid(0, 13), QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));

    std::vector<TDrawn> texts = Only(device.Drawn, TDrawn::Words);
    ASSERT_GE(texts.size(), 3u + 12 * 3);
    EXPECT_EQ(texts.front().Text, QStringLiteral("Contact print"));
    EXPECT_LT(texts.front().Rect.y(), 100 + layout.HeadingHeight);
    // Under the first cell: title, file name, date, each lower than the one before.
    EXPECT_EQ(texts[1].Text, QStringLiteral("Picture 1"));
    EXPECT_EQ(texts[2].Text, QStringLiteral("IMG_1.JPG"));
    EXPECT_EQ(texts[3].Text, QStringLiteral("2024-05-2"));
    EXPECT_GT(texts[1].Rect.y(), 100 + layout.HeadingHeight + layout.CellSize);
    EXPECT_GT(texts[2].Rect.y(), texts[1].Rect.y());
    EXPECT_GT(texts[3].Rect.y(), texts[2].Rect.y());
    // The long title is cut with an ellipsis inside the picture's width.
    EXPECT_TRUE(texts[4].Text.endsWith(QChar(0x2026))) << qPrintable(texts[4].Text);
    QFont captionFont(QStringLiteral("DejaVu Sans"));
    captionFont.setPixelSize(qRound(layout.CaptionFontSize));
    const double width = QFontMetricsF(captionFont).horizontalAdvance(texts[4].Text);
    EXPECT_LE(width, 1041 * 1.02);
    EXPECT_GT(width, 1041 * 0.8);
    // The third cell holds picture 4.
    EXPECT_EQ(texts[7].Text, QStringLiteral("Picture 4"));
    // The footer: the date left, "Page 1 of 3" right, both at the bottom.
    const TDrawn& pageText = texts.back();
    EXPECT_EQ(pageText.Text, QStringLiteral("Page 1 of 3"));
    EXPECT_GT(pageText.Rect.y(), 100 + layout.ContentHeight - layout.FooterHeight);
    EXPECT_GT(pageText.Rect.x(), 2500);
    const TDrawn& dateText = texts[texts.size() - 2];
    EXPECT_EQ(dateText.Text, QLocale().toString(QDate::currentDate(), QLocale::ShortFormat));
    EXPECT_NEAR(dateText.Rect.x(), 100, 20);
}

TEST_F(PrintPagesTest, AContactPageShrinksLargePicturesToTheirDrawnSize)
{
    Album(1);
    cache->Put(1, TwoTone(3000, 2000));
    const TContactLayout layout = ComputeContactLayout(A4Page(), 4, 0, 1);
    TRecordingDevice device(QSize(4960, 7016));
    QPainter painter(&device);
    {
        auto canvas = TKorCanvas::CreateFromDC(&painter);
        canvas->SetPageUnit(platform::imaging::UnitPixel);
        DrawContactPage(*canvas, layout, 1, 0.1, 100, 100, false, pictures, {}, QStringLiteral("DejaVu Sans"));
    }
    painter.end();
    const std::vector<TDrawn> images = Only(device.Drawn, TDrawn::Picture);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].Image.size(), QSize(104, 69)); // 1041.25 x 694 at scale 0.1
    EXPECT_EQ(cache->Kinds, QList<uint16_t>({cache->ThumbnailKind}));
    EXPECT_EQ((*cache->Pictures.begin())->GetWidth(), 3000); // the cache's own stays whole
}
