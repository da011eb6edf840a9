#pragma once
// The printer object of the program over Qt's printing and CUPS: the installed printers,
// the current one with its page geometry in device pixels, its description and spooler
// status, its settings dialog, and one print job at a time.
//
// The printers are CUPS's queues as QPrinterInfo lists them, plus a "PDF file" printer
// when FOTARIUM_PDF_PRINTER names an output file: it writes every job to that file, with
// a page size, resolution and margins that tests set. Where the queues and their status
// come from is an IPrintSystem, so tests can stand in for CUPS.

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class QPainter;
class QPrinter;
class QWidget;

namespace platform::print {

// The printer that writes PDF files, listed after the system's printers.
extern const char* const PdfPrinterVariable; // "FOTARIUM_PDF_PRINTER": the output file
QString PdfPrinterName();                    // "PDF file"

// A queue as the spooler describes it.
struct QueueDetails {
    bool Listed = false;
    QString MakeAndModel;
    QString Location;
    QString Description;
};

// CUPS's printer-state (3 idle, 4 processing, 5 stopped) and printer-state-reasons.
struct QueueStatus {
    int State = 3;
    QStringList Reasons;
};

// The printers of the system and what the spooler knows of them.
class IPrintSystem {
public:
    virtual ~IPrintSystem() = default;
    virtual QStringList PrinterNames() = 0;
    // Empty when there is no default.
    virtual QString DefaultPrinterName() = 0;
    virtual QueueDetails Details(const QString& Name) = 0;
    // False when the spooler does not list the queue.
    virtual bool Status(const QString& Name, QueueStatus& Status) = 0;
};

// QPrinterInfo for the queues and their descriptions, libcups for their state. Needs a
// CUPS server only to list anything; without one the system has no printers.
class SystemPrintSystem : public IPrintSystem {
public:
    QStringList PrinterNames() override;
    QString DefaultPrinterName() override;
    QueueDetails Details(const QString& Name) override;
    bool Status(const QString& Name, QueueStatus& Status) override;
};

// The installed one (the system's until another is installed; nil: the system's again);
// answers the previous one, which the caller keeps.
IPrintSystem& PrintSystem();
IPrintSystem* SetPrintSystem(IPrintSystem* System);

// Spooler status bits (the values the status texts are kept under).
constexpr uint32_t StatusPaused = 0x1;
constexpr uint32_t StatusError = 0x2;
constexpr uint32_t StatusPaperJam = 0x8;
constexpr uint32_t StatusPaperOut = 0x10;
constexpr uint32_t StatusPaperProblem = 0x40;
constexpr uint32_t StatusOffline = 0x80;
constexpr uint32_t StatusBusy = 0x200;
constexpr uint32_t StatusPrinting = 0x400;
constexpr uint32_t StatusOutputBinFull = 0x800;
constexpr uint32_t StatusNotAvailable = 0x1000;
constexpr uint32_t StatusTonerLow = 0x20000;
constexpr uint32_t StatusNoToner = 0x40000;
constexpr uint32_t StatusUserIntervention = 0x100000;
constexpr uint32_t StatusOutOfMemory = 0x200000;
constexpr uint32_t StatusDoorOpen = 0x400000;

// The spooler bits of a CUPS state with its reasons: stopped is paused, processing is
// printing, and each known reason (its -error, -warning or -report suffix ignored) adds
// its bit.
uint32_t SpoolerStatus(const QueueStatus& Status);

// The geometry of the "PDF file" printer; margins in device pixels.
struct PdfPrinterSetup {
    QPageSize PageSize = QPageSize(QPageSize::A4);
    QPageLayout::Orientation Orientation = QPageLayout::Portrait;
    int Resolution = 600;
    QMarginsF Margins;
};
void SetPdfPrinterSetup(const PdfPrinterSetup& Setup);
PdfPrinterSetup GetPdfPrinterSetup();

// The page of the current printer in its device pixels.
struct PageGeometry {
    int PhysicalWidth = 0;
    int PhysicalHeight = 0;
    int OffsetLeft = 0; // unprintable margins
    int OffsetTop = 0;
    int PrintableWidth = 0;
    int PrintableHeight = 0;
    int PixelsPerInchX = 0;
    int PixelsPerInchY = 0;
};

class Printer {
public:
    Printer();
    ~Printer();
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    // The installed printers, read once and again after Refresh.
    QStringList Printers();
    // Reads the list again; the current printer stays when it is still listed.
    void Refresh();
    // Forgets the list and the current printer, as at start: the next use reads the list
    // and takes the default printer.
    void Reset();
    // The current printer's place in Printers(): the default one at first, else the
    // first; -1 without printers. Another index makes a fresh device for that printer.
    int PrinterIndex();
    void SetPrinterIndex(int Index);
    QString PrinterName();
    bool IsPdfPrinter();

    // The device of the current printer (null without one); its settings stay while the
    // printer stays current.
    QPrinter* Device();
    PageGeometry Geometry();

    // For the next job.
    void SetTitle(const QString& Title);
    void SetCopies(int Copies);
    // Starts a job on the current printer; false when the device cannot start.
    bool BeginDoc();
    bool Printing() const;
    // The job's painter: device pixels, origin at the printable area's top-left corner.
    QPainter* Canvas();
    bool NewPage();
    // Ends the job; what was drawn is printed.
    void EndDoc();

private:
    void MakeDevice();

    QStringList names_;
    bool listed_ = false;
    bool pdfListed_ = false;
    QString pdfFile_; // the PDF device's file and setup
    int pdfGeneration_ = 0;
    int index_ = -1;
    std::unique_ptr<QPrinter> device_;
    std::unique_ptr<QPainter> painter_;
    QString title_;
    int copies_ = 1;
};

// The program's one printer object.
Printer& GetPrinter();

// Qt's page-setup dialog on the printer's settings; true when confirmed.
bool ShowPageSetupDialog(QPrinter* Device, QWidget* Parent);

} // namespace platform::print
