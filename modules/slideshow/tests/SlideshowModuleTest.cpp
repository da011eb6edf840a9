// The slideshow module on the frame: its values as the plug-in library answers them, and
// Export saving the presentation's show through the host's folder dialog: into an empty
// folder, into one that holds files (asked first), and onto the image recorder (asking
// for the image file); Configure until the settings dialog exists.

#include "SlideshowTestSupport.h"

#include "controls/burn/BurnerLib.h"
#include "controls/burn/SkinedBurnDlg.h"
#include "modules/frame/tests/kit/KitModal.h"
#include "modules/slideshow/SlideshowModule.h"
#include "platform/com/ModuleLoader.h"

using namespace slidetest;

namespace {

// Each test gets a new module whose settings are not handed to it directly. They are stored,
// encoded, in the presentation, so a correct export shows that the module reads them from there.
class SlideshowModuleTest : public TSlideshowFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first: FillCache needs the picture ids of the album it opens, and
        // SetConfig needs the presentation.
        TSlideshowFixture::SetUp();
        FillCache();
        TGeneralConfig stored;
        // The export test looks for this choice again in orvela.xml, as StartScreen="4".
        stored.StartScreen = ssThumbnails;
        stored.DesignMode = QStringLiteral("2");
        composition->SetConfig(SlideshowModuleId, EncodeGeneralConfig(stored));
        module = ComPtr<TSlideshowModule>(new TSlideshowModule());
        host.Drive(module.Get());
    }
    ComPtr<TSlideshowModule> module;
};

} // namespace

TEST(SlideshowModuleLibrary, ThePlugInAnswersTheModulesValues)
{
    // The library is declared before the module pointer, so the pointer gives up its reference
    // before the library object is destroyed.
    TModuleLibrary library(QStringLiteral(SLIDESHOW_MODULE));
    ComPtr<IOrvelaOutputModule> module = GetModuleEntry<IOrvelaOutputModule>(library, SGetOutputModule);
    ASSERT_TRUE(module);
    EXPECT_EQ(module->GetCaption(), QStringLiteral("Interactive s&lideshow"));
    EXPECT_EQ(module->GetHint(), QStringLiteral("Create Interactive slideshow"));
    EXPECT_EQ(module->GetShortCut(), 0x404C); // Ctrl+L
    EXPECT_EQ(module->GetImageIndex(), 25);
    EXPECT_EQ(module->GetSortOrder(), 1000);
    EXPECT_EQ(module->GetModuleId(), 1);
    EXPECT_EQ(module->GetCapabilities(), 7);
}

TEST_F(SlideshowModuleTest, ExportSavesIntoAnEmptyFolderWithTheWebPages)
{
    QTemporaryDir target;
    // The target is only named here and not created, so there is nothing in it to ask about.
    const QString folder = target.filePath(QStringLiteral("Wetterstein"));
    albums.Dialogs.ExpectDirectory(true, folder);
    // Execute answers false even though the package is written, so success is judged by the files
    // below.
    EXPECT_FALSE(host.Execute(module.Get(), album.Get(), composition.Get()));
    EXPECT_TRUE(albums.Dialogs.Unexpected.isEmpty()) << qPrintable(albums.Dialogs.Unexpected.join(u'\n'));
    // Comparing the whole list also proves that no confirmation followed the folder dialog.
    EXPECT_EQ(albums.Dialogs.Asked, QStringList{QStringLiteral("folder Select Target path")});
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/ov_ds_content.html")));
    EXPECT_TRUE(ReadFile(folder + QStringLiteral("/ov_ds_content.html")).contains("width=\"800\""));
    EXPECT_TRUE(ReadFile(folder + QStringLiteral("/orvela.xml")).contains("StartScreen=\"4\""));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/images/scaled/1.jpg")));
    EXPECT_TRUE(host.Client->Shown.isEmpty());
    EXPECT_TRUE(temp.Left().isEmpty());
}

