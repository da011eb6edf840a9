/*
 * Presents vector elements, drawing styles and geometry routines as COM automation objects. A
 * wrapper either owns its element or is a view of an element inside a tree that another object
 * owns; a view keeps the root object alive and checks the element's life token before it touches
 * the element. Getters and setters go straight to the element, while objects put into a set are
 * copied first: directly for the library's own wrappers, through their interfaces for foreign
 * ones. CreateVectorObject chooses the wrapper for an element, CreateVectorObjectImpl makes a free
 * element from an object. The registrations at the end run at load time.
 */
#include "kartiva/vector/VectorComClasses.h"

#include "kartiva/vector/VectorDraw.h"
#include "kartiva/vector/VectorGeometry.h"
#include "platform/com/ComServ.h"

// Raised when an element or object reports a vector type that none of the switches below knows; a
// new kind therefore needs a case in CloneGeometry, CopyForeign and CreateVectorObject.
const char* const SVectorCreateInternal = "Internal: CreateVectorObject";
// Raised by a typed set when the copy of an offered object is not of the element class it accepts.
const char* const SVectorInvalidCast = "Invalid class typecast";
// Raised when a view is used after its element's life token has expired.
const char* const SVectorObjectGone = "Vector object no longer exists";

// Joins the library name and the class name with a dot; the wrappers report the result as the
// source of their errors, so a text object's errors end in ".VectorText".
QString StroviaProgID(const char* className)
{
    return QString::fromLatin1(SStroviaName) + u'.' + QLatin1String(className);
}

namespace {

// Our own objects hand out their element, so that copies of them need no round trip
// through the interfaces (and a text shown through a point set copies as a text).
constexpr Guid IID_IVectorElementAccess = "{5C0D7E61-3B9A-4F0E-9D1B-2A7C6E48F113}"_guid;
class IVectorElementAccess : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IVectorElementAccess;
    // The live element; raises when a view's element is gone.
    virtual TVectorObjectImpl* LiveElement() = 0;

protected:
    // Protected and not virtual: nobody can delete the object through this interface, its life
    // ends by releasing the last reference.
    ~IVectorElementAccess() = default;
};

// Reports a missing object or pointer as E_POINTER. It does not return, so the callers go on below
// it without a null case.
[[noreturn]] void RaiseNullPointer() { throw EOleSysError(E_POINTER); }

// The element and how the object holds it.
class TElementHold {
public:
    // The owning form. The element_ member can read its pointer from owned_ because owned_ is
    // declared first and so is initialised first; swapping the two declarations would break this.
    // The token and the keeper stay empty.
    TElementHold(std::unique_ptr<TVectorObjectImpl> owned) : owned_(std::move(owned)), element_(owned_.get()) {}
    // The view form: it does not own the element but takes its life token and a counted reference
    // to the keeper. The element must not be null, as its token is asked for at once.
    TElementHold(TVectorObjectImpl* element, IUnknown* keeper)
        : element_(element), life_(element->LifeToken()), keeper_(keeper), foreign_(true)
    {
    }
    // Gives the element, for a view only after a look at the token. An element can be deleted from
    // its set while views of it are still held, and the expired token turns their next access into
    // an error instead of a read through a dangling pointer. An owned element lives as long as the
    // hold and needs no check.
    TVectorObjectImpl* Get() const
    {
        if (foreign_ && life_.expired())
            RaiseVectorError(SVectorObjectGone);
        return element_;
    }
    // Tells a view from an owner; ask this before Keeper(), which is null for an owner.
    bool Foreign() const { return foreign_; }
    IUnknown* Keeper() const { return keeper_.Get(); }
    // The token for objects that depend on the element, such as a style view. For an owned element
    // it is fetched on request, since life_ is filled only in a view.
    std::weak_ptr<void> Life() const { return foreign_ ? life_ : element_->LifeToken(); }

private:
    std::unique_ptr<TVectorObjectImpl> owned_;
    TVectorObjectImpl* element_;
    // Weak, so that a view notices the end of its element without prolonging its life.
    std::weak_ptr<void> life_;
    // Keeps the root object, and with it the tree, alive while the view exists. It does not stop a
    // single element from being deleted from the tree, which is why the token is needed as well.
    ComPtr<IUnknown> keeper_;
    // Needed beside life_: an empty weak pointer counts as expired, so without this flag an owned
    // element would be reported as gone.
    bool foreign_ = false;
};

class TVectorObjectStyle;

// ---------------------------------------------------------------------------------------
// The style class

class TVectorObjectStyle : public TAutoObject<IVectorObjectStyle> {
public:
    // A style that stands alone and owns its implementation; token, holder and back pointer stay
    // empty and S() checks nothing.
    TVectorObjectStyle() : owned_(std::make_unique<TVectorObjectStyleImpl>()), style_(owned_.get()) {}
    // A view of an element's style; holder is the object whose DrawStyle it is.
    TVectorObjectStyle(TVectorObjectStyleImpl* style, std::weak_ptr<void> life, IUnknown* holder,
                       TVectorObjectStyle** backPointer)
        : style_(style), life_(std::move(life)), holder_(holder), backPointer_(backPointer), foreign_(true)
    {
    }
    // Resets the pointer in the object whose style this was, so that its next Get_DrawStyle makes
    // a new view instead of handing out a destroyed one. This body runs before the member holder_
    // is released, so the object containing that pointer still exists here.
    ~TVectorObjectStyle() override
    {
        if (backPointer_)
            *backPointer_ = nullptr;
    }

