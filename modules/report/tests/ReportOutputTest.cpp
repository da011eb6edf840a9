// The output object on real albums of the kit: source texts with the picture cache's locks,
// covers and map sections, positions, the project of a source, the album functions of
// template scripts, the handlers the report objects reach, and preparing with the cache
// asked first, progress per page and Cancel.

#include "modules/report/ReportOutput.h"
#include "modules/report/OrvelaReportObjects.h"
#include "modules/report/tests/MapTestSupport.h"
#include "modules/report/tests/ReportTestAlbums.h"
#include "model/mapentries/MapEntry.h"

#include "common/graphics/KorGraphicCodecs.h"
#include "common/graphics/KorGraphics.h"
#include "modules/frame/tests/kit/KitFakes.h"
#include "platform/imaging/Imaging.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace reporttest;
using namespace platform::report;

namespace {

// The kit's picture cache, which can make the copy of one key fail (its picture is locked
// for writing, so the engine refuses to copy it) and notes how many pictures were asked
// for when the first page began.
class TRecordingLoader : public frametest::TCountingObjectLoader {
public:
    // The default 0 matches none of the picture ids used here, so no copy fails until a test sets
    // a key.
    int FailingKey = 0;
    int Requested = 0;
    QList<int> RequestedKeys;
    // The write lock is set or cleared at each fetch, so putting FailingKey back to 0 frees the
    // picture the next time it is asked for. The cast relies on the cache holding nothing but
    // graphics, which is what the fixture adds.
    TObject* GetObject(uint16_t Kind, const Variant& Key, bool LoadNow) override
    {
        TObject* object = TCountingObjectLoader::GetObject(Kind, Key, LoadNow);
        if (object)
            static_cast<TKorGraphic*>(object)->SetLocked(Key.AsInteger() == FailingKey);
        return object;
    }
    // Does not pass the request on to the base class; it notes the key and accepts kind 2 alone,
    // the number the fixture sets as the picture class. A request of another kind would be counted
    // too, and so would spoil the expected totals.
    bool Request(uint16_t Kind, const Variant& Key) override
    {
        ++Requested;
        RequestedKeys << Key.AsInteger();
        return Kind == 2;
    }
};

// Counts the pages as the engine begins them and notes the cache's requests at the first.
class TPageProgress : public TCancellingProgress {
public:
    TPageProgress(int CancelAt, TRecordingLoader& Loader) : TCancellingProgress(CancelAt), loader_(Loader) {}
    // The test comes before the call to the base class, because the first page is recognised by a
    // step count that is still 0. Steps on bars other than 1 leave the note untouched.
    bool StepIt(int Bar) override
    {
        if (Bar == 1 && Steps() == 0)
            RequestsAtFirstPage = loader_.Requested;
        return TCancellingProgress::StepIt(Bar);
    }
    // Stays at -1 if no page begins, which keeps that case apart from a first page reached with 0
    // requests.
    int RequestsAtFirstPage = -1;

private:
    TRecordingLoader& loader_;
};

class ReportOutputTest : public ::testing::Test {
protected:
    TKitAlbums albums{REPORT_TESTS_LOCAL_MODULE};
    TKitContent kit;
    ComPtr<IOrvelaDatabase> album;
    ComPtr<TRecordingLoader> loader{new TRecordingLoader()};
    ComPtr<TOutput> output;

    void SetUp() override
    {
        RegisterKorGraphicCodecs();
        album = albums.NewKitAlbum(QStringLiteral("Ausgabe.ova"), kit);
        ASSERT_TRUE(album);
        output = new TOutput();
        output->SetDatabase(album.Get());
        output->SetComposition(TKitAlbums::Composition(album.Get(), kit.CompositionName).Get());
        output->SetObjectLoader(loader.Get());
        output->SetThumbClass(1);
        output->SetPictureClass(2);
        // The width tells the pictures apart: the positioned ones are 60, 70 and 80 wide, the one
        // without position 50 and the series 30. A test can thus see from the width which item a
        // source led to.
        for (int i = 0; i < kit.Positioned.size(); ++i)
            loader->Add(2, kit.Positioned[i], 60 + 10 * i, 40, qRgb(40 * (i + 1), 100, 100));
        loader->Add(2, kit.Unpositioned, 50, 50);
        loader->Add(2, kit.Series, 30, 20);
    }
    void TearDown() override
    {
        // The output goes first, as it was given the album and the loader; the album reference
        // follows, and then the kit closes its files.
        output.Reset();
        album.Reset();
        albums.CloseAll();
    }

