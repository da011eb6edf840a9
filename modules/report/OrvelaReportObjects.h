#pragma once
// The report module's geographic objects: the map view, which draws a section of a map
// chosen by the running report output with markers and captions for the positions of the
// picture views on its page, of the presentation's pictures and of coordinates that
// scripts add; and the coordinate view, a text object that shows a position as WGS84
// latitude and longitude in one of three notations or as projected metres through the GPS
// library's coordinate converter (one shared converter, made on first use).
//
// The coordinate lists of map views are in CoordinateList.h.

#include "modules/report/CoordinateList.h"
#include "modules/report/KorReportObjects.h"

#include "kartiva/mapintf/KartivaMap_TLB.h"
#include "platform/com/Variant.h"

#include <QString>
#include <QStringList>

#include <functional>

#include <memory>
#include <vector>

class ICoordConv;

namespace OrvelaReportObjects {

class TKorMapView;

// ---------------------------------------------------------------------------------------
// What the running report output answers (it registers these; an empty one takes it away).
// Calls are serialised: pages are drawn on several threads.

// The position of the album picture a Source names; Found false when it has none.
using TPicturePositionEvent = std::function<void(const QString& Source, double& Latitude, double& Longitude, bool& Found)>;
// The map to draw for the view, its map name, the box of its positions and the common
// project id (Null for none); Map stays null for none.
using TMapEvent = std::function<void(const TKorMapView& View, ComPtr<IMapObject>& Map, const QString& MapName,
                                     const TMapBox& Box, const Variant& ProjectId)>;
// The map names remembered for the presentation (get), or the names to remember (set).
using TMapNamesEvent = std::function<void(QStringList& Names)>;
// An attribute ("ProjectId") of the picture a Source names; Null when none.
using TObjectAttributeEvent = std::function<void(const QString& Name, const Variant& Source, Variant& Value)>;
// One entry without caption per positioned picture of the presentation, in its order.
using TPresentationPositionsEvent = std::function<void(TCoordinateArray& Positions)>;
// The dots per inch of the last save or export; 0 x 0 before the first.
using TOutputResolutionEvent = std::function<void(int& Horizontal, int& Vertical)>;

void SetPicturePositionHandler(TPicturePositionEvent Handler);
void SetMapHandler(TMapEvent Handler);
void SetMapNamesGetHandler(TMapNamesEvent Handler);
void SetMapNamesSetHandler(TMapNamesEvent Handler);
void SetObjectAttributeHandler(TObjectAttributeEvent Handler);
void SetPresentationPositionsHandler(TPresentationPositionsEvent Handler);
void SetOutputResolutionHandler(TOutputResolutionEvent Handler);
// The designer's side of the remembered names; false when no output listens.
bool GetMapNames(QStringList& Names);
bool SetMapNames(const QStringList& Names);
// What the registered output answers for its resolution; false when none is registered.
bool GetOutputResolution(int& Horizontal, int& Vertical);

// ---------------------------------------------------------------------------------------
// Map view

enum TShowOption : uint8_t { soCaption = 1, soMarker = 2, soCompleteMap = 4 }; // bits of ShowOptions
enum class TImageBase { ibNone, ibAll, ibNext };

inline const QString MapAutomatic = QStringLiteral("Automatisch");
inline const QString MapAlwaysAsk = QStringLiteral("Immer Fragen");

// Renders above this size are made smaller and drawn stretched: the largest side becomes
// MapRenderLimit and Back (>= 1) scales positions on the rendering back to the view.
constexpr int MapRenderLimit = 7022;
void MapRenderSize(double DX, double DY, int& Width, int& Height, double& Back);
// The margin around the positions: 20 x the horizontal scale, or Spacing millimetres at the
// output's resolution when that is larger (Dpi 0: none known).
int MapMarginPixels(double ScaleX, int Spacing, int Dpi, bool HasResolution);

class TKorMapView : public KorReportObjects::TKorView {
public:
    TKorMapView();
    std::unique_ptr<platform::report::Component> Clone() const override
    {
        return std::make_unique<TKorMapView>(*this);
    }

    QString Map = MapAutomatic; // a map name, MapAutomatic or MapAlwaysAsk; the map handler's to read
    QStringList Images;         // names of picture views of the same page whose positions are shown
    uint8_t ShowOptions = soMarker;
    TImageBase ImageBase = TImageBase::ibNone;
    int NextImages = 0;
    uint32_t DefaultCaptionColor = 0; // ARGB marker colour of positions without caption
    int Spacing = 0;                  // millimetres around the positions
    int ExpandMapSection = 0;         // metres the section is enlarged by
    KorReportObjects::TKorColorMode ColorMode = KorReportObjects::TKorColorMode::RGB;
    bool PreferProjectMap = true;

    // The persisted texts of the two coordinate lists; setting one reads its list (a text
    // that does not parse keeps what was read before the fault).
    const QString& DrawCoords() const { return drawText_; }
    const QString& IncludeCoords() const { return includeText_; }
    void SetDrawCoords(const QString& Text);
    void SetIncludeCoords(const QString& Text);
    const TCoordinateArray& CoordinatesToDraw() const { return draw_; }
    const TCoordinateArray& IncludedCoordinates() const { return include_; }

    // The script methods.
    void IncludeCoordinate(double Latitude, double Longitude);
    void DrawCoordinate(double Latitude, double Longitude, std::shared_ptr<KorReportObjects::TKorCaption> Caption);
    void ResetIncludedCoordinates();
    void ResetCoordinatesToDraw();

    void Draw(QPainter& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) const override;

private:
    void DrawPlaceholder(QPainter& Painter, const QRectF& Rect) const;

    TCoordinateArray draw_, include_;
    QString drawText_, includeText_;
    int firstImage_ = 1; // 1-based presentation position ibNext starts at
};

enum class TCoordinateType { ctWGS84, ctProjection };
enum class TWGS84Format { WGS84FormatGm, WGS84FormatGms, WGS84FormatG };

// Delphi-style float pictures: digit placeholders # and 0, one decimal point, quoted
// literal parts; always "." as the decimal separator (these texts are the same everywhere).
QString FormatFloatPicture(const QString& Picture, double Value);

// The shared converter, made by class identifier and initialised with the default
// definition folder on first use; null when the GPS library is not there.
ICoordConv* SharedCoordConv();
// Releases it (unit shut-down; tests).
void ReleaseSharedCoordConv();

class TKorCoordView : public platform::report::MemoView {
public:
    TKorCoordView();
    std::unique_ptr<platform::report::Component> Clone() const override
    {
        return std::make_unique<TKorCoordView>(*this);
    }

    QString DataFieldLatitude;
    QString DataFieldLongitude;
    TCoordinateType CoordinateType = TCoordinateType::ctWGS84;
    TWGS84Format WGS84Format = TWGS84Format::WGS84FormatG;
    QString Projection;     // projection name of the converter's preset list
    QString ProjectionDate; // the datum name for that projection
    Variant Latitude;       // last fetched; Null at first
    Variant Longitude;

    // The text of the kept position (empty when either is Null).
    QString FormatText() const;
    // Both fields read from the dataset when it and both field names are set, and the text
    // formatted; the memo's own data fetch is not run.
    void GetData(platform::report::Report& Report) override;
};

// The WGS84 text of a position ("N 48.13720°/E 11.57540°"), through the converter's
// notation conversion.
QString FormatWGS84Text(ICoordConv* Conv, double Latitude, double Longitude, TWGS84Format Format);

void RegisterOrvelaReportObjects(platform::report::ObjectRegistry& Registry);

} // namespace OrvelaReportObjects
