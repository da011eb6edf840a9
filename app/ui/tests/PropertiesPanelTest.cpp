// The album window's properties panel against real local albums, without widgets: what the
// panel shows for the selection and what a save writes.

#include "AlbumTestSupport.h"

#include "app/core/OrvelaUndo.h"
#include "app/ui/PreviewPane.h"

#include "app/ui/AlbumForm.h"
#include "app/ui/MainForm.h"

#include <QProcess>
#include <QTest>

using namespace uitest;

namespace {

constexpr double April10 = 45026.5;

class PropertiesPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = albums.NewAlbum(QStringLiteral("Panel.ova"));
        album = albums.Open(file);
        ASSERT_TRUE(album);
    }
    void TearDown() override
    {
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
        ComPtr<IOrvelaPicture> p = albums.AddPicture(album.Get(), Title, April10 + ids.size());
        ids << p->GetId();
        return p;
    }
    // Marks the thumbnails of the given positions, focusing Focus, and lets the window follow.
    void Select(const QList<int>& Positions, int Focus)
    {
        Logic();
        IAlbumThumbnails& t = view.ThumbView();
        t.SetFocusIndex(Focus);
        t.UnmarkAll();
        for (int p : Positions)
            t.SetMarked(p, true);
        Logic().PictureList.UpdateCurrentPicture();
    }
    ComPtr<IOrvelaPicture> Picture(int Id) { return Logic().CategoryFilter.FindPictureById(Id); }
    const TPropertiesPanelState& Panel() { return Logic().Properties.Panel; }

    TLocalAlbums albums;
    QString file;
    ComPtr<IOrvelaDatabase> album;
    TFakeAlbumView view;
    ComPtr<TRecordingLoader> loader;
    std::unique_ptr<TAlbumFormLogic> logic;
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
    EXPECT_EQ(Panel().FileName, QFileInfo(Panel().FileNameHint).fileName());

    struct TCase {
        QList<int> Marked;
        int Focus;
    };
    // One marked while another is focused, and several: the mixed state.
    for (const TCase& c : {TCase{{1}, 0}, TCase{{0, 1, 2}, 0}}) {
        Select(c.Marked, c.Focus);
        EXPECT_EQ(Panel().Title.Text, QStringLiteral("???"));
        EXPECT_EQ(Panel().Title.Tag, 1);
        EXPECT_EQ(Panel().KeywordsTag, 2);
        EXPECT_EQ(Panel().Marked, TMarkState::Grey);
        EXPECT_TRUE(Panel().Info.isEmpty());
    }

    // Nothing marked: cleared, both pages off.
    Select({}, 0);
    EXPECT_FALSE(Panel().CommonEnabled);
    EXPECT_FALSE(Panel().OrganizeEnabled);
    EXPECT_TRUE(Panel().Title.Text.isEmpty());
    EXPECT_TRUE(Panel().Tags.isEmpty());
}

TEST_F(PropertiesPanelTest, ReadOnlyAlbumsDisableBothPagesButFillTheLists)
{
    Add(QStringLiteral("Alpen"));
    albums.Close(album);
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
    std::map<int, QString> dates;
    for (int id : ids)
        dates[id] = Picture(id)->GetAttribute(QStringLiteral("Date")).AsString();
    albums.dialogs.ExpectMessage(mrYes);
    Logic().Properties.Edited(TPropertyEdit::Title, QStringLiteral("Gemeinsam"));
    EXPECT_TRUE(Logic().State.FPropsModified);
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
    albums.dialogs.ExpectMessage(mrCancel);
    Logic().Properties.Edited(TPropertyEdit::Title, QStringLiteral("Neu"));
    Logic().Properties.SavePropertiesPanel(false);
    for (int id : ids)
        EXPECT_NE(Picture(id)->GetAttribute(QStringLiteral("Title")).AsString(), QStringLiteral("Neu"));
}

