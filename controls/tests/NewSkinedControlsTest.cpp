/*
 * Drives the skinned controls through setters, clicks, keys and hand-made Qt events and checks
 * what they report afterwards: positions, captions, states, fired handlers or painted pixels.
 * Captions are shortened while painting, so those tests wait for an exposed window first. The
 * combo box history passes through the registry: one control writes its text when it is destroyed
 * and the next one reads the list in Loaded(). The page control tests send drag events straight to
 * the tab bar and call the timer's handler themselves.
 */
#include "controls/skin/NewSkinedControls.h"

#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QTabBar>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

// ---------------------------------------------------------------------------------------
// Button faces

TEST(ButtonFace, LayoutTable)
{
    // Margin -1 centres image and text as a group: 16 + 4 + 40 = 60 of 100 pixels are used, so the
    // image starts at (100 - 60) / 2 = 20 and the text at 20 + 16 + 4 = 40. Margin 5 fixes the
    // image to its edge: in layout 1 it starts at 100 - 5 - 16 = 79 and the text at 79 - 4 - 40 =
    // 35. Stacked, they need 16 + 4 + 13 = 33 pixels, more than the face has, so some offsets are
    // negative.
    const struct {
        int layout, margin;
        int ix, iy, tx, ty;
    } cases[] = {
        {0, -1, 20, 7, 40, 9},  {1, -1, 64, 7, 20, 9},  {2, -1, 42, -1, 30, 18}, {3, -1, 42, 15, 30, -1},
        {0, 5, 5, 7, 25, 9},    {1, 5, 79, 7, 35, 9},   {2, 5, 42, 5, 30, 25},   {3, 5, 42, 9, 30, -8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "layout " << c.layout << " margin " << c.margin);
        int ix = 0, iy = 0, tx = 0, ty = 0;
        LayoutButtonFace(c.layout, MakeTRect(0, 0, 100, 30), 16, 16, c.margin, 4, 40, 13, ix, iy, tx, ty);
        EXPECT_EQ((std::array{ix, iy, tx, ty}), (std::array{c.ix, c.iy, c.tx, c.ty}));
    }
}

// Only the outermost of three nested widgets is disabled, so the button's answer has to come from
// its ancestors. A null widget counts as disabled.
TEST(ButtonFace, EffectivelyEnabledFollowsParents)
{
    QWidget outer;
    QWidget inner(&outer);
    QPushButton button(&inner);
    EXPECT_TRUE(IsEffectivelyEnabled(&button));
    outer.setEnabled(false);
    EXPECT_FALSE(IsEffectivelyEnabled(&button));
    EXPECT_FALSE(IsEffectivelyEnabled(nullptr));
}

// ---------------------------------------------------------------------------------------
// Speed buttons and tool bar

TEST(SpeedButton, CaptionIsShortenedToTheRoomLeft)
{
    TXspSkinToolBar bar;
    auto* button = new TXspSkinSpeedButton;
    bar.AddControl(button);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    button->setFixedWidth(60);
    button->setText(QStringLiteral("ignored"));
    button->repaint();
    EXPECT_EQ(button->Caption(), ""); // only the full caption counts

    const QFontMetrics fm(button->font());
    QString text = QStringLiteral("Kartenausschnitt");
    while (fm.horizontalAdvance(text) < 70)
        text += u'x';
    button->SetFullCaption(text);
    const QString caption = button->Caption();
    ASSERT_TRUE(caption.endsWith("..."));
    const QString prefix = caption.chopped(3);
    EXPECT_TRUE(text.startsWith(prefix));
    // The room is 60 - 4 - 1 = 55 pixels and the caption must stay below it. The line after this
    // proves the cut is the longest possible: one more character plus the dots would already need
    // 55.
    EXPECT_LT(fm.horizontalAdvance(caption), 55);
    EXPECT_GE(fm.horizontalAdvance(text.left(prefix.size() + 1) + "..."), 55);

    button->SetFullCaption(QStringLiteral("Zoom"));
    EXPECT_EQ(button->Caption(), "Zoom");
}

