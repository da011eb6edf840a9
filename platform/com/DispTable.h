#pragma once
// Late binding. Every interface declares one dispatch table: its members in slot order,
// each with name, dispatch id, kind (method, property get, put or putref), result type and
// parameters. GetIDsOfNames and Invoke work from it; tests and the marshaller read it too.
//
//   const TDispTable& IVectorPoint::DispTable()
//   {
//       static const TDispTable table(IID_IVectorPoint, "IVectorPoint", {
//           DispGet("X", 102, &IVectorPoint::Get_X),
//           DispPut("X", 102, &IVectorPoint::Set_X),
//           DispMethod("Move", 110, &IVectorPoint::Move, {"dx", "dy"}),
//       }, &IVectorObject::DispTable());
//       return table;
//   }

#include "platform/com/ComObj.h"
#include "platform/com/ComObject.h"
#include "platform/com/IDispatch.h"
#include "platform/com/Variant.h"

#include <QString>
#include <functional>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

constexpr uint8_t PARAMFLAG_FIN = 0x01;
constexpr uint8_t PARAMFLAG_FOUT = 0x02;
constexpr uint8_t PARAMFLAG_FOPT = 0x10;
constexpr uint8_t PARAMFLAG_FHASDEFAULT = 0x20;

struct TDispParam {
    QString Name;
    VARTYPE Type = VT_VARIANT;
    uint8_t Flags = PARAMFLAG_FIN; // in; in+out for by-reference; out only
    Variant Default;               // with PARAMFLAG_FHASDEFAULT
    bool IsByRef() const { return (Flags & PARAMFLAG_FOUT) != 0; }
    bool IsOptional() const { return (Flags & (PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT)) != 0; }
};

struct TDispMember {
    // self is the object's IUnknown of the interface chain; args are converted to the
    // parameter types, by-reference ones are read back after the call.
    using TInvoker = std::function<void(IUnknown* self, std::vector<Variant>& args, Variant& result)>;

    QString Name;
    DISPID Id = DISPID_UNKNOWN;
    uint16_t Kind = DISPATCH_METHOD; // one of the DISPATCH_ flags
    VARTYPE ResultType = VT_EMPTY;   // VT_EMPTY: no result
    std::vector<TDispParam> Params;  // a put's value is the last one
    TInvoker Invoke;                 // empty for members of pure dispatch interfaces (events)
};

class TDispTable {
public:
    TDispTable(const Guid& iid, QString name, std::vector<TDispMember> members, const TDispTable* base = nullptr);

    const Guid& InterfaceId() const { return iid_; }
    const QString& Name() const { return name_; }
    const TDispTable* Base() const { return base_; }
    const std::vector<TDispMember>& OwnMembers() const { return members_; }
    // Members of the whole chain, base interfaces first, in slot order.
    std::vector<const TDispMember*> AllMembers() const;

    // The member of kind (one DISPATCH_ flag) with that id, own members before the base's.
    const TDispMember* Find(DISPID id, uint16_t kind) const;
    // Dispatch id of a member name in any letter case.
    std::optional<DISPID> IdOfName(const QString& name) const;

    // names[0] is a member, the others its parameters (answered as their positions).
    HRESULT GetIDsOfNames(const QString* names, unsigned count, DISPID* ids) const;
    // Calls the member on self. Failures thrown by the member become DISP_E_EXCEPTION with
    // excepInfo filled (source: the exception's own or source) and the thread's error info.
    HRESULT Invoke(IUnknown* self, DISPID id, uint16_t flags, DISPPARAMS* params, Variant* result,
                   EXCEPINFO* excepInfo, unsigned* argErr, const QString& source) const;

private:
    const TDispMember* Pick(DISPID id, uint16_t flags) const;

    Guid iid_;
    QString name_;
    std::vector<TDispMember> members_;
    const TDispTable* base_;
};

// ---------------------------------------------------------------------------------------
// Building tables from member functions

