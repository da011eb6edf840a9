/*
 * Declares the C++ side of a COM contract for geometric shapes and containers of shapes, plus a
 * drawing style and a set of geometry helpers. Shapes descend from one root interface, and
 * containers are shapes themselves, so they nest, with an owner leading back up. A C++ caller uses
 * the virtual members directly; a late-bound caller goes through the dispatch table of the
 * interface, where the template specializations below turn records into variant arrays and back.
 * Identifiers, member order and record layout form one contract with clients, so a change to any
 * of them breaks programs built against it. The descriptors at the end expose the same facts as
 * data.
 */
#pragma once
// The Strovia type library: the only boundary through which other programs reach the vector
// objects. Identity, enumerations, records, the 21 dual interfaces with their members in
// slot order (each interface's dispatch table lists them in that order, one entry per slot,
// so slot = 7 + position in the chain's table) and the 19 creatable classes. The map
// library, the vector map module and the program bind to these identifiers and this order.
//
// Records cross late binding as one-dimensional arrays (lower bound 0) of their fields in
// declaration order: the double records as VT_ARRAY | VT_R8, the pixel rectangles as
// VT_ARRAY | VT_I4, an attribute definition as VT_ARRAY | VT_VARIANT. Handles (bitmaps,
// device contexts) are pointer-sized integers, never crossing a process.

#include "common/base/XTextHelpers.h" // TDoublePoint, TDoubleRect of the foundation
#include "platform/com/ComObj.h"
#include "platform/com/DispTable.h"
#include "platform/com/Variant.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// ---------------------------------------------------------------------------------------
// Library identity

constexpr Guid LIBID_Strovia = "{F1276D41-060C-11D7-B437-00104B59AEE9}"_guid;
// Clients bind to the library by identifier, major and minor number together, so these two values
// belong to its identity just as the identifier does.
constexpr int StroviaMajorVersion = 1;
constexpr int StroviaMinorVersion = 1;
constexpr LCID StroviaLocale = 1033;
inline constexpr const char* SStroviaName = "Strovia";
inline constexpr const char* SStroviaHelpString = "Strovia Bibliothek";

// ---------------------------------------------------------------------------------------
// Enumerations

enum TVectorType : int32_t {
    // The values travel as 32-bit integers and are stored by clients, so existing numbers must
    // stay; a new kind needs an unused one.
    vecPoint = 0x0001,
    vecLine = 0x0003,
    vecCircle = 0x000A,
    vecText = 0x000C,
    vecRect = 0x000E,
    vecSetFlag = 0x8000, // a flag only: containers have it, no object has this kind
    // The part below the flag is a running number, not the kind of the elements: 0x8002 without
    // 0x8000 is 2, while vecPoint is 1. Map a set to its element kind with a table or a switch,
    // never by masking.
    vecPointSet = 0x8002,
    vecLineSet = 0x8004,
    // Carries the flag although it is also a single shape: its interface descends from
    // IVectorObjectSet through IVectorPointSet. The same holds for polygon, list and path, so a
    // test of kind & vecSetFlag tells whether the container members exist, not whether the name
    // ends in Set.
    vecPolyLine = 0x8005,
    vecPolyLineSet = 0x8006,
    vecPolygon = 0x8007,
    vecPolygonSet = 0x8008,
    vecList = 0x8009,
    vecCircleSet = 0x800B,
    vecTextSet = 0x800D,
    vecRectSet = 0x800F,
    vecPath = 0x8010,
    vecPathSet = 0x8020,
};

// Plain alternatives, 0 to 2, not bits: they must not be combined.
enum TVectorObjectPointType : int32_t {
    vptCircle = 0,
    vptSquare = 1,
    vptBitmap = 2,
};

// Powers of two, so styles add up: bold and underline give 1 | 4 = 5. A combination such as 5 has
// no enumerator of its own, which is why the style interface passes it as int32_t and not as this
// type.
enum TVectorObjectFontStyle : int32_t {
    vfsBold = 1,
    vfsItalic = 2,
    vfsUnderline = 4,
    vfsStrikeOut = 8,
};

enum TVOSDefaultSet : int32_t {
    vosStandard = 0,
    vosDXF = 1,
};

// ---------------------------------------------------------------------------------------
// Records. TDoublePoint and TDoubleRect are the foundation's records (same fields, same
// order). In a TDoubleRect of this library Top is the larger Y: the Y axis points up.

struct TDoubleCircle {
    // X and Y are the centre and R the radius, in the order of the variant array: a circle at 3, 4
    // with radius 5 becomes the elements 3, 4, 5.
    double X = 0;
    double Y = 0;
    double R = 0;
    // Compares the fields exactly, without a tolerance. Values that went through a calculation may
    // differ in the last bits, as 0.1 + 0.2 differs from 0.3, and a NaN field makes a record
    // unequal even to itself.
    friend bool operator==(const TDoubleCircle&, const TDoubleCircle&) = default;
};

// Two end points, a and b. Its four doubles have the same size and variant form as a TDoubleRect,
// so an array of four numbers does not say which it is; the parameter type of the called member
// decides how the elements are read.
struct TDoubleLine {
    double xa = 0;
    double ya = 0;
    double xb = 0;
    double yb = 0;
    friend bool operator==(const TDoubleLine&, const TDoubleLine&) = default;
};

// One attribute definition of a list. The type library lays it out as 16 bytes with a BSTR
// at offset 0; here the name is a QString.
struct TVectorAttrDef {
    // The QString makes the size and offsets here differ from the library's 16 bytes, so this
    // record must be converted field by field and never copied as raw memory. That is also why it
    // has no entry among the layout assertions below.
    QString Name; // upper case
    // A VARTYPE number, for example 8 for VT_BSTR or 5 for VT_R8.
    int32_t Datatype = 0; // a variant type code
    int32_t FieldLen = 0;
    int32_t Precision = 0;
    // The name takes part with its case: "WIDTH" and "Width" make two definitions unequal, which
    // is why names have to be in upper case before they are compared.
    friend bool operator==(const TVectorAttrDef&, const TVectorAttrDef&) = default;
};
using PVectorAttrDef = TVectorAttrDef*; // declared by the library, used by no member

