// The commands of the main window and the album window that reach the program's own
// dialogs and parts, each driven in the real windows on a copy of the sample album: album
// preferences, a video opened from its thumbnail, auto tracking on the map, the delete
// dialog's series choices and the series commands, the sound note on a reload, a project's
// maps, the presentation strip after undo and Delete, the category selection dialog's look,
// the tool bar glyphs and the splash's steps. With FOTARIUM_ALBUM_SHOTS naming a folder the
// album window and the category selection dialog are written there for people to look at.

#include "app/ui/MainFormFrame.h"
#include "app/ui/tests/SampleWindowRig.h"

#include "app/core/DBServer.h"
#include "app/core/UserSettings.h"
#include "app/dialogs/DlgAlbumSettings.h"
#include "app/dialogs/DlgDefaultEditor.h"
#include "app/dialogs/DlgDeletePictures.h"
#include "app/maps/dialogs/ConfigMapsDlg.h"
#include "app/ui/AlbumMapWindow.h"
#include "app/ui/AlbumPresentations.h"
#include "app/ui/Preferences.h"
#include "app/ui/Splash.h"
#include "controls/base/XControls.h"
#include "controls/dialogs/DialogHelpers.h"
#include "controls/media/MultimediaLib.h"
#include "controls/media/tests/MediaFakes.h"
#include "controls/skin/NewSkinedControls.h"
#include "controls/skin/SkinData.h"
#include "controls/views/ImageView.h"
#include "controls/views/ThumbView.h"
#include "model/ComponentClients.h"
#include "model/OrvelaLists.h"
#include "model/widgets/CategoryTree.h"
#include "model/widgets/StructureDlg.h"

#include <QDataStream>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QRadioButton>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include <cmath>

using namespace uitest;

namespace {

// Empty when the variable is not set; callers take that as the sign to write no pictures.
QString Shots()
{
    return qEnvironmentVariable("FOTARIUM_ALBUM_SHOTS");
}

// The ids of the album's pictures whose position is known.
std::vector<int> PositionedPictures(IOrvelaDatabase* Album)
{
    // The filter is cleared on a clone and not on the list the album hands out. A picture counts
    // when its latitude is present, and the ids keep the order of First and Next, so front() and
    // back() are the first and last such pictures of the album.
    std::vector<int> ids;
    ComPtr<IOrvelaPictures> all = Album->GetPictures()->Clone(WordFalse);
    all->GetFilter()->Clear();
    for (ComPtr<IOrvelaPicture> p = all->First(); p; p = all->Next())
        if (!p->GetAttribute(QStringLiteral("GPS_Latitude")).IsNull())
            ids.push_back(p->GetId());
    return ids;
}

// A mono 8-bit WAV file of silence, Seconds long.
bool WriteSilence(const QString& FileName, int Seconds)
{
    QFile f(FileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // One byte per sample makes the byte rate equal to the sample rate: 20 seconds give 8000 * 20
    // = 160000 bytes of sound.
    const quint32 rate = 8000, bytes = rate * quint32(Seconds);
    QDataStream out(&f);
    // WAV numbers are little-endian, while QDataStream writes big-endian unless told otherwise.
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size counts what follows its own field: 4 bytes for "WAVE", 24 for the format chunk
    // and 8 for the data chunk's header make 36, plus the samples. For 20 seconds that is 160036.
    out << quint32(36 + bytes);
    out.writeRawData("WAVEfmt ", 8);
    // The format chunk: 16 bytes long, PCM, one channel, samples per second, bytes per second, one
    // byte per frame, 8 bits per sample.
    out << quint32(16) << quint16(1) << quint16(1) << rate << rate << quint16(1) << quint16(8);
    out.writeRawData("data", 4);
    out << bytes;
    // Samples of 8 bits are unsigned in WAV, so silence is the middle value 0x80 and not 0.
    f.write(QByteArray(int(bytes), char(0x80)));
    return f.error() == QFile::NoError;
}

// Runs each test on the rig's album. Changes through ChangeAlbum come before rig.Open(), and
// Focus, Mark and Trigger then act on the open window as a user would. An ASSERT in one of these
// helpers leaves only the helper: the failure is recorded, but the calling test goes on.
class ProgramWiringWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rig.Prepare()); }
    void TearDown() override
    {
        // The window is closed before the check, so a question asked during closing is counted as
        // unexpected too.
        rig.Close();
        EXPECT_TRUE(rig.dialogs.Unexpected.isEmpty()) << rig.dialogs.Unexpected.join(u'\n').toStdString();
    }
    // The sample album, opened alone for Change before the window opens it.
    void ChangeAlbum(const std::function<void(IOrvelaDatabase*)>& Change)
    {
        // If the album cannot be opened, Change does not run and ids captured by it keep their
        // starting value. An ASSERT inside Change returns only from Change, so the album is still
        // closed afterwards.
        QString message;
        ComPtr<IOrvelaDatabase> album =
            GetDBServer()->OpenAlbum(rig.File, false, 0, GetUndo().Get(), GetClient().Get(), message);
        ASSERT_TRUE(album) << qPrintable(message);
        Change(album.Get());
        GetDBServer()->CloseAlbum(album.Get());
    }
    // Focuses the thumbnail of the picture and lets the window follow it.
    // Moves the thumbnail view's focus onto the picture with an arrow key, as the user does,
    // and lets the window follow.
    void Focus(TAlbumForm* Form, int Id)
    {
        TThumbView* view = Form->FThumbView;
        const int index = view->IndexOfId(Id);
        ASSERT_GE(index, 0) << Id;
        // The move starts from a neighbouring picture, so a list with a single entry would not do.
        ASSERT_GE(view->GetCount(), 2);
        view->setFocus();
        // The focus is put beside the target and one key press brings it there. For index 5 it
        // starts at 4 and goes right; index 0 has no left neighbour, so it starts at 1 and goes
        // left.
        view->SetFocusIndex(index > 0 ? index - 1 : 1);
        QTest::keyClick(view, index > 0 ? Qt::Key_Right : Qt::Key_Left);
        ASSERT_EQ(view->FocusIndex(), index);
        // The view reports the move after its short delay.
        const TAlbumFormState& s = Form->Logic().State;
        // The view's own focus is right at once, but commands work on the window's current
        // picture. Returning before that has followed would let the next command act on the
        // picture before.
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.FCurrentPicture && s.FCurrentPicture->GetId() == Id; }, 10000));
        TSampleRig::Settle();
    }
    void Mark(TAlbumForm* Form, const std::vector<int>& Ids)
    {
        // Every item is set, marked or not, so earlier marks do not survive the call. Ids that the
        // view does not list are passed over silently.
        for (int i = 0; i < Form->FThumbView->GetCount(); ++i)
            Form->FThumbView->SetMarked(i, std::find(Ids.begin(), Ids.end(), Form->FThumbView->GetItem(i)->Id) != Ids.end());
        Form->FThumbView->update();
    }
    std::vector<int> Listed(TAlbumForm* Form)
    {
        // A snapshot in the order shown, so all[0] in the tests is the first thumbnail. It does
        // not follow later changes of the list.
        std::vector<int> ids;
        for (int i = 0; i < Form->FThumbView->GetCount(); ++i)
            ids.push_back(Form->FThumbView->GetItem(i)->Id);
        return ids;
    }
    static ComPtr<IOrvelaPicture> Picture(IOrvelaDatabase* Album, int Id)
    {
        // The picture is looked up in the album and not in the window's list, so it is also found
        // while the view leaves it out, such as inside a series or after a deletion. The result is
        // null when no picture has the id; callers that use it directly must know that it exists.
        ComPtr<IOrvelaPictures> all = Album->GetPictures()->Clone(WordFalse);
        all->GetFilter()->Clear();
        all->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
        return all->First();
    }
    void Trigger(TAlbumForm* Form, const char* Name)
    {
        QAction* a = Form->Command(QString::fromLatin1(Name));
        ASSERT_TRUE(a) << Name;
        // The enabled state depends on focus, marks and view mode, so it is brought up to date
        // before it is judged.
        Form->UpdateCommands();
        // A hidden item (Edit > Delete) takes its key only; Qt keeps hidden actions disabled.
        if (a->isVisible()) {
            EXPECT_TRUE(a->isEnabled()) << Name;
        }
        // A hidden action still runs on trigger(), whereas a visible one that is disabled would
        // ignore the call; the check above names that case.
        a->trigger();
        TSampleRig::Settle();
    }

    TSampleRig rig;
};

} // namespace

