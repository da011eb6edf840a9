/*
 * Opens a template archive, parses its manifest into memory and serves both the descriptions and
 * the packed files. Name, description and item properties are read from and written to the XML
 * nodes directly, so a change stays in memory until SaveManifest rebuilds the archive. Items are
 * thin wrappers around a child node of the manifest and hold a reference to their template. File
 * access goes through EntryOf, which finds the stored name, and then reads from the archive that
 * Open or SaveManifest left open.
 */
#include "common/presentation/OrvelinaTemplate.h"

#include "common/base/XFileHelpers.h"
#include "platform/zip/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using platform::xml::EXmlError;
using platform::xml::XmlDocument;
using platform::xml::XmlElement;
using platform::zip::EZipError;
using platform::zip::ZipReader;
using platform::zip::ZipWriter;

const char* const SInvalidTemplate = "Invalid template '%s'";

namespace {

const QString kManifestEntry = QStringLiteral("tmps");
// Element names of manifests written here; reading looks at attributes and order only.
const QString kRootElement = QStringLiteral("template");

// Turns a bad index into an EXmlError, which is what callers of GetItem, GetFileSource and
// GetFileTarget get for a negative index or one equal to the count.
XmlElement ChildAt(const XmlElement& parent, int index)
{
    const QList<XmlElement> children = parent.Children();
    if (index < 0 || index >= children.size())
        throw EXmlError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return children.at(index);
}

// Surrounding blanks are accepted, but a number must fit 16 bits: "40000" converts as an int,
// exceeds 32767 and so answers 0 with ok false. Callers must look at ok, since 0 is also a valid
// value.
int16_t ToSmallInt(const QString& text, bool* ok)
{
    bool converted = false;
    const int value = text.trimmed().toInt(&converted);
    *ok = converted && value >= INT16_MIN && value <= INT16_MAX;
    return *ok ? int16_t(value) : 0;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TOrvelinaTemplate

TOrvelinaTemplate::TOrvelinaTemplate(const QString& FileName, TTemplateOpenMode Mode)
    : FileName(FileName), Mode(Mode)
{
    // A failure here leaves the constructor by exception, so no template object exists without an
    // open archive and a manifest.
    Open();
}

ComPtr<TOrvelinaTemplate> TOrvelinaTemplate::Create(const QString& FileName, TTemplateOpenMode Mode)
{
    return ComPtr<TOrvelinaTemplate>(new TOrvelinaTemplate(FileName, Mode));
}

TOrvelinaTemplate::~TOrvelinaTemplate() = default;

void TOrvelinaTemplate::Open()
{
    Archive.reset();
    try {
        Archive = std::make_unique<ZipReader>(FileName);
        if (!Archive->Contains(kManifestEntry))
            throw EZipError(QStringLiteral("No manifest"));
        const QByteArray manifest = Archive->Read(kManifestEntry);
        // An empty entry counts as a manifest without a root, not as an error. SaveManifest writes
        // just such an entry when there is no root, so a template saved that way can be opened
        // again.
        Manifest = manifest.isEmpty() ? XmlDocument() : XmlDocument::Parse(manifest, FileName);
    } catch (const Exception&) {
        // Whatever went wrong, the caller sees one uniform message that carries the file name
        // without its folder.
        Archive.reset();
        throw Exception(FormatMessage(QString::fromLatin1(SInvalidTemplate), {QFileInfo(FileName).fileName()}));
    }
}

// For the setters only. The getters ask Manifest.Root() directly, so merely reading a template
// without a root does not add one to it.
XmlElement TOrvelinaTemplate::Root()
{
    XmlElement root = Manifest.Root();
    if (root.IsNull())
        root = Manifest.CreateRoot(kRootElement);
    return root;
}

QString TOrvelinaTemplate::GetName() { return Manifest.Root().Attribute(QStringLiteral("name")); }
void TOrvelinaTemplate::SetName(const QString& Text) { Root().SetAttribute(QStringLiteral("name"), Text); }
QString TOrvelinaTemplate::GetDescription() { return Manifest.Root().Attribute(QStringLiteral("description")); }
void TOrvelinaTemplate::SetDescription(const QString& Text)
{
    Root().SetAttribute(QStringLiteral("description"), Text);
}
QString TOrvelinaTemplate::GetPreviewImage() { return Manifest.Root().Attribute(QStringLiteral("preview-image")); }
void TOrvelinaTemplate::SetPreviewImage(const QString& Text)
{
    Root().SetAttribute(QStringLiteral("preview-image"), Text);
}

int TOrvelinaTemplate::GetItemCount()
{
    return int(Manifest.Root().Children().size());
}

ComPtr<IOVTemplateItem> TOrvelinaTemplate::GetItem(int Index)
{
    // Passing this as the owner makes the item hold a reference, so it stays usable after the
    // caller has released the template.
    return ComPtr<IOVTemplateItem>(new TOVTemplateItem(ChildAt(Manifest.Root(), Index), this));
}

QString TOrvelinaTemplate::EntryOf(const QString& EntryName) const
{
    // The exact name is tried first, so an entry really stored with backslashes is still found.
    // Otherwise "img\a.png" is looked up as "img/a.png".
    if (Archive->Contains(EntryName))
        return EntryName;
    // Templates made elsewhere may name entries with backslashes.
    QString slashed = EntryName;
    slashed.replace(u'\\', u'/');
    return Archive->Contains(slashed) ? slashed : QString();
}

// Entry says what is read from the archive and Name says where it lands; the two differ when a
// file is extracted under a new name or was found by its slashed form.
QString TOrvelinaTemplate::Extract(const QString& Entry, const QString& Name, const QString& TargetFolder)
{
    // The name decides where the file goes: it must stay inside the target folder.
    const QString relative = platform::zip::SafeRelativePath(Name);
    if (relative.isEmpty())
        throw EZipError(QStringLiteral("Entry name %1 leads out of the target folder").arg(Name));
    // The folder and name are simply joined, so without its final delimiter "out" and "a.png"
    // would become "outa.png" beside the folder. The unique name may differ from the requested
    // one, which is why callers must use the returned path.
    const QString path = MakeUniqueFileName(TargetFolder + relative);
    // Name may contain subfolders, which have to exist before the file can be created. The result
    // is not checked here because a missing folder makes the open below fail.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(path),
                                                                                file.errorString()));
    const QByteArray data = Archive->Read(Entry);
    if (file.write(data) != data.size())
        throw EWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(path),
                                                                             file.errorString()));
    return path;
}

