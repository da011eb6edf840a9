#pragma once
// The photobook's output object behind one dialog: it loads the chosen design of a
// design template into the style-sheet or script processor, lets the print processor lay
// out and render the pages, answers the renderer's pictures ("template::", "image::",
// "map::") and dynamic texts from the presentation, and runs the three outputs: printing
// a page range, the PDF file and (PhotobookOrder.h) the online order.
//
// Everything runs on the main thread; the PDF's pages are rendered on the item runner's
// threads.

#include "common/presentation/OrvelinaTemplate.h"
#include "model/OrvelaModuleIntf.h"
#include "model/presentation/MapEntries.h"
#include "modules/photobook/PhotobookConfig.h"
#include "modules/photobook/design/AlbumDescription.h"
#include "modules/photobook/design/OvdProcessor.h"
#include "modules/photobook/design/SourceProcessors.h"
#include "platform/com/ComObject.h"

#include <QPointer>
#include <QWidget>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class TProgress;
class TspSkinData;

extern const char* const SPhotobook;          // "Photobook"
extern const char* const SGeneratingFmt;      // "Generating %s"
extern const char* const SPrintingFmt;        // "Printing %s"
extern const char* const SWarningFmt;         // "Warning: %s"
extern const char* const SScriptTypeUnsupported; // the message of a design kept in the engine's stored form
extern const char* const SPdfAuthor;          // "Fotarium"
extern const char* const SPdfTitle;           // "fotobuch"
constexpr int PdfJpegQuality = 75;

// "Generating %s" and the like filled with "Photobook".
QString PhotobookText(const char* Pattern);

class TOutput : public TComObject<IOrvelaOutputRunner> {
public:
    explicit TOutput(QWidget* Parent);

    void SetClient(IOrvelaClient* Client) { client_ = Client; }
    void SetComposition(IOrvelaComposition* Composition) { composition_ = Composition; }
    void SetDatabase(IOrvelaDatabase* Database) { database_ = Database; }
    void SetCallback(IOrvelaOutputCallback* Callback) { callback_ = Callback; }
    void SetTemplates(std::vector<ComPtr<IOrvelinaTemplate>> Templates) { templates_ = std::move(Templates); }
    void SetGlobalMaps(const TMapEntryList& Maps) { globalMaps_ = Maps; }
    void SetAlbumMaps(const TMapEntryList& Maps) { albumMaps_ = Maps; }
    void SetObjectLoader(IObjectLoader* Loader, uint16_t ThumbClass, uint16_t PictureClass);
    void SetSkin(uint8_t Kind, int Index, const QString& File);
    void SetImageLists(const TOrvelaImageLists& Lists) { imageLists_ = Lists; }

    QWidget* Parent() const { return parent_; }
    IOrvelaComposition* Composition() const { return composition_.Get(); }
    IOrvelaDatabase* Database() const { return database_.Get(); }
    const std::vector<ComPtr<IOrvelinaTemplate>>& Templates() const { return templates_; }
    const TOrvelaImageLists& ImageLists() const { return imageLists_; }
    // A new skin of the host's design settings.
    std::unique_ptr<TspSkinData> NewSkin() const;
    TOVDPrintProcessor& PrintProcessor() { return print_; }
    TXSLProcessor& XslProcessor() { return xsl_; }
    TScriptProcessor& ScriptProcessor() { return script_; }

    // The page format of a format of the table.
    void SelectFormat(int Index);
    int FormatIndex() const { return formatIndex_; }
    // The album descriptions of the presentation, for both processors.
    void BuildAlbumXML();
    // Takes the settings and loads their design.
    void SetConfig(const TGeneralConfig& Config);
    const TGeneralConfig& Config() const { return config_; }
    // The template and variant of the settings into the source processor; false when they
    // are not found (the source processor stays as it was) or the design cannot be used
    // (its message is among Messages()).
    bool LoadDesign();
    IOrvelinaTemplate* CurrentTemplate() const { return current_.Get(); }
    void ClearTemplateCache() { templateCache_.clear(); }
    // Lays the design out again.
    void Render();
    // Load and render messages, one per line.
    QStringList Messages() const { return loadMessages_ + renderMessages_; }

    // The renderer's sources.
    void ExternalGraphic(QString& Source, std::unique_ptr<TKorGraphic>& Picture, bool& Handled, int Width, int Height);
    void ExternalText(QString& Text, TTextType Type, TTextFuncType Func, const QVariantList& Params, bool& Handled);

    // Writes PageCount pages of the format (the design's pages, then empty ones) to
    // FileName under the running progress window. Exclusive: the file must not exist yet
    // (created with mode 0600). The file is written only when the run completes; true then.
    bool MakePDF(const QString& FileName, int FormatIndex, int Resolution, int PageCount, bool Exclusive = false);
    // Prints the pages of the range text on the program's printer under the running
    // progress window.
    void PrintRun(const QString& Ranges, int Copies);

    // A modal progress window with Bars bars that runs Work half a second after it shows;
    // Work's error is raised here after the window closed.
    void RunProgress(const QString& Caption, int Bars, bool CancelEnabled, const std::function<void()>& Work);
    TProgress* Progress() const { return progress_.get(); }
    bool Cancelled() const { return cancelled_; }
    void SetCancelled(bool Value) { cancelled_ = Value; }
    // Tests: called with each progress window as it starts its work, and after every PDF
    // page written (0-based).
    std::function<void(TProgress& Progress)> OnProgress;
    std::function<void(int Page)> OnPageWritten;

    WordBool Run() override { return WordFalse; }

protected:
    ~TOutput() override;

private:
    std::unique_ptr<TKorGraphic> TemplateGraphic(const QString& Name);
    std::unique_ptr<TKorGraphic> ItemGraphic(const QString& Index, int Width, int Height);
    QByteArray ExtractFromTemplate(const QString& Entry) const;
    void ConnectProgress();
    void DisconnectProgress();
    ComPtr<IOrvelaPicture> FindPicture(int Id) const;
    void ClearDesign();

    QPointer<QWidget> parent_;
    ComPtr<IOrvelaClient> client_;
    ComPtr<IOrvelaComposition> composition_;
    ComPtr<IOrvelaDatabase> database_;
    ComPtr<IOrvelaOutputCallback> callback_;
    std::vector<ComPtr<IOrvelinaTemplate>> templates_;
    TMapEntryList globalMaps_, albumMaps_;
    ComPtr<IObjectLoader> loader_;
    uint16_t thumbClass_ = 0, pictureClass_ = 0;
    uint8_t skinKind_ = 0;
    int skinIndex_ = -1;
    QString skinFile_;
    TOrvelaImageLists imageLists_{};

    TXSLProcessor xsl_;
    TScriptProcessor script_;
    TOVDPrintProcessor print_;
    TAlbumDescriptions albumDescriptions_;
    std::shared_ptr<platform::xml::XmlDocument> styleSheet_;
    ComPtr<IOrvelinaTemplate> current_;
    TGeneralConfig config_;
    int formatIndex_ = 0;
    std::map<QString, std::unique_ptr<TKorGraphic>> templateCache_;
    QStringList loadMessages_, renderMessages_;

    std::unique_ptr<TspSkinData> progressSkin_;
    std::unique_ptr<TProgress> progress_;
    bool cancelled_ = false;
    bool xslFailed_ = false;
};
