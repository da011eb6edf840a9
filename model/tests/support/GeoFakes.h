#pragma once
// Fakes of the map library and a recording drawing target for the map, overlay and
// preview tests.

#include "AlbumStubs.h"
#include "common/presentation/DrawTarget.h"
#include "kartiva/mapintf/tests/KartivaMapStubs.h"
#include "model/KartivaMapIntf.h"
#include "model/presentation/MapGeometry.h"
#include "platform/com/ComObj.h"
#include "platform/imaging/Drawing.h"

#include <QMap>
#include <cmath>
#include <QPainter>
#include <vector>

// The items are public because TFakeConverter writes the pixel positions straight into them.
class TFakeCoordList : public TStubCoordList {
public:
    int32_t Add(const TCoordElement& Element) override
    {
        // The answer is the index of the new element: the first one added gives 0.
        Items.push_back(Element);
        return int32_t(Items.size()) - 1;
    }
    // Hands out a copy, so positions converted later do not show in an element fetched earlier. An
    // index out of range raises std::out_of_range, and so does a negative one, which turns into a
    // huge size_t.
    TCoordElement GetItem(int32_t Index) override { return Items.at(size_t(Index)); }
    int32_t Get_Count() override { return int32_t(Items.size()); }
    std::vector<TCoordElement> Items;
};

// Map pixels: X = (longitude - West) * PixelsPerDegree, Y = (North - latitude) * PixelsPerDegree.
class TFakeConverter : public TStubMapConverter {
public:
    // With West 10, North 50 and 100 pixels per degree, longitude 10.25 and latitude 49.5 give X =
    // 25 and Y = 50. Y grows towards the south.
    double West = 0, North = 0, PixelsPerDegree = 100;
    HRESULT FailWith = S_OK; // a failure the conversions raise
    double NoPixelAbove = 1e300; // latitudes above it have no map position (NaN)
    // What DrawMapPerFrame answers, and what it was given.
    double AnswerPosX = 0, AnswerPosY = 0, AnswerScaleX = 1, AnswerScaleY = 1;
    TMapBox DrawnArea{};
    // Holds -1 until the first draw, so an offset of 0 that was passed differs from no call at
    // all.
    double DrawnOffsetPixels = -1;
    int DrawCalls = 0;

    bool InitConverter(const QString&) override { return true; }
    void ConvertWGS84ToPoint(double Latitude, double Longitude, double& X, double& Y, bool) override
    {
        // Raised before X and Y are written, so the caller's variables keep their values on a
        // failure.
        OleCheck(FailWith);
        X = (Longitude - West) * PixelsPerDegree;
        Y = (North - Latitude) * PixelsPerDegree;
        // The limit itself still has a position. Above it both coordinates become NaN, although
        // only the latitude is tested.
        if (Latitude > NoPixelAbove)
            X = Y = std::nan("");
    }
    void ConvertListWGS84ToPoint(ICoordList* List, bool) override
    {
        // Checked here as well, so that an empty list raises too and not only one with elements.
        OleCheck(FailWith);
        // The cast is unchecked: the list must be a TFakeCoordList, as the class registered by
        // TFakeMapLibrary creates it.
        auto* Fake = static_cast<TFakeCoordList*>(List);
        for (TCoordElement& E : Fake->Items)
            ConvertWGS84ToPoint(E.latitude, E.longitude, E.PointX, E.PointY, true);
    }
    // Remembers the last request and answers with the prepared values, which do not depend on
    // Area. Area itself is left as it came, and the drawing surface arrives as a pointer packed
    // into an integer.
    bool DrawMapPerFrame(TMapBox& Area, IMapObject*, intptr_t Graphics, double DstWidth, double DstHeight, double,
                         double OffsetPixels, bool, double& MapPosX, double& MapPosY, double& ScaleX,
                         double& ScaleY) override
    {
        ++DrawCalls;
        DrawnArea = Area;
        DrawnOffsetPixels = OffsetPixels;
        // A pale map with a grid line every 100 view pixels, so pictures of it show the frame.
        auto* G = reinterpret_cast<platform::imaging::Graphics*>(Graphics);
        platform::imaging::GraphicsClear(G, 0xFFEFF4E8);
        QPainter* Painter = nullptr;
        // The painter is only borrowed and has to go back through ReleaseDC. Without one the grid
        // is left out, but the call still answers as a success.
        if (platform::imaging::GetDC(G, Painter) == platform::imaging::Ok && Painter) {
            Painter->setPen(QColor(180, 200, 220));
            // A frame 250 wide gets lines at 0, 100 and 200; a width of exactly 200 gets only 0
            // and 100, as the far edge is excluded.
            for (int x = 0; x < int(DstWidth); x += 100)
                Painter->drawLine(x, 0, x, int(DstHeight));
            for (int y = 0; y < int(DstHeight); y += 100)
                Painter->drawLine(0, y, int(DstWidth), y);
            platform::imaging::ReleaseDC(G, Painter);
        }
        MapPosX = AnswerPosX;
        MapPosY = AnswerPosY;
        ScaleX = AnswerScaleX;
        ScaleY = AnswerScaleY;
        return true;
    }
};

