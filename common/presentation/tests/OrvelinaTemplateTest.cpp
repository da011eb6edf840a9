// Design templates: archives made by the zip tool and by the archive writer.

#include "common/presentation/OrvelinaTemplate.h"
#include "platform/zip/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The three designs differ on purpose. The first is complete and lists two files, the second has a
// script type that is not a number and no files, and the third has only a name. The tests address
// them by index 0, 1 and 2.
const char* const kManifest = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<template name="Sommer" description="Helle Seiten" preview-image="preview.png">
  <design family="1" mode="1" name="Dia hell" description="d1" source="slides/main.xml" preview-image="slides/p.png" script-type="2">
    <file source="slides/main.xml" target="main.xml"/>
    <file source="slides/style.css" target="css/style.css"/>
  </design>
  <design family="2" mode="2" name="Seite" source="page.xsl" script-type="abc"/>
  <design name="ohne Familie"/>
</template>
)";

// Keeps sources, archives and extracted files in three separate temporary folders, which are
// deleted with the fixture. An extracted file can therefore not be confused with the source it was
// packed from.
class TemplateTest : public ::testing::Test {
protected:
    // Creates the parent folders first, so a name such as "slides/main.xml" works directly. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    void WriteFile(const QString& relative, const QByteArray& data)
    {
        const QString path = src_.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // Packs the named files of the source folder with the zip tool.
    QString ZipTool(const QString& archiveName, const QStringList& files)
    {
        const QString archive = out_.filePath(archiveName);
        QProcess zip;
        // The tool runs inside the source folder so that relative names are stored in the archive,
        // for example "slides/main.xml" with no temporary path in front.
        zip.setWorkingDirectory(src_.path());
        zip.start(QStringLiteral("zip"), QStringList{"-q", archive} + files);
        // EXPECT is used because ASSERT needs a function returning void. If the tool cannot be
        // started, waitForFinished returns false and the test fails.
        EXPECT_TRUE(zip.waitForFinished(30000));
        EXPECT_EQ(zip.exitCode(), 0) << zip.readAllStandardError().toStdString();
        return archive;
    }
    // Packs the manifest under the name "tmps" along with three of the files it mentions.
    // "slides/p.png" is named in the manifest but not packed, which does not keep the template
    // from opening.
    QString StandardTemplate()
    {
        WriteFile("tmps", kManifest);
        WriteFile("slides/main.xml", "<slides/>");
        WriteFile("slides/style.css", "body{}");
        WriteFile("preview.png", "PNG");
        return ZipTool("sommer.ovt", {"tmps", "slides/main.xml", "slides/style.css", "preview.png"});
    }
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        // The marker text keeps a file that does not exist apart from one that is empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir src_;
    QTemporaryDir out_;
    QTemporaryDir target_;
};

TEST_F(TemplateTest, TemplateMadeByTheZipToolListsItsItems)
{
    const QString file = StandardTemplate();
    ComPtr<IOrvelinaTemplate> t = TOrvelinaTemplate::Create(file);
    EXPECT_EQ(t->GetFileName(), file);
    EXPECT_EQ(t->GetName(), QStringLiteral("Sommer"));
    EXPECT_EQ(t->GetDescription(), QStringLiteral("Helle Seiten"));
    EXPECT_EQ(t->GetPreviewImage(), QStringLiteral("preview.png"));
    ASSERT_EQ(t->GetItemCount(), 3);

    // Items are numbered from 0 in the order of the manifest.
    ComPtr<IOVTemplateItem> first = t->GetItem(0);
    EXPECT_EQ(first->GetFamily(), tfSlideshow);
    EXPECT_EQ(first->GetMode(), QStringLiteral("1"));
    EXPECT_EQ(first->GetName(), QStringLiteral("Dia hell"));
    EXPECT_EQ(first->GetDescription(), QStringLiteral("d1"));
    EXPECT_EQ(first->GetSource(), QStringLiteral("slides/main.xml"));
    EXPECT_EQ(first->GetPreviewImage(), QStringLiteral("slides/p.png"));
    EXPECT_EQ(first->GetScriptType(), 2);
    ASSERT_EQ(first->GetFileCount(), 2);
    EXPECT_EQ(first->GetFileSource(1), QStringLiteral("slides/style.css"));
    EXPECT_EQ(first->GetFileTarget(1), QStringLiteral("css/style.css"));
    // The item has two files, so 2 is the first index past the end, and it raises.
    EXPECT_THROW(first->GetFileSource(2), platform::xml::EXmlError);

    ComPtr<IOVTemplateItem> second = t->GetItem(1);
    EXPECT_EQ(second->GetFamily(), tfPageDesign);
    EXPECT_EQ(second->GetScriptType(), 0); // "abc"
    EXPECT_EQ(second->GetFileCount(), 0);
    EXPECT_TRUE(second->GetDescription().isEmpty());

    // The item itself can be fetched although its family is missing. A missing script type gives
    // 0, while the family raises, and only when it is asked for.
    ComPtr<IOVTemplateItem> third = t->GetItem(2);
    EXPECT_EQ(third->GetScriptType(), 0);
    EXPECT_THROW(third->GetFamily(), EConvertError);

    EXPECT_THROW(t->GetItem(3), platform::xml::EXmlError);
}

TEST_F(TemplateTest, ItemsKeepTheirTemplateAlive)
{
    // The template returned by Create is a temporary whose reference ends with this statement, so
    // the item has to hold one of its own for the next line to work.
    ComPtr<IOVTemplateItem> item = TOrvelinaTemplate::Create(StandardTemplate())->GetItem(0);
    EXPECT_EQ(item->GetName(), QStringLiteral("Dia hell"));
}

TEST_F(TemplateTest, EmptyManifestOpensWithNoItems)
{
    // A manifest of zero bytes is not well-formed XML, yet it opens as a template without name or
    // items. Broken markup, by contrast, makes the whole template invalid.
    WriteFile("tmps", "");
    ComPtr<IOrvelinaTemplate> t = TOrvelinaTemplate::Create(ZipTool("empty.ovt", {"tmps"}));
    EXPECT_TRUE(t->GetName().isEmpty());
    EXPECT_TRUE(t->GetDescription().isEmpty());
    EXPECT_EQ(t->GetItemCount(), 0);
    EXPECT_THROW(t->GetItem(0), platform::xml::EXmlError);
}

TEST_F(TemplateTest, UnusableFilesAreInvalidTemplates)
{
    WriteFile("other.txt", "x");
    WriteFile("tmps", "<template><unclosed></template>");
    const QString noManifest = ZipTool("nomanifest.ovt", {"other.txt"});
    const QString badManifest = ZipTool("bad.ovt", {"tmps"});
    const QString noZip = out_.filePath("plain.ovt");
    {
        // The inner block closes the file, so its content is written before Create opens it.
        QFile f(noZip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not an archive");
    }
    for (const QString& file : {noManifest, badManifest, noZip, out_.filePath("missing.ovt")}) {
        try {
            // This must raise for each of the four files. ADD_FAILURE records the failure without
            // ending the loop, so the remaining files are still tried.
            TOrvelinaTemplate::Create(file);
            ADD_FAILURE() << file.toStdString();
        } catch (const Exception& e) {
            // All four causes give the same message, and it names only the file, not its folder.
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid template '%1'").arg(QFileInfo(file).fileName()));
        }
    }
}

TEST_F(TemplateTest, SecondExtractionOfOneFileGetsANumber)
{
    ComPtr<IOrvelinaTemplate> t = TOrvelinaTemplate::Create(StandardTemplate());
    // The folder is passed with its trailing slash, and the expected paths are formed by plain
    // appending.
    const QString folder = target_.path() + u'/';
    const QString first = t->ExtractFile("preview.png", folder);
    const QString second = t->ExtractFile("preview.png", folder);
    EXPECT_EQ(first, folder + "preview.png");
    // The number goes between base name and extension. With "preview.png" and "preview-2.png" in
    // place, the extraction further down gets "preview-3.png".
    EXPECT_EQ(second, folder + "preview-2.png");
    EXPECT_EQ(Read(second), QByteArray("PNG"));

    // The path inside the archive is kept and the subfolder is created. ExtractFileAs puts the
    // given name in its place, so "slides/style.css" lands directly in the folder as "look.css";
    // an empty name keeps the one from the archive.
    EXPECT_EQ(t->ExtractFile("slides/main.xml", folder), folder + "slides/main.xml");
    EXPECT_EQ(Read(folder + "slides/main.xml"), QByteArray("<slides/>"));
    EXPECT_EQ(t->ExtractFileAs("slides/style.css", "look.css", folder), folder + "look.css");
    EXPECT_EQ(t->ExtractFileAs("preview.png", "", folder), folder + "preview-3.png");
    // An entry that does not exist gives an empty path, not an exception.
    EXPECT_TRUE(t->ExtractFile("nothing.png", folder).isEmpty());
    EXPECT_TRUE(t->ExtractFileAs("nothing.png", "x", folder).isEmpty());
}

TEST_F(TemplateTest, NamesLeavingTheTargetFolderAreRefused)
{
    const QString file = out_.filePath("evil.ovt");
    {
        // The writer takes entry names such as "../x" as they are given. It must be closed before
        // the archive is opened for reading.
        platform::zip::ZipWriter w(file);
        w.AddData("tmps", "<template/>");
        w.AddData("../x", "outside");
        w.AddData("/tmp/abs", "absolute");
        w.AddData("ok.txt", "fine");
        w.Close();
    }
    ComPtr<IOrvelinaTemplate> t = TOrvelinaTemplate::Create(file);
    // Extraction goes into a subfolder, so that "../x" would land in the temporary folder itself,
    // where its absence can be checked.
    QDir().mkpath(target_.filePath("in"));
    const QString folder = target_.filePath("in") + u'/';
    EXPECT_TRUE(t->ExtractFile("../x", folder).isEmpty());
    EXPECT_TRUE(t->ExtractFile("/tmp/abs", folder).isEmpty());
    EXPECT_FALSE(QFile::exists(target_.filePath("x")));
    // The same entry name is refused in two ways: ExtractFile returns an empty path and
    // ExtractFileAs raises. The target name is checked as well as the entry name.
    EXPECT_THROW(t->ExtractFileAs("../x", "", folder), Exception);
    EXPECT_THROW(t->ExtractFileAs("ok.txt", "../../y.txt", folder), Exception);
    EXPECT_FALSE(QFile::exists(target_.filePath("y.txt")));
    // One refused entry does not spoil the archive; its ordinary entries can still be extracted.
    EXPECT_EQ(t->ExtractFileAs("ok.txt", "", folder), folder + "ok.txt");
}

TEST_F(TemplateTest, ExtractToStreamWritesAtThePosition)
{
    ComPtr<IOrvelinaTemplate> t = TOrvelinaTemplate::Create(StandardTemplate());
    TMemoryStream memory(QByteArray("AB"));
    // Position 2 is the end of "AB", so the three bytes of the picture follow it and give "ABPNG".
    memory.Seek(2, TSeekOrigin::soBeginning);
    // The adapter works on the address of a local object. Since memory is declared first it is
    // destroyed last and outlives the adapter.
    ComPtr<IStream> stream(new TStreamAdapter(&memory));
    t->ExtractToStream("preview.png", stream.Get());
    EXPECT_EQ(memory.Memory(), QByteArray("ABPNG"));
    t->ExtractToStream("preview.png", nullptr); // nothing
    // In contrast to ExtractFile, an unknown entry raises here.
    EXPECT_THROW(t->ExtractToStream("nothing", stream.Get()), Exception);
}

TEST_F(TemplateTest, SavedManifestReplacesTheOldOne)
{
    const QString file = StandardTemplate();
    {
        ComPtr<IOrvelinaTemplate> readOnly = TOrvelinaTemplate::Create(file);
        // Without an open mode the template is read-only. Changing the name is still accepted in
        // memory; the error comes with the attempt to save.
        readOnly->SetName("x");
        EXPECT_THROW(readOnly->SaveManifest(), Exception);
    }
    {
        ComPtr<IOrvelinaTemplate> t = TOrvelinaTemplate::Create(file, TTemplateOpenMode::tomReadWrite);
        t->SetName("Winter");
        // The item is fetched before saving and used again afterwards, so saving must not
        // invalidate items already handed out.
        ComPtr<IOVTemplateItem> item = t->GetItem(1);
        item->SetScriptType(3);
        item->SetFamily(1);
        t->SaveManifest();
        EXPECT_EQ(item->GetScriptType(), 3); // items stay usable
        EXPECT_TRUE(t->ExtractFile("preview.png", target_.path() + u'/').size() > 0);
    }
    QProcess unzip;
    // The option t tests the archive by unpacking each entry and comparing checksums. The block
    // above has already released the template, so the file is complete.
    unzip.start(QStringLiteral("unzip"), {"-tq", file});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardOutput().toStdString();

    ComPtr<IOrvelinaTemplate> again = TOrvelinaTemplate::Create(file);
    EXPECT_EQ(again->GetName(), QStringLiteral("Winter"));
    EXPECT_EQ(again->GetItemCount(), 3);
    EXPECT_EQ(again->GetItem(1)->GetScriptType(), 3);
    EXPECT_EQ(again->GetItem(1)->GetFamily(), 1);
    // The untouched first item still has both files, so saving changes only what was set.
    EXPECT_EQ(again->GetItem(0)->GetFileCount(), 2);
}

TEST_F(TemplateTest, NewManifestOnAnEmptyOne)
{
    WriteFile("tmps", "");
    const QString file = ZipTool("fresh.ovt", {"tmps"});
    {
        ComPtr<IOrvelinaTemplate> t = TOrvelinaTemplate::Create(file, TTemplateOpenMode::tomReadWrite);
        // Starting from zero bytes, saving has to produce a complete manifest. The text holds an
        // ampersand, which needs escaping, and umlauts, which depend on the encoding.
        t->SetDescription(QStringLiteral("Grün & schön"));
        t->SaveManifest();
    }
    EXPECT_EQ(TOrvelinaTemplate::Create(file)->GetDescription(), QStringLiteral("Grün & schön"));
}

} // namespace
