// The navigator beside a map control, offscreen: binding by MapControlID, the enable rules,
// the scale field, the buttons and the GPS group with receivers of the GPS library's
// in-process controller (the GPS tests' fake module), and its saved block.
#include "kartiva/map/KorMapControl.h"
#include "kartiva/map/KorMapNavigator.h"
#include "kartiva/map/tests/MapControlTestSupport.h"
#include "kartiva/map/tests/MapTestSupport.h"
#include "kartiva/gps/tests/ReceiverFakes.h"
#include "platform/com/EventSink.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

namespace {

// Puts a navigator form and a map control side by side and checks that each follows the other. The
// fixture owns both, with a test registry, a raster map and a fake GPS world holding one receiver,
// "Car". Nothing links the two until a navigator is given the control's MapControlID, which Bind
// does after adding and showing the map. The tests then act on one side, through clicks, keys or
// setters, and look at the other side's state.
class MapNavigatorTest : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the control and the navigator are built after the
    // registry and the fake GPS world and are released before them.
    TControlTestRegistry Registry;
    gpsfakes::TFakeWorld World;
    ComPtr<TKorMapControl> Control{new TKorMapControl};
    ComPtr<TKorMapNavigator> Navigator{new TKorMapNavigator};
    TRasterTestMap Raster{8, 5, 64, 10000};

    void SetUp() override
    {
        // The module and the receiver key must stand before a test binds, because binding fills
        // the navigator's receiver list.
        gpsfakes::InstallModules({{QStringLiteral("Fake"), QString::fromLatin1(gpsfakes::SFakeModuleProgID)}});
        gpsfakes::AddReceiverKey(QStringLiteral("Car"), QStringLiteral("Fake"), QStringLiteral("cfg"), QString());
        Control->SetScreenPixelsPerInch(96);
        Control->resize(400, 300);
    }
    // Every control of the form that the rules enable.
    std::vector<QWidget*> Controls() const
    {
        // Twelve buttons with the tags 1 to 12 and six more widgets make eighteen in all.
        std::vector<QWidget*> All;
        for (int Tag = 1; Tag <= 12; ++Tag)
            All.push_back(Navigator->Button(Tag));
        for (QWidget* W : std::initializer_list<QWidget*>{Navigator->ScaleField(), Navigator->ManualButton(),
                                                          Navigator->ReceiverButton(), Navigator->Receivers(),
                                                          Navigator->StartButton(), Navigator->StopButton()})
            All.push_back(W);
        return All;
    }
    int EnabledCount() const
    {
        int N = 0;
        // A bool adds 0 or 1. Qt also reports a widget as disabled while a parent is disabled, so
        // the count is of widgets that can really be used.
        for (QWidget* W : Controls())
            N += W->isEnabled();
        return N;
    }
    // The map is added and shown before the identifier is set, so the navigator meets a control
    // with shown maps as soon as it binds. In the other order it would depend on the control's
    // change notices.
    void Bind()
    {
        Control->AddMap(Raster.Map.Get());
        Control->Set_ShowMaps(true);
        Navigator->Set_MapControlID(Control->Get_MapControlID());
    }
};

} // namespace

TEST_F(MapNavigatorTest, EverythingIsDisabledWithoutShownMaps)
{
    EXPECT_EQ(EnabledCount(), 0);
    Control->AddMap(Raster.Map.Get());
    Control->Set_ShowMaps(false);
    Navigator->Set_MapControlID(Control->Get_MapControlID());
    // Being bound is not enough: while the added map is hidden, all eighteen widgets stay off and
    // the scale field stays empty.
    EXPECT_EQ(EnabledCount(), 0);
    EXPECT_EQ(Navigator->ScaleField()->text(), QString());
    // Binding filled the receiver list from the GPS controller.
    ASSERT_EQ(Navigator->Receivers()->count(), 1);
    EXPECT_EQ(Navigator->Receivers()->itemText(0), "Car");

    // The control tells its navigator of every change.
    Control->Set_ShowMaps(true);
    EXPECT_TRUE(Navigator->Button(1)->isEnabled());
    EXPECT_TRUE(Navigator->Button(9)->isEnabled());
    EXPECT_EQ(Navigator->ScaleField()->text(), QStringLiteral("1:%1").arg(Control->Get_scale()));
    EXPECT_FALSE(Navigator->Button(12)->isEnabled()); // no last view yet
    // Command 10 changes the view, which gives button 12 a last view to go back to; command 12
    // must then move the scale away from the zoomed value.
    Navigator->BtnMapCommandClick(10);
    EXPECT_TRUE(Navigator->Button(12)->isEnabled());
    const int32_t Zoomed = Control->Get_scale();
    Navigator->BtnMapCommandClick(12);
    EXPECT_NE(Control->Get_scale(), Zoomed);
    Navigator->BtnMapCommandClick(99); // any other tag does nothing

    // Unbound again: all off.
    Navigator->Set_MapControlID(0);
    EXPECT_EQ(EnabledCount(), 0);
}

