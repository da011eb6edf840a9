/*
 * Tests TRegistry, an object with a root and a current key that reads and writes typed values
 * through the process-wide hive of that root. Objects on the same root share that hive, so one
 * sees another's writes at once, while the file changes when a key closes, the root changes or the
 * object ends. Writers are therefore often put in a block of their own, and the result is checked
 * through another object, a separate Hive or the file text. SetLazyWrite(true) drops the write on
 * closing a key, which the last test measures by counting writes.
 */
#include "platform/registry/Registry.h"
#include "platform/registry/tests/RegistryTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>

using registrytest::ErrorOf;
using registrytest::ReadAll;
namespace reg = platform::registry;

namespace {

// The leading backslash makes the path absolute. Without it, a path is taken relative to the open
// key.
const QString kSettings = QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium\\Settings");

// The folder is a member, so it is redirected before a test body creates a TRegistry and outlives
// those objects, whose destructors may still write.
class TRegistryTest : public ::testing::Test {
protected:
    // Takes the root's name as text, for example HKEY_LOCAL_MACHINE, so the expected file name
    // does not depend on the code under test.
    QString hivePath(const char* root) const
    {
        return dir_.path() + u'/' + QLatin1String(root) + QStringLiteral(".reg");
    }

    testsupport::ScopedRegistryDir dir_;
};

} // namespace

TEST_F(TRegistryTest, OpensKeysByRelativeAndAbsolutePaths)
{
    TRegistry reg;
    EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
    // The second argument asks for missing keys to be created. With false, a missing key gives a
    // false result and leaves no key open.
    EXPECT_FALSE(reg.OpenKey(kSettings, false));
    EXPECT_FALSE(reg.OpenKeyReadOnly(kSettings));
    EXPECT_EQ(reg.CurrentPath(), QString());

    // Creates the parents as well. CurrentPath() reports the path without its leading backslash.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium"), true));
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("SOFTWARE\\Brevan\\Fotarium"));
    // A failed open keeps the open key.
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("Missing"), false));
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("SOFTWARE\\Brevan\\Fotarium"));

    // Has no leading backslash, so it continues from the open key, and CurrentPath() shows the
    // joined path.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Settings\\Windows"), true));
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("SOFTWARE\\Brevan\\Fotarium\\Settings\\Windows"));
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("\\software\\brevan\\fotarium\\settings")));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("Settings"))); // relative to the open key
    // Creates the key below the open one but does not move there: Main is still found as a
    // relative name afterwards.
    EXPECT_TRUE(reg.CreateKey(QStringLiteral("Main")));
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("Main")));
    EXPECT_TRUE(reg.KeyExists(kSettings + QStringLiteral("\\Windows\\Main")));

    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software"), false));
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("Software")); // the caller's spelling
    reg.CloseKey();
    EXPECT_EQ(reg.CurrentPath(), QString());
    // With no key open, relative paths start at the root.
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("SOFTWARE\\Brevan")));
    // The trailing backslash is dropped from the reported path.
    ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("SOFTWARE\\Brevan\\")));
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("SOFTWARE\\Brevan"));

    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(reg.CurrentPath(), QString()); // changing the root closes the key
    // Each root has its own content, so the key made under the user's root is not found here.
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\SOFTWARE\\Brevan")));
    // Setting a root that has no hive here raises no error. The failure shows when a key is
    // opened, even with creation allowed.
    reg.SetRootKey(HKEY(0x80000003u));
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("\\SOFTWARE"), true));
}

