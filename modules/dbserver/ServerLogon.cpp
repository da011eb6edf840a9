/*
 * Turns a proxy text and a time-out into connection settings and answers the server's logon
 * challenge. The answer is the MD5 digest of the challenge's first 16 bytes after their bits are
 * permuted and masked with the key. The key is checked on each use, before its bytes serve as bit
 * positions.
 */
#include "modules/dbserver/ServerLogon.h"

#include "platform/crypto/Md5.h"

namespace orvelasrv {

using platform::net::HttpProxy;

const char* const SLogonKeyPath = "\\SOFTWARE\\Brevan\\Fotarium\\AlbumServer";
const char* const SLogonKeyMissing =
    "The logon key of the album server is not set up (installation setting \"LogonPermutation\" and \"LogonMask\").";

HttpProxy ProxyFromText(const QString& Text)
{
    HttpProxy p;
    const qsizetype colon = Text.indexOf(u':');
    if (colon < 0) {
        p.Host = Text;
        return p;
    }
    p.Host = Text.left(colon);
    const QString port = Text.mid(colon + 1);
    bool ok = !port.isEmpty();
    // Digits are tested one by one because toInt also takes signs and spaces. The length limit
    // below keeps toInt from overflowing, which would give 0.
    for (const QChar c : port)
        ok = ok && c >= u'0' && c <= u'9';
    if (!ok || port.size() > 5 || port.toInt() > 65535)
        throw EConvertError(QStringLiteral("'%1' is not a valid port number").arg(port));
    p.Port = port.toInt();
    return p;
}

int KeepAliveInterval(int TimeoutSeconds)
{
    // A time-out of 0 would make a timer of 0 ms, a ping flood.
    if (TimeoutSeconds <= 0)
        TimeoutSeconds = 60;
    return int(int64_t(TimeoutSeconds) * 1000 / 2);
}

QString TLogonKey::Check() const
{
    if (Permutation.size() != 128 || Mask.size() != 16)
        return QString::fromLatin1(SLogonKeyMissing);
    bool seen[128] = {};
    // 128 values, each at most 127 and none seen twice, must cover every position.
    for (const char c : Permutation) {
        const auto p = uint8_t(c);
        if (p > 127 || seen[p])
            return QStringLiteral("The logon permutation of the album server is no permutation of the bit positions 0 to 127.");
        seen[p] = true;
    }
    return {};
}

QByteArray LogonTransform(const QByteArray& Challenge, const TLogonKey& Key)
{
    if (const QString error = Key.Check(); !error.isEmpty())
        throw Exception(error);
    if (Challenge.size() < 16)
        throw Exception(QStringLiteral("The album server's logon challenge is too short (%1 bytes, 16 needed).")
                            .arg(Challenge.size()));
    QByteArray work(16, '\0');
    // Bits count from the lowest of each byte: bit 10 is bit 2 of byte 1, and if Permutation[10]
    // is 3 it sets bit 3 of byte 0.
    for (int i = 0; i < 128; ++i)
        if (uint8_t(Challenge[i / 8]) & (1u << (i % 8))) {
            const int p = uint8_t(Key.Permutation[i]);
            work[p / 8] = char(uint8_t(work[p / 8]) | (1u << (p % 8)));
        }
    for (int k = 0; k < 16; ++k)
        work[k] = char(work[k] ^ Key.Mask[k]);
    return work;
}

QByteArray LogonResponse(const QByteArray& Challenge, const TLogonKey& Key)
{
    return platform::crypto::Md5::Digest(LogonTransform(Challenge, Key));
}

} // namespace orvelasrv
