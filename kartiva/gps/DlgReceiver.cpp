/*
 * Runs the receiver properties dialog in two halves. The logic class keeps the state of the
 * controls and changes it in one handler per event; the form passes each event to its handler and
 * then calls Refresh, which copies the whole state back into the widgets. The caller fills Name,
 * Module, Config and Ports, FormShow turns them into control state, and btnOKClick writes Name,
 * Module and Ports back. Port listing, creation and deletion go late bound to the writer object,
 * inside Guard, so that a failure ends in a message box.
 */
#include "kartiva/gps/DlgReceiver.h"

#include "model/DialogService.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabWidget>

#include <algorithm>

namespace {

// The function-local static is built on first use, so a runner can be installed from another
// file's static initialisation without depending on link order.
TReceiverDialogRunner& Runner()
{
    static TReceiverDialogRunner runner;
    return runner;
}

// The items of a string list the writer answers, read by Count and Item.
QStringList ListOf(const Variant& List)
{
    // A variant that yields no interface gives an empty list instead of an error.
    const ComPtr<IDispatch> list = platform::com::disp::InterfaceOf<IDispatch>(List);
    QStringList out;
    if (!list)
        return out;
    const int count = OleGet(list.Get(), QStringLiteral("Count")).AsInteger();
    for (int i = 0; i < count; ++i)
        out.append(OleGet(list.Get(), QStringLiteral("Item"), {Variant(int32_t(i))}).AsString());
    return out;
}

// Used by both the module sort and AddPort. The order is by text, so COM10 comes before COM2.
bool LessText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; }

// The images of the port list: a plug for a physical port, a dashed one for a virtual port.
QIcon PortImage(bool Virtual)
{
    // The 12 x 12 size matches the icon size the form sets on lstPorts, so the picture is not
    // scaled.
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QPen(Virtual ? QColor(0x20, 0x60, 0xC0) : QColor(0x40, 0x40, 0x40), 1,
                  Virtual ? Qt::DotLine : Qt::SolidLine));
    p.setBrush(Virtual ? QColor(0xD0, 0xE0, 0xF8) : QColor(0xB0, 0xB0, 0xB0));
    p.drawRect(1, 3, 9, 6);
    p.setPen(Qt::black);
    // Draws the pins at x = 3, 5 and 7.
    for (int x = 3; x <= 8; x += 2)
        p.drawPoint(x, 6);
    return QIcon(pixmap);
}

} // namespace

// Answers the runner that was installed before, so a test can put it back afterwards.
TReceiverDialogRunner SetReceiverDialogRunner(TReceiverDialogRunner Runner_)
{
    return std::exchange(Runner(), std::move(Runner_));
}

bool RunReceiverDialog(TFormReceiverLogic& Dialog)
{
    // A runner gets the logic just as the caller filled it. FormShow has not run yet, so a runner
    // that needs the module list or the ports must call it.
    if (Runner())
        return Runner()(Dialog);
    TFormReceiver form(Dialog, QApplication::activeWindow());
    form.Prepare();
    return form.exec() == QDialog::Accepted;
}

TFormReceiverLogic::TFormReceiverLogic(TReceiverRegistry& Registry)
    : registry_(Registry), writer_(CreateOleObject(QString::fromLatin1(SGPSWriterProgID)))
{
}

// Catches Exception only; other exception types pass through. Whatever Handler changed before it
// failed stays changed, so handlers make the outside call first and touch the state after it.
void TFormReceiverLogic::Guard(const std::function<void()>& Handler)
{
    try {
        Handler();
    } catch (const Exception& e) {
        GetDialogService().MessageBox(e.Message(), mdtError, mbOK, 0, 0);
    }
}

