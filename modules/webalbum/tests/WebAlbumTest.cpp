// The web album on a kit album: its settings record, the output object's pictures and
// texts, the export into a folder (empty, holding an older web album, declined, cancelled)
// and the module's dialog driven as a user would.

#include "common/base/XFileHelpers.h"
#include "common/presentation/OrvelinaTemplate.h"
#include "controls/dialogs/Progress.h"
#include "modules/frame/tests/kit/KitAlbums.h"
#include "modules/frame/tests/kit/KitHost.h"
#include "modules/webalbum/GeneralConfigDlg.h"
#include "modules/webalbum/WebAlbumModule.h"
#include "modules/webalbum/tests/WebTestSupport.h"
#include "platform/com/ModuleLoader.h"
#include "platform/zip/ZipArchive.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace webtest;

namespace {

// Lists files at any depth, hidden ones included, with paths relative to Folder. Folders are not
// listed, so one that is missing and one that holds nothing but empty folders both give an empty
// list.
QStringList Entries(const QString& Folder)
{
    QStringList out;
    QDirIterator it(Folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(Folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

// A file that cannot be opened reads as empty.
QByteArray ReadAll(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Encoded in memory because the bytes go straight into a template archive. PNG keeps colours
// exact, so a logo read from the template can be compared without tolerance.
QByteArray Png(QRgb Colour)
{
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    Solid(32, 32, Colour).save(&b, "PNG");
    return bytes;
}

// A cover page with the template's logo and a map layer, then a page per picture with its
// picture and title, linked to the next page.
const char* const SDesign = R"xsl(<?xml version="1.0" encoding="ISO-8859-1"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:param name="page-width" select="100"/>
  <xsl:param name="page-height" select="100"/>
  <xsl:param name="output-module" select="'none'"/>
  <xsl:param name="output-type" select="'none'"/>
  <xsl:param name="columns" select="0"/>
  <xsl:template match="/album">
    <orvelina-design>
      <page id="start" title="{$output-module} {$output-type} {$columns} {$page-width}x{$page-height}">
        <graphic name="logo" left="10" top="10" width="40" height="30"><layer source="template::logo.png"/></graphic>
        <graphic left="60" top="10" width="40" height="30"><layer source="map::world"/></graphic>
        <text left="10" top="50" width="200" height="20" value="Start"><on-click><show reference="page(next)"/></on-click></text>
      </page>
      <xsl:for-each select="picture-group/picture">
        <page id="p{@id}">
          <graphic name="logo" left="10" top="10" width="40" height="30"><layer source="template::logo.png"/></graphic>
          <graphic left="0" top="50" width="200" height="150"><layer source="image::{@id}"/></graphic>
          <text type="dynamic" value="image({@id},title)" left="0" top="210" width="200" height="20"/>
        </page>
      </xsl:for-each>
    </orvelina-design>
  </xsl:template>
</xsl:stylesheet>
)xsl";

// Opens a kit album with its composition, fills the host's loader with pictures and offers three
// templates. Tests get an output object from Output() or drive the module through host; dialogs
// are answered from a queue in albums.Dialogs that has to be filled before the call that opens
// them.
class WebAlbumTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the album is opened, so that temporary folders made through Qt from here on
        // lie below tempRoot. tempRoot and templates are members and exist already.
        qputenv("TMPDIR", tempRoot.path().toLocal8Bit());
        album = albums.NewKitAlbum(QStringLiteral("Web.ova"), content);
        ASSERT_TRUE(album);
        composition = frametest::TKitAlbums::Composition(album.Get(), content.CompositionName);
        ASSERT_TRUE(composition);
        // Each picture gets a small green thumbnail and a large red full picture, so size or
        // colour tells a test which of the two was used.
        for (int id : content.Positioned + QList<int>{content.Unpositioned} + content.SeriesMembers) {
            host.Loader->Add(host.ThumbClass, id, 120, 90, qRgb(30, 160, 40));
            host.Loader->Add(host.PictureClass, id, 800, 600, qRgb(200, 30, 40));
        }
        // The logo colour tells the templates apart: blue here, green in the next one. This one
        // has a design of mode 1 and one of mode 3, the next one a single design of mode 2.
        alpen = Template(QStringLiteral("alpen.ovt"), QStringLiteral("Alpen"), qRgb(0, 0, 255),
                         {{QStringLiteral("1"), QStringLiteral("Index")}, {QStringLiteral("3"), QStringLiteral("Drei")}});
        see = Template(QStringLiteral("see.ovt"), QStringLiteral("See"), qRgb(0, 200, 0),
                       {{QStringLiteral("2"), QStringLiteral("Spalten")}});
        host.Templates->Add(ComPtr<IUnknown>(ComPtr<IOrvelinaTemplate>(TOrvelinaTemplate::Create(alpen))).Get());
        host.Templates->Add(ComPtr<IUnknown>(ComPtr<IOrvelinaTemplate>(TOrvelinaTemplate::Create(see))).Get());
        // A template without a web design is not offered.
        host.Templates->Add(ComPtr<IUnknown>(ComPtr<IOrvelinaTemplate>(TOrvelinaTemplate::Create(Template(
                                QStringLiteral("other.ovt"), QStringLiteral("Other"), qRgb(0, 0, 0),
                                {{QStringLiteral("3"), QStringLiteral("X")}}))))
                                .Get());
    }
    void TearDown() override
    {
        // The composition is released before its album is closed, and TMPDIR goes last so that
        // closing still sees it. The variable is removed, not set back to an earlier value.
        composition.Reset();
        albums.CloseAll();
        qunsetenv("TMPDIR");
    }

    // Writes a template archive and returns its path, which also serves as DesignTemplate in the
    // settings. Each entry of Designs is a pair of mode and name; they share the same style sheet
    // and files. The second file entry aims two folders up, so that the export test can see that
    // nothing is written there.
    QString Template(const QString& File, const QString& Name, QRgb Logo, const QList<QPair<QString, QString>>& Designs)
    {
        QString manifest = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<template name=\"%1\">\n").arg(Name);
        for (const auto& [mode, name] : Designs)
            manifest += QStringLiteral("  <design family=\"2\" mode=\"%1\" name=\"%2\" source=\"web.xsl\">\n"
                                       "    <file source=\"site.css\" target=\"css/site.css\"/>\n"
                                       "    <file source=\"site.css\" target=\"../../escaped.css\"/>\n"
                                       "  </design>\n")
                            .arg(mode, name);
        manifest += QStringLiteral("</template>\n");
        const QString path = templates.filePath(File);
        platform::zip::ZipWriter w(path);
        w.AddData(QStringLiteral("tmps"), manifest.toUtf8());
        w.AddData(QStringLiteral("web.xsl"), SDesign);
        w.AddData(QStringLiteral("logo.png"), Png(Logo));
        w.AddData(QStringLiteral("site.css"), "body { color: black; }\n");
        // The directory of a zip archive comes at its end, so the writer is closed before the path
        // is handed out.
        w.Close();
        return path;
    }

    // Builds an output object that is ready to export: sources first, then the album's XML, the
    // settings and a refresh, so the pages reflect the settings made here. No dialog is involved.
    // The progress callback captures the fixture, so the object must not outlive the test.
    std::unique_ptr<TOutput> Output(const QString& TemplateFile, const QString& Mode, const QString& Name)
    {
        auto output = std::make_unique<TOutput>(nullptr);
        output->SetComposition(composition.Get());
        output->SetDatabase(album.Get());
        output->SetTemplates(InterfacesOf<IOrvelinaTemplate>(host.Templates.Get()));
        output->SetObjectLoader(host.Loader.Get(), host.ThumbClass, host.PictureClass);
        // The fixture's OnProgress is looked up when the window appears, so a test can set or
        // change it after Output() has returned. The interval of 0 starts the work without a wait.
        output->OnProgress = [this](TProgress& P) {
            P.Form()->StartTimer->setInterval(0);
            if (OnProgress)
                OnProgress(P);
        };
        TWebConfig c;
        c.Width = 400;
        c.Height = 300;
        c.JpegQuality = 90;
        c.PicturesPerColumn = 3;
        c.DesignTemplate = TemplateFile;
        c.VariantMode = Mode;
        c.VariantName = Name;
        output->BuildAlbumXML();
        output->ApplySettings(c);
        output->Refresh();
        return output;
    }

    // Members go in reverse order, so both folders outlive the albums, the host and the interface
    // pointers declared after them.
    QTemporaryDir tempRoot;
    QTemporaryDir templates;
    frametest::TKitAlbums albums{WEB_TESTS_LOCAL_MODULE};
    frametest::TKitContent content;
    frametest::TKitHost host;
    ComPtr<IOrvelaDatabase> album;
    ComPtr<IOrvelaComposition> composition;
    QString alpen, see;
    std::function<void(TProgress&)> OnProgress;
};

} // namespace

