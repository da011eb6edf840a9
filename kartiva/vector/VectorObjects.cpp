/*
 * Implements the objects of a vector tree: single shapes, sets that own their children, and the
 * hit tests over them. Requests for an identifier, an attribute definition or a coordinate
 * conversion climb from owner to owner until a list answers, and a changed shape makes the sets
 * above it rebuild their boxes unless an update is open. Shapes hold local coordinates as the
 * master and a WGS84 copy that is filled on demand and dropped when they move. A change of
 * coordinate system takes two passes: CacheWGS84 with the old converter in place, then
 * ApplyCoordSysChange with the new one.
 */
#include "kartiva/vector/VectorObjects.h"

#include "kartiva/vector/VectorGeometry.h"
#include "platform/com/ComObj.h"

#include <algorithm>
#include <cmath>

const char* const SVectorNoAttributes = "Vector objects does not support attributes";
const char* const SVectorAttrNotDefined = "is not defined for this vector object";
const char* const SVectorInvalidDataType = "Unvalid data type";
const char* const SVectorNoCoordSystem = "No coordinate system selected";
const char* const SVectorIndexOutOfRange = "Index out of range";

void RaiseVectorError(const char* message)
{
    throw EOleException(QString::fromLatin1(message), HRESULT(-1), QString());
}

// Tells whether a value of one variant type may be stored under a declared type. The integer types
// take narrower integers too: VT_I4 accepts VT_I2 and VT_UI1, but VT_I2 refuses VT_I4. Empty and
// null pass for every listed type except VT_EMPTY, which takes only itself.
bool IsVarTypeCompatible(int32_t valueType, int32_t datatype)
{
    constexpr int32_t arrayFlag = 0x2000;
    // Both or neither must be arrays; the element types then follow the same rules, so 0x2002
    // (array of VT_I2) fits 0x2003 (array of VT_I4) while a single VT_I2 does not.
    if ((valueType & arrayFlag) != (datatype & arrayFlag))
        return false;
    const int32_t v = valueType & ~arrayFlag;
    const int32_t d = datatype & ~arrayFlag;
    const bool unset = v == VT_EMPTY || v == VT_NULL;
    switch (d) {
    case VT_EMPTY: return v == VT_EMPTY;
    case VT_NULL: return unset;
    case VT_I2: return unset || v == VT_I2 || v == VT_UI1;
    case VT_I4: return unset || v == VT_I2 || v == VT_I4 || v == VT_UI1;
    case VT_R4: return v >= VT_EMPTY && v <= VT_R4;
    case VT_R8: return v >= VT_EMPTY && v <= VT_R8;
    case VT_CY: case VT_DATE: case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_VARIANT: case VT_UNKNOWN:
    case VT_UI1: case 257: case 4095:
        return unset || v == d;
    case VT_BSTR: case 72: case 256: return unset || v == VT_BSTR || v == 72 || v == 256;
    case VT_I8: return unset || v == VT_I2 || v == VT_I4 || v == VT_UI1 || v == VT_I8;
    default: return false;
    }
}

Variant VectorIdsToVariant(const std::vector<int32_t>& ids)
{
    // An array with no elements would need the upper bound -1; three identifiers give the bounds 0
    // to 2.
    if (ids.empty())
        return Variant::Null();
    SafeArray array = SafeArray::Create1(VT_I4, 0, int32_t(ids.size()) - 1);
    for (std::size_t i = 0; i < ids.size(); ++i)
        array.Put({int32_t(i)}, Variant(ids[i]));
    return Variant(std::move(array));
}

// ---------------------------------------------------------------------------------------
// Every object

