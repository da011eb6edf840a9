#pragma once
// What the print dialogs share: the printer functions over the program's printer object
// (the current printer's page geometry, its spooler information and settings dialog), the
// photo and paper format tables, and the printer status texts. The report and photobook
// modules use the same printer functions.

#include "common/base/XClasses.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class QComboBox;
class QWidget;

// The printer could not be opened for its settings.
class EPrinter : public Exception {
public:
    using Exception::Exception;
};

// A photo or paper format; sizes in tenths of a millimetre. Paper code 256 is a
// user-defined size.
struct TPhoto {
    uint8_t Id;
    const char* Name;
    int PaperCode;
    int Width;
    int Height;
};
using TPaper = TPhoto;

constexpr int PhotoFormatCount = 15;
constexpr int PaperFormatCount = 17;
constexpr uint8_t PhotoFormatCustom = 0;
constexpr uint8_t PhotoFormatWholePage = 14;
extern const TPhoto PhotoFormats[PhotoFormatCount]; // the long side is the width
extern const TPaper PaperFormats[PaperFormatCount]; // the short side is the width
// The row of a photo format id; null for an unknown id.
const TPhoto* FindPhotoFormat(int Id);
// The names translated, each with its id as the item's data.
void FillPhotoFormatList(QComboBox* Strings);

// The text of a spooler status that holds exactly one known bit (0 is "Ready"); empty for
// any other value.
QString GetPrinterStatusText(uint32_t Status);

// The current printer of the program's printer object.
bool PrinterInstalled();
int GetPrinterPhysicalWidth();
int GetPrinterPhysicalHeight();
int GetPrinterOffsetLeft();
int GetPrinterOffsetTop();
int GetPrinterOffsetRight();
int GetPrinterOffsetBottom();
int GetPrinterPixelsPerInchX();
int GetPrinterPixelsPerInchY();
// Status text, driver ("Type:"), port ("Location:") and comment of the current printer;
// four empty texts when the spooler does not list it.
void GetCurrentPrinterInfo(QString& Status, QString& Driver, QString& Port, QString& Comment);
// The current printer's settings dialog through the dialog service; true when confirmed.
// Raises EPrinter when there is no printer to open.
bool ShowPrinterProperties(QWidget* Parent);

// What the printer part of a print dialog shows: the installed printers with the current
// one and its four texts (all empty without a printer).
struct TPrinterPart {
    bool Installed = false;
    QStringList Printers;
    int Index = -1;
    QString Status;
    QString Type;
    QString Location;
    QString Comment;
};
TPrinterPart ReadPrinterPart();
// Makes the listed printer at Index the current one.
void SelectPrinter(int Index);

// The page of the current printer in device pixels, as the layouts take it.
struct TPrintPage {
    bool Installed = false;
    int Width = 210; // 210 x 297 without a printer
    int Height = 297;
    int OffsetLeft = 0;
    int OffsetTop = 0;
    int OffsetRight = 0;
    int OffsetBottom = 0;
    int PixelsPerInchX = 0;
    int PixelsPerInchY = 0;
};
TPrintPage CurrentPrintPage();

// The family the named font resolves to here (fontconfig's match): the pages' "Arial".
QString MatchedFontFamily(const QString& Family);
