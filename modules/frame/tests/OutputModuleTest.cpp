// The module object of the frame, linked into the test: its lifecycle, the exception
// filter of its commands, the answers of a module without item settings or extended
// commands, an error in a dialog's handler shown in the module's skinned box while the
// host's image lists live on, and the write-protection warning on a read-only local album.

#include "common/graphics/KorGraphicHelpers.h"
#include "controls/base/XControls.h"
#include "controls/dialogs/SkinedMessageDlg.h"
#include "controls/skin/ImageListAccess.h"
#include "model/DialogService.h"
#include "model/tests/support/AlbumFakes.h"
#include "modules/frame/ModuleDialogService.h"
#include "modules/frame/tests/kit/FrameTestModule.h"
#include "modules/frame/tests/kit/KitAlbums.h"
#include "modules/frame/tests/kit/KitHost.h"
#include "modules/frame/tests/kit/KitModal.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

using frametest::TFrameTestDialog;
using frametest::TFrameTestModule;
using frametest::TKitHost;

namespace {

// A presentation that answers its name and keeps its settings in memory.
class TNamedComposition : public TFakeComposition {
public:
    // Inside the parentheses Name means the parameter, outside them the member, so the argument is
    // moved into the member despite the shared name.
    explicit TNamedComposition(QString Name) : Name(std::move(Name)) {}
    // The attribute's name is ignored: whatever is asked for, the answer is Name. The exception
    // test relies on this to hand its mode to the module as the presentation's name.
    Variant GetAttribute(const QString&) override { return Variant(Name); }
    // An id that was never stored gives an empty string, and value() does not insert an entry for
    // it.
    QString GetConfig(int ModuleId) override { return Configs.value(ModuleId); }
    void SetConfig(int ModuleId, const QString& Text) override { Configs[ModuleId] = Text; }
    QString Name;
    QMap<int, QString> Configs;
};

// Answers that it is writable, so configuring with it gives no cause for the write-protection
// warning. The dialog error test counts exactly two modal forms and has no place for a third.
class TWritableAlbum : public TStubOrvelaDatabase {
public:
    WordBool IsReadOnly() override { return WordFalse; }
};

} // namespace

TEST(OutputModuleTest, LifecycleAndWhatTheHostGave)
{
    // GDI+ is state of the whole process. Its condition on entry is kept, so that the last lines
    // can start it again for whatever runs afterwards.
    const bool wasStarted = GdiplusStarted();
    // Starting from a stopped GDI+ is what gives the check after the module's creation its
    // meaning: only then does a started GDI+ show that making the module started it.
    ShutdownGdiplus();
    TKitHost host;
    {
        // The inner block decides when the module goes: its ComPtr releases it at the closing
        // brace, while the host declared outside is still alive. The two checks after the block
        // depend on that moment.
        ComPtr<TFrameTestModule> module(new TFrameTestModule());
        EXPECT_TRUE(GdiplusStarted());
        EXPECT_EQ(TOutputModule::LiveCount(), 1);
        EXPECT_EQ(module->GetModuleId(), 99);
        EXPECT_EQ(module->GetCaption(), QStringLiteral("Frame &test"));
        EXPECT_FALSE(module->GetExtendedCommands());
        // The skin values have to be set before Drive, which is the step that hands them to the
        // module. Set afterwards, they would not be what the getters below are compared with.
        host.SkinKind = 1;
        host.SkinIndex = 2;
        host.SkinFile = QStringLiteral("blau.skn");
        host.Drive(module.Get());
        EXPECT_EQ(module->ApplicationWindow(), host.MainWindow());
        EXPECT_EQ(module->Client(), host.Client.Get());
        EXPECT_EQ(module->HelpFile(), QStringLiteral("fotarium.html"));
        EXPECT_EQ(module->SkinKind(), 1);
        EXPECT_EQ(module->SkinIndex(), 2);
        EXPECT_EQ(module->SkinFile(), QStringLiteral("blau.skn"));
        EXPECT_EQ(module->ImageLists(), host.Shared());
        // Finish takes back what Drive gave while the object itself lives on, so the module can
        // still be asked: its window is null again, and it still counts as live until the block
        // ends.
        host.Finish(module.Get());
        // Finalize gives back the handle the module had when it was made.
        EXPECT_EQ(module->AppHandle(), 0);
        EXPECT_EQ(module->ApplicationWindow(), nullptr);
    }
    EXPECT_EQ(TOutputModule::LiveCount(), 0);
    // The release of the last live module stops GDI+ again, so the count of live modules and the
    // state of GDI+ end together.
    EXPECT_FALSE(GdiplusStarted());
    if (wasStarted)
        StartupGdiplus();
}

