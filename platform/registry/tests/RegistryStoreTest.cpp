/*
 * Tests Hive, a registry store that keeps one root in one .reg text file, through its methods and
 * through the bytes on disk. Changes made with setValue, createKey and the delete calls stay
 * pending in the object until flush() writes the file. Many tests therefore change one Hive, flush
 * it and open a second Hive over the same folder, whose answers can come only from the file. The
 * tests of foreign and damaged input go the other way: they write the bytes first and then load
 * them. The last part covers file replacement, permissions, the process-wide hive() objects and
 * the choice of folder.
 */
#include "platform/registry/RegistryStore.h"
#include "platform/registry/tests/RegistryTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sys/stat.h>

using namespace platform::registry;
using registrytest::ErrorOf;
using registrytest::ReadAll;
using registrytest::WriteAll;

namespace {

const QString kKey = QStringLiteral("SOFTWARE\\Brevan\\Fotarium");

// GoogleTest builds a new fixture object for each test, so each one starts with its own folder and
// leaves no hive file for the next.
class RegistryStoreTest : public ::testing::Test {
protected:
    QString folder() const { return dir_.path(); }
    // Rebuilds the path without asking a Hive, so a test can check or write the file before a Hive
    // exists. CurrentUser gives HKEY_CURRENT_USER.reg inside the folder.
    QString hivePath(Root root = Root::CurrentUser) const
    {
        return folder() + u'/' + rootName(root) + QStringLiteral(".reg");
    }

    // While this lives it also redirects the process-wide hive() and hiveFolder() to its folder,
    // which HiveFolderFollowsTheEnvironment relies on.
    testsupport::ScopedRegistryDir dir_;
};

// Visits every key and value, as a caller enumerating the whole hive would.
int VisitAll(Hive& hive, const QString& key, int depth = 0)
{
    // Counts readable values plus subkeys over the whole subtree. A hive with one key K holding
    // one value gives 1 for K plus 1 for its value, so 2.
    int seen = 0;
    for (const QString& name : hive.valueNames(key)) {
        const std::optional<Value> v = hive.value(key, name);
        // A listed name whose value cannot be fetched adds nothing. The conversions below run on
        // values of whatever type is stored and their results are dropped: what matters is that
        // they return for mismatched data too.
        seen += v ? 1 : 0;
        if (v) {
            (void)v->toString();
            (void)v->toStringList();
            (void)v->toDWord();
        }
    }
    // The empty path means the root, so a top-level name is passed on bare. Deeper names get the
    // parent path and a backslash in front.
    for (const QString& sub : hive.subKeyNames(key))
        seen += 1 + VisitAll(hive, key.isEmpty() ? sub : key + u'\\' + sub, depth + 1);
    return seen;
}

// The name is UTF-8 and goes through QString::fromUtf8 at each use. An empty name stands for the
// key's default value.
struct TypedCase {
    const char* name;
    Value value;
};

// The order of the entries matters: the round-trip test compares it with the order valueNames()
// reports. Byte strings containing zeros are given an explicit length, because the constructor
// without one would stop at the first zero. Quad is built from a raw type number, so a type
// without a factory call here is covered as well.
std::vector<TypedCase> TypedCases()
{
    return {
        {"Text", Value::string(QStringLiteral("Grüße \"zitiert\" C:\\Pfad\\ 😀"))},
        {"Empty", Value::string(QString())},
        {"Lines", Value::string(QStringLiteral("erste\r\nzweite\n"))},
        {"Expand", Value::expandString(QStringLiteral("%HOME%\\Bilder"))},
        {"Zero", Value::dword(0)},
        {"Max", Value::dword(0xffffffffu)},
        {"Bytes", Value::binary(QByteArray("\x00\x01\xfe\xff\"\\", 6))},
        {"NoBytes", Value::binary(QByteArray())},
        {"Long", Value::binary(QByteArray(1000, '\x5a'))},
        {"List", Value::multiString({QStringLiteral("a"), QStringLiteral("b c"), QStringLiteral("ü")})},
        {"NoList", Value::multiString({})},
        {"Quad", Value(11, QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8))},
        {"", Value::string(QStringLiteral("Standard"))},
    };
}

} // namespace