TEST(WebConfig, BytesOfTheRecordAndTolerantReading)
{
    TWebConfig c;
    c.Width = 800;
    c.Height = 600;
    c.JpegQuality = 80;
    c.PicturesPerColumn = 3;
    c.DesignTemplate = QStringLiteral("a.ovt");
    c.VariantMode = QStringLiteral("2");
    c.VariantName = QStringLiteral("Index");
    c.KeepAspectRatio = true;
    const QString text = EncodeWebConfig(c);
    // Numbers are hex with the low byte first: 800 is 0x0320 and gives 2003, 600 is 0x0258 and
    // gives 5802. Quality 80 (50) and three columns (03) take one byte each. A text follows its
    // length in two bytes, so "a.ovt" starts with 0500. The last byte, 80, is the set aspect ratio
    // flag.
    EXPECT_EQ(QStringLiteral("200358025003") + QStringLiteral("0500") + QString::fromLatin1(QByteArray("a.ovt").toHex().toUpper()) +
                  QStringLiteral("0100") + QStringLiteral("32") + QStringLiteral("0500") +
                  QString::fromLatin1(QByteArray("Index").toHex().toUpper()) + QStringLiteral("80"),
              text);
    const TWebConfig back = DecodeWebConfig(text);
    EXPECT_EQ(800, back.Width);
    EXPECT_EQ(600, back.Height);
    EXPECT_EQ(80, back.JpegQuality);
    EXPECT_EQ(3, back.PicturesPerColumn);
    EXPECT_EQ(QStringLiteral("a.ovt"), back.DesignTemplate);
    EXPECT_EQ(QStringLiteral("Index"), back.VariantName);
    EXPECT_TRUE(back.KeepAspectRatio);
    // Fields are read in order, and what the text no longer holds keeps its default: 0004 gives
    // width 1024 and leaves the height at 600. Text that is not hex reads like an empty one. A
    // quality byte of 05 comes back as 80, while 5A is taken as it is, 90.
    const struct {
        const char* Text;
        int Width, Height, Quality;
    } cases[] = {{"", 800, 600, 0}, {"zz", 800, 600, 0}, {"0004", 1024, 600, 0}, {"00040003", 1024, 768, 0},
                 {"0004000305", 1024, 768, 80}, {"000400035A", 1024, 768, 90}};
    for (const auto& k : cases) {
        const TWebConfig d = DecodeWebConfig(QLatin1String(k.Text));
        EXPECT_EQ(k.Width, d.Width) << k.Text;
        EXPECT_EQ(k.Height, d.Height) << k.Text;
        EXPECT_EQ(k.Quality, d.JpegQuality) << k.Text;
        EXPECT_FALSE(d.KeepAspectRatio);
    }
}

