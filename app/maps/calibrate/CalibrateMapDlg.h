#pragma once
// "Calibrate Map": the Qt form over TCalibrateMapLogic, and the entry point through which
// the map properties dialog calibrates its working description.

#include "app/maps/calibrate/CalibrateMapLogic.h"
#include "model/OrvelaIntf.h"

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QMenu;
class QPushButton;
class QSlider;
class QToolButton;
class TKorMapControlClient;

class TCalibrateMapDlg : public QDialog {
    Q_OBJECT
public:
    // Control is the map control the dialog works with, ControlWidget its widget (none
    // when the control has none, as in tests), placed into the map panel.
    TCalibrateMapDlg(QWidget* Owner, IKorMapControl* Control, QWidget* ControlWidget,
                     TCalibrateMapLogic::TServices Services);
    ~TCalibrateMapDlg() override;

    TCalibrateMapLogic& Logic() { return *logic_; }

    QToolButton* btnMap;
    QToolButton* btnZoomFit;
    QToolButton* btnZoomOut;
    QToolButton* btnScale;
    QToolButton* btnZoomIn;
    QGroupBox* grpBackground;
    QToolButton* btnMapNav[8];
    QToolButton* btnMapNavFit;
    QGroupBox* grpForeground;
    QSlider* trkOpacity;
    QCheckBox* chkMapNavAnchor;
    QCheckBox* chkMapScaleLock;
    QPushButton* btnReset;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnHelp;
    QMenu* mnuMaps;
    QMenu* mnuScales;
    QWidget* pnMap;

    // Fills the menu and starts the first calibration; raises when there is no map.
    void FormShow();
    void btnOkClick();
    void btnCancelClick();
    // Holds the map control when the dialog made it (ExecuteCalibrateMapDlg).
    std::unique_ptr<TKorMapControlClient> OwnControl;

private:
    void UpdateView();
    void FillMapMenu(QMenu* Menu, const std::vector<std::unique_ptr<TCalibrateMapItem>>& Items);

    std::unique_ptr<TCalibrateMapLogic> logic_;
    IKorMapControl* control_;
    ComPtr<IUnknown> scaleSink_; // the control's scale events
    uint32_t scaleCookie_ = 0;
    bool updating_ = false;
};

// Calibrates Description over a background map in a modal "Calibrate Map" dialog; true
// after OK, with Description replaced by the calibrated description. Raises "No base
// maps available for calibration." (before any window opens) when there is no map to
// calibrate against. AlbumMapEntries may be none: they are loaded from Database then.
bool ExecuteCalibrateMapDlg(QWidget* Owner, IOrvelaDatabase* Database, TMapEntryList* AlbumMapEntries,
                            ComPtr<IXMLKartivaMap>& Description, const TMapConfigReader* Reader);

// How the form runs: modally unless a test plays the user (answers the result, 1 for OK).
using TCalibrateMapDlgRunner = std::function<int(TCalibrateMapDlg& Form)>;
TCalibrateMapDlgRunner& CalibrateMapDlgRunner();
