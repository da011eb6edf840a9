#pragma once
// "Select Maps": the album maps (not the project maps) in a check list; after OK the
// caller's list holds the ids of the ticked maps. TSelectMapsLogic holds the items and
// the commands, TSelectMapsDlg is the form over it.

#include "model/KartivaMapIntf.h"

#include <QDialog>

#include <memory>
#include <vector>

class QListWidget;
class QPushButton;

extern const char* const SMapItemError; // "Error"

class TSelectMapsLogic {
public:
    TSelectMapsLogic();

    struct TItem {
        QString Caption;
        bool Checked = false;
        std::unique_ptr<TMapConfigReader> Reader;
    };

    void SetDatabase(IOrvelaDatabase* Database) { database_ = ComPtr<IOrvelaDatabase>(Database); }
    void SetSelectedMaps(IOrvelaIntList* List) { selected_ = ComPtr<IOrvelaIntList>(List); }
    IOrvelaIntList* SelectedMaps() const { return selected_.Get(); }

    void Show();
    void Ok();

    std::vector<TItem> Items;

private:
    ComPtr<IOrvelaDatabase> database_;
    ComPtr<IOrvelaIntList> selected_;
};

class TSelectMapsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSelectMapsDlg(QWidget* Owner = nullptr);
    void SetDatabase(IOrvelaDatabase* Database) { logic.SetDatabase(Database); }
    void SetSelectedMaps(IOrvelaIntList* List) { logic.SetSelectedMaps(List); }

    // Fills the list (the form's showing).
    void Prepare();

    TSelectMapsLogic logic;
    QListWidget* lstMaps;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QPushButton* btnHelp;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    bool prepared_ = false;
};
