#pragma once
// The automation variant: a tagged value with the OLE type codes, so Unassigned (VT_EMPTY),
// Null (VT_NULL) and the exact number types stay apart. Safe arrays carry their bounds.

#include "platform/com/ComPtr.h"
#include "platform/com/IDispatch.h"
#include "platform/rtl/SysUtils.h"

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

using VARTYPE = uint16_t;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_TYPEMASK = 0x0FFF,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
};

using VARIANT_BOOL = int16_t;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Fixed-point money value: the number times 10000 in 64 bits.
struct Currency {
    int64_t Scaled = 0;

    static Currency FromScaled(int64_t scaled) { return Currency{scaled}; }
    static Currency FromDouble(double value); // rounds half to even; throws on overflow
    double ToDouble() const { return double(Scaled) / 10000.0; }
    friend bool operator==(Currency a, Currency b) { return a.Scaled == b.Scaled; }
};

// 96-bit unsigned integer with a decimal scale (0..28) and a sign.
struct DECIMAL {
    uint8_t scale = 0;
    bool negative = false;
    uint32_t Hi32 = 0;
    uint64_t Lo64 = 0;

    static DECIMAL FromInt64(int64_t value);
    static DECIMAL FromDouble(double value); // 15 significant digits, as the double holds them
    static bool TryParse(const QString& text, DECIMAL& out); // "-123.4500", locale-independent
    double ToDouble() const;
    QString ToString() const; // trailing zeros of the fraction dropped
    friend bool operator==(const DECIMAL& a, const DECIMAL& b);
};

class SafeArray;

// Base of every variant failure; Code() is the result code an interface would answer.
class EVariantError : public Exception {
public:
    EVariantError(const QString& message, HRESULT code) : Exception(message), code_(code) {}
    HRESULT Code() const { return code_; }

private:
    HRESULT code_;
};
// "Could not convert variant of type (%s) into type (%s)"
class EVariantTypeCastError : public EVariantError {
public:
    EVariantTypeCastError(VARTYPE from, VARTYPE to);
};
// "Arithmetic overflow converting variant of type (%s) into type (%s)"
class EVariantOverflowError : public EVariantError {
public:
    EVariantOverflowError(VARTYPE from, VARTYPE to);
};
// "Invalid variant operation"
class EVariantInvalidOpError : public EVariantError {
public:
    EVariantInvalidOpError();
};
// "Variant or safe array index out of bounds"
class EVariantBadIndexError : public EVariantError {
public:
    EVariantBadIndexError();
};
// "Invalid argument" (bad bounds, bad element type)
class EVariantInvalidArgError : public EVariantError {
public:
    EVariantInvalidArgError();
};

extern const char* const SVarTypeCouldNotConvert; // "Could not convert variant of type (%s) into type (%s)"
extern const char* const SVarOverflow;            // "Arithmetic overflow converting variant of type (%s) into type (%s)"
extern const char* const SInvalidVarOp;           // "Invalid variant operation"
extern const char* const SVarArrayBounds;         // "Variant or safe array index out of bounds"
extern const char* const SVarInvalidArg;          // "Invalid argument"

// The type's name as the messages show it: "Integer", "OleStr", "Array Variant", ...
QString VarTypeAsText(VARTYPE vt);

class Variant {
public:
    Variant() noexcept;
    Variant(const Variant& other);
    Variant(Variant&& other) noexcept;
    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept;
    ~Variant();

    Variant(bool v);
    Variant(int8_t v);
    Variant(uint8_t v);
    Variant(int16_t v);
    Variant(uint16_t v);
    Variant(int32_t v);
    Variant(uint32_t v);
    Variant(long v);               // VT_I8
    Variant(unsigned long v);      // VT_UI8
    Variant(long long v);          // VT_I8
    Variant(unsigned long long v); // VT_UI8
    Variant(float v);
    Variant(double v);
    Variant(Currency v);
    Variant(const DECIMAL& v);
    Variant(const QString& v);
    Variant(const char* utf8);
    Variant(const char16_t* text);
    Variant(IUnknown* v);           // VT_UNKNOWN, takes a reference
    Variant(const ComPtr<IUnknown>& v);
    Variant(IDispatch* v);          // VT_DISPATCH, takes a reference
    Variant(const ComPtr<IDispatch>& v);
    Variant(const SafeArray& array);   // VT_ARRAY | element type, a copy
    Variant(SafeArray&& array);

    static Variant Null();
    static Variant FromDate(double dateTime);         // VT_DATE, days since 1899-12-30
    static Variant FromError(SCODE code);             // VT_ERROR
    static Variant FromInt(int32_t v, VARTYPE vt);    // VT_INT / VT_UINT and the like
    // Reference to storage of the caller (VT_BYREF | type). The storage must outlive it.
    static Variant ByRef(Variant* target); // VT_BYREF | VT_VARIANT
    static Variant ByRef(bool* target);    // VT_BYREF | VT_BOOL
    static Variant ByRef(int8_t* target);
    static Variant ByRef(uint8_t* target);
    static Variant ByRef(int16_t* target);
    static Variant ByRef(uint16_t* target);
    static Variant ByRef(int32_t* target, VARTYPE vt = VT_I4);  // or VT_INT
    static Variant ByRef(uint32_t* target, VARTYPE vt = VT_UI4); // or VT_UINT
    static Variant ByRef(int64_t* target);
    static Variant ByRef(uint64_t* target);
    static Variant ByRef(float* target);
    static Variant ByRef(double* target, VARTYPE vt = VT_R8); // or VT_DATE
    static Variant ByRef(QString* target);
    static Variant ByRef(Currency* target);
    static Variant ByRef(ComPtr<IUnknown>* target);
    static Variant ByRef(ComPtr<IDispatch>* target);

