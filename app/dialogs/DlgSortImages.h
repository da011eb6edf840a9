#pragma once
// "Sort Pictures" (up to three fields with their directions and the case option) and
// "Select Properties" (the fields shown with the thumbnails, in order). Both replace a user
// setting inside one update bracket, so it is saved once.

#include <QDialog>
#include <QString>

#include <vector>

class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;
class TUserSettings;

class TSortImagesLogic {
public:
    // Entries of every row: "[No selection]" (0) and the sortable fields.
    struct TEntry {
        QString Text;
        int Field = 0;
    };
    static const std::vector<TEntry>& Entries();
    struct TRow {
        int Entry = 0; // index into Entries; -1: nothing selected
        bool Descending = false;
    };
    TRow Rows[3];
    bool CaseSensitive = false;

    void Show(TUserSettings* Settings);
    void Apply(TUserSettings* Settings) const;
};

class TSelectPropsLogic {
public:
    struct TEntry {
        QString Text;
        int Field = 0;
        bool Checked = false;
    };
    std::vector<TEntry> Entries;
    int Selected = -1;

    void Show(TUserSettings* Settings);
    void Up();
    void Down();
    void Apply(TUserSettings* Settings) const;
};

class TSortImagesDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSortImagesDlg(QWidget* Owner = nullptr);
    TSortImagesLogic Logic;
    QComboBox* cbAttr[3];
    QCheckBox* chkAttrDesc[3];
    QCheckBox* chkOptGrossKlein;
    void ShowValues();
    void TakeValues();
};

class TSelectPropsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSelectPropsDlg(QWidget* Owner = nullptr);
    TSelectPropsLogic Logic;
    QListWidget* lstAttributes;
    QPushButton* btnUp;
    QPushButton* btnDown;
    void ShowValues();
    void TakeValues();
};

bool ExecuteSortImagesDlg(QWidget* Owner);
bool ExecuteSelectPropsDlg(QWidget* Owner);
