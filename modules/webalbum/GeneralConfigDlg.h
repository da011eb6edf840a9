#pragma once
// The web album's dialog: design template and variant, page size (three presets or a
// custom size, optionally kept at 4:3), pictures per column of index pages, JPEG quality,
// a page preview, and "Save ..." which exports the pages. OK stores the settings in the
// presentation when the dialog was opened to configure it.

#include "controls/skin/NewSkinedControls.h"
#include "modules/webalbum/WebAlbumOutput.h"

#include <QDialog>

#include <functional>
#include <memory>

class TXImageList;
class TspSkinData;

extern const char* const SPageOfFmt; // "Page %d of %d"

class TDlgGeneralConfig : public QDialog {
public:
    enum TPage { pgDesign = 0, pgPageSetup = 1, pgExport = 2 };

    // Skin is copied; ButtonImages serve the preview's buttons and the section bar.
    TDlgGeneralConfig(QWidget* Owner, TspSkinData* Skin, TXImageList* ButtonImages, TOutput& Output);
    ~TDlgGeneralConfig() override;

    // Set before the dialog shows.
    TPage OpenPage = pgDesign;
    bool SaveOnOK = false;
    // Stores the settings text; false when the album is write-protected (it warns).
    std::function<bool(const QString& Text)> Store;
    // Opens the help (context 35).
    std::function<void(int Context)> ShowHelp;

    // Fills the lists, loads the settings and renders page 1; done once, when the dialog
    // first becomes active.
    void Initialize();
    bool Initialized() const { return initialized_; }
    TWebConfig CollectSettings() const;
    void ShowPage(int Page);
    int VisiblePage() const;
    void UpdateControls();
    QString PageText() const;

    TXspSkinButtonsBar* sbbOptions;
    TXspSkinPanel* pnDesignSettings;
    TXspSkinComboBox* cbDesignTemplate;
    TXspSkinComboBox* cbTemplate;
    TXspSkinStdLabel* lblIndexColumns;
    TXspSkinSpinEdit* ebIndexColumns;
    TXspSkinStdLabel* lblJpegQuality;
    TXspSkinSlider* sliderQuality;
    TXspSkinPanel* pnPageSettings;
    TXspSkinComboBox* cbFormat;
    TXspSkinStdLabel* lblWidth;
    TXspSkinStdLabel* lblHeight;
    TXspSkinSpinEdit* ebWidth;
    TXspSkinSpinEdit* ebHeight;
    TXspSkinCheckRadioBox* chkAspectRatio;
    TXspSkinPanel* pnOutputSettings;
    TXspSkinButton* btnSave;
    TXspSkinPanel* pnWebPreview;
    TXspSkinStdLabel* lblPages;
    TXspSkinButton* btnFirstItem;
    TXspSkinButton* btnPrevItem;
    TXspSkinButton* btnNextItem;
    TXspSkinButton* btnLastItem;
    TXspSkinStdLabel* lblRenderMessages;
    TXspSkinButton* btnOK;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void TemplateChange();
    void VariantChange();
    void FormatChange();
    void WidthChange();
    void HeightChange();
    void ColumnsChange();
    void QualityChange();
    void Render();
    void GoTo(int Page);
    void PaintPreview();
    void OKClick();

    TOutput& output_;
    std::unique_ptr<TspSkinData> skin_;
    std::vector<ComPtr<IOrvelinaTemplate>> templates_; // those listed, in list order
    std::vector<ComPtr<IOVTemplateItem>> variants_;    // of the chosen template
    int variantMode_ = -1;
    bool initialized_ = false;
    int sizeChanging_ = 0;
    bool loading_ = false;
};
