/*
 * Checks the conversion between Variant values and text, where a type code selects the text form.
 * ValueToText and TextToValue handle the stored form, which has to be identical in each locale, so
 * one table is run in both directions under three locales. TextToValueLocal, TextToFloatDef and
 * VariantToDisplayText follow the user's locale instead, and their tests set a locale before the
 * first call. The remaining tests cover defaults for missing values, the errors raised for bad
 * input, and small Variant helpers.
 */
#include "common/base/XValueText.h"

#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>
#include <limits>

namespace {

// 2008-12-31 and 14:05:09 as date-time parts.
constexpr double kNewYearsEve = 39813.0;
// Time is the fraction of a day: 50709 seconds / 86400, about 0.587. Adding it to a whole day
// number gives a date-time.
constexpr double kTime140509 = (14 * 3600 + 5 * 60 + 9) / 86400.0;

// Builds a one-dimensional VT_I4 array whose first index is low. The upper bound is inclusive,
// hence the -1: two values from 4 on occupy the indexes 4 and 5.
Variant IntArray(std::initializer_list<int32_t> values, int32_t low = 0)
{
    SafeArray a = SafeArray::Create1(VT_I4, low, low + int32_t(values.size()) - 1);
    int32_t i = low;
    for (int32_t v : values)
        a.Put({i++}, Variant(v));
    return Variant(std::move(a));
}

// One row serves both directions: value must produce text, and text must produce readBack. The two
// values are kept apart because the text does not hold everything, such as the lower bound of an
// array, the unsigned type of a colour or digits after the fifteenth.
struct StoredCase {
    const char* name;
    Variant value;
    TValueTextType type;
    QString text;
    Variant readBack; // what TextToValue gives for the text
};

// Quotes of both kinds are doubled, while CR LF as a pair and tabs become %crlf and %tab; a lone
// CR or LF stays as it is. Colours are written as signed 32-bit numbers: 0xFF0000FF is 4278190335,
// and minus 4294967296 that gives -16776961. An integer list loses its lower bound, so the array
// from 4 to 5 comes back starting at 0.
std::vector<StoredCase> StoredCases()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Floats carry up to 15 significant digits, so 2/3 ends in a rounded 7 and 1e15, which needs
    // 16 digits, switches to the exponent form. A date-time at midnight drops its time part, but
    // the ISO form always writes it. NAN under a date code is expected back as a plain double, not
    // as a date.
    return {
        {"string", Variant(QStringLiteral("plain")), vxString, QStringLiteral("plain"), Variant(QStringLiteral("plain"))},
        {"string escapes", Variant(QStringLiteral("it's \"x\"\r\nnext\tcol")), vxString,
         QStringLiteral("it''s \"\"x\"\"%crlfnext%tabcol"), Variant(QStringLiteral("it's \"x\"\r\nnext\tcol"))},
        {"lone CR and LF stay", Variant(QStringLiteral("a\rb\nc")), vxString, QStringLiteral("a\rb\nc"),
         Variant(QStringLiteral("a\rb\nc"))},
        {"unicode stays", Variant(QString::fromUtf8("\xE4\xB8\xAD\xE2\x82\xAC")), vxString,
         QString::fromUtf8("\xE4\xB8\xAD\xE2\x82\xAC"), Variant(QString::fromUtf8("\xE4\xB8\xAD\xE2\x82\xAC"))},
        {"integer", Variant(int32_t(-42)), vxInteger, QStringLiteral("-42"), Variant(int32_t(-42))},
        {"integer list", IntArray({3, 1, 2}), vxIntegerList, QStringLiteral("3;1;2"), IntArray({3, 1, 2})},
        {"integer list of one", IntArray({5}), vxIntegerList, QStringLiteral("5"), IntArray({5})},
        {"integer list bounds", IntArray({-7, 8}, 4), vxIntegerList, QStringLiteral("-7;8"), IntArray({-7, 8})},
        {"colour", Variant(uint32_t(0xFF0000FF)), vxUInt32, QStringLiteral("-16776961"), Variant(int32_t(-16776961))},
        {"colour signed", Variant(int32_t(0x00FF00)), vxUInt32, QStringLiteral("65280"), Variant(int32_t(65280))},
        {"int64", Variant((long long)-9000000000000LL), vxInt64, QStringLiteral("-9000000000000"),
         Variant((long long)-9000000000000LL)},
        {"float 0.1", Variant(0.1), vxFloat, QStringLiteral("0.1"), Variant(0.1)},
        {"float negative", Variant(-1234.5678), vxFloat, QStringLiteral("-1234.5678"), Variant(-1234.5678)},
        {"float 15 digits", Variant(123456789012345.0), vxFloat, QStringLiteral("123456789012345"),
         Variant(123456789012345.0)},
        {"float 1E15", Variant(1e15), vxFloat, QStringLiteral("1E15"), Variant(1e15)},
        {"float 1E20", Variant(1e20), vxFloat, QStringLiteral("1E20"), Variant(1e20)},
        {"float 0.0001", Variant(0.0001), vxFloat, QStringLiteral("0.0001"), Variant(0.0001)},
        {"float 1.5E-5", Variant(1.5e-5), vxFloat, QStringLiteral("1.5E-5"), Variant(1.5e-5)},
        {"float -2.5E-10", Variant(-2.5e-10), vxFloat, QStringLiteral("-2.5E-10"), Variant(-2.5e-10)},
        {"float rounded", Variant(2.0 / 3.0), vxFloat, QStringLiteral("0.666666666666667"), Variant(0.666666666666667)},
        {"float zero", Variant(0.0), vxFloat, QStringLiteral("0"), Variant(0.0)},
        {"float single", Variant(0.5f), vxFloat, QStringLiteral("0.5"), Variant(0.5)},
        {"float NAN", Variant(nan), vxFloat, QStringLiteral("NAN"), Variant(nan)},
        {"float INF", Variant(inf), vxFloat, QStringLiteral("INF"), Variant(inf)},
        {"float -INF", Variant(-inf), vxFloat, QStringLiteral("-INF"), Variant(-inf)},
        {"date", Variant::FromDate(kNewYearsEve), vxDate, QStringLiteral("12/31/2008"), Variant::FromDate(kNewYearsEve)},
        {"date old", Variant::FromDate(2.0), vxDate, QStringLiteral("01/01/1900"), Variant::FromDate(2.0)},
        {"date NAN", Variant(nan), vxDate, QStringLiteral("NAN"), Variant(nan)},
        {"time", Variant::FromDate(kTime140509), vxTime, QStringLiteral("14:05:09"), Variant::FromDate(kTime140509)},
        {"date-time", Variant::FromDate(kNewYearsEve + kTime140509), vxDateTime, QStringLiteral("12/31/2008 14:05:09"),
         Variant::FromDate(kNewYearsEve + kTime140509)},
        {"date-time midnight", Variant::FromDate(kNewYearsEve), vxDateTime, QStringLiteral("12/31/2008"),
         Variant::FromDate(kNewYearsEve)},
        {"date-time NAN", Variant(nan), vxDateTime, QStringLiteral("NAN"), Variant(nan)},
        {"iso", Variant::FromDate(kNewYearsEve + kTime140509), vxIsoDateTime, QStringLiteral("2008-12-31T14:05:09Z"),
         Variant::FromDate(kNewYearsEve + kTime140509)},
        {"iso midnight", Variant::FromDate(kNewYearsEve), vxIsoDateTime, QStringLiteral("2008-12-31T00:00:00Z"),
         Variant::FromDate(kNewYearsEve)},
        {"iso NAN", Variant(nan), vxIsoDateTime, QStringLiteral("NAN"), Variant(nan)},
        {"bool digit", Variant(true), vxBoolDigit, QStringLiteral("1"), Variant(true)},
        {"bool digit false", Variant(false), vxBoolDigit, QStringLiteral("0"), Variant(false)},
        {"bool word", Variant(true), vxBoolWord, QStringLiteral("true"), Variant(true)},
        {"bool word false", Variant(false), vxBoolWord, QStringLiteral("false"), Variant(false)},
    };
}

