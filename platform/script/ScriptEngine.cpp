/*
 * Keeps the host's registrations under upper-cased names and drives scripts against them:
 * compiling source to a tree, running its main block, calling single routines and evaluating loose
 * expressions. Registrations and settings live in the core, while the compiled tree and its
 * globals live in a program object that Compile replaces. A run takes the running flag, builds a
 * fresh execution context, initialises the globals if that is due, then walks the tree inside a
 * wrapper that turns internal throws into EScriptError. Values cross between host and script by
 * unboxing into typed cells and boxing back out.
 */
#include "platform/script/ScriptEngine.h"

#include "platform/script/ScriptCompiler.h"

#include <pthread.h>

namespace platform::script {

// ---------------------------------------------------------------------------------------
// Errors, declarations, classes

namespace {

QString WithPosition(const QString& reason, int line, int column)
{
    if (line <= 0)
        return reason;
    return QStringLiteral("%1 (line %2, column %3)").arg(reason).arg(line).arg(column);
}

} // namespace

EScriptError::EScriptError(Kind kind, const QString& reason, int line, int column)
    : Exception(WithPosition(reason, line, column)), kind_(kind), reason_(reason), line_(line), column_(column)
{
}

ScriptDeclaration ScriptDeclaration::Parse(const QString& literal)
{
    return ParseDeclaration(literal);
}

ScriptClass::ScriptClass(QString name, QString ancestor, ScriptHandler handler)
    : name_(std::move(name)), ancestor_(std::move(ancestor)), handler_(std::move(handler))
{
}

ScriptClass& ScriptClass::AddMethod(const QString& declaration)
{
    // The literal is parsed first because its kind decides the list: "constructor Create" passed
    // here lands among the constructors, where FindMethod does not look.
    ScriptDeclaration d = ScriptDeclaration::Parse(declaration);
    if (d.RoutineKind == ScriptDeclaration::Kind::Constructor)
        return AddConstructor(declaration);
    // One method per name: a second declaration that differs only in case or parameters replaces
    // the first, so there is no overloading.
    std::erase_if(methods_, [&](const ScriptDeclaration& m) { return m.Name.compare(d.Name, Qt::CaseInsensitive) == 0; });
    methods_.push_back(std::move(d));
    return *this;
}

ScriptClass& ScriptClass::AddConstructor(const QString& declaration)
{
    ScriptDeclaration d = ScriptDeclaration::Parse(declaration);
    // The kind is forced, so a literal written as a function also becomes a constructor. The
    // result type is the class itself, which lets a new object be typed by the class that declares
    // the constructor.
    d.RoutineKind = ScriptDeclaration::Kind::Constructor;
    d.ResultType = name_;
    std::erase_if(constructors_, [&](const ScriptDeclaration& m) { return m.Name.compare(d.Name, Qt::CaseInsensitive) == 0; });
    constructors_.push_back(std::move(d));
    return *this;
}

ScriptClass& ScriptClass::AddProperty(const QString& name, const QString& typeName, bool readOnly)
{
    if (name.isEmpty())
        throw EScriptError(EScriptError::Kind::Usage, QStringLiteral("A property needs a name"), 0, 0);
    std::erase_if(properties_, [&](const Property& p) { return p.Name.compare(name, Qt::CaseInsensitive) == 0; });
    properties_.push_back(Property{name, typeName, readOnly});
    return *this;
}

// ---------------------------------------------------------------------------------------
// Registry lookups

std::shared_ptr<ScriptClass> EngineCore::FindClass(const QString& name) const
{
    // Keys are upper-cased on insertion, so every lookup has to do the same. An unknown name gives
    // a null pointer.
    return Classes.value(name.toUpper());
}

namespace {

// Walks a class and its ancestors by name; a missing ancestor or a loop ends the walk.
template <class F>
bool WalkChain(const EngineCore& eng, const ScriptClass& cls, F&& visit)
{
    // The walk starts at the object passed in, but the shared pointer comes from the registry by
    // name. It is null when the class is no longer registered, and the callers below depend on
    // noticing that.
    std::shared_ptr<ScriptClass> current = eng.FindClass(cls.Name());
    const ScriptClass* raw = &cls;
    // The step count ends loops through several classes, such as A naming B and B naming A. A
    // class that names itself is caught by the comparison below. Chains deeper than 64 classes are
    // cut off there.
    for (int steps = 0; steps < 64 && raw; ++steps) {
        if (visit(*raw, current))
            return true;
        if (raw->AncestorName().isEmpty() || raw->AncestorName().compare(raw->Name(), Qt::CaseInsensitive) == 0)
            break;
        // Ancestors are resolved by name at each lookup, so a class may be registered before its
        // ancestor.
        current = eng.FindClass(raw->AncestorName());
        raw = current.get();
    }
    return false;
}

} // namespace

// Takes a name that is already upper-cased and returns the nearest declaration, so a class hides
// its ancestors' members of the same name. The result points into the owner's member vector: it
// holds while the owner lives and no method is added to that class.
const ScriptDeclaration* EngineCore::FindMethod(const ScriptClass& cls, const QString& upper,
                                                std::shared_ptr<ScriptClass>& owner) const
{
    const ScriptDeclaration* found = nullptr;
    WalkChain(*this, cls, [&](const ScriptClass& k, const std::shared_ptr<ScriptClass>& sp) {
        for (const ScriptDeclaration& m : k.Methods()) {
            if (m.Name.toUpper() == upper) {
                found = &m;
                owner = sp;
                return true;
            }
        }
        return false;
    });
    // A match without an owner counts as not found, since the caller would have nothing to keep
    // the declaration alive.
    return found && owner ? found : nullptr;
}

const ScriptClass::Property* EngineCore::FindProperty(const ScriptClass& cls, const QString& upper,
                                                     std::shared_ptr<ScriptClass>& owner) const
{
    const ScriptClass::Property* found = nullptr;
    WalkChain(*this, cls, [&](const ScriptClass& k, const std::shared_ptr<ScriptClass>& sp) {
        for (const ScriptClass::Property& p : k.Properties()) {
            if (p.Name.toUpper() == upper) {
                found = &p;
                owner = sp;
                return true;
            }
        }
        return false;
    });
    return found && owner ? found : nullptr;
}

const ScriptDeclaration* EngineCore::FindConstructor(const ScriptClass& cls, const QString& upper,
                                                     std::shared_ptr<ScriptClass>& owner) const
{
    const ScriptDeclaration* found = nullptr;
    WalkChain(*this, cls, [&](const ScriptClass& k, const std::shared_ptr<ScriptClass>& sp) {
        for (const ScriptDeclaration& m : k.Constructors()) {
            if (m.Name.toUpper() == upper) {
                found = &m;
                owner = sp;
                return true;
            }
        }
        return false;
    });
    return found && owner ? found : nullptr;
}

// True for the class itself too, because the walk begins there. Classes are compared by name and
// not by address.
bool EngineCore::InheritsFrom(const ScriptClass& cls, const ScriptClass& ancestor) const
{
    return WalkChain(*this, cls, [&](const ScriptClass& k, const std::shared_ptr<ScriptClass>&) {
        return k.Name().compare(ancestor.Name(), Qt::CaseInsensitive) == 0;
    });
}

// Built-in names are tried before registered classes, so a class registered as "String" is not
// reached from here. A class has to be registered before a variable names it as its type, or the
// variable is typed as a variant.
Type EngineCore::ResolveType(const QString& typeName) const
{
    struct Named {
        const char* name;
        TK kind;
    };
    // Cardinal and LongWord map to Int64 because their upper half, up to 4294967295, does not fit
    // a signed 32-bit integer. Byte and Word do fit. The table picks a kind only and enforces no
    // narrower range.
    static const Named Names[] = {
        {"Integer", TK::Integer}, {"LongInt", TK::Integer}, {"SmallInt", TK::Integer}, {"ShortInt", TK::Integer},
        {"Byte", TK::Integer}, {"Word", TK::Integer}, {"Cardinal", TK::Int64}, {"LongWord", TK::Int64},
        {"Int64", TK::Int64}, {"Double", TK::Double}, {"Extended", TK::Double}, {"Single", TK::Double},
        {"Real", TK::Double}, {"Currency", TK::Double}, {"TDateTime", TK::Date}, {"TDate", TK::Date},
        {"TTime", TK::Date}, {"String", TK::String}, {"AnsiString", TK::String}, {"WideString", TK::String},
        {"UnicodeString", TK::String}, {"ShortString", TK::String}, {"Char", TK::Char}, {"WideChar", TK::Char},
        {"AnsiChar", TK::Char}, {"Boolean", TK::Boolean}, {"Variant", TK::Variant}, {"OleVariant", TK::Variant},
    };
    for (const Named& n : Names)
        if (typeName.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0)
            return Type::Of(n.kind);
    if (std::shared_ptr<ScriptClass> cls = FindClass(typeName)) {
        Type t = Type::Of(TK::Object);
        t.Class = cls;
        return t;
    }
    // Types nobody registered (a dataset's inner table) pass as variants.
    return Type::Of(TK::Variant);
}

Variant EngineCore::MakeException(const std::shared_ptr<ScriptClass>& cls, const QString& message)
{
    auto data = std::make_shared<ExceptionData>();
    data->Class = cls;
    data->Message = message;
    return MakeExceptionRef(data);
}

// Runs at construction and again from Clear, each time making new TObject and Exception classes.
// The handler captures this core, so the core must stay at its address while the classes exist.
void EngineCore::AddBuiltinClasses()
{
    auto add = [&](const char* name, const char* ancestor, ScriptHandler h) {
        auto cls = std::shared_ptr<ScriptClass>(new ScriptClass(QLatin1String(name), QLatin1String(ancestor), std::move(h)));
        Classes.insert(cls->Name().toUpper(), cls);
        return cls;
    };
    // TObject's members are answered by the nodes themselves (Free needs the reference).
    TObjectClass = add("TObject", "", nullptr);
    TObjectClass->AddMethod(QStringLiteral("procedure Free"));
    TObjectClass->AddMethod(QStringLiteral("function ClassName: String"));
    // One handler serves Exception and the classes derived from it below. Those declare no members
    // of their own: EDivByZero.Create is found by walking EDivByZero, EIntError, Exception.
    ScriptHandler exceptions = [this](ScriptCall& call) -> Variant {
        if (call.CallKind == ScriptCall::Kind::Constructor) {
            // The class named in the script is used, not the one declaring the constructor, so
            // EDivByZero.Create makes an EDivByZero. The registry lookup supplies the shared
            // pointer that the exception data holds.
            std::shared_ptr<ScriptClass> cls = FindClass(call.Class->Name());
            QString message = call.Args.empty() ? QString() : call.Args[0].AsString();
            if (call.Name == QLatin1String("CREATEFMT") && call.Args.size() > 1) {
                // Formatting needs a context of its own because a handler is not given the
                // caller's. Its budget is the largest possible, so the statement limit does not
                // end it, while the stop flag is still the engine's.
                Ctx c;
                c.Eng = this;
                c.Budget = INT64_MAX;
                c.Stop = &StopRequested;
                std::vector<Variant> args;
                // A single value in place of an array is treated as an array of one element.
                if (call.Args[1].IsArray())
                    args = call.Args[1].Array().Elements();
                else
                    args.push_back(call.Args[1]);
                message = FormatText(c, message, args, 0, 0);
            }
            return MakeException(cls, message);
        }
        // The cast relies on instances of these classes being ExceptionData. Registered() keeps
        // this true by refusing host references to Exception and its descendants.
        auto* data = static_cast<ExceptionData*>(call.Instance);
        if (call.Name == QLatin1String("MESSAGE")) {
            // A write falls through to the read below, so setting Message also answers the new
            // text.
            if (call.CallKind == ScriptCall::Kind::SetProperty)
                data->Message = call.Args[0].AsString();
            return Variant(data->Message);
        }
        return Variant(int32_t(0));
    };
    ExceptionClass = add("Exception", "TObject", exceptions);
    ExceptionClass->AddConstructor(QStringLiteral("constructor Create(const Msg: String)"));
    ExceptionClass->AddConstructor(QStringLiteral("constructor CreateFmt(const Msg: String; const Args: array of const)"));
    ExceptionClass->AddProperty(QStringLiteral("Message"), QStringLiteral("String"));
    static const char* const Derived[][2] = {
        {"EAbort", "Exception"}, {"EConvertError", "Exception"}, {"EVariantError", "Exception"},
        {"EMathError", "Exception"}, {"EIntError", "Exception"}, {"EDivByZero", "EIntError"},
        {"ERangeError", "EIntError"}, {"EZeroDivide", "EMathError"}, {"EInvalidOp", "EMathError"},
    };
    for (const auto& d : Derived)
        add(d[0], d[1], exceptions);
}

// ---------------------------------------------------------------------------------------
// The engine

struct ScriptEngine::Impl {
    EngineCore Core;
    std::unique_ptr<Program> Prog;
    // Separate from Prog because Evaluate creates an empty program when there is none. Run and
    // Call test this flag and so still refuse in that state.
    bool Compiled = false;
    bool Running = false;
    // Set once the program's globals hold their initial values. Run initialises them every time;
    // Call and Evaluate do so only while this is false.
    bool GlobalsReady = false;
};

namespace {

// Returns the address below which script recursion should not go. The stack grows downwards and
// base is its lowest address, so the limit lies above base and the gap is left for handlers and
// error handling.
const char* FindStackLimit()
{
    pthread_attr_t attr;
    void* base = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return nullptr;
    pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
#if defined(__SANITIZE_ADDRESS__)
    // Address-sanitizer builds use larger stack frames, so they keep a larger reserve.
    constexpr size_t Reserve = 1024 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    constexpr size_t Reserve = 1024 * 1024;
#else
    constexpr size_t Reserve = 256 * 1024;
#endif
#else
    constexpr size_t Reserve = 256 * 1024;
#endif
    // On a small stack the fixed reserve would take most of the room, so half is used instead.
    // With a 256 KiB reserve, a 400 KiB stack keeps 200 KiB back, while an 8 MiB stack keeps back
    // 256 KiB.
    if (size <= 2 * Reserve)
        return static_cast<const char*>(base) + size / 2;
    return static_cast<const char*>(base) + Reserve;
}

} // namespace

// Once per thread: finding the main thread's stack reads the process's memory map, which
// costs more than evaluating most expressions.
const char* StackLimitForThisThread()
{
    thread_local const char* const limit = FindStackLimit();
    return limit;
}

namespace {

// Marks the engine as running for the length of a scope, also when an exception leaves it. A
// handler that calls Run, Call or Evaluate on the same engine gets a Usage error.
struct RunningGuard {
    bool& flag;
    explicit RunningGuard(bool& f) : flag(f)
    {
        // Throwing from the constructor means the destructor does not run, so the refused inner
        // call leaves the outer run's flag set.
        if (flag)
            throw EScriptError(EScriptError::Kind::Usage, QStringLiteral("The script engine is already running"), 0, 0);
        flag = true;
    }
    ~RunningGuard() { flag = false; }
};

Ctx MakeCtx(EngineCore& core, bool startsRun = true)
{
    Ctx c;
    c.Eng = &core;
    // The budget is copied, so each context counts down from the full limit.
    c.Budget = core.Limits.MaxStatements;
    c.Stop = &core.StopRequested;
    // Asked for at each start and not stored in the engine, because an engine may be used by
    // different threads one after another.
    c.StackLimit = StackLimitForThisThread();
    // Only a real start clears the stop request. AddVariable and SetVariable pass false, so a
    // handler that sets a variable during a run does not cancel a stop already asked for.
    if (startsRun)
        core.StopRequested.store(false);
    return c;
}

// Runs a piece of the program and turns what escaped into the engine's error.
template <class F>
auto Guarded(F&& body) -> decltype(body())
{
    // Script exceptions become Runtime errors carrying their class name and position. An abort
    // already holds a finished error, which is thrown as it is. Other exception types pass through
    // unchanged.
    try {
        return body();
    } catch (const ScriptThrow& t) {
        EScriptError e(EScriptError::Kind::Runtime, t.Data->Message, t.Line, t.Column);
        e.SetExceptionClass(t.Data->Class ? t.Data->Class->Name() : QStringLiteral("Exception"));
        throw e;
    } catch (const ScriptAbort& a) {
        throw a.Error;
    }
}

} // namespace

ScriptEngine::ScriptEngine() : d_(std::make_unique<Impl>())
{
    d_->Core.Owner = this;
    d_->Core.AddBuiltinClasses();
}

ScriptEngine::~ScriptEngine() = default;

void ScriptEngine::AddFunction(const QString& declaration, ScriptHandler handler, const QString& category,
                               const QString& description)
{
    auto f = std::make_shared<HostFunction>();
    f->Decl = ScriptDeclaration::Parse(declaration);
    // Constructors need a class to belong to, so they are accepted through ScriptClass only.
    if (f->Decl.RoutineKind == ScriptDeclaration::Kind::Constructor)
        throw EScriptError(EScriptError::Kind::Usage, QStringLiteral("A function cannot be a constructor: '%1'").arg(declaration), 0, 0);
    f->Declaration = declaration;
    f->Handler = std::move(handler);
    f->Category = category;
    f->Description = description;
    d_->Core.Functions.insert(f->Decl.Name.toUpper(), f);
}

ScriptClass& ScriptEngine::AddClass(const QString& name, const QString& ancestorName, ScriptHandler handler)
{
    if (name.isEmpty())
        throw EScriptError(EScriptError::Kind::Usage, QStringLiteral("A class needs a name"), 0, 0);
    // The constructor is private and std::make_shared could not reach it, hence the plain new. The
    // registry owns the class: the returned reference may end with RemoveClass, Clear or another
    // AddClass of the same name.
    auto cls = std::shared_ptr<ScriptClass>(new ScriptClass(name, ancestorName, std::move(handler)));
    d_->Core.Classes.insert(name.toUpper(), cls);
    return *cls;
}

void ScriptEngine::AddVariable(const QString& name, const QString& typeName, const Variant& value)
{
    EngineCore& core = d_->Core;
    GlobalVar g;
    g.T = core.ResolveType(typeName);
    // The global holds a pointer to its cell, so HostCells must not move its elements as it grows.
    // Registering a name again adds a new cell and leaves the old one in place until Clear.
    core.HostCells.emplace_back();
    g.Storage = &core.HostCells.back();
    Ctx c = MakeCtx(core, false);
    // The cell gets its type's initial state before the value is converted into it. The name is
    // entered last, so a value that does not convert leaves no half-made variable registered.
    InitCell(&c, g.T, *g.Storage, core.Limits.MaxArrayElements);
    Guarded([&] { Unbox(c, g.T, *g.Storage, value.IsEmpty() && g.T.Kind != TK::Variant ? Variant() : value); });
    core.HostGlobals.insert(name.toUpper(), g);
}

void ScriptEngine::AddConstant(const QString& name, const Variant& value)
{
    GlobalVar g;
    g.IsConstant = true;
    g.ConstantValue = value.Deref();
    d_->Core.HostGlobals.insert(name.toUpper(), g);
}

void ScriptEngine::AddObject(const QString& name, const Variant& object)
{
    ScriptObject o;
    if (!ObjectOf(object, o))
        throw EScriptError(EScriptError::Kind::Usage, QStringLiteral("'%1' is no object reference").arg(name), 0, 0);
    EngineCore& core = d_->Core;
    GlobalVar g;
    g.T = Type::Of(TK::Object);
    // The registry's class of that name is used. An object reference without a class, such as nil,
    // leaves the variable with no particular class.
    g.T.Class = o.Class ? core.FindClass(o.Class->Name()) : nullptr;
    g.ReadOnly = true;
    core.HostCells.emplace_back();
    g.Storage = &core.HostCells.back();
    g.Storage->v = object.Deref();
    core.HostGlobals.insert(name.toUpper(), g);
}

const ScriptClass* ScriptEngine::FindClass(const QString& name) const
{
    return d_->Core.FindClass(name).get();
}

void ScriptEngine::RemoveClass(const QString& name)
{
    const QString upper = name.toUpper();
    // TObject stays registered, and the request to remove it is ignored without an error.
    if (d_->Core.Classes.value(upper) == d_->Core.TObjectClass)
        return;
    d_->Core.Classes.remove(upper);
}

void ScriptEngine::RemoveFunction(const QString& name)
{
    d_->Core.Functions.remove(name.toUpper());
}

std::vector<ScriptFunctionInfo> ScriptEngine::Functions() const
{
    std::vector<ScriptFunctionInfo> out;
    for (const auto& f : d_->Core.Functions)
        out.push_back(ScriptFunctionInfo{f->Declaration, f->Category, f->Description});
    // The whole declaration is the sort key, so "function Zeta" comes before "procedure Alpha".
    std::sort(out.begin(), out.end(), [](const ScriptFunctionInfo& a, const ScriptFunctionInfo& b) {
        return a.Declaration.compare(b.Declaration, Qt::CaseInsensitive) < 0;
    });
    return out;
}

namespace {

std::shared_ptr<ScriptClass> Registered(EngineCore& core, const ScriptClass& cls)
{
    std::shared_ptr<ScriptClass> sp = core.FindClass(cls.Name());
    // Addresses are compared, not just names: a class object whose name has since been registered
    // again, or that belongs to another engine, is refused although a class of that name exists.
    if (sp.get() != &cls)
        throw EScriptError(EScriptError::Kind::Usage, QStringLiteral("Class '%1' is not registered with this engine").arg(cls.Name()), 0, 0);
    // Exception objects are the engine's own: their members read the engine's data.
    if (core.InheritsFrom(cls, *core.ExceptionClass) || &cls == core.TObjectClass.get())
        throw EScriptError(EScriptError::Kind::Usage,
                           QStringLiteral("Objects of class '%1' are made by the engine only").arg(cls.Name()), 0, 0);
    return sp;
}

} // namespace

Variant ScriptEngine::ObjectRef(const ScriptClass& cls, void* instance)
{
    // The three public forms share one maker. Each fills one of the plain, shared and weak slots,
    // and the last argument marks the weak form.
    return MakeObjectRef(Registered(d_->Core, cls), instance, nullptr, {}, false);
}

Variant ScriptEngine::ObjectRef(const ScriptClass& cls, std::shared_ptr<void> instance)
{
    return MakeObjectRef(Registered(d_->Core, cls), nullptr, std::move(instance), {}, false);
}

Variant ScriptEngine::WeakObjectRef(const ScriptClass& cls, std::weak_ptr<void> instance)
{
    return MakeObjectRef(Registered(d_->Core, cls), nullptr, nullptr, std::move(instance), true);
}

void ScriptEngine::Clear()
{
    if (d_->Running)
        throw EScriptError(EScriptError::Kind::Usage, QStringLiteral("The script engine is running"), 0, 0);
    // The program goes before the registrations because its tree has names resolved to their
    // storage. Limits and locale are left as they were.
    d_->Prog.reset();
    d_->Compiled = false;
    d_->GlobalsReady = false;
    EngineCore& core = d_->Core;
    core.Classes.clear();
    core.Functions.clear();
    core.HostGlobals.clear();
    core.HostCells.clear();
    core.AddBuiltinClasses();
}

void ScriptEngine::Compile(const QString& source)
{
    if (d_->Running)
        throw EScriptError(EScriptError::Kind::Usage, QStringLiteral("The script engine is running"), 0, 0);
    // The old program is dropped before compiling, so after a failure the engine has no program.
    // The new one is built in a local and handed over only when complete, which keeps a partly
    // compiled one out of reach.
    d_->Prog.reset();
    d_->Compiled = false;
    d_->GlobalsReady = false;
    auto prog = std::make_unique<Program>();
    CompileProgram(d_->Core, *prog, source);
    d_->Prog = std::move(prog);
    d_->Compiled = true;
}

bool ScriptEngine::IsCompiled() const
{
    return d_->Compiled;
}

namespace {

// Works in two passes: all cells first get their type's initial state, then the initial values are
// evaluated in order. An initialiser can therefore read a later global and finds its type's
// default there, not an undefined cell.
void InitGlobals(Ctx& c, Program& p)
{
    for (auto& [t, cell] : p.GlobalInits)
        InitCell(&c, t, *cell, c.Eng->Limits.MaxArrayElements);
    for (auto& init : p.GlobalInitValues) {
        Cell* cell = init.first;
        // The type is looked up by cell address and the result is used directly, so every cell
        // with an initial value must also be listed in GlobalInits.
        const Type& t = std::find_if(p.GlobalInits.begin(), p.GlobalInits.end(),
                                     [cell](const auto& g) { return g.second == cell; })->first;
        Unbox(c, t, *cell, init.second->Eval(c));
    }
}

} // namespace

void ScriptEngine::Run()
{
    if (!d_->Compiled)
        throw EScriptError(EScriptError::Kind::Usage, QStringLiteral("No script has been compiled"), 0, 0);
    // The guard comes before MakeCtx, which clears the stop request. In the other order a refused
    // nested Run would wipe a stop meant for the outer one.
    RunningGuard running(d_->Running);
    Ctx c = MakeCtx(d_->Core);
    Guarded([&] {
        InitGlobals(c, *d_->Prog);
        // Set after the initialisers and before the main block. If an initialiser throws on the
        // first run, the next Call or Evaluate initialises again; if the main block throws, the
        // globals keep the values they had reached.
        d_->GlobalsReady = true;
        if (d_->Prog->Main)
            RunStmt(d_->Prog->Main.get(), c);
    });
}

void ScriptEngine::Execute(const QString& source)
{
    Compile(source);
    Run();
}

Variant ScriptEngine::Evaluate(const QString& expression)
{
    if (!d_->Prog)
        d_->Prog = std::make_unique<Program>();
    RunningGuard running(d_->Running);
    Program& p = *d_->Prog;
    // The cache key is the exact text, so "a+b" and "a + b" are compiled separately. A text that
    // fails to compile throws before the insert and is compiled again next time.
    std::shared_ptr<Expr> e = p.Expressions.value(expression);
    if (!e) {
        e = CompileExpression(d_->Core, p, expression);
        // Bounds the cache by emptying it whole: with 10001 entries stored, the next new text
        // leaves just itself. The local shared pointer holds the current tree whatever happens to
        // the cache.
        if (p.Expressions.size() > 10000)
            p.Expressions.clear();
        p.Expressions.insert(expression, e);
    }
    Ctx c = MakeCtx(d_->Core);
    return Guarded([&] {
        if (!d_->GlobalsReady) {
            InitGlobals(c, p);
            d_->GlobalsReady = true;
        }
        // Set after the globals are initialised, so the context starts the expression at the
        // expression's own position.
        c.Line = e->Line;
        c.Column = e->Column;
        try {
            // A call of a procedure has no value; it is evaluated for its effect and answers an
            // empty variant.
            return e->T.Kind == TK::Void ? (e->Eval(c), Variant()) : e->Eval(c);
        } catch (const EScriptError& x) {
            // EScriptError derives from Exception, so it has to be caught first. Reason() is
            // passed on rather than Message(), which already ends in a position and would show
            // two.
            RaiseAt(c, "Exception", x.Reason(), e->Line, e->Column);
        } catch (const Exception& x) {
            RaiseAt(c, dynamic_cast<const EVariantError*>(&x) ? "EVariantError" : "Exception", x.Message(), e->Line,
                    e->Column);
        }
    });
}

bool ScriptEngine::HasRoutine(const QString& name) const
{
    return d_->Prog && d_->Prog->RoutineByName.contains(name.toUpper());
}

Variant ScriptEngine::Call(const QString& name, std::vector<Variant>& args)
{
    if (!d_->Compiled)
        throw EScriptError(EScriptError::Kind::Usage, QStringLiteral("No script has been compiled"), 0, 0);
    Routine* r = d_->Prog->RoutineByName.value(name.toUpper());
    if (!r)
        throw EScriptError(EScriptError::Kind::Usage, QStringLiteral("The script has no routine '%1'").arg(name), 0, 0);
    // Parameters without a default are required. For (A; B; C = 1) that makes 2, so calls with 2
    // or 3 arguments are accepted.
    size_t required = 0;
    for (const ParamInfo& p : r->Params)
        required += !p.HasDefault;
    if (args.size() < required || args.size() > r->Params.size())
        throw EScriptError(EScriptError::Kind::Usage, QStringLiteral("Wrong number of arguments for '%1'").arg(name), 0, 0);
    RunningGuard running(d_->Running);
    Ctx c = MakeCtx(d_->Core);
    return Guarded([&] {
        if (!d_->GlobalsReady) {
            InitGlobals(c, *d_->Prog);
            d_->GlobalsReady = true;
        }
        std::unique_ptr<Cell[]> frame = NewFrame(c, *r);
        // Sized once and not grown afterwards, because frame cells of var parameters point into
        // it.
        std::vector<Cell> temps(r->Params.size());
        for (size_t k = 0; k < r->Params.size(); ++k) {
            const ParamInfo& p = r->Params[k];
            const Variant& v = k < args.size() ? args[k] : p.Default;
            // A var parameter is a reference to a typed temporary, so the routine works on the
            // declared type whatever the caller's variant holds. Other parameters are converted
            // straight into their frame slot, which has the parameter's index.
            if (p.IsVar) {
                InitCell(&c, p.T, temps[k], c.Eng->Limits.MaxArrayElements);
                Unbox(c, p.T, temps[k], v);
                frame[k].ref = &temps[k];
            } else {
                Unbox(c, p.T, frame[k], v);
            }
        }
        CallRoutine(c, *r, frame.get(), r->Line, r->Column);
        // Written back only after the routine returns, so the caller's arguments stay unchanged
        // when it throws. Just the arguments passed are covered; an omitted one has nowhere to go.
        for (size_t k = 0; k < args.size(); ++k)
            if (r->Params[k].IsVar)
                args[k] = Box(r->Params[k].T, temps[k]);
        return r->ResultSlot >= 0 ? Box(r->Result, frame[r->ResultSlot]) : Variant();
    });
}

Variant ScriptEngine::Variable(const QString& name) const
{
    const QString upper = name.toUpper();
    const GlobalVar* g = nullptr;
    // The program's globals come first and hide a registered variable of the same name.
    // SetVariable searches in the same order, so both reach the same cell.
    if (d_->Prog && d_->Prog->Globals.contains(upper))
        g = &*d_->Prog->Globals.find(upper);
    else if (d_->Core.HostGlobals.contains(upper))
        g = &*d_->Core.HostGlobals.find(upper);
    if (!g)
        throw EScriptError(EScriptError::Kind::Usage, QStringLiteral("Unknown variable '%1'").arg(name), 0, 0);
    // Constants are answered before Box because they carry their value directly and have no
    // storage cell.
    if (g->IsConstant)
        return g->ConstantValue;
    return Box(g->T, *g->Storage);
}

void ScriptEngine::SetVariable(const QString& name, const Variant& value)
{
    const QString upper = name.toUpper();
    GlobalVar* g = nullptr;
    if (d_->Prog && d_->Prog->Globals.contains(upper))
        g = &*d_->Prog->Globals.find(upper);
    else if (d_->Core.HostGlobals.contains(upper))
        g = &*d_->Core.HostGlobals.find(upper);
    // A constant has no cell to write to and is reported like an unknown name.
    if (!g || g->IsConstant)
        throw EScriptError(EScriptError::Kind::Usage, QStringLiteral("Unknown variable '%1'").arg(name), 0, 0);
    Ctx c = MakeCtx(d_->Core, false);
    // The value is converted to the variable's type, and a failure arrives as a Runtime error. Run
    // initialises the program's own globals afresh, so a value set on one of those lasts until the
    // next Run.
    Guarded([&] { Unbox(c, g->T, *g->Storage, value); });
}

void ScriptEngine::SetLimits(const ScriptLimits& limits)
{
    // A new statement limit takes effect at the next start, since a running context has its own
    // copy of the budget.
    d_->Core.Limits = limits;
}

const ScriptLimits& ScriptEngine::Limits() const
{
    return d_->Core.Limits;
}

void ScriptEngine::SetLocale(const QLocale& locale)
{
    d_->Core.Locale = locale;
}

const QLocale& ScriptEngine::Locale() const
{
    return d_->Core.Locale;
}

void ScriptEngine::RequestStop()
{
    // Only raises a flag that the running context points to. The request is lost if nothing is
    // running, because the next start clears it.
    d_->Core.StopRequested.store(true);
}

// Returns the error instead of throwing it, so the caller has to throw.
EScriptError ScriptEngine::CompiledFormNotSupported()
{
    return EScriptError(EScriptError::Kind::Usage,
                        QStringLiteral("Scripts in the stored compiled form of another script engine are not "
                                       "supported; the design must give its script as text"),
                        0, 0);
}

} // namespace platform::script
