/*
 * Declares a calculator interface that can be called through C++ virtual methods or by name and id
 * through a dispatch table, and implements it in one class. The table binds names, ids and
 * parameter flags to member pointers, so an interface change needs the method, its table entry and
 * the class changed together. Events run the other way: the object owns one connection, hands it
 * out through FindConnectionPoint and fires through it from Press and Click. Handlers answer by
 * writing into the arguments.
 */
#pragma once
// A small dual-interface component with events, used by the component runtime's tests both
// linked in directly and as a shared library loaded through the registry.

#include "platform/com/ComObj.h"
#include "platform/com/DispTable.h"
#include "platform/com/EventSink.h"

constexpr Guid IID_ICalculator = "{3A0B7E51-6C2D-4F7A-9E10-5D2B8C4E7F01}"_guid;
constexpr Guid DIID_ICalculatorEvents = "{3A0B7E52-6C2D-4F7A-9E10-5D2B8C4E7F01}"_guid;
constexpr Guid CLSID_Calculator = "{3A0B7E53-6C2D-4F7A-9E10-5D2B8C4E7F01}"_guid;
constexpr Guid CLSID_InternalThing = "{3A0B7E54-6C2D-4F7A-9E10-5D2B8C4E7F01}"_guid;
constexpr Guid LIBID_FotariumTest = "{3A0B7E55-6C2D-4F7A-9E10-5D2B8C4E7F01}"_guid;

class ICalculator : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_ICalculator;
    static const TDispTable& DispTable();

    virtual double Get_Value() = 0;
    virtual void Set_Value(double value) = 0;
    virtual QString Get_Name() = 0;
    virtual double Add(double a, double b) = 0;
    virtual int32_t Divide(int32_t a, int32_t b, int32_t& remainder) = 0;
    virtual void Swap(QString& a, QString& b) = 0;
    virtual void Fail(const QString& message) = 0;
    virtual void FailOle(int32_t code, const QString& source, const QString& message) = 0;
    virtual ComPtr<ICalculator> Get_Self() = 0;
    virtual double Get_Stamp() = 0; // a date
    virtual Variant Get_Cell(int32_t row, int32_t col) = 0;
    virtual void Set_Cell(int32_t row, int32_t col, const Variant& value) = 0;
    virtual int32_t Scale(int32_t value, int32_t factor) = 0; // factor optional, default 10
    // Fire the events and answer what the handlers left in the by-reference arguments.
    virtual int16_t Press(int16_t key) = 0;
    virtual bool Click(int32_t x, int32_t y) = 0;
    // Interface parameters: in as a raw pointer, out through a reference; an enumeration.
    enum TMode { modeOff = 0, modeSame = 7 };
    virtual bool Twin(ICalculator* other, TMode mode, ComPtr<ICalculator>& twin) = 0;

protected:
    // Protected and non-virtual, so a holder of an ICalculator pointer cannot delete the object;
    // it is held through ComPtr instead.
    ~ICalculator() = default;
};

inline const TDispTable& ICalculator::DispTable()
{
    // Built once, at the first call. A property's getter and setter share an id: 1 for Value, 5
    // for Cell. The put entry of Cell lists an unnamed third parameter, the assigned value, after
    // row and col. Stamp needs VT_DATE because its C++ type is a plain double, just like Value.
    static const TDispTable table(IID_ICalculator, QStringLiteral("ICalculator"),
                                  {
                                      DispGet("Value", 1, &ICalculator::Get_Value),
                                      DispPut("Value", 1, &ICalculator::Set_Value),
                                      DispGet("Name", 2, &ICalculator::Get_Name),
                                      DispMethod("Add", 10, &ICalculator::Add, {"a", "b"}),
                                      DispMethod("Divide", 11, &ICalculator::Divide, {"a", "b", P::Out("remainder")}),
                                      DispMethod("Swap", 13, &ICalculator::Swap, {"a", "b"}),
                                      DispMethod("Fail", 12, &ICalculator::Fail, {"message"}),
                                      DispMethod("FailOle", 15, &ICalculator::FailOle, {"code", "source", "message"}),
                                      DispGet("Self", 3, &ICalculator::Get_Self),
                                      DispGet("Stamp", 4, &ICalculator::Get_Stamp, {}, VT_DATE),
                                      DispGet("Cell", 5, &ICalculator::Get_Cell, {"row", "col"}),
                                      DispPut("Cell", 5, &ICalculator::Set_Cell, {"row", "col", ""}),
                                      DispMethod("Scale", 16, &ICalculator::Scale, {"value", P::Opt("factor", Variant(10))}),
                                      DispMethod("Press", 20, &ICalculator::Press, {"key"}),
                                      DispMethod("Click", 21, &ICalculator::Click, {"x", "y"}),
                                      DispMethod("Twin", 22, &ICalculator::Twin, {"other", "mode", P::Out("twin")}),
                                  });
    return table;
}

