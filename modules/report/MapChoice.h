#pragma once
// The map a report's map view draws. A view names what it wants: "Automatisch" (a map for
// its area: the project's first map, else the best map for its box), "Immer Fragen" (the
// user is asked every time) or a free name of the template's author, for which the user
// is asked once per report run in "Karte wählen"; the answer holds for every further view
// of that name until the run ends.

#include "controls/views/CategoryNodes.h"
#include "model/presentation/MapEntries.h"

#include <QDialog>
#include <QList>
#include <QPair>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class IObjectLoader;
class QComboBox;
class QGroupBox;
class QPushButton;
class TXImageList;
class TspSkinData;

// "Karte wählen": the map of the global and album maps, or a project or project map chosen
// through "Projekt...", with its scale and period when the map has sub-maps. Plain,
// unskinned controls; the skin is for the category dialog it opens.
class TCallMapEntryDlg : public QDialog {
    Q_OBJECT
public:
    explicit TCallMapEntryDlg(QWidget* Owner = nullptr);
    ~TCallMapEntryDlg() override;

    QGroupBox* pnMap;
    QComboBox* cbxMap;
    QComboBox* cbxScale;
    QComboBox* cbxRange;
    QPushButton* btnOk;
    QPushButton* btnCancel;

    // Set before the dialog shows.
    ComPtr<IOrvelaDatabase> Album;
    ComPtr<IMapController> MapController;
    TMapEntryList GlobalMaps;
    TMapEntryList AlbumMaps;
    TMapBox Box{};
    TspSkinData* SkinData = nullptr;
    TXImageList* Images = nullptr;

    // After OK: the chosen entry (none for "Automatisch") and the caption of its line.
    ComPtr<IMapEntry> ChosenEntry;
    QString ChosenCaption;

    // Fills the map list and selects "Automatisch" (once, when the window first shows).
    void FormActivate();
    // A change of the map line: "Projekt..." asks for a project; the scales follow.
    void MapChange();
    void ScaleChange();
    void OkClick();
    // The line of a project or project map, inserted before "Projekt..." and selected;
    // false (nothing added) when the project or its map is not found.
    bool AddCategoryLine(const TCategoryNodeData& Choice);

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void FillScales();
    void FillRanges();

    std::vector<ComPtr<IMapEntry>> entries_; // per line of cbxMap; none for "Automatisch" and "Projekt..."
    std::vector<Variant> scaleMaps_;         // per line of cbxScale: its sub-maps
    std::unique_ptr<TCategoryNodeData> lastChoice_;
    bool filling_ = false;
    bool activated_ = false;
};

// How the dialog is shown: modally unless a test plays the user here (answers the result,
// QDialog::Accepted for OK).
using TCallMapEntryDlgRunner = std::function<int(TCallMapEntryDlg& Dialog)>;
TCallMapEntryDlgRunner& CallMapEntryDlgRunner();

// The remembered choices of one output and its map handler.
class TReportMapChoice {
public:
    ComPtr<IOrvelaDatabase> Album;
    TMapEntryList GlobalMaps;
    TMapEntryList AlbumMaps;
    IObjectLoader* Loader = nullptr; // the host's picture cache, for the map controller
    TspSkinData* SkinData = nullptr;
    TXImageList* Images = nullptr;

    // The map handler: the map for a view of the name with its box and common project
    // (Null for none); none when nothing fits, or while another request runs.
    ComPtr<IMapObject> MapFor(const QString& Name, const TMapBox& Box, const Variant& ProjectId);
    // Every report run starts without choices.
    void BeginRun();

    // The remembered names for the designer, and the names it gives back (numbers 0).
    QStringList Names() const;
    void SetNames(const QStringList& Names);
    // The number of a name: 0 asked nothing yet, -1 automatic, k >= 1 the k-th chosen map;
    // -2 when not listed.
    int NumberOf(const QString& Name) const;
    int ChosenCount() const { return int(chosen_.size()); }

    // Made on first use and given the picture cache.
    IMapController* MapController();

private:
    ComPtr<IMapEntry> AskMap(QString& Name, const TMapBox& Box);
    int IndexOf(const QString& Name) const;

    QList<QPair<QString, int>> names_;
    QList<ComPtr<IMapObject>> chosen_;
    ComPtr<IMapController> controller_;
    std::atomic<int> reentry_{-1};
    bool confirmed_ = false; // the last dialog was closed with OK
};
