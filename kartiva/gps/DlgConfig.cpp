/*
 * Shows the list of receivers and lets the user edit it or pick one. The logic class holds
 * everything visible as plain fields and works on the registry; the form passes each widget event
 * to it, then redraws from those fields and closes once ClosedWithOk is set. The selection is
 * remembered by name in Receiver, because every change to the registry rebuilds and sorts the list
 * anew. FormShow has to run before the fields are used, which Prepare does for the window.
 */
#include "kartiva/gps/DlgConfig.h"

#include "kartiva/gps/DlgReceiver.h"
#include "model/DialogService.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>

#include <algorithm>

namespace {

TConfigDialogRunner& Runner()
{
    static TConfigDialogRunner runner;
    return runner;
}

} // namespace

TConfigDialogRunner SetConfigDialogRunner(TConfigDialogRunner Runner_)
{
    // Returns the runner installed before, so that a test can put it back.
    return std::exchange(Runner(), std::move(Runner_));
}

bool RunConfigDialog(TFormConfigLogic& Dialog)
{
    // A runner receives the logic before FormShow was called; the list is still to be filled.
    if (Runner())
        return Runner()(Dialog);
    TFormConfig form(Dialog, QApplication::activeWindow());
    form.Prepare();
    return form.exec() == QDialog::Accepted;
}

TFormConfigLogic::TFormConfigLogic(TReceiverRegistry& Registry, TMode Mode_, const QString& Receiver_)
    : Receiver(Receiver_), Mode(Mode_), registry_(Registry)
{
}

// Runs a handler and shows an Exception as a message box. The rest of the handler is skipped, but
// its caller continues, which is why the callers refresh the list after Guard and not inside it.
void TFormConfigLogic::Guard(const std::function<void()>& Handler)
{
    try {
        Handler();
    } catch (const Exception& e) {
        GetDialogService().MessageBox(e.Message(), mdtError, mbOK, 0, 0);
    }
}

void TFormConfigLogic::FormShow()
{
    FillList();
    // Configuration mode keeps the initial values of the fields. Selection mode gets a real Cancel
    // button and starts with New, Edit and Delete folded away.
    if (Mode == cmSelect) {
        Caption = QStringLiteral("Select GPS-receiver");
        btnOkCaption = QStringLiteral("OK");
        btnOkIsCancel = false;
        btnCancelVisible = true;
        btnCloseConfigClick();
    }
}

void TFormConfigLogic::FillList()
{
    Items.clear();
    const QStringList& names = registry_.Receivers();
    // The name and its data share the registry's index, so they are paired here, before sorting
    // changes the positions.
    for (int i = 0; i < names.size(); ++i)
        Items.push_back({names[i], registry_.ReceiverData(i).Module});
    std::stable_sort(Items.begin(), Items.end(), [](const TItem& a, const TItem& b) {
        return a.Caption.compare(b.Caption, Qt::CaseInsensitive) < 0;
    });
    // Positions from before the refill mean nothing now, so the selection is found again by name,
    // ignoring case. With "Alpha" and "beta" listed and Receiver "BETA", Selected becomes 1.
    // Without a match it stays -1 and Receiver keeps its text.
    Selected = -1;
    for (int i = 0; i < int(Items.size()); ++i)
        if (Items[size_t(i)].Caption.compare(Receiver, Qt::CaseInsensitive) == 0)
            Selected = i;
    UpdateButtons();
}

void TFormConfigLogic::SelectItem(int Index)
{
    // An index outside the list counts as no selection and also empties Receiver.
    Selected = Index >= 0 && Index < int(Items.size()) ? Index : -1;
    Receiver = Selected >= 0 ? Items[size_t(Selected)].Caption : QString();
    UpdateButtons();
}

void TFormConfigLogic::DblClick()
{
    // A double click stands for the main action of the mode: OK when selecting, Edit when
    // configuring.
    if (Mode == cmSelect) {
        if (btnOkEnabled)
            btnOkClick();
    } else if (btnConfigEnabled) {
        btnConfigClick();
    }
}

