#pragma once
// Bytes of the tests written as spaced hex: "10 0A 02 07 00 ED 10 03".

#include <QByteArray>

inline QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
