#pragma once
// The interface of the test module that exchanges value lists with its host across a
// shared-library boundary. The module exports the entry function GetListExchange in the
// form of the program's plug-in modules.

#include "model/OrvelaIntf.h"

constexpr Guid IID_IListExchange = "{0E6B1C1A-5C55-4B8E-9A63-3C2B3C9B8E41}"_guid;

class IListExchange : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IListExchange;

    // Objects alive that the module's own code made (and has not freed yet).
    virtual long LiveObjects() = 0;
    // New lists made by the module holding Other's values in reverse order.
    virtual ComPtr<IOrvelaIntList> ReversedInts(IOrvelaIntList* Other) = 0;
    virtual ComPtr<IOrvelaFloatList> ReversedFloats(IOrvelaFloatList* Other) = 0;
    virtual ComPtr<IOrvelaDateTimeList> ReversedDateTimes(IOrvelaDateTimeList* Other) = 0;
    virtual ComPtr<IOrvelaStringList> ReversedStrings(IOrvelaStringList* Other) = 0;
    // Adds Value to a list of the host, through its interface.
    virtual void AddTo(IOrvelaIntList* List, int Value) = 0;
    // The module keeps a reference to an object of the host until Drop.
    virtual void Keep(IUnknown* Object) = 0;
    virtual void Drop() = 0;
    // Search options made by the module, filled from XML text.
    virtual ComPtr<IOrvelaSearchOptions> SearchOptionsFromXml(const QString& Xml) = 0;

protected:
    ~IListExchange() = default;
};
