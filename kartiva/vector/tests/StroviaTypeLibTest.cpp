// The type library against its published identifiers: every interface with its members in
// slot order and their dispatch ids, the classes, the enumerations and records.

#include "kartiva/vectorintf/Strovia_TLB.h"
#include "kartiva/vector/VectorGeometry.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <map>
#include <set>

namespace {

// "Name id kinds": g a get, p a put (after its get), m a method.
struct TExpectedInterface {
    // Member names are compared with case, so the odd lower-case entries such as "circle" and
    // "rect" have to be written exactly as the tables declare them.
    const char* Name;
    // Checked twice: against the id the table reports and as the key for FindStroviaInterface.
    Guid Iid;
    // Names the direct base only. Longer chains such as IVectorPolygon, IVectorPolyLine,
    // IVectorPointSet follow from each row naming its own parent.
    const char* BaseName; // "" for a root on IDispatch
    // Slots 0 to 6 belong to IUnknown (three) and IDispatch (four), so a root starts at 7. A
    // derived interface starts at its base's SlotCount: IVectorPoint at 23, because IVectorObject
    // ends with slot 22.
    int FirstOwnSlot;
    // Counts the whole vtable, inherited slots included. It equals FirstOwnSlot plus one per
    // letter in the kinds of Members: IVectorText has two "gp" rows, so 35 + 4 = 39. Adding a
    // member to a base therefore moves both slot numbers in the rows of its descendants too.
    int SlotCount;
    // Own members only, in vtable order and not in order of id. An empty list is valid:
    // IVectorPolygon and IVectorPath add an identity but no slots, so their first own slot equals
    // their slot count.
    std::vector<const char*> Members;
};

// The rows stand in the same order as StroviaInterfaces() because the test pairs the two lists by
// index. A new interface goes in at the same position in both.
const std::vector<TExpectedInterface>& Expected()
{
    // A function-local static is built on the first call and then shared, so the references handed
    // out stay valid for the whole run and nothing depends on the order in which globals are
    // initialised.
    static const std::vector<TExpectedInterface> expected = {
        {"IVectorObject", "{F1276D42-060C-11D7-B437-00104B59AEE9}"_guid, "", 7, 23,
         {"VectorType 1 g", "Owner 2 g", "ID 3 gp", "BoundingBox 5 g", "Attribute 13 gp", "Tag 20 gp",
          "DrawStyle 32 g", "DrawVisible 33 gp", "DrawSelected 34 gp", "DrawLastPixelRect 35 g",
          "BoundingBox2 6 g"}},
        {"IVectorObjectSet", "{F1276D46-060C-11D7-B437-00104B59AEE9}"_guid, "IVectorObject", 23, 40,
         {"SupportsAttributes 10 g", "AttributeDefCount 11 g", "AttributeDef 12 g", "Count 50 g",
          "VectorObject 51 gp", "Add 1050 m", "Insert 1053 m", "Move 1054 m", "Delete 1051 m", "Clear 1052 m",
          "FindVectorObject 1060 m", "FindObjectsInCircle 301 m", "FindObjectsInRect 302 m",
          "SetAttributes 303 m", "BeginUpdate 1090 m", "EndUpdate 1091 m"}},
        {"IVectorPoint", "{F1276D4A-060C-11D7-B437-00104B59AEE9}"_guid, "IVectorObject", 23, 35,
         {"Pos 100 gp", "Pos_WGS84 101 gp", "X 102 gp", "Y 103 gp", "Latitude 104 gp", "Longitude 105 gp"}},
        {"IVectorText", "{1AC96A16-AF57-4B28-AA46-A4CA1F3DE7A5}"_guid, "IVectorPoint", 35, 39,
         {"Text 401 gp", "Angle 402 gp"}},
        {"IVectorLine", "{CC2BE991-068B-11D7-B438-00104B59AEE9}"_guid, "IVectorObject", 23, 47,
         {"Start 200 gp", "Stop 201 gp", "Start_WGS84 202 gp", "Stop_WGS84 203 gp", "Start_X 204 gp",
          "Start_Y 205 gp", "Stop_X 206 gp", "Stop_Y 207 gp", "Start_Latitude 208 gp", "Start_Longitude 209 gp",
          "Stop_Latitude 210 gp", "Stop_Longitude 211 gp"}},
        {"IVectorCircle", "{A5399EC8-DCB3-4C8C-9E88-477F35A97FAF}"_guid, "IVectorObject", 23, 41,
         {"Pos 301 gp", "Pos_WGS84 302 gp", "Radius 303 gp", "StartAngle 308 gp", "EndAngle 309 gp", "X 304 gp",
          "Y 305 gp", "Latitude 306 gp", "Longitude 307 gp"}},
        {"IVectorRect", "{ABC542DC-E6A8-4693-B2FE-68D85D16CA0B}"_guid, "IVectorObject", 23, 39,
         {"Pos 301 gp", "Pos_WGS84 302 gp", "Width 303 gp", "Height 304 gp", "X 305 gp", "Y 306 gp",
          "Latitude 307 gp", "Longitude 308 gp"}},
        {"IVectorPointSet", "{F1276D4E-060C-11D7-B437-00104B59AEE9}"_guid, "IVectorObjectSet", 40, 44,
         {"Point 150 gp", "AddByWGS 401 m", "AddByLocal 402 m"}},
        {"IVectorPolyLine", "{CC2BE999-068B-11D7-B438-00104B59AEE9}"_guid, "IVectorPointSet", 44, 45,
         {"FindSegmentInCircle 501 m"}},
        {"IVectorPolygon", "{CC2BE9A1-068B-11D7-B438-00104B59AEE9}"_guid, "IVectorPolyLine", 45, 45, {}},
        {"IVectorTextSet", "{9A0EB092-1646-4646-9E85-1432A666D38E}"_guid, "IVectorObjectSet", 40, 44,
         {"Text 401 gp", "AddByWGS 402 m", "AddByLocal 403 m"}},
        {"IVectorLineSet", "{CC2BE995-068B-11D7-B438-00104B59AEE9}"_guid, "IVectorObjectSet", 40, 44,
         {"Line 250 gp", "AddByWGS 401 m", "AddByLocal 402 m"}},
        {"IVectorCircleSet", "{E7EDFC9A-6664-4C0C-A17A-CB70A22ED311}"_guid, "IVectorObjectSet", 40, 44,
         {"circle 201 gp", "AddByWGS 401 m", "AddByLocal 402 m"}},
        {"IVectorRectSet", "{25955813-9734-43BC-BF72-9044764BC1B7}"_guid, "IVectorObjectSet", 40, 44,
         {"rect 201 gp", "AddByWGS 401 m", "AddByLocal 402 m"}},
        {"IVectorPolyLineSet", "{CC2BE99D-068B-11D7-B438-00104B59AEE9}"_guid, "IVectorObjectSet", 40, 42,
         {"PolyLine 350 gp"}},
        {"IVectorPolygonSet", "{CC2BE9A5-068B-11D7-B438-00104B59AEE9}"_guid, "IVectorObjectSet", 40, 42,
         {"Polygon 450 gp"}},
        {"IVectorPath", "{F14B476C-ACD7-4BFF-A152-E9764D47D001}"_guid, "IVectorObjectSet", 40, 40, {}},
        {"IVectorPathSet", "{4D6305A6-D604-4F4E-B93F-4396DBA6AAA3}"_guid, "IVectorObjectSet", 40, 42,
         {"Path 401 gp"}},
        {"IVectorList", "{217D7A34-94DE-4CFF-806A-F6D0531320A1}"_guid, "IVectorObjectSet", 40, 53,
         {"Name 1000 gp", "Selectable 1001 gp", "ValidFrom 1002 gp", "ValidTo 1003 gp", "Epsg 1004 gp",
          "ReadVectorFile 1100 m", "Draw 401 m", "DeselectRecursive 402 m"}},
        {"IVectorObjectStyle", "{ADF446BB-D84E-4687-BBCC-F7648F8670F7}"_guid, "", 7, 72,
         {"Point_Type 201 gp",       "Point_Size 202 gp",       "Point_LineStyle 203 gp",
          "Point_LineSize 204 gp",   "Point_LineColor 205 gp",  "Point_LineColorSel 233 gp",
          "Point_FillStyle 206 gp",  "Point_FillColor 207 gp",  "Point_Bitmap 208 gp",
          "Point_BitmapFile 228 gp", "Point_OwnsBitmap 209 gp", "Line_Style 210 gp",
          "Line_Size 211 gp",        "Line_Color 212 gp",       "Line_ColorSel 234 gp",
          "Area_LineStyle 213 gp",   "Area_LineSize 214 gp",    "Area_LineColor 215 gp",
          "Area_LineColorSel 235 gp", "Area_FillStyle 216 gp",  "Area_FillColor 217 gp",
          "Area_MinPixels 218 gp",   "Area_MaxPixels 219 gp",   "Area_Bitmap 224 gp",
          "Area_BitmapFile 229 gp",  "Area_OwnsBitmap 227 gp",  "Text_FontName 220 gp",
          "Text_FontSize 221 gp",    "Text_FontColor 222 gp",   "Text_FontStyle 223 gp",
          "GetConfig 226 m",         "SetConfig 225 m",         "Assign_ 230 m",
          "Clear 231 m",             "SetDefaultValues 232 m"}},
        {"IVectorOperations", "{C3014DFE-A057-42BA-A678-578E93AB233E}"_guid, "", 7, 20,
         {"DoublePoint 1200 m", "DoubleCircle 201 m", "DoubleLine 205 m", "DoubleRect 1201 m",
          "IntersectRect 1202 m", "UnionRect 209 m", "IsEmptyRect 210 m", "PointInCircle 202 m",
          "PointInRect 208 m", "OverlapRectangles 203 m", "OverlapCircles 204 m", "IntersectsLineCircle 206 m",
          "IntersectsLineRect 207 m"}},
    };
    // Returned by reference, so the repeated Expected() calls inside the test loop don't copy the
    // table.
    return expected;
}

// The expected slots of an interface's own members: "Name id kind" per slot.
QStringList ExpectedSlots(const TExpectedInterface& e)
{
    // A row with two kinds takes two neighbouring slots with the same id: "Pos 100 gp" becomes
    // "Pos 100 g" followed by "Pos 100 p". That fixes the get before its put, as COM lays out a
    // property.
    QStringList slots;
    for (const char* row : e.Members) {
        // The split keeps empty parts, so exactly one space may stand between name, id and kinds.
        // A second space would put an empty string in the id's place and shift the kinds out of
        // parts[2].
        const QStringList parts = QString::fromLatin1(row).split(QLatin1Char(' '));
        // Each letter of the third part makes one entry. The letters are copied unchecked, so a
        // mistyped kind shows up later as a text that matches no slot.
        for (QChar kind : parts[2])
            slots << QStringLiteral("%1 %2 %3").arg(parts[0], parts[1], kind);
    }
    // The length of this list is also the number of slots the interface adds to its base.
    return slots;
}

// Writes a real table entry in the same text form as ExpectedSlots, so that the two lists compare
// directly and a failure prints readable rows instead of structures.
QString SlotText(const TDispMember& m)
{
    // Whatever is neither a method nor a get counts as a put here. A put by reference would also
    // read 'p' and could not be told from a plain one in this text.
    const char kind = m.Kind == DISPATCH_METHOD ? 'm' : m.Kind == DISPATCH_PROPERTYGET ? 'g' : 'p';
    return QStringLiteral("%1 %2 %3").arg(m.Name).arg(m.Id).arg(QLatin1Char(kind));
}

// Finds a member by exact name and kind in the interface or its bases. The kind is needed because
// a property has two entries under one name, and the case has to match, unlike in GetIDsOfNames.
const TDispMember& Member(const TDispTable& table, const char* name, uint16_t kind)
{
    // AllMembers() includes inherited entries, so a member of IVectorObject can be looked up
    // through a derived interface as well.
    for (const TDispMember* m : table.AllMembers())
        if (m->Name == QLatin1String(name) && m->Kind == kind)
            return *m;
    // Records a failure without ending the test, since ASSERT macros can't be used in a function
    // that returns a value. The name in the message tells which lookup missed.
    ADD_FAILURE() << name;
    // The function has to return a reference even on a miss. The static default entry outlives the
    // call, where a local one would dangle.
    static const TDispMember none;
    return none;
}

} // namespace

