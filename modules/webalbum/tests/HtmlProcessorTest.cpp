/*
 * Lays small design documents out as web pages in a temporary folder and compares the files on
 * disk, their bytes and their pictures with results worked out by hand. The value tests call the
 * conversion functions directly; the page tests share a fixture that hands the processor a design
 * and a page size, runs it and then writes, in that order. Results are read back from the output
 * folder or asked of the processor, which lives as long as the test. A test that changes styles or
 * writes several times keeps a design object of its own.
 */
#include "modules/webalbum/OrvelinaDesign.h"
#include "modules/webalbum/tests/WebTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace webtest;

namespace {

QByteArray ReadAll(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList FilesBelow(const QString& Folder)
{
    QStringList out;
    QDir d(Folder);
    for (const QString& f : d.entryList(QDir::Files, QDir::Name))
        out << f;
    for (const QString& s : d.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        for (const QString& f : FilesBelow(d.filePath(s)))
            out << s + u'/' + f;
    out.sort();
    return out;
}

struct TWritten {
    QTemporaryDir Dir;
    QString Out;
};

// Lays Xml out on a page of W x H and writes it; pictures a.png (red) and b.png (blue) lie
// beside the design.
class HtmlPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Solid(40, 40, qRgb(255, 0, 0)).save(dir.filePath(QStringLiteral("a.png")));
        Solid(40, 40, qRgb(0, 0, 255)).save(dir.filePath(QStringLiteral("b.png")));
        out = dir.filePath(QStringLiteral("out"));
    }
    QByteArray Src(const char* Name) { return dir.filePath(QLatin1String(Name)).toUtf8(); }
    // Without a Design, one is made from Xml and lives until Write returns. With a Design, Xml is
    // ignored, so callers pass an empty array.
    void Write(const QByteArray& Xml, TFixedDesign* Design = nullptr, int W = 800, int H = 600)
    {
        std::unique_ptr<TFixedDesign> own;
        if (!Design) {
            own = std::make_unique<TFixedDesign>(Xml);
            Design = own.get();
        }
        html.SetProcessor(Design);
        html.SetPageSize(W, H);
        // A failed ASSERT leaves Write but not the test that called it, so the checks after the
        // call still run, on an output folder that was not written.
        ASSERT_EQ(1, html.Run());
        html.WritePages(out, 90);
    }
    QString Page(int I) { return QString::fromLatin1(ReadAll(out + u'/' + TOVDHTMLProcessor::PageFileName(I))); }

    QTemporaryDir dir;
    QString out;
    TOVDHTMLProcessor html;
};

} // namespace