TEST(ToolBar, UpdatesNestAndRepaintAtTheEnd)
{
    TXspSkinToolBar bar;
    auto* button = new TXspSkinSpeedButton;
    auto* bevel = new TXspSkinBevel;
    bar.AddControl(button);
    bar.AddControl(bevel);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    button->SetFullCaption(QStringLiteral("A"));
    // The bar passes each BeginUpdate on, so two calls leave both controls at 2. The caption keeps
    // its last painted value until the count is back at 0 and the outermost EndUpdate repaints.
    bar.BeginUpdate();
    bar.BeginUpdate();
    EXPECT_EQ(button->UpdateCount(), 2);
    EXPECT_EQ(bevel->UpdateCount(), 2);
    button->SetFullCaption(QStringLiteral("B"));
    bar.EndUpdate();
    EXPECT_EQ(button->Caption(), "A"); // not painted yet
    bar.EndUpdate();
    EXPECT_EQ(button->Caption(), "B");
    EXPECT_EQ(bar.UpdateCount(), 0);

    bar.AutoSizeButtons();
    EXPECT_EQ(button->width(), QFontMetrics(bar.font()).horizontalAdvance("B") + 40);
}

TEST(SkinButton, FlatButtonShowsItsFaceOnlyUnderTheMouse)
{
    QWidget form;
    auto* button = new TXspSkinButton(&form);
    button->setText(QStringLiteral("OK"));
    form.resize(200, 100);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Sets the attribute by hand, because the real pointer may happen to be over the window and
    // would change what is painted.
    button->setAttribute(Qt::WA_UnderMouse, false);
    button->repaint();
    EXPECT_TRUE(button->PaintedFace());
    button->SetFlat(true);
    button->repaint();
    EXPECT_FALSE(button->PaintedFace());
    // Without its face the button does not cover its rectangle. If it still claimed opaque
    // painting, Qt would leave out the parent's background behind it.
    EXPECT_FALSE(button->testAttribute(Qt::WA_OpaquePaintEvent));
    button->setAttribute(Qt::WA_UnderMouse, true);
    button->repaint();
    EXPECT_TRUE(button->PaintedFace());
    EXPECT_EQ(SkinDataNameOf(button), "button");
}

TEST(PopupMenu, ReportsWhereItOpens)
{
    TXspSkinPopupMenu menu;
    menu.addAction(QStringLiteral("Eins"));
    QList<std::tuple<int, int, TRect, bool>> calls;
    // One handler records both ways of opening. What does not apply arrives as -1: Popup() has no
    // rectangle, PopupFromRect() no point.
    menu.OnPopup2 = [&](QObject*, int x, int y, TRect r, bool up) { calls.append({x, y, r, up}); };
    menu.Popup(10, 20);
    menu.hide();
    menu.PopupFromRect(MakeTRect(1, 2, 3, 4), true);
    menu.hide();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0], std::make_tuple(10, 20, MakeTRect(-1, -1, -1, -1), false));
    EXPECT_EQ(calls[1], std::make_tuple(-1, -1, MakeTRect(1, 2, 3, 4), true));
}

TEST(StdLabel, SkinFontStylesAreAdded)
{
    TXspSkinStdLabel label;
    label.SetSkinFontStyle(FontStyleBit(fsBold) | FontStyleBit(fsUnderline));
    EXPECT_TRUE(label.font().bold());
    EXPECT_TRUE(label.font().underline());
    EXPECT_FALSE(label.font().italic());
}

// ---------------------------------------------------------------------------------------
// Buttons bar

TEST(ButtonsBar, RadioSections)
{
    TXspSkinButtonsBar bar;
    bar.Sections = {{QStringLiteral("Kategorien"),
                     {{QStringLiteral("Themen"), {}, -1}, {QStringLiteral("Ordner"), {}, -1}, {QStringLiteral("Routen"), {}, -1}}}};
    bar.RebuildSections();
    bar.resize(120, 400);
    bar.show();
    ASSERT_EQ(bar.Buttons().size(), 3);
    EXPECT_EQ(bar.GetDownIndex(), 0);

    // Starts at -2 because -1 already means that no button is down. The handler reads the index
    // itself, which shows that the button is pressed before OnItemClick runs.
    int downAtClick = -2;
    int clicked = -1;
    bar.OnItemClick = [&](QObject*, int, int item) {
        downAtClick = bar.GetDownIndex();
        clicked = item;
    };
    QTest::mouseClick(bar.Buttons()[2], Qt::LeftButton);
    EXPECT_EQ(clicked, 2);
    EXPECT_EQ(downAtClick, 2);
    int down = 0;
    for (auto* b : bar.Buttons())
        down += b->isChecked();
    EXPECT_EQ(down, 1);

    // Index 7 lies beyond the three buttons; it is not clamped to the last one but releases the
    // pressed button.
    bar.SetDownIndex(7);
    EXPECT_EQ(bar.GetDownIndex(), -1);
    for (auto* b : bar.Buttons())
        EXPECT_FALSE(b->isChecked());

    bar.SetDownMode(false);
    EXPECT_EQ(bar.GetDownIndex(), -1);
    bar.SetDownMode(true);
    EXPECT_EQ(bar.GetDownIndex(), 0); // switching on rebuilds
}

