#pragma once
// MD5 over nettle, used where a peer protocol fixes the digest (the album server's logon).

#include <QByteArray>

namespace platform::crypto {

class Md5 {
public:
    static constexpr int DigestSize = 16;
    Md5();
    void Update(const QByteArray& Data);
    // The digest of everything given since construction or the last Final; starts anew.
    QByteArray Final();
    static QByteArray Digest(const QByteArray& Data);

private:
    alignas(8) unsigned char state_[96];
};

} // namespace platform::crypto
