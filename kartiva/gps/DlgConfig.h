#pragma once
// The receiver list: in configuration mode the user adds, edits and deletes receivers; in
// selection mode picks one. TFormConfigLogic holds the list, the selection and the button
// states and does what the events do, through the receiver registry; errors are shown in
// a message box through the dialog service, the dialog stays open and the list is
// refreshed. TFormConfig is the thin Qt form over it.

#include "kartiva/gps/ReceiverRegistry.h"

#include <QDialog>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;

class TFormConfigLogic {
public:
    enum TMode { cmConfig, cmSelect };
    TFormConfigLogic(TReceiverRegistry& Registry, TMode Mode, const QString& Receiver);

    struct TItem {
        QString Caption;
        QString Type; // the module's display name
    };

    void FormShow();
    void FillList();
    void SelectItem(int Index); // lvEmpfaengerSelectItem; -1: none
    void DblClick();            // lvEmpfaengerDblClick
    void btnOpenConfigClick();
    void btnCloseConfigClick();
    void btnNeuClick();
    void btnConfigClick();
    void btnDeleteClick();
    void btnOkClick(); // closes with OK when enabled

    // The preselection on entry, the selected receiver on exit.
    QString Receiver;
    const TMode Mode;

    QString Caption = QStringLiteral("Configure GPS-Receiver");
    std::vector<TItem> Items; // sorted by caption
    int Selected = -1;
    QString btnOkCaption = QStringLiteral("&Close");
    bool btnOkIsCancel = true;
    bool btnOkEnabled = true;
    bool btnCancelVisible = false;
    bool btnConfigEnabled = false;
    bool btnDeleteEnabled = false;
    bool ConfigButtonsVisible = true; // New, Edit and Delete
    bool btnOpenConfigVisible = false;
    bool btnCloseConfigVisible = false;
    int Height = 225;
    // Set when a handler closed the dialog with OK.
    bool ClosedWithOk = false;

private:
    void UpdateButtons();
    void Guard(const std::function<void()>& Handler);

    TReceiverRegistry& registry_;
};

class TFormConfig : public QDialog {
public:
    explicit TFormConfig(TFormConfigLogic& Logic, QWidget* Parent = nullptr);

    void Prepare();
    void Refresh();
    void reject() override;

    QLabel* lblEmpfaenger;
    QTreeWidget* lvEmpfaenger;
    QPushButton* btnNeu;
    QPushButton* btnConfig;
    QPushButton* btnDelete;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QPushButton* btnOpenConfig;
    QPushButton* btnCloseConfig;

private:
    // After a handler: the state shown, and the dialog closed when the handler closed it.
    void After();

    TFormConfigLogic& logic_;
    bool refreshing_ = false;
};

// Shows the receiver list modally; true on OK. Tests install a runner in place of the
// window; an empty runner brings the window back.
using TConfigDialogRunner = std::function<bool(TFormConfigLogic& Dialog)>;
TConfigDialogRunner SetConfigDialogRunner(TConfigDialogRunner Runner);
bool RunConfigDialog(TFormConfigLogic& Dialog);
