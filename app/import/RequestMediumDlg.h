#pragma once
// "Insert Offline Medium": asks the user for the location of an offline medium that the
// album cannot find by itself. TRequestMediumLogic builds the location list and decides
// when a location is accepted (it holds the medium's marker file directly); the dialog is
// a thin form over it.

#include "model/OrvelaIntf.h"
#include "platform/com/ComPtr.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

extern const char* const SRequestMediumCaption;     // "Insert Offline Medium"
extern const char* const SCouldNotFindMedium;       // "Could not find offline medium ''%s''."
extern const char* const SEnterCorrectPath;         // "Please enter the correct path."
extern const char* const SInsertIntoWriter;         // "Please, insert CD/DVD into your CD writer."
extern const char* const SInsertIntoDrive;          // "Please, insert CD/DVD into your CD/ROM drive."
extern const char* const SSearchLocation;           // "Search..."
extern const char* const SSearchLocationOfMedium;   // "Search location of medium"

// Tags of the location entries.
constexpr int rmtOpening = 0; // made at opening
constexpr int rmtSearch = 1;  // found by the last search
constexpr int rmtSearchEntry = -1; // the final "Search..."

class TRequestMediumLogic {
public:
    struct TEntry {
        QString Text;
        int Tag = rmtOpening;
    };

    TRequestMediumLogic(IOrvelaMedium* Medium, bool WriterWanted, const QStringList* Remembered);

    // The mount points of the optical drives; GetCDROMDrives unless a test sets others.
    std::function<QStringList()> Drives;

    QString Caption() const;
    QString Instruction() const;

    // FormShow: the entries, the first one selected, the stored folder as current location.
    void Open();
    // cbDestinationCloseUp with the entry the user picked; "Search..." asks for a folder
    // through the dialog service.
    void Choose(int Index);
    // UpdateOkButton.
    bool OkEnabled() const;
    // btnOkClick.
    void Accept() { Chosen = Current; }

    ComPtr<IOrvelaMedium> Medium;
    QString Guid;
    bool WriterWanted = false;
    QStringList Remembered;
    std::vector<TEntry> Entries;
    int ItemIndex = -1;
    QString Current;
    QString Chosen;
    uint8_t MediumType = 0;
};

class TRequestMediumDlg : public QDialog {
    Q_OBJECT
public:
    TRequestMediumDlg(QWidget* Owner, IOrvelaMedium* Medium, bool WriterWanted, const QStringList* Remembered);
    ~TRequestMediumDlg() override;

    TRequestMediumLogic Logic;

    QLabel* lblCaption;
    QLabel* lblDestination;
    QLabel* lblInstruction;
    QComboBox* cbDestination;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QPushButton* btnHelp;

    void FormShow();
    void cbDestinationCloseUp(int Index);
    void UpdateOkButton();
    void btnOkClick();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void ShowEntries();
    bool shown_ = false;
};

// Shows the dialog modally over the main window; true with the chosen location (with a
// trailing delimiter), false and an empty location when the user cancelled.
bool ExecuteRequestMediumDlg(IOrvelaMedium* Medium, bool WriterWanted, QString& Location,
                             const QStringList* Remembered);