namespace {

// Points carry the longitude in X and the latitude in Y, while the owner's methods put the
// latitude first, so this function and ToLocal are where the order is turned. The result is
// written only after the owner has answered, and a raise leaves it alone.
void ToWGS84(const TVectorObjectSetImpl* owner, const TDoublePoint& local, TDoublePoint& wgs84)
{
    if (!owner)
        RaiseVectorError(SVectorNoCoordSystem);
    double latitude = 0, longitude = 0;
    owner->LocalToWGS84(local.X, local.Y, latitude, longitude);
    wgs84 = {longitude, latitude};
}

void ToLocal(const TVectorObjectSetImpl* owner, const TDoublePoint& wgs84, TDoublePoint& local)
{
    if (!owner)
        RaiseVectorError(SVectorNoCoordSystem);
    double x = 0, y = 0;
    owner->WGS84ToLocal(wgs84.Y, wgs84.X, x, y);
    local = {x, y};
}

// A change of the coordinate system moves each object it can convert; one that either
// system cannot convert keeps its local position (with no cached WGS84 position), so that
// the change never stops half way.
template <class F>
void KeptOnFailure(F&& convert)
{
    try {
        convert();
    } catch (const Exception&) {
    }
}

TDoublePoint ScaledAbout(const TDoublePoint& p, const TDoublePoint& centre, double factor)
{
    return {centre.X + (p.X - centre.X) * factor, centre.Y + (p.Y - centre.Y) * factor};
}

} // namespace

TVectorObjectImpl::~TVectorObjectImpl() = default;

// The caller gets a weak reference only, so it expires when the object is destroyed, and a holder
// of a raw pointer can check that first. The char is just something to point at.
std::weak_ptr<void> TVectorObjectImpl::LifeToken() const
{
    if (!life_)
        life_ = std::make_shared<char>(0);
    return life_;
}

int32_t TVectorObjectImpl::NextID() { return owner_ ? owner_->NextID() : 0; }

void TVectorObjectImpl::BoundsChanged()
{
    if (owner_)
        owner_->BoundsChanged();
}

void TVectorObjectImpl::CacheWGS84(bool, bool) {}
void TVectorObjectImpl::ApplyCoordSysChange(bool, bool) {}

// Identifiers are drawn from the owner chain at the first request, so their order is that of
// asking, not of adding. Without an owner NextID gives 0.
int32_t TVectorObjectImpl::GetID()
{
    if (id_ == VectorIDUnassigned)
        id_ = NextID();
    return id_;
}

Variant TVectorObjectImpl::GetAttribute(const QString& name) const
{
    if (!owner_ || !owner_->SupportsAttributes())
        RaiseVectorError(SVectorNoAttributes);
    // Reading does not check the name against the definitions, as SetAttribute does; while the
    // object has no store of values the answer is an empty variant.
    if (!attributes_)
        return Variant();
    return attributes_->GetValue(Variant(name.toUpper()));
}

void TVectorObjectImpl::SetAttribute(const QString& name, const Variant& value)
{
    if (!owner_ || !owner_->SupportsAttributes())
        RaiseVectorError(SVectorNoAttributes);
    // All checks come before the store is created or touched, so a refused name or type changes
    // nothing.
    const TVectorAttrDef* def = owner_->FindAttributeDef(name);
    if (!def)
        RaiseVectorError(SVectorAttrNotDefined);
    const Variant stored = value.Deref();
    if (!IsVarTypeCompatible(stored.VarType(), def->Datatype))
        RaiseVectorError(SVectorInvalidDataType);
    if (!attributes_)
        attributes_ = std::make_unique<TLookupList>();
    attributes_->SetValue(Variant(name.toUpper()), stored);
}

TVectorObjectStyleImpl* TVectorObjectImpl::DrawStyle()
{
    if (!drawStyle_)
        drawStyle_ = std::make_unique<TVectorObjectStyleImpl>();
    return drawStyle_.get();
}

void TVectorObjectImpl::OwnerLocalToWGS84(double x, double y, double& latitude, double& longitude) const
{
    TDoublePoint wgs84;
    ToWGS84(owner_, {x, y}, wgs84);
    latitude = wgs84.Y;
    longitude = wgs84.X;
}