void TFormConfigLogic::btnOpenConfigClick()
{
    btnCloseConfigVisible = true;
    btnOpenConfigVisible = false;
    Height = 252;
    ConfigButtonsVisible = true;
}

void TFormConfigLogic::btnCloseConfigClick()
{
    ConfigButtonsVisible = false;
    Height = 212;
    btnOpenConfigVisible = true;
    btnCloseConfigVisible = false;
}

void TFormConfigLogic::btnNeuClick()
{
    Guard([this] {
        TFormReceiverLogic dialog(registry_);
        if (RunReceiverDialog(dialog)) {
            registry_.AddReceiver(dialog.Name, dialog.Module, dialog.Ports, dialog.Config);
            // Set only after the registry took the receiver, so FillList selects the new one, or
            // the former one again if adding raised an error.
            Receiver = dialog.Name;
        }
    });
    FillList();
}

void TFormConfigLogic::btnConfigClick()
{
    if (Selected < 0)
        return;
    Guard([this] {
        const QString old = Items[size_t(Selected)].Caption;
        // Items is sorted and Selected is a position in it, so the registry's own index has to be
        // looked up by name.
        const int index = registry_.IndexOfReceiver(old);
        TFormReceiverLogic dialog(registry_);
        dialog.Name = old;
        // If the registry no longer knows the name, the dialog opens with the name alone.
        if (index >= 0) {
            const TReceiverData& data = registry_.ReceiverData(index);
            dialog.Module = data.Module;
            dialog.Config = data.Config;
            dialog.Ports = data.Ports;
        }
        if (RunReceiverDialog(dialog)) {
            // Both names are passed because the user may have renamed the receiver; Receiver then
            // follows the new name so that it stays selected.
            registry_.ChangeReceiver(old, dialog.Name, dialog.Ports, dialog.Config, dialog.Module);
            Receiver = dialog.Name;
        }
    });
    FillList();
}

void TFormConfigLogic::btnDeleteClick()
{
    if (Selected < 0)
        return;
    Guard([this] {
        const QString name = Items[size_t(Selected)].Caption;
        // The name was copied first. With Receiver empty, FillList does not move the selection to
        // a neighbour of the deleted entry.
        Receiver.clear();
        registry_.DeleteReceiver(name);
    });
    FillList();
}

void TFormConfigLogic::btnOkClick()
{
    // Checked here too, since a double click or a runner gets here without the button. Only the
    // flag is set; the form does the closing.
    if (btnOkEnabled)
        ClosedWithOk = true;
}

void TFormConfigLogic::UpdateButtons()
{
    btnConfigEnabled = Selected >= 0;
    btnDeleteEnabled = Selected >= 0;
    // Closing the configuration needs no selection, picking a receiver does.
    btnOkEnabled = Mode == cmConfig || Selected >= 0;
}

// ---------------------------------------------------------------------------------------