    // Type queries
    VARTYPE VarType() const { return vt_; }
    VARTYPE BaseType() const { return VARTYPE(vt_ & VT_TYPEMASK); }
    bool IsEmpty() const { return vt_ == VT_EMPTY; }
    bool IsNull() const { return vt_ == VT_NULL; }
    bool IsArray() const { return (vt_ & VT_ARRAY) != 0; }
    bool IsByRef() const { return (vt_ & VT_BYREF) != 0; }
    void Clear(); // back to Unassigned

    // Typed accessors: each converts by the rules of ChangeType and throws when it cannot.
    bool AsBoolean() const;
    int8_t AsShortInt() const;
    uint8_t AsByte() const;
    int16_t AsSmallint() const;
    uint16_t AsWord() const;
    int32_t AsInteger() const;
    uint32_t AsLongWord() const;
    int64_t AsInt64() const;
    uint64_t AsUInt64() const;
    float AsSingle() const;
    double AsDouble() const;
    double AsDate() const;
    Currency AsCurrency() const;
    DECIMAL AsDecimal() const;
    QString AsString() const;
    SCODE AsError() const;
    ComPtr<IUnknown> AsUnknown() const;   // also from VT_DISPATCH
    ComPtr<IDispatch> AsDispatch() const; // also from VT_UNKNOWN by QueryInterface

    // The array of a VT_ARRAY variant (through a reference too); EVariantInvalidOpError otherwise.
    const SafeArray& Array() const;
    SafeArray& Array();

    // The value with one level of reference resolved (a copy); other values unchanged.
    Variant Deref() const;
    // Writes through a reference, converted to the referenced type; a plain variant
    // just takes the value.
    void AssignRef(const Variant& value);

    // VariantChangeType: the value converted to type vt (VT_ARRAY | type converts every
    // element). Locale-independent: "." as decimal separator, dates as "yyyy-MM-dd hh:mm:ss".
    Variant ChangeType(VARTYPE vt) const;
    void ChangeTypeInPlace(VARTYPE vt) { *this = ChangeType(vt); }

    // Same type and the same value (arrays element by element, interfaces by identity).
    friend bool operator==(const Variant& a, const Variant& b);

private:
    static Variant MakeRef(VARTYPE vt, void* target);
    void CopyFrom(const Variant& other);
    double ScalarToDouble(VARTYPE target) const; // numeric scalars only

    VARTYPE vt_ = VT_EMPTY;
    union {
        int64_t i64;
        uint64_t u64;
        double r8;
        float r4;
        bool b;
        SCODE scode;
        void* ref;
    } s_{};
    DECIMAL dec_;
    QString str_;
    ComPtr<IUnknown> unk_;
    ComPtr<IDispatch> disp_;
    std::unique_ptr<SafeArray> array_;
};

struct SafeArrayBound {
    int32_t lLbound = 0;
    uint32_t cElements = 0;
};

// A safe array of one or more dimensions, each with its own lower bound. Elements are
// stored as variants of the element type (any type for VT_VARIANT). Indexes are given in
// the order of the dimensions (dimension 1 first).
class SafeArray {
public:
    // Element types allowed: every scalar type and VT_VARIANT, VT_UNKNOWN, VT_DISPATCH.
    SafeArray(VARTYPE elementType, std::vector<SafeArrayBound> bounds);
    // One dimension low..high (high = low - 1 for an empty array).
    static SafeArray Create1(VARTYPE elementType, int32_t low, int32_t high);
    // Two dimensions, ranges low1..high1 and low2..high2.
    static SafeArray Create2(VARTYPE elementType, int32_t low1, int32_t high1, int32_t low2, int32_t high2);

    VARTYPE ElementType() const { return elementType_; }
    int DimCount() const { return int(bounds_.size()); }
    // dim counts from 1, as in VarArrayLowBound; EVariantBadIndexError outside.
    int32_t LowBound(int dim) const;
    int32_t HighBound(int dim) const;
    qsizetype ElementCount() const { return qsizetype(elements_.size()); }

    const Variant& Get(std::initializer_list<int32_t> indexes) const;
    const Variant& Get(const std::vector<int32_t>& indexes) const;
    // Stores value converted to the element type.
    void Put(std::initializer_list<int32_t> indexes, const Variant& value);
    void Put(const std::vector<int32_t>& indexes, const Variant& value);

    // The elements in storage order (dimension 1 varies fastest).
    const std::vector<Variant>& Elements() const { return elements_; }

    friend bool operator==(const SafeArray& a, const SafeArray& b);

private:
    friend class Variant;
    qsizetype Offset(const int32_t* indexes, size_t count) const;

    VARTYPE elementType_;
    std::vector<SafeArrayBound> bounds_;
    std::vector<Variant> elements_;
};

// Date-time as a variant day count and back, and its locale-independent text.
QString VariantDateToText(double dateTime);
bool VariantDateFromText(const QString& text, double& dateTime);
