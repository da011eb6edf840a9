// Undo and redo against a real local album, opened through the album database registry
// from the local module's library, as the program does.

#include "app/core/DBServer.h"
#include "app/core/OrvelaClient.h"
#include "app/core/OrvelaUndo.h"
#include "common/base/XFileHelpers.h"
#include "model/DialogService.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/BuildInfo.h"
#include "platform/testing/PictureFiles.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>

namespace {

// Each test gets a fresh album with its own undo object. Tests drop their object references before
// undoing and look things up again by GUID, so they check what the album holds and not what an old
// object remembers.
class UndoAlbumTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp skips the test body but not TearDown, which therefore has to
        // cope with members that were never filled.
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(tmp.isValid());
        // A temporary folder of the test's own, so that what is left there can be seen.
        savedTmp = qgetenv("TMPDIR");
        // Has to come before the server, undo object and album exist, since these may ask for the
        // temporary folder. The two QTemporaryDir members were already made under the old setting.
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(SDatabasesKey + QStringLiteral("\\Nexus"), true));
        reg.WriteString(QString(), QStringLiteral("Photo album"));
        // The registry entry names the library that implements this album type. It is written and
        // the key closed before the server is created, so the server cannot meet a half-filled
        // entry.
        reg.WriteString(QStringLiteral("Module"),
                        platform::buildinfo::BinDir() + QStringLiteral("/" APP_TESTS_LOCAL_MODULE));
        reg.WriteString(QStringLiteral("Filter"), QStringLiteral("*.ova"));
        reg.WriteString(QStringLiteral("TypeKey"), QStringLiteral("NEXUS"));
        reg.WriteInteger(QStringLiteral("Timeout"), 0);
        reg.CloseKey();
        server = std::make_unique<TDBServer>();
        // Must exist before OpenAlbum, which is given the undo object that will record the album's
        // changes.
        undo = ComPtr<TOrvelaUndo>(new TOrvelaUndo());
        file = dir.filePath(QStringLiteral("Reise.ova"));
        server->CreateAlbum(0, file, nullptr);
        QString error;
        client = TOrvelaClient::Create();
        album = server->OpenAlbum(file, false, 0, undo.Get(), client.Get(), error);
        ASSERT_TRUE(album);
        // Kept as text because the undo object is asked by identifier, even after the album has
        // been closed and released.
        id = album->GetIdentifier();
        // The album's own files may use the temporary folder; only what undo adds counts.
        GetTempDirectory();
        before = TempEntries();
    }
    void TearDown() override
    {
        // Null after a failed SetUp, or when a test has closed the album itself; closing a second
        // time is avoided this way.
        if (album)
            server->CloseAlbum(album.Get());
        // Album and server go first, then the undo object and client whose pointers were passed to
        // OpenAlbum, so these are still there during closing.
        album.Reset();
        server.reset();
        undo.Reset();
        client.Reset();
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing. Testing isNull keeps the two apart, so an unset variable is removed again and
        // not left empty.
        if (savedTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTmp);
    }

    // Lists the root and one level below it: a folder "x" holding "f" gives "x" and "x/f", while
    // anything deeper is not seen. QDir sorts by name, so two snapshots can be compared as lists.
    QStringList TempEntries() const
    {
        QStringList all;
        QDir root(tmp.path());
        for (const QString& sub : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            all << sub;
            QDir inner(root.filePath(sub));
            for (const QString& e : inner.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
                all << sub + u'/' + e;
        }
        for (const QString& e : root.entryList(QDir::Files | QDir::Hidden))
            all << e;
        return all;
    }

    // Undoes the latest step of this album and answers whether there was one. The kind and
    // operation reported are dropped; the restored object is passed on only when asked for, and
    // may be null although the step succeeded.
    bool Undo(ComPtr<IUnknown>* obj = nullptr)
    {
        uint8_t kind = 0, op = 0;
        ComPtr<IUnknown> o;
        const bool done = IsTrue(undo->Undo(album.Get(), kind, op, o));
        if (obj)
            *obj = o;
        return done;
    }
    bool Redo()
    {
        uint8_t kind = 0, op = 0;
        ComPtr<IUnknown> o;
        return IsTrue(undo->Redo(album.Get(), kind, op, o));
    }
    // The filter is set on a clone, so the album's own collection stays unfiltered for later
    // calls. An unknown GUID gives null, which the tests use to show that a tag is gone.
    ComPtr<IOrvelaTag> TagByGuid(const Guid& g)
    {
        ComPtr<IOrvelaTags> tags = album->GetTags()->Clone(WordFalse);
        tags->GetFilter()->SetProperty(QStringLiteral("UUID"), Variant(g.ToString()));
        return tags->First();
    }

    // Members are destroyed from the bottom up: server and album before the two folders they use,
    // and the installed scope before the dialog service it refers to.
    testsupport::ScopedRegistryDir registry;
    TScriptedDialogService dialogs;
    TScopedDialogService installed{&dialogs};
    QTemporaryDir dir;
    QTemporaryDir tmp;
    QByteArray savedTmp;
    std::unique_ptr<TDBServer> server;
    ComPtr<TOrvelaUndo> undo;
    ComPtr<TOrvelaClient> client;
    ComPtr<IOrvelaDatabase> album;
    QString file;
    QString id;
    QStringList before;
};

