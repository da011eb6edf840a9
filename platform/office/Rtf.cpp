/*
 * Builds an RTF document in memory and writes it to disk in one go. Pages, texts and pictures
 * append their control words to body_, while fonts and colours get a number on first use in fonts_
 * and colors_. The header is put together last, in Close, because the font and colour tables are
 * complete only then, and it goes before the body. A page has to be added before the first text or
 * picture, or these throw.
 */
#include "platform/office/Rtf.h"

#include <QSaveFile>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace platform::office {

namespace {

// RTF measures in twips, twentieths of a point, and takes whole numbers: 595.5 pt becomes 11910.
QByteArray Twips(double points) { return QByteArray::number(std::lround(points * 20)); }

// RTF text: ASCII as it is, the three special characters escaped, Latin-1 letters (the
// same in code page 1252) as \'xx, everything else as \uN? with N the signed 16-bit code
// unit (readers of code pages only show the "?").
QByteArray Escape(const QString& text)
{
    QByteArray out;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\t') {
            // The space ends the control word and is swallowed by the reader; without it a
            // following letter would become part of the word.
            out += "\\tab ";
        } else if (u >= 0x20 && u < 0x80) {
            out += char(u);
        } else if (u >= 0xA0 && u <= 0xFF) {
            // From 0xA0 up the number has exactly two hex digits, as \' requires: U+00E9 becomes
            // \'e9.
            out += "\\'" + QByteArray::number(u, 16);
        } else if (u >= 0x20) {
            out += "\\u" + QByteArray::number(int(short(u))) + '?';
        }
    }
    return out;
}

// The document's default page (\paperw ...) or a section's own (\pgwsxn ...).
QByteArray PageSize(double w, double h, const PageMargins& m, bool section)
{
    const QByteArray s = section ? "sxn" : "";
    QByteArray out = (section ? "\\pgwsxn" : "\\paperw") + Twips(w) + (section ? "\\pghsxn" : "\\paperh") + Twips(h)
                     + "\\margl" + s + Twips(m.Left) + "\\margr" + s + Twips(m.Right) + "\\margt" + s + Twips(m.Top)
                     + "\\margb" + s + Twips(m.Bottom);
    if (w > h)
        out += section ? "\\lndscpsxn" : "\\landscape";
    return out;
}

} // namespace

RtfWriter::RtfWriter(const QString& fileName) : fileName_(fileName) {}

RtfWriter::~RtfWriter() = default;

// The index returned is the font's \f number. Close writes the font table in the order of this
// list, so entries may be appended but not moved or removed.
int RtfWriter::FontIndex(const QString& name)
{
    qsizetype i = fonts_.indexOf(name);
    if (i < 0) {
        fonts_ << name;
        i = fonts_.size() - 1;
    }
    return int(i);
}

int RtfWriter::ColorIndex(QRgb color)
{
    // The alpha byte is cleared, so colours that differ only in alpha share one table entry.
    color &= 0xFFFFFFu;
    auto it = std::find(colors_.begin(), colors_.end(), color);
    if (it == colors_.end()) {
        colors_.push_back(color);
        it = colors_.end() - 1;
    }
    return int(it - colors_.begin()) + 1; // 0 is the automatic colour
}

void RtfWriter::AddPage(double widthPt, double heightPt, const PageMargins& margins)
{
    // The first page's size also becomes the document default that Close writes. The \sect that
    // ends a section goes between pages, so the first page gets none.
    if (pages_ == 0) {
        firstWidth_ = widthPt;
        firstHeight_ = heightPt;
        firstMargins_ = margins;
    } else {
        body_ += "\\sect";
    }
    ++pages_;
    body_ += "\\sectd\\sbkpage" + PageSize(widthPt, heightPt, margins, true) + '\n';
}

// The position counts from the page's corner. A size of zero would mean an automatic one in RTF,
// hence the minimum of 1 pt, which also keeps the number after "\absh-" positive.
QByteArray RtfWriter::Frame(const QRectF& rect) const
{
    // Exact height (negative \absh), no text flowing around.
    return "\\pard\\plain\\pvpg\\phpg\\posx" + Twips(rect.x()) + "\\posy" + Twips(rect.y()) + "\\absw"
           + Twips(std::max(1.0, rect.width())) + "\\absh-" + Twips(std::max(1.0, rect.height())) + "\\nowrap\\dxfrtext0\\dfrmtxtx0\\dfrmtxty0";
}