void TFormReceiverLogic::FormShow()
{
    cbModulItems = registry_.Modules();
    // Sorting comes before the search below, because cbModulIndex is a position in the sorted
    // list.
    std::sort(cbModulItems.begin(), cbModulItems.end(), LessText);
    txtName = Name;
    cbModulIndex = -1;
    for (int i = 0; i < cbModulItems.size(); ++i)
        if (cbModulItems[i].compare(Module, Qt::CaseInsensitive) == 0)
            cbModulIndex = i;
    // WorkingConfig is what enables OK. With a stored module it starts as the stored setup, so an
    // existing receiver can be confirmed without running the setup again.
    if (cbModulText() == Module)
        WorkingConfig = Config;
    // Stored ports mean that output was on. Ports holds names joined by tabs, as btnOKClick writes
    // them.
    if (!Ports.isEmpty()) {
        const QStringList stored = Ports.split(u'\t');
        chkWriter = true;
        // Has to run before the check marks are set, since it clears lstPorts and refills it with
        // unchecked entries.
        SetWriter(true);
        // Ports the writer no longer offers are dropped.
        for (TPort& port : lstPorts)
            if (stored.contains(port.Name))
                port.Checked = true;
    }
    UpdateControls();
}

void TFormReceiverLogic::EditName(const QString& Text)
{
    txtName = Text;
    UpdateControls();
}

// An index outside the list counts as no selection.
void TFormReceiverLogic::SelectModule(int Index)
{
    cbModulIndex = Index >= 0 && Index < cbModulItems.size() ? Index : -1;
    // The stored setup belongs to the stored module. Another module starts with an empty one,
    // which keeps OK disabled until its setup has been run.
    WorkingConfig = cbModulText() == Module ? Config : QString();
    UpdateControls();
}

// Inserts before the first port that sorts after the name and answers the new position: COM4 added
// to COM3 and COM5 gets index 1. The list must already be sorted. Entries behind the new one move
// up, so callers set lstPortsIndex anew.
int TFormReceiverLogic::AddPort(const QString& Name_, bool Virtual)
{
    const auto at = std::find_if(lstPorts.begin(), lstPorts.end(),
                                 [&](const TPort& p) { return LessText(Name_, p.Name); });
    return int(lstPorts.insert(at, TPort{Name_, Virtual, false}) - lstPorts.begin());
}

void TFormReceiverLogic::SetWriter(bool Checked)
{
    chkWriter = Checked;
    // Old rows go in both cases. Switching output off therefore drops the check marks too, and OK
    // then stores an empty Ports.
    lstPorts.clear();
    lstPortsIndex = -1;
    if (Checked) {
        // When a listing call fails, the ports added up to then stay in the list and the box stays
        // checked.
        Guard([this] {
            for (const QString& port : ListOf(OleCall(writer_.Get(), QStringLiteral("ListPhysicalPorts"))))
                AddPort(port, false);
            for (const QString& port : ListOf(OleCall(writer_.Get(), QStringLiteral("ListVirtualPorts"))))
                AddPort(port, true);
        });
    }
    UpdateControls();
}

void TFormReceiverLogic::CheckPort(int Index, bool Checked)
{
    if (Index >= 0 && Index < int(lstPorts.size()))
        lstPorts[size_t(Index)].Checked = Checked;
    UpdateControls();
}

void TFormReceiverLogic::SelectPort(int Index)
{
    lstPortsIndex = Index >= 0 && Index < int(lstPorts.size()) ? Index : -1;
    UpdateControls();
}

// Lets the chosen module show its own setup. It works on a local copy of the setup text, so a
// failing call leaves WorkingConfig and Config as they were.
void TFormReceiverLogic::btnEinrichtenClick()
{
    Guard([this] {
        const QString progId = registry_.ModuleProgID(cbModulText(), QStringLiteral("Choose a module first"));
        const ComPtr<IGPSModule> module = CreateGPSModule(progId);
        QString config = WorkingConfig;
        module->ConfigReceiver(config);
        WorkingConfig = config;
        // btnOKClick does not copy WorkingConfig, so this is where a new setup reaches the
        // caller's field.
        Config = config;
    });
    UpdateControls();
}

