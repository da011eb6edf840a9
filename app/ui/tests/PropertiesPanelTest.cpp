// The album window's properties panel against real local albums, without widgets: what the
// panel shows for the selection and what a save writes.

#include "AlbumTestSupport.h"
#include "LockRefusingAlbum.h"

#include "app/core/OrvelaUndo.h"
#include "app/ui/PreviewPane.h"

#include "app/ui/AlbumForm.h"
#include "app/ui/MainForm.h"

#include "common/base/XValueText.h"
#include "platform/sql/SqlDatabase.h"

#include <QDirIterator>
#include <QProcess>
#include <QTest>

using namespace uitest;

namespace {

// Builds album logic over a fake view and checks how marked thumbnails turn into panel state, how
// edits stay pending, and how a save, a cancel or a refused lock ends. The fixture gives each test
// a fresh album and builds the logic on first use, so tests prepare pictures first and select by
// position afterwards. Select moves the marks and has the logic refresh, after which Panel() holds
// the values to compare. Answers to questions are queued in albums.dialogs before the call that
// asks them. Tests outside the fixture cover metadata rows, preview fitting and screenshots of the
// real window.
constexpr double April10 = 45026.5;

class PropertiesPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = albums.NewAlbum(QStringLiteral("Panel.ova"));
        album = albums.Open(file);
        // A fatal failure here makes googletest skip the test body but still run TearDown, so
        // TearDown has to cope with a logic that was never built.
        ASSERT_TRUE(album);
    }
    void TearDown() override
    {
        // Tests that stop before Logic() was called have nothing to take apart. Otherwise the
        // logic gives up its current picture, its registered classes and its album reference
        // first, so that it no longer holds the album when Close runs below.
        if (logic) {
            logic->Loading.SetCurrentPicture(nullptr);
            logic->Loading.UnregisterClasses();
            logic->State.FDatabase.Reset();
            logic.reset();
        }
        loader.Reset();
        albums.Close(album);
    }
    // The window's logic over the listed pictures, the first one focused and marked.
    TAlbumFormLogic& Logic()
    {
        // Built once, on the first call, from the album held at that moment. Pictures, series and
        // a reopened or wrapped album must therefore be in place before the first call to Logic(),
        // including the indirect ones through Select, Picture or Panel.
        if (!logic) {
            loader = ComPtr<TRecordingLoader>(new TRecordingLoader(nullptr));
            logic = std::make_unique<TAlbumFormLogic>(view, ComPtr<IObjectLoader>(loader));
            logic->State.FDatabase = album;
            logic->Loading.RegisterClasses();
            view.FillAllPicturesNodes();
            logic->PictureList.ReloadPictureList();
            logic->PictureList.UpdateCurrentPicture();
        }
        return *logic;
    }
    ComPtr<IOrvelaPicture> Add(const QString& Title)
    {
        // The id is appended only after the picture exists, so ids.size() counts the earlier
        // pictures and the dates lie one day apart: 45026.5 for the first, 45027.5 for the second.
        ComPtr<IOrvelaPicture> p = albums.AddPicture(album.Get(), Title, April10 + ids.size());
        ids << p->GetId();
        return p;
    }
    // Marks the thumbnails of the given positions, focusing Focus, and lets the window follow.
    void Select(const QList<int>& Positions, int Focus)
    {
        // Builds the logic if needed, because that is what fills the view; before it there are no
        // thumbnails to focus or mark.
        Logic();
        IAlbumThumbnails& t = view.ThumbView();
        t.SetFocusIndex(Focus);
        // Clearing after the focus has moved leaves exactly the given positions marked, whatever
        // the focus change did to the marks. An empty list gives a focused thumbnail with nothing
        // marked.
        t.UnmarkAll();
        for (int p : Positions)
            t.SetMarked(p, true);
        Logic().PictureList.UpdateCurrentPicture();
    }
    ComPtr<IOrvelaPicture> Picture(int Id) { return Logic().CategoryFilter.FindPictureById(Id); }
    // Adds the pictures with the given ids as one series. The view option is combined with the
    // existing ones by OR, so the others stay set, and it has to be set before the logic lists the
    // pictures; callers therefore add a series before they use Logic().
    ComPtr<IOrvelaPicture> AddSeries(const QList<int>& Children)
    {
        ComPtr<TOrvelaIntList> list = TOrvelaIntList::Create();
        for (int id : Children)
            list->Add(id);
        // Series are listed as one item each.
        GetUserSettings()->SetViewOpts(GetUserSettings()->GetViewOpts() | FlagBit(voSerialImages));
        return album->GetPictures()->AddSeries(list.Get());
    }
    int Position(int Id) { return view.thumbs.IndexOfId(Id); }
    bool Marked(int Id)
    {
        const Variant v = Picture(Id)->GetAttribute(QStringLiteral("Marked"));
        // An attribute without a value counts as not marked; the test for null and empty comes
        // first so that AsBoolean only sees a real value.
        return !v.IsNull() && !v.IsEmpty() && v.AsBoolean();
    }
    // Returns a reference to the live state, not a snapshot, so a later selection or edit changes
    // what an earlier result refers to.
    const TPropertiesPanelState& Panel() { return Logic().Properties.Panel; }

    TLocalAlbums albums;
    QString file;
    ComPtr<IOrvelaDatabase> album;
    // Declared before logic, which is built over it, so that it is destroyed after logic: members
    // go in reverse order of declaration.
    TFakeAlbumView view;
    ComPtr<TRecordingLoader> loader;
    std::unique_ptr<TAlbumFormLogic> logic;
    // Ids in the order of creation. This is not by itself the order of the thumbnails, which
    // Position looks up.
    QList<int> ids;
};

