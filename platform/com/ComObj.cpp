/*
 * Carries failures across the component boundary and finds, creates and unloads class objects. A
 * thrown exception becomes a result code plus an error object in a thread-local slot; the caller's
 * side takes that object out again and rethrows. Activation goes through one process-wide table
 * under a single mutex: a factory registered in the process wins, then a registered in-process
 * library, then the local-server hook. Factories, class-object entry points and the hook are
 * called after the mutex is released, since such calls may come back into the table. The throwing
 * helpers at the end wrap the result-code functions.
 */
#include "platform/com/ComObj.h"

#include "platform/com/ComReg.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"
#include "platform/com/Variant.h"

#include <QMutex>
#include <QMutexLocker>

#include <map>
#include <memory>

// ---------------------------------------------------------------------------------------
// Exceptions

EOleSysError::EOleSysError(const QString& message, HRESULT code, uint32_t helpContext)
    : EOleError(message.isEmpty() ? SysErrorMessage(code) : message), code_(code), helpContext_(helpContext)
{
}

// Delegates with an empty message, which makes the main constructor look up the system text of the
// code.
EOleSysError::EOleSysError(HRESULT code) : EOleSysError(QString(), code) {}

// An empty message is replaced by the system text of the code here too, through the base
// constructor, so Message() need not match what the failing object supplied.
EOleException::EOleException(const QString& message, HRESULT code, const QString& source, const QString& helpFile,
                             uint32_t helpContext, const Guid& iid)
    : EOleSysError(message, code, helpContext), source_(source), helpFile_(helpFile), iid_(iid)
{
}