TEST_F(TRegistryTest, TypedValuesRoundTrip)
{
    {
        // The block ends the object, which closes the key and writes the file before the reads
        // below.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettings, true));
        reg.WriteString(QStringLiteral("Name"), QStringLiteral("Größe"));
        reg.WriteString(QString(), QStringLiteral("Standard"));
        reg.WriteExpandString(QStringLiteral("Path"), QStringLiteral("$HOME/Bilder"));
        reg.WriteInteger(QStringLiteral("Negative"), -5);
        reg.WriteBool(QStringLiteral("Flag"), true);
        reg.WriteBool(QStringLiteral("Off"), false);
        reg.WriteFloat(QStringLiteral("Zoom"), 1.25);
        reg.WriteDateTime(QStringLiteral("When"), 45000.75);
        reg.WriteBinaryData(QStringLiteral("Blob"), QByteArray("\x00\x01\x02", 3));
        // The empty entry in the middle cannot be stored, because an empty string marks the end of
        // such a list. It is left out on writing, and a.fot and b.fot come back.
        reg.WriteMultiString(QStringLiteral("Recent"), {QStringLiteral("a.fot"), QString(), QStringLiteral("b.fot")});
    }
    // The destructor has written the file: another store over the folder sees everything.
    reg::Hive other(reg::Root::CurrentUser, dir_.path());
    EXPECT_EQ(other.readString(kSettings, QStringLiteral("Name")), QStringLiteral("Größe"));

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kSettings));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Name")), QStringLiteral("Größe"));
    EXPECT_EQ(reg.ReadString(QString()), QStringLiteral("Standard"));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Path")), QStringLiteral("$HOME/Bilder")); // not expanded
    // The integer keeps its sign through an unsigned 32-bit value: -5 is held as fffffffb.
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Negative")), -5);
    EXPECT_TRUE(reg.ReadBool(QStringLiteral("Flag")));
    // Booleans are stored as integers, so the same value can be read either way.
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Flag")), 1);
    EXPECT_FALSE(reg.ReadBool(QStringLiteral("Off")));
    // Exact comparison is fine here and for the date: 1.25 and 45000.75 have exact binary forms,
    // and the 8 bytes are copied without rounding.
    EXPECT_EQ(reg.ReadFloat(QStringLiteral("Zoom")), 1.25);
    EXPECT_EQ(reg.ReadDateTime(QStringLiteral("When")), 45000.75);
    EXPECT_EQ(reg.ReadBinaryData(QStringLiteral("Blob")), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(reg.ReadMultiString(QStringLiteral("Recent")), QStringList({QStringLiteral("a.fot"), QStringLiteral("b.fot")}));

    // Floats are 8 bytes of binary data holding the little-endian double.
    EXPECT_EQ(reg.GetDataType(QStringLiteral("Zoom")), rdBinary);
    // 1.25 is 3ff4000000000000 as a double, so the low byte comes first and the f4 3f ends up
    // last.
    EXPECT_EQ(reg.ReadBinaryData(QStringLiteral("Zoom")), QByteArray("\x00\x00\x00\x00\x00\x00\xf4\x3f", 8));

    // Sizes are in bytes and include the zeros. Größe has 5 characters plus a zero, so 12 bytes.
    // Recent has twice 5 + 1 units and a closing one, 13 in all and so 26 bytes, which also shows
    // that the empty entry is gone. A missing value gives rdUnknown and -1.
    const std::vector<std::tuple<const char*, TRegDataType, int>> kinds = {
        {"Name", rdString, 12},     {"Path", rdExpandString, 26}, {"Negative", rdInteger, 4},
        {"Flag", rdInteger, 4},     {"When", rdBinary, 8},        {"Blob", rdBinary, 3},
        {"Recent", rdMultiString, 26}, {"Missing", rdUnknown, -1},
    };
    for (const auto& [name, kind, size] : kinds) {
        EXPECT_EQ(reg.GetDataType(QString::fromLatin1(name)), kind) << name;
        EXPECT_EQ(reg.GetDataSize(QString::fromLatin1(name)), size) << name;
    }
}

