#pragma once
// The log dialog ("View Protocol"): the lines of a protocol, read-only, a button that saves
// them as a text file through the skinned save dialog (UTF-8, CR LF line ends, so no
// character is lost), and a print button that is not there yet.

#include "controls/dialogs/OwnSkin.h"
#include "controls/skin/NewSkinedControls.h"

#include <QDialog>
#include <QPlainTextEdit>

extern const char* const SSaveProtocolAs;   // "Protokoll speichern unter"
extern const char* const SProtocolFilter;   // "Text files (*.txt)|*.txt|All files (*.*)|*.*"
extern const char* const SNotYetImplemented; // "Not yet implemented"

class TSkinedLogDialog : public QDialog {
    Q_OBJECT
public:
    explicit TSkinedLogDialog(QWidget* Owner = nullptr);
    ~TSkinedLogDialog() override;

    TXspSkinButton* btnSave;
    TXspSkinButton* btnPrint;
    TXspSkinButton* btnOk;
    TXspSkinPanel* pnLog;
    QPlainTextEdit* memoLog;
    TspSkinData* spSkinData;

    TXImageList* ButtonImages = nullptr;
    TXImageList* SpecialFolderIcons = nullptr;
    TXImageList* MessageImages = nullptr;
    // The owner the save dialog is shown for.
    QWidget* SaveOwner = nullptr;

    void SetSkinData(TspSkinData* Skin);
    void SetButtonImages(TXImageList* List);
    void SetLines(const QStringList& Lines);
    QStringList Lines() const;
    void btnSaveClick();
    void btnPrintClick();

private:
    std::unique_ptr<TspSkinData> ownSkin_;
};

// Writes the lines as UTF-8 text, each ended by CR LF, replacing an existing file. Raises
// when the file cannot be written.
void SaveProtocolFile(const QString& FileName, const QStringList& Lines);

void ShowLogDialog(QWidget* Owner, TspSkinData* Skin, TXImageList* ButtonImages, TXImageList* SpecialFolderIcons,
                   TXImageList* MessageImages, const QString& Caption, const QStringList& Lines);