void TFormReceiverLogic::btnNewPortClick()
{
    QString name;
    // Cancelling and an empty name both end here without a message.
    if (!GetDialogService().InputDialog(QStringLiteral("Create virtual serial interface"),
                                        QStringLiteral("Name of the virtual interface"), name) ||
        name.isEmpty())
        return;
    Guard([&] {
        // The writer creates the port first; if it refuses, no row appears. The new row is
        // selected but not checked.
        OleCall(writer_.Get(), QStringLiteral("AddVirtualPort"), {Variant(name)});
        lstPortsIndex = AddPort(name, true);
    });
    UpdateControls();
}

// The handler itself tests only for a selection. Physical ports are kept out by UpdateControls,
// which enables the button for virtual ones only.
void TFormReceiverLogic::btnDeletePortClick()
{
    if (lstPortsIndex < 0)
        return;
    Guard([this] {
        // The name is read from the row, so the row may be erased only after this call. The
        // selection is then cleared, because the old index would point at the next port.
        OleCall(writer_.Get(), QStringLiteral("DeleteVirtualPort"), {Variant(lstPorts[size_t(lstPortsIndex)].Name)});
        lstPorts.erase(lstPorts.begin() + lstPortsIndex);
        lstPortsIndex = -1;
    });
    UpdateControls();
}

// Ports becomes the checked names in list order, for example COM3, a tab and COM5. It is empty
// when nothing is checked.
void TFormReceiverLogic::btnOKClick()
{
    Name = txtName;
    Module = cbModulText();
    QStringList checked;
    for (const TPort& port : lstPorts)
        if (port.Checked)
            checked.append(port.Name);
    Ports = checked.join(u'\t');
}

// Derives the enabled flags from the state, so every handler that changes state must end with it.
// The index test has to stay in front of the access to lstPorts, as -1 means no selection.
void TFormReceiverLogic::UpdateControls()
{
    btnEinrichtenEnabled = cbModulIndex >= 0;
    lstPortsEnabled = chkWriter;
    btnNewPortEnabled = chkWriter;
    btnDeletePortEnabled = chkWriter && lstPortsIndex >= 0 && lstPorts[size_t(lstPortsIndex)].Virtual;
    btnOKEnabled = !txtName.isEmpty() && cbModulIndex >= 0 && !WorkingConfig.isEmpty();
}

// ---------------------------------------------------------------------------------------

