/*
 * Registers the library's classes with the component server and reads the kernel version for the
 * system information class. The registration runs inside the initialiser of a function-local
 * static, which C++ executes once even when several threads arrive together, so
 * AddKartivaFactories may be called repeatedly.
 */
#include "kartiva/common/KartivaClasses.h"

#include "kartiva/common/ExStringGrid.h"
#include "platform/com/ComServ.h"

#include <sys/utsname.h>

#include <cstdlib>

TSysInfo::TSysInfo()
{
    // strtol stops at the first dot, so a release such as "6.8.0" gives 6. If uname fails, major_
    // keeps its 0.
    utsname name{};
    if (uname(&name) == 0)
        major_ = int32_t(std::strtol(name.release, nullptr, 10));
}

void AddKartivaFactories()
{
    static const bool added = [] {
        TComServer& server = platform::com::ComServer();
        server.AddFactory(MakeClassFactory<TProgressWindow>(LibraryClassInfo(
            CLSID_ProgressWindow, "Kartiva.ProgressWindow", "ProgressWindow Objekt", LIBID_Kartiva, SKartivaTypeLibVersion)));
        server.AddFactory(MakeClassFactory<TProgressWindow2>(LibraryClassInfo(CLSID_ProgressWindow2,
                                                                              "Kartiva.ProgressWindow2",
                                                                              "ProgressWindow2 Objekt", LIBID_Kartiva,
                                                                              SKartivaTypeLibVersion)));
        TComClassInfo sysInfo = LibraryClassInfo(CLSID_SysInfo, "Kartiva.SysInfo", "SysInfo Objekt", LIBID_Kartiva,
                                                 SKartivaTypeLibVersion);
        // Has to be set before the factory is made from this description.
        sysInfo.Instancing = TClassInstancing::ciSingleInstance;
        server.AddFactory(MakeClassFactory<TSysInfo>(sysInfo));
        server.AddFactory(MakeClassFactory<TExStringGrid>(LibraryClassInfo(
            CLSID_ExStringGrid, SExStringGridProgID, "ExStringGrid Element", LIBID_Kartiva, SKartivaTypeLibVersion)));
        return true;
    }();
    (void)added;
}
