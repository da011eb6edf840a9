#pragma once
// The in-process server side of a component library: the classes it serves and its four
// exported entry points.

#include "platform/com/ComObj.h"
#include "platform/com/ModuleLoader.h"

#include <QMutex>
#include <vector>

// Classes of one program or library. Every program and library has its own (ComServer()).
class TComServer {
public:
    TComServer() = default;
    ~TComServer();
    TComServer(const TComServer&) = delete;
    TComServer& operator=(const TComServer&) = delete;

    void AddFactory(const ComPtr<TComObjectFactory>& factory);
    std::vector<ComPtr<TComObjectFactory>> Factories() const;

    // The entry points' work. objectCount and lockCount are the library's own counters.
    HRESULT GetClassObject(const Guid& clsid, const Guid& iid, void** object) const;
    HRESULT CanUnloadNow(long objectCount, long lockCount) const;
    // Writes every creatable class into HKEY_CLASSES_ROOT with libraryPath as its
    // InprocServer32, or removes them again.
    HRESULT RegisterServer(const QString& libraryPath) const;
    HRESULT UnregisterServer() const;

    // Puts the classes into the process class table, for a program that serves its own
    // classes or a test that links a component library directly; Revoke takes them out.
    void RegisterClassObjects();
    void RevokeClassObjects();

private:
    mutable QMutex lock_;
    std::vector<ComPtr<TComObjectFactory>> factories_;
    std::vector<uint32_t> cookies_;
};

namespace platform::com {

// This program's or library's own server (hidden: one per shared object).
[[gnu::visibility("hidden")]] inline TComServer& ComServer()
{
    static TComServer server;
    return server;
}

// The file of the shared object that contains address.
QString ModulePath(const void* address);

} // namespace platform::com

// Registers class T with the server of the library it is linked into, at load time:
//   static const TComClassRegistration<TVectorLine> reg({CLSID_VectorLine, "Strovia.VectorLine", ...});
template <class T>
class TComClassRegistration {
public:
    explicit TComClassRegistration(TComClassInfo info)
    {
        platform::com::ComServer().AddFactory(MakeClassFactory<T>(std::move(info)));
    }
};

// What a library's class usually is: made in the apartment, many instances, described by
// the library's type library TypeLibId of TypeLibVersion.
inline TComClassInfo LibraryClassInfo(const Guid& ClassId, const char* ProgId, const char* Description,
                                      const Guid& TypeLibId, const char* TypeLibVersion)
{
    return {ClassId,
            QString::fromLatin1(ProgId),
            QString::fromLatin1(Description),
            TThreadingModel::tmApartment,
            TClassInstancing::ciMultiInstance,
            TypeLibId,
            QString::fromLatin1(TypeLibVersion)};
}

// Signatures of the four entry points of an in-process server library.
using TDllGetClassObject = HRESULT (*)(const Guid* clsid, const Guid* iid, void** object);
using TDllCanUnloadNow = HRESULT (*)();
using TDllRegisterServer = HRESULT (*)();
using TDllUnregisterServer = HRESULT (*)();

// Defines the four entry points; written once in every component library.
#define FOTARIUM_COM_SERVER_EXPORTS()                                                              \
    FOTARIUM_EXPORT HRESULT DllGetClassObject(const Guid* clsid, const Guid* iid, void** object)   \
    {                                                                                              \
        if (!clsid || !iid || !object)                                                             \
            return E_POINTER;                                                                      \
        return platform::com::ComServer().GetClassObject(*clsid, *iid, object);                    \
    }                                                                                              \
    FOTARIUM_EXPORT HRESULT DllCanUnloadNow()                                                      \
    {                                                                                              \
        return platform::com::ComServer().CanUnloadNow(platform::com::ModuleObjectCount().load(),  \
                                                       platform::com::ModuleLockCount().load());   \
    }                                                                                              \
    /* The library's own file, found by a hidden symbol: the address of an exported one may */   \
    /* be another library's of the same name, loaded before this one. */                          \
    FOTARIUM_EXPORT HRESULT DllRegisterServer()                                                    \
    {                                                                                              \
        return platform::com::ComServer().RegisterServer(                                          \
            platform::com::ModulePath(reinterpret_cast<const void*>(&platform::com::ComServer)));  \
    }                                                                                              \
    FOTARIUM_EXPORT HRESULT DllUnregisterServer()                                                  \
    {                                                                                              \
        return platform::com::ComServer().UnregisterServer();                                      \
    }
