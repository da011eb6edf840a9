/*
 * Draws the text, line, shape and picture views of a report page with a QPainter and lists their
 * properties in the object registry. Data goes in first: GetData puts the evaluated text or the
 * field's picture into the view's own fields, and Draw and the text queries then read those
 * fields. Draw turns the view's position into a device rectangle and paints background, content
 * and frame in that order, so the frame stays on top. The memo's drawing, line breaking and height
 * all go through one layout helper, which keeps them in agreement. The registration at the end
 * ties property names to the same fields by getters and setters.
 */
#include "platform/report/ReportViews.h"

#include "platform/report/Report.h"
#include "platform/report/ReportLayout.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace platform::report {

namespace {

// There is no default case, so a compiler that checks switches can point out a newly added style.
// Solid, and a number outside the enum, end at the solid line below.
Qt::PenStyle QtStyle(LineStyle style)
{
    switch (style) {
    case LineStyle::Dash: return Qt::DashLine;
    case LineStyle::Dot: return Qt::DotLine;
    case LineStyle::DashDot: return Qt::DashDotLine;
    case LineStyle::DashDotDot: return Qt::DashDotDotLine;
    case LineStyle::Solid: break;
    }
    return Qt::SolidLine;
}

// Width times scale gives the pen width in device pixels. A width of 0 is Qt's cosmetic pen, which
// still draws a line one pixel wide, so a frame is hidden by its colour or its sides and not by
// its width.
QPen FramePen(const ReportFrame& frame, double scale)
{
    // ShapeView::Draw relies on this: it has no early return for a missing frame colour, and NoPen
    // lets it fill a shape without an outline.
    if (frame.FrameColor == ColorNone)
        return QPen(Qt::NoPen);
    QPen pen(QColor::fromRgba(ColorToRgb(frame.FrameColor)));
    pen.setWidthF(std::max(0.0, frame.Width * scale));
    pen.setStyle(QtStyle(frame.Style));
    // A flat cap ends the line exactly at its end point. Qt's default square cap would carry it
    // half a pen width further, past the corners of the rectangle.
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

// Both "no colour" and the Clear style give a brush that paints nothing. The pattern styles paint
// just their lines in the colour, so what lies beneath shows between them. Callers that pass a
// colour alone get a solid fill.
QBrush FillBrush(Color color, BrushStyle style = BrushStyle::Solid)
{
    if (color == ColorNone || style == BrushStyle::Clear)
        return QBrush(Qt::NoBrush);
    const QColor c = QColor::fromRgba(ColorToRgb(color));
    switch (style) {
    case BrushStyle::Horizontal: return QBrush(c, Qt::HorPattern);
    case BrushStyle::Vertical: return QBrush(c, Qt::VerPattern);
    case BrushStyle::FDiagonal: return QBrush(c, Qt::FDiagPattern);
    case BrushStyle::BDiagonal: return QBrush(c, Qt::BDiagPattern);
    case BrushStyle::Cross: return QBrush(c, Qt::CrossPattern);
    case BrushStyle::DiagCross: return QBrush(c, Qt::DiagCrossPattern);
    case BrushStyle::Solid:
    case BrushStyle::Clear: break;
    }
    return QBrush(c);
}

// Both limits must hold. 64 << 20 is 67108864 pixels, so a picture of 16384 x 4096 just passes,
// while 16384 x 16384 is refused although neither side is too long.
constexpr int MaxPictureSide = 16384;
constexpr qint64 MaxPicturePixels = qint64(64) << 20;

} // namespace

// ---------------------------------------------------------------------------------------
// View

void View::GetData(Report&) {}

// The offset is added after scaling, so it is in device pixels and not in report units. Left 10
// and Width 100 at scale 2 with offset 5 give x = 25 and a width of 200.
QRectF View::DeviceRect(double scaleX, double scaleY, double offsetX, double offsetY) const
{
    return QRectF(Left * scaleX + offsetX, Top * scaleY + offsetY, Width * scaleX, Height * scaleY);
}

// Plain background and frame. The views below override this whole method, so one that wants either
// of them has to paint it itself.
void View::Draw(QPainter& canvas, double scaleX, double scaleY, double offsetX, double offsetY) const
{
    const QRectF rect = DeviceRect(scaleX, scaleY, offsetX, offsetY);
    DrawBackground(canvas, rect);
    DrawFrame(canvas, rect, scaleX, scaleY);
}

void View::DrawBackground(QPainter& canvas, const QRectF& rect) const
{
    if (FillColor == ColorNone)
        return;
    canvas.fillRect(rect, FillBrush(FillColor));
}

// Expects the rectangle already in device pixels; the scales serve just for the pen. It must
// therefore be called with the painter's own transformation restored, or the frame would be scaled
// twice.
void View::DrawFrame(QPainter& canvas, const QRectF& rect, double scaleX, double scaleY) const
{
    if (!Frame.HasSides() || Frame.FrameColor == ColorNone)
        return;
    canvas.save();
    // The smaller scale keeps all sides equally thick when the axes differ: a width of 2 at scales
    // 3 and 1.5 gives a pen of 3 pixels on every side.
    canvas.setPen(FramePen(Frame, std::min(scaleX, scaleY)));
    canvas.setBrush(Qt::NoBrush);
    const double x = rect.left(), y = rect.top(), r = rect.right(), b = rect.bottom();
    // The sides are drawn singly and not as a rectangle because Typ is a set of bits and may hold
    // any mix of them.
    if (Frame.Typ & ftTop)
        canvas.drawLine(QLineF(x, y, r, y));
    if (Frame.Typ & ftRight)
        canvas.drawLine(QLineF(r, y, r, b));
    if (Frame.Typ & ftBottom)
        canvas.drawLine(QLineF(x, b, r, b));
    if (Frame.Typ & ftLeft)
        canvas.drawLine(QLineF(x, y, x, b));
    canvas.restore();
}

// ---------------------------------------------------------------------------------------
// Memo

void MemoView::GetData(Report& report)
{
    // A data field wins over the text: its value replaces Text and the method returns, so brackets
    // inside the data are not evaluated as expressions. An empty DataSetName falls back to the
    // report's main dataset.
    if (!DataField.isEmpty()) {
        DataSet* set = report.FindDataSet(DataSetName.isEmpty() ? report.MainDataSetName : DataSetName);
        if (!set)
            throw EReportError(QStringLiteral("%1: unknown dataset \"%2\"").arg(Name, DataSetName));
        Text = report.DisplayText(set->Value(DataField));
        return;
    }
    // The result overwrites the expression it came from. A second call on the same object would
    // evaluate the result and not the template's text, which is why this belongs on a copy.
    if (AllowExpressions)
        Text = report.Calc(Text);
}

// A quick test without parsing: one of each bracket anywhere is enough, in either order. With tags
// allowed, "3 > 2 < 5" therefore counts as markup too.
bool MemoView::HasMarkup() const
{
    return AllowHTMLTags && Text.contains(u'<') && Text.contains(u'>');
}

QString MemoView::PlainText() const
{
    return AllowHTMLTags ? ParseMarkup(Text).Text : Text;
}

namespace {

// The single place where a memo becomes a layout. Draw, WrappedLines and TextHeight all use it, so
// what is measured or exported breaks at the same places as what is painted. It works in report
// units, so the line breaks do not depend on the zoom.
MemoLayout LayoutOf(const MemoView& memo)
{
    // At a quarter turn the lines run along the memo's height. This holds for 90, 270 and their
    // negatives; other angles, such as 45, are laid out at the memo's width.
    const bool sideways = (std::abs(memo.Rotation) % 180) == 90;
    const double boxWidth = sideways ? memo.Height : memo.Width;
    MemoLayoutOptions options;
    // The gap is taken off both ends of the line: Width 100 with GapX 2 leaves 96. Gaps wider than
    // the box give 0 and not a negative width.
    options.Width = std::max(0.0, boxWidth - 2 * memo.GapX);
    options.WordWrap = memo.WordWrap;
    options.Align = memo.HorzAlign;
    options.Markup = memo.AllowHTMLTags;
    return MemoLayout(memo.Text, memo.Font, options);
}

} // namespace

QStringList MemoView::WrappedLines() const { return LayoutOf(*this).Lines(); }

// Walks through the unwrapped text alongside the wrapped lines to learn which breaks were in the
// text. For "ab cd\nef" wrapped as "ab", "cd", "ef", the character after "ab " is "c", so U+2028
// follows; after "cd" comes "\n", so "\n" follows. The last line gets no break.
QString MemoView::WrappedText() const
{
    const QStringList lines = WrappedLines();
    QString source = PlainText();
    // The pairs must go first. Replacing single "\r" characters first would turn each "\r\n" into
    // two breaks and put the walk out of step with the lines.
    source.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    source.replace(u'\r', u'\n');
    QString out;
    qsizetype pos = 0;
    for (int i = 0; i < lines.size(); ++i) {
        // The search starts where the previous line ended, so repeated words match their own
        // occurrence and not an earlier one. An empty line matches at pos itself, without moving
        // it.
        const qsizetype at = source.indexOf(lines[i], pos);
        if (at >= 0)
            pos = at + lines[i].size();
        // Steps over the blanks at which the memo broke the line; otherwise a "\n" behind them
        // would not be seen and a paragraph's end would pass for a soft break.
        while (pos < source.size() && source[pos] == u' ')
            ++pos;
        out += lines[i];
        if (i + 1 < lines.size()) {
            // A line that cannot be found in the source counts as ending its paragraph, so the
            // output still gets a break there.
            const bool hard = at < 0 || (pos < source.size() && source[pos] == u'\n');
            // Consumes the break just handled. In "a\n\nb" this lets the empty middle line find
            // the second "\n" as its own.
            if (hard && pos < source.size())
                ++pos;
            out += hard ? QChar(u'\n') : QChar(QChar::LineSeparator);
        }
    }
    return out;
}

double MemoView::TextHeight() const { return LayoutOf(*this).Height(); }

// With stretching on, the result follows the content alone and may be smaller than Height: a text
// 48 high with GapY 1 needs 50, whether the memo was drawn at 20 or at 80.
double MemoView::StretchedHeight() const
{
    if (Stretch == StretchMode::None)
        return Height;
    return TextHeight() + 2 * GapY;
}

void MemoView::Draw(QPainter& canvas, double scaleX, double scaleY, double offsetX, double offsetY) const
{
    const QRectF rect = DeviceRect(scaleX, scaleY, offsetX, offsetY);
    if (Brush != BrushStyle::Clear && FillColor != ColorNone)
        canvas.fillRect(rect, FillBrush(FillColor, Brush));
    if (!Text.isEmpty() && Width > 0 && Height > 0) {
        MemoLayout layout = LayoutOf(*this);
        // From here to the restore the painter works in report units with the memo's top left
        // corner as origin, matching the units of the layout.
        canvas.save();
        canvas.translate(rect.topLeft());
        canvas.scale(scaleX, scaleY);
        // Set before the rotation, so the clip is the memo's own upright box and a turned text is
        // cut at that box. IntersectClip keeps a clip the caller has already set.
        canvas.setClipRect(QRectF(0, 0, Width, Height), Qt::IntersectClip);
        const bool sideways = (std::abs(Rotation) % 180) == 90;
        const double boxWidth = sideways ? Height : Width, boxHeight = sideways ? Width : Height;
        // Turns the text box about the memo's centre. Qt's positive angles run clockwise on
        // screen, hence the minus. For a memo of 100 x 20 at 90 degrees the text box is 20 x 100,
        // and its top left corner lands at (0, 20), the memo's bottom left, so the text reads
        // upwards.
        if (Rotation % 360 != 0) {
            canvas.translate(Width / 2, Height / 2);
            canvas.rotate(-Rotation);
            canvas.translate(-boxWidth / 2, -boxHeight / 2);
        }
        // y is measured in the turned text box. With boxHeight 40, GapY 1 and a layout 16 high,
        // Top gives 1, Center 12 and Bottom 23. Text taller than the box gets a negative y for
        // Center and Bottom, and the clip cuts off its first lines.
        double y = GapY;
        if (VertAlign == VAlign::Center)
            y = (boxHeight - layout.Height()) / 2;
        else if (VertAlign == VAlign::Bottom)
            y = boxHeight - GapY - layout.Height();
        canvas.setPen(QColor::fromRgba(ColorToRgb(Font.FontColor == ColorNone ? ColorBlack : Font.FontColor)));
        layout.Draw(canvas, QPointF(GapX, y));
        // Must come before DrawFrame: it brings back device pixels and lifts the clip, which would
        // cut off the outer half of the frame's lines.
        canvas.restore();
    }
    DrawFrame(canvas, rect, scaleX, scaleY);
}

// ---------------------------------------------------------------------------------------
// Line and shape

void LineView::Draw(QPainter& canvas, double scaleX, double scaleY, double offsetX, double offsetY) const
{
    // A line has nothing but its frame pen: the fill colour and the set of frame sides play no
    // part here. Height 0 gives a horizontal line and Width 0 a vertical one.
    if (Frame.FrameColor == ColorNone)
        return;
    const QRectF rect = DeviceRect(scaleX, scaleY, offsetX, offsetY);
    canvas.save();
    canvas.setPen(FramePen(Frame, std::min(scaleX, scaleY)));
    canvas.drawLine(QLineF(rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()));
    canvas.restore();
}

// In report units, scaled by the caller. Curve 2 gives 10; Curve 0 on a shape of 100 x 40 gives 40
// / 8 = 5.
double ShapeView::CornerRadius() const
{
    return Curve != 0 ? Curve * 5.0 : std::min(Width, Height) / 8;
}

// The pen outlines the whole figure, so Frame.Typ has no effect on a shape. The two diagonals are
// mere lines and ignore the fill colour.
void ShapeView::Draw(QPainter& canvas, double scaleX, double scaleY, double offsetX, double offsetY) const
{
    const QRectF r = DeviceRect(scaleX, scaleY, offsetX, offsetY);
    canvas.save();
    canvas.setPen(FramePen(Frame, std::min(scaleX, scaleY)));
    canvas.setBrush(FillBrush(FillColor));
    const double cx = r.left() + r.width() / 2, cy = r.top() + r.height() / 2;
    switch (Shape) {
    case ShapeKind::Rectangle:
        canvas.drawRect(r);
        break;
    case ShapeKind::RoundRectangle: {
        const double radius = CornerRadius();
        // The radius is scaled per axis like the rectangle, so with unequal scales the corners
        // become elliptical in the same proportion as the shape.
        canvas.drawRoundedRect(r, radius * scaleX, radius * scaleY);
        break;
    }
    case ShapeKind::Ellipse:
        canvas.drawEllipse(r);
        break;
    case ShapeKind::Triangle: {
        const QPointF points[] = {{r.right(), r.bottom()}, {r.left(), r.bottom()}, {cx, r.top()}};
        canvas.drawPolygon(points, 3);
        break;
    }
    case ShapeKind::Diamond: {
        const QPointF points[] = {{cx, r.top()}, {r.right(), cy}, {cx, r.bottom()}, {r.left(), cy}};
        canvas.drawPolygon(points, 4);
        break;
    }
    case ShapeKind::Diagonal1:
        canvas.drawLine(QLineF(r.left(), r.bottom(), r.right(), r.top()));
        break;
    case ShapeKind::Diagonal2:
        canvas.drawLine(QLineF(r.left(), r.top(), r.right(), r.bottom()));
        break;
    }
    canvas.restore();
}

// ---------------------------------------------------------------------------------------
// Picture

void PictureView::SetPictureData(const QByteArray& data)
{
    // Empty bytes are a valid way to clear the picture, handled first because the reader would
    // find no size in them and the check below would throw.
    if (data.isEmpty()) {
        data_.clear();
        image_ = QImage();
        return;
    }
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size is asked for before the pixels are decoded, so an oversized picture is refused
    // before memory for it is taken. A format that cannot tell its size this way is refused as
    // well.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > MaxPictureSide || size.height() > MaxPictureSide ||
        qint64(size.width()) * size.height() > MaxPicturePixels)
        throw EReportError(QStringLiteral("%1: the picture is no picture or larger than %2 x %2 pixels")
                               .arg(Name)
                               .arg(MaxPictureSide));
    QImage image = reader.read();
    if (image.isNull())
        throw EReportError(QStringLiteral("%1: the picture cannot be read (%2)").arg(Name, reader.errorString()));
    // The fields change only after decoding succeeded, so a throw above leaves the earlier picture
    // whole. The encoded bytes are kept beside the image because the "Picture" property writes
    // them back unchanged.
    data_ = data;
    image_ = std::move(image);
}

