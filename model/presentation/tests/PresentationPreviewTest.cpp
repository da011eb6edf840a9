/*
 * Checks the making of preview pages for covers and map sections, from the page layout down to the
 * JPEG files of the preview entries. Cover pages are drawn from a cover configuration; map
 * sections are rendered from settings read from XML, with a fake album, composition, thumbnail
 * cache and converter supplying pictures, routes and maps. The fixture keeps these alive, since
 * contexts and render calls take plain pointers to them. Codecs are registered before pages are
 * rendered. Preview entries own the generated files and delete them when they are destroyed.
 */
#include "common/graphics/KorGraphicHelpers.h"
#include "model/presentation/PresentationPreview.h"
#include "model/tests/support/AlbumFakes.h"
#include "model/tests/support/ThumbCache.h"
#include "platform/rtl/BuildInfo.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

namespace {

// Writes each call as one line of text, so that a test can compare order and arguments together.
// Booleans come out as 0 or 1: SetBarCount(2, true) becomes "bars 2 1".
class TRecordingProgress : public TPreviewProgress {
public:
    QStringList Log;
    void SetCancelEnabled(bool Value) override { Log << QStringLiteral("cancel %1").arg(Value); }
    void SetCaption(const QString& Text) override { Log << QStringLiteral("caption ") + Text; }
    void SetBarCount(int Count, bool Show) override { Log << QStringLiteral("bars %1 %2").arg(Count).arg(Show); }
    void SetMax(int Bar, int Max) override { Log << QStringLiteral("max %1 %2").arg(Bar).arg(Max); }
    void SetPosition(int Bar, int Position) override { Log << QStringLiteral("pos %1 %2").arg(Bar).arg(Position); }
    void Step(int Bar) override { Log << QStringLiteral("step %1").arg(Bar); }
    void SetDescription(int Bar, const QString& Text) override { Log << QStringLiteral("text %1 ").arg(Bar) + Text; }
    void Show() override { Log << QStringLiteral("show"); }
};

// Images saved here stay after the run, unlike those in a temporary folder. mkpath also succeeds
// when the folder already exists.
QString PreviewFolder()
{
    const QString Folder = platform::buildinfo::BinaryDir() + QStringLiteral("/previews");
    QDir().mkpath(Folder);
    return Folder;
}

// Builds the XML by hand, so it can also carry a content type that does not fit a map section. The
// strings go in unescaped and have to be valid attribute text.
QString SectionXml(const QString& Attributes, const QString& General = QStringLiteral("ContentType=\"3\""))
{
    // Both values are passed to a single arg call, so a percent sign with a digit inside one of
    // them is not replaced a second time.
    return QStringLiteral("<Cover Version=\"1\"><General %1/><MapSectionSettings %2/></Cover>").arg(General, Attributes);
}

// The cover XML of a map section with the default settings, edited.
QString Section(const std::function<void(TMapSectionSettings&)>& Edit)
{
    TCoverConfig Cover(QString(), ctMapSection);
    Edit(*Cover.MapSection);
    // The settings travel as XML, so an edit reaches the renderer only if it survives being
    // written and read again.
    return Cover.GetAsXML();
}

// Codecs over the imaging layer, as the program registers them at start-up.
class TImagingCodec : public TKorGraphicCodec {
public:
    TImagingCodec(Guid Format, QString Extensions, QByteArray Signature, QString Mime)
        : Format(Format), Extensions(std::move(Extensions)), Signature(std::move(Signature)), Mime(std::move(Mime))
    {
    }
    bool CanRead(TStream* Stream) const override
    {
        // Too few remaining bytes cannot hold the signature, so nothing is read and the position
        // stays where it was.
        if (!Stream || Stream->Size() - Stream->Position() < Signature.size())
            return false;
        const int64_t At = Stream->Position();
        QByteArray Head(Signature.size(), '\0');
        Stream->ReadBuffer(Head.data(), Head.size());
        // The check must not use up any bytes: another codec or LoadImage has to start at the same
        // place.
        Stream->SetPosition(At);
        return Head == Signature;
    }
    uint32_t GetFlags() const override { return KorCodecEncoder | KorCodecDecoder | KorCodecBitmap; }
    void GetInfo(TKorGraphicCodecInfo& Info) const override
    {
        Info.Clsid = Info.FormatID = Format;
        Info.CodecName = Mime;
        Info.FormatDescription = Mime;
        Info.FilenameExtension = Extensions;
        Info.Flags = GetFlags();
        Info.Version = 1;
        Info.CodecClass = this;
    }
    GpImage LoadImage(TStream* Stream, TKorImageInfo& Info, bool) const override
    {
        // Takes everything from the current position to the end, so the image has to be the last
        // thing in the stream.
        QByteArray Bytes(int(Stream->Size() - Stream->Position()), '\0');
        Stream->ReadBuffer(Bytes.data(), Bytes.size());
        GpImage Image;
        CheckGdipStatus(platform::imaging::CreateBitmapFromBytes(Bytes, Image));
        GetImageInfo(Image, Info);
        return Image;
    }
    // Nothing is left to do, because LoadImage has already read and decoded all the bytes.
    bool CompleteLoad(TKorGraphic*, TStream*) const override { return true; }
    bool Save(TKorGraphic* Graphic, TStream* Stream, const TKorSaveParams&) const override
    {
        Guid Clsid;
        // A negative result means that no encoder handles the MIME type. Clsid is then of no use,
        // and status 1 goes to the same check that handles imaging failures.
        if (GetEncoderClsid(Mime, Clsid) < 0)
            CheckGdipStatus(1);
        // The image is encoded in memory first, so the status is checked before a single byte goes
        // to the stream.
        QByteArray Bytes;
        CheckGdipStatus(platform::imaging::SaveImageToBytes(Graphic->ImageHandle(), Clsid, nullptr, Bytes));
        Stream->WriteBuffer(Bytes.constData(), Bytes.size());
        return true;
    }

private:
    Guid Format;
    QString Extensions;
    // The leading bytes that CanRead compares; their number is also the least a stream must still
    // hold.
    QByteArray Signature;
    // Serves as the codec's name and description, and as the key by which Save finds the encoder.
    QString Mime;
};

// Can be called from every test, since the once flag lets the registration run a single time per
// process. The codecs are static because the manager is given their addresses, which must stay
// valid after the lambda has returned.
void RegisterCodecs()
{
    static std::once_flag Once;
    std::call_once(Once, [] {
        static TImagingCodec Jpeg(ImageFormatJPEG, QStringLiteral("*.jpg;*.jpeg"), QByteArray("\xFF\xD8", 2),
                                  QStringLiteral("image/jpeg"));
        static TImagingCodec Png(ImageFormatPNG, QStringLiteral("*.png"), QByteArray("\x89PNG"),
                                 QStringLiteral("image/png"));
        TKorGraphicManager::Lock();
        GetKorGraphicManager()->RegisterCodec(&Jpeg);
        GetKorGraphicManager()->RegisterCodec(&Png);
        TKorGraphicManager::Unlock();
    });
}

// Rows of the page that hold any dark pixel.
QPair<int, int> DarkRows(const QImage& Image, int From, int To)
{
    // -1 stands for no dark row, so a blank range gives {-1, -1} and fails the lower limits its
    // callers check.
    int First = -1, Last = -1;
    // From is included and To is not, so the ranges 0 to 675 and 675 to 1350 share no row. Every
    // second column is sampled, and one dark pixel settles a row.
    for (int y = From; y < To; ++y)
        for (int x = 0; x < Image.width(); x += 2)
            if (qGray(Image.pixel(x, y)) < 128) {
                if (First < 0)
                    First = y;
                Last = y;
                break;
            }
    return {First, Last};
}

// An album with a route, a map section at index 2 among pictures, and global maps; the
// fake converter maps one degree to 100 map pixels, west 10, north 50.
class MapSectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterCodecs();
        Library.Converter->West = 10;
        Library.Converter->North = 50;
        Library.Converter->PixelsPerDegree = 100;
        // The fake reports the view's corner at map pixel (0, 0), so view and map pixels coincide
        // as long as the scale is 1.
        Library.Converter->AnswerPosX = 0;
        Library.Converter->AnswerPosY = 0;
        Album = ComPtr<TFakeAlbum>(new TFakeAlbum);
        Composition = ComPtr<TFakeComposition>(new TFakeComposition);
        Cache = ComPtr<TThumbCache>(new TThumbCache);
        // The Alps map lies wholly within the world map. Where a test lets the area decide, it
        // expects this smaller one, Global[0].
        Global = {TFakeMapEntry::Make(QStringLiteral("/karten/Alpen.kor"), Box(10, 46, 14, 50)),
                  TFakeMapEntry::Make(QStringLiteral("/karten/Welt.kor"), Box(-180, -90, 180, 90))};
        Route = Guid::Create();
        // Points are latitude, then longitude. The second one lands at x = (11 - 10) * 100 = 100
        // and y = (50 - 49) * 100 = 100.
        Album->AddRoute(1, Route)->Waypoints->Points = {{49.5, 10.5}, {49.0, 11.0}, {48.5, 12.0}};
        // By the same rule picture 101 lies at (80, 80) and 102 at (160, 120), both in project 7.
        // Picture 103 has neither a position nor a thumbnail.
        Album->AddPicture(101, Variant(49.2), Variant(10.8), 7);
        Album->AddPicture(102, Variant(48.8), Variant(11.6), 7);
        Album->AddPicture(103, Variant::Null(), Variant::Null(), 0);
        Cache->Put(101, 60, 40, qRgb(30, 90, 200));
        Cache->Put(102, 40, 60, qRgb(200, 120, 30));
    }
    // Renders the section standing at Index in the composition. Params comes back with the
    // converter used, and the result is empty if the XML does not describe a map section.
    std::unique_ptr<TKorGraphic> Render(const QString& Xml, int Index, TConvertParams& Params, int Width = 400,
                                        int Height = 300)
    {
        // Held by the fixture and not by a local, because rendering can change the settings and
        // tests read them back, as with PreferProjectMap. Each call replaces the previous
        // configuration.
        Config = std::make_unique<TCoverConfig>(Xml, ctMapSection);
        return RenderMapSection(*Config, Album.Get(), Composition.Get(), Index, Width, Height, 96, Params, 1,
                                Cache.Get(), &Global, &AlbumMaps);
    }
    // Gives tests of single steps the same album, cache, map lists and 96 dpi that Render uses.
    // The members are filled by position, so their order matters, and the pointers are borrowed
    // from the fixture.
    TMapSectionContext Context()
    {
        return TMapSectionContext{Album.Get(), Composition.Get(), 96, 1, Cache.Get(), &Global, &AlbumMaps};
    }

    TFakeMapLibrary Library;
    // Boxes holds, by map id, the area that an album map reports as its bounding box.
    TFakeEntryFactory Factory;
    ComPtr<TFakeAlbum> Album;
    ComPtr<TFakeComposition> Composition;
    ComPtr<TThumbCache> Cache;
    TMapEntryList Global, AlbumMaps;
    Guid Route;
    std::unique_ptr<TCoverConfig> Config;
};