TEST_F(ProgramWiringWindowTest, AlbumPreferencesChangeTheTitleAndItStaysAfterReopening)
{
    ASSERT_TRUE(rig.Open());
    // The handler plays the user when a dialog of this class comes up, so it has to be registered
    // before the command. Its return value is the dialog's result.
    rig.modals.On(QStringLiteral("TAlbumSettingsDlg"), [](QDialog& Dialog) {
        auto& dlg = static_cast<TAlbumSettingsDlg&>(Dialog);
        dlg.txtCommonTitle->setText(QStringLiteral("Wanderung im Juni"));
        dlg.OkClick();
        return dlg.result();
    });
    rig.main->UpdateCommands();
    ASSERT_TRUE(rig.main->miFilePrefAlbum->isEnabled());
    rig.main->miFilePrefAlbum->trigger();
    TSampleRig::Settle();
    EXPECT_EQ(rig.modals.Shown, QStringList{QStringLiteral("TAlbumSettingsDlg")});
    EXPECT_TRUE(rig.dialogs.Asked.isEmpty()) << rig.dialogs.Asked.join(u'\n').toStdString();
    // Closing and opening again makes the title come from the stored album and not from the
    // objects of the first window.
    rig.Close();

    TAlbumForm* again = rig.Open();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->AlbumDatabase()->GetAttribute(QStringLiteral("Name")).AsString(),
              QStringLiteral("Wanderung im Juni"));
}

