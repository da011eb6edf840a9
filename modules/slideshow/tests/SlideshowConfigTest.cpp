// The slideshow's settings records: the defaults of empty and broken texts, the byte
// layout of the general record, the map block of each map kind, the tolerant reading of
// every cut-off prefix, a malformed GUID ending the reading, the quality floor, the end of
// the map period in new and older texts, the item record, the transition table and the
// minutes of a date.

#include "modules/slideshow/SlideshowConfig.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

TGeneralConfig Full(int Kind)
{
    TGeneralConfig c;
    c.MapMode = mmPeriodMaps;
    c.StartScreen = ssThumbnails;
    c.UseMap = true;
    c.MapKind = Kind;
    if (Kind == mkGlobalMap)
        c.MapFile = QStringLiteral("Welt Übersicht.kmx");
    if (Kind == mkAlbumMap || Kind == mkProjectMap)
        c.MapUuid = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"_guid;
    if (Kind == mkProjectMap)
        c.ProjectUuid = "{11111111-2222-3333-4444-555555555555}"_guid;
    if (Kind >= mkGlobalMap && Kind <= mkProjectMap)
        c.MapFirst = 2;
    c.MapLast = 4;
    c.Interval = 26;
    c.TransType = 7;
    c.IgnoreItemTransitions = true;
    c.AudioMode = amItemFiles;
    c.AudioFile = QStringLiteral("/musik/Marsch.wav");
    c.IgnoreItemAudio = true;
    c.JpegQuality = 95;
    c.DesignTemplate = QStringLiteral("/vorlagen/Klassik.ovt");
    c.DesignMode = QStringLiteral("3");
    c.DesignName = QStringLiteral("Klassisch groß");
    c.WriteProjector = true;
    c.WriteWebPages = true;
    c.ExportOriginal = true;
    c.EnableLinks = true;
    return c;
}

} // namespace

TEST(SlideshowConfig, DefaultsOfEmptyAndBrokenTexts)
{
    const TGeneralConfig defaults;
    EXPECT_EQ(defaults.MapMode, 0);
    EXPECT_EQ(defaults.StartScreen, 3);
    EXPECT_FALSE(defaults.UseMap);
    EXPECT_EQ(defaults.MapKind, -1);
    EXPECT_EQ(defaults.Interval, 5);
    EXPECT_EQ(defaults.TransType, 0);
    EXPECT_EQ(defaults.JpegQuality, 80);
    EXPECT_EQ(defaults.DesignMode, QStringLiteral("1"));
    EXPECT_TRUE(defaults.DesignTemplate.isEmpty() && defaults.DesignName.isEmpty() && defaults.MapFile.isEmpty());
    EXPECT_FALSE(defaults.WriteProjector || defaults.WriteWebPages || defaults.ExportOriginal || defaults.EnableLinks);
    for (const char* text : {"", "0", "XYZ", "00300F05ZZ", "Hallo Welt"})
        EXPECT_EQ(DecodeGeneralConfig(QString::fromLatin1(text)), defaults) << text;
    EXPECT_EQ(DecodeItemConfig(QStringLiteral("nonsense")), TItemConfig());
}

TEST(SlideshowConfig, ByteLayoutOfTheDefaultRecord)
{
    // Mode, start screen << 4, map byte, interval, transition + flag, audio + flag, audio
    // file, quality, three design texts, the flag byte, and the end of the map period.
    EXPECT_EQ(EncodeGeneralConfig(TGeneralConfig()).toStdString(), "00300F05000000000000005000000100310000000000");
    TGeneralConfig c;
    c.UseMap = true;
    const QString withMap = EncodeGeneralConfig(c);
    EXPECT_EQ(withMap.mid(4, 2), QStringLiteral("8F"));
    // No map block: the interval follows at once.
    EXPECT_EQ(withMap.mid(6, 4), QStringLiteral("0500"));
    const TGeneralConfig back = DecodeGeneralConfig(withMap);
    EXPECT_EQ(back.MapKind, 15);
    EXPECT_TRUE(back.UseMap);
    EXPECT_EQ(DecodeGeneralConfig(EncodeGeneralConfig(TGeneralConfig())).MapKind, 15);

    TGeneralConfig flags;
    flags.WriteWebPages = true;
    flags.EnableLinks = true;
    EXPECT_EQ(EncodeGeneralConfig(flags).right(6), QStringLiteral("500000"));
}

TEST(SlideshowConfig, EveryMapKindRoundTrips)
{
    for (int kind : {mkAutomatic, mkGlobalMap, mkAlbumMap, mkProjectMap}) {
        const TGeneralConfig c = Full(kind);
        EXPECT_EQ(DecodeGeneralConfig(EncodeGeneralConfig(c)), c) << kind;
    }
    // The album map block: the UUID as a braced 38-character text, then the first sub-map.
    const QString album = EncodeGeneralConfig(Full(mkAlbumMap));
    EXPECT_EQ(album.mid(6, 4), QStringLiteral("2600"));
    EXPECT_EQ(QByteArray::fromHex(album.mid(10, 76).toLatin1()), QByteArray("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"));
    EXPECT_EQ(album.mid(86, 4), QStringLiteral("0200"));
}

