/*
 * Checks the DOM wrapper mainly by round trips: a document is built or parsed, saved with chosen
 * write options, parsed again and compared. Other tests feed it malformed, entity-bearing or
 * unencodable input and expect EXmlError. The helpers supply Latin-1 write options and an outside
 * check by xmllint, which is used only where that tool is installed. Tests that need files work in
 * temporary folders of their own, so they share no state.
 */
#include "platform/xml/XmlDom.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace platform::xml;

namespace {

// Write options for a Latin-1 document, with LF line ends unless CR LF is asked for; the remaining
// options keep their defaults.
XmlWriteOptions Latin1(bool crlf = false)
{
    XmlWriteOptions o;
    o.Encoding = "ISO-8859-1";
    o.CrLf = crlf;
    return o;
}

// Runs xmllint --noout on a file; empty result when it accepts the file.
QString XmlLintErrors(const QString& fileName)
{
    // A program that cannot be started also ends in the "did not finish" answer, since
    // waitForFinished is false then too. The exit code means something only after a normal exit,
    // so the exit status is tested first.
    QProcess p;
    p.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), fileName});
    if (!p.waitForFinished(30000))
        return QStringLiteral("xmllint did not finish");
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromLocal8Bit(p.readAllStandardError()) + QStringLiteral(" (exit %1)").arg(p.exitCode());
    return {};
}

// Searches the PATH, so that a machine without the tool skips the outside check instead of
// failing.
bool HaveXmlLint()
{
    return !QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty();
}

} // namespace

TEST(XmlDom, BuildsAndReadsElementsAttributesAndText)
{
    XmlDocument doc = XmlDocument::Create(QStringLiteral("Album"));
    XmlElement root = doc.Root();
    root.SetAttribute(QStringLiteral("DBType"), QStringLiteral("NEXUS"));
    root.AppendChild(QStringLiteral("Folder"), QStringLiteral("one"));
    root.AppendChild(QStringLiteral("Other"));
    root.AppendChild(QStringLiteral("Folder"), QStringLiteral("two")).SetAttribute(QStringLiteral("Id"), QStringLiteral("2"));

    // Everything below is read from the parsed copy, so a value must have survived both writing
    // and parsing.
    XmlDocument back = XmlDocument::Parse(doc.Save());
    XmlElement r = back.Root();
    EXPECT_EQ(r.Name(), QStringLiteral("Album"));
    EXPECT_EQ(r.Attribute(QStringLiteral("DBType")), QStringLiteral("NEXUS"));
    EXPECT_FALSE(r.HasAttribute(QStringLiteral("dbtype"))); // names are case-sensitive
    EXPECT_EQ(r.Attribute(QStringLiteral("Missing"), QStringLiteral("dflt")), QStringLiteral("dflt"));
    EXPECT_EQ(r.Children().size(), 3);
    const auto folders = r.Children(QStringLiteral("Folder"));
    // A fatal check, because the next lines index into the list.
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(folders[0].Text(), QStringLiteral("one"));
    EXPECT_EQ(folders[1].Attribute(QStringLiteral("Id")), QStringLiteral("2"));
    // Looking for the next sibling by name passes over Other, which stands between the two
    // folders.
    EXPECT_EQ(folders[0].NextSibling(QStringLiteral("Folder")), folders[1]);
    EXPECT_EQ(folders[1].Parent(), r);
    EXPECT_TRUE(r.FirstChild(QStringLiteral("Nothing")).IsNull());
    // The look-up gives a null handle, and reading from it answers an empty string, so chained
    // reads need no test in between.
    EXPECT_EQ(r.FirstChild(QStringLiteral("Nothing")).Text(), QString());
    EXPECT_EQ(r.FindDescendant(QStringLiteral("Other")).Name(), QStringLiteral("Other"));
}

TEST(XmlDom, EditingReplacesAndRemoves)
{
    XmlDocument doc = XmlDocument::Create(QStringLiteral("R"));
    XmlElement r = doc.Root();
    XmlElement a = r.ChildOrAppend(QStringLiteral("A"));
    // The second call finds the child made by the first, so no second A is added.
    EXPECT_EQ(r.ChildOrAppend(QStringLiteral("A")), a);
    a.SetText(QStringLiteral("x"));
    // Setting text replaces what is there; appending would give xy.
    a.SetText(QStringLiteral("y"));
    EXPECT_EQ(a.Text(), QStringLiteral("y"));
    a.SetAttribute(QStringLiteral("k"), QStringLiteral("1"));
    a.SetAttribute(QStringLiteral("k"), QStringLiteral("2"));
    EXPECT_EQ(a.AttributeNames(), QStringList{QStringLiteral("k")});
    EXPECT_EQ(a.Attribute(QStringLiteral("k")), QStringLiteral("2"));
    a.RemoveAttribute(QStringLiteral("k"));
    EXPECT_FALSE(a.HasAttribute(QStringLiteral("k")));
    // Removing the element also empties the handle it is called on, as the next check shows.
    a.Remove();
    EXPECT_TRUE(a.IsNull());
    EXPECT_TRUE(r.Children().isEmpty());
}