TEST_F(ProgramWiringWindowTest, EnterAndADoubleClickOnAVideoStartItsPlayer)
{
    // A player the desktop names for videos, which notes the file it is given.
    const QString notes = rig.dir.filePath(QStringLiteral("played.txt"));
    // A shell script takes the part of the player and appends its first argument to the notes
    // file, one line per start. In both templates below arg() fills only %1; the script's %s and
    // the desktop entry's %f stay as they are.
    const QString player = rig.dir.filePath(QStringLiteral("player.sh"));
    {
        QFile f(player);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(notes).toUtf8());
        f.close();
        // The script is closed before it is made executable and run: Linux refuses to execute a
        // file that is still open for writing.
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        // The per-user folder for desktop entries, below the rig's own home folder, so the user's
        // real entries are not touched.
        const QString apps = QDir(rig.home.path()).filePath(QStringLiteral(".local/share/applications"));
        ASSERT_TRUE(QDir().mkpath(apps));
        QFile entry(apps + QStringLiteral("/testplayer.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Testplayer\nExec=%1 %f\n"
                                   "MimeType=video/x-msvideo;\n")
                        .arg(player)
                        .toUtf8());
    }
    const QString clip = rig.dir.filePath(QStringLiteral("Klamm.avi"));
    {
        QFile f(clip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The length is given because the text holds zero bytes, at which a plain C string would
        // end after "RIFF". The 16 bytes are four for each of "RIFF", the size, "AVI " and "LIST";
        // no real film is needed, as the script only notes the name.
        f.write("RIFF\0\0\0\0AVI LIST", 16);
    }
    int video = 0;
    ChangeAlbum([&](IOrvelaDatabase* Album) {
        ComPtr<IOrvelaPicture> p = Album->GetPictures()->Add(picVideo);
        p->SetImage(clip, QString(), WordTrue, WordFalse);
        p->SetAttribute(QStringLiteral("Title"), Variant(QStringLiteral("Film der Klamm")));
        // The first place also puts the thumbnail in the top row, which the double click below
        // relies on.
        p->SetAttribute(QStringLiteral("Date"), Variant::FromDate(40000.5)); // listed first
        video = p->GetId();
    });
    TAlbumForm* form = rig.Open();
    ASSERT_TRUE(form);
    // If the desktop entry was not found, the dialog is rejected, so the test fails at its checks
    // below and does not hang in an open dialog.
    rig.modals.On(QStringLiteral("TDefaultEditorDlg"), [](QDialog& Dialog) {
        auto& dlg = static_cast<TDefaultEditorDlg&>(Dialog);
        const QList<QTreeWidgetItem*> found =
            dlg.tvProgs->findItems(QStringLiteral("Testplayer"), Qt::MatchRecursive | Qt::MatchContains);
        if (found.isEmpty())
            return int(QDialog::Rejected);
        dlg.tvProgs->setCurrentItem(found.first());
        dlg.btnOk->click();
        return dlg.result();
    });
    Focus(form, video);
    // The album is asked for the name it keeps for the video; the test does not assume that it is
    // still Klamm.avi.
    const QString stored = QFileInfo(Picture(form->AlbumDatabase(), video)->GetImageFileNoPrompt()).fileName();

    QTest::keyClick(form->FThumbView, Qt::Key_Return);
    TSampleRig::Settle();
    EXPECT_EQ(rig.modals.Shown, QStringList{QStringLiteral("TDefaultEditorDlg")}) << "the player is chosen once";
    // The second time the chosen player starts at once, from a double click on the thumbnail.
    const int index = form->FThumbView->IndexOfId(video);
    ASSERT_LT(index, form->FThumbView->Columns()) << "in the first row";
    // Row 0 is fixed here, so the index can serve as the column only while it is below the number
    // of columns.
    const QRect cell = form->FThumbView->CellRect(index, 0);
    QTest::mouseDClick(form->FThumbView, Qt::LeftButton, Qt::NoModifier, cell.center());
    TSampleRig::Settle();
    // Still the one dialog from before: the second start used the player already chosen.
    EXPECT_EQ(rig.modals.Shown.size(), 1);

    QFile played(notes);
    ASSERT_TRUE(played.open(QIODevice::ReadOnly)) << "the player never started";
    const QStringList lines = QString::fromUtf8(played.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // One line for the Enter key and one for the double click. Only the file names are compared,
    // so the folder from which the video is played does not matter.
    ASSERT_EQ(lines.size(), 2) << lines.join(u'|').toStdString();
    for (const QString& line : lines)
        EXPECT_EQ(QFileInfo(line).fileName(), stored);
}

TEST_F(ProgramWiringWindowTest, AutoTrackingMovesTheMapToTheSelectedPicture)
{
    TAlbumForm* form = rig.Open();
    ASSERT_TRUE(form);
    ASSERT_TRUE(form->FMapControl && form->FMapControl->Control());
    IKorMapControl* map = form->FMapControl->GetControlInterface();
    // The map may appear some time after the window, and the positions below mean nothing until it
    // is there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return map->MapCount() > 0; }, 10000)) << "the hiking map is shown";
    const std::vector<int> positioned = PositionedPictures(form->AlbumDatabase());
    ASSERT_GE(positioned.size(), 2u);

    // The menu item switches the option over, so the bit is cleared first; whatever the settings
    // held, the command then turns it on.
    GetUserSettings()->SetMapOptions(GetUserSettings()->GetMapOptions() & ~FlagBit(2));
    Trigger(form, "miViewMapAutoTracking");
    ASSERT_TRUE(HasFlag(GetUserSettings()->GetMapOptions(), 2)) << "auto tracking is on";
    ComPtr<IOrvelaPicture> target = Picture(form->AlbumDatabase(), positioned.back());
    const double lat = target->GetAttribute(QStringLiteral("GPS_Latitude")).AsDouble();
    const double lon = target->GetAttribute(QStringLiteral("GPS_Longitude")).AsDouble();
    const QSize size = form->FMapControlWidget->size();
    // The map shows a part far from the picture: the picture lies outside it.
    form->FMapControl->MoveTo(lat + 0.5, lon + 0.5, true);
    // WGS84PosToPixel returns its result in x and y, measured in the map control. A value below 0
    // or beyond the control's size is outside the part shown.
    double x = 0, y = 0;
    form->FMapControl->WGS84PosToPixel(lat, lon, x, y);
    // Without this condition the test could pass with a map that did not have to move.
    ASSERT_TRUE(x < 0 || y < 0 || x > size.width() || y > size.height()) << x << " " << y;

    Focus(form, target->GetId());
    form->FMapControl->WGS84PosToPixel(lat, lon, x, y);
    // The map is centred on the picture. Two pixels are allowed for rounding: in a control 400
    // wide, x may lie between 198 and 202.
    EXPECT_NEAR(x, size.width() / 2.0, 2.0);
    EXPECT_NEAR(y, size.height() / 2.0, 2.0);

    // A picture inside the shown part leaves the map where it is.
    ComPtr<IOrvelaPicture> near = Picture(form->AlbumDatabase(), positioned.front());
    double nx = 0, ny = 0;
    form->FMapControl->WGS84PosToPixel(near->GetAttribute(QStringLiteral("GPS_Latitude")).AsDouble(),
                                       near->GetAttribute(QStringLiteral("GPS_Longitude")).AsDouble(), nx, ny);
    // This part runs only if the first positioned picture happens to be in view. The position
    // measured afterwards is that of the earlier target: it is still in the middle only if the map
    // stayed where it was.
    if (nx >= 0 && ny >= 0 && nx <= size.width() && ny <= size.height()) {
        Focus(form, near->GetId());
        form->FMapControl->WGS84PosToPixel(lat, lon, x, y);
        EXPECT_NEAR(x, size.width() / 2.0, 2.0);
    }
}

TEST_F(ProgramWiringWindowTest, SeriesAreGroupedBrokenUpAndLeftThroughTheDeleteDialogAndTheirCommands)
{
    // Confirmation is switched on because the delete dialog, where the series choices are, is what
    // this test drives.
    GetUserSettings()->SetConfirmations(GetUserSettings()->GetConfirmations() | FlagBit(cfDeletePictures));
    GetUserSettings()->SetViewOpts(GetUserSettings()->GetViewOpts() | FlagBit(27)); // "Serial images"
    TAlbumForm* form = rig.Open();
    ASSERT_TRUE(form);
    IOrvelaDatabase* album = form->AlbumDatabase();
    // The ids are taken before any grouping, while all the pictures are listed singly, and serve
    // for the whole test.
    const std::vector<int> all = Listed(form);
    ASSERT_GE(all.size(), 6u);
    const std::vector<int> members{all[0], all[1], all[2]};
    // A parent id of 0 means that the picture is in no series. The lookup is used directly, so the
    // id must belong to a picture that still exists.
    auto seriesOf = [&](int Id) { return Picture(album, Id)->GetParentId(); };

    // "Group pictures": three pictures become one series, which is focused.
    Mark(form, members);
    Focus(form, members[0]);
    // Marked again after the arrow key, so the command finds exactly these three marked, whatever
    // the key press did to the marks.
    Mark(form, members);
    Trigger(form, "miPicSeriesAddPics");
    const int series = seriesOf(members[0]);
    ASSERT_GT(series, 0);
    for (int id : members)
        EXPECT_EQ(seriesOf(id), series);
    // The series is itself a picture of the album, of type picMulti, and its members point to it
    // through their parent id. In the view it takes the place of its members.
    EXPECT_EQ(Picture(album, series)->GetPicType(), picMulti);
    EXPECT_GE(form->FThumbView->IndexOfId(series), 0);
    EXPECT_LT(form->FThumbView->IndexOfId(members[1]), 0) << "the members are in the series";

    // Shift+Delete on the series offers "Delete series": the series goes, its pictures stay.
    rig.modals.On(QStringLiteral("TDeletePicturesDlg"), [](QDialog& Dialog) {
        auto& dlg = static_cast<TDeletePicturesDlg&>(Dialog);
        // The same radio button serves both cases of this test and changes its text: on a series
        // picture it removes the series, and inside an open series it takes the picture out.
        EXPECT_TRUE(dlg.rbDeleteSerie->isVisible());
        EXPECT_EQ(dlg.rbDeleteSerie->text(), QStringLiteral("Delete series"));
        dlg.rbDeleteSerie->setChecked(true);
        dlg.btnOK->click();
        return dlg.result();
    });
    Focus(form, series);
    Mark(form, {series});
    // The key goes to the thumbnail view itself, so the way from the keyboard to the dialog is
    // tested as well.
    QTest::keyClick(form->FThumbView, Qt::Key_Delete, Qt::ShiftModifier);
    TSampleRig::Settle();
    EXPECT_EQ(rig.modals.Shown, QStringList{QStringLiteral("TDeletePicturesDlg")});
    EXPECT_FALSE(Picture(album, series)) << "the series picture is gone";
    // Deleting the series must not touch its pictures: each still exists, has no parent, is not in
    // the recycle bin and is listed singly again.
    for (int id : members) {
        ComPtr<IOrvelaPicture> p = Picture(album, id);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->GetParentId(), 0);
        EXPECT_FALSE(IsTrue(p->IsDeleted()));
        EXPECT_GE(form->FThumbView->IndexOfId(id), 0);
    }

    // Again a series, opened: Shift+Delete on a member offers "Remove picture from series".
    Mark(form, members);
    Trigger(form, "miPicSeriesAddPics");
    // The id is read again, since the first series no longer exists.
    const int second = seriesOf(members[0]);
    ASSERT_GT(second, 0);
    Focus(form, second);
    Trigger(form, "miPicSeriesOpen");
    ASSERT_EQ(form->Logic().State.FOpenSeriesId, second);
    // Registered anew for the same dialog, because the series is now open and another text is
    // expected.
    rig.modals.On(QStringLiteral("TDeletePicturesDlg"), [](QDialog& Dialog) {
        auto& dlg = static_cast<TDeletePicturesDlg&>(Dialog);
        EXPECT_EQ(dlg.rbDeleteSerie->text(), QStringLiteral("Remove picture from series"));
        dlg.rbDeleteSerie->setChecked(true);
        dlg.btnOK->click();
        return dlg.result();
    });
    Focus(form, members[2]);
    Mark(form, {members[2]});
    QTest::keyClick(form->FThumbView, Qt::Key_Delete, Qt::ShiftModifier);
    TSampleRig::Settle();
    EXPECT_EQ(seriesOf(members[2]), 0) << "detached";
    EXPECT_FALSE(IsTrue(Picture(album, members[2])->IsDeleted()));
    // Two of the three members remain, and that is enough for the series to go on and stay open.
    EXPECT_EQ(seriesOf(members[0]), second);
    EXPECT_EQ(seriesOf(members[1]), second);
    EXPECT_LT(form->FThumbView->IndexOfId(members[2]), 0) << "the open series lists its members only";

    // "Make Default": the focused member stands for the series.
    ASSERT_EQ(form->Logic().State.FOpenSeriesId, second);
    Focus(form, members[1]);
    Mark(form, {members[1]});
    Trigger(form, "miPicSeriesDefault");
    // The series keeps the id of the member that stands for it; the member's own parent id is not
    // affected.
    EXPECT_EQ(Picture(album, second)->GetDefaultChildId(), members[1]);

    // "Remove pictures from series" of the menu with the last members: the series goes too.
    Mark(form, {members[0], members[1]});
    Trigger(form, "miPicSeriesRemovePics");
    // A series without members is not kept. The window must leave it at the same moment, or it
    // would go on listing a series that no longer exists.
    EXPECT_EQ(form->Logic().State.FOpenSeriesId, 0);
    EXPECT_FALSE(Picture(album, second));
    EXPECT_EQ(seriesOf(members[0]), 0);
    EXPECT_EQ(seriesOf(members[1]), 0);

    // Each change is one undo step: undoing the last brings the series back.
    Trigger(form, "miEditUndo");
    // One undo restores the parent ids as well as the series picture, as the whole removal was a
    // single step.
    EXPECT_GT(seriesOf(members[0]), 0);
}

