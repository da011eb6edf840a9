#pragma once
// The working object behind one opening of the report dialog: the report engine with its
// export filters, the report database of the presentation, and what joins the templates
// to the album: the four album functions of template scripts and the handlers through
// which the module's picture, map and coordinate objects turn source texts (pi:3, pc:12,
// cv:0, a file name) into pictures and positions, and map names into maps.
//
// While an output object lives it is the one answering those handlers (the report objects
// know one running output); building a second one takes them over.

#include "model/OrvelaModuleIntf.h"
#include "modules/report/CoordinateList.h"
#include "modules/report/MapChoice.h"
#include "modules/report/ReportDatabase.h"
#include "platform/com/ComObject.h"
#include "platform/report/KorReportExportPDF.h"
#include "platform/report/Report.h"
#include "platform/report/ReportTextExport.h"

#include <QString>

#include <memory>
#include <optional>

class TKorGraphic;
class TProgress;

// The item type of presentation entries that show nothing.
constexpr int citNoPicture = -2147483647;

// The report engine of one output: the report with its settings, and the export filters
// the dialog offers. The filters of the office formats come from the engine's filter
// registry by their extension; none is there when nobody registered it.
class TReportModule {
public:
    TReportModule();
    ~TReportModule();
    TReportModule(const TReportModule&) = delete;
    TReportModule& operator=(const TReportModule&) = delete;

    platform::report::Report frxReport;
    platform::report::TKorReportExportPDF PDFExport;
    platform::report::TextExport frxSimpleTextExport;
    platform::report::TiffExport frxTIFFExport;

    // A new filter registered for the extension ("rtf", "xlsx", "pptx", "odt", "ods"), set
    // to work without dialog and progress; null when none is registered.
    static std::unique_ptr<platform::report::ExportFilter> RegisteredFilter(const QString& Extension);
};

// A source text split: Prefix is "pi", "pc" or "cv" (lower case) with the number after the
// first ':' (-1 when it is none), or empty for a file name.
struct TReportSource {
    QString Prefix;
    int Number = -1;
    static TReportSource Split(const QString& Text);
};

class TOutput : public TComObject<IOrvelaOutputRunner> {
public:
    // The building steps: the engine, the report database (its errors go on to the
    // caller), the handlers, the album functions, the designer's objects, the items
    // dataset, the begin-of-document hook and the default save format.
    explicit TOutput(TWindowHandle Parent = 0);
    ~TOutput() override;
    TOutput(const TOutput&) = delete;
    TOutput& operator=(const TOutput&) = delete;

    // Never handed to the host: the report runs in the dialog.
    WordBool Run() override { return WordTrue; }

    // ---- what Configure and Execute hand over
    void SetComposition(IOrvelaComposition* Composition);
    void SetDatabase(IOrvelaDatabase* Database);
    void SetCallback(IOrvelaOutputCallback* Callback) { callback_ = Callback; }
    void SetTemplates(IUnknown* Templates) { templates_ = Templates; }
    void SetGlobalMaps(const TMapEntryList& Maps);
    void SetAlbumMaps(const TMapEntryList& Maps);
    void SetObjectLoader(IObjectLoader* Loader);
    void SetThumbClass(uint16_t Kind) { thumbClass_ = Kind; }
    void SetPictureClass(uint16_t Kind) { pictureClass_ = Kind; }
    void SetSkinKind(uint8_t Kind) { skinKind_ = Kind; }
    void SetSkinIndex(int Index) { skinIndex_ = Index; }
    void SetSkinFile(const QString& File) { skinFile_ = File; }
    void SetImageLists(const TOrvelaImageLists& Lists);
    void SetThumbSize(int Size) { thumbSize_ = Size; }
    void SetClient(IOrvelaClient* Client) { client_ = Client; }

    TWindowHandle ParentWindow() const { return parent_; }
    IOrvelaComposition* Composition() const { return composition_.Get(); }
    IOrvelaDatabase* Database() const { return database_.Get(); }
    IOrvelaClient* Client() const { return client_.Get(); }
    IObjectLoader* ObjectLoader() const { return loader_.Get(); }
    uint8_t SkinKind() const { return skinKind_; }
    int SkinIndex() const { return skinIndex_; }
    const QString& SkinFile() const { return skinFile_; }
    const TOrvelaImageLists& ImageLists() const { return imageLists_; }

    TReportModule& ReportModule() { return *module_; }
    platform::report::Report& Report() { return module_->frxReport; }
    TReportDatabase& ReportDatabase() { return *database_rdb_; }
    TReportMapChoice& MapChoice() { return mapChoice_; }

    // ---- the handlers (public for the dialog and the tests)
    // A picture for pi:n, pc:id or cv:n; for a file name Source becomes the full path next
    // to the current template and Handled stays false.
    void GraphicSource(std::unique_ptr<TKorGraphic>& Picture, QString& Source, bool& Handled);
    bool PicturePosition(const QString& Source, double& Latitude, double& Longitude);
    // "ProjectId" of the picture a source names (a series by its default member); Null
    // for anything else.
    Variant ObjectAttribute(const QString& Name, const Variant& Key);
    // Computed once per presentation.
    const OrvelaReportObjects::TCoordinateArray& PresentationPositions();
    // AlbumName, AlbumDesc, PresentationName, PresentationDesc; empty for other names.
    QString AlbumFunction(const QString& Name);

    // Asks the picture cache for every item's full picture at once, so its load threads
    // decode them while the engine lays out pages, then prepares the report. Bar 1 of the
    // progress steps per page; Cancel ends it with no prepared pages and false.
    bool Prepare(TProgress* Progress = nullptr);
    // The items' full pictures asked of the picture cache (what Prepare does first).
    void RequestPictures();

    // The album picture of an id (none for ids below 1 or without an album).
    ComPtr<IOrvelaPicture> PictureById(int Id) const;

private:
    class TAlbumFunctions;

    std::unique_ptr<TKorGraphic> CachedPicture(int Id);
    std::unique_ptr<TKorGraphic> RenderCover(IOrvelaCompositionItem* Item);
    ComPtr<IOrvelaCompositionItem> ItemAt(int Index) const;
    void RegisterHandlers();
    void UnregisterHandlers();

    TWindowHandle parent_ = 0;
    ComPtr<IOrvelaComposition> composition_;
    ComPtr<IOrvelaDatabase> database_;
    ComPtr<IOrvelaOutputCallback> callback_;
    ComPtr<IUnknown> templates_;
    uint16_t thumbClass_ = 0;
    uint8_t skinKind_ = 0;
    int skinIndex_ = 0;
    uint16_t pictureClass_ = 0;
    ComPtr<IObjectLoader> loader_;
    QString skinFile_;
    TOrvelaImageLists imageLists_{};
    TReportMapChoice mapChoice_;
    int thumbSize_ = 0;
    std::unique_ptr<TReportModule> module_;
    ComPtr<IOrvelaClient> client_;
    std::optional<OrvelaReportObjects::TCoordinateArray> positions_;
    std::unique_ptr<TReportDatabase> database_rdb_;
    std::unique_ptr<TAlbumFunctions> functions_;
};