    // The style to work on. The token checked is that of the element the style belongs to: the
    // holder may itself be a view, and holding it does not keep its element in the tree.
    TVectorObjectStyleImpl& S() const
    {
        if (foreign_ && life_.expired())
            RaiseVectorError(SVectorObjectGone);
        return *style_;
    }

// Writes the getter and setter of an integer property by pasting its name into both: Line_Size
// yields Get_Line_Size and Set_Line_Size. Because both are marked override, a name that the
// interface lacks does not compile.
#define STROVIA_STYLE_INT(Name)                                                                                    \
    int32_t Get_##Name() override { return S().Get_##Name(); }                                                     \
    void Set_##Name(int32_t Value) override { S().Set_##Name(Value); }
    // Written out rather than made by the macro, since the interface uses an enumeration here and
    // the value of the implementation is cast to it.
    TVectorObjectPointType Get_Point_Type() override { return TVectorObjectPointType(S().Get_Point_Type()); }
    void Set_Point_Type(TVectorObjectPointType Value) override { S().Set_Point_Type(Value); }
    STROVIA_STYLE_INT(Point_Size)
    STROVIA_STYLE_INT(Point_LineStyle)
    STROVIA_STYLE_INT(Point_LineSize)
    STROVIA_STYLE_INT(Point_LineColor)
    STROVIA_STYLE_INT(Point_LineColorSel)
    STROVIA_STYLE_INT(Point_FillStyle)
    STROVIA_STYLE_INT(Point_FillColor)
    STROVIA_STYLE_INT(Line_Style)
    STROVIA_STYLE_INT(Line_Size)
    STROVIA_STYLE_INT(Line_Color)
    STROVIA_STYLE_INT(Line_ColorSel)
    STROVIA_STYLE_INT(Area_LineStyle)
    STROVIA_STYLE_INT(Area_LineSize)
    STROVIA_STYLE_INT(Area_LineColor)
    STROVIA_STYLE_INT(Area_LineColorSel)
    STROVIA_STYLE_INT(Area_FillStyle)
    STROVIA_STYLE_INT(Area_FillColor)
    STROVIA_STYLE_INT(Area_MinPixels)
    STROVIA_STYLE_INT(Area_MaxPixels)
    STROVIA_STYLE_INT(Text_FontSize)
    STROVIA_STYLE_INT(Text_FontColor)
    STROVIA_STYLE_INT(Text_FontStyle)
#undef STROVIA_STYLE_INT
    intptr_t Get_Point_Bitmap() override { return S().Get_Point_Bitmap(); }
    void Set_Point_Bitmap(intptr_t Value) override { S().Set_Point_Bitmap(Value); }
    QString Get_Point_BitmapFile() override { return S().Get_Point_BitmapFile(); }
    void Set_Point_BitmapFile(const QString& Value) override { S().Set_Point_BitmapFile(Value); }
    bool Get_Point_OwnsBitmap() override { return S().Get_Point_OwnsBitmap(); }
    void Set_Point_OwnsBitmap(bool Value) override { S().Set_Point_OwnsBitmap(Value); }
    intptr_t Get_Area_Bitmap() override { return S().Get_Area_Bitmap(); }
    void Set_Area_Bitmap(intptr_t Value) override { S().Set_Area_Bitmap(Value); }
    QString Get_Area_BitmapFile() override { return S().Get_Area_BitmapFile(); }
    void Set_Area_BitmapFile(const QString& Value) override { S().Set_Area_BitmapFile(Value); }
    bool Get_Area_OwnsBitmap() override { return S().Get_Area_OwnsBitmap(); }
    void Set_Area_OwnsBitmap(bool Value) override { S().Set_Area_OwnsBitmap(Value); }
    QString Get_Text_FontName() override { return S().Get_Text_FontName(); }
    void Set_Text_FontName(const QString& Value) override { S().Set_Text_FontName(Value); }
    QString GetConfig() override { return S().GetConfig(); }
    void SetConfig(const QString& config) override { S().SetConfig(config); }
    void Assign_(IVectorObjectStyle* source, bool additive) override
    {
        // Fetched first, so that a target whose element is gone raises before anything is read
        // from the source.
        TVectorObjectStyleImpl& target = S();
        // The source is read completely into a temporary style before the target changes. A null
        // source or a getter that fails therefore leaves the target as it was, and a style may be
        // assigned to itself.
        const std::unique_ptr<TVectorObjectStyleImpl> temporary = StyleFromInterface(source);
        // The pictures are counted references: the target keeps them after the temporary
        // style is gone.
        target.Assign_(temporary.get(), additive);
    }
    void Clear() override { S().Clear(); }
    void SetDefaultValues(TVOSDefaultSet valueSet) override { S().SetDefaultValues(valueSet); }

protected:
    QString ErrorSource() const override { return StroviaProgID("VectorObjectStyle"); }

private:
    // Null in a view; style_ then points into the element.
    std::unique_ptr<TVectorObjectStyleImpl> owned_;
    TVectorObjectStyleImpl* style_;
    std::weak_ptr<void> life_;
    // The wrapper that handed this view out. Holding it keeps the place that backPointer_ refers
    // to in existence until the destructor has written there.
    ComPtr<IUnknown> holder_;
    // The address of the holder's styleView_; null for a style that stands alone.
    TVectorObjectStyle** backPointer_ = nullptr;
    bool foreign_ = false;
};

// ---------------------------------------------------------------------------------------
// Members every object and set class shares

template <class Intf, class Elem>
class TVectorObjectT : public TAutoObject<Intf, IVectorElementAccess> {
public:
    // Starts with a new element of its own, which belongs to no set.
    TVectorObjectT() : hold_(std::make_unique<Elem>()) {}
    // Takes over a finished element, as CreateVectorListObject does with a list.
    TVectorObjectT(std::unique_ptr<Elem> owned) : hold_(std::move(owned)) {}
    // A view of an element in a tree; keeper is the root object of that tree.
    TVectorObjectT(Elem* element, IUnknown* keeper) : hold_(element, keeper) {}
    using TElement = Elem;

    // The element in its own class, or an error when a view's element is gone. The cast needs no
    // run-time check because the constructors accept nothing but an Elem. Take the reference anew
    // in each method and do not store it, as a later call may delete the element.
    Elem& E() const { return *static_cast<Elem*>(hold_.Get()); }
    // Lets CreateVectorObjectImpl reach the element behind an interface pointer, with the same
    // check for a view whose element is gone.
    TVectorObjectImpl* LiveElement() override { return hold_.Get(); }
    // What new views of elements of this tree hold: the root object.
    IUnknown* Keeper() { return hold_.Foreign() ? hold_.Keeper() : static_cast<IUnknown*>(static_cast<Intf*>(this)); }

    TVectorType Get_VectorType() override { return E().VectorType(); }
    // Null for an element that is in no set. Otherwise each call makes a new view of the owner, so
    // two calls give different objects for the same set and comparing pointers does not tell
    // whether two owners are equal.
    ComPtr<IVectorObjectSet> Get_Owner() override
    {
        TVectorObjectSetImpl* owner = E().Owner();
        if (!owner)
            return {};
        // Passes on the root object and not this wrapper, so views reached from views do not form
        // a growing chain of references.
        ComPtr<IVectorObject> view = CreateVectorObject(owner, Keeper());
        ComPtr<IVectorObjectSet> set;
        // The view comes back as a general object; the query gives its set interface as a counted
        // reference that goes straight into the smart pointer.
        OleCheck(view->QueryInterface(IID_IVectorObjectSet, reinterpret_cast<void**>(set.ReleaseAndGetAddressOf())));
        return set;
    }
    int32_t Get_ID() override { return E().GetID(); }
    void Set_ID(int32_t Value) override { E().SetID(Value); }
    TDoubleRect Get_BoundingBox() override { return E().BoundingBox(); }
    TDoubleRect Get_BoundingBox2() override { return E().BoundingBox2(); }
    Variant Get_Attribute(const QString& index) override { return E().GetAttribute(index); }
    void Set_Attribute(const QString& index, const Variant& Value) override { E().SetAttribute(index, Value); }
    int32_t Get_Tag() override { return E().Tag; }
    void Set_Tag(int32_t Value) override { E().Tag = Value; }
    // Hands out the same style view for as long as somebody holds it. The pointer styleView_ is
    // deliberately uncounted: the view holds this object, and a counted pointer back would form a
    // cycle in which neither is ever released.
    ComPtr<IVectorObjectStyle> Get_DrawStyle() override
    {
        // Asked for even when a view already exists, so that a deleted element raises here and not
        // only at the first use of the style.
        TVectorObjectImpl& element = E();
        if (!styleView_)
            styleView_ = new TVectorObjectStyle(element.DrawStyle(), hold_.Life(),
                                                static_cast<IUnknown*>(static_cast<Intf*>(this)), &styleView_);
        // Takes a reference of its own, for a new view as well as for one handed out before; when
        // the last reference goes, the view's destructor clears styleView_.
        return ComPtr<IVectorObjectStyle>(styleView_);
    }
    bool Get_DrawVisible() override { return E().DrawVisible; }
    void Set_DrawVisible(bool Value) override { E().DrawVisible = Value; }
    bool Get_DrawSelected() override { return E().DrawSelected; }
    void Set_DrawSelected(bool Value) override { E().DrawSelected = Value; }
    TPixelRect Get_DrawLastPixelRect() override { return E().DrawLastPixelRect; }

private:
    // Decides between owning and viewing for the whole wrapper; element access goes through its
    // Get().
    TElementHold hold_;
    // The style view handed out, while someone holds it (it holds this object).
    TVectorObjectStyle* styleView_ = nullptr;
};

// ---------------------------------------------------------------------------------------
// Single objects

template <class Intf, class Elem>
class TVectorCentredT : public TVectorObjectT<Intf, Elem> {
public:
    using TVectorObjectT<Intf, Elem>::TVectorObjectT;
    using TVectorObjectT<Intf, Elem>::E;