// The form in which an object reports where it was last drawn. It has the fields of TIntegerRect
// but is a distinct type, so the two do not convert into each other and need their own conversion
// functions.
struct TPixelRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    friend bool operator==(const TPixelRect&, const TPixelRect&) = default;
};

// The form in which IVectorList::Draw takes its target area.
struct TIntegerRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    friend bool operator==(const TIntegerRect&, const TIntegerRect&) = default;
};

// These checks stop the build when a field is added, reordered or resized, before a client could
// read shifted values. A point is two doubles of 8 bytes, so Y starts at byte 8 and the size is
// 16. The first two records come from the foundation, so a change made there for other reasons is
// caught here.
static_assert(sizeof(TDoublePoint) == 16 && offsetof(TDoublePoint, Y) == 8);
static_assert(sizeof(TDoubleRect) == 32 && offsetof(TDoubleRect, Top) == 8 && offsetof(TDoubleRect, Right) == 16 &&
              offsetof(TDoubleRect, Bottom) == 24);
// Three doubles: R follows X and Y at 2 * 8 = 16 and the size is 24.
static_assert(sizeof(TDoubleCircle) == 24 && offsetof(TDoubleCircle, R) == 16);
static_assert(sizeof(TDoubleLine) == 32 && offsetof(TDoubleLine, ya) == 8 && offsetof(TDoubleLine, xb) == 16 &&
              offsetof(TDoubleLine, yb) == 24);
// Four 32-bit integers: Bottom is the fourth, at 3 * 4 = 12, and the size is 16.
static_assert(sizeof(TPixelRect) == 16 && offsetof(TPixelRect, Bottom) == 12);
static_assert(sizeof(TIntegerRect) == 16 && offsetof(TIntegerRect, Bottom) == 12);

// Records as variants (the array forms above) and back. A value of another form raises
// EVariantTypeCastError, which late binding answers as DISP_E_TYPEMISMATCH.
Variant RecordToVariant(const TDoublePoint& value);
// Element order is Left, Top, Right, Bottom. A rectangle from 0, 0 to 20, 10 therefore becomes 0,
// 10, 20, 0, because Top holds the larger Y.
Variant RecordToVariant(const TDoubleRect& value);
Variant RecordToVariant(const TDoubleCircle& value);
Variant RecordToVariant(const TDoubleLine& value);
// Elements 0 to 3 are Name, Datatype, FieldLen and Precision. A string next to integers needs an
// array of variants, unlike the other records, whose fields share one type.
Variant RecordToVariant(const TVectorAttrDef& value);
Variant RecordToVariant(const TPixelRect& value);
Variant RecordToVariant(const TIntegerRect& value);
// The result comes back through a parameter because C++ cannot choose an overload by return type;
// the type of out selects the conversion. This lets the macro below use one name for every record.
void RecordFromVariant(const Variant& value, TDoublePoint& out);
void RecordFromVariant(const Variant& value, TDoubleRect& out);
void RecordFromVariant(const Variant& value, TDoubleCircle& out);
void RecordFromVariant(const Variant& value, TDoubleLine& out);
// Expects the variant array described above, so a typed array of numbers is another form and is
// refused.
void RecordFromVariant(const Variant& value, TVectorAttrDef& out);
void RecordFromVariant(const Variant& value, TPixelRect& out);
void RecordFromVariant(const Variant& value, TIntegerRect& out);

// The dispatch tables bind member functions that take and return these records: teach the
// binding their variant form.
#define STROVIA_DISP_RECORD(T, VT)                                                                                 \
    namespace platform::com::disp {                                                                                \
    template <>                                                                                                    \
    constexpr VARTYPE TypeOf<T>()                                                                                  \
    {                                                                                                              \
        return VT;                                                                                                 \
    }                                                                                                              \
    template <>                                                                                                    \
    constexpr VARTYPE TypeOf<const T&>()                                                                           \
    {                                                                                                              \
        return VT;                                                                                                 \
    }                                                                                                              \
    template <>                                                                                                    \
    constexpr VARTYPE TypeOf<T&>()                                                                                 \
    {                                                                                                              \
        return VT;                                                                                                 \
    }                                                                                                              \
    template <>                                                                                                    \
    inline T FromVariant<T>(const Variant& v)                                                                      \
    {                                                                                                              \
        T out;                                                                                                     \
        RecordFromVariant(v, out);                                                                                 \
        return out;                                                                                                \
    }                                                                                                              \
    template <>                                                                                                    \
    inline Variant ToVariant<T>(const T& value, VARTYPE)                                                           \
    {                                                                                                              \
        return RecordToVariant(value);                                                                             \
    }                                                                                                              \
    }

// Expands at global scope, since the macro opens the namespace itself. These specializations must
// be seen before any code makes the compiler instantiate the general templates for the same types,
// so a dispatch table that binds records has to include this header first. The three TypeOf forms
// cover a record by value, by const reference and by reference. The array type passed here must
// match what RecordToVariant builds, because ToVariant ignores the type it is asked for. A new
// record needs a line here as well as its two conversion functions.
STROVIA_DISP_RECORD(TDoublePoint, VARTYPE(VT_ARRAY | VT_R8))
STROVIA_DISP_RECORD(TDoubleRect, VARTYPE(VT_ARRAY | VT_R8))
STROVIA_DISP_RECORD(TDoubleCircle, VARTYPE(VT_ARRAY | VT_R8))
STROVIA_DISP_RECORD(TDoubleLine, VARTYPE(VT_ARRAY | VT_R8))
STROVIA_DISP_RECORD(TVectorAttrDef, VARTYPE(VT_ARRAY | VT_VARIANT))
STROVIA_DISP_RECORD(TPixelRect, VARTYPE(VT_ARRAY | VT_I4))
STROVIA_DISP_RECORD(TIntegerRect, VARTYPE(VT_ARRAY | VT_I4))
#undef STROVIA_DISP_RECORD

// ---------------------------------------------------------------------------------------
// Interface identifiers

