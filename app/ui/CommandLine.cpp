/*
 * Takes command lines apart and puts them together, sorts the first argument into a kind of start,
 * and converts path lists and lines to and from bytes. SplitCommandLine feeds the position that
 * NextCommandLineToken answers into the next call until a token comes back empty. WriteListFile
 * and EncodeForwardedMessage share PutUInt32, so lengths are little-endian on any machine. The
 * functions keep no changing state between calls.
 */
#include "app/ui/CommandLine.h"

#include "common/base/XClasses.h"
#include "common/base/XFileHelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

bool IsBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 32;
}

// The line ends at its end or at a character of code 0.
int LineEnd(const QString& line)
{
    const int zero = int(line.indexOf(QChar(0)));
    return zero < 0 ? int(line.size()) : zero;
}

QString Upper(const QString& text)
{
    return text.toUpper();
}

void PutUInt32(QByteArray& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

uint32_t GetUInt32(const char* p)
{
    uint32_t v = 0;
    // Starts with the highest byte: the bytes 05 01 00 00 give 0x105, which is 261. The cast to
    // uint8_t keeps bytes from 128 on from being sign-extended.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(p[i]);
    return v;
}

bool IsPlainAscii(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() > 127)
            return false;
    return true;
}

} // namespace

int NextCommandLineToken(const QString& CommandLine, int Position, QString& Token)
{
    const int end = LineEnd(CommandLine);
    int pos = std::max(Position, 0);
    Token.clear();
    while (pos < end) {
        if (IsBlank(CommandLine[pos])) {
            ++pos;
        } else if (CommandLine[pos] == u'"' && pos + 1 < end && CommandLine[pos + 1] == u'"') {
            pos += 2;
        } else {
            break;
        }
    }
    // Quotes may open and close inside a token: ab"c d"e x gives abc de and answers 8, the blank
    // before x. A quote that is never closed takes the rest of the line.
    while (pos < end && CommandLine[pos].unicode() > 32) {
        if (CommandLine[pos] == u'"') {
            ++pos;
            while (pos < end && CommandLine[pos] != u'"')
                Token += CommandLine[pos++];
            if (pos < end)
                ++pos;
        } else {
            Token += CommandLine[pos++];
        }
    }
    return pos;
}

QStringList SplitCommandLine(const QString& CommandLine)
{
    QStringList out;
    QString token;
    int pos = NextCommandLineToken(CommandLine, 0, token); // the program
    if (token.isEmpty())
        return out;
    for (;;) {
        pos = NextCommandLineToken(CommandLine, pos, token);
        if (token.isEmpty())
            break;
        out << token;
    }
    return out;
}

QString JoinCommandLine(const QString& Program, const QStringList& Arguments)
{
    QStringList parts;
    for (const QString& arg : QStringList{Program} + Arguments) {
        bool plain = !arg.isEmpty();
        for (QChar c : arg)
            if (c.unicode() <= 32 || c == u'"')
                plain = false;
        parts << (plain ? arg : u'"' + arg + u'"');
    }
    return parts.join(u' ');
}

TCommandLineKind CommandLineKind(const QStringList& Arguments)
{
    if (Arguments.isEmpty())
        return TCommandLineKind::None;
    const QString first = Upper(Arguments.first());
    if (first.startsWith(QLatin1String("/STIDEVICE")))
        return TCommandLineKind::StiDevice;
    if (first == QLatin1String("/I"))
        return TCommandLineKind::ImportFiles;
    if (first == QLatin1String("/II"))
        return TCommandLineKind::ImportList;
    return TCommandLineKind::OpenAlbums;
}

QString StiDeviceIdentifier(const QString& Argument)
{
    // "/STIDEVICE:" has 11 characters, so "/StiDevice:cam1" gives "cam1"; an argument of 11
    // characters or fewer gives an empty text.
    return Argument.mid(11);
}

