#pragma once
// The settings registry of this platform: three hives (current user, local machine,
// classes root), each a tree of case-insensitive keys holding typed values, kept as one
// text file per hive in the registry editor's export format (UTF-8).
//
// Key paths are written with backslashes, relative to the hive's root; a leading
// backslash, doubled or trailing backslashes are ignored ("\SOFTWARE\Brevan\" is
// "SOFTWARE\Brevan"). Key and value names compare case-insensitively and keep the
// spelling they were first created with. The value named "" is the key's default value.
//
// Enumeration order: subkey names sorted case-insensitively (as the system registry
// enumerates them), value names in the order they were first created.
//
// Concurrency: a Hive is safe to use from several threads. Changes are kept in memory and
// written by flush(); a flush takes the hive's file lock, re-reads the file if another
// process changed it, re-applies this object's pending changes on top, writes a temporary
// file, syncs it and renames it over the hive file. So concurrent writers of different
// values never lose each other's changes, and a crash leaves the old or the new file.
// Reads see this object's pending changes and pick up other processes' flushed changes.

#include "platform/rtl/SysUtils.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// Raised for registry failures; texts as the class library words them.
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

namespace platform::registry {

enum class Root { ClassesRoot, CurrentUser, LocalMachine };

// "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE".
QString rootName(Root root);

// Type codes as the system registry numbers them.
enum ValueType : quint32 {
    RegNone = 0,
    RegString = 1,       // REG_SZ
    RegExpandString = 2, // REG_EXPAND_SZ
    RegBinary = 3,       // REG_BINARY
    RegDWord = 4,        // REG_DWORD (little endian)
    RegMultiString = 7,  // REG_MULTI_SZ
};

// A value as the system registry keeps it: a type code and its data bytes (texts as
// UTF-16LE with terminating zeros). Types other than the ones above are kept as they are.
class Value {
public:
    Value() = default;
    Value(quint32 type, QByteArray data) : type_(type), data_(std::move(data)) {}

    static Value string(const QString& text);
    static Value expandString(const QString& text);
    static Value dword(quint32 number);
    static Value binary(const QByteArray& bytes);
    // Empty strings cannot be represented (an empty string ends the list) and are left out.
    static Value multiString(const QStringList& strings);

    quint32 type() const { return type_; }
    const QByteArray& data() const { return data_; }
    qsizetype size() const { return data_.size(); }

    bool isString() const { return type_ == RegString || type_ == RegExpandString; }
    // Decoders; they look only at the data, callers check the type.
    QString toString() const;         // up to the first zero character
    quint32 toDWord() const;          // first four bytes, missing bytes as zero
    QStringList toStringList() const; // up to the first empty string

    bool operator==(const Value& other) const = default;

private:
    quint32 type_ = RegNone;
    QByteArray data_;
};

class Hive {
public:
    // A hive stored as <folder>/<rootName(root)>.reg. Nothing is read before first use.
    Hive(Root root, const QString& folder);
    ~Hive(); // does not flush: callers flush, or flushAll() runs at exit for shared hives
    Hive(const Hive&) = delete;
    Hive& operator=(const Hive&) = delete;

    Root root() const;
    QString folder() const;
    QString filePath() const;

    bool keyExists(const QString& key);
    // Creates the key and its parents. Throws ERegistryException "Failed to create key %s"
    // for a name the file cannot hold (line breaks, zero characters) or an unwritable hive.
    void createKey(const QString& key);
    // Deletes the key with all its subkeys and values; false if it did not exist.
    // The root itself cannot be deleted.
    bool deleteKey(const QString& key);
    QStringList subKeyNames(const QString& key);
    QStringList valueNames(const QString& key);

    std::optional<Value> value(const QString& key, const QString& name);
    // Creates the key if needed. Throws ERegistryException "Failed to set data for '%s'"
    // for a name the file cannot hold or an unwritable hive.
    void setValue(const QString& key, const QString& name, const Value& value);
    bool deleteValue(const QString& key, const QString& name);

    // Typed reads; a value of another type raises "Invalid data type for '%s'".
    QString readString(const QString& key, const QString& name);        // missing: ""
    quint32 readDWord(const QString& key, const QString& name);          // missing: error
    QByteArray readBinary(const QString& key, const QString& name);      // missing: empty
    QStringList readMultiString(const QString& key, const QString& name); // missing: empty

    bool hasPendingChanges() const;
    // How often this object has written the hive file; a flush that changes nothing on
    // disk does not count. Lets callers check that a batch of changes is one write.
    quint64 writeCount() const;
    // Writes pending changes; throws ERegistryException if the file cannot be written
    // (the changes stay pending and are tried again by the next flush).
    void flush();

private:
    struct Data;
    std::unique_ptr<Data> d_;
};

// Folder that holds the given hive: FOTARIUM_REGISTRY_DIR when set; else the user's
// configuration folder for the current user, and the installation's (or the development
// build's) registry folder for the machine and class hives.
QString hiveFolder(Root root);

// The process-wide hive for the folder the root resolves to now (one object per folder).
Hive& hive(Root root);

// Flushes every process-wide hive; also runs at process exit.
void flushAll();

} // namespace platform::registry