constexpr Guid IID_IVectorObject = "{F1276D42-060C-11D7-B437-00104B59AEE9}"_guid;
// Interface and class identifiers can look nearly alike: IVectorPoint starts with F1276D4A and
// VectorPoint with F1276D4C, the rest being equal. Compare the first group when copying one.
// Clients have these values compiled in, so an interface whose members change needs a new
// identifier, not a new meaning for the old one.
constexpr Guid IID_IVectorObjectSet = "{F1276D46-060C-11D7-B437-00104B59AEE9}"_guid;
constexpr Guid IID_IVectorPoint = "{F1276D4A-060C-11D7-B437-00104B59AEE9}"_guid;
constexpr Guid IID_IVectorText = "{1AC96A16-AF57-4B28-AA46-A4CA1F3DE7A5}"_guid;
constexpr Guid IID_IVectorLine = "{CC2BE991-068B-11D7-B438-00104B59AEE9}"_guid;
constexpr Guid IID_IVectorCircle = "{A5399EC8-DCB3-4C8C-9E88-477F35A97FAF}"_guid;
constexpr Guid IID_IVectorRect = "{ABC542DC-E6A8-4693-B2FE-68D85D16CA0B}"_guid;
constexpr Guid IID_IVectorPointSet = "{F1276D4E-060C-11D7-B437-00104B59AEE9}"_guid;
constexpr Guid IID_IVectorPolyLine = "{CC2BE999-068B-11D7-B438-00104B59AEE9}"_guid;
constexpr Guid IID_IVectorPolygon = "{CC2BE9A1-068B-11D7-B438-00104B59AEE9}"_guid;
constexpr Guid IID_IVectorTextSet = "{9A0EB092-1646-4646-9E85-1432A666D38E}"_guid;
constexpr Guid IID_IVectorLineSet = "{CC2BE995-068B-11D7-B438-00104B59AEE9}"_guid;
constexpr Guid IID_IVectorCircleSet = "{E7EDFC9A-6664-4C0C-A17A-CB70A22ED311}"_guid;
constexpr Guid IID_IVectorRectSet = "{25955813-9734-43BC-BF72-9044764BC1B7}"_guid;
constexpr Guid IID_IVectorPolyLineSet = "{CC2BE99D-068B-11D7-B438-00104B59AEE9}"_guid;
constexpr Guid IID_IVectorPolygonSet = "{CC2BE9A5-068B-11D7-B438-00104B59AEE9}"_guid;
constexpr Guid IID_IVectorPath = "{F14B476C-ACD7-4BFF-A152-E9764D47D001}"_guid;
constexpr Guid IID_IVectorPathSet = "{4D6305A6-D604-4F4E-B93F-4396DBA6AAA3}"_guid;
constexpr Guid IID_IVectorList = "{217D7A34-94DE-4CFF-806A-F6D0531320A1}"_guid;
constexpr Guid IID_IVectorObjectStyle = "{ADF446BB-D84E-4687-BBCC-F7648F8670F7}"_guid;
constexpr Guid IID_IVectorOperations = "{C3014DFE-A057-42BA-A678-578E93AB233E}"_guid;

// Class identifiers

constexpr Guid CLSID_VectorPoint = "{F1276D4C-060C-11D7-B437-00104B59AEE9}"_guid;
// The identifier with which a client asks for a new object. IVectorObject and IVectorObjectSet
// have no counterpart in this group: they are bases that are reached through a concrete class.
constexpr Guid CLSID_VectorText = "{992A1686-FFFC-4446-9067-BDCC69E81D45}"_guid;
constexpr Guid CLSID_VectorLine = "{CC2BE993-068B-11D7-B438-00104B59AEE9}"_guid;
constexpr Guid CLSID_VectorCircle = "{840E4995-330F-4AD9-A710-EC8984D37503}"_guid;
constexpr Guid CLSID_VectorRect = "{EDB95BBC-2401-426F-98C4-C4369E2993A5}"_guid;
constexpr Guid CLSID_VectorPointSet = "{F1276D50-060C-11D7-B437-00104B59AEE9}"_guid;
constexpr Guid CLSID_VectorPolyLine = "{CC2BE99B-068B-11D7-B438-00104B59AEE9}"_guid;
constexpr Guid CLSID_VectorPolygon = "{CC2BE9A3-068B-11D7-B438-00104B59AEE9}"_guid;
constexpr Guid CLSID_VectorTextSet = "{17AFB996-3BF3-4DE9-970B-F32A1905B368}"_guid;
constexpr Guid CLSID_VectorLineSet = "{CC2BE997-068B-11D7-B438-00104B59AEE9}"_guid;
constexpr Guid CLSID_VectorCircleSet = "{860F336B-937D-4E29-BDB5-9BE3F973194E}"_guid;
constexpr Guid CLSID_VectorRectSet = "{5BD40774-73E8-4917-8FA2-9FA8C18B9B93}"_guid;
constexpr Guid CLSID_VectorPolyLineSet = "{CC2BE99F-068B-11D7-B438-00104B59AEE9}"_guid;
constexpr Guid CLSID_VectorPolygonSet = "{CC2BE9A7-068B-11D7-B438-00104B59AEE9}"_guid;
constexpr Guid CLSID_VectorPath = "{C71C52E5-7B71-4DEB-8B97-C1460E79CCFF}"_guid;
constexpr Guid CLSID_VectorPathSet = "{A0EFC23D-4B13-46D3-B1BF-865EFB7CA350}"_guid;
constexpr Guid CLSID_VectorList = "{AD2E4D47-8DB2-453B-8E6C-CF879CDBFE79}"_guid;
constexpr Guid CLSID_VectorObjectStyle = "{1575F63C-4291-4904-ACE1-ED1E1E9DE223}"_guid;
constexpr Guid CLSID_VectorOperations = "{8C577719-1071-405C-8358-D17D2D35F5E7}"_guid;

// ---------------------------------------------------------------------------------------
// Interfaces. Methods raise exceptions; the automation base turns them into results with
// error information at the boundary. VARIANT_BOOL values are bool here.