// A missing value becomes an empty string, so a comparison fails normally instead of converting an
// empty or null variant. Missing and empty cannot be told apart in the result.
QString Text(const Variant& v)
{
    return v.IsEmpty() || v.IsNull() ? QString() : v.AsString();
}

} // namespace

TEST_F(UndoAlbumTest, DeletedTagComesBackAndRedoDeletesItAgain)
{
    ComPtr<IOrvelaTag> parent = album->GetTags()->AddNamed(QStringLiteral("Europa"));
    ComPtr<IOrvelaTag> tag = album->GetTags()->AddNamed(QStringLiteral("Alpen"));
    tag->SetParent(parent.Get());
    tag->SetAttribute(QStringLiteral("Description"), Variant(QStringLiteral("Berge und Seen")));
    const Guid guid = tag->GetIdentifier();
    const Guid parentGuid = parent->GetIdentifier();
    tag->Delete(WordFalse);
    // The deleted object is let go before undo, which creates the tag anew; the test continues
    // with the GUID.
    tag.Reset();
    ASSERT_FALSE(TagByGuid(guid));
    EXPECT_EQ(undo->GetUndoCaption(id), QStringLiteral("Delete"));

    ComPtr<IUnknown> obj;
    // Only the deletion is taken back. The steps before it, such as setting the parent and
    // description, stay in force, so one undo must bring back all of these values.
    ASSERT_TRUE(Undo(&obj));
    ComPtr<IOrvelaTag> back = TagByGuid(guid);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetIdentifier(), guid);
    ASSERT_TRUE(back->GetParent());
    // The parent is compared by GUID, which shows that the link was restored and not just some
    // parent assigned.
    EXPECT_EQ(back->GetParent()->GetIdentifier(), parentGuid);
    EXPECT_EQ(Text(back->GetAttribute(QStringLiteral("Name"))), QStringLiteral("Alpen"));
    EXPECT_EQ(Text(back->GetAttribute(QStringLiteral("Description"))), QStringLiteral("Berge und Seen"));
    // The restored object is the tag made again.
    ASSERT_TRUE(obj);
    ComPtr<IOrvelaTag> restored = obj.As<IOrvelaTag>();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->GetIdentifier(), guid);
    EXPECT_EQ(undo->GetRedoCount(id), 1);
    EXPECT_EQ(undo->GetRedoCaption(id), QStringLiteral("Delete"));

    // All references to the restored tag are dropped, so nothing in the test holds it while Redo
    // deletes it again.
    back.Reset();
    restored.Reset();
    obj.Reset();
    ASSERT_TRUE(Redo());
    EXPECT_FALSE(TagByGuid(guid));
    EXPECT_TRUE(TagByGuid(parentGuid));
}

TEST_F(UndoAlbumTest, UndoingTheCreationOfATagAnswersNoObject)
{
    ComPtr<IOrvelaTag> tag = album->GetTags()->Add();
    const Guid guid = tag->GetIdentifier();
    tag.Reset();
    ComPtr<IUnknown> obj;
    ASSERT_TRUE(Undo(&obj));
    // Undo succeeds by deleting the new tag, so there is no object to hand back. A caller must
    // test the object and not rely on the true result alone.
    EXPECT_FALSE(obj);
    EXPECT_FALSE(TagByGuid(guid));
}

