/*
 * Keeps the list of printers, the chosen one and its QPrinter, and runs one print job at a time on
 * it. The list is read on first use and the device is made on first need; choosing another printer
 * drops the device. A job runs from BeginDoc to EndDoc, and the existence of the painter is what
 * marks it as running. Queue names and states come through a replaceable print system, while the
 * setup of the PDF printer is shared by the whole program.
 */
#include "platform/print/Printers.h"

#include <QPageSetupDialog>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <cups/cups.h>

namespace platform::print {

const char* const PdfPrinterVariable = "FOTARIUM_PDF_PRINTER";

QString PdfPrinterName() { return QStringLiteral("PDF file"); }

namespace {

// Read from the environment at each call, so a changed path is seen by the next Refresh or Device.
// Unset and empty both mean that there is no PDF printer.
QString PdfOutputFile() { return qEnvironmentVariable(PdfPrinterVariable); }

// Not owned; null stands for the system's own.
IPrintSystem* installed = nullptr;

PdfPrinterSetup& PdfSetup()
{
    static PdfPrinterSetup setup;
    return setup;
}
// Raised with each new setup. A Printer remembers the value its PDF device was made with and so
// notices that the device is out of date.
int pdfSetupGeneration = 0;

// Several keywords may share a bit, as the door, cover and interlock ones do.
struct ReasonBit {
    const char* Reason;
    uint32_t Bit;
};

// CUPS's reason keywords for the spooler's conditions.
const ReasonBit Reasons[] = {
    {"paused", StatusPaused},
    {"media-jam", StatusPaperJam},
    {"media-empty", StatusPaperOut},
    {"media-needed", StatusPaperOut},
    {"media-low", StatusPaperProblem},
    {"input-tray-missing", StatusPaperProblem},
    {"offline", StatusOffline},
    {"shutdown", StatusNotAvailable},
    {"output-area-full", StatusOutputBinFull},
    {"toner-low", StatusTonerLow},
    {"marker-supply-low", StatusTonerLow},
    {"toner-empty", StatusNoToner},
    {"marker-supply-empty", StatusNoToner},
    {"door-open", StatusDoorOpen},
    {"cover-open", StatusDoorOpen},
    {"interlock-open", StatusDoorOpen},
    {"spool-area-full", StatusOutOfMemory},
    {"other", StatusError},
    {"cups-waiting-for-job-completed", StatusBusy},
};

// Removes at most one severity suffix: "media-empty-warning" becomes "media-empty", while
// "toner-low" stays as it is.
QString BaseReason(QString Reason)
{
    Reason = Reason.trimmed();
    for (const char* suffix : {"-error", "-warning", "-report"})
        if (Reason.endsWith(QLatin1String(suffix))) {
            Reason.chop(int(qstrlen(suffix)));
            break;
        }
    return Reason;
}

} // namespace

// ---- the system's printers ------------------------------------------------------------

QStringList SystemPrintSystem::PrinterNames() { return QPrinterInfo::availablePrinterNames(); }

QString SystemPrintSystem::DefaultPrinterName() { return QPrinterInfo::defaultPrinterName(); }

QueueDetails SystemPrintSystem::Details(const QString& Name)
{
    QueueDetails details;
    const QPrinterInfo info = QPrinterInfo::printerInfo(Name);
    if (info.isNull())
        return details;
    details.Listed = true;
    details.MakeAndModel = info.makeAndModel();
    details.Location = info.location();
    details.Description = info.description();
    return details;
}

bool SystemPrintSystem::Status(const QString& Name, QueueStatus& Status)
{
    const QByteArray name = Name.toUtf8();
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr);
    if (!dest)
        return false;
    // Cleared only once the queue is found, so a false answer leaves the caller's value alone. An
    // option that CUPS does not give then reads as idle or as no reasons.
    Status = QueueStatus();
    if (const char* state = cupsGetOption("printer-state", dest->num_options, dest->options))
        Status.State = QByteArray(state).toInt();
    if (const char* reasons = cupsGetOption("printer-state-reasons", dest->num_options, dest->options))
        Status.Reasons = QString::fromUtf8(reasons).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // The option strings belong to dest, so it may be freed only after they have been converted
    // above.
    cupsFreeDests(1, dest);
    return true;
}

