// The settings records of the presentation modules: each field kind written and read
// back, tolerant reading of short, odd, lower-case and broken texts, the web album's byte
// example, texts of older settings in Windows-1252, and a text too long for its count.

#include "modules/frame/SettingsRecord.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// A record as a module keeps one: numbers, three texts and a flag, with defaults.
struct TSample {
    // The defaults matter as much as the fields: Decode starts from them, and a field its text
    // does not reach keeps them.
    uint16_t Width = 800;
    uint16_t Height = 600;
    uint8_t Quality = 80;
    uint8_t Columns = 1;
    QString Template;
    QString Mode = QStringLiteral("1");
    QString Name;
    bool Keep = false;

    bool operator==(const TSample&) const = default;
};

// The record has neither names nor tags, so the order of these calls is the format. Decode must
// read the same kinds in the same order; swapping two fields here would make stored settings read
// wrongly.
QString Encode(const TSample& S)
{
    TSettingsWriter w;
    w.WriteWord(S.Width);
    w.WriteWord(S.Height);
    w.WriteByte(S.Quality);
    w.WriteByte(S.Columns);
    w.WriteText(S.Template);
    w.WriteText(S.Mode);
    w.WriteText(S.Name);
    w.WriteFlag(S.Keep);
    return w.Text();
}

TSample Decode(const QString& Text)
{
    TSample s;
    // The results of the reads are dropped on purpose of tolerance: a read that fails leaves its
    // variable as it was, which here means the default.
    TSettingsReader r(Text);
    r.ReadWord(s.Width);
    r.ReadWord(s.Height);
    r.ReadByte(s.Quality);
    r.ReadByte(s.Columns);
    r.ReadText(s.Template);
    r.ReadText(s.Mode);
    r.ReadText(s.Name);
    r.ReadFlag(s.Keep);
    return s;
}

} // namespace

TEST(SettingsRecordTest, EveryFieldKindReadsBackAsWritten)
{
    const Guid guid = Guid::FromString("{8E1F7A20-3C4D-4B5E-9F60-718293A4B5C6}");
    // The longest text that is still accepted; one of 70000 bytes is refused in a later test.
    const QString long65535(MaxSettingsTextBytes, u'x');
    TSettingsWriter w;
    for (int v : {0, 127, 255})
        w.WriteByte(v);
    for (int v : {0, 1, 0x1234, 65535})
        w.WriteWord(v);
    for (int32_t v : {INT_MIN, -1, 0, 5, INT_MAX})
        w.WriteInteger(v);
    w.WriteFlag(true);
    w.WriteFlag(false);
    // The second argument picks the bit that stands for true, and the reader has to be given the
    // same 0x40 to see it.
    w.WriteFlag(true, 0x40);
    for (const QString& t : {QString(), QStringLiteral("a.ovt"), QStringLiteral("Bäume über € 😀"), long65535})
        w.WriteText(t);
    w.WriteGuid(guid);
    const QString text = w.Text();
    EXPECT_EQ(text, text.toUpper());

    TSettingsReader r(text);
    for (int v : {0, 127, 255}) {
        // The start value is none of those written, so a read that reported success without
        // storing something would be noticed.
        int got = -1;
        ASSERT_TRUE(r.ReadByte(got));
        EXPECT_EQ(got, v);
    }
    for (int v : {0, 1, 0x1234, 65535}) {
        int got = -1;
        ASSERT_TRUE(r.ReadWord(got));
        EXPECT_EQ(got, v);
    }
    for (int32_t v : {INT_MIN, -1, 0, 5, INT_MAX}) {
        int32_t got = 7;
        ASSERT_TRUE(r.ReadInteger(got));
        EXPECT_EQ(got, v);
    }
    bool flag = false;
    ASSERT_TRUE(r.ReadFlag(flag));
    EXPECT_TRUE(flag);
    ASSERT_TRUE(r.ReadFlag(flag));
    EXPECT_FALSE(flag);
    ASSERT_TRUE(r.ReadFlag(flag, 0x40));
    EXPECT_TRUE(flag);
    for (const QString& t : {QString(), QStringLiteral("a.ovt"), QStringLiteral("Bäume über € 😀"), long65535}) {
        QString got = QStringLiteral("?");
        ASSERT_TRUE(r.ReadText(got));
        EXPECT_EQ(got, t);
    }
    Guid back;
    ASSERT_TRUE(r.ReadGuid(back));
    EXPECT_EQ(back, guid);
    // Every byte written has been used up, so none of the kinds reads fewer or more bytes than it
    // writes.
    EXPECT_TRUE(r.AtEnd());
    // Past the end nothing is read and nothing changes.
    int untouched = 42;
    EXPECT_FALSE(r.ReadByte(untouched));
    EXPECT_EQ(untouched, 42);

    // Numbers keep their low bits only.
    TSettingsWriter cut;
    cut.WriteByte(0x1FF);
    cut.WriteWord(0x12345);
    cut.WriteWord(-1);
    // 0x1FF keeps FF. 0x12345 keeps 2345 and is stored low byte first as 45 23. A word of -1
    // becomes FF FF.
    EXPECT_EQ(cut.Text(), QStringLiteral("FF4523FFFF"));
}