// Registers the fake coordinate list and a shared fake converter as the map library's
// creatable classes for the lifetime of the object.
class TFakeMapLibrary {
public:
    // One converter serves every creation, so its settings and its draw count are common to all
    // users, while each request for a coordinate list makes a new one.
    TFakeMapLibrary()
    {
        Converter = ComPtr<TFakeConverter>(new TFakeConverter);
        TComClassInfo ListInfo;
        ListInfo.ClassId = CLSID_CoordList;
        ListFactory = ComPtr<TComObjectFactory>(new TComObjectFactory(ListInfo, [] {
            // The inner ComPtr holds the new list until the returned pointer has its own
            // reference.
            return ComPtr<IUnknown>(static_cast<ICoordList*>(ComPtr<TFakeCoordList>(new TFakeCoordList).Get()));
        }));
        TComClassInfo ConverterInfo;
        ConverterInfo.ClassId = CLSID_MapConverter;
        // Captures the library object and reads Converter at each creation, so the factory must
        // not be used after that object is gone.
        ConverterFactory = ComPtr<TComObjectFactory>(new TComObjectFactory(ConverterInfo, [this] {
            return ComPtr<IUnknown>(static_cast<IMapConverter*>(Converter.Get()));
        }));
        ListCookie = CoRegisterClassObject(ListInfo, ListFactory.Get());
        ConverterCookie = CoRegisterClassObject(ConverterInfo, ConverterFactory.Get());
    }
    // Revoked before the members are destroyed, so that no later creation reaches a factory whose
    // lambda refers to a dead object.
    ~TFakeMapLibrary()
    {
        CoRevokeClassObject(ListCookie);
        CoRevokeClassObject(ConverterCookie);
    }
    ComPtr<TFakeConverter> Converter;

private:
    ComPtr<TComObjectFactory> ListFactory, ConverterFactory;
    uint32_t ListCookie = 0, ConverterCookie = 0;
};

// Moving and zooming are only noted by name and leave position and scale alone; a test that needs
// a moved map sets the fields itself.
class TFakeMapControl : public TStubKorMapControl {
public:
    double PosX = 0, PosY = 0, ScaleX = 1, ScaleY = 1;
    double Get_MapPosX() override { return PosX; }
    double Get_MapPosY() override { return PosY; }
    double Get_MapScaleX() override { return ScaleX; }
    double Get_MapScaleY() override { return ScaleY; }

    // The forwarded operations are recorded by name.
    QStringList Calls;
    void AddMap(IMapObject*) override { Calls << QStringLiteral("AddMap"); }
    void ClearMaps() override { Calls << QStringLiteral("ClearMaps"); }
    ComPtr<IMapObject> GetMap(int32_t) override
    {
        Calls << QStringLiteral("GetMap");
        return nullptr;
    }
    void MoveLeft() override { Calls << QStringLiteral("MoveLeft"); }
    void MoveLeftUp() override { Calls << QStringLiteral("MoveLeftUp"); }
    void MoveUp() override { Calls << QStringLiteral("MoveUp"); }
    void MoveUpRight() override { Calls << QStringLiteral("MoveUpRight"); }
    void MoveRight() override { Calls << QStringLiteral("MoveRight"); }
    void MoveRightDown() override { Calls << QStringLiteral("MoveRightDown"); }
    void MoveDown() override { Calls << QStringLiteral("MoveDown"); }
    void MoveDownLeft() override { Calls << QStringLiteral("MoveDownLeft"); }
    void MoveTo(double, double, bool) override { Calls << QStringLiteral("MoveTo"); }
    void ZoomIn() override { Calls << QStringLiteral("ZoomIn"); }
    void ZoomOut() override { Calls << QStringLiteral("ZoomOut"); }
    void ZoomTo(const TMapBox&, int32_t) override { Calls << QStringLiteral("ZoomTo"); }
    void CalibrateMap(IMapObject*) override { Calls << QStringLiteral("CalibrateMap"); }
    ComPtr<IMapObject> EndCalibrate(bool) override
    {
        Calls << QStringLiteral("EndCalibrate");
        return nullptr;
    }
    void SetCalibrateSystem(IMapObject*) override { Calls << QStringLiteral("SetCalibrateSystem"); }
    // Ignores position and scale and just swaps the axes: pixel (3, 7) becomes latitude 7,
    // longitude 3. WGS84PosToPixel is the exact inverse, so a round trip gives back the same
    // numbers.
    void PixelToWGS84Pos(double X, double Y, double& Latitude, double& Longitude) override
    {
        Calls << QStringLiteral("PixelToWGS84Pos");
        Latitude = Y;
        Longitude = X;
    }
    void WGS84PosToPixel(double Latitude, double Longitude, double& X, double& Y) override
    {
        Calls << QStringLiteral("WGS84PosToPixel");
        X = Longitude;
        Y = Latitude;
    }
    // Reports success without touching the index of the map object.
    bool SetMultiMapIndex(IMapObject*, int32_t) override
    {
        Calls << QStringLiteral("SetMultiMapIndex");
        return true;
    }
};

