#pragma once
// One prepared slideshow output (TOutput): it is given the host's objects and the general
// settings, builds the whole package in a fresh temporary folder under a progress window
// (design, folders and description, maps, items, the player's files, the web pages), and
// then moves it into the chosen folder, writes it onto a disc or into an ISO image through
// the burner, or hands the folder to a preview.
//
// The pictures of the items are taken from the picture cache, scaled, encoded and given
// their thumbnails on all cores, and the sounds are converted beside them; the maps are
// rendered on the main thread, where the map library's objects live, and made into movies
// on all cores. Cancel in the progress window is noticed at every item; a cancelled or
// failed run leaves neither a package nor its temporary folder.

#include "model/OrvelaModuleIntf.h"
#include "model/presentation/MapEntries.h"
#include "modules/slideshow/SlideshowConfig.h"
#include "modules/slideshow/SlideshowDescription.h"
#include "platform/com/ComObject.h"

#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class IOrvelinaTemplate;
class IOVTemplateItem;
class TKorBurner;
class TKorGraphic;
class TProgress;
class TspSkinData;
class QWidget;

// Texts of the run.
extern const char* const SSlideshowName;      // "Interactive slideshow"
extern const char* const SGeneratingFmt;      // "Generating %s"
extern const char* const SPreparingFmt;       // "Preparing %s"
extern const char* const SCreatingMaps;       // "Creating maps"
extern const char* const SSavingElementsFmt;  // "Saving elements of %s"
extern const char* const SSaveFmt;            // "Save %s"
extern const char* const SWriteToDiscFmt;     // "Write %s to CD/DVD"
extern const char* const SInsertEmptyMedium;  // "Please insert empty medium"
extern const char* const SProductName;        // "Fotarium": the fallback design template

// The pattern filled with the module's name.
QString FillSlideshowName(const char* Pattern);

// The files and folders of a package.
extern const char* const SLogicMovie;      // "ov_lgk.swf"
extern const char* const SLoaderMovie;     // "Fotarium_diashow.swf"
extern const char* const SDesignMovie;     // "ov_ds.swf"
extern const char* const SStartPage;       // "Fotarium_diashow.html"
extern const char* const SContentPage;     // "ov_ds_content.html"
extern const char* const SDetectionMovie;  // "flash_detection.swf"
extern const char* const SAlternatePage;   // "ov_ds_alternate.html"
extern const char* const SAlternatePicture; // "alternate.gif"
extern const char* const SDiscFolder;      // "Diashow"

// Where a saved package goes.
constexpr uint8_t stFolder = 0;
constexpr uint8_t stDisc = 1; // a disc, or the ISO image of the image recorder

struct TSaveTarget {
    uint8_t Mode = stFolder;
    QString Folder;     // mode 0
    int Device = -1;    // mode 1: the burner's device number
    QString ImageFile;  // mode 1 on the image recorder: set on the burner by the caller
};

// The stage of a design mode ("1" 640 x 480, "2" 800 x 600, "3" 1024 x 768, anything else
// 640 x 480) and the number of its loader (1 to 3).
QSize StageSizeOfMode(const QString& DesignMode);
int LoaderOfMode(const QString& DesignMode);

// The content page with its placeholders replaced: the title (escaped for HTML, characters
// beyond ISO-8859-1 as character references), the loader, and the stage (negative sizes
// as 0); its lines end in CR LF. Bytes as written.
QByteArray MakeContentPage(const QByteArray& Template, const QString& Title, QSize Stage);
// &, <, > and " escaped.
QString HtmlEscape(const QString& Text);

// Fits the picture into MaxWidth x MaxHeight with its proportions and saves it as a JPEG of
// the quality; a picture that fits already is saved as it is (never enlarged).
void SaveScaledJpeg(TKorGraphic* Graphic, int MaxWidth, int MaxHeight, const QString& FileName, int Quality);
// The same with a picture the caller gives up: it is scaled in place, without a copy.
void SaveScaledJpeg(std::unique_ptr<TKorGraphic> Graphic, int MaxWidth, int MaxHeight, const QString& FileName,
                    int Quality);
void SaveJpeg(TKorGraphic* Graphic, const QString& FileName, int Quality);

// A one-frame movie of a map rendering: palette pictures (1, 4 or 8 bits) as 8-bit
// palette bitmaps, all others as 24-bit colour; see WriteBitmapMovie.
void SaveMapMovie(TKorGraphic* Graphic, const QString& FileName);
// Compressed, version 6, the frame of the picture's size in twips at one frame per second,
// white behind, the picture (over opaque black) as a lossless bitmap filling a rectangle
// at depth 1, one frame. An existing file is replaced.
void WriteBitmapMovie(TKorGraphic* Graphic, const QString& FileName);
// The first and last day of the map object's current sub-map from its description; Null
// for both when the description has no list of sub-maps or none with that number.
void GetMapPeriod(IMapObject* Map, Variant& FirstDay, Variant& LastDay);

// A file name in a folder that neither exists nor was handed out before by this reserver:
// "name.ext", else "name-2.ext", "name-3.ext" ... (letter case ignored, as on the discs and
// file systems the package may go to).
class TUniqueNames {
public:
    QString Take(const QString& FileName);

private:
    QStringList taken_; // lower case
};

class TOutput : public TComObject<IOrvelaOutputRunner> {
public:
    explicit TOutput(QWidget* Owner);
    ~TOutput() override;
    TOutput(const TOutput&) = delete;
    TOutput& operator=(const TOutput&) = delete;

