// The receiver list and the receiver properties dialog: their logic over the fake module
// and the recording writer, the forms offscreen, and every question through the scripted
// dialog service. With FOTARIUM_GPS_SHOTS naming a folder both forms are saved there as
// receiver-list.png and receiver-properties.png.

#include "kartiva/gps/DlgConfig.h"
#include "kartiva/gps/DlgReceiver.h"
#include "kartiva/gps/tests/ReceiverFakes.h"
#include "model/DialogService.h"
#include "platform/testing/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace gpsfakes;

namespace {

// Members are built before SetUp runs, so the fakes are registered and their recorded state is
// cleared by the time the registry entries are written. A test then works on logic objects, on
// forms over them, or on both, and TearDown checks the scripted questions for every test.
class ReceiverDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two names share the one registered ProgID, so switching between them changes the module
        // name but not the class behind it. "Missing" points to a ProgID that TFakeWorld never
        // registers, for the failure path.
        InstallModules({{"Fake", SFakeModuleProgID}, {"Another", SFakeModuleProgID}, {"Missing", "FotariumTest.Gone"}});
        // The three ports are separated by tabs; "gone" is in neither list of the fake writer.
        AddReceiverKey("Car", "Fake", "cfg", "/dev/ttyUSB0\tgone\tvgps1");
        AddReceiverKey("boat", "Another", "x", "");
        // Created last, so modules and receivers are already in place whenever it first reads
        // them.
        registry = std::make_unique<TReceiverRegistry>();
    }
    void TearDown() override
    {
        // The runner outlives a test otherwise, and one test installs a lambda that refers to its
        // own local counter.
        SetReceiverDialogRunner({});
        EXPECT_TRUE(dialogs.Unexpected.isEmpty()) << qPrintable(dialogs.Unexpected.join('\n'));
        EXPECT_TRUE(dialogs.Finished());
    }

    // Repeats the values SetUp stored for "Car", so the dialog starts as if opened on that
    // receiver. The logic's constructor throws when the writer's class is not registered, so call
    // this only while it is.
    std::unique_ptr<TFormReceiverLogic> CarDialog()
    {
        auto d = std::make_unique<TFormReceiverLogic>(*registry);
        d->Name = "Car";
        d->Module = "Fake";
        d->Config = "cfg";
        d->Ports = "/dev/ttyUSB0\tgone\tvgps1";
        return d;
    }

    testsupport::ScopedRegistryDir dir;
    TFakeWorld world;
    TScriptedDialogService dialogs;
    // Holds a pointer to dialogs, so it must stay declared after it: members are destroyed in
    // reverse order.
    TScopedDialogService scoped{&dialogs};
    // A pointer because construction has to wait until SetUp has written the keys.
    std::unique_ptr<TReceiverRegistry> registry;
};

} // namespace