TEST_F(WebAlbumTest, PicturesAndTextsTheDesignAsksFor)
{
    std::unique_ptr<TOutput> output = Output(alpen, QStringLiteral("1"), QStringLiteral("Index"));
    TOVDHTMLProcessor& html = output->HtmlProcessor();
    // The cover and at least two pictures; it also guards GetPage(0) below.
    ASSERT_GE(html.GetPageCount(), 3);
    // The title is put together by the style sheet from its parameters, so it shows that module,
    // type, columns and page size arrived there.
    EXPECT_EQ(QStringLiteral("html interactive 3 400x300"), html.GetPage(0)->Title);

    // handled starts as true, so ProvidePicture has to clear it when it refuses a source; flag and
    // picture must agree in every call. The source is copied because the call takes it by
    // reference.
    auto picture = [&](const QString& Source, int W = 40, int H = 30) {
        QString s = Source;
        std::unique_ptr<TKorGraphic> g;
        bool handled = true;
        output->ProvidePicture(s, g, handled, W, H);
        EXPECT_EQ(handled, g != nullptr) << Source.toStdString();
        return g;
    };
    EXPECT_FALSE(picture(QStringLiteral("map::world")));
    EXPECT_FALSE(picture(QStringLiteral("image::0"))); // the cover
    EXPECT_FALSE(picture(QStringLiteral("image::x")));
    EXPECT_FALSE(picture(QStringLiteral("image::99")));
    EXPECT_FALSE(picture(QStringLiteral("somewhere.png")));
    // Blanks around the source are ignored. The width of 800 shows that the full picture comes
    // back, neither the thumbnail of 120 nor one scaled to the 40 x 30 asked for.
    std::unique_ptr<TKorGraphic> full = picture(QStringLiteral(" image::1 "));
    ASSERT_TRUE(full);
    EXPECT_EQ(800, full->GetWidth());
    std::unique_ptr<TKorGraphic> logo = picture(QStringLiteral("template::logo.png"));
    ASSERT_TRUE(logo);
    EXPECT_EQ(qRgb(0, 0, 255), QColor::fromRgba(logo->GetPixel(5, 5)).rgb());

    // Another template's picture of the same name is its own.
    TWebConfig other = output->Settings();
    // There is no Refresh after these settings: the next request must already look in the new
    // template.
    other.DesignTemplate = see;
    other.VariantMode = QStringLiteral("2");
    other.VariantName = QStringLiteral("Spalten");
    output->ApplySettings(other);
    logo = picture(QStringLiteral("template::logo.png"));
    ASSERT_TRUE(logo);
    EXPECT_EQ(qRgb(0, 200, 0), QColor::fromRgba(logo->GetPixel(5, 5)).rgb());

    // Titles of pictures; the map function and page numbers stay unhandled.
    QString title;
    bool handled = false;
    output->ProvideText(title, ttDynamic, tftImage, {1, 1}, handled);
    EXPECT_TRUE(handled);
    // Filled beforehand, so the check below shows that an unhandled function also empties the
    // text.
    title = QStringLiteral("x");
    handled = false;
    output->ProvideText(title, ttDynamic, tftMap, {1, 1}, handled);
    EXPECT_FALSE(handled);
    EXPECT_TRUE(title.isEmpty());
}

