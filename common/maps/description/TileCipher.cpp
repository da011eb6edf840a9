/*
 * Turns a key number into a Blowfish CBC cipher and deciphers tile data with it. The number
 * selects a key text, from the registry or the number's own text, and its ANSI bytes key the
 * cipher. One cipher can serve many tiles in turn.
 */
#include "common/maps/description/TileCipher.h"

#include "common/base/XFileHelpers.h"
#include "common/base/XTextHelpers.h"
#include "common/base/XValueText.h"
#include "platform/com/Variant.h"

const char* const STileKeysKey = "\\SOFTWARE\\Brevan\\Kartiva";
const char* const STileKey1Name = "TileKey1";
const char* const STileKey10Name = "TileKey10";
const char* const STileKeyMissing = "The tile key setting \"%s\" is missing (HKEY_LOCAL_MACHINE%s).";

namespace {

QString ReadTileKeySetting(const char* Name)
{
    Variant Value;
    const QString ValueName = QString::fromLatin1(Name);
    // A missing, non-string or empty value raises the same error, so a null cipher can only come
    // from an empty key number.
    if (!ReadRegistryValue(HKEY_LOCAL_MACHINE, QString::fromLatin1(STileKeysKey), ValueName, Value)
        || Value.BaseType() != VT_BSTR || Value.AsString().isEmpty())
        throw ETileKeyError(FormatMessage(QString::fromUtf8(STileKeyMissing), {ValueName, QString::fromLatin1(STileKeysKey)}));
    return Value.AsString();
}

} // namespace

QString SelectTileKey(const QString& KeyNumber)
{
    if (KeyNumber.isEmpty())
        return QString();
    // "10" reads the second setting, while "7" matches no case and is itself the key text.
    switch (TextToValue(Variant(KeyNumber), vxInteger, Variant(int32_t(0))).AsInteger()) {
    case 1:
        return ReadTileKeySetting(STileKey1Name);
    case 10:
        return ReadTileKeySetting(STileKey10Name);
    default:
        return KeyNumber;
    }
}

QByteArray TileKeyBytes(const QString& KeyText)
{
    return StringToAnsi(KeyText);
}

std::unique_ptr<platform::crypto::BlowfishCbc> CreateTileCipher(const QString& KeyNumber)
{
    const QString KeyText = SelectTileKey(KeyNumber);
    if (KeyText.isEmpty())
        return nullptr;
    return std::make_unique<platform::crypto::BlowfishCbc>(TileKeyBytes(KeyText));
}

QByteArray DecipherTile(platform::crypto::BlowfishCbc& Cipher, const QByteArray& Data)
{
    // CBC chains each block to the one before; without the reset a tile's first block would depend
    // on the previous tile.
    Cipher.Reset();
    return Cipher.Decrypt(Data);
}
