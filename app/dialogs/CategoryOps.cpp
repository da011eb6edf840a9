/*
 * Creates, renames and deletes album categories of the four kinds with one piece of code per
 * action. Each action passes a generic lambda to WithCategoryCollection, which calls it with the
 * collection of the kind, and finds its category by id. A null database, an unknown kind or a
 * category that is gone ends in the empty result, not in an error.
 */
#include "app/dialogs/CategoryOps.h"

#include "model/DialogService.h"

namespace {

const char* KindWord(uint8_t Kind)
{
    switch (Kind) {
    case ckFolder: return "folder";
    case ckTheme: return "theme";
    case ckRoute: return "route";
    default: return "project";
    }
}

} // namespace

QString NewCategoryName(uint8_t Kind)
{
    switch (Kind) {
    case ckFolder: return QStringLiteral("New folder");
    case ckTheme: return QStringLiteral("New theme");
    case ckRoute: return QStringLiteral("New route");
    default: return QStringLiteral("New project");
    }
}

TNewCategory CreateCategory(IOrvelaDatabase* Database, uint8_t Kind, int32_t ParentId)
{
    TNewCategory result;
    if (!Database)
        return result;
    WithCategoryCollection(Database, Kind, [&](auto Top) {
        // Starts as the top level and moves to the parent's children only if the parent is found,
        // so a ParentId of 0 or of a vanished category creates at the top.
        auto target = Top;
        if (ParentId > 0)
            if (auto category = FetchCategoryById(Top, ParentId))
                target = category->GetChildren();
        auto created = target->AddNamed(NewCategoryName(Kind));
        result.Id = created->GetId();
        result.Name = created->GetAttribute(QStringLiteral("Name")).AsString();
    });
    return result;
}

QString RenameCategory(IOrvelaDatabase* Database, uint8_t Kind, int32_t Id, const QString& NewName)
{
    QString stored;
    if (!Database)
        return stored;
    WithCategoryCollection(Database, Kind, [&](auto Top) {
        auto category = FetchCategoryById(Top, Id);
        if (!category)
            return;
        category->Lock();
        category->SetAttribute(QStringLiteral("Name"), Variant(NewName));
        stored = category->GetAttribute(QStringLiteral("Name")).AsString();
    });
    return stored;
}

bool AskDeleteCategory(IOrvelaDatabase* Database, uint8_t Kind, int32_t Id)
{
    bool deleted = false;
    if (!Database)
        return deleted;
    WithCategoryCollection(Database, Kind, [&](auto Top) {
        auto category = FetchCategoryById(Top, Id);
        if (!category)
            return;
        category->Lock();
        const QString name = category->GetAttribute(QStringLiteral("Name")).AsString();
        // Both texts go in through one arg call, so a category whose name contains "%2" is shown
        // as it is and not substituted again.
        const QString question = QStringLiteral("Do you want to delete the %1 \"%2\" with everything below it?")
                                     .arg(QLatin1String(KindWord(Kind)), name);
        if (GetDialogService().MessageBox(question, mdtConfirmation, mbYes | mbCancel, 1, 0) != mrYes)
            return;
        // -1 is the COM value for true.
        category->Delete(WordBool(-1));
        deleted = true;
    });
    return deleted;
}
