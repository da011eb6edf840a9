/*
 * Converts the library's record structs to and from one-dimensional variant arrays, and describes
 * its interfaces and classes to COM through static tables. Each DispTable builds its table on the
 * first call and, for a derived interface, links it to the base interface's table.
 * StroviaInterfaces and StroviaCoClasses list these tables, and slot numbers and a class's
 * interface ids are worked out from the links. Within a table the position gives the vtable slot
 * and the number gives the dispatch id, so changing either breaks clients that were built against
 * them.
 */
#include "kartiva/vectorintf/Strovia_TLB.h"

#include <array>

// ---------------------------------------------------------------------------------------
// Records as variants

namespace {

// Builds a zero-based array with one element per field: four fields give the bounds 0 to 3. The
// caller picks the element type, which has to suit every field.
template <std::size_t N>
Variant FieldsToVariant(VARTYPE elementType, const std::array<Variant, N>& fields)
{
    SafeArray array = SafeArray::Create1(elementType, 0, int32_t(N) - 1);
    for (std::size_t i = 0; i < N; ++i)
        array.Put({int32_t(i)}, fields[i]);
    // The array is moved into the variant, so it must not be used after this line.
    return Variant(std::move(array));
}

// The N fields of a record array; any lower bound is taken, the count must fit.
template <std::size_t N>
std::array<Variant, N> FieldsFromVariant(const Variant& value, VARTYPE form)
{
    // A caller may pass the record by reference; Deref gets at the array behind it, and the checks
    // below work on that.
    const Variant v = value.Deref();
    // IsArray has to come first, since the other two tests ask for the array itself. The element
    // type is not compared: form only tells the exception which type was expected, and converting
    // the elements is left to the callers.
    if (!v.IsArray() || v.Array().DimCount() != 1 || v.Array().ElementCount() != qsizetype(N))
        throw EVariantTypeCastError(v.VarType(), form);
    // This refers into the local v, so the fields have to be copied out before the function
    // returns.
    const SafeArray& array = v.Array();
    std::array<Variant, N> fields;
    // Counts from the array's own lower bound: with bounds 1 to 4, i = 0 reads element 1 and i = 3
    // reads element 4. Elements may themselves be references, hence the second Deref.
    for (std::size_t i = 0; i < N; ++i)
        fields[i] = array.Get({array.LowBound(1) + int32_t(i)}).Deref();
    return fields;
}

// Each field goes through AsDouble, so elements of another type are accepted as far as that
// conversion allows. A wrong number of elements is already rejected by FieldsFromVariant.
template <std::size_t N>
std::array<double, N> DoublesFromVariant(const Variant& value)
{
    const auto fields = FieldsFromVariant<N>(value, VARTYPE(VT_ARRAY | VT_R8));
    std::array<double, N> out{};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = fields[i].AsDouble();
    return out;
}

// The integer counterpart, fixed at four fields because the only records that use it are the two
// integer rectangles.
std::array<int32_t, 4> IntegersFromVariant(const Variant& value)
{
    const auto fields = FieldsFromVariant<4>(value, VARTYPE(VT_ARRAY | VT_I4));
    return {fields[0].AsInteger(), fields[1].AsInteger(), fields[2].AsInteger(), fields[3].AsInteger()};
}

Variant Doubles(std::initializer_list<double> values)
{
    SafeArray array = SafeArray::Create1(VT_R8, 0, int32_t(values.size()) - 1);
    int32_t i = 0;
    for (double v : values)
        array.Put({i++}, Variant(v));
    return Variant(std::move(array));
}

// Wraps each value in a variant so that FieldsToVariant can store it, with VT_I4 as the element
// type of the finished array.
Variant Integers(const std::array<int32_t, 4>& values)
{
    return FieldsToVariant<4>(VT_I4, {Variant(values[0]), Variant(values[1]), Variant(values[2]), Variant(values[3])});
}

} // namespace

// The order of the values here is the record's layout on the client's side. The RecordFromVariant
// overload for the same type reads them back by position, so the two must change together.
Variant RecordToVariant(const TDoublePoint& value) { return Doubles({value.X, value.Y}); }
Variant RecordToVariant(const TDoubleRect& value) { return Doubles({value.Left, value.Top, value.Right, value.Bottom}); }
Variant RecordToVariant(const TDoubleCircle& value) { return Doubles({value.X, value.Y, value.R}); }
// A line has the same form as a rectangle, four doubles. Nothing in the array tells them apart;
// the type the receiver asks for decides how it is read.
Variant RecordToVariant(const TDoubleLine& value) { return Doubles({value.xa, value.ya, value.xb, value.yb}); }
// The fields mix a name with numbers, so the elements are variants and each one keeps its own
// type.
Variant RecordToVariant(const TVectorAttrDef& value)
{
    return FieldsToVariant<4>(VT_VARIANT, {Variant(value.Name), Variant(value.Datatype), Variant(value.FieldLen),
                                           Variant(value.Precision)});
}
// Both integer rectangles produce the same four-element VT_I4 array, so a client can pass the
// value of one where the other is expected.
Variant RecordToVariant(const TPixelRect& value) { return Integers({value.Left, value.Top, value.Right, value.Bottom}); }
Variant RecordToVariant(const TIntegerRect& value)
{
    return Integers({value.Left, value.Top, value.Right, value.Bottom});
}

