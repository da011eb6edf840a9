// The slide-show control on a recording canvas and the presentation preview's stepping.

#include "app/dialogs/KorGraphicShow.h"
#include "app/dialogs/PreviewCompDlg.h"
#include "app/dialogs/tests/SoundSupport.h"
#include "app/core/UserSettings.h"
#include "controls/media/tests/MediaFakes.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>

namespace platform::imaging {

// Checks where the slide show places a picture, how its control paints and times it, and how the
// presentation preview steps through its pages. The control's tests share one path: a handler in
// OnNextGraphic supplies a picture, a path or a sound, Start fetches it, PaintTo draws on a canvas
// that only records, and then the interval of the timer is compared. Tick is called by hand, so no
// test waits for the show time to pass. The preview tests tell their generated pages apart by
// width.
bool operator==(const Rect& A, const Rect& B)
{
    return A.X == B.X && A.Y == B.Y && A.Width == B.Width && A.Height == B.Height;
}

// GoogleTest finds this by argument-dependent lookup, which is why it stands in the namespace of
// Rect. A failure then reads like "(150,125 100x50)" instead of a dump of bytes.
void PrintTo(const Rect& R, std::ostream* Out)
{
    *Out << "(" << R.X << "," << R.Y << " " << R.Width << "x" << R.Height << ")";
}

} // namespace platform::imaging

