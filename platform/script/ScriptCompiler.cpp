/*
 * Compiles Pascal-style script text into a tree of expression and statement nodes that run through
 * their own Eval and Exec methods. The parser resolves names while it reads and picks a node class
 * by the operand types, so typed nodes work on unboxed cell fields and the rest go through
 * variants. Operators over constants are folded by running the finished node at compile time. At
 * run time a Ctx carries the frame and the current exception, and statements return a Flow that
 * enclosing blocks and loops act on. Declaration strings for host routines go through a small
 * parser of their own at the end.
 */
#include "platform/script/ScriptCompiler.h"

#include "platform/script/ScriptLexer.h"

#include <cmath>
#include <optional>

namespace platform::script {

namespace {

// =======================================================================================
// Expressions

struct ConstExpr : Expr {
    // V is the boxed value; I, D, B and S are unboxed copies made in advance, and T says which of
    // them counts. An Integer constant 3 has I = 3 and D = 3.0, so it can stand in an integer or a
    // floating expression without conversion. A typed read that T does not allow goes to the Expr
    // base and does not return a zeroed field.
    Variant V;
    int64_t I = 0;
    double D = 0;
    bool B = false;
    QString S;
    bool IsConstant() const override { return true; }
    Variant Eval(Ctx&) override { return V; }
    int64_t EvalInt(Ctx& c) override { return T.IsOrdinal() ? I : Expr::EvalInt(c); }
    double EvalFloat(Ctx& c) override { return T.IsNumeric() ? D : Expr::EvalFloat(c); }
    bool EvalBool(Ctx& c) override { return T.Kind == TK::Boolean ? B : Expr::EvalBool(c); }
    QString EvalStr(Ctx& c) override { return T.IsText() ? S : Expr::EvalStr(c); }
};

// Derives the node's type from the tag of the variant, so a caller that needs another type must
// set T afterwards, as Fold does for ordinal results. Tags without a case of their own get type
// Variant and keep just V.
ExprP MakeConst(const Variant& v, int line, int col)
{
    auto e = std::make_unique<ConstExpr>();
    e->Line = line;
    e->Column = col;
    e->V = v;
    switch (v.VarType()) {
    case VT_I4: e->T = Type::Of(TK::Integer); e->I = v.AsInteger(); e->D = double(e->I); break;
    case VT_I8: e->T = Type::Of(TK::Int64); e->I = v.AsInt64(); e->D = double(e->I); break;
    case VT_R8: e->T = Type::Of(TK::Double); e->D = v.AsDouble(); break;
    case VT_DATE: e->T = Type::Of(TK::Date); e->D = v.AsDate(); break;
    case VT_BOOL: e->T = Type::Of(TK::Boolean); e->B = v.AsBoolean(); e->I = e->B ? 1 : 0; break;
    case VT_BSTR:
        e->S = v.AsString();
        e->T = Type::Of(TK::String);
        if (e->S.size() == 1)
            e->I = e->S[0].unicode();
        break;
    // A nil constant ends here: an Object type without a Class. CheckAssignable accepts it for an
    // object target, and a member access on it is left to DynMember.
    case VT_UNKNOWN: e->T = Type::Of(TK::Object); break;
    default: e->T = Type::Of(TK::Variant); break;
    }
    return e;
}

// Variables: 0 a local slot, 1 a global cell, 2 a var parameter (the slot points at it).
template <int Mode>
struct VarExpr : Expr {
    int Slot = 0;
    Cell* Global = nullptr;
    // Must be StorageOf(T). The typed reads pick the cell's field by St while Eval and Store go by
    // T, so a node with the two out of step would read a field that was not the one written.
    Storage St = Storage::Var;
    bool ReadOnly = false;
    Cell* Get(Ctx& c) const
    {
        if constexpr (Mode == 0)
            return &c.Frame[Slot];
        else if constexpr (Mode == 1)
            return Global;
        else
            return c.Frame[Slot].ref;
    }
    bool IsLValue() const override { return true; }
    bool IsReadOnly() const override { return ReadOnly; }
    bool HasCell() const override { return true; }
    Cell* CellOf(Ctx& c) override { return Get(c); }
    Variant Eval(Ctx& c) override { return Box(T, *Get(c)); }
    int64_t EvalInt(Ctx& c) override
    {
        if (St == Storage::Int)
            return Get(c)->i;
        if (St == Storage::Bool)
            return Get(c)->b ? 1 : 0;
        return Expr::EvalInt(c);
    }
    double EvalFloat(Ctx& c) override
    {
        if (St == Storage::Float)
            return Get(c)->d;
        if (St == Storage::Int)
            return double(Get(c)->i);
        return Expr::EvalFloat(c);
    }
    bool EvalBool(Ctx& c) override { return St == Storage::Bool ? Get(c)->b : Expr::EvalBool(c); }
    QString EvalStr(Ctx& c) override
    {
        if (T.Kind == TK::String) {
            // The cell of a String variable is a variant, so its tag is checked: text is returned
            // as it is, and anything else goes through VarToText.
            const Variant& v = Get(c)->v;
            return v.VarType() == VT_BSTR ? v.AsString() : VarToText(v);
        }
        return Expr::EvalStr(c);
    }
    void Store(Ctx& c, const Variant& v) override { Unbox(c, T, *Get(c), v); }
};

// An integer operand read without a virtual call when it is a constant or an unboxed
// variable: the hot loops of scripts are mostly such operands.
struct IntOperand {
    // Node is the fallback that calls E->EvalInt, so a var parameter, a Boolean variable or a
    // nested operator still works, just without the shortcut.
    enum class K : uint8_t { Node, Const, Local, Global };
    K Kind = K::Node;
    int Slot = 0;
    Cell* Global = nullptr;
    int64_t Value = 0;
    Expr* E = nullptr;

    // Caches what e is at this moment. E is not owned, so the node that holds the operand must
    // keep it alive, and Prepare must run again if the operand is ever replaced.
    void Prepare(Expr* e)
    {
        E = e;
        if (e->IsConstant() && e->T.IsOrdinal()) {
            // A constant takes nothing from the context, so an empty one will do.
            Ctx none;
            Kind = K::Const;
            Value = e->EvalInt(none);
        } else if (auto* l = dynamic_cast<VarExpr<0>*>(e); l && l->St == Storage::Int) {
            // Only Storage::Int qualifies, because Get reads the field i; a Boolean local keeps
            // its value in b and stays with Node.
            Kind = K::Local;
            Slot = l->Slot;
        } else if (auto* g = dynamic_cast<VarExpr<1>*>(e); g && g->St == Storage::Int) {
            Kind = K::Global;
            Global = g->Global;
        }
    }
    int64_t Get(Ctx& c) const
    {
        switch (Kind) {
        case K::Const: return Value;
        case K::Local: return c.Frame[Slot].i;
        case K::Global: return Global->i;
        default: return E->EvalInt(c);
        }
    }
};

// Where a variable's cell is, found once when the statement is built.
struct CellAccess {
    // None marks a target without a cell, such as a property, which must be written through Store.
    // Get may be called only when Has() is true.
    enum class K : uint8_t { None, Local, Global, Node };
    K Kind = K::None;
    int Slot = 0;
    Cell* Global = nullptr;
    Expr* E = nullptr;
    void Prepare(Expr* e)
    {
        E = e;
        if (auto* l = dynamic_cast<VarExpr<0>*>(e)) {
            Kind = K::Local;
            Slot = l->Slot;
        } else if (auto* g = dynamic_cast<VarExpr<1>*>(e)) {
            Kind = K::Global;
            Global = g->Global;
        } else if (e->HasCell()) {
            // Covers a var parameter: its cell can differ from call to call, so it is asked for
            // through CellOf each time and not remembered.
            Kind = K::Node;
        }
    }
    bool Has() const { return Kind != K::None; }
    Cell* Get(Ctx& c) const
    {
        switch (Kind) {
        case K::Local: return &c.Frame[Slot];
        case K::Global: return Global;
        default: return E->CellOf(c);
        }
    }
};

// Stores the value of an expression into a cell of type t, unboxed where possible.
void AssignCell(Ctx& c, const Type& t, Cell& cell, Expr* value)
{
    // The target's type, not the value's, picks the evaluation method: a Double cell asks even an
    // Integer expression for EvalFloat.
    switch (t.Kind) {
    // Keeps the low 32 bits. 2147483647 + 1 is worked out as 2147483648 in 64 bits and stored here
    // as -2147483648.
    case TK::Integer: cell.i = int32_t(uint32_t(uint64_t(value->EvalInt(c)))); return;
    case TK::Int64: cell.i = value->EvalInt(c); return;
    case TK::Char:
        if (value->T.Kind == TK::String) {
            const QString s = value->EvalStr(c);
            // The first character counts, so 'AB' stores 65, and an empty text stores 0.
            cell.i = s.isEmpty() ? 0 : s[0].unicode();
        } else {
            cell.i = uint16_t(value->EvalInt(c));
        }
        return;
    case TK::Double: cell.d = value->EvalFloat(c); return;
    case TK::Date:
        // A numeric value is taken directly as the date's floating value; text and variants need
        // the conversion made by Unbox.
        if (value->T.IsNumeric())
            cell.d = value->EvalFloat(c);
        else
            Unbox(c, t, cell, value->Eval(c));
        return;
    case TK::Boolean: cell.b = value->EvalBool(c); return;
    case TK::String:
        if (value->T.IsText())
            cell.v = Variant(value->EvalStr(c));
        else
            cell.v = Variant(VarToText(value->Eval(c)));
        return;
    default: Unbox(c, t, cell, value->Eval(c)); return;
    }
}

// Integer operators on 64-bit values. T records Integer or Int64, but EvalInt returns the full
// 64-bit result and leaves the narrowing to whoever stores it. X and Y are shortcuts into A and B,
// so Prepare must follow any change of those two.
struct IntBin : Expr {
    Op O;
    ExprP A, B;
    IntOperand X, Y;
    void Prepare()
    {
        X.Prepare(A.get());
        Y.Prepare(B.get());
    }
    int64_t EvalInt(Ctx& c) override
    {
        const int64_t x = X.Get(c);
        const int64_t y = Y.Get(c);
        switch (O) {
        // Unsigned arithmetic wraps on overflow, where signed overflow would be undefined
        // behaviour in C++; the cast back gives the two's complement result.
        case Op::Add: return int64_t(uint64_t(x) + uint64_t(y));
        case Op::Sub: return int64_t(uint64_t(x) - uint64_t(y));
        case Op::Mul: return int64_t(uint64_t(x) * uint64_t(y));
        case Op::IntDiv: case Op::Mod:
            if (y == 0)
                RaiseAt(c, "EDivByZero", QStringLiteral("Division by zero"), Line, Column);
            // Handled apart because the lowest Int64 divided by -1 does not fit in 64 bits, which
            // is undefined in C++. The unsigned negation wraps instead, and the remainder by -1 is
            // 0 whatever x is.
            if (y == -1)
                return O == Op::Mod ? 0 : int64_t(0 - uint64_t(x));
            // 32-bit division where both fit: several times faster than 64-bit.
            if (uint64_t(x) + 0x80000000u <= 0xFFFFFFFFu && uint64_t(y) + 0x80000000u <= 0xFFFFFFFFu) {
                // Adding 0x80000000 maps -2147483648..2147483647 to 0..4294967295, so one
                // comparison tests both ends: -5 becomes 2147483643 and passes, 2147483648 becomes
                // 4294967296 and fails. A divisor of -1 has been dealt with above, so the 32-bit
                // division cannot overflow either. Division truncates toward zero: -7 div 2 is -3
                // and -7 mod 2 is -1.
                const int32_t a = int32_t(x), b = int32_t(y);
                return O == Op::Mod ? a % b : a / b;
            }
            return O == Op::Mod ? x % y : x / y;
        case Op::And: return x & y;
        case Op::Or: return x | y;
        case Op::Xor: return x ^ y;
        // The count is taken modulo 64, since a C++ shift by 64 or more is undefined: a shift by
        // 65 moves the value by one bit.
        case Op::Shl: return int64_t(uint64_t(x) << (y & 63));
        // Zeros come in from the left of the 64-bit value, for negative numbers too: -1 shr 60 is
        // 15.
        case Op::Shr: return int64_t(uint64_t(x) >> (y & 63));
        default: return 0;
        }
    }
};

// The same, one class per operator: the hot paths lose the operator switch.
template <Op P>
struct IntBinOp final : IntBin {
    // Repeats the arithmetic of IntBin for +, - and *, and the two must stay alike. Another
    // operator would fall back to the base version, which reads O, so O has to be set here as
    // well.
    int64_t EvalInt(Ctx& c) override
    {
        const int64_t x = X.Get(c);
        const int64_t y = Y.Get(c);
        if constexpr (P == Op::Add)
            return int64_t(uint64_t(x) + uint64_t(y));
        else if constexpr (P == Op::Sub)
            return int64_t(uint64_t(x) - uint64_t(y));
        else if constexpr (P == Op::Mul)
            return int64_t(uint64_t(x) * uint64_t(y));
        else
            return IntBin::EvalInt(c);
    }
};

// Operands may be integers, which widen through their own EvalFloat. The default branch is the
// division, so this node may be built only with +, -, * or /, as MakeArith does.
struct FloatBin : Expr {
    Op O;
    ExprP A, B;
    double EvalFloat(Ctx& c) override
    {
        const double x = A->EvalFloat(c);
        const double y = B->EvalFloat(c);
        switch (O) {
        case Op::Add: return x + y;
        case Op::Sub: return x - y;
        case Op::Mul: return x * y;
        default:
            // A zero divisor, -0.0 included, raises a script exception where plain C++ would give
            // an infinity or a NaN.
            if (y == 0)
                RaiseAt(c, "EZeroDivide", QStringLiteral("Division by zero"), Line, Column);
            return x / y;
        }
    }
};

struct StrCat : Expr {
    ExprP A, B;
    QString EvalStr(Ctx& c) override
    {
        QString x = A->EvalStr(c);
        const QString y = B->EvalStr(c);
        // The check comes before the append, so it sees the joined length before any memory is
        // taken for the joined text. The sum is made in 64 bits.
        CheckStringLength(c, int64_t(x.size()) + y.size(), Line, Column);
        x += y;
        return x;
    }
};

// Serves two integers and also two Chars, which compare by character code; MakeCompare sends both
// cases here.
struct IntCmp : Expr {
    Op O;
    ExprP A, B;
    IntOperand X, Y;
    void Prepare()
    {
        X.Prepare(A.get());
        Y.Prepare(B.get());
    }
    bool EvalBool(Ctx& c) override
    {
        const int64_t x = X.Get(c), y = Y.Get(c);
        switch (O) {
        case Op::Eq: return x == y;
        case Op::Ne: return x != y;
        case Op::Lt: return x < y;
        case Op::Gt: return x > y;
        case Op::Le: return x <= y;
        // Ge is the one comparison left, so the default stands for it. The other comparison nodes
        // rely on the same rule and must not be given a non-comparison operator.
        default: return x >= y;
        }
    }
};

// Each side becomes 0 or 1, which makes False < True hold. Both sides are evaluated each time,
// unlike the 'and' and 'or' of BoolLogic.
struct BoolCmp : Expr {
    Op O;
    ExprP A, B;
    bool EvalBool(Ctx& c) override
    {
        const int x = A->EvalBool(c) ? 1 : 0, y = B->EvalBool(c) ? 1 : 0;
        switch (O) {
        case Op::Eq: return x == y;
        case Op::Ne: return x != y;
        case Op::Lt: return x < y;
        case Op::Gt: return x > y;
        case Op::Le: return x <= y;
        default: return x >= y;
        }
    }
};

// MakeCompare takes integer pairs to IntCmp first, so two large Int64 values are not compared
// here, where a double could lose their last digits.
struct FloatCmp : Expr {
    Op O;
    ExprP A, B;
    bool EvalBool(Ctx& c) override
    {
        const double x = A->EvalFloat(c), y = B->EvalFloat(c);
        switch (O) {
        case Op::Eq: return x == y;
        case Op::Ne: return x != y;
        case Op::Lt: return x < y;
        case Op::Gt: return x > y;
        case Op::Le: return x <= y;
        default: return x >= y;
        }
    }
};

// Compares by character code, case included: 'B' < 'a' holds because 66 is below 97. A Char
// operand takes part as text through its EvalStr.
struct StrCmp : Expr {
    Op O;
    ExprP A, B;
    bool EvalBool(Ctx& c) override
    {
        const int r = QString::compare(A->EvalStr(c), B->EvalStr(c), Qt::CaseSensitive);
        switch (O) {
        case Op::Eq: return r == 0;
        case Op::Ne: return r != 0;
        case Op::Lt: return r < 0;
        case Op::Gt: return r > 0;
        case Op::Le: return r <= 0;
        default: return r >= 0;
        }
    }
};

// The fallback for operands that no typed comparison fits, such as a Variant with an integer or
// two objects; VarCompare settles those at run time.
struct VarCmp : Expr {
    Op O;
    ExprP A, B;
    bool EvalBool(Ctx& c) override { return VarCompare(c, O, A->Eval(c), B->Eval(c), Line, Column); }
};

struct BoolLogic : Expr {
    Op O;
    ExprP A, B;
    bool EvalBool(Ctx& c) override
    {
        switch (O) {
        // The C++ operators stop at a left side that decides, so in (o <> nil) and o.Ready the
        // right side is not touched when o is nil. Scripts depend on this, so the order of A and B
        // must stay. Xor below needs both sides.
        case Op::And: return A->EvalBool(c) && B->EvalBool(c);
        case Op::Or: return A->EvalBool(c) || B->EvalBool(c);
        default: return A->EvalBool(c) != B->EvalBool(c);
        }
    }
};

struct VarBin : Expr {
    Op O;
    ExprP A, B;
    Variant Eval(Ctx& c) override
    {
        // Evaluated once and kept, since the shortcuts below and VarBinary all work on the same
        // value; a second evaluation of A would repeat its side effects.
        Variant x = A->Eval(c);
        // and/or end early on a Boolean that decides, as for Boolean operands.
        if ((O == Op::And || O == Op::Or) && x.VarType() == VT_BOOL) {
            const bool b = x.AsBoolean();
            if (O == Op::And && !b)
                return Variant(false);
            if (O == Op::Or && b)
                return Variant(true);
        }
        // A variant integer with a typed integer: no boxing of the typed side.
        if (B->T.Kind == TK::Integer && x.VarType() == VT_I4 && O <= Op::Mod && O != Op::Div) {
            // Both values fit 32 bits, so sums and products are exact in 64 bits: 2147483647 + 1
            // gives 2147483648, which IntVariant returns as a 64-bit variant with no wrapping. The
            // test on O relies on the order of the Op values: those up to Mod, apart from Div,
            // must be just the five handled here, because the default branch treats what is left
            // as div or mod.
            const int64_t a = x.AsInteger();
            const int64_t b = int32_t(B->EvalInt(c));
            switch (O) {
            case Op::Add: return IntVariant(a + b);
            case Op::Sub: return IntVariant(a - b);
            case Op::Mul: return IntVariant(a * b);
            default:
                if (b == 0)
                    RaiseAt(c, "EDivByZero", QStringLiteral("Division by zero"), Line, Column);
                // Needs no special case for -1, as the division runs in 64 bits: -2147483648 div
                // -1 is 2147483648.
                return IntVariant(O == Op::Mod ? a % b : a / b);
            }
        }
        return VarBinary(c, O, x, B->Eval(c), Line, Column);
    }
    static Variant IntVariant(int64_t v)
    {
        if (v >= INT32_MIN && v <= INT32_MAX)
            return Variant(int32_t(v));
        return Variant(static_cast<long long>(v));
    }
};

struct Unary : Expr {
    int Kind = 0; // 0 int negate, 1 float negate, 2 variant negate, 3 bool not, 4 int not, 5 variant not
    ExprP A;
    // ParseFactor sets Kind and T together, and Kind decides which of the Eval methods does the
    // work; the others defer to the Expr base.
    int64_t EvalInt(Ctx& c) override
    {
        // Subtracting from 0 in unsigned arithmetic wraps, so the lowest Int64 negates to itself
        // with no undefined overflow.
        if (Kind == 0)
            return int64_t(0 - uint64_t(A->EvalInt(c)));
        if (Kind == 4)
            return ~A->EvalInt(c);
        return Expr::EvalInt(c);
    }
    double EvalFloat(Ctx& c) override { return Kind == 1 ? -A->EvalFloat(c) : Expr::EvalFloat(c); }
    bool EvalBool(Ctx& c) override { return Kind == 3 ? !A->EvalBool(c) : Expr::EvalBool(c); }
    Variant Eval(Ctx& c) override
    {
        if (Kind == 2)
            return VarNegate(c, A->Eval(c), Line, Column);
        if (Kind == 5)
            return VarNot(c, A->Eval(c), Line, Column);
        return Expr::Eval(c);
    }
};

struct InExpr : Expr {
    ExprP Value;
    std::vector<std::pair<ExprP, ExprP>> Items; // second empty for a single value
    bool EvalBool(Ctx& c) override
    {
        // The value is evaluated once, however many items follow. The items are evaluated in order
        // until one matches, so later ones may not run at all. For 5 in [1, 3..7] the test 5 = 1
        // fails, then 5 >= 3 and 5 <= 7 both hold.
        const Variant v = Value->Eval(c);
        for (auto& [lo, hi] : Items) {
            if (!hi) {
                if (VarCompare(c, Op::Eq, v, lo->Eval(c), Line, Column))
                    return true;
            } else if (VarCompare(c, Op::Ge, v, lo->Eval(c), Line, Column)
                       && VarCompare(c, Op::Le, v, hi->Eval(c), Line, Column)) {
                return true;
            }
        }
        return false;
    }
};

struct ArrayCtor : Expr {
    std::vector<ExprP> Items;
    Variant Eval(Ctx& c) override
    {
        // Zero-based with an inclusive upper bound, so three items give 0..2 and an empty list
        // gives 0..-1.
        Variant out(SafeArray::Create1(VT_VARIANT, 0, int32_t(Items.size()) - 1));
        for (size_t k = 0; k < Items.size(); ++k) {
            Variant v = Items[k]->Eval(c);
            // Made before the Put, while the new array does not yet contain v.
            CheckNesting(c, out, v, Line, Column);
            out.Array().Put({int32_t(k)}, v);
        }
        return out;
    }
};

// ---------------------------------------------------------------------------------------
// Calls

struct ArgPass {
    ExprP E;
    uint8_t Mode = 0; // 0 value, 1 by reference to the argument's cell, 2 copied in and out
};

// A call of a script routine. Args may be shorter than R->Params, and the rest is filled from the
// defaults. R is not owned, and its body may still be missing while this node is built, which is
// what lets recursion and forward declarations work.
struct CallExpr : Expr {
    Routine* R = nullptr;
    std::vector<ArgPass> Args;

