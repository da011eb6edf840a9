#pragma once
// Base lists, lock, streams and value lists the rest of the system builds on.
// Callers include this header; the code lives in XClassesLists.cpp (lists and lock),
// XClassesStreams.cpp (streams and the IStream view), XClassesTaggedValues.cpp (tagged
// values and variant streaming) and XClassesValueLists.cpp (value lists and object stack).

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Variant.h"
#include "platform/rtl/Classes.h"

#include <QByteArray>
#include <QMutex>
#include <QRecursiveMutex>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>


// ---------------------------------------------------------------------------------------
// Pointer lists

// The ordinary pointer list, as a type of its own.
class TXList : public TList {};

// Owning object list that reports every change of membership through OnChange.
class TXObjectList : public TObjectList {
public:
    explicit TXObjectList(bool ownsObjects = true) : TObjectList(ownsObjects) {}

    int Tag = 0; // kept for the owner, never interpreted
    TNotifyEvent OnChange;

    void Notify(void* item, TListNotification action) override;
    virtual void DoChange();
};

enum class TDuplicates { dupIgnore, dupAccept, dupError };

using TListCompareEvent = std::function<void(TObject* Sender, void* Item1, void* Item2, int& Result)>;

// Pointer list kept in order by a caller-supplied comparison while Sorted is set.
class TSortableList : public TObject {
public:
    TSortableList() = default;
    ~TSortableList() override;
    TSortableList(const TSortableList&) = delete;
    TSortableList& operator=(const TSortableList&) = delete;

    int Add(void* item);
    void Delete(int index);
    void Clear();
    int IndexOf(void* item) const;
    bool Find(void* item, int& index) const;
    void Sort();

    void* Get(int index) const;
    void* operator[](int index) const { return Get(index); }
    int Count() const { return count_; }
    void SetCount(int newCount);
    int Capacity() const { return int(items_.size()); }
    void SetCapacity(int newCapacity);
    bool Sorted() const { return sorted_; }
    void SetSorted(bool value);
    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates value) { duplicates_ = value; }

    TListCompareEvent OnCompare;

    int Compare(void* item1, void* item2) const;

private:
    void InsertAt(int index, void* item);
    void Grow();
    void QuickSort(int l, int r);

    std::vector<void*> items_;
    int count_ = 0;
    bool sorted_ = false;
    TDuplicates duplicates_ = TDuplicates::dupAccept;
};

// ---------------------------------------------------------------------------------------
// Interface list

constexpr Guid IID_IXInterfaceList = "{6F32738B-084C-4392-AD20-8986A9A0C292}"_guid;

class IXInterfaceList : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IXInterfaceList;

    virtual ComPtr<IUnknown> Get(int Index) = 0;
    virtual int GetCapacity() = 0;
    virtual int GetCount() = 0;
    virtual void Put(int Index, IUnknown* Item) = 0;
    virtual void SetCapacity(int NewCapacity) = 0;
    virtual void SetCount(int NewCount) = 0;
    virtual void Clear() = 0;
    virtual void Delete(int Index) = 0;
    virtual void Exchange(int Index1, int Index2) = 0;
    virtual ComPtr<IUnknown> First() = 0;
    virtual int IndexOf(IUnknown* Item) = 0;
    virtual int Add(IUnknown* Item) = 0;
    virtual void Insert(int Index, IUnknown* Item) = 0;
    virtual ComPtr<IUnknown> Last() = 0;
    virtual int Remove(IUnknown* Item) = 0;
    // Locks the list for direct iteration; other threads wait until Unlock.
    virtual const std::vector<IUnknown*>& Lock() = 0;
    virtual void Unlock() = 0;
    virtual void* GetData(int Index) = 0;
    virtual void SetData(int Index, void* Data) = 0;

protected:
    ~IXInterfaceList() = default;
};

// Thread-safe list of interfaces (one reference held on each) with one attached pointer
// per interface. Both lists change together under one lock, so no thread sees them apart.
class TXInterfaceList : public TComObject<IXInterfaceList>, public TObject {
public:
    TXInterfaceList() = default;