TEST_F(UndoAlbumTest, WaypointEditIsUndoneAndRedone)
{
    ComPtr<IOrvelaRoute> route = album->GetRoutes()->AddNamed(QStringLiteral("Tour"));
    ComPtr<IOrvelaWaypoints> points = route->GetWaypoints();
    points->BeginUpdate();
    points->Add(QStringLiteral("Start"), QStringLiteral("Parkplatz"), 47.5, 11.1, 800, NAN);
    points->Add(QStringLiteral("Gipfel"), QString(), 47.6, 11.2, 2100, 45000.5);
    points->EndUpdate();
    // Counted after the route and both points were recorded, so the next check measures the single
    // edit alone.
    const int steps = undo->GetUndoCount(id);
    // Indexes start at 0, so this changes "Gipfel" and leaves "Start" alone.
    points->SetWaypoint(1, QStringLiteral("Hütte"), QStringLiteral("Rast"), 47.55, 11.15, 1500, 45000.25);
    EXPECT_EQ(undo->GetUndoCount(id), steps + 1);
    EXPECT_EQ(undo->GetUndoCaption(id), QStringLiteral("Waypoints"));

    const Guid routeGuid = route->GetIdentifier();
    points.Reset();
    route.Reset();
    // Read afresh from the album, as a view refreshes after undo.
    auto waypoint = [&](int index) {
        ComPtr<IOrvelaRoutes> routes = album->GetRoutes()->Clone(WordFalse);
        routes->GetFilter()->SetProperty(QStringLiteral("UUID"), Variant(routeGuid.ToString()));
        ComPtr<IOrvelaRoute> r = routes->First();
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and the lambda
        // has to return a tuple.
        EXPECT_TRUE(r);
        ComPtr<IOrvelaWaypoints> w = r->GetWaypoints();
        QString name, comment;
        double lat = 0, lon = 0, alt = 0;
        TDateTime date = 0;
        w->GetWaypoint(index, name, comment, lat, lon, alt, date);
        // The order matters to the callers: count, name, comment, latitude, altitude, date. Thus
        // std::get<1> is the name and std::get<5> the date.
        return std::make_tuple(w->GetCount(), name, comment, lat, alt, date);
    };

    ComPtr<IUnknown> obj;
    ASSERT_TRUE(Undo(&obj));
    auto [count, name, comment, lat, alt, date] = waypoint(1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(name, QStringLiteral("Gipfel"));
    EXPECT_DOUBLE_EQ(lat, 47.6);
    EXPECT_DOUBLE_EQ(alt, 2100);
    EXPECT_DOUBLE_EQ(date, 45000.5);
    EXPECT_EQ(std::get<1>(waypoint(0)), QStringLiteral("Start"));
    // The date given as NAN must survive the round trip. It needs isnan because NaN never compares
    // equal, not even to itself.
    EXPECT_TRUE(std::isnan(std::get<5>(waypoint(0))));
    ASSERT_TRUE(obj.As<IOrvelaRoute>()); // the route is the restored object

    ASSERT_TRUE(Redo());
    auto [count2, name2, comment2, lat2, alt2, date2] = waypoint(1);
    EXPECT_EQ(count2, 2);
    EXPECT_EQ(name2, QStringLiteral("Hütte"));
    EXPECT_EQ(comment2, QStringLiteral("Rast"));
    EXPECT_DOUBLE_EQ(lat2, 47.55);
    EXPECT_DOUBLE_EQ(date2, 45000.25);
}

// Compounds join several changes into one undo entry. The test covers nesting, an empty compound,
// and an undo attempted while one is open.
TEST_F(UndoAlbumTest, CompoundsOfTheAlbum)
{
    const int start = undo->GetUndoCount(id);
    undo->BeginCompoundOperation(album.Get(), ukTag, 0, WordFalse);
    ComPtr<IOrvelaTag> a = album->GetTags()->AddNamed(QStringLiteral("A"));
    // Nested: the depth goes 1, 2, 1, 0 over the two pairs, and only the last End completes the
    // entry. The description set after the inner End still belongs to the outer compound, so the
    // count rises by 1 in all.
    undo->BeginCompoundOperation(album.Get(), ukTag, 0, WordFalse);
    ComPtr<IOrvelaTag> b = album->GetTags()->AddNamed(QStringLiteral("B"));
    undo->EndCompoundOperation(album.Get());
    b->SetAttribute(QStringLiteral("Description"), Variant(QStringLiteral("x")));
    undo->EndCompoundOperation(album.Get());
    EXPECT_EQ(undo->GetUndoCount(id), start + 1);

    // A compound without changes leaves no entry; otherwise the user would meet an undo step that
    // does nothing.
    undo->BeginCompoundOperation(album.Get(), ukTag, 0, WordFalse);
    undo->EndCompoundOperation(album.Get());
    EXPECT_EQ(undo->GetUndoCount(id), start + 1);

    const Guid ga = a->GetIdentifier(), gb = b->GetIdentifier();
    a.Reset();
    b.Reset();
    undo->BeginCompoundOperation(album.Get(), ukTag, 0, WordFalse);
    try {
        // Undo has to refuse while a compound is open, because the entry being collected is not
        // complete. The try block is written out so that the message can be compared as well.
        Undo();
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Internal: Compound Undo-Operation in progress."));
    }
    // Closed before the next Undo, which would be refused otherwise. It is empty and adds no
    // entry, so the compound with both tags is still the latest step.
    undo->EndCompoundOperation(album.Get());
    EXPECT_TRUE(TagByGuid(ga));

    ASSERT_TRUE(Undo()); // the one entry takes both tags
    EXPECT_FALSE(TagByGuid(ga));
    EXPECT_FALSE(TagByGuid(gb));
}

// Creation, "Zwei" and "Drei" are recorded in turn, but with a limit of 1 each new step pushes out
// the one before it. The single undo goes from "Drei" back to "Zwei", and the next finds nothing.
TEST_F(UndoAlbumTest, MaxStepsOneKeepsOneStep)
{
    undo->SetMaxSteps(1);
    ComPtr<IOrvelaTag> tag = album->GetTags()->AddNamed(QStringLiteral("Eins"));
    tag->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("Zwei")));
    tag->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("Drei")));
    EXPECT_EQ(undo->GetUndoCount(id), 1);
    const Guid guid = tag->GetIdentifier();
    tag.Reset();
    ASSERT_TRUE(Undo());
    EXPECT_EQ(Text(TagByGuid(guid)->GetAttribute(QStringLiteral("Name"))), QStringLiteral("Zwei"));
    EXPECT_FALSE(Undo());
}