TEST(OutputModuleTest, ExceptionFilter)
{
    // A row is one way for the export to end. "abort" stays silent with or without a client;
    // "error" is shown through the client if there is one and otherwise in a box of the dialog
    // service; "std" reaches the client with its own text; the empty mode succeeds and yields a
    // runner.
    struct Case {
        const char* Mode;
        bool WithClient;
        QStringList Shown; // through the host services
        QStringList Asked; // boxes of the dialog service
        bool Runner;
    } cases[] = {
        {"abort", true, {}, {}, false},
        {"abort", false, {}, {}, false},
        {"error", true, {"Export kaputt"}, {}, false},
        {"std", true, {"bad export"}, {}, false},
        {"error", false, {}, {"message 1 Export kaputt"}, false},
        {"", true, {}, {}, true},
    };
    for (const Case& c : cases) {
        // A fresh service for each row keeps Asked and Unexpected free of the row before. It is
        // declared ahead of the scoped installation, so the installation is undone first and no
        // destroyed service stays in front.
        TScriptedDialogService dialogs;
        TScopedDialogService installed(&dialogs);
        // One OK is scripted for each box the row expects. Rows with an empty Asked script
        // nothing, so a box there would not have an answer waiting.
        for (int i = 0; i < c.Asked.size(); ++i)
            dialogs.ExpectMessage(mrOK);
        TKitHost host;
        ComPtr<TFrameTestModule> module(new TFrameTestModule());
        // With WithClient false the module is driven without the host's client, which moves the
        // message of the "error" mode from host.Client->Shown to dialogs.Asked.
        host.Drive(module.Get(), c.WithClient);
        ComPtr<TNamedComposition> composition(new TNamedComposition(QLatin1String(c.Mode)));
        // A special page, an ordinary number and another special page are added, so that the
        // export has to cope with both kinds and keep their order.
        composition->Add(citCoverPage);
        composition->Add(17);
        composition->Add(citMapSection);
        ComPtr<IOrvelaOutputRunner> runner = host.Execute(module.Get(), nullptr, composition.Get());
        EXPECT_EQ(bool(runner), c.Runner) << c.Mode;
        EXPECT_EQ(host.Client->Shown, c.Shown) << c.Mode;
        EXPECT_EQ(dialogs.Asked, c.Asked) << c.Mode;
        EXPECT_TRUE(dialogs.Unexpected.isEmpty()) << c.Mode;
        if (c.Runner) {
            // An entry is the position, counted from 0, and the value of the item there. The 17
            // added second gives "1 17"; the cover page and the map section show up as -1 and -2.
            EXPECT_EQ(module->Exported, (QStringList{"0 -1", "1 17", "2 -2"}));
            // The runner may be used only in this branch, because the failing rows return a null
            // one.
            EXPECT_TRUE(IsTrue(runner->Run()));
        }
    }
}

TEST(OutputModuleTest, AModuleWithoutItemSettingsOrExtendedCommands)
{
    TScriptedDialogService dialogs;
    TScopedDialogService installed(&dialogs);
    // One answer is enough for two refusals: the one for item settings comes as a box of the
    // dialog service, the one for the extended command goes to the host's client. The two checks
    // on Asked and Shown hold them apart.
    dialogs.ExpectMessage(mrOK);
    TKitHost host;
    ComPtr<TFrameTestModule> report(new TFrameTestModule(ModuleValues(TModuleKind::Report)));
    host.Drive(report.Get());
    ComPtr<TNamedComposition> composition(new TNamedComposition(QStringLiteral("Reise")));
    EXPECT_FALSE(IsTrue(host.ConfigureItem(report.Get(), nullptr, composition.Get(), nullptr)));
    EXPECT_EQ(dialogs.Asked, QStringList{"message 0 DD_ItemConfig nicht implementiert"});
    EXPECT_FALSE(IsTrue(host.ExtendedExecute(report.Get(), 0, nullptr, composition.Get(), nullptr)));
    EXPECT_EQ(host.Client->Shown, QStringList{"Extended_Execute nicht unterstützt"});
}