void TVectorObjectImpl::OwnerWGS84ToLocal(double latitude, double longitude, double& x, double& y) const
{
    TDoublePoint local;
    ToLocal(owner_, {longitude, latitude}, local);
    x = local.X;
    y = local.Y;
}

// ---------------------------------------------------------------------------------------
// Points, circles and rectangles

void TVectorCentredImpl::CacheWGS84(bool oldConverter, bool newConverter)
{
    // Must run while the old converter still answers. With only one of the two systems there is
    // nothing to convert between, and the local coordinates are kept.
    if (oldConverter && newConverter && !valid_)
        KeptOnFailure([&] { Pos_WGS84(); });
}

void TVectorCentredImpl::ApplyCoordSysChange(bool oldConverter, bool newConverter)
{
    // Without both converters and a cached position the local coordinates stay as they are; only
    // the WGS84 copy is dropped, so the box needs no refresh.
    if (!(oldConverter && newConverter && valid_)) {
        valid_ = false;
        return;
    }
    // Cleared before converting, so a failure leaves the object at its old local position with no
    // cached position from the old system.
    valid_ = false;
    KeptOnFailure([&] {
        TDoublePoint local;
        ToLocal(Owner(), wgs84_, local);
        pos_ = local;
        valid_ = true;
    });
    BoundsChanged();
}

void TVectorCentredImpl::ScaleAbout(const TDoublePoint& centre, double factor)
{
    pos_ = ScaledAbout(pos_, centre, factor);
    valid_ = false;
    BoundsChanged();
}

void TVectorCentredImpl::SetPos(const TDoublePoint& pos)
{
    pos_ = pos;
    valid_ = false;
    BoundsChanged();
}

TDoublePoint TVectorCentredImpl::Pos_WGS84()
{
    if (!valid_) {
        ToWGS84(Owner(), pos_, wgs84_);
        valid_ = true;
    }
    return wgs84_;
}

void TVectorCentredImpl::SetPos_WGS84(const TDoublePoint& wgs84)
{
    // Raises before anything is changed. The given position is kept as the cached one, so reading
    // it back returns the exact numbers instead of a round trip through the converter.
    ToLocal(Owner(), wgs84, pos_);
    wgs84_ = wgs84;
    valid_ = true;
    BoundsChanged();
}

// ---------------------------------------------------------------------------------------
// Lines

TDoubleRect TVectorLineImpl::BoundingBox() const
{
    // Y grows upwards, so Top is the larger value: from (3, 1) to (1, 5) the box is Left 1, Right
    // 3, Top 5, Bottom 1.
    TDoubleRect box;
    box.Left = start_.X >= stop_.X ? stop_.X : start_.X;
    box.Right = start_.X >= stop_.X ? start_.X : stop_.X;
    box.Top = start_.Y > stop_.Y ? start_.Y : stop_.Y;
    box.Bottom = start_.Y > stop_.Y ? stop_.Y : start_.Y;
    return box;
}

void TVectorLineImpl::FillCache()
{
    if (valid_)
        return;
    // Both ends are converted into locals first, so that a failure at the second does not leave
    // one new and one old end.
    TDoublePoint start, stop;
    ToWGS84(Owner(), start_, start);
    ToWGS84(Owner(), stop_, stop);
    startWGS84_ = start;
    stopWGS84_ = stop;
    valid_ = true;
}

void TVectorLineImpl::SetEnd(bool start, const TDoublePoint& pos)
{
    (start ? start_ : stop_) = pos;
    valid_ = false;
    BoundsChanged();
}

void TVectorLineImpl::SetStart(const TDoublePoint& pos) { SetEnd(true, pos); }
void TVectorLineImpl::SetStop(const TDoublePoint& pos) { SetEnd(false, pos); }

TDoublePoint TVectorLineImpl::Start_WGS84()
{
    FillCache();
    return startWGS84_;
}

TDoublePoint TVectorLineImpl::Stop_WGS84()
{
    FillCache();
    return stopWGS84_;
}