    TDoublePoint Get_Pos() override { return E().Pos(); }
    // The position is always written as a whole point; the setters for single coordinates below
    // build on that.
    void Set_Pos(const TDoublePoint& Value) override { E().SetPos(Value); }
    TDoublePoint Get_Pos_WGS84() override { return E().Pos_WGS84(); }
    void Set_Pos_WGS84(const TDoublePoint& Value) override { E().SetPos_WGS84(Value); }
    double Get_X() override { return E().Pos().X; }
    // Reads the other coordinate back and writes both: on a position of (3, 4), Set_X(7) sets (7,
    // 4).
    void Set_X(double Value) override { E().SetPos({Value, E().Pos().Y}); }
    double Get_Y() override { return E().Pos().Y; }
    void Set_Y(double Value) override { E().SetPos({E().Pos().X, Value}); }
    // In a WGS84 point X is the longitude and Y the latitude, the reverse of the usual spoken
    // order.
    double Get_Latitude() override { return E().Pos_WGS84().Y; }
    void Set_Latitude(double Value) override
    {
        // The point is read before it is written, so the longitude is kept: with X 13 and Y 50,
        // setting latitude 52 writes {13, 52}.
        const TDoublePoint p = E().Pos_WGS84();
        E().SetPos_WGS84({p.X, Value});
    }
    double Get_Longitude() override { return E().Pos_WGS84().X; }
    void Set_Longitude(double Value) override
    {
        // The same for the longitude: with X 13 and Y 50, setting 14 writes {14, 50}.
        const TDoublePoint p = E().Pos_WGS84();
        E().SetPos_WGS84({Value, p.Y});
    }
};

