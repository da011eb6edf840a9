/*
 * Turns a design document into pages of texts and graphics and draws them to a preview, a
 * page-sized picture, a batch of pictures or a printer. Handlers found by element name attach
 * pages, texts, graphics and layers to the page or graphic being parsed, while click actions are
 * handed back to their parent. The drawing paths meet in RenderPageTo, whose context carries the
 * canvas, the mode and the source of dynamic texts and pictures, so the same walk can also just
 * ask for them. Lengths become pixels during parsing, so the page format has to be set before
 * Execute.
 */
#include "modules/photobook/design/OvdProcessor.h"

#include "common/graphics/KorGraphicFilters.h"
#include "modules/frame/ItemRunner.h"
#include "modules/photobook/design/SourceProcessors.h"
#include "platform/print/Printers.h"
#include "platform/xml/XmlDom.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace gp = platform::imaging;
using platform::xml::XmlElement;

namespace {

// Rounded up, without turning 96.00000000001 into 97.
int CeilPixels(double v)
{
    // The small tolerance swallows conversion noise, while a real fraction still counts: 96.2
    // gives 97.
    return int(std::ceil(v - 1e-7));
}

// Half to even, as the design templates were measured with.
int RoundPixels(double v)
{
    // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    return int(std::nearbyint(v));
}

QString Attr(const XmlElement& e, const char* name)
{
    return e.Attribute(QLatin1String(name));
}

bool Has(const XmlElement& e, const char* name)
{
    return e.HasAttribute(QLatin1String(name));
}

// Gives 1 for the second name and 2 for the third; anything else, the first name and a missing
// attribute included, is 0. The comparison is exact, so case matters.
uint8_t Alignment(const QString& v, const char* a, const char* b, const char* c)
{
    if (v == QLatin1String(b))
        return 1;
    if (v == QLatin1String(c))
        return 2;
    Q_UNUSED(a);
    return 0;
}

constexpr uint64_t MaxDecodedPixels = 400'000'000ull;

// What the processor itself answers: its events on the main thread.
class TDirectSources : public TOVDRenderContext::TSources {
public:
    explicit TDirectSources(TCustomOVDProcessor& P) : p_(P) {}
    // The handler works on a copy of the expression. Unless it sets handled, the result is empty,
    // so an unanswered dynamic text draws nothing rather than its raw expression.
    QString DynamicText(const TOVDText& T, const QString& Value) override
    {
        QString text = Value;
        bool handled = false;
        if (p_.OnExternalText)
            p_.OnExternalText(text, T.TextType, T.FuncType, T.FuncParams, handled);
        return handled ? text : QString();
    }
    std::unique_ptr<TKorGraphic> Graphic(const QString& Source, int W, int H) override
    {
        return p_.GetExternalGraphic(Source, W, H);
    }

private:
    TCustomOVDProcessor& p_;
};

// The size is part of the key because a picture is loaded for the box it fills: one source drawn
// in two sizes makes two entries. Masks are asked for with -1 by -1 and so never share an entry
// with a drawn picture.
struct TGraphicKey {
    QString Source;
    int Width, Height;
    bool operator<(const TGraphicKey& o) const
    {
        return std::tie(Source, Width, Height) < std::tie(o.Source, o.Width, o.Height);
    }
};

// What one page needs, asked for on the main thread before it is drawn elsewhere.
struct TPreparedPage {
    // Keyed by the address of the content object, so the entries hold only while the parsed pages
    // stay alive.
    std::map<const TOVDText*, QString> Texts;
    // An empty maker is a valid entry and means that no picture was found; its layer stays empty.
    std::map<TGraphicKey, TGraphicMaker> Graphics;
};

// Serves the dry walk of RenderPages: texts are answered at once and kept, pictures are only
// noted. The notes stay in drawing order and may contain duplicates, which RenderPages drops.
class TRecordingSources : public TOVDRenderContext::TSources {
public:
    TRecordingSources(TDirectSources& Direct, TPreparedPage& Page) : direct_(Direct), page_(Page) {}
    QString DynamicText(const TOVDText& T, const QString& Value) override
    {
        QString text = direct_.DynamicText(T, Value);
        page_.Texts[&T] = text;
        return text;
    }
    std::unique_ptr<TKorGraphic> Graphic(const QString& Source, int W, int H) override
    {
        requests.push_back({Source, W, H});
        // No picture is needed here, because the dry walk has no canvas and asks for the masks
        // without looking at the answer.
        return nullptr;
    }
    std::vector<TGraphicKey> requests;

private:
    TDirectSources& direct_;
    TPreparedPage& page_;
};

// Answers from what the dry walk collected and raises no events, so a job can use it away from the
// main thread.
class TPreparedSources : public TOVDRenderContext::TSources {
public:
    explicit TPreparedSources(const TPreparedPage& Page) : page_(Page) {}
    QString DynamicText(const TOVDText& T, const QString&) override
    {
        auto it = page_.Texts.find(&T);
        return it == page_.Texts.end() ? QString() : it->second;
    }
    std::unique_ptr<TKorGraphic> Graphic(const QString& Source, int W, int H) override
    {
        // The lookup is exact in width and height. The dry walk must therefore use the same
        // preview flag and scales as the drawing, or the picture is not found and the layer stays
        // empty.
        auto it = page_.Graphics.find({Source, W, H});
        if (it == page_.Graphics.end() || !it->second)
            return nullptr;
        try {
            // The maker runs here, in the job, so decoding a file or cloning a picture does not
            // hold up the main thread.
            return it->second();
        } catch (...) {
            return nullptr; // a picture that cannot be made leaves its layer empty
        }
    }

private:
    const TPreparedPage& page_;
};

void FillRect(TKorCanvas* canvas, const TKorBrush& brush, const TGPRectF& r)
{
    // Three sides are enough for a fill; the edge from the lower left corner back to the start is
    // not added.
    TKorGraphicsPath path;
    path.AddLine(r.X, r.Y, r.X + r.Width, r.Y);
    path.AddLine(r.X + r.Width, r.Y, r.X + r.Width, r.Y + r.Height);
    path.AddLine(r.X + r.Width, r.Y + r.Height, r.X, r.Y + r.Height);
    canvas->FillPath(&brush, &path);
}

void Line(TKorCanvas* canvas, TGPColor color, float width, float x1, float y1, float x2, float y2)
{
    auto pen = TKorPen::CreateWithColor(color, width, gp::UnitPixel);
    TKorGraphicsPath path;
    path.AddLine(x1, y1, x2, y2);
    canvas->DrawPath(pen.get(), &path);
}

} // namespace

// ---------------------------------------------------------------------------------------

TCustomOVDProcessor::TCustomOVDProcessor()
{
    // Maps element names to the methods that parse them. Dispatch skips an element that is not in
    // this table, together with its children.
    handlers_.reserve(99);
    handlers_.insert(QStringLiteral("orvelina-design"), &TCustomOVDProcessor::ParseChildren);
    handlers_.insert(QStringLiteral("text"), &TCustomOVDProcessor::ParseText);
    handlers_.insert(QStringLiteral("graphic"), &TCustomOVDProcessor::ParseGraphic);
    handlers_.insert(QStringLiteral("layer"), &TCustomOVDProcessor::ParseLayer);
    handlers_.insert(QStringLiteral("on-click"), &TCustomOVDProcessor::ParseOnClick);
    handlers_.insert(QStringLiteral("show"), &TCustomOVDProcessor::ParseShow);
    handlers_.insert(QStringLiteral("page"), &TCustomOVDProcessor::ParsePage);
    handlers_.insert(QStringLiteral("page-break"), &TCustomOVDProcessor::ParsePageBreak);
    ComputePreview();
}

