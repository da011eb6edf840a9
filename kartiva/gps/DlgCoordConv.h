#pragma once
// The coordinate-system dialog: the user picks a system from the converter's preset list by
// projection and datum, or types its EPSG code. TCoordConvDlgLogic holds the state of the
// three boxes, the area memo and the OK button and does what their events do, through the
// preset-list members of ICoordConv only; TCoordConvDlg is the thin Qt form over it.

#include "kartiva/gpsintf/KartivaGPS_TLB.h"

#include <QDialog>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// "Konnte KoordinatenKonverter nicht laden/initalisieren!"
extern const char* const SCoordConvNotLoaded;

class TCoordConvDlgLogic {
public:
    // An editable drop-down box: its items, the selected item (-1: none) and its text.
    enum TBoxColor { clWindow, clBtnFace };
    struct TBox {
        QStringList Items;
        int ItemIndex = -1;
        QString Text;
        bool Enabled = true;
        TBoxColor Color = clWindow;
    };

    // Conv may be nil: the dialog then fails when it is shown.
    TCoordConvDlgLogic(ICoordConv* Conv, const QString& Epsg);

    // Fills the boxes for the preselected code; raises SCoordConvNotLoaded without a
    // converter.
    void FormShow();
    // The user typed into a box or chose one of its items: the box takes the text (and the
    // item equal to it), then the box's change event runs.
    void EditProjection(const QString& Text);
    void EditDatum(const QString& Text);
    void EditEpsg(const QString& Text);
    // OK: the three texts are kept.
    void btnOKClick();

    TBox cbProjection;
    TBox cbDatum;
    TBox cbEpsg;
    QString meArea;
    bool btnOKEnabled = false;

    // The texts OK stored.
    QString Projection;
    QString Datum;
    QString Epsg;

private:
    void cbProjectionChange();
    void cbDatumChange();
    void cbEpsgChange();
    void UpdateControls();
    QStringList List(const std::function<void(Variant&)>& Fill) const;

    ComPtr<ICoordConv> conv_;
    QString preselected_;
};

class TCoordConvDlg : public QDialog {
public:
    TCoordConvDlg(ICoordConv* Conv, const QString& Epsg, QWidget* Parent = nullptr);
    ~TCoordConvDlg() override;

    TCoordConvDlgLogic& Logic() { return logic_; }
    // FormShow, then the form shows the logic's state (raises without a converter).
    void Prepare();
    // Prepare, centred on the screen, modal; true on OK.
    bool Execute();
    // Shows the logic's state.
    void Refresh();

    QLabel* lblProjection;
    QLabel* lblDatum;
    QLabel* lblEpsg;
    QLabel* lblArea;
    QComboBox* cbProjection;
    QComboBox* cbDatum;
    QComboBox* cbEpsg;
    QPlainTextEdit* meArea;
    QPushButton* btnOK;
    QPushButton* btnCancel;

private:
    void ShowBox(QComboBox* Box, const TCoordConvDlgLogic::TBox& State);

    TCoordConvDlgLogic logic_;
    std::map<QComboBox*, QStringList> shownItems_;
};

// Shows the dialog modally for Conv with Epsg preselected; on OK, Epsg becomes the
// dialog's EPSG text and the result is true. Tests install a runner in place of the
// window; an empty runner brings the window back.
using TCoordConvDialogRunner = std::function<bool(ICoordConv* Conv, QString& Epsg)>;
TCoordConvDialogRunner SetCoordConvDialogRunner(TCoordConvDialogRunner Runner);
bool ShowCoordConvDialog(ICoordConv* Conv, QString& Epsg);
