#pragma once
// "Presentation Preview": plays the prepared pages of a presentation in a slide-show
// control, with buttons to step through them and a slider for the show time.

#include "app/dialogs/KorGraphicShow.h"
#include "model/presentation/PresentationPreview.h"

#include <QDialog>

class QPushButton;
class QSlider;
class TUserSettings;

class TPreviewCompLogic {
public:
    TPreviewCompLogic(IOrvelaDatabase* Album, TUserSettings* Settings);

    TPreviewEntryList& Entries() { return entries_; }
    int NextIndex() const { return next_; }
    // The handler of the control's next-picture event.
    void NextGraphic(TKorGraphic*& Graphic, QString& Source, QString& AudioFile, bool& Handled);
    void First() { next_ = 0; }
    void Previous() { next_ = std::max(0, next_ - 2); }
    void Next() {}
    void Last() { next_ = std::max(0, int(entries_.size()) - 1); }
    bool FirstEnabled() const { return next_ > 1; }
    bool NextEnabled() const { return !entries_.empty() && next_ <= int(entries_.size()) - 1; }
    // Seconds of the slider: 3 to 30.
    int Duration() const;
    void SetDuration(int Seconds);
    void FreePicture() { picture_.reset(); }

private:
    ComPtr<IOrvelaDatabase> album_;
    TUserSettings* settings_;
    TPreviewEntryList entries_;
    int next_ = 0;
    std::unique_ptr<TKorGraphic> picture_;
};

class TPreviewCompDlg : public QDialog {
    Q_OBJECT
public:
    TPreviewCompDlg(TPreviewCompLogic& Logic, QWidget* Owner = nullptr);
    ~TPreviewCompDlg() override;

    void UpdateButtons();

    TKorGraphicShowControl* ShowControl;
    QPushButton* btnFirst;
    QPushButton* btnPrevious;
    QPushButton* btnNext;
    QPushButton* btnLast;
    QSlider* slDuration;
    QPushButton* btnClose;

protected:
    void showEvent(QShowEvent* Event) override;
    void done(int Result) override;

private:
    void Step(void (TPreviewCompLogic::*Move)());
    TPreviewCompLogic& logic_;
    bool closed_ = false;
};

// The album window's preview of a presentation: prepares the pages and shows them.
void ShowPresentationPreview(QWidget* AlbumWindow, IOrvelaDatabase* Album, IOrvelaComposition* Composition,
                             uint16_t ThumbClass, const TMapEntryList* AlbumMaps, TPreviewProgress* Progress);
