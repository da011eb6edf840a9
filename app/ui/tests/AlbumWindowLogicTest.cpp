// The album window's logic against real local albums, without widgets: picture loading,
// the picture list with its time line, and the order of the window's life.

#include "AlbumTestSupport.h"

#include "common/graphics/KorGraphics.h"
#include "controls/views/ThumbView.h"
#include "model/tests/support/AlbumStubs.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <set>

using namespace uitest;

namespace {

// NaN stands for "no value" here, both for dates and coordinates. It compares unequal even to
// itself, so it has to be tested with isnan.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// 2023-04-10, 2023-04-20, 2023-06-05 as day numbers.
constexpr double April10 = 45026.5;
// The fraction is the time of day: .25 is six in the morning, .5 noon. The three dates carry
// different fractions, so code that forgets to drop the time shows up in the day comparisons.
constexpr double April20 = 45036.25;
constexpr double June5 = 45082.75;

// Fixture with one fresh local album per test. A test adds its pictures first and then calls
// Reload or Logic, which build the window's logic on first use. The view is a fake and the loader
// records its calls, so tests check the resulting state as well as the order of calls.
class AlbumWindowLogicTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs, which is why it checks
    // what exists before using it.
    void SetUp() override
    {
        file = albums.NewAlbum(QStringLiteral("Reise.ova"));
        album = albums.Open(file);
        ASSERT_TRUE(album);
    }
    void TearDown() override
    {
        // Empty when the test never asked for the logic or failed before building it.
        if (logic) {
            // Already false when the test closed the window itself; unregistering belongs to a
            // window that is still open. The current picture goes first because it holds a lock on
            // an object of one of these classes.
            if (logic->State.FClassesRegistered) {
                logic->Loading.SetCurrentPicture(nullptr);
                logic->Loading.UnregisterClasses();
            }
            // The window's reference to the album is dropped before the fixture closes the album
            // through its own.
            logic->State.FDatabase.Reset();
            logic.reset();
        }
        // Its threads end here, while the album is still open.
        loader.Reset();
        albums.Close(album);
    }

