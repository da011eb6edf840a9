#pragma once
// The report module's geographic objects: the coordinate lists that map views keep as
// text, and the coordinate view, a text object that shows a position as WGS84 latitude and
// longitude in one of three notations or as projected metres through the GPS library's
// coordinate converter (one shared converter, made on first use).
//
// The coordinate lists of map views are in CoordinateList.h.

#include "modules/report/CoordinateList.h"
#include "modules/report/KorReportObjects.h"

#include "platform/com/Variant.h"

#include <QString>

#include <memory>
#include <vector>

class ICoordConv;

namespace OrvelaReportObjects {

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
