/*
 * Lets the user pick one program from a list that the owner supplies, shown as a tree of groups
 * and programs. The list has to be set before the first show, because that is when FillTree reads
 * it; a later show keeps the tree as it is. Each program row carries its array index, which
 * SelectedIndex hands back, and UpdateOk enables OK only while a program row is current. Scanning
 * adds programs to the same list and rebuilds the tree from it, so the list and not the tree is
 * the lasting state.
 */
#include "app/dialogs/DlgDefaultEditor.h"

#include "app/dialogs/SkinnedParts.h"
#include "model/DialogService.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

namespace {
// A 16 x 16 cell on white, so a missing icon leaves the cell white.
QIcon Cell(const QIcon& Icon)
{
    QPixmap cell(16, 16);
    // A new QPixmap has undefined contents, so the fill has to come before any painting.
    cell.fill(Qt::white);
    if (!Icon.isNull()) {
        QPainter p(&cell);
        Icon.paint(&p, QRect(0, 0, 16, 16));
    }
    return QIcon(cell);
}
} // namespace

TDefaultEditorDlg::TDefaultEditorDlg(QWidget* Owner, TspSkinData* Skin)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("DefaultEditorDlg"));
    setWindowTitle(QStringLiteral("DefaultEditorDlg"));
    auto* panel = new QGroupBox(QStringLiteral("Programs"), this);
    tvProgs = new QTreeWidget(panel);
    tvProgs->setObjectName(QStringLiteral("tvProgs"));
    tvProgs->setHeaderHidden(true);
    tvProgs->setIconSize(QSize(16, 16));
    (new QVBoxLayout(panel))->addWidget(tvProgs);
    btnSearch = SkinnedPart<TXspSkinButton>(this, "btnSearch", Skin);
    btnSearch->setText(QStringLiteral("Scan ..."));
    btnOk = SkinnedPart<TXspSkinButton>(this, "btnOk", Skin);
    btnOk->setText(QStringLiteral("OK"));
    btnOk->setDefault(true);
    btnCancel = SkinnedPart<TXspSkinButton>(this, "btnCancel", Skin);
    btnCancel->setText(QStringLiteral("Cancel"));
    btnHelp = SkinnedPart<TXspSkinButton>(this, "btnHelp", Skin);
    btnHelp->setText(QStringLiteral("Help"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnSearch);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    auto* main = new QVBoxLayout(this);
    main->addWidget(panel, 1);
    main->addLayout(buttons);
    resize(380, 420);

    connect(tvProgs, &QTreeWidget::currentItemChanged, this, [this] { UpdateOk(); });
    // A double click on a program accepts at once; group rows have no parent and keep just the
    // tree's own expand and collapse.
    connect(tvProgs, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* Item) {
        if (Item && Item->parent())
            accept();
    });
    connect(btnSearch, &QPushButton::clicked, this, &TDefaultEditorDlg::btnSearchClick);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    UpdateOk();
}

void TDefaultEditorDlg::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    if (activated_)
        return;
    activated_ = true;
    FillTree(-1);
    // FillTree returns early without a list and then leaves OK untouched, so the state is set here
    // too.
    UpdateOk();
}

void TDefaultEditorDlg::FillTree(int Wanted)
{
    tvProgs->clear();
    if (!list_)
        return;
    const QIcon group = Cell(style()->standardIcon(QStyle::SP_DirIcon));
    const struct {
        int Kind;
        const char* Caption;
    } groups[] = {{okLastUsed, "Last used programs"}, {okRecommended, "Recommended programs"}, {okOther, "Other programs"}};
    for (const auto& g : groups) {
        const int count = list_->GetCount(g.Kind);
        if (count == 0)
            continue;
        auto* node = new QTreeWidgetItem(tvProgs, QStringList{QLatin1String(g.Caption)});
        node->setIcon(0, group);
        QTreeWidgetItem* wanted = nullptr;
        for (int n = 0; n < count; ++n) {
            // n counts within one kind, while index is the program's place in the whole array, the
            // value that Wanted and SelectedIndex use.
            const int index = list_->IndexOf(n, g.Kind);
            auto* item = new QTreeWidgetItem(node, QStringList{list_->GetCaption(n, g.Kind)});
            // index + 1, so group nodes carry nothing
            item->setData(0, Qt::UserRole, index + 1);
            item->setIcon(0, Cell(list_->GetIcon(n, g.Kind)));
            if (index == Wanted)
                wanted = item;
        }
        // Sorting moves the rows, so the wanted program is remembered as an item pointer and not
        // as a row number.
        node->sortChildren(0, Qt::AscendingOrder);
        node->setExpanded(true);
        if (wanted)
            tvProgs->setCurrentItem(wanted);
    }
    UpdateOk();
}

void TDefaultEditorDlg::UpdateOk()
{
    QTreeWidgetItem* item = tvProgs->currentItem();
    btnOk->setEnabled(item && item->parent());
}

int TDefaultEditorDlg::SelectedIndex() const
{
    QTreeWidgetItem* item = tvProgs->currentItem();
    if (!item || !item->parent())
        return -1;
    // Undoes the offset from FillTree: the program at index 0 is stored as 1 and comes back as 0.
    return item->data(0, Qt::UserRole).toInt() - 1;
}

void TDefaultEditorDlg::btnSearchClick()
{
    if (!list_)
        return;
    bool readOnly = false, subFolders = false;
    int filterIndex = 0;
    QStringList files;
    if (!GetDialogService().OpenFileDialog(QStringLiteral("Scan ..."), QStringLiteral("Programs (*)|*|All files (*.*)|*.*"),
                                           QString(), QString(), fdoMustExist, readOnly, subFolders, filterIndex,
                                           QString(), files))
        return;
    // The last program added ends up selected. If three files give the indexes 7, -1 and 9, last
    // is 9; if all give -1, the rebuilt tree has no selection and OK is disabled.
    int last = -1;
    for (const QString& file : files) {
        const int index = list_->AddProgram(ExecLineForProgram(file), false);
        if (index >= 0)
            last = index;
    }
    FillTree(last);
}
