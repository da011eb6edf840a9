#pragma once
// The script engine of report templates and script designs: a PascalScript subset, compiled
// to a syntax tree and run by walking it over automation variants. An engine reaches only
// what its owner registers (functions, classes with one handler each, variables and
// objects); nothing built in touches files, processes, the network or the environment.
//
// Typical use (a design script):
//   ScriptEngine engine;
//   ScriptClass& item = engine.AddClass("TKorXMLItem", "TObject", itemHandler);
//   item.AddMethod("function Add: TKorXMLItem");
//   engine.AddObject("xmlOutput", engine.ObjectRef(item, outputTree));
//   engine.Compile(text);   // EScriptError with line and column when it does not compile
//   engine.Run();           // EScriptError for run-time errors, limits and stop requests
//
// One engine is used by one thread at a time; RequestStop may be called from any thread.
// Engines share nothing, so several run at once on several threads.

#include "platform/com/Variant.h"
#include "platform/rtl/SysUtils.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform::script {

class ScriptEngine;
class ScriptClass;
struct EngineCore;

// A compile or run-time error. Message() is the reason followed by the position; Reason(),
// Line() and Column() give the parts (1-based; 0 when the error has no position).
class EScriptError : public Exception {
public:
    enum class Kind {
        Compile,     // the source does not compile
        Runtime,     // an error the script did not handle (raise, conversion, host handler)
        Statements,  // the statement budget ran out
        Depth,       // the call depth limit or the stack ran out
        Stopped,     // RequestStop ended the run
        Usage,       // the engine was used wrongly (no program, running already, bad registration)
    };
    EScriptError(Kind kind, const QString& reason, int line, int column);

    Kind ErrorKind() const { return kind_; }
    const QString& Reason() const { return reason_; }
    int Line() const { return line_; }
    int Column() const { return column_; }
    // For run-time errors: the script class of the exception ("Exception", "EDivByZero", ...).
    const QString& ExceptionClass() const { return exceptionClass_; }
    void SetExceptionClass(const QString& name) { exceptionClass_ = name; }

private:
    Kind kind_;
    QString reason_;
    int line_;
    int column_;
    QString exceptionClass_;
};

// Limits that end a runaway script with an error. The defaults are generous.
struct ScriptLimits {
    int64_t MaxStatements = 200'000'000;   // statements and loop turns per Run, Call or Evaluate
    int MaxCallDepth = 4000;               // nested calls of script routines
    int64_t MaxStringLength = 64 << 20;    // characters of one string
    int64_t MaxArrayElements = 16 << 20;   // elements of one array
    int MaxNesting = 200;                  // nesting of expressions and statements in a source
};

// One parameter of a registered declaration.
struct ScriptParam {
    QString Name;
    QString TypeName;   // as written; empty for an untyped parameter (taken as Variant)
    bool IsVar = false; // var or out: the handler's change of the argument is written back
    bool IsConst = false;
    bool HasDefault = false;
    Variant Default;
};

// A declaration literal ("function Items(Index: Integer): TKorXMLItem"), parsed tolerantly:
// text after the declaration (a stray parenthesis, a semicolon) is ignored, and the result
// type of a procedure is kept but not used.
struct ScriptDeclaration {
    enum class Kind { Procedure, Function, Constructor };
    Kind RoutineKind = Kind::Procedure;
    QString Name;
    std::vector<ScriptParam> Params;
    QString ResultType; // empty for procedures and constructors

    // EScriptError (Kind::Usage) when the literal names no routine.
    static ScriptDeclaration Parse(const QString& literal);
    bool HasResult() const { return RoutineKind == Kind::Function; }
};

// A call of a registered function (FunctionHandler) or of a member of a registered class
// (ClassHandler). Name is upper-cased. Args hold the arguments converted to the declared
// parameter types; for var parameters the handler may change them and the script sees the
// change. For SetProperty, Args[0] is the new value.
struct ScriptCall {
    enum class Kind { Function, Method, GetProperty, SetProperty, Constructor };
    ScriptEngine& Engine;
    Kind CallKind;
    QString Name;
    std::vector<Variant>& Args;
    // The class whose handler answers: the one that declares the member; for a constructor,
    // the class named in the script (ClassName.Create).
    const ScriptClass* Class = nullptr;
    void* Instance = nullptr; // the object (nullptr for functions and constructors)
};

// Answers a call. A function's or property's result is converted to the declared type;
// a procedure's result is ignored. Object results are made with ScriptEngine::ObjectRef;
// Unassigned or 0 for an object type means nil. Exceptions derived from Exception reach
// the script as script exceptions with their message.
using ScriptHandler = std::function<Variant(ScriptCall& call)>;

// A registered class. Members are looked up without regard to case, first in the class,
// then along its ancestors by name (an ancestor that is not registered ends the chain).
class ScriptClass {
public:
    const QString& Name() const { return name_; }
    const QString& AncestorName() const { return ancestor_; }

