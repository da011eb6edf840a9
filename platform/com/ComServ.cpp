/*
 * Keeps a list of class factories and answers a component library's entry points from it: class
 * lookup, the unload query and registration. Its loops run over the copy that Factories() returns,
 * so lock_ is not held while factories, registration or the class table are called. Cookies from
 * RegisterClassObjects stay in cookies_ until RevokeClassObjects takes them out, which the
 * destructor also does.
 */
#include "platform/com/ComServ.h"

#include "platform/com/ComReg.h"

#include <QFileInfo>
#include <QMutexLocker>

#include <dlfcn.h>

TComServer::~TComServer()
{
    RevokeClassObjects();
}

void TComServer::AddFactory(const ComPtr<TComObjectFactory>& factory)
{
    QMutexLocker guard(&lock_);
    factories_.push_back(factory);
}

std::vector<ComPtr<TComObjectFactory>> TComServer::Factories() const
{
    QMutexLocker guard(&lock_);
    return factories_;
}

HRESULT TComServer::GetClassObject(const Guid& clsid, const Guid& iid, void** object) const
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // The first factory with a matching ClassId decides. A ciInternal one ends the search, so the
    // caller gets the same answer as for an unknown class.
    for (const ComPtr<TComObjectFactory>& f : Factories()) {
        if (f->Info().ClassId == clsid) {
            if (f->Info().Instancing == TClassInstancing::ciInternal)
                break;
            return f->QueryInterface(iid, object);
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT TComServer::CanUnloadNow(long objectCount, long lockCount) const
{
    // Both counts must be zero: one live object and no locks still gives S_FALSE.
    return objectCount == 0 && lockCount == 0 ? S_OK : S_FALSE;
}

HRESULT TComServer::RegisterServer(const QString& libraryPath) const
{
    // ModulePath returns an empty string when it finds no file, so this stops before any class is
    // written.
    if (libraryPath.isEmpty())
        return SELFREG_E_CLASS;
    return SafeCall(GUID_NULL, QString(), [&] {
        for (const ComPtr<TComObjectFactory>& f : Factories())
            if (f->Info().Instancing != TClassInstancing::ciInternal)
                platform::com::RegisterComClass(f->Info(), libraryPath);
    });
}

HRESULT TComServer::UnregisterServer() const
{
    return SafeCall(GUID_NULL, QString(), [&] {
        for (const ComPtr<TComObjectFactory>& f : Factories())
            if (f->Info().Instancing != TClassInstancing::ciInternal)
                platform::com::UnregisterComClass(f->Info());
    });
}

void TComServer::RegisterClassObjects()
{
    // Storing new cookies overwrites the old ones, so earlier registrations must be revoked while
    // their cookies are still known.
    RevokeClassObjects();
    std::vector<uint32_t> cookies;
    for (const ComPtr<TComObjectFactory>& f : Factories())
        cookies.push_back(CoRegisterClassObject(f->Info(), f.Get()));
    QMutexLocker guard(&lock_);
    cookies_ = std::move(cookies);
}

void TComServer::RevokeClassObjects()
{
    std::vector<uint32_t> cookies;
    {
        QMutexLocker guard(&lock_);
        // The swap empties cookies_ under the lock, so a second or concurrent call finds nothing
        // to revoke twice.
        cookies.swap(cookies_);
    }
    for (uint32_t c : cookies)
        CoRevokeClassObject(c);
}

namespace platform::com {

QString ModulePath(const void* address)
{
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}

} // namespace platform::com