TEST_F(TRegistryTest, MissingAndWrongTypedValues)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettings, true));
    // Looks like a number but stays a string: ReadInteger must refuse it and not convert it.
    reg.WriteString(QStringLiteral("Text"), QStringLiteral("12"));
    reg.WriteInteger(QStringLiteral("Number"), 12);
    // Four bytes are too short for ReadFloat, which needs the 8 bytes of a double.
    reg.WriteBinaryData(QStringLiteral("Four"), QByteArray(4, '\0'));
    reg.WriteBinaryData(QStringLiteral("NoBytes"), QByteArray());
    reg.WriteMultiString(QStringLiteral("List"), {QStringLiteral("x")});

    // Reads that find nothing give empty results where the class library does.
    EXPECT_EQ(reg.ReadString(QStringLiteral("Missing")), QString());
    // Binary data of length zero reads as an empty string, whereas the four zero bytes in Four are
    // refused as a string further down.
    EXPECT_EQ(reg.ReadString(QStringLiteral("NoBytes")), QString());
    EXPECT_EQ(reg.ReadBinaryData(QStringLiteral("Missing")), QByteArray());
    EXPECT_EQ(reg.ReadMultiString(QStringLiteral("Missing")), QStringList());
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("Missing")));
    EXPECT_TRUE(reg.ValueExists(QStringLiteral("text")));

    using Read = std::function<void(TRegistry&, const QString&)>;
    // These wrappers drop the result and give the typed reads one signature, so the table below
    // can pair them with value names.
    const Read readString = [](TRegistry& r, const QString& n) { r.ReadString(n); };
    const Read readInteger = [](TRegistry& r, const QString& n) { r.ReadInteger(n); };
    const Read readBool = [](TRegistry& r, const QString& n) { r.ReadBool(n); };
    const Read readFloat = [](TRegistry& r, const QString& n) { r.ReadFloat(n); };
    const Read readDateTime = [](TRegistry& r, const QString& n) { r.ReadDateTime(n); };
    const Read readBinary = [](TRegistry& r, const QString& n) { r.ReadBinaryData(n); };
    const Read readList = [](TRegistry& r, const QString& n) { r.ReadMultiString(n); };
    // Reads that have no natural empty result fail on a missing value. ReadString, ReadBinaryData
    // and ReadMultiString do not, so they appear here with wrong types alone.
    const std::vector<std::pair<const char*, Read>> failing = {
        {"Missing", readInteger}, {"Missing", readBool}, {"Missing", readFloat}, {"Missing", readDateTime},
        {"Text", readInteger},    {"Text", readFloat},   {"Text", readBinary},   {"Text", readList},
        {"Number", readString},   {"Number", readFloat}, {"Number", readBinary}, {"Four", readFloat},
        {"Four", readString},     {"List", readString},  {"List", readInteger},  {"List", readBinary},
    };
    for (const auto& entry : failing) {
        // Named copies: clang 14 cannot capture a structured binding in the lambda below.
        const char* name = entry.first;
        const Read& read = entry.second;
        const QString n = QString::fromLatin1(name);
        // Unlike Hive::readDWord, which reports a missing value as a wrong type, TRegistry has
        // separate messages for the two cases.
        const QString expected = n == u"Missing" ? QStringLiteral("Failed to get data for '%1'")
                                                 : QStringLiteral("Invalid data type for '%1'");
        const Read& reader = read; // Debian's clang cannot capture a structured binding
        EXPECT_EQ(ErrorOf([&] { reader(reg, n); }), expected.arg(n)) << name;
    }
}

TEST_F(TRegistryTest, ReadOnlyKeysAndNoKeyRefuseWrites)
{
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettings, true));
        reg.WriteInteger(QStringLiteral("Keep"), 1);
    }
    TRegistry reg;
    // With no key open there is nowhere to store a value, so writing throws, while the read after
    // it just returns an empty string.
    EXPECT_EQ(ErrorOf([&] { reg.WriteString(QStringLiteral("Loose"), QStringLiteral("x")); }),
              QStringLiteral("Failed to set data for 'Loose'"));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Loose")), QString());

    ASSERT_TRUE(reg.OpenKeyReadOnly(kSettings));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Keep")), 1);
    // Lists the write methods for the different types, each with the value name its message must
    // contain. All of them have to refuse, since the key was opened read-only.
    const std::vector<std::pair<QString, std::function<void()>>> writes = {
        {QStringLiteral("Keep"), [&] { reg.WriteInteger(QStringLiteral("Keep"), 2); }},
        {QStringLiteral("S"), [&] { reg.WriteString(QStringLiteral("S"), QStringLiteral("x")); }},
        {QStringLiteral("E"), [&] { reg.WriteExpandString(QStringLiteral("E"), QStringLiteral("x")); }},
        {QStringLiteral("B"), [&] { reg.WriteBool(QStringLiteral("B"), true); }},
        {QStringLiteral("F"), [&] { reg.WriteFloat(QStringLiteral("F"), 1.0); }},
        {QStringLiteral("D"), [&] { reg.WriteDateTime(QStringLiteral("D"), 1.0); }},
        {QStringLiteral("Bin"), [&] { reg.WriteBinaryData(QStringLiteral("Bin"), "x"); }},
        {QStringLiteral("M"), [&] { reg.WriteMultiString(QStringLiteral("M"), {QStringLiteral("x")}); }},
    };
    for (const auto& [name, write] : writes)
        EXPECT_EQ(ErrorOf(write), QStringLiteral("Failed to set data for '%1'").arg(name));
    // Deleting reports the refusal by returning false, where the writes throw.
    EXPECT_FALSE(reg.DeleteValue(QStringLiteral("Keep")));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Keep")), 1);

    // Opening for writing again lifts the restriction.
    ASSERT_TRUE(reg.OpenKey(kSettings, false));
    reg.WriteInteger(QStringLiteral("Keep"), 3);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Keep")), 3);
}

