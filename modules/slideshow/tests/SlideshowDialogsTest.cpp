// The slideshow's dialogs: the general settings dialog on a kit presentation (its defaults,
// the display time, the map page, the design preview), the item dialog walking through
// the items, the thumbnail button and the preview window, and the module opening them as
// the host calls it. FOTARIUM_SCREENSHOT_DIR set: the pages and the item dialog are saved
// there as PNGs.

#include "SlideshowTestSupport.h"

#include "common/graphics/KorGraphics.h"
#include "common/presentation/OrvelinaTemplate.h"
#include "controls/skin/KorSkinedControls.h"
#include "modules/frame/ModuleDialogService.h"
#include "modules/frame/tests/kit/KitModal.h"
#include "modules/slideshow/FlashPreviewForm.h"
#include "modules/slideshow/GeneralConfigDlg.h"
#include "modules/slideshow/ItemConfigDlg.h"
#include "modules/slideshow/SlideshowModule.h"
#include "model/tests/support/GeoFakes.h"
#include "model/widgets/StructureDlg.h"
#include "platform/zip/ZipArchive.h"
#include "controls/burn/BurnerLib.h"
#include "kartiva/mapintf/tests/KartivaMapStubs.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using namespace slidetest;

namespace {

// The format has no transparency, so the colour given is the colour a later pixel check finds.
QImage Solid(int Width, int Height, QRgb Colour)
{
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(Colour);
    return image;
}

// Encodes the picture in memory, so that it can go into a template archive as an entry without a
// file on disk.
QByteArray Png(const QImage& Image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    Image.save(&buffer, "PNG");
    return data;
}

// Two scales: one whose sub-maps 0 to 2 have a year each from 2000 on, one whose sub-maps
// 3 and 4 have no dates.
class TScaledMapConfig : public TStubMapConfig {
public:
    bool MultiMapConfig(Variant& Result) override
    {
        // Bounds are inclusive: two rows, one for each scale, with three columns for the scale's
        // number, its name and the array of its sub-maps. Each sub-map is again an array of begin,
        // end and number.
        SafeArray table = SafeArray::Create2(VT_VARIANT, 0, 1, 0, 2);
        SafeArray dated = SafeArray::Create1(VT_VARIANT, 0, 2);
        for (int k = 0; k < 3; ++k) {
            SafeArray entry = SafeArray::Create1(VT_VARIANT, 0, 2);
            // Dates count days, and 36526 is 1 January 2000. Sub-map 0 runs from 36526 to 36891
            // and sub-map 1 from 36892 to 37257, so the periods follow one another without a gap
            // or an overlap.
            entry.Put({0}, Variant::FromDate(36526 + 366 * k));
            entry.Put({1}, Variant::FromDate(36526 + 366 * k + 365));
            entry.Put({2}, Variant(int32_t(k)));
            dated.Put({k}, Variant(std::move(entry)));
        }
        SafeArray undated = SafeArray::Create1(VT_VARIANT, 0, 1);
        for (int k = 0; k < 2; ++k) {
            SafeArray entry = SafeArray::Create1(VT_VARIANT, 0, 2);
            entry.Put({0}, Variant());
            entry.Put({1}, Variant());
            // The numbers go on from the first scale, so in this scale a sub-map's number differs
            // from its row: row 0 is sub-map 3. A mix-up of the two would show in the map page
            // test.
            entry.Put({2}, Variant(int32_t(3 + k)));
            undated.Put({k}, Variant(std::move(entry)));
        }
        table.Put({0, 0}, Variant(int32_t(25000)));
        table.Put({0, 1}, Variant(QStringLiteral("Jahre")));
        table.Put({0, 2}, Variant(std::move(dated)));
        table.Put({1, 0}, Variant(int32_t(1500000)));
        // The name is left empty so that the list has to show the bare scale.
        table.Put({1, 1}, Variant(QString()));
        table.Put({1, 2}, Variant(std::move(undated)));
        Result = Variant(std::move(table));
        return true;
    }
};

class TScaledMapEntry : public TFakeMapEntry {
public:
    TScaledMapEntry() : TFakeMapEntry(QStringLiteral("/karten/Wetterstein.kmx"), TMapBox{10.8, 47.3, 11.3, 47.6}) {}
    ComPtr<IMapConfig> GetMapConfig() override { return Config; }
    QString GetName() override { return QStringLiteral("Wetterstein"); }
    // One object for the life of the entry, so that repeated calls of GetMapConfig answer with the
    // same configuration.
    ComPtr<TScaledMapConfig> Config{new TScaledMapConfig()};
};

// A player that records what the preview window asks of it.
class TRecordingPlayer : public IMoviePlayer {
public:
    // The widget belongs to its parent and is not deleted here. The log is held by reference, so
    // the list of the test has to outlive the player.
    TRecordingPlayer(QWidget* Parent, QStringList& Log) : widget_(new QWidget(Parent)), log_(Log) {}
    QWidget* Widget() override { return widget_; }
    void LoadMovie(int Layer, const QString& FileName) override
    {
        // Logs the bare file name, since the folder differs from run to run, and whether the file
        // exists at this moment. The latter shows that the package was still there when the player
        // got it.
        log_ << QStringLiteral("load %1 %2 %3").arg(Layer).arg(QFileInfo(FileName).fileName()).arg(QFileInfo::exists(FileName) ? "true" : "false");
    }
    void Rewind() override { log_ << QStringLiteral("rewind"); }
    void Stop() override { log_ << QStringLiteral("stop"); }

private:
    QWidget* widget_;
    QStringList& log_;
};

// SetUp gives the host a module and three design templates. GeneralDialog and ItemDialog build the
// dialogs directly, for tests of their controls, while the module tests go through host and answer
// the modal window. Both ways store into the composition, from which Stored reads the general
// settings back.
class SlideshowDialogsTest : public TSlideshowFixture {
protected:
    void SetUp() override
    {
        TSlideshowFixture::SetUp();
        FillCache();
        module = ComPtr<TSlideshowModule>(new TSlideshowModule());
        host.Drive(module.Get());
        // Three designs for three cases: "Klein" has a real preview of 200 by 100, the preview
        // entry of "Gross" is no picture, and mode 7 of "Anders" is none the slideshow offers.
        sommer = Template(QStringLiteral("sommer.ovt"), QStringLiteral("Sommer"),
                          {{QStringLiteral("1"), QStringLiteral("Klein"), QStringLiteral("klein.png")},
                           {QStringLiteral("3"), QStringLiteral("Gross"), QStringLiteral("gross.png")},
                           {QStringLiteral("7"), QStringLiteral("Anders"), QString()}},
                          {{QStringLiteral("klein.png"), Png(Solid(200, 100, qRgb(250, 200, 0)))},
                           {QStringLiteral("gross.png"), QByteArray("kein Bild")}});
        // The manifest names a preview picture that the archive does not hold.
        winter = Template(QStringLiteral("winter.ovt"), QStringLiteral("Winter"),
                          {{QStringLiteral("2"), QStringLiteral("Mittel"), QStringLiteral("fehlt.png")}}, {});
        // The single design has family 4, so this template must not be offered. It is added to the
        // host first, so a dialog that failed to filter would show it on top.
        buch = Template(QStringLiteral("buch.ovt"), QStringLiteral("Buch"),
                        {{QStringLiteral("1"), QStringLiteral("Seite"), QString(), 4}}, {});
        for (const QString& t : {buch, sommer, winter})
            host.Templates->Add(TOrvelinaTemplate::Create(t).Get());
    }
    void TearDown() override
    {
        // The factory is global and may hold a reference to a list local to the test that set it.
        // Left in place it would also give the next test a player it does not expect.
        SetMoviePlayerFactory({});
        TSlideshowFixture::TearDown();
    }

