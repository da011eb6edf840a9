// Feeds arbitrary text to the script engine as a design script with the design classes
// registered, and as a memo expression: every input must end in a result or a clean
// EScriptError, within small limits.

#include "platform/script/tests/ScriptDesignHost.h"

#include <cstddef>
#include <cstdint>

using namespace scripttest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString source = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    ScriptLimits limits;
    limits.MaxStatements = 20000;
    limits.MaxCallDepth = 200;
    limits.MaxStringLength = 1 << 16;
    limits.MaxArrayElements = 1 << 12;
    {
        ScriptEngine engine;
        engine.SetLimits(limits);
        engine.SetLocale(QLocale::c());
        DesignHost host;
        host.FillInput(3);
        host.Register(engine);
        AddDesignVariables(engine, 2, 3);
        QString out;
        engine.AddFunction(QStringLiteral("procedure WriteLn(const S: Variant = '')"), [&out](ScriptCall& call) {
            if (out.size() < 4096)
                out += call.Args[0].AsString();
            return Variant();
        });
        try {
            engine.Compile(source);
            engine.Run();
            // A second run starts from fresh globals on the same tree.
            engine.Run();
        } catch (const EScriptError&) {
        }
        (void)host.Output->Count();
    }
    if (size < 512) {
        ScriptEngine engine;
        engine.SetLimits(limits);
        try {
            (void)engine.Evaluate(source);
        } catch (const EScriptError&) {
        }
    }
    return 0;
}
