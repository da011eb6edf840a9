#pragma once
// The picture export: the choices of the "Export pictures" dialog (which pictures, where to,
// how the copies are named, sorted into subfolders and converted) and the run that writes
// them into a folder or a disc project. The logic needs no widget; TExportPicsDlg shows it.

#include "app/dialogs/ThumbFormatCascade.h"
#include "common/graphics/KorGraphics.h"
#include "model/OrvelaIntf.h"
#include "platform/com/ComPtr.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class IObjectLoader;
class TKorBurner;
namespace platform::xml {
class XmlDocument;
class XmlElement;
}

enum TExportPictureChoice : uint8_t { epcAll, epcMarked, epcCategories };
// Subfolders: none, or the names of the picture's themes, folder, route or project.
enum TExportFolderChoice : uint8_t { efcNone, efcThemes, efcFolders, efcRoutes, efcProjects };
enum TExportNameChoice : uint8_t { encOriginal, encTitle };

// Category kinds of the selection records: 0 folder, 1 theme, 2 route, 3 project.
struct TExportCategory {
    uint8_t Kind = 0;
    int Id = 0;
};

// Adds each category's id to the filter's id list of its kind and sets option bit 0 (a
// picture may match any of the lists).
void AddCategoriesToFilter(IOrvelaFilter* Filter, const std::vector<TExportCategory>& Categories);

struct TExportSizeBox {
    bool Checked = false;
    int Width = 0;
    int Height = 0;
};

// The text of an attribute; empty for Null and Unassigned.
QString AttributeText(const Variant& Value);
// Replaces the nine characters file names cannot hold (" * / : < > ? \ |) and control
// characters by underscores, strips trailing dots and blanks and turns an empty, "." or
// ".." name into "_", so a name never leaves the folder it is put in.
QString MakeValidFileName(const QString& Name);
// True when Path, made absolute and clean, is Root or lies below it.
bool IsPathBelow(const QString& Path, const QString& Root);
// The size a picture of Width x Height gets from the three size boxes, in the order scale,
// minimum, maximum; rounding to the nearest integer, ties to even.
void ComputeExportSize(int& Width, int& Height, bool Scale, int ScalePercent, const TExportSizeBox& Min,
                       const TExportSizeBox& Max);

class TExportPicsLogic {
public:
    TExportPicsLogic();

    // Inputs.
    ComPtr<IOrvelaDatabase> Database;
    ComPtr<IOrvelaPictures> SelectedPictures;
    uint16_t ImageClassIndex = 0;

    // Destination: a folder (with a trailing slash) or a burner device (DeviceIndex >= 0).
    QString DestFolder;
    int DeviceIndex = -1;
    QString DeviceName;
    void SetDestFolder(const QString& Folder);
    void SetDevice(int Index, const QString& Name);
    // "No destination selected", "Folder: %s" or "Burn CD/DVD: %s".
    QString DestText() const;

    TExportPictureChoice PictureChoice = epcMarked;
    std::vector<TExportCategory> SelectedCategories;
    TExportFolderChoice FolderChoice = efcNone;
    TExportNameChoice NameChoice = encTitle;
    // Which subfolder choices the album offers (its options "UseTags", "UseFolders",
    // "UseRoutes", "UseProjects"), in the order themes, folders, routes, projects.
    bool KindShown[4] = {true, true, true, true};

    bool Scale = false;
    int ScalePercent = 100; // 1..999
    TExportSizeBox MinSize, MaxSize;

    // Graphics format: combo index 0 is "No change", index i the cascade's format i - 1.
    TThumbFormatCascade Cascade;
    int QualityMin = 0, QualityMax = 0;
    int Quality = 80;
    bool QualityEnabled = false;
    QStringList FormatTexts() const;
    int FormatComboIndex() const { return Cascade.FormatIndex + 1; }
    void SelectFormatCombo(int Index);
    void SelectBits(int Index);
    void SelectCompression(int Index);
    void SetQuality(int Value);
    QString QualityText() const;

    // Reads the album options and fills the format list; the destination starts at Folder.
    void Open(const QString& DefaultFolder);
    bool OkEnabled() const;
    // Every checked size box into 0..10000.
    void ClampSizes();
    // The size check of the run: empty when the sizes hold, else the message; Focus names
    // the edit to focus (0 none, 1 minimum width, 2 minimum height).
    QString CheckSizes(int& Focus) const;

    // The target format (ImageFormatUndefined for "No change") and the save parameters.
    Guid TargetFormat() const;
    TKorSaveParams SaveParams() const;

    std::function<void()> OnChange;

private:
    void UpdateQuality();
    void Changed();
};

