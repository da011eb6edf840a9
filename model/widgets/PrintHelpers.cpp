/*
 * Answers the print dialogs' questions about the current printer and supplies the format tables
 * they list. The single getters ask the program's printer object anew at each call, so their
 * answers follow whichever printer SelectPrinter made current. ReadPrinterPart and
 * CurrentPrintPage gather several such values into one struct and test PrinterInstalled first,
 * returning the struct's defaults without a printer. Spooler information takes a longer path: the
 * printer's name leads to its queue, and the queue's status bits are turned into a translated
 * text.
 */
#include "model/widgets/PrintHelpers.h"

#include "model/DialogService.h"
#include "platform/print/Printers.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QFontInfo>

namespace pp = platform::print;

// Each id equals the row's position, and PhotoFormatCustom (0) and PhotoFormatWholePage (14) name
// the first and last rows, so a new or moved row must keep them in step. The labels round: 9 x 13
// is stored as 1270 by 889, that is 127 x 88.9 mm. The custom and whole page rows hold 0 by 0, so
// a caller must get their size elsewhere before dividing by it.
const TPhoto PhotoFormats[PhotoFormatCount] = {
    {0, QT_TRANSLATE_NOOP("PrintHelpers", "Custom format"), 256, 0, 0},
    {1, QT_TRANSLATE_NOOP("PrintHelpers", "9 x 13 Papierfoto (89 x 127 mm)"), 256, 1270, 889},
    {2, QT_TRANSLATE_NOOP("PrintHelpers", "10 x 15 Papierfoto (102 x 152)"), 256, 1524, 1016},
    {3, QT_TRANSLATE_NOOP("PrintHelpers", "10 x 13 Digitalfoto (102 x 136 mm)"), 256, 1354, 1016},
    {4, QT_TRANSLATE_NOOP("PrintHelpers", "13 x 18 Papierfoto (127 x 178 mm)"), 256, 1778, 1270},
    {5, QT_TRANSLATE_NOOP("PrintHelpers", "20 x 30 Papierfoto (198 x 297 mm)"), 256, 2970, 1980},
    {6, QT_TRANSLATE_NOOP("PrintHelpers", "22 x 30 Digitalfoto (223 x 297 mm)"), 256, 2970, 2230},
    {7, QT_TRANSLATE_NOOP("PrintHelpers", "30 x 40 Digitalfoto (297 x 398 mm)"), 256, 3980, 2970},
    {8, QT_TRANSLATE_NOOP("PrintHelpers", "10 x 20 Panorama (102 x 200 mm)"), 256, 2000, 1016},
    {9, QT_TRANSLATE_NOOP("PrintHelpers", "10 x 30 Panorama (102 x 300 mm)"), 256, 3000, 1016},
    {10, QT_TRANSLATE_NOOP("PrintHelpers", "13 x 25 Panorama (127 x 254 mm)"), 256, 2540, 1270},
    {11, QT_TRANSLATE_NOOP("PrintHelpers", "13 x 33 Panorama (127 x 330 mm)"), 256, 3300, 1270},
    {12, QT_TRANSLATE_NOOP("PrintHelpers", "10 x 10 quadratisch (102 x 102 mm)"), 256, 1016, 1016},
    {13, QT_TRANSLATE_NOOP("PrintHelpers", "13 x 13 quadratisch (127 x 127 mm)"), 256, 1270, 1270},
    {14, QT_TRANSLATE_NOOP("PrintHelpers", "Whole page"), 256, 0, 0},
};

