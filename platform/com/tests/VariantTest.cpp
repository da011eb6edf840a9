/*
 * Checks the Variant and SafeArray value types: which conversions succeed, which fail and with
 * what code, and how copies, references and arrays hold their contents. Most conversions stand in
 * two tables that are run row by row through ChangeType, the rest go through the As methods. Text
 * must come out the same whatever the user's locale, and dates outside the calendar must fail
 * instead of giving a wrong text.
 */
#include "platform/com/ComObject.h"
#include "platform/com/Variant.h"

#include <gtest/gtest.h>

#include <QDate>
#include <cmath>

namespace {

// A conversion that succeeds: source value, target type, expected text of the result
// (through AsString, which itself is a conversion checked separately).
struct Good {
    Variant from;
    VARTYPE to;
    // Compared with the result after its type has been checked against the target.
    Variant expected;
};

// A conversion that fails: the result code tells type mismatch and overflow apart.
struct Bad {
    Variant from;
    VARTYPE to;
    HRESULT code;
};

// Labels a table row in failure messages. A value with no text, such as Null, gives "?" instead of
// an exception, so building the label cannot end the test.
std::string Describe(const Variant& v)
{
    QString text;
    try {
        text = v.AsString();
    } catch (const Exception&) {
        text = QStringLiteral("?");
    }
    return (VarTypeAsText(v.VarType()) + u' ' + text).toStdString();
}

} // namespace

