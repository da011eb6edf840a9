#pragma once
// Tile files enciphered as the map tiles are, computed by openssl alone (`openssl enc`
// with the legacy provider, no padding): CBC over the full blocks with the encryption of
// eight zero bytes as chaining value, then a shorter tail XORed with the encryption of the
// last cipher block.

#include "platform/rtl/SysUtils.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace testsupport {

inline bool HaveOpenSsl()
{
    return !QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty();
}

// The bytes openssl writes for Input.
inline QByteArray OpenSsl(const QStringList& Args, const QByteArray& Input)
{
    QProcess P;
    P.start(QStringLiteral("openssl"), QStringList{QStringLiteral("enc"), QStringLiteral("-provider"), QStringLiteral("legacy"),
                                                   QStringLiteral("-provider"), QStringLiteral("default"), QStringLiteral("-nopad")}
                                           + Args);
    P.write(Input);
    P.closeWriteChannel();
    if (!P.waitForFinished(30000) || P.exitCode() != 0)
        throw Exception(QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(P.readAllStandardError()));
    return P.readAllStandardOutput();
}

// Blowfish of one block under the key (hexadecimal).
inline QByteArray EncryptBlock(const QString& KeyHex, const QByteArray& Block)
{
    return OpenSsl({QStringLiteral("-bf-ecb"), QStringLiteral("-K"), KeyHex}, Block);
}

inline QByteArray EncipheredTile(const QString& KeyHex, const QByteArray& Plain)
{
    const QByteArray Iv = EncryptBlock(KeyHex, QByteArray(8, '\0'));
    const qsizetype Full = Plain.size() / 8 * 8;
    QByteArray Out = Full ? OpenSsl({QStringLiteral("-bf-cbc"), QStringLiteral("-K"), KeyHex, QStringLiteral("-iv"),
                                     QString::fromLatin1(Iv.toHex())},
                                    Plain.left(Full))
                          : QByteArray();
    if (Full < Plain.size()) {
        const QByteArray Pad = EncryptBlock(KeyHex, Full ? Out.right(8) : Iv);
        for (qsizetype i = Full; i < Plain.size(); ++i)
            Out.append(char(Plain[i] ^ Pad[i - Full]));
    }
    return Out;
}

} // namespace testsupport
