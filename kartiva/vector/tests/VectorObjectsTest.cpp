// The element tree: boxes, identifiers, attributes, update brackets, WGS84 caches, scaling.

#include "kartiva/vector/VectorList.h"
#include "kartiva/vector/VectorObjects.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A list whose local units are thousandths of a degree, shifted by Offset degrees of
// longitude; counts its conversions.
class TTestList : public TVectorListImpl {
public:
    // The results come latitude first although x carries the longitude, so the two are easily
    // swapped. With Scale 1000 and Offset 0, x 12400 and y 51300 give longitude 12.4 and latitude
    // 51.3.
    void LocalToWGS84(double x, double y, double& latitude, double& longitude) const override
    {
        // Counting here lets a test tell a cached position from a converted one.
        ++toWGS84;
        longitude = x / Scale + Offset;
        latitude = y / Scale;
    }
    void WGS84ToLocal(double latitude, double longitude, double& x, double& y) const override
    {
        ++toLocal;
        x = (longitude - Offset) * Scale;
        y = latitude * Scale;
    }
    double Scale = 1000;
    double Offset = 0;
    mutable int toWGS84 = 0;
    mutable int toLocal = 0;
};

// The failure of fn must be the model's OLE error: the message, code -1, no source.
void ExpectVectorError(const std::function<void()>& fn, const char* message)
{
    try {
        fn();
        ADD_FAILURE() << "no error, expected " << message;
    } catch (const EOleException& e) {
        EXPECT_EQ(e.Message(), QString::fromLatin1(message));
        EXPECT_EQ(e.ErrorCode(), -1);
        EXPECT_TRUE(e.Source().isEmpty());
    }
}

void ExpectListError(const std::function<void()>& fn, const QString& message)
{
    try {
        fn();
        ADD_FAILURE() << "no error, expected " << message.toStdString();
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), message);
    }
}

// The set takes ownership, and the returned pointer may be used as long as the set keeps the
// child. The static_cast relies on Add handing back the very object it was given.
template <class T, class... A>
T* AddTo(TVectorObjectSetImpl& set, A&&... args)
{
    return static_cast<T*>(set.Add(std::make_unique<T>(std::forward<A>(args)...)));
}

} // namespace

TEST(VectorObjects, BoxesByKind)
{
    TVectorPointSetImpl set;
    EXPECT_EQ(set.BoundingBox(), VectorEmptyBox);
    EXPECT_EQ(set.BoundingBox2(), VectorEmptyBox);
    // The order is left, top, right, bottom, with top the larger y. The empty box is inside out,
    // so a union that takes the smaller left and bottom and the larger top and right yields the
    // other box unchanged.
    EXPECT_EQ(VectorEmptyBox, (TDoubleRect{2147483647.0, -2147483647.0, -2147483647.0, 2147483647.0}));

    AddTo<TVectorPointImpl>(set, 10.0, 20.0);
    EXPECT_EQ(set.BoundingBox(), (TDoubleRect{10, 20, 11, 19}));
    EXPECT_EQ(set.BoundingBox2(), (TDoubleRect{10, 20, 11, 19}));

    struct Case {
        std::function<std::unique_ptr<TVectorObjectImpl>()> Make;
        TDoubleRect Box;
        TDoubleRect Box2;
    };
    // The rectangle boxes fit half the size, cut to a whole number, on both sides of the position,
    // then moved by one: width 5 at x 0 gives 0 - 2 + 1 = -1 and 0 + 2 + 1 = 3, height 3 gives 0 +
    // 1 + 1 = 2 and 0 - 1 + 1 = 0. A circle spans its centre plus and minus the radius. The second
    // box of a rectangle or circle is the one-unit box at its position, while a line has the same
    // box twice.
    const Case cases[] = {
        {[] { return std::make_unique<TVectorTextImpl>(3, 4, 90, QStringLiteral("x")); }, {3, 4, 4, 3}, {3, 4, 4, 3}},
        {[] { return std::make_unique<TVectorRectImpl>(0, 0, 5, 3); }, {-1, 2, 3, 0}, {0, 0, 1, -1}},
        {[] { return std::make_unique<TVectorRectImpl>(10, 10, 0, 0); }, {11, 11, 11, 11}, {10, 10, 11, 9}},
        {[] { return std::make_unique<TVectorCircleImpl>(5, 5, 2); }, {3, 7, 7, 3}, {5, 5, 6, 4}},
        // Start right of and above Stop; then left of and below.
        {[] { return std::make_unique<TVectorLineImpl>(TDoublePoint{4, 9}, TDoublePoint{1, 2}); }, {1, 9, 4, 2},
         {1, 9, 4, 2}},
        {[] { return std::make_unique<TVectorLineImpl>(TDoublePoint{1, 2}, TDoublePoint{4, 9}); }, {1, 9, 4, 2},
         {1, 9, 4, 2}},
    };
    for (const Case& c : cases) {
        auto object = c.Make();
        EXPECT_EQ(object->BoundingBox(), c.Box);
        EXPECT_EQ(object->BoundingBox2(), c.Box2);
    }

    // A set's second box is the union of its children's second boxes.
    TVectorPathImpl path;
    AddTo<TVectorCircleImpl>(path, 0.0, 0.0, 10.0);
    AddTo<TVectorPointImpl>(path, 3.0, 3.0);
    // The point's box {3, 3, 4, 2} lies inside the circle's, so the first union equals the
    // circle's box. The second boxes are {0, 0, 1, -1} and {3, 3, 4, 2}, which join to {0, 3, 4,
    // -1}.
    EXPECT_EQ(path.BoundingBox(), (TDoubleRect{-10, 10, 10, -10}));
    EXPECT_EQ(path.BoundingBox2(), (TDoubleRect{0, 3, 4, -1}));
}