TEST(HtmlValues, ColorsBordersAndNames)
{
    // Values are alpha, red, green, blue. A name is used when the whole opaque value matches;
    // 0x80FF0000 has the red of "red" but another alpha, so it becomes #FF0000. Alpha never shows
    // in the result, hex digits are upper case, and white is written as a number.
    const struct {
        TGPColor Color;
        const char* Css;
    } colors[] = {{0xFF000000, "black"},   {0xFF000080, "navy"},   {0xFF0000FF, "blue"},    {0xFF008000, "green"},
                  {0xFF008080, "teal"},    {0xFF00FF00, "lime"},   {0xFF00FFFF, "aqua"},    {0xFF800000, "maroon"},
                  {0xFF800080, "purple"},  {0xFF808000, "olive"},  {0xFF808080, "gray"},    {0xFFC0C0C0, "silver"},
                  {0xFFFF0000, "red"},     {0xFFFF00FF, "fuchsia"}, {0xFFFFFF00, "yellow"}, {0xFFFFFFFF, "#FFFFFF"},
                  {0xFF123456, "#123456"}, {0x80FF0000, "#FF0000"}, {0x00abcdef, "#ABCDEF"}};
    for (const auto& c : colors)
        EXPECT_EQ(QLatin1String(c.Css), ColorToCss(c.Color)) << std::hex << c.Color;
    const char* styles[] = {"none", "solid", "dashed", "dotted", "double", "none"};
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ(QLatin1String(styles[s]), BorderStyleToCss(s));
    // 0x84 is 4 with the high bit set and gives the same style as 4.
    EXPECT_EQ(QLatin1String("double"), BorderStyleToCss(0x84));

    // Slashes and backslashes vanish, leading dots go and a double dot inside becomes a single
    // one, so no result can climb out of a folder. The characters : * ? " < > | each turn into an
    // underscore, which gives five at the end of the fifth name. A name of dots alone ends up
    // empty.
    const struct {
        const char* In;
        const char* Out;
    } names[] = {{"logo", "logo"},           {"../../etc/passwd", "etcpasswd"}, {"a/b\\c", "abc"},
                 {"..", ""},                 {"x:y*z?\"<>|", "x_y_z_____"},     {".hidden", "hidden"},
                 {"Bild ÄÖÜ", "Bild ÄÖÜ"},   {"a..b", "a.b"}};
    for (const auto& n : names)
        EXPECT_EQ(QString::fromUtf8(n.Out), SafeDesignFileName(QString::fromUtf8(n.In))) << n.In;
    // The e with acute fits Latin-1 and stays one byte, E9. The other two become decimal
    // references; the emoji is two UTF-16 units in a QString but must give one reference, 128512.
    EXPECT_EQ(QByteArray("a\xE9&#321;&#128512;"), ToLatin1WithReferences(QString::fromUtf8("aéŁ😀")));
}

