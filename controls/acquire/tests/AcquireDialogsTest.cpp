// The item chooser and the scan dialog: their state classes, the forms over them, and
// screenshots of both over the directory camera and the test backend (written when
// FOTARIUM_ACQUIRE_SHOTS names a folder).

#include "controls/acquire/ItemChooser.h"
#include "controls/acquire/ScanDialog.h"
#include "controls/acquire/WiaComp.h"
#include "controls/acquire/tests/AcquireTestSupport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace platform::acquire;

namespace {

// One item for each size case: a known size, one below a kilobyte, and -1 for unknown. Two of them
// have a full name that differs from the short one.
QList<TChooserItem> ThreeItems()
{
    return {{QStringLiteral("a.jpg"), QStringLiteral("a.jpg"), 2048},
            {QStringLiteral("b.jpg"), QStringLiteral("DCIM/b.jpg"), 10},
            {QStringLiteral("c.mov"), QStringLiteral("DCIM/c.mov"), -1}};
}

// A scanner with a resolution range instead of a list, two modes, and an area that starts at the
// device's maximum. The numbers expected in the tests below follow from these limits.
ScanSettings RangeSettings()
{
    ScanSettings s;
    s.SourceName = QStringLiteral("test:0");
    s.HasResolution = true;
    s.ResolutionMin = 50;
    s.ResolutionMax = 600;
    s.ResolutionStep = 25;
    s.Resolution = 150;
    s.HasMode = true;
    s.Modes = {QStringLiteral("Gray"), QStringLiteral("Color")};
    s.Mode = QStringLiteral("Gray");
    s.HasArea = true;
    s.AreaUnit = QStringLiteral("mm");
    s.MaxArea = QRectF(0, 0, 215, 297);
    s.Area = QRectF(0, 0, 215, 297);
    return s;
}

// Empty when the variable is not set, which makes both screenshot tests skip themselves.
QString ShotDir()
{
    return qEnvironmentVariable("FOTARIUM_ACQUIRE_SHOTS");
}

} // namespace

TEST(ItemChooserState, ChoiceNeedsOnePictureAndKeepsListOrder)
{
    TItemChooserState state(ThreeItems());
    EXPECT_FALSE(state.CanAccept());
    EXPECT_EQ(state.StatusText(), QStringLiteral("0 von 3 Bildern ausgewählt"));
    state.SetChosen(2, true);
    state.SetChosen(0, true);
    state.SetChosen(7, true); // outside: ignored
    EXPECT_TRUE(state.CanAccept());
    // Item 2 was chosen before item 0, yet the answer is in list order.
    EXPECT_EQ(state.Chosen(), (QList<int>{0, 2}));
    state.ChooseAll();
    EXPECT_EQ(state.ChosenCount(), 3);
    state.ChooseNone();
    EXPECT_TRUE(state.Chosen().isEmpty());
    // 2048 bytes are 2 KB. Ten bytes show as 1 KB rather than 0, and an unknown size adds no
    // second line.
    EXPECT_EQ(state.Caption(0), QStringLiteral("a.jpg\n2 KB"));
    EXPECT_EQ(state.Caption(1), QStringLiteral("b.jpg\n1 KB"));
    EXPECT_EQ(state.Caption(2), QStringLiteral("c.mov"));
}

TEST(ItemChooserDlg, SelectionDrivesTheStateAndOk)
{
    TItemChooserState state(ThreeItems());
    // Counts the calls of the preview function, so that a repeated load can be told from a first
    // one.
    int previews = 0;
    TItemChooserDlg dlg(nullptr, QStringLiteral("Directory Browse"), state, [&](int, int size) {
        ++previews;
        QImage image(size, size / 2, QImage::Format_RGB32);
        image.fill(Qt::red);
        return image;
    });
    auto* ok = dlg.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    EXPECT_FALSE(ok->isEnabled());
    // Selecting in the list widget must reach the state object, which the dialog refers to rather
    // than copies; the same change enables OK.
    dlg.List()->item(1)->setSelected(true);
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(state.Chosen(), (QList<int>{1}));
    dlg.findChild<QPushButton*>(QStringLiteral("btnAll"))->click();
    EXPECT_EQ(state.ChosenCount(), 3);
    dlg.LoadAllPreviews();
    EXPECT_EQ(previews, 3);
    dlg.LoadAllPreviews();
    EXPECT_EQ(previews, 3); // each preview is asked for once
}

