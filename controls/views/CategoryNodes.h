#pragma once
// The record attached to every node of the album category trees, the tree node that owns
// it, and the ratio helper the thumbnail view turns its aspect ratio with.

#include "platform/com/ComPtr.h"

#include <QString>
#include <QTreeWidgetItem>

#include <cstdint>

struct TCategoryNodeData {
    uint8_t Kind = 0;     // 0 folders, 1 themes, 2 routes, 3 projects, 4 global maps, 5 album maps, 6 project maps
    uint8_t NodeType = 0; // 0 all pictures, 1 root or heading, 2 object, 3 not assigned, 4 marked,
                          // 5 search results, 6 last read, 7 offline medium, 8 recycle bin
    int32_t ObjectId = 0;
    int32_t OwnerId = 0; // the project of a project map
    bool ChildrenLoaded = true;
    int ImageIndex = -1;
    QString Hint; // at most 255 characters
    bool Checked = false;
    bool InitiallyMixed = false;
    bool Mixed = false;
    ComPtr<IUnknown> OwnedObject; // the map entry of a map node
};

inline constexpr int CategoryHintLength = 255;

TCategoryNodeData* NewCategoryNodeData(uint8_t Kind, uint8_t NodeType, int32_t ObjectId, int ImageIndex,
                                       const QString& Hint);
TCategoryNodeData* NewProjectMapNodeData(uint8_t Kind, uint8_t NodeType, int32_t ObjectId, int32_t OwnerId,
                                         int ImageIndex, const QString& Hint);
void InitCategoryNodeData(uint8_t Kind, uint8_t NodeType, int32_t ObjectId, int ImageIndex, const QString& Hint,
                          TCategoryNodeData& Record);
TCategoryNodeData* CopyCategoryNodeData(const TCategoryNodeData& Source);
void FreeCategoryNodeData(TCategoryNodeData* Record);
bool SameCategoryNodeData(const TCategoryNodeData& A, const TCategoryNodeData& B);

// A node of a category tree. It owns its record: deleting the node frees it, which is the
// trees' deletion handling.
class TCategoryTreeNode : public QTreeWidgetItem {
public:
    static constexpr int NodeKind = QTreeWidgetItem::UserType + 26;
    TCategoryTreeNode(TCategoryNodeData* Data, const QString& Text);
    ~TCategoryTreeNode() override;
    TCategoryNodeData* Data() const { return data_; }
    // Hands the record over; the node keeps none.
    TCategoryNodeData* TakeData();

private:
    TCategoryNodeData* data_;
};

// The record of a node (none for nodes that are no category nodes, and for no node).
TCategoryNodeData* CategoryNodeData(const QTreeWidgetItem* Node);

// A ratio as (width part, height part), both unsigned.
struct TAspectRatio {
    uint32_t Width = 0;
    uint32_t Height = 0;
    friend bool operator==(const TAspectRatio&, const TAspectRatio&) = default;
};

// |width part / height part|; 1.0 for a height part of 0.
double RatioToFloat(const TAspectRatio& Ratio);