// Compares the tables row by row with Expected(). Slot order and ids are a binary contract:
// early-bound callers jump by slot and late-bound ones pass the id, so a shifted or renumbered
// member would reach the wrong function without a compile error.
TEST(StroviaTypeLib, EveryInterfaceHasItsIdsInSlotOrder)
{
    const auto interfaces = StroviaInterfaces();
    // Has to stop the test on a mismatch, because the loop indexes Expected() with the positions
    // of interfaces and would run past its end if that list were shorter.
    ASSERT_EQ(interfaces.size(), Expected().size());
    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        const TExpectedInterface& e = Expected()[i];
        const TStroviaInterface& actual = interfaces[i];
        // Adds the interface name to each failure in this pass of the loop; the bare index would
        // not say which row is wrong.
        SCOPED_TRACE(e.Name);
        EXPECT_EQ(actual.Table.Name(), QLatin1String(e.Name));
        EXPECT_EQ(actual.Table.InterfaceId(), e.Iid);
        // A root has no base table, which becomes an empty string here and so matches the "" in
        // its row.
        EXPECT_EQ(actual.Table.Base() ? actual.Table.Base()->Name() : QString(), QLatin1String(e.BaseName));
        EXPECT_EQ(actual.FirstOwnSlot(), e.FirstOwnSlot);
        EXPECT_EQ(actual.SlotCount(), e.SlotCount);
        // mid(1) drops the leading I: IVectorPoint gives "Dispatch-Schnittstelle für
        // VectorPoint-Objekt".
        EXPECT_EQ(actual.HelpString, QStringLiteral("Dispatch-Schnittstelle für %1-Objekt")
                                         .arg(QString::fromLatin1(e.Name).mid(1)));
        // Only own members are collected. Inherited ones are checked in the row of the interface
        // that declares them, and Base() above ties the two together.
        QStringList own;
        for (const TDispMember& m : actual.Table.OwnMembers())
            own << SlotText(m);
        // A list comparison, so a swap of two members fails even when their names and ids are
        // right.
        EXPECT_EQ(own, ExpectedSlots(e));
        // Compares addresses, not contents: the lookup has to return the very entry that
        // StroviaInterfaces() shows. It would fail if either of them worked on a copy of the
        // table.
        EXPECT_EQ(FindStroviaInterface(e.Iid), &actual);

        // Late binding needs one member per id and kind on the whole chain; every member
        // can be called.
        std::set<std::pair<DISPID, uint16_t>> seen;
        // The set is new for each interface, so one id may serve unrelated interfaces, as 401 does
        // for Text in IVectorText and AddByWGS in IVectorPointSet. Within one chain it may not: a
        // class derived from IVectorObjectSet can't reuse 301 for a method.
        for (const TDispMember* m : actual.Table.AllMembers()) {
            // insert() reports false when the pair is already there. Keying on the kind as well
            // lets a get and its put share an id, as ID does with 3.
            EXPECT_TRUE(seen.insert({m->Id, m->Kind}).second) << m->Name.toStdString();
            // An entry without a callable would still resolve by name and fail only when a script
            // calls it, so it is caught here.
            EXPECT_TRUE(bool(m->Invoke)) << m->Name.toStdString();
        }
    }
    // An identifier that is well known but not one of the library's own interfaces has to give
    // null, not the nearest root.
    EXPECT_EQ(FindStroviaInterface(IID_IDispatch), nullptr);
}

