// A backup module for the main window's tests: it records what the host asks of it, in
// order, and raises from Backup or Restore when the test asks for it.

#include "model/OrvelaModuleIntf.h"
#include "platform/com/ComObject.h"

namespace {

struct TModuleState {
    QStringList Calls;
    bool BackupRaises = false;
};

TModuleState& State()
{
    static TModuleState state;
    return state;
}

QString AlbumText(IOrvelaDatabase* Database)
{
    return Database ? Database->GetFileName().section(u'/', -1) : QStringLiteral("nil");
}

class TRecordingBackupModule : public TComObject<IOrvelaBackupModule> {
public:
    void Initialize(TWindowHandle AppHandle, IOrvelaClient* Client, const QString&, TOrvelaImageLists& ImageLists,
                    uint8_t, int, const QString&) override
    {
        State().Calls << QStringLiteral("Initialize window %1 client %2 lists %3")
                             .arg(AppHandle != 0)
                             .arg(Client != nullptr)
                             .arg(ImageLists[0] != nullptr && ImageLists[5] != nullptr);
    }
    void Finalize() override { State().Calls << QStringLiteral("Finalize"); }
    WordBool Backup(IOrvelaDatabase* Database) override
    {
        State().Calls << QStringLiteral("Backup %1").arg(AlbumText(Database));
        if (State().BackupRaises)
            throw Exception(QStringLiteral("The backup failed."));
        return WordTrue;
    }
    WordBool Restore(ComPtr<IOrvelaDatabase>& Database) override
    {
        State().Calls << QStringLiteral("Restore %1").arg(AlbumText(Database.Get()));
        return WordTrue;
    }
};

} // namespace

FOTARIUM_EXPORT void GetBackupModule(IOrvelaBackupModule** Module)
{
    ComPtr<IOrvelaBackupModule> module(new TRecordingBackupModule());
    *Module = module.Detach();
}

// The calls so far; the log is emptied.
FOTARIUM_EXPORT void TakeBackupCalls(QStringList* Calls)
{
    *Calls = State().Calls;
    State().Calls.clear();
}

FOTARIUM_EXPORT void SetBackupRaises(bool Raises)
{
    State().BackupRaises = Raises;
}
