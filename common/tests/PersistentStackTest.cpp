#include "common/base/PersistentStack.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <typeinfo>

namespace {

// An undo-like entry: a name, a number and a payload of any size.
class TTestEntry : public TPersistObjectOf<TTestEntry> {
public:
    TTestEntry() = default;
    TTestEntry(QString name, int number, QByteArray payload)
        : Name(std::move(name)), Number(number), Payload(std::move(payload))
    {
    }

    void WriteData(TXWriter& Writer) override
    {
        if (FailWrite)
            throw EWriteError(QStringLiteral("disk full"));
        Writer.WriteWideString(Name);
        Writer.WriteInteger(int32_t(Number));
        Writer.WriteInteger(int32_t(Payload.size()));
        Writer.Write(Payload.constData(), Payload.size());
    }
    void Clear() override
    {
        ++ClearCount;
        Payload.clear();
    }
    void ReadData(TXReader& Reader) override
    {
        if (FailNextRead) {
            FailNextRead = false;
            Reader.ReadWideString();
            throw EReadError(QStringLiteral("Stream read error"));
        }
        Name = Reader.ReadWideString();
        Number = Reader.ReadInteger();
        const int32_t n = Reader.ReadInteger();
        Payload.resize(n);
        Reader.Read(Payload.data(), n);
    }

    QString Name;
    int Number = 0;
    QByteArray Payload;
    bool FailWrite = false;
    static inline int ClearCount = 0;
    static inline bool FailNextRead = false;
};

// A second class, to see that each entry comes back as its own class.
class TOtherEntry : public TPersistObjectOf<TOtherEntry> {
public:
    TOtherEntry() = default;
    explicit TOtherEntry(double value) : Value(value) {}
    void WriteData(TXWriter& Writer) override { Writer.WriteFloat(Value); }
    void Clear() override {}
    void ReadData(TXReader& Reader) override { Value = Reader.ReadFloat(); }
    double Value = 0;
};

struct Expected {
    bool other = false;
    QString name;
    int number = 0;
    QByteArray payload;
    double value = 0;
};

TPersistObject* Make(const Expected& e)
{
    if (e.other)
        return new TOtherEntry(e.value);
    return new TTestEntry(e.name, e.number, e.payload);
}

void ExpectEntry(const TPersistObject* entry, const Expected& e, const char* where)
{
    ASSERT_NE(entry, nullptr) << where;
    if (e.other) {
        const auto* o = dynamic_cast<const TOtherEntry*>(entry);
        ASSERT_NE(o, nullptr) << where;
        EXPECT_EQ(o->Value, e.value) << where;
        return;
    }
    const auto* t = dynamic_cast<const TTestEntry*>(entry);
    ASSERT_NE(t, nullptr) << where;
    EXPECT_EQ(t->Name, e.name) << where;
    EXPECT_EQ(t->Number, e.number) << where;
    EXPECT_EQ(t->Payload, e.payload) << where;
}

Expected Entry(int n, int size = 10)
{
    return Expected{false, QStringLiteral("entry %1").arg(n), n, QByteArray(size, char('a' + n % 26)), 0};
}

// Reads every swapped entry straight from the swap file and compares it with the model.
void ExpectSwapFile(TPersistObjectStack& stack, const std::vector<Expected>& swapped)
{
    const TIntegerList& positions = stack.Positions();
    ASSERT_EQ(positions.Count(), int(swapped.size()));
    TStream& stream = stack.Stream();
    const int64_t saved = stream.Position();
    for (int i = 0; i < positions.Count(); ++i) {
        if (i > 0) {
            EXPECT_LT(positions.GetValue(i - 1), positions.GetValue(i));
        }
        stream.SetPosition(positions.GetValue(i));
        const auto* cls = static_cast<const TPersistClass*>(positions.GetObject(i));
        std::unique_ptr<TPersistObject> entry(cls->CreateEmpty());
        {
            TXReader reader(stream);
            entry->ReadData(reader);
        }
        ExpectEntry(entry.get(), swapped[size_t(i)], "swap file");
        if (i + 1 < positions.Count())
            EXPECT_LE(stream.Position(), positions.GetValue(i + 1));
        else
            EXPECT_LE(stream.Position(), saved); // the last entry ends where writing goes on
    }
    stream.SetPosition(saved);
}

} // namespace