TEST_F(PropertiesPanelTest, ATitleEditOfOnePictureKeepsALongDescriptionAndAnEmptyTitleIsNull)
{
    ComPtr<IOrvelaPicture> p = Add(QStringLiteral("Alpen"));
    const QString longText(1000, QLatin1Char('x'));
    p->SetAttribute(QStringLiteral("Description"), Variant(longText));
    Logic();
    Select({0}, 0);
    EXPECT_EQ(Panel().Description.Text, longText); // not cut for showing
    Logic().Properties.Edited(TPropertyEdit::Title, QString());
    ASSERT_TRUE(Logic().Properties.SaveClick());
    EXPECT_TRUE(Picture(ids[0])->GetAttribute(QStringLiteral("Title")).IsNull());
    EXPECT_EQ(Picture(ids[0])->GetAttribute(QStringLiteral("Description")).AsString(), longText);
    EXPECT_TRUE(albums.dialogs.Unexpected.isEmpty());
}

TEST_F(PropertiesPanelTest, KeywordsAreAddedOrReplaced)
{
    for (const char* name : {"Alpen", "Brenner"}) {
        ComPtr<IOrvelaPicture> p = Add(QString::fromLatin1(name));
        p->GetKeywords()->Add(QString::fromLatin1(name));
    }
    Logic();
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
    Logic().Properties.KeywordsEdited({QStringLiteral("Berg")}, true);
    ASSERT_TRUE(Logic().Properties.SaveClick());
    EXPECT_EQ(keywords(ids[0]), (QStringList{QStringLiteral("Alpen"), QStringLiteral("Berg")}));
    EXPECT_EQ(keywords(ids[1]), (QStringList{QStringLiteral("Berg"), QStringLiteral("Brenner")}));

    Select({0, 1}, 0);
    albums.dialogs.ExpectMessage(mrYes);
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
    Logic().Properties.Edited(TPropertyEdit::Title, QStringLiteral("Neu"));
    Logic().Properties.Edited(TPropertyEdit::Date, QStringLiteral("kein Datum"));
    albums.dialogs.ExpectMessage(mrOK);
    EXPECT_FALSE(Logic().Properties.SaveClick());
    EXPECT_TRUE(focused);
    EXPECT_TRUE(Logic().State.FPropsModified);
    EXPECT_EQ(Picture(ids[0])->GetAttribute(QStringLiteral("Title")).AsString(), QStringLiteral("Alpen"));
    EXPECT_EQ(Picture(ids[0])->GetAttribute(QStringLiteral("Date")).AsString(), before);
}

TEST_F(PropertiesPanelTest, EditsSurviveASelectionChangeTheUserCancels)
{
    Add(QStringLiteral("Alpen"));
    Add(QStringLiteral("Brenner"));
    Select({0}, 0);
    Logic().Properties.Edited(TPropertyEdit::Title, QStringLiteral("Neu"));
    albums.dialogs.ExpectMessageNotAgain(mrCancel, false);
    Logic().Properties.SelectionChanging();
    view.ThumbView().SetFocusIndex(1); // the click goes on
    ASSERT_TRUE(Logic().Properties.RevertSelection());
    EXPECT_EQ(view.ThumbView().FocusIndex(), 0);
    EXPECT_TRUE(view.ThumbView().GetMarked(0));
    EXPECT_FALSE(view.ThumbView().GetMarked(1));
    EXPECT_TRUE(Logic().State.FPropsModified);
    EXPECT_EQ(Panel().Title.Text, QStringLiteral("Neu"));

    // Answered "Yes": saved, and the selection moves on.
    albums.dialogs.ExpectMessageNotAgain(mrYes, false);
    Logic().Properties.SelectionChanging();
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
    Logic().Properties.MarkedClicked(true);
    EXPECT_TRUE(Picture(ids[0])->GetAttribute(QStringLiteral("Marked")).AsBoolean());
    EXPECT_EQ(Panel().Marked, TMarkState::Checked);
}