    ComPtr<IUnknown> Get(int Index) override;
    int GetCapacity() override;
    int GetCount() override;
    void Put(int Index, IUnknown* Item) override;
    void SetCapacity(int NewCapacity) override;
    void SetCount(int NewCount) override;
    void Clear() override;
    void Delete(int Index) override;
    void Exchange(int Index1, int Index2) override;
    ComPtr<IUnknown> First() override;
    int IndexOf(IUnknown* Item) override;
    int Add(IUnknown* Item) override;
    void Insert(int Index, IUnknown* Item) override;
    ComPtr<IUnknown> Last() override;
    int Remove(IUnknown* Item) override;
    const std::vector<IUnknown*>& Lock() override;
    void Unlock() override;
    void* GetData(int Index) override;
    void SetData(int Index, void* Data) override;

    TNotifyEvent OnChange;

protected:
    ~TXInterfaceList() override;

private:
    void DoChange();
    void CheckIndex(int index) const; // lock held

    mutable QRecursiveMutex lock_;
    std::vector<IUnknown*> interfaces_;
    std::vector<void*> data_;
    int capacity_ = 0;
    bool destroying_ = false;
};

// ---------------------------------------------------------------------------------------
// Lock

// Re-entrant critical section that counts how often it is held, so code can assert that
// the lock is taken.
class TXCriticalSection : public TObject {
public:
    TXCriticalSection() = default;
    TXCriticalSection(const TXCriticalSection&) = delete;
    TXCriticalSection& operator=(const TXCriticalSection&) = delete;

    virtual void Acquire();
    virtual void Release();
    void Enter() { Acquire(); }
    void Leave() { Release(); }
    // True while some thread holds the section (not necessarily the caller).
    bool IsLocked() const { return lockCount_.load() > 0; }
    int LockCount() const { return lockCount_.load(); }

private:
    QRecursiveMutex section_;
    std::atomic<int> lockCount_{0};
};

// Holds a TXCriticalSection for a scope.
class TXLockGuard {
public:
    explicit TXLockGuard(TXCriticalSection& cs) : cs_(cs) { cs_.Enter(); }
    ~TXLockGuard() { cs_.Leave(); }
    TXLockGuard(const TXLockGuard&) = delete;
    TXLockGuard& operator=(const TXLockGuard&) = delete;

private:
    TXCriticalSection& cs_;
};

// ---------------------------------------------------------------------------------------
// Streams

extern const char* const SReadError;            // "Stream read error"
extern const char* const SWriteError;           // "Stream write error"
extern const char* const SInvalidPropertyValue; // "Invalid property value"
extern const char* const SFCreateErrorEx;       // "Cannot create file ''%s''. %s"
extern const char* const SFOpenErrorEx;         // "Cannot open file \"%s\". %s"

class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

enum class TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// Byte stream with 64-bit positions and sizes.
class TStream : public TObject {
public:
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Reads up to Count bytes; the number read, 0 at the end.
    virtual int64_t Read(void* Buffer, int64_t Count) = 0;
    // Writes up to Count bytes; the number written.
    virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
    // The new position. Seeking past the end is allowed; the size does not change.
    virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
    virtual int64_t GetSize();
    virtual void SetSize(int64_t NewSize) = 0;

    int64_t Size() { return GetSize(); }
    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }

    // Exactly Count bytes, else EReadError / EWriteError.
    void ReadBuffer(void* Buffer, int64_t Count);
    void WriteBuffer(const void* Buffer, int64_t Count);
    // Copies Count bytes from Source's position; Count 0 copies all of Source from 0.
    int64_t CopyFrom(TStream& Source, int64_t Count);
};

// Stream over an open file descriptor.
class THandleStream : public TStream {
public:
    explicit THandleStream(int Handle) : handle_(Handle) {}

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t GetSize() override;
    void SetSize(int64_t NewSize) override;
    int Handle() const { return handle_; }

protected:
    int handle_;
};

constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;

// Stream on a named file; fmCreate creates or empties it.
class TFileStream : public THandleStream {
public:
    TFileStream(const QString& FileName, uint16_t Mode);
    ~TFileStream() override;
    const QString& FileName() const { return fileName_; }

private:
    QString fileName_;
};

// Stream in memory.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(QByteArray Data) : data_(std::move(Data)) {}

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t GetSize() override { return data_.size(); }
    void SetSize(int64_t NewSize) override;

    const QByteArray& Memory() const { return data_; }
    void Clear();