void RtfWriter::AddText(const QRectF& rect, const QString& text, const TextStyle& style, std::optional<QRgb> fill,
                        const CellBorders& borders, double spaceBeforePt)
{
    if (pages_ == 0)
        throw EOfficeError(QStringLiteral("No page to add to"));
    // These properties are repeated for each paragraph of the text: neighbouring paragraphs with
    // the same frame properties are joined in one frame.
    QByteArray para = Frame(rect);
    static const char* const align[] = {"\\ql", "\\qc", "\\qr", "\\qj"};
    para += align[int(style.Align)];
    if (borders.Any()) {
        const QByteArray b = "\\brdrs\\brdrw" + Twips(borders.Line.Width) + "\\brdrcf" + QByteArray::number(ColorIndex(borders.Line.Color));
        if (borders.Top)
            para += "\\brdrt" + b;
        if (borders.Left)
            para += "\\brdrl" + b;
        if (borders.Bottom)
            para += "\\brdrb" + b;
        if (borders.Right)
            para += "\\brdrr" + b;
    }
    // \shading counts hundredths of a percent, so 10000 is a full fill; pattern and background get
    // the same colour.
    if (fill) {
        const QByteArray c = QByteArray::number(ColorIndex(*fill));
        para += "\\cbpat" + c + "\\cfpat" + c + "\\shading10000";
    }
    // \fs counts half points: 10.5 pt gives \fs21.
    QByteArray font = "\\f" + QByteArray::number(FontIndex(style.FontName)) + "\\fs" + QByteArray::number(std::lround(style.FontSize * 2))
                      + "\\cf" + QByteArray::number(ColorIndex(style.Color));
    if (style.Bold)
        font += "\\b";
    if (style.Italic)
        font += "\\i";
    if (style.Underline)
        font += "\\ul";
    if (style.StrikeOut)
        font += "\\strike";
    QString normalised = text;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QStringList paragraphs = normalised.split(u'\n');
    for (int i = 0; i < paragraphs.size(); ++i) {
        body_ += para;
        // Only the first paragraph gets the space, which moves the text down as a whole without
        // spreading its paragraphs.
        if (i == 0 && spaceBeforePt > 0)
            body_ += "\\sb" + Twips(spaceBeforePt);
        body_ += "\\sl0\\sa0{" + font + ' ';
        const QStringList lines = paragraphs[i].split(QChar(QChar::LineSeparator));
        for (int l = 0; l < lines.size(); ++l) {
            if (l > 0)
                body_ += "\\line ";
            body_ += Escape(lines[l]);
        }
        body_ += "}\\par\n";
    }
}

void RtfWriter::AddPicture(const QRectF& rect, const QByteArray& data, int pixelWidth, int pixelHeight)
{
    if (pages_ == 0)
        throw EOfficeError(QStringLiteral("No page to add to"));
    const PictureType type = PictureTypeOf(data);
    // \picw and \pich are the pixel size of the data, \picwgoal and \pichgoal the size shown, in
    // twips.
    body_ += Frame(rect) + "{\\pict" + (type == PictureType::Png ? "\\pngblip" : "\\jpegblip") + "\\picw"
             + QByteArray::number(pixelWidth) + "\\pich" + QByteArray::number(pixelHeight) + "\\picwgoal"
             + Twips(rect.width()) + "\\pichgoal" + Twips(rect.height()) + '\n';
    // Two hex digits a byte, in lines of 128 digits or 64 bytes; readers skip line breaks in
    // picture data.
    const QByteArray hex = data.toHex();
    for (qsizetype at = 0; at < hex.size(); at += 128)
        body_ += hex.mid(at, 128) + '\n';
    body_ += "}\\par\n";
}

void RtfWriter::Close()
{
    QByteArray head = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl";
    // \deff0 needs a font 0 even when no text has asked for one.
    if (fonts_.isEmpty())
        fonts_ << QStringLiteral("Arial");
    // A semicolon ends a font table entry, so it is taken out of the name.
    for (int i = 0; i < fonts_.size(); ++i)
        head += "{\\f" + QByteArray::number(i) + "\\fnil " + Escape(QString(fonts_[i]).remove(u';')) + ";}";
    // The entry before the first semicolon is empty and takes number 0, so the colours start at 1
    // as ColorIndex counts them.
    head += "}\n{\\colortbl;";
    for (QRgb c : colors_)
        head += "\\red" + QByteArray::number(qRed(c)) + "\\green" + QByteArray::number(qGreen(c)) + "\\blue"
                + QByteArray::number(qBlue(c)) + ';';
    head += "}\n{\\info{\\author Fotarium}}\n" + PageSize(firstWidth_, firstHeight_, firstMargins_, false) + '\n';
    // Without pages body_ is empty, so one empty paragraph stands in for the content.
    if (pages_ == 0)
        head += "\\sectd\\pard\\par\n";
    QSaveFile file(fileName_);
    if (!file.open(QIODevice::WriteOnly))
        throw EOfficeError(QStringLiteral("Cannot create %1: %2").arg(fileName_, file.errorString()));
    const QByteArray all = head + body_ + "}\n";
    // Cleared so that a value found after the failure doesn't stem from an earlier call; if it is
    // still 0, the file's own error text is used.
    errno = 0;
    if (file.write(all) != all.size() || !file.commit()) {
        // A short write (a full disk, a file size limit) leaves the file without a text of its own.
        const int err = errno;
        throw EOfficeError(QStringLiteral("Cannot write %1: %2")
                               .arg(fileName_, err ? QString::fromLocal8Bit(std::strerror(err)) : file.errorString()));
    }
}

} // namespace platform::office
