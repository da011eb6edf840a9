#pragma once
// The settings of one category (folder, theme, route, project) or offline medium: its name
// and description, and for a route the deletion of waypoints. The object is locked while
// the dialog is open; deleted rows are applied on OK, from the highest index down.

#include "controls/skin/NewSkinedControls.h"
#include "model/OrvelaIntf.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QTreeWidget;

inline constexpr uint8_t nkCategory = 2;
inline constexpr uint8_t nkOfflineMedium = 7;

class TStrukturSettingsLogic {
public:
    TStrukturSettingsLogic();
    ~TStrukturSettingsLogic();

    // Inputs.
    ComPtr<IOrvelaDatabase> Album;
    uint8_t NodeKind = nkCategory;
    uint8_t CategoryKind = 0; // 0 folder, 1 theme, 2 route, 3 project
    ComPtr<IUnknown> CategoryObject;
    // The undo log the writes are grouped in (the program's by default).
    ComPtr<IOrvelaUndo> Undo;

    QString Caption;
    QStringList Items; // "Properties", and "Waypoints" for a route
    QString Name, Description;
    bool ReadOnly = false;
    bool IsRoute() const { return NodeKind == nkCategory && CategoryKind == 2; }

    QStringList Columns;
    struct TRow {
        QStringList Cells;
        int Index = 0; // the waypoint's index in the route
    };
    std::vector<TRow> Rows;
    // The deleted waypoint indices, highest first.
    std::vector<int> Deleted;

    // Locks the object and reads it.
    void FormShow();
    bool OkEnabled() const { return !ReadOnly && !Name.isEmpty(); }
    // Removes the selected rows (positions in Rows), remembering their waypoints.
    void DeleteRows(std::vector<int> Selected);
    // Writes the object; failures close every bracket on the way out and propagate.
    void OkClick();
    // Unlocks the object (once).
    void FormClose();

private:
    struct TObject;
    std::unique_ptr<TObject> object_;
    bool locked_ = false;
};

class TStrukturSettingsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TStrukturSettingsDlg(QWidget* Owner = nullptr);
    ~TStrukturSettingsDlg() override;

    TStrukturSettingsLogic Logic;

    TXspSkinButtonsBar* btnbarKategorie;
    QStackedWidget* Pages;
    TXspSkinPanel* pnEigenschaften;
    TXspSkinPanel* pnWegpunkte;
    QLineEdit* txtEigenName;
    QPlainTextEdit* txtEigenDescr;
    QTreeWidget* lstWaypoints;
    TXspSkinSpeedButton* btnDeleteWaypoints;
    TXspSkinButton* btnOK;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;

    void FormShow();
    void ShowPage(int Page);
    void DeleteClick();
    void OkClick();

protected:
    void showEvent(QShowEvent* Event) override;
    void done(int Result) override;

private:
    void FillRows();
    bool shown_ = false;
};
