#pragma once
// Integer lists of the album interfaces to and from plain values, and the ids a
// collection walks through, for the tests.

#include "model/OrvelaLists.h"

#include <initializer_list>
#include <set>
#include <vector>

inline ComPtr<TOrvelaIntList> IntList(std::initializer_list<int> values)
{
    auto l = TOrvelaIntList::Create();
    for (int v : values)
        l->Add(v);
    return l;
}

inline std::vector<int> Items(IOrvelaIntList* list)
{
    std::vector<int> v;
    for (int i = 0; i < list->GetCount(); ++i)
        v.push_back(list->GetItem(i));
    return v;
}

// The ids of everything First/Next walk through.
template <class C>
std::set<int> Ids(C* collection)
{
    std::set<int> ids;
    for (auto n = collection->First(); n; n = collection->Next())
        ids.insert(n->GetId());
    return ids;
}