private:
    QByteArray data_;
    int64_t position_ = 0;
};

// Stream on a new temporary file in the user's private temporary folder. The file is
// created exclusively (mode 0600) and unlinked at once, so it vanishes when the stream
// is closed, also after a crash.
class TTempStream : public THandleStream {
public:
    TTempStream();
    ~TTempStream() override;
    // The name the file had while it was created.
    const QString& FileName() const { return fileName_; }

private:
    QString fileName_;
};

// Read-only stream over received bytes (a device packet, a server listing). Reading more
// than remains raises "Stream end reached prematurely." (exactly the rest is fine); a seek
// outside 0 ... size clamps the position there and raises "Array boundaries exceeded.";
// writing and resizing raise "Internal: Not implemented.". The Read* helpers take
// little-endian values.
extern const char* const SStreamEndReached;   // "Stream end reached prematurely."
extern const char* const SArrayBoundsExceeded; // "Array boundaries exceeded."
extern const char* const SStreamNotImplemented; // "Internal: Not implemented."

class TByteArrayStream : public TStream {
public:
    explicit TByteArrayStream(QByteArray Data) : data_(std::move(Data)) {}

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t GetSize() override { return data_.size(); }
    void SetSize(int64_t NewSize) override;

    int64_t Remaining() const { return data_.size() - position_; }
    uint8_t ReadByte();
    int16_t ReadInt16();
    uint16_t ReadUInt16();
    int32_t ReadInt32();
    uint32_t ReadUInt32();
    float ReadSingle();
    double ReadDouble();
    // Count bytes read and thrown away (a short stream fails as a read does).
    void Skip(int64_t Count);
    QByteArray ReadBytes(int64_t Count);

private:
    QByteArray data_;
    int64_t position_ = 0;
};

// Removes Count bytes at Offset by moving the bytes behind them forward. The stream is
// not truncated; afterwards its position is Size - Count.
void DeleteStreamRange(TStream& Stream, int64_t Offset, int64_t Count);

// ---------------------------------------------------------------------------------------
// IStream view of a stream

using FILETIME = uint64_t; // 100-nanosecond units since 1601-01-01

// round((DateTime + 109205) * 864000000000), no time-zone conversion.
FILETIME FileTimeFromDateTime(TDateTime DateTime);

constexpr HRESULT STG_E_INVALIDFUNCTION = HRESULT(0x80030001u);
constexpr HRESULT STG_E_INVALIDPOINTER = HRESULT(0x80030009u);
constexpr HRESULT STG_E_REVERTED = HRESULT(0x80030102u);
constexpr HRESULT STG_E_CANTSAVE = HRESULT(0x80030103u);
constexpr HRESULT STG_E_MEDIUMFULL = HRESULT(0x80030070u);

constexpr uint32_t STREAM_SEEK_SET = 0;
constexpr uint32_t STREAM_SEEK_CUR = 1;
constexpr uint32_t STREAM_SEEK_END = 2;
constexpr uint32_t STGTY_STREAM = 2;
constexpr uint32_t LOCKTYPE_WRITE = 1; // the LOCK_WRITE lock type (glibc takes that name for a macro)
constexpr uint32_t STATFLAG_DEFAULT = 0;
constexpr uint32_t STATFLAG_NONAME = 1;

struct STATSTG {
    QString pwcsName;
    uint32_t type = 0;
    uint64_t cbSize = 0;
    FILETIME mtime = 0;
    FILETIME ctime = 0;
    FILETIME atime = 0;
    uint32_t grfMode = 0;
    uint32_t grfLocksSupported = 0;
    Guid clsid;
    uint32_t grfStateBits = 0;
    uint32_t reserved = 0;
};

constexpr Guid IID_ISequentialStream = "{0C733A30-2A1C-11CE-ADE5-00AA0044773D}"_guid;
constexpr Guid IID_IStream = "{0000000C-0000-0000-C000-000000000046}"_guid;

class ISequentialStream : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_ISequentialStream;
    virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;

protected:
    ~ISequentialStream() = default;
};

