/*
 * Turns a filter text into entries, keeps the settings that depend on the chosen entry, and
 * decides what OK does with the typed text. Choosing an entry sets the patterns, adapts the typed
 * name and, with a conversion record, reloads pixel formats, then compressions, then the quality
 * range. Options, the default extension and Conversion are read during that, so they must be set
 * before SetFilter. The filter index addresses both the entries and Conversion->Formats, so the
 * two must have the same order. Failures leave as an Exception.
 */
#include "controls/filedialogs/FileDialogState.h"

#include "common/base/XFileHelpers.h"
#include "common/graphics/KorGraphicHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

const char* const SUnknownGraphicFormat = "Unbekanntes Grafikformat";
const char* const SFileDoesNotExist = "Datei existiert nicht: ";
const char* const SOverwriteFile = "Es exisitiert bereits eine Datei mit diesem Namen. Überschreiben?";
const char* const SEnterValidFileName = "Bitte geben Sie einen gültigen Dateinamen ohne Sonderzeichen ein.";
const char* const SQualityLabel = "JPEG quality factor: 90";

namespace {

bool HasWildcard(const QString& Text)
{
    return Text.contains(u'*') || Text.contains(u'?');
}

// The extension a pattern stands for; none when it is no plain extension (a "*.*" would
// otherwise become part of a file name).
QString PatternExtension(const QString& Pattern)
{
    // "*.jpg" gives ".jpg" and "*.tar.gz" gives ".gz", while "*.*" gives ".*", which still holds a
    // wildcard and is dropped.
    const QString ext = FileNameExtension(Pattern);
    return HasWildcard(ext) ? QString() : ext;
}

// Proves that the file system takes a new name: the file is created, only when it does not
// exist, and removed again. The error is the system's text.
void CheckNewFileName(const QString& FileName)
{
    const QByteArray native = QFile::encodeName(FileName);
    // O_EXCL makes the call fail when the name is already taken, so the unlink below is reached
    // only after this call has created the file itself.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        // errno is saved first because building the message may call functions that overwrite it.
        const int error = errno;
        throw Exception(qt_error_string(error) + u'\n' + QString::fromUtf8(SEnterValidFileName));
    }
    ::close(fd);
    ::unlink(native.constData());
}

} // namespace

// Searches backwards and stops at a separator, so a dot in a folder name does not count: "a.b/c"
// has no extension. A name that merely starts with a dot, such as ".profile", is all extension.
QString FileNameExtension(const QString& Name)
{
    for (qsizetype i = Name.size() - 1; i >= 0; --i) {
        const QChar c = Name[i];
        if (c == u'.')
            return Name.mid(i);
        if (c == u'/' || c == u'\\' || c == u':')
            break;
    }
    return {};
}

QString ChangeFileNameExtension(const QString& Name, const QString& Ext)
{
    return Name.left(Name.size() - FileNameExtension(Name).size()) + Ext;
}

// The typed text "a b.txt" "c.txt", quotes included, gives the names a b.txt and c.txt. Without a
// leading quote the whole text is one name, so an unquoted a b.txt keeps its blank.
QStringList SplitTypedFileNames(const QString& Typed)
{
    const QString text = Typed.trimmed();
    QStringList parts;
    if (text.startsWith(u'"')) {
        bool inside = false;
        QString part;
        for (const QChar c : text) {
            // The quote flips the state and is also kept in the part; the second loop strips it.
            if (c == u'"')
                inside = !inside;
            if (c == u' ' && !inside) {
                parts << part;
                part.clear();
            } else {
                part += c;
            }
        }
        parts << part;
    } else {
        parts << text;
    }
    QStringList names;
    for (QString part : parts) {
        // Two blanks in a row outside quotes leave an empty part between them.
        if (part.isEmpty())
            continue;
        if (part.startsWith(u'"'))
            part.remove(0, 1);
        if (part.endsWith(u'"'))
            part.chop(1);
        part = part.trimmed();
        if (!part.isEmpty())
            names << part;
    }
    return names;
}