TEST(Variant, ConversionTable)
{
    // Some rows worked out: true is -1, all bits set, hence 255 as an unsigned byte. Currency is
    // scaled by 10000, so 25000 is 2.5 and rounds to the even 2, while 35000 is 3.5 and rounds to
    // 4. In a negative date the fraction still counts forward from midnight: -1.25 is one day
    // before 1899-12-30, at a quarter of the day, 06:00. A date without a day part gives only the
    // time, so 0.75 is 18:00:00, yet 0 itself gives the date.
    const std::vector<Good> table = {
        // Empty converts to the zero of every type.
        {Variant(), VT_I4, Variant(int32_t(0))},
        {Variant(), VT_R8, Variant(0.0)},
        {Variant(), VT_BSTR, Variant("")},
        {Variant(), VT_BOOL, Variant(false)},
        {Variant(), VT_DATE, Variant::FromDate(0)},
        {Variant(), VT_NULL, Variant::Null()},
        {Variant(), VT_CY, Variant(Currency::FromScaled(0))},
        // Null stays Null or becomes Empty.
        {Variant::Null(), VT_NULL, Variant::Null()},
        {Variant::Null(), VT_EMPTY, Variant()},
        // Booleans are -1 and 0.
        {Variant(true), VT_I4, Variant(int32_t(-1))},
        {Variant(true), VT_I2, Variant(int16_t(-1))},
        {Variant(true), VT_UI1, Variant(uint8_t(255))},
        {Variant(true), VT_R8, Variant(-1.0)},
        {Variant(false), VT_I4, Variant(int32_t(0))},
        {Variant(true), VT_BSTR, Variant("True")},
        {Variant(false), VT_BSTR, Variant("False")},
        {Variant(int32_t(2)), VT_BOOL, Variant(true)},
        {Variant(0.0), VT_BOOL, Variant(false)},
        {Variant("TRUE"), VT_BOOL, Variant(true)},
        {Variant(" false "), VT_BOOL, Variant(false)},
        {Variant("0"), VT_BOOL, Variant(false)},
        {Variant("-1"), VT_BOOL, Variant(true)},
        // Integers between widths.
        {Variant(int32_t(-5)), VT_I2, Variant(int16_t(-5))},
        {Variant(int16_t(300)), VT_I4, Variant(int32_t(300))},
        {Variant(int64_t(1) << 40), VT_R8, Variant(1099511627776.0)},
        {Variant(uint64_t(18446744073709551615ull)), VT_BSTR, Variant("18446744073709551615")},
        {Variant(int64_t(INT64_MIN)), VT_BSTR, Variant("-9223372036854775808")},
        // Floating point rounds half to even.
        {Variant(2.5), VT_I4, Variant(int32_t(2))},
        {Variant(3.5), VT_I4, Variant(int32_t(4))},
        {Variant(-2.5), VT_I4, Variant(int32_t(-2))},
        {Variant(2.4999), VT_I2, Variant(int16_t(2))},
        {Variant(1.5f), VT_UI1, Variant(uint8_t(2))},
        // Text is locale-independent both ways.
        {Variant(1.5), VT_BSTR, Variant("1.5")},
        {Variant(0.1f), VT_BSTR, Variant("0.1")},
        {Variant(-1234567.25), VT_BSTR, Variant("-1234567.25")},
        {Variant("1.25"), VT_R8, Variant(1.25)},
        {Variant(" 42 "), VT_I4, Variant(int32_t(42))},
        {Variant("2.5"), VT_I4, Variant(int32_t(2))},
        {Variant("1e3"), VT_I4, Variant(int32_t(1000))},
        {Variant("9223372036854775807"), VT_I8, Variant(int64_t(INT64_MAX))},
        {Variant("-0.5"), VT_R4, Variant(-0.5f)},
        // Currency keeps four decimals exactly.
        {Variant("12.3456"), VT_CY, Variant(Currency::FromScaled(123456))},
        {Variant(1.23455), VT_CY, Variant(Currency::FromScaled(12346))},
        {Variant(Currency::FromScaled(25000)), VT_I4, Variant(int32_t(2))},
        {Variant(Currency::FromScaled(35000)), VT_I4, Variant(int32_t(4))},
        {Variant(Currency::FromScaled(-15000)), VT_BSTR, Variant("-1.5")},
        {Variant(Currency::FromScaled(123)), VT_BSTR, Variant("0.0123")},
        // Decimal.
        {Variant("79228162514264337593543950335"), VT_BSTR, Variant("79228162514264337593543950335")},
        {Variant(int32_t(-17)), VT_DECIMAL, Variant(DECIMAL::FromInt64(-17))},
        // Dates are day counts since 1899-12-30.
        {Variant::FromDate(0), VT_BSTR, Variant("1899-12-30")},
        {Variant::FromDate(36526.5), VT_BSTR, Variant("2000-01-01 12:00:00")},
        {Variant::FromDate(-1.25), VT_BSTR, Variant("1899-12-29 06:00:00")},
        {Variant::FromDate(0.75), VT_BSTR, Variant("18:00:00")},
        {Variant::FromDate(2.0 + 1.5 / 86400.0), VT_BSTR, Variant("1900-01-01 00:00:01.500")},
        {Variant("2000-01-01 12:00:00"), VT_DATE, Variant::FromDate(36526.5)},
        {Variant("2000-01-01T06:00"), VT_DATE, Variant::FromDate(36526.25)},
        {Variant("1899-12-29 06:00:00"), VT_DATE, Variant::FromDate(-1.25)},
        {Variant("12:00"), VT_DATE, Variant::FromDate(0.5)},
        {Variant("36526"), VT_DATE, Variant::FromDate(36526)},
        {Variant::FromDate(36526.75), VT_I4, Variant(int32_t(36527))},
        {Variant::FromDate(36526.75), VT_R8, Variant(36526.75)},
        {Variant(int32_t(2)), VT_DATE, Variant::FromDate(2)},
    };
    for (const Good& g : table) {
        // Every failure inside this pass of the loop is reported with the row's source and target
        // type.
        SCOPED_TRACE(Describe(g.from) + " -> " + VarTypeAsText(g.to).toStdString());
        try {
            const Variant got = g.from.ChangeType(g.to);
            EXPECT_EQ(got.VarType(), g.to);
            EXPECT_TRUE(got == g.expected) << Describe(got) << " expected " << Describe(g.expected);
        } catch (const Exception& e) {
            // Records an unexpected exception as a failure of this row only, so the remaining rows
            // still run.
            ADD_FAILURE() << e.Message().toStdString();
        }
    }

    // Six decimals are more than Currency's four can hold; Decimal has to keep them exactly, sign
    // and leading zeros included.
    const Variant dec = Variant("-0.000123").ChangeType(VT_DECIMAL);
    EXPECT_EQ(dec.AsString(), QStringLiteral("-0.000123"));
    EXPECT_DOUBLE_EQ(dec.AsDouble(), -0.000123);
}