TEST_F(PropertiesPanelTest, TheStateFollowsTheSelection)
{
    Add(QStringLiteral("Alpen"));
    Add(QStringLiteral("Brenner"));
    Add(QStringLiteral("Como"));
    Logic();

    // One picture focused and marked: its values, tags 0, both pages on.
    Select({0}, 0);
    // The expected title is read from whatever picture stands at position 0, so this check does
    // not depend on how the list is sorted.
    const QString title = Picture(view.ThumbView().GetItem(0)->Id)
                              ->GetAttribute(QStringLiteral("Title"))
                              .AsString();
    EXPECT_EQ(Panel().Title.Text, title);
    EXPECT_EQ(Panel().Title.Tag, 0);
    EXPECT_TRUE(Panel().CommonEnabled);
    EXPECT_TRUE(Panel().OrganizeEnabled);
    EXPECT_EQ(Panel().Marked, TMarkState::Unchecked);
    EXPECT_EQ(Panel().Tags, QStringLiteral("[Not Assigned]")); // no themes
    EXPECT_FALSE(Panel().Info.isEmpty());
    EXPECT_EQ(Panel().Info[0].first, QStringLiteral("File"));
    // The hint carries the full path and the field only its last part.
    EXPECT_EQ(Panel().FileName, QFileInfo(Panel().FileNameHint).fileName());

    // The first case marks one picture but focuses another. That already counts as mixed, although
    // only a single thumbnail is marked.
    struct TCase {
        QList<int> Marked;
        int Focus;
    };
    // One marked while another is focused, and several: the mixed state.
    for (const TCase& c : {TCase{{1}, 0}, TCase{{0, 1, 2}, 0}}) {
        Select(c.Marked, c.Focus);
        EXPECT_EQ(Panel().Title.Text, QStringLiteral("???"));
        EXPECT_EQ(Panel().Title.Tag, 1);
        // For several pictures the keywords start with tag 2, which is adding; replacing gives 1,
        // as the dialog test shows.
        EXPECT_EQ(Panel().KeywordsTag, 2);
        EXPECT_EQ(Panel().Marked, TMarkState::Grey);
        EXPECT_TRUE(Panel().Info.isEmpty());
    }

    // Nothing marked: cleared, both pages off.
    Select({}, 0);
    // Position 0 still has the focus here, so it is the marks and not the focus that decide
    // whether the pages are on.
    EXPECT_FALSE(Panel().CommonEnabled);
    EXPECT_FALSE(Panel().OrganizeEnabled);
    EXPECT_TRUE(Panel().Title.Text.isEmpty());
    EXPECT_TRUE(Panel().Tags.isEmpty());
}

TEST_F(PropertiesPanelTest, ReadOnlyAlbumsDisableBothPagesButFillTheLists)
{
    Add(QStringLiteral("Alpen"));
    albums.Close(album);
    // The second argument opens the album read-only. The swap comes before Logic(), which takes
    // over the album only once.
    album = albums.Open(file, true);
    ASSERT_TRUE(album);
    Logic();
    Select({0}, 0);
    EXPECT_FALSE(Panel().CommonEnabled);
    EXPECT_FALSE(Panel().OrganizeEnabled);
    EXPECT_FALSE(Panel().Info.isEmpty());
}

TEST_F(PropertiesPanelTest, SavingSeveralPicturesWritesOnlyWhatWasEdited)
{
    for (int i = 0; i < 5; ++i) {
        ComPtr<IOrvelaPicture> p = Add(QStringLiteral("Bild %1").arg(i));
        p->SetAttribute(QStringLiteral("Description"), Variant(QStringLiteral("Text %1").arg(i)));
    }
    Logic();
    Select({0, 1, 2, 3, 4}, 0);
    // The dates are kept per id before the save, to show afterwards that a field nobody edited was
    // not rewritten with the panel's mixed text.
    std::map<int, QString> dates;
    for (int id : ids)
        dates[id] = Picture(id)->GetAttribute(QStringLiteral("Date")).AsString();
    // Saving to several pictures asks first, so the answer has to be queued before SaveClick.
    albums.dialogs.ExpectMessage(mrYes);
    Logic().Properties.Edited(TPropertyEdit::Title, QStringLiteral("Gemeinsam"));
    EXPECT_TRUE(Logic().State.FPropsModified);
    // Success also clears the modified flag, which Edited had set.
    ASSERT_TRUE(Logic().Properties.SaveClick());
    EXPECT_FALSE(Logic().State.FPropsModified);
    for (int i = 0; i < ids.size(); ++i) {
        ComPtr<IOrvelaPicture> p = Picture(ids[i]);
        EXPECT_EQ(p->GetAttribute(QStringLiteral("Title")).AsString(), QStringLiteral("Gemeinsam"));
        EXPECT_EQ(p->GetAttribute(QStringLiteral("Description")).AsString(), QStringLiteral("Text %1").arg(i));
        EXPECT_EQ(p->GetAttribute(QStringLiteral("Date")).AsString(), dates[ids[i]]);
    }

    // One undo step takes the whole save back.
    uint8_t kind = 0, op = 0;
    ComPtr<IUnknown> obj;
    // A single call has to bring back all five titles, "Bild 0" to "Bild 4"; one undo step per
    // picture would restore just one of them. kind, op and obj are filled by the call and not
    // looked at here.
    ASSERT_TRUE(GetUndo()->Undo(album.Get(), kind, op, obj));
    for (int i = 0; i < ids.size(); ++i)
        EXPECT_EQ(Picture(ids[i])->GetAttribute(QStringLiteral("Title")).AsString(), QStringLiteral("Bild %1").arg(i));
}