TEST_F(RegistryStoreTest, EveryTypeRoundTripsInMemoryAndThroughTheFile)
{
    Hive writer(Root::CurrentUser, folder());
    for (const TypedCase& c : TypedCases())
        writer.setValue(kKey, QString::fromUtf8(c.name), c.value);
    // Pending changes are visible before anything is written.
    EXPECT_FALSE(QFileInfo::exists(hivePath()));
    // These reads run before flush(), so they are answered from the pending changes. TypedCases()
    // builds equal values on each call, which makes comparing with a second list valid.
    for (const TypedCase& c : TypedCases())
        EXPECT_EQ(writer.value(kKey, QString::fromUtf8(c.name)), c.value) << c.name;
    writer.flush();
    EXPECT_FALSE(writer.hasPendingChanges());

    // A separate object has no share in the writer's memory, so what it returns has been through
    // formatting and parsing.
    Hive reader(Root::CurrentUser, folder());
    QStringList names;
    for (const TypedCase& c : TypedCases()) {
        SCOPED_TRACE(c.name);
        const std::optional<Value> v = reader.value(kKey, QString::fromUtf8(c.name));
        // Has to be an ASSERT, since the next lines dereference v.
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->type(), c.value.type());
        EXPECT_EQ(v->data(), c.value.data());
        names << QString::fromUtf8(c.name);
    }
    // Values come back in the order they were set, with the unnamed one last as in the table. The
    // file must therefore keep insertion order and not sort the values.
    EXPECT_EQ(reader.valueNames(kKey), names);

    EXPECT_EQ(reader.readString(kKey, QStringLiteral("Text")), QStringLiteral("Grüße \"zitiert\" C:\\Pfad\\ 😀"));
    EXPECT_EQ(reader.readString(kKey, QStringLiteral("Lines")), QStringLiteral("erste\r\nzweite\n"));
    EXPECT_EQ(reader.readString(kKey, QStringLiteral("Expand")), QStringLiteral("%HOME%\\Bilder"));
    EXPECT_EQ(reader.readString(kKey, QStringLiteral("Empty")), QString());
    // An empty value name addresses the default value, which the file writes as @.
    EXPECT_EQ(reader.readString(kKey, QString()), QStringLiteral("Standard"));
    EXPECT_EQ(reader.readDWord(kKey, QStringLiteral("Max")), 0xffffffffu);
    EXPECT_EQ(reader.readBinary(kKey, QStringLiteral("Bytes")), QByteArray("\x00\x01\xfe\xff\"\\", 6));
    // readBinary also accepts the raw type used by Quad and returns its 8 bytes as stored,
    // although it refuses strings and DWORDs.
    EXPECT_EQ(reader.readBinary(kKey, QStringLiteral("Quad")).size(), 8);
    EXPECT_EQ(reader.readMultiString(kKey, QStringLiteral("List")),
              QStringList({QStringLiteral("a"), QStringLiteral("b c"), QStringLiteral("ü")}));
    EXPECT_EQ(reader.readMultiString(kKey, QStringLiteral("NoList")), QStringList());
    // Sizes as the system registry counts them: UTF-16 with the terminating zeros.
    EXPECT_EQ(reader.value(kKey, QStringLiteral("Empty"))->size(), 2);
    EXPECT_EQ(reader.value(kKey, QStringLiteral("Zero"))->size(), 4);
    // Each entry counts its characters plus a zero, and one more zero ends the list: 2 for "a", 4
    // for "b c", 2 for "ü" and 1 at the end make 9 units, 18 bytes.
    EXPECT_EQ(reader.value(kKey, QStringLiteral("List"))->size(), (1 + 1 + 3 + 1 + 1 + 1 + 1) * 2);
}

TEST_F(RegistryStoreTest, ReadingAnotherTypeFails)
{
    // Nothing is flushed in this test, so the type checks are shown to work on pending values.
    Hive hive(Root::CurrentUser, folder());
    hive.setValue(kKey, QStringLiteral("S"), Value::string(QStringLiteral("1")));
    hive.setValue(kKey, QStringLiteral("D"), Value::dword(1));
    hive.setValue(kKey, QStringLiteral("B"), Value::binary("1"));
    hive.setValue(kKey, QStringLiteral("M"), Value::multiString({QStringLiteral("1")}));

    // Pairs the value name expected in the message with the read that must fail. No conversion is
    // tried: the string "1" is not accepted as a DWORD, nor is the single byte "1". A missing
    // DWORD fails with the same message as a wrong type.
    const std::vector<std::pair<QString, std::function<void()>>> cases = {
        {QStringLiteral("D"), [&] { hive.readString(kKey, QStringLiteral("D")); }},
        {QStringLiteral("B"), [&] { hive.readString(kKey, QStringLiteral("B")); }},
        {QStringLiteral("M"), [&] { hive.readString(kKey, QStringLiteral("M")); }},
        {QStringLiteral("S"), [&] { hive.readDWord(kKey, QStringLiteral("S")); }},
        {QStringLiteral("B"), [&] { hive.readDWord(kKey, QStringLiteral("B")); }},
        {QStringLiteral("Missing"), [&] { hive.readDWord(kKey, QStringLiteral("Missing")); }},
        {QStringLiteral("S"), [&] { hive.readBinary(kKey, QStringLiteral("S")); }},
        {QStringLiteral("D"), [&] { hive.readBinary(kKey, QStringLiteral("D")); }},
        {QStringLiteral("S"), [&] { hive.readMultiString(kKey, QStringLiteral("S")); }},
    };
    for (const auto& [name, read] : cases)
        EXPECT_EQ(ErrorOf(read), QStringLiteral("Invalid data type for '%1'").arg(name));
    // Missing strings and binary data read as empty instead of failing. A caller that must tell
    // missing from empty needs value(), which returns an optional.
    EXPECT_EQ(hive.readString(kKey, QStringLiteral("Missing")), QString());
    EXPECT_EQ(hive.readBinary(kKey, QStringLiteral("Missing")), QByteArray());
}