TEST_F(MapNavigatorTest, TheScaleField)
{
    Bind();
    struct Case {
        const char* Text;
        int32_t Scale; // 0: a beep, the scale stays
    };
    Control->Set_scale(100000);
    // The field takes a ratio or a bare number: "2:50000" is 50000 / 2 = 25000, and "25000" gives
    // the same. "1:" counts as 1, which the control may raise to its ScaleMin. Letters in either
    // part are refused.
    for (const Case& C : {Case{"1:25000", 25000}, Case{"25000", 25000}, Case{"2:50000", 25000}, Case{"1:", 1},
                          Case{"abc", 0}, Case{"1:2x", 0}, Case{"x:100", 0}}) {
        // Each case starts from the same scale, so one that changes nothing cannot pass on the
        // result of the case before it. The value is read back for the comparison.
        Control->Set_scale(100000);
        const int32_t Before = Control->Get_scale();
        const int Beeps = Navigator->Beeps();
        Navigator->ScaleField()->setText(QString::fromLatin1(C.Text));
        QTest::keyClick(Navigator->ScaleField(), Qt::Key_Return);
        if (C.Scale == 0) {
            EXPECT_EQ(Navigator->Beeps(), Beeps + 1) << C.Text;
            EXPECT_EQ(Control->Get_scale(), Before) << C.Text;
        } else {
            EXPECT_EQ(Navigator->Beeps(), Beeps) << C.Text;
            EXPECT_EQ(Control->Get_scale(), std::max(C.Scale, Control->Get_ScaleMin())) << C.Text;
        }
    }
}

TEST_F(MapNavigatorTest, TheGPSGroupFollowsModeReceiverAndTracking)
{
    Bind();
    // Manual mode: Home enabled, the list not.
    EXPECT_TRUE(Navigator->ManualButton()->isChecked());
    EXPECT_TRUE(Navigator->StartButton()->isEnabled());
    EXPECT_FALSE(Navigator->Receivers()->isEnabled());
    Navigator->StartButton()->click();
    EXPECT_TRUE(Control->Get_GPSTracking());
    EXPECT_FALSE(Navigator->StartButton()->isEnabled());
    EXPECT_TRUE(Navigator->StopButton()->isEnabled());
    // While tracking runs, the manual button is locked and only Stop ends it from the form.
    EXPECT_FALSE(Navigator->ManualButton()->isEnabled());
    Navigator->StopButton()->click();
    EXPECT_FALSE(Control->Get_GPSTracking());

    // Receiver mode without a receiver: Home stays disabled.
    Navigator->ReceiverButton()->click();
    EXPECT_EQ(Control->Get_GPSMode(), gpmReceiver);
    EXPECT_TRUE(Navigator->ReceiverButton()->isChecked());
    EXPECT_FALSE(Navigator->StartButton()->isEnabled());
    EXPECT_TRUE(Navigator->Receivers()->isEnabled());
    // The list is open for a choice, but nothing is selected yet, which is why Start is off in
    // this mode.
    EXPECT_EQ(Navigator->Receivers()->currentIndex(), -1);

    // Choosing a receiver opens it through the GPS controller.
    Navigator->ChooseReceiver(0);
    ASSERT_FALSE(Control->Get_GPSReceiver().IsEmpty());
    EXPECT_EQ(Navigator->Receivers()->currentIndex(), 0);
    EXPECT_TRUE(Navigator->StartButton()->isEnabled());
    Navigator->StartButton()->click();
    ASSERT_TRUE(Control->Get_GPSTracking());
    // The user cannot pick from the list during tracking, so the next choice is made by calling
    // ChooseReceiver directly.
    EXPECT_FALSE(Navigator->Receivers()->isEnabled());
    // Choosing again stops the control's tracking.
    Navigator->ChooseReceiver(0);
    EXPECT_FALSE(Control->Get_GPSTracking());
    // Index -1 takes the receiver away from the control. The mode is still the receiver mode, so
    // Start goes off again.
    Navigator->ChooseReceiver(-1);
    EXPECT_TRUE(Control->Get_GPSReceiver().IsEmpty());
    EXPECT_FALSE(Navigator->StartButton()->isEnabled());
}