TEST_F(PropertiesPanelTest, ACancelledQuestionWritesNothing)
{
    Add(QStringLiteral("Alpen"));
    Add(QStringLiteral("Brenner"));
    Logic();
    Select({0, 1}, 0);
    // The cancel answers the question about writing to both pictures, which comes up inside
    // SavePropertiesPanel.
    albums.dialogs.ExpectMessage(mrCancel);
    Logic().Properties.Edited(TPropertyEdit::Title, QStringLiteral("Neu"));
    Logic().Properties.SavePropertiesPanel(false);
    for (int id : ids)
        EXPECT_NE(Picture(id)->GetAttribute(QStringLiteral("Title")).AsString(), QStringLiteral("Neu"));
}

TEST_F(PropertiesPanelTest, ATitleEditOfOnePictureKeepsALongDescriptionAndAnEmptyTitleIsNull)
{
    ComPtr<IOrvelaPicture> p = Add(QStringLiteral("Alpen"));
    // Long enough to show any cutting on the way through the panel: the text must come out whole
    // both in the field and, after a save that touches only the title, in the picture.
    const QString longText(1000, QLatin1Char('x'));
    p->SetAttribute(QStringLiteral("Description"), Variant(longText));
    Logic();
    Select({0}, 0);
    EXPECT_EQ(Panel().Description.Text, longText); // not cut for showing
    // Emptying the box is an edit like any other, but it is stored as null and not as an empty
    // string.
    Logic().Properties.Edited(TPropertyEdit::Title, QString());
    ASSERT_TRUE(Logic().Properties.SaveClick());
    EXPECT_TRUE(Picture(ids[0])->GetAttribute(QStringLiteral("Title")).IsNull());
    EXPECT_EQ(Picture(ids[0])->GetAttribute(QStringLiteral("Description")).AsString(), longText);
    // No answer was queued in this test, so a question on saving a single picture would be
    // recorded here.
    EXPECT_TRUE(albums.dialogs.Unexpected.isEmpty());
}

TEST_F(PropertiesPanelTest, KeywordsAreAddedOrReplaced)
{
    for (const char* name : {"Alpen", "Brenner"}) {
        ComPtr<IOrvelaPicture> p = Add(QString::fromLatin1(name));
        p->GetKeywords()->Add(QString::fromLatin1(name));
    }
    Logic();
    // Reads the keywords afresh from the picture and sorts them, so that the comparison does not
    // depend on the order in which they are stored.
    auto keywords = [this](int Id) {
        QStringList out;
        ComPtr<IOrvelaStringList> k = Picture(Id)->GetKeywords();
        for (int i = 0; i < k->GetCount(); ++i)
            out << k->GetItem(i);
        out.sort();
        return out;
    };
    Select({0, 1}, 0);
    albums.dialogs.ExpectMessage(mrYes);
    // With true the new keyword joins each picture's own list: "Alpen" becomes "Alpen, Berg", and
    // "Brenner" becomes "Berg, Brenner" once sorted.
    Logic().Properties.KeywordsEdited({QStringLiteral("Berg")}, true);
    ASSERT_TRUE(Logic().Properties.SaveClick());
    EXPECT_EQ(keywords(ids[0]), (QStringList{QStringLiteral("Alpen"), QStringLiteral("Berg")}));
    EXPECT_EQ(keywords(ids[1]), (QStringList{QStringLiteral("Berg"), QStringLiteral("Brenner")}));

    Select({0, 1}, 0);
    albums.dialogs.ExpectMessage(mrYes);
    // With false the given list takes the place of the old one, so both pictures end up with "See"
    // alone, and the "Berg" added before is gone too.
    Logic().Properties.KeywordsEdited({QStringLiteral("See")}, false);
    ASSERT_TRUE(Logic().Properties.SaveClick());
    EXPECT_EQ(keywords(ids[0]), QStringList{QStringLiteral("See")});
    EXPECT_EQ(keywords(ids[1]), QStringList{QStringLiteral("See")});
}

TEST_F(PropertiesPanelTest, AnInvalidDateFocusesTheDateBoxAndWritesNothing)
{
    Add(QStringLiteral("Alpen"));
    Logic();
    Select({0}, 0);
    const QString before = Picture(ids[0])->GetAttribute(QStringLiteral("Date")).AsString();
    bool focused = false;
    Logic().Properties.OnFocusDate = [&] { focused = true; };
    // A valid title goes in together with the bad date. The date has to hold back the whole save,
    // so the title must not reach the picture either.
    Logic().Properties.Edited(TPropertyEdit::Title, QStringLiteral("Neu"));
    Logic().Properties.Edited(TPropertyEdit::Date, QStringLiteral("kein Datum"));
    albums.dialogs.ExpectMessage(mrOK);
    EXPECT_FALSE(Logic().Properties.SaveClick());
    EXPECT_TRUE(focused);
    // The edits stay pending after the failed save, so the user can correct the date and save
    // again.
    EXPECT_TRUE(Logic().State.FPropsModified);
    EXPECT_EQ(Picture(ids[0])->GetAttribute(QStringLiteral("Title")).AsString(), QStringLiteral("Alpen"));
    EXPECT_EQ(Picture(ids[0])->GetAttribute(QStringLiteral("Date")).AsString(), before);
}