// All fields are converted before out is assigned, so out keeps its old value if the variant has
// the wrong form or an element cannot be converted. The other overloads work the same way.
void RecordFromVariant(const Variant& value, TDoublePoint& out)
{
    const auto d = DoublesFromVariant<2>(value);
    out = {d[0], d[1]};
}
void RecordFromVariant(const Variant& value, TDoubleRect& out)
{
    const auto d = DoublesFromVariant<4>(value);
    out = {d[0], d[1], d[2], d[3]};
}
// Needs exactly three elements: centre X, centre Y, then the radius. An array of two or four is
// rejected, not padded or cut.
void RecordFromVariant(const Variant& value, TDoubleCircle& out)
{
    const auto d = DoublesFromVariant<3>(value);
    out = {d[0], d[1], d[2]};
}
void RecordFromVariant(const Variant& value, TDoubleLine& out)
{
    const auto d = DoublesFromVariant<4>(value);
    out = {d[0], d[1], d[2], d[3]};
}
// Converts each field on its own, the first as a string and the others as integers. The braces
// build a complete record first, so a failing conversion leaves out untouched.
void RecordFromVariant(const Variant& value, TVectorAttrDef& out)
{
    const auto f = FieldsFromVariant<4>(value, VARTYPE(VT_ARRAY | VT_VARIANT));
    out = {f[0].AsString(), f[1].AsInteger(), f[2].AsInteger(), f[3].AsInteger()};
}
void RecordFromVariant(const Variant& value, TPixelRect& out)
{
    const auto i = IntegersFromVariant(value);
    out = {i[0], i[1], i[2], i[3]};
}
void RecordFromVariant(const Variant& value, TIntegerRect& out)
{
    const auto i = IntegersFromVariant(value);
    out = {i[0], i[1], i[2], i[3]};
}

// ---------------------------------------------------------------------------------------
// Dispatch tables, members in slot order