TEST(OutputModuleTest, AnErrorInADialogHandlerShowsTheSkinnedBoxAndTheHostsListsLiveOn)
{
    // The host is held by a unique_ptr so that the end of the test can destroy it explicitly after
    // the module, which uses the host's image lists until then.
    auto host = std::make_unique<TKitHost>();
    ComPtr<TFrameTestModule> module(new TFrameTestModule());
    module->UseOwnDialogService(); // as in a library of its own
    host->Drive(module.Get());
    // Here no other service was installed beforehand, so after Drive the module's own one is in
    // front. The addresses are compared, as it must be the same object and not just one that
    // behaves alike.
    EXPECT_EQ(&GetDialogService(), &ModuleDialogService());
    ComPtr<TNamedComposition> composition(new TNamedComposition(QStringLiteral("Reise")));
    ComPtr<TWritableAlbum> album(new TWritableAlbum());

    frametest::TModalPlayer user;
    QString boxCaption, boxText;
    QRgb iconColour = 0;
    // The two expectations play nested, not one after the other: the click on btnFail returns only
    // when the box has been closed, and btnCancel is clicked after that. The order of the Expect
    // calls follows the order in which the forms appear.
    user.Expect<TFrameTestDialog>([&](TFrameTestDialog& Dialog) {
        Dialog.btnFail->click(); // its handler raises; the box comes up over the dialog
        Dialog.btnCancel->click();
    });
    user.Expect<TSkinnedMessageForm>([&](TSkinnedMessageForm& Box) {
        boxCaption = Box.windowTitle();
        boxText = Box.Message->text();
        // Without a picture the colour stays 0 and no pixel is read from a null image.
        if (!Box.Image->Picture().isNull())
            iconColour = Box.Image->Picture().pixel(16, 16);
        // ASSERT leaves just this lambda, not the test. It keeps the index in the next line from
        // reaching into an empty list.
        ASSERT_EQ(Box.Buttons.size(), 1);
        Box.Buttons[0]->click();
    });
    EXPECT_FALSE(IsTrue(host->Configure(module.Get(), album.Get(), composition.Get())));
    EXPECT_EQ(user.Played(), 2);
    EXPECT_EQ(boxCaption, QStringLiteral("Error"));
    EXPECT_EQ(boxText, QStringLiteral("Fehler im Dialog"));
    EXPECT_EQ(iconColour, TKitHost::MessageIconColour(mdtError));
    // The error was shown in the module's own box, so it must not be reported to the host's client
    // a second time.
    EXPECT_TRUE(host->Client->Shown.isEmpty());

    // The module used the host's lists and freed none of them: they still draw.
    for (int i = 0; i < 6; ++i) {
        TXImageList* list = host->List(i);
        ASSERT_TRUE(list->GetGraphic()) << i;
        // The canvas starts fully transparent, which makes its pixels 0. A pixel at 4,4 that is
        // not 0 after the drawing therefore proves that the list still put an image there.
        QImage canvas(32, 32, QImage::Format_ARGB32);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        DrawImageListImage(list, &painter, 0, 0, 0, true);
        painter.end();
        EXPECT_NE(canvas.pixel(4, 4), 0u) << i;
    }
    // The module goes before the host's lists, as at the program's end.
    host->Finish(module.Get());
    // Releasing the module also takes its service out of the front, which the next line checks. It
    // has to happen before the host is destroyed.
    module.Reset();
    EXPECT_NE(&GetDialogService(), &ModuleDialogService());
    host.reset();
}

namespace {

class ReadOnlyAlbumTest : public ::testing::Test {
protected:
    frametest::TKitAlbums albums{FRAME_TESTS_LOCAL_MODULE};
    frametest::TKitContent content;
};

} // namespace