// Answers the same box whatever index and flag are asked for, and succeeds even when the box was
// never set and is all zero.
class TFakeMapObject : public TStubMapObject {
public:
    TMapBox Box{};
    int Index = 0;
    bool BoundingBox(int32_t, bool, TMapBox& Result) override
    {
        Result = Box;
        return true;
    }
    int32_t Get_MapIndex() override { return Index; }
    void Set_MapIndex(int32_t Value) override { Index = Value; }
};

class TFakeMapEntry : public TComObject<IMapEntry> {
public:
    // In the body the parameter names hide the members: Box can still be read there, but FileName
    // has already been moved from.
    TFakeMapEntry(QString FileName, TMapBox Box, IOrvelaMap* AlbumMap = nullptr)
        : FileName(std::move(FileName)), Box(Box), AlbumMap(AlbumMap)
    {
        MapObject = ComPtr<TFakeMapObject>(new TFakeMapObject);
        // A copy: changing the entry's Box later does not change the box of its map object.
        MapObject->Box = Box;
    }
    // Gives only the interface; a test that wants to change the fields afterwards has to keep a
    // TFakeMapEntry pointer of its own.
    static ComPtr<IMapEntry> Make(const QString& FileName, TMapBox Box, IOrvelaMap* AlbumMap = nullptr)
    {
        return ComPtr<IMapEntry>(new TFakeMapEntry(FileName, Box, AlbumMap));
    }
    QString GetFileName() override { return FileName; }
    ComPtr<IOrvelaMap> GetAlbumMap() override { return AlbumMap; }
    ComPtr<IMapConfig> GetMapConfig() override { return nullptr; }
    ComPtr<IXMLKartivaMap> GetMapSchema() override { return nullptr; }
    ComPtr<IMapObject> GetMapObject() override { return MapObject; }
    QString GetName() override { return FileName; }
    void GetCenter(double& X, double& Y) override
    {
        // The plain mean of the edges: minX 10 and maxX 12 give X = 11.
        X = (Box.minX + Box.maxX) / 2;
        Y = (Box.minY + Box.maxY) / 2;
    }
    TMapBox GetBoundingBox() override { return Box; }

    QString FileName;
    TMapBox Box;
    ComPtr<IOrvelaMap> AlbumMap;
    ComPtr<TFakeMapObject> MapObject;
};

class TFakeFilter : public TStubOrvelaFilter {
public:
    QMap<QString, Variant> Properties;
    // A property that was never set reads as a null Variant, just like one set to null; only the
    // map itself tells the two apart.
    Variant GetProperty(const QString& Name) override { return Properties.value(Name, Variant::Null()); }
    void SetProperty(const QString& Name, const Variant& Value) override { Properties[Name] = Value; }
    void Clear() override { Properties.clear(); }
};

struct TWaypoint {
    double Latitude = 0;
    double Longitude = 0;
};

class TFakeWaypoints : public TStubOrvelaWaypoints {
public:
    int RouteId = 0;
    QList<TWaypoint> Points;
    int GetRouteId() override { return RouteId; }
    int GetCount() override { return int(Points.size()); }
    void GetWaypoint(int Index, QString& Name, QString& Comment, double& Latitude, double& Longitude,
                     double& Altitude, TDateTime& PositionDate) override
    {
        // Written on each call, so variables reused in a loop carry nothing over from the waypoint
        // before.
        Name.clear();
        Comment.clear();
        // Index must lie between 0 and GetCount() - 1; QList checks it only in debug builds.
        Latitude = Points[Index].Latitude;
        Longitude = Points[Index].Longitude;
        Altitude = 0;
        PositionDate = 0;
    }
};