namespace {

struct TRecordedDraw {
    TGPRect Dest;
    TGPRect Source;
};

// Keeps the arguments and paints nothing. The graphic itself is dropped, so a test sees where
// something was drawn but not which picture; clears and draws go into separate lists, so their
// order relative to each other is not recorded.
class TRecordingShowCanvas : public TShowCanvas {
public:
    void Clear(TGPColor Color) override { Clears.push_back(Color); }
    void DrawImagePart(TKorGraphic*, const TGPRect& Dest, const TGPRect& Source) override
    {
        Draws.push_back({Dest, Source});
    }
    std::vector<TGPColor> Clears;
    std::vector<TRecordedDraw> Draws;
};

TEST(SlideShowPlacement, FitsWithoutEnlargingOrDrawsFromTheOffset)
{
    struct Case {
        const char* name;
        TPositionType type;
        TGPRect area;
        int width, height;
        QPoint offset;
        TGPRect dest, source;
    };
    // A picture that fits keeps its size and is centred: (400-100)/2 = 150 and (300-50)/2 = 125.
    // One of 1000x100 is scaled by 400/1000 to 400x40 and starts at (300-40)/2 = 130. With a
    // custom offset nothing is scaled: from 30,20 there remain 370x280 of the area, and that much
    // is cut from the picture's top left corner.
    const Case cases[] = {
        {"small, centred", ptDefault, {0, 0, 400, 300}, 100, 50, {}, {150, 125, 100, 50}, {0, 0, 100, 50}},
        {"large, fitted", ptDefault, {0, 0, 400, 300}, 800, 600, {}, {0, 0, 400, 300}, {0, 0, 800, 600}},
        {"wide, fitted", ptDefault, {0, 0, 400, 300}, 1000, 100, {}, {0, 130, 400, 40}, {0, 0, 1000, 100}},
        {"moved by the area", ptDefault, {10, 20, 400, 300}, 100, 50, {}, {160, 145, 100, 50}, {0, 0, 100, 50}},
        {"custom offset", ptCustom, {0, 0, 400, 300}, 800, 600, {30, 20}, {30, 20, 370, 280}, {0, 0, 370, 280}},
        {"custom, small", ptCustom, {0, 0, 400, 300}, 100, 50, {30, 20}, {30, 20, 100, 50}, {0, 0, 100, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TShowPlacement p = ShowPlacement(c.type, c.area, c.width, c.height, c.offset);
        EXPECT_EQ(p.Dest, c.dest);
        EXPECT_EQ(p.Source, c.source);
    }
}

TEST(SlideShowControl, PaintsBlackWithThePictureAndArmsTheTimer)
{
    auto picture = TKorGraphic::CreateNew(100, 50, PixelFormat24bppRGB);
    TKorGraphicShowControl control;
    control.resize(400, 300);
    int asked = 0;
    // Counts the fetches and hands out the test's picture, which stays owned by the unique_ptr
    // above.
    control.OnNextGraphic = [&](TKorGraphic*& Graphic, QString&, QString&, bool& Handled) {
        ++asked;
        Graphic = picture.get();
        Handled = true;
    };
    control.Color = QColor(0x12, 0x34, 0x56);
    TRecordingShowCanvas idle;
    control.PaintTo(idle);
    // Before Start the control clears with its own colour, here with full alpha in the top byte;
    // once started it clears with black, as checked further down.
    EXPECT_EQ(idle.Clears, std::vector<TGPColor>({0xFF123456}));
    EXPECT_FALSE(control.TimerActive());

    control.Start();
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(control.Current());
    EXPECT_NE(control.Current(), picture.get()); // its own copy
    TRecordingShowCanvas canvas;
    control.PaintTo(canvas);
    EXPECT_EQ(canvas.Clears, std::vector<TGPColor>({0xFF000000}));
    ASSERT_EQ(canvas.Draws.size(), 1u);
    EXPECT_EQ(canvas.Draws[0].Dest, (TGPRect{150, 125, 100, 50}));
    // Nothing in this test sets ShowTime, so 5000 ms is the value the control starts with.
    EXPECT_EQ(control.TimerInterval(), 5000);
    control.Tick();
    EXPECT_EQ(asked, 2);
    // The placement is worked out again at the next paint without a new fetch. The picture lies
    // wholly inside the area at 7,9, so it keeps its 100x50.
    control.RenderPosType = ptCustom;
    control.CustomOffset = QPoint(7, 9);
    TRecordingShowCanvas custom;
    control.PaintTo(custom);
    EXPECT_EQ(custom.Draws.at(0).Dest, (TGPRect{7, 9, 100, 50}));
    control.Stop();
    EXPECT_FALSE(control.TimerActive());
    EXPECT_TRUE(control.Current()); // kept until freed
    control.FreePictures();
    EXPECT_FALSE(control.Current());
}

TEST(SlideShowControl, AMissingSourceShowsOnlyTheBackground)
{
    TKorGraphicShowControl control;
    control.resize(200, 100);
    // Leaves the graphic null and names a file that does not exist, so the control has to cope
    // with a failed load itself.
    control.OnNextGraphic = [](TKorGraphic*&, QString& Source, QString&, bool& Handled) {
        Source = QStringLiteral("/nicht/da.jpg");
        Handled = true;
    };
    control.Start();
    TRecordingShowCanvas canvas;
    control.PaintTo(canvas);
    EXPECT_TRUE(canvas.Draws.empty());
    EXPECT_EQ(canvas.Clears, std::vector<TGPColor>({0xFF000000}));
    // The interval is that of an ordinary picture, so a missing file does not hold up the show.
    EXPECT_EQ(control.TimerInterval(), 5000);
}

TEST(SlideShowControl, ALongerSoundStretchesTheShowTime)
{
    mediatest::pm::ScopedDeviceProvider devices(mediatest::ToneAndSilence());
    QTemporaryDir dir;
    const QString longSound = dir.filePath(QStringLiteral("lang.wav"));
    const QString shortSound = dir.filePath(QStringLiteral("kurz.wav"));
    ASSERT_TRUE(WriteSilentWav(longSound, 7));
    ASSERT_TRUE(WriteSilentWav(shortSound, 2));
    struct Case {
        QString sound;
        bool useAudio;
        int interval;
    };
    // The interval is the longer of show time and sound: 7 s gives 7000 and 2 s stays at 5000.
    // With audio switched off, or with a file that is missing, the show time alone counts.
    const Case cases[] = {{longSound, true, 7000}, {shortSound, true, 5000}, {longSound, false, 5000},
                          {dir.filePath(QStringLiteral("fehlt.wav")), true, 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sound.toStdString());
        TKorGraphicShowControl control;
        control.resize(200, 100);
        control.UseAudio = c.useAudio;
        control.ShowTime = 5000;
        // Supplies a sound without a picture, so the interval can depend on nothing but the sound
        // and the show time.
        control.OnNextGraphic = [&](TKorGraphic*&, QString&, QString& Audio, bool& Handled) {
            Audio = c.sound;
            Handled = true;
        };
        control.Start();
        TRecordingShowCanvas canvas;
        control.PaintTo(canvas);
        EXPECT_EQ(control.TimerInterval(), c.interval);
        control.Stop();
    }
}

// Writes three white images 40, 50 and 60 pixels wide and prepares an entry for each. Fill gives
// the entries away, so it can fill one logic per test; the files stay until the temporary folder
// goes with the fixture.
class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i) {
            const QString file = dir.filePath(QStringLiteral("page%1.png").arg(i));
            QImage image(40 + 10 * i, 30, QImage::Format_RGB32);
            image.fill(Qt::white);
            ASSERT_TRUE(image.save(file));
            auto entry = std::make_unique<TPreviewEntry>();
            entry->Id = -1;
            files << file;
            pages.push_back(std::move(entry));
        }
    }
    // Moves the pages into the logic's list.
    void Fill(TPreviewCompLogic& Logic)
    {
        // Moving leaves null pointers behind in the fixture's list, hence the clear after the
        // loop.
        for (size_t i = 0; i < pages.size(); ++i) {
            pages[i]->ImageFile = files[int(i)];
            Logic.Entries().push_back(std::move(pages[i]));
        }
        pages.clear();
    }
    // Works out the page from the width of the current picture: 60 pixels give (60-40)/10 = 2.
    // Without a picture the result is -1.
    int Shown(TPreviewCompDlg& Form) const
    {
        TKorGraphic* current = Form.ShowControl->Current();
        return current ? (current->GetWidth() - 40) / 10 : -1;
    }
    QTemporaryDir dir;
    QStringList files;
    TPreviewEntryList pages;
};

