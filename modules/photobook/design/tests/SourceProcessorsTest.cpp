/*
 * Tests the two sources of a design document, an XSL style sheet applied to an album and a script
 * that builds the tree, together with the layout that consumes the result. TDesignRun connects
 * them: a test gives it a sheet or a script, calls Process on the source alone or Execute on the
 * layout, which runs the source when needed, and then looks at the pages and the collected
 * Messages. Errors while a source runs arrive there as messages. One result is also compared with
 * that of xsltproc, so this program and xmllint have to be installed.
 */
#include "modules/photobook/design/AlbumDescription.h"
#include "modules/photobook/design/OvdProcessor.h"
#include "modules/photobook/design/SourceProcessors.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::xml::XmlDocument;
using platform::xml::XmlWriteOptions;

namespace {

// Two covers and three pictures, with ids 0 to 4 in document order, which the classic design turns
// into five pages. The Polish letters are character references because ISO-8859-1 cannot hold
// them.
const char* const AlbumXml = R"~(<?xml version="1.0" encoding="ISO-8859-1"?>
<album title="Tom &amp; Jerry" description="&#321;&#243;d&#378;"><cover id="0" width="1800" height="1350"/>
<picture-group title="" description="" picture-count="2"><picture type="image" index="1" id="1" height="1350" width="1800"/>
<picture type="image" index="2" id="2" height="600" width="800"/></picture-group><cover id="3" width="1800" height="1350"/>
<picture-group title="" description="" picture-count="1"><picture type="image" index="1" id="4" height="1350" width="1800"/></picture-group></album>)~";

QString DesignFile(const char* name)
{
    return testsupport::FixtureDir() + QStringLiteral("/designs/") + QLatin1String(name);
}

QByteArray ReadFile(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteFile(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray Tool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    // The test is marked as failed but goes on with an empty result, so a caller that compares
    // outputs must rule out an empty one first. waitForFinished is false for a program that did
    // not start as well as for one still running after 20 seconds.
    if (!p.waitForFinished(20000) || p.exitCode() != 0) {
        ADD_FAILURE() << qPrintable(program) << " failed: " << p.readAllStandardError().constData();
        return QByteArray();
    }
    return p.readAllStandardOutput();
}

QByteArray C14n(const QString& file)
{
    // Canonical form evens out attribute order, quotes and the writing of empty elements, so what
    // is left to differ is content.
    return Tool(QStringLiteral("xmllint"), {QStringLiteral("--c14n"), file});
}

// A layout processor at 300 dpi over a source processor.
struct TDesignRun {
    TOVDPrintProcessor Layout;
    TXSLProcessor Xsl;
    TScriptProcessor Script;
    QStringList Messages;

    TDesignRun()
    {
        Layout.SetPageFormat({270, 204, 0, 0, 0, 0, 300});
        // The handlers hold this, so a TDesignRun must stay where it was made and not be copied or
        // moved.
        Xsl.OnMessage = [this](const QString& m) { Messages << m; };
        Script.OnMessage = [this](const QString& m) { Messages << m; };
        Xsl.XMLDoc = std::make_shared<XmlDocument>(XmlDocument::Parse(AlbumXml));
    }
    void UseSheet(const QByteArray& sheet)
    {
        Xsl.XSLDoc = std::make_shared<XmlDocument>(XmlDocument::Parse(sheet));
        Layout.SetProcessor(&Xsl);
    }
};

QByteArray Sheet(const QByteArray& body, const QByteArray& extra = QByteArray())
{
    return R"~(<?xml version="1.0"?><xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" )~" + extra
           + ">" + body + "</xsl:stylesheet>";
}

} // namespace