TEST_F(RegistryStoreTest, NamesAreCaseInsensitiveAndKeepTheirFirstSpelling)
{
    Hive hive(Root::CurrentUser, folder());
    hive.createKey(QStringLiteral("SOFTWARE\\Brevan"));
    // SOFTWARE and Brevan exist by now under their first spelling, so this call adds Fotarium and
    // leaves the two parent names alone.
    hive.createKey(QStringLiteral("software\\BREVAN\\Fotarium"));
    // Leading and trailing backslashes are ignored, so this reaches the same key as kKey.
    hive.setValue(QStringLiteral("\\Software\\brevan\\FOTARIUM\\"), QStringLiteral("InstallDir"),
                  Value::string(QStringLiteral("/opt/a")));
    // Replaces the data set just above but not the name: the value is still listed as InstallDir,
    // now holding /opt/b.
    hive.setValue(kKey, QStringLiteral("INSTALLDIR"), Value::string(QStringLiteral("/opt/b")));

    // Takes the hive as a parameter so that the same expectations run on the live object and on
    // one loaded from the file.
    const auto check = [](Hive& h) {
        // Repeated backslashes count as one separator, at the start of the path as well as in the
        // middle.
        EXPECT_TRUE(h.keyExists(QStringLiteral("\\\\software\\\\brevan\\fotarium\\")));
        EXPECT_EQ(h.subKeyNames(QString()), QStringList{QStringLiteral("SOFTWARE")});
        EXPECT_EQ(h.subKeyNames(QStringLiteral("software")), QStringList{QStringLiteral("Brevan")});
        EXPECT_EQ(h.subKeyNames(QStringLiteral("SOFTWARE\\brevan")), QStringList{QStringLiteral("Fotarium")});
        EXPECT_EQ(h.valueNames(kKey), QStringList{QStringLiteral("InstallDir")});
        EXPECT_EQ(h.readString(kKey, QStringLiteral("installdir")), QStringLiteral("/opt/b"));
    };
    check(hive);
    hive.flush();
    Hive reloaded(Root::CurrentUser, folder());
    check(reloaded);
}

TEST_F(RegistryStoreTest, EnumerationOrder)
{
    Hive hive(Root::CurrentUser, folder());
    // Keys are listed sorted without regard to case, whatever the order of creation. That puts
    // "10" before the letters and Alpha before ALPHA2, because the shorter name is a prefix of the
    // longer.
    for (const char* name : {"beta", "Alpha", "gamma", "ALPHA2", "Zeta", "10", "delta"})
        hive.createKey(kKey + u'\\' + QString::fromLatin1(name));
    // Values keep insertion order instead. The list starts as z, a, M, the unnamed value, b.
    // Setting Z changes z in place and keeps its spelling, deleting a closes the gap, and the new
    // A goes to the end.
    for (const char* name : {"z", "a", "M", "", "b"})
        hive.setValue(kKey, QString::fromLatin1(name), Value::dword(1));
    // Overwriting keeps the place, deleting and creating again moves to the end.
    hive.setValue(kKey, QStringLiteral("Z"), Value::dword(2));
    ASSERT_TRUE(hive.deleteValue(kKey, QStringLiteral("a")));
    hive.setValue(kKey, QStringLiteral("A"), Value::dword(3));

    const QStringList keys = {QStringLiteral("10"), QStringLiteral("Alpha"), QStringLiteral("ALPHA2"),
                              QStringLiteral("beta"), QStringLiteral("delta"), QStringLiteral("gamma"),
                              QStringLiteral("Zeta")};
    const QStringList values = {QStringLiteral("z"), QStringLiteral("M"), QString(), QStringLiteral("b"),
                                QStringLiteral("A")};
    EXPECT_EQ(hive.subKeyNames(kKey), keys);
    EXPECT_EQ(hive.valueNames(kKey), values);
    // The reloaded hive must report the same two orders, so the order of values has to survive the
    // trip through the file.
    hive.flush();
    Hive reloaded(Root::CurrentUser, folder());
    EXPECT_EQ(reloaded.subKeyNames(kKey), keys);
    EXPECT_EQ(reloaded.valueNames(kKey), values);
}

