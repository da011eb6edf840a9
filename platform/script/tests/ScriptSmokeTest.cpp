/*
 * Runs a small loop through a bare engine and one C++ handler, without the shared test helpers: 1
 * to 10 adds up to 55.
 */
#include "platform/script/ScriptEngine.h"

#include <gtest/gtest.h>

using namespace platform::script;

TEST(ScriptSmoke, Runs)
{
    ScriptEngine e;
    QString out;
    e.AddFunction("procedure WriteLn(const S: String)", [&](ScriptCall& c) { out += c.Args[0].AsString() + "\n"; return Variant(); });
    e.Execute("var i, s: Integer; begin s := 0; for i := 1 to 10 do s := s + i; WriteLn(IntToStr(s)); end.");
    EXPECT_EQ(out, "55\n");
}
