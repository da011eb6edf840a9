// The report dialog over a kit album and a template tree of the test's own: the tabs, the
// stored template, the buttons through the scripted dialog service, saving in the eight
// formats (judged by pdfinfo, pdftotext and tiffinfo), printing to the PDF test printer,
// refused templates, and the module object with its window.

#include "modules/report/GeneralConfig.h"
#include "modules/report/GeneralConfigDlg.h"
#include "modules/report/OrvelaReportObjects.h"
#include "modules/report/ReportModule.h"
#include "modules/report/tests/ReportTestAlbums.h"

#include "common/base/XTextHelpers.h"
#include "common/graphics/KorGraphicCodecs.h"
#include "model/DialogService.h"
#include "modules/frame/tests/kit/KitFakes.h"
#include "modules/frame/tests/kit/KitHost.h"
#include "platform/print/Printers.h"
#include "platform/print/tests/PrintTestSupport.h"
#include "platform/report/ReportDesignerSeam.h"
#include "platform/testing/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QDialog>
#include <gtest/gtest.h>

using namespace reporttest;
using namespace platform::report;

namespace {

// An empty result means the tool could not be started or ran longer than 30 seconds. The exit code
// and the error stream play no part, so a tool that fails still returns whatever it printed to
// standard output.
QString RunTool(const QString& Program, const QStringList& Args)
{
    QProcess p;
    p.start(Program, Args);
    if (!p.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Reads the count from the "Pages:" line: mid(6) drops those six characters, and "Pages:   2"
// gives 2. Without such a line, or without pdfinfo, the result is -1, so callers first check that
// pdfinfo can be run.
int PdfPages(const QString& File)
{
    const QString info = RunTool(QStringLiteral("pdfinfo"), {File});
    for (const QString& line : info.split(u'\n'))
        if (line.startsWith(QLatin1String("Pages:")))
            return line.mid(6).trimmed().toInt();
    return -1;
}

// Creates the parent folders first, so a test can name a file in a subfolder that does not exist
// yet. The ASSERT needs a void function and leaves only this helper; the calling test records the
// failure and runs on.
void Write(const QString& File, const QByteArray& Bytes)
{
    QDir().mkpath(QFileInfo(File).path());
    QFile f(File);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Bytes);
}

// Uses EXPECT because a function with a return value cannot hold an ASSERT. A missing sample is
// reported by name and the caller gets empty bytes.
QByteArray Sample(const char* Name)
{
    QFile f(QStringLiteral(REPORT_TESTS_TEMPLATES "/") + QLatin1String(Name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << Name;
    return f.readAll();
}

// The designer the dialog opens, recording the template it was given.
class TRecordingDesigner : public DesignerLauncher {
public:
    explicit TRecordingDesigner(QStringList& Log) : log_(Log) {}
    void ShowModal(Report& R, QWidget*) override { log_ << R.FileName(); }

private:
    // A reference to the test's own list, which must outlive every designer the factory makes.
    QStringList& log_;
};

class ReportDialogTest : public ::testing::Test {
protected:
    TKitAlbums albums{REPORT_TESTS_LOCAL_MODULE};
    TKitContent kit;
    ComPtr<IOrvelaDatabase> album;
    ComPtr<IOrvelaComposition> presentation;
    // Kept across MakeOutput, so each rebuilt output gets the same loader.
    ComPtr<frametest::TCountingObjectLoader> loader{new frametest::TCountingObjectLoader()};
    ComPtr<TOutput> output;
    QTemporaryDir dir;
    QString root;
    TScriptedDialogService dialogs;
    // Declared after dialogs, so it is destroyed before the service it points to.
    TScopedDialogService scoped{&dialogs};
    std::unique_ptr<TDlgGeneralConfig> logic;
    int previews = 0;
    int runs = 0; // preparations of the engine
    // Each text the dialog hands to Store, in order. Empty means that OK wrote nothing.
    QStringList stored;

    // Builds the tree that the tab and index checks rely on: two templates in the root, the
    // subfolders Leer, Reisen and Wandern, and a second Bildliste.fr3 in Reisen. Changing a file
    // or folder here shifts the tab and item numbers expected below.
    void SetUp() override
    {
        RegisterKorGraphicCodecs();
        album = albums.NewKitAlbum(QStringLiteral("Dialog.ova"), kit);
        ASSERT_TRUE(album);
        presentation = TKitAlbums::Composition(album.Get(), kit.CompositionName);
        // The trailing slash matters: the tests form paths by plain concatenation, such as root +
        // "Leer".
        root = dir.filePath(QStringLiteral("report/"));
        Write(root + QStringLiteral("Bildliste.fr3"), Sample("Bildliste.fr3"));
        Write(root + QStringLiteral("Koordinaten.fr3"), Sample("Koordinaten.fr3"));
        // Must not turn up in the Standard tab, which lists only *.fr3 files.
        Write(root + QStringLiteral("Notizen.txt"), "keine Vorlage");
        Write(root + QStringLiteral("Wandern/Kartenseite.fr3"), Sample("Kartenseite.fr3"));
        Write(root + QStringLiteral("Reisen/Fotoseiten.fr3"), Sample("Album/Fotoseiten.fr3"));
        // The same name as in the root, so a selection has to be told apart by its path and not by
        // its file name.
        Write(root + QStringLiteral("Reisen/Bildliste.fr3"), Sample("Bildliste.fr3"));
        // A folder without templates still has to get its own tab.
        QDir().mkpath(root + QStringLiteral("Leer"));
        MakeOutput();
    }
    // Builds a fresh output and dialog over the current album and presentation members, so a test
    // can call it again after reopening the album. The counters previews and runs and the list
    // stored are not reset.
    void MakeOutput()
    {
        // The dialog goes before the output, because it was handed a raw pointer to it.
        logic.reset();
        output.Reset();
        output = new TOutput();
        output->SetDatabase(album.Get());
        output->SetComposition(presentation.Get());
        output->SetObjectLoader(loader.Get());
        output->SetThumbClass(1);
        output->SetPictureClass(2);
        for (int id : kit.Positioned)
            loader->Add(2, id, 64, 48);
        loader->Add(2, kit.Unpositioned, 48, 64);
        loader->Add(2, kit.Series, 40, 30);
        // Counts each preparation and then passes on to the handler that was already set. The copy
        // in begin is called without a check for empty, so a handler must be in place before this
        // line.
        auto begin = output->Report().OnBeginDoc;
        output->Report().OnBeginDoc = [this, begin] {
            ++runs;
            begin();
        };
        logic = std::make_unique<TDlgGeneralConfig>();
        logic->TemplateRoot = root;
        logic->Composition = presentation.Get();
        logic->SetOutput(output.Get());
        logic->ShowPreview = [this](Report&) { ++previews; };
        // Records the text and also writes it to configuration slot 6, the slot the tests fill
        // before FormActivate to simulate a stored choice.
        logic->Store = [this](const QString& Text) {
            stored << Text;
            presentation->SetConfig(6, Text);
            return true;
        };
    }
    // Releases from the outside in: the dialog, the output that uses the album, the composition,
    // the album, and only then the kit closes what it opened.
    void TearDown() override
    {
        // A dialog that no test step scripted ends up in Unexpected and fails the test here, so
        // tests need not check for stray messages themselves.
        EXPECT_TRUE(dialogs.Unexpected.isEmpty()) << qPrintable(dialogs.Unexpected.join(u'\n'));
        logic.reset();
        output.Reset();
        presentation.Reset();
        album.Reset();
        albums.CloseAll();
    }
    QStringList Captions() const
    {
        QStringList out;
        for (const auto& tab : logic->Tabs())
            out << tab.Caption;
        return out;
    }
    // Encodes a path as the dialog's own settings text, so that tests can preset slot 6 or compare
    // with what OK stored.
    static QString Stored(const QString& Path)
    {
        TGeneralConfig c;
        c.TemplateFile = Path;
        return c.ToText();
    }
    // Selects the template of the default tab with that name.
    void Pick(const QString& Name)
    {
        // The tab list must already be filled, so tests call FormActivate before this. A name that
        // is not in the tab gives -1, which the next line catches before it is used as an item
        // number.
        const int i = logic->Tabs().at(0).Files.indexOf(Name);
        ASSERT_GE(i, 0) << qPrintable(Name);
        logic->SelectItem(0, i);
        ASSERT_FALSE(logic->SelectedTemplate().isEmpty());
    }
};

} // namespace

TEST(ReportSettingsText, HexOfTheTemplatePathReadTolerantly)
{
    TGeneralConfig c;
    c.TemplateFile = QStringLiteral("/vorlagen/report/Bildliste.fr3");
    const QString hex = c.ToText();
    // The text begins with the path length as two bytes, low byte first. The path has 30
    // characters, which is 1E in hex, so the first four digits are 1E00.
    EXPECT_TRUE(hex.startsWith(QLatin1String("1E00"))) << qPrintable(hex);
    EXPECT_EQ(hex, hex.toUpper());
    EXPECT_EQ(TGeneralConfig::FromText(hex).TemplateFile, c.TemplateFile);
    // In turn: nothing, half a byte, half of the length field, digits that are not hex, and a good
    // length followed by a bad digit. Each gives an empty path instead of an error.
    for (const char* bad : {"", "1", "1E", "ZZ00", "1E00G1"})
        EXPECT_TRUE(TGeneralConfig::FromText(QLatin1String(bad)).TemplateFile.isEmpty()) << bad;
    // Shorter than its length: what is there.
    EXPECT_EQ(TGeneralConfig::FromText(QStringLiteral("05002F7662")).TemplateFile, QStringLiteral("/vb"));
}

TEST(ReportFindFiles, FilesAndFoldersByTheirType)
{
    QTemporaryDir dir;
    Write(dir.filePath(QStringLiteral("b.fr3")), "x");
    Write(dir.filePath(QStringLiteral("a.fr3")), "x");
    Write(dir.filePath(QStringLiteral("c.txt")), "x");
    Write(dir.filePath(QStringLiteral("Ordner.fr3/d.fr3")), "x"); // a folder named like a template
    Write(dir.filePath(QStringLiteral("Sub/e.fr3")), "x");
    QStringList files;
    // Not recursive and with a pattern: c.txt drops out by its name, and Ordner.fr3 drops out
    // because it is a folder although its name matches.
    FindFiles(dir.path(), files, QString(), false, QStringLiteral("*.fr3"));
    EXPECT_EQ(files, (QStringList{"a.fr3", "b.fr3"}));
    files.clear();
    FindFiles(dir.path(), files, QStringLiteral("p"), true);
    // The prefix "p" stands in front of each path, and without a pattern c.txt is included. The
    // files of a folder come before the contents of its subfolders.
    EXPECT_EQ(files, (QStringList{"p/a.fr3", "p/b.fr3", "p/c.txt", "p/Ordner.fr3/d.fr3", "p/Sub/e.fr3"}));
    QStringList folders;
    FindDirectories(dir.path(), folders, false);
    EXPECT_EQ(folders, (QStringList{"Ordner.fr3", "Sub"}));
}

TEST_F(ReportDialogTest, TabsPerSubfolderAndTheStoredTemplateSelected)
{
    // Has to be set before FormActivate, which reads the slot to choose the tab and the item.
    presentation->SetConfig(6, Stored(root + QStringLiteral("Reisen/Fotoseiten.fr3")));
    ASSERT_TRUE(logic->FormActivate());
    EXPECT_EQ(Captions(), (QStringList{"Standard", "Leer", "Reisen", "Wandern"}));
    // Runs parallel to the tabs: entry 0 is the root behind "Standard", followed by the subfolders
    // in sorted order.
    EXPECT_EQ(logic->Folders(), (QStringList{root, root + "Leer", root + "Reisen", root + "Wandern"}));
    EXPECT_EQ(logic->Tabs()[0].Files, (QStringList{"Bildliste.fr3", "Koordinaten.fr3"}));
    EXPECT_TRUE(logic->Tabs()[1].Files.isEmpty());
    EXPECT_EQ(logic->Tabs()[2].Files, (QStringList{"Bildliste.fr3", "Fotoseiten.fr3"}));
    // Reisen is tab 2 after Standard and Leer, and Fotoseiten.fr3 is item 1 after Bildliste.fr3.
    EXPECT_EQ(logic->SelectedTab(), 2);
    EXPECT_EQ(logic->SelectedItem(), 1);
    EXPECT_EQ(logic->ActiveTab(), 2);
    // A template restored from the settings is shown with its full path, unlike one chosen by a
    // click.
    EXPECT_EQ(logic->SelectionText(), root + QStringLiteral("Reisen/Fotoseiten.fr3"));
    EXPECT_TRUE(logic->EditEnabled());
    EXPECT_FALSE(output->ReportDatabase().IsGone());

    // A click shows the path relative to the root; the same name in another tab is another template.
    logic->SelectItem(2, 0);
    EXPECT_EQ(logic->SelectionText(), QStringLiteral("Reisen/Bildliste.fr3"));
    logic->SelectItem(0, 0);
    EXPECT_EQ(logic->SelectedTemplate(), root + QStringLiteral("Bildliste.fr3"));
    EXPECT_EQ(logic->SelectedTab(), 0);
    EXPECT_TRUE(logic->OkClick());
    // The full path is stored, not the relative text shown, and only OK stores: the two clicks
    // before it left no entry.
    EXPECT_EQ(stored, QStringList{Stored(root + QStringLiteral("Bildliste.fr3"))});
}

TEST_F(ReportDialogTest, SettingsThatSelectNothing)
{
    const QString vanished = root + QStringLiteral("Weg.fr3");
    // Three ways to end without a selection: text that is not hex, a length field cut short, and a
    // well-formed setting whose file does not exist.
    for (const QString& text : {QStringLiteral("nicht hex"), QStringLiteral("1E"), Stored(vanished)}) {
        // Each text needs a new dialog, so that nothing remains selected from the round before.
        MakeOutput();
        presentation->SetConfig(6, text);
        ASSERT_TRUE(logic->FormActivate());
        EXPECT_EQ(logic->SelectionText(), QStringLiteral("Keine Vorlage ausgewählt")) << qPrintable(text);
        EXPECT_FALSE(logic->EditEnabled());
        EXPECT_EQ(logic->SelectedTab(), -1);
    }
    // OK without a selection stays open.
    dialogs.ExpectMessage(mrOK);
    EXPECT_FALSE(logic->OkClick());
    EXPECT_TRUE(stored.isEmpty());
    // Save without one asks for a template and shows the template page.
    logic->ShowPage(TDlgGeneralConfig::pgOutput);
    dialogs.ExpectMessage(mrOK);
    logic->SaveClick();
    EXPECT_EQ(logic->Page(), TDlgGeneralConfig::pgTemplate);
    // Both buttons use the same wording but a different message number, 0 for OK and 2 for Save.
    EXPECT_EQ(dialogs.Asked, (QStringList{"message 0 Bitte wählen Sie eine Vorlage aus.",
                                          "message 2 Bitte wählen Sie eine Vorlage aus."}));
}

TEST_F(ReportDialogTest, WithoutTemplateFolderOnlyAnEmptyStandardAndBrowseStillSelects)
{
    logic->TemplateRoot.clear();
    ASSERT_TRUE(logic->FormActivate());
    EXPECT_EQ(Captions(), QStringList{"Standard"});
    EXPECT_TRUE(logic->Tabs()[0].Files.isEmpty());
    // Here the lists do not run parallel: there is one Standard tab but no folder behind it.
    EXPECT_TRUE(logic->Folders().isEmpty());
    dialogs.ExpectOpenFile({root + QStringLiteral("Wandern/Kartenseite.fr3")});
    logic->BrowseClick();
    // A browsed file need not belong to any tab, and its full path is shown as the selection.
    EXPECT_EQ(logic->SelectedTemplate(), root + QStringLiteral("Wandern/Kartenseite.fr3"));
    EXPECT_EQ(logic->SelectionText(), logic->SelectedTemplate());
    EXPECT_EQ(dialogs.Asked, QStringList{"open Durchsuchen ..."});
    EXPECT_EQ(dialogs.LastFileRequest.Filter, QStringLiteral("Reportvorlage (*.fr3)|*.fr3"));
}

TEST_F(ReportDialogTest, NewAndEditOpenTheDesigner)
{
    ASSERT_TRUE(logic->FormActivate());
    // Without a factory the engine's designer window opens, over the new template's name.
    auto previous = SetReportDesignerFactory({});
    QString shown;
    // Queued before NewClick, because that call blocks in the modal window. The timer fires inside
    // the window's event loop, notes the window and the report's name, and rejects it so that
    // NewClick can return.
    QTimer::singleShot(0, [&] {
        if (auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            shown = window->objectName() + QLatin1Char(' ') + output->Report().FileName();
            window->reject();
        }
    });
    logic->NewClick();
    EXPECT_EQ(shown, QStringLiteral("ReportDesigner ") + root + QStringLiteral("Neuer Report"));
    EXPECT_EQ(output->Report().Pages.size(), 1u); // the designer's defaults
    EXPECT_TRUE(dialogs.Asked.isEmpty()) << dialogs.Asked.join(u'|').toStdString();

    // A designer that cannot be made: both buttons say so.
    SetReportDesignerFactory([] { return std::unique_ptr<DesignerLauncher>(); });
    dialogs.ExpectMessage(mrOK);
    logic->NewClick();
    Pick(QStringLiteral("Bildliste.fr3"));
    dialogs.ExpectMessage(mrOK);
    logic->EditClick();
    EXPECT_EQ(dialogs.Asked, (QStringList{"message 1 Fehler beim Starten des Designers",
                                          "message 1 Fehler beim Starten des Designers"}));

    QStringList opened;
    SetReportDesignerFactory([&] { return std::make_unique<TRecordingDesigner>(opened); });
    // Takes the default name in Wandern, so the new report there has to become "Neuer Report-2".
    Write(root + QStringLiteral("Wandern/Neuer Report"), "x");
    logic->SetActiveTab(3);
    logic->NewClick();
    // A new report is not a chosen template, so NewClick drops the selection.
    EXPECT_TRUE(logic->SelectedTemplate().isEmpty());
    logic->SetActiveTab(0);
    logic->NewClick();
    Pick(QStringLiteral("Koordinaten.fr3"));
    logic->EditClick();
    // The name follows the active tab: tab 3 is Wandern, where the name is taken, and tab 0 is the
    // root, where it is still free.
    EXPECT_EQ(opened, (QStringList{root + "Wandern/Neuer Report-2", root + "Neuer Report", root + "Koordinaten.fr3"}));
    // Shows that EditClick really loaded the template into the report, beyond setting its file
    // name.
    EXPECT_EQ(output->Report().FindObject(QStringLiteral("ItemGms"))->ClassName(), QStringLiteral("TKorCoordView"));

    // A template that went after it was chosen.
    QFile::remove(root + QStringLiteral("Koordinaten.fr3"));
    dialogs.ExpectMessage(mrOK);
    logic->EditClick();
    EXPECT_EQ(dialogs.Asked.last(), QStringLiteral("message 1 Fehler beim Laden von \"%1\"").arg(root + "Koordinaten.fr3"));
    // Still the three earlier entries: a template that fails to load never reaches the designer.
    EXPECT_EQ(opened.size(), 3);
    SetReportDesignerFactory(previous);
}

TEST_F(ReportDialogTest, PreviewPreparesOnceForLaterPrintsAndSavesWhileWithoutItTheyPrepareEachTime)
{
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("druck.pdf"));
    testsupport::ScopedEnv env(platform::print::PdfPrinterVariable, pdf.toUtf8());
    platform::print::Printer& printer = platform::print::GetPrinter();
    // Comes after the variable is set and before the PDF printer is looked up by name, since the
    // printer object is shared by the process.
    printer.Reset();
    printer.SetPrinterIndex(int(printer.Printers().indexOf(platform::print::PdfPrinterName())));
    // Each print takes one entry as its page selection. When the list is empty the selection text
    // is empty too.
    QStringList pageLists;
    logic->PrintDialog = [&](QString& Pages, int& Copies, bool& Collate) {
        Pages = pageLists.isEmpty() ? QString() : pageLists.takeFirst();
        Copies = 1;
        Collate = false;
        return true;
    };
    ASSERT_TRUE(logic->FormActivate());
    Pick(QStringLiteral("Bildliste.fr3"));

    logic->PrintClick();
    dialogs.ExpectSaveFile(out.filePath(QStringLiteral("a.pdf")));
    logic->SaveClick();
    // One preparation for the print and one for the save, and neither leaves a prepared report
    // behind for the next step.
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(logic->Prepared());

    logic->PreviewClick();
    EXPECT_EQ(previews, 1);
    EXPECT_TRUE(logic->Prepared());
    const int pages = output->Report().PreparedPageCount();
    ASSERT_EQ(pages, 2);
    EXPECT_EQ(runs, 3);
    pageLists << QStringLiteral("2");
    logic->PrintClick();
    dialogs.ExpectSaveFile(out.filePath(QStringLiteral("b.pdf")));
    logic->SaveClick();
    // The count was 3 after the preview, and the print and the save both used its pages.
    EXPECT_EQ(runs, 3); // nothing prepared again
    // QProcess::execute returns a negative value when the program cannot be started, so the page
    // counts are checked only where pdfinfo is installed.
    if (QProcess::execute(QStringLiteral("pdfinfo"), {QStringLiteral("-v")}) >= 0) {
        EXPECT_EQ(PdfPages(pdf), 1); // "Seiten: 2"
        EXPECT_EQ(PdfPages(out.filePath(QStringLiteral("b.pdf"))), pages);
    }
    // Choosing again leaves the preview behind.
    Pick(QStringLiteral("Bildliste.fr3"));
    EXPECT_FALSE(logic->Prepared());

    // A template that went: the preview says so and keeps the selection.
    QFile::remove(root + QStringLiteral("Bildliste.fr3"));
    dialogs.ExpectMessage(mrOK);
    logic->PreviewClick();
    EXPECT_TRUE(dialogs.Asked.last().startsWith(QLatin1String("message 1 Vorschau kann nicht erzeugt werden")));
    dialogs.ExpectMessage(mrOK);
    logic->PrintClick();
    EXPECT_EQ(dialogs.Asked.last(), QStringLiteral("message 1 Fehler beim Drucken"));
    // The file name is asked for before the template is loaded, so this failure needs two scripted
    // answers: the file, then the message.
    dialogs.ExpectSaveFile(out.filePath(QStringLiteral("c.pdf")));
    dialogs.ExpectMessage(mrOK);
    logic->SaveClick();
    EXPECT_EQ(dialogs.Asked.last(), QStringLiteral("message 1 Fehler beim Speichern"));
    EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("c.pdf"))));
    EXPECT_EQ(logic->SelectedTemplate(), root + QStringLiteral("Bildliste.fr3"));
    // Loading fails before OnBeginDoc is reached, so none of the three failed clicks counts as a
    // preparation.
    EXPECT_EQ(runs, 3);
}

