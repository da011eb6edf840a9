// The package a run builds: its folders and files, the player's movies read back, the web
// pages judged by xmllint, the stage and loader of each design mode, the design templates
// (the fallback, the exact match, a manifest naming places outside the package), saving
// into a folder and onto the image recorder (read back by xorriso), and Cancel in each
// phase leaving neither a package nor a temporary folder.

#include "SlideshowTestSupport.h"

#include "controls/burn/BurnerLib.h"
#include "common/presentation/OrvelinaTemplate.h"
#include "controls/burn/SkinedBurnDlg.h"
#include "modules/frame/tests/kit/KitModal.h"
#include "modules/slideshow/SlideshowResources.h"
#include "platform/swf/SwfReader.h"
#include "platform/zip/ZipArchive.h"

using namespace slidetest;
using namespace platform::swf;

namespace {

// The helpers only prepare a run: UseEmptyPresentation swaps the fixture's composition, Template
// writes an archive and returns its path, and CancelAt sets a hook that acts once a progress
// window exists. Each therefore has to be called before the run it is meant for.
class PackageTest : public TSlideshowFixture {
protected:
    // A presentation without items: the runs that look at the package's frame are quick.
    void UseEmptyPresentation()
    {
        // Replaces the composition of the fixture, so a test calls this first, before MakeOutput.
        // The tests that do so skip FillCache.
        ComPtr<IOrvelaComposition> empty = album->GetCompositions()->AddNamed(QStringLiteral("Leer"));
        empty->Unlock();
        composition = empty;
    }

    // A design template: its manifest's designs (mode, name, source and the files with
    // their targets) and the archive's entries.
    struct TDesign {
        // The brace lists in the tests fill this struct by position. Family stands last with a
        // default so that a list may leave it out and get 1; a field added in front of it would
        // shift the values of each list.
        QString Mode, Name, Source;
        QList<QPair<QString, QString>> Files; // source, target
        int Family = 1;
    };
    // Builds the manifest, stores it as the entry "tmps" and adds the other entries as given. The
    // texts go into the XML unescaped, so names and paths passed here must not hold an ampersand,
    // a quote or an angle bracket.
    QString Template(const QString& FileName, const QString& Name, const QList<TDesign>& Designs,
                     const QList<QPair<QString, QByteArray>>& Entries)
    {
        QString manifest = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<template name=\"%1\">\n").arg(Name);
        for (const TDesign& d : Designs) {
            // The first arg fills the lowest placeholder with the family, the second call fills
            // the remaining three in one pass. Family 1, mode 3, "Dunkel" and "dunkel.swf" give
            // family="1" mode="3" name="Dunkel" source="dunkel.swf".
            manifest += QStringLiteral("  <design family=\"%1\" mode=\"%2\" name=\"%3\" source=\"%4\">\n")
                            .arg(d.Family)
                            .arg(d.Mode, d.Name, d.Source);
            for (const auto& [source, target] : d.Files)
                manifest += QStringLiteral("    <file source=\"%1\" target=\"%2\"/>\n").arg(source, target);
            manifest += QStringLiteral("  </design>\n");
        }
        manifest += QStringLiteral("</template>\n");
        const QString file = templates_.filePath(FileName);
        platform::zip::ZipWriter w(file);
        w.AddData(QStringLiteral("tmps"), manifest.toUtf8());
        for (const auto& [entry, data] : Entries)
            w.AddData(entry, data);
        // Closed before the path is returned, since a zip archive is complete only once its
        // directory is written at the end.
        w.Close();
        return file;
    }

    // Presses Cancel of the run's window as soon as its first bar describes Phase and its
    // second has come to Step.
    void CancelAt(const QString& Phase, int Step)
    {
        OnProgress = [this, Phase, Step](TProgress& Progress) {
            // The timer is a child of the progress form, so it goes away with the form and cannot
            // press the button of a window that is gone.
            auto* timer = new QTimer(Progress.Form());
            // With an interval of 0 the timer fires whenever the run lets the event loop work, so
            // the check happens between the run's own steps.
            timer->setInterval(0);
            QObject::connect(timer, &QTimer::timeout, [this, timer, Phase, Step, progress = &Progress] {
                TProgressForm* form = progress->Form();
                // One text is added per tick, so the list holds many duplicates. It is there to
                // prove afterwards that the phase was reached at all.
                phases_ << form->lblDescription1->text();
                // The position may move on by more than one between two ticks, so the test is "at
                // least": with Step 3 a position of 2 waits, while 3 or 5 cancels. Waiting for
                // equality could miss the moment.
                if (form->lblDescription1->text() == Phase && progress->GetPosition(2) >= Step) {
                    form->btnCancelClick();
                    timer->stop();
                }
            });
            timer->start();
        };
    }

