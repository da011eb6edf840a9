/*
 * Writes a presentation slide by slide, with one blank layout, one master and one theme behind all
 * slides. AddSlide starts a slide as an XML document in memory, and the shape methods append to
 * its shape tree in drawing order, later shapes lying on top. Picture bytes go into the package at
 * once, while the slide itself and its relationships are written by FlushSlide when the next slide
 * starts or Close runs. Close then writes everything that depends on the number of slides, and
 * must be the last call. Most child elements have a fixed order in the schema, so the order of the
 * Add calls matters throughout.
 */
#include "platform/office/Presentation.h"

#include "platform/office/OoxmlParts.h"

#include <cmath>

namespace platform::office {

namespace {

const QString NsP = QStringLiteral("http://schemas.openxmlformats.org/presentationml/2006/main");

// DrawingML measures in whole EMU, 12700 to the point: 72 pt gives 914400, and a 0.75 pt line
// gives 9525.
QString Emu(double points) { return QString::number(std::llround(points * 12700.0)); }

void DeclareNamespaces(xml::XmlElement root)
{
    root.SetAttribute(QStringLiteral("xmlns:a"), ooxml::NsA);
    root.SetAttribute(QStringLiteral("xmlns:r"), ooxml::NsR);
    root.SetAttribute(QStringLiteral("xmlns:p"), NsP);
}

// The root's name already carries a prefix, so the declarations follow as attributes. Slides,
// layout, master and presentation all start here.
xml::XmlDocument NewPart(const QString& rootName)
{
    xml::XmlDocument doc;
    DeclareNamespaces(doc.CreateRoot(rootName));
    return doc;
}

// An empty shape tree: the group's own properties first.
xml::XmlElement ShapeTree(xml::XmlElement parent)
{
    xml::XmlElement tree = Add(Add(parent, QStringLiteral("p:cSld")), QStringLiteral("p:spTree"));
    xml::XmlElement nv = Add(tree, QStringLiteral("p:nvGrpSpPr"));
    // The group itself takes id 1, which is why shape ids on a slide start at 2.
    Add(nv, QStringLiteral("p:cNvPr"), {{"id", QStringLiteral("1")}, {"name", QString()}});
    Add(nv, QStringLiteral("p:cNvGrpSpPr"));
    Add(nv, QStringLiteral("p:nvPr"));
    // Offset and extent equal the child offset and extent, so the group neither moves nor scales
    // its shapes, and their coordinates are slide coordinates.
    xml::XmlElement grp = Add(Add(tree, QStringLiteral("p:grpSpPr")), QStringLiteral("a:xfrm"));
    Add(grp, QStringLiteral("a:off"), {{"x", QStringLiteral("0")}, {"y", QStringLiteral("0")}});
    Add(grp, QStringLiteral("a:ext"), {{"cx", QStringLiteral("0")}, {"cy", QStringLiteral("0")}});
    Add(grp, QStringLiteral("a:chOff"), {{"x", QStringLiteral("0")}, {"y", QStringLiteral("0")}});
    Add(grp, QStringLiteral("a:chExt"), {{"cx", QStringLiteral("0")}, {"cy", QStringLiteral("0")}});
    return tree;
}

// Has to be the first call on an spPr; geometry, fill and line follow in that order.
void Transform(xml::XmlElement spPr, const QRectF& rect, bool flipH = false, bool flipV = false)
{
    xml::XmlElement xfrm = Add(spPr, QStringLiteral("a:xfrm"));
    if (flipH)
        xfrm.SetAttribute(QStringLiteral("flipH"), QStringLiteral("1"));
    if (flipV)
        xfrm.SetAttribute(QStringLiteral("flipV"), QStringLiteral("1"));
    Add(xfrm, QStringLiteral("a:off"), {{"x", Emu(rect.x())}, {"y", Emu(rect.y())}});
    // An extent may not be negative, so a rectangle with negative width or height shrinks to zero
    // here and is not turned round.
    Add(xfrm, QStringLiteral("a:ext"), {{"cx", Emu(std::max(0.0, rect.width()))}, {"cy", Emu(std::max(0.0, rect.height()))}});
}

// Returns the empty list of adjustments, so that a caller can add a guide, as AddShape does for
// rounded corners.
xml::XmlElement Geometry(xml::XmlElement spPr, const QString& preset)
{
    xml::XmlElement geom = Add(spPr, QStringLiteral("a:prstGeom"), {{"prst", preset}});
    return Add(geom, QStringLiteral("a:avLst"));
}

void SolidFill(xml::XmlElement parent, QRgb color)
{
    Add(Add(parent, QStringLiteral("a:solidFill")), QStringLiteral("a:srgbClr"), {{"val", HexColor(color)}});
}

void Fill(xml::XmlElement spPr, std::optional<QRgb> fill)
{
    // No colour is written as an explicit noFill, so the shape is transparent and does not depend
    // on any inherited fill.
    if (fill)
        SolidFill(spPr, *fill);
    else
        Add(spPr, QStringLiteral("a:noFill"));
}

void Line(xml::XmlElement spPr, std::optional<Stroke> line)
{
    xml::XmlElement ln = Add(spPr, QStringLiteral("a:ln"));
    // As with Fill, the absence of a line is stated explicitly.
    if (!line) {
        Add(ln, QStringLiteral("a:noFill"));
        return;
    }
    ln.SetAttribute(QStringLiteral("w"), Emu(line->Width));
    SolidFill(ln, line->Color);
}

QString Align(TextAlign align)
{
    switch (align) {
    case TextAlign::Center: return QStringLiteral("ctr");
    case TextAlign::Right: return QStringLiteral("r");
    case TextAlign::Justify: return QStringLiteral("just");
    // Left leaves the switch for the shared return, which also gives any unlisted value a valid
    // result.
    case TextAlign::Left: break;
    }
    return QStringLiteral("l");
}

QString Anchor(TextAnchor anchor)
{
    switch (anchor) {
    case TextAnchor::Center: return QStringLiteral("ctr");
    case TextAnchor::Bottom: return QStringLiteral("b");
    case TextAnchor::Top: break;
    }
    return QStringLiteral("t");
}

// Serves runs, line breaks and paragraph ends alike, since all three take the same properties. The
// fill has to come before the fonts.
void RunProperties(xml::XmlElement rPr, const TextStyle& style)
{
    rPr.SetAttribute(QStringLiteral("lang"), QStringLiteral("de-DE"));
    // Sizes are in hundredths of a point: 10.5 pt becomes 1050.
    rPr.SetAttribute(QStringLiteral("sz"), QString::number(std::lround(style.FontSize * 100)));
    rPr.SetAttribute(QStringLiteral("b"), style.Bold ? QStringLiteral("1") : QStringLiteral("0"));
    rPr.SetAttribute(QStringLiteral("i"), style.Italic ? QStringLiteral("1") : QStringLiteral("0"));
    if (style.Underline)
        rPr.SetAttribute(QStringLiteral("u"), QStringLiteral("sng"));
    SolidFill(rPr, style.Color);
    Add(rPr, QStringLiteral("a:latin"), {{"typeface", style.FontName}});
    Add(rPr, QStringLiteral("a:cs"), {{"typeface", style.FontName}});
}

} // namespace

PresentationWriter::PresentationWriter(const QString& fileName) : package_(fileName) {}

PresentationWriter::~PresentationWriter() = default;

// The first call fixes the size for the whole presentation, as the format has only one slide size;
// the sizes given for later slides are ignored.
void PresentationWriter::AddSlide(double widthPt, double heightPt)
{
    // Must come before the counter is raised, because FlushSlide names the finished slide by the
    // current value of slides_.
    FlushSlide();
    if (slides_ == 0) {
        // The format's bounds: one inch to 56 inches.
        width_ = std::clamp(widthPt, 72.0, 4032.0);
        height_ = std::clamp(heightPt, 72.0, 4032.0);
    }
    ++slides_;
    // Shape ids need to be unique only within one slide, so counting starts again after the shape
    // tree's own id 1.
    nextId_ = 2;
    slide_ = std::make_unique<xml::XmlDocument>(NewPart(QStringLiteral("p:sld")));
    tree_ = ShapeTree(slide_->Root());
    // Can be written before any shape exists, because shapes go into tree_ and so stay ahead of
    // this element.
    Add(Add(slide_->Root(), QStringLiteral("p:clrMapOvr")), QStringLiteral("a:masterClrMapping"));
    // Relationship ids belong to a single slide, so the pictures of the previous one must not
    // carry over.
    slideMedia_.clear();
}

// Creates the shape with its non-visual properties and, except for pictures, its spPr. The kind is
// "sp" or "pic"; anything else is treated as a connector.
xml::XmlElement PresentationWriter::NewShapeTree(const QString& kind, const QString& name, xml::XmlElement& spPr)
{
    // Checked before an id is taken, so a call without a slide leaves no trace in the numbering.
    if (!slide_)
        throw EOfficeError(QStringLiteral("No slide to add a shape to"));
    const int id = nextId_++;
    xml::XmlElement shape = Add(tree_, QStringLiteral("p:") + kind);
    const QString nvName = kind == u"sp" ? QStringLiteral("p:nvSpPr")
                           : kind == u"pic" ? QStringLiteral("p:nvPicPr")
                                            : QStringLiteral("p:nvCxnSpPr");
    xml::XmlElement nv = Add(shape, nvName);
    Add(nv, QStringLiteral("p:cNvPr"), {{"id", QString::number(id)}, {"name", QStringLiteral("%1 %2").arg(name).arg(id)}});
    if (kind == u"sp")
        Add(nv, QStringLiteral("p:cNvSpPr"));
    else if (kind == u"pic")
        Add(Add(nv, QStringLiteral("p:cNvPicPr")), QStringLiteral("a:picLocks"), {{"noChangeAspect", QStringLiteral("1")}});
    else
        Add(nv, QStringLiteral("p:cNvCxnSpPr"));
    Add(nv, QStringLiteral("p:nvPr"));
    // In a picture, blipFill has to stand before spPr, so AddPicture adds spPr itself and the
    // caller's handle stays untouched.
    if (kind != u"pic")
        spPr = Add(shape, QStringLiteral("p:spPr"));
    return shape;
}

void PresentationWriter::AddTextBox(const QRectF& rect, const QString& text, const TextStyle& style,
                                    std::optional<QRgb> fill)
{
    xml::XmlElement spPr;
    xml::XmlElement shape = NewShapeTree(QStringLiteral("sp"), QStringLiteral("TextBox"), spPr);
    // Marks the shape as a text box; otherwise it would count as an ordinary rectangle containing
    // text.
    shape.FirstChild(QStringLiteral("p:nvSpPr")).FirstChild(QStringLiteral("p:cNvSpPr")).SetAttribute(QStringLiteral("txBox"), QStringLiteral("1"));
    Transform(spPr, rect);
    Geometry(spPr, QStringLiteral("rect"));
    Fill(spPr, fill);
    Line(spPr, std::nullopt);
    xml::XmlElement body = Add(shape, QStringLiteral("p:txBody"));
    // The insets are zero, so the text starts at the edge of rect and not at the format's default
    // margins.
    xml::XmlElement bodyPr = Add(body, QStringLiteral("a:bodyPr"),
                                 {{"wrap", QStringLiteral("square")}, {"lIns", QStringLiteral("0")}, {"tIns", QStringLiteral("0")},
                                  {"rIns", QStringLiteral("0")}, {"bIns", QStringLiteral("0")}, {"anchor", Anchor(style.Anchor)}});
    Add(bodyPr, QStringLiteral("a:noAutofit"));
    Add(body, QStringLiteral("a:lstStyle"));
    QString normalised = text;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // Each line feed starts a paragraph. Empty text still yields one empty string and thus one
    // paragraph, which the text body requires.
    for (const QString& paragraph : normalised.split(u'\n')) {
        xml::XmlElement p = Add(body, QStringLiteral("a:p"));
        Add(p, QStringLiteral("a:pPr"), {{"algn", Align(style.Align)}});
        // A Unicode line separator breaks the line inside the paragraph, so "a", separator, "b"
        // gives a run, a break and a run in one paragraph.
        const QStringList lines = paragraph.split(QChar(QChar::LineSeparator));
        for (int i = 0; i < lines.size(); ++i) {
            if (i > 0)
                RunProperties(Add(Add(p, QStringLiteral("a:br")), QStringLiteral("a:rPr")), style);
            // An empty line needs no run, since the break before it is already written; two
            // separators in a row therefore leave a blank line.
            if (lines[i].isEmpty())
                continue;
            xml::XmlElement r = Add(p, QStringLiteral("a:r"));
            RunProperties(Add(r, QStringLiteral("a:rPr")), style);
            Add(r, QStringLiteral("a:t"), {}, lines[i]);
        }
        // Gives an empty paragraph the height of the chosen font, as it has no run to take it
        // from.
        RunProperties(Add(p, QStringLiteral("a:endParaRPr")), style);
    }
}

void PresentationWriter::AddShape(PresetShape kind, const QRectF& rect, std::optional<QRgb> fill,
                                  std::optional<Stroke> line, double cornerPt)
{
    // Indexed by the value of kind, so the names must stay in the order of the PresetShape
    // enumerators.
    static const char* const presets[] = {"rect", "roundRect", "ellipse", "triangle", "diamond"};
    xml::XmlElement spPr;
    NewShapeTree(QStringLiteral("sp"), QStringLiteral("Shape"), spPr);
    Transform(spPr, rect);
    xml::XmlElement av = Geometry(spPr, QString::fromLatin1(presets[int(kind)]));
    if (kind == PresetShape::RoundRect) {
        // The corner as a share of the shorter side, in 1/100000.
        const double shorter = std::min(rect.width(), rect.height());
        // A 5 pt corner on a 100 by 40 pt shape gives 5 / 40 = 0.125, so 12500. Half the shorter
        // side is the most a corner can take, hence the limit of 50000, and an empty shape gets 0
        // without dividing.
        const long adj = shorter > 0 ? std::lround(std::clamp(cornerPt / shorter, 0.0, 0.5) * 100000) : 0;
        Add(av, QStringLiteral("a:gd"), {{"name", QStringLiteral("adj")}, {"fmla", QStringLiteral("val %1").arg(adj)}});
    }
    Fill(spPr, fill);
    Line(spPr, line);
}

void PresentationWriter::AddLine(const QPointF& from, const QPointF& to, const Stroke& line)
{
    xml::XmlElement spPr;
    NewShapeTree(QStringLiteral("cxnSp"), QStringLiteral("Line"), spPr);
    // The preset line runs from the top left to the bottom right of its box, so other directions
    // need flips. From (100, 50) to (20, 90) the box is at (20, 50), 80 wide and 40 high, and
    // flipH alone makes the line fall from right to left.
    const QRectF box = QRectF(from, to).normalized();
    Transform(spPr, box, to.x() < from.x(), to.y() < from.y());
    Geometry(spPr, QStringLiteral("line"));
    Line(spPr, line);
}

void PresentationWriter::AddPicture(const QRectF& rect, const QByteArray& data)
{
    // Comes first, so that unsupported data throws before any flag, counter or shape is changed.
    const PictureType type = PictureTypeOf(data);
    const QString ext = type == PictureType::Png ? QStringLiteral("png") : QStringLiteral("jpeg");
    (type == PictureType::Png ? png_ : jpeg_) = true;
    // media_ counts through the whole presentation, so pictures on different slides never share a
    // part name. The same data added twice is stored twice.
    const QString name = QStringLiteral("image%1.%2").arg(++media_).arg(ext);
    xml::XmlElement unused;
    xml::XmlElement pic = NewShapeTree(QStringLiteral("pic"), QStringLiteral("Picture"), unused);
    package_.AddData(QStringLiteral("ppt/media/") + name, data);
    // rId1 is the slide's layout, so the first picture gets rId2. The id has to be worked out
    // before the push_back below.
    const QString rid = QStringLiteral("rId%1").arg(slideMedia_.size() + 2);
    slideMedia_.push_back({rid, QStringLiteral("../media/") + name});
    xml::XmlElement blipFill = Add(pic, QStringLiteral("p:blipFill"));
    Add(blipFill, QStringLiteral("a:blip"), {{"r:embed", rid}});
    Add(Add(blipFill, QStringLiteral("a:stretch")), QStringLiteral("a:fillRect"));
    xml::XmlElement spPr = Add(pic, QStringLiteral("p:spPr"));
    Transform(spPr, rect);
    Geometry(spPr, QStringLiteral("rect"));
}

// Does nothing without an open slide, so Close may call it whatever came before.
void PresentationWriter::FlushSlide()
{
    if (!slide_)
        return;
    const QString n = QString::number(slides_);
    package_.AddXml(QStringLiteral("ppt/slides/slide%1.xml").arg(n), *slide_);
    std::vector<ooxml::Relationship> rels{
        {QStringLiteral("rId1"), QStringLiteral("slideLayout"), QStringLiteral("../slideLayouts/slideLayout1.xml")}};
    // These are the ids that AddPicture wrote into r:embed, so they must be passed on unchanged.
    for (const auto& [id, target] : slideMedia_)
        rels.push_back({id, QStringLiteral("image"), target});
    package_.AddXml(QStringLiteral("ppt/slides/_rels/slide%1.xml.rels").arg(n), ooxml::Relationships(rels));
    slide_.reset();
    // The handle pointed into the document just released, so it is cleared with it.
    tree_ = xml::XmlElement();
}

void PresentationWriter::Close()
{
    // A presentation without slides still gets an empty one of 10 by 7.5 inches, which also sets
    // width_ and height_ for the sizes below.
    if (slides_ == 0)
        AddSlide(720, 540);
    FlushSlide();

    xml::XmlDocument pres = NewPart(QStringLiteral("p:presentation"));
    xml::XmlElement root = pres.Root();
    // Master and layout ids share one range starting at 2147483648 and must differ from each
    // other, so the layout below takes the next number.
    Add(Add(root, QStringLiteral("p:sldMasterIdLst")), QStringLiteral("p:sldMasterId"),
        {{"id", QStringLiteral("2147483648")}, {"r:id", QStringLiteral("rId1")}});
    xml::XmlElement ids = Add(root, QStringLiteral("p:sldIdLst"));
    std::vector<ooxml::Relationship> rels{
        {QStringLiteral("rId1"), QStringLiteral("slideMaster"), QStringLiteral("slideMasters/slideMaster1.xml")},
        {QStringLiteral("rId2"), QStringLiteral("theme"), QStringLiteral("theme/theme1.xml")}};
    ooxml::ContentTypes types;
    // An image type is declared only if such a picture was added.
    if (png_)
        types.Defaults.push_back({QStringLiteral("png"), QStringLiteral("image/png")});
    if (jpeg_)
        types.Defaults.push_back({QStringLiteral("jpeg"), QStringLiteral("image/jpeg")});
    const QString ct = QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.");
    for (size_t i = 1; i <= slides_; ++i) {
        // rId1 and rId2 are the master and the theme, so slide 1 is rId3. The same id has to
        // appear in the slide list and in the relationships.
        const QString rid = QStringLiteral("rId%1").arg(i + 2);
        // Slide ids must be at least 256, so slide 1 gets 255 + 1.
        Add(ids, QStringLiteral("p:sldId"), {{"id", QString::number(255 + i)}, {"r:id", rid}});
        rels.push_back({rid, QStringLiteral("slide"), QStringLiteral("slides/slide%1.xml").arg(i)});
        types.Overrides.push_back({QStringLiteral("/ppt/slides/slide%1.xml").arg(i), ct + QStringLiteral("slide+xml")});
    }
    Add(root, QStringLiteral("p:sldSz"), {{"cx", Emu(width_)}, {"cy", Emu(height_)}});
    // The notes page is the slide's size turned by 90 degrees.
    Add(root, QStringLiteral("p:notesSz"), {{"cx", Emu(height_)}, {"cy", Emu(width_)}});
    package_.AddXml(QStringLiteral("ppt/presentation.xml"), pres);
    package_.AddXml(QStringLiteral("ppt/_rels/presentation.xml.rels"), ooxml::Relationships(rels));

    xml::XmlDocument master = NewPart(QStringLiteral("p:sldMaster"));
    ShapeTree(master.Root());
    // Maps the names used on slides to the colours of the theme; the values must exist in the
    // colour scheme that Theme defines.
    Add(master.Root(), QStringLiteral("p:clrMap"),
        {{"bg1", QStringLiteral("lt1")}, {"tx1", QStringLiteral("dk1")}, {"bg2", QStringLiteral("lt2")},
         {"tx2", QStringLiteral("dk2")}, {"accent1", QStringLiteral("accent1")}, {"accent2", QStringLiteral("accent2")},
         {"accent3", QStringLiteral("accent3")}, {"accent4", QStringLiteral("accent4")}, {"accent5", QStringLiteral("accent5")},
         {"accent6", QStringLiteral("accent6")}, {"hlink", QStringLiteral("hlink")}, {"folHlink", QStringLiteral("folHlink")}});
    Add(Add(master.Root(), QStringLiteral("p:sldLayoutIdLst")), QStringLiteral("p:sldLayoutId"),
        {{"id", QStringLiteral("2147483649")}, {"r:id", QStringLiteral("rId1")}});
    package_.AddXml(QStringLiteral("ppt/slideMasters/slideMaster1.xml"), master);
    package_.AddXml(QStringLiteral("ppt/slideMasters/_rels/slideMaster1.xml.rels"),
                    ooxml::Relationships({{QStringLiteral("rId1"), QStringLiteral("slideLayout"), QStringLiteral("../slideLayouts/slideLayout1.xml")},
                                          {QStringLiteral("rId2"), QStringLiteral("theme"), QStringLiteral("../theme/theme1.xml")}}));

    // Master and layout refer to each other through their relationships, and every slide points to
    // this one layout.
    xml::XmlDocument layout = NewPart(QStringLiteral("p:sldLayout"));
    layout.Root().SetAttribute(QStringLiteral("type"), QStringLiteral("blank"));
    // The name belongs on p:cSld, which is the parent of the shape tree returned here.
    ShapeTree(layout.Root()).Parent().SetAttribute(QStringLiteral("name"), QStringLiteral("Blank"));
    Add(Add(layout.Root(), QStringLiteral("p:clrMapOvr")), QStringLiteral("a:masterClrMapping"));
    package_.AddXml(QStringLiteral("ppt/slideLayouts/slideLayout1.xml"), layout);
    package_.AddXml(QStringLiteral("ppt/slideLayouts/_rels/slideLayout1.xml.rels"),
                    ooxml::Relationships({{QStringLiteral("rId1"), QStringLiteral("slideMaster"), QStringLiteral("../slideMasters/slideMaster1.xml")}}));
    package_.AddXml(QStringLiteral("ppt/theme/theme1.xml"), ooxml::Theme());

    types.Overrides.push_back({QStringLiteral("/ppt/slideMasters/slideMaster1.xml"), ct + QStringLiteral("slideMaster+xml")});
    types.Overrides.push_back({QStringLiteral("/ppt/slideLayouts/slideLayout1.xml"), ct + QStringLiteral("slideLayout+xml")});
    types.Overrides.push_back({QStringLiteral("/ppt/theme/theme1.xml"),
                               QStringLiteral("application/vnd.openxmlformats-officedocument.theme+xml")});
    // Runs after the last Override has been collected, because it writes the content types.
    ooxml::AddStandardParts(package_, types, QStringLiteral("ppt/presentation.xml"), ct + QStringLiteral("presentation.main+xml"),
                            QStringLiteral("Fotarium"));
    // Only this puts the finished file in place; if an exception occurs earlier, an existing file
    // of that name stays as it was.
    package_.Close();
}

} // namespace platform::office
