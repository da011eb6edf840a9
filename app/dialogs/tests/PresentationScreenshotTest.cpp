// Pictures of the presentation editors, the preview and the full-screen window for people
// to look at; written only when FOTARIUM_DIALOG_SHOTS names a folder. Run under Xvfb
// (QT_QPA_PLATFORM=xcb) the full-screen window is taken from the screen.

#include "app/core/UserSettings.h"
#include "app/dialogs/EditCoverDlg.h"
#include "app/dialogs/EditMapCoverDlg.h"
#include "app/dialogs/FullScreenForm.h"
#include "app/dialogs/PreviewCompDlg.h"
#include "app/dialogs/tests/PresentationFakes.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace cattest;

namespace {

// Each test that runs starts with a new album holding one composition, and the editors put their
// questions to the scripted user. Members are destroyed in reverse order, so the check for unused
// answers runs before the album collection goes.
class PresentationScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = qEnvironmentVariable("FOTARIUM_DIALOG_SHOTS");
        // The macro leaves SetUp and the test body is not run, but TearDown still is; it then
        // resets empty pointers.
        if (dir.isEmpty())
            GTEST_SKIP() << "FOTARIUM_DIALOG_SHOTS not set";
        // Locale and font are set before the test makes its widgets, so number formats and text
        // sizes don't follow the machine's settings.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        QApplication::setFont(font);
        album = albums.New(QStringLiteral("Bilder.ova"));
        album->SetOption(QStringLiteral("UseProjects"), Variant(true));
        album->SetOption(QStringLiteral("UseRoutes"), Variant(true));
        composition = album->GetCompositions()->AddNamed(QStringLiteral("Sommer"));
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::c());
        // The references are dropped before the albums are closed, the composition ahead of its
        // album.
        composition.Reset();
        album.Reset();
        albums.CloseAll();
    }
    // Showing the window and working off its events lets layout and painting settle before the
    // picture is taken. A failed save leaves only this helper; the calling test goes on.
    void Save(QWidget* Window, const QString& Name)
    {
        Window->show();
        QApplication::processEvents();
        const QString file = QDir(dir).filePath(Name);
        ASSERT_TRUE(Window->grab().save(file));
        std::printf("%s\n", qPrintable(file));
    }
    static QImage Landscape(int Width, int Height)
    {
        QImage image(Width, Height, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient sky(0, 0, 0, Height);
        sky.setColorAt(0, QColor(70, 130, 200));
        sky.setColorAt(1, QColor(200, 225, 245));
        p.fillRect(image.rect(), sky);
        p.setBrush(QColor(60, 120, 60));
        p.setPen(Qt::NoPen);
        // Both hills are ellipses centred on the lower edge, so only their upper halves show. At
        // 640 by 400 this one has its centre at x 213 and its top at y 200; the second reaches up
        // to y 267.
        p.drawEllipse(QPoint(Width / 3, Height), Width / 2, Height / 2);
        p.setBrush(QColor(90, 150, 70));
        p.drawEllipse(QPoint(Width * 3 / 4, Height), Width / 2, Height / 3);
        return image;
    }

    QString dir;
    TAlbums albums{STRUCTUREDLG_TESTS_LOCAL_MODULE};
    ComPtr<IOrvelaDatabase> album;
    ComPtr<IOrvelaComposition> composition;
    TScriptedEditServices user;
};

TEST_F(PresentationScreenshotTest, MapSectionEditorPages)
{
    ComPtr<IOrvelaCompositionItem> item = composition->AddItem(-2);
    ComPtr<IOrvelaMap> map = album->GetMaps()->Add();
    TMapEntryList maps = {TTableMapEntry::Make(QStringLiteral("Alpen 1:25.000"), map.Get(), MultiMapFixture())};
    // Unlike the album's map, the global one has neither an album map nor a table.
    TMapEntryList global = {TTableMapEntry::Make(QStringLiteral("/karten/welt.kor"))};
    TEditMapCoverLogic logic(album.Get(), true, maps, item.Get(), global, user);
    // Load comes before the edits, and the dialog is built last, over the finished values.
    logic.Load();
    logic.Config().SetTitle(QStringLiteral("Über die Alpen"));
    logic.Config().SetDescription(QStringLiteral("Von Garmisch nach Meran"));
    logic.Config().SetLatitude(Variant(47.49));
    logic.Config().SetLongitude(Variant(11.09));
    logic.SelectMap(2);
    logic.SelectSpan(1);
    TEditMapCoverDlg form(logic);
    form.show();
    Save(&form, QStringLiteral("map-section-properties.png"));
    // One dialog serves all three pictures; only the page changes between them.
    form.ShowPage(1);
    Save(&form, QStringLiteral("map-section-map.png"));
    form.ShowPage(2);
    Save(&form, QStringLiteral("map-section-display.png"));
}

