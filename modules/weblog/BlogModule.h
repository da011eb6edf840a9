#pragma once
// The weblog module's object on the presentation-module frame and its dialog: "Save ..."
// writes the weblog package of the presentation and moves it into a folder, or burns it
// onto a CD/DVD when a drive was chosen in the folder dialog. The module keeps no
// settings.

#include "controls/skin/NewSkinedControls.h"
#include "modules/frame/OutputModule.h"

#include <QDialog>

#include <functional>
#include <memory>

class TKorBurner;
class TOutput;
class TspSkinData;
class TXImageList;

extern const char* const SBlogSelectFmt;      // "Select %s"
extern const char* const SBlogTargetPath;     // "Zielpfad"
extern const char* const SBlogWriteToDiscFmt; // "Write %s to CD/DVD"
extern const char* const SBlogNoSpace;        // "Not enough space on this medium.\rPlease insert another one."
extern const char* const SBlogOfflineErase;   // "CD/DVD appears to be an offline medium ..."
extern const char* const SBlogEraseAll;       // "Do you really want to erase all data on the CD/DVD?"
extern const char* const SBlogSaveAsFmt;      // "Save %s as", for the image recorder's file
extern const char* const SBlogIsoImage;       // "ISO-Image"
extern const char* const SBlogIsoFilter;      // "ISO-Image (*.iso)|*.iso"

class TDlgGeneralConfig : public QDialog {
public:
    // Skin is copied. Without a run (Configure) "Save ..." is disabled: there is nothing
    // to write.
    TDlgGeneralConfig(QWidget* Owner, TspSkinData* Skin, TXImageList* SectionImages,
                      std::function<void(TDlgGeneralConfig&)> Save);
    ~TDlgGeneralConfig() override;

    TXspSkinButtonsBar* sbbOptions;
    TXspSkinPanel* pnOutputSettings;
    TXspSkinPanel* pnOtuput;
    TXspSkinButton* btnSaveDiashow;
    TXspSkinButton* btnOK;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;
    TspSkinData* Skin() const { return skin_.get(); }

private:
    std::unique_ptr<TspSkinData> skin_;
    std::function<void(TDlgGeneralConfig&)> save_;
};

class TBlogModule : public TOutputModule {
public:
    TBlogModule();

    // For tests: called with the dialog once it shows, and with each run before it starts.
    std::function<void(TDlgGeneralConfig&)> OnDialog;
    std::function<void(TOutput&)> OnRun;
    // For tests: the burner a save uses is made by this (a real one when unset).
    std::function<std::unique_ptr<TKorBurner>()> MakeBurner;

    // "Save ...": the folder dialog with the drives, then the package moved or burned.
    void Save(const TModuleRun& Run, TDlgGeneralConfig& Dialog);
    // Asked by the burn dialog before it erases a rewritable disc.
    bool ConfirmErase(TKorBurner& Burner) const;

protected:
    bool DoConfigure(const TModuleRun& Run) override;
    ComPtr<IOrvelaOutputRunner> DoExecute(const TModuleRun& Run) override;

private:
    void ShowDialog(const TModuleRun* Run);
    void Burn(TDlgGeneralConfig& Dialog, TKorBurner& Burner, const QString& Package);
};
