/*
 * Builds one record of fixed values per presentation module and turns a menu letter into a
 * shortcut value. Record fills the numbers and the English message texts, MakeRecords adds what
 * differs, and ModuleValues hands out references into a table built once, at its first call.
 */
#include "modules/frame/ModuleValues.h"

#include "model/OrvelaModuleIntf.h"

#include <array>

namespace {

TModuleValues Record(const char* Name, int Id, int Sort, int Capabilities, int Image)
{
    TModuleValues v;
    v.Name = QString::fromLatin1(Name);
    v.ModuleId = Id;
    v.SortOrder = Sort;
    v.Capabilities = Capabilities;
    v.ImageIndex = Image;
    v.ReadOnlyWarning = QStringLiteral("Album is write-protected.");
    v.ReadOnlyNoSave = QStringLiteral("Settings will not be saved.");
    v.NotImplemented = QStringLiteral("%s not implemented");
    v.NotSupported = QStringLiteral("%s not supported");
    return v;
}

std::array<TModuleValues, ModuleKindCount> MakeRecords()
{
    TModuleValues report = Record("report", 6, 2000, ocapConfigure | ocapExecute, 24);
    report.Caption = QStringLiteral("&Report");
    report.Hint = QStringLiteral("Report erstellen");
    report.ShortCutText = QStringLiteral("R");
    report.ReadOnlyWarning = QStringLiteral("Das Album ist schreibgeschüzt.");
    report.ReadOnlyNoSave = QStringLiteral("Einstellungen werden nicht gespeichert.");
    report.NotImplemented = QStringLiteral("%s nicht implementiert");
    report.NotSupported = QStringLiteral("%s nicht unterstützt");
    TModuleValues slideshow = Record("slideshow", 1, 1000, ocapConfigure | ocapConfigureItem | ocapExecute, 25);
    slideshow.Caption = QStringLiteral("Interactive s&lideshow");
    slideshow.Hint = QStringLiteral("Create Interactive slideshow");
    slideshow.ShortCutText = QStringLiteral("L");
    // The order has to follow TModuleKind, because ModuleValues uses the kind as index: Report is
    // 3 and so finds the fourth record.
    return {
        slideshow,
        Record("photobook", 4, 800, ocapConfigure | ocapExecute, 22),
        Record("webalbum", 5, 200, ocapConfigure | ocapExecute, 26),
        report,
        Record("weblog", 7, 100, ocapExecute, 91),
    };
}

} // namespace

const TModuleValues& ModuleValues(TModuleKind Kind)
{
    static const std::array<TModuleValues, ModuleKindCount> records = MakeRecords();
    // The at() call throws for a kind outside the table instead of reading past it.
    return records.at(size_t(Kind));
}

uint16_t CtrlShortCut(const QString& Text)
{
    if (Text.isEmpty())
        return 0;
    // Only the first character counts: "r" becomes R, 0x52, and with scCtrl gives 0x4052. Ü lies
    // outside the ranges below and gives 0.
    const char16_t c = Text.at(0).toUpper().unicode();
    // The keys a shortcut can name by their character: letters, digits and the blank.
    if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u' ')
        return uint16_t(scCtrl | c);
    return 0;
}