class IVectorObjectSet;
// Both names are needed ahead of their definitions because IVectorObject returns its owner and its
// style, while the owner's interface derives from IVectorObject. Declaring a function that returns
// a ComPtr of an incomplete type is allowed; code that calls it needs the full definition.
class IVectorObjectStyle;

// The root of the shapes and containers. Its 16 members follow the 7 of IUnknown and IDispatch and
// take slots 7 to 22, so an interface derived directly from it starts at 23. Inserting, removing
// or swapping a member here shifts the slots of everything derived from it.
class IVectorObject : public IDispatch {
public:
    using Base = IDispatch;
    // Each interface declares its own IID, Base and DispTable, which hide those of its base.
    // Leaving one out in a derived interface still compiles, but the name then silently yields the
    // base's identity or table.
    static constexpr Guid IID = IID_IVectorObject;
    static const TDispTable& DispTable();

    virtual TVectorType Get_VectorType() = 0;
    // Interfaces come out as ComPtr, so the caller holds a counted reference of its own and must
    // not release it by hand.
    virtual ComPtr<IVectorObjectSet> Get_Owner() = 0;
    virtual int32_t Get_ID() = 0;
    virtual void Set_ID(int32_t Value) = 0;
    virtual TDoubleRect Get_BoundingBox() = 0;
    // A property with an argument: the attribute name comes first and, in the setter, the new
    // value last. Getter and setter are separate slots.
    virtual Variant Get_Attribute(const QString& index) = 0;
    virtual void Set_Attribute(const QString& index, const Variant& Value) = 0;
    // A separate number from the ID. FindVectorObject takes the ID, not this value.
    virtual int32_t Get_Tag() = 0;
    virtual void Set_Tag(int32_t Value) = 0;
    virtual ComPtr<IVectorObjectStyle> Get_DrawStyle() = 0;
    virtual bool Get_DrawVisible() = 0;
    virtual void Set_DrawVisible(bool Value) = 0;
    virtual bool Get_DrawSelected() = 0;
    virtual void Set_DrawSelected(bool Value) = 0;
    virtual TPixelRect Get_DrawLastPixelRect() = 0;
    // Stands at the end of the list, away from Get_BoundingBox, and must stay there: placed next
    // to it, it would move the ten members in between.
    virtual TDoubleRect Get_BoundingBox2() = 0;

protected:
    // Protected and not virtual on purpose of the contract: code holding an interface pointer
    // cannot delete the object, whose life ends through Release, and no destructor entry gets
    // between the members in the vtable.
    ~IVectorObject() = default;
};

// Adds 17 members, slots 23 to 39, so the containers derived from it begin at 40. Being an
// IVectorObject itself, a set can be an element of another set and has an ID, attributes and a
// style of its own.
class IVectorObjectSet : public IVectorObject {
public:
    using Base = IVectorObject;
    static constexpr Guid IID = IID_IVectorObjectSet;
    static const TDispTable& DispTable();

    virtual bool Get_SupportsAttributes() = 0;
    virtual int32_t Get_AttributeDefCount() = 0;
    // Takes an index below Get_AttributeDefCount, not a name. The definition is returned by value,
    // so changing the copy does not change the set.
    virtual TVectorAttrDef Get_AttributeDef(int32_t index) = 0;
    virtual int32_t Get_Count() = 0;
    virtual ComPtr<IVectorObject> Get_VectorObject(int32_t index) = 0;
    virtual void Set_VectorObject(int32_t index, IVectorObject* Value) = 0;
    // The item comes in as a raw pointer, which by COM rules lends the object for the duration of
    // the call; an implementation that keeps it must add its own reference. Use the returned
    // object for further work rather than assuming it is the one passed in.
    virtual ComPtr<IVectorObject> Add(IVectorObject* item) = 0;
    virtual ComPtr<IVectorObject> Insert(int32_t index, IVectorObject* item) = 0;
    virtual void Move(int32_t oldIndex, int32_t newIndex) = 0;
    virtual void Delete(int32_t index) = 0;
    virtual void Clear() = 0;
    // Delivers two results: a number as the return value and the object through obj. A late-bound
    // caller therefore has to pass the last argument by reference to receive the object.
    virtual int32_t FindVectorObject(int32_t ID, bool recursive, ComPtr<IVectorObject>& obj) = 0;
    // The result is one Variant, so the hits are not typed at compile time. The two last integers
    // belong to the signature: dropping one would change the argument count for existing callers.
    virtual Variant FindObjectsInCircle(const TDoubleCircle& circle, bool findAll, int32_t undocumented1,
                                        int32_t undocumented2) = 0;
    virtual Variant FindObjectsInRect(const TDoubleRect& rect, bool findAll) = 0;
    virtual int32_t SetAttributes(const QString& index, const Variant& Value, bool recursive) = 0;
    // Two independent calls with no guard object here. Because methods raise exceptions, a caller
    // that brackets its changes with them has to reach EndUpdate on the error path too.
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;

protected:
    ~IVectorObjectSet() = default;
};

// Adds 12 members, slots 23 to 34. The position can be reached as a whole record or one coordinate
// at a time, in local X and Y or as latitude and longitude. To move a point in both directions,
// one call of Set_Pos replaces two calls and avoids the half-moved position between them.
class IVectorPoint : public IVectorObject {
public:
    using Base = IVectorObject;
    static constexpr Guid IID = IID_IVectorPoint;
    static const TDispTable& DispTable();

    virtual TDoublePoint Get_Pos() = 0;
    virtual void Set_Pos(const TDoublePoint& Value) = 0;
    virtual TDoublePoint Get_Pos_WGS84() = 0;
    virtual void Set_Pos_WGS84(const TDoublePoint& Value) = 0;
    virtual double Get_X() = 0;
    virtual void Set_X(double Value) = 0;
    virtual double Get_Y() = 0;
    virtual void Set_Y(double Value) = 0;
    virtual double Get_Latitude() = 0;
    virtual void Set_Latitude(double Value) = 0;
    virtual double Get_Longitude() = 0;
    virtual void Set_Longitude(double Value) = 0;

protected:
    ~IVectorPoint() = default;
};

