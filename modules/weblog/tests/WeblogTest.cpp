// The weblog package on kit albums: names, sizes and the medium rule; the package written
// through the module's dialog and judged by unzip, 7zz, zipinfo and xmllint; blog.xml's
// entries for covers, map sections and pictures; a second save on one day; a failed
// move; Cancel; the medium rule on a fake drive, blank and with a session to append to.

#include "common/base/XFileHelpers.h"
#include "common/presentation/CoverConfig.h"
#include "controls/burn/BurnerLib.h"
#include "controls/burn/SkinedBurnDlg.h"
#include "controls/burn/SkinedBurnProgressFrm.h"
#include "controls/burn/tests/FakeBurnSdk.h"
#include "controls/dialogs/Progress.h"
#include "modules/frame/tests/kit/KitAlbums.h"
#include "modules/frame/tests/kit/KitHost.h"
#include "modules/frame/tests/kit/KitModal.h"
#include "modules/weblog/BlogMain.h"
#include "modules/weblog/BlogModule.h"
#include "platform/com/ModuleLoader.h"
#include "platform/testing/TestSupport.h"
#include "platform/xml/XmlDom.h"
#include "platform/zip/ZipArchive.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using platform::xml::XmlDocument;
using platform::xml::XmlElement;

namespace {

// Exit stays -1 until a process has finished, so a tool that could not be started or ran too long
// fails a comparison with 0 just as one that reports an error does.
struct TTool {
    int Exit = -1;
    QByteArray Out, Err;
};

TTool RunTool(const QString& Program, const QStringList& Args)
{
    TTool r;
    QProcess p;
    p.start(Program, Args);
    // waitForFinished is false when the program does not start as well as after 60 seconds; the
    // untouched result goes back then. While waiting, QProcess collects what the child prints, so
    // reading both channels afterwards loses nothing and a full pipe cannot block the tool.
    if (!p.waitForFinished(60000))
        return r;
    r.Exit = p.exitCode();
    r.Out = p.readAllStandardOutput();
    r.Err = p.readAllStandardError();
    return r;
}

// Looks the tool up in PATH. The tests ask this for 7zz alone and skip its checks when it is
// absent; unzip, zipinfo and xmllint are run without asking, so the tests that use them fail where
// they are not installed.
bool Have(const char* Tool)
{
    return !QStandardPaths::findExecutable(QLatin1String(Tool)).isEmpty();
}

// Gives each test a fresh kit album, a module driven by the test host and a temporary root of its
// own. Tests either go through the module's dialog with SaveThroughDialog, or fill a TOutput
// themselves and call WritePackage, which spares them the dialog.
class WeblogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before anything asks for the temporary path. On Unix Qt reads TMPDIR too, so
        // a QTemporaryDir made later in a test also lands below tempRoot; tempRoot itself was made
        // earlier, with the fixture.
        qputenv("TMPDIR", tempRoot.path().toLocal8Bit());
        album = albums.NewKitAlbum(QStringLiteral("Blog.ova"), content);
        ASSERT_TRUE(album);
        // The order matters: the tests take pictures[0] to pictures[2] from the front, where the
        // positioned ones stand. The series' own id is not in the list but gets an image in the
        // loop below.
        pictures = content.Positioned + QList<int>{content.Unpositioned} + content.SeriesMembers;
        for (int id : pictures + QList<int>{content.Series})
            host.Loader->Add(host.PictureClass, id, 200, 100, qRgb(200, 40, 60));
        module = ComPtr<TBlogModule>(new TBlogModule());
        host.Drive(module.Get());
        // The kit names its route by number while a map section is set by Guid, so the number is
        // translated here. Without a match the Guid stays null, which the test of the map sections
        // asserts against before using it.
        ComPtr<IOrvelaRoutes> routes = album->GetRoutes()->Clone(WordFalse);
        for (ComPtr<IOrvelaRoute> r = routes->First(); r; r = routes->Next())
            if (r->GetId() == content.Route)
                route = r->GetIdentifier();
    }
    void TearDown() override
    {
        // The module goes before the albums are closed. Its callbacks may still hold references to
        // locals of the finished test body, so nothing may run it from here on.
        module.Reset();
        albums.CloseAll();
        qunsetenv("TMPDIR");
    }

    ComPtr<IOrvelaComposition> NewComposition(const QString& Name)
    {
        ComPtr<IOrvelaComposition> c = album->GetCompositions()->AddNamed(Name);
        return c;
    }
    // The configuration is stored under the same constant that gives the item its type. In the
    // package a cover starts a new blogentry: the title becomes its user attribute and the
    // description its text element.
    void AddCover(IOrvelaComposition* C, const QString& Title, const QString& Text)
    {
        TCoverConfig cover;
        cover.SetTitle(Title);
        cover.SetDescription(Text);
        C->AddItem(citCoverPage)->SetConfig(citCoverPage, cover.GetAsXML());
    }
    // A null Guid makes a map section without a route, which the entries test uses as a case of
    // its own.
    void AddSection(IOrvelaComposition* C, const Guid& Route)
    {
        TCoverConfig section(QString(), ctMapSection);
        section.MapSection->SetRoute(Route);
        C->AddItem(citMapSection)->SetConfig(citMapSection, section.GetAsXML());
    }

    // Presses "Save ..." of the module's dialog once per folder answer, then OK.
    void SaveThroughDialog(IOrvelaComposition* C, const QStringList& Folders)
    {
        // The answers are queued before Execute because the dialog runs inside that call; there is
        // no moment later at which the test could supply them.
        for (const QString& f : Folders)
            albums.Dialogs.ExpectDirectory(true, f);
        // The lambda refers to Folders and stays in OnDialog after this method returns, so a test
        // that runs the module again must set its own OnDialog first.
        module->OnDialog = [&](TDlgGeneralConfig& D) {
            EXPECT_TRUE(D.btnSaveDiashow->isEnabled());
            // click() runs the connected handler before it returns, so each press is a complete
            // save and the next one already finds the package of the one before.
            for (int i = 0; i < Folders.size(); ++i)
                D.btnSaveDiashow->click();
            D.btnOK->click();
        };
        // The result is expected to be empty: the clicks have done the whole save by the time
        // Execute returns, and no runner is handed back for later.
        EXPECT_FALSE(host.Execute(module.Get(), album.Get(), C));
        EXPECT_TRUE(albums.Dialogs.Unexpected.isEmpty()) << qPrintable(albums.Dialogs.Unexpected.join(u'\n'));
    }

    // The package's blog.xml.
    XmlDocument Blog(const QString& Package)
    {
        platform::zip::ZipReader zip(Package);
        return XmlDocument::Parse(zip.Read(QStringLiteral("blog.xml")));
    }

    // Members are destroyed from the last to the first, so the temporary folder, declared first,
    // is removed after the albums, the host and the module that may use it.
    QTemporaryDir tempRoot;
    frametest::TKitAlbums albums{BLOG_TESTS_LOCAL_MODULE};
    frametest::TKitContent content;
    frametest::TKitHost host;
    ComPtr<IOrvelaDatabase> album;
    ComPtr<TBlogModule> module;
    QList<int> pictures;
    Guid route;
};