    // Fills a frame whose first slots are the parameters in order, runs the routine, then copies
    // mode 2 arguments back. The frame is handed out to the caller because the result is read from
    // its ResultSlot afterwards.
    void Invoke(Ctx& c, std::unique_ptr<Cell[]>& frame)
    {
        frame = NewFrame(c, *R);
        std::vector<Cell> temps;
        size_t copies = 0;
        for (const ArgPass& a : Args)
            copies += a.Mode == 2;
        // The frame holds pointers to elements of temps, so the vector must not reallocate: room
        // for all the copies is reserved before the first one is added.
        temps.reserve(copies);
        for (size_t k = 0; k < Args.size(); ++k) {
            const ArgPass& a = Args[k];
            const ParamInfo& p = R->Params[k];
            if (a.Mode == 0) {
                AssignCell(c, p.T, frame[k], a.E.get());
            } else if (a.Mode == 1) {
                // The routine then works on the caller's own cell, so its changes show at once and
                // remain even if the routine raises later.
                frame[k].ref = a.E->CellOf(c);
            } else {
                temps.emplace_back();
                // The copy has the parameter's type, not the argument's: an Integer variable given
                // to a Variant parameter goes in as a variant and is converted back by the Store
                // below.
                InitCell(&c, p.T, temps.back(), c.Eng->Limits.MaxArrayElements);
                Unbox(c, p.T, temps.back(), a.E->Eval(c));
                frame[k].ref = &temps.back();
            }
        }
        // The arguments left out take their defaults. ParseRoutine allows defaults only at the end
        // of the list and refuses them for var parameters, so none of these slots is a reference.
        for (size_t k = Args.size(); k < R->Params.size(); ++k)
            Unbox(c, R->Params[k].T, frame[k], R->Params[k].Default);
        CallRoutine(c, *R, frame.get(), Line, Column);
        // Copies go back in argument order after a normal return. If the routine raises, this part
        // is skipped and the arguments keep their old values. t runs through temps separately,
        // because temps holds the mode 2 arguments only.
        size_t t = 0;
        for (size_t k = 0; k < Args.size(); ++k)
            if (Args[k].Mode == 2)
                Args[k].E->Store(c, Box(R->Params[k].T, temps[t++]));
    }
    Variant Eval(Ctx& c) override
    {
        std::unique_ptr<Cell[]> frame;
        Invoke(c, frame);
        // A negative ResultSlot marks a procedure, which yields an empty variant.
        if (R->ResultSlot < 0)
            return Variant();
        return Box(R->Result, frame[R->ResultSlot]);
    }
    int64_t EvalInt(Ctx& c) override
    {
        // This test has to come before Invoke: the base version evaluates the call by itself, so a
        // routine already run here would run twice. The other typed reads keep the same order.
        if (StorageOf(R->Result) != Storage::Int)
            return Expr::EvalInt(c);
        std::unique_ptr<Cell[]> frame;
        Invoke(c, frame);
        return frame[R->ResultSlot].i;
    }
    double EvalFloat(Ctx& c) override
    {
        const Storage s = StorageOf(R->Result);
        if (s != Storage::Float && s != Storage::Int)
            return Expr::EvalFloat(c);
        std::unique_ptr<Cell[]> frame;
        Invoke(c, frame);
        // An integer result is widened here, so a function returning Integer can be used in a
        // floating expression without boxing.
        return s == Storage::Int ? double(frame[R->ResultSlot].i) : frame[R->ResultSlot].d;
    }
    bool EvalBool(Ctx& c) override
    {
        if (R->Result.Kind != TK::Boolean)
            return Expr::EvalBool(c);
        std::unique_ptr<Cell[]> frame;
        Invoke(c, frame);
        return frame[R->ResultSlot].b;
    }
};

struct BuiltinCall : Expr {
    const Builtin* B = nullptr;
    std::vector<ExprP> Args;
    Variant Eval(Ctx& c) override
    {
        std::vector<Variant> vals;
        vals.reserve(Args.size());
        for (const ExprP& a : Args)
            vals.push_back(a->Eval(c));
        Variant r = B->Fn(c, vals, Line, Column);
        // Fn works on vals, and what it leaves there is stored back for the arguments marked in
        // VarArgs. Bit k stands for argument k, so a mask of 1 writes back just the first.
        // MakeBuiltinCall has made sure that these can be assigned.
        for (size_t k = 0; k < Args.size(); ++k)
            if (B->VarArgs & (1u << k))
                Args[k]->Store(c, vals[k]);
        return r;
    }
};

// Inc and Dec of an ordinal variable.
struct IncStmt : Stmt {
    ExprP Target;
    ExprP Delta;
    bool Up = true;
    Flow Exec(Ctx& c) override
    {
        const int64_t d = Delta ? Delta->EvalInt(c) : 1;
        if (Target->HasCell() && StorageOf(Target->T) == Storage::Int) {
            Cell* cell = Target->CellOf(c);
            // Wraps within the width of the type and does not raise: an Integer at 2147483647 goes
            // to -2147483648 and a Char at 65535 goes to 0.
            int64_t v = int64_t(Up ? uint64_t(cell->i) + uint64_t(d) : uint64_t(cell->i) - uint64_t(d));
            if (Target->T.Kind == TK::Integer)
                v = int32_t(uint32_t(uint64_t(v)));
            else if (Target->T.Kind == TK::Char)
                v = uint16_t(v);
            cell->i = v;
            return Flow::Normal;
        }
        // Targets without an unboxed integer, such as a property or a Variant variable, take a
        // read, a variant addition and a Store, with whatever conversion that Store makes.
        const Variant cur = Target->Eval(c);
        Variant delta = Variant(static_cast<long long>(d));
        Target->Store(c, VarBinary(c, Up ? Op::Add : Op::Sub, cur, delta, Line, Column));
        return Flow::Normal;
    }
};

// Builds the list handed to a host handler: the given arguments converted to the declared types,
// then the defaults of the parameters left out, taken as they were declared. The argument count
// has been checked by then, so args is no longer than types or params.
std::vector<Variant> ConvertArgs(Ctx& c, const std::vector<ExprP>& args, const std::vector<Type>& types,
                                 const std::vector<ScriptParam>& params)
{
    std::vector<Variant> vals;
    vals.reserve(params.size());
    for (size_t k = 0; k < args.size(); ++k)
        vals.push_back(ConvertTo(c, types[k], args[k]->Eval(c)));
    for (size_t k = args.size(); k < params.size(); ++k)
        vals.push_back(params[k].Default);
    return vals;
}

// Runs after the handler and stores var parameters back into the script, each converted to its
// declared type first. Parameters that were left out have no target expression, so the loop covers
// the given arguments alone.
void WriteBack(Ctx& c, const std::vector<ExprP>& args, const std::vector<Type>& types,
               const std::vector<ScriptParam>& params, std::vector<Variant>& vals)
{
    for (size_t k = 0; k < args.size() && k < vals.size(); ++k)
        if (params[k].IsVar)
            args[k]->Store(c, ConvertTo(c, types[k], vals[k]));
}

struct HostCall : Expr {
    std::shared_ptr<HostFunction> F;
    QString Upper;
    std::vector<Type> ParamTypes;
    Type Result;
    std::vector<ExprP> Args;
    Variant Eval(Ctx& c) override
    {
        // The order is conversion, handler, write-back. An exception from the handler skips
        // WriteBack, so no var argument is stored in that case.
        std::vector<Variant> vals = ConvertArgs(c, Args, ParamTypes, F->Decl.Params);
        ScriptCall call{*c.Eng->Owner, ScriptCall::Kind::Function, Upper, vals};
        Variant r = F->Handler(call);
        WriteBack(c, Args, ParamTypes, F->Decl.Params, vals);
        if (!F->Decl.HasResult())
            return Variant();
        return ConvertTo(c, Result, r);
    }
};

struct MethodCall : Expr {
    ExprP Object;
    std::shared_ptr<ScriptClass> Owner;
    ScriptDeclaration Decl;
    QString Upper;
    std::vector<Type> ParamTypes;
    Type Result;
    std::vector<ExprP> Args;
    Variant Eval(Ctx& c) override
    {
        const Variant obj = Object->Eval(c);
        BoxView view = ObjectFor(c, obj, Line, Column);
        // Methods of the root class are answered here without a handler: Free releases the object,
        // and any other method of that class returns the class name.
        if (Owner == c.Eng->TObjectClass) {
            if (Upper == QLatin1String("FREE")) {
                FreeObject(obj);
                return Variant();
            }
            return Variant(view.Class ? view.Class->Name() : QString());
        }
        std::vector<Variant> vals = ConvertArgs(c, Args, ParamTypes, Decl.Params);
        // One handler serves the whole class, so Upper tells it which method is meant. Owner is
        // the class in which the method was found, which need not be the class of the object
        // itself.
        ScriptCall call{*c.Eng->Owner, ScriptCall::Kind::Method, Upper, vals, Owner.get(), view.Instance};
        Variant r = Owner->Handler() ? Owner->Handler()(call) : Variant();
        WriteBack(c, Args, ParamTypes, Decl.Params, vals);
        if (!Decl.HasResult())
            return Variant();
        return ConvertTo(c, Result, r);
    }
};

struct PropExpr : Expr {
    ExprP Object;
    std::shared_ptr<ScriptClass> Owner;
    QString Upper;
    bool ReadOnly = false;
    bool IsLValue() const override { return true; }
    bool IsReadOnly() const override { return ReadOnly; }
    Variant Eval(Ctx& c) override
    {
        BoxView view = ObjectFor(c, Object->Eval(c), Line, Column);
        // Reading a property passes no values, but the call needs a list, hence the empty one.
        std::vector<Variant> none;
        ScriptCall call{*c.Eng->Owner, ScriptCall::Kind::GetProperty, Upper, none, Owner.get(), view.Instance};
        return ConvertTo(c, T, Owner->Handler() ? Owner->Handler()(call) : Variant());
    }
    void Store(Ctx& c, const Variant& v) override
    {
        BoxView view = ObjectFor(c, Object->Eval(c), Line, Column);
        // The value is converted to the property's type first, so the setter receives the declared
        // type whatever the script assigned.
        std::vector<Variant> args{ConvertTo(c, T, v)};
        ScriptCall call{*c.Eng->Owner, ScriptCall::Kind::SetProperty, Upper, args, Owner.get(), view.Instance};
        // Without a handler the assignment has no effect.
        if (Owner->Handler())
            Owner->Handler()(call);
    }
};

// A member of an object whose class is known only at run time.
struct DynMember : Expr {
    ExprP Object;
    QString Name;
    QString Upper;
    std::vector<ExprP> Args;
    // The name may turn out to be a property, so the parser has to accept it as a target. Store
    // then checks at run time that the property exists and can be written.
    bool IsLValue() const override { return true; }
    Variant Eval(Ctx& c) override
    {
        const Variant obj = Object->Eval(c);
        BoxView view = ObjectFor(c, obj, Line, Column);
        std::shared_ptr<ScriptClass> owner;
        // Methods are tried before properties, in the same order as in MakeMember, so a name means
        // the same whether the class is known while parsing or only now.
        if (const ScriptDeclaration* m = c.Eng->FindMethod(*view.Class, Upper, owner)) {
            if (owner == c.Eng->TObjectClass) {
                if (Upper == QLatin1String("FREE")) {
                    FreeObject(obj);
                    return Variant();
                }
                return Variant(view.Class->Name());
            }
            // A copy, so the steps below do not depend on the class's own declaration staying in
            // place while argument expressions and the handler run other code.
            const ScriptDeclaration decl = *m;
            // Makes at run time the count check that CheckCount makes while parsing when the class
            // is known: with one required and one optional parameter, one or two arguments pass.
            size_t required = 0;
            for (const ScriptParam& p : decl.Params)
                required += !p.HasDefault;
            if (Args.size() < required || Args.size() > decl.Params.size())
                RaiseAt(c, "Exception", QStringLiteral("Wrong number of arguments for '%1'").arg(Name), Line, Column);
            std::vector<Type> types;
            for (const ScriptParam& p : decl.Params)
                types.push_back(c.Eng->ResolveType(p.TypeName));
            std::vector<Variant> vals = ConvertArgs(c, Args, types, decl.Params);
            ScriptCall call{*c.Eng->Owner, ScriptCall::Kind::Method, Upper, vals, owner.get(), view.Instance};
            Variant r = owner->Handler() ? owner->Handler()(call) : Variant();
            WriteBack(c, Args, types, decl.Params, vals);
            if (!decl.HasResult())
                return Variant();
            return ConvertTo(c, c.Eng->ResolveType(decl.ResultType), r);
        }
        if (const ScriptClass::Property* p = c.Eng->FindProperty(*view.Class, Upper, owner)) {
            if (!Args.empty())
                RaiseAt(c, "Exception", QStringLiteral("Property '%1' takes no arguments").arg(Name), Line, Column);
            // A property read has no arguments to convert, so the getter gets an empty list and
            // its result is converted to the declared type.
            std::vector<Variant> none;
            ScriptCall call{*c.Eng->Owner, ScriptCall::Kind::GetProperty, Upper, none, owner.get(), view.Instance};
            return ConvertTo(c, c.Eng->ResolveType(p->TypeName), owner->Handler() ? owner->Handler()(call) : Variant());
        }
        // RaiseAt must not return, as there is no value to give at this point.
        RaiseAt(c, "Exception", QStringLiteral("Class '%1' has no member '%2'").arg(view.Class->Name(), Name), Line, Column);
    }
    void Store(Ctx& c, const Variant& v) override
    {
        BoxView view = ObjectFor(c, Object->Eval(c), Line, Column);
        std::shared_ptr<ScriptClass> owner;
        const ScriptClass::Property* p = c.Eng->FindProperty(*view.Class, Upper, owner);
        if (!p)
            RaiseAt(c, "Exception", QStringLiteral("Class '%1' has no property '%2'").arg(view.Class->Name(), Name), Line, Column);
        // The parser cannot see this for a class it does not know, so the rule that PropExpr
        // enforces through IsReadOnly is checked here.
        if (p->ReadOnly)
            RaiseAt(c, "Exception", QStringLiteral("Property '%1' is read-only").arg(Name), Line, Column);
        std::vector<Variant> args{ConvertTo(c, c.Eng->ResolveType(p->TypeName), v)};
        ScriptCall call{*c.Eng->Owner, ScriptCall::Kind::SetProperty, Upper, args, owner.get(), view.Instance};
        if (owner->Handler())
            owner->Handler()(call);
    }
};

struct ConstructorCall : Expr {
    std::shared_ptr<ScriptClass> Named;
    std::shared_ptr<ScriptClass> Owner;
    ScriptDeclaration Decl;
    QString Upper;
    std::vector<Type> ParamTypes;
    std::vector<ExprP> Args;
    Variant Eval(Ctx& c) override
    {
        std::vector<Variant> vals = ConvertArgs(c, Args, ParamTypes, Decl.Params);
        // The handler gets Named, the class written in the script, and not Owner, the class where
        // the constructor was found. With an inherited constructor the two differ, and the handler
        // needs the first to know what to create. There is no instance yet, hence the null.
        ScriptCall call{*c.Eng->Owner, ScriptCall::Kind::Constructor, Upper, vals, Named.get(), nullptr};
        Variant r = Owner->Handler() ? Owner->Handler()(call) : Variant();
        WriteBack(c, Args, ParamTypes, Decl.Params, vals);
        return ConvertTo(c, T, r);
    }
};

// ---------------------------------------------------------------------------------------
// Indexing

std::vector<int32_t> Indexes(Ctx& c, const std::vector<ExprP>& idx)
{
    std::vector<int32_t> out;
    out.reserve(idx.size());
    for (const ExprP& e : idx) {
        const int64_t v = e->EvalInt(c);
        // Clamped and not cut to 32 bits: 4294967297 would cut down to 1 and hit a real element,
        // while the clamp turns it into 2147483647 and leaves it to the bounds check.
        out.push_back(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : int32_t(v));
    }
    return out;
}

struct IndexExpr : Expr {
    ExprP Base;
    std::vector<ExprP> Idx;
    // An element can be assigned only inside a container that has a cell; a character of a literal
    // or an element of a function result can only be read.
    bool IsLValue() const override { return Base->HasCell(); }

