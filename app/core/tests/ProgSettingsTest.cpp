// Program settings: installation values, presentation modules built as shared libraries,
// and the template folder.

#include "app/core/OrvelaGlobals.h"
#include "app/core/ProgSettings.h"
#include "model/DialogService.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"
#include "platform/zip/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kApp = QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium");
const QString kPresentations = QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium\\Presentations");

QString StubModule()
{
    // The macro must expand to a string literal, since it is joined with the slash at compile
    // time.
    return platform::buildinfo::BinDir() + QStringLiteral("/" APP_TESTS_SORT_MODULE);
}

// Gives each test its own registry, a temporary folder and a scripted dialog service. Settings and
// modules can then be set up freely, and each message box shown can be checked.
class ProgSettingsTest : public ::testing::Test {
protected:
    ProgSettingsTest() : dialogs_(&script_)
    {
        // Names the file in which the stub modules note their calls. It has to be set before a
        // module is loaded; Log reads the same file.
        qputenv("APP_TESTS_OUTPUT_LOG", dir_.filePath("modules.log").toLocal8Bit());
    }
    ~ProgSettingsTest() override
    {
        FreeGlobals();
        qunsetenv("APP_TESTS_OUTPUT_LOG");
        // A dialog that no test announced fails the test here, so tests that expect no message
        // need not check for one.
        EXPECT_TRUE(script_.Unexpected.isEmpty()) << script_.Unexpected.join(u'\n').toStdString();
    }

    static void Machine(const QString& key, const std::function<void(TRegistry&)>& body)
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        // The second argument lets a missing key be created. A call with an empty body therefore
        // makes a key without values, which is enough to avoid the message about a missing one.
        ASSERT_TRUE(reg.OpenKey(key, true));
        body(reg);
    }
    // A copy of the stub module whose sort value is Value.
    QString ModuleWithSortValue(int Value)
    {
        // All copies have the same content, so a module can take its sort value only from its file
        // name: present_-7.so sorts as -7. Separate files also make the loader treat them as
        // separate libraries.
        const QString path = dir_.filePath(QStringLiteral("present_%1.so").arg(Value));
        EXPECT_TRUE(QFile::copy(StubModule(), path));
        return path;
    }
    QStringList Log() const
    {
        QFile f(dir_.filePath("modules.log"));
        // No file means that no module has written yet, which counts as an empty log.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    testsupport::ScopedRegistryDir registry_;
    QTemporaryDir dir_;
    // Declared before the dialog service, which is constructed with its address and must be
    // destroyed first.
    TScriptedDialogService script_;
    TScopedDialogService dialogs_;
};

TEST_F(ProgSettingsTest, InstallationValuesAreRead)
{
    Machine(kApp, [](TRegistry& r) { r.WriteString("InstallDir", "/opt/fotarium"); });
    Machine(kApp + "\\Settings", [](TRegistry& r) {
        r.WriteString("TemplatePath", "/opt/fotarium/templates/");
        r.WriteString("AdditionalExtensions", ".raw;.nef");
    });
    TProgSettings s;
    // A missing final slash is added, while the template path below, which already has one, stays
    // as it is. The extensions are turned into capitals.
    EXPECT_EQ(s.GetInstallDir(), QStringLiteral("/opt/fotarium/"));
    EXPECT_EQ(s.GetTemplatePath(), QStringLiteral("/opt/fotarium/templates/"));
    EXPECT_EQ(s.GetAdditionalExtensions(), QStringLiteral(".RAW;.NEF"));
}

TEST_F(ProgSettingsTest, MissingKeysAreReportedAndLeaveTheRestEmpty)
{
    Machine(kApp, [](TRegistry& r) { r.WriteString("InstallDir", "/opt/f"); });
    // Queued before the settings are created, so the answer is ready when the missing Settings key
    // is reported.
    script_.ExpectMessage(mrOK);
    TProgSettings s;
    EXPECT_EQ(s.GetInstallDir(), QStringLiteral("/opt/f/"));
    EXPECT_TRUE(s.GetTemplatePath().isEmpty());
    ASSERT_EQ(script_.Asked.size(), 1);
    EXPECT_EQ(script_.Asked[0], QStringLiteral("message 4 Error loading program settings: \r\n"
                                               "Error opening key ''\\SOFTWARE\\Brevan\\Fotarium\\Settings''."));

    // Without the Presentations key the program runs without modules, reported once.
    script_.ExpectMessage(mrOK);
    EXPECT_EQ(s.GetOutputModuleCount(), 0);
    // The second call does not try again: the number of messages stays at 2, one for each missing
    // key.
    EXPECT_EQ(s.GetOutputModuleCount(), 0);
    ASSERT_EQ(script_.Asked.size(), 2);
    EXPECT_TRUE(script_.Asked[1].contains("Presentations''.")) << script_.Asked[1].toStdString();
}

