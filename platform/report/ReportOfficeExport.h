#pragma once
// The report's office exports, written by our own package writers (platform/office):
// a presentation with one slide per page (.pptx), one spreadsheet grid of all pages in a
// workbook (.xlsx) or an OpenDocument spreadsheet (.ods), an OpenDocument text document
// and an RTF document with one page per report page and every object at its place.
//
// Pictures are cut out as the PDF export cuts them, at screen resolution (96 dpi), and
// every view the formats cannot carry is a JPEG rendering at that resolution. The pictures
// of the coming pages are prepared on all cores while the pages are written in order. A
// failed or cancelled export leaves no file.

#include "platform/report/ReportExport.h"

#include <QHash>
#include <QRectF>

#include <future>
#include <memory>

namespace platform::office {
class PresentationWriter;
class TextDocumentWriter;
class RtfWriter;
}

namespace platform::report {

class MemoView;

// What an office export writes for a view: encoded picture bytes with their size in
// pixels at 96 dpi (empty for nothing).
struct OfficePicture {
    QByteArray Data;
    int PixelWidth = 0;
    int PixelHeight = 0;
    // Where a rendering goes on the page (pixels): the view's rectangle, widened across a
    // line without thickness.
    QRectF Area;
};

// The common part: which views become what, and the pictures prepared ahead.
class OfficeExportFilter : public ExportFilter {
public:
    ~OfficeExportFilter() override;
    // Threads that prepare pictures ahead: one per core for 0, none besides the writer for 1.
    int Threads = 0;

    bool Start() override;
    void StartPage(const PreparedPage& page, int index) override;
    void Finish() override;

    enum class ViewKind { Text, Line, Shape, Picture, Rendering };
    static ViewKind KindOf(const View& view);
    // A picture view's cut-out, or the JPEG rendering of any other view, at 96 dpi.
    static OfficePicture PreparePicture(const View& view);

protected:
    OfficeExportFilter() = default;
    OfficePicture TakePicture(const View& view);
    // Whether the format takes views of the kind as pictures (prepared ahead).
    virtual bool AsPicture(ViewKind kind) const { return kind == ViewKind::Picture || kind == ViewKind::Rendering; }
    bool Exported(const View& view) const { return view.Visible && (view.Printable || ExportNotPrintable); }

private:
    void PrepareAhead(int index);
    struct Pool;
    std::unique_ptr<Pool> pool_;
    QHash<const View*, std::shared_future<OfficePicture>> pictures_;
    int preparedUpTo_ = -1;
};

class TKorReportExportPowerpoint : public OfficeExportFilter {
public:
    TKorReportExportPowerpoint();
    ~TKorReportExportPowerpoint() override;
    // Kept for callers: the package names its fonts and the reader finds them.
    bool EmbedFonts = false;

    QString Description() const override { return QStringLiteral("Kor Powerpoint Export"); }
    bool Start() override;
    void StartPage(const PreparedPage& page, int index) override;
    void ExportObject(const View& view) override;
    void Finish() override;

private:
    std::unique_ptr<office::PresentationWriter> writer_;
};

// An OpenDocument text document: one page per report page with its size and margins,
// every object anchored to its page at its place.
class ReportTextDocumentExport : public OfficeExportFilter {
public:
    ReportTextDocumentExport();
    ~ReportTextDocumentExport() override;

    QString Description() const override { return QStringLiteral("OpenDocument Writer Export"); }
    bool Start() override;
    void StartPage(const PreparedPage& page, int index) override;
    void ExportObject(const View& view) override;
    void Finish() override;

private:
    std::unique_ptr<office::TextDocumentWriter> writer_;
};

// The pages on one grid (.xlsx or .ods): each page below the previous one with a page
// break, columns and rows from the distinct edges of the objects, texts as cells (merged
// over what they span), numbers as numeric cells, pictures anchored to their cells.
class ReportSpreadsheetExport : public OfficeExportFilter {
public:
    enum class Format { Xlsx, Ods };
    explicit ReportSpreadsheetExport(Format format);
    ~ReportSpreadsheetExport() override;

    QString Description() const override;
    bool Start() override;
    void StartPage(const PreparedPage& page, int index) override;
    void ExportObject(const View& view) override;
    void Finish() override;

private:
    struct Item;
    struct PageItems;
    Format format_;
    std::vector<PageItems> pages_;
    bool AsPicture(ViewKind kind) const override { return kind != ViewKind::Text; }
};

// RTF: one section per page with its size and margins, texts and pictures in frames at
// their places, frames around texts as paragraph borders; lines, shapes and every other
// view as pictures. Objects that are not printable are written too.
class ReportRtfExport : public OfficeExportFilter {
public:
    ReportRtfExport();
    ~ReportRtfExport() override;

    QString Description() const override { return QStringLiteral("RTF Export"); }
    bool Start() override;
    void StartPage(const PreparedPage& page, int index) override;
    void ExportObject(const View& view) override;
    void Finish() override;

private:
    bool AsPicture(ViewKind kind) const override { return kind != ViewKind::Text; }
    std::unique_ptr<office::RtfWriter> writer_;
};

// Registers the office exports with the preview's and the report dialog's filter list
// (extensions "rtf", "xlsx", "pptx", "odt", "ods"); a second call adds nothing.
void RegisterOfficeExportFilters();

} // namespace platform::report