namespace platform::com::disp {

template <class T>
struct IsComPtr : std::false_type {};
template <class T>
struct IsComPtr<ComPtr<T>> : std::true_type {
    using Interface = T;
};

template <class T>
constexpr VARTYPE TypeOf()
{
    using U = std::remove_cv_t<std::remove_reference_t<T>>;
    if constexpr (std::is_same_v<U, bool>) return VT_BOOL;
    else if constexpr (std::is_same_v<U, int8_t>) return VT_I1;
    else if constexpr (std::is_same_v<U, uint8_t>) return VT_UI1;
    else if constexpr (std::is_same_v<U, int16_t>) return VT_I2;
    else if constexpr (std::is_same_v<U, uint16_t>) return VT_UI2;
    else if constexpr (std::is_same_v<U, int32_t>) return VT_I4;
    else if constexpr (std::is_same_v<U, uint32_t>) return VT_UI4;
    else if constexpr (std::is_same_v<U, long> || std::is_same_v<U, long long>) return VT_I8;
    else if constexpr (std::is_same_v<U, unsigned long> || std::is_same_v<U, unsigned long long>) return VT_UI8;
    else if constexpr (std::is_same_v<U, float>) return VT_R4;
    else if constexpr (std::is_same_v<U, double>) return VT_R8;
    else if constexpr (std::is_same_v<U, Currency>) return VT_CY;
    else if constexpr (std::is_same_v<U, QString>) return VT_BSTR;
    else if constexpr (std::is_same_v<U, Variant>) return VT_VARIANT;
    else if constexpr (std::is_enum_v<U>) return VT_I4;
    else if constexpr (IsComPtr<U>::value) {
        using I = typename IsComPtr<U>::Interface;
        return std::is_base_of_v<IDispatch, I> ? VT_DISPATCH : VT_UNKNOWN;
    } else if constexpr (std::is_pointer_v<U> && std::is_base_of_v<IUnknown, std::remove_pointer_t<U>>) {
        return std::is_base_of_v<IDispatch, std::remove_pointer_t<U>> ? VT_DISPATCH : VT_UNKNOWN;
    } else {
        static_assert(sizeof(U) == 0, "no variant type for this parameter type");
        return VT_EMPTY;
    }
}

// An interface of v for I; null for an empty or null value; DISP_E_TYPEMISMATCH when the
// object does not offer I.
template <class I>
ComPtr<I> InterfaceOf(const Variant& v)
{
    const Variant d = v.Deref();
    if (d.IsEmpty() || d.IsNull())
        return nullptr;
    ComPtr<IUnknown> unk = d.AsUnknown();
    if (!unk)
        return nullptr;
    if constexpr (std::is_same_v<I, IUnknown>) {
        return unk;
    } else {
        ComPtr<I> out = unk.template As<I>();
        if (!out)
            throw EVariantTypeCastError(d.VarType(), TypeOf<ComPtr<I>>());
        return out;
    }
}

template <class T>
std::remove_cv_t<std::remove_reference_t<T>> FromVariant(const Variant& v)
{
    using U = std::remove_cv_t<std::remove_reference_t<T>>;
    if constexpr (std::is_same_v<U, bool>) return v.AsBoolean();
    else if constexpr (std::is_same_v<U, int8_t>) return v.AsShortInt();
    else if constexpr (std::is_same_v<U, uint8_t>) return v.AsByte();
    else if constexpr (std::is_same_v<U, int16_t>) return v.AsSmallint();
    else if constexpr (std::is_same_v<U, uint16_t>) return v.AsWord();
    else if constexpr (std::is_same_v<U, int32_t>) return v.AsInteger();
    else if constexpr (std::is_same_v<U, uint32_t>) return v.AsLongWord();
    else if constexpr (std::is_same_v<U, long> || std::is_same_v<U, long long>) return U(v.AsInt64());
    else if constexpr (std::is_same_v<U, unsigned long> || std::is_same_v<U, unsigned long long>) return U(v.AsUInt64());
    else if constexpr (std::is_same_v<U, float>) return v.AsSingle();
    else if constexpr (std::is_same_v<U, double>) return v.AsDouble();
    else if constexpr (std::is_same_v<U, Currency>) return v.AsCurrency();
    else if constexpr (std::is_same_v<U, QString>) return v.AsString();
    else if constexpr (std::is_same_v<U, Variant>) return v.Deref();
    else if constexpr (std::is_enum_v<U>) return U(v.AsInteger());
    else if constexpr (IsComPtr<U>::value) return InterfaceOf<typename IsComPtr<U>::Interface>(v);
    else static_assert(sizeof(U) == 0, "no conversion from a variant");
}

template <class T>
Variant ToVariant(const T& value, VARTYPE declared)
{
    Variant v;
    if constexpr (std::is_enum_v<T>)
        v = Variant(int32_t(value));
    else if constexpr (IsComPtr<T>::value) {
        using I = typename IsComPtr<T>::Interface;
        if constexpr (std::is_base_of_v<IDispatch, I>)
            v = Variant(static_cast<IDispatch*>(value.Get()));
        else
            v = Variant(static_cast<IUnknown*>(value.Get()));
    } else
        v = Variant(value);
    if (declared != VT_EMPTY && declared != VT_VARIANT && declared != v.VarType())
        v = v.ChangeType(declared);
    return v;
}

// Holds one argument for the call: a value, or for a non-const reference a local that
// is written back afterwards.
template <class A>
struct ArgHolder {
    using U = std::remove_cv_t<std::remove_reference_t<A>>;
    static constexpr bool Writable = std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>>;

