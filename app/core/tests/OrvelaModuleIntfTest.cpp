// Presentation and backup modules built as shared libraries, driven in the program's order.

#include "app/core/OrvelaModuleIntfHost.h"
#include "app/core/tests/module/DummyModules.h"
#include "controls/tests/ObjectLoaderStub.h"
#include "model/DialogService.h"
#include "model/tests/support/FakeHost.h"
#include "platform/com/ComObject.h"
#include "platform/rtl/BuildInfo.h"

#include <gtest/gtest.h>

namespace {

// Builds an absolute path from the build's binary directory, so the libraries load without
// depending on the working directory or the loader's search path.
QString Lib(const char* name)
{
    return platform::buildinfo::BinDir() + u'/' + QString::fromLatin1(name);
}

// Opens another handle for a moment and has the module fill the list. Two readings see one
// continuous log only while something else keeps the library loaded between them; otherwise it
// could be unloaded and start again with an empty log.
QStringList CallsOf(const char* name)
{
    TModuleLibrary lib(Lib(name)); // the library already loaded: its own log
    QStringList calls;
    reinterpret_cast<TGetDummyCalls>(lib.RequireProc("GetDummyCalls"))(&calls);
    return calls;
}

// Cuts an index to at most 3: 2 stays 2, 9 becomes 3. The expected log entry "ConfigureItem 3"
// fits this ceiling, so the value chosen by the host is seen on the module's side.
class TCallback : public TComObject<IOrvelaOutputCallback> {
public:
    int SetCurrentItem(int Index) override { return Index > 3 ? 3 : Index; }
};

// Writes into a list it does not own. The test declares that list before the object, so the list
// is destroyed after it.
class TAccessLog : public TObjectLoaderStub {
public:
    QStringList* Log;
    explicit TAccessLog(QStringList* Log) : Log(Log) {}
    void BeginAccess() override { *Log << QStringLiteral("BeginAccess"); }
    void EndAccess() override { *Log << QStringLiteral("EndAccess"); }
};

// The values differ from one another so that each can be recognised in the module's log, as in
// "Initialize 42 ... fotarium.html" and "SetSkin 1 3 blau.skn". Both callers hold the client in a
// ComPtr for the whole test.
TModuleSettings Settings(IOrvelaClient* client)
{
    TModuleSettings s;
    s.AppHandle = 42;
    s.Client = client;
    s.HelpFile = QStringLiteral("fotarium.html");
    s.SkinKind = 1;
    s.SkinIndex = 3;
    s.SkinFile = QStringLiteral("blau.skn");
    return s;
}

} // namespace

TEST(OutputModuleTest, CalledInTheProgramsOrder)
{
    ComPtr<TFakeClient> client(new TFakeClient());
    TModuleSettings settings = Settings(client.Get());
    // A handle of our own keeps the library, and so its log, after the module is unloaded.
    TModuleLibrary keep(Lib(APP_TESTS_OUTPUT_MODULE));
    // The log grows for as long as the library stays loaded. Entries made before this point are
    // counted here and skipped with mid(): with 4 old entries the comparison begins at index 4.
    const int start = int(CallsOf(APP_TESTS_OUTPUT_MODULE).size());
    {
        // The inner block ends the module's life before the log is compared; its destructor is
        // what brings the "Finalize" entry. The callback is declared later and so released first.
        TOutputModuleLibrary module(Lib(APP_TESTS_OUTPUT_MODULE), settings);
        // The expected log holds each of the skin, image list and printer calls once, so
        // constructor and ApplySettings together must not send them twice.
        module.ApplySettings(settings);
        IOrvelaOutputModule* m = module.Module();
        EXPECT_EQ(m->GetCapabilities(), ocapConfigure | ocapConfigureItem | ocapExecute);
        EXPECT_EQ(m->GetCaption(), QStringLiteral("Dummy"));
        ComPtr<TCallback> callback(new TCallback());
        EXPECT_TRUE(IsTrue(m->ConfigureItem(7, callback.Get(), nullptr, nullptr, nullptr, nullptr, 160, nullptr, 1, 2,
                                            nullptr, nullptr)));
        ComPtr<IOrvelaOutputRunner> runner =
            m->Execute(7, callback.Get(), nullptr, nullptr, nullptr, nullptr, 160, nullptr, 1, 2, nullptr);
        // Must be an ASSERT, since the runner is dereferenced on the following line.
        ASSERT_TRUE(runner);
        EXPECT_TRUE(IsTrue(runner->Run()));
        // The runner's code lives in the library, so it is released before the module is finalized
        // at the end of the block.
        runner.Reset();
        // An error inside a module is shown once through the host services; the call fails.
        EXPECT_FALSE(IsTrue(
            m->Configure(7, callback.Get(), nullptr, nullptr, nullptr, nullptr, 160, nullptr, 1, 2, nullptr)));
        // Comparing the whole list also shows that ConfigureItem, Execute and Run reported nothing
        // before this failure.
        EXPECT_EQ(client->Shown, QStringList{QStringLiteral("No presentation.")});
    }
    // An exact comparison: an additional, missing or moved call fails it. The queries for
    // capabilities and caption leave no entry.
    EXPECT_EQ(CallsOf(APP_TESTS_OUTPUT_MODULE).mid(start), (QStringList{
                         QStringLiteral("Initialize 42 client fotarium.html"),
                         QStringLiteral("SetSkin 1 3 blau.skn"),
                         QStringLiteral("SetImageLists"),
                         QStringLiteral("SetPrinter"),
                         QStringLiteral("ConfigureItem 3"),
                         QStringLiteral("Execute"),
                         QStringLiteral("Run"),
                         QStringLiteral("Configure"),
                         QStringLiteral("Finalize"),
                     }));
}

