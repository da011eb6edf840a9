/*
 * Runs small style sheets against one fixed album and checks both the results and the refusals of
 * TransformToText. Sheet wraps a body into a complete style sheet, and Transform parses it with
 * the album and runs it. The first tests read results back; the later ones confirm that writing,
 * network access, entities and endless templates end in an error or in no data. Files are made
 * only in temporary folders.
 */
#include "platform/xml/XslTransform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform::xml;

namespace {

// The description spells Łódź with the references 321, 243 and 378, because Latin-1 has no Ł or ź
// and the literal thus stays plain ASCII.
const char* const Album = R"~(<?xml version="1.0" encoding="ISO-8859-1"?>
<album title="Tom &amp; Jerry" description="&#321;&#243;d&#378;"><picture-group picture-count="2">
<picture index="1" id="1" width="1800" height="1350"/><picture index="2" id="2" width="800" height="600"/>
</picture-group></album>)~";

// Puts the body into a version 1.0 style sheet; extraNs goes into the opening tag, for extension
// namespaces. The raw strings use a ~ delimiter because XPath such as count(//picture)" contains
// the sequence that would end a plain one.
QByteArray Sheet(const QByteArray& body, const QByteArray& extraNs = QByteArray())
{
    return R"~(<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" )~" + extraNs + ">" + body
           + "</xsl:stylesheet>";
}

// Parses both documents anew for each call, so no run can see changes from another.
QString Transform(const QByteArray& sheet, const QString& base = QString(), const XsltLimits& limits = XsltLimits())
{
    return TransformToText(XmlDocument::Parse(Album), XmlDocument::Parse(sheet), base, limits);
}

} // namespace