// Copies the interface list into a QList that can be compared with a literal. Items is used
// unchecked, so CollectSectionItems has to deliver a list even when it collects nothing.
QList<int> Collected(const TMapSectionContext& Context, const TMapSectionSettings& Settings, int Index)
{
    ComPtr<IOrvelaIntList> Items;
    CollectSectionItems(Context, Settings, Index, Items);
    QList<int> Result;
    for (int i = 0; i < Items->GetCount(); ++i)
        Result.append(Items->GetItem(i));
    return Result;
}

} // namespace

TEST(CoverPreviewTest, TextBandsWithAndWithoutImage)
{
    RegisterCodecs();
    TCoverConfig Cover;
    Cover.SetTitle(QStringLiteral("Sommer in Tirol"));
    Cover.SetDescription(QStringLiteral("Zwei Wochen"));
    TRecordingTarget Plain;
    DrawCoverPage(Cover, Plain, 1800, 1350);
    auto Texts = Plain.Of(QStringLiteral("Text"));
    ASSERT_EQ(Texts.size(), 2);
    EXPECT_EQ(Texts[0].Text, QStringLiteral("Sommer in Tirol"));
    EXPECT_TRUE(Texts[0].Bold);
    EXPECT_EQ(Texts[0].Font, QStringLiteral("Arial"));
    // The expected numbers are shares of the 1800 x 1350 page: 0.0833 of the height is 112.455,
    // 0.0833 of the width 149.94, 0.0556 of the height 75.06 and 0.3333 of the height 449.955.
    EXPECT_NEAR(Texts[0].FontSize, 112.455, 0.01);
    EXPECT_NEAR(Texts[0].RectF.X, 149.94, 0.01);
    EXPECT_NEAR(Texts[0].RectF.Y, 75.06, 0.01);
    EXPECT_NEAR(Texts[0].RectF.Height, 449.955, 0.01);
    EXPECT_EQ(Texts[0].Alignment, 1);
    EXPECT_EQ(Texts[0].LineAlignment, 2); // bottom
    EXPECT_FALSE(Texts[1].Bold);
    EXPECT_NEAR(Texts[1].RectF.Y, 675, 0.01);
    EXPECT_NEAR(Texts[1].RectF.Height, 599.94, 0.01);
    EXPECT_EQ(Texts[1].LineAlignment, 0); // top
    EXPECT_EQ(Texts[1].Color, 0xFF000000u);

    // An album picture is not drawn on a cover page: the texts keep the places without image.
    QTemporaryDir Dir;
    const QString ImageFile = Dir.filePath(QStringLiteral("titel.png"));
    QImage Image(400, 200, QImage::Format_RGB32);
    Image.fill(qRgb(40, 120, 60));
    ASSERT_TRUE(Image.save(ImageFile));
    // Assigned directly and not through SetImageFile, so a loadable file is named while the
    // content type says album picture. The content type alone keeps it off the page.
    Cover.ImageFile = ImageFile;
    Cover.SetContentType(ctPicture);
    TRecordingTarget Picture;
    DrawCoverPage(Cover, Picture, 1800, 1350);
    EXPECT_TRUE(Picture.Of(QStringLiteral("ImageF")).isEmpty());
    EXPECT_NEAR(Picture.Of(QStringLiteral("Text"))[1].RectF.Y, 675, 0.01);

    // The setter is enough to bring the image onto the page, although the content type was last
    // set to ctPicture. The texts make room: the title band shrinks from 449.955 to 262.44 and the
    // description moves down from 675 to 1012.5.
    Cover.SetImageFile(ImageFile);
    TRecordingTarget WithImage;
    DrawCoverPage(Cover, WithImage, 1800, 1350);
    Texts = WithImage.Of(QStringLiteral("Text"));
    EXPECT_NEAR(Texts[0].RectF.Height, 262.44, 0.01);
    EXPECT_NEAR(Texts[1].RectF.Y, 1012.5, 0.01);
    EXPECT_NEAR(Texts[1].RectF.Height, 262.44, 0.01);
    const auto Images = WithImage.Of(QStringLiteral("ImageF"));
    ASSERT_EQ(Images.size(), 1);
    // Fitted by height: s = 599.94 / 200.
    EXPECT_NEAR(Images[0].RectF.Height, 599.94, 0.01);
    // The image area is 1499.94 x 599.94. Fitting by width would give a scale of 3.75, by height
    // 2.9997, and the smaller one wins: 400 * 2.9997 = 1199.88. The remaining 300.06 is split
    // evenly, so x is 149.94 + 150.03 = 299.97.
    EXPECT_NEAR(Images[0].RectF.Width, 1199.88, 0.01);
    EXPECT_NEAR(Images[0].RectF.X, 149.94 + (1499.94 - 1199.88) / 2, 0.01);
    EXPECT_NEAR(Images[0].RectF.Y, 375.03, 0.01);

    // A file that does not load leaves the page without image.
    Cover.SetImageFile(Dir.filePath(QStringLiteral("fehlt.png")));
    TRecordingTarget Missing;
    DrawCoverPage(Cover, Missing, 1800, 1350);
    EXPECT_TRUE(Missing.Of(QStringLiteral("ImageF")).isEmpty());
    EXPECT_NEAR(Missing.Of(QStringLiteral("Text"))[0].RectF.Height, 449.955, 0.01);
}

