/*
 * Computes MD5 with nettle, whose context lives in the object's raw byte buffer; construction
 * initialises it, Update feeds it and Final reads it out.
 */
#include "platform/crypto/Md5.h"

#include <nettle/md5.h>

namespace platform::crypto {

static_assert(sizeof(md5_ctx) <= 96, "md5_ctx does not fit the state buffer");

namespace {
md5_ctx* Ctx(unsigned char* State) { return reinterpret_cast<md5_ctx*>(State); }
} // namespace

Md5::Md5() { md5_init(Ctx(state_)); }

void Md5::Update(const QByteArray& Data)
{
    md5_update(Ctx(state_), size_t(Data.size()), reinterpret_cast<const uint8_t*>(Data.constData()));
}

QByteArray Md5::Final()
{
    QByteArray out(DigestSize, '\0');
    // md5_digest also resets the context, so the object can take a new message.
    md5_digest(Ctx(state_), DigestSize, reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

QByteArray Md5::Digest(const QByteArray& Data)
{
    Md5 m;
    m.Update(Data);
    return m.Final();
}

} // namespace platform::crypto
