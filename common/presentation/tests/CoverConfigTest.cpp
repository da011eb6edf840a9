/*
 * Checks how a cover configuration and its map section settings are turned into XML and read back.
 * Most tests set values, take the text from GetAsXML or SaveToXML, parse it with XmlDocument to
 * look at the raw attributes, and then build a second object from the same text to compare the
 * values. Hand-written texts cover what the writer does not produce: missing, malformed and
 * older-form input. Setters, reading and writing each apply their own limits, so the same value
 * can differ depending on which way it came in.
 */
#include "common/presentation/CoverConfig.h"
#include "platform/xml/XmlDom.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::xml::XmlDocument;
using platform::xml::XmlElement;

namespace {

// FirstChild gives a null element when there is no such child, as the MapSectionSettings check
// further down relies on, so a text without General shows up as failed attribute checks.
XmlElement General(const XmlDocument& Doc)
{
    return Doc.Root().FirstChild(QStringLiteral("General"));
}

// Builds a text in the current form, which Version 1 selects. Both placeholders are filled by one
// arg call, so a percent sign inside the first argument is not taken for a placeholder of the
// second. Callers pass a ContentType unless they want the constructor to raise, while other
// attributes may be left out.
QString CoverXml(const QString& GeneralAttributes, const QString& Rest = QString())
{
    return QStringLiteral("<Cover Version=\"1\"><General %1/>%2</Cover>").arg(GeneralAttributes, Rest);
}

} // namespace

TEST(CoverConfigTest, NullPositionIsNotWritten)
{
    TCoverConfig Cover;
    Cover.SetTitle(QStringLiteral("Urlaub"));
    const XmlDocument Doc = XmlDocument::ParseText(Cover.GetAsXML());
    EXPECT_EQ(Doc.Root().Name(), QStringLiteral("Cover"));
    EXPECT_EQ(Doc.Root().Attribute(QStringLiteral("Version")), QStringLiteral("1"));
    // The list is compared in order, so this also fixes the sequence in which attributes are
    // written. Description, Level and AudioFile appear although they were not set; only the two
    // position attributes are left out while Null.
    EXPECT_EQ(General(Doc).AttributeNames(), (QStringList{QStringLiteral("Title"), QStringLiteral("Description"),
                                                          QStringLiteral("Level"), QStringLiteral("AudioFile"),
                                                          QStringLiteral("ContentType")}));
    const TCoverConfig Read(Cover.GetAsXML());
    EXPECT_TRUE(Read.Latitude.IsNull());
    EXPECT_TRUE(Read.Longitude.IsNull());
    EXPECT_EQ(Read.Title, QStringLiteral("Urlaub"));

    // Both numbers are exact in binary (48.125 is 48 + 1/8), so the comparisons after reading back
    // can demand equality. The stored text uses a point as decimal separator.
    Cover.SetLatitude(Variant(48.125));
    Cover.SetLongitude(Variant(-11.5));
    const XmlDocument WithPosition = XmlDocument::ParseText(Cover.GetAsXML());
    EXPECT_EQ(General(WithPosition).Attribute(QStringLiteral("Latitude")), QStringLiteral("48.125"));
    EXPECT_EQ(General(WithPosition).Attribute(QStringLiteral("Longitude")), QStringLiteral("-11.5"));
    const TCoverConfig ReadBack(Cover.GetAsXML());
    EXPECT_EQ(ReadBack.Latitude.AsDouble(), 48.125);
    EXPECT_EQ(ReadBack.Longitude.AsDouble(), -11.5);
    // An empty attribute leaves the position Null.
    EXPECT_TRUE(TCoverConfig(CoverXml(QStringLiteral("Latitude=\"\" ContentType=\"0\""))).Latitude.IsNull());
}

