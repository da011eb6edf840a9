#pragma once
// The element tree of the vector library: points, texts, lines, circles, rectangles and the
// sets of them (polylines, polygons, paths, lists), as plain objects. The COM classes of
// the type library are thin views on these. A set owns its children; the root of a tree is
// usually a list, which owns the attribute definitions, hands out identifiers and converts
// between local coordinates and WGS84.
//
// Coordinates are local map units with the Y axis up: in every TDoubleRect Top is the
// larger Y. Errors of the model are OLE exceptions with code -1 and no source.

#include "kartiva/vector/VectorObjectStyle.h"
#include "kartiva/vectorintf/Strovia_TLB.h"
#include "model/LookupList.h"
#include "platform/rtl/Classes.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class TVectorObjectSetImpl;

extern const char* const SVectorNoAttributes;    // "Vector objects does not support attributes"
extern const char* const SVectorAttrNotDefined;  // "is not defined for this vector object"
extern const char* const SVectorInvalidDataType; // "Unvalid data type"
extern const char* const SVectorNoCoordSystem;   // "No coordinate system selected"
extern const char* const SVectorIndexOutOfRange; // "Index out of range"

// An identifier not yet handed out.
constexpr int32_t VectorIDUnassigned = -2147483647;
// The box of an empty set: the first child's box replaces every side.
constexpr TDoubleRect VectorEmptyBox{2147483647.0, -2147483647.0, -2147483647.0, 2147483647.0};

// Whether a value of variant type valueType may be stored under a definition of datatype
// (both variant type codes, the array flag 0x2000 allowed on either).
bool IsVarTypeCompatible(int32_t valueType, int32_t datatype);

// Raises the model's OLE error: code -1, no source.
[[noreturn]] void RaiseVectorError(const char* message);

// The identifiers a search found, as the COM layer answers them: Null when there are none,
// else a VT_I4 array indexed from 0 in the order found.
Variant VectorIdsToVariant(const std::vector<int32_t>& ids);

class TVectorObjectImpl : public TObject {
public:
    TVectorObjectImpl() = default;
    ~TVectorObjectImpl() override;
    TVectorObjectImpl(const TVectorObjectImpl&) = delete;
    TVectorObjectImpl& operator=(const TVectorObjectImpl&) = delete;

    // Virtual operations, in the model's slot order.
    virtual TVectorType VectorType() const = 0;
    virtual TDoubleRect BoundingBox() const = 0;
    virtual TDoubleRect BoundingBox2() const = 0;
    // The next free identifier of the tree: asked of the owner; 0 without one.
    virtual int32_t NextID();
    // Refreshes the boxes from here up to the root.
    virtual void BoundsChanged();
    // Run by the list around a change of its coordinate system; the flags tell whether an
    // old and a new converter exist.
    virtual void CacheWGS84(bool oldConverter, bool newConverter);
    virtual void ApplyCoordSysChange(bool oldConverter, bool newConverter);
    // Moves the object to centre + (P - centre) x factor, sizes multiplied by factor.
    virtual void ScaleAbout(const TDoublePoint& centre, double factor) = 0;

    bool IsSet() const { return (VectorType() & vecSetFlag) == vecSetFlag; }
    TVectorObjectSetImpl* Owner() const { return owner_; }

    // Assigned from NextID on first read.
    int32_t GetID();
    void SetID(int32_t value) { id_ = value; }
    // The identifier without assigning one (VectorIDUnassigned when none yet).
    int32_t StoredID() const { return id_; }

    // Attribute values by name, without regard to case. Both need an owner that supports
    // attributes; the write needs a definition of the name and a compatible value type.
    Variant GetAttribute(const QString& name) const;
    void SetAttribute(const QString& name, const Variant& value);
    bool HasAttributeValues() const { return attributes_ != nullptr; }

    // The object's own style, made in the cleared state on first access.
    TVectorObjectStyleImpl* DrawStyle();
    // The own style when there is one.
    TVectorObjectStyleImpl* OwnDrawStyle() const { return drawStyle_.get(); }

    int32_t Tag = 0; // for the caller, never interpreted
    bool DrawVisible = true;
    bool DrawSelected = false;
    TPixelRect DrawLastPixelRect; // written by drawing