TEST_F(PropertiesPanelTest, LeavingTheDateBoxShowsTheDateBackInTheLocale)
{
    Add(QStringLiteral("Alpen"));
    Select({0}, 0);
    TAlbumPropertiesPanel& panel = Logic().Properties;
    // A date with a time, as the user types it: shown back as short date and time.
    const QString shown = VariantToDisplayText(Variant::FromDate(45026.75));
    // The blanks around the date check that leaving the box trims the text: what comes back equals
    // shown without them.
    panel.Edited(TPropertyEdit::Date, QStringLiteral("  ") + shown + QStringLiteral(" "));
    panel.DateExit();
    EXPECT_EQ(panel.Panel.Date.Text, shown);
    // Guards the comparison above: if the display text had no time part, the test would pass
    // without showing that the time is kept.
    EXPECT_TRUE(shown.contains(QLatin1Char(':'))) << shown.toStdString();
    bool focused = false;
    panel.OnFocusDate = [&] { focused = true; };
    panel.Edited(TPropertyEdit::Date, QStringLiteral("kein Datum"));
    // Text that is no date is reported by an exception, with the focus sent back to the box. The
    // text itself stays, so the user can correct it.
    EXPECT_ANY_THROW(panel.DateExit());
    EXPECT_TRUE(focused);
    EXPECT_EQ(panel.Panel.Date.Text, QStringLiteral("kein Datum"));
    // Unchanged or mixed boxes are left alone.
    panel.CancelClick();
    focused = false;
    // The text is put into the state directly and not through Edited, so the box does not count as
    // changed and the bad date must raise nothing.
    panel.Panel.Date.Text = QStringLiteral("kein Datum");
    EXPECT_NO_THROW(panel.DateExit());
    EXPECT_FALSE(focused);
}

TEST_F(PropertiesPanelTest, EditsSurviveASelectionChangeTheUserCancels)
{
    Add(QStringLiteral("Alpen"));
    Add(QStringLiteral("Brenner"));
    Select({0}, 0);
    Logic().Properties.Edited(TPropertyEdit::Title, QStringLiteral("Neu"));
    // The answer has to be ready before SelectionChanging, which finds the pending title edit and
    // asks about it.
    albums.dialogs.ExpectMessageNotAgain(mrCancel, false);
    Logic().Properties.SelectionChanging();
    view.ThumbView().SetFocusIndex(1); // the click goes on
    // Returns true when the cancelled change has to be taken back. By then the click has moved the
    // focus to position 1, so both focus and marks are put back to position 0.
    ASSERT_TRUE(Logic().Properties.RevertSelection());
    EXPECT_EQ(view.ThumbView().FocusIndex(), 0);
    EXPECT_TRUE(view.ThumbView().GetMarked(0));
    EXPECT_FALSE(view.ThumbView().GetMarked(1));
    EXPECT_TRUE(Logic().State.FPropsModified);
    EXPECT_EQ(Panel().Title.Text, QStringLiteral("Neu"));

    // Answered "Yes": saved, and the selection moves on.
    albums.dialogs.ExpectMessageNotAgain(mrYes, false);
    Logic().Properties.SelectionChanging();
    // After "Yes" the edit is already saved, so there is nothing to hold the user back for and the
    // selection is not reverted.
    EXPECT_FALSE(Logic().Properties.RevertSelection());
    EXPECT_FALSE(Logic().State.FPropsModified);
    EXPECT_EQ(Picture(view.ThumbView().GetItem(0)->Id)->GetAttribute(QStringLiteral("Title")).AsString(),
              QStringLiteral("Neu"));
    EXPECT_TRUE(albums.dialogs.Unexpected.isEmpty());
}

TEST_F(PropertiesPanelTest, TheMarkBoxIsStoredAtOnce)
{
    Add(QStringLiteral("Alpen"));
    Logic();
    Select({0}, 0);
    // The mark does not wait for a save like the text fields do: one click writes it to the
    // picture, with no SaveClick following.
    Logic().Properties.MarkedClicked();
    EXPECT_TRUE(Picture(ids[0])->GetAttribute(QStringLiteral("Marked")).AsBoolean());
    EXPECT_EQ(Panel().Marked, TMarkState::Checked);
}

TEST_F(PropertiesPanelTest, ASingleSeriesPictureDisablesTheOrganizePage)
{
    const int a = Add(QStringLiteral("Alpen"))->GetId();
    const int b = Add(QStringLiteral("Brenner"))->GetId();
    Add(QStringLiteral("Como"));
    const int series = AddSeries({a, b})->GetId();
    Logic();
    const int at = Position(series);
    ASSERT_GE(at, 0);
    // Three pictures were added, but two of them are in the series, so the list holds the series
    // and "Como". The position the series does not take therefore belongs to the single picture.
    ASSERT_EQ(view.thumbs.GetCount(), 2);
    Select({at}, at);
    EXPECT_TRUE(Panel().CommonEnabled);
    EXPECT_FALSE(Panel().OrganizeEnabled);
    // A single picture: the Organize page is on.
    const int single = at == 0 ? 1 : 0;
    Select({single}, single);
    EXPECT_TRUE(Panel().OrganizeEnabled);
}

TEST_F(PropertiesPanelTest, TheFolderFieldFollowsTheUseFoldersOption)
{
    Add(QStringLiteral("Alpen"));
    album->SetOption(QStringLiteral("UseFolders"), Variant(true));
    Select({0}, 0);
    EXPECT_EQ(Panel().Folder, QStringLiteral("[Not Assigned]"));
    album->SetOption(QStringLiteral("UseFolders"), Variant(false));
    // The panel is filled again through a new selection so that it shows the changed option; "[Not
    // Assigned]" then gives way to an empty folder, while the tags stay as they were.
    Select({0}, 0);
    EXPECT_TRUE(Panel().Folder.isEmpty());
    EXPECT_EQ(Panel().Tags, QStringLiteral("[Not Assigned]"));
}