TEST_F(ReceiverDialogs, ModuleSwitchEmptiesTheConfigurationUntilSetUp)
{
    auto d = CarDialog();
    TFormReceiver form(*d);
    form.Prepare();
    // The list is alphabetical, not in the order of installation: index 0 is Another, 1 is Fake, 2
    // is Missing. The indexes below rely on this.
    EXPECT_EQ(d->cbModulItems, QStringList({"Another", "Fake", "Missing"}));
    EXPECT_EQ(form.cbModul->currentText(), "Fake");
    EXPECT_EQ(form.txtName->text(), "Car");
    EXPECT_TRUE(form.btnOK->isEnabled());

    // Another is not the module "cfg" was stored for, so the working configuration is emptied and
    // OK is blocked until setup. Going back to index 1 brings "cfg" back.
    form.cbModul->setCurrentIndex(0);
    EXPECT_EQ(d->WorkingConfig, "");
    EXPECT_FALSE(form.btnOK->isEnabled());
    EXPECT_TRUE(form.btnEinrichten->isEnabled());
    form.cbModul->setCurrentIndex(1);
    EXPECT_EQ(d->WorkingConfig, "cfg");
    EXPECT_TRUE(form.btnOK->isEnabled());

    // Setting up hands the working configuration to the module and keeps its answer.
    form.cbModul->setCurrentIndex(0);
    State().SetupAnswer = "COM2;4800";
    QTest::mouseClick(form.btnEinrichten, Qt::LeftButton);
    // The empty parentheses show that the module was given the emptied configuration and not
    // Fake's "cfg".
    EXPECT_EQ(State().Calls, QStringList({"ConfigReceiver()"}));
    EXPECT_EQ(d->Config, "COM2;4800");
    EXPECT_TRUE(form.btnOK->isEnabled());
    QTest::keyClicks(form.txtName, "x");
    form.txtName->clear();
    // QLineEdit::clear emits textChanged but not textEdited, so the empty name is also handed to
    // the logic directly, followed by a refresh of the buttons.
    d->EditName(QString());
    form.Refresh();
    EXPECT_FALSE(form.btnOK->isEnabled());

    // An unregistered module and no module at all are reported; the dialog stays.
    dialogs.ExpectMessage(mrOK);
    dialogs.ExpectMessage(mrOK);
    // Index 2 is Missing, whose class cannot be created; -1 below means no module is chosen. Each
    // click uses up one of the two expected messages.
    d->SelectModule(2);
    d->btnEinrichtenClick();
    d->SelectModule(-1);
    d->btnEinrichtenClick();
    EXPECT_EQ(dialogs.Asked,
              QStringList({QString::fromUtf8(
                               "message 1 Unvalid class string! ´The GSP-module has not been installed correctly"),
                           "message 1 Choose a module first"}));
}

TEST_F(ReceiverDialogs, PortsTheWriterNoLongerOffersAreDropped)
{
    auto d = CarDialog();
    TFormReceiver form(*d);
    form.Prepare();
    EXPECT_TRUE(form.chkWriter->isChecked());
    ASSERT_EQ(form.lstPorts->count(), 3);
    QStringList shown;
    for (int i = 0; i < form.lstPorts->count(); ++i)
        shown.append(form.lstPorts->item(i)->text() +
                     (form.lstPorts->item(i)->checkState() == Qt::Checked ? "+" : "-"));
    // Physical ports come first. The stored "gone" gets no row, and ttyS0 is offered but unticked
    // because the receiver does not use it.
    EXPECT_EQ(shown, QStringList({"/dev/ttyS0-", "/dev/ttyUSB0+", "vgps1+"}));
    d->btnOKClick();
    // OK rebuilds the string from the ticked rows, in list order and joined by tabs, which is how
    // "gone" disappears.
    EXPECT_EQ(d->Ports, "/dev/ttyUSB0\tvgps1");
    // Ticking in the form reaches the logic.
    form.lstPorts->item(0)->setCheckState(Qt::Checked);
    // With row 0 ticked and row 2 cleared, ttyS0 and ttyUSB0 remain.
    form.lstPorts->item(2)->setCheckState(Qt::Unchecked);
    d->btnOKClick();
    EXPECT_EQ(d->Ports, "/dev/ttyS0\t/dev/ttyUSB0");

    // The writer's output switched off: no ports.
    QTest::mouseClick(form.chkWriter, Qt::LeftButton);
    EXPECT_EQ(form.lstPorts->count(), 0);
    EXPECT_FALSE(form.btnNewPort->isEnabled());
    d->btnOKClick();
    EXPECT_EQ(d->Ports, "");
}

