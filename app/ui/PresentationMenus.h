#pragma once
// The menus of the album window that are built at run time: one submenu per presentation
// module in the "Presentation" menu and in the tool bar's "Export..." menu, one entry per
// module in the strip's "Edit item" menu, and one entry per saved presentation in both
// "Select" menus. Entries carry their tag in the property "Tag" (see TagOf).

#include "app/ui/AlbumCheckMarks.h"
#include "app/ui/AlbumPresentations.h"

#include <QIcon>
#include <QKeySequence>

#include <functional>

class QAction;
class QMenu;

// The tag of a menu entry, 0 when it has none.
int TagOf(const QAction* Action);
void SetTagOf(QAction* Action, int Tag);
// A module's short cut: the key code in the low byte, 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt.
QKeySequence ModuleShortCut(uint16_t ShortCut);

extern const char* const SModuleEdit;     // "Edit..."
extern const char* const SModuleEditItem; // "Edit item..."
extern const char* const SModuleExport;   // "Export..."

struct TPresentationMenuSet {
    QMenu* Presentation = nullptr; // miPresentation: its fixed items end with "[Module]"
    QMenu* ModulePopup = nullptr;  // mnupPresModule: "&Preview" and "[Module]"
    QMenu* EditItem = nullptr;     // mipPresEditItem
    QMenu* Select = nullptr;       // miPresSelect: "New presentation" and a separator
    QMenu* Select2 = nullptr;      // miPresSelect2
};

class TPresentationMenus {
public:
    explicit TPresentationMenus(const TPresentationMenuSet& Menus) : menus_(Menus) {}

    void BuildModuleMenus(IPresentationModules& Modules);
    void BuildPresentationMenus(IOrvelaDatabase* Album);
    // The module and command an entry stands for: the entry's own tag in "Edit item",
    // else its parent's tag and its own.
    void ModuleClick(QAction* Sender);
    // Applies the rules' states that name built entries: every "Edit item..." entry and the
    // presentation entries of both "Select" menus by their index.
    void ApplyState(const QString& Name, const TCommandState& State);
    // The captions of the presentation entries of "Select".
    QStringList PresentationEntries() const;

    std::function<void(int Module, int Command)> OnModuleCommand;
    // None: the default entry ("New presentation").
    std::function<void(const QString* Name)> OnSelect;
    // The icon of a module's image index; none by default.
    std::function<QIcon(int Index)> Icon;

private:
    QMenu* NewModuleMenu(QMenu* Parent, IOrvelaOutputModule* Module, int Number);
    void CopyModuleMenu(QMenu* Source, QMenu* Parent);
    QAction* AddEntry(QMenu* Menu, const QString& Caption, int Tag, bool Shown);

    TPresentationMenuSet menus_;
};
