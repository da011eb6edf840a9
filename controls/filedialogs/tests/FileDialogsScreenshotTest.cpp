// Screenshots of the dialogs for people to look at. Runs only when FOTARIUM_DIALOG_SHOTS
// names a folder; the PNGs go there.

#include "controls/filedialogs/tests/FileDialogTestSupport.h"

#include "controls/filedialogs/SkinedDirectoryDlg.h"
#include "controls/filedialogs/SkinedFileDlg.h"
#include "controls/filedialogs/SkinedInputDlg.h"
#include "controls/filedialogs/SkinedLogDlg.h"
#include "controls/base/XControls.h"
#include "controls/skin/SkinLoader.h"

#include <QApplication>
#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

using namespace filedlgtest;

namespace {

// Fixture whose SetUp loads the built-in skin and fills a sandbox folder with two pictures, a text
// file and a subfolder. Each test shows its dialogs without a modal loop, picks a row with Select
// where a preview is wanted, and writes the result with Save.
class FileDialogsScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An unset variable and an empty one count the same. GTEST_SKIP returns from SetUp, and
        // GoogleTest then leaves the test body out, so nothing below runs without a target folder.
        dir = qEnvironmentVariable("FOTARIUM_DIALOG_SHOTS");
        if (dir.isEmpty())
            GTEST_SKIP() << "FOTARIUM_DIALOG_SHOTS not set";
        // A size in pixels rather than points keeps the text from growing with the screen's DPI.
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        QApplication::setFont(font);
        // The empty braces leave the other slots null; only slot 2 gets a list.
        TSkinImageLists lists{};
        lists[2] = &icons;
        LoadSkin(SkinKindBuiltIn, -1, QString(), lists, &skin);
        // A picture worth previewing, and a few more files.
        QImage picture(1600, 1200, QImage::Format_RGB32);
        QPainter p(&picture);
        QLinearGradient sky(0, 0, 0, 1200);
        sky.setColorAt(0, QColor(70, 130, 200));
        sky.setColorAt(1, QColor(230, 200, 150));
        p.fillRect(picture.rect(), sky);
        p.setBrush(QColor(40, 90, 40));
        p.setPen(Qt::NoPen);
        // The centre lies 100 pixels below the picture's lower edge. With a vertical radius of 500
        // the ellipse starts at y = 800, so only its cap shows, as a hill over the bottom third.
        p.drawEllipse(QPoint(500, 1300), 900, 500);
        p.setBrush(QColor(250, 230, 120));
        p.drawEllipse(QPoint(1200, 300), 120, 120);
        // Ends painting on the image before it is encoded.
        p.end();
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPEG", 85);
        sandbox.Shell.MakeFile("data/Holiday 2026/Beach.jpg", jpeg);
        sandbox.Shell.MakeFile("data/Holiday 2026/Harbour.jpg", jpeg);
        sandbox.Shell.MakeFile("data/Holiday 2026/Notes.txt", "x");
        sandbox.Shell.MakeDir("data/Holiday 2026/Raw");
    }
    // Writes what the widget shows as a picture; the suffix of the name picks the format. The
    // target folder must exist, since saving does not create it. A failed assertion returns from
    // this function only, so the test goes on with its next step.
    void Save(QWidget* w, const char* name)
    {
        QTest::qWait(100); // the list lays its items out late
        const QString file = QDir(dir).filePath(QLatin1String(name));
        ASSERT_TRUE(w->grab().save(file));
        std::printf("%s\n", qPrintable(file));
    }
    // Looks the file up by its exact name and uses its index in the list's state as the row
    // number. With no match the selection stays as it was. Call it after the dialog is shown; the
    // events processed at the end let pending work run before the screenshot.
    void Select(TSkinedFileDialog& d, const QString& Name)
    {
        TShellListState& s = d.shvFolders->State();
        for (int i = 0; i < s.Count(); ++i)
            if (s.GetItem(i)->GetFileName() == Name)
                d.shvFolders->SelectRow(i);
        QApplication::processEvents();
    }

    QString dir;
    TDialogSandbox sandbox;
    // The skin loader receives a pointer to this list. Declared before the skin, it is destroyed
    // after it.
    TXImageList icons;
    TspSkinData skin;
};

} // namespace

TEST_F(FileDialogsScreenshotTest, OpenDialogWithPicturePreview)
{
    TSkinedFileDialog d;
    d.SetSkinData(&skin);
    d.SetOptions(FileDialogOptionBit(sfoOpen) | FileDialogOptionBit(sfoPreview) | FileDialogOptionBit(sfoReadOnly) |
                 FileDialogOptionBit(sfoMultiSelect));
    d.SetTitle(QStringLiteral("Open picture"));
    d.SetFilter(QStringLiteral("JPEG pictures (*.jpg)|*.jpg;*.jpeg|All files (*.*)|*.*"));
    d.InitialDir = sandbox.Shell.Path("data/Holiday 2026");
    d.show();
    Select(d, QStringLiteral("Beach.jpg"));
    Save(&d, "filedialog-open-preview.png");
}

