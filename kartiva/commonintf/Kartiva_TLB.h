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

constexpr Guid IID_IProgressWindow2 = "{24835B50-F616-11D6-B424-00104B59AEE9}"_guid;
constexpr Guid CLSID_ProgressWindow = "{D56A72B5-243B-11D6-B30B-00104B59AEE9}"_guid;
constexpr Guid CLSID_ProgressWindow2 = "{1615CD22-F70B-11D6-B426-00104B59AEE9}"_guid;
constexpr Guid IID_ISysInfo = "{580D7DC0-56AD-11D6-B368-00104B59AEE9}"_guid;
constexpr Guid CLSID_SysInfo = "{580D7DC4-56AD-11D6-B368-00104B59AEE9}"_guid;

// The progress window with confirmation of Cancel and a log.
class IProgressWindow2 : public IProgressWindow {
public:
    using Base = IProgressWindow;
    static constexpr Guid IID = IID_IProgressWindow2;
    static const TDispTable& DispTable();

    virtual void XShow(bool cancelAllowed, bool cancelConfirmation) = 0;       // 200
    virtual void ShowWithLog(bool cancelAllowed, bool cancelConfirmation) = 0; // 201
    virtual void AddLogEntry(const QString& line) = 0;                         // 210
    virtual void ClearLog() = 0;                                               // 211

protected:
    ~IProgressWindow2() = default;
};

// "Dispatch-Schnittstelle für SysInfo-Objekt": the platform and major version of the
// operating system.
class ISysInfo : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_ISysInfo;
    static const TDispTable& DispTable();

    virtual int32_t Get_OSPlatform() = 0; // 1
    virtual int32_t Get_OSVersion() = 0;  // 2

protected:
    ~ISysInfo() = default;
};