    struct TResult {
        std::unique_ptr<TKorGraphic> Picture;
        QString Source;
        bool Handled = false;
    };
    // Handled starts as true, so a false in the result was set by GraphicSource and is not just
    // the initial value. Source is passed by reference as well and may come back changed, as file
    // names do.
    TResult Resolve(const QString& Source)
    {
        TResult r;
        r.Source = Source;
        r.Handled = true;
        output->GraphicSource(r.Picture, r.Source, r.Handled);
        return r;
    }
};

TPictureData Titled(const QString& Title)
{
    TPictureData p;
    p.Title = Title;
    return p;
}

// Compares a grid of points to keep large pictures quick: at 1800 by 1350 these are 44 columns and
// 37 rows, 1628 points instead of 2.4 million. A missing picture equals nothing, not even another
// missing one, so two failed sources cannot pass as the same.
bool SamePixels(TKorGraphic* A, TKorGraphic* B)
{
    if (!A || !B || A->GetWidth() != B->GetWidth() || A->GetHeight() != B->GetHeight())
        return false;
    for (int y = 0; y < A->GetHeight(); y += 37)
        for (int x = 0; x < A->GetWidth(); x += 41)
            if (A->GetPixel(x, y) != B->GetPixel(x, y))
                return false;
    return true;
}

} // namespace

// A known prefix is kept even when its number is unusable, and the number is then -1, as for
// "pi:x" or "pi:3a". The number is decimal, so "0x10" is refused, while blanks around it are
// allowed: "cv: 4 " gives 4. The prefix must open the text and match as a whole, hence "pix:1",
// "p:1" and "c:/pi:1" have none.
TEST(ReportSourceTest, PrefixesWithoutCaseAndNumbersThatAreNone)
{
    const struct {
        const char* Text;
        const char* Prefix;
        int Number;
    } cases[] = {{"pi:0", "pi", 0},     {"PI:0", "pi", 0},      {"Pc:123", "pc", 123}, {"cv:2", "cv", 2},
                 {"pi:x", "pi", -1},    {"pi:", "pi", -1},      {"pi:3a", "pi", -1},   {"pi:0x10", "pi", -1},
                 {"photo.jpg", "", -1}, {"pix:1", "", -1},      {"p:1", "", -1},       {"", "", -1},
                 {"c:/pi:1", "", -1},   {"cv: 4 ", "cv", 4}};
    for (const auto& c : cases) {
        const TReportSource s = TReportSource::Split(QString::fromLatin1(c.Text));
        EXPECT_EQ(s.Prefix, QString::fromLatin1(c.Prefix)) << c.Text;
        EXPECT_EQ(s.Number, c.Number) << c.Text;
    }
}