    explicit ArgHolder(const Variant& v)
        : value(v.Deref().IsEmpty() && Writable ? U{} : FromVariant<U>(v))
    {
    }
    A Get()
    {
        if constexpr (std::is_lvalue_reference_v<A>)
            return value;
        else
            return U(value);
    }
    void WriteBack(Variant& slot, VARTYPE declared) const
    {
        if constexpr (Writable)
            slot = ToVariant<U>(value, declared);
    }
    U value;
};

// A raw interface pointer parameter keeps a reference while the call runs.
template <class I>
struct ArgHolder<I*> {
    explicit ArgHolder(const Variant& v) : value(InterfaceOf<I>(v)) {}
    I* Get() { return value.Get(); }
    void WriteBack(Variant&, VARTYPE) const {}
    ComPtr<I> value;
};

// An argument that does not convert to its parameter's C++ type (an object without the
// interface the parameter asks for); Invoke answers it as DISP_E_TYPEMISMATCH.
struct EArgumentMismatch {
    std::size_t Index;
};

template <class A>
ArgHolder<A> MakeHolder(const Variant& v, std::size_t index)
{
    try {
        return ArgHolder<A>(v);
    } catch (const EVariantError&) {
        throw EArgumentMismatch{index};
    }
}

template <class A>
constexpr uint8_t FlagsOf()
{
    return std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>>
               ? uint8_t(PARAMFLAG_FIN | PARAMFLAG_FOUT)
               : PARAMFLAG_FIN;
}

template <class I, class F, class R, class... A, std::size_t... N>
void CallWith(IUnknown* self, F fn, std::vector<Variant>& args, Variant& result, VARTYPE resultType,
              const std::vector<VARTYPE>& types, std::index_sequence<N...>)
{
    I* target = static_cast<I*>(self);
    std::tuple<ArgHolder<A>...> holders{MakeHolder<A>(args[N], N)...};
    if constexpr (std::is_void_v<R>)
        (target->*fn)(std::get<N>(holders).Get()...);
    else
        result = ToVariant<std::remove_cv_t<std::remove_reference_t<R>>>((target->*fn)(std::get<N>(holders).Get()...),
                                                                          resultType);
    (std::get<N>(holders).WriteBack(args[N], types[N]), ...);
    (void)types;
}

} // namespace platform::com::disp

// A parameter as a table names it: name, and where the C++ type is not enough, the variant
// type (VT_DATE for a double), out-only or optional with a default value.
struct P {
    P(const char* name) : Name(QString::fromUtf8(name)) {}
    P(const char* name, VARTYPE type, uint8_t flags = 0) : Name(QString::fromUtf8(name)), Type(type), Flags(flags) {}
    // An optional parameter with a default value.
    static P Opt(const char* name, const Variant& value, VARTYPE type = VT_EMPTY)
    {
        P p(name, type, PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT);
        p.Default = value;
        return p;
    }
    static P Out(const char* name, VARTYPE type = VT_EMPTY) { return P(name, type, PARAMFLAG_FOUT); }
    static P InOut(const char* name, VARTYPE type = VT_EMPTY) { return P(name, type, PARAMFLAG_FIN | PARAMFLAG_FOUT); }

    QString Name;
    VARTYPE Type = VT_EMPTY; // from the C++ type
    uint8_t Flags = 0;       // from the C++ type
    Variant Default;
};

namespace platform::com::disp {

template <class I, class F, class R, class... A>
TDispMember Bind(const char* name, DISPID id, uint16_t kind, F fn, std::vector<P> names, VARTYPE resultType)
{
    TDispMember m;
    m.Name = QString::fromUtf8(name);
    m.Id = id;
    m.Kind = kind;
    if constexpr (std::is_void_v<R>)
        m.ResultType = VT_EMPTY;
    else
        m.ResultType = resultType != VT_EMPTY ? resultType : TypeOf<R>();
    const VARTYPE types[] = {TypeOf<A>()..., VT_EMPTY};
    const uint8_t flags[] = {FlagsOf<A>()..., 0};
    std::vector<VARTYPE> declared;
    for (std::size_t i = 0; i < sizeof...(A); ++i) {
        TDispParam p;
        p.Type = types[i];
        p.Flags = flags[i];
        if (i < names.size()) {
            p.Name = names[i].Name;
            if (names[i].Type != VT_EMPTY)
                p.Type = names[i].Type;
            if (names[i].Flags)
                p.Flags = names[i].Flags;
            p.Default = names[i].Default;
        }
        declared.push_back(p.Type);
        m.Params.push_back(p);
    }
    const VARTYPE rt = m.ResultType;
    m.Invoke = [fn, rt, declared](IUnknown* self, std::vector<Variant>& args, Variant& result) {
        CallWith<I, F, R, A...>(self, fn, args, result, rt, declared, std::index_sequence_for<A...>{});
    };
    return m;
}

} // namespace platform::com::disp