// Script callers may write a name in any case, and the lookup has to search the base interfaces
// too. The ids are spelled out again here, independent of Expected().
TEST(StroviaTypeLib, NamesResolveByLateBindingInAnyCase)
{
    struct Case {
        const TDispTable& Table;
        const char* Name;
        DISPID Id;
    };
    // Some names recur with different ids, so the answer depends on the table asked: AddByWGS is
    // 402 in IVectorTextSet, where Text already holds 401, but 401 in IVectorPointSet.
    const Case cases[] = {
        {IVectorLine::DispTable(), "Start_X", 204},
        {IVectorLine::DispTable(), "START_x", 204},
        {IVectorCircleSet::DispTable(), "circle", 201},
        {IVectorCircleSet::DispTable(), "Circle", 201},
        {IVectorRectSet::DispTable(), "rect", 201},
        {IVectorTextSet::DispTable(), "Text", 401},
        {IVectorTextSet::DispTable(), "AddByWGS", 402},
        {IVectorTextSet::DispTable(), "AddByLocal", 403},
        {IVectorPointSet::DispTable(), "AddByWGS", 401},
        {IVectorPolygon::DispTable(), "FindSegmentInCircle", 501},
        {IVectorPolygon::DispTable(), "Count", 50},       // from IVectorObjectSet
        {IVectorPolygon::DispTable(), "BoundingBox2", 6}, // from IVectorObject
        {IVectorList::DispTable(), "Draw", 401},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.Name);
        // Starts at 0, an id that none of the cases expects, so a call that reports success
        // without writing an id still fails the second check.
        DISPID id = 0;
        // The count 1 asks for the member name alone. GetIDsOfNames would take further names as
        // those of the member's parameters.
        EXPECT_EQ(c.Table.GetIDsOfNames(&name, 1, &id), S_OK) << c.Name;
        EXPECT_EQ(id, c.Id) << c.Name;
    }
    // The declared name keeps its lower case.
    EXPECT_EQ(Member(IVectorCircleSet::DispTable(), "circle", DISPATCH_PROPERTYGET).Id, 201);
    // Differs from the real Start_X and Start_Y only in the last letter, so a lookup by prefix or
    // similarity would be noticed.
    const QString unknown = QStringLiteral("Start_Z");
    DISPID id = 0;
    EXPECT_EQ(IVectorLine::DispTable().GetIDsOfNames(&unknown, 1, &id), DISP_E_UNKNOWNNAME);
}

