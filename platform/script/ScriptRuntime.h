#pragma once
// Inside of the script engine: static types, variable storage, the run context and the base
// classes of the syntax tree. Only the engine's own sources include this header.

#include "platform/script/ScriptEngine.h"

#include <QHash>

#include <atomic>
#include <deque>
#include <memory>
#include <random>
#include <vector>

namespace platform::script {

enum class TK : uint8_t { Variant, Integer, Int64, Double, Date, Boolean, String, Char, Object, Array, Void };

struct ArrayType;

struct Type {
    TK Kind = TK::Variant;
    std::shared_ptr<ScriptClass> Class;      // Object: the class (null: any object)
    std::shared_ptr<const ArrayType> Array;  // Array: element type and bounds

    bool IsIntegral() const { return Kind == TK::Integer || Kind == TK::Int64; }
    bool IsOrdinal() const { return IsIntegral() || Kind == TK::Char || Kind == TK::Boolean; }
    bool IsFloat() const { return Kind == TK::Double || Kind == TK::Date; }
    bool IsNumeric() const { return IsIntegral() || IsFloat(); }
    bool IsText() const { return Kind == TK::String || Kind == TK::Char; }
    static Type Of(TK k) { Type t; t.Kind = k; return t; }
};

struct ArrayType {
    Type Element;
    std::vector<std::pair<int32_t, int32_t>> Bounds; // low, high per dimension
};

// How a variable of a type is stored.
enum class Storage : uint8_t { Int, Float, Bool, Var };
inline Storage StorageOf(const Type& t)
{
    switch (t.Kind) {
    case TK::Integer: case TK::Int64: case TK::Char: return Storage::Int;
    case TK::Double: case TK::Date: return Storage::Float;
    case TK::Boolean: return Storage::Bool;
    default: return Storage::Var;
    }
}

// One variable. Ordinals, floats and Booleans live unboxed; everything else in the variant.
// A var parameter's cell points at its argument's cell.
struct Cell {
    union {
        int64_t i;
        double d;
        bool b;
        Cell* ref;
    };
    Variant v;
    Cell() : i(0) {}
};

// The exception a script raised or a run-time error, while it travels through the script.
struct ExceptionData {
    std::shared_ptr<ScriptClass> Class;
    QString Message;
};
struct ScriptThrow {
    std::shared_ptr<ExceptionData> Data;
    int Line = 0;
    int Column = 0;
};
// Ends the run whatever the script does (limits, stop): try blocks do not see it.
struct ScriptAbort {
    EScriptError Error;
};

class Routine;
struct EngineCore;

struct Ctx {
    EngineCore* Eng = nullptr;
    Cell* Frame = nullptr;
    int64_t Budget = 0;
    uint32_t Ticks = 0;
    int Depth = 0;
    const char* StackLimit = nullptr;
    const std::atomic<bool>* Stop = nullptr;
    int Line = 0; // position of the statement being run, for errors without their own
    int Column = 0;
    const ScriptThrow* Current = nullptr; // the exception an except block handles

    [[noreturn]] void OutOfStatements();
    [[noreturn]] void Stopped();
    void Tick()
    {
        if (--Budget < 0)
            OutOfStatements();
        if ((++Ticks & 1023u) == 0 && Stop->load(std::memory_order_relaxed))
            Stopped();
    }
};

// Raises a script exception of the named built-in class at a position.
[[noreturn]] void RaiseAt(Ctx& c, const char* className, const QString& message, int line, int col);

struct Node {
    int Line = 0;
    int Column = 0;
    int Height = 1; // levels of the tree below and with this node
    virtual ~Node() = default;
};

struct Expr : Node {
    Type T;
    virtual Variant Eval(Ctx& c);
    virtual int64_t EvalInt(Ctx& c);
    virtual double EvalFloat(Ctx& c);
    virtual bool EvalBool(Ctx& c);
    virtual QString EvalStr(Ctx& c);

    // Assignable expressions.
    virtual bool IsLValue() const { return false; }
    virtual bool IsReadOnly() const { return false; }
    // The variable's own storage when the expression is a plain variable.
    virtual Cell* CellOf(Ctx& c) { return nullptr; }
    virtual bool HasCell() const { return false; }
    virtual void Store(Ctx& c, const Variant& value);

