// The command line: tokenizer, switches, the list file of "/II" and the message of a
// second start.

#include "app/ui/CommandLine.h"

#include "common/base/XClasses.h"

#include <gtest/gtest.h>

namespace {

// Checks the command line functions against literal tables and hand-built bytes. A line is split
// into arguments, the first argument decides the kind of start, and paths can also arrive as a
// binary list of tagged strings or a whole line as a length-prefixed message. The helpers build
// such bytes one by one, so the readers are held to the format itself and not just to what the
// matching writers produce. The tests share no state and can run in any order.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

QByteArray LittleEndian32(uint32_t v)
{
    // Lowest byte first: 300 (0x12C) becomes 2C 01 00 00. The casts are needed because unsigned
    // values in a braced list of int would be a narrowing error.
    return Bytes({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)});
}

QStringList Read(const QByteArray& bytes)
{
    TMemoryStream stream(bytes);
    return ReadListFile(stream);
}

// Gives the message of the EReadError, or an empty string when the read succeeds. A non-empty
// result therefore proves a refusal; an exception of another type passes through and fails the
// test.
QString ReadError(const QByteArray& bytes)
{
    try {
        Read(bytes);
    } catch (const EReadError& e) {
        return e.Message();
    }
    return {};
}

} // namespace

TEST(CommandLine, TokenizerTable)
{
    struct TCase {
        QString Line;
        QStringList Arguments;
    };
    // The first token is the program's own path and never appears among the expected arguments, so
    // a bare "fotarium" gives the same empty list as an empty line.
    const TCase cases[] = {
        {"fotarium a.ova b.ova", {"a.ova", "b.ova"}},
        {"\"/usr/bin/foto rium\" \"/home/anna/Meine Alben/Reise 2023.ova\"", {"/home/anna/Meine Alben/Reise 2023.ova"}},
        {"fotarium \"\" a.ova", {"a.ova"}},           // a pair of double quotes alone is skipped
        {"fotarium x\"y z\"w", {"xy zw"}},           // quoted sections join the token
        {"fotarium   a\t\tb  ", {"a", "b"}},         // blanks and tabs of any number
        {"fotarium \"offen bis zum Ende", {"offen bis zum Ende"}},
        {QStringLiteral("fotarium a") + QChar(0) + QStringLiteral(" b"), {"a"}}, // the line ends at code 0
        {"fotarium", {}},
        {"", {}},
        {"fotarium /I \"Bild 1.jpg\" Bild2.jpg", {"/I", "Bild 1.jpg", "Bild2.jpg"}},
        {QString::fromUtf8("fotarium \"Überall ß.ova\""), {QString::fromUtf8("Überall ß.ova")}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(SplitCommandLine(c.Line), c.Arguments) << c.Line.toStdString();

    QString token;
    // The result is the index just behind the token: two blanks, the skipped pair of quotes and
    // two more blanks take 0 to 5, "abc" takes 6 to 8, so the next call would start at 9.
    EXPECT_EQ(NextCommandLineToken(QStringLiteral("  \"\"  abc def"), 0, token), 9);
    EXPECT_EQ(token, QStringLiteral("abc"));
}

TEST(CommandLine, JoinedLinesSplitBackIntoTheArguments)
{
    const QStringList args = {"/I", "/tmp/mit Leerzeichen.jpg", QString::fromUtf8("/tmp/Ärger.jpg"), "plain"};
    // The program path holds a blank too. Joined without quotes, it would split in two and
    // "rium/fotarium" would turn up as the first argument.
    EXPECT_EQ(SplitCommandLine(JoinCommandLine(QStringLiteral("/opt/foto rium/fotarium"), args)), args);
}

TEST(CommandLine, SwitchTable)
{
    struct TCase {
        QStringList Arguments;
        TCommandLineKind Kind;
        bool Reopen;
    };
    // "/I" and "/II" must match the whole argument, while "/STIDEVICE" matches as a prefix; case
    // is ignored for both. A switch behind an album path does not count, and the rows that open
    // albums are the ones that forbid reopening the last album.
    const TCase cases[] = {
        {{}, TCommandLineKind::None, true},
        {{"/I", "a.jpg"}, TCommandLineKind::ImportFiles, true},
        {{"/i", "a.jpg"}, TCommandLineKind::ImportFiles, true},
        {{"/Ix"}, TCommandLineKind::OpenAlbums, false}, // only begins with "/I": an album path
        {{"/II", "list"}, TCommandLineKind::ImportList, true},
        {{"/iI", "list"}, TCommandLineKind::ImportList, true},
        {{"/STIDEVICE:{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001"}, TCommandLineKind::StiDevice, true},
        {{"/stidevice"}, TCommandLineKind::StiDevice, true},
        {{"/StiDeviceIrgendwas"}, TCommandLineKind::StiDevice, true},
        {{"Reise.ova", "/I"}, TCommandLineKind::OpenAlbums, false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(CommandLineKind(c.Arguments), c.Kind) << c.Arguments.join(u' ').toStdString();
        EXPECT_EQ(ReopenLastAlbumAllowed(c.Arguments), c.Reopen) << c.Arguments.join(u' ').toStdString();
    }
    // The identifier has a colon of its own, so cutting at the last colon would leave just
    // "001,004".
    EXPECT_EQ(StiDeviceIdentifier(QStringLiteral("/STIDEVICE:usb:001,004")), QStringLiteral("usb:001,004"));
}

TEST(CommandLine, ServerSwitchesNeverBecomeAlbumPaths)
{
    // Matched as whole words with either "/" or "-" and in any case; the remaining arguments keep
    // their order.
    EXPECT_EQ(WithoutServerSwitches({"/regserver", "a.ova", "-Embedding", "/UNREGSERVER", "-automation", "/Ix",
                                     "-regserverx"}),
              (QStringList{"a.ova", "/Ix", "-regserverx"}));
}

TEST(ListFile, ReadsEveryStringTypeAndKeepsUnicode)
{
    const QString wide = QString::fromUtf8("/home/ö/Ωμέγα-写真.jpg");
    const QByteArray utf8 = QString::fromUtf8("/home/ö/Фото.jpg").toUtf8();
    // Byte 1 opens the list and byte 0 closes it. Between them each string is a tag, a length and
    // its data; the length is one byte after tag 6 and four bytes after 12, 18 and 20.
    QByteArray file = Bytes({1});
    file += Bytes({6, 6}) + "/a.jpg";                                 // short text
    file += Bytes({12}) + LittleEndian32(7) + "/bb.jpg";              // long text
    file += Bytes({20}) + LittleEndian32(uint32_t(utf8.size())) + utf8; // UTF-8
    // The length counts 16-bit units, not bytes, so twice as many bytes follow.
    file += Bytes({18}) + LittleEndian32(uint32_t(wide.size()));      // UTF-16 code units
    for (QChar c : wide)
        file += Bytes({int(c.unicode() & 0xFF), int(c.unicode() >> 8)});
    file += Bytes({6, 6}) + QByteArray("/\xE9t\xE9.j", 6); // code-page text: "été"
    file += Bytes({0});
    EXPECT_EQ(Read(file), (QStringList{"/a.jpg", "/bb.jpg", QString::fromUtf8("/home/ö/Фото.jpg"), wide,
                                       QString::fromUtf8("/été.j")}));
}

TEST(ListFile, TheShellExtensionsFormReadsBack)
{
    const QStringList paths = {"/tmp/a.jpg", QString(300, u'x'), QString::fromUtf8("/tmp/Ärger.jpg")};
    const QByteArray bytes = WriteListFile(paths);
    EXPECT_EQ(uint8_t(bytes[1]), 6);   // plain ASCII below 256 bytes
    // The first string takes a tag, a length byte and 10 characters after the list start, which
    // puts the second tag at 1 + 2 + 10 = 13. Its 300 characters do not fit a one-byte length.
    EXPECT_EQ(uint8_t(bytes[13]), 12); // 256 bytes and more
    EXPECT_EQ(Read(bytes), paths);
    EXPECT_EQ(Read(WriteListFile({})), QStringList());
}

TEST(ListFile, BadTagsAndTruncationAreRefused)
{
    EXPECT_EQ(ReadError(Bytes({1, 2, 5, 0})), QStringLiteral("Invalid property value")); // an integer
    EXPECT_EQ(ReadError(Bytes({0})), QStringLiteral("Invalid property value"));          // no list start
    // The length promises 20 bytes but one follows.
    EXPECT_EQ(ReadError(Bytes({1, 6, 20, 'a'})), QStringLiteral("Stream read error"));   // text cut short
    EXPECT_FALSE(ReadError(Bytes({1, 6, 1, 'a'})).isEmpty());                          // no list end
    EXPECT_FALSE(ReadError(Bytes({1, 12}) + LittleEndian32(0x7FFFFFFF)).isEmpty());      // huge length
}

TEST(ForwardedMessage, CodecTable)
{
    const QString line = QString::fromUtf8("fotarium /I \"/tmp/Bild ä.jpg\"");
    const QByteArray message = EncodeForwardedMessage(line);
    QString decoded;
    int consumed = 0;
    EXPECT_EQ(DecodeForwardedMessage(message, decoded, consumed), TForwardedMessageState::Complete);
    EXPECT_EQ(decoded, line);
    EXPECT_EQ(consumed, message.size());
    EXPECT_EQ(DecodeForwardedMessage(message.left(message.size() - 1), decoded, consumed),
              TForwardedMessageState::Incomplete);
    // Three bytes do not even complete the four-byte length, so the decoder has to wait for more.
    EXPECT_EQ(DecodeForwardedMessage(message.left(3), decoded, consumed), TForwardedMessageState::Incomplete);
    // The length alone settles this: one byte over the limit is refused at once instead of being
    // reported as incomplete.
    EXPECT_EQ(DecodeForwardedMessage(LittleEndian32(uint32_t(MaxForwardedLineBytes) + 1), decoded, consumed),
              TForwardedMessageState::Invalid);
    // The length is right, but C3 opens a two-byte UTF-8 sequence and 28 cannot continue it.
    EXPECT_EQ(DecodeForwardedMessage(LittleEndian32(2) + QByteArray("\xC3\x28", 2), decoded, consumed),
              TForwardedMessageState::Invalid);
    EXPECT_EQ(DecodeForwardedMessage(message + "more", decoded, consumed), TForwardedMessageState::Complete);
    // Bytes behind the message are not counted, so a caller can tell where the next data begins.
    EXPECT_EQ(consumed, message.size());
}