// A text is a point with a label, so it begins where IVectorPoint ends: its four members take
// slots 35 to 38, and code written for a point can handle it.
class IVectorText : public IVectorPoint {
public:
    using Base = IVectorPoint;
    static constexpr Guid IID = IID_IVectorText;
    static const TDispTable& DispTable();

    virtual QString Get_Text() = 0;
    virtual void Set_Text(const QString& Value) = 0;
    virtual uint32_t Get_Angle() = 0;
    // The angle is unsigned. A negative number passed from C++ wraps instead of failing: -90
    // arrives as 4294967206, so bring an angle into the positive range before the call.
    virtual void Set_Angle(uint32_t Value) = 0;

protected:
    ~IVectorText() = default;
};

// Adds 24 members, slots 23 to 46: each end exists as a record and as single coordinates, in local
// and in geographic form.
class IVectorLine : public IVectorObject {
public:
    using Base = IVectorObject;
    static constexpr Guid IID = IID_IVectorLine;
    static const TDispTable& DispTable();

    virtual TDoublePoint Get_Start() = 0;
    virtual void Set_Start(const TDoublePoint& Value) = 0;
    virtual TDoublePoint Get_Stop() = 0;
    virtual void Set_Stop(const TDoublePoint& Value) = 0;
    virtual TDoublePoint Get_Start_WGS84() = 0;
    virtual void Set_Start_WGS84(const TDoublePoint& Value) = 0;
    virtual TDoublePoint Get_Stop_WGS84() = 0;
    virtual void Set_Stop_WGS84(const TDoublePoint& Value) = 0;
    virtual double Get_Start_X() = 0;
    virtual void Set_Start_X(double Value) = 0;
    virtual double Get_Start_Y() = 0;
    virtual void Set_Start_Y(double Value) = 0;
    virtual double Get_Stop_X() = 0;
    virtual void Set_Stop_X(double Value) = 0;
    virtual double Get_Stop_Y() = 0;
    virtual void Set_Stop_Y(double Value) = 0;
    virtual double Get_Start_Latitude() = 0;
    virtual void Set_Start_Latitude(double Value) = 0;
    virtual double Get_Start_Longitude() = 0;
    virtual void Set_Start_Longitude(double Value) = 0;
    virtual double Get_Stop_Latitude() = 0;
    virtual void Set_Stop_Latitude(double Value) = 0;
    virtual double Get_Stop_Longitude() = 0;
    virtual void Set_Stop_Longitude(double Value) = 0;

protected:
    ~IVectorLine() = default;
};

// Has the position members of IVectorPoint but does not derive from it. The order differs as well:
// Get_X is slot 33 here and slot 27 in IVectorPoint, since radius and angles come first. A circle
// must therefore not be cast to a point; ask for the interface instead.
class IVectorCircle : public IVectorObject {
public:
    using Base = IVectorObject;
    static constexpr Guid IID = IID_IVectorCircle;
    static const TDispTable& DispTable();

    virtual TDoublePoint Get_Pos() = 0;
    virtual void Set_Pos(const TDoublePoint& Value) = 0;
    virtual TDoublePoint Get_Pos_WGS84() = 0;
    virtual void Set_Pos_WGS84(const TDoublePoint& Value) = 0;
    virtual double Get_Radius() = 0;
    virtual void Set_Radius(double Value) = 0;
    virtual double Get_StartAngle() = 0;
    virtual void Set_StartAngle(double Value) = 0;
    virtual double Get_EndAngle() = 0;
    virtual void Set_EndAngle(double Value) = 0;
    virtual double Get_X() = 0;
    virtual void Set_X(double Value) = 0;
    virtual double Get_Y() = 0;
    virtual void Set_Y(double Value) = 0;
    virtual double Get_Latitude() = 0;
    virtual void Set_Latitude(double Value) = 0;
    virtual double Get_Longitude() = 0;
    virtual void Set_Longitude(double Value) = 0;

protected:
    ~IVectorCircle() = default;
};

// Like the circle, related to IVectorPoint by member names and not by inheritance: width and
// height stand before the coordinates, so Get_X is slot 31.
class IVectorRect : public IVectorObject {
public:
    using Base = IVectorObject;
    static constexpr Guid IID = IID_IVectorRect;
    static const TDispTable& DispTable();

    virtual TDoublePoint Get_Pos() = 0;
    virtual void Set_Pos(const TDoublePoint& Value) = 0;
    virtual TDoublePoint Get_Pos_WGS84() = 0;
    virtual void Set_Pos_WGS84(const TDoublePoint& Value) = 0;
    virtual double Get_Width() = 0;
    virtual void Set_Width(double Value) = 0;
    virtual double Get_Height() = 0;
    virtual void Set_Height(double Value) = 0;
    virtual double Get_X() = 0;
    virtual void Set_X(double Value) = 0;
    virtual double Get_Y() = 0;
    virtual void Set_Y(double Value) = 0;
    virtual double Get_Latitude() = 0;
    virtual void Set_Latitude(double Value) = 0;
    virtual double Get_Longitude() = 0;
    virtual void Set_Longitude(double Value) = 0;

protected:
    ~IVectorRect() = default;
};

// Adds access by element type to the general access of the base: Get_Point returns an IVectorPoint
// where Get_VectorObject returns the root interface. Its members take slots 40 to 43.
class IVectorPointSet : public IVectorObjectSet {
public:
    using Base = IVectorObjectSet;
    static constexpr Guid IID = IID_IVectorPointSet;
    static const TDispTable& DispTable();

    virtual ComPtr<IVectorPoint> Get_Point(int32_t index) = 0;
    virtual void Set_Point(int32_t index, IVectorPoint* Value) = 0;
    // Latitude comes first, then longitude, so the north-south value precedes the east-west one,
    // the reverse of X, Y in AddByLocal. A place at 52.5 north and 13.4 east is passed as 52.5,
    // 13.4. Nothing is returned, unlike Add, so the caller gets no reference to the new element.
    virtual void AddByWGS(int32_t ID, double lat, double lon, bool sel, bool ext) = 0;
    virtual void AddByLocal(int32_t ID, double X, double Y, bool sel, bool ext) = 0;

protected:
    ~IVectorPointSet() = default;
};