TEST_F(ReportDialogTest, SaveFormatsAndTheExportResolution)
{
    ASSERT_TRUE(logic->FormActivate());
    Pick(QStringLiteral("Bildliste.fr3"));
    // Starting at -1 shows that the zeros checked next were written by the call.
    int h = -1, v = -1;
    ASSERT_TRUE(OrvelaReportObjects::GetOutputResolution(h, v));
    EXPECT_EQ(h, 0);
    EXPECT_EQ(v, 0);
    QTemporaryDir out;

    const QString pdf = out.filePath(QStringLiteral("liste.pdf"));
    // The second argument is the zero-based format: 0 is PDF, 1 to 5 are the office formats, 6 is
    // text and 7 is TIFF.
    dialogs.ExpectSaveFile(pdf, 0);
    logic->SaveClick();
    ASSERT_TRUE(QFile::exists(pdf));
    // With this variable set to a folder, a copy of the PDF is kept there for viewing, since the
    // temporary folder is deleted.
    if (const QString shots = qEnvironmentVariable("FOTARIUM_REPORT_SHOTS"); !shots.isEmpty())
        QFile::copy(pdf, QDir(shots).filePath(QStringLiteral("report-bildliste.pdf")));
    const int pages = output->Report().PreparedPageCount();
    OrvelaReportObjects::GetOutputResolution(h, v);
    EXPECT_EQ(h, 300);
    EXPECT_EQ(output->ReportModule().PDFExport.Dpi, 300);
    if (QProcess::execute(QStringLiteral("pdfinfo"), {QStringLiteral("-v")}) >= 0) {
        EXPECT_EQ(PdfPages(pdf), pages);
        const QString text = RunTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        EXPECT_TRUE(text.contains(QLatin1String("Zugspitze"))) << qPrintable(text);
        EXPECT_TRUE(text.contains(QLatin1String("Kit"))) << qPrintable(text);
    }
    EXPECT_EQ(dialogs.Asked.first(), QStringLiteral("save Report speichern unter"));
    EXPECT_EQ(dialogs.LastFileRequest.DefaultExt, QStringLiteral("pdf"));
    // Eight formats with a caption and a pattern each give 16 parts, so part 4 is the caption of
    // format 2.
    EXPECT_EQ(dialogs.LastFileRequest.Filter.split(u'|').size(), 16);
    EXPECT_EQ(dialogs.LastFileRequest.Filter.split(u'|')[4], QStringLiteral("Microsoft Exel (*.xlsx)"));

    const QString txt = out.filePath(QStringLiteral("liste.txt"));
    dialogs.ExpectSaveFile(txt, 6);
    logic->SaveClick();
    QFile t(txt);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(t.readAll()).contains(QLatin1String("Eibsee")));
    OrvelaReportObjects::GetOutputResolution(h, v);
    EXPECT_EQ(h, 72);

    const QString tiff = out.filePath(QStringLiteral("liste.tiff"));
    dialogs.ExpectSaveFile(tiff, 7);
    logic->SaveClick();
    ASSERT_TRUE(QFile::exists(tiff));
    OrvelaReportObjects::GetOutputResolution(h, v);
    EXPECT_EQ(h, output->ReportModule().frxTIFFExport.Resolution);
    EXPECT_EQ(v, h);
    const QString info = RunTool(QStringLiteral("tiffinfo"), {tiff});
    // tiffinfo prints one "TIFF Directory" heading per page. Unlike the PDF checks this one is not
    // skipped, so the tool has to be installed.
    EXPECT_EQ(info.count(QLatin1String("TIFF Directory")), pages) << qPrintable(info);
    // A later print still reports the TIFF resolution.
    logic->PrintDialog = [](QString&, int&, bool&) { return false; };
    logic->PrintClick();
    OrvelaReportObjects::GetOutputResolution(h, v);
    EXPECT_EQ(h, output->ReportModule().frxTIFFExport.Resolution);

    // The office formats come from the filter registry; without a filter the save fails.
    for (int format = 1; format <= 5; ++format) {
        const QString ext = RegisteredFormatExtension(format);
        const QString file = out.filePath(QStringLiteral("liste.") + ext);
        dialogs.ExpectSaveFile(file, format);
        // The expectation follows the registry, so the loop holds on machines with and without the
        // filters: either the file appears or the message does.
        const bool registered = bool(TReportModule::RegisteredFilter(ext));
        if (!registered)
            dialogs.ExpectMessage(mrOK);
        logic->SaveClick();
        EXPECT_EQ(QFile::exists(file), registered) << qPrintable(ext);
        if (!registered) {
            EXPECT_TRUE(dialogs.Asked.last().startsWith(QLatin1String("message 1 Fehler beim Speichern")));
        }
    }
    logic->Close();
    // After Close the call returns false instead of reporting the last resolution.
    EXPECT_FALSE(OrvelaReportObjects::GetOutputResolution(h, v));
}