void TVectorLineImpl::SetEnd_WGS84(bool start, const TDoublePoint& wgs84)
{
    // One flag covers both ends, so the other end must be in the cache before this one is set;
    // otherwise its old WGS84 copy would count as valid.
    FillCache();
    ToLocal(Owner(), wgs84, start ? start_ : stop_);
    (start ? startWGS84_ : stopWGS84_) = wgs84;
    BoundsChanged();
}

void TVectorLineImpl::SetStart_WGS84(const TDoublePoint& wgs84) { SetEnd_WGS84(true, wgs84); }
void TVectorLineImpl::SetStop_WGS84(const TDoublePoint& wgs84) { SetEnd_WGS84(false, wgs84); }

void TVectorLineImpl::CacheWGS84(bool oldConverter, bool newConverter)
{
    if (oldConverter && newConverter)
        KeptOnFailure([&] { FillCache(); });
}

void TVectorLineImpl::ApplyCoordSysChange(bool oldConverter, bool newConverter)
{
    if (!(oldConverter && newConverter && valid_)) {
        valid_ = false;
        return;
    }
    valid_ = false;
    KeptOnFailure([&] {
        // Both ends or neither: the line takes its new position only after the second conversion
        // has worked, so it is never stretched between two systems.
        TDoublePoint start, stop;
        ToLocal(Owner(), startWGS84_, start);
        ToLocal(Owner(), stopWGS84_, stop);
        start_ = start;
        stop_ = stop;
        valid_ = true;
    });
    BoundsChanged();
}

void TVectorLineImpl::ScaleAbout(const TDoublePoint& centre, double factor)
{
    start_ = ScaledAbout(start_, centre, factor);
    stop_ = ScaledAbout(stop_, centre, factor);
    valid_ = false;
    BoundsChanged();
}

// ---------------------------------------------------------------------------------------
// Circles

TVectorCircleImpl::TVectorCircleImpl(double X, double Y, double Radius) : TVectorCentredImpl(X, Y)
{
    radius_ = Radius < 0 ? 0 : Radius;
}

TDoubleRect TVectorCircleImpl::BoundingBox() const
{
    // In the order Left, Top, Right, Bottom: centre (10, 20) with radius 5 gives 5, 25, 15, 15.
    const TDoublePoint c = Pos();
    return {c.X - radius_, c.Y + radius_, c.X + radius_, c.Y - radius_};
}

void TVectorCircleImpl::ScaleAbout(const TDoublePoint& centre, double factor)
{
    // Before the base call, since that one ends in BoundsChanged and the owner has to read the box
    // with the new radius.
    radius_ *= factor;
    TVectorCentredImpl::ScaleAbout(centre, factor);
}

void TVectorCircleImpl::SetRadius(double value)
{
    radius_ = value < 0 ? 0 : value;
    BoundsChanged();
}

namespace {
// Limits instead of wrapping: 400 becomes 360 and -10 becomes 0.
double ClampAngle(double value) { return value < 0 ? 0 : value > 360 ? 360 : value; }
} // namespace

// No BoundsChanged here, because the box encloses the full circle whatever the angles are.
void TVectorCircleImpl::SetStartAngle(double value) { startAngle_ = ClampAngle(value); }
void TVectorCircleImpl::SetEndAngle(double value) { endAngle_ = ClampAngle(value); }

// ---------------------------------------------------------------------------------------
// Rectangles

TVectorRectImpl::TVectorRectImpl(double X, double Y, double Width, double Height) : TVectorCentredImpl(X, Y)
{
    width_ = Width < 0 ? 0 : Width;
    height_ = Height < 0 ? 0 : Height;
}

TDoubleRect TVectorRectImpl::BoundingBox() const
{
    const TDoublePoint c = Pos();
    // Half sizes are cut to whole numbers and the box sits 1 further right and up: centre (10,
    // 10), width 5 and height 4 give half sizes of 2 and a box from 9 to 13 on both axes.
    const double halfWidth = std::trunc(width_ / 2);
    const double halfHeight = std::trunc(height_ / 2);
    return {c.X - halfWidth + 1, c.Y + halfHeight + 1, c.X + halfWidth + 1, c.Y - halfHeight + 1};
}

