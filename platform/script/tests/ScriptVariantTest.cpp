// Variants in scripts: Null and Unassigned kept apart, the comparisons and conversions with
// Null, and the locales of display routines and stored texts.

#include "platform/script/tests/ScriptTestSupport.h"

#include <gtest/gtest.h>

using namespace scripttest;

namespace {

std::string S(const QString& s)
{
    return s.toStdString();
}

// The type code and text of a value: "1:" is Null, "0:" Unassigned.
std::string Show(const Variant& v)
{
    // Both kinds have no text of their own, so they return before AsString is asked. The type code
    // alone separates them, and it also separates Null, 1:, from an empty string, 8:.
    if (v.IsNull() || v.IsEmpty())
        return std::to_string(v.VarType()) + ":";
    return std::to_string(v.VarType()) + ":" + v.AsString().toStdString();
}

} // namespace

TEST(ScriptVariants, NullAndUnassignedInExpressions)
{
    struct Case {
        const char* expression;
        // The codes are the VARTYPE numbers: 3 is a 32-bit integer, 5 a double, 8 a string, 11 a
        // Boolean and 20 a 64-bit integer.
        const char* result; // VarType:text
    };
    // Comparisons with Null give a Boolean: it equals only itself and sorts before 1. Arithmetic
    // with Null gives Null, but False and Null is False, since the left side already decides.
    // Unassigned takes the role the other operand needs, 0 or an empty text. A sum beyond
    // 2147483647 widens to 64 bits instead of wrapping; VarAsType makes sure one operand really is
    // a 32-bit integer.
    const Case cases[] = {
        {"Null = Null", "11:True"},
        {"Null <> Null", "11:False"},
        {"Null = 1", "11:False"},
        {"Null <> 1", "11:True"},
        {"Null < 1", "11:True"},
        {"1 < Null", "11:False"},
        {"Null = ''", "11:False"},
        {"Null = Unassigned", "11:False"},
        {"Unassigned = Unassigned", "11:True"},
        {"Unassigned = 0", "11:True"},
        {"Unassigned = ''", "11:True"},
        {"Null + 1", "1:"},
        {"Null * 2.5", "1:"},
        {"Null + 'a'", "1:"},
        {"'a' + Null", "1:"},
        {"-Null", "1:"},
        {"not Null", "1:"},
        {"Null and True", "1:"},
        {"False and Null", "11:False"},
        {"Unassigned + 1", "3:1"},
        {"Unassigned + 'a'", "8:a"},
        {"Unassigned", "0:"},
        {"Null", "1:"},
        {"VarIsNull(Null)", "11:True"},
        {"VarIsNull(Unassigned)", "11:False"},
        {"VarIsEmpty(Unassigned)", "11:True"},
        {"VarIsEmpty(Null)", "11:False"},
        {"VarType(Null)", "3:1"},
        {"VarType(Unassigned)", "3:0"},
        {"VarToStr(Null)", "8:"},
        {"VarToStr(Unassigned)", "8:"},
        {"Assigned(Null)", "11:False"},
        {"'1' + 2", "3:3"},
        {"'a' + 'b'", "8:ab"},
        {"2 * '2.5'", "5:5"},
        {"10 div 4", "3:2"},
        {"VarType(2147483647 + VarAsType(1, varInteger))", "3:20"},
        {"VarType(VarAsType(2147483647, varInteger) + 1)", "3:20"},
        {"VarAsType(-7, varInteger) mod 2", "3:-1"},
        {"VarAsType(7, varInteger) div -2", "3:-3"},
        {"Null mod 2", "1:"},
    };
    ScriptEngine engine;
    for (const Case& c : cases) {
        Variant v;
        try {
            v = engine.Evaluate(QLatin1String(c.expression));
        } catch (const EScriptError& e) {
            ADD_FAILURE() << c.expression << ": " << S(e.Message());
            // Without a result v is still Unassigned, and comparing it would add a second,
            // misleading failure.
            continue;
        }
        EXPECT_EQ(Show(v), c.result) << c.expression;
    }
}

TEST(ScriptVariants, ConversionsOfNullFail)
{
    struct Case {
        const char* source;
        const char* error;
    };
    // A variant may hold Null, but a typed variable or a condition may not receive it. IntToStr
    // checks its own argument and so has its own message. In the last case the text abc is not a
    // number, so adding 1 fails.
    const Case cases[] = {
        {"var i: Integer; v: Variant; begin v := Null; i := v; end.", "Could not convert variant of type (Null)"},
        {"var s: String; v: Variant; begin v := Null; s := v; end.", "Could not convert variant of type (Null)"},
        {"var v: Variant; begin v := Null; if v then; end.", "Could not convert variant of type (Null)"},
        {"var d: Double; begin d := Null; end.", "Could not convert variant of type (Null)"},
        {"begin IntToStr(Null); end.", "IntToStr needs an integer"},
        {"var v: Variant; begin v := 'abc'; v := v + 1; end.", "Could not convert variant of type (OleStr)"},
    };
    for (const Case& c : cases) {
        // A program that stopped halfway leaves nothing behind for the next case.
        ScriptEngine engine;
        try {
            engine.Execute(QLatin1String(c.source));
            ADD_FAILURE() << c.source << ": ran";
        } catch (const EScriptError& e) {
            // The compiler has to accept these programs, because what a variant holds is known
            // only when the statement runs.
            EXPECT_EQ(e.ErrorKind(), EScriptError::Kind::Runtime) << c.source;
            // Only a part of the reason is compared, so the wording around it is free to change.
            EXPECT_NE(S(e.Reason()).find(c.error), std::string::npos) << c.source << ": " << S(e.Reason());
        }
    }
}