TEST(XslDesign, ResultEqualsXsltprocAfterCanonicalisation)
{
    QTemporaryDir dir;
    TDesignRun run;
    run.UseSheet(ReadFile(DesignFile("classic.xsl")));
    const TDesignParameters values = DesignParameters(run.Layout, run.Layout.PrintableWidth(), run.Layout.PrintableHeight(), 1);
    // The values are written into the sheet itself, before it is run and before it is saved, so
    // xsltproc gets the same parameters from the file without any options.
    SetStyleSheetParams(*run.Xsl.XSLDoc, values);
    ASSERT_EQ(run.Xsl.Process(), 1) << qPrintable(run.Messages.join(u'\n'));
    ASSERT_TRUE(run.Xsl.Active());

    const QString album = dir.filePath(QStringLiteral("album.xml")), sheet = dir.filePath(QStringLiteral("design.xsl"));
    ASSERT_TRUE(WriteFile(album, run.Xsl.XMLDoc->Save(XmlWriteOptions{"ISO-8859-1", true, false})));
    ASSERT_TRUE(WriteFile(sheet, run.Xsl.XSLDoc->Save(XmlWriteOptions{"ISO-8859-1", true, true})));
    const QString theirs = dir.filePath(QStringLiteral("xsltproc.xml")), ours = dir.filePath(QStringLiteral("ours.xml"));
    ASSERT_TRUE(WriteFile(theirs, Tool(QStringLiteral("xsltproc"), {QStringLiteral("--nonet"), sheet, album})));
    ASSERT_TRUE(WriteFile(ours, run.Xsl.Document().Save()));
    const QByteArray expected = C14n(theirs);
    // Without this, two failed tool runs would give two empty results that pass the comparison
    // below.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(C14n(ours), expected);
    // The parameters reached the design: 1 column, the print module, 12 pixels per mm.
    EXPECT_TRUE(expected.contains("columns=\"1\" module=\"print\"")) << expected.constData();
    EXPECT_TRUE(expected.contains("Tom &amp; Jerry"));

    EXPECT_EQ(run.Layout.Execute(), 1);
    EXPECT_EQ(run.Layout.GetPageCount(), 5);
    EXPECT_EQ(run.Layout.GetPage(0)->Title, QStringLiteral("Tom & Jerry"));
    EXPECT_EQ(run.Layout.GetPage(0)->Id, QStringLiteral("cover0"));
}