void TVectorRectImpl::ScaleAbout(const TDoublePoint& centre, double factor)
{
    width_ *= factor;
    height_ *= factor;
    TVectorCentredImpl::ScaleAbout(centre, factor);
}

void TVectorRectImpl::SetWidth(double value)
{
    width_ = value < 0 ? 0 : value;
    BoundsChanged();
}

void TVectorRectImpl::SetHeight(double value)
{
    height_ = value < 0 ? 0 : value;
    BoundsChanged();
}

// ---------------------------------------------------------------------------------------
// Sets

TVectorObjectSetImpl::~TVectorObjectSetImpl() = default;

void TVectorObjectSetImpl::BoundsChanged()
{
    // While an update is open nothing is recomputed or passed up; the last EndUpdate makes up for
    // it.
    if (updateCount_ != 0)
        return;
    box_ = VectorEmptyBox;
    box2_ = VectorEmptyBox;
    // Rebuilt from every child instead of only widened, so the box also shrinks when a child moves
    // inwards or leaves. A call walks all children here and again at each owner that is not in an
    // update, so many changes in a row belong between BeginUpdate and EndUpdate.
    for (const auto& child : items_) {
        const TDoubleRect b = child->BoundingBox();
        const TDoubleRect b2 = child->BoundingBox2();
        box_.Left = std::min(box_.Left, b.Left);
        box_.Top = std::max(box_.Top, b.Top);
        box_.Right = std::max(box_.Right, b.Right);
        box_.Bottom = std::min(box_.Bottom, b.Bottom);
        box2_.Left = std::min(box2_.Left, b2.Left);
        box2_.Top = std::max(box2_.Top, b2.Top);
        box2_.Right = std::max(box2_.Right, b2.Right);
        box2_.Bottom = std::min(box2_.Bottom, b2.Bottom);
    }
    TVectorObjectImpl::BoundsChanged();
}

void TVectorObjectSetImpl::CacheWGS84(bool oldConverter, bool newConverter)
{
    for (const auto& child : items_)
        child->CacheWGS84(oldConverter, newConverter);
}

void TVectorObjectSetImpl::ApplyCoordSysChange(bool oldConverter, bool newConverter)
{
    // One refresh at the end instead of one per child; inside an update that is already open, its
    // own EndUpdate does it.
    const bool bracket = updateCount_ == 0;
    if (bracket)
        BeginUpdate();
    for (const auto& child : items_)
        child->ApplyCoordSysChange(oldConverter, newConverter);
    if (bracket)
        EndUpdate();
}

void TVectorObjectSetImpl::ScaleAbout(const TDoublePoint& centre, double factor)
{
    BeginUpdate();
    for (const auto& child : items_)
        child->ScaleAbout(centre, factor);
    EndUpdate();
}

bool TVectorObjectSetImpl::SupportsAttributes() const { return Owner() && Owner()->SupportsAttributes(); }

int32_t TVectorObjectSetImpl::AttributeDefCount() const { return Owner() ? Owner()->AttributeDefCount() : 0; }

TVectorAttrDef TVectorObjectSetImpl::AttributeDef(int32_t index) const
{
    if (!Owner())
        RaiseVectorError(SVectorNoAttributes);
    return Owner()->AttributeDef(index);
}

const TVectorAttrDef* TVectorObjectSetImpl::FindAttributeDef(const QString& name) const
{
    return Owner() ? Owner()->FindAttributeDef(name) : nullptr;
}

void TVectorObjectSetImpl::WGS84ToLocal(double latitude, double longitude, double& x, double& y) const
{
    OwnerWGS84ToLocal(latitude, longitude, x, y);
}

void TVectorObjectSetImpl::LocalToWGS84(double x, double y, double& latitude, double& longitude) const
{
    OwnerLocalToWGS84(x, y, latitude, longitude);
}

