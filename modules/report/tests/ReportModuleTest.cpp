// The report module object: the plug-in's values, Configure and Execute opening the report
// dialog on their pages over the installation's template folder with its sample templates,
// what OK stores, the write-protection warning, and pictures of both pages.

#include "modules/report/GeneralConfigDlg.h"
#include "modules/report/ReportModule.h"
#include "modules/report/tests/ReportTestAlbums.h"

#include "common/graphics/KorGraphicCodecs.h"
#include "model/DialogService.h"
#include "modules/frame/tests/kit/KitHost.h"
#include "platform/com/ModuleLoader.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace reporttest;

namespace {

// The Album folder of the last sample is made on the way, because mkpath creates the parent of
// each target file. QFile::copy does not overwrite, so the target must not yet hold these names;
// the fixture passes a folder inside a fresh temporary directory. A failed assertion leaves just
// this function, but it is recorded as fatal.
void CopySamples(const QString& Target)
{
    const QString from = QStringLiteral(REPORT_TESTS_TEMPLATES);
    for (const char* name : {"Bildliste.fr3", "Kartenseite.fr3", "Koordinaten.fr3", "Album/Fotoseiten.fr3"}) {
        const QString to = Target + u'/' + QLatin1String(name);
        QDir().mkpath(QFileInfo(to).path());
        ASSERT_TRUE(QFile::copy(from + u'/' + QLatin1String(name), to)) << name;
    }
}

class ReportModuleTest : public ::testing::Test {
protected:
    testsupport::ScopedRegistryDir registry;
    TKitAlbums albums{REPORT_TESTS_LOCAL_MODULE};
    TKitContent kit;
    frametest::TKitHost host;
    ComPtr<IOrvelaDatabase> album;
    ComPtr<IOrvelaComposition> composition;
    QTemporaryDir templates;
    TScriptedDialogService dialogs;
    // Holds a pointer to dialogs and so must be declared after it: members are destroyed in
    // reverse order, which ends the scope while the service still exists.
    TScopedDialogService scoped{&dialogs};

    void SetUp() override
    {
        RegisterKorGraphicCodecs();
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium\\Settings"), true));
        // The registry value names the parent folder, while the samples go into its subfolder
        // "report". The value and the files must both be in place before a test opens the dialog.
        reg.WriteString(QStringLiteral("TemplatePath"), templates.path());
        CopySamples(templates.filePath(QStringLiteral("report")));
        album = albums.NewKitAlbum(QStringLiteral("Modul.ova"), kit);
        ASSERT_TRUE(album);
        composition = TKitAlbums::Composition(album.Get(), kit.CompositionName);
    }
    void TearDown() override
    {
        // A message box that no test announced fails here, with its text, instead of passing
        // unnoticed.
        EXPECT_TRUE(dialogs.Unexpected.isEmpty()) << qPrintable(dialogs.Unexpected.join(u'\n'));
        composition.Reset();
        album.Reset();
        albums.CloseAll();
    }
    // Builds the full path of a sample, the form in which the configuration keeps the chosen
    // template.
    QString Sample(const char* Name) const { return templates.filePath(QStringLiteral("report/") + QLatin1String(Name)); }
};

} // namespace

TEST(ReportLibrary, ThePlugInAnswersTheModulesValues)
{
    TModuleLibrary library(QStringLiteral(REPORT_MODULE));
    ComPtr<IOrvelaOutputModule> module = GetModuleEntry<IOrvelaOutputModule>(library, SGetOutputModule);
    ASSERT_TRUE(module);
    EXPECT_EQ(module->GetCaption(), QStringLiteral("&Report"));
    EXPECT_EQ(module->GetHint(), QStringLiteral("Report erstellen"));
    EXPECT_EQ(module->GetShortCut(), 0x4052); // Ctrl+R
    EXPECT_EQ(module->GetImageIndex(), 24);
    EXPECT_EQ(module->GetSortOrder(), 2000);
    EXPECT_EQ(module->GetModuleId(), 6);
    EXPECT_EQ(module->GetCapabilities(), 5);
    EXPECT_FALSE(module->GetExtendedCommands());
    // A second request to the loaded library must give the same object, not a new one with equal
    // values.
    ComPtr<IOrvelaOutputModule> again = GetModuleEntry<IOrvelaOutputModule>(library, SGetOutputModule);
    EXPECT_EQ(again.Get(), module.Get());
}

