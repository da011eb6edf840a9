/*
 * Feeds small XML design fragments to the layout processor and compares the page, text, graphic
 * and layer objects it builds with values worked out by hand. A test wraps its fragment with
 * Design, calls Parse and then reads the results by page and item index. The resolution is passed
 * in, so physical lengths have one exact pixel value on any machine. A further Parse on the same
 * processor replaces the pages of the one before. Colour parsing and the style list are also
 * called directly, without a document.
 */
#include "common/graphics/KorGraphicFilters.h"
#include "modules/photobook/design/OvdProcessor.h"
#include "platform/xml/XmlDom.h"

#include <gtest/gtest.h>

using platform::xml::XmlDocument;

namespace {

// A layout processor at a fixed resolution.
class TFixedProcessor : public TCustomOVDProcessor {
public:
    explicit TFixedProcessor(double Dpi) : dpi_(Dpi) {}
    double GetResolutionX() const override { return dpi_; }
    double GetResolutionY() const override { return dpi_; }
    bool Parse(const QByteArray& Xml)
    {
        doc_ = XmlDocument::Parse(Xml);
        return ParseDesign(doc_.Root());
    }
    const TOVDText& Text(int Page = 0, int Index = 0) const
    {
        // at() throws past the end, but the cast is unchecked: the caller must know from its own
        // XML that a text stands at this index.
        return static_cast<const TOVDText&>(*GetPage(Page)->Contents.at(size_t(Index)));
    }
    const TOVDGraphic& Graphic(int Page = 0, int Index = 0) const
    {
        return static_cast<const TOVDGraphic&>(*GetPage(Page)->Contents.at(size_t(Index)));
    }

private:
    double dpi_;
    XmlDocument doc_;
};

QByteArray Design(const QByteArray& body)
{
    return "<orvelina-design>" + body + "</orvelina-design>";
}

} // namespace

TEST(OvdParse, LengthsInPixels)
{
    TFixedProcessor p300(300), p96(96);
    // Fractions round up: 10pt at 96 dpi is 10 * 96 / 72 = 13.33 and gives 14. A bare number and a
    // percentage count as pixels, blanks and upper case are accepted, and an unknown unit, a word
    // or an unreadable number gives 0 without failing the parse.
    const struct {
        const char* Text;
        double Dpi;
        int Pixels;
    } cases[] = {{"12", 300, 12},  {"12px", 300, 12}, {" 12PX ", 300, 12}, {"1in", 300, 300}, {"2.5mm", 300, 30},
                 {"50%", 300, 50}, {"12xx", 300, 0},  {"auto", 300, 0},    {"*", 300, 0},    {"", 300, 0},
                 {"1cm", 96, 38},  {"10pt", 96, 14},  {"abcmm", 300, 0},   {"1.5pc", 96, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TFixedProcessor& p = c.Dpi == 300 ? p300 : p96;
        ASSERT_TRUE(p.Parse(Design("<page><text left=\"" + QByteArray(c.Text) + "\"/></page>")));
        EXPECT_EQ(p.Text().Left, c.Pixels);
    }
}

TEST(OvdParse, FontSizeDefaultsToTenPoints)
{
    // The default size rounds to the nearest pixel, unlike the lengths above: 10 points are 41.67
    // pixels at 300 dpi, giving 42, and 13.33 at 96 dpi, giving 13 and not 14.
    for (const auto& [dpi, size] : {std::pair{300.0, 42}, std::pair{96.0, 13}}) {
        TFixedProcessor p(dpi);
        ASSERT_TRUE(p.Parse(Design("<page><text/><text font-size=\"20px\" font-family=\"DejaVu Sans\"/></page>")));
        EXPECT_EQ(p.Text(0, 0).Font.Size, size);
        EXPECT_EQ(p.Text(0, 0).Font.Family, QStringLiteral("Arial"));
        EXPECT_EQ(p.Text(0, 1).Font.Size, 20);
        EXPECT_EQ(p.Text(0, 1).Font.Family, QStringLiteral("DejaVu Sans"));
    }
}

TEST(OvdParse, Colours)
{
    const struct {
        const char* Text;
        TGPColor Colour;
    } cases[] = {{"#FF0000", 0xFFFF0000}, {"rgb(255,0,0)", 0xFFFF0000}, {"red", 0xFFFF0000},   {"Red", 0xFFFF0000},
                 {" RGB( 255 , 0, 0 ) ", 0xFFFF0000}, {"argb(128,255,0,0)", 0x80FF0000}, {"teal", 0xFF008080},
                 {"no colour", 0x00FFFFFF},   {"", 0x00FFFFFF}};
    // The fallback is white with alpha 0, which no readable row expects, so a wrong fallback is
    // noticed. The alpha is the top byte: argb(128,255,0,0) is 0x80FF0000.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(ParseColor(QString::fromLatin1(c.Text), 0x00FFFFFF), c.Colour);
    }
    // Text that begins like a known form but is incomplete or has an unreadable part throws, while
    // other text quietly gives the fallback.
    EXPECT_THROW(ParseColor(QStringLiteral("rgb(1,x,3)"), 0), EConvertError);
    EXPECT_THROW(ParseColor(QStringLiteral("#12"), 0), EConvertError);

    // Defaults of the attributes, and a malformed colour ends the parse keeping what was read.
    TFixedProcessor p(96);
    ASSERT_TRUE(p.Parse(Design(R"~(<page><text/><text background-color="nope" border-color="nope" border-top-color="nope" font-color="blue"/></page>)~")));
    EXPECT_EQ(p.Text(0, 0).BackgroundColor, 0u);
    EXPECT_EQ(p.Text(0, 0).Border.Top.Color, 0xFF000000);
    EXPECT_EQ(p.Text(0, 0).Font.Color, 0xFF000000);
    // An unknown colour name is not the same as a missing attribute: it gives transparent white
    // here, where the first text without the attribute has 0.
    EXPECT_EQ(p.Text(0, 1).BackgroundColor, 0x00FFFFFFu);
    EXPECT_EQ(p.Text(0, 1).Border.Left.Color, 0xFF000000);
    EXPECT_EQ(p.Text(0, 1).Border.Top.Color, 0x00FFFFFFu);
    EXPECT_EQ(p.Text(0, 1).Font.Color, 0xFF0000FF);
    // The second text is already in its page when its colour throws, so it counts among the two
    // kept; the third text and the second page are not reached.
    EXPECT_FALSE(p.Parse(Design(R"~(<page><text/><text font-color="rgb(1,2,x)"/><text/></page><page/>)~")));
    ASSERT_EQ(p.GetPageCount(), 1);
    EXPECT_EQ(p.GetPage(0)->Contents.size(), 2u);
}