TEST(Variant, FailingConversions)
{
    // A mismatch means the value has no meaning in the target type, an overflow that it has one
    // but does not fit. So "99999999999999999999" overflows VT_I8, being a proper number above
    // 9223372036854775807, while "1,5" is a mismatch. 200 is above the 127 of VT_I1, and 1e7 days
    // lie beyond the last date, 2958465. NaN counts as an overflow for integers. The interface
    // rows hold null pointers and still fail, so the type decides and not the pointer.
    const std::vector<Bad> table = {
        // Null converts to nothing but Null and Empty.
        {Variant::Null(), VT_I4, DISP_E_TYPEMISMATCH},
        {Variant::Null(), VT_BSTR, DISP_E_TYPEMISMATCH},
        {Variant::Null(), VT_BOOL, DISP_E_TYPEMISMATCH},
        {Variant::Null(), VT_DATE, DISP_E_TYPEMISMATCH},
        {Variant(int32_t(1)), VT_NULL, DISP_E_TYPEMISMATCH},
        // Texts that are no numbers; no group separators, no decimal comma.
        {Variant("abc"), VT_I4, DISP_E_TYPEMISMATCH},
        {Variant(""), VT_R8, DISP_E_TYPEMISMATCH},
        {Variant("1,5"), VT_R8, DISP_E_TYPEMISMATCH},
        {Variant("1.000,5"), VT_I4, DISP_E_TYPEMISMATCH},
        {Variant("inf"), VT_R8, DISP_E_TYPEMISMATCH},
        {Variant("yes"), VT_BOOL, DISP_E_TYPEMISMATCH},
        {Variant("2000-13-01"), VT_DATE, DISP_E_TYPEMISMATCH},
        // Out of range.
        {Variant(int32_t(128)), VT_I1, DISP_E_OVERFLOW},
        {Variant(int32_t(-1)), VT_UI4, DISP_E_OVERFLOW},
        {Variant(int32_t(70000)), VT_I2, DISP_E_OVERFLOW},
        {Variant(uint8_t(200)), VT_I1, DISP_E_OVERFLOW},
        {Variant(1e10), VT_I4, DISP_E_OVERFLOW},
        {Variant(std::nan("")), VT_I4, DISP_E_OVERFLOW},
        {Variant(1e300), VT_R4, DISP_E_OVERFLOW},
        {Variant(1e300), VT_CY, DISP_E_OVERFLOW},
        {Variant(1e7), VT_DATE, DISP_E_OVERFLOW},
        {Variant("99999999999999999999"), VT_I8, DISP_E_OVERFLOW},
        {Variant(uint64_t(UINT64_MAX)), VT_I8, DISP_E_OVERFLOW},
        // Interfaces and error codes do not become numbers or texts.
        {Variant(static_cast<IUnknown*>(nullptr)), VT_I4, DISP_E_TYPEMISMATCH},
        {Variant(static_cast<IUnknown*>(nullptr)), VT_BSTR, DISP_E_TYPEMISMATCH},
        {Variant::FromError(5), VT_I4, DISP_E_TYPEMISMATCH},
        {Variant(int32_t(5)), VT_ERROR, DISP_E_TYPEMISMATCH},
        {Variant(int32_t(5)), VT_UNKNOWN, DISP_E_TYPEMISMATCH},
        // Arrays and scalars do not mix.
        {Variant(SafeArray::Create1(VT_I4, 0, 1)), VT_I4, DISP_E_TYPEMISMATCH},
        {Variant(int32_t(5)), VARTYPE(VT_ARRAY | VT_I4), DISP_E_TYPEMISMATCH},
    };
    for (const Bad& b : table) {
        SCOPED_TRACE(Describe(b.from) + " -> " + VarTypeAsText(b.to).toStdString());
        try {
            b.from.ChangeType(b.to);
            // Reached only when no exception came, which is the failure here.
            ADD_FAILURE() << "converted";
        } catch (const EVariantError& e) {
            // The common base class is caught so that one handler can compare the codes of both
            // kinds.
            EXPECT_EQ(e.Code(), b.code) << e.Message().toStdString();
        }
    }
}