TEST_F(SlideshowModuleTest, AFolderThatHoldsFilesIsConfirmedFirst)
{
    QTemporaryDir target;
    WriteFile(target.filePath(QStringLiteral("alt.txt")), "alt");
    const QString question =
        QStringLiteral("message 0 This folder already contains files and/or folders.\r\nContinue?");
    albums.Dialogs.ExpectDirectory(true, target.path());
    // The answers are queued before Execute, because the dialogs open inside that call.
    albums.Dialogs.ExpectMessage(mrCancel);
    host.Execute(module.Get(), album.Get(), composition.Get());
    // After Cancel the folder must hold exactly what it held before, not even a part of the
    // package.
    EXPECT_EQ(Entries(target.path()), QStringList{QStringLiteral("alt.txt")});
    albums.Dialogs.ExpectDirectory(true, target.path());
    albums.Dialogs.ExpectMessage(mrYes);
    host.Execute(module.Get(), album.Get(), composition.Get());
    EXPECT_TRUE(QFileInfo::exists(target.filePath(QStringLiteral("orvela.xml"))));
    EXPECT_TRUE(QFileInfo::exists(target.filePath(QStringLiteral("alt.txt"))));
    // Asked keeps growing over both runs, so a count of 2 means the question came once for the
    // cancelled run and once for the confirmed one.
    EXPECT_EQ(albums.Dialogs.Asked.count(question), 2);
    EXPECT_TRUE(albums.Dialogs.Unexpected.isEmpty()) << qPrintable(albums.Dialogs.Unexpected.join(u'\n'));
}

TEST_F(SlideshowModuleTest, TheImageRecorderAsksForTheImageFileAndCancelThereWritesNothing)
{
    int recorder = -1;
    {
        TKorBurner probe{QString()};
        probe.UseImageRecorder = true;
        // The recorder is taken as the last device in the list, so with three devices its index is
        // 2. The block ends the probe's life before the export begins.
        recorder = probe.GetDeviceCount() - 1;
    }
    QTemporaryDir discs;
    const QString image = discs.filePath(QStringLiteral("Wetterstein.iso"));
    // The folder dialog answers with an empty path and a device index, which sends the export to
    // the recorder instead of a folder.
    albums.Dialogs.ExpectDirectory(true, QString(), recorder);
    albums.Dialogs.ExpectSaveFile(QString()); // cancelled
    host.Execute(module.Get(), album.Get(), composition.Get());
    EXPECT_TRUE(Entries(discs.path()).isEmpty());
    EXPECT_TRUE(temp.Left().isEmpty());

    albums.Dialogs.ExpectDirectory(true, QString(), recorder);
    albums.Dialogs.ExpectSaveFile(image);
    frametest::TModalPlayer user;
    // The burn dialog is driven from inside Execute, so its player has to be set up beforehand.
    // The timer's handler is called directly rather than waited for, and then OK is clicked.
    user.Expect<TSkinedBurnDialog>([](TSkinedBurnDialog& Dialog) {
        Dialog.tmrBurnerTimer();
        Dialog.btnOK->click();
    });
    host.Execute(module.Get(), album.Get(), composition.Get());
    // The size is a lower bound only: it tells an image with contents from an empty or barely
    // started file.
    EXPECT_GT(QFileInfo(image).size(), 100000);
    EXPECT_EQ(albums.Dialogs.LastFileRequest.Filter, QStringLiteral("ISO-Image (*.iso)|*.iso"));
    EXPECT_TRUE(albums.Dialogs.Asked.contains(QStringLiteral("save Save ISO-Image as")));
    EXPECT_TRUE(albums.Dialogs.Unexpected.isEmpty()) << qPrintable(albums.Dialogs.Unexpected.join(u'\n'));
    EXPECT_TRUE(temp.Left().isEmpty());
}

TEST_F(SlideshowModuleTest, ConfigureSaysTheSettingsDialogIsNotThereYet)
{
    albums.Dialogs.ExpectMessage(mrOK);
    // Even when the message is answered with OK, Configure must not report true.
    EXPECT_FALSE(IsTrue(host.Configure(module.Get(), album.Get(), composition.Get())));
    EXPECT_EQ(albums.Dialogs.Asked, QStringList{QStringLiteral("message 0 Edit... not implemented")});
}
