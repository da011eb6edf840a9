// The codec base and the registry of codecs and file formats (TKorGraphicManager).

#include "common/graphics/KorGraphics.h"

#include "common/base/XTextHelpers.h"
#include "common/graphics/KorGraphicCodecs.h"
#include "common/graphics/KorGraphicsInternal.h"

const char* const SGraphicsFiles = "Graphics files";

namespace {

// The extension with its dot, as the class library's ExtractFileExt gives it.
QString ExtractFileExt(const QString& FileName)
{
    // The scan runs from the end and stops at the first dot or path separator, so "a.tar.gz" gives
    // ".gz", while "dir.x/name" stops at the slash and gives an empty string. A trailing dot alone
    // counts as the extension ".".
    qsizetype i = FileName.size() - 1;
    while (i >= 0 && FileName[i] != u'.' && FileName[i] != u'/' && FileName[i] != u'\\' && FileName[i] != u':')
        --i;
    return i >= 0 && FileName[i] == u'.' ? FileName.mid(i) : QString();
}

QString ChangeFileExt(const QString& FileName, const QString& Ext)
{
    // A name without an extension loses nothing here and just gets Ext appended: "dir.x/name" with
    // ".png" becomes "dir.x/name.png". Ext has to bring its own dot.
    QString current = ExtractFileExt(FileName);
    return FileName.left(FileName.size() - current.size()) + Ext;
}

QStringList Patterns(const QString& List) { return List.split(u';'); }

} // namespace

// ---------------------------------------------------------------------------------------
// Codec base

bool TKorGraphicCodec::CanRead(TStream*) const { return false; }
uint32_t TKorGraphicCodec::GetFlags() const { return 0; }
// The list queries empty the caller's array, so a codec that does not override them reports no
// choices instead of leaving those of an earlier call.
void TKorGraphicCodec::GetPixelFormats(TKorPixelFormatArray& Formats) const { Formats.clear(); }
void TKorGraphicCodec::GetCompressions(TGPPixelFormat, TKorCompressionArray& Compressions) const { Compressions.clear(); }
void TKorGraphicCodec::GetQualityRange(uint8_t& Min, uint8_t& Max) const { Min = Max = 0; }
void TKorGraphicCodec::GetTransforms(TKorTransformArray& Transforms) const { Transforms.clear(); }
bool TKorGraphicCodec::Save(TKorGraphic*, TStream*, const TKorSaveParams&) const { return false; }
GpImage TKorGraphicCodec::LoadImage(TStream*, TKorImageInfo& Info, bool) const
{
    // The undefined format accompanies the null image, so a caller that reuses Info does not see
    // the format of an earlier picture.
    Info.RawFormat = ImageFormatUndefined;
    return nullptr;
}
GpImage TKorGraphicCodec::LoadImageCopy(TStream*, TKorImageInfo& Info, bool) const
{
    Info.RawFormat = ImageFormatUndefined;
    return nullptr;
}
bool TKorGraphicCodec::CompleteLoad(TKorGraphic*, TStream*) const { return false; }

// ---------------------------------------------------------------------------------------
// Registry

namespace {
std::unique_ptr<TKorGraphicManager> managerInstance;
TXCriticalSection registryLock;
Guid defaultSaveFormat = ImageFormatUndefined;
} // namespace

// With a codec class given, its own flags are used and the Flags argument is ignored; the argument
// counts only when CodecClass is null. Inside the initialisers these names mean the parameters,
// not the members.
TKorFormatEntry::TKorFormatEntry(const QString& Extension, TKorGraphicCodecClass CodecClass, uint32_t Flags,
                                 const QString& Description)
    : Description(Description), Extension(Extension), CodecClass(CodecClass),
      Flags(CodecClass ? CodecClass->GetFlags() : Flags)
{
}