TEST_F(TRegistryTest, EnumeratesAndDeletes)
{
    TRegistry reg;
    for (const char* sub : {"Maps", "albums", "Windows"}) {
        // The path is absolute, so it does not matter which key the previous round left open.
        ASSERT_TRUE(reg.OpenKey(kSettings + u'\\' + QLatin1String(sub) + QStringLiteral("\\Inner"), true));
        reg.WriteInteger(QStringLiteral("x"), 1);
    }
    ASSERT_TRUE(reg.OpenKey(kSettings, false));
    reg.WriteString(QStringLiteral("Second"), QString());
    reg.WriteString(QStringLiteral("First"), QString());
    EXPECT_TRUE(reg.HasSubKeys());

    // Filled beforehand to show that GetKeyNames() replaces the content of the list and does not
    // append to it.
    QStringList names = {QStringLiteral("stale")};
    reg.GetKeyNames(names);
    // Keys are sorted without regard to case, so albums comes before Maps. Values below keep the
    // order in which they were written.
    EXPECT_EQ(names, QStringList({QStringLiteral("albums"), QStringLiteral("Maps"), QStringLiteral("Windows")}));
    reg.GetValueNames(names);
    EXPECT_EQ(names, QStringList({QStringLiteral("Second"), QStringLiteral("First")}));

    // Maps still contains Inner, so a key is deleted together with its subkeys. The name is
    // matched in any case, relative to the open key.
    EXPECT_TRUE(reg.DeleteKey(QStringLiteral("MAPS")));
    EXPECT_FALSE(reg.DeleteKey(QStringLiteral("Maps")));
    EXPECT_TRUE(reg.DeleteKey(kSettings + QStringLiteral("\\Windows")));
    EXPECT_TRUE(reg.DeleteValue(QStringLiteral("second")));
    EXPECT_FALSE(reg.DeleteValue(QStringLiteral("Second")));
    reg.GetKeyNames(names);
    EXPECT_EQ(names, QStringList{QStringLiteral("albums")});
    reg.GetValueNames(names);
    EXPECT_EQ(names, QStringList{QStringLiteral("First")});

    ASSERT_TRUE(reg.OpenKey(QStringLiteral("albums\\Inner"), false));
    EXPECT_FALSE(reg.HasSubKeys());
    reg.CloseKey();
    // Without an open key the list is emptied; the root's own keys are not listed.
    reg.GetKeyNames(names);
    EXPECT_EQ(names, QStringList()); // no key open
    // An absolute path works without an open key and takes the whole tree with it. The root
    // itself, asked for last, cannot be deleted.
    EXPECT_TRUE(reg.DeleteKey(QStringLiteral("\\SOFTWARE")));
    EXPECT_FALSE(reg.KeyExists(kSettings));
    EXPECT_FALSE(reg.DeleteKey(QStringLiteral("\\")));
}

