// The sound-note dialog and the recording format dialog over the real media layer: a live
// test tone stands for the microphone, a sink that keeps time for the loudspeaker; soxi
// judges the recordings.

#include "app/dialogs/DlgAudioEdit.h"
#include "app/dialogs/DlgAudioFormatRec.h"
#include "app/dialogs/tests/SoundSupport.h"
#include "controls/media/MediaPropertyPage.h"
#include "controls/media/MultimediaLib.h"
#include "controls/media/tests/MediaFakes.h"
#include "platform/rtl/BuildInfo.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <deque>

namespace {

// Records, imports, exports and deletes sound notes through the dialog's logic and chooses
// recording formats, using real media elements on simulated devices. Make builds a logic on a
// definitions file, by default the one beside the program, and on the shared scripted services; a
// test queues the answers to file dialogs there and then calls the logic as the buttons would.
// ChooseFormat goes through the format dialog's logic to set up the recorder before Record.
// Recordings land in the fixture's temporary folder, where their names, number and length are
// checked.
const QString Definitions = platform::buildinfo::BinDir() + QStringLiteral("/dscodecs.dat");

// Answers the file dialogs from a queue and notes in Asked what was requested. The queue has to be
// filled before the call that asks.
class TScriptedAudioServices : public TAudioEditServices {
public:
    QString OpenFile(const QString& Title, const QString&) override
    {
        Asked << Title;
        return Next();
    }
    QString SaveFile(const QString& Title, const QString&, const QString& DefaultExt, const QString& FileName) override
    {
        // Joins title, extension and suggested name with spaces, so one comparison covers the
        // three of them.
        Asked << Title + u' ' + DefaultExt + u' ' + FileName;
        return Next();
    }
    void RecordingSettings(TAudioRecorder*) override { Asked << QStringLiteral("settings"); }
    // An empty queue means the code asked once too often. The failure is recorded without stopping
    // the test, and the caller gets the same answer as from a cancelled dialog.
    QString Next()
    {
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected file dialog";
            return {};
        }
        QString a = answers.front();
        answers.pop_front();
        return a;
    }
    std::deque<QString> answers;
    QStringList Asked;
};

// Gives the length in seconds as soxi -D prints it, or -1 if the tool does not start, fails or
// takes longer than 30 seconds. A length cannot be negative, so -1 makes the comparison with the
// expected time fail.
double SoxiSeconds(const QString& File)
{
    QProcess soxi;
    soxi.start(QStringLiteral("soxi"), {QStringLiteral("-D"), File});
    if (!soxi.waitForFinished(30000) || soxi.exitCode() != 0)
        return -1;
    return soxi.readAllStandardOutput().trimmed().toDouble();
}

