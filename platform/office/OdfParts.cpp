/*
 * Builds the fixed parts of an OpenDocument package around the content that a writer supplies.
 * StartPackage has to run before anything else is added, because the format wants "mimetype" as
 * the first entry, uncompressed. The writer then adds content.xml, styles.xml and its pictures,
 * and FinishPackage writes meta.xml and the manifest that names them. Closing the package stays
 * with the caller.
 */
#include "platform/office/OdfParts.h"

#include <QDateTime>

namespace platform::office::odf {

void StartPackage(Package& package, const QString& mime) { package.AddStored(QStringLiteral("mimetype"), mime.toLatin1()); }

xml::XmlDocument NewDocument(const QString& rootName)
{
    static const std::pair<const char*, const char*> namespaces[] = {
        {"office", "urn:oasis:names:tc:opendocument:xmlns:office:1.0"},
        {"style", "urn:oasis:names:tc:opendocument:xmlns:style:1.0"},
        {"text", "urn:oasis:names:tc:opendocument:xmlns:text:1.0"},
        {"table", "urn:oasis:names:tc:opendocument:xmlns:table:1.0"},
        {"draw", "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"},
        {"fo", "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"},
        {"xlink", "http://www.w3.org/1999/xlink"},
        {"dc", "http://purl.org/dc/elements/1.1/"},
        {"meta", "urn:oasis:names:tc:opendocument:xmlns:meta:1.0"},
        {"number", "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"},
        {"svg", "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"},
    };
    xml::XmlDocument doc;
    xml::XmlElement root = doc.CreateRoot(rootName);
    // Declared as plain attributes on the root, so elements below can use the prefixes in their
    // names without declaring them again.
    for (const auto& [prefix, uri] : namespaces)
        root.SetAttribute(QStringLiteral("xmlns:") + QLatin1String(prefix), QString::fromLatin1(uri));
    root.SetAttribute(QStringLiteral("office:version"), QStringLiteral("1.2"));
    return doc;
}

// Lists content.xml and styles.xml without adding them, so the caller must have put both in the
// package under exactly these names.
void FinishPackage(Package& package, const QString& mime, const QString& creator, const QStringList& pictures)
{
    xml::XmlDocument meta = NewDocument(QStringLiteral("office:document-meta"));
    xml::XmlElement m = Add(meta.Root(), QStringLiteral("office:meta"));
    Add(m, QStringLiteral("meta:generator"), {}, creator);
    Add(m, QStringLiteral("meta:initial-creator"), {}, creator);
    Add(m, QStringLiteral("dc:creator"), {}, creator);
    Add(m, QStringLiteral("meta:creation-date"), {}, QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    package.AddXml(QStringLiteral("meta.xml"), meta);

    // The manifest has its own namespace and version attribute, so it does not start from
    // NewDocument.
    xml::XmlDocument manifest;
    xml::XmlElement root = manifest.CreateRoot(QStringLiteral("manifest:manifest"));
    root.SetAttribute(QStringLiteral("xmlns:manifest"), QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"));
    root.SetAttribute(QStringLiteral("manifest:version"), QStringLiteral("1.2"));
    auto entry = [&](const QString& path, const QString& type) {
        Add(root, QStringLiteral("manifest:file-entry"), {{"manifest:full-path", path}, {"manifest:media-type", type}});
    };
    // The entry "/" stands for the whole package, and its media type has to agree with the one
    // given to StartPackage.
    Add(root, QStringLiteral("manifest:file-entry"),
        {{"manifest:full-path", QStringLiteral("/")}, {"manifest:version", QStringLiteral("1.2")}, {"manifest:media-type", mime}});
    for (const char* part : {"content.xml", "styles.xml", "meta.xml"})
        entry(QString::fromLatin1(part), QStringLiteral("text/xml"));
    // Each string is used as the full path, so it must equal the part name the picture was added
    // under. The type follows from the name alone: ".png" gives image/png, any other ending
    // image/jpeg.
    for (const QString& picture : pictures)
        entry(picture, picture.endsWith(QLatin1String(".png")) ? QStringLiteral("image/png") : QStringLiteral("image/jpeg"));
    package.AddXml(QStringLiteral("META-INF/manifest.xml"), manifest);
}

// Format 'f' avoids exponents, and QString::number writes a decimal point whatever the user's
// locale.
QString Pt(double points) { return QString::number(points, 'f', 2) + QStringLiteral("pt"); }

QString Color(QRgb color) { return QLatin1Char('#') + HexColor(color).toLower(); }

} // namespace platform::office::odf
