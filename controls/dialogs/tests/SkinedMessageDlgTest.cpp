/*
 * Checks the message box in two ways. Box builds and shows it without a modal loop, so a test can
 * press keys and read the result and geometry directly. The calls that block until an answer comes
 * are run with a driver that clicks from inside their loop. An answer is the button kind's number
 * plus one, and 0 stands for a box closed without a button. Further tests cover icons and
 * captions, the check box that travels through the caller's options, and the skin.
 */
#include "controls/dialogs/DialogHelpers.h"
#include "controls/dialogs/SkinedMessageDlg.h"
#include "controls/dialogs/tests/ModalDriver.h"
#include "controls/base/XControls.h"
#include "controls/skin/OrvelaSkins.h"

#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Combines the kinds as bits, so their order in the list is lost. The box has its own order: Retry
// and Cancel come out as Cancel, Retry.
constexpr TMsgDlgButtons Set(std::initializer_list<TMsgDlgBtn> kinds)
{
    TMsgDlgButtons s = 0;
    for (TMsgDlgBtn k : kinds)
        s |= MsgDlgBtnBit(k);
    return s;
}

std::unique_ptr<TSkinnedMessageForm> Box(TMsgDlgButtons buttons, int focus = 0, const QString& text = "Go on?",
                                         uint8_t type = mtConfirmation, uint8_t options = 0)
{
    auto form = CreateSkinnedMessageDialog(nullptr, nullptr, text, type, buttons, focus, options);
    form->show();
    // A widget reports the keyboard focus only while its window is active, and the tests below
    // look at the focus.
    QApplication::setActiveWindow(form.get());
    return form;
}

QStringList Captions(const TSkinnedMessageForm& form)
{
    QStringList out;
    for (const TXspSkinButton* b : form.Buttons)
        out << b->text();
    return out;
}

} // namespace