void PictureView::GetData(Report& report)
{
    // Without a field the view keeps the picture stored in the template.
    if (DataField.isEmpty())
        return;
    DataSet* set = report.FindDataSet(DataSetName.isEmpty() ? report.MainDataSetName : DataSetName);
    if (!set)
        throw EReportError(QStringLiteral("%1: unknown dataset \"%2\"").arg(Name, DataSetName));
    const QByteArray bytes = set->Bytes(DataField);
    // A field that holds no picture leaves the view empty.
    try {
        SetPictureData(bytes);
    } catch (const EReportError&) {
        // SetPictureData leaves the old picture in place when it throws, so without this call the
        // view would show the template's picture as if it came from the row. A missing dataset is
        // reported above, outside the try, and does reach the caller.
        SetPictureData(QByteArray());
    }
}

void PictureView::Draw(QPainter& canvas, double scaleX, double scaleY, double offsetX, double offsetY) const
{
    const QRectF r = DeviceRect(scaleX, scaleY, offsetX, offsetY);
    DrawBackground(canvas, r);
    // A null image has width and height 0, so this test also guards the divisions below.
    if (!image_.isNull() && r.width() > 0 && r.height() > 0) {
        QRectF target;
        if (Stretched) {
            target = r;
            if (KeepAspectRatio) {
                // The smaller ratio makes the whole picture fit: 400 x 100 pixels in a box of 200
                // x 100 give k = 0.5 and a target of 200 x 50. Centred, it then starts 25 below
                // the top.
                const double k = std::min(r.width() / image_.width(), r.height() / image_.height());
                target.setSize(QSizeF(image_.width() * k, image_.height() * k));
            }
        } else {
            // Unstretched, one picture pixel counts as one report unit. The target may exceed the
            // box; the clip below then cuts it, and with Center set its middle part remains.
            target = QRectF(r.topLeft(), QSizeF(image_.width() * scaleX, image_.height() * scaleY));
        }
        if (Center)
            target.moveTo(r.left() + (r.width() - target.width()) / 2, r.top() + (r.height() - target.height()) / 2);
        canvas.save();
        canvas.setClipRect(r, Qt::IntersectClip);
        canvas.setRenderHint(QPainter::SmoothPixmapTransform, true);
        canvas.drawImage(target, image_);
        canvas.restore();
    }
    DrawFrame(canvas, r, scaleX, scaleY);
}