// Takes the name from BlogPackageName itself, so tests using it check where the package goes, not
// how its name is formed; the fixed date in WeblogValues pins the form.
QString Today()
{
    return BlogPackageName(QDate::currentDate());
}

} // namespace

TEST(WeblogValues, NamesSizesTimesAndTheMediumRule)
{
    EXPECT_EQ(QStringLiteral("BLOG-2026-12-20-1.zip"), BlogPackageName(QDate(2026, 12, 20)));
    // The picture is scaled by the smaller of the two side ratios, upwards as well: 200x100 in
    // 400x300 gives min(2, 3) = 2, so 400x200. Halves round up: 400x200 in 75x75 gives 75x37.5, so
    // 75x38, whereas 56.25 becomes 56. A side never drops to 0: 10000x1 would be 0.04 high and is
    // kept at 1.
    const struct {
        QSize In, Box, Out;
    } sizes[] = {{{200, 100}, {400, 300}, {400, 200}}, {{400, 200}, {75, 75}, {75, 38}},
                 {{4000, 3000}, {400, 300}, {400, 300}}, {{400, 300}, {75, 75}, {75, 56}},
                 {{3000, 4000}, {400, 300}, {225, 300}}, {{10000, 1}, {400, 300}, {400, 1}},
                 {{1, 1}, {75, 75}, {75, 75}}};
    for (const auto& s : sizes)
        EXPECT_EQ(s.Out, BlogScaledSize(s.In, s.Box)) << s.In.width() << "x" << s.In.height();
    // 90 % of the free space is too much, a byte less fits.
    EXPECT_FALSE(BlogFitsOnMedium(900, 1000));
    EXPECT_TRUE(BlogFitsOnMedium(899, 1000));
    // 0.9 x 699050667 is 629145600.3, cut to 629145600. A package of exactly that size is refused,
    // so the comparison must be a strict "less than" against the cut value.
    EXPECT_FALSE(BlogFitsOnMedium(629145600, 699050667)); // Trunc(0.9 x free) = 629145600
    EXPECT_TRUE(BlogFitsOnMedium(629145599, 699050667));
    testsupport::ScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    // The argument counts days, with the time of day as a fraction: 10:30:05 is 37805 seconds,
    // divided by 86400. The dotted form is also expected of the time attributes in the package
    // test, which sets no locale itself.
    EXPECT_EQ(QStringLiteral("01.06.2024 10:30:05"), BlogTime(45444 + (10 * 3600 + 30 * 60 + 5) / 86400.0));
}