bool ReopenLastAlbumAllowed(const QStringList& Arguments)
{
    return CommandLineKind(Arguments) != TCommandLineKind::OpenAlbums;
}

QStringList WithoutServerSwitches(const QStringList& Arguments)
{
    static const QStringList switches = {QStringLiteral("REGSERVER"), QStringLiteral("UNREGSERVER"),
                                         QStringLiteral("AUTOMATION"), QStringLiteral("EMBEDDING")};
    QStringList out;
    for (const QString& arg : Arguments) {
        const QString upper = Upper(arg);
        // The name after the prefix must match whole: "-Embedding" goes, while "/EMBEDDING2" and a
        // bare "Automation" stay.
        const bool isSwitch = (upper.startsWith(u'/') || upper.startsWith(u'-')) && switches.contains(upper.mid(1));
        if (!isSwitch)
            out << arg;
    }
    return out;
}

QStringList ReadListFile(TStream& Stream)
{
    QStringList out;
    TXReader reader(Stream);
    reader.ReadListBegin();
    while (!reader.EndOfList())
        out << reader.ReadString();
    reader.ReadListEnd();
    return out;
}

QStringList ReadListFileNamed(const QString& FileName)
{
    TFileStream file(FileName, fmOpenRead);
    return ReadListFile(file);
}

QByteArray WriteListFile(const QStringList& Paths)
{
    QByteArray out(1, char(vaList));
    for (const QString& path : Paths) {
        if (!IsPlainAscii(path)) {
            const QByteArray utf8 = path.toUtf8();
            out.append(char(vaUTF8String));
            PutUInt32(out, uint32_t(utf8.size()));
            out.append(utf8);
            continue;
        }
        const QByteArray ansi = path.toLatin1();
        if (ansi.size() < 256) {
            out.append(char(vaString));
            out.append(char(ansi.size()));
        } else {
            out.append(char(vaLString));
            PutUInt32(out, uint32_t(ansi.size()));
        }
        out.append(ansi);
    }
    out.append(char(vaNull));
    return out;
}

bool IsDeletableListFile(const QString& FileName)
{
    const QFileInfo file(FileName);
    // Both folders are resolved to canonical paths, so a link to the temporary folder still
    // compares equal. A missing folder resolves to an empty text; without the isEmpty test two
    // missing folders would match.
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    const QString temp = QFileInfo(GetTempDirectory()).canonicalFilePath();
    return !folder.isEmpty() && folder == temp && file.isFile() && !file.isSymLink();
}

QByteArray EncodeForwardedMessage(const QString& CommandLine)
{
    const QByteArray utf8 = CommandLine.toUtf8();
    QByteArray out;
    PutUInt32(out, uint32_t(utf8.size()));
    out.append(utf8);
    return out;
}

TForwardedMessageState DecodeForwardedMessage(const QByteArray& Buffer, QString& CommandLine, int& Consumed)
{
    Consumed = 0;
    if (Buffer.size() < 4)
        return TForwardedMessageState::Incomplete;
    const uint32_t length = GetUInt32(Buffer.constData());
    // Tested before the body has arrived, so an excessive length is refused at once instead of
    // being waited for. The limit also keeps 4 + length within an int.
    if (length > uint32_t(MaxForwardedLineBytes))
        return TForwardedMessageState::Invalid;
    if (Buffer.size() - 4 < qsizetype(length))
        return TForwardedMessageState::Incomplete;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode only prepares the conversion; it runs when the result becomes a QString, so hasError
    // can be asked only afterwards. The stateless decoder reports a sequence cut off at the end as
    // an error.
    QString text = decoder.decode(QByteArrayView(Buffer.constData() + 4, qsizetype(length)));
    if (decoder.hasError())
        return TForwardedMessageState::Invalid;
    // Set only after the tests have passed; in the other outcomes CommandLine keeps its old value
    // and Consumed is 0. For "abc" Consumed becomes 7.
    CommandLine = text;
    Consumed = int(4 + length);
    return TForwardedMessageState::Complete;
}
