#pragma once
// What an import run did not take into the album, grouped by the reason: shown after the
// run, saved as a text file, and the chosen files copied elsewhere. TImportProtocol holds
// the groups and check states; TImportProtocolDlg shows them as a checkable tree.

#include "controls/skin/NewSkinedControls.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

class TImportProtocol {
public:
    struct TNode {
        QString Text;
        int Data = 0; // 1 checked
        std::vector<TNode> Children;
    };
    // A node: its group and, for an entry, its index in the group (-1: the group itself).
    struct TRef {
        int Group = -1;
        int Entry = -1;
    };
    enum TCheckOp { opSet, opToggle, opClear };

    // Groups are matched without regard to case; the first caption seen is kept.
    void AddEntry(const QString& Group, const QString& Text);
    int GetEntryCount() const;
    // Groups and their entries in the order of their captions (done when the dialog shows).
    void Sort();
    const std::vector<TNode>& Groups() const { return groups_; }
    TNode* Node(TRef Ref);
    bool IsChecked(TRef Ref);
    void SetCheckedState(TRef Ref, bool Checked, TCheckOp Op = opSet);
    // The node and every node below it.
    void SetSubtree(TRef Ref, bool Checked);
    int CheckedCount() const { return checkedCount_; }
    // "Copying files..." starts enabled; after the first change it needs a checked node.
    bool CopyEnabled() const { return !changed_ || checkedCount_ > 0; }

    // One line per node, a tab per level, CR LF; UTF-8 so that any file name survives.
    QByteArray ProtocolText() const;
    // Asks for a file through the dialog service and writes the protocol; errors are shown.
    void Save();
    // Asks for a folder and copies the checked entries' files into it, under free names.
    void CopyFiles();

private:
    std::vector<TNode> groups_;
    int checkedCount_ = 0;
    bool changed_ = false;
};

class TImportProtocolDlg : public QDialog {
    Q_OBJECT
public:
    explicit TImportProtocolDlg(QWidget* Owner = nullptr, TspSkinData* Skin = nullptr);
    TImportProtocol& Protocol() { return protocol_; }
    void AddEntry(const QString& Group, const QString& Text) { protocol_.AddEntry(Group, Text); }
    int GetEntryCount() const { return protocol_.GetEntryCount(); }
    // Sorts and fills the tree.
    void FormShow();
    // The popup entries on the node under the mouse (Ref.Group -1: none).
    void PopupAt(TImportProtocol::TRef Ref) { popupNode_ = Ref; }
    void mipSelectClick();
    void mipDeselectClick();
    void mipSelectSubsClick();
    void mipDeselectSubsClick();

    QTreeWidget* trvProtocol;
    TXspSkinButton* btnSave;
    TXspSkinButton* btnCopyFiles;
    TXspSkinButton* btnClose;
    TXspSkinButton* btnHelp;
    QMenu* mnupProtocol;

private:
    void ShowChecks();
    void UpdateCopyButton();
    TImportProtocol::TRef RefOf(QTreeWidgetItem* Item) const;
    TImportProtocol protocol_;
    TImportProtocol::TRef popupNode_;
    bool loading_ = false;
};
