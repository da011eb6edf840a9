/*
 * Turns the prepared pages of a report into a plain text file or a TIFF with one image per page.
 * Both filters expect Start, then StartPage and FinishPage for each page, then Finish. The text
 * filter places the lines of memos on a grid of character cells, gathers the rows page by page and
 * writes them all in Finish. The TIFF filter draws whole pages, some ahead on worker threads, but
 * appends them in page order to a temporary file that gets the target's name only in Finish.
 */
#include "platform/report/ReportTextExport.h"

#include "platform/report/Report.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QThread>
#include <QThreadPool>

#include <tiffio.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <future>
#include <map>

namespace platform::report {

namespace {

QString CannotWrite(const QString& fileName, const QString& reason)
{
    return QStringLiteral("Cannot write \"%1\": %2").arg(fileName, reason);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Text

TextExport::TextExport() = default;
TextExport::~TextExport() = default;

bool TextExport::Start()
{
    out_.clear();
    // Lets Finish do nothing when Start has not run or the output is already finished.
    started_ = true;
    return true;
}

void TextExport::StartPage(const PreparedPage& page, int index)
{
    ExportFilter::StartPage(page, index);
    // One string per text row, rounded up and at least one: a height of 100 with rows of 15 gives
    // 7.
    grid_.assign(size_t(std::max(1.0, std::ceil(page.Height / CharHeight))), QString());
}

void TextExport::ExportObject(const View& view)
{
    const auto* memo = dynamic_cast<const MemoView*>(&view);
    if (!memo)
        return;
    const QStringList lines = memo->WrappedLines();
    // The memo's inner edge goes to the nearest cell; positions left of or above the page are
    // moved to 0.
    const int column = std::max(0, int(std::lround((memo->Left + memo->GapX) / CharWidth)));
    int row = std::max(0, int(std::lround((memo->Top + memo->GapY) / CharHeight)));
    const int columns = std::max(0, int(std::lround((memo->Width - 2 * memo->GapX) / CharWidth)));
    for (const QString& line : lines) {
        // A memo may reach below the page's height, so the grid grows with it.
        if (row >= int(grid_.size()))
            grid_.resize(size_t(row) + 1);
        int at = column;
        // In a memo 20 columns wide a line of 5 characters moves by 15 when right-aligned and by 7
        // when centred. A line wider than the memo starts at its left edge.
        if (memo->HorzAlign == HAlign::Right)
            at += std::max(0, int(columns - line.size()));
        else if (memo->HorzAlign == HAlign::Center)
            at += std::max(0, int(columns - line.size()) / 2);
        QString& text = grid_[size_t(row)];
        // The row is padded with spaces first so that the replaced range exists. Where memos
        // overlap, the later one overwrites the earlier.
        if (text.size() < at + line.size())
            text = text.leftJustified(at + line.size(), u' ');
        text.replace(at, line.size(), line);
        ++row;
    }
}

void TextExport::FinishPage(const PreparedPage&, int)
{
    for (QString& line : grid_) {
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        // Empty rows are dropped, so vertical gaps do not appear in the output and pages follow
        // each other without a separator.
        if (!line.isEmpty())
            out_ << line;
    }
    grid_.clear();
}

void TextExport::Finish()
{
    ExportFilter::Finish();
    if (!started_)
        return;
    started_ = false;
    QSaveFile file(FileName);
    QByteArray bytes = out_.join(u'\n').toUtf8();
    // The last line is ended as well, while a report without text gives an empty file.
    if (!bytes.isEmpty())
        bytes += '\n';
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EReportError(CannotWrite(FileName, file.errorString()));
}

// ---------------------------------------------------------------------------------------
// TIFF

namespace {

QImage RenderPage(const PreparedPage& page, int resolution)
{
    // Report units are 96 to the inch. At 300 dpi the scale is 3.125, and a width of 793.7 is
    // first rounded to 794, giving 2481 pixels.
    const double scale = std::max(1, resolution) / 96.0;
    // The page in whole report pixels, as the PDF export sizes it.
    const int w = std::max(1, int(std::lround(std::round(page.Width) * scale)));
    const int h = std::max(1, int(std::lround(std::round(page.Height) * scale)));
    QImage image(w, h, QImage::Format_RGB888);
    // A new QImage holds undefined pixels.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    page.Draw(painter, scale, scale, 0, 0);
    return image;
}

} // namespace

struct TiffExport::File {
    std::unique_ptr<QThreadPool> Pool;
    std::map<int, std::shared_future<QImage>> Ahead; // pages being rendered
    // Highest page index handed to the pool, whether finished or not.
    int RenderedUpTo = -1;
    TIFF* Tiff = nullptr;
    QString TempName;
    int Page = 0;
    int Pages = 0;
    // Also cleans up after an abandoned export. The jobs must end first because they read the
    // report's pages, and the TIFF is closed before its file is removed. An empty TempName means
    // there is nothing to remove.
    ~File()
    {
        if (Pool)
            Pool->waitForDone();
        if (Tiff)
            TIFFClose(Tiff);
        if (!TempName.isEmpty())
            QFile::remove(TempName);
    }
};

TiffExport::TiffExport() = default;
TiffExport::~TiffExport() = default;

bool TiffExport::Start()
{
    file_.reset();
    auto file = std::make_unique<File>();
    const QFileInfo target(FileName);
    {
        // Made in the target's folder so that the final rename stays on one volume. The block
        // closes this handle before libtiff opens the file by name.
        QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
        temp.setAutoRemove(false);
        if (!temp.open())
            throw EReportError(CannotWrite(FileName, temp.errorString()));
        file->TempName = temp.fileName();
    }
    file->Tiff = TIFFOpen(QFile::encodeName(file->TempName).constData(), "w");
    if (!file->Tiff)
        throw EReportError(CannotWrite(FileName, QString::fromLocal8Bit(std::strerror(errno ? errno : EIO))));
    file->Pages = CurrentReport() ? CurrentReport()->PreparedPageCount() : 0;
    // Threads includes the calling thread: 4 gives 3 workers, and 1 gives none, so FinishPage
    // draws each page itself. Zero or less uses the machine's ideal count.
    const int threads = Threads > 0 ? Threads - 1 : QThread::idealThreadCount();
    if (threads > 0) {
        file->Pool = std::make_unique<QThreadPool>();
        file->Pool->setMaxThreadCount(threads);
    }
    file_ = std::move(file);
    return true;
}

void TiffExport::StartPage(const PreparedPage& page, int index)
{
    ExportFilter::StartPage(page, index);
    const Report* report = CurrentReport();
    if (!file_ || !file_->Pool || !report)
        return;
    // With 3 workers, page 0 queues pages 0 to 3 and page 1 adds only page 4, which bounds the
    // images held in memory.
    const int last = std::min(report->PreparedPageCount() - 1, index + file_->Pool->maxThreadCount());
    for (int p = std::max(file_->RenderedUpTo + 1, index); p <= last; ++p) {
        // Shared because the pool's function must be copyable and a promise is not.
        auto promise = std::make_shared<std::promise<QImage>>();
        file_->Ahead.emplace(p, promise->get_future().share());
        const PreparedPage* source = &report->Prepared().Page(p);
        const int resolution = Resolution;
        file_->Pool->start([promise, source, resolution] {
            try {
                promise->set_value(RenderPage(*source, resolution));
            } catch (...) {
                // Rethrown by get() in FinishPage, on the exporting thread.
                promise->set_exception(std::current_exception());
            }
        });
        file_->RenderedUpTo = p;
    }
}

void TiffExport::FinishPage(const PreparedPage& page, int index)
{
    QImage image;
    if (auto it = file_->Ahead.find(index); it != file_->Ahead.end()) {
        const std::shared_future<QImage> future = it->second;
        file_->Ahead.erase(it);
        image = future.get();
    } else {
        image = RenderPage(page, Resolution);
    }
    const int w = image.width(), h = image.height();
    TIFF* tiff = file_->Tiff;
    // TIFFWriteDirectory starts an empty directory, so every tag is set again for each page. The
    // predictor is known only once LZW is chosen, and the strip size depends on the width and
    // sample tags before it.
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(Resolution));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(Resolution));
    TIFFSetField(tiff, TIFFTAG_PAGENUMBER, uint16_t(file_->Page), uint16_t(file_->Pages));
    for (int y = 0; y < h; ++y)
        if (TIFFWriteScanline(tiff, image.scanLine(y), uint32_t(y), 0) < 0)
            throw EReportError(CannotWrite(FileName, QString::fromLocal8Bit(std::strerror(errno ? errno : EIO))));
    if (!TIFFWriteDirectory(tiff))
        throw EReportError(CannotWrite(FileName, QString::fromLocal8Bit(std::strerror(errno ? errno : EIO))));
    ++file_->Page;
}

void TiffExport::Finish()
{
    ExportFilter::Finish();
    if (!file_)
        return;
    // Taken out of the member so that a throw below still cleans up and a second Finish does
    // nothing.
    std::unique_ptr<File> file = std::move(file_);
    if (file->Pool)
        file->Pool->waitForDone();
    errno = 0;
    const bool flushed = TIFFFlush(file->Tiff) == 1;
    // Saved because TIFFClose may change errno.
    const int error = errno;
    TIFFClose(file->Tiff);
    file->Tiff = nullptr;
    if (!flushed)
        throw EReportError(CannotWrite(FileName, QString::fromLocal8Bit(std::strerror(error ? error : EIO))));
    // QFile::rename does not overwrite an existing file.
    QFile::remove(FileName);
    if (!QFile::rename(file->TempName, FileName))
        throw EReportError(CannotWrite(FileName, QString::fromLocal8Bit(std::strerror(errno ? errno : EIO))));
    file->TempName.clear();
}

} // namespace platform::report