TEST(XslDesign, RefusedAndRunawayStyleSheetsShowTheirErrorAndKeepTheDocument)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("escaped.txt"));
    TDesignRun run;
    run.UseSheet(Sheet(R"~(<xsl:template match="/"><orvelina-design><page id="kept"/></orvelina-design></xsl:template>)~"));
    // A good run first, so that there is a document to keep when the sheets below fail.
    ASSERT_EQ(run.Layout.Execute(), 1);
    const struct {
        const char* Name;
        QByteArray Sheet;
    } cases[] = {
        {"exsl:document", Sheet("<xsl:template match=\"/\"><exsl:document href=\"" + target.toUtf8()
                                    + "\" method=\"text\">x</exsl:document><orvelina-design/></xsl:template>",
                                R"~(xmlns:exsl="http://exslt.org/common" extension-element-prefixes="exsl")~")},
        {"document() over http",
         Sheet(R"~(<xsl:template match="/"><orvelina-design><xsl:copy-of select="document('http://127.0.0.1:9/x.xml')"/></orvelina-design></xsl:template>)~")},
        {"endless recursion", Sheet(R"~(<xsl:template match="/"><xsl:call-template name="r"/></xsl:template>
<xsl:template name="r"><page><xsl:call-template name="r"/></page></xsl:template>)~")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        run.Messages.clear();
        run.UseSheet(c.Sheet);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(run.Xsl.Process(), 0);
        // The recursion has no end of its own and has to be cut off by a limit. The second allowed
        // here also requires that a network address is refused and not waited for.
        EXPECT_LT(clock.elapsed(), 1000);
        ASSERT_EQ(run.Messages.size(), 1);
        EXPECT_EQ(run.Xsl.DocumentElement().FirstChild().Attribute(QStringLiteral("id")), QStringLiteral("kept"));
    }
    EXPECT_FALSE(QFile::exists(target));
}

TEST(XslDesign, ResultWithoutElementMakesExecuteAnswerZero)
{
    TDesignRun run;
    run.UseSheet(Sheet(R"~(<xsl:template match="/"/>)~"));
    EXPECT_EQ(run.Xsl.Process(), 1);
    EXPECT_TRUE(run.Xsl.DocumentElement().IsNull());
    // Process succeeded, for an empty result is no error to XSLT, but Execute needs a root element
    // and answers 0, as it does for a layout without a source.
    EXPECT_EQ(run.Layout.Execute(), 0);
    EXPECT_TRUE(run.Messages.isEmpty());
    TOVDPrintProcessor none;
    EXPECT_EQ(none.Execute(), 0);
}

TEST(XslDesign, ParameterWithAnotherPrefixKeepsItsDefault)
{
    auto sheet = XmlDocument::Parse(R"~(<x:stylesheet version="1.0" xmlns:x="http://www.w3.org/1999/XSL/Transform" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<x:param name="mm-x" select="4"/><xsl:param name="columns" select="3"/><xsl:param name="other" select="7"/></x:stylesheet>)~");
    TDesignParameters v;
    v.MmX = 12;
    // Both prefixes stand for the same namespace, yet the match goes by the prefix as written:
    // x:param keeps its 4 although MmX is 12. columns takes the 1 that v holds by default, and
    // other keeps 7 because no value belongs to it.
    SetStyleSheetParams(sheet, v);
    const auto params = sheet.Root().Children();
    EXPECT_EQ(params[0].Attribute(QStringLiteral("select")), QStringLiteral("4"));
    EXPECT_EQ(params[1].Attribute(QStringLiteral("select")), QStringLiteral("1"));
    EXPECT_EQ(params[2].Attribute(QStringLiteral("select")), QStringLiteral("7"));
}

TEST(ScriptDesign, RunsOncePerChangeAndBuildsTheDocument)
{
    TDesignRun run;
    int runs = 0;
    // Called before the script in each run, which is how mmX and cols get their values; the
    // counter therefore tells how often the script was started.
    run.Script.OnProcess = [&](TCustomProcessor&) {
        ++runs;
        DefineScriptVariables(run.Script.Script(), DesignParameters(run.Layout, 100, 80, 1));
    };
    run.Layout.SetProcessor(&run.Script);
    EXPECT_EQ(run.Layout.Execute(), 0); // no text: no document
    EXPECT_EQ(runs, 0);
    run.Script.SetInputText(QStringLiteral("<?xml version=\"1.0\"?><pressentation title=\"Tom &amp; Jerry\"><item id=\"0\" title=\"Łódź\"/></pressentation>"));
    run.Script.SetText(QStringLiteral(R"~(var page, item: TKorXMLItem;
begin
  Styles.Add('caption').FontSize := '10pt';
  page := xmlOutput.Add;
  page.Name := 'page';
  page.SetAttributes('id', 'p' + IntToStr(mmX) + '-' + IntToStr(cols));
  page.SetAttributes('title', xmlInput.GetAttributes('title'));
  item := page.Add;
  item.Name := 'text';
  item.SetAttributes('value', xmlInput.Items(0).GetAttributes('title') + '|' + xmlInput.GetAttributes('nothing') + '|');
  item.SetAttributes('count', IntToStr(xmlInput.Count));
end.)~"));
    ASSERT_EQ(run.Layout.Execute(), 1) << qPrintable(run.Messages.join(u'\n'));
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(run.Layout.GetPageCount(), 1);
    const TOVDPage* page = run.Layout.GetPage(0);
    EXPECT_EQ(page->Id, QStringLiteral("p12-1"));
    EXPECT_EQ(page->Title, QStringLiteral("Tom & Jerry"));
    // A missing attribute reads as empty text, hence nothing between the bars.
    EXPECT_EQ(static_cast<const TOVDText&>(*page->Contents.at(0)).Value, QStringLiteral("Łódź||"));
    EXPECT_EQ(run.Script.Styles()->ItemCount(), 1);

    // Unchanged: the script does not run again, the pages stay.
    EXPECT_EQ(run.Layout.Execute(), 1);
    EXPECT_EQ(runs, 1);
    run.Script.MarkChanged();
    EXPECT_EQ(run.Layout.Execute(), 1);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(run.Script.Styles()->ItemCount(), 1); // cleared before each run
    EXPECT_TRUE(run.Messages.isEmpty());
}

TEST(ScriptDesign, CompileErrorsAreShownAndTheTreeSoFarIsKept)
{
    TDesignRun run;
    run.Layout.SetProcessor(&run.Script);
    // Add succeeds, then Items(5) is out of range and stops the script with one page in the tree.
    run.Script.SetText(QStringLiteral("begin xmlOutput.Add.Name := 'page'; xmlOutput.Items(5).Name := 'x'; end."));
    // A run-time error: the first page was made.
    EXPECT_EQ(run.Layout.Execute(), 1);
    EXPECT_EQ(run.Layout.GetPageCount(), 1);
    EXPECT_EQ(run.Messages.size(), 1);
    run.Script.SetText(QStringLiteral("begin this does not compile"));
    // Still 1: the output root exists even when nothing compiles, so the result says that there is
    // a document and not that the script worked. The page of the run before is gone.
    EXPECT_EQ(run.Layout.Execute(), 1);
    EXPECT_EQ(run.Layout.GetPageCount(), 0);
    EXPECT_EQ(run.Messages.size(), 2);
}

TEST(ScriptDesign, InputTextRoundTripsAndMalformedTextRaises)
{
    TScriptProcessor script;
    const QString text = QStringLiteral("<pressentation title=\"A &#38; B\"><item id=\"0\"/></pressentation>");
    script.SetInputText(QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") + text);
    // The declaration is dropped and the rest comes back letter for letter, with the character
    // reference not rewritten; it is decoded when the attribute is read.
    EXPECT_EQ(script.InputText(), text);
    EXPECT_EQ(script.Input()->GetProp(QStringLiteral("title")), QStringLiteral("A & B"));
    // The name of the root is right here, but it is closed in its own tag and has no items, and
    // that is refused.
    EXPECT_EQ(testsupport::ErrorOf([&] { script.SetInputText(QStringLiteral("<pressentation/>")); }),
              QStringLiteral("Invalid file format"));
}
