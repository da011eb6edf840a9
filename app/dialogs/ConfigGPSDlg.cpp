/*
 * Lists the configured GPS receivers and runs the controller's receiver dialog to add, edit or
 * delete one. The logic owns the rows and the selected index; the form copies them into its tree
 * and passes clicks back. After a command the logic reads the receivers anew, and the form then
 * rebuilds its tree from the rows. The logic must be filled before the form's first Refresh and
 * must outlive the form.
 */
#include "app/dialogs/ConfigGPSDlg.h"

#include "app/core/OrvelaGlobals.h"
#include "app/dialogs/ServerForms.h"
#include "controls/dialogs/DialogHelpers.h"
#include "platform/com/StdVCL.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TConfigGPSLogic::TConfigGPSLogic(ComPtr<IGPSController> Controller) : controller_(std::move(Controller))
{
    if (!controller_)
        controller_ = GetGPSController();
}

void TConfigGPSLogic::FormShow()
{
    Fill();
    Select(Rows.isEmpty() ? -1 : 0);
}

void TConfigGPSLogic::Fill()
{
    Rows.clear();
    Selected = -1;
    const ComPtr<IStrings> lines = controller_->Get_ReceiversEx();
    for (const QString& line : StringsOf(lines.Get())) {
        // A line "A<TAB>B<TAB>C" gives the name "A" and the module "B<TAB>C"; a line without a TAB
        // is all name.
        const qsizetype tab = line.indexOf(u'\t');
        Rows << (tab < 0 ? TRow{line, QString()} : TRow{line.left(tab), line.mid(tab + 1)});
    }
}

void TConfigGPSLogic::Select(int Row)
{
    // An index outside the list becomes -1, so Selected can be used as an index whenever it is not
    // negative.
    Selected = Row >= 0 && Row < Rows.size() ? Row : -1;
}

void TConfigGPSLogic::Configured(const QString& Name)
{
    // No name came back, so the list and its selection stay as they are.
    if (Name.isEmpty())
        return;
    // Fill also clears the selection. If no row carries the name afterwards, nothing is selected
    // and Edit and Delete are disabled.
    Fill();
    for (int i = 0; i < Rows.size(); ++i)
        if (Rows[i].Name == Name) {
            Select(i);
            break;
        }
}

void TConfigGPSLogic::NewClick()
{
    QString name;
    // The name goes in empty and is read again after the call, as the receiver dialog supplies it.
    controller_->ConfigReceiver(name, false);
    Configured(name);
}

void TConfigGPSLogic::EditClick()
{
    if (Selected < 0)
        return;
    QString name = Rows[Selected].Name;
    controller_->ConfigReceiver(name, false);
    Configured(name);
}

void TConfigGPSLogic::DeleteClick()
{
    if (Selected < 0)
        return;
    // A copy of the name, because Fill below replaces the rows.
    QString name = Rows[Selected].Name;
    controller_->ConfigReceiver(name, true);
    // Refilled without looking at an outcome: if the receiver is still there, it is simply listed
    // again. The selection goes to the first row in either case.
    Fill();
    Select(Rows.isEmpty() ? -1 : 0);
}

TConfigGPSDlg::TConfigGPSDlg(QWidget* Owner, TConfigGPSLogic& Logic) : QDialog(Owner), logic_(Logic)
{
    setObjectName(QStringLiteral("ConfigGPSDlg"));
    setWindowTitle(QStringLiteral("Setup GPS Device"));
    auto* layout = new QHBoxLayout(this);
    lvReceivers = new QTreeWidget(this);
    lvReceivers->setObjectName(QStringLiteral("lvReceivers"));
    lvReceivers->setRootIsDecorated(false);
    lvReceivers->setHeaderLabels({QStringLiteral("Receivers"), QStringLiteral("Type")});
    lvReceivers->setColumnWidth(0, 180);
    lvReceivers->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvReceivers->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(lvReceivers, 1);
    auto* buttons = new QVBoxLayout;
    auto button = [this, buttons](const char* Name, const QString& Caption) {
        auto* b = new QPushButton(Caption, this);
        b->setObjectName(QLatin1String(Name));
        buttons->addWidget(b);
        return b;
    };
    btnNew = button("btnNew", QStringLiteral("New..."));
    btnEdit = button("btnEdit", QStringLiteral("Edit..."));
    btnDelete = button("btnDelete", QStringLiteral("Delete..."));
    buttons->addStretch(1);
    btnClose = button("btnClose", QStringLiteral("Close"));
    btnHelp = button("btnHelp", QStringLiteral("Help"));
    layout->addLayout(buttons);
    resize(460, 260);

    // Captures only this and is copied into the slots below, so it stays usable after the
    // constructor has returned.
    auto run = [this](void (TConfigGPSLogic::*Command)()) {
        RunCommand([this, Command] { (logic_.*Command)(); });
        Refresh();
    };
    connect(btnNew, &QPushButton::clicked, this, [run] { run(&TConfigGPSLogic::NewClick); });
    connect(btnEdit, &QPushButton::clicked, this, [run] { run(&TConfigGPSLogic::EditClick); });
    connect(btnDelete, &QPushButton::clicked, this, [run] { run(&TConfigGPSLogic::DeleteClick); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(ConfigGPSHelpContext); });
    connect(lvReceivers, &QTreeWidget::itemSelectionChanged, this, [this] {
        // Refresh changes the selection itself; without this check its half-built tree would
        // overwrite the logic's selected row.
        if (updating_)
            return;
        const QList<QTreeWidgetItem*> items = lvReceivers->selectedItems();
        // The tree position equals the index in Rows, because Refresh adds the items in that order
        // and the tree is not sorted.
        logic_.Select(items.isEmpty() ? -1 : lvReceivers->indexOfTopLevelItem(items.first()));
        btnEdit->setEnabled(logic_.EditEnabled());
        btnDelete->setEnabled(logic_.DeleteEnabled());
    });
    connect(lvReceivers, &QTreeWidget::itemDoubleClicked, this, [run, this] {
        if (logic_.Selected >= 0)
            run(&TConfigGPSLogic::EditClick);
    });
}

void TConfigGPSDlg::Refresh()
{
    ++updating_;
    lvReceivers->clear();
    for (const TConfigGPSLogic::TRow& row : logic_.Rows)
        lvReceivers->addTopLevelItem(new QTreeWidgetItem(QStringList{row.Name, row.Module}));
    if (logic_.Selected >= 0)
        lvReceivers->setCurrentItem(lvReceivers->topLevelItem(logic_.Selected));
    // Set here too, since the selection handler does nothing while the tree is being rebuilt.
    btnEdit->setEnabled(logic_.EditEnabled());
    btnDelete->setEnabled(logic_.DeleteEnabled());
    --updating_;
}

void ExecuteConfigGPSDlg(QWidget* Owner)
{
    // Declared before the dialog, which keeps a reference to it, and so destroyed after it.
    TConfigGPSLogic logic;
    logic.FormShow();
    TConfigGPSDlg dlg(Owner, logic);
    dlg.Refresh();
    RunModal(dlg);
}
