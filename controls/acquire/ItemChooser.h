#pragma once
// The item chooser: the pictures of a camera as thumbnails, to be picked for a transfer.
// TItemChooserState holds the list and the choice; TItemChooserDlg shows it.

#include "controls/acquire/AcquireDialogs.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <vector>

class QDialogButtonBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTimer;

class TItemChooserState {
public:
    explicit TItemChooserState(QList<TChooserItem> Items);

    int Count() const { return int(items_.size()); }
    const TChooserItem& Item(int Index) const { return items_[Index]; }
    bool IsChosen(int Index) const { return chosen_[size_t(Index)]; }
    void SetChosen(int Index, bool Value);
    void ChooseAll();
    void ChooseNone();
    int ChosenCount() const;
    // OK needs at least one picture.
    bool CanAccept() const { return ChosenCount() > 0; }
    // The chosen indexes in list order.
    QList<int> Chosen() const;
    // "3 von 12 Bildern ausgewählt"
    QString StatusText() const;
    // The caption under a thumbnail: the name and the size in KB.
    QString Caption(int Index) const;

private:
    QList<TChooserItem> items_;
    std::vector<bool> chosen_;
};

class TItemChooserDlg : public QDialog {
    Q_OBJECT

public:
    TItemChooserDlg(QWidget* Parent, const QString& DeviceName, TItemChooserState& State, TChooserPreview Preview);

    static constexpr int ThumbnailSize = 120;
    // Loads every preview still missing now instead of one per event-loop turn.
    void LoadAllPreviews();
    QListWidget* List() const { return lstItems; }

private:
    void LoadNextPreview();
    void SelectionChanged();
    void Refresh();

    TItemChooserState& state_;
    TChooserPreview preview_;
    int nextPreview_ = 0;
    QTimer* previewTimer_;
    QLabel* lblStatus;
    QListWidget* lstItems;
    QPushButton* btnAll;
    QDialogButtonBox* buttons_;
};