    struct TDesign {
        QString Mode, Name, Preview;
        int Family = 1;
    };
    // Like its namesake in the package tests, but each design uses the same source, ov_ds.swf,
    // which is added here. Preview names are not checked against the entries, so a test can name a
    // picture that is lacking.
    QString Template(const QString& FileName, const QString& Name, const QList<TDesign>& Designs,
                     const QList<QPair<QString, QByteArray>>& Entries)
    {
        QString manifest = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<template name=\"%1\">\n").arg(Name);
        for (const TDesign& d : Designs)
            manifest += QStringLiteral("  <design family=\"%1\" mode=\"%2\" name=\"%3\" source=\"ov_ds.swf\" preview-image=\"%4\"/>\n")
                            .arg(d.Family)
                            .arg(d.Mode, d.Name, d.Preview);
        manifest += QStringLiteral("</template>\n");
        const QString file = templates_.filePath(FileName);
        platform::zip::ZipWriter w(file);
        w.AddData(QStringLiteral("tmps"), manifest.toUtf8());
        w.AddData(QStringLiteral("ov_ds.swf"), QByteArray("FWS"));
        for (const auto& [entry, data] : Entries)
            w.AddData(entry, data);
        w.Close();
        return file;
    }

    // The general dialog as the module fills it, activated without being shown.
    std::unique_ptr<TDlgGeneralConfig> GeneralDialog(int Page = gpDesign)
    {
        auto d = std::make_unique<TDlgGeneralConfig>(nullptr, nullptr);
        d->SetModule(module.Get());
        d->SetDatabase(album.Get());
        d->SetComposition(composition.Get());
        d->SetTemplates(InterfacesOf<IOrvelinaTemplate>(host.Templates.Get()));
        d->SetGlobalMaps({ComPtr<IMapEntry>(map)});
        d->SetImageLists(host.Shared());
        // Lets OK write into the composition, which is where Stored looks.
        d->SetSaveOnOk(true);
        d->SetPage(Page);
        // Called after the setters, as it fills the controls from what they handed over. The tests
        // read the controls straight away.
        d->FormActivate();
        return d;
    }
    // Takes the item by its position in the composition. The callback stands for the album window,
    // without which the walking buttons stay disabled.
    std::unique_ptr<TDlgItemConfig> ItemDialog(int Position)
    {
        auto d = std::make_unique<TDlgItemConfig>(nullptr, nullptr);
        d->SetComposition(composition.Get());
        d->SetItem(composition->GetItem(Position).Get());
        d->SetCallback(host.Callback.Get());
        d->SetObjectLoader(host.Loader.Get(), host.ThumbClass);
        d->SetImageLists(host.Shared());
        d->FormActivate();
        return d;
    }
    // Decodes the text kept in the composition, so a test sees what was really stored and not what
    // the dialog holds.
    TGeneralConfig Stored() { return DecodeGeneralConfig(composition->GetConfig(SlideshowModuleId)); }
    void Screenshot(QWidget* Window, const QString& Name)
    {
        const QString dir = qEnvironmentVariable("FOTARIUM_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        // The window has to be shown and its events handled first, so that layout and painting are
        // done before it is grabbed.
        Window->show();
        QApplication::processEvents();
        EXPECT_TRUE(Window->grab().save(QDir(dir).filePath(Name)));
    }

    QTemporaryDir templates_;
    QString sommer, winter, buch;
    ComPtr<TScaledMapEntry> map{new TScaledMapEntry()};
    ComPtr<TSlideshowModule> module;
};

} // namespace

