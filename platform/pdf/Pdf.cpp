/*
 * Builds a PDF in memory through libharu and hands out the finished bytes either as a file or as a
 * buffer. A caller creates a document, appends a page, then sets colours and fonts and draws;
 * drawing with no open page raises EPdfError. The state shared by these steps sits in Impl: the
 * document, the page, the current font and whether a path is still being built. libharu accepts
 * text, images and new shapes only outside a path, so those operations first discard an unpainted
 * one. Either way of closing frees the document, and page and font handles die with it.
 */
#include "platform/pdf/Pdf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <fontconfig/fontconfig.h>
#include <hpdf.h>
#include <hpdf_doc.h>
#include <hpdf_streams.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::pdf {

namespace {

// The error code is shown in hexadecimal, as libharu's own list of codes has it, and the detail in
// decimal: 0x1015 with detail 2 reads "0x1015 (detail 2)".
QString ErrorText(HPDF_STATUS error, HPDF_STATUS detail)
{
    return QStringLiteral("PDF library error 0x%1 (detail %2)").arg(QString::number(error, 16)).arg(detail);
}

// Bezier control offset of a quarter circle.
constexpr double Kappa = 0.5522847498;

} // namespace

// Asks fontconfig for the nearest font and accepts it only if it is TrueType. faceIndex is written
// only on success, so a caller should give it a starting value, as SetFont does with 0.
QString MatchFontFile(const QString& family, bool bold, bool italic, int* faceIndex)
{
    // One lock for the whole process: fontconfig's configuration is shared by every caller,
    // whichever document it works for.
    static std::mutex lock;
    std::lock_guard guard(lock);
    if (!FcInit())
        return {};
    FcPattern* pattern = FcPatternCreate();
    const QByteArray name = (family.isEmpty() ? QStringLiteral("Sans") : family).toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // The PDF library embeds TrueType outlines only.
    FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
    // Both substitutions have to run before the match: the first applies the configured aliases,
    // such as a real family for "Sans", and the second fills in the properties the pattern leaves
    // open.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    QString file;
    if (match) {
        FcChar8* path = nullptr;
        FcChar8* format = nullptr;
        int index = 0;
        // The format in the pattern is a preference, not a filter: fontconfig answers with the
        // closest font it has, which may be of another format. So the format of the match itself
        // is tested, and anything but TrueType counts as no font.
        const bool trueType = FcPatternGetString(match, FC_FONTFORMAT, 0, &format) == FcResultMatch
                              && std::strcmp(reinterpret_cast<const char*>(format), "TrueType") == 0;
        if (trueType && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
            // The path belongs to the match, so it is copied into the QString before the match is
            // destroyed below.
            file = QString::fromUtf8(reinterpret_cast<const char*>(path));
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            if (faceIndex)
                *faceIndex = index;
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return file;
}

// Everything that depends on libharu, kept out of the header. Page, Font and the handles in Fonts
// belong to Doc and must be dropped whenever Doc is freed.
struct TPDF::Impl {
    HPDF_Doc Doc = nullptr;
    HPDF_Page Page = nullptr;
    bool PageOpen = false;
    // Size in points given to each appended page; SetPageWidth and SetPageHeight change it for the
    // open page and the ones after it.
    double Width = 595.276, Height = 841.89;
    QString FileName;
    HPDF_STATUS Error = 0, Detail = 0;
    // True from the first path operator until Paint. It follows libharu's own page mode, which
    // refuses most other operations while a path is being built.
    bool PathOpen = false;
    // Current font.
    HPDF_Font Font = nullptr;
    // The key into Fonts, file path and face index joined by "#", rather than a bare path.
    QString FontFile;
    double FontSize = 10;
    int FontStyle = 0;
    double Ascent = 0.9, Descent = -0.2; // of the em
    QHash<QString, HPDF_Font> Fonts; // by file and index
    QRgb Stroke = qRgb(0, 0, 0);
    double LineWidth = 1;

    // Called by libharu with the Impl given to HPDF_New. Only the first error is kept until Check
    // clears it, since later ones are usually consequences of it.
    static void OnError(HPDF_STATUS error, HPDF_STATUS detail, void* self)
    {
        auto* d = static_cast<Impl*>(self);
        if (d->Error == 0) {
            d->Error = error;
            d->Detail = detail;
        }
    }

    // Raises the error the library reported during the last call. The handler only records
    // it: an exception must not unwind through the library's C frames.
    void Check()
    {
        if (Error == 0)
            return;
        const HPDF_STATUS error = Error, detail = Detail;
        // Both records of the error are cleared before the throw. libharu keeps its error state
        // and would go on failing later calls, so without the reset the document could not be used
        // after a caught exception.
        Error = Detail = 0;
        if (Doc)
            HPDF_ResetError(Doc);
        throw EPdfError(ErrorText(error, detail));
    }

    // Gate for the drawing operations: it gives the page only between Append and EndPage. After
    // EndPage the handle still exists, which is why PageOpen is tested too.
    HPDF_Page NeedPage()
    {
        if (!Doc)
            throw EPdfError(QStringLiteral("No PDF document is open"));
        if (!Page || !PageOpen)
            throw EPdfError(QStringLiteral("No PDF page is open"));
        return Page;
    }

    // Ends the current path by a PathMode value; an unknown mode discards the path like pmNoPaint.
    // Close matters only for stroking, where it adds the segment back to the start; filling closes
    // open outlines by itself.
    void Paint(int mode, bool close)
    {
        HPDF_Page page = NeedPage();
        switch (mode) {
        case pmFill: HPDF_Page_Fill(page); break;
        case pmStroke: close ? HPDF_Page_ClosePathStroke(page) : HPDF_Page_Stroke(page); break;
        case pmFillStroke: close ? HPDF_Page_ClosePathFillStroke(page) : HPDF_Page_FillStroke(page); break;
        default: HPDF_Page_EndPath(page); break;
        }
        PathOpen = false;
        Check();
    }

    // Width of one character in thousandths of the font size. A tab measures as a space; other
    // control characters and codes above 0xFFFF count as zero.
    double CharWidth(char32_t code) const
    {
        if (code == u'\t')
            code = u' ';
        if (code > 0xFFFF || code < 0x20)
            return 0;
        return HPDF_Font_GetUnicodeWidth(Font, HPDF_UNICODE(code));
    }

    double Width1000(QStringView text) const
    {
        double sum = 0;
        for (char32_t code : text.toUcs4())
            sum += CharWidth(code);
        return sum;
    }

    // Thousandths of the em scaled to points: a sum of 2500 at size 12 gives 2500 * 12 / 1000 = 30
    // points.
    double Advance(QStringView text) const { return Width1000(text) * FontSize / 1000.0; }

    // The lines of a text at Width, each with whether it ends its paragraph: a line break
    // ends one, a line separator (U+2028) breaks a line inside it, and words wrap.
    std::vector<std::pair<QString, bool>> Wrap(double width, const QString& text) const
    {
        if (!Font)
            throw EPdfError(QStringLiteral("No font is set"));
        QString source = text;
        // All line-break styles become a single "\n". The pair goes first, or "\r\n" would turn
        // into two breaks.
        source.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        source.replace(u'\r', u'\n');
        // One closing break ends the last paragraph and does not start another: "a\n" gives one
        // line, "a\n\n" gives "a" and an empty line, and "\n" alone gives none.
        if (source.endsWith(u'\n'))
            source.chop(1);
        std::vector<std::pair<QString, bool>> lines;
        if (source.isEmpty())
            return lines;
        // A little slack: lines wrapped by the caller's own measure stay whole.
        const double limit = width + 0.01 * FontSize;
        for (const QString& paragraph : source.split(u'\n')) {
            // The separator splits a paragraph into parts whose flag is set only on the last: "a",
            // U+2028, "b", "\n", "c" gives a (false), b (true), c (true). Justification relies on
            // that flag.
            const QStringList parts = paragraph.split(QChar::LineSeparator);
            for (int p = 0; p < parts.size(); ++p) {
                QString line;
                double lineWidth = 0;
                const QStringList words = parts[p].split(u' ');
                for (int i = 0; i < words.size(); ++i) {
                    const QString& word = words[i];
                    // Runs of spaces survive inside a line, because splitting on single spaces
                    // yields empty words that are joined again. The space at which a line wraps is
                    // dropped.
                    const QString candidate = i == 0 ? word : line + u' ' + word;
                    // The whole candidate is measured again, so the spaces between its words are
                    // counted as well.
                    const double w = Advance(candidate);
                    // The first word is taken whatever its width, so no empty line comes before an
                    // overlong word; the loop below then cuts it.
                    if (i == 0 || w <= limit) {
                        line = candidate;
                        lineWidth = w;
                    } else {
                        lines.emplace_back(line, false);
                        line = word;
                        lineWidth = Advance(word);
                    }
                    // A word wider than the line breaks between characters.
                    while (lineWidth > limit && line.size() > 1) {
                        // At least one character goes on each line, so the loop ends even when the
                        // width is zero. With characters 10 points wide and a limit of 25,
                        // "abcdef" becomes "ab", "cd" and a remainder "ef", which the next word
                        // may still join.
                        int cut = 1;
                        while (cut < line.size() && Advance(QStringView(line).left(cut + 1)) <= limit)
                            ++cut;
                        lines.emplace_back(line.left(cut), false);
                        line = line.mid(cut);
                        lineWidth = Advance(line);
                    }
                }
                // The rest of the part is always emitted, so an empty paragraph keeps its place as
                // an empty line.
                lines.emplace_back(line, p + 1 == parts.size());
            }
        }
        return lines;
    }
};

namespace {

// The text codes of a UTF-8 font are UTF-16 values. The library names its encoding map as
// the font's ToUnicode map, which maps every code to glyph 0: readers that trust it lose
// the text. An identity map over the codes replaces it.
void SetUnicodeMapOf(HPDF_Doc doc, HPDF_Font font)
{
    // A libharu font handle is a dictionary object underneath, which lets its entries be replaced
    // directly.
    auto* dict = reinterpret_cast<HPDF_Dict>(font);
    if (!HPDF_Dict_GetItem(dict, "ToUnicode", HPDF_OCLASS_DICT))
        return;
    HPDF_Dict map = HPDF_DictStream_New(doc->mmgr, doc->xref);
    if (!map)
        return;
    QByteArray text = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // A CMap section may hold at most 100 ranges, so the 256 high bytes are written in sections of
    // 100, 100 and 56.
    for (int block = 0; block < 256; block += 100) {
        const int count = std::min(100, 256 - block);
        text += QByteArray::number(count) + " beginbfrange\n";
        for (int high = block; high < block + count; ++high) {
            const QByteArray h = QByteArray::number(high, 16).rightJustified(2, '0').toUpper();
            // A range may vary only in its last byte, hence one for each high byte: 4 gives
            // "<0400> <04FF> <0400>", mapping each code to itself.
            text += "<" + h + "00> <" + h + "FF> <" + h + "00>\n";
        }
        text += "endbfrange\n";
    }
    text += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    HPDF_Stream_WriteStr(map->stream, text.constData());
    HPDF_Dict_Add(dict, "ToUnicode", map);
}

} // namespace

TPDF::TPDF() : d_(std::make_unique<Impl>()) {}

TPDF::~TPDF()
{
    if (d_->Doc)
        HPDF_Free(d_->Doc);
}

// Starts over with a fresh document; one that is still open is freed without being saved. The file
// name is only remembered here, and nothing touches the disk until CloseFile.
void TPDF::CreateNewPDF(const QString& fileName)
{
    if (d_->Doc)
        HPDF_Free(d_->Doc);
    // The old handles are cleared before HPDF_New, so if it fails the destructor does not free the
    // same document twice.
    d_->Doc = nullptr;
    d_->Page = nullptr;
    d_->PageOpen = false;
    d_->Font = nullptr;
    d_->Fonts.clear();
    pageCount_ = 0;
    d_->FileName = fileName;
    d_->Doc = HPDF_New(&Impl::OnError, d_.get());
    if (!d_->Doc)
        throw EPdfError(QStringLiteral("Cannot create a PDF document"));
    HPDF_SetCompressionMode(d_->Doc, HPDF_COMP_ALL);
    // Registers the "UTF-8" encoding that SetFont asks for by name; it has to come before any font
    // is requested.
    HPDF_UseUTFEncodings(d_->Doc);
    d_->Check();
    // No entry but those the caller sets: the library names itself as producer.
    if (d_->Doc->info)
        HPDF_Dict_RemoveElement(d_->Doc->info, "Producer");
}

void TPDF::SetDocInfo(DocInfo entry, const QString& text)
{
    if (!d_->Doc)
        throw EPdfError(QStringLiteral("No PDF document is open"));
    if (text.isEmpty())
        return;
    // Both tables are indexed by the DocInfo number and must stay in its order: Title is 5 and
    // picks the last entry of each.
    static const char* const keys[] = {"Author", "Creator", "Keywords", "Producer", "Subject", "Title"};
    static const HPDF_InfoType types[] = {HPDF_INFO_AUTHOR, HPDF_INFO_CREATOR, HPDF_INFO_KEYWORDS,
                                          HPDF_INFO_PRODUCER, HPDF_INFO_SUBJECT, HPDF_INFO_TITLE};
    const char* key = keys[int(entry)];
    // A PDF text string in UTF-16 with its byte-order mark, so every character survives;
    // the library's own setter takes C strings only.
    QByteArray bytes("\xFE\xFF", 2);
    for (QChar ch : text) {
        // High byte first, as the mark announces: U+00E9 is written as 00 E9. Characters beyond
        // U+FFFF pass through as their two surrogates.
        bytes += char(ch.unicode() >> 8);
        bytes += char(ch.unicode() & 0xFF);
    }
    // The entry is made through the setter, then its value replaced.
    HPDF_SetInfoAttr(d_->Doc, types[int(entry)], "-");
    d_->Check();
    HPDF_Dict info = d_->Doc->info;
    if (!info)
        throw EPdfError(QStringLiteral("The PDF document has no information dictionary"));
    // A binary object carries its length, so the zero bytes that UTF-16 has in plain Latin text do
    // not cut the value short.
    HPDF_Dict_Add(info, key, HPDF_Binary_New(d_->Doc->mmgr, reinterpret_cast<HPDF_BYTE*>(bytes.data()), HPDF_UINT(bytes.size())));
    d_->Check();
}

// Adds a page and makes it current at the remembered size. Calling EndPage first is not required,
// since the new page simply takes the place of the current one.
bool TPDF::Append()
{
    if (!d_->Doc)
        throw EPdfError(QStringLiteral("No PDF document is open"));
    d_->Page = HPDF_AddPage(d_->Doc);
    d_->Check();
    if (!d_->Page)
        return false;
    d_->PageOpen = true;
    d_->PathOpen = false;
    ++pageCount_;
    HPDF_Page_SetWidth(d_->Page, HPDF_REAL(d_->Width));
    HPDF_Page_SetHeight(d_->Page, HPDF_REAL(d_->Height));
    d_->Check();
    return true;
}

// Marks the page as finished so that NeedPage refuses further drawing; a path left unpainted is
// discarded first, to keep the content stream well formed.
bool TPDF::EndPage()
{
    if (!d_->PageOpen)
        return false;
    if (d_->PathOpen)
        d_->Paint(pmNoPaint, false);
    d_->PageOpen = false;
    return true;
}

void TPDF::SetPageWidth(double points)
{
    // Stored before the page is asked for, so the next Append uses the new size even if this call
    // raises because no page is open.
    d_->Width = points;
    HPDF_Page_SetWidth(d_->NeedPage(), HPDF_REAL(points));
    d_->Check();
}

void TPDF::SetPageHeight(double points)
{
    d_->Height = points;
    HPDF_Page_SetHeight(d_->NeedPage(), HPDF_REAL(points));
    d_->Check();
}

double TPDF::PageWidth() const { return d_->Width; }
double TPDF::PageHeight() const { return d_->Height; }

void TPDF::SetLineCapStyle(int style)
{
    // Any style other than 1 or 2 falls back to the butt end.
    HPDF_Page_SetLineCap(d_->NeedPage(), style == 1 ? HPDF_ROUND_END : style == 2 ? HPDF_PROJECTING_SCUARE_END : HPDF_BUTT_END);
    d_->Check();
}

void TPDF::SetColors(QRgb color)
{
    d_->Stroke = color;
    HPDF_Page_SetRGBStroke(d_->NeedPage(), qRed(color) / 255.0f, qGreen(color) / 255.0f, qBlue(color) / 255.0f);
    d_->Check();
}

void TPDF::SetFillColor(QRgb color)
{
    HPDF_Page_SetRGBFill(d_->NeedPage(), qRed(color) / 255.0f, qGreen(color) / 255.0f, qBlue(color) / 255.0f);
    d_->Check();
}

void TPDF::SetLineWidth(double width)
{
    d_->LineWidth = std::max(0.0, width);
    HPDF_Page_SetLineWidth(d_->NeedPage(), HPDF_REAL(d_->LineWidth));
    d_->Check();
}

void TPDF::MoveTo(double x, double y)
{
    HPDF_Page_MoveTo(d_->NeedPage(), HPDF_REAL(x), HPDF_REAL(y));
    d_->PathOpen = true;
    d_->Check();
}

// With no path open, the point becomes both start and end of a first segment, because PDF needs a
// current point before a line. Later calls continue from there.
void TPDF::LineTo(double x, double y)
{
    HPDF_Page page = d_->NeedPage();
    if (!d_->PathOpen)
        HPDF_Page_MoveTo(page, HPDF_REAL(x), HPDF_REAL(y));
    HPDF_Page_LineTo(page, HPDF_REAL(x), HPDF_REAL(y));
    d_->PathOpen = true;
    d_->Check();
}

// Paints what MoveTo and LineTo have built, joining the last point to the first when the mode
// strokes.
void TPDF::ClosePath(int mode)
{
    if (!d_->PathOpen)
        return;
    d_->Paint(mode, true);
}

void TPDF::Rectangle(double x, double y, double width, double height, int mode)
{
    if (d_->PathOpen)
        d_->Paint(pmNoPaint, false);
    HPDF_Page_Rectangle(d_->NeedPage(), HPDF_REAL(x), HPDF_REAL(y), HPDF_REAL(width), HPDF_REAL(height));
    d_->PathOpen = true;
    d_->Check();
    // The rectangle operator already yields a closed outline, so no closing segment is asked for.
    d_->Paint(mode, false);
}

void TPDF::RoundRectEx(double x, double y, double width, double height, double rx, double ry, int mode)
{
    // Radii are limited to half of each side so that opposite corners cannot overlap: a 100 by 20
    // box with radii of 30 gets rx 30 and ry 10. A radius of zero in either direction gives a
    // plain rectangle.
    rx = std::clamp(rx, 0.0, std::abs(width) / 2);
    ry = std::clamp(ry, 0.0, std::abs(height) / 2);
    if (rx <= 0 || ry <= 0) {
        Rectangle(x, y, width, height, mode);
        return;
    }
    if (d_->PathOpen)
        d_->Paint(pmNoPaint, false);
    HPDF_Page page = d_->NeedPage();
    // The control points lie kx and ky beyond the ends of the straight edges. With rx = 10, kx is
    // about 5.52, which leaves the control point about 4.48 short of the corner.
    const double r = x + width, t = y + height, kx = rx * Kappa, ky = ry * Kappa;
    auto f = [](double v) { return HPDF_REAL(v); };
    // The outline starts on the bottom edge after the left corner and runs counter-clockwise, a
    // straight edge and then a curve for each corner, ending where it began.
    HPDF_Page_MoveTo(page, f(x + rx), f(y));
    HPDF_Page_LineTo(page, f(r - rx), f(y));
    HPDF_Page_CurveTo(page, f(r - rx + kx), f(y), f(r), f(y + ry - ky), f(r), f(y + ry));
    HPDF_Page_LineTo(page, f(r), f(t - ry));
    HPDF_Page_CurveTo(page, f(r), f(t - ry + ky), f(r - rx + kx), f(t), f(r - rx), f(t));
    HPDF_Page_LineTo(page, f(x + rx), f(t));
    HPDF_Page_CurveTo(page, f(x + rx - kx), f(t), f(x), f(t - ry + ky), f(x), f(t - ry));
    HPDF_Page_LineTo(page, f(x), f(y + ry));
    HPDF_Page_CurveTo(page, f(x), f(y + ry - ky), f(x + rx - kx), f(y), f(x + rx), f(y));
    d_->PathOpen = true;
    d_->Check();
    d_->Paint(mode, true);
}

void TPDF::Ellipse(double x, double y, double width, double height, int mode)
{
    if (d_->PathOpen)
        d_->Paint(pmNoPaint, false);
    // libharu takes the centre and the radii, not a box: x = 10 and width = 40 become centre 30
    // and radius 20.
    HPDF_Page_Ellipse(d_->NeedPage(), HPDF_REAL(x + width / 2), HPDF_REAL(y + height / 2), HPDF_REAL(std::abs(width) / 2),
                      HPDF_REAL(std::abs(height) / 2));
    d_->PathOpen = true;
    d_->Check();
    d_->Paint(mode, true);
}

void TPDF::Triangle(double x1, double y1, double x2, double y2, double x3, double y3, int mode)
{
    if (d_->PathOpen)
        d_->Paint(pmNoPaint, false);
    HPDF_Page page = d_->NeedPage();
    HPDF_Page_MoveTo(page, HPDF_REAL(x1), HPDF_REAL(y1));
    HPDF_Page_LineTo(page, HPDF_REAL(x2), HPDF_REAL(y2));
    HPDF_Page_LineTo(page, HPDF_REAL(x3), HPDF_REAL(y3));
    d_->PathOpen = true;
    d_->Check();
    d_->Paint(mode, true);
}

// Finds the font file, loads it at most once per document and makes it current for measuring and
// writing. It needs an open document but no page.
void TPDF::SetFont(const QString& name, int style, double size, bool)
{
    if (!d_->Doc)
        throw EPdfError(QStringLiteral("No PDF document is open"));
    int index = 0;
    QString file = MatchFontFile(name, style & fsBold, style & fsItalic, &index);
    // The named family may match only a font of another format, so a generic family is tried
    // before giving up.
    if (file.isEmpty())
        file = MatchFontFile(QStringLiteral("Sans"), style & fsBold, style & fsItalic, &index);
    if (file.isEmpty())
        throw EPdfError(QStringLiteral("No TrueType font found for \"%1\"").arg(name));
    // One collection file holds several faces, so the path alone would mix them up; the index
    // tells them apart.
    const QString key = file + u'#' + QString::number(index);
    HPDF_Font font = d_->Fonts.value(key);
    if (!font) {
        const QByteArray path = QFile::encodeName(file);
        const char* fontName = file.endsWith(QLatin1String(".ttc"), Qt::CaseInsensitive)
                                   ? HPDF_LoadTTFontFromFile2(d_->Doc, path.constData(), HPDF_UINT(index), HPDF_TRUE)
                                   : HPDF_LoadTTFontFromFile(d_->Doc, path.constData(), HPDF_TRUE);
        d_->Check();
        if (!fontName)
            throw EPdfError(QStringLiteral("Cannot load the font file \"%1\"").arg(file));
        font = HPDF_GetFont(d_->Doc, fontName, "UTF-8");
        d_->Check();
        SetUnicodeMapOf(d_->Doc, font);
        d_->Check();
        // Cached only after loading, encoding and the Unicode map have all succeeded, so a failed
        // font is tried again on the next call.
        d_->Fonts.insert(key, font);
    }
    d_->Font = font;
    d_->FontFile = key;
    d_->FontSize = size > 0 ? size : 10;
    d_->FontStyle = style;
    // Font metrics come in thousandths of the em, with the descent negative: 905 and -212 give
    // 0.905 and -0.212, a line height of 1.117 times the size.
    d_->Ascent = HPDF_Font_GetAscent(font) / 1000.0;
    d_->Descent = HPDF_Font_GetDescent(font) / 1000.0;
    // A font without usable metrics would give lines no height and print them over each other, so
    // defaults making 1.1 times the size stand in.
    if (d_->Ascent - d_->Descent <= 0) {
        d_->Ascent = 0.9;
        d_->Descent = -0.2;
    }
}

QString TPDF::FontFile() const { return d_->FontFile; }

double TPDF::TextWidth(const QString& text) const
{
    if (!d_->Font)
        throw EPdfError(QStringLiteral("No font is set"));
    return d_->Advance(text);
}

double TPDF::LineHeight() const { return (d_->Ascent - d_->Descent) * d_->FontSize; }

QStringList TPDF::WrapText(double width, const QString& text) const
{
    QStringList lines;
    for (const auto& [line, last] : d_->Wrap(width, text))
        lines << line;
    return lines;
}

// Uses the same wrapping and line height as WriteFTextEx, so a measured box fits what is written:
// three lines at size 10 with a line height of 11 give 33, and an empty text gives 0.
double TPDF::GetFTextHeightEx(double width, int, const QString& text) const
{
    return WrapText(width, text).size() * LineHeight();
}

// Wraps, places each line by its own coordinates and then draws the decorations. The text takes
// the fill colour, while underline and strike-out take the stroke colour.
void TPDF::WriteFTextEx(double x, double y, double width, double height, int align, const QString& text)
{
    HPDF_Page page = d_->NeedPage();
    if (!d_->Font)
        throw EPdfError(QStringLiteral("No font is set"));
    if (d_->PathOpen)
        d_->Paint(pmNoPaint, false);
    const auto lines = d_->Wrap(width, text);
    const double size = d_->FontSize, lineHeight = LineHeight();
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, d_->Font, HPDF_REAL(size));
    d_->Check();
    struct Decoration {
        double X, Y, W;
    };
    // Collected while the text is written and drawn afterwards, because PDF allows no path inside
    // a text object.
    std::vector<Decoration> decorations;
    for (int i = 0; i < int(lines.size()); ++i) {
        const double top = y - i * lineHeight;
        // A line is written only if it fits whole: with a line height of 11 and a height of 30,
        // two lines take 22 and the third would need 33. A height of zero or less sets no limit;
        // the 0.01 absorbs rounding.
        if (height > 0 && y - top + lineHeight > height + 0.01)
            break;
        // PDF places text by its baseline: with y = 700, size 10 and ascent 0.9, the first line
        // sits at 691.
        const double baseline = top - d_->Ascent * size;
        const QString& line = lines[size_t(i)].first;
        const double w = d_->Advance(line);
        // The last line of each paragraph stays left in block alignment.
        const bool lastOfParagraph = lines[size_t(i)].second;
        // A line already as wide as the box, or one without a space, cannot be stretched and takes
        // the left-aligned path below.
        if (align == taJustify && !lastOfParagraph && line.count(u' ') > 0 && w < width) {
            const QStringList words = line.split(u' ');
            // The room left by the words alone is shared among the gaps: words totalling 170 in a
            // width of 200 with two gaps get 15 points each.
            const double gap = (width - d_->Advance(QString(line).remove(u' '))) / (words.size() - 1);
            double at = x;
            for (const QString& word : words) {
                const QByteArray utf8 = word.toUtf8();
                HPDF_Page_TextOut(page, HPDF_REAL(at), HPDF_REAL(baseline), utf8.constData());
                at += d_->Advance(word) + gap;
            }
            // Covers the full width, so the underline runs through the widened gaps as well.
            decorations.push_back({x, baseline, width});
        } else {
            double at = x;
            if (align == taRight)
                at = x + width - w;
            else if (align == taCenter)
                at = x + (width - w) / 2;
            const QByteArray utf8 = line.toUtf8();
            if (!utf8.isEmpty())
                HPDF_Page_TextOut(page, HPDF_REAL(at), HPDF_REAL(baseline), utf8.constData());
            decorations.push_back({at, baseline, w});
        }
        d_->Check();
    }
    HPDF_Page_EndText(page);
    d_->Check();
    if (d_->FontStyle & (fsUnderline | fsStrikeOut)) {
        // The saved state brings back the caller's line width once the decorations are drawn.
        HPDF_Page_GSave(page);
        HPDF_Page_SetLineWidth(page, HPDF_REAL(size * 0.06));
        for (const Decoration& dec : decorations) {
            if (dec.W <= 0)
                continue;
            if (d_->FontStyle & fsUnderline) {
                HPDF_Page_MoveTo(page, HPDF_REAL(dec.X), HPDF_REAL(dec.Y - size * 0.1));
                HPDF_Page_LineTo(page, HPDF_REAL(dec.X + dec.W), HPDF_REAL(dec.Y - size * 0.1));
            }
            if (d_->FontStyle & fsStrikeOut) {
                HPDF_Page_MoveTo(page, HPDF_REAL(dec.X), HPDF_REAL(dec.Y + size * 0.28));
                HPDF_Page_LineTo(page, HPDF_REAL(dec.X + dec.W), HPDF_REAL(dec.Y + size * 0.28));
            }
        }
        HPDF_Page_Stroke(page);
        HPDF_Page_GRestore(page);
        d_->Check();
    }
}

// The format is told from the first bytes of the data, not from a name. The picture is stretched
// to the given width and height, so keeping its proportions is up to the caller.
void TPDF::InsertImageFromBuffer(double x, double y, double width, double height, const QByteArray& data)
{
    HPDF_Page page = d_->NeedPage();
    if (d_->PathOpen)
        d_->Paint(pmNoPaint, false);
    const auto* bytes = reinterpret_cast<const HPDF_BYTE*>(data.constData());
    HPDF_Image image = nullptr;
    if (data.startsWith("\xFF\xD8"))
        image = HPDF_LoadJpegImageFromMem(d_->Doc, bytes, HPDF_UINT(data.size()));
    else if (data.startsWith("\x89PNG"))
        image = HPDF_LoadPngImageFromMem(d_->Doc, bytes, HPDF_UINT(data.size()));
    else
        throw EPdfError(QStringLiteral("The image is neither JPEG nor PNG"));
    d_->Check();
    if (!image)
        throw EPdfError(QStringLiteral("Cannot read the image"));
    HPDF_Page_DrawImage(page, image, HPDF_REAL(x), HPDF_REAL(y), HPDF_REAL(width), HPDF_REAL(height));
    d_->Check();
}

namespace {

// A failure that left no error number is reported as an I/O error, since the text for 0 would say
// that all went well.
QString SystemText(int error) { return QString::fromLocal8Bit(std::strerror(error ? error : EIO)); }

// A file written beside its target and renamed over it once all of it is on disk.
class AtomicFile {
public:
    explicit AtomicFile(const QString& target) : target_(target)
    {
        // The temporary file goes into the target's own folder because a rename replaces a file in
        // one step only within a single file system.
        QByteArray pattern = QFile::encodeName(QFileInfo(target).absolutePath() + QStringLiteral("/.")
                                               + QFileInfo(target).fileName() + QStringLiteral(".XXXXXX"));
        // mkstemp writes the chosen name over the X characters in place, so the pattern then holds
        // the real path.
        fd_ = ::mkstemp(pattern.data());
        if (fd_ < 0)
            error_ = SystemText(errno);
        else
            temp_ = pattern;
    }
    // Unless Commit succeeded, this removes the temporary file, so any early return or exception
    // cleans up. temp_ stays empty when no file was created, and then nothing is unlinked.
    ~AtomicFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!temp_.isEmpty())
            ::unlink(temp_.constData());
    }
    const QString& Error() const { return error_; }
    // Loops because a write may take only part of the data. An interrupted call is repeated, and
    // one that accepts nothing counts as a full disk. After a failure the object refuses further
    // writes.
    bool Write(const void* data, size_t size)
    {
        const char* p = static_cast<const char*>(data);
        while (size > 0 && error_.isEmpty()) {
            const ssize_t n = ::write(fd_, p, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error_ = SystemText(n < 0 ? errno : ENOSPC);
                return false;
            }
            p += n;
            size -= size_t(n);
        }
        return error_.isEmpty();
    }
    bool Commit()
    {
        if (!error_.isEmpty())
            return false;
        // mkstemp creates the file readable by its owner alone, so the usual rights are set here:
        // a mask of 022 gives 0644. The sync comes before the rename, so the target name does not
        // come to stand for data not yet on disk.
        if (::fchmod(fd_, 0666 & ~CurrentUmask()) != 0 || ::fsync(fd_) != 0) {
            error_ = SystemText(errno);
            return false;
        }
        const int fd = fd_;
        // Given up before closing, so the destructor does not close the number again, whatever
        // close returns.
        fd_ = -1;
        if (::close(fd) != 0 || ::rename(temp_.constData(), QFile::encodeName(target_).constData()) != 0) {
            error_ = SystemText(errno);
            return false;
        }
        // The temporary name is gone after the rename; clearing it keeps the destructor from
        // unlinking it.
        temp_.clear();
        return true;
    }

private:
    // The mask can be read only by setting another one, so it is put back at once.
    static mode_t CurrentUmask()
    {
        const mode_t mask = ::umask(022);
        ::umask(mask);
        return mask;
    }
    QString target_;
    QByteArray temp_;
    QString error_;
    int fd_ = -1;
};

} // namespace