// Equality for the round trip, with two exceptions to the plain comparison below.
bool SameValue(const Variant& a, const Variant& b)
{
    // NaN never equals itself, so two NaN doubles have to be recognised explicitly.
    if (a.BaseType() == VT_R8 && b.BaseType() == VT_R8 && std::isnan(a.AsDouble()) && std::isnan(b.AsDouble()))
        return true;
    // Dates are sums of a day number and a fraction and may differ in the last bits. 1e-9 days is
    // less than a tenth of a millisecond, far below the one-second resolution of the texts.
    if (a.BaseType() == VT_DATE && b.BaseType() == VT_DATE)
        return std::fabs(a.AsDate() - b.AsDate()) < 1e-9;
    return a == b;
}

} // namespace

TEST(ValueText, StoredFormsDoNotDependOnTheLocale)
{
    // German and French write a decimal comma and put the day first, so a conversion that used the
    // current locale would differ from the expected text in at least one pass.
    for (const QLocale& locale : {QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::French, QLocale::France)}) {
        testsupport::ScopedLocale scoped(locale);
        for (const StoredCase& c : StoredCases()) {
            EXPECT_EQ(ValueToText(c.value, c.type), c.text) << c.name << " in " << locale.name().toStdString();
            // The default is a text found in no row, so falling back to it by mistake cannot pass
            // unnoticed.
            const Variant back = TextToValue(Variant(c.text), c.type, Variant(QStringLiteral("default")));
            EXPECT_TRUE(SameValue(back, c.readBack)) << c.name << " in " << locale.name().toStdString();
        }
    }
}