// The metadata rows of a camera picture against what exiftool reads from it.
TEST(PropertiesMetadata, RowsAgreeWithExiftool)
{
    const QString shared = testsupport::SharedFixtureDir();
    if (shared.isEmpty())
        GTEST_SKIP() << "no shared fixtures";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("gps.jpg"));
    ASSERT_TRUE(QFile::copy(shared + QStringLiteral("/cameras/DSC_3079.jpg"), file));
    QFile(file).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QProcess tool;
    tool.start(QStringLiteral("exiftool"),
               {QStringLiteral("-overwrite_original"), QStringLiteral("-Make=Testwerk"), QStringLiteral("-Model=TX 1"),
                QStringLiteral("-FNumber=5.6"), QStringLiteral("-ExposureTime=1/125"),
                QStringLiteral("-GPSLatitude=33.5"), QStringLiteral("-GPSLatitudeRef=S"), file});
    ASSERT_TRUE(tool.waitForFinished(20000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    tool.start(QStringLiteral("exiftool"), {QStringLiteral("-n"), QStringLiteral("-s3"), QStringLiteral("-Make"),
                                            QStringLiteral("-Model"), QStringLiteral("-FNumber"),
                                            QStringLiteral("-GPSLatitude"), file});
    ASSERT_TRUE(tool.waitForFinished(20000));
    const QStringList judged = QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'));
    ASSERT_GE(judged.size(), 4);

    std::map<QString, QString> rows;
    for (const auto& row : MetadataRows(file))
        rows[row.first] = row.second;
    EXPECT_EQ(rows[QStringLiteral("Device manufacturer")], judged[0]);
    EXPECT_EQ(rows[QStringLiteral("Camera model")], judged[1]);
    EXPECT_EQ(rows[QStringLiteral("F number")], ShortNumber(judged[2].toDouble()));
    EXPECT_EQ(rows[QStringLiteral("Exposure time")], QStringLiteral("1/125 Sek."));
    // exiftool -n gives the signed value; the row shows the hemisphere and the amount.
    ASSERT_DOUBLE_EQ(judged[3].toDouble(), -33.5);
    EXPECT_EQ(rows[QStringLiteral("GPS latitude")], QStringLiteral("S ") + ShortNumber(33.5) + QStringLiteral("°"));
}

TEST_F(PropertiesPanelTest, TheTreeSearchFindsEachMatchOnceInTreeOrder)
{
    Logic();
    view.activeKind = 1;
    TXspSkinTreeView* tree = view.CategoryTree(1);
    tree->clear();
    auto* root = new QTreeWidgetItem(tree, QStringList{QStringLiteral("Themen")});
    for (const char* name : {"Heidelberg", "Rom", "Bergen"})
        new QTreeWidgetItem(root, QStringList{QString::fromLatin1(name)});
    TAlbumTreeSearch& search = Logic().TreeSearch;
    EXPECT_FALSE(search.CanSearchNext());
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
    search.TextChanged();
    EXPECT_FALSE(search.CanSearchNext());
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
    EXPECT_EQ(PreviewClass(Logic().State), -1);
}

} // namespace

// With FOTARIUM_ALBUM_SHOTS naming a folder and FOTARIUM_SHOT_ALBUM an album (the sample
// album), the properties panel of the first picture, one picture per page.
TEST(PropertiesPanelShot, PagesOfTheFirstPicture)
{
    const QString dir = qEnvironmentVariable("FOTARIUM_ALBUM_SHOTS");
    const QString file = qEnvironmentVariable("FOTARIUM_SHOT_ALBUM");
    if (dir.isEmpty() || file.isEmpty())
        GTEST_SKIP() << "FOTARIUM_ALBUM_SHOTS and FOTARIUM_SHOT_ALBUM are not set";
    TLocalAlbums albums;
    TMainForm main{QStringList()};
    main.resize(1280, 860);
    main.show();
    QCoreApplication::processEvents();
    main.Logic().OpenAlbum(file, true);
    ASSERT_EQ(main.AlbumForms().size(), 1);
    TAlbumForm* form = main.AlbumForms().first();
    for (int i = 0; i < 30; ++i)
        QTest::qWait(20);
    for (QWidget* page : {form->tsEditCommon, form->tsEditOrganize, form->tsEditPreview, form->tsEditInfos,
                          form->tsEditMetadata}) {
        form->pcEdit->setCurrentWidget(page);
        QTest::qWait(50);
        EXPECT_TRUE(form->pnEdit->grab().save(QDir(dir).filePath(page->objectName() + QStringLiteral(".png"))));
    }
    main.close();
}
