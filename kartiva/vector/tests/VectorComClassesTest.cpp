// The COM classes: creation through the registry, views and copies, typed sets, searches,
// styles, error information, and views whose elements are gone.

#include "kartiva/vector/VectorComClasses.h"
#include "kartiva/vector/VectorList.h"
#include "kartiva/vector/tests/VectorTestSupport.h"
#include "platform/com/DispTable.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

namespace {

using testsupport::ErrorOf;

// Local units are thousandths of a degree.
class TThousandths : public TVectorCoordConverter {
public:
    // The parameters come as x, y but the results as latitude, longitude, so the pairs cross over:
    // x = 12400, y = 50000 gives latitude 50 and longitude 12.4.
    void ToWGS84(double x, double y, double& latitude, double& longitude) override
    {
        latitude = y / 1000;
        longitude = x / 1000;
    }
    // The exact inverse of ToWGS84, with the same crossing; setting one component relies on the
    // two agreeing.
    void FromWGS84(double latitude, double longitude, double& x, double& y) override
    {
        x = longitude * 1000;
        y = latitude * 1000;
    }
};

// The converter factory is one setting for the whole process, so the fixture swaps it for the
// length of a test and puts the former one back. Otherwise later tests would compute with the
// thousandths.
class VectorComClasses : public ::testing::Test {
protected:
    // SetVectorConverterFactory returns the factory it replaces, which is kept for the destructor.
    // The lambda ignores its argument, so any coordinate system a test names gives the same
    // converter.
    VectorComClasses()
        : saved_(SetVectorConverterFactory([](const QString&) { return std::make_unique<TThousandths>(); }))
    {
    }
    ~VectorComClasses() override { SetVectorConverterFactory(saved_); }