TEST_F(RegistryStoreTest, DeletesValuesAndWholeTrees)
{
    Hive hive(Root::CurrentUser, folder());
    // Setting a value creates the missing keys on its path, here A, B and C in one call.
    hive.setValue(kKey + QStringLiteral("\\A\\B\\C"), QStringLiteral("v"), Value::dword(1));
    hive.setValue(kKey + QStringLiteral("\\A"), QStringLiteral("v"), Value::dword(1));
    hive.setValue(kKey, QStringLiteral("keep"), Value::dword(1));
    // Written out first, so the deletions below have to take effect on keys that exist in the file
    // and not merely cancel pending additions.
    hive.flush();

    // Removes A with B and C below it, found under another spelling. The second attempt further
    // down returns false because nothing is left to delete.
    EXPECT_TRUE(hive.deleteKey(kKey + QStringLiteral("\\a")));
    EXPECT_FALSE(hive.keyExists(kKey + QStringLiteral("\\A\\B\\C")));
    EXPECT_FALSE(hive.keyExists(kKey + QStringLiteral("\\A")));
    EXPECT_FALSE(hive.deleteKey(kKey + QStringLiteral("\\A")));
    EXPECT_FALSE(hive.deleteKey(QString())); // the root stays
    EXPECT_TRUE(hive.deleteValue(kKey, QStringLiteral("KEEP")));
    EXPECT_FALSE(hive.deleteValue(kKey, QStringLiteral("keep")));
    // A missing key is an ordinary false here, not an error.
    EXPECT_FALSE(hive.deleteValue(QStringLiteral("No\\Such"), QStringLiteral("keep")));
    // Losing its last value and its last subkey does not remove the key itself.
    EXPECT_TRUE(hive.keyExists(kKey));
    hive.flush();

    // The empty key is still there after a reload, so keys without content must be written too.
    Hive reloaded(Root::CurrentUser, folder());
    EXPECT_TRUE(reloaded.keyExists(kKey));
    EXPECT_EQ(reloaded.subKeyNames(kKey), QStringList());
    EXPECT_EQ(reloaded.valueNames(kKey), QStringList());
}

TEST_F(RegistryStoreTest, RejectsNamesTheFileCannotHold)
{
    Hive hive(Root::CurrentUser, folder());
    // The format is line-based, so a line break in a name would split the entry. Line breaks in
    // string data are accepted, because such data can be written as hex bytes.
    const QString broken = QStringLiteral("a\nb");
    EXPECT_EQ(ErrorOf([&] { hive.setValue(kKey, broken, Value::dword(1)); }),
              QStringLiteral("Failed to set data for 'a\nb'"));
    EXPECT_EQ(ErrorOf([&] { hive.createKey(QStringLiteral("SOFTWARE\\x\ry")); }),
              QStringLiteral("Failed to create key SOFTWARE\\x\ry"));
    // A lone surrogate is not valid Unicode text and has no UTF-8 form, so the name could not be
    // read back from the file.
    EXPECT_NE(ErrorOf([&] { hive.setValue(kKey, QString(QChar(0xd800)), Value::dword(1)); }),
              QStringLiteral("<no error>"));
    // 600 nested levels are more than the store accepts, although each single name is valid.
    QStringList deep;
    for (int i = 0; i < 600; ++i)
        deep << QStringLiteral("k");
    EXPECT_NE(ErrorOf([&] { hive.createKey(deep.join(u'\\')); }), QStringLiteral("<no error>"));
    // The refused calls must leave no trace: not even kKey, the key of the rejected value, may be
    // queued for writing.
    EXPECT_FALSE(hive.hasPendingChanges());
}

TEST_F(RegistryStoreTest, ExportTextIsWhatAReaderExpects)
{
    Hive hive(Root::CurrentUser, folder());
    hive.setValue(kKey, QString(), Value::string(QStringLiteral("Standard")));
    // Backslashes are doubled in the file, and so are they in this literal: one in the data
    // becomes two on disk and four in the expected text below.
    hive.setValue(kKey, QStringLiteral("Path"), Value::string(QStringLiteral("C:\\Programme\\Fotarium")));
    hive.setValue(kKey, QStringLiteral("Say \"hi\""), Value::string(QStringLiteral("Grüße")));
    hive.setValue(kKey, QStringLiteral("Count"), Value::dword(10));
    hive.setValue(kKey, QStringLiteral("Data"), Value::binary(QByteArray("\x00\xff\x10", 3)));
    hive.setValue(kKey, QStringLiteral("Env"), Value::expandString(QStringLiteral("%A%")));
    hive.setValue(kKey, QStringLiteral("List"), Value::multiString({QStringLiteral("a"), QStringLiteral("b")}));
    // A string containing a line break cannot stay in quotes on one line, so it is written as
    // hex(1) with its UTF-16 bytes, low byte first, and a terminating zero.
    hive.setValue(kKey, QStringLiteral("Lines"), Value::string(QStringLiteral("a\nb")));
    // 40 bytes are enough to force a wrapped line. The first line holds 22 of them, 00 to 15 in
    // hex, and ends in a comma and backslash. The remaining 18, 16 to 27, follow with an indent of
    // two spaces.
    QByteArray counting;
    for (int i = 0; i < 40; ++i)
        counting.append(char(i));
    hive.setValue(kKey, QStringLiteral("Long"), Value::binary(counting));
    // Has no values, but its section header must appear all the same.
    hive.createKey(kKey + QStringLiteral("\\Settings"));
    hive.flush();

    // Parent keys get their own headers ahead of their children. Env shows the UTF-16 form: three
    // characters and a zero make 8 bytes. List needs a, zero, b, zero and a closing zero, so 10
    // bytes. The literal with Grüße is split before its last e, since that letter is a hex digit
    // and would otherwise be taken into the \x9f escape.
    const QByteArray expected =
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "[HKEY_CURRENT_USER\\SOFTWARE]\n"
        "\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\Brevan]\n"
        "\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\Brevan\\Fotarium]\n"
        "@=\"Standard\"\n"
        "\"Path\"=\"C:\\\\Programme\\\\Fotarium\"\n"
        "\"Say \\\"hi\\\"\"=\"Gr\xc3\xbc\xc3\x9f" "e\"\n"
        "\"Count\"=dword:0000000a\n"
        "\"Data\"=hex:00,ff,10\n"
        "\"Env\"=hex(2):25,00,41,00,25,00,00,00\n"
        "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
        "\"Lines\"=hex(1):61,00,0a,00,62,00,00,00\n"
        "\"Long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n"
        "  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27\n"
        "\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\Brevan\\Fotarium\\Settings]\n"
        "\n";
    EXPECT_EQ(ReadAll(hivePath()).toStdString(), expected.toStdString());
}

