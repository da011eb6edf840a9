// The proxy of the platform's string list, so that lists cross processes.

#include "platform/com/ComRemote.h"
#include "platform/com/StdVCL.h"

namespace {

// Forwards each interface method as a numbered call. The numbers and the argument order, index
// before value, must match IStrings::DispTable, since nothing here checks them against it.
class TStringsProxy : public TRemoteProxy<IStrings> {
public:
    using TRemoteProxy<IStrings>::TRemoteProxy;
    Variant Get_ControlDefault(int32_t Index) override { return Get<Variant>(0, {Variant(Index)}); }
    void Set_ControlDefault(int32_t Index, const Variant& Value) override { Put(0, {Variant(Index), Value}); }
    int32_t Get_Count() override { return Get<int32_t>(1); }
    Variant Get_Item(int32_t Index) override { return Get<Variant>(2, {Variant(Index)}); }
    void Set_Item(int32_t Index, const Variant& Value) override { Put(2, {Variant(Index), Value}); }
    void Remove(int32_t Index) override { Call(3, DISPATCH_METHOD, {Variant(Index)}); }
    void Clear() override { Call(4, DISPATCH_METHOD); }
    int32_t Add(const Variant& Item) override { return CallAs<int32_t>(5, DISPATCH_METHOD, {Item}); }
};

// Being a namespace-scope constant, this is constructed without an explicit call, which ties
// IID_IStrings to the proxy class above.
const platform::com::remote::TProxyRegistration<TStringsProxy> stringsProxy(IID_IStrings);

} // namespace
