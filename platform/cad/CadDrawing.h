#pragma once
// A CAD drawing as the map readers use it: loaded from a file, checked, its extents as two
// corners, its layer table, and drawn into a rectangle on a white background.
//
// Kinds: "SVG" (SVG and SVGZ, over QtSvg; the layers are the top-level groups, and a
// hidden one is left out of the document QtSvg draws), "HPGL"
// (HpglDrawing.h), "CGM" (CgmDrawing.h). Other
// kinds are made by loaders that register themselves; a kind without a loader (DWG, for
// which this platform has no library) refuses every file.

#include "platform/rtl/SysUtils.h"

#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace platform::cad {

class ECadError : public Exception {
public:
    using Exception::Exception;
};

struct Point3 {
    double X = 0;
    double Y = 0;
    double Z = 0;
};

class Drawing {
public:
    virtual ~Drawing() = default;
    // Loads the file, replacing what was loaded; raises ECadError with the reason.
    virtual void LoadFromFile(const QString& FileName) = 0;
    // The drawing's extents in its own units: the first and the second corner.
    virtual Point3 FirstCorner() const = 0;
    virtual Point3 SecondCorner() const = 0;
    // The layer names in drawing order.
    virtual QStringList Layers() const = 0;
    // Draws the whole drawing scaled into Rect, on a white background unless the fill is
    // switched off.
    virtual void Draw(QPainter& Painter, const QRectF& Rect) const = 0;

    void SetBackgroundFill(bool Fill) { fill_ = Fill; }
    bool BackgroundFill() const { return fill_; }
    // Hidden layers are left out of Draw.
    void SetLayerVisible(int Index, bool Visible);
    bool LayerVisible(int Index) const;

protected:
    void FillBackground(QPainter& Painter, const QRectF& Rect) const;

private:
    bool fill_ = true;
    std::vector<int> hidden_;
};

using DrawingFactory = std::function<std::unique_ptr<Drawing>()>;

// A new, empty drawing of the kind ("SVG", "DXF", ...; any case). A kind no loader serves
// gives a drawing whose LoadFromFile raises "No reader for %s drawings".
std::unique_ptr<Drawing> CreateDrawing(const QString& Kind);
// Installs the loader of a kind (replacing one installed before); an empty factory
// removes it.
void RegisterDrawingKind(const QString& Kind, DrawingFactory Factory);

// Checks that FileName loads as a drawing of Kind; false with the reason otherwise.
bool CheckDrawingFile(const QString& Kind, const QString& FileName, QString& ErrorText);

} // namespace platform::cad
