// Feeds arbitrary bytes to the settings store as a hive file: reading must never fail or
// overrun, every key and value read must decode, and a hive written from what was read
// must read back to the same tree.

#include "fuzz/FuzzSupport.h"
#include "platform/registry/RegistryStore.h"

#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace platform::registry;

namespace {

// Every key and value in a fixed order, typed reads included.
void Dump(Hive& hive, const QString& key, int depth, QStringList& out)
{
    if (depth > 600)
        std::abort(); // deeper than the store allows
    out << QStringLiteral("[%1]").arg(key);
    for (const QString& name : hive.valueNames(key)) {
        const std::optional<Value> v = hive.value(key, name);
        if (!v)
            std::abort();
        (void)v->toString();
        (void)v->toDWord();
        (void)v->toStringList();
        try {
            (void)hive.readString(key, name);
        } catch (const ERegistryException&) {
        }
        out << name + u'=' + QString::number(v->type()) + u':' + QString::fromLatin1(v->data().toHex());
    }
    for (const QString& sub : hive.subKeyNames(key)) {
        const QString path = key.isEmpty() ? sub : key + u'\\' + sub;
        if (!hive.keyExists(path))
            std::abort();
        Dump(hive, path, depth + 1, out);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString& scratch = fuzzsupport::ScratchFolder("registry");
    const QString folder = scratch + QStringLiteral("/hive");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QStringList before;
    {
        Hive hive(Root::CurrentUser, folder);
        fuzzsupport::WriteFile(hive.filePath(), QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
        // A change, so that flush writes the file again from what was read.
        hive.setValue(QStringLiteral("Fuzz\\Marker"), QStringLiteral("Written"), Value::dword(1));
        Dump(hive, QString(), 0, before);
        hive.flush();
    }
    QStringList after;
    {
        Hive hive(Root::CurrentUser, folder);
        Dump(hive, QString(), 0, after);
    }
    if (before != after)
        std::abort();
    return 0;
}
