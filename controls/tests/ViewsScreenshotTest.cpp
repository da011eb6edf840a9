// Screenshots of the three views for people to look at. Runs only when
// FOTARIUM_VIEWS_SHOTS names a folder with pictures in "pictures/"; the PNGs go into that
// folder. The thumbnails come through the real cache, loaded on its load thread.

#include "common/base/CacheObjects.h"
#include "common/graphics/KorGraphicFilters.h"
#include "controls/views/ImageView.h"
#include "controls/views/KorTimeLine.h"
#include "controls/views/ThumbView.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Gives an empty string when the variable is unset, which each test takes as the signal to skip.
QString ShotDir()
{
    return qEnvironmentVariable("FOTARIUM_VIEWS_SHOTS");
}

} // namespace

TEST(ViewsScreenshotTest, ThumbnailView)
{
    if (ShotDir().isEmpty())
        GTEST_SKIP() << "FOTARIUM_VIEWS_SHOTS not set";
    const QDir dir(ShotDir() + QStringLiteral("/pictures"));
    const QStringList files = dir.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    // The steps below use fixed item indexes such as 9 and read the last item, so a folder with
    // another number of pictures stops the test here, before a loader exists.
    ASSERT_EQ(files.size(), 50);

    ComPtr<IObjectLoader> loader = CreateObjectLoader(40);
    const uint32_t flagSets[] = {thmImgOnline,
                                 thmImgOnline | thmCoordinates,
                                 thmImgOffline | thmImgFilter,
                                 thmImgOnline | thmOrgImgOnline | thmAudioOnline,
                                 thmImgOnline | thmAudioOffline | thmCoordinates | thmImgFilter,
                                 thmImgOnline | thmSeries,
                                 thmImgOffline | thmOrgImgOffline};
    // The callback turns an item's key, a full picture path, into a thumbnail. It captures
    // flagSets by reference and runs on the load thread, so that array must outlive the
    // registration and stay unchanged meanwhile.
    const uint16_t cls = loader->RegisterClass(nullptr, nullptr, [&](TObject*, TObjLoadParams& p) {
        const QString path = p.Key.AsString();
        auto picture = TKorGraphic::CreateFromFile(path, false);
        const int w = picture->GetWidth(), h = picture->GetHeight();
        // The smaller ratio fits the picture into 120 x 90 with its proportions kept: 600 x 900
        // gives min(0.2, 0.1) = 0.1, so 60 x 90. Very flat pictures would truncate to a side of 0,
        // hence the max with 1 below: 10000 x 50 gives 120 x 0.6, which becomes 120 x 1.
        const double s = std::min(120.0 / w, 90.0 / h);
        auto thumb = picture->GetThumbnail(std::max(int(w * s), 1), std::max(int(h * s), 1), true);
        // The number after the three-letter prefix picks the flags, so the icons vary from cell to
        // cell but stay the same between runs: pic12 gives 12 % 7 = 5, the thmSeries entry. A name
        // without a number there counts as 0.
        const int n = QFileInfo(path).baseName().mid(3).toInt();
        thumb->SetTag(intptr_t(flagSets[n % 7]));
        // The size has to be read before the move, which leaves thumb empty.
        p.Size = uint64_t(thumb->GetMemorySize());
        p.Object = std::move(thumb);
    }, 1, false, false, false);

    {
        QWidget window;
        window.resize(830, 640);
        auto* view = new TThumbView(&window, loader, cls);
        view->setGeometry(0, 0, 814, 640);
        auto* bar = new QScrollBar(Qt::Vertical, &window);
        bar->setGeometry(814, 0, 16, 640);
        view->SetThumbnailSize(120, TAspectRatio{4, 3}, 6, 6);
        view->SetCaptionLines(1);
        view->DefaultFont = QFont(QStringLiteral("DejaVu Sans"));
        view->DefaultFont.setPixelSize(12);
        view->SetVertScrollBar(bar);
        {
            TThumbUpdate update(view);
            for (int i = 0; i < files.size(); ++i) {
                TThumbItem* item = NewThumbItem(i, 0, files[i], 0, 0, 0);
                // The key must be the full path because the load callback opens it directly;
                // files[i] is just the bare file name.
                item->Key = dir.filePath(files[i]);
                item->Enabled = i != 9;
                view->AddItem(item);
            }
        }
        window.show();
        view->show();
        view->setFocus();
        view->SelectRange(6, true, true);
        view->SelectRange(8, false, true);
        view->repaint();
        // Wait for the load thread: each round repaints the cells whose thumbnails arrived.
        const bool all = QTest::qWaitFor(
            [&] {
                view->CheckLoadedThumbnails();
                QApplication::processEvents();
                const TRect r = view->GetVisibleRange();
                // Both ends of the range are inclusive. The last row may be partly filled, so
                // cells past the end are skipped: with 6 columns and 50 items, row 8 column 1 is
                // item 49 and column 2 has no item.
                for (int row = r.Top; row <= r.Bottom; ++row)
                    for (int col = r.Left; col <= r.Right; ++col)
                        if (row * view->Columns() + col < view->GetCount() &&
                            !view->GetItem(row * view->Columns() + col)->HasThumbnail)
                            return false;
                return true;
            },
            30000);
        // A timeout is reported without ending the test, so the picture is still saved and shows
        // which cells stayed empty.
        EXPECT_TRUE(all);
        EXPECT_TRUE(window.grab().save(ShotDir() + QStringLiteral("/thumbview.png")));
        view->ScrollTo(QPoint(0, 10000));
        view->repaint();
        (void)QTest::qWaitFor(
            [&] {
                view->CheckLoadedThumbnails();
                QApplication::processEvents();
                return view->GetItem(view->GetCount() - 1)->HasThumbnail;
            },
            30000);
        EXPECT_TRUE(window.grab().save(ShotDir() + QStringLiteral("/thumbview-end.png")));
    }
    // The window and its children were destroyed at the end of the block above, so the view is
    // gone before its class is unregistered.
    loader->UnregisterClass(cls);
}