TEST_F(ReportDialogTest, RefusedTemplatesGiveTheirMessageOnceAndOthersStillPreview)
{
    // The three templates fail at different stages: this one is XML that breaks off, Fremd.fr3 is
    // well formed but names an unknown class, and Skript.fr3 has a valid structure with a script
    // that does not parse.
    Write(root + QStringLiteral("Kaputt.fr3"), "<Report xmlns=\"urn:fotarium:report\" Version=\"1\"><Page");
    Write(root + QStringLiteral("Fremd.fr3"),
          "<Report xmlns=\"urn:fotarium:report\" Version=\"1\"><Page Class=\"TfrxReportPage\" Name=\"P\">"
          "<Band Class=\"TfrxReportTitle\" Name=\"T\"><View Class=\"TUnbekannt\" Name=\"X\"/></Band></Page></Report>");
    Write(root + QStringLiteral("Skript.fr3"),
          "<Report xmlns=\"urn:fotarium:report\" Version=\"1\"><Property Name=\"ScriptText\">begin x := ; end.</Property>"
          "<Page Class=\"TfrxReportPage\" Name=\"P\"><Band Class=\"TfrxReportTitle\" Name=\"T\"/></Page></Report>");
    ASSERT_TRUE(logic->FormActivate());
    for (const char* bad : {"Kaputt.fr3", "Fremd.fr3", "Skript.fr3"}) {
        Pick(QLatin1String(bad));
        // Cleared so that the size check counts only the messages of this click.
        dialogs.Asked.clear();
        dialogs.ExpectMessage(mrOK);
        logic->PreviewClick();
        // An ASSERT, because the next line reads entry 0.
        ASSERT_EQ(dialogs.Asked.size(), 1) << bad;
        const QStringList lines = dialogs.Asked[0].split(u'\n');
        EXPECT_EQ(lines[0], QStringLiteral("message 1 Vorschau kann nicht erzeugt werden")) << bad;
        EXPECT_GE(lines.size(), 2) << bad; // with the reader's or the script's message
        EXPECT_FALSE(logic->Prepared()) << bad;
        EXPECT_EQ(logic->SelectedTemplate(), root + QLatin1String(bad));
    }
    // "Bearbeiten ..." on a refused template gives the reader's message and opens no designer.
    QStringList opened;
    auto previous = SetReportDesignerFactory([&] { return std::make_unique<TRecordingDesigner>(opened); });
    Pick(QStringLiteral("Kaputt.fr3"));
    dialogs.Asked.clear();
    dialogs.ExpectMessage(mrOK);
    logic->EditClick();
    ASSERT_EQ(dialogs.Asked.size(), 1);
    const QStringList lines = dialogs.Asked[0].split(u'\n');
    EXPECT_EQ(lines[0], QStringLiteral("message 1 Fehler beim Starten des Designers"));
    EXPECT_GE(lines.size(), 2);
    EXPECT_TRUE(opened.isEmpty());
    SetReportDesignerFactory(previous);

    Pick(QStringLiteral("Koordinaten.fr3"));
    const int before = previews;
    // Uses the same dialog and output as the refused templates, so a failed load must not leave
    // the report unusable.
    logic->PreviewClick();
    EXPECT_EQ(previews, before + 1);
    EXPECT_TRUE(logic->Prepared());
    EXPECT_GE(output->Report().PreparedPageCount(), 1);
}