TCustomOVDProcessor::~TCustomOVDProcessor() = default;

// Takes an index from 0, unlike SetCurrentPage, which counts from 1; null outside the list.
TOVDPage* TCustomOVDProcessor::GetPage(int Index) const
{
    return Index >= 0 && size_t(Index) < pages_.size() ? pages_[size_t(Index)].get() : nullptr;
}

TOVDPage* TCustomOVDProcessor::FindPage(const QString& Id) const
{
    return pageMap_.value(Id, nullptr);
}

void TCustomOVDProcessor::SetCurrentPage(int Number)
{
    // A number outside 1 to the page count is ignored, and setting the current page again raises
    // no event.
    if (Number == currentPage_ || Number < 1 || Number > GetPageCount())
        return;
    currentPage_ = Number;
    DoCurrentPageChanged();
}

void TCustomOVDProcessor::DoCurrentPageChanged()
{
    if (OnCurrentPageChanged)
        OnCurrentPageChanged();
}

double TCustomOVDProcessor::ScreenResolution()
{
    // Screens exist only under a GUI application; a console program, or a call before any
    // application object exists, gets 96.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* s = QGuiApplication::primaryScreen())
            return s->logicalDotsPerInch();
    return 96;
}

double TCustomOVDProcessor::GetResolutionX() const
{
    return ScreenResolution();
}

double TCustomOVDProcessor::GetResolutionY() const
{
    return ScreenResolution();
}

// Goes through metres: the value times the length of the source unit, divided by that of the
// target. At 96 dpi, 25.4 mm to pixels is 25.4 * 0.001 / (0.0254 / 96) = 96.
double TCustomOVDProcessor::ConvertUnits(int FromUnit, int ToUnit, int Axis, double Value) const
{
    if (FromUnit == ToUnit)
        return Value;
    auto length = [&](int unit) {
        switch (unit) {
        case uMillimetre: return 0.001;
        case uCentimetre: return 0.01;
        case uInch: return 0.0254;
        case uPoint: return 0.0003527778;
        case uPica: return 0.004233333;
        default: {
            // The length of a pixel depends on the axis, since a device may have different
            // horizontal and vertical resolutions.
            double res = Axis == axHorizontal ? GetResolutionX() : GetResolutionY();
            // Guards the division below against a processor that reports no resolution.
            if (res <= 0)
                res = ScreenResolution();
            return 0.0254 / res * (ToUnit == uEm ? 10 : 1);
        }
        }
    };
    return Value * length(FromUnit) / length(ToUnit);
}

double TCustomOVDProcessor::ConvertLength(const QString& Text, int ToUnit, int Axis) const
{
    const TOVDLength l = ParseLength(Text);
    return ConvertUnits(l.Unit, ToUnit, Axis, l.Value);
}

int TCustomOVDProcessor::UnitToPixels(int Unit, int Axis) const
{
    // Rounded up, so a unit never becomes 0 pixels at a positive resolution: at 96 dpi a point is
    // 1.33 pixels and gives 2, while an inch gives exactly 96.
    return CeilPixels(ConvertUnits(Unit, uPixel, Axis, 1));
}

// ---------------------------------------------------------------------------------------
// Geometry

void TCustomOVDProcessor::SetPageSize(int Width, int Height)
{
    // Returning early keeps the preview and its cached page; a real change discards both.
    if (Width == pageWidth_ && Height == pageHeight_)
        return;
    pageWidth_ = Width;
    pageHeight_ = Height;
    ComputePreview();
}

void TCustomOVDProcessor::SetPreviewSize(int Width, int Height)
{
    if (Width <= 0 || Height <= 0)
        return;
    previewArea_ = QSize(Width, Height);
    ComputePreview();
}

// Fits the page into the preview area with its proportions kept, and replaces the preview picture.
// For a page of 2100 x 2970 in an area of 400 x 400, the width ratio 0.1905 would need a height of
// 566, so the height ratio 0.1347 is used and gives 283 x 400.
void TCustomOVDProcessor::ComputePreview()
{
    // With an unusable size the old preview and scales stay as they were.
    const QSize p = previewArea_;
    if (p.width() <= 0 || p.height() <= 0 || pageWidth_ <= 0 || pageHeight_ <= 0)
        return;
    const double d = double(p.width()) / pageWidth_;
    int w, h;
    if (p.height() >= pageHeight_ * d) {
        w = RoundPixels(pageWidth_ * d);
        h = RoundPixels(pageHeight_ * d);
    } else {
        const double g = double(p.height()) / pageHeight_;
        w = RoundPixels(pageWidth_ * g);
        h = RoundPixels(pageHeight_ * g);
    }
    // A very narrow page could round to 0 pixels, and the picture needs at least one in each
    // direction.
    w = std::max(w, 1);
    h = std::max(h, 1);
    // A canvas left over may still draw on the old picture, so it goes before that picture is
    // replaced.
    canvas_.reset();
    preview_ = NewPicture(w, h);
    // The new picture is blank, so no page may count as already drawn on it.
    lastPreview_ = -1;
    // Taken from the rounded size and not from the ratio, so that the page's far edges land
    // exactly on the picture's: 283 / 2100 across and 400 / 2970 down in the example above.
    previewScaleX_ = double(w) / pageWidth_;
    previewScaleY_ = double(h) / pageHeight_;
}

QSize TCustomOVDProcessor::GetPreviewSize() const
{
    return preview_ ? QSize(preview_->GetWidth(), preview_->GetHeight()) : QSize(0, 0);
}

std::unique_ptr<TKorGraphic> TCustomOVDProcessor::NewPicture(int Width, int Height) const
{
    // The format has no alpha channel, so those who draw on the picture first clear it to opaque
    // white.
    return TKorGraphic::CreateNew(Width, Height, gp::PixelFormat24bppRGB);
}

// Maps page pixels to canvas pixels. The base class scales for the preview only; the print
// processor overrides this to add margins and the fit to the paper.
TGPRectF TCustomOVDProcessor::TransformRect(const TOVDRenderContext& Ctx, const QRect& R) const
{
    TGPRectF f{float(R.x()), float(R.y()), float(R.width()), float(R.height())};
    if (Ctx.Previewing) {
        f.X = float(f.X * previewScaleX_);
        f.Width = float(f.Width * previewScaleX_);
        f.Y = float(f.Y * previewScaleY_);
        f.Height = float(f.Height * previewScaleY_);
    }
    return f;
}

double TCustomOVDProcessor::SizeScale(const TOVDRenderContext& Ctx) const
{
    // One factor for line widths and letter heights, taken from the vertical scale; the two
    // preview scales differ only by rounding.
    return Ctx.Previewing ? previewScaleY_ : 1.0;
}

// ---------------------------------------------------------------------------------------
// Parsing

