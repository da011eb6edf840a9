/*
 * Declares the object through which the host reaches server albums: ConnectServer first, then
 * OpenServerAlbum with the server it returned, and DisconnectServer at the end. The calls for
 * local album files belong to the shared module interface and have no effect here.
 */
#pragma once
// The server album module's entry object: a new one for every GetDbModule, all sharing the
// module's server list.

#include "model/OrvelaIntf.h"
#include "platform/com/ComObject.h"

namespace orvelasrv {

// Has no fields, so a server connected through one object can be used or disconnected through
// another.
class TDbModule : public TComObject<IOrvelaDbModule> {
public:
    WordBool IsServerModule() override;
    void CreateAlbum(const QString& FileName, IOrvelaClient* Client) override;
    void CreateAlbumWithIdentifier(const QString& FileName, const QString& Identifier, IOrvelaClient* Client) override;
    ComPtr<IOrvelaDatabase> OpenAlbum(const QString& FileName, WordBool ReadOnly, int BackupCount, IOrvelaUndo* Undo,
                                      IOrvelaClient* Client, QString& ErrorText) override;
    WordBool FindServer(const QString& DescriptorFile, ComPtr<IOrvelaServer>& Server) override;
    ComPtr<IOrvelaServer> ConnectServer(const QString& DescriptorFile, const QString& UserName, const QString& Password,
                                        IOrvelaClient* Client) override;
    void DisconnectServer(IOrvelaServer* Server, IOrvelaClient* Client) override;
    ComPtr<IOrvelaDatabase> OpenServerAlbum(IOrvelaServer* Server, int AlbumId, WordBool ReadOnly, IOrvelaUndo* Undo,
                                            IOrvelaClient* Client, QString& ErrorText) override;
};

} // namespace orvelasrv
