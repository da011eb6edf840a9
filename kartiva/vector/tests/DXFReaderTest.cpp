// The DXF reader: layers, entities, colours and thicknesses, the polyline kinds, numbers
// that are not numbers, texts that end early, and a drawing compared with ogrinfo.

#include "kartiva/vector/DXFReader.h"
#include "kartiva/vector/VectorList.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

using testsupport::ErrorOf;

// Feeds small DXF texts, put together in memory, to the parser and checks the tree that comes out:
// a root list whose items are layer lists, which in turn hold the entities. Most tests wrap a
// fragment of entities in the sections a drawing needs, parse it and cast the items to the class
// they expect. The malformed texts drive the parser directly, because the list must still be there
// after the error. The last test goes through a file on disk and takes ogrinfo's summary as the
// reference; it is skipped where that tool is not installed.
QByteArray Entities(const QByteArray& entities)
{
    // DXF alternates lines of group code and value, so the fragment must end with a newline;
    // otherwise the closing 0 would run into its last value.
    return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities +
           "0\nENDSEC\n0\nEOF\n";
}

// The parser works on a bare pointer and is gone on return, while the caller owns the list.
// Offsets are added to the coordinates: with 100 and -5 the point 1, 2 is read as 101, -3.
std::unique_ptr<TVectorListImpl> Parse(const QByteArray& text, double offsetX = 0, double offsetY = 0)
{
    auto list = std::make_unique<TVectorListImpl>();
    TDXFParser parser(list.get());
    parser.ParseText(text, offsetX, offsetY);
    return list;
}

// The cast is unchecked, so it holds just for items of the root list. Tests that use several
// layers assert the count first.
TVectorListImpl* Layer(TVectorListImpl& list, int i) { return static_cast<TVectorListImpl*>(list.Item(i)); }

TEST(DXFReader, EntitiesLandInTheirLayersInOrder)
{
    // Five entities make three layers: the first and last line name none, and Roads and ROADS
    // differ in case alone.
    const auto list = Parse(Entities("0\nLINE\n10\n1\n20\n2\n11\n3\n21\n4\n"
                                     "0\nPOINT\n8\nRoads\n10\n5\n20\n6\n"
                                     "0\nPOINT\n8\nROADS\n10\n7\n20\n8\n"
                                     "0\nLINE\n8\nwater\n10\n0\n20\n0\n11\n1\n21\n1\n"
                                     "0\nLINE\n10\n9\n20\n9\n11\n9\n21\n10\n"),
                            100, -5);
    ASSERT_EQ(list->Count(), 3);
    EXPECT_EQ(Layer(*list, 0)->Name, QString::fromLatin1(SDXFDefaultLayer));
    EXPECT_EQ(Layer(*list, 1)->Name, QStringLiteral("Roads")); // the form met first
    EXPECT_EQ(Layer(*list, 2)->Name, QStringLiteral("water"));
    ASSERT_EQ(Layer(*list, 0)->Count(), 2);
    auto* first = static_cast<TVectorLineImpl*>(Layer(*list, 0)->Item(0));
    EXPECT_EQ(first->Start(), (TDoublePoint{101, -3}));
    EXPECT_EQ(first->Stop(), (TDoublePoint{103, -1}));
    // This line follows one on the layer water but has no group 8 itself, so the layer does not
    // carry over from the entity before. Its end is 9 + 100 and 10 - 5.
    EXPECT_EQ(static_cast<TVectorLineImpl*>(Layer(*list, 0)->Item(1))->Stop(), (TDoublePoint{109, 5}));
    ASSERT_EQ(Layer(*list, 1)->Count(), 2);
    EXPECT_EQ(static_cast<TVectorPointImpl*>(Layer(*list, 1)->Item(1))->Pos(), (TDoublePoint{107, 3}));
    // Layer lists are nested lists: identifiers come from the root.
    EXPECT_EQ(Layer(*list, 2)->Item(0)->GetID(), 1);
    // Must come after the GetID call above. Five entities were read, yet the last identifier is 1,
    // so reading alone has handed out none.
    EXPECT_EQ(list->LastID(), 1);
    EXPECT_EQ(Layer(*list, 0)->UpdateCount(), 0);
}

