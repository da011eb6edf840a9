#include "modules/report/OrvelaReportObjects.h"

#include "kartiva/gpsintf/KartivaGPS_TLB.h"
#include "platform/com/ComObj.h"
#include "platform/report/Report.h"

#include <QRegularExpression>

#include <cmath>
#include <mutex>

using namespace platform::report;
using KorReportObjects::TKorCaption;

namespace OrvelaReportObjects {

// ---------------------------------------------------------------------------------------
// Float pictures

QString FormatFloatPicture(const QString& Picture, double Value)
{
    // Tokens: placeholders of the integer part, of the fraction, and literals between.
    struct Token {
        enum { Digit, Zero, Point, Literal } Kind;
        QString Text;
    };
    std::vector<Token> tokens;
    for (int i = 0; i < Picture.size(); ++i) {
        const QChar ch = Picture[i];
        if (ch == u'"' || ch == u'\'') {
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
    int point = int(tokens.size());
    for (int i = 0; i < int(tokens.size()); ++i)
        if (tokens[i].Kind == Token::Point) {
            point = i;
            break;
        }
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
    QString digits = QString::number(std::fabs(Value), 'f', decimals);
    QString intPart = digits.section(u'.', 0, 0);
    const QString fracPart = digits.section(u'.', 1, 1);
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
            const int remainingSlots = intSlots - slot;
            ++slot;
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
    std::lock_guard lock(ConvMutex());
    ComPtr<ICoordConv>& conv = ConvSlot();
    if (!conv) {
        try {
            ComPtr<ICoordConv> made = CreateComObjectAs<ICoordConv>(CLSID_CoordConv);
            if (made) {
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
    ConvSlot() = nullptr;
}

// ---------------------------------------------------------------------------------------
// TKorCoordView

QString FormatWGS84Text(ICoordConv* Conv, double Latitude, double Longitude, TWGS84Format Format)
{
    int32_t dest = WGS84_G;
    QString picture = QStringLiteral("#00.00000\"°\"");
    if (Format == TWGS84Format::WGS84FormatGm) {
        dest = WGS84_GM;
        picture = QStringLiteral("#00\"°\"00.000\"'\"");
    } else if (Format == TWGS84Format::WGS84FormatGms) {
        dest = WGS84_GMS;
        picture = QStringLiteral("#00\"°\"00\"'\"00.0'\"'");
    }
    const QString latLetter = Latitude >= 0 ? QStringLiteral("N") : QStringLiteral("S");
    const QString lonLetter = Longitude >= 0 ? QStringLiteral("E") : QStringLiteral("W");
    double lat = std::fabs(Latitude), lon = std::fabs(Longitude);
    if (Conv && dest != WGS84_G) {
        lat = Conv->FormatWGS84(lat, WGS84_G, dest);
        lon = Conv->FormatWGS84(lon, WGS84_G, dest);
    }
    return latLetter + u' ' + FormatFloatPicture(picture, lat) + u'/' + lonLetter + u' ' +
           FormatFloatPicture(picture, lon);
}

TKorCoordView::TKorCoordView() : MemoView(QStringLiteral("TKorCoordView")) {}

QString TKorCoordView::FormatText() const
{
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
            std::lock_guard lock(ConvMutex());
            QString epsg = conv->GetEpsg(Projection, ProjectionDate);
            bool wgs84 = false;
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
// Registration

namespace {

void RegisterClasses(ObjectRegistry& Registry)
{
    using V = TKorCoordView;
    ClassInfo coord;
    coord.ClassName = QStringLiteral("TKorCoordView");
    coord.Ancestor = QStringLiteral("TfrxMemoView");
    coord.Description = QStringLiteral("KorCoordView");
    coord.Create = [] {
        auto v = std::make_unique<TKorCoordView>();
        return std::unique_ptr<Component>(std::move(v));
    };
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
    format.Names = {QStringLiteral("WGS84FormatGm"), QStringLiteral("WGS84FormatGms"), QStringLiteral("WGS84FormatG")};
    coord.Properties.push_back(format);
    coord.Properties.push_back(str("Projection", &V::Projection));
    coord.Properties.push_back(str("ProjectionDate", &V::ProjectionDate));
    Registry.Register(std::move(coord));
    Registry.AddDesignerEntry({QStringLiteral("TKorCoordView"), QStringLiteral("Koordinaten"), QStringLiteral("XY")});
}

struct TGlobalRegistration {
    ObjectRegistry& Registry = ObjectRegistry::Global();
    TGlobalRegistration() { RegisterClasses(Registry); }
    ~TGlobalRegistration()
    {
        Registry.RemoveDesignerEntry(QStringLiteral("TKorCoordView"));
        Registry.Unregister(QStringLiteral("TKorCoordView"));
        ReleaseSharedCoordConv();
    }
};

} // namespace

void RegisterOrvelaReportObjects(ObjectRegistry& Registry)
{
    static TGlobalRegistration global;
    if (&Registry != &global.Registry)
        RegisterClasses(Registry);
}

} // namespace OrvelaReportObjects
