#pragma once
// The "Read photos" assistant: the sources of one import run and its options, handed to the
// album window's import. TImportAssistantLogic holds the source list, the category choices
// of the four pages, the file and save options and what OK hands back; it asks the user
// only through the dialog service.

#include "app/core/ImportSources.h"
#include "app/dialogs/CategoryOps.h"
#include "model/OrvelaIntf.h"
#include "platform/com/Guid.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

class QMimeData;

// The options of one import run.
struct TNewPictureDefaults {
    uint8_t StorageMode = 0; // 255 as the album prefers, 0 album folder, 1 original place
    Guid SaveFormat;         // the codec's FormatID
    bool Convert = false;    // every picture, not only scanner and clipboard ones
    bool CreateFolders = false;
    int32_t FolderId = 0;
    bool CreateThemes = false;
    std::vector<int32_t> ThemeIds;
    bool CreateRoutes = false;
    int32_t RouteId = 0;
    bool CreateProjects = false;
    int32_t ProjectId = 0;
    uint8_t TitleMode = 0; // 0 file name, 1 custom, 2 none
    QString Title;
    uint8_t DateMode = 0; // 0 EXIF, 1 file date, 2 custom, 3 none
    TDateTime Date = 0;
    QString Description;
    QStringList Keywords;
};


struct TCategoryKey {
    uint8_t Kind = 0;
    uint8_t NodeType = 0; // 1 root, 2 category
    int32_t Id = 0;
    bool operator==(const TCategoryKey&) const = default;
};

// One page's tree: nodes in tree order with their parent, the chosen mark and the check icon.
class TAssignPage {
public:
    struct TNode {
        int Parent = -1;
        QString Caption;
        TCategoryKey Key;
        bool Chosen = false;
        int State = 1; // 1 unchecked, 2 checked (the root has none)
        // False while the node's children have not been read (a server album's trees are
        // read one level at a time, on expansion).
        bool Loaded = true;
        bool Expanded = false;
    };
    explicit TAssignPage(uint8_t Kind) : Kind(Kind) {}
    const uint8_t Kind;
    bool SingleChoice() const { return Kind != ckTheme; }
    std::vector<TNode> Nodes;
    bool CreateStructure = false;

    int AddNode(int Parent, const QString& Caption, int32_t Id);
    // A click on the check icon or Space: unchecked and checked take turns.
    void ToggleState(int Node);
    // "Select item" and "Deselect item" (with Subtree the sub-item entries).
    void SetChosenMark(int Node, bool Value, bool Subtree = false);
    // The popup menu's entries: the chosen mark as above, and the check icons (with the
    // allocation list) made to show the chosen marks, so the tree shows what OK takes.
    void MarkFromMenu(int Node, bool Value, bool Subtree);
    void SetCreateStructure(bool Value);
    // Rows "Root\Parent\Node" of the checked nodes, sorted by text.
    QStringList AllocationList() const;
    std::vector<int32_t> ChosenIds() const;
    int FindNode(const TCategoryKey& Key) const;
    // Removes the node with everything below it.
    void RemoveSubtree(int Node);
    QString Path(int Node) const;
};

class TImportAssistantLogic {
public:
    explicit TImportAssistantLogic(IOrvelaDatabase* Database);
    ~TImportAssistantLogic();

    ComPtr<IOrvelaDatabase> Database;
    std::vector<std::unique_ptr<TImportDataEntry>> Sources; // after OK: the chosen sources
    TNewPictureDefaults Defaults;                             // after OK
    const TCategoryKey* PresetCategory = nullptr;
    bool CategoriesChanged = false;

    // The source list while the dialog is open, with its selection.
    std::vector<std::unique_ptr<TImportDataEntry>> List;
    std::vector<bool> Selected;
    static QString Label(const TImportDataEntry& Entry);
    void AddSource(std::unique_ptr<TImportDataEntry> Entry);
    void DeleteSelected();
    bool OkEnabled() const { return !List.empty(); }
    bool DeleteEnabled() const;

    // Camera items come back from the file dialog as the acquisition layer's item paths; by
    // default they are looked up in the program's camera manager.
    std::function<std::unique_ptr<TImportDataEntry>(const QString& Path)> ResolveCameraItem;
    static bool IsCameraItemPath(const QString& Path);
    // "Files or folders...": the open dialog with the import options.
    void btnPicsFilesClick();
    // "Clipboard": a picture (saved as a .bmp in the dialog's private folder) or file URLs.
    void AddFromClipboard(const QMimeData* Data);
    QString PrivateFolder() const;

    // The pages: Assign (themes), folders, routes and projects; routes only when the album
    // uses them.
    TAssignPage Folders{ckFolder}, Themes{ckTheme}, Routes{ckRoute}, Projects{ckProject};
    // A page is shown when the album uses its categories (the options "UseTags", "UseFolders",
    // "UseRoutes", "UseProjects"); a hidden page is not filled and gives nothing on OK.
    bool RoutesShown = true;
    bool ThemesShown = true, FoldersShown = true, ProjectsShown = true;
    bool Shown(uint8_t Kind) const;
    TAssignPage* Page(uint8_t Kind);
    // Fills a page's tree from the album's category collections: a local album's whole, a
    // server album's top level only (LazyTrees), its deeper levels on expansion.
    void FillPages();
    bool LazyTrees = false;
    // Reads the node's children when they have not been read and marks it expanded; answers
    // the new nodes.
    std::vector<int> ExpandNode(uint8_t Kind, int Node);

    // Creating, renaming and deleting categories: stored in the album at once, kept after
    // Cancel. Selected is the page's selected node (-1 or the root: at the top level).
    int AddCategory(uint8_t Kind, int Selected);
    // The stored name after the album model had its say.
    QString RenameCategory(uint8_t Kind, int Node, const QString& NewName);
    void DeleteCategory(uint8_t Kind, int Node);

    // File options.
    uint8_t TitleMode = 0;
    QString Title;
    uint8_t DateMode = 0;
    QString DateText;
    QString Description;
    QStringList Keywords;
    void TitleEdited(const QString& Text);
    void DateEdited(const QString& Text);
    // Leaving the date field: rewrites it in display form; false (and the error shown) when
    // it is no date.
    bool ValidateDate();
    // Save options.
    uint8_t StorageMode = 255;
    Guid SaveFormat;
    bool Convert = false;

    // OK: false keeps the dialog open with everything as it was.
    bool Commit();
    // Close (OK and Cancel): frees what is still in the list, with the clipboard files, and
    // puts the camera manager's device-change handler back.
    void Close();

    // The (never offered) device menu: each camera's name with " [WIA]", or the one disabled
    // entry "(No devices available)". While the dialog is
    // open the camera manager's device changes call Refill instead of the handler it had.
    QStringList DeviceMenuEntries() const;
    void InstallDeviceHandler(std::function<void()> Refill);

private:
    bool HasRights(int32_t FolderId);
    // A server album's category below the levels read so far: its ancestors are expanded.
    int LocateLazy(uint8_t Kind, int32_t Id);
    std::unique_ptr<QTemporaryDir> private_;
    int clipboardCount_ = 0;
    bool handlerInstalled_ = false;
    std::function<void(TObject*)> previousHandler_;
};
