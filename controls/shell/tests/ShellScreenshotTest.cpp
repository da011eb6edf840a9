// A screenshot of the four shell controls on a prepared folder tree, for people to look at.
// Runs only when FOTARIUM_SHELL_SHOTS names a folder; the PNG goes there.

#include "controls/shell/ShellControls.h"
#include "controls/shell/tests/ShellTestSupport.h"

#include "common/graphics/KorGraphicCodecs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QHeaderView>
#include <QPainter>
#include <QTreeView>
#include <QVBoxLayout>

using namespace shelltest;

// Builds a folder tree in a sandbox, lays out combo box, buttons bar, tree and list in one window,
// points them at the same folder and saves a picture of the result. The drop-down is a window of
// its own, so it is grabbed separately and painted beside the main shot. Apart from the final
// save, nothing about the picture is checked.
TEST(ShellScreenshotTest, ControlsOnAPreparedTree)
{
    const QString shots = qEnvironmentVariable("FOTARIUM_SHELL_SHOTS");
    // Skipping leaves the test here, before the application font and icon theme are changed for
    // the whole process.
    if (shots.isEmpty())
        GTEST_SKIP() << "FOTARIUM_SHELL_SHOTS not set";
    RegisterKorGraphicCodecs();
    if (QIcon::themeName().isEmpty())
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    QFont font(QStringLiteral("DejaVu Sans"));
    // A size in pixels keeps the text height independent of the screen's resolution setting.
    font.setPixelSize(12);
    QApplication::setFont(font);

    TShellSandbox box;
    box.MakeDir("data/Holiday 2024/Day 1");
    box.MakeDir("data/Holiday 2024/Day 2");
    box.MakeDir("data/Holiday 2024/Videos");
    box.MakeDir("data/Albums/Family");
    box.MakeDir("data/Albums/Friends");
    box.MakeDir("home/Documents/Letters");
    for (int i = 1; i <= 4; ++i) {
        QImage picture(1200 + 100 * i, 800, QImage::Format_RGB32);
        // Width and hue grow with the number, from 1300 pixels and hue 40 to 1600 pixels and hue
        // 160, so the pictures can be told apart.
        picture.fill(QColor::fromHsv(40 * i, 120, 200));
        picture.save(box.Path(QStringLiteral("data/Holiday 2024/beach_%1.png").arg(i)));
    }
    box.MakeFile("data/Holiday 2024/route.gpx", QByteArray(18500, 'g'));
    box.MakeFile("data/Holiday 2024/notes.txt", QByteArray(730, 'n'));
    box.MakeFile("data/Holiday 2024/.album-cache", QByteArray(4, 'c'));
    box.MakeFile("data/Holiday 2024/sunset.mp4", QByteArray(3 * 1024 * 1024, 'v'));
    // Leaves no write permission, so the folder also holds a read-only file.
    QFile::setPermissions(box.Path("data/Holiday 2024/route.gpx"), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    box.MakeFile("data/Holiday 2024/report.pdf", QByteArray(250000, 'p'));

    // Declared after the sandbox, so the window and the controls it owns are destroyed while the
    // sandbox namespace is still installed.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Shell controls"));
    auto* outer = new QVBoxLayout(&window);
    auto* combo = new TSkinShellComboBox(&window);
    outer->addWidget(combo);
    auto* row = new QHBoxLayout;
    outer->addLayout(row, 1);
    auto* bar = new TSkinShellButtonsBar(&window);
    bar->setFixedWidth(96);
    row->addWidget(bar);
    auto* tree = new TSkinShellTreeView(&window);
    tree->setFixedWidth(230);
    row->addWidget(tree);
    auto* list = new TSkinShellListView(&window);
    row->addWidget(list, 1);
    window.resize(1100, 560);

    tree->Refill(false);
    tree->SetSelectedPath(box.Path("data/Holiday 2024"));
    // Needs the selection made just before, since the current item is used without a null check.
    tree->currentItem()->setExpanded(true);
    list->SetRootPath(box.Path("data/Holiday 2024"));
    // Three folders and .album-cache fill rows 0 to 3, so this selects beach_1.png.
    list->SelectRow(4);
    list->ReportView()->header()->resizeSection(3, 115);
    combo->Loaded();
    auto current = TShellFolder::CreateFromPath(box.Path("data/Holiday 2024"));
    combo->SetFolder(current.get());

    window.show();
    // Lets pending layout and paint events run before the window is grabbed.
    QApplication::processEvents();
    QImage shot = window.grab().toImage();
    // The drop-down of the combo box beside it, as it opens.
    combo->showPopup();
    QApplication::processEvents();
    QWidget* popup = combo->view()->window();
    const QImage drop = popup->grab().toImage();
    combo->hidePopup();
    QImage both(shot.width() + drop.width() + 20, std::max(shot.height(), drop.height()), QImage::Format_ARGB32);
    // A new image has undefined pixels, and the shots differ in height, so the gaps must be filled
    // first.
    both.fill(Qt::white);
    {
        // The scope ends the painter before the image is saved. A main shot 1100 wide puts the
        // drop-down at x = 1120.
        QPainter p(&both);
        p.drawImage(0, 0, shot);
        p.drawImage(shot.width() + 20, 0, drop);
    }
    // The target folder is not created here; if it does not exist, saving fails and so does the
    // test.
    ASSERT_TRUE(both.save(shots + QStringLiteral("/shell-controls.png")));
}
