/*
 * Builds trees that pair the id of a source object with the id of its copy. A list owns its nodes
 * and a node owns the list below it; growing a list moves the owners, not the nodes, so pointers
 * from Add and Find stay valid while the tree lives. CreateNode and CreateChildren are virtual,
 * which lets a picture tree consist of picture nodes on each level.
 */
#include "app/import/ConversionLists.h"

#include "platform/rtl/SysUtils.h"

TIndexConversionNode::~TIndexConversionNode() = default;

TIndexConversionList& TIndexConversionNode::Children()
{
    if (!children_)
        children_ = CreateChildren();
    return *children_;
}

std::unique_ptr<TIndexConversionList> TIndexConversionNode::CreateChildren()
{
    return std::make_unique<TIndexConversionList>();
}

TIndexConversionNode* TIndexConversionList::Add(int SourceId)
{
    if (Find(SourceId))
        throw Exception(QStringLiteral("Node with source index '%1' already exists").arg(SourceId));
    items_.push_back(CreateNode(SourceId));
    return items_.back().get();
}

TIndexConversionNode* TIndexConversionList::Find(int SourceId) const
{
    for (const auto& node : items_)
        if (node->SourceId() == SourceId)
            return node.get();
    return nullptr;
}

TIndexConversionNode* TIndexConversionList::FindRecursive(int SourceId) const
{
    if (TIndexConversionNode* node = Find(SourceId))
        return node;
    for (const auto& node : items_) {
        // Asked first because Children() would create an empty list for each leaf.
        if (!node->HasChildren())
            continue;
        if (TIndexConversionNode* found = node->Children().FindRecursive(SourceId))
            return found;
    }
    return nullptr;
}

int TIndexConversionList::CountAll() const
{
    int count = 0;
    for (const auto& node : items_) {
        ++count;
        if (node->HasChildren())
            count += node->Children().CountAll();
    }
    return count;
}

std::unique_ptr<TIndexConversionNode> TIndexConversionList::CreateNode(int SourceId)
{
    return std::make_unique<TIndexConversionNode>(SourceId);
}

TPictureConversionList& TPictureConversionNode::Members()
{
    // The cast holds because CreateChildren below makes a TPictureConversionList for this node
    // type.
    return static_cast<TPictureConversionList&>(Children());
}

std::unique_ptr<TIndexConversionList> TPictureConversionNode::CreateChildren()
{
    return std::make_unique<TPictureConversionList>();
}

std::unique_ptr<TIndexConversionNode> TPictureConversionList::CreateNode(int SourceId)
{
    return std::make_unique<TPictureConversionNode>(SourceId);
}
