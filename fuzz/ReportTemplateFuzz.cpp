// Feeds arbitrary bytes to the report template reader: every input must load or be refused
// with EReportError; a template that loads saves to bytes that load again and save the same,
// and prepares (within small limits) to pages or a clean error.

#include "platform/report/tests/ReportTestSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace reporttest;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv); // fonts for the memo layout
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::unique_ptr<ObjectRegistry> registry = TestRegistry();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    Report report(registry.get());
    report.ReaderLimits.MaxObjects = 2000;
    try {
        report.LoadFromBytes(bytes, QStringLiteral("fuzz.fr3"));
    } catch (const EReportError&) {
        return 0;
    }
    const QByteArray saved = report.SaveToBytes();
    Report again(registry.get());
    try {
        again.LoadFromBytes(saved);
    } catch (const EReportError& e) {
        qFatal("a saved template does not load: %s", qPrintable(e.Message()));
    }
    if (again.SaveToBytes() != saved)
        qFatal("a template does not save the same twice");
    for (const auto& page : report.Pages)
        for (const auto& band : page->Bands)
            if (band->RowCount > 200 || band->Objects.size() > 200)
                return 0;
    report.Limits.MaxPages = 20;
    report.ScriptLimits.MaxStatements = 20000;
    report.ScriptLimits.MaxCallDepth = 100;
    report.ScriptLimits.MaxStringLength = 1 << 16;
    try {
        report.PrepareReport();
        if (report.PreparedPageCount() > 0) {
            QImage image(64, 64, QImage::Format_RGB32);
            QPainter painter(&image);
            report.Prepared().Draw(0, painter, 0.05, 0.05, 0, 0);
        }
    } catch (const EReportError&) {
    }
    return 0;
}