TEST(Variant, ErrorTexts)
{
    // Each block catches the specific exception class, so both the class and its text are fixed.
    // An exception of another class would leave the test at once.
    try {
        Variant::Null().AsInteger();
        FAIL();
    } catch (const EVariantTypeCastError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Could not convert variant of type (Null) into type (Integer)"));
    }
    try {
        Variant("x").AsDouble();
        FAIL();
    } catch (const EVariantTypeCastError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Could not convert variant of type (OleStr) into type (Double)"));
    }
    try {
        Variant(int32_t(1000)).AsByte();
        FAIL();
    } catch (const EVariantOverflowError& e) {
        // 1000 is above 255, the largest Byte; the message names source and target type in that
        // order.
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Arithmetic overflow converting variant of type (Integer) into type (Byte)"));
    }
    try {
        // Asking a plain value for its array is an invalid operation, not a failed conversion.
        Variant(int32_t(1)).Array();
        FAIL();
    } catch (const EVariantInvalidOpError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid variant operation"));
    }
    // The array and reference flags become a word before the element's name; an unknown code is
    // shown as four hex digits.
    EXPECT_EQ(VarTypeAsText(VT_ARRAY | VT_VARIANT), QStringLiteral("Array Variant"));
    EXPECT_EQ(VarTypeAsText(VT_BYREF | VT_I2), QStringLiteral("ByRef Smallint"));
    EXPECT_EQ(VarTypeAsText(0x0FFE), QStringLiteral("$0FFE"));
}

TEST(Variant, TextIgnoresTheUserLocale)
{
    // The test main sets a German default locale; stored texts must still use ".".
    EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
    // With the German default locale this would read "3,25" if the conversion used it.
    EXPECT_EQ(Variant(3.25).AsString(), QStringLiteral("3.25"));
    EXPECT_DOUBLE_EQ(Variant("3.25").AsDouble(), 3.25);
}

TEST(Variant, ConstructorsPickTheTypes)
{
    struct Row {
        Variant v;
        VARTYPE vt;
    };
    // Guards the choice of overload. A string literal must become text, although C++ prefers
    // turning a pointer into bool over building a QString from it. qint64 and int64_t can be
    // different C++ types of the same width, and both must give VT_I8. Dates and error codes come
    // from named functions because a bare double or integer already means VT_R8 or VT_I4. A null
    // interface pointer still keeps its interface type.
    const Row rows[] = {
        {Variant(), VT_EMPTY},
        {Variant::Null(), VT_NULL},
        {Variant(true), VT_BOOL},
        {Variant(int8_t(1)), VT_I1},
        {Variant(uint8_t(1)), VT_UI1},
        {Variant(int16_t(1)), VT_I2},
        {Variant(uint16_t(1)), VT_UI2},
        {Variant(1), VT_I4},
        {Variant(1u), VT_UI4},
        {Variant(qint64(1)), VT_I8},
        {Variant(int64_t(1)), VT_I8},
        {Variant(quint64(1)), VT_UI8},
        {Variant(1.0f), VT_R4},
        {Variant(1.0), VT_R8},
        {Variant(Currency::FromScaled(1)), VT_CY},
        {Variant(DECIMAL::FromInt64(1)), VT_DECIMAL},
        {Variant("t"), VT_BSTR},
        {Variant(u"t"), VT_BSTR},
        {Variant(QStringLiteral("t")), VT_BSTR},
        {Variant::FromDate(1), VT_DATE},
        {Variant::FromError(1), VT_ERROR},
        {Variant::FromInt(5, VT_INT), VT_INT},
        {Variant(static_cast<IUnknown*>(nullptr)), VT_UNKNOWN},
        {Variant(static_cast<IDispatch*>(nullptr)), VT_DISPATCH},
        {Variant(SafeArray::Create1(VT_BSTR, 0, 0)), VARTYPE(VT_ARRAY | VT_BSTR)},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.v.VarType(), r.vt) << VarTypeAsText(r.vt).toStdString();
}

