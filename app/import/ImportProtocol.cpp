#include "app/import/ImportProtocol.h"

#include "common/base/XFileHelpers.h"
#include "controls/skin/NewSkinedControls.h"
#include "model/DialogService.h"

#include <QBoxLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QSaveFile>
#include <QTreeWidget>

#include <algorithm>

namespace {

bool TextLess(const TImportProtocol::TNode& A, const TImportProtocol::TNode& B)
{
    const int c = QString::localeAwareCompare(A.Text.toCaseFolded(), B.Text.toCaseFolded());
    return c != 0 ? c < 0 : A.Text < B.Text;
}

void ShowError(const QString& Text)
{
    GetDialogService().MessageBox(Text, mdtError, mbOK, 0, 0);
}

} // namespace

void TImportProtocol::AddEntry(const QString& Group, const QString& Text)
{
    auto group = std::find_if(groups_.begin(), groups_.end(),
                              [&](const TNode& G) { return G.Text.compare(Group, Qt::CaseInsensitive) == 0; });
    if (group == groups_.end()) {
        groups_.push_back(TNode{Group, 0, {}});
        group = groups_.end() - 1;
    }
    group->Children.push_back(TNode{Text, 0, {}});
}

int TImportProtocol::GetEntryCount() const
{
    int count = 0;
    for (const TNode& g : groups_)
        count += 1 + int(g.Children.size());
    return count;
}

void TImportProtocol::Sort()
{
    std::stable_sort(groups_.begin(), groups_.end(), TextLess);
    for (TNode& g : groups_)
        std::stable_sort(g.Children.begin(), g.Children.end(), TextLess);
}

TImportProtocol::TNode* TImportProtocol::Node(TRef Ref)
{
    if (Ref.Group < 0 || Ref.Group >= int(groups_.size()))
        return nullptr;
    TNode& group = groups_[size_t(Ref.Group)];
    if (Ref.Entry < 0)
        return &group;
    return Ref.Entry < int(group.Children.size()) ? &group.Children[size_t(Ref.Entry)] : nullptr;
}

bool TImportProtocol::IsChecked(TRef Ref)
{
    const TNode* node = Node(Ref);
    return node && node->Data == 1;
}

void TImportProtocol::SetCheckedState(TRef Ref, bool Checked, TCheckOp Op)
{
    TNode* node = Node(Ref);
    if (!node)
        return;
    const bool before = node->Data == 1;
    bool after = false;
    if (Op == opSet)
        after = Checked;
    else if (Op == opToggle)
        after = !before;
    node->Data = after ? 1 : 0;
    checkedCount_ += (after ? 1 : 0) - (before ? 1 : 0);
    changed_ = true;
}

void TImportProtocol::SetSubtree(TRef Ref, bool Checked)
{
    if (!Node(Ref))
        return;
    SetCheckedState(Ref, Checked);
    if (Ref.Entry < 0)
        for (int i = 0; i < int(groups_[size_t(Ref.Group)].Children.size()); ++i)
            SetCheckedState({Ref.Group, i}, Checked);
}

QByteArray TImportProtocol::ProtocolText() const
{
    QByteArray text;
    for (const TNode& g : groups_) {
        text += g.Text.toUtf8() + "\r\n";
        for (const TNode& e : g.Children)
            text += '\t' + e.Text.toUtf8() + "\r\n";
    }
    return text;
}

void TImportProtocol::Save()
{
    int filterIndex = 0;
    const QString name = GetDialogService().SaveFileDialog(
        QStringLiteral("Save protocol"), QStringLiteral("Text files (*.txt)|*.txt|All files (*.*)|*.*"),
        QStringLiteral("txt"), QString(), fdoOverwritePrompt, filterIndex, QStringLiteral("protocol.txt"), nullptr);
    if (name.isEmpty())
        return;
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(ProtocolText()) < 0 || !file.commit())
        ShowError(QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(name), file.errorString()));
}

void TImportProtocol::CopyFiles()
{
    QString folder;
    if (!GetDialogService().DirectoryDialog(QStringLiteral("Choose destination"), folder, 0, QString(), nullptr))
        return;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    if (!IsDirectoryEmpty(folder) &&
        GetDialogService().MessageBox(QStringLiteral("Selected folder is not empty. Continue?"), mdtWarning,
                                      mbYes | mbCancel, 1, 0) != mrYes)
        return;
    int count = 0;
    for (const TNode& g : groups_)
        for (const TNode& e : g.Children)
            count += e.Data == 1 ? 1 : 0;
    IDialogService& dialogs = GetDialogService();
    dialogs.BeginProgress(QStringLiteral("Copying files..."), count, true);
    bool go = true;
    for (const TNode& g : groups_) {
        for (const TNode& e : g.Children) {
            if (!go)
                break;
            if (e.Data != 1)
                continue;
            const QString source = e.Text;
            const QString target = MakeUniqueFileName(folder + QFileInfo(source).fileName());
            QFile file(source);
            // QFile::copy never replaces an existing target.
            if (!file.copy(target)) {
                ShowError(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(source), file.errorString()));
                continue;
            }
            go = dialogs.StepProgress();
        }
    }
    dialogs.EndProgress();
}

// ---------------------------------------------------------------------------------------