TEST(DXFReader, CirclesArcsAndSolids)
{
    // Group 40 is the radius, 50 and 51 are the start and end angles in degrees. The second arc
    // has angles outside 0 to 360 on both sides.
    const auto list = Parse(Entities("0\nCIRCLE\n10\n1\n20\n2\n40\n3\n"
                                     "0\nARC\n10\n0\n20\n0\n40\n1\n50\n270\n51\n90\n"
                                     "0\nARC\n10\n0\n20\n0\n40\n1\n50\n-20\n51\n400\n"
                                     "0\nSOLID\n10\n0\n20\n0\n11\n1\n21\n0\n12\n1\n22\n1\n13\n0\n23\n1\n70\n5\n"));
    TVectorListImpl& layer = *Layer(*list, 0);
    ASSERT_EQ(layer.Count(), 4);
    auto* circle = static_cast<TVectorCircleImpl*>(layer.Item(0));
    EXPECT_EQ(circle->Radius(), 3);
    EXPECT_EQ(circle->StartAngle(), 0);
    EXPECT_EQ(circle->EndAngle(), 360);
    ASSERT_TRUE(circle->OwnDrawStyle());
    EXPECT_EQ(circle->OwnDrawStyle()->Get_Area_FillStyle(), 1);
    // Comparing the whole mask, not one bit, proves that nothing but the fill style was set.
    EXPECT_EQ(circle->OwnDrawStyle()->AssignedMask(), 1u << spArea_FillStyle);
    auto* arc = static_cast<TVectorCircleImpl*>(layer.Item(1));
    EXPECT_EQ(arc->StartAngle(), 270);
    // An arc through 0 degrees keeps an end below its start; the two are neither swapped nor
    // raised by 360.
    EXPECT_EQ(arc->EndAngle(), 90);
    auto* clamped = static_cast<TVectorCircleImpl*>(layer.Item(2));
    // Angles are clamped, not wrapped: -20 becomes 0 and 400 becomes 360, where wrapping would
    // give 340 and 40.
    EXPECT_EQ(clamped->StartAngle(), 0);
    EXPECT_EQ(clamped->EndAngle(), 360);
    auto* solid = static_cast<TVectorObjectSetImpl*>(layer.Item(3));
    ASSERT_EQ(solid->VectorType(), vecPolygon);
    ASSERT_EQ(solid->Count(), 4);
    EXPECT_EQ(static_cast<TVectorPointImpl*>(solid->Item(2))->Pos(), (TDoublePoint{1, 1}));
}

TEST(DXFReader, ColoursThicknessesAndVisibility)
{
    struct TCase {
        const char* Colour;
        int32_t Expected; // -1: no colour
    };
    // Colours hold red in the lowest byte, so index 1, red, is 0x0000FF. Only 1 to 255 are palette
    // entries; 0 and 256 stand for the block's and the layer's colour in DXF and give the object
    // none of its own.
    for (const TCase& c : {TCase{"1", 0x0000FF}, TCase{"7", 0x000000}, TCase{"250", 0x545454}, TCase{"255", 0xFFFFFF},
                           TCase{"0", -1}, TCase{"256", -1}, TCase{"-3", -1}}) {
        SCOPED_TRACE(c.Colour);
        const auto list = Parse(Entities("0\nLINE\n62\n" + QByteArray(c.Colour) + "\n10\n0\n20\n0\n11\n1\n21\n1\n"));
        TVectorObjectImpl* line = Layer(*list, 0)->Item(0);
        if (c.Expected < 0) {
            // Without a colour there is no style object at all, not an empty one, so callers must
            // test the pointer.
            EXPECT_EQ(line->OwnDrawStyle(), nullptr);
        } else {
            ASSERT_TRUE(line->OwnDrawStyle());
            EXPECT_TRUE(line->OwnDrawStyle()->IsAssigned(spLine_Color));
            EXPECT_EQ(line->OwnDrawStyle()->Get_Line_Color(), c.Expected);
        }
    }
    // The point has colour, thickness and the invisible flag 60; the text after it has no flag and
    // must be visible again. The byte FC is ü in the Latin code page.
    const auto list = Parse(Entities("0\nPOINT\n62\n3\n39\n4.9\n60\n1\n10\n0\n20\n0\n"
                                     "0\nTEXT\n39\n7\n62\n5\n1\nH\xfctte\n10\n2\n20\n3\n50\n45.7\n"));
    TVectorObjectImpl* point = Layer(*list, 0)->Item(0);
    EXPECT_FALSE(point->DrawVisible);
    EXPECT_EQ(point->OwnDrawStyle()->Get_Point_LineColor(), 0x00FF00);
    EXPECT_EQ(point->OwnDrawStyle()->Get_Point_FillColor(), 0x00FF00);
    // Fractions are cut off, not rounded: 4.9 gives size 4, and below 45.7 gives angle 45.
    EXPECT_EQ(point->OwnDrawStyle()->Get_Point_Size(), 4);
    auto* text = static_cast<TVectorTextImpl*>(Layer(*list, 0)->Item(1));
    EXPECT_TRUE(text->DrawVisible);
    EXPECT_EQ(text->Text, QStringLiteral("Hütte"));
    EXPECT_EQ(text->Angle, 45);
    EXPECT_EQ(text->Pos(), (TDoublePoint{2, 3}));
    // The text's thickness 7 leaves no trace: the font colour is the one property assigned.
    EXPECT_EQ(text->OwnDrawStyle()->AssignedMask(), 1u << spText_FontColor);
}