TEST_F(WeblogTest, ThePackageOfTheKitPresentationAndOutsideTools)
{
    ComPtr<IOrvelaComposition> kit = frametest::TKitAlbums::Composition(album.Get(), content.CompositionName);
    ASSERT_TRUE(kit);
    QTemporaryDir target;
    // The same folder twice: the second save of the day must leave the first package alone and
    // take a free name, "-1-2.zip" instead of "-1.zip".
    SaveThroughDialog(kit.Get(), {target.path(), target.path()});
    const QString package = target.filePath(Today());
    const QString second = target.filePath(Today().replace(QLatin1String("-1.zip"), QLatin1String("-1-2.zip")));
    ASSERT_TRUE(QFileInfo::exists(package));
    ASSERT_TRUE(QFileInfo::exists(second));
    EXPECT_TRUE(QDir(GetTempDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    // Every picture item by its position, the thumbnail after it, blog.xml last.
    QStringList expected;
    // An item counts as a picture when its type is above 0. Covers and map sections are passed
    // over but still use up a position, so the numbers in the names can have gaps.
    for (int i = 0; i < kit->GetItemCount(); ++i)
        if (kit->GetItem(i)->GetItemType() > 0)
            expected << QStringLiteral("%1.jpg").arg(i) << QStringLiteral("%1_thm.jpg").arg(i);
    expected << QStringLiteral("blog.xml");
    const TTool info = RunTool(QStringLiteral("zipinfo"), {"-1", package});
    // zipinfo -1 prints one name per line, the last one with a line end too. Turned into spaces,
    // that leaves one at the end, hence the added " " on the expected side. The comparison covers
    // the order of the entries as well as their names.
    EXPECT_EQ(expected.join(u' ').toStdString() + " ", QString::fromUtf8(info.Out).replace(u'\n', u' ').toStdString());
    const TTool unzip = RunTool(QStringLiteral("unzip"), {"-t", package});
    EXPECT_EQ(0, unzip.Exit) << unzip.Out.constData();
    if (Have("7zz")) {
        const TTool seven = RunTool(QStringLiteral("7zz"), {"t", package});
        EXPECT_EQ(0, seven.Exit) << seven.Out.constData();
    }
    platform::zip::ZipReader zip(package);
    // Names were added in pairs, so expected[0] is the first picture and expected[1] its
    // thumbnail. The loader's image is 200x100: doubled to 400x200 for the picture, and 75x37.5,
    // rounded to 75x38, for the thumbnail.
    const QImage full = QImage::fromData(zip.Read(expected[0]));
    const QImage thumb = QImage::fromData(zip.Read(expected[1]));
    EXPECT_EQ(QSize(400, 200), full.size());
    EXPECT_EQ(QSize(75, 38), thumb.size());

    // blog.xml as xmllint reads it.
    QTemporaryDir x;
    const QString xml = x.filePath(QStringLiteral("blog.xml"));
    QFile f(xml);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(zip.Read(QStringLiteral("blog.xml")));
    f.close();
    const TTool lint = RunTool(QStringLiteral("xmllint"), {"--noout", xml});
    EXPECT_EQ(0, lint.Exit) << lint.Err.constData();
    // The declaration names no encoding, so an XML reader takes the text as UTF-8; the bytes
    // written have to match that.
    EXPECT_TRUE(zip.Read(QStringLiteral("blog.xml")).startsWith("<?xml version=\"1.0\"?>"));
    const XmlDocument doc = Blog(package);
    const XmlElement entry = doc.Root().FirstChild(QStringLiteral("blogentry"));
    ASSERT_TRUE(entry);
    const QList<XmlElement> images = entry.FirstChild(QStringLiteral("images")).Children(QStringLiteral("image"));
    ASSERT_FALSE(images.isEmpty());
    EXPECT_EQ(QStringLiteral("true"), images[0].Attribute(QStringLiteral("pote")));
    EXPECT_EQ(expected[0], images[0].Attribute(QStringLiteral("file")));
    EXPECT_EQ(QStringLiteral("75"), images[0].Attribute(QStringLiteral("thumb-width")));
    EXPECT_EQ(QStringLiteral("38"), images[0].Attribute(QStringLiteral("thumb-height")));
    for (int i = 1; i < images.size(); ++i)
        EXPECT_FALSE(images[i].HasAttribute(QStringLiteral("pote")));
    for (const XmlElement& image : images) {
        EXPECT_TRUE(image.FirstChild(QStringLiteral("description")));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$"))
                        .match(image.Attribute(QStringLiteral("time")))
                        .hasMatch());
        // The position is optional, as not each picture has one. Where it is given it needs a
        // point as decimal sign, whatever the locale, because a German one would write a comma.
        if (image.HasAttribute(QStringLiteral("lat"))) {
            EXPECT_FALSE(image.Attribute(QStringLiteral("lat")).contains(u','));
        }
    }
}

TEST_F(WeblogTest, EntriesOfCoversMapSectionsAndPictures)
{
    // Empty: only blog.xml, one entry with empty images.
    ComPtr<IOrvelaComposition> empty = NewComposition(QStringLiteral("Leer"));
    // A TOutput used without the dialog needs the composition, the album and the object loader
    // with its picture class set before WritePackage.
    TOutput run;
    run.SetComposition(empty.Get());
    run.SetDatabase(album.Get());
    run.SetObjectLoader(host.Loader.Get(), host.PictureClass);
    QTemporaryDir target;
    ASSERT_TRUE(run.WritePackage(nullptr, target.path(), nullptr));
    {
        QStringList only;
        for (const platform::zip::ZipEntryInfo& e : platform::zip::ZipReader(run.PackageFile()).Entries())
            only << e.Name;
        EXPECT_EQ(QStringList{QStringLiteral("blog.xml")}, only);
    }
    XmlDocument doc = Blog(run.PackageFile());
    ASSERT_EQ(1, doc.Root().Children(QStringLiteral("blogentry")).size());
    EXPECT_TRUE(doc.Root().FirstChild(QStringLiteral("blogentry")).FirstChild(QStringLiteral("images")).Children().isEmpty());

    // Pictures before the first cover, a later cover, two map sections, a section without route.
    ASSERT_FALSE(route.IsNull());
    // The number noted at each item is its position, which is also the number in the names of its
    // two images in the package.
    ComPtr<IOrvelaComposition> c = NewComposition(QStringLiteral("Blog"));
    c->AddItem(pictures[0]);                                      // 0: first entry, no cover
    AddCover(c.Get(), QStringLiteral("Tag <1> & Ł"), QStringLiteral("Im Tal")); // 1: a new entry
    AddSection(c.Get(), Guid());                                  // 2: no route: nothing used up
    c->AddItem(pictures[1]);                                      // 3
    AddSection(c.Get(), route);                                   // 4: the route
    AddSection(c.Get(), route);                                   // 5: not again
    c->AddItem(content.Unpositioned);                             // 6: no position
    c->AddItem(999999);                                           // 7: missing: skipped
    ComPtr<IOrvelaPicture> untitled;
    {
        ComPtr<IOrvelaPictures> all = album->GetPictures()->Clone(WordFalse);
        // The filter narrows the cloned list to the one picture, so First() returns pictures[2],
        // whose title is then emptied.
        all->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(pictures[2])));
        untitled = all->First();
        untitled->SetAttribute(QStringLiteral("Title"), Variant(QString()));
    }
    c->AddItem(pictures[2]);                                      // 8: no title
    TOutput blog;
    blog.SetComposition(c.Get());
    blog.SetDatabase(album.Get());
    blog.SetObjectLoader(host.Loader.Get(), host.PictureClass);
    ASSERT_TRUE(blog.WritePackage(nullptr, target.path(), nullptr));
    // The empty presentation's package already lies in target under today's name, so this one gets
    // the "-1-2" name although it comes from another presentation and another TOutput.
    EXPECT_EQ(QFileInfo(target.filePath(Today().replace(QLatin1String("-1.zip"), QLatin1String("-1-2.zip")))).absoluteFilePath(),
              QFileInfo(blog.PackageFile()).absoluteFilePath());
    QStringList names;
    for (const platform::zip::ZipEntryInfo& e : platform::zip::ZipReader(blog.PackageFile()).Entries())
        names << e.Name;
    // Positions 1, 2, 4 and 5 are a cover and map sections, and 7 is an id the album does not
    // have; none of them leaves an image in the package.
    EXPECT_EQ((QStringList{"0.jpg", "0_thm.jpg", "3.jpg", "3_thm.jpg", "6.jpg", "6_thm.jpg", "8.jpg", "8_thm.jpg",
                           "blog.xml"}),
              names);
    doc = Blog(blog.PackageFile());
    const QList<XmlElement> entries = doc.Root().Children(QStringLiteral("blogentry"));
    ASSERT_EQ(2, entries.size());
    EXPECT_FALSE(entries[0].HasAttribute(QStringLiteral("user")));
    EXPECT_EQ(1, entries[0].FirstChild(QStringLiteral("images")).Children().size());
    // Read back through the parser, the title must come out unchanged, which shows that "<", ">"
    // and "&" were escaped and that the letter outside Latin-1 survived the encoding.
    EXPECT_EQ(QStringLiteral("Tag <1> & Ł"), entries[1].Attribute(QStringLiteral("user")));
    QStringList order;
    for (XmlElement e = entries[1].FirstChild(); e; e = e.NextSibling())
        order << e.Name();
    // The children have a fixed order that does not follow the items: the route stands last
    // although its section, at 4, comes before the pictures at 6 and 8. The second section with
    // the same route adds no second element.
    EXPECT_EQ((QStringList{"images", "text", "route"}), order);
    EXPECT_EQ(QStringLiteral("Im Tal"), entries[1].FirstChild(QStringLiteral("text")).Text());
    const QList<XmlElement> points = entries[1].FirstChild(QStringLiteral("route")).Children(QStringLiteral("point"));
    ASSERT_EQ(3, points.size());
    EXPECT_EQ(QStringLiteral("Olympiaschanze"), points[0].Attribute(QStringLiteral("name")));
    EXPECT_EQ(QStringLiteral("47.483"), points[0].Attribute(QStringLiteral("lat")));
    EXPECT_EQ(QStringLiteral("11.117"), points[0].Attribute(QStringLiteral("lon")));
    const QList<XmlElement> images = entries[1].FirstChild(QStringLiteral("images")).Children(QStringLiteral("image"));
    // The three are items 3, 6 and 8. The first mark belongs to an entry, not to the package:
    // 3.jpg carries it although 0.jpg, in the entry before, comes earlier. A missing position or
    // title leaves out its attributes, while the description element stays even for the picture
    // without a title.
    ASSERT_EQ(3, images.size());
    EXPECT_EQ(QStringLiteral("3.jpg"), images[0].Attribute(QStringLiteral("file")));
    EXPECT_EQ(QStringLiteral("true"), images[0].Attribute(QStringLiteral("pote")));
    EXPECT_FALSE(images[1].HasAttribute(QStringLiteral("lat")));
    EXPECT_FALSE(images[1].HasAttribute(QStringLiteral("lon")));
    EXPECT_FALSE(images[2].HasAttribute(QStringLiteral("name")));
    EXPECT_TRUE(images[2].FirstChild(QStringLiteral("description")));
}

