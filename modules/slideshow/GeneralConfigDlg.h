#pragma once
// The slideshow's settings and export dialog: the general settings of a presentation on
// five pages (design, process, audio, map, export) with live previews of the transition
// and the design; OK stores the settings, the export page saves the slideshow into a
// folder, onto a disc or into an ISO image, or shows it in the preview window.

#include "common/presentation/OrvelinaTemplate.h"
#include "model/presentation/MapEntries.h"
#include "modules/slideshow/BlendPreview.h"
#include "modules/slideshow/SlideshowConfig.h"
#include "modules/slideshow/SlideshowOutput.h"

#include <QDialog>
#include <QImage>
#include <QRadioButton>

#include <functional>
#include <memory>
#include <vector>

class IOrvelinaTemplate;
class IOVTemplateItem;
class QGroupBox;
class TOutputModule;

constexpr int GeneralConfigHelpContext = 37;

// Pages.
constexpr int gpDesign = 0;
constexpr int gpProcess = 1;
constexpr int gpAudio = 2;
constexpr int gpMap = 3;
constexpr int gpExport = 4;

// The design preview of a variant, read from its template into memory; null when the
// template has no such entry or it holds no readable picture.
QImage ReadDesignPreview(IOrvelinaTemplate* Template, IOVTemplateItem* Item);

// The preview panel: the picture fitted into the panel less 4 pixels, centred.
class TDesignPreview : public QFrame {
    Q_OBJECT
public:
    explicit TDesignPreview(QWidget* Parent = nullptr) : QFrame(Parent) { setFrameShape(QFrame::StyledPanel); }
    void SetPicture(const QImage& Picture);
    const QImage& Picture() const { return picture_; }
    // Where the picture goes in a panel of that size.
    static QRect PictureRect(QSize Panel, QSize Picture);

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    QImage picture_;
};

class TDlgGeneralConfig : public QDialog {
    Q_OBJECT
public:
    TDlgGeneralConfig(QWidget* Owner, std::unique_ptr<TspSkinData> Skin);
    ~TDlgGeneralConfig() override;

    // Set before showing.
    void SetModule(TOutputModule* Module) { module_ = Module; }
    void SetComposition(IOrvelaComposition* Composition) { composition_ = Composition; }
    void SetDatabase(IOrvelaDatabase* Database) { database_ = Database; }
    void SetTemplates(std::vector<ComPtr<IOrvelinaTemplate>> Templates) { templates_ = std::move(Templates); }
    void SetGlobalMaps(TMapEntryList Maps) { globalMaps_ = std::move(Maps); }
    void SetAlbumMaps(TMapEntryList Maps) { albumMaps_ = std::move(Maps); }
    void SetImageLists(const TOrvelaImageLists& Lists);
    void SetSaveOnOk(bool Value) { saveOnOk_ = Value; }
    void SetOutput(TOutput* Output) { output_ = Output; }
    void SetPage(int Page) { page_ = Page; }
    // Makes the skin of a window the dialog opens (the preview).
    std::function<std::unique_ptr<TspSkinData>()> NewSkin;

    // The edited settings.
    TGeneralConfig Config;
    // What OK, Save and Show work with: the settings with the chosen design.
    TGeneralConfig CollectConfig() const;