TEST_F(ReportOutputTest, SourceTableOverTheKitPresentation)
{
    // Items: 0 cover, 1-3 positioned, 4 without position, 5 map section, 6 series.
    TResult upper = Resolve(QStringLiteral("PI:0"));
    TResult lower = Resolve(QStringLiteral("pi:0"));
    ASSERT_TRUE(lower.Handled);
    // The kit's cover is not in the cache; it is drawn at 1800 by 1350, far larger than any
    // picture added to the loader.
    EXPECT_EQ(lower.Picture->GetWidth(), 1800);
    EXPECT_EQ(lower.Picture->GetHeight(), 1350);
    EXPECT_TRUE(SamePixels(upper.Picture.get(), lower.Picture.get()));

    // A picture is an independent copy of the cached one, whose lock is given back.
    TResult second = Resolve(QStringLiteral("pi:2"));
    ASSERT_TRUE(second.Handled);
    // Item 2 is the second positioned picture, added with i = 1 and therefore 60 + 10 = 70 wide.
    EXPECT_EQ(second.Picture->GetWidth(), 70);
    // This fetch takes a lock of its own, which the next line gives back; otherwise the count of
    // held locks at the end of the test would be 1.
    TKorGraphic* cached = dynamic_cast<TKorGraphic*>(loader->GetObject(2, Variant(int32_t(kit.Positioned[1])), true));
    loader->UnlockObject(2, Variant(int32_t(kit.Positioned[1])));
    ASSERT_TRUE(cached);
    EXPECT_NE(cached, second.Picture.get());
    EXPECT_EQ(cached->GetPixel(5, 5), second.Picture->GetPixel(5, 5));
    EXPECT_EQ(Resolve(QStringLiteral("pi:6")).Picture->GetWidth(), 30); // the series' picture

    // The map section is rendered at the output's size over the album's map.
    std::vector<std::unique_ptr<TModuleLibrary>> libraries;
    RegisterMapLibraries(libraries);
    // The factory is a global setting that LoadAlbumMapEntries needs while it runs. It is taken
    // away right after the load, so that later tests do not inherit it.
    SetMapEntryFactory([](IOrvelaMap* Map, IMapController* C) { return TMapEntryImpl::CreateFromAlbumMap(Map, C); });
    // Declared after the libraries, so the list is destroyed before they are.
    TMapEntryList maps;
    LoadAlbumMapEntries(album.Get(), &maps, output->MapChoice().MapController());
    SetMapEntryFactory(nullptr);
    ASSERT_EQ(maps.size(), 1);
    output->SetAlbumMaps(maps);
    TResult section = Resolve(QStringLiteral("pi:5"));
    ASSERT_TRUE(section.Handled);
    EXPECT_EQ(section.Picture->GetWidth(), 1800);

    // The presentation has items 0 to 6, so 7 is just past its end. Each of these sources must
    // come back unchanged and without a picture, including those whose number is no number at all.
    for (const char* none : {"pi:7", "pi:-1", "pi:x", "cv:9", "pc:0", "pc:x"}) {
        TResult r = Resolve(QString::fromLatin1(none));
        EXPECT_FALSE(r.Handled) << none;
        EXPECT_FALSE(r.Picture) << none;
        EXPECT_EQ(r.Source, QString::fromLatin1(none)) << none;
    }

    // pc: names an album picture directly; a deleted one gives nothing to release.
    EXPECT_TRUE(Resolve(QStringLiteral("pc:%1").arg(kit.Unpositioned)).Handled);
    const int gone = AddPicture(albums, album.Get(), Titled(QStringLiteral("Gelöscht")));
    // The id belonged to a real picture until the deletion, unlike the invented numbers above, and
    // the check on PictureOf makes sure that it is gone before the source is tried.
    ComPtr<TOrvelaIntList> doomed = TOrvelaIntList::Create(false);
    doomed->Add(gone);
    album->GetPictures()->DeleteBatch(doomed.Get(), WordTrue);
    ASSERT_FALSE(PictureOf(album.Get(), gone));
    EXPECT_FALSE(Resolve(QStringLiteral("pc:%1").arg(gone)).Handled);
    // Sums up all the sources resolved so far: each lock taken was given back, and none was
    // released that had not been taken.
    EXPECT_EQ(loader->HeldLocks(), 0);
    EXPECT_EQ(loader->StrayUnlocks, 0);

    // A file name comes back next to the template, for the caller to load.
    QTemporaryDir dir;
    // Only the path matters here; neither the folder nor the template is created. The folder
    // "vorlagen" is put before the name, and ".." is folded away, so "../bilder/a.png" ends in
    // "bilder/a.png" beside it.
    output->Report().SetFileName(dir.filePath(QStringLiteral("vorlagen/Liste.fr3")));
    TResult file = Resolve(QStringLiteral("photo.jpg"));
    EXPECT_FALSE(file.Handled);
    EXPECT_EQ(file.Source, dir.filePath(QStringLiteral("vorlagen/photo.jpg")));
    EXPECT_EQ(Resolve(QStringLiteral("../bilder/a.png")).Source, dir.filePath(QStringLiteral("bilder/a.png")));
}

