#pragma once
// The report's PDF export: texts as Unicode PDF text in the embedded TrueType font the
// engine lays them out with, lines and shapes as vector paths, pictures as embedded JPEG
// or PNG at Dpi, and every other view as a JPEG rendering at Dpi.
//
// Coordinates: report pixels at 96 per inch become points (x 72/96), y upwards from the
// page's bottom. A failed or cancelled export leaves no file.

#include "platform/report/ReportExport.h"

#include <QHash>

#include <future>
#include <memory>

namespace platform::pdf {
class TPDF;
}

namespace platform::report {

class MemoView;
class PictureView;
class ShapeView;

class TKorReportExportPDF : public ExportFilter {
public:
    TKorReportExportPDF();
    ~TKorReportExportPDF() override;

    // Document information; empty ones are not written.
    QString Author;
    QString Creator;
    QString Keywords;
    QString Producer;
    QString Subject;
    QString Title;
    int Dpi = 72; // resolution of embedded pictures and renderings
    // Kept for templates and callers: Unicode text needs its font in the file, so fonts
    // are embedded always.
    bool EmbedFonts = false;
    // Threads that prepare the pictures of the coming pages while pages are written in
    // order: one per core for 0, none besides the writer for 1.
    int Threads = 0;

    QString Description() const override { return QStringLiteral("Kor PDF Export"); }
    bool Start() override;
    void StartPage(const PreparedPage& page, int index) override;
    void ExportObject(const View& view) override;
    void Finish() override;

    // Bytes of a picture view's picture as the export embeds them, with the size in
    // pixels; for the tests and the benchmark.
    struct PictureCut {
        QByteArray Data; // JPEG or PNG; empty: nothing to embed
        int PixelWidth = 0;
        int PixelHeight = 0;
    };
    static PictureCut PreparePicture(const PictureView& view, int dpi);

private:
    void PrepareAhead(int index);
    void WriteFrame(const View& view);
    void WriteMemo(const MemoView& memo);
    void WriteShape(const ShapeView& shape);
    void WriteLine(double x1, double y1, double x2, double y2, const View& view);
    void WritePicture(const PictureView& picture);
    void WriteRendering(const View& view);
    double X(double left) const { return left * 72.0 / 96.0; }
    double Y(double top) const { return pageHeight_ - top * 72.0 / 96.0; }

    struct Pool;
    std::unique_ptr<Pool> pool_;
    QHash<const PictureView*, std::shared_future<PictureCut>> cuts_;
    int preparedUpTo_ = -1; // pages whose pictures are under way
    std::unique_ptr<pdf::TPDF> pdf_;
    bool pageOpen_ = false;
    double pageWidth_ = 0;
    double pageHeight_ = 0;
};

} // namespace platform::report