TEST_F(WeblogTest, AFailedMoveIsReportedAndThePackageKept)
{
    ComPtr<IOrvelaComposition> kit = frametest::TKitAlbums::Composition(album.Get(), content.CompositionName);
    QTemporaryDir target;
    // A plain file where the target path needs a folder makes the move fail for any user; a
    // write-protected folder would not stop root.
    QFile blocker(target.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TOutput run;
    run.SetComposition(kit.Get());
    run.SetDatabase(album.Get());
    run.SetObjectLoader(host.Loader.Get(), host.PictureClass);
    albums.Dialogs.ExpectMessage(mrOK);
    // A failed move still counts as success, since the package exists. PackageFile() then names
    // the place where it was left, and the message must show that path so that the user can find
    // it.
    ASSERT_TRUE(run.WritePackage(nullptr, target.filePath(QStringLiteral("file/below")), nullptr));
    ASSERT_EQ(1, albums.Dialogs.Asked.size());
    EXPECT_TRUE(albums.Dialogs.Asked[0].contains(QLatin1String("could not be moved"))) << qPrintable(albums.Dialogs.Asked[0]);
    EXPECT_TRUE(QFileInfo::exists(run.PackageFile())) << qPrintable(run.PackageFile());
    EXPECT_TRUE(albums.Dialogs.Asked[0].contains(run.PackageFile()));
    EXPECT_EQ(0, RunTool(QStringLiteral("unzip"), {"-t", run.PackageFile()}).Exit);
    // After a failed move the package and its folder are left to the caller, so the test removes
    // them itself.
    DeleteDirectory(QFileInfo(run.PackageFile()).absolutePath(), true);
}

TEST_F(WeblogTest, CancelLeavesNeitherPackageNorTemporaryFolder)
{
    ComPtr<IOrvelaComposition> kit = frametest::TKitAlbums::Composition(album.Get(), content.CompositionName);
    QTemporaryDir target;
    TOutput run;
    run.SetComposition(kit.Get());
    run.SetDatabase(album.Get());
    run.SetObjectLoader(host.Loader.Get(), host.PictureClass);
    // Presses Cancel through the progress window's own handler, from inside the run. WritePackage
    // must then return false and clear away what it has written so far.
    run.OnProgress = [](TProgress& P) { P.Form()->btnCancelClick(); };
    EXPECT_FALSE(run.WritePackage(nullptr, target.path(), nullptr));
    EXPECT_TRUE(QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(QDir(GetTempDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST(WeblogLibrary, ThePlugInAnswersTheModulesValues)
{
    // The library is declared before the module so that the module is released first; its code
    // lies in the library and must not be unloaded while the object lives.
    TModuleLibrary library(QStringLiteral(BLOG_MODULE));
    ComPtr<IOrvelaOutputModule> module = GetModuleEntry<IOrvelaOutputModule>(library, SGetOutputModule);
    ASSERT_TRUE(module);
    EXPECT_EQ(QStringLiteral("Webl&og"), module->GetCaption());
    EXPECT_EQ(QStringLiteral("Create Weblog"), module->GetHint());
    EXPECT_EQ(0, module->GetShortCut());
    EXPECT_EQ(91, module->GetImageIndex());
    EXPECT_EQ(100, module->GetSortOrder());
    // This id is also the key of the module's configuration in a composition, which the next test
    // reads with GetConfig(7).
    EXPECT_EQ(7, module->GetModuleId());
    EXPECT_EQ(4, module->GetCapabilities());
}

TEST_F(WeblogTest, ConfigureShowsTheDialogWithoutARunAndStoresNothing)
{
    ComPtr<IOrvelaComposition> kit = frametest::TKitAlbums::Composition(album.Get(), content.CompositionName);
    const QString before = kit->GetConfig(7);
    bool shown = false;
    // Without a run there is nothing to save, so the Save button must be disabled, and OK must
    // leave the stored configuration as it was. The flag proves that the dialog came up; otherwise
    // the checks inside the lambda could be skipped unnoticed.
    module->OnDialog = [&](TDlgGeneralConfig& D) {
        shown = true;
        EXPECT_EQ(QStringLiteral("Weblog: Edit"), D.windowTitle());
        EXPECT_FALSE(D.btnSaveDiashow->isEnabled());
        D.btnOK->click();
    };
    EXPECT_FALSE(host.Configure(module.Get(), album.Get(), kit.Get()));
    EXPECT_TRUE(shown);
    EXPECT_EQ(before, kit->GetConfig(7));
    EXPECT_TRUE(albums.Dialogs.Asked.isEmpty());
}

TEST_F(WeblogTest, APictureWithoutImageKeepsItsElementAndPassesTheFirstMarkOn)
{
    // This loader knows pictures[0] alone, so the series is found in the album but yields no
    // image. Its 4000x3000 gives 400x300 and a thumbnail of 75x56.25, rounded to 75x56.
    ComPtr<frametest::TCountingObjectLoader> partial(new frametest::TCountingObjectLoader());
    partial->Add(host.PictureClass, pictures[0], 4000, 3000);
    ComPtr<IOrvelaComposition> c = NewComposition(QStringLiteral("Lücke"));
    AddCover(c.Get(), QStringLiteral("Tag"), QString());
    c->AddItem(content.Series);  // 1: in the album, its picture not to be had
    c->AddItem(pictures[0]);     // 2
    TOutput blog;
    blog.SetComposition(c.Get());
    blog.SetDatabase(album.Get());
    blog.SetObjectLoader(partial.Get(), host.PictureClass);
    QTemporaryDir target;
    ASSERT_TRUE(blog.WritePackage(nullptr, target.path(), nullptr));
    const XmlDocument doc = Blog(blog.PackageFile());
    const QList<XmlElement> images =
        doc.Root().FirstChild(QStringLiteral("blogentry")).FirstChild(QStringLiteral("images")).Children();
    // A picture the album has but cannot deliver keeps a bare image element, unlike an id the
    // album does not know, which gets none. The bare element carries the first mark, and so does
    // the next one: the mark is used up by the first picture that really has an image.
    ASSERT_EQ(2, images.size());
    EXPECT_EQ(QStringLiteral("true"), images[0].Attribute(QStringLiteral("pote")));
    EXPECT_FALSE(images[0].HasAttribute(QStringLiteral("file")));
    EXPECT_FALSE(images[0].FirstChild(QStringLiteral("description")));
    EXPECT_EQ(QStringLiteral("true"), images[1].Attribute(QStringLiteral("pote")));
    EXPECT_EQ(QStringLiteral("2.jpg"), images[1].Attribute(QStringLiteral("file")));
    EXPECT_EQ(QStringLiteral("56"), images[1].Attribute(QStringLiteral("thumb-height")));
    platform::zip::ZipReader zip(blog.PackageFile());
    EXPECT_EQ(QSize(400, 300), QImage::fromData(zip.Read(QStringLiteral("2.jpg"))).size());
    EXPECT_EQ(QSize(75, 56), QImage::fromData(zip.Read(QStringLiteral("2_thm.jpg"))).size());
}

TEST_F(WeblogTest, BurningOntoTheImageRecorderWritesNothingIntoAFolder)
{
    ComPtr<IOrvelaComposition> kit = frametest::TKitAlbums::Composition(album.Get(), content.CompositionName);
    int recorder = -1;
    {
        TKorBurner probe{QString()};
        // Must be set before the devices are counted: the image recorder is then the last of them,
        // so its index is the count less one. The probe ends with the block, before the module
        // makes its own burner.
        probe.UseImageRecorder = true;
        recorder = probe.GetDeviceCount() - 1;
    }
    QTemporaryDir discs;
    const QString image = discs.filePath(QStringLiteral("blog.iso"));
    // Cancel in the image's file dialog: nothing written, nothing left.
    albums.Dialogs.ExpectDirectory(true, QString(), recorder);
    albums.Dialogs.ExpectSaveFile(QString());
    albums.Dialogs.ExpectDirectory(true, QString(), recorder);
    albums.Dialogs.ExpectSaveFile(image);
    frametest::TModalPlayer user;
    // One burn dialog for two presses of Save: the cancelled one is to end before it gets this
    // far. The timer's handler is called directly so that the test need not wait for it.
    user.Expect<TSkinedBurnDialog>([](TSkinedBurnDialog& Dialog) {
        Dialog.tmrBurnerTimer();
        Dialog.btnOK->click();
    });
    module->OnDialog = [&](TDlgGeneralConfig& D) {
        D.btnSaveDiashow->click();
        EXPECT_FALSE(QFileInfo::exists(image));
        D.btnSaveDiashow->click();
        D.btnOK->click();
    };
    EXPECT_FALSE(host.Execute(module.Get(), album.Get(), kit.Get()));
    EXPECT_TRUE(albums.Dialogs.Unexpected.isEmpty()) << qPrintable(albums.Dialogs.Unexpected.join(u'\n'));
    ASSERT_TRUE(QFileInfo::exists(image));
    EXPECT_TRUE(QDir(GetTempDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    if (Have("7zz")) {
        const TTool list = RunTool(QStringLiteral("7zz"), {"l", image});
        EXPECT_TRUE(list.Out.contains(Today().toLatin1())) << list.Out.constData();
    }
}

TEST_F(WeblogTest, ErasingADiscIsAskedFirst)
{
    TKorBurner burner{QString()};
    burner.UseImageRecorder = true;
    burner.SelectDevice(burner.GetDeviceCount() - 1);
    // The answers are given in the order queued, so the first call must return true for Yes and
    // the second false for No.
    albums.Dialogs.ExpectMessage(mrYes);
    albums.Dialogs.ExpectMessage(mrNo);
    EXPECT_TRUE(module->ConfirmErase(burner));
    EXPECT_FALSE(module->ConfirmErase(burner));
    ASSERT_EQ(2, albums.Dialogs.Asked.size());
    EXPECT_TRUE(albums.Dialogs.Asked[0].endsWith(QLatin1String("Do you really want to erase all data on the CD/DVD?")))
        << qPrintable(albums.Dialogs.Asked[0]);
}

// A disc drive of the fake burning layer whose medium has a free space chosen from the
// package once it exists: first exactly ten ninths of it (the package is then exactly 90 %
// of the free space), then a byte more, so the package is one byte below 90 %.
class WeblogDiscTest : public WeblogTest {
protected:
    void SetUp() override
    {
        WeblogTest::SetUp();
        module->MakeBurner = [this] {
            auto fake = std::make_unique<burntest::TFakeBurnSdk>();
            // The plain pointers are taken before ownership moves on: the fake goes into the
            // burner and the burner to the module. They are valid just as long as the save keeps
            // its burner.
            sdk = fake.get();
            sdk->Devices = {QStringLiteral("/dev/sr0")};
            auto b = std::make_unique<TKorBurner>(QString(), std::move(fake));
            burner = b.get();
            return b;
        };
        module->OnRun = [this](TOutput& O) { output = &O; };
    }

    // The free space whose 90 % (cut to whole bytes) is Bytes.
    static int64_t FreeFor(int64_t Bytes)
    {
        // Rounds 10/9 of Bytes up to whole bytes. For 900 that is 9008 / 9 = 1000, whose 90 % is
        // 900; for 901 it is 9018 / 9 = 1002, whose 90 % is 901.8, cut to 901. The check after it
        // guards against floating-point error at the sizes really used.
        const int64_t free = (10 * Bytes + 8) / 9;
        EXPECT_EQ(Bytes, int64_t(std::trunc(0.9 * double(free))));
        return free;
    }

    // Saves onto the drive: the burn dialog twice (exactly 90 %, then one byte less), the
    // "no space" box between them, and the progress window ending the write.
    void SaveOntoDisc(const platform::burn::TMediumInformation& Medium)
    {
        ComPtr<IOrvelaComposition> kit = frametest::TKitAlbums::Composition(album.Get(), content.CompositionName);
        albums.Dialogs.ExpectDirectory(true, QString(), 0);
        albums.Dialogs.ExpectMessage(mrOK);
        frametest::TModalPlayer user;
        // Both dialogs belong to one press of Save, as the refusal leads back to the burn dialog.
        // For a package of 900 bytes, pass 0 offers 1000 free and a limit of 900, which is
        // refused; pass 1 offers 1002 and a limit of 901, which fits.
        for (int pass = 0; pass < 2; ++pass)
            user.Expect<TSkinedBurnDialog>([this, Medium, pass](TSkinedBurnDialog& Dialog) {
                ASSERT_TRUE(output);
                packageSize = QFileInfo(output->PackageFile()).size();
                ASSERT_GT(packageSize, 0);
                // The medium has to be in place before the timer's handler runs, since the dialog
                // decides from the drive's state whether OK is enabled.
                sdk->Medium = Medium;
                sdk->Medium.FreeSpace = double(FreeFor(packageSize + pass));
                Dialog.tmrBurnerTimer();
                Dialog.chkVerify->setChecked(false);
                ASSERT_TRUE(Dialog.btnOK->isEnabled());
                Dialog.btnOK->click();
            });
        user.Expect<TSkinedBurnProgressForm>([this](TSkinedBurnProgressForm&) {
            // The end of the write is reported by hand and followed by the burner's finish tick,
            // in this order. The results are copied last so that they include what these two calls
            // did.
            sdk->Events->BurnDone(QString());
            burner->FinishTimerTick();
            // The burner and its layer end with the save.
            calls = sdk->Calls;
            sessionToImport = sdk->SessionToImport;
            sessionImported = burner->SessionImported();
        });
        module->OnDialog = [&](TDlgGeneralConfig& D) {
            D.btnSaveDiashow->click();
            D.btnOK->click();
        };
        EXPECT_FALSE(host.Execute(module.Get(), album.Get(), kit.Get()));
        // Two burn dialogs and one progress window; fewer would mean that a step was skipped and
        // its checks never ran.
        EXPECT_EQ(3, user.Played());
        EXPECT_TRUE(albums.Dialogs.Unexpected.isEmpty()) << qPrintable(albums.Dialogs.Unexpected.join(u'\n'));
        // The folder dialog, then the one refusal.
        ASSERT_EQ(2, albums.Dialogs.Asked.size()) << qPrintable(albums.Dialogs.Asked.join(u'|'));
        EXPECT_TRUE(albums.Dialogs.Asked[1].contains(QLatin1String("Not enough space on this medium")))
            << qPrintable(albums.Dialogs.Asked[1]);
        // Burnt once, from the temporary folder, which is gone afterwards.
        EXPECT_EQ(1, calls.count(QStringLiteral("Burn")));
        // The escaped backslash is a single one in the string: the package is added at the root of
        // the disc under its own name.
        EXPECT_TRUE(calls.contains(QStringLiteral("AddFile:\\") + Today())) << qPrintable(calls.join(u' '));
        EXPECT_TRUE(QDir(GetTempDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }

    // These three point to objects owned by the running save and must not be used after Execute
    // returns. The values below them are copies for the checks that follow, and -1 for the session
    // matches neither test's expected value, so a callback that never ran is noticed.
    burntest::TFakeBurnSdk* sdk = nullptr;
    TKorBurner* burner = nullptr;
    TOutput* output = nullptr;
    int64_t packageSize = 0;
    QStringList calls;
    int sessionToImport = -1;
    bool sessionImported = false;
};

TEST_F(WeblogDiscTest, ABlankDiscTakesAPackageJustBelowNinetyPercentOfItsSpace)
{
    // FreeSpace is left unset here because SaveOntoDisc replaces it in each pass, once the size of
    // the package is known.
    platform::burn::TMediumInformation blank;
    blank.MediumType = platform::burn::mtDVDR;
    blank.MediumState = platform::burn::msBlank;
    blank.Capacity = 4.7e9;
    SaveOntoDisc(blank);
    EXPECT_EQ(0, sessionToImport) << "a blank disc has no session to append to";
    EXPECT_FALSE(sessionImported);
}

TEST_F(WeblogDiscTest, AnAppendableDiscGetsThePackageAsASessionAfterItsLast)
{
    platform::burn::TMediumInformation used;
    used.MediumType = platform::burn::mtDVDR;
    used.MediumState = platform::burn::msAppendable;
    used.Capacity = 4.7e9;
    used.Sessions = 2;
    used.LastSession = 2;
    used.LastSessionState = platform::burn::ssComplete;
    SaveOntoDisc(used);
    EXPECT_EQ(2, sessionToImport);
    EXPECT_TRUE(sessionImported);
    // The session is read in before the package is added, and the write follows.
    const int prepare = int(calls.indexOf(QStringLiteral("Prepare")));
    const int add = int(calls.indexOf(QStringLiteral("AddFile:\\") + Today()));
    // indexOf gives -1 for a call that was not made. Without this check a missing Prepare would
    // pass as "before" the AddFile; a missing AddFile fails the comparison below by itself.
    ASSERT_GE(prepare, 0);
    EXPECT_LT(prepare, add);
    EXPECT_EQ(2, calls.count(QStringLiteral("Prepare")));
}
