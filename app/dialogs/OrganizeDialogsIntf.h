#pragma once
// The dialogs that the album window's organize, removing and assigning commands ask: the
// delete choice, "Organize pictures", the properties of a category or an offline medium,
// the rights and "Select category". The program installs its own dialogs here; tests
// install recording doubles.

#include "controls/views/CategoryNodes.h"
#include "model/OrvelaIntf.h"

#include <cstdint>
#include <memory>
#include <set>

class QWidget;

// The removal modes a delete dialog may offer, as a set of mode numbers (bit = mode).
using TRemovalModes = uint8_t;
inline constexpr TRemovalModes RemovalMode(int Mode)
{
    return TRemovalModes(1u << Mode);
}

// What "Organize pictures" is filled with and answers.
struct TOrganizeAssignment {
    uint8_t Page = 1;           // 0 folder, 1 theme, 2 route, 3 project
    std::set<int> ThemesAll;    // carried by every picture (checked)
    std::set<int> ThemesSome;   // carried by some (undecided)
    int FolderId = 0, RouteId = 0, ProjectId = 0; // shared by every picture, else 0
    std::set<int> FoldersSome, RoutesSome, ProjectsSome;
    bool FolderChanged = false, RouteChanged = false, ProjectChanged = false;
    bool CategoriesCreated = false;
};

class IOrganizeDialogs {
public:
    virtual ~IOrganizeDialogs() = default;
    // "Delete pictures": Mode is proposed and receives the choice; false when cancelled.
    virtual bool DeletePictures(uint8_t NodeType, uint8_t Kind, TRemovalModes Allowed, uint8_t& Mode) = 0;
    // "Organize pictures"; true on OK. CategoriesCreated is answered on Cancel too.
    virtual bool OrganizePictures(QWidget* Owner, IOrvelaDatabase* Album, TOrganizeAssignment& State) = 0;
    // "Properties" of a category (NodeType 2, Kind its kind) or an offline medium (NodeType
    // 7); the dialog writes the object itself. True on OK.
    virtual bool CategoryProperties(QWidget* Owner, IOrvelaDatabase* Album, uint8_t NodeType, uint8_t Kind,
                                    IUnknown* Object) = 0;
    // "Manage rights" of a rights collection (folders: also the picture rights).
    virtual void EditRights(QWidget* Owner, IOrvelaDatabase* Album, IOrvelaTrustees* Rights,
                            IOrvelaTrustees* PictureRights) = 0;
    // "Select category", single selection preset with Current; true with the chosen node.
    virtual bool SelectCategory(QWidget* Owner, IOrvelaDatabase* Album, const TCategoryNodeData& Current,
                                TCategoryNodeData& Chosen) = 0;
};

// The installed dialogs; the program's own until another is installed.
IOrganizeDialogs& GetOrganizeDialogs();
// Installs dialogs (none: the program's own again) and answers the previous ones; the
// caller keeps ownership.
IOrganizeDialogs* SetOrganizeDialogs(IOrganizeDialogs* Dialogs);
