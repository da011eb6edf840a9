/*
 * Sends events from a source to a TDispEventSink, first through a calculator and InterfaceConnect,
 * then on a TEventConnection directly. Handlers are registered by name or id, and what they write
 * into the arguments goes back to the code that fired the event. A connection takes one sink at a
 * time, and the cookie from connecting is needed to release it.
 */
#include "platform/com/EventSink.h"
#include "platform/com/tests/testserver/Calculator.h"

#include <gtest/gtest.h>

TEST(Events, HandlersChangeByReferenceArguments)
{
    ComPtr<ICalculator> calc(new TCalculator);
    // The event table lets the sink turn a handler's name into an id, in any letter case, as
    // "onkeypress" shows.
    ComPtr<TDispEventSink> sink(new TDispEventSink(&CalculatorEvents()));
    int pressed = 0;
    sink->On(QStringLiteral("onkeypress"), [&](TEventArgs& args) {
        pressed = args.Get(0).AsInteger();
        args.Set(0, Variant(int32_t(0))); // swallow the key
    });
    int clickedX = -1;
    sink->On(101, [&](TEventArgs& args) {
        // Inside a lambda a failed ASSERT leaves only the handler, not the test.
        ASSERT_EQ(args.Count(), 4);
        clickedX = args.Get(0).AsInteger();
        EXPECT_EQ(args.Get(1).AsInteger(), 20);
        EXPECT_TRUE(args.Get(3).AsBoolean());
        // The last argument carries the answer back: Click returned true without a sink and
        // returns false once this is set.
        args.Set(3, Variant(false));
    });

    // Without a sink the events change nothing.
    EXPECT_EQ(calc->Press(13), 13);
    EXPECT_TRUE(calc->Click(1, 2));

    const uint32_t cookie = InterfaceConnect(calc.Get(), DIID_ICalculatorEvents, static_cast<IDispatch*>(sink.Get()));
    // The handler sees 65 and writes 0, and Press returns what the handler left.
    EXPECT_EQ(calc->Press(65), 0);
    EXPECT_EQ(pressed, 65);
    EXPECT_FALSE(calc->Click(10, 20));
    EXPECT_EQ(clickedX, 10);

    // One sink at a time.
    ComPtr<TDispEventSink> second(new TDispEventSink);
    try {
        InterfaceConnect(calc.Get(), DIID_ICalculatorEvents, static_cast<IDispatch*>(second.Get()));
        FAIL();
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode(), CONNECT_E_ADVISELIMIT);
    }
    try {
        // A wrong cookie is refused and leaves the connection alone, so the right one still works
        // below.
        InterfaceDisconnect(calc.Get(), DIID_ICalculatorEvents, cookie + 1);
        FAIL();
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode(), CONNECT_E_NOCONNECTION);
    }
    InterfaceDisconnect(calc.Get(), DIID_ICalculatorEvents, cookie);
    // With the sink gone the key comes back unchanged, and pressed still holds the 65 from before.
    EXPECT_EQ(calc->Press(66), 66);
    EXPECT_EQ(pressed, 65);
    // ICalculator is the calculator's own interface, not its event interface, so there is nothing
    // to connect to.
    EXPECT_THROW(InterfaceConnect(calc.Get(), IID_ICalculator, static_cast<IDispatch*>(sink.Get())), EOleSysError);
}

TEST(Events, FailingHandlerReachesTheSource)
{
    ComPtr<TEventConnection> point(new TEventConnection(CalculatorEvents()));
    ComPtr<TDispEventSink> sink(new TDispEventSink(&CalculatorEvents()));
    sink->On(1, [](TEventArgs& args) {
        // 1 << 20 is 1048576, far above the 32767 a Smallint can hold.
        args.Set(0, Variant(int32_t(1) << 20)); // too large for the declared Smallint
    });
    sink->On(101, [](TEventArgs&) { throw Exception(QStringLiteral("handler failed")); });
    point->Advise(static_cast<IDispatch*>(sink.Get()));

    std::vector<Variant> args{Variant(int32_t(1)), Variant(int32_t(2)), Variant(int32_t(0)), Variant(true)};
    EXCEPINFO excep;
    // An exception in a handler does not escape Fire; the source gets a code and finds the text in
    // excep.
    EXPECT_EQ(point->Fire(101, args, nullptr, &excep), DISP_E_EXCEPTION);
    EXPECT_EQ(excep.bstrDescription, QStringLiteral("handler failed"));

    // A value the declared type cannot hold is read back as the handler left it.
    std::vector<Variant> key{Variant(int16_t(5))};
    // The oversized value is no failure: the 16-bit 5 in the caller's vector is replaced by a
    // 32-bit 1048576.
    EXPECT_EQ(point->Fire(1, key), S_OK);
    EXPECT_EQ(key[0], Variant(int32_t(1) << 20));

    // A sink without IDispatch cannot connect.
    ComPtr<TEventConnection> other(new TEventConnection(CalculatorEvents()));
    ComPtr<IErrorInfo> notASink = CreateErrorInfo(GUID_NULL, QString(), QString());
    try {
        other->Advise(notASink.Get());
        FAIL();
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode(), CONNECT_E_CANNOTCONNECT);
    }
}

TEST(Events, ASourceHearsOfANewSinkAndCanFireToItAtOnce)
{
    ComPtr<TEventConnection> point(new TEventConnection(CalculatorEvents()));
    ComPtr<TDispEventSink> sink(new TDispEventSink(&CalculatorEvents()));
    std::vector<int> heard;
    sink->On(101, [&](TEventArgs& args) { heard.push_back(args.Get(0).AsInteger()); });
    int connects = 0;
    // Captures point by reference; a ComPtr copy stored in the connection's own callback would
    // keep the connection alive for good.
    point->OnConnect = [&] {
        ++connects;
        // The sink is connected when the source hears of it.
        point->Fire(101, {Variant(int32_t(7)), Variant(int32_t(0)), Variant(int32_t(0)), Variant(true)});
    };
    const uint32_t cookie = point->Advise(static_cast<IDispatch*>(sink.Get()));
    EXPECT_EQ(connects, 1);
    // The 7 fired from within OnConnect arrived, so the sink was already in place before Advise
    // returned.
    EXPECT_EQ(heard, std::vector<int>{7});

    // A refused second sink and a disconnect are no connects.
    ComPtr<TDispEventSink> second(new TDispEventSink(&CalculatorEvents()));
    EXPECT_THROW(point->Advise(static_cast<IDispatch*>(second.Get())), EOleSysError);
    point->Unadvise(cookie);
    EXPECT_EQ(connects, 1);
    // Unadvise freed the place, so the sink refused a moment ago is accepted now and counted as
    // the second connect.
    point->Advise(static_cast<IDispatch*>(second.Get()));
    EXPECT_EQ(connects, 2);
}