class IStream : public ISequentialStream {
public:
    using Base = ISequentialStream;
    static constexpr Guid IID = IID_IStream;
    virtual HRESULT Seek(int64_t dlibMove, uint32_t dwOrigin, uint64_t* plibNewPosition) = 0;
    virtual HRESULT SetSize(uint64_t libNewSize) = 0;
    virtual HRESULT CopyTo(IStream* pstm, uint64_t cb, uint64_t* pcbRead, uint64_t* pcbWritten) = 0;
    virtual HRESULT Commit(uint32_t grfCommitFlags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(uint64_t libOffset, uint64_t cb, uint32_t dwLockType) = 0;
    virtual HRESULT UnlockRegion(uint64_t libOffset, uint64_t cb, uint32_t dwLockType) = 0;
    virtual HRESULT Stat(STATSTG* pstatstg, uint32_t grfStatFlag) = 0;
    virtual HRESULT Clone(IStream** ppstm) = 0;

protected:
    ~IStream() = default;
};

enum class TStreamOwnership { soReference, soOwned };

// The plain IStream adapter: no exception passes to the caller.
class TStreamAdapter : public TComObject<IStream>, public TObject {
public:
    TStreamAdapter(TStream* Stream, TStreamOwnership Ownership = TStreamOwnership::soReference);

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    HRESULT Seek(int64_t dlibMove, uint32_t dwOrigin, uint64_t* plibNewPosition) override;
    HRESULT SetSize(uint64_t libNewSize) override;
    HRESULT CopyTo(IStream* pstm, uint64_t cb, uint64_t* pcbRead, uint64_t* pcbWritten) override;
    HRESULT Commit(uint32_t grfCommitFlags) override;
    HRESULT Revert() override;
    HRESULT LockRegion(uint64_t libOffset, uint64_t cb, uint32_t dwLockType) override;
    HRESULT UnlockRegion(uint64_t libOffset, uint64_t cb, uint32_t dwLockType) override;
    HRESULT Stat(STATSTG* pstatstg, uint32_t grfStatFlag) override;
    HRESULT Clone(IStream** ppstm) override;

    TStream* Stream() const { return stream_; }
    TStreamOwnership StreamOwnership() const { return ownership_; }

protected:
    ~TStreamAdapter() override;

private:
    TStream* stream_;
    TStreamOwnership ownership_;
};

// The adapter whose Seek past the end and SetSize really extend the stream (with zero
// bytes), and whose Stat fills in times.
class TXStreamAdapter : public TStreamAdapter {
public:
    using TStreamAdapter::TStreamAdapter;

    HRESULT Seek(int64_t dlibMove, uint32_t dwOrigin, uint64_t* plibNewPosition) override;
    HRESULT SetSize(uint64_t libNewSize) override;
    HRESULT Stat(STATSTG* pstatstg, uint32_t grfStatFlag) override;

protected:
    ~TXStreamAdapter() override = default;
};

// ---------------------------------------------------------------------------------------
// Tagged binary values

enum TValueType : uint8_t {
    vaNull = 0,
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaExtended = 5,
    vaString = 6,
    vaIdent = 7,
    vaFalse = 8,
    vaTrue = 9,
    vaBinary = 10,
    vaSet = 11,
    vaLString = 12,
    vaNil = 13,
    vaCollection = 14,
    vaSingle = 15,
    vaCurrency = 16,
    vaDate = 17,
    vaWString = 18,
    vaInt64 = 19,
    vaUTF8String = 20,
};

// Writes tagged values into a stream through a buffer. The buffer goes to the stream
// when it is full, on FlushBuffer and when the writer is destroyed; call FlushBuffer to
// see a write error (the destructor drops the bytes when an exception is already under
// way, else it raises).
class TXWriter {
public:
    explicit TXWriter(TStream& Stream, int BufSize = 1024);
    virtual ~TXWriter() noexcept(false);
    TXWriter(const TXWriter&) = delete;
    TXWriter& operator=(const TXWriter&) = delete;