TEST_F(ReportDialogTest, OkStoresTheTemplateUnlessTheAlbumIsWriteProtected)
{
    ASSERT_TRUE(logic->FormActivate());
    Pick(QStringLiteral("Koordinaten.fr3"));
    bool readOnly = true;
    // Captures readOnly by reference, so changing the variable below switches the answer without a
    // new callback.
    logic->WarnReadOnly = [&] { return readOnly; };
    // OK still returns true for a protected album: the dialog may close, only the storing is left
    // out.
    EXPECT_TRUE(logic->OkClick());
    EXPECT_TRUE(stored.isEmpty());
    readOnly = false;
    EXPECT_TRUE(logic->OkClick());
    ASSERT_EQ(stored.size(), 1);
    presentation->SetConfig(6, stored[0]);
    // The dialog, the output and the composition all hold on to the album, so they are released
    // before it is closed.
    logic.reset();
    output.Reset();
    presentation.Reset();
    const QString file = albums.Path(QStringLiteral("Dialog.ova"));
    albums.Close(album);
    // Opened again from its file, so the value read below comes from what was saved and not from
    // memory.
    album = albums.Open(file, false);
    ASSERT_TRUE(album);
    presentation = TKitAlbums::Composition(album.Get(), kit.CompositionName);
    EXPECT_EQ(TGeneralConfig::FromText(presentation->GetConfig(6)).TemplateFile, root + QStringLiteral("Koordinaten.fr3"));
    // Needed because the old output was tied to the closed album; this one takes the reopened
    // album and composition.
    MakeOutput();
    ASSERT_TRUE(logic->FormActivate());
    EXPECT_EQ(logic->SelectedTab(), 0);
    EXPECT_EQ(logic->Tabs()[0].Files[logic->SelectedItem()], QStringLiteral("Koordinaten.fr3"));
}

