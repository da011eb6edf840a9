// Node kinds of the syntax tree and their evaluation.

#include "platform/script/ScriptTree.h"

#include <cmath>

namespace platform::script {

// ---------------------------------------------------------------------------------------
// Base evaluation: every node implements the form of its static type; the others follow.

Variant Expr::Eval(Ctx& c)
{
    // Calls the typed form that belongs to the static type. The base typed forms call Eval in
    // turn, so a node has to override one side; with neither, the two would call each other
    // without end.
    switch (T.Kind) {
    case TK::Integer: case TK::Int64: {
        const int64_t v = EvalInt(c);
        // An Integer result outside 32 bits is not cut: 2147483648 goes out as a 64-bit variant.
        if (T.Kind == TK::Integer && v >= INT32_MIN && v <= INT32_MAX)
            return Variant(int32_t(v));
        return Variant(static_cast<long long>(v));
    }
    case TK::Char: return Variant(QString(QChar(char16_t(EvalInt(c)))));
    case TK::Double: return Variant(EvalFloat(c));
    case TK::Date: return Variant::FromDate(EvalFloat(c));
    case TK::Boolean: return Variant(EvalBool(c));
    case TK::String: return Variant(EvalStr(c));
    default: break;
    }
    // Reached for Variant, Object, Array and Void; nodes of the first three types need their own
    // Eval to give a value.
    throw EScriptError(EScriptError::Kind::Usage, QStringLiteral("Internal error: expression without value"), Line, Column);
}

int64_t Expr::EvalInt(Ctx& c)
{
    const Variant v = Eval(c);
    // A one-character string with a static type counts as its character code, "A" as 65. A Variant
    // expression is left out, so a "7" held in one goes to VarToInt instead of becoming 55.
    if (v.VarType() == VT_BSTR && T.Kind != TK::Variant) {
        const QString s = v.AsString();
        if (s.size() == 1)
            return s[0].unicode();
    }
    return VarToInt(v);
}

double Expr::EvalFloat(Ctx& c)
{
    // Integers skip the variant. Beyond 2^53 a double can't hold each of them exactly.
    if (T.IsIntegral())
        return double(EvalInt(c));
    return VarToFloat(Eval(c));
}

bool Expr::EvalBool(Ctx& c)
{
    return VarToBool(Eval(c));
}

QString Expr::EvalStr(Ctx& c)
{
    if (T.Kind == TK::Char)
        return QString(QChar(char16_t(EvalInt(c))));
    return VarToText(Eval(c));
}

void Expr::Store(Ctx& c, const Variant&)
{
    RaiseAt(c, "Exception", QStringLiteral("Cannot assign to this expression"), Line, Column);
}

} // namespace platform::script

namespace platform::script {

namespace {

const char* ClassForFailure(const Exception& e)
{
    if (dynamic_cast<const EVariantError*>(&e))
        return "EVariantError";
    if (dynamic_cast<const EConvertError*>(&e))
        return "EConvertError";
    return "Exception";
}

} // namespace

void FailedStmt(Ctx& c, Stmt* s, const Exception& e)
{
    // The position is that of the innermost running statement, whose RunStmt catches the failure
    // first. The ScriptThrow raised here is no Exception, so outer RunStmt calls let it pass with
    // that position.
    if (auto* se = dynamic_cast<const EScriptError*>(&e))
        RaiseAt(c, "Exception", se->Reason(), s->Line, s->Column);
    RaiseAt(c, ClassForFailure(e), e.Message(), s->Line, s->Column);
}

void Ctx::OutOfStatements()
{
    // When Tick is called by RunStmt, the new statement's position isn't recorded yet, so Line and
    // Column still name the one recorded before it.
    throw ScriptAbort{EScriptError(EScriptError::Kind::Statements,
                                   QStringLiteral("The script ran more than %1 statements").arg(Eng->Limits.MaxStatements),
                                   Line, Column)};
}

void Ctx::Stopped()
{
    // Tick looks at the flag once in 1024 ticks, so a stop request can take that many to have
    // effect.
    throw ScriptAbort{EScriptError(EScriptError::Kind::Stopped, QStringLiteral("The script was stopped"), Line, Column)};
}

void RaiseAt(Ctx& c, const char* className, const QString& message, int line, int col)
{
    auto data = std::make_shared<ExceptionData>();
    data->Class = c.Eng->FindClass(QLatin1String(className));
    if (!data->Class)
        data->Class = c.Eng->ExceptionClass;
    data->Message = message;
    throw ScriptThrow{std::move(data), line ? line : c.Line, line ? col : c.Column};
}

std::unique_ptr<Cell[]> NewFrame(Ctx& c, const Routine& r)
{
    const size_t n = r.SlotTypes.size();
    // At least one cell, so a routine without slots also has a first element.
    std::unique_ptr<Cell[]> frame(new Cell[n ? n : 1]);
    for (size_t k = 0; k < n; ++k) {
        // Parameters take the first slots, in order. A var parameter's cell is to refer to the
        // argument's cell, so it gets no value of its own.
        if (k < r.Params.size() && r.Params[k].IsVar)
            continue;
        const Type& t = r.SlotTypes[k];
        // The unboxed kinds keep the zero from Cell's constructor.
        if (StorageOf(t) == Storage::Var)
            InitCell(&c, t, frame[k], c.Eng->Limits.MaxArrayElements);
    }
    return frame;
}

namespace {

struct FrameGuard {
    // The destructor also runs when a script exception passes through, so the caller's except
    // block finds its own frame and depth again.
    Ctx& c;
    Cell* saved;
    FrameGuard(Ctx& ctx, Cell* frame) : c(ctx), saved(ctx.Frame)
    {
        c.Frame = frame;
        ++c.Depth;
    }
    ~FrameGuard()
    {
        c.Frame = saved;
        --c.Depth;
    }
};

} // namespace

Variant CallRoutine(Ctx& c, Routine& r, Cell* frame, int line, int col)
{
    // With a limit of 100, a call at depth 99 still runs and one at depth 100 aborts.
    if (c.Depth >= c.Eng->Limits.MaxCallDepth)
        throw ScriptAbort{EScriptError(EScriptError::Kind::Depth,
                                       QStringLiteral("Calls nested deeper than %1 levels").arg(c.Eng->Limits.MaxCallDepth),
                                       line, col)};
    // The depth count alone doesn't bound the native stack, since deeply nested statements and
    // expressions use more of it per call.
    if (reinterpret_cast<const char*>(__builtin_frame_address(0)) < c.StackLimit)
        throw ScriptAbort{EScriptError(EScriptError::Kind::Depth, QStringLiteral("Calls nested too deep for the stack"),
                                       line, col)};
    // Unlike the two aborts above, this is a ScriptThrow, which a script's try block can handle.
    if (!r.Body)
        RaiseAt(c, "Exception", QStringLiteral("Routine '%1' is declared but not defined").arg(r.Name), line, col);
    FrameGuard guard(c, frame);
    // The Flow result is dropped, so an Exit ends this routine and not its caller. The frame still
    // belongs to the caller, which can read its cells afterwards.
    RunStmt(r.Body.get(), c);
    return Variant();
}

} // namespace platform::script
