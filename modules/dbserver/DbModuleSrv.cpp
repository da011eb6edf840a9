/*
 * Connects the host to album servers: a connection is made and entered in the module's server
 * list, and a later request to open an album finds it there again by its interface pointer. Work
 * that needs a server runs inside one guard, which reports a failure through the client. Requests
 * about local album files or a search for an existing server get empty answers.
 */
#include "modules/dbserver/DbModuleSrv.h"

#include "model/OrvelaErrors.h"
#include "modules/dbserver/ServerConnection.h"
#include "modules/dbserver/ServerDatabase.h"
#include "modules/dbserver/ServerList.h"

namespace orvelasrv {

namespace {

const char* const SNoClient = "The server album module needs the host's services for this operation.";
const char* const SNotConnected = "The album server is not connected through this module.";

// A failure is shown once through the client and ends in a silent abort.
template <class Body>
auto Guarded(IOrvelaClient* Client, Body&& B) -> decltype(B())
{
    // This check stands before the try, because without a client there is nobody to show the
    // failure; the exception goes straight to the caller.
    if (!Client)
        throw Exception(QString::fromLatin1(SNoClient));
    try {
        return B();
    } catch (...) {
        // Must not return, since a non-void Body would leave no value to hand back here.
        ShowErrorAndAbort(Client);
    }
}

} // namespace

WordBool TDbModule::IsServerModule() { return WordTrue; }

// Server albums are made through the server's album list.
void TDbModule::CreateAlbum(const QString&, IOrvelaClient*) {}
void TDbModule::CreateAlbumWithIdentifier(const QString&, const QString&, IOrvelaClient*) {}

ComPtr<IOrvelaDatabase> TDbModule::OpenAlbum(const QString&, WordBool, int, IOrvelaUndo*, IOrvelaClient*,
                                             QString& ErrorText)
{
    ErrorText.clear();
    return {};
}

WordBool TDbModule::FindServer(const QString&, ComPtr<IOrvelaServer>& Server)
{
    // Every album gets a connection of its own; the host then asks the user to log in.
    Server.Reset();
    return WordFalse;
}

ComPtr<IOrvelaServer> TDbModule::ConnectServer(const QString& DescriptorFile, const QString& UserName,
                                               const QString& Password, IOrvelaClient* Client)
{
    return Guarded(Client, [&] {
        ComPtr<TOrvelaServerSrv> c(new TOrvelaServerSrv(DescriptorFile, UserName, Password, Client));
        // The same object goes in twice, as the interface the host will hand back and as the
        // connection that GetConnection finds for it.
        ServerList().Add(c.Get(), c.Get());
        return ComPtr<IOrvelaServer>(c.Get());
    });
}

void TDbModule::DisconnectServer(IOrvelaServer* Server, IOrvelaClient* Client)
{
    Guarded(Client, [&] { ServerList().ReleaseServer(Server); });
}

ComPtr<IOrvelaDatabase> TDbModule::OpenServerAlbum(IOrvelaServer* Server, int AlbumId, WordBool ReadOnly,
                                                   IOrvelaUndo* Undo, IOrvelaClient* Client, QString& ErrorText)
{
    // Cleared before the guard, so no old text remains when the call fails; the album's
    // constructor receives the same string by reference.
    ErrorText.clear();
    return Guarded(Client, [&]() -> ComPtr<IOrvelaDatabase> {
        TOrvelaServerSrv* c = ServerList().GetConnection(Server);
        if (!c)
            throw Exception(QString::fromLatin1(SNotConnected));
        return ComPtr<IOrvelaDatabase>(new TOrvelaDatabaseSrv(c, ErrorText, Undo, IsTrue(ReadOnly), AlbumId));
    });
}

} // namespace orvelasrv