TEST_F(UndoAlbumTest, NothingIsLeftInTheTemporaryFolderAfterClosing)
{
    ComPtr<IOrvelaPicture> picture = album->GetPictures()->Add(picSingle);
    ASSERT_TRUE(picture);
    const QString sound = dir.filePath(QStringLiteral("ton.wav"));
    {
        QFile f(sound);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The bytes need not be playable sound; the test only follows the copying and removal of
        // the file.
        f.write("RIFF....WAVE");
    }
    picture->SetAudio(sound);
    // The same path again is still a replacement: the sound already in the picture has to be kept
    // for undo, which creates the copy folder and its one file.
    picture->SetAudio(sound); // the first sound is saved for undo
    const QString folder = undo->GetAlbumUndo(id).CopyFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.startsWith(tmp.path()));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
    for (int i = 0; i < 3; ++i)
        album->GetTags()->AddNamed(QStringLiteral("T%1").arg(i)); // swapped out behind the sound

    // The picture is released before its album is closed, so no object of the album is still held
    // by the test.
    picture.Reset();
    server->CloseAlbum(album.Get());
    album.Reset();
    EXPECT_FALSE(undo->HasAlbum(id));
    // Closing the album discards its undo entries and removes the folder with their copies, not
    // only the files inside it.
    EXPECT_FALSE(QDir(folder).exists());
    // Compared with the snapshot from SetUp, so a leftover outside the copy folder is noticed too.
    EXPECT_EQ(TempEntries(), before);
}

namespace {

// A JPEG of the given width written through the imaging layer.
QString Jpeg(const QString& path, int width)
{
    // The width identifies the picture: the test uses 80, 81 and 82 and later reads the dimensions
    // to tell which image is current.
    QImage q(width, 40, QImage::Format_RGB32);
    q.fill(qRgb(width % 256, 40, 120));
    EXPECT_TRUE(testsupport::WritePicture(path, q));
    return path;
}

} // namespace

