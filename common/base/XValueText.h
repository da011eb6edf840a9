#pragma once
// Typed values as text. ValueToText/TextToValue give the stored, locale-independent forms
// every settings and description file of the system keeps; TextToValueLocal and
// VariantToDisplayText serve what the user types and sees.

#include "platform/com/Variant.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>

// Value-type codes; the written forms are a stored format.
using TValueTextType = uint8_t;
constexpr TValueTextType vxString = 0;
constexpr TValueTextType vxInteger = 1;
constexpr TValueTextType vxIntegerList = 2;
constexpr TValueTextType vxUInt32 = 3;
constexpr TValueTextType vxInt64 = 4;
constexpr TValueTextType vxFloat = 5;
constexpr TValueTextType vxDate = 6;
constexpr TValueTextType vxTime = 7;
constexpr TValueTextType vxDateTime = 8;
constexpr TValueTextType vxIsoDateTime = 9;
constexpr TValueTextType vxBoolDigit = 10;
constexpr TValueTextType vxBoolWord = 11;

extern const char* const SEmptyOrNullNotAllowed; // "Internal: EMPTY bzw. NULL nicht zulässig."
extern const char* const SInternalValueType;     // "Internal: ValueType"

// Number and date conventions of a locale, overridable member by member.
struct TFormatSettings {
    QString CurrencyString;
    uint8_t CurrencyFormat = 0;
    uint8_t NegCurrFormat = 0;
    QChar ThousandSeparator;
    QChar DecimalSeparator;
    uint8_t CurrencyDecimals = 0;
    QChar DateSeparator;
    QString ShortDateFormat;
    QString LongDateFormat;
    QChar TimeSeparator;
    QString ShortTimeFormat;
    QString LongTimeFormat;
    QChar ListSeparator;
    QString TimeAMString;
    QString TimePMString;
    QStringList ShortMonthNames;
    QStringList LongMonthNames;
    QStringList ShortDayNames;
    QStringList LongDayNames;
};

// The user's locale with the invariant overrides ("." decimals, "mm/dd/yyyy", "hh:nn:ss");
// built once per process, each call returns a copy.
TFormatSettings GetInvariantFormatSettings();

// The separators of the locale's short date (the first one after the first field) and of its
// time (the first character after the hours).
QChar LocaleDateSeparator(const QLocale& locale);
QChar LocaleTimeSeparator(const QLocale& locale);

// CR LF -> "%crlf", TAB -> "%tab", ' -> '', " -> "" (in this order) and back.
QString EscapeText(const QString& Text);
QString UnescapeText(const QString& Text);

// The stored text of Value written as ValueType (MaxLen cuts strings of code 0 before
// escaping; 0 or less means no limit).
QString ValueToText(const Variant& Value, TValueTextType ValueType, int MaxLen = 0);
// The value of a stored text; Default when Text is empty, Null or "".
Variant TextToValue(const Variant& Text, TValueTextType ValueType, const Variant& Default, int MaxLen = 0);
// True for "NaN", "INF" and "-INF" in any letter case, with Value the double they name.
bool ParseSpecialFloat(const QString& Text, Variant& Value);
// TextToValue with the default of each code.
Variant TextToValueOrDefault(const Variant& Text, TValueTextType ValueType);
// Text typed by the user, in the user's locale; empty text gives Null.
Variant TextToValueLocal(const QString& Text, TValueTextType ValueType);
// A value as the user sees it in lists and labels.
QString VariantToDisplayText(const Variant& Value);

bool VarIsNumeric(const Variant& Value);
// Value when it is neither empty nor Null, else a zero of VarType.
Variant VarDefault(const Variant& Value, VARTYPE VarType);
// The number in Text with the user's decimal separator; Default when it is none.
double TextToFloatDef(const QString& Text, double Default);

inline uint8_t BoolToByte(bool Value)
{
    return Value ? 1 : 0;
}
inline bool ByteToBool(uint8_t Value)
{
    return Value != 0;
}