    // Declared before saved_, so it exists before the factory is swapped, and it is destroyed only
    // after the destructor has restored the old one.
    TStroviaRegistry registry_;
    TVectorConverterFactory saved_;
};

// Turns a refused QueryInterface into an empty pointer, so a test can ask for an interface as a
// yes-or-no question. The argument itself must not be null. On success the returned pointer owns
// the reference that QueryInterface added.
template <class I>
ComPtr<I> As(IUnknown* unknown)
{
    ComPtr<I> out;
    if (FAILED(unknown->QueryInterface(I::IID, reinterpret_cast<void**>(out.ReleaseAndGetAddressOf()))))
        return {};
    return out;
}

// A point that belongs to no set, with its position in local units, which needs no converter.
ComPtr<IVectorPoint> NewPoint(double x, double y)
{
    auto p = Make<IVectorPoint>(CLSID_VectorPoint);
    p->Set_Pos({x, y});
    return p;
}

TEST_F(VectorComClasses, EveryClassIsCreatedByIdentifierAndByProgID)
{
    for (const TStroviaCoClass& c : StroviaCoClasses()) {
        SCOPED_TRACE(c.Name.toStdString());
        ComPtr<IUnknown> byId = CreateComObject(c.ClassId);
        ASSERT_TRUE(byId);
        ComPtr<IDispatch> byName = CreateOleObject(QStringLiteral("Strovia.") + c.Name);
        ASSERT_TRUE(byName);
        EXPECT_NE(byId.Get(), static_cast<IUnknown*>(byName.Get())); // many instances
        for (const Guid& iid : c.Interfaces()) {
            ComPtr<IUnknown> face;
            EXPECT_EQ(byId->QueryInterface(iid, reinterpret_cast<void**>(face.ReleaseAndGetAddressOf())), S_OK);
        }
        // VectorObjectStyle and VectorOperations don't offer IVectorObject, so they skip this
        // part.
        if (ComPtr<IVectorObject> obj = As<IVectorObject>(byId.Get())) {
            EXPECT_FALSE(obj->Get_Owner()); // a root lies in no set
            // Goes from the interface to a new implementation object and back to a view, and the
            // kind has to survive both steps. The temporary implementation lives until the end of
            // the whole expression, long enough for the view to read from it.
            EXPECT_EQ(CreateVectorObject(CreateVectorObjectImpl(obj.Get()).get())->Get_VectorType(), obj->Get_VectorType());
        }
    }
}

// A view is a light object made at each read; the data lies in the element behind it. Clients must
// therefore not compare views by pointer, but by identifier.
TEST_F(VectorComClasses, TwoReadsGiveTwoViewsOfOneElement)
{
    auto set = Make<IVectorPointSet>(CLSID_VectorPointSet);
    set->AddByLocal(0, 1, 2, false, false);
    ComPtr<IVectorObject> a = set->Get_VectorObject(0);
    ComPtr<IVectorObject> b = set->Get_VectorObject(0);
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_EQ(a->Get_ID(), b->Get_ID());
    // Releasing one view must not disturb the element or the other view.
    a.Reset();
    b->Set_Tag(9);
    // Read through a third view, which shows that the tag went into the element and not into b.
    EXPECT_EQ(set->Get_Point(0)->Get_Tag(), 9);
    // One object answers the same style view; two views of one element two of them.
    ComPtr<IVectorObjectStyle> s1 = b->Get_DrawStyle();
    EXPECT_EQ(s1.Get(), b->Get_DrawStyle().Get());
    ComPtr<IVectorObject> c = set->Get_VectorObject(0);
    ComPtr<IVectorObjectStyle> s2 = c->Get_DrawStyle();
    EXPECT_NE(s1.Get(), s2.Get());
    // The style views are separate objects too, yet write to the one style of the element.
    s1->Set_Line_Color(0x123456);
    EXPECT_EQ(s2->Get_Line_Color(), 0x123456);
}

// The source carries an identifier, a tag and an attribute on purpose, so that the test can show
// that none of them reaches the copy.
TEST_F(VectorComClasses, AddCopiesTheGeometryOnly)
{
    auto source = std::make_unique<TVectorListImpl>();
    source->SetAttributeDefs({{QStringLiteral("NAME"), 256, 10, -1}});
    // Add takes ownership and returns the base type, hence the cast. The raw pointer is used only
    // to fill the element before the list is handed on.
    auto* element = static_cast<TVectorPointImpl*>(source->Add(std::make_unique<TVectorPointImpl>(5, 6)));
    element->SetID(7);
    element->Tag = 3;
    element->SetAttribute(QStringLiteral("name"), Variant(QStringLiteral("x")));
    ComPtr<IVectorList> from = CreateVectorListObject(std::move(source));
    ComPtr<IVectorPoint> p = As<IVectorPoint>(from->Get_VectorObject(0).Get());
    ASSERT_TRUE(p);

    auto target = Make<IVectorList>(CLSID_VectorList);
    target->Add(Make<IVectorPoint>(CLSID_VectorPoint).Get()); // identifier 1 goes to it
    ComPtr<IVectorPoint> added = As<IVectorPoint>(target->Add(p.Get()).Get());
    ASSERT_TRUE(added);
    EXPECT_EQ(added->Get_Pos(), (TDoublePoint{5, 6}));
    EXPECT_EQ(added->Get_ID(), 1); // new, handed out on the first read
    EXPECT_EQ(added->Get_Tag(), 0);
    // An attribute the target list doesn't define reads as an empty value and raises no error.
    EXPECT_EQ(added->Get_Attribute(QStringLiteral("NAME")).VarType(), VT_EMPTY);
    // From here on each side is changed in turn, and the other must keep its old value: X stays 5
    // in the copy, Y stays 6 in the source.
    p->Set_X(50);
    EXPECT_EQ(added->Get_X(), 5);
    added->Set_Y(60);
    // The view that Add returns is bound to the element in the list, so the change made through it
    // is visible in a fresh read.
    EXPECT_EQ(As<IVectorPoint>(target->Get_VectorObject(1).Get())->Get_Pos(), (TDoublePoint{5, 60}));
    EXPECT_EQ(p->Get_Y(), 6);
    EXPECT_EQ(p->Get_Attribute(QStringLiteral("Name")).AsString(), QStringLiteral("x"));
}

TEST_F(VectorComClasses, TypedSetsTakeTheirKindOnly)
{
    auto points = Make<IVectorPointSet>(CLSID_VectorPointSet);
    // The kind is checked before anything is inserted, which is why the count below is still 0.
    const QString refused = ErrorOf([&] { points->Add(Make<IVectorLine>(CLSID_VectorLine).Get()); });
    EXPECT_EQ(refused, QString::fromLatin1(SVectorInvalidCast));
    EXPECT_EQ(points->Get_Count(), 0);
    auto text = Make<IVectorText>(CLSID_VectorText);
    text->Set_Text(QStringLiteral("Wegkreuz"));
    // A text is accepted because IVectorText derives from IVectorPoint: the set asks for the
    // interface, not for the exact kind.
    points->Insert(0, text.Get());
    ComPtr<IVectorObject> shown = points->Get_VectorObject(0);
    // The kind comes from the element and the interface from the set. A client that trusts
    // Get_VectorType alone would ask here for an interface the view refuses.
    EXPECT_EQ(shown->Get_VectorType(), vecText);
    EXPECT_TRUE(As<IVectorPoint>(shown.Get()));
    EXPECT_FALSE(As<IVectorText>(shown.Get())); // presented as a point
    // Copying such a set keeps the text.
    auto list = Make<IVectorList>(CLSID_VectorList);
    ComPtr<IVectorObjectSet> copy = As<IVectorObjectSet>(list->Add(points.Get()).Get());
    EXPECT_EQ(copy->Get_VectorObject(0)->Get_VectorType(), vecText);

    auto polylines = Make<IVectorPolyLineSet>(CLSID_VectorPolyLineSet);
    // The same rule one level up: a polygon is also a polyline and keeps its kind, but the set
    // shows it as a polyline.
    polylines->Add(Make<IVectorPolygon>(CLSID_VectorPolygon).Get());
    EXPECT_EQ(polylines->Get_PolyLine(0)->Get_VectorType(), vecPolygon);
    EXPECT_FALSE(As<IVectorPolygon>(polylines->Get_PolyLine(0).Get()));

    auto paths = Make<IVectorPathSet>(CLSID_VectorPathSet);
    EXPECT_TRUE(As<IVectorPath>(paths->Insert(0, Make<IVectorPath>(CLSID_VectorPath).Get()).Get()));
    EXPECT_EQ(ErrorOf([&] { paths->Add(points.Get()); }), QString::fromLatin1(SVectorInvalidCast));
    // A path is a set without a fixed kind, so it takes single elements and whole sets side by
    // side and shows each with its own interface.
    auto path = Make<IVectorPath>(CLSID_VectorPath);
    path->Add(Make<IVectorCircle>(CLSID_VectorCircle).Get());
    path->Add(Make<IVectorRectSet>(CLSID_VectorRectSet).Get());
    EXPECT_TRUE(As<IVectorCircle>(path->Get_VectorObject(0).Get()));
    EXPECT_TRUE(As<IVectorRectSet>(path->Get_VectorObject(1).Get()));
    // The typed put checks the kind as Insert does.
    EXPECT_EQ(ErrorOf([&] { paths->Set_Path(0, nullptr); }), SysErrorMessage(E_POINTER));
    EXPECT_EQ(ErrorOf([&] { points->Add(nullptr); }), SysErrorMessage(E_POINTER));
    // The message carries the index that was asked for, here 5 in a set with one element.
    EXPECT_EQ(ErrorOf([&] { points->Get_Point(5); }), QStringLiteral("List index out of bounds (5)"));
}

TEST_F(VectorComClasses, SearchesAnswerNullOrTheIdentifiers)
{
    auto set = Make<IVectorPointSet>(CLSID_VectorPointSet);
    set->AddByLocal(4, 10, 10, false, false);
    set->AddByLocal(5, 50, 50, false, false);
    ComPtr<IVectorObject> found;
    // A miss gives -1 and leaves the output null; a hit gives the position, so identifier 5 is
    // found at 1.
    EXPECT_EQ(set->FindVectorObject(99, true, found), -1);
    EXPECT_FALSE(found);
    EXPECT_EQ(set->FindVectorObject(5, true, found), 1);
    ASSERT_TRUE(found);
    EXPECT_EQ(As<IVectorPoint>(found.Get())->Get_X(), 50);
    // The circle of radius 1 around (200, 200) reaches neither point. No hits are a Null, not an
    // empty array, so callers have to test for that before reading elements.
    EXPECT_TRUE(set->FindObjectsInCircle({200, 200, 1}, true, 0, 0).IsNull());
    // Left 0, top 100, right 100, bottom 0: both points lie inside.
    const Variant hits = set->FindObjectsInRect({0, 100, 100, 0}, true);
    ASSERT_TRUE(hits.IsArray());
    ASSERT_EQ(hits.Array().ElementCount(), 2);
    EXPECT_EQ(hits.Array().Get({0}).AsInteger(), 5); // the last child first
}

TEST_F(VectorComClasses, AddsByPositionAndComponents)
{
    auto list = Make<IVectorList>(CLSID_VectorList);
    auto sets = Make<IVectorPointSet>(CLSID_VectorPointSet);
    // Without a coordinate system the element stays appended when the position fails.
    EXPECT_EQ(ErrorOf([&] { sets->AddByWGS(0, 51.3, 12.4, true, false); }), QString::fromLatin1(SVectorNoCoordSystem));
    EXPECT_EQ(sets->Get_Count(), 1);

    list->Set_Epsg(QStringLiteral("31467"));
    // Add copies the set, so the work goes on with the view it returns. Only that one lies under
    // the list and finds the list's coordinate system.
    ComPtr<IVectorPointSet> inList = As<IVectorPointSet>(list->Add(Make<IVectorPointSet>(CLSID_VectorPointSet).Get()).Get());
    // The last flag must make no difference to the position that is read back.
    for (bool ext : {false, true}) {
        inList->AddByWGS(0, 51.3, 12.4, true, ext);
        ComPtr<IVectorPoint> p = inList->Get_Point(inList->Get_Count() - 1);
        EXPECT_DOUBLE_EQ(p->Get_Latitude(), 51.3);
        EXPECT_DOUBLE_EQ(p->Get_Longitude(), 12.4);
        EXPECT_TRUE(p->Get_DrawSelected());
        // The point stores local units, so setting the latitude has to convert, replace one
        // component and convert back. Longitude 12.4 is kept and X is 12.4 * 1000 = 12400.
        p->Set_Latitude(50);
        EXPECT_DOUBLE_EQ(p->Get_Longitude(), 12.4);
        EXPECT_DOUBLE_EQ(p->Get_X(), 12400);
    }
    auto texts = Make<IVectorTextSet>(CLSID_VectorTextSet);
    texts->AddByLocal(3, 1, 2, QStringLiteral("Gipfel"), false, false);
    ComPtr<IVectorText> t = texts->Get_Text(0);
    EXPECT_EQ(t->Get_Angle(), 0u);
    EXPECT_EQ(t->Get_ID(), 3);
    // Only the low 16 bits are kept: 65537 - 65536 = 1.
    t->Set_Angle(65537);
    EXPECT_EQ(t->Get_Angle(), 1u);
    auto lines = Make<IVectorLineSet>(CLSID_VectorLineSet);
    lines->AddByLocal(0, 1, 2, 3, 4, false, false);
    ComPtr<IVectorLine> l = lines->Get_Line(0);
    // Writes one component of one end; the start point and the other coordinate of the stop point
    // must stay.
    l->Set_Stop_Y(40);
    EXPECT_EQ(l->Get_Stop(), (TDoublePoint{3, 40}));
    EXPECT_EQ(l->Get_Start(), (TDoublePoint{1, 2}));
}

TEST_F(VectorComClasses, StylesAreAssignedThroughTheirInterface)
{
    auto source = Make<IVectorObjectStyle>(CLSID_VectorObjectStyle);
    source->Set_Line_ColorSel(255);
    auto target = Make<IVectorObjectStyle>(CLSID_VectorObjectStyle);
    target->Assign_(source.Get(), false);
    EXPECT_EQ(target->Get_Line_ColorSel(), 255);

    // A picture taken by handle, and one the temporary copy loads from its file, stay
    // usable in the target after their sources are gone.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("dot.png"));
    QImage image(4, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(file));
    {
        auto loaded = Make<IVectorObjectStyle>(CLSID_VectorObjectStyle);
        loaded->Set_Area_BitmapFile(file);
        auto byHandle = Make<IVectorObjectStyle>(CLSID_VectorObjectStyle);
        // The handle belongs to the other style's picture, so this style only refers to it and
        // Get_Point_OwnsBitmap answers false.
        byHandle->Set_Point_Bitmap(loaded->Get_Area_Bitmap());
        EXPECT_FALSE(byHandle->Get_Point_OwnsBitmap());
        target->Assign_(byHandle.Get(), true);
        // The second assignment adds the area picture, while the point picture from the first has
        // to survive it, as the check below shows.
        target->Assign_(loaded.Get(), true);
    }
    EXPECT_NE(target->Get_Point_Bitmap(), 0);
    EXPECT_FALSE(target->Get_Point_OwnsBitmap());
    // A nonzero handle alone would not prove that the picture still exists, so it is resolved and
    // its size compared with the 4 by 2 image written above.
    const ComPtr<IVectorBitmap> area = VectorBitmapFromHandle(target->Get_Area_Bitmap());
    ASSERT_TRUE(area);
    EXPECT_EQ(area->Image().size(), QSize(4, 2));
    EXPECT_EQ(target->Get_Area_BitmapFile(), file);
    EXPECT_EQ(ErrorOf([&] { target->Assign_(nullptr, false); }), SysErrorMessage(E_POINTER));
}

TEST_F(VectorComClasses, FailuresCarryTheClassAndItsInterface)
{
    auto set = Make<IVectorLineSet>(CLSID_VectorLineSet);
    // Errors are raised through IDispatch here, because source and message travel in the error
    // information of a late-bound call.
    ComPtr<IDispatch> disp = As<IDispatch>(set.Get());
    try {
        // The set is empty, so index 3 is out of range.
        OleCall(disp.Get(), QStringLiteral("Delete"), {Variant(int32_t(3))});
        ADD_FAILURE() << "no error";
    } catch (const EOleException& e) {
        EXPECT_EQ(e.Source(), QStringLiteral("Strovia.VectorLineSet"));
        EXPECT_EQ(e.Message(), QStringLiteral("List index out of bounds (3)"));
    }
    // A Variant holding a null object has to reach Add as a null pointer and give the same error
    // as the direct call.
    EXPECT_EQ(ErrorOf([&] { OleCall(disp.Get(), QStringLiteral("Add"), {Variant(ComPtr<IDispatch>())}); }),
              SysErrorMessage(E_POINTER));
}

// A view can outlive its element. It then has to report that on each access instead of reaching
// into freed memory, whether the element was deleted, cleared away or replaced.
TEST_F(VectorComClasses, ViewsOfGoneElementsFailCleanly)
{
    ComPtr<IVectorPoint> view;
    ComPtr<IVectorObjectStyle> style;
    {
        auto set = Make<IVectorPointSet>(CLSID_VectorPointSet);
        set->AddByLocal(0, 1, 2, false, false);
        set->AddByLocal(0, 3, 4, false, false);
        view = set->Get_Point(1);
        style = view->Get_DrawStyle();
    }
    // The root is released, the view keeps it.
    EXPECT_EQ(view->Get_X(), 3);
    // The set is reached again through its element, as the block above has already released the
    // only direct pointer to it.
    ComPtr<IVectorPointSet> owner = As<IVectorPointSet>(view->Get_Owner().Get());
    ASSERT_TRUE(owner);
    owner->Delete(1);
    const QString gone = QString::fromLatin1(SVectorObjectGone);
    EXPECT_EQ(ErrorOf([&] { view->Get_X(); }), gone);
    EXPECT_EQ(ErrorOf([&] { view->Get_DrawStyle(); }), gone);
    // The style view was taken before the deletion and depends on the same element, so it fails
    // with it.
    EXPECT_EQ(ErrorOf([&] { style->Get_Line_Color(); }), gone);
    ComPtr<IVectorPoint> first = owner->Get_Point(0);
    owner->Clear();
    EXPECT_EQ(ErrorOf([&] { first->Set_Y(1); }), gone);
    owner->AddByLocal(0, 5, 6, false, false);
    ComPtr<IVectorPoint> replaced = owner->Get_Point(0);
    // Replacing puts a new element at index 0. The old view must not slide over to it, although
    // the position is the same.
    owner->Set_Point(0, NewPoint(7, 8).Get());
    EXPECT_EQ(ErrorOf([&] { replaced->Get_Pos(); }), gone);
    // A vanished source has to be refused before the set changes; index 0 still shows the
    // replacement with X = 7.
    EXPECT_EQ(ErrorOf([&] { owner->Add(replaced.Get()); }), gone);
    EXPECT_EQ(owner->Get_Point(0)->Get_X(), 7);
}

TEST_F(VectorComClasses, OperationsApplyTheGeometry)
{
    auto ops = Make<IVectorOperations>(CLSID_VectorOperations);
    EXPECT_EQ(ops->DoubleRect(1, 2, 3, 4), (TDoubleRect{1, 2, 3, 4}));
    // Filled with 9 beforehand, so the zeros after a miss prove that the output is overwritten
    // even when there is no overlap.
    TDoubleRect dest{9, 9, 9, 9};
    EXPECT_FALSE(ops->IntersectRect({0, 10, 10, 0}, {20, 30, 30, 20}, dest));
    EXPECT_EQ(dest, (TDoubleRect{0, 0, 0, 0}));
    // The overlap is left max(0, 5) = 5, top min(10, 20) = 10, right min(10, 20) = 10, bottom
    // max(0, 5) = 5.
    EXPECT_TRUE(ops->IntersectRect({0, 10, 10, 0}, {5, 20, 20, 5}, dest));
    EXPECT_EQ(dest, (TDoubleRect{5, 10, 10, 5}));
    EXPECT_TRUE(ops->IsEmptyRect(ops->DoubleRect(0, 0, 0, 0)));
    // Both ends lie outside the rectangle, at x = -5 and x = 15, but the line crosses it at y = 5.
    // The next line runs at y = 20, above the top edge at 10.
    EXPECT_TRUE(ops->IntersectsLineRect({-5, 5, 15, 5}, {0, 10, 10, 0}));
    EXPECT_FALSE(ops->IntersectsLineRect({-5, 20, 15, 20}, {0, 10, 10, 0}));
    // Late bound: booleans as -1 and 0, records as arrays.
    ComPtr<IDispatch> disp = As<IDispatch>(ops.Get());
    const Variant empty = OleCall(disp.Get(), QStringLiteral("IsEmptyRect"), {RecordToVariant(TDoubleRect{0, 0, 0, 0})});
    EXPECT_EQ(empty.VarType(), VT_BOOL);
    EXPECT_TRUE(empty.AsBoolean());
}

} // namespace