    void WriteBoolean(bool Value);
    void WriteInteger(int32_t Value);
    void WriteInteger(int64_t Value);
    void WriteSingle(float Value);
    void WriteFloat(double Value);
    // Tag 5 and the value as an 80-bit extended float (what ReadExtendedPayload reads back).
    void WriteExtended(double Value);
    // The amount times 10000.
    void WriteCurrency(int64_t Value);
    void WriteDate(TDateTime Value);
    // An 8-bit string: ASCII as tag 6 or 12, anything else as UTF-8 (tag 20).
    void WriteString(const QString& Value);
    void WriteWideString(const QString& Value);
    void WriteListBegin();
    void WriteListEnd();
    void WriteValue(TValueType Value);
    // A variant that is no array, by its type; types without a tag of their own go out
    // as their text.
    void WritePlainVariant(const Variant& Value);
    // Raw bytes without tag.
    void Write(const void* Buffer, int64_t Count);
    void FlushBuffer();

    TStream& Stream() const { return stream_; }

private:
    void WriteStr(const QByteArray& ansi); // tag 6 or 12
    void WriteUtf8(const QByteArray& utf8); // tag 20

    TStream& stream_;
    QByteArray buffer_;
    int bufSize_;
};

// Reads tagged values from a stream through a read-ahead buffer. Every length and count
// is checked against what remains in the stream before anything is allocated. When the
// reader is destroyed the stream is moved back to just behind the last byte consumed.
class TXReader {
public:
    explicit TXReader(TStream& Stream, int BufSize = 1024);
    virtual ~TXReader() noexcept(false);
    TXReader(const TXReader&) = delete;
    TXReader& operator=(const TXReader&) = delete;

    TValueType ReadValue();
    TValueType NextValue();
    bool ReadBoolean();
    int32_t ReadInteger();
    int64_t ReadInt64();
    float ReadSingle();
    double ReadFloat();
    int64_t ReadCurrency(); // the amount times 10000
    TDateTime ReadDate();
    QString ReadString();
    QString ReadWideString();
    void ReadListBegin();
    void ReadListEnd();
    bool EndOfList();
    // A plain variant by its tag ("Stream read error" for a tag that is no value).
    Variant ReadPlainVariant();
    void Read(void* Buffer, int64_t Count);
    // Bytes left: buffered ones plus those behind the stream position.
    int64_t Remaining();
    // Moves the stream to just behind the last byte consumed and empties the buffer.
    void FixupBuffer();

    TStream& Stream() const { return stream_; }

    // Payload readers for a tag already consumed.
    int64_t ReadIntegerPayload(TValueType tag);
    QString ReadStringPayload(TValueType tag);
    double ReadExtendedPayload();

private:
    void Fill(int64_t need);
    [[noreturn]] void PropValueError();
    void CheckRemaining(int64_t count);

    TStream& stream_;
    QByteArray buffer_;
    int64_t bufPos_ = 0;
    int bufSize_;
};

// A variant, also a one-dimensional array whose elements may again be arrays, in the
// tagged format: a Boolean "is array", then the plain value, or the bounds, the element
// type and the elements as a list.
void WriteVariant(TXWriter& Writer, const Variant& Value);
void ReadVariant(TXReader& Reader, Variant& Value);

// ---------------------------------------------------------------------------------------
// Value lists

extern const char* const SIndexOutOfBounds;      // "Index out of bounds (%d)"
extern const char* const SInsertIntoSortedList;  // "Insert into sorted lists not allowed."
extern const char* const SValueAlreadyExists;    // "Value already exists in the list."
extern const char* const SDuplicatesNotAllowed;  // "String list does not allow duplicates"

// Sort modes of TIntegerList.
constexpr uint8_t smUnsorted = 0;
constexpr uint8_t smAscending = 1;
constexpr uint8_t smDescending = 2;
// Duplicates policy of the value lists.
constexpr uint8_t dupIgnoreValue = 0;
constexpr uint8_t dupAcceptValue = 1;
constexpr uint8_t dupErrorValue = 2;

// List of 64-bit integers, each with an attached object, unsorted or kept in ascending or
// descending order.
class TIntegerList : public TObject {
public:
    TIntegerList() = default;
    static TIntegerList* CreateSorted(uint8_t sortMode);
    ~TIntegerList() override;
    TIntegerList(const TIntegerList&) = delete;
    TIntegerList& operator=(const TIntegerList&) = delete;

