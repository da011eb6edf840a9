#pragma once
// The search box above the category trees: the first search and "Continue search" find
// the nodes of the active tree whose text holds the search text, each once, in tree order.

#include <QString>

class QTreeWidgetItem;
class TAlbumFormLogic;

class TAlbumTreeSearch {
public:
    explicit TAlbumTreeSearch(TAlbumFormLogic& Logic) : logic_(Logic) {}

    // The box's tag: 1 after a first search, 0 again when its text changes.
    int Tag = 0;
    void TextChanged() { Tag = 0; }
    bool CanSearchNext() const { return Tag == 1; }

    // The node found and shown (its category listed); none when nothing more matches.
    QTreeWidgetItem* SearchFirst(const QString& Text);
    QTreeWidgetItem* SearchNext();

private:
    QTreeWidgetItem* Show(QTreeWidgetItem* Node);
    TAlbumFormLogic& logic_;
};
