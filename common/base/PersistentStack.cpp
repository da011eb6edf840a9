/*
 * Keeps the current object in memory and writes each former top to the end of a stream, from which
 * Pop rebuilds it. positions_ holds the start offset and class identity of the written entries,
 * oldest first, and must match the stream, whose position is where the next entry goes. Trim drops
 * the oldest entries above the limit and reclaims their space.
 */
#include "common/base/PersistentStack.h"

TPersistObjectStack::TPersistObjectStack() = default;

TPersistObjectStack::~TPersistObjectStack() = default;

TPersistObject* TPersistObjectStack::Push(TPersistObject* Entry)
{
    if (current_) {
        const int64_t pos = stream_.Position();
        // PersistClassOf hands out a static object, so positions_ must not own its objects.
        const int index = positions_.AddObject(pos, const_cast<TPersistClass*>(&current_->ClassType()));
        try {
            TXWriter writer(stream_, 1024);
            current_->WriteData(writer);
            writer.FlushBuffer();
        } catch (...) {
            positions_.Delete(index);
            stream_.SetPosition(pos);
            throw;
        }
        current_->Clear();
        current_.reset();
    }
    current_.reset(Entry);
    Trim();
    return Entry;
}

void TPersistObjectStack::Pop()
{
    if (positions_.Count() == 0) {
        current_.reset();
        return;
    }
    const int last = positions_.Count() - 1;
    const int64_t pos = positions_.GetValue(last);
    const auto* cls = static_cast<const TPersistClass*>(positions_.GetObject(last));
    const int64_t end = stream_.Position();
    // The entry is read into a new object first, so a failure leaves the stack untouched.
    std::unique_ptr<TPersistObject> restored;
    try {
        stream_.SetPosition(pos);
        restored.reset(cls->CreateEmpty());
        TXReader reader(stream_, 1024);
        restored->ReadData(reader);
    } catch (...) {
        stream_.SetPosition(end);
        throw;
    }
    // The popped entry was the last one written, so cutting at its start removes only its bytes.
    stream_.SetPosition(pos);
    stream_.SetSize(pos);
    positions_.Delete(last);
    current_ = std::move(restored);
}

void TPersistObjectStack::SetMaxCount(int N)
{
    if (N == maxCount_)
        return;
    maxCount_ = N;
    Trim();
}

void TPersistObjectStack::Trim()
{
    if (maxCount_ > 0) {
        while (Count() > maxCount_ && positions_.Count() > 0)
            positions_.Delete(0);
    }
    if (positions_.Count() == 0) {
        stream_.SetPosition(0);
        stream_.SetSize(0);
        return;
    }
    const int64_t first = positions_.GetValue(0);
    // With 1000 bytes and a first entry at 600, the live 400 bytes move to 0, an entry at 800
    // becomes 200, and writing goes on at 400.
    if (first > stream_.Size() / 2) {
        // Compact: the live data moves to the front; writing goes on at its end.
        const int64_t end = stream_.Position();
        DeleteStreamRange(stream_, 0, first);
        for (int i = 0; i < positions_.Count(); ++i)
            positions_.SetValue(i, positions_.GetValue(i) - first);
        stream_.SetPosition(end - first);
    }
}