// Where the files of a run go. The folder target writes below DestFolder; the disc target
// writes converted copies into a private folder and adds every file to a burn project.
class IExportTarget {
public:
    virtual ~IExportTarget() = default;
    // Writes the graphic or copies the file (with the position when given) as Name below
    // the relative folder Folder ("" or "a/b/"); returns the destination path.
    virtual QString Save(TKorGraphic* Graphic, const Guid& Format, const TKorSaveParams* Params,
                         const QString& Source, const QString& Folder, const QString& Name, bool HasPosition,
                         double Latitude, double Longitude) = 0;
    // Writes the metadata document; the folder target into DestFolder, the disc target
    // into the disc root.
    virtual void SaveMetadata(const platform::xml::XmlDocument& Document) = 0;
    // What the writes could not do, for the run's log: copies that went out without their
    // position, and why.
    QStringList Log;
};

class TExportFolderTarget : public IExportTarget {
public:
    explicit TExportFolderTarget(const QString& DestFolder);
    QString Save(TKorGraphic* Graphic, const Guid& Format, const TKorSaveParams* Params, const QString& Source,
                 const QString& Folder, const QString& Name, bool HasPosition, double Latitude,
                 double Longitude) override;
    void SaveMetadata(const platform::xml::XmlDocument& Document) override;

private:
    QString dest_;
};

// Adds to the burner's current project; temporary files live in a private folder that the
// target removes when it ends.
class TExportDiscTarget : public IExportTarget {
public:
    explicit TExportDiscTarget(TKorBurner* Burner);
    ~TExportDiscTarget() override;
    QString Save(TKorGraphic* Graphic, const Guid& Format, const TKorSaveParams* Params, const QString& Source,
                 const QString& Folder, const QString& Name, bool HasPosition, double Latitude,
                 double Longitude) override;
    void SaveMetadata(const platform::xml::XmlDocument& Document) override;
    const QString& TempFolder() const { return temp_; }
    // Deletes the temporary files and their folder; raises when a file cannot be deleted.
    void Cleanup();

private:
    QString TempPath(const QString& Name);
    TKorBurner* burner_;
    QString temp_;
    QStringList files_;
};

// One run of the export over the logic's choices.
class TExportPicsRun {
public:
    TExportPicsRun(TExportPicsLogic& Logic, IObjectLoader* Loader, IExportTarget& Target, bool ExtendedExport);
    ~TExportPicsRun();
    // Walks the chosen pictures; false when the user cancelled the progress.
    bool Run();
    // Paths written, in order (for tests and the progress line).
    QStringList Written;

private:
    ComPtr<IOrvelaPictures> Collection();
    void ApplyCategories(IOrvelaFilter* Filter);
    bool ExportCollection(IOrvelaPictures* Pictures);
    void ExportPicture(IOrvelaPicture* Picture);
    void GetExportGraphic(IOrvelaPicture* Picture);
    QString GetCategoryFolder(int Id, uint8_t Kind);
    QString CategoryPathText(int Id, uint8_t Kind, bool ForFolder);
    QString SavePicture(IOrvelaPicture* Picture, const QString& Folder);
    void AddPictureMetadata(IOrvelaPicture* Picture, const QString& Path);

    TExportPicsLogic& logic_;
    IObjectLoader* loader_;
    IExportTarget& target_;
    Guid format_;
    TKorSaveParams params_;
    std::unique_ptr<TKorGraphic> graphic_;
    bool graphicTried_ = false;
    bool hasPosition_ = false;
    double latitude_ = 0, longitude_ = 0;
    std::map<int, QString> folderCache_[4];
    std::unique_ptr<platform::xml::XmlDocument> metadata_;
    bool cancelled_ = false;
};

// Runs the export as the OK button does: size checks, the question before a non-empty
// folder, the walk, the metadata file and, for a disc, the burn. False when the run ended
// before writing (a declined question); errors raise.
// The burn dialog's question before it erases a rewritable disc whose root is DriveRoot:
// a stronger one when the disc is an offline medium. True when erasing may go on.
bool ConfirmDiscErase(const QString& DriveRoot);

// The two burn windows of a disc export: the burn dialog before the run (false: not
// confirmed) and the burn progress after StartWrite, which waits for the end and answers
// the error text (empty for none).
struct TExportBurnSteps {
    std::function<bool(TKorBurner*)> Confirm;
    std::function<QString(TKorBurner*)> Progress;
};
bool ExecutePictureExport(TExportPicsLogic& Logic, IObjectLoader* Loader, TKorBurner* Burner, bool ExtendedExport,
                          const TExportBurnSteps& Steps = {});