TEST(XmlDom, MarkupCharactersSurviveInTextAndAttributes)
{
    // The string holds every markup character, a ready-made &amp; that must not be decoded twice,
    // a tab and a line break. In an attribute a parser turns a raw tab or line break into a blank,
    // so these survive only when written as character references.
    const QString nasty = QStringLiteral("a<b>&c;\"d\" 'e' &amp;\tline1\nline2");
    XmlDocument doc = XmlDocument::Create(QStringLiteral("R"));
    doc.Root().SetAttribute(QStringLiteral("v"), nasty);
    doc.Root().AppendChild(QStringLiteral("T"), nasty);
    // With CR LF output the line break in the text is written as two characters, and the parser
    // joins them into LF again, so both runs must give the same string.
    for (bool crlf : {false, true}) {
        XmlDocument back = XmlDocument::Parse(doc.Save(Latin1(crlf)));
        EXPECT_EQ(back.Root().Attribute(QStringLiteral("v")), nasty) << crlf;
        EXPECT_EQ(back.Root().FirstChild(QStringLiteral("T")).Text(), nasty) << crlf;
    }
}

TEST(XmlDom, Latin1OutputKeepsEveryCharacter)
{
    // Latin-1 letters as bytes, the rest (Polish, Euro, CJK, outside the BMP) as references.
    const QString text = QStringLiteral("Äpfel ÿ Łódź € 中文 ") + QString::fromUcs4(U"\U0001F600");
    XmlDocument doc = XmlDocument::Create(QStringLiteral("R"));
    doc.Root().SetAttribute(QStringLiteral("Name"), text);
    doc.Root().AppendChild(QStringLiteral("T"), text);
    const QByteArray bytes = doc.Save(Latin1(true));

    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("\xC4pfel")); // Ä as one Latin-1 byte
    // Ł is U+0141, which is 321 in decimal; either form of the reference is correct XML.
    EXPECT_TRUE(bytes.contains("&#x141;") || bytes.contains("&#321;")) << bytes.constData();
    for (char c : bytes)
        EXPECT_NE(c, '\0');
    EXPECT_FALSE(bytes.contains("\n\n"));
    // Equal counts mean that no LF stands without its CR.
    EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n"));

    XmlDocument back = XmlDocument::Parse(bytes);
    EXPECT_EQ(back.DeclaredEncoding(), QStringLiteral("ISO-8859-1"));
    EXPECT_EQ(back.Root().Attribute(QStringLiteral("Name")), text);
    EXPECT_EQ(back.Root().FirstChild(QStringLiteral("T")).Text(), text);

    // The same through text: decoded by the declared encoding and parsed back from a QString.
    const QString asText = doc.SaveToText(Latin1(true));
    EXPECT_TRUE(asText.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")));
    XmlDocument fromText = XmlDocument::ParseText(asText);
    EXPECT_EQ(fromText.Root().Attribute(QStringLiteral("Name")), text);

    // The skip ends the test here, after all checks that need no outside tool have run.
    if (!HaveXmlLint())
        GTEST_SKIP() << "xmllint not installed";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.xml"));
    doc.SaveToFile(file, Latin1(true));
    EXPECT_EQ(XmlLintErrors(file), QString());
}

// Text in a QString is already decoded, so its declaration must not be applied again, while bytes
// depend on it. The lone byte C4 in the second half is not valid UTF-8 and reads as Ä only under
// the declared Latin-1.
TEST(XmlDom, ParseTextIgnoresDeclaredEncoding)
{
    // A QString holding characters beyond Latin-1 under an ISO-8859-1 declaration.
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><R a=\"Łódź Ä\"/>");
    EXPECT_EQ(XmlDocument::ParseText(text).Root().Attribute(QStringLiteral("a")), QStringLiteral("Łódź Ä"));
    // Bytes are decoded by their declaration.
    const QByteArray latin1 = QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><R a=\"\xC4\"/>");
    EXPECT_EQ(XmlDocument::Parse(latin1).Root().Attribute(QStringLiteral("a")), QStringLiteral("Ä"));
}