TEST_F(ReadOnlyAlbumTest, TheWarningComesBeforeTheDialogAndOkSavesNothing)
{
    // The encoded text serves twice: it is stored as the starting state and later compared whole,
    // so a change to title, count or flag would show.
    const QString stored = frametest::EncodeFrameTestSettings({QStringLiteral("Sommer"), 3, true});
    {
        ComPtr<IOrvelaDatabase> album = albums.NewKitAlbum(QStringLiteral("Schutz.ova"), content);
        ASSERT_TRUE(album);
        ComPtr<IOrvelaComposition> kit = frametest::TKitAlbums::Composition(album.Get(), content.CompositionName);
        ASSERT_TRUE(kit);
        // 99 is the id the test module answers from GetModuleId, so this is the entry its settings
        // dialog reads.
        kit->SetConfig(99, stored);
        albums.Close(album);
    }
    ComPtr<IOrvelaDatabase> album = albums.Open(albums.Path(QStringLiteral("Schutz.ova")), true);
    ASSERT_TRUE(album);
    // The whole test rests on the album really being open read-only; a writable one would let the
    // dialog save and never warn.
    ASSERT_TRUE(IsTrue(album->IsReadOnly()));
    ComPtr<IOrvelaComposition> kit = frametest::TKitAlbums::Composition(album.Get(), content.CompositionName);

    TKitHost host;
    ComPtr<TFrameTestModule> module(new TFrameTestModule());
    host.Drive(module.Get());
    // Two answers are scripted because the same warning comes twice: once before the dialog and
    // once when OK is clicked.
    albums.Dialogs.ExpectMessage(mrOK);
    albums.Dialogs.ExpectMessage(mrOK);
    const QString warning = QStringLiteral("message 0 Album is write-protected. Settings will not be saved.");
    frametest::TModalPlayer user;
    QStringList askedBeforeDialog;
    QString shownTitle;
    user.Expect<TFrameTestDialog>([&](TFrameTestDialog& Dialog) {
        // The list is copied while the dialog is up. It holds one warning at this point, which
        // proves that the first came before the dialog and the second after it.
        askedBeforeDialog = albums.Dialogs.Asked;
        shownTitle = Dialog.edTitle->text();
        Dialog.edTitle->setText(QStringLiteral("Winter"));
        Dialog.btnOK->click();
    });
    // Configure answers false although OK was clicked, because nothing was saved.
    EXPECT_FALSE(IsTrue(host.Configure(module.Get(), album.Get(), kit.Get())));
    EXPECT_EQ(askedBeforeDialog, QStringList{warning});
    EXPECT_EQ(shownTitle, QStringLiteral("Sommer"));
    EXPECT_EQ(albums.Dialogs.Asked, (QStringList{warning, warning}));
    // Nothing was tried on the album: no error was shown.
    EXPECT_TRUE(host.Client->Shown.isEmpty());
    EXPECT_TRUE(albums.Dialogs.Unexpected.isEmpty());
    // The composition is let go before its album is closed.
    kit.Reset();
    albums.Close(album);

    album = albums.Open(albums.Path(QStringLiteral("Schutz.ova")), false);
    ASSERT_TRUE(album);
    kit = frametest::TKitAlbums::Composition(album.Get(), content.CompositionName);
    // Read from the reopened album, the text is the one stored at the start, so "Winter" did not
    // get through on the read-only album.
    EXPECT_EQ(kit->GetConfig(99), stored);

    // Writable, the same OK stores the settings.
    frametest::TModalPlayer again;
    again.Expect<TFrameTestDialog>([&](TFrameTestDialog& Dialog) {
        Dialog.edTitle->setText(QStringLiteral("Winter"));
        Dialog.btnOK->click();
    });
    EXPECT_TRUE(IsTrue(host.Configure(module.Get(), album.Get(), kit.Get())));
    EXPECT_EQ(frametest::DecodeFrameTestSettings(kit->GetConfig(99)).Title, QStringLiteral("Winter"));
    // Just the title was edited. The count of 3 comes from the stored settings and has to survive
    // the way through the dialog.
    EXPECT_EQ(frametest::DecodeFrameTestSettings(kit->GetConfig(99)).Count, 3);
}