TEST_F(UndoAlbumTest, ReplacedImagesComeBack)
{
    const QString jpeg = QStringLiteral("{b96b3cae-0728-11d3-9d7b-0000f81ef32e}");
    ComPtr<IOrvelaPicture> picture = album->GetPictures()->Add(picSingle);
    const Guid guid = picture->GetIdentifier();
    // Looks the picture up afresh by GUID through a filtered clone, since the test releases its
    // own reference before each undo and redo.
    auto find = [&] {
        ComPtr<IOrvelaPictures> c = album->GetPictures()->Clone(WordFalse);
        c->GetFilter()->SetProperty(QStringLiteral("UUID"), Variant(guid.ToString()));
        return c->First();
    };
    picture->SetImage(Jpeg(dir.filePath(QStringLiteral("a.jpg")), 80), jpeg, WordTrue, WordFalse);
    // No original yet and the current image kept: nothing is saved, the old image becomes
    // the original, and undo makes it the image again.
    picture->SetImage(Jpeg(dir.filePath(QStringLiteral("b.jpg")), 81), jpeg, WordTrue, WordFalse);
    EXPECT_TRUE(undo->GetAlbumUndo(id).CopyFolder().isEmpty());
    EXPECT_EQ(undo->GetUndoCaption(id), QStringLiteral("Set image"));
    picture.Reset();
    ASSERT_TRUE(Undo());
    picture = find();
    EXPECT_EQ(picture->GetImageDimensions().Width, 80);
    // Undo must also clear the original that the second SetImage created; the 80 wide image is in
    // one place again, as the current image.
    EXPECT_FALSE(IsTrue(picture->HasOriginalImage()));

    // Dropping the current image saves a copy of it, which undo puts back.
    picture->SetImage(Jpeg(dir.filePath(QStringLiteral("c.jpg")), 82), jpeg, WordTrue, WordTrue);
    const QString folder = undo->GetAlbumUndo(id).CopyFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
    picture.Reset();
    ASSERT_TRUE(Undo());
    picture = find();
    EXPECT_EQ(picture->GetImageDimensions().Width, 80);
    // The image is put back into the album's own picture folder. If it stayed in the undo folder,
    // it would be lost when the album closes and that folder is removed.
    EXPECT_TRUE(picture->GetImageFile().startsWith(album->GetDirectory(dirPictures)));
    // The played entry's copy went; the redo entry holds one of the image it replaced.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
    picture.Reset();
    ASSERT_TRUE(Redo());
    // Redo brings back the 82 wide image from the third call; the 80 wide one it replaces is saved
    // once more.
    EXPECT_EQ(find()->GetImageDimensions().Width, 82);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1); // the undo entry's copy again
    // Images outside the album are named, never copied, and never deleted.
    ASSERT_TRUE(QFile::exists(dir.filePath(QStringLiteral("c.jpg"))));
}

// Adding an id and clearing the list are recorded as steps of their own. From {a, b} the list goes
// to empty and then to {c}; two undos and two redos walk this path back and forth.
TEST_F(UndoAlbumTest, TagAssignmentIsOneStepEachWay)
{
    ComPtr<IOrvelaTags> tags = album->GetTags();
    const int a = tags->AddNamed(QStringLiteral("A"))->GetId();
    const int b = tags->AddNamed(QStringLiteral("B"))->GetId();
    const int c = tags->AddNamed(QStringLiteral("C"))->GetId();
    ComPtr<IOrvelaPicture> picture = album->GetPictures()->Add(picSingle);
    const int pictureId = picture->GetId();
    picture->GetTagIds()->Add(a);
    picture->GetTagIds()->Add(b);
    picture->GetTagIds()->Clear();
    picture->GetTagIds()->Add(c);
    picture.Reset();
    auto tagsOf = [&] {
        ComPtr<IOrvelaPictures> p = album->GetPictures()->Clone(WordFalse);
        p->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(pictureId)));
        ComPtr<IOrvelaIntList> ids = p->First()->GetTagIds();
        QList<int> out;
        for (int i = 0; i < ids->GetCount(); ++i)
            out << ids->GetItem(i);
        // The ids are sorted because the test compares which tags are assigned, not the order in
        // which the list returns them.
        std::sort(out.begin(), out.end());
        return out;
    };
    ASSERT_EQ(tagsOf(), QList<int>{c});
    ASSERT_TRUE(Undo()); // before C was added: none
    ASSERT_TRUE(Undo()); // before the list was cleared
    // One undo of Clear returns both tags together, although they had been added in two steps.
    EXPECT_EQ(tagsOf(), (QList<int>{a, b}));
    EXPECT_EQ(undo->GetRedoCount(id), 2);
    EXPECT_EQ(undo->GetRedoCaption(id), QStringLiteral("Assign to theme"));
    // Redo replays in the original order: first the clearing, which leaves no tags, then the
    // adding of C.
    ASSERT_TRUE(Redo());
    EXPECT_TRUE(tagsOf().isEmpty());
    ASSERT_TRUE(Redo());
    EXPECT_EQ(tagsOf(), QList<int>{c});
}