TEST_F(ReportOutputTest, CoverSourcesRenderTheCoverOfThatItem)
{
    // The cover is put last, at index 2, so that a cover source which ignored its number and took
    // the first item would be noticed. The callback fills in the settings of that cover.
    ComPtr<IOrvelaComposition> covers =
        AddPresentation(album.Get(), QStringLiteral("Deckblätter"), {kit.Positioned[0], citMapSection, citCoverPage},
                        [](TCoverConfig& Cover) {
                            Cover.SetTitle(QStringLiteral("Zweites Deckblatt"));
                            Cover.SetLatitude(Variant(46.5));
                            Cover.SetLongitude(Variant(12.25));
                        });
    output->SetComposition(covers.Get());
    TResult cv = Resolve(QStringLiteral("cv:2"));
    TResult pi = Resolve(QStringLiteral("pi:2"));
    ASSERT_TRUE(cv.Handled);
    // Both prefixes count positions within the presentation, so on a cover item they must lead to
    // the same drawing.
    EXPECT_TRUE(SamePixels(cv.Picture.get(), pi.Picture.get()));
    // The cover's position is that of its settings.
    double lat = 0, lon = 0;
    ASSERT_TRUE(output->PicturePosition(QStringLiteral("pi:2"), lat, lon));
    EXPECT_DOUBLE_EQ(lat, 46.5);
    EXPECT_DOUBLE_EQ(lon, 12.25);
    EXPECT_TRUE(output->PicturePosition(QStringLiteral("CV:2"), lat, lon));
}

TEST_F(ReportOutputTest, TheCacheLockIsReleasedAlsoWhenTheCopyFails)
{
    // The first positioned picture is item 1 of the presentation, the one "pi:1" asks for.
    loader->FailingKey = kit.Positioned[0];
    TResult r;
    r.Source = QStringLiteral("pi:1");
    EXPECT_THROW(output->GraphicSource(r.Picture, r.Source, r.Handled), Exception);
    EXPECT_FALSE(r.Picture);
    // One lock in total and none held proves that the picture was fetched and then released while
    // the error passed through. A count of held locks alone would also be 0 if the cache had not
    // been asked at all.
    EXPECT_EQ(loader->Locks, 1);
    EXPECT_EQ(loader->HeldLocks(), 0);
    // Through a picture view the error stays with the view, and the next source works.
    loader->FailingKey = 0;
    EXPECT_TRUE(Resolve(QStringLiteral("pi:1")).Handled);
    EXPECT_EQ(loader->HeldLocks(), 0);
}

TEST_F(ReportOutputTest, PositionsOfPicturesAndOfThePresentation)
{
    const int first = AddPicture(albums, album.Get(), Titled(QStringLiteral("Ohne Ort 1")));
    TPictureData placed = Titled(QStringLiteral("Mit Ort"));
    placed.Latitude = Variant(48.1372);
    placed.Longitude = Variant(11.5754);
    const int second = AddPicture(albums, album.Get(), placed);
    const int third = AddPicture(albums, album.Get(), Titled(QStringLiteral("Ohne Ort 2")));
    // Only index 1 has a place. The pictures without one and the cover between them must be left
    // out of the list, not entered as 0/0.
    ComPtr<IOrvelaComposition> three =
        AddPresentation(album.Get(), QStringLiteral("Drei"), {first, second, citCoverPage, third});
    output->SetComposition(three.Get());
    const OrvelaReportObjects::TCoordinateArray& positions = output->PresentationPositions();
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_DOUBLE_EQ(positions[0].Latitude, 48.1372);
    EXPECT_DOUBLE_EQ(positions[0].Longitude, 11.5754);
    EXPECT_FALSE(positions[0].Caption);

    double lat = 0, lon = 0;
    EXPECT_FALSE(output->PicturePosition(QStringLiteral("pi:0"), lat, lon));
    EXPECT_TRUE(output->PicturePosition(QStringLiteral("pi:1"), lat, lon));
    EXPECT_DOUBLE_EQ(lat, 48.1372);
    EXPECT_FALSE(output->PicturePosition(QStringLiteral("pi:2"), lat, lon)); // a cover without a place
    // The presentation ends at index 3, so 4 is past its end and gives no position.
    EXPECT_FALSE(output->PicturePosition(QStringLiteral("pi:4"), lat, lon));
    // This picture is not in the current presentation: "pc:" takes the id and looks in the album
    // itself.
    EXPECT_TRUE(output->PicturePosition(QStringLiteral("pc:%1").arg(kit.Positioned[1]), lat, lon));
    EXPECT_DOUBLE_EQ(lat, 47.4571);
    EXPECT_FALSE(output->PicturePosition(QStringLiteral("photo.jpg"), lat, lon));

    // Cached per presentation: a new one is computed again.
    output->SetComposition(TKitAlbums::Composition(album.Get(), kit.CompositionName).Get());
    // The three positioned pictures of the kit count. A list kept from the previous presentation
    // would still have one entry.
    EXPECT_EQ(output->PresentationPositions().size(), 3u); // the series has no position of its own
}

