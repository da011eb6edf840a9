#pragma once
// A fixture server with a user, the logon key set up in a registry of its own, and
// connection descriptors written into a folder of the test.

#include "model/tests/support/FakeHost.h"
#include "modules/dbserver/ServerConnection.h"
#include "modules/dbserver/tests/fixture/AlbumServerFixture.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

// A permutation and mask of the tests' own (the real ones are the installation's).
inline orvelasrv::TLogonKey TestLogonKey()
{
    orvelasrv::TLogonKey k;
    for (int i = 0; i < 128; ++i)
        k.Permutation.append(char((i * 37 + 11) % 128));
    k.Mask = QByteArray::fromHex("5a13c7e2009f4b81d6273e6cf0a1b258");
    return k;
}

struct ConnectionTest : ::testing::Test {
    testsupport::ScopedRegistryDir Registry;
    QTemporaryDir Dir;
    // Album file caches go below the test's folder, never into the user's.
    testsupport::ScopedEnv CacheHome{"XDG_CACHE_HOME", Dir.filePath(QStringLiteral("cache")).toUtf8()};
    albumserver::AlbumServerFixture Server;
    ComPtr<TFakeClient> Client{new TFakeClient};
    double Clock = 46000.5; // the keep-alive's fake time
    int64_t Anna = 0;

    void SetUp() override
    {
        TestLogonKey().Save();
        Server.WithModel([this](albumserver::AlbumServerModel& m) {
            Anna = m.AddUser(QStringLiteral("anna"), QStringLiteral("geheim-7Q"), QStringLiteral("Anna Berg"));
            m.Challenge = QByteArray::fromHex("00112233445566778899aabbccddeeff");
            // The fixture checks with the key the installation set up.
            const orvelasrv::TLogonKey key = orvelasrv::TLogonKey::Load();
            m.Response = [key](const QByteArray& C) { return orvelasrv::LogonResponse(C, key); };
            return 0;
        });
        ASSERT_TRUE(Server.Start());
    }

    // A descriptor with the WSDL address and the given extra elements ("Log" -> attrs).
    QString Descriptor(const QString& Extra = {}, bool WithWsdl = true)
    {
        const QString path = Dir.filePath(QStringLiteral("server%1.xml").arg(++descriptors_));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        QString xml = QStringLiteral("<?xml version=\"1.0\"?>\n<Orvela DBType=\"SERVER\">");
        if (WithWsdl)
            xml += QStringLiteral("<WSDL URL=\"%1\"/>").arg(Server.WsdlUrl());
        xml += Extra + QStringLiteral("</Orvela>\n");
        f.write(xml.toUtf8());
        return path;
    }

    ComPtr<orvelasrv::TOrvelaServerSrv> Connect(const QString& DescriptorFile, const QString& Password = QStringLiteral("geheim-7Q"))
    {
        return ComPtr<orvelasrv::TOrvelaServerSrv>(new orvelasrv::TOrvelaServerSrv(
            DescriptorFile, QStringLiteral("anna"), Password, Client.Get(), [this] { return Clock; }));
    }

    int CallsOf(const QString& Operation)
    {
        int n = 0;
        for (const auto& c : Server.Calls())
            n += c.Operation == Operation;
        return n;
    }

private:
    int descriptors_ = 0;
};
