#pragma once
// The pieces of a connection that read outside text and bytes: the proxy text of the
// connection descriptor, the keep-alive interval from its time-out, and the logon
// transform of the server's challenge.

#include "platform/net/HttpClient.h"

#include <QByteArray>
#include <QString>

namespace orvelasrv {

// "host:port" (or a host alone, port 0) as an HTTP proxy; a port that is no decimal
// number raises EConvertError.
platform::net::HttpProxy ProxyFromText(const QString& Text);
// The keep-alive interval in ms: half the time-out; a time-out of 0 or below counts as 60.
int KeepAliveInterval(int TimeoutSeconds);

// The logon transform's bit permutation (128 positions) and XOR mask (16 bytes): shared
// with the album server and kept as an installation setting, never in the program.
struct TLogonKey {
    QByteArray Permutation;
    QByteArray Mask;
    // Empty when the two are no permutation of 0..127 and no 16 bytes.
    QString Check() const;
    // From the machine settings; raises with a clear message when they are missing or wrong
    // (ServerConnection.cpp).
    static TLogonKey Load();
    void Save() const;
};
extern const char* const SLogonKeyPath; // the machine key of the setting
extern const char* const SLogonKeyMissing;

// The permuted and masked challenge and its MD5 digest; a challenge of fewer than 16 bytes
// raises.
QByteArray LogonTransform(const QByteArray& Challenge, const TLogonKey& Key);
QByteArray LogonResponse(const QByteArray& Challenge, const TLogonKey& Key);

} // namespace orvelasrv
