#pragma once
// The root of a vector object tree: it owns the attribute definitions of its objects and
// hands out their identifiers. A list nested in another list passes identifier requests
// and coordinate conversions to its owner.

#include "kartiva/vector/VectorObjects.h"

#include <QHash>
#include <vector>

class TVectorListImpl : public TVectorObjectSetImpl {
public:
    TVectorType VectorType() const override { return vecList; }

    // Without owner: LastID + 1, kept; with one: the owner's answer.
    int32_t NextID() override;
    int32_t LastID() const { return lastID_; }

    bool SupportsAttributes() const override { return true; }
    // From the own definitions when there are any, else from the owner.
    int32_t AttributeDefCount() const override;
    // EListError "List index out of bounds (%d)" outside the own definitions; without
    // definitions and owner EListError "Index out of range".
    TVectorAttrDef AttributeDef(int32_t index) const override;
    // Null when the list has definitions but not this name; without definitions and owner
    // EListError "Index out of range".
    const TVectorAttrDef* FindAttributeDef(const QString& name) const override;

    bool HasAttributeDefs() const { return hasDefs_; }
    // Replaces the definitions (names are stored upper case; of two with one name the
    // first is found).
    void SetAttributeDefs(std::vector<TVectorAttrDef> defs);

private:
    std::vector<TVectorAttrDef> defs_;
    QHash<QString, int> defIndex_; // upper-case name to index
    bool hasDefs_ = false;
    int32_t lastID_ = 0;
};