TEST_F(PresentationScreenshotTest, CoverEditorAndPreview)
{
    ComPtr<IOrvelaCompositionItem> item = composition->AddItem(-1);
    QTemporaryDir temp;
    const QString picture = temp.filePath(QStringLiteral("see.png"));
    ASSERT_TRUE(Landscape(640, 400).save(picture));
    TEditCoverLogic logic(album.Get(), item.Get(), user);
    logic.Load();
    logic.SetTitle(QStringLiteral("Sommer am See"));
    logic.SetDescription(QStringLiteral("Zwei Wochen in Oberbayern"));
    // The answer has to be queued first, because the file question is asked inside SelectPicture.
    user.AnswerFile(picture);
    logic.SelectPicture(QString());
    user.AnswerCoords(std::make_pair(47.85, 12.37));
    logic.AssignCoords();
    TEditCoverDlg form(logic);
    form.Refresh();
    Save(&form, QStringLiteral("cover-properties.png"));
    logic.Ok();

    // The preview page is drawn from the item's configuration and not from the editor, so Ok has
    // to come before this.
    TCoverConfig cover(item->GetConfig(-1));
    std::unique_ptr<TKorGraphic> page = RenderCoverPreview(cover, 800, 600, 96, 96, 1);
    ASSERT_TRUE(page);
    const QString pageFile = temp.filePath(QStringLiteral("cover.png"));
    ASSERT_TRUE(TKorGraphic::CreateHBITMAP(page->ImageHandle(), 0xFFFFFFFF).save(pageFile));
    // Declared before the settings, so it is in place when they are made and outlives them.
    testsupport::ScopedRegistryDir registry;
    TUserSettings settings;
    TPreviewCompLogic preview(album.Get(), &settings);
    auto entry = std::make_unique<TPreviewEntry>();
    entry->Id = -1;
    entry->ImageFile = pageFile;
    preview.Entries().push_back(std::move(entry));
    TPreviewCompDlg dialog(preview);
    Save(&dialog, QStringLiteral("presentation-preview.png"));
    preview.Entries().front()->ImageFile.clear(); // the test's own file
}

TEST_F(PresentationScreenshotTest, FullScreenWindow)
{
    testsupport::ScopedRegistryDir registry;
    TUserSettings settings;
    TFullScreenForm form(&settings);
    auto* panel = new QLabel(&form);
    panel->setObjectName(QStringLiteral("pnPictureClient"));
    panel->setAlignment(Qt::AlignCenter);
    panel->setStyleSheet(QStringLiteral("background: black"));
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // Three quarters of the screen leave a black border: on 1920 by 1080 the picture is 1440 by
    // 810, with 240 pixels free on each side and 135 above and below.
    panel->setPixmap(QPixmap::fromImage(Landscape(screen.width() * 3 / 4, screen.height() * 3 / 4)));
    auto* layout = new QVBoxLayout(&form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel);
    form.SetTag(1);
    form.show();
    form.UpdateSwitchButton(2);
    form.SetTitle(QStringLiteral("Sommer am See"));
    QApplication::processEvents();
    const QString file = QDir(dir).filePath(QStringLiteral("full-screen.png"));
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        form.activateWindow();
        // The X server shows and activates windows in its own time, so several rounds of events
        // are worked off before the screen is read.
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
        // Window 0 is the whole screen, so anything lying over the form is in the picture too.
        ASSERT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(file));
    } else {
        ASSERT_TRUE(form.grab().save(file));
    }
    std::printf("%s\n", qPrintable(file));
    form.CloseFullScreen();
}

} // namespace
