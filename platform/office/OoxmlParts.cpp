/*
 * Builds the parts that Office Open XML packages have in common, whatever the kind of document. A
 * writer collects its own content types in a ContentTypes while it adds its parts, then hands them
 * to AddStandardParts, which completes the list and writes it together with the root relationships
 * and the document properties. That call belongs after the last part is known, since the content
 * types are written there once. Theme only returns a document; adding it, its content type and its
 * relationship is up to the writer.
 */
#include "platform/office/OoxmlParts.h"

#include <QDateTime>

namespace platform::office::ooxml {

// Ids must be unique within one list, because the owning part refers to its targets by them.
// Targets are written as given and are relative to the folder of the owning part.
xml::XmlDocument Relationships(const std::vector<Relationship>& relationships)
{
    xml::XmlDocument doc;
    xml::XmlElement root = doc.CreateRoot(QStringLiteral("Relationships"), NsRel);
    for (const Relationship& r : relationships) {
        // Short types are completed with RelBase, so "slide" becomes the officeDocument
        // relationship ending in "/slide". Types outside that base are passed as full "http:"
        // addresses and stay as they are.
        const QString type = r.Type.startsWith(QLatin1String("http:")) ? r.Type : RelBase + r.Type;
        Add(root, QStringLiteral("Relationship"), {{"Id", r.Id}, {"Type", type}, {"Target", r.Target}});
    }
    return doc;
}

// A Default covers all parts with an extension, and an Override replaces it for one part.
// Extensions are written without a dot, while part names need a leading slash.
xml::XmlDocument ContentTypes::Document() const
{
    xml::XmlDocument doc;
    xml::XmlElement root =
        doc.CreateRoot(QStringLiteral("Types"), QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types"));
    for (const auto& [ext, type] : Defaults)
        Add(root, QStringLiteral("Default"), {{"Extension", ext}, {"ContentType", type}});
    for (const auto& [part, type] : Overrides)
        Add(root, QStringLiteral("Override"), {{"PartName", part}, {"ContentType", type}});
    return doc;
}

xml::XmlDocument CoreProperties(const QString& creator)
{
    xml::XmlDocument doc;
    xml::XmlElement root = doc.CreateRoot(QStringLiteral("cp:coreProperties"));
    // The prefixes have to be declared by hand, since the root is created by its prefixed name
    // only. "dcterms" is needed for the xsi:type value below as well as for the element names.
    root.SetAttribute(QStringLiteral("xmlns:cp"),
                      QStringLiteral("http://schemas.openxmlformats.org/package/2006/metadata/core-properties"));
    root.SetAttribute(QStringLiteral("xmlns:dc"), QStringLiteral("http://purl.org/dc/elements/1.1/"));
    root.SetAttribute(QStringLiteral("xmlns:dcterms"), QStringLiteral("http://purl.org/dc/terms/"));
    root.SetAttribute(QStringLiteral("xmlns:xsi"), QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"));
    Add(root, QStringLiteral("dc:creator"), {}, creator);
    // Taken once, so that created and modified are identical in a new file. UTC makes the ISO text
    // end in "Z", as W3CDTF needs for a time with a zone.
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    Add(root, QStringLiteral("dcterms:created"), {{"xsi:type", QStringLiteral("dcterms:W3CDTF")}}, now);
    Add(root, QStringLiteral("dcterms:modified"), {{"xsi:type", QStringLiteral("dcterms:W3CDTF")}}, now);
    return doc;
}

xml::XmlDocument AppProperties(const QString& application)
{
    xml::XmlDocument doc;
    xml::XmlElement root = doc.CreateRoot(
        QStringLiteral("Properties"), QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"));
    Add(root, QStringLiteral("Application"), {}, application);
    return doc;
}

// The colour names defined here (dk1, lt1, accent1 and so on) are the ones a slide master's colour
// map refers to, so renaming or dropping one breaks that map.
xml::XmlDocument Theme()
{
    // The smallest complete theme: twelve colours, one font pair, three of each format.
    static const char* const text = R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Office">
<a:themeElements><a:clrScheme name="Office"><a:dk1><a:srgbClr val="000000"/></a:dk1><a:lt1><a:srgbClr val="FFFFFF"/></a:lt1>
<a:dk2><a:srgbClr val="1F497D"/></a:dk2><a:lt2><a:srgbClr val="EEECE1"/></a:lt2><a:accent1><a:srgbClr val="4F81BD"/></a:accent1>
<a:accent2><a:srgbClr val="C0504D"/></a:accent2><a:accent3><a:srgbClr val="9BBB59"/></a:accent3><a:accent4><a:srgbClr val="8064A2"/></a:accent4>
<a:accent5><a:srgbClr val="4BACC6"/></a:accent5><a:accent6><a:srgbClr val="F79646"/></a:accent6><a:hlink><a:srgbClr val="0000FF"/></a:hlink>
<a:folHlink><a:srgbClr val="800080"/></a:folHlink></a:clrScheme>
<a:fontScheme name="Office"><a:majorFont><a:latin typeface="Arial"/><a:ea typeface=""/><a:cs typeface=""/></a:majorFont>
<a:minorFont><a:latin typeface="Arial"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont></a:fontScheme>
<a:fmtScheme name="Office"><a:fillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:fillStyleLst>
<a:lnStyleLst><a:ln w="9525"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln><a:ln w="25400"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln><a:ln w="38100"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln></a:lnStyleLst>
<a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst>
<a:bgFillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:bgFillStyleLst></a:fmtScheme>
</a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/></a:theme>)";
    // Parsed anew on each call, so every caller gets a document of its own.
    return xml::XmlDocument::Parse(QByteArray(text), QStringLiteral("theme"));
}

// Takes types by value, so the additions below do not show in the caller's list. mainPart comes
// without a leading slash, for example "ppt/presentation.xml": it serves as it is as a
// relationship target, and gets the slash for its content type.
void AddStandardParts(Package& package, ContentTypes types, const QString& mainPart, const QString& mainType,
                      const QString& application)
{
    // Every package written here has .rels and .xml parts, so callers must not add these two
    // extensions themselves; an extension may have only one Default.
    types.Defaults.insert(types.Defaults.begin(),
                          {{QStringLiteral("rels"), QStringLiteral("application/vnd.openxmlformats-package.relationships+xml")},
                           {QStringLiteral("xml"), QStringLiteral("application/xml")}});
    // Without this Override the main part would count as plain application/xml, and a reader could
    // not tell what kind of document it is.
    types.Overrides.insert(types.Overrides.begin(), {QLatin1Char('/') + mainPart, mainType});
    types.Overrides.push_back({QStringLiteral("/docProps/core.xml"),
                               QStringLiteral("application/vnd.openxmlformats-package.core-properties+xml")});
    types.Overrides.push_back({QStringLiteral("/docProps/app.xml"),
                               QStringLiteral("application/vnd.openxmlformats-officedocument.extended-properties+xml")});
    package.AddXml(QStringLiteral("[Content_Types].xml"), types.Document());
    package.AddXml(QStringLiteral("_rels/.rels"),
                   Relationships({{QStringLiteral("rId1"), QStringLiteral("officeDocument"), mainPart},
                                  {QStringLiteral("rId2"),
                                   QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties"),
                                   QStringLiteral("docProps/core.xml")},
                                  {QStringLiteral("rId3"), QStringLiteral("extended-properties"), QStringLiteral("docProps/app.xml")}}));
    package.AddXml(QStringLiteral("docProps/core.xml"), CoreProperties(application));
    package.AddXml(QStringLiteral("docProps/app.xml"), AppProperties(application));
}

} // namespace platform::office::ooxml