TEST(ValueText, ReadingEdgeCases)
{
    const Variant def(QStringLiteral("default"));
    // Empty, Null and "" give the default for every code, also unknown ones.
    for (int code = 0; code <= 13; ++code) {
        // Code 12 raises an error for the text "1" in the Errors test, so the check for a missing
        // value has to come before the check of the code.
        EXPECT_EQ(TextToValue(Variant(), TValueTextType(code), def), def) << code;
        EXPECT_EQ(TextToValue(Variant::Null(), TValueTextType(code), def), def) << code;
        EXPECT_EQ(TextToValue(Variant(QString()), TValueTextType(code), def), def) << code;
    }
    // Special floats in any letter case, for codes 5 to 9.
    for (TValueTextType code : {vxFloat, vxDate, vxTime, vxDateTime, vxIsoDateTime}) {
        EXPECT_TRUE(std::isnan(TextToValue(Variant("nan"), code, def).AsDouble())) << int(code);
        EXPECT_EQ(TextToValue(Variant("inf"), code, def).AsDouble(), std::numeric_limits<double>::infinity());
        EXPECT_EQ(TextToValue(Variant("-Inf"), code, def).AsDouble(), -std::numeric_limits<double>::infinity());
    }
    EXPECT_EQ(TextToValue(Variant("TRUE"), vxBoolWord, def), Variant(true));
    // A word other than "true" reads as false here without an error. TextToValueLocal is stricter
    // and raises for an unknown word.
    EXPECT_EQ(TextToValue(Variant("yes"), vxBoolWord, def), Variant(false));
    // The digit form goes through a number, and a value other than 0 such as 2 counts as true;
    // text that is no number raises, see "x" in the Errors test.
    EXPECT_EQ(TextToValue(Variant("2"), vxBoolDigit, def), Variant(true));
    // The unsigned notation is accepted as well and wraps to the same signed value that the stored
    // form uses.
    EXPECT_EQ(TextToValue(Variant("4278190335"), vxUInt32, def), Variant(int32_t(-16776961)));
    // Seconds are optional; the ISO form looks at fixed positions only.
    EXPECT_NEAR(TextToValue(Variant("12/31/2008 14:05"), vxDateTime, def).AsDate(), kNewYearsEve + 14 / 24.0 + 5 / 1440.0,
                1e-9);
    EXPECT_NEAR(TextToValue(Variant("2008/12/31 14-05-09+"), vxIsoDateTime, def).AsDate(), kNewYearsEve + kTime140509,
                1e-9);
    // The last argument limits the length in characters, when reading as well as when writing.
    EXPECT_EQ(TextToValue(Variant("abcdef"), vxString, def, 3), Variant("abc"));
    EXPECT_EQ(ValueToText(Variant("abcdef"), vxString, 3), u"abc");
    // The limit applies before escaping.
    EXPECT_EQ(ValueToText(Variant("a'bcd"), vxString, 2), u"a''");
    // A literal "%tab" is not protected.
    EXPECT_EQ(TextToValue(Variant("x%tab"), vxString, def), Variant("x\t"));
    // Code 2 of a non-array and of an empty array.
    EXPECT_EQ(ValueToText(Variant(int32_t(5)), vxIntegerList), u"");
    // An upper bound one below the lower bound makes an array without elements.
    EXPECT_EQ(ValueToText(Variant(SafeArray::Create1(VT_I4, 0, -1)), vxIntegerList), u"");
    const Variant list = TextToValue(Variant("3;1;2"), vxIntegerList, def);
    // Arrays read from text start at index 0, so three numbers occupy 0 to 2.
    EXPECT_EQ(list.Array().LowBound(1), 0);
    EXPECT_EQ(list.Array().HighBound(1), 2);
}