    QTemporaryDir templates_;
    QStringList phases_;
};

// Collects the address and target of each GetURL action of a movie, in the order of its DoAction
// tags. A movie without such tags gives an empty list.
QList<QPair<QString, QString>> Actions(const QString& Movie)
{
    const QList<SwfTag> tags = ReadSwfFile(Movie).TagsOf(TagDoAction);
    QList<QPair<QString, QString>> out;
    for (const SwfTag& t : tags)
        out << DecodeGetURLActions(t);
    return out;
}

} // namespace

TEST_F(PackageTest, FiveFoldersAlwaysAndTheWebFilesOnlyWhenAsked)
{
    FillCache();
    ComPtr<TOutput> output = MakeOutput(TGeneralConfig());
    const QString plain = Preview(*output);
    ASSERT_FALSE(plain.isEmpty());
    QStringList top = QDir(plain).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    // The whole listing is compared, so an extra entry fails as well as a lacking one. Sorting by
    // name puts the capital F before the small letters. There is no ov_ds.swf because no design
    // templates were set.
    EXPECT_EQ(top, (QStringList{"Fotarium_diashow.swf", "audio", "images", "maps", "orvela.xml", "ov_lgk.swf"}));
    EXPECT_TRUE(QFileInfo(plain + QStringLiteral("/images/scaled")).isDir());
    EXPECT_TRUE(QFileInfo(plain + QStringLiteral("/images/thumbs")).isDir());
    EXPECT_TRUE(Entries(plain + QStringLiteral("/maps")).isEmpty());

    // The player's movies as the format has them.
    const SwfMovieInfo logic = ReadSwfFile(plain + QStringLiteral("/ov_lgk.swf"));
    EXPECT_TRUE(logic.Compressed);
    EXPECT_EQ(logic.Version, 6);
    const SwfMovieInfo loader = ReadSwfFile(plain + QStringLiteral("/Fotarium_diashow.swf"));
    EXPECT_TRUE(loader.Compressed);
    EXPECT_EQ(loader.Version, 7);
    // Movie sizes are in twips, 20 to a pixel, and the rectangle is written as left, right, top,
    // bottom: 640 by 480 pixels become 12800 by 9600.
    EXPECT_EQ(loader.Frame, (SwfRect{0, 640 * 20, 0, 480 * 20}));
    EXPECT_EQ(loader.Rate(), 25.0);
    // The loader's one action fetches the design movie into _level0, the player's root level, so
    // that movie takes the loader's place. The name has to agree with the file the design
    // templates write.
    EXPECT_EQ(Actions(plain + QStringLiteral("/Fotarium_diashow.swf")),
              (QList<QPair<QString, QString>>{{QStringLiteral("ov_ds.swf"), QStringLiteral("_level0")}}));

    // A saved show has the web pages; the projector is asked for but has no file here.
    TGeneralConfig web;
    web.WriteWebPages = true;
    web.WriteProjector = true;
    web.DesignMode = QStringLiteral("2");
    // The name holds each character that HTML needs escaped, and one outside Latin-1: U+271D is
    // 10013 in decimal, which is how the title must show it.
    composition->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("Berge & \"Seen\" <2024> ✝")));
    output = MakeOutput(web);
    const QString full = Preview(*output);
    ASSERT_FALSE(full.isEmpty());
    top = QDir(full).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(top, (QStringList{"Fotarium_diashow.html", "Fotarium_diashow.swf", "alternate.gif", "flash_detection.swf",
                                "orvela.xml", "ov_ds_alternate.html", "ov_ds_content.html", "ov_lgk.swf"}));
    const QByteArray page = ReadFile(full + QStringLiteral("/ov_ds_content.html"));
    EXPECT_TRUE(page.contains("<title>Berge &amp; &quot;Seen&quot; &lt;2024&gt; &#10013;</title>")) << page.constData();
    EXPECT_TRUE(page.contains("width=\"800\" height=\"600\""));
    EXPECT_TRUE(page.contains("data=\"Fotarium_diashow.swf\""));
    EXPECT_FALSE(page.contains("<@"));
    // Equal counts mean that each line feed follows a carriage return; a single bare line feed
    // would make the second count larger.
    EXPECT_EQ(page.count("\r\n"), page.count("\n"));
    EXPECT_EQ(ReadSwfFile(full + QStringLiteral("/Fotarium_diashow.swf")).Frame, (SwfRect{0, 16000, 0, 12000}));
    const SwfMovieInfo detection = ReadSwfFile(full + QStringLiteral("/flash_detection.swf"));
    EXPECT_FALSE(detection.Compressed);
    EXPECT_EQ(detection.Version, 4);
    // The value(0) call gives an empty pair for an empty list, so a movie without actions fails
    // this check instead of reading past the end.
    EXPECT_EQ(Actions(full + QStringLiteral("/flash_detection.swf")).value(0).first, QStringLiteral("ov_ds_content.html"));
    EXPECT_EQ(ReadFile(full + QStringLiteral("/alternate.gif")), SlideshowResource(QLatin1String(SWebGifAlternate)));
    EXPECT_EQ(QImage(full + QStringLiteral("/alternate.gif")).size(), QSize(88, 31));
    // The skip stands behind the checks above so that they also run on a machine without xmllint.
    if (!Have("xmllint"))
        GTEST_SKIP() << "xmllint not installed (scripts/install-deps)";
    for (const char* file : {"ov_ds_content.html", "Fotarium_diashow.html", "ov_ds_alternate.html"}) {
        // With --noout the tool prints no document and answers by its exit code, which is 0 for a
        // well-formed page.
        const TToolRun lint = RunTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), full + u'/' + QLatin1String(file)});
        EXPECT_EQ(lint.Exit, 0) << file << ": " << lint.Err.toStdString();
    }
}