// ---------------------------------------------------------------------------------------
// Registration

namespace {

// Builds a property for a double field from a pointer to member, which the getter and setter
// capture by value. The setter stores what it is given; the range is recorded in Min and Max and
// not applied here.
template <class T>
PropertyInfo Num(const QString& name, double T::* member, double min, double max)
{
    PropertyInfo p = MakeProperty<T>(
        name, PropertyKind::Float, [member](const T& o) { return Variant(o.*member); },
        [member](T& o, const Variant& v) { o.*member = v.AsDouble(); });
    p.Min = min;
    p.Max = max;
    return p;
}

template <class T>
PropertyInfo Flag(const QString& name, bool T::* member)
{
    return MakeProperty<T>(
        name, PropertyKind::Boolean, [member](const T& o) { return Variant(o.*member); },
        [member](T& o, const Variant& v) { o.*member = v.AsBoolean(); });
}

template <class T>
PropertyInfo Str(const QString& name, QString T::* member, PropertyKind kind = PropertyKind::String,
                 int maxLength = 4096)
{
    PropertyInfo p = MakeProperty<T>(
        name, kind, [member](const T& o) { return Variant(o.*member); },
        [member](T& o, const Variant& v) { o.*member = v.AsString(); });
    p.MaxLength = maxLength;
    return p;
}

// The value travels as the enumerator's number, so the names must stand in the enum's order:
// "haCenter" is at position 2, as is HAlign::Center. Adding or moving an enumerator means changing
// its list of names too.
template <class T, class E>
PropertyInfo Choice(const QString& name, E T::* member, const QStringList& names)
{
    PropertyInfo p = MakeProperty<T>(
        name, PropertyKind::Enum, [member](const T& o) { return Variant(int32_t(o.*member)); },
        [member](T& o, const Variant& v) { o.*member = E(v.AsInteger()); });
    p.Names = names;
    return p;
}

// The accessors take a Component and cast it down with static_cast, which checks nothing at run
// time. Such a property may be put only on the class its lambdas cast to, or on one derived from
// it.
PropertyInfo ColorProperty(const QString& name, std::function<Variant(const Component&)> get,
                           std::function<void(Component&, const Variant&)> set)
{
    PropertyInfo p;
    p.Name = name;
    p.Kind = PropertyKind::Color;
    p.Min = 0;
    p.Max = ColorNone;
    p.Get = std::move(get);
    p.Set = std::move(set);
    return p;
}

} // namespace