TEST(PersistentStack, PushPushPopReadsTheOlderEntryBack)
{
    TPersistObjectStack stack;
    EXPECT_EQ(stack.Count(), 0);
    auto* a = new TTestEntry(QStringLiteral("A"), 1, QByteArray("alpha"));
    EXPECT_EQ(stack.Push(a), a);
    EXPECT_EQ(stack.Current(), a);
    EXPECT_EQ(stack.Stream().Size(), 0);
    stack.Push(new TTestEntry(QStringLiteral("B"), 2, QByteArray("beta")));
    EXPECT_EQ(stack.Count(), 2);
    EXPECT_GT(stack.Stream().Size(), 0);
    stack.Pop();
    EXPECT_EQ(stack.Count(), 1);
    ExpectEntry(stack.Current(), Expected{false, QStringLiteral("A"), 1, QByteArray("alpha"), 0}, "after pop");
    EXPECT_NE(stack.Current(), nullptr);
    EXPECT_EQ(stack.Stream().Size(), 0);
    stack.Pop();
    EXPECT_EQ(stack.Count(), 0);
    EXPECT_EQ(stack.Current(), nullptr);
    stack.Pop(); // nothing to do
    EXPECT_EQ(stack.Count(), 0);
}

TEST(PersistentStack, MaximumDepth)
{
    TPersistObjectStack stack;
    stack.SetMaxCount(3);
    for (int i = 1; i <= 5; ++i)
        stack.Push(Make(Entry(i)));
    EXPECT_EQ(stack.Count(), 3);
    ExpectEntry(stack.Current(), Entry(5), "top");
    stack.Pop();
    ExpectEntry(stack.Current(), Entry(4), "first pop");
    stack.Pop();
    ExpectEntry(stack.Current(), Entry(3), "second pop");
    stack.Pop();
    EXPECT_EQ(stack.Count(), 0);

    // With one entry allowed every push writes the old top out and drops it again.
    TPersistObjectStack one;
    one.SetMaxCount(1);
    for (int i = 0; i < 5; ++i) {
        one.Push(Make(Entry(i)));
        EXPECT_EQ(one.Count(), 1);
        EXPECT_EQ(one.Stream().Size(), 0);
    }

    TPersistObjectStack unlimited;
    for (int i = 0; i < 10; ++i)
        unlimited.Push(Make(Entry(i)));
    unlimited.SetMaxCount(0);
    EXPECT_EQ(unlimited.Count(), 10);
    unlimited.SetMaxCount(4);
    EXPECT_EQ(unlimited.Count(), 4);
    ExpectSwapFile(unlimited, {Entry(6), Entry(7), Entry(8)});
}

TEST(PersistentStack, CompactsWhenMostOfTheFileIsDropped)
{
    TPersistObjectStack stack;
    stack.SetMaxCount(4);
    for (int i = 0; i < 7; ++i)
        stack.Push(Make(Entry(i, 100)));
    // Entries of equal size E: after pushing 7 the oldest live entry starts at 3E in a
    // file of 6E, which is not above half of it.
    const int64_t e = stack.Positions().GetValue(1) - stack.Positions().GetValue(0);
    EXPECT_EQ(stack.Positions().GetValue(0), 3 * e);
    EXPECT_EQ(stack.Stream().Size(), 6 * e);
    // The next push puts it at 4E of 7E: the live data moves to the front.
    stack.Push(Make(Entry(7, 100)));
    EXPECT_EQ(stack.Positions().GetValue(0), 0);
    EXPECT_EQ(stack.Positions().GetValue(2), 2 * e);
    EXPECT_EQ(stack.Stream().Position(), 3 * e);
    EXPECT_EQ(stack.Stream().Size(), 7 * e); // not truncated; the next push overwrites
    ExpectSwapFile(stack, {Entry(4, 100), Entry(5, 100), Entry(6, 100)});
    stack.Push(Make(Entry(8, 100)));
    ExpectSwapFile(stack, {Entry(5, 100), Entry(6, 100), Entry(7, 100)});
    for (int i = 7; i >= 5; --i) {
        stack.Pop();
        ExpectEntry(stack.Current(), Entry(i, 100), "after compaction");
    }
    EXPECT_EQ(stack.Count(), 1);
    EXPECT_EQ(stack.Stream().Size(), stack.Stream().Position());
}