    [[noreturn]] void OutOfRange(Ctx& c, int64_t i)
    {
        RaiseAt(c, "ERangeError", QStringLiteral("Index %1 out of bounds").arg(i), Line, Column);
    }
    Variant Element(Ctx& c, const Variant& container)
    {
        if (container.IsArray()) {
            const SafeArray& a = container.Array();
            if (int(Idx.size()) != a.DimCount())
                RaiseAt(c, "ERangeError", QStringLiteral("Wrong number of indexes"), Line, Column);
            const std::vector<int32_t> ix = Indexes(c, Idx);
            // Bounds are inclusive, and SafeArray counts dimensions from 1 while ix counts from 0.
            // For bounds 1..3 the indexes 0 and 4 raise ERangeError.
            for (int d = 0; d < a.DimCount(); ++d)
                if (ix[d] < a.LowBound(d + 1) || ix[d] > a.HighBound(d + 1))
                    OutOfRange(c, ix[d]);
            return a.Get(ix);
        }
        if (container.VarType() == VT_BSTR || T.Kind == TK::Char) {
            const QString s = container.AsString();
            if (Idx.size() != 1)
                RaiseAt(c, "ERangeError", QStringLiteral("Wrong number of indexes"), Line, Column);
            // Text is indexed from 1: 'abc'[2] reads s[1] and gives 'b'. Index 0 and an index past
            // the length raise ERangeError, so an empty text has no valid index.
            const int64_t i = Idx[0]->EvalInt(c);
            if (i < 1 || i > s.size())
                OutOfRange(c, i);
            return Variant(QString(s[qsizetype(i - 1)]));
        }
        RaiseAt(c, "EVariantError", QStringLiteral("The value cannot be indexed"), Line, Column);
    }
    Variant Eval(Ctx& c) override
    {
        // A container kept as a variant in a cell is read in place, without boxing the whole
        // container for one element.
        if (Base->HasCell() && StorageOf(Base->T) == Storage::Var)
            return Element(c, Base->CellOf(c)->v);
        return Element(c, Base->Eval(c));
    }
    int64_t EvalInt(Ctx& c) override
    {
        // Gives the character code of s[i] directly, without first making a one-character text of
        // it. Other element types take the general route.
        if (T.Kind == TK::Char && Base->T.Kind == TK::String) {
            const QString s = Base->EvalStr(c);
            const int64_t i = Idx[0]->EvalInt(c);
            if (i < 1 || i > s.size())
                OutOfRange(c, i);
            return s[qsizetype(i - 1)].unicode();
        }
        return Expr::EvalInt(c);
    }
    void Store(Ctx& c, const Variant& v) override
    {
        if (!Base->HasCell())
            Expr::Store(c, v);
        Cell* cell = Base->CellOf(c);
        if (StorageOf(Base->T) != Storage::Var)
            RaiseAt(c, "EVariantError", QStringLiteral("The value cannot be indexed"), Line, Column);
        // A reference and not a copy, because the Put and the new text below must change the
        // variable itself.
        Variant& container = cell->v;
        if (container.IsArray()) {
            SafeArray& a = container.Array();
            if (int(Idx.size()) != a.DimCount())
                RaiseAt(c, "ERangeError", QStringLiteral("Wrong number of indexes"), Line, Column);
            const std::vector<int32_t> ix = Indexes(c, Idx);
            for (int d = 0; d < a.DimCount(); ++d)
                if (ix[d] < a.LowBound(d + 1) || ix[d] > a.HighBound(d + 1))
                    OutOfRange(c, ix[d]);
            CheckNesting(c, container, v, Line, Column);
            // Deref stores the value behind a by-reference variant, not a reference to some other
            // variable. Elements of a declared type are converted to it instead.
            a.Put(ix, T.Kind == TK::Variant ? v.Deref() : ConvertTo(c, T, v));
            return;
        }
        if (container.VarType() == VT_BSTR) {
            // The text is changed in a copy that then replaces the old one. A longer replacement
            // gives just its first character and an empty one gives character 0, so the length
            // stays the same.
            QString s = container.AsString();
            const int64_t i = Idx[0]->EvalInt(c);
            if (i < 1 || i > s.size())
                OutOfRange(c, i);
            const QString ch = VarToText(v);
            s[qsizetype(i - 1)] = ch.isEmpty() ? QChar(0) : ch[0];
            container = Variant(s);
            return;
        }
        RaiseAt(c, "EVariantError", QStringLiteral("The value cannot be indexed"), Line, Column);
    }
};

// =======================================================================================
// Statements

struct BlockStmt : Stmt {
    std::vector<StmtP> Items;
    Flow Exec(Ctx& c) override
    {
        for (const StmtP& s : Items) {
            const Flow f = RunStmt(s.get(), c);
            // Any flow but Normal ends the block at once and is handed up. An enclosing loop takes
            // Break and Continue, while Exit passes through loops as well.
            if (f != Flow::Normal)
                return f;
        }
        return Flow::Normal;
    }
};

struct ExprStmt : Stmt {
    ExprP E;
    Flow Exec(Ctx& c) override
    {
        // The value is dropped; the expression runs for its effect.
        E->Eval(c);
        return Flow::Normal;
    }
};

struct AssignStmt : Stmt {
    ExprP Target;
    ExprP Value;
    // Filled by Prepare once Target is set. A node on which Prepare was not called has no cell on
    // record and writes through Store.
    CellAccess Where;
    void Prepare() { Where.Prepare(Target.get()); }
    Flow Exec(Ctx& c) override
    {
        if (!Where.Has()) {
            Target->Store(c, Value->Eval(c));
            return Flow::Normal;
        }
        // The value first; a variable's cell stays where it is meanwhile.
        switch (Target->T.Kind) {
        case TK::Integer: {
            const int64_t v = Value->EvalInt(c);
            Where.Get(c)->i = int32_t(uint32_t(uint64_t(v)));
            return Flow::Normal;
        }
        case TK::Int64: {
            const int64_t v = Value->EvalInt(c);
            Where.Get(c)->i = v;
            return Flow::Normal;
        }
        case TK::Double: {
            const double v = Value->EvalFloat(c);
            Where.Get(c)->d = v;
            return Flow::Normal;
        }
        case TK::Boolean: {
            const bool v = Value->EvalBool(c);
            Where.Get(c)->b = v;
            return Flow::Normal;
        }
        case TK::String:
            // Text goes in as it is. Any other value leaves the switch and is converted by the
            // Unbox at the end.
            if (Value->T.IsText()) {
                QString v = Value->EvalStr(c);
                Where.Get(c)->v = Variant(std::move(v));
                return Flow::Normal;
            }
            break;
        case TK::Variant: {
            Variant v = Value->Eval(c);
            // A reference is replaced by its value, so later changes of the variable it refers to
            // do not show through.
            if (v.IsByRef())
                v = v.Deref();
            Where.Get(c)->v = std::move(v);
            return Flow::Normal;
        }
        case TK::Char: case TK::Date: {
            Cell tmp;
            AssignCell(c, Target->T, tmp, Value.get());
            Where.Get(c)->i = tmp.i;
            return Flow::Normal;
        }
        default:
            break;
        }
        Variant v = Value->Eval(c);
        Unbox(c, Target->T, *Where.Get(c), v);
        return Flow::Normal;
    }
};

struct IfStmt : Stmt {
    ExprP Cond;
    // Either may be null, for a branch left empty in the source.
    StmtP Then, Else;
    Flow Exec(Ctx& c) override
    {
        if (Cond->EvalBool(c))
            return Then ? RunStmt(Then.get(), c) : Flow::Normal;
        return Else ? RunStmt(Else.get(), c) : Flow::Normal;
    }
};

struct WhileStmt : Stmt {
    ExprP Cond;
    StmtP Body;
    Flow Exec(Ctx& c) override
    {
        while (Cond->EvalBool(c)) {
            // Runs on each pass, before the test for an empty body, so that a loop such as while
            // True do; still goes through it.
            c.Tick();
            if (!Body)
                continue;
            const Flow f = RunStmt(Body.get(), c);
            // Continue needs no case of its own: like Normal it leads to the next test of the
            // condition.
            if (f == Flow::Break)
                break;
            if (f == Flow::Exit)
                return f;
        }
        return Flow::Normal;
    }
};

struct RepeatStmt : Stmt {
    std::unique_ptr<BlockStmt> Body;
    ExprP Cond;
    Flow Exec(Ctx& c) override
    {
        for (;;) {
            c.Tick();
            // Body is not null, since ParseStatementList returns a block even for no statements.
            // Continue inside it still leads to the test of Cond, so a repeat loop can end on that
            // pass.
            const Flow f = Body->Exec(c);
            if (f == Flow::Break)
                break;
            if (f == Flow::Exit)
                return f;
            if (Cond->EvalBool(c))
                break;
        }
        return Flow::Normal;
    }
};

struct ForStmt : Stmt {
    ExprP Var; // a variable with a cell
    ExprP From, To;
    bool Down = false;
    StmtP Body;
    CellAccess Where;
    Flow Exec(Ctx& c) override
    {
        // Both limits are read once, before the first pass, so changes that the body makes to them
        // do not alter the number of passes.
        const int64_t a = From->EvalInt(c);
        const int64_t b = To->EvalInt(c);
        const bool unboxed = StorageOf(Var->T) == Storage::Int;
        // A range that is empty in its direction, such as 5 to 1, leaves the loop variable
        // untouched.
        if (Down ? a < b : a > b)
            return Flow::Normal;
        // i is kept apart from the script's variable, which is written anew at the start of each
        // pass. The body may assign to the variable without changing how often the loop runs.
        for (int64_t i = a;; i += Down ? -1 : 1) {
            c.Tick();
            if (unboxed)
                Where.Get(c)->i = i;
            else
                Var->Store(c, Variant(static_cast<long long>(i)));
            if (Body) {
                const Flow f = RunStmt(Body.get(), c);
                if (f == Flow::Break)
                    break;
                if (f == Flow::Exit)
                    return f;
            }
            // Tested after the body and before the step, so a loop up to the highest Int64 ends
            // without overflowing i. for i := 1 to 3 runs with 1, 2 and 3, and an unboxed variable
            // still holds 3 afterwards unless the body changed it.
            if (i == b)
                break;
        }
        return Flow::Normal;
    }
};

struct CaseStmt : Stmt {
    struct Branch {
        std::vector<std::pair<ExprP, ExprP>> Labels;
        StmtP Body;
    };
    ExprP Selector;
    // ParseCase sets Ordinal and Text from the selector's type. With neither set, the labels are
    // compared as variants at run time.
    bool Ordinal = false;
    bool Text = false;
    std::vector<Branch> Branches;
    std::unique_ptr<BlockStmt> Else;
    Flow Exec(Ctx& c) override
    {
        if (Ordinal) {
            // Branches are tried in source order and the first match wins: for a selector of 5 and
            // the labels 1..9 and 5, the branch of 1..9 runs and the other does not. The selector
            // is evaluated once.
            const int64_t v = Selector->EvalInt(c);
            for (Branch& b : Branches)
                for (auto& [lo, hi] : b.Labels)
                    if (hi ? (v >= lo->EvalInt(c) && v <= hi->EvalInt(c)) : v == lo->EvalInt(c))
                        return b.Body ? RunStmt(b.Body.get(), c) : Flow::Normal;
        } else if (Text) {
            // Ranges compare by character code, so 'b' lies in 'a'..'c' and 'B' does not.
            const QString v = Selector->EvalStr(c);
            for (Branch& b : Branches)
                for (auto& [lo, hi] : b.Labels)
                    if (hi ? (QString::compare(v, lo->EvalStr(c)) >= 0 && QString::compare(v, hi->EvalStr(c)) <= 0)
                           : v == lo->EvalStr(c))
                        return b.Body ? RunStmt(b.Body.get(), c) : Flow::Normal;
        } else {
            const Variant v = Selector->Eval(c);
            for (Branch& b : Branches)
                for (auto& [lo, hi] : b.Labels)
                    if (hi ? (VarCompare(c, Op::Ge, v, lo->Eval(c), Line, Column)
                              && VarCompare(c, Op::Le, v, hi->Eval(c), Line, Column))
                           : VarCompare(c, Op::Eq, v, lo->Eval(c), Line, Column))
                        return b.Body ? RunStmt(b.Body.get(), c) : Flow::Normal;
        }
        return Else ? Else->Exec(c) : Flow::Normal;
    }
};

// Makes an exception the current one while a handler runs and restores the earlier one on every
// way out, a throw included. After an inner handler has finished, a bare raise in the outer one
// therefore finds its own exception again.
struct CurrentException {
    Ctx& c;
    const ScriptThrow* saved;
    CurrentException(Ctx& ctx, const ScriptThrow* now) : c(ctx), saved(ctx.Current) { c.Current = now; }
    ~CurrentException() { c.Current = saved; }
};

struct TryExceptStmt : Stmt {
    struct Handler {
        std::shared_ptr<ScriptClass> Class; // null: any
        ExprP Var;                          // the "on E:" variable, may be empty
        StmtP Body;
    };
    std::unique_ptr<BlockStmt> Body;
    std::vector<Handler> Handlers;
    std::unique_ptr<BlockStmt> Else; // "else" of the handlers, or the whole except part
    Flow Exec(Ctx& c) override
    {
        // ScriptThrow is the one type caught here; any other C++ exception passes script handlers
        // by.
        try {
            return Body->Exec(c);
        } catch (const ScriptThrow& t) {
            // c.Current now points at t, which lives only as long as this catch block. The guard
            // is destroyed before t is, so no pointer to a dead exception stays behind.
            CurrentException current(c, &t);
            for (Handler& h : Handlers) {
                // An exception without a class matches no handler that names one. The first
                // handler whose class is the exception's own or one it inherits from wins, so a
                // script must list special classes before general ones.
                if (h.Class && !(t.Data->Class && c.Eng->InheritsFrom(*t.Data->Class, *h.Class)))
                    continue;
                if (h.Var)
                    h.Var->CellOf(c)->v = MakeExceptionRef(t.Data);
                return h.Body ? RunStmt(h.Body.get(), c) : Flow::Normal;
            }
            // Reached when no handler matched. A plain except part is stored as Else with no
            // handlers and so takes each script exception, even when it is empty. With handlers
            // but no else, the exception goes on as it was.
            if (Else)
                return Else->Exec(c);
            throw;
        }
    }
};

struct TryFinallyStmt : Stmt {
    std::unique_ptr<BlockStmt> Body;
    std::unique_ptr<BlockStmt> Finally;
    Flow Exec(Ctx& c) override
    {
        Flow f;
        try {
            // Break, Continue and Exit are return values, so they arrive here and wait in f until
            // the Finally part has run.
            f = Body->Exec(c);
        } catch (const ScriptThrow&) {
            // If the Finally part ends with Exit or another flow, that flow is returned and the
            // exception is dropped; after a normal end it is thrown again.
            const Flow g = Finally->Exec(c);
            if (g != Flow::Normal)
                return g;
            throw;
        }
        const Flow g = Finally->Exec(c);
        // A flow out of the Finally part replaces that of the body: an Exit there wins over a
        // Break in Body.
        return g != Flow::Normal ? g : f;
    }
};

struct RaiseStmt : Stmt {
    ExprP E; // empty: raise again
    Flow Exec(Ctx& c) override
    {
        if (!E) {
            // c.Current is set only while an except part runs, also in routines called from it.
            if (!c.Current)
                RaiseAt(c, "Exception", QStringLiteral("'raise' without an exception outside an exception handler"), Line,
                        Column);
            // Throws a copy of the current exception, so the position of the original raise is
            // kept and not replaced by that of this statement.
            throw *c.Current;
        }
        const Variant v = E->Eval(c);
        std::shared_ptr<ExceptionData> data = ExceptionOf(v);
        if (!data)
            RaiseAt(c, "Exception", QStringLiteral("Only exception objects can be raised"), Line, Column);
        throw ScriptThrow{data, Line, Column};
    }
};

struct FlowStmt : Stmt {
    // The parser builds this node only while it is inside a loop body, so there is an enclosing
    // loop to take the flow.
    Flow F = Flow::Break;
    Flow Exec(Ctx&) override { return F; }
};

struct ExitStmt : Stmt {
    ExprP Result; // a cell, when Exit(value)
    ExprP Value;
    Flow Exec(Ctx& c) override
    {
        // Exit(value) fills the result slot first; CallExpr reads it from there once the routine
        // has ended.
        if (Value)
            AssignCell(c, Result->T, *Result->CellOf(c), Value.get());
        return Flow::Exit;
    }
};

struct WithStmt : Stmt {
    std::vector<std::pair<ExprP, ExprP>> Bindings; // hidden variable, object expression
    StmtP Body;
    Flow Exec(Ctx& c) override
    {
        // Each object is evaluated once into its hidden variable, and the members used in Body
        // read that variable. The order matters because a later object may be a member of an
        // earlier one.
        for (auto& [var, obj] : Bindings) {
            Variant v = obj->Eval(c);
            // The returned view is not kept: a member access in Body looks the object up again
            // from the hidden variable. The position passed is that of the object expression, not
            // of the with statement.
            ObjectFor(c, v, obj->Line, obj->Column);
            var->CellOf(c)->v = std::move(v);
        }
        return Body ? RunStmt(Body.get(), c) : Flow::Normal;
    }
};

struct EmptyStmt : Stmt {
    Flow Exec(Ctx&) override { return Flow::Normal; }
};

// =======================================================================================
// Parser

struct LocalSym {
    // Has no meaning for a constant, which takes no slot and lives in ConstantValue alone.
    int Slot = 0;
    Type T;
    // Set for var parameters, whose slot holds a pointer to a cell and not a value.
    bool IsRef = false;
    bool ReadOnly = false;
    bool IsConstant = false;
    Variant ConstantValue;
};

struct WithScope {
    std::shared_ptr<ScriptClass> Class;
    int Slot = -1;           // local slot, or
    Cell* Global = nullptr;  // a global cell in the main block
};

// A recursive descent parser, with one method per grammar level, that builds nodes already
// resolved and typed. While routine_ is set, new names go to locals_ and variables to frame slots;
// otherwise both go to the program. An error throws at once without any recovery, which leaves the
// parser and the program half filled.
class Parser {
public:
    Parser(EngineCore& eng, Program& prog, const QString& source)
        : eng_(eng), prog_(prog), toks_(Tokenize(source))
    {
        // ctx_ serves the evaluation of constants during parsing. No frame is set in it, so an
        // expression that reads a local variable must not be evaluated with it; callers check
        // IsConstant first.
        ctx_.Eng = &eng;
        ctx_.Budget = INT64_MAX;
        ctx_.Stop = &eng.StopRequested;
        ctx_.StackLimit = nullptr;
    }

