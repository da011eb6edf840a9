#pragma once
// The logic of the "Import photoalbum" and "Export photoalbum" dialogs: the other album,
// chosen through the album registry, what is copied, and the selection as conversion trees.
// The forms below are thin; the choosers of files, categories and maps can be replaced.

#include "app/import/AlbumTransfer.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

// One chosen category: kind 0 folder, 1 theme, 2 route, 3 project.
struct TChosenCategory {
    uint8_t Kind = 0;
    int Id = 0;
};

class TAlbumTransferDlgLogic {
public:
    explicit TAlbumTransferDlgLogic(bool Import) : Import(Import) {}
    ~TAlbumTransferDlgLogic() = default;

    const bool Import;
    // The album window's album: the target of an import, the source of an export.
    ComPtr<IOrvelaDatabase> Own;
    // The chosen album, held through the album registry.
    ComPtr<IOrvelaDatabase> Other;
    IOrvelaDatabase* Source() const { return Import ? Other.Get() : Own.Get(); }

    enum TChoice { chFull, chSelectedPictures, chSelectedCategories };
    TChoice Choice = chFull;
    bool Pictures = true, Categories = true, Presentations = true, ProjectMaps = true;
    enum TMapsState { msUnchecked, msChecked, msGrayed };
    TMapsState AlbumMaps = msUnchecked;
    bool GrayedAllowed = false;
    uint8_t Elements = 0;
    std::vector<int> SelectedMaps;
    int AvailableMapCount = 0;
    std::vector<TChosenCategory> SelectedCategories;

    // What the form shows.
    bool OkEnabled = false, AlbumMapsEnabled = false, AlbumMapsSelectEnabled = false, SelectionEnabled = false;
    QString AlbumText = QStringLiteral("No album selected");

    // Choosers; the defaults show the program's dialogs.
    // The chosen file and the chosen type (0-based), none when cancelled.
    std::function<std::optional<std::pair<QString, int>>(const QString& Title)> ChooseFile;
    std::function<bool(IOrvelaDatabase* Database, std::vector<TChosenCategory>& Chosen)> ChooseCategories;
    std::function<bool(IOrvelaDatabase* Database, std::vector<int>& Chosen)> ChooseMaps;

    void Activate();
    void UpdateOptions();
    void UpdateControls();
    // btnSource / btnDestination.
    void ChooseAlbum();
    // Opens File as the other album; the refusal and registry errors are reported.
    void TakeAlbum(const QString& File, int FilterIndex);
    void FillAlbumMaps();
    void SelectCategoriesClick();
    void ChoiceClick(TChoice Value);
    // A user's click on the album maps box.
    void AlbumMapsClick();
    void SelectMapsClick();
    // The partial selection; PictureIds: the window's selected pictures (export only).
    void GetSelection(const std::vector<int>* PictureIds, TAlbumTransferSelection& Lists);

private:
    void AddWithAncestors(uint8_t Kind, int Id, std::vector<int>& Set);
    void CollectPicture(int Id, std::vector<int>& Pictures);
};

void ReportTransferError(const QString& Text);