// Records every primitive with its geometry and colour.
class TRecordingTarget : public TDrawTarget {
public:
    // One record serves all kinds: the fields a primitive does not use keep their defaults, so
    // "Rect" fills Rect while "ImageF" fills RectF.
    struct TCall {
        QString Kind; // "Lines", "Curve", "FillEllipse", "Ellipse", "Image", "ImageF", "Rect", "RectInset", "Text", "Clear"
        QList<TGPPoint> Points;
        TGPRect Rect{};
        TGPRectF RectF{};
        TGPColor Color = 0;
        float Width = 0;
        QString Text;
        QString Font;
        float FontSize = 0;
        bool Bold = false;
        int Alignment = 0, LineAlignment = 0;
        // Not owned; good for comparing identity, but it may be followed only while the drawn
        // graphic is still alive.
        TKorGraphic* Graphic = nullptr;
    };
    static TCall Make(const char* Kind, QList<TGPPoint> Points = {}, TGPRect Rect = {}, TGPRectF RectF = {},
                      TGPColor Color = 0, float Width = 0)
    {
        TCall C;
        C.Kind = QString::fromLatin1(Kind);
        C.Points = std::move(Points);
        C.Rect = Rect;
        C.RectF = RectF;
        C.Color = Color;
        C.Width = Width;
        return C;
    }
    QList<TCall> Calls;
    // Kept apart from Calls, so that switching the mode does not shift the positions of the
    // primitives there.
    QList<bool> AntiAlias;
    int FailFillEllipseAt = -1; // index of a dot whose fill fails

    // Answers copies in drawing order. The kind must match exactly: "Rect" does not bring up
    // "RectInset".
    QList<TCall> Of(const QString& Kind) const
    {
        QList<TCall> Result;
        for (const TCall& C : Calls)
            if (C.Kind == Kind)
                Result.append(C);
        return Result;
    }

    // Recorded like any other primitive; the calls made before it stay in the list.
    void Clear(TGPColor Color) override { Calls.append(Make("Clear", {}, {}, {}, Color)); }
    void SetQuality(uint8_t) override {}
    void SetAntiAlias(bool On) override { AntiAlias.append(On); }
    void DrawLines(const QList<TGPPoint>& Points, TGPColor Color, int Width) override
    {
        Calls.append(Make("Lines", Points, {}, {}, Color, float(Width)));
    }
    void DrawCurve(const QList<TGPPoint>& Points, TGPColor Color, int Width) override
    {
        Calls.append(Make("Curve", Points, {}, {}, Color, float(Width)));
    }
    void FillEllipse(int X, int Y, int Width, int Height, TGPColor Color) override
    {
        // Attempts are counted, not just successes. With FailFillEllipseAt = 2 two dots are
        // recorded, the third raises as 2 + 0 == 2, and the fourth is drawn as 2 + 1 is 3. So just
        // one dot fails.
        if (FailFillEllipseAt >= 0 && Of("FillEllipse").size() + Failed == FailFillEllipseAt) {
            ++Failed;
            throw EKorGraphicsException(QStringLiteral("drawing failed"), 1);
        }
        Calls.append(Make("FillEllipse", {}, TGPRect{X, Y, Width, Height}, {}, Color));
    }
    void DrawEllipse(int X, int Y, int Width, int Height, TGPColor Color, int PenWidth) override
    {
        Calls.append(Make("Ellipse", {}, TGPRect{X, Y, Width, Height}, {}, Color, float(PenWidth)));
    }
    void DrawImageInRect(TKorGraphic* Graphic, const TGPRect& Rect) override
    {
        TCall C = Make("Image", {}, Rect);
        C.Graphic = Graphic;
        Calls.append(C);
    }
    void DrawImageRectF(TKorGraphic* Graphic, const TGPRectF& Rect) override
    {
        TCall C = Make("ImageF", {}, {}, Rect);
        C.Graphic = Graphic;
        Calls.append(C);
    }
    void DrawRectangleI(const TGPRect& Rect, TGPColor Color, int PenWidth) override
    {
        Calls.append(Make("Rect", {}, Rect, {}, Color, float(PenWidth)));
    }
    void DrawRectangleInset(const TGPRectF& Rect, TGPColor Color, float PenWidth) override
    {
        Calls.append(Make("RectInset", {}, {}, Rect, Color, PenWidth));
    }
    void DrawString(const QString& Text, const QString& FontFamily, float FontSize, bool Bold, const TGPRectF& Layout,
                    int Alignment, int LineAlignment, TGPColor Color) override
    {
        // The layout box lands in RectF, and Width stays 0 as text has no pen.
        TCall C = Make("Text", {}, {}, Layout, Color);
        C.Text = Text;
        C.Font = FontFamily;
        C.FontSize = FontSize;
        C.Bold = Bold;
        C.Alignment = Alignment;
        C.LineAlignment = LineAlignment;
        Calls.append(C);
    }

private:
    int Failed = 0;
};

// Within classes that have a Box member of their own, that member hides this function.
inline TMapBox Box(double MinX, double MinY, double MaxX, double MaxY)
{
    TMapBox B;
    MapBoxInit(B, MinX, MinY, MaxX, MaxY);
    return B;
}
