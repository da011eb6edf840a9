#pragma once
// The automation string list of the standard type library, and its adapter over a list of
// strings the caller shares with it.

#include "platform/com/DispTable.h"

#include <QStringList>
#include <memory>

constexpr Guid IID_IStrings = "{EE05DFE2-5549-11D0-9EA9-0020AF3D82DA}"_guid;

class IStrings : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IStrings;
    static const TDispTable& DispTable();

    virtual Variant Get_ControlDefault(int32_t Index) = 0;             // DISPID 0
    virtual void Set_ControlDefault(int32_t Index, const Variant& Value) = 0;
    virtual int32_t Get_Count() = 0;                                   // DISPID 1
    virtual Variant Get_Item(int32_t Index) = 0;                       // DISPID 2
    virtual void Set_Item(int32_t Index, const Variant& Value) = 0;
    virtual void Remove(int32_t Index) = 0;                            // DISPID 3
    virtual void Clear() = 0;                                          // DISPID 4
    virtual int32_t Add(const Variant& Item) = 0;                      // DISPID 5

protected:
    ~IStrings() = default;
};

// IStrings over a string list. An attached adapter shares the list with its owner, so it
// shows later changes of the owner and the owner sees changes made through it.
class TStringsAdapter : public TAutoObject<IStrings> {
public:
    explicit TStringsAdapter(std::shared_ptr<QStringList> list);
    static ComPtr<IStrings> Attach(std::shared_ptr<QStringList> list);
    static ComPtr<IStrings> Copy(const QStringList& list);

    Variant Get_ControlDefault(int32_t Index) override { return Get_Item(Index); }
    void Set_ControlDefault(int32_t Index, const Variant& Value) override { Set_Item(Index, Value); }
    int32_t Get_Count() override;
    Variant Get_Item(int32_t Index) override;
    void Set_Item(int32_t Index, const Variant& Value) override;
    void Remove(int32_t Index) override;
    void Clear() override;
    int32_t Add(const Variant& Item) override;

private:
    void CheckIndex(int32_t index) const; // "List index out of bounds (%d)"

    std::shared_ptr<QStringList> list_;
};

// The strings of any IStrings, read through its interface.
QStringList StringsOf(IStrings* strings);