TEST_F(ReceiverDialogs, VirtualPortsThroughTheWriter)
{
    auto d = CarDialog();
    // No form is involved here, so the test itself calls FormShow before it touches the ports.
    d->FormShow();
    // An empty name creates nothing.
    dialogs.ExpectInput(true, "");
    d->btnNewPortClick();
    // The input was confirmed, yet the empty name must stop before the writer is called.
    EXPECT_TRUE(Writer().Calls.isEmpty());
    EXPECT_EQ(dialogs.Asked, QStringList({"input Create virtual serial interface"}));

    dialogs.ExpectInput(true, "nav");
    d->btnNewPortClick();
    EXPECT_EQ(Writer().Calls, QStringList({"AddVirtualPort(nav)"}));
    ASSERT_EQ(d->lstPorts.size(), 4u);
    // The new port is selected at once, which also enables deleting it, since it is virtual.
    EXPECT_EQ(d->lstPorts[size_t(d->lstPortsIndex)].Name, "nav");
    EXPECT_TRUE(d->btnDeletePortEnabled);
    d->SelectPort(0); // a physical port cannot be deleted
    EXPECT_FALSE(d->btnDeletePortEnabled);
    // Row 2 is nav: the fake writer appends it behind vgps1, but the dialog lists it ahead of
    // vgps1.
    d->SelectPort(2);
    d->btnDeletePortClick();
    EXPECT_EQ(Writer().Calls.last(), "DeleteVirtualPort(nav)");
    // Deleting leaves no row selected, so Delete is disabled until another virtual port is picked.
    EXPECT_EQ(d->lstPortsIndex, -1);
    EXPECT_FALSE(d->btnDeletePortEnabled);
    EXPECT_EQ(d->lstPorts.size(), 3u);
}

TEST_F(ReceiverDialogs, WithoutTheWriterThePropertiesDialogDoesNotOpen)
{
    world.RevokeWriter();
    // The braces matter: with parentheses the statement would declare a local pointer named
    // registry, construct nothing and never throw.
    EXPECT_THROW(TFormReceiverLogic{*registry}, EOleSysError);
    int shown = 0;
    // Counts how often the dialog would be run; the count must stay 0 because building its logic
    // already fails.
    SetReceiverDialogRunner([&](TFormReceiverLogic&) { return ++shown, true; });
    TFormConfigLogic list(*registry, TFormConfigLogic::cmConfig, "Car");
    list.FormShow();
    dialogs.ExpectMessage(mrOK);
    // The error has to end as a message inside the click handler instead of leaving it, with both
    // receivers still listed.
    list.btnNeuClick();
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(dialogs.Asked, QStringList({"message 1 Invalid class string"}));
    EXPECT_EQ(list.Items.size(), 2u);
}

