/*
 * Gives the office writers a zip package with a single error type, and small helpers for XML
 * elements, colours and pictures. Package forwards each part to the ZipWriter it owns and turns
 * EZipError into EOfficeError, so callers need not know the zip layer.
 */
#include "platform/office/Office.h"

#include "platform/zip/ZipArchive.h"

namespace platform::office {

QString HexColor(QRgb color)
{
    // The mask drops alpha and the padding keeps leading zeros: 0xFF00000A gives "00000A".
    return QStringLiteral("%1").arg(color & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

PictureType PictureTypeOf(const QByteArray& data)
{
    // Only the leading bytes are checked, so empty data matches neither type and ends in the
    // exception.
    if (data.startsWith("\x89PNG"))
        return PictureType::Png;
    if (data.startsWith("\xFF\xD8"))
        return PictureType::Jpeg;
    throw EOfficeError(QStringLiteral("A picture for an office document is neither PNG nor JPEG"));
}

xml::XmlElement Add(xml::XmlElement parent, const QString& name,
                    std::initializer_list<std::pair<const char*, QString>> attributes, const QString& text)
{
    // Returning the new element lets calls nest: Add(Add(p, "a"), "b") puts b inside a.
    xml::XmlElement e = parent.AppendChild(name, text);
    for (const auto& [key, value] : attributes)
        e.SetAttribute(QString::fromLatin1(key), value);
    return e;
}

Package::Package(const QString& fileName)
{
    try {
        zip_ = std::make_unique<zip::ZipWriter>(fileName);
    } catch (const zip::EZipError& e) {
        throw EOfficeError(e.Message());
    }
}

// Defined here because unique_ptr needs the complete ZipWriter, which the header only declares.
Package::~Package() = default;

void Package::AddStored(const QString& name, const QByteArray& data)
{
    try {
        zip_->AddStoredData(name, data);
    } catch (const zip::EZipError& e) {
        throw EOfficeError(e.Message());
    }
}

void Package::AddData(const QString& name, const QByteArray& data)
{
    try {
        zip_->AddData(name, data);
    } catch (const zip::EZipError& e) {
        throw EOfficeError(e.Message());
    }
}

void Package::AddXml(const QString& name, const xml::XmlDocument& document)
{
    xml::XmlWriteOptions options;
    // Indentation could put white space into text content, where it would count as text.
    options.Indent = false;
    AddData(name, document.Save(options));
}

void Package::Close()
{
    try {
        zip_->Close();
    } catch (const zip::EZipError& e) {
        throw EOfficeError(e.Message());
    }
}

} // namespace platform::office