TEST_F(PackageTest, DesignModeGivesStageAndLoader)
{
    UseEmptyPresentation();
    // Modes 1 to 3 have a stage and a loader of their own. The unknown mode "7" and the empty one
    // get those of mode 1, yet the configuration must keep the text it was given.
    const struct {
        const char* Mode;
        QSize Stage;
        int Loader;
    } cases[] = {{"1", {640, 480}, 1}, {"2", {800, 600}, 2}, {"3", {1024, 768}, 3}, {"7", {640, 480}, 1}, {"", {640, 480}, 1}};
    for (const auto& c : cases) {
        TGeneralConfig config;
        config.DesignMode = QLatin1String(c.Mode);
        ComPtr<TOutput> output = MakeOutput(config);
        QSize stage;
        const QString folder = Preview(*output, &stage);
        ASSERT_FALSE(folder.isEmpty()) << c.Mode;
        EXPECT_EQ(stage, c.Stage) << c.Mode;
        EXPECT_EQ(ReadFile(folder + QStringLiteral("/Fotarium_diashow.swf")), SlideshowResource(LoaderResourceName(c.Loader)))
            << c.Mode;
        // Without design templates there is no design movie, and the mode stays.
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/ov_ds.swf")));
        EXPECT_EQ(output->Config().DesignMode, QLatin1String(c.Mode));
        EXPECT_EQ(ReadFile(folder + QStringLiteral("/orvela.xml")).count("<Point"), 0);
    }
}