// The button sets of the callers: order, default and cancel buttons, focus, and what
// clicks, Enter, Esc and closing the window answer.
TEST(SkinedMessageDlgTest, ButtonSets)
{
    struct Case {
        TMsgDlgButtons buttons;
        int focus;
        QStringList captions;
        const char* defaultButton; // object name, "" for none
        const char* cancelButton;
        int enter;  // result of Enter, -1: the box stays open
        int escape; // result of Esc, -1: the box stays open
    };
    // A few rows traced: 5 holds the bits of Yes and No, which answer 1 and 3. In the second row
    // Enter answers 4 because the focus is on Cancel, although OK is the default. 208 is 16 + 64 +
    // 128, a set with neither a default nor a cancel button, so Enter presses the focused Abort
    // and Esc does nothing. A lone OK serves as both, and Esc answers 2.
    const Case cases[] = {
        {5, 0, {"&Yes", "&No"}, "Yes", "No", 1, 3},
        {Set({TMsgDlgBtn::OK, TMsgDlgBtn::Cancel}), 1, {"OK", "Cancel"}, "OK", "Cancel", 4, 4},
        {208, 0, {"&Abort", "&Ignore", "&Ignore All"}, "", "", 5, -1},
        {Set({TMsgDlgBtn::Retry, TMsgDlgBtn::Cancel}), 1, {"Cancel", "&Retry"}, "Retry", "Cancel", 6, 4},
        {Set({TMsgDlgBtn::OK}), 0, {"OK"}, "OK", "OK", 2, 2},
        {Set({TMsgDlgBtn::Yes, TMsgDlgBtn::No, TMsgDlgBtn::Cancel}), 2, {"&Yes", "&No", "Cancel"}, "Yes", "Cancel", 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        {
            // Each key gets a fresh box, since an answer closes the one before.
            auto form = Box(c.buttons, c.focus);
            EXPECT_EQ(Captions(*form), c.captions);
            EXPECT_EQ(form->DefaultButton ? form->DefaultButton->objectName() : QString(), c.defaultButton);
            EXPECT_EQ(form->CancelButton ? form->CancelButton->objectName() : QString(), c.cancelButton);
            EXPECT_EQ(form->focusWidget(), form->Buttons[c.focus]);
            // Only the focused button acts as the default where the set has none.
            if (!form->DefaultButton) {
                for (const TXspSkinButton* b : form->Buttons)
                    EXPECT_EQ(b->isDefault(), b == form->focusWidget()) << b->objectName().toStdString();
            }
            QTest::keyClick(form->focusWidget(), Qt::Key_Return);
            EXPECT_EQ(form->isVisible(), c.enter < 0);
            if (c.enter >= 0) {
                EXPECT_EQ(form->result(), c.enter);
            }
        }
        {
            auto form = Box(c.buttons, c.focus);
            QTest::keyClick(form->focusWidget(), Qt::Key_Escape);
            EXPECT_EQ(form->isVisible(), c.escape < 0);
            if (c.escape >= 0) {
                EXPECT_EQ(form->result(), c.escape);
            }
        }
        {
            // Closed without a button (the window's close command): 0, which no caller
            // takes as consent.
            auto form = Box(c.buttons, c.focus);
            // A dialog's result is 0 from the start. With 99 put in first, the 0 below must come
            // from closing.
            form->setResult(99);
            EXPECT_TRUE(form->close());
            EXPECT_EQ(form->result(), 0);
        }
    }
}

TEST(SkinedMessageDlgTest, FocusedCancelKeepsOkTheDefaultButton)
{
    auto form = Box(Set({TMsgDlgBtn::OK, TMsgDlgBtn::Cancel}), 1);
    EXPECT_EQ(form->DefaultButton->objectName(), "OK");
    EXPECT_TRUE(form->Buttons[1]->hasFocus());
    // Enter where no button has the focus goes to the default button.
    auto* edit = new QWidget(form.get());
    edit->setFocusPolicy(Qt::StrongFocus);
    edit->setFocus();
    // The plain widget does not use the key, so it passes up to the box, which presses OK and not
    // the Cancel that had the focus before.
    QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(form->result(), 2);
}

TEST(SkinedMessageDlgTest, EveryKindAnswersItsNumberPlusOne)
{
    // The last kind is left out: Help does not close the box, so it has no result of this form.
    for (int k = 0; k < MsgDlgBtnCount - 1; ++k) {
        auto form = Box(MsgDlgBtnBit(TMsgDlgBtn(k)));
        ASSERT_EQ(form->Buttons.size(), 1);
        QTest::mouseClick(form->Buttons[0], Qt::LeftButton);
        EXPECT_EQ(form->result(), k + 1) << k;
        EXPECT_FALSE(form->isVisible());
    }
    EXPECT_EQ(MsgDlgBtnResult(TMsgDlgBtn::Help), 2);
}

TEST(SkinedMessageDlgTest, HelpShowsTheContextAndLeavesTheBoxOpen)
{
    QList<int> shown;
    // The handler is set for the whole program and refers to a local list, so it has to be removed
    // before the test ends.
    SetHelpContextHandler([&](int context) { shown << context; });
    int result = -1;
    TModalDriver driver([&](QWidget* w) {
        auto* form = qobject_cast<TSkinnedMessageForm*>(w);
        ASSERT_TRUE(form);
        QTest::mouseClick(form->findChild<QPushButton*>("Help"), Qt::LeftButton);
        EXPECT_TRUE(form->isVisible());
        QTest::mouseClick(form->findChild<QPushButton*>("No"), Qt::LeftButton);
    });
    // The last argument is the context number that the handler receives. Help adds no answer of
    // its own; the result 3 comes from the click on No that follows.
    result = SkinnedMessageDlg(nullptr, nullptr, "Delete it?", mtConfirmation,
                               Set({TMsgDlgBtn::Yes, TMsgDlgBtn::No, TMsgDlgBtn::Help}), 0, 1234);
    SetHelpContextHandler(nullptr);
    EXPECT_TRUE(driver.Ran());
    EXPECT_EQ(result, 3);
    EXPECT_EQ(shown, QList<int>{1234});
}

TEST(SkinedMessageDlgTest, Geometry)
{
    auto one = Box(Set({TMsgDlgBtn::Yes, TMsgDlgBtn::No, TMsgDlgBtn::Cancel}), 0, "One line");
    // Three buttons of 73 pixels with two gaps of 10 make a row of 239.
    const int bw = 3 * 73 + 2 * 10;
    const QRect label = one->Message->geometry();
    EXPECT_EQ(label.topLeft(), QPoint(50, 15));
    // The 75 pixels are 15 above the text, 25 between text and buttons, 25 for the buttons and 10
    // below them.
    EXPECT_EQ(one->height(), label.height() + 75);
    EXPECT_EQ(one->width(), std::max(bw, 50 + label.width()) + 40);
    // The row is centred and moves on by 73 + 10 = 83 per button. In a box 279 wide it starts at
    // (279 - 239) / 2 = 20.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(one->Buttons[i]->geometry(),
                  QRect((one->width() - bw) / 2 + i * 83, one->height() - 35, 73, 25));
    // The icon is centred on the text but never starts above 10. A text 17 high would give 15 + 8
    // - 16 = 7, so 10 is taken; one 40 high gives 19.
    EXPECT_EQ(one->Image->geometry(), QRect(5, std::max(10, 15 + label.height() / 2 - 16), 32, 32));
    EXPECT_FALSE(one->Image->Picture().isNull());

    auto two = Box(Set({TMsgDlgBtn::OK}), 0, "One line\nand a second");
    const int extra = two->Message->height() - label.height();
    EXPECT_GT(extra, 0);
    EXPECT_EQ(two->height() - one->height(), extra);

    // A text wider than the screen: the box takes the available width and wraps the text.
    const int available = QGuiApplication::primaryScreen()->availableGeometry().width();
    // 2000 characters, meant to be wider than any usual screen on one line. The height follows the
    // same rule as before, with the wrapped text in it.
    auto wide = Box(Set({TMsgDlgBtn::OK}), 0, QString("word ").repeated(400));
    EXPECT_EQ(wide->width(), available);
    EXPECT_LE(wide->Message->geometry().right(), available);
    EXPECT_GT(wide->Message->height(), 3 * label.height());
    EXPECT_EQ(wide->height(), wide->Message->height() + 75);
}