TEST_F(SlideshowDialogsTest, AFreshPresentationShowsTheDefaults)
{
    auto d = GeneralDialog();
    EXPECT_EQ(d->CurrentPage(), gpDesign);
    EXPECT_TRUE(d->pnDesignOptions->isVisibleTo(d.get()));
    // Only templates with a slideshow design are offered; of those the slideshow's modes.
    EXPECT_EQ(d->cbDesignTemplate->count(), 2);
    EXPECT_EQ(d->cbDesignTemplate->currentText(), QStringLiteral("Sommer"));
    EXPECT_EQ(d->cbTemplate->count(), 2);
    EXPECT_EQ(d->cbTemplate->currentText(), QStringLiteral("Klein"));
    EXPECT_EQ(d->sliderQuality->value(), 80);
    EXPECT_EQ(d->lblJpegQuality->text(), QStringLiteral("JPEG quality factor: 80 %"));
    EXPECT_TRUE(d->rbScreenDiashow->isChecked());
    EXPECT_FALSE(d->rbScreenMap->isHidden());
    EXPECT_TRUE(d->pnMap->isVisibleTo(d->pnMapOptions));
    EXPECT_EQ(d->cbInterval->currentText(), QStringLiteral("5"));
    // The transition table has 13 rows, of which 12 are offered here. Code 0 reads "Random
    // Selection" in this dialog, while the item dialog shows the same code as "Default".
    EXPECT_EQ(d->cbTransition->count(), 12);
    EXPECT_EQ(d->cbTransition->currentText(), QStringLiteral("Random Selection"));
    EXPECT_TRUE(d->chkNotUseAudio->isChecked());
    EXPECT_EQ(d->cbMapKarte->currentText(), QStringLiteral("Automatic"));
    // Automatic, the one global map handed over by GeneralDialog, and Project.
    EXPECT_EQ(d->cbMapKarte->count(), 3);
    EXPECT_EQ(d->cbMapKarte->itemText(2), QStringLiteral("Project"));
    EXPECT_FALSE(d->chkMap->isChecked());
    EXPECT_FALSE(d->rbAudio->isVisibleTo(d.get()));
    EXPECT_FALSE(d->chkProjector->isEnabled());
    EXPECT_FALSE(d->chkProjector->toolTip().isEmpty());
    // The previews: the random transition's still picture, the variant's picture.
    EXPECT_EQ(d->pnBlendPreview->Movie(), nullptr);
    EXPECT_FALSE(d->pnBlendPreview->Still().isNull());
    EXPECT_EQ(d->pnPreview->Picture().size(), QSize(200, 100));
    // A margin of 2 leaves 173 by 125. At the full width of 173 the picture is 86 high, rounded
    // down from 86.5, and the 39 rows left over put its top at 2 + 19 = 21.
    EXPECT_EQ(TDesignPreview::PictureRect(QSize(177, 129), QSize(200, 100)), QRect(2, 21, 173, 86));

    // Reads the settings from the controls without storing them. The design shown first counts as
    // chosen, although the user touched nothing.
    const TGeneralConfig c = d->CollectConfig();
    EXPECT_EQ(c.DesignTemplate, sommer);
    EXPECT_EQ(c.DesignMode, QStringLiteral("1"));
    EXPECT_EQ(c.DesignName, QStringLiteral("Klein"));
}

TEST_F(SlideshowDialogsTest, ChangesWriteTheirFieldsAndOkStoresThem)
{
    auto d = GeneralDialog();
    d->sliderQuality->setValue(55);
    d->cbTransition->setCurrentIndex(d->cbTransition->findText(QStringLiteral("Mask - star from center")));
    // A named transition has a moving preview, unlike the random one, which shows a still picture
    // and no movie.
    ASSERT_NE(d->pnBlendPreview->Movie(), nullptr);
    EXPECT_TRUE(d->pnBlendPreview->Movie()->isValid());
    EXPECT_GT(d->pnBlendPreview->Movie()->frameCount(), 2);
    d->rbScreenThumbnail->setChecked(true);
    d->chkIgnoreElementSettingsAudio->setChecked(true);
    d->chkExportOriginal->setChecked(true);
    d->rbAudioItem->setChecked(true);
    // Another template refills the list of variants, so the variant has to be chosen after the
    // template; going back to index 0 below means choosing it anew.
    d->cbDesignTemplate->setCurrentIndex(1);
    EXPECT_EQ(d->cbTemplate->currentText(), QStringLiteral("Mittel"));
    // A preview entry the archive lacks: no picture, and the dialog goes on.
    EXPECT_TRUE(d->pnPreview->Picture().isNull());
    d->cbDesignTemplate->setCurrentIndex(0);
    d->cbTemplate->setCurrentIndex(1);
    // An entry that holds no picture: no picture either.
    EXPECT_TRUE(d->pnPreview->Picture().isNull());
    d->OkClick();
    const TGeneralConfig s = Stored();
    EXPECT_EQ(s.JpegQuality, 55);
    // The stored number is the table's code and not a row: this transition has code 8 but stands
    // at index 10 of the table.
    EXPECT_EQ(s.TransType, 8);
    EXPECT_EQ(s.StartScreen, ssThumbnails);
    EXPECT_TRUE(s.IgnoreItemAudio);
    EXPECT_TRUE(s.ExportOriginal);
    EXPECT_EQ(s.AudioMode, amItemFiles);
    EXPECT_EQ(s.DesignTemplate, sommer);
    EXPECT_EQ(s.DesignMode, QStringLiteral("3"));
    EXPECT_EQ(s.DesignName, QStringLiteral("Gross"));

    // Shown again, the stored settings come back.
    auto again = GeneralDialog();
    EXPECT_EQ(again->sliderQuality->value(), 55);
    EXPECT_EQ(again->cbTransition->currentText(), QStringLiteral("Mask - star from center"));
    EXPECT_TRUE(again->rbScreenThumbnail->isChecked());
    EXPECT_TRUE(again->rbAudioItem->isChecked());
    EXPECT_EQ(again->cbTemplate->currentText(), QStringLiteral("Gross"));
}

TEST_F(SlideshowDialogsTest, TheDisplayTimeTakesDigitsOnlyAndAnEmptiedTimeStoresZero)
{
    auto d = GeneralDialog(gpProcess);
    // The keys below go to the edit field as real key events, so the dialog is shown for this
    // test.
    d->show();
    QLineEdit* edit = d->cbInterval->lineEdit();
    edit->selectAll();
    // The letters are dropped one by one while the digits stay, and the configuration follows the
    // text at once.
    QTest::keyClicks(edit, QStringLiteral("1x2y"));
    EXPECT_EQ(edit->text(), QStringLiteral("12"));
    EXPECT_EQ(d->Config.Interval, 12);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // Here the box and the configuration part: an emptied box shows 5 again, but 0 is kept, stored
    // and written to the package. A change that read the value back from the box would store 5.
    EXPECT_EQ(d->Config.Interval, 0);
    EXPECT_EQ(d->cbInterval->currentText(), QStringLiteral("5"));
    d->OkClick();
    EXPECT_EQ(Stored().Interval, 0);

    ComPtr<TOutput> output = MakeOutput(Stored());
    const QString folder = Preview(*output);
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(ReadFile(folder + QStringLiteral("/orvela.xml")).contains("TransInt=\"0\""));
    // A stored 0 is shown as 5, too, so opening the dialog does not reveal the difference.
    EXPECT_EQ(GeneralDialog()->cbInterval->currentText(), QStringLiteral("5"));
}