TEST(OvdParse, FontStylesAlignmentsAndBoxes)
{
    TFixedProcessor p(96);
    ASSERT_TRUE(p.Parse(Design(R"~(<page>
<text font-style="bold"/><text font-style="Bold"/><text font-style="bold-italic"/><text font-style="strikeout"/>
<text align-horizontal="center" align-vertical="bottom" border-width="3" border-left-width="1" margin="2" padding-top="5"/>
</page>)~")));
    // The styles combine as bits: bold is 1, strikeout 8, and bold-italic 3. The match is
    // case-sensitive, so Bold gives 0, unlike the colour names.
    EXPECT_EQ(p.Text(0, 0).Font.FontStyle, 1);
    EXPECT_EQ(p.Text(0, 1).Font.FontStyle, 0);
    EXPECT_EQ(p.Text(0, 2).Font.FontStyle, 3);
    EXPECT_EQ(p.Text(0, 3).Font.FontStyle, 8);
    const TOVDText& t = p.Text(0, 4);
    EXPECT_EQ(t.HorizontalAlign, 1);
    EXPECT_EQ(t.VerticalAlign, 2);
    EXPECT_EQ(t.Border.Top.Width, 3);
    EXPECT_EQ(t.Border.Left.Width, 1);
    EXPECT_EQ(t.Border.Right.Width, 3);
    EXPECT_EQ(t.Margin.Bottom, 2);
    EXPECT_EQ(t.Padding.Top, 5);
    EXPECT_EQ(t.Padding.Left, 0);
}

TEST(OvdParse, PagesGetIdsAndParentsAndTextsOutsidePagesMakeNothing)
{
    TFixedProcessor p(96);
    ASSERT_TRUE(p.Parse(Design(R"~(<text value="lost"/>
<page id="cover" title="Umschlag" level="2" orientation="landscape"><page><text value="inner"/></page><text value="outer"/></page>
<page parent="cover" orientation="Portrait" level="x"/><page id="same"/><page id="same"/>
<unknown><page id="hidden"/></unknown><page-break/>)~")));
    // Five pages: cover, the one nested in it, the one with a parent attribute and the two named
    // same. An unknown element is skipped together with its children, so hidden is not among them.
    ASSERT_EQ(p.GetPageCount(), 5);
    EXPECT_EQ(p.GetPage(0)->Id, QStringLiteral("cover"));
    EXPECT_EQ(p.GetPage(0)->Title, QStringLiteral("Umschlag"));
    EXPECT_EQ(p.GetPage(0)->Level, 2);
    EXPECT_EQ(p.GetPage(0)->Orientation, 2);
    EXPECT_EQ(p.GetPage(1)->Id, QStringLiteral("1"));
    EXPECT_EQ(p.GetPage(1)->ParentId, QStringLiteral("cover"));
    // The nested page does not take the later sibling.
    ASSERT_EQ(p.GetPage(0)->Contents.size(), 1u);
    EXPECT_EQ(p.Text(0).Value, QStringLiteral("outer"));
    EXPECT_EQ(p.Text(1).Value, QStringLiteral("inner"));
    EXPECT_EQ(p.GetPage(2)->ParentId, QStringLiteral("cover"));
    EXPECT_EQ(p.GetPage(2)->Orientation, 0);
    EXPECT_EQ(p.GetPage(2)->Level, 0);
    // Pages with duplicate ids are both kept. Which of them a lookup finds is left open, so the
    // next check accepts either.
    EXPECT_EQ(p.GetPage(3)->Id, p.GetPage(4)->Id);
    EXPECT_TRUE(p.FindPage(QStringLiteral("same")) == p.GetPage(3) || p.FindPage(QStringLiteral("same")) == p.GetPage(4));
    EXPECT_EQ(p.FindPage(QStringLiteral("Cover")), nullptr);
    EXPECT_EQ(p.FindPage(QStringLiteral("cover")), p.GetPage(0));
    EXPECT_EQ(p.FindPage(QStringLiteral("hidden")), nullptr);
}

TEST(OvdParse, LayersAndFilters)
{
    TFixedProcessor p(96);
    ASSERT_TRUE(p.Parse(Design(R"~(<page><graphic left="10" top="20" width="300" height="200">
<layer source="a.jpg" filter="sepia; opacity(50)"/>
<layer source="b.jpg" left="1" top="2" width="3" height="4" type="map" filter="GrayScale;unknown(1);alpha(image,mask.png);opacity(x)"/>
<on-click><show reference="page(first, 2)"/></on-click><on-click><show reference=" PAGE(Target) "/><show reference="page(parent)"/></on-click>
</graphic><layer source="outside"/></page>)~")));
    const TOVDGraphic& g = p.Graphic();
    ASSERT_EQ(g.Layers.size(), 2u);
    const TOVDLayer& a = *g.Layers[0];
    // A layer without a geometry of its own fills the rectangle of its graphic.
    EXPECT_EQ(QRect(a.Left, a.Top, a.Width, a.Height), QRect(10, 20, 300, 200));
    ASSERT_EQ(a.Filters.size(), 2u);
    auto* sepia = dynamic_cast<TKorGraphicFilterColorMatrix*>(a.Filters[0].get());
    auto* opacity = dynamic_cast<TKorGraphicFilterColorMatrix*>(a.Filters[1].get());
    ASSERT_TRUE(sepia && opacity);
    // The parsed filters are compared by their parameters with ones built here by hand. opacity
    // takes a percentage: 50 * 255 / 100 = 127.5 becomes 128.
    TKorGraphicFilterColorMatrix expectSepia(nullptr), expectHalf(nullptr);
    expectSepia.Sepia();
    expectHalf.Opacity(128);
    EXPECT_EQ(sepia->GetParams(), expectSepia.GetParams());
    EXPECT_EQ(opacity->GetParams(), expectHalf.GetParams());
    const TOVDLayer& b = *g.Layers[1];
    EXPECT_EQ(QRect(b.Left, b.Top, b.Width, b.Height), QRect(1, 2, 3, 4));
    EXPECT_EQ(b.LayerType, 1);
    // Three of four: unknown(1) is dropped, while opacity(x) stays as a filter with full opacity,
    // 255.
    ASSERT_EQ(b.Filters.size(), 3u);
    EXPECT_NE(dynamic_cast<TKorGraphicFilterMask*>(b.Filters[1].get()), nullptr);
    // The key is the index of the mask among the filters that were kept, counted after the unknown
    // one has been dropped.
    EXPECT_EQ(b.MaskSources[1], QStringLiteral("mask.png"));
    TKorGraphicFilterColorMatrix full(nullptr);
    full.Opacity(255);
    EXPECT_EQ(b.Filters[2]->GetParams(), full.GetParams());
    // The last on-click wins; show references.
    ASSERT_TRUE(g.OnClick);
    ASSERT_EQ(g.OnClick->Actions.size(), 2u);
    EXPECT_EQ(g.OnClick->Actions[0]->ReferenceKind, 0);
    // The target comes out trimmed and in lower case, and Index is -1 when the reference has no
    // second argument.
    EXPECT_EQ(g.OnClick->Actions[0]->Target, QStringLiteral("target"));
    EXPECT_EQ(g.OnClick->Actions[0]->Index, -1);
    EXPECT_EQ(g.OnClick->Actions[1]->ReferenceKind, 5);
    EXPECT_EQ(g.OnClick->Actions[1]->Target, QString());
    EXPECT_EQ(p.GetPage(0)->Contents.size(), 1u);
}

TEST(OvdParse, TextFunctions)
{
    TFixedProcessor p(96);
    ASSERT_TRUE(p.Parse(Design(R"~(<page id="p1"><text type="dynamic" value=" image(3,date) "/><text type="dynamic" value="page(1)"/>
<text type="dynamic" value="word"/><text type="dynamic" value="map(2, title)"/><text value="image(3,date)"/>
<text type="dynamic" value="image(3"><on-click><show reference="page(next,4)"/></on-click></text></page>)~")));
    // The first argument stays a string, while the named field becomes a number: 3 for date, and 1
    // for title further down.
    EXPECT_EQ(p.Text(0, 0).FuncType, tftImage);
    EXPECT_EQ(p.Text(0, 0).FuncParams, (QVariantList{QStringLiteral("3"), 3}));
    EXPECT_EQ(p.Text(0, 1).FuncType, tftPageNumber);
    EXPECT_EQ(p.Text(0, 1).FuncParams, (QVariantList{QStringLiteral("1")}));
    EXPECT_EQ(p.Text(0, 2).FuncType, tftUnknown);
    EXPECT_EQ(p.Text(0, 3).FuncType, tftMap);
    EXPECT_EQ(p.Text(0, 3).FuncParams, (QVariantList{QStringLiteral("2"), 1}));
    EXPECT_EQ(p.Text(0, 4).TextType, ttStatic);
    EXPECT_EQ(p.Text(0, 4).FuncType, tftUnknown);
    // A missing bracket leaves the function unknown but does not stop the parse, so the on-click
    // inside the text is still read.
    EXPECT_EQ(p.Text(0, 5).FuncType, tftUnknown);
    ASSERT_TRUE(p.Text(0, 5).OnClick);
    EXPECT_EQ(p.Text(0, 5).OnClick->Actions.at(0)->ReferenceKind, 3);
    EXPECT_EQ(p.Text(0, 5).OnClick->Actions.at(0)->Target, QStringLiteral("p1"));
    EXPECT_EQ(p.Text(0, 5).OnClick->Actions.at(0)->Index, 4);
}

TEST(OvdParse, StylesList)
{
    TOvdStyles styles;
    auto a = styles.Add(QStringLiteral("caption"));
    a->Set(QStringLiteral("fontsize"), QStringLiteral("10pt"));
    EXPECT_EQ(a->Get(QStringLiteral("FontSize")), QStringLiteral("10pt"));
    EXPECT_FALSE(a->Set(QStringLiteral("Colour"), QStringLiteral("x")));
    EXPECT_EQ(a->Opacity, -1);
    styles.Add(QStringLiteral("title"));
    styles.UseStyle = true;
    styles.Name = QStringLiteral("classic");
    EXPECT_EQ(styles.ItemCount(), 2);
    styles.Delete(0);
    styles.Delete(5);
    EXPECT_EQ(styles.ItemName(0), QStringLiteral("title"));
    styles.Clear();
    EXPECT_EQ(styles.ItemCount(), 0);
    // Clear also resets the list's own flag and name, not just its styles.
    EXPECT_FALSE(styles.UseStyle);
    EXPECT_TRUE(styles.Name.isEmpty());
}