QString TOrvelinaTemplate::ExtractFile(const QString& EntryName, const QString& TargetFolder)
{
    const QString entry = EntryOf(EntryName);
    if (entry.isEmpty())
        return QString();
    try {
        // The caller's spelling, not the stored one, is used for the target. Errors from Extract,
        // including a refused name, end up as an empty result.
        return Extract(entry, EntryName, TargetFolder);
    } catch (const Exception&) {
        return QString();
    }
}

QString TOrvelinaTemplate::ExtractFileAs(const QString& EntryName, const QString& NewName, const QString& TargetFolder)
{
    // An unknown entry still gives an empty string here; only failures during the extraction
    // itself raise.
    const QString entry = EntryOf(EntryName);
    if (entry.isEmpty())
        return QString();
    return Extract(entry, NewName.isEmpty() ? EntryName : NewName, TargetFolder);
}

void TOrvelinaTemplate::ExtractToStream(const QString& EntryName, IStream* Stream)
{
    if (!Stream)
        return;
    const QString entry = EntryOf(EntryName);
    const QByteArray data = Archive->Read(entry.isEmpty() ? EntryName : entry); // raises for an unknown entry
    ULONG written = 0;
    const HRESULT hr = Stream->Write(data.constData(), ULONG(data.size()), &written);
    // The count is checked besides the result code, because a stream may report success after
    // taking only part of the data.
    if (FAILED(hr) || written != ULONG(data.size()))
        throw EWriteError(QStringLiteral("Stream write error"));
}

QString TOrvelinaTemplate::GetFileName()
{
    return FileName;
}