namespace {

constexpr Guid IID_ITestThing = "{0D5B7D4E-3C52-4E1E-9B59-7A8A0F0E1A01}"_guid;
// Derives from IUnknown alone, so that a Variant holding it has no IDispatch to offer.
class ITestThing : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_ITestThing;
};
class TTestThing : public TComObject<ITestThing> {};

} // namespace

TEST(Variant, CopiesHoldTheirOwnValues)
{
    // Kept as a plain pointer to read the count; it owns nothing, and keep holds the one
    // reference.
    auto* thing = new TTestThing;
    ComPtr<IUnknown> keep(static_cast<ITestThing*>(thing));
    EXPECT_EQ(thing->RefCount(), 1u);
    {
        Variant a(keep);
        EXPECT_EQ(thing->RefCount(), 2u);
        // A copy takes a reference of its own, raising the count from 2 to 3.
        Variant b = a;
        EXPECT_EQ(thing->RefCount(), 3u);
        EXPECT_TRUE(a == b);
        // A move hands the reference over, so the count stays at 3 and the source is left Empty.
        Variant c = std::move(b);
        EXPECT_TRUE(b.IsEmpty());
        EXPECT_EQ(thing->RefCount(), 3u);
        // Assigning a number releases the object c held before, which leaves keep and a.
        c = Variant(int32_t(1));
        EXPECT_EQ(thing->RefCount(), 2u);
        EXPECT_EQ(a.AsUnknown().Get(), keep.Get());
    }
    // a was the last variant holding the object; its end at the closing brace gives the reference
    // back.
    EXPECT_EQ(thing->RefCount(), 1u);
    // An object without IDispatch does not pass as one.
    EXPECT_THROW(Variant(keep).AsDispatch(), EVariantTypeCastError);

    Variant arr(SafeArray::Create1(VT_VARIANT, 0, 1));
    arr.Array().Put({0}, Variant("one"));
    Variant copy = arr;
    // Writing into the copy must leave the original alone, so the two behave as separate arrays
    // even though one was made from the other.
    copy.Array().Put({0}, Variant("two"));
    EXPECT_EQ(arr.Array().Get({0}).AsString(), QStringLiteral("one"));
    EXPECT_EQ(copy.Array().Get({0}).AsString(), QStringLiteral("two"));
}