TEST(SettingsRecordTest, ShortOddLowerCaseAndBrokenTextsKeepTheDefaultsTheyDoNotReach)
{
    TSample full;
    full.Width = 1024;
    full.Height = 768;
    full.Quality = 90;
    full.Columns = 4;
    full.Template = QStringLiteral("reise.ovt");
    full.Mode = QStringLiteral("2");
    full.Name = QStringLiteral("Index");
    full.Keep = true;
    const QString text = Encode(full);
    EXPECT_EQ(Decode(text), full);

    const TSample defaults;
    // Builds an expected record from the defaults plus the change given, so a row names just the
    // fields its text reaches.
    auto with = [&](auto change) {
        TSample s = defaults;
        change(s);
        return s;
    };
    // One pair that is not a hexadecimal number spoils the whole text: in "0004X0035A04" even the
    // width before it is dropped. A text that is merely short keeps the fields it does reach.
    struct Case {
        const char* What;
        QString Text;
        TSample Expected;
    } cases[] = {
        {"empty", QString(), defaults},
        // A field that does not fit is left; the next one that fits takes the byte.
        {"one byte: no word", QStringLiteral("07"), with([](TSample& s) { s.Quality = 7; })},
        {"the width only", QStringLiteral("0004"), with([](TSample& s) { s.Width = 1024; })},
        {"a lone last digit is left", QStringLiteral("000400030"), with([](TSample& s) {
             // 0004 is the bytes 00 04, low byte first, so 0x0400 = 1024; 0003 gives 768 the same
             // way. The ninth digit is half a byte and is not read.
             s.Width = 1024;
             s.Height = 768;
         })},
        {"lower case", text.toLower(), full},
        {"a pair that is no number", QStringLiteral("0004X0035A04"), defaults},
        {"a blank inside", QStringLiteral("0004 0035A04"), defaults},
        {"a text cut short", text.left(2 * (6 + 2 + 4)),
         with([](TSample& s) {
             // Two digits make a byte: 6 bytes of numbers, 2 for the count and 4 of the nine
             // characters of "reise.ovt". The text yields what is there, "reis", and the fields
             // after it keep their defaults.
             s.Width = 1024;
             s.Height = 768;
             s.Quality = 90;
             s.Columns = 4;
             s.Template = QStringLiteral("reis");
             s.Mode = QStringLiteral("1");
         })},
        {"a text's count without its bytes", text.left(2 * (6 + 2 + 9 + 2)),
         with([&](TSample& s) {
             // The cut falls right behind the count of Mode. A count without bytes reads as an
             // empty text, so Mode is empty here and not its default "1", unlike in the row above.
             s = full;
             s.Mode = QString();
             s.Name = QString();
             s.Keep = false;
         })},
    };
    for (const Case& c : cases) {
        // The fields are compared one by one, so a failure names the field as well as the row.
        const TSample got = Decode(c.Text);
        EXPECT_EQ(got.Width, c.Expected.Width) << c.What;
        EXPECT_EQ(got.Height, c.Expected.Height) << c.What;
        EXPECT_EQ(got.Quality, c.Expected.Quality) << c.What;
        EXPECT_EQ(got.Columns, c.Expected.Columns) << c.What;
        EXPECT_EQ(got.Template, c.Expected.Template) << c.What;
        EXPECT_EQ(got.Mode, c.Expected.Mode) << c.What;
        EXPECT_EQ(got.Name, c.Expected.Name) << c.What;
        EXPECT_EQ(got.Keep, c.Expected.Keep) << c.What;
    }
}