TEST_F(ProgSettingsTest, ModulesAreOrderedBySortValue)
{
    Machine(kApp + "\\Settings", [](TRegistry&) {});
    QStringList files;
    for (int value : {3, -1, 10, -7, 0})
        files << ModuleWithSortValue(value);
    Machine(kPresentations, [&](TRegistry& r) {
        for (int i = 0; i < files.size(); ++i)
            r.WriteString(QStringLiteral("m%1").arg(i), files[i]);
        r.WriteString("missing", dir_.filePath("not_there.so")); // skipped without a word
    });
    // Must precede loading, as the window value and the help file are handed to each module in its
    // init call.
    SetOutputModuleHost(77, "help.chm");
    {
        TProgSettings s;
        ASSERT_EQ(s.GetOutputModuleCount(), 5);
        QList<int> order;
        for (int i = 0; i < 5; ++i)
            order << s.GetOutputModule(i)->GetSortOrder();
        // Not a plain descending order: values from 0 up come first, from high to low, and the
        // negative ones follow from low to high.
        EXPECT_EQ(order, (QList<int>{10, 3, 0, -7, -1}));
        EXPECT_THROW(s.GetOutputModule(5), EListError);
        const QStringList log = Log();
        ASSERT_EQ(log.size(), 5);
        // The module registered first, with the value 3, is also initialised first, although it
        // ends up second in the sorted list.
        EXPECT_EQ(log[0], QStringLiteral("init 3 77 client help.chm"));
    }
    // Destroying the settings finalises every module.
    const QStringList log = Log();
    ASSERT_EQ(log.size(), 10);
    QStringList finals = log.mid(5);
    // Sorted as text because the order of finalising is not fixed by this test. That puts "final
    // 10" before "final 3".
    finals.sort();
    EXPECT_EQ(finals, (QStringList{"final -1", "final -7", "final 0", "final 10", "final 3"}));
    SetOutputModuleHost(0, QString());
}

TEST_F(ProgSettingsTest, ModuleWithoutTheExportIsReported)
{
    Machine(kApp + "\\Settings", [](TRegistry&) {});
    // A real library that loads but lacks the expected function, unlike the missing file above,
    // which is passed over silently.
    const QString noExport = platform::buildinfo::BinDir() + QStringLiteral("/" APP_TESTS_LIST_MODULE);
    Machine(kPresentations, [&](TRegistry& r) {
        r.WriteString("a", noExport);
        r.WriteString("b", ModuleWithSortValue(5));
    });
    script_.ExpectMessage(mrOK);
    TProgSettings s;
    // The faulty module does not stop the loading: the one registered after it is available.
    ASSERT_EQ(s.GetOutputModuleCount(), 1);
    EXPECT_EQ(s.GetOutputModule(0)->GetSortOrder(), 5);
    ASSERT_EQ(script_.Asked.size(), 1);
    EXPECT_TRUE(script_.Asked[0].startsWith(QStringLiteral("message 1 Error loading module %1:\r\n").arg(noExport)))
        << script_.Asked[0].toStdString();
}

TEST_F(ProgSettingsTest, TemplateFolderYieldsTheReadableTemplates)
{
    QTemporaryDir folder;
    // Writes a minimal template: a zip archive with an entry "tmps", whose name attribute is what
    // GetName answers later.
    const auto make = [&](const QString& name) {
        platform::zip::ZipWriter w(folder.filePath(name));
        w.AddData("tmps", QStringLiteral("<t name=\"%1\"/>").arg(name).toUtf8());
        w.Close();
    };
    make("a.ovt");
    make("B.OVT");
    make("c.txt");
    // A folder with the right extension, which must not be taken for a template.
    QDir(folder.path()).mkdir("sub.ovt");
    {
        QFile broken(folder.filePath("broken.ovt"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        // Has the right extension but is no zip archive. It is left out without a message, since
        // an unannounced dialog would fail the test.
        broken.write("no zip");
    }
    Machine(kApp + "\\Settings", [&](TRegistry& r) { r.WriteString("TemplatePath", folder.path()); });
    TProgSettings s;
    IXInterfaceList* list = s.GetTemplates();
    ASSERT_EQ(list->GetCount(), 2);
    QStringList names;
    for (int i = 0; i < list->GetCount(); ++i) {
        ComPtr<IOrvelinaTemplate> t;
        ASSERT_EQ(list->Get(i)->QueryInterface(IOrvelinaTemplate::IID, reinterpret_cast<void**>(t.ReleaseAndGetAddressOf())),
                  S_OK);
        names << t->GetName();
    }
    // The extension matches in any case. In plain byte order "B.OVT" would come before "a.ovt".
    EXPECT_EQ(names, (QStringList{"a.ovt", "B.OVT"}));
    // Kept: later files are not seen.
    make("d.ovt");
    EXPECT_EQ(s.GetTemplates(), list);
    EXPECT_EQ(list->GetCount(), 2);
}

TEST_F(ProgSettingsTest, EmptyTemplatePathSearchesTheCurrentFolder)
{
    QTemporaryDir folder;
    {
        platform::zip::ZipWriter w(folder.filePath("here.ovt"));
        w.AddData("tmps", "<t/>");
        w.Close();
    }
    Machine(kApp + "\\Settings", [](TRegistry&) {});
    const QString saved = QDir::currentPath();
    QDir::setCurrent(folder.path());
    TProgSettings s;
    // The count is taken while the folder is current and checked only after the old one is back,
    // so later tests do not start in a deleted folder.
    const int count = s.GetTemplates()->GetCount();
    QDir::setCurrent(saved);
    EXPECT_EQ(count, 1);
}

} // namespace
