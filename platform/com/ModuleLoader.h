#pragma once
// Loading shared libraries and finding their exports by name: plug-in modules of the main
// program (GetDbModule, GetOutputModule, GetBackupModule) and in-process servers.

#include "platform/com/ComPtr.h"
#include "platform/rtl/SysUtils.h"

#include <QString>

// A library that cannot be loaded or lacks an export; the message is the system's text.
class EModuleLoadError : public Exception {
public:
    using Exception::Exception;
};

// One loaded shared library; unloaded when the object goes (or by Unload).
class TModuleLibrary {
public:
    TModuleLibrary() = default;
    explicit TModuleLibrary(const QString& path) { Load(path); }
    ~TModuleLibrary() { Unload(); }
    TModuleLibrary(TModuleLibrary&& other) noexcept;
    TModuleLibrary& operator=(TModuleLibrary&& other) noexcept;
    TModuleLibrary(const TModuleLibrary&) = delete;
    TModuleLibrary& operator=(const TModuleLibrary&) = delete;

    void Load(const QString& path); // EModuleLoadError with the loader's message
    bool TryLoad(const QString& path, QString* error = nullptr);
    void Unload();
    bool IsLoaded() const { return handle_ != nullptr; }
    const QString& Path() const { return path_; }

    void* Proc(const char* name) const; // null when missing
    void* RequireProc(const char* name) const; // EModuleLoadError when missing

private:
    void* handle_ = nullptr;
    QString path_;
};

// A plug-in entry function: one out parameter that receives the module's entry object
// with a reference for the caller.
template <class I>
using TModuleEntryProc = void (*)(I** module);

// Calls the entry function exportName of lib and answers its object (may be null).
template <class I>
ComPtr<I> GetModuleEntry(const TModuleLibrary& lib, const char* exportName)
{
    auto proc = reinterpret_cast<TModuleEntryProc<I>>(lib.RequireProc(exportName));
    I* raw = nullptr;
    proc(&raw);
    return ComPtr<I>::Attach(raw);
}

#define FOTARIUM_EXPORT extern "C" __attribute__((visibility("default")))

// Defines the entry function NAME of a plug-in module: EXPR yields a ComPtr<INTERFACE>.
#define FOTARIUM_MODULE_ENTRY(NAME, INTERFACE, EXPR)                                              \
    FOTARIUM_EXPORT void NAME(INTERFACE** module)                                                  \
    {                                                                                              \
        *module = nullptr;                                                                         \
        ComPtr<INTERFACE> entry_ = (EXPR);                                                         \
        *module = entry_.Detach();                                                                 \
    }
