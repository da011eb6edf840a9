#pragma once
// The class library's registry access object over the hive store (RegistryStore.h).
//
// Key paths starting with a backslash are taken from the root key; others are relative
// to the open key, or to the root when no key is open. Changes are written to the hive
// file when the key is closed (CloseKey, opening another key, changing the root key,
// destruction) and at process exit. With LazyWrite they are written only when the object
// changes to another hive or ends, so changes to several keys become one write.

#include "platform/registry/RegistryStore.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

using HKEY = std::uintptr_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary, rdMultiString };

class TRegistry {
public:
    TRegistry();
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    HKEY RootKey() const { return rootKey_; }
    bool LazyWrite() const { return lazyWrite_; }
    void SetLazyWrite(bool Value) { lazyWrite_ = Value; }
    // Closes the open key when the root changes.
    void SetRootKey(HKEY Value);

    // False when the key does not exist (and CanCreate is false) or cannot be created;
    // the previously open key then stays open.
    bool OpenKey(const QString& Key, bool CanCreate);
    // Values of a key opened this way cannot be written ("Failed to set data for '%s'").
    bool OpenKeyReadOnly(const QString& Key);
    void CloseKey();
    // Raises "Failed to create key %s" when the key cannot be created.
    bool CreateKey(const QString& Key);
    // Deletes the key with all its subkeys; false when it does not exist.
    bool DeleteKey(const QString& Key);
    bool KeyExists(const QString& Key);
    bool ValueExists(const QString& Name);
    bool DeleteValue(const QString& Name);
    bool HasSubKeys();
    // Subkeys sorted case-insensitively, values in the order they were created.
    void GetKeyNames(QStringList& Strings);
    void GetValueNames(QStringList& Strings);
    TRegDataType GetDataType(const QString& ValueName); // rdUnknown when missing
    int GetDataSize(const QString& ValueName);          // bytes; -1 when missing
    // The open key's path without the leading backslash, as the caller spelled it.
    QString CurrentPath() const { return path_; }

    // Missing value: "". A value of another type raises "Invalid data type for '%s'".
    QString ReadString(const QString& Name);
    void WriteString(const QString& Name, const QString& Value);
    void WriteExpandString(const QString& Name, const QString& Value);
    // A missing value raises "Failed to get data for '%s'", one of another type
    // "Invalid data type for '%s'", as the class library does.
    int ReadInteger(const QString& Name);
    void WriteInteger(const QString& Name, int Value);
    bool ReadBool(const QString& Name);
    void WriteBool(const QString& Name, bool Value); // stored as integer 1 or 0
    // Stored as 8 bytes of binary data, a little-endian double.
    double ReadFloat(const QString& Name);
    void WriteFloat(const QString& Name, double Value);
    double ReadDateTime(const QString& Name); // days since 1899-12-30
    void WriteDateTime(const QString& Name, double Value);
    // Missing value: empty.
    QByteArray ReadBinaryData(const QString& Name);
    void WriteBinaryData(const QString& Name, const QByteArray& Value);
    // Missing value: empty. Empty strings are not stored (they would end the list).
    QStringList ReadMultiString(const QString& Name);
    void WriteMultiString(const QString& Name, const QStringList& Value);

private:
    // The hive and the full path a key argument names; false for an unknown root key.
    bool Resolve(const QString& Key, platform::registry::Hive*& Hive, QString& Path) const;
    std::optional<platform::registry::Value> Get(const QString& Name);
    void Put(const QString& Name, const platform::registry::Value& Value);
    double ReadDouble(const QString& Name);
    void Changed(platform::registry::Hive* Hive);
    void Flush();

    HKEY rootKey_ = HKEY_CURRENT_USER;
    platform::registry::Hive* hive_ = nullptr; // hive of the open key; none open: nullptr
    QString path_;
    bool readOnly_ = false;
    bool lazyWrite_ = false;
    platform::registry::Hive* changed_ = nullptr; // hive this object changed since its last flush
};