TKorGraphicManager* GetKorGraphicManager()
{
    if (!managerInstance) {
        // The instance is stored before the codecs are registered, so a nested call of this
        // function during registration finds it and does not start a second round.
        managerInstance = std::make_unique<TKorGraphicManager>();
        // The codecs are known whenever the registry is, also in programs that link the
        // graphics library statically and never name the codec unit.
        RegisterKorGraphicCodecs();
    }
    return managerInstance.get();
}

void SetDefaultSaveFormat(const Guid& Format) { defaultSaveFormat = Format; }
Guid GetDefaultSaveFormat() { return defaultSaveFormat; }

TKorGraphicManager::TKorGraphicManager() : FormatEntries(true) {}
TKorGraphicManager::~TKorGraphicManager() = default;

// One lock is shared by all managers. The methods below do not enter it themselves, so a caller
// that needs several calls to see the same registry holds it around them and pairs each Lock with
// an Unlock.
void TKorGraphicManager::Lock() { registryLock.Enter(); }
void TKorGraphicManager::Unlock() { registryLock.Leave(); }

// A null class or one already present is ignored, so registering twice leaves one row and one set
// of format entries. New rows go to the end, which keeps existing indexes valid and makes
// registration order the order in which codecs are probed.
void TKorGraphicManager::RegisterCodec(TKorGraphicCodecClass CodecClass)
{
    if (!CodecClass)
        return;
    for (const TKorGraphicCodecInfo& row : Codecs)
        if (row.CodecClass == CodecClass)
            return;
    TKorGraphicCodecInfo row;
    row.CodecClass = CodecClass;
    CodecClass->GetInfo(row);
    Codecs.push_back(row);
    AddFormatEntries(row);
}

void TKorGraphicManager::AddFormatEntries(const TKorGraphicCodecInfo& Row)
{
    // Each pattern gets its own entry at the front of the list, so the newest comes first:
    // "*.jpg;*.jpeg" leaves ".jpeg" at index 0 and ".jpg" at index 1.
    for (const QString& pattern : Patterns(Row.FilenameExtension)) {
        QString description = FormatMessage(QStringLiteral("%s (%s)"), {Row.FormatDescription, pattern});
        FormatEntries.Insert(0, new TKorFormatEntry(ExtractFileExt(pattern), Row.CodecClass, Row.Flags, description));
    }
}

void TKorGraphicManager::GetCodecInfo(int Index, TKorGraphicCodecInfo& Info) const
{
    if (Index < 0 || Index >= CodecCount())
        RaiseListError(SListIndexError, Index);
    Info = Codecs[size_t(Index)];
}

TKorFormatEntry* TKorGraphicManager::GetFormatEntry(int Index) const
{
    return static_cast<TKorFormatEntry*>(FormatEntries.Items(Index));
}

int TKorGraphicManager::FindCodecByFormat(const Guid& Format, TKorGraphicCodecInfo& Info) const
{
    for (size_t i = 0; i < Codecs.size(); ++i)
        if (Codecs[i].FormatID == Format) {
            Info = Codecs[i];
            return int(i);
        }
    // A miss resets Info, so a caller that ignores the -1 sees an empty row, not a stale one.
    Info = TKorGraphicCodecInfo();
    return -1;
}

