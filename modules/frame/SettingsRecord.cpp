/*
 * Turns settings into a byte record and back. The writer appends fields to one buffer, which Text
 * gives out as hexadecimal digits. The reader moves a position through the decoded bytes, and its
 * reads get their bytes through Take. No field carries a name or type, so reads must follow the
 * order of the writes.
 */
#include "modules/frame/SettingsRecord.h"

#include "common/base/XTextHelpers.h"

#include <QStringDecoder>

void TSettingsWriter::WriteByte(int Value)
{
    bytes_.append(char(uint8_t(Value)));
}

void TSettingsWriter::WriteFlag(bool Value, uint8_t Set)
{
    WriteByte(Value ? Set : 0);
}

void TSettingsWriter::WriteWord(int Value)
{
    WriteByte(Value & 0xFF);
    WriteByte((Value >> 8) & 0xFF);
}

void TSettingsWriter::WriteInteger(int32_t Value)
{
    // Shifted as unsigned, lowest byte first: -2 is stored as FE FF FF FF.
    const uint32_t v = uint32_t(Value);
    for (int shift = 0; shift < 32; shift += 8)
        WriteByte(int((v >> shift) & 0xFF));
}

void TSettingsWriter::WriteText(const QString& Text)
{
    const QByteArray utf8 = Text.toUtf8();
    // The limit counts UTF-8 bytes, not characters, and is tested before anything is appended, so
    // a refused text leaves the record as it was.
    if (utf8.size() > MaxSettingsTextBytes)
        throw ESettingsRecordError(
            QStringLiteral("A text of %1 bytes does not fit into the settings (at most %2 bytes).")
                .arg(utf8.size())
                .arg(MaxSettingsTextBytes));
    WriteWord(int(utf8.size()));
    bytes_.append(utf8);
}

void TSettingsWriter::WriteGuid(const Guid& Value)
{
    WriteText(Value.ToString());
}

QString TSettingsWriter::Text() const
{
    return StrToHex(bytes_);
}

TSettingsReader::TSettingsReader(const QString& Text) : bytes_(HexToStr(Text)) {}

TSettingsReader::TSettingsReader(QByteArray Bytes) : bytes_(std::move(Bytes)) {}

// The position moves on success alone. Data points into the record's own buffer and is not a copy.
bool TSettingsReader::Take(int Count, const char*& Data)
{
    if (Count < 0 || Remaining() < Count)
        return false;
    Data = bytes_.constData() + pos_;
    pos_ += Count;
    return true;
}

bool TSettingsReader::ReadInteger(int32_t& Value)
{
    const char* data = nullptr;
    if (!Take(4, data))
        return false;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(data[i]);
    Value = int32_t(v);
    return true;
}

bool TSettingsReader::ReadFlag(bool& Value, uint8_t Mask)
{
    uint8_t b = 0;
    if (!ReadByte(b))
        return false;
    Value = (b & Mask) != 0;
    return true;
}

bool TSettingsReader::ReadText(QString& Value)
{
    uint16_t count = 0;
    if (!ReadWord(count))
        return false;
    // A count beyond the end is cut to what is left: count 10 with 4 bytes remaining reads 4 and
    // still answers true. Take therefore cannot fail here.
    const int n = std::min<int>(count, Remaining());
    const char* data = nullptr;
    Take(n, data);
    Value = DecodeSettingsText(QByteArray(data, n));
    return true;
}

bool TSettingsReader::ReadGuid(Guid& Value)
{
    QString text;
    if (!ReadText(text))
        return false;
    // The text is already consumed, so after a malformed GUID the next read starts at the
    // following field.
    const std::optional<Guid> parsed = Guid::Parse(text);
    if (!parsed)
        return false;
    Value = *parsed;
    return true;
}

QString DecodeSettingsText(const QByteArray& Bytes)
{
    // Stateless makes an incomplete character at the end count as an error instead of being held
    // back for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(Bytes);
    // Asked after the conversion to QString, because that is when the decoder actually runs.
    if (!utf8.hasError())
        return text;
    return AnsiToString(Bytes);
}