TEST(VectorObjects, SizesAndAnglesAreHeldInRange)
{
    TVectorCircleImpl circle;
    EXPECT_EQ(circle.StartAngle(), 0);
    EXPECT_EQ(circle.EndAngle(), 360);
    // Out-of-range values are pulled to the nearest bound without an error: a radius of -2 becomes
    // 0, an end angle of 400 becomes 360. Fractions inside the range survive, as 45.5 shows.
    circle.SetRadius(-2);
    EXPECT_EQ(circle.Radius(), 0);
    circle.SetEndAngle(400);
    EXPECT_EQ(circle.EndAngle(), 360);
    circle.SetStartAngle(-5);
    EXPECT_EQ(circle.StartAngle(), 0);
    circle.SetStartAngle(45.5);
    EXPECT_EQ(circle.StartAngle(), 45.5);

    TVectorRectImpl rect;
    rect.SetWidth(-1);
    rect.SetHeight(-0.5);
    EXPECT_EQ(rect.Width(), 0);
    EXPECT_EQ(rect.Height(), 0);
}

TEST(VectorObjects, IdentifiersComeFromTheRootInTheOrderAsked)
{
    TVectorListImpl list;
    auto* polyline = AddTo<TVectorPolyLineImpl>(list);
    auto* a = AddTo<TVectorPointImpl>(*polyline, 0.0, 0.0);
    auto* b = AddTo<TVectorPointImpl>(list, 1.0, 1.0);
    // StoredID looks without assigning; GetID would hand out an identifier and spoil this check.
    EXPECT_EQ(a->StoredID(), VectorIDUnassigned);
    // b asks first and gets 1 although a was added earlier; a, one level deeper, gets 2 from the
    // same counter. Asking b again returns the stored 1 and does not advance the counter.
    EXPECT_EQ(b->GetID(), 1);
    EXPECT_EQ(a->GetID(), 2);
    EXPECT_EQ(b->GetID(), 1);
    EXPECT_EQ(list.LastID(), 2);

    // A put is stored as given, without a check.
    a->SetID(1);
    // a and b now share identifier 1, so code must not take identifiers to be unique. The counter
    // is unaffected, and the next object asked gets 3.
    EXPECT_EQ(a->GetID(), 1);

    // A nested list asks its owner.
    auto* layer = AddTo<TVectorListImpl>(list);
    auto* c = AddTo<TVectorPointImpl>(*layer, 0.0, 0.0);
    EXPECT_EQ(c->GetID(), 3);
    EXPECT_EQ(layer->LastID(), 0);

    // Without a root there is no counter: 0.
    TVectorPointImpl alone;
    EXPECT_EQ(alone.GetID(), 0);
}

