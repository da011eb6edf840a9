// Test module: built as a shared library that links its own copy of the album model.

#include "app/core/tests/module/ListExchange.h"

#include "model/OrvelaLists.h"
#include "model/OrvelaOptions.h"
#include "platform/com/ComObject.h"
#include "platform/com/ModuleLoader.h"

namespace {

// Lets a host trade value lists with a library that has its own copy of the album model. Both
// sides meet in the interfaces alone: this helper reads the other side's list from the last index
// to 0 and adds to one made here, so 1, 2, 3 becomes 3, 2, 1 and an empty list stays empty.
template <class Made, class I>
ComPtr<I> Reversed(I* other, ComPtr<Made> made)
{
    for (int i = other->GetCount() - 1; i >= 0; --i)
        made->Add(other->GetItem(i));
    return made;
}

class TListExchange : public TComObject<IListExchange> {
public:
    // Counts in this library, so a host can check that releasing what it received has freed it
    // here.
    long LiveObjects() override { return platform::com::ModuleObjectCount().load(); }

    ComPtr<IOrvelaIntList> ReversedInts(IOrvelaIntList* Other) override
    {
        return Reversed<TOrvelaIntList, IOrvelaIntList>(Other, TOrvelaIntList::Create(false));
    }
    ComPtr<IOrvelaFloatList> ReversedFloats(IOrvelaFloatList* Other) override
    {
        return Reversed<TOrvelaFloatList, IOrvelaFloatList>(Other, TOrvelaFloatList::Create(false));
    }
    ComPtr<IOrvelaDateTimeList> ReversedDateTimes(IOrvelaDateTimeList* Other) override
    {
        return Reversed<TOrvelaDateTimeList, IOrvelaDateTimeList>(Other, TOrvelaDateTimeList::Create(false));
    }
    ComPtr<IOrvelaStringList> ReversedStrings(IOrvelaStringList* Other) override
    {
        return Reversed<TOrvelaStringList, IOrvelaStringList>(Other, TOrvelaStringList::Create(false, true));
    }
    void AddTo(IOrvelaIntList* List, int Value) override { List->Add(Value); }
    // Takes the place of an object kept earlier, whose reference is released; Drop does the same
    // with null.
    void Keep(IUnknown* Object) override { kept_ = Object; }
    void Drop() override { kept_ = nullptr; }
    ComPtr<IOrvelaSearchOptions> SearchOptionsFromXml(const QString& Xml) override
    {
        ComPtr<TOrvelaSearchOptions> options = TOrvelaSearchOptions::Create();
        options->SetAsXML(Xml);
        return options;
    }

private:
    ComPtr<IUnknown> kept_;
};

} // namespace

FOTARIUM_MODULE_ENTRY(GetListExchange, IListExchange, ComPtr<IListExchange>(new TListExchange()))