// Wraps the given formats in a complete definitions file and returns its path, or an empty one if
// it cannot be opened. The file name is fixed, so a second call for the same folder replaces the
// first file; the tests use a folder of their own for it. The text is flushed when the QFile is
// destroyed on return.
QString WriteDefinitions(const QString& Folder, const QString& Formats)
{
    const QString file = QDir(Folder).filePath(QStringLiteral("dscodecs.dat"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    out.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MultimediaLib><FileFormats>");
    out.write(Formats.toUtf8());
    out.write("</FileFormats></MultimediaLib>\n");
    return file;
}

// The format texts are joined by the tests, and their order in the joined text gives the index:
// after another format this one has index 1.
const char* const WavFormat =
    "<FileFormat Type=\"Audio\" Name=\"WAV\" Description=\"Wave audio\" Extensions=\".wav;.wave\">"
    "<Decoder Name=\"Wave reader\" Moniker=\"wavparse\"/>"
    "<Encoder Name=\"PCM\"><Filter Index=\"1\" Moniker=\"wavenc\" Input=\"sink\" Output=\"src\"/>"
    "<Filter Index=\"2\" Moniker=\"filesink\" Input=\"sink\" Output=\"\"/></Encoder></FileFormat>";
// Its encoder names an element that does not exist, so the format can be read from the definitions
// but not recorded with. The format dialog's test needs it for that.
const char* const WmaFormat =
    "<FileFormat Type=\"Audio\" Name=\"WMA\" Description=\"Windows Media audio\" Extensions=\".wma\">"
    "<Encoder Name=\"WMA 9\"><Filter Index=\"1\" Moniker=\"nosuchwmaencoder\" Input=\"sink\" Output=\"src\"/>"
    "<Filter Index=\"2\" Moniker=\"filesink\" Input=\"sink\" Output=\"\"/></Encoder></FileFormat>";
const char* const OggFormat =
    "<FileFormat Type=\"Audio\" Name=\"OGG\" Description=\"Ogg Vorbis audio\" Extensions=\".ogg\">"
    "<Decoder Name=\"Vorbis decoder\" Moniker=\"vorbisdec\"/>"
    "<Encoder Name=\"Vorbis\"><Filter Index=\"1\" Moniker=\"audioconvert\" Input=\"sink\" Output=\"src\"/>"
    "<Filter Index=\"2\" Moniker=\"vorbisenc quality=0.4\" Input=\"sink\" Output=\"src\"/>"
    "<Filter Index=\"3\" Moniker=\"oggmux\" Input=\"audio_%u\" Output=\"src\"/>"
    "<Filter Index=\"4\" Moniker=\"filesink\" Input=\"sink\" Output=\"\"/></Encoder></FileFormat>";

// Holds what the logic of a test works with: the simulated devices, a temporary folder and the
// scripted services. All three are members, so they outlive every logic a test creates.
class SoundNotesTest : public ::testing::Test {
protected:
    // German writes 44100 as 44.100, the spelling ChooseFormat searches for. The default locale
    // applies to the whole process, so TearDown sets it back for the tests that follow.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
    // BaseName decides the names of the working files, such as IMG_0001.wav, and TempDir the
    // folder they are put in. Both are set before a test records or imports.
    std::unique_ptr<TAudioEditLogic> Make(const QString& Defs = Definitions)
    {
        auto logic = std::make_unique<TAudioEditLogic>(Defs, user);
        logic->BaseName = QStringLiteral("IMG_0001");
        logic->TempDir = temp.path();
        return logic;
    }
    // Chooses the file format by its description, and the 44.1 kHz stereo input when offered.
    bool ChooseFormat(TAudioEditLogic& Logic, const QString& Description)
    {
        TAudioFormatRecLogic dialog(Logic.Recorder());
        dialog.Show();
        // If several devices offer this input the last one wins; if none does, the selection made
        // by Show stays.
        for (int i = 0; i < dialog.DeviceLines().size(); ++i)
            if (dialog.DeviceLines()[i].Text.contains(QStringLiteral("44.100 Hz, 16 Bit, Stereo")))
                dialog.SelectDeviceLine(i);
        // Stays -1 when the description is not listed, as happens with a format that cannot be
        // encoded on this machine; the caller then decides whether that is a failure.
        int line = -1;
        for (int i = 0; i < dialog.FormatLines().size(); ++i)
            if (dialog.FormatLines()[i].Text == Description)
                line = i;
        if (line < 0)
            return false;
        dialog.SelectFormat(line);
        if (!dialog.OkEnabled())
            return false;
        // Ok carries the choice over to the recorder; both returns above leave without calling it.
        dialog.Ok();
        return true;
    }

    mediatest::pm::ScopedDeviceProvider devices{mediatest::ToneAndSilence()};
    QTemporaryDir temp;
    TScriptedAudioServices user;
};

TEST(AudioLength, HoursMinutesAndSeconds)
{
    // 3725 is one hour (3600), two minutes (120) and five seconds. Hours are not limited to two
    // digits: 360000/3600 gives 100.
    const std::pair<int, const char*> cases[] = {
        {3725, "01:02:05"}, {59, "00:00:59"}, {60, "00:01:00"}, {0, "00:00:00"}, {360000, "100:00:00"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(AudioLengthText(seconds), QString::fromLatin1(text)) << seconds;
}

TEST_F(SoundNotesTest, RecordingStartsInMp3ElseInWav)
{
    auto full = Make();
    const TFileFormats& formats = *full->Recorder()->Formats;
    ASSERT_GE(full->Recorder()->FormatIndex, 0);
    EXPECT_EQ(formats.GetFormat(full->Recorder()->FormatIndex)->FormatType, ftMP3);
    QTemporaryDir dir;
    // Ogg is index 0 and WAV index 1. Without MP3 the recorder has to pick WAV, not simply the
    // first format in the file.
    auto noMp3 = Make(WriteDefinitions(dir.path(), QString::fromLatin1(OggFormat) + QString::fromLatin1(WavFormat)));
    ASSERT_EQ(noMp3->Recorder()->Formats->GetCount(), 2);
    EXPECT_EQ(noMp3->Recorder()->FormatIndex, 1);
}

TEST_F(SoundNotesTest, RecordedNotesLastAsLongAsTheRecording)
{
    if (QStandardPaths::findExecutable(QStringLiteral("soxi")).isEmpty())
        GTEST_SKIP() << "soxi (sox) is not installed";
    for (const QString& description : {QStringLiteral("Wave audio"), QStringLiteral("Ogg Vorbis audio")}) {
        SCOPED_TRACE(description.toStdString());
        auto logic = Make();
        if (!ChooseFormat(*logic, description)) {
            // Ogg may be missing on a machine without its encoder and is then passed over; for WAV
            // this assertion fails, because that format has to be there.
            ASSERT_NE(description, QStringLiteral("Wave audio"));
            continue; // not offered here
        }
        logic->Record();
        EXPECT_EQ(logic->FormatText, description);
        EXPECT_TRUE(logic->PauseEnabled());
        EXPECT_FALSE(logic->RecordEnabled());
        // Keeps the event loop running while it waits, which a plain sleep would not do.
        QTest::qWait(2000);
        logic->Stop();
        const QString file = logic->WorkingFile;
        ASSERT_FALSE(file.isEmpty());
        EXPECT_TRUE(file.startsWith(temp.path()));
        EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("IMG_0001")));
        // The tolerance allows for the time that starting and stopping take.
        EXPECT_NEAR(SoxiSeconds(file), 2.0, 0.2);
        // Whole seconds of a recording of about two.
        EXPECT_TRUE(logic->LengthText == QStringLiteral("00:00:02") || logic->LengthText == QStringLiteral("00:00:01"))
            << logic->LengthText.toStdString();
        EXPECT_TRUE(logic->RecordEnabled());
        QFile::remove(file);
    }
}

TEST_F(SoundNotesTest, RecordingAgainReplacesTheWorkingFile)
{
    auto logic = Make();
    ASSERT_TRUE(ChooseFormat(*logic, QStringLiteral("Wave audio")));
    const QString previous = temp.filePath(QStringLiteral("IMG_0001-old.wav"));
    ASSERT_TRUE(WriteSilentWav(previous, 1));
    // Makes an older note under another name the current one, so the test can tell replacing the
    // working file from overwriting a file of the same name.
    logic->WorkingFile = previous;
    logic->Record();
    QTest::qWait(300);
    logic->Stop();
    EXPECT_FALSE(QFileInfo::exists(previous));
    const QString first = logic->WorkingFile;
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("IMG_0001.wav"));
    logic->Record();
    QTest::qWait(300);
    logic->Stop();
    EXPECT_TRUE(QFileInfo::exists(logic->WorkingFile));
    // Three files existed in turn: the old note and two recordings. One may be left, or a replaced
    // note would stay behind in the folder.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files).size(), 1);
}

TEST_F(SoundNotesTest, ImportExportAndDeleteWorkOnTheWorkingFile)
{
    QTemporaryDir outside;
    const QString source = outside.filePath(QStringLiteral("Ansage.wav"));
    ASSERT_TRUE(WriteSilentWav(source, 3));
    auto logic = Make();
    // The form is created before the import and not told about it by the test, so the checks on
    // its fields show that it follows the logic's changes.
    TAudioEditDlg form(*logic);
    user.answers.push_back(source);
    logic->ReadFromFile();
    EXPECT_EQ(user.Asked.last(), QStringLiteral("Open audio recording"));
    // Importing makes a copy under the base name in the temporary folder; the chosen file stays
    // where it was.
    EXPECT_EQ(logic->WorkingFile, temp.filePath(QStringLiteral("IMG_0001.wav")));
    EXPECT_TRUE(QFileInfo::exists(source));
    EXPECT_EQ(logic->FormatText, QStringLiteral("Wave audio"));
    EXPECT_EQ(logic->LengthText, QStringLiteral("00:00:03"));
    EXPECT_EQ(form.txtDauer->text(), QStringLiteral("00:00:03"));
    EXPECT_TRUE(form.tbbDelete->isEnabled());

    const QString exported = outside.filePath(QStringLiteral("Kopie.wav"));
    // The target holds one second and the note three, so equal sizes afterwards mean that the old
    // content was replaced.
    ASSERT_TRUE(WriteSilentWav(exported, 1)); // overwritten
    user.answers.push_back(exported);
    logic->SaveAsFile();
    EXPECT_EQ(user.Asked.last(), QStringLiteral("Save audio recording as .wav IMG_0001.wav"));
    EXPECT_EQ(QFileInfo(exported).size(), QFileInfo(logic->WorkingFile).size());
    user.answers.push_back(QString());
    logic->SaveAsFile(); // cancelled: nothing happens

    // Delete empties WorkingFile, so the path is kept here to look for the file afterwards.
    const QString working = logic->WorkingFile;
    logic->Delete();
    EXPECT_FALSE(QFileInfo::exists(working));
    EXPECT_TRUE(logic->WorkingFile.isEmpty());
    EXPECT_EQ(logic->FormatText, QStringLiteral("-"));
    EXPECT_FALSE(form.tbbPlay->isEnabled());
    EXPECT_FALSE(form.tbbDelete->isEnabled());
}

TEST_F(SoundNotesTest, AnUnplayableFileShowsADash)
{
    const QString broken = temp.filePath(QStringLiteral("kaputt.wav"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kein Klang");
    file.close();
    auto logic = Make();
    // Set before the form is created, as if the picture already had this note. The text in the
    // file is not audio, so the logic has to let go of it.
    logic->WorkingFile = broken;
    TAudioEditDlg form(*logic);
    form.show();
    EXPECT_EQ(form.txtFormat->text(), QStringLiteral("-"));
    EXPECT_EQ(form.txtDauer->text(), QStringLiteral("-"));
    EXPECT_TRUE(logic->WorkingFile.isEmpty());
    EXPECT_FALSE(form.btnConvert->isVisible());
}

TEST_F(SoundNotesTest, TheFormatDialogListsDevicesAndOnlyUsableFormats)
{
    QTemporaryDir dir;
    auto logic = Make(WriteDefinitions(dir.path(), QString::fromLatin1(WmaFormat) + QString::fromLatin1(WavFormat)));
    TAudioFormatRecLogic dialog(logic->Recorder());
    dialog.Show();
    ASSERT_GE(dialog.DeviceLines().size(), 2);
    EXPECT_EQ(dialog.DeviceLines()[0].Text, QStringLiteral("Test tone"));
    // The line naming a device carries 1000, and the indented input format below it carries its
    // own index, starting at 0.
    EXPECT_EQ(dialog.DeviceLines()[0].Object, 1000);
    EXPECT_TRUE(dialog.DeviceLines()[1].Text.startsWith(QStringLiteral("   ")));
    const QRegularExpression formatLine(QStringLiteral("^   [0-9.]+ Hz, [0-9]+ Bit, (Mono|Stereo|\\?)$"));
    EXPECT_TRUE(formatLine.match(dialog.DeviceLines()[1].Text).hasMatch()) << dialog.DeviceLines()[1].Text.toStdString();
    EXPECT_EQ(dialog.DeviceLines()[1].Object, 0);
    EXPECT_EQ(dialog.DeviceIndex(), 1);
    dialog.SelectDeviceLine(0);
    EXPECT_EQ(dialog.DeviceIndex(), 1);
    ASSERT_EQ(dialog.FormatLines().size(), 1);
    EXPECT_EQ(dialog.FormatLines()[0].Text, QStringLiteral("Wave audio"));
    // The unusable format has index 0 in the definitions and is left out of the list. The line
    // therefore has to carry the real index: row 0 stands for format 1, and Ok stores that 1 in
    // the recorder.
    EXPECT_EQ(dialog.FormatLines()[0].Object, 1);
    ASSERT_EQ(dialog.CodecLines().size(), 1);
    EXPECT_EQ(dialog.CodecLines()[0].Text, QStringLiteral("PCM"));
    EXPECT_TRUE(dialog.OkEnabled());
    dialog.Ok();
    EXPECT_EQ(logic->Recorder()->FormatIndex, 1);
    EXPECT_EQ(logic->Recorder()->Formats->GetFormat(1)->CodecIndex, 0);
}

// The device's "Settings" button of the format dialog opens the element's settings page;
// what it changes is what the recording device records with.
TEST_F(SoundNotesTest, TheDeviceSettingsPageChangesTheRecordingDevice)
{
    QTemporaryDir dir;
    auto logic = Make(WriteDefinitions(dir.path(), QString::fromLatin1(WavFormat)));
    TAudioFormatRecLogic format(logic->Recorder());
    TAudioFormatRecDlg dialog(format);
    dialog.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(format.SelectedDevice(), 0);
    // Taken before the page opens and read again at the end, so the comparison shows that the page
    // changes the recorder's own element and not a copy.
    const platform::media::Element device = logic->Recorder()->GetDevices()->GetDevice(0)->GetBaseFilter();
    EXPECT_DOUBLE_EQ(device.PropertyValue(QStringLiteral("freq")).toDouble(), 440.0);
    bool shown = false;
    // The click below does not return while the modal page is open, so the code that works the
    // page is queued first and runs from the page's event loop.
    QTimer::singleShot(0, qApp, [&] {
        auto* page = dynamic_cast<TMediaPropertyPage*>(QApplication::activeModalWidget());
        ASSERT_NE(page, nullptr);
        shown = true;
        EXPECT_EQ(page->windowTitle(), QStringLiteral("Test tone"));
        auto* freq = dynamic_cast<QLineEdit*>(page->Editor(QStringLiteral("freq")));
        ASSERT_NE(freq, nullptr);
        freq->setText(QStringLiteral("880"));
        page->btnOK->click();
    });
    dialog.btnDevice->click();
    // The checks inside the callback would go unnoticed if no page had opened; this flag makes
    // that case fail.
    EXPECT_TRUE(shown);
    EXPECT_DOUBLE_EQ(device.PropertyValue(QStringLiteral("freq")).toDouble(), 880.0);
    EXPECT_FALSE(logic->Recorder()->GetDevices()->GetDevice(0)->GetBaseFilter().IsNull());
    EXPECT_TRUE(dialog.isVisible());
}

} // namespace