TEST(Variant, ReferencesReadAndWriteTheCallersStorage)
{
    int16_t key = 65;
    bool doDefault = true;
    QString text = QStringLiteral("a");
    Variant target(1.5);
    double when = 10;

    Variant rKey = Variant::ByRef(&key);
    Variant rFlag = Variant::ByRef(&doDefault);
    Variant rText = Variant::ByRef(&text);
    // A reference to a Variant has no fixed type: the assignment below turns the 1.5 into text.
    Variant rVar = Variant::ByRef(&target);
    // A double would be taken as a plain number, so the date type has to be given explicitly.
    Variant rDate = Variant::ByRef(&when, VT_DATE);
    EXPECT_EQ(rKey.VarType(), VT_BYREF | VT_I2);
    EXPECT_EQ(rFlag.VarType(), VT_BYREF | VT_BOOL);
    EXPECT_EQ(rKey.AsInteger(), 65);
    EXPECT_EQ(rVar.Deref(), Variant(1.5));
    EXPECT_EQ(rDate.Deref().VarType(), VT_DATE);

    // AssignRef converts to the type of the storage behind the reference before it writes. The
    // 32-bit 0 becomes a 16-bit one, 12 becomes "12", and "2000-01-01" becomes day 36526. The
    // referenced variables must outlive the variants.
    rKey.AssignRef(Variant(int32_t(0)));
    rFlag.AssignRef(Variant(false));
    rText.AssignRef(Variant(int32_t(12)));
    rVar.AssignRef(Variant("now text"));
    rDate.AssignRef(Variant("2000-01-01"));
    EXPECT_EQ(key, 0);
    EXPECT_FALSE(doDefault);
    EXPECT_EQ(text, QStringLiteral("12"));
    EXPECT_EQ(target, Variant("now text"));
    EXPECT_EQ(when, 36526.0);

    // 1 << 20 is 1048576, far above the 32767 of int16_t. The conversion fails before anything is
    // written, so key keeps its value.
    EXPECT_THROW(rKey.AssignRef(Variant(int32_t(1) << 20)), EVariantOverflowError);
    EXPECT_EQ(key, 0);
    // Null storage is refused when the reference is made, not later when it is used.
    EXPECT_THROW(Variant::ByRef(static_cast<int32_t*>(nullptr)), EVariantInvalidArgError);
}

TEST(SafeArray, TwoDimensionsKeepTheirBounds)
{
    SafeArray a = SafeArray::Create2(VT_I4, -1, 1, 5, 8); // 3 x 4
    EXPECT_EQ(a.DimCount(), 2);
    // Dimensions are numbered from 1, while indexes run within the bounds of each dimension, here
    // -1 to 1 and 5 to 8.
    EXPECT_EQ(a.LowBound(1), -1);
    EXPECT_EQ(a.HighBound(1), 1);
    EXPECT_EQ(a.LowBound(2), 5);
    EXPECT_EQ(a.HighBound(2), 8);
    EXPECT_EQ(a.ElementCount(), 12);
    // i * 100 + j differs for each of the 12 cells, from -95 at (-1, 5) to 108 at (1, 8), so two
    // cells sharing a place or swapped dimensions would show in the second loop.
    for (int i = -1; i <= 1; ++i)
        for (int j = 5; j <= 8; ++j)
            a.Put({i, j}, Variant(int32_t(i * 100 + j)));
    for (int i = -1; i <= 1; ++i)
        for (int j = 5; j <= 8; ++j)
            EXPECT_EQ(a.Get({i, j}).AsInteger(), i * 100 + j);

    // Through a variant, copied and converted, the bounds stay.
    const Variant v(a);
    // An array converts element by element to another element type, and only the type changes.
    const Variant asText = Variant(v).ChangeType(VT_ARRAY | VT_BSTR);
    // Refers to the array inside asText, so asText has to stay alive while t is used.
    const SafeArray& t = asText.Array();
    EXPECT_EQ(t.ElementType(), VT_BSTR);
    EXPECT_EQ(t.LowBound(1), -1);
    EXPECT_EQ(t.HighBound(2), 8);
    EXPECT_EQ(t.Get({1, 8}).AsString(), QStringLiteral("108"));
    EXPECT_EQ(t.Get({-1, 5}).AsString(), QStringLiteral("-95"));

    // Out of range in either dimension, wrong index count, bad dimension number.
    EXPECT_THROW(a.Get({2, 5}), EVariantBadIndexError);
    EXPECT_THROW(a.Get({0, 4}), EVariantBadIndexError);
    EXPECT_THROW(a.Get({0}), EVariantBadIndexError);
    // Three indexes for two dimensions fail even though the first two are valid.
    EXPECT_THROW(a.Put({0, 5, 1}, Variant()), EVariantBadIndexError);
    EXPECT_THROW(a.LowBound(3), EVariantBadIndexError);
    EXPECT_THROW(a.HighBound(0), EVariantBadIndexError);
}