TEST(XmlDom, CharactersXmlCannotCarryBecomeReplacementCharacters)
{
    XmlDocument doc = XmlDocument::Create(QStringLiteral("R"));
    // XML 1.0 does not allow U+0001 even as a character reference. One U+FFFD takes its place, so
    // the length of the value is kept.
    doc.Root().SetAttribute(QStringLiteral("a"), QStringLiteral("x") + QChar(0x01) + QStringLiteral("y"));
    XmlDocument back = XmlDocument::Parse(doc.Save(Latin1()));
    EXPECT_EQ(back.Root().Attribute(QStringLiteral("a")), QStringLiteral("x\uFFFDy"));
}

TEST(XmlDom, MalformedInputFailsWithPosition)
{
    struct Case {
        const char* bytes;
        const char* expectInMessage;
    };
    // Each entry breaks one rule of well-formedness: no content, an unclosed element, crossed
    // tags, a repeated attribute, plain text, two roots. The crossed tags stand on the second
    // line, which shows that the reported line is counted and not fixed.
    const Case cases[] = {
        {"", "line"},
        {"<R>", "line 1"},
        {"<R>\n<A></B>\n</R>", "line 2"},
        {"<R a=\"1\" a=\"2\"/>", "line 1"},
        {"not xml at all", "line 1"},
        {"<R/><S/>", "line 1"},
    };
    for (const Case& c : cases) {
        try {
            XmlDocument::Parse(QByteArray(c.bytes), QStringLiteral("source.xml"));
            // A non-fatal failure, so the remaining cases still run when one document is accepted.
            ADD_FAILURE() << "accepted: " << c.bytes;
        } catch (const EXmlError& e) {
            // The name passed to Parse must open the message, so that a user can tell which source
            // was bad.
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("source.xml"))) << e.what();
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.expectInMessage))) << e.what();
        }
    }
}

TEST(XmlDom, ExternalEntitiesAreNotLoaded)
{
    QTemporaryDir dir;
    const QString secret = dir.filePath(QStringLiteral("secret.txt"));
    {
        // The inner block closes the file before parsing, so its content is on disk and could be
        // found if the entity were loaded.
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("SECRET");
    }
    const QByteArray doc = "<?xml version=\"1.0\"?><!DOCTYPE R [<!ENTITY e SYSTEM \"file://" + secret.toUtf8()
        + "\">]><R>&e;</R>";
    try {
        const XmlDocument d = XmlDocument::Parse(doc);
        EXPECT_FALSE(d.Root().Text().contains(QStringLiteral("SECRET")));
    } catch (const EXmlError&) {
        // refusing the document is fine as well
    }
}

TEST(XmlDom, EntityDeclarationsAreRefused)
{
    QByteArray doc = "<?xml version=\"1.0\"?><!DOCTYPE R [<!ENTITY a \"aaaaaaaaaa\">";
    // Builds b to j, each made of three references to the entity before it. From the 10 characters
    // of a, the single &j; would grow to 3^9 * 10 = 196,830 characters.
    for (int i = 1; i < 10; ++i)
        doc += "<!ENTITY " + QByteArray(1, char('a' + i)) + " \"" + QByteArray("&") + char('a' + i - 1) + ";&"
            + char('a' + i - 1) + ";&" + char('a' + i - 1) + ";\">";
    doc += "]><R>&j;</R>";
    EXPECT_THROW(XmlDocument::Parse(doc), EXmlError);
    // A document type without entities is fine.
    EXPECT_EQ(XmlDocument::Parse("<!DOCTYPE R><R>x</R>").Root().Text(), QStringLiteral("x"));
}

// Names that XML forbids raise, an empty one included. A null handle raises on writing but answers
// reading with an empty string.
TEST(XmlDom, InvalidNamesAndNullHandlesRaise)
{
    XmlDocument doc = XmlDocument::Create(QStringLiteral("R"));
    EXPECT_THROW(doc.Root().AppendChild(QStringLiteral("1bad")), EXmlError);
    EXPECT_THROW(doc.Root().SetAttribute(QStringLiteral("has space"), QStringLiteral("v")), EXmlError);
    EXPECT_THROW(XmlDocument::Create(QString()), EXmlError);
    XmlElement none;
    EXPECT_THROW(none.SetAttribute(QStringLiteral("a"), QStringLiteral("b")), EXmlError);
    EXPECT_THROW(none.AppendChild(QStringLiteral("a")), EXmlError);
    EXPECT_EQ(none.Attribute(QStringLiteral("a")), QString());
}

TEST(XmlDom, FilesAreWrittenAndReadBack)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("album.ova"));
    XmlDocument doc = XmlDocument::Create(QStringLiteral("Album"));
    doc.Root().SetAttribute(QStringLiteral("Name"), QStringLiteral("Äpfel"));
    doc.SaveToFile(file, Latin1());
    XmlDocument back = XmlDocument::LoadFromFile(file);
    EXPECT_EQ(back.Root().Attribute(QStringLiteral("Name")), QStringLiteral("Äpfel"));
    EXPECT_THROW(XmlDocument::LoadFromFile(dir.filePath(QStringLiteral("missing.xml"))), EXmlError);
    // Saving does not create missing folders; the failure comes back as EXmlError, like that of
    // reading a missing file.
    EXPECT_THROW(doc.SaveToFile(dir.filePath(QStringLiteral("no/such/folder/x.xml"))), EXmlError);
}

