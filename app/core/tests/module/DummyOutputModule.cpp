// A presentation module that records every call of the host and offers all three
// dialogs; Configure fails on a presentation named "fail", as a module error would.

#include "app/core/tests/module/DummyModules.h"
#include "model/OrvelaLists.h"
#include "model/OrvelaModuleIntf.h"
#include "platform/com/ComObject.h"

namespace {

// Acts as an output module and logs the host's calls in order, across the module and the runners
// it makes. GetOutputModule hands out the module, Initialize gives it the client that its guarded
// dialogs use, and Finalize drops that client. Execute returns a runner whose Run adds to the same
// list, so a test can see in GetDummyCalls whether preparing and running came in the right order.
QStringList& Calls()
{
    static QStringList calls;
    return calls;
}

class TDummyRunner : public TComObject<IOrvelaOutputRunner> {
public:
    WordBool Run() override
    {
        Calls() << QStringLiteral("Run");
        return WordTrue;
    }
};

class TDummyOutputModule : public TComObject<IOrvelaOutputModule> {
public:
    QString GetCaption() override { return QStringLiteral("Dummy"); }
    QString GetHint() override { return QStringLiteral("Dummy output"); }
    uint16_t GetShortCut() override { return 0; }
    int GetImageIndex() override { return 3; }
    int GetSortOrder() override { return 500; }
    int GetModuleId() override { return 99; }
    // Extended commands are not among the flags, which agrees with the null list that
    // GetExtendedCommands returns.
    int GetCapabilities() override { return ocapConfigure | ocapConfigureItem | ocapExecute; }
    ComPtr<IOrvelaStringList> GetExtendedCommands() override { return nullptr; }
    void Initialize(TWindowHandle AppHandle, IOrvelaClient* Client, const QString& HelpFile) override
    {
        client_ = Client;
        // Notes whether a client was passed, not its address, so that a test can compare the line
        // with a fixed text.
        Calls() << QStringLiteral("Initialize %1 %2 %3").arg(AppHandle).arg(Client ? "client" : "nil", HelpFile);
    }
    void Finalize() override
    {
        Calls() << QStringLiteral("Finalize");
        client_.Reset();
    }
    void SetSkin(uint8_t SkinKind, int SkinIndex, const QString& SkinFile) override
    {
        Calls() << QStringLiteral("SetSkin %1 %2 %3").arg(SkinKind).arg(SkinIndex).arg(SkinFile);
    }
    void SetImageLists(TOrvelaImageLists&) override { Calls() << QStringLiteral("SetImageLists"); }
    void SetPrinter(TPrinter*) override { Calls() << QStringLiteral("SetPrinter"); }
    WordBool Configure(TWindowHandle, IOrvelaOutputCallback*, IOrvelaDatabase*, IUnknown*, IUnknown*, IUnknown*, int,
                       IObjectLoader*, uint16_t, uint16_t, IOrvelaComposition* Composition) override
    {
        return GuardedModuleCall(client_.Get(), WordFalse, [&] {
            Calls() << QStringLiteral("Configure");
            // The call is already logged here, so a failed Configure leaves its entry as well. The
            // exception is thrown inside the guard, as it would be by a real dialog.
            if (!Composition)
                throw Exception(QStringLiteral("No presentation."));
            return WordTrue;
        });
    }
    WordBool ConfigureItem(TWindowHandle, IOrvelaOutputCallback* Callback, IOrvelaDatabase*, IUnknown*, IUnknown*,
                           IUnknown*, int, IObjectLoader*, uint16_t, uint16_t, IOrvelaComposition*,
                           IOrvelaCompositionItem*) override
    {
        return GuardedModuleCall(client_.Get(), WordFalse, [&] {
            // Calls back into the host and logs what it answers for item 5, which shows that the
            // callback works across the library boundary. The -2 marks a call without a callback.
            Calls() << QStringLiteral("ConfigureItem %1").arg(Callback ? Callback->SetCurrentItem(5) : -2);
            return WordTrue;
        });
    }
    ComPtr<IOrvelaOutputRunner> Execute(TWindowHandle, IOrvelaOutputCallback*, IOrvelaDatabase*, IUnknown*,
                                        IUnknown*, IUnknown*, int, IObjectLoader*, uint16_t, uint16_t,
                                        IOrvelaComposition*) override
    {
        Calls() << QStringLiteral("Execute");
        // A new runner for each call; nothing is run until the host calls Run on it.
        return ComPtr<IOrvelaOutputRunner>(new TDummyRunner());
    }
    WordBool ExtendedExecute(int CommandIndex, TWindowHandle, IOrvelaOutputCallback*, IOrvelaDatabase*, IUnknown*,
                             IUnknown*, IUnknown*, int, IObjectLoader*, uint16_t, uint16_t, IOrvelaComposition*,
                             IOrvelaCompositionItem*) override
    {
        Calls() << QStringLiteral("ExtendedExecute %1").arg(CommandIndex);
        return WordFalse;
    }

private:
    ComPtr<IOrvelaClient> client_;
};

} // namespace

// One entry object per library, made by the first call.
FOTARIUM_EXPORT void GetOutputModule(IOrvelaOutputModule** Module)
{
    static ComPtr<IOrvelaOutputModule> entry(new TDummyOutputModule());
    // The second reference goes to the caller through Detach, while entry holds the module for
    // later calls.
    ComPtr<IOrvelaOutputModule> copy = entry;
    *Module = copy.Detach();
}

FOTARIUM_EXPORT void GetDummyCalls(QStringList* Out)
{
    *Out = Calls();
}
