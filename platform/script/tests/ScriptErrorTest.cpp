// Broken sources and run-time failures with their positions; runaway scripts ended by the
// limits and by a stop request; two engines on two threads.

#include "platform/script/tests/ScriptDesignHost.h"
#include "platform/script/tests/ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace scripttest;

namespace {

// Gives UTF-8, so results compare directly with the literals in this file and print readably when
// an expectation fails.
std::string S(const QString& s)
{
    return s.toStdString();
}

// What a run reported, copied out of the exception. The defaults stand for a run without an error:
// Kind is Usage, the positions are -1 and the texts are empty, so tests that expect another kind
// or a reason fail even where they do not look at Failed.
struct Failure {
    EScriptError::Kind Kind = EScriptError::Kind::Usage;
    int Line = -1;
    int Column = -1;
    std::string Reason;
    std::string Class;
    bool Failed = false;
};

// Compiles and runs in one step, so Kind tells which stage failed. The script's output is
// collected but dropped. Only EScriptError is caught; any other exception reaches the test
// framework and fails the test. Since out is local, each call registers the output anew, also when
// an engine is used again.
Failure RunFailing(ScriptEngine& engine, const QString& source)
{
    Failure f;
    QString out;
    AddOutput(engine, out);
    try {
        engine.Execute(source);
    } catch (const EScriptError& e) {
        f.Failed = true;
        f.Kind = e.ErrorKind();
        f.Line = e.Line();
        f.Column = e.Column();
        f.Reason = S(e.Reason());
        f.Class = S(e.ExceptionClass());
    }
    return f;
}

} // namespace

TEST(ScriptErrors, BrokenSourcesReportLineAndColumn)
{
    struct Case {
        const char* source;
        // Both count from 1. In "begin x := 1; end." the x is the seventh character, hence column
        // 7.
        int line, column;
        const char* reason;
    };
    // The column marks the token at fault: the operator for a constant division by zero, the
    // opening quote or brace for an unterminated string or comment, the bracket for a wrong index
    // count. For a missing final '.' it is one past the end, column 10 after the nine characters
    // of "begin end".
    const Case cases[] = {
        {"begin x := 1; end.", 1, 7, "Undeclared identifier 'x'"},
        {"begin\n  WriteLn('a')\n  WriteLn('b');\nend.", 3, 3, "';' expected but 'WriteLn' found"},
        {"begin if 1 then WriteLn('a'); end.", 1, 10, "Boolean expression expected"},
        {"var s: String;\nbegin s := 'abc; end.", 2, 12, "Unterminated string"},
        {"begin { never closed", 1, 7, "Unterminated comment"},
        {"procedure P(x: Integer); begin end;\nbegin\n  P(1, 2);\nend.", 3, 3, "Too many actual parameters"},
        {"procedure P(x: Integer); begin end;\nbegin P; end.", 2, 7, "Not enough actual parameters"},
        {"procedure P; begin end;\nprocedure P; begin end;\nbegin end.", 2, 11, "Duplicate identifier 'P'"},
        {"begin\n  Break;\nend.", 2, 3, "'Break' outside a loop"},
        {"var a: array[1..3] of Integer;\nbegin a[1, 2] := 0; end.", 2, 8, "Wrong number of indexes"},
        {"begin 1 := 2; end.", 1, 7, "Cannot assign to this expression"},
        {"var i: Integer;\nbegin i := 10 div 0; end.", 2, 15, "Division by zero"},
        {"begin WriteLn(#); end.", 1, 15, "Invalid character code"},
        {"begin end", 1, 10, "'.' expected"},
        {"uses Classes; begin end.", 1, 1, "'uses' sections are not supported"},
        {"var o: TObject;\nbegin o := 5; end.", 2, 9, "Incompatible types: an object was expected"},
        {"var i: Integer;\nbegin i := 'a' - 1.5 * ; end.", 2, 24, "Expression expected but ';' found"},
        {"var i: Foo;\nbegin end.", 1, 8, "Unknown type 'Foo'"},
        {"function F: Integer; forward;\nbegin end.", 1, 10, "Routine 'F' is declared forward but not defined"},
        {"begin WriteLn(Length('a', 'b')); end.", 1, 15, "Too many actual parameters"},
        {"var e: Exception;\nbegin\n  try except on X: Nothing do ; end;\nend.", 3, 20, "Unknown exception class 'Nothing'"},
        {"var a: array[1..100000000] of Integer;\nbegin end.", 1, 8, "Array of more than 16777216 elements"},
        {"begin $ end.", 1, 7, "Unexpected character '$'"},
        {"begin with 1 do ; end.", 1, 12, "'with' needs an object of a known class"},
    };
    for (const Case& c : cases) {
        // A fresh engine for each case, so declarations or state from one broken source cannot
        // affect the next.
        ScriptEngine engine;
        const Failure f = RunFailing(engine, QLatin1String(c.source));
        // Ends the test here, because the comparisons below would only report the defaults of
        // Failure. The source is added to each message to identify the row.
        ASSERT_TRUE(f.Failed) << c.source;
        EXPECT_EQ(f.Kind, EScriptError::Kind::Compile) << c.source;
        EXPECT_EQ(f.Reason, c.reason) << c.source;
        EXPECT_EQ(f.Line, c.line) << c.source;
        EXPECT_EQ(f.Column, c.column) << c.source;
    }
    // The message carries the position for the message box.
    ScriptEngine engine;
    try {
        engine.Compile(QStringLiteral("begin\n  y := 2;\nend."));
        FAIL();
    } catch (const EScriptError& e) {
        EXPECT_EQ(S(e.Message()), "Undeclared identifier 'y' (line 2, column 3)");
    }
}