TEST(SettingsRecordTest, TheWebAlbumsByteExample)
{
    TSample s;
    // 800 is 0x0320 and is written as 20 03; 600 is 0x0258 and becomes 58 02.
    s.Width = 800;
    s.Height = 600;
    s.Quality = 80;
    s.Columns = 3;
    s.Template = QStringLiteral("a.ovt");
    s.Mode = QStringLiteral("2");
    s.Name = QStringLiteral("Index");
    s.Keep = true;
    // 20 03 58 02 50 03, 05 00 "a.ovt", 01 00 "2", 05 00 "Index", 80.
    const QString expected = QStringLiteral("200358025003") + QStringLiteral("0500612E6F7674") +
                             QStringLiteral("010032") + QStringLiteral("0500496E646578") + QStringLiteral("80");
    EXPECT_EQ(Encode(s), expected);
    EXPECT_EQ(Decode(expected), s);
}

TEST(SettingsRecordTest, OlderTextsInWindows1252ReadWithTheirUmlauts)
{
    // "C:\Vorlagen\Bäume.ovt" as the settings of older versions hold it: one byte a character.
    const QByteArray ansi = QByteArray("C:\\Vorlagen\\B\xE4ume.ovt");
    TSettingsWriter w;
    // The count is written by hand and the raw bytes are appended, because WriteText would store
    // the path as UTF-8. The path has 21 characters and so 21 bytes here.
    w.WriteWord(int(ansi.size()));
    QByteArray bytes = w.Bytes() + ansi;
    // This reader gets the bytes themselves and not their hexadecimal text.
    TSettingsReader r(bytes);
    QString path;
    // E4 followed by the letter u cannot be UTF-8, so the reader has to take the bytes as
    // Windows-1252.
    ASSERT_TRUE(r.ReadText(path));
    EXPECT_EQ(path, QStringLiteral("C:\\Vorlagen\\Bäume.ovt"));

    // Written now, the same path is UTF-8 and reads back unchanged.
    TSettingsWriter now;
    now.WriteText(path);
    // These are the bytes of "Bäume": 42 for B, C3 A4 for the umlaut, then 75 6D 65.
    EXPECT_TRUE(now.Text().contains(QStringLiteral("42C3A4756D65"))) << qPrintable(now.Text());
    QString back;
    TSettingsReader(now.Text()).ReadText(back);
    EXPECT_EQ(back, path);

    // Characters of Windows-1252 above 0x7F that are no Latin-1: the euro sign and quotes.
    EXPECT_EQ(DecodeSettingsText(QByteArray("\x80 \x93x\x94")), QStringLiteral("€ “x”"));
}

TEST(SettingsRecordTest, ATextTooLongForItsCountIsRefused)
{
    TSettingsWriter w;
    // A word goes in first, so that the size of 2 after the refusal shows both that it was kept
    // and that not even a count was added.
    w.WriteWord(800);
    const QString text(70000, u'a');
    EXPECT_THROW(w.WriteText(text), ESettingsRecordError);
    // Nothing of it was written: the fields after it cannot be read wrongly.
    EXPECT_EQ(w.Bytes().size(), 2);
    // The limit counts bytes: 40000 umlauts are 80000 bytes.
    EXPECT_THROW(w.WriteText(QString(40000, QChar(0xE4))), ESettingsRecordError);
    w.WriteText(QString(MaxSettingsTextBytes, u'b'));
    // The word, the count and the text make 2 + 2 + MaxSettingsTextBytes. The writer goes on
    // working after the two refusals, and a text of exactly the limit is accepted.
    EXPECT_EQ(w.Bytes().size(), 2 + 2 + MaxSettingsTextBytes);
    try {
        w.WriteText(text);
        FAIL();
    } catch (const ESettingsRecordError& e) {
        // The message has to name the actual length, which is why the error is caught here and not
        // just expected.
        EXPECT_TRUE(e.Message().contains(QStringLiteral("70000"))) << qPrintable(e.Message());
    }
}

TEST(SettingsRecordTest, AMalformedGuidIsReadPastAndLeavesTheValue)
{
    TSettingsWriter w;
    // The text is well formed as a field but is no GUID, so its length is known and it can be
    // skipped.
    w.WriteText(QStringLiteral("{keine GUID}"));
    w.WriteByte(7);
    TSettingsReader r(w.Text());
    Guid g = Guid::FromString("{11111111-2222-3333-4444-555555555555}");
    // A false here does not mean that nothing was consumed: the text is passed over and g keeps
    // its value. Otherwise the byte 7 behind it would be read from the wrong place.
    EXPECT_FALSE(r.ReadGuid(g));
    EXPECT_EQ(g, Guid::FromString("{11111111-2222-3333-4444-555555555555}"));
    int next = 0;
    EXPECT_TRUE(r.ReadByte(next));
    EXPECT_EQ(next, 7);
}