TEST_F(PropertiesPanelTest, AnImageOnAnOfflineMediumShowsOfflineAndTheOriginalsMetadata)
{
    const QString fixture = testsupport::SharedFixture(QStringLiteral("cameras/DSC_3079.jpg"));
    if (fixture.isEmpty())
        GTEST_SKIP() << testsupport::MissingSharedFixture(QStringLiteral("cameras/DSC_3079.jpg"));
    QTemporaryDir dir;
    const QString camera = dir.filePath(QStringLiteral("camera.jpg"));
    ASSERT_TRUE(QFile::copy(fixture, camera));
    ComPtr<IOrvelaPicture> p = album->GetPictures()->Add(picSingle);
    p->SetImage(camera, JpegFormat, WordTrue, WordFalse);
    // A new image keeps the camera's file as the original.
    p->SetImage(albums.PictureFile(QStringLiteral("plain.jpg"), Qt::blue), JpegFormat, WordTrue, WordFalse);
    ASSERT_TRUE(p->HasOriginalImage());
    const int id = p->GetId();
    // The picture and the album are let go before the tables are opened directly, so that the
    // change below is not made under an open album.
    p.Reset();
    albums.Close(album);
    {
        // The album's tables live in the database file of its folder.
        QString tables;
        QDirIterator it(QFileInfo(file).absolutePath(), {QStringLiteral("Album.db")}, QDir::Files,
                        QDirIterator::Subdirectories);
        if (it.hasNext())
            tables = it.next();
        ASSERT_FALSE(tables.isEmpty());
        // The connection belongs to this block and is closed at its end, before the album is
        // opened again.
        std::unique_ptr<platform::sql::Database> db = platform::sql::Database::Open(tables);
        // Marks the image as offline straight in the tables. The running album would not have
        // noticed, which is why it is opened again afterwards.
        db->Execute(QStringLiteral("UPDATE Pictures SET ImageOffline_ID = 1, ImageOfflineFile = 'plain.jpg' WHERE ID = %1")
                        .arg(id));
    }
    album = albums.Open(file);
    ASSERT_TRUE(album);
    Select({0}, 0);
    EXPECT_EQ(Panel().FileName, QStringLiteral("Offline"));
    ASSERT_FALSE(Panel().Info.isEmpty());
    // The first row is the "File" row, so the offline note replaces the file there as well as in
    // the file name field.
    EXPECT_EQ(Panel().Info[0].second, QStringLiteral("Offline"));
    std::map<QString, QString> meta;
    for (const auto& row : Panel().Meta)
        meta[row.first] = row.second;
    // A missing key yields an empty string from the map, so this fails both for a missing row and
    // for an empty one. A value can only come from the camera file kept as the original.
    EXPECT_FALSE(meta[QStringLiteral("Device manufacturer")].isEmpty());
}

TEST_F(PropertiesPanelTest, PicturesWhoseLockFailsAreListedAndTheOthersSaved)
{
    for (int i = 0; i < 4; ++i)
        Add(QStringLiteral("Bild %1").arg(i));
    const std::set<int> refused = {ids[1], ids[3]};
    ComPtr<IOrvelaDatabase> real = album;
    // The wrapper refuses the lock for the second and fourth picture. real keeps the underlying
    // album, which is needed again at the end.
    album = ComPtr<IOrvelaDatabase>(new TLockRefusingAlbum(real, refused));
    Logic();
    Select({0, 1, 2, 3}, 0);
    // The counter is static and would otherwise carry over refusals from another test.
    TLockRefusingPictures::Refusals = 0;
    albums.dialogs.ExpectMessage(mrYes);
    albums.dialogs.ExpectLog();
    Logic().Properties.Edited(TPropertyEdit::Title, QStringLiteral("Neu"));
    // Refused pictures do not make the save fail: it returns true and names them in the log
    // instead.
    ASSERT_TRUE(Logic().Properties.SaveClick());
    // One refusal for each of the two pictures, so a refused lock is not tried again.
    EXPECT_EQ(TLockRefusingPictures::Refusals, 2);
    // Compares two conditions, so it checks both directions: a picture has the new title exactly
    // when its lock was not refused.
    for (int id : ids)
        EXPECT_EQ(Picture(id)->GetAttribute(QStringLiteral("Title")).AsString() == QStringLiteral("Neu"),
                  refused.count(id) == 0)
            << id;
    ASSERT_EQ(albums.dialogs.LastLogLines.size(), 2);
    EXPECT_TRUE(albums.dialogs.LastLogLines[0].startsWith(QStringLiteral("Bild 1: ")));
    EXPECT_TRUE(albums.dialogs.LastLogLines[1].startsWith(QStringLiteral("Bild 3: ")));
    EXPECT_TRUE(albums.dialogs.Unexpected.isEmpty());
    // Drops the logic's hold on the wrapper and puts the real album back, so that TearDown closes
    // the album that was opened.
    logic->State.FDatabase.Reset();
    album = real;
}

TEST_F(PropertiesPanelTest, TheMarkCycleWithASeriesAmongThreeMarksTheOthersWithoutAQuestion)
{
    const int a = Add(QStringLiteral("Alpen"))->GetId();
    const int b = Add(QStringLiteral("Brenner"))->GetId();
    const int c = Add(QStringLiteral("Como"))->GetId();
    const int d = Add(QStringLiteral("Dolomiten"))->GetId();
    const int series = AddSeries({a, b})->GetId();
    // Marking only one of the listed items makes the selection differ, which is what brings up the
    // grey state below.
    Picture(c)->SetAttribute(QStringLiteral("Marked"), Variant(true));
    Logic();
    // Four pictures with two of them in the series leave three items: the series, "Como" and
    // "Dolomiten".
    ASSERT_EQ(view.thumbs.GetCount(), 3);
    Select({0, 1, 2}, 0);
    EXPECT_EQ(Panel().Marked, TMarkState::Grey);
    EXPECT_TRUE(Panel().MarkedAllowGrey);
    // Noted before the clicks, because they must leave the series as it is, whichever value that
    // was.
    const bool seriesBefore = Marked(series);
    // Grey, then unchecked for all, then checked for all.
    Logic().Properties.MarkedClicked();
    EXPECT_EQ(Panel().Marked, TMarkState::Unchecked);
    // Once the first click has made the pictures agree, grey is no longer offered and further
    // clicks switch between unchecked and checked.
    EXPECT_FALSE(Panel().MarkedAllowGrey);
    EXPECT_FALSE(Marked(c));
    EXPECT_FALSE(Marked(d));
    Logic().Properties.MarkedClicked();
    EXPECT_EQ(Panel().Marked, TMarkState::Checked);
    EXPECT_TRUE(Marked(c));
    EXPECT_TRUE(Marked(d));
    EXPECT_EQ(Marked(series), seriesBefore);
    EXPECT_TRUE(albums.dialogs.Unexpected.isEmpty());
    // The marks were written at once, so no edit is left waiting for a save.
    EXPECT_FALSE(Logic().State.FPropsModified);
}