TEST(ScriptErrors, RuntimeErrorsReportLineColumnAndClass)
{
    struct Case {
        const char* source;
        int line, column;
        const char* reason;
        // The script exception class. Integer div and mod by zero give EDivByZero, while the real
        // division / gives EZeroDivide.
        const char* cls;
    };
    // These sources must compile, so the faulty value sits in a variable or call argument where a
    // constant might already be refused: the index 4 goes through i, the zero divisor through j.
    // Positions again name the operator, bracket or member, as in column 4 for the bracket of "
    // a[i]".
    const Case cases[] = {
        {"var a: array[1..3] of Integer;\n    i: Integer;\nbegin\n  i := 4;\n  a[i] := 1;\nend.", 5, 4,
         "Index 4 out of bounds", "ERangeError"},
        {"begin\n  raise Exception.Create('boom');\nend.", 2, 3, "boom", "Exception"},
        {"var i, j: Integer;\nbegin\n  j := 0;\n  i := 5 mod j;\nend.", 4, 10, "Division by zero", "EDivByZero"},
        {"var o: TObject;\nbegin\n  o.Free;\nend.", 3, 5, "Access to a nil object", "Exception"},
        {"var s: String;\nbegin\n  s := 'abc';\n  WriteLn(s[0]);\nend.", 4, 12, "Index 0 out of bounds", "ERangeError"},
        {"var v: Variant;\nbegin\n  v := VarArrayCreate([0, 100000000], varVariant);\nend.", 3, 8,
         "Array of more than 16777216 elements", "ERangeError"},
        {"var x: Double;\nbegin\n  x := 0;\n  x := 1 / x;\nend.", 4, 10, "Division by zero", "EZeroDivide"},
        {"begin\n  WriteLn(StrToInt('zwölf'));\nend.", 2, 11, "'zwölf' is not a valid integer value", "EConvertError"},
        {"var v: Variant;\nbegin\n  v := 3;\n  v.Foo;\nend.", 4, 5, "Object expected", "Exception"},
        {"var e: Exception;\nbegin\n  e := Exception.Create('x');\n  e.Free;\n  WriteLn(e.Message);\nend.", 5, 13,
         "Access to a freed object", "Exception"},
    };
    for (const Case& c : cases) {
        ScriptEngine engine;
        // Decoded as UTF-8 because of 'zwölf'; read as Latin-1, the two bytes of the ö would
        // become two characters and the reason would not match.
        const Failure f = RunFailing(engine, QString::fromUtf8(c.source));
        ASSERT_TRUE(f.Failed) << c.source;
        EXPECT_EQ(f.Kind, EScriptError::Kind::Runtime) << c.source;
        EXPECT_EQ(f.Reason, c.reason) << c.source;
        EXPECT_EQ(f.Class, c.cls) << c.source;
        EXPECT_EQ(f.Line, c.line) << c.source;
        EXPECT_EQ(f.Column, c.column) << c.source;
    }
}

