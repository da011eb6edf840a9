#pragma once
// The keys of enciphered map tiles. A description's "opt_encrypted" holds a key number:
// empty means plain tiles; 1 and 10 designate the installation settings TileKey1 and
// TileKey10 (text values under HKEY_LOCAL_MACHINE\SOFTWARE\Brevan\Kartiva, written with
// their default texts by the build and by the installation); any other integer is itself
// the key text. The cipher is Blowfish in CBC mode without initialisation vector, reset
// before each tile file.
//
// Key bytes: the key text in the system's 8-bit code page, one byte per character, which
// is what the raster map module keys its cipher with; every path that keys a tile cipher
// uses TileKeyBytes.

#include "platform/crypto/Blowfish.h"
#include "platform/rtl/SysUtils.h"

#include <QByteArray>
#include <QString>
#include <memory>

extern const char* const STileKeysKey;    // "\SOFTWARE\Brevan\Kartiva"
extern const char* const STileKey1Name;   // "TileKey1"
extern const char* const STileKey10Name;  // "TileKey10"
// "The tile key setting "%s" is missing (HKEY_LOCAL_MACHINE%s)."
extern const char* const STileKeyMissing;

class ETileKeyError : public Exception {
public:
    using Exception::Exception;
};

// The key text key number KeyNumber designates; empty for an empty KeyNumber. Raises
// EConvertError for a number that is no integer and ETileKeyError for a missing setting.
QString SelectTileKey(const QString& KeyNumber);
// The cipher's key bytes for a key text.
QByteArray TileKeyBytes(const QString& KeyText);
// A cipher keyed for KeyNumber; none for plain tiles. Raises as SelectTileKey does, and
// ECryptoError for a key text of more than 56 characters.
std::unique_ptr<platform::crypto::BlowfishCbc> CreateTileCipher(const QString& KeyNumber);
// The plain bytes of one enciphered tile file: the cipher is reset first.
QByteArray DecipherTile(platform::crypto::BlowfishCbc& Cipher, const QByteArray& Data);