IPrintSystem& PrintSystem()
{
    static SystemPrintSystem system;
    return installed ? *installed : system;
}

// A null answer means the system's own was in use; passing it back in restores that state.
IPrintSystem* SetPrintSystem(IPrintSystem* System)
{
    IPrintSystem* previous = installed;
    installed = System;
    return previous;
}

// State 4 with the reasons "media-low-report" and "toner-low-warning" gives 0x400 | 0x40 | 0x20000
// = 0x20440. Unknown reasons and the idle state add nothing.
uint32_t SpoolerStatus(const QueueStatus& Status)
{
    uint32_t bits = 0;
    if (Status.State == 5)
        bits |= StatusPaused;
    else if (Status.State == 4)
        bits |= StatusPrinting;
    for (const QString& reason : Status.Reasons) {
        const QString base = BaseReason(reason);
        for (const ReasonBit& known : Reasons)
            if (base == QLatin1String(known.Reason))
                bits |= known.Bit;
    }
    return bits;
}

void SetPdfPrinterSetup(const PdfPrinterSetup& Setup)
{
    PdfSetup() = Setup;
    ++pdfSetupGeneration;
}

PdfPrinterSetup GetPdfPrinterSetup() { return PdfSetup(); }

// ---- the printer object ---------------------------------------------------------------

Printer::Printer() = default;

// A job still running is ended here, while its device exists.
Printer::~Printer()
{
    if (painter_)
        EndDoc();
}

QStringList Printer::Printers()
{
    if (!listed_)
        Refresh();
    return names_;
}

void Printer::Refresh()
{
    // The current printer is remembered by name, because its place may differ in the new list.
    const QString current = index_ >= 0 && index_ < names_.size() ? names_.at(index_) : QString();
    names_ = PrintSystem().PrinterNames();
    pdfListed_ = !PdfOutputFile().isEmpty();
    // Must stay the last entry: IsPdfPrinter recognises this printer by its place, not by its
    // name.
    if (pdfListed_)
        names_.append(PdfPrinterName());
    listed_ = true;
    int index = current.isEmpty() ? -1 : int(names_.indexOf(current));
    if (index < 0) {
        index = int(names_.indexOf(PrintSystem().DefaultPrinterName()));
        if (index < 0 && !names_.isEmpty())
            index = 0;
    }
    // The second condition catches another printer at the same place. If A at 0 disappears and B
    // moves up to 0, the index is unchanged but the device is still A's.
    if (index != index_ || (device_ && names_.value(index) != current)) {
        index_ = index;
        device_.reset();
    }
}

void Printer::Reset()
{
    // The job has to end first, since its painter draws on the device that is dropped next.
    if (painter_)
        EndDoc();
    device_.reset();
    names_.clear();
    listed_ = false;
    pdfListed_ = false;
    index_ = -1;
}

int Printer::PrinterIndex()
{
    Printers();
    return index_;
}

void Printer::SetPrinterIndex(int Index)
{
    Printers();
    // An index out of range is ignored, and -1 selects no printer. Choosing the current one again
    // does nothing, which keeps its device and the settings made on it.
    if (Index < -1 || Index >= names_.size() || Index == index_)
        return;
    index_ = Index;
    device_.reset();
}

QString Printer::PrinterName() { return PrinterIndex() >= 0 ? names_.at(index_) : QString(); }

// With two queues and the PDF printer the list has 3 entries, so index 2 is the PDF one.
bool Printer::IsPdfPrinter() { return PrinterIndex() >= 0 && pdfListed_ && index_ == names_.size() - 1; }