TEST_F(PropertiesPanelTest, TheMarkCycleOfTheBox)
{
    struct TCase {
        TMarkState From;
        bool AllowGrey;
        TMarkState To;
    };
    // Without grey the box switches between two states. With it the cycle is unchecked, checked,
    // grey and back to unchecked, so the first click on a mixed selection takes the marks away.
    for (const TCase& c : {TCase{TMarkState::Unchecked, false, TMarkState::Checked},
                           TCase{TMarkState::Checked, false, TMarkState::Unchecked},
                           TCase{TMarkState::Unchecked, true, TMarkState::Checked},
                           TCase{TMarkState::Checked, true, TMarkState::Grey},
                           TCase{TMarkState::Grey, true, TMarkState::Unchecked}})
        EXPECT_EQ(NextMarkState(c.From, c.AllowGrey), c.To);
}

TEST_F(PropertiesPanelTest, TheKeywordAndDateDialogsFeedThePanel)
{
    for (const char* name : {"Alpen", "Brenner"}) {
        ComPtr<IOrvelaPicture> p = Add(QString::fromLatin1(name));
        p->GetKeywords()->Add(QString::fromLatin1(name));
    }
    Logic();
    TAlbumPropertiesPanel& panel = Logic().Properties;
    QStringList given;
    bool givenMixed = false, givenAdd = false;
    bool answerAdd = false;
    // Stands in for the dialog: it records what the panel hands over, then answers with two fixed
    // keywords and the chosen "add" setting. Returning true means the user confirmed.
    panel.EditKeywordsDialog = [&](QStringList& Keywords, bool Mixed, bool& Add) {
        given = Keywords;
        givenMixed = Mixed;
        givenAdd = Add;
        Keywords = {QStringLiteral("Berg"), QStringLiteral("See")};
        Add = answerAdd;
        return true;
    };
    // One picture: its list, replaced, shown joined.
    Select({0}, 0);
    panel.KeywordsClick();
    EXPECT_EQ(given, QStringList{QStringLiteral("Alpen")});
    EXPECT_FALSE(givenMixed);
    EXPECT_EQ(panel.Panel.KeywordsText, QStringLiteral("Berg, See"));
    EXPECT_EQ(panel.Panel.KeywordsTag, 0);
    EXPECT_TRUE(Logic().State.FPropsModified);
    // Drops the pending keywords, so that the next selection starts without unsaved edits.
    panel.CancelClick();

    // Several: mixed, "add" preset; the field keeps "???" and the answer sets the tag.
    Select({0, 1}, 0);
    panel.KeywordsClick();
    EXPECT_TRUE(givenMixed);
    EXPECT_TRUE(givenAdd);
    EXPECT_TRUE(given.isEmpty());
    EXPECT_EQ(panel.Panel.KeywordsText, QStringLiteral("???"));
    // answerAdd is still false, so the dialog's answer turns the preset tag 2 into 1, which is
    // replacing.
    EXPECT_EQ(panel.Panel.KeywordsTag, 1);
    answerAdd = true;
    panel.KeywordsClick();
    EXPECT_EQ(panel.Panel.KeywordsTag, 2);
    panel.CancelClick();

    // The date button starts from the field's date and writes the chosen one back.
    Select({0}, 0);
    double started = 0;
    panel.SelectDateDialog = [&](double& Date) {
        started = Date;
        Date = 45000.0;
        return true;
    };
    panel.DateButtonClick();
    // The first picture got its date with no days added. The tolerance of 1e-6 days is less than a
    // tenth of a second.
    EXPECT_NEAR(started, April10, 1e-6);
    EXPECT_EQ(panel.Panel.Date.Text, VariantToDisplayText(Variant::FromDate(45000.0)));
    EXPECT_EQ(panel.Panel.Date.Tag, 0);
    ASSERT_TRUE(panel.SaveClick());
    EXPECT_NEAR(Picture(ids[0])->GetAttribute(QStringLiteral("Date")).AsDouble(), 45000.0, 1e-6);
    // Cancelled: nothing changes.
    panel.SelectDateDialog = [](double&) { return false; };
    // The save above cleared the modified flag, so it would only be set here if the cancelled
    // dialog counted as an edit.
    panel.DateButtonClick();
    EXPECT_FALSE(Logic().State.FPropsModified);
}