TEST(SafeArray, ElementsTakeTheElementType)
{
    SafeArray ids = SafeArray::Create1(VT_I4, 0, 2);
    EXPECT_EQ(ids.Get({0}), Variant(int32_t(0))); // zero-filled
    // Put converts to the element type: the text "17" is stored as the number 17, and "x" fails
    // below because it is no number.
    ids.Put({1}, Variant("17"));
    EXPECT_EQ(ids.Get({1}).VarType(), VT_I4);
    EXPECT_EQ(ids.Get({1}).AsInteger(), 17);
    EXPECT_THROW(ids.Put({2}, Variant("x")), EVariantTypeCastError);

    SafeArray names = SafeArray::Create1(VT_BSTR, 1, 1);
    // A new text element reads as an empty text, a new variant element as Empty.
    EXPECT_EQ(names.Get({1}), Variant(""));

    SafeArray any = SafeArray::Create1(VT_VARIANT, 0, 1);
    EXPECT_TRUE(any.Get({0}).IsEmpty());
    Variant inner(2.5);
    any.Put({0}, Variant::ByRef(&inner)); // stored as the value, not the reference
    // Clearing the source shows that the array kept 2.5 and no link to inner.
    inner = Variant();
    EXPECT_EQ(any.Get({0}), Variant(2.5));

    // A high bound one below the low bound is the valid form of an empty array: 0 to -1 holds no
    // elements. One less, -2, is refused, and so are VT_NULL as element type and a list without
    // dimensions.
    SafeArray empty = SafeArray::Create1(VT_I4, 0, -1);
    EXPECT_EQ(empty.ElementCount(), 0);
    EXPECT_EQ(empty.HighBound(1), -1);
    EXPECT_THROW(SafeArray::Create1(VT_I4, 0, -2), EVariantInvalidArgError);
    EXPECT_THROW(SafeArray::Create1(VT_NULL, 0, 1), EVariantInvalidArgError);
    EXPECT_THROW(SafeArray(VT_I4, {}), EVariantInvalidArgError);
}

TEST(Variant, DateTextRoundTrips)
{
    // Includes both ends of the calendar, -657434 for the first day of year 100 and 2958465.5 for
    // noon on the last day of 9999. 36526.999988426 lies one second before midnight, where
    // careless rounding would move to the next day.
    for (double d : {0.0, 1.0, 36526.0, 36526.999988426, -1.5, -657434.0, 2958465.5, 45000.123}) {
        const QString text = VariantDateToText(d);
        double back = 0;
        ASSERT_TRUE(VariantDateFromText(text, back)) << text.toStdString();
        // Text carries whole milliseconds, so the round trip may be off by half a millisecond,
        // given here as a fraction of a day.
        EXPECT_NEAR(back, d, 0.5 / 86400000.0) << text.toStdString();
    }
    double dummy = 0;
    // 2001 was no leap year, the last hour of a day is 23, and day-first dates are not understood.
    EXPECT_FALSE(VariantDateFromText(QStringLiteral("2001-02-29"), dummy));
    EXPECT_FALSE(VariantDateFromText(QStringLiteral("24:00"), dummy));
    EXPECT_FALSE(VariantDateFromText(QStringLiteral("01.02.2001"), dummy));

    // A date outside the calendar (as a peer may send it) has no text: the conversion
    // raises the overflow instead of computing with a day number that does not fit.
    for (double d : {-1.05659e+270, 1e300, -657435.0, 2958466.0, std::nan("")}) {
        // An empty text is how VariantDateToText reports that there is none; ChangeType turns the
        // same case into the overflow. -657435 and 2958466 lie one day outside each end of the
        // calendar.
        EXPECT_TRUE(VariantDateToText(d).isEmpty()) << d;
        EXPECT_THROW(Variant::FromDate(d).ChangeType(VT_BSTR), EVariantOverflowError) << d;
    }
}