bool TKorGraphicManager::IsExtensionRegistered(const QString& Ext) const
{
    for (int i = 0; i < FormatEntries.Count(); ++i)
        if (GetFormatEntry(i)->Extension.compare(Ext, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool TKorGraphicManager::CanLoadFile(const QString& FileName) const
{
    try {
        auto file = korgraphics::OpenForReading(FileName);
        return CanLoadStream(file.get());
    } catch (const std::exception&) {
        return false; // any failure means: not loadable
    }
}

bool TKorGraphicManager::CanLoadStream(TStream* Stream) const
{
    if (!Stream)
        return false;
    int64_t position = Stream->Position();
    bool accepted = false;
    for (const TKorGraphicCodecInfo& row : Codecs) {
        // A probe may move the stream, so each codec starts again from the caller's position,
        // which need not be 0. The first codec to accept wins.
        Stream->SetPosition(position);
        if (row.CodecClass && row.CodecClass->CanRead(Stream)) {
            accepted = true;
            break;
        }
    }
    Stream->SetPosition(position);
    return accepted;
}

void TKorGraphicManager::GetFileFormat(const QString& FileName, Guid& Format) const
{
    // Set before the file is opened, so the result is defined even when opening throws. Unlike
    // CanLoadFile, this method lets that exception reach the caller.
    Format = ImageFormatUndefined;
    auto file = korgraphics::OpenForReading(FileName);
    for (const TKorGraphicCodecInfo& row : Codecs) {
        if (row.CodecClass && row.CodecClass->CanRead(file.get())) {
            Format = row.FormatID;
            return;
        }
        file->SetPosition(0);
    }
}

void TKorGraphicManager::ChangeFileExtForFormat(QString& FileName, const Guid& Format) const
{
    QString ext = ExtractFileExt(FileName);
    TKorGraphicCodecInfo row;
    if (FindCodecByFormat(Format, row) < 0 || row.FilenameExtension.isEmpty())
        return;
    // Any of the format's patterns will do, whatever the case: with "*.jpg;*.jpeg", "a.JPEG" stays
    // as it is, while "a.png" takes the first pattern without its star and becomes "a.jpg".
    const QStringList patterns = Patterns(row.FilenameExtension);
    for (const QString& pattern : patterns)
        if (pattern.compare(QStringLiteral("*") + ext, Qt::CaseInsensitive) == 0)
            return;
    FileName = ChangeFileExt(FileName, patterns.first().mid(1));
}

void TKorGraphicManager::GetDialogFilter(TKorGraphicFormatArray& Formats, bool AddAllEntry, int Mask,
                                         QString& Filter) const
{
    Formats.clear();
    Filter.clear();
    QString allPatterns;
    for (const TKorGraphicCodecInfo& row : Codecs) {
        // A row must have all bits of Mask: with Mask 6, flags 2 are not enough. -1 switches the
        // test off.
        if (Mask != -1 && (row.Flags & uint32_t(Mask)) != uint32_t(Mask))
            continue;
        if (!Filter.isEmpty()) {
            Filter += u'|';
            allPatterns += u';';
        }
        QString patterns = row.FilenameExtension.toLower();
        Filter += row.FormatDescription + QStringLiteral(" (") + patterns + QStringLiteral(")|") + patterns;
        allPatterns += patterns;
        Formats.push_back(row.FormatID);
    }
    if (AddAllEntry && !Filter.isEmpty()) {
        Filter = QString::fromLatin1(SGraphicsFiles) + QStringLiteral(" (") + allPatterns + QStringLiteral(")|") +
                 allPatterns + u'|' + Filter;
        // The empty Guid stands for the combined entry, so Formats stays parallel to the entries
        // in Filter. If no row matched, both stay empty even with AddAllEntry.
        Formats.insert(Formats.begin(), Guid());
    }
}

void TKorGraphicManager::GetDialogFilterText(bool AddAllEntry, int Mask, QString& Filter) const
{
    TKorGraphicFormatArray formats;
    GetDialogFilter(formats, AddAllEntry, Mask, Filter);
}

void TKorGraphicManager::GetExtensionList(int Mask, QString& List) const
{
    List.clear();
    // Here one common bit is enough, unlike in GetDialogFilter: with Mask 6, a row with flags 2 is
    // listed.
    for (const TKorGraphicCodecInfo& row : Codecs)
        if (Mask == -1 || (row.Flags & uint32_t(Mask)) != 0)
            List += row.FilenameExtension + u';';
    if (!List.isEmpty())
        List.chop(1);
}

std::unique_ptr<TKorGraphic> TKorGraphicManager::LoadGraphicFromFile(const QString& FileName, bool UseICM) const
{
    return TKorGraphic::CreateFromFile(FileName, UseICM);
}

std::unique_ptr<TKorGraphic> TKorGraphicManager::LoadGraphicFromStream(TStream* Stream, bool UseICM) const
{
    return TKorGraphic::CreateFromStream(Stream, UseICM);
}
