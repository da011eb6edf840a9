/*
 * Owns one dlopen handle and looks up symbols in it. Loading first drops the library held before,
 * and moving empties the source, so a handle is closed once.
 */
#include "platform/com/ModuleLoader.h"

#include <dlfcn.h>
#include <utility>

TModuleLibrary::TModuleLibrary(TModuleLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_))
{
}

TModuleLibrary& TModuleLibrary::operator=(TModuleLibrary&& other) noexcept
{
    if (this != &other) {
        Unload();
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

bool TModuleLibrary::TryLoad(const QString& path, QString* error)
{
    Unload();
    const QByteArray native = path.toLocal8Bit();
    // Clears an older error, so the text read after a failure belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes unresolved functions fail here rather than at their first call; RTLD_LOCAL
    // keeps the library's symbols from resolving those of libraries loaded later.
    void* h = dlopen(native.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        if (error) {
            const char* text = dlerror();
            *error = text ? QString::fromLocal8Bit(text) : QStringLiteral("Cannot load %1").arg(path);
        }
        return false;
    }
    handle_ = h;
    path_ = path;
    return true;
}

void TModuleLibrary::Load(const QString& path)
{
    QString error;
    if (!TryLoad(path, &error))
        throw EModuleLoadError(error);
}

void TModuleLibrary::Unload()
{
    // The handle is cleared before dlclose, and a repeated Unload does nothing.
    if (void* h = std::exchange(handle_, nullptr))
        dlclose(h);
    path_.clear();
}

void* TModuleLibrary::Proc(const char* name) const
{
    if (!handle_)
        return nullptr;
    return dlsym(handle_, name);
}

void* TModuleLibrary::RequireProc(const char* name) const
{
    if (!handle_)
        throw EModuleLoadError(QStringLiteral("No library loaded"));
    dlerror();
    void* p = dlsym(handle_, name);
    // A symbol whose address is null counts as missing too; dlerror then has no text and the
    // message is built here.
    if (!p) {
        const char* text = dlerror();
        throw EModuleLoadError(text ? QString::fromLocal8Bit(text)
                                    : QStringLiteral("%1: undefined symbol: %2").arg(path_, QString::fromLatin1(name)));
    }
    return p;
}
