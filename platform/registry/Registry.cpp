/*
 * Gives callers a registry object with one open key, on top of the process-wide hives. Resolve
 * turns a key argument into a hive and a full path, and the open key is just that pair plus a
 * read-only flag. Typed reads fetch a value from the open key and check its type, while typed
 * writes go through Put. Changed remembers the one hive with unwritten changes, and Flush writes
 * it when the key closes, when another hive is changed or when the object ends.
 */
#include "platform/registry/Registry.h"

#include <QtEndian>
#include <cstring>

namespace reg = platform::registry;

namespace {

// This helper and the two below never return, so callers can use the optional or the hive pointer
// after the check without an else branch.
[[noreturn]] void RaiseInvalidType(const QString& Name)
{
    throw ERegistryException(FormatMessage(QStringLiteral("Invalid data type for '%s'"), {Name}));
}

[[noreturn]] void RaiseGetFailed(const QString& Name)
{
    throw ERegistryException(FormatMessage(QStringLiteral("Failed to get data for '%s'"), {Name}));
}

[[noreturn]] void RaiseSetFailed(const QString& Name)
{
    throw ERegistryException(FormatMessage(QStringLiteral("Failed to set data for '%s'"), {Name}));
}

// Drops leading, trailing and doubled backslashes: "\A\\B\" becomes "A\B", and "\" becomes the
// empty path, which is the root itself.
QString NormalizedPath(const QString& Path)
{
    return Path.split(u'\\', Qt::SkipEmptyParts).join(u'\\');
}

} // namespace

TRegistry::TRegistry() = default;

// With LazyWrite CloseKey writes nothing, so the second Flush is what saves the changes. Without
// it, CloseKey has already flushed and the call does nothing.
TRegistry::~TRegistry()
{
    CloseKey();
    Flush();
}

void TRegistry::SetRootKey(HKEY Value)
{
    if (Value == rootKey_)
        return;
    CloseKey();
    rootKey_ = Value;
}

// Also runs from the destructor, so a failed write must end as a warning and not as an exception.
// The hive keeps its own record of unwritten changes, which is why dropping the pointer first
// loses no data.
void TRegistry::Flush()
{
    if (!changed_)
        return;
    reg::Hive* hive = changed_;
    changed_ = nullptr;
    try {
        hive->flush();
    } catch (const ERegistryException& e) {
        // Closing cannot fail here; the changes stay pending for the next flush.
        qWarning("%s", e.what());
    }
}

// With "Software\App" open, "Fonts" gives "Software\App\Fonts" and an empty key gives the open key
// itself. A relative key uses the open key's hive without looking at the root key; the two agree
// because SetRootKey closes the key whenever the root changes.
bool TRegistry::Resolve(const QString& Key, reg::Hive*& Hive, QString& Path) const
{
    const bool relative = !Key.startsWith(u'\\');
    if (relative && hive_) {
        Hive = hive_;
        Path = NormalizedPath(path_ + u'\\' + Key);
        return true;
    }
    Path = NormalizedPath(Key);
    switch (rootKey_) {
    case HKEY_CLASSES_ROOT:
        Hive = &reg::hive(reg::Root::ClassesRoot);
        return true;
    case HKEY_CURRENT_USER:
        Hive = &reg::hive(reg::Root::CurrentUser);
        return true;
    case HKEY_LOCAL_MACHINE:
        Hive = &reg::hive(reg::Root::LocalMachine);
        return true;
    default:
        Hive = nullptr;
        return false;
    }
}

// Only one hive is remembered, so changes in another hive must be flushed before the pointer moves
// on. Call this after a change has succeeded.
void TRegistry::Changed(reg::Hive* Hive)
{
    if (changed_ != Hive)
        Flush();
    changed_ = Hive;
}