TEST_F(PropertiesPanelTest, TheAssignmentButtonsRunTheWindowsCommandOnlyWhenItIsThere)
{
    // Overrides just the commands this test looks at. Can is switched by the test, and Kinds
    // collects the calls that get through.
    struct TCommands : TNoPictureCommands {
        bool CanAssignPictures() override { return Can; }
        void AssignPictures(int Kind) override { Kinds << Kind; }
        void SetFullScreenTitle(const QString& Title) override { this->Title = Title; }
        bool Can = false;
        QList<int> Kinds;
        QString Title;
    } commands;
    Add(QStringLiteral("Alpen"));
    Logic().SetCommands(&commands);
    Select({0}, 0);
    EXPECT_EQ(commands.Title, QStringLiteral("Alpen")); // the full-screen title follows
    EXPECT_FALSE(Logic().Properties.CanAssign());
    // The button itself checks whether the command is available, so a click while Can is false
    // must not reach AssignPictures.
    Logic().Properties.AssignClick(1);
    EXPECT_TRUE(commands.Kinds.isEmpty());
    commands.Can = true;
    Logic().Properties.AssignClick(1);
    Logic().Properties.AssignClick(3);
    EXPECT_EQ(commands.Kinds, (QList<int>{1, 3}));
    Select({}, 0);
    EXPECT_TRUE(commands.Title.isEmpty());
    // commands lives on this function's stack while the logic lives on until TearDown, so the
    // pointer has to be withdrawn before the test returns.
    Logic().SetCommands(nullptr);
}