TEST_F(ReportOutputTest, ProjectIdThroughTheSeriesDefaultMember)
{
    // Only this member belongs to a project. The second member gets none, so the series can have
    // found the project just through the first.
    TPictureData member = Titled(QStringLiteral("Teil 1"));
    member.Project = kit.Project;
    const int a = AddPicture(albums, album.Get(), member);
    const int b = AddPicture(albums, album.Get(), Titled(QStringLiteral("Teil 2")));
    ComPtr<TOrvelaIntList> members = TOrvelaIntList::Create(false);
    members->Add(a);
    members->Add(b);
    ComPtr<IOrvelaPicture> series = album->GetPictures()->AddSeries(members.Get());
    // Both ids are read before the series is unlocked and its pointer dropped, since the
    // presentation and the check below need them.
    const int seriesId = series->GetId();
    const int defaultMember = series->GetDefaultChildId();
    series->Unlock();
    series.Reset();
    ASSERT_EQ(defaultMember, a);
    ComPtr<IOrvelaComposition> c = AddPresentation(album.Get(), QStringLiteral("Projekt"), {seriesId, b, citCoverPage});
    output->SetComposition(c.Get());

    // The path goes from item 0 to the series, from there to its default member and to that
    // member's project. The attribute name is written in lower case here and in mixed case below,
    // and both must work.
    const Variant project = output->ObjectAttribute(QStringLiteral("projectid"), Variant(QStringLiteral("pi:0")));
    ASSERT_FALSE(project.IsNull());
    EXPECT_EQ(project.AsInteger(), kit.Project);
    EXPECT_EQ(output->ObjectAttribute(QStringLiteral("ProjectId"), Variant(QStringLiteral("pc:%1").arg(a))).AsInteger(),
              kit.Project);
    // The second member stands in the presentation by itself. Its project number 0 means no
    // project and is returned as null, just as for the cover at 2, the index 3 past the end and an
    // attribute with another name.
    EXPECT_TRUE(output->ObjectAttribute(QStringLiteral("ProjectId"), Variant(QStringLiteral("pi:1"))).IsNull()); // 0
    EXPECT_TRUE(output->ObjectAttribute(QStringLiteral("ProjectId"), Variant(QStringLiteral("pi:2"))).IsNull());
    EXPECT_TRUE(output->ObjectAttribute(QStringLiteral("ProjectId"), Variant(QStringLiteral("pi:3"))).IsNull());
    EXPECT_TRUE(output->ObjectAttribute(QStringLiteral("Title"), Variant(QStringLiteral("pi:0"))).IsNull());
}

