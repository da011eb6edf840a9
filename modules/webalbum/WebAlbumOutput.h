#pragma once
// The output object behind one web album dialog (TOutput): it describes the presentation
// to the chosen design template, loads the template's style sheet or script, lets the HTML
// renderer lay out the pages, answers its requests for pictures and texts, and exports the
// pages, pictures, style sheet and the template's own files into a folder the user picks.
//
// The export builds everything in a fresh temporary folder under a progress window whose
// Cancel ends it; only a finished export is moved into the target folder, and the
// temporary folder never stays behind.
//
// Main thread only.

#include "common/presentation/OrvelinaTemplate.h"
#include "model/OrvelaModuleIntf.h"
#include "model/presentation/MapEntries.h"
#include "modules/photobook/design/AlbumDescription.h"
#include "modules/photobook/design/SourceProcessors.h"
#include "modules/webalbum/OrvelinaDesign.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TProgress;
class QWidget;

constexpr int WebAlbumModuleId = 5;

// Texts of the output.
extern const char* const SWebalbum;          // "Webalbum"
extern const char* const SWebSelectFmt;      // "Select %s"
extern const char* const SWebTargetPath;     // "Target path"
extern const char* const SWebFolderNotEmpty; // "This folder already contains files and/or folders.\r\nContinue?"
extern const char* const SWebGeneratingFmt;  // "Generating %s"
extern const char* const SWebLoadData;       // "Load data"
extern const char* const SWebWarningFmt;     // "Warning: %s"

// The settings of the web album in a presentation.
struct TWebConfig {
    int Width = 800, Height = 600;
    int JpegQuality = 0;
    int PicturesPerColumn = 0;
    bool KeepAspectRatio = false;
    QString DesignTemplate;
    QString VariantMode, VariantName;
};
TWebConfig DecodeWebConfig(const QString& Text);
QString EncodeWebConfig(const TWebConfig& Config);

class TOutput {
public:
    explicit TOutput(QWidget* Parent);
    ~TOutput();
    TOutput(const TOutput&) = delete;
    TOutput& operator=(const TOutput&) = delete;

    // The host's objects.
    void SetClient(IOrvelaClient* Client) { client_ = Client; }
    void SetComposition(IOrvelaComposition* Composition) { composition_ = Composition; }
    void SetDatabase(IOrvelaDatabase* Database) { database_ = Database; }
    void SetCallback(IOrvelaOutputCallback* Callback) { callback_ = Callback; }
    void SetTemplates(std::vector<ComPtr<IOrvelinaTemplate>> Templates) { templates_ = std::move(Templates); }
    void SetGlobalMaps(const TMapEntryList& Maps) { globalMaps_ = Maps; }
    void SetAlbumMaps(const TMapEntryList& Maps) { albumMaps_ = Maps; }
    void SetThumbSize(int Size) { thumbSize_ = Size; }
    void SetObjectLoader(IObjectLoader* Loader, uint16_t ThumbClass, uint16_t PictureClass);
    void SetSkin(uint8_t Kind, int Index, const QString& File);

    const std::vector<ComPtr<IOrvelinaTemplate>>& Templates() const { return templates_; }
    IOrvelaComposition* Composition() const { return composition_.Get(); }
    IOrvelaDatabase* Database() const { return database_.Get(); }

    // Copies the settings and loads their design.
    void ApplySettings(const TWebConfig& Settings);
    const TWebConfig& Settings() const { return settings_; }
    // Lays the pages out again at the settings' size; the render messages start empty.
    void Refresh();
    // Runs the engine with the style-sheet parameters written first.
    void Run() { html_.Run(); }
    void BuildAlbumXML(TProgress* Progress = nullptr);

    TOVDHTMLProcessor& HtmlProcessor() { return html_; }
    const QStringList& Messages() const { return messages_; }
    IOrvelinaTemplate* CurrentTemplate() const { return template_.Get(); }
    IOVTemplateItem* CurrentVariant() const { return variant_.Get(); }

    // "Save ...": the folder dialog, the question for a folder that holds anything, then
    // the export under its progress window. False when the user ended it before anything
    // was written or cancelled it.
    bool Export(QWidget* Owner);
    const QString& LastTarget() const { return lastTarget_; }
    // For tests: what the progress window of a run is shown with.
    std::function<void(TProgress&)> OnProgress;

    // The renderer's handlers.
    void ProvidePicture(QString& Source, std::unique_ptr<TKorGraphic>& Picture, bool& Handled, int Width, int Height);
    void ProvideText(QString& Text, TTextType Type, TTextFuncType Func, const QVariantList& Params, bool& Handled);

private:
    void LoadDesign();
    TDesignParameters Parameters() const;
    void WriteStyleSheetParams();
    void ExportRun(const QString& Target);
    void CopyTemplateFiles(const QString& Folder);
    std::unique_ptr<TKorGraphic> CachedGraphic(uint16_t Class, int Id) const;
    void ClearTemplatePictures();

    QWidget* parent_ = nullptr;
    ComPtr<IOrvelaComposition> composition_;
    ComPtr<IOrvelaDatabase> database_;
    ComPtr<IOrvelaOutputCallback> callback_;
    std::vector<ComPtr<IOrvelinaTemplate>> templates_;
    uint16_t thumbClass_ = 0;
    uint8_t skinKind_ = 0;
    int skinIndex_ = 0;
    uint16_t pictureClass_ = 0;
    ComPtr<IObjectLoader> loader_;
    QString skinFile_;
    TMapEntryList globalMaps_, albumMaps_;
    int thumbSize_ = 0;
    TXSLProcessor xsl_;
    TScriptProcessor script_;
    TOVDHTMLProcessor html_;
    TAlbumDescriptions descriptions_;
    std::shared_ptr<platform::xml::XmlDocument> styleSheet_;
    QHash<QString, std::shared_ptr<TKorGraphic>> templatePictures_;
    ComPtr<IOrvelinaTemplate> template_;
    ComPtr<IOVTemplateItem> variant_;
    TWebConfig settings_;
    TProgress* progress_ = nullptr;
    ComPtr<IOrvelaClient> client_;
    QString lastTarget_;
    QStringList messages_;
};