TEST(CoverConfigTest, LengthsEscapesAndCharacters)
{
    TCoverConfig Cover;
    // The setters cut at once: 300 characters become 256 here, and a description of 5000 becomes
    // 4096.
    Cover.SetTitle(QString(300, u'T'));
    EXPECT_EQ(Cover.Title.size(), 256);
    Cover.SetDescription(QString(5000, u'D'));
    EXPECT_EQ(Cover.Description.size(), 4096);

    // A longer title read from a text is kept, and written cut to 256 characters.
    const TCoverConfig Long(CoverXml(QStringLiteral("Title=\"%1\" ContentType=\"0\"").arg(QString(300, u'x'))));
    EXPECT_EQ(Long.Title.size(), 300);
    // The limit is applied again on writing, so an over-long title that came in through the
    // constructor shrinks only when it is saved: 300 in memory, 256 in the text.
    EXPECT_EQ(General(XmlDocument::ParseText(Long.GetAsXML())).Attribute(QStringLiteral("Title")).size(), 256);

    // One text with everything that needs special treatment in an attribute: a line break, a tab,
    // both kinds of quotes, and characters outside Latin-1.
    const QString Text = QStringLiteral("Erste Zeile\r\nZweite\tSpalte \"zitiert\" und 'so' \u03A9 \u20AC \u6F22");
    TCoverConfig Escaped;
    Escaped.SetDescription(Text);
    Escaped.SetAudioFile(QStringLiteral("/home/anna/Töne/Meer.mp3"));
    const QString Xml = Escaped.GetAsXML();
    const QString Stored = General(XmlDocument::ParseText(Xml)).Attribute(QStringLiteral("Description"));
    // This looks at the attribute after XML parsing but before the configuration decodes it. Raw
    // line breaks and tabs in an attribute value would be normalised to spaces by an XML parser,
    // whereas the markers %crlf and %tab survive. Quotes are stored doubled.
    EXPECT_TRUE(Stored.contains(QStringLiteral("Zeile%crlfZweite%tabSpalte")));
    EXPECT_TRUE(Stored.contains(QStringLiteral("\"\"zitiert\"\" und ''so''")));
    // Characters outside Latin-1 travel as character references.
    EXPECT_TRUE(Xml.contains(QStringLiteral("&#x6F22;")) || Xml.contains(QStringLiteral("&#28450;")));
    const TCoverConfig Read(Xml);
    // Reading has to undo both layers, the XML references and the markers with doubled quotes, to
    // give back exactly the text that was set.
    EXPECT_EQ(Read.Description, Text);
    EXPECT_EQ(Read.AudioFile, QStringLiteral("/home/anna/Töne/Meer.mp3"));
}

TEST(CoverConfigTest, ContentTypesAndErrors)
{
    // With an empty text nothing is parsed and the content type argument decides. Only the map
    // section type gets a settings object here, and it starts with its defaults, such as
    // ShowAllItems being true.
    TCoverConfig Empty(QString(), ctMapSection);
    EXPECT_EQ(Empty.ContentType, ctMapSection);
    ASSERT_TRUE(Empty.MapSection);
    EXPECT_TRUE(Empty.MapSection->ShowAllItems);
    EXPECT_FALSE(TCoverConfig(QString(), ctNone).MapSection);

    TCoverConfig Map(QString(), ctMapSection);
    // These are assigned as plain fields, not through setters, so the content type stays
    // ctMapSection. The writer goes by that type and leaves both values out of the text.
    Map.PictureId = 5;
    Map.ImageFile = QStringLiteral("bild.jpg");
    const XmlDocument Doc = XmlDocument::ParseText(Map.GetAsXML());
    EXPECT_EQ(General(Doc).Attribute(QStringLiteral("ContentType")), QStringLiteral("3"));
    EXPECT_FALSE(General(Doc).HasAttribute(QStringLiteral("ImageFile")));
    EXPECT_FALSE(General(Doc).HasAttribute(QStringLiteral("PictureId")));
    // The settings element has to be the direct sibling after General, not a child of it.
    EXPECT_EQ(General(Doc).NextSibling().Name(), QStringLiteral("MapSectionSettings"));

    // Leaving the map section keeps its settings object, but they are no longer written.
    TMapSectionSettings* Kept = Map.MapSection.get();
    Map.SetImageFile(QStringLiteral("/bilder/titel.png"));
    // SetImageFile does more than store the name: it also switches the content type, which in turn
    // decides what gets written.
    EXPECT_EQ(Map.ContentType, ctImageFile);
    EXPECT_EQ(Map.MapSection.get(), Kept);
    const XmlDocument AsImage = XmlDocument::ParseText(Map.GetAsXML());
    EXPECT_TRUE(AsImage.Root().FirstChild(QStringLiteral("MapSectionSettings")).IsNull());
    EXPECT_EQ(General(AsImage).Attribute(QStringLiteral("ImageFile")), QStringLiteral("/bilder/titel.png"));
    // The picture number 5 assigned at the start has survived both type changes and is written now
    // that the type is ctPicture.
    Map.SetContentType(ctPicture);
    EXPECT_EQ(TCoverConfig(Map.GetAsXML()).PictureId, 5);
    // Clear drops the settings object, unlike a change of type, so Kept must not be used from here
    // on.
    Map.Clear();
    EXPECT_FALSE(Map.MapSection);

    // ContentType is the one attribute of General that must be present; Level, for example, is
    // missing in other texts of these tests without an error.
    EXPECT_THROW(TCoverConfig(CoverXml(QStringLiteral("Title=\"ohne Typ\""))), EVariantError);
    EXPECT_THROW(TCoverConfig(QStringLiteral("<Cover Version=\"1\"><General")), platform::xml::EXmlError);
    // An attribute that is present but not a whole number raises instead of falling back to zero.
    // The same holds for the map section below, where "1,5" is refused as a thumb size.
    EXPECT_THROW(TCoverConfig(CoverXml(QStringLiteral("Level=\"zwei\" ContentType=\"0\""))), EConvertError);
    EXPECT_THROW(TCoverConfig(CoverXml(QStringLiteral("ContentType=\"3\""),
                                       QStringLiteral("<MapSectionSettings ThumbSize=\"1,5\"/>"))),
                 EConvertError);
}

