// User settings: defaults, the stored forms, the recent list and window placements.

#include "app/core/UserSettings.h"
#include "model/DialogService.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Drives TUserSettings through the registry, from raw values to getters and back. A test writes
// values with Write and builds a settings object that must read them, or it sets values on one
// object and checks them in the registry or through a second object. Write must therefore come
// before the constructor that is to read the values; window placements differ, as they are looked
// up when LoadFormPlacement is called. The placement arithmetic and the byte form of a record are
// also tested alone, without registry or widget.
const QString kSettings = QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium\\Settings");

// A private registry and home folder, and a dialog service that fails the test on any
// message it was not told to expect.
class UserSettingsTest : public ::testing::Test {
protected:
    UserSettingsTest()
        : dialogs_(&script_)
    {
    }
    ~UserSettingsTest() override
    {
        // The body of the destructor runs after the test's own objects are gone but before the
        // fixture's members are, so script_ can still be read and messages raised while a settings
        // object is destroyed count too.
        EXPECT_TRUE(script_.Unexpected.isEmpty()) << script_.Unexpected.join(u'\n').toStdString();
    }

    // Creates the key if it is missing and leaves its other values alone, so several calls can add
    // to one key. The assertion leaves just this helper: after a failure the test itself goes on.
    static void Write(HKEY root, const QString& key, const std::function<void(TRegistry&)>& body)
    {
        TRegistry reg;
        reg.SetRootKey(root);
        ASSERT_TRUE(reg.OpenKey(key, true));
        body(reg);
    }
    static QString ReadString(const QString& key, const QString& name)
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_CURRENT_USER);
        // The marker text keeps a key that cannot be opened apart from a value that reads as
        // empty, which several tests expect.
        return reg.OpenKeyReadOnly(key) ? reg.ReadString(name) : QStringLiteral("<no key>");
    }
    static QStringList Values(const QString& key)
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_CURRENT_USER);
        QStringList out;
        if (!reg.OpenKeyReadOnly(key))
            return out;
        QStringList names;
        reg.GetValueNames(names);
        for (const QString& n : names) {
            if (!n.isEmpty())
                out << n + u'=' + reg.ReadString(n);
        }
        return out;
    }
    static QStringList Details(const TUserSettings& s)
    {
        QStringList out;
        for (int i = 0; i < s.GetThumbDetails()->GetCount(); ++i)
            out << s.GetThumbDetails()->GetItem(i);
        return out;
    }

    testsupport::ScopedRegistryDir registry_;
    testsupport::ScopedHomeDir home_;
    // Has to stand before dialogs_, which receives its address in the constructor. Members are
    // destroyed in reverse order, so the script also outlives the service that points to it.
    TScriptedDialogService script_;
    TScopedDialogService dialogs_;
};

TEST_F(UserSettingsTest, EmptyRegistryGivesTheDefaults)
{
    TUserSettings s;
    EXPECT_TRUE(s.GetNewVersion());
    EXPECT_EQ(s.GetMaxRecent(), 4);
    EXPECT_EQ(s.GetBackupCopies(), 3);
    EXPECT_EQ(s.GetThumbSize(), 105);
    EXPECT_EQ(s.GetThumbRatio(), QSize(4, 3));
    // The default names come in capitals, as a stored ThumbDetails text is read, and the flag set
    // is tdCustom. Names that come from the standard flags are spelled "Title" and "Date" instead.
    EXPECT_EQ(Details(s), (QStringList{"TITLE", "DATE"}));
    EXPECT_EQ(s.GetThumbDetailsDefault(), FlagBit(tdCustom));
    EXPECT_EQ(s.GetSort()->GetAsText(), QStringLiteral("0;Date;0"));
    EXPECT_EQ(s.GetMaxMemoryUsage(), 40);
    EXPECT_EQ(s.GetMaxUndoSteps(), 100);
    EXPECT_EQ(s.GetDiaDuration(), 5);
    EXPECT_EQ(s.GetDiaTransition(), -1);
    EXPECT_EQ(s.GetMapThumbSize(), 75);
    EXPECT_EQ(s.GetCoordSystem(), QStringLiteral("WGS 1984|WGS 1984"));
    EXPECT_EQ(s.GetUpdateCheckInterval(), 2);
    EXPECT_EQ(s.GetViewQuality(), 1);
    EXPECT_FALSE(s.GetExtendedExport());

    // Flag 0 is off as well. The set reaches beyond flag 31, so it does not fit in a single 32-bit
    // value, which is why the tests below look at flags 32 to 36 closely.
    TFlagSet view = FlagRange(1, 36) & ~FlagBit(10) & ~FlagBit(voSerialImages);
    EXPECT_EQ(s.GetViewOpts(), view);
    EXPECT_EQ(s.GetProgOptions(), FlagBit(1) | FlagBit(3) | FlagBit(4) | FlagBit(5) | FlagBit(6) | FlagBit(7));
    EXPECT_EQ(s.GetConfirmations(), FlagRange(0, 13) & ~FlagBit(3));
    EXPECT_EQ(s.GetMapOptions(), FlagRange(0, 13) & ~FlagBit(3));
    for (int p = 0; p < 4; ++p) {
        EXPECT_TRUE(s.GetDirectory(p).isEmpty());
        EXPECT_EQ(s.GetPanelRollupState(p), 0);
        EXPECT_EQ(s.GetPanelSize(p), 0);
    }
    EXPECT_EQ(s.GetRecentCount(), 0);
    // The default album folder is made once per user.
    EXPECT_TRUE(QDir(home_.path() + "/Documents/My Fotarium Albums").exists());
}

