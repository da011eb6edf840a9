/*
 * Builds a complete WAV file in memory, header and samples together, and writes it in one go; the
 * result is true only if the file opened and took every byte.
 */
#pragma once
// Sound files written by the tests: silent 16-bit mono PCM of a given length.

#include <QFile>
#include <QString>
#include <QtEndian>

inline bool WriteSilentWav(const QString& FileName, int Seconds, int Rate = 8000)
{
    const quint32 data = quint32(Seconds) * quint32(Rate) * 2;
    QByteArray bytes;
    auto u32 = [&bytes](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        bytes.append(b, 4);
    };
    auto u16 = [&bytes](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        bytes.append(b, 2);
    };
    bytes.append("RIFF");
    // The RIFF size leaves out its own tag and length: one second at 8000 gives 16000 data bytes
    // and 16036 here.
    u32(36 + data);
    bytes.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(quint32(Rate));
    u32(quint32(Rate) * 2);
    u16(2);
    u16(16);
    bytes.append("data");
    u32(data);
    bytes.append(QByteArray(int(data), '\0'));
    QFile file(FileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
