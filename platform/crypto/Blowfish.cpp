/*
 * Deciphers a byte stream with nettle's Blowfish, doing the CBC chaining itself. The constructor
 * sets up the key and a fixed initial chaining value, which Reset copies into the running one.
 * Decrypt advances the running value, so a stream may come in pieces, provided each piece but the
 * last is a multiple of eight bytes.
 */
#include "platform/crypto/Blowfish.h"

#include <nettle/blowfish.h>

#include <cstring>

namespace platform::crypto {

struct BlowfishCbc::State {
    blowfish_ctx ctx;
    uint8_t initial[BlockSize];
    uint8_t chain[BlockSize];
};

BlowfishCbc::BlowfishCbc(const QByteArray& key, const QByteArray& initVector) : d_(std::make_unique<State>())
{
    if (key.size() < MinKeySize || key.size() > MaxKeySize)
        throw ECryptoError(QStringLiteral("A Blowfish key has 1 to 56 bytes, not %1").arg(key.size()));
    if (!initVector.isEmpty() && initVector.size() != BlockSize)
        throw ECryptoError(QStringLiteral("A Blowfish initialisation vector has 8 bytes, not %1").arg(initVector.size()));
    // The answer only tells a weak key; the schedule is set up all the same.
    (void)blowfish_set_key(&d_->ctx, size_t(key.size()), reinterpret_cast<const uint8_t*>(key.constData()));
    if (initVector.isEmpty()) {
        // Needs the key schedule set above, since the start value depends on the key.
        const uint8_t zero[BlockSize] = {};
        blowfish_encrypt(&d_->ctx, BlockSize, d_->initial, zero);
    } else {
        std::memcpy(d_->initial, initVector.constData(), BlockSize);
    }
    Reset();
}

BlowfishCbc::~BlowfishCbc() = default;

void BlowfishCbc::Reset()
{
    std::memcpy(d_->chain, d_->initial, BlockSize);
}

QByteArray BlowfishCbc::Decrypt(const QByteArray& data)
{
    QByteArray out(data.size(), Qt::Uninitialized);
    const auto* in = reinterpret_cast<const uint8_t*>(data.constData());
    auto* dst = reinterpret_cast<uint8_t*>(out.data());
    // For 20 bytes this is 16, leaving a tail of 4.
    const qsizetype full = data.size() / BlockSize * BlockSize;
    for (qsizetype at = 0; at < full; at += BlockSize) {
        uint8_t plain[BlockSize];
        blowfish_decrypt(&d_->ctx, BlockSize, plain, in + at);
        for (int i = 0; i < BlockSize; ++i)
            dst[at + i] = plain[i] ^ d_->chain[i];
        // The next block is chained to this cipher block, not to its plain text.
        std::memcpy(d_->chain, in + at, BlockSize);
    }
    if (full < data.size()) {
        blowfish_encrypt(&d_->ctx, BlockSize, d_->chain, d_->chain);
        // The output keeps the input's length, with no padding removed.
        for (qsizetype i = full; i < data.size(); ++i)
            dst[i] = in[i] ^ d_->chain[i - full];
    }
    return out;
}

} // namespace platform::crypto
