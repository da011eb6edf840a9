// The photobook module as the host sees it: its values from the plug-in library, and the
// dialog that Configure and Execute open, played by a user: OK stores the settings unless
// the album is write-protected, Cancel stores nothing, and a picture of the dialog with
// its preview for people to look at.

#include "PhotobookTestSupport.h"

#include "platform/com/ModuleLoader.h"

#include <QStackedWidget>

using namespace booktest;

namespace {

// Drives the module through the host's calls and checks what they leave in the composition's
// stored settings. Configure and Execute open a modal dialog, so a test hands a TModalPlayer its
// steps before the call, and they run while the dialog is open. Message boxes are announced
// beforehand in the same way with ExpectMessage. The plug-in test works without an album: it loads
// the built library and asks the module for its values.
class PhotobookModuleTest : public TBookFixture {
protected:
    void AddDesigns()
    {
        AddTemplate(QStringLiteral("Erste.ovt"), QStringLiteral("Erste"), {{QStringLiteral("Eins"), PagesXsl(1)}});
        AddTemplate(QStringLiteral("Zweite.ovt"), QStringLiteral("Zweite"),
                    {{QStringLiteral("Hell"), PagesXsl(2)}, {QStringLiteral("Dunkel"), PagesXsl(3)}});
    }
};

} // namespace

TEST(PhotobookModuleLibrary, ThePlugInAnswersTheModulesValues)
{
    // Declared before the module pointer and so destroyed after it: the interface has to be
    // released while the library that holds its code is still loaded.
    TModuleLibrary library(QStringLiteral(PHOTOBOOK_MODULE));
    ComPtr<IOrvelaOutputModule> module = GetModuleEntry<IOrvelaOutputModule>(library, SGetOutputModule);
    ASSERT_TRUE(module);
    EXPECT_EQ(module->GetCaption(), QStringLiteral("Photo&book"));
    EXPECT_EQ(module->GetHint(), QStringLiteral("Create Photobook"));
    EXPECT_EQ(module->GetShortCut(), 0x4042); // Ctrl+B
    EXPECT_EQ(module->GetImageIndex(), 22);
    EXPECT_EQ(module->GetSortOrder(), 800);
    EXPECT_EQ(module->GetModuleId(), 4);
    EXPECT_EQ(module->GetCapabilities(), 5);
    EXPECT_FALSE(module->GetExtendedCommands());
}

TEST_F(PhotobookModuleTest, ConfigureOpensTheDesignPageAndOKStoresTheChoice)
{
    AddDesigns();
    frametest::TModalPlayer user;
    user.Expect<TDlgGeneralConfig>([](TDlgGeneralConfig& D) {
        EXPECT_EQ(D.pages->currentIndex(), 0);
        EXPECT_EQ(D.lblPages->text(), QStringLiteral("Page 1 of 1"));
        EXPECT_FALSE(D.btnFirstPage->isEnabled() || D.btnPrevPage->isEnabled() || D.btnNextPage->isEnabled() ||
                     D.btnLastPage->isEnabled());
        // The template comes first, because the variants offered in cbTemplate belong to it: index
        // 1 is then Dunkel with 3 pages.
        D.cbDesignTemplate->setCurrentIndex(1);
        D.cbTemplate->setCurrentIndex(1);
        EXPECT_EQ(D.lblPages->text(), QStringLiteral("Page 1 of 3"));
        D.btnNextPage->click();
        EXPECT_EQ(D.lblPages->text(), QStringLiteral("Page 2 of 3"));
        D.btnOK->click();
    });
    // Configure returns false although OK has stored a new choice, so the stored settings, not the
    // result, show what happened.
    EXPECT_FALSE(IsTrue(host.Configure(module.Get(), album.Get(), composition.Get())));
    const TGeneralConfig stored = DecodeGeneralConfig(composition->GetConfig(PhotobookModuleId));
    EXPECT_EQ(QFileInfo(stored.DesignTemplate).fileName(), QStringLiteral("Zweite.ovt"));
    EXPECT_EQ(stored.VariantName, QStringLiteral("Dunkel"));
    EXPECT_TRUE(host.Client->Shown.isEmpty()) << qPrintable(host.Client->Shown.join(u'\n'));
    ExpectNoUnexpected();

    // Cancel keeps what is stored.
    const QString before = composition->GetConfig(PhotobookModuleId);
    frametest::TModalPlayer again;
    again.Expect<TDlgGeneralConfig>([](TDlgGeneralConfig& D) {
        EXPECT_EQ(D.pages->currentIndex(), 1); // Execute: the export page
        EXPECT_EQ(D.cbTemplate->currentText(), QStringLiteral("Dunkel"));
        // Moves the choice from Dunkel to Hell before cancelling, so that a Cancel which stored
        // anything would change the text compared below.
        D.cbTemplate->setCurrentIndex(0);
        D.btnCancel->click();
    });
    EXPECT_FALSE(host.Execute(module.Get(), album.Get(), composition.Get()));
    EXPECT_EQ(composition->GetConfig(PhotobookModuleId), before);
}