TEST_F(SlideshowDialogsTest, TheMapPageListsScalesAndPeriodsAndSetsTheMapMode)
{
    auto d = GeneralDialog(gpMap);
    d->cbMapKarte->setCurrentIndex(1);
    EXPECT_TRUE(d->chkMap->isChecked());
    ASSERT_EQ(d->cbMapScale->count(), 2);
    // The number is formatted with the locale of the machine, as its separators differ; a fixed
    // text would fail elsewhere.
    EXPECT_EQ(d->cbMapScale->itemText(0), QStringLiteral("Jahre (1:%1)").arg(QLocale().toString(25000)));
    EXPECT_EQ(d->cbMapScale->itemText(1), QStringLiteral("1:%1").arg(QLocale().toString(1500000)));
    ASSERT_EQ(d->cbMapRangeStart->count(), 3);
    EXPECT_TRUE(d->cbMapRangeStart->itemText(0).startsWith(u'('));
    EXPECT_EQ(d->cbMapRangeStart->currentIndex(), 0);
    // A newly chosen scale spans its whole range: the start on its first sub-map, the end on its
    // last.
    EXPECT_EQ(d->cbMapRangeEnd->currentIndex(), 2);
    EXPECT_EQ(d->Config.MapKind, mkGlobalMap);
    EXPECT_EQ(d->Config.MapFile, QStringLiteral("/karten/Wetterstein.kmx"));
    EXPECT_EQ(d->Config.MapFirst, 0);
    EXPECT_EQ(d->Config.MapLast, 2);
    EXPECT_EQ(d->Config.MapMode, mmPeriodMaps);

    d->cbMapRangeEnd->setCurrentIndex(0);
    EXPECT_EQ(d->Config.MapLast, 0);
    // The map mode follows from the two ends. From 0 to 2 there are several maps, one for each
    // period; with both ends on 0 a single map is left.
    EXPECT_EQ(d->Config.MapMode, mmOneMap);

    d->cbMapScale->setCurrentIndex(1);
    ASSERT_EQ(d->cbMapRangeStart->count(), 2);
    EXPECT_EQ(d->cbMapRangeStart->itemText(0), QString());
    EXPECT_EQ(d->cbMapRangeEnd->itemText(1), QString());
    // The sub-map's number is stored and not its row in the list, so the first row of the second
    // scale gives 3 and the second gives 4.
    EXPECT_EQ(d->Config.MapFirst, 3);
    EXPECT_EQ(d->Config.MapLast, 4);
    EXPECT_EQ(d->Config.MapMode, mmPeriodMaps);
    d->OkClick();

    // Shown again: the map, the scale that holds the first sub-map and both ends.
    auto again = GeneralDialog(gpMap);
    EXPECT_EQ(again->cbMapKarte->currentIndex(), 1);
    // The scale itself is found again through the first sub-map: 3 belongs to the second scale,
    // where 3 and 4 are rows 0 and 1.
    EXPECT_EQ(again->cbMapScale->currentIndex(), 1);
    EXPECT_EQ(again->cbMapRangeStart->currentIndex(), 0);
    EXPECT_EQ(again->cbMapRangeEnd->currentIndex(), 1);
}

TEST_F(SlideshowDialogsTest, AProjectThatIsNotChosenOrNotThereGivesTheAutomaticMap)
{
    TGeneralConfig stored;
    stored.MapKind = mkProjectMap;
    // Newly made GUIDs belong to no project, so the stored choice cannot be found and the page
    // shows Automatic.
    stored.ProjectUuid = Guid::Create();
    stored.MapUuid = Guid::Create();
    composition->SetConfig(SlideshowModuleId, EncodeGeneralConfig(stored));
    auto d = GeneralDialog(gpMap);
    EXPECT_EQ(d->cbMapKarte->currentText(), QStringLiteral("Automatic"));
    QString caption;
    // The hook takes the place of the modal project dialog, notes its title and answers as Cancel
    // would. It refers to a local variable and is global, so it is taken back right after the one
    // call.
    StructureDlgRunner() = [&caption](TStructureDlg& Form) {
        caption = Form.windowTitle();
        return int(QDialog::Rejected);
    };
    // Project is the last entry, however many global maps stand before it.
    d->cbMapKarte->setCurrentIndex(d->cbMapKarte->count() - 1);
    StructureDlgRunner() = nullptr;
    EXPECT_EQ(caption, QStringLiteral("Select project or map"));
    EXPECT_EQ(d->cbMapKarte->currentText(), QStringLiteral("Automatic"));
    EXPECT_EQ(d->Config.MapKind, mkAutomatic);
    // Picking an entry checks the use of the map, and refusing the project does not undo that;
    // just the kind falls back to automatic.
    EXPECT_TRUE(d->chkMap->isChecked());
}

TEST_F(SlideshowDialogsTest, MapViewChecksUseMapAndWithoutTheMapReloadsAsSlideshow)
{
    auto d = GeneralDialog(gpProcess);
    d->rbScreenMap->setChecked(true);
    EXPECT_TRUE(d->chkMap->isChecked());
    EXPECT_EQ(d->Config.StartScreen, ssMap);
    d->chkMap->setChecked(false);
    // Switching the map off moves the radio button to the slideshow, while the configuration keeps
    // the map view. It is stored that way, and the dialog opened again shows the slideshow because
    // the map is not in use.
    EXPECT_EQ(d->Config.StartScreen, ssMap);
    EXPECT_FALSE(d->Config.UseMap);
    EXPECT_TRUE(d->rbScreenDiashow->isChecked());
    d->OkClick();
    EXPECT_EQ(Stored().StartScreen, ssMap);
    auto again = GeneralDialog(gpProcess);
    EXPECT_TRUE(again->rbScreenDiashow->isChecked());
    EXPECT_FALSE(again->rbScreenMap->isChecked());
}