TEST_F(RegistryStoreTest, ReadsEditorFilesTolerantly)
{
    // Has forms that flush() does not produce in the export test: CRLF line ends, a comment,
    // spaces around names and data, upper-case hex digits, the short root name HKCU and a line of
    // no known form. A value set to - removes the one read before it, and a header starting with
    // [- removes its key. The section of the other root must be skipped together with its value.
    const QString text = QStringLiteral(
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; exported by hand\r\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\Brevan]\r\n"
        "\"A\"=\"x\"\r\n"
        "\"Bin\"=hex:01,02,\\\r\n"
        "  03,04\r\n"
        "\"Gone\"=\"y\"\r\n"
        "\"Gone\"=-\r\n"
        "  \"Spaced\" = dword:0000002A  \r\n"
        "something unknown\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n"
        "\"B\"=\"not this hive\"\r\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\Old]\r\n"
        "\"C\"=\"c\"\r\n"
        "[-HKEY_CURRENT_USER\\SOFTWARE\\Old]\r\n"
        "[HKCU\\SOFTWARE\\Brevan\\Short]\r\n"
        "@=\"d\"\r\n");
    // Builds UTF-16LE by hand, the byte order mark first and then the low byte before the high
    // byte of each unit: the opening bracket becomes 5b 00.
    QByteArray utf16 = "\xff\xfe";
    for (const QChar c : text) {
        utf16.append(char(c.unicode() & 0xff));
        utf16.append(char(c.unicode() >> 8));
    }
    const std::vector<std::pair<const char*, QByteArray>> encodings = {
        {"UTF-8", text.toUtf8()},
        {"UTF-8 with BOM", "\xef\xbb\xbf" + text.toUtf8()},
        {"UTF-16LE with BOM", utf16},
    };
    for (const auto& [encoding, bytes] : encodings) {
        SCOPED_TRACE(encoding);
        ASSERT_TRUE(WriteAll(hivePath(), bytes));
        // Created anew for each encoding, so no content parsed from the previous one can answer
        // the checks.
        Hive hive(Root::CurrentUser, folder());
        const QString key = QStringLiteral("SOFTWARE\\Brevan");
        EXPECT_EQ(hive.valueNames(key), QStringList({QStringLiteral("A"), QStringLiteral("Bin"), QStringLiteral("Spaced")}));
        EXPECT_EQ(hive.readString(key, QStringLiteral("A")), QStringLiteral("x"));
        EXPECT_EQ(hive.readBinary(key, QStringLiteral("Bin")), QByteArray("\x01\x02\x03\x04"));
        // Hex 2A is 2 * 16 + 10 = 42. The spaces around the name and after the digits are not part
        // of either.
        EXPECT_EQ(hive.readDWord(key, QStringLiteral("Spaced")), 42u);
        EXPECT_EQ(hive.readString(key + QStringLiteral("\\Short"), QString()), QStringLiteral("d"));
        EXPECT_FALSE(hive.keyExists(QStringLiteral("SOFTWARE\\Other")));
        EXPECT_FALSE(hive.keyExists(QStringLiteral("SOFTWARE\\Old")));
    }
}