TEST(ViewsScreenshotTest, PictureViewZoomedAndCompared)
{
    if (ShotDir().isEmpty())
        GTEST_SKIP() << "FOTARIUM_VIEWS_SHOTS not set";
    // Declared before the window so that it is destroyed after the view, which receives a raw
    // pointer to it.
    auto picture = TKorGraphic::CreateFromFile(ShotDir() + QStringLiteral("/pictures/pic12.jpg"), false);
    QWidget window;
    window.resize(616, 416);
    auto* view = new TImageView(&window);
    view->setGeometry(0, 0, 600, 400);
    auto* hbar = new QScrollBar(Qt::Horizontal, &window);
    hbar->setGeometry(0, 400, 600, 16);
    auto* vbar = new QScrollBar(Qt::Vertical, &window);
    vbar->setGeometry(600, 0, 16, 400);
    view->SetHorzScrollBar(hbar);
    view->SetVertScrollBar(vbar);
    window.show();
    view->show();
    auto wizard = TKorGraphic::CreateFromFile(ShotDir() + QStringLiteral("/pictures/pic13.jpg"), false);
    view->SetGraphic(wizard.get());
    view->SetZoomPercent(200);
    view->ScrollToPicturePoint(QPoint(240, 200));
    view->repaint();
    EXPECT_EQ(view->GetZoomPercent(), 200);
    EXPECT_TRUE(window.grab().save(ShotDir() + QStringLiteral("/imageview-zoomed.png")));
    // The view must let go of wizard before the test ends, since wizard is declared after the
    // window and is destroyed first.
    view->SetGraphic(picture.get());

    auto crop = std::make_unique<TKorGraphicFilterCrop>(picture.get());
    // The rectangle is set while crop still owns the filter; the next line hands it to the picture
    // and leaves crop null.
    crop->SetCropRect(TGPRectF{160, 120, 320, 240});
    picture->AddFilter(std::move(crop));
    view->SetCompareMargin(8);
    view->SetViewMode(TImageView::vmCompare);
    view->repaint();
    EXPECT_TRUE(window.grab().save(ShotDir() + QStringLiteral("/imageview-compare.png")));
}

TEST(ViewsScreenshotTest, TimeLine)
{
    // No pictures are read here, but the folder is still needed for the PNG.
    if (ShotDir().isEmpty())
        GTEST_SKIP() << "FOTARIUM_VIEWS_SHOTS not set";
    TKorTimeLine line;
    line.resize(640, 48);
    line.SetMinBarWidth(15);
    line.SetMaxBarWidth(25);
    line.SetSpacing(1);
    // Each row holds year, month and number of dates to add.
    const int counts[][3] = {{2003, 3, 4},  {2003, 7, 12}, {2003, 8, 30}, {2003, 12, 7}, {2004, 1, 3},
                             {2004, 5, 18}, {2004, 6, 25}, {2004, 11, 9}, {2005, 2, 5},  {2005, 3, 12}};
    // The offset wraps after 27 dates: August 2003 with 30 gets offsets 0 to 26 and then 0 to 2
    // again, so some dates are added twice.
    for (const auto& c : counts)
        for (int i = 0; i < c[2]; ++i)
            line.Months().AddDate(EncodeMonth(c[0], c[1]) + i % 27);
    // The result is dereferenced unchecked, so both deselected months must have a row in the table
    // and be added first.
    line.Months().FindMonth(EncodeMonth(2004, 1))->Selected = false;
    line.Months().FindMonth(EncodeMonth(2003, 12))->Selected = false;
    line.SetActiveDate(EncodeMonth(2004, 6));
    line.show();
    line.repaint();
    EXPECT_TRUE(line.grab().save(ShotDir() + QStringLiteral("/timeline.png")));
}