// These ids are a separate series from the photo ids: 5 is A4 here but a 20 x 30 photo above. The
// names are only marked for translation; whoever shows one has to translate it, as
// FillPhotoFormatList does.
const TPaper PaperFormats[PaperFormatCount] = {
    {0, QT_TRANSLATE_NOOP("PrintHelpers", "Custom format"), 256, 0, 0},
    {1, QT_TRANSLATE_NOOP("PrintHelpers", "A0 (841 x 1189 mm)"), 256, 8410, 11890},
    {2, QT_TRANSLATE_NOOP("PrintHelpers", "A1 (594 x 841 mm)"), 256, 5940, 8410},
    {3, QT_TRANSLATE_NOOP("PrintHelpers", "A2 (420 x 594 mm)"), 256, 4200, 5940},
    {4, QT_TRANSLATE_NOOP("PrintHelpers", "A3 (297 x 420 mm)"), 8, 2970, 4200},
    {5, QT_TRANSLATE_NOOP("PrintHelpers", "A4 (210 x 297 mm)"), 9, 2100, 2970},
    {6, QT_TRANSLATE_NOOP("PrintHelpers", "A5 (148 x 210 mm)"), 11, 1480, 2100},
    {7, QT_TRANSLATE_NOOP("PrintHelpers", "A6 (105 x 148 mm)"), 70, 1050, 1480},
    {8, QT_TRANSLATE_NOOP("PrintHelpers", "B4 (250 x 353 mm"), 12, 2500, 3530},
    {9, QT_TRANSLATE_NOOP("PrintHelpers", "B5 (176 x 250 mm)"), 13, 1760, 2500},
    {10, QT_TRANSLATE_NOOP("PrintHelpers", "B6 (125 x 176 mm)"), 256, 1250, 1760},
    {11, QT_TRANSLATE_NOOP("PrintHelpers", "C4 (229 x 324 mm)"), 256, 2290, 3240},
    {12, QT_TRANSLATE_NOOP("PrintHelpers", "C5 (162 x 229 mm)"), 256, 1620, 2290},
    {13, QT_TRANSLATE_NOOP("PrintHelpers", "C6 (114 x 162 mm)"), 256, 1140, 1620},
    {14, QT_TRANSLATE_NOOP("PrintHelpers", "DL-Umschlag (110 x 220 mm)"), 256, 1100, 2200},
    {15, QT_TRANSLATE_NOOP("PrintHelpers", "10 x 15 (102 x 152 mm)"), 256, 1016, 1524},
    {16, QT_TRANSLATE_NOOP("PrintHelpers", "13 x 18 (127 x 178 mm)"), 256, 1270, 1778},
};

const TPhoto* FindPhotoFormat(int Id)
{
    // Compares the Id field instead of indexing, so a negative or too large id simply finds
    // nothing. The result points into the constant table and must not be freed.
    for (const TPhoto& photo : PhotoFormats)
        if (photo.Id == Id)
            return &photo;
    return nullptr;
}

void FillPhotoFormatList(QComboBox* Strings)
{
    // Clearing first keeps a second call from doubling the list, but the user's previous choice is
    // lost with it.
    Strings->clear();
    // The cast stores the id as an int, the type FindPhotoFormat takes, not as an unsigned char.
    for (const TPhoto& photo : PhotoFormats)
        Strings->addItem(QCoreApplication::translate("PrintHelpers", photo.Name), int(photo.Id));
}

QString GetPrinterStatusText(uint32_t Status)
{
    // A text's position is its bit number: "Paper jam" at position 3 belongs to status 8,
    // "Offline" at 7 to 128. Inserting or reordering texts would shift the meaning of those after
    // them.
    static const char* const texts[] = {
        QT_TRANSLATE_NOOP("PrintHelpers", "Paused"),          QT_TRANSLATE_NOOP("PrintHelpers", "Error"),
        QT_TRANSLATE_NOOP("PrintHelpers", "Pending deletion"), QT_TRANSLATE_NOOP("PrintHelpers", "Paper jam"),
        QT_TRANSLATE_NOOP("PrintHelpers", "Paper out"),       QT_TRANSLATE_NOOP("PrintHelpers", "Manual Feed"),
        QT_TRANSLATE_NOOP("PrintHelpers", "Paper problem"),   QT_TRANSLATE_NOOP("PrintHelpers", "Offline"),
        QT_TRANSLATE_NOOP("PrintHelpers", "IO active"),       QT_TRANSLATE_NOOP("PrintHelpers", "Busy"),
        QT_TRANSLATE_NOOP("PrintHelpers", "Printing"),        QT_TRANSLATE_NOOP("PrintHelpers", "Output Bin Full"),
        QT_TRANSLATE_NOOP("PrintHelpers", "Not available"),   QT_TRANSLATE_NOOP("PrintHelpers", "Waiting"),
        QT_TRANSLATE_NOOP("PrintHelpers", "Processing"),      QT_TRANSLATE_NOOP("PrintHelpers", "Initializing"),
        QT_TRANSLATE_NOOP("PrintHelpers", "Warming up"),      QT_TRANSLATE_NOOP("PrintHelpers", "Toner low"),
        QT_TRANSLATE_NOOP("PrintHelpers", "No Toner"),        QT_TRANSLATE_NOOP("PrintHelpers", "Page punt"),
        QT_TRANSLATE_NOOP("PrintHelpers", "User intervention"), QT_TRANSLATE_NOOP("PrintHelpers", "Out of memory"),
        QT_TRANSLATE_NOOP("PrintHelpers", "Door open"),
    };
    if (Status == 0)
        return QCoreApplication::translate("PrintHelpers", "Ready");
    // This compares the whole value and does not mask bits: 16 gives "Paper out", but 17, which is
    // "Paused" and "Paper out" together, matches no single bit and falls through to the empty
    // text.
    for (uint32_t bit = 0; bit < sizeof(texts) / sizeof(texts[0]); ++bit)
        if (Status == (1u << bit))
            return QCoreApplication::translate("PrintHelpers", texts[bit]);
    return {};
}