TEST_F(UserSettingsTest, ViewFlagsRoundTripWithoutSharingBits)
{
    struct Case {
        TFlagSet saved;
        TFlagSet read;
    };
    // The pairs are chosen for flags that are equal modulo 32: 33 and 1, or 36 and 4. Flag 33
    // alone must not bring back flag 1, and flag 4 alone must not bring back flag 36.
    const Case cases[] = {
        {FlagBit(1) | FlagBit(33), FlagBit(1) | FlagBit(33)},
        {FlagBit(33), FlagBit(33)},
        {FlagBit(4), FlagBit(4)},
        {FlagBit(32) | FlagBit(36), FlagBit(32) | FlagBit(36)},
        {FlagBit(27) | FlagBit(2), FlagBit(2)}, // the serial-image view never survives a restart
    };
    for (const Case& c : cases) {
        {
            // The inner block ends the first object before the second is built, so what is
            // compared has passed through the registry. The cases share one registry, and so each
            // saved set must fully replace the one before it.
            TUserSettings s;
            s.SetViewOpts(c.saved);
        }
        TUserSettings again;
        EXPECT_EQ(again.GetViewOpts(), c.read) << c.saved;
    }
}

TEST_F(UserSettingsTest, ViewFlagsOfTheOlderFormReadBothFlagsOfABit)
{
    // Written before flags 32 to 36 had bits of their own: flag n in bit n mod 32.
    Write(HKEY_CURRENT_USER, kSettings, [](TRegistry& r) { r.WriteInteger("ViewOpts", 0x3); });
    TUserSettings s;
    // In 0x3 bits 0 and 1 are set. Bit 1 stands for flags 1 and 33, bit 0 for flags 0 and 32, but
    // flag 0 is not expected in the result, which leaves 1, 32 and 33.
    EXPECT_EQ(s.GetViewOpts(), FlagBit(1) | FlagBit(32) | FlagBit(33));
}

TEST_F(UserSettingsTest, StoredValuesAreRead)
{
    Write(HKEY_CURRENT_USER, kSettings, [](TRegistry& r) {
        r.WriteInteger("MaxRecent", 7);
        r.WriteString("ThumbRatio", "16:9");
        r.WriteString("CoordSystem", "");
        r.WriteString("Sort", "0;Title;1");
        // Panel sizes are packed as 32-bit little-endian signed numbers: 0a000000 is 10 and
        // ffffffff is -1. The data ends after two of them, so panel 2 must read as 0 and not fail.
        r.WriteBinaryData("PanelSizes", QByteArray::fromHex("0a000000ffffffff"));
        // A number other than 0 or 1, to show that a non-zero value reads as true.
        r.WriteInteger("ExtendedExport", 5);
        r.WriteString("Directory2", "/export");
    });
    TUserSettings s;
    EXPECT_EQ(s.GetMaxRecent(), 7);
    EXPECT_EQ(s.GetThumbRatio(), QSize(16, 9));
    EXPECT_EQ(s.GetCoordSystem(), QStringLiteral("WGS 1984|WGS 1984")); // empty reads as the default
    EXPECT_EQ(s.GetSort()->GetAsText(), QStringLiteral("0;Title;1"));
    EXPECT_EQ(s.GetPanelSize(0), 10);
    EXPECT_EQ(s.GetPanelSize(1), -1);
    EXPECT_EQ(s.GetPanelSize(2), 0);
    EXPECT_TRUE(s.GetExtendedExport());
    EXPECT_EQ(s.GetDirectory(2), QStringLiteral("/export"));
}