TEST(VectorObjects, AttributesByNameWithoutCase)
{
    TVectorListImpl list;
    list.SetAttributeDefs({{QStringLiteral("name"), VT_BSTR, 20, 0}, {QStringLiteral("Small"), VT_I2, 4, 0}});
    auto* point = AddTo<TVectorPointImpl>(list, 0.0, 0.0);
    auto* set = AddTo<TVectorLineSetImpl>(list);
    auto* line = AddTo<TVectorLineImpl>(*set);

    EXPECT_TRUE(point->GetAttribute(QStringLiteral("NAME")).IsEmpty());
    point->SetAttribute(QStringLiteral("name"), Variant(QStringLiteral("Brücke")));
    EXPECT_EQ(point->GetAttribute(QStringLiteral("NAME")), Variant(QStringLiteral("Brücke")));
    EXPECT_EQ(point->GetAttribute(QStringLiteral("Name")), Variant(QStringLiteral("Brücke")));
    // Through a plain set the definitions come from the list.
    line->SetAttribute(QStringLiteral("NAME"), Variant(QStringLiteral("Weg")));
    EXPECT_EQ(line->GetAttribute(QStringLiteral("name")), Variant(QStringLiteral("Weg")));

    // A 16-bit integer takes a byte but not a 32-bit integer; the value stays.
    point->SetAttribute(QStringLiteral("small"), Variant(uint8_t(7)));
    EXPECT_EQ(point->GetAttribute(QStringLiteral("SMALL")), Variant(uint8_t(7)));
    // The type is checked before anything is stored, so a refused put leaves the byte 7 in place.
    // It is the type that counts, even though this 7 would fit into 16 bits.
    ExpectVectorError([&] { point->SetAttribute(QStringLiteral("small"), Variant(int32_t(7))); }, "Unvalid data type");
    EXPECT_EQ(point->GetAttribute(QStringLiteral("SMALL")), Variant(uint8_t(7)));
    ExpectVectorError([&] { point->SetAttribute(QStringLiteral("height"), Variant(1.0)); },
                      "is not defined for this vector object");

    // Unassigned removes the value.
    point->SetAttribute(QStringLiteral("Name"), Variant());
    EXPECT_TRUE(point->GetAttribute(QStringLiteral("NAME")).IsEmpty());

    // Outside a tree with attributes.
    TVectorPointImpl alone;
    ExpectVectorError([&] { alone.GetAttribute(QStringLiteral("NAME")); }, "Vector objects does not support attributes");
    ExpectVectorError([&] { alone.SetAttribute(QStringLiteral("NAME"), Variant(1)); },
                      "Vector objects does not support attributes");
    TVectorPointSetImpl plain;
    auto* inPlain = AddTo<TVectorPointImpl>(plain);
    ExpectVectorError([&] { inPlain->GetAttribute(QStringLiteral("NAME")); },
                      "Vector objects does not support attributes");
    EXPECT_FALSE(plain.SupportsAttributes());
    EXPECT_EQ(plain.AttributeDefCount(), 0);
    ExpectVectorError([&] { plain.AttributeDef(0); }, "Vector objects does not support attributes");

    // Definitions: a copy by index; outside them the list's own error; a list without any
    // and without owner answers "Index out of range".
    EXPECT_EQ(set->AttributeDefCount(), 2);
    EXPECT_EQ(set->AttributeDef(1), (TVectorAttrDef{QStringLiteral("SMALL"), VT_I2, 4, 0}));
    ExpectListError([&] { list.AttributeDef(2); }, QStringLiteral("List index out of bounds (2)"));
    TVectorListImpl bare;
    auto* inBare = AddTo<TVectorPointImpl>(bare);
    // A list counts as supporting attributes even without definitions. That is why the error here
    // is about the index, and why a put on its child gives the same message instead of the one
    // about an undefined name.
    EXPECT_TRUE(bare.SupportsAttributes());
    EXPECT_EQ(bare.AttributeDefCount(), 0);
    ExpectListError([&] { bare.AttributeDef(0); }, QStringLiteral("Index out of range"));
    ExpectListError([&] { inBare->SetAttribute(QStringLiteral("NAME"), Variant(1)); },
                    QStringLiteral("Index out of range"));
}