QString QualityLabelText(const QString& Label, int Position)
{
    // Text after the first colon is replaced, so the result can serve as the label of the next
    // call: "JPEG quality factor: 90" with 75 becomes "JPEG quality factor: 75".
    const qsizetype colon = Label.indexOf(u':');
    return (colon < 0 ? Label : Label.left(colon + 1)) + u' ' + QString::number(Position);
}

// ---------------------------------------------------------------------------------------

void TFileDialogState::SetDefaultExt(const QString& Ext)
{
    // An empty text stays empty instead of becoming ".", because SetFilter takes empty to mean
    // that there is no default extension.
    defaultExt_ = !Ext.isEmpty() && !Ext.startsWith(u'.') ? u'.' + Ext : Ext;
}

bool TFileDialogState::SetFilter(const QString& Text, QString& TypedName)
{
    // Setting the same text again keeps the entry chosen meanwhile.
    if (Text == filter_)
        return false;
    filter_ = Text;
    entries_.clear();
    filterIndex_ = -1;
    FilterExtensions.clear();
    const QStringList parts = Text.split(u'|');
    // Descriptions stand at even positions and their patterns right after them. "A|*.a|" splits
    // into "A", "*.a" and "", and the empty last part ends the loop at i = 2.
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        if (i + 1 == parts.size() && parts[i].isEmpty())
            break; // a closing "|"
        TFileFilterEntry entry;
        entry.Description = parts[i];
        // A description without patterns still becomes an entry; its empty list later lets
        // ShowsItem show every item.
        if (i + 1 < parts.size())
            for (const QString& pattern : parts[i + 1].split(u';', Qt::SkipEmptyParts))
                entry.Patterns << pattern.trimmed();
        entries_.push_back(entry);
    }
    if (Has(sfoSave) && !defaultExt_.isEmpty())
        for (int i = 0; i < int(entries_.size()); ++i)
            for (const QString& pattern : entries_[size_t(i)].Patterns)
                if (FileNameExtension(pattern).compare(defaultExt_, Qt::CaseInsensitive) == 0)
                    filterIndex_ = i;
    if (filterIndex_ < 0 && !entries_.empty())
        filterIndex_ = 0;
    FileTypeChanged(TypedName);
    return true;
}

void TFileDialogState::SetFilterIndex(int Index, QString& TypedName)
{
    // An index past the end is ignored altogether, and the file-type change does not run.
    if (Index >= int(entries_.size()))
        return;
    filterIndex_ = Index < 0 ? -1 : Index;
    FileTypeChanged(TypedName);
}

// Throws rather than returning null, so callers can use the codec unchecked. A missing record and
// an index outside Formats raise the same error as an unknown format.
const TKorGraphicCodec* TFileDialogState::ConversionCodec() const
{
    TKorGraphicCodecInfo info;
    if (!Conversion || filterIndex_ < 0 || filterIndex_ >= int(Conversion->Formats.size()) ||
        GetKorGraphicManager()->FindCodecByFormat(Conversion->Formats[size_t(filterIndex_)], info) < 0 ||
        !info.CodecClass)
        throw Exception(QString::fromUtf8(SUnknownGraphicFormat));
    return info.CodecClass;
}