TEST(ScriptErrors, HostFailuresBecomeScriptExceptions)
{
    ScriptEngine engine;
    engine.AddFunction(QStringLiteral("function Query(const Sql: String): Integer"), [](ScriptCall& call) -> Variant {
        // Thrown by host code inside the call. The script below sees it twice, once within try and
        // once outside.
        throw Exception(QStringLiteral("no such table: %1").arg(call.Args[0].AsString()));
    });
    QString out = RunProgram(engine, QStringLiteral(R"(begin
  try
    Query('Pictures');
  except
    on E: Exception do WriteLn('handled: ' + E.Message);
  end;
  Query('Maps');
end.)"));
    // The first failure is handled by the script and the second ends the run, so the text has the
    // script's own line followed by the error. Position 7, 3 is the script's call of
    // Query('Maps'), not a place in the host.
    EXPECT_EQ(S(out), "handled: no such table: Pictures\nerror: no such table: Maps (line 7, column 3)");
}

TEST(ScriptErrors, RunawayScriptsEndWithTheirErrors)
{
    {
        ScriptEngine engine;
        ScriptLimits limits;
        // The loop body below is an empty statement, so the limit works only if bare iterations
        // are counted as well.
        limits.MaxStatements = 100000;
        engine.SetLimits(limits);
        const Failure f = RunFailing(engine, QStringLiteral("var i: Integer;\nbegin\n  while True do ;\nend."));
        EXPECT_EQ(f.Kind, EScriptError::Kind::Statements);
        EXPECT_EQ(f.Reason, "The script ran more than 100000 statements");
        // The script cannot catch it, and finally blocks do not run on.
        const Failure g = RunFailing(engine, QStringLiteral(
            "begin\n  try\n    repeat until False;\n  except\n    WriteLn('caught');\n  end;\nend."));
        EXPECT_EQ(g.Kind, EScriptError::Kind::Statements);
    }
    {
        ScriptEngine engine;
        ScriptLimits limits;
        limits.MaxCallDepth = 1000;
        engine.SetLimits(limits);
        const Failure f = RunFailing(engine, QStringLiteral("procedure R(n: Integer);\nbegin\n  R(n + 1);\nend;\nbegin\n  R(0);\nend."));
        EXPECT_EQ(f.Kind, EScriptError::Kind::Depth);
        EXPECT_EQ(f.Reason, "Calls nested deeper than 1000 levels");
        EXPECT_EQ(f.Line, 3);
    }
    {
        // Without a depth limit the stack itself ends the recursion cleanly.
        ScriptEngine engine;
        ScriptLimits limits;
        // About a billion levels, out of reach in practice, so the engine's check of the remaining
        // stack has to stop the recursion. Adding 1 after the call keeps every level pending.
        limits.MaxCallDepth = 1 << 30;
        engine.SetLimits(limits);
        const Failure f = RunFailing(engine, QStringLiteral(
            "function R(n: Integer; s: String): Integer;\nbegin\n  Result := R(n + 1, s + 'x') + 1;\nend;\nbegin\n  R(0, '');\nend."));
        EXPECT_EQ(f.Kind, EScriptError::Kind::Depth);
        EXPECT_EQ(f.Reason, "Calls nested too deep for the stack");
    }
    {
        // Strings that double grow until the length limit, checked before the copy.
        ScriptEngine engine;
        ScriptLimits limits;
        // This is 1048576. Starting from one character, 20 doublings reach exactly that length and
        // the next would need 2097152, so the loop ends after few steps.
        limits.MaxStringLength = 1 << 20;
        engine.SetLimits(limits);
        const Failure f = RunFailing(engine, QStringLiteral("var s: String;\nbegin\n  s := 'x';\n  while True do s := s + s;\nend."));
        EXPECT_EQ(f.Kind, EScriptError::Kind::Runtime);
        EXPECT_EQ(f.Reason, "String longer than 1048576 characters");
        // One call that asks for two billion characters at once, so the check has to come from the
        // requested length. The Format case below does the same through a width taken from the
        // arguments.
        const Failure g = RunFailing(engine, QStringLiteral("begin\n  WriteLn(StringOfChar('x', 2000000000));\nend."));
        EXPECT_EQ(g.Reason, "String longer than 1048576 characters");
        const Failure h = RunFailing(engine, QStringLiteral("begin\n  WriteLn(Format('%*d', [2000000000, 1]));\nend."));
        EXPECT_EQ(h.Reason, "String longer than 1048576 characters");
    }
    {
        // Arrays put into arrays count all their levels.
        ScriptEngine engine;
        ScriptLimits limits;
        // Each pass doubles the contents. After 17 passes there are 131072 innermost values, so
        // the element limit is met well before the limit of 32 levels that the next script tests.
        limits.MaxArrayElements = 100000;
        engine.SetLimits(limits);
        const Failure f = RunFailing(engine, QStringLiteral(
            "var a: Variant;\nbegin\n  a := VarArrayOf([1]);\n  while True do\n    a := VarArrayOf([a, a]);\nend."));
        EXPECT_EQ(f.Reason, "Array of more than 100000 elements");
        EXPECT_EQ(f.Line, 5);
        // With one element per level the total stays tiny, so only the nesting limit can end this
        // loop.
        const Failure g = RunFailing(engine, QStringLiteral(
            "var a: Variant;\nbegin\n  a := VarArrayOf([1]);\n  while True do\n    a := VarArrayOf([a]);\nend."));
        EXPECT_EQ(g.Reason, "Arrays nested deeper than 32 levels");
    }
    {
        // Deeply nested source is refused before the parser runs out of stack.
        ScriptEngine engine;
        // The 5000 parentheses are balanced, so the source is valid apart from its depth, and the
        // refusal must come from the nesting limit of 200.
        const QString deep = QStringLiteral("begin WriteLn(") + QString(5000, u'(') + u'1' + QString(5000, u')')
                             + QStringLiteral("); end.");
        const Failure f = RunFailing(engine, deep);
        EXPECT_EQ(f.Kind, EScriptError::Kind::Compile);
        EXPECT_EQ(f.Reason, "Nesting deeper than 200 levels");
        // So are operator chains and member chains that would make too deep a tree.
        QString chain = QStringLiteral("var a: Integer; begin a := a");
        // There are no parentheses here, so the nesting limit does not apply. Each + takes the
        // whole sum before it as its left operand, which makes the tree one level deeper per
        // operator.
        for (int i = 0; i < 5000; ++i)
            chain += QStringLiteral(" + a");
        EXPECT_EQ(RunFailing(engine, chain + QStringLiteral("; end.")).Reason, "Expression too long");
        // Ninety parentheses stay under the nesting limit and each group is short, but every group
        // contains the one before it, so the depths add up. This fails if operators are counted
        // for each group separately.
        QString nested = QStringLiteral("var a: Integer; begin a := ") + QString(90, u'(') + u'a';
        for (int i = 0; i < 90; ++i)
            nested += QStringLiteral(" + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a)");
        nested += QStringLiteral("; end.");
        EXPECT_EQ(RunFailing(engine, nested).Reason, "Expression too long");
        DesignHost host;
        // Needed so that xmlOutput and Add are known; otherwise the chain would be refused as an
        // undeclared identifier. It is refused before running, so Output stays empty.
        host.Register(engine);
        QString members = QStringLiteral("begin xmlOutput");
        for (int i = 0; i < 5000; ++i)
            members += QStringLiteral(".Add");
        EXPECT_EQ(RunFailing(engine, members + QStringLiteral("; end.")).Reason, "Expression too long");
    }
}

TEST(ScriptErrors, StopRequestFromAnotherThreadEndsTheRun)
{
    ScriptEngine engine;
    std::promise<void> started;
    engine.AddFunction(QStringLiteral("procedure Started"), [&](ScriptCall&) {
        // Signals from inside the running script. The script calls it once, which matters because
        // a promise can be set only once.
        started.set_value();
        return Variant();
    });
    engine.Compile(QStringLiteral("var i: Integer;\nbegin\n  Started;\n  while True do\n    Inc(i);\nend."));
    std::future<void> ready = started.get_future();
    std::promise<Failure> result;
    std::thread worker([&] {
        // Filled on the worker and handed over through the promise, so the main thread needs no
        // lock. It is sent even if the run ends without an error, so get() below does not wait
        // forever in that case.
        Failure f;
        try {
            engine.Run();
        } catch (const EScriptError& e) {
            f.Failed = true;
            f.Kind = e.ErrorKind();
            f.Reason = S(e.Reason());
        }
        result.set_value(f);
    });
    // Waits until the script is really running; a request sent earlier could arrive before Run has
    // begun and the test would depend on timing.
    ready.wait();
    engine.RequestStop();
    const Failure f = result.get_future().get();
    worker.join();
    EXPECT_TRUE(f.Failed);
    EXPECT_EQ(f.Kind, EScriptError::Kind::Stopped);
    EXPECT_EQ(f.Reason, "The script was stopped");
}

TEST(ScriptErrors, TwoEnginesOnTwoThreadsGiveTheSameOutput)
{
    // Each call builds its own engine and host, so the threads share only constant data such as
    // the script text and the property names. Messages are part of the result, so a stray warning
    // in one run shows up as a difference.
    auto design = [](int pages) {
        ScriptEngine engine;
        DesignHost host;
        host.FillInput(7);
        host.Register(engine);
        // Comes before Execute, because the design uses PageCount, InputCount and mmX without
        // declaring them. The 7 has to equal the count given to FillInput.
        AddDesignVariables(engine, pages, 7);
        engine.Execute(QLatin1String(DesignScript));
        return host.Output->Text() + host.Messages.join(u',');
    };
    const QString alone = design(30);
    // Makes sure the reference run did real work, since three empty results would also be equal.
    // Thirty pages of 20 items take 600 sources, and n mod 7 first gives 6 at the seventh item.
    ASSERT_TRUE(alone.contains(QStringLiteral("src=\"pi:6\"")));
    QString a, b;
    std::thread t1([&] { a = design(30); });
    std::thread t2([&] { b = design(30); });
    t1.join();
    t2.join();
    // Read only after both joins, when neither thread can still be writing its string.
    EXPECT_EQ(a, alone);
    EXPECT_EQ(b, alone);
}

TEST(ScriptErrors, CompiledFormIsRefusedClearly)
{
    // The function returns the exception instead of throwing it, so its contents can be examined
    // directly.
    const EScriptError e = ScriptEngine::CompiledFormNotSupported();
    EXPECT_EQ(e.ErrorKind(), EScriptError::Kind::Usage);
    EXPECT_NE(S(e.Reason()).find("not supported"), std::string::npos);
    ScriptEngine engine;
    // Run needs a successful Compile first; on a new engine it has to throw rather than do
    // nothing.
    EXPECT_THROW(engine.Run(), EScriptError);
}
