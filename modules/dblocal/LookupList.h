#pragma once
// Ordered list of (key, value) pairs of variants with unique keys; the local filters keep
// their named properties in one.

#include "platform/com/Variant.h"
#include "platform/rtl/Classes.h"

#include <memory>
#include <vector>

class TLookupListEntry : public TObject {
public:
    TLookupListEntry(const Variant& key, const Variant& value) : Key(key), Value(value) {}
    Variant Key;
    Variant Value;
};

class TLookupList : public TObject {
public:
    TLookupList() = default;
    TLookupList(const TLookupList&) = delete;
    TLookupList& operator=(const TLookupList&) = delete;

    void Clear() { entries_.clear(); }
    int GetCount() const { return int(entries_.size()); }
    // "Index out of bounds (%d)" outside 0..Count-1.
    void GetPair(int index, Variant& key, Variant& value) const;
    int IndexOfKey(const Variant& key) const;
    // Unassigned when the key is absent.
    Variant GetValue(const Variant& key) const;
    // Present key: an Unassigned value removes the pair, any other replaces the value.
    // Absent key: appends, unless key or value is Unassigned.
    void SetValue(const Variant& key, const Variant& value);

private:
    std::vector<std::unique_ptr<TLookupListEntry>> entries_;
};