    TXspSkinButtonsBar* sbbOptions;
    QWidget* pnDesignOptions;
    TXspSkinComboBox* cbDesignTemplate;
    TXspSkinComboBox* cbTemplate;
    TDesignPreview* pnPreview;
    TXspSkinStdLabel* lblJpegQuality;
    TXspSkinSlider* sliderQuality;
    QWidget* pnSequenceOptions;
    TXspSkinComboBox* cbTransition;
    TBlendPreview* pnBlendPreview;
    TXspSkinCheckRadioBox* chkIgnoreElementSettingsTransitions;
    QRadioButton* rbScreenDiashow;
    QRadioButton* rbScreenDetail;
    QRadioButton* rbScreenThumbnail;
    QRadioButton* rbScreenMap;
    TXspSkinComboBox* cbInterval;
    TXspSkinCheckRadioBox* chkIgnoreElementSettingsAudio;
    TXspSkinCheckRadioBox* chkExportOriginal;
    TXspSkinCheckRadioBox* chkEnableLinks;
    QWidget* pnAudioOptions;
    QRadioButton* chkNotUseAudio;
    QRadioButton* rbAudioItem;
    QRadioButton* rbAudio;
    TXspSkinButton* btnAudioFile;
    TXspSkinStdLabel* lblAudioFile;
    QWidget* pnMapOptions;
    QGroupBox* pnMap;
    TXspSkinCheckRadioBox* chkMap;
    TXspSkinComboBox* cbMapKarte;
    TXspSkinComboBox* cbMapScale;
    TXspSkinComboBox* cbMapRangeStart;
    TXspSkinComboBox* cbMapRangeEnd;
    QWidget* pnOutputOptions;
    TXspSkinButton* btnSaveDiashow;
    TXspSkinButton* btnShow;
    TXspSkinCheckRadioBox* chkProjector;
    TXspSkinButton* btnOk;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;

    // The first showing: lists filled, the settings read and shown. Once.
    void FormActivate();
    void ShowConfig();
    void ShowPage(int Page);
    int CurrentPage() const { return currentPage_; }
    // The variant whose design is shown.
    IOVTemplateItem* CurrentVariant() const { return variant_.Get(); }

    void OkClick();
    void SaveClick();
    void ShowClick();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    struct TMapChoice {
        int Kind = mkAutomatic; // mkAutomatic, mkGlobalMap, mkAlbumMap, mkProjectMap; -1: "Project"
        ComPtr<IMapEntry> Entry;
    };
    struct TSubMap {
        int Number = 0;
        Variant FirstDay, LastDay;
    };
    struct TScaleChoice {
        std::vector<TSubMap> SubMaps;
    };

    void Changed(const std::function<void()>& Write);
    void FillDesignTemplates();
    void ApplyDesignTemplate(int Index);
    void ApplyVariant(int Index);
    void FillMaps();
    void FillScales();
    void FillRanges(int FirstSelection, int LastSelection);
    void TakeMapFields();
    // The project entry of a project and one of its maps; false (and none) when either is
    // not in the album.
    bool BuildProjectEntry(const Guid& Project, const Guid& Map);
    // "Project": the user picks a project or one of its maps; false on Cancel or error.
    bool ChooseProject();
    IOrvelinaTemplate* SelectedTemplate() const;
    const TMapChoice* SelectedMap() const;

    std::unique_ptr<TspSkinData> skin_;
    TOutputModule* module_ = nullptr;
    ComPtr<IOrvelaComposition> composition_;
    ComPtr<IOrvelaDatabase> database_;
    std::vector<ComPtr<IOrvelinaTemplate>> templates_;
    std::vector<ComPtr<IOrvelinaTemplate>> listedTemplates_;
    std::vector<ComPtr<IOVTemplateItem>> listedVariants_;
    ComPtr<IOVTemplateItem> variant_;
    TMapEntryList globalMaps_;
    TMapEntryList albumMaps_;
    std::vector<TMapChoice> maps_;
    ComPtr<IMapEntry> projectMap_;
    Guid projectUuid_;
    int projectId_ = 0;
    QString projectName_;
    std::vector<TScaleChoice> scales_;
    TOrvelaImageLists lists_{};
    TOutput* output_ = nullptr;
    bool saveOnOk_ = false;
    int page_ = gpDesign;
    int currentPage_ = -1;
    bool showing_ = false;
    bool loading_ = false;
    bool activated_ = false;
    std::vector<QWidget*> pages_;
};

// Builds the package into a temporary folder and plays it in the preview window; the
// folder is deleted in every case. Raises SFlashPlayerMissing when there is no player.
void ShowSlideshowPreview(TOutput& Output, QWidget* Owner, std::unique_ptr<TspSkinData> Skin);
