/*
 * Serves the automation string list over a shared QStringList. The dispatch table ties the
 * interface's numeric ids to its methods, and the adapter carries those methods out on the list it
 * holds through a shared pointer. StringsOf goes the other way and turns such an interface back
 * into a plain list.
 */
#include "platform/com/StdVCL.h"

#include "platform/rtl/Classes.h"

const TDispTable& IStrings::DispTable()
{
    // The ids must stay equal to the numbers TStringsProxy sends. ControlDefault and Item each use
    // one id for reading and writing.
    static const TDispTable table(IID_IStrings, QStringLiteral("IStrings"),
                                  {
                                      DispGet("ControlDefault", 0, &IStrings::Get_ControlDefault, {"Index"}),
                                      DispPut("ControlDefault", 0, &IStrings::Set_ControlDefault, {"Index", ""}),
                                      DispGet("Count", 1, &IStrings::Get_Count),
                                      DispGet("Item", 2, &IStrings::Get_Item, {"Index"}),
                                      DispPut("Item", 2, &IStrings::Set_Item, {"Index", ""}),
                                      DispMethod("Remove", 3, &IStrings::Remove, {"Index"}),
                                      DispMethod("Clear", 4, &IStrings::Clear),
                                      DispMethod("Add", 5, &IStrings::Add, {"Item"}),
                                  });
    return table;
}

// A null list is replaced by a new empty one, so the other methods can use list_ without a check.
TStringsAdapter::TStringsAdapter(std::shared_ptr<QStringList> list)
    : list_(list ? std::move(list) : std::make_shared<QStringList>())
{
}

ComPtr<IStrings> TStringsAdapter::Attach(std::shared_ptr<QStringList> list)
{
    return ComPtr<IStrings>(new TStringsAdapter(std::move(list)));
}

ComPtr<IStrings> TStringsAdapter::Copy(const QStringList& list)
{
    return Attach(std::make_shared<QStringList>(list));
}

void TStringsAdapter::CheckIndex(int32_t index) const
{
    // RaiseListError has to leave by exception, because callers use the index right after this
    // check.
    if (index < 0 || index >= list_->size())
        RaiseListError(SListIndexError, index);
}

int32_t TStringsAdapter::Get_Count()
{
    return int32_t(list_->size());
}

Variant TStringsAdapter::Get_Item(int32_t Index)
{
    CheckIndex(Index);
    return Variant(list_->at(Index));
}

void TStringsAdapter::Set_Item(int32_t Index, const Variant& Value)
{
    CheckIndex(Index);
    (*list_)[Index] = Value.AsString();
}

void TStringsAdapter::Remove(int32_t Index)
{
    CheckIndex(Index);
    list_->removeAt(Index);
}

void TStringsAdapter::Clear()
{
    list_->clear();
}

int32_t TStringsAdapter::Add(const Variant& Item)
{
    list_->append(Item.AsString());
    // The answer is the index of the new string, 0 for a list that was empty.
    return int32_t(list_->size() - 1);
}

QStringList StringsOf(IStrings* strings)
{
    QStringList out;
    if (!strings)
        return out;
    // The count is read once, so strings added during the loop are not picked up.
    const int32_t n = strings->Get_Count();
    for (int32_t i = 0; i < n; ++i)
        out.append(strings->Get_Item(i).AsString());
    return out;
}
