#pragma once
// The local album of the album benchmarks: a settings registry, home and album folder of
// their own, the local album module registered and the dialogs scripted. A benchmark fills
// the new album's database first, then opens the album.

#include "BenchApplication.h"
#include "app/core/DBServer.h"
#include "app/core/OrvelaGlobals.h"
#include "model/DialogService.h"
#include "model/widgets/tests/LocalAlbumModule.h"
#include "platform/sql/SqlDatabase.h"
#include "platform/sql/SqlQuery.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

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

// Adds 5,000 themes four levels deep (5 at the top, 9, 10 and 10 below each) and 2,000
// folders (200 at the top, 9 below each) to an album's database; the ids of the deepest
// themes go to Leaves where given. The count of themes.
inline int AddThemesAndFolders(platform::sql::Database& Db, std::vector<int>* Leaves = nullptr)
{
    namespace sql = platform::sql;
    auto inserter = [&](const char* Table) {
        auto q = std::make_unique<sql::Query>(Db, QStringLiteral("INSERT INTO %1 (UUID, Parent, Name, Description) "
                                                                 "VALUES (:uuid, :parent, :name, '')")
                                                      .arg(QLatin1String(Table)));
        q->Prepare();
        return q;
    };
    auto add = [&](sql::Query& Q, qlonglong Parent, const QString& Name) {
        Q.Bind(QStringLiteral("uuid"), Guid::Create().ToString());
        Q.Bind(QStringLiteral("parent"), Parent ? sql::Value(Parent) : sql::Value());
        Q.Bind(QStringLiteral("name"), Name);
        Q.ExecSQL();
        return Db.LastInsertRowId();
    };
    int themes = 0;
    auto tags = inserter("Tags");
    const int widths[] = {5, 9, 10, 10};
    std::function<void(qlonglong, int)> level = [&](qlonglong Parent, int Depth) {
        for (int i = 0; i < widths[Depth]; ++i) {
            const qlonglong id = add(*tags, Parent, QStringLiteral("Thema %1.%2").arg(Depth).arg(i));
            ++themes;
            if (Depth + 1 < 4)
                level(id, Depth + 1);
            else if (Leaves)
                Leaves->push_back(int(id));
        }
    };
    level(0, 0);
    auto folders = inserter("Folders");
    for (int i = 0; i < 200; ++i) {
        const qlonglong id = add(*folders, 0, QStringLiteral("Ordner %1").arg(i, 3, 10, QLatin1Char('0')));
        for (int j = 0; j < 9; ++j)
            add(*folders, id, QStringLiteral("Teil %1").arg(j));
    }
    return themes;
}