    // Constants folded at compile time.
    virtual bool IsConstant() const { return false; }
};

enum class Flow : uint8_t { Normal, Break, Continue, Exit };

struct Stmt : Node {
    virtual Flow Exec(Ctx& c) = 0;
};

[[noreturn]] void FailedStmt(Ctx& c, Stmt* s, const Exception& e);

// Runs a statement: counts it, and gives failures of the layers below a position.
inline Flow RunStmt(Stmt* s, Ctx& c)
{
    c.Tick();
    c.Line = s->Line;
    c.Column = s->Column;
    try {
        return s->Exec(c);
    } catch (const Exception& e) {
        FailedStmt(c, s, e);
    }
}

// Value conversions for the static types (variants by their own rules, C locale).
int64_t VarToInt(const Variant& v);
double VarToFloat(const Variant& v);
bool VarToBool(const Variant& v);
QString VarToText(const Variant& v);
Variant Box(const Type& t, Cell& cell);                   // a cell's value as a variant
void Unbox(Ctx& c, const Type& t, Cell& cell, const Variant& v); // stores converted into a cell
Variant ConvertTo(Ctx& c, const Type& t, const Variant& v); // the variant form of type t
VARTYPE VarTypeOf(const Type& t);
void InitCell(Ctx* c, const Type& t, Cell& cell, int64_t maxElements);

// Dynamic operators over variants with the Null and Unassigned rules.
enum class Op : uint8_t { Add, Sub, Mul, Div, IntDiv, Mod, And, Or, Xor, Shl, Shr, Eq, Ne, Lt, Gt, Le, Ge };
Variant VarBinary(Ctx& c, Op op, const Variant& a, const Variant& b, int line, int col);
Variant VarNegate(Ctx& c, const Variant& a, int line, int col);
Variant VarNot(Ctx& c, const Variant& a, int line, int col);
bool VarCompare(Ctx& c, Op op, const Variant& a, const Variant& b, int line, int col);
void CheckStringLength(Ctx& c, int64_t length, int line, int col);
// Arrays put into arrays: the elements of all levels together stay within the element
// limit, and the levels within a small depth.
void CheckNesting(Ctx& c, const Variant& container, const Variant& added, int line, int col);

// Built-in routines.
struct Builtin {
    const char* Name;
    int MinArgs;
    int MaxArgs;     // -1: any number
    uint32_t VarArgs; // bit k: argument k is a var parameter
    TK Result;       // Void for procedures
    Variant (*Fn)(Ctx& c, std::vector<Variant>& args, int line, int col);
};
const Builtin* FindBuiltin(const QString& name);
struct BuiltinConstant {
    const char* Name;
    Variant (*Value)();
};
bool FindBuiltinConstant(const QString& name, Variant& value);

// Registered things the compiler resolves names against.
struct HostFunction {
    ScriptDeclaration Decl;
    QString Declaration;
    ScriptHandler Handler;
    QString Category;
    QString Description;
};

struct GlobalVar {
    Type T;
    Cell* Storage = nullptr;
    bool ReadOnly = false;
    bool IsConstant = false;
    Variant ConstantValue;
};

class ObjectBox;

struct EngineCore {
    ScriptEngine* Owner = nullptr;
    ScriptLimits Limits;
    QLocale Locale;
    std::atomic<bool> StopRequested{false};
    std::mt19937_64 Random{std::random_device{}()};

    QHash<QString, std::shared_ptr<ScriptClass>> Classes;   // upper-case names
    QHash<QString, std::shared_ptr<HostFunction>> Functions;
    QHash<QString, GlobalVar> HostGlobals;
    std::deque<Cell> HostCells;
    std::shared_ptr<ScriptClass> TObjectClass;
    std::shared_ptr<ScriptClass> ExceptionClass;

    std::shared_ptr<ScriptClass> FindClass(const QString& name) const;
    // Member lookup along the ancestors; the declaring class is returned in owner.
    const ScriptDeclaration* FindMethod(const ScriptClass& cls, const QString& upper, std::shared_ptr<ScriptClass>& owner) const;
    const ScriptClass::Property* FindProperty(const ScriptClass& cls, const QString& upper, std::shared_ptr<ScriptClass>& owner) const;
    const ScriptDeclaration* FindConstructor(const ScriptClass& cls, const QString& upper, std::shared_ptr<ScriptClass>& owner) const;
    bool InheritsFrom(const ScriptClass& cls, const ScriptClass& ancestor) const;
    Type ResolveType(const QString& typeName) const;
    void AddBuiltinClasses();
    Variant MakeException(const std::shared_ptr<ScriptClass>& cls, const QString& message);
};

// Object references inside variants.
Variant MakeObjectRef(const std::shared_ptr<ScriptClass>& cls, void* raw, std::shared_ptr<void> strong,
                      std::weak_ptr<void> weak, bool isWeak);
Variant MakeExceptionRef(const std::shared_ptr<ExceptionData>& data);
// The box of an object variant; nullptr for nil and for non-objects (isObject tells which).
ObjectBox* BoxOf(const Variant& v, bool& isObject);
struct BoxView {
    std::shared_ptr<ScriptClass> Class;
    void* Instance = nullptr;
    std::shared_ptr<void> Keep; // holds a weak or shared instance during a call
};
// The live object behind a variant; raises a script error for nil, freed or non-objects.
BoxView ObjectFor(Ctx& c, const Variant& v, int line, int col);
bool IsNilObject(const Variant& v);
void FreeObject(const Variant& v);
std::shared_ptr<ExceptionData> ExceptionOf(const Variant& v);
// The lowest stack address a run may reach on the calling thread.
const char* StackLimitForThisThread();

// Locale-aware formatting of the display routines.
QString FormatFloatText(const QString& format, double value, const QLocale& locale);
QString FloatToText(double value, const QLocale& locale);
QString FormatText(Ctx& c, const QString& format, const std::vector<Variant>& args, int line, int col);
QString FormatDateTimeText(const QString& format, double dateTime, const QLocale& locale);

} // namespace platform::script