TEST_F(RegistryStoreTest, MalformedFilesLoadWhatIsReadable)
{
    // Comes before each broken tail. The value "ok" must stay readable whatever follows it, and no
    // value "a" may turn up in K.
    const QByteArray head = "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"ok\"=dword:00000001\n";
    // Each tail breaks one rule: missing quotes, too many or bad digits, an odd digit count, an
    // unfinished continuation or a damaged header. After a damaged header the parser must not stay
    // in K, or the "a" below it would land there. The two entries with an embedded zero need their
    // lengths, 10 and 32, since a plain literal would end at that zero.
    const QByteArray broken[] = {
        "\"a\"=\"unterminated\n",
        "\"a\"=dword:123456789\n",
        "\"a\"=dword:\n",
        "\"a\"=dword:12x4\n",
        "\"a\"=hex:1,zz\n",
        "\"a\"=hex:123\n",
        "\"a\"=hex(:01\n",
        "\"a\"=hex(7\n",
        "\"a\"=hex(123456789):01\n",
        "\"a\"=hex:01,,02\n",
        "\"a\"=\n",
        "\"a\"\n",
        "\"a\n",
        "\"\\",
        "@",
        "\"a\"=hex:01,\\",
        "\"a\"=hex:01,\\\n[HKEY_CURRENT_USER\\K]\n",
        "[\n\"a\"=\"in no section\"\n",
        "[HKEY_CURRENT_USER\\K\n\"a\"=\"after a broken header\"\n",
        "[]\n\"a\"=\"x\"\n",
        "[-]\n",
        "[HKEY_USERS\\K]\n\"a\"=\"other root\"\n",
        QByteArray("\"a\0b\"=\"x\"\n", 10),
        QByteArray("[HKEY_CURRENT_USER\\K\0z]\n\"a\"=\"x\"\n", 32),
        "\xff\xfe\xfd\n",
    };
    for (const QByteArray& tail : broken) {
        SCOPED_TRACE(tail.toStdString());
        ASSERT_TRUE(WriteAll(hivePath(), head + tail));
        Hive hive(Root::CurrentUser, folder());
        EXPECT_EQ(hive.readDWord(QStringLiteral("K"), QStringLiteral("ok")), 1u);
        EXPECT_FALSE(hive.value(QStringLiteral("K"), QStringLiteral("a")).has_value());
        // Walks what was loaded to show that the kept part can be enumerated and converted.
        VisitAll(hive, QString());
    }

    // Nesting deeper than the system registry allows is left out, not recursed into.
    QByteArray deep = "[HKEY_CURRENT_USER";
    // Produces one header with 100000 path components, two characters each, so the parser meets a
    // line of about 200000 characters.
    for (int i = 0; i < 100000; ++i)
        deep += "\\k";
    deep += "]\n\"a\"=\"deep\"\n";
    ASSERT_TRUE(WriteAll(hivePath(), head + deep));
    Hive hive(Root::CurrentUser, folder());
    EXPECT_EQ(hive.subKeyNames(QString()), QStringList{QStringLiteral("K")});
}

TEST_F(RegistryStoreTest, DamagedFilesNeverCrash)
{
    {
        // Writes a valid file with the full range of value types, then goes out of scope before
        // the damage starts.
        Hive hive(Root::CurrentUser, folder());
        for (const TypedCase& c : TypedCases())
            hive.setValue(kKey + QStringLiteral("\\Sub"), QString::fromUtf8(c.name), c.value);
        hive.setValue(kKey, QStringLiteral("x"), Value::dword(7));
        hive.flush();
    }
    const QByteArray good = ReadAll(hivePath());
    ASSERT_FALSE(good.isEmpty());
    // The fixed seed makes the engine produce the same numbers on each run, so a failing round can
    // be repeated.
    std::mt19937 random(20240611);
    for (int round = 0; round < 300; ++round) {
        // Starts again from the good file, so damage does not add up. With 300 rounds and three
        // kinds, each kind gets 100.
        QByteArray bytes = good;
        switch (round % 3) {
        case 0: // cut off anywhere
            // The remainder lies between 0 and size - 1, so at least one byte is cut and the file
            // may end up empty.
            bytes.truncate(qsizetype(random() % quint32(bytes.size())));
            break;
        case 1: // overwritten bytes
            for (int i = 0; i < 8; ++i)
                bytes[qsizetype(random() % quint32(bytes.size()))] = char(random());
            break;
        case 2: // syntax characters in odd places
            // The position is taken from the current size, which grows with each insertion. The
            // literal has ten characters, matching the % 10.
            for (int i = 0; i < 8; ++i)
                bytes.insert(qsizetype(random() % quint32(bytes.size())), "[]\"\\=,:@-\n"[random() % 10]);
            break;
        }
        ASSERT_TRUE(WriteAll(hivePath(), bytes));
        Hive hive(Root::CurrentUser, folder());
        // Nothing is asserted about the content, because random damage may leave values readable
        // or not. The test passes when loading and walking return normally.
        VisitAll(hive, QString());
    }
}