TEST_F(ProgramWiringWindowTest, ASoundNoteStopsWhenTheListIsReloaded)
{
    mediatest::pm::ScopedDeviceProvider devices{mediatest::ToneAndSilence()};
    const QString wav = rig.dir.filePath(QStringLiteral("note.wav"));
    // Twenty seconds is well beyond the 5 seconds the test waits for the start, so the note is
    // still playing at the refresh and cannot have ended by itself.
    ASSERT_TRUE(WriteSilence(wav, 20));
    int noted = 0;
    ChangeAlbum([&](IOrvelaDatabase* Album) {
        ComPtr<IOrvelaPictures> all = Album->GetPictures()->Clone(WordFalse);
        all->GetFilter()->Clear();
        ComPtr<IOrvelaPicture> p = all->First();
        p->SetAudio(wav);
        noted = p->GetId();
    });
    TAlbumForm* form = rig.Open();
    ASSERT_TRUE(form);
    Focus(form, noted);
    // The button is found by its object name and clicked, so its connection to the player is
    // tested too.
    auto* play = form->findChild<QAbstractButton*>(QStringLiteral("tbbPicSoundPlay"));
    ASSERT_TRUE(play);
    form->UpdateCommands();
    ASSERT_TRUE(play->isEnabled());
    play->click();
    TAudioPlayer* player = rig.main->AudioPlayer();
    // Both conditions are needed: the player has to be active and its state running. Otherwise the
    // checks after the refresh would hold for a note that never began.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->GetActive() && player->GetState() == gsRunning; }, 5000))
        << "the note plays";

    // "Refresh" lists the pictures again: the note stops.
    Trigger(form, "miViewActualize");
    EXPECT_NE(player->GetState(), gsRunning);
    EXPECT_FALSE(player->GetActive());
}