TEST_F(UserSettingsTest, MalformedThumbRatioGivesFourToThree)
{
    // The forms are a wrong separator, parts that are not numbers, a missing second part and one
    // part too many. No half of a bad text may be used: "16:" must not give a width of 16.
    for (const char* text : {"16x9", "a:b", "16:", "1:2:3"}) {
        Write(HKEY_CURRENT_USER, kSettings, [&](TRegistry& r) { r.WriteString("ThumbRatio", text); });
        TUserSettings s;
        EXPECT_EQ(s.GetThumbRatio(), QSize(4, 3)) << text;
    }
}

TEST_F(UserSettingsTest, StandardDetailFlags)
{
    struct Case {
        const char* stored;
        QStringList details;
    };
    // The position of a digit selects the detail: index 1 is Title, 2 is Date and 3 is
    // Description. "0110000" thus gives Title and Date, while a digit at index 4 adds no name.
    // "1111" shows that a short text is accepted and that index 0 adds nothing either.
    const Case cases[] = {
        {"0110000", {"Title", "Date"}},
        {"0000100", {}},
        {"0001000", {"Description"}},
        {"1111", {"Title", "Date", "Description"}},
    };
    for (const Case& c : cases) {
        Write(HKEY_CURRENT_USER, kSettings, [&](TRegistry& r) { r.WriteString("ThumbDetailsDef", c.stored); });
        TUserSettings s;
        EXPECT_EQ(Details(s), c.details) << c.stored;
    }
}

TEST_F(UserSettingsTest, ThumbnailDetailsAreStoredInTheirForm)
{
    {
        TUserSettings s;
        s.SetThumbDetailsDefault(FlagBit(pfTitle) | FlagBit(pfDescription));
        // Read while s is still alive, so the setter itself must have saved. Title and Description
        // are the digits at index 1 and 3 of seven.
        EXPECT_EQ(ReadString(kSettings, "ThumbDetailsDef"), QStringLiteral("0101000"));
        EXPECT_EQ(ReadString(kSettings, "ThumbDetails"), QString());
        // Changing the list makes it a custom one.
        s.GetThumbDetails()->Add("Date");
        EXPECT_EQ(s.GetThumbDetailsDefault(), FlagBit(tdCustom));
        EXPECT_EQ(ReadString(kSettings, "ThumbDetails"), QStringLiteral("Title;Description;Date"));
        // The two stored forms exclude each other: a custom list empties the flag text, just as
        // standard flags leave ThumbDetails empty above. A reader then has one source for the
        // names.
        EXPECT_EQ(ReadString(kSettings, "ThumbDetailsDef"), QString());
    }
    // Read back in capitals, unknown names dropped.
    Write(HKEY_CURRENT_USER, kSettings, [](TRegistry& r) { r.WriteString("ThumbDetails", "date;Keywords;title"); });
    TUserSettings s;
    EXPECT_EQ(Details(s), (QStringList{"DATE", "TITLE"}));
}

TEST_F(UserSettingsTest, RecentListKeepsOneSpellingAtTheTop)
{
    TUserSettings s;
    s.AddRecent("/a/One.ova");
    s.AddRecent("/a/two.ova");
    // Differs from the first entry in case alone, so it replaces that entry, takes the top place
    // and brings the new spelling with it; the count stays at 2.
    s.AddRecent("/a/ONE.ova");
    ASSERT_EQ(s.GetRecentCount(), 2);
    EXPECT_EQ(s.GetRecent(0), QStringLiteral("/a/ONE.ova"));
    EXPECT_EQ(s.GetRecent(1), QStringLiteral("/a/two.ova"));

    // From ONE, two the list grows to /4, /3, ONE, two. Adding /5 makes five entries, one over the
    // limit of 4, and two.ova drops off the end.
    for (const char* f : {"/3", "/4", "/5"})
        s.AddRecent(f);
    EXPECT_EQ(s.GetRecentCount(), 4); // MaxRecent: the oldest went
    EXPECT_EQ(s.GetRecent(0), QStringLiteral("/5"));
    EXPECT_EQ(s.GetRecent(3), QStringLiteral("/a/ONE.ova"));

    // Lowering the limit cuts the list at once to /5, /4. Adding TWO.ova then pushes out /4, and
    // the next spelling of the same name replaces it, leaving two.OVA, /5.
    s.SetMaxRecent(2);
    EXPECT_EQ(s.GetRecentCount(), 2);
    s.AddRecent("/a/TWO.ova");
    s.AddRecent("/a/two.OVA");
    EXPECT_EQ(s.GetRecent(0), QStringLiteral("/a/two.OVA"));
    EXPECT_EQ(s.GetRecent(1), QStringLiteral("/5"));
    s.RemoveRecent("/A/TWO.ova");
    ASSERT_EQ(s.GetRecentCount(), 1);

    s.AddRecent("/kept.ova");
    // Built while s still exists, so the list and its limit must have been saved as they changed,
    // not when the object is destroyed.
    TUserSettings again;
    ASSERT_EQ(again.GetRecentCount(), 2);
    EXPECT_EQ(again.GetRecent(0), QStringLiteral("/kept.ova"));
    EXPECT_EQ(again.GetRecent(1), QStringLiteral("/5"));
    EXPECT_EQ(again.GetMaxRecent(), 2);
}

