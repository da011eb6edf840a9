// The item export judged by ImageMagick and GStreamer: pictures fitted into the stage and
// never enlarged, the quality floor, links, originals, thumbnails and cover pages, a
// picture met twice, cover files beside a picture of the same number, and sound notes
// converted to MP3 (or copied) under unique names.

#include "SlideshowTestSupport.h"

#include <QRegularExpression>

using namespace slidetest;
using platform::xml::XmlDocument;
using platform::xml::XmlElement;

namespace {

// Each test runs a whole preview into a folder and then judges the written files from outside,
// with command line tools and the description "orvela.xml".
class ItemExportTest : public TSlideshowFixture {
protected:
    // identify's "width height quality" of a file.
    static QString Identify(const QString& File)
    {
        // The format name comes first in the output, so a result reads like "JPEG 800 600 15" and
        // one string comparison covers type, size and quality. A file that identify can't read
        // fails through the exit code.
        const TToolRun r = RunTool(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %w %h %Q"), File});
        EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
        return QString::fromLatin1(r.Out).trimmed();
    }
    static QList<XmlElement> PicturesOf(const QString& Folder)
    {
        // The documents stay in a static list, so the elements handed back still have their
        // document after the return. Each call adds one, and it stays until the process ends.
        static std::vector<XmlDocument> keep;
        keep.push_back(XmlDocument::LoadFromFile(Folder + QStringLiteral("/orvela.xml")));
        QList<XmlElement> out;
        // Each child of "Pictures" is one item of the presentation and may hold several "Picture"
        // elements, as a series does. The result is flat and in document order.
        for (const XmlElement& point : keep.back().Root().FirstChild(QStringLiteral("Pictures")).Children())
            out << point.Children(QStringLiteral("Picture"));
        return out;
    }
};

} // namespace

TEST_F(ItemExportTest, PicturesFitTheStageAtTheQualityFloorWithLinksToTheScaledFiles)
{
    if (!Have("identify"))
        GTEST_SKIP() << "ImageMagick not installed (scripts/install-deps)";
    FillCache();
    // Three shapes for an 800 by 600 stage: 4000x3000 shrinks by five to 800x600, 500x1000 is
    // bound by its height and becomes 300x600, and 600x400 already fits and must keep its size.
    host.Loader->Add(host.PictureClass, content.Positioned[0], 4000, 3000);
    host.Loader->Add(host.PictureClass, content.Positioned[1], 500, 1000);
    host.Loader->Add(host.PictureClass, content.Positioned[2], 600, 400);
    // The album window's own collection keeps the filter it has.
    album->GetPictures()->GetFilter()->SetProperty(QStringLiteral("Title"), Variant(QStringLiteral("Zugspitze")));

    TGeneralConfig config;
    // Mode 2 is the 800 by 600 stage. Quality 10 lies below the floor, so the files below are
    // expected at 15.
    config.DesignMode = QStringLiteral("2");
    config.JpegQuality = 10;
    config.EnableLinks = true;
    ComPtr<TOutput> output = MakeOutput(config);
    QSize stage;
    const QString folder = Preview(*output, &stage);
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(stage, QSize(800, 600));
    const auto scaled = [&](int Id) { return folder + QStringLiteral("/images/scaled/%1.jpg").arg(Id); };
    EXPECT_EQ(Identify(scaled(content.Positioned[0])), QStringLiteral("JPEG 800 600 15"));
    EXPECT_EQ(Identify(scaled(content.Positioned[1])), QStringLiteral("JPEG 300 600 15"));
    EXPECT_EQ(Identify(scaled(content.Positioned[2])), QStringLiteral("JPEG 600 400 15"));
    // Thumbnails are JPEG files as the cache has them; the cover page fits the stage and
    // its thumbnail the thumbnail square.
    EXPECT_EQ(Identify(folder + QStringLiteral("/images/thumbs/%1.thm").arg(content.Positioned[0])),
              QStringLiteral("JPEG 120 80 15"));
    // Cover files carry a "c" and the item's position, here 0, where picture files carry the
    // picture's id. The 4:3 page becomes 160x120 as a thumbnail.
    EXPECT_EQ(Identify(folder + QStringLiteral("/images/scaled/c0.jpg")), QStringLiteral("JPEG 800 600 15"));
    EXPECT_EQ(Identify(folder + QStringLiteral("/images/thumbs/c0.thm")), QStringLiteral("JPEG 160 120 15"));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/images/c0.jpg")));

    int linked = 0;
    for (const XmlElement& p : PicturesOf(folder)) {
        // Items without a file of their own, such as the map section, carry no "File". The count
        // after the loop makes sure that the comparison wasn't skipped throughout.
        if (!p.HasAttribute(QStringLiteral("File")))
            continue;
        EXPECT_EQ(p.Attribute(QStringLiteral("Link")), p.Attribute(QStringLiteral("File")));
        ++linked;
    }
    EXPECT_EQ(linked, 7); // the cover, four singles and two series members
    // The filter set before the run must still hold just its one property, which shows that the
    // export didn't filter through the album's own collection. The name is compared in lower case,
    // so its spelling may change.
    ComPtr<IOrvelaFilter> filter = album->GetPictures()->GetFilter();
    ASSERT_EQ(filter->GetPropertyCount(), 1);
    Variant name, value;
    filter->GetPropertyByIndex(0, name, value);
    EXPECT_EQ(name.AsString().toLower(), QStringLiteral("title"));
    EXPECT_EQ(value.AsString(), QStringLiteral("Zugspitze"));
    // Both together mean balanced locking: nothing taken from the loader stays locked, and nothing
    // is unlocked more often than it was locked.
    EXPECT_EQ(host.Loader->HeldLocks(), 0);
    EXPECT_EQ(host.Loader->StrayUnlocks, 0);
}

TEST_F(ItemExportTest, OriginalsAreLinkedAndCoverFilesStayBesideAPictureOfTheSameNumber)
{
    if (!Have("identify"))
        GTEST_SKIP() << "ImageMagick not installed (scripts/install-deps)";
    FillCache();
    host.Loader->Add(host.PictureClass, content.SeriesMembers[0], 2400, 1600, qRgb(255, 0, 0));
    // Picture 5 at position 4 and again at position 6, covers at positions 5 and 7.
    ComPtr<IOrvelaComposition> five = album->GetCompositions()->AddNamed(QStringLiteral("Fünf"));
    // These four take positions 0 to 3, which puts the next item at position 4.
    for (int id : {content.Positioned[0], content.Positioned[1], content.Positioned[2], content.Unpositioned})
        five->AddItem(id);
    five->AddItem(content.SeriesMembers[0]);
    TCoverConfig cover;
    cover.SetTitle(QStringLiteral("Ende"));
    five->AddItem(citCoverPage)->SetConfig(citCoverPage, cover.GetAsXML());
    five->AddItem(content.SeriesMembers[0]);
    five->AddItem(citCoverPage)->SetConfig(citCoverPage, cover.GetAsXML());
    five->Unlock();
    // The case needs this id: picture 5 and the cover page at position 5 would both claim "5.jpg"
    // if covers had no prefix. With another id the test would pass without testing that.
    ASSERT_EQ(content.SeriesMembers[0], 5);
    composition = five;

    TGeneralConfig config;
    // With originals exported, links lead to the full-size files in "images", while "File" still
    // names the scaled ones.
    config.ExportOriginal = true;
    config.EnableLinks = true;
    config.JpegQuality = 90;
    ComPtr<TOutput> output = MakeOutput(config);
    const QString folder = Preview(*output);
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(Identify(folder + QStringLiteral("/images/5.jpg")), QStringLiteral("JPEG 2400 1600 90"));
    // The width decides on the 640 by 480 stage: 1600 * 640 / 2400 is 426.7, rounded to 427.
    EXPECT_EQ(Identify(folder + QStringLiteral("/images/scaled/5.jpg")), QStringLiteral("JPEG 640 427 90"));
    EXPECT_EQ(Identify(folder + QStringLiteral("/images/c5.jpg")), QStringLiteral("JPEG 1800 1350 90"));
    EXPECT_EQ(Identify(folder + QStringLiteral("/images/scaled/c5.jpg")), QStringLiteral("JPEG 640 480 90"));
    EXPECT_EQ(Identify(folder + QStringLiteral("/images/scaled/c7.jpg")), QStringLiteral("JPEG 640 480 90"));
    // The picture's own red, the cover page's white.
    EXPECT_EQ(QImage(folder + QStringLiteral("/images/scaled/5.jpg")).pixelColor(10, 10).red() > 240 &&
                  QImage(folder + QStringLiteral("/images/scaled/5.jpg")).pixelColor(10, 10).green() < 20,
              true);
    // Green tells the two apart, since red is high in both white and pure red. Had the picture
    // overwritten the cover file, green would be near 0 here.
    EXPECT_GT(QImage(folder + QStringLiteral("/images/scaled/c5.jpg")).pixelColor(2, 2).green(), 240);

    const QList<XmlElement> pictures = PicturesOf(folder);
    // No series is among the eight items, so each gives one element and the index into the list is
    // the item's position.
    ASSERT_EQ(pictures.size(), 8);
    QStringList seen;
    for (const XmlElement& p : pictures)
        seen << p.Attribute(QStringLiteral("ID")) + u' ' + p.Attribute(QStringLiteral("File")) + u' ' +
                    p.Attribute(QStringLiteral("Link")) + u' ' + p.Attribute(QStringLiteral("Thumb"));
    // "ID" counts items from 1, while file names use the picture's id. Both are 5 here by
    // coincidence; the repeat below has number 7 and still the files of picture 5.
    EXPECT_EQ(seen[4], QStringLiteral("5 images/scaled/5.jpg images/5.jpg images/thumbs/5.thm"));
    EXPECT_EQ(seen[5], QStringLiteral("6 images/scaled/c5.jpg images/c5.jpg images/thumbs/c5.thm"));
    // Met again, the picture refers to the files it has, with its own number.
    EXPECT_EQ(seen[6], QStringLiteral("7 images/scaled/5.jpg images/5.jpg images/thumbs/5.thm"));
    EXPECT_EQ(seen[7], QStringLiteral("8 images/scaled/c7.jpg images/c7.jpg images/thumbs/c7.thm"));
    // Picture 5 was taken from the cache once.
    EXPECT_EQ(host.Loader->Requests, 2 * 5 + 0);
}

TEST_F(ItemExportTest, SoundNotesBecomeMp3FilesOfTheirLengthUnderUniqueNames)
{
    if (!Have("gst-discoverer-1.0"))
        GTEST_SKIP() << "gst-discoverer-1.0 not installed (scripts/install-deps)";
    FillCache();
    // The first two notes share a base name in different folders, so their converted files compete
    // for "note.mp3". The third isn't real audio, so it can only arrive unchanged by being copied.
    struct TNote {
        int Id;
        QString File;
        QByteArray Data;
    } notes[] = {
        {content.Positioned[0], albums.Path(QStringLiteral("ton/a/note.WAV")), WaveFile(1.5)},
        {content.Positioned[1], albums.Path(QStringLiteral("ton/b/note.wav")), WaveFile(2.25, 44100)},
        {content.Positioned[2], albums.Path(QStringLiteral("ton/c/Gipfel.mp3")), QByteArray("ID3 as it comes")},
        {content.Unpositioned, albums.Path(QStringLiteral("ton/d/still.wav")), WaveFile(0.5)},
    };
    for (const TNote& n : notes) {
        WriteFile(n.File, n.Data);
        Picture(n.Id)->SetAudio(n.File);
    }
    SetItemConfig(4, 0, 0, iaNo); // the unpositioned picture's sound is left out

    TGeneralConfig config;
    config.AudioMode = amItemFiles;
    ComPtr<TOutput> output = MakeOutput(config);
    const QString folder = Preview(*output);
    ASSERT_FALSE(folder.isEmpty());
    // The second note gets the suffix "-2", and "still.wav" leaves no file because its item has
    // sound switched off.
    EXPECT_EQ(Entries(folder + QStringLiteral("/audio")),
              (QStringList{QStringLiteral("Gipfel.mp3"), QStringLiteral("note-2.mp3"), QStringLiteral("note.mp3")}));
    EXPECT_EQ(ReadFile(folder + QStringLiteral("/audio/Gipfel.mp3")), notes[2].Data);

    QStringList sounds;
    for (const XmlElement& p : PicturesOf(folder))
        sounds << p.Attribute(QStringLiteral("SoundFile"));
    // Index 0 is the cover page, so the four single pictures start at 1. The last one has no
    // sound, and a null QString equals an empty one.
    EXPECT_EQ(sounds.mid(1, 4), (QStringList{QStringLiteral("audio/note.mp3"), QStringLiteral("audio/note-2.mp3"),
                                             QStringLiteral("audio/Gipfel.mp3"), QString()}));

    // The lengths differ so that they tell which source ended up under which name.
    const struct {
        const char* Name;
        double Seconds;
    } converted[] = {{"note.mp3", 1.5}, {"note-2.mp3", 2.25}};
    for (const auto& c : converted) {
        const QString file = folder + QStringLiteral("/audio/") + QLatin1String(c.Name);
        const TToolRun r = RunTool(QStringLiteral("gst-discoverer-1.0"), {file});
        const QString out = QString::fromUtf8(r.Out);
        EXPECT_EQ(r.Exit, 0) << out.toStdString();
        // The codec may be reported by its description or by its raw caps, so either wording
        // counts.
        EXPECT_TRUE(out.contains(QStringLiteral("MPEG-1 Layer 3")) || out.contains(QStringLiteral("layer=(int)3")))
            << out.toStdString();
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("Duration: (\\d+):(\\d+):([\\d.]+)")).match(out);
        ASSERT_TRUE(m.hasMatch()) << out.toStdString();
        // Hours, minutes and seconds are added up: "0:00:02.25" gives 0 * 3600 + 0 * 60 + 2.25 =
        // 2.25.
        const double seconds = m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toDouble();
        // MP3 holds whole frames, so a converted file can be slightly longer than its source. A
        // tolerance of 0.1 allows for that and still catches swapped notes, which are 0.75 seconds
        // apart.
        EXPECT_NEAR(seconds, c.Seconds, 0.1) << c.Name;
    }
}