TEST(OutputModuleTest, LibraryWithoutEntryIsRefused)
{
    TModuleSettings settings;
    // The backup library itself can be loaded, as the backup test shows, so the exception comes
    // from the missing output entry. A backup library in the same position does not throw but
    // becomes unavailable.
    EXPECT_THROW(TOutputModuleLibrary(Lib(APP_TESTS_BACKUP_MODULE), settings), EModuleLoadError);
}

TEST(BackupModuleTest, EachBackupAndRestoreIsBracketed)
{
    ComPtr<TFakeClient> client(new TFakeClient());
    TModuleSettings settings = Settings(client.Get());
    QStringList loader;
    ComPtr<TAccessLog> access(new TAccessLog(&loader));
    TBackupModuleLibrary backup(Lib(APP_TESTS_BACKUP_MODULE));
    ASSERT_TRUE(backup.Available());
    // Taken once the library is known to be available, so that only the calls of the two
    // operations below are compared.
    const int start = int(CallsOf(APP_TESTS_BACKUP_MODULE).size());

    // The module fails inside (no album): it reports through the host and answers false.
    EXPECT_FALSE(backup.Backup(settings, access.Get(), nullptr));
    ComPtr<IOrvelaDatabase> none;
    // A null database still reaches the module, which logs it as "Restore nil".
    EXPECT_FALSE(backup.Restore(settings, access.Get(), none));
    // Two calls answered false but there is one message, so a false answer alone does not mean
    // that the user was shown an error.
    EXPECT_EQ(client->Shown, QStringList{QStringLiteral("No album opened.")});
    // Settings are passed with each operation, not kept from the constructor, so both runs repeat
    // the full "Initialize" entry. "Finalize" follows although both operations failed.
    EXPECT_EQ(CallsOf(APP_TESTS_BACKUP_MODULE).mid(start),
              (QStringList{
                  QStringLiteral("Initialize 42 fotarium.html 1 3 blau.skn"),
                  QStringLiteral("Backup"),
                  QStringLiteral("Finalize"),
                  QStringLiteral("Initialize 42 fotarium.html 1 3 blau.skn"),
                  QStringLiteral("Restore nil"),
                  QStringLiteral("Finalize"),
              }));
    // One pair for each operation, closed even on failure. Without the second entry of a pair the
    // loader's access would stay open after a failed backup.
    EXPECT_EQ(loader, (QStringList{QStringLiteral("BeginAccess"), QStringLiteral("EndAccess"),
                                   QStringLiteral("BeginAccess"), QStringLiteral("EndAccess")}));
}

TEST(BackupModuleTest, MissingLibraryOrEntryLeavesItUnavailableSilently)
{
    // Declared before the scope object that installs it, so it is still there when the scope ends.
    // It would record a question asked while the libraries are being tried.
    TScriptedDialogService dialogs;
    TScopedDialogService installed(&dialogs);
    TBackupModuleLibrary missing(QStringLiteral("/nonexistent/liborvelabackup.so"));
    EXPECT_FALSE(missing.Available());
    // This library exists and loads, unlike the path above, but has no backup entry. Both cases
    // must end in the same unavailable state.
    TBackupModuleLibrary wrong(Lib(APP_TESTS_OUTPUT_MODULE));
    EXPECT_FALSE(wrong.Available());
    TModuleSettings settings;
    // An unavailable library answers false before it needs a loader or database, so null is
    // accepted for both here.
    EXPECT_FALSE(wrong.Backup(settings, nullptr, nullptr));
    EXPECT_TRUE(dialogs.Asked.isEmpty());
}
