// A backup module that records every call; a backup of an album without a file fails.

#include "app/core/tests/module/DummyModules.h"
#include "model/OrvelaModuleIntf.h"
#include "platform/com/ComObject.h"

namespace {

// Gives the host a backup module whose calls are collected in one list for the life of the
// library. GetBackupModule hands out the module, and GetDummyCalls copies the list for the test to
// compare. Initialize takes the client that Backup passes to its guard, and Finalize releases it.
QStringList& Calls()
{
    static QStringList calls;
    return calls;
}

class TDummyBackupModule : public TComObject<IOrvelaBackupModule> {
public:
    void Initialize(TWindowHandle AppHandle, IOrvelaClient* Client, const QString& HelpFile, TOrvelaImageLists&,
                    uint8_t SkinKind, int SkinIndex, const QString& SkinFile) override
    {
        client_ = Client;
        Calls() << QStringLiteral("Initialize %1 %2 %3 %4 %5")
                       .arg(AppHandle)
                       .arg(HelpFile)
                       .arg(SkinKind)
                       .arg(SkinIndex)
                       .arg(SkinFile);
    }
    void Finalize() override
    {
        Calls() << QStringLiteral("Finalize");
        client_.Reset();
    }
    WordBool Backup(IOrvelaDatabase* Database) override
    {
        return GuardedModuleCall(client_.Get(), WordFalse, [&] {
            // Logged before the check, so a backup that fails for want of an album is recorded
            // too.
            Calls() << QStringLiteral("Backup");
            if (!Database)
                throw Exception(QStringLiteral("No album opened."));
            return WordTrue;
        });
    }
    WordBool Restore(ComPtr<IOrvelaDatabase>& Database) override
    {
        Calls() << QStringLiteral("Restore %1").arg(Database ? "album" : "nil");
        return ToWordBool(Database != nullptr);
    }

private:
    ComPtr<IOrvelaClient> client_;
};

} // namespace

FOTARIUM_EXPORT void GetBackupModule(IOrvelaBackupModule** Module)
{
    static ComPtr<IOrvelaBackupModule> entry(new TDummyBackupModule());
    // The copy adds a reference, which Detach passes to the caller; entry keeps its own, so later
    // calls get the same object.
    ComPtr<IOrvelaBackupModule> copy = entry;
    *Module = copy.Detach();
}

FOTARIUM_EXPORT void GetDummyCalls(QStringList* Out)
{
    *Out = Calls();
}
