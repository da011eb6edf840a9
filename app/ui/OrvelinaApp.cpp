/*
 * Describes two automation classes, makes a factory for each, and enters the factories in the
 * process's class table. RegisterAutomationClasses hands back the cookies that
 * RevokeAutomationClasses needs to take them out again, so the caller keeps them in between.
 */
#include "app/ui/OrvelinaApp.h"

const TDispTable& IOrvelinaApp::DispTable()
{
    // Built on the first call and shared by later ones; the member list is empty, as the interface
    // adds nothing to IDispatch.
    static const TDispTable table(IID_IOrvelinaApp, QStringLiteral("IOrvelinaApp"), {});
    return table;
}

TComClassInfo OrvelinaAppClassInfo()
{
    return {CLSID_OrvelinaApp, QStringLiteral("Orvelina.OrvelinaApp"), QStringLiteral("OrvelinaApp Object"),
            TThreadingModel::tmApartment, TClassInstancing::ciMultiInstance, LIBID_Orvelina, QStringLiteral("1.0")};
}

TComClassInfo OrvelaProgressClassInfo()
{
    return {CLSID_OrvelaProgress, QStringLiteral("Orvelina.OrvelaProgress"), QStringLiteral("OrvelaProgress Object"),
            TThreadingModel::tmApartment, TClassInstancing::ciInternal, LIBID_Orvelina, QStringLiteral("1.0")};
}

std::vector<ComPtr<TComObjectFactory>> AutomationClassFactories()
{
    return {MakeClassFactory<TOrvelinaApp>(OrvelinaAppClassInfo()),
            MakeClassFactory<TOrvelaProgress>(OrvelaProgressClassInfo())};
}

std::vector<uint32_t> RegisterAutomationClasses()
{
    std::vector<uint32_t> cookies;
    for (const ComPtr<TComObjectFactory>& factory : AutomationClassFactories())
        cookies.push_back(CoRegisterClassObject(factory->Info(), factory.Get()));
    return cookies;
}

void RevokeAutomationClasses(const std::vector<uint32_t>& Cookies)
{
    for (uint32_t cookie : Cookies)
        CoRevokeClassObject(cookie);
}