    // Optional: as long as no limit is set, NestGuard checks the nesting count alone.
    void SetStackLimit(const char* limit) { stackLimit_ = limit; }

    // Declarations may be mixed in any order before the main block. The source may also end
    // without one, and prog_.Main is then left unset.
    void ParseProgram()
    {
        for (;;) {
            const Tok k = Peek().Kind;
            if (k == Tok::KwVar) {
                Next();
                ParseVarSection(nullptr);
            } else if (k == Tok::KwConst) {
                Next();
                ParseConstSection(nullptr);
            } else if (k == Tok::KwProcedure || k == Tok::KwFunction) {
                ParseRoutine();
            } else if (k == Tok::KwBegin) {
                // References to tokens may be kept across Next, here and in the other methods,
                // because toks_ does not change after the constructor.
                const Token& b = Peek();
                Next();
                auto block = ParseStatementList({Tok::KwEnd});
                block->Line = b.Line;
                block->Column = b.Column;
                Expect(Tok::KwEnd);
                if (Peek().Kind == Tok::Dot)
                    Next();
                else
                    Fail(QStringLiteral("'.' expected"), Peek());
                if (Peek().Kind != Tok::End)
                    Fail(QStringLiteral("Text after the end of the program"), Peek());
                prog_.Main = std::move(block);
                break;
            } else if (k == Tok::End) {
                break;
            } else if (k == Tok::KwProgram || k == Tok::KwUses || k == Tok::KwType) {
                Fail(QStringLiteral("%1 sections are not supported").arg(TokenName(k)), Peek());
            } else {
                Fail(QStringLiteral("Declaration or 'begin' expected"), Peek());
            }
        }
        // A forward declaration may be completed anywhere later, so this can be checked only when
        // the whole source has been read.
        for (const auto& r : prog_.Routines)
            if (!r->Defined)
                Fail(QStringLiteral("Routine '%1' is declared forward but not defined").arg(r->Name), r->Line, r->Column);
    }