TEST(CoverPreviewTest, RenderedPageIsWhiteWithTextInItsBands)
{
    TCoverConfig Cover;
    Cover.SetTitle(QStringLiteral("Sommer in Tirol"));
    Cover.SetDescription(QStringLiteral("Zwei Wochen zwischen Inn und Zillertal, mit Karte und Bildern."));
    const auto Page = RenderCoverPreview(Cover, 1800, 1350, 96, 96, 1);
    ASSERT_TRUE(Page);
    EXPECT_EQ(Page->GetWidth(), 1800);
    EXPECT_EQ(Page->GetHeight(), 1350);
    EXPECT_EQ(Page->GetPixelFormat(), PixelFormat24bppRGB);
    EXPECT_FLOAT_EQ(Page->GetHorizontalResolution(), 96);
    QImage Image;
    Page->AssignTo(Image);
    EXPECT_EQ(Image.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(Image.pixel(1799, 1349), qRgb(255, 255, 255));
    // Dark pixels only in the title band (bottom-aligned) and the description band (top-aligned).
    const auto Title = DarkRows(Image, 0, 675);
    const auto Body = DarkRows(Image, 675, 1350);
    // The title band runs from 75.06 to 525.015 and the description band from 675 to 1274.94; the
    // limits are these edges rounded outwards.
    EXPECT_GE(Title.first, 75);
    EXPECT_GT(Title.first, 300); // one line at the bottom of its band
    EXPECT_LE(Title.second, 526);
    EXPECT_GE(Body.first, 675);
    EXPECT_LT(Body.first, 720);
    EXPECT_LE(Body.second, 1275);
    EXPECT_TRUE(Image.save(PreviewFolder() + QStringLiteral("/cover-preview.png")));
}

TEST_F(MapSectionTest, CollectsItemsAsTheSettingsSay)
{
    // Seven items with the sole cover page at index 3. No map section is among them; the index
    // given to Collected says where one would stand.
    for (int i = 0; i < 7; ++i)
        Composition->Add(i == 3 ? citCoverPage : 101);
    TMapSectionSettings S;
    S.SetShowAllItems(false);
    // Three items are asked for, but after index 5 only 6 exists, so the range is cut at the end.
    // The negative count below looks backwards and is cut at the start in the same way.
    S.SetNextItems(3);
    EXPECT_EQ(Collected(Context(), S, 5), QList<int>{6});
    S.SetNextItems(-2);
    EXPECT_EQ(Collected(Context(), S, 1), QList<int>{0});
    S.SetNextItems(0);
    S.SetNextMapOrCover(true);
    EXPECT_EQ(Collected(Context(), S, 0), (QList<int>{1, 2})); // up to the cover page at 3
    S.SetShowAllItems(true);
    // The rule for the next map or cover is still on, so both rules add their items and index 6 is
    // in the list twice.
    EXPECT_EQ(Collected(Context(), S, 5).size(), 1 + 7); // 6, then all indexes
}

TEST_F(MapSectionTest, WrongContentTypeRendersNothing)
{
    Composition->Add(citMapSection);
    TConvertParams Params;
    // The configuration is created as a map section, but the content type in the XML decides: no
    // graphic comes back and the converter is never asked to draw.
    EXPECT_FALSE(Render(SectionXml(QString(), QStringLiteral("ContentType=\"1\"")), 0, Params));
    EXPECT_EQ(Library.Converter->DrawCalls, 0);
}

TEST_F(MapSectionTest, AreaFromPicturesAndCoversChoosesTheMap)
{
    Composition->Add(101);
    Composition->Add(citCoverPage, QStringLiteral("<Cover Version=\"1\"><General Latitude=\"47\" Longitude=\"13\" "
                                                  "ContentType=\"0\"/></Cover>"));
    Composition->Add(citMapSection);
    Composition->Add(102);
    TConvertParams Params;
    // The file name matches neither global map, so the choice falls back to the area.
    auto Graphic = Render(Section([](TMapSectionSettings& S) {
                              S.SetMapType(1);
                              S.SetMapFile(QStringLiteral("/KARTEN/nirgends.kor"));
                          }),
                          2, Params);
    ASSERT_TRUE(Graphic);
    EXPECT_EQ(Graphic->GetPixelFormat(), PixelFormat32bppARGB);
    // The pictures and the cover page span 10.8..13 east, 47..49.2 north: inside the Alps map.
    const TMapBox A = Library.Converter->DrawnArea;
    // West 10.8 and north 49.2 come from picture 101, east 13 and south 47 from the cover page.
    // Picture 102, at 48.8 north and 11.6 east, lies inside and changes nothing.
    EXPECT_DOUBLE_EQ(A.minX, 10.8);
    EXPECT_DOUBLE_EQ(A.maxX, 13);
    EXPECT_DOUBLE_EQ(A.minY, 47);
    EXPECT_DOUBLE_EQ(A.maxY, 49.2);
    EXPECT_EQ(static_cast<TFakeMapEntry*>(Global[0].Get())->MapObject->Index, 0);
    EXPECT_EQ(Params.Converter.Get(), static_cast<IMapConverter*>(Library.Converter.Get()));
}

TEST_F(MapSectionTest, PicturesOfTwoProjectsSwitchOffTheProjectMap)
{
    Album->AddMap(1);
    Album->AddProject(7)->MapIds->Add(1);
    Factory.Boxes[1] = Box(0, 0, 1, 1); // far from the pictures
    // Index 1 is picture 102, which moves to project 8 while 101 stays in project 7.
    static_cast<TFakePicture*>(Album->Pictures->at(1).Get())->ProjectId = 8;
    Composition->Add(101);
    Composition->Add(102);
    Composition->Add(citMapSection);
    TConvertParams Params;
    ASSERT_TRUE(Render(Section([](TMapSectionSettings& S) {
                           S.SetPreferProjectMap(true);
                           S.SetShowCompleteMap(true);
                       }),
                       2, Params));
    // Rendering writes its decision back into the settings, so a caller that reuses the
    // configuration finds the preference switched off.
    EXPECT_FALSE(Config->MapSection->PreferProjectMap);
    // Found by area (the Alps), and drawn whole.
    const TMapBox A = Library.Converter->DrawnArea;
    EXPECT_EQ(A.minX, 10);
    EXPECT_EQ(A.maxY, 50);

    // Pictures of one project take its map.
    static_cast<TFakePicture*>(Album->Pictures->at(1).Get())->ProjectId = 7;
    ASSERT_TRUE(Render(Section([](TMapSectionSettings& S) {
                           S.SetPreferProjectMap(true);
                           S.SetShowCompleteMap(true);
                       }),
                       2, Params));
    EXPECT_TRUE(Config->MapSection->PreferProjectMap);
    // The drawn area ends at 1, the edge of the project's map, although the pictures lie far
    // outside it: the preference goes before the area.
    EXPECT_EQ(Library.Converter->DrawnArea.maxX, 1);
}

TEST_F(MapSectionTest, SeriesRoutesAlbumMapsAndOffsets)
{
    // A series picture has its position itself and its project from its default child.
    TFakePicture* Series = Album->AddPicture(200, Variant(47.5), Variant(12.5), 0);
    Series->PicType = picMulti;
    Series->DefaultChild = 201;
    Album->AddPicture(201, Variant::Null(), Variant::Null(), 9);
    Composition->Add(200);
    TMapBox Area;
    // The box has to start out empty, so that the first picture sets its edges instead of widening
    // leftover values.
    MapBoxClear(Area);
    // -1 is the value before any picture has been seen; the null item further down turns the
    // project into 0.
    int ProjectId = -1;
    ExtendBoundsByPicture(Context(), Composition->GetItem(0).Get(), Area, ProjectId);
    EXPECT_EQ(ProjectId, 9);
    EXPECT_EQ(Area.minX, 12.5);
    ExtendBoundsByPicture(Context(), nullptr, Area, ProjectId);
    EXPECT_EQ(ProjectId, 0);

    TTrackPositions Points;
    ReadRoutePoints(Context(), Route, Points);
    ASSERT_EQ(Points.size(), 3);
    EXPECT_FLOAT_EQ(Points[2].Longitude, 12.0f);
    // An unknown route empties the list and does not leave the three points of the previous call
    // in it.
    ReadRoutePoints(Context(), Guid::Create(), Points);
    EXPECT_TRUE(Points.isEmpty());

    // An album map by its GUID; the sub-map index never below 0.
    TFakeMap* Map = Album->AddMap(3);
    Factory.Boxes[3] = Box(5, 5, 6, 6);
    TMapSectionSettings S;
    S.SetMapType(2);
    S.SetMapUuid(Map->Identifier);
    S.SetMapIndex(-3);
    ComPtr<IMapObject> Found;
    // The requested area lies inside the Alps map, so a result with minX 5 shows that the
    // identifier goes before the area.
    SelectSectionMap(Context(), S, Box(10, 47, 11, 48), 0, Found);
    ASSERT_TRUE(Found);
    TMapBox FoundBox;
    Found->BoundingBox(0, false, FoundBox);
    EXPECT_EQ(FoundBox.minX, 5);
    EXPECT_EQ(Found->Get_MapIndex(), 0);
    S.SetMapIndex(2);
    SelectSectionMap(Context(), S, Box(10, 47, 11, 48), 0, Found);
    EXPECT_EQ(Found->Get_MapIndex(), 2);

    // The margin in pixels: 5 mm at 96 dpi are 18.9, so 19.
    Composition->Add(citMapSection);
    TConvertParams Params;
    ASSERT_TRUE(Render(Section([](TMapSectionSettings& M) { M.SetAreaOffset(5); }), 1, Params));
    EXPECT_EQ(Library.Converter->DrawnOffsetPixels, 19);
    // Rounded to the nearest pixel: 96 / 25.4 = 3.78 gives 4.
    EXPECT_EQ(MillimetresToPixels(1, 96), 4);
    EXPECT_EQ(MillimetresToPixels(0, 300), 0);
}

TEST_F(MapSectionTest, RouteAndThumbnailsOnTheMap)
{
    Composition->Add(101);
    Composition->Add(102);
    Composition->Add(103);
    Composition->Add(citMapSection);
    // The view's top-left corner at map pixel (0, 0), one map pixel per view pixel: the
    // view shows 10..14 east, 47..50 north.
    TConvertParams Params;
    // Params is filled by hand because DrawSectionPictures is called directly, without a Render
    // before it.
    Params.Converter = Library.Converter;
    Params.MapScaleX = Params.MapScaleY = 1;
    TMapSectionSettings S;
    S.SetItemDrawStyle(1);
    S.SetThumbSize(10);      // 38 pixels at 96 dpi (37.8)
    S.SetThumbFrameWidth(1); // 4 pixels (3.78)
    ComPtr<IOrvelaIntList> Items;
    // Index 3, the section itself, is in the list too and has to be passed over when the pictures
    // are drawn.
    CollectSectionItems(Context(), S, 3, Items); // all four
    Cache->Thumbs.remove(102);
    // Latitude 30 gives y = (50 - 30) * 100 = 2000 in a view 300 high. The thumbnail is cached, so
    // the position alone keeps this picture out.
    Album->AddPicture(104, Variant(30.0), Variant(11.0)); // far outside the view
    Cache->Put(104, 10, 10, qRgb(0, 0, 0));
    Composition->Add(104);
    // The list was collected before this picture joined the composition, so its index is appended
    // by hand.
    Items->Add(4);
    TRecordingTarget Recorder;
    DrawSectionPictures(Context(), S, Items.Get(), Recorder, 400, 300, Params);
    const auto Images = Recorder.Of(QStringLiteral("ImageF"));
    ASSERT_EQ(Images.size(), 1); // 102 is not cached, 103 has no position, 104 is outside
    EXPECT_FLOAT_EQ(Images[0].RectF.Width, 38);
    EXPECT_FLOAT_EQ(Images[0].RectF.Height, 25); // 40 * 38 / 60 = 25.33
    // The thumbnail is centred on (80, 80). Half of the odd height 25 is not rounded, so y is
    // 67.5.
    EXPECT_FLOAT_EQ(Images[0].RectF.X, 80 - 19);
    EXPECT_FLOAT_EQ(Images[0].RectF.Y, 80 - 12.5f);
    const auto Frames = Recorder.Of(QStringLiteral("RectInset"));
    ASSERT_EQ(Frames.size(), 1);
    // The frame lies around the thumbnail and hides none of it: 4 pixels on each side make 46.
    EXPECT_FLOAT_EQ(Frames[0].RectF.Width, 38 + 8);
    EXPECT_FLOAT_EQ(Frames[0].Width, 4);
    EXPECT_EQ(Frames[0].Color, 0xFFFF0000u);
    EXPECT_EQ(Cache->Locks, 0);

    S.SetThumbFrameWidth(0);
    TRecordingTarget NoFrame;
    DrawSectionPictures(Context(), S, Items.Get(), NoFrame, 400, 300, Params);
    EXPECT_TRUE(NoFrame.Of(QStringLiteral("RectInset")).isEmpty());
    S.SetItemDrawStyle(2); // icons: nothing drawn
    TRecordingTarget Icons;
    DrawSectionPictures(Context(), S, Items.Get(), Icons, 400, 300, Params);
    EXPECT_TRUE(Icons.Calls.isEmpty());
}

TEST_F(MapSectionTest, RouteOpacityAndPictureForPeople)
{
    Composition->Add(101);
    Composition->Add(102);
    Composition->Add(citMapSection);
    TConvertParams Params;
    // One view pixel per map pixel: the fake answers the view's corner at map pixel (0, 0).
    auto Graphic = Render(Section([this](TMapSectionSettings& S) {
                              S.SetRoute(Route);
                              S.SetShowRouteComplete(true);
                              S.SetRouteWidth(1);
                              S.SetRouteOpacity(200);
                              S.SetRouteColor(0xFF0000FF);
                              S.SetItemDrawStyle(1);
                              S.SetThumbSize(15);
                          }),
                          2, Params, 400, 300);
    ASSERT_TRUE(Graphic);
    QImage Image;
    Graphic->AssignTo(Image);
    // The route passes through map pixel (100, 100) (49.0 N, 11.0 E) in blue with alpha 200.
    const QRgb OnRoute = Image.pixel(100, 100);
    // Alpha 200 leaves 55/255 of the map showing through, so red is at most about 55 and blue at
    // least about 200, whatever the map's colour.
    EXPECT_GT(qBlue(OnRoute), 150);
    EXPECT_LT(qRed(OnRoute), 100);
    // The thumbnail of picture 101 at (80, 80), blue-grey.
    EXPECT_EQ(Image.pixel(80, 80), qRgb(30, 90, 200));
    EXPECT_EQ(Cache->Locks, 0);
    EXPECT_TRUE(Image.save(PreviewFolder() + QStringLiteral("/map-section-preview.png")));

    // An invisible route leaves the map as it was without a route.
    auto Invisible = Render(Section([this](TMapSectionSettings& S) {
                                S.SetRoute(Route);
                                S.SetShowRouteComplete(true);
                                S.SetRouteWidth(1);
                                S.SetRouteOpacity(0);
                            }),
                            2, Params, 400, 300);
    // Apart from the route settings both renderings are configured alike, so a difference could
    // come only from the route.
    auto NoRoute = Render(Section([](TMapSectionSettings&) {}), 2, Params, 400, 300);
    ASSERT_TRUE(Invisible && NoRoute);
    QImage A, B;
    Invisible->AssignTo(A);
    NoRoute->AssignTo(B);
    EXPECT_TRUE(A == B);
}

TEST_F(MapSectionTest, PreviewEntriesOwnTheirFiles)
{
    Composition->Add(101);
    Composition->Add(103);
    Composition->Add(citCoverPage, QStringLiteral("<Cover Version=\"1\"><General Title=\"Titel\" "
                                                  "AudioFile=\"/musik/intro.mp3\" ContentType=\"0\"/></Cover>"));
    Composition->Add(citMapSection, Section([](TMapSectionSettings&) {}));
    TRecordingProgress Progress;
    TPreviewEntryList Entries;
    PreparePresentationPreview(&Progress, Album.Get(), &Global, Entries, Composition.Get(), 1, Cache.Get(),
                               &AlbumMaps);
    // The cache is opened for access once for the whole run, not once per picture, and a depth of
    // 0 shows that it was closed again.
    EXPECT_EQ(Cache->AccessCalls, 1);
    EXPECT_EQ(Cache->AccessDepth, 0);
    ASSERT_EQ(Entries.size(), 4u);
    EXPECT_EQ(Entries[0]->Id, 101);
    EXPECT_TRUE(Entries[0]->Picture);
    EXPECT_EQ(Entries[1]->Id, 103);
    EXPECT_FALSE(Entries[1]->Picture); // no position
    // A picture entry names no generated file, so there is nothing to delete when it goes.
    EXPECT_TRUE(Entries[0]->ImageFile.isEmpty());
    // Generated pages have no picture id and are numbered downwards from -1 in the order of the
    // composition.
    EXPECT_EQ(Entries[2]->Id, -1);
    EXPECT_EQ(Entries[2]->AudioFile, QStringLiteral("/musik/intro.mp3"));
    EXPECT_EQ(Entries[3]->Id, -2);
    QStringList Files;
    for (size_t i : {size_t(2), size_t(3)}) {
        const QString File = Entries[i]->ImageFile;
        ASSERT_TRUE(QFile::exists(File)) << File.toStdString();
        EXPECT_TRUE(File.endsWith(QStringLiteral(".jpg")));
        EXPECT_TRUE(QFileInfo(File).fileName().startsWith(QStringLiteral("OV")));
        QFile F(File);
        ASSERT_TRUE(F.open(QIODevice::ReadOnly));
        EXPECT_TRUE(F.read(3) == QByteArray("\xFF\xD8\xFF", 3)); // a JPEG
        // The names are copied, because the entries are gone by the time the files are looked for
        // again.
        Files << File;
    }
    EXPECT_EQ(QImage(Files[0]).size(), QSize(1800, 1350));
    // The opening must come in exactly this order; its last line sets bar 2 to the four items of
    // the composition.
    EXPECT_EQ(Progress.Log.mid(0, 8),
              (QStringList{"cancel 0", "caption Prepare", "bars 2 1", "max 1 2", "max 2 2", "text 1 Load pictures...",
                           "show", "max 2 4"}));
    EXPECT_TRUE(Progress.Log.contains(QStringLiteral("text 1 Prepare covers...")));
    EXPECT_TRUE(Progress.Log.contains(QStringLiteral("max 2 2")));
    // Destroying the entries deletes their files, so the list has to live as long as the pages are
    // needed.
    Entries.clear();
    for (const QString& File : Files)
        EXPECT_FALSE(QFile::exists(File)) << File.toStdString();
}

TEST(PreviewEntryTest, FileGoesWithTheEntryAndFailuresAreRaisedOnRequest)
{
    QTemporaryDir Dir;
    const QString File = Dir.filePath(QStringLiteral("OV1.jpg"));
    // The temporary QFile creates an empty file and closes it at the end of the statement, before
    // the entry deletes it.
    QFile(File).open(QIODevice::WriteOnly);
    {
        TPreviewEntry Entry;
        Entry.ImageFile = File;
    }
    EXPECT_FALSE(QFile::exists(File));

    // A file of the kernel's own cannot be deleted, not even by root.
    const QString Blocked = QStringLiteral("/proc/version");
    if (!QFileInfo(Blocked).isFile())
        GTEST_SKIP() << "no /proc here";
    auto Entry = std::make_unique<TPreviewEntry>();
    Entry->ImageFile = Blocked;
    // A deletion asked for directly reports its failure and keeps the name, so the entry still
    // knows its file.
    EXPECT_THROW(Entry->DeleteImageFile(), Exception);
    EXPECT_EQ(Entry->ImageFile, Blocked);
    // The name is still set, so the destructor meets the same failure again. It has to keep it to
    // itself, since an exception leaving a destructor would normally end the program.
    Entry.reset(); // does not raise
    EXPECT_TRUE(QFileInfo(Blocked).isFile());
}