TEST_F(ReportModuleTest, ExecuteOpensTheOutputPageConfigureTheTemplatePage)
{
    ComPtr<TReportOutputModule> module(new TReportOutputModule());
    host.Drive(module.Get());
    const QString shots = qEnvironmentVariable("FOTARIUM_REPORT_SHOTS", QDir::tempPath());
    // The configuration is filed under 6, the number the plug-in returns as its module id. The
    // lambda is called on the spot, so the text is complete before Execute reads it.
    composition->SetConfig(6, [&] {
        TGeneralConfig c;
        c.TemplateFile = Sample("Album/Fotoseiten.fr3");
        return c.ToText();
    }());

    // Execute: the output page with the stored template in its tab; OK stores the choice.
    int shown = 0;
    // The handler runs inside Execute. A failed assertion in it returns from the lambda alone, so
    // the counter is checked outside to prove that the dialog was really shown.
    module->OnDialog = [&](TDlgGeneralConfigForm& D) {
        ++shown;
        ASSERT_TRUE(D.Logic().FormActivate());
        EXPECT_EQ(D.size(), QSize(537, 432));
        EXPECT_EQ(D.windowTitle(), QStringLiteral("Report"));
        EXPECT_EQ(D.Logic().Page(), TDlgGeneralConfig::pgOutput);
        EXPECT_TRUE(D.pnOutputSettings->isVisibleTo(&D));
        EXPECT_FALSE(D.pnTemplateSettings->isVisibleTo(&D));
        EXPECT_FALSE(D.btnOrder->isVisibleTo(&D));
        EXPECT_FALSE(D.btnOrder->isEnabled());
        // Three samples lie directly in the report folder and form the "Standard" tab; the fourth
        // lies in the subfolder Album, which becomes a tab of its own. As the stored template is
        // that fourth one, tab 1 is in front with its single entry selected.
        EXPECT_EQ(D.pcReportTemplates->count(), 2);
        EXPECT_EQ(D.pcReportTemplates->tabText(0), QStringLiteral("Standard"));
        EXPECT_EQ(D.pcReportTemplates->tabText(1), QStringLiteral("Album"));
        EXPECT_EQ(D.pcReportTemplates->currentIndex(), 1);
        ASSERT_TRUE(D.List(1));
        ASSERT_EQ(D.List(1)->count(), 1);
        EXPECT_TRUE(D.List(1)->item(0)->isSelected());
        EXPECT_EQ(D.lvDefaultTemplates->count(), 3);
        EXPECT_EQ(D.lblSelection->text(), Sample("Album/Fotoseiten.fr3"));
        D.grab().save(QDir(shots).filePath(QStringLiteral("report-dialog-output.png")));
        // The template page through the button bar, a click in the default list.
        D.sbbOptions->OnItemClick(nullptr, 0, 0);
        EXPECT_TRUE(D.pnTemplateSettings->isVisibleTo(&D));
        D.pcReportTemplates->setCurrentIndex(0);
        // The signal is raised directly, without a mouse event. Item 1 is Kartenseite.fr3, and
        // choosing it must also clear the selection in the Album list, so that one template at
        // most is marked across the tabs.
        D.lvDefaultTemplates->itemClicked(D.lvDefaultTemplates->item(1));
        EXPECT_EQ(D.lblSelection->text(), QStringLiteral("Kartenseite.fr3"));
        EXPECT_TRUE(D.lvDefaultTemplates->item(1)->isSelected());
        EXPECT_FALSE(D.List(1)->item(0)->isSelected());
        EXPECT_TRUE(D.btnEdit->isEnabled());
        D.grab().save(QDir(shots).filePath(QStringLiteral("report-dialog-templates.png")));
        D.btnOK->click();
    };
    // Execute returns false although OK was pressed, so the return value says nothing about
    // saving. What counts is the stored text, which must now hold the full path although the label
    // showed the bare file name.
    EXPECT_FALSE(host.Execute(module.Get(), album.Get(), composition.Get()));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(TGeneralConfig::FromText(composition->GetConfig(6)).TemplateFile, Sample("Kartenseite.fr3"));

    // Configure: the template page; Cancel stores nothing.
    module->OnDialog = [&](TDlgGeneralConfigForm& D) {
        ++shown;
        ASSERT_TRUE(D.Logic().FormActivate());
        EXPECT_EQ(D.Logic().Page(), TDlgGeneralConfig::pgTemplate);
        EXPECT_EQ(D.lblSelection->text(), Sample("Kartenseite.fr3"));
        // Picks a different template from the stored one before Cancel; without this change the
        // last check could not tell a discarded choice from a saved one.
        D.lvDefaultTemplates->itemClicked(D.lvDefaultTemplates->item(0));
        D.btnCancel->click();
    };
    EXPECT_FALSE(host.Configure(module.Get(), album.Get(), composition.Get()));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(TGeneralConfig::FromText(composition->GetConfig(6)).TemplateFile, Sample("Kartenseite.fr3"));
}

TEST_F(ReportModuleTest, OnAWriteProtectedAlbumOkClosesAndStoresNothing)
{
    const QString file = albums.Path(QStringLiteral("Modul.ova"));
    // The reference to the presentation is dropped before its album is closed, and a new one is
    // fetched from the reopened album below.
    composition.Reset();
    albums.Close(album);
    album = albums.Open(file, true);
    ASSERT_TRUE(album);
    ASSERT_TRUE(IsTrue(album->IsReadOnly()));
    composition = TKitAlbums::Composition(album.Get(), kit.CompositionName);
    ComPtr<TReportOutputModule> module(new TReportOutputModule());
    host.Drive(module.Get());
    // The warning before the dialog and again at OK.
    dialogs.ExpectMessage(mrOK);
    dialogs.ExpectMessage(mrOK);
    bool closed = false;
    module->OnDialog = [&](TDlgGeneralConfigForm& D) {
        ASSERT_TRUE(D.Logic().FormActivate());
        D.lvDefaultTemplates->itemClicked(D.lvDefaultTemplates->item(0));
        D.btnOK->click();
        // Noted inside the handler, while the form it receives is still there to be asked.
        closed = !D.isVisible();
    };
    EXPECT_FALSE(host.Configure(module.Get(), album.Get(), composition.Get()));
    EXPECT_TRUE(closed);
    // This test stores no configuration beforehand, so an empty text shows that OK wrote nothing,
    // although a template had been clicked.
    EXPECT_TRUE(composition->GetConfig(6).isEmpty());
    const QString warning = QStringLiteral("message 0 Das Album ist schreibgeschüzt. Einstellungen werden nicht gespeichert.");
    EXPECT_EQ(dialogs.Asked, (QStringList{warning, warning}));
}
