// Streams of XClasses and their IStream view.
#include "common/base/XClasses.h"
#include "common/base/XClassesInternal.h"

#include "common/base/XFileHelpers.h"

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <type_traits>
#include <sys/stat.h>
#include <unistd.h>

using xclasses_internal::RaiseReadError;

// ---------------------------------------------------------------------------------------
// Streams

const char* const SReadError = "Stream read error";
const char* const SWriteError = "Stream write error";
const char* const SInvalidPropertyValue = "Invalid property value";
const char* const SFCreateErrorEx = "Cannot create file ''%s''. %s";
const char* const SFOpenErrorEx = "Cannot open file \"%s\". %s";

namespace {

[[noreturn]] void RaiseWriteError()
{
    throw EWriteError(QString::fromLatin1(SWriteError));
}

QString OsErrorText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

// Measures the size by seeking to the end and then restores the position, so it needs a seekable
// stream.
int64_t TStream::GetSize()
{
    const int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

// Read may deliver less than asked, so the loop goes on until Count bytes have arrived. A result
// of zero means the stream ended early and raises the read error; bytes read before that are
// already in Buffer and the position has moved.
void TStream::ReadBuffer(void* Buffer, int64_t Count)
{
    auto* p = static_cast<char*>(Buffer);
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

// A Count of 0 means the whole source: it is rewound and copied from its start. Any other Count
// copies from the current position of Source, and a source that ends early raises the read error.
int64_t TStream::CopyFrom(TStream& Source, int64_t Count)
{
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.Size();
    }
    const int64_t total = Count;
    // The buffer is no larger than the amount to copy and at most 64 KB. A Count of 100000 is
    // moved as 65536 and then 34464 bytes.
    std::vector<char> buffer(size_t(std::min<int64_t>(Count, 65536)));
    while (Count > 0) {
        const int64_t n = std::min<int64_t>(Count, int64_t(buffer.size()));
        Source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        Count -= n;
    }
    return total;
}

// Returns what one system call delivers, which may be less than Count, and 0 at the end of the
// file. Callers that need the full amount use ReadBuffer.
int64_t THandleStream::Read(void* Buffer, int64_t Count)
{
    for (;;) {
        const ssize_t n = ::read(handle_, Buffer, size_t(std::max<int64_t>(Count, 0)));
        if (n >= 0)
            return n;
        // A signal that interrupts the call before any data is transferred is no error, so the
        // call is repeated.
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
    // If the handle cannot be queried, the size is found by seeking instead.
    if (::fstat(handle_, &st) != 0)
        return TStream::GetSize();
    return int64_t(st.st_size);
}

void THandleStream::SetSize(int64_t NewSize)
{
    // ftruncate leaves the file offset alone, so the position is noted first and pulled back if it
    // would lie beyond the new end.
    const int64_t pos = Position();
    if (::ftruncate(handle_, off_t(NewSize)) != 0)
        throw EWriteError(QString::fromLatin1(SWriteError) + QStringLiteral(": ") + OsErrorText(errno));
    if (pos > NewSize)
        Seek(NewSize, TSeekOrigin::soBeginning);
}

// fmCreate is compared with the whole Mode and empties an existing file. Otherwise the two lowest
// bits of Mode choose the access, anything but write or read-write opens for reading, and the file
// must exist.
TFileStream::TFileStream(const QString& FileName, uint16_t Mode) : THandleStream(-1), fileName_(FileName)
{
    const QByteArray name = QFile::encodeName(FileName);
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
    // The constructor opened the handle, so it is closed here.
    if (handle_ >= 0)
        ::close(handle_);
}

int64_t TMemoryStream::Read(void* Buffer, int64_t Count)
{
    // The amount is limited to what lies behind the position. With 10 bytes and position 8, a
    // Count of 5 gives 2; at position 12 the difference is negative and gives 0.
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
    // The position may lie beyond the end after a Seek, and the gap is then filled with zeros.
    // With 4 bytes and position 6, writing 3 bytes makes the size 9 and leaves bytes 4 and 5 zero.
    const int64_t end = position_ + Count;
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
    // A position beyond the end is accepted, and the data grows at the next Write. A negative one
    // throws and leaves position_ as it was.
    const int64_t pos = base + Offset;
    if (pos < 0)
        throw EStreamError(QStringLiteral("Stream seek error: negative position"));
    position_ = pos;
    return pos;
}

void TMemoryStream::SetSize(int64_t NewSize)
{
    // A negative size counts as 0. The position is then pulled back if it lies beyond the new end.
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
    // mkostemp replaces the X characters in this buffer, so it must be writable, and the final
    // name can be decoded only after the call. The directory text is joined directly with the file
    // name, so it has to end with a separator.
    QByteArray name = QFile::encodeName(GetTempDirectory()) + "korXXXXXX";
    // mkostemp creates the file exclusively with mode 0600.
    handle_ = ::mkostemp(name.data(), O_CLOEXEC);
    // The name is kept for reference and for the error text. Once the file is unlinked below, it
    // no longer leads to the data, which lives until the handle is closed.
    fileName_ = QFile::decodeName(name);
    if (handle_ < 0)
        throw EFCreateError(FormatMessage(QString::fromLatin1(SFCreateErrorEx), {fileName_, OsErrorText(errno)}));
    ::unlink(name.constData());
}

TTempStream::~TTempStream()
{
    if (handle_ >= 0)
        ::close(handle_);
}

const char* const SStreamEndReached = "Stream end reached prematurely.";
const char* const SArrayBoundsExceeded = "Array boundaries exceeded.";
const char* const SStreamNotImplemented = "Internal: Not implemented.";

int64_t TByteArrayStream::Read(void* Buffer, int64_t Count)
{
    if (Count <= 0)
        return 0;
    // A request that goes past the end throws and moves nothing, instead of giving a short read
    // like the other streams. ReadBuffer therefore finishes in one pass here.
    if (Count > Remaining())
        throw Exception(QString::fromLatin1(SStreamEndReached));
    std::memcpy(Buffer, data_.constData() + position_, size_t(Count));
    position_ += Count;
    return Count;
}

int64_t TByteArrayStream::Write(const void*, int64_t)
{
    throw Exception(QString::fromLatin1(SStreamNotImplemented));
}

void TByteArrayStream::SetSize(int64_t)
{
    throw Exception(QString::fromLatin1(SStreamNotImplemented));
}

int64_t TByteArrayStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    const int64_t size = data_.size();
    // From the end the offset counts backwards.
    int64_t pos = Origin == TSeekOrigin::soBeginning ? Offset
                  : Origin == TSeekOrigin::soCurrent ? position_ + Offset
                                                     : size - Offset;
    // The position is stored in its clamped form before the check, so after the exception the
    // stream stands at its start or end. With 10 bytes, an offset of 3 from the end gives 7, while
    // 12 from the end gives -2, is clamped to 0 and throws.
    const int64_t clamped = std::clamp<int64_t>(pos, 0, size);
    position_ = clamped;
    if (clamped != pos)
        throw Exception(QString::fromLatin1(SArrayBoundsExceeded));
    return position_;
}

QByteArray TByteArrayStream::ReadBytes(int64_t Count)
{
    // A negative Count gives an empty array. Otherwise the result holds exactly Count bytes, or
    // the read throws.
    QByteArray out(qsizetype(std::max<int64_t>(Count, 0)), Qt::Uninitialized);
    ReadBuffer(out.data(), out.size());
    return out;
}

void TByteArrayStream::Skip(int64_t Count)
{
    if (Count > Remaining())
        throw Exception(QString::fromLatin1(SStreamEndReached));
    // A negative Count passes the check above and moves nothing.
    position_ += std::max<int64_t>(Count, 0);
}

namespace {

template <typename T>
T ReadLittleEndian(TByteArrayStream& s)
{
    unsigned char b[sizeof(T)];
    s.ReadBuffer(b, sizeof b);
    uint64_t v = 0;
    // Building the value from the last byte down makes the result independent of the byte order of
    // the machine: the bytes 34 12 (hex) become 0x12 and then 0x1234.
    for (size_t i = sizeof b; i-- > 0;)
        v = (v << 8) | b[i];
    // The floating types take over the assembled bits through memcpy; a numeric conversion of v
    // would change the value.
    if constexpr (std::is_same_v<T, float>) {
        const uint32_t bits = uint32_t(v);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    } else if constexpr (std::is_same_v<T, double>) {
        double d;
        std::memcpy(&d, &v, sizeof d);
        return d;
    } else {
        return T(v);
    }
}

} // namespace

uint8_t TByteArrayStream::ReadByte() { return ReadLittleEndian<uint8_t>(*this); }
int16_t TByteArrayStream::ReadInt16() { return ReadLittleEndian<int16_t>(*this); }
uint16_t TByteArrayStream::ReadUInt16() { return ReadLittleEndian<uint16_t>(*this); }
int32_t TByteArrayStream::ReadInt32() { return ReadLittleEndian<int32_t>(*this); }
uint32_t TByteArrayStream::ReadUInt32() { return ReadLittleEndian<uint32_t>(*this); }
float TByteArrayStream::ReadSingle() { return ReadLittleEndian<float>(*this); }
double TByteArrayStream::ReadDouble() { return ReadLittleEndian<double>(*this); }

// Moves the bytes behind the range down by Count. The size of the stream is left unchanged, so
// shortening it is up to the caller. With 10 bytes, Offset 2 and Count 3, the old bytes 5 to 9 end
// up at 2 to 6.
void DeleteStreamRange(TStream& Stream, int64_t Offset, int64_t Count)
{
    const int64_t size = Stream.Size();
    if (Count <= 0 || Offset < 0 || size <= Offset)
        return;
    // When the range reaches the end there is nothing behind it to move, and the stream is left as
    // it is.
    const int64_t block = std::min<int64_t>(size - Offset - Count, 65535);
    if (block <= 0)
        return;
    std::vector<char> buffer{};
    buffer.resize(size_t(block));
    int64_t pos = Offset + Count;
    while (Stream.Size() > pos) {
        Stream.SetPosition(pos);
        const int64_t n = Stream.Read(buffer.data(), block);
        if (n <= 0)
            RaiseReadError();
        // Each block is written below the place it was read from, so the write covers only bytes
        // that are already copied or belong to the removed range.
        Stream.SetPosition(pos - Count);
        Stream.WriteBuffer(buffer.data(), n);
        pos += n;
    }
}

FILETIME FileTimeFromDateTime(TDateTime DateTime)
{
    // A TDateTime counts days from 30 December 1899 and a FILETIME counts 100 ns steps from 1
    // January 1601, which lies 109205 days earlier. One day has 864000000000 such steps, so
    // DateTime 0 gives 94353120000000000.
    return FILETIME(std::llround((DateTime + 109205.0) * 864000000000.0));
}

// ---------------------------------------------------------------------------------------
// TStreamAdapter

TStreamAdapter::TStreamAdapter(TStream* Stream, TStreamOwnership Ownership) : stream_(Stream), ownership_(Ownership) {}

TStreamAdapter::~TStreamAdapter()
{
    // The stream is deleted here only if ownership was handed over; otherwise it must outlive the
    // adapter.
    if (ownership_ == TStreamOwnership::soOwned)
        delete stream_;
}

HRESULT TStreamAdapter::Read(void* pv, ULONG cb, ULONG* pcbRead)
{
    // C++ exceptions must not cross the COM interface, so the adapter methods that touch the
    // stream turn them into result codes.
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
        if (dwOrigin > STREAM_SEEK_END)
            return STG_E_INVALIDFUNCTION;
        // The cast needs the members of TSeekOrigin to have the same values as the STREAM_SEEK
        // constants; the check above keeps out larger numbers.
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
        // The size is read back, so a stream that accepts the call without reaching the requested
        // size is reported as a failure.
        return uint64_t(stream_->Size()) != libNewSize ? E_FAIL : S_OK;
    } catch (const std::exception&) {
        return E_UNEXPECTED;
    }
}

// Copies from the current position until cb bytes are done or the source ends; an early end is no
// error, and the counts tell how far it got.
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
            // Bytes count as read before they are written, so after a failed write the two totals
            // can differ.
            read += uint64_t(n);
            ULONG w = 0;
            hr = pstm->Write(buffer, ULONG(n), &w);
            written += w;
            if (FAILED(hr) || w != ULONG(n)) {
                // A write that claims success but takes fewer bytes than offered is treated as a
                // full medium.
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
    // Writes go directly to the stream, so there is nothing to commit.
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
        // The structure was zeroed first, so the fields not set here, such as the name, are empty
        // for the caller.
        pstatstg->cbSize = uint64_t(stream_->Size());
        return S_OK;
    } catch (const std::exception&) {
        return E_UNEXPECTED;
    }
}

