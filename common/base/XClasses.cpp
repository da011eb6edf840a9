/*
 * Implements lists, streams and a tagged binary format. The list classes check their indexes, and
 * several add binary search, duplicate rules and change events. TStream's buffer methods turn the
 * partial transfers of the concrete streams into whole ones, and the adapters present a stream
 * through COM result codes. TXWriter and TXReader buffer on top of a stream: a value is a tag byte
 * followed by its payload, so what a Write method emits has to match the tags its Read method
 * accepts. The writer must be flushed or destroyed before its stream is used elsewhere, and the
 * reader gives unread bytes back when destroyed.
 */
#include "common/base/XClasses.h"

#include "common/base/XFileHelpers.h"
#include "common/base/XTextHelpers.h"

#include <QDateTime>
#include <QFile>
#include <QMutexLocker>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

const char* const SIndexOutOfBounds = "Index out of bounds (%d)";
const char* const SInsertIntoSortedList = "Insert into sorted lists not allowed.";
const char* const SValueAlreadyExists = "Value already exists in the list.";
const char* const SDuplicatesNotAllowed = "String list does not allow duplicates";

namespace {

[[noreturn]] void RaisePlain(const char* message)
{
    throw EListError(QString::fromLatin1(message));
}

} // namespace

// ---------------------------------------------------------------------------------------
// TXObjectList

void TXObjectList::Notify(void* item, TListNotification action)
{
    TObjectList::Notify(item, action);
    DoChange();
}

void TXObjectList::DoChange()
{
    if (OnChange)
        OnChange(this);
}

// ---------------------------------------------------------------------------------------
// TSortableList

TSortableList::~TSortableList()
{
    Clear();
}