// A polyline is a point set whose elements are its vertices, so vertices are read and added
// through the inherited members. It adds one member, slot 44.
class IVectorPolyLine : public IVectorPointSet {
public:
    using Base = IVectorPointSet;
    static constexpr Guid IID = IID_IVectorPolyLine;
    static const TDispTable& DispTable();

    virtual int32_t FindSegmentInCircle(const TDoubleCircle& circle) = 0;

protected:
    ~IVectorPolyLine() = default;
};

// Adds no member, but its own identifier lets a caller tell it from a polyline. Its slots are
// those of IVectorPolyLine, so a polygon can be used wherever a polyline is expected, and a member
// added there moves into this interface too.
class IVectorPolygon : public IVectorPolyLine {
public:
    using Base = IVectorPolyLine;
    static constexpr Guid IID = IID_IVectorPolygon;
    static const TDispTable& DispTable();

protected:
    ~IVectorPolygon() = default;
};

// Get_Text here takes an index and returns an object; the string itself is one step further, in
// Get_Text of that IVectorText.
class IVectorTextSet : public IVectorObjectSet {
public:
    using Base = IVectorObjectSet;
    static constexpr Guid IID = IID_IVectorTextSet;
    static const TDispTable& DispTable();

    virtual ComPtr<IVectorText> Get_Text(int32_t index) = 0;
    virtual void Set_Text(int32_t index, IVectorText* Value) = 0;
    virtual void AddByWGS(int32_t ID, double lat, double lon, const QString& Text, bool sel, bool ext) = 0;
    virtual void AddByLocal(int32_t ID, double X, double Y, const QString& Text, bool sel, bool ext) = 0;

protected:
    ~IVectorTextSet() = default;
};

class IVectorLineSet : public IVectorObjectSet {
public:
    using Base = IVectorObjectSet;
    static constexpr Guid IID = IID_IVectorLineSet;
    static const TDispTable& DispTable();

    virtual ComPtr<IVectorLine> Get_Line(int32_t index) = 0;
    virtual void Set_Line(int32_t index, IVectorLine* Value) = 0;
    // Two pairs, start before stop, each with latitude before longitude. AddByLocal keeps the
    // pairs but puts X before Y.
    virtual void AddByWGS(int32_t ID, double lat1, double lon1, double lat2, double lon2, bool sel, bool ext) = 0;
    virtual void AddByLocal(int32_t ID, double x1, double y1, double x2, double y2, bool sel, bool ext) = 0;

protected:
    ~IVectorLineSet() = default;
};

class IVectorCircleSet : public IVectorObjectSet {
public:
    using Base = IVectorObjectSet;
    static constexpr Guid IID = IID_IVectorCircleSet;
    static const TDispTable& DispTable();

    // Declared in lower case by the library.
    virtual ComPtr<IVectorCircle> Get_circle(int32_t index) = 0;
    virtual void Set_circle(int32_t index, IVectorCircle* Value) = 0;
    // The centre is given as latitude and longitude, the radius as a third number after them.
    // There are no angles in the call; they have to be set on the circle afterwards.
    virtual void AddByWGS(int32_t ID, double lat, double lon, double Radius, bool sel, bool ext) = 0;
    virtual void AddByLocal(int32_t ID, double X, double Y, double Radius, bool sel, bool ext) = 0;

protected:
    ~IVectorCircleSet() = default;
};

class IVectorRectSet : public IVectorObjectSet {
public:
    using Base = IVectorObjectSet;
    static constexpr Guid IID = IID_IVectorRectSet;
    static const TDispTable& DispTable();

    // Declared in lower case by the library.
    virtual ComPtr<IVectorRect> Get_rect(int32_t index) = 0;
    virtual void Set_rect(int32_t index, IVectorRect* Value) = 0;
    // Width comes before Height, as in the member order of IVectorRect. Swapping the two compiles
    // without a warning, since all four measures are doubles.
    virtual void AddByWGS(int32_t ID, double lat, double lon, double Width, double Height, bool sel, bool ext) = 0;
    virtual void AddByLocal(int32_t ID, double X, double Y, double Width, double Height, bool sel, bool ext) = 0;

protected:
    ~IVectorRectSet() = default;
};

// Has no AddByWGS or AddByLocal as the sets of simple shapes have, because a polyline does not fit
// into a fixed list of numbers. Elements are supplied as objects through the inherited Add and
// Insert.
class IVectorPolyLineSet : public IVectorObjectSet {
public:
    using Base = IVectorObjectSet;
    static constexpr Guid IID = IID_IVectorPolyLineSet;
    static const TDispTable& DispTable();

    virtual ComPtr<IVectorPolyLine> Get_PolyLine(int32_t index) = 0;
    virtual void Set_PolyLine(int32_t index, IVectorPolyLine* Value) = 0;

protected:
    ~IVectorPolyLineSet() = default;
};

// Its elements are typed as IVectorPolygon, although a polygon is also a polyline: a plain
// polyline does not convert to the parameter of Set_Polygon.
class IVectorPolygonSet : public IVectorObjectSet {
public:
    using Base = IVectorObjectSet;
    static constexpr Guid IID = IID_IVectorPolygonSet;
    static const TDispTable& DispTable();

    virtual ComPtr<IVectorPolygon> Get_Polygon(int32_t index) = 0;
    virtual void Set_Polygon(int32_t index, IVectorPolygon* Value) = 0;

protected:
    ~IVectorPolygonSet() = default;
};

// Derives straight from IVectorObjectSet and adds nothing, so its parts are reached as general
// objects through Get_VectorObject. Unlike a polygon it offers no point members, and its vector
// type has to be asked before a part is treated as a certain shape.
class IVectorPath : public IVectorObjectSet {
public:
    using Base = IVectorObjectSet;
    static constexpr Guid IID = IID_IVectorPath;
    static const TDispTable& DispTable();

protected:
    ~IVectorPath() = default;
};

