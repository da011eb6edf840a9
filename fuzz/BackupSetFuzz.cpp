// Feeds arbitrary bytes to the backup set reader as the volumes of a set: the first byte
// scripts the reads, the rest is the first volume and, cut in two, the volumes that a
// header may name. Every input must end in its values or a clean error, never in a crash,
// a read outside the folder or a huge allocation; deleting the set stays in the folder.

#include "fuzz/FuzzSupport.h"
#include "modules/backup/BackupStream.h"

#include <QDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const QString& folder = fuzzsupport::ScratchFolder("backup_set");
    const uint8_t script = data[0];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const qsizetype half = bytes.size() / 2;
    fuzzsupport::WriteFile(folder + QStringLiteral("/backup.ovb"), bytes);
    fuzzsupport::WriteFile(folder + QStringLiteral("/backup.001"), bytes.left(half));
    fuzzsupport::WriteFile(folder + QStringLiteral("/backup.002"), bytes.mid(half));
    try {
        TBackupStreamReader reader(folder + QStringLiteral("/backup.ovb"));
        int asked = 0;
        reader.OnWrongVolume = [&](QString& Name, bool& Use) {
            // Once the other half, then give up.
            Use = asked++ == 0;
            Name = folder + QStringLiteral("/backup.002");
        };
        for (int step = 0; step < 64; ++step) {
            switch ((script >> (step % 4) * 2) & 3) {
            case 0:
                if (reader.IsListEnd())
                    reader.ReadListEnd();
                else
                    reader.ReadListBegin();
                break;
            case 1:
                if (reader.NextIsText())
                    reader.ReadString();
                else
                    reader.ReadStreamInto(nullptr);
                break;
            case 2:
                reader.ReadString();
                break;
            default:
                if (std::unique_ptr<TStream> s = reader.ReadStream(); s && s->Position() != 0)
                    std::abort();
            }
        }
    } catch (const Exception&) {
        // A set that is no backup, ends early or is damaged: a clear error is expected.
    }
    DeleteBackupSet(folder + QStringLiteral("/backup.001"));
    if (!QDir(folder).exists())
        std::abort();
    return 0;
}