// The metadata rows of a camera picture against what exiftool reads from it.
TEST(PropertiesMetadata, RowsAgreeWithExiftool)
{
    const QString fixture = testsupport::SharedFixture(QStringLiteral("cameras/DSC_3079.jpg"));
    if (fixture.isEmpty())
        GTEST_SKIP() << testsupport::MissingSharedFixture(QStringLiteral("cameras/DSC_3079.jpg"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("gps.jpg"));
    ASSERT_TRUE(QFile::copy(fixture, file));
    // The copy takes over the fixture's permissions, which may be read-only, and exiftool has to
    // rewrite it.
    QFile(file).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QProcess tool;
    tool.start(QStringLiteral("exiftool"),
               {QStringLiteral("-overwrite_original"), QStringLiteral("-Make=Testwerk"), QStringLiteral("-Model=TX 1"),
                QStringLiteral("-FNumber=5.6"), QStringLiteral("-ExposureTime=1/125"),
                QStringLiteral("-GPSLatitude=33.5"), QStringLiteral("-GPSLatitudeRef=S"), file});
    ASSERT_TRUE(tool.waitForFinished(20000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    // With -n exiftool prints plain numbers and with -s3 only the values, one per line in the
    // order asked for, so judged[0] is the make and judged[3] the latitude.
    tool.start(QStringLiteral("exiftool"), {QStringLiteral("-n"), QStringLiteral("-s3"), QStringLiteral("-Make"),
                                            QStringLiteral("-Model"), QStringLiteral("-FNumber"),
                                            QStringLiteral("-GPSLatitude"), file});
    ASSERT_TRUE(tool.waitForFinished(20000));
    const QStringList judged = QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'));
    // The line break after the last value gives one more, empty entry, so at least four is asked
    // for and not exactly four.
    ASSERT_GE(judged.size(), 4);

    std::map<QString, QString> rows;
    for (const auto& row : MetadataRows(file))
        rows[row.first] = row.second;
    EXPECT_EQ(rows[QStringLiteral("Device manufacturer")], judged[0]);
    EXPECT_EQ(rows[QStringLiteral("Camera model")], judged[1]);
    // The plain number goes through the same formatting as the row, so the decimal separator
    // cannot make them differ.
    EXPECT_EQ(rows[QStringLiteral("F number")], ShortNumber(judged[2].toDouble()));
    EXPECT_EQ(rows[QStringLiteral("Exposure time")], QStringLiteral("1/125 Sek."));
    // exiftool -n gives the signed value; the row shows the hemisphere and the amount.
    ASSERT_DOUBLE_EQ(judged[3].toDouble(), -33.5);
    EXPECT_EQ(rows[QStringLiteral("GPS latitude")], QStringLiteral("S ") + ShortNumber(33.5) + QStringLiteral("°"));
}

// The picture date row shows the minute the picture was taken in: seconds are cut off, never
// rounded up into the next minute, hour or day.
TEST(PropertiesMetadata, ThePictureDateRowCutsOffTheSeconds)
{
    const QString fixture = testsupport::SharedFixture(QStringLiteral("cameras/DSC_3079.jpg"));
    if (fixture.isEmpty())
        GTEST_SKIP() << testsupport::MissingSharedFixture(QStringLiteral("cameras/DSC_3079.jpg"));
    QTemporaryDir dir;
    struct TCase {
        const char* Exif;
        const char* Shown;
    };
    // Rounding would show 17:25 in the first case and carry the second into 01.01.2013 00:00; the
    // third has no seconds and must come out unchanged.
    const TCase cases[] = {{"2012:12:30 17:24:44", "30.12.2012 17:24"},
                           {"2012:12:31 23:59:40", "31.12.2012 23:59"},
                           {"2008:05:08 09:54:00", "08.05.2008 09:54"}};
    for (const TCase& c : cases) {
        const QString file = dir.filePath(QStringLiteral("date.jpg"));
        // QFile::copy does not overwrite, so the copy from the previous case has to go first. In
        // the first round there is nothing to remove and the result is ignored.
        QFile::remove(file);
        ASSERT_TRUE(QFile::copy(fixture, file));
        QFile(file).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        QProcess tool;
        tool.start(QStringLiteral("exiftool"), {QStringLiteral("-overwrite_original"),
                                                QStringLiteral("-DateTimeOriginal=") + QLatin1String(c.Exif), file});
        // A tool that cannot be started skips the test; one that starts and then fails is an
        // error, checked below.
        if (!tool.waitForStarted(20000))
            GTEST_SKIP() << "exiftool is not installed";
        ASSERT_TRUE(tool.waitForFinished(20000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        std::map<QString, QString> rows;
        for (const auto& row : MetadataRows(file))
            rows[row.first] = row.second;
        EXPECT_EQ(rows[QStringLiteral("Picture date")].toStdString(), c.Shown) << c.Exif;
    }
}

TEST_F(PropertiesPanelTest, TheTreeSearchFindsEachMatchOnceInTreeOrder)
{
    Logic();
    view.activeKind = 1;
    TXspSkinTreeView* tree = view.CategoryTree(1);
    // Clears whatever building the logic put into the tree, so that the search sees only the nodes
    // added here. The items belong to the tree through their parents and need no delete.
    tree->clear();
    auto* root = new QTreeWidgetItem(tree, QStringList{QStringLiteral("Themen")});
    for (const char* name : {"Heidelberg", "Rom", "Bergen"})
        new QTreeWidgetItem(root, QStringList{QString::fromLatin1(name)});
    TAlbumTreeSearch& search = Logic().TreeSearch;
    EXPECT_FALSE(search.CanSearchNext());
    // The search ignores case and looks inside words: "berg" is found at the end of "Heidelberg"
    // and at the start of "Bergen", while "Rom" is passed over.
    QTreeWidgetItem* hit = search.SearchFirst(QStringLiteral("berg"));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->text(0), QStringLiteral("Heidelberg"));
    EXPECT_EQ(tree->currentItem(), hit);
    EXPECT_TRUE(search.CanSearchNext());
    hit = search.SearchNext();
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->text(0), QStringLiteral("Bergen"));
    EXPECT_FALSE(search.SearchNext());
    EXPECT_EQ(tree->currentItem(), hit); // nothing more found changes nothing
    // A changed search text ends the running search, so the next one has to begin with
    // SearchFirst.
    search.TextChanged();
    EXPECT_FALSE(search.CanSearchNext());
    // An empty text finds nothing, instead of matching each node.
    EXPECT_FALSE(search.SearchFirst(QString()));
}

TEST(PreviewPane, PicturesAreFittedNeverEnlargedAndCentred)
{
    struct TCase {
        int W, H;
        double F;
        QRect Expected;
    };
    const QRect pane(0, 0, 200, 150);
    // The factor is the smallest of 1, pane width by picture width and pane height by picture
    // height. For 100 x 400 that is 150 / 400 = 0.375, so the width of 37.5 becomes 38 and the
    // left edge (200 - 38) / 2 = 81. 1024 x 768 fills the pane exactly, and 80 x 60 would fit 2.5
    // times but stays at 1.
    for (const TCase& c : {TCase{100, 400, 0.375, QRect(81, 0, 38, 150)}, TCase{1024, 768, 0.1953125, pane},
                           TCase{80, 60, 1.0, QRect(60, 45, 80, 60)}}) {
        double f = 0;
        EXPECT_EQ(PreviewRect(c.W, c.H, pane, &f), c.Expected) << c.W << "x" << c.H;
        EXPECT_DOUBLE_EQ(f, c.F);
    }
}

TEST_F(PropertiesPanelTest, ThePreviewNamesWhatIsMissing)
{
    Add(QStringLiteral("Alpen"));
    Select({0}, 0);
    EXPECT_EQ(PreviewEmptyText(Logic().State), QStringLiteral("Picture not available"));
    EXPECT_EQ(PreviewClass(Logic().State), Logic().State.FCurrentPictureClass);
    Select({}, 0);
    EXPECT_EQ(PreviewEmptyText(Logic().State), QStringLiteral("No picture selected"));
    // Without a marked picture the class is -1, even though position 0 still has the focus.
    EXPECT_EQ(PreviewClass(Logic().State), -1);
}

} // namespace

// With FOTARIUM_ALBUM_SHOTS naming a folder and FOTARIUM_SHOT_ALBUM an album (the sample
// album), the properties panel of the first picture, one picture per page.
TEST(PropertiesPanelShot, PagesOfTheFirstPicture)
{
    const QString dir = qEnvironmentVariable("FOTARIUM_ALBUM_SHOTS");
    const QString file = qEnvironmentVariable("FOTARIUM_SHOT_ALBUM");
    // Both variables are needed, so a normal test run skips this one and writes no pictures.
    if (dir.isEmpty() || file.isEmpty())
        GTEST_SKIP() << "FOTARIUM_ALBUM_SHOTS and FOTARIUM_SHOT_ALBUM are not set";
    TLocalAlbums albums;
    TMainForm main{QStringList()};
    // A fixed size keeps the dimensions of the saved pictures comparable between runs.
    main.resize(1280, 860);
    main.show();
    QCoreApplication::processEvents();
    // Writable, so that the pages show as a user sees them (a read-only album disables them).
    main.Logic().OpenAlbum(file, false);
    ASSERT_EQ(main.AlbumForms().size(), 1);
    TAlbumForm* form = main.AlbumForms().first();
    // Lets the event loop run for about 600 ms, 30 times 20, so that work the window does after
    // opening can finish before anything is grabbed.
    for (int i = 0; i < 30; ++i)
        QTest::qWait(20);
    for (QWidget* page : {form->tsEditCommon, form->tsEditOrganize, form->tsEditPreview, form->tsEditInfos,
                          form->tsEditGps, form->tsEditMetadata}) {
        form->pcEdit->setCurrentWidget(page);
        QTest::qWait(50);
        // The page's object name becomes the file name. The whole edit panel is grabbed, so the
        // picture shows the page with the controls around it.
        EXPECT_TRUE(form->pnEdit->grab().save(QDir(dir).filePath(page->objectName() + QStringLiteral(".png"))));
    }
    EXPECT_TRUE(form->grab().save(QDir(dir).filePath(QStringLiteral("AlbumWindow.png"))));
    main.close();
}