TEST(PersistentStack, EachEntryComesBackAsItsOwnClass)
{
    TPersistObjectStack stack;
    stack.Push(new TOtherEntry(2.5));
    stack.Push(Make(Entry(1)));
    stack.Push(new TOtherEntry(-1e300));
    stack.Pop();
    EXPECT_EQ(typeid(*stack.Current()), typeid(TTestEntry));
    stack.Pop();
    EXPECT_EQ(typeid(*stack.Current()), typeid(TOtherEntry));
    EXPECT_EQ(static_cast<TOtherEntry*>(stack.Current())->Value, 2.5);
}

TEST(PersistentStack, FailuresLeaveTheStackAsItWas)
{
    TPersistObjectStack stack;
    stack.Push(Make(Entry(1)));
    stack.Push(Make(Entry(2)));
    auto* top = static_cast<TTestEntry*>(stack.Current());
    const int64_t size = stack.Stream().Size();
    const int64_t pos = stack.Stream().Position();

    // Writing the top out fails: nothing changes and the caller keeps the new entry.
    top->FailWrite = true;
    auto entry = std::make_unique<TTestEntry>(QStringLiteral("new"), 3, QByteArray("x"));
    EXPECT_THROW(stack.Push(entry.get()), EWriteError);
    EXPECT_EQ(stack.Current(), top);
    EXPECT_EQ(stack.Count(), 2);
    EXPECT_EQ(stack.Stream().Position(), pos);
    top->FailWrite = false;

    // Reading the older entry back fails: the top and the swapped entry stay.
    TTestEntry::FailNextRead = true;
    EXPECT_THROW(stack.Pop(), EReadError);
    EXPECT_EQ(stack.Current(), top);
    EXPECT_EQ(stack.Count(), 2);
    EXPECT_EQ(stack.Stream().Size(), size);
    EXPECT_EQ(stack.Stream().Position(), pos);
    ExpectSwapFile(stack, {Entry(1)});

    // Later operations work on the unchanged stack.
    stack.Push(entry.release());
    stack.Pop();
    ExpectEntry(stack.Current(), Entry(2), "after failures");
    stack.Pop();
    ExpectEntry(stack.Current(), Entry(1), "after failures");
}

TEST(PersistentStack, ThousandMixedCyclesAgainstAModel)
{
    QRandomGenerator rng(20260421);
    TPersistObjectStack stack;
    stack.SetMaxCount(40);
    std::vector<Expected> model; // bottom first; back() is the current entry
    int serial = 0;
    for (int cycle = 0; cycle < 1000; ++cycle) {
        // Pushes outweigh pops a little, so the depth limit and compaction both happen.
        const int pushes = rng.bounded(1, 6);
        for (int i = 0; i < pushes; ++i) {
            Expected e;
            if (rng.bounded(4) == 0) {
                e.other = true;
                e.value = rng.generateDouble() * 1e6;
            } else {
                // Sizes around the reader's and writer's 1024-byte buffer and well beyond it.
                const int sizes[] = {0, 1, 1000, 1023, 1024, 1025, 3000, 20000};
                e = Entry(++serial, sizes[rng.bounded(8)] + int(rng.bounded(3)));
            }
            stack.Push(Make(e));
            model.push_back(e);
            if (model.size() > 40)
                model.erase(model.begin());
        }
        const int pops = rng.bounded(0, 5);
        for (int i = 0; i < pops && !model.empty(); ++i) {
            stack.Pop();
            model.pop_back();
        }
        ASSERT_EQ(stack.Count(), int(model.size())) << cycle;
        if (model.empty()) {
            EXPECT_EQ(stack.Current(), nullptr);
            continue;
        }
        ExpectEntry(stack.Current(), model.back(), "current");
        if (cycle % 25 == 0 || cycle == 999)
            ExpectSwapFile(stack, std::vector<Expected>(model.begin(), model.end() - 1));
        // Only the top lives in memory; the file never holds more than the live entries
        // plus the stale part that waits for compaction.
        ASSERT_LE(stack.Stream().Size(), int64_t(3) * 40 * 20100) << cycle;
    }
    while (!model.empty()) {
        ExpectEntry(stack.Current(), model.back(), "draining");
        stack.Pop();
        model.pop_back();
    }
    EXPECT_EQ(stack.Count(), 0);
    // The next push finds nothing swapped out and empties the file.
    stack.Push(Make(Entry(0)));
    EXPECT_EQ(stack.Stream().Size(), 0);
}