class IVectorPathSet : public IVectorObjectSet {
public:
    using Base = IVectorObjectSet;
    static constexpr Guid IID = IID_IVectorPathSet;
    static const TDispTable& DispTable();

    virtual ComPtr<IVectorPath> Get_Path(int32_t index) = 0;
    virtual void Set_Path(int32_t index, IVectorPath* Value) = 0;

protected:
    ~IVectorPathSet() = default;
};

// The container with a name, a validity period, a coordinate system code, file input and drawing.
// Its 13 members take slots 40 to 52.
class IVectorList : public IVectorObjectSet {
public:
    using Base = IVectorObjectSet;
    static constexpr Guid IID = IID_IVectorList;
    static const TDispTable& DispTable();

    virtual QString Get_Name() = 0;
    virtual void Set_Name(const QString& Value) = 0;
    virtual bool Get_Selectable() = 0;
    virtual void Set_Selectable(bool Value) = 0;
    virtual double Get_ValidFrom() = 0; // a date
    // An automation date is a double that counts days, with the time of day as the fraction: six
    // hours are 0.25. In C++ it looks like any other double, so nothing stops a value in seconds
    // from being passed.
    virtual void Set_ValidFrom(double Value) = 0;
    virtual double Get_ValidTo() = 0; // a date
    virtual void Set_ValidTo(double Value) = 0;
    virtual QString Get_Epsg() = 0;
    virtual void Set_Epsg(const QString& Value) = 0;
    virtual void ReadVectorFile(const QString& fileName, int32_t fileType, double offsetX, double offsetY,
                                double scale) = 0;
    // sourceArea is in map coordinates with Y pointing up, while a device context in its default
    // mode counts Y downwards, so the vertical axis is reversed between the two rectangles. The
    // device context is a handle as an integer and is valid just in the caller's process.
    virtual void Draw(const TDoubleRect& sourceArea, intptr_t dc, const TIntegerRect& destArea, int32_t quality,
                      IVectorObjectStyle* defaultStyle) = 0;
    virtual int32_t DeselectRecursive() = 0;

protected:
    ~IVectorList() = default;
};

// Not a vector object: it derives from IDispatch directly, so its numbering starts again at 7 and
// its 65 members run to slot 71. The properties form separate groups for points, lines, areas and
// text; a line colour set for points does not go through the member for lines or areas.
class IVectorObjectStyle : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IVectorObjectStyle;
    static const TDispTable& DispTable();

    virtual TVectorObjectPointType Get_Point_Type() = 0;
    virtual void Set_Point_Type(TVectorObjectPointType Value) = 0;
    virtual int32_t Get_Point_Size() = 0;
    virtual void Set_Point_Size(int32_t Value) = 0;
    virtual int32_t Get_Point_LineStyle() = 0;
    virtual void Set_Point_LineStyle(int32_t Value) = 0;
    virtual int32_t Get_Point_LineSize() = 0;
    virtual void Set_Point_LineSize(int32_t Value) = 0;
    virtual int32_t Get_Point_LineColor() = 0;
    virtual void Set_Point_LineColor(int32_t Value) = 0;
    virtual int32_t Get_Point_LineColorSel() = 0;
    virtual void Set_Point_LineColorSel(int32_t Value) = 0;
    virtual int32_t Get_Point_FillStyle() = 0;
    virtual void Set_Point_FillStyle(int32_t Value) = 0;
    virtual int32_t Get_Point_FillColor() = 0;
    virtual void Set_Point_FillColor(int32_t Value) = 0;
    // A handle as wide as a pointer. Storing it in an int32_t cuts off the upper half in a 64-bit
    // process.
    virtual intptr_t Get_Point_Bitmap() = 0;
    virtual void Set_Point_Bitmap(intptr_t Value) = 0;
    virtual QString Get_Point_BitmapFile() = 0;
    virtual void Set_Point_BitmapFile(const QString& Value) = 0;
    // Handle, file name and ownership are three separate properties. Whoever passes a handle has
    // to settle through this flag which side frees the bitmap, or it is freed twice or not at all.
    virtual bool Get_Point_OwnsBitmap() = 0;
    virtual void Set_Point_OwnsBitmap(bool Value) = 0;
    virtual int32_t Get_Line_Style() = 0;
    virtual void Set_Line_Style(int32_t Value) = 0;
    virtual int32_t Get_Line_Size() = 0;
    virtual void Set_Line_Size(int32_t Value) = 0;
    virtual int32_t Get_Line_Color() = 0;
    virtual void Set_Line_Color(int32_t Value) = 0;
    virtual int32_t Get_Line_ColorSel() = 0;
    virtual void Set_Line_ColorSel(int32_t Value) = 0;
    virtual int32_t Get_Area_LineStyle() = 0;
    virtual void Set_Area_LineStyle(int32_t Value) = 0;
    virtual int32_t Get_Area_LineSize() = 0;
    virtual void Set_Area_LineSize(int32_t Value) = 0;
    virtual int32_t Get_Area_LineColor() = 0;
    virtual void Set_Area_LineColor(int32_t Value) = 0;
    virtual int32_t Get_Area_LineColorSel() = 0;
    virtual void Set_Area_LineColorSel(int32_t Value) = 0;
    virtual int32_t Get_Area_FillStyle() = 0;
    virtual void Set_Area_FillStyle(int32_t Value) = 0;
    virtual int32_t Get_Area_FillColor() = 0;
    virtual void Set_Area_FillColor(int32_t Value) = 0;
    virtual int32_t Get_Area_MinPixels() = 0;
    virtual void Set_Area_MinPixels(int32_t Value) = 0;
    virtual int32_t Get_Area_MaxPixels() = 0;
    virtual void Set_Area_MaxPixels(int32_t Value) = 0;
    // The area group has its own bitmap, file and ownership flag; the point group's settings are
    // reached through other members.
    virtual intptr_t Get_Area_Bitmap() = 0;
    virtual void Set_Area_Bitmap(intptr_t Value) = 0;
    virtual QString Get_Area_BitmapFile() = 0;
    virtual void Set_Area_BitmapFile(const QString& Value) = 0;
    virtual bool Get_Area_OwnsBitmap() = 0;
    virtual void Set_Area_OwnsBitmap(bool Value) = 0;
    virtual QString Get_Text_FontName() = 0;
    virtual void Set_Text_FontName(const QString& Value) = 0;
    virtual int32_t Get_Text_FontSize() = 0;
    virtual void Set_Text_FontSize(int32_t Value) = 0;
    virtual int32_t Get_Text_FontColor() = 0;
    virtual void Set_Text_FontColor(int32_t Value) = 0;
    virtual int32_t Get_Text_FontStyle() = 0; // bits of TVectorObjectFontStyle
    // Replaces the whole combination of bits. To add italic to an existing style, read the value,
    // combine it with 2 and write it back: 1 becomes 3.
    virtual void Set_Text_FontStyle(int32_t Value) = 0;
    virtual QString GetConfig() = 0;
    virtual void SetConfig(const QString& config) = 0;
    virtual void Assign_(IVectorObjectStyle* source, bool additive) = 0;
    virtual void Clear() = 0;
    // Takes one of the two named value sets, so the parameter is an alternative and not a bit
    // mask.
    virtual void SetDefaultValues(TVOSDefaultSet valueSet) = 0;