QString SysErrorMessage(HRESULT code)
{
    struct Text {
        HRESULT code;
        const char* text;
    };
    static const Text texts[] = {
        {S_OK, "The operation completed successfully."},
        {E_UNEXPECTED, "Catastrophic failure"},
        {E_NOTIMPL, "Not implemented"},
        {E_NOINTERFACE, "No such interface supported"},
        {E_POINTER, "Invalid pointer"},
        {E_ABORT, "Operation aborted"},
        {E_FAIL, "Unspecified error"},
        {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
        {E_INVALIDARG, "The parameter is incorrect."},
        {E_ACCESSDENIED, "Access is denied."},
        {E_HANDLE, "The handle is invalid."},
        {CLASS_E_NOAGGREGATION, "Class does not support aggregation (or class object is remote)"},
        {CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class"},
        {REGDB_E_CLASSNOTREG, "Class not registered"},
        {REGDB_E_WRITEREGDB, "Could not write key to registry"},
        {CO_E_CLASSSTRING, "Invalid class string"},
        {CO_E_DLLNOTFOUND, "DLL for class not found"},
        {CO_E_ERRORINDLL, "Error in the DLL"},
        {CO_E_SERVER_EXEC_FAILURE, "Server execution failed"},
        {CONNECT_E_NOCONNECTION, "There is no connection for this connection ID"},
        {CONNECT_E_ADVISELIMIT, "This implementation's limit for advisory connections has been reached"},
        {CONNECT_E_CANNOTCONNECT, "Connection attempt failed"},
        {DISP_E_UNKNOWNINTERFACE, "Unknown interface."},
        {DISP_E_MEMBERNOTFOUND, "Member not found."},
        {DISP_E_PARAMNOTFOUND, "Parameter not found."},
        {DISP_E_TYPEMISMATCH, "Type mismatch."},
        {DISP_E_UNKNOWNNAME, "Unknown name."},
        {DISP_E_NONAMEDARGS, "No named arguments."},
        {DISP_E_BADVARTYPE, "Bad variable type."},
        {DISP_E_EXCEPTION, "Exception occurred."},
        {DISP_E_OVERFLOW, "Out of present range."},
        {DISP_E_BADINDEX, "Invalid index."},
        {DISP_E_ARRAYISLOCKED, "Memory is locked."},
        {DISP_E_BADPARAMCOUNT, "Invalid number of parameters."},
        {DISP_E_PARAMNOTOPTIONAL, "Parameter not optional."},
    };
    for (const Text& t : texts)
        if (t.code == code)
            return QString::fromLatin1(t.text);
    // The cast to unsigned keeps a failed code, which is negative, from printing with a minus
    // sign. Padding gives eight digits: code 1 reads "Unknown error 0x00000001".
    return QStringLiteral("Unknown error 0x%1").arg(QString::number(uint32_t(code), 16).rightJustified(8, u'0').toUpper());
}

void OleError(HRESULT code)
{
    throw EOleSysError(code);
}

// ---------------------------------------------------------------------------------------
// Error information

namespace {

// Immutable carrier of one failure's texts. It is built uncounted, like the factories, so an error
// still waiting in a thread's slot is not taken for a live object of the library.
class TErrorInfo : public TComObject<IErrorInfo> {
public:
    TErrorInfo(const Guid& iid, QString source, QString description, QString helpFile, uint32_t helpContext)
        : TComObject(platform::com::TUncounted{}), iid_(iid), source_(std::move(source)),
          description_(std::move(description)), helpFile_(std::move(helpFile)), helpContext_(helpContext)
    {
    }
    Guid GetGUID() override { return iid_; }
    QString GetSource() override { return source_; }
    QString GetDescription() override { return description_; }
    QString GetHelpFile() override { return helpFile_; }
    uint32_t GetHelpContext() override { return helpContext_; }

private:
    Guid iid_;
    QString source_, description_, helpFile_;
    uint32_t helpContext_;
};

// One slot per thread, so failures on different threads do not overwrite each other. A newer
// failure on the same thread replaces the older one.
thread_local ComPtr<IErrorInfo> threadErrorInfo;

} // namespace

ComPtr<IErrorInfo> CreateErrorInfo(const Guid& iid, const QString& source, const QString& description,
                                   const QString& helpFile, uint32_t helpContext)
{
    return ComPtr<IErrorInfo>(new TErrorInfo(iid, source, description, helpFile, helpContext));
}

void SetErrorInfo(IErrorInfo* info)
{
    threadErrorInfo = info;
}

// Reading empties the slot, so one failure is reported once and cannot be attached to a later,
// unrelated code. A second call in a row answers null.
ComPtr<IErrorInfo> GetErrorInfo()
{
    ComPtr<IErrorInfo> out = std::move(threadErrorInfo);
    threadErrorInfo = nullptr;
    return out;
}

// ---------------------------------------------------------------------------------------
// Boundary

TComError CurrentExceptionError(const Guid& iid, const QString& source, const QString& helpFile)
{
    TComError e;
    e.InterfaceId = iid;
    e.Source = source;
    e.HelpFile = helpFile;
    try {
        // Rethrows the exception in flight so that the handlers below can sort it by type. With no
        // exception in flight this ends the process through std::terminate, hence the rule to call
        // it only inside a catch block. The handlers run from derived to base class; with
        // EOleSysError first, the source and help file of an EOleException would be lost.
        throw;
    } catch (const EOleException& x) {
        // Only a negative code counts as a failure. An exception carrying S_OK or another success
        // code keeps the preset E_UNEXPECTED, otherwise the caller would see success. E_FAIL,
        // being negative, passes through unchanged.
        if (x.ErrorCode() < 0)
            e.Code = x.ErrorCode();
        if (!x.Source().isEmpty())
            e.Source = x.Source();
        if (!x.HelpFile().isEmpty())
            e.HelpFile = x.HelpFile();
        e.Description = x.Message();
        e.HelpContext = x.HelpContext();
    } catch (const EOleSysError& x) {
        if (x.ErrorCode() < 0)
            e.Code = x.ErrorCode();
        e.Description = x.Message();
        e.HelpContext = x.HelpContext();
    } catch (const Exception& x) {
        e.Description = x.Message();
    } catch (const std::bad_alloc&) {
        // Must come before std::exception, the base of bad_alloc, or memory exhaustion would be
        // reported as E_UNEXPECTED.
        e.Code = E_OUTOFMEMORY;
        e.Description = SysErrorMessage(E_OUTOFMEMORY);
    } catch (const std::exception& x) {
        e.Description = QString::fromUtf8(x.what());
    } catch (...) {
        e.Description = SysErrorMessage(E_UNEXPECTED);
    }
    return e;
}

HRESULT HandleSafeCallException(const Guid& iid, const QString& source, const QString& helpFile)
{
    const TComError e = CurrentExceptionError(iid, source, helpFile);
    // The temporary pointer lives until the end of this statement, so the object is still valid
    // while SetErrorInfo stores it in the thread's slot.
    SetErrorInfo(CreateErrorInfo(e.InterfaceId, e.Source, e.Description, e.HelpFile, e.HelpContext).Get());
    return e.Code;
}

void SafeCallError(HRESULT code, const Guid& iid)
{
    // Takes the information out of the slot before checking whom it belongs to. If it names
    // another interface than iid it is dropped, and the exception carries just the code's system
    // text.
    ComPtr<IErrorInfo> info = GetErrorInfo();
    if (info && (iid.IsNull() || info->GetGUID() == iid)) {
        throw EOleException(info->GetDescription(), code, info->GetSource(), info->GetHelpFile(),
                            info->GetHelpContext(), info->GetGUID());
    }
    throw EOleSysError(code);
}

// ---------------------------------------------------------------------------------------
// Factories

QString ThreadingModelName(TThreadingModel model)
{
    // The single-threaded model answers an empty text, as COM marks it by the absence of a
    // ThreadingModel value. The return after the switch covers values outside the enumeration.
    switch (model) {
    case TThreadingModel::tmSingle: return QString();
    case TThreadingModel::tmApartment: return QStringLiteral("Apartment");
    case TThreadingModel::tmFree: return QStringLiteral("Free");
    case TThreadingModel::tmBoth: return QStringLiteral("Both");
    }
    return QString();
}

TComObjectFactory::TComObjectFactory(TComClassInfo info, TCreator creator, std::atomic<long>* lockCount)
    : TComObject(platform::com::TUncounted{}), info_(std::move(info)), creator_(std::move(creator)),
      lockCount_(lockCount)
{
}

HRESULT TComObjectFactory::CreateInstance(IUnknown* outer, const Guid& iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    ComPtr<IUnknown> created;
    // The creator may throw; SafeCall turns that into a code and leaves error information with the
    // ProgID as the source, so no exception leaves this method.
    const HRESULT hr = SafeCall(IID_IClassFactory, info_.ProgId, [&] { created = creator_(); });
    if (FAILED(hr))
        return hr;
    if (!created)
        return E_OUTOFMEMORY;
    // The local pointer gives up its reference on return. The caller's reference comes from
    // QueryInterface alone, so when iid is not supported an object nobody else holds is destroyed
    // here.
    return created->QueryInterface(iid, object);
}

// Moves the shared lock counter up or down, so each lock needs one matching unlock. The counter is
// atomic and needs no mutex.
HRESULT TComObjectFactory::LockServer(bool lock)
{
    if (lock)
        ++*lockCount_;
    else
        --*lockCount_;
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// Class table

namespace {

// One registration. Factory holds a reference until the entry is revoked, so the registering code
// may drop its own.
struct TClassEntry {
    uint32_t Cookie;
    TComClassInfo Info;
    ComPtr<IClassFactory> Factory;
};

// A loaded server library with its entry points. The two pointers lead into the library's code and
// are valid only while Library stays loaded.
struct TServerLibrary {
    TModuleLibrary Library;
    TDllGetClassObject GetClassObject = nullptr;
    TDllCanUnloadNow CanUnloadNow = nullptr;
};

// Lock guards all the other fields. It is not recursive, so code that holds it must not call a
// function here that takes it again.
struct TClassTable {
    QMutex Lock;
    std::vector<TClassEntry> Classes;
    uint32_t NextCookie = 1;
    std::map<QString, std::unique_ptr<TServerLibrary>> Libraries; // by path
    TLocalServerActivator LocalServer;
};

TClassTable& Table()
{
    // Never destroyed: libraries must not be unloaded while static destructors of other
    // objects may still release their objects.
    static TClassTable* table = new TClassTable;
    return *table;
}

} // namespace

// Does not look for duplicates. If a class is registered twice, with cookies 1 and 2, lookups find
// the first; revoking cookie 1 brings the second into effect.
uint32_t CoRegisterClassObject(const TComClassInfo& info, IClassFactory* factory)
{
    if (!factory)
        throw EOleSysError(E_POINTER);
    TClassTable& t = Table();
    QMutexLocker guard(&t.Lock);
    const uint32_t cookie = t.NextCookie++;
    t.Classes.push_back(TClassEntry{cookie, info, ComPtr<IClassFactory>(factory)});
    return cookie;
}

void CoRevokeClassObject(uint32_t cookie)
{
    TClassTable& t = Table();
    // Declared before the guard and therefore destroyed after it: the mutex is already free when
    // the last reference to the factory may go. Swapping the two declarations would run the
    // factory's destructor under the lock. An unknown cookie changes nothing.
    ComPtr<IClassFactory> released; // released outside the lock
    QMutexLocker guard(&t.Lock);
    for (auto it = t.Classes.begin(); it != t.Classes.end(); ++it) {
        if (it->Cookie == cookie) {
            released = std::move(it->Factory);
            t.Classes.erase(it);
            return;
        }
    }
}

// Answers a copy, which stays valid after the entry is revoked. Classes marked ciInternal are
// found as well; only activation refuses them.
std::optional<TComClassInfo> FindRegisteredClass(const Guid& clsid)
{
    TClassTable& t = Table();
    QMutexLocker guard(&t.Lock);
    for (const TClassEntry& e : t.Classes)
        if (e.Info.ClassId == clsid)
            return e.Info;
    return std::nullopt;
}

HRESULT CLSIDFromProgID(const QString& progId, Guid* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = GUID_NULL;
    // Surrounding blanks are ignored, and the table comparison below ignores case, so "
    // strovia.vectorline " finds "Strovia.VectorLine". A text of blanks alone is refused before
    // any lookup.
    const QString name = progId.trimmed();
    if (name.isEmpty())
        return CO_E_CLASSSTRING;
    {
        // This block ends before the registry is read, so slow registry access does not hold up
        // other users of the table.
        TClassTable& t = Table();
        QMutexLocker guard(&t.Lock);
        for (const TClassEntry& e : t.Classes) {
            if (!e.Info.ProgId.isEmpty() && e.Info.ProgId.compare(name, Qt::CaseInsensitive) == 0) {
                *clsid = e.Info.ClassId;
                return S_OK;
            }
        }
    }
    // A registry that cannot be read is answered like an unknown name, which keeps exceptions out
    // of this result-code function.
    try {
        if (std::optional<Guid> g = platform::com::RegisteredClassOfProgID(name)) {
            *clsid = *g;
            return S_OK;
        }
    } catch (const Exception&) {
        return CO_E_CLASSSTRING;
    }
    return CO_E_CLASSSTRING;
}

HRESULT CLSIDFromString(const QString& text, Guid* clsid)
{
    if (!clsid)
        return E_POINTER;
    const QString t = text.trimmed();
    // The opening brace alone decides the form. A malformed text such as "{123" fails at once and
    // is not tried as a ProgID.
    if (t.startsWith(u'{')) {
        if (std::optional<Guid> g = Guid::Parse(t)) {
            *clsid = *g;
            return S_OK;
        }
        *clsid = GUID_NULL;
        return CO_E_CLASSSTRING;
    }
    return CLSIDFromProgID(t, clsid);
}

HRESULT ProgIDFromCLSID(const Guid& clsid, QString* progId)
{
    if (!progId)
        return E_POINTER;
    progId->clear();
    // A class registered without a ProgID does not end the search; the registry may still know
    // one.
    if (std::optional<TComClassInfo> info = FindRegisteredClass(clsid); info && !info->ProgId.isEmpty()) {
        *progId = info->ProgId;
        return S_OK;
    }
    try {
        *progId = platform::com::RegisteredProgIDOfClass(clsid);
    } catch (const Exception&) {
        progId->clear();
    }
    return progId->isEmpty() ? REGDB_E_CLASSNOTREG : S_OK;
}

// Replaces the earlier hook. Passing an empty function removes it, after which local-server
// classes answer CO_E_SERVER_EXEC_FAILURE.
void SetLocalServerActivator(TLocalServerActivator activator)
{
    TClassTable& t = Table();
    QMutexLocker guard(&t.Lock);
    t.LocalServer = std::move(activator);
}

namespace {

// The class object of a registered in-process library; loads it on first use.
HRESULT InprocClassObject(const QString& path, const Guid& clsid, const Guid& iid, void** object)
{
    TClassTable& t = Table();
    TDllGetClassObject getClassObject = nullptr;
    {
        // The lock is held across find, load and insert, so two threads asking for the same path
        // cannot load it twice.
        QMutexLocker guard(&t.Lock);
        auto it = t.Libraries.find(path);
        if (it == t.Libraries.end()) {
            auto lib = std::make_unique<TServerLibrary>();
            // The table gets an entry only after the load and the entry-point check succeed, so a
            // failed attempt is not remembered and the next activation tries again.
            if (!lib->Library.TryLoad(path))
                return CO_E_DLLNOTFOUND;
            lib->GetClassObject = reinterpret_cast<TDllGetClassObject>(lib->Library.Proc("DllGetClassObject"));
            // This entry point is optional. A library without it still serves its classes, but
            // CoFreeUnusedLibraries leaves it loaded.
            lib->CanUnloadNow = reinterpret_cast<TDllCanUnloadNow>(lib->Library.Proc("DllCanUnloadNow"));
            if (!lib->GetClassObject)
                return CO_E_ERRORINDLL;
            it = t.Libraries.emplace(path, std::move(lib)).first;
        }
        getClassObject = it->second->GetClassObject;
    }
    // Called without the lock, because the library's own code may register or activate classes and
    // would otherwise block on the mutex.
    return getClassObject(&clsid, &iid, object);
}

} // namespace

HRESULT CoGetClassObject(const Guid& clsid, uint32_t context, const Guid& iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    TClassTable& t = Table();
    {
        ComPtr<IClassFactory> factory;
        {
            QMutexLocker guard(&t.Lock);
            // The first entry with this identifier decides, whatever context asks for. A
            // ciInternal entry ends the search with an error, so a registry entry for the same
            // class is not used instead.
            for (const TClassEntry& e : t.Classes) {
                if (e.Info.ClassId == clsid) {
                    if (e.Info.Instancing == TClassInstancing::ciInternal)
                        return CLASS_E_CLASSNOTAVAILABLE;
                    factory = e.Factory;
                    break;
                }
            }
        }
        if (factory)
            return factory->QueryInterface(iid, object);
    }
    QString inproc, local;
    try {
        if (context & CLSCTX_INPROC_SERVER)
            inproc = platform::com::RegisteredInprocServer(clsid);
        // The local server is looked up only when no in-process library was found. With
        // CLSCTX_SERVER (0x1 | 0x4 = 0x5) a class registered both ways uses its library, and a
        // library that fails to load does not fall back to the program. With 0x1 alone, a class
        // that has just a LocalServer32 entry answers REGDB_E_CLASSNOTREG.
        if (inproc.isEmpty() && (context & CLSCTX_LOCAL_SERVER))
            local = platform::com::RegisteredLocalServer(clsid);
    } catch (const Exception&) {
        return REGDB_E_CLASSNOTREG;
    }
    if (!inproc.isEmpty())
        return InprocClassObject(inproc, clsid, iid, object);
    if (!local.isEmpty()) {
        TLocalServerActivator activator;
        {
            QMutexLocker guard(&t.Lock);
            // Copies the hook so that it runs without the lock; starting a server program can take
            // seconds, and other threads need the table meanwhile.
            activator = t.LocalServer;
        }
        return activator ? activator(clsid, local, iid, object) : CO_E_SERVER_EXEC_FAILURE;
    }
    return REGDB_E_CLASSNOTREG;
}

HRESULT CoCreateInstance(const Guid& clsid, IUnknown* outer, uint32_t context, const Guid& iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    ComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(clsid, context, IID_IClassFactory,
                                  reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        return hr;
    // The outer object is passed on unchecked; accepting or refusing aggregation is up to the
    // factory, and TComObjectFactory refuses it.
    return factory->CreateInstance(outer, iid, object);
}

void CoFreeUnusedLibraries()
{
    TClassTable& t = Table();
    std::vector<std::unique_ptr<TServerLibrary>> unload;
    {
        QMutexLocker guard(&t.Lock);
        for (auto it = t.Libraries.begin(); it != t.Libraries.end();) {
            if (it->second->CanUnloadNow && it->second->CanUnloadNow() == S_OK) {
                // Ownership moves out first, then the emptied entry is erased. The library itself
                // stays loaded until the vector is cleared, and erase answers the next valid
                // iterator.
                unload.push_back(std::move(it->second));
                it = t.Libraries.erase(it);
            } else {
                ++it;
            }
        }
    }
    unload.clear(); // dlclose outside the lock: static destructors of a library may call in
}

int LoadedServerLibraryCount()
{
    TClassTable& t = Table();
    QMutexLocker guard(&t.Lock);
    return int(t.Libraries.size());
}

namespace {
// A local server that cannot be started or reached says why (the program, the timeout)
// in the error information; other failures keep the code's system text.
void CreationCheck(HRESULT hr)
{
    // These two codes take the thread's error information if there is some; without it,
    // SafeCallError also ends in the plain system text.
    if (hr == CO_E_SERVER_EXEC_FAILURE || hr == E_ACCESSDENIED)
        SafeCallError(hr);
    OleCheck(hr);
}
} // namespace

ComPtr<IUnknown> CreateComObject(const Guid& clsid)
{
    ComPtr<IUnknown> out;
    CreationCheck(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(out.ReleaseAndGetAddressOf())));
    return out;
}

Guid ProgIDToClassID(const QString& progId)
{
    Guid clsid;
    OleCheck(CLSIDFromProgID(progId, &clsid));
    return clsid;
}

QString ClassIDToProgID(const Guid& clsid)
{
    QString progId;
    OleCheck(ProgIDFromCLSID(clsid, &progId));
    return progId;
}

ComPtr<IDispatch> CreateOleObject(const QString& progId)
{
    // An unknown ProgID raises here, before anything is loaded or started. A class that exists but
    // offers no IDispatch fails in the creation step below.
    const Guid clsid = ProgIDToClassID(progId);
    ComPtr<IDispatch> out;
    CreationCheck(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(out.ReleaseAndGetAddressOf())));
    return out;
}
