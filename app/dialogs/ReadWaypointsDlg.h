#pragma once
// "Read Waypoints": tracks, routes and waypoints fetched from a configured GPS receiver or
// read from a waypoint file, shown as a tree of lists with tick boxes and a grid of the
// selected list's points; the ticked lists are copied into album routes afterwards.
// TReadWaypointsLogic holds the whole state and needs no widget; TReadWaypointsDlg is the
// Qt view over it.

#include "model/KartivaGPSIntf.h"
#include "model/OrvelaIntf.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TProgress;

// Marker of the file entry of the source list; receiver entries carry 0.
constexpr int ReadWaypointsFileMarker = 99;
// Image index of the category nodes.
constexpr int ReadWaypointsCategoryImage = 18;
constexpr int ReadWaypointsHelpContext = 161;

// Where the dialog gets its objects; empty members take the program's own.
struct TReadWaypointsServices {
    ComPtr<IGPSController> Controller;                          // GetGPSController()
    std::function<ComPtr<IGPSWaypointFile>()> NewWaypointFile;  // the GPS library's class
    std::function<ComPtr<IProgressWindow>()> NewProgress;       // the program's progress window
    std::function<void()> ConfigureReceivers;                   // ExecuteConfigGPSDlg
};

class TReadWaypointsLogic {
public:
    // Kinds of the category nodes, in tree order.
    static constexpr uint8_t KindTracks = 2;
    static constexpr uint8_t KindRoutes = 3;
    static constexpr uint8_t KindWaypoints = 4;

    struct TSourceEntry {
        QString Text;
        int Marker = 0;
    };
    struct TEntry {
        QString Caption;
        ComPtr<IGPSWaypoints> Points;
        bool Ticked = false;
    };
    struct TCategory {
        uint8_t Kind = 0;
        QString Caption;
        std::vector<TEntry> Entries;
        bool Expanded = false;
    };
    // A tree node: Category 0 to 2, Entry -1 for the category node itself.
    struct TNodeRef {
        int Category = -1;
        int Entry = -1;
        bool IsNone() const { return Category < 0; }
        bool IsEntry() const { return Category >= 0 && Entry >= 0; }
        bool operator==(const TNodeRef&) const = default;
    };

    // Reads the configured receivers into the source list.
    explicit TReadWaypointsLogic(TReadWaypointsServices Services = {});
    ~TReadWaypointsLogic();
    TReadWaypointsLogic(const TReadWaypointsLogic&) = delete;
    TReadWaypointsLogic& operator=(const TReadWaypointsLogic&) = delete;

    // The categories, the grid header and the button states.
    void FormShow();
    // The user chose source Index (-1: none). A failure clears the choice, updates the
    // buttons and is raised again for the error display; the tree keeps what it showed.
    void SourceClick(int Index);
    // The user selected a node of the tree (none: nothing selected).
    void SelectNode(TNodeRef Node);
    // An entry's tick box; category nodes have none.
    void SetTicked(TNodeRef Node, bool Ticked);
    void CurrentRouteClick() { NewRoute = false; }
    void NewRouteClick() { NewRoute = true; }
    // "Configure GPS devices...": the receiver is released, the configuration dialog shown,
    // the source list read again and the source chosen before restored where it still exists.
    void ConfigGPSClick();

    // Copies the points of the ticked entries into Route: Index -1 every ticked entry,
    // Index n only the n-th ticked entry in tree order. Progress none: the main window's.
    // Whatever node is selected, the ticked entries are what is copied.
    void TransferCheckedData(int Index, IOrvelaRoute* Route, TProgress* Progress);

    int CheckedCount() const { return checkedCount_; }
    // The receiver's name, or the file's name without its folder.
    const QString& SourceName() const { return sourceName_; }
    bool SourceOpen() const { return receiver_ || file_; }

    // The view's state.
    QList<TSourceEntry> Sources;
    int SourceIndex = -1;
    std::array<TCategory, 3> Categories;
    TNodeRef Selected;
    QStringList GridHeader;
    std::vector<QStringList> GridRows;   // one empty row while no list is shown
    QString CountText;
    bool GaugeVisible = false;
    int GaugeMax = 500;
    int GaugePosition = 0;
    bool WaypointsEnabled = false;       // pnWaypoints
    bool CurrentRouteEnabled = false;
    bool NewRouteEnabled = false;
    bool NewRoute = false;
    // Called when the gauge moves while the grid fills, so that the view can show it.
    std::function<void()> OnGauge;

private:
    void ReadSources();
    void Release();
    void ReadFile();
    void ReadReceiver(const QString& Name);
    void Fill(IGPSTrackLogs* Tracks, IGPSRoutes* Routes, IGPSWaypoints* Waypoints);
    void ClearGrid();
    void UpdateButtons();
    ComPtr<IProgressWindow> NewProgress(const QString& Description);

    TReadWaypointsServices services_;
    ComPtr<IGPSReceiver> receiver_;
    ComPtr<IGPSWaypointFile> file_;
    QString sourceName_;
    int checkedCount_ = 0;
};

// The window over the logic, object names as the controls of the form.
class TReadWaypointsDlg : public QDialog {
    Q_OBJECT
public:
    TReadWaypointsDlg(QWidget* Owner, TReadWaypointsLogic& Logic);

    QComboBox* cbSource;
    QTreeWidget* trvData;
    QWidget* pnWaypoints;
    QTableWidget* grdWaypoints;
    QPushButton* btnCurrentRoute;
    QPushButton* btnNewRoute;
    QPushButton* btnCancel;
    QPushButton* btnHelp;
    QPushButton* btnConfigGPS;
    QLabel* sbbCount;
    QProgressBar* sbbProgress;

    // Shows the logic's state in the controls; the owner calls it after the logic's
    // FormShow, before the window shows.
    void Refresh();

private:
    void RefreshSources();
    void RefreshTree();
    void RefreshGrid();
    void RefreshStatus();
    TReadWaypointsLogic::TNodeRef NodeOf(QTreeWidgetItem* Item) const;

    TReadWaypointsLogic& logic_;
    int updating_ = 0;
};