void TFileDialogState::FileTypeChanged(QString& TypedName)
{
    FilterExtensions = filterIndex_ >= 0 ? entries_[size_t(filterIndex_)].Patterns : QStringList();
    if (HasWildcard(TypedName)) {
        TypedName.clear();
    } else if (Has(sfoSave) && !FilterExtensions.isEmpty() && !TypedName.isEmpty()) {
        // The first pattern decides: "photo.jpg" becomes "photo.png" under "*.png;*.gif", and
        // stays as it is under "*.*".
        const QString ext = PatternExtension(FilterExtensions.first());
        if (!ext.isEmpty())
            TypedName = ChangeFileNameExtension(TypedName, ext);
    }
    if (!Conversion)
        return;
    // The lists are emptied before ConversionCodec can throw, so an error does not leave the
    // previous type's choices on offer.
    PixelFormats.clear();
    PixelFormatIndex = -1;
    Compressions.clear();
    CompressionIndex = -1;
    if (filterIndex_ < 0)
        return;
    const TKorGraphicCodec* codec = ConversionCodec();
    TKorPixelFormatArray formats;
    codec->GetPixelFormats(formats);
    PixelFormats = formats;
    // The last format is the fallback; the loop then prefers the one the record asks for.
    PixelFormatIndex = PixelFormats.empty() ? -1 : int(PixelFormats.size()) - 1;
    for (int i = 0; i < int(PixelFormats.size()); ++i)
        if (PixelFormats[size_t(i)] == Conversion->PixelFormat)
            PixelFormatIndex = i;
    RebuildCompressions();
    uint8_t min = 0, max = 0;
    codec->GetQualityRange(min, max);
    // Equal bounds mean there is no quality to set. The old range and position then stay, which
    // also keeps min below max for the clamp.
    QualityEnabled = min < max;
    if (QualityEnabled) {
        QualityMin = min;
        QualityMax = max;
        // Fits the current position into the new range: 80 becomes 60 when the codec allows 10 to
        // 60.
        SetQualityPosition(QualityPosition);
    }
}

void TFileDialogState::SetPixelFormatIndex(int Index)
{
    PixelFormatIndex = Index >= 0 && Index < int(PixelFormats.size()) ? Index : -1;
    RebuildCompressions();
}

void TFileDialogState::RebuildCompressions()
{
    Compressions.clear();
    CompressionIndex = -1;
    // Without a pixel format there is nothing to ask the codec for, and the list stays empty.
    if (PixelFormatIndex < 0 || !Conversion)
        return;
    TKorCompressionArray compressions;
    ConversionCodec()->GetCompressions(PixelFormats[size_t(PixelFormatIndex)], compressions);
    Compressions = compressions;
    CompressionIndex = Compressions.empty() ? -1 : int(Compressions.size()) - 1;
    for (int i = 0; i < int(Compressions.size()); ++i)
        if (uint8_t(Compressions[size_t(i)]) == Conversion->Compression)
            CompressionIndex = i;
}

void TFileDialogState::SetQualityPosition(int Position)
{
    QualityPosition = std::clamp(Position, QualityMin, QualityMax);
    QualityLabel = QualityLabelText(QualityLabel, QualityPosition);
}

bool TFileDialogState::ShowsItem(const QString& FileName, bool IsFolder) const
{
    if (IsFolder || FilterExtensions.isEmpty())
        return true;
    // Patterns are matched against the bare name, so folders in the path have no influence.
    const QString name = QFileInfo(FileName).fileName();
    for (const QString& pattern : FilterExtensions)
        if (MatchesFileMask(name, pattern))
            return true;
    return false;
}

bool TFileDialogState::CanConfirm(const QString& Typed, bool FolderRowSelected, const QString& ListFolder) const
{
    if (FolderRowSelected)
        return true;
    // Typed file names do not enable OK here, in line with Ok, which answers okNothing for them.
    if (Has(sfoPictureImport))
        return HasWildcard(Typed) || !TypedFolder(Typed, ListFolder).isEmpty();
    return !Typed.trimmed().isEmpty();
}

QString TFileDialogState::TypedFolder(const QString& Typed, const QString& ListFolder) const
{
    const QStringList names = SplitTypedFileNames(Typed);
    if (names.size() != 1 || HasWildcard(names.first()))
        return {};
    QString name = names.first();
    // "~/x" becomes the home path plus "/x"; "~x" is left as an ordinary relative name.
    if (name == u'~' || name.startsWith(QLatin1String("~/")))
        name = QDir::homePath() + name.mid(1);
    // A relative name needs a real list folder; otherwise QFileInfo would resolve it against the
    // process's working folder.
    if (QDir::isRelativePath(name)) {
        if (!QDir::isAbsolutePath(ListFolder) || !QFileInfo(ListFolder).isDir())
            return {};
        name = QDir(ListFolder).absoluteFilePath(name);
    }
    const QFileInfo info(name);
    return info.isDir() ? QDir::cleanPath(info.absoluteFilePath()) : QString();
}