// Covers the places where slot order departs from id order. Sorting the declarations by id would
// look like a harmless tidy-up but would move slots under early-bound callers.
TEST(StroviaTypeLib, OddSlotOrdersAreKept)
{
    QStringList circle;
    // Only the gets are taken, so each property appears once although it fills two slots.
    for (const TDispMember& m : IVectorCircle::DispTable().OwnMembers())
        if (m.Kind == DISPATCH_PROPERTYGET)
            circle << m.Name;
    // X to Longitude carry the ids 304 to 307 yet stand after StartAngle and EndAngle with 308 and
    // 309. Sorted by id the angles would come last.
    EXPECT_EQ(circle, QStringList({"Pos", "Pos_WGS84", "Radius", "StartAngle", "EndAngle", "X", "Y", "Latitude",
                                   "Longitude"}));

    const auto all = IVectorObject::DispTable().AllMembers();
    // BoundingBox2 has the low id 6 but is the last entry, after DrawLastPixelRect with 35. Moving
    // it next to BoundingBox would shift the slots of the members in between and after.
    EXPECT_EQ(all.back()->Name, QStringLiteral("BoundingBox2"));
    EXPECT_EQ(all.back()->Id, 6);
    // IVectorObject has 16 entries from slot 7 on, so the last one is 7 + 16 - 1 = 22, and a
    // derived interface begins at 23.
    EXPECT_EQ(7 + int(all.size()) - 1, 22); // the last slot of IVectorObject

    // Selection colours next to their plain colours.
    QStringList style;
    // "Color" also matches the names ending in ColorSel, which is what puts both colours of a pair
    // into the list. The comparison with gets again keeps the puts from doubling them.
    for (const TDispMember& m : IVectorObjectStyle::DispTable().OwnMembers())
        if (m.Kind == DISPATCH_PROPERTYGET && m.Name.contains(QLatin1String("Color")))
            style << QStringLiteral("%1=%2").arg(m.Name).arg(m.Id);
    // The selection colours hold the ids 233 to 235, far from their neighbours, so the list would
    // come out differently if it were ordered by id. The fill colours and the font colour have no
    // selection partner.
    EXPECT_EQ(style, QStringList({"Point_LineColor=205", "Point_LineColorSel=233", "Point_FillColor=207",
                                  "Line_Color=212", "Line_ColorSel=234", "Area_LineColor=215",
                                  "Area_LineColorSel=235", "Area_FillColor=217", "Text_FontColor=222"}));
}