TEST_F(ProgramWiringWindowTest, AProjectsMapsOpenTheMapOrganisationOnThatProject)
{
    // Both ids stay 0 if the change below stops early, and the checks on the dialog then fail.
    int project = 0, map = 0;
    ChangeAlbum([&](IOrvelaDatabase* Album) {
        Album->SetOption(QStringLiteral("UseProjects"), Variant(true));
        ComPtr<IOrvelaMaps> maps = Album->GetMaps()->Clone(WordFalse);
        maps->GetFilter()->Clear();
        ComPtr<IOrvelaMap> hiking = maps->First();
        ASSERT_TRUE(hiking);
        map = hiking->GetId();
        // The changes to the map's option, and below to the project's list of maps, are each made
        // between Lock and Unlock.
        hiking->Lock();
        hiking->SetOption(QStringLiteral("PrivateUse"), Variant(true));
        hiking->Unlock();
        ComPtr<IOrvelaProject> p = Album->GetProjects()->AddNamed(QStringLiteral("Wanderkarte"));
        p->Lock();
        p->GetMapIds()->Add(map);
        p->Unlock();
        project = p->GetId();
        // The pictures belong to the project, so that the project's map shows them.
        ComPtr<TOrvelaIntList> ids = TOrvelaIntList::Create();
        ComPtr<IOrvelaPictures> all = Album->GetPictures()->Clone(WordFalse);
        all->GetFilter()->Clear();
        for (ComPtr<IOrvelaPicture> pic = all->First(); pic; pic = all->Next())
            ids->Add(pic->GetId());
        // All pictures are moved in one call with a list of their ids.
        Album->GetPictures()->SetProjectBatch(ids.Get(), project);
    });
    TAlbumForm* form = rig.Open();
    ASSERT_TRUE(form);
    form->ShowCategoryPage(3);
    QTreeWidgetItem* node = LocateProjectTreeNode(form->trvOrganizeProjects, form->AlbumDatabase(), project);
    ASSERT_TRUE(node);
    // A silent selection does not announce itself, so the tree's change handler is called by hand
    // in the next step. Without it the window would not follow the project.
    form->trvOrganizeProjects->SelectNodeSilently(node);
    form->Logic().CategoryTrees.TreeChange(form->trvOrganizeProjects);
    TSampleRig::Settle();
    // Taken before the dialog opens, to be compared with the entry that the dialog regards as
    // current.
    ComPtr<IMapEntry> shown(form->MapWindow().Display.MapEntry());

    int listed = 0;
    bool selected = false;
    ComPtr<IMapEntry> current;
    int projectId = -1;
    // The dialog lives only while it is shown, so the handler copies what it finds and the test
    // judges it afterwards. The start values, such as -1 for the project, fail the checks if the
    // handler is never called.
    rig.modals.On(QStringLiteral("TConfigMapsDlg"), [&](QDialog& Dialog) {
        auto& dlg = static_cast<TConfigMapsDlg&>(Dialog);
        projectId = dlg.logic.ProjectId;
        current = dlg.logic.CurrentEntry;
        QTreeWidgetItem* at = dlg.trvMaps->currentItem();
        const TCategoryNodeData* data = at ? CategoryNodeData(at) : nullptr;
        selected = data && data->Kind == 3 && data->NodeType == 2 && data->ObjectId == projectId;
        // Only direct children of the selected node are counted, and only those with this map's
        // id. The same map listed elsewhere in the tree does not count.
        for (int i = 0; at && i < at->childCount(); ++i)
            if (const TCategoryNodeData* c = CategoryNodeData(at->child(i)); c && c->Kind == 6 && c->ObjectId == map)
                ++listed;
        return int(QDialog::Accepted);
    });
    // What a right click on the node does: the tree remembers it, the menu is made ready.
    form->Logic().CategoryTrees.ContextPopup(node);
    QMenu* popup = form->PrepareOrganizePopup(node);
    ASSERT_TRUE(popup);
    QAction* maps = form->Command(QStringLiteral("mipOrgProjectMaps"));
    ASSERT_TRUE(maps && maps->isVisible() && maps->isEnabled());
    maps->trigger();
    TSampleRig::Settle();
    EXPECT_EQ(rig.modals.Shown, QStringList{QStringLiteral("TConfigMapsDlg")}) << rig.dialogs.Asked.join(u'\n').toStdString();
    EXPECT_EQ(projectId, project);
    EXPECT_TRUE(selected) << "the project is selected";
    EXPECT_EQ(listed, 1) << "the project's map is listed below it";
    // The pointers are compared, so it has to be the very same entry and not a second one made
    // from the same map.
    EXPECT_TRUE(current && current.Get() == shown.Get()) << "the map the window shows is the current one";
    for (const QString& asked : rig.dialogs.Asked)
        EXPECT_FALSE(asked.contains(QStringLiteral("not available"))) << asked.toStdString();
}

