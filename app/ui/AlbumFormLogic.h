#pragma once
// The album window's logic without widgets: the shared state and one unit per part of the
// window's work, each in a file of its own and each reaching the others through this
// object. The form (TAlbumForm) owns one and is its view (IAlbumFormView); tests drive it
// with a view of their own.
//
// A part of the window that is added later brings its unit (a class taking this object)
// and one member here.

#include "app/ui/AlbumFormState.h"
#include "app/ui/AlbumLifecycle.h"
#include "app/ui/AlbumViews.h"
#include "app/ui/CategoryFilter.h"
#include "app/ui/CategoryTrees.h"
#include "app/ui/PictureList.h"
#include "app/ui/AlbumPanels.h"
#include "app/ui/AlbumPresentations.h"
#include "app/ui/PictureLoading.h"
#include "app/ui/PictureViewEvents.h"
#include "app/ui/PropertiesPanel.h"
#include "app/ui/TreeSearch.h"

class TAlbumFormLogic {
public:
    TAlbumFormLogic(IAlbumFormView& View, ComPtr<IObjectLoader> Loader);
    ~TAlbumFormLogic();
    TAlbumFormLogic(const TAlbumFormLogic&) = delete;
    TAlbumFormLogic& operator=(const TAlbumFormLogic&) = delete;

    IAlbumFormView& View;
    TAlbumFormState State;
    TAlbumLifecycle Lifecycle;
    TAlbumPictureLoading Loading;
    TAlbumPictureList PictureList;
    TAlbumCategoryFilter CategoryFilter;
    TAlbumCategoryTrees CategoryTrees;
    TAlbumPropertiesPanel Properties;
    TAlbumTreeSearch TreeSearch;
    TAlbumPictureViewEvents PictureEvents;
    TAlbumPanels Panels;
    TAlbumPresentations Presentations;

    // The commands of other parts of the window that events start: the view's own, unless
    // a test installs others (none: the view's again).
    IAlbumPictureCommands& Commands() { return commands_ ? *commands_ : View.WindowCommands(); }
    void SetCommands(IAlbumPictureCommands* Commands) { commands_ = Commands; }

    // What the first showing runs of the full refresh: the trees, the picture list and the
    // current picture, with the category selected before (none: "All pictures").
    void RefreshAll();
    // The properties panel: saving its values for the selected pictures and filling it from
    // them. A test that only counts the calls sets the hooks, which then stand for the panel.
    std::function<void(bool OnlyModified)> OnSavePropertiesPanel;
    std::function<void()> OnUpdatePropertiesPanel;
    // The listed pictures changed: Reloaded after a reload of the list, else a narrowing
    // by the time line. The map follows them.
    std::function<void(bool Reloaded)> OnPictureListChanged;
    void SavePropertiesPanel(bool OnlyModified)
    {
        if (OnSavePropertiesPanel)
            OnSavePropertiesPanel(OnlyModified);
        else
            Properties.SavePropertiesPanel(OnlyModified);
    }
    void UpdatePropertiesPanel()
    {
        if (OnUpdatePropertiesPanel)
            OnUpdatePropertiesPanel();
        else
            Properties.UpdatePropertiesPanel();
    }

private:
    IAlbumPictureCommands* commands_ = nullptr;
};