TEST_F(ReportDialogTest, PrintingWithoutAPrinterOrWhenThePrinterFails)
{
    ASSERT_TRUE(logic->FormActivate());
    Pick(QStringLiteral("Koordinaten.fr3"));
    {
        // No queue and no PDF printer: the frame's print dialog says so; nothing is prepared.
        printtest::TScopedPrinters none(false);
        dialogs.ExpectMessage(mrOK);
        TDlgGeneralConfig fresh; // with the frame's own print dialog
        fresh.TemplateRoot = root;
        fresh.SetOutput(output.Get());
        fresh.SelectTemplate(root + QStringLiteral("Koordinaten.fr3"), true);
        fresh.PrintClick();
        EXPECT_EQ(dialogs.Asked.last(), QStringLiteral("message 1 Kein Drucker installiert"));
        // The new dialog shares the fixture's output, so runs would have counted a preparation
        // here.
        EXPECT_EQ(runs, 0);
        fresh.Close();
    }
    {
        // The PDF printer on a file that cannot be made: the print fails after preparing.
        printtest::TScopedPrinters broken(true);
        QTemporaryDir parent;
        // The folders "fehlt/nicht" are never created, so the printer cannot make its file there.
        qputenv(platform::print::PdfPrinterVariable, parent.filePath(QStringLiteral("fehlt/nicht/da.pdf")).toUtf8());
        platform::print::GetPrinter().Reset();
        logic->PrintDialog = [](QString&, int&, bool&) { return true; };
        dialogs.ExpectMessage(mrOK);
        logic->PrintClick();
        EXPECT_TRUE(dialogs.Asked.last().startsWith(QLatin1String("message 1 Fehler beim Drucken")))
            << qPrintable(dialogs.Asked.last());
        // The one preparation shows that this failure comes from the printing itself, while the
        // case above stopped before preparing.
        EXPECT_EQ(runs, 1);
        EXPECT_FALSE(QFile::exists(parent.filePath(QStringLiteral("fehlt/nicht/da.pdf"))));
    }
}