TEST_F(HtmlPages, ThreePagesTheirPicturesAndOutsideTools)
{
    const QByteArray a = Src("a.png"), b = Src("b.png");
    Write("<orvelina-design>"
          "<page id='p0' title='Łódź &lt;b&gt; &amp; Müller'>"
          "<text left='10' top='10' width='200' height='30' value='Grüße aus Łódź &lt;script&gt;'/>"
          "<graphic name='logo' left='10' top='50' width='40' height='40'><layer source='" + a + "'/></graphic>"
          "<graphic left='60' top='50' width='40' height='40'><layer source='" + b + "'/></graphic>"
          "</page>"
          "<page id='p1'>"
          "<graphic name='logo' left='100' top='100' width='40' height='40'><layer source='" + b + "'/></graphic>"
          "<graphic left='60' top='50' width='40' height='40'><layer source='" + a + "'/></graphic>"
          "</page>"
          "<page id='p2'>"
          "<graphic left='0' top='0' width='30' height='20'><layer source='" + a + "'/></graphic>"
          "<graphic name='../../escape' left='0' top='30' width='30' height='20'><layer source='" + a + "'/></graphic>"
          "<text value=''/>"
          "</page></orvelina-design>");
    // Unnamed pictures are numbered across pages: img.jpg on page 0, img-2.jpg on page 1,
    // img-3.jpg on page 2. A named picture takes its cleaned name, so ../../escape lands in images
    // as escape.jpg, and "logo" is written once though two pages use it. The empty text adds no
    // file.
    EXPECT_EQ((QStringList{"00001.html", "00002.html", "images/escape.jpg", "images/img-2.jpg", "images/img-3.jpg",
                           "images/img.jpg", "images/logo.jpg", "index.html"}),
              FilesBelow(out));
    ASSERT_EQ(3, html.PageFiles().size());
    EXPECT_EQ(out + QLatin1String("/index.html"), html.PageFiles()[0]);

    // "logo" comes from the first page (red) on both pages.
    QImage logo(out + QLatin1String("/images/logo.jpg"));
    // Stops here if the picture could not be loaded, before pixel() is called on it. JPEG changes
    // colours slightly, so they are compared with Near.
    ASSERT_EQ(QSize(40, 40), logo.size());
    EXPECT_TRUE(Near(qRgb(255, 0, 0), logo.pixel(20, 20))) << std::hex << logo.pixel(20, 20);
    EXPECT_EQ(2, Page(0).count(QLatin1String("images/logo.jpg")) + Page(1).count(QLatin1String("images/logo.jpg")));
    EXPECT_TRUE(Page(0).contains(QLatin1String("src=\"images/img.jpg\"")));
    EXPECT_TRUE(Page(1).contains(QLatin1String("src=\"images/img-2.jpg\"")));
    EXPECT_TRUE(Page(2).contains(QLatin1String("src=\"images/img-3.jpg\"")));

    // ISO-8859-1 throughout, the rest as references; outside text escaped.
    const QByteArray p0 = ReadAll(html.PageFiles()[0]);
    EXPECT_TRUE(p0.startsWith("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
                              "\"http://www.w3.org/TR/html4/loose.dtd\"><html>\r\n"))
        << p0.left(200).constData();
    EXPECT_TRUE(p0.contains("<meta http-equiv=\"content-type\" content=\"text/html; charset=ISO-8859-1\">"));
    // The literals are split after \xF3 because a hex escape takes in every hex digit that
    // follows, and the d would become part of it. The same goes for \xDF before the e below.
    EXPECT_TRUE(p0.contains("<title>&#321;\xF3" "d&#378; &lt;b&gt; &amp; M\xFCller</title>"));
    EXPECT_TRUE(p0.contains("Gr\xFC\xDF" "e aus &#321;\xF3" "d&#378; &lt;script&gt;</div>"));
    EXPECT_FALSE(p0.contains("<script>"));
    // Finds a line feed without a carriage return before it, so each line end must be CR LF.
    EXPECT_FALSE(QString::fromLatin1(p0).contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
    // A page without a title shows its id instead.
    EXPECT_TRUE(Page(2).contains(QLatin1String("<title>p2</title>")));

    for (int i = 0; i < 3; ++i) {
        const QString page = html.PageFiles()[i];
        SCOPED_TRACE(page.toStdString());
        const QByteArray bytes = ReadAll(page);
        // Converts the page to UTF-8 and back; the bytes must survive the round trip unchanged.
        const TToolResult utf8 = RunTool(QStringLiteral("iconv"), {"-f", "ISO-8859-1", "-t", "UTF-8", page});
        ASSERT_EQ(0, utf8.ExitCode) << utf8.Err.constData();
        const TToolResult back = RunTool(QStringLiteral("iconv"), {"-f", "UTF-8", "-t", "ISO-8859-1"}, utf8.Out);
        EXPECT_EQ(bytes, back.Out);
        const TToolResult lint = RunTool(QStringLiteral("xmllint"), {"--html", "--noout", page});
        EXPECT_EQ(0, lint.ExitCode) << lint.Err.constData();
        // The error output must be empty as well, so a message fails the test even when the exit
        // code is 0.
        EXPECT_TRUE(lint.Err.isEmpty()) << lint.Err.constData();
        // GTEST_SKIP leaves the test body at once, so the checks that need no tidy stand before
        // it.
        if (!HasTool(QStringLiteral("tidy")))
            GTEST_SKIP() << "tidy is not installed (scripts/install-deps)";
        // 0 clean, 1 warnings only, 2 errors; the only warnings are the valign attribute
        // the pages carry for old browsers.
        const TToolResult tidy = RunTool(QStringLiteral("tidy"), {"-e", "-q", "-latin1", page});
        EXPECT_LE(tidy.ExitCode, 1) << tidy.Err.constData();
        for (const QByteArray& line : tidy.Err.split('\n')) {
            if (!line.trimmed().isEmpty()) {
                EXPECT_TRUE(line.contains("valign")) << line.constData();
            }
        }
    }
}

TEST_F(HtmlPages, LinksOfShowActions)
{
    auto click = [](const char* ref) {
        return QByteArray("<text value='go' left='1' top='1' width='5' height='5'><on-click><show reference='") + ref +
               "'/></on-click></text>";
    };
    Write("<orvelina-design>"
          "<page id='a' level='1'>" + click("page(next)") + click("page(last)") + "</page>"
          "<page id='b' level='2'>" + click("page(prior)") + click("page(first)") + click("page(c)") +
          click("page(next,1)") + click("page(nowhere)") + "</page>"
          "<page id='c' level='1'>" + click("page(next)") + click("page(first)") + click("page(first,2)") +
          click("page(prior,1)") + click("page(last,2)") + click("page(parent)") +
          "<graphic left='0' top='20' width='10' height='10'><on-click><show reference='page(b)'/></on-click></graphic>"
          "</page></orvelina-design>");
    // Gives one entry per div in page order: the target of a link that opens directly inside it,
    // or "-" when there is none. The link group is optional in the pattern, so a div without a
    // link still matches and keeps the list in step with the design.
    auto links = [&](int i) {
        QStringList l;
        const QString p = Page(i);
        QRegularExpression div(QStringLiteral("<div[^>]*>(<a href=\"([^\"]*)\">)?"));
        for (auto it = div.globalMatch(p); it.hasNext();) {
            const auto m = it.next();
            l << (m.capturedLength(1) ? m.captured(2) : QStringLiteral("-"));
        }
        return l;
    };
    // Without a level, next and last take pages of any level: from a, next is b although b has
    // level 2.
    EXPECT_EQ((QStringList{"00001.html", "00002.html"}), links(0));
    // With a level, pages of other levels are passed over: page(next,1) from b finds c. The
    // unknown name gives a div without a link.
    EXPECT_EQ((QStringList{"index.html", "index.html", "00002.html", "00002.html", "-"}), links(1));
    // next on the last page, last of a level not at or after the page and a missing parent lead nowhere
    EXPECT_EQ((QStringList{"-", "index.html", "00001.html", "index.html", "-", "-", "00001.html"}), links(2));
    // The linked picture carries border="0"; the unlinked one in the style sheet test has no such
    // attribute. This graphic has no layer and still gets a picture file.
    EXPECT_TRUE(Page(2).contains(QLatin1String("<a href=\"00001.html\"><img src=\"images/img.jpg\" alt=\"\" border=\"0\"></a>")));
    EXPECT_FALSE(Page(2).contains(QLatin1String("<a href=\"00003.html\"")));
}

TEST_F(HtmlPages, AttributeStylesOfTextsAndGraphics)
{
    Write("<orvelina-design><page id='p'>"
          "<text left='5' top='6' width='70' height='20' value='x' border-left-width='2' border-left-color='blue'"
          " background-color='argb(128,255,0,0)' font-family='DejaVu Sans' font-size='14px' font-style='bold-italic'"
          " align-horizontal='center' align-vertical='bottom' margin='1' padding-left='3'/>"
          "<text left='5' top='40' width='70' height='20' value='y' background-color='argb(0,255,0,0)'/>"
          "<graphic left='10' top='20' width='100' height='50' border-width='2'><layer source='" + Src("a.png") + "'/></graphic>"
          "</page></orvelina-design>");
    const QString p = Page(0);
    // Each side is written with colour, style and width, using black, none and 0px where the
    // design says nothing. The alpha of 128 is dropped from the background colour.
    EXPECT_TRUE(p.contains(QLatin1String(
        "style=\" background-color: #FF0000; border-left-color: blue; border-left-style: none; border-left-width: 2px;"
        " border-top-color: black; border-top-style: none; border-top-width: 0px;")))
        << p.toStdString();
    // A plain margin spreads to four sides, while padding-left sets one and leaves the others at
    // 0px. bold-italic splits into a weight and a style.
    EXPECT_TRUE(p.contains(QLatin1String("; margin-left: 1px; margin-top: 1px; margin-right: 1px; margin-bottom: 1px;"
                                         " padding-left: 3px; padding-top: 0px; padding-right: 0px; padding-bottom: 0px;"
                                         " font-family: DejaVu Sans; font-size: 14px; font-weight: bold; font-style:italic;"
                                         " position:absolute; top:6px; left:5px; width:70px; height:20px;overflow:hidden\""
                                         " align=\"center\" valign=\"bottom\">x</div>")));
    // A fully transparent background is no background.
    EXPECT_TRUE(p.contains(QLatin1String("<div style=\" border-left-color: black;")));
    EXPECT_TRUE(p.contains(QLatin1String("position:absolute; top:20px; left:10px; width:100px; height:50px\""
                                         " align=\"left\" valign=\"top\"><img src=\"images/img.jpg\"")));
    // The picture inside the borders: 12, 22, 96 x 46.
    QImage cut(out + QLatin1String("/images/img.jpg"));
    EXPECT_EQ(QSize(96, 46), cut.size());
    EXPECT_TRUE(Near(qRgb(255, 0, 0), cut.pixel(48, 23)));
}

TEST_F(HtmlPages, PictureBoxesAreClippedToThePageOnAllSides)
{
    const QByteArray a = Src("a.png");
    auto g = [&](int l, int t, int w, int h) {
        return "<graphic left='" + QByteArray::number(l) + "' top='" + QByteArray::number(t) + "' width='" +
               QByteArray::number(w) + "' height='" + QByteArray::number(h) + "' border-width='2'><layer source='" +
               a + "'/></graphic>";
    };
    Write("<orvelina-design><page id='p'>" + g(-30, 10, 100, 50) + g(170, -20, 60, 50) + g(150, 70, 100, 80) +
              g(-10, -10, 300, 200) + g(250, 10, 20, 20) + "</page></orvelina-design>",
          nullptr, 200, 100);
    // Each box is first shrunk by the border of 2 on every side, then cut to the 200 x 100 page.
    // The first graphic, -30, 10, 100 x 50, becomes -28, 12, 96 x 46; it ends at x = 68, so 0, 12,
    // 68 x 46 remains. The second ends at x = 228 and y = 28, which leaves 172, 0, 28 x 28. The
    // fourth covers the whole page and the last misses it.
    const struct {
        QRect Box;
        const char* File;
    } cases[] = {{{0, 12, 68, 46}, "img.jpg"},   {{172, 0, 28, 28}, "img-2.jpg"}, {{152, 72, 48, 28}, "img-3.jpg"},
                 {{0, 0, 200, 100}, "img-4.jpg"}, {{}, nullptr}};
    TOVDPage* page = html.GetPage(0);
    ASSERT_NE(nullptr, page);
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The cast relies on the page holding nothing but graphics, in the order of the design.
        const auto& G = static_cast<const TOVDGraphic&>(*page->Contents[i]);
        // QRect compares coordinates, so for the last graphic the processor must return a default
        // rectangle, not just some empty one.
        EXPECT_EQ(cases[i].Box, html.PictureBox(G)) << i;
        if (!cases[i].File)
            continue;
        QImage cut(out + QLatin1String("/images/") + QLatin1String(cases[i].File));
        EXPECT_EQ(cases[i].Box.size(), cut.size()) << cases[i].File;
    }
    // A box outside the page gets a div without picture.
    EXPECT_EQ(4, Page(0).count(QLatin1String("<img ")));
    EXPECT_EQ(5, Page(0).count(QLatin1String("<div ")));
}