// A property with get and put: two slots, get first.
#define STROVIA_PROP(I, Name, Id) DispGet(#Name, Id, &I::Get_##Name), DispPut(#Name, Id, &I::Set_##Name)
// The same for a property the library declares as `int` (VT_INT) or `unsigned int`.
#define STROVIA_PROP_AS(I, Name, Id, VT) \
    DispGet(#Name, Id, &I::Get_##Name, {}, VT), DispPut(#Name, Id, &I::Set_##Name, {P("", VT)})

// The root of the vector object chain, so no base table is passed. BoundingBox2 has the low id 6
// but comes last, because position counts and not the id; moving it up beside BoundingBox would
// shift the slots of all members in between.
const TDispTable& IVectorObject::DispTable()
{
    using I = IVectorObject;
    // A function-local static is built once, on first use. A derived table that asks for this one
    // therefore gets it fully built, whatever the order in which source files are initialised.
    static const TDispTable table(IID, QStringLiteral("IVectorObject"),
                                  {
                                      DispGet("VectorType", 1, &I::Get_VectorType),
                                      DispGet("Owner", 2, &I::Get_Owner),
                                      STROVIA_PROP(I, ID, 3),
                                      DispGet("BoundingBox", 5, &I::Get_BoundingBox),
                                      DispGet("Attribute", 13, &I::Get_Attribute, {"index"}),
                                      DispPut("Attribute", 13, &I::Set_Attribute, {"index", ""}),
                                      STROVIA_PROP(I, Tag, 20),
                                      DispGet("DrawStyle", 32, &I::Get_DrawStyle),
                                      STROVIA_PROP(I, DrawVisible, 33),
                                      STROVIA_PROP(I, DrawSelected, 34),
                                      DispGet("DrawLastPixelRect", 35, &I::Get_DrawLastPixelRect),
                                      DispGet("BoundingBox2", 6, &I::Get_BoundingBox2),
                                  });
    return table;
}

// Get and put of VectorObject share id 51, and the kind of call tells them apart. In the put, the
// index is a named parameter and the empty name belongs to the new value. The typed sets below
// declare their element properties in the same way.
const TDispTable& IVectorObjectSet::DispTable()
{
    using I = IVectorObjectSet;
    // Ids follow no order here: Insert (1053) and Move (1054) stand before Delete (1051) and Clear
    // (1052). Sorting the list by id would change the slots.
    static const TDispTable table(
        IID, QStringLiteral("IVectorObjectSet"),
        {
            DispGet("SupportsAttributes", 10, &I::Get_SupportsAttributes),
            DispGet("AttributeDefCount", 11, &I::Get_AttributeDefCount),
            DispGet("AttributeDef", 12, &I::Get_AttributeDef, {"index"}),
            DispGet("Count", 50, &I::Get_Count),
            DispGet("VectorObject", 51, &I::Get_VectorObject, {"index"}),
            DispPut("VectorObject", 51, &I::Set_VectorObject, {"index", ""}),
            DispMethod("Add", 1050, &I::Add, {"item"}),
            DispMethod("Insert", 1053, &I::Insert, {"index", "item"}),
            DispMethod("Move", 1054, &I::Move, {"oldIndex", "newIndex"}),
            DispMethod("Delete", 1051, &I::Delete, {"index"}),
            DispMethod("Clear", 1052, &I::Clear),
            DispMethod("FindVectorObject", 1060, &I::FindVectorObject, {"ID", "recursive", P::Out("obj")}),
            DispMethod("FindObjectsInCircle", 301, &I::FindObjectsInCircle,
                       {"circle", "findAll", "undocumented1", "undocumented2"}),
            DispMethod("FindObjectsInRect", 302, &I::FindObjectsInRect, {"rect", "findAll"}),
            DispMethod("SetAttributes", 303, &I::SetAttributes, {"index", "Value", "recursive"}),
            DispMethod("BeginUpdate", 1090, &I::BeginUpdate),
            DispMethod("EndUpdate", 1091, &I::EndUpdate),
        },
        &IVectorObject::DispTable());
    // Derived sets append their members after these, so a member added here moves the slots of
    // every interface that builds on this one.
    return table;
}

// The same position is offered as whole records and as single coordinates, once in X and Y and
// once in latitude and longitude. Each line of the list takes two slots, so these six properties
// fill twelve.
const TDispTable& IVectorPoint::DispTable()
{
    using I = IVectorPoint;
    static const TDispTable table(IID, QStringLiteral("IVectorPoint"),
                                  {
                                      STROVIA_PROP(I, Pos, 100),
                                      STROVIA_PROP(I, Pos_WGS84, 101),
                                      STROVIA_PROP(I, X, 102),
                                      STROVIA_PROP(I, Y, 103),
                                      STROVIA_PROP(I, Latitude, 104),
                                      STROVIA_PROP(I, Longitude, 105),
                                  },
                                  &IVectorObject::DispTable());
    return table;
}

// Builds on the point's table and not directly on IVectorObject, so a text also answers to the
// position properties 100 to 105, and its own members come after them.
const TDispTable& IVectorText::DispTable()
{
    using I = IVectorText;
    // Angle needs the variant with an explicit type because the library declares it as an unsigned
    // int; the type is given for the value read as well as for the value written.
    static const TDispTable table(IID, QStringLiteral("IVectorText"),
                                  {
                                      STROVIA_PROP(I, Text, 401),
                                      STROVIA_PROP_AS(I, Angle, 402, VT_UINT),
                                  },
                                  &IVectorPoint::DispTable());
    return table;
}

// Both ends appear as records and as single coordinates. Start and Stop alternate among the record
// properties (200 to 203), while the single values are grouped by end (204 to 211).
const TDispTable& IVectorLine::DispTable()
{
    using I = IVectorLine;
    static const TDispTable table(IID, QStringLiteral("IVectorLine"),
                                  {
                                      STROVIA_PROP(I, Start, 200),
                                      STROVIA_PROP(I, Stop, 201),
                                      STROVIA_PROP(I, Start_WGS84, 202),
                                      STROVIA_PROP(I, Stop_WGS84, 203),
                                      STROVIA_PROP(I, Start_X, 204),
                                      STROVIA_PROP(I, Start_Y, 205),
                                      STROVIA_PROP(I, Stop_X, 206),
                                      STROVIA_PROP(I, Stop_Y, 207),
                                      STROVIA_PROP(I, Start_Latitude, 208),
                                      STROVIA_PROP(I, Start_Longitude, 209),
                                      STROVIA_PROP(I, Stop_Latitude, 210),
                                      STROVIA_PROP(I, Stop_Longitude, 211),
                                  },
                                  &IVectorObject::DispTable());
    return table;
}

// IVectorObject fills slots 7 to 22, so Pos starts at 23, Radius at 27, StartAngle at 29 and X
// only at 33, although X has the lower id (304 against 308).
const TDispTable& IVectorCircle::DispTable()
{
    using I = IVectorCircle;
    // StartAngle and EndAngle sit before X to Longitude although their ids are higher.
    static const TDispTable table(IID, QStringLiteral("IVectorCircle"),
                                  {
                                      STROVIA_PROP(I, Pos, 301),
                                      STROVIA_PROP(I, Pos_WGS84, 302),
                                      STROVIA_PROP(I, Radius, 303),
                                      STROVIA_PROP(I, StartAngle, 308),
                                      STROVIA_PROP(I, EndAngle, 309),
                                      STROVIA_PROP(I, X, 304),
                                      STROVIA_PROP(I, Y, 305),
                                      STROVIA_PROP(I, Latitude, 306),
                                      STROVIA_PROP(I, Longitude, 307),
                                  },
                                  &IVectorObject::DispTable());
    return table;
}

// Uses the same id range as the circle with other meanings: 304 is Height here but X there. An id
// is therefore only meaningful together with the interface it was looked up on.
const TDispTable& IVectorRect::DispTable()
{
    using I = IVectorRect;
    // Ids need to be unique only along one chain. The 301 and 302 here also occur in
    // IVectorObjectSet, which is not a base of this interface.
    static const TDispTable table(IID, QStringLiteral("IVectorRect"),
                                  {
                                      STROVIA_PROP(I, Pos, 301),
                                      STROVIA_PROP(I, Pos_WGS84, 302),
                                      STROVIA_PROP(I, Width, 303),
                                      STROVIA_PROP(I, Height, 304),
                                      STROVIA_PROP(I, X, 305),
                                      STROVIA_PROP(I, Y, 306),
                                      STROVIA_PROP(I, Latitude, 307),
                                      STROVIA_PROP(I, Longitude, 308),
                                  },
                                  &IVectorObject::DispTable());
    return table;
}

// The element property adds typed access next to the inherited VectorObject. The two add methods
// differ in their coordinates: AddByWGS takes latitude before longitude, AddByLocal takes X before
// Y, and callers that pass arguments by position depend on that order.
const TDispTable& IVectorPointSet::DispTable()
{
    using I = IVectorPointSet;
    static const TDispTable table(IID, QStringLiteral("IVectorPointSet"),
                                  {
                                      DispGet("Point", 150, &I::Get_Point, {"index"}),
                                      DispPut("Point", 150, &I::Set_Point, {"index", ""}),
                                      DispMethod("AddByWGS", 401, &I::AddByWGS, {"ID", "lat", "lon", "sel", "ext"}),
                                      DispMethod("AddByLocal", 402, &I::AddByLocal, {"ID", "X", "Y", "sel", "ext"}),
                                  },
                                  &IVectorObjectSet::DispTable());
    return table;
}

// Derives from the point set, so a polyline's vertices are reached through the inherited Point and
// add methods; only the segment search is new.
const TDispTable& IVectorPolyLine::DispTable()
{
    using I = IVectorPolyLine;
    static const TDispTable table(IID, QStringLiteral("IVectorPolyLine"),
                                  {
                                      DispMethod("FindSegmentInCircle", 501, &I::FindSegmentInCircle, {"circle"}),
                                  },
                                  &IVectorPointSet::DispTable());
    return table;
}

const TDispTable& IVectorPolygon::DispTable()
{
    // No members of its own: the interface has the same slots as IVectorPolyLine and differs from
    // it in IID and name. It still needs a table, so that it can be found by its IID and listed
    // among a class's interfaces.
    static const TDispTable table(IID, QStringLiteral("IVectorPolygon"), {}, &IVectorPolyLine::DispTable());
    return table;
}

// Id 401 is the Text property here, whereas in the point, line, circle and rectangle sets it is
// AddByWGS. Code that calls by number must not carry ids over from one set to another.
const TDispTable& IVectorTextSet::DispTable()
{
    using I = IVectorTextSet;
    // Numbered 401 to 403, unlike the other typed sets.
    static const TDispTable table(
        IID, QStringLiteral("IVectorTextSet"),
        {
            DispGet("Text", 401, &I::Get_Text, {"index"}),
            DispPut("Text", 401, &I::Set_Text, {"index", ""}),
            DispMethod("AddByWGS", 402, &I::AddByWGS, {"ID", "lat", "lon", "Text", "sel", "ext"}),
            DispMethod("AddByLocal", 403, &I::AddByLocal, {"ID", "X", "Y", "Text", "sel", "ext"}),
        },
        &IVectorObjectSet::DispTable());
    return table;
}

// Each add method takes both ends of the line in one call, the first end complete before the
// second, followed by the same sel and ext that the other sets use.
const TDispTable& IVectorLineSet::DispTable()
{
    using I = IVectorLineSet;
    static const TDispTable table(
        IID, QStringLiteral("IVectorLineSet"),
        {
            DispGet("Line", 250, &I::Get_Line, {"index"}),
            DispPut("Line", 250, &I::Set_Line, {"index", ""}),
            DispMethod("AddByWGS", 401, &I::AddByWGS, {"ID", "lat1", "lon1", "lat2", "lon2", "sel", "ext"}),
            DispMethod("AddByLocal", 402, &I::AddByLocal, {"ID", "x1", "y1", "x2", "y2", "sel", "ext"}),
        },
        &IVectorObjectSet::DispTable());
    return table;
}

// The property name is written in lower case, and so are its accessors Get_circle and Set_circle.
// The string is the name that clients see, so its spelling is part of the interface.
const TDispTable& IVectorCircleSet::DispTable()
{
    using I = IVectorCircleSet;
    static const TDispTable table(
        IID, QStringLiteral("IVectorCircleSet"),
        {
            DispGet("circle", 201, &I::Get_circle, {"index"}),
            DispPut("circle", 201, &I::Set_circle, {"index", ""}),
            DispMethod("AddByWGS", 401, &I::AddByWGS, {"ID", "lat", "lon", "Radius", "sel", "ext"}),
            DispMethod("AddByLocal", 402, &I::AddByLocal, {"ID", "X", "Y", "Radius", "sel", "ext"}),
        },
        &IVectorObjectSet::DispTable());
    return table;
}

// Shares ids 201, 401 and 402 with the circle set, but its add methods take Width and Height where
// the other takes a single Radius, so they have one argument more.
const TDispTable& IVectorRectSet::DispTable()
{
    using I = IVectorRectSet;
    static const TDispTable table(
        IID, QStringLiteral("IVectorRectSet"),
        {
            DispGet("rect", 201, &I::Get_rect, {"index"}),
            DispPut("rect", 201, &I::Set_rect, {"index", ""}),
            DispMethod("AddByWGS", 401, &I::AddByWGS, {"ID", "lat", "lon", "Width", "Height", "sel", "ext"}),
            DispMethod("AddByLocal", 402, &I::AddByLocal, {"ID", "X", "Y", "Width", "Height", "sel", "ext"}),
        },
        &IVectorObjectSet::DispTable());
    return table;
}

// Has no add methods of its own; elements come in through the Add and Insert inherited from
// IVectorObjectSet, or by assignment to an index.
const TDispTable& IVectorPolyLineSet::DispTable()
{
    using I = IVectorPolyLineSet;
    static const TDispTable table(IID, QStringLiteral("IVectorPolyLineSet"),
                                  {
                                      DispGet("PolyLine", 350, &I::Get_PolyLine, {"index"}),
                                      DispPut("PolyLine", 350, &I::Set_PolyLine, {"index", ""}),
                                  },
                                  &IVectorObjectSet::DispTable());
    return table;
}

// Laid out like the polyline set, with id 450 in place of 350.
const TDispTable& IVectorPolygonSet::DispTable()
{
    using I = IVectorPolygonSet;
    static const TDispTable table(IID, QStringLiteral("IVectorPolygonSet"),
                                  {
                                      DispGet("Polygon", 450, &I::Get_Polygon, {"index"}),
                                      DispPut("Polygon", 450, &I::Set_Polygon, {"index", ""}),
                                  },
                                  &IVectorObjectSet::DispTable());
    return table;
}

// Another interface without members of its own: everything a path can do through dispatch comes
// from IVectorObjectSet, and only the IID sets it apart.
const TDispTable& IVectorPath::DispTable()
{
    static const TDispTable table(IID, QStringLiteral("IVectorPath"), {}, &IVectorObjectSet::DispTable());
    return table;
}

// Id 401 is the element property here, as in the text set, and not an add method.
const TDispTable& IVectorPathSet::DispTable()
{
    using I = IVectorPathSet;
    static const TDispTable table(IID, QStringLiteral("IVectorPathSet"),
                                  {
                                      DispGet("Path", 401, &I::Get_Path, {"index"}),
                                      DispPut("Path", 401, &I::Set_Path, {"index", ""}),
                                  },
                                  &IVectorObjectSet::DispTable());
    return table;
}

// A list is itself an object set, so it can hold objects and also be drawn or read from a file as
// a whole. Draw and DeselectRecursive use ids 401 and 402, which stay unique because nothing in
// the base chain has them.
const TDispTable& IVectorList::DispTable()
{
    using I = IVectorList;
    // ValidFrom and ValidTo state VT_DATE explicitly. COM keeps a date as a double, so the C++
    // type alone could not tell it from a plain number.
    static const TDispTable table(
        IID, QStringLiteral("IVectorList"),
        {
            STROVIA_PROP(I, Name, 1000),
            STROVIA_PROP(I, Selectable, 1001),
            STROVIA_PROP_AS(I, ValidFrom, 1002, VT_DATE),
            STROVIA_PROP_AS(I, ValidTo, 1003, VT_DATE),
            STROVIA_PROP(I, Epsg, 1004),
            DispMethod("ReadVectorFile", 1100, &I::ReadVectorFile,
                       {"fileName", P("fileType", VT_INT), "offsetX", "offsetY", "scale"}),
            DispMethod("Draw", 401, &I::Draw, {"sourceArea", "dc", "destArea", "quality", "defaultStyle"}),
            DispMethod("DeselectRecursive", 402, &I::DeselectRecursive),
        },
        &IVectorObjectSet::DispTable());
    return table;
}

// A second root without a base table, so its members start at slot 7 directly after those of
// IDispatch. Styles are thus no vector objects and have neither ID nor Owner.
const TDispTable& IVectorObjectStyle::DispTable()
{
    using I = IVectorObjectStyle;
    // The three selection colours sit next to their plain colours, whatever their ids.
    static const TDispTable table(IID, QStringLiteral("IVectorObjectStyle"),
                                  {
                                      STROVIA_PROP(I, Point_Type, 201),
                                      STROVIA_PROP_AS(I, Point_Size, 202, VT_INT),
                                      STROVIA_PROP_AS(I, Point_LineStyle, 203, VT_INT),
                                      STROVIA_PROP_AS(I, Point_LineSize, 204, VT_INT),
                                      STROVIA_PROP(I, Point_LineColor, 205),
                                      STROVIA_PROP(I, Point_LineColorSel, 233),
                                      STROVIA_PROP_AS(I, Point_FillStyle, 206, VT_INT),
                                      STROVIA_PROP(I, Point_FillColor, 207),
                                      STROVIA_PROP(I, Point_Bitmap, 208),
                                      STROVIA_PROP(I, Point_BitmapFile, 228),
                                      STROVIA_PROP(I, Point_OwnsBitmap, 209),
                                      STROVIA_PROP_AS(I, Line_Style, 210, VT_INT),
                                      STROVIA_PROP_AS(I, Line_Size, 211, VT_INT),
                                      STROVIA_PROP(I, Line_Color, 212),
                                      STROVIA_PROP(I, Line_ColorSel, 234),
                                      STROVIA_PROP_AS(I, Area_LineStyle, 213, VT_INT),
                                      STROVIA_PROP_AS(I, Area_LineSize, 214, VT_INT),
                                      STROVIA_PROP(I, Area_LineColor, 215),
                                      STROVIA_PROP(I, Area_LineColorSel, 235),
                                      STROVIA_PROP_AS(I, Area_FillStyle, 216, VT_INT),
                                      STROVIA_PROP(I, Area_FillColor, 217),
                                      STROVIA_PROP(I, Area_MinPixels, 218),
                                      STROVIA_PROP(I, Area_MaxPixels, 219),
                                      STROVIA_PROP(I, Area_Bitmap, 224),
                                      STROVIA_PROP(I, Area_BitmapFile, 229),
                                      STROVIA_PROP(I, Area_OwnsBitmap, 227),
                                      STROVIA_PROP(I, Text_FontName, 220),
                                      STROVIA_PROP(I, Text_FontSize, 221),
                                      STROVIA_PROP(I, Text_FontColor, 222),
                                      STROVIA_PROP(I, Text_FontStyle, 223),
                                      DispMethod("GetConfig", 226, &I::GetConfig),
                                      DispMethod("SetConfig", 225, &I::SetConfig, {"config"}),
                                      DispMethod("Assign_", 230, &I::Assign_, {"source", "additive"}),
                                      DispMethod("Clear", 231, &I::Clear),
                                      DispMethod("SetDefaultValues", 232, &I::SetDefaultValues, {"valueSet"}),
                                  });
    // GetConfig and SetConfig are entered as two methods with ids of their own, 226 and 225, and
    // not as a property, so a client has to call them as methods.
    return table;
}

// Also a root. The first four methods take plain numbers, for clients that cannot fill the record
// types themselves; the others work on such records.
const TDispTable& IVectorOperations::DispTable()
{
    using I = IVectorOperations;
    // IntersectRect hands its rectangle back through the out parameter dest, whereas UnionRect has
    // no out parameter and takes just its two operands.
    static const TDispTable table(
        IID, QStringLiteral("IVectorOperations"),
        {
            DispMethod("DoublePoint", 1200, &I::DoublePoint, {"X", "Y"}),
            DispMethod("DoubleCircle", 201, &I::DoubleCircle, {"X", "Y", "R"}),
            DispMethod("DoubleLine", 205, &I::DoubleLine, {"xa", "ya", "xb", "yb"}),
            DispMethod("DoubleRect", 1201, &I::DoubleRect, {"Left", "Top", "Right", "Bottom"}),
            DispMethod("IntersectRect", 1202, &I::IntersectRect, {"rect1", "rect2", P::Out("dest")}),
            DispMethod("UnionRect", 209, &I::UnionRect, {"rect1", "rect2"}),
            DispMethod("IsEmptyRect", 210, &I::IsEmptyRect, {"rect"}),
            DispMethod("PointInCircle", 202, &I::PointInCircle, {"Point", "circle"}),
            DispMethod("PointInRect", 208, &I::PointInRect, {"Point", "rect"}),
            DispMethod("OverlapRectangles", 203, &I::OverlapRectangles, {"rect1", "rect2"}),
            DispMethod("OverlapCircles", 204, &I::OverlapCircles, {"circle1", "circle2"}),
            DispMethod("IntersectsLineCircle", 206, &I::IntersectsLineCircle, {"Line", "circle"}),
            DispMethod("IntersectsLineRect", 207, &I::IntersectsLineRect, {"Line", "rect"}),
        });
    return table;
}

#undef STROVIA_PROP
#undef STROVIA_PROP_AS

// ---------------------------------------------------------------------------------------
// Type information

std::span<const TStroviaTypeInfo> StroviaTypes()
{
    // Static storage keeps the array alive for the whole run, so the returned span stays valid
    // after the call.
    static const TStroviaTypeInfo types[] = {
        {QStringLiteral("TVectorType"), "{CC2BE9A9-068B-11D7-B438-00104B59AEE9}"_guid},
        {QStringLiteral("TVectorObjectPointType"), "{5CDA9D2E-EABA-4BF2-B3CC-32E7C66863E2}"_guid},
        {QStringLiteral("TVectorObjectFontStyle"), "{5E49B7E8-1693-4735-B899-9B39ABF2F108}"_guid},
        {QStringLiteral("TVOSDefaultSet"), "{53FFA788-7234-40F7-AD75-ACD6DE706C8F}"_guid},
        {QStringLiteral("TDoublePoint"), "{EE206400-06B4-11D7-B438-00104B59AEE9}"_guid},
        {QStringLiteral("TDoubleRect"), "{CC2BE9AA-068B-11D7-B438-00104B59AEE9}"_guid},
        {QStringLiteral("TDoubleCircle"), "{A98A1B1C-75D8-4A04-9BAE-E26ECB045490}"_guid},
        {QStringLiteral("TDoubleLine"), "{A11BCE31-D20A-4DFB-9FB3-F5307AA17A37}"_guid},
        {QStringLiteral("TVectorAttrDef"), "{CC2BE9AF-068B-11D7-B438-00104B59AEE9}"_guid},
        {QStringLiteral("TPixelRect"), "{D9ACECA2-57B0-46DC-84C5-B750E77FDCDE}"_guid},
        {QStringLiteral("TIntegerRect"), "{BB97F13E-95DF-4F5E-A3DA-90E789AD2499}"_guid},
        {QStringLiteral("PVectorAttrDef"), "{B13B2C41-06CD-11D7-B438-00104B59AEE9}"_guid},
    };
    return types;
}

namespace {

// A root interface has no base table and passes null here, which counts as no members.
int ChainMemberCount(const TDispTable* table)
{
    return table ? int(table->AllMembers().size()) : 0;
}

QString InterfaceHelp(const TDispTable& table)
{
    return QStringLiteral("Dispatch-Schnittstelle für %1-Objekt").arg(table.Name().mid(1));
}

} // namespace

// The 7 stands for the three methods of IUnknown and the four of IDispatch, which open every dual
// interface. IVectorObject has no base and starts at 7; its 16 entries, with get and put counted
// separately, put the first own slot of IVectorObjectSet at 23.
int TStroviaInterface::FirstOwnSlot() const { return 7 + ChainMemberCount(Table.Base()); }
// One past the last slot, since slots count from zero: 7 + 16 = 23 for IVectorObject, whose last
// slot is 22.
int TStroviaInterface::SlotCount() const { return 7 + ChainMemberCount(&Table); }

std::span<const TStroviaInterface> StroviaInterfaces()
{
    // Bases come before the interfaces derived from them. A new interface has to be entered here
    // as well, or FindStroviaInterface will not know its IID.
    static const TStroviaInterface interfaces[] = {
        {IVectorObject::DispTable(), InterfaceHelp(IVectorObject::DispTable())},
        {IVectorObjectSet::DispTable(), InterfaceHelp(IVectorObjectSet::DispTable())},
        {IVectorPoint::DispTable(), InterfaceHelp(IVectorPoint::DispTable())},
        {IVectorText::DispTable(), InterfaceHelp(IVectorText::DispTable())},
        {IVectorLine::DispTable(), InterfaceHelp(IVectorLine::DispTable())},
        {IVectorCircle::DispTable(), InterfaceHelp(IVectorCircle::DispTable())},
        {IVectorRect::DispTable(), InterfaceHelp(IVectorRect::DispTable())},
        {IVectorPointSet::DispTable(), InterfaceHelp(IVectorPointSet::DispTable())},
        {IVectorPolyLine::DispTable(), InterfaceHelp(IVectorPolyLine::DispTable())},
        {IVectorPolygon::DispTable(), InterfaceHelp(IVectorPolygon::DispTable())},
        {IVectorTextSet::DispTable(), InterfaceHelp(IVectorTextSet::DispTable())},
        {IVectorLineSet::DispTable(), InterfaceHelp(IVectorLineSet::DispTable())},
        {IVectorCircleSet::DispTable(), InterfaceHelp(IVectorCircleSet::DispTable())},
        {IVectorRectSet::DispTable(), InterfaceHelp(IVectorRectSet::DispTable())},
        {IVectorPolyLineSet::DispTable(), InterfaceHelp(IVectorPolyLineSet::DispTable())},
        {IVectorPolygonSet::DispTable(), InterfaceHelp(IVectorPolygonSet::DispTable())},
        {IVectorPath::DispTable(), InterfaceHelp(IVectorPath::DispTable())},
        {IVectorPathSet::DispTable(), InterfaceHelp(IVectorPathSet::DispTable())},
        {IVectorList::DispTable(), InterfaceHelp(IVectorList::DispTable())},
        {IVectorObjectStyle::DispTable(), InterfaceHelp(IVectorObjectStyle::DispTable())},
        {IVectorOperations::DispTable(), InterfaceHelp(IVectorOperations::DispTable())},
    };
    return interfaces;
}

// A linear search, enough for a list this short. The result points into the static array, so it
// stays valid and must not be deleted; null means that the IID is not one of the listed
// interfaces, which callers have to check.
const TStroviaInterface* FindStroviaInterface(const Guid& iid)
{
    for (const TStroviaInterface& i : StroviaInterfaces())
        if (i.Table.InterfaceId() == iid)
            return &i;
    return nullptr;
}

// Collects what registration needs to know about one class. The ids and names come from the class
// entry, while the threading model, instancing and type library are the same for all classes.
TComClassInfo TStroviaCoClass::ClassInfo() const
{
    TComClassInfo info;
    info.ClassId = ClassId;
    // Library name, a dot and the class name form the ProgId, so the entry for a point ends in
    // ".VectorPoint". Renaming an entry in StroviaCoClasses changes the ProgId by which clients
    // create the object.
    info.ProgId = QString::fromLatin1(SStroviaName) + QLatin1Char('.') + Name;
    info.Description = Name + QStringLiteral(" Objekt");
    // Apartment threading makes COM call an object only on the thread of the apartment that
    // created it, so the objects need no locking of their own against concurrent calls through
    // COM.
    info.ThreadingModel = TThreadingModel::tmApartment;
    info.Instancing = TClassInstancing::ciMultiInstance;
    info.TypeLibId = LIBID_Strovia;
    // Major and minor number joined by a dot, so 1 and 0 would give "1.0".
    info.TypeLibVersion = QStringLiteral("%1.%2").arg(StroviaMajorVersion).arg(StroviaMinorVersion);
    return info;
}

// Walks from the default interface to its root, most derived first. VectorText gives IVectorText,
// IVectorPoint and IVectorObject in that order. IUnknown and IDispatch have no table in the chain
// and are not in the result.
std::vector<Guid> TStroviaCoClass::Interfaces() const
{
    std::vector<Guid> out;
    for (const TDispTable* t = &DefaultInterface; t; t = t->Base())
        out.push_back(t->InterfaceId());
    return out;
}

std::span<const TStroviaCoClass> StroviaCoClasses()
{
    // IVectorObject and IVectorObjectSet have no entry: they appear only as bases of other
    // interfaces. Each entry pairs a class id with the table of its default interface, from which
    // Interfaces derives the rest, so a wrong table here would advertise the wrong set of
    // interfaces.
    static const TStroviaCoClass classes[] = {
        {QStringLiteral("VectorPoint"), CLSID_VectorPoint, IVectorPoint::DispTable()},
        {QStringLiteral("VectorText"), CLSID_VectorText, IVectorText::DispTable()},
        {QStringLiteral("VectorLine"), CLSID_VectorLine, IVectorLine::DispTable()},
        {QStringLiteral("VectorCircle"), CLSID_VectorCircle, IVectorCircle::DispTable()},
        {QStringLiteral("VectorRect"), CLSID_VectorRect, IVectorRect::DispTable()},
        {QStringLiteral("VectorPointSet"), CLSID_VectorPointSet, IVectorPointSet::DispTable()},
        {QStringLiteral("VectorPolyLine"), CLSID_VectorPolyLine, IVectorPolyLine::DispTable()},
        {QStringLiteral("VectorPolygon"), CLSID_VectorPolygon, IVectorPolygon::DispTable()},
        {QStringLiteral("VectorTextSet"), CLSID_VectorTextSet, IVectorTextSet::DispTable()},
        {QStringLiteral("VectorLineSet"), CLSID_VectorLineSet, IVectorLineSet::DispTable()},
        {QStringLiteral("VectorCircleSet"), CLSID_VectorCircleSet, IVectorCircleSet::DispTable()},
        {QStringLiteral("VectorRectSet"), CLSID_VectorRectSet, IVectorRectSet::DispTable()},
        {QStringLiteral("VectorPolyLineSet"), CLSID_VectorPolyLineSet, IVectorPolyLineSet::DispTable()},
        {QStringLiteral("VectorPolygonSet"), CLSID_VectorPolygonSet, IVectorPolygonSet::DispTable()},
        {QStringLiteral("VectorPath"), CLSID_VectorPath, IVectorPath::DispTable()},
        {QStringLiteral("VectorPathSet"), CLSID_VectorPathSet, IVectorPathSet::DispTable()},
        {QStringLiteral("VectorList"), CLSID_VectorList, IVectorList::DispTable()},
        {QStringLiteral("VectorObjectStyle"), CLSID_VectorObjectStyle, IVectorObjectStyle::DispTable()},
        {QStringLiteral("VectorOperations"), CLSID_VectorOperations, IVectorOperations::DispTable()},
    };
    return classes;
}
