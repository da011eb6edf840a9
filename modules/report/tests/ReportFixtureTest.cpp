// The fixture template over a presentation of 45 items: its pages on a recording canvas, its
// file through save and load, page 1 as a picture to look at, and the pages drawn on every
// core alike.

#include "modules/frame/ItemRunner.h"
#include "modules/report/tests/ReportTestAlbums.h"
#include "platform/imaging/RecordingGraphics.h"
#include "platform/testing/TestSupport.h"

#include <QFile>

#include <cmath>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace reporttest;
using namespace platform::report;

namespace {

QString FixtureFile() { return testsupport::FixtureDir() + QStringLiteral("/fixtures/Bildliste.fr3"); }

QByteArray FileBytes(const QString& File)
{
    QFile f(File);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

QStringList Recorded(const PreparedPage& Page)
{
    platform::imaging::RecordingDevice device(int(Page.Width), int(Page.Height));
    QPainter painter(&device);
    Page.Draw(painter, 1, 1, 0, 0);
    painter.end();
    return device.Calls();
}

// The texts of a page in drawing order.
QStringList Texts(const QStringList& Calls)
{
    QStringList texts;
    for (const QString& call : Calls)
        if (call.startsWith(QStringLiteral("text ")))
            texts << call.section(u'"', 1, -2);
    return texts;
}

int TopOf(const QStringList& Calls, const QString& Text)
{
    for (const QString& call : Calls)
        if (call.startsWith(QStringLiteral("text ")) && call.contains(u'"' + Text + u'"'))
            return call.section(u' ', 1, 1).section(u',', 1, 1).toInt();
    return -1;
}

QImage PageImage(const Report& R, int Index, double Scale = 1)
{
    const PreparedPage& page = R.Prepared().Page(Index);
    QImage image(int(page.Width * Scale + 0.5), int(page.Height * Scale + 0.5), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    page.Draw(painter, Scale, Scale, 0, 0);
    return image;
}

struct TListReport {
    TKitAlbums albums{REPORT_TESTS_LOCAL_MODULE};
    ComPtr<IOrvelaDatabase> album = FortyFiveItems(albums, QStringLiteral("Liste.ova"));
    std::unique_ptr<TReportDatabase> db;
    Report report;

    TListReport()
    {
        db = std::make_unique<TReportDatabase>();
        TCancellingProgress progress(0);
        EXPECT_TRUE(db->Fill(album.Get(), TKitAlbums::Composition(album.Get(), QStringLiteral("Liste")).Get(), progress));
        report.Locale = QLocale(QLocale::German, QLocale::Germany);
        report.AddDataSet(&db->PresentationItems());
        report.MainDataSetName = QStringLiteral("PresentationItems");
        report.LoadFromFile(FixtureFile());
    }
};

} // namespace

TEST(ReportFixtureTest, FortyFiveItemsPrepareIntoTheExpectedPages)
{
    TListReport r;
    ASSERT_TRUE(r.album);
    ASSERT_EQ(SqliteRows(r.db->FileName(), QStringLiteral("SELECT count(*) FROM PresentationItems")), QStringList{"45"});
    ASSERT_TRUE(r.report.PrepareReport());

    // 1122.5 pixels of A4 less 2 x 37.8 of margin and 25 of footer leave 1021.9 for bands; the
    // title (50) and the header (25) come first. Items take 30, each of their pictures 18:
    // singles one, series three, cover and map section none.
    const int pages = r.report.PreparedPageCount();
    ASSERT_EQ(pages, 3);
    const QStringList first = Recorded(r.report.Prepared().Page(0));
    const QStringList texts = Texts(first);
    EXPECT_EQ(texts.mid(0, 4), (QStringList{"Bildliste", "Nr.", "Titel", "Ort"}));
    // The cover's row: its number, title and position, no pictures.
    EXPECT_EQ(texts.mid(4, 4), (QStringList{"0", "Sommer 2024", "47,42 10,98", "1"}));
    // Positions: title band at the margin, header below it, the first item below that.
    const double m = 10 * PixelsPerMm;
    const auto at = [](double v) { return int(std::lround(v)); };
    EXPECT_TRUE(first.contains(QStringLiteral("line %1,%2,%3,%2 pen #FF000000/2").arg(at(m)).arg(at(m + 40)).arg(at(m + 718))))
        << qPrintable(first.join('\n'));
    EXPECT_TRUE(first.contains(QStringLiteral("rect %1,%2,60,20 pen none brush #FFE0E0E0").arg(at(m)).arg(at(m + 50))));
    EXPECT_TRUE(first.contains(QStringLiteral("ellipse %1,%2,12,12 pen none brush #FF3060C0").arg(at(m + 2)).arg(at(m + 75 + 8))));
    EXPECT_GT(TopOf(first, QStringLiteral("Bild 01")), TopOf(first, QStringLiteral("Sommer 2024")) + 29);
    const QRegularExpression fileLine(QStringLiteral("^Bild \\d+\\.jpg \\(40 x 30\\)$"));
    EXPECT_EQ(texts.indexOf(fileLine), texts.indexOf(QStringLiteral("Bild 01")) + 2);
    EXPECT_TRUE(texts.contains(QStringLiteral("47,02 11,02")));
    EXPECT_EQ(texts.last(), QStringLiteral("1 / 3"));
    // Series: the row says so, and the series picture and its two members follow.
    QStringList all;
    for (int i = 0; i < pages; ++i)
        all += Texts(Recorded(r.report.Prepared().Page(i)));
    const qsizetype series = all.indexOf(QStringLiteral("Serie A (Serie)"));
    ASSERT_GT(series, 0);
    EXPECT_EQ(all.mid(series - 1, 3).join(u'|'), QStringLiteral("21|Serie A (Serie)| "));
    // The series picture shows its first member's file.
    EXPECT_EQ(all.at(series + 2), all.at(series + 3));
    EXPECT_TRUE(fileLine.match(all.at(series + 3)).hasMatch());
    EXPECT_TRUE(fileLine.match(all.at(series + 4)).hasMatch());
    EXPECT_NE(all.at(series + 3), all.at(series + 4));
    // Every item once, in order; the map section's row without a title.
    int next = 0;
    for (const QString& text : all) {
        bool isNumber = false;
        const int n = text.toInt(&isNumber);
        if (isNumber && n == next)
            ++next;
    }
    EXPECT_EQ(next, 45);
    EXPECT_EQ(all.filter(QStringLiteral(" / 3")), (QStringList{"1 / 3", "2 / 3", "3 / 3"}));
    EXPECT_EQ(Texts(Recorded(r.report.Prepared().Page(1))).mid(0, 3), (QStringList{"Nr.", "Titel", "Ort"}));
    // Nothing runs into the footer.
    for (int i = 0; i < pages; ++i) {
        const PreparedPage& p = r.report.Prepared().Page(i);
        for (const auto& view : p.Objects) {
            if (view->Name != u"PageText") {
                EXPECT_LE(view->Top + view->Height, p.Height - m - 25 + 1e-9) << qPrintable(view->Name);
            }
        }
    }
}

TEST(ReportFixtureTest, TheTemplateSurvivesSaveLoadSaveAndPassesTheSchema)
{
    TListReport r;
    const QByteArray fixture = FileBytes(FixtureFile());
    const QByteArray saved = r.report.SaveToBytes();
    // The fixture is written as the engine writes.
    EXPECT_EQ(saved, fixture);
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("Kopie.fr3"));
    r.report.SaveToFile(copy);
    Report again;
    again.LoadFromFile(copy);
    EXPECT_EQ(again.SaveToBytes(), saved);
    EXPECT_EQ(SchemaErrors(saved), QString());
}

TEST(ReportFixtureTest, PageOneAsAPictureAndEveryPageDrawnOnAllCoresAlike)
{
    TListReport r;
    ASSERT_TRUE(r.report.PrepareReport());
    const QImage page1 = PageImage(r.report, 0);
    const QString file = QDir::temp().filePath(QStringLiteral("fotarium-report-page1.png"));
    EXPECT_TRUE(page1.save(file, "PNG"));
    // Not blank: the title's rule and texts are dark pixels.
    int dark = 0;
    for (int y = 0; y < page1.height(); y += 2)
        for (int x = 0; x < page1.width(); x += 2)
            dark += qGray(page1.pixel(x, y)) < 128;
    EXPECT_GT(dark, 500);

    // Prepared pages are drawn at once on the item runner's threads, as the exports do.
    const int pages = r.report.PreparedPageCount();
    std::vector<QImage> sequential;
    for (int i = 0; i < pages; ++i)
        sequential.push_back(PageImage(r.report, i, 1.5));
    TItemRunner runner;
    std::vector<QImage> parallel{size_t(pages)};
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(runner.Run<QImage>(
            pages, [&](int Index) { return PageImage(r.report, Index, 1.5); },
            [&](int Index, QImage& Image) { parallel[size_t(Index)] = Image; }));
        for (int i = 0; i < pages; ++i)
            EXPECT_TRUE(parallel[size_t(i)] == sequential[size_t(i)]) << "page " << i;
    }
}