// Defines the error source of a class from its name, which #Name turns into text. It ends with a
// public label, so members written after it in the class are public again.
#define STROVIA_CLASS_SOURCE(Name)                                                                                 \
protected:                                                                                                         \
    QString ErrorSource() const override { return StroviaProgID(#Name); }                                          \
                                                                                                                   \
public:

// Adds nothing but the name for errors; all that a point can do is in the shared templates.
class TVectorPoint final : public TVectorCentredT<IVectorPoint, TVectorPointImpl> {
public:
    using TVectorCentredT::TVectorCentredT;
    STROVIA_CLASS_SOURCE(VectorPoint)
};

class TVectorText final : public TVectorCentredT<IVectorText, TVectorTextImpl> {
public:
    using TVectorCentredT::TVectorCentredT;
    QString Get_Text() override { return E().Text; }
    void Set_Text(const QString& Value) override { E().Text = Value; }
    uint32_t Get_Angle() override { return E().Angle; }
    // Only the low 16 bits are kept: 65626, which is 65536 + 90, is stored as 90. CopyForeign
    // narrows the angle of a foreign text in the same way.
    void Set_Angle(uint32_t Value) override { E().Angle = uint16_t(Value & 0xFFFF); }
    STROVIA_CLASS_SOURCE(VectorText)
};

class TVectorCircle final : public TVectorCentredT<IVectorCircle, TVectorCircleImpl> {
public:
    using TVectorCentredT::TVectorCentredT;
    double Get_Radius() override { return E().Radius(); }
    void Set_Radius(double Value) override { E().SetRadius(Value); }
    double Get_StartAngle() override { return E().StartAngle(); }
    void Set_StartAngle(double Value) override { E().SetStartAngle(Value); }
    double Get_EndAngle() override { return E().EndAngle(); }
    void Set_EndAngle(double Value) override { E().SetEndAngle(Value); }
    STROVIA_CLASS_SOURCE(VectorCircle)
};

class TVectorRect final : public TVectorCentredT<IVectorRect, TVectorRectImpl> {
public:
    using TVectorCentredT::TVectorCentredT;
    double Get_Width() override { return E().Width(); }
    void Set_Width(double Value) override { E().SetWidth(Value); }
    double Get_Height() override { return E().Height(); }
    void Set_Height(double Value) override { E().SetHeight(Value); }
    STROVIA_CLASS_SOURCE(VectorRect)
};

// Has two end points in place of one position, so it builds on TVectorObjectT directly and brings
// its own setters for single coordinates.
class TVectorLine final : public TVectorObjectT<IVectorLine, TVectorLineImpl> {
public:
    using TVectorObjectT::TVectorObjectT;
    TDoublePoint Get_Start() override { return E().Start(); }
    void Set_Start(const TDoublePoint& Value) override { E().SetStart(Value); }
    TDoublePoint Get_Stop() override { return E().Stop(); }
    void Set_Stop(const TDoublePoint& Value) override { E().SetStop(Value); }
    TDoublePoint Get_Start_WGS84() override { return E().Start_WGS84(); }
    void Set_Start_WGS84(const TDoublePoint& Value) override { E().SetStart_WGS84(Value); }
    TDoublePoint Get_Stop_WGS84() override { return E().Stop_WGS84(); }
    void Set_Stop_WGS84(const TDoublePoint& Value) override { E().SetStop_WGS84(Value); }
    double Get_Start_X() override { return E().Start().X; }
    // Each end point is written as a whole, with the other coordinate read back: on a start of (1,
    // 2), Set_Start_X(5) sets (5, 2). The same pattern serves the other coordinates below.
    void Set_Start_X(double Value) override { E().SetStart({Value, E().Start().Y}); }
    double Get_Start_Y() override { return E().Start().Y; }
    void Set_Start_Y(double Value) override { E().SetStart({E().Start().X, Value}); }
    double Get_Stop_X() override { return E().Stop().X; }
    void Set_Stop_X(double Value) override { E().SetStop({Value, E().Stop().Y}); }
    double Get_Stop_Y() override { return E().Stop().Y; }
    void Set_Stop_Y(double Value) override { E().SetStop({E().Stop().X, Value}); }
    double Get_Start_Latitude() override { return E().Start_WGS84().Y; }
    // Longitude is X and latitude is Y here too, so the new latitude goes second.
    void Set_Start_Latitude(double Value) override { E().SetStart_WGS84({E().Start_WGS84().X, Value}); }
    double Get_Start_Longitude() override { return E().Start_WGS84().X; }
    void Set_Start_Longitude(double Value) override { E().SetStart_WGS84({Value, E().Start_WGS84().Y}); }
    double Get_Stop_Latitude() override { return E().Stop_WGS84().Y; }
    void Set_Stop_Latitude(double Value) override { E().SetStop_WGS84({E().Stop_WGS84().X, Value}); }
    double Get_Stop_Longitude() override { return E().Stop_WGS84().X; }
    void Set_Stop_Longitude(double Value) override { E().SetStop_WGS84({Value, E().Stop_WGS84().Y}); }
    STROVIA_CLASS_SOURCE(VectorLine)
};

// ---------------------------------------------------------------------------------------
// Sets

// Accepted: the element class a typed set takes (with its descendants); View: the class
// its typed getter presents elements with (void: any element, presented by its kind).
template <class Intf, class Elem, class Accepted, class View>
class TVectorSetT : public TVectorObjectT<Intf, Elem> {
public:
    using Base = TVectorObjectT<Intf, Elem>;
    using Base::Base;
    using Base::E;
    using Base::Keeper;

    bool Get_SupportsAttributes() override { return E().SupportsAttributes(); }
    int32_t Get_AttributeDefCount() override { return E().AttributeDefCount(); }
    TVectorAttrDef Get_AttributeDef(int32_t index) override { return E().AttributeDef(index); }
    int32_t Get_Count() override { return E().Count(); }
    // Makes a new wrapper on each call. Paths and lists hold mixed elements and choose the wrapper
    // by kind; the typed sets use their fixed View class. The choice falls at compile time, so the
    // typed branch is never built for a void View.
    ComPtr<IVectorObject> Get_VectorObject(int32_t index) override
    {
        if constexpr (std::is_void_v<View>)
            return CreateVectorObject(E().Item(index), Keeper());
        else
            return ComPtr<IVectorObject>(TypedView(index).Get());
    }
    void Set_VectorObject(int32_t index, IVectorObject* Value) override { PutAt(index, Value); }
    // Adding is inserting behind the last element: in a set of three the new index is 3.
    ComPtr<IVectorObject> Add(IVectorObject* item) override { return Insert(E().Count(), item); }
    // Stores a copy of item and returns a view of that copy. The caller must go on with the
    // returned object, as later changes to item do not reach the set. Since a copy goes in, no
    // element can get two owners or come to contain itself.
    ComPtr<IVectorObject> Insert(int32_t index, IVectorObject* item) override
    {
        Elem& set = E();
        // Finished before the set is touched: a null item, one of the wrong class or one whose
        // getters fail leaves the set unchanged.
        std::unique_ptr<TVectorObjectImpl> copy = Copy(item);
        // Ownership moves into the set; the plain pointer that comes back serves only to make the
        // view.
        TVectorObjectImpl* added = set.Insert(index, std::move(copy));
        return CreateVectorObject(added, Keeper());
    }
    void Move(int32_t oldIndex, int32_t newIndex) override { E().Move(oldIndex, newIndex); }
    // Views of the deleted element that somebody still holds remain as objects, but their next
    // access to the element raises SVectorObjectGone.
    void Delete(int32_t index) override { E().Delete(index); }
    void Clear() override { E().Clear(); }
    int32_t FindVectorObject(int32_t ID, bool recursive, ComPtr<IVectorObject>& obj) override
    {
        TVectorObjectImpl* found = nullptr;
        const int32_t index = E().FindVectorObject(ID, recursive, found);
        // The out parameter is written in either case, so after a search without result it is null
        // and not whatever the caller had in it.
        obj = index >= 0 && found ? CreateVectorObject(found, Keeper()) : ComPtr<IVectorObject>();
        return index;
    }
    // The answer carries IDs and not objects; FindVectorObject leads from an ID to the element.
    Variant FindObjectsInCircle(const TDoubleCircle& circle, bool findAll, int32_t undocumented1,
                                int32_t undocumented2) override
    {
        std::vector<int32_t> ids;
        E().FindObjectsInCircle(circle, findAll, undocumented1, undocumented2, ids);
        return VectorIdsToVariant(ids);
    }
    Variant FindObjectsInRect(const TDoubleRect& rect, bool findAll) override
    {
        std::vector<int32_t> ids;
        E().FindObjectsInRect(rect, findAll, ids);
        return VectorIdsToVariant(ids);
    }
    int32_t SetAttributes(const QString& index, const Variant& Value, bool recursive) override
    {
        return E().SetAttributes(index, Value.Deref(), recursive);
    }
    void BeginUpdate() override { E().BeginUpdate(); }
    void EndUpdate() override { E().EndUpdate(); }

protected:
    // A copy of item that this set accepts.
    std::unique_ptr<TVectorObjectImpl> Copy(IVectorObject* item)
    {
        // The copy is tested and not the item, since only the copy is sure to be an element whose
        // class dynamic_cast can examine; the item may come from elsewhere.
        std::unique_ptr<TVectorObjectImpl> copy = CreateVectorObjectImpl(item);
        // A descendant of the accepted class passes and keeps its own kind. With void there is no
        // restriction at this level. When the test fails, the copy is freed as the error leaves
        // the method.
        if constexpr (!std::is_void_v<Accepted>) {
            if (!dynamic_cast<Accepted*>(copy.get()))
                RaiseVectorError(SVectorInvalidCast);
        }
        return copy;
    }
    // Serves the general setter and typed ones such as Set_Point, so both check and copy alike. A
    // bad index is reported before a bad value, and a refused value leaves the old element in
    // place.
    void PutAt(int32_t index, IVectorObject* value)
    {
        Elem& set = E();
        set.Item(index); // the index first, as the element list checks it
        set.SetItem(index, Copy(value));
    }
    // A template of its own so that it is built only where it is called. Paths and lists have a
    // void View, for which V::TElement does not exist, and they never call it.
    template <class V = View>
    ComPtr<V> TypedView(int32_t index)
    {
        // The cast relies on Copy() having let in only elements of the accepted class. An element
        // of a descendant class is shown as the View class, for instance a text in a point set as
        // a point.
        auto* item = static_cast<typename V::TElement*>(E().Item(index));
        return ComPtr<V>(new V(item, Keeper()));
    }
};

// The last steps of AddByWGS and AddByLocal.
void FinishAdded(TVectorObjectImpl* added, int32_t ID, bool sel)
{
    // Runs on the element once it is in its set; the unique pointer was given away by then and
    // only the plain pointer is left.
    added->DrawSelected = sel;
    // An ID of 0 stands for none given: the element keeps the one it has.
    if (ID != 0)
        added->SetID(ID);
}

// Points in order: point sets, polylines and polygons.
template <class Intf, class Elem>
class TVectorPointSetT : public TVectorSetT<Intf, Elem, TVectorPointImpl, TVectorPoint> {
public:
    using Base = TVectorSetT<Intf, Elem, TVectorPointImpl, TVectorPoint>;
    using Base::Base;
    using Base::E;

    // The wrapper class is converted to the typed interface here. The call needs "this->" because
    // the base class depends on template parameters, and its members are not found by plain name.
    ComPtr<IVectorPoint> Get_Point(int32_t index) override { return ComPtr<IVectorPoint>(this->TypedView(index).Get()); }
    void Set_Point(int32_t index, IVectorPoint* Value) override { this->PutAt(index, Value); }
    // The parameters name the latitude first, the point wants the longitude as X: lat 52 and lon
    // 13 become {13, 52}.
    void AddByWGS(int32_t ID, double lat, double lon, bool sel, bool ext) override
    {
        // Added empty and positioned afterwards, so the WGS84 position is set on an element that
        // already has its owner.
        TVectorObjectImpl* added = E().Add(std::make_unique<TVectorPointImpl>());
        // Add returns the general class; the cast holds because the element was made as a point
        // one line earlier.
        static_cast<TVectorPointImpl*>(added)->SetPos_WGS84({lon, lat});
        FinishAdded(added, ID, sel);
    }
    void AddByLocal(int32_t ID, double X, double Y, bool sel, bool ext) override
    {
        // Local coordinates need no such order: the constructor takes them directly.
        FinishAdded(E().Add(std::make_unique<TVectorPointImpl>(X, Y)), ID, sel);
    }
};

class TVectorPointSet final : public TVectorPointSetT<IVectorPointSet, TVectorPointSetImpl> {
public:
    using TVectorPointSetT::TVectorPointSetT;
    STROVIA_CLASS_SOURCE(VectorPointSet)
};

// What polylines and polygons have beyond a point set is the search for a segment; storing, adding
// and presenting their points is inherited.
template <class Intf, class Elem>
class TVectorPolyLineT : public TVectorPointSetT<Intf, Elem> {
public:
    using TVectorPointSetT<Intf, Elem>::TVectorPointSetT;
    int32_t FindSegmentInCircle(const TDoubleCircle& circle) override { return this->E().FindSegmentInCircle(circle); }
};

class TVectorPolyLine final : public TVectorPolyLineT<IVectorPolyLine, TVectorPolyLineImpl> {
public:
    using TVectorPolyLineT::TVectorPolyLineT;
    STROVIA_CLASS_SOURCE(VectorPolyLine)
};

class TVectorPolygon final : public TVectorPolyLineT<IVectorPolygon, TVectorPolygonImpl> {
public:
    using TVectorPolyLineT::TVectorPolyLineT;
    STROVIA_CLASS_SOURCE(VectorPolygon)
};

class TVectorTextSet final : public TVectorSetT<IVectorTextSet, TVectorTextSetImpl, TVectorTextImpl, TVectorText> {
public:
    using TVectorSetT::TVectorSetT;
    ComPtr<IVectorText> Get_Text(int32_t index) override { return ComPtr<IVectorText>(TypedView(index).Get()); }
    void Set_Text(int32_t index, IVectorText* Value) override { PutAt(index, Value); }
    void AddByWGS(int32_t ID, double lat, double lon, const QString& Text, bool sel, bool ext) override
    {
        // Follows the order used for points: first into the set, then the position, then text,
        // selection and ID.
        auto* added = static_cast<TVectorTextImpl*>(E().Add(std::make_unique<TVectorTextImpl>()));
        added->SetPos_WGS84({lon, lat});
        added->Text = Text;
        FinishAdded(added, ID, sel);
    }
    void AddByLocal(int32_t ID, double X, double Y, const QString& Text, bool sel, bool ext) override
    {
        // The third argument is the angle, so a text added this way starts with angle 0.
        FinishAdded(E().Add(std::make_unique<TVectorTextImpl>(X, Y, 0, Text)), ID, sel);
    }
    STROVIA_CLASS_SOURCE(VectorTextSet)
};

class TVectorLineSet final : public TVectorSetT<IVectorLineSet, TVectorLineSetImpl, TVectorLineImpl, TVectorLine> {
public:
    using TVectorSetT::TVectorSetT;
    ComPtr<IVectorLine> Get_Line(int32_t index) override { return ComPtr<IVectorLine>(TypedView(index).Get()); }
    void Set_Line(int32_t index, IVectorLine* Value) override { PutAt(index, Value); }
    void AddByWGS(int32_t ID, double lat1, double lon1, double lat2, double lon2, bool sel, bool ext) override
    {
        // One element takes both ends; each pair is turned round to longitude, latitude.
        auto* added = static_cast<TVectorLineImpl*>(E().Add(std::make_unique<TVectorLineImpl>()));
        added->SetStart_WGS84({lon1, lat1});
        added->SetStop_WGS84({lon2, lat2});
        FinishAdded(added, ID, sel);
    }
    void AddByLocal(int32_t ID, double x1, double y1, double x2, double y2, bool sel, bool ext) override
    {
        // The braces name the point type because make_unique cannot deduce a bare list of two
        // numbers.
        FinishAdded(E().Add(std::make_unique<TVectorLineImpl>(TDoublePoint{x1, y1}, TDoublePoint{x2, y2})), ID, sel);
    }
    STROVIA_CLASS_SOURCE(VectorLineSet)
};

class TVectorCircleSet final
    : public TVectorSetT<IVectorCircleSet, TVectorCircleSetImpl, TVectorCircleImpl, TVectorCircle> {
public:
    using TVectorSetT::TVectorSetT;
    ComPtr<IVectorCircle> Get_circle(int32_t index) override { return ComPtr<IVectorCircle>(TypedView(index).Get()); }
    void Set_circle(int32_t index, IVectorCircle* Value) override { PutAt(index, Value); }
    void AddByWGS(int32_t ID, double lat, double lon, double Radius, bool sel, bool ext) override
    {
        auto* added = static_cast<TVectorCircleImpl*>(E().Add(std::make_unique<TVectorCircleImpl>()));
        added->SetPos_WGS84({lon, lat});
        // The radius is handed on as it came, just as in AddByLocal; only the centre is given in
        // WGS84.
        added->SetRadius(Radius);
        FinishAdded(added, ID, sel);
    }
    void AddByLocal(int32_t ID, double X, double Y, double Radius, bool sel, bool ext) override
    {
        FinishAdded(E().Add(std::make_unique<TVectorCircleImpl>(X, Y, Radius)), ID, sel);
    }
    STROVIA_CLASS_SOURCE(VectorCircleSet)
};

class TVectorRectSet final : public TVectorSetT<IVectorRectSet, TVectorRectSetImpl, TVectorRectImpl, TVectorRect> {
public:
    using TVectorSetT::TVectorSetT;
    ComPtr<IVectorRect> Get_rect(int32_t index) override { return ComPtr<IVectorRect>(TypedView(index).Get()); }
    void Set_rect(int32_t index, IVectorRect* Value) override { PutAt(index, Value); }
    void AddByWGS(int32_t ID, double lat, double lon, double Width, double Height, bool sel, bool ext) override
    {
        auto* added = static_cast<TVectorRectImpl*>(E().Add(std::make_unique<TVectorRectImpl>()));
        added->SetPos_WGS84({lon, lat});
        // Width and height are likewise handed on unchanged; only the position is given in WGS84.
        added->SetWidth(Width);
        added->SetHeight(Height);
        FinishAdded(added, ID, sel);
    }
    void AddByLocal(int32_t ID, double X, double Y, double Width, double Height, bool sel, bool ext) override
    {
        FinishAdded(E().Add(std::make_unique<TVectorRectImpl>(X, Y, Width, Height)), ID, sel);
    }
    STROVIA_CLASS_SOURCE(VectorRectSet)
};

// Its elements are themselves sets, so they come in whole through Add, Insert or Set_PolyLine, and
// each view handed out can be filled further point by point.
class TVectorPolyLineSet final
    : public TVectorSetT<IVectorPolyLineSet, TVectorPolyLineSetImpl, TVectorPolyLineImpl, TVectorPolyLine> {
public:
    using TVectorSetT::TVectorSetT;
    ComPtr<IVectorPolyLine> Get_PolyLine(int32_t index) override
    {
        return ComPtr<IVectorPolyLine>(TypedView(index).Get());
    }
    void Set_PolyLine(int32_t index, IVectorPolyLine* Value) override { PutAt(index, Value); }
    STROVIA_CLASS_SOURCE(VectorPolyLineSet)
};

class TVectorPolygonSet final
    : public TVectorSetT<IVectorPolygonSet, TVectorPolygonSetImpl, TVectorPolygonImpl, TVectorPolygon> {
public:
    using TVectorSetT::TVectorSetT;
    ComPtr<IVectorPolygon> Get_Polygon(int32_t index) override
    {
        return ComPtr<IVectorPolygon>(TypedView(index).Get());
    }
    void Set_Polygon(int32_t index, IVectorPolygon* Value) override { PutAt(index, Value); }
    STROVIA_CLASS_SOURCE(VectorPolygonSet)
};

// With void for both parameters this layer refuses no kind of element and shows each one by its
// own kind.
class TVectorPath final : public TVectorSetT<IVectorPath, TVectorPathImpl, void, void> {
public:
    using TVectorSetT::TVectorSetT;
    STROVIA_CLASS_SOURCE(VectorPath)
};

class TVectorPathSet final : public TVectorSetT<IVectorPathSet, TVectorPathSetImpl, TVectorPathImpl, TVectorPath> {
public:
    using TVectorSetT::TVectorSetT;
    ComPtr<IVectorPath> Get_Path(int32_t index) override { return ComPtr<IVectorPath>(TypedView(index).Get()); }
    void Set_Path(int32_t index, IVectorPath* Value) override { PutAt(index, Value); }
    STROVIA_CLASS_SOURCE(VectorPathSet)
};

// Mixed like a path, with the properties of a whole list added. Wrapped by CreateVectorListObject
// it is the root object that views of its elements keep alive.
class TVectorList final : public TVectorSetT<IVectorList, TVectorListImpl, void, void> {
public:
    using TVectorSetT::TVectorSetT;
    QString Get_Name() override { return E().Name; }
    void Set_Name(const QString& Value) override { E().Name = Value; }
    bool Get_Selectable() override { return E().Selectable; }
    void Set_Selectable(bool Value) override { E().Selectable = Value; }
    double Get_ValidFrom() override { return E().ValidFrom; }
    void Set_ValidFrom(double Value) override { E().ValidFrom = Value; }
    double Get_ValidTo() override { return E().ValidTo; }
    void Set_ValidTo(double Value) override { E().ValidTo = Value; }
    QString Get_Epsg() override { return E().Epsg(); }
    void Set_Epsg(const QString& Value) override { E().SetEpsg(Value); }
    void ReadVectorFile(const QString& fileName, int32_t fileType, double offsetX, double offsetY,
                        double scale) override
    {
        E().ReadVectorFile(fileName, fileType, offsetX, offsetY, scale);
    }
    // Here dc is the address of a QPainter carried as a number. Only zero can be recognised as
    // wrong, so the caller must pass a painter of this process that lives until the call returns.
    void Draw(const TDoubleRect& sourceArea, intptr_t dc, const TIntegerRect& destArea, int32_t quality,
              IVectorObjectStyle* defaultStyle) override
    {
        TVectorListImpl& list = E();
        if (!dc)
            RaiseNullPointer();
        // Turned into a plain style once, before drawing starts, so that drawing calls no foreign
        // style object. A null default style raises here, before anything is painted.
        const std::unique_ptr<TVectorObjectStyleImpl> style = StyleFromInterface(defaultStyle);
        DrawVectorList(list, sourceArea, reinterpret_cast<QPainter*>(dc), destArea, quality, *style);
    }
    int32_t DeselectRecursive() override { return E().DeselectRecursive(); }
    STROVIA_CLASS_SOURCE(VectorList)
};

// ---------------------------------------------------------------------------------------
// Operations

class TVectorOperations final : public TAutoObject<IVectorOperations> {
public:
    // The leading :: in this class is essential: without it the name would find the method itself,
    // and the call would recurse without end.
    TDoublePoint DoublePoint(double X, double Y) override { return ::DoublePoint(X, Y); }
    TDoubleCircle DoubleCircle(double X, double Y, double R) override { return ::DoubleCircle(X, Y, R); }
    TDoubleLine DoubleLine(double xa, double ya, double xb, double yb) override
    {
        return ::DoubleLine(xa, ya, xb, yb);
    }
    TDoubleRect DoubleRect(double Left, double Top, double Right, double Bottom) override
    {
        return ::DoubleRect(Left, Top, Right, Bottom);
    }
    bool IntersectRect(const TDoubleRect& rect1, const TDoubleRect& rect2, TDoubleRect& dest) override
    {
        // The result goes into a local first and dest is written last. When the rectangles do not
        // meet, dest becomes all zeros, whatever the routine left in out.
        TDoubleRect out;
        const bool meets = ::IntersectRect(rect1, rect2, out);
        dest = meets ? out : TDoubleRect{0, 0, 0, 0};
        return meets;
    }
    TDoubleRect UnionRect(const TDoubleRect& rect1, const TDoubleRect& rect2) override
    {
        return ::UnionRect(rect1, rect2);
    }
    // Passed on directly, like the tests below: they only read their arguments and give a plain
    // yes or no.
    bool IsEmptyRect(const TDoubleRect& rect) override { return ::IsEmptyRect(rect); }
    bool PointInCircle(const TDoublePoint& Point, const TDoubleCircle& circle) override
    {
        return ::PointInCircle(Point, circle);
    }
    bool PointInRect(const TDoublePoint& Point, const TDoubleRect& rect) override { return ::PointInRect(Point, rect); }
    bool OverlapRectangles(const TDoubleRect& rect1, const TDoubleRect& rect2) override
    {
        return ::OverlapRectangles(rect1, rect2);
    }
    bool OverlapCircles(const TDoubleCircle& circle1, const TDoubleCircle& circle2) override
    {
        return ::OverlapCircles(circle1, circle2);
    }
    bool IntersectsLineCircle(const TDoubleLine& Line, const TDoubleCircle& circle) override
    {
        return ::IntersectsLineCircle(Line, circle);
    }
    bool IntersectsLineRect(const TDoubleLine& Line, const TDoubleRect& rect) override
    {
        return ::IntersectsLineRect(Line, rect);
    }

protected:
    QString ErrorSource() const override { return StroviaProgID("VectorOperations"); }
};

// Builds wrapper T around the element. The cast is unchecked, so T and Elem must fit the element's
// VectorType; CreateVectorObject is the place that pairs them.
template <class T, class Elem>
ComPtr<IVectorObject> ViewOf(TVectorObjectImpl* element, IUnknown* keeper)
{
    return ComPtr<IVectorObject>(new T(static_cast<Elem*>(element), keeper));
}

// ---------------------------------------------------------------------------------------
// Copies

std::unique_ptr<TVectorObjectImpl> CloneGeometry(const TVectorObjectImpl& e);

// Makes a new set of class SetElem and fills it with copies of the children, which may be sets
// again. Only structure and geometry are carried over: neither here nor in CloneGeometry are ID,
// tag, attributes or drawing style read, nor the name of a list.
template <class SetElem>
std::unique_ptr<TVectorObjectImpl> CloneSet(const TVectorObjectSetImpl& source)
{
    auto set = std::make_unique<SetElem>();
    // Declared after the set, so it is destroyed first if copying a child fails. On success it
    // still refers to a live element, since returning moves the pointer and not the element
    // itself.
    const TVectorUpdateBracket bracket(*set);
    for (int32_t i = 0; i < source.Count(); ++i)
        set->Add(CloneGeometry(*source.Item(i)));
    return set;
}

// Copies one element without its owner. The first switch makes the single kinds from their values;
// the rest are sets and go to CloneSet, which calls back here for each child. A polygon of three
// points thus passes through here four times.
std::unique_ptr<TVectorObjectImpl> CloneGeometry(const TVectorObjectImpl& e)
{
    switch (e.VectorType()) {
    case vecPoint: {
        const auto& p = static_cast<const TVectorPointImpl&>(e);
        return std::make_unique<TVectorPointImpl>(p.Pos().X, p.Pos().Y);
    }
    case vecText: {
        const auto& t = static_cast<const TVectorTextImpl&>(e);
        // Text and angle are kept, also for a text that was reached through a point set, since the
        // kind is taken from the element and not from its wrapper.
        return std::make_unique<TVectorTextImpl>(t.Pos().X, t.Pos().Y, t.Angle, t.Text);
    }
    case vecLine: {
        const auto& l = static_cast<const TVectorLineImpl&>(e);
        return std::make_unique<TVectorLineImpl>(l.Start(), l.Stop());
    }
    case vecCircle: {
        const auto& c = static_cast<const TVectorCircleImpl&>(e);
        auto copy = std::make_unique<TVectorCircleImpl>(c.Pos().X, c.Pos().Y, c.Radius());
        // The constructor used here takes only centre and radius, so the angles of an arc are set
        // afterwards.
        copy->SetStartAngle(c.StartAngle());
        copy->SetEndAngle(c.EndAngle());
        return copy;
    }
    case vecRect: {
        const auto& r = static_cast<const TVectorRectImpl&>(e);
        return std::make_unique<TVectorRectImpl>(r.Pos().X, r.Pos().Y, r.Width(), r.Height());
    }
    default: break;
    }
    // The single kinds have returned by now, so what is left is handled as a set.
    const auto& s = static_cast<const TVectorObjectSetImpl&>(e);
    switch (e.VectorType()) {
    case vecPointSet: return CloneSet<TVectorPointSetImpl>(s);
    case vecPolyLine: return CloneSet<TVectorPolyLineImpl>(s);
    case vecPolygon: return CloneSet<TVectorPolygonImpl>(s);
    case vecTextSet: return CloneSet<TVectorTextSetImpl>(s);
    case vecLineSet: return CloneSet<TVectorLineSetImpl>(s);
    case vecCircleSet: return CloneSet<TVectorCircleSetImpl>(s);
    case vecRectSet: return CloneSet<TVectorRectSetImpl>(s);
    case vecPolyLineSet: return CloneSet<TVectorPolyLineSetImpl>(s);
    case vecPolygonSet: return CloneSet<TVectorPolygonSetImpl>(s);
    case vecPath: return CloneSet<TVectorPathImpl>(s);
    case vecPathSet: return CloneSet<TVectorPathSetImpl>(s);
    case vecList: return CloneSet<TVectorListImpl>(s);
    // Reached by a kind that neither switch lists; raising keeps the function from ending without
    // a value.
    default: RaiseVectorError(SVectorCreateInternal);
    }
}

template <class I>
ComPtr<I> Ask(IVectorObject* item)
{
    ComPtr<I> out;
    OleCheck(item->QueryInterface(I::IID, reinterpret_cast<void**>(out.ReleaseAndGetAddressOf())));
    return out;
}

// A foreign set read through its interface: Count, then the getter for each index.
template <class SetElem, class I, class Getter>
std::unique_ptr<TVectorObjectImpl> CopyForeignSet(IVectorObject* item, Getter get)
{
    // Holds the source for the whole loop, independently of the caller's pointer.
    ComPtr<I> source = Ask<I>(item);
    auto set = std::make_unique<SetElem>();
    const TVectorUpdateBracket bracket(*set);
    // Read once before the loop; a foreign set that shrinks meanwhile answers for the missing
    // index through its own getter.
    const int32_t count = source->Get_Count();
    for (int32_t i = 0; i < count; ++i) {
        auto child = get(source.Get(), i);
        // A foreign getter may succeed and still give no object. The copy is then abandoned as a
        // whole and the half-filled set freed.
        if (!child)
            RaiseNullPointer();
        // Goes through the general entry and not CopyForeign, because a foreign set may contain
        // the library's own wrappers, which are then cloned directly. Nested sets recurse on this
        // path.
        set->Add(CreateVectorObjectImpl(child.Get()));
    }
    return set;
}

// Copies an object known only by its interfaces. The vector type it reports chooses the interface
// to ask for, and the values read through that go into a new element; as in CloneGeometry, only
// geometry is taken.
std::unique_ptr<TVectorObjectImpl> CopyForeign(IVectorObject* item)
{
    switch (item->Get_VectorType()) {
    case vecPoint: {
        // The interface pointer that Ask returns lives to the end of this statement, long enough
        // for the call on it.
        const TDoublePoint p = Ask<IVectorPoint>(item)->Get_Pos();
        return std::make_unique<TVectorPointImpl>(p.X, p.Y);
    }
    case vecText: {
        ComPtr<IVectorText> t = Ask<IVectorText>(item);
        // Each value is fetched in a statement of its own, which fixes the order of the calls;
        // among the arguments of one constructor call the order would be left to the compiler.
        const QString text = t->Get_Text();
        const uint32_t angle = t->Get_Angle();
        const TDoublePoint p = t->Get_Pos();
        // Narrowed to 16 bits like in Set_Angle, so an angle of 65626 arrives as 90 here as well.
        return std::make_unique<TVectorTextImpl>(p.X, p.Y, uint16_t(angle), text);
    }
    case vecLine: {
        ComPtr<IVectorLine> l = Ask<IVectorLine>(item);
        const TDoublePoint stop = l->Get_Stop();
        const TDoublePoint start = l->Get_Start();
        return std::make_unique<TVectorLineImpl>(start, stop);
    }
    case vecCircle: {
        ComPtr<IVectorCircle> c = Ask<IVectorCircle>(item);
        const double radius = c->Get_Radius();
        const TDoublePoint p = c->Get_Pos();
        auto copy = std::make_unique<TVectorCircleImpl>(p.X, p.Y, radius);
        // As in CloneGeometry, the angles follow after the constructor, which takes centre and
        // radius only.
        copy->SetStartAngle(c->Get_StartAngle());
        copy->SetEndAngle(c->Get_EndAngle());
        return copy;
    }
    case vecRect: {
        ComPtr<IVectorRect> r = Ask<IVectorRect>(item);
        const double width = r->Get_Width();
        const double height = r->Get_Height();
        const TDoublePoint p = r->Get_Pos();
        return std::make_unique<TVectorRectImpl>(p.X, p.Y, width, height);
    }
    case vecPointSet:
        // The typed sets name their getters differently, so a small function tells CopyForeignSet
        // which one to call.
        return CopyForeignSet<TVectorPointSetImpl, IVectorPointSet>(item, [](IVectorPointSet* s, int32_t i) { return s->Get_Point(i); });
    case vecPolyLine:
        return CopyForeignSet<TVectorPolyLineImpl, IVectorPolyLine>(item, [](IVectorPolyLine* s, int32_t i) { return s->Get_Point(i); });
    case vecPolygon:
        return CopyForeignSet<TVectorPolygonImpl, IVectorPolygon>(item, [](IVectorPolygon* s, int32_t i) { return s->Get_Point(i); });
    case vecTextSet:
        return CopyForeignSet<TVectorTextSetImpl, IVectorTextSet>(item, [](IVectorTextSet* s, int32_t i) { return s->Get_Text(i); });
    case vecLineSet:
        return CopyForeignSet<TVectorLineSetImpl, IVectorLineSet>(item, [](IVectorLineSet* s, int32_t i) { return s->Get_Line(i); });
    case vecCircleSet:
        return CopyForeignSet<TVectorCircleSetImpl, IVectorCircleSet>(item, [](IVectorCircleSet* s, int32_t i) { return s->Get_circle(i); });
    case vecRectSet:
        return CopyForeignSet<TVectorRectSetImpl, IVectorRectSet>(item, [](IVectorRectSet* s, int32_t i) { return s->Get_rect(i); });
    case vecPolyLineSet:
        return CopyForeignSet<TVectorPolyLineSetImpl, IVectorPolyLineSet>(item, [](IVectorPolyLineSet* s, int32_t i) { return s->Get_PolyLine(i); });
    case vecPolygonSet:
        return CopyForeignSet<TVectorPolygonSetImpl, IVectorPolygonSet>(item, [](IVectorPolygonSet* s, int32_t i) { return s->Get_Polygon(i); });
    case vecPathSet:
        return CopyForeignSet<TVectorPathSetImpl, IVectorPathSet>(item, [](IVectorPathSet* s, int32_t i) { return s->Get_Path(i); });
    case vecList:
        // Lists and paths hold mixed kinds and are read through the general getter; each child
        // then reports its own type.
        return CopyForeignSet<TVectorListImpl, IVectorList>(item, [](IVectorList* s, int32_t i) { return s->Get_VectorObject(i); });
    case vecPath:
        return CopyForeignSet<TVectorPathImpl, IVectorPath>(item, [](IVectorPath* s, int32_t i) { return s->Get_VectorObject(i); });
    default: RaiseVectorError(SVectorCreateInternal);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// The routines

ComPtr<IVectorObject> CreateVectorObject(TVectorObjectImpl* element, IUnknown* keeper)
{
    // Wraps the element without copying it, so changes made through the result reach the tree. The
    // keeper must be the object that owns the tree: the view holds it and relies on it for the
    // element's storage.
    if (!element)
        RaiseNullPointer();
    // Each case must name the wrapper and the element class of the same kind, since ViewOf casts
    // without checking.
    switch (element->VectorType()) {
    case vecPoint: return ViewOf<TVectorPoint, TVectorPointImpl>(element, keeper);
    case vecLine: return ViewOf<TVectorLine, TVectorLineImpl>(element, keeper);
    case vecCircle: return ViewOf<TVectorCircle, TVectorCircleImpl>(element, keeper);
    case vecText: return ViewOf<TVectorText, TVectorTextImpl>(element, keeper);
    case vecRect: return ViewOf<TVectorRect, TVectorRectImpl>(element, keeper);
    case vecPointSet: return ViewOf<TVectorPointSet, TVectorPointSetImpl>(element, keeper);
    case vecLineSet: return ViewOf<TVectorLineSet, TVectorLineSetImpl>(element, keeper);
    case vecPolyLine: return ViewOf<TVectorPolyLine, TVectorPolyLineImpl>(element, keeper);
    case vecPolyLineSet: return ViewOf<TVectorPolyLineSet, TVectorPolyLineSetImpl>(element, keeper);
    case vecPolygon: return ViewOf<TVectorPolygon, TVectorPolygonImpl>(element, keeper);
    case vecPolygonSet: return ViewOf<TVectorPolygonSet, TVectorPolygonSetImpl>(element, keeper);
    case vecList: return ViewOf<TVectorList, TVectorListImpl>(element, keeper);
    case vecCircleSet: return ViewOf<TVectorCircleSet, TVectorCircleSetImpl>(element, keeper);
    case vecTextSet: return ViewOf<TVectorTextSet, TVectorTextSetImpl>(element, keeper);
    case vecRectSet: return ViewOf<TVectorRectSet, TVectorRectSetImpl>(element, keeper);
    case vecPath: return ViewOf<TVectorPath, TVectorPathImpl>(element, keeper);
    case vecPathSet: return ViewOf<TVectorPathSet, TVectorPathSetImpl>(element, keeper);
    default: RaiseVectorError(SVectorCreateInternal);
    }
}

// Gives a new element that belongs to the caller and to no set, made from any object that offers
// the interface. This is the way into a set for Add, Insert and the setters.
std::unique_ptr<TVectorObjectImpl> CreateVectorObjectImpl(IVectorObject* item)
{
    if (!item)
        RaiseNullPointer();
    ComPtr<IVectorElementAccess> own;
    // The identifier is private to this library, so an answer means one of the wrappers above,
    // whose element can be cloned without calls through the public interfaces. A refusal is no
    // error here and leads to CopyForeign.
    if (SUCCEEDED(item->QueryInterface(IID_IVectorElementAccess, reinterpret_cast<void**>(own.ReleaseAndGetAddressOf()))))
        return CloneGeometry(*own->LiveElement());
    return CopyForeign(item);
}

// Reads a style property by property through its interface, which works alike for own and foreign
// styles. Assign_ and Draw both depend on it, so a property added to the interface must be added
// here too or it is lost in both.
std::unique_ptr<TVectorObjectStyleImpl> StyleFromInterface(IVectorObjectStyle* source)
{
    if (!source)
        RaiseNullPointer();
    auto s = std::make_unique<TVectorObjectStyleImpl>();
    s->Set_Point_Type(source->Get_Point_Type());
    s->Set_Point_Size(source->Get_Point_Size());
    s->Set_Point_LineStyle(source->Get_Point_LineStyle());
    s->Set_Point_LineSize(source->Get_Point_LineSize());
    s->Set_Point_LineColor(source->Get_Point_LineColor());
    s->Set_Point_LineColorSel(source->Get_Point_LineColorSel());
    s->Set_Point_FillStyle(source->Get_Point_FillStyle());
    s->Set_Point_FillColor(source->Get_Point_FillColor());
    // A handle of 0 means that there is no picture; the setter is then not called and the new
    // style stays as it was made.
    if (const intptr_t bitmap = source->Get_Point_Bitmap())
        s->Set_Point_Bitmap(bitmap);
    // Set after the handle and only when there is a name, so for a source that has both, the file
    // name is the last one applied.
    if (const QString file = source->Get_Point_BitmapFile(); !file.isEmpty())
        s->Set_Point_BitmapFile(file);
    s->Set_Line_Style(source->Get_Line_Style());
    s->Set_Line_Size(source->Get_Line_Size());
    s->Set_Line_Color(source->Get_Line_Color());
    s->Set_Line_ColorSel(source->Get_Line_ColorSel());
    s->Set_Area_LineStyle(source->Get_Area_LineStyle());
    s->Set_Area_LineSize(source->Get_Area_LineSize());
    s->Set_Area_LineColor(source->Get_Area_LineColor());
    s->Set_Area_LineColorSel(source->Get_Area_LineColorSel());
    s->Set_Area_FillStyle(source->Get_Area_FillStyle());
    s->Set_Area_FillColor(source->Get_Area_FillColor());
    s->Set_Area_MinPixels(source->Get_Area_MinPixels());
    s->Set_Area_MaxPixels(source->Get_Area_MaxPixels());
    // The picture for areas is treated like the one for points: handle first, then file name, each
    // only if present.
    if (const intptr_t bitmap = source->Get_Area_Bitmap())
        s->Set_Area_Bitmap(bitmap);
    if (const QString file = source->Get_Area_BitmapFile(); !file.isEmpty())
        s->Set_Area_BitmapFile(file);
    s->Set_Text_FontName(source->Get_Text_FontName());
    s->Set_Text_FontSize(source->Get_Text_FontSize());
    s->Set_Text_FontColor(source->Get_Text_FontColor());
    s->Set_Text_FontStyle(source->Get_Text_FontStyle());
    return s;
}

// Makes the root object of a tree from a finished list and takes ownership of it. Views of its
// elements hold this object, so the tree outlives the caller's reference while any of them is in
// use.
ComPtr<IVectorList> CreateVectorListObject(std::unique_ptr<TVectorListImpl> list)
{
    if (!list)
        RaiseNullPointer();
    return ComPtr<IVectorList>(new TVectorList(std::move(list)));
}

// ---------------------------------------------------------------------------------------
// Registration: one class factory per creatable class, when the library loads.

namespace {

// Looks the class up by its identifier and builds the registration from the table entry. It runs
// while static objects are initialised, where an exception that gets out ends the process, so a
// class missing from the table shows as soon as the library loads.
template <class T>
TComClassRegistration<T> Register(const Guid& clsid)
{
    for (const TStroviaCoClass& c : StroviaCoClasses())
        if (c.ClassId == clsid)
            return TComClassRegistration<T>(c.ClassInfo());
    throw Exception(QStringLiteral("unknown class"));
}

// The compiler cannot tell whether wrapper and identifier belong together: a wrong pair would
// register one class under the other's identifier. A new creatable class needs a line here as well
// as an entry in the table.
const TComClassRegistration<TVectorPoint> regPoint = Register<TVectorPoint>(CLSID_VectorPoint);
const TComClassRegistration<TVectorText> regText = Register<TVectorText>(CLSID_VectorText);
const TComClassRegistration<TVectorLine> regLine = Register<TVectorLine>(CLSID_VectorLine);
const TComClassRegistration<TVectorCircle> regCircle = Register<TVectorCircle>(CLSID_VectorCircle);
const TComClassRegistration<TVectorRect> regRect = Register<TVectorRect>(CLSID_VectorRect);
const TComClassRegistration<TVectorPointSet> regPointSet = Register<TVectorPointSet>(CLSID_VectorPointSet);
const TComClassRegistration<TVectorPolyLine> regPolyLine = Register<TVectorPolyLine>(CLSID_VectorPolyLine);
const TComClassRegistration<TVectorPolygon> regPolygon = Register<TVectorPolygon>(CLSID_VectorPolygon);
const TComClassRegistration<TVectorTextSet> regTextSet = Register<TVectorTextSet>(CLSID_VectorTextSet);
const TComClassRegistration<TVectorLineSet> regLineSet = Register<TVectorLineSet>(CLSID_VectorLineSet);
const TComClassRegistration<TVectorCircleSet> regCircleSet = Register<TVectorCircleSet>(CLSID_VectorCircleSet);
const TComClassRegistration<TVectorRectSet> regRectSet = Register<TVectorRectSet>(CLSID_VectorRectSet);
const TComClassRegistration<TVectorPolyLineSet> regPolyLineSet = Register<TVectorPolyLineSet>(CLSID_VectorPolyLineSet);
const TComClassRegistration<TVectorPolygonSet> regPolygonSet = Register<TVectorPolygonSet>(CLSID_VectorPolygonSet);
const TComClassRegistration<TVectorPath> regPath = Register<TVectorPath>(CLSID_VectorPath);
const TComClassRegistration<TVectorPathSet> regPathSet = Register<TVectorPathSet>(CLSID_VectorPathSet);
const TComClassRegistration<TVectorList> regList = Register<TVectorList>(CLSID_VectorList);
// Style and operations are no vector elements, so the switches above do not know them, but they
// are registered in the same way.
const TComClassRegistration<TVectorObjectStyle> regStyle = Register<TVectorObjectStyle>(CLSID_VectorObjectStyle);
const TComClassRegistration<TVectorOperations> regOperations = Register<TVectorOperations>(CLSID_VectorOperations);

} // namespace

// Stands outside the unnamed namespace, whose contents have internal linkage and could not be
// exported.
FOTARIUM_COM_SERVER_EXPORTS()