TFormReceiver::TFormReceiver(TFormReceiverLogic& Logic, QWidget* Parent) : QDialog(Parent), logic_(Logic)
{
    setWindowTitle(QStringLiteral("GPS-Receiver: Properties"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(353, 249);

    pcMain = new QTabWidget(this);
    pcMain->setGeometry(8, 8, 337, 201);
    tsReceiver = new QWidget;
    tsWriter = new QWidget;
    pcMain->addTab(tsReceiver, QStringLiteral("GPS-Receiver"));
    pcMain->addTab(tsWriter, QStringLiteral("Output"));

    lblName = new QLabel(QStringLiteral("&Name:"), tsReceiver);
    lblName->setGeometry(12, 16, 100, 16);
    txtName = new QLineEdit(tsReceiver);
    txtName->setGeometry(12, 34, 305, 24);
    lblName->setBuddy(txtName);
    lblModul = new QLabel(QStringLiteral("GPS-Module:"), tsReceiver);
    lblModul->setGeometry(12, 68, 100, 16);
    cbModul = new QComboBox(tsReceiver);
    cbModul->setGeometry(12, 86, 305, 24);
    btnEinrichten = new QPushButton(QStringLiteral("Setup GPS-receiver"), tsReceiver);
    btnEinrichten->setGeometry(167, 122, 150, 26);

    chkWriter = new QCheckBox(QStringLiteral("Send GPS-Data also to following Interfaces:"), tsWriter);
    chkWriter->setGeometry(12, 10, 305, 20);
    lstPorts = new QListWidget(tsWriter);
    lstPorts->setGeometry(12, 34, 215, 128);
    lstPorts->setIconSize(QSize(12, 12));
    btnNewPort = new QPushButton(QStringLiteral("New..."), tsWriter);
    btnNewPort->setGeometry(235, 34, 82, 26);
    btnDeletePort = new QPushButton(QStringLiteral("Delete"), tsWriter);
    btnDeletePort->setGeometry(235, 66, 82, 26);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setGeometry(183, 217, 78, 26);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setGeometry(267, 217, 78, 26);

    // textEdited fires for typing only, not for setText, so this handler needs no refreshing_
    // test, unlike the combo box and list handlers.
    connect(txtName, &QLineEdit::textEdited, this, [this](const QString& t) {
        logic_.EditName(t);
        Refresh();
    });
    // This signal also fires when Refresh fills the box or sets its index. Without the test,
    // Refresh would feed its own changes back into the logic.
    connect(cbModul, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (refreshing_)
            return;
        logic_.SelectModule(i);
        Refresh();
    });
    connect(btnEinrichten, &QPushButton::clicked, this, [this] {
        logic_.btnEinrichtenClick();
        Refresh();
    });
    // clicked is used because setChecked in Refresh does not raise it; toggled would fire there.
    connect(chkWriter, &QCheckBox::clicked, this, [this](bool on) {
        logic_.SetWriter(on);
        Refresh();
    });
    connect(lstPorts, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (refreshing_)
            return;
        // Row and check mark are read before Refresh, which clears the list and deletes the item.
        logic_.CheckPort(lstPorts->row(item), item->checkState() == Qt::Checked);
        Refresh();
    });
    connect(lstPorts, &QListWidget::currentRowChanged, this, [this](int row) {
        if (refreshing_)
            return;
        logic_.SelectPort(row);
        Refresh();
    });
    connect(btnNewPort, &QPushButton::clicked, this, [this] {
        logic_.btnNewPortClick();
        Refresh();
    });
    connect(btnDeletePort, &QPushButton::clicked, this, [this] {
        logic_.btnDeletePortClick();
        Refresh();
    });
    connect(btnOK, &QPushButton::clicked, this, [this] {
        // The results must be stored before accept, because the caller reads them as soon as exec
        // returns.
        logic_.btnOKClick();
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormReceiver::Prepare()
{
    // Refresh shows what FormShow computed, so the order matters.
    logic_.FormShow();
    Refresh();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    txtName->setFocus();
}

// Copies in one direction only, from logic to widgets. refreshing_ is set throughout, so the
// signals raised by these calls are ignored.
void TFormReceiver::Refresh()
{
    refreshing_ = true;
    const TFormReceiverLogic& l = logic_;
    // setText moves the cursor to the end, so it is skipped while the text already matches;
    // otherwise typing in the middle of a name would jump.
    if (txtName->text() != l.txtName)
        txtName->setText(l.txtName);
    QStringList shown;
    for (int i = 0; i < cbModul->count(); ++i)
        shown.append(cbModul->itemText(i));
    // The items are rebuilt only when they differ from the logic's list.
    if (shown != l.cbModulItems) {
        cbModul->clear();
        cbModul->addItems(l.cbModulItems);
    }
    cbModul->setCurrentIndex(l.cbModulIndex);
    btnEinrichten->setEnabled(l.btnEinrichtenEnabled);
    chkWriter->setChecked(l.chkWriter);
    lstPorts->clear();
    for (const TFormReceiverLogic::TPort& port : l.lstPorts) {
        // Passing lstPorts as parent appends the item and gives the list ownership of it.
        auto* item = new QListWidgetItem(PortImage(port.Virtual), port.Name, lstPorts);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(port.Checked ? Qt::Checked : Qt::Unchecked);
    }
    // Clearing the list lost the current row, so it is set again from the logic; -1 selects none.
    lstPorts->setCurrentRow(l.lstPortsIndex);
    lstPorts->setEnabled(l.lstPortsEnabled);
    btnNewPort->setEnabled(l.btnNewPortEnabled);
    btnDeletePort->setEnabled(l.btnDeletePortEnabled);
    btnOK->setEnabled(l.btnOKEnabled);
    refreshing_ = false;
}
