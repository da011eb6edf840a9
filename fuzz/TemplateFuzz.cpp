// Feeds arbitrary bytes to the design template reader, either as the template file itself
// or as its manifest packed with a few design files: every input must end in a template or
// the clean "Invalid template" error, what the manifest names must never lead an
// extraction out of its folder, and a saved manifest must read back to the same template.

#include "common/presentation/OrvelinaTemplate.h"
#include "fuzz/FuzzSupport.h"
#include "platform/zip/ZipArchive.h"

#include <QDirIterator>
#include <QFileInfo>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The template as its readers see it: attributes of the template, its items and files.
QStringList Describe(IOrvelinaTemplate* t)
{
    QStringList out{t->GetName(), t->GetDescription(), t->GetPreviewImage()};
    const int items = t->GetItemCount();
    for (int i = 0; i < items; ++i) {
        ComPtr<IOVTemplateItem> item = t->GetItem(i);
        try {
            out << QString::number(item->GetFamily());
        } catch (const Exception&) {
            out << QStringLiteral("no family");
        }
        out << item->GetMode() << item->GetName() << item->GetDescription() << item->GetSource()
            << item->GetPreviewImage() << QString::number(item->GetScriptType());
        const int files = item->GetFileCount();
        for (int f = 0; f < files; ++f)
            out << item->GetFileSource(f) << item->GetFileTarget(f);
    }
    try {
        t->GetItem(items);
        std::abort(); // past the end must raise
    } catch (const Exception&) {
    }
    return out;
}

// Every file extracted so far lies in the target folder, and nothing appeared beside it.
void CheckContained(const QString& scratch, const QString& target, const QString& path)
{
    if (!path.isEmpty() && (!fuzzsupport::Inside(path, target) || !QFileInfo(path).isFile()))
        std::abort();
    for (const QString& name : QDir(scratch).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        if (name != u"fuzz.ovt" && name != u"out")
            std::abort();
}

// Extracts what the items name, as the presentation modules do.
void ExtractNamed(IOrvelinaTemplate* t, const QString& scratch)
{
    const QString target = scratch + QStringLiteral("/out");
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    int done = 0;
    for (int i = 0; i < t->GetItemCount() && done < 16; ++i) {
        ComPtr<IOVTemplateItem> item = t->GetItem(i);
        for (int f = 0; f < item->GetFileCount() && done < 16; ++f, ++done) {
            const QString source = item->GetFileSource(f);
            CheckContained(scratch, target, t->ExtractFile(source, target + u'/'));
            try {
                CheckContained(scratch, target, t->ExtractFileAs(source, item->GetFileTarget(f), target + u'/'));
            } catch (const Exception&) {
                CheckContained(scratch, target, QString());
            }
            TMemoryStream memory;
            ComPtr<IStream> stream(new TStreamAdapter(&memory));
            try {
                t->ExtractToStream(source, stream.Get());
            } catch (const Exception&) {
            }
        }
    }
    QDir(target).removeRecursively();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QString& scratch = fuzzsupport::ScratchFolder("template");
    const QString file = scratch + QStringLiteral("/fuzz.ovt");
    // The first byte picks the form of the rest: the template file, or its manifest.
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (data[0] & 1) {
        QFile::remove(file);
        platform::zip::ZipWriter writer(file);
        writer.AddData(QStringLiteral("tmps"), rest);
        writer.AddData(QStringLiteral("slides/main.xml"), "<slides/>");
        writer.AddData(QStringLiteral("preview.png"), "PNG");
        writer.Close();
    } else {
        fuzzsupport::WriteFile(file, rest);
    }
    ComPtr<TOrvelinaTemplate> t;
    try {
        t = TOrvelinaTemplate::Create(file, TTemplateOpenMode::tomReadWrite);
    } catch (const Exception& e) {
        if (!e.Message().startsWith(QStringLiteral("Invalid template '")))
            std::abort();
        return 0;
    }
    const QStringList read = Describe(t.Get());
    ExtractNamed(t.Get(), scratch);
    try {
        t->SaveManifest();
    } catch (const Exception&) {
        return 0; // e.g. an entry of the old archive that cannot be read
    }
    ComPtr<TOrvelinaTemplate> again = TOrvelinaTemplate::Create(file);
    if (Describe(again.Get()) != read)
        std::abort();
    return 0;
}
