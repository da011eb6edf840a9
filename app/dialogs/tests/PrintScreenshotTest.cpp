// Screenshots of both print dialogs with their previews, and page 1 of what each printed to
// the "PDF file" printer, for people to look at. Runs only when FOTARIUM_DIALOG_SHOTS names
// a folder; the PNGs go there. The pictures are the shared camera fixtures.

#include "app/dialogs/IndexPrintDlg.h"
#include "app/dialogs/PrintDlg.h"
#include "app/dialogs/tests/PrintFakes.h"
#include "controls/skin/SkinLoader.h"
#include "model/DialogService.h"
#include "platform/print/tests/PrintTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

using printtest::TPictureCache;

namespace {

// Builds both print dialogs around one album of 40 pictures and writes what they show as PNG
// files. SetUp decides whether a test runs at all and loads the fixtures into the cache; Prepare
// connects a dialog to that cache and shows it. A test then sets its options, saves the window,
// prints, and lets SavePage turn the resulting PDF back into an image. Printing has to come before
// SavePage, which reads the file the print produced.
class PrintScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = qEnvironmentVariable("FOTARIUM_DIALOG_SHOTS");
        if (dir.isEmpty())
            GTEST_SKIP() << "FOTARIUM_DIALOG_SHOTS not set";
        const QString cameras = testsupport::SharedFixtureDir() + QStringLiteral("/cameras");
        const QStringList files = QDir(cameras).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
        if (files.isEmpty())
            GTEST_SKIP() << testsupport::MissingSharedFixture(QStringLiteral("cameras"));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        QApplication::setFont(font);
        TSkinImageLists lists{};
        LoadSkin(SkinKindBuiltIn, -1, QString(), lists, &skin);

        // 40 pictures from the fixtures in turn, with a thumbnail of 160 pixels for the preview.
        cache = ComPtr<TPictureCache>(new TPictureCache);
        album = printtest::MakePictures(40);
        for (int id = 1; id <= 40; ++id) {
            // The files repeat when there are fewer than 40: with 3 files, ids 1, 4 and 7 share
            // the first.
            const QString file = files.at((id - 1) % files.size());
            QImage picture(cameras + QLatin1Char('/') + file);
            // A fatal failure in SetUp keeps the test body from running with a half-filled cache.
            ASSERT_FALSE(picture.isNull()) << qPrintable(file);
            cache->Pictures[id] = TPictureCache::Graphic(picture);
            cache->Thumbnails[id] = TPictureCache::Graphic(picture.scaled(160, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            (*album->Items)[id - 1]->File = cameras + QLatin1Char('/') + file;
        }
    }
    void Prepare(TPrintForm& Dialog, TPrintLogic& Logic)
    {
        // The fixture holds the cache and the album through its own references, which outlive the
        // dialog a test creates on its stack.
        Logic.Pictures.SetObjectLoader(cache.Get());
        Dialog.SetPictures(album.Get());
        Dialog.SetPictureKind(3);
        Dialog.SetThumbnailKind(cache->ThumbnailKind);
        Dialog.resize(860, 560);
        Dialog.show();
        QApplication::processEvents();
    }
    void Save(QWidget* Window, const QString& Name)
    {
        // Lets changes made since Prepare reach the widgets before the window is grabbed.
        QApplication::processEvents();
        const QString file = QDir(dir).filePath(Name);
        // A failed assertion leaves only this function; the calling test goes on to print.
        ASSERT_TRUE(Window->grab().save(file));
        std::printf("%s\n", qPrintable(file));
    }
    void SavePage(const QString& Pdf, const QString& Name)
    {
        // The folder for the rendered page is removed on return, after the image has been read and
        // saved elsewhere.
        QTemporaryDir temp;
        const QImage page = printtest::PdfPageImage(Pdf, 1, 50, temp.path());
        ASSERT_FALSE(page.isNull());
        const QString file = QDir(dir).filePath(Name);
        ASSERT_TRUE(page.save(file));
        std::printf("%s (%d pages)\n", qPrintable(file), printtest::PdfPageCount(Pdf));
    }

    QString dir;
    TspSkinData skin;
    ComPtr<TPictureCache> cache;
    ComPtr<printtest::TAlbumPictures> album;
    TScriptedDialogService service;
};

} // namespace

TEST_F(PrintScreenshotTest, SinglePictures)
{
    TScopedDialogService scoped(&service);
    printtest::TScopedPrinters printers(true, printtest::A4With100PixelMargins());
    TPrintDlg dialog(nullptr, &skin);
    Prepare(dialog, dialog.Logic);
    dialog.cbFormat->setCurrentIndex(1); // 9 x 13
    dialog.spImageCount->setValue(2);
    dialog.chkBorder->setChecked(true);
    Save(&dialog, QStringLiteral("print-single-pictures.png"));
    // Runs after the window was saved, so the screenshot shows the dialog before printing.
    dialog.btnPrintClick();
    SavePage(printers.File(), QStringLiteral("print-single-pictures-page1.png"));
}

TEST_F(PrintScreenshotTest, ContactPrint)
{
    TScopedDialogService scoped(&service);
    printtest::TScopedPrinters printers(true, printtest::A4With100PixelMargins());
    TIndexPrintDlg dialog(nullptr, &skin);
    // Set before Prepare shows the dialog, so that preview and print use this font from the start.
    dialog.Logic.FontFamily = QStringLiteral("DejaVu Sans");
    Prepare(dialog, dialog.Logic);
    dialog.spImageCount->setValue(5);
    dialog.chkTitle->setChecked(true);
    dialog.chkFilename->setChecked(true);
    dialog.chkDate->setChecked(true);
    Save(&dialog, QStringLiteral("print-contact.png"));
    dialog.btnPrintClick();
    SavePage(printers.File(), QStringLiteral("print-contact-page1.png"));
}

TEST_F(PrintScreenshotTest, NoPrinter)
{
    TScopedDialogService scoped(&service);
    // With no printer to print to, only the window is saved and no page follows.
    printtest::TScopedPrinters printers(false);
    TPrintDlg dialog(nullptr, &skin);
    Prepare(dialog, dialog.Logic);
    Save(&dialog, QStringLiteral("print-no-printer.png"));
}
