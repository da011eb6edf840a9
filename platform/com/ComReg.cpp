/*
 * Keeps class registrations in the ClassesRoot hive: a class has a key under CLSID, and one with a
 * usable ProgID also has a key of that name which points back through its CLSID subkey.
 * Registering writes both directions and unregistering removes them, while the look-up functions
 * read one value each and return empty or nullopt when its key is absent. The two writing
 * functions flush the hive last, after their whole set of changes.
 */
#include "platform/com/ComReg.h"

#include "platform/registry/RegistryStore.h"

#include <QDir>

namespace platform::com {

namespace {

using platform::registry::Hive;
using platform::registry::Root;
using platform::registry::Value;

Hive& ClassesRoot()
{
    return platform::registry::hive(Root::ClassesRoot);
}

QString ClassKey(const Guid& clsid)
{
    return QStringLiteral("CLSID\\") + clsid.ToString();
}

// A ProgID names one key below the root; anything that would reach elsewhere is refused.
bool ValidProgId(const QString& progId)
{
    return !progId.isEmpty() && !progId.contains(u'\\') && !progId.contains(u'/') && progId.size() <= 255;
}

} // namespace

QString InstalledPath(const QString& path)
{
    // A staged installation (make install DESTDIR=...) registers where the files will be.
    QString stage = QDir::cleanPath(qEnvironmentVariable("DESTDIR"));
    // No DESTDIR, the current directory or the root means there is no staging.
    if (stage.isEmpty() || stage == QLatin1String(".") || stage == QLatin1String("/"))
        return path;
    stage = QDir(stage).absolutePath();
    const QString clean = QDir::cleanPath(path);
    // The added slash keeps a sibling directory out: with a stage of /tmp/st, /tmp/st/usr/lib/a.so
    // gives /usr/lib/a.so, while /tmp/st2/a.so is returned as it came.
    if (clean.startsWith(stage + u'/'))
        return clean.mid(stage.size());
    return path;
}

void RegisterComClass(const TComClassInfo& info, const QString& givenPath, bool localServer)
{
    Hive& h = ClassesRoot();
    const QString serverPath = InstalledPath(givenPath);
    const QString key = ClassKey(info.ClassId);
    h.setValue(key, QString(), Value::string(info.Description));
    // A class is registered as one kind of server, so the key that an earlier registration of the
    // other kind may have left is removed.
    if (localServer) {
        h.deleteKey(key + QStringLiteral("\\InprocServer32"));
        h.setValue(key + QStringLiteral("\\LocalServer32"), QString(), Value::string(serverPath));
    } else {
        h.deleteKey(key + QStringLiteral("\\LocalServer32"));
        const QString inproc = key + QStringLiteral("\\InprocServer32");
        h.setValue(inproc, QString(), Value::string(serverPath));
        const QString model = ThreadingModelName(info.ThreadingModel);
        // No model means no value, so one from an earlier registration has to go as well.
        if (!model.isEmpty())
            h.setValue(inproc, QStringLiteral("ThreadingModel"), Value::string(model));
        else
            h.deleteValue(inproc, QStringLiteral("ThreadingModel"));
    }
    if (!info.TypeLibId.IsNull()) {
        h.setValue(key + QStringLiteral("\\TypeLib"), QString(), Value::string(info.TypeLibId.ToString()));
        if (!info.TypeLibVersion.isEmpty())
            h.setValue(key + QStringLiteral("\\Version"), QString(), Value::string(info.TypeLibVersion));
    }
    // A ProgID that is empty or cannot be a single key is skipped without an error; the class is
    // then registered by its id alone.
    if (ValidProgId(info.ProgId)) {
        h.setValue(key + QStringLiteral("\\ProgID"), QString(), Value::string(info.ProgId));
        h.setValue(info.ProgId, QString(), Value::string(info.Description));
        h.setValue(info.ProgId + QStringLiteral("\\CLSID"), QString(), Value::string(info.ClassId.ToString()));
    }
    h.flush();
}

void UnregisterComClass(const TComClassInfo& info)
{
    Hive& h = ClassesRoot();
    h.deleteKey(ClassKey(info.ClassId));
    if (ValidProgId(info.ProgId)) {
        // Another class may have taken the ProgID over since; leave that one alone.
        const std::optional<Guid> owner = Guid::Parse(h.readString(info.ProgId + QStringLiteral("\\CLSID"), QString()));
        // A ProgID key whose CLSID cannot be read names no other owner and is removed too.
        if (!owner || *owner == info.ClassId)
            h.deleteKey(info.ProgId);
    }
    h.flush();
}

std::optional<Guid> RegisteredClassOfProgID(const QString& progId)
{
    if (!ValidProgId(progId))
        return std::nullopt;
    Hive& h = ClassesRoot();
    const QString key = progId + QStringLiteral("\\CLSID");
    if (!h.keyExists(key))
        return std::nullopt;
    return Guid::Parse(h.readString(key, QString()));
}

QString RegisteredProgIDOfClass(const Guid& clsid)
{
    Hive& h = ClassesRoot();
    const QString key = ClassKey(clsid) + QStringLiteral("\\ProgID");
    return h.keyExists(key) ? h.readString(key, QString()) : QString();
}

QString RegisteredInprocServer(const Guid& clsid)
{
    Hive& h = ClassesRoot();
    const QString key = ClassKey(clsid) + QStringLiteral("\\InprocServer32");
    return h.keyExists(key) ? h.readString(key, QString()) : QString();
}

QString RegisteredLocalServer(const Guid& clsid)
{
    Hive& h = ClassesRoot();
    const QString key = ClassKey(clsid) + QStringLiteral("\\LocalServer32");
    return h.keyExists(key) ? h.readString(key, QString()) : QString();
}

} // namespace platform::com