TEST(SkinedMessageDlgTest, CaptionsAndIcons)
{
    // The custom type has no caption of its own and takes this name, so it is set to something the
    // test can recognise.
    QGuiApplication::setApplicationDisplayName("Fotarium Test");
    const char* captions[] = {"Warning", "Error", "Information", "Confirmation", "Fotarium Test"};
    for (uint8_t type = 0; type <= mtCustom; ++type) {
        auto form = Box(MsgDlgBtnBit(TMsgDlgBtn::OK), 0, "Text", type);
        EXPECT_EQ(form->windowTitle(), captions[type]);
        // No image list was given, so the first four types have a picture even without one.
        EXPECT_EQ(form->Image->Picture().isNull(), type == mtCustom) << int(type);
    }

    // With an image list the type picks its cell: 2, 3, 0, 1; type 4 has none.
    QImage strip(4 * 32, 32, QImage::Format_ARGB32);
    const QRgb colours[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF808080};
    for (int i = 0; i < 4; ++i)
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                strip.setPixel(i * 32 + x, y, colours[i]);
    // The list gets a plain pointer while this variable keeps the graphic. Being declared first,
    // it is destroyed after the list.
    auto graphic = TKorGraphic::CreateFromHBITMAP(strip);
    TXImageList list;
    list.SetSize(32, 32);
    list.SetGraphic(graphic.get());
    const int cells[4] = {2, 3, 0, 1};
    for (uint8_t type = 0; type <= mtCustom; ++type) {
        auto form = CreateSkinnedMessageDialog(nullptr, &list, "Text", type, MsgDlgBtnBit(TMsgDlgBtn::OK), 0, 0);
        const QImage& picture = form->Image->Picture();
        if (type == mtCustom) {
            EXPECT_TRUE(picture.isNull());
            continue;
        }
        ASSERT_FALSE(picture.isNull());
        // The middle pixel tells which cell was taken: type 0 maps to cell 2, which was filled
        // with 0xFFFF0000.
        EXPECT_EQ(picture.pixel(16, 16), colours[cells[type]]) << int(type);
    }
}

TEST(SkinedMessageDlgTest, TextIsShownAsItStands)
{
    auto form = Box(MsgDlgBtnBit(TMsgDlgBtn::OK), 0, "<b>not bold</b> & more");
    // As plain text the tags are shown and not interpreted.
    EXPECT_EQ(form->Message->textFormat(), Qt::PlainText);
    EXPECT_EQ(form->Message->text(), "<b>not bold</b> & more");
}

