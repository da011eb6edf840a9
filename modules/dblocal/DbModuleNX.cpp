/*
 * Serves the module interface for local albums by passing creation and opening on to
 * TOrvelaDatabaseNX, each run through RunOrvelaOperation with the caller's client.
 */
#include "modules/dblocal/DbModuleNX.h"

#include "model/OrvelaErrors.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"

void TDbModule::CreateAlbum(const QString& FileName, IOrvelaClient* Client)
{
    CreateAlbumWithIdentifier(FileName, Guid::Create().ToString(), Client);
}

void TDbModule::CreateAlbumWithIdentifier(const QString& FileName, const QString& Identifier, IOrvelaClient* Client)
{
    RunOrvelaOperation(Client, [&] { TOrvelaDatabaseNX::CreateLocalAlbum(FileName, Identifier); });
}

ComPtr<IOrvelaDatabase> TDbModule::OpenAlbum(const QString& FileName, WordBool ReadOnly, int BackupCount,
                                             IOrvelaUndo* Undo, IOrvelaClient* Client, QString& ErrorText)
{
    // Cleared before the operation starts, so no text from an earlier call remains if it fails
    // early.
    ErrorText.clear();
    return RunOrvelaOperation(Client, [&]() -> ComPtr<IOrvelaDatabase> {
        return TOrvelaDatabaseNX::OpenLocalAlbum(FileName, QString(), ErrorText, Client, Undo, BackupCount,
                                                 IsTrue(ReadOnly));
    });
}

WordBool TDbModule::FindServer(const QString&, ComPtr<IOrvelaServer>& Server)
{
    // The caller's pointer is reset too, so a server object it held before is not mistaken for a
    // result.
    Server = nullptr;
    return WordFalse;
}
