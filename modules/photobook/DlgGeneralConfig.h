#pragma once
// The photobook dialog: formats, design templates and their variants, a preview of the
// rendered pages with page navigation and the render messages, and the export buttons.
// TGeneralConfigLogic holds what the dialog decides; TDlgGeneralConfig is the skinned
// form over it.

#include "controls/skin/NewSkinedControls.h"
#include "modules/photobook/PhotobookConfig.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>

class QStackedWidget;
class TKorGraphic;
class TOutput;
class TspSkinData;
class IOrvelinaTemplate;
class IOVTemplateItem;

extern const char* const SPageOfFmt; // "Page %d of %d"
constexpr int PhotobookHelpContext = 36;

class TGeneralConfigLogic {
public:
    explicit TGeneralConfigLogic(TOutput& Output);

    TOutput& Output() const { return output_; }

    // The first activation: templates, formats, the stored settings, the album
    // descriptions, the design; then the first page.
    void Activate();
    bool Initialised() const { return initialised_; }

    const QStringList& TemplateNames() const { return templateNames_; }
    int TemplateIndex() const { return templateIndex_; }
    void SelectTemplate(int Index);
    // Selects the template whose file name equals FileName regardless of case; false
    // (the selection unchanged) when none does.
    bool SelectTemplateByFileName(const QString& FileName);
    const QStringList& VariantNames() const { return variantNames_; }
    int VariantIndex() const { return variantIndex_; }
    void SelectVariant(int Index);
    QStringList FormatNames() const;
    int FormatIndex() const { return formatIndex_; }
    void SelectFormat(int Index);

    // The settings of the current choices.
    TGeneralConfig CollectSettings() const;

    // Preview and navigation.
    int CurrentPage() const;
    int PageCount() const;
    void GoFirst();
    void GoPrev();
    void GoNext();
    void GoLast();
    bool FirstEnabled() const { return CurrentPage() >= 2; }
    bool PrevEnabled() const { return FirstEnabled(); }
    bool NextEnabled() const { return PageCount() > 0 && CurrentPage() < PageCount(); }
    bool LastEnabled() const { return NextEnabled(); }
    QString PageLabel() const;
    QString MessageText() const;
    // The current page's preview picture (the processor's), none without variants or pages.
    TKorGraphic* PageGraphic() const;

    // OK saves the settings (unless the album is write-protected).
    bool SaveSettings = true;
    void Accept();

    // Fired whenever the lists, the preview or the messages changed.
    std::function<void()> OnChanged;

private:
    IOrvelinaTemplate* Template() const;
    void FillVariants();
    void LoadAndRender();
    void Changed();

    TOutput& output_;
    std::vector<IOrvelinaTemplate*> templates_;
    std::vector<std::pair<QString, QString>> variants_; // mode, name
    QStringList templateNames_, variantNames_;
    int templateIndex_ = -1, variantIndex_ = -1, formatIndex_ = 0;
    bool initialised_ = false;
};

class TDlgGeneralConfig : public QDialog {
    Q_OBJECT
public:
    // Design: the design page shows first, else the export page.
    TDlgGeneralConfig(QWidget* Owner, TspSkinData* Skin, TGeneralConfigLogic& Logic, bool Design);
    ~TDlgGeneralConfig() override;

    TGeneralConfigLogic& Logic() const { return logic_; }

    TXspSkinButton* btnSectionDesign;
    TXspSkinButton* btnSectionExport;
    QStackedWidget* pages;
    TXspSkinComboBox* cbPhotobookFormat;
    TXspSkinComboBox* cbDesignTemplate;
    TXspSkinComboBox* cbTemplate;
    TXspSkinButton* btnOrder;
    TXspSkinButton* btnSave;
    TXspSkinButton* btnPrint;
    TXspSkinPanel* pnPreview;
    TXspSkinStdLabel* lblPages;
    TXspSkinButton* btnFirstPage;
    TXspSkinButton* btnPrevPage;
    TXspSkinButton* btnNextPage;
    TXspSkinButton* btnLastPage;
    TXspSkinStdLabel* lblMessages;
    TXspSkinButton* btnOK;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;

    // The export buttons' work (the module's print, save and order runs).
    std::function<void()> OnPrint, OnSave, OnOrder;

    // Where the page is drawn inside the preview panel: its area above the page label,
    // 8 pixels in, the page fitted and centred.
    QRect PageRect() const;
    void Refresh();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void PaintPreview();

    TGeneralConfigLogic& logic_;
    std::unique_ptr<TspSkinData> skin_;
    bool activated_ = false;
    bool filling_ = false;
};
