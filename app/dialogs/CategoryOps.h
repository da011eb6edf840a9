#pragma once
// Creating, renaming and deleting the album's categories from the category pages of the
// assistant and the organise dialog. Each acts on the album at once; Cancel of the dialog
// does not take it back.

#include "model/OrvelaIntf.h"

#include <QString>

// Category kinds as the category trees carry them.
enum : uint8_t { ckFolder = 0, ckTheme = 1, ckRoute = 2, ckProject = 3 };

// Calls Do with the album's top-level collection of the kind.
template <class F>
void WithCategoryCollection(IOrvelaDatabase* Database, uint8_t Kind, F&& Do)
{
    switch (Kind) {
    case ckFolder: Do(Database->GetFolders()); break;
    case ckTheme: Do(Database->GetTags()); break;
    case ckRoute: Do(Database->GetRoutes()); break;
    case ckProject: Do(Database->GetProjects()); break;
    default: break;
    }
}

// The category of the collection's kind with the id (none when it is gone).
template <class TCollection>
auto FetchCategoryById(ComPtr<TCollection> Collection, int32_t Id)
{
    ComPtr<IOrvelaFilter> filter = Collection->GetFilter();
    filter->Clear();
    filter->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    return Collection->First();
}

// "New theme", "New folder", ...
QString NewCategoryName(uint8_t Kind);

struct TNewCategory {
    int32_t Id = 0; // 0 when nothing was created
    QString Name;   // as the album stored it
};
// A new category with the default name under the category ParentId (at the top level for 0
// or a parent that is gone); the album makes the name unique among its siblings.
TNewCategory CreateCategory(IOrvelaDatabase* Database, uint8_t Kind, int32_t ParentId);
// Stores the name and answers what the album kept (empty when the category is gone).
QString RenameCategory(IOrvelaDatabase* Database, uint8_t Kind, int32_t Id, const QString& NewName);
// Asks the user and deletes the category with everything below it; true when deleted.
bool AskDeleteCategory(IOrvelaDatabase* Database, uint8_t Kind, int32_t Id);
