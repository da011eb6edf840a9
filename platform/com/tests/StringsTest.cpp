/*
 * Checks two ways of handing objects to other components: string lists behind IStrings, called
 * directly and by name, and integer handles that stand for objects. An attached adapter works on
 * the caller's own list, a copied one on its own. A handle keeps its object alive until it has
 * been unregistered as often as it was registered.
 */
#include "platform/com/HandleTable.h"
#include "platform/com/StdVCL.h"
#include "platform/rtl/Classes.h"
#include "platform/com/tests/testserver/Calculator.h"

#include <gtest/gtest.h>

TEST(Strings, AttachedAdapterSharesTheList)
{
    auto list = std::make_shared<QStringList>(QStringList{QStringLiteral("COM1"), QStringLiteral("COM2")});
    ComPtr<IStrings> strings = TStringsAdapter::Attach(list);
    EXPECT_EQ(strings->Get_Count(), 2);
    list->append(QStringLiteral("Virtuell"));
    EXPECT_EQ(strings->Get_Count(), 3);
    EXPECT_EQ(strings->Get_Item(2), Variant("Virtuell"));
    strings->Add(Variant("COM9"));
    EXPECT_EQ(list->last(), QStringLiteral("COM9"));
    strings->Remove(0);
    // COM1 was removed from COM1, COM2, Virtuell, COM9; the other three keep their order.
    EXPECT_EQ(StringsOf(strings.Get()),
              (QStringList{QStringLiteral("COM2"), QStringLiteral("Virtuell"), QStringLiteral("COM9")}));

    ComPtr<IStrings> copy = TStringsAdapter::Copy(*list);
    list->clear();
    EXPECT_EQ(copy->Get_Count(), 3);

    try {
        strings->Get_Item(5);
        FAIL();
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("List index out of bounds (5)"));
    }
}

TEST(Strings, LateBound)
{
    ComPtr<IStrings> strings = TStringsAdapter::Copy({QStringLiteral("a"), QStringLiteral("b")});
    IDispatch* disp = strings.Get();
    // Member names are found regardless of case.
    EXPECT_EQ(OleGet(disp, QStringLiteral("count")).AsInteger(), 2);
    EXPECT_EQ(OleGet(disp, QStringLiteral("Item"), {Variant(int32_t(1))}), Variant("b"));
    // The default member is the item.
    EXPECT_EQ(DispInvoke(disp, DISPID_VALUE, DISPATCH_PROPERTYGET, {Variant(int32_t(0))}), Variant("a"));
    // The new value comes before the index arguments. The list holds text, so the number 42 is
    // stored as "42".
    OlePut(disp, QStringLiteral("Item"), Variant(int32_t(42)), {Variant(int32_t(0))});
    EXPECT_EQ(strings->Get_Item(0), Variant("42"));
    // Add answers the index of the new item: after two entries that is 2.
    EXPECT_EQ(OleCall(disp, QStringLiteral("Add"), {Variant("c")}).AsInteger(), 2);
    OleCall(disp, QStringLiteral("Clear"));
    EXPECT_EQ(strings->Get_Count(), 0);
    try {
        OleGet(disp, QStringLiteral("Item"), {Variant(int32_t(0))});
        FAIL();
    } catch (const EOleException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("List index out of bounds (0)"));
        EXPECT_EQ(e.InterfaceId(), IID_IStrings);
    }
}

TEST(HandleTable, ObjectsPassedAsIntegers)
{
    THandleTable table;
    // The plain pointer serves only to read RefCount; calc owns the object.
    auto* raw = new TCalculator;
    ComPtr<ICalculator> calc(raw);
    const intptr_t h = table.Register(calc.Get());
    EXPECT_NE(h, 0);
    EXPECT_EQ(table.Register(static_cast<IDispatch*>(calc.Get())), h); // one identity, one handle
    // One reference is calc's and one the table's. The second registration raised the handle's own
    // count, not the object's.
    EXPECT_EQ(raw->RefCount(), 2u);
    EXPECT_EQ(table.Resolve<ICalculator>(h).Get(), calc.Get());
    try {
        table.Resolve<IStrings>(h);
        FAIL();
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode(), E_NOINTERFACE);
    }
    table.Unregister(h);
    // Registered twice, so the first Unregister leaves the entry in place and only the second
    // releases the object.
    EXPECT_EQ(table.Count(), 1);
    table.Unregister(h);
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(raw->RefCount(), 1u);
    try {
        table.Resolve<ICalculator>(h);
        FAIL();
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode(), E_HANDLE);
    }
    EXPECT_THROW(table.Unregister(h), EOleSysError);
    EXPECT_FALSE(table.Lookup(0));
    // A null object gets handle 0, which Lookup never resolves.
    EXPECT_EQ(table.Register(nullptr), 0);
}
