#pragma once
// Taking pictures offline: the choices of the two wizard pages (which pictures, which
// medium), the counting of the files to move, and the two runs that move them onto a
// folder medium or burn them onto a disc (or an ISO image through the image recorder).
// The album records a moved file only after it safely reached its medium. The logic needs
// no widget; TTakeOfflineDlg shows it.

#include "app/import/ExportPics.h"
#include "model/OrvelaIntf.h"
#include "platform/com/ComPtr.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <vector>

class IObjectLoader;
class TKorBurner;

extern const char* const STakeOfflineCaption;     // "Take Pictures Offline"
extern const char* const SStepSelectPictures;     // "Step 1 of 2: Select pictures"
extern const char* const SStepSelectMedium;       // "Step 2 of 2: Select or create offline medium"
extern const char* const SNewMediumName;          // "New medium"
extern const char* const SMegabytes;              // "%.0n MB"
extern const char* const SMegabytesFree;          // " (%.0n MB free)"
extern const char* const SPreparingPictures;      // "Preparing pictures..."
extern const char* const SDirectoryNotEmpty;      // "Directory already contains data. Please select an empty folder."
extern const char* const SWrongMedium;            // "Wrong medium."
extern const char* const SNotEnoughSpace;         // "Not enough free space available on medium"
extern const char* const SDiscIsOfflineMedium;    // "CD/DVD appears to be an offline medium with offline files..."
extern const char* const SDiscHasData;            // "CD/DVD already contains data.\r\nContinue anyway?"
extern const char* const SPreparePictures;        // "Prepare pictures"
extern const char* const SSaveIsoImage;           // "Save ISO image"
extern const char* const SIsoFilter;              // "ISO-Images (*.iso)|*.iso|Alle Dateien (*.* )|*.*"
extern const char* const SWritePicturesToIso;     // "Write pictures to ISO imagee"
extern const char* const SWritePicturesToDisc;    // "Write pictures to CD/DVD"
extern const char* const SWrittenExisting;        // "All pictures were successfully written to the medium...."
extern const char* const SWrittenNew;             // the same with "Label the medium \"%s\"."
extern const char* const SFinish;                 // "Finish"

constexpr int TakeOfflineHelpContext = 20;

// "%.0n MB" of Bytes / 1024 / 1024 (two integer divisions) with the locale's thousands
// separators.
QString MegabytesText(int64_t Bytes, const QLocale& Locale = QLocale());
// A media list entry: "[CD] " or "[DIR] " (nothing for other types), the name and, unless
// the free bytes are unknown (the largest 64-bit value), " (%.0n MB free)".
QString MediumEntryText(uint8_t MediumType, const QString& Name, int64_t FreeBytes,
                        const QLocale& Locale = QLocale());
// The byte budget of a disc: a tenth of the capacity stays free. False when even that does
// not fit (the run shows "Not enough free space available on medium").
bool DiscBudget(double Capacity, double FreeSpace, int64_t& UsedBytes, int64_t& Budget);

// A file of a picture that is to be moved.
struct TOfflineFile {
    enum TKind : uint8_t { Original, Image, Audio };
    TKind Kind;
    QString Source;
    int64_t Size = 0;
};
// The files of a single picture to move, original first, then image, then sound note: those
// not offline yet and, with RelativeOnly, the image and original only when they lie in the
// album's picture folder (the sound note always).
std::vector<TOfflineFile> ChosenOfflineFiles(IOrvelaPicture* Picture, bool RelativeOnly);

// How a run ended: success closes the wizard, an incomplete run goes back to page 0 for
// the rest, a silent end keeps the wizard on page 1 with the album unchanged.
enum TOfflineRunResult : uint8_t { orSuccess, orIncomplete, orSilent };

// What the tree's selected entry is.
enum TOfflineTargetKind : uint8_t { otkNone, otkFolder, otkDrive };

class TTakeOfflineLogic {
public:
    TTakeOfflineLogic();
    ~TTakeOfflineLogic();

    // Inputs.
    ComPtr<IOrvelaDatabase> Database;
    ComPtr<IOrvelaPictures> SelectedPictures;
    IObjectLoader* Loader = nullptr; // the object cache held during counting and runs
    TKorBurner* Burner = nullptr;    // not owned
    // The burn dialog before and the burn progress after the write (as the export's).
    TExportBurnSteps BurnSteps;
    // The caption of the burn progress of the current disc run.
    QString WriteCaption;

    // Page 0.
    int Page = 0;
    TExportPictureChoice PictureChoice = epcAll;
    std::vector<TExportCategory> SelectedCategories;
    bool RelativeOnly = true;
    ComPtr<IOrvelaPictures> OfflinePictures;
    int PictureCount = 0;
    int64_t RequiredBytes = 0;

    // Page 1.
    struct TMediaEntry {
        QString Text;
        int Id = 0;
    };
    std::vector<TMediaEntry> Media;
    int MediumItem = -1;
    bool UseExisting = false; // "Take offline to available media" checked
    TOfflineTargetKind TargetKind = otkNone;
    QString TargetFolder;
    int TargetDevice = -1;
    QString Name;

    // Output.
    bool SelectionUsed = false;
    // The used bytes and the budget of the last disc run.
    int64_t UsedBytes = 0;
    int64_t Budget = 0;

    struct TButtons {
        QString Description;
        bool CreateFolder = false;
        bool Back = false;
        bool Next = true;
        QString NextCaption;
        bool MediumSelectEnabled = false;
    };
    TButtons UpdateButtons() const;

    // FormShow: media list, the medium choice, page 0 and the count.
    void Open();
    void FillMediaList();
    void CountPictures();
    void ShowPage(int Index);
    // Selecting a tree entry checks "Create new offline medium:".
    void SelectTarget(TOfflineTargetKind Kind, const QString& Folder, int Device);

    // "Next >" on page 0 goes to page 1; on page 1 this is "Finish": true when the wizard
    // closes with mrOk. Otherwise it stays on page 1 or returned to page 0 counted afresh.
    bool Next();
    void Back();

    TOfflineRunResult TakeOfflineToFolder(IOrvelaMedium* Medium);
    TOfflineRunResult TakeOfflineToDisc(IOrvelaMedium* Medium);

    // The walks. CountOfflineFiles steps the progress once per picture.
    void CountOfflineFiles(IOrvelaPictures* Pictures, int& Count, int64_t& Bytes);
    // False when the user cancelled.
    bool CopyToFolderMedium(IOrvelaPictures* Pictures, IOrvelaMedium* Medium, const QString& Folder);
    // True when every chosen file fitted; a picture whose files together exceed the budget
    // is left out whole.
    bool FillBurnProject(IOrvelaPictures* Pictures);

    // One picture placed in the disc project: its files' names in the project.
    struct TEntry {
        ComPtr<IOrvelaPicture> Picture;
        QString Image, Original, Audio;
    };
    std::vector<TEntry> Entries;

private:
    ComPtr<IOrvelaPictures> Collection();
    ComPtr<IOrvelaMedium> FindMedium(int Id);
    int CountOf(IOrvelaPictures* Pictures);
    TOfflineRunResult Finish();
};