    // Expires when the element is destroyed: views of the COM layer hold it weakly, so a
    // view of a deleted element fails cleanly instead of reaching freed memory.
    std::weak_ptr<void> LifeToken() const;

protected:
    // Conversions through the owner; "No coordinate system selected" without one.
    void OwnerLocalToWGS84(double x, double y, double& latitude, double& longitude) const;
    void OwnerWGS84ToLocal(double latitude, double longitude, double& x, double& y) const;

private:
    friend class TVectorObjectSetImpl;
    TVectorObjectSetImpl* owner_ = nullptr;
    std::unique_ptr<TLookupList> attributes_;
    int32_t id_ = VectorIDUnassigned;
    std::unique_ptr<TVectorObjectStyleImpl> drawStyle_;
    mutable std::shared_ptr<char> life_;
};

// Points, circles and rectangles: a centre in local coordinates with its cached WGS84
// position (X longitude, Y latitude). The cache is invalid after construction and after
// every change of the local position, valid after a WGS84 read or write.
class TVectorCentredImpl : public TVectorObjectImpl {
public:
    void CacheWGS84(bool oldConverter, bool newConverter) override;
    void ApplyCoordSysChange(bool oldConverter, bool newConverter) override;
    // Moves the centre; the kinds scale their sizes.
    void ScaleAbout(const TDoublePoint& centre, double factor) override;

    TDoublePoint Pos() const { return pos_; }
    void SetPos(const TDoublePoint& pos);
    // Converted through the owner when the cache is invalid.
    TDoublePoint Pos_WGS84();
    // Converted through the owner into the local position; the given one is the cache.
    void SetPos_WGS84(const TDoublePoint& wgs84);
    bool WGS84CacheValid() const { return valid_; }

protected:
    TVectorCentredImpl() = default;
    TVectorCentredImpl(double X, double Y) : pos_{X, Y} {}
    // The box of a point: (X, Y, X + 1, Y - 1).
    TDoubleRect CentreBox() const { return {pos_.X, pos_.Y, pos_.X + 1, pos_.Y - 1}; }

private:
    TDoublePoint pos_;
    TDoublePoint wgs84_;
    bool valid_ = false;
};

class TVectorPointImpl : public TVectorCentredImpl {
public:
    TVectorPointImpl() = default;
    TVectorPointImpl(double X, double Y) : TVectorCentredImpl(X, Y) {}

    TVectorType VectorType() const override { return vecPoint; }
    TDoubleRect BoundingBox() const override { return CentreBox(); }
    TDoubleRect BoundingBox2() const override { return CentreBox(); }
};

class TVectorTextImpl : public TVectorPointImpl {
public:
    TVectorTextImpl() = default;
    TVectorTextImpl(double X, double Y, uint16_t Angle, const QString& Text)
        : TVectorPointImpl(X, Y), Text(Text), Angle(Angle)
    {
    }

    TVectorType VectorType() const override { return vecText; }

    // Fields; changing them leaves the bounds. The text is held in full; where a file keeps
    // 8-bit text, its reader decodes it.
    QString Text;
    uint16_t Angle = 0; // degrees, counter-clockwise
};

class TVectorLineImpl : public TVectorObjectImpl {
public:
    TVectorLineImpl() = default;
    TVectorLineImpl(const TDoublePoint& Start, const TDoublePoint& Stop) : start_(Start), stop_(Stop) {}

    TVectorType VectorType() const override { return vecLine; }
    TDoubleRect BoundingBox() const override;
    TDoubleRect BoundingBox2() const override { return BoundingBox(); }
    void CacheWGS84(bool oldConverter, bool newConverter) override;
    void ApplyCoordSysChange(bool oldConverter, bool newConverter) override;
    void ScaleAbout(const TDoublePoint& centre, double factor) override;

