#pragma once
// A registry folder of its own for a test, with the built GPS library registered in it, so
// that its coordinate converter is created by class identifier or ProgID as in the program.

#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"
#include "platform/testing/TestSupport.h"

#include <QFileInfo>

#include <memory>

class TGpsLibraryRegistry {
public:
    explicit TGpsLibraryRegistry(const char* LibraryPath)
        : library_(std::make_unique<TModuleLibrary>(QFileInfo(QString::fromLatin1(LibraryPath)).absoluteFilePath()))
    {
        auto Register = reinterpret_cast<TDllRegisterServer>(library_->RequireProc("DllRegisterServer"));
        if (FAILED(Register()))
            throw Exception(QStringLiteral("cannot register %1").arg(QLatin1String(LibraryPath)));
    }
    const QString Folder() const { return dir_.path(); }

private:
    testsupport::ScopedRegistryDir dir_;
    std::unique_ptr<TModuleLibrary> library_;
};
