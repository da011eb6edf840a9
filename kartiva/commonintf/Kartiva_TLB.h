#pragma once
// The type library "Kartiva" of the common component library, as far as the rest of the
// family and the program use it: the progress sink of long transfers. The GPS library hands
// it from its receiver object to the receiver servers unchanged (it may be nil); the
// program implements it with its own progress window.

#include "platform/com/DispTable.h"

constexpr Guid LIBID_Kartiva = "{D56A72B0-243B-11D6-B30B-00104B59AEE9}"_guid;
constexpr Guid IID_IProgressWindow = "{D56A72B1-243B-11D6-B30B-00104B59AEE9}"_guid;

// Dual interface "Dispatch-Schnittstelle für ProgressWindow-Objekt". A member that fails
// raises; through late binding the caller receives an error result.
class IProgressWindow : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IProgressWindow;
    static const TDispTable& DispTable();

    virtual QString Get_Caption() = 0;                      // 1
    virtual void Set_Caption(const QString& Value) = 0;
    virtual QString Get_Description() = 0;                  // 2
    virtual void Set_Description(const QString& Value) = 0;
    virtual int32_t Get_MaxSteps() = 0;                     // 10: 0 or less, a task of open length
    virtual void Set_MaxSteps(int32_t Value) = 0;
    virtual bool Get_Canceled() = 0;                        // 50: true once the user cancelled
    virtual void Show(bool cancelAllowed) = 0;              // 100
    virtual void Hide() = 0;                                // 101
    virtual void Step() = 0;                                // 102

protected:
    ~IProgressWindow() = default;
};