TEST_F(PackageTest, DesignTemplatesFallBackTakeTheExactMatchAndStayInsideThePackage)
{
    UseEmptyPresentation();
    // "Hell" comes first and so is the fallback. "Seite" shares its mode 1 but has family 2. The
    // empty target of hell.txt means the package's own folder, where the file is looked for below.
    const QString sommer = Template(QStringLiteral("sommer.ovt"), QStringLiteral("Sommer"),
                                    {{QStringLiteral("1"), QStringLiteral("Hell"), QStringLiteral("hell.swf"),
                                      {{QStringLiteral("hell.txt"), QStringLiteral("")}}},
                                     {QStringLiteral("2"), QStringLiteral("Gross"), QStringLiteral("gross.swf"), {}},
                                     {QStringLiteral("1"), QStringLiteral("Seite"), QStringLiteral("seite.xsl"), {}, 2}},
                                    {{"hell.swf", "HELL"}, {"hell.txt", "hell"}, {"gross.swf", "GROSS"}, {"seite.xsl", "x"}});
    // One file has a proper place, extras/bilder. The other three lead outside in different ways:
    // a target that climbs up, an absolute target, and a source name that climbs up although its
    // target is fine.
    const QString winter = Template(
        QStringLiteral("winter.ovt"), QStringLiteral("Winter"),
        {{QStringLiteral("3"), QStringLiteral("Dunkel"), QStringLiteral("dunkel.swf"),
          {{QStringLiteral("bild.png"), QStringLiteral("extras/bilder")},
           {QStringLiteral("boese.txt"), QStringLiteral("../x")},
           {QStringLiteral("boese.txt"), QStringLiteral("/tmp/fotarium-slideshow-abs")},
           {QStringLiteral("../weg.txt"), QStringLiteral("extras")}}}},
        {{"dunkel.swf", "DUNKEL"}, {"bild.png", "PNG"}, {"boese.txt", "evil"}, {"../weg.txt", "out"}});

    // The exact match overwrites the fallback (the first template's first design) and its
    // mode gives the stage; a manifest's names leading out of the package are refused.
    TGeneralConfig config;
    config.DesignTemplate = winter;
    config.DesignMode = QStringLiteral("3");
    // Written in small letters although the manifest says "Dunkel": the match must not depend on
    // case.
    config.DesignName = QStringLiteral("dunkel");
    // One message for each of the three refused files. They have to be queued before the run,
    // which waits for the answers.
    for (int i = 0; i < 3; ++i)
        albums.Dialogs.ExpectMessage(mrOK);
    ComPtr<TOutput> output = MakeOutput(config);
    output->SetTemplates({ComPtr<IOrvelinaTemplate>(TOrvelinaTemplate::Create(sommer)), ComPtr<IOrvelinaTemplate>(TOrvelinaTemplate::Create(winter))});
    QSize stage;
    QString folder = Preview(*output, &stage);
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(ReadFile(folder + QStringLiteral("/ov_ds.swf")), "DUNKEL");
    EXPECT_EQ(stage, QSize(1024, 768));
    // This file belongs to the fallback design. That it lies beside DUNKEL shows that the fallback
    // was written first and the match put over it, with the fallback's other files kept.
    EXPECT_EQ(ReadFile(folder + QStringLiteral("/hell.txt")), "hell");
    EXPECT_EQ(ReadFile(folder + QStringLiteral("/extras/bilder/bild.png")), "PNG");
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("../x"))));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/fotarium-slideshow-abs")));
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("weg.txt"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("../weg.txt"))));
    EXPECT_EQ(albums.Dialogs.Asked.size(), 3);
    for (const QString& asked : albums.Dialogs.Asked)
        EXPECT_TRUE(asked.contains(QStringLiteral("leads out of the slideshow folder"))) << qPrintable(asked);
    // Beside the package the temporary folder holds nothing.
    EXPECT_EQ(QDir(GetTempDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QDir(folder).dirName()});

    // A template not in the list: the fallback alone, and the stage follows its mode.
    config.DesignTemplate = QStringLiteral("/nirgends.ovt");
    output = MakeOutput(config);
    output->SetTemplates({ComPtr<IOrvelinaTemplate>(TOrvelinaTemplate::Create(sommer)), ComPtr<IOrvelinaTemplate>(TOrvelinaTemplate::Create(winter))});
    folder = Preview(*output, &stage);
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(ReadFile(folder + QStringLiteral("/ov_ds.swf")), "HELL");
    EXPECT_EQ(output->Config().DesignMode, QStringLiteral("1"));
    EXPECT_EQ(stage, QSize(640, 480));
}

TEST_F(PackageTest, SavedIntoAFolderNothingIsLeftInTheTemporaryFolder)
{
    FillCache();
    QTemporaryDir target;
    ComPtr<TOutput> output = MakeOutput(TGeneralConfig());
    // The folder Show does not exist yet, so the run has to make it. The -1 and the empty name
    // stand for no recorder and no image file.
    output->SetSaveTarget({stFolder, target.filePath(QStringLiteral("Show")), -1, QString()});
    output->RunSave(nullptr, nullptr);
    const QStringList saved = Entries(target.filePath(QStringLiteral("Show")));
    EXPECT_TRUE(saved.contains(QStringLiteral("orvela.xml")));
    EXPECT_TRUE(saved.contains(QStringLiteral("images/scaled/1.jpg")));
    EXPECT_TRUE(saved.contains(QStringLiteral("maps/")));
    EXPECT_TRUE(temp.Left().isEmpty()) << qPrintable(temp.Left().join(u' '));
    EXPECT_TRUE(albums.Dialogs.Asked.isEmpty()) << qPrintable(albums.Dialogs.Asked.join(u'\n'));

    // The runner the host would run: the same save, reported through the filter.
    QTemporaryDir again;
    // The same output object runs a second time, now into a folder that exists already, so a run
    // must leave the object fit for another one.
    output->SetSaveTarget({stFolder, again.path(), -1, QString()});
    EXPECT_TRUE(IsTrue(output->Run()));
    EXPECT_TRUE(QFileInfo::exists(again.filePath(QStringLiteral("orvela.xml"))));
}