TEST(VectorObjects, SetAttributesCountsWhatChanged)
{
    TVectorListImpl list;
    list.SetAttributeDefs({{QStringLiteral("KIND"), VT_I4, 0, 0}});
    auto* a = AddTo<TVectorPointImpl>(list);
    auto* b = AddTo<TVectorPointImpl>(list);
    auto* set = AddTo<TVectorPointSetImpl>(list);
    auto* c = AddTo<TVectorPointImpl>(*set);
    b->SetAttribute(QStringLiteral("KIND"), Variant(int32_t(5)));

    // a and the set change; b already holds 5; c is not reached.
    EXPECT_EQ(list.SetAttributes(QStringLiteral("kind"), Variant(int32_t(5)), false), 2);
    EXPECT_EQ(a->GetAttribute(QStringLiteral("KIND")), Variant(int32_t(5)));
    EXPECT_EQ(set->GetAttribute(QStringLiteral("KIND")), Variant(int32_t(5)));
    EXPECT_TRUE(c->GetAttribute(QStringLiteral("KIND")).IsEmpty());
    // With true the call also goes into nested sets. The direct children hold the value by now, so
    // c alone is changed and counted, and the repeat returns 0.
    EXPECT_EQ(list.SetAttributes(QStringLiteral("KIND"), Variant(int32_t(5)), true), 1); // c
    EXPECT_EQ(list.SetAttributes(QStringLiteral("KIND"), Variant(int32_t(5)), true), 0);
    // A value of another variant type counts as different.
    EXPECT_EQ(list.SetAttributes(QStringLiteral("KIND"), Variant(int16_t(5)), false), 3);
}

TEST(VectorObjects, IsVarTypeCompatibleTable)
{
    // Types without a row below are tried as well: 14, 16, 18, 19 and 21 accept nothing, not even
    // themselves.
    const std::vector<int32_t> types = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19,
                                        20, 21, 72, 256, 257, 4095};
    // The key is the attribute's type, the set holds the value types it takes. The relation is not
    // symmetric: 3 takes 2, but 2 does not take 3. Except for 0 itself, a type with a row also
    // takes 0 and 1, empty and null; 8, 72 and 256 take one another.
    const std::map<int32_t, std::set<int32_t>> accepted = {
        {0, {0}},
        {1, {0, 1}},
        {2, {0, 1, 2, 17}},
        {3, {0, 1, 2, 3, 17}},
        {4, {0, 1, 2, 3, 4}},
        {5, {0, 1, 2, 3, 4, 5}},
        {6, {0, 1, 6}},
        {7, {0, 1, 7}},
        {8, {0, 1, 8, 72, 256}},
        {9, {0, 1, 9}},
        {10, {0, 1, 10}},
        {11, {0, 1, 11}},
        {12, {0, 1, 12}},
        {13, {0, 1, 13}},
        {17, {0, 1, 17}},
        {20, {0, 1, 2, 3, 17, 20}},
        {72, {0, 1, 8, 72, 256}},
        {256, {0, 1, 8, 72, 256}},
        {257, {0, 1, 257}},
        {4095, {0, 1, 4095}},
    };
    for (int32_t datatype : types) {
        const auto row = accepted.find(datatype);
        for (int32_t value : types) {
            const bool expected = row != accepted.end() && row->second.count(value) > 0;
            EXPECT_EQ(IsVarTypeCompatible(value, datatype), expected) << value << " into " << datatype;
            // With the array flag on both the same holds; on one side only, never.
            EXPECT_EQ(IsVarTypeCompatible(value | 0x2000, datatype | 0x2000), expected) << value << " arrays";
            EXPECT_FALSE(IsVarTypeCompatible(value | 0x2000, datatype)) << value << " array into " << datatype;
            EXPECT_FALSE(IsVarTypeCompatible(value, datatype | 0x2000)) << value << " into array " << datatype;
        }
    }
}

