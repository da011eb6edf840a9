#pragma once
// Errors of the component layer, the thread's error information, class factories, the
// process-wide class table and activation by class identifier or ProgID.

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/IDispatch.h"
#include "platform/rtl/SysUtils.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

// ---------------------------------------------------------------------------------------
// Exceptions

class EOleError : public Exception {
public:
    using Exception::Exception;
};

// A failed result code; the message is the code's system text unless one is given.
class EOleSysError : public EOleError {
public:
    EOleSysError(const QString& message, HRESULT code, uint32_t helpContext = 0);
    explicit EOleSysError(HRESULT code);
    HRESULT ErrorCode() const { return code_; }
    void SetErrorCode(HRESULT code) { code_ = code; }
    uint32_t HelpContext() const { return helpContext_; }

private:
    HRESULT code_;
    uint32_t helpContext_;
};

// A failure with full error information: code, source ("Cartix", "Navix", a ProgID),
// description (the message), help file, help context and the interface that failed.
class EOleException : public EOleSysError {
public:
    EOleException(const QString& message, HRESULT code, const QString& source, const QString& helpFile = {},
                  uint32_t helpContext = 0, const Guid& iid = GUID_NULL);
    const QString& Source() const { return source_; }
    const QString& HelpFile() const { return helpFile_; }
    const Guid& InterfaceId() const { return iid_; }

private:
    QString source_;
    QString helpFile_;
    Guid iid_;
};

// The system text of a result code ("Class not registered", ...).
QString SysErrorMessage(HRESULT code);
[[noreturn]] void OleError(HRESULT code);
// Raises EOleSysError for a failed code.
inline void OleCheck(HRESULT code)
{
    if (FAILED(code))
        OleError(code);
}

// ---------------------------------------------------------------------------------------
// Error information

constexpr Guid IID_IErrorInfo = "{1CF2B120-547D-101B-8E65-08002B2BA70B}"_guid;
constexpr Guid IID_ISupportErrorInfo = "{DF0B3D60-548F-101B-8E65-08002B2BA70B}"_guid;

class IErrorInfo : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IErrorInfo;
    virtual Guid GetGUID() = 0;
    virtual QString GetSource() = 0;
    virtual QString GetDescription() = 0;
    virtual QString GetHelpFile() = 0;
    virtual uint32_t GetHelpContext() = 0;

protected:
    ~IErrorInfo() = default;
};

class ISupportErrorInfo : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_ISupportErrorInfo;
    // S_OK when failures of interface iid leave error information.
    virtual HRESULT InterfaceSupportsErrorInfo(const Guid& iid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};

ComPtr<IErrorInfo> CreateErrorInfo(const Guid& iid, const QString& source, const QString& description,
                                   const QString& helpFile = {}, uint32_t helpContext = 0);
// The calling thread's error information (null clears it).
void SetErrorInfo(IErrorInfo* info);
// Takes the calling thread's error information; it is cleared.
ComPtr<IErrorInfo> GetErrorInfo();

// ---------------------------------------------------------------------------------------
// The boundary between exceptions and result codes

// Call inside a catch block: turns the exception in flight into a result code and the
// thread's error information. The code is the failure's own when it is an OLE failure
// with a negative code, else E_UNEXPECTED. The source is the exception's own when it is an
// EOleException that names one, else source (the ProgID of the failing object's class).
HRESULT HandleSafeCallException(const Guid& iid, const QString& source, const QString& helpFile = {});

// Result code and error texts of the exception in flight, without touching the thread's
// error information (for EXCEPINFO and marshalling).
struct TComError {
    HRESULT Code = E_UNEXPECTED;
    QString Source;
    QString Description;
    QString HelpFile;
    uint32_t HelpContext = 0;
    Guid InterfaceId;
};
TComError CurrentExceptionError(const Guid& iid, const QString& source, const QString& helpFile = {});

// Runs body and answers S_OK, or converts what it throws at the boundary.
template <class F>
HRESULT SafeCall(const Guid& iid, const QString& source, F&& body) noexcept
{
    try {
        body();
        return S_OK;
    } catch (...) {
        return HandleSafeCallException(iid, source);
    }
}

// The caller's side: raises a failed code again as an exception, as EOleException with
// the thread's error information when there is some (and it belongs to iid, unless iid
// is GUID_NULL), else as EOleSysError with the code's system text.
[[noreturn]] void SafeCallError(HRESULT code, const Guid& iid = GUID_NULL);
inline void SafeCallCheck(HRESULT code, const Guid& iid = GUID_NULL)
{
    if (FAILED(code))
        SafeCallError(code, iid);
}

// ---------------------------------------------------------------------------------------
// Class factories

