#pragma once
// The album database modules registered in the registry, and the albums open in this
// process. Every window that shows an album opens it here and closes it once; albums are
// shared by their key, which for a local album is its real path.

#include "model/OrvelaIntf.h"
#include "platform/com/ModuleLoader.h"

#include <map>
#include <memory>
#include <vector>

// Registry key of the modules, under HKEY_LOCAL_MACHINE.
extern const QString SDatabasesKey; // "\SOFTWARE\Brevan\Fotarium\Databases"

// One loaded database module; owns its library.
class TDBModule {
public:
    TDBModule() = default;
    ~TDBModule();
    TDBModule(const TDBModule&) = delete;
    TDBModule& operator=(const TDBModule&) = delete;

    QString Name;
    QString Filter;
    QString TypeKey;
    bool CanCreate = true;
    int Priority = 0;
    ComPtr<IOrvelaDbModule> Module;
    TModuleLibrary Library;
};

// One open album shared by the windows showing it.
class TOpenedDB {
public:
    explicit TOpenedDB(ComPtr<IOrvelaDatabase> Database) : Database(std::move(Database)) {}
    ComPtr<IOrvelaDatabase> Database;
    int OpenCount = 1;
};

class TDBServer {
public:
    // Loads the modules; fails when the modules' key cannot be opened.
    TDBServer();
    ~TDBServer();
    TDBServer(const TDBServer&) = delete;
    TDBServer& operator=(const TDBServer&) = delete;

    // (Re)reads the registry and loads every module; a module that fails to load is
    // reported to the user and left out.
    void LoadModules();

    // File-dialog filter of the modules in module order; for creating only those that can.
    QString GetFileFilter(bool ForCreate) const;
    bool IsAlbumFile(const QString& Extension) const;
    // Creates an album with the Index-th module that can create (in module order).
    void CreateAlbum(int Index, const QString& FileName, IOrvelaClient* Client);
    // Opens the album of FileName, or shares it when it is open already.
    ComPtr<IOrvelaDatabase> OpenAlbum(const QString& FileName, bool ReadOnly, int BackupCount, IOrvelaUndo* Undo,
                                      IOrvelaClient* Client, QString& ErrorText);
    // Gives up one use of the album; the last use closes it.
    void CloseAlbum(IOrvelaDatabase* Database);

    int ModuleCount() const { return int(modules_.size()); }
    const TDBModule& Module(int Index) const { return *modules_.at(size_t(Index)); }
    int OpenedCount() const { return int(opened_.size()); }

    // The key an album file is shared under: its real path, case kept.
    static QString AlbumKey(const QString& FileName);

private:
    void AddModule(std::unique_ptr<TDBModule> Module);
    const TDBModule* FindModule(const QString& TypeKey) const;

    std::vector<std::unique_ptr<TDBModule>> modules_; // highest priority first
    std::map<QString, std::unique_ptr<TOpenedDB>> opened_;
};