// The encoding is looked up when saving, so a wrong name raises there instead of falling back to
// another encoding.
TEST(XmlDom, UnknownEncodingIsRefused)
{
    XmlDocument doc = XmlDocument::Create(QStringLiteral("R"));
    XmlWriteOptions o;
    o.Encoding = "NO-SUCH-ENCODING";
    EXPECT_THROW(doc.Save(o), EXmlError);
}

TEST(XmlDom, WhatIsReadCanBeWrittenAndReadAgain)
{
    // Blanks in front of a CR LF line break are text like any other.
    const XmlDocument crlf = XmlDocument::Parse(QByteArray("<a> \r\n,</a>"));
    // XML line-end handling turns CR LF, and the lone CR of the next check, into one LF; the blank
    // in front must stay.
    EXPECT_EQ(crlf.Root().Text(), QStringLiteral(" \n,"));
    EXPECT_EQ(XmlDocument::Parse(QByteArray("<a> \r,</a>")).Root().Text(), QStringLiteral(" \n,"));
    // Text written with CR LF line breaks keeps its leading blanks when read back.
    XmlDocument doc = XmlDocument::Create(QStringLiteral("R"));
    doc.Root().AppendChild(QStringLiteral("T"), QStringLiteral("  two\n  lines"));
    EXPECT_EQ(XmlDocument::Parse(doc.Save(Latin1(true))).Root().FirstChild(QStringLiteral("T")).Text(),
              QStringLiteral("  two\n  lines"));

    // A namespace the writer could not write back is refused on reading.
    EXPECT_THROW(XmlDocument::Parse(QByteArray("<r xmlns=\"x&lt;y\"/>")), EXmlError);

    // A name outside the target encoding is refused on writing, not written as a reference
    // that no reader accepts; UTF-8 carries it.
    const XmlDocument named = XmlDocument::Parse(QStringLiteral("<r><Łódź/></r>").toUtf8());
    EXPECT_THROW(named.Save(Latin1()), EXmlError);
    // The same document saves in UTF-8, so the refusal above comes from the target encoding and
    // not from the name itself.
    const QByteArray utf8 = named.Save(XmlWriteOptions{"UTF-8", false, false});
    EXPECT_EQ(XmlDocument::Parse(utf8).Root().FirstChild().Name(), QStringLiteral("Łódź"));
}

TEST(XmlDom, BlankTextBesideElementsSurvivesTheRoundTrip)
{
    // Blanks given as character references count as text even between elements, whereas the
    // literal line breaks and indents of the last case are layout and vanish. The case giving " x"
    // shows that Text gathers the text of descendants too.
    struct Case {
        const char* input;
        const char* text; // the root's text as read
    } cases[] = {
        {"<r><r></r>&#32;</r>", " "},
        {"<r>&#32;<a/></r>", " "},
        {"<r><a/>&#9;&#10;<b/></r>", "\t\n"},
        {"<r><!--c-->&#32;&#32;</r>", "  "},
        {"<r><a> </a><b>x</b></r>", " x"},
        {"<r> </r>", " "},
        {"<r>\n  <a/>\n</r>", ""}, // layout, not text
    };
    for (const Case& c : cases) {
        const XmlDocument doc = XmlDocument::Parse(QByteArray(c.input));
        EXPECT_EQ(doc.Root().Text(), QString::fromLatin1(c.text)) << c.input;
        // The three ways of writing must all keep the blanks, as added indentation or line breaks
        // could otherwise swallow them or add to them.
        for (const XmlWriteOptions& how :
             {XmlWriteOptions{"UTF-8", true, false}, Latin1(true), XmlWriteOptions{"UTF-8", false, false}}) {
            const QByteArray first = doc.Save(how);
            const XmlDocument again = XmlDocument::Parse(first);
            EXPECT_EQ(again.Root().Text(), QString::fromLatin1(c.text)) << c.input << "\n" << first.constData();
            // Saving what was read back must give the same bytes, so repeated loading and saving
            // does not change a file bit by bit.
            EXPECT_EQ(again.Save(how), first) << c.input;
        }
    }
    // Only blanks beside elements need references; a blank text alone stays as it is.
    EXPECT_TRUE(XmlDocument::Parse("<r><r></r>&#32;</r>").Save().contains("<r/>&#32;</r>"));
    EXPECT_TRUE(XmlDocument::Parse("<r> </r>").Save().contains("<r> </r>"));
}
