#pragma once
// The local album of the album benchmarks: a settings registry, home and album folder of
// their own, the local album module registered and the dialogs scripted. A benchmark fills
// the new album's database first, then opens the album.

#include "app/core/DBServer.h"
#include "app/core/OrvelaGlobals.h"
#include "app/maps/categorytree/tests/LocalAlbumModule.h"
#include "app/model/DialogService.h"
#include "platform/sql/SqlDatabase.h"

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

// The benchmark program's application object, offscreen where no platform is set.
inline QApplication& BenchApplication(const char* Program)
{
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(Program), nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

struct TLocalBenchAlbum {
    QTemporaryDir registry;
    QTemporaryDir home;
    QTemporaryDir dir;
    TScriptedDialogService dialogs;
    std::unique_ptr<TScopedDialogService> installed;
    QString file;
    ComPtr<IOrvelaDatabase> album;

    // Creates the album FileName in its folder; Program names the application object.
    TLocalBenchAlbum(const char* Program, const QString& FileName)
    {
        BenchApplication(Program);
        qputenv("FOTARIUM_REGISTRY_DIR", registry.path().toLocal8Bit());
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
        cattest::RegisterLocalAlbumModule(QStringLiteral(BENCH_LOCAL_MODULE));
        installed = std::make_unique<TScopedDialogService>(&dialogs);
        file = dir.filePath(FileName);
        GetDBServer()->CreateAlbum(0, file, GetClient().Get());
    }

    // The database file of the new album, to be filled before Open().
    QString DatabaseFile() const
    {
        const QFileInfo info(file);
        return info.absolutePath() + u'/' + info.completeBaseName() +
               QStringLiteral("-Fotoalbum-Dateien/Datenbank/Album.db");
    }
    std::unique_ptr<platform::sql::Database> OpenDatabase() const
    {
        return platform::sql::Database::Open(DatabaseFile(), {});
    }

    void Open()
    {
        QString message;
        album = GetDBServer()->OpenAlbum(file, false, 0, GetUndo().Get(), GetClient().Get(), message);
    }
};