TEST(CoverConfigTest, OlderFormWithoutVersion)
{
    // In the older form each value sits in an element of its own and the background carries the
    // content type. Image 3 becomes ctMapSection, and the Items value -2 ends up in NextItems.
    const QString Old = QStringLiteral(
        "<Cover><Title Text=\"Alte Karte\"/><Description Text=\"A%crlfB\"/><AudioFile FileName=\"a.wav\"/>"
        "<Background Image=\"3\"><ImageMap Type=\"1\" MapFile=\"C:\\Karten\\Harz.kor\" Items=\"-2\" "
        "Thumbs=\"1\"/></Background></Cover>");
    const TCoverConfig Cover(Old);
    EXPECT_EQ(Cover.Title, QStringLiteral("Alte Karte"));
    EXPECT_EQ(Cover.Description, QStringLiteral("A\r\nB"));
    EXPECT_EQ(Cover.AudioFile, QStringLiteral("a.wav"));
    EXPECT_EQ(Cover.ContentType, ctMapSection);
    ASSERT_TRUE(Cover.MapSection);
    EXPECT_EQ(Cover.MapSection->ItemDrawStyle, 1);
    EXPECT_EQ(Cover.MapSection->MapType, 1);
    EXPECT_EQ(Cover.MapSection->MapFile, QStringLiteral("C:\\Karten\\Harz.kor"));
    EXPECT_EQ(Cover.MapSection->NextItems, -2);
    EXPECT_TRUE(Cover.MapSection->ShowAllItems); // not in the older form: the default stays
    // The older text has no level, so the field keeps its initial 0.
    EXPECT_EQ(Cover.Level, 0);

    // Without "Background", the content type given to the constructor stays.
    EXPECT_EQ(TCoverConfig(QStringLiteral("<Cover><Title Text=\"x\"/></Cover>"), ctMapSection).ContentType,
              ctMapSection);
    // Version 0 is treated like a missing version. Image 2 selects ctPicture and the ID becomes
    // the picture number.
    const TCoverConfig Picture(
        QStringLiteral("<Cover Version=\"0\"><Background Image=\"2\"><ImagePicture ID=\"42\"/></Background></Cover>"));
    EXPECT_EQ(Picture.ContentType, ctPicture);
    EXPECT_EQ(Picture.PictureId, 42);
}

