/*
 * Searches the active category tree: SearchFirst starts with a text, SearchNext goes on from
 * there, and both make the node found current through Show. Tag links them, since SearchNext
 * returns nothing unless it is 1.
 */
#include "app/ui/TreeSearch.h"

#include "app/ui/AlbumFormLogic.h"
#include "controls/skin/SkinedTreeViews.h"

QTreeWidgetItem* TAlbumTreeSearch::SearchFirst(const QString& Text)
{
    TXspSkinTreeView* tree = logic_.CategoryTrees.GetSelectedTreeView();
    if (!tree || Text.isEmpty())
        return nullptr;
    logic_.View.BeginWaitCursor();
    QTreeWidgetItem* found = tree->FindFirstNode(Text);
    // Set even when nothing was found, so CanSearchNext is true then too.
    Tag = 1;
    logic_.View.EndWaitCursor();
    return Show(found);
}

QTreeWidgetItem* TAlbumTreeSearch::SearchNext()
{
    TXspSkinTreeView* tree = logic_.CategoryTrees.GetSelectedTreeView();
    if (!tree || Tag != 1)
        return nullptr;
    logic_.View.BeginWaitCursor();
    QTreeWidgetItem* found = tree->FindNextNode();
    logic_.View.EndWaitCursor();
    return Show(found);
}

QTreeWidgetItem* TAlbumTreeSearch::Show(QTreeWidgetItem* Node)
{
    if (Node)
        if (TXspSkinTreeView* tree = logic_.CategoryTrees.GetSelectedTreeView())
            tree->setCurrentItem(Node);
    return Node;
}
