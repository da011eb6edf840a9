/*
 * Checks how a tile's key number becomes a key text and a cipher, and that the cipher restores
 * tiles enciphered independently by openssl. Each test first builds TTileKeySettings, which puts
 * key texts into a registry folder of its own, because selecting a key reads them from the machine
 * hive. The last test takes the same key bytes down two paths, to openssl as hexadecimal and into
 * CreateTileCipher through the registry, and compares the plain bytes.
 */
#include "common/maps/description/TileCipher.h"

#include "common/maps/description/tests/OpenSslTiles.h"

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>


using testsupport::EncipheredTile;
using testsupport::ErrorOf;
using testsupport::HaveOpenSsl;

namespace {

const QString kKey1 = QStringLiteral("Tarnvelk 58 Ropq");
const QString kKey10 = QStringLiteral("Wendrosalweg 93 y");

// The machine hive of a fresh registry folder, with the given tile key settings.
struct TTileKeySettings {
    // Being a member, it is set up before the constructor body writes to the hive, and it lasts as
    // long as the settings object.
    testsupport::ScopedRegistryDir Dir;

    explicit TTileKeySettings(std::initializer_list<std::pair<const char*, QString>> Values)
    {
        TRegistry Reg;
        Reg.SetRootKey(HKEY_LOCAL_MACHINE);
        Reg.OpenKey(QString::fromLatin1(STileKeysKey), true);
        for (const auto& [Name, Text] : Values)
            Reg.WriteString(QString::fromLatin1(Name), Text);
        Reg.CloseKey();
    }
};

QByteArray SomeTile(int Size)
{
    // The factor 37 is odd, so 256 successive bytes all differ and a misplaced block shows. Byte 7
    // is 7 * 37 + 11 = 270, stored as 14.
    QByteArray Bytes;
    for (int i = 0; i < Size; ++i)
        Bytes.append(char((i * 37 + 11) & 0xFF));
    return Bytes;
}

} // namespace

TEST(TileCipher, KeyNumbersSelectTheKeyText)
{
    TTileKeySettings Settings({{STileKey1Name, kKey1}, {STileKey10Name, kKey10}});
    // The number is parsed, not compared as text, so "0010" selects key 10. Numbers other than 1
    // and 10 serve as the key text themselves.
    const struct {
        const char* number;
        QString key;
        const char* error;
    } cases[] = {
        {"", QString(), ""},
        {"1", kKey1, ""},
        {"10", kKey10, ""},
        {"0010", kKey10, ""},
        {"7", QStringLiteral("7"), ""},
        {"-3", QStringLiteral("-3"), ""},
        {"x1", QString(), "'x1' is not a valid integer value"},
        {"1.5", QString(), "'1.5' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        QString Key;
        EXPECT_EQ(ErrorOf([&] { Key = SelectTileKey(QString::fromLatin1(c.number)); }), QString::fromLatin1(c.error)) << c.number;
        // After an error Key is still empty, because the assignment never took place.
        EXPECT_EQ(Key, c.key) << c.number;
    }
    EXPECT_FALSE(CreateTileCipher(QString()));

    // One byte per character, in the 8-bit code page.
    EXPECT_EQ(TileKeyBytes(kKey1), QByteArrayLiteral("Tarnvelk 58 Ropq"));
    EXPECT_EQ(TileKeyBytes(kKey10).size(), 17);
    EXPECT_EQ(TileKeyBytes(QStringLiteral("Kl\u00e4ger\u20ac")), QByteArray("Kl\xe4ger\x80"));
}

TEST(TileCipher, MissingSettingFailsTheTile)
{
    TTileKeySettings Settings({{STileKey1Name, kKey1}, {STileKey10Name, QString()}});
    EXPECT_EQ(ErrorOf([] { CreateTileCipher(QStringLiteral("10")); }),
              QStringLiteral("The tile key setting \"TileKey10\" is missing (HKEY_LOCAL_MACHINE\\SOFTWARE\\Brevan\\Kartiva)."));
    EXPECT_TRUE(CreateTileCipher(QStringLiteral("1")));
    // A second, empty set of settings hides the first, so key 1, found a line above, is now
    // missing.
    TTileKeySettings None({});
    EXPECT_THROW(CreateTileCipher(QStringLiteral("1")), ETileKeyError);
}

// Tiles enciphered by openssl decipher to the plain bytes, one cipher for several files.
TEST(TileCipher, DeciphersWhatOpenSslEnciphered)
{
    if (!HaveOpenSsl())
        GTEST_SKIP() << "openssl is not installed";
    TTileKeySettings Settings({{STileKey1Name, kKey1}, {STileKey10Name, kKey10}});
    const std::unique_ptr<platform::crypto::BlowfishCbc> Cipher = CreateTileCipher(QStringLiteral("1"));
    ASSERT_TRUE(Cipher);
    const QString KeyHex = QString::fromLatin1(TileKeyBytes(kKey1).toHex());
    // 4096 is whole blocks only, 29 is three blocks and a tail of 5 bytes, 5 is a tail alone and 8
    // a single block. One cipher serves them all, so its chaining must start afresh for each file.
    for (int Size : {4096, 29, 5, 8}) {
        const QByteArray Plain = SomeTile(Size);
        EXPECT_EQ(DecipherTile(*Cipher, EncipheredTile(KeyHex, Plain)), Plain) << Size;
    }
}
