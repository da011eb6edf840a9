#pragma once
// The engine's simple exports: plain text laid out on a character grid, and multi-page
// TIFF pictures of the pages.

#include "platform/report/ReportExport.h"

#include <QStringList>

#include <memory>

namespace platform::report {

// Texts of the memos placed on a grid of characters by their positions (a cell of
// CharWidth x CharHeight report pixels), one grid per page, without frames and without
// empty lines, written as UTF-8.
class TextExport : public ExportFilter {
public:
    TextExport();
    ~TextExport() override;
    double CharWidth = 8;
    double CharHeight = 16;

    QString Description() const override { return QStringLiteral("Simple text file"); }
    bool Start() override;
    void StartPage(const PreparedPage& page, int index) override;
    void ExportObject(const View& view) override;
    void FinishPage(const PreparedPage& page, int index) override;
    void Finish() override;

private:
    std::vector<QString> grid_;
    QStringList out_;
    bool started_ = false;
};

// The pages rendered at Resolution dots per inch (the export resolution), 24-bit RGB with LZW, one TIFF page per
// report page. The file appears only when all of it was written.
class TiffExport : public ExportFilter {
public:
    TiffExport();
    ~TiffExport() override;
    int Resolution = 150;
    // Threads that render the coming pages while pages are written in order: one per
    // core for 0, none besides the writer for 1.
    int Threads = 0;

    QString Description() const override { return QStringLiteral("TIFF image"); }
    bool Start() override;
    void StartPage(const PreparedPage& page, int index) override;
    void ExportObject(const View&) override {}
    void FinishPage(const PreparedPage& page, int index) override;
    void Finish() override;

private:
    struct File;
    std::unique_ptr<File> file_;
};

} // namespace platform::report