TEST_F(HtmlPages, StyleSheetAndStyledElements)
{
    // German numbers have a decimal comma; the opacity in the style sheet must keep its point, as
    // in 0.50.
    testsupport::ScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    TFixedDesign design("<orvelina-design><page id='p' title='T'>"
                        "<text class='title' style='color:red' value='Hallo'/>"
                        "<graphic class='pic' left='10' top='20' width='50' height='40'><layer source='" +
                        Src("b.png") + "'/></graphic>"
                        "</page></orvelina-design>");
    TOvdStyles& styles = design.StyleList();
    styles.UseStyle = true;
    // The folder part is dropped, so the sheet stays inside the output folder. site.css already
    // exists there by the time of writing, which makes the processor move on to site-2.css instead
    // of replacing it.
    styles.Name = QStringLiteral("../site");
    auto title = styles.Add(QStringLiteral(".title"));
    // The sheet has its own order: the border colour comes out before the font colour, although it
    // is set second.
    title->Set(QStringLiteral("FontColor"), QStringLiteral("red"));
    title->Set(QStringLiteral("BorderBottomColor"), QStringLiteral("blue"));
    title->Set(QStringLiteral("Position"), QStringLiteral("absolute"));
    // 50 percent is written four times, once as 50 for the filter and three times as 0.50.
    title->Opacity = 50;
    auto pic = styles.Add(QStringLiteral(".pic"));
    // 101 lies above the percent range and writes no opacity lines, so the rule stays empty.
    pic->Opacity = 101;
    QDir().mkpath(out);
    QFile(out + QLatin1String("/site.css")).open(QIODevice::WriteOnly);
    Write(QByteArray(), &design);
    EXPECT_EQ(out + QLatin1String("/site-2.css"), html.StyleSheetPath());
    EXPECT_EQ(QByteArray(".title {\r\nborder-Bottom-color: blue;\r\ncolor: red;\r\nposition: absolute;\r\n"
                         "filter:alpha(opacity=50);\r\n-moz-opacity:0.50;\r\nkhtml-opacity:0.50;\r\nopacity:0.50;\r\n}\r\n"
                         ".pic {\r\n}\r\n"),
              ReadAll(html.StyleSheetPath()));
    const QString p = Page(0);
    EXPECT_TRUE(p.contains(QLatin1String("<link rel=\"stylesheet\" type=\"text/css\" href=\"site-2.css\">")));
    // The text passes its own style attribute through unchanged. The graphic has none and gets its
    // position and size, without the border and margin defaults that elements without a class
    // receive.
    EXPECT_TRUE(p.contains(QLatin1String("<div class=\"title\" style=\"color:red\">Hallo</div>")));
    EXPECT_TRUE(p.contains(QLatin1String("<div class=\"pic\" style=\"left: 10px; top: 20px; width: 50px; height: 40px;\">"
                                         "<img src=\"images/img.jpg\" alt=\"\"></div>")))
        << p.toStdString();
}