    int Add(int64_t value);
    int AddObject(int64_t value, TObject* object);
    // Makes the list a copy of source: its sort and duplicates modes, then every value
    // with its object in source order, added as Add adds them.
    void Assign(const TIntegerList& source);
    void Insert(int index, int64_t value);
    void Delete(int index);
    void Clear();
    void Exchange(int index1, int index2);
    int IndexOf(int64_t value) const;
    bool Find(int64_t value, int& index) const;
    int64_t GetValue(int index) const;
    void SetValue(int index, int64_t value);
    TObject* GetObject(int index) const;
    void SetObject(int index, TObject* object);
    int64_t operator[](int index) const { return GetValue(index); }

    int Count() const { return int(items_.size()); }
    int Capacity() const { return capacity_; }
    uint8_t SortMode() const { return sortMode_; }
    void SetSortMode(uint8_t mode);
    uint8_t Duplicates() const { return duplicates_; }
    void SetDuplicates(uint8_t value) { duplicates_ = value; }
    bool OwnsObjects() const { return ownsObjects_; }
    void SetOwnsObjects(bool value) { ownsObjects_ = value; }

    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }

    TNotifyEvent OnChanging;
    TNotifyEvent OnChange;

private:
    struct Item {
        int64_t Value;
        TObject* Object;
    };
    void CheckIndex(int index) const;
    void Changing();
    void Changed();
    void InsertItem(int index, int64_t value);
    void QuickSort(int l, int r, bool descending);
    void ExchangeItems(int i, int j);

    std::vector<Item> items_;
    int capacity_ = 0;
    uint8_t sortMode_ = smUnsorted;
    uint8_t duplicates_ = dupIgnoreValue;
    bool ownsObjects_ = false;
    int updateCount_ = 0;
};

// List of doubles compared to Precision decimal digits.
class TFloatList : public TObject {
public:
    TFloatList() = default;
    static TFloatList* CreateSorted(bool sorted);

    int Add(double value);
    void Clear();
    void Delete(int index);
    void Exchange(int index1, int index2);
    int IndexOf(double value) const;
    bool Find(double value, int& index) const;
    double GetValue(int index) const;
    void SetValue(int index, double value);
    double operator[](int index) const { return GetValue(index); }

    int Count() const { return int(items_.size()); }
    int Capacity() const { return capacity_; }
    bool Sorted() const { return sorted_; }
    uint8_t Duplicates() const { return duplicates_; }
    void SetDuplicates(uint8_t value) { duplicates_ = value; }
    uint8_t Precision() const { return precision_; }
    void SetPrecision(uint8_t value) { precision_ = value; }

    // -1, 0 or 1: integer parts first, then Precision digits of the fractions.
    int CompareValues(double v1, double v2) const;

    TNotifyEvent OnChange;

private:
    void CheckIndex(int index) const;
    void Changed();

    std::vector<double> items_;
    int capacity_ = 0;
    bool sorted_ = false;
    uint8_t duplicates_ = dupIgnoreValue;
    uint8_t precision_ = 5;
};

// Stack of owned objects; the last item is the top.
class TObjectStack : public TObject {
public:
    TObjectStack() = default;
    ~TObjectStack() override;
    TObjectStack(const TObjectStack&) = delete;
    TObjectStack& operator=(const TObjectStack&) = delete;

    TObject* Push(TObject* object);
    void Pop();
    void Clear();
    int Count() const { return int(items_.size()); }
    TObject* GetItem(int index) const;
    TObject* Peek() const { return items_.empty() ? nullptr : items_.back(); }

private:
    std::vector<TObject*> items_;
};

// ---------------------------------------------------------------------------------------
// Variant list

// One value of a TVariantList with the integer tag its owner gives it.
class TVariantItem : public TObject {
public:
    TVariantItem() = default;
    TVariantItem(const Variant& value, int tag) : Value(value), Tag(tag) {}

    Variant Value; // a copy of what was added
    int Tag = 0;
};

// Owning list of variant values, each with a tag.
class TVariantList : public TObject {
public:
    TVariantList() = default;
    ~TVariantList() override;
    TVariantList(const TVariantList&) = delete;
    TVariantList& operator=(const TVariantList&) = delete;

    int Add(const Variant& value);
    int AddTagged(const Variant& value, int tag);
    void Clear();
    void Assign(const TVariantList& source);
    int Count() const { return int(items_.size()); }
    void GetItem(int index, Variant& value) const; // a copy
    int GetTag(int index) const;

private:
    void CheckIndex(int index) const;

    std::vector<TVariantItem*> items_;
};