void TVectorObjectSetImpl::CheckIndex(int32_t index, int32_t count) const
{
    if (index < 0 || index >= count)
        RaiseListError(SListIndexError, index);
}

TVectorObjectImpl* TVectorObjectSetImpl::Item(int32_t index) const
{
    CheckIndex(index, Count());
    return items_[std::size_t(index)].get();
}

// Only sets the back pointer; the caller's pointer keeps the child until it is moved into items_.
// A null child raises before the set is touched.
TVectorObjectImpl* TVectorObjectSetImpl::Adopt(std::unique_ptr<TVectorObjectImpl>& item)
{
    if (!item)
        throw EOleSysError(E_POINTER);
    item->owner_ = this;
    return item.get();
}

void TVectorObjectSetImpl::SetItem(int32_t index, std::unique_ptr<TVectorObjectImpl> item)
{
    CheckIndex(index, Count());
    Adopt(item);
    items_[std::size_t(index)] = std::move(item);
    // The box is the union of the children, so a replaced child refreshes it like a new one.
    if (updateCount_ == 0)
        BoundsChanged();
}

TVectorObjectImpl* TVectorObjectSetImpl::Add(std::unique_ptr<TVectorObjectImpl> item)
{
    return Insert(Count(), std::move(item));
}

TVectorObjectImpl* TVectorObjectSetImpl::Insert(int32_t index, std::unique_ptr<TVectorObjectImpl> item)
{
    // One more than the count, as the index just past the last child appends.
    CheckIndex(index, Count() + 1);
    TVectorObjectImpl* added = Adopt(item);
    items_.insert(items_.begin() + index, std::move(item));
    if (updateCount_ == 0)
        BoundsChanged();
    return added;
}

void TVectorObjectSetImpl::Move(int32_t oldIndex, int32_t newIndex)
{
    if (oldIndex == newIndex)
        return;
    CheckIndex(newIndex, Count());
    CheckIndex(oldIndex, Count());
    std::unique_ptr<TVectorObjectImpl> moved = std::move(items_[std::size_t(oldIndex)]);
    // newIndex is the place after the removal: with A B C D, Move(0, 2) gives B C A D. The box
    // does not depend on the order, so it is not refreshed.
    items_.erase(items_.begin() + oldIndex);
    items_.insert(items_.begin() + newIndex, std::move(moved));
}

void TVectorObjectSetImpl::Delete(int32_t index)
{
    CheckIndex(index, Count());
    items_.erase(items_.begin() + index);
    if (updateCount_ == 0)
        BoundsChanged();
}

void TVectorObjectSetImpl::Clear()
{
    BeginUpdate();
    items_.clear();
    EndUpdate();
}

void TVectorObjectSetImpl::EndUpdate()
{
    // The count is lowered before BoundsChanged runs, which would otherwise still see an open
    // update; only the outermost EndUpdate refreshes.
    if (updateCount_-- == 1)
        BoundsChanged();
}

// Searches from the last child to the first, each child before its own contents. The index
// returned counts in the set that holds the object directly, which under recursive may be a nested
// one. Comparing calls GetID, so the search also numbers objects that had no identifier yet.
int32_t TVectorObjectSetImpl::FindVectorObject(int32_t ID, bool recursive, TVectorObjectImpl*& obj)
{
    for (int32_t i = Count() - 1; i >= 0; --i) {
        TVectorObjectImpl* child = items_[std::size_t(i)].get();
        if (child->GetID() == ID) {
            obj = child;
            return i;
        }
        if (recursive && child->IsSet()) {
            const int32_t at = static_cast<TVectorObjectSetImpl*>(child)->FindVectorObject(ID, true, obj);
            if (at >= 0)
                return at;
        }
    }
    obj = nullptr;
    return -1;
}

