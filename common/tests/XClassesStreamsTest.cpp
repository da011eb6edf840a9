/*
 * Checks seeking, resizing, reading and writing on the memory, temporary-file and byte-array
 * streams, and on the adapters that present a stream as a COM IStream. The tests follow one stream
 * through a chain of calls, so each expected size and position depends on the calls before it.
 * Offsets beyond 4 GiB, ranges longer than one copy block and reads at the very end get cases of
 * their own.
 */
#include "common/base/XClasses.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <functional>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

TEST(Streams, MemoryAndTemporaryStreams)
{
    TTempStream temp;
    TMemoryStream memory;
    // Both kinds must behave alike through the base class, so one sequence runs on each. The later
    // checks on the file handle rely on temp still being open after the loop.
    for (TStream* s : {static_cast<TStream*>(&temp), static_cast<TStream*>(&memory)}) {
        s->WriteBuffer("hello world", 11);
        EXPECT_EQ(s->Size(), 11);
        s->SetPosition(6);
        char buf[5];
        s->ReadBuffer(buf, 5);
        EXPECT_EQ(QByteArray(buf, 5), "world");
        EXPECT_THROW(s->ReadBuffer(buf, 1), EReadError);
        s->SetSize(5);
        EXPECT_EQ(s->Size(), 5);
        // The position was 11 after the reads; cutting the stream to 5 bytes pulls it back to the
        // new end.
        EXPECT_EQ(s->Position(), 5);
        EXPECT_EQ(s->Seek(-2, TSeekOrigin::soEnd), 3);
    }

    // The temporary file is private: mode 0600 in a folder only the user may enter, and
    // it has no name left once created.
    struct stat st;
    // The file has no directory entry any more, so its mode and link count can only be read
    // through the open handle.
    ASSERT_EQ(::fstat(temp.Handle(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_FALSE(QFileInfo::exists(temp.FileName()));
    const QString folder = QFileInfo(temp.FileName()).absolutePath();
    // lstat does not follow links, so a symbolic link in place of the folder would fail the
    // directory check.
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_TRUE(QFileInfo(temp.FileName()).fileName().startsWith(u"kor"));
}

TEST(Streams, DeleteStreamRange)
{
    QByteArray bytes;
    for (int i = 0; i < 25; ++i)
        bytes.append(char('a' + i));
    TMemoryStream s(bytes);
    // The 15 bytes behind the range move to the front, but the size stays 25. The position, 25 -
    // 10 = 15, marks where the valid data now ends; a caller that wants a shorter stream has to
    // set the size itself. The bytes from 15 on keep their old content.
    DeleteStreamRange(s, 0, 10);
    EXPECT_EQ(s.Size(), 25);
    EXPECT_EQ(s.Position(), 15);
    EXPECT_EQ(s.Memory().left(15), bytes.mid(10));
    EXPECT_EQ(s.Memory().mid(15), bytes.mid(15));

    TMemoryStream unchanged(bytes);
    // A start at the end, a negative start and an empty range each leave the stream as it was.
    DeleteStreamRange(unchanged, 25, 3);
    DeleteStreamRange(unchanged, -1, 3);
    DeleteStreamRange(unchanged, 3, 0);
    EXPECT_EQ(unchanged.Memory(), bytes);

    // More than one block of 65535 bytes.
    QByteArray big(200000, Qt::Uninitialized);
    // The pattern repeats every 251 bytes, which divides neither the block size nor the 3000
    // deleted bytes, so data moved by a wrong amount does not match by chance. The 196000 bytes to
    // move take two full blocks and a partial one.
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 % 251);
    TMemoryStream b(big);
    DeleteStreamRange(b, 1000, 3000);
    EXPECT_EQ(b.Memory().left(1000), big.left(1000));
    EXPECT_EQ(b.Memory().mid(1000, big.size() - 4000), big.mid(4000));
}

TEST(Streams, PositionsBeyondFourGigabytes)
{
    // A sparse temporary file: offsets and sizes past 2^32 must not wrap.
    TTempStream s;
    // 5 GiB; an offset cut to 32 bits would land at 1 GiB instead. The range lies close to the
    // end, so only 90 bytes have to be moved.
    const int64_t base = (int64_t(5) << 30);
    s.SetSize(base + 100);
    s.SetPosition(base + 10);
    s.WriteBuffer("0123456789", 10);
    DeleteStreamRange(s, base, 10);
    EXPECT_EQ(s.Size(), base + 100);
    EXPECT_EQ(s.Position(), base + 90);
    s.SetPosition(base);
    char buf[10];
    s.ReadBuffer(buf, 10);
    EXPECT_EQ(QByteArray(buf, 10), "0123456789");
}

TEST(StreamAdapter, SeekAndSetSizeGrowTheStream)
{
    auto* stream = new TMemoryStream(QByteArray("abc"));
    // The adapter owns the stream and frees it, so the raw pointer may be used only while the
    // adapter is alive.
    ComPtr<IStream> adapter = new TXStreamAdapter(stream, TStreamOwnership::soOwned);
    uint64_t pos = 0;
    // The stream has 3 bytes, so 100 past the end is 103. The adapter enlarges the stream to that
    // size and the new bytes are zero.
    EXPECT_EQ(adapter->Seek(100, STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(pos, 103u);
    EXPECT_EQ(stream->Size(), 103);
    EXPECT_EQ(stream->Memory().mid(3), QByteArray(100, '\0'));
    EXPECT_EQ(stream->Position(), 103);

    EXPECT_EQ(adapter->Seek(0, 7, nullptr), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(adapter->SetSize(5000), S_OK);
    EXPECT_EQ(stream->Size(), 5000);
    EXPECT_EQ(stream->Position(), 103); // kept
    EXPECT_EQ(adapter->SetSize(2), S_OK);
    EXPECT_EQ(stream->Memory(), "ab");

    ULONG n = 0;
    EXPECT_EQ(adapter->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(adapter->Write("xyz", 3, &n), S_OK);
    EXPECT_EQ(n, 3u);
    char buf[4] = {};
    adapter->Seek(1, STREAM_SEEK_SET, nullptr);
    // Only 2 of the 4 requested bytes exist behind position 1. A short read still returns S_OK, so
    // callers must look at the count.
    EXPECT_EQ(adapter->Read(buf, 4, &n), S_OK);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(QByteArray(buf, 2), "yz");

    // Stat: type, size, lock kind and the current local time in all three times.
    EXPECT_EQ(adapter->Stat(nullptr, STATFLAG_DEFAULT), S_OK);
    STATSTG stat;
    // Filled beforehand to prove that Stat clears the name rather than leaving it untouched.
    stat.pwcsName = QStringLiteral("stale");
    ASSERT_EQ(adapter->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.type, STGTY_STREAM);
    EXPECT_EQ(stat.cbSize, 3u);
    EXPECT_EQ(stat.grfLocksSupported, LOCKTYPE_WRITE);
    EXPECT_TRUE(stat.pwcsName.isEmpty());
    const QDateTime now = QDateTime::currentDateTime();
    // Builds a day number counted from 30 December 1899, with the time of day as its fraction.
    // File times count 100 ns units, so the tolerance of 5 * 1e7 below is five seconds.
    const double local = QDate(1899, 12, 30).daysTo(now.date()) + now.time().msecsSinceStartOfDay() / 86400000.0;
    EXPECT_NEAR(double(stat.mtime), double(FileTimeFromDateTime(local)), 5 * 1e7);
    EXPECT_EQ(stat.ctime, stat.mtime);
    EXPECT_EQ(stat.atime, stat.mtime);

    // The plain adapter moves past the end without growing the stream.
    TMemoryStream plainStream(QByteArray("abc"));
    ComPtr<IStream> plain = new TStreamAdapter(&plainStream);
    EXPECT_EQ(plain->Seek(10, STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(plainStream.Size(), 3);
}

TEST(StreamAdapter, FileTimeFromDateTime)
{
    EXPECT_EQ(FileTimeFromDateTime(0), 94353120000000000ull);
    // File times start on 1 January 1601, 109205 days before day 0. At 864000000000 units a day
    // this gives the value for day 0, and half a day adds 432000000000.
    EXPECT_EQ(FileTimeFromDateTime(-109205), 0ull);
    EXPECT_EQ(FileTimeFromDateTime(0.5), 94353120000000000ull + 432000000000ull);
}


TEST(Streams, ByteArrayStreamReadsLittleEndianAndStopsAtItsEnd)
{
    // The pieces are 2, 2, 4, 4, 8 and 1 bytes long, one for each typed read below. After the
    // double, 20 of the 21 bytes are consumed.
    TByteArrayStream s(QByteArray::fromHex("3412" "feff" "78563412" "0000c03f" "000000000000f83f" "aa"));
    EXPECT_EQ(s.ReadUInt16(), 0x1234);
    EXPECT_EQ(s.ReadInt16(), -2);
    EXPECT_EQ(s.ReadUInt32(), 0x12345678u);
    EXPECT_EQ(s.ReadSingle(), 1.5f);
    EXPECT_EQ(s.ReadDouble(), 1.5);
    EXPECT_EQ(s.Remaining(), 1);
    // Exactly the rest is allowed; one byte more is not, and nothing is consumed.
    EXPECT_EQ(testsupport::ErrorOf([&] { s.ReadUInt16(); }), "Stream end reached prematurely.");
    EXPECT_EQ(s.Position(), 20);
    EXPECT_EQ(testsupport::ErrorOf([&] { s.Skip(2); }), "Stream end reached prematurely.");
    EXPECT_EQ(s.ReadByte(), 0xaa);
    char b;
    // Asking for zero bytes at the end is not an error, unlike ReadByte on the next line.
    EXPECT_EQ(s.Read(&b, 0), 0);
    EXPECT_EQ(testsupport::ErrorOf([&] { s.ReadByte(); }), "Stream end reached prematurely.");
}

TEST(Streams, ByteArrayStreamSeeksInsideItsBoundsAndIsReadOnly)
{
    TByteArrayStream s(QByteArray("abcdef"));
    struct Case {
        int64_t start, offset;
        TSeekOrigin origin;
        int64_t position;
        bool fails;
    } cases[] = {
        {0, 4, TSeekOrigin::soBeginning, 4, false},
        {2, 3, TSeekOrigin::soCurrent, 5, false},
        {0, 2, TSeekOrigin::soEnd, 4, false}, // from the end backwards
        {0, 0, TSeekOrigin::soEnd, 6, false},
        {0, 7, TSeekOrigin::soBeginning, 6, true},
        {3, -5, TSeekOrigin::soCurrent, 0, true},
        {0, -1, TSeekOrigin::soEnd, 6, true},
    };
    // A failing seek still moves the position to the nearest bound before it raises. From 3, an
    // offset of -5 ends at 0; from the end, an offset of -1 would mean 7 and ends at 6.
    for (const Case& c : cases) {
        s.SetPosition(c.start);
        const QString message = testsupport::ErrorOf([&] { s.Seek(c.offset, c.origin); });
        EXPECT_EQ(message, c.fails ? "Array boundaries exceeded." : "") << c.offset;
        EXPECT_EQ(s.Position(), c.position) << c.offset;
    }
    EXPECT_EQ(testsupport::ErrorOf([&] { s.WriteBuffer("x", 1); }), "Internal: Not implemented.");
    EXPECT_EQ(testsupport::ErrorOf([&] { s.SetSize(1); }), "Internal: Not implemented.");
    EXPECT_EQ(s.Size(), 6);
}
