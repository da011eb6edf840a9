/*
 * Holds the data of one import source, whose destructor also removes the temporary file, and
 * builds the import dialog's filter text from the codecs' extensions and the video player's
 * patterns.
 */
#include "app/core/ImportSources.h"

#include "common/base/XFileHelpers.h"
#include "common/graphics/KorGraphics.h"
#include "controls/acquire/WiaComp.h"
#include "controls/media/MultimediaLib.h"

#include <QDir>

namespace {

constexpr int ReadableCodecs = 2;

} // namespace

TImportDataEntry::TImportDataEntry(uint8_t Kind, const QString& Name, const QString& TempFile,
                                   bool IncludeSubfolders)
    : Kind(Kind), Name(Name), IncludeSubfolders(IncludeSubfolders), TempFile(TempFile)
{
}

std::unique_ptr<TImportDataEntry> TImportDataEntry::CreateForWiaItem(std::unique_ptr<TWiaItem> Item)
{
    // The item is moved in afterwards, as the constructor takes none; the empty TempFile leaves
    // the destructor nothing to delete.
    auto entry = std::make_unique<TImportDataEntry>(idkWiaItem, QString(), QString(), false);
    entry->WiaItem = std::move(Item);
    return entry;
}

TImportDataEntry::~TImportDataEntry()
{
    if (!TempFile.isEmpty())
        DeleteFileChecked(TempFile, false);
}

QString BuildMediaFileFilter()
{
    TKorGraphicManager* codecs = GetKorGraphicManager();
    QString extensions;
    codecs->GetExtensionList(ReadableCodecs, extensions);
    QString pictures;
    codecs->GetDialogFilterText(false, ReadableCodecs, pictures);
    QString videoPatterns;
    const QString videos = TVideoPlayer::GetFilter(videoPatterns);
    QStringList parts;
    // The ";" is added only after picture extensions, so the pattern list has no empty first
    // entry.
    parts << QStringLiteral("All supported files")
          << (extensions.isEmpty() ? QString() : extensions + u';') + videoPatterns;
    // An empty text here would add a stray "|" and shift the pairs.
    if (!pictures.isEmpty())
        parts << pictures;
    parts << videos << QStringLiteral("All files (*.*)|*.*");
    return parts.join(u'|');
}

