// "orvela.xml" of a mixed presentation, as a run writes it, against a golden file and
// xmllint: a cover and a map section, single pictures with and without a date, item
// settings at and off the defaults, a picture without thumbnail, one without image, one
// that is no longer in the album, and a series with its default member first; names with
// markup characters and characters beyond ISO-8859-1.

#include "SlideshowTestSupport.h"

using namespace slidetest;

namespace {

class DescriptionTest : public TSlideshowFixture {};

} // namespace

TEST_F(DescriptionTest, MixedPresentationAsTheGoldenFileAndWellFormed)
{
    // Partnachklamm without thumbnail, the unpositioned picture without image.
    FillCache({content.Positioned[2]}, {content.Unpositioned});
    composition->SetAttribute(QStringLiteral("Description"), Variant(QStringLiteral("Sommer & Berge <2024> \"Wetterstein\"")));
    Picture(content.Positioned[1])->SetAttribute(QStringLiteral("Title"), Variant(QStringLiteral("Eibsee ✝ Kreuz")));
    // A third, earliest member: the members go by date, the default one (the latest) first.
    {
        QImage image(60, 40, QImage::Format_RGB32);
        image.fill(qRgb(10, 20, 30));
        const QString source = albums.Path(QStringLiteral("quellen/Serie 3.jpg"));
        ASSERT_TRUE(testsupport::WritePicture(source, image));
        ComPtr<IOrvelaPicture> third = album->GetPictures()->Add(picSingle);
        third->SetImage(source, platform::imaging::ImageFormatJPEG.ToString(), WordTrue, WordFalse);
        third->SetAttribute(QStringLiteral("Title"), Variant(QStringLiteral("Serie 3")));
        third->SetAttribute(QStringLiteral("Date"), Variant::FromDate(45444 + 14 / 24.0));
        third->Complete();
        third->Unlock();
        ComPtr<TOrvelaIntList> ids = TOrvelaIntList::Create(false);
        ids->Add(third->GetId());
        Picture(content.Series)->AddChildren(ids.Get());
        host.Loader->Add(host.ThumbClass, third->GetId(), 90, 60);
        host.Loader->Add(host.PictureClass, third->GetId(), 900, 600);
    }
    Picture(content.Series)->SetDefaultChildId(content.SeriesMembers[0]);
    SetItemConfig(0, 0, 3);  // cover: its own transition
    SetItemConfig(1, 6, 0);  // the general time: no TransInt
    SetItemConfig(2, 12, 7); // its own time and transition
    SetItemConfig(5, 0, 4);  // map section
    composition->AddItem(99999); // a picture the album no longer has

    TGeneralConfig config;
    config.Interval = 6;
    config.TransType = tcNone;
    config.StartScreen = ssThumbnails;
    ComPtr<TOutput> output = MakeOutput(config);
    const QString folder = Preview(*output);
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(albums.Dialogs.Asked.isEmpty()) << qPrintable(albums.Dialogs.Asked.join(u'\n'));

    const QString file = folder + QStringLiteral("/orvela.xml");
    const QByteArray written = ReadFile(file);
    const QString golden = testsupport::FixtureDir() + QStringLiteral("/golden/orvela_mixed.xml");
    if (qEnvironmentVariableIsSet("SLIDESHOW_WRITE_GOLDEN"))
        WriteFile(golden, written);
    EXPECT_EQ(written.toStdString(), ReadFile(golden).toStdString());
    // Only characters beyond ISO-8859-1 are references; the others are the file's bytes.
    EXPECT_TRUE(written.contains("Eibsee &#10013; Kreuz"));
    EXPECT_TRUE(written.contains("H\xFCtte ohne Ort"));

    if (!Have("xmllint"))
        GTEST_SKIP() << "xmllint not installed (scripts/install-deps)";
    const TToolRun lint = RunTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file});
    EXPECT_EQ(lint.Exit, 0) << lint.Err.toStdString();
}
