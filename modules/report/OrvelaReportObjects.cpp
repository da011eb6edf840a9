/*
 * Draws and registers two report objects: a text with a coordinate and a map with marked points.
 * The running output installs its handlers; the map view's Draw then collects points from picture
 * views, presentation positions and its own lists, asks the map handler for a map, renders it and
 * places markers and captions. The coordinate view turns its two field values into text through
 * one shared converter and FormatFloatPicture. Handlers and converter are process-wide, each
 * behind its own mutex. Registration puts both classes, their designer entries and the script
 * methods into a registry.
 */
#include "modules/report/OrvelaReportObjects.h"

#include "kartiva/gpsintf/KartivaGPS_TLB.h"
#include "model/presentation/MapGeometry.h"
#include "model/presentation/PresentationPreview.h"
#include "modules/report/KorReportProperties.h"
#include "platform/com/ComObj.h"
#include "platform/report/Report.h"
#include "platform/report/ReportPages.h"
#include "platform/script/ScriptEngine.h"

#include <QPainter>
#include <QRegularExpression>

#include <cmath>
#include <mutex>

using namespace platform::report;
using KorReportObjects::TKorCaption;
using KorReportObjects::TKorColorMode;
namespace imaging = platform::imaging;

namespace OrvelaReportObjects {

// ---------------------------------------------------------------------------------------
// Float pictures

QString FormatFloatPicture(const QString& Picture, double Value)
{
    // Tokens: placeholders of the integer part, of the fraction, and literals between.
    struct Token {
        // Digit and Zero each take one digit. They differ in the integer part, where a Zero and
        // every placeholder after it must be filled, with leading zeros if needed.
        enum { Digit, Zero, Point, Literal } Kind;
        QString Text;
    };
    std::vector<Token> tokens;
    for (int i = 0; i < Picture.size(); ++i) {
        const QChar ch = Picture[i];
        if (ch == u'"' || ch == u'\'') {
            // Text inside one kind of quote may contain the other kind. Without a closing quote
            // the rest of the picture is literal.
            const int end = Picture.indexOf(ch, i + 1);
            const int stop = end < 0 ? int(Picture.size()) : end;
            tokens.push_back({Token::Literal, Picture.mid(i + 1, stop - i - 1)});
            i = stop;
        } else if (ch == u'#') {
            tokens.push_back({Token::Digit, {}});
        } else if (ch == u'0') {
            tokens.push_back({Token::Zero, {}});
        } else if (ch == u'.') {
            tokens.push_back({Token::Point, {}});
        } else {
            tokens.push_back({Token::Literal, QString(ch)});
        }
    }
    // Without a point this stays at the token count, so all placeholders belong to the integer
    // part.
    int point = int(tokens.size());
    for (int i = 0; i < int(tokens.size()); ++i)
        if (tokens[i].Kind == Token::Point) {
            point = i;
            break;
        }
    // For "#00.000" this gives two required integer digits and three decimals; the leading # adds
    // nothing to minInt.
    int decimals = 0, minInt = 0;
    bool seenZero = false;
    for (int i = 0; i < int(tokens.size()); ++i) {
        const bool ph = tokens[i].Kind == Token::Digit || tokens[i].Kind == Token::Zero;
        if (i > point && ph)
            ++decimals;
        if (i < point && ph) {
            seenZero |= tokens[i].Kind == Token::Zero;
            if (seenZero)
                ++minInt;
        }
    }
    const bool negative = Value < 0;
    // Rounding comes before the split, so a carry reaches the integer part: 9.999 with two
    // decimals becomes "10.00". QString::number writes a point in any locale, which the split
    // relies on.
    QString digits = QString::number(std::fabs(Value), 'f', decimals);
    QString intPart = digits.section(u'.', 0, 0);
    const QString fracPart = digits.section(u'.', 1, 1);
    // With no required integer digit a lone zero is dropped, so 0.5 in "#.0" gives ".5".
    if (intPart == u"0" && minInt == 0)
        intPart.clear();
    while (intPart.size() < minInt)
        intPart.prepend(u'0');
    // Integer digits from the right into the placeholders; extra ones go to the first.
    int intSlots = 0;
    for (int i = 0; i < point; ++i)
        if (tokens[i].Kind == Token::Digit || tokens[i].Kind == Token::Zero)
            ++intSlots;
    QString out;
    int left = int(intPart.size()), slot = 0, fracAt = 0;
    for (int i = 0; i < int(tokens.size()); ++i) {
        const Token& t = tokens[i];
        if (t.Kind == Token::Literal) {
            out += t.Text;
        } else if (t.Kind == Token::Point) {
            if (decimals > 0)
                out += u'.';
        } else if (i < point) {
            // A placeholder takes a digit when at least as many digits as slots are left. In "#00"
            // the text "07" leaves the first slot empty and then fills 0 and 7.
            const int remainingSlots = intSlots - slot;
            ++slot;
            // The first slot takes the surplus. For 1234 in "#00" it writes "12" and sets left to
            // 2, and the two remaining slots write 3 and 4, so no digit is lost.
            if (remainingSlots == intSlots && left > remainingSlots) {
                out += intPart.left(left - remainingSlots + 1);
                left = remainingSlots - 1;
            } else if (left >= remainingSlots) {
                out += intPart[int(intPart.size()) - left];
                --left;
            }
        } else {
            if (fracAt < fracPart.size())
                out += fracPart[fracAt];
            ++fracAt;
        }
    }
    // The sign follows the rounded digits: -0.001 with two decimals prints "0.00" without a minus.
    // The minus goes before everything, leading literals included.
    if (negative && digits.contains(QRegularExpression(QStringLiteral("[1-9]"))))
        out.prepend(u'-');
    return out;
}

// ---------------------------------------------------------------------------------------
// The shared converter

namespace {

std::mutex& ConvMutex()
{
    static std::mutex m;
    return m;
}

ComPtr<ICoordConv>& ConvSlot()
{
    static ComPtr<ICoordConv> conv;
    return conv;
}

} // namespace

ICoordConv* SharedCoordConv()
{
    // The lock ends with this function. A caller that needs the converter for several steps must
    // take ConvMutex again afterwards, not before, because the mutex is not recursive and would
    // block on itself.
    std::lock_guard lock(ConvMutex());
    ComPtr<ICoordConv>& conv = ConvSlot();
    if (!conv) {
        try {
            ComPtr<ICoordConv> made = CreateComObjectAs<ICoordConv>(CLSID_CoordConv);
            if (made) {
                // The converter goes into the slot after its initialisation has succeeded. If
                // creating or initialising it throws, the slot stays empty, the caller gets null
                // and the next call tries again.
                made->InitTransformer(QString());
                conv = made;
            }
        } catch (const Exception&) {
            conv = nullptr;
        }
    }
    return conv.Get();
}

void ReleaseSharedCoordConv()
{
    std::lock_guard lock(ConvMutex());
    // The slot holds the reference behind the raw pointers that SharedCoordConv returns, so no
    // view may still be using one here.
    ConvSlot() = nullptr;
}

// ---------------------------------------------------------------------------------------
// TKorCoordView

QString FormatWGS84Text(ICoordConv* Conv, double Latitude, double Longitude, TWGS84Format Format)
{
    // The pictures split packed values through literals between the placeholders. A converted
    // 4807.038 prints as 48°07.038' and 480702.3 as 48°07'02.3". The degree form needs no
    // conversion.
    int32_t dest = WGS84_G;
    QString picture = QStringLiteral("#00.00000\"°\"");
    if (Format == TWGS84Format::WGS84FormatGm) {
        dest = WGS84_GM;
        picture = QStringLiteral("#00\"°\"00.000\"'\"");
    } else if (Format == TWGS84Format::WGS84FormatGms) {
        dest = WGS84_GMS;
        picture = QStringLiteral("#00\"°\"00\"'\"00.0'\"'");
    }
    // The letter carries the sign and the number is formatted without it. Zero counts as N and E.
    const QString latLetter = Latitude >= 0 ? QStringLiteral("N") : QStringLiteral("S");
    const QString lonLetter = Longitude >= 0 ? QStringLiteral("E") : QStringLiteral("W");
    double lat = std::fabs(Latitude), lon = std::fabs(Longitude);
    if (Conv && dest != WGS84_G) {
        lat = Conv->FormatWGS84(lat, WGS84_G, dest);
        lon = Conv->FormatWGS84(lon, WGS84_G, dest);
    }
    // In the degree form, latitude 48.12345 and longitude 11.5 give "N 48.12345°/E 11.50000°". The
    // leading # makes room for a third degree digit, as in 120.
    return latLetter + u' ' + FormatFloatPicture(picture, lat) + u'/' + lonLetter + u' ' +
           FormatFloatPicture(picture, lon);
}

TKorCoordView::TKorCoordView() : MemoView(QStringLiteral("TKorCoordView")) {}

QString TKorCoordView::FormatText() const
{
    // A record without a position gives an empty text. So does a field value that cannot be read
    // as a number.
    if (Latitude.IsNull() || Longitude.IsNull() || Latitude.IsEmpty() || Longitude.IsEmpty())
        return QString();
    double lat = 0, lon = 0;
    try {
        lat = Latitude.AsDouble();
        lon = Longitude.AsDouble();
    } catch (const Exception&) {
        return QString();
    }
    ICoordConv* conv = SharedCoordConv();
    if (CoordinateType == TCoordinateType::ctProjection && conv) {
        try {
            // The lock covers configuring and transforming as one unit. The converter is shared
            // and keeps its last configuration, so another view in between would change the target
            // system.
            std::lock_guard lock(ConvMutex());
            QString epsg = conv->GetEpsg(Projection, ProjectionDate);
            bool wgs84 = false;
            // An answer in two parts "A|B" is rewritten to System="A" Zone="B"; one without a bar
            // is passed on as it is.
            const int bar = epsg.indexOf(u'|');
            if (bar >= 0) {
                const QString system = epsg.left(bar), zone = epsg.mid(bar + 1);
                wgs84 = system == u"WGS 1984" && zone == u"WGS 1984";
                epsg = QStringLiteral("System=\"%1\" Zone=\"%2\"").arg(system, zone);
            }
            // An unknown projection, or WGS84 itself, shows the WGS84 text: transforming
            // without configuring would use whatever another view configured last.
            if (!epsg.isEmpty() && epsg != u"-1" && !wgs84 && conv->ConfigTransformerFromEPSG(epsg, true)) {
                double x = 0, y = 0, z = 0;
                // A failed transformation or an infinite result does not return here, nor does an
                // exception. All of them end in the WGS84 text below, so the report still shows a
                // position.
                if (conv->TransformFromWGS84(lat, lon, 0, x, y, z) && std::isfinite(x) && std::isfinite(y)) {
                    const QString picture = QStringLiteral("######0.00\"m\"");
                    return FormatFloatPicture(picture, x) + u'/' + FormatFloatPicture(picture, y);
                }
            }
        } catch (const Exception&) {
        }
    }
    return FormatWGS84Text(conv, lat, lon, WGS84Format);
}

void TKorCoordView::GetData(Report& Report)
{
    // Without a complete field binding the view keeps the text it has. A dataset name that is set
    // but unknown is an error in the template and is raised with the view's name.
    if (DataSetName.isEmpty() || DataFieldLatitude.isEmpty() || DataFieldLongitude.isEmpty())
        return;
    DataSet* set = Report.FindDataSet(DataSetName);
    if (!set)
        throw EReportError(QStringLiteral("%1: unknown dataset \"%2\"").arg(Name, DataSetName));
    Latitude = set->Value(DataFieldLatitude);
    Longitude = set->Value(DataFieldLongitude);
    Text = FormatText();
}


// ---------------------------------------------------------------------------------------
// Handlers of the running report output

namespace {

// Any of these may be empty, as when no output is running, so each is tested before it is called.
// Access needs HandlerMutex.
struct THandlers {
    TPicturePositionEvent PicturePosition;
    TMapEvent Map;
    TMapNamesEvent MapNamesGet;
    TMapNamesEvent MapNamesSet;
    TObjectAttributeEvent ObjectAttribute;
    TPresentationPositionsEvent PresentationPositions;
    TOutputResolutionEvent OutputResolution;
};

// Recursive: a handler may draw (a dialog's preview) while a map view asks.
std::recursive_mutex& HandlerMutex()
{
    static std::recursive_mutex m;
    return m;
}

THandlers& Handlers()
{
    static THandlers h;
    return h;
}

} // namespace

void SetPicturePositionHandler(TPicturePositionEvent Handler)
{
    // The map view's Draw holds this mutex from start to end and works on a reference to the
    // handlers. A change from another thread therefore waits until the drawing is finished.
    std::lock_guard lock(HandlerMutex());
    Handlers().PicturePosition = std::move(Handler);
}
void SetMapHandler(TMapEvent Handler)
{
    std::lock_guard lock(HandlerMutex());
    Handlers().Map = std::move(Handler);
}
void SetMapNamesGetHandler(TMapNamesEvent Handler)
{
    std::lock_guard lock(HandlerMutex());
    Handlers().MapNamesGet = std::move(Handler);
}
void SetMapNamesSetHandler(TMapNamesEvent Handler)
{
    std::lock_guard lock(HandlerMutex());
    Handlers().MapNamesSet = std::move(Handler);
}
void SetObjectAttributeHandler(TObjectAttributeEvent Handler)
{
    std::lock_guard lock(HandlerMutex());
    Handlers().ObjectAttribute = std::move(Handler);
}
void SetPresentationPositionsHandler(TPresentationPositionsEvent Handler)
{
    std::lock_guard lock(HandlerMutex());
    Handlers().PresentationPositions = std::move(Handler);
}
void SetOutputResolutionHandler(TOutputResolutionEvent Handler)
{
    std::lock_guard lock(HandlerMutex());
    Handlers().OutputResolution = std::move(Handler);
}

bool GetMapNames(QStringList& Names)
{
    std::lock_guard lock(HandlerMutex());
    // False means that no handler is installed, and Names is then left untouched. The handler runs
    // under the lock.
    if (!Handlers().MapNamesGet)
        return false;
    Handlers().MapNamesGet(Names);
    return true;
}

bool GetOutputResolution(int& Horizontal, int& Vertical)
{
    std::lock_guard lock(HandlerMutex());
    if (!Handlers().OutputResolution)
        return false;
    Handlers().OutputResolution(Horizontal, Vertical);
    return true;
}

bool SetMapNames(const QStringList& Names)
{
    std::lock_guard lock(HandlerMutex());
    if (!Handlers().MapNamesSet)
        return false;
    // Getter and setter handlers share one type, which takes a list it can change. The copy keeps
    // the caller's list as it was.
    QStringList copy = Names;
    Handlers().MapNamesSet(copy);
    return true;
}

// ---------------------------------------------------------------------------------------
// TKorMapView

void MapRenderSize(double DX, double DY, int& Width, int& Height, double& Back)
{
    const double larger = std::max(DX, DY);
    double factor = 1.0;
    Back = 1.0;
    // Both sides get the same factor, so the proportions hold. A side twice the limit gives factor
    // 0.5 and Back 2, and Back later turns image pixels into view pixels. The extra 1 lets a side
    // that exceeds the limit by a fraction of a pixel stay unscaled.
    if (larger >= MapRenderLimit + 1) {
        factor = MapRenderLimit / larger;
        Back = larger / MapRenderLimit;
    }
    Width = int(std::lround(DX * factor));
    Height = int(std::lround(DY * factor));
}

int MapMarginPixels(double ScaleX, int Spacing, int Dpi, bool HasResolution)
{
    // The minimum is 20 units at the drawing scale. Spacing is in millimetres, since it is divided
    // by 25.4 per inch: 10 mm at 300 dpi give 118 pixels, which win over 20 at scale 1. A
    // resolution of 0 leaves the minimum.
    int margin = int(std::lround(ScaleX * 20));
    if (HasResolution)
        margin = std::max(margin, int(std::lround(Spacing * double(Dpi) / 25.4)));
    return margin;
}

TKorMapView::TKorMapView() : TKorView(QStringLiteral("TKorMapView")) {}

namespace {

// A list text as far as it reads.
TCoordinateArray ReadList(const QString& Text)
{
    TCoordinateArray list;
    try {
        TextToCoordinates(Text, list);
    } catch (const Exception&) {
    }
    return list;
}

} // namespace

void TKorMapView::SetDrawCoords(const QString& Text)
{
    // The text is kept exactly as given, even where the list cannot read it, so a template gets
    // back what it stored.
    drawText_ = Text;
    draw_ = ReadList(Text);
}

void TKorMapView::SetIncludeCoords(const QString& Text)
{
    includeText_ = Text;
    include_ = ReadList(Text);
}

void TKorMapView::IncludeCoordinate(double Latitude, double Longitude)
{
    include_.push_back({Latitude, Longitude, nullptr});
    // The text is rebuilt from the list because Draw reads the text. A point put just into the
    // list would not count when the map is drawn.
    includeText_ = CoordinatesToText(include_);
}

void TKorMapView::DrawCoordinate(double Latitude, double Longitude, std::shared_ptr<TKorCaption> Caption)
{
    draw_.push_back({Latitude, Longitude, std::move(Caption)});
    // The caption goes into the text as it is now. Changing the shared caption object after this
    // call does not alter what is drawn.
    drawText_ = CoordinatesToText(draw_);
}

void TKorMapView::ResetIncludedCoordinates()
{
    include_.clear();
    includeText_.clear();
}

void TKorMapView::ResetCoordinatesToDraw()
{
    draw_.clear();
    drawText_.clear();
}

void TKorMapView::DrawPlaceholder(QPainter& Painter, const QRectF& R) const
{
    std::unique_ptr<TKorGraphic> picture = KorReportObjects::detail::LoadResourcePicture("MAP_EMPTY");
    // A missing or empty picture leaves just the background, and the size test also keeps the
    // divisions below from dividing by zero.
    if (!picture || picture->GetWidth() <= 0 || picture->GetHeight() <= 0)
        return;
    const double w = picture->GetWidth(), h = picture->GetHeight();
    double dw = R.width(), dh = R.height();
    const double rx = R.width() / w, ry = R.height() / h;
    // The smaller ratio decides, so the picture fits without distortion. A 50 by 50 picture in a
    // 200 by 100 area has ratios 4 and 2, becomes 100 by 100 and starts 50 pixels from the left.
    if (rx >= ry)
        dw = ry * w;
    else
        dh = rx * h;
    const TGPRectF dest{float(R.x() + (R.width() - dw) / 2), float(R.y() + (R.height() - dh) / 2), float(dw), float(dh)};
    std::unique_ptr<TKorCanvas> canvas = KorReportObjects::detail::PixelCanvas(Painter);
    canvas->SetSmoothingMode(imaging::SmoothingModeNone);
    canvas->SetInterpolationMode(imaging::InterpolationModeNearestNeighbor);
    canvas->DrawImageInRectF(picture.get(), dest);
}

// Paints from back to front: background, map image, markers with captions, frame. In the designer,
// without the position or map handler, or when no map is found, the placeholder takes the map's
// place.
void TKorMapView::Draw(QPainter& Painter, double ScaleX, double ScaleY, double OffsetX, double OffsetY) const
{
    const QRectF r = DeviceRect(ScaleX, ScaleY, OffsetX, OffsetY);
    DrawKorBackground(Painter, r);
    // One map view at a time: the output's handlers and its map objects serve one caller.
    std::lock_guard lock(HandlerMutex());
    const THandlers& h = Handlers();
    bool drawn = false;
    if (!Designing && h.PicturePosition && h.Map) {
        // The lists are read from the texts again, not taken from the members, so the texts decide
        // what is drawn.
        const TCoordinateArray toDraw = drawText_.isEmpty() ? TCoordinateArray() : ReadList(drawText_);
        const TCoordinateArray toInclude = includeText_.isEmpty() ? TCoordinateArray() : ReadList(includeText_);
        TMapBox box;
        MapBoxClear(box);
        TCoordinateArray entries;
        Variant project = Variant::Null(); // none yet
        bool conflict = false;
        for (const QString& name : Images) {
            // Images holds object names. A name that is not found, is no picture view or belongs
            // to a hidden view is passed over, as is a picture without a position.
            const View* other = PreparedOn ? PreparedOn->FindObject(name) : nullptr;
            const auto* picture = dynamic_cast<const KorReportObjects::TKorGraphicView*>(other);
            if (!picture || !picture->Visible)
                continue;
            double lat = 0, lon = 0;
            bool found = false;
            h.PicturePosition(picture->Source, lat, lon, found);
            if (!found)
                continue;
            Variant id = Variant::Null();
            if (h.ObjectAttribute)
                h.ObjectAttribute(QStringLiteral("ProjectId"), Variant(picture->Source), id);
            const bool none = id.IsNull() || id.IsEmpty();
            // The first project found becomes the common one, and a later picture that differs
            // sets conflict. Projects 7 and 7 keep 7, while 7 and 8 make the map handler get Null.
            if (!none && project.IsNull())
                project = id;
            else if (!project.IsNull() && (none || id.AsInt64() != project.AsInt64()))
                conflict = true;
            // The entry owns a copy of the caption, independent of the picture view it came from.
            entries.push_back({lat, lon, std::make_shared<TKorCaption>(picture->Caption)});
            MapBoxExtend(box, TLatitude(lat), TLongitude(lon));
        }
        if (h.PresentationPositions) {
            TCoordinateArray positions;
            h.PresentationPositions(positions);
            // ibNone leaves the range empty. For ibNext, firstImage_ counts from 1: with 5 and
            // NextImages 4 the range is [4, 8), the fifth to eighth position. With just six
            // positions it ends at 6, and a start beyond the end draws nothing.
            size_t first = 0, last = 0; // [first, last)
            if (ImageBase == TImageBase::ibAll) {
                last = positions.size();
            } else if (ImageBase == TImageBase::ibNext) {
                first = size_t(std::max(1, firstImage_) - 1);
                last = size_t(std::clamp<int64_t>(int64_t(firstImage_) + NextImages - 1, 0, int64_t(positions.size())));
            }
            for (size_t i = first; i < last; ++i) {
                entries.push_back(positions[i]);
                MapBoxExtend(box, TLatitude(positions[i].Latitude), TLongitude(positions[i].Longitude));
            }
        }
        // These points widen the area but get no marker. The points in toDraw are the opposite:
        // they are marked but do not widen the area, so some may fall outside the map.
        for (const TCoordinateEntry& c : toInclude)
            MapBoxExtend(box, TLatitude(c.Latitude), TLongitude(c.Longitude));

        int dpiX = 0, dpiY = 0;
        if (h.OutputResolution)
            h.OutputResolution(dpiX, dpiY);
        // Just the horizontal resolution enters the margin. Without a handler it stays 0 and the
        // margin follows the scale alone.
        const int margin = MapMarginPixels(ScaleX, Spacing, dpiX, bool(h.OutputResolution));

        Variant projectId = project;
        if (!PreferProjectMap || conflict)
            projectId = Variant::Null();
        ComPtr<IMapObject> map;
        h.Map(*this, map, Map, box, projectId);
        if (map) {
            // The box is cleared after the handler has chosen the map. The choice still suits the
            // points, while the rendering is no longer bound to their area.
            if (ShowOptions & soCompleteMap)
                MapBoxClear(box);
            int w = 0, ht = 0;
            double back = 1;
            MapRenderSize(r.width(), r.height(), w, ht, back);
            // RenderMapImage fills params, which GeoToPixel needs to place points, so rendering
            // has to come before the loop. The sides are raised to at least 1 because a very small
            // view can round to 0.
            TConvertParams params;
            std::unique_ptr<TKorGraphic> rendering =
                RenderMapImage(box, std::max(1, w), std::max(1, ht), margin, map.Get(), params, ExpandMapSection);
            // The colour mode changes the map image alone. Markers and captions are drawn later on
            // the canvas and keep their colours.
            KorReportObjects::detail::ApplyColorMode(*rendering, ColorMode);
            std::unique_ptr<TKorCanvas> canvas = KorReportObjects::detail::PixelCanvas(Painter);
            canvas->SetSmoothingMode(Smoothing ? imaging::SmoothingModeAntiAlias : imaging::SmoothingModeNone);
            canvas->SetInterpolationMode(InterpolationModeOf(Interpolation));
            canvas->SetTextRenderingHint(imaging::TextRenderingHintAntiAlias);
            canvas->DrawImageRectF(rendering.get(), float(r.x()), float(r.y()), float(r.width()), float(r.height()));

            // The view's own points come last and so lie on top of those from pictures and the
            // presentation.
            entries.insert(entries.end(), toDraw.begin(), toDraw.end());
            for (const TCoordinateEntry& e : entries) {
                int px = 0, py = 0;
                if (!GeoToPixel(params, px, py, TLatitude(e.Latitude), TLongitude(e.Longitude)))
                    continue;
                // Pixels of the rendered image are scaled back and moved to the view's corner.
                // With back 2 and the view at 40, pixel 150 becomes 340.
                const double x = std::round(px * back) + r.x();
                const double y = std::round(py * back) + r.y();
                // Points outside the view are dropped, captions included; points exactly on the
                // edge are kept.
                if (x < r.left() || x > r.right() || y < r.top() || y > r.bottom())
                    continue;
                if (ShowOptions & soMarker) {
                    // The cross is 15 units wide and high, so each arm reaches 7.5 units from the
                    // point. At scale 2 that is 15 pixels, drawn with a pen of 8.
                    const float hw = float(15 * ScaleX / 2), hh = float(15 * ScaleY / 2);
                    const float cx = float(x), cy = float(y);
                    TKorGraphicsPath path;
                    // Each line starts where the one before it ended, going back through the
                    // centre. This way the path forms a cross without an extra stroke joining two
                    // corners.
                    path.AddLine(cx - hw, cy - hh, cx, cy);
                    path.AddLine(cx, cy, cx + hw, cy - hh);
                    path.AddLine(cx + hw, cy - hh, cx, cy);
                    path.AddLine(cx, cy, cx - hw, cy + hh);
                    path.AddLine(cx - hw, cy + hh, cx, cy);
                    path.AddLine(cx, cy, cx + hw, cy + hh);
                    const TGPColor colour = e.Caption ? e.Caption->TextColor() : TGPColor(DefaultCaptionColor);
                    std::unique_ptr<TKorPen> pen = TKorPen::CreateWithColor(colour, float(4 * ScaleX), imaging::UnitPixel);
                    canvas->DrawPath(pen.get(), &path);
                }
                if ((ShowOptions & soCaption) && e.Caption) {
                    // The text may use the space from the point to the lower right corner of the
                    // view. The lower bound of 0 keeps rounding from making a side negative.
                    const TGPRectF room{float(x), float(y), float(std::max(0.0, r.right() - x)),
                                        float(std::max(0.0, r.bottom() - y))};
                    TGPRectF at = e.Caption->Measure(Painter, room, ScaleY);
                    // Measure also places the text by its alignment. Just its size is wanted here,
                    // so the corner is put back on the point and, with a marker, moved to the end
                    // of the cross's lower right arm.
                    at.X = float(x);
                    at.Y = float(y);
                    if (ShowOptions & soMarker) {
                        at.X += float(7.5 * ScaleX);
                        at.Y += float(7.5 * ScaleY);
                    }
                    e.Caption->Draw(*canvas, Painter, at, ScaleY);
                }
            }
            drawn = true;
        }
    }
    if (!drawn)
        DrawPlaceholder(Painter, r);
    // The frame comes last, so neither the map nor a marker near the edge covers it.
    DrawFrame(Painter, r, ScaleX, ScaleY);
}

// ---------------------------------------------------------------------------------------
// Registration

namespace {

void RegisterMapView(ObjectRegistry& Registry)
{
    using namespace KorReportObjects::detail;
    using KorReportObjects::TKorView;
    using M = TKorMapView;
    ClassInfo map;
    map.ClassName = QStringLiteral("TKorMapView");
    map.Ancestor = QStringLiteral("TfrxView");
    map.Description = QStringLiteral("KorMapView");
    map.Create = [] { return std::make_unique<TKorMapView>(); };
    AddBackgroundProps<M>(map, QStringLiteral("Background"), [](M& o) -> KorReportObjects::TKorBackground& { return o.Background; });
    map.Properties.push_back(EnumProp<TKorView, KorReportObjects::TKorInterpolationType>(
        "Interpolation", &TKorView::Interpolation, kInterpolationNames));
    map.Properties.push_back(BoolProp<TKorView>("Smoothing", &TKorView::Smoothing));
    // The name is cut to 256 characters, which matters because the map choice compares the whole
    // name.
    map.Properties.push_back(MakeProperty<M>(
        QStringLiteral("Map"), PropertyKind::String, [](const M& o) { return Variant(o.Map); },
        [](M& o, const Variant& v) { o.Map = v.AsString().left(256); }));
    map.Properties.push_back(MakeProperty<M>(
        QStringLiteral("Images"), PropertyKind::Text, [](const M& o) { return Variant(o.Images.join(u'\n')); },
        [](M& o, const Variant& v) {
            QStringList lines = v.AsString().split(u'\n');
            // The list is stored with one name per line. Trimming also removes the carriage return
            // of Windows line ends, and empty lines are dropped, so "A", an empty line and " B"
            // give A and B.
            for (QString& l : lines)
                l = l.trimmed();
            lines.removeAll(QString());
            o.Images = lines;
        }));
    PropertyInfo show = MakeProperty<M>(
        QStringLiteral("ShowOptions"), PropertyKind::Set, [](const M& o) { return Variant(int32_t(o.ShowOptions)); },
        [](M& o, const Variant& v) { o.ShowOptions = uint8_t(v.AsInteger() & 7); });
    show.Names = {QStringLiteral("soCaption"), QStringLiteral("soMarker"), QStringLiteral("soCompleteMap")};
    show.Min = 0;
    show.Max = 7;
    map.Properties.push_back(show);
    map.Properties.push_back(EnumProp<M, TImageBase>(
        "ImageBase", &M::ImageBase, {QStringLiteral("ibNone"), QStringLiteral("ibAll"), QStringLiteral("ibNext")}));
    // Min and Max go into the property's description; the setter itself stores the number it is
    // given.
    auto integer = [](const char* Name, int M::*Member, double Min, double Max) {
        PropertyInfo p = MakeProperty<M>(
            QLatin1String(Name), PropertyKind::Integer, [Member](const M& o) { return Variant(int32_t(o.*Member)); },
            [Member](M& o, const Variant& v) { o.*Member = v.AsInteger(); });
        p.Min = Min;
        p.Max = Max;
        return p;
    };
    map.Properties.push_back(integer("NextImages", &M::NextImages, 0, 1e6));
    map.Properties.push_back(ArgbProp<M>(QStringLiteral("DefaultCaptionColor"), [](M& o) -> uint32_t& { return o.DefaultCaptionColor; }));
    map.Properties.push_back(integer("Spacing", &M::Spacing, 0, 1e4));
    map.Properties.push_back(integer("ExpandMapSection", &M::ExpandMapSection, 0, 1e7));
    map.Properties.push_back(EnumProp<M, TKorColorMode>("ColorMode", &M::ColorMode, kColorModeNames));
    map.Properties.push_back(BoolProp<M>("PreferProjectMap", &M::PreferProjectMap));
    PropertyInfo draw = MakeProperty<M>(
        QStringLiteral("DrawCoords"), PropertyKind::Text, [](const M& o) { return Variant(o.DrawCoords()); },
        [](M& o, const Variant& v) { o.SetDrawCoords(v.AsString()); });
    // The limit is 4194304, far above that of the names, because a list can hold many points with
    // their captions.
    draw.MaxLength = 4 << 20;
    map.Properties.push_back(draw);
    PropertyInfo include = MakeProperty<M>(
        QStringLiteral("IncludeCoords"), PropertyKind::Text, [](const M& o) { return Variant(o.IncludeCoords()); },
        [](M& o, const Variant& v) { o.SetIncludeCoords(v.AsString()); });
    include.MaxLength = 4 << 20;
    map.Properties.push_back(include);
    Registry.Register(std::move(map));
    Registry.AddDesignerEntry({QStringLiteral("TKorMapView"), QStringLiteral("Karte"), QStringLiteral("MAP")});
}

// The map view's coordinate methods for scripts; its properties stay with the report's
// own handler.
class TOrvelaReportObjectsRTTI : public ScriptModule {
public:
    void Register(platform::script::ScriptEngine& Engine, Report&) override
    {
        using platform::script::ScriptCall;
        using platform::script::ScriptEngine;
        // The class must be known to the engine already, otherwise there is nothing to extend and
        // the module does nothing. This module therefore has to run after the class was declared.
        const platform::script::ScriptClass* previous = Engine.FindClass(QStringLiteral("TKorMapView"));
        if (!previous)
            return;
        // Handler and properties are copied out before AddClass declares the class again, as the
        // old declaration may not outlive that call.
        const platform::script::ScriptHandler properties = previous->Handler();
        const auto declared = previous->Properties();
        auto handler = [properties](ScriptCall& call) -> Variant {
            // Property access goes on to the earlier handler; just method calls are answered here.
            if (call.CallKind != ScriptCall::Kind::Method)
                return properties ? properties(call) : Variant();
            auto* view = static_cast<TKorMapView*>(static_cast<Component*>(call.Instance));
            if (!view)
                return Variant();
            // Method names are compared in upper case, so a new method needs an upper-case name
            // here besides its declaration below.
            if (call.Name == u"INCLUDECOORDINATE") {
                view->IncludeCoordinate(call.Args.at(0).AsDouble(), call.Args.at(1).AsDouble());
            } else if (call.Name == u"DRAWCOORDINATE") {
                std::shared_ptr<TKorCaption> caption;
                platform::script::ScriptObject object;
                // An argument that is not a TKorCaption object leaves the caption null. The point
                // then gets a marker in DefaultCaptionColor and no text.
                if (ScriptEngine::ObjectOf(call.Args.at(2), object) && object.Instance && object.Class &&
                    object.Class->Name().compare(QLatin1String("TKorCaption"), Qt::CaseInsensitive) == 0)
                    caption = std::static_pointer_cast<TKorCaption>(ScriptEngine::SharedInstanceOf(call.Args.at(2)));
                view->DrawCoordinate(call.Args.at(0).AsDouble(), call.Args.at(1).AsDouble(), std::move(caption));
            } else if (call.Name == u"RESETINCLUDEDCOORDINATES") {
                view->ResetIncludedCoordinates();
            } else if (call.Name == u"RESETCOORDINATESTODRAW") {
                view->ResetCoordinatesToDraw();
            }
            return Variant();
        };
        platform::script::ScriptClass& cls = Engine.AddClass(QStringLiteral("TKorMapView"), QStringLiteral("TfrxView"), handler);
        // The new declaration starts without the earlier properties, so they are added again by
        // hand.
        for (const auto& p : declared)
            cls.AddProperty(p.Name, p.TypeName, p.ReadOnly);
        cls.AddMethod(QStringLiteral("procedure IncludeCoordinate(Latidute: Double; Longitude: Double)"))
            .AddMethod(QStringLiteral("procedure DrawCoordinate(Latidute: Double; Longitude: Double; Caption: TKorCaption)"))
            .AddMethod(QStringLiteral("procedure ResetIncludedCoordinates"))
            .AddMethod(QStringLiteral("procedure ResetCoordinatesToDraw"));
    }
};

void RegisterClasses(ObjectRegistry& Registry, ScriptModule* Rtti)
{
    RegisterMapView(Registry);
    // The registry gets a plain pointer, so the module must outlive its registration. Both callers
    // pass an object of static lifetime.
    Registry.AddScriptModule(Rtti);
    using V = TKorCoordView;
    ClassInfo coord;
    coord.ClassName = QStringLiteral("TKorCoordView");
    coord.Ancestor = QStringLiteral("TfrxMemoView");
    coord.Description = QStringLiteral("KorCoordView");
    coord.Create = [] {
        auto v = std::make_unique<TKorCoordView>();
        return std::unique_ptr<Component>(std::move(v));
    };
    // These names, too, are cut to 256 characters.
    auto str = [](const char* Name, QString V::*Member) {
        return MakeProperty<V>(
            QLatin1String(Name), PropertyKind::String, [Member](const V& o) { return Variant(o.*Member); },
            [Member](V& o, const Variant& v) { o.*Member = v.AsString().left(256); });
    };
    coord.Properties.push_back(str("DataFieldLatitude", &V::DataFieldLatitude));
    coord.Properties.push_back(str("DataFieldLongitude", &V::DataFieldLongitude));
    PropertyInfo type = MakeProperty<V>(
        QStringLiteral("CoordinateType"), PropertyKind::Enum, [](const V& o) { return Variant(int32_t(o.CoordinateType)); },
        [](V& o, const Variant& v) { o.CoordinateType = TCoordinateType(std::clamp(v.AsInteger(), 0, 1)); });
    type.Names = {QStringLiteral("ctWGS84"), QStringLiteral("ctProjection")};
    coord.Properties.push_back(type);
    PropertyInfo format = MakeProperty<V>(
        QStringLiteral("WGS84Format"), PropertyKind::Enum, [](const V& o) { return Variant(int32_t(o.WGS84Format)); },
        [](V& o, const Variant& v) { o.WGS84Format = TWGS84Format(std::clamp(v.AsInteger(), 0, 2)); });
    // The names stand in the order of the enumeration's numbers, because the property stores the
    // number.
    format.Names = {QStringLiteral("WGS84FormatGm"), QStringLiteral("WGS84FormatGms"), QStringLiteral("WGS84FormatG")};
    coord.Properties.push_back(format);
    coord.Properties.push_back(str("Projection", &V::Projection));
    coord.Properties.push_back(str("ProjectionDate", &V::ProjectionDate));
    Registry.Register(std::move(coord));
    Registry.AddDesignerEntry({QStringLiteral("TKorCoordView"), QStringLiteral("Koordinaten"), QStringLiteral("XY")});
}

// Ties the entries in the process registry to the life of one static object. Rtti is declared
// first, so it exists when the constructor registers it.
struct TGlobalRegistration {
    TOrvelaReportObjectsRTTI Rtti;
    ObjectRegistry& Registry = ObjectRegistry::Global();
    TGlobalRegistration() { RegisterClasses(Registry, &Rtti); }
    ~TGlobalRegistration()
    {
        // The script module goes first, because Rtti ends with this object and the registry must
        // not keep a pointer to it. Each designer entry is removed before its class.
        Registry.RemoveScriptModule(&Rtti);
        Registry.RemoveDesignerEntry(QStringLiteral("TKorMapView"));
        Registry.Unregister(QStringLiteral("TKorMapView"));
        Registry.RemoveDesignerEntry(QStringLiteral("TKorCoordView"));
        Registry.Unregister(QStringLiteral("TKorCoordView"));
        ReleaseSharedCoordConv();
    }
};

} // namespace

void RegisterOrvelaReportObjects(ObjectRegistry& Registry)
{
    // The map view is a picture-object view and its scripts make captions.
    KorReportObjects::RegisterKorReportObjects(Registry);
    // The first call, for whichever registry, also fills the process registry. Later calls for
    // that registry find it done and return below.
    static TGlobalRegistration global;
    if (&Registry == &global.Registry)
        return;
    // Another registry gets a module of its own, which all such registries share. It is static, so
    // it stays valid while they hold the pointer.
    static TOrvelaReportObjectsRTTI rtti;
    RegisterClasses(Registry, &rtti);
}

} // namespace OrvelaReportObjects