TEST_F(SlideshowDialogsTest, ScreenshotsOfThePagesAndTheItemDialog)
{
    if (qEnvironmentVariable("FOTARIUM_SCREENSHOT_DIR").isEmpty())
        GTEST_SKIP() << "FOTARIUM_SCREENSHOT_DIR not set";
    auto d = GeneralDialog();
    d->cbMapKarte->setCurrentIndex(1);
    for (int page : {gpDesign, gpProcess, gpAudio, gpMap, gpExport}) {
        d->ShowPage(page);
        Screenshot(d.get(), QStringLiteral("slideshow-general-%1.png").arg(page));
    }
    auto item = ItemDialog(1);
    Screenshot(item.get(), QStringLiteral("slideshow-item.png"));
}

// ---------------------------------------------------------------------------------------
// The module

TEST_F(SlideshowDialogsTest, ConfigureOpensTheDesignPageAndOkStores)
{
    frametest::TModalPlayer user;
    QString caption;
    int page = -1;
    // Expectations are set before the host is called, since Configure does not return until the
    // dialog has been closed.
    user.Expect<TDlgGeneralConfig>([&](TDlgGeneralConfig& D) {
        caption = D.windowTitle();
        page = D.CurrentPage();
        D.sliderQuality->setValue(42);
        D.btnOk->click();
    });
    EXPECT_TRUE(IsTrue(host.Configure(module.Get(), album.Get(), composition.Get())));
    EXPECT_EQ(caption, QStringLiteral("Interactive slideshow"));
    EXPECT_EQ(page, gpDesign);
    EXPECT_EQ(Stored().JpegQuality, 42);

    user.Expect<TDlgGeneralConfig>([](TDlgGeneralConfig& D) {
        D.sliderQuality->setValue(30);
        D.btnCancel->click();
    });
    EXPECT_FALSE(IsTrue(host.Configure(module.Get(), album.Get(), composition.Get())));
    // Still the value of the first round: the 30 set before Cancel must not reach the composition.
    EXPECT_EQ(Stored().JpegQuality, 42);
}

TEST_F(SlideshowDialogsTest, ExportSavesFromTheExportPageAndAnswersNoRunner)
{
    QTemporaryDir target;
    // A file in the target makes the folder count as not empty, which brings up the question
    // answered with Yes above the run.
    WriteFile(target.filePath(QStringLiteral("alt.txt")), "alt");
    albums.Dialogs.ExpectDirectory(true, target.path());
    albums.Dialogs.ExpectMessage(mrYes);
    frametest::TModalPlayer user;
    int page = -1;
    user.Expect<TDlgGeneralConfig>([&](TDlgGeneralConfig& D) {
        page = D.CurrentPage();
        D.rbScreenThumbnail->setChecked(true);
        // Saving happens while the dialog is open, with the values its controls have at that
        // moment. Cancel then closes it without storing them.
        D.btnSaveDiashow->click();
        D.btnCancel->click();
    });
    EXPECT_FALSE(host.Execute(module.Get(), album.Get(), composition.Get()));
    EXPECT_EQ(page, gpExport);
    EXPECT_EQ(albums.Dialogs.Asked,
              (QStringList{QStringLiteral("folder Select Target path"),
                           QStringLiteral("message 0 This folder already contains files and/or folders.\r\nContinue?")}));
    // The show has what the dialog showed, though Cancel stored nothing.
    EXPECT_TRUE(ReadFile(target.filePath(QStringLiteral("orvela.xml"))).contains("StartScreen=\"4\""));
    // The test checks no box for the web pages, so a show saved from this page has them by itself.
    EXPECT_TRUE(QFileInfo::exists(target.filePath(QStringLiteral("ov_ds_content.html"))));
    EXPECT_EQ(Stored().StartScreen, ssSlideshow);
    EXPECT_TRUE(temp.Left().isEmpty());
}

TEST_F(SlideshowDialogsTest, CancellingTheIsoFileDialogWritesNothing)
{
    int recorder = -1;
    {
        // The probe finds the image recorder's index in the same way as the package test. It lives
        // in a block of its own so that it is gone before the dialog opens.
        TKorBurner probe{QString()};
        probe.UseImageRecorder = true;
        recorder = probe.GetDeviceCount() - 1;
    }
    QTemporaryDir discs;
    // The user picks the recorder instead of a folder, which leads to the question for the image
    // file. The empty name queued next stands for Cancel there.
    albums.Dialogs.ExpectDirectory(true, QString(), recorder);
    albums.Dialogs.ExpectSaveFile(QString());
    frametest::TModalPlayer user;
    user.Expect<TDlgGeneralConfig>([](TDlgGeneralConfig& D) {
        D.btnSaveDiashow->click();
        D.btnCancel->click();
    });
    host.Execute(module.Get(), album.Get(), composition.Get());
    EXPECT_TRUE(albums.Dialogs.Asked.contains(QStringLiteral("save Save ISO-Image as")));
    EXPECT_TRUE(Entries(discs.path()).isEmpty());
    EXPECT_TRUE(temp.Left().isEmpty());
}

TEST_F(SlideshowDialogsTest, TheModuleListsShowAndOtherCommandsFail)
{
    ComPtr<IOrvelaStringList> commands = module->GetExtendedCommands();
    ASSERT_TRUE(commands);
    ASSERT_EQ(commands->GetCount(), 1);
    EXPECT_EQ(commands->GetItem(0), QStringLiteral("Show ..."));
    // The list holds a single command with index 0, so 1 is the first index that does not exist.
    EXPECT_FALSE(IsTrue(host.ExtendedExecute(module.Get(), 1, album.Get(), composition.Get(), nullptr)));
    ASSERT_FALSE(host.Client->Shown.isEmpty());
    EXPECT_TRUE(host.Client->Shown.last().contains(QStringLiteral("Extended_Execute not supported")))
        << qPrintable(host.Client->Shown.join(u'\n'));
}

