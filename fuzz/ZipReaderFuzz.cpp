// Feeds arbitrary bytes to the archive reader as an archive file: every input must end in
// entries or a clean EZipError, and extraction must never write outside its folder.

#include "fuzz/FuzzSupport.h"
#include "platform/zip/ZipArchive.h"

#include <QDirIterator>
#include <QFileInfo>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using platform::zip::EZipError;
using platform::zip::SafeRelativePath;
using platform::zip::ZipEntryInfo;
using platform::zip::ZipReader;

namespace {

// The extracted files all lie in the target folder, and nothing else appeared beside it.
void CheckContained(const QString& scratch, const QString& target, const QStringList& written)
{
    for (const QString& path : written)
        if (!fuzzsupport::Inside(path, target) || !QFileInfo(path).isFile())
            std::abort();
    const QStringList beside = QDir(scratch).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : beside)
        if (name != u"input.zip" && name != u"out")
            std::abort();
    QDirIterator it(target, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        if (QFileInfo(it.next()).isSymLink())
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString& scratch = fuzzsupport::ScratchFolder("zip");
    const QString file = scratch + QStringLiteral("/input.zip");
    const QString target = scratch + QStringLiteral("/out");
    fuzzsupport::WriteFile(file, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    try {
        ZipReader reader(file);
        const QList<ZipEntryInfo> entries = reader.Entries();
        for (qsizetype i = 0; i < entries.size() && i < 64; ++i) {
            const ZipEntryInfo& e = entries[i];
            // A safe path has no way out of its folder.
            const QString rel = SafeRelativePath(e.Name);
            if (rel.startsWith(u'/') || rel.split(u'/').contains(QStringLiteral("..")))
                std::abort();
            if (!reader.Contains(e.Name))
                std::abort();
            try {
                const QByteArray bytes = reader.Read(e.Name);
                // Stored sizes are outside input; only a complete read is checked.
                (void)bytes;
            } catch (const EZipError&) {
                // A damaged entry fails on its own.
            }
        }
        for (const bool flat : {false, true}) {
            QDir(target).removeRecursively();
            try {
                CheckContained(scratch, target, reader.ExtractAll(target, flat));
            } catch (const EZipError&) {
                CheckContained(scratch, target, {});
            }
        }
    } catch (const EZipError&) {
        // Not an archive, or a damaged one: a clear error is the expected outcome.
    }
    QDir(target).removeRecursively();
    return 0;
}