TEST(CoverConfigTest, WrittenTextIsWellFormedForXmllint)
{
    // The tool is looked up in the search path, and without it the test is skipped, not failed.
    const QString Xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (Xmllint.isEmpty())
        GTEST_SKIP() << "xmllint is not installed";
    // A map section is chosen so that the checked file also holds the settings element. The title
    // brings the characters that break XML when left unescaped, plus one that Latin-1 cannot hold.
    TCoverConfig Cover(QString(), ctMapSection);
    Cover.SetTitle(QStringLiteral("Über \"alles\" & <mehr> \u6F22"));
    QTemporaryDir Dir;
    QFile File(Dir.filePath(QStringLiteral("cover.xml")));
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write(Cover.GetAsXML().toLatin1()); // the text declares ISO-8859-1 and holds only Latin-1
    // Closing flushes the data, which must be on disk before the other process opens the file.
    File.close();
    QProcess Lint;
    // With --noout the tool prints no document, and exit code 0 means that it could parse the
    // file.
    Lint.start(Xmllint, {QStringLiteral("--noout"), File.fileName()});
    ASSERT_TRUE(Lint.waitForFinished());
    EXPECT_EQ(Lint.exitCode(), 0) << Lint.readAllStandardError().toStdString();
}

TEST(MapSectionSettingsTest, DefaultsVersusMissingAttributes)
{
    // A default-constructed object has usable values, whereas one built from an element takes each
    // absent attribute checked below as zero, false or Null. ThumbSize is 25 here but 0 for the
    // element that only has a MapType.
    const TMapSectionSettings Defaults;
    EXPECT_TRUE(Defaults.ShowAllItems);
    EXPECT_EQ(Defaults.RouteColor, 0xFFFF0000u);
    EXPECT_EQ(Defaults.RouteOpacity, 255);
    EXPECT_EQ(Defaults.ThumbSize, 25);
    EXPECT_EQ(Defaults.ThumbFrameWidth, 1);
    EXPECT_EQ(Defaults.ThumbFrameColor, 0xFFFF0000u);
    EXPECT_EQ(Defaults.MapType, 0);
    EXPECT_TRUE(Defaults.Route.IsNull());

    const XmlDocument Doc = XmlDocument::ParseText(QStringLiteral("<MapSectionSettings MapType=\"2\"/>"));
    const TMapSectionSettings Missing(Doc.Root());
    EXPECT_FALSE(Missing.ShowAllItems);
    EXPECT_EQ(Missing.RouteOpacity, 0);
    EXPECT_EQ(Missing.ThumbSize, 0);
    EXPECT_EQ(Missing.ThumbFrameWidth, 0);
    EXPECT_EQ(Missing.RouteColor, 0u);
    EXPECT_TRUE(Missing.MapUuid.IsNull());

    // Both texts name the same 32 bits, 0xFFFF0000, once as a signed and once as an unsigned
    // number: 4294967296 - 65536 = 4294901760. Reading has to accept either.
    for (const char* Color : {"-65536", "4294901760"}) {
        const XmlDocument C = XmlDocument::ParseText(
            QStringLiteral("<M RouteColor=\"%1\" ThumbFrameColor=\"%1\" MapUuid=\"kaputt\"/>").arg(QLatin1String(Color)));
        const TMapSectionSettings S(C.Root());
        EXPECT_EQ(S.RouteColor, 0xFFFF0000u) << Color;
        EXPECT_EQ(S.ThumbFrameColor, 0xFFFF0000u) << Color;
        EXPECT_TRUE(S.MapUuid.IsNull()); // malformed GUID: the zero GUID
    }
}