// Checks what a late-bound call needs besides the id: result type, parameter types, direction
// flags and names. A wrong type here would make the dispatcher convert arguments to something the
// method does not take.
TEST(StroviaTypeLib, ParametersAndValueTypes)
{
    // This one is checked in full because it mixes a result, two inputs and an output. The return
    // value is a number, and the object found comes back through the last parameter.
    const TDispMember& find = Member(IVectorObjectSet::DispTable(), "FindVectorObject", DISPATCH_METHOD);
    EXPECT_EQ(find.ResultType, VT_I4);
    // Has to stop the test on a mismatch, since the lines below index the three parameters
    // directly.
    ASSERT_EQ(find.Params.size(), 3u);
    EXPECT_EQ(find.Params[0].Name, QStringLiteral("ID"));
    EXPECT_EQ(find.Params[0].Type, VT_I4);
    EXPECT_EQ(find.Params[0].Flags, PARAMFLAG_FIN);
    EXPECT_EQ(find.Params[1].Name, QStringLiteral("recursive"));
    EXPECT_EQ(find.Params[1].Type, VT_BOOL);
    EXPECT_EQ(find.Params[2].Name, QStringLiteral("obj"));
    EXPECT_EQ(find.Params[2].Type, VT_DISPATCH);
    // Marked as output only: the caller's value isn't read, so a late-bound caller has to pass a
    // variable by reference to get the object.
    EXPECT_EQ(find.Params[2].Flags, PARAMFLAG_FOUT);

    struct Case {
        const TDispTable& Table;
        const char* Name;
        uint16_t Kind;
        // VT_EMPTY stands for no result; the puts and the methods without a return value have it.
        VARTYPE Result;
        // For a put the new value is the last entry, after any index: Attribute has {VT_BSTR,
        // VT_VARIANT}, the attribute's name and then its value.
        std::vector<VARTYPE> Params;
    };
    // The type under which records of doubles travel, such as rectangles and circles. It tells
    // nothing about the length, so a circle and a rectangle look alike here and the size is only
    // checked when a call unpacks the array.
    const VARTYPE doubles = VT_ARRAY | VT_R8;
    // One sample for each way of passing a value, not the full set of members. Angle appears as
    // get and as put because its unsigned type has to agree in both directions. AttributeDef
    // answers an array of variants, since the fields of that record don't share one type.
    const Case cases[] = {
        {IVectorObject::DispTable(), "VectorType", DISPATCH_PROPERTYGET, VT_I4, {}},
        {IVectorObject::DispTable(), "BoundingBox", DISPATCH_PROPERTYGET, doubles, {}},
        {IVectorObject::DispTable(), "DrawLastPixelRect", DISPATCH_PROPERTYGET, VT_ARRAY | VT_I4, {}},
        {IVectorObject::DispTable(), "DrawStyle", DISPATCH_PROPERTYGET, VT_DISPATCH, {}},
        {IVectorObject::DispTable(), "Attribute", DISPATCH_PROPERTYPUT, VT_EMPTY, {VT_BSTR, VT_VARIANT}},
        {IVectorObject::DispTable(), "DrawVisible", DISPATCH_PROPERTYPUT, VT_EMPTY, {VT_BOOL}},
        {IVectorObjectSet::DispTable(), "AttributeDef", DISPATCH_PROPERTYGET, VT_ARRAY | VT_VARIANT, {VT_I4}},
        {IVectorObjectSet::DispTable(), "FindObjectsInCircle", DISPATCH_METHOD, VT_VARIANT,
         {doubles, VT_BOOL, VT_I4, VT_I4}},
        {IVectorObjectSet::DispTable(), "Insert", DISPATCH_METHOD, VT_DISPATCH, {VT_I4, VT_DISPATCH}},
        {IVectorText::DispTable(), "Angle", DISPATCH_PROPERTYGET, VT_UINT, {}},
        {IVectorText::DispTable(), "Angle", DISPATCH_PROPERTYPUT, VT_EMPTY, {VT_UINT}},
        {IVectorList::DispTable(), "ValidFrom", DISPATCH_PROPERTYGET, VT_DATE, {}},
        {IVectorList::DispTable(), "ReadVectorFile", DISPATCH_METHOD, VT_EMPTY,
         {VT_BSTR, VT_INT, VT_R8, VT_R8, VT_R8}},
        {IVectorList::DispTable(), "Draw", DISPATCH_METHOD, VT_EMPTY,
         {doubles, VT_I8, VT_ARRAY | VT_I4, VT_I4, VT_DISPATCH}},
        {IVectorObjectStyle::DispTable(), "Point_Type", DISPATCH_PROPERTYGET, VT_I4, {}},
        {IVectorObjectStyle::DispTable(), "Point_Size", DISPATCH_PROPERTYGET, VT_INT, {}},
        {IVectorObjectStyle::DispTable(), "Point_LineColor", DISPATCH_PROPERTYGET, VT_I4, {}},
        {IVectorObjectStyle::DispTable(), "Area_FillStyle", DISPATCH_PROPERTYPUT, VT_EMPTY, {VT_INT}},
        {IVectorObjectStyle::DispTable(), "Point_Bitmap", DISPATCH_PROPERTYGET, VT_I8, {}},
        {IVectorOperations::DispTable(), "IntersectRect", DISPATCH_METHOD, VT_BOOL, {doubles, doubles, doubles}},
    };
    // Member() takes the kind as well, so a case can address the get and the put of one property
    // separately.
    for (const Case& c : cases) {
        const TDispMember& m = Member(c.Table, c.Name, c.Kind);
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(m.ResultType, c.Result);
        std::vector<VARTYPE> params;
        // Reduces the parameters to their types so that the lists compare in one step; a missing
        // or extra parameter fails as well as a wrong type.
        for (const TDispParam& p : m.Params)
            params.push_back(p.Type);
        EXPECT_EQ(params, c.Params);
    }
    // A put's value has no name.
    EXPECT_TRUE(Member(IVectorObject::DispTable(), "Attribute", DISPATCH_PROPERTYPUT).Params[1].Name.isEmpty());
    // The index of an indexed property does have a name, which distinguishes it from the value
    // behind it.
    EXPECT_EQ(Member(IVectorObject::DispTable(), "Attribute", DISPATCH_PROPERTYPUT).Params[0].Name,
              QStringLiteral("index"));
    // The type list above shows three equal arrays for IntersectRect. Only this flag tells that
    // the third one is the result and not an input.
    EXPECT_EQ(Member(IVectorOperations::DispTable(), "IntersectRect", DISPATCH_METHOD).Params[2].Flags,
              PARAMFLAG_FOUT);
}