HRESULT TStreamAdapter::Clone(IStream** ppstm)
{
    // The out pointer is cleared even on failure, so a caller that releases it afterwards does not
    // touch a stray address.
    if (ppstm)
        *ppstm = nullptr;
    return E_NOTIMPL;
}

// ---------------------------------------------------------------------------------------
// TXStreamAdapter

HRESULT TXStreamAdapter::Seek(int64_t dlibMove, uint32_t dwOrigin, uint64_t* plibNewPosition)
{
    // Seeking beyond the end makes the stream grow at once. With 100 bytes, a seek to 150 appends
    // 50 zeros, and SetSize puts the position back to 150.
    const HRESULT hr = TStreamAdapter::Seek(dlibMove, dwOrigin, plibNewPosition);
    try {
        if (SUCCEEDED(hr)) {
            const int64_t pos = Stream()->Position();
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
        // Keeping or shrinking the size is left to the base; only growth is done by writing.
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
        // The size is counted along instead of being asked again for each block. Growing from 100
        // to 3000 bytes writes 1024, 1024 and 852 zeros.
        for (int64_t size = Stream()->Size(); uint64_t(size) < libNewSize;) {
            const int64_t n = std::min<int64_t>(int64_t(libNewSize) - size, sizeof zeros);
            Stream()->WriteBuffer(zeros, n);
            size += n;
        }
    } catch (const std::exception&) {
        hr = STG_E_MEDIUMFULL;
    }
    try {
        // The position is restored even after a failed write. The value -1 means it could not be
        // read, so there is nothing to restore.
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
        // Whole days since 30 December 1899 plus the elapsed part of the day: noon adds 43200000 /
        // 86400000 = 0.5.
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