    // A method from its declaration literal; calls reach the class handler as Kind::Method.
    ScriptClass& AddMethod(const QString& declaration);
    // A constructor ("constructor Create"); ClassName.Create(...) reaches the handler as
    // Kind::Constructor with no instance, and answers the new object.
    ScriptClass& AddConstructor(const QString& declaration);
    // A published property of the given type name; reads and writes reach the handler.
    ScriptClass& AddProperty(const QString& name, const QString& typeName, bool readOnly = false);

    struct Property {
        QString Name;
        QString TypeName;
        bool ReadOnly = false;
    };
    const std::vector<ScriptDeclaration>& Methods() const { return methods_; }
    const std::vector<ScriptDeclaration>& Constructors() const { return constructors_; }
    const std::vector<Property>& Properties() const { return properties_; }
    const ScriptHandler& Handler() const { return handler_; }

private:
    friend class ScriptEngine;
    friend struct EngineCore;
    ScriptClass(QString name, QString ancestor, ScriptHandler handler);

    QString name_;
    QString ancestor_;
    ScriptHandler handler_;
    std::vector<ScriptDeclaration> methods_;
    std::vector<ScriptDeclaration> constructors_;
    std::vector<Property> properties_;
};

// An object reference as a script holds it.
struct ScriptObject {
    const ScriptClass* Class = nullptr;
    void* Instance = nullptr; // nullptr for nil, and for an object freed by the script
};

// A registered function as a designer lists it.
struct ScriptFunctionInfo {
    QString Declaration;
    QString Category;
    QString Description;
};

class ScriptEngine {
public:
    ScriptEngine();
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // Registration. Names are case-insensitive; registering a name again replaces it.
    // EScriptError (Kind::Usage) for a declaration that names no routine.
    void AddFunction(const QString& declaration, ScriptHandler handler, const QString& category = {},
                     const QString& description = {});
    ScriptClass& AddClass(const QString& name, const QString& ancestorName, ScriptHandler handler);
    // A global variable of the given type name ("Integer", "String", "Boolean", a class ...).
    void AddVariable(const QString& name, const QString& typeName, const Variant& value = Variant());
    void AddConstant(const QString& name, const Variant& value);
    // A global object: a variable of the object's class.
    void AddObject(const QString& name, const Variant& object);
    const ScriptClass* FindClass(const QString& name) const;
    std::vector<ScriptFunctionInfo> Functions() const;
    // Takes back what a registration module added (when the module goes away); a compiled
    // program keeps what it uses.
    void RemoveClass(const QString& name);
    void RemoveFunction(const QString& name);

    // Object references for handlers and AddObject. The host keeps a plain instance alive
    // while the engine may use it; a shared one lives at least as long as the script holds it;
    // a weak one is checked before every call and fails cleanly once it is gone. TObject and
    // the exception classes are refused: their objects are the engine's own.
    Variant ObjectRef(const ScriptClass& cls, void* instance);
    Variant ObjectRef(const ScriptClass& cls, std::shared_ptr<void> instance);
    Variant WeakObjectRef(const ScriptClass& cls, std::weak_ptr<void> instance);
    // The object a variant refers to; false when it is no object reference (nil is one).
    static bool ObjectOf(const Variant& value, ScriptObject& object);
    // The shared instance behind a reference made from a shared_ptr (empty otherwise).
    static std::shared_ptr<void> SharedInstanceOf(const Variant& value);

    // Forgets the program, every registration and every variable (the built-in routines stay).
    void Clear();

    // The program: declarations (var, const, procedures and functions) and an optional main
    // block "begin ... end.". Compile replaces the previous program; EScriptError on failure.
    // Script type 2, the stored compiled form of other engines, is refused with a clear error.
    void Compile(const QString& source);
    bool IsCompiled() const;
    // Runs the main block, the program's global variables initialised afresh. They keep
    // their values afterwards, for Evaluate, Call and Variable.
    void Run();
    // Compile and Run.
    void Execute(const QString& source);
    // One expression in the scope of the program's globals and the registrations; the
    // report's memo texts. Compiled expressions are kept until the next Compile or Clear.
    Variant Evaluate(const QString& expression);
    // Calls a procedure or function of the compiled program; var arguments are written back.
    Variant Call(const QString& name, std::vector<Variant>& args);
    bool HasRoutine(const QString& name) const;

    // Global variables, the program's and the registered ones.
    Variant Variable(const QString& name) const;
    void SetVariable(const QString& name, const Variant& value);

    // Settings.
    void SetLimits(const ScriptLimits& limits);
    const ScriptLimits& Limits() const;
    // Locale of the display routines (FloatToStr, FormatFloat, Format, DateToStr, ...).
    // Conversions of variants (stored texts) always use the C rules.
    void SetLocale(const QLocale& locale);
    const QLocale& Locale() const;

    // Ends the current Run, Call or Evaluate soon with Kind::Stopped. Safe from any thread;
    // each Run, Call and Evaluate starts with the request cleared.
    void RequestStop();

    // Script type 2 of design templates: refused.
    static EScriptError CompiledFormNotSupported();

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};

} // namespace platform::script