// Pairs the classes with their expected entries by index, like the interfaces, while the types are
// compared by name. Class ids, ProgIDs and enumeration values are stored by clients, so they have
// to stay as they are.
TEST(StroviaTypeLib, ClassesEnumerationsAndRecords)
{
    struct Class {
        const char* Name;
        Guid ClassId;
        // Compared as an ordered list: the default interface and then its bases up to the root.
        // VectorPolygon therefore names five, while a class whose interface is a root names just
        // one.
        std::vector<Guid> Interfaces; // the default first, then what it also answers
    };
    // A new class goes in at the position StroviaCoClasses() gives it, and its interface list has
    // to follow the inheritance chain, or the comparison by index fails for it.
    const Class classes[] = {
        {"VectorPoint", "{F1276D4C-060C-11D7-B437-00104B59AEE9}"_guid, {IID_IVectorPoint, IID_IVectorObject}},
        {"VectorText", "{992A1686-FFFC-4446-9067-BDCC69E81D45}"_guid,
         {IID_IVectorText, IID_IVectorPoint, IID_IVectorObject}},
        {"VectorLine", "{CC2BE993-068B-11D7-B438-00104B59AEE9}"_guid, {IID_IVectorLine, IID_IVectorObject}},
        {"VectorCircle", "{840E4995-330F-4AD9-A710-EC8984D37503}"_guid, {IID_IVectorCircle, IID_IVectorObject}},
        {"VectorRect", "{EDB95BBC-2401-426F-98C4-C4369E2993A5}"_guid, {IID_IVectorRect, IID_IVectorObject}},
        {"VectorPointSet", "{F1276D50-060C-11D7-B437-00104B59AEE9}"_guid,
         {IID_IVectorPointSet, IID_IVectorObjectSet, IID_IVectorObject}},
        {"VectorPolyLine", "{CC2BE99B-068B-11D7-B438-00104B59AEE9}"_guid,
         {IID_IVectorPolyLine, IID_IVectorPointSet, IID_IVectorObjectSet, IID_IVectorObject}},
        {"VectorPolygon", "{CC2BE9A3-068B-11D7-B438-00104B59AEE9}"_guid,
         {IID_IVectorPolygon, IID_IVectorPolyLine, IID_IVectorPointSet, IID_IVectorObjectSet, IID_IVectorObject}},
        {"VectorTextSet", "{17AFB996-3BF3-4DE9-970B-F32A1905B368}"_guid,
         {IID_IVectorTextSet, IID_IVectorObjectSet, IID_IVectorObject}},
        {"VectorLineSet", "{CC2BE997-068B-11D7-B438-00104B59AEE9}"_guid,
         {IID_IVectorLineSet, IID_IVectorObjectSet, IID_IVectorObject}},
        {"VectorCircleSet", "{860F336B-937D-4E29-BDB5-9BE3F973194E}"_guid,
         {IID_IVectorCircleSet, IID_IVectorObjectSet, IID_IVectorObject}},
        {"VectorRectSet", "{5BD40774-73E8-4917-8FA2-9FA8C18B9B93}"_guid,
         {IID_IVectorRectSet, IID_IVectorObjectSet, IID_IVectorObject}},
        {"VectorPolyLineSet", "{CC2BE99F-068B-11D7-B438-00104B59AEE9}"_guid,
         {IID_IVectorPolyLineSet, IID_IVectorObjectSet, IID_IVectorObject}},
        {"VectorPolygonSet", "{CC2BE9A7-068B-11D7-B438-00104B59AEE9}"_guid,
         {IID_IVectorPolygonSet, IID_IVectorObjectSet, IID_IVectorObject}},
        {"VectorPath", "{C71C52E5-7B71-4DEB-8B97-C1460E79CCFF}"_guid,
         {IID_IVectorPath, IID_IVectorObjectSet, IID_IVectorObject}},
        {"VectorPathSet", "{A0EFC23D-4B13-46D3-B1BF-865EFB7CA350}"_guid,
         {IID_IVectorPathSet, IID_IVectorObjectSet, IID_IVectorObject}},
        {"VectorList", "{AD2E4D47-8DB2-453B-8E6C-CF879CDBFE79}"_guid,
         {IID_IVectorList, IID_IVectorObjectSet, IID_IVectorObject}},
        {"VectorObjectStyle", "{1575F63C-4291-4904-ACE1-ED1E1E9DE223}"_guid, {IID_IVectorObjectStyle}},
        {"VectorOperations", "{8C577719-1071-405C-8358-D17D2D35F5E7}"_guid, {IID_IVectorOperations}},
    };
    const auto coclasses = StroviaCoClasses();
    // Guards the indexing in both directions, as the loop reads both lists with the same index.
    ASSERT_EQ(coclasses.size(), std::size(classes));
    for (std::size_t i = 0; i < coclasses.size(); ++i) {
        const TStroviaCoClass& c = coclasses[i];
        SCOPED_TRACE(classes[i].Name);
        EXPECT_EQ(c.Name, QLatin1String(classes[i].Name));
        EXPECT_EQ(c.ClassId, classes[i].ClassId);
        EXPECT_EQ(c.Interfaces(), classes[i].Interfaces);
        // The registration data is derived from the class entry, so the id is checked here once
        // more to show that it carries over.
        const TComClassInfo info = c.ClassInfo();
        EXPECT_EQ(info.ClassId, classes[i].ClassId);
        // The name clients create objects by is built from the class name: VectorPoint becomes
        // "Strovia.VectorPoint".
        EXPECT_EQ(info.ProgId, QStringLiteral("Strovia.") + QLatin1String(classes[i].Name));
        EXPECT_EQ(info.Description, QLatin1String(classes[i].Name) + QStringLiteral(" Objekt"));
        // The threading model is the same for each class of the library, as are instancing, type
        // library id and version below.
        EXPECT_EQ(info.ThreadingModel, TThreadingModel::tmApartment);
        EXPECT_EQ(info.Instancing, TClassInstancing::ciMultiInstance);
        EXPECT_EQ(info.TypeLibId, "{F1276D41-060C-11D7-B437-00104B59AEE9}"_guid);
        EXPECT_EQ(info.TypeLibVersion, QStringLiteral("1.1"));
    }
    EXPECT_EQ(StroviaLocale, 1033u);
    EXPECT_STREQ(SStroviaHelpString, "Strovia Bibliothek");

    // A map, so the order in which StroviaTypes() lists its entries doesn't matter here. A
    // missing, extra or renamed type still makes the maps differ.
    const std::map<QString, Guid> types = {
        {"TVectorType", "{CC2BE9A9-068B-11D7-B438-00104B59AEE9}"_guid},
        {"TVectorObjectPointType", "{5CDA9D2E-EABA-4BF2-B3CC-32E7C66863E2}"_guid},
        {"TVectorObjectFontStyle", "{5E49B7E8-1693-4735-B899-9B39ABF2F108}"_guid},
        {"TVOSDefaultSet", "{53FFA788-7234-40F7-AD75-ACD6DE706C8F}"_guid},
        {"TDoublePoint", "{EE206400-06B4-11D7-B438-00104B59AEE9}"_guid},
        {"TDoubleRect", "{CC2BE9AA-068B-11D7-B438-00104B59AEE9}"_guid},
        {"TDoubleCircle", "{A98A1B1C-75D8-4A04-9BAE-E26ECB045490}"_guid},
        {"TDoubleLine", "{A11BCE31-D20A-4DFB-9FB3-F5307AA17A37}"_guid},
        {"TVectorAttrDef", "{CC2BE9AF-068B-11D7-B438-00104B59AEE9}"_guid},
        {"TPixelRect", "{D9ACECA2-57B0-46DC-84C5-B750E77FDCDE}"_guid},
        {"TIntegerRect", "{BB97F13E-95DF-4F5E-A3DA-90E789AD2499}"_guid},
        {"PVectorAttrDef", "{B13B2C41-06CD-11D7-B438-00104B59AEE9}"_guid},
    };
    std::map<QString, Guid> actual;
    // Assignment by name means that a second entry with the same name would replace the first, so
    // duplicates show only through a wrong id.
    for (const TStroviaTypeInfo& t : StroviaTypes())
        actual[t.Name] = t.TypeId;
    EXPECT_EQ(actual, types);

    // Set kinds are vecSetFlag plus a small number, so one bit test tells a set from a single
    // element. For five kinds the set's number is the element's plus one with the flag: vecCircle
    // 10 gives 32768 + 11 = 32779. vecPathSet breaks that pattern with 32800 against vecPath's
    // 32784. The font styles are single bits and can be combined: bold and italic make 3.
    const std::pair<int32_t, int32_t> values[] = {
        {vecPoint, 1},          {vecLine, 3},         {vecCircle, 10},         {vecText, 12},
        {vecRect, 14},          {vecSetFlag, 32768},  {vecPointSet, 32770},    {vecLineSet, 32772},
        {vecPolyLine, 32773},   {vecPolyLineSet, 32774}, {vecPolygon, 32775},  {vecPolygonSet, 32776},
        {vecList, 32777},       {vecCircleSet, 32779}, {vecTextSet, 32781},    {vecRectSet, 32783},
        {vecPath, 32784},       {vecPathSet, 32800},  {vptCircle, 0},          {vptSquare, 1},
        {vptBitmap, 2},         {vfsBold, 1},         {vfsItalic, 2},          {vfsUnderline, 4},
        {vfsStrikeOut, 8},      {vosStandard, 0},     {vosDXF, 1},
    };
    for (const auto& [value, expected] : values)
        EXPECT_EQ(value, expected);
}

