/*
 * Exercises late-bound calls on a calculator object through IDispatch: names become ids, ids pick
 * members, arguments are converted to declared types, and results and by-reference values travel
 * back. OleCall, OleGet and OlePut take a member by name and surface failure as an exception,
 * while RawInvoke shows the bare HRESULT and the index of the offending argument. Tests that call
 * the object create their own, because members such as Add leave state behind in it. The last two
 * tests read the dispatch tables directly, without an object.
 */
#include "platform/com/DispTable.h"
#include "platform/com/StdVCL.h"
#include "platform/com/tests/testserver/Calculator.h"

#include <gtest/gtest.h>

namespace {

// The cast names ICalculator as the path to IDispatch. The indexed property test walks the same
// path back with static_cast to reach the TCalculator.
ComPtr<IDispatch> NewCalculator()
{
    return ComPtr<IDispatch>(static_cast<ICalculator*>(new TCalculator));
}

// Takes arguments in declared order and hands them over last first, as rgvarg wants them. An index
// in argErr therefore counts from the end: with three arguments the first one is index 2, the last
// one index 0.
HRESULT RawInvoke(IDispatch* disp, DISPID id, uint16_t flags, std::vector<Variant> args, Variant* result = nullptr,
                  unsigned* argErr = nullptr, EXCEPINFO* excep = nullptr)
{
    // rgvarg points into this copy, so it has to live until Invoke returns. {17, 5} is stored as
    // {5, 17}.
    std::vector<Variant> reversed(args.rbegin(), args.rend());
    DISPPARAMS p;
    p.rgvarg = reversed.data();
    p.cArgs = unsigned(reversed.size());
    // Receives the exception details when the caller passed no EXCEPINFO, so Invoke gets a valid
    // pointer either way; err does the same for argErr.
    EXCEPINFO local;
    unsigned err = 0;
    return disp->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, flags, &p, result, excep ? excep : &local,
                        argErr ? argErr : &err);
}

} // namespace

TEST(Dispatch, NamesResolveInAnyLetterCase)
{
    ComPtr<IDispatch> calc = NewCalculator();
    for (const char* name : {"Add", "add", "ADD", "aDd"})
        EXPECT_EQ(DispIdOfName(calc.Get(), QString::fromLatin1(name)), 10) << name;
    EXPECT_EQ(DispIdOfName(calc.Get(), QStringLiteral("value")), 1);

    // Parameter names answer their positions.
    const QString names[] = {QStringLiteral("DIVIDE"), QStringLiteral("Remainder"), QStringLiteral("a")};
    DISPID ids[3];
    // The first name is looked up as a member, the others as parameters of that member: DIVIDE is
    // id 11, Remainder its third parameter (2) and a its first (0).
    EXPECT_EQ(calc->GetIDsOfNames(GUID_NULL, names, 3, LOCALE_USER_DEFAULT, ids), S_OK);
    EXPECT_EQ(ids[0], 11);
    EXPECT_EQ(ids[1], 2);
    EXPECT_EQ(ids[2], 0);
}