namespace {

// Saves the document into libharu's memory stream and hands it on in pieces; the reason
// of the first failure, or empty.
template <class Sink>
QString StreamDocument(HPDF_Doc doc, HPDF_STATUS& error, HPDF_STATUS detail, Sink&& sink)
{
    // The handler may record an error during the save, so the recorded status is checked along
    // with the returned one.
    if (HPDF_SaveToStream(doc) != HPDF_OK || error)
        return ErrorText(error, detail);
    HPDF_ResetStream(doc);
    std::vector<HPDF_BYTE> buffer(1 << 20);
    for (;;) {
        // Goes in as the capacity and comes back as the number of bytes read, so it is set again
        // on each round.
        HPDF_UINT32 size = HPDF_UINT32(buffer.size());
        const HPDF_STATUS status = HPDF_ReadFromStream(doc, buffer.data(), &size);
        // Data is passed on before the status is looked at, because the last piece can arrive
        // together with the end-of-stream status. A document of 2.5 MiB goes out as 1, 1 and 0.5
        // MiB.
        if (size > 0) {
            QString reason = sink(buffer.data(), size_t(size));
            if (!reason.isEmpty())
                return reason;
        }
        if (status == HPDF_STREAM_EOF)
            return QString();
        if (status != HPDF_OK)
            return ErrorText(status, 0);
    }
}

} // namespace