void TOrvelinaTemplate::SaveManifest()
{
    // The setters do not look at the mode, so a manifest opened read-only can be changed in
    // memory; it is only refused here, when it would reach the disk.
    if (Mode != TTemplateOpenMode::tomReadWrite)
        throw EZipError(QStringLiteral("Template %1 was opened read-only").arg(QFileInfo(FileName).fileName()));
    // The null test comes first so that Root() is asked only of a document that exists.
    const QByteArray manifest = Manifest.IsNull() || Manifest.Root().IsNull()
                                    ? QByteArray()
                                    : Manifest.Save(platform::xml::XmlWriteOptions{"ISO-8859-1", true, false});
    {
        // The writer replaces the file only once the new archive is complete.
        ZipWriter writer(FileName);
        // The other entries are copied over from the still open old archive. The old manifest is
        // skipped because the new one is added after the loop, and a second "tmps" entry must not
        // arise.
        for (const platform::zip::ZipEntryInfo& e : Archive->Entries()) {
            if (e.IsDirectory || e.Name == kManifestEntry)
                continue;
            writer.AddData(e.Name, Archive->Read(e.Name));
        }
        writer.AddData(kManifestEntry, manifest);
        // All entries have been read by now. The reader has to let go of the file before Close
        // replaces it, as an open handle can block the replacement.
        Archive.reset();
        writer.Close();
    }
    // Reopened on the new file because the extraction methods use Archive without testing it for
    // null.
    Archive = std::make_unique<ZipReader>(FileName);
}

// ---------------------------------------------------------------------------------------
// TOVTemplateItem

int16_t TOVTemplateItem::GetFamily()
{
    const QString text = Node.Attribute(QStringLiteral("family"));
    bool ok = false;
    const int16_t value = ToSmallInt(text, &ok);
    // The family decides which module an item belongs to, so a missing or malformed value raises
    // here, whereas GetScriptType falls back to 0.
    if (!ok)
        throw EConvertError(QStringLiteral("Could not convert variant of type (String) into type (Smallint)"));
    return value;
}

void TOVTemplateItem::SetFamily(int16_t Value) { Node.SetAttribute(QStringLiteral("family"), QString::number(Value)); }
QString TOVTemplateItem::GetMode() { return Node.Attribute(QStringLiteral("mode")); }
void TOVTemplateItem::SetMode(const QString& Text) { Node.SetAttribute(QStringLiteral("mode"), Text); }
QString TOVTemplateItem::GetName() { return Node.Attribute(QStringLiteral("name")); }
void TOVTemplateItem::SetName(const QString& Text) { Node.SetAttribute(QStringLiteral("name"), Text); }
QString TOVTemplateItem::GetDescription() { return Node.Attribute(QStringLiteral("description")); }
void TOVTemplateItem::SetDescription(const QString& Text) { Node.SetAttribute(QStringLiteral("description"), Text); }
QString TOVTemplateItem::GetSource() { return Node.Attribute(QStringLiteral("source")); }
void TOVTemplateItem::SetSource(const QString& Text) { Node.SetAttribute(QStringLiteral("source"), Text); }
QString TOVTemplateItem::GetPreviewImage() { return Node.Attribute(QStringLiteral("preview-image")); }
void TOVTemplateItem::SetPreviewImage(const QString& Text)
{
    Node.SetAttribute(QStringLiteral("preview-image"), Text);
}

int TOVTemplateItem::GetFileCount()
{
    // Each child element of the item stands for one file, whatever its element name; the same
    // order gives the index for GetFileSource and GetFileTarget.
    return int(Node.Children().size());
}

XmlElement TOVTemplateItem::File(int Index) const
{
    return ChildAt(Node, Index);
}

QString TOVTemplateItem::GetFileSource(int Index) { return File(Index).Attribute(QStringLiteral("source")); }
QString TOVTemplateItem::GetFileTarget(int Index) { return File(Index).Attribute(QStringLiteral("target")); }

void TOVTemplateItem::SetScriptType(int16_t Value)
{
    Node.SetAttribute(QStringLiteral("script-type"), QString::number(Value));
}

int16_t TOVTemplateItem::GetScriptType()
{
    bool ok = false;
    const int16_t value = ToSmallInt(Node.Attribute(QStringLiteral("script-type")), &ok);
    // An item without a script type, or with one that is not a 16-bit number, is reported as 0 and
    // cannot be told from an explicit 0.
    return ok ? value : 0;
}
