#pragma once
// An engine with the output routines the test programs print through.

#include "platform/script/ScriptEngine.h"

#include <QString>

namespace scripttest {

using namespace platform::script;

// Text as Pascal's Write prints it (Booleans in capitals).
inline QString WriteText(const Variant& v)
{
    if (v.VarType() == VT_BOOL)
        return v.AsBoolean() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    return v.AsString();
}

inline void AddOutput(ScriptEngine& engine, QString& out)
{
    engine.AddFunction(QStringLiteral("procedure WriteLn(const S: Variant = '')"), [&out](ScriptCall& call) {
        out += WriteText(call.Args[0]) + u'\n';
        return Variant();
    });
    engine.AddFunction(QStringLiteral("procedure Write(const S: Variant)"), [&out](ScriptCall& call) {
        out += WriteText(call.Args[0]);
        return Variant();
    });
}

// Runs a program; the printed text, or "error: " and the message.
inline QString RunProgram(ScriptEngine& engine, const QString& source)
{
    QString out;
    AddOutput(engine, out);
    try {
        engine.Execute(source);
    } catch (const EScriptError& e) {
        out += QStringLiteral("error: ") + e.Message();
    }
    return out;
}

} // namespace scripttest
