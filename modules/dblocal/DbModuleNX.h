#pragma once
// The module object of the local album store, and the entry its library exports.

#include "model/OrvelaIntf.h"
#include "platform/com/ComObject.h"

class TDbModule : public TComObject<IOrvelaDbModule> {
public:
    WordBool IsServerModule() override { return WordFalse; }
    void CreateAlbum(const QString& FileName, IOrvelaClient* Client) override;
    void CreateAlbumWithIdentifier(const QString& FileName, const QString& Identifier, IOrvelaClient* Client) override;
    ComPtr<IOrvelaDatabase> OpenAlbum(const QString& FileName, WordBool ReadOnly, int BackupCount, IOrvelaUndo* Undo,
                                      IOrvelaClient* Client, QString& ErrorText) override;
    WordBool FindServer(const QString& DescriptorFile, ComPtr<IOrvelaServer>& Server) override;
    ComPtr<IOrvelaServer> ConnectServer(const QString&, const QString&, const QString&, IOrvelaClient*) override
    {
        return nullptr;
    }
    void DisconnectServer(IOrvelaServer*, IOrvelaClient*) override {} // it connects to no server
    ComPtr<IOrvelaDatabase> OpenServerAlbum(IOrvelaServer*, int, WordBool, IOrvelaUndo*, IOrvelaClient*,
                                            QString& ErrorText) override
    {
        ErrorText.clear();
        return nullptr;
    }
};

// The library's export "GetDbModule": puts a new module object, with one reference the
// caller takes over, into *Module.
using TGetDbModule = void (*)(IOrvelaDbModule** Module);