// Returns how many objects got a new value, nested ones included; those that already hold it are
// not written. A raise part of the way leaves the earlier children changed.
int32_t TVectorObjectSetImpl::SetAttributes(const QString& name, const Variant& value, bool recursive)
{
    const Variant wanted = value.Deref();
    int32_t changed = 0;
    for (const auto& child : items_) {
        if (!(child->GetAttribute(name) == wanted)) {
            child->SetAttribute(name, wanted);
            ++changed;
        }
        if (recursive && child->IsSet())
            changed += static_cast<TVectorObjectSetImpl*>(child.get())->SetAttributes(name, wanted, true);
    }
    return changed;
}

// ---------------------------------------------------------------------------------------
// Hit tests

namespace {

// The position of a vertex; false for a child that is no point.
bool VertexOf(const TVectorObjectImpl* child, TDoublePoint& pos)
{
    const TVectorType kind = child->VectorType();
    if (kind != vecPoint && kind != vecText)
        return false;
    pos = static_cast<const TVectorPointImpl*>(child)->Pos();
    return true;
}

// The index of the first segment (vertex i to i + 1) that passes test, -1 for none.
template <class SegmentTest>
int32_t FirstSegment(const TVectorObjectSetImpl& polyline, SegmentTest test)
{
    const int32_t count = polyline.Count();
    TDoublePoint a, b;
    // A child that is no point breaks the chain: with vertices at 0, 1 and 3 and something else at
    // 2, only segment 0 is tested, and 1 and 3 are not joined.
    bool haveA = count > 0 && VertexOf(polyline.Item(0), a);
    for (int32_t i = 0; i + 1 < count; ++i) {
        const bool haveB = VertexOf(polyline.Item(i + 1), b);
        if (haveA && haveB && test(DoubleLine(a.X, a.Y, b.X, b.Y)))
            return i;
        a = b;
        haveA = haveB;
    }
    return -1;
}

bool Meets(const TDoubleRect& a, const TDoubleRect& b)
{
    TDoubleRect dest;
    return IntersectRect(a, b, dest);
}

bool InPolygon(const TVectorObjectSetImpl& polygon, const TDoublePoint& point)
{
    return PointInPolygon(point, polygon.Count(), [&](int i) {
        TDoublePoint p;
        return VertexOf(polygon.Item(i), p) ? p : TDoublePoint();
    });
}

TDoubleLine LineOf(const TVectorLineImpl& line)
{
    return DoubleLine(line.Start().X, line.Start().Y, line.Stop().X, line.Stop().Y);
}

// What a circle touches. Boxes are tested against the circle's search rectangle.
struct TCircleSearch {
    TDoubleCircle Circle;
    TDoubleRect Rect;

    TDoublePoint Centre() const { return {Circle.X, Circle.Y}; }
    // The box comparison comes first and spares the exact test for segments out of reach.
    bool Segment(const TDoubleLine& s) const { return Meets(SegmentBox(s), Rect) && IntersectsLineCircle(s, Circle); }
    bool Point(const TDoublePoint& p) const { return PointInCircle(p, Circle); }
    bool Line(const TVectorLineImpl& line) const
    {
        return Meets(line.BoundingBox(), Rect) && IntersectsLineCircle(LineOf(line), Circle);
    }
    bool CircleObject(const TVectorCircleImpl& c) const { return OverlapCircles(c.AsCircle(), Circle); }
    // The radius plays no part.
    bool RectObject(const TVectorRectImpl& r) const { return PointInRect(Centre(), r.BoundingBox()); }
    bool Polygon(const TVectorObjectSetImpl& polygon) const { return InPolygon(polygon, Centre()); }
};

// What meets a rectangle: any part of an object (a circle with its disk, a polygon with
// its area) in it or on its border.
struct TRectSearch {
    TDoubleRect Rect;