TEST(Dispatch, UnknownNamesAndMembers)
{
    ComPtr<IDispatch> calc = NewCalculator();
    const QString name = QStringLiteral("Multiply");
    DISPID id = 0;
    // id starts at 0 so that DISPID_UNKNOWN proves the failing call wrote to it.
    EXPECT_EQ(calc->GetIDsOfNames(GUID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
    try {
        OleCall(calc.Get(), name);
        // Reached only if OleCall did not throw; the exception must carry the name that was looked
        // up.
        FAIL();
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode(), DISP_E_UNKNOWNNAME);
        EXPECT_TRUE(e.Message().contains(name));
    }
    const QString withParam[] = {QStringLiteral("Add"), QStringLiteral("c")};
    DISPID ids[2];
    // One unknown parameter name fails the whole call, yet the names that did resolve keep their
    // ids in the array.
    EXPECT_EQ(calc->GetIDsOfNames(GUID_NULL, withParam, 2, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 10);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);

    EXPECT_EQ(RawInvoke(calc.Get(), 999, DISPATCH_METHOD, {}), DISP_E_MEMBERNOTFOUND);
    // Name is read-only: there is no put.
    EXPECT_EQ(RawInvoke(calc.Get(), 2, DISPATCH_PROPERTYPUT, {Variant("x")}), DISP_E_MEMBERNOTFOUND);
}

TEST(Dispatch, CallsConvertArgumentsAndResults)
{
    ComPtr<IDispatch> calc = NewCalculator();
    // Text and integer arguments become the declared doubles.
    const Variant sum = OleCall(calc.Get(), QStringLiteral("add"), {Variant("1.5"), Variant(int32_t(2))});
    // "1.5" and the integer 2 are both converted to double before the addition, giving 3.5.
    EXPECT_EQ(sum.VarType(), VT_R8);
    EXPECT_EQ(sum.AsDouble(), 3.5);
    // Add also leaves its sum in the Value property, which is why 3.5 can be read here without a
    // put.
    EXPECT_EQ(OleGet(calc.Get(), QStringLiteral("VALUE")).AsDouble(), 3.5);
    OlePut(calc.Get(), QStringLiteral("Value"), Variant(int16_t(7)));
    EXPECT_EQ(OleGet(calc.Get(), QStringLiteral("Value")), Variant(7.0));
    EXPECT_EQ(OleGet(calc.Get(), QStringLiteral("Name")), Variant("Rechner"));
    // A declared date result keeps its type.
    EXPECT_EQ(OleGet(calc.Get(), QStringLiteral("Stamp")).VarType(), VT_DATE);
    // Indexed property get and put.
    EXPECT_EQ(OleGet(calc.Get(), QStringLiteral("Cell"), {Variant(int32_t(2)), Variant(int32_t(3))}),
              Variant("2/3"));
    // OlePut takes the new value ahead of the indices, so this stores 1.5 at cell (4, 5), and the
    // object records it as "4/5=1.5".
    OlePut(calc.Get(), QStringLiteral("Cell"), Variant(1.5), {Variant(int32_t(4)), Variant(int32_t(5))});
    auto* impl = static_cast<TCalculator*>(static_cast<ICalculator*>(calc.Get()));
    EXPECT_EQ(impl->lastCell_, QStringLiteral("4/5=1.5"));
    // An interface result.
    const Variant self = OleGet(calc.Get(), QStringLiteral("Self"));
    EXPECT_EQ(self.VarType(), VT_DISPATCH);
    // The result is the same IDispatch pointer the caller holds, not another object with equal
    // content.
    EXPECT_EQ(self.AsDispatch().Get(), calc.Get());
    // Optional parameter with its default, or given.
    EXPECT_EQ(OleCall(calc.Get(), QStringLiteral("Scale"), {Variant(int32_t(4))}).AsInteger(), 40);
    // With the factor given, 4 becomes 12. Left out, 4 became 40 above, so the default acts as a
    // factor of 10.
    EXPECT_EQ(OleCall(calc.Get(), QStringLiteral("Scale"), {Variant(int32_t(4)), Variant(int32_t(3))}).AsInteger(), 12);
}

TEST(Dispatch, ByReferenceArgumentsAreReadBack)
{
    ComPtr<IDispatch> calc = NewCalculator();
    // -1 is no remainder of 17 by 5, so the 2 found afterwards must have been written through the
    // reference.
    int32_t remainder = -1;
    const Variant q = OleCall(calc.Get(), QStringLiteral("Divide"),
                              {Variant(int32_t(17)), Variant(int32_t(5)), Variant::ByRef(&remainder)});
    EXPECT_EQ(q.AsInteger(), 3);
    EXPECT_EQ(remainder, 2);

    // A reference to a variant receives the declared type.
    Variant out;
    // 9 divided by 4 leaves 1. The variant starts empty and ends up holding a 32-bit integer,
    // since that is what the parameter declares.
    OleCall(calc.Get(), QStringLiteral("divide"), {Variant(int32_t(9)), Variant(int32_t(4)), Variant::ByRef(&out)});
    EXPECT_EQ(out, Variant(int32_t(1)));

    QString a = QStringLiteral("left"), b = QStringLiteral("right");
    OleCall(calc.Get(), QStringLiteral("Swap"), {Variant::ByRef(&a), Variant::ByRef(&b)});
    EXPECT_EQ(a, QStringLiteral("right"));
    EXPECT_EQ(b, QStringLiteral("left"));

    // Passed by value, the caller's values stay.
    const Variant byValue("x");
    // Swap declares in/out parameters but accepts plain values too; the exchange then has no way
    // back to the caller.
    OleCall(calc.Get(), QStringLiteral("Swap"), {byValue, Variant("y")});
    EXPECT_EQ(byValue, Variant("x"));
}

TEST(Dispatch, InterfaceArguments)
{
    ComPtr<IDispatch> calc = NewCalculator();
    ComPtr<IDispatch> other = NewCalculator();
    Variant twin;
    EXPECT_TRUE(OleCall(calc.Get(), QStringLiteral("Twin"), {Variant(other), Variant(int32_t(7)), Variant::ByRef(&twin)})
                    .AsBoolean());
    EXPECT_EQ(twin.VarType(), VT_DISPATCH);
    EXPECT_EQ(twin.AsDispatch().Get(), other.Get());
    // Empty passes a null interface; the out value is then null too.
    EXPECT_FALSE(OleCall(calc.Get(), QStringLiteral("Twin"), {Variant(), Variant(int32_t(7)), Variant::ByRef(&twin)})
                     .AsBoolean());
    // The variant keeps the declared interface type even though the pointer in it is null, and the
    // other object from the first call is gone from it.
    EXPECT_EQ(twin.VarType(), VT_DISPATCH);
    EXPECT_FALSE(twin.AsDispatch());
    // An object that is no calculator does not pass: neither one without IDispatch nor a
    // dispatch object of another interface.
    unsigned argErr = 9;
    ComPtr<IErrorInfo> foreign = CreateErrorInfo(GUID_NULL, QString(), QString());
    // The refused object is the first of three arguments, hence index 2 in the reversed array.
    // argErr starts at 9 to show that the call set it.
    EXPECT_EQ(RawInvoke(calc.Get(), 22, DISPATCH_METHOD, {Variant(foreign.Get()), Variant(int32_t(7)), Variant()},
                        nullptr, &argErr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 2u);
    ComPtr<IStrings> strings = TStringsAdapter::Copy({});
    // Reset, so that the 2 left by the call before cannot satisfy the next check.
    argErr = 9;
    EXPECT_EQ(RawInvoke(calc.Get(), 22, DISPATCH_METHOD,
                        {Variant(static_cast<IDispatch*>(strings.Get())), Variant(int32_t(7)), Variant()}, nullptr,
                        &argErr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 2u);
    // The table declares the first parameter merely as VT_DISPATCH, which the strings object would
    // satisfy. Its refusal above therefore depends on the specific interface and not on this type
    // alone.
    const TDispMember* m = ICalculator::DispTable().Find(22, DISPATCH_METHOD);
    EXPECT_EQ(m->Params[0].Type, VT_DISPATCH);
    EXPECT_EQ(m->Params[1].Type, VT_I4);
}

TEST(Dispatch, NamedArguments)
{
    ComPtr<IDispatch> calc = NewCalculator();
    int32_t remainder = 0;
    // Divide(b := 4, a := 10, remainder := ref): named arguments first in rgvarg.
    std::vector<Variant> args{Variant(int32_t(4)), Variant(int32_t(10)), Variant::ByRef(&remainder)};
    // Each entry gives the parameter position of the argument at the same index: 4 goes to
    // position 1 (b), 10 to position 0 (a) and the reference to position 2. So 10 is divided by 4,
    // with quotient 2 and remainder 2.
    DISPID names[] = {1, 0, 2};
    DISPPARAMS p{args.data(), names, 3, 3};
    Variant result;
    EXCEPINFO excep;
    unsigned argErr = 0;
    ASSERT_EQ(calc->Invoke(11, GUID_NULL, 0, DISPATCH_METHOD, &p, &result, &excep, &argErr), S_OK);
    EXPECT_EQ(result.AsInteger(), 2);
    EXPECT_EQ(remainder, 2);

    // Divide has positions 0 to 2, so 7 matches no parameter. The reported index refers to the
    // argument in rgvarg, not to the position that was asked for.
    DISPID bad[] = {7};
    DISPPARAMS q{args.data(), bad, 1, 1};
    EXPECT_EQ(calc->Invoke(11, GUID_NULL, 0, DISPATCH_METHOD, &q, &result, &excep, &argErr), DISP_E_PARAMNOTFOUND);
    EXPECT_EQ(argErr, 0u);
}

TEST(Dispatch, ArgumentErrors)
{
    ComPtr<IDispatch> calc = NewCalculator();
    unsigned argErr = 99;
    // Add needs exactly two arguments: one too few and one too many give the same code.
    EXPECT_EQ(RawInvoke(calc.Get(), 10, DISPATCH_METHOD, {Variant(1.0)}), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(RawInvoke(calc.Get(), 10, DISPATCH_METHOD, {Variant(1.0), Variant(2.0), Variant(3.0)}),
              DISP_E_BADPARAMCOUNT);
    // The second argument (index 0 in rgvarg) is no number.
    EXPECT_EQ(RawInvoke(calc.Get(), 10, DISPATCH_METHOD, {Variant(1.0), Variant("abc")}, nullptr, &argErr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);
    // Null does not count as zero; it is refused like text that is no number. As the first of two
    // arguments it has index 1.
    EXPECT_EQ(RawInvoke(calc.Get(), 10, DISPATCH_METHOD, {Variant::Null(), Variant(1.0)}, nullptr, &argErr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 1u);
    // 1e12 is a number but exceeds the 32-bit limit of 2147483647, which gives overflow instead of
    // a type mismatch. The call also leaves out the third parameter, and the overflow is still
    // what gets reported.
    EXPECT_EQ(RawInvoke(calc.Get(), 11, DISPATCH_METHOD, {Variant(1e12), Variant(int32_t(1))}, nullptr, &argErr),
              DISP_E_OVERFLOW);
    EXPECT_EQ(argErr, 1u);
    // An object where a number belongs.
    EXPECT_EQ(RawInvoke(calc.Get(), 10, DISPATCH_METHOD, {Variant(calc), Variant(1.0)}), DISP_E_TYPEMISMATCH);
}

TEST(Dispatch, TableListsMembersInSlotOrder)
{
    const TDispTable& t = ICalculator::DispTable();
    const std::vector<const TDispMember*> all = t.AllMembers();
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(all[0]->Name, QStringLiteral("Value"));
    // Reading and writing a property are two members of the table, the get ahead of the put.
    EXPECT_EQ(all[0]->Kind, DISPATCH_PROPERTYGET);
    EXPECT_EQ(all[1]->Kind, DISPATCH_PROPERTYPUT);
    // Find needs the kind as well as the id, because a get and a put can share one id.
    const TDispMember* divide = t.Find(11, DISPATCH_METHOD);
    ASSERT_NE(divide, nullptr);
    ASSERT_EQ(divide->Params.size(), 3u);
    EXPECT_EQ(divide->ResultType, VT_I4);
    EXPECT_EQ(divide->Params[0].Type, VT_I4);
    EXPECT_FALSE(divide->Params[0].IsByRef());
    EXPECT_TRUE(divide->Params[2].IsByRef());
    // A pure out parameter carries only the out flag, while those of Swap carry both, since their
    // incoming values matter too.
    EXPECT_EQ(divide->Params[2].Flags, PARAMFLAG_FOUT);
    const TDispMember* swap = t.Find(13, DISPATCH_METHOD);
    EXPECT_EQ(swap->Params[0].Flags, PARAMFLAG_FIN | PARAMFLAG_FOUT);
    // Type holds the plain string type; that the parameter is passed by reference is told
    // separately by IsByRef.
    EXPECT_EQ(swap->Params[0].Type, VT_BSTR);
    EXPECT_EQ(t.Find(4, DISPATCH_PROPERTYGET)->ResultType, VT_DATE);
    EXPECT_EQ(t.Find(3, DISPATCH_PROPERTYGET)->ResultType, VT_DISPATCH);
}

TEST(Dispatch, DerivedTablesReachTheirBase)
{
    // Declared first so that it outlives the derived table, which is given its address.
    const TDispTable base(IID_IDispatch, QStringLiteral("IBase"), {DispEvent("Shared", 5), DispEvent("Only", 6)});
    const TDispTable derived(IID_ICalculator, QStringLiteral("IDerived"), {DispEvent("Own", 7)}, &base);
    EXPECT_EQ(derived.IdOfName(QStringLiteral("only")), 6);
    EXPECT_EQ(derived.IdOfName(QStringLiteral("OWN")), 7);
    // Two base members and one of its own make three, with those of the base in front.
    EXPECT_EQ(derived.AllMembers().size(), 3u);
    EXPECT_EQ(derived.AllMembers()[0]->Name, QStringLiteral("Shared"));
    // Id 6 exists only in the base, so this lookup has to go on there. Members made by DispEvent
    // are found as methods.
    EXPECT_NE(derived.Find(6, DISPATCH_METHOD), nullptr);
}