// Records cross late binding as arrays of their fields, both ways, out parameters too.
namespace {

// Implements the interface by handing each call to the free geometry function of the same name, so
// the test below exercises the conversion done by TAutoObject rather than logic of its own.
class TTestOperations : public TAutoObject<IVectorOperations> {
public:
    // The leading :: is needed here and in the methods below. Inside the class the plain name
    // means the member, which would call itself without end.
    TDoublePoint DoublePoint(double X, double Y) override { return ::DoublePoint(X, Y); }
    TDoubleCircle DoubleCircle(double X, double Y, double R) override { return ::DoubleCircle(X, Y, R); }
    TDoubleLine DoubleLine(double xa, double ya, double xb, double yb) override { return ::DoubleLine(xa, ya, xb, yb); }
    TDoubleRect DoubleRect(double Left, double Top, double Right, double Bottom) override
    {
        return ::DoubleRect(Left, Top, Right, Bottom);
    }
    // dest is written through the reference, and the dispatcher has to carry it back into the
    // caller's variable after the call.
    bool IntersectRect(const TDoubleRect& r1, const TDoubleRect& r2, TDoubleRect& dest) override
    {
        return ::IntersectRect(r1, r2, dest);
    }
    TDoubleRect UnionRect(const TDoubleRect& r1, const TDoubleRect& r2) override { return ::UnionRect(r1, r2); }
    bool IsEmptyRect(const TDoubleRect& r) override { return ::IsEmptyRect(r); }
    bool PointInCircle(const TDoublePoint& p, const TDoubleCircle& c) override { return ::PointInCircle(p, c); }
    bool PointInRect(const TDoublePoint& p, const TDoubleRect& r) override { return ::PointInRect(p, r); }
    bool OverlapRectangles(const TDoubleRect& r1, const TDoubleRect& r2) override
    {
        return ::OverlapRectangles(r1, r2);
    }
    bool OverlapCircles(const TDoubleCircle& c1, const TDoubleCircle& c2) override { return ::OverlapCircles(c1, c2); }
    bool IntersectsLineCircle(const TDoubleLine& l, const TDoubleCircle& c) override
    {
        return ::IntersectsLineCircle(l, c);
    }
    bool IntersectsLineRect(const TDoubleLine& l, const TDoubleRect& r) override { return ::IntersectsLineRect(l, r); }
};

} // namespace

