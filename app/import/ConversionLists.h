#pragma once
// Id conversion lists of an album transfer: which source objects are copied and, once they
// are, the ids of their copies, so later steps can rewrite references to the new ids.

#include <memory>
#include <vector>

class TIndexConversionList;

class TIndexConversionNode {
public:
    explicit TIndexConversionNode(int SourceId) : sourceId_(SourceId) {}
    virtual ~TIndexConversionNode();
    TIndexConversionNode(const TIndexConversionNode&) = delete;
    TIndexConversionNode& operator=(const TIndexConversionNode&) = delete;

    int SourceId() const { return sourceId_; }
    int TargetId() const { return targetId_; }
    void SetTargetId(int Value) { targetId_ = Value; }
    // Created on first access.
    TIndexConversionList& Children();
    bool HasChildren() const { return children_ != nullptr; }

protected:
    virtual std::unique_ptr<TIndexConversionList> CreateChildren();

private:
    int targetId_ = 0;
    int sourceId_;
    std::unique_ptr<TIndexConversionList> children_;
};

// One level of a tree; nodes keep insertion order, which is the copy order.
class TIndexConversionList {
public:
    TIndexConversionList() = default;
    virtual ~TIndexConversionList() = default;
    TIndexConversionList(const TIndexConversionList&) = delete;
    TIndexConversionList& operator=(const TIndexConversionList&) = delete;

    // Throws Exception "Node with source index '%d' already exists" for a duplicate on this level.
    TIndexConversionNode* Add(int SourceId);
    TIndexConversionNode* Find(int SourceId) const;
    // This level first, then each node's subtree in order, depth first.
    TIndexConversionNode* FindRecursive(int SourceId) const;
    int CountAll() const;
    int Count() const { return static_cast<int>(items_.size()); }
    TIndexConversionNode* Items(int Index) const { return items_.at(static_cast<size_t>(Index)).get(); }

protected:
    virtual std::unique_ptr<TIndexConversionNode> CreateNode(int SourceId);

private:
    std::vector<std::unique_ptr<TIndexConversionNode>> items_;
};

class TPictureConversionList;

class TPictureConversionNode : public TIndexConversionNode {
public:
    explicit TPictureConversionNode(int SourceId) : TIndexConversionNode(SourceId) {}
    std::vector<TIndexConversionNode*>& Themes() { return themes_; }
    TIndexConversionNode* Folder = nullptr;
    TIndexConversionNode* Route = nullptr;
    TIndexConversionNode* Project = nullptr;
    // Series members.
    TPictureConversionList& Members();

protected:
    std::unique_ptr<TIndexConversionList> CreateChildren() override;

private:
    std::vector<TIndexConversionNode*> themes_;
};

class TPictureConversionList : public TIndexConversionList {
public:
    TPictureConversionNode* Add(int SourceId) { return static_cast<TPictureConversionNode*>(TIndexConversionList::Add(SourceId)); }
    TPictureConversionNode* Find(int SourceId) const
    {
        return static_cast<TPictureConversionNode*>(TIndexConversionList::Find(SourceId));
    }
    TPictureConversionNode* FindRecursive(int SourceId) const
    {
        return static_cast<TPictureConversionNode*>(TIndexConversionList::FindRecursive(SourceId));
    }
    TPictureConversionNode* Items(int Index) const
    {
        return static_cast<TPictureConversionNode*>(TIndexConversionList::Items(Index));
    }

protected:
    std::unique_ptr<TIndexConversionNode> CreateNode(int SourceId) override;
};