TEST_F(UserSettingsTest, NewUsersGetTheMachinesRecentListAndMaps)
{
    const QString machine = QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium\\NewUserSettings");
    Write(HKEY_LOCAL_MACHINE, machine + "\\Recent", [](TRegistry& r) {
        r.WriteString("0", "/demo/album.ova");
        // An empty entry is not an album: the count expected below is 1.
        r.WriteString("1", "");
    });
    Write(HKEY_LOCAL_MACHINE, machine + "\\StandardMaps", [](TRegistry& r) {
        // The value without a name is no map and must not turn up in the list. The names "10" and
        // "2" tell numeric order from text order, in which "10" would come first.
        r.WriteString("", "v2");
        r.WriteString("10", "/maps/ten.kor");
        r.WriteString("2", "/maps/two.kor");
    });
    Write(HKEY_CURRENT_USER, kSettings + "\\StandardMaps", [](TRegistry& r) {
        r.WriteString("0", "/maps/mine.kor");
        // Also among the machine's maps, so it must appear once in the merged list, in the
        // machine's place.
        r.WriteString("1", "/maps/two.kor");
    });
    QStringList maps;
    {
        TUserSettings s;
        ASSERT_EQ(s.GetRecentCount(), 1);
        EXPECT_EQ(s.GetRecent(0), QStringLiteral("/demo/album.ova"));
        // Machine maps first (numeric order of the names), then the user's own.
        s.GetStandardMaps(maps);
        EXPECT_EQ(maps, (QStringList{"/maps/two.kor", "/maps/ten.kor", "/maps/mine.kor"}));
    }
    // The machine's list is taken once and kept, also when the session changed nothing.
    Write(HKEY_LOCAL_MACHINE, machine + "\\StandardMaps", [](TRegistry& r) { r.WriteString("3", "/maps/new.kor"); });
    TUserSettings again;
    // The list passed in still holds the earlier result, so a call that merely appended to it
    // would fail the comparison.
    again.GetStandardMaps(maps);
    EXPECT_EQ(maps, (QStringList{"/maps/two.kor", "/maps/ten.kor", "/maps/mine.kor"}));
}

TEST_F(UserSettingsTest, OpenedAlbumsThatAreGoneAreNotOffered)
{
    QTemporaryDir dir;
    const QString present = dir.filePath("here.ova");
    QFile f(present);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    Write(HKEY_CURRENT_USER, kSettings + "\\Opened", [&](TRegistry& r) {
        // The missing file comes first on purpose: the reader has to skip it and go on, not stop
        // at the first entry that fails.
        r.WriteString("0", dir.filePath("gone.ova"));
        r.WriteString("1", present);
    });
    TUserSettings s;
    QStringList opened;
    s.GetOpened(opened);
    EXPECT_EQ(opened, QStringList{present});
}

