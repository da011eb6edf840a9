// Values of the script engine: conversions between the static types and variants, the
// dynamic operators with their Null rules, object references, and the display formats.

#include "platform/script/ScriptRuntime.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>

#include <cmath>
#include <limits>

namespace platform::script {

// ---------------------------------------------------------------------------------------
// Object references

namespace {
// Private interface id that only ObjectBox answers to. BoxOf queries for it to tell the engine's
// own boxes from any other COM object stored in a variant.
constexpr Guid IID_ScriptObjectBox = "{6B1F3C52-9E0A-4C77-A1D3-5E2B8F4C9A10}"_guid;
}

// A reference-counted handle that lets a variant hold a script object. It holds the instance in
// one of three ways: a bare pointer, a shared owner, or a weak reference that must be locked on
// each use. Freed is set on the box rather than on the instance, so a reference that still holds
// the box can be recognised as dead.
class ObjectBox final : public IUnknown {
public:
    std::shared_ptr<ScriptClass> Class;
    // Set for raw and strong handles, null for weak ones. For a strong handle it mirrors
    // Strong.get(), so readers need only one branch, on IsWeak.
    void* Raw = nullptr;
    std::shared_ptr<void> Strong;
    std::weak_ptr<void> Weak;
    bool IsWeak = false;
    bool Freed = false;
    // Promises that Strong holds an ExceptionData. ExceptionOf casts on the strength of this flag
    // alone, so it may be set only where that type is known.
    bool IsException = false;