TEST_F(RegistryStoreTest, ConcurrentWritersOfOneFolderKeepEachOthersChanges)
{
    // Two objects over one folder stand for two processes.
    Hive first(Root::CurrentUser, folder());
    Hive second(Root::CurrentUser, folder());
    first.setValue(kKey, QStringLiteral("Common"), Value::dword(0));
    first.setValue(kKey, QStringLiteral("Doomed"), Value::dword(0));
    first.flush();
    EXPECT_EQ(second.readDWord(kKey, QStringLiteral("Common")), 0u);

    // Both change, then both flush with no read in between: the second flush finds the
    // first one's file under the lock and applies its own changes on top.
    first.setValue(kKey, QStringLiteral("First"), Value::dword(1));
    // Queued against the state this object read last, which does not yet contain First.
    second.setValue(kKey, QStringLiteral("Second"), Value::dword(2));
    second.deleteValue(kKey, QStringLiteral("Doomed"));
    second.setValue(kKey + QStringLiteral("\\Sub"), QStringLiteral("Second"), Value::dword(2));
    first.flush();
    // Must merge and not overwrite: First has to survive, Doomed has to go, and Second and Sub are
    // added.
    second.flush();
    // The first, with nothing pending, picks up the second's file.
    EXPECT_EQ(first.readDWord(kKey, QStringLiteral("Second")), 2u);
    // Shows that deletions are merged too. Had the second hive only added its own values to the
    // file, Doomed would still be there.
    EXPECT_FALSE(first.value(kKey, QStringLiteral("Doomed")).has_value());

    // A read sees the object's own pending changes on top of what others wrote since.
    second.setValue(kKey, QStringLiteral("Pending"), Value::dword(3));
    first.setValue(kKey, QStringLiteral("Later"), Value::dword(4));
    first.flush();
    EXPECT_EQ(second.readDWord(kKey, QStringLiteral("Pending")), 3u);
    EXPECT_EQ(second.readDWord(kKey, QStringLiteral("Later")), 4u);
    second.flush();

    // The order shows how the merge works. Pending was set before Later, but Later reached the
    // file first and Pending was applied on top of it, so it comes last.
    Hive third(Root::CurrentUser, folder());
    EXPECT_EQ(third.valueNames(kKey),
              QStringList({QStringLiteral("Common"), QStringLiteral("First"), QStringLiteral("Second"),
                           QStringLiteral("Later"), QStringLiteral("Pending")}));
    EXPECT_EQ(third.readDWord(kKey + QStringLiteral("\\Sub"), QStringLiteral("Second")), 2u);
}

TEST_F(RegistryStoreTest, WritesReplaceTheFileAndKeepTheUsersPrivate)
{
    // Neither config nor brevan exists yet, so the flush has to create two levels, and both must
    // be open to the owner alone.
    const QString nested = folder() + QStringLiteral("/config/brevan");
    Hive hive(Root::CurrentUser, nested);
    hive.setValue(kKey, QStringLiteral("Secret"), Value::string(QStringLiteral("x")));
    hive.flush();
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(nested).constData(), &st), 0);
    // The mask leaves the permission bits and drops the file type that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(folder() + QStringLiteral("/config")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(hive.filePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Kept to tell a replaced file from one rewritten in place, which would keep its inode number.
    const ino_t before = st.st_ino;

    // A temporary file left by a writer that died is replaced.
    ASSERT_TRUE(WriteAll(nested + QStringLiteral("/HKEY_CURRENT_USER.reg.tmp"), "garbage"));
    // The new data makes this flush a real write, which has to get past the leftover temporary
    // file just created.
    hive.setValue(kKey, QStringLiteral("Secret"), Value::string(QStringLiteral("y")));
    hive.flush();
    ASSERT_EQ(::stat(QFile::encodeName(hive.filePath()).constData(), &st), 0);
    EXPECT_NE(st.st_ino, before); // replaced by rename, never rewritten in place
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The rename uses up the temporary file, so none may remain after a successful flush.
    EXPECT_FALSE(QFileInfo::exists(nested + QStringLiteral("/HKEY_CURRENT_USER.reg.tmp")));
    EXPECT_EQ(Hive(Root::CurrentUser, nested).readString(kKey, QStringLiteral("Secret")), QStringLiteral("y"));
}

TEST_F(RegistryStoreTest, UnchangedContentIsNotRewritten)
{
    Hive hive(Root::CurrentUser, folder());
    hive.setValue(kKey, QStringLiteral("v"), Value::dword(1));
    hive.flush();
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(hivePath()).constData(), &st), 0);
    const ino_t before = st.st_ino;
    // Sets the value that is already in the file, which gives flush() a change to handle but no
    // difference to write.
    hive.setValue(kKey, QStringLiteral("v"), Value::dword(1));
    hive.flush();
    ASSERT_EQ(::stat(QFile::encodeName(hivePath()).constData(), &st), 0);
    // The same inode means no replacement took place. The pending state must be cleared all the
    // same.
    EXPECT_EQ(st.st_ino, before);
    EXPECT_FALSE(hive.hasPendingChanges());
}

