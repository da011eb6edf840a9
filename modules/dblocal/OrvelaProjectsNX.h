#pragma once
// The project tree of a local album: the category pattern, plus the option SAMEBOUNDING
// and the project's ordered list of album maps (table Project_Maps), which is written
// whenever the list changes. Deleting a project deletes the maps it lists.

#include "modules/dblocal/OrvelaFoldersNX.h"

class TOrvelaProjectsNX;
class TOrvelaProjectNX;

class TOrvelaProjectsNX : public TCategoriesNX<IOrvelaProjects, IOrvelaProject, TOrvelaProjectsNX, TOrvelaProjectNX> {
protected:
    ~TOrvelaProjectsNX() override = default;
};

class TOrvelaProjectNX : public TCategoryNX<IOrvelaProjects, IOrvelaProject, TOrvelaProjectsNX, TOrvelaProjectNX> {
public:
    static ComPtr<IOrvelaProject> Make(TOrvelaDatabaseNX* Album, const TNXField& field);
    static const TCategoryKind& Kind();

    Variant GetOption(const QString& Name) override;
    void SetOption(const QString& Name, const Variant& Value) override;
    ComPtr<IOrvelaIntList> GetMapIds() override;

    void MapIdsChanging();
    void MapIdsChanged();

protected:
    using TCategoryNX::TCategoryNX;
    ~TOrvelaProjectNX() override;
    void LoadExtra(const TNXField& field) override;
    void DeleteBeforeChildren() override;

private:
    static std::span<const TNXColumn<TOrvelaProjectNX>> ExtraColumns();

    Variant sameBounding_;
    ComPtr<TOrvelaIntList> mapIds_;
};
