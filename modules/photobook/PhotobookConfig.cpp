/*
 * Keeps the table of book formats and turns a TGeneralConfig into settings text and back. Encoder
 * and decoder walk the fields in one fixed order, so a field added or moved in one must change the
 * same way in the other. The decoder starts from a default record and overwrites what it can read.
 */
#include "modules/photobook/PhotobookConfig.h"

#include "modules/frame/SettingsRecord.h"

#include <array>
#include <cstring>

namespace {

const std::array<TPhotobook, 1>& Formats()
{
    static const std::array<TPhotobook, 1> formats{
        TPhotobook{QStringLiteral("Photobook (20 x 27 cm)"), 2700, 2040, 300, 24, 24, false}};
    return formats;
}

// Copies the bits instead of converting the value, so 1.0 becomes 0x3F800000 and fractions survive
// WriteInteger.
int32_t FloatBits(float Value)
{
    int32_t bits = 0;
    std::memcpy(&bits, &Value, sizeof bits);
    return bits;
}

float BitsFloat(int32_t Bits)
{
    float value = 0;
    std::memcpy(&value, &Bits, sizeof value);
    return value;
}

} // namespace

int PhotobookCount()
{
    return int(Formats().size());
}

const TPhotobook& Photobook(int Index)
{
    // Tested before the cast to size_t, which would turn -1 into a huge index.
    if (Index < 0 || Index >= PhotobookCount())
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return Formats()[size_t(Index)];
}

QString EncodeGeneralConfig(const TGeneralConfig& Config)
{
    TSettingsWriter w;
    w.WriteByte(Config.FormatIndex);
    w.WriteInteger(FloatBits(Config.Width));
    w.WriteInteger(FloatBits(Config.Height));
    w.WriteFlag(Config.Flag);
    for (int32_t value : Config.Reserved)
        w.WriteInteger(value);
    w.WriteText(Config.DesignTemplate);
    w.WriteText(Config.VariantMode);
    w.WriteText(Config.VariantName);
    return w.Text();
}

TGeneralConfig DecodeGeneralConfig(const QString& Text)
{
    TGeneralConfig c;
    TSettingsReader r(Text);
    r.ReadByte(c.FormatIndex);
    int32_t bits = 0;
    if (r.Remaining() > 3 && r.ReadInteger(bits))
        c.Width = BitsFloat(bits);
    // Assigned only after a successful read: bits may still hold Width's pattern here, which
    // Height would otherwise take over.
    if (r.Remaining() > 3 && r.ReadInteger(bits))
        c.Height = BitsFloat(bits);
    r.ReadFlag(c.Flag);
    for (int32_t& value : c.Reserved)
        r.ReadInteger(value);
    r.ReadText(c.DesignTemplate);
    if (r.Remaining() > 2)
        r.ReadText(c.VariantMode);
    if (r.Remaining() > 2)
        r.ReadText(c.VariantName);
    return c;
}
