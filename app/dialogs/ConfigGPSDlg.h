#pragma once
// "Setup GPS Device": the receivers configured in the GPS library, added, edited and
// deleted through the library's own receiver properties dialog. TConfigGPSLogic holds the
// list and the button states without widgets; TConfigGPSDlg is the Qt view over it.

#include "model/KartivaGPSIntf.h"

#include <QDialog>
#include <QList>
#include <QString>

class QPushButton;
class QTreeWidget;
class QWidget;

constexpr int ConfigGPSHelpContext = 59;

class TConfigGPSLogic {
public:
    struct TRow {
        QString Name;
        QString Module;
    };

    // Controller none: the program's.
    explicit TConfigGPSLogic(ComPtr<IGPSController> Controller = {});

    // Fills the list and selects its first row.
    void FormShow();
    // The list from the controller's receivers, each line split at its first TAB.
    void Fill();
    void Select(int Row);
    void NewClick();
    void EditClick();
    void DeleteClick();

    QList<TRow> Rows;
    int Selected = -1;
    bool EditEnabled() const { return Selected >= 0; }
    bool DeleteEnabled() const { return Selected >= 0; }

private:
    // Refills and selects the row named Name exactly, when the properties dialog gave one.
    void Configured(const QString& Name);

    ComPtr<IGPSController> controller_;
};

class TConfigGPSDlg : public QDialog {
    Q_OBJECT
public:
    TConfigGPSDlg(QWidget* Owner, TConfigGPSLogic& Logic);

    QTreeWidget* lvReceivers;
    QPushButton* btnNew;
    QPushButton* btnEdit;
    QPushButton* btnDelete;
    QPushButton* btnClose;
    QPushButton* btnHelp;

    void Refresh();

private:
    TConfigGPSLogic& logic_;
    int updating_ = 0;
};

// Shows "Setup GPS Device" modally.
void ExecuteConfigGPSDlg(QWidget* Owner);
