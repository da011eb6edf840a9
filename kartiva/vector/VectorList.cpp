#include "kartiva/vector/VectorList.h"

int32_t TVectorListImpl::NextID()
{
    if (Owner())
        return Owner()->NextID();
    return ++lastID_;
}

int32_t TVectorListImpl::AttributeDefCount() const
{
    if (hasDefs_)
        return int32_t(defs_.size());
    return TVectorObjectSetImpl::AttributeDefCount();
}

TVectorAttrDef TVectorListImpl::AttributeDef(int32_t index) const
{
    if (hasDefs_) {
        if (index < 0 || index >= int32_t(defs_.size()))
            RaiseListError(SListIndexError, index);
        return defs_[std::size_t(index)];
    }
    if (!Owner())
        throw EListError(QString::fromLatin1(SVectorIndexOutOfRange));
    return Owner()->AttributeDef(index);
}

const TVectorAttrDef* TVectorListImpl::FindAttributeDef(const QString& name) const
{
    if (hasDefs_) {
        const auto it = defIndex_.constFind(name.toUpper());
        return it == defIndex_.constEnd() ? nullptr : &defs_[std::size_t(*it)];
    }
    if (!Owner())
        throw EListError(QString::fromLatin1(SVectorIndexOutOfRange));
    return Owner()->FindAttributeDef(name);
}

void TVectorListImpl::SetAttributeDefs(std::vector<TVectorAttrDef> defs)
{
    defs_ = std::move(defs);
    defIndex_.clear();
    for (std::size_t i = 0; i < defs_.size(); ++i) {
        defs_[i].Name = defs_[i].Name.toUpper();
        if (!defIndex_.contains(defs_[i].Name))
            defIndex_.insert(defs_[i].Name, int(i));
    }
    hasDefs_ = true;
}