// Needs a valid current index, which Device makes sure of before calling.
void Printer::MakeDevice()
{
    if (IsPdfPrinter()) {
        const PdfPrinterSetup& setup = PdfSetup();
        device_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        device_->setOutputFormat(QPrinter::PdfFormat);
        // File and generation are noted together with the device, for Device to compare later.
        pdfFile_ = PdfOutputFile();
        pdfGeneration_ = pdfSetupGeneration;
        device_->setOutputFileName(pdfFile_);
        device_->setResolution(setup.Resolution);
        device_->setFullPage(false);
        // Margins in points, from device pixels.
        const double toPoints = 72.0 / setup.Resolution;
        // At 600 pixels per inch the factor is 72 / 600 = 0.12, so a margin of 150 pixels becomes
        // 18 points.
        const QMarginsF margins(setup.Margins.left() * toPoints, setup.Margins.top() * toPoints,
                                setup.Margins.right() * toPoints, setup.Margins.bottom() * toPoints);
        device_->setPageLayout(QPageLayout(setup.PageSize, setup.Orientation, margins, QPageLayout::Point,
                                           QMarginsF(0, 0, 0, 0)));
    } else {
        device_ = std::make_unique<QPrinter>(QPrinterInfo::printerInfo(names_.at(index_)), QPrinter::HighResolution);
    }
}

// Makes the device on demand. An outdated PDF device is replaced only between jobs, because a
// running painter still draws on it. Callers should not keep the pointer across a change of
// printer, which destroys the device.
QPrinter* Printer::Device()
{
    if (PrinterIndex() < 0)
        return nullptr;
    // The PDF printer follows its file and setup while no job runs.
    if (device_ && !painter_ && IsPdfPrinter() && (pdfFile_ != PdfOutputFile() || pdfGeneration_ != pdfSetupGeneration))
        device_.reset();
    if (!device_)
        MakeDevice();
    return device_.get();
}

// Without a printer all values stay zero, so check before dividing by them. Paper 5000 pixels wide
// with margins of 150 on both sides gives an OffsetLeft of 150 and a PrintableWidth of 4700.
PageGeometry Printer::Geometry()
{
    PageGeometry g;
    QPrinter* device = Device();
    if (!device)
        return g;
    const QRect paper = device->paperRect(QPrinter::DevicePixel).toRect();
    const QRect page = device->pageRect(QPrinter::DevicePixel).toRect();
    g.PhysicalWidth = paper.width();
    g.PhysicalHeight = paper.height();
    g.OffsetLeft = page.left() - paper.left();
    g.OffsetTop = page.top() - paper.top();
    g.PrintableWidth = page.width();
    g.PrintableHeight = page.height();
    g.PixelsPerInchX = device->logicalDpiX();
    g.PixelsPerInchY = device->logicalDpiY();
    return g;
}

void Printer::SetTitle(const QString& Title) { title_ = Title; }

void Printer::SetCopies(int Copies) { copies_ = Copies; }

bool Printer::BeginDoc()
{
    QPrinter* device = Device();
    if (!device || painter_)
        return false;
    // Title and copies are handed over before the painter begins, as Qt does not let the copy
    // count change during a job.
    device->setDocName(title_);
    device->setCopyCount(copies_);
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(device))
        return false;
    // Stored only after a successful begin, so a failed start leaves Printing false and a later
    // attempt possible.
    painter_ = std::move(painter);
    return true;
}

bool Printer::Printing() const { return painter_ != nullptr; }

QPainter* Printer::Canvas() { return painter_.get(); }

// A painter exists only together with a device, so testing it first also guards the device access.
bool Printer::NewPage() { return painter_ && device_->newPage(); }

void Printer::EndDoc()
{
    if (!painter_)
        return;
    // Ending the painter completes the job. The device is kept, so the next job starts with the
    // same settings; a second call does nothing.
    painter_->end();
    painter_.reset();
}

Printer& GetPrinter()
{
    static Printer printer;
    return printer;
}

bool ShowPageSetupDialog(QPrinter* Device, QWidget* Parent)
{
    if (!Device)
        return false;
    // The dialog edits the given device itself, so confirmed settings last as long as that device
    // does.
    QPageSetupDialog dialog(Device, Parent);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace platform::print
