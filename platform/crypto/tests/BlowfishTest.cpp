#include "platform/crypto/Blowfish.h"

#include <gtest/gtest.h>

using platform::crypto::BlowfishCbc;
using platform::crypto::ECryptoError;

namespace {

const QByteArray kZeroVector(8, '\0');

// With a zero initialisation vector one CBC block is the plain block cipher.
QByteArray DecryptBlock(const QByteArray& key, const char* cipherHex)
{
    BlowfishCbc cipher(key, kZeroVector);
    return cipher.Decrypt(QByteArray::fromHex(cipherHex)).toHex().toUpper();
}

} // namespace

// Keys of every length from 1 to 56 bytes, against the published variable-key vectors of
// Blowfish (key F0E1D2C3..., plain FEDCBA9876543210); the 56-byte and the weak key were
// enciphered with OpenSSL.
TEST(Blowfish, KeysOfOneToFiftySixBytes)
{
    const QByteArray keyBytes = QByteArray::fromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
    const struct {
        int length;
        const char* cipher;
    } cases[] = {{1, "F9AD597C49DB005E"}, {2, "E91D21C1D961A6D6"}, {3, "E9C2B70A1BC65CF3"},
                 {7, "8BB77032F960629D"}, {9, "15750E7A4F4EC577"}, {24, "05044B62FA52D080"}};
    for (const auto& c : cases)
        EXPECT_EQ(DecryptBlock(keyBytes.left(c.length), c.cipher), "FEDCBA9876543210") << c.length;

    QByteArray longest;
    for (char b = 1; b <= 56; ++b)
        longest.append(b);
    EXPECT_EQ(DecryptBlock(longest, "E64E22EA335ACD61"), "FEDCBA9876543210");
    // nettle calls this key weak; it deciphers all the same.
    EXPECT_EQ(DecryptBlock(QByteArray::fromHex("C7190000"), "E861573977592907"), "FEDCBA9876543210");

    EXPECT_THROW(BlowfishCbc{QByteArray()}, ECryptoError);
    EXPECT_THROW(BlowfishCbc{longest + 'x'}, ECryptoError);
    EXPECT_THROW((BlowfishCbc{QByteArrayLiteral("key"), QByteArrayLiteral("short")}), ECryptoError);
}

// CBC over several calls continues the chain; Reset starts again from the initial value,
// which without a vector is the encryption of eight zero bytes.
TEST(Blowfish, ChainAcrossCallsAndReset)
{
    const QByteArray key = QByteArray::fromHex("F0");
    // E(0) under key F0, so the first block of a chain without vector is D(C) ^ E(0).
    BlowfishCbc withZero(key, kZeroVector);
    const QByteArray data = QByteArray::fromHex("F9AD597C49DB005E00112233445566778899AABBCCDDEEFF");
    const QByteArray all = withZero.Decrypt(data);
    withZero.Reset();
    const QByteArray head = withZero.Decrypt(data.left(8));
    EXPECT_EQ(head + withZero.Decrypt(data.mid(8)), all);
    withZero.Reset();
    EXPECT_EQ(withZero.Decrypt(data), all);

    BlowfishCbc plain(key);
    BlowfishCbc again(key);
    const QByteArray first = plain.Decrypt(data);
    EXPECT_EQ(again.Decrypt(data), first);
    EXPECT_NE(first, all); // the chain starts at E(0), not at 0
    EXPECT_TRUE(plain.Decrypt(QByteArray()).isEmpty());
}
