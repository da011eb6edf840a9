// The values of the five presentation modules and the shortcut rule.

#include "model/OrvelaModuleIntf.h"
#include "modules/frame/ModuleValues.h"
#include "modules/frame/tests/kit/FrameTestModule.h"

#include <gtest/gtest.h>

// Pins the literal numbers of each module's record, so a changed value fails here under the
// module's name.
TEST(ModuleValuesTest, TheFiveModulesNumbers)
{
    struct Row {
        TModuleKind Kind;
        const char* Name;
        int Id, Sort, Capabilities, Image;
    } rows[] = {
        {TModuleKind::Slideshow, "slideshow", 1, 1000, 7, 25}, {TModuleKind::Photobook, "photobook", 4, 800, 5, 22},
        {TModuleKind::WebAlbum, "webalbum", 5, 200, 5, 26},    {TModuleKind::Report, "report", 6, 2000, 5, 24},
        {TModuleKind::Weblog, "weblog", 7, 100, 4, 91},
    };
    // The name is compared first, and the further checks print it to tell which row failed.
    for (const Row& r : rows) {
        const TModuleValues& v = ModuleValues(r.Kind);
        EXPECT_EQ(v.Name, QLatin1String(r.Name));
        EXPECT_EQ(v.ModuleId, r.Id) << r.Name;
        EXPECT_EQ(v.SortOrder, r.Sort) << r.Name;
        EXPECT_EQ(v.Capabilities, r.Capabilities) << r.Name;
        EXPECT_EQ(v.ImageIndex, r.Image) << r.Name;
    }
    const TModuleValues& report = ModuleValues(TModuleKind::Report);
    EXPECT_EQ(report.Caption, QStringLiteral("&Report"));
    EXPECT_EQ(report.Hint, QStringLiteral("Report erstellen"));
    // The warning and the note about saving are two separate strings, joined here with a space to
    // check both at once. The report's are in German, the web album's in English.
    EXPECT_EQ(report.ReadOnlyWarning + u' ' + report.ReadOnlyNoSave,
              QStringLiteral("Das Album ist schreibgeschüzt. Einstellungen werden nicht gespeichert."));
    const TModuleValues& web = ModuleValues(TModuleKind::WebAlbum);
    EXPECT_EQ(web.ReadOnlyWarning + u' ' + web.ReadOnlyNoSave,
              QStringLiteral("Album is write-protected. Settings will not be saved."));
}

// Only the first character counts and it is upper-cased, so "h" gives Ctrl+H and "Report" the same
// as "R". A digit works as well, while an empty text and the non-ASCII "ä" give 0, meaning no
// shortcut.
TEST(ModuleValuesTest, ShortCutIsCtrlAndTheFirstCharacter)
{
    struct Case {
        QString Text;
        uint16_t Expected;
    } cases[] = {
        {QStringLiteral("R"), uint16_t(scCtrl | 'R')},
        {QStringLiteral("h"), uint16_t(scCtrl | 'H')},
        {QStringLiteral("Report"), uint16_t(scCtrl | 'R')},
        {QStringLiteral("5"), uint16_t(scCtrl | '5')},
        {QString(), 0},
        {QStringLiteral("ä"), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CtrlShortCut(c.Text), c.Expected) << qPrintable(c.Text);
    // Through a module: the report's Ctrl+R; a record without the letter has none.
    ComPtr<frametest::TFrameTestModule> report(new frametest::TFrameTestModule(ModuleValues(TModuleKind::Report)));
    // 0x4052 is the Ctrl bit 0x4000 combined with 0x52, the code of 'R'.
    EXPECT_EQ(report->GetShortCut(), 0x4052);
    ComPtr<frametest::TFrameTestModule> weblog(new frametest::TFrameTestModule(ModuleValues(TModuleKind::Weblog)));
    EXPECT_EQ(weblog->GetShortCut(), 0);
    // The weblog's record holds 4, the one module in the table without further capability bits,
    // and the module passes it on unchanged.
    EXPECT_EQ(weblog->GetCapabilities(), ocapExecute);
}