TEST(VectorObjects, UpdateBracketsDeferTheBoxes)
{
    TVectorListImpl list;
    auto* set = AddTo<TVectorPointSetImpl>(list);
    // Two brackets show that they nest: the first EndUpdate leaves the list's box as it was, and
    // the second, which closes the outer bracket, brings it up to date.
    list.BeginUpdate();
    list.BeginUpdate();
    auto* p = AddTo<TVectorPointImpl>(*set, 5.0, 5.0);
    EXPECT_EQ(set->BoundingBox(), (TDoubleRect{5, 5, 6, 4})); // the set is not updating
    EXPECT_EQ(list.BoundingBox(), VectorEmptyBox);
    list.EndUpdate();
    EXPECT_EQ(list.BoundingBox(), VectorEmptyBox);
    list.EndUpdate();
    EXPECT_EQ(list.BoundingBox(), (TDoubleRect{5, 5, 6, 4}));

    // Every change refreshes the boxes up to the root.
    p->SetPos({-3, 8});
    // The box is worked out anew from the children, not just stretched. Had it merely grown from
    // the old place at 5, 5, it would be {-3, 8, 6, 4}.
    EXPECT_EQ(list.BoundingBox(), (TDoubleRect{-3, 8, -2, 7}));

    // Clear is one bracket: the box is empty afterwards.
    AddTo<TVectorPointImpl>(list, 100.0, 100.0);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.BoundingBox(), VectorEmptyBox);
    EXPECT_EQ(list.UpdateCount(), 0);
}

TEST(VectorObjects, ChildrenAreOwnedAndIndexed)
{
    TVectorPathImpl path;
    auto* a = AddTo<TVectorPointImpl>(path, 1.0, 1.0);
    auto* b = AddTo<TVectorPointImpl>(path, 2.0, 2.0);
    auto* c = static_cast<TVectorPointImpl*>(path.Insert(0, std::make_unique<TVectorPointImpl>(0.0, 0.0)));
    EXPECT_EQ(c->Owner(), &path);
    EXPECT_EQ(path.Item(0), c);
    EXPECT_EQ(path.Item(2), b);

    // The second index is the final place: c is taken out, a and b move up, and c ends at index 2.
    path.Move(0, 2);
    EXPECT_EQ(path.Item(0), a);
    EXPECT_EQ(path.Item(2), c);

    // The path lets go of c here, so c must not be used from now on. The boxes joined are {1, 1,
    // 2, 0}, {2, 2, 3, 1} and {50, 50, 51, 49}.
    path.SetItem(2, std::make_unique<TVectorPointImpl>(50.0, 50.0));
    EXPECT_EQ(path.BoundingBox(), (TDoubleRect{1, 50, 51, 0}));
    path.Delete(1);
    EXPECT_EQ(path.Count(), 2);
    EXPECT_EQ(path.BoundingBox(), (TDoubleRect{1, 50, 51, 0}));

    // With two children the valid indexes are 0 and 1, and the message carries the bad index. The
    // failed calls leave the children alone, as the one good Insert at the end takes the count
    // from 2 to 3.
    ExpectListError([&] { path.Item(2); }, QStringLiteral("List index out of bounds (2)"));
    ExpectListError([&] { path.Delete(-1); }, QStringLiteral("List index out of bounds (-1)"));
    ExpectListError([&] { path.Insert(3, std::make_unique<TVectorPointImpl>()); },
                    QStringLiteral("List index out of bounds (3)"));
    ExpectListError([&] { path.Move(0, 5); }, QStringLiteral("List index out of bounds (5)"));
    path.Insert(2, std::make_unique<TVectorPointImpl>()); // Insert takes Count
    EXPECT_EQ(path.Count(), 3);
}

TEST(VectorObjects, FindVectorObjectVisitsTheLastFirst)
{
    TVectorListImpl list;
    auto* first = AddTo<TVectorPointImpl>(list);
    auto* set = AddTo<TVectorPointSetImpl>(list);
    auto* inner = AddTo<TVectorPointImpl>(*set);
    auto* later = AddTo<TVectorPointImpl>(list);
    first->SetID(7);
    later->SetID(7);
    inner->SetID(9);

    TVectorObjectImpl* found = nullptr;
    EXPECT_EQ(list.FindVectorObject(7, false, found), 2);
    EXPECT_EQ(found, later);
    // Inside a nested set the index is the one in that set.
    EXPECT_EQ(list.FindVectorObject(9, false, found), -1);
    // A miss sets found to null, so the object from the search before does not linger.
    EXPECT_EQ(found, nullptr);
    // The 0 is the position of inner in the nested set; the set itself sits at 1 in list. The
    // index therefore means something only together with the owner of found.
    EXPECT_EQ(list.FindVectorObject(9, true, found), 0);
    EXPECT_EQ(found, inner);
    EXPECT_EQ(list.FindVectorObject(42, true, found), -1);
    EXPECT_EQ(found, nullptr);
    // The set itself got its identifier on the way.
    EXPECT_NE(set->StoredID(), VectorIDUnassigned);
}