    HRESULT QueryInterface(const Guid& iid, void** object) override
    {
        if (iid == IID_ScriptObjectBox || iid == IID_IUnknown) {
            AddRef();
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG n = --refs_;
        if (n == 0)
            delete this;
        return n;
    }

private:
    // Private, so a box can't live on the stack or be deleted directly; Release is the one way it
    // ends.
    ~ObjectBox() = default;
    // Starts at zero, not one: a new box belongs to nobody until the first AddRef, and the Release
    // that returns the count to zero deletes it.
    std::atomic<ULONG> refs_{0};
};

// Wraps an instance in a new box, or yields a nil reference when there is nothing to point to. The
// arguments decide the kind of handle: strong wins over raw as the source of the pointer, and
// isWeak makes the box depend on weak alone.
Variant MakeObjectRef(const std::shared_ptr<ScriptClass>& cls, void* raw, std::shared_ptr<void> strong,
                      std::weak_ptr<void> weak, bool isWeak)
{
    if (!raw && !strong && (!isWeak || weak.expired()))
        return Variant(static_cast<IUnknown*>(nullptr));
    auto* box = new ObjectBox();
    box->Class = cls;
    // Read strong before the move on the next line; afterwards the parameter is empty and get()
    // would give null.
    box->Raw = strong ? strong.get() : raw;
    box->Strong = std::move(strong);
    box->Weak = std::move(weak);
    box->IsWeak = isWeak;
    // A weak handle must not keep a plain pointer, which would dangle once the instance dies. With
    // Raw null the address can only come from locking Weak.
    if (isWeak)
        box->Raw = nullptr;
    return Variant(static_cast<IUnknown*>(box));
}

// Finds the box behind a variant and reports two things at once. A null result with isObject true
// means nil; a null result with isObject false means the value is no script object at all. The
// returned pointer is borrowed and is valid only while the variant still holds its reference.
ObjectBox* BoxOf(const Variant& v, bool& isObject)
{
    const Variant* p = &v;
    Variant deref;
    // A by-reference variant is resolved into a local first, so that the type test below sees the
    // referenced value and not the reference.
    if (v.IsByRef()) {
        deref = v.Deref();
        p = &deref;
    }
    isObject = p->VarType() == VT_UNKNOWN || p->VarType() == VT_DISPATCH;
    if (!isObject)
        return nullptr;
    ComPtr<IUnknown> unk = p->AsUnknown();
    if (!unk)
        return nullptr;
    void* out = nullptr;
    if (unk->QueryInterface(IID_ScriptObjectBox, &out) != S_OK) {
        // A COM object that isn't one of the engine's boxes counts as "not an object" for scripts,
        // so callers treat it like any other unsuitable value.
        isObject = false;
        return nullptr;
    }
    // QueryInterface stored an ObjectBox pointer in out, so this cast from void* gives back the
    // same type.
    auto* box = static_cast<ObjectBox*>(out);
    box->Release(); // the variant keeps it alive
    return box;
}

// True only for a genuine nil reference. Unassigned and the integer 0 give false here, although
// ObjectFor and VarCompare accept them as nil.
bool IsNilObject(const Variant& v)
{
    bool isObject = false;
    ObjectBox* box = BoxOf(v, isObject);
    return isObject && !box;
}

// Turns a variant into a usable instance or raises a script error at the given position. The
// checks run from the outside in: is it an object, is it nil, was it freed, and has a weak target
// expired. The code after each RaiseAt relies on that call not returning.
BoxView ObjectFor(Ctx& c, const Variant& v, int line, int col)
{
    bool isObject = false;
    ObjectBox* box = BoxOf(v, isObject);
    if (!isObject) {
        // Unassigned and a 32-bit zero stand for nil in scripts, so they get the nil message
        // instead of the one about a wrong type.
        if (v.IsEmpty() || (v.VarType() == VT_I4 && v.AsInteger() == 0))
            RaiseAt(c, "Exception", QStringLiteral("Access to a nil object"), line, col);
        RaiseAt(c, "Exception", QStringLiteral("Object expected"), line, col);
    }
    if (!box)
        RaiseAt(c, "Exception", QStringLiteral("Access to a nil object"), line, col);
    if (box->Freed)
        RaiseAt(c, "Exception", QStringLiteral("Access to a freed object"), line, col);
    BoxView view;
    view.Class = box->Class;
    if (box->IsWeak) {
        // Locking gives a temporary owner. It is stored in the view, so the instance can't vanish
        // while the caller is still using Instance.
        view.Keep = box->Weak.lock();
        if (!view.Keep)
            RaiseAt(c, "Exception", QStringLiteral("Access to a freed object"), line, col);
        view.Instance = view.Keep.get();
    } else {
        // For a handle made from a raw pointer Strong is empty, so Keep is empty too and the
        // instance's lifetime is up to its owner outside the box.
        view.Keep = box->Strong;
        view.Instance = box->Raw;
    }
    return view;
}

// Marks the box as freed and drops what it holds. A strong instance is destroyed here only if this
// was its last owner, and a raw instance isn't deleted at all. The box itself stays, so later use
// through it is reported as access to a freed object. Nil and non-object values are ignored.
void FreeObject(const Variant& v)
{
    bool isObject = false;
    if (ObjectBox* box = BoxOf(v, isObject)) {
        box->Freed = true;
        box->Strong.reset();
        box->Weak.reset();
        box->Raw = nullptr;
    }
}

std::shared_ptr<ExceptionData> ExceptionOf(const Variant& v)
{
    bool isObject = false;
    ObjectBox* box = BoxOf(v, isObject);
    // Only the engine's own exception objects carry ExceptionData.
    if (!box || box->Freed || !box->IsException || !box->Strong)
        return nullptr;
    // The static cast does no checking; it holds because MakeExceptionRef sets IsException only on
    // a box whose Strong was filled from a shared_ptr<ExceptionData>.
    return std::static_pointer_cast<ExceptionData>(box->Strong);
}

// Builds a strong reference first and flags its box afterwards, since MakeObjectRef knows nothing
// of exceptions. data must not be null, because its Class is read at once.
Variant MakeExceptionRef(const std::shared_ptr<ExceptionData>& data)
{
    Variant v = MakeObjectRef(data->Class, nullptr, data, {}, false);
    bool isObject = false;
    if (ObjectBox* box = BoxOf(v, isObject))
        box->IsException = true;
    return v;
}

// Describes a variant for host code. False means the value is no script object and leaves the
// output untouched. True with an empty ScriptObject means nil, and true with a Class but a null
// Instance means the object was freed or its weak target is gone.
bool ScriptEngine::ObjectOf(const Variant& value, ScriptObject& object)
{
    bool isObject = false;
    ObjectBox* box = BoxOf(value, isObject);
    if (!isObject)
        return false;
    object = ScriptObject{};
    if (!box)
        return true;
    object.Class = box->Class.get();
    if (box->Freed)
        return true;
    if (box->IsWeak) {
        // The lock ends with this block, so Instance is a plain address that this call doesn't
        // keep alive. SharedInstanceOf returns an owning pointer where one is needed.
        std::shared_ptr<void> p = box->Weak.lock();
        object.Instance = p.get();
    } else {
        object.Instance = box->Raw;
    }
    return true;
}

// Gives shared ownership of the instance. The result is null for nil, freed and non-object values,
// for an expired weak reference, and also for a handle made from a raw pointer, which has no
// shared owner to hand out.
std::shared_ptr<void> ScriptEngine::SharedInstanceOf(const Variant& value)
{
    bool isObject = false;
    ObjectBox* box = BoxOf(value, isObject);
    if (!box || box->Freed)
        return nullptr;
    return box->IsWeak ? box->Weak.lock() : box->Strong;
}

// ---------------------------------------------------------------------------------------
// Conversions

int64_t VarToInt(const Variant& v)
{
    switch (v.VarType()) {
    case VT_I4: return v.AsInteger();
    case VT_I8: return v.AsInt64();
    // True is -1, all bits set, as in COM variants. Bitwise operators therefore work on it: True
    // and 6 gives 6.
    case VT_BOOL: return v.AsBoolean() ? -1 : 0;
    case VT_EMPTY: return 0;
    case VT_BSTR: {
        // Texts read as the class library reads integers ("$1F" too), else as numbers.
        const QString s = v.AsString().trimmed();
        bool ok = false;
        // "$1F" is read as hexadecimal and gives 31, "42" is read as decimal. Anything that fails
        // to parse whole goes to the variant's own conversion below.
        const qlonglong n = s.startsWith(u'$') ? s.mid(1).toLongLong(&ok, 16) : s.toLongLong(&ok, 10);
        if (ok)
            return n;
        return v.AsInt64();
    }
    default:
        return v.AsInt64();
    }
}

double VarToFloat(const Variant& v)
{
    switch (v.VarType()) {
    case VT_R8: return v.AsDouble();
    case VT_I4: return v.AsInteger();
    case VT_DATE: return v.AsDate();
    case VT_EMPTY: return 0;
    case VT_BOOL: return v.AsBoolean() ? -1 : 0;
    default: return v.AsDouble();
    }
}

bool VarToBool(const Variant& v)
{
    return v.AsBoolean();
}

QString VarToText(const Variant& v)
{
    return v.AsString();
}

// Gives the variant type that stores a static type, used for the elements of typed arrays. Char
// shares the string type because Box turns a character into a one-character text. Kinds without a
// type of their own fall back to VT_VARIANT.
VARTYPE VarTypeOf(const Type& t)
{
    switch (t.Kind) {
    case TK::Integer: return VT_I4;
    case TK::Int64: return VT_I8;
    case TK::Double: return VT_R8;
    case TK::Date: return VT_DATE;
    case TK::Boolean: return VT_BOOL;
    case TK::String: case TK::Char: return VT_BSTR;
    case TK::Object: return VT_UNKNOWN;
    case TK::Array: return VARTYPE(VT_ARRAY | VT_VARIANT);
    default: return VT_VARIANT;
    }
}

// Reads the cell member that belongs to the static type, so t must be the type the cell was
// written with. Unbox is the inverse and must use the same member for each kind.
Variant Box(const Type& t, Cell& cell)
{
    switch (t.Kind) {
    case TK::Integer: return Variant(int32_t(cell.i));
    case TK::Int64: return Variant(static_cast<long long>(cell.i));
    case TK::Char: return Variant(QString(QChar(char16_t(cell.i))));
    case TK::Double: return Variant(cell.d);
    case TK::Date: return Variant::FromDate(cell.d);
    case TK::Boolean: return Variant(cell.b);
    default: return cell.v;
    }
}

namespace {

int64_t CharOf(const Variant& v)
{
    if (v.VarType() == VT_BSTR) {
        const QString s = v.AsString();
        // A text gives its first UTF-16 unit and an empty text gives 0; other values are taken as
        // a character code and cut to 16 bits.
        return s.isEmpty() ? 0 : s[0].unicode();
    }
    return uint16_t(VarToInt(v));
}

} // namespace

// Stores a variant in a cell under its static type. The scalar kinds are converted here, the
// others go through ConvertTo, which in turn sends the scalar kinds back here. A new kind needs
// its own case in one of the two functions, or they would call each other without end.
void Unbox(Ctx& c, const Type& t, Cell& cell, const Variant& v)
{
    switch (t.Kind) {
    // Keeps the low 32 bits without a range check: 4294967297 is stored as 1.
    case TK::Integer: cell.i = int32_t(VarToInt(v)); return;
    case TK::Int64: cell.i = VarToInt(v); return;
    case TK::Char: cell.i = CharOf(v); return;
    case TK::Double: cell.d = VarToFloat(v); return;
    // A text must be parsed as a date, not as a number, so it bypasses VarToFloat; numbers are
    // taken as day counts.
    case TK::Date: cell.d = v.VarType() == VT_BSTR ? v.AsDate() : VarToFloat(v); return;
    case TK::Boolean: cell.b = VarToBool(v); return;
    default: cell.v = ConvertTo(c, t, v); return;
    }
}

// Converts a variant to the form a static type expects and returns it as a variant. Objects and
// arrays are only checked and passed on, while scalars take a round trip through a temporary cell,
// so they follow exactly the rules of an assignment.
Variant ConvertTo(Ctx& c, const Type& t, const Variant& v)
{
    switch (t.Kind) {
    case TK::Variant: return v.Deref();
    case TK::String: return Variant(VarToText(v));
    case TK::Object: {
        bool isObject = false;
        BoxOf(v, isObject);
        if (isObject)
            return v.Deref();
        // Unassigned and an integer zero become a proper nil reference, so a variable of object
        // type never holds a bare 0.
        if (v.IsEmpty() || ((v.VarType() == VT_I4 || v.VarType() == VT_I8) && v.AsInt64() == 0))
            return Variant(static_cast<IUnknown*>(nullptr));
        // The function has no position parameters, so the error is reported at the position
        // currently recorded in the context.
        RaiseAt(c, "EConvertError", QStringLiteral("Incompatible types: an object was expected"), c.Line, c.Column);
    }
    case TK::Array:
        if (v.IsArray())
            return v.Deref();
        RaiseAt(c, "EConvertError", QStringLiteral("Incompatible types: an array was expected"), c.Line, c.Column);
    default: {
        Cell tmp;
        Unbox(c, t, tmp, v);
        return Box(t, tmp);
    }
    }
}

// Gives a cell the starting value of its type: empty text, nil, an allocated array, or zero with
// an empty variant for the rest. Arrays get their full size here, which is why the element limit
// has to be checked before allocation.
void InitCell(Ctx* c, const Type& t, Cell& cell, int64_t maxElements)
{
    cell.i = 0;
    switch (t.Kind) {
    case TK::String: cell.v = Variant(QString()); break;
    case TK::Object: cell.v = Variant(static_cast<IUnknown*>(nullptr)); break;
    case TK::Array: {
        std::vector<SafeArrayBound> bounds;
        int64_t count = 1;
        for (auto [lo, hi] : t.Array->Bounds) {
            // Bounds are inclusive and widened to 64 bits first, so that hi - lo + 1 can't
            // overflow an int. For [1..10, 0..4] the sizes are 10 and 5 and count goes 1, 10, 50.
            // A range with hi below lo counts as zero elements.
            const int64_t n = int64_t(hi) - int64_t(lo) + 1;
            count *= std::max<int64_t>(n, 0);
            // Tested after each dimension, so an oversized array is refused before the next
            // multiplication and before any memory is requested. There is no source position here,
            // hence the zeros.
            if (count > maxElements)
                throw EScriptError(EScriptError::Kind::Runtime,
                                   QStringLiteral("Array of more than %1 elements").arg(maxElements), 0, 0);
            bounds.push_back(SafeArrayBound{lo, uint32_t(std::max<int64_t>(n, 0))});
        }
        VARTYPE vt = VarTypeOf(t.Array->Element);
        // An element that is itself an array is stored as a variant holding that array, because a
        // SafeArray's element type can't carry the array flag.
        if (vt & VT_ARRAY)
            vt = VT_VARIANT;
        cell.v = Variant(SafeArray(vt, std::move(bounds)));
        break;
    }
    default: cell.v = Variant(); break;
    }
}

// Call this before building the text, with the length it will have; the point is to refuse the
// allocation. A length equal to the limit still passes.
void CheckStringLength(Ctx& c, int64_t length, int line, int col)
{
    if (length > c.Eng->Limits.MaxStringLength)
        RaiseAt(c, "ERangeError", QStringLiteral("String longer than %1 characters").arg(c.Eng->Limits.MaxStringLength),
                line, col);
}

namespace {

constexpr int MaxArrayDepth = 32;

// Elements and depth of a value; stops counting past the limits.
void Measure(const Variant& v, int depth, int64_t& elements, int& deepest, int64_t limit)
{
    // The depth test also bounds the recursion itself, so deeply nested data can't exhaust the
    // native stack.
    if (!v.IsArray() || elements > limit || depth > MaxArrayDepth)
        return;
    deepest = std::max(deepest, depth);
    const SafeArray& a = v.Array();
    elements += a.ElementCount();
    // Only variant elements can contain further arrays, so a typed array is counted without
    // visiting its elements.
    if (a.ElementType() != VT_VARIANT)
        return;
    for (const Variant& e : a.Elements()) {
        if (elements > limit || deepest > MaxArrayDepth)
            return;
        Measure(e, depth + 1, elements, deepest, limit);
    }
}

} // namespace

// Checks that putting one array into another keeps both limits. Values that aren't arrays add no
// nesting and return at once, which keeps ordinary element assignments cheap.
void CheckNesting(Ctx& c, const Variant& container, const Variant& added, int line, int col)
{
    if (!added.IsArray())
        return;
    const int64_t limit = c.Eng->Limits.MaxArrayElements;
    int64_t elements = 0;
    int deepest = 0;
    // The added value starts at depth 1 because it will sit one level below the container, which
    // starts at 0. Both calls add to the same totals, so the element limit applies to the two
    // together.
    Measure(added, 1, elements, deepest, limit);
    Measure(container, 0, elements, deepest, limit);
    // Depths count from the container's 0, so a deepest value of 32 means 33 levels. That is the
    // first forbidden case; 31 is still allowed.
    if (deepest >= MaxArrayDepth)
        RaiseAt(c, "ERangeError", QStringLiteral("Arrays nested deeper than %1 levels").arg(MaxArrayDepth), line, col);
    if (elements > limit)
        RaiseAt(c, "ERangeError", QStringLiteral("Array of more than %1 elements").arg(limit), line, col);
}

// ---------------------------------------------------------------------------------------
// Dynamic operators

namespace {

// Types whose values are handled in 64-bit integer arithmetic. Empty counts as 0 and a boolean as
// 0 or -1. VT_UI8 is left to IsNumVt because its upper half doesn't fit an int64_t.
bool IsIntVt(VARTYPE vt)
{
    switch (vt) {
    case VT_EMPTY: case VT_BOOL: case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4:
    case VT_UI4: case VT_I8: case VT_INT: case VT_UINT:
        return true;
    default:
        return false;
    }
}

bool IsNumVt(VARTYPE vt)
{
    return IsIntVt(vt) || vt == VT_R4 || vt == VT_R8 || vt == VT_CY || vt == VT_DECIMAL || vt == VT_DATE
           || vt == VT_UI8;
}

// Picks the smallest fitting result type: 32 bits where the value fits, otherwise 64. With wide
// set the result stays 64-bit even for small values, so an Int64 operand isn't narrowed by a
// calculation.
Variant IntResult(int64_t r, bool wide)
{
    if (!wide && r >= INT32_MIN && r <= INT32_MAX)
        return Variant(int32_t(r));
    return Variant(static_cast<long long>(r));
}

// Types that can hold values beyond the signed 32-bit range. One such operand makes the whole
// integer result 64-bit.
bool IsWide(VARTYPE vt)
{
    return vt == VT_I8 || vt == VT_UI8 || vt == VT_UI4 || vt == VT_UINT;
}

// A text in a numeric operation is read as a number (C rules).
Variant AsNumber(const Variant& v)
{
    if (v.VarType() != VT_BSTR)
        return v;
    const QString s = v.AsString().trimmed();
    bool ok = false;
    const qlonglong n = s.toLongLong(&ok);
    // Whole numbers stay integers, so "12" becomes an I4 and "5000000000" an I8, while "1.5" goes
    // on to the floating-point conversion.
    if (ok)
        return IntResult(n, false);
    return Variant(v.AsDouble());
}

// Returns -1, 0 or 1, or 2 when a NaN makes the order undefined. Two integers are compared as
// integers, because large 64-bit values that differ could round to the same double.
int CompareNumbers(const Variant& a, const Variant& b)
{
    if (IsIntVt(a.VarType()) && IsIntVt(b.VarType())) {
        const int64_t x = VarToInt(a), y = VarToInt(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const double x = VarToFloat(a), y = VarToFloat(b);
    if (std::isnan(x) || std::isnan(y))
        return 2; // unordered
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool Decide(Op op, int cmp)
{
    // With a NaN involved, "not equal" is the one comparison that holds; the other five are false.
    if (cmp == 2)
        return op == Op::Ne;
    switch (op) {
    case Op::Eq: return cmp == 0;
    case Op::Ne: return cmp != 0;
    case Op::Lt: return cmp < 0;
    case Op::Gt: return cmp > 0;
    case Op::Le: return cmp <= 0;
    default: return cmp >= 0;
    }
}

} // namespace

// Compares two variants in a fixed order of rules: Null, objects, arrays, texts, booleans, then
// numbers. The order matters, since each later step assumes that the earlier kinds have been dealt
// with.
bool VarCompare(Ctx& c, Op op, const Variant& a0, const Variant& b0, int line, int col)
{
    const Variant a = a0.Deref(), b = b0.Deref();
    const VARTYPE va = a.VarType(), vb = b.VarType();
    // Null equals Null and is less than any other value.
    if (va == VT_NULL || vb == VT_NULL) {
        // Null against 5 gives -1, so Null < 5 and Null <> 5 are true. Comparisons thus yield a
        // plain boolean, while arithmetic on Null in VarBinary yields Null.
        const int cmp = (va == VT_NULL && vb == VT_NULL) ? 0 : (va == VT_NULL ? -1 : 1);
        return Decide(op, cmp);
    }
    bool objA = false, objB = false;
    ObjectBox* boxA = BoxOf(a, objA);
    ObjectBox* boxB = BoxOf(b, objB);
    if (objA || objB) {
        // Objects are equal when they are the same instance; nil equals nil and Unassigned.
        auto instance = [](ObjectBox* box) -> const void* {
            if (!box || box->Freed)
                return nullptr;
            // Comparing instances rather than boxes makes a weak and a strong reference to the
            // same object equal. A freed or expired reference gives null and so compares equal to
            // nil.
            return box->IsWeak ? box->Weak.lock().get() : box->Raw;
        };
        // The other side may be an object, Unassigned or an integer zero meaning nil. Any other
        // value raises an error, and so does an ordering operator, as objects have no order.
        const bool okA = objA || va == VT_EMPTY || (IsIntVt(va) && VarToInt(a) == 0);
        const bool okB = objB || vb == VT_EMPTY || (IsIntVt(vb) && VarToInt(b) == 0);
        if (!okA || !okB || (op != Op::Eq && op != Op::Ne))
            RaiseAt(c, "EVariantError", QStringLiteral("Invalid variant operation"), line, col);
        const bool same = instance(objA ? boxA : nullptr) == instance(objB ? boxB : nullptr);
        return op == Op::Eq ? same : !same;
    }
    if (a.IsArray() || b.IsArray())
        RaiseAt(c, "EVariantError", QStringLiteral("Invalid variant operation"), line, col);
    if (va == VT_EMPTY && vb == VT_EMPTY)
        return Decide(op, 0);
    // Two texts are compared as texts, so "10" is less than "9". As soon as one side is a number
    // the last line compares numerically, and "10" is greater than 9.
    if ((va == VT_BSTR || va == VT_EMPTY) && (vb == VT_BSTR || vb == VT_EMPTY)) {
        const int cmp = QString::compare(a.AsString(), b.AsString(), Qt::CaseSensitive);
        return Decide(op, cmp < 0 ? -1 : (cmp > 0 ? 1 : 0));
    }
    if (va == VT_BOOL && vb == VT_BOOL) {
        // Mapped to 0 and 1 so that False is less than True; the numeric value -1 for True would
        // reverse the order.
        const int x = a.AsBoolean() ? 1 : 0, y = b.AsBoolean() ? 1 : 0;
        return Decide(op, x < y ? -1 : (x > y ? 1 : 0));
    }
    return Decide(op, CompareNumbers(AsNumber(a), AsNumber(b)));
}

// Evaluates a binary operator on values whose types are known only at run time. Comparisons go to
// VarCompare, pairs of 32-bit integers take a short path, and the rest are sorted by kind before
// both sides are read as numbers.
Variant VarBinary(Ctx& c, Op op, const Variant& a0, const Variant& b0, int line, int col)
{
    // Relies on the order of the Op enumeration: the comparison operators must stay behind all
    // arithmetic and bitwise ones.
    if (op >= Op::Eq)
        return Variant(VarCompare(c, op, a0, b0, line, col));
    // The common case first: two 32-bit integers.
    if (a0.VarType() == VT_I4 && b0.VarType() == VT_I4) {
        // In 64 bits no sum, difference or product of two 32-bit values can overflow, and neither
        // can the lowest 32-bit value divided by -1. IntResult then widens where needed:
        // 2147483647 + 1 becomes the I8 2147483648.
        const int64_t x = a0.AsInteger(), y = b0.AsInteger();
        switch (op) {
        case Op::Add: return IntResult(x + y, false);
        case Op::Sub: return IntResult(x - y, false);
        case Op::Mul: return IntResult(x * y, false);
        case Op::IntDiv: case Op::Mod:
            if (y == 0)
                RaiseAt(c, "EDivByZero", QStringLiteral("Division by zero"), line, col);
            return IntResult(op == Op::Mod ? x % y : x / y, false);
        // Division, bitwise operators and shifts leave the short path and are handled by the
        // general code below.
        default:
            break;
        }
    }
    const Variant a = a0.Deref(), b = b0.Deref();
    VARTYPE va = a.VarType(), vb = b.VarType();
    if (va == VT_NULL || vb == VT_NULL)
        return Variant::Null();
    if (a.IsArray() || b.IsArray() || va == VT_UNKNOWN || vb == VT_UNKNOWN || va == VT_DISPATCH || vb == VT_DISPATCH)
        RaiseAt(c, "EVariantError", QStringLiteral("Invalid variant operation"), line, col);
    // Adding two texts joins them, so "2" + "3" is "23", while "2" + 3 is calculated and gives 5.
    // Two Unassigned values are excluded here and add up to the integer 0.
    if (op == Op::Add && (va == VT_BSTR || va == VT_EMPTY) && (vb == VT_BSTR || vb == VT_EMPTY)
        && !(va == VT_EMPTY && vb == VT_EMPTY)) {
        const QString x = a.AsString(), y = b.AsString();
        CheckStringLength(c, int64_t(x.size()) + y.size(), line, col);
        return Variant(x + y);
    }
    // Two booleans give a boolean. If only one side is a boolean, the operation is bitwise on
    // integers further down.
    if ((op == Op::And || op == Op::Or || op == Op::Xor) && va == VT_BOOL && vb == VT_BOOL) {
        const bool x = a.AsBoolean(), y = b.AsBoolean();
        return Variant(op == Op::And ? (x && y) : op == Op::Or ? (x || y) : (x != y));
    }
    const Variant na = AsNumber(a), nb = AsNumber(b);
    // Taken again because AsNumber may have turned a text into an integer or a double; the checks
    // below need the converted types.
    va = na.VarType();
    vb = nb.VarType();
    const bool ints = IsIntVt(va) && IsIntVt(vb);
    const bool wide = IsWide(va) || IsWide(vb);
    switch (op) {
    case Op::Add: case Op::Sub: case Op::Mul: {
        if (ints) {
            // Unsigned arithmetic wraps around on 64-bit overflow, where signed overflow would be
            // undefined in C++.
            const uint64_t x = uint64_t(VarToInt(na)), y = uint64_t(VarToInt(nb));
            const int64_t r = int64_t(op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y);
            // An I4 result that left the 32-bit range becomes I8.
            if (!wide) {
                // Without a wide operand both values fit in 32 bits, so this signed calculation is
                // exact: 100000 * 100000 gives 10000000000, returned as I8.
                const int64_t sx = int64_t(x), sy = int64_t(y);
                const int64_t exact = op == Op::Mul ? sx * sy : (op == Op::Add ? sx + sy : sx - sy);
                return IntResult(exact, false);
            }
            return IntResult(r, true);
        }
        const double x = VarToFloat(na), y = VarToFloat(nb);
        const double r = op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y;
        // A date moved by a number stays a date; the distance of two dates is a number.
        const bool dateA = va == VT_DATE, dateB = vb == VT_DATE;
        if ((op == Op::Add && (dateA != dateB)) || (op == Op::Sub && dateA && !dateB))
            return Variant::FromDate(r);
        return Variant(r);
    }
    case Op::Div: {
        // This operator always works in floating point, even for two integers: 7 / 2 is 3.5.
        // Whole-number division is IntDiv.
        const double y = VarToFloat(nb);
        if (y == 0)
            RaiseAt(c, "EZeroDivide", QStringLiteral("Division by zero"), line, col);
        return Variant(VarToFloat(na) / y);
    }
    case Op::IntDiv: case Op::Mod: {
        const int64_t x = VarToInt(na), y = VarToInt(nb);
        if (y == 0)
            RaiseAt(c, "EDivByZero", QStringLiteral("Division by zero"), line, col);
        // The lowest 64-bit value divided by -1 doesn't fit the type and can stop the process with
        // a processor trap, for the remainder too. Negating through unsigned wraps instead, and
        // the remainder by -1 is always 0.
        if (y == -1)
            return IntResult(op == Op::Mod ? 0 : int64_t(0 - uint64_t(x)), wide);
        // C++ division truncates toward zero and the remainder takes the sign of x: -7 gives -3
        // and -1 for a divisor of 2.
        return IntResult(op == Op::Mod ? x % y : x / y, wide);
    }
    case Op::And: case Op::Or: case Op::Xor: {
        const int64_t x = VarToInt(na), y = VarToInt(nb);
        return IntResult(op == Op::And ? (x & y) : op == Op::Or ? (x | y) : (x ^ y), wide);
    }
    case Op::Shl: case Op::Shr: {
        const uint64_t x = uint64_t(VarToInt(na));
        // Masked to 0..63 because shifting a 64-bit value by 64 or more is undefined; a count of
        // 65 therefore shifts by 1.
        const int s = int(VarToInt(nb) & 63);
        return IntResult(int64_t(op == Op::Shl ? x << s : x >> s), wide);
    }
    default:
        break;
    }
    RaiseAt(c, "EVariantError", QStringLiteral("Invalid variant operation"), line, col);
}

// Changes the sign and keeps the kind where possible: Null stays Null, a date stays a date, and a
// text is read as a number first.
Variant VarNegate(Ctx& c, const Variant& a0, int line, int col)
{
    const Variant a = AsNumber(a0.Deref());
    const VARTYPE va = a.VarType();
    if (va == VT_NULL)
        return a;
    // Negated through unsigned, so the lowest 64-bit value wraps rather than overflowing. The
    // lowest 32-bit value becomes 2147483648 and is returned as I8.
    if (IsIntVt(va))
        return IntResult(int64_t(0 - uint64_t(VarToInt(a))), IsWide(va));
    if (va == VT_DATE)
        return Variant::FromDate(-a.AsDate());
    if (IsNumVt(va))
        return Variant(-VarToFloat(a));
    RaiseAt(c, "EVariantError", QStringLiteral("Invalid variant operation"), line, col);
}

// Logical for booleans, bitwise for integers and numeric texts: not True is False, but not 5 is
// -6. Null stays Null, and other kinds raise an error.
Variant VarNot(Ctx& c, const Variant& a0, int line, int col)
{
    const Variant a = a0.Deref();
    switch (a.VarType()) {
    case VT_NULL: return a;
    case VT_BOOL: return Variant(!a.AsBoolean());
    default:
        if (IsIntVt(a.VarType()) || a.VarType() == VT_BSTR)
            return IntResult(~VarToInt(AsNumber(a)), IsWide(a.VarType()));
    }
    RaiseAt(c, "EVariantError", QStringLiteral("Invalid variant operation"), line, col);
}

// ---------------------------------------------------------------------------------------
// Display formats (the engine's locale)

QString FloatToText(double value, const QLocale& locale)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // 15 significant digits, no exponent below 1e15, as the class library writes them.
    QString s = QString::number(value, 'g', 15);
    // The exponent is rewritten without padding: 1e+20 becomes 1E+20 and 1e-05 becomes 1E-5. At
    // least one exponent digit is kept.
    const bool exp = s.contains(u'e');
    if (exp) {
        // 1.5E+20 style
        const qsizetype e = s.indexOf(u'e');
        QString mant = s.left(e), ex = s.mid(e + 1);
        const QChar sign = ex.startsWith(u'-') ? u'-' : u'+';
        if (ex.startsWith(u'-') || ex.startsWith(u'+'))
            ex.remove(0, 1);
        while (ex.size() > 1 && ex.startsWith(u'0'))
            ex.remove(0, 1);
        s = mant + u'E' + sign + ex;
    }
    return s.replace(u'.', locale.decimalPoint());
}

namespace {

// One section of a FormatFloat pattern applied to a non-negative value.
QString FormatSection(const QString& section, double value, const QLocale& locale, bool& anyDigit)
{
    // Split literal parts from the digit pattern.
    int intZeros = 0, intDigits = 0, fracZeros = 0, fracHashes = 0;
    // Once seenPoint is set, the placeholders that follow count as decimals. intZeros is the least
    // number of integer digits and intDigits the number of integer placeholders.
    bool seenPoint = false, thousands = false;
    int expPos = -1;
    QString expPattern;
    QString prefix, suffix;
    bool inDigits = false, afterDigits = false;
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar ch = section[i];
        if (ch == u'"' || ch == u'\'') {
            const qsizetype end = section.indexOf(ch, i + 1);
            // Quoted text is copied without its quotes, to the prefix or suffix depending on
            // whether digits were already seen. It also ends the digit pattern. An unclosed quote
            // runs to the end of the section.
            const QString lit = section.mid(i + 1, (end < 0 ? section.size() : end) - i - 1);
            (inDigits || afterDigits ? suffix : prefix) += lit;
            if (inDigits)
                afterDigits = true, inDigits = false;
            i = end < 0 ? section.size() : end;
            continue;
        }
        if (!afterDigits && (ch == u'0' || ch == u'#' || ch == u'.' || ch == u',')) {
            inDigits = true;
            if (ch == u'.') {
                seenPoint = true;
            } else if (ch == u',') {
                thousands = true;
            } else if (seenPoint) {
                // A 0 after some # makes those places required as well, so "0.#0" needs two
                // decimals. Only the # signs behind the last 0 stay optional.
                if (ch == u'0')
                    fracZeros = fracHashes + fracZeros + 1, fracHashes = 0;
                else
                    ++fracHashes;
            } else {
                ++intDigits;
                // From the first 0 on, every further integer placeholder is required: "#,##0" has
                // four placeholders and one required digit, "0##" has three.
                if (ch == u'0' || intZeros > 0)
                    ++intZeros;
            }
            continue;
        }
        if (inDigits && (ch == u'E' || ch == u'e') && i + 1 < section.size()
            && (section[i + 1] == u'+' || section[i + 1] == u'-')) {
            expPos = int(i);
            qsizetype k = i + 2;
            // Takes in the zeros behind the sign; their number sets the least count of exponent
            // digits. The loop index is then placed on the last of them, since the for statement
            // moves it on.
            while (k < section.size() && section[k] == u'0')
                ++k;
            expPattern = section.mid(i, k - i);
            i = k - 1;
            inDigits = false;
            afterDigits = true;
            continue;
        }
        if (inDigits)
            afterDigits = true, inDigits = false;
        (afterDigits ? suffix : prefix) += ch;
    }
    anyDigit = intDigits + fracZeros + fracHashes > 0;
    // A section of pure text shows no number, and the false anyDigit tells the caller not to add a
    // minus sign either.
    if (!anyDigit)
        return prefix + suffix;
    const int decimals = fracZeros + fracHashes;
    QString body;
    if (expPos >= 0) {
        int exponent = 0;
        double m = value;
        // Zero is skipped because its logarithm is minus infinity; it keeps exponent 0.
        if (m != 0) {
            // Scales the value so that as many digits stand before the point as the pattern has
            // integer places. For 1234.5 and "0.00E+00" the exponent is 3 and m is 1.2345, which
            // gives "1.23E+03".
            exponent = int(std::floor(std::log10(m)));
            m = m / std::pow(10.0, exponent);
            const int intPlaces = std::max(intDigits, 1);
            exponent -= intPlaces - 1;
            m *= std::pow(10.0, intPlaces - 1);
        }
        QString digits = QString::number(m, 'f', decimals);
        if (fracHashes > 0 && digits.contains(u'.')) {
            int strip = fracHashes;
            while (strip-- > 0 && digits.endsWith(u'0'))
                digits.chop(1);
            if (digits.endsWith(u'.'))
                digits.chop(1);
        }
        digits.replace(u'.', locale.decimalPoint());
        // The pattern consists of E, a sign and the zeros, so everything beyond two characters is
        // the digit count.
        const int expDigits = int(expPattern.size()) - 2;
        QString e = QString::number(std::abs(exponent)).rightJustified(std::max(expDigits, 1), u'0');
        // "E+" shows a plus for positive exponents while "E-" shows only a minus. The null QChar
        // stands for no sign.
        const QChar sign = exponent < 0 ? u'-' : (expPattern[1] == u'+' ? u'+' : QChar());
        body = digits + expPattern[0] + (sign.isNull() ? QString() : QString(sign)) + e;
        return prefix + body + suffix;
    }
    QString digits = QString::number(value, 'f', decimals);
    QString intPart = digits, frac;
    const qsizetype dot = digits.indexOf(u'.');
    if (dot >= 0) {
        intPart = digits.left(dot);
        frac = digits.mid(dot + 1);
    }
    // Optional trailing places are dropped when zero.
    for (int k = 0; k < fracHashes && frac.endsWith(u'0'); ++k)
        frac.chop(1);
    // Without a required integer digit the lone zero is left out, so "#.##" shows 0.5 as the
    // decimal separator followed by 5.
    if (intPart == QLatin1String("0") && intZeros == 0)
        intPart.clear();
    while (intPart.size() < intZeros)
        intPart.prepend(u'0');
    if (thousands && intPart.size() > 3) {
        QString grouped;
        const QString sep = locale.groupSeparator();
        for (qsizetype k = 0; k < intPart.size(); ++k) {
            // A separator goes in wherever the number of digits still to come is a multiple of
            // three: with 1234567 that is after the 1 and after the 4.
            if (k > 0 && (intPart.size() - k) % 3 == 0)
                grouped += sep;
            grouped += intPart[k];
        }
        intPart = grouped;
    }
    body = intPart;
    if (!frac.isEmpty())
        body += locale.decimalPoint() + frac;
    return prefix + body + suffix;
}

// Splits a format at semicolons that stand outside quotes. Quotes stay in the parts because
// FormatSection interprets them itself. The last part is always added, so the result has at least
// one entry even for an empty text.
QStringList SplitSections(const QString& format)
{
    QStringList parts;
    QString cur;
    QChar quote;
    for (QChar ch : format) {
        if (!quote.isNull()) {
            if (ch == quote)
                quote = QChar();
            cur += ch;
            continue;
        }
        if (ch == u'"' || ch == u'\'') {
            quote = ch;
            cur += ch;
            continue;
        }
        if (ch == u';') {
            parts << cur;
            cur.clear();
            continue;
        }
        cur += ch;
    }
    parts << cur;
    return parts;
}

} // namespace

// Chooses a section by the sign of the value: first for positive, second for negative, third for
// zero. An empty or absent section falls back to the first. The section is applied to the absolute
// value, so the sign is decided here and not in FormatSection.
QString FormatFloatText(const QString& format, double value, const QLocale& locale)
{
    if (!std::isfinite(value))
        return FloatToText(value, locale);
    if (format.isEmpty())
        return FloatToText(value, locale);
    const QStringList sections = SplitSections(format);
    QString section = sections[0];
    bool negative = value < 0;
    double v = std::fabs(value);
    bool useMinus = true;
    if (negative && sections.size() > 1 && !sections[1].isEmpty()) {
        section = sections[1];
        // A section written for negative numbers shows the sign in its own way: -3.5 with
        // "0.00;(0.00)" gives "(3.50)" without a minus.
        useMinus = false;
    } else if (value == 0 && sections.size() > 2 && !sections[2].isEmpty()) {
        section = sections[2];
    }
    bool anyDigit = false;
    QString out = FormatSection(section, v, locale, anyDigit);
    if (negative && useMinus && anyDigit) {
        // No minus for a value that rounds to zero.
        bool allZero = true;
        for (QChar ch : out)
            if (ch.isDigit() && ch != u'0')
                allZero = false;
        if (!allZero)
            out.prepend(u'-');
    }
    return out;
}

// Fills the % placeholders of a format from the arguments. next is the argument to be used next;
// each placeholder advances it, and an explicit index moves it. Errors in the format and arguments
// of the wrong kind end in the same script error, and the output length is checked before each
// piece is added.
QString FormatText(Ctx& c, const QString& format, const std::vector<Variant>& args, int line, int col)
{
    const QLocale& loc = c.Eng->Locale;
    QString out;
    size_t next = 0;
    auto fail = [&]() {
        RaiseAt(c, "EConvertError", QStringLiteral("Format '%1' invalid or incompatible with argument").arg(format),
                line, col);
    };
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar ch = format[i];
        if (ch != u'%') {
            out += ch;
            continue;
        }
        if (++i >= format.size())
            fail();
        if (format[i] == u'%') {
            out += u'%';
            continue;
        }
        // %[index:][-][width][.prec]type
        qsizetype k = i;
        // Reads a number at k and advances past it. A * takes the value from the next argument, so
        // it uses up one before the argument that is to be printed. False means no digits were
        // found, and v is then 0.
        auto number = [&](int& v) -> bool {
            if (k < format.size() && format[k] == u'*') {
                if (next >= args.size())
                    fail();
                v = int(VarToInt(args[next++]));
                ++k;
                return true;
            }
            bool any = false;
            int64_t n = 0;
            while (k < format.size() && format[k].isDigit()) {
                n = n * 10 + (format[k].unicode() - u'0');
                // Stops the number long before n could overflow and keeps literal widths and
                // precisions to at most 100000.
                if (n > 100000)
                    fail();
                ++k;
                any = true;
            }
            v = int(n);
            return any;
        };
        int index = -1;
        {
            int n = 0;
            // Digits may be an index or a width, and only a following colon tells which. In "%5d"
            // the 5 is read here, no colon follows, and the position is put back so that it's read
            // again as the width.
            const qsizetype save = k;
            const size_t savedNext = next;
            if (k < format.size() && format[k] != u'*' && number(n) && k < format.size() && format[k] == u':') {
                index = n;
                ++k;
            } else {
                k = save;
                next = savedNext;
            }
        }
        bool left = false;
        if (k < format.size() && format[k] == u'-') {
            left = true;
            ++k;
        }
        int width = 0, prec = -1;
        number(width);
        if (k < format.size() && format[k] == u'.') {
            ++k;
            int p = 0;
            number(p);
            prec = p;
        }
        if (k >= format.size())
            fail();
        const QChar type = format[k].toLower();
        i = k;
        // An index also sets where the following placeholders go on: after "%1:s" a plain "%s"
        // takes argument 2, counted from zero.
        if (index >= 0)
            next = size_t(index);
        if (next >= args.size())
            fail();
        const Variant& a = args[next++];
        QString s;
        try {
            switch (type.unicode()) {
            case 'd': {
                // A double is refused by the next check rather than rounded; the empty variant
                // merely keeps it from being converted first.
                const int64_t n = VarToInt(a.VarType() == VT_R8 ? Variant() : a);
                if (a.VarType() == VT_R8 || a.VarType() == VT_DATE)
                    fail();
                // The magnitude is taken as unsigned so that the lowest 64-bit value has one. The
                // minus follows after the zero padding: -7 with "%.4d" gives "-0007".
                s = QString::number(n < 0 ? 0 - uint64_t(n) : uint64_t(n));
                CheckStringLength(c, prec, line, col);
                if (prec > 0)
                    s = s.rightJustified(prec, u'0');
                if (n < 0)
                    s.prepend(u'-');
                break;
            }
            case 'u': s = QString::number(uint64_t(VarToInt(a))); break;
            case 'x': {
                s = QString::number(uint64_t(VarToInt(a)), 16).toUpper();
                CheckStringLength(c, prec, line, col);
                if (prec > 0)
                    s = s.rightJustified(prec, u'0');
                break;
            }
            case 's': {
                s = VarToText(a);
                if (prec >= 0)
                    s = s.left(prec);
                break;
            }
            case 'f': case 'n': case 'm': {
                const double v = VarToFloat(AsNumber(a));
                // Two decimals unless the format says otherwise, and at most 18.
                const int p = prec < 0 ? 2 : std::min(prec, 18);
                s = QString::number(std::fabs(v), 'f', p);
                QString intPart = s, frac;
                if (const qsizetype dot = s.indexOf(u'.'); dot >= 0) {
                    intPart = s.left(dot);
                    frac = s.mid(dot + 1);
                }
                // Only n and m group the integer digits in threes; f leaves them as they are.
                if (type != u'f' && intPart.size() > 3) {
                    QString g;
                    for (qsizetype q = 0; q < intPart.size(); ++q) {
                        if (q > 0 && (intPart.size() - q) % 3 == 0)
                            g += loc.groupSeparator();
                        g += intPart[q];
                    }
                    intPart = g;
                }
                s = intPart + (frac.isEmpty() ? QString() : loc.decimalPoint() + frac);
                if (type == u'm')
                    s += u' ' + loc.currencySymbol();
                // The number was formatted without its sign, so a minus is added only if a nonzero
                // digit is left: -0.001 with two decimals shows zero without a sign.
                if (v < 0 && s.contains(QRegularExpression(QStringLiteral("[1-9]"))))
                    s.prepend(u'-');
                break;
            }
            case 'e': {
                const double v = VarToFloat(AsNumber(a));
                // The precision counts all significant digits, but Qt counts those behind the
                // point, hence the minus one. "%.3e" with 1234 gives mantissa 1.23, and the
                // exponent is then padded to 003.
                s = QString::number(v, 'E', prec < 0 ? 14 : std::max(0, std::min(prec, 18) - 1));
                s.replace(u'.', loc.decimalPoint());
                // Three exponent digits, as the class library writes them.
                const qsizetype e = s.indexOf(u'E');
                if (e >= 0 && e + 2 <= s.size()) {
                    QString ex = s.mid(e + 2);
                    s = s.left(e + 2) + ex.rightJustified(3, u'0');
                }
                break;
            }
            case 'g': {
                const double v = VarToFloat(AsNumber(a));
                s = QString::number(v, 'g', prec < 0 ? 15 : std::max(1, std::min(prec, 18)));
                s.replace(u'.', loc.decimalPoint());
                break;
            }
            default:
                fail();
            }
        } catch (const EVariantError&) {
            fail();
        }
        // The width may come from an argument and be very large, so it's checked before padding
        // allocates anything. A negative one counts as zero and pads nothing.
        CheckStringLength(c, int64_t(out.size()) + std::max<int64_t>(width, 0), line, col);
        if (s.size() < width)
            s = left ? s.leftJustified(width) : s.rightJustified(width);
        CheckStringLength(c, int64_t(out.size()) + s.size(), line, col);
        out += s;
    }
    return out;
}

// Formats a date held as days since 30 December 1899, the fraction being the time of day. Runs of
// the same letter, in either case, select the field and its length. An empty format gives the
// locale's short date, with the time added unless it's midnight.
QString FormatDateTimeText(const QString& format, double dateTime, const QLocale& locale)
{
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
    const double dayPart = std::floor(dateTime);
    // For 2.25 the day part is 2, which is 1 January 1900, and the fraction is 21600000 ms, which
    // is 06:00.
    const qint64 ms = qint64(std::llround((dateTime - dayPart) * 86400000.0));
    const QDate date = QDate(1899, 12, 30).addDays(qint64(dayPart));
    // Rounding can reach the full 86400000 ms, which would wrap to midnight of the same date; the
    // cap holds it at the last millisecond.
    const QTime time = QTime(0, 0).addMSecs(int(std::min<qint64>(ms, 86399999)));
    (void)base;
    if (format.isEmpty()) {
        QString s = locale.toString(date, QLocale::ShortFormat);
        if (time != QTime(0, 0))
            s += u' ' + locale.toString(time, QStringLiteral("HH:mm:ss"));
        return s;
    }
    QString out;
    for (qsizetype i = 0; i < format.size();) {
        const QChar ch = format[i];
        const QChar lower = ch.toLower();
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run].toLower() == lower)
            ++run;
        if (ch == u'"' || ch == u'\'') {
            const qsizetype end = format.indexOf(ch, i + 1);
            out += format.mid(i + 1, (end < 0 ? format.size() : end) - i - 1);
            // Quoted text moves i itself and skips the run step at the end of the loop. Without a
            // closing quote the rest of the format is literal.
            i = end < 0 ? format.size() : end + 1;
            continue;
        }
        switch (lower.unicode()) {
        case 'y':
            out += run <= 2 ? QString::number(date.year() % 100).rightJustified(2, u'0')
                            : QString::number(date.year()).rightJustified(4, u'0');
            break;
        // m always means the month here; minutes have the letter n, so the two never depend on
        // their neighbours.
        case 'm':
            if (run >= 4) out += locale.monthName(date.month(), QLocale::LongFormat);
            else if (run == 3) out += locale.monthName(date.month(), QLocale::ShortFormat);
            else if (run == 2) out += QString::number(date.month()).rightJustified(2, u'0');
            else out += QString::number(date.month());
            break;
        case 'd':
            if (run >= 4) out += locale.dayName(date.dayOfWeek(), QLocale::LongFormat);
            else if (run == 3) out += locale.dayName(date.dayOfWeek(), QLocale::ShortFormat);
            else if (run == 2) out += QString::number(date.day()).rightJustified(2, u'0');
            else out += QString::number(date.day());
            break;
        case 'h':
            out += run >= 2 ? QString::number(time.hour()).rightJustified(2, u'0') : QString::number(time.hour());
            break;
        case 'n':
            out += run >= 2 ? QString::number(time.minute()).rightJustified(2, u'0') : QString::number(time.minute());
            break;
        case 's':
            out += run >= 2 ? QString::number(time.second()).rightJustified(2, u'0') : QString::number(time.second());
            break;
        case 'z':
            out += run >= 3 ? QString::number(time.msec()).rightJustified(3, u'0') : QString::number(time.msec());
            break;
        case '/':
            for (qsizetype k = 0; k < run; ++k)
                out += locale.dateFormat(QLocale::ShortFormat).contains(u'.') ? QStringLiteral(".") : QStringLiteral("/");
            break;
        case ':':
            for (qsizetype k = 0; k < run; ++k)
                out += u':';
            break;
        default:
            for (qsizetype k = 0; k < run; ++k)
                out += ch;
            break;
        }
        i += run;
    }
    return out;
}

} // namespace platform::script