TEST(DXFReader, PolylinesBecomePolygonsWhenClosed)
{
    // The second vertex gives just an x and the third just a y. The first carries flag 1 in group
    // 70, which closes a figure when it stands in the polyline itself.
    const QByteArray vertices = "0\nVERTEX\n70\n1\n10\n1\n20\n1\n0\nVERTEX\n10\n2\n0\nVERTEX\n20\n5\n0\nSEQEND\n8\n0\n";
    const auto list = Parse(Entities("0\nPOLYLINE\n62\n2\n39\n3\n70\n1\n" + vertices + "0\nPOLYLINE\n62\n2\n" +
                                     vertices + "0\nPOLYLINE\n70\n1\n0\nSEQEND\n"));
    TVectorListImpl& layer = *Layer(*list, 0);
    ASSERT_EQ(layer.Count(), 2); // a polyline without vertices makes nothing
    auto* closed = static_cast<TVectorObjectSetImpl*>(layer.Item(0));
    ASSERT_EQ(closed->VectorType(), vecPolygon);
    ASSERT_EQ(closed->Count(), 3);
    // Each vertex keeps the values the previous one left.
    EXPECT_EQ(static_cast<TVectorPointImpl*>(closed->Item(1))->Pos(), (TDoublePoint{2, 1}));
    // The x of 2 comes from the second vertex, the y of 5 from this one.
    EXPECT_EQ(static_cast<TVectorPointImpl*>(closed->Item(2))->Pos(), (TDoublePoint{2, 5}));
    // A closed polyline takes its colour and thickness as the area's outline, an open one as the
    // line's own properties.
    EXPECT_EQ(closed->OwnDrawStyle()->Get_Area_LineColor(), 0x00FFFF);
    EXPECT_EQ(closed->OwnDrawStyle()->Get_Area_LineSize(), 3);
    auto* open = static_cast<TVectorObjectSetImpl*>(layer.Item(1));
    EXPECT_EQ(open->VectorType(), vecPolyLine); // the vertices' own flags do not count
    EXPECT_EQ(open->OwnDrawStyle()->Get_Line_Color(), 0x00FFFF);
}

TEST(DXFReader, NumbersThatAreNoNumbers)
{
    const auto list = Parse(Entities("0\nPOINT\n10\nabc\n20\n1,5\n62\nred\n"), 10, 20);
    auto* point = static_cast<TVectorPointImpl*>(Layer(*list, 0)->Item(0));
    // Unreadable numbers count as -1 before the offset is added: -1 + 10 and -1 + 20. The comma in
    // 1,5 spoils the whole number; reading up to it would give 21.
    EXPECT_EQ(point->Pos(), (TDoublePoint{9, 19}));
    EXPECT_EQ(point->OwnDrawStyle(), nullptr); // colour index -1
}

