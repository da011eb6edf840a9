// MD5 against the digests Python's hashlib gives for the same bytes.

#include "platform/crypto/Md5.h"

#include <QProcess>

#include <gtest/gtest.h>

using platform::crypto::Md5;

TEST(Md5, MatchesHashlib)
{
    const QList<QByteArray> inputs = {QByteArray(), QByteArray("abc"), QByteArray(16, '\xff'),
                                      QByteArray(200, 'x') + QByteArray(1, '\0')};
    for (const QByteArray& in : inputs) {
        QProcess py;
        py.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                             QStringLiteral("import sys,hashlib;print(hashlib.md5(bytes.fromhex(sys.argv[1])).hexdigest())"),
                                             QString::fromLatin1(in.toHex())});
        ASSERT_TRUE(py.waitForFinished(10000));
        EXPECT_EQ(Md5::Digest(in).toHex(), py.readAllStandardOutput().trimmed()) << in.toHex().constData();
    }
    // Pieces give the digest of the whole, and Final starts anew.
    Md5 m;
    m.Update("ab");
    m.Update("c");
    EXPECT_EQ(m.Final(), Md5::Digest("abc"));
    EXPECT_EQ(m.Final(), Md5::Digest(QByteArray()));
}