TEST_F(HtmlPages, TheFolderOfAnEarlierRunGoesOnlyWhenTheProcessorMadeIt)
{
    TFixedDesign design("<orvelina-design><page id='p'/></orvelina-design>");
    html.SetProcessor(&design);
    html.Run();
    // An empty folder name makes the processor create a temporary folder, whose path ends in a
    // separator. The design is run once and written four times, switching between that folder and
    // out, which the processor must leave alone.
    html.WritePages(QString(), 80);
    const QString temp = html.OutputFolder();
    EXPECT_TRUE(QFileInfo::exists(temp + QLatin1String("index.html")));
    html.WritePages(out, 80);
    EXPECT_FALSE(QFileInfo::exists(temp));
    QFile(out + QLatin1String("/mine.txt")).open(QIODevice::WriteOnly);
    html.WritePages(QString(), 80);
    EXPECT_TRUE(QFileInfo::exists(out + QLatin1String("/mine.txt")));
    const QString again = html.OutputFolder();
    html.WritePages(out, 80);
    EXPECT_FALSE(QFileInfo::exists(again));
}

// Pages are drawn on several threads, in batches bounded by pages and by the pictures the
// events hand over; the files must be the very bytes one thread writes. Graphics overlap so
// that a cut-out also shows what its page drew before it, named pictures recur across
// pages, and half the pictures come from the event, half from files.
TEST_F(HtmlPages, AllThreadsWriteTheBytesOfOneThread)
{
    const QByteArray a = Src("a.png"), b = Src("b.png");
    QByteArray xml = "<orvelina-design>";
    for (int p = 0; p < 23; ++p) {
        const QByteArray n = QByteArray::number(p);
        xml += "<page id='p" + n + "' title='Seite " + n + "'>";
        xml += "<graphic name='logo' left='5' top='5' width='40' height='40'><layer source='" + a + "'/></graphic>";
        for (int g = 0; g < 3; ++g) {
            // Page p takes mem::3p, b.png and mem::3p+2, so each event source is unique: page 1
            // asks for mem::3 and mem::5. Boxes are 60 x 50 and 25 apart on both axes, so
            // neighbours overlap, and p shifts the whole group from page to page.
            const QByteArray x = QByteArray::number(30 + g * 25 + p), src = g == 1 ? b : "mem::" + QByteArray::number(p * 3 + g);
            xml += "<graphic left='" + x + "' top='" + x + "' width='60' height='50' border-width='" +
                   QByteArray::number(g) + "'><layer source='" + src + "' left='" + QByteArray::number(g * 7) +
                   "' top='3' width='35' height='30'/></graphic>";
        }
        xml += "<text left='10' top='200' width='200' height='20' value='Text " + n + "'/></page>";
    }
    xml += "</orvelina-design>";
    TFixedDesign design(xml);
    int asked = 0;
    // Returning without setting Handled leaves file sources to the processor.
    html.OnExternalGraphic = [&asked](QString& Source, std::unique_ptr<TKorGraphic>& Picture, bool& Handled, int, int) {
        if (!Source.startsWith(QLatin1String("mem::")))
            return;
        // A plain int: the event must not be raised from two threads at the same time.
        ++asked;
        const int n = Source.mid(5).toInt();
        QImage image(50, 30, QImage::Format_ARGB32);
        // The colour follows from the number, so a mixed-up picture shows in the bytes. Even
        // numbers are half transparent and let what lies below shine through; picture 2 is 74,
        // 182, 26 at alpha 128.
        image.fill(qRgba((n * 37) % 256, (n * 91) % 256, (n * 13) % 256, n % 2 ? 255 : 128));
        Picture = TKorGraphic::CreateFromHBITMAP(image);
        Handled = true;
    };
    QMap<QString, QByteArray> reference;
    // One thread has to come first, since its files become the reference for the other two runs.
    // Each run writes to a folder of its own, so file names cannot collide with those of an
    // earlier one.
    for (int threads : {1, 8, 3}) {
        SCOPED_TRACE(threads);
        html.SetThreadCount(threads);
        out = dir.filePath(QStringLiteral("out%1").arg(threads));
        asked = 0;
        Write(QByteArray(), &design);
        EXPECT_EQ(23 * 2, asked) << "each event picture is asked for once";
        ASSERT_EQ(23, html.PageFiles().size());
        for (int p = 0; p < 23; ++p)
            EXPECT_EQ(out + u'/' + TOVDHTMLProcessor::PageFileName(p), html.PageFiles()[p]);
        QMap<QString, QByteArray> files;
        for (const QString& f : FilesBelow(out))
            files.insert(f, ReadAll(out + u'/' + f));
        // 23 pages, one shared logo and three unnamed pictures per page make 93 files.
        EXPECT_EQ(23 + 1 + 23 * 3, files.size());
        if (reference.isEmpty()) {
            reference = files;
            continue;
        }
        EXPECT_EQ(reference.keys(), files.keys());
        // Compared with == inside EXPECT_TRUE so that a failure prints the file name and not two
        // whole files.
        for (auto it = reference.cbegin(); it != reference.cend(); ++it)
            EXPECT_TRUE(files.value(it.key()) == it.value()) << qPrintable(it.key());
    }
    // The overlapping cut-outs really differ from page to page.
    EXPECT_NE(reference.value(QStringLiteral("images/img.jpg")), reference.value(QStringLiteral("images/img-4.jpg")));
}
