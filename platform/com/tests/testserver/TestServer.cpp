// The test component library: the calculator as a registered class, one internal class,
// and a plug-in entry function.

#include "platform/com/ComServ.h"
#include "platform/com/tests/testserver/Calculator.h"

namespace {

const TComClassRegistration<TCalculator> calculatorClass({CLSID_Calculator, QStringLiteral("FotariumTest.Calculator"),
                                                          QStringLiteral("Calculator Objekt"),
                                                          TThreadingModel::tmApartment,
                                                          TClassInstancing::ciMultiInstance, LIBID_FotariumTest,
                                                          QStringLiteral("1.0")});
const TComClassRegistration<TCalculator> internalClass({CLSID_InternalThing, QStringLiteral("FotariumTest.Internal"),
                                                        QStringLiteral("Internal Objekt"),
                                                        TThreadingModel::tmApartment, TClassInstancing::ciInternal, GUID_NULL,
                                                        QString()});

} // namespace

FOTARIUM_COM_SERVER_EXPORTS()

// A plug-in entry as the main program's modules export them.
FOTARIUM_MODULE_ENTRY(GetBackupModule, ICalculator, ComPtr<ICalculator>(new TCalculator))