TImportProtocolDlg::TImportProtocolDlg(QWidget* Owner, TspSkinData* Skin)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("ImportProtocolDlg"));
    setWindowTitle(QStringLiteral("Protocol"));
    auto* label = new TXspSkinStdLabel(this);
    label->setText(QStringLiteral("Skipped files:"));
    trvProtocol = new QTreeWidget(this);
    trvProtocol->setObjectName(QStringLiteral("trvProtocol"));
    trvProtocol->setHeaderHidden(true);
    trvProtocol->setContextMenuPolicy(Qt::CustomContextMenu);
    label->setBuddy(trvProtocol);
    auto button = [&](const char* Name, const QString& Text) {
        auto* b = new TXspSkinButton(this);
        b->setObjectName(QLatin1String(Name));
        b->setText(Text);
        if (Skin)
            b->SetSkinData(Skin);
        return b;
    };
    btnSave = button("btnSave", QStringLiteral("Save protocol..."));
    btnCopyFiles = button("btnCopyFiles", QStringLiteral("Copying files..."));
    btnClose = button("btnClose", QStringLiteral("Close"));
    btnClose->setDefault(true);
    btnHelp = button("btnHelp", QStringLiteral("Help"));
    mnupProtocol = new QMenu(this);
    mnupProtocol->setObjectName(QStringLiteral("mnupProtocol"));
    connect(mnupProtocol->addAction(QStringLiteral("Select item")), &QAction::triggered, this,
            &TImportProtocolDlg::mipSelectClick);
    connect(mnupProtocol->addAction(QStringLiteral("Deselect item")), &QAction::triggered, this,
            &TImportProtocolDlg::mipDeselectClick);
    mnupProtocol->addSeparator();
    connect(mnupProtocol->addAction(QStringLiteral("Select item and all sub-items")), &QAction::triggered, this,
            &TImportProtocolDlg::mipSelectSubsClick);
    connect(mnupProtocol->addAction(QStringLiteral("Deselect item and all sub-items")), &QAction::triggered, this,
            &TImportProtocolDlg::mipDeselectSubsClick);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCopyFiles);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    buttons->addWidget(btnHelp);
    auto* main = new QVBoxLayout(this);
    main->addWidget(label);
    main->addWidget(trvProtocol, 1);
    main->addLayout(buttons);
    resize(520, 380);

    connect(trvProtocol, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item, int) {
        if (loading_)
            return;
        protocol_.SetCheckedState(RefOf(Item), Item->checkState(0) == Qt::Checked);
        UpdateCopyButton();
    });
    connect(trvProtocol, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        PopupAt(RefOf(trvProtocol->itemAt(At)));
        mnupProtocol->popup(trvProtocol->viewport()->mapToGlobal(At));
    });
    connect(btnSave, &QPushButton::clicked, this, [this] { protocol_.Save(); });
    connect(btnCopyFiles, &QPushButton::clicked, this, [this] { protocol_.CopyFiles(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

TImportProtocol::TRef TImportProtocolDlg::RefOf(QTreeWidgetItem* Item) const
{
    if (!Item)
        return {};
    if (QTreeWidgetItem* parent = Item->parent())
        return {trvProtocol->indexOfTopLevelItem(parent), parent->indexOfChild(Item)};
    return {trvProtocol->indexOfTopLevelItem(Item), -1};
}

void TImportProtocolDlg::FormShow()
{
    protocol_.Sort();
    loading_ = true;
    trvProtocol->clear();
    for (const TImportProtocol::TNode& g : protocol_.Groups()) {
        auto* group = new QTreeWidgetItem(trvProtocol, QStringList{g.Text});
        for (const TImportProtocol::TNode& e : g.Children)
            new QTreeWidgetItem(group, QStringList{e.Text});
    }
    trvProtocol->expandAll();
    loading_ = false;
    ShowChecks();
    UpdateCopyButton();
}

void TImportProtocolDlg::ShowChecks()
{
    loading_ = true;
    for (int g = 0; g < trvProtocol->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = trvProtocol->topLevelItem(g);
        group->setCheckState(0, protocol_.IsChecked({g, -1}) ? Qt::Checked : Qt::Unchecked);
        for (int e = 0; e < group->childCount(); ++e)
            group->child(e)->setCheckState(0, protocol_.IsChecked({g, e}) ? Qt::Checked : Qt::Unchecked);
    }
    loading_ = false;
}

void TImportProtocolDlg::UpdateCopyButton()
{
    btnCopyFiles->setEnabled(protocol_.CopyEnabled());
}

void TImportProtocolDlg::mipSelectClick()
{
    if (!protocol_.Node(popupNode_))
        return;
    protocol_.SetCheckedState(popupNode_, true);
    ShowChecks();
    UpdateCopyButton();
}

void TImportProtocolDlg::mipDeselectClick()
{
    if (!protocol_.Node(popupNode_))
        return;
    protocol_.SetCheckedState(popupNode_, false);
    ShowChecks();
    UpdateCopyButton();
}

void TImportProtocolDlg::mipSelectSubsClick()
{
    protocol_.SetSubtree(popupNode_, true);
    ShowChecks();
    UpdateCopyButton();
}

void TImportProtocolDlg::mipDeselectSubsClick()
{
    protocol_.SetSubtree(popupNode_, false);
    ShowChecks();
    UpdateCopyButton();
}