// The new key is resolved, and created if need be, before the old one is closed: a relative name
// depends on the open key, and a failure must leave that key open.
bool TRegistry::OpenKey(const QString& Key, bool CanCreate)
{
    reg::Hive* hive = nullptr;
    QString path;
    if (!Resolve(Key, hive, path))
        return false;
    if (!hive->keyExists(path)) {
        if (!CanCreate)
            return false;
        try {
            hive->createKey(path);
        } catch (const ERegistryException&) {
            return false; // the class library reports this as a failed open
        }
        // Must come before CloseKey, which then writes the new key to disk at once unless
        // LazyWrite is set.
        Changed(hive);
    }
    CloseKey();
    hive_ = hive;
    path_ = path;
    readOnly_ = false;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString& Key)
{
    reg::Hive* hive = nullptr;
    QString path;
    if (!Resolve(Key, hive, path) || !hive->keyExists(path))
        return false;
    CloseKey();
    hive_ = hive;
    path_ = path;
    readOnly_ = true;
    return true;
}

// Flushes even when no key is open, since CreateKey and DeleteKey work without one and may have
// left changes.
void TRegistry::CloseKey()
{
    if (!lazyWrite_)
        Flush();
    hive_ = nullptr;
    path_.clear();
    readOnly_ = false;
}

// Succeeds without marking a change when the key is already there. Errors from the hive are
// replaced by one message that shows the key as the caller wrote it.
bool TRegistry::CreateKey(const QString& Key)
{
    reg::Hive* hive = nullptr;
    QString path;
    const auto fail = [&] {
        throw ERegistryException(FormatMessage(QStringLiteral("Failed to create key %s"), {Key}));
    };
    if (!Resolve(Key, hive, path))
        fail();
    try {
        if (hive->keyExists(path))
            return true;
        hive->createKey(path);
    } catch (const ERegistryException&) {
        fail();
    }
    Changed(hive);
    return true;
}

// The open key is not closed even if it lies in the deleted tree. Reads then find nothing, and a
// write creates the key again.
bool TRegistry::DeleteKey(const QString& Key)
{
    reg::Hive* hive = nullptr;
    QString path;
    if (!Resolve(Key, hive, path) || !hive->deleteKey(path))
        return false;
    Changed(hive);
    return true;
}

bool TRegistry::KeyExists(const QString& Key)
{
    reg::Hive* hive = nullptr;
    QString path;
    return Resolve(Key, hive, path) && hive->keyExists(path);
}

bool TRegistry::ValueExists(const QString& Name)
{
    return Get(Name).has_value();
}

bool TRegistry::DeleteValue(const QString& Name)
{
    if (!hive_ || readOnly_ || !hive_->deleteValue(path_, Name))
        return false;
    Changed(hive_);
    return true;
}

bool TRegistry::HasSubKeys()
{
    return hive_ && !hive_->subKeyNames(path_).isEmpty();
}

void TRegistry::GetKeyNames(QStringList& Strings)
{
    Strings.clear();
    if (hive_)
        Strings = hive_->subKeyNames(path_);
}

void TRegistry::GetValueNames(QStringList& Strings)
{
    Strings.clear();
    if (hive_)
        Strings = hive_->valueNames(path_);
}

// A stored type without a counterpart here gives rdUnknown, just like a missing value; ValueExists
// tells the two apart.
TRegDataType TRegistry::GetDataType(const QString& ValueName)
{
    const std::optional<reg::Value> v = Get(ValueName);
    if (!v)
        return rdUnknown;
    switch (v->type()) {
    case reg::RegString:
        return rdString;
    case reg::RegExpandString:
        return rdExpandString;
    case reg::RegDWord:
        return rdInteger;
    case reg::RegBinary:
        return rdBinary;
    case reg::RegMultiString:
        return rdMultiString;
    default:
        return rdUnknown;
    }
}

// Counts raw stored bytes, so the string "ab" has size 6: two UTF-16 units and the terminating
// zero.
int TRegistry::GetDataSize(const QString& ValueName)
{
    const std::optional<reg::Value> v = Get(ValueName);
    return v ? int(v->size()) : -1;
}

