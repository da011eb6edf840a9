// Creating the application object from another process: the program registers itself
// and the creation starts it (offscreen), the object answering only the standard
// dispatch calls.

#include "app/ui/OrvelinaApp.h"
#include "kartiva/gps/receivers/tests/RemoteEnvironment.h"
#include "platform/com/ComLocalServer.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

TEST(OrvelinaServer, CreationStartsTheProgram)
{
    TRemoteEnvironment env(QStringLiteral("/nonexistent"));
    QProcess reg;
    reg.start(QStringLiteral(FOTARIUM_PROGRAM), {QStringLiteral("-RegServer")});
    ASSERT_TRUE(reg.waitForFinished(20000));
    ASSERT_EQ(reg.exitCode(), 0) << reg.readAllStandardError().toStdString();

    ComPtr<IDispatch> app;
    ASSERT_EQ(CoCreateInstance(CLSID_OrvelinaApp, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(app.ReleaseAndGetAddressOf())),
              S_OK);
    const pid_t server = platform::com::RemoteServerProcessId(app.Get());
    env.Track(server);
    EXPECT_GT(server, 0);
    EXPECT_NE(server, ::getpid());
    const QString name = QStringLiteral("Quit");
    DISPID id = 0;
    EXPECT_EQ(app->GetIDsOfNames(Guid{}, &name, 1, 0, &id), DISP_E_UNKNOWNNAME);
    app = nullptr;
}

} // namespace
