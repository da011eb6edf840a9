/*
 * Creates, copies, compares and frees the records behind category tree nodes. A record made here
 * belongs to the caller until it is passed to a TCategoryTreeNode, which frees it on destruction
 * unless TakeData took it back first.
 */
#include "controls/views/CategoryNodes.h"

#include "controls/skin/SkinedTreeViews.h"

TCategoryNodeData* NewCategoryNodeData(uint8_t Kind, uint8_t NodeType, int32_t ObjectId, int ImageIndex,
                                       const QString& Hint)
{
    auto* data = new TCategoryNodeData;
    InitCategoryNodeData(Kind, NodeType, ObjectId, ImageIndex, Hint, *data);
    return data;
}

TCategoryNodeData* NewProjectMapNodeData(uint8_t Kind, uint8_t NodeType, int32_t ObjectId, int32_t OwnerId,
                                         int ImageIndex, const QString& Hint)
{
    TCategoryNodeData* data = NewCategoryNodeData(Kind, NodeType, ObjectId, ImageIndex, Hint);
    // Set after the initialisation, which resets the whole record.
    data->OwnerId = OwnerId;
    return data;
}

void InitCategoryNodeData(uint8_t Kind, uint8_t NodeType, int32_t ObjectId, int ImageIndex, const QString& Hint,
                          TCategoryNodeData& Record)
{
    // Clears what a reused record still holds, such as its owner id, check flags and owned object.
    Record = TCategoryNodeData();
    Record.Kind = Kind;
    Record.NodeType = NodeType;
    Record.ObjectId = ObjectId;
    Record.ImageIndex = ImageIndex;
    Record.Hint = Hint.left(CategoryHintLength);
}

TCategoryNodeData* CopyCategoryNodeData(const TCategoryNodeData& Source)
{
    return new TCategoryNodeData(Source);
}

void FreeCategoryNodeData(TCategoryNodeData* Record)
{
    if (Record)
        Record->OwnedObject.Reset();
    delete Record;
}

bool SameCategoryNodeData(const TCategoryNodeData& A, const TCategoryNodeData& B)
{
    // The owner id, image, hint and check flags may differ.
    return A.Kind == B.Kind && A.NodeType == B.NodeType && A.ObjectId == B.ObjectId;
}

TCategoryTreeNode::TCategoryTreeNode(TCategoryNodeData* Data, const QString& Text)
    : QTreeWidgetItem(QStringList{Text}, NodeKind), data_(Data)
{
    // A node may be built without a record and then gets no image.
    if (data_)
        SetNodeImageIndex(this, data_->ImageIndex);
}

TCategoryTreeNode::~TCategoryTreeNode()
{
    FreeCategoryNodeData(data_);
}

TCategoryNodeData* TCategoryTreeNode::TakeData()
{
    TCategoryNodeData* data = data_;
    // Without this the destructor would free a record that now belongs to the caller.
    data_ = nullptr;
    return data;
}

TCategoryNodeData* CategoryNodeData(const QTreeWidgetItem* Node)
{
    // The type number is what makes the cast below valid.
    if (!Node || Node->type() != TCategoryTreeNode::NodeKind)
        return nullptr;
    return static_cast<const TCategoryTreeNode*>(Node)->Data();
}

double RatioToFloat(const TAspectRatio& Ratio)
{
    if (Ratio.Height == 0)
        return 1.0;
    // Converted before dividing: 4 by 3 gives 1.333, where integers would give 1.
    return double(Ratio.Width) / double(Ratio.Height);
}