TEST_F(WebAlbumTest, ExportIntoAnEmptyFolderAndOverAnOlderWebAlbum)
{
    std::unique_ptr<TOutput> output = Output(alpen, QStringLiteral("1"), QStringLiteral("Index"));
    QTemporaryDir target;
    const QString folder = target.filePath(QStringLiteral("web"));
    // Answers the folder dialog in advance. The folder does not exist yet, so no question may
    // follow; the list of dialogs asked must hold this one alone.
    albums.Dialogs.ExpectDirectory(true, folder);
    ASSERT_TRUE(output->Export(nullptr));
    EXPECT_TRUE(albums.Dialogs.Unexpected.isEmpty()) << qPrintable(albums.Dialogs.Unexpected.join(u'\n'));
    EXPECT_EQ(QStringList{QStringLiteral("folder Select Target path")}, albums.Dialogs.Asked);
    const int pages = output->HtmlProcessor().GetPageCount();
    // Page 0 brings index.html, the shared logo and img.jpg, the empty map layer. Each further
    // page i adds its own file and one picture numbered i + 1: page 1 gives 00001.html and
    // images/img-2.jpg.
    QStringList expected{QStringLiteral("css/site.css"), QStringLiteral("images/img.jpg"), QStringLiteral("images/logo.jpg"),
                         QStringLiteral("index.html")};
    for (int i = 1; i < pages; ++i) {
        expected << TOVDHTMLProcessor::PageFileName(i);
        expected << QStringLiteral("images/img-%1.jpg").arg(i + 1);
    }
    expected.sort();
    EXPECT_EQ(expected, Entries(folder));
    // The template's second file names a target two folders up. It must turn up neither beside the
    // export folder nor in the root for temporary files.
    EXPECT_FALSE(QFileInfo::exists(target.filePath(QStringLiteral("escaped.css"))));
    EXPECT_FALSE(QFileInfo::exists(tempRoot.filePath(QStringLiteral("escaped.css"))));
    // The template's logo, the map layer left empty, the album's full picture.
    EXPECT_TRUE(Near(qRgb(0, 0, 255), QImage(folder + QLatin1String("/images/logo.jpg")).pixel(20, 15)));
    EXPECT_TRUE(Near(qRgb(255, 255, 255), QImage(folder + QLatin1String("/images/img.jpg")).pixel(20, 15)));
    // The middle of the 200 x 150 picture box. Red is the full picture; a thumbnail would be
    // green.
    EXPECT_TRUE(Near(qRgb(200, 30, 40), QImage(folder + QLatin1String("/images/img-2.jpg")).pixel(100, 75)));
    const QString start = QString::fromLatin1(ReadAll(folder + QLatin1String("/index.html")));
    EXPECT_TRUE(start.contains(QLatin1String("<a href=\"00001.html\">Start</a>")));
    const TToolResult lint = RunTool(QStringLiteral("xmllint"), {"--html", "--noout", folder + QLatin1String("/00001.html")});
    EXPECT_EQ(0, lint.ExitCode) << lint.Err.constData();
    // The export must clear away what it put into the temporary folder.
    EXPECT_TRUE(QDir(GetTempDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    // Again over it, with a file of the user's beside: "Continue?" first, same names replaced.
    {
        // The inner block closes both files, so "old" is on disk before the second export starts.
        QFile mine(folder + QLatin1String("/notes.txt"));
        ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
        QFile old(folder + QLatin1String("/index.html"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("old");
    }
    // Answers are queued for two dialogs this time, the folder and then the question about its
    // contents.
    albums.Dialogs.ExpectDirectory(true, folder);
    albums.Dialogs.ExpectMessage(mrYes);
    ASSERT_TRUE(output->Export(nullptr));
    EXPECT_EQ(folder, albums.Dialogs.LastFileRequest.InitialDir); // the last target is offered
    EXPECT_TRUE(QFileInfo::exists(folder + QLatin1String("/notes.txt")));
    EXPECT_NE(QByteArray("old"), ReadAll(folder + QLatin1String("/index.html")));
}

TEST_F(WebAlbumTest, DeclinedOrCancelledExportsWriteNothing)
{
    std::unique_ptr<TOutput> output = Output(alpen, QStringLiteral("1"), QStringLiteral("Index"));
    QTemporaryDir target;
    // One file is enough to make the folder count as not empty and bring up the question, which is
    // answered with No below.
    QFile mine(target.filePath(QStringLiteral("mine.txt")));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.close();
    int windows = 0;
    OnProgress = [&](TProgress&) { ++windows; };
    albums.Dialogs.ExpectDirectory(true, target.path());
    albums.Dialogs.ExpectMessage(mrNo);
    EXPECT_FALSE(output->Export(nullptr));
    // The refusal comes before any progress window is opened.
    EXPECT_EQ(0, windows);
    EXPECT_EQ(QStringList{QStringLiteral("mine.txt")}, Entries(target.path()));
    // Here the folder dialog itself is cancelled, so no question follows.
    albums.Dialogs.ExpectDirectory(false);
    EXPECT_FALSE(output->Export(nullptr));

    // Cancel after the first page: nothing moved, no temporary folder left.
    OnProgress = [&](TProgress& P) {
        ++windows;
        // The timer belongs to the form and goes away with it, so it cannot fire on a closed
        // window. At interval 0 it looks at the position on each pass of the event loop.
        auto* timer = new QTimer(P.Form());
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, [&P, timer] {
            if (P.GetPosition(1) >= 1) {
                P.Form()->btnCancelClick();
                // Stopped after the click so that Cancel is pressed once.
                timer->stop();
            }
        });
        timer->start();
    };
    const QString empty = target.filePath(QStringLiteral("empty"));
    albums.Dialogs.ExpectDirectory(true, empty);
    EXPECT_FALSE(output->Export(nullptr));
    // The count was still 0 after the two refusals, so this is the window of the cancelled export.
    EXPECT_EQ(1, windows);
    // Counts files alone, so it holds whether or not the target folder itself was created.
    EXPECT_TRUE(Entries(empty).isEmpty());
    EXPECT_TRUE(QDir(GetTempDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(albums.Dialogs.Unexpected.isEmpty()) << qPrintable(albums.Dialogs.Unexpected.join(u'\n'));
}

TEST(WebAlbumLibrary, ThePlugInAnswersTheModulesValues)
{
    // Declared before the module pointer and therefore destroyed after it: the module is released
    // while its library is still loaded.
    TModuleLibrary library(QStringLiteral(WEB_MODULE));
    ComPtr<IOrvelaOutputModule> module = GetModuleEntry<IOrvelaOutputModule>(library, SGetOutputModule);
    ASSERT_TRUE(module);
    EXPECT_EQ(QStringLiteral("&Webalbum"), module->GetCaption());
    EXPECT_EQ(QStringLiteral("Create Webalbum"), module->GetHint());
    EXPECT_EQ(0x4048, module->GetShortCut()); // Ctrl+H
    EXPECT_EQ(26, module->GetImageIndex());
    EXPECT_EQ(200, module->GetSortOrder());
    EXPECT_EQ(5, module->GetModuleId());
    EXPECT_EQ(5, module->GetCapabilities());
}

// Opens the dialog three times. OnDialog plays the user, checking what is shown and then pressing
// a button; settings stored by one round are what the next one starts from.
TEST_F(WebAlbumTest, TheDialogOfConfigureAndExecute)
{
    ComPtr<TWebAlbumModule> module(new TWebAlbumModule());
    host.Drive(module.Get());
    TWebConfig stored;
    stored.Width = 1024;
    stored.Height = 768;
    stored.JpegQuality = 70;
    stored.PicturesPerColumn = 2;
    // Path and variant name are stored in another case than the template has them. The dialog must
    // find both all the same and show the template's own spelling, "Spalten".
    stored.DesignTemplate = see.toUpper();
    stored.VariantMode = QStringLiteral("2");
    stored.VariantName = QStringLiteral("spalten");
    composition->SetConfig(WebAlbumModuleId, EncodeWebConfig(stored));

    // Execute: opened on the export page with the stored settings; OK stores nothing.
    module->OnDialog = [&](TDlgGeneralConfig& D) {
        EXPECT_EQ(TDlgGeneralConfig::pgExport, D.VisiblePage());
        EXPECT_EQ(QStringList({QStringLiteral("Alpen"), QStringLiteral("See")}),
                  QStringList({D.cbDesignTemplate->itemText(0), D.cbDesignTemplate->itemText(1)}));
        // The third template has nothing but a mode 3 design and is left out. Alpen has one too,
        // but is listed for its mode 1.
        EXPECT_EQ(2, D.cbDesignTemplate->count());
        EXPECT_EQ(1, D.cbDesignTemplate->currentIndex());
        EXPECT_EQ(QStringLiteral("Spalten"), D.cbTemplate->currentText());
        // The stored size matches a listed format, so width and aspect ratio are locked.
        EXPECT_EQ(QStringLiteral("1024 x 768"), D.cbFormat->currentText());
        EXPECT_FALSE(D.ebWidth->isEnabled());
        EXPECT_FALSE(D.chkAspectRatio->isEnabled());
        EXPECT_EQ(70, D.sliderQuality->value());
        EXPECT_EQ(QStringLiteral("JPEG quality factor: 70 %"), D.lblJpegQuality->text());
        EXPECT_TRUE(D.ebIndexColumns->isEnabled()); // mode 2
        EXPECT_TRUE(D.PageText().startsWith(QLatin1String("Page 1 of ")));
        EXPECT_FALSE(D.btnPrevItem->isEnabled());
        EXPECT_TRUE(D.btnNextItem->isEnabled());
        D.btnLastItem->click();
        EXPECT_FALSE(D.btnNextItem->isEnabled());
        EXPECT_TRUE(D.btnFirstItem->isEnabled());
        D.cbDesignTemplate->setCurrentIndex(0); // mode 1: no columns
        EXPECT_FALSE(D.ebIndexColumns->isEnabled());
        EXPECT_EQ(QStringLiteral("Index"), D.cbTemplate->currentText());
        D.btnOK->click();
    };
    // False is returned although OK was pressed.
    EXPECT_FALSE(host.Execute(module.Get(), album.Get(), composition.Get()));
    // Compared as encoded text, so a changed field would show, even the upper-case path.
    EXPECT_EQ(EncodeWebConfig(stored), composition->GetConfig(WebAlbumModuleId));

    // Configure: a custom size kept at 4:3, stored on OK; the picture of the preview kept.
    module->OnDialog = [&](TDlgGeneralConfig& D) {
        EXPECT_EQ(TDlgGeneralConfig::pgDesign, D.VisiblePage());
        // The entry for a custom size, which unlocks the width.
        D.cbFormat->setCurrentIndex(3);
        EXPECT_TRUE(D.ebWidth->isEnabled());
        D.chkAspectRatio->setChecked(true);
        // Either field moves the other: 1000 * 3 / 4 = 750, and a height of 300 brings the width
        // to 400. The width is set once more so that 1000 x 750 is what gets stored.
        D.ebWidth->setValue(1000);
        EXPECT_EQ(750, D.ebHeight->value());
        D.ebHeight->setValue(300);
        EXPECT_EQ(400, D.ebWidth->value());
        D.ebWidth->setValue(1000);
        D.sliderQuality->setValue(55);
        D.repaint();
        // When the variable is set, a picture of the dialog is kept in the folder it names; the
        // checks do not depend on it.
        if (qEnvironmentVariableIsSet("FOTARIUM_KEEP_SHOTS"))
            D.grab().save(qEnvironmentVariable("FOTARIUM_KEEP_SHOTS") + QLatin1String("/webalbum-dialog.png"));
        D.btnOK->click();
    };
    EXPECT_FALSE(host.Configure(module.Get(), album.Get(), composition.Get()));
    const TWebConfig now = DecodeWebConfig(composition->GetConfig(WebAlbumModuleId));
    EXPECT_EQ(1000, now.Width);
    EXPECT_EQ(750, now.Height);
    EXPECT_EQ(55, now.JpegQuality);
    EXPECT_TRUE(now.KeepAspectRatio);
    // OK stores the path as the template list has it, no longer the upper-case one from the start.
    EXPECT_EQ(see, now.DesignTemplate);

    // A stored 1000 x 750 opens as a custom format.
    module->OnDialog = [&](TDlgGeneralConfig& D) {
        EXPECT_EQ(QStringLiteral("Custom format"), D.cbFormat->currentText());
        EXPECT_EQ(1000, D.ebWidth->value());
        D.btnCancel->click();
    };
    EXPECT_FALSE(host.Configure(module.Get(), album.Get(), composition.Get()));
    EXPECT_TRUE(albums.Dialogs.Unexpected.isEmpty()) << qPrintable(albums.Dialogs.Unexpected.join(u'\n'));
}
