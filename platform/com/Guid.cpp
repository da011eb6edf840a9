/*
 * Converts GUIDs between text and fields, makes random ones and hashes them for Qt containers.
 * Parsing relies on the constexpr parser in the header, so run-time and compile-time text follow
 * the same rules.
 */
#include "platform/com/Guid.h"

#include <QRandomGenerator>

std::optional<Guid> Guid::Parse(const QString& text)
{
    const QByteArray latin = text.trimmed().toLatin1();
    Guid g;
    if (!TryParseInto(std::string_view(latin.constData(), std::size_t(latin.size())), g))
        return std::nullopt;
    return g;
}

Guid Guid::Create()
{
    Guid g;
    auto* rng = QRandomGenerator::system();
    g.Data1 = rng->generate();
    const uint32_t w = rng->generate();
    g.Data2 = uint16_t(w >> 16);
    // The top four bits become 0100, the version: low bits 0xABCD give 0x4BCD.
    g.Data3 = uint16_t((w & 0x0FFF) | 0x4000);
    const quint64 tail = rng->generate64();
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = uint8_t(tail >> (8 * i));
    // The top two bits become 10, the variant: 0xFF turns into 0xBF.
    g.Data4[0] = uint8_t((g.Data4[0] & 0x3F) | 0x80);
    return g;
}

QString Guid::ToString() const
{
    return QStringLiteral("{%1-%2-%3-%4%5-%6%7%8%9%10%11}")
        .arg(Data1, 8, 16, QChar(u'0'))
        .arg(Data2, 4, 16, QChar(u'0'))
        .arg(Data3, 4, 16, QChar(u'0'))
        .arg(Data4[0], 2, 16, QChar(u'0'))
        .arg(Data4[1], 2, 16, QChar(u'0'))
        .arg(Data4[2], 2, 16, QChar(u'0'))
        .arg(Data4[3], 2, 16, QChar(u'0'))
        .arg(Data4[4], 2, 16, QChar(u'0'))
        .arg(Data4[5], 2, 16, QChar(u'0'))
        .arg(Data4[6], 2, 16, QChar(u'0'))
        .arg(Data4[7], 2, 16, QChar(u'0'))
        .toUpper();
}

size_t qHash(const Guid& g, size_t seed) noexcept
{
    // Built on std::hash, so equal GUIDs hash alike under the same seed.
    return std::hash<Guid>()(g) ^ seed;
}