template <class I, class R, class... A>
TDispMember DispMethod(const char* name, DISPID id, R (I::*fn)(A...), std::vector<P> params = {},
                       VARTYPE resultType = VT_EMPTY)
{
    return platform::com::disp::Bind<I, R (I::*)(A...), R, A...>(name, id, DISPATCH_METHOD, fn, std::move(params),
                                                                   resultType);
}
template <class I, class R, class... A>
TDispMember DispGet(const char* name, DISPID id, R (I::*fn)(A...), std::vector<P> params = {},
                    VARTYPE resultType = VT_EMPTY)
{
    return platform::com::disp::Bind<I, R (I::*)(A...), R, A...>(name, id, DISPATCH_PROPERTYGET, fn,
                                                                   std::move(params), resultType);
}
// The value is the setter's last parameter (unnamed unless params name it).
template <class I, class R, class... A>
TDispMember DispPut(const char* name, DISPID id, R (I::*fn)(A...), std::vector<P> params = {})
{
    return platform::com::disp::Bind<I, R (I::*)(A...), R, A...>(name, id, DISPATCH_PROPERTYPUT, fn,
                                                                   std::move(params), VT_EMPTY);
}
template <class I, class R, class... A>
TDispMember DispPutRef(const char* name, DISPID id, R (I::*fn)(A...), std::vector<P> params = {})
{
    return platform::com::disp::Bind<I, R (I::*)(A...), R, A...>(name, id, DISPATCH_PROPERTYPUTREF, fn,
                                                                   std::move(params), VT_EMPTY);
}
// A member of a pure dispatch interface (an event): types come from params.
TDispMember DispEvent(const char* name, DISPID id, std::vector<P> params = {}, VARTYPE resultType = VT_EMPTY);

// ---------------------------------------------------------------------------------------
// Automation objects

// Base of classes whose default interface Intf is dual: IDispatch answered from
// Intf::DispTable(), error information supported for Intf.
template <class Intf, class... More>
class TAutoObject : public TComObject<Intf, ISupportErrorInfo, More...> {
public:
    HRESULT GetIDsOfNames(const Guid& riid, const QString* names, unsigned count, LCID lcid, DISPID* ids) override
    {
        if (!riid.IsNull())
            return DISP_E_UNKNOWNINTERFACE;
        return Intf::DispTable().GetIDsOfNames(names, count, ids);
    }
    HRESULT Invoke(DISPID id, const Guid& riid, LCID lcid, uint16_t flags, DISPPARAMS* params, Variant* result,
                   EXCEPINFO* excepInfo, unsigned* argErr) override
    {
        if (!riid.IsNull())
            return DISP_E_UNKNOWNINTERFACE;
        return Intf::DispTable().Invoke(static_cast<IUnknown*>(static_cast<Intf*>(this)), id, flags, params,
                                        result, excepInfo, argErr, ErrorSource());
    }
    HRESULT InterfaceSupportsErrorInfo(const Guid& iid) override
    {
        return platform::com::ChainHas<Intf>(iid) ? S_OK : S_FALSE;
    }

protected:
    // The source named in error information: the ProgID of the class.
    virtual QString ErrorSource() const { return QString(); }
};

// ---------------------------------------------------------------------------------------
// Late-bound calls

// The dispatch id of name on disp; EOleSysError (DISP_E_UNKNOWNNAME) when unknown.
DISPID DispIdOfName(IDispatch* disp, const QString& name);
// Invokes id with args in their natural order (by-reference ones as Variant::ByRef, read
// back after the call). A failure inside the member is raised as EOleException with its
// code, source and description; other failures as EOleSysError.
Variant DispInvoke(IDispatch* disp, DISPID id, uint16_t flags, std::vector<Variant> args = {});
// By member name in any letter case: a method call or property get.
Variant OleCall(IDispatch* disp, const QString& name, std::vector<Variant> args = {});
Variant OleGet(IDispatch* disp, const QString& name, std::vector<Variant> indexes = {});
void OlePut(IDispatch* disp, const QString& name, const Variant& value, std::vector<Variant> indexes = {});