TEST(ScriptVariants, NullAndUnassignedStayApartThroughAssignmentsAndCalls)
{
    ScriptEngine engine;
    // Records the types as the C++ handler sees them. Checking the script's output alone could
    // miss a change on the way in that is undone on the way out.
    std::vector<VARTYPE> received;
    engine.AddFunction(QStringLiteral("function Echo(V: Variant): Variant"), [&](ScriptCall& call) {
        received.push_back(call.Args[0].VarType());
        return call.Args[0];
    });
    engine.AddFunction(QStringLiteral("function HostNull: Variant"), [](ScriptCall&) { return Variant::Null(); });
    QString out = RunProgram(engine, QStringLiteral(R"(var a, b, c, d: Variant;
    arr: Variant;

function Pass(x: Variant): Variant;
begin
  Result := x;
end;

procedure SetNull(var x: Variant);
begin
  x := Null;
end;

begin
  a := Null;
  b := a;
  c := Pass(b);
  WriteLn(IntToStr(VarType(a)) + IntToStr(VarType(b)) + IntToStr(VarType(c)));
  WriteLn(IntToStr(VarType(d)) + IntToStr(VarType(Pass(d))));
  c := Echo(Unassigned);
  d := Echo(Null);
  WriteLn(IntToStr(VarType(c)) + IntToStr(VarType(d)));
  SetNull(c);
  WriteLn(VarType(c));
  WriteLn(VarIsNull(HostNull));
  arr := VarArrayOf([Null, Unassigned, 1]);
  WriteLn(IntToStr(VarType(arr[0])) + IntToStr(VarType(arr[1])) + IntToStr(VarType(arr[2])));
end.)"));
    // In order: Null through assignment and a value parameter; d, not yet assigned, alone and
    // through Pass; Unassigned and Null through the C++ function; Null set through a var
    // parameter; Null answered by the host; and the array elements, whose types are 1, 0 and 3.
    EXPECT_EQ(S(out), "111\n00\n01\n1\nTRUE\n103\n");
    EXPECT_EQ(received, (std::vector<VARTYPE>{VT_EMPTY, VT_NULL}));
}

TEST(ScriptVariants, DisplayRoutinesFollowTheLocaleStoredTextsC)
{
    struct Case {
        const char* expression;
        const char* german;
        const char* c;
    };
    // In a number mask the comma and the point stand for the locale's separators, so '#,##0.00'
    // prints 1.234,50 in German. Points in a date mask are plain characters and stay, while day
    // and month names follow the locale. The round trip works because StrToFloat reads the comma
    // FloatToStr wrote: 2,75 becomes 2.75, and doubled prints 5,5.
    const Case cases[] = {
        {"FloatToStr(1.5)", "1,5", "1.5"},
        {"FormatFloat('#,##0.00', 1234.5)", "1.234,50", "1,234.50"},
        {"FormatFloat('0.0##', -0.25)", "-0,25", "-0.25"},
        {"Format('%.2f|%d|%s', [2.5, 7, 'x'])", "2,50|7|x", "2.50|7|x"},
        {"Format('%n', [1234567.891])", "1.234.567,89", "1,234,567.89"},
        {"DateToStr(EncodeDate(2024, 3, 9))", "09.03.2024", "2024-03-09"},
        {"TimeToStr(EncodeTime(14, 5, 9, 0))", "14:05:09", "14:05:09"},
        {"FormatDateTime('dd.mm.yyyy hh:nn', EncodeDate(2024, 12, 24) + EncodeTime(18, 30, 0, 0))",
         "24.12.2024 18:30", "24.12.2024 18:30"},
        {"FormatDateTime('dddd, d. mmmm yyyy', EncodeDate(2024, 3, 9))", "Samstag, 9. März 2024",
         "Saturday, 9. March 2024"},
        {"FloatToStr(StrToFloat(FloatToStr(2.75)) * 2)", "5,5", "5.5"},
        // Conversions of variants are stored texts: always C.
        {"VarToStr(1.5)", "1.5", "1.5"},
        {"VarToStr(EncodeDate(2024, 3, 9))", "2024-03-09", "2024-03-09"},
        {"'x' + VarToStr(0.1 + 0.2)", "x0.30000000000000004", "x0.30000000000000004"},
    };
    for (const Case& k : cases) {
        // Two engines run each expression side by side, so neither result can depend on a locale
        // set earlier.
        ScriptEngine german;
        german.SetLocale(QLocale(QLocale::German, QLocale::Germany));
        ScriptEngine c;
        c.SetLocale(QLocale::c());
        try {
            // The result is compared as UTF-8 bytes, so the März in the table needs this source to
            // be compiled as UTF-8. If this evaluation throws, the C check is skipped and the
            // handler reports the expression.
            EXPECT_EQ(S(german.Evaluate(QLatin1String(k.expression)).AsString()), k.german) << k.expression;
            EXPECT_EQ(S(c.Evaluate(QLatin1String(k.expression)).AsString()), k.c) << k.expression;
        } catch (const EScriptError& e) {
            ADD_FAILURE() << k.expression << ": " << S(e.Message());
        }
    }
    // A double put into a string variable is a stored text.
    ScriptEngine engine;
    engine.SetLocale(QLocale(QLocale::German, QLocale::Germany));
    // Both rules meet in one program: storing 2.5 in s keeps the point despite the German locale,
    // while StrToFloat still expects the comma.
    EXPECT_EQ(S(RunProgram(engine, QStringLiteral("var s: String; v: Variant; begin v := 2.5; s := v; WriteLn(s); "
                                                  "WriteLn(StrToFloat('2,5') = 2.5); end."))),
              "2.5\nTRUE\n");
}