TEST_F(MapNavigatorTest, SettingTheSameIdentifierAgainDoesNothing)
{
    Bind();
    ASSERT_EQ(Navigator->Receivers()->count(), 1);
    // A rebind would refill the list and rewrite the scale field.
    Navigator->Receivers()->clear();
    Navigator->ScaleField()->setText(QStringLiteral("typed"));
    Navigator->Set_MapControlID(Control->Get_MapControlID());
    EXPECT_EQ(Navigator->Receivers()->count(), 0);
    EXPECT_EQ(Navigator->ScaleField()->text(), "typed");
    // Fills the list again although the identifier has not changed, which the setter above does
    // not do.
    Navigator->ReInitNavigator();
    EXPECT_EQ(Navigator->Receivers()->count(), 1);
}

TEST_F(MapNavigatorTest, TheSavedBlockBindsAgain)
{
    Bind();
    // Not the default, which is true, so a load that skipped this value would be noticed.
    Navigator->Set_ShowGPSCommands(false);
    TMemoryStream S;
    Navigator->SaveToStream(S);
    const int32_t Id = Control->Get_MapControlID();
    // The block is a fixed start followed by the identifier. The tail is made with the same kind
    // of writer, so the comparison holds for whatever number the control was given.
    QByteArray Expected = QByteArray::fromHex("020108");
    TMemoryStream Tagged;
    {
        TXWriter W(Tagged);
        W.WriteInteger(Id);
    }
    Expected += Tagged.Memory();
    EXPECT_EQ(S.Memory().toHex(' '), Expected.toHex(' '));

    const ComPtr<TKorMapNavigator> Loaded(new TKorMapNavigator);
    // Back to the start, since loading reads on from the current position.
    S.SetPosition(0);
    Loaded->LoadFromStream(S);
    EXPECT_FALSE(Loaded->Get_ShowGPSCommands());
    EXPECT_EQ(Loaded->Get_MapControlID(), Id);
    // An enabled button shows that loading did more than store the number: the new navigator is
    // bound to the living control.
    EXPECT_TRUE(Loaded->Button(1)->isEnabled());
}

TEST_F(MapNavigatorTest, ClicksOnTheFormReachAConnectedSink)
{
    std::vector<DISPID> Heard;
    const ComPtr<TDispEventSink> Sink(new TDispEventSink(&IKorMapNavigatorEvents::DispTable()));
    // Id is captured by value, because the loop variable is gone when the events arrive; Heard is
    // captured by reference and must outlive the sink's use.
    for (DISPID Id : {1, 2})
        Sink->On(Id, [&Heard, Id](TEventArgs&) { Heard.push_back(Id); });
    // Clicked before the sink is connected, so this one must leave no entry. The click and the
    // double click after it add 1 and then 2, and the double click must not add a second 1.
    QTest::mouseClick(Navigator.Get(), Qt::LeftButton, Qt::NoModifier, {150, 280});
    InterfaceConnect(static_cast<IKorMapNavigator*>(Navigator.Get()), DIID_IKorMapNavigatorEvents,
                     static_cast<IDispatch*>(Sink.Get()));
    QTest::mouseClick(Navigator.Get(), Qt::LeftButton, Qt::NoModifier, {150, 280});
    QTest::mouseDClick(Navigator.Get(), Qt::LeftButton, Qt::NoModifier, {150, 280});
    EXPECT_EQ(Heard, (std::vector<DISPID>{1, 2}));
}

TEST(MapNavigatorClass, IsCreatedByItsClassIdentifier)
{
    TMapTestRegistry Registry;
    const ComPtr<IUnknown> Object = CreateComObject(CLSID_KorMapNavigator);
    ASSERT_NE(dynamic_cast<QWidget*>(Object.Get()), nullptr);
    ComPtr<IKorMapNavigator> N;
    OleCheck(Object->QueryInterface(IKorMapNavigator::IID, reinterpret_cast<void**>(N.ReleaseAndGetAddressOf())));
    // A new navigator is bound to no control, which is the identifier 0, and shows its GPS
    // commands.
    EXPECT_EQ(OleGet(N.Get(), QStringLiteral("MapControlID")).AsInteger(), 0);
    EXPECT_TRUE(OleGet(N.Get(), QStringLiteral("ShowGPSCommands")).AsBoolean());
}