// No value is passed for mm-x, so its default 4 must reach the attribute. The album has two
// pictures, which gives the two pages p1 and p2.
TEST(XslTransform, TransformsIntoTheResultText)
{
    const QString text = Transform(Sheet(R"~(<xsl:param name="mm-x" select="4"/>
<xsl:template match="/album"><orvelina-design title="{@title}" d="{@description}" mm="{$mm-x}">
<xsl:for-each select="picture-group/picture"><page id="p{@id}"/></xsl:for-each></orvelina-design></xsl:template>)~"));
    const XmlDocument result = XmlDocument::ParseText(text);
    const XmlElement root = result.Root();
    ASSERT_EQ(root.Name(), QStringLiteral("orvelina-design"));
    EXPECT_EQ(root.Attribute(QStringLiteral("title")), QStringLiteral("Tom & Jerry"));
    EXPECT_EQ(root.Attribute(QStringLiteral("d")), QStringLiteral("Łódź"));
    EXPECT_EQ(root.Attribute(QStringLiteral("mm")), QStringLiteral("4"));
    ASSERT_EQ(root.Children().size(), 2);
    EXPECT_EQ(root.Children()[1].Attribute(QStringLiteral("id")), QStringLiteral("p2"));
}

TEST(XslTransform, ResultWithoutElementIsEmptyAndTextMethodGivesText)
{
    // A template that makes nothing gives an empty string, without even an XML declaration.
    EXPECT_TRUE(Transform(Sheet(R"~(<xsl:template match="/"/>)~")).isEmpty());
    EXPECT_EQ(Transform(Sheet(R"~(<xsl:output method="text"/><xsl:template match="/album">n=<xsl:value-of select="count(//picture)"/></xsl:template>)~")),
              QStringLiteral("n=2"));
}

// Style sheets are outside files: nothing they do may write, reach the network or run away.
TEST(XslTransform, RefusesWritingAndNetworkAndWritesNothing)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("written.xml"));
    // Its folder does not exist, so this case also shows whether a refused write leaves a new
    // folder behind.
    const QString sub = dir.filePath(QStringLiteral("new/inside.xml"));
    const struct {
        const char* Name;
        QByteArray Sheet;
    } cases[] = {
        {"exsl:document",
         Sheet("<xsl:template match=\"/\"><exsl:document href=\"" + target.toUtf8()
                   + "\"><x/></exsl:document><r/></xsl:template>",
               R"~(xmlns:exsl="http://exslt.org/common" extension-element-prefixes="exsl")~")},
        {"exsl:document in a new folder",
         Sheet("<xsl:template match=\"/\"><exsl:document href=\"" + sub.toUtf8()
                   + "\"><x/></exsl:document><r/></xsl:template>",
               R"~(xmlns:exsl="http://exslt.org/common" extension-element-prefixes="exsl")~")},
        {"xsl:document (1.1)",
         R"~(<?xml version="1.0"?><xsl:stylesheet version="1.1" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"><xsl:template match="/"><xsl:document href=")~"
             + target.toUtf8() + R"~("><x/></xsl:document><r/></xsl:template></xsl:stylesheet>)~"},
        {"document() over http",
         Sheet(R"~(<xsl:template match="/"><r><xsl:copy-of select="document('http://127.0.0.1:9/a.xml')"/></r></xsl:template>)~")},
        {"xsl:import over http",
         Sheet(R"~(<xsl:import href="http://127.0.0.1:9/b.xsl"/><xsl:template match="/"><r/></xsl:template>)~")},
    };
    // Except for the import, each sheet would still make a normal r element, so only the refusal
    // can end it with an error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            Transform(c.Sheet, dir.filePath(QStringLiteral("design.xsl")));
            ADD_FAILURE() << "not refused";
        } catch (const EXsltError& e) {
            // Both words are accepted because an import is loaded while the style sheet compiles,
            // whereas the other accesses may be refused during the run.
            EXPECT_TRUE(e.Message().contains(QLatin1String("refused")) || e.Message().contains(QLatin1String("compile")))
                << qPrintable(e.Message());
        }
    }
    // Checked after all the cases, as a raised error alone does not prove that nothing was written
    // before it.
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("new"))).exists());
}

TEST(XslTransform, ReadsLocalDocumentsButNoEntities)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("extra.xml")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<extra value=\"42\"/>");
    // Closing flushes the content to disk before the style sheet reads the file by name.
    f.close();
    QFile e(dir.filePath(QStringLiteral("entity.xml")));
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    e.write("<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY big \"boom\">]><x>&big;</x>");
    e.close();
    // No file of this name is made; only its folder matters, as the place from which relative
    // names are resolved.
    const QString base = dir.filePath(QStringLiteral("design.xsl"));
    EXPECT_TRUE(Transform(Sheet(R"~(<xsl:template match="/"><r v="{document('extra.xml')/extra/@value}"/></xsl:template>)~"), base)
                    .contains(QLatin1String("v=\"42\"")));
    // A document declaring entities is not loaded: document() answers an empty node set.
    EXPECT_FALSE(Transform(Sheet(R"~(<xsl:template match="/"><r v="{document('entity.xml')/x}"/></xsl:template>)~"), base)
                     .contains(QLatin1String("boom")));
}

TEST(XslTransform, RunawayStyleSheetsEndWithAnErrorQuickly)
{
    // The first two cases nest deeper with each call and run into the depth limit. Doubling from n
    // = 60 stays about 60 levels deep but would need some 2^60 calls, so only the bounds on total
    // work can stop it.
    const struct {
        const char* Name;
        QByteArray Sheet;
    } cases[] = {
        {"endless recursion", Sheet(R"~(<xsl:template match="/"><r><xsl:call-template name="t"/></r></xsl:template>
<xsl:template name="t"><x/><xsl:call-template name="t"/></xsl:template>)~")},
        {"endless apply-templates", Sheet(R"~(<xsl:template match="/|*"><x><xsl:apply-templates select="."/></x></xsl:template>)~")},
        {"doubling without end", Sheet(R"~(<xsl:template match="/"><r><xsl:call-template name="t"><xsl:with-param name="n" select="60"/></xsl:call-template></r></xsl:template>
<xsl:template name="t"><xsl:param name="n"/><xsl:if test="$n &gt; 0"><x/>
<xsl:call-template name="t"><xsl:with-param name="n" select="$n - 1"/></xsl:call-template>
<xsl:call-template name="t"><xsl:with-param name="n" select="$n - 1"/></xsl:call-template></xsl:if></xsl:template>)~")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QElapsedTimer clock;
        clock.start();
        XsltLimits limits;
        // Lowered from the default of 1,000,000 to reach the bound sooner.
        limits.MaxResultNodes = 50'000;
        EXPECT_THROW(Transform(c.Sheet, QString(), limits), EXsltError);
        // An error that came only after a long run would not do, so each case gets less than a
        // second, parsing included.
        EXPECT_LT(clock.elapsed(), 1000);
    }
}

TEST(XslTransform, CompileErrorsCarryTheMessage)
{
    try {
        // The unfinished (( is no valid XPath expression, though the sheet itself is well-formed
        // XML, so the error comes from compiling and not from parsing.
        Transform(Sheet(R"~(<xsl:template match="/"><xsl:value-of select="(("/></xsl:template>)~"));
        ADD_FAILURE() << "compiled";
    } catch (const EXsltError& e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("compile"))) << qPrintable(e.Message());
    }
}