// ---------------------------------------------------------------------------------------
// Check box and slider

TEST(CheckRadioBox, ThreeStateCycleFiresChangeEachTime)
{
    TXspSkinCheckRadioBox box;
    // With grayed allowed, clicks go from checked to checked and grayed, then to unchecked.
    // Checked() stays true for grayed, so State() is needed to tell the first two apart.
    box.SetAllowGrayed(true);
    int changes = 0;
    box.OnChange = [&](QObject*) { ++changes; };
    std::vector<std::pair<bool, TspCheckRadioState>> seen;
    for (int i = 0; i < 4; ++i) {
        box.click();
        seen.emplace_back(box.Checked(), box.State());
    }
    const std::vector<std::pair<bool, TspCheckRadioState>> expected = {
        {true, crsNormal}, {true, crsGrayed}, {false, crsNormal}, {true, crsNormal}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(changes, 4);

    // Without grayed the box toggles; the event still fires.
    TXspSkinCheckRadioBox plain;
    plain.OnChange = [&](QObject*) { ++changes; };
    plain.click();
    plain.click();
    EXPECT_FALSE(plain.Checked());
    EXPECT_EQ(plain.State(), crsNormal);
    EXPECT_EQ(changes, 6);

    // Grayed paints without trouble.
    box.click();
    ASSERT_EQ(box.State(), crsGrayed);
    EXPECT_FALSE(box.grab().isNull());
}

TEST(Slider, GrayedSliderWakesOnKeyWithoutMoving)
{
    TXspSkinSlider slider;
    slider.setRange(0, 10);
    slider.setValue(5);
    slider.SetState(stGrayed);
    int changes = 0;
    slider.OnChange = [&](QObject*) { ++changes; };
    QTest::keyClick(&slider, Qt::Key_Right, Qt::ShiftModifier); // only keys without modifiers
    EXPECT_EQ(slider.State(), stGrayed);
    slider.setValue(5);
    // The first plain key is used up by waking the slider: OnChange fires once and the value stays
    // 5. The key after it moves the value to 6.
    QTest::keyClick(&slider, Qt::Key_Right);
    EXPECT_EQ(slider.State(), stNormal);
    EXPECT_EQ(slider.value(), 5);
    EXPECT_EQ(changes, 1);
    QTest::keyClick(&slider, Qt::Key_Right);
    EXPECT_EQ(slider.value(), 6);
}

// ---------------------------------------------------------------------------------------
// Edits

namespace {
// Delivers the focus change directly, so the widget need not be shown or its window active.
// sendEvent returns after the handlers have run, so the event can live on the stack.
void Focus(QWidget* w, bool in)
{
    QFocusEvent e(in ? QEvent::FocusIn : QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(w, &e);
}
} // namespace

TEST(NumericEdit, RangeDecimalsAndKeys)
{
    TXspSkinNumericEdit edit;
    edit.SetMinValue(1);
    edit.SetMaxValue(10);
    // The value starts at 0 although the minimum is 1, and typed text is taken over when the focus
    // leaves: 25 is then cut to 10 and the text rewritten to match.
    Focus(&edit, true);
    edit.setText(QStringLiteral("25"));
    EXPECT_EQ(edit.Value(), 0); // not while typing
    Focus(&edit, false);
    EXPECT_EQ(edit.Value(), 10);
    EXPECT_EQ(edit.text(), "10");

    TXspSkinNumericEdit any;
    any.SetValue(-12345);
    EXPECT_EQ(any.Value(), -12345);
    EXPECT_EQ(any.text(), "-12345");

    TXspSkinNumericEdit real;
    real.SetValueType(vtFloat);
    real.SetDecimal(2);
    real.SetValue(3.14159);
    EXPECT_EQ(real.text(), "3,14"); // shown in the user's (German) format

    real.clear();
    Focus(&real, true);
    // Keys are filtered one by one: the letters and the second comma are dropped, but a minus is
    // let through even after a digit. The text can therefore be no number at all when the field is
    // left.
    QTest::keyClicks(&real, QStringLiteral("1a,5,x-2"));
    EXPECT_EQ(real.text(), "1,5-2");
    real.setText(QStringLiteral("kaputt"));
    Focus(&real, false);
    EXPECT_DOUBLE_EQ(real.Value(), 3.14159); // unreadable text keeps the value
}

TEST(SpinEdit, ValueIsLimitedOnlyWithARange)
{
    TXspSkinSpinEdit spin;
    spin.SetValue(1e6);
    EXPECT_EQ(spin.Value(), 1e6);
    // Setting the limits is enough: no further SetValue() follows, yet Value() reads 100 instead
    // of 1e6.
    spin.MinValue = 0;
    spin.MaxValue = 100;
    EXPECT_EQ(spin.Value(), 100);
}

// ---------------------------------------------------------------------------------------
// Combo box history

namespace {

const QString MruKey = QStringLiteral("{6F1C2D3E-0000-4A5B-9C8D-112233445566}");
const QString MruPath = QStringLiteral("\\SOFTWARE\\Brevan\\MRUControls\\") + MruKey;

// Returns the texts in the order in which the registry lists the value names, without sorting. A
// key that cannot be opened gives an empty list and leaves names untouched.
QStringList ReadHistory(QStringList* names = nullptr)
{
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    QStringList out;
    if (!reg.OpenKeyReadOnly(MruPath))
        return out;
    QStringList n;
    reg.GetValueNames(n);
    for (const QString& name : n)
        out << reg.ReadString(name);
    if (names)
        *names = n;
    return out;
}

// Seeds a history under the value names 0, 1 and so on, as the control numbers them. A failed
// ASSERT_TRUE leaves only this helper; the calling test goes on.
void WriteHistory(const QStringList& entries)
{
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(MruPath, true));
    for (int i = 0; i < entries.size(); ++i)
        reg.WriteString(QString::number(i), entries[i]);
}

// Plays one use of the control. Key and switch are set before Loaded(), because SetMRUKey() is
// ignored afterwards. The text enters the history when combo is destroyed at the end of this
// function, so no save is called.
void TypeAndClose(const QString& text)
{
    TXspSkinComboBox combo;
    combo.setEditable(true);
    combo.SetMRUKey(MruKey);
    combo.SetMRUBox(true);
    combo.Loaded();
    combo.setEditText(text);
}

} // namespace

TEST(ComboBoxHistory, EightEntriesMostRecentFirst)
{
    // Declared first and so destroyed last, after the combo box below has gone through its own
    // closing.
    testsupport::ScopedRegistryDir registry;
    // Ten texts for eight places: 10 down to 3 stay, while 1 and 2 drop out.
    for (int i = 1; i <= 10; ++i)
        TypeAndClose(QStringLiteral("Eintrag %1").arg(i));
    QStringList names;
    const QStringList history = ReadHistory(&names);
    EXPECT_EQ(names, (QStringList{"0", "1", "2", "3", "4", "5", "6", "7"}));
    QStringList expected;
    for (int i = 10; i >= 3; --i)
        expected << QStringLiteral("Eintrag %1").arg(i);
    EXPECT_EQ(history, expected);

    // The next control reads the history as its items.
    TXspSkinComboBox combo;
    combo.addItem(QStringLiteral("from the form"));
    combo.SetMRUKey(MruKey);
    combo.SetMRUBox(true);
    combo.Loaded();
    ASSERT_EQ(combo.count(), 8);
    EXPECT_EQ(combo.itemText(0), "Eintrag 10");
}

TEST(ComboBoxHistory, KnownTextIsExchangedWithTheFirst)
{
    testsupport::ScopedRegistryDir registry;
    WriteHistory({"a", "b", "c"});
    // The match ignores case and keeps the stored spelling. The entry swaps places with the first,
    // so a, b, c becomes c, b, a; moving it to the front would give c, a, b.
    TypeAndClose(QStringLiteral("C"));
    EXPECT_EQ(ReadHistory(), (QStringList{"c", "b", "a"}));
}

TEST(ComboBoxHistory, KeyIsWrittenOverNotDeleted)
{
    testsupport::ScopedRegistryDir registry;
    WriteHistory({"a", "b"});
    {
        // The subkey serves as a marker: deleting the key and creating it anew would take the
        // subkey away as well.
        TRegistry reg;
        reg.SetRootKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKey(MruPath + QStringLiteral("\\Sub"), true));
    }
    TypeAndClose(QStringLiteral("neu"));
    EXPECT_EQ(ReadHistory(), (QStringList{"neu", "a", "b"}));
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    EXPECT_TRUE(reg.KeyExists(MruPath + QStringLiteral("\\Sub"))); // the key was never deleted

    // Without a text nothing moves.
    {
        TXspSkinComboBox combo;
        combo.SetMRUKey(MruKey);
        combo.SetMRUBox(true);
        combo.Loaded();
    }
    EXPECT_EQ(ReadHistory(), (QStringList{"neu", "a", "b"}));
}