int TCustomOVDProcessor::Execute()
{
    if (!processor_)
        return 0;
    try {
        processor_->Process();
        if (!processor_->Active())
            return 0;
        const XmlElement root = processor_->DocumentElement();
        if (!root)
            return 0;
        return ParseDesign(root) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void TCustomOVDProcessor::ClearPages()
{
    // These pointers, the map and the cached preview all refer to pages by address or index, so
    // they are reset together with the list that owns the pages.
    parsingPage_ = nullptr;
    parsingGraphic_ = nullptr;
    lastPreview_ = -1;
    pageMap_.clear();
    pages_.clear();
}

bool TCustomOVDProcessor::ParseDesign(const XmlElement& Element)
{
    // The old pages go first, so one processor can parse several designs in turn.
    ClearPages();
    bool ok = true;
    try {
        Dispatch(Element, nullptr);
    } catch (...) {
        ok = false;
    }
    // Cleared on success and on failure alike, so that no later call attaches content to a page of
    // a finished parse.
    parsingPage_ = nullptr;
    parsingGraphic_ = nullptr;
    return ok;
}

// Calls the handler for an element. A result comes back only where the caller has to take
// ownership, as with on-click and show; pages, texts, graphics and layers store themselves and
// return null.
std::unique_ptr<TOVDContent> TCustomOVDProcessor::Dispatch(const XmlElement& Element, TOVDContent* Owner)
{
    const THandler h = handlers_.value(Element.Name(), nullptr);
    if (!h)
        return nullptr;
    return (this->*h)(Element, Owner);
}

std::unique_ptr<TOVDContent> TCustomOVDProcessor::ParseChildren(const XmlElement& E, TOVDContent*)
{
    // The null owner marks pages at this level as having no enclosing page. A text or graphic that
    // comes before the first page is dropped by its handler.
    for (XmlElement c = E.FirstChild(); c; c = c.NextSibling())
        Dispatch(c, nullptr);
    return nullptr;
}

// Reads a length attribute in pixels, rounded up: "2.5mm" at 96 dpi is 9.45 and gives 10. The
// default stands in for a missing attribute, for "auto" and for an unreadable value, but not for
// an explicit "0px".
int TCustomOVDProcessor::Length(const XmlElement& E, const char* Name, int Axis, int Default) const
{
    const TOVDLength l = ParseLength(Attr(E, Name));
    if (l.Unit == uNone)
        return Default;
    return CeilPixels(ConvertUnits(l.Unit, uPixel, Axis, l.Value));
}

void TCustomOVDProcessor::ReadBox(const XmlElement& E, TOVDContent& C) const
{
    C.Top = Length(E, "top", axVertical, 0);
    C.Left = Length(E, "left", axHorizontal, 0);
    C.Height = Length(E, "height", axVertical, 0);
    C.Width = Length(E, "width", axHorizontal, 0);
}

void TCustomOVDProcessor::ReadBorder(const XmlElement& E, TOVDBorder& B) const
{
    // The common width is read once per axis, because the same millimetres can be different pixel
    // counts across and down. Each side then falls back to the value of its own axis.
    const int v = Length(E, "border-width", axVertical, 0);
    const int h = Length(E, "border-width", axHorizontal, 0);
    B.Top.Width = Length(E, "border-top-width", axVertical, v);
    B.Bottom.Width = Length(E, "border-bottom-width", axVertical, v);
    B.Left.Width = Length(E, "border-left-width", axHorizontal, h);
    B.Right.Width = Length(E, "border-right-width", axHorizontal, h);
    const TGPColor all = ParseColor(Attr(E, "border-color"), 0xFF000000);
    // A side without its own attribute takes the common colour, which is black by default. An
    // attribute that is present but empty or unknown gives a transparent side instead.
    auto side = [&](const char* name) { return Has(E, name) ? ParseColor(Attr(E, name), 0x00FFFFFF) : all; };
    B.Top.Color = side("border-top-color");
    B.Left.Color = side("border-left-color");
    B.Right.Color = side("border-right-color");
    B.Bottom.Color = side("border-bottom-color");
}

void TCustomOVDProcessor::ReadSides(const XmlElement& E, const char* Prefix, TOVDSides& S) const
{
    // Prefix is "margin" or "padding": the plain attribute sets all four sides, and one such as
    // "margin-top" overrides its own side. The joined names are temporaries that live until the
    // call they are passed to returns.
    const QByteArray p(Prefix);
    const int v = Length(E, p.constData(), axVertical, 0);
    const int h = Length(E, p.constData(), axHorizontal, 0);
    S.Top = Length(E, (p + "-top").constData(), axVertical, v);
    S.Bottom = Length(E, (p + "-bottom").constData(), axVertical, v);
    S.Left = Length(E, (p + "-left").constData(), axHorizontal, h);
    S.Right = Length(E, (p + "-right").constData(), axHorizontal, h);
}

std::unique_ptr<TOVDContent> TCustomOVDProcessor::ParsePage(const XmlElement& E, TOVDContent* Owner)
{
    auto page = std::make_unique<TOVDPage>(this);
    TOVDPage* p = page.get();
    p->Id = Attr(E, "id");
    p->ParentId = Attr(E, "parent");
    // An explicit parent wins; otherwise a nested page takes the id of the page around it, which
    // is complete by then because a page settles its id before its children are parsed.
    if (p->ParentId.isEmpty() && Owner && Owner->Kind == okPage)
        p->ParentId = static_cast<TOVDPage*>(Owner)->Id;
    // Stored before the children are parsed, so an enclosing page comes before its nested ones.
    // The raw pointer stays valid while nested pages grow the list, since the list holds pointers
    // and not the pages themselves.
    pages_.push_back(std::move(page));
    // A page without an id is named by its index: the third page becomes "2".
    if (p->Id.isEmpty())
        p->Id = QString::number(pages_.size() - 1);
    parsingPage_ = p;
    // With a duplicate id the later page replaces the earlier one in the map, so FindPage returns
    // the later; both stay in the list and are drawn.
    pageMap_.insert(p->Id, p);
    bool ok = false;
    p->Level = Attr(E, "level").toInt(&ok);
    if (!ok)
        p->Level = 0;
    p->Title = Attr(E, "title");
    const QString o = Attr(E, "orientation");
    p->Orientation = o == QLatin1String("portrait") ? 1 : o == QLatin1String("landscape") ? 2 : 0;
    for (XmlElement c = E.FirstChild(); c; c = c.NextSibling()) {
        // Nested pages do not move the page that later siblings land on.
        parsingPage_ = p;
        Dispatch(c, p);
    }
    return nullptr;
}

// The text belongs to the current page whatever element encloses it, so the owner passed in is
// ignored.
std::unique_ptr<TOVDContent> TCustomOVDProcessor::ParseText(const XmlElement& E, TOVDContent*)
{
    if (!parsingPage_)
        return nullptr;
    TOVDPage* page = parsingPage_;
    auto owned = std::make_unique<TOVDText>(page);
    TOVDText& t = *owned;
    // Stored before its attributes are read. If a malformed colour raises an exception, the page
    // keeps the text as far as it was filled.
    page->Contents.push_back(std::move(owned));
    t.StyleClass = Attr(E, "class");
    t.Style = Attr(E, "style");
    ReadBox(E, t);
    t.Value = Attr(E, "value");
    // Both fallbacks have alpha 0, so without a readable colour the background is transparent.
    t.BackgroundColor = Has(E, "background-color") ? ParseColor(Attr(E, "background-color"), 0x00FFFFFF) : 0;
    ReadBorder(E, t.Border);
    ReadSides(E, "margin", t.Margin);
    ReadSides(E, "padding", t.Padding);
    t.HorizontalAlign = Alignment(Attr(E, "align-horizontal"), "left", "center", "right");
    t.VerticalAlign = Alignment(Attr(E, "align-vertical"), "top", "middle", "bottom");
    t.Name = Attr(E, "name");
    t.TextType = Attr(E, "type") == QLatin1String("dynamic") ? ttDynamic : ttStatic;
    const QString family = Attr(E, "font-family");
    if (!family.isEmpty())
        t.Font.Family = family;
    const TOVDLength size = ParseLength(Attr(E, "font-size"));
    t.Font.Size = size.Unit == uNone ? 0 : RoundPixels(ConvertUnits(size.Unit, uPixel, axVertical, size.Value));
    // A missing, unreadable or vanishingly small size becomes 10 points, which is 13.33 and so 13
    // pixels at 96 dpi.
    if (t.Font.Size == 0)
        t.Font.Size = RoundPixels(ConvertUnits(uPoint, uPixel, axVertical, 10));
    t.Font.FontStyle = ParseFontStyle(Attr(E, "font-style"));
    t.Font.Color = ParseColor(Attr(E, "font-color"), 0xFF000000);
    // Parsed from the raw value once, so that every later drawing can pass the function and its
    // parameters to the handler. A static text keeps the unknown function type.
    if (t.TextType == ttDynamic)
        ParseTextFunction(t.Value, t.FuncType, t.FuncParams);
    // Only the first on-click child is read; other children of a text are ignored.
    if (const XmlElement click = E.FirstChild(QStringLiteral("on-click"))) {
        std::unique_ptr<TOVDContent> c = ParseOnClick(click, &t);
        // The kind is checked before the cast, and ownership moves from the general pointer to the
        // typed one.
        if (c && c->Kind == okOnClick)
            t.OnClick.reset(static_cast<TOVDOnClick*>(c.release()));
    }
    return nullptr;
}

std::unique_ptr<TOVDContent> TCustomOVDProcessor::ParseGraphic(const XmlElement& E, TOVDContent*)
{
    if (!parsingPage_)
        return nullptr;
    TOVDPage* page = parsingPage_;
    auto owned = std::make_unique<TOVDGraphic>(page);
    TOVDGraphic& g = *owned;
    page->Contents.push_back(std::move(owned));
    // Layers find their graphic through this pointer, so it has to be set before the children are
    // dispatched and cleared afterwards.
    parsingGraphic_ = &g;
    g.StyleClass = Attr(E, "class");
    g.Style = Attr(E, "style");
    // Read before the children, because layers take missing coordinates from this box.
    ReadBox(E, g);
    g.BackgroundColor = Has(E, "background-color") ? ParseColor(Attr(E, "background-color"), 0x00FFFFFF) : 0;
    ReadBorder(E, g.Border);
    ReadSides(E, "margin", g.Margin);
    ReadSides(E, "padding", g.Padding);
    g.HorizontalAlign = Alignment(Attr(E, "align-horizontal"), "left", "center", "right");
    g.VerticalAlign = Alignment(Attr(E, "align-vertical"), "top", "middle", "bottom");
    g.Name = Attr(E, "name");
    try {
        for (XmlElement c = E.FirstChild(); c; c = c.NextSibling()) {
            std::unique_ptr<TOVDContent> r = Dispatch(c, &g);
            // Layers have already attached themselves and return null, so only a click object
            // arrives here. If there are several, the last one wins.
            if (r && r->Kind == okOnClick)
                g.OnClick.reset(static_cast<TOVDOnClick*>(r.release()));
        }
    } catch (...) {
        parsingGraphic_ = nullptr;
        throw;
    }
    parsingGraphic_ = nullptr;
    return nullptr;
}

// A layer outside a graphic is dropped.
std::unique_ptr<TOVDContent> TCustomOVDProcessor::ParseLayer(const XmlElement& E, TOVDContent*)
{
    if (!parsingPage_ || !parsingGraphic_)
        return nullptr;
    TOVDGraphic& g = *parsingGraphic_;
    auto owned = std::make_unique<TOVDLayer>(&g);
    TOVDLayer& l = *owned;
    g.Layers.push_back(std::move(owned));
    // Layer coordinates are page coordinates, not offsets within the graphic. In a graphic with
    // left 40, a layer without the attribute is at 40, and one with "10px" is at 10, not 50. The
    // defaults are the graphic's outer box, before its margin and padding.
    l.Top = Length(E, "top", axVertical, g.Top);
    l.Left = Length(E, "left", axHorizontal, g.Left);
    l.Height = Length(E, "height", axVertical, g.Height);
    l.Width = Length(E, "width", axHorizontal, g.Width);
    l.Source = Attr(E, "source");
    l.LayerType = Attr(E, "type") == QLatin1String("map") ? 1 : 0;
    ReadBorder(E, l.Border);
    // Each known filter adds one entry to both lists, with an empty mask name where it needs none,
    // so the indexes stay paired. An unknown name adds to neither.
    for (const TOVDFilterEntry& f : ParseFilterList(Attr(E, "filter"))) {
        const QString arg0 = f.Arguments.value(0);
        if (f.Name == QLatin1String("opacity")) {
            bool ok = false;
            int percent = arg0.toInt(&ok);
            if (!ok)
                percent = 100;
            // Created without a picture, because none exists at parse time; RenderGraphic clones
            // the filter for the picture it draws.
            auto m = std::make_unique<TKorGraphicFilterColorMatrix>(nullptr);
            // Percent to a byte, half to even: 50 is 127.5 and gives 128, 30 is 76.5 and gives 76.
            // Values outside 0 to 100 are clamped, and an argument that is not a whole number
            // counts as 100.
            m->Opacity(uint8_t(std::clamp(RoundPixels(std::clamp(percent, 0, 100) * 255 / 100.0), 0, 255)));
            l.Filters.push_back(std::move(m));
            l.MaskSources.emplace_back();
        } else if (f.Name == QLatin1String("grayscale") || f.Name == QLatin1String("sepia")) {
            auto m = std::make_unique<TKorGraphicFilterColorMatrix>(nullptr);
            if (f.Name == QLatin1String("sepia"))
                m->Sepia();
            else
                m->Grayscale();
            l.Filters.push_back(std::move(m));
            l.MaskSources.emplace_back();
        } else if (f.Name == QLatin1String("alpha")) {
            auto m = std::make_unique<TKorGraphicFilterMask>(nullptr);
            // Only the form alpha(image, name) names a mask. Otherwise the name stays empty, and
            // the filter's request for a mask is answered as not handled.
            const QString mask = arg0.compare(QLatin1String("image"), Qt::CaseInsensitive) == 0 ? f.Arguments.value(1)
                                                                                            : QString();
            m->SetParams(mask.toLatin1());
            l.Filters.push_back(std::move(m));
            l.MaskSources.push_back(mask);
        }
    }
    return nullptr;
}

std::unique_ptr<TOVDContent> TCustomOVDProcessor::ParseOnClick(const XmlElement& E, TOVDContent* Owner)
{
    auto click = std::make_unique<TOVDOnClick>(Owner);
    for (XmlElement c = E.FirstChild(); c; c = c.NextSibling()) {
        std::unique_ptr<TOVDContent> r = Dispatch(c, click.get());
        // Actions keep document order; children that yield anything but a show are discarded.
        if (r && r->Kind == okShow)
            click->Actions.emplace_back(static_cast<TOVDShow*>(r.release()));
    }
    return click;
}

// Reads references of the form page(target) or page(target, index). "page(next, 2)" gives kind 3,
// index 2 and the id of the page being parsed. Any other form leaves kind 0, an empty target and
// index -1.
std::unique_ptr<TOVDContent> TCustomOVDProcessor::ParseShow(const XmlElement& E, TOVDContent* Owner)
{
    auto show = std::make_unique<TOVDShow>(Owner);
    const QString ref = Attr(E, "reference").trimmed().toLower();
    if (ref.startsWith(QLatin1String("page("))) {
        // The search starts after the five characters of "page("; without a closing bracket the
        // rest of the text is taken.
        qsizetype close = ref.indexOf(u')', 5);
        if (close < 0)
            close = ref.size();
        const QString inner = ref.mid(5, close - 5);
        const qsizetype comma = inner.indexOf(u',');
        const QString target = (comma < 0 ? inner : inner.left(comma)).trimmed();
        if (comma >= 0) {
            bool ok = false;
            const int index = inner.mid(comma + 1).trimmed().toInt(&ok);
            show->Index = ok ? index : -1;
        }
        // The order fixes the codes: a name's position plus one is its reference kind, and
        // "parent" at position 4 gives 5.
        static const char* const kinds[] = {"first", "prior", "next", "last", "parent"};
        show->ReferenceKind = 0;
        show->Target = target;
        for (int k = 0; k < 5; ++k) {
            if (target != QLatin1String(kinds[k]))
                continue;
            show->ReferenceKind = uint8_t(k + 1);
            // A relative reference stores the page it starts from, so that it can be resolved
            // later without the parser's state. Only the parent is already known here and is
            // stored directly.
            show->Target = !parsingPage_ ? QString() : k == 4 ? parsingPage_->ParentId : parsingPage_->Id;
        }
    }
    return show;
}

// Registered so that the element has a handler, but it produces no content.
std::unique_ptr<TOVDContent> TCustomOVDProcessor::ParsePageBreak(const XmlElement&, TOVDContent*)
{
    return nullptr;
}

std::unique_ptr<TOVDContent> TCustomOVDProcessor::ParseAction(const XmlElement& E, TOVDContent* Owner)
{
    return ParseShow(E, Owner);
}

// ---------------------------------------------------------------------------------------
// Pictures

std::unique_ptr<TKorGraphic> TCustomOVDProcessor::LoadPictureFile(const QString& FileName, int Width, int Height)
{
    auto picture = TKorGraphic::CreateFromFile(FileName, true);
    // Masks come with -1 by -1 and so get the picture in full size.
    if (!picture || Width <= 0 || Height <= 0)
        return picture;
    const QSize full(picture->GetOriginalWidth(), picture->GetOriginalHeight());
    // Both sides have to fit before the reduction is skipped: 400 x 300 for a box of 800 x 600
    // stays as it is, while 4000 x 300 goes on to the reduced decode.
    if (full.width() <= Width && full.height() <= Height)
        return picture;
    // The smallest decoded size that still covers the drawn box (a JPEG at a DCT scale).
    gp::ImagePtr reduced;
    if (gp::DecodeImageReduced(picture->GetImageHandle(true), uint32_t(Width), uint32_t(Height), MaxDecodedPixels,
                               reduced)
            != gp::Ok
        || !reduced)
        return picture;
    return TKorGraphic::CreateFromImage(reduced, true);
}

// The handler may deliver a picture, or change the name to a file that is then loaded. Exceptions
// from the handler or the loading end here as null, so one bad picture does not stop the page.
std::unique_ptr<TKorGraphic> TCustomOVDProcessor::GetExternalGraphic(const QString& Source, int Width, int Height)
{
    std::unique_ptr<TKorGraphic> picture;
    try {
        QString source = Source;
        bool handled = false;
        if (OnExternalGraphic)
            OnExternalGraphic(source, picture, handled, Width, Height);
        // An unhandled request falls back to the name in the design if that is a file, even when
        // the handler changed its copy. If it is not a file, the changed name is still tried.
        if (!handled && QFileInfo(Source).isFile())
            source = Source;
        // Setting handled without giving a picture does not prevent the load.
        if (!picture && QFileInfo(source).isFile())
            picture = LoadPictureFile(source, Width, Height);
    } catch (...) {
        picture.reset();
    }
    return picture;
}

// ---------------------------------------------------------------------------------------
// Rendering

void TCustomOVDProcessor::SetCanvas(std::unique_ptr<TKorCanvas> Canvas)
{
    // Takes ownership and releases the canvas held before; null only releases.
    canvas_ = std::move(Canvas);
}

// Draws on the processor's own canvas in its current mode, so canvas_ and previewing_ must be set
// beforehand. Without a canvas the page is still walked and its events still fire, but nothing is
// drawn.
void TCustomOVDProcessor::RenderPage(int Index)
{
    TDirectSources sources(*this);
    TOVDRenderContext ctx;
    ctx.Canvas = canvas_.get();
    ctx.Previewing = previewing_;
    ctx.Printing = false;
    // The printing state lives in the derived class, so it is asked for only where the object is
    // one.
    if (auto* print = dynamic_cast<TOVDPrintProcessor*>(this))
        ctx.Printing = print->Printing();
    ctx.Sources = &sources;
    RenderPageTo(ctx, Index);
}

void TCustomOVDProcessor::RenderPageTo(TOVDRenderContext& Ctx, int Index)
{
    const TOVDPage* page = GetPage(Index);
    // An unknown index raises no progress events at all, so begin and end stay paired.
    if (!page)
        return;
    if (Ctx.Events && OnBeginProgress)
        OnBeginProgress(QStringLiteral("Generating page %1").arg(Index + 1), int(page->Contents.size()));
    // Document order is drawing order: later contents cover earlier ones. The count announced
    // above matches the single step that BoxModel reports for each content.
    for (const auto& c : page->Contents)
        RenderContent(Ctx, *c);
    if (Ctx.Events && OnEndProgress)
        OnEndProgress();
}

void TCustomOVDProcessor::RenderContent(TOVDRenderContext& Ctx, const TOVDContent& Content)
{
    if (Content.Kind == okText)
        RenderText(Ctx, static_cast<const TOVDText&>(Content));
    else if (Content.Kind == okGraphic)
        RenderGraphic(Ctx, static_cast<const TOVDGraphic&>(Content));
}

// Works from the outside in: margin, border, background, padding. With left 100, width 200,
// margins of 10, borders of 2 and padding of 5, the border box starts at 110 and is 180 wide, the
// background at 112 and 176, the content at 117 and 166. Sizes are not clamped, so large margins
// can make them negative.
int TCustomOVDProcessor::BoxModel(TOVDRenderContext& Ctx, const TOVDContent& C, const TOVDSides& M,
                                  const TOVDBorder& B, TGPColor Background, const TOVDSides& P, QRect& ContentBox)
{
    // Stepped here because texts and graphics both pass through once each, with or without a
    // canvas.
    if (Ctx.Events && OnStepProgress)
        OnStepProgress(1, QString());
    const QRect outer(C.Left + M.Left, C.Top + M.Top, C.Width - M.Left - M.Right, C.Height - M.Top - M.Bottom);
    DrawBorder(Ctx, B, outer);
    const QRect border(outer.x() + B.Left.Width, outer.y() + B.Top.Width,
                       outer.width() - B.Left.Width - B.Right.Width, outer.height() - B.Top.Width - B.Bottom.Width);
    FillBackground(Ctx, Background, border);
    ContentBox = QRect(border.x() + P.Left, border.y() + P.Top, border.width() - P.Left - P.Right,
                       border.height() - P.Top - P.Bottom);
    return 0;
}

void TCustomOVDProcessor::DrawBorder(TOVDRenderContext& Ctx, const TOVDBorder& Border, const QRect& Box)
{
    if (!Ctx.Canvas)
        return;
    const TGPRectF r = TransformRect(Ctx, Box);
    const float s = float(SizeScale(Ctx));
    // A line is centred on its path, so each is moved inwards by half its width to stay inside the
    // box: a top border of 4 at y 10 runs along y 12 and covers 10 to 14. The top and bottom lines
    // take the full width, and the side lines stop between them so that corners are not painted
    // twice.
    const float t = Border.Top.Width * s, l = Border.Left.Width * s, rt = Border.Right.Width * s,
                b = Border.Bottom.Width * s;
    if (Border.Top.Width != 0)
        Line(Ctx.Canvas, Border.Top.Color, t, r.X, r.Y + t / 2, r.X + r.Width, r.Y + t / 2);
    if (Border.Left.Width != 0)
        Line(Ctx.Canvas, Border.Left.Color, l, r.X + l / 2, r.Y + t, r.X + l / 2, r.Y + r.Height - b);
    if (Border.Right.Width != 0)
        Line(Ctx.Canvas, Border.Right.Color, rt, r.X + r.Width - rt / 2, r.Y + t, r.X + r.Width - rt / 2,
             r.Y + r.Height - b);
    if (Border.Bottom.Width != 0)
        Line(Ctx.Canvas, Border.Bottom.Color, b, r.X, r.Y + r.Height - b / 2, r.X + r.Width, r.Y + r.Height - b / 2);
}

void TCustomOVDProcessor::FillBackground(TOVDRenderContext& Ctx, TGPColor Color, const QRect& Box)
{
    if (!Ctx.Canvas)
        return;
    TKorSolidBrush brush(Color);
    // Without smoothing the fill gets no blended edges at fractional positions. The context's mode
    // is put back afterwards, so it has to match the mode the canvas was set up with.
    Ctx.Canvas->SetSmoothingMode(gp::SmoothingModeNone);
    FillRect(Ctx.Canvas, brush, TransformRect(Ctx, Box));
    Ctx.Canvas->SetSmoothingMode(Ctx.SmoothingMode);
}

void TCustomOVDProcessor::RenderText(TOVDRenderContext& Ctx, const TOVDText& T)
{
    QRect box;
    BoxModel(Ctx, T, T.Margin, T.Border, T.BackgroundColor, T.Padding, box);
    QString text = T.Value.trimmed();
    // The text is requested even without a canvas, because the dry walk of RenderPages collects
    // its texts through this call.
    if (T.TextType == ttDynamic)
        text = Ctx.Sources ? Ctx.Sources->DynamicText(T, text) : QString();
    if (!Ctx.Canvas || text.isEmpty())
        return;
    auto align = [](uint8_t a) {
        return a == 1 ? gp::StringAlignmentCenter : a == 2 ? gp::StringAlignmentFar : gp::StringAlignmentNear;
    };
    TKorStringFormat format(0, 0);
    format.SetAlignment(align(T.HorizontalAlign));
    format.SetLineAlignment(align(T.VerticalAlign));
    format.SetTrimming(gp::StringTrimmingEllipsisWord);
    const int size = RoundPixels(T.Font.Size * SizeScale(Ctx));
    const int style = T.Font.FontStyle;
    // Only these codes go to the font; any other value falls back to regular.
    const bool known = style == 1 || style == 2 || style == 3 || style == 4 || style == 8;
    // Small letters can scale down to 0 pixels in a preview, so at least 1 is used.
    TKorFont font(T.Font.Family, float(std::max(size, 1)), known ? style : 0, gp::UnitPixel);
    TKorSolidBrush brush(T.Font.Color);
    Ctx.Canvas->SetTextRenderingHint(gp::TextRenderingHintAntiAlias);
    Ctx.Canvas->DrawString(text, int(text.size()), &font, TransformRect(Ctx, box), &format, &brush);
}

void TCustomOVDProcessor::RenderGraphic(TOVDRenderContext& Ctx, const TOVDGraphic& G)
{
    QRect box;
    // The content box is not used further: layers carry their own page coordinates, so margin and
    // padding affect only the graphic's border and background.
    BoxModel(Ctx, G, G.Margin, G.Border, G.BackgroundColor, G.Padding, box);
    for (const auto& layer : G.Layers) {
        const TOVDLayer& l = *layer;
        const QRect layerBox(l.Left, l.Top, l.Width, l.Height);
        DrawBorder(Ctx, l.Border, layerBox);
        const QRect inner(layerBox.x() + l.Border.Left.Width, layerBox.y() + l.Border.Top.Width,
                          layerBox.width() - l.Border.Left.Width - l.Border.Right.Width,
                          layerBox.height() - l.Border.Top.Width - l.Border.Bottom.Width);
        const TGPRectF r = TransformRect(Ctx, inner);
        if (!Ctx.Sources)
            continue;
        std::unique_ptr<TKorGraphic> picture =
            Ctx.Sources->Graphic(l.Source, CeilPixels(r.Width), CeilPixels(r.Height));
        if (!Ctx.Canvas) {
            // Asking only: the masks its filters would ask for.
            for (const QString& mask : l.MaskSources)
                if (!mask.isEmpty())
                    Ctx.Sources->Graphic(mask, -1, -1);
            continue;
        }
        if (!picture)
            continue;
        try {
            // Opacity and mask filters work on alpha, so the picture needs that channel before the
            // first filter runs.
            if (!l.Filters.empty())
                picture->ConvertPixelFormat(gp::PixelFormat32bppARGB);
            for (size_t i = 0; i < l.Filters.size(); ++i) {
                // The layer's filter is shared by all threads that draw the page; the clone holds
                // the picture and the mask callback of this drawing alone.
                std::unique_ptr<TKorGraphicFilter> f = l.Filters[i]->CloneFor(picture.get());
                const QString mask = i < l.MaskSources.size() ? l.MaskSources[i] : QString();
                TOVDRenderContext::TSources* sources = Ctx.Sources;
                // Read again for each filter, because the one before may have replaced the picture
                // with one of another size.
                const int pw = picture->GetWidth(), ph = picture->GetHeight();
                f->OnGetMask = [sources, mask, pw, ph](std::unique_ptr<TKorGraphic>& Mask, QString&, bool& Handled) {
                    Mask = mask.isEmpty() ? nullptr : sources->Graphic(mask, -1, -1);
                    // The picture came at its drawn size: so must its mask, to cover it.
                    if (Mask && (Mask->GetWidth() != pw || Mask->GetHeight() != ph))
                        Mask->Resize(pw, ph);
                    Handled = Mask != nullptr;
                };
                std::unique_ptr<TKorGraphic> out;
                // A filter that fails or returns nothing leaves the current picture in use, and
                // the next filter goes on from there.
                if (f->Apply(picture.get(), out) && out)
                    picture = std::move(out);
            }
            Ctx.Canvas->DrawImageRectF(picture.get(), r.X, r.Y, r.Width, r.Height);
        } catch (...) {
            // A picture that cannot be filtered or drawn leaves its layer empty.
        }
    }
}

// Returns the one preview picture, which the processor keeps: the next call draws over it, and a
// new page or preview size replaces it. With an index outside the list the picture comes back as
// it is.
TKorGraphic* TCustomOVDProcessor::GetPageGraphic(int Index)
{
    if (!GetPage(Index) || !preview_)
        return preview_.get();
    // Read by RenderPage and, in the print processor, by the resolution methods, so it is set for
    // the whole drawing and reset on every way out.
    previewing_ = true;
    try {
        if (Index != lastPreview_) {
            std::unique_ptr<TKorCanvas> canvas = TKorCanvas::CreateForGraphic(preview_.get());
            canvas->SetPageUnit(gp::UnitPixel);
            canvas->SetInterpolationMode(gp::InterpolationModeHighQualityBicubic);
            canvas->Clear(0xFFFFFFFF);
            canvas_ = std::move(canvas);
            // Marked as undrawn until the page is complete. If the drawing throws, a half-drawn
            // page is not taken for the cached one next time.
            lastPreview_ = -1;
            RenderPage(Index);
            lastPreview_ = Index;
            canvas_.reset();
        }
    } catch (...) {
        canvas_.reset();
        previewing_ = false;
        throw;
    }
    previewing_ = false;
    return preview_.get();
}

// Draws one page in page pixels on a canvas of its own, leaving the preview and canvas_ alone. An
// unknown index gives a blank white picture.
std::unique_ptr<TKorGraphic> TCustomOVDProcessor::RenderPageToGraphic(int Index)
{
    std::unique_ptr<TKorGraphic> picture = NewPicture(std::max(pageWidth_, 1), std::max(pageHeight_, 1));
    {
        std::unique_ptr<TKorCanvas> canvas = TKorCanvas::CreateForGraphic(picture.get());
        canvas->SetPageUnit(gp::UnitPixel);
        canvas->SetInterpolationMode(gp::InterpolationModeHighQualityBicubic);
        canvas->SetSmoothingMode(gp::SmoothingModeHighQuality);
        canvas->Clear(0xFFFFFFFF);
        TDirectSources sources(*this);
        TOVDRenderContext ctx;
        ctx.Canvas = canvas.get();
        // Must equal the mode set on the canvas above, because FillBackground restores the mode
        // from here.
        ctx.SmoothingMode = gp::SmoothingModeHighQuality;
        ctx.Sources = &sources;
        RenderPageTo(ctx, Index);
    }
    return picture;
}

// Works in two passes: a dry walk on the calling thread raises the events and collects texts and
// picture makers, then jobs draw from that store alone. The jobs read page size, margins and
// preview scale from this object, so none of these may change until the call returns.
bool TCustomOVDProcessor::RenderPages(const QList<int>& Indices, bool Preview, TItemRunner& Runner,
                                      const std::function<void(int Index, std::unique_ptr<TKorGraphic>& Picture)>& Done)
{
    // Main thread: every text and picture the pages need, asked for in page order.
    TDirectSources direct(*this);
    std::vector<TPreparedPage> prepared(size_t(Indices.size()));
    for (qsizetype i = 0; i < Indices.size(); ++i) {
        TRecordingSources recording(direct, prepared[size_t(i)]);
        TOVDRenderContext dry;
        dry.Previewing = Preview;
        dry.Sources = &recording;
        // Progress events stay silent in both passes; they would otherwise fire twice per page,
        // and from job threads.
        dry.Events = false;
        RenderPageTo(dry, Indices[i]);
        for (const TGraphicKey& k : recording.requests) {
            // A picture used twice on a page is asked for once. The check is per page, so another
            // page asks for it again.
            if (prepared[size_t(i)].Graphics.count(k))
                continue;
            TGraphicMaker maker;
            bool handled = false;
            if (OnPrepareGraphic)
                OnPrepareGraphic(k.Source, k.Width, k.Height, maker, handled);
            if (!handled) {
                // Anything an unhandled event left behind is dropped. The fallback then follows
                // the rules of GetExternalGraphic, but leaves the loading of files to the job.
                maker = nullptr;
                QString source = k.Source;
                std::unique_ptr<TKorGraphic> ready;
                bool byEvent = false;
                try {
                    if (OnExternalGraphic)
                        OnExternalGraphic(source, ready, byEvent, k.Width, k.Height);
                } catch (...) {
                    ready.reset();
                }
                if (!byEvent && QFileInfo(k.Source).isFile())
                    source = k.Source;
                if (ready) {
                    // Shared, because a std::function must be copyable and so cannot hold a
                    // unique_ptr. Each call returns a clone, as filters may change the picture
                    // they are given.
                    std::shared_ptr<TKorGraphic> kept(ready.release());
                    maker = [kept] { return kept->Clone(); };
                } else if (QFileInfo(source).isFile()) {
                    const int w = k.Width, h = k.Height;
                    // Captures copies only, so it depends neither on this loop nor on the
                    // processor.
                    maker = [source, w, h] { return LoadPictureFile(source, w, h); };
                }
            }
            // Stored even when the maker is empty, which also keeps a missing picture from being
            // asked for again on this page.
            prepared[size_t(i)].Graphics[k] = std::move(maker);
        }
    }
    const QSize previewSize = GetPreviewSize();
    // The argument is a position in Indices, not a page: with pages 4 and 7, job 1 uses the second
    // prepared entry and draws page 7. The job refers to locals of this call, so Run has to be
    // finished with it when it returns.
    std::function<std::unique_ptr<TKorGraphic>(int)> job = [&](int i) -> std::unique_ptr<TKorGraphic> {
        const QSize size = Preview ? previewSize : QSize(std::max(pageWidth_, 1), std::max(pageHeight_, 1));
        std::unique_ptr<TKorGraphic> picture = NewPicture(size.width(), size.height());
        std::unique_ptr<TKorCanvas> canvas = TKorCanvas::CreateForGraphic(picture.get());
        canvas->SetPageUnit(gp::UnitPixel);
        canvas->SetInterpolationMode(gp::InterpolationModeHighQualityBicubic);
        if (!Preview)
            canvas->SetSmoothingMode(gp::SmoothingModeHighQuality);
        canvas->Clear(0xFFFFFFFF);
        TPreparedSources sources(prepared[size_t(i)]);
        TOVDRenderContext ctx;
        ctx.Canvas = canvas.get();
        ctx.Previewing = Preview;
        ctx.SmoothingMode = Preview ? 0 : int32_t(gp::SmoothingModeHighQuality);
        ctx.Sources = &sources;
        ctx.Events = false;
        RenderPageTo(ctx, Indices[i]);
        // The canvas draws on the picture, so it is released before the picture is handed on.
        canvas.reset();
        return picture;
    };
    std::function<void(int, std::unique_ptr<TKorGraphic>&)> done = [&](int i, std::unique_ptr<TKorGraphic>& p) {
        // Releases the texts and makers of a delivered page at once, so kept pictures do not pile
        // up over a long batch.
        prepared[size_t(i)] = TPreparedPage();
        Done(Indices[i], p);
    };
    return Runner.Run<std::unique_ptr<TKorGraphic>>(int(Indices.size()), job, done);
}

// ---------------------------------------------------------------------------------------
// Paper

TOVDPrintProcessor::TOVDPrintProcessor() = default;

// Converts millimetres to pixels at the format's resolution: A4 at 300 dpi is 2480 x 3508, and
// margins of 10 mm are 118 each, leaving 2244 across. Pages already parsed keep their pixel
// values, so a change of resolution needs another run.
void TOVDPrintProcessor::SetPageFormat(const TOVDPageFormat& F)
{
    format_ = F;
    const double r = F.Resolution;
    resolutionX_ = resolutionY_ = F.Resolution;
    auto px = [&](float mm) { return RoundPixels(mm / 25.4 * r); };
    pageWidthPx_ = px(F.Width);
    pageHeightPx_ = px(F.Height);
    leftMargin_ = px(F.LeftMargin);
    topMargin_ = px(F.TopMargin);
    const int right = px(F.RightMargin), bottom = px(F.BottomMargin);
    printableWidth_ = pageWidthPx_ - leftMargin_ - right;
    printableHeight_ = pageHeightPx_ - topMargin_ - bottom;
    // At least 1 x 1, since the preview scales divide by the page size.
    SetPageSize(std::max(1, pageWidthPx_), std::max(1, pageHeightPx_));
}

double TOVDPrintProcessor::GetResolutionX() const
{
    // The format's resolution applies to parsing and printing; the screen's applies during a
    // preview or when no resolution is set.
    return previewing_ || resolutionX_ <= 0 ? ScreenResolution() : resolutionX_;
}

double TOVDPrintProcessor::GetResolutionY() const
{
    return previewing_ || resolutionY_ <= 0 ? ScreenResolution() : resolutionY_;
}

int TOVDPrintProcessor::Run()
{
    // The event comes before the parse, so settings its handler changes, such as the page format,
    // still take effect.
    if (OnBeforeRun)
        OnBeforeRun();
    return Execute();
}

TKorGraphic* TOVDPrintProcessor::GetPageGraphic(int Index)
{
    // A preview would replace the printer's canvas in the middle of a job, because both use
    // canvas_.
    if (printing_)
        return nullptr;
    return TCustomOVDProcessor::GetPageGraphic(Index);
}

TGPRectF TOVDPrintProcessor::TransformRect(const TOVDRenderContext& Ctx, const QRect& R) const
{
    // The margins are in page pixels, so they are added before scaling. With a margin of 118, x
    // 100, a print scale of 2 and an offset of 10, the result is 218 * 2 + 10 = 446.
    const float x = float(leftMargin_ + R.x()), y = float(topMargin_ + R.y());
    if (Ctx.Previewing)
        return {float(x * PreviewScaleX()), float(y * PreviewScaleY()), float(R.width() * PreviewScaleX()),
                float(R.height() * PreviewScaleY())};
    if (Ctx.Printing)
        return {x * printScaleX_ + printOffsetX_, y * printScaleY_ + printOffsetY_, R.width() * printScaleX_,
                R.height() * printScaleY_};
    return {x, y, float(R.width()), float(R.height())};
}

double TOVDPrintProcessor::SizeScale(const TOVDRenderContext& Ctx) const
{
    // On paper too: a printer of another resolution than the format's draws lines and
    // letters at the size the page has, not at their pixel count.
    if (Ctx.Printing && !Ctx.Previewing)
        return printScaleY_;
    return TCustomOVDProcessor::SizeScale(Ctx);
}

bool TOVDPrintProcessor::HasPrinter() const
{
    return !platform::print::GetPrinter().Printers().isEmpty();
}

// Finds the largest scale at which the whole page fits the printable area, and the offset that
// centres it. A page of 2480 x 3508 on a printable area of 4760 x 6816 is limited by its width:
// the scale is 1.919, the size 4760 x 6733, and the offsets are 0 and 41.
void TOVDPrintProcessor::FitToPrinter()
{
    const platform::print::PageGeometry g = platform::print::GetPrinter().Geometry();
    const int pw = PageWidth(), ph = PageHeight();
    // Without usable sizes the earlier scale and offset stay in force.
    if (pw <= 0 || ph <= 0 || g.PrintableWidth <= 0 || g.PrintableHeight <= 0)
        return;
    const int rightUnprintable = g.PhysicalWidth - g.OffsetLeft - g.PrintableWidth;
    const int bottomUnprintable = g.PhysicalHeight - g.OffsetTop - g.PrintableHeight;
    const float h = std::min(float(g.PhysicalHeight - g.OffsetTop - bottomUnprintable) / ph,
                             float(g.PhysicalWidth - g.OffsetLeft - rightUnprintable) / pw);
    const int w2 = RoundPixels(double(pw) * h);
    const int h2 = RoundPixels(double(h) * ph);
    // Recomputed from the rounded size, so the page's far edges fall on whole printer pixels; the
    // two scales can therefore differ slightly.
    printScaleX_ = float(w2) / pw;
    printScaleY_ = float(h2) / ph;
    // The printer's canvas has its origin at the printable area's corner, so the page is
    // centred in that area without adding the unprintable margin a second time.
    printOffsetX_ = (g.PhysicalWidth - w2 - g.OffsetLeft - rightUnprintable) / 2;
    printOffsetY_ = (g.PhysicalHeight - h2 - g.OffsetTop - bottomUnprintable) / 2;
}

// Entries are separated by semicolons: "1;3-5;8-" with 10 pages gives 1, 3, 4, 5, 8, 9, 10. Order
// and duplicates are kept, so "3;1;3" prints page 3 twice. Numbers count from 1, and pages that do
// not exist are left out.
QList<int> TOVDPrintProcessor::ParsePageRanges(const QString& Ranges, int PageCount)
{
    QList<int> pages;
    auto add = [&](int n) {
        if (n >= 1 && n <= PageCount)
            pages << n;
    };
    for (const QString& part : Ranges.split(u';')) {
        const QString entry = part.trimmed();
        if (entry.isEmpty())
            continue;
        const qsizetype dash = entry.indexOf(u'-');
        bool ok = false;
        if (dash < 0) {
            const int n = entry.toInt(&ok);
            if (ok)
                add(n);
            continue;
        }
        const int a = entry.left(dash).trimmed().toInt(&ok);
        // An entry that starts with a dash, such as "-5", has no first number and is skipped.
        if (!ok)
            continue;
        bool endOk = false;
        const int b = entry.mid(dash + 1).trimmed().toInt(&endOk);
        // An end that is missing or not a number means up to the last page, and a start below 1 is
        // raised to 1.
        if (!endOk) {
            for (int n = std::max(a, 1); n <= PageCount; ++n)
                add(n);
            continue;
        }
        // With both ends given there is no such correction: "0-3" and "5-3" are skipped as a
        // whole.
        if (a < 1 || b < a)
            continue;
        // Capped before the loop, so a huge end value costs no time.
        for (int n = a; n <= std::min(b, PageCount); ++n)
            add(n);
    }
    return pages;
}

void TOVDPrintProcessor::PrintPages(const QString& Title, const QString& Ranges, int Copies)
{
    if (previewing_ || !HasPrinter())
        throw Exception(QStringLiteral("Kein Drucker installiert!"));
    // Drops a canvas left from other drawing, so nothing can reach it while the job is set up.
    SetCanvas(nullptr);
    const QList<int> pages = ParsePageRanges(Ranges, GetPageCount());
    // Nothing to print is not an error, and no print job is started.
    if (pages.isEmpty())
        return;
    platform::print::Printer& printer = platform::print::GetPrinter();
    // Set before any drawing: RenderPage passes it into the context, which selects the print scale
    // and offset, and GetPageGraphic refuses to work meanwhile.
    printing_ = true;
    bool begun = false;
    try {
        FitToPrinter();
        printer.SetCopies(Copies);
        printer.SetTitle(Title);
        begun = printer.BeginDoc();
        if (!begun)
            throw Exception(QStringLiteral("The printer cannot start the print job"));
        std::unique_ptr<TKorCanvas> canvas = TKorCanvas::CreateFromDC(printer.Canvas());
        canvas->SetPageUnit(gp::UnitPixel);
        canvas->SetInterpolationMode(gp::InterpolationModeHighQualityBicubic);
        SetCanvas(std::move(canvas));
        for (qsizetype i = 0; i < pages.size(); ++i) {
            // Only between pages; before the first one it would put out an empty sheet.
            if (i > 0)
                printer.NewPage();
            // The ranges count from 1, the page list from 0.
            RenderPage(pages[i] - 1);
        }
        // The canvas works on the printer's device context, so it is released before the job is
        // ended.
        SetCanvas(nullptr);
        printer.EndDoc();
        printing_ = false;
    } catch (...) {
        SetCanvas(nullptr);
        // A job that never started must not be ended. The printing flag is cleared in either case,
        // or previews would stay blocked.
        if (begun)
            printer.EndDoc();
        printing_ = false;
        throw;
    }
}