std::optional<reg::Value> TRegistry::Get(const QString& Name)
{
    if (!hive_)
        return std::nullopt;
    return hive_->value(path_, Name);
}

// Every typed write ends here. If the hive refuses the value it throws, and the hive is not marked
// as changed by this call.
void TRegistry::Put(const QString& Name, const reg::Value& Value)
{
    if (!hive_ || readOnly_)
        RaiseSetFailed(Name);
    hive_->setValue(path_, Name, Value);
    Changed(hive_);
}

QString TRegistry::ReadString(const QString& Name)
{
    const std::optional<reg::Value> v = Get(Name);
    // As the class library: an empty value of any type reads as "".
    if (!v || v->size() == 0)
        return QString();
    if (!v->isString())
        RaiseInvalidType(Name);
    return v->toString();
}

void TRegistry::WriteString(const QString& Name, const QString& Value)
{
    Put(Name, reg::Value::string(Value));
}

void TRegistry::WriteExpandString(const QString& Name, const QString& Value)
{
    Put(Name, reg::Value::expandString(Value));
}

int TRegistry::ReadInteger(const QString& Name)
{
    const std::optional<reg::Value> v = Get(Name);
    if (!v)
        RaiseGetFailed(Name);
    if (v->type() != reg::RegDWord)
        RaiseInvalidType(Name);
    // The sign survives the round trip: -1 is stored as ffffffff and the cast turns it back into
    // -1.
    return int(v->toDWord());
}

void TRegistry::WriteInteger(const QString& Name, int Value)
{
    Put(Name, reg::Value::dword(quint32(Value)));
}

bool TRegistry::ReadBool(const QString& Name)
{
    return ReadInteger(Name) != 0;
}

void TRegistry::WriteBool(const QString& Name, bool Value)
{
    WriteInteger(Name, Value ? 1 : 0);
}

double TRegistry::ReadDouble(const QString& Name)
{
    const std::optional<reg::Value> v = Get(Name);
    if (!v)
        RaiseGetFailed(Name);
    if (v->type() != reg::RegBinary || v->size() != 8)
        RaiseInvalidType(Name);
    // The bits pass through an integer so that the byte order is the same on every machine; 1.0 is
    // stored as 00 00 00 00 00 00 f0 3f.
    const quint64 bits = qFromLittleEndian<quint64>(v->data().constData());
    double result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

void TRegistry::WriteFloat(const QString& Name, double Value)
{
    quint64 bits;
    std::memcpy(&bits, &Value, sizeof bits);
    QByteArray data(8, Qt::Uninitialized);
    qToLittleEndian(bits, data.data());
    Put(Name, reg::Value::binary(data));
}

double TRegistry::ReadFloat(const QString& Name)
{
    return ReadDouble(Name);
}

// Shares the stored form of ReadFloat; 1.5 means noon on 1899-12-31.
double TRegistry::ReadDateTime(const QString& Name)
{
    return ReadDouble(Name);
}

void TRegistry::WriteDateTime(const QString& Name, double Value)
{
    WriteFloat(Name, Value);
}

QByteArray TRegistry::ReadBinaryData(const QString& Name)
{
    if (!hive_)
        return QByteArray();
    // Bypasses Get because the hive's own reader does the type check and raises the error;
    // ReadMultiString does the same.
    return hive_->readBinary(path_, Name);
}

void TRegistry::WriteBinaryData(const QString& Name, const QByteArray& Value)
{
    Put(Name, reg::Value::binary(Value));
}

QStringList TRegistry::ReadMultiString(const QString& Name)
{
    if (!hive_)
        return QStringList();
    return hive_->readMultiString(path_, Name);
}

void TRegistry::WriteMultiString(const QString& Name, const QStringList& Value)
{
    Put(Name, reg::Value::multiString(Value));
}