TEST(ComboBoxHistory, SwitchingOnAfterLoadingMakesANewKey)
{
    TXspSkinComboBox combo;
    combo.Loaded();
    combo.SetMRUKey(MruKey); // only while loading
    EXPECT_TRUE(combo.MRUKey().isEmpty());
    combo.SetMRUBox(true);
    // fromString gives a null id for text that is no UUID, so this proves that switching on
    // generated a well-formed key.
    EXPECT_FALSE(QUuid::fromString(combo.MRUKey()).isNull());
    EXPECT_TRUE(combo.MRUKey().startsWith(u'{'));
    combo.SetMRUBox(false);
    EXPECT_TRUE(combo.MRUKey().isEmpty());
}

// ---------------------------------------------------------------------------------------
// Colour combo and list box

TEST(ColorComboBox, AllNamedColours)
{
    TXspSkinColorComboBox combo;
    combo.InitColors();
    EXPECT_EQ(combo.count(), 141);
    QImage img(60, 16, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    TXspSkinColorComboBox::DrawColorItem(&p, QRect(0, 0, 60, 16), QStringLiteral("Red"), Qt::black);
    // Drawn second, over the left half of the first item, so this call decides the pixel at (8,
    // 8). The pixel at (40, 1) lies in the first item only; it stays white because DrawColorItem
    // does not fill the whole rectangle.
    TXspSkinColorComboBox::DrawColorItem(&p, QRect(0, 0, 30, 16), QStringLiteral("no such colour"), Qt::black);
    p.end();
    EXPECT_EQ(img.pixelColor(8, 8), QColor(Qt::black)); // unknown names show black
    EXPECT_EQ(img.pixelColor(40, 1), QColor(Qt::white));
}

TEST(ListBox, ImageIndexOfItems)
{
    TXspSkinListBox list;
    list.addItems({"a", "b", "c"});
    // The index has three sources of rising priority: the item's own row, a fixed ImageIndex for
    // all rows, and the handler, which turns row 2 into 20.
    EXPECT_EQ(list.ItemImageIndex(2), 2);
    list.ImageIndex = 5;
    EXPECT_EQ(list.ItemImageIndex(2), 5);
    list.OnGetImageIndex = [](QObject*, int item, int& index) { index = item * 10; };
    EXPECT_EQ(list.ItemImageIndex(2), 20);
}

// ---------------------------------------------------------------------------------------
// Panels

TEST(Panels, RolledPanelsHaveNoSizeLimits)
{
    TXspSkinPanel panel;
    // setFixedSize sets minimum and maximum alike. Rolling up has to lift both, or Qt would hold
    // the panel at 100 x 80.
    panel.setFixedSize(100, 80);
    int paints = 0;
    panel.OnPaint = [&](QObject*, TRect) { ++paints; };
    panel.SetRollUpState(true);
    panel.resize(300, 10);
    EXPECT_EQ(panel.size(), QSize(300, 10));
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    panel.repaint();
    EXPECT_GT(paints, 0);

    TXspSkinExPanel ex;
    int exPaints = 0;
    ex.OnPaint = [&](QObject*, TRect) { ++exPaints; };
    ex.resize(120, 90);
    ex.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ex));
    ex.repaint();
    EXPECT_GT(exPaints, 0);
    // Forgets the paints of the open panel. Rolled up, this class no longer calls OnPaint, unlike
    // the TXspSkinPanel above.
    exPaints = 0;
    ex.SetRollState(true);
    ex.repaint();
    EXPECT_EQ(exPaints, 0);
}

