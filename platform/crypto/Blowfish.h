#pragma once
// Blowfish in CBC mode, as the system's cipher pack runs it for enciphered map tiles:
// keys of 1 to 56 bytes; without an initialisation vector the chaining value starts as the
// encryption of eight zero bytes; Reset() goes back to that value before each file.

#include "platform/rtl/SysUtils.h"

#include <QByteArray>
#include <memory>

namespace platform::crypto {

class ECryptoError : public Exception {
public:
    using Exception::Exception;
};

class BlowfishCbc {
public:
    static constexpr int BlockSize = 8;
    static constexpr int MinKeySize = 1;
    static constexpr int MaxKeySize = 56;

    // Raises ECryptoError for a key outside 1 to 56 bytes or a vector that is not 8 bytes.
    // Keys nettle calls weak work like any other.
    explicit BlowfishCbc(const QByteArray& key, const QByteArray& initVector = QByteArray());
    ~BlowfishCbc();
    BlowfishCbc(const BlowfishCbc&) = delete;
    BlowfishCbc& operator=(const BlowfishCbc&) = delete;

    // Back to the initial chaining value.
    void Reset();
    // Deciphers the bytes, continuing the chain of earlier calls. Full blocks run in CBC
    // mode. A tail shorter than a block (the file's last bytes) is XORed with the
    // encryption of the chaining value it meets, which then becomes the chaining value.
    QByteArray Decrypt(const QByteArray& data);

private:
    struct State;
    std::unique_ptr<State> d_;
};

} // namespace platform::crypto
