#pragma once
// The settings records of the presentation modules: a module writes its settings field by
// field into bytes (numbers little-endian, texts as a 16-bit byte count and the bytes)
// kept in the presentation as upper-case hexadecimal digit pairs. Reading is tolerant: a
// text that is empty, not hexadecimal or too short leaves each field it does not reach as
// it was (the module's default), so settings stored by older versions still read.
//
// Texts are written as UTF-8. Stored texts are read as UTF-8 where they are valid UTF-8,
// else as Windows-1252, the code page older settings were written in.

#include "platform/com/Guid.h"
#include "platform/rtl/SysUtils.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

class ESettingsRecordError : public Exception {
public:
    using Exception::Exception;
};

// The longest text a record holds: its byte count must fit in 16 bits.
constexpr int MaxSettingsTextBytes = 65535;

class TSettingsWriter {
public:
    void WriteByte(int Value);                           // the low 8 bits
    void WriteFlag(bool Value, uint8_t Set = 0x80);      // Set when true, else 0
    void WriteWord(int Value);                           // the low 16 bits
    void WriteInteger(int32_t Value);                    // 4 bytes
    // Raises ESettingsRecordError for a text of more than MaxSettingsTextBytes bytes: its
    // count would wrap and every field after it would be read wrongly.
    void WriteText(const QString& Text);
    void WriteGuid(const Guid& Value); // its braced 38-character form, as a text

    const QByteArray& Bytes() const { return bytes_; }
    // The record as the presentation keeps it.
    QString Text() const;

private:
    QByteArray bytes_;
};

class TSettingsReader {
public:
    // A text of digit pairs (either case); any pair that is no hexadecimal number gives an
    // empty record, a lone last digit is ignored.
    explicit TSettingsReader(const QString& Text);
    explicit TSettingsReader(QByteArray Bytes);

    int Remaining() const { return int(bytes_.size() - pos_); }
    bool AtEnd() const { return Remaining() <= 0; }

    // Each read takes the field when enough bytes remain and answers true; otherwise it
    // changes neither the value nor the position and answers false.
    template <class T>
    bool ReadByte(T& Value);
    template <class T>
    bool ReadWord(T& Value);
    bool ReadInteger(int32_t& Value);
    // Bit 7 (or the given bits) of one byte.
    bool ReadFlag(bool& Value, uint8_t Mask = 0x80);
    // The byte count (two bytes needed), then the bytes as far as the record holds them.
    bool ReadText(QString& Value);
    // A text that holds a GUID; a malformed one is read past and answers false with the
    // value unchanged.
    bool ReadGuid(Guid& Value);

private:
    bool Take(int Count, const char*& Data);

    QByteArray bytes_;
    qsizetype pos_ = 0;
};

// The bytes of a stored text: UTF-8 where valid, else Windows-1252.
QString DecodeSettingsText(const QByteArray& Bytes);

// ---------------------------------------------------------------------------------------

template <class T>
bool TSettingsReader::ReadByte(T& Value)
{
    const char* data = nullptr;
    if (!Take(1, data))
        return false;
    Value = T(uint8_t(data[0]));
    return true;
}

template <class T>
bool TSettingsReader::ReadWord(T& Value)
{
    const char* data = nullptr;
    if (!Take(2, data))
        return false;
    Value = T(uint16_t(uint8_t(data[0]) | (uint8_t(data[1]) << 8)));
    return true;
}