// The cases are tried in a fixed order: folder row, empty text, mask, typed folder, file names.
// FileNames is overwritten at once with the split text, so it holds full names only after okClose.
TFileDialogState::TOkAction TFileDialogState::Ok(const QString& Typed, bool FolderRowSelected,
                                                 const QString& ListFolder, const TConfirmOverwrite& ConfirmOverwrite,
                                                 bool FromNameField)
{
    FileNames = SplitTypedFileNames(Typed);
    if (FolderRowSelected && !(FromNameField && !FileNames.isEmpty()))
        return okOpenFolder;
    if (FileNames.isEmpty())
        return okNothing;
    if (HasWildcard(FileNames.first())) {
        // The mask stays in force until the next file-type change puts an entry's patterns back.
        FilterExtensions = QStringList{FileNames.first()};
        return okApplyMask;
    }
    // Must come before the picture-import exit below, since that mode may still open a typed
    // folder.
    if (const QString folder = TypedFolder(Typed, ListFolder); !folder.isEmpty()) {
        FileNames = QStringList{folder};
        return okOpenTypedFolder;
    }
    if (Has(sfoPictureImport))
        return okNothing;
    // Names are made full against the list's folder itself: the working folder is the
    // process's, and the loader threads and every relative path would see a change of it.
    const bool inFileSystem = QDir::isAbsolutePath(ListFolder) && QFileInfo(ListFolder).isDir();
    QStringList full;
    for (const QString& typed : FileNames) {
        QString name = inFileSystem ? QDir::cleanPath(QDir(ListFolder).absoluteFilePath(typed)) : ListFolder + typed;
        if (Has(sfoForceFilterExt)) {
            const QString ext = FilterExtensions.isEmpty() ? QString() : PatternExtension(FilterExtensions.first());
            // The extension is appended, not exchanged: "a.png" becomes "a.png.jpg" for "*.jpg".
            // With no plain extension in the pattern, an empty text is added and the name is
            // unchanged.
            if (FileNameExtension(name).compare(ext, Qt::CaseInsensitive) != 0)
                name += ext;
        } else if (FileNameExtension(name).isEmpty()) {
            name += defaultExt_;
        }
        const QFileInfo info(name);
        // A folder of that name counts as not existing, so a must-exist check rejects it and the
        // exclusive create fails on it.
        const bool exists = info.exists() && !info.isDir();
        if (!Has(sfoMustExist)) {
            if (exists) {
                // Asked per file; the first refusal ends OK and leaves the record untouched.
                if (Has(sfoSave) && Has(sfoOverwritePrompt) && !ConfirmOverwrite(QString::fromUtf8(SOverwriteFile)))
                    return okStay;
            } else {
                CheckNewFileName(name);
            }
        } else if (inFileSystem && !exists) {
            throw Exception(QString::fromUtf8(SFileDoesNotExist) + name);
        }
        full << name;
    }
    // Reached once every name has passed, so a throw or a refusal never leaves a half-expanded
    // list.
    FileNames = full;
    if (Conversion) {
        if (filterIndex_ >= 0 && filterIndex_ < int(Conversion->Formats.size()))
            Conversion->Format = Conversion->Formats[size_t(filterIndex_)];
        // With nothing chosen the record gets 24-bit RGB and compression 0, not the values it came
        // in with.
        Conversion->PixelFormat = PixelFormatIndex >= 0 ? PixelFormats[size_t(PixelFormatIndex)] : PixelFormat24bppRGB;
        Conversion->Compression = CompressionIndex >= 0 ? uint8_t(Compressions[size_t(CompressionIndex)]) : 0;
        Conversion->Quality = uint8_t(QualityPosition);
    }
    return okClose;
}