protected:
    ~IVectorObjectStyle() = default;
};

// Works on records passed in the call and refers to no vector object. The first four members let a
// client without these record types build one; 13 members take slots 7 to 19.
class IVectorOperations : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IVectorOperations;
    static const TDispTable& DispTable();

    virtual TDoublePoint DoublePoint(double X, double Y) = 0;
    virtual TDoubleCircle DoubleCircle(double X, double Y, double R) = 0;
    virtual TDoubleLine DoubleLine(double xa, double ya, double xb, double yb) = 0;
    // Top is the larger Y, so an area 20 wide and 10 high at the origin is 0, 10, 20, 0. Passing
    // 0, 0, 20, 10 in screen habit puts Top below Bottom.
    virtual TDoubleRect DoubleRect(double Left, double Top, double Right, double Bottom) = 0;
    // The return value and dest are two results. dest is the one record in these interfaces passed
    // by plain reference, which is what the T& form of TypeOf serves. With Y up, the common part
    // of 0, 10, 10, 0 and 5, 15, 15, 5 is 5, 10, 10, 5: the smaller Top and the larger Bottom.
    virtual bool IntersectRect(const TDoubleRect& rect1, const TDoubleRect& rect2, TDoubleRect& dest) = 0;
    // For the same two rectangles the enclosing one is 0, 15, 15, 0, with the larger Top and the
    // smaller Bottom.
    virtual TDoubleRect UnionRect(const TDoubleRect& rect1, const TDoubleRect& rect2) = 0;
    virtual bool IsEmptyRect(const TDoubleRect& rect) = 0;
    virtual bool PointInCircle(const TDoublePoint& Point, const TDoubleCircle& circle) = 0;
    virtual bool PointInRect(const TDoublePoint& Point, const TDoubleRect& rect) = 0;
    virtual bool OverlapRectangles(const TDoubleRect& rect1, const TDoubleRect& rect2) = 0;
    virtual bool OverlapCircles(const TDoubleCircle& circle1, const TDoubleCircle& circle2) = 0;
    virtual bool IntersectsLineCircle(const TDoubleLine& Line, const TDoubleCircle& circle) = 0;
    virtual bool IntersectsLineRect(const TDoubleLine& Line, const TDoubleRect& rect) = 0;

protected:
    ~IVectorOperations() = default;
};

// ---------------------------------------------------------------------------------------
// What the type library tells about its types

// An enumeration, record or alias of the library and its type identifier.
struct TStroviaTypeInfo {
    // A QString member keeps these entries from being compile-time constants, unlike the
    // identifiers above.
    QString Name;
    Guid TypeId;
};
std::span<const TStroviaTypeInfo> StroviaTypes();

// The 21 interfaces in the order of the library.
struct TStroviaInterface {
    // A reference, not a copy: the table must outlive the entry, and an entry cannot be assigned
    // or re-pointed to another table.
    const TDispTable& Table;
    QString HelpString; // "Dispatch-Schnittstelle für VectorObject-Objekt"
    // For IVectorLine this is 23: 7 plus the 16 members of IVectorObject.
    int FirstOwnSlot() const; // 7 for a root; the slot count of the base otherwise
    // For IVectorLine this is 23 + 24 = 47, one past its last slot. For IVectorPolygon it equals
    // FirstOwnSlot, 45, because that interface has no members of its own; a loop over the own
    // slots must accept an empty range.
    int SlotCount() const;    // 7 plus every member of the chain
};
// The span is a view and owns nothing, so the entries behind it have to stay in place as long as
// callers use it or a pointer from FindStroviaInterface.
std::span<const TStroviaInterface> StroviaInterfaces();
// The interface with that identifier; null for another.
const TStroviaInterface* FindStroviaInterface(const Guid& iid);

// The 19 creatable classes. Each answers its default interface and that interface's bases
// (one vtable serves the whole chain).
struct TStroviaCoClass {
    // The name without a leading I; the ProgID is built from it, so renaming a class also changes
    // the name by which scripts create it.
    QString Name; // "VectorLine"
    Guid ClassId;
    // What a client receives when it names no interface. It also fixes the list from Interfaces,
    // since that list follows the chain of bases upward from here.
    const TDispTable& DefaultInterface;
    TComClassInfo ClassInfo() const; // ProgID "Strovia.<Name>", "<Name> Objekt", apartment, many instances
    // The default interface and its bases up to IDispatch, the default interface first.
    std::vector<Guid> Interfaces() const;
};
// For VectorPolygon the interface list starts with IVectorPolygon and goes on through
// IVectorPolyLine, IVectorPointSet, IVectorObjectSet and IVectorObject. The 19 classes are the 21
// interfaces without those last two bases.
std::span<const TStroviaCoClass> StroviaCoClasses();
