// The program's automation classes in the class table: a client creating the application
// object gets one that answers the standard dispatch calls and nothing else.

#include "app/ui/OrvelinaApp.h"

#include <gtest/gtest.h>

namespace {

// Follows one registration from start to end: the classes are registered, the application class is
// looked up by its ProgID and created twice, the instancing of the progress class is read, and
// after the cookies are revoked a creation must fail. The inner block lets go of the created
// objects before the revocation.
TEST(OrvelinaApp, ClientGetsAPlainDispatchObject)
{
    const std::vector<uint32_t> cookies = RegisterAutomationClasses();
    ASSERT_EQ(cookies.size(), 2u);
    {
        Guid clsid;
        ASSERT_EQ(CLSIDFromProgID(QStringLiteral("Orvelina.OrvelinaApp"), &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_OrvelinaApp);
        ComPtr<IDispatch> app;
        ASSERT_EQ(CoCreateInstance(CLSID_OrvelinaApp, nullptr, CLSCTX_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(app.ReleaseAndGetAddressOf())),
                  S_OK);
        ASSERT_TRUE(app);
        ComPtr<IOrvelinaApp> typed;
        EXPECT_EQ(app->QueryInterface(IID_IOrvelinaApp, reinterpret_cast<void**>(typed.ReleaseAndGetAddressOf())), S_OK);
        const QString name = QStringLiteral("Quit");
        DISPID id = 0;
        // The typed interface is answered, yet no member can be reached by name: the id lookup and
        // the call by name both fail.
        EXPECT_EQ(app->GetIDsOfNames(Guid{}, &name, 1, 0, &id), DISP_E_UNKNOWNNAME);
        EXPECT_THROW(OleCall(app.Get(), QStringLiteral("OpenAlbum")), Exception);
        // Each client its own object.
        ComPtr<IDispatch> other;
        ASSERT_EQ(CoCreateInstance(CLSID_OrvelinaApp, nullptr, CLSCTX_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(other.ReleaseAndGetAddressOf())),
                  S_OK);
        EXPECT_NE(other.Get(), app.Get());
    }
    EXPECT_EQ(FindRegisteredClass(CLSID_OrvelaProgress).value_or(TComClassInfo{}).Instancing,
              TClassInstancing::ciInternal);
    // Has to come before the last creation, which expects the class to be gone.
    RevokeAutomationClasses(cookies);
    ComPtr<IDispatch> gone;
    // Asks for an in-process server alone, so a server in another process can't answer instead.
    EXPECT_NE(CoCreateInstance(CLSID_OrvelinaApp, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(gone.ReleaseAndGetAddressOf())),
              S_OK);
}

} // namespace
