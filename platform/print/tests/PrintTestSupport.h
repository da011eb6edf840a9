#pragma once
// For tests that print: a spooler of fixed queues in place of CUPS, the "PDF file" printer
// on a temporary file, and the poppler tools that judge what was written.

#include "platform/print/Printers.h"

#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QSizeF>
#include <QTemporaryDir>

namespace printtest {

// Queues as a spooler would list them.
class TFakePrintSystem : public platform::print::IPrintSystem {
public:
    struct Queue {
        platform::print::QueueDetails Details;
        bool HasStatus = true;
        platform::print::QueueStatus Status;
    };
    QStringList Names;
    QString Default;
    QMap<QString, Queue> Queues;

    QStringList PrinterNames() override { return Names; }
    QString DefaultPrinterName() override { return Default; }
    platform::print::QueueDetails Details(const QString& Name) override { return Queues.value(Name).Details; }
    bool Status(const QString& Name, platform::print::QueueStatus& Status) override
    {
        if (!Queues.contains(Name) || !Queues.value(Name).HasStatus)
            return false;
        Status = Queues.value(Name).Status;
        return true;
    }
};

// For its life: the spooler is System (no queues by default), the PDF printer writes to
// a file in a temporary folder when WithPdf, and the printer object reads its list anew.
class TScopedPrinters {
public:
    explicit TScopedPrinters(bool WithPdf, const platform::print::PdfPrinterSetup& Setup = {})
        : previous_(platform::print::SetPrintSystem(&System)), hadFile_(qEnvironmentVariableIsSet(platform::print::PdfPrinterVariable)),
          savedFile_(qgetenv(platform::print::PdfPrinterVariable)), savedSetup_(platform::print::GetPdfPrinterSetup())
    {
        if (WithPdf)
            qputenv(platform::print::PdfPrinterVariable, File().toUtf8());
        else
            qunsetenv(platform::print::PdfPrinterVariable);
        platform::print::SetPdfPrinterSetup(Setup);
        platform::print::GetPrinter().Reset();
    }
    ~TScopedPrinters()
    {
        platform::print::SetPrintSystem(previous_);
        if (hadFile_)
            qputenv(platform::print::PdfPrinterVariable, savedFile_);
        else
            qunsetenv(platform::print::PdfPrinterVariable);
        platform::print::SetPdfPrinterSetup(savedSetup_);
        platform::print::GetPrinter().Reset();
    }
    TScopedPrinters(const TScopedPrinters&) = delete;
    TScopedPrinters& operator=(const TScopedPrinters&) = delete;

    QString File() const { return dir_.filePath(QStringLiteral("print.pdf")); }
    // The printer object as at start, after System changed: it reads the list anew and
    // takes the default printer.
    void Reset() { platform::print::GetPrinter().Reset(); }

    TFakePrintSystem System;

private:
    QTemporaryDir dir_;
    platform::print::IPrintSystem* previous_;
    bool hadFile_;
    QByteArray savedFile_;
    platform::print::PdfPrinterSetup savedSetup_;
};

// The A4 page at 600 pixels per inch with margins of 100 pixels on every side.
inline platform::print::PdfPrinterSetup A4With100PixelMargins()
{
    platform::print::PdfPrinterSetup setup;
    setup.Resolution = 600;
    setup.Margins = QMarginsF(100, 100, 100, 100);
    return setup;
}

// The standard output of a tool; empty when it failed.
inline QString RunTool(const QString& Program, const QStringList& Arguments)
{
    QProcess process;
    process.start(Program, Arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// pdfinfo's "Pages:" and the first page's "Page size:" in points.
inline int PdfPageCount(const QString& File)
{
    for (const QString& line : RunTool(QStringLiteral("pdfinfo"), {File}).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Pages:")))
            return line.mid(6).trimmed().toInt();
    return -1;
}

inline QSizeF PdfPageSize(const QString& File)
{
    for (const QString& line : RunTool(QStringLiteral("pdfinfo"), {File}).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Page size:"))) {
            const QStringList parts = line.mid(10).simplified().split(QLatin1Char(' '));
            if (parts.size() >= 3)
                return QSizeF(parts.at(0).toDouble(), parts.at(2).toDouble());
        }
    return {};
}

// pdftotext of one page (layout kept).
inline QString PdfText(const QString& File, int Page)
{
    const QString page = QString::number(Page);
    return RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-f"), page, QStringLiteral("-l"), page, File, QStringLiteral("-")});
}

// One page rendered by pdftoppm at Dpi.
inline QImage PdfPageImage(const QString& File, int Page, int Dpi, const QString& Folder)
{
    const QString page = QString::number(Page);
    const QString stem = Folder + QStringLiteral("/page");
    RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(Dpi), QStringLiteral("-f"), page, QStringLiteral("-l"), page,
                                         QStringLiteral("-png"), QStringLiteral("-singlefile"), File, stem});
    return QImage(stem + QStringLiteral(".png"));
}

} // namespace printtest