TFormConfig::TFormConfig(TFormConfigLogic& Logic, QWidget* Parent) : QDialog(Parent), logic_(Logic)
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    lblEmpfaenger = new QLabel(QStringLiteral("Available Receivers"), this);
    lblEmpfaenger->setGeometry(8, 8, 200, 16);
    lvEmpfaenger = new QTreeWidget(this);
    lvEmpfaenger->setGeometry(8, 26, 273, 180);
    lvEmpfaenger->setRootIsDecorated(false);
    lvEmpfaenger->setHeaderLabels({QStringLiteral("Receivers"), QStringLiteral("Type")});
    lvEmpfaenger->setColumnWidth(0, 143);
    lvEmpfaenger->setColumnWidth(1, 110);
    lvEmpfaenger->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvEmpfaenger->setEditTriggers(QAbstractItemView::NoEditTriggers);
    btnNeu = new QPushButton(QStringLiteral("&New"), this);
    btnConfig = new QPushButton(QStringLiteral("&Edit"), this);
    btnDelete = new QPushButton(QStringLiteral("Dele&te"), this);
    btnOk = new QPushButton(QStringLiteral("&Close"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnOpenConfig = new QPushButton(QStringLiteral("&Configuration >>"), this);
    btnCloseConfig = new QPushButton(QStringLiteral("<< &Configuration"), this);
    btnOk->setGeometry(293, 26, 108, 26);
    btnCancel->setGeometry(293, 58, 108, 26);
    btnNeu->setGeometry(293, 108, 108, 26);
    btnConfig->setGeometry(293, 140, 108, 26);
    btnDelete->setGeometry(293, 172, 108, 26);
    // This button overlaps Delete (172 to 198 against 180 to 206). That works because the logic
    // shows either the three edit buttons or this one. The next button ends at 240, which fits the
    // unfolded height of 252 but not the folded 212.
    btnOpenConfig->setGeometry(293, 180, 108, 26);
    btnCloseConfig->setGeometry(293, 214, 108, 26);
    btnOk->setDefault(true);

    connect(lvEmpfaenger, &QTreeWidget::currentItemChanged, this, [this] {
        if (refreshing_)
            return;
        // The rows are added in the order of Items, so a row's position is also its index there.
        QTreeWidgetItem* item = lvEmpfaenger->currentItem();
        logic_.SelectItem(item ? lvEmpfaenger->indexOfTopLevelItem(item) : -1);
        After();
    });
    connect(lvEmpfaenger, &QTreeWidget::itemDoubleClicked, this, [this] {
        logic_.DblClick();
        After();
    });
    connect(btnOpenConfig, &QPushButton::clicked, this, [this] {
        logic_.btnOpenConfigClick();
        After();
    });
    connect(btnCloseConfig, &QPushButton::clicked, this, [this] {
        logic_.btnCloseConfigClick();
        After();
    });
    connect(btnNeu, &QPushButton::clicked, this, [this] {
        logic_.btnNeuClick();
        After();
    });
    connect(btnConfig, &QPushButton::clicked, this, [this] {
        logic_.btnConfigClick();
        After();
    });
    connect(btnDelete, &QPushButton::clicked, this, [this] {
        logic_.btnDeleteClick();
        After();
    });
    connect(btnOk, &QPushButton::clicked, this, [this] {
        logic_.btnOkClick();
        After();
    });
    // The call is virtual and ends in the override below, as do Escape and the window's close box.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormConfig::Prepare()
{
    logic_.FormShow();
    Refresh();
    // Centred after Refresh, which sets the window's size.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    lvEmpfaenger->setFocus();
}

// Redraws first, so the form matches the logic even when the handler closes it.
void TFormConfig::After()
{
    Refresh();
    if (logic_.ClosedWithOk)
        accept();
}

void TFormConfig::reject()
{
    // In configuration mode the cancel button is "Close", which closes with OK.
    if (logic_.btnOkIsCancel)
        btnOk->click();
    else
        QDialog::reject();
}

void TFormConfig::Refresh()
{
    // Clearing and refilling the tree changes the current item. Without the flag, that signal
    // would reach SelectItem and overwrite the selection being shown.
    refreshing_ = true;
    const TFormConfigLogic& l = logic_;
    setWindowTitle(l.Caption);
    setFixedSize(409, l.Height);
    lvEmpfaenger->clear();
    for (const TFormConfigLogic::TItem& item : l.Items)
        new QTreeWidgetItem(lvEmpfaenger, {item.Caption, item.Type});
    lvEmpfaenger->setCurrentItem(l.Selected >= 0 ? lvEmpfaenger->topLevelItem(l.Selected) : nullptr);
    // The highlight is separate from the current item and is removed on its own.
    if (l.Selected < 0)
        lvEmpfaenger->clearSelection();
    btnOk->setText(l.btnOkCaption);
    btnOk->setEnabled(l.btnOkEnabled);
    btnCancel->setVisible(l.btnCancelVisible);
    btnNeu->setVisible(l.ConfigButtonsVisible);
    btnConfig->setVisible(l.ConfigButtonsVisible);
    btnDelete->setVisible(l.ConfigButtonsVisible);
    btnConfig->setEnabled(l.btnConfigEnabled);
    btnDelete->setEnabled(l.btnDeleteEnabled);
    btnOpenConfig->setVisible(l.btnOpenConfigVisible);
    btnCloseConfig->setVisible(l.btnCloseConfigVisible);
    refreshing_ = false;
}