TEST_F(FileDialogsScreenshotTest, OpenDialogWithSkinPreview)
{
    TspCompressedStoredSkin stored;
    skin.StoreToCompressedStoredSkin(stored);
    {
        // The block closes the stream before the dialog comes to read the file.
        TFileStream out(sandbox.Shell.Path("data/Holiday 2026/Sample.skn"), fmCreate);
        stored.SaveToStream(&out);
    }
    // This dialog gets no SetSkinData call: the fixture's skin reaches it only through the stored
    // file.
    TSkinedFileDialog d;
    d.SetOptions(FileDialogOptionBit(sfoOpen) | FileDialogOptionBit(sfoPreview));
    d.SetTitle(QStringLiteral("Load skin"));
    d.SetFilter(QStringLiteral("Skins (*.skn;*.ini)|*.skn;*.ini"));
    d.InitialDir = sandbox.Shell.Path("data/Holiday 2026");
    d.show();
    Select(d, QStringLiteral("Sample.skn"));
    Save(&d, "filedialog-skin-preview.png");
}

TEST_F(FileDialogsScreenshotTest, SaveDialogWithConversionPanel)
{
    TKorGraphicFormatArray formats;
    QString filter;
    // One call fills both the format array and the filter text, so the conversion panel and the
    // filter box start from the same formats.
    GetKorGraphicManager()->GetDialogFilter(formats, false, 1, filter);
    // The dialog's state keeps a pointer to this object, so it is declared before the dialog and
    // outlives it.
    TFileSaveConversion conversion;
    conversion.Formats = formats;
    conversion.PixelFormat = PixelFormat24bppRGB;
    TSkinedFileDialog d;
    d.SetSkinData(&skin);
    d.SetOptions(FileDialogOptionBit(sfoSave) | FileDialogOptionBit(sfoConversion) |
                 FileDialogOptionBit(sfoOverwritePrompt));
    d.State.Conversion = &conversion;
    d.SetTitle(QStringLiteral("Export picture"));
    d.SetDefaultExt(QStringLiteral("tif"));
    d.SetFilter(filter);
    d.InitialDir = sandbox.Shell.Path("data/Holiday 2026");
    d.FileName = QStringLiteral("Beach.tif");
    d.show();
    Save(&d, "filedialog-save-conversion.png");
}

TEST_F(FileDialogsScreenshotTest, FolderDialogWithBurnerEntries)
{
    // Two made-up drives. SelectDevice can stay empty because the dialog is only shown and never
    // confirmed.
    class TBurner : public IDirectoryDialogBurner {
    public:
        int GetDeviceCount() override { return 2; }
        QString GetDeviceName(int Index) override
        {
            return Index == 0 ? QStringLiteral("DVD-RW Drive (E:)") : QStringLiteral("BD-RE Drive (F:)");
        }
        void SelectDevice(int) override {}
    } burner;
    TSkinedDirectoryDialog d;
    d.SetSkinData(&skin);
    d.setWindowTitle(QStringLiteral("Select Folder"));
    d.SetBurner(&burner);
    d.Folder = sandbox.Shell.Path("data/Holiday 2026");
    d.show();
    // Without the recursive flag only top-level entries are searched, which is where the burner's
    // head entry sits. Expanding it brings the two drives into the picture.
    for (QTreeWidgetItem* item : d.trvDirectories->findItems(QString::fromLatin1(SBurnCDDVD), Qt::MatchExactly))
        item->setExpanded(true);
    Save(&d, "folderdialog-burner.png");
}

TEST_F(FileDialogsScreenshotTest, InputAndLogDialogs)
{
    TSkinedInputDialog input;
    input.SetSkinData(&skin);
    input.setWindowTitle(QStringLiteral("New theme"));
    input.SetPrompt(QStringLiteral("Name of the theme:"));
    input.SetValue(QStringLiteral("Summer in Łódź"));
    input.show();
    Save(&input, "inputdialog.png");
    TSkinedLogDialog log;
    log.SetSkinData(&skin);
    log.setWindowTitle(QStringLiteral("Import protocol"));
    log.SetLines({QStringLiteral("12 pictures imported"), QStringLiteral("Äpfel.jpg: no capture date"),
                  QStringLiteral("Łódź 014.jpg: position taken from the track")});
    log.show();
    Save(&log, "logdialog.png");
    // The lines of "Calculate coordinates" are longer than the protocol is wide.
    TSkinedLogDialog calc;
    calc.SetSkinData(&skin);
    calc.setWindowTitle(QStringLiteral("Calculate coordinates"));
    QStringList lines;
    // Three titles of different length before the same long message show how the lines break at
    // different places.
    for (const char* title : {"Abendlicht am Thunersee", "IMG_0012", "Gipfelkreuz Niesen"})
        lines << QString::fromUtf8(title) +
                     QStringLiteral(": more than 30 minutes before or after the route's track; no position given.");
    calc.SetLines(lines);
    calc.show();
    Save(&calc, "calculate-coordinates-log.png");
}
