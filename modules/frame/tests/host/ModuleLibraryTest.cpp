// The frame as the program sees it: its test module loaded as a library of its own (one
// module object until the library is unloaded), the module libraries registered by
// fotarium-register and sorted by the program settings, and the exception filter across
// the library boundary, without host services, answered by a dialog service in the
// module's own copy of the album model.

#include "app/core/OrvelaGlobals.h"
#include "app/core/OrvelaModuleIntfHost.h"
#include "app/core/ProgSettings.h"
#include "model/DialogService.h"
#include "model/tests/support/AlbumFakes.h"
#include "model/tests/support/FakeHost.h"
#include "modules/frame/tests/kit/FrameTestExports.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>

namespace {

const QString SPresentationsKey = QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium\\Presentations");

class TNamedComposition : public TFakeComposition {
public:
    explicit TNamedComposition(QString Name) : Name(std::move(Name)) {}
    Variant GetAttribute(const QString&) override { return Variant(Name); }
    QString Name;
};

TModuleSettings Settings(IOrvelaClient* Client)
{
    TModuleSettings s;
    s.AppHandle = 0;
    s.Client = Client;
    s.HelpFile = QStringLiteral("fotarium.html");
    return s;
}

} // namespace

TEST(ModuleLibraryTest, OneModuleObjectUntilTheLibraryIsUnloaded)
{
    std::atomic<int> live{0};
    // A handle of the test's own keeps the library loaded while the host's comes and goes.
    TModuleLibrary keep(QStringLiteral(FRAME_TEST_MODULE));
    reinterpret_cast<TFrameTestWatch>(keep.RequireProc(SFrameTestWatch))(&live);
    {
        ComPtr<IOrvelaOutputModule> first = GetModuleEntry<IOrvelaOutputModule>(keep, SGetOutputModule);
        ComPtr<IOrvelaOutputModule> second = GetModuleEntry<IOrvelaOutputModule>(keep, SGetOutputModule);
        ASSERT_TRUE(first);
        EXPECT_EQ(first.Get(), second.Get());
        EXPECT_EQ(live.load(), 1);
        ComPtr<TFakeClient> client(new TFakeClient());
        TModuleSettings settings = Settings(client.Get());
        {
            TOutputModuleLibrary loaded(QStringLiteral(FRAME_TEST_MODULE), settings);
            loaded.ApplySettings(settings);
            EXPECT_EQ(loaded.Module(), first.Get());
            EXPECT_EQ(loaded.Module()->GetModuleId(), 99);
            EXPECT_EQ(loaded.Module()->GetShortCut(), 0x4054); // Ctrl+T
        }
        // Finalized and released by the host, still held by the library.
        EXPECT_EQ(live.load(), 1);
    }
    EXPECT_EQ(live.load(), 1);
    keep.Unload();
    EXPECT_EQ(live.load(), 0);
}

TEST(ModuleLibraryTest, RegisteredModulesAreSortedAsTheProgramSortsThem)
{
    testsupport::ScopedRegistryDir registry;
    QTemporaryDir dir;
    // Copies of the test module under the names of the five records and of two modules
    // with negative values, given to the tool in no particular order.
    const QStringList records{"m5", "weblog", "photobook", "m10", "report", "webalbum", "slideshow"};
    QStringList libraries;
    for (const QString& record : records) {
        const QString copy = dir.filePath(QStringLiteral("liborvelaframetest_%1.so").arg(record));
        ASSERT_TRUE(QFile::copy(QStringLiteral(FRAME_TEST_MODULE), copy));
        libraries << copy;
    }
    QProcess tool;
    tool.start(QStringLiteral(FOTARIUM_REGISTER),
               QStringList{dir.path(), dir.filePath(QStringLiteral("liborveladbnexus.so"))} + libraries);
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();

    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKeyReadOnly(SPresentationsKey));
    for (const QString& record : records)
        EXPECT_EQ(reg.ReadString(QStringLiteral("orvelaframetest_") + record),
                  dir.filePath(QStringLiteral("liborvelaframetest_%1.so").arg(record)));
    reg.CloseKey();
    // Run again, nothing changes.
    tool.start(QStringLiteral(FOTARIUM_REGISTER),
               QStringList{dir.path(), dir.filePath(QStringLiteral("liborveladbnexus.so"))} + libraries);
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 0);

    TScriptedDialogService dialogs;
    TScopedDialogService installed(&dialogs);
    {
        TProgSettings settings;
        ASSERT_EQ(settings.GetOutputModuleCount(), 7);
        QList<int> sort, ids;
        for (int i = 0; i < 7; ++i) {
            sort << settings.GetOutputModule(i)->GetSortOrder();
            ids << settings.GetOutputModule(i)->GetModuleId();
        }
        // Report, slideshow, photobook, web album, weblog, then -10 and -5.
        EXPECT_EQ(sort, (QList<int>{2000, 1000, 800, 200, 100, -10, -5}));
        EXPECT_EQ(ids, (QList<int>{6, 1, 4, 5, 7, 99, 99}));
    }
    EXPECT_TRUE(dialogs.Asked.isEmpty()) << qPrintable(dialogs.Asked.join(u'\n'));
    FreeGlobals();
}

TEST(ModuleLibraryTest, WithoutHostServicesAnErrorIsShownByTheModulesOwnDialogService)
{
    TModuleSettings settings = Settings(nullptr);
    TOutputModuleLibrary loaded(QStringLiteral(FRAME_TEST_MODULE), settings);
    loaded.ApplySettings(settings);
    TModuleLibrary same(QStringLiteral(FRAME_TEST_MODULE));
    auto install = reinterpret_cast<TFrameTestSetDialogService>(same.RequireProc(SFrameTestSetDialogService));
    TScriptedDialogService moduleDialogs;
    moduleDialogs.ExpectMessage(mrOK);
    TScriptedDialogService hostDialogs;
    TScopedDialogService host(&hostDialogs);
    IDialogService* previous = install(&moduleDialogs);

    IOrvelaOutputModule* module = loaded.Module();
    ComPtr<TNamedComposition> composition(new TNamedComposition(QStringLiteral("error")));
    ComPtr<IOrvelaOutputRunner> runner =
        module->Execute(0, nullptr, nullptr, nullptr, nullptr, nullptr, 160, nullptr, 1, 2, composition.Get());
    EXPECT_FALSE(runner);
    EXPECT_EQ(moduleDialogs.Asked, QStringList{"message 1 Export kaputt"});
    EXPECT_TRUE(hostDialogs.Asked.isEmpty());
    // The silent abort is not shown at all.
    composition->Name = QStringLiteral("abort");
    EXPECT_FALSE(module->Execute(0, nullptr, nullptr, nullptr, nullptr, nullptr, 160, nullptr, 1, 2, composition.Get()));
    EXPECT_EQ(moduleDialogs.Asked.size(), 1);
    install(previous);
}
