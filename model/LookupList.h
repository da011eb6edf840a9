#pragma once
// Ordered list of (Key, Value) pairs of variants with unique keys; the filters keep their
// named properties in one.

#include "platform/com/Variant.h"
#include "platform/rtl/Classes.h"

#include <vector>

class TLookupList : public TObject {
public:
    TLookupList() = default;

    void Clear() { pairs_.clear(); }
    int GetCount() const { return int(pairs_.size()); }
    // EListError "List index out of bounds (%d)" outside 0..Count-1.
    void GetPair(int Index, Variant& Key, Variant& Value) const;
    // Keys compare as variants: same type and value (text exactly, case matters).
    int IndexOfKey(const Variant& Key) const;
    // Unassigned when the key is absent.
    Variant GetValue(const Variant& Key) const;
    // Key present: Unassigned removes the pair, any other value replaces it. Key absent:
    // appended unless Key or Value is Unassigned.
    void SetValue(const Variant& Key, const Variant& Value);

private:
    struct TLookupListEntry {
        Variant Key;
        Variant Value;
    };
    std::vector<TLookupListEntry> pairs_;
};