TEST_F(SlideshowDialogsTest, WithoutAPlayerShowSaysSoAndLeavesNothing)
{
    // No player factory is set in this test. The command must answer false and tell the user, and
    // must leave no package behind.
    EXPECT_FALSE(IsTrue(host.ExtendedExecute(module.Get(), 0, album.Get(), composition.Get(), nullptr)));
    ASSERT_FALSE(host.Client->Shown.isEmpty());
    EXPECT_TRUE(host.Client->Shown.last().contains(QString::fromLatin1(SFlashPlayerMissing)))
        << qPrintable(host.Client->Shown.join(u'\n'));
    EXPECT_TRUE(temp.Left().isEmpty());
}

TEST_F(SlideshowDialogsTest, ShowPlaysThePackageInThePreviewAndDeletesIt)
{
    TGeneralConfig stored;
    stored.DesignMode = QStringLiteral("2");
    composition->SetConfig(SlideshowModuleId, EncodeGeneralConfig(stored));
    QStringList log;
    SetMoviePlayerFactory([&log](QWidget* Parent) { return std::make_unique<TRecordingPlayer>(Parent, log); });
    frametest::TModalPlayer user;
    QString caption;
    QRect player, button;
    QSize client;
    user.Expect<TFormFlashPreview_>([&](TFormFlashPreview_& F) {
        // The values are copied out while the window exists; after the click it must not be
        // touched.
        caption = F.windowTitle();
        player = F.ShockwaveFlashEx->geometry();
        button = F.btnOK->geometry();
        client = F.size();
        F.btnOK->click();
    });
    EXPECT_TRUE(IsTrue(host.ExtendedExecute(module.Get(), 0, album.Get(), composition.Get(), nullptr)));
    EXPECT_EQ(caption, QStringLiteral("Show Interactive slideshow"));
    EXPECT_EQ(log.value(0), QStringLiteral("load 0 Fotarium_diashow.swf true"));
    // The exact places hold when the window has its full size: 800 plus two margins of 16 is 832,
    // and the button starts at 16 + 600 + 16 = 632. On a smaller screen the stage is scaled down,
    // and the check is left out.
    if (client == QSize(832, 600 + button.height() + 48)) {
        EXPECT_EQ(player, QRect(16, 16, 800, 600));
        EXPECT_EQ(button.top(), 632);
    }
    EXPECT_TRUE(temp.Left().isEmpty());
}

TEST(SlideshowPreviewPlacement, TheStageAtItsSizeOrScaledDownWithItsProportions)
{
    const QSize button(75, 25);
    // An area that just fits the stage: 640 + 32 wide, and 480 plus the button's 25 plus three
    // margins of 16 high. The button is centred at (672 - 75) / 2, rounded down to 298, and its
    // top is 16 + 480 + 16 = 512.
    TFormFlashPreview_::TPlacement p = TFormFlashPreview_::Place(QSize(672, 480 + 25 + 48), QSize(640, 480), button);
    EXPECT_EQ(p.Player, QRect(16, 16, 640, 480));
    EXPECT_EQ(p.Button, QRect(298, 512, 75, 25));
    // A screen of 800 x 600 for a stage of 1024 x 768.
    p = TFormFlashPreview_::Place(QSize(800, 600), QSize(1024, 768), button);
    // Margins and button leave 768 by 527. At 4 to 3 the height is the tighter limit and allows a
    // width of about 702, so the stage must be shrunk in both directions together.
    EXPECT_NEAR(double(p.Player.width()) / p.Player.height(), 1024.0 / 768, 0.01);
    EXPECT_LE(p.Player.width(), 800 - 32);
    EXPECT_LE(p.Player.height(), 600 - 25 - 48);
    EXPECT_NEAR(p.Player.center().x(), 400, 1);
    // The gap between player and button equals the margin above the player, also when the stage is
    // scaled.
    EXPECT_EQ(p.Button.top(), p.Player.height() + 2 * p.Player.top());
}

TEST(SlideshowPreviewWindow, SetStageSizesTheClientArea)
{
    QStringList log;
    SetMoviePlayerFactory([&log](QWidget* Parent) { return std::make_unique<TRecordingPlayer>(Parent, log); });
    {
        // The form has a block of its own so that it and its player are gone before the factory is
        // taken away.
        TFormFlashPreview_ form(nullptr, nullptr);
        form.SetStage(640, 480);
        EXPECT_EQ(form.size(), QSize(672, 480 + form.btnOK->height() + 48));
        form.SetMovie(QStringLiteral("/nirgends/Fotarium_diashow.swf"));
        EXPECT_EQ(log.value(0), QStringLiteral("load 0 Fotarium_diashow.swf false"));
    }
    SetMoviePlayerFactory({});
    // Without a factory there is no player, and the constructor itself throws, so no window
    // without a movie can come up.
    EXPECT_THROW(TFormFlashPreview_(nullptr, nullptr), Exception);
}

// ---------------------------------------------------------------------------------------
// The item dialog

TEST_F(SlideshowDialogsTest, ConfigureItemOnAWriteProtectedAlbumOnlyWarns)
{
    const QString file = album->GetFileName();
    // The fixture's reference is given up before the album is closed, and the album is then opened
    // again write-protected. The presentation has to be looked up anew in the reopened album.
    composition.Reset();
    albums.Close(album);
    ComPtr<IOrvelaDatabase> locked = albums.Open(file, true);
    ASSERT_TRUE(locked);
    ComPtr<IOrvelaComposition> kit = frametest::TKitAlbums::Composition(locked.Get(), content.CompositionName);
    albums.Dialogs.ExpectMessage(mrOK);
    frametest::TModalPlayer user; // no dialog expected
    EXPECT_FALSE(IsTrue(host.ConfigureItem(module.Get(), locked.Get(), kit.Get(), kit->GetItem(0).Get())));
    EXPECT_EQ(albums.Dialogs.Asked, QStringList{QStringLiteral("message 0 Album is write-protected.")});
}