TEST(ValueText, Defaults)
{
    // Without a caller's default the code decides what missing text gives. 64-bit integers, lists
    // and unknown codes such as 40 stay Empty, and the unknown code raises no error because there
    // is no text to convert.
    EXPECT_TRUE(TextToValueOrDefault(Variant(QString()), vxInt64).IsEmpty());
    EXPECT_TRUE(TextToValueOrDefault(Variant(QString()), 40).IsEmpty());
    EXPECT_TRUE(TextToValueOrDefault(Variant(QString()), vxIntegerList).IsEmpty());
    EXPECT_EQ(TextToValueOrDefault(Variant(QString()), vxInteger), Variant(int32_t(0)));
    // For a date-time the expected default is written as the integer 0, the same as for vxInteger.
    EXPECT_EQ(TextToValueOrDefault(Variant(QString()), vxDateTime), Variant(int32_t(0)));
    EXPECT_EQ(TextToValueOrDefault(Variant(QString()), vxString), Variant(QString()));
    EXPECT_EQ(TextToValueOrDefault(Variant(QString()), vxBoolWord), Variant(false));
    EXPECT_EQ(TextToValueOrDefault(Variant("17"), vxInteger), Variant(int32_t(17)));
}

TEST(ValueText, Errors)
{
    // Runs f and returns the message of the Exception it raises. If nothing is raised, the
    // placeholder text makes the comparison fail with a readable difference instead of passing
    // silently.
    auto message = [](auto&& f) -> QString {
        try {
            f();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QStringLiteral("<no error>");
    };
    // Writing has no default to fall back on, so Empty and Null are errors here, while TextToValue
    // answers them with the caller's default. The message is compared in full, and its umlaut is
    // given as UTF-8 bytes.
    EXPECT_EQ(message([] { ValueToText(Variant(), vxString); }), QString::fromUtf8("Internal: EMPTY bzw. NULL nicht zul\xC3\xA4ssig."));
    EXPECT_EQ(message([] { ValueToText(Variant::Null(), vxInteger); }), QString::fromUtf8("Internal: EMPTY bzw. NULL nicht zul\xC3\xA4ssig."));
    EXPECT_EQ(message([] { ValueToText(Variant(1), 12); }), u"Internal: ValueType");
    EXPECT_EQ(message([] { TextToValue(Variant("1"), 12, Variant()); }), u"Internal: ValueType");
    // The local form supports fewer codes than the stored one: lists, vxUInt32, vxInt64 and the
    // ISO form are refused just like the unknown code 12, even though TextToValue can read the
    // first four.
    for (TValueTextType code : {vxIntegerList, vxUInt32, vxInt64, vxIsoDateTime, TValueTextType(12)})
        EXPECT_EQ(message([&] { TextToValueLocal(QStringLiteral("1"), code); }), u"Internal: ValueType") << int(code);

    struct Bad {
        const char* text;
        TValueTextType type;
    };
    // The rows cover trailing characters, empty list parts, a number beyond 32 bits, a decimal
    // comma, a month of 13 (the month comes first), a time with the hour only, an hour of 25,
    // February 30 and an ISO text that is too short.
    for (const Bad& b : {Bad{"12x", vxInteger}, Bad{"1;;2", vxIntegerList}, Bad{"1;", vxIntegerList},
                         Bad{"99999999999", vxInteger}, Bad{"1,5", vxFloat}, Bad{"1.5.", vxFloat},
                         Bad{"13/01/2008", vxDate}, Bad{"12/31/2008 1", vxDateTime}, Bad{"25:00", vxTime},
                         Bad{"2008-02-30T00:00:00Z", vxIsoDateTime}, Bad{"2008-12", vxIsoDateTime}, Bad{"x", vxBoolDigit}}) {
        // The default is meant for missing text only. Text that is present but malformed must
        // raise, not quietly turn into the default.
        EXPECT_THROW(TextToValue(Variant(b.text), b.type, Variant()), EConvertError) << b.text;
    }
}

TEST(ValueText, UserLocaleTexts)
{
    testsupport::ScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    // Empty input gives Null here, whereas TextToValue returns the caller's default.
    EXPECT_TRUE(TextToValueLocal(QString(), vxFloat).IsNull());
    EXPECT_EQ(TextToValueLocal(QStringLiteral("1,5"), vxFloat), Variant(1.5));
    // In German the dot is the grouping character, so "1.5" must be refused and not read as 1.5 or
    // 15.
    EXPECT_THROW(TextToValueLocal(QStringLiteral("1.5"), vxFloat), EConvertError);
    EXPECT_EQ(TextToValueLocal(QStringLiteral("-12"), vxInteger), Variant(int32_t(-12)));
    EXPECT_EQ(TextToValueLocal(QStringLiteral("31.12.2008"), vxDate), Variant::FromDate(kNewYearsEve));
    EXPECT_NEAR(TextToValueLocal(QStringLiteral("14:05:09"), vxTime).AsDate(), kTime140509, 1e-9);
    EXPECT_NEAR(TextToValueLocal(QStringLiteral("31.12.2008 14:05:09"), vxDateTime).AsDate(), kNewYearsEve + kTime140509,
                1e-9);
    EXPECT_EQ(TextToValueLocal(QStringLiteral("True"), vxBoolWord), Variant(true));
    EXPECT_EQ(TextToValueLocal(QStringLiteral("0"), vxBoolDigit), Variant(false));
    // As in the stored form, a number other than 0 is true, negative ones included.
    EXPECT_EQ(TextToValueLocal(QStringLiteral("-1"), vxBoolDigit), Variant(true));
    EXPECT_THROW(TextToValueLocal(QStringLiteral("vielleicht"), vxBoolWord), EConvertError);
    EXPECT_DOUBLE_EQ(TextToFloatDef(QStringLiteral("2,25"), -1), 2.25);
    // TextToFloatDef returns the given default where TextToValueLocal would raise. The same text
    // "2.25" is valid further down, once the US locale is set.
    EXPECT_DOUBLE_EQ(TextToFloatDef(QStringLiteral("2.25"), -1), -1);
    EXPECT_DOUBLE_EQ(TextToFloatDef(QStringLiteral("abc"), 7), 7);

    // Declared while german is still alive, this locale applies from here on. Locals are destroyed
    // in reverse order, so it also ends before german does.
    testsupport::ScopedLocale us(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(TextToValueLocal(QStringLiteral("12/31/2008"), vxDate), Variant::FromDate(kNewYearsEve));
    // The US time is on a 12-hour clock, so 2:05:09 PM has to give the same fraction of a day as
    // 14:05:09.
    EXPECT_NEAR(TextToValueLocal(QStringLiteral("2:05:09 PM"), vxTime).AsDate(), kTime140509, 1e-9);
    EXPECT_DOUBLE_EQ(TextToFloatDef(QStringLiteral("2.25"), -1), 2.25);
}

TEST(ValueText, DisplayTexts)
{
    testsupport::ScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    struct Case {
        Variant value;
        QString text;
    };
    // Missing values display as empty text instead of raising as in ValueToText. Decimals and
    // dates follow the German locale, but the boolean words stay English. Half a millisecond after
    // midnight (0.5 / 86400000 of a day) still shows the date alone, so such a small remainder
    // must not bring up a time part.
    const std::vector<Case> cases = {
        {Variant(), QString()},
        {Variant::Null(), QString()},
        {Variant(int16_t(-3)), QStringLiteral("-3")},
        {Variant(uint8_t(200)), QStringLiteral("200")},
        {Variant(int32_t(123456)), QStringLiteral("123456")},
        {Variant((long long)5000000000LL), QStringLiteral("5000000000")},
        {Variant(0.1), QStringLiteral("0,1")},
        {Variant(-1.5f), QStringLiteral("-1,5")},
        {Variant(1e20), QStringLiteral("1E20")},
        {Variant::FromDate(kNewYearsEve + kTime140509), QStringLiteral("31.12.2008 14:05:09")},
        {Variant::FromDate(kNewYearsEve), QStringLiteral("31.12.2008")},
        {Variant::FromDate(kNewYearsEve + 0.5 / 86400000.0), QStringLiteral("31.12.2008")},
        {Variant(QStringLiteral("text")), QStringLiteral("text")},
        {Variant(true), QStringLiteral("True")},
        {Variant(false), QStringLiteral("False")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VariantToDisplayText(c.value), c.text) << c.text.toStdString();
    // Currency, arrays and error values have no display form and raise, although VarIsNumeric
    // counts Currency as a number.
    EXPECT_THROW(VariantToDisplayText(Variant(Currency::FromScaled(1))), Exception);
    EXPECT_THROW(VariantToDisplayText(IntArray({1})), Exception);
    EXPECT_THROW(VariantToDisplayText(Variant::FromError(5)), Exception);
}

TEST(ValueText, NumericTestsDefaultsAndBytes)
{
    for (const Variant& v : {Variant(int16_t(1)), Variant(1), Variant(1.0f), Variant(1.0), Variant(Currency::FromScaled(1)),
                             Variant(uint8_t(1))})
        EXPECT_TRUE(VarIsNumeric(v)) << v.VarType();
    // The type decides, not the content: the text "1" is not numeric, and neither are booleans and
    // dates, although a date is a number of days inside.
    for (const Variant& v : {Variant(), Variant::Null(), Variant("1"), Variant(true), Variant::FromDate(1)})
        EXPECT_FALSE(VarIsNumeric(v)) << v.VarType();

    // A value that is present is returned unchanged. The second argument does not convert it, so 7
    // stays an integer although VT_BSTR is asked for.
    EXPECT_EQ(VarDefault(Variant(7), VT_BSTR), Variant(7));
    // For Null and Empty the second argument selects the type of the zero value, so the caller
    // gets a value of the type it expects.
    EXPECT_EQ(VarDefault(Variant::Null(), VT_I4), Variant(int32_t(0)));
    EXPECT_EQ(VarDefault(Variant(), VT_R8), Variant(0.0));
    EXPECT_EQ(VarDefault(Variant(), VT_UI1), Variant(uint8_t(0)));
    EXPECT_EQ(VarDefault(Variant(), VT_DATE), Variant::FromDate(0));
    EXPECT_EQ(VarDefault(Variant(), VT_BSTR), Variant(QString()));
    EXPECT_EQ(VarDefault(Variant::Null(), VT_BOOL), Variant(false));
    // A type without a natural zero value leaves the result Empty.
    EXPECT_TRUE(VarDefault(Variant(), VT_DISPATCH).IsEmpty());

    EXPECT_EQ(BoolToByte(true), 1);
    EXPECT_EQ(BoolToByte(false), 0);
    // Each bit counts, not just the lowest one: 0x80 is true as well.
    EXPECT_TRUE(ByteToBool(0x80));
    EXPECT_FALSE(ByteToBool(0));
}

TEST(ValueText, InvariantSettings)
{
    const TFormatSettings fs = GetInvariantFormatSettings();
    EXPECT_EQ(fs.DecimalSeparator, u'.');
    EXPECT_EQ(fs.ThousandSeparator, u',');
    EXPECT_EQ(fs.DateSeparator, u'/');
    // These patterns match the stored texts such as "12/31/2008" and "14:05:09". Minutes are nn
    // because mm already stands for the month.
    EXPECT_EQ(fs.ShortDateFormat, u"mm/dd/yyyy");
    EXPECT_EQ(fs.LongTimeFormat, u"hh:nn:ss");
    EXPECT_EQ(fs.CurrencyString, u"?");
    // Exactly one name for each month, with no spare entry at the end.
    EXPECT_EQ(fs.LongMonthNames.size(), 12);
}