TEST_F(TRegistryTest, ChangesAreWrittenWhenTheKeyCloses)
{
    TRegistry writer;
    ASSERT_TRUE(writer.OpenKey(kSettings, true));
    // Both writes stay pending in the shared hive as long as the key is open.
    writer.WriteInteger(QStringLiteral("Batched"), 1);
    writer.WriteInteger(QStringLiteral("Batched2"), 2);
    // Visible in this process at once, on disk only after closing.
    EXPECT_TRUE(reg::hive(reg::Root::CurrentUser).hasPendingChanges());
    TRegistry reader;
    // A second object on the same root reads the pending value, while the file checked below does
    // not have it yet.
    ASSERT_TRUE(reader.OpenKeyReadOnly(kSettings));
    EXPECT_EQ(reader.ReadInteger(QStringLiteral("Batched2")), 2);
    EXPECT_FALSE(ReadAll(hivePath("HKEY_CURRENT_USER")).contains("Batched"));

    // Closing the key flushes the hive, which clears its pending state for this whole process and
    // not just for this object.
    writer.CloseKey();
    EXPECT_FALSE(reg::hive(reg::Root::CurrentUser).hasPendingChanges());
    EXPECT_TRUE(ReadAll(hivePath("HKEY_CURRENT_USER")).contains("\"Batched2\"=dword:00000002"));

    // Each root has its own file.
    writer.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(writer.OpenKey(QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium"), true));
    writer.WriteString(QStringLiteral("InstallDir"), QStringLiteral("/opt/fotarium"));
    // Changing the root closes the key in the old one, so the machine's file is complete at this
    // point without a call to CloseKey().
    writer.SetRootKey(HKEY_CLASSES_ROOT);
    EXPECT_TRUE(ReadAll(hivePath("HKEY_LOCAL_MACHINE")).contains("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brevan\\Fotarium]\n"
                                                                 "\"InstallDir\"=\"/opt/fotarium\""));
    // No key was opened and nothing was written under this root, so no file may appear.
    EXPECT_FALSE(QFileInfo::exists(hivePath("HKEY_CLASSES_ROOT")));
    EXPECT_FALSE(ReadAll(hivePath("HKEY_CURRENT_USER")).contains("InstallDir"));
}

TEST_F(TRegistryTest, LazyWriteMakesChangesToSeveralKeysOneWrite)
{
    // The same hive object the TRegistry objects below use, so its counter records their writes to
    // the user's file.
    reg::Hive& user = reg::hive(reg::Root::CurrentUser);
    // Opens three keys in a row, and each OpenKey leaves the one before. That makes up to three
    // occasions to write: leaving Settings with A, leaving Recent, and the end of the object with
    // B.
    const auto writeKeys = [](TRegistry& R) {
        ASSERT_TRUE(R.OpenKey(kSettings, true));
        R.WriteInteger(QStringLiteral("A"), 1);
        ASSERT_TRUE(R.OpenKey(kSettings + QStringLiteral("\\Recent"), true));
        R.WriteString(QStringLiteral("1"), QStringLiteral("/a.ova"));
        ASSERT_TRUE(R.OpenKey(kSettings, true));
        R.WriteInteger(QStringLiteral("B"), 2);
    };
    // The tests compare differences, not absolute counts, because the counter belongs to the
    // shared hive.
    quint64 before = user.writeCount();
    {
        TRegistry eager;
        writeKeys(eager);
    }
    EXPECT_GE(user.writeCount() - before, 2u) << "every key that closes is written";

    before = user.writeCount();
    {
        TRegistry lazy;
        lazy.SetLazyWrite(true);
        writeKeys(lazy);
        // Changes B from 2 to 3. The other values repeat what the first block stored, so this one
        // gives the final flush something new to write.
        lazy.WriteInteger(QStringLiteral("B"), 3);
        // In lazy mode even an explicit CloseKey() leaves the changes pending. The destructor at
        // the end of the block does the single write.
        lazy.CloseKey();
        EXPECT_EQ(user.writeCount(), before) << "nothing written before the object ends";
        EXPECT_FALSE(ReadAll(hivePath("HKEY_CURRENT_USER")).contains("dword:00000003"));
    }
    EXPECT_EQ(user.writeCount() - before, 1u);
    EXPECT_TRUE(ReadAll(hivePath("HKEY_CURRENT_USER")).contains("\"B\"=dword:00000003"));

    // Moving to another hive writes the one left behind.
    before = user.writeCount();
    TRegistry lazy;
    lazy.SetLazyWrite(true);
    ASSERT_TRUE(lazy.OpenKey(kSettings, true));
    lazy.WriteInteger(QStringLiteral("C"), 4);
    // Lazy changes must not be left behind in a hive the object no longer works on. By the time D
    // is written under the other root, C has to be in the user's file, after exactly one write.
    lazy.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(lazy.OpenKey(QStringLiteral("\\SOFTWARE\\Brevan"), true));
    lazy.WriteInteger(QStringLiteral("D"), 5);
    EXPECT_EQ(user.writeCount() - before, 1u);
    EXPECT_TRUE(ReadAll(hivePath("HKEY_CURRENT_USER")).contains("\"C\"=dword:00000004"));
}