int TSortableList::Compare(void* item1, void* item2) const
{
    if (OnCompare) {
        // A handler that leaves result alone reports the items as equal.
        int result = 0;
        OnCompare(const_cast<TSortableList*>(this), item1, item2, result);
        return result;
    }
    // Without a comparison the pointer values order the items, as signed 32-bit numbers.
    const auto a = int32_t(reinterpret_cast<intptr_t>(item1));
    const auto b = int32_t(reinterpret_cast<intptr_t>(item2));
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Binary search for the first position whose item is not less than the given one; on a miss, index
// is where the item belongs. In 10, 20, 30 a search for 25 passes 20, stops before 30 and gives
// index 2. The items must already be in Compare order.
bool TSortableList::Find(void* item, int& index) const
{
    int l = 0;
    int h = count_ - 1;
    bool found = false;
    while (l <= h) {
        const int i = int((unsigned(l) + unsigned(h)) >> 1);
        const int c = Compare(items_[std::size_t(i)], item);
        if (c < 0) {
            l = i + 1;
        } else {
            h = i - 1;
            if (c == 0) {
                found = true;
                // With dupAccept the search goes on to the left, so 7 in 5, 7, 7, 9 is found at
                // index 1. Otherwise one match is enough, and l = i ends the loop because h is
                // already i - 1.
                if (duplicates_ != TDuplicates::dupAccept)
                    l = i;
            }
        }
    }
    index = l;
    return found;
}

int TSortableList::Add(void* item)
{
    // An unsorted list appends. A sorted one takes the index from Find, which sets it on a miss as
    // well; with dupAccept the new item goes before its equals.
    int index = count_;
    if (sorted_ && Find(item, index)) {
        switch (duplicates_) {
        case TDuplicates::dupIgnore:
            return index;
        case TDuplicates::dupError:
            RaisePlain(SDuplicatesNotAllowed);
        case TDuplicates::dupAccept:
            break;
        }
    }
    InsertAt(index, item);
    return index;
}

void TSortableList::Grow()
{
    SetCapacity(Capacity() + ListGrowDelta(Capacity()));
}

void TSortableList::InsertAt(int index, void* item)
{
    // items_ is as long as the capacity, and count_ says how much of it is in use; there must be a
    // spare slot before the tail moves up by one.
    if (count_ == Capacity())
        Grow();
    std::move_backward(items_.begin() + index, items_.begin() + count_, items_.begin() + count_ + 1);
    items_[std::size_t(index)] = item;
    ++count_;
}

void TSortableList::Delete(int index)
{
    if (index < 0 || index >= count_)
        RaiseListError(SListIndexError, index);
    --count_;
    // With four items and index 1, count_ is now 3 and slots 2 and 3 move to 1 and 2. Slot 3 is
    // then cleared, so slots past count_ stay null.
    std::move(items_.begin() + index + 1, items_.begin() + count_ + 1, items_.begin() + index);
    items_[std::size_t(count_)] = nullptr;
}

void TSortableList::Clear()
{
    // Only the pointers are dropped; the items themselves are not freed.
    count_ = 0;
    items_.clear();
    items_.shrink_to_fit();
}

int TSortableList::IndexOf(void* item) const
{
    if (sorted_) {
        // Sorted lists match by Compare, so the index may belong to a different pointer that
        // compares equal; unsorted lists match the pointer itself.
        int index = -1;
        return Find(item, index) ? index : -1;
    }
    for (int i = 0; i < count_; ++i)
        if (items_[std::size_t(i)] == item)
            return i;
    return -1;
}

// Partitions around a middle item, recurses into the left part and loops on the right one. With 3,
// 1, 2 the pivot 1 swaps with 3, giving 1, 3, 2; the next round sorts 3, 2. Compare must be
// consistent, since the inner scans stop only at an item that does not order before or after the
// pivot. Equal items may change their relative order.
void TSortableList::QuickSort(int l, int r)
{
    int i;
    do {
        i = l;
        int j = r;
        // The pivot is the item pointer, not its index, so swaps do not affect it.
        void* pivot = items_[std::size_t((l + r) >> 1)];
        do {
            while (Compare(items_[std::size_t(i)], pivot) < 0)
                ++i;
            while (Compare(items_[std::size_t(j)], pivot) > 0)
                --j;
            if (i <= j) {
                std::swap(items_[std::size_t(i)], items_[std::size_t(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (l < j)
            QuickSort(l, j);
        l = i;
    } while (i < r);
}

void TSortableList::Sort()
{
    if (count_ > 1)
        QuickSort(0, count_ - 1);
}

void* TSortableList::Get(int index) const
{
    if (index < 0 || index >= count_)
        RaiseListError(SListIndexError, index);
    return items_[std::size_t(index)];
}

void TSortableList::SetCapacity(int newCapacity)
{
    if (newCapacity < count_ || newCapacity > MaxListSize)
        RaiseListError(SListCapacityError, newCapacity);
    if (newCapacity != Capacity())
        items_.resize(std::size_t(newCapacity), nullptr);
}

void TSortableList::SetCount(int newCount)
{
    if (newCount < 0 || newCount > MaxListSize)
        RaiseListError(SListCountError, newCount);
    if (newCount > Capacity())
        SetCapacity(newCount);
    if (newCount > count_)
        std::fill(items_.begin() + count_, items_.begin() + newCount, nullptr);
    else
        std::fill(items_.begin() + newCount, items_.begin() + count_, nullptr);
    count_ = newCount;
}

void TSortableList::SetSorted(bool value)
{
    if (value == sorted_)
        return;
    // Items are put in order before the flag is set, because Find and Add rely on the order as
    // soon as sorted_ is true. Clearing the flag keeps the present order.
    if (value)
        Sort();
    sorted_ = value;
}

// ---------------------------------------------------------------------------------------
// TXInterfaceList

TXInterfaceList::~TXInterfaceList()
{
    // The handler is removed first so that Clear does not call it during destruction, and
    // destroying_ is set last because Clear returns at once when it is set.
    OnChange = nullptr;
    Clear();
    destroying_ = true;
}

void TXInterfaceList::DoChange()
{
    if (OnChange)
        OnChange(this);
}

void TXInterfaceList::CheckIndex(int index) const
{
    if (index < 0 || index >= int(interfaces_.size()))
        RaiseListError(SListIndexError, index);
}

ComPtr<IUnknown> TXInterfaceList::Get(int Index)
{
    QMutexLocker guard(&lock_);
    CheckIndex(Index);
    // The ComPtr is made under the lock, so no other thread can release the entry between reading
    // it and wrapping it.
    return ComPtr<IUnknown>(interfaces_[std::size_t(Index)]);
}

int TXInterfaceList::GetCapacity()
{
    QMutexLocker guard(&lock_);
    return capacity_;
}

int TXInterfaceList::GetCount()
{
    QMutexLocker guard(&lock_);
    return int(interfaces_.size());
}

void TXInterfaceList::Put(int Index, IUnknown* Item)
{
    IUnknown* old = nullptr;
    {
        QMutexLocker guard(&lock_);
        CheckIndex(Index);
        // The new reference is taken before the old one is given up, so storing the same pointer
        // again cannot free the object in between.
        if (Item)
            Item->AddRef();
        old = interfaces_[std::size_t(Index)];
        interfaces_[std::size_t(Index)] = Item;
    }
    // Release may run the object's destructor, which could call back into this list, so it runs
    // outside the locked block. The change handler is called outside it for the same reason.
    if (old)
        old->Release();
    DoChange();
}

void TXInterfaceList::SetCapacity(int NewCapacity)
{
    QMutexLocker guard(&lock_);
    if (NewCapacity < int(interfaces_.size()) || NewCapacity > MaxListSize)
        RaiseListError(SListCapacityError, NewCapacity);
    capacity_ = NewCapacity;
    interfaces_.reserve(std::size_t(NewCapacity));
    data_.reserve(std::size_t(NewCapacity));
}

void TXInterfaceList::SetCount(int NewCount)
{
    std::vector<IUnknown*> dropped;
    {
        QMutexLocker guard(&lock_);
        if (NewCount < 0 || NewCount > MaxListSize)
            RaiseListError(SListCountError, NewCount);
        if (NewCount > capacity_)
            capacity_ = NewCount;
        // The pointers cut off are saved before the resize and released once the lock is gone.
        // data_ is resized along with interfaces_, since both share one index.
        if (NewCount < int(interfaces_.size()))
            dropped.assign(interfaces_.begin() + NewCount, interfaces_.end());
        interfaces_.resize(std::size_t(NewCount), nullptr);
        data_.resize(std::size_t(NewCount), nullptr);
    }
    for (IUnknown* p : dropped)
        if (p)
            p->Release();
}

void TXInterfaceList::Clear()
{
    if (destroying_)
        return;
    std::vector<IUnknown*> dropped;
    {
        QMutexLocker guard(&lock_);
        dropped.swap(interfaces_);
        data_.clear();
        capacity_ = 0;
    }
    for (IUnknown* p : dropped)
        if (p)
            p->Release();
    DoChange();
}

void TXInterfaceList::Delete(int Index)
{
    IUnknown* old = nullptr;
    {
        QMutexLocker guard(&lock_);
        CheckIndex(Index);
        old = interfaces_[std::size_t(Index)];
        interfaces_.erase(interfaces_.begin() + Index);
        data_.erase(data_.begin() + Index);
    }
    if (old)
        old->Release();
    DoChange();
}

void TXInterfaceList::Exchange(int Index1, int Index2)
{
    {
        QMutexLocker guard(&lock_);
        CheckIndex(Index1);
        CheckIndex(Index2);
        std::swap(interfaces_[std::size_t(Index1)], interfaces_[std::size_t(Index2)]);
        std::swap(data_[std::size_t(Index1)], data_[std::size_t(Index2)]);
    }
    DoChange();
}

ComPtr<IUnknown> TXInterfaceList::First()
{
    return Get(0);
}

int TXInterfaceList::IndexOf(IUnknown* Item)
{
    QMutexLocker guard(&lock_);
    for (std::size_t i = 0; i < interfaces_.size(); ++i)
        if (interfaces_[i] == Item)
            return int(i);
    return -1;
}

int TXInterfaceList::Add(IUnknown* Item)
{
    int index;
    {
        QMutexLocker guard(&lock_);
        index = int(interfaces_.size());
        if (index == capacity_)
            capacity_ += ListGrowDelta(capacity_);
        if (Item)
            Item->AddRef();
        interfaces_.push_back(Item);
        data_.push_back(nullptr);
    }
    DoChange();
    return index;
}

void TXInterfaceList::Insert(int Index, IUnknown* Item)
{
    {
        QMutexLocker guard(&lock_);
        if (Index < 0 || Index > int(interfaces_.size()))
            RaiseListError(SListIndexError, Index);
        if (int(interfaces_.size()) == capacity_)
            capacity_ += ListGrowDelta(capacity_);
        if (Item)
            Item->AddRef();
        interfaces_.insert(interfaces_.begin() + Index, Item);
        data_.insert(data_.begin() + Index, nullptr);
    }
    DoChange();
}

ComPtr<IUnknown> TXInterfaceList::Last()
{
    QMutexLocker guard(&lock_);
    return Get(int(interfaces_.size()) - 1);
}

int TXInterfaceList::Remove(IUnknown* Item)
{
    int index = -1;
    IUnknown* old = nullptr;
    {
        // Search and removal share one lock; IndexOf followed by Delete could remove another entry
        // if a thread changed the list between them. An item that is not found gives -1, and
        // OnChange is still called.
        QMutexLocker guard(&lock_);
        for (std::size_t i = 0; i < interfaces_.size(); ++i) {
            if (interfaces_[i] == Item) {
                index = int(i);
                break;
            }
        }
        if (index >= 0) {
            old = interfaces_[std::size_t(index)];
            interfaces_.erase(interfaces_.begin() + index);
            data_.erase(data_.begin() + index);
        }
    }
    if (old)
        old->Release();
    DoChange();
    return index;
}

// Hands out the vector with the lock still held. The caller must call Unlock, and must not use the
// reference after that.
const std::vector<IUnknown*>& TXInterfaceList::Lock()
{
    lock_.lock();
    return interfaces_;
}

void TXInterfaceList::Unlock()
{
    lock_.unlock();
}

void* TXInterfaceList::GetData(int Index)
{
    QMutexLocker guard(&lock_);
    if (Index < 0 || Index >= int(data_.size()))
        RaiseListError(SListIndexError, Index);
    return data_[std::size_t(Index)];
}

void TXInterfaceList::SetData(int Index, void* Data)
{
    {
        QMutexLocker guard(&lock_);
        if (Index < 0 || Index >= int(data_.size()))
            RaiseListError(SListIndexError, Index);
        // The list stores this pointer as it is; Delete and Clear drop it without freeing
        // anything.
        data_[std::size_t(Index)] = Data;
    }
    DoChange();
}

// ---------------------------------------------------------------------------------------
// TXCriticalSection

void TXCriticalSection::Acquire()
{
    section_.lock();
    // lockCount_ changes only while the section is held, hence after lock here and before unlock
    // in Release.
    ++lockCount_;
}

void TXCriticalSection::Release()
{
    --lockCount_;
    section_.unlock();
}

// ---------------------------------------------------------------------------------------
// Streams

const char* const SReadError = "Stream read error";
const char* const SWriteError = "Stream write error";
const char* const SInvalidPropertyValue = "Invalid property value";
const char* const SFCreateErrorEx = "Cannot create file ''%s''. %s";
const char* const SFOpenErrorEx = "Cannot open file \"%s\". %s";

namespace {

[[noreturn]] void RaiseReadError()
{
    throw EReadError(QString::fromLatin1(SReadError));
}

[[noreturn]] void RaiseWriteError()
{
    throw EWriteError(QString::fromLatin1(SWriteError));
}

QString OsErrorText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

int64_t TStream::GetSize()
{
    // Found by seeking to the end and back, so the stream must be seekable. The old position is
    // restored, but a failing Seek can leave it moved.
    const int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

void TStream::ReadBuffer(void* Buffer, int64_t Count)
{
    auto* p = static_cast<char*>(Buffer);
    // Read may return fewer bytes than asked for, so this repeats until all have arrived. A return
    // of 0 means the data ended early and raises; the part of the buffer already filled stays
    // filled.
    while (Count > 0) {
        const int64_t n = Read(p, Count);
        if (n <= 0)
            RaiseReadError();
        p += n;
        Count -= n;
    }
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count)
{
    const auto* p = static_cast<const char*>(Buffer);
    while (Count > 0) {
        const int64_t n = Write(p, Count);
        if (n <= 0)
            RaiseWriteError();
        p += n;
        Count -= n;
    }
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count)
{
    // A count of 0 stands for the whole source from its start; a positive count copies from the
    // current position. With 150000 bytes the loop moves 65536, 65536 and 18928.
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.Size();
    }
    const int64_t total = Count;
    std::vector<char> buffer(size_t(std::min<int64_t>(Count, 65536)));
    while (Count > 0) {
        const int64_t n = std::min<int64_t>(Count, int64_t(buffer.size()));
        Source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        Count -= n;
    }
    return total;
}

int64_t THandleStream::Read(void* Buffer, int64_t Count)
{
    for (;;) {
        // A negative count becomes 0, because size_t would turn it into a huge one. A signal can
        // interrupt the call before data arrives; EINTR is therefore retried rather than raised.
        const ssize_t n = ::read(handle_, Buffer, size_t(std::max<int64_t>(Count, 0)));
        if (n >= 0)
            return n;
        if (errno != EINTR)
            throw EReadError(QString::fromLatin1(SReadError) + QStringLiteral(": ") + OsErrorText(errno));
    }
}

int64_t THandleStream::Write(const void* Buffer, int64_t Count)
{
    for (;;) {
        const ssize_t n = ::write(handle_, Buffer, size_t(std::max<int64_t>(Count, 0)));
        if (n >= 0)
            return n;
        if (errno != EINTR)
            throw EWriteError(QString::fromLatin1(SWriteError) + QStringLiteral(": ") + OsErrorText(errno));
    }
}

int64_t THandleStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    const int whence = Origin == TSeekOrigin::soBeginning ? SEEK_SET
                       : Origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                          : SEEK_END;
    const off_t pos = ::lseek(handle_, off_t(Offset), whence);
    if (pos < 0)
        throw EStreamError(FormatMessage(QStringLiteral("Stream seek error: %s"), {OsErrorText(errno)}));
    return int64_t(pos);
}

int64_t THandleStream::GetSize()
{
    struct stat st;
    // fstat leaves the file position alone; the seeking version is the fallback.
    if (::fstat(handle_, &st) != 0)
        return TStream::GetSize();
    return int64_t(st.st_size);
}

void THandleStream::SetSize(int64_t NewSize)
{
    const int64_t pos = Position();
    if (::ftruncate(handle_, off_t(NewSize)) != 0)
        throw EWriteError(QString::fromLatin1(SWriteError) + QStringLiteral(": ") + OsErrorText(errno));
    // ftruncate does not move the file position, which could now lie past the end, where the next
    // write would leave a gap of zeros.
    if (pos > NewSize)
        Seek(NewSize, TSeekOrigin::soBeginning);
}

TFileStream::TFileStream(const QString& FileName, uint16_t Mode) : THandleStream(-1), fileName_(FileName)
{
    const QByteArray name = QFile::encodeName(FileName);
    // fmCreate is compared as a whole value before the low two bits are read as the access mode.
    // Creating empties an existing file.
    if (Mode == fmCreate) {
        handle_ = ::open(name.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (handle_ < 0)
            throw EFCreateError(FormatMessage(QString::fromLatin1(SFCreateErrorEx), {FileName, OsErrorText(errno)}));
        return;
    }
    const int access = (Mode & 3) == fmOpenWrite ? O_WRONLY : (Mode & 3) == fmOpenReadWrite ? O_RDWR : O_RDONLY;
    handle_ = ::open(name.constData(), access | O_CLOEXEC);
    if (handle_ < 0)
        throw EFOpenError(FormatMessage(QString::fromLatin1(SFOpenErrorEx), {FileName, OsErrorText(errno)}));
}

TFileStream::~TFileStream()
{
    if (handle_ >= 0)
        ::close(handle_);
}

int64_t TMemoryStream::Read(void* Buffer, int64_t Count)
{
    // The position may lie past the end, which gives 0 bytes. With 10 bytes and position 8, a
    // request for 5 returns 2; at position 12 the difference of -2 is clamped to 0.
    const int64_t n = std::clamp<int64_t>(data_.size() - position_, 0, std::max<int64_t>(Count, 0));
    if (n > 0)
        std::memcpy(Buffer, data_.constData() + position_, size_t(n));
    position_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count)
{
    if (Count <= 0)
        return 0;
    const int64_t end = position_ + Count;
    // Writing past the end fills the gap with zeros: 4 bytes, position 6 and 2 new bytes give a
    // size of 8 with zeros at 4 and 5.
    if (end > data_.size())
        data_.resize(qsizetype(end), '\0');
    std::memcpy(data_.data() + position_, Buffer, size_t(Count));
    position_ = end;
    return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    const int64_t base = Origin == TSeekOrigin::soBeginning ? 0
                         : Origin == TSeekOrigin::soCurrent ? position_
                                                            : int64_t(data_.size());
    const int64_t pos = base + Offset;
    if (pos < 0)
        throw EStreamError(QStringLiteral("Stream seek error: negative position"));
    position_ = pos;
    return pos;
}

void TMemoryStream::SetSize(int64_t NewSize)
{
    data_.resize(qsizetype(std::max<int64_t>(NewSize, 0)), '\0');
    position_ = std::min<int64_t>(position_, data_.size());
}

void TMemoryStream::Clear()
{
    data_.clear();
    position_ = 0;
}

TTempStream::TTempStream() : THandleStream(-1)
{
    QByteArray name = QFile::encodeName(GetTempDirectory()) + "korXXXXXX";
    // mkostemp creates the file exclusively with mode 0600.
    handle_ = ::mkostemp(name.data(), O_CLOEXEC);
    // mkostemp replaces the X characters in name, so the final name is known only after the call.
    fileName_ = QFile::decodeName(name);
    if (handle_ < 0)
        throw EFCreateError(FormatMessage(QString::fromLatin1(SFCreateErrorEx), {fileName_, OsErrorText(errno)}));
    ::unlink(name.constData());
}

TTempStream::~TTempStream()
{
    // The name was already removed in the constructor, so closing the last descriptor frees the
    // file's space.
    if (handle_ >= 0)
        ::close(handle_);
}

// Closes the gap of Count bytes at Offset by moving what follows toward the front; the length is
// left to the caller. With 10 bytes, Offset 2 and Count 3, bytes 5 to 9 land at 2 to 6. Nothing
// happens when no bytes follow the range.
void DeleteStreamRange(TStream& Stream, int64_t Offset, int64_t Count)
{
    const int64_t size = Stream.Size();
    if (Count <= 0 || Offset < 0 || size <= Offset)
        return;
    const int64_t block = std::min<int64_t>(size - Offset - Count, 65535);
    if (block <= 0)
        return;
    std::vector<char> buffer{};
    buffer.resize(size_t(block));
    int64_t pos = Offset + Count;
    // Blocks go front to back, each read before it is written lower down, so the move does not
    // overwrite bytes still to be read.
    while (Stream.Size() > pos) {
        Stream.SetPosition(pos);
        const int64_t n = Stream.Read(buffer.data(), block);
        if (n <= 0)
            RaiseReadError();
        Stream.SetPosition(pos - Count);
        Stream.WriteBuffer(buffer.data(), n);
        pos += n;
    }
}

FILETIME FileTimeFromDateTime(TDateTime DateTime)
{
    // 109205 days lie between 1601-01-01 and 1899-12-30, the two zero points, and a day has
    // 864000000000 units of 100 ns. DateTime 25569, which is 1970-01-01, gives 134774 days or
    // 116444736000000000.
    return FILETIME(std::llround((DateTime + 109205.0) * 864000000000.0));
}

// ---------------------------------------------------------------------------------------
// TStreamAdapter

TStreamAdapter::TStreamAdapter(TStream* Stream, TStreamOwnership Ownership) : stream_(Stream), ownership_(Ownership) {}

TStreamAdapter::~TStreamAdapter()
{
    // The stream is deleted only under soOwned; otherwise it stays the caller's and must outlive
    // the adapter.
    if (ownership_ == TStreamOwnership::soOwned)
        delete stream_;
}

// Exceptions become result codes here, because COM callers cannot receive C++ exceptions. Fewer
// bytes than requested still give S_OK, so the caller has to look at pcbRead.
HRESULT TStreamAdapter::Read(void* pv, ULONG cb, ULONG* pcbRead)
{
    try {
        if (!pv)
            return STG_E_INVALIDPOINTER;
        const int64_t n = stream_->Read(pv, cb);
        if (pcbRead)
            *pcbRead = ULONG(n);
        return S_OK;
    } catch (const std::exception&) {
        return S_FALSE;
    }
}

HRESULT TStreamAdapter::Write(const void* pv, ULONG cb, ULONG* pcbWritten)
{
    try {
        if (!pv)
            return STG_E_INVALIDPOINTER;
        const int64_t n = stream_->Write(pv, cb);
        if (pcbWritten)
            *pcbWritten = ULONG(n);
        return S_OK;
    } catch (const std::exception&) {
        return STG_E_CANTSAVE;
    }
}

HRESULT TStreamAdapter::Seek(int64_t dlibMove, uint32_t dwOrigin, uint64_t* plibNewPosition)
{
    try {
        // The range is checked before the cast, which relies on TSeekOrigin having the same
        // numbers as the STREAM_SEEK constants.
        if (dwOrigin > STREAM_SEEK_END)
            return STG_E_INVALIDFUNCTION;
        const int64_t pos = stream_->Seek(dlibMove, TSeekOrigin(dwOrigin));
        if (plibNewPosition)
            *plibNewPosition = uint64_t(pos);
        return S_OK;
    } catch (const std::exception&) {
        return STG_E_INVALIDPOINTER;
    }
}

HRESULT TStreamAdapter::SetSize(uint64_t libNewSize)
{
    try {
        stream_->SetSize(int64_t(libNewSize));
        return uint64_t(stream_->Size()) != libNewSize ? E_FAIL : S_OK;
    } catch (const std::exception&) {
        return E_UNEXPECTED;
    }
}

// Copies until cb bytes are done or the source ends, and the end is not an error. The two counters
// can differ: when 65536 bytes are read and the target takes 1000, they report 65536 and 1000.
HRESULT TStreamAdapter::CopyTo(IStream* pstm, uint64_t cb, uint64_t* pcbRead, uint64_t* pcbWritten)
{
    try {
        if (!pstm)
            return STG_E_INVALIDPOINTER;
        uint64_t read = 0, written = 0;
        char buffer[65536];
        HRESULT hr = S_OK;
        while (cb > 0) {
            const int64_t want = int64_t(std::min<uint64_t>(cb, sizeof buffer));
            const int64_t n = stream_->Read(buffer, want);
            if (n <= 0)
                break;
            read += uint64_t(n);
            ULONG w = 0;
            hr = pstm->Write(buffer, ULONG(n), &w);
            written += w;
            if (FAILED(hr) || w != ULONG(n)) {
                // A target that takes less than offered but reports success is turned into
                // STG_E_MEDIUMFULL, so the caller notices the shortfall.
                if (SUCCEEDED(hr))
                    hr = STG_E_MEDIUMFULL;
                break;
            }
            cb -= uint64_t(n);
        }
        if (pcbRead)
            *pcbRead = read;
        if (pcbWritten)
            *pcbWritten = written;
        return hr;
    } catch (const std::exception&) {
        return E_UNEXPECTED;
    }
}

HRESULT TStreamAdapter::Commit(uint32_t)
{
    return S_OK;
}

HRESULT TStreamAdapter::Revert()
{
    return STG_E_REVERTED;
}

HRESULT TStreamAdapter::LockRegion(uint64_t, uint64_t, uint32_t)
{
    return STG_E_INVALIDFUNCTION;
}

HRESULT TStreamAdapter::UnlockRegion(uint64_t, uint64_t, uint32_t)
{
    return STG_E_INVALIDFUNCTION;
}

HRESULT TStreamAdapter::Stat(STATSTG* pstatstg, uint32_t)
{
    try {
        if (!pstatstg)
            return STG_E_INVALIDPOINTER;
        *pstatstg = STATSTG{};
        pstatstg->type = STGTY_STREAM;
        pstatstg->cbSize = uint64_t(stream_->Size());
        return S_OK;
    } catch (const std::exception&) {
        return E_UNEXPECTED;
    }
}

HRESULT TStreamAdapter::Clone(IStream** ppstm)
{
    if (ppstm)
        *ppstm = nullptr;
    return E_NOTIMPL;
}

// ---------------------------------------------------------------------------------------
// TXStreamAdapter

HRESULT TXStreamAdapter::Seek(int64_t dlibMove, uint32_t dwOrigin, uint64_t* plibNewPosition)
{
    const HRESULT hr = TStreamAdapter::Seek(dlibMove, dwOrigin, plibNewPosition);
    try {
        if (SUCCEEDED(hr)) {
            const int64_t pos = Stream()->Position();
            // Seeking past the end makes the stream grow to that position at once: from size 100,
            // a seek to 150 appends 50 zero bytes and leaves the position at 150.
            if (Stream()->Size() < pos) {
                const HRESULT grown = TXStreamAdapter::SetSize(uint64_t(pos));
                if (FAILED(grown))
                    return grown;
            }
        }
    } catch (const std::exception&) {
        return E_UNEXPECTED;
    }
    return hr;
}

HRESULT TXStreamAdapter::SetSize(uint64_t libNewSize)
{
    try {
        if (uint64_t(Stream()->Size()) >= libNewSize)
            return TStreamAdapter::SetSize(libNewSize);
    } catch (const std::exception&) {
        return E_UNEXPECTED;
    }
    // Growing: append zero bytes, so the stream really reaches the new size.
    int64_t pos = -1;
    HRESULT hr = S_OK;
    try {
        pos = Stream()->Position();
        Stream()->Seek(0, TSeekOrigin::soEnd);
        static const char zeros[1024] = {};
        // The missing part is written in pieces of at most 1024 bytes; from 100 to 2000 that is
        // 1024 and 876.
        for (int64_t size = Stream()->Size(); uint64_t(size) < libNewSize;) {
            const int64_t n = std::min<int64_t>(int64_t(libNewSize) - size, sizeof zeros);
            Stream()->WriteBuffer(zeros, n);
            size += n;
        }
    } catch (const std::exception&) {
        hr = STG_E_MEDIUMFULL;
    }
    try {
        // The position is restored after a failed write as well; -1 means it could not be read in
        // the first place.
        if (pos >= 0)
            Stream()->SetPosition(pos);
    } catch (const std::exception&) {
        hr = E_UNEXPECTED;
    }
    return hr;
}

HRESULT TXStreamAdapter::Stat(STATSTG* pstatstg, uint32_t)
{
    if (!pstatstg)
        return S_OK;
    try {
        *pstatstg = STATSTG{};
        pstatstg->type = STGTY_STREAM;
        pstatstg->cbSize = uint64_t(Stream()->Size());
        const QDateTime now = QDateTime::currentDateTime();
        // Days since 1899-12-30 plus the part of the day that has passed: 18:00 is 64800000 /
        // 86400000 = 0.75. All three time fields get this one moment.
        const TDateTime local =
            double(QDate(1899, 12, 30).daysTo(now.date())) + double(now.time().msecsSinceStartOfDay()) / 86400000.0;
        const FILETIME t = FileTimeFromDateTime(local);
        pstatstg->mtime = pstatstg->ctime = pstatstg->atime = t;
        pstatstg->grfLocksSupported = LOCKTYPE_WRITE;
        return S_OK;
    } catch (const std::exception&) {
        return E_UNEXPECTED;
    }
}

// ---------------------------------------------------------------------------------------
// Tagged values

namespace {

// 80-bit extended precision (x87 layout, little-endian) from and to double, exactly for
// every double and rounded to nearest the other way.
void DoubleToExtended(double value, uint8_t out[10])
{
    // Splits the double into sign, 11 exponent bits and 52 fraction bits. The 80-bit form has a
    // 15-bit exponent with bias 16383 and stores the leading 1 as bit 63. For 1.0 the exponent
    // 1023 becomes 16383 and the mantissa is 1 << 63 alone.
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    const uint16_t sign = uint16_t(bits >> 63);
    int exp = int((bits >> 52) & 0x7FF);
    uint64_t frac = bits & ((uint64_t(1) << 52) - 1);
    uint16_t e80 = 0;
    uint64_t mant = 0;
    // Infinity and NaN have all exponent bits set in both formats; the fraction tells them apart
    // and is carried over.
    if (exp == 0x7FF) {
        e80 = 0x7FFF;
        mant = (uint64_t(1) << 63) | (frac << 11);
    } else if (exp == 0) {
        if (frac != 0) {
            int shift = 0;
            // A subnormal double has no leading 1, but fits the wider exponent as a normal number.
            // The fraction is shifted until bit 52 is set; the smallest one, 2^-1074, needs 52
            // shifts and gets 1 - 1023 - 52 + 16383 = 15309.
            while (!(frac & (uint64_t(1) << 52))) {
                frac <<= 1;
                ++shift;
            }
            e80 = uint16_t(1 - 1023 - shift + 16383);
            mant = frac << 11;
        }
    } else {
        e80 = uint16_t(exp - 1023 + 16383);
        mant = (uint64_t(1) << 63) | (frac << 11);
    }
    for (int i = 0; i < 8; ++i)
        out[i] = uint8_t(mant >> (8 * i));
    const uint16_t se = uint16_t((sign << 15) | e80);
    out[8] = uint8_t(se);
    out[9] = uint8_t(se >> 8);
}

double ExtendedToDouble(const uint8_t in[10])
{
    uint64_t mant = 0;
    for (int i = 0; i < 8; ++i)
        mant |= uint64_t(in[i]) << (8 * i);
    const uint16_t se = uint16_t(in[8] | (in[9] << 8));
    const bool negative = se & 0x8000;
    const int e80 = se & 0x7FFF;
    double v;
    if (e80 == 0x7FFF) {
        // Bit 63 is the explicit leading 1 and does not belong to the fraction, so it is masked
        // out: nothing left means infinity, otherwise NaN.
        if ((mant & ~(uint64_t(1) << 63)) == 0) {
            v = std::numeric_limits<double>::infinity();
        } else {
            uint64_t bits = (uint64_t(0x7FF) << 52) | ((mant >> 11) & ((uint64_t(1) << 52) - 1));
            bits |= uint64_t(1) << 51; // quiet
            std::memcpy(&v, &bits, 8);
        }
    } else if (mant == 0) {
        v = 0.0;
    } else {
        // The mantissa is an integer scaled by 2^63, so 63 is taken off along with the bias: 1.0
        // is 2^63 with exponent 16383, and 2^63 * 2^-63 = 1. An exponent of 0 is treated as 1, as
        // the format defines.
        v = std::ldexp(double(mant), (e80 == 0 ? 1 : e80) - 16383 - 63);
    }
    return negative ? -v : v;
}

template <class T>
T FromLittleEndian(const char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
        auto* b = reinterpret_cast<unsigned char*>(&v);
        std::reverse(b, b + sizeof v);
    }
    return v;
}

template <class T>
void AppendLittleEndian(QByteArray& out, T v)
{
    char b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN)
        std::reverse(b, b + sizeof v);
    out.append(b, qsizetype(sizeof v));
}

bool IsAscii(const QByteArray& bytes)
{
    for (char c : bytes)
        if (uint8_t(c) >= 0x80)
            return false;
    return true;
}

} // namespace

TXWriter::TXWriter(TStream& Stream, int BufSize) : stream_(Stream), bufSize_(std::max(BufSize, 16))
{
    buffer_.reserve(bufSize_);
}

// Destruction writes out what is still buffered, so the stream must outlive the writer.
// noexcept(false) lets a failed write reach the caller, which an ordinary destructor would turn
// into program termination.
TXWriter::~TXWriter() noexcept(false)
{
    if (std::uncaught_exceptions() > 0) {
        // Unwinding already: the caller learns of the first failure, not of this one.
        try {
            FlushBuffer();
        } catch (const std::exception&) {
        }
        return;
    }
    FlushBuffer();
}

void TXWriter::FlushBuffer()
{
    if (buffer_.isEmpty())
        return;
    // The buffer is emptied before the write, so after a failure the destructor does not try the
    // same bytes again.
    const QByteArray pending = std::exchange(buffer_, QByteArray());
    buffer_.reserve(bufSize_);
    stream_.WriteBuffer(pending.constData(), pending.size());
}

void TXWriter::Write(const void* Buffer, int64_t Count)
{
    if (Count <= 0)
        return;
    // Buffered bytes go out before a large block is written directly; otherwise they would land
    // behind it.
    if (buffer_.size() + Count > bufSize_)
        FlushBuffer();
    if (Count >= bufSize_) {
        stream_.WriteBuffer(Buffer, Count);
        return;
    }
    buffer_.append(static_cast<const char*>(Buffer), qsizetype(Count));
}

void TXWriter::WriteValue(TValueType Value)
{
    const char b = char(Value);
    Write(&b, 1);
}

void TXWriter::WriteBoolean(bool Value)
{
    WriteValue(Value ? vaTrue : vaFalse);
}

void TXWriter::WriteInteger(int32_t Value)
{
    // The shortest tag that holds the value is used: 100 takes two bytes, 300 three (the tag, then
    // 2C 01) and 70000 five.
    QByteArray b;
    if (Value >= -128 && Value <= 127) {
        b.append(char(vaInt8));
        b.append(char(int8_t(Value)));
    } else if (Value >= -32768 && Value <= 32767) {
        b.append(char(vaInt16));
        AppendLittleEndian(b, int16_t(Value));
    } else {
        b.append(char(vaInt32));
        AppendLittleEndian(b, Value);
    }
    Write(b.constData(), b.size());
}

void TXWriter::WriteInteger(int64_t Value)
{
    // Values within 32 bits share the shorter forms, so ReadInteger can read them too; only larger
    // ones get vaInt64.
    if (Value >= INT32_MIN && Value <= INT32_MAX) {
        WriteInteger(int32_t(Value));
        return;
    }
    QByteArray b(1, char(vaInt64));
    AppendLittleEndian(b, Value);
    Write(b.constData(), b.size());
}

void TXWriter::WriteSingle(float Value)
{
    QByteArray b(1, char(vaSingle));
    AppendLittleEndian(b, Value);
    Write(b.constData(), b.size());
}

void TXWriter::WriteFloat(double Value)
{
    uint8_t ext[10];
    DoubleToExtended(Value, ext);
    QByteArray b(1, char(vaExtended));
    b.append(reinterpret_cast<const char*>(ext), 10);
    Write(b.constData(), b.size());
}

void TXWriter::WriteCurrency(int64_t Value)
{
    QByteArray b(1, char(vaCurrency));
    AppendLittleEndian(b, Value);
    Write(b.constData(), b.size());
}

void TXWriter::WriteDate(TDateTime Value)
{
    QByteArray b(1, char(vaDate));
    AppendLittleEndian(b, Value);
    Write(b.constData(), b.size());
}

void TXWriter::WriteStr(const QByteArray& ansi)
{
    QByteArray b;
    // Up to 255 bytes the length fits in one byte; longer text gets a four-byte length. "abc"
    // takes 5 bytes in all.
    if (ansi.size() <= 255) {
        b.append(char(vaString));
        b.append(char(uint8_t(ansi.size())));
    } else {
        b.append(char(vaLString));
        AppendLittleEndian(b, int32_t(ansi.size()));
    }
    Write(b.constData(), b.size());
    Write(ansi.constData(), ansi.size());
}

void TXWriter::WriteUtf8(const QByteArray& utf8)
{
    QByteArray b(1, char(vaUTF8String));
    AppendLittleEndian(b, int32_t(utf8.size()));
    Write(b.constData(), b.size());
    Write(utf8.constData(), utf8.size());
}

void TXWriter::WriteString(const QString& Value)
{
    // Non-ASCII text goes out as UTF-8, so nothing outside the 8-bit code page is lost.
    const QByteArray utf8 = Value.toUtf8();
    if (IsAscii(utf8))
        WriteStr(utf8);
    else
        WriteUtf8(utf8);
}

void TXWriter::WriteWideString(const QString& Value)
{
    const QByteArray utf8 = Value.toUtf8();
    // Takes the smaller encoding, with UTF-16 on a tie. "abc" needs 3 bytes against 6 and goes to
    // WriteString; the single letter U+00E9 needs 2 against 2 and is stored wide, as is an empty
    // text (0 against 0). The wide length counts 16-bit units.
    if (utf8.size() < 2 * Value.size()) {
        WriteString(Value);
        return;
    }
    QByteArray b(1, char(vaWString));
    AppendLittleEndian(b, int32_t(Value.size()));
    Write(b.constData(), b.size());
    QByteArray units;
    units.reserve(Value.size() * 2);
    for (QChar c : Value)
        AppendLittleEndian(units, uint16_t(c.unicode()));
    Write(units.constData(), units.size());
}

void TXWriter::WriteListBegin()
{
    WriteValue(vaList);
}

void TXWriter::WriteListEnd()
{
    WriteValue(vaNull);
}

TXReader::TXReader(TStream& Stream, int BufSize) : stream_(Stream), bufSize_(std::max(BufSize, 16)) {}

TXReader::~TXReader() noexcept(false)
{
    if (std::uncaught_exceptions() > 0) {
        try {
            FixupBuffer();
        } catch (const std::exception&) {
        }
        return;
    }
    FixupBuffer();
}

void TXReader::FixupBuffer()
{
    // Read-ahead may have taken more from the stream than was consumed. With 1024 bytes buffered
    // and 300 used, the stream is moved back by 724, so whoever reads next starts at the first
    // unused byte.
    const int64_t unread = buffer_.size() - bufPos_;
    buffer_.clear();
    bufPos_ = 0;
    if (unread > 0)
        stream_.Seek(-unread, TSeekOrigin::soCurrent);
}

int64_t TXReader::Remaining()
{
    // Unread bytes in the buffer count too, as the stream's own position is already past them.
    return (buffer_.size() - bufPos_) + std::max<int64_t>(stream_.Size() - stream_.Position(), 0);
}

void TXReader::CheckRemaining(int64_t count)
{
    // Called before memory is set aside for a stored length, so a length that is negative or
    // beyond the data fails here.
    if (count < 0 || count > Remaining())
        RaiseReadError();
}

// Makes sure need bytes are buffered (need at most the buffer size), reading ahead.
void TXReader::Fill(int64_t need)
{
    const int64_t have = buffer_.size() - bufPos_;
    if (have >= need)
        return;
    // Used bytes are dropped first, so the unread ones start at 0 and the buffer does not grow
    // with each refill.
    buffer_.remove(0, qsizetype(bufPos_));
    bufPos_ = 0;
    const int64_t want = std::max<int64_t>(bufSize_, need) - buffer_.size();
    const qsizetype old = buffer_.size();
    buffer_.resize(old + qsizetype(want));
    int64_t got = 0;
    while (got < want) {
        const int64_t n = stream_.Read(buffer_.data() + old + got, want - got);
        if (n <= 0)
            break;
        got += n;
    }
    buffer_.resize(old + qsizetype(got));
    if (buffer_.size() < need)
        RaiseReadError();
}

void TXReader::Read(void* Buffer, int64_t Count)
{
    if (Count <= 0)
        return;
    auto* out = static_cast<char*>(Buffer);
    // The buffer is used up first; then a remainder of at least bufSize_ is read straight into the
    // caller's memory, and a smaller one goes through Fill. Reading directly is correct only
    // because no unread bytes are buffered by then.
    const int64_t have = std::min<int64_t>(buffer_.size() - bufPos_, Count);
    std::memcpy(out, buffer_.constData() + bufPos_, size_t(have));
    bufPos_ += have;
    out += have;
    Count -= have;
    if (Count == 0)
        return;
    if (Count >= bufSize_) {
        stream_.ReadBuffer(out, Count);
        return;
    }
    Fill(Count);
    std::memcpy(out, buffer_.constData() + bufPos_, size_t(Count));
    bufPos_ += Count;
}

void TXReader::PropValueError()
{
    throw EReadError(QString::fromLatin1(SInvalidPropertyValue));
}

TValueType TXReader::ReadValue()
{
    uint8_t b = 0;
    Read(&b, 1);
    return TValueType(b);
}

TValueType TXReader::NextValue()
{
    // Fill makes the byte available without moving bufPos_, so the next read gets the same tag
    // again.
    Fill(1);
    return TValueType(uint8_t(buffer_[qsizetype(bufPos_)]));
}

bool TXReader::ReadBoolean()
{
    // Any tag other than vaTrue gives false, not just vaFalse.
    return ReadValue() == vaTrue;
}

// Reads the value behind a tag that has already been consumed. Going through the signed type of
// the stored width keeps the sign: the byte FF as vaInt8 gives -1. Tags that are not integers
// raise.
int64_t TXReader::ReadIntegerPayload(TValueType tag)
{
    char b[8];
    switch (tag) {
    case vaInt8:
        Read(b, 1);
        return int8_t(b[0]);
    case vaInt16:
        Read(b, 2);
        return FromLittleEndian<int16_t>(b);
    case vaInt32:
        Read(b, 4);
        return FromLittleEndian<int32_t>(b);
    case vaInt64:
        Read(b, 8);
        return FromLittleEndian<int64_t>(b);
    default:
        PropValueError();
    }
}

int32_t TXReader::ReadInteger()
{
    const TValueType tag = ReadValue();
    if (tag != vaInt8 && tag != vaInt16 && tag != vaInt32)
        PropValueError();
    return int32_t(ReadIntegerPayload(tag));
}

int64_t TXReader::ReadInt64()
{
    const TValueType tag = ReadValue();
    if (tag != vaInt8 && tag != vaInt16 && tag != vaInt32 && tag != vaInt64)
        PropValueError();
    return ReadIntegerPayload(tag);
}

double TXReader::ReadExtendedPayload()
{
    uint8_t ext[10];
    Read(ext, 10);
    return ExtendedToDouble(ext);
}

float TXReader::ReadSingle()
{
    const TValueType tag = ReadValue();
    if (tag == vaSingle) {
        char b[4];
        Read(b, 4);
        return FromLittleEndian<float>(b);
    }
    // Whole numbers are accepted as well; for other tags, vaExtended among them,
    // ReadIntegerPayload raises.
    return float(ReadIntegerPayload(tag));
}

double TXReader::ReadFloat()
{
    const TValueType tag = ReadValue();
    if (tag == vaExtended)
        return ReadExtendedPayload();
    return double(ReadIntegerPayload(tag));
}

int64_t TXReader::ReadCurrency()
{
    const TValueType tag = ReadValue();
    if (tag == vaCurrency) {
        char b[8];
        Read(b, 8);
        return FromLittleEndian<int64_t>(b);
    }
    const int64_t v = ReadIntegerPayload(tag);
    // Whole amounts beyond the currency range are an error, not a wrapped value.
    if (v > INT64_MAX / 10000 || v < INT64_MIN / 10000)
        PropValueError();
    // Currency is kept as the amount times 10000, so a stored integer 5 becomes 50000.
    return v * 10000;
}

TDateTime TXReader::ReadDate()
{
    const TValueType tag = ReadValue();
    if (tag == vaDate) {
        char b[8];
        Read(b, 8);
        return FromLittleEndian<double>(b);
    }
    return double(ReadIntegerPayload(tag));
}

QString TXReader::ReadStringPayload(TValueType tag)
{
    char b[4];
    int64_t n = 0;
    switch (tag) {
    case vaString: {
        uint8_t len = 0;
        Read(&len, 1);
        n = len;
        break;
    }
    case vaLString:
    case vaWString:
    case vaUTF8String:
        Read(b, 4);
        n = FromLittleEndian<int32_t>(b);
        break;
    default:
        PropValueError();
    }
    // vaWString counts 16-bit units and the other tags count bytes, so 3 units need 6 bytes. The
    // 64-bit type keeps the doubling from overflowing.
    const int64_t bytes = tag == vaWString ? n * 2 : n;
    CheckRemaining(bytes);
    QByteArray data(qsizetype(bytes), Qt::Uninitialized);
    Read(data.data(), bytes);
    if (tag == vaWString) {
        QString s(qsizetype(n), Qt::Uninitialized);
        for (int64_t i = 0; i < n; ++i)
            s[qsizetype(i)] = QChar(FromLittleEndian<uint16_t>(data.constData() + 2 * i));
        return s;
    }
    if (tag == vaUTF8String)
        return QString::fromUtf8(data);
    return AnsiToString(data);
}

QString TXReader::ReadString()
{
    // Wide and UTF-8 texts keep every character; they are not narrowed to the code page.
    return ReadStringPayload(ReadValue());
}

QString TXReader::ReadWideString()
{
    return ReadStringPayload(ReadValue());
}

void TXReader::ReadListBegin()
{
    if (ReadValue() != vaList)
        PropValueError();
}

void TXReader::ReadListEnd()
{
    if (ReadValue() != vaNull)
        PropValueError();
}

bool TXReader::EndOfList()
{
    // The next tag is only looked at, so ReadListEnd can still consume it. A plain Null variant
    // begins with the same tag, so a list holding such values needs a count or a prefix.
    return NextValue() == vaNull;
}

void TXWriter::WritePlainVariant(const Variant& Value)
{
    // For integers the stored tag follows the value, not the variant's type: a VT_I4 holding 5 is
    // written as vaInt8 and comes back from ReadPlainVariant as an 8-bit integer.
    const Variant v = Value.Deref();
    switch (v.BaseType()) {
    case VT_EMPTY:
        WriteValue(vaNil);
        break;
    case VT_NULL:
        WriteValue(vaNull);
        break;
    case VT_I2:
    case VT_I4:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
        WriteInteger(v.AsInteger());
        break;
    case VT_R4:
        WriteSingle(v.AsSingle());
        break;
    case VT_R8:
        WriteFloat(v.AsDouble());
        break;
    case VT_CY:
        WriteCurrency(v.AsCurrency().Scaled);
        break;
    case VT_DATE:
        WriteDate(v.AsDate());
        break;
    case VT_BSTR:
        WriteWideString(v.AsString());
        break;
    case VT_BOOL:
        WriteBoolean(v.AsBoolean());
        break;
    // VT_UI4 needs the 64-bit path, as 3000000000 does not fit a signed 32-bit integer.
    case VT_UI4:
    case VT_I8:
        WriteInteger(v.AsInt64());
        break;
    default:
        WriteString(v.AsString());
        break;
    }
}

Variant TXReader::ReadPlainVariant()
{
    // The tag alone decides the type of the result. An unknown tag has to raise, because its
    // payload length is not known and the values behind it could not be located.
    const TValueType tag = ReadValue();
    switch (tag) {
    case vaNil:
        return Variant();
    case vaNull:
        return Variant::Null();
    case vaInt8:
        return Variant(int8_t(ReadIntegerPayload(tag)));
    case vaInt16:
        return Variant(int16_t(ReadIntegerPayload(tag)));
    case vaInt32:
        return Variant(int32_t(ReadIntegerPayload(tag)));
    case vaInt64:
        return Variant((long long)ReadIntegerPayload(tag));
    case vaExtended:
        return Variant(ReadExtendedPayload());
    case vaSingle: {
        char b[4];
        Read(b, 4);
        return Variant(double(FromLittleEndian<float>(b)));
    }
    case vaCurrency: {
        char b[8];
        Read(b, 8);
        return Variant(Currency::FromScaled(FromLittleEndian<int64_t>(b)));
    }
    case vaDate: {
        char b[8];
        Read(b, 8);
        return Variant::FromDate(FromLittleEndian<double>(b));
    }
    case vaString:
    case vaLString:
    case vaWString:
    case vaUTF8String:
        return Variant(ReadStringPayload(tag));
    case vaFalse:
        return Variant(false);
    case vaTrue:
        return Variant(true);
    default:
        RaiseReadError();
    }
}

namespace {

// The element types an array is written with; every other type is written as variants.
VARTYPE StreamedElementType(VARTYPE vt)
{
    switch (vt) {
    case VT_BSTR:
    case VT_UI1:
    case VT_I1:
    case VT_UI2:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BOOL:
    case VT_UI4:
    case VT_I8:
    case VT_VARIANT:
        return vt;
    default:
        return VT_VARIANT;
    }
}

// The system's 8-bit string element type; this platform keeps such arrays as wide text.
constexpr int32_t kAnsiStringType = 256;

// Nested arrays deeper than this are refused on reading, so a hostile stream cannot
// exhaust the call stack.
constexpr int kMaxArrayNesting = 64;

// Writes one array element, still with its own tag. The cases must match ReadElement: for types
// grouped together, both sides have to choose the same width and kind of value. Elements of type
// VT_VARIANT go through WriteVariant and can be arrays themselves.
void WriteElement(TXWriter& writer, VARTYPE type, const Variant& element)
{
    switch (type) {
    case VT_I2:
    case VT_I4:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
        writer.WriteInteger(element.AsInteger());
        break;
    case VT_R4:
        writer.WriteSingle(element.AsSingle());
        break;
    case VT_R8:
        writer.WriteFloat(element.AsDouble());
        break;
    case VT_CY:
        writer.WriteCurrency(element.AsCurrency().Scaled);
        break;
    case VT_DATE:
        writer.WriteDate(element.AsDate());
        break;
    case VT_BSTR:
        writer.WriteWideString(element.AsString());
        break;
    case VT_BOOL:
        writer.WriteBoolean(element.AsBoolean());
        break;
    case VT_UI4:
    case VT_I8:
        writer.WriteInteger(element.AsInt64());
        break;
    default:
        WriteVariant(writer, element);
        break;
    }
}

void ReadVariantAt(TXReader& reader, Variant& value, int depth);

Variant ReadElement(TXReader& reader, VARTYPE type, int depth)
{
    switch (type) {
    case VT_I2:
    case VT_I4:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
        return Variant(reader.ReadInteger());
    case VT_R4:
        return Variant(reader.ReadSingle());
    case VT_R8:
        return Variant(reader.ReadFloat());
    case VT_CY:
        return Variant(Currency::FromScaled(reader.ReadCurrency()));
    case VT_DATE:
        return Variant::FromDate(reader.ReadDate());
    case VT_BSTR:
        return Variant(reader.ReadWideString());
    case VT_BOOL:
        return Variant(reader.ReadBoolean());
    case VT_UI4:
    case VT_I8:
        return Variant((long long)reader.ReadInt64());
    default: {
        Variant v;
        ReadVariantAt(reader, v, depth + 1);
        return v;
    }
    }
}

void ReadVariantAt(TXReader& reader, Variant& value, int depth)
{
    // The leading boolean tells an array from a plain value. In both cases value is assigned only
    // after the whole read has succeeded, so a read error leaves it as it was.
    if (!reader.ReadBoolean()) {
        value = reader.ReadPlainVariant();
        return;
    }
    // The outermost array has depth 0, so 64 nested levels pass and the 65th is refused.
    if (depth >= kMaxArrayNesting)
        throw EReadError(QString::fromLatin1(SInvalidPropertyValue));
    const int32_t low = reader.ReadInteger();
    const int32_t high = reader.ReadInteger();
    int32_t code = reader.ReadInteger();
    if (code == kAnsiStringType)
        code = VT_BSTR;
    // The range is tested before the cast to 16 bits, which would turn 0x10008 into 8, the code of
    // VT_BSTR. Only types that StreamedElementType leaves unchanged are accepted, as WriteVariant
    // writes no others.
    if (code < 0 || code > 0xFFFF || StreamedElementType(VARTYPE(code)) != VARTYPE(code))
        throw EReadError(QString::fromLatin1(SInvalidPropertyValue));
    const auto type = VARTYPE(code);
    // Worked out in 64 bits, as high - low can exceed 32. Bounds 0 and 2 give 3 elements; 0 and -1
    // give 0.
    const int64_t count = std::max<int64_t>(int64_t(high) - int64_t(low) + 1, 0);
    // Every element takes at least one byte: a count beyond what is left is a lie.
    if (count > reader.Remaining())
        RaiseReadError();
    reader.ReadListBegin();
    // Elements are collected first, so memory grows only with what the stream holds.
    std::vector<Variant> elements;
    for (int64_t i = 0; i < count; ++i)
        elements.push_back(ReadElement(reader, type, depth));
    reader.ReadListEnd();
    SafeArray array(type, {SafeArrayBound{low, uint32_t(count)}});
    for (int64_t i = 0; i < count; ++i)
        array.Put({int32_t(low + i)}, elements[size_t(i)]);
    value = Variant(std::move(array));
}

} // namespace

void WriteVariant(TXWriter& Writer, const Variant& Value)
{
    const Variant v = Value.Deref();
    if (!v.IsArray()) {
        Writer.WriteBoolean(false);
        Writer.WritePlainVariant(v);
        return;
    }
    // An array is written as true, both bounds, the element type, the list start, the elements and
    // the list end. Three VT_I4 elements 7, 8 and 300 with bounds 0 and 2 take 1 + 2 + 2 + 2 + 1 +
    // 2 + 2 + 3 + 1 = 16 bytes.
    const SafeArray& array = v.Array();
    const VARTYPE type = StreamedElementType(array.ElementType());
    const int32_t low = array.LowBound(1);
    const int32_t high = array.HighBound(1);
    Writer.WriteBoolean(true);
    Writer.WriteInteger(low);
    Writer.WriteInteger(high);
    Writer.WriteInteger(int32_t(type));
    Writer.WriteListBegin();
    // The list is closed also when an element cannot be written.
    try {
        // The 64-bit counter can pass high even when high is the largest 32-bit value.
        for (int64_t i = low; i <= high; ++i)
            WriteElement(Writer, type, array.Get({int32_t(i)}));
    } catch (...) {
        Writer.WriteListEnd();
        throw;
    }
    Writer.WriteListEnd();
}

void ReadVariant(TXReader& Reader, Variant& Value)
{
    ReadVariantAt(Reader, Value, 0);
}

// ---------------------------------------------------------------------------------------
// TIntegerList

TIntegerList* TIntegerList::CreateSorted(uint8_t sortMode)
{
    auto* list = new TIntegerList();
    list->sortMode_ = sortMode;
    return list;
}

TIntegerList::~TIntegerList()
{
    // Handlers are removed first, so Clear raises no events from a list that is being destroyed.
    OnChanging = nullptr;
    OnChange = nullptr;
    Clear();
}

void TIntegerList::CheckIndex(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError(FormatMessage(QString::fromLatin1(SIndexOutOfBounds), {index}));
}

void TIntegerList::Changing()
{
    if (OnChanging)
        OnChanging(this);
}

void TIntegerList::Changed()
{
    // Stays quiet while an update is open, and the outermost EndUpdate then reports once for all
    // changes. OnChanging is not held back this way.
    if (updateCount_ == 0 && OnChange)
        OnChange(this);
}

void TIntegerList::EndUpdate()
{
    // An extra call cannot take the counter below 0, though it still raises OnChange.
    if (updateCount_ > 0)
        --updateCount_;
    if (updateCount_ == 0)
        Changed();
}

bool TIntegerList::Find(int64_t value, int& index) const
{
    int l = 0;
    int h = Count() - 1;
    bool found = false;
    while (l <= h) {
        const int i = (l + h) >> 1;
        const int64_t v = items_[std::size_t(i)].Value;
        // goRight tells that the entry at i comes before value in the current order. In the
        // descending list 9, 5, 2 a search for 3 passes 5, stops at 2 and gives index 2.
        const bool goRight = sortMode_ == smDescending ? value < v : v < value;
        if (goRight) {
            l = i + 1;
        } else {
            h = i - 1;
            if (v == value) {
                found = true;
                if (duplicates_ != dupAcceptValue)
                    l = i;
            }
        }
    }
    index = l;
    return found;
}

// Expects an index that the caller has already checked. OnChanging runs before the items change
// and OnChange after. The new entry starts without an object.
void TIntegerList::InsertItem(int index, int64_t value)
{
    Changing();
    if (Count() == capacity_)
        capacity_ += ListGrowDelta(capacity_);
    items_.reserve(std::size_t(capacity_));
    items_.insert(items_.begin() + index, Item{value, nullptr});
    Changed();
}

int TIntegerList::Add(int64_t value)
{
    int index = Count();
    if (sortMode_ != smUnsorted && Find(value, index)) {
        if (duplicates_ == dupIgnoreValue)
            return index;
        if (duplicates_ == dupErrorValue)
            RaisePlain(SValueAlreadyExists);
    }
    InsertItem(index, value);
    return index;
}

int TIntegerList::AddObject(int64_t value, TObject* object)
{
    const int index = Add(value);
    // With dupIgnoreValue the index can be that of an existing entry, whose object is then
    // replaced.
    SetObject(index, object);
    return index;
}

void TIntegerList::Insert(int index, int64_t value)
{
    if (sortMode_ != smUnsorted)
        RaisePlain(SInsertIntoSortedList);
    if (index < 0 || index > Count())
        throw EListError(FormatMessage(QString::fromLatin1(SIndexOutOfBounds), {index}));
    InsertItem(index, value);
}

void TIntegerList::Delete(int index)
{
    CheckIndex(index);
    Changing();
    // The object is remembered and deleted after its entry is gone, so its destructor does not
    // find itself in the list. OnChange follows last.
    TObject* object = items_[std::size_t(index)].Object;
    items_.erase(items_.begin() + index);
    if (ownsObjects_)
        delete object;
    Changed();
}

void TIntegerList::Clear()
{
    if (items_.empty())
        return;
    Changing();
    std::vector<Item> old;
    // items_ is emptied before the objects are deleted, so code running in their destructors sees
    // an empty list.
    old.swap(items_);
    capacity_ = 0;
    if (ownsObjects_)
        for (const Item& item : old)
            delete item.Object;
    Changed();
}

void TIntegerList::ExchangeItems(int i, int j)
{
    // Reports only the coming change; Exchange calls Changed itself, and the sort leaves that to
    // EndUpdate.
    Changing();
    std::swap(items_[std::size_t(i)], items_[std::size_t(j)]);
}

void TIntegerList::Exchange(int index1, int index2)
{
    CheckIndex(index1);
    CheckIndex(index2);
    ExchangeItems(index1, index2);
    Changed();
}

int TIntegerList::IndexOf(int64_t value) const
{
    if (sortMode_ != smUnsorted) {
        int index = -1;
        return Find(value, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (items_[std::size_t(i)].Value == value)
            return i;
    return -1;
}

int64_t TIntegerList::GetValue(int index) const
{
    CheckIndex(index);
    return items_[std::size_t(index)].Value;
}

void TIntegerList::SetValue(int index, int64_t value)
{
    // A new value could break the sort order, so sorted lists refuse it.
    if (sortMode_ != smUnsorted)
        RaisePlain(SInsertIntoSortedList);
    CheckIndex(index);
    Changing();
    items_[std::size_t(index)].Value = value;
    Changed();
}

TObject* TIntegerList::GetObject(int index) const
{
    CheckIndex(index);
    return items_[std::size_t(index)].Object;
}

void TIntegerList::SetObject(int index, TObject* object)
{
    CheckIndex(index);
    Changing();
    // The former object is not deleted, even if the list owns its objects. IntegerListMove depends
    // on this: it sets null here, then deletes the old entry while the object lives on in the new
    // one.
    items_[std::size_t(index)].Object = object;
    Changed();
}

void TIntegerList::QuickSort(int l, int r, bool descending)
{
    auto cmp = [descending](int64_t a, int64_t b) {
        const int c = a < b ? -1 : (a > b ? 1 : 0);
        return descending ? -c : c;
    };
    int i;
    do {
        i = l;
        int j = r;
        // With 3, 1, 2 the pivot index is 1; the first swap exchanges entries 0 and 1, and p
        // becomes 0.
        int p = (l + r) >> 1;
        do {
            while (cmp(items_[std::size_t(i)].Value, items_[std::size_t(p)].Value) < 0)
                ++i;
            while (cmp(items_[std::size_t(j)].Value, items_[std::size_t(p)].Value) > 0)
                --j;
            if (i <= j) {
                if (i != j)
                    ExchangeItems(i, j);
                // The pivot is followed by index as items move.
                if (p == i)
                    p = j;
                else if (p == j)
                    p = i;
                ++i;
                --j;
            }
        } while (i <= j);
        if (l < j)
            QuickSort(l, j, descending);
        l = i;
    } while (i < r);
}

void TIntegerList::SetSortMode(uint8_t mode)
{
    if (mode == sortMode_)
        return;
    if (mode == smAscending || mode == smDescending) {
        // A sort can swap many entries; the update block turns this into a single OnChange, also
        // when a handler throws.
        BeginUpdate();
        try {
            if (Count() > 1)
                QuickSort(0, Count() - 1, mode == smDescending);
        } catch (...) {
            EndUpdate();
            throw;
        }
        EndUpdate();
    }
    // Set only after the sort has finished, so an exception leaves the old mode. smUnsorted needs
    // no sort and keeps the present order.
    sortMode_ = mode;
}

// ---------------------------------------------------------------------------------------
// TFloatList

TFloatList* TFloatList::CreateSorted(bool sorted)
{
    auto* list = new TFloatList();
    list->sorted_ = sorted;
    return list;
}

void TFloatList::CheckIndex(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError(FormatMessage(QString::fromLatin1(SIndexOutOfBounds), {index}));
}

void TFloatList::Changed()
{
    if (OnChange)
        OnChange(this);
}

// Compares whole parts first, then fractions cut to precision_ decimal places. With precision 2,
// 1.257 and 1.253 both give 25 and count as equal, while 1.275 gives 27 and is greater. Taking off
// the whole part keeps the scaled number small even for large values.
int TFloatList::CompareValues(double v1, double v2) const
{
    const double t1 = std::trunc(v1);
    const double t2 = std::trunc(v2);
    if (t1 > t2)
        return 1;
    if (t1 < t2)
        return -1;
    const double scale = std::pow(10.0, precision_);
    // trunc keeps the sign, so with precision 2 the value -0.5 gives -50 and orders before 0.5,
    // which gives 50.
    const double f1 = std::trunc(scale * (v1 - t1));
    const double f2 = std::trunc(scale * (v2 - t2));
    if (f1 > f2)
        return 1;
    if (f1 < f2)
        return -1;
    return 0;
}

bool TFloatList::Find(double value, int& index) const
{
    int l = 0;
    int h = Count() - 1;
    bool found = false;
    while (l <= h) {
        const int i = (l + h) >> 1;
        const int c = CompareValues(items_[std::size_t(i)], value);
        if (c < 0) {
            l = i + 1;
        } else {
            h = i - 1;
            if (c == 0) {
                found = true;
                if (duplicates_ != dupAcceptValue)
                    l = i;
            }
        }
    }
    index = l;
    return found;
}

int TFloatList::Add(double value)
{
    int index = Count();
    if (sorted_ && Find(value, index)) {
        // With precision 2 and 1.253 in the list, adding 1.257 is a duplicate: it is dropped,
        // refused or, with dupAcceptValue, inserted.
        if (duplicates_ == dupIgnoreValue)
            return index;
        if (duplicates_ == dupErrorValue)
            RaisePlain(SValueAlreadyExists);
    }
    if (Count() == capacity_)
        capacity_ += ListGrowDelta(capacity_);
    items_.reserve(std::size_t(capacity_));
    items_.insert(items_.begin() + index, value);
    Changed();
    return index;
}

void TFloatList::Clear()
{
    if (items_.empty())
        return;
    items_.clear();
    items_.shrink_to_fit();
    capacity_ = 0;
    Changed();
}

void TFloatList::Delete(int index)
{
    CheckIndex(index);
    items_.erase(items_.begin() + index);
    Changed();
}

void TFloatList::Exchange(int index1, int index2)
{
    CheckIndex(index1);
    CheckIndex(index2);
    std::swap(items_[std::size_t(index1)], items_[std::size_t(index2)]);
    Changed();
}

int TFloatList::IndexOf(double value) const
{
    if (sorted_) {
        int index = -1;
        return Find(value, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (CompareValues(items_[std::size_t(i)], value) == 0)
            return i;
    return -1;
}

double TFloatList::GetValue(int index) const
{
    CheckIndex(index);
    return items_[std::size_t(index)];
}

void TFloatList::SetValue(int index, double value)
{
    if (sorted_)
        RaisePlain(SInsertIntoSortedList);
    CheckIndex(index);
    items_[std::size_t(index)] = value;
    Changed();
}

// ---------------------------------------------------------------------------------------
// TObjectStack

TObjectStack::~TObjectStack()
{
    Clear();
}

// The stack takes ownership; Pop and Clear delete what was pushed.
TObject* TObjectStack::Push(TObject* object)
{
    items_.push_back(object);
    return object;
}

// The object is deleted, so pointers to it from Push or GetItem are invalid afterwards. It leaves
// the stack before its destructor runs. An empty stack raises with index -1.
void TObjectStack::Pop()
{
    if (items_.empty())
        RaiseListError(SListIndexError, -1);
    TObject* top = items_.back();
    items_.pop_back();
    delete top;
}

void TObjectStack::Clear()
{
    std::vector<TObject*> old;
    old.swap(items_);
    for (TObject* o : old)
        delete o;
}

TObject* TObjectStack::GetItem(int index) const
{
    if (index < 0 || index >= Count())
        RaiseListError(SListIndexError, index);
    return items_[std::size_t(index)];
}

// ---------------------------------------------------------------------------------------
// TVariantList

TVariantList::~TVariantList()
{
    Clear();
}

int TVariantList::Add(const Variant& value)
{
    return AddTagged(value, 0);
}

int TVariantList::AddTagged(const Variant& value, int tag)
{
    // The smart pointer frees the item if push_back throws; release gives it up only after the
    // list has stored it.
    auto item = std::make_unique<TVariantItem>(value, tag);
    items_.push_back(item.get());
    item.release();
    return Count() - 1;
}

void TVariantList::Clear()
{
    std::vector<TVariantItem*> old;
    old.swap(items_);
    for (TVariantItem* item : old)
        delete item;
}

void TVariantList::Assign(const TVariantList& source)
{
    // Without this test Clear would delete the items that are about to be copied.
    if (&source == this)
        return;
    Clear();
    for (const TVariantItem* item : source.items_)
        AddTagged(item->Value, item->Tag);
}

void TVariantList::GetItem(int index, Variant& value) const
{
    CheckIndex(index);
    value = items_[std::size_t(index)]->Value;
}

int TVariantList::GetTag(int index) const
{
    CheckIndex(index);
    return items_[std::size_t(index)]->Tag;
}

// Valid indexes are 0 to Count() - 1, so an empty list rejects every index.
void TVariantList::CheckIndex(int index) const
{
    if (index < 0 || index >= Count())
        RaiseListError(SListIndexError, index);
}
