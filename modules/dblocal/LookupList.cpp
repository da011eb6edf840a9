/*
 * Keeps the pairs in the order they were added and finds a key by searching from the front. Keys
 * stay unique because SetValue searches before it appends.
 */
#include "modules/dblocal/LookupList.h"

void TLookupList::GetPair(int index, Variant& key, Variant& value) const
{
    if (index < 0 || index >= GetCount())
        throw EListError(FormatMessage(QStringLiteral("Index out of bounds (%d)"), {index}));
    key = entries_[size_t(index)]->Key;
    value = entries_[size_t(index)]->Value;
}

int TLookupList::IndexOfKey(const Variant& key) const
{
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i]->Key == key)
            return int(i);
    }
    return -1;
}

Variant TLookupList::GetValue(const Variant& key) const
{
    const int i = IndexOfKey(key);
    return i < 0 ? Variant() : entries_[size_t(i)]->Value;
}

void TLookupList::SetValue(const Variant& key, const Variant& value)
{
    const int i = IndexOfKey(key);
    if (i >= 0) {
        // Removing a pair moves the later ones down by one, so an index obtained before this call
        // may now name another pair or none.
        if (value.IsEmpty())
            entries_.erase(entries_.begin() + i);
        else
            entries_[size_t(i)]->Value = value;
        return;
    }
    if (key.IsEmpty() || value.IsEmpty())
        return;
    entries_.push_back(std::make_unique<TLookupListEntry>(key, value));
}