TEST(ScanDialogState, ValuesStayWhereTheDeviceAllowsThem)
{
    TScanDialogState state(RangeSettings());
    // Each of these choices lies on the 25 step grid that starts at 50, and both ends of the range
    // are offered.
    EXPECT_EQ(state.ResolutionChoices(), (QList<double>{50, 75, 100, 150, 200, 300, 400, 600}));
    struct Res {
        // Values outside the range go to its nearer end, the others to the nearest step. 310 is
        // 10.4 steps above 50, so 10 steps give 300; 163 is 4.52 steps above, so 5 steps give 175.
        double asked, taken;
    } resolutions[] = {{310, 300}, {10, 50}, {5000, 600}, {163, 175}};
    for (const Res& r : resolutions) {
        state.SetResolution(r.asked);
        EXPECT_EQ(state.Settings().Resolution, r.taken) << r.asked;
    }
    EXPECT_TRUE(state.SetMode(QStringLiteral("Color")));
    EXPECT_FALSE(state.SetMode(QStringLiteral("Lineart")));
    EXPECT_EQ(state.Settings().Mode, QStringLiteral("Color"));
    // The left edge moves from -5 to 0, the width of 500 is cut to the device's 215, and the
    // height of 0 is raised to 1.
    state.SetArea(-5, 10, 500, 0);
    EXPECT_EQ(state.Settings().Area, QRectF(0, 10, 215, 1));
    state.SetResolution(250);
    state.SetArea(10, 10, 101.6, 50.8);
    // The area is in millimetres: 101.6 mm are 4 inches and 50.8 mm are 2, which at 250 dpi makes
    // 1000 x 500 pixels.
    EXPECT_EQ(state.PixelSize(), QSize(1000, 500));

    ScanSettings list = RangeSettings();
    list.Resolutions = {75, 150, 300};
    TScanDialogState listed(list);
    EXPECT_EQ(listed.ResolutionChoices(), (QList<double>{75, 150, 300}));
    // With a list the nearest entry wins: 200 is 50 away from 150 but 100 away from 300.
    listed.SetResolution(200);
    EXPECT_EQ(listed.Settings().Resolution, 150);

    // Without resolution or area support the setters must cope and leave nothing to offer or to
    // measure.
    TScanDialogState none(ScanSettings{});
    none.SetResolution(300);
    none.SetArea(0, 0, 10, 10);
    EXPECT_TRUE(none.ResolutionChoices().isEmpty());
    EXPECT_TRUE(none.PixelSize().isEmpty());
}

TEST(ScanDlg, FormShowsAndChangesTheState)
{
    TScanDialogState state(RangeSettings());
    TScanDlg dlg(nullptr, state);
    EXPECT_EQ(dlg.cbResolution->currentData().toDouble(), 150);
    EXPECT_EQ(dlg.cbMode->currentText(), QStringLiteral("Gray"));
    // The entry is found by its numeric value, so the test does not depend on the wording of the
    // list. Index 1 in the mode box is Color, the second entry of Modes.
    dlg.cbResolution->setCurrentIndex(dlg.cbResolution->findData(300.0));
    dlg.cbMode->setCurrentIndex(1);
    dlg.edWidth->setValue(100);
    dlg.edHeight->setValue(50.8);
    EXPECT_EQ(state.Settings().Resolution, 300);
    EXPECT_EQ(state.Settings().Mode, QStringLiteral("Color"));
    EXPECT_EQ(state.Settings().Area, QRectF(0, 0, 100, 50.8));
    // 100 mm at 300 dpi are 1181.1 pixels, shown as 1181; 50.8 mm are exactly 600.
    EXPECT_EQ(dlg.lblSize->text(), QStringLiteral("1181 × 600 Pixel"));
    // Beyond the device's area the form shows what was kept.
    dlg.edLeft->setValue(300);
    // The left edge stops at 214 because one millimetre of the 215 must remain as the width.
    EXPECT_EQ(dlg.edLeft->value(), 214);
    EXPECT_EQ(dlg.edWidth->value(), 1);
}

