#pragma once
// The album server's packed listings: big-endian primitives in a byte array that some
// operations answer instead of records (and one takes). A string is a signed 16-bit byte
// count, most significant byte first, then that many bytes of UTF-8; a count of 0 or less
// is an empty string followed by no bytes.

#include "common/base/XClasses.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace orvelasoap {

extern const char* const SListStreamEnd;      // "Stream end reached prematurely."
extern const char* const SListBounds;         // "Exceeded file boundings."
extern const char* const SListNotImplemented; // "Internal: Not implemented."

// The longest string a listing can carry, in UTF-8 bytes.
constexpr int kMaxListStringBytes = 32767;

// Read-only stream over received bytes. Reading more than remains raises EReadError
// "Stream end reached prematurely." and moves nothing; a seek outside 0 ... size clamps the
// position there and raises EStreamError "Exceeded file boundings."; writing and resizing
// raise "Internal: Not implemented.".
class TByteArrayStream : public TStream {
public:
    explicit TByteArrayStream(QByteArray Data) : data_(std::move(Data)) {}

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t GetSize() override { return data_.size(); }
    void SetSize(int64_t NewSize) override;
    int64_t Remaining() const { return data_.size() - position_; }

private:
    QByteArray data_;
    int64_t position_ = 0;
};

uint8_t ReadListByte(TByteArrayStream& S);
int32_t ReadListInt32(TByteArrayStream& S);
int64_t ReadListInt64(TByteArrayStream& S);
double ReadListDouble(TByteArrayStream& S);
QString ReadListString(TByteArrayStream& S);

// Writers into a memory stream. A string of more than kMaxListStringBytes UTF-8 bytes is
// refused with EWriteError, as its count could not be told.
void WriteListByte(TStream& S, uint8_t Value);
void WriteListInt32(TStream& S, int32_t Value);
void WriteListInt64(TStream& S, int64_t Value);
void WriteListDouble(TStream& S, double Value);
void WriteListString(TStream& S, const QString& Value);

} // namespace orvelasoap