TEST_F(PhotobookModuleTest, AWriteProtectedAlbumWarnsAndOKStoresNothing)
{
    AddDesigns();
    const QString file = albums.Path(QStringLiteral("Buch.ova"));
    TGeneralConfig c;
    c.DesignTemplate = albums.Path(QStringLiteral("templates/Zweite.ovt"));
    c.VariantMode = QStringLiteral("1");
    c.VariantName = QStringLiteral("Hell");
    const QString stored = EncodeGeneralConfig(c);
    composition->SetConfig(PhotobookModuleId, stored);
    // The settings are stored while the album can still be written; then it is closed and opened
    // again write-protected. The old composition belonged to the closed album and has to be
    // fetched anew.
    albums.Close(album);
    album = albums.Open(file, true);
    ASSERT_TRUE(album);
    composition = frametest::TKitAlbums::Composition(album.Get(), content.CompositionName);
    albums.Dialogs.ExpectMessage(mrOK);
    frametest::TModalPlayer user;
    user.Expect<TDlgGeneralConfig>([](TDlgGeneralConfig& D) {
        EXPECT_EQ(D.cbTemplate->currentText(), QStringLiteral("Hell"));
        // Picks the other variant, so that storing in spite of the protection would show.
        D.cbTemplate->setCurrentIndex(1);
        D.btnOK->click();
    });
    host.Configure(module.Get(), album.Get(), composition.Get());
    EXPECT_EQ(albums.Dialogs.Asked,
              QStringList{QStringLiteral("message 0 Album is write-protected. Settings will not be saved.")});
    EXPECT_EQ(composition->GetConfig(PhotobookModuleId), stored);
    ExpectNoUnexpected();
}

TEST_F(PhotobookModuleTest, PictureOfTheDialogWithItsPreview)
{
    AddTemplate(QStringLiteral("Klassisch.ovt"), QStringLiteral("Klassisch"),
                {{QStringLiteral("Bilder"), PagesXsl(7, QStringLiteral("image::{n}"), 1)}});
    QString saved;
    frametest::TModalPlayer user;
    user.Expect<TDlgGeneralConfig>([&](TDlgGeneralConfig& D) {
        D.btnNextPage->click();
        // Lets the pending repaint after the page change happen before the dialog is grabbed.
        QApplication::processEvents();
        const QImage picture = D.grab().toImage();
        // Requires one picture pixel per dialog unit; otherwise the coordinates used for the frame
        // check below would not fit the picture.
        EXPECT_EQ(picture.size(), D.size());
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        saved = dir + QStringLiteral("/photobook-dialog.png");
        EXPECT_TRUE(picture.save(saved));
        // The page is drawn inside the preview panel with its grey frame.
        const QRect page = D.PageRect().translated(D.pnPreview->pos());
        // PageRect counts from the panel, the picture from the dialog, hence the shift by the
        // panel's position. One pixel left of the page, at half its height, lies the frame.
        EXPECT_EQ(picture.pixel(page.left() - 1, page.center().y()), qRgb(190, 190, 190));
        D.btnCancel->click();
    });
    host.Configure(module.Get(), album.Get(), composition.Get());
    EXPECT_TRUE(QFileInfo::exists(saved));
}

TEST_F(PhotobookModuleTest, NoItemSettingsAndNoExtendedCommands)
{
    albums.Dialogs.ExpectMessage(mrOK);
    EXPECT_FALSE(IsTrue(host.ConfigureItem(module.Get(), album.Get(), composition.Get(), composition->GetItem(1).Get())));
    EXPECT_EQ(albums.Dialogs.Asked, QStringList{QStringLiteral("message 0 DD_ItemConfig not implemented")});
    // This refusal arrives as a text at the host's client, whereas ConfigureItem's comes as a
    // message box, so only one box is expected above.
    EXPECT_FALSE(IsTrue(host.ExtendedExecute(module.Get(), 0, album.Get(), composition.Get(), composition->GetItem(1).Get())));
    EXPECT_EQ(host.Client->Shown, QStringList{QStringLiteral("Extended_Execute not supported")});
    ExpectNoUnexpected();
}