TEST(AcquireScreenshots, ItemChooserOverTheDirectoryCamera)
{
    if (ShotDir().isEmpty())
        GTEST_SKIP() << "FOTARIUM_ACQUIRE_SHOTS not set";
    ASSERT_FALSE(CameraFixtures().isEmpty());
    // Declared before the manager, whose enumeration function refers to the folder and so must not
    // outlive it.
    QTemporaryDir card;
    FillCameraFolder(card.path(), 12);
    TWiaManager manager(std::make_unique<CameraManager>([&] { return QList<CameraId>{{QStringLiteral("Directory Browse"), QStringLiteral("disk:") + card.path()}}; }, nullptr),
                        nullptr);
    ASSERT_EQ(manager.GetDeviceCount(), 1);
    TWiaDevice* device = manager.GetDevice(0);
    // SelectItems answers false without opening a chooser while the device is disconnected.
    device->Connect();

    // The chooser is shown by a scripted stand-in that makes the real form and grabs it.
    class TShot : public TScriptedAcquireDialogs {
    public:
        bool ChooseItems(QWidget* Parent, const QString& DeviceName, const QList<TChooserItem>& Items,
                         const TChooserPreview& Preview, QList<int>& Chosen) override
        {
            // The dialog works on this state by reference, so the state is declared first and
            // destroyed last.
            TItemChooserState state(Items);
            TItemChooserDlg dlg(Parent, DeviceName, state, Preview);
            dlg.resize(760, 560);
            dlg.show();
            // Loads the thumbnails before the picture is taken; otherwise the placeholders could
            // be grabbed.
            dlg.LoadAllPreviews();
            // Three items are selected, which is where the count of 3 at the end of the test comes
            // from. The folder must therefore hold at least five pictures.
            for (int i : {0, 3, 4})
                dlg.List()->item(i)->setSelected(true);
            QCoreApplication::processEvents();
            dlg.grab().save(ShotDir() + QStringLiteral("/item-chooser.png"));
            Chosen = state.Chosen();
            return true;
        }
    } shot;
    TScopedAcquireDialogs installed(&shot);
    std::vector<std::unique_ptr<TWiaItem>> items;
    ASSERT_TRUE(device->SelectItems(nullptr, items));
    EXPECT_EQ(items.size(), 3u);
}

TEST(AcquireScreenshots, ScanDialogOverTheTestBackend)
{
    if (ShotDir().isEmpty())
        GTEST_SKIP() << "FOTARIUM_ACQUIRE_SHOTS not set";
    // The check at the end expects the mode given here to arrive in the dialog state by way of
    // ReadScanSettings.
    TSaneTestConfig sane({QStringLiteral("resolution 150.0"), QStringLiteral("mode Color")});
    auto library = SaneLibrary::Start();
    ScannerSession session(library, QStringLiteral("test:0"));
    TScanDialogState state(ReadScanSettings(session));
    TScanDlg dlg(nullptr, state);
    dlg.show();
    QCoreApplication::processEvents();
    dlg.grab().save(ShotDir() + QStringLiteral("/scan-dialog.png"));
    EXPECT_EQ(state.Settings().Mode, QStringLiteral("Color"));
}