TEST_F(RegistryStoreTest, HiveFolderFollowsTheEnvironment)
{
    // hive() returns a process-wide object for a root, unlike the Hive objects the other tests
    // construct themselves.
    Hive& first = hive(Root::CurrentUser);
    EXPECT_EQ(first.folder(), QDir::cleanPath(folder()));
    // The override applies to these roots alike: their files share one folder and differ by name.
    EXPECT_EQ(hiveFolder(Root::LocalMachine), QDir::cleanPath(folder()));
    EXPECT_EQ(hiveFolder(Root::ClassesRoot), QDir::cleanPath(folder()));
    EXPECT_EQ(&hive(Root::CurrentUser), &first);
    EXPECT_NE(&hive(Root::LocalMachine), &first);
    {
        // Redirects hive() to a second folder until the block ends. Afterwards the same object as
        // before must come back, so hive objects are kept per folder and a held reference such as
        // first stays valid.
        testsupport::ScopedRegistryDir other;
        EXPECT_NE(&hive(Root::CurrentUser), &first);
        EXPECT_EQ(hive(Root::CurrentUser).folder(), QDir::cleanPath(other.path()));
    }
    EXPECT_EQ(&hive(Root::CurrentUser), &first);

    // Without the override: the user's hive in the XDG configuration folder, the
    // machine's in the build tree (the test program is not installed).
    const QByteArray savedDir = qgetenv("FOTARIUM_REGISTRY_DIR");
    // Recorded separately because qgetenv() returns an empty array both for an unset variable and
    // for an empty one, and the two must be restored differently.
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qunsetenv("FOTARIUM_REGISTRY_DIR");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder() + QStringLiteral("/xdg")));
    const QString user = hiveFolder(Root::CurrentUser);
    // A relative path does not count as a configuration folder, so the lookup falls back to
    // .config in the home folder.
    qputenv("XDG_CONFIG_HOME", "relative/is/ignored");
    const QString fallback = hiveFolder(Root::CurrentUser);
    const QString machine = hiveFolder(Root::LocalMachine);
    const QString classes = hiveFolder(Root::ClassesRoot);
    // The environment is put back before the first check on the results. The folders were stored
    // as strings, so the expectations below do not depend on it.
    qputenv("FOTARIUM_REGISTRY_DIR", savedDir);
    if (hadConfig)
        qputenv("XDG_CONFIG_HOME", savedConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");

    EXPECT_EQ(user, QDir::cleanPath(folder() + QStringLiteral("/xdg/brevan")));
    EXPECT_EQ(fallback, QDir::cleanPath(QDir::homePath() + QStringLiteral("/.config/brevan")));
    EXPECT_EQ(machine, QDir::cleanPath(platform::buildinfo::RegistryDir()));
    // ClassesRoot belongs to the machine's hives, not to the user's.
    EXPECT_EQ(classes, machine);
}

TEST_F(RegistryStoreTest, FileLinesAllHaveAKnownForm)
{
    Hive hive(Root::ClassesRoot, folder());
    const QString clsid = QStringLiteral("CLSID\\{0A1B2C3D-0000-4000-8000-00AA00BB00CC}");
    hive.setValue(clsid, QString(), Value::string(QStringLiteral("Kartiva Map Control")));
    hive.setValue(clsid + QStringLiteral("\\InprocServer32"), QString(),
                  Value::string(QStringLiteral("/usr/lib/fotarium/libkartivamap.so")));
    hive.setValue(clsid + QStringLiteral("\\InprocServer32"), QStringLiteral("ThreadingModel"),
                  Value::string(QStringLiteral("Apartment")));
    // Adds the type table so that plain, escaped, hex, wrapped and empty data all occur in the
    // file being checked.
    for (const TypedCase& c : TypedCases())
        hive.setValue(QStringLiteral("Kartiva.Test"), QString::fromUtf8(c.name), c.value);
    hive.flush();

    // The alternatives are the version line, a section header, an empty line, a value line and an
    // indented continuation line. The hex part may be empty, as for NoBytes, and a trailing comma
    // and backslash mark a wrapped line. The pattern is anchored at both ends, so extra text on a
    // line fails.
    const QRegularExpression known(QStringLiteral(
        R"(^(Windows Registry Editor Version 5\.00|\[HKEY_CLASSES_ROOT(\\[^\\\]]+)*\]|)"
        R"((@|"([^"\\]|\\.)*")=("([^"\\]|\\.)*"|dword:[0-9a-f]{8}|hex(\([0-9a-f]+\))?:([0-9a-f]{2},)*([0-9a-f]{2}(,\\)?)?)|)"
        R"(  ([0-9a-f]{2},)*[0-9a-f]{2}(,\\)?|)$)"));
    ASSERT_TRUE(known.isValid());
    const QStringList lines = QString::fromUtf8(ReadAll(hive.filePath())).split(u'\n');
    // Guards the loop: an empty file would split into a single empty line, which the pattern
    // accepts.
    ASSERT_GT(lines.size(), 10);
    for (const QString& line : lines)
        EXPECT_TRUE(known.match(line).hasMatch()) << line.toStdString();
    // Looks the key up in lower case in a new hive, so the lookup by class id works from the file
    // whatever the spelling.
    EXPECT_EQ(Hive(Root::ClassesRoot, folder()).readString(clsid + QStringLiteral("\\inprocserver32"), QString()),
              QStringLiteral("/usr/lib/fotarium/libkartivamap.so"));
}