TEST_F(ReportDialogTest, CancelWhilePreparingThePreviewShowsNothing)
{
    ASSERT_TRUE(logic->FormActivate());
    Pick(QStringLiteral("Bildliste.fr3"));
    // The user clicks Cancel in the progress window as soon as it shows.
    int clicked = 0;
    QTimer user;
    // With interval 0 the timer fires each time events are processed, so it gets its turn while
    // PreviewClick is still busy preparing.
    user.setInterval(0);
    // Looks for the window on every tick and clicks only while it is visible and its button
    // enabled. More than one tick may hit it, which is why the check below asks for at least one
    // click.
    QObject::connect(&user, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == u"ProgressForm" && w->isVisible())
                if (auto* cancel = w->findChild<QPushButton*>(QStringLiteral("btnCancel")); cancel && cancel->isEnabled()) {
                    ++clicked;
                    cancel->click();
                }
    });
    user.start();
    logic->PreviewClick();
    // Stopped before the second preview, which would otherwise be cancelled as well.
    user.stop();
    EXPECT_GE(clicked, 1);
    EXPECT_EQ(previews, 0);
    EXPECT_FALSE(logic->Prepared());
    // Pages finished before the cancel are dropped too, so later prints cannot pick up half a
    // report.
    EXPECT_EQ(output->Report().PreparedPageCount(), 0);
    EXPECT_TRUE(dialogs.Asked.isEmpty());
    // Without Cancel the preview comes.
    logic->PreviewClick();
    EXPECT_EQ(previews, 1);
    // The full two pages show that the earlier cancel does not carry over into the next
    // preparation.
    EXPECT_EQ(output->Report().PreparedPageCount(), 2);
}