bool PrinterInstalled() { return !pp::GetPrinter().Printers().isEmpty(); }

int GetPrinterPhysicalWidth() { return pp::GetPrinter().Geometry().PhysicalWidth; }
int GetPrinterPhysicalHeight() { return pp::GetPrinter().Geometry().PhysicalHeight; }
int GetPrinterOffsetLeft() { return pp::GetPrinter().Geometry().OffsetLeft; }
int GetPrinterOffsetTop() { return pp::GetPrinter().Geometry().OffsetTop; }

// The right margin is what the left offset and the printable width leave over: a page 4960 wide
// with offset 100 and 4760 printable leaves 100. All three values come from one geometry copy, so
// they belong together.
int GetPrinterOffsetRight()
{
    const pp::PageGeometry g = pp::GetPrinter().Geometry();
    return g.PhysicalWidth - g.OffsetLeft - g.PrintableWidth;
}

// Same calculation down the page: 7016 high, offset 120 and 6800 printable leave 96.
int GetPrinterOffsetBottom()
{
    const pp::PageGeometry g = pp::GetPrinter().Geometry();
    return g.PhysicalHeight - g.OffsetTop - g.PrintableHeight;
}

int GetPrinterPixelsPerInchX() { return pp::GetPrinter().Geometry().PixelsPerInchX; }
int GetPrinterPixelsPerInchY() { return pp::GetPrinter().Geometry().PixelsPerInchY; }

void GetCurrentPrinterInfo(QString& Status, QString& Driver, QString& Port, QString& Comment)
{
    // Emptied before the early returns, so a caller's old texts never survive a failed lookup.
    Status.clear(), Driver.clear(), Port.clear(), Comment.clear();
    const QString name = pp::GetPrinter().PrinterName();
    if (name.isEmpty())
        return;
    pp::QueueStatus queue;
    if (!pp::PrintSystem().Status(name, queue))
        return;
    const pp::QueueDetails details = pp::PrintSystem().Details(name);
    // A queue with several status bits set leaves Status empty while the other three texts are
    // still filled.
    Status = GetPrinterStatusText(pp::SpoolerStatus(queue));
    Driver = details.MakeAndModel;
    Port = details.Location;
    Comment = details.Description;
}

bool ShowPrinterProperties(QWidget* Parent)
{
    QPrinter* device = pp::GetPrinter().Device();
    // Raised as an exception so that a missing device stays distinct from a cancelled dialog,
    // which returns false.
    if (!device)
        throw EPrinter(QCoreApplication::translate("PrintHelpers", "There is no printer to open."));
    return GetDialogService().PrinterProperties(device, Parent);
}

TPrinterPart ReadPrinterPart()
{
    TPrinterPart part;
    part.Installed = PrinterInstalled();
    if (!part.Installed)
        return part;
    part.Printers = pp::GetPrinter().Printers();
    part.Index = pp::GetPrinter().PrinterIndex();
    // The order of the arguments matters: the driver text lands in Type and the port text in
    // Location.
    GetCurrentPrinterInfo(part.Status, part.Type, part.Location, part.Comment);
    return part;
}

// Index counts in the list that ReadPrinterPart returns. A page or status read earlier belongs to
// the former printer and has to be read again.
void SelectPrinter(int Index) { pp::GetPrinter().SetPrinterIndex(Index); }

TPrintPage CurrentPrintPage()
{
    TPrintPage page;
    // Without a printer the resolution stays 0, so a caller that divides by it must test Installed
    // first.
    if (!PrinterInstalled())
        return page;
    const pp::PageGeometry g = pp::GetPrinter().Geometry();
    page.Installed = true;
    page.Width = g.PhysicalWidth;
    page.Height = g.PhysicalHeight;
    page.OffsetLeft = g.OffsetLeft;
    page.OffsetTop = g.OffsetTop;
    // Taken from the same geometry copy as the width, so left offset, printable width and right
    // offset add up to Width.
    page.OffsetRight = g.PhysicalWidth - g.OffsetLeft - g.PrintableWidth;
    page.OffsetBottom = g.PhysicalHeight - g.OffsetTop - g.PrintableHeight;
    page.PixelsPerInchX = g.PixelsPerInchX;
    page.PixelsPerInchY = g.PixelsPerInchY;
    return page;
}

// QFontInfo reports the font really in use, while QFont itself would only repeat the requested
// name.
QString MatchedFontFamily(const QString& Family) { return QFontInfo(QFont(Family)).family(); }
