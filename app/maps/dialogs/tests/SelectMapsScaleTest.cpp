// "Select Maps" over a real album, and "Define Scale": the scale texts read in the user's
// locale and the dialog over a map control double.

#include "app/maps/calibrate/MapScaleDlg.h"
#include "app/maps/dialogs/SelectMapsDlg.h"

#include "app/maps/dialogs/tests/MapDialogsTestSupport.h"
#include "kartiva/mapintf/tests/KartivaMapStubs.h"
#include "model/OrvelaLists.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>

using namespace mapdlgtest;

namespace {

// Checks how scale texts are read and written, how "Define Scale" changes a map control, and which
// maps "Select Maps" offers and returns. This control double keeps a plain scale value and
// supplies a list of steps, so the dialog's effect can be read straight from its field. A runner
// acts as the user of the scale dialog, while the selection dialog is prepared and clicked
// directly. Both dialogs are run with OK and with Cancel, because only OK may change the caller's
// data.
class TScaleControl : public TStubKorMapControl {
public:
    int32_t Scale = 10000;
    int Steps = 28;
    int32_t Get_scale() override { return Scale; }
    void Set_scale(int32_t Value) override { Scale = Value; }
    Variant Get_ScaleSteps() override
    {
        // The array counts from 1, and with 28 steps it holds 1000, 2000 and so on up to 28000.
        SafeArray A = SafeArray::Create1(VT_I4, 1, Steps);
        for (int32_t i = 1; i <= Steps; ++i)
            A.Put({i}, Variant(int32_t(i * 1000)));
        return Variant(std::move(A));
    }
};

class SelectMapsScaleTest : public MapDialogTest {};

} // namespace

TEST_F(SelectMapsScaleTest, ScaleTextsInAGermanLocale)
{
    // The result is the second number divided by the first: "2:50000" gives 25000 and "3:100"
    // gives 33, without the fraction. A single number is the scale itself, and the dot in "25.000"
    // is the German group separator.
    const struct {
        const char* Text;
        int32_t Scale; // 0: unchanged
    } Cases[] = {
        {"1:25.000", 25000}, {"25000", 25000}, {"2:50000", 25000}, {"3:100", 33}, {"25.000", 25000},
        {"1:0", 0},          {"Maßstab", 0},   {"", 0},            {"0:100", 0},  {"1:abc", 0},
    };
    for (const auto& C : Cases) {
        // No case expects 7, so a rejected text shows by leaving it in place.
        int32_t Scale = 7;
        EXPECT_EQ(ParseMapScale(QString::fromUtf8(C.Text), Scale), C.Scale != 0) << C.Text;
        EXPECT_EQ(Scale, C.Scale ? C.Scale : 7) << C.Text;
    }
    EXPECT_EQ(FormatMapScale(25000), QStringLiteral("1:25.000"));
}

TEST_F(SelectMapsScaleTest, DefineScaleSetsTheControl)
{
    ComPtr<TScaleControl> Control(new TScaleControl);
    QString Shown;
    int Entries = 0;
    const TMapScaleRunner Old = SetMapScaleRunner([&](TMapScaleDlg& Dlg) {
        // Read before the edit, so these are the values the dialog filled in from the control.
        Shown = Dlg.cbScale->currentText();
        Entries = Dlg.cbScale->count();
        Dlg.cbScale->setEditText(QStringLiteral("1:25.000"));
        return true;
    });
    EXPECT_TRUE(ExecuteMapScaleDlg(Control.Get()));
    EXPECT_EQ(Shown, QStringLiteral("1:10.000"));
    // One entry for each of the control's steps.
    EXPECT_EQ(Entries, 28);
    EXPECT_EQ(Control->Scale, 25000);

    // OK with a text that gives no scale, and Cancel, leave the scale
    SetMapScaleRunner([](TMapScaleDlg& Dlg) {
        Dlg.cbScale->setEditText(QStringLiteral("1:0"));
        return true;
    });
    // The result tells that OK was chosen, not that the scale changed: "1:0" is confirmed but
    // ignored.
    EXPECT_TRUE(ExecuteMapScaleDlg(Control.Get()));
    EXPECT_EQ(Control->Scale, 25000);
    SetMapScaleRunner([](TMapScaleDlg& Dlg) {
        // A valid text this time, so only the cancelled dialog can be what keeps 25000.
        Dlg.cbScale->setEditText(QStringLiteral("5000"));
        return false;
    });
    EXPECT_FALSE(ExecuteMapScaleDlg(Control.Get()));
    EXPECT_EQ(Control->Scale, 25000);
    // Old was taken before the first of the three runners was set, so this undoes them all.
    SetMapScaleRunner(Old);
}

TEST_F(SelectMapsScaleTest, SelectMapsOffersAlbumMapsOnly)
{
    const QString Kor = MakeMap(QStringLiteral("karten"), QStringLiteral("Stadtplan"));
    ComPtr<IOrvelaMap> Own = album->GetMaps()->Add();
    Own->SetMapFile(Kor, QString(), nullptr);
    ComPtr<IOrvelaMap> Private = album->GetMaps()->Add();
    // The same description as Own, so only the PrivateUse option can keep this map out of the
    // list.
    Private->SetMapFile(Kor, QString(), nullptr);
    Private->SetOption(QStringLiteral("PrivateUse"), Variant(true));
    ComPtr<IOrvelaMap> Broken = album->GetMaps()->Add();
    Broken->SetMapFile(Path(QStringLiteral("weg/kaputt.kor")), QString(), nullptr);

    ComPtr<TOrvelaIntList> Selected = TOrvelaIntList::Create(true);
    // The map without a file is chosen beforehand, to show that its row is offered and ticked even
    // though it cannot be loaded.
    Selected->Add(Broken->GetId());
    TSelectMapsDlg Dlg;
    Dlg.SetDatabase(album.Get());
    Dlg.SetSelectedMaps(Selected.Get());
    Dlg.Prepare();
    // Three maps were added, but the private one gets no row.
    ASSERT_EQ(Dlg.lstMaps->count(), 2);
    EXPECT_EQ(Dlg.lstMaps->item(0)->text(), QStringLiteral("Stadtplan"));
    EXPECT_EQ(Dlg.lstMaps->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(Dlg.lstMaps->item(1)->text(), QStringLiteral("Error"));
    EXPECT_EQ(Dlg.lstMaps->item(1)->checkState(), Qt::Checked);

    Dlg.lstMaps->item(0)->setCheckState(Qt::Checked);
    Dlg.btnOk->click();
    ASSERT_EQ(Selected->GetCount(), 2);
    // Only membership is checked, so the order of the ids in the list is left open.
    EXPECT_EQ(Selected->IndexOf(Own->GetId()) >= 0, true);
    EXPECT_EQ(Selected->IndexOf(Broken->GetId()) >= 0, true);

    // nothing ticked: the list ends empty; Cancel leaves it
    TSelectMapsDlg Again;
    Again.SetDatabase(album.Get());
    Again.SetSelectedMaps(Selected.Get());
    Again.Prepare();
    // Both rows start ticked, as the list now holds both ids.
    Again.lstMaps->item(0)->setCheckState(Qt::Unchecked);
    Again.btnCancel->click();
    EXPECT_EQ(Selected->GetCount(), 2);
    // The first row is still unticked from before Cancel, so now none is ticked and OK empties the
    // list.
    Again.lstMaps->item(1)->setCheckState(Qt::Unchecked);
    Again.btnOk->click();
    EXPECT_EQ(Selected->GetCount(), 0);
}
