// Several processes over one hive: the writer processes are the helper program
// platform_registry_testwriter.

#include "platform/registry/Registry.h"
#include "platform/registry/tests/RegistryTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

namespace reg = platform::registry;

namespace {

const QString kShared = QStringLiteral("\\SOFTWARE\\Brevan\\Shared");

std::unique_ptr<QProcess> StartWriter(const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QCoreApplication::applicationDirPath() + QStringLiteral("/platform_registry_testwriter"), arguments);
    return process;
}

bool WaitForReady(QProcess& process)
{
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(10000))
            return false;
    }
    return process.readLine().trimmed() == "ready";
}

} // namespace

TEST(RegistryProcessTest, ConcurrentWritersKeepEachOthersValues)
{
    testsupport::ScopedRegistryDir dir;
    {
        // This process has the hive loaded before the writers start, and writes too.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kShared, true));
        reg.WriteString(QStringLiteral("Parent"), QStringLiteral("here"));
    }
    TRegistry parent;
    ASSERT_TRUE(parent.OpenKeyReadOnly(kShared));
    QStringList names;
    parent.GetValueNames(names);
    EXPECT_EQ(names, QStringList{QStringLiteral("Parent")});

    constexpr int kCount = 150;
    const QStringList prefixes = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    std::vector<std::unique_ptr<QProcess>> writers;
    for (const QString& prefix : prefixes) {
        writers.push_back(StartWriter({QStringLiteral("writer"), prefix, QString::number(kCount)}));
        ASSERT_TRUE(writers.back()->waitForStarted(10000));
    }
    for (auto& writer : writers)
        ASSERT_TRUE(WaitForReady(*writer));
    // Released together so that their writes interleave.
    for (auto& writer : writers) {
        writer->write("go\n");
        // Without an event loop the line only reaches the pipe when waited for.
        ASSERT_TRUE(writer->waitForBytesWritten(10000));
    }
    for (auto& writer : writers) {
        ASSERT_TRUE(writer->waitForFinished(60000));
        EXPECT_EQ(writer->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(writer->exitCode(), 0);
    }

    // Nothing pending here, so the parent's reads pick up the file the writers left.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "this process's hive" : "a fresh store");
        reg::Hive fresh(reg::Root::CurrentUser, dir.path());
        reg::Hive& hive = pass == 0 ? reg::hive(reg::Root::CurrentUser) : fresh;
        const QString key = kShared;
        EXPECT_EQ(hive.readString(key, QStringLiteral("Parent")), QStringLiteral("here"));
        EXPECT_TRUE(prefixes.contains(hive.readString(key, QStringLiteral("Last"))));
        int missing = 0;
        int stale = 0;
        for (const QString& prefix : prefixes) {
            for (int i = 0; i < kCount; ++i) {
                const std::optional<reg::Value> v = hive.value(key, prefix + u'.' + QString::number(i));
                const bool deleted = i % 10 == 4 && i + 5 < kCount;
                if (deleted)
                    stale += v.has_value() ? 1 : 0;
                else
                    missing += v && v->toDWord() == quint32(i) ? 0 : 1;
            }
        }
        EXPECT_EQ(missing, 0);
        EXPECT_EQ(stale, 0);
    }
    EXPECT_EQ(parent.ReadString(QStringLiteral("Parent")), QStringLiteral("here"));
    EXPECT_EQ(parent.ReadInteger(QStringLiteral("C.149")), 149);
}

TEST(RegistryProcessTest, WriterKilledWhileWritingLeavesAWholeFile)
{
    testsupport::ScopedRegistryDir dir;
    const QString file = dir.path() + QStringLiteral("/HKEY_CURRENT_USER.reg");
    constexpr int kBlobSize = 200000; // about 600 kB of text: the kill lands mid-write often
    int lastCounter = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        std::unique_ptr<QProcess> writer = StartWriter({QStringLiteral("loop"), QString::number(kBlobSize)});
        ASSERT_TRUE(writer->waitForStarted(10000));
        ASSERT_TRUE(WaitForReady(*writer));
        // The file stays whole wherever the kill lands; the delays only vary the spot.
        QThread::msleep(unsigned(2 + 7 * round));
        writer->kill();
        ASSERT_TRUE(writer->waitForFinished(10000));

        reg::Hive hive(reg::Root::CurrentUser, dir.path());
        const QString key = QStringLiteral("SOFTWARE\\Brevan\\Crash");
        const int counter = int(hive.readDWord(key, QStringLiteral("Counter")));
        EXPECT_GE(counter, 1);
        EXPECT_EQ(int(hive.readDWord(key, QStringLiteral("Check"))), counter);
        EXPECT_EQ(hive.readBinary(key, QStringLiteral("Blob")), registrytest::Blob(counter, kBlobSize));
        const QByteArray text = registrytest::ReadAll(file);
        EXPECT_TRUE(text.startsWith("Windows Registry Editor Version 5.00\n") && text.endsWith("\n\n"));
        // Each writer starts from the last file, so the rounds go on counting.
        EXPECT_GT(counter, lastCounter);
        lastCounter = counter;
    }
}