    ExprP ParseLoneExpression()
    {
        ExprP e = ParseExpr();
        // Without this test, text such as 1 2 would be accepted and its second part ignored.
        if (Peek().Kind != Tok::End)
            Fail(QStringLiteral("End of expression expected"), Peek());
        return e;
    }

private:
    // ---- tokens
    const Token& Peek(int k = 0) const
    {
        // Looking ahead beyond the end gives the last token again, and Next does not move past it
        // either. The parse methods can therefore read on at the end without checks of their own,
        // as long as Tokenize returns at least one token.
        const size_t i = std::min(pos_ + size_t(k), toks_.size() - 1);
        return toks_[i];
    }
    const Token& Next()
    {
        const Token& t = toks_[pos_];
        if (pos_ + 1 < toks_.size())
            ++pos_;
        return t;
    }
    [[noreturn]] void Fail(const QString& reason, const Token& at) { Fail(reason, at.Line, at.Column); }
    [[noreturn]] void Fail(const QString& reason, int line, int col)
    {
        throw EScriptError(EScriptError::Kind::Compile, reason, line, col);
    }
    const Token& Expect(Tok k)
    {
        if (Peek().Kind != k)
            Fail(QStringLiteral("%1 expected but %2 found").arg(TokenName(k), Describe(Peek())), Peek());
        return Next();
    }
    static QString Describe(const Token& t)
    {
        if (t.Kind == Tok::Ident)
            return QStringLiteral("'%1'").arg(t.Text);
        return TokenName(t.Kind);
    }
    // For words such as out, on and break, which arrive as identifiers and which scripts may also
    // use as names.
    bool IsWord(const Token& t, const char* word) const
    {
        return t.Kind == Tok::Ident && t.Text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    QString ExpectIdent()
    {
        if (Peek().Kind != Tok::Ident)
            Fail(QStringLiteral("Identifier expected but %1 found").arg(Describe(Peek())), Peek());
        return Next().Text;
    }

    // Held for as long as a recursive parse method runs, so that deep nesting becomes a compile
    // error before the C++ stack runs out. ParseExpr and ParseFactor take one each, so a pair of
    // parentheses costs two levels.
    struct NestGuard {
        Parser& p;
        NestGuard(Parser& parser, const Token& at) : p(parser)
        {
            if (++p.nesting_ > p.eng_.Limits.MaxNesting)
                p.Fail(QStringLiteral("Nesting deeper than %1 levels").arg(p.eng_.Limits.MaxNesting), at);
            // Takes the stack to grow downwards: a frame address below the limit means that too
            // little is left.
            if (p.stackLimit_ && reinterpret_cast<const char*>(__builtin_frame_address(0)) < p.stackLimit_)
                p.Fail(QStringLiteral("Nesting too deep for the stack"), at);
        }
        ~NestGuard() { --p.nesting_; }
    };

    // ---- types
    Type ParseType()
    {
        const Token& t = Peek();
        if (t.Kind == Tok::KwArray) {
            Next();
            if (Peek().Kind == Tok::KwOf)
                Fail(QStringLiteral("Dynamic arrays are not supported; use an array with bounds or a variant array"), Peek());
            Expect(Tok::LBracket);
            // Every array type in the source gets an ArrayType object of its own. MakeRoutineCall
            // compares these pointers, so two array types that are written alike still count as
            // different.
            auto at = std::make_shared<ArrayType>();
            for (;;) {
                const Token& bt = Peek();
                // Bounds can be characters or Booleans as well: 'a'..'z' gives 97..122.
                const int64_t lo = ConstOrdinal(ParseExpr(), bt);
                Expect(Tok::DotDot);
                const int64_t hi = ConstOrdinal(ParseExpr(), bt);
                // Both ends must fit 32 bits, and hi may not be below lo, so each dimension has at
                // least one element.
                if (lo < INT32_MIN || hi > INT32_MAX || hi < lo)
                    Fail(QStringLiteral("Invalid array bounds"), bt);
                at->Bounds.push_back({int32_t(lo), int32_t(hi)});
                if (Peek().Kind == Tok::Comma) {
                    Next();
                    continue;
                }
                break;
            }
            Expect(Tok::RBracket);
            Expect(Tok::KwOf);
            Type elem = ParseType();
            // array[..] of array[..] of T is one array of more dimensions.
            if (elem.Kind == TK::Array) {
                // array[1..2] of array[0..4] of Integer becomes one type with the bounds 1..2 and
                // 0..4 and the element Integer. The inner type has been flattened by its own
                // ParseType call, so one step is enough here.
                for (const auto& b : elem.Array->Bounds)
                    at->Bounds.push_back(b);
                at->Element = elem.Array->Element;
            } else {
                at->Element = elem;
            }
            int64_t count = 1;
            for (const auto& [lo, hi] : at->Bounds) {
                // Checked after each factor, so count is within the limit before the next
                // dimension multiplies it. The example of 1..2 by 0..4 gives 2 and then 10.
                count *= int64_t(hi) - lo + 1;
                if (count > eng_.Limits.MaxArrayElements)
                    Fail(QStringLiteral("Array of more than %1 elements").arg(eng_.Limits.MaxArrayElements), t);
            }
            Type out = Type::Of(TK::Array);
            out.Array = at;
            return out;
        }
        const QString name = ExpectIdent();
        Type ty = eng_.ResolveType(name);
        // A result of Variant for any name but the two spellings that mean it is taken as a sign
        // that the name is not known.
        if (ty.Kind == TK::Variant && name.compare(QLatin1String("Variant"), Qt::CaseInsensitive) != 0
            && name.compare(QLatin1String("OleVariant"), Qt::CaseInsensitive) != 0)
            Fail(QStringLiteral("Unknown type '%1'").arg(name), t);
        return ty;
    }

    // Reads an ordinal from a constant expression: 'A' gives 65 and True gives 1. A longer or
    // empty text, a floating value and nil are compile errors. The token is there for the error
    // position.
    int64_t ConstOrdinal(const ExprP& e, const Token& at)
    {
        if (!e->IsConstant())
            Fail(QStringLiteral("Constant expression expected"), at);
        const Variant v = e->Eval(ctx_);
        if (v.VarType() == VT_BSTR) {
            const QString s = v.AsString();
            if (s.size() == 1)
                return s[0].unicode();
            Fail(QStringLiteral("Ordinal constant expected"), at);
        }
        if (v.VarType() == VT_BOOL)
            return v.AsBoolean() ? 1 : 0;
        if (v.VarType() != VT_I4 && v.VarType() != VT_I8)
            Fail(QStringLiteral("Ordinal constant expected"), at);
        return v.AsInt64();
    }

    // ---- declarations
    bool InRoutine() const { return routine_ != nullptr; }

    // Inside a routine only its own names count, so a local may hide a global or a routine. At the
    // outer level variables, constants and routines share one set of names. Host and built-in
    // names are not checked, since ParseDesignator finds the script's own names before them.
    void CheckDuplicate(const QString& upper, const Token& at)
    {
        if (InRoutine()) {
            if (locals_.contains(upper))
                Fail(QStringLiteral("Duplicate identifier '%1'").arg(at.Text), at);
        } else if (prog_.Globals.contains(upper) || prog_.RoutineByName.contains(upper)) {
            Fail(QStringLiteral("Duplicate identifier '%1'").arg(at.Text), at);
        }
    }

    // Slots are numbered in order of creation, after the parameters and the result, and are not
    // reused within the routine. An empty name gives a slot that no script name reaches, which is
    // what Hidden asks for.
    int AddLocal(const QString& upper, const Type& t)
    {
        const int slot = int(routine_->SlotTypes.size());
        routine_->SlotTypes.push_back(t);
        LocalSym s;
        s.Slot = slot;
        s.T = t;
        if (!upper.isEmpty())
            locals_.insert(upper, s);
        return slot;
    }

    // The address goes into symbols and expression nodes, so GlobalCells must be a container that
    // leaves its elements in place when it grows. The type is queued with the cell in GlobalInits,
    // so that the cell can be initialised for it later.
    Cell* AddGlobalCell(const Type& t)
    {
        prog_.GlobalCells.emplace_back();
        Cell* cell = &prog_.GlobalCells.back();
        prog_.GlobalInits.push_back({t, cell});
        return cell;
    }

    // Whether a name becomes a frame slot or a global cell depends on routine_, not on the
    // argument.
    void ParseVarSection(Routine*)
    {
        while (Peek().Kind == Tok::Ident) {
            std::vector<Token> names;
            names.push_back(Peek());
            ExpectIdent();
            while (Peek().Kind == Tok::Comma) {
                Next();
                names.push_back(Peek());
                ExpectIdent();
            }
            Expect(Tok::Colon);
            const Type t = ParseType();
            ExprP init;
            if (Peek().Kind == Tok::Eq) {
                const Token& at = Next();
                // One name per initial value also means that the moves of init further down happen
                // at most once.
                if (names.size() != 1)
                    Fail(QStringLiteral("Only one variable can be initialised at a time"), at);
                init = ParseExpr();
                if (!init->IsConstant())
                    Fail(QStringLiteral("Constant expression expected"), at);
            }
            Expect(Tok::Semi);
            for (const Token& n : names) {
                const QString upper = n.Text.toUpper();
                CheckDuplicate(upper, n);
                if (InRoutine()) {
                    const int slot = AddLocal(upper, t);
                    if (init) {
                        LocalSym ls;
                        ls.Slot = slot;
                        ls.T = t;
                        // The initial value of a local turns into an assignment that ParseRoutine
                        // puts before the body, so it is made again on each call. For a global the
                        // constant is queued in GlobalInitValues instead.
                        auto v = MakeVar(ls, n);
                        auto a = std::make_unique<AssignStmt>();
                        a->Line = n.Line;
                        a->Column = n.Column;
                        a->Target = std::move(v);
                        a->Value = std::move(init);
                        a->Prepare();
                        localInits_.push_back(std::move(a));
                    }
                } else {
                    GlobalVar g;
                    g.T = t;
                    g.Storage = AddGlobalCell(t);
                    prog_.Globals.insert(upper, g);
                    if (init)
                        prog_.GlobalInitValues.push_back({g.Storage, std::move(init)});
                }
            }
        }
    }

    void ParseConstSection(Routine*)
    {
        while (Peek().Kind == Tok::Ident) {
            const Token n = Peek();
            ExpectIdent();
            if (Peek().Kind == Tok::Colon) {
                Next();
                ParseType(); // typed constants keep the type of their value
            }
            Expect(Tok::Eq);
            ExprP e = ParseExpr();
            if (!e->IsConstant())
                Fail(QStringLiteral("Constant expression expected"), n);
            Expect(Tok::Semi);
            const QString upper = n.Text.toUpper();
            CheckDuplicate(upper, n);
            // The value is worked out now and no storage is set aside. MakeVar and MakeGlobal turn
            // each use into a constant node, so expressions built on the name can be folded too.
            const Variant v = e->Eval(ctx_);
            if (InRoutine()) {
                LocalSym s;
                s.IsConstant = true;
                s.ConstantValue = v;
                locals_.insert(upper, s);
            } else {
                GlobalVar g;
                g.IsConstant = true;
                g.ConstantValue = v;
                prog_.Globals.insert(upper, g);
            }
        }
    }

    // Reads a heading, matches it with an earlier forward declaration and parses the body with
    // routine_ and locals_ set up for it. The frame holds the parameters first, then the function
    // result, then the locals; CallExpr::Invoke counts on parameter k being slot k.
    void ParseRoutine()
    {
        const Token& kw = Next();
        const bool isFunction = kw.Kind == Tok::KwFunction;
        if (InRoutine())
            Fail(QStringLiteral("Nested routines are not supported"), kw);
        const Token nameTok = Peek();
        const QString name = ExpectIdent();
        const QString upper = name.toUpper();
        auto r = std::make_unique<Routine>();
        r->Name = name;
        r->Line = nameTok.Line;
        r->Column = nameTok.Column;
        if (Peek().Kind == Tok::LParen) {
            Next();
            if (Peek().Kind != Tok::RParen) {
                for (;;) {
                    bool isVar = false, isConst = false;
                    // out is handled exactly like var: the argument's value still goes in.
                    if (Peek().Kind == Tok::KwVar || IsWord(Peek(), "out")) {
                        isVar = true;
                        Next();
                    } else if (Peek().Kind == Tok::KwConst) {
                        isConst = true;
                        Next();
                    }
                    std::vector<Token> names{Peek()};
                    ExpectIdent();
                    while (Peek().Kind == Tok::Comma) {
                        Next();
                        names.push_back(Peek());
                        ExpectIdent();
                    }
                    // Only var and const parameters may leave out the type, and they are Variant
                    // then.
                    Type t = Type::Of(TK::Variant);
                    if (Peek().Kind == Tok::Colon) {
                        Next();
                        t = ParseType();
                    } else if (!isVar && !isConst) {
                        Fail(QStringLiteral("':' expected"), Peek());
                    }
                    Variant def;
                    bool hasDefault = false;
                    if (Peek().Kind == Tok::Eq) {
                        const Token& at = Next();
                        ExprP e = ParseExpr();
                        if (!e->IsConstant() || isVar)
                            Fail(QStringLiteral("Constant expression expected"), at);
                        def = e->Eval(ctx_);
                        hasDefault = true;
                    } else if (!r->Params.empty() && r->Params.back().HasDefault) {
                        // After a group with a default, each further group needs one too. Calls
                        // can therefore leave out arguments from the end alone, and Invoke can
                        // fill them by position.
                        Fail(QStringLiteral("Default value expected"), Peek());
                    }
                    for (const Token& n : names) {
                        // All names of a group share the type, the kind and the default, so a, b:
                        // Integer = 1 gives both parameters the default 1.
                        ParamInfo p;
                        p.Name = n.Text;
                        p.T = t;
                        p.IsVar = isVar;
                        p.IsConst = isConst;
                        p.HasDefault = hasDefault;
                        p.Default = def;
                        r->Params.push_back(p);
                    }
                    if (Peek().Kind == Tok::Semi) {
                        Next();
                        continue;
                    }
                    break;
                }
            }
            Expect(Tok::RParen);
        }
        if (isFunction) {
            Expect(Tok::Colon);
            r->Result = ParseType();
        }
        Expect(Tok::Semi);

        Routine* target = nullptr;
        if (auto it = prog_.RoutineByName.find(upper); it != prog_.RoutineByName.end()) {
            Routine* old = it.value();
            if (old->Defined)
                Fail(QStringLiteral("Duplicate identifier '%1'").arg(name), nameTok);
            // The body of a forward declaration: the parameters must agree.
            if (old->Params.size() != r->Params.size() && !r->Params.empty())
                Fail(QStringLiteral("Declaration of '%1' differs from its forward declaration").arg(name), nameTok);
            // The first heading stays in force: the body uses its parameters, slots and result
            // type, and the second heading is dropped. That one may also leave out the parameter
            // list altogether.
            target = old;
        } else {
            if (prog_.Globals.contains(upper))
                Fail(QStringLiteral("Duplicate identifier '%1'").arg(name), nameTok);
            target = r.get();
            for (size_t k = 0; k < r->Params.size(); ++k)
                r->SlotTypes.push_back(r->Params[k].T);
            if (isFunction) {
                r->ResultSlot = int(r->SlotTypes.size());
                r->SlotTypes.push_back(r->Result);
            }
            // Registered before the body is parsed, so that the body can call the routine itself.
            // The map keeps a plain pointer, while prog_.Routines takes over ownership on the next
            // line.
            prog_.RoutineByName.insert(upper, r.get());
            prog_.Routines.push_back(std::move(r));
        }
        if (IsWord(Peek(), "forward")) {
            Next();
            Expect(Tok::Semi);
            return;
        }
        // Body.
        routine_ = target;
        locals_.clear();
        localInits_.clear();
        for (size_t k = 0; k < target->Params.size(); ++k) {
            LocalSym s;
            s.Slot = int(k);
            s.T = target->Params[k].T;
            s.IsRef = target->Params[k].IsVar;
            s.ReadOnly = target->Params[k].IsConst;
            const QString pu = target->Params[k].Name.toUpper();
            if (locals_.contains(pu))
                Fail(QStringLiteral("Duplicate identifier '%1'").arg(target->Params[k].Name), nameTok);
            locals_.insert(pu, s);
        }
        if (target->ResultSlot >= 0) {
            LocalSym s;
            s.Slot = target->ResultSlot;
            s.T = target->Result;
            // Result is an ordinary local name for the result slot. Assignments to the function's
            // own name and Exit(value) look it up under this key, so the key must stay in
            // capitals.
            locals_.insert(QStringLiteral("RESULT"), s);
        }
        for (;;) {
            if (Peek().Kind == Tok::KwVar) {
                Next();
                ParseVarSection(target);
            } else if (Peek().Kind == Tok::KwConst) {
                Next();
                ParseConstSection(target);
            } else if (Peek().Kind == Tok::KwProcedure || Peek().Kind == Tok::KwFunction) {
                Fail(QStringLiteral("Nested routines are not supported"), Peek());
            } else {
                break;
            }
        }
        const Token& b = Expect(Tok::KwBegin);
        auto body = ParseStatementList({Tok::KwEnd});
        body->Line = b.Line;
        body->Column = b.Column;
        Expect(Tok::KwEnd);
        Expect(Tok::Semi);
        // Puts the initial assignments, in order of declaration, in front of the body's own
        // statements. The clear after the move brings the member back to a known empty state for
        // the next routine.
        if (!localInits_.empty()) {
            for (auto& s : body->Items)
                localInits_.push_back(std::move(s));
            body->Items = std::move(localInits_);
            localInits_.clear();
        }
        target->Body = std::move(body);
        target->Defined = true;
        // Back to the outer level: from here on, declarations and names belong to the program
        // again.
        routine_ = nullptr;
        locals_.clear();
        withs_.clear();
    }

    // ---- statements
    std::unique_ptr<BlockStmt> ParseStatementList(std::initializer_list<Tok> enders)
    {
        // Stops at an ender without consuming it, so the caller can see which one it was; ParseTry
        // needs this to tell except from finally. Extra semicolons are skipped.
        auto block = std::make_unique<BlockStmt>();
        block->Line = Peek().Line;
        block->Column = Peek().Column;
        auto ends = [&](Tok k) {
            for (Tok e : enders)
                if (e == k)
                    return true;
            return false;
        };
        for (;;) {
            if (ends(Peek().Kind))
                break;
            if (Peek().Kind == Tok::End)
                Fail(QStringLiteral("%1 expected but end of source found").arg(TokenName(*enders.begin())), Peek());
            if (Peek().Kind == Tok::Semi) {
                Next();
                continue;
            }
            StmtP s = ParseStatement();
            // Null stands for an empty statement and is not stored, so a block holds no null
            // items.
            if (s)
                block->Items.push_back(std::move(s));
            if (Peek().Kind == Tok::Semi) {
                Next();
                continue;
            }
            if (!ends(Peek().Kind))
                Fail(QStringLiteral("';' expected but %1 found").arg(Describe(Peek())), Peek());
        }
        return block;
    }

    StmtP ParseStatement()
    {
        const Token& t = Peek();
        NestGuard guard(*this, t);
        StmtP s = ParseStatementInner();
        // A node that has set its own position keeps it; 0 means that none was given.
        if (s && s->Line == 0) {
            s->Line = t.Line;
            s->Column = t.Column;
        }
        return s;
    }

    template <class T>
    std::unique_ptr<T> New(const Token& at)
    {
        auto n = std::make_unique<T>();
        n->Line = at.Line;
        n->Column = at.Column;
        return n;
    }

    ExprP Condition()
    {
        ExprP e = ParseExpr();
        // A Variant passes, because whether it holds a Boolean is known only at run time.
        if (e->T.Kind != TK::Boolean && e->T.Kind != TK::Variant)
            Fail(QStringLiteral("Boolean expression expected"), e->Line, e->Column);
        return e;
    }

    StmtP ParseStatementInner()
    {
        const Token& t = Peek();
        switch (t.Kind) {
        case Tok::KwBegin: {
            Next();
            auto b = ParseStatementList({Tok::KwEnd});
            Expect(Tok::KwEnd);
            b->Line = t.Line;
            b->Column = t.Column;
            return b;
        }
        case Tok::KwIf: {
            Next();
            auto s = New<IfStmt>(t);
            s->Cond = Condition();
            Expect(Tok::KwThen);
            // An empty branch is allowed. The ';' is left unread, so a ';' before else ends the
            // whole if, and that else then belongs to whatever encloses it, such as a case.
            if (Peek().Kind != Tok::KwElse && Peek().Kind != Tok::Semi)
                s->Then = ParseStatement();
            if (Peek().Kind == Tok::KwElse) {
                Next();
                if (Peek().Kind != Tok::Semi && Peek().Kind != Tok::KwEnd)
                    s->Else = ParseStatement();
            }
            return s;
        }
        case Tok::KwWhile: {
            Next();
            auto s = New<WhileStmt>(t);
            s->Cond = Condition();
            Expect(Tok::KwDo);
            // loops_ is above 0 only while a loop body is parsed, which is how break and continue
            // are refused elsewhere. The condition lies outside the counted part.
            ++loops_;
            if (Peek().Kind != Tok::Semi && Peek().Kind != Tok::KwEnd)
                s->Body = ParseStatement();
            --loops_;
            return s;
        }
        case Tok::KwRepeat: {
            Next();
            auto s = New<RepeatStmt>(t);
            ++loops_;
            s->Body = ParseStatementList({Tok::KwUntil});
            --loops_;
            Expect(Tok::KwUntil);
            s->Cond = Condition();
            return s;
        }
        case Tok::KwFor: return ParseFor();
        case Tok::KwCase: return ParseCase();
        case Tok::KwTry: return ParseTry();
        case Tok::KwRaise: {
            Next();
            auto s = New<RaiseStmt>(t);
            // One of these tokens right after raise means that no expression follows, and the
            // statement raises the current exception again.
            if (Peek().Kind != Tok::Semi && Peek().Kind != Tok::KwEnd && Peek().Kind != Tok::KwElse
                && Peek().Kind != Tok::KwExcept && Peek().Kind != Tok::KwFinally && Peek().Kind != Tok::KwUntil)
                s->E = ParseExpr();
            return s;
        }
        case Tok::KwWith: return ParseWith();
        case Tok::Ident: {
            if (IsWord(t, "break") || IsWord(t, "continue")) {
                // break and continue are not reserved: when a script or the host defines the name,
                // that meaning wins and the statement is parsed as an ordinary one.
                if (!ResolvesToUser(t.Text)) {
                    Next();
                    if (loops_ == 0)
                        Fail(QStringLiteral("'%1' outside a loop").arg(t.Text), t);
                    auto s = New<FlowStmt>(t);
                    s->F = IsWord(t, "break") ? Flow::Break : Flow::Continue;
                    return s;
                }
            }
            if (IsWord(t, "exit") && !ResolvesToUser(t.Text)) {
                Next();
                auto s = New<ExitStmt>(t);
                if (Peek().Kind == Tok::LParen) {
                    Next();
                    if (Peek().Kind != Tok::RParen) {
                        // Procedures and the main block have no result slot for the value.
                        if (!routine_ || routine_->ResultSlot < 0)
                            Fail(QStringLiteral("Exit with a value outside a function"), t);
                        s->Value = ParseExpr();
                        s->Result = MakeVar(locals_.value(QStringLiteral("RESULT")), t);
                    }
                    Expect(Tok::RParen);
                }
                return s;
            }
            // The '(' is required as well, so inc without one is looked up like any other name.
            if ((IsWord(t, "inc") || IsWord(t, "dec")) && !ResolvesToUser(t.Text) && Peek(1).Kind == Tok::LParen) {
                Next();
                Next();
                auto s = New<IncStmt>(t);
                s->Up = IsWord(t, "inc");
                s->Target = ParseExpr();
                if (!s->Target->IsLValue() || s->Target->IsReadOnly())
                    Fail(QStringLiteral("Variable expected"), s->Target->Line, s->Target->Column);
                if (Peek().Kind == Tok::Comma) {
                    Next();
                    s->Delta = ParseExpr();
                }
                Expect(Tok::RParen);
                return s;
            }
            return ParseSimpleStatement();
        }
        case Tok::Semi: case Tok::KwEnd:
            // The token is left for the statement list, which handles it.
            return nullptr;
        default:
            return ParseSimpleStatement();
        }
    }

    // Whether a name is a script or registered routine or variable (which then hides the
    // built-in statement words).
    bool ResolvesToUser(const QString& name) const
    {
        const QString upper = name.toUpper();
        return locals_.contains(upper) || prog_.Globals.contains(upper) || prog_.RoutineByName.contains(upper)
               || eng_.Functions.contains(upper) || eng_.HostGlobals.contains(upper);
    }

    StmtP ParseSimpleStatement()
    {
        const Token& t = Peek();
        // Parses an expression first and learns from the next token whether it is a target or a
        // call. The flag reaches the first operand alone and lets a function's own name stand for
        // its result.
        ExprP target = ParseExpr(true);
        if (Peek().Kind == Tok::Assign) {
            const Token& at = Next();
            if (!target->IsLValue())
                Fail(QStringLiteral("Cannot assign to this expression"), t);
            if (target->IsReadOnly())
                Fail(QStringLiteral("Cannot assign to a read-only value"), t);
            auto s = New<AssignStmt>(t);
            s->Target = std::move(target);
            s->Value = ParseExpr();
            // Runs after the value has been parsed, when both types are known, and before Prepare
            // completes the node.
            CheckAssignable(s->Target->T, s->Value.get(), at);
            s->Prepare();
            return s;
        }
        // x = 1; and x; are refused here, as neither a comparison nor a variable does anything as
        // a statement. A routine name without parentheses passes, since it has already become a
        // call node.
        if (!IsCall(target.get()))
            Fail(QStringLiteral("Statement expected"), t);
        auto s = New<ExprStmt>(t);
        s->E = std::move(target);
        return s;
    }

    static bool IsCall(Expr* e)
    {
        // DynMember counts as a call, because whether the name is a method or a property is not
        // known before the object is.
        return dynamic_cast<CallExpr*>(e) || dynamic_cast<BuiltinCall*>(e) || dynamic_cast<HostCall*>(e)
               || dynamic_cast<MethodCall*>(e) || dynamic_cast<DynMember*>(e) || dynamic_cast<ConstructorCall*>(e);
    }

    // Conversions a script may never ask for, found before it runs.
    void CheckAssignable(const Type& target, Expr* value, const Token& at)
    {
        // Refuses procedures used as values, and objects or arrays mixed with other types. The
        // rest passes, a Variant value or a text for an Integer among them, and is converted when
        // the statement runs.
        const TK v = value->T.Kind;
        if (v == TK::Void)
            Fail(QStringLiteral("A procedure has no value"), at);
        if (target.Kind == TK::Object && v != TK::Object && v != TK::Variant)
            Fail(QStringLiteral("Incompatible types: an object was expected"), at);
        if (target.Kind != TK::Object && target.Kind != TK::Variant && v == TK::Object)
            Fail(QStringLiteral("Incompatible types: an object cannot be converted"), at);
        if (target.Kind == TK::Array && v != TK::Array && v != TK::Variant)
            Fail(QStringLiteral("Incompatible types: an array was expected"), at);
    }

    StmtP ParseFor()
    {
        const Token& t = Next();
        auto s = New<ForStmt>(t);
        const Token& vt = Peek();
        s->Var = ParseDesignator();
        // ForStmt reaches the variable through a cell, so a property cannot serve as loop
        // variable, and a const parameter is refused because it is read-only.
        if (!s->Var->HasCell() || s->Var->IsReadOnly())
            Fail(QStringLiteral("Loop variable must be a variable"), vt);
        if (!s->Var->T.IsOrdinal() && s->Var->T.Kind != TK::Variant)
            Fail(QStringLiteral("Loop variable must be of an ordinal type"), vt);
        Expect(Tok::Assign);
        s->Where.Prepare(s->Var.get());
        // Both limits go through Ordinal so that ForStmt can read them with EvalInt, whatever type
        // the script gave them.
        s->From = Ordinal(ParseExpr(), s->Var->T);
        if (Peek().Kind == Tok::KwDownto) {
            s->Down = true;
            Next();
        } else {
            Expect(Tok::KwTo);
        }
        s->To = Ordinal(ParseExpr(), s->Var->T);
        Expect(Tok::KwDo);
        ++loops_;
        if (Peek().Kind != Tok::Semi && Peek().Kind != Tok::KwEnd)
            s->Body = ParseStatement();
        --loops_;
        return s;
    }

    // An ordinal of the target's kind (a one-character text is its character).
    struct OrdinalOf : Expr {
        ExprP A;
        int64_t EvalInt(Ctx& c) override
        {
            // A one-character text counts as its character, so '5' gives 53 and not 5. Any other
            // text or variant goes to VarToInt.
            if (A->T.Kind == TK::String || A->T.Kind == TK::Variant) {
                const Variant v = A->Eval(c);
                if (v.VarType() == VT_BSTR) {
                    const QString s = v.AsString();
                    if (s.size() == 1)
                        return s[0].unicode();
                }
                return VarToInt(v);
            }
            if (A->T.Kind == TK::Boolean)
                return A->EvalBool(c) ? 1 : 0;
            return A->EvalInt(c);
        }
    };
    // Integers and Chars already fit and come back as they are; anything else is wrapped in
    // OrdinalOf. A wrapped constant is folded at once, so case labels need no conversion at run
    // time.
    ExprP Ordinal(ExprP e, const Type& target)
    {
        if (e->T.IsIntegral() || e->T.Kind == TK::Char)
            return e;
        auto o = std::make_unique<OrdinalOf>();
        o->Line = e->Line;
        o->Column = e->Column;
        o->T = target.Kind == TK::Variant ? Type::Of(TK::Int64) : target;
        // The node yields a number, 0 or 1 for a Boolean, so its type must say Integer and not
        // Boolean.
        if (o->T.Kind == TK::Boolean)
            o->T = Type::Of(TK::Integer);
        o->A = std::move(e);
        o->Height = o->A->Height + 1;
        if (o->A->IsConstant())
            return Fold(std::move(o));
        return o;
    }

    StmtP ParseCase()
    {
        const Token& t = Next();
        auto s = New<CaseStmt>(t);
        s->Selector = ParseExpr();
        const Type st = s->Selector->T;
        s->Ordinal = st.IsOrdinal();
        s->Text = st.Kind == TK::String;
        // Wrapped to read as 0 or 1, like the labels that go through Ordinal further down.
        if (st.Kind == TK::Boolean)
            s->Selector = Ordinal(std::move(s->Selector), Type::Of(TK::Integer));
        Expect(Tok::KwOf);
        while (Peek().Kind != Tok::KwEnd && Peek().Kind != Tok::KwElse) {
            CaseStmt::Branch b;
            for (;;) {
                const Token& lt = Peek();
                ExprP lo = ParseExpr();
                ExprP hi;
                if (Peek().Kind == Tok::DotDot) {
                    Next();
                    hi = ParseExpr();
                }
                if (!lo->IsConstant() || (hi && !hi->IsConstant()))
                    Fail(QStringLiteral("Constant expression expected"), lt);
                if (s->Ordinal) {
                    // Labels get the same ordinal form as the selector, so CaseStmt can compare
                    // both with EvalInt: the label 'a' becomes 97.
                    lo = Ordinal(std::move(lo), Type::Of(TK::Int64));
                    if (hi)
                        hi = Ordinal(std::move(hi), Type::Of(TK::Int64));
                }
                b.Labels.push_back({std::move(lo), std::move(hi)});
                if (Peek().Kind == Tok::Comma) {
                    Next();
                    continue;
                }
                break;
            }
            Expect(Tok::Colon);
            if (Peek().Kind != Tok::Semi && Peek().Kind != Tok::KwEnd && Peek().Kind != Tok::KwElse)
                b.Body = ParseStatement();
            s->Branches.push_back(std::move(b));
            // The ';' is needed between branches but may be left out before else and end.
            if (Peek().Kind == Tok::Semi) {
                Next();
                continue;
            }
            if (Peek().Kind != Tok::KwEnd && Peek().Kind != Tok::KwElse)
                Fail(QStringLiteral("';' expected but %1 found").arg(Describe(Peek())), Peek());
        }
        if (Peek().Kind == Tok::KwElse) {
            Next();
            s->Else = ParseStatementList({Tok::KwEnd});
        }
        Expect(Tok::KwEnd);
        return s;
    }

    StmtP ParseTry()
    {
        const Token& t = Next();
        auto body = ParseStatementList({Tok::KwExcept, Tok::KwFinally});
        if (Peek().Kind == Tok::KwFinally) {
            Next();
            auto s = New<TryFinallyStmt>(t);
            s->Body = std::move(body);
            s->Finally = ParseStatementList({Tok::KwEnd});
            Expect(Tok::KwEnd);
            return s;
        }
        Expect(Tok::KwExcept);
        auto s = New<TryExceptStmt>(t);
        s->Body = std::move(body);
        // on is an ordinary identifier to the lexer, so its place as the first word of the except
        // part is what marks a list of handlers.
        if (IsWord(Peek(), "on")) {
            while (IsWord(Peek(), "on")) {
                const Token& on = Next();
                TryExceptStmt::Handler h;
                QString varName;
                Token varTok;
                // The ':' one token further on tells on E: T do from on T do. In the second form
                // varName stays empty and no variable is made.
                if (Peek().Kind == Tok::Ident && Peek(1).Kind == Tok::Colon) {
                    varTok = Peek();
                    varName = Next().Text;
                    Next();
                }
                const Token& ct = Peek();
                const QString className = ExpectIdent();
                h.Class = eng_.FindClass(className);
                if (!h.Class)
                    Fail(QStringLiteral("Unknown exception class '%1'").arg(className), ct);
                Expect(Tok::KwDo);
                // The variable lives in a hidden slot; its name is seen only in the handler.
                std::optional<LocalSym> hiddenBefore;
                const QString upper = varName.toUpper();
                if (!varName.isEmpty()) {
                    Type vt = Type::Of(TK::Object);
                    vt.Class = h.Class;
                    // Each handler gets a variable of its own, even where two handlers use the
                    // same name.
                    h.Var = Hidden(vt, on);
                    if (locals_.contains(upper))
                        hiddenBefore = locals_.value(upper);
                    PushName(upper, vt, h.Var.get());
                }
                if (Peek().Kind != Tok::Semi && Peek().Kind != Tok::KwEnd && Peek().Kind != Tok::KwElse)
                    h.Body = ParseStatement();
                if (!varName.isEmpty())
                    PopName(upper, hiddenBefore);
                s->Handlers.push_back(std::move(h));
                if (Peek().Kind == Tok::Semi)
                    Next();
            }
            if (Peek().Kind == Tok::KwElse) {
                Next();
                s->Else = ParseStatementList({Tok::KwEnd});
            }
        } else {
            // Without handlers the whole except part becomes Else, which TryExceptStmt runs for
            // each script exception.
            s->Else = ParseStatementList({Tok::KwEnd});
        }
        Expect(Tok::KwEnd);
        return s;
    }

    // Names bound for a part of a routine (handler variables): kept in a side table.
    struct BoundName {
        QString Upper;
        Type T;
        int Slot = -1;
        Cell* Global = nullptr;
    };
    // Used as a stack. Names are searched from the back, so the E of an inner handler hides that
    // of an outer one.
    std::vector<BoundName> bound_;

    void PushName(const QString& upper, const Type& t, Expr* var)
    {
        BoundName b;
        b.Upper = upper;
        b.T = t;
        // Hidden returns a slot variable in a routine and a cell variable otherwise, so one of the
        // two casts fits, and ParseDesignator can later build new nodes for the same variable.
        if (auto* l = dynamic_cast<VarExpr<0>*>(var))
            b.Slot = l->Slot;
        else if (auto* g = dynamic_cast<VarExpr<1>*>(var))
            b.Global = g->Global;
        bound_.push_back(b);
    }
    void PopName(const QString&, const std::optional<LocalSym>&) { bound_.pop_back(); }

    // A variable no name refers to: a local slot in a routine, a global cell in the main block.
    ExprP Hidden(const Type& t, const Token& at)
    {
        // In a routine the variable is part of the frame, so recursive calls do not share it.
        if (InRoutine()) {
            const int slot = AddLocal(QString(), t);
            LocalSym s;
            s.Slot = slot;
            s.T = t;
            return MakeVar(s, at);
        }
        auto v = New<VarExpr<1>>(at);
        v->T = t;
        v->St = StorageOf(t);
        v->Global = AddGlobalCell(t);
        return v;
    }

    StmtP ParseWith()
    {
        const Token& t = Next();
        auto s = New<WithStmt>(t);
        size_t pushed = 0;
        for (;;) {
            const Token& et = Peek();
            ExprP obj = ParseExpr();
            // The members are resolved while the body is parsed, so the class must be known now; a
            // Variant that holds an object is not enough.
            if (obj->T.Kind != TK::Object || !obj->T.Class)
                Fail(QStringLiteral("'with' needs an object of a known class"), et);
            ExprP var = Hidden(obj->T, et);
            WithScope w;
            w.Class = obj->T.Class;
            if (auto* l = dynamic_cast<VarExpr<0>*>(var.get()))
                w.Slot = l->Slot;
            else if (auto* g = dynamic_cast<VarExpr<1>*>(var.get()))
                w.Global = g->Global;
            // Pushed before the next object is parsed, so in with a, b do the name b may be a
            // member of a.
            withs_.push_back(w);
            ++pushed;
            s->Bindings.push_back({std::move(var), std::move(obj)});
            if (Peek().Kind == Tok::Comma) {
                Next();
                continue;
            }
            break;
        }
        Expect(Tok::KwDo);
        if (Peek().Kind != Tok::Semi && Peek().Kind != Tok::KwEnd)
            s->Body = ParseStatement();
        // Takes off just the scopes that this statement has pushed; those of enclosing with
        // statements stay.
        for (size_t k = 0; k < pushed; ++k)
            withs_.pop_back();
        return s;
    }

    // ---- expressions
    ExprP ParseExpr(bool statement = false)
    {
        // Comparisons and in bind loosest and group from the left, then come +, -, or and xor,
        // then *, /, div, mod, and, shl and shr. So x = 1 or y = 2 is read as (x = (1 or y)) = 2,
        // and scripts need parentheses around comparisons that they combine.
        const Token& t = Peek();
        NestGuard guard(*this, t);
        ExprP a = ParseSimple(statement);
        for (;;) {
            const Tok k = Peek().Kind;
            Op op;
            switch (k) {
            case Tok::Eq: op = Op::Eq; break;
            case Tok::NotEq: op = Op::Ne; break;
            case Tok::Less: op = Op::Lt; break;
            case Tok::Greater: op = Op::Gt; break;
            case Tok::LessEq: op = Op::Le; break;
            case Tok::GreaterEq: op = Op::Ge; break;
            case Tok::KwIn: {
                const Token& it = Next();
                a = ParseIn(std::move(a), it);
                continue;
            }
            default:
                return a;
            }
            const Token& ot = Next();
            ExprP b = ParseSimple(false);
            a = MakeCompare(op, std::move(a), std::move(b), ot);
        }
    }

    ExprP ParseIn(ExprP value, const Token& at)
    {
        auto e = New<InExpr>(at);
        e->T = Type::Of(TK::Boolean);
        e->Value = std::move(value);
        Expect(Tok::LBracket);
        if (Peek().Kind != Tok::RBracket) {
            for (;;) {
                ExprP lo = ParseExpr();
                ExprP hi;
                if (Peek().Kind == Tok::DotDot) {
                    Next();
                    hi = ParseExpr();
                }
                // The heights are taken before the moves, which leave lo and hi null. Over skips a
                // null child, so a single value without hi needs no test here.
                Over(e.get(), lo.get(), at);
                Over(e.get(), hi.get(), at);
                e->Items.push_back({std::move(lo), std::move(hi)});
                if (Peek().Kind == Tok::Comma) {
                    Next();
                    continue;
                }
                break;
            }
        }
        Over(e.get(), e->Value.get(), at);
        Expect(Tok::RBracket);
        return e;
    }

    ExprP ParseSimple(bool statement)
    {
        ExprP a = ParseTerm(statement);
        for (;;) {
            // Loops over operators of one level and makes the result so far the left operand, so a
            // - b - c is (a - b) - c.
            const Tok k = Peek().Kind;
            Op op;
            if (k == Tok::Plus) op = Op::Add;
            else if (k == Tok::Minus) op = Op::Sub;
            else if (k == Tok::KwOr) op = Op::Or;
            else if (k == Tok::KwXor) op = Op::Xor;
            else return a;
            const Token& ot = Next();
            ExprP b = ParseTerm(false);
            a = MakeArith(op, std::move(a), std::move(b), ot);
        }
    }

    ExprP ParseTerm(bool statement)
    {
        ExprP a = ParseFactor(statement);
        for (;;) {
            const Tok k = Peek().Kind;
            Op op;
            if (k == Tok::Star) op = Op::Mul;
            else if (k == Tok::Slash) op = Op::Div;
            else if (k == Tok::KwDiv) op = Op::IntDiv;
            else if (k == Tok::KwMod) op = Op::Mod;
            else if (k == Tok::KwAnd) op = Op::And;
            else if (k == Tok::KwShl) op = Op::Shl;
            else if (k == Tok::KwShr) op = Op::Shr;
            else return a;
            const Token& ot = Next();
            ExprP b = ParseFactor(false);
            a = MakeArith(op, std::move(a), std::move(b), ot);
        }
    }

    ExprP ParseFactor(bool statement)
    {
        const Token& t = Peek();
        NestGuard guard(*this, t);
        switch (t.Kind) {
        case Tok::Int: {
            Next();
            const int64_t v = t.IntValue;
            // The size decides the type: 2147483647 is an Integer and 2147483648 an Int64. The
            // minus sign is not part of the literal, so -2147483648 is a negated Int64 constant.
            if (v >= INT32_MIN && v <= INT32_MAX)
                return MakeConst(Variant(int32_t(v)), t.Line, t.Column);
            return MakeConst(Variant(static_cast<long long>(v)), t.Line, t.Column);
        }
        case Tok::Float:
            Next();
            return MakeConst(Variant(t.FloatValue), t.Line, t.Column);
        case Tok::Str: {
            Next();
            ExprP e = MakeConst(Variant(t.Text), t.Line, t.Column);
            // A text literal may be followed by an index, as in 'abc'[2].
            return ParseSuffixes(std::move(e), t);
        }
        case Tok::KwNil:
            Next();
            return MakeConst(Variant(static_cast<IUnknown*>(nullptr)), t.Line, t.Column);
        case Tok::LParen: {
            Next();
            ExprP e = ParseExpr();
            Expect(Tok::RParen);
            return ParseSuffixes(std::move(e), t);
        }
        case Tok::LBracket: {
            Next();
            auto e = New<ArrayCtor>(t);
            e->T = Type::Of(TK::Variant);
            if (Peek().Kind != Tok::RBracket) {
                for (;;) {
                    e->Items.push_back(ParseExpr());
                    Over(e.get(), e->Items.back().get(), t);
                    if (Peek().Kind == Tok::Comma) {
                        Next();
                        continue;
                    }
                    break;
                }
            }
            Expect(Tok::RBracket);
            return e;
        }
        case Tok::KwNot: {
            Next();
            // Takes a single factor, so not a = b is read as (not a) = b.
            ExprP a = ParseFactor(false);
            auto u = New<Unary>(t);
            if (a->T.Kind == TK::Boolean) {
                u->Kind = 3;
                u->T = Type::Of(TK::Boolean);
            } else if (a->T.IsIntegral()) {
                u->Kind = 4;
                u->T = a->T;
            } else if (a->T.Kind == TK::Variant) {
                u->Kind = 5;
                u->T = Type::Of(TK::Variant);
            } else {
                Fail(QStringLiteral("'not' needs a Boolean or an integer"), t);
            }
            u->A = std::move(a);
            Over(u.get(), u->A.get(), t);
            if (!u->A->IsConstant())
                return u;
            return Fold(std::move(u));
        }
        case Tok::Minus: case Tok::Plus: {
            Next();
            // Binds to the factor right after the sign: -a * b is (-a) * b.
            ExprP a = ParseFactor(false);
            if (t.Kind == Tok::Plus)
                return a;
            auto u = New<Unary>(t);
            if (a->T.IsIntegral()) {
                u->Kind = 0;
                u->T = a->T;
            } else if (a->T.IsFloat()) {
                u->Kind = 1;
                u->T = a->T;
            } else if (a->T.Kind == TK::Variant) {
                u->Kind = 2;
                u->T = Type::Of(TK::Variant);
            } else {
                Fail(QStringLiteral("'-' needs a number"), t);
            }
            u->A = std::move(a);
            Over(u.get(), u->A.get(), t);
            if (!u->A->IsConstant())
                return u;
            return Fold(std::move(u));
        }
        case Tok::Ident:
            return ParseDesignator(statement);
        default:
            Fail(QStringLiteral("Expression expected but %1 found").arg(Describe(t)), t);
        }
    }

    // Replaces a finished node by the constant it evaluates to. It may be given only nodes that
    // depend on constants alone, since ctx_ has no frame to read from.
    ExprP Fold(ExprP e)
    {
        // Folds an operator over constants; a failure (division by zero) is a compile error.
        try {
            const Variant v = e->Eval(ctx_);
            ExprP k = MakeConst(v, e->Line, e->Column);
            // MakeConst goes by the variant's tag, which can differ from the type the parser
            // worked out. Ordinal results therefore take both type and value from e itself, so the
            // folded node gives the same EvalInt as the original. The cast holds because MakeConst
            // returns a ConstExpr in every case.
            if (e->T.Kind == TK::Char || e->T.Kind == TK::Integer || e->T.Kind == TK::Int64) {
                auto* c = static_cast<ConstExpr*>(k.get());
                c->T = e->T;
                c->I = e->EvalInt(ctx_);
                c->D = double(c->I);
            }
            return k;
        } catch (const ScriptThrow& t) {
            Fail(t.Data->Message, e->Line, e->Column);
        } catch (const Exception& x) {
            Fail(x.Message(), e->Line, e->Column);
        }
    }

    // Long operator chains make deep trees; their evaluation and destruction recurse.
    int Taller(const Expr* a, const Expr* b, const Token& at)
    {
        // Chains such as a + b + c are built in a loop, so NestGuard does not notice them, yet
        // each operator adds a level to the tree. The height is what limits them.
        const int h = std::max(a->Height, b->Height) + 1;
        if (h > MaxTreeHeight)
            Fail(QStringLiteral("Expression too long"), at);
        return h;
    }
    static constexpr int MaxTreeHeight = 1000;
    // Lifts n above one child if it is not there yet. It is called once per child by nodes that
    // have a list of them or whose child may be null, and it has to see the child before that is
    // moved away or through its new owner.
    void Over(Expr* n, const Expr* child, const Token& at)
    {
        if (child && child->Height + 1 > n->Height) {
            n->Height = child->Height + 1;
            if (n->Height > MaxTreeHeight)
                Fail(QStringLiteral("Expression too long"), at);
        }
    }
    void Over(Expr* n, const std::vector<ExprP>& children, const Token& at)
    {
        for (const ExprP& c : children)
            Over(n, c.get(), at);
    }

    template <class N>
    ExprP Binary(Op op, ExprP a, ExprP b, const Token& at, TK result)
    {
        // The order matters: IsConstant and Taller need a and b while they are still held here,
        // and Prepare needs them in place as n->A and n->B. Folding comes last, on the complete
        // node.
        auto n = New<N>(at);
        n->O = op;
        n->T = Type::Of(result);
        const bool constant = a->IsConstant() && b->IsConstant();
        n->Height = Taller(a.get(), b.get(), at);
        n->A = std::move(a);
        n->B = std::move(b);
        // Compiled in just for the node classes that keep IntOperand shortcuts.
        if constexpr (requires { n->Prepare(); })
            n->Prepare();
        if (constant)
            return Fold(std::move(n));
        return n;
    }

    ExprP MakeArith(Op op, ExprP a, ExprP b, const Token& at)
    {
        // These refer into the nodes. Moving the owning pointers does not move the nodes, so both
        // stay valid for as long as the operands exist.
        const Type& x = a->T;
        const Type& y = b->T;
        if (x.Kind == TK::Void || y.Kind == TK::Void)
            Fail(QStringLiteral("A procedure has no value"), at);
        if (x.Kind == TK::Object || y.Kind == TK::Object || x.Kind == TK::Array || y.Kind == TK::Array)
            Fail(QStringLiteral("Operator not applicable to this operand type"), at);
        const bool ints = x.IsIntegral() && y.IsIntegral();
        // One Int64 operand is enough to make the result Int64.
        const TK intKind = (x.Kind == TK::Int64 || y.Kind == TK::Int64) ? TK::Int64 : TK::Integer;
        switch (op) {
        case Op::Add:
            if (x.IsText() && y.IsText()) {
                auto n = New<StrCat>(at);
                n->T = Type::Of(TK::String);
                n->Height = Taller(a.get(), b.get(), at);
                const bool constant = a->IsConstant() && b->IsConstant();
                n->A = std::move(a);
                n->B = std::move(b);
                if (constant)
                    return Fold(std::move(n));
                return n;
            }
            // Text plus something other than text goes on as an addition and ends as a variant
            // operation at the bottom.
            [[fallthrough]];
        case Op::Sub: case Op::Mul:
            if (ints) {
                if (op == Op::Add)
                    return Binary<IntBinOp<Op::Add>>(op, std::move(a), std::move(b), at, intKind);
                if (op == Op::Sub)
                    return Binary<IntBinOp<Op::Sub>>(op, std::move(a), std::move(b), at, intKind);
                return Binary<IntBinOp<Op::Mul>>(op, std::move(a), std::move(b), at, intKind);
            }
            if (x.IsNumeric() && y.IsNumeric()) {
                // A date plus or minus a number stays a Date. Two dates subtracted give a Double,
                // the number of days between them, and so do two dates added.
                TK k = TK::Double;
                if ((op == Op::Add && (x.Kind == TK::Date) != (y.Kind == TK::Date))
                    || (op == Op::Sub && x.Kind == TK::Date && y.Kind != TK::Date))
                    k = TK::Date;
                return Binary<FloatBin>(op, std::move(a), std::move(b), at, k);
            }
            break;
        case Op::Div:
            // '/' gives a Double for integers as well: 7 / 2 is 3.5, while 7 div 2 is 3.
            if (x.IsNumeric() && y.IsNumeric())
                return Binary<FloatBin>(op, std::move(a), std::move(b), at, TK::Double);
            break;
        case Op::IntDiv: case Op::Mod: case Op::Shl: case Op::Shr:
            if (ints)
                return Binary<IntBin>(op, std::move(a), std::move(b), at, intKind);
            // One such operand is enough to refuse, even with a Variant on the other side, so
            // VarBin receives these operators with variants and integers only.
            if ((x.IsFloat() || x.IsText() || x.Kind == TK::Boolean) || (y.IsFloat() || y.IsText() || y.Kind == TK::Boolean))
                Fail(QStringLiteral("Operator needs integer operands"), at);
            break;
        case Op::And: case Op::Or: case Op::Xor:
            if (x.Kind == TK::Boolean && y.Kind == TK::Boolean)
                return Binary<BoolLogic>(op, std::move(a), std::move(b), at, TK::Boolean);
            if (ints)
                return Binary<IntBin>(op, std::move(a), std::move(b), at, intKind);
            break;
        default:
            break;
        }
        // Reached when no typed node fits. One Variant or text operand lets the operation through
        // to run time, so '1' + 2 compiles, while True and 1 is refused here.
        if ((x.Kind != TK::Variant && y.Kind != TK::Variant) && !(x.IsText() || y.IsText()))
            Fail(QStringLiteral("Operator not applicable to these operand types"), at);
        return Binary<VarBin>(op, std::move(a), std::move(b), at, TK::Variant);
    }

    ExprP MakeCompare(Op op, ExprP a, ExprP b, const Token& at)
    {
        const Type& x = a->T;
        const Type& y = b->T;
        if (x.Kind == TK::Void || y.Kind == TK::Void)
            Fail(QStringLiteral("A procedure has no value"), at);
        // The tests go from narrow to wide: integers or Chars, numbers with a float or date among
        // them, texts, Booleans. Moving the numeric test up would compare integers as doubles. The
        // rest, such as a Variant with anything, goes to VarCmp.
        if ((x.IsIntegral() && y.IsIntegral()) || (x.Kind == TK::Char && y.Kind == TK::Char))
            return Binary<IntCmp>(op, std::move(a), std::move(b), at, TK::Boolean);
        if (x.IsNumeric() && y.IsNumeric())
            return Binary<FloatCmp>(op, std::move(a), std::move(b), at, TK::Boolean);
        if (x.IsText() && y.IsText())
            return Binary<StrCmp>(op, std::move(a), std::move(b), at, TK::Boolean);
        if (x.Kind == TK::Boolean && y.Kind == TK::Boolean)
            return Binary<BoolCmp>(op, std::move(a), std::move(b), at, TK::Boolean);
        return Binary<VarCmp>(op, std::move(a), std::move(b), at, TK::Boolean);
    }

    // ---- names
    ExprP MakeVar(const LocalSym& s, const Token& at)
    {
        if (s.IsConstant)
            return MakeConst(s.ConstantValue, at.Line, at.Column);
        // The slot of a var parameter holds a pointer, so it needs the mode that follows it;
        // VarExpr<0> would read the pointer as the value.
        if (s.IsRef) {
            auto v = New<VarExpr<2>>(at);
            v->Slot = s.Slot;
            v->T = s.T;
            v->St = StorageOf(s.T);
            v->ReadOnly = s.ReadOnly;
            return v;
        }
        auto v = New<VarExpr<0>>(at);
        v->Slot = s.Slot;
        v->T = s.T;
        v->St = StorageOf(s.T);
        v->ReadOnly = s.ReadOnly;
        return v;
    }

    ExprP MakeGlobal(const GlobalVar& g, const Token& at)
    {
        if (g.IsConstant)
            return MakeConst(g.ConstantValue, at.Line, at.Column);
        auto v = New<VarExpr<1>>(at);
        v->Global = g.Storage;
        v->T = g.T;
        v->St = StorageOf(g.T);
        v->ReadOnly = g.ReadOnly;
        return v;
    }

    // Without a '(' the list is empty, so F and F() mean the same call.
    std::vector<ExprP> ParseArgs()
    {
        std::vector<ExprP> args;
        if (Peek().Kind != Tok::LParen)
            return args;
        Next();
        if (Peek().Kind != Tok::RParen) {
            for (;;) {
                args.push_back(ParseExpr());
                if (Peek().Kind == Tok::Comma) {
                    Next();
                    continue;
                }
                break;
            }
        }
        Expect(Tok::RParen);
        return args;
    }

    void CheckCount(size_t given, const std::vector<ScriptParam>& params, const Token& at)
    {
        size_t required = 0;
        for (const ScriptParam& p : params)
            required += !p.HasDefault;
        // Defaults are at the end of the list, so the number of parameters without one is also the
        // lowest number of arguments a call can have.
        if (given < required)
            Fail(QStringLiteral("Not enough actual parameters"), at);
        if (given > params.size())
            Fail(QStringLiteral("Too many actual parameters"), at);
    }

    void CheckVarArgs(const std::vector<ExprP>& args, const std::vector<ScriptParam>& params, const Token& at)
    {
        // WriteBack calls Store on these arguments after the handler has run, so each must be
        // assignable.
        for (size_t k = 0; k < args.size() && k < params.size(); ++k)
            if (params[k].IsVar && (!args[k]->IsLValue() || args[k]->IsReadOnly()))
                Fail(QStringLiteral("Variable expected for var parameter '%1'").arg(params[k].Name), args[k]->Line,
                     args[k]->Column);
    }

    std::vector<Type> ParamTypes(const std::vector<ScriptParam>& params)
    {
        std::vector<Type> out;
        for (const ScriptParam& p : params)
            out.push_back(eng_.ResolveType(p.TypeName));
        return out;
    }

    ExprP MakeRoutineCall(Routine* r, const Token& at)
    {
        auto call = New<CallExpr>(at);
        call->R = r;
        // Void makes CheckAssignable and the operators refuse a procedure call used as a value.
        call->T = r->ResultSlot >= 0 ? r->Result : Type::Of(TK::Void);
        std::vector<ExprP> args = ParseArgs();
        size_t required = 0;
        for (const ParamInfo& p : r->Params)
            required += !p.HasDefault;
        if (args.size() < required)
            Fail(QStringLiteral("Not enough actual parameters"), at);
        if (args.size() > r->Params.size())
            Fail(QStringLiteral("Too many actual parameters"), at);
        for (size_t k = 0; k < args.size(); ++k) {
            ArgPass a;
            const ParamInfo& p = r->Params[k];
            if (p.IsVar) {
                if (!args[k]->IsLValue() || args[k]->IsReadOnly())
                    Fail(QStringLiteral("Variable expected for var parameter '%1'").arg(p.Name), args[k]->Line,
                         args[k]->Column);
                const Type& at2 = args[k]->T;
                // Passing by reference needs a cell of exactly the parameter's kind, and for
                // arrays the same ArrayType object, since the routine reads the cell by its own
                // type. A property, or an Integer variable for a Variant parameter, is copied in
                // and out instead.
                const bool same = at2.Kind == p.T.Kind && (p.T.Kind != TK::Array || at2.Array == p.T.Array);
                a.Mode = (args[k]->HasCell() && same) ? 1 : 2;
            } else {
                CheckAssignable(p.T, args[k].get(), at);
            }
            Over(call.get(), args[k].get(), at);
            a.E = std::move(args[k]);
            call->Args.push_back(std::move(a));
        }
        return call;
    }

    ExprP MakeHostCall(const std::shared_ptr<HostFunction>& f, const QString& upper, const Token& at)
    {
        auto call = New<HostCall>(at);
        call->F = f;
        call->Upper = upper;
        call->ParamTypes = ParamTypes(f->Decl.Params);
        call->Result = f->Decl.HasResult() ? eng_.ResolveType(f->Decl.ResultType) : Type::Of(TK::Void);
        call->T = call->Result;
        call->Args = ParseArgs();
        // The height covers the arguments, so a long chain of nested calls is limited like a chain
        // of operators.
        Over(call.get(), call->Args, at);
        CheckCount(call->Args.size(), f->Decl.Params, at);
        CheckVarArgs(call->Args, f->Decl.Params, at);
        return call;
    }

    ExprP MakeBuiltinCall(const Builtin* b, const Token& at)
    {
        auto call = New<BuiltinCall>(at);
        call->B = b;
        call->T = Type::Of(b->Result);
        call->Args = ParseArgs();
        Over(call.get(), call->Args, at);
        const int n = int(call->Args.size());
        if (n < b->MinArgs)
            Fail(QStringLiteral("Not enough actual parameters"), at);
        // A negative MaxArgs means that there is no upper limit.
        if (b->MaxArgs >= 0 && n > b->MaxArgs)
            Fail(QStringLiteral("Too many actual parameters"), at);
        for (int k = 0; k < n; ++k)
            if ((b->VarArgs & (1u << k)) && (!call->Args[k]->IsLValue() || call->Args[k]->IsReadOnly()))
                Fail(QStringLiteral("Variable expected"), call->Args[k]->Line, call->Args[k]->Column);
        // A constant call of a pure routine is folded ("Chr(65)", "Length('abc')").
        bool constant = n > 0 && b->VarArgs == 0 && b->Result != TK::Void;
        for (const ExprP& a : call->Args)
            constant = constant && a->IsConstant();
        // Results that change from call to call must not be folded: Random(10) would put one fixed
        // number into the program. A new built-in of this sort has to be added to the list.
        static const char* const Impure[] = {"RANDOM", "NOW", "DATE", "TIME", "RANDOMIZE"};
        for (const char* name : Impure)
            if (QLatin1String(b->Name).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                constant = false;
        if (constant) {
            // A call that fails (StrToInt('x')) fails when it runs, not here.
            try {
                // A trial run. Fold would report a failure as a compile error, but a script may
                // want to catch it in a try, so a failing call stays an ordinary node.
                call->Eval(ctx_);
            } catch (const ScriptThrow&) {
                return call;
            } catch (const Exception&) {
                return call;
            }
            return Fold(std::move(call));
        }
        return call;
    }

    // A member of an object expression.
    ExprP MakeMember(ExprP obj, const Token& nameTok)
    {
        const QString upper = nameTok.Text.toUpper();
        // With a known class the member is resolved now, and unknown names, wrong argument counts
        // and unassignable var arguments are found before the script runs.
        if (obj->T.Kind == TK::Object && obj->T.Class) {
            std::shared_ptr<ScriptClass> owner;
            if (const ScriptDeclaration* m = eng_.FindMethod(*obj->T.Class, upper, owner)) {
                auto call = New<MethodCall>(nameTok);
                call->Object = std::move(obj);
                call->Owner = owner;
                // A copy, so the node does not depend on the class's own list of declarations
                // later.
                call->Decl = *m;
                call->Upper = upper;
                call->ParamTypes = ParamTypes(m->Params);
                call->Result = m->HasResult() ? eng_.ResolveType(m->ResultType) : Type::Of(TK::Void);
                call->T = call->Result;
                call->Args = ParseArgs();
                Over(call.get(), call->Args, nameTok);
                Over(call.get(), call->Object.get(), nameTok);
                CheckCount(call->Args.size(), m->Params, nameTok);
                CheckVarArgs(call->Args, m->Params, nameTok);
                return call;
            }
            if (const ScriptClass::Property* p = eng_.FindProperty(*obj->T.Class, upper, owner)) {
                auto prop = New<PropExpr>(nameTok);
                prop->Object = std::move(obj);
                prop->Owner = owner;
                prop->Upper = upper;
                prop->ReadOnly = p->ReadOnly;
                prop->T = eng_.ResolveType(p->TypeName);
                Over(prop.get(), prop->Object.get(), nameTok);
                return prop;
            }
            Fail(QStringLiteral("Undeclared identifier '%1' in class '%2'").arg(nameTok.Text, obj->T.Class->Name()),
                 nameTok);
        }
        if (obj->T.Kind != TK::Variant && obj->T.Kind != TK::Object)
            Fail(QStringLiteral("'.' needs an object"), nameTok);
        // A Variant, or an object without a known class such as nil, is looked up at run time. The
        // result type is Variant, as nothing more is known here.
        auto d = New<DynMember>(nameTok);
        d->Object = std::move(obj);
        d->Name = nameTok.Text;
        d->Upper = upper;
        d->T = Type::Of(TK::Variant);
        d->Args = ParseArgs();
        Over(d.get(), d->Args, nameTok);
        Over(d.get(), d->Object.get(), nameTok);
        return d;
    }

    ExprP ParseSuffixes(ExprP e, const Token&)
    {
        // Takes .name and [index] from left to right, each wrapping what stands before it: a.b[1]
        // is an element of the property b of a.
        for (int count = 0;; ++count) {
            const Token& t = Peek();
            if (count > MaxTreeHeight)
                Fail(QStringLiteral("Expression too long"), t);
            if (t.Kind == Tok::Dot) {
                Next();
                const Token nameTok = Peek();
                ExpectIdent();
                e = MakeMember(std::move(e), nameTok);
                continue;
            }
            if (t.Kind == Tok::LBracket) {
                Next();
                auto ix = New<IndexExpr>(t);
                const Type bt = e->T;
                if (bt.Kind == TK::Array) {
                    ix->T = bt.Array->Element;
                } else if (bt.Kind == TK::String) {
                    ix->T = Type::Of(TK::Char);
                } else if (bt.Kind == TK::Variant) {
                    ix->T = Type::Of(TK::Variant);
                } else {
                    Fail(QStringLiteral("The value cannot be indexed"), t);
                }
                for (;;) {
                    // Indexes are brought to ordinal form, which lets a character or a Variant
                    // serve as one and lets IndexExpr read each with EvalInt.
                    ix->Idx.push_back(Ordinal(ParseExpr(), Type::Of(TK::Int64)));
                    if (Peek().Kind == Tok::Comma) {
                        Next();
                        continue;
                    }
                    Expect(Tok::RBracket);
                    // a[i][j] of a two-dimensional array is a[i, j].
                    if (bt.Kind == TK::Array && Peek().Kind == Tok::LBracket
                        && ix->Idx.size() < bt.Array->Bounds.size()) {
                        Next();
                        continue;
                    }
                    // All dimensions have their index, or the base is no array. For an array of
                    // String with one dimension, a[1][2] stops here after the 1, and the next
                    // round applies [2] to the text.
                    break;
                }
                if (bt.Kind == TK::Array && ix->Idx.size() != bt.Array->Bounds.size())
                    Fail(QStringLiteral("Wrong number of indexes"), t);
                if (bt.Kind == TK::String && ix->Idx.size() != 1)
                    Fail(QStringLiteral("Wrong number of indexes"), t);
                Over(ix.get(), ix->Idx, t);
                // Has to come before the move on the next line, which leaves e empty.
                Over(ix.get(), e.get(), t);
                ix->Base = std::move(e);
                e = std::move(ix);
                continue;
            }
            return e;
        }
    }

    ExprP ParseDesignator(bool statement = false)
    {
        // Resolves a name from the innermost scope outwards: handler variables, with members,
        // locals, script globals and routines, host variables and functions, built-ins, classes,
        // built-in constants. The first match wins, so the order of the tests decides which name
        // hides which.
        const Token nameTok = Peek();
        const QString name = ExpectIdent();
        const QString upper = name.toUpper();
        ExprP e;
        // Handler variables bound by "on E: ..." come first.
        for (auto it = bound_.rbegin(); it != bound_.rend() && !e; ++it) {
            if (it->Upper != upper)
                continue;
            if (it->Slot >= 0) {
                LocalSym s;
                s.Slot = it->Slot;
                s.T = it->T;
                e = MakeVar(s, nameTok);
            } else {
                GlobalVar g;
                g.T = it->T;
                g.Storage = it->Global;
                e = MakeGlobal(g, nameTok);
            }
        }
        // Members of "with" objects, innermost first.
        for (auto it = withs_.rbegin(); it != withs_.rend() && !e; ++it) {
            std::shared_ptr<ScriptClass> owner;
            // The member is built on the hidden variable that WithStmt fills, so the object
            // expression is not evaluated again for each use.
            if (eng_.FindMethod(*it->Class, upper, owner) || eng_.FindProperty(*it->Class, upper, owner)) {
                Type t = Type::Of(TK::Object);
                t.Class = it->Class;
                ExprP obj;
                if (it->Slot >= 0) {
                    LocalSym s;
                    s.Slot = it->Slot;
                    s.T = t;
                    obj = MakeVar(s, nameTok);
                } else {
                    GlobalVar g;
                    g.T = t;
                    g.Storage = it->Global;
                    obj = MakeGlobal(g, nameTok);
                }
                e = MakeMember(std::move(obj), nameTok);
            }
        }
        if (!e && routine_) {
            // The function's own name: its result when assigned, else a call of itself.
            if (upper == routine_->Name.toUpper() && routine_->ResultSlot >= 0 && statement
                && Peek().Kind == Tok::Assign) {
                // Inside a function F, F := 1 sets the result. Anywhere else the name goes on to
                // the lookups below and, unless a local has taken it, becomes a recursive call.
                e = MakeVar(locals_.value(QStringLiteral("RESULT")), nameTok);
            } else if (auto it = locals_.find(upper); it != locals_.end()) {
                e = MakeVar(it.value(), nameTok);
            }
        }
        if (!e) {
            if (auto it = prog_.Globals.find(upper); it != prog_.Globals.end())
                e = MakeGlobal(it.value(), nameTok);
            else if (auto r = prog_.RoutineByName.find(upper); r != prog_.RoutineByName.end())
                e = MakeRoutineCall(r.value(), nameTok);
            else if (auto h = eng_.HostGlobals.find(upper); h != eng_.HostGlobals.end())
                e = MakeGlobal(h.value(), nameTok);
            else if (auto f = eng_.Functions.find(upper); f != eng_.Functions.end())
                e = MakeHostCall(f.value(), upper, nameTok);
            else if (const Builtin* b = FindBuiltin(upper))
                e = MakeBuiltinCall(b, nameTok);
            else if (std::shared_ptr<ScriptClass> cls = eng_.FindClass(upper))
                e = ParseClassReference(cls, nameTok);
            else {
                Variant v;
                if (FindBuiltinConstant(upper, v))
                    e = MakeConst(v, nameTok.Line, nameTok.Column);
            }
        }
        if (!e)
            Fail(QStringLiteral("Undeclared identifier '%1'").arg(name), nameTok);
        return ParseSuffixes(std::move(e), nameTok);
    }

    // ClassName.Create(...): a constructor call.
    ExprP ParseClassReference(const std::shared_ptr<ScriptClass>& cls, const Token& at)
    {
        if (Peek().Kind != Tok::Dot)
            Fail(QStringLiteral("A class name is no value; call its constructor"), at);
        Next();
        const Token nameTok = Peek();
        const QString upper = ExpectIdent().toUpper();
        std::shared_ptr<ScriptClass> owner;
        const ScriptDeclaration* ctor = eng_.FindConstructor(*cls, upper, owner);
        if (!ctor)
            Fail(QStringLiteral("Class '%1' has no constructor '%2'").arg(cls->Name(), nameTok.Text), nameTok);
        auto call = New<ConstructorCall>(nameTok);
        call->Named = cls;
        call->Owner = owner;
        call->Decl = *ctor;
        call->Upper = upper;
        call->ParamTypes = ParamTypes(ctor->Params);
        call->T = Type::Of(TK::Object);
        // The call has the type of the class that was written, even when the constructor was found
        // in another class and owner points there.
        call->T.Class = cls;
        call->Args = ParseArgs();
        Over(call.get(), call->Args, nameTok);
        CheckCount(call->Args.size(), ctor->Params, nameTok);
        return call;
    }

    EngineCore& eng_;
    Program& prog_;
    std::vector<Token> toks_;
    size_t pos_ = 0;
    Ctx ctx_;
    const char* stackLimit_ = nullptr;
    int nesting_ = 0;
    int loops_ = 0;
    // Null at the outer level. It decides whether declarations and hidden variables become frame
    // slots or global cells.
    Routine* routine_ = nullptr;
    QHash<QString, LocalSym> locals_;
    std::vector<StmtP> localInits_;
    std::vector<WithScope> withs_;
};

} // namespace

// Fills p while parsing, so a compile error, thrown as EScriptError, leaves p with what had been
// read by then.
void CompileProgram(EngineCore& eng, Program& p, const QString& source)
{
    Parser parser(eng, p, source);
    // The limit belongs to the current thread's stack, so parsing has to run on the same thread
    // that asked for it.
    parser.SetStackLimit(StackLimitForThisThread());
    parser.ParseProgram();
}

// Parses text as a single expression outside any routine, with the globals and routines of p in
// reach. The returned nodes hold plain pointers to cells and routines of p, so p must outlive
// them.
std::shared_ptr<Expr> CompileExpression(EngineCore& eng, Program& p, const QString& text)
{
    Parser parser(eng, p, text);
    parser.SetStackLimit(StackLimitForThisThread());
    return std::shared_ptr<Expr>(parser.ParseLoneExpression().release());
}

// Reads one routine heading as host code writes it, such as function Add(a, b: Integer): Integer.
// Type names are kept as text and not checked here. All errors come out as an EScriptError of kind
// Usage that quotes the declaration, those of the lexer included.
ScriptDeclaration ParseDeclaration(const QString& literal)
{
    std::vector<Token> toks;
    try {
        toks = Tokenize(literal);
    } catch (const EScriptError& e) {
        throw EScriptError(EScriptError::Kind::Usage,
                           QStringLiteral("Invalid declaration '%1': %2").arg(literal, e.Reason()), e.Line(), e.Column());
    }
    size_t pos = 0;
    // Limited to the last token, so a heading that breaks off leads to an error message and not to
    // a read past the end.
    auto peek = [&](size_t k = 0) -> const Token& { return toks[std::min(pos + k, toks.size() - 1)]; };
    auto fail = [&](const QString& why) -> void {
        throw EScriptError(EScriptError::Kind::Usage, QStringLiteral("Invalid declaration '%1': %2").arg(literal, why),
                           peek().Line, peek().Column);
    };
    ScriptDeclaration d;
    // A leading class is accepted and has no effect on the result.
    if (peek().Kind == Tok::Ident && peek().Text.compare(QLatin1String("class"), Qt::CaseInsensitive) == 0)
        ++pos;
    switch (peek().Kind) {
    case Tok::KwProcedure: d.RoutineKind = ScriptDeclaration::Kind::Procedure; break;
    case Tok::KwFunction: d.RoutineKind = ScriptDeclaration::Kind::Function; break;
    case Tok::KwConstructor: d.RoutineKind = ScriptDeclaration::Kind::Constructor; break;
    default: fail(QStringLiteral("'procedure', 'function' or 'constructor' expected"));
    }
    ++pos;
    if (peek().Kind != Tok::Ident)
        fail(QStringLiteral("name expected"));
    d.Name = peek().Text;
    ++pos;
    auto typeName = [&]() -> QString {
        if (peek().Kind == Tok::KwArray) {
            // "array of const" and the like: any value.
            ++pos;
            if (peek().Kind == Tok::KwOf)
                ++pos;
            if (peek().Kind == Tok::Ident || peek().Kind == Tok::KwConst)
                ++pos;
            // The element type is skipped and not kept: array of Integer and array of const both
            // come out as Variant.
            return QStringLiteral("Variant");
        }
        if (peek().Kind != Tok::Ident)
            fail(QStringLiteral("type name expected"));
        return toks[pos++].Text;
    };
    if (peek().Kind == Tok::LParen) {
        ++pos;
        // A missing ')' cannot keep this loop running, because at the last token the check for a
        // parameter name fails.
        while (peek().Kind != Tok::RParen) {
            // One prototype per group: a, b: Integer = 1 becomes two parameters that differ in
            // their names alone.
            ScriptParam proto;
            if (peek().Kind == Tok::KwVar || (peek().Kind == Tok::Ident && peek().Text.compare(QLatin1String("out"), Qt::CaseInsensitive) == 0)) {
                proto.IsVar = true;
                ++pos;
            } else if (peek().Kind == Tok::KwConst) {
                proto.IsConst = true;
                ++pos;
            }
            std::vector<QString> names;
            for (;;) {
                if (peek().Kind != Tok::Ident)
                    fail(QStringLiteral("parameter name expected"));
                names.push_back(toks[pos++].Text);
                if (peek().Kind == Tok::Comma) {
                    ++pos;
                    continue;
                }
                break;
            }
            if (peek().Kind == Tok::Colon) {
                ++pos;
                proto.TypeName = typeName();
            }
            if (peek().Kind == Tok::Eq) {
                ++pos;
                proto.HasDefault = true;
                bool negative = false;
                if (peek().Kind == Tok::Minus) {
                    negative = true;
                    ++pos;
                }
                const Token& v = peek();
                // The sign is a token of its own, read above. 5 becomes a 32-bit variant and
                // 3000000000 a 64-bit one, while a negated integer is held in 64 bits whatever its
                // size.
                if (v.Kind == Tok::Int)
                    proto.Default = negative ? Variant(static_cast<long long>(-v.IntValue))
                                             : (v.IntValue <= INT32_MAX ? Variant(int32_t(v.IntValue))
                                                                        : Variant(static_cast<long long>(v.IntValue)));
                else if (v.Kind == Tok::Float)
                    proto.Default = Variant(negative ? -v.FloatValue : v.FloatValue);
                else if (v.Kind == Tok::Str)
                    proto.Default = Variant(v.Text);
                else if (v.Kind == Tok::Ident && v.Text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
                    proto.Default = Variant(true);
                else if (v.Kind == Tok::Ident && v.Text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
                    proto.Default = Variant(false);
                else if (v.Kind == Tok::KwNil || (v.Kind == Tok::Ident && v.Text.compare(QLatin1String("Null"), Qt::CaseInsensitive) == 0))
                    proto.Default = v.Kind == Tok::KwNil ? Variant(static_cast<IUnknown*>(nullptr)) : Variant::Null();
                else
                    fail(QStringLiteral("default value expected"));
                ++pos;
            }
            for (const QString& n : names) {
                ScriptParam p = proto;
                p.Name = n;
                d.Params.push_back(p);
            }
            if (peek().Kind == Tok::Semi) {
                ++pos;
                continue;
            }
            if (peek().Kind != Tok::RParen)
                fail(QStringLiteral("')' expected"));
        }
        ++pos;
    }
    if (peek().Kind == Tok::Colon) {
        ++pos;
        d.ResultType = typeName();
    }
    if (d.RoutineKind == ScriptDeclaration::Kind::Function && d.ResultType.isEmpty())
        fail(QStringLiteral("result type expected"));
    // Whatever follows (";", a stray ")", directives) is not part of the declaration.
    return d;
}

} // namespace platform::script