TEST(SkinedMessageDlgTest, NotAgain)
{
    // Options 0: no check box, the options stay as they were.
    {
        auto form = Box(MsgDlgBtnBit(TMsgDlgBtn::OK));
        EXPECT_FALSE(form->findChild<QCheckBox*>("NotAgain"));
        uint8_t options = 0;
        TModalDriver driver([](QWidget* w) {
            EXPECT_FALSE(w->findChild<QCheckBox*>("NotAgain"));
            QTest::mouseClick(w->findChild<QPushButton*>("OK"), Qt::LeftButton);
        });
        EXPECT_EQ(SkinnedMessageDlgNotAgain(nullptr, nullptr, "Text", mtWarning, MsgDlgBtnBit(TMsgDlgBtn::OK), 0, 0,
                                            options),
                  2);
        EXPECT_EQ(options, 0);
    }
    // Options 1: the box is 30 pixels taller with the check box at its foot; bit 0 stays
    // set only when ticked.
    {
        // Built alike except for the option, so the difference in height comes from the check box
        // alone.
        auto plain = Box(MsgDlgBtnBit(TMsgDlgBtn::OK), 0, "Text", mtWarning, 0);
        auto form = Box(MsgDlgBtnBit(TMsgDlgBtn::OK), 0, "Text", mtWarning, MsgDlgOptionNotAgain);
        ASSERT_TRUE(form->NotAgain);
        EXPECT_EQ(form->NotAgain->objectName(), "NotAgain");
        EXPECT_EQ(form->NotAgain->text(), "Do not ask again");
        EXPECT_FALSE(form->NotAgain->isChecked());
        EXPECT_EQ(form->height(), plain->height() + 30);
        const QRect box = form->NotAgain->geometry();
        EXPECT_EQ(box.left(), 5);
        EXPECT_EQ(box.width(), form->width() - 10);
        // The bottom of a QRect is its last row inside, hence the + 1 for the edge. Five pixels
        // stay free below, as on both sides.
        EXPECT_EQ(box.bottom() + 1, form->height() - 5);
        // The buttons keep their place, so the extra 30 pixels lie below them.
        EXPECT_EQ(form->Buttons[0]->geometry().top(), plain->Buttons[0]->geometry().top());
    }
    for (bool tick : {false, true}) {
        // Bit 0 asks for the check box on the way in and tells whether it was ticked on the way
        // out. Unticked, 0x81 comes back as 0x80; the high bit is kept either way.
        uint8_t options = 0x81; // other bits are the caller's
        TModalDriver driver([tick](QWidget* w) {
            auto* box = w->findChild<QCheckBox*>("NotAgain");
            ASSERT_TRUE(box);
            // The check box is nearly as wide as the form, and a click beyond its mark and text
            // does not toggle it. So the click goes to the mark near the left edge, not to the
            // centre.
            if (tick)
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
            QTest::mouseClick(w->findChild<QPushButton*>("Yes"), Qt::LeftButton);
        });
        EXPECT_EQ(SkinnedMessageDlgNotAgain(nullptr, nullptr, "Replace?", mtWarning,
                                            Set({TMsgDlgBtn::Yes, TMsgDlgBtn::No}), 1, 0, options),
                  1);
        EXPECT_EQ(options, tick ? 0x81 : 0x80);
    }
}

TEST(SkinedMessageDlgTest, ShowMessageIsAnInformationWithOk)
{
    TModalDriver driver([](QWidget* w) {
        auto* form = qobject_cast<TSkinnedMessageForm*>(w);
        ASSERT_TRUE(form);
        EXPECT_EQ(form->windowTitle(), "Information");
        EXPECT_EQ(Captions(*form), QStringList{"OK"});
        QTest::keyClick(form->focusWidget(), Qt::Key_Return);
    });
    SkinnedShowMessage(nullptr, nullptr, "Done.");
    EXPECT_TRUE(driver.Ran());
}

TEST(SkinedMessageDlgTest, SkinReachesTheControls)
{
    TspSkinData skin;
    TspCompressedStoredSkin stored;
    TspSkinData::MakeCompressedStoredSkin(BuiltInSkinDescription(0), stored);
    skin.LoadCompressedStoredSkin(stored);
    auto form = CreateSkinnedMessageDialog(&skin, nullptr, "Text", mtWarning, 5, 0, MsgDlgOptionNotAgain);
    // These are pointers to the caller's skin itself, not to a copy as in the login dialog. The
    // skin is declared before the form and so outlives it.
    EXPECT_EQ(form->Buttons[0]->SkinData(), &skin);
    EXPECT_EQ(form->Message->SkinData(), &skin);
    EXPECT_EQ(form->NotAgain->SkinData(), &skin);
    EXPECT_EQ(form->palette().color(QPalette::Window), skin.Palette().color(QPalette::Window));
}

TEST(SkinedMessageDlgTest, ClosingTheShownBoxAnswersZero)
{
    TModalDriver driver([](QWidget* w) { w->close(); });
    // With Yes and No, Esc would press No and answer 3, but closing the window answers 0. A caller
    // that compares with No alone would miss this case.
    EXPECT_EQ(SkinnedMessageDlg(nullptr, nullptr, "Overwrite?", mtConfirmation, 5, 0, 0), 0);
    EXPECT_TRUE(driver.Ran());
}