TEST_F(ReportOutputTest, AlbumFunctionsInTemplateScripts)
{
    album->SetAttribute(QStringLiteral("Description"), Variant(QStringLiteral("Bergtouren")));
    {
        // The block ends the life of this pointer before the presentation is looked up again by
        // its name.
        ComPtr<IOrvelaComposition> made = album->GetCompositions()->AddNamed(QStringLiteral("Sommer"));
        made->SetAttribute(QStringLiteral("Description"), Variant(QStringLiteral("Der Sommer")));
        made->Unlock();
    }
    output->SetComposition(TKitAlbums::Composition(album.Get(), QStringLiteral("Sommer")).Get());
    Report& report = output->Report();
    ReportPage& page = report.AddPage();
    auto band = std::make_unique<Band>(BandType::ReportTitle);
    band->Height = 40;
    auto memo = std::make_unique<MemoView>();
    memo->Name = QStringLiteral("Kopf");
    memo->Width = 600;
    memo->Height = 20;
    // The four function names are spelled in different cases on purpose. The bars between them
    // keep an empty result visible in its place.
    memo->Text = QStringLiteral("[AlbumName]|[albumdesc]|[PresentationName]|[PRESENTATIONDESC]");
    band->Objects.push_back(std::move(memo));
    page.Bands.push_back(std::move(band));

    ASSERT_TRUE(output->Prepare());
    // Looks in the prepared pages, not in the template, whose memo still holds the bracketed
    // expressions.
    const auto* text = dynamic_cast<const MemoView*>(report.Prepared().Page(0).FindObject(QStringLiteral("Kopf")));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->Text, QStringLiteral("%1|Bergtouren|Sommer|Der Sommer")
                              .arg(album->GetAttribute(QStringLiteral("Name")).AsString()));

    // An unknown function name gives an empty text instead of an error.
    EXPECT_EQ(output->AlbumFunction(QStringLiteral("Other")), QString());
    // Without album and presentation the texts are empty.
    output->SetDatabase(nullptr);
    output->SetComposition(nullptr);
    ASSERT_TRUE(output->Prepare());
    // The memo has to be looked up again, because the second Prepare has made new pages and the
    // earlier pointer belongs to the old ones.
    text = dynamic_cast<const MemoView*>(report.Prepared().Page(0).FindObject(QStringLiteral("Kopf")));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->Text, QStringLiteral("|||"));
}

TEST_F(ReportOutputTest, BuildingConnectsTheReportObjectsAndSetsPng)
{
    // The fixture has just built an output, and that is what sets this process-wide format.
    EXPECT_EQ(GetDefaultSaveFormat(), platform::imaging::ImageFormatPNG);
    ObjectRegistry& registry = ObjectRegistry::Global();
    QStringList captions;
    for (const DesignerEntry& entry : registry.DesignerEntries())
        captions << entry.ClassName;
    // The engine's plain picture view must not be offered in the designer, where the three own
    // views are found instead.
    EXPECT_FALSE(captions.contains(QStringLiteral("TfrxPictureView")));
    for (const char* own : {"TKorGraphicView", "TKorMapView", "TKorCoordView"})
        EXPECT_TRUE(captions.contains(QString::fromLatin1(own))) << own;
    EXPECT_TRUE(output->Report().FindDataSet(QStringLiteral("PresentationItems")));
    EXPECT_EQ(output->Report().MainDataSetName, QStringLiteral("PresentationItems"));
    EXPECT_EQ(output->Run(), WordTrue);

    // The designer's maps dialog: names given come back with their numbers 0; every run
    // starts without them.
    ASSERT_TRUE(OrvelaReportObjects::SetMapNames({QStringLiteral("Kapitel 1"), QStringLiteral("Kapitel 2")}));
    QStringList names;
    // These free functions take no output as argument; they reach it through handlers connected
    // while it exists. That is why the same call has to fail at the end, once the output is gone.
    ASSERT_TRUE(OrvelaReportObjects::GetMapNames(names));
    EXPECT_EQ(names, (QStringList{"Kapitel 1", "Kapitel 2"}));
    // The name is found without regard to case, as the second one was given with a capital letter.
    EXPECT_EQ(output->MapChoice().NumberOf(QStringLiteral("kapitel 2")), 0);
    output->Report().AddPage();
    ASSERT_TRUE(output->Prepare());
    ASSERT_TRUE(OrvelaReportObjects::GetMapNames(names));
    EXPECT_TRUE(names.isEmpty());

    // Gone with the output.
    output.Reset();
    EXPECT_FALSE(OrvelaReportObjects::GetMapNames(names));
}