    TDoublePoint Start() const { return start_; }
    TDoublePoint Stop() const { return stop_; }
    void SetStart(const TDoublePoint& pos);
    void SetStop(const TDoublePoint& pos);
    // One cache covers both ends: a read fills both, Start first.
    TDoublePoint Start_WGS84();
    TDoublePoint Stop_WGS84();
    void SetStart_WGS84(const TDoublePoint& wgs84);
    void SetStop_WGS84(const TDoublePoint& wgs84);
    bool WGS84CacheValid() const { return valid_; }

private:
    void FillCache();
    void SetEnd(bool start, const TDoublePoint& pos);
    void SetEnd_WGS84(bool start, const TDoublePoint& wgs84);

    TDoublePoint start_;
    TDoublePoint stop_;
    TDoublePoint startWGS84_;
    TDoublePoint stopWGS84_;
    bool valid_ = false;
};

class TVectorCircleImpl : public TVectorCentredImpl {
public:
    TVectorCircleImpl() = default; // a full circle of radius 0
    TVectorCircleImpl(double X, double Y, double Radius);

    TVectorType VectorType() const override { return vecCircle; }
    TDoubleRect BoundingBox() const override;
    TDoubleRect BoundingBox2() const override { return CentreBox(); }
    void ScaleAbout(const TDoublePoint& centre, double factor) override;

    double Radius() const { return radius_; }
    void SetRadius(double value); // negative gives 0
    // Degrees counter-clockwise from the positive X axis, held in 0..360; the arc runs
    // counter-clockwise from StartAngle to EndAngle.
    double StartAngle() const { return startAngle_; }
    void SetStartAngle(double value);
    double EndAngle() const { return endAngle_; }
    void SetEndAngle(double value);

    TDoubleCircle AsCircle() const { return {Pos().X, Pos().Y, radius_}; }

private:
    double radius_ = 0;
    double startAngle_ = 0;
    double endAngle_ = 360;
};

class TVectorRectImpl : public TVectorCentredImpl {
public:
    TVectorRectImpl() = default;
    TVectorRectImpl(double X, double Y, double Width, double Height);

    TVectorType VectorType() const override { return vecRect; }
    // (X - Trunc(W/2) + 1, Y + Trunc(H/2) + 1, X + Trunc(W/2) + 1, Y - Trunc(H/2) + 1)
    TDoubleRect BoundingBox() const override;
    TDoubleRect BoundingBox2() const override { return CentreBox(); }
    void ScaleAbout(const TDoublePoint& centre, double factor) override;

    double Width() const { return width_; }
    void SetWidth(double value); // negative gives 0
    double Height() const { return height_; }
    void SetHeight(double value); // negative gives 0

private:
    double width_ = 0;
    double height_ = 0;
};

// A set of children it owns, with the cached union of their boxes. The sets do not check
// what kind of child they receive (the COM layer does). Index errors are EListError "List
// index out of bounds (%d)".
class TVectorObjectSetImpl : public TVectorObjectImpl {
public:
    TVectorObjectSetImpl() = default;
    ~TVectorObjectSetImpl() override;

    TDoubleRect BoundingBox() const override { return box_; }
    TDoubleRect BoundingBox2() const override { return box2_; }
    void BoundsChanged() override;
    void CacheWGS84(bool oldConverter, bool newConverter) override;
    void ApplyCoordSysChange(bool oldConverter, bool newConverter) override;
    void ScaleAbout(const TDoublePoint& centre, double factor) override;
    // Asked of the owner; a set without owner supports none.
    virtual bool SupportsAttributes() const;
    virtual int32_t AttributeDefCount() const;
    virtual TVectorAttrDef AttributeDef(int32_t index) const;
    // The definition of name (any letter case); null when there is none.
    virtual const TVectorAttrDef* FindAttributeDef(const QString& name) const;
    // Passed to the owner; "No coordinate system selected" without one.
    virtual void WGS84ToLocal(double latitude, double longitude, double& x, double& y) const;
    virtual void LocalToWGS84(double x, double y, double& latitude, double& longitude) const;

    int32_t Count() const { return int32_t(items_.size()); }
    TVectorObjectImpl* Item(int32_t index) const;
    // Frees the child at index and puts item in its place.
    void SetItem(int32_t index, std::unique_ptr<TVectorObjectImpl> item);
    TVectorObjectImpl* Add(std::unique_ptr<TVectorObjectImpl> item);
    TVectorObjectImpl* Insert(int32_t index, std::unique_ptr<TVectorObjectImpl> item);
    void Move(int32_t oldIndex, int32_t newIndex);
    void Delete(int32_t index);
    void Clear();

