/*
 * Keeps the pairs in insertion order and finds them by linear search. SetValue looks the key up
 * before it appends, and that is what keeps keys unique.
 */
#include "model/LookupList.h"

void TLookupList::GetPair(int Index, Variant& Key, Variant& Value) const
{
    if (Index < 0 || Index >= GetCount())
        RaiseListError(SListIndexError, Index);
    Key = pairs_[size_t(Index)].Key;
    Value = pairs_[size_t(Index)].Value;
}

int TLookupList::IndexOfKey(const Variant& Key) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (pairs_[size_t(i)].Key == Key)
            return i;
    return -1;
}

Variant TLookupList::GetValue(const Variant& Key) const
{
    const int i = IndexOfKey(Key);
    return i < 0 ? Variant() : pairs_[size_t(i)].Value;
}

void TLookupList::SetValue(const Variant& Key, const Variant& Value)
{
    const int i = IndexOfKey(Key);
    if (i >= 0) {
        // Erasing moves the later pairs down one index, so positions obtained earlier from
        // IndexOfKey no longer hold.
        if (Value.IsEmpty())
            pairs_.erase(pairs_.begin() + i);
        else
            pairs_[size_t(i)].Value = Value;
        return;
    }
    if (Key.IsEmpty() || Value.IsEmpty())
        return;
    pairs_.push_back({Key, Value});
}