// Each block fills one ClassInfo and moves it into the registry, so the local must not be used
// afterwards. The concrete views name "TfrxView" as their ancestor and list just what they add to
// it. The base has no Create function and no designer entry, as a plain View cannot be constructed
// from outside.
void RegisterViewClasses(ObjectRegistry& registry)
{
    {
        ClassInfo view;
        view.ClassName = QStringLiteral("TfrxView");
        view.Ancestor = QStringLiteral("TfrxComponent");
        view.Description = QStringLiteral("View");
        view.Kind = ComponentKind::View;
        view.Properties = {
            Num<View>(QStringLiteral("Left"), &View::Left, -100000, 100000),
            Num<View>(QStringLiteral("Top"), &View::Top, -100000, 100000),
            Num<View>(QStringLiteral("Width"), &View::Width, 0, 100000),
            Num<View>(QStringLiteral("Height"), &View::Height, 0, 100000),
            Flag<View>(QStringLiteral("Visible"), &View::Visible),
            Flag<View>(QStringLiteral("Printable"), &View::Printable),
            ColorProperty(
                QStringLiteral("Color"), [](const Component& c) { return Variant(int32_t(static_cast<const View&>(c).FillColor)); },
                [](Component& c, const Variant& v) { static_cast<View&>(c).FillColor = Color(v.AsInteger()); }),
        };
        // Written out because a pointer to a member of View cannot reach into the nested Frame;
        // the same goes for the Font properties below. The mask keeps the four bits that have
        // names, so 31 is stored as 15.
        PropertyInfo typ = MakeProperty<View>(
            QStringLiteral("Frame.Typ"), PropertyKind::Set, [](const View& o) { return Variant(int32_t(o.Frame.Typ)); },
            [](View& o, const Variant& v) { o.Frame.Typ = v.AsInteger() & 15; });
        typ.Names = {QStringLiteral("ftLeft"), QStringLiteral("ftRight"), QStringLiteral("ftTop"), QStringLiteral("ftBottom")};
        typ.Min = 0;
        typ.Max = 15;
        view.Properties.push_back(typ);
        view.Properties.push_back(ColorProperty(
            QStringLiteral("Frame.Color"),
            [](const Component& c) { return Variant(int32_t(static_cast<const View&>(c).Frame.FrameColor)); },
            [](Component& c, const Variant& v) { static_cast<View&>(c).Frame.FrameColor = Color(v.AsInteger()); }));
        PropertyInfo width = MakeProperty<View>(
            QStringLiteral("Frame.Width"), PropertyKind::Float, [](const View& o) { return Variant(o.Frame.Width); },
            [](View& o, const Variant& v) { o.Frame.Width = v.AsDouble(); });
        width.Min = 0;
        width.Max = 1000;
        view.Properties.push_back(width);
        PropertyInfo style = MakeProperty<View>(
            QStringLiteral("Frame.Style"), PropertyKind::Enum, [](const View& o) { return Variant(int32_t(o.Frame.Style)); },
            [](View& o, const Variant& v) { o.Frame.Style = LineStyle(v.AsInteger()); });
        style.Names = {QStringLiteral("fsSolid"), QStringLiteral("fsDash"), QStringLiteral("fsDot"),
                       QStringLiteral("fsDashDot"), QStringLiteral("fsDashDotDot")};
        view.Properties.push_back(style);
        view.Properties.push_back(Str<View>(QStringLiteral("DataSet"), &View::DataSetName, PropertyKind::String, 256));
        view.Properties.push_back(Str<View>(QStringLiteral("DataField"), &View::DataField, PropertyKind::String, 256));
        view.Properties.push_back(Str<View>(QStringLiteral("OnBeforePrint"), &View::OnBeforePrint, PropertyKind::String, 256));
        registry.Register(std::move(view));
    }
    {
        ClassInfo memo;
        memo.ClassName = QStringLiteral("TfrxMemoView");
        memo.Ancestor = QStringLiteral("TfrxView");
        memo.Description = QStringLiteral("Text");
        memo.Create = [] { return std::make_unique<MemoView>(); };
        // Allows 1048576 characters in place of the default 4096, since a memo may hold long text.
        PropertyInfo text = Str<MemoView>(QStringLiteral("Text"), &MemoView::Text, PropertyKind::Text, 1 << 20);
        memo.Properties.push_back(text);
        memo.Properties.push_back(MakeProperty<MemoView>(
            QStringLiteral("Font.Name"), PropertyKind::String, [](const MemoView& o) { return Variant(o.Font.Name); },
            [](MemoView& o, const Variant& v) { o.Font.Name = v.AsString().left(256); }));
        PropertyInfo size = MakeProperty<MemoView>(
            QStringLiteral("Font.Size"), PropertyKind::Float, [](const MemoView& o) { return Variant(o.Font.Size); },
            [](MemoView& o, const Variant& v) { o.Font.Size = v.AsDouble(); });
        size.Min = 0.5;
        size.Max = 1000;
        memo.Properties.push_back(size);
        PropertyInfo fstyle = MakeProperty<MemoView>(
            QStringLiteral("Font.Style"), PropertyKind::Set, [](const MemoView& o) { return Variant(int32_t(o.Font.Style)); },
            [](MemoView& o, const Variant& v) { o.Font.Style = v.AsInteger() & 15; });
        fstyle.Names = {QStringLiteral("fsBold"), QStringLiteral("fsItalic"), QStringLiteral("fsUnderline"),
                        QStringLiteral("fsStrikeOut")};
        fstyle.Min = 0;
        fstyle.Max = 15;
        memo.Properties.push_back(fstyle);
        memo.Properties.push_back(ColorProperty(
            QStringLiteral("Font.Color"),
            [](const Component& c) { return Variant(int32_t(static_cast<const MemoView&>(c).Font.FontColor)); },
            [](Component& c, const Variant& v) { static_cast<MemoView&>(c).Font.FontColor = Color(v.AsInteger()); }));
        memo.Properties.push_back(Choice<MemoView>(QStringLiteral("HAlign"), &MemoView::HorzAlign,
                                                   {QStringLiteral("haLeft"), QStringLiteral("haRight"),
                                                    QStringLiteral("haCenter"), QStringLiteral("haBlock")}));
        memo.Properties.push_back(Choice<MemoView>(QStringLiteral("VAlign"), &MemoView::VertAlign,
                                                   {QStringLiteral("vaTop"), QStringLiteral("vaBottom"),
                                                    QStringLiteral("vaCenter")}));
        memo.Properties.push_back(Flag<MemoView>(QStringLiteral("WordWrap"), &MemoView::WordWrap));
        // Draw reduces the angle modulo 360, so both ends of this range look the same as 0.
        PropertyInfo rotation = MakeProperty<MemoView>(
            QStringLiteral("Rotation"), PropertyKind::Integer, [](const MemoView& o) { return Variant(int32_t(o.Rotation)); },
            [](MemoView& o, const Variant& v) { o.Rotation = v.AsInteger(); });
        rotation.Min = -360;
        rotation.Max = 360;
        memo.Properties.push_back(rotation);
        memo.Properties.push_back(Choice<MemoView>(
            QStringLiteral("BrushStyle"), &MemoView::Brush,
            {QStringLiteral("bsSolid"), QStringLiteral("bsClear"), QStringLiteral("bsHorizontal"),
             QStringLiteral("bsVertical"), QStringLiteral("bsFDiagonal"), QStringLiteral("bsBDiagonal"),
             QStringLiteral("bsCross"), QStringLiteral("bsDiagCross")}));
        memo.Properties.push_back(Flag<MemoView>(QStringLiteral("AllowHTMLTags"), &MemoView::AllowHTMLTags));
        memo.Properties.push_back(Flag<MemoView>(QStringLiteral("AllowExpressions"), &MemoView::AllowExpressions));
        memo.Properties.push_back(Num<MemoView>(QStringLiteral("GapX"), &MemoView::GapX, 0, 1000));
        memo.Properties.push_back(Num<MemoView>(QStringLiteral("GapY"), &MemoView::GapY, 0, 1000));
        memo.Properties.push_back(Choice<MemoView>(QStringLiteral("StretchMode"), &MemoView::Stretch,
                                                   {QStringLiteral("smDontStretch"), QStringLiteral("smActualHeight")}));
        registry.Register(std::move(memo));
        registry.AddDesignerEntry({QStringLiteral("TfrxMemoView"), QStringLiteral("Text"), QStringLiteral("MEMO")});
    }
    {
        ClassInfo line;
        line.ClassName = QStringLiteral("TfrxLineView");
        line.Ancestor = QStringLiteral("TfrxView");
        line.Description = QStringLiteral("Line");
        line.Create = [] { return std::make_unique<LineView>(); };
        registry.Register(std::move(line));
        registry.AddDesignerEntry({QStringLiteral("TfrxLineView"), QStringLiteral("Line"), QStringLiteral("LINE")});
    }
    {
        ClassInfo shape;
        shape.ClassName = QStringLiteral("TfrxShapeView");
        shape.Ancestor = QStringLiteral("TfrxView");
        shape.Description = QStringLiteral("Shape");
        shape.Create = [] { return std::make_unique<ShapeView>(); };
        shape.Properties.push_back(Choice<ShapeView>(
            QStringLiteral("Shape"), &ShapeView::Shape,
            {QStringLiteral("skRectangle"), QStringLiteral("skRoundRectangle"), QStringLiteral("skEllipse"),
             QStringLiteral("skTriangle"), QStringLiteral("skDiamond"), QStringLiteral("skDiagonal1"),
             QStringLiteral("skDiagonal2")}));
        PropertyInfo curve = MakeProperty<ShapeView>(
            QStringLiteral("Curve"), PropertyKind::Integer, [](const ShapeView& o) { return Variant(int32_t(o.Curve)); },
            [](ShapeView& o, const Variant& v) { o.Curve = v.AsInteger(); });
        curve.Min = 0;
        curve.Max = 1000;
        shape.Properties.push_back(curve);
        registry.Register(std::move(shape));
        registry.AddDesignerEntry({QStringLiteral("TfrxShapeView"), QStringLiteral("Shape"), QStringLiteral("SHAPE")});
    }
    {
        ClassInfo picture;
        picture.ClassName = QStringLiteral("TfrxPictureView");
        picture.Ancestor = QStringLiteral("TfrxView");
        picture.Description = QStringLiteral("Picture");
        picture.Create = [] { return std::make_unique<PictureView>(); };
        // The picture travels as Base64 text of its encoded bytes, so saving and loading does not
        // compress it anew. The setter goes through SetPictureData and thus throws for bytes that
        // are no picture; empty text clears it.
        PropertyInfo data = MakeProperty<PictureView>(
            QStringLiteral("Picture"), PropertyKind::Binary,
            [](const PictureView& o) { return Variant(QString::fromLatin1(o.PictureData().toBase64())); },
            [](PictureView& o, const Variant& v) { o.SetPictureData(QByteArray::fromBase64(v.AsString().toLatin1())); });
        // Base64 spends 4 characters on 3 bytes, so 48 << 20 characters carry 36 MiB of encoded
        // picture.
        data.MaxLength = 48 << 20;
        picture.Properties.push_back(data);
        picture.Properties.push_back(Flag<PictureView>(QStringLiteral("Stretched"), &PictureView::Stretched));
        picture.Properties.push_back(Flag<PictureView>(QStringLiteral("KeepAspectRatio"), &PictureView::KeepAspectRatio));
        picture.Properties.push_back(Flag<PictureView>(QStringLiteral("Center"), &PictureView::Center));
        registry.Register(std::move(picture));
        registry.AddDesignerEntry({QStringLiteral("TfrxPictureView"), QStringLiteral("Picture"), QStringLiteral("PICTURE")});
    }
}

} // namespace platform::report