TEST_F(ProgramWiringWindowTest, UndoAndDeleteKeepThePresentationStripAndMenusInStep)
{
    TAlbumForm* form = rig.Open();
    ASSERT_TRUE(form);
    // A reference, because FPresentation is replaced during the test: after the last undo it is
    // another presentation. Each check therefore reads it afresh.
    TAlbumPresentations& presentations = form->Logic().Presentations;
    TThumbView* strip = form->FPresentationView;
    const std::vector<int> all = Listed(form);
    ASSERT_GE(all.size(), 4u);
    Focus(form, all[0]);
    Mark(form, {all[0], all[1], all[2], all[3]});
    Trigger(form, "miPresAddPic");
    ASSERT_TRUE(presentations.FPresentation);
    EXPECT_EQ(presentations.FPresentation->GetItemCount(), 4);
    EXPECT_EQ(strip->GetCount(), 4);

    // A picture moved to the recycle bin leaves the strip; undoing it fills the strip again.
    GetUserSettings()->SetConfirmations(GetUserSettings()->GetConfirmations() & ~FlagBit(cfDeletePictures));
    Focus(form, all[1]);
    Mark(form, {all[1]});
    Trigger(form, "miPicDelete");
    EXPECT_TRUE(IsTrue(Picture(form->AlbumDatabase(), all[1])->IsDeleted()));
    // The strip has to follow both the deletion and its undoing: from 4 items to 3 and back to 4.
    EXPECT_EQ(strip->GetCount(), 3);
    Trigger(form, "miEditUndo");
    EXPECT_FALSE(IsTrue(Picture(form->AlbumDatabase(), all[1])->IsDeleted()));
    EXPECT_EQ(strip->GetCount(), 4);

    // Edit > Delete with the strip active deletes its focused item.
    QApplication::setActiveWindow(rig.main.get());
    // A widget has the focus only in the active window, so the main window is activated first.
    // Edit > Delete then finds the strip, and not the thumbnails, as its target.
    strip->setFocus();
    strip->SetFocusIndex(0);
    TSampleRig::Settle();
    ASSERT_TRUE(strip->hasFocus());
    Trigger(form, "miEditDelete");
    EXPECT_EQ(strip->GetCount(), 3);
    // The item must leave the presentation as well as the strip that shows it.
    EXPECT_EQ(presentations.FPresentation->GetItemCount(), 3);

    // Saved under a name, the presentation is in the menus; undoing that takes it out of
    // them and the window back to the default presentation.
    QAction* select = form->Command(QStringLiteral("miPresSelect"));
    ASSERT_TRUE(select && select->menu());
    // The names are read from the menu at each call, so the same check serves before and after the
    // undo.
    auto entries = [&] {
        QStringList names;
        for (QAction* a : select->menu()->actions())
            if (!a->isSeparator())
                names << a->text();
        return names;
    };
    // The answer to the name question is laid ready before the command, which asks for it while it
    // runs.
    rig.dialogs.ExpectInput(true, QStringLiteral("Ausflug"));
    const int undoBefore = GetUndo()->GetUndoCount(form->AlbumDatabase()->GetIdentifier());
    Trigger(form, "miPresSave");
    // Naming and saving together may add only one step; with more, the single undo below would
    // leave the work half undone.
    EXPECT_EQ(GetUndo()->GetUndoCount(form->AlbumDatabase()->GetIdentifier()), undoBefore + 1) << "one step";
    EXPECT_EQ(presentations.FPresentation->GetAttribute(QStringLiteral("Name")).AsString(), QStringLiteral("Ausflug"));
    EXPECT_TRUE(entries().contains(QStringLiteral("Ausflug"))) << entries().join(u'|').toStdString();
    EXPECT_EQ(strip->GetCount(), 3);
    Trigger(form, "miEditUndo");
    EXPECT_FALSE(entries().contains(QStringLiteral("Ausflug"))) << entries().join(u'|').toStdString();
    ASSERT_TRUE(presentations.FPresentation);
    EXPECT_TRUE(IsTrue(presentations.FPresentation->IsDefaultEntry()));
    // The strip is compared with the presentation now current and not with a fixed number, since
    // the saved one is no longer shown.
    EXPECT_EQ(strip->GetCount(), presentations.FPresentation->GetItemCount());
}

TEST_F(ProgramWiringWindowTest, TheCategoryDialogOpensSkinnedWithTreeIconsAndTheToolBarsShowGlyphs)
{
    int project = 0;
    ChangeAlbum([&](IOrvelaDatabase* Album) {
        Album->SetOption(QStringLiteral("UseProjects"), Variant(true));
        project = Album->GetProjects()->AddNamed(QStringLiteral("Wanderkarte"))->GetId();
    });
    TAlbumForm* form = rig.Open();
    ASSERT_TRUE(form);
    if (const QString dir = Shots(); !dir.isEmpty()) {
        EXPECT_TRUE(rig.main->grab().save(QDir(dir).filePath(QStringLiteral("album-window-glyphs.png"))));
    }
    // The picture and map tool bars: glyphs of the main window's icons, no captions.
    for (const char* name : {"tbbViewPicThumbs", "tbbViewPicSingle", "tbbViewPicFullscreen", "tbbViewPicThumbsize",
                             "tbbViewPicSort", "tbbViewMapZoomIn", "tbbViewMapAutoTracking", "tbbMapPicsShow"}) {
        // The buttons are looked up by object name and type, so one that was renamed or is of
        // another class fails here under its name.
        auto* b = form->findChild<TXspSkinSpeedButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(b) << name;
        EXPECT_TRUE(b->FullCaption().isEmpty()) << name;
        EXPECT_FALSE(b->toolTip().isEmpty()) << name;
        ASSERT_TRUE(b->ButtonImages) << name;
        EXPECT_TRUE(b->ButtonImages == rig.main->ilIcons16 || b->ButtonImages == rig.main->ilIcons32) << name;
        // The index has to lie inside the list: with 50 icons, 0 to 49 are valid, while -1 or 50
        // would have no glyph to show.
        EXPECT_GE(b->ImageIndex, 0) << name;
        EXPECT_LT(b->ImageIndex, b->ButtonImages->Count()) << name;
    }

    // The category selection dialog of two of its callers: the program's skin, the icons.
    int opened = 0;
    // One handler serves both callers and counts them in opened. It rejects the dialog each time,
    // so no category is chosen and the second call starts from an unchanged album.
    rig.modals.On(QStringLiteral("TStructureDlg"), [&](QDialog& Dialog) {
        auto& dlg = static_cast<TStructureDlg&>(Dialog);
        ++opened;
        EXPECT_EQ(dlg.dskSkinData->SkinName(), rig.main->SkinData()->SkinName());
        EXPECT_FALSE(dlg.dskSkinData->SkinName().isEmpty());
        EXPECT_EQ(dlg.trvCategories->Images(), rig.main->ilIcons16);
        // Not every node needs an icon, but at least one must have an index that is valid in the
        // main window's list.
        int withIcon = 0;
        for (QTreeWidgetItemIterator it(dlg.trvCategories); *it; ++it)
            if (const TCategoryNodeData* data = CategoryNodeData(*it);
                data && data->ImageIndex >= 0 && data->ImageIndex < rig.main->ilIcons16->Count())
                ++withIcon;
        EXPECT_GT(withIcon, 0) << "the tree's nodes show icons";
        // Only the first of the two dialogs is written, so the second does not overwrite its
        // picture.
        if (const QString dir = Shots(); !dir.isEmpty() && opened == 1) {
            dlg.adjustSize();
            QApplication::processEvents();
            EXPECT_TRUE(dlg.grab().save(QDir(dir).filePath(QStringLiteral("category-dialog.png"))));
        }
        return int(QDialog::Rejected);
    });
    // The first caller is the button at the category panel; the second, further down, is the
    // picture filter, called with a project selected.
    form->tbbOrganizeSelectItem->click();
    TSampleRig::Settle();
    form->ShowCategoryPage(3);
    QTreeWidgetItem* node = LocateProjectTreeNode(form->trvOrganizeProjects, form->AlbumDatabase(), project);
    ASSERT_TRUE(node);
    form->trvOrganizeProjects->SelectNodeSilently(node);
    form->Logic().CategoryTrees.TreeChange(form->trvOrganizeProjects);
    TSampleRig::Settle();
    Trigger(form, "miViewPicFilter");
    EXPECT_EQ(opened, 2) << rig.dialogs.Asked.join(u'\n').toStdString();
    EXPECT_EQ(rig.modals.Shown, (QStringList{QStringLiteral("TStructureDlg"), QStringLiteral("TStructureDlg")}));
}