TEST_F(ReportOutputTest, PrepareAsksTheCacheForEveryPictureFirstAndCancelLeavesNoPages)
{
    ComPtr<IOrvelaDatabase> big = FortyFiveItems(albums, QStringLiteral("Gross.ova"));
    ASSERT_TRUE(big);
    ComPtr<IOrvelaComposition> list = TKitAlbums::Composition(big.Get(), QStringLiteral("Liste"));
    output->SetDatabase(big.Get());
    output->SetComposition(list.Get());
    {
        // The report's tables are filled first, since the band below prints a row for each record
        // of PresentationItems. The limit 0 lets the fill run to its end.
        TCancellingProgress fill(0);
        ASSERT_TRUE(output->ReportDatabase().Fill(big.Get(), list.Get(), fill));
    }
    // A positive item type is the id of a picture; covers and map sections have other values. Of
    // the 45 items 43 are pictures, and the list keeps their order for the comparison with the
    // cache's requests.
    QList<int> pictures;
    for (int i = 0; i < list->GetItemCount(); ++i)
        if (list->GetItem(i)->GetItemType() > 0)
            pictures << list->GetItem(i)->GetItemType();
    ASSERT_EQ(pictures.size(), 43);

    // One band per item, five to a page.
    Report& report = output->Report();
    ReportPage& page = report.AddPage();
    auto band = std::make_unique<Band>(BandType::MasterData);
    band->Height = 200;
    auto view = std::make_unique<KorReportObjects::TKorGraphicView>();
    view->Name = QStringLiteral("Bild");
    view->Width = 200;
    view->Height = 150;
    view->DataSetName = QStringLiteral("PresentationItems");
    view->DataField = QStringLiteral("Graphic");
    band->Objects.push_back(std::move(view));
    page.Bands.push_back(std::move(band));

    TPageProgress all(0, *loader);
    ASSERT_TRUE(output->Prepare(&all));
    const int pages = report.PreparedPageCount();
    // Five bands to a page make 9 pages of 45 items; the bound of 8 leaves some room for the
    // layout.
    EXPECT_GE(pages, 8);
    EXPECT_EQ(all.Steps(), pages);
    // All 43 requests were made before page 1 began, which gives the cache time to load ahead. The
    // next check adds that they came in the order of the presentation and without repeats.
    EXPECT_EQ(all.RequestsAtFirstPage, 43);
    EXPECT_EQ(loader->RequestedKeys, pictures);

    // Just the counter is reset. The list of keys goes on growing from here, so it must be
    // compared before this point.
    loader->Requested = 0;
    TPageProgress cancelled(2, *loader);
    EXPECT_FALSE(output->Prepare(&cancelled));
    // The run stops at its second page step, and the page already begun before it is thrown away
    // too. The requests are made anew for this run, again before its first page.
    EXPECT_EQ(cancelled.Steps(), 2);
    EXPECT_EQ(report.PreparedPageCount(), 0);
    EXPECT_EQ(cancelled.RequestsAtFirstPage, 43);

    // Afterwards a prepare works again, and the report's own progress hook stays.
    int hooked = 0;
    report.OnProgress = [&](ProgressType, int) { ++hooked; };
    // Runs without a progress object, so the steps can reach nobody but the report's own hook. One
    // call per page shows that the cancelled run left neither a stop mark nor a replaced hook
    // behind.
    ASSERT_TRUE(output->Prepare());
    EXPECT_EQ(report.PreparedPageCount(), pages);
    EXPECT_EQ(hooked, pages);
    // The output lets go of the large album before it is closed; TearDown takes care of the
    // fixture's own album only.
    output->SetDatabase(nullptr);
    output->SetComposition(nullptr);
    albums.Close(big);
}