    // What the host hands the module (held counted where counted).
    void SetClient(IOrvelaClient* Client) { client_ = Client; }
    void SetComposition(IOrvelaComposition* Composition) { composition_ = Composition; }
    void SetDatabase(IOrvelaDatabase* Database) { database_ = Database; }
    void SetCallback(IOrvelaOutputCallback* Callback) { callback_ = Callback; }
    void SetTemplates(std::vector<ComPtr<IOrvelinaTemplate>> Templates);
    void SetGlobalMaps(TMapEntryList Maps) { globalMaps_ = std::move(Maps); }
    void SetAlbumMaps(TMapEntryList Maps) { albumMaps_ = std::move(Maps); }
    void SetObjectLoader(IObjectLoader* Loader, uint16_t ThumbClass, uint16_t PictureClass);
    void SetThumbSize(int Size) { thumbSize_ = Size; }
    void SetSkin(uint8_t Kind, int Index, const QString& File);
    void SetImageLists(const TOrvelaImageLists& Lists) { imageLists_ = Lists; }
    // The codec definitions of sound conversions; "dscodecs.dat" in the program's folder
    // unless set.
    void SetCodecFile(const QString& File) { codecFile_ = File; }
    // How long one sound conversion may take.
    void SetConversionTimeout(int Milliseconds) { conversionTimeout_ = Milliseconds; }

    void SetConfig(const TGeneralConfig& Config) { config_ = Config; }
    const TGeneralConfig& Config() const { return config_; }
    void SetSaveTarget(const TSaveTarget& Target) { target_ = Target; }
    const TSaveTarget& SaveTarget() const { return target_; }

    // Builds the package for a preview under a progress window owned by the application
    // (bar 1: 5 phases). True when it succeeded, with the package's folder and the stage;
    // the caller deletes the folder after the preview. On failure or Cancel nothing is left.
    bool RunPreview(QString& Folder, QSize& Stage);
    // Builds the package and saves it to the save target under a progress window owned by
    // OwnerForm (none: no owner; bar 1: 6 phases). A disc target needs the burner, with
    // its device selected (and, on the image recorder, its image file set). The temporary
    // folder is deleted in every case.
    void RunSave(QWidget* OwnerForm, TKorBurner* Burner);
    // RunSave without owner and burner, under the exception filter of a module command.
    WordBool Run() override;

    // The start routines of the progress window.
    void Generate();
    void Save();

    // State of the last run.
    bool Succeeded() const { return success_; }
    const QString& TempFolder() const { return tempFolder_; }
    QSize Stage() const { return stage_; }
    TProgress* Progress() const { return progress_.get(); }
    const TConvertParams& MapParams() const;
    const TSlideshowDescription& Description() const { return description_; }

    // Called with each progress window the output makes, before it is shown.
    std::function<void(TProgress& Progress)> OnProgress;

    // The phases of Generate, given the package folder.
    void DeployDesign(const QString& Folder);
    bool CreateDescription(const QString& Folder);
    void ExportMaps(const QString& Folder, TMapBox& Area);
    void ExportItems(const QString& Folder);

    // The map the show is drawn on; none (and map mode 0) when there is none to draw.
    ComPtr<IMapEntry> SelectSlideshowMap(const TMapBox& Area);
    // A copy of the cached picture (waiting for the cache to load it); none when the cache
    // has none. Safe from any thread.
    std::unique_ptr<TKorGraphic> GetCachedGraphic(uint16_t ObjectClass, int PictureId) const;

private:
    struct TItemPlan;
    struct TItemResult;

    void RunProgress(QObject* Owner, int Phases, std::function<void()> Start);
    bool Cancelled() const;
    void Step(int Bar);
    void Describe(int Bar, const QString& Text);
    void ClosePlanned();
    void ShowError(const QString& Text) const;
    void DeleteTempFolder();
    void SaveToDisc(TKorBurner* Burner, const QString& Folder);
    void WriteWebPages(const QString& Folder);
    void ExtractDesignFiles(IOrvelinaTemplate* Template, IOVTemplateItem* Item, const QString& Folder);
    ComPtr<IOrvelaPicture> FindPicture(IOrvelaPictures* Pictures, int Id) const;
    // The items' work, planned on the main thread in item order.
    std::vector<std::unique_ptr<TItemPlan>> PlanItems(const QString& Folder, TUniqueNames& Names);
    TItemResult RunItem(const TItemPlan& Plan) const;
    void WriteItem(int Position, const TItemPlan& Plan, TItemResult& Result);

    QPointer<QWidget> owner_;
    ComPtr<IOrvelaClient> client_;
    ComPtr<IOrvelaComposition> composition_;
    ComPtr<IOrvelaDatabase> database_;
    ComPtr<IOrvelaOutputCallback> callback_;
    std::vector<ComPtr<IOrvelinaTemplate>> templates_;
    TMapEntryList globalMaps_;
    TMapEntryList albumMaps_;
    ComPtr<IObjectLoader> loader_;
    uint16_t thumbClass_ = 0;
    uint16_t pictureClass_ = 0;
    int thumbSize_ = 160;
    uint8_t skinKind_ = 0;
    int skinIndex_ = -1;
    QString skinFile_;
    TOrvelaImageLists imageLists_{};
    QString codecFile_;
    int conversionTimeout_ = 120000;
    TGeneralConfig config_;
    TSaveTarget target_;
    TKorBurner* burner_ = nullptr;
    QPointer<QWidget> ownerForm_;

    // Run state.
    std::unique_ptr<TspSkinData> skinData_;
    std::unique_ptr<TProgress> progress_;
    QString tempFolder_;
    QSize stage_{640, 480};
    bool closeWhenDone_ = false;
    bool success_ = false;
    std::unique_ptr<TConvertParams> mapParams_;
    TSlideshowDescription description_;
    QString packageFolder_;
    // The files written for each picture id so far.
    struct TWritten {
        bool Thumb = false;
        bool File = false;
        bool Full = false;
    };
    std::map<int, TWritten> written_;
};