TEST(MapSectionSettingsTest, WrittenAttributesRoundTrip)
{
    TMapSectionSettings S;
    // Three different GUIDs, so that values swapped between the map, project and route attributes
    // would be noticed.
    const Guid Map = Guid::Create(), Project = Guid::Create(), Route = Guid::Create();
    S.SetMapType(3);
    S.SetMapFile(QStringLiteral("ungenutzt.kor"));
    S.SetMapUuid(Map);
    S.SetPrjUuid(Project);
    S.SetRoute(Route);
    S.SetMapIndex(2);
    S.SetShowCompleteMap(true);
    // The setter raises a negative offset to 0. Reading does not, as the end of this test shows
    // with -4.
    S.SetAreaOffset(-5);
    EXPECT_EQ(S.AreaOffset, 0);
    S.SetAreaOffset(7);
    S.SetRouteColor(0x8000FF00);
    S.SetRouteOpacity(128);
    S.SetRouteWidth(2);
    S.SetItemDrawStyle(1);
    S.SetNextItems(-3);
    S.SetShowAllItems(false);
    S.SetNextMapOrCover(true);
    S.SetThumbSize(30);
    S.SetThumbFrameWidth(0);
    S.SetItems(QString(300, u'i'));

    XmlDocument Doc = XmlDocument::Create(QStringLiteral("MapSectionSettings"));
    // The settings write into an element that the caller supplies, so the document and its root
    // must exist first.
    S.SaveToXML(Doc.Root());
    const XmlElement E = Doc.Root();
    // The order counts here too. MapFile is absent although it was set, because map type 3 is
    // stored by GUID, and PreferProjectMap and ShowRoute are written without having been set.
    EXPECT_EQ(E.AttributeNames(),
              (QStringList{"MapType", "MapUuid", "PrjUuid", "MapIndex", "ShowCompleteMap", "PreferProjectMap",
                           "AreaOffset", "Route", "ShowRoute", "RouteColor", "RouteOpacity", "RouteWidth",
                           "ShowRouteComplete", "Items", "ItemDrawStyle", "NextItems", "ShowAllItems",
                           "NextMapOrCover", "ThumbSize", "ThumbFrameWidth", "ThumbFrameColor"}));
    // Colours are stored as signed 32-bit numbers. 0x8000FF00 is 2147548928, which is above the
    // signed range, so 4294967296 is subtracted.
    EXPECT_EQ(E.Attribute(QStringLiteral("RouteColor")), QStringLiteral("-2147418368"));
    EXPECT_EQ(E.Attribute(QStringLiteral("ThumbFrameColor")), QStringLiteral("-65536"));
    EXPECT_EQ(E.Attribute(QStringLiteral("MapUuid")), Map.ToString());
    EXPECT_EQ(E.Attribute(QStringLiteral("ShowCompleteMap")), QStringLiteral("1"));
    EXPECT_EQ(E.Attribute(QStringLiteral("NextItems")), QStringLiteral("-3"));
    EXPECT_EQ(E.Attribute(QStringLiteral("Items")).size(), 256);

    const TMapSectionSettings R(E);
    EXPECT_EQ(R.MapType, 3);
    EXPECT_EQ(R.MapFile, QString()); // not written for a project map
    EXPECT_EQ(R.MapUuid, Map);
    EXPECT_EQ(R.PrjUuid, Project);
    EXPECT_EQ(R.Route, Route);
    EXPECT_EQ(R.MapIndex, 2);
    EXPECT_TRUE(R.ShowCompleteMap);
    EXPECT_EQ(R.AreaOffset, 7);
    EXPECT_EQ(R.RouteColor, 0x8000FF00u);
    EXPECT_EQ(R.RouteOpacity, 128);
    EXPECT_EQ(R.ItemDrawStyle, 1);
    EXPECT_EQ(R.NextItems, -3);
    EXPECT_FALSE(R.ShowAllItems);
    EXPECT_TRUE(R.NextMapOrCover);
    EXPECT_EQ(R.ThumbSize, 30);
    // A width of 0 differs from the default of 1, so this confirms that zero is written out and
    // not dropped as empty.
    EXPECT_EQ(R.ThumbFrameWidth, 0);
    // The stored text has 256 characters but comes back with 255, so a list of that length does
    // not survive a round trip unchanged.
    EXPECT_EQ(R.Items.size(), 255);

    // A negative offset in a stored text stays as read.
    const XmlDocument Negative = XmlDocument::ParseText(QStringLiteral("<M AreaOffset=\"-4\" MapType=\"1\"/>"));
    EXPECT_EQ(TMapSectionSettings(Negative.Root()).AreaOffset, -4);
    TMapSectionSettings Global;
    // Map type 1 is the opposite case: the file name is written and the GUID is left out. An empty
    // Items list is not written either.
    Global.SetMapType(1);
    Global.SetMapFile(QStringLiteral("/karten/welt.kor"));
    XmlDocument G = XmlDocument::Create(QStringLiteral("M"));
    Global.SaveToXML(G.Root());
    EXPECT_EQ(G.Root().Attribute(QStringLiteral("MapFile")), QStringLiteral("/karten/welt.kor"));
    EXPECT_FALSE(G.Root().HasAttribute(QStringLiteral("MapUuid")));
    EXPECT_FALSE(G.Root().HasAttribute(QStringLiteral("Items")));
}
