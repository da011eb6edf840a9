#pragma once
// The two questions before commands on pictures: the command scope (all album pictures or
// the selected ones) and what a delete command does with the selected pictures.

#include "app/core/UserSettings.h"

#include <QDialog>
#include <QString>

#include <cstdint>

class QCheckBox;
class QRadioButton;
class QPushButton;

// Option flags of the delete command.
inline constexpr uint8_t dfRemovable = 1;
inline constexpr uint8_t dfCoordinates = 16;
inline constexpr uint8_t dfDeleteSeries = 32;
inline constexpr uint8_t dfRemoveFromSeries = 64;
// Element of the Confirmations setting: ask before deleting pictures (stored bit value 4).
inline constexpr int cfDeletePictures = 2;

class TCommandScopeDlg : public QDialog {
    Q_OBJECT
public:
    explicit TCommandScopeDlg(QWidget* Owner = nullptr);
    QRadioButton* rbAll;
    QRadioButton* rbSelected;
};

bool ExecuteCommandScopeDlg(QWidget* Owner, uint8_t& Scope, const QString& Caption, const QString& AllText,
                            const QString& SelectedText);

// What the delete command does before any window: the mode and flags after the rules, and
// whether it is answered at once, asks the final question or shows the dialog.
enum class TDeleteStep { Return, AskFinal, ShowDialog };
TDeleteStep PrepareDeletePictures(uint8_t& Mode, uint8_t& Options, TFlagSet Confirmations);

// The delete dialog's prepared state.
class TDeletePicturesLogic {
public:
    void Prepare(uint8_t CategoryNodeType, uint8_t CategoryKind, uint8_t Options, uint8_t Mode);
    bool CoordinatesVisible = false;
    bool SerieVisible = false;
    bool RemoveEnabled = false;
    QString RemoveText, RemoveSubText, SerieText;
    // 0 rbRemove, 1 rbRemoveSub, 2 rbDelete, 4 rbCoordinates, 5/6 rbDeleteSerie.
    uint8_t Selected = 0;
    uint8_t Options = 0;
    // The mode the selected option stands for.
    uint8_t ResultMode() const;
};

class TDeletePicturesDlg : public QDialog {
    Q_OBJECT
public:
    explicit TDeletePicturesDlg(QWidget* Owner = nullptr);
    TDeletePicturesLogic Logic;
    // Shows, hides, moves and captions the options as the logic says.
    void Apply();
    // The selected option into the logic.
    void TakeSelection();

    QRadioButton* rbCoordinates;
    QRadioButton* rbRemove;
    QRadioButton* rbRemoveSub;
    QRadioButton* rbDeleteSerie;
    QRadioButton* rbDelete;
    QCheckBox* chkAlways;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnHelp;
};

extern const char* const SDeleteFinally; // "Do you really want to delete the selected pictures?"

bool ExecuteDeletePicturesDlg(uint8_t CategoryNodeType, uint8_t CategoryKind, uint8_t Options, uint8_t& Mode);