TEST(Panels, VisibilityEventsBeforeAndAfter)
{
    QWidget form;
    auto* panel = new TXspSkinPanel(&form);
    auto* ex = new TXspSkinExPanel(&form);
    form.show();
    // Each flag starts as the opposite of what is expected, so a handler that never runs fails the
    // test.
    bool panelVisibleAtEvent = true, exVisibleAtEvent = false;
    panel->OnVisibleChanged = [&](QObject*) { panelVisibleAtEvent = panel->isVisible(); };
    ex->OnVisibleChanged = [&](QObject*) { exVisibleAtEvent = ex->isVisible(); };
    panel->hide();
    ex->hide();
    EXPECT_FALSE(panelVisibleAtEvent); // after the change
    EXPECT_TRUE(exVisibleAtEvent);     // before it
}

TEST(Panels, InverseRollButtonsTakeEffectAtTheNextSkinRead)
{
    TXspSkinExPanel ex;
    EXPECT_EQ(ex.RollButtonKind(), "roll");
    // The setter only stores the choice; the kind of button is picked when skin data is read, as
    // SetSkinData() does below.
    ex.SetInverseRollButtons(true);
    EXPECT_EQ(ex.RollButtonKind(), "roll");
    TspSkinData skin;
    ex.SetSkinData(&skin);
    EXPECT_EQ(ex.RollButtonKind(), "restore");
}