TEST_F(ReadOnlyAlbumTest, TheKitAlbumHoldsWhatAPresentationShows)
{
    ComPtr<IOrvelaDatabase> album = albums.NewKitAlbum(QStringLiteral("Inhalt.ova"), content);
    ASSERT_TRUE(album);
    ComPtr<IOrvelaComposition> kit = frametest::TKitAlbums::Composition(album.Get(), content.CompositionName);
    ASSERT_TRUE(kit);
    QList<int> types;
    for (int i = 0; i < kit->GetItemCount(); ++i)
        types << kit->GetItem(i)->GetItemType();
    // An item for a picture has the picture's identifier as its type, while cover and map section
    // use the cit constants. The same numbers from content serve as identifiers in the filter
    // below.
    EXPECT_EQ(types, (QList<int>{citCoverPage, content.Positioned[0], content.Positioned[1], content.Positioned[2],
                                 content.Unpositioned, citMapSection, content.Series}));
    EXPECT_TRUE(kit->GetItem(0)->GetConfig(citCoverPage).contains(QStringLiteral("Wetterstein 2024")));
    ComPtr<IOrvelaPictures> pictures = album->GetPictures();
    // The filter narrows what First returns to the picture with this identifier. Setting the
    // property again replaces the value, so the one pictures object serves for three lookups.
    pictures->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(content.Positioned[1])));
    ComPtr<IOrvelaPicture> eibsee = pictures->First();
    ASSERT_TRUE(eibsee);
    EXPECT_NEAR(eibsee->GetAttribute(QStringLiteral("GPS_Latitude")).AsDouble(), 47.4571, 1e-6);
    pictures->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(content.Unpositioned)));
    // A picture without a position answers null and not 0, which would be a real latitude on the
    // equator.
    EXPECT_TRUE(pictures->First()->GetAttribute(QStringLiteral("GPS_Latitude")).IsNull());
    pictures->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(content.Series)));
    EXPECT_EQ(pictures->First()->GetPicType(), picMulti);
    ComPtr<IOrvelaMaps> maps = album->GetMaps();
    ComPtr<IOrvelaMap> map = maps->First();
    ASSERT_TRUE(map);
    EXPECT_TRUE(IsTrue(map->IsRelative()));
    // The file name is appended directly, so GetFilesFolder has to end with a separator.
    EXPECT_TRUE(QFileInfo::exists(map->GetFilesFolder() + QStringLiteral("Wetterstein.png")));
    EXPECT_TRUE(map->GetMapConfig().contains(QStringLiteral("Wetterstein.png")));
}

namespace {

// The program's client: the main window's progress goes to the dialog service in front.
class TProgramClient : public TFakeClient {
public:
    // The service is looked up at the time of the call, so progress reaches whichever one is in
    // front then. In the test below that has to be the program's, as the module's service itself
    // sends its progress here.
    void BeginMainProgress(int MaxSteps) override { GetDialogService().BeginMainProgress(MaxSteps); }
    void StepMainProgress() override { GetDialogService().StepMainProgress(); }
    void SetMainProgress(int Position) override { GetDialogService().SetMainProgress(Position); }
    void EndMainProgress() override { GetDialogService().EndMainProgress(); }
};

} // namespace

TEST(OutputModuleTest, TheMainWindowsProgressOfAProgramInTheSameProcessReachesItsOwnService)
{
    // A module library in the program's process leaves the program's service in front, so
    // the program's own dialogs stay its own; the module's progress of the main window
    // goes through the program's client and reaches that service once.
    TScriptedDialogService program;
    TScopedDialogService installed(&program);
    auto host = std::make_unique<TKitHost>();
    // The client is exchanged before Drive, which passes it to the module.
    host->Client = ComPtr<TFakeClient>(new TProgramClient());
    ComPtr<TFrameTestModule> module(new TFrameTestModule());
    module->UseOwnDialogService();
    host->Drive(module.Get());
    // Unlike in the test of the dialog error, a service was installed before the module came, and
    // it stays in front even though UseOwnDialogService was called.
    ASSERT_EQ(&GetDialogService(), &program);
    // The calls go to the module's service directly, as code within the module would make them,
    // and not to the one in front.
    IDialogService& front = ModuleDialogService();
    front.BeginMainProgress(3);
    front.StepMainProgress();
    front.SetMainProgress(2);
    front.EndMainProgress();
    // Four calls leave four entries. A doubled entry would mean that a call reached the program's
    // service by two routes.
    EXPECT_EQ(program.Log, (QStringList{"main progress 3", "main step", "main position 2", "end main progress"}));
    host->Finish(module.Get());
    module.Reset();
    EXPECT_EQ(&GetDialogService(), &program);
    host.reset();
}
