/*
 * Follows a failure across the COM boundary and back. SafeCall runs a body and turns whatever it
 * throws into an HRESULT plus error information kept for the thread; SafeCallCheck, SafeCallError
 * and OleCall turn these into an exception again. The error information is shared state that
 * reading removes, so a check has to come after its own failure and before the next one. The
 * interface id stored with it decides whether a caller may use it.
 */
#include "platform/com/ComObj.h"
#include "platform/com/DispTable.h"
#include "platform/com/tests/testserver/Calculator.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Stands in as the source when an exception names none. The calculator reports this same text as
// its source, which the late-bound test relies on.
const QString kProgId = QStringLiteral("FotariumTest.Calculator");

} // namespace

TEST(ComErrors, BoundaryTurnsExceptionsIntoCodeAndErrorInfo)
{
    // One exception thrown inside the boundary and what must come out: the returned code and the
    // fields of the error information.
    struct Row {
        const char* what;
        std::function<void()> body;
        HRESULT code;
        QString source;
        QString description;
        uint32_t helpContext;
    };
    // Exceptions without a failure code of their own become E_UNEXPECTED. That includes one
    // carrying S_FALSE: returned unchanged, it would look like success to a caller that tests the
    // sign.
    const Row rows[] = {
        {"plain exception", [] { throw Exception(QStringLiteral("Ungültiger Wert")); }, E_UNEXPECTED, kProgId,
         QStringLiteral("Ungültiger Wert"), 0},
        {"OLE failure keeps its negative code",
         [] { throw EOleSysError(QStringLiteral("gone"), REGDB_E_CLASSNOTREG, 5); }, REGDB_E_CLASSNOTREG, kProgId,
         QStringLiteral("gone"), 5},
        {"a success code is no failure code", [] { throw EOleSysError(QStringLiteral("odd"), S_FALSE); },
         E_UNEXPECTED, kProgId, QStringLiteral("odd"), 0},
        {"OLE exception keeps its source",
         [] { throw EOleException(QStringLiteral("No coordinate system selected"), E_FAIL, QStringLiteral("Navix"),
                                  QString(), 12); },
         E_FAIL, QStringLiteral("Navix"), QStringLiteral("No coordinate system selected"), 12},
        {"OLE exception without source", [] { throw EOleException(QStringLiteral("x"), E_ABORT, QString()); },
         E_ABORT, kProgId, QStringLiteral("x"), 0},
        {"standard exception", [] { throw std::runtime_error("bad state"); }, E_UNEXPECTED, kProgId,
         QStringLiteral("bad state"), 0},
        {"variant failure", [] { Variant::Null().AsInteger(); }, E_UNEXPECTED, kProgId,
         QStringLiteral("Could not convert variant of type (Null) into type (Integer)"), 0},
    };
    for (const Row& r : rows) {
        // Adds the row's name to a failure message, as the checks below are the same lines for
        // each row.
        SCOPED_TRACE(r.what);
        const HRESULT hr = SafeCall(IID_ICalculator, kProgId, r.body);
        EXPECT_EQ(hr, r.code);
        ComPtr<IErrorInfo> info = GetErrorInfo();
        // Ends the test if nothing was stored, because the lines below dereference the pointer.
        ASSERT_TRUE(info);
        EXPECT_EQ(info->GetGUID(), IID_ICalculator);
        EXPECT_EQ(info->GetSource(), r.source);
        EXPECT_EQ(info->GetDescription(), r.description);
        EXPECT_EQ(info->GetHelpContext(), r.helpContext);
        // The first read emptied the slot, so a row cannot pass on information left by the row
        // before.
        EXPECT_FALSE(GetErrorInfo()); // taken
    }
    EXPECT_EQ(SafeCall(IID_ICalculator, kProgId, [] {}), S_OK);
}

TEST(ComErrors, CallerReRaisesTheSameTexts)
{
    // 0x80041234 has its top bit set, so as a signed HRESULT it is negative and counts as a
    // failure.
    const HRESULT hr = SafeCall(IID_ICalculator, kProgId, [] {
        throw EOleException(QStringLiteral("Karte fehlt"), HRESULT(0x80041234u), QStringLiteral("Cartix"),
                            QStringLiteral("help.chm"), 9);
    });
    try {
        // The id passed here equals the one given to SafeCall, which lets the stored source, text,
        // help file and context be used for the new exception.
        SafeCallCheck(hr, IID_ICalculator);
        FAIL();
    } catch (const EOleException& e) {
        EXPECT_EQ(e.ErrorCode(), HRESULT(0x80041234u));
        EXPECT_EQ(e.Source(), QStringLiteral("Cartix"));
        EXPECT_EQ(e.Message(), QStringLiteral("Karte fehlt"));
        EXPECT_EQ(e.HelpFile(), QStringLiteral("help.chm"));
        EXPECT_EQ(e.HelpContext(), 9u);
        EXPECT_EQ(e.InterfaceId(), IID_ICalculator);
    }

    // Error information of another interface is not taken for this failure.
    SafeCall(IID_IDispatch, kProgId, [] { throw Exception(QStringLiteral("elsewhere")); });
    // The stored information belongs to IID_IDispatch, so the caller gets a plain EOleSysError
    // with the system text for E_NOINTERFACE and not "elsewhere".
    try {
        SafeCallError(E_NOINTERFACE, IID_ICalculator);
    } catch (const EOleException&) {
        FAIL() << "took foreign error information";
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode(), E_NOINTERFACE);
        EXPECT_EQ(e.Message(), QStringLiteral("No such interface supported"));
    }
}