// Goes through IDispatch alone, by name and with Variants, as a script would. The inputs have
// distinct field values where a swapped order could otherwise go unnoticed.
TEST(StroviaTypeLib, RecordsCrossLateBinding)
{
    ComPtr<IDispatch> ops(new TTestOperations);

    EXPECT_EQ(DispIdOfName(ops.Get(), QStringLiteral("doublecircle")), 201);
    const Variant circle = OleCall(ops.Get(), QStringLiteral("DoubleCircle"), {Variant(1.0), Variant(2.0), Variant(3.0)});
    // The array type is settled before unpacking, so a wrong result stops here rather than as an
    // error in RecordFromVariant.
    ASSERT_EQ(circle.VarType(), VT_ARRAY | VT_R8);
    TDoubleCircle c;
    RecordFromVariant(circle, c);
    EXPECT_EQ(c, (TDoubleCircle{1, 2, 3}));

    // Starts empty: the call itself has to put an array of the right type and size into it.
    Variant dest;
    // Fields run left, top, right, bottom, with top the larger y. The overlap is left max(0, 10) =
    // 10, top min(10, 20) = 10, right min(10, 20) = 10, bottom max(0, 10) = 10: a single point.
    // Rectangles that merely touch count as a hit.
    const Variant hit = OleCall(ops.Get(), QStringLiteral("IntersectRect"),
                                {RecordToVariant(TDoubleRect{0, 10, 10, 0}), RecordToVariant(TDoubleRect{10, 20, 20, 10}),
                                 Variant::ByRef(&dest)});
    EXPECT_TRUE(hit.AsBoolean());
    TDoubleRect d;
    RecordFromVariant(dest, d);
    EXPECT_EQ(d, (TDoubleRect{10, 10, 10, 10}));

    // A record given in another element type converts; one of the wrong size does not.
    SafeArray ints = SafeArray::Create1(VT_I4, 5, 7); // lower bound 5
    // Elements are addressed by the array's own bounds 5 to 7, not from 0. The conversion has to
    // start at the lower bound too, or it would read the wrong elements.
    ints.Put({5}, Variant(int32_t(0)));
    ints.Put({6}, Variant(int32_t(0)));
    ints.Put({7}, Variant(int32_t(5)));
    // The integers 0, 0, 5 become a circle of radius 5 around the origin. The point (3, 4) lies
    // exactly 5 away, so this also shows that the edge belongs to the circle.
    EXPECT_TRUE(OleCall(ops.Get(), QStringLiteral("PointInCircle"),
                        {RecordToVariant(TDoublePoint{3, 4}), Variant(ints)})
                    .AsBoolean());
    // A point brings two numbers where a rectangle needs four. The call has to fail instead of
    // filling the rest with zeros.
    EXPECT_THROW(OleCall(ops.Get(), QStringLiteral("IsEmptyRect"), {RecordToVariant(TDoublePoint{0, 0})}),
                 EOleSysError);
    // Caught by hand because EXPECT_THROW checks only the type of the exception, and here the
    // error code matters: a plain number in place of an array is a type mismatch.
    try {
        OleCall(ops.Get(), QStringLiteral("IsEmptyRect"), {Variant(1.0)});
        // Reached only if the call returns normally; without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE();
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode(), DISP_E_TYPEMISMATCH);
    }

    // This record mixes a string with numbers, so it can't travel as an array of doubles. The
    // round trip shows that each field returns with its own type.
    TVectorAttrDef def{QStringLiteral("NAME"), VT_BSTR, 20, 0};
    TVectorAttrDef back;
    RecordFromVariant(RecordToVariant(def), back);
    EXPECT_EQ(back, def);
    // Four different values, so that two exchanged fields would not compare equal.
    TPixelRect pixels;
    RecordFromVariant(RecordToVariant(TPixelRect{1, 2, 3, 4}), pixels);
    EXPECT_EQ(pixels, (TPixelRect{1, 2, 3, 4}));
}