    // Children from the last to the first, with the nested sets when recursive: the index
    // of the first whose ID is wanted (in the set that holds it) and that child; -1 and
    // null without hit. Identifiers are assigned on the way as they are read.
    int32_t FindVectorObject(int32_t ID, bool recursive, TVectorObjectImpl*& obj);
    // The identifiers of the objects the circle touches, depth first, last child first.
    // The flags are not used. Prunes by the cached boxes; allocates only ids.
    void FindObjectsInCircle(const TDoubleCircle& circle, bool findAll, int32_t undocumented1,
                             int32_t undocumented2, std::vector<int32_t>& ids);
    // The same for the objects that meet the rectangle (touching counts).
    void FindObjectsInRect(const TDoubleRect& rect, bool findAll, std::vector<int32_t>& ids);
    // Writes the value on each direct child (and below, when recursive) whose value of the
    // name differs; answers how many changed.
    int32_t SetAttributes(const QString& name, const Variant& value, bool recursive);

    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    int32_t UpdateCount() const { return updateCount_; }

private:
    void CheckIndex(int32_t index, int32_t count) const;
    TVectorObjectImpl* Adopt(std::unique_ptr<TVectorObjectImpl>& item);

    TDoubleRect box_ = VectorEmptyBox;
    TDoubleRect box2_ = VectorEmptyBox;
    std::vector<std::unique_ptr<TVectorObjectImpl>> items_;
    int32_t updateCount_ = 0;
};

// Opens an update bracket on a set for its lifetime, so the bracket closes also when the
// work inside fails.
class TVectorUpdateBracket {
public:
    explicit TVectorUpdateBracket(TVectorObjectSetImpl& set) : set_(set) { set_.BeginUpdate(); }
    ~TVectorUpdateBracket() { set_.EndUpdate(); }
    TVectorUpdateBracket(const TVectorUpdateBracket&) = delete;
    TVectorUpdateBracket& operator=(const TVectorUpdateBracket&) = delete;

private:
    TVectorObjectSetImpl& set_;
};

// A point set: its children are points (or texts).
class TVectorPointSetImpl : public TVectorObjectSetImpl {
public:
    TVectorType VectorType() const override { return vecPointSet; }
};

// A polyline: its children are the vertices in order.
class TVectorPolyLineImpl : public TVectorPointSetImpl {
public:
    TVectorType VectorType() const override { return vecPolyLine; }
    // The first segment (0: first to second vertex) that the circle touches; -1 for none,
    // for a box outside the circle's search rectangle and for fewer than two vertices.
    int32_t FindSegmentInCircle(const TDoubleCircle& circle) const;
};

// A polygon: a polyline closed implicitly.
class TVectorPolygonImpl : public TVectorPolyLineImpl {
public:
    TVectorType VectorType() const override { return vecPolygon; }
};

class TVectorTextSetImpl : public TVectorObjectSetImpl {
public:
    TVectorType VectorType() const override { return vecTextSet; }
};
class TVectorLineSetImpl : public TVectorObjectSetImpl {
public:
    TVectorType VectorType() const override { return vecLineSet; }
};
class TVectorCircleSetImpl : public TVectorObjectSetImpl {
public:
    TVectorType VectorType() const override { return vecCircleSet; }
};
class TVectorRectSetImpl : public TVectorObjectSetImpl {
public:
    TVectorType VectorType() const override { return vecRectSet; }
};
class TVectorPolyLineSetImpl : public TVectorObjectSetImpl {
public:
    TVectorType VectorType() const override { return vecPolyLineSet; }
};
class TVectorPolygonSetImpl : public TVectorObjectSetImpl {
public:
    TVectorType VectorType() const override { return vecPolygonSet; }
};
class TVectorPathImpl : public TVectorObjectSetImpl {
public:
    TVectorType VectorType() const override { return vecPath; }
};
class TVectorPathSetImpl : public TVectorObjectSetImpl {
public:
    TVectorType VectorType() const override { return vecPathSet; }
};