TEST(ComErrors, LateBoundFailureSurfacesWithItsTexts)
{
    ComPtr<IDispatch> calc(static_cast<ICalculator*>(new TCalculator));
    // Through Invoke: DISP_E_EXCEPTION with the error in EXCEPINFO and the thread.
    Variant arg("Wert fehlt");
    // One positional argument and no named ones; with a single argument the reversed order makes
    // no difference.
    DISPPARAMS p{&arg, nullptr, 1, 0};
    EXCEPINFO excep;
    unsigned argErr = 0;
    // The return value only says that the member threw. The actual code, E_UNEXPECTED here, has to
    // be read from excep.scode.
    EXPECT_EQ(calc->Invoke(12, GUID_NULL, 0, DISPATCH_METHOD, &p, nullptr, &excep, &argErr), DISP_E_EXCEPTION);
    EXPECT_EQ(excep.scode, E_UNEXPECTED);
    EXPECT_EQ(excep.bstrSource, kProgId);
    EXPECT_EQ(excep.bstrDescription, QStringLiteral("Wert fehlt"));
    // The same failure is also stored for the thread. Reading it here clears it before the OleCall
    // below.
    ComPtr<IErrorInfo> info = GetErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->GetGUID(), IID_ICalculator);

    // The late-bound caller re-raises it.
    try {
        // FailOle is told which code, source and text to raise. The help context 77 is not among
        // the arguments; the object supplies it.
        OleCall(calc.Get(), QStringLiteral("FailOle"),
                {Variant(int32_t(0x80040500)), Variant("Navix (GARMIN)"), Variant("Keine Antwort")});
        FAIL();
    } catch (const EOleException& e) {
        EXPECT_EQ(e.ErrorCode(), HRESULT(0x80040500u));
        EXPECT_EQ(e.Source(), QStringLiteral("Navix (GARMIN)"));
        EXPECT_EQ(e.Message(), QStringLiteral("Keine Antwort"));
        EXPECT_EQ(e.HelpContext(), 77u);
        EXPECT_EQ(e.InterfaceId(), IID_ICalculator);
    }
    try {
        // The division fails inside the object with an exception that has neither code nor source,
        // so both are filled in at the boundary: E_UNEXPECTED and the object's own name.
        OleCall(calc.Get(), QStringLiteral("Divide"), {Variant(int32_t(1)), Variant(int32_t(0)), Variant()});
        FAIL();
    } catch (const EOleException& e) {
        EXPECT_EQ(e.ErrorCode(), E_UNEXPECTED);
        EXPECT_EQ(e.Source(), kProgId);
        EXPECT_EQ(e.Message(), QStringLiteral("Division by zero"));
    }
    // The object supports error information for its own interface only.
    ComPtr<ISupportErrorInfo> support = calc.As<ISupportErrorInfo>();
    ASSERT_TRUE(support);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ICalculator), S_OK);
    // IDispatch is answered with S_OK as well, which covers failures of late-bound calls. S_FALSE
    // is the answer for no, so comparing against S_OK matters; a mere test for success would
    // accept both.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IClassFactory), S_FALSE);
}

TEST(ComErrors, SystemTexts)
{
    EXPECT_EQ(SysErrorMessage(CO_E_CLASSSTRING), QStringLiteral("Invalid class string"));
    EXPECT_EQ(SysErrorMessage(REGDB_E_CLASSNOTREG), QStringLiteral("Class not registered"));
    // A code without a known text is shown as eight hexadecimal digits.
    EXPECT_EQ(SysErrorMessage(HRESULT(0x80041234u)), QStringLiteral("Unknown error 0x80041234"));
    EXPECT_THROW(OleCheck(E_FAIL), EOleSysError);
    // S_FALSE is 1, not negative, and so passes as success.
    EXPECT_NO_THROW(OleCheck(S_FALSE));
}
