// Album object services: field names, result texts, rights masks and batch reports.

#include "model/OrvelaHelpers.h"
#include "model/OrvelaLists.h"

#include <gtest/gtest.h>

// Lookup ignores case. Names that are not found give 0, the empty one and "Altitude" included, so
// valid fields start at 1.
TEST(OrvelaHelpersTest, PictureFieldFromName)
{
    const std::pair<const char*, int> cases[] = {
        {"latitude", 5}, {"TITLE", 1}, {"Date", 2}, {"Keywords", 4}, {"Longitude", 6}, {"", 0}, {"Altitude", 0},
    };
    for (const auto& [name, index] : cases)
        EXPECT_EQ(PictureFieldFromName(QString::fromLatin1(name)), index) << name;
    EXPECT_EQ(PictureFieldDisplayText(3), QStringLiteral("Description"));
}

// Known codes give their fixed German text; any other code is put into the English fallback, so
// 9999 stays readable in a report.
TEST(OrvelaHelpersTest, DbResultText)
{
    EXPECT_EQ(DbResultText(0), QStringLiteral("OK"));
    EXPECT_EQ(DbResultText(202), QStringLiteral("Bearbeitung gesperrt"));
    EXPECT_EQ(DbResultText(101), QStringLiteral("Objekt nicht gefunden"));
    EXPECT_EQ(DbResultText(1301), QStringLiteral("Nicht für Serienaufnahmen unterstützt"));
    EXPECT_EQ(DbResultText(9999), QStringLiteral("Unknown error (DB:9999)"));
}

TEST(OrvelaHelpersTest, NormalizeRights)
{
    // Bit 0x10 is dropped when it stands alone but kept beside 0x80, as 0x90 shows.
    EXPECT_EQ(NormalizeRights(0x10), 0);
    EXPECT_EQ(NormalizeRights(0x90), 0x90);
    // The top bit makes this mask a negative int. It must survive together with bit 0x1, while 0x2
    // falls away.
    EXPECT_EQ(NormalizeRights(int(0x80000003u)), int(0x80000001u));
    EXPECT_EQ(NormalizeRights(0x2FF0000), 0x2FF0000);
}

// The three lists run in parallel, one entry per object. Codes other than 0 become log lines of
// name and text, and their entries leave all three lists: of ids 10 to 13, those at positions 1
// and 3 go, so 10 and 12 remain with P0 and P2.
TEST(OrvelaHelpersTest, ReportBatchErrors)
{
    auto ids = TOrvelaIntList::Create();
    auto results = TOrvelaIntList::Create();
    auto names = TOrvelaStringList::Create();
    const int codes[] = {0, 101, 0, 1301};
    for (int i = 0; i < 4; ++i) {
        ids->Add(10 + i);
        results->Add(codes[i]);
        names->Add(QStringLiteral("P%1").arg(i));
    }
    QStringList log;
    ReportBatchErrors(ids.Get(), results.Get(), names.Get(), true, log);
    EXPECT_EQ(log, (QStringList{QStringLiteral("P1: Objekt nicht gefunden"),
                                QStringLiteral("P3: Nicht für Serienaufnahmen unterstützt")}));
    // An assert, because reading the items below would make no sense with a wrong count.
    ASSERT_EQ(ids->GetCount(), 2);
    EXPECT_EQ(ids->GetItem(0), 10);
    EXPECT_EQ(ids->GetItem(1), 12);
    EXPECT_EQ(names->GetItem(1), QStringLiteral("P2"));
    EXPECT_EQ(results->GetCount(), 2);
}

TEST(OrvelaHelpersTest, SmallTexts)
{
    EXPECT_EQ(AlbumKindText(2), QStringLiteral("Fotarium-Photoalbum"));
    EXPECT_EQ(AlbumKindText(3), QStringLiteral("Fotariumserver"));
    // A kind without a text gives an empty string, not an error.
    EXPECT_TRUE(AlbumKindText(1).isEmpty());
    auto list = TOrvelaStringList::Create();
    EXPECT_TRUE(JoinStringList(list.Get()).isEmpty());
    list->Add(QStringLiteral("Sea"));
    list->Add(QStringLiteral("Beach"));
    EXPECT_EQ(JoinStringList(list.Get()), QStringLiteral("Sea, Beach"));

    Guid g;
    // Not the null Guid, so the check can tell the fallback from a Guid that was simply left
    // unset.
    const Guid fallback = "{00000000-0000-0000-0000-000000000001}"_guid;
    StringToGUIDDef(QStringLiteral("nonsense"), fallback, g);
    EXPECT_EQ(g, fallback);
    StringToGUIDDef(QStringLiteral("{0A1B2C3D-0000-4000-8000-00000000000A}"), fallback, g);
    EXPECT_EQ(g.ToString(), QStringLiteral("{0A1B2C3D-0000-4000-8000-00000000000A}"));
    // Unlike StringToGUIDDef, this conversion has no fallback and throws on malformed text.
    EXPECT_THROW(GuidFromText(QStringLiteral("{0A1B"), g), EConvertError);
}