constexpr Guid IID_IClassFactory = "{00000001-0000-0000-C000-000000000046}"_guid;

class IClassFactory : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IClassFactory;
    virtual HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** object) = 0;
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

enum class TThreadingModel { tmSingle, tmApartment, tmFree, tmBoth };
// ciInternal: made only by the library's own code, never through activation.
enum class TClassInstancing { ciInternal, ciSingleInstance, ciMultiInstance };

QString ThreadingModelName(TThreadingModel model); // "Apartment", "Free", ...

// What the class table knows of one class.
struct TComClassInfo {
    Guid ClassId;
    QString ProgId;      // "Strovia.VectorLine"; may be empty
    QString Description; // "VectorLine Objekt"
    TThreadingModel ThreadingModel = TThreadingModel::tmApartment;
    TClassInstancing Instancing = TClassInstancing::ciMultiInstance;
    Guid TypeLibId;      // GUID_NULL when the class has no type library
    QString TypeLibVersion; // "1.1"
};

// Factory that makes an object by a creator function. Factories do not count as live
// objects of their library; LockServer counts as a lock of it.
class TComObjectFactory : public TComObject<IClassFactory> {
public:
    using TCreator = std::function<ComPtr<IUnknown>()>;
    // lockCount: the server locks of the library that makes the factory (the default
    // argument is taken where the factory is made).
    TComObjectFactory(TComClassInfo info, TCreator creator,
                      std::atomic<long>* lockCount = &platform::com::ModuleLockCount());

    const TComClassInfo& Info() const { return info_; }
    HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** object) override;
    HRESULT LockServer(bool lock) override;

private:
    TComClassInfo info_;
    TCreator creator_;
    std::atomic<long>* lockCount_;
};

// Makes a factory for class T (default-constructible, derived from TComObject).
template <class T>
ComPtr<TComObjectFactory> MakeClassFactory(TComClassInfo info)
{
    return ComPtr<TComObjectFactory>(new TComObjectFactory(std::move(info), [] {
        T* obj = new T;
        ComPtr<IUnknown> unk;
        obj->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unk.ReleaseAndGetAddressOf()));
        return unk;
    }));
}

// ---------------------------------------------------------------------------------------
// Class table and activation

constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;
constexpr uint32_t CLSCTX_LOCAL_SERVER = 0x4;
constexpr uint32_t CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER;

// Registers a factory in the process-wide class table (as a program registers the classes
// it serves itself); it is found before anything in the registry. Answers a cookie.
uint32_t CoRegisterClassObject(const TComClassInfo& info, IClassFactory* factory);
void CoRevokeClassObject(uint32_t cookie);
// The statically registered class, if any.
std::optional<TComClassInfo> FindRegisteredClass(const Guid& clsid);

// ProgID to class identifier: the class table first, then HKEY_CLASSES_ROOT\<ProgID>\CLSID.
// CO_E_CLASSSTRING when neither knows it.
HRESULT CLSIDFromProgID(const QString& progId, Guid* clsid);
// A braced GUID text or a ProgID.
HRESULT CLSIDFromString(const QString& text, Guid* clsid);
HRESULT ProgIDFromCLSID(const Guid& clsid, QString* progId);

// The class object (factory) of clsid: a statically registered factory first, else the
// in-process server library registered under HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32,
// loaded and asked through its DllGetClassObject.
HRESULT CoGetClassObject(const Guid& clsid, uint32_t context, const Guid& iid, void** object);
HRESULT CoCreateInstance(const Guid& clsid, IUnknown* outer, uint32_t context, const Guid& iid, void** object);

// Out-of-process activation: the registered LocalServer32 command line of clsid is handed
// to this hook, which answers the class object. Without a hook such classes answer
// CO_E_SERVER_EXEC_FAILURE.
using TLocalServerActivator = std::function<HRESULT(const Guid& clsid, const QString& commandLine,
                                                    const Guid& iid, void** object)>;
void SetLocalServerActivator(TLocalServerActivator activator);

// Unloads the in-process server libraries whose DllCanUnloadNow says they may go.
void CoFreeUnusedLibraries();
// Number of in-process server libraries currently loaded by activation.
int LoadedServerLibraryCount();

// Throwing forms for the system's own code.
ComPtr<IUnknown> CreateComObject(const Guid& clsid);
ComPtr<IDispatch> CreateOleObject(const QString& progId);
Guid ProgIDToClassID(const QString& progId);
QString ClassIDToProgID(const Guid& clsid);

template <class I>
ComPtr<I> CreateComObjectAs(const Guid& clsid)
{
    ComPtr<I> out;
    OleCheck(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, I::IID, reinterpret_cast<void**>(out.ReleaseAndGetAddressOf())));
    return out;
}
