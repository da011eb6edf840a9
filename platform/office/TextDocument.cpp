/*
 * Builds an OpenDocument text file in which texts, shapes, lines and pictures sit at absolute
 * positions on pages. AddPage opens a page, and each later object is anchored to the newest page,
 * so pages are filled in order. Every object first gets its own style from GraphicStyle and then
 * its element from Anchored, tied together by the shared counter next_. Two XML trees grow in
 * memory meanwhile, one for content and one for page styles, while picture data goes straight into
 * the package. Close adds the paragraphs that produce the pages, writes both trees and finishes
 * the package, so it must come last and only once.
 */
#include "platform/office/TextDocument.h"

#include "platform/office/OdfParts.h"

#include <cmath>

namespace platform::office {

using odf::Pt;

namespace {

// Gives the value for one side of a frame. A side that is off yields an explicit none, so
// GraphicStyle can write all four sides without conditions.
QString Border(bool on, const Stroke& line)
{
    return on ? QStringLiteral("%1 solid %2").arg(Pt(line.Width), odf::Color(line.Color)) : QStringLiteral("none");
}

// The element is passed by value but acts as a handle into the tree, so the child added here
// appears under the caller's style. Bold, italic, underline and strike-out are written only when
// set; without them the style carries just font, size and colour.
void TextProperties(xml::XmlElement style, const TextStyle& text)
{
    xml::XmlElement t = Add(style, QStringLiteral("style:text-properties"),
                            {{"fo:font-family", text.FontName}, {"fo:font-size", Pt(text.FontSize)},
                             {"fo:color", odf::Color(text.Color)}});
    if (text.Bold)
        t.SetAttribute(QStringLiteral("fo:font-weight"), QStringLiteral("bold"));
    if (text.Italic)
        t.SetAttribute(QStringLiteral("fo:font-style"), QStringLiteral("italic"));
    if (text.Underline) {
        t.SetAttribute(QStringLiteral("style:text-underline-style"), QStringLiteral("solid"));
        t.SetAttribute(QStringLiteral("style:text-underline-width"), QStringLiteral("auto"));
        // The underline follows the colour of the text, so text.Color needs no second mention
        // here.
        t.SetAttribute(QStringLiteral("style:text-underline-color"), QStringLiteral("font-color"));
    }
    if (text.StrikeOut)
        t.SetAttribute(QStringLiteral("style:text-line-through-style"), QStringLiteral("solid"));
}

} // namespace

TextDocumentWriter::TextDocumentWriter(const QString& fileName, const QString& creator)
    : package_(fileName), creator_(creator)
{
    // Comes before any picture or XML part is added, since ODF expects the mimetype entry to be
    // first in the package.
    odf::StartPackage(package_, odf::TextMime);
    content_ = odf::NewDocument(QStringLiteral("office:document-content"));
    // Sections are created in the order the ODF schema lists them: automatic styles before the
    // body here, and styles, automatic styles, master styles below. The kept handles let later
    // calls append inside a section without disturbing that order.
    autos_ = Add(content_.Root(), QStringLiteral("office:automatic-styles"));
    text_ = Add(Add(content_.Root(), QStringLiteral("office:body")), QStringLiteral("office:text"));
    styles_ = odf::NewDocument(QStringLiteral("office:document-styles"));
    Add(styles_.Root(), QStringLiteral("office:styles"));
    pageLayouts_ = Add(styles_.Root(), QStringLiteral("office:automatic-styles"));
    masterStyles_ = Add(styles_.Root(), QStringLiteral("office:master-styles"));
}

// Does not call Close, so content.xml and styles.xml are added only if the caller closes the
// writer.
TextDocumentWriter::~TextDocumentWriter() = default;

// Starts a page and makes it the target of the following Add calls. Pages of equal size and
// margins share one master: for pages of kinds A, A, B, pagesMaster_ becomes Page1, Page1, Page2,
// while pageMasters_ holds two entries.
void TextDocumentWriter::AddPage(double widthPt, double heightPt, const PageMargins& m)
{
    // page_ is the 1-based number used for anchoring. It grows together with pagesMaster_, so the
    // master of page n is at index n - 1.
    ++page_;
    // The key is built from the formatted lengths, so sizes that print alike count as the same
    // layout.
    const QString key = QStringLiteral("%1 %2 %3 %4 %5 %6")
                            .arg(Pt(widthPt), Pt(heightPt), Pt(m.Left), Pt(m.Top), Pt(m.Right), Pt(m.Bottom));
    auto it = std::find_if(pageMasters_.begin(), pageMasters_.end(), [&](const auto& p) { return p.first == key; });
    QString master;
    if (it != pageMasters_.end()) {
        master = it->second;
    } else {
        const QString n = QString::number(pageMasters_.size() + 1);
        master = QStringLiteral("Page") + n;
        // The layout holds the measurements and the master page refers to it by name; paragraphs
        // can name only the master, hence the pair pmN and PageN.
        xml::XmlElement layout = Add(pageLayouts_, QStringLiteral("style:page-layout"), {{"style:name", QStringLiteral("pm") + n}});
        Add(layout, QStringLiteral("style:page-layout-properties"),
            {{"fo:page-width", Pt(widthPt)}, {"fo:page-height", Pt(heightPt)},
             {"style:print-orientation", widthPt > heightPt ? QStringLiteral("landscape") : QStringLiteral("portrait")},
             {"fo:margin-left", Pt(m.Left)}, {"fo:margin-top", Pt(m.Top)}, {"fo:margin-right", Pt(m.Right)},
             {"fo:margin-bottom", Pt(m.Bottom)}});
        Add(masterStyles_, QStringLiteral("style:master-page"),
            {{"style:name", master}, {"style:page-layout-name", QStringLiteral("pm") + n}});
        pageMasters_.push_back({key, master});
    }
    pagesMaster_ << master;
}

// Creates an element on the current page and fails if AddPage has not been called. It expects
// GraphicStyle to have advanced next_ for this object; otherwise the z-index would repeat that of
// the previous one. Since the counter only grows, later objects lie above earlier ones.
xml::XmlElement TextDocumentWriter::Anchored(const QString& element, const QString& name)
{
    if (page_ == 0)
        throw EOfficeError(QStringLiteral("No page to add to"));
    // Page-anchored objects stand in the body before the paragraphs that make the pages.
    return Add(text_, element,
               {{"draw:name", QStringLiteral("%1 %2").arg(name).arg(next_ + 1)}, {"text:anchor-type", QStringLiteral("page")},
                {"text:anchor-page-number", QString::number(page_)}, {"draw:z-index", QString::number(next_)}});
}

// Adds a style for a single object and hands its name back through styleName. Advancing next_ here
// also fixes the number for the rest of the object: when it becomes 7, the style is gr7, the
// paragraph style in AddText is P7, and Anchored gives z-index 7 and a name ending in 8.
xml::XmlElement TextDocumentWriter::GraphicStyle(std::optional<QRgb> fill, std::optional<Stroke> line,
                                                 const CellBorders& borders, TextAnchor anchor, QString& styleName)
{
    styleName = QStringLiteral("gr%1").arg(++next_);
    xml::XmlElement style = Add(autos_, QStringLiteral("style:style"),
                                {{"style:name", styleName}, {"style:family", QStringLiteral("graphic")}});
    // Indexed by the numeric value of TextAnchor, so the entries must keep the order of that enum.
    static const char* const vertical[] = {"top", "middle", "bottom"};
    // Positions are measured from the page corner rather than the margins, and run-through
    // wrapping lets objects overlap without pushing the page paragraphs away.
    xml::XmlElement p = Add(style, QStringLiteral("style:graphic-properties"),
                            {{"style:wrap", QStringLiteral("run-through")}, {"style:run-through", QStringLiteral("foreground")},
                             {"style:horizontal-pos", QStringLiteral("from-left")}, {"style:horizontal-rel", QStringLiteral("page")},
                             {"style:vertical-pos", QStringLiteral("from-top")}, {"style:vertical-rel", QStringLiteral("page")},
                             {"fo:margin-left", QStringLiteral("0pt")}, {"fo:margin-right", QStringLiteral("0pt")},
                             {"fo:margin-top", QStringLiteral("0pt")}, {"fo:margin-bottom", QStringLiteral("0pt")},
                             {"fo:padding", QStringLiteral("0pt")}, {"style:shadow", QStringLiteral("none")},
                             {"draw:textarea-vertical-align", QString::fromLatin1(vertical[int(anchor)])}});
    // The fill is given in two forms because drawing shapes read the draw attributes while text
    // frames use the fo background.
    if (fill) {
        p.SetAttribute(QStringLiteral("draw:fill"), QStringLiteral("solid"));
        p.SetAttribute(QStringLiteral("draw:fill-color"), odf::Color(*fill));
        p.SetAttribute(QStringLiteral("fo:background-color"), odf::Color(*fill));
    } else {
        p.SetAttribute(QStringLiteral("draw:fill"), QStringLiteral("none"));
        p.SetAttribute(QStringLiteral("fo:background-color"), QStringLiteral("transparent"));
    }
    if (line) {
        p.SetAttribute(QStringLiteral("draw:stroke"), QStringLiteral("solid"));
        p.SetAttribute(QStringLiteral("svg:stroke-color"), odf::Color(line->Color));
        p.SetAttribute(QStringLiteral("svg:stroke-width"), Pt(line->Width));
    } else {
        p.SetAttribute(QStringLiteral("draw:stroke"), QStringLiteral("none"));
    }
    p.SetAttribute(QStringLiteral("fo:border-top"), Border(borders.Top, borders.Line));
    p.SetAttribute(QStringLiteral("fo:border-right"), Border(borders.Right, borders.Line));
    p.SetAttribute(QStringLiteral("fo:border-bottom"), Border(borders.Bottom, borders.Line));
    p.SetAttribute(QStringLiteral("fo:border-left"), Border(borders.Left, borders.Line));
    return style;
}

// Writes position and size in points. A negative width or height becomes zero without moving the
// corner: x 10, y 20, width -5, height 8 gives a box at 10, 20 that is 0 wide and 8 high.
static void Place(xml::XmlElement e, const QRectF& rect)
{
    e.SetAttribute(QStringLiteral("svg:x"), Pt(rect.x()));
    e.SetAttribute(QStringLiteral("svg:y"), Pt(rect.y()));
    e.SetAttribute(QStringLiteral("svg:width"), Pt(std::max(0.0, rect.width())));
    e.SetAttribute(QStringLiteral("svg:height"), Pt(std::max(0.0, rect.height())));
}

// Puts the text in a frame, with newlines starting paragraphs and U+2028 breaking lines within
// one. For "a", CR LF, "b", U+2028, "c" the box holds a paragraph a, then a paragraph with b, a
// line break and c. Empty text still gives one empty paragraph.
void TextDocumentWriter::AddText(const QRectF& rect, const QString& text, const TextStyle& style,
                                 std::optional<QRgb> fill, const CellBorders& borders)
{
    QString graphic;
    GraphicStyle(fill, std::nullopt, borders, style.Anchor, graphic);
    // Must follow GraphicStyle, whose new value of next_ makes this name unique.
    const QString paragraph = QStringLiteral("P%1").arg(next_);
    xml::XmlElement ps = Add(autos_, QStringLiteral("style:style"),
                             {{"style:name", paragraph}, {"style:family", QStringLiteral("paragraph")}});
    // Indexed by the value of style.Align, so the order here must match its enum.
    static const char* const align[] = {"start", "center", "end", "justify"};
    Add(ps, QStringLiteral("style:paragraph-properties"),
        {{"fo:text-align", QString::fromLatin1(align[int(style.Align)])}, {"fo:margin-top", QStringLiteral("0pt")},
         {"fo:margin-bottom", QStringLiteral("0pt")}, {"fo:margin-left", QStringLiteral("0pt")},
         {"fo:margin-right", QStringLiteral("0pt")}});
    TextProperties(ps, style);
    xml::XmlElement frame = Anchored(QStringLiteral("draw:frame"), QStringLiteral("Text"));
    frame.SetAttribute(QStringLiteral("draw:style-name"), graphic);
    Place(frame, rect);
    xml::XmlElement box = Add(frame, QStringLiteral("draw:text-box"));
    QString normalised = text;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (const QString& para : normalised.split(u'\n')) {
        xml::XmlElement p = Add(box, QStringLiteral("text:p"), {{"text:style-name", paragraph}});
        const QStringList lines = para.split(QChar(QChar::LineSeparator));
        // Text nodes and line breaks in order: the XML layer adds elements only, so each
        // line is a span.
        for (int i = 0; i < lines.size(); ++i) {
            // The break goes before every line but the first, even when the line is empty, so
            // consecutive separators keep their blank lines.
            if (i > 0)
                Add(p, QStringLiteral("text:line-break"));
            if (!lines[i].isEmpty())
                Add(p, QStringLiteral("text:span"), {}, lines[i]);
        }
    }
}

void TextDocumentWriter::AddShape(PresetShape shape, const QRectF& rect, std::optional<QRgb> fill,
                                  std::optional<Stroke> line, double cornerPt)
{
    QString graphic;
    GraphicStyle(fill, line, CellBorders(), TextAnchor::Top, graphic);
    // Stays empty until a case creates the element, so a new PresetShape value needs its own case
    // here.
    xml::XmlElement e;
    switch (shape) {
    case PresetShape::Rect:
    case PresetShape::RoundRect:
        e = Anchored(QStringLiteral("draw:rect"), QStringLiteral("Shape"));
        if (shape == PresetShape::RoundRect)
            e.SetAttribute(QStringLiteral("draw:corner-radius"), Pt(cornerPt));
        break;
    case PresetShape::Ellipse: e = Anchored(QStringLiteral("draw:ellipse"), QStringLiteral("Shape")); break;
    case PresetShape::Triangle:
    case PresetShape::Diamond:
        e = Anchored(QStringLiteral("draw:polygon"), QStringLiteral("Shape"));
        // The points below are in thousandths of the box, with y growing downwards, and are
        // stretched to the rectangle set by Place. In a box 200 by 100, the diamond's corner
        // 1000,500 lands at 200,50, the middle of the right edge.
        e.SetAttribute(QStringLiteral("svg:viewBox"), QStringLiteral("0 0 1000 1000"));
        e.SetAttribute(QStringLiteral("draw:points"), shape == PresetShape::Triangle
                                                          ? QStringLiteral("1000,1000 0,1000 500,0")
                                                          : QStringLiteral("500,0 1000,500 500,1000 0,500"));
        break;
    }
    e.SetAttribute(QStringLiteral("draw:style-name"), graphic);
    Place(e, rect);
}

// A line is stored by its two end points instead of a box, so Place is not used and it may run in
// any direction.
void TextDocumentWriter::AddLine(const QPointF& from, const QPointF& to, const Stroke& line)
{
    QString graphic;
    GraphicStyle(std::nullopt, line, CellBorders(), TextAnchor::Top, graphic);
    xml::XmlElement e = Anchored(QStringLiteral("draw:line"), QStringLiteral("Line"));
    e.SetAttribute(QStringLiteral("draw:style-name"), graphic);
    e.SetAttribute(QStringLiteral("svg:x1"), Pt(from.x()));
    e.SetAttribute(QStringLiteral("svg:y1"), Pt(from.y()));
    e.SetAttribute(QStringLiteral("svg:x2"), Pt(to.x()));
    e.SetAttribute(QStringLiteral("svg:y2"), Pt(to.y()));
}

void TextDocumentWriter::AddPicture(const QRectF& rect, const QByteArray& data, const CellBorders& borders)
{
    const PictureType type = PictureTypeOf(data);
    // The number is taken before the name is appended to pictures_, so the first picture is
    // image1. Whatever is not PNG gets the jpeg ending.
    const QString name = QStringLiteral("Pictures/image%1.%2")
                             .arg(pictures_.size() + 1)
                             .arg(type == PictureType::Png ? QStringLiteral("png") : QStringLiteral("jpeg"));
    package_.AddData(name, data);
    // Kept for FinishPackage, which receives the full list at Close.
    pictures_ << name;
    QString graphic;
    GraphicStyle(std::nullopt, std::nullopt, borders, TextAnchor::Top, graphic);
    xml::XmlElement frame = Anchored(QStringLiteral("draw:frame"), QStringLiteral("Picture"));
    frame.SetAttribute(QStringLiteral("draw:style-name"), graphic);
    Place(frame, rect);
    Add(frame, QStringLiteral("draw:image"),
        {{"xlink:href", name}, {"xlink:type", QStringLiteral("simple")}, {"xlink:show", QStringLiteral("embed")},
         {"xlink:actuate", QStringLiteral("onLoad")}});
}

void TextDocumentWriter::Close()
{
    // A document without pages gets one, in the same default size as the SpreadsheetWriter paper,
    // so the body has at least one paragraph.
    if (page_ == 0)
        AddPage(595.5, 842.25, PageMargins());
    // One empty paragraph per page, each starting its page with the page's own master.
    for (int i = 0; i < pagesMaster_.size(); ++i) {
        // The Pg prefix keeps these names apart from the P styles of AddText, which belong to the
        // same family.
        const QString name = QStringLiteral("Pg%1").arg(i + 1);
        xml::XmlElement ps = Add(autos_, QStringLiteral("style:style"),
                                 {{"style:name", name}, {"style:family", QStringLiteral("paragraph")},
                                  {"style:master-page-name", pagesMaster_[i]}});
        xml::XmlElement pp = Add(ps, QStringLiteral("style:paragraph-properties"),
                                 {{"fo:margin-top", QStringLiteral("0pt")}, {"fo:margin-bottom", QStringLiteral("0pt")}});
        // The first paragraph already stands on page one, so only the following ones need a break.
        if (i > 0)
            pp.SetAttribute(QStringLiteral("fo:break-before"), QStringLiteral("page"));
        // The tiny font keeps the otherwise empty paragraph from taking up noticeable height on
        // its page.
        Add(ps, QStringLiteral("style:text-properties"), {{"fo:font-size", QStringLiteral("1pt")}});
        Add(text_, QStringLiteral("text:p"), {{"text:style-name", name}});
    }
    package_.AddXml(QStringLiteral("content.xml"), content_);
    package_.AddXml(QStringLiteral("styles.xml"), styles_);
    odf::FinishPackage(package_, odf::TextMime, creator_, pictures_);
    package_.Close();
}

} // namespace platform::office
