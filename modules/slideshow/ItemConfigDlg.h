#pragma once
// The slideshow settings of single presentation items: transition, display time and
// whether the item's sound note plays. It starts on the album window's current item and
// walks through the presentation; every step saves the item left and moves the album
// window's selection along.

#include "controls/skin/KorSkinedControls.h"
#include "model/OrvelaModuleIntf.h"
#include "modules/slideshow/BlendPreview.h"
#include "modules/slideshow/SlideshowConfig.h"

#include <QDialog>

#include <memory>

class TKorGraphic;

constexpr int ItemConfigHelpContext = 63;

class TDlgItemConfig : public QDialog {
    Q_OBJECT
public:
    // The dialog keeps the skin it is given.
    TDlgItemConfig(QWidget* Owner, std::unique_ptr<TspSkinData> Skin);
    ~TDlgItemConfig() override;

    void SetComposition(IOrvelaComposition* Composition) { composition_ = Composition; }
    void SetItem(IOrvelaCompositionItem* Item) { item_ = Item; }
    void SetCallback(IOrvelaOutputCallback* Callback) { callback_ = Callback; }
    void SetObjectLoader(IObjectLoader* Loader, uint16_t ThumbClass);
    void SetImageLists(const TOrvelaImageLists& Lists);

    TXspSkinPanel* pnTransitions;
    TXspSkinComboBox* cbTransition;
    TBlendPreview* pnBlendPreview;
    TXspSkinPanel* pnInterval;
    TXspSkinComboBox* cbInterval;
    TXspSkinPanel* pnAudio;
    TXspSkinComboBox* cbAudio;
    TXspSkinComboBox* cbConvertAudio;
    TXspSkinPanel* pnItem;
    TKorThumbControl* thcItem;
    TXspSkinButton* btnFirstItem;
    TXspSkinButton* btnPrevItem;
    TXspSkinButton* btnNextItem;
    TXspSkinButton* btnLastItem;
    TXspSkinButton* btnOk;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;

    // The first activation: the transitions listed, the current item loaded. Once.
    void FormActivate();
    void LoadItem();
    void SaveItem();
    // Position of the current item in the presentation (by id), -1 when not found.
    int ItemPosition() const;
    IOrvelaCompositionItem* Item() const { return item_.Get(); }
    const TGeneralConfig& General() const { return general_; }

    enum TStep { First, Previous, Next, Last };
    void Navigate(TStep Step);

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void ShowThumbnail();

    std::unique_ptr<TspSkinData> skin_;
    ComPtr<IOrvelaComposition> composition_;
    ComPtr<IOrvelaCompositionItem> item_;
    ComPtr<IOrvelaOutputCallback> callback_;
    ComPtr<IObjectLoader> loader_;
    uint16_t thumbClass_ = 0;
    TOrvelaImageLists lists_{};
    TGeneralConfig general_;
    TItemConfig itemConfig_;
    std::unique_ptr<TKorGraphic> thumbnail_;
    bool activated_ = false;
};