TEST_F(ReceiverDialogs, ListInConfigurationMode)
{
    // "car" differs in case from the stored "Car" and must still select it, at index 1.
    TFormConfigLogic logic(*registry, TFormConfigLogic::cmConfig, "car");
    TFormConfig form(logic);
    form.Prepare();
    EXPECT_EQ(form.windowTitle(), "Configure GPS-Receiver");
    EXPECT_EQ(form.size(), QSize(409, 225));
    ASSERT_EQ(form.lvEmpfaenger->topLevelItemCount(), 2);
    // The order ignores case; a plain comparison would put "Car" before "boat".
    EXPECT_EQ(form.lvEmpfaenger->topLevelItem(0)->text(0), "boat");
    EXPECT_EQ(form.lvEmpfaenger->topLevelItem(1)->text(1), "Fake");
    EXPECT_EQ(logic.Selected, 1);
    EXPECT_TRUE(form.btnConfig->isEnabled());
    EXPECT_TRUE(form.btnOk->isEnabled());
    // isVisibleTo tells whether the button would show along with the form, so the form need not be
    // on screen.
    EXPECT_FALSE(form.btnCancel->isVisibleTo(&form));

    // Edit: a rename that clashes is reported, the dialog stays and the list is refreshed.
    SetReceiverDialogRunner([](TFormReceiverLogic& d) {
        d.FormShow();
        // "Boat" clashes with "boat" because names are compared without regard to case.
        d.EditName("Boat");
        d.btnOKClick();
        return true;
    });
    dialogs.ExpectMessage(mrOK);
    QTest::mouseClick(form.btnConfig, Qt::LeftButton);
    EXPECT_EQ(dialogs.Asked.last(),
              "message 1 A GSP-receiver with this name has been already installed. Please choose a different name");
    // A hidden form passes only with result 0, so an accepted list would fail here.
    EXPECT_TRUE(form.isVisible() || !form.result());
    EXPECT_EQ(registry->Receivers(), QStringList({"boat", "Car"}));

    // New: added and selected.
    SetReceiverDialogRunner([](TFormReceiverLogic& d) {
        d.FormShow();
        d.EditName("Bike");
        d.SelectModule(1);
        // A newly chosen module has no configuration and OK needs one, so setup comes first. It
        // answers "sim", which is set below before the click that runs this lambda.
        d.btnEinrichtenClick();
        d.btnOKClick();
        return true;
    });
    State().SetupAnswer = "sim";
    QTest::mouseClick(form.btnNeu, Qt::LeftButton);
    EXPECT_EQ(registry->Receivers(), QStringList({"Bike", "boat", "Car"}));
    EXPECT_EQ(form.lvEmpfaenger->currentItem()->text(0), "Bike");

    // Delete: nothing selected afterwards, Edit and Delete disabled.
    QTest::mouseClick(form.btnDelete, Qt::LeftButton);
    EXPECT_EQ(registry->Receivers(), QStringList({"boat", "Car"}));
    EXPECT_EQ(logic.Selected, -1);
    EXPECT_FALSE(form.btnConfig->isEnabled());
    EXPECT_FALSE(form.btnDelete->isEnabled());
    // In this mode OK needs no selection, unlike in selection mode.
    EXPECT_TRUE(form.btnOk->isEnabled());

    // The cancel button of this mode is "Close", which closes with OK.
    form.reject();
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(ReceiverDialogs, ListInSelectionMode)
{
    // No receiver is called "nobody", so the list opens without a selection and OK stays disabled.
    TFormConfigLogic logic(*registry, TFormConfigLogic::cmSelect, "nobody");
    TFormConfig form(logic);
    form.Prepare();
    // Needed for the isVisible checks, which are false for children of a form that is not shown.
    form.show();
    EXPECT_EQ(form.windowTitle(), "Select GPS-receiver");
    EXPECT_EQ(form.btnOk->text(), "OK");
    EXPECT_TRUE(form.btnCancel->isVisible());
    EXPECT_FALSE(form.btnNeu->isVisible());
    EXPECT_TRUE(form.btnOpenConfig->isVisible());
    EXPECT_EQ(form.height(), 212);
    EXPECT_EQ(logic.Selected, -1);
    EXPECT_FALSE(form.btnOk->isEnabled());
    // A double click without selection does nothing.
    logic.DblClick();
    EXPECT_FALSE(logic.ClosedWithOk);
    EXPECT_TRUE(form.isVisible());

    QTest::mouseClick(form.btnOpenConfig, Qt::LeftButton);
    EXPECT_TRUE(form.btnNeu->isVisible());
    // Opening the configuration buttons makes the form 40 pixels taller, 212 to 252.
    EXPECT_EQ(form.height(), 252);

    // Row 1 is Car; selecting it in the widget must reach the logic, after which a double click
    // closes with OK.
    form.lvEmpfaenger->setCurrentItem(form.lvEmpfaenger->topLevelItem(1));
    EXPECT_EQ(logic.Receiver, "Car");
    EXPECT_TRUE(form.btnOk->isEnabled());
    logic.DblClick();
    EXPECT_TRUE(logic.ClosedWithOk);
}

TEST_F(ReceiverDialogs, Screenshots)
{
    const QString folder = qEnvironmentVariable("FOTARIUM_GPS_SHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "FOTARIUM_GPS_SHOTS names no folder";
    TFormConfigLogic logic(*registry, TFormConfigLogic::cmConfig, "Car");
    TFormConfig list(logic);
    list.Prepare();
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    // The folder must already exist: save creates no directories and returns false, which fails
    // the test.
    EXPECT_TRUE(list.grab().save(folder + "/receiver-list.png"));

    auto d = CarDialog();
    TFormReceiver form(*d);
    form.Prepare();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(form.grab().save(folder + "/receiver-properties.png"));
    // A third picture shows the second tab, with vgps1 as the current row of the port list.
    form.pcMain->setCurrentIndex(1);
    form.lstPorts->setCurrentRow(2);
    EXPECT_TRUE(form.grab().save(folder + "/receiver-properties-output.png"));
}