// ---------------------------------------------------------------------------------------
// Drag object and page control

namespace {

struct PageControlFixture {
    TXspSkinPageControl pages;
    QListWidget source;
    PageControlFixture()
    {
        for (const char* name : {"Eins", "Zwei", "Drei"})
            pages.addTab(new QWidget, QString::fromLatin1(name));
        pages.resize(400, 200);
        pages.show();
    }
    QPoint TabCentre(int i) const { return pages.tabBar()->tabRect(i).center(); }
    // Whatever is not a DragEnter goes out as a DragMove. The event only points to data, which has
    // to outlive the call. The position is in the tab bar's coordinates, as TabCentre() gives it.
    void Send(QEvent::Type type, QMimeData* data, QPoint at)
    {
        if (type == QEvent::DragEnter) {
            QDragEnterEvent e(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(pages.tabBar(), &e);
        } else {
            QDragMoveEvent e(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(pages.tabBar(), &e);
        }
    }
};

} // namespace

TEST(PageControl, DragOverTabsSwitchesAndGoesBack)
{
    PageControlFixture f;
    int ownEndDrags = 0;
    // Set before the drag enters, because the page control puts its own end handler in this place
    // for the length of the drag.
    SetOnEndDrag(&f.source, [&](QObject*, QObject*, int, int) { ++ownEndDrags; });
    TXDragObject drag(&f.source);
    f.Send(QEvent::DragEnter, &drag, f.TabCentre(0));
    EXPECT_EQ(f.pages.SavedTabIndex(), 0);
    f.Send(QEvent::DragMove, &drag, f.TabCentre(1));
    EXPECT_TRUE(f.pages.SwitchTimer()->isActive());
    EXPECT_EQ(f.pages.SwitchTimer()->interval(), 250);
    // Called directly instead of waiting 250 ms. Tab 1 is now shown, while GetCurrentPage() still
    // gives page 0, where the drag began.
    f.pages.SwitchTimerTimer();
    EXPECT_EQ(f.pages.currentIndex(), 1);
    EXPECT_EQ(f.pages.GetCurrentPage(), f.pages.widget(0));

    // Within 5 pixels of the last switch nothing switches.
    f.pages.setCurrentIndex(2);
    // The last switch happened at the centre of tab 1. Exactly 5 pixels from there still counts as
    // near, so tab 2 stays although the pointer is over tab 1.
    f.Send(QEvent::DragMove, &drag, f.TabCentre(1) + QPoint(5, 0));
    f.pages.SwitchTimerTimer();
    EXPECT_EQ(f.pages.currentIndex(), 2);

    // The first call runs the page control's handler, which returns to tab 0 and clears the saved
    // index. The source's own handler is reached by the second call.
    drag.Finished(nullptr, 0, 0, false);
    EXPECT_EQ(f.pages.currentIndex(), 0);
    EXPECT_EQ(f.pages.SavedTabIndex(), -1);
    EXPECT_EQ(ownEndDrags, 0); // replaced while the drag ran
    drag.Finished(nullptr, 0, 0, false);
    EXPECT_EQ(ownEndDrags, 1); // and put back afterwards
}

TEST(PageControl, OtherDragsSwitchWithoutGoingBack)
{
    PageControlFixture f;
    // Plain mime data is no TXDragObject, so no tab is saved to return to. The tab switched to
    // stays and counts as the current page.
    QMimeData data;
    f.Send(QEvent::DragEnter, &data, f.TabCentre(0));
    EXPECT_EQ(f.pages.SavedTabIndex(), -1);
    f.Send(QEvent::DragMove, &data, f.TabCentre(2));
    f.pages.SwitchTimerTimer();
    EXPECT_EQ(f.pages.currentIndex(), 2);
    EXPECT_EQ(f.pages.GetCurrentPage(), f.pages.widget(2));
}

TEST(DragObject, CursorAndModifiers)
{
    QListWidget source;
    TXDragObject drag(&source);
    EXPECT_EQ(drag.GetDragCursor(true, 0, 0), Qt::DragMoveCursor);
    EXPECT_EQ(drag.GetDragCursor(false, 0, 0), Qt::ForbiddenCursor);
    EXPECT_EQ(TXDragObject::DragModifiers(Qt::ShiftModifier), Qt::ControlModifier);
    EXPECT_EQ(TXDragObject::DragModifiers(Qt::AltModifier), Qt::AltModifier);
}

#include "controls/base/XControls.h"

TEST(ButtonFace, ImageIndexBeyondTheListDrawsTheCaptionOnly)
{
    TXImageList images;
    // 32 pixels give two cells of the list's default width of 16, so index 2 is the first one
    // beyond the end.
    QImage strip(32, 16, QImage::Format_ARGB32);
    strip.fill(Qt::red);
    auto graphic = TKorGraphic::Create();
    graphic->Assign(strip);
    images.SetGraphic(graphic.get());
    ASSERT_EQ(images.Count(), 2);
    auto draw = [&](TXImageList* list, int index) {
        QImage img(100, 30, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
        DrawImageListButtonFace(&p, MakeTRect(0, 0, 100, 30), -1, 4, blGlyphLeft, QStringLiteral("OK"), list, index,
                                false, true, false);
        return img;
    };
    EXPECT_EQ(draw(&images, 2), draw(nullptr, 0));
    const QImage withImage = draw(&images, 1);
    EXPECT_NE(withImage, draw(nullptr, 0));
    // Centred group: the image sits left of the caption.
    int ix = 0, iy = 0, tx = 0, ty = 0;
    // Repeats the layout to learn where the image went. The font must be the one used in draw(),
    // since the caption's width shifts the centred group; ix + 8 and iy + 8 then give the middle
    // of the image.
    LayoutButtonFace(blGlyphLeft, MakeTRect(0, 0, 100, 30), 16, 16, -1, 4,
                     QFontMetrics(QFont(QStringLiteral("DejaVu Sans"), 9)).horizontalAdvance("OK"), 10, ix, iy, tx, ty);
    EXPECT_EQ(withImage.pixelColor(ix + 8, iy + 8), QColor(Qt::red));
}

TEST(SpeedButton, ToolBarImagesTakeRoom)
{
    TXspSkinToolBar bar;
    TXImageList images;
    images.SetSize(24, 24);
    bar.Images = &images;
    auto* button = new TXspSkinSpeedButton;
    bar.AddControl(button);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    button->setFixedWidth(60);
    const QFontMetrics fm(button->font());
    QString text = QStringLiteral("W");
    // Leaves 60 - 4 - 1 - 24 = 31 pixels for the text; the image width is taken off although the
    // list holds no image. The loop stops before another W would reach 31.
    while (fm.horizontalAdvance(text + "W") < 60 - 4 - 1 - 24)
        text += u'W';
    button->SetFullCaption(text); // fits into 60 - spacing - image - 1
    EXPECT_EQ(button->Caption(), text);
    button->SetFullCaption(text + "WWW");
    EXPECT_TRUE(button->Caption().endsWith("..."));
}

TEST(SkinClient, ControlsOutliveTheirSkinData)
{
    TXspSkinButton button;
    TXspSkinTreeView tree;
    {
        // The inner scope destroys the skin before the controls. A pointer kept to it would be
        // read after its end by the grabs below, which paint.
        TspSkinData skin;
        button.SetSkinData(&skin);
        tree.SetSkinData(&skin);
        EXPECT_EQ(button.SkinData(), &skin);
    }
    EXPECT_EQ(button.SkinData(), nullptr);
    EXPECT_FALSE(button.grab().isNull());
    EXPECT_FALSE(tree.grab().isNull());
}