TEST_F(PackageTest, OntoTheImageRecorderXorrisoListsThePackage)
{
    if (!Have("xorriso"))
        GTEST_SKIP() << "xorriso not installed (scripts/install-deps)";
    FillCache();
    QTemporaryDir discs;
    const QString image = discs.filePath(QStringLiteral("x.iso"));
    TKorBurner burner{QString()};
    burner.UseImageRecorder = true;
    // The image recorder is the last device, and it counts only once UseImageRecorder is set,
    // hence the order. The ASSERT below makes sure that no real drive is selected before anything
    // is written.
    const int recorder = burner.GetDeviceCount() - 1;
    burner.SelectDevice(recorder);
    ASSERT_TRUE(burner.ImageRecorderSelected());
    burner.SetImageFileName(image);

    ComPtr<TOutput> output = MakeOutput(TGeneralConfig());
    output->SetSaveTarget({stDisc, QString(), recorder, image});
    frametest::TModalPlayer user;
    user.Expect<TSkinedBurnDialog>([](TSkinedBurnDialog& Dialog) {
        // The timer's handler is called by hand so that the dialog looks at the device at once and
        // enables OK; the test need not wait for a tick.
        Dialog.tmrBurnerTimer();
        ASSERT_TRUE(Dialog.btnOK->isEnabled());
        Dialog.btnOK->click();
    });
    output->RunSave(nullptr, &burner);
    ASSERT_TRUE(QFileInfo::exists(image));
    const TToolRun listing = RunTool(QStringLiteral("xorriso"), {QStringLiteral("-indev"), image, QStringLiteral("-find"),
                                                                 QStringLiteral("/Diashow")});
    ASSERT_EQ(listing.Exit, 0) << listing.Err.toStdString();
    QStringList listed;
    for (QString line : QString::fromUtf8(listing.Out).split(u'\n', Qt::SkipEmptyParts)) {
        line = line.trimmed();
        // The tool prints each path in single quotes. Lines without them are dropped, and the
        // quotes are cut off, so '/Diashow/maps' is compared as /Diashow/maps.
        if (line.startsWith(u'\'') && line.endsWith(u'\''))
            listed << line.mid(1, line.size() - 2);
    }
    for (const char* path : {"/Diashow/orvela.xml", "/Diashow/ov_lgk.swf", "/Diashow/Fotarium_diashow.swf",
                             "/Diashow/images/scaled/1.jpg", "/Diashow/images/thumbs/c0.thm", "/Diashow/maps",
                             "/Diashow/audio"})
        EXPECT_TRUE(listed.contains(QLatin1String(path))) << path << "\n" << qPrintable(listed.join(u'\n'));
    EXPECT_TRUE(temp.Left().isEmpty());
}

TEST_F(PackageTest, CancelInEachPhaseLeavesNoPackage)
{
    FillCache();
    // Step 0 cancels as soon as the phase shows, while steps 2 and 3 cancel when part of the work
    // is done and there is something to clear away.
    const struct {
        const char* Phase;
        int Step;
    } cases[] = {{"Preparing Interactive slideshow", 0}, {"Preparing Interactive slideshow", 3}, {"Creating maps", 0},
                 {"Saving elements of Interactive slideshow", 0}, {"Saving elements of Interactive slideshow", 2}};
    for (const auto& [phase, step] : cases) {
        SCOPED_TRACE(phase + std::to_string(step));
        // Without this the texts of the case before could satisfy the check that the phase was
        // reached.
        phases_.clear();
        CancelAt(QLatin1String(phase), step);
        QTemporaryDir target;
        ComPtr<TOutput> output = MakeOutput(TGeneralConfig());
        output->SetSaveTarget({stFolder, target.filePath(QStringLiteral("Show")), -1, QString()});
        output->RunSave(nullptr, nullptr);
        EXPECT_TRUE(phases_.contains(QLatin1String(phase)));
        EXPECT_FALSE(QFileInfo::exists(target.filePath(QStringLiteral("Show"))));
        EXPECT_TRUE(temp.Left().isEmpty()) << qPrintable(temp.Left().join(u' '));
        EXPECT_FALSE(output->Succeeded());
        // And for a preview.
        QString folder;
        QSize stage;
        // The hook set by CancelAt is still in place, so the preview is cancelled under the same
        // condition as the save. Its folder must come back empty, since the caller would otherwise
        // take it for a finished package.
        EXPECT_FALSE(output->RunPreview(folder, stage));
        EXPECT_TRUE(folder.isEmpty());
        EXPECT_TRUE(temp.Left().isEmpty());
    }
}
