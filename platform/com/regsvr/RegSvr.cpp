// Registers component libraries: calls DllRegisterServer (or, with -u, DllUnregisterServer)
// of every library named on the command line. The build runs it for the libraries it
// builds, with FOTARIUM_REGISTRY_DIR pointing at the build tree's registry folder.

#include "platform/com/ComObj.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"

#include <QFileInfo>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    bool unregister = false;
    int failures = 0;
    int libraries = 0;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("-u")) {
            unregister = true;
            continue;
        }
        ++libraries;
        try {
            TModuleLibrary lib(QFileInfo(arg).absoluteFilePath());
            auto entry = reinterpret_cast<TDllRegisterServer>(
                lib.RequireProc(unregister ? "DllUnregisterServer" : "DllRegisterServer"));
            const HRESULT hr = entry();
            if (FAILED(hr)) {
                const ComPtr<IErrorInfo> info = GetErrorInfo();
                const QString text = info ? info->GetDescription() : SysErrorMessage(hr);
                std::fprintf(stderr, "%s: %s\n", argv[i], text.toLocal8Bit().constData());
                ++failures;
            }
        } catch (const Exception& e) {
            std::fprintf(stderr, "%s\n", e.Message().toLocal8Bit().constData());
            ++failures;
        }
    }
    if (libraries == 0) {
        std::fprintf(stderr, "usage: fotarium_regsvr [-u] library...\n");
        return 2;
    }
    return failures ? 1 : 0;
}