TEST_F(SlideshowDialogsTest, ConfigureItemOpensTheItemDialogAndAnswersFalse)
{
    frametest::TModalPlayer user;
    QString caption;
    user.Expect<TDlgItemConfig>([&](TDlgItemConfig& D) {
        caption = D.windowTitle();
        D.cbTransition->setCurrentIndex(D.cbTransition->findText(QStringLiteral("Show")));
        D.btnOk->click();
    });
    // The answer is false although OK was pressed and the item's settings were stored, so a caller
    // cannot tell from it whether something changed. "Show" is code 1.
    EXPECT_FALSE(IsTrue(host.ConfigureItem(module.Get(), album.Get(), composition.Get(), composition->GetItem(1).Get())));
    EXPECT_EQ(caption, QStringLiteral("Interactive slideshow: Edit item"));
    EXPECT_EQ(DecodeItemConfig(composition->GetItem(1)->GetConfig(SlideshowModuleId)).TransType, 1);
}

TEST_F(SlideshowDialogsTest, AnItemWithoutATimeShowsTheGeneralOneAndStoresZeroAgain)
{
    TGeneralConfig general;
    general.Interval = 15;
    composition->SetConfig(SlideshowModuleId, EncodeGeneralConfig(general));
    // The item at position 1 gets an interval of 0, which means no time of its own, and transition
    // 4.
    SetItemConfig(1, 0, 4);
    auto d = ItemDialog(1);
    EXPECT_EQ(d->cbInterval->currentText(), QStringLiteral("15"));
    EXPECT_EQ(d->cbTransition->currentText(), QStringLiteral("Scale XY from center"));
    d->SaveItem();
    // The 15 shown comes from the general settings and must not be stored with the item; otherwise
    // the item would no longer follow a later change of the general time.
    EXPECT_EQ(DecodeItemConfig(composition->GetItem(1)->GetConfig(SlideshowModuleId)).Interval, 0);
    d->cbInterval->setEditText(QStringLiteral("26"));
    d->cbTransition->setCurrentIndex(d->cbTransition->findText(QStringLiteral("Random Selection")));
    d->SaveItem();
    const TItemConfig c = DecodeItemConfig(composition->GetItem(1)->GetConfig(SlideshowModuleId));
    EXPECT_EQ(c.Interval, 26);
    // "Random Selection" and "Default" share code 0, so the choice cannot be told apart once
    // stored, and the dialog opened again shows "Default".
    EXPECT_EQ(c.TransType, 0);
    EXPECT_EQ(ItemDialog(1)->cbTransition->currentText(), QStringLiteral("Default"));
}

TEST_F(SlideshowDialogsTest, WalkingThroughTheItemsSavesEachAndMovesTheSelection)
{
    const int count = composition->GetItemCount();
    ASSERT_GE(count, 3);
    // The walking buttons depend on the count that the callback reports, so it has to match the
    // composition before the dialog is made.
    host.Callback->ItemCount = count;
    auto d = ItemDialog(0);
    EXPECT_FALSE(d->btnFirstItem->isEnabled());
    EXPECT_FALSE(d->btnPrevItem->isEnabled());
    EXPECT_TRUE(d->btnNextItem->isEnabled());
    EXPECT_TRUE(d->btnLastItem->isEnabled());
    d->cbAudio->setCurrentIndex(iaNo);
    d->btnNextItem->click();
    // Moving on stores the item being left, without OK. The next item then shows its own settings,
    // not the ones just made.
    EXPECT_EQ(DecodeItemConfig(composition->GetItem(0)->GetConfig(SlideshowModuleId)).ItemAudio, iaNo);
    EXPECT_EQ(d->ItemPosition(), 1);
    EXPECT_EQ(d->cbAudio->currentIndex(), 0);
    d->btnLastItem->click();
    EXPECT_EQ(d->ItemPosition(), count - 1);
    EXPECT_FALSE(d->btnNextItem->isEnabled());
    EXPECT_FALSE(d->btnLastItem->isEnabled());
    EXPECT_TRUE(d->btnPrevItem->isEnabled());
    d->btnPrevItem->click();
    d->btnFirstItem->click();
    // One position for each click, in order. With five items this is 1, 4, 3, 0.
    EXPECT_EQ(host.Callback->Shown, (QList<int>{1, count - 1, count - 2, 0}));
    // A picture item shows its thumbnail.
    for (int p = 0; p < count; ++p)
        if (AllIds().contains(composition->GetItem(p)->GetItemType())) {
            auto shown = ItemDialog(p);
            ASSERT_NE(shown->thcItem->Picture(), nullptr);
            EXPECT_EQ(shown->thcItem->Picture()->GetWidth(), 120);
            break;
        }

    // Only "Convert:" changed: the stored text stays as it was.
    const QString before = composition->GetItem(0)->GetConfig(SlideshowModuleId);
    // The dialog is back on the first item here. The conversion choice is not part of the item
    // record, so saving must give the same text.
    d->cbConvertAudio->setCurrentIndex(1);
    d->SaveItem();
    EXPECT_EQ(composition->GetItem(0)->GetConfig(SlideshowModuleId), before);
}

TEST_F(SlideshowDialogsTest, ACoverPageShowsNoThumbnail)
{
    // Inserted at position 0, so the former first item now has position 1, where the second dialog
    // below takes it.
    ComPtr<IOrvelaCompositionItem> cover = composition->InsertItem(0, citCoverPage);
    auto d = ItemDialog(0);
    EXPECT_EQ(d->thcItem->Picture(), nullptr);
    EXPECT_FALSE(d->thcItem->isEnabled());
    // Without the album window's callback nothing can be walked.
    auto lone = std::make_unique<TDlgItemConfig>(nullptr, nullptr);
    lone->SetComposition(composition.Get());
    lone->SetItem(composition->GetItem(1).Get());
    lone->FormActivate();
    EXPECT_FALSE(lone->btnNextItem->isEnabled());
    EXPECT_FALSE(lone->btnPrevItem->isEnabled());
}

// ---------------------------------------------------------------------------------------
// The thumbnail button

namespace {

// The control is tested without a dialog or a skin unless a test adds them. Its picture is plain
// green, so one pixel tells whether the picture or the frame was painted at a place.
class ThumbControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        picture = TKorGraphic::CreateFromHBITMAP(Solid(200, 100, qRgb(0, 200, 0)));
        control.resize(170, 136);
        control.SetThumbBorder(4);
        control.SetPicture(picture.get());
    }
    QImage Render()
    {
        QImage canvas(control.size(), QImage::Format_RGB32);
        // White differs from the picture's green, so an area the control leaves unpainted cannot
        // pass for the picture.
        canvas.fill(Qt::white);
        control.render(&canvas);
        return canvas;
    }
    // Declared before the control and so destroyed after it: a pointer handed to SetPicture stays
    // good for the control's whole life.
    std::unique_ptr<TKorGraphic> picture;
    TKorThumbControl control;
};

} // namespace

