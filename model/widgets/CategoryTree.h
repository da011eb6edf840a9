#pragma once
// The category trees of the program: the builders that fill a skinned tree view level by
// level from the album (deep levels load on their first expansion), the one comparison
// every category tree sorts with, and the ways of finding a node again.

#include "controls/views/CategoryNodes.h"
#include "model/OrvelaIntf.h"

#include <QString>
#include <QStringList>

#include <functional>

class IMapController;
class IMapEntry;
class QTreeWidget;
class QTreeWidgetItem;

inline constexpr char SNotAssigned[] = "[Not Assigned]";

// Builder flags: the "[Not Assigned]" node and the objects.
inline constexpr int cfNotAssigned = 8;
inline constexpr int cfObjects = 4;

// Image indices in the 16-pixel icon list.
inline constexpr int ciFolder = 14;
inline constexpr int ciTheme = 35;
inline constexpr int ciRoute = 30;
inline constexpr int ciProject = 34;
inline constexpr int ciMap = 29;
inline constexpr int ciOfflineMedium = 23;
inline constexpr int ciAllPictures = 0;
inline constexpr int ciLastRead = 38;
inline constexpr int ciMarked = 111;
inline constexpr int ciSearchResults = 1;
inline constexpr int ciRecycleBin = 49;

// A level is filled at once only when its object has at most this many children.
inline constexpr int SmallSubtreeSize = 10;

// True unless the album is a server album: the value every caller passes as
// LoadSmallSubtrees.
bool LoadsSmallSubtrees(IOrvelaDatabase* Database);
// True when the album's option (such as "UseTags") is set.
bool AlbumOptionOn(IOrvelaDatabase* Database, const QString& Name);

void FillFolderTree(IOrvelaDatabase* Database, int ParentId, bool LoadSmallSubtrees, QTreeWidget* TreeView,
                    QTreeWidgetItem* ParentNode, int Flags);
void FillThemeTree(IOrvelaDatabase* Database, int ParentId, bool LoadSmallSubtrees, QTreeWidget* TreeView,
                   QTreeWidgetItem* ParentNode, int Flags);
void FillRouteTree(IOrvelaDatabase* Database, int ParentId, bool LoadSmallSubtrees, QTreeWidget* TreeView,
                   QTreeWidgetItem* ParentNode, int Flags);
// With a map controller each project gets the nodes of its maps (kind 6) after its
// sub-projects.
void FillProjectTree(IOrvelaDatabase* Database, int ParentId, bool LoadSmallSubtrees, QTreeWidget* TreeView,
                     QTreeWidgetItem* ParentNode, int Flags, IMapController* MapController);
// A map entry for a map file (the map readers' own); raises when the map cannot be opened.
using TMapEntryFromFile = std::function<ComPtr<IMapEntry>(const QString& FileName, IMapController* Controller)>;
// The map tree of the map dialogs: "Global maps" (the files, kind 4, made by
// MapEntryFromFile; none without it), "Maps of photoalbum" (kind 5) and, with projects in
// use, "Project maps" (the projects with their maps). Maps that cannot be opened are left
// out, or shown as "Error" with ShowFailed. Answers the node of CurrentEntry, none when it
// has none.
QTreeWidgetItem* FillMapTree(const QStringList& GlobalMapFiles, IOrvelaDatabase* Database, bool ShowFailed,
                             QTreeWidgetItem* ParentNode, QTreeWidget* TreeView, IMapEntry* CurrentEntry,
                             IMapController* MapController, bool LoadSmallSubtrees,
                             const TMapEntryFromFile& MapEntryFromFile);
void FillOfflineMediaTree(IOrvelaDatabase* Database, QTreeWidget* TreeView, uint8_t Kind, QTreeWidgetItem* ParentNode);
// Loads a lazy object node's children; nothing for nodes loaded already.
void ExpandCategoryTreeNode(IOrvelaDatabase* Database, QTreeWidgetItem* Node, IMapController* MapController);

// Negative, 0 or positive.
int CompareCategoryTreeNodes(const QTreeWidgetItem* Node1, const QTreeWidgetItem* Node2);
// Sorts the children of Parent (the top level for none) with the comparison, one level.
void SortCategoryNodes(QTreeWidget* TreeView, QTreeWidgetItem* Parent);
// The first node in tree order that matches Key (none when none does).
QTreeWidgetItem* FindCategoryTreeNode(QTreeWidget* TreeView, const TCategoryNodeData& Key);
QTreeWidgetItem* LocateFolderTreeNode(QTreeWidget* TreeView, IOrvelaDatabase* Database, int ObjectId);
QTreeWidgetItem* LocateThemeTreeNode(QTreeWidget* TreeView, IOrvelaDatabase* Database, int ObjectId);
QTreeWidgetItem* LocateRouteTreeNode(QTreeWidget* TreeView, IOrvelaDatabase* Database, int ObjectId);
QTreeWidgetItem* LocateProjectTreeNode(QTreeWidget* TreeView, IOrvelaDatabase* Database, int ObjectId);
// The texts from the top level down to Node, joined by "\"; empty for no node.
QString GetTreeNodePath(const QTreeWidgetItem* Node);

// Adds a category node under Parent (the top level for none); it owns Data.
TCategoryTreeNode* AddCategoryNode(QTreeWidget* TreeView, QTreeWidgetItem* Parent, const QString& Text,
                                   TCategoryNodeData* Data);
// Calls Visit for every node of the tree in tree order (top to bottom, depth first).
void ForEachCategoryNode(QTreeWidget* TreeView, const std::function<void(QTreeWidgetItem*)>& Visit);