// The events: a pure dispatch interface.
inline const TDispTable& CalculatorEvents()
{
    // No C++ methods stand behind these entries, so the argument types are spelled out. The ids 1
    // and 101 and the argument order must match what Press and Click pass to Fire.
    static const TDispTable table(DIID_ICalculatorEvents, QStringLiteral("ICalculatorEvents"),
                                  {
                                      DispEvent("OnKeyPress", 1, {P::InOut("key", VT_I2)}),
                                      DispEvent("OnMouseDown", 101,
                                                {P("x", VT_I4), P("y", VT_I4), P("key", VT_I4),
                                                 P::InOut("doDefault", VT_BOOL)}),
                                  });
    return table;
}

class TCalculator : public TAutoObject<ICalculator, IConnectionPointContainer> {
public:
    TCalculator() : events_(new TEventConnection(CalculatorEvents())) {}

    double Get_Value() override { return value_; }
    void Set_Value(double value) override { value_ = value; }
    QString Get_Name() override { return QStringLiteral("Rechner"); }
    double Add(double a, double b) override
    {
        // The sum also becomes Value: Add(2, 3) returns 5 and Get_Value then gives 5.
        value_ = a + b;
        return value_;
    }
    int32_t Divide(int32_t a, int32_t b, int32_t& remainder) override
    {
        // Checked before both operators, since integer division by zero is undefined in C++. The
        // caller's remainder stays untouched when this throws.
        if (b == 0)
            throw Exception(QStringLiteral("Division by zero"));
        // Both operators truncate toward zero: -7 by 2 gives quotient -3 and remainder -1.
        remainder = a % b;
        return a / b;
    }
    void Swap(QString& a, QString& b) override { std::swap(a, b); }
    void Fail(const QString& message) override { throw Exception(message); }
    void FailOle(int32_t code, const QString& source, const QString& message) override
    {
        throw EOleException(message, HRESULT(code), source, QString(), 77);
    }
    // The same object, not a copy: a Value set through the result shows up here.
    ComPtr<ICalculator> Get_Self() override { return ComPtr<ICalculator>(this); }
    // An OLE date counts days from 30 December 1899, so this is 1 January 2000 at noon.
    double Get_Stamp() override { return 36526.5; }
    // Computed from the indexes alone, so row 2, column 3 gives "2/3" whatever Set_Cell received.
    Variant Get_Cell(int32_t row, int32_t col) override { return Variant(QStringLiteral("%1/%2").arg(row).arg(col)); }
    void Set_Cell(int32_t row, int32_t col, const Variant& value) override
    {
        // The value is filled in last, so a "%1" inside its text is not taken for a placeholder.
        // Row 2, column 3 and "x" give "2/3=x".
        lastCell_ = QStringLiteral("%1/%2=%3").arg(row).arg(col).arg(value.AsString());
    }
    // The default factor of 10 lives in the dispatch table; C++ callers must pass both arguments.
    int32_t Scale(int32_t value, int32_t factor) override { return value * factor; }
    int16_t Press(int16_t key) override
    {
        // The event declares key as in-out, so the answer is read back from this element after
        // firing.
        std::vector<Variant> args{Variant(key)};
        events_->Fire(1, args);
        return args[0].AsSmallint();
    }
    bool Click(int32_t x, int32_t y) override
    {
        bool doDefault = true;
        // The last argument points at the local, so a handler's answer lands in doDefault
        // directly. It starts as true, which is the result if no handler changes it.
        std::vector<Variant> args{Variant(x), Variant(y), Variant(int32_t(0)), Variant::ByRef(&doDefault)};
        OleCheck(events_->Fire(101, args));
        return doDefault;
    }

    bool Twin(ICalculator* other, TMode mode, ComPtr<ICalculator>& twin) override
    {
        // Every mode but modeSame clears twin, and so does modeSame with a null other; the result
        // is then false.
        twin = mode == modeSame ? ComPtr<ICalculator>(other) : nullptr;
        return bool(twin);
    }

    ComPtr<IConnectionPoint> FindConnectionPoint(const Guid& iid) override
    {
        // One event interface is offered; other ids get a null pointer.
        return iid == DIID_ICalculatorEvents ? ComPtr<IConnectionPoint>(events_.Get()) : nullptr;
    }

    // Written by Set_Cell; no interface method reads it, so it is reachable only through the class
    // itself.
    QString lastCell_;

protected:
    QString ErrorSource() const override { return QStringLiteral("FotariumTest.Calculator"); }

private:
    double value_ = 0;
    ComPtr<TEventConnection> events_;
};