TEST_F(UserSettingsTest, UpdateBracketWritesOnceAtTheEnd)
{
    TUserSettings s;
    const platform::registry::Hive& file = platform::registry::hive(platform::registry::Root::CurrentUser);
    // Taken after s is built, so that writes made by its constructor do not count.
    const quint64 writes = file.writeCount();
    s.BeginUpdate();
    // Brackets nest. The count is 2 here, the first EndUpdate lowers it to 1 and must save
    // nothing, and the second brings it to 0 and saves all three changes.
    s.BeginUpdate();
    s.SetThumbSize(200);
    s.SetDiaDuration(9);
    s.SetCoordSystem("ETRS89|UTM 32N");
    s.EndUpdate();
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKeyReadOnly(kSettings));
        EXPECT_FALSE(reg.ValueExists("ThumbSize")) << "written inside the bracket";
    }
    EXPECT_EQ(file.writeCount(), writes);
    s.EndUpdate();
    // One save is one write of the file, though it rewrites several keys.
    EXPECT_EQ(file.writeCount(), writes + 1);
    s.EndUpdate(); // at count 0: nothing
    EXPECT_EQ(file.writeCount(), writes + 1);
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKeyReadOnly(kSettings));
    EXPECT_EQ(reg.ReadInteger("ThumbSize"), 200);
    EXPECT_EQ(reg.ReadInteger("DiaDuration"), 9);
    EXPECT_EQ(reg.ReadString("CoordSystem"), QStringLiteral("ETRS89|UTM 32N"));
}

// Where a default is checked in the first test, the value set here differs from it, so a setting
// that was not saved cannot pass by falling back to its default.
TEST_F(UserSettingsTest, EverySettingSurvivesARestart)
{
    {
        TUserSettings s;
        s.SetBackupCopies(6);
        s.SetDirectory(3, "/maps");
        s.SetViewImageState(1);
        s.SetProgOptions(FlagBit(0));
        s.SetDesignType(2);
        s.SetDesignIndex(3);
        s.SetDesignFile("/skins/blue.skn");
        s.SetViewQuality(0);
        s.SetThumbRatio(QSize(3, 2));
        s.SetConfirmations(FlagBit(13));
        s.SetMaxMemoryUsage(25);
        s.SetMaxUndoSteps(12);
        s.SetMapOptions(FlagBit(5));
        s.SetMapThumbSize(50);
        s.SetCoordFormat(2);
        s.SetPanelRollupState(2, 1);
        s.SetPanelSize(3, 321);
        // The highest of the 32 bits is set, which a detour through a signed number could spoil;
        // the value must come back unchanged.
        s.SetCropRatio(0x80000001u);
        s.SetUpdateCheckInterval(uciManual);
        s.SetLastUpdateCheck(45000.5);
        // The sort order is changed through the object that GetSort returns, with no setter on the
        // settings, and must be saved all the same. The new pair Title;1 follows the default
        // 0;Date;0.
        s.GetSort()->Add("Title", 1);
        s.SetStandardMaps({"/m/a.kor", "/m/b.kor"});
    }
    TUserSettings s;
    EXPECT_EQ(s.GetBackupCopies(), 6);
    EXPECT_EQ(s.GetDirectory(3), QStringLiteral("/maps"));
    EXPECT_EQ(s.GetViewImageState(), 1);
    EXPECT_EQ(s.GetProgOptions(), FlagBit(0));
    EXPECT_EQ(s.GetDesignType(), 2);
    EXPECT_EQ(s.GetDesignIndex(), 3);
    EXPECT_EQ(s.GetDesignFile(), QStringLiteral("/skins/blue.skn"));
    EXPECT_EQ(s.GetViewQuality(), 0);
    EXPECT_EQ(s.GetThumbRatio(), QSize(3, 2));
    EXPECT_EQ(s.GetConfirmations(), FlagBit(13));
    EXPECT_EQ(s.GetMaxMemoryUsage(), 25);
    EXPECT_EQ(s.GetMaxUndoSteps(), 12);
    EXPECT_EQ(s.GetMapOptions(), FlagBit(5));
    EXPECT_EQ(s.GetMapThumbSize(), 50);
    EXPECT_EQ(s.GetCoordFormat(), 2);
    EXPECT_EQ(s.GetPanelRollupState(2), 1);
    EXPECT_EQ(s.GetPanelSize(3), 321);
    EXPECT_EQ(s.GetCropRatio(), 0x80000001u);
    EXPECT_EQ(s.GetUpdateCheckInterval(), uciManual);
    EXPECT_DOUBLE_EQ(s.GetLastUpdateCheck(), 45000.5);
    EXPECT_EQ(s.GetSort()->GetAsText(), QStringLiteral("0;Date;0;Title;1"));
    QStringList maps;
    s.GetStandardMaps(maps);
    EXPECT_EQ(maps, (QStringList{"/m/a.kor", "/m/b.kor"}));
}