TEST_F(ProgramWiringWindowTest, TheSplashNamesTheGlobalMapsAndTheLastAlbumWhileTheyLoad)
{
    TUserSettings* settings = GetUserSettings();
    // The settings are prepared before the window is made, as its start reads which maps and
    // albums to load. The rig's own window is not opened in this test.
    settings->SetProgOptions(settings->GetProgOptions() | FlagBit(1)); // open the last album
    settings->SetOpened({rig.File});
    settings->SetStandardMaps({rig.dir.filePath(QStringLiteral("Weltkarte.kor"))});
    QStringList steps;
    // Notes the text on the splash at the moment of the call, and nothing once the splash is gone.
    auto step = [&steps] {
        if (TSplashForm* splash = SplashForm())
            steps << splash->lblStep->text();
    };
    // Takes the place of loading a map from a file, so Weltkarte.kor need not exist. The null
    // result means that no map was made; only the moment of the call is of interest.
    GlobalCreators().MapEntryFromFile = [step](const QString&, IMapController*) -> ComPtr<IMapEntry> {
        step();
        return nullptr;
    };
    auto main = std::make_unique<TMainForm>(QStringList());
    // Qt sends this signal with a null window when no sub-window is active any more. Only a real
    // activation marks the point at which the last album has its window.
    QObject::connect(main->mdiClient, &QMdiArea::subWindowActivated, main.get(), [step](QMdiSubWindow* W) {
        if (W)
            step();
    });
    // The splash has to be there before the window is shown and starts to load, or the steps would
    // find no text to note.
    ShowSplash(main.get());
    main->show();
    TSampleRig::Settle();
    EndSplash();
    EXPECT_EQ(main->AlbumForms().size(), 1);
    // Exactly two entries in this order: the maps come before the album, and each text was already
    // on the splash while its part was loading.
    EXPECT_EQ(steps, (QStringList{QStringLiteral("Loading global maps..."), QStringLiteral("Loading last photoalbum...")}));
    main->close();
}

TEST_F(ProgramWiringWindowTest, ACopySavedOfThePictureShownFullScreenLeavesTheViewOnALiveImage)
{
    TAlbumForm* form = rig.Open();
    ASSERT_TRUE(form);
    const std::vector<int> all = Listed(form);
    Focus(form, all[3]);
    form->SetViewMode(vmFullScreenPicture);
    TSampleRig::Settle();
    Trigger(form, "miViewPicOriginal"); // the picture as it is, unfitted
    const TAlbumFormState& s = form->Logic().State;
    // The cache is asked with the picture's id as a 32-bit integer; this is the fourth picture
    // listed, which was focused above.
    const Variant key{int32_t(all[3])};
    // Twice, because the second copy starts from an image that the first one has already
    // refreshed.
    for (int i = 0; i < 2; ++i) {
        const QString copy = rig.dir.filePath(QStringLiteral("Kopie%1.jpg").arg(i));
        rig.dialogs.ExpectSaveFile(copy);
        Trigger(form, "miPicSaveAs");
        EXPECT_TRUE(QFileInfo::exists(copy));
        // The window refreshed the picture's cached images: the view shows the new one.
        ASSERT_TRUE(s.FCurrentPicture);
        // Asks the cache for the image it now holds. UnlockObject belongs to this call and
        // releases the image again, so the test leaves no lock behind.
        TObject* shown = s.FObjectLoader->GetObject(s.FCurrentPictureClass, key, true);
        ASSERT_TRUE(shown);
        s.FObjectLoader->UnlockObject(s.FCurrentPictureClass, key);
        // The view must show the same object as the cache, not merely an equal picture. An object
        // of another kind would give null in the cast and fail as well.
        EXPECT_EQ(form->FImageView->Graphic(), dynamic_cast<TKorGraphic*>(shown));
        // Painting happens at once and not at some later event, so a view that still pointed to a
        // released image would fail inside this test.
        form->FImageView->repaint();
    }
}