TEST(VectorObjects, WGS84PositionsAreCached)
{
    TTestList list;
    auto* point = AddTo<TVectorPointImpl>(list, 12400.0, 51300.0);
    EXPECT_FALSE(point->WGS84CacheValid());
    EXPECT_EQ(point->Pos_WGS84(), (TDoublePoint{12.4, 51.3}));
    EXPECT_EQ(point->Pos_WGS84(), (TDoublePoint{12.4, 51.3}));
    EXPECT_EQ(list.toWGS84, 1);

    point->SetPos({13000, 52000});
    EXPECT_FALSE(point->WGS84CacheValid());
    EXPECT_EQ(point->Pos_WGS84(), (TDoublePoint{13, 52}));

    // A geographic put converts to local at once, 10 * 1000 and 50 * 1000, and leaves the cache
    // valid, unlike the local put above, which has to drop it.
    point->SetPos_WGS84({10, 50});
    EXPECT_EQ(point->Pos(), (TDoublePoint{10000, 50000}));
    EXPECT_TRUE(point->WGS84CacheValid());
    EXPECT_EQ(list.BoundingBox(), (TDoubleRect{10000, 50000, 10001, 49999}));

    // A line fills both ends at once, Start first.
    auto* set = AddTo<TVectorLineSetImpl>(list);
    auto* line = AddTo<TVectorLineImpl>(*set, TDoublePoint{1000, 2000}, TDoublePoint{3000, 4000});
    list.toWGS84 = 0;
    EXPECT_EQ(line->Stop_WGS84(), (TDoublePoint{3, 4}));
    EXPECT_EQ(line->Start_WGS84(), (TDoublePoint{1, 2}));
    // Reading Stop converted both ends, so the read of Start after it cost nothing.
    EXPECT_EQ(list.toWGS84, 2);
    line->SetStop_WGS84({5, 6});
    EXPECT_EQ(line->Stop(), (TDoublePoint{5000, 6000}));
    EXPECT_EQ(line->Start(), (TDoublePoint{1000, 2000}));
    EXPECT_EQ(set->BoundingBox(), (TDoubleRect{1000, 6000, 5000, 2000}));

    // No converter reached: the object stays as it was.
    TVectorPointImpl alone(1, 2);
    ExpectVectorError([&] { alone.Pos_WGS84(); }, "No coordinate system selected");
    ExpectVectorError([&] { alone.SetPos_WGS84({3, 4}); }, "No coordinate system selected");
    EXPECT_EQ(alone.Pos(), (TDoublePoint{1, 2}));
    TVectorListImpl plainList;
    // A list as root is not enough: the plain one raises the same error, where TTestList converts
    // through its overrides.
    auto* circle = AddTo<TVectorCircleImpl>(plainList, 1.0, 2.0, 3.0);
    ExpectVectorError([&] { circle->Pos_WGS84(); }, "No coordinate system selected");
}