TEST_F(UserSettingsTest, UpdateIntervalNames)
{
    EXPECT_EQ(UpdateIntervalName(1), QStringLiteral("daily"));
    EXPECT_EQ(UpdateIntervalName(2), QStringLiteral("weekly"));
    EXPECT_EQ(UpdateIntervalName(3), QStringLiteral("monthly"));
    EXPECT_EQ(UpdateIntervalName(255), QStringLiteral("manual"));
    // Values on either side of 1 to 3 get a name as well, so a damaged setting still yields a
    // text.
    EXPECT_EQ(UpdateIntervalName(0), QStringLiteral("none"));
    EXPECT_EQ(UpdateIntervalName(4), QStringLiteral("none"));
}

// ---------------------------------------------------------------------------------------
// Window placements

TEST(FormPlacementFit, PullsAPlacementBackOntoTheDesktop)
{
    struct Case {
        TFormPlacementRecord stored;
        int left, top;
    };
    const QSize desktop(1920, 1080);
    // A placement that sticks out on the right or below is moved by its size: 1920 - 800 = 1120,
    // and 1080 - 600 = 480. For a width of 2500 that gives -580, so the limit at 0 has to win over
    // the one on the right.
    const Case cases[] = {
        {{3000, 100, 800, 600, 0}, 1120, 100},
        {{-50, -20, 800, 600, 0}, 0, 0},
        {{100, 900, 800, 600, 0}, 100, 480},
        {{10, 10, 2500, 600, 0}, 0, 10}, // wider than the desktop: the left edge stays on it
    };
    for (const Case& c : cases) {
        const TFormPlacementRecord r = FitPlacementOnDesktop(c.stored, desktop);
        EXPECT_EQ(r.Left, c.left);
        EXPECT_EQ(r.Top, c.top);
        // Fitting moves a window but does not shrink it; even the width of 2500 is kept.
        EXPECT_EQ(r.Width, c.stored.Width);
    }
}

TEST(FormPlacementRecord, SeventeenLittleEndianBytes)
{
    const TFormPlacementRecord r{-2, 258, 800, 600, 2};
    const QByteArray bytes = r.ToBytes();
    // Four 32-bit numbers and one byte for the state make 17. For example -2 is feffffff, 258 is
    // 02010000 and 800 is 20030000.
    EXPECT_EQ(bytes.toHex(), QByteArray("feffffff02010000200300005802000002"));
    TFormPlacementRecord back;
    ASSERT_TRUE(TFormPlacementRecord::FromBytes(bytes, back));
    EXPECT_EQ(back.Top, 258);
    EXPECT_EQ(back.State, 2);
    EXPECT_FALSE(TFormPlacementRecord::FromBytes(bytes.left(16), back));
}

TEST_F(UserSettingsTest, WindowOutsideTheScreenIsPulledBackOntoIt)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QSize desktop = screen->virtualSize(); // the offscreen platform's screen
    // The form is 300 wide, so on a narrower screen the expected x below would be negative and the
    // fit would give 0 instead.
    ASSERT_GT(desktop.width(), 300);

    TUserSettings s;
    QWidget form;
    form.setObjectName("TSomeDlg");
    EXPECT_FALSE(s.LoadFormPlacement(&form)); // nothing stored yet

    Write(HKEY_CURRENT_USER, kSettings + "\\Forms", [&](TRegistry& r) {
        // The object name of the widget is the name of the value. The left edge lies 500 beyond
        // the screen, so only x has to change, to the width less 300.
        r.WriteBinaryData("TSomeDlg", TFormPlacementRecord{desktop.width() + 500, 40, 300, 200, 0}.ToBytes());
        r.WriteBinaryData("TShort", QByteArray(16, '\0'));
    });
    ASSERT_TRUE(s.LoadFormPlacement(&form));
    EXPECT_EQ(form.x(), desktop.width() - 300);
    EXPECT_EQ(form.y(), 40);
    EXPECT_EQ(form.size(), QSize(300, 200));

    QWidget shortRecord;
    shortRecord.setObjectName("TShort");
    // One byte short of a record: loading reports failure, as for a form with nothing stored.
    EXPECT_FALSE(s.LoadFormPlacement(&shortRecord));

    // Saved and restored as it is.
    form.move(20, 30);
    form.resize(250, 150);
    s.SaveFormPlacement(&form);
    // A second widget with the same object name finds the record that was saved from the first
    // one.
    QWidget other;
    other.setObjectName("TSomeDlg");
    ASSERT_TRUE(s.LoadFormPlacement(&other));
    EXPECT_EQ(QRect(other.pos(), other.size()), QRect(20, 30, 250, 150));
}

} // namespace
