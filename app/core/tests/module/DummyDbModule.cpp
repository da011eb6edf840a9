// A database module that says it is a server module: it creates and opens nothing and
// only records what it was asked.

#include "app/core/tests/module/DummyModules.h"
#include "model/OrvelaIntf.h"
#include "platform/com/ComObject.h"
#include "platform/com/ModuleLoader.h"

namespace {

// Stands in for a server database module and logs most of what the host asks into a list shared by
// the whole library. The answers are empty ones, a null pointer or WordFalse, so the host has to
// cope with a module that delivers nothing. GetDbModule makes a new object for each call, but
// GetDummyCalls returns the log of them all.
QStringList& Calls()
{
    static QStringList calls;
    return calls;
}

class TDummyServerModule : public TComObject<IOrvelaDbModule> {
public:
    WordBool IsServerModule() override { return WordTrue; }
    void CreateAlbum(const QString& FileName, IOrvelaClient*) override { Calls() << QStringLiteral("CreateAlbum ") + FileName; }
    void CreateAlbumWithIdentifier(const QString& FileName, const QString&, IOrvelaClient*) override
    {
        Calls() << QStringLiteral("CreateAlbumWithIdentifier ") + FileName;
    }
    ComPtr<IOrvelaDatabase> OpenAlbum(const QString&, WordBool, int, IOrvelaUndo*, IOrvelaClient*,
                                      QString& ErrorText) override
    {
        // Leaves no log entry; the host gets neither an album nor an error text.
        ErrorText.clear();
        return nullptr;
    }
    WordBool FindServer(const QString& DescriptorFile, ComPtr<IOrvelaServer>& Server) override
    {
        Calls() << QStringLiteral("FindServer ") + DescriptorFile;
        // Clears whatever pointer the caller passed in, so that it agrees with the negative
        // answer.
        Server.Reset();
        return WordFalse;
    }
    ComPtr<IOrvelaServer> ConnectServer(const QString&, const QString& UserName, const QString&,
                                        IOrvelaClient*) override
    {
        Calls() << QStringLiteral("ConnectServer ") + UserName;
        return nullptr;
    }
    void DisconnectServer(IOrvelaServer*, IOrvelaClient*) override { Calls() << QStringLiteral("DisconnectServer"); }
    ComPtr<IOrvelaDatabase> OpenServerAlbum(IOrvelaServer*, int, WordBool, IOrvelaUndo*, IOrvelaClient*,
                                            QString& ErrorText) override
    {
        ErrorText.clear();
        return nullptr;
    }
};

} // namespace

FOTARIUM_EXPORT void GetDbModule(IOrvelaDbModule** Module)
{
    ComPtr<IOrvelaDbModule> module(new TDummyServerModule());
    *Module = module.Detach();
}

FOTARIUM_EXPORT void GetDummyCalls(QStringList* Out)
{
    *Out = Calls();
}