TEST_F(ProgramWiringWindowTest, PrintSelectedAreaPrintsTheMapAsTheWindowShowsIt)
{
    TAlbumForm* form = rig.Open();
    ASSERT_TRUE(form);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->FMapControl->GetControlInterface()->MapCount() > 0; }, 10000));
    // Declined, nothing is printed.
    rig.dialogs.ExpectPrinterProperties(false);
    Trigger(form, "miMapPrint");
    // No file after the refusal also shows that the file found further down comes from the second
    // command.
    EXPECT_FALSE(QFileInfo::exists(rig.PdfFile()));
    rig.dialogs.ExpectPrinterProperties(true);
    Trigger(form, "miMapPrint");
    ASSERT_TRUE(QFileInfo::exists(rig.PdfFile()));
    EXPECT_TRUE(rig.dialogs.Finished());
    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    // The tools that look into the PDF are optional: without pdfinfo the test counts as skipped,
    // and without pdftoppm it ends after the page count.
    if (pdfinfo.isEmpty())
        GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
    QProcess info;
    info.start(pdfinfo, {rig.PdfFile()});
    ASSERT_TRUE(info.waitForFinished(20000));
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << text.toStdString();
    // The page shows the map, not an empty sheet.
    const QString toppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (toppm.isEmpty())
        return;
    QProcess render;
    // A coarse picture is enough to judge colour and keeps the pixel loop short: at 20 dots per
    // inch an A4 page has about 165 by 234 pixels. With -singlefile the name is page.png, without
    // a page number.
    render.start(toppm, {QStringLiteral("-r"), QStringLiteral("20"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                         rig.PdfFile(), rig.dir.filePath(QStringLiteral("page"))});
    ASSERT_TRUE(render.waitForFinished(20000));
    const QImage page(rig.dir.filePath(QStringLiteral("page.png")));
    ASSERT_FALSE(page.isNull());
    if (const QString dir = Shots(); !dir.isEmpty())
        page.save(QDir(dir).filePath(QStringLiteral("map-print-page.png")));
    // White, grey and black have a saturation of 0, so paper and plain text do not count. More
    // than a twentieth of the page has to be coloured: of 165 * 234 = 38610 pixels, more than
    // 1930.
    int coloured = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (QColor(page.pixel(x, y)).saturation() > 40)
                ++coloured;
    EXPECT_GT(coloured, page.width() * page.height() / 20) << "the map's colours are on the page";
}

TEST_F(ProgramWiringWindowTest, PreferencesPickInTheSkinnedDialogsAndTheirHelpShowsTheTopic)
{
    ASSERT_TRUE(rig.Open());
    // No help is installed beside the test program, so its buttons would be disabled: here
    // help counts as installed and the topic asked for is caught where the window would
    // open its page.
    QList<int> topics;
    // Both settings apply to the whole process and the second refers to the local list, so they
    // are taken back below, before the ASSERT on the topics could leave the test.
    SetHelpAvailability([] { return true; });
    SetHelpContextHandler([&](int Context) { topics << Context; });
    const QString design = rig.dir.filePath(QStringLiteral("Blau.skn"));
    {
        QFile f(design);
        // An empty file will do, as the test only follows its path into the edit and does not
        // apply the design.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString folder = rig.dir.filePath(QStringLiteral("Export"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The answers for the file and folder dialogs are laid ready before the preferences open, as
    // the handler's clicks use them up.
    rig.dialogs.ExpectOpenFile({design});
    rig.dialogs.ExpectDirectory(true, folder);
    QString shownDesign, shownFolder, filter;
    rig.modals.On(QStringLiteral("TOptionsDlg"), [&](QDialog& Dialog) {
        auto& dlg = static_cast<TOptionsDlg&>(Dialog);
        // The design file's button beside its edit.
        QToolButton* pick = dlg.pages[0]->findChild<QToolButton*>();
        if (pick)
            pick->click();
        // Results are copied while the dialog exists; it is gone when the checks run.
        filter = rig.dialogs.LastFileRequest.Filter;
        shownDesign = dlg.txtDesignsFilename->text();
        dlg.ShowPage(3);
        dlg.lvPaths->setCurrentItem(dlg.lvPaths->topLevelItem(0));
        dlg.btnPathsChange->click();
        shownFolder = dlg.lvPaths->topLevelItem(0)->text(1);
        // Every button labelled Help is clicked, and exactly one topic is expected afterwards, so
        // a second such button or one without effect would be noticed.
        for (QPushButton* b : dlg.findChildren<QPushButton*>())
            if (b->text() == QLatin1String("Help"))
                b->click();
        // Rejected, so that the chosen design and folder do not go into the settings.
        return int(QDialog::Rejected);
    });
    rig.main->miFilePrefProgram->trigger();
    TSampleRig::Settle();
    EXPECT_EQ(rig.modals.Shown, QStringList{QStringLiteral("TOptionsDlg")});
    EXPECT_EQ(shownDesign, design);
    EXPECT_EQ(shownFolder, folder);
    EXPECT_TRUE(rig.dialogs.Asked.contains(QStringLiteral("open Open design:"))) << rig.dialogs.Asked.join(u'|').toStdString();
    EXPECT_TRUE(rig.dialogs.Asked.contains(QStringLiteral("folder Select destination"))) << rig.dialogs.Asked.join(u'|').toStdString();
    EXPECT_TRUE(filter.contains(QStringLiteral("*.skn;*.ini"))) << filter.toStdString();
    SetHelpContextHandler({});
    SetHelpAvailability({});
    ASSERT_EQ(topics.size(), 1);
    // The topic that was caught goes through the same mapping to a page file that the help window
    // needs, with "/help" standing for the help folder.
    EXPECT_EQ(HelpPageFile(QStringLiteral("/help"), ShownHelpContext(topics.first())), QStringLiteral("/help/125.html"));
}

TEST_F(ProgramWiringWindowTest, TheFullScreenTitleFollowsThePictureShown)
{
    TAlbumForm* form = rig.Open();
    ASSERT_TRUE(form);
    const std::vector<int> all = Listed(form);
    ASSERT_GE(all.size(), 3u);
    Focus(form, all[0]);
    form->SetViewMode(vmFullScreenPicture);
    TSampleRig::Settle();
    // The rig holds the full-screen window under a more general type, so the cast also checks that
    // it is the program's own form.
    auto* full = dynamic_cast<TFullScreenForm*>(rig.fullScreen.get());
    ASSERT_TRUE(full && full->IsVisible());
    // The expected title is read from the album for each picture, so the test does not depend on
    // the wording of the sample.
    auto title = [&](int Id) { return Picture(form->AlbumDatabase(), Id)->GetAttribute(QStringLiteral("Title")).AsString(); };
    EXPECT_EQ(full->lblTitle->text(), title(all[0]));
    // Browsing on in the picture view: the title line names the next picture.
    QTest::keyClick(form->FImageView, Qt::Key_PageDown);
    TSampleRig::Settle();
    ASSERT_TRUE(form->Logic().State.FCurrentPicture);
    // Checked before the title, so that a key press that did not move on is told apart from a
    // title that did not follow.
    EXPECT_EQ(form->Logic().State.FCurrentPicture->GetId(), all[1]);
    EXPECT_EQ(full->lblTitle->text(), title(all[1]));
}