TEST_F(ThumbControlTest, ThePictureIsFittedAndCentredInTheFrame)
{
    // 170 by 136 less a border of 4 on each side gives 162 by 128. The picture, twice as wide as
    // high, fills the width and is 81 high, and half of the 47 rows left over moves its top to 27.
    EXPECT_EQ(control.FrameRect(), QRect(4, 4, 162, 128));
    const QRect r = TKorThumbControl::PictureRect(control.FrameRect(), 200, 100);
    EXPECT_EQ(r.size(), QSize(162, 81));
    EXPECT_EQ(r.left(), 4);
    EXPECT_EQ(r.top(), 4 + (128 - 81) / 2);
    const QImage drawn = Render();
    EXPECT_EQ(drawn.pixel(r.center()), qRgb(0, 200, 0));
    EXPECT_NE(drawn.pixel(QPoint(r.center().x(), r.top() - 3)), qRgb(0, 200, 0));
    EXPECT_NE(drawn.pixel(QPoint(r.center().x(), r.bottom() + 3)), qRgb(0, 200, 0));
}

TEST_F(ThumbControlTest, TheDisabledFaceStillShowsThePicture)
{
    auto skin = CreateSkinData(0, -1, QString());
    control.SetSkinData(skin.get());
    control.setEnabled(false);
    const QImage drawn = Render();
    EXPECT_TRUE(control.PaintedFace());
    EXPECT_EQ(drawn.pixel(QPoint(85, 68)), qRgb(0, 200, 0));
    const TThumbStateColors c = control.StateColors();
    // Subtracting 1 makes this "at least as light", which allows a highlight equal to the face;
    // the shadow must be really darker.
    EXPECT_GT(c.Highlight.lightness(), c.Face.lightness() - 1);
    EXPECT_LT(c.Shadow.lightness(), c.Face.lightness());
    // The skin is local while the control belongs to the fixture and lives on, so the pointer is
    // taken back first.
    control.SetSkinData(nullptr);
}

TEST_F(ThumbControlTest, TheSamePictureAgainDoesNotRepaint)
{
    control.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
    // Lets the paints due after showing finish, so that the count taken next changes through
    // SetPicture and nothing else.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    const int painted = control.PaintCount();
    control.SetPicture(picture.get());
    QApplication::processEvents();
    EXPECT_EQ(control.PaintCount(), painted);
    // The copy has the same pixels but is another object and must cause a repaint, so it is the
    // object and not its content that is compared.
    auto other = picture->Clone();
    control.SetPicture(other.get());
    QApplication::processEvents();
    EXPECT_GT(control.PaintCount(), painted);
    // The copy ends with this test, before the control does.
    control.SetPicture(nullptr);
}

TEST_F(ThumbControlTest, KeysMouseAndFocus)
{
    QDialog dialog;
    // As a child the control would be deleted by the dialog, although the fixture owns it. The
    // last line of the test therefore takes it out again.
    control.setParent(&dialog);
    control.show();
    auto* other = new QPushButton(QStringLiteral("anderer"), &dialog);
    other->move(0, 140);
    dialog.resize(300, 300);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QSignalSpy clicks(&control, &QAbstractButton::clicked);
    // Clicks counts this step alone, as the spy is cleared before each one; Down is the state
    // after it. The order of the rows matters: releasing the space bar needs the press of the row
    // before.
    struct TCase {
        const char* What;
        std::function<void()> Act;
        int Clicks;
        bool Down;
    };
    const std::vector<TCase> cases{
        {"space pressed", [&] { QTest::keyPress(&control, Qt::Key_Space); }, 0, true},
        {"space released", [&] { QTest::keyRelease(&control, Qt::Key_Space); }, 1, false},
        {"enter", [&] { QTest::keyClick(&control, Qt::Key_Return); }, 1, false},
        {"left click", [&] { QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(80, 60)); }, 1, false},
        {"right click", [&] { QTest::mouseClick(&control, Qt::RightButton, {}, QPoint(80, 60)); }, 0, false},
        {"released outside", [&] {
             QTest::mousePress(&control, Qt::LeftButton, {}, QPoint(80, 60));
             // The point lies inside the dialog but outside the control's 170 by 136, which must
             // end the press without a click.
             QTest::mouseRelease(&control, Qt::LeftButton, {}, QPoint(250, 250));
         }, 0, false},
        {"escape without Cancel", [&] { QTest::keyClick(&control, Qt::Key_Escape); }, 0, false},
    };
    for (const TCase& c : cases) {
        clicks.clear();
        control.setFocus();
        c.Act();
        EXPECT_EQ(clicks.count(), c.Clicks) << c.What;
        EXPECT_EQ(control.Down(), c.Down) << c.What;
    }
    // Escape went on to the dialog, which closed.
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // A left press takes the focus; losing it ends a press.
    other->setFocus();
    QTest::mousePress(&control, Qt::LeftButton, {}, QPoint(80, 60));
    EXPECT_TRUE(control.hasFocus());
    EXPECT_TRUE(control.Pressed());
    other->setFocus();
    EXPECT_FALSE(control.Pressed());
    // Active: the focused skinned button, else the default.
    control.Default = true;
    // A plain push button has the focus here, and this alone makes the control inactive, even
    // though it is the default button.
    QPushButton* button = other;
    button->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(control.Active());
    control.setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(control.Active());
    // Escape with Cancel clicks; the click gives the dialog its result.
    control.Cancel = true;
    // Escape would normally reject the dialog. A result of Accepted therefore proves that the
    // control took the key and passed on its own result.
    control.ModalResult = QDialog::Accepted;
    clicks.clear();
    QTest::keyClick(&control, Qt::Key_Escape);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    control.setParent(nullptr);
}