TEST(VectorObjects, ACoordinateSystemChangeKeepsGeographicPlaces)
{
    TTestList list;
    auto* polyline = AddTo<TVectorPolyLineImpl>(list);
    auto* vertex = AddTo<TVectorPointImpl>(*polyline, 1000.0, 2000.0);
    auto* rect = AddTo<TVectorRectImpl>(list, 3000.0, 4000.0, 10.0, 10.0);
    auto* line = AddTo<TVectorLineImpl>(list, TDoublePoint{0, 0}, TDoublePoint{1000, 1000});

    // This must run while the old Offset holds, because the cached longitudes carry the places
    // over to the new system: x 1000 is kept as longitude 1.
    list.CacheWGS84(true, true);
    EXPECT_TRUE(vertex->WGS84CacheValid());
    EXPECT_TRUE(line->WGS84CacheValid());
    list.Offset = 1; // the new system starts one degree further east
    // Local positions are worked out from the caches: the vertex at longitude 1 goes to (1 - 1) *
    // 1000 = 0, the rectangle at 3 to 2000, the line's start at 0 to -1000. y stays because Offset
    // shifts longitude alone.
    list.ApplyCoordSysChange(true, true);
    EXPECT_EQ(vertex->Pos(), (TDoublePoint{0, 2000}));
    EXPECT_EQ(rect->Pos(), (TDoublePoint{2000, 4000}));
    EXPECT_EQ(line->Start(), (TDoublePoint{-1000, 0}));
    EXPECT_EQ(line->Stop(), (TDoublePoint{0, 1000}));
    EXPECT_EQ(vertex->Pos_WGS84(), (TDoublePoint{1, 2}));
    EXPECT_EQ(polyline->BoundingBox(), (TDoubleRect{0, 2000, 1, 1999}));
    EXPECT_EQ(list.BoundingBox().Left, -1000);

    // Setting the first system (or removing one) only drops the caches.
    list.CacheWGS84(false, true);
    list.ApplyCoordSysChange(false, true);
    EXPECT_FALSE(vertex->WGS84CacheValid());
    EXPECT_FALSE(line->WGS84CacheValid());
    EXPECT_EQ(vertex->Pos(), (TDoublePoint{0, 2000}));
}

TEST(VectorObjects, ScaleAboutACentre)
{
    TTestList list;
    auto* point = AddTo<TVectorPointImpl>(list, 3.0, 4.0);
    auto* circle = AddTo<TVectorCircleImpl>(list, 2.0, 2.0, 1.0);
    auto* rect = AddTo<TVectorRectImpl>(list, -1.0, -1.0, 4.0, 6.0);
    auto* text = AddTo<TVectorTextImpl>(list, 1.0, 1.0, 0, QStringLiteral("a"));
    auto* line = AddTo<TVectorLineImpl>(list, TDoublePoint{1, 1}, TDoublePoint{2, 3});
    // Fills the cache, so that the check after scaling can show it being dropped.
    point->Pos_WGS84();

    // A position moves to centre + (position - centre) * factor: for the point 1 + (3 - 1) * 2 = 5
    // and 1 + (4 - 1) * 2 = 7. Radius, width and height are simply doubled. The text sits on the
    // centre and stays put.
    list.ScaleAbout({1, 1}, 2);
    EXPECT_EQ(point->Pos(), (TDoublePoint{5, 7}));
    EXPECT_FALSE(point->WGS84CacheValid()); // the local position changed
    EXPECT_EQ(circle->Pos(), (TDoublePoint{3, 3}));
    EXPECT_EQ(circle->Radius(), 2);
    EXPECT_EQ(rect->Pos(), (TDoublePoint{-3, -3}));
    EXPECT_EQ(rect->Width(), 8);
    EXPECT_EQ(rect->Height(), 12);
    EXPECT_EQ(text->Pos(), (TDoublePoint{1, 1}));
    EXPECT_EQ(line->Stop(), (TDoublePoint{3, 5}));
    EXPECT_EQ(list.UpdateCount(), 0);
    // The scaled rectangle gives left -3 - 4 + 1 = -6 and bottom -3 - 6 + 1 = -8; the point at 5,
    // 7 gives top 7 and right 5 + 1 = 6.
    EXPECT_EQ(list.BoundingBox(), (TDoubleRect{-6, 7, 6, -8}));
}

TEST(VectorObjects, OwnStyleMadeOnFirstAccess)
{
    TVectorPointImpl point;
    // OwnDrawStyle looks without creating, so it has to be asked before DrawStyle, which makes the
    // style and returns the same one on later calls.
    EXPECT_EQ(point.OwnDrawStyle(), nullptr);
    TVectorObjectStyleImpl* style = point.DrawStyle();
    EXPECT_EQ(point.DrawStyle(), style);
    EXPECT_EQ(style->AssignedMask(), 0u);
    EXPECT_EQ(point.Tag, 0);
    EXPECT_TRUE(point.DrawVisible);
    EXPECT_FALSE(point.DrawSelected);
    EXPECT_EQ(point.DrawLastPixelRect, TPixelRect());
}