// Frees the document and the handles that depend on it. The file name is kept for CloseFile's
// message, and the page count stays readable after closing.
void TPDF::FreeDocument()
{
    d_->Error = d_->Detail = 0;
    HPDF_Free(d_->Doc);
    d_->Doc = nullptr;
    d_->Page = nullptr;
    d_->PageOpen = false;
    d_->Font = nullptr;
    d_->Fonts.clear();
}

void TPDF::CloseFile()
{
    if (!d_->Doc)
        throw EPdfError(QStringLiteral("No PDF document is open"));
    EndPage();
    // The library writes into its memory stream; the file itself is written and checked
    // here, so a full disk or a refused folder fails the save and leaves no file.
    QString reason;
    // Opened before the document is saved, so an unusable folder is noticed first. Its destructor
    // removes the temporary file on every failing path.
    AtomicFile file(d_->FileName);
    if (!file.Error().isEmpty()) {
        reason = file.Error();
    } else {
        reason = StreamDocument(d_->Doc, d_->Error, d_->Detail, [&](const HPDF_BYTE* data, size_t size) {
            return file.Write(data, size) ? QString() : file.Error();
        });
        if (reason.isEmpty() && !file.Commit())
            reason = file.Error();
    }
    // The document is released whether or not the save worked, so a failed one cannot be retried;
    // the caller starts again with CreateNewPDF.
    FreeDocument();
    if (!reason.isEmpty())
        throw EPdfError(QStringLiteral("Cannot write \"%1\": %2").arg(d_->FileName, reason));
}

// Takes the same route as CloseFile but collects the pieces in memory; the file name is not used.
// On failure the partial bytes are dropped and EPdfError is raised.
QByteArray TPDF::CloseToBuffer()
{
    if (!d_->Doc)
        throw EPdfError(QStringLiteral("No PDF document is open"));
    EndPage();
    QByteArray out;
    const QString reason = StreamDocument(d_->Doc, d_->Error, d_->Detail, [&](const HPDF_BYTE* data, size_t size) {
        out.append(reinterpret_cast<const char*>(data), qsizetype(size));
        return QString();
    });
    FreeDocument();
    if (!reason.isEmpty())
        throw EPdfError(QStringLiteral("Cannot write the PDF document: %1").arg(reason));
    return out;
}

} // namespace platform::pdf