TEST_F(PreviewTest, AnEmptyPresentationPaintsBlackWithAllButtonsOff)
{
    // No entries are added and no settings passed, so the form has to open with neither.
    TPreviewCompLogic logic(nullptr, nullptr);
    TPreviewCompDlg form(logic);
    form.show();
    EXPECT_FALSE(form.ShowControl->Current());
    TRecordingShowCanvas canvas;
    form.ShowControl->PaintTo(canvas);
    EXPECT_EQ(canvas.Clears, std::vector<TGPColor>({0xFF000000}));
    EXPECT_TRUE(canvas.Draws.empty());
    for (QPushButton* b : {form.btnFirst, form.btnPrevious, form.btnNext, form.btnLast})
        EXPECT_FALSE(b->isEnabled());
}

TEST_F(PreviewTest, ButtonsStepAndTheEndWrapsToTheStart)
{
    // Stands before the settings so that it is in place when they are created and is destroyed
    // after them.
    testsupport::ScopedRegistryDir registry;
    TUserSettings settings;
    settings.SetDiaDuration(4);
    TPreviewCompLogic logic(nullptr, &settings);
    Fill(logic);
    TPreviewCompDlg form(logic);
    form.show();
    // A fetch follows a paint, as on the screen.
    auto paint = [&form] {
        TRecordingShowCanvas canvas;
        form.ShowControl->PaintTo(canvas);
    };
    // The settings count in seconds and the control in milliseconds, so 4 becomes 4000.
    EXPECT_EQ(form.ShowControl->ShowTime, 4000);
    EXPECT_EQ(form.slDuration->value(), 4);
    EXPECT_EQ(form.slDuration->minimum(), 3);
    EXPECT_EQ(form.slDuration->maximum(), 30);
    EXPECT_EQ(Shown(form), 0);
    EXPECT_FALSE(form.btnFirst->isEnabled());
    logic.Previous(); // before the first entry: stays at the first
    EXPECT_EQ(logic.NextIndex(), 0);
    // Previous has put the index at 0, and this Next does not skip that page: the tick after it
    // still fetches page 0.
    logic.Next();
    paint();
    form.ShowControl->Tick();
    EXPECT_EQ(Shown(form), 0);
    EXPECT_TRUE(form.btnNext->isEnabled());
    paint();
    form.btnNext->click();
    EXPECT_EQ(Shown(form), 1);
    EXPECT_TRUE(form.btnPrevious->isEnabled());
    paint();
    form.btnPrevious->click();
    EXPECT_EQ(Shown(form), 0);
    paint();
    form.btnLast->click();
    EXPECT_EQ(Shown(form), 2);
    EXPECT_FALSE(form.btnNext->isEnabled());
    paint();
    // Button and timer differ at the end: Next is switched off on the last page, while a tick goes
    // on to the first.
    form.ShowControl->Tick();
    EXPECT_EQ(Shown(form), 0);
    paint();
    form.btnFirst->click();
    EXPECT_EQ(Shown(form), 0);
    // Moving the slider acts at once on both the stored setting and the running control, without
    // waiting for the dialog to be accepted.
    form.slDuration->setValue(12);
    EXPECT_EQ(settings.GetDiaDuration(), 12);
    EXPECT_EQ(form.ShowControl->ShowTime, 12000);
    form.accept();
    // Closing the form releases the picture, not merely the timer.
    EXPECT_FALSE(form.ShowControl->Current());
}

} // namespace