    bool Segment(const TDoubleLine& s) const { return IntersectsLineRect(s, Rect); }
    bool Point(const TDoublePoint& p) const { return PointInRect(p, Rect); }
    bool Line(const TVectorLineImpl& line) const { return Meets(line.BoundingBox(), Rect) && Segment(LineOf(line)); }
    bool CircleObject(const TVectorCircleImpl& c) const { return IntersectsCircleRect(c.AsCircle(), Rect); }
    bool RectObject(const TVectorRectImpl& r) const { return Meets(r.BoundingBox(), Rect); }
    bool Polygon(const TVectorObjectSetImpl& polygon) const
    {
        const int32_t count = polygon.Count();
        if (count < 2) // no edge, as a polyline of one vertex has no segment
            return false;
        // The edges come first: if none meets the rectangle, it lies wholly inside or wholly
        // outside the polygon, and then one corner is enough to tell which.
        if (FirstSegment(polygon, [&](const TDoubleLine& s) { return Segment(s); }) >= 0)
            return true;
        // FirstSegment stops at the last vertex, so the closing edge is tested here: for a
        // triangle it covers 0-1 and 1-2, and this is 2-0.
        TDoublePoint first, last;
        if (VertexOf(polygon.Item(0), first) && VertexOf(polygon.Item(count - 1), last) &&
            Segment(DoubleLine(last.X, last.Y, first.X, first.Y)))
            return true;
        return InPolygon(polygon, {Rect.Left, Rect.Top}); // the rectangle lies inside
    }
};

// Children from the last to the first, nested sets depth first; a set whose box misses
// the search is not entered, polylines and polygons are tested only when their box meets
// it. Texts are never found, sets never reported themselves.
template <class Search>
void CollectHits(TVectorObjectSetImpl& set, const Search& search, std::vector<int32_t>& ids)
{
    // The box is the one from the last refresh, so a search during an open update still goes by
    // the old extent.
    if (!Meets(set.BoundingBox(), search.Rect))
        return;
    for (int32_t i = set.Count() - 1; i >= 0; --i) {
        TVectorObjectImpl* child = set.Item(i);
        bool hit = false;
        switch (child->VectorType()) {
        case vecPoint: hit = search.Point(static_cast<TVectorPointImpl*>(child)->Pos()); break;
        case vecText: break;
        case vecLine: hit = search.Line(*static_cast<TVectorLineImpl*>(child)); break;
        case vecCircle: hit = search.CircleObject(*static_cast<TVectorCircleImpl*>(child)); break;
        case vecRect: hit = search.RectObject(*static_cast<TVectorRectImpl*>(child)); break;
        case vecPolyLine:
            hit = Meets(child->BoundingBox(), search.Rect) &&
                  FirstSegment(*static_cast<TVectorObjectSetImpl*>(child),
                               [&](const TDoubleLine& s) { return search.Segment(s); }) >= 0;
            break;
        case vecPolygon:
            hit = Meets(child->BoundingBox(), search.Rect) && search.Polygon(*static_cast<TVectorObjectSetImpl*>(child));
            break;
        default:
            if (child->IsSet())
                CollectHits(*static_cast<TVectorObjectSetImpl*>(child), search, ids);
            break;
        }
        // Appends without clearing ids, and GetID gives the object a number if it had none.
        if (hit)
            ids.push_back(child->GetID());
    }
}

} // namespace

void TVectorObjectSetImpl::FindObjectsInCircle(const TDoubleCircle& circle, bool, int32_t, int32_t,
                                               std::vector<int32_t>& ids)
{
    CollectHits(*this, TCircleSearch{circle, CircleSearchRect(circle)}, ids);
}

void TVectorObjectSetImpl::FindObjectsInRect(const TDoubleRect& rect, bool, std::vector<int32_t>& ids)
{
    CollectHits(*this, TRectSearch{rect}, ids);
}

int32_t TVectorPolyLineImpl::FindSegmentInCircle(const TDoubleCircle& circle) const
{
    const TCircleSearch search{circle, CircleSearchRect(circle)};
    // The answer is the index of the segment's first vertex, so 0 is a hit and -1 means none;
    // fewer than two vertices form no segment.
    if (!Meets(BoundingBox(), search.Rect) || Count() < 2)
        return -1;
    return FirstSegment(*this, [&](const TDoubleLine& s) { return search.Segment(s); });
}
