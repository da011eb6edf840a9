#pragma once
// Local albums for the tests of the category trees and their users: a registry and home of
// the test's own with the local module registered, albums in a temporary folder, helpers
// that add categories, and the album wrapper that counts the collections asked of it.

#include "app/core/DBServer.h"
#include "app/core/OrvelaGlobals.h"
#include "model/DialogService.h"
#include "model/widgets/tests/CountingAlbum.h"
#include "model/widgets/tests/LocalAlbumModule.h"
#include "platform/com/ComObject.h"
#include "platform/testing/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace cattest {

class TAlbums {
public:
    explicit TAlbums(const char* ModuleFile)
    {
        EXPECT_TRUE(RegisterLocalAlbumModule(QString::fromUtf8(ModuleFile)));
        FreeGlobals();
    }
    ~TAlbums() { FreeGlobals(); }
    TAlbums(const TAlbums&) = delete;
    TAlbums& operator=(const TAlbums&) = delete;

    ComPtr<IOrvelaDatabase> New(const QString& Name, bool ReadOnly = false)
    {
        const QString file = dir.filePath(Name);
        GetDBServer()->CreateAlbum(0, file, GetClient().Get());
        QString message;
        ComPtr<IOrvelaDatabase> db =
            GetDBServer()->OpenAlbum(file, ReadOnly, 0, GetUndo().Get(), GetClient().Get(), message);
        EXPECT_TRUE(db) << qPrintable(message);
        opened.push_back(db);
        return db;
    }
    void CloseAll()
    {
        for (ComPtr<IOrvelaDatabase>& db : opened)
            if (db)
                GetDBServer()->CloseAlbum(db.Get());
        opened.clear();
    }

    testsupport::ScopedRegistryDir registry;
    testsupport::ScopedHomeDir home;
    TScriptedDialogService dialogs;
    TScopedDialogService installed{&dialogs};
    QTemporaryDir dir;
    std::vector<ComPtr<IOrvelaDatabase>> opened;
};

// Adds a named category under Parent (none: at the top).
template <class TColl, class TObj>
ComPtr<TObj> AddCategory(ComPtr<TColl> Collection, const QString& Name, TObj* Parent = nullptr,
                         const QString& Description = QString())
{
    ComPtr<TObj> object = Collection->AddNamed(Name);
    if (Parent)
        object->SetParent(Parent);
    if (!Description.isEmpty())
        object->SetAttribute(QStringLiteral("Description"), Variant(Description));
    return object;
}
inline ComPtr<IOrvelaTag> AddTheme(IOrvelaDatabase* Db, const QString& Name, IOrvelaTag* Parent = nullptr,
                                   const QString& Description = QString())
{
    return AddCategory<IOrvelaTags, IOrvelaTag>(Db->GetTags(), Name, Parent, Description);
}
inline ComPtr<IOrvelaFolder> AddFolder(IOrvelaDatabase* Db, const QString& Name, IOrvelaFolder* Parent = nullptr)
{
    return AddCategory<IOrvelaFolders, IOrvelaFolder>(Db->GetFolders(), Name, Parent);
}
inline ComPtr<IOrvelaRoute> AddRoute(IOrvelaDatabase* Db, const QString& Name, IOrvelaRoute* Parent = nullptr)
{
    return AddCategory<IOrvelaRoutes, IOrvelaRoute>(Db->GetRoutes(), Name, Parent);
}
inline ComPtr<IOrvelaProject> AddProject(IOrvelaDatabase* Db, const QString& Name, IOrvelaProject* Parent = nullptr)
{
    return AddCategory<IOrvelaProjects, IOrvelaProject>(Db->GetProjects(), Name, Parent);
}

} // namespace cattest