    // The window's logic on the album, its classes registered, the tree's "All pictures"
    // node selected.
    TAlbumFormLogic& Logic()
    {
        // Built once per test; later calls return the same object, so state set through it lasts
        // until TearDown.
        if (!logic) {
            // The loader writes into the view's log, so loader calls and view calls stand in one
            // sequence.
            loader = ComPtr<TRecordingLoader>(new TRecordingLoader(&view.log));
            logic = std::make_unique<TAlbumFormLogic>(view, ComPtr<IObjectLoader>(loader));
            logic->State.FDatabase = album;
            // Set before the classes are registered, so that no load can run unrecorded. It is
            // called on loader threads as well as the main thread, hence the lock around the list.
            logic->Loading.OnCallback = [this](const char* Name, bool Main) {
                std::lock_guard guard(callbackLock);
                callbacks.emplace_back(QString::fromLatin1(Name), Main);
            };
            logic->Loading.RegisterClasses();
            view.FillAllPicturesNodes();
        }
        return *logic;
    }
    // Pictures added after this call are not expected in the list until the next reload.
    void Reload()
    {
        Logic().PictureList.ReloadPictureList();
    }
    // Tells on which kind of thread the named callback ran: empty if it never ran, one entry if it
    // kept to one kind, two if it ran on both. Comparing with a one-element set therefore proves
    // that it ran and that it ran nowhere else.
    std::set<QString> CallbackThreads(const QString& Name)
    {
        std::lock_guard guard(callbackLock);
        std::set<QString> out;
        for (const auto& [name, main] : callbacks)
            if (name == Name)
                out.insert(main ? QStringLiteral("main") : QStringLiteral("other"));
        return out;
    }
    // Runs the event loop until Done or 10 s passed.
    static bool WaitFor(const std::function<bool()>& Done)
    {
        // Waiting has to keep the event loop turning: work that other threads post to the main
        // thread is only delivered while events are processed.
        QElapsedTimer clock;
        clock.start();
        // The condition is tested before the clock, so one that already holds returns true without
        // processing a single event.
        while (!Done()) {
            if (clock.elapsed() > 10000)
                return false;
            // Handles pending events for at most 20 ms and returns early when there are none, so
            // the loop polls and does not block.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }
    // Changes one bit and keeps the others. The settings do not belong to the fixture, so a test
    // that switches an option on switches it off again at its end.
    void SetViewOption(int Flag, bool On)
    {
        TUserSettings* s = GetUserSettings();
        s->SetViewOpts(On ? s->GetViewOpts() | FlagBit(Flag) : s->GetViewOpts() & ~FlagBit(Flag));
    }

    // Members are destroyed in reverse order: the logic goes before the loader and the view it
    // works on, and the albums go last. Keep that order when adding members.
    TLocalAlbums albums;
    QString file;
    ComPtr<IOrvelaDatabase> album;
    TFakeAlbumView view;
    // The loader's threads report into these until the loader has gone.
    std::mutex callbackLock;
    std::vector<std::pair<QString, bool>> callbacks;
    ComPtr<TRecordingLoader> loader;
    std::unique_ptr<TAlbumFormLogic> logic;
};

// A picture that answers what the state flags are made of.
class TFlagPicture : public TStubOrvelaPicture {
public:
    uint8_t GetPicType() override { return Type; }
    // 0 means the file is online; a positive number names the offline medium it lies on.
    int GetImageOfflineId() override { return ImageOffline; }
    WordBool IsImageRelative() override { return ToWordBool(Relative); }
    // Only the three attributes below are answered. Any other name ends in StubCalled, so a
    // further attribute read by ThumbnailStateFlags needs its own branch here.
    Variant GetAttribute(const QString& Name) override
    {
        if (Name == QLatin1String("ImageFilter"))
            return Filter.isEmpty() ? Variant::Null() : Variant(Filter);
        // An unset coordinate is answered as Null, not as a number, so a known position of 0 stays
        // distinct from none.
        if (Name == QLatin1String("GPS_Latitude"))
            return std::isnan(Latitude) ? Variant::Null() : Variant(Latitude);
        if (Name == QLatin1String("GPS_Longitude"))
            return std::isnan(Longitude) ? Variant::Null() : Variant(Longitude);
        StubCalled("GetAttribute");
    }
    // One number gives both answers, so they cannot contradict each other: -1 is no original, 0 an
    // original that is online, 2 one on offline medium 2. The sound note works the same way.
    WordBool HasOriginalImage() override { return ToWordBool(OriginalOffline >= 0); }
    int GetOriginalImageOfflineId() override { return OriginalOffline; }
    WordBool HasAudio() override { return ToWordBool(AudioOffline >= 0); }
    int GetAudioOfflineId() override { return AudioOffline; }

    // Untouched, these defaults describe a single picture with an online image at an absolute path
    // and nothing else, which gives 0x8001.
    uint8_t Type = picSingle;
    int ImageOffline = 0;
    bool Relative = false;
    QString Filter;
    double Latitude = NaN;
    double Longitude = NaN;
    int OriginalOffline = -1; // -1: no original
    int AudioOffline = -1;    // -1: no sound note
};

} // namespace

TEST(ThumbnailStateFlags, FollowTheFilesAndTheType)
{
    // Each case changes a default picture and names the whole flag word, so a surplus bit fails
    // just like a missing one.
    struct TCase {
        const char* What;
        std::function<void(TFlagPicture&)> Set;
        uint32_t Flags;
    };
    // Each row has exactly one of 0x0001, 0x0002 and 0x0004 for where the image lies; the other
    // bits are added on top. The second row, for example, gives 0x0002 + 0x0080 + 0x8000 = 0x8082.
    const TCase cases[] = {
        {"absolute image", [](TFlagPicture&) {}, 0x0001 | 0x8000},
        {"image under the album folder, sound note offline",
         [](TFlagPicture& p) {
             p.Relative = true;
             p.AudioOffline = 4;
         },
         0x0002 | 0x0080 | 0x8000},
        {"image offline replaces online and relative",
         [](TFlagPicture& p) {
             // Relative is set too, to show that offline wins: 0x8004 is expected, not 0x8006.
             p.Relative = true;
             p.ImageOffline = 3;
         },
         0x0004 | 0x8000},
        {"corrections", [](TFlagPicture& p) { p.Filter = QStringLiteral("x"); }, 0x0001 | 0x0008 | 0x8000},
        {"original online, sound note online",
         [](TFlagPicture& p) {
             // Medium 0 counts as present and online, so both the original and the sound note
             // show: 0x0001 + 0x0010 + 0x0040 + 0x8000 = 0x8051.
             p.OriginalOffline = 0;
             p.AudioOffline = 0;
         },
         0x0001 | 0x0010 | 0x0040 | 0x8000},
        {"original offline", [](TFlagPicture& p) { p.OriginalOffline = 2; }, 0x0001 | 0x0020 | 0x8000},
        {"position known",
         [](TFlagPicture& p) {
             // The position bit needs both coordinates; the next row sets only the latitude and
             // must stay at 0x8001.
             p.Latitude = 47.5;
             p.Longitude = 11.1;
         },
         0x0001 | 0x0100 | 0x8000},
        {"latitude alone is no position", [](TFlagPicture& p) { p.Latitude = 47.5; }, 0x0001 | 0x8000},
        {"series", [](TFlagPicture& p) { p.Type = picMulti; }, 0x0001 | 0x1000 | 0x8000},
        {"video", [](TFlagPicture& p) { p.Type = picVideo; }, 0x0001 | 0x8000},
        {"other file is drawn at its own size", [](TFlagPicture& p) { p.Type = picOtherFile; }, 0x0001},
    };
    for (const TCase& c : cases) {
        // A new picture for each row, so that no setting carries over from the row before.
        ComPtr<TFlagPicture> p(new TFlagPicture);
        c.Set(*p);
        // An expectation and not an assertion, so the remaining rows still run; the text tells
        // which row failed.
        EXPECT_EQ(ThumbnailStateFlags(p.Get()), c.Flags) << c.What;
    }
}

TEST_F(AlbumWindowLogicTest, ListsEveryPictureOnceAndCountsTheDatedOnesPerMonth)
{
    const int a = albums.AddPicture(album.Get(), QStringLiteral("Alpen"), April10)->GetId();
    const int b = albums.AddPicture(album.Get(), QStringLiteral("Brenner"), June5)->GetId();
    const int c = albums.AddPicture(album.Get(), QStringLiteral("Ohne Datum"), NaN)->GetId();
    const int d = albums.AddPicture(album.Get(), QStringLiteral("Ahornboden"), April20)->GetId();
    Reload();

    EXPECT_EQ(view.thumbs.IdSet(), (std::set<int>{a, b, c, d}));
    TThumbItem* undated = view.thumbs.FindItem(c);
    ASSERT_TRUE(undated);
    EXPECT_EQ(undated->ClientInt, UndatedDay);
    // The item keeps the whole day only: 45026.5 is stored as 45026.
    EXPECT_EQ(view.thumbs.FindItem(a)->ClientInt, 45026);
    EXPECT_EQ(view.thumbs.FindItem(a)->Title.section(QStringLiteral("\r\n"), 0, 0), QStringLiteral("Alpen")); // the first of the user's detail lines
    // A reference to the view's own list, so the selections changed below are those the logic
    // reads.
    TMonthItemList& months = view.timeLine.months;
    ASSERT_EQ(months.Count(), 2); // April twice, June once; the undated picture in none
    // Any date of the month finds it: April10 leads to the entry that also counts the picture of
    // April 20.
    EXPECT_EQ(months.FindMonth(April10)->Count, 2);
    EXPECT_EQ(months.FindMonth(June5)->Count, 1);
    for (int i = 0; i < months.Count(); ++i)
        EXPECT_TRUE(months.Items(i)->Selected);
    EXPECT_EQ(view.thumbs.FocusIndex(), 0);
    EXPECT_EQ(view.thumbs.updates, 0);
    EXPECT_EQ(view.waitCursors, 0);
    EXPECT_TRUE(view.log.contains(QStringLiteral("ShowSelectedNode All pictures 35 All pictures")));

    // No month selected: only the undated picture stays.
    for (int i = 0; i < months.Count(); ++i)
        months.Items(i)->Selected = false;
    // Setting Selected filters nothing by itself; the list changes when the selection is applied.
    // The undated picture belongs to no month, so no month selection can hide it.
    Logic().PictureList.ApplyTimeLineSelection();
    EXPECT_EQ(view.thumbs.Ids(), QList<int>{c});
    // June again: its picture and the undated one.
    months.FindMonth(June5)->Selected = true;
    Logic().PictureList.ApplyTimeLineSelection();
    EXPECT_EQ(view.thumbs.IdSet(), (std::set<int>{b, c}));
}

TEST_F(AlbumWindowLogicTest, SerialImagesListTheSeriesOrItsMembers)
{
    const int a = albums.AddPicture(album.Get(), QStringLiteral("Eins"), April10)->GetId();
    const int b = albums.AddPicture(album.Get(), QStringLiteral("Zwei"), April10)->GetId();
    const int c = albums.AddPicture(album.Get(), QStringLiteral("Drei"), June5)->GetId();
    // The series is made from the ids of two existing pictures and becomes a picture with an id of
    // its own.
    ComPtr<TOrvelaIntList> members = TOrvelaIntList::Create();
    members->Add(a);
    members->Add(b);
    const int series = album->GetPictures()->AddSeries(members.Get())->GetId();

    // Set explicitly, because the option may hold either value before the test.
    SetViewOption(voSerialImages, false);
    Reload();
    // With the option off the members are listed and the series itself is not.
    EXPECT_EQ(view.thumbs.IdSet(), (std::set<int>{a, b, c}));

    SetViewOption(voSerialImages, true);
    Reload();
    // With the option on the series takes the place of its two members; the picture outside it
    // stays.
    EXPECT_EQ(view.thumbs.IdSet(), (std::set<int>{series, c}));
    EXPECT_EQ(view.thumbs.FindItem(series)->ClientByte, picMulti);
    SetViewOption(voSerialImages, false);
}

TEST_F(AlbumWindowLogicTest, RefreshingVanishedPicturesDropsEveryCachedObjectOfTheWindow)
{
    const int a = albums.AddPicture(album.Get(), QStringLiteral("Alpen"), April10)->GetId();
    Reload();
    const TAlbumFormState& s = Logic().State;
    // Picks the removals of one key from all loader calls so far, in call order. The blank before
    // the key keeps id 1 from matching a call for id 11.
    const auto removes = [&](const QString& Key) {
        QStringList out;
        for (const QString& call : loader->Calls())
            if (call.startsWith(QStringLiteral("Remove ")) && call.endsWith(u' ' + Key))
                out << call;
        return out;
    };

    Logic().PictureList.RefreshThumbnail(a);
    // The list is compared as a whole, so the order counts: thumbnail, display image, original.
    EXPECT_EQ(removes(QString::number(a)),
              (QStringList{QStringLiteral("Remove %1 %2").arg(s.FThumbnailClass).arg(a),
                           QStringLiteral("Remove %1 %2").arg(s.FDisplayImageClass).arg(a),
                           QStringLiteral("Remove %1 %2").arg(s.FOriginalImageClass).arg(a)}));
    EXPECT_TRUE(removes(QStringLiteral("*")).isEmpty());

    // No picture has this id. With nothing to refresh singly, each of the three classes is
    // emptied, which the loader records with a star as key.
    Logic().PictureList.RefreshThumbnail(a + 1000);
    EXPECT_EQ(removes(QStringLiteral("*")),
              (QStringList{QStringLiteral("Remove %1 *").arg(s.FThumbnailClass),
                           QStringLiteral("Remove %1 *").arg(s.FDisplayImageClass),
                           QStringLiteral("Remove %1 *").arg(s.FOriginalImageClass)}));
}

TEST_F(AlbumWindowLogicTest, RefreshingAPictureMovesItToItsNewMonth)
{
    ComPtr<IOrvelaPicture> a = albums.AddPicture(album.Get(), QStringLiteral("Alpen"), April10);
    albums.AddPicture(album.Get(), QStringLiteral("Brenner"), June5);
    Reload();
    ASSERT_EQ(view.timeLine.months.Count(), 2);

    // Changing the picture leaves list and time line as they were; the refresh below has to bring
    // both up to date. The month falls from one picture to none and must vanish rather than stay
    // with a count of 0.
    a->SetAttribute(QStringLiteral("Date"), Variant::Null());
    a->SetAttribute(QStringLiteral("Title"), Variant(QStringLiteral("Alpen ohne Datum")));
    // Takes the picture itself, where RefreshThumbnail takes an id.
    Logic().PictureList.RefreshPictureThumbnail(a.Get());
    EXPECT_EQ(view.timeLine.months.Count(), 1); // April went with its last picture
    EXPECT_FALSE(view.timeLine.months.FindMonth(April10));
    EXPECT_EQ(view.thumbs.FindItem(a->GetId())->ClientInt, UndatedDay);
    EXPECT_EQ(view.thumbs.FindItem(a->GetId())->Title.section(QStringLiteral("\r\n"), 0, 0), QStringLiteral("Alpen ohne Datum"));
}

TEST_F(AlbumWindowLogicTest, CorruptPicturesGiveAnEmptyThumbnailAndNoDisplayImage)
{
    ComPtr<IOrvelaPicture> a = albums.AddPicture(album.Get(), QStringLiteral("Alpen"), April10);
    Logic();
    IObjectLoader* l = loader.Get();
    const TAlbumFormState& s = logic->State;

    // A thumbnail that is a file: its bytes are no picture.
    const QString broken = albums.Path(QStringLiteral("broken.jpg"));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The text starts with the two bytes of a JPEG start marker, so a look at the header alone
    // would accept it; only decoding fails.
    f.write("\xFF\xD8 this is no JPEG at all");
    // Closing writes the buffered bytes out before the loader opens the file.
    f.close();
    // A string key names a file, an integer key a picture of the album. A null object stays null
    // through the cast, so the next assertion covers both a failed load and a wrong type.
    auto* thumb = dynamic_cast<TKorGraphic*>(l->GetObject(s.FThumbnailClass, Variant(broken), true));
    ASSERT_TRUE(thumb);
    EXPECT_TRUE(thumb->GetEmpty());
    // GetObject leaves the object locked; each one received is given back with the same class and
    // key.
    l->UnlockObject(s.FThumbnailClass, Variant(broken));

    // The stored thumbnail decodes, with the flags as its tag and the fading filter off.
    auto* good = dynamic_cast<TKorGraphic*>(l->GetObject(s.FThumbnailClass, Variant(int32_t(a->GetId())), true));
    ASSERT_TRUE(good);
    EXPECT_FALSE(good->GetEmpty());
    // The flags travel with the decoded thumbnail as its tag, so they are those of the moment it
    // was loaded.
    EXPECT_EQ(uint32_t(good->GetTag()), ThumbnailStateFlags(a.Get()));
    EXPECT_EQ(good->FilterCount(), 1);
    EXPECT_FALSE(good->GetFiltersActive());
    l->UnlockObject(s.FThumbnailClass, Variant(int32_t(a->GetId())));

    // The image file itself broken: no display image.
    const QString image = a->GetImageFileNoPrompt();
    // QFile::copy does not overwrite an existing file, so the old image has to go first.
    ASSERT_TRUE(QFile::remove(image));
    ASSERT_TRUE(QFile::copy(broken, image));
    // Unlike a broken thumbnail, which comes back as an empty graphic, a broken image gives no
    // object at all, so there is nothing to unlock.
    EXPECT_EQ(l->GetObject(s.FDisplayImageClass, Variant(int32_t(a->GetId())), true), nullptr);
}

TEST_F(AlbumWindowLogicTest, LoadCallbacksRunOffTheMainThreadAndOnlyArmTimers)
{
    QList<int> ids;
    for (int i = 0; i < 4; ++i)
        ids << albums.AddPicture(album.Get(), QStringLiteral("Bild %1").arg(i), April10 + i)->GetId();
    Reload();
    IObjectLoader* l = loader.Get();
    const uint16_t thumbs = logic->State.FThumbnailClass;
    // Requests only queue the loads; the objects are made on the loader's threads while the test
    // waits below.
    for (int id : ids)
        l->Request(thumbs, Variant(int32_t(id)));
    // Ends when all four are loaded; a single one still missing keeps it waiting, up to the time
    // limit.
    ASSERT_TRUE(WaitFor([&] {
        for (int id : ids)
            if (!l->IsLoaded(thumbs, Variant(int32_t(id))))
                return false;
        return true;
    }));
    // The timers are armed on the main thread, after the loads.
    ASSERT_TRUE(WaitFor([&] { return view.log.contains(QStringLiteral("ArmTimer %1").arg(int(TAlbumTimer::ThumbnailRefresh))); }));

    // The step before a load runs on the main thread, the load and the step after it on another.
    // View calls from a wrong thread would be counted in wrongThread.
    EXPECT_EQ(CallbackThreads(QStringLiteral("ThumbnailBeforeLoad")), std::set<QString>{QStringLiteral("main")});
    EXPECT_EQ(CallbackThreads(QStringLiteral("ThumbnailLoad")), std::set<QString>{QStringLiteral("other")});
    EXPECT_EQ(CallbackThreads(QStringLiteral("ThumbnailAfterLoad")), std::set<QString>{QStringLiteral("other")});
    EXPECT_EQ(view.wrongThread, 0);
    // Requests are given back, as the thumbnail view does when it goes.
    for (int id : ids)
        l->CancelRequest(thumbs, Variant(int32_t(id)));

    // A load at once runs on the asking thread.
    {
        // The loader's threads are still alive, so clearing needs the lock too.
        std::lock_guard guard(callbackLock);
        callbacks.clear();
    }
    ASSERT_TRUE(l->GetObject(logic->State.FDisplayImageClass, Variant(int32_t(ids[0])), true));
    l->UnlockObject(logic->State.FDisplayImageClass, Variant(int32_t(ids[0])));
    EXPECT_EQ(CallbackThreads(QStringLiteral("DisplayImageLoad")), std::set<QString>{QStringLiteral("main")});
}

TEST_F(AlbumWindowLogicTest, TheCurrentPictureFollowsTheFocusedMarkedThumbnail)
{
    ComPtr<IOrvelaPicture> a = albums.AddPicture(album.Get(), QStringLiteral("Alpen"), April10);
    ComPtr<IOrvelaPicture> b = albums.AddPicture(album.Get(), QStringLiteral("Brenner"), June5);
    Reload();
    TAlbumFormLogic& l = Logic();
    const TAlbumFormState& s = l.State;
    const QString display = QString::number(s.FDisplayImageClass);

    // The first thumbnail is focused and marked; the picture view is hidden.
    l.PictureList.UpdateCurrentPicture();
    ASSERT_TRUE(s.FCurrentPicture);
    const int first = view.thumbs.GetItem(0)->Id;
    EXPECT_EQ(s.FCurrentPicture->GetId(), first);
    EXPECT_EQ(view.previewTag, first);
    EXPECT_EQ(view.picture.viewMode, 1);
    EXPECT_EQ(view.timeLine.active, view.timeLine.months.FindMonth(view.thumbs.GetItem(0)->ClientInt));

    // The same thumbnail again keeps the picture; the other one switches, unlocking first.
    const int locksBefore = int(loader->Calls().filter(QStringLiteral("LockObject")).size());
    l.PictureList.UpdateCurrentPicture();
    EXPECT_EQ(loader->Calls().filter(QStringLiteral("LockObject")).size(), locksBefore);
    view.thumbs.SetFocusIndex(1);
    view.picture.shown = true;
    l.PictureList.UpdateCurrentPicture();
    const int second = view.thumbs.GetItem(1)->Id;
    EXPECT_EQ(s.FCurrentPicture->GetId(), second);
    const QStringList calls = loader->Calls();
    const int unlock = int(calls.indexOf(QStringLiteral("UnlockObject %1 %2").arg(display).arg(first)));
    const int lock = int(calls.indexOf(QStringLiteral("LockObject %1 %2").arg(display).arg(second)));
    // A missing entry has index -1, which would pass for "before the lock". Checking the unlock
    // first rules that out, and the next line then also fails if the lock is missing.
    EXPECT_GE(unlock, 0);
    EXPECT_GT(lock, unlock);
    // Shown: the picture view gets the display image at once.
    EXPECT_TRUE(view.picture.graphic);
    // The small preview holds the picture only while the picture view is hidden; once that is
    // shown the tag is back at -1.
    EXPECT_EQ(view.previewTag, -1);

    // A focused thumbnail that is not marked: no current picture.
    view.thumbs.layout.UnmarkAll();
    l.PictureList.UpdateCurrentPicture();
    EXPECT_FALSE(s.FCurrentPicture);
    EXPECT_TRUE(view.log.contains(QStringLiteral("SetSeriesButton 0 0")));
    // Both variables merely hold their pictures; this silences the warning about unused ones.
    Q_UNUSED(a);
    Q_UNUSED(b);
}

TEST_F(AlbumWindowLogicTest, WithOriginalsShownAPictureWithoutOriginalLocksItsDisplayImage)
{
    ComPtr<IOrvelaPicture> a = albums.AddPicture(album.Get(), QStringLiteral("Alpen"), April10);
    // Set before the picture, since the class to lock is chosen when the picture becomes current.
    GetUserSettings()->SetViewImageState(1);
    TAlbumFormLogic& l = Logic();
    l.Loading.SetCurrentPicture(a);
    EXPECT_EQ(l.State.FCurrentPictureClass, l.State.FDisplayImageClass);
    EXPECT_EQ(view.picture.viewMode, 0);
    EXPECT_TRUE(loader->Calls().contains(QStringLiteral("LockObject %1 %2").arg(l.State.FDisplayImageClass).arg(a->GetId())));
    // The settings outlive the test, so the state is put back.
    GetUserSettings()->SetViewImageState(0);
}

TEST_F(AlbumWindowLogicTest, TheWindowsLifeRegistersItsClassesAndFreesItsViewsBeforeThem)
{
    albums.AddPicture(album.Get(), QStringLiteral("Alpen"), April10);
    // View and loader share this log, so an index in it tells the order of calls across the two.
    QStringList log;
    view.shared = &log;
    loader = ComPtr<TRecordingLoader>(new TRecordingLoader(&log));
    // Built by hand and not through Logic, which would register the classes early; here the
    // window's own steps have to do it.
    logic = std::make_unique<TAlbumFormLogic>(view, ComPtr<IObjectLoader>(loader));
    logic->State.FDatabase = album;
    logic->Lifecycle.FormCreate();
    EXPECT_EQ(view.caption, QStringLiteral("Reise.ova"));
    EXPECT_TRUE(view.visible[QStringLiteral("miPicOffline")]); // a local album has offline media
    EXPECT_FALSE(view.visible[QStringLiteral("miViewPicMulti")]);
    EXPECT_FALSE(view.visible[QStringLiteral("miStructureImport")]);

    logic->Lifecycle.FormShow();
    EXPECT_FALSE(logic->State.FOpening);
    // The pattern respects case and so leaves out "UnregisterClass".
    const QStringList registrations = log.filter(QStringLiteral("RegisterClass"));
    ASSERT_EQ(registrations.size(), 3);
    EXPECT_TRUE(registrations[0].endsWith(QStringLiteral("weight 200 main 100")));
    EXPECT_TRUE(registrations[1].endsWith(QStringLiteral("weight 50 main 100")));
    EXPECT_TRUE(registrations[2].endsWith(QStringLiteral("weight 100 main 100")));
    // The views are created with the number of the thumbnail class, so registration must be
    // complete before them.
    EXPECT_LT(log.indexOf(registrations[2]), log.indexOf(QStringLiteral("CreateViews %1").arg(logic->State.FThumbnailClass)));
    EXPECT_EQ(view.zoomTags, (std::array<int, 13>{5, 10, 15, 25, 33, 50, 75, 100, 150, 200, 300, 400, 500}));
    EXPECT_EQ(view.thumbs.GetCount(), 1);
    // The closing checks need a current picture, as without one no lock would be given back.
    ASSERT_TRUE(logic->State.FCurrentPicture);

    // From here on the log holds the closing only, so earlier calls cannot be taken for it.
    log.clear();
    logic->Lifecycle.FormClose(false);
    const int views = int(log.indexOf(QStringLiteral("FreeViews")));
    // With a regular expression, indexOf must match the whole entry, hence the trailing wildcard
    // for the class number.
    const int firstUnregister = int(log.indexOf(QRegularExpression(QStringLiteral("UnregisterClass .*"))));
    ASSERT_GE(views, 0);
    ASSERT_GE(firstUnregister, 0);
    // The views use the objects of these classes, so they have to go while the classes still
    // exist.
    EXPECT_LT(views, firstUnregister);
    EXPECT_EQ(log.filter(QStringLiteral("UnregisterClass")).size(), 3);
    // The current picture's lock goes before its class.
    EXPECT_LT(int(log.indexOf(QRegularExpression(QStringLiteral("UnlockObject .*")))), firstUnregister);
    EXPECT_FALSE(logic->State.FClassesRegistered);
    logic->Lifecycle.Destroy();
    EXPECT_FALSE(logic->State.FDatabase);
    album.Reset(); // given back by the window
}

TEST(PictureListHelpers, SplitAtSeparatorKeepsEmptyParts)
{
    // The two characters of the separator count as one unit, so no empty part appears between
    // them.
    EXPECT_EQ(SplitAtSeparator(QStringLiteral("a\r\nb"), QStringLiteral("\r\n")), (QStringList{"a", "b"}));
    EXPECT_EQ(SplitAtSeparator(QStringLiteral("ab"), QStringLiteral(";")), QStringList{"ab"});
    // Three separators give four parts, including the empty one after the last.
    EXPECT_EQ(SplitAtSeparator(QStringLiteral("a;;b;"), QStringLiteral(";")), (QStringList{"a", "", "b", ""}));
    // The hint leaves out the first level of the path and keeps the rest.
    EXPECT_EQ(ObjectNodeHint(QStringLiteral("Themes\\Reisen\\Italien")), QStringLiteral("Reisen\\Italien"));
    EXPECT_EQ(DayOfDate(NaN), UndatedDay);
    // The day is cut off, not rounded: 45026.99 is still day 45026, not 45027.
    EXPECT_EQ(DayOfDate(45026.99), 45026);
}