TEST(DXFReader, MalformedTextsRaiseTheParserError)
{
    const QString parserError = QString::fromLatin1(SDXFParserError);
    // In turn: the text ends inside a line, a polyline meets ENDSEC without its SEQEND, a value
    // stands before the first section, EOF is missing, a block section stays open, a group code is
    // no number, and the text is empty.
    for (const QByteArray& text :
         {QByteArray("0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n1\n"), QByteArray("0\nSECTION\n2\nENTITIES\n0\nPOLYLINE\n"
                                                                             "0\nVERTEX\n10\n1\n20\n1\n0\nENDSEC\n0\nEOF\n"),
          QByteArray("10\n5\n0\nEOF\n"), QByteArray("0\nSECTION\n2\nENTITIES\n0\nPOINT\n10\n1\n20\n2\n0\nENDSEC\n"),
          QByteArray("0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n"), QByteArray("x\nSECTION\n"), QByteArray()}) {
        SCOPED_TRACE(text.toStdString());
        // List and parser are made here because the list must outlive the error to be counted.
        TVectorListImpl list;
        TDXFParser parser(&list);
        EXPECT_EQ(ErrorOf([&] { parser.ParseText(text, 0, 0); }), parserError);
        EXPECT_EQ(list.Count(), 0); // the layers read before are freed, not handed over
    }
    // Sections other than the entities are read over; so is a CRLF text.
    const auto list = Parse("0\r\nSECTION\r\n2\r\nTABLES\r\n0\r\nLINE\r\n0\r\nENDSEC\r\n0\r\nSECTION\r\n2\r\nENTITIES\r\n"
                            "0\r\nHATCH\r\n8\r\nx\r\n0\r\nLWPOLYLINE\r\n10\r\n1\r\n0\r\nLINE\r\n0\r\nENDSEC\r\n0\r\nEOF\r\n");
    // The line in the tables section, the hatch and the LWPOLYLINE leave nothing, not even the
    // hatch's layer x. The one line without coordinates still becomes an object.
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ(Layer(*list, 0)->Count(), 1);
}

QString Tool(const char* name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

TEST(DXFReader, CountsAndExtentsAgreeWithOgrinfo)
{
    if (Tool("ogrinfo").isEmpty())
        GTEST_SKIP() << "GDAL's tools are not installed";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plan.dxf"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Four entities on layers A, B, a and C. The point at 7, -3 is both the rightmost and the
    // lowest position, so the box is one unit too large on exactly these two sides.
    f.write(Entities("0\nLINE\n8\nA\n10\n-2.5\n20\n1\n30\n0\n11\n3\n21\n4.25\n31\n0\n"
                     "0\nPOINT\n8\nB\n10\n7\n20\n-3\n30\n0\n"
                     "0\nPOLYLINE\n8\na\n66\n1\n70\n0\n0\nVERTEX\n8\na\n10\n1\n20\n1\n30\n0\n0\nVERTEX\n8\na\n10\n2\n20\n9\n30\n0\n"
                     "0\nSEQEND\n8\na\n"
                     "0\nLINE\n8\nC\n10\n0\n20\n0\n30\n0\n11\n1\n21\n1\n31\n0\n"));
    // Closing flushes the text; the reader and ogrinfo open the file by name.
    f.close();
    TVectorListImpl list;
    ReadDXFFile(list, file, 0, 0);
    QProcess p;
    p.start(Tool("ogrinfo"), {QStringLiteral("-al"), QStringLiteral("-so"), file});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const auto count = QRegularExpression(QStringLiteral("Feature Count: (\\d+)")).match(out);
    ASSERT_TRUE(count.hasMatch()) << out.toStdString();
    // Features are counted over the layers, since the root's own count is the number of layers.
    // The polyline counts as one.
    int objects = 0;
    for (int i = 0; i < list.Count(); ++i)
        objects += Layer(list, i)->Count();
    EXPECT_EQ(objects, count.captured(1).toInt());
    EXPECT_EQ(list.Count(), 3); // A and a are one layer
    const auto extent = QRegularExpression(QStringLiteral("Extent: \\(([-\\d.]+), ([-\\d.]+)\\) - \\(([-\\d.]+), ([-\\d.]+)\\)")).match(out);
    ASSERT_TRUE(extent.hasMatch());
    // The list's box grows a point by one unit to the right and below.
    const TDoubleRect box = list.BoundingBox();
    EXPECT_DOUBLE_EQ(box.Left, extent.captured(1).toDouble());
    EXPECT_DOUBLE_EQ(box.Bottom + 1, extent.captured(2).toDouble());
    EXPECT_DOUBLE_EQ(box.Right - 1, extent.captured(3).toDouble());
    EXPECT_DOUBLE_EQ(box.Top, extent.captured(4).toDouble());
}

} // namespace
