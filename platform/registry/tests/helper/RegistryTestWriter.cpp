// Writer process for the registry tests; the hive folder comes from FOTARIUM_REGISTRY_DIR.
//
//   writer PREFIX COUNT  prints "ready", waits for a line on stdin, then COUNT times opens
//                        \SOFTWARE\Brevan\Shared, writes PREFIX.<i> = i and closes (each
//                        close writes the file); every tenth round deletes PREFIX.<i-5>
//                        again and writes "Last" = PREFIX; exits with 5 if a write failed.
//   loop SIZE            writes Counter = n, a blob of about SIZE bytes derived from n, and
//                        Check = n to \SOFTWARE\Brevan\Crash, for n = 1, 2, ... (going on from
//                        a Counter already there) until killed; prints "ready" after the first
//                        round.

#include "platform/registry/Registry.h"
#include "platform/registry/tests/RegistryTestSupport.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Writer(const QString& prefix, int count)
{
    std::puts("ready");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 2;
    for (int i = 0; i < count; ++i) {
        {
            TRegistry reg;
            if (!reg.OpenKey(QStringLiteral("\\SOFTWARE\\Brevan\\Shared"), true))
                return 3;
            reg.WriteInteger(prefix + u'.' + QString::number(i), i);
            if (i % 10 == 9) {
                if (!reg.DeleteValue(prefix + u'.' + QString::number(i - 5)))
                    return 4;
                reg.WriteString(QStringLiteral("Last"), prefix);
            }
        }
        // Closing the key must have written everything.
        if (platform::registry::hive(platform::registry::Root::CurrentUser).hasPendingChanges())
            return 5;
    }
    return 0;
}

int Loop(int size)
{
    int first = 1;
    {
        TRegistry reg;
        if (reg.OpenKeyReadOnly(QStringLiteral("\\SOFTWARE\\Brevan\\Crash")))
            first = reg.ReadInteger(QStringLiteral("Counter")) + 1;
    }
    for (int n = first;; ++n) {
        {
            TRegistry reg;
            if (!reg.OpenKey(QStringLiteral("\\SOFTWARE\\Brevan\\Crash"), true))
                return 3;
            reg.WriteInteger(QStringLiteral("Counter"), n);
            reg.WriteBinaryData(QStringLiteral("Blob"), registrytest::Blob(n, size));
            reg.WriteInteger(QStringLiteral("Check"), n);
        }
        if (n == first) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "writer") == 0)
        return Writer(QString::fromUtf8(argv[2]), std::atoi(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "loop") == 0)
        return Loop(std::atoi(argv[2]));
    std::fprintf(stderr, "usage: %s writer PREFIX COUNT | loop SIZE\n", argv[0]);
    return 1;
}