TEST(SlideshowConfig, EveryPrefixReadsTheFieldsItReaches)
{
    const TGeneralConfig full = Full(mkProjectMap);
    const QString text = EncodeGeneralConfig(full);
    TGeneralConfig previous;
    int changes = 0;
    for (int n = 0; n <= text.size(); ++n) {
        const TGeneralConfig c = DecodeGeneralConfig(text.left(n));
        // A longer prefix only ever adds fields of the full record.
        if (!(c == previous))
            ++changes;
        for (auto [got, want] : {std::pair{c.MapMode, full.MapMode}, {c.TransType, full.TransType}, {c.AudioMode, full.AudioMode}})
            EXPECT_TRUE(got == want || got == 0) << n;
        EXPECT_TRUE(c.Interval == full.Interval || c.Interval == 5) << n;
        // A text cut short is read as far as it goes (a character cut in half aside).
        EXPECT_TRUE(full.DesignName.startsWith(c.DesignName.left(12))) << n;
        previous = c;
    }
    EXPECT_EQ(previous, full);
    EXPECT_GT(changes, 15);
    // The end of the map period is read from new texts only: an older one ends before it.
    EXPECT_EQ(DecodeGeneralConfig(text.left(text.size() - 4)).MapLast, 0);
    EXPECT_EQ(DecodeGeneralConfig(text).MapLast, 4);
}

TEST(SlideshowConfig, MalformedGuidEndsTheReading)
{
    // Mode 1, map kind 2 with the text "{kein-guid}", then an interval of 10 seconds.
    const QString uuid = QString::fromLatin1(QByteArray("{kein-guid}").toHex().toUpper());
    const QString text = QStringLiteral("01308200") + QStringLiteral("0B00") + uuid + QStringLiteral("0A00");
    const TGeneralConfig c = DecodeGeneralConfig(text);
    EXPECT_EQ(c.MapMode, 1);
    EXPECT_EQ(c.MapKind, 2);
    EXPECT_TRUE(c.UseMap);
    EXPECT_EQ(c.Interval, 5);
    EXPECT_TRUE(c.MapUuid.IsNull());
}

TEST(SlideshowConfig, QualityFloor)
{
    const QString head = QStringLiteral("00300F0500000000000000");
    for (int q = 0; q <= 12; ++q) {
        const TGeneralConfig c = DecodeGeneralConfig(head + QStringLiteral("%1").arg(q, 2, 16, QChar(u'0')).toUpper());
        EXPECT_EQ(c.JpegQuality, q < 10 ? 80 : q) << q;
    }
    TGeneralConfig c;
    c.JpegQuality = 10;
    EXPECT_EQ(EffectiveJpegQuality(c), 15);
    c.JpegQuality = 250;
    EXPECT_EQ(EffectiveJpegQuality(c), 100);
    c.JpegQuality = 60;
    EXPECT_EQ(EffectiveJpegQuality(c), 60);
}

TEST(SlideshowConfig, ItemRecord)
{
    const TItemConfig c = DecodeItemConfig(QStringLiteral("0A000200"));
    EXPECT_EQ(c.Interval, 10);
    EXPECT_EQ(TransitionName(c.TransType), QStringLiteral("Scale X from left"));
    EXPECT_EQ(c.ItemAudio, iaDefault);
    EXPECT_EQ(c.ConvertAudio, 0);

    TItemConfig s;
    s.Interval = 300;
    s.TransType = tcNone;
    s.ItemAudio = iaNo;
    s.ConvertAudio = 1; // not stored
    EXPECT_EQ(EncodeItemConfig(s), QStringLiteral("2C010B80"));
    TItemConfig back = s;
    back.ConvertAudio = 0;
    EXPECT_EQ(DecodeItemConfig(EncodeItemConfig(s)), back);
    // Short texts keep zero for what they do not reach.
    EXPECT_EQ(DecodeItemConfig(QStringLiteral("0A00")).Interval, 10);
    EXPECT_EQ(DecodeItemConfig(QStringLiteral("0A00")).TransType, 0);
    EXPECT_EQ(DecodeItemConfig(QStringLiteral("0A0003C0")).ItemAudio, 3);
}

TEST(SlideshowConfig, TransitionTable)
{
    const auto& table = TransitionTable();
    const uint8_t codes[] = {0, 11, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (int i = 0; i < TransitionCount; ++i) {
        EXPECT_EQ(table[size_t(i)].Code, codes[i]) << i;
        EXPECT_STREQ(table[size_t(i)].Second, "");
    }
    EXPECT_STREQ(table[2].Name, "Random Selection");
    EXPECT_STREQ(table[12].Name, "Mask - box from center");
    // Code 0 reads as "Default", as an unknown code does.
    EXPECT_EQ(TransitionName(0), QStringLiteral("Default"));
    EXPECT_EQ(TransitionName(11), QStringLiteral("No transition"));
    EXPECT_EQ(TransitionName(40), QStringLiteral("Default"));
}

TEST(SlideshowConfig, MinutesOfADate)
{
    EXPECT_EQ(DateToMinutes(0.0), 0);
    EXPECT_EQ(DateToMinutes(1.5), 1440 + 720);
    // 2024-05-01 13:45:59.9 is day 45413; the seconds do not count.
    const double may = 45413 + (13 * 3600 + 45 * 60 + 59.9) / 86400.0;
    EXPECT_EQ(DateToMinutes(may), 45413 * 1440 + 13 * 60 + 45);
    // Before the epoch the days count down and the time of day up.
    EXPECT_EQ(DateToMinutes(-1.25), -1440 + 360);
    // A time that rounds to the next millisecond of midnight stays on its day.
    EXPECT_EQ(DateToMinutes(2.0 - 1e-10), 1440 + 23 * 60 + 59);
}
