#pragma once
// The question the import asks when a file's picture hash is already in the album: read it
// anyway or skip it, once or for the rest of the run. TDuplicateLogic holds the preview and
// the loader locks; TDuplicateDlg shows the file and its duplicates side by side.

#include "common/base/CacheObjects.h"
#include "common/graphics/KorGraphics.h"
#include "controls/skin/NewSkinedControls.h"
#include "controls/views/ImageView.h"
#include "controls/views/ThumbView.h"
#include "model/OrvelaIntf.h"

#include <QDialog>

#include <functional>
#include <memory>

enum : int { daRead = 0, daReadAll = 1, daSkip = 2, daSkipAll = 3, daCancel = 4 };

struct TDuplicateItem {
    int32_t Id = 0;
    int Kind = 0;
    TDateTime Date = 0;
    double Latitude = 0, Longitude = 0;
    QString Text; // the detail lines
};

class TDuplicateLogic {
public:
    TDuplicateLogic(const QString& FileName, IOrvelaPictures* Duplicates, IObjectLoader* Loader,
                    uint16_t PictureClass, uint16_t ThumbClass);
    ~TDuplicateLogic();
    TDuplicateLogic(const TDuplicateLogic&) = delete;
    TDuplicateLogic& operator=(const TDuplicateLogic&) = delete;

    // The user's picture order and detail lines (ShowDuplicateDialog takes the user
    // settings'); none keeps the collection's order and reads no details.
    ComPtr<IOrvelaSortOptions> Sort;
    ComPtr<IOrvelaStringList> Details;
    // The duplicates in one pass, in the user's order, with the loader's background work held off.
    std::vector<TDuplicateItem> ReadDuplicates();
    // The file itself: videos by their shell thumbnail (or icon), anything else decoded.
    void ShowFile();
    // An album picture from the loader, locked while it is shown; Id 0 or less shows nothing.
    void ShowDuplicate(int32_t Id);
    void Release();
    TKorGraphic* Preview() const { return shown_ ? shown_ : own_.get(); }
    int32_t ShownId() const { return shownId_; }
    IObjectLoader* Loader() const { return loader_.Get(); }
    uint16_t ThumbClass() const { return thumbClass_; }

    // The preview of a video file; by default the shell's thumbnail as wide as ScreenWidth.
    std::function<std::unique_ptr<TKorGraphic>(const QString& FileName)> VideoPreview;
    int ScreenWidth = 1024;

    const QString FileName;
    int Answer = daCancel;

private:
    ComPtr<IOrvelaPictures> duplicates_;
    ComPtr<IObjectLoader> loader_;
    uint16_t pictureClass_;
    uint16_t thumbClass_;
    std::unique_ptr<TKorGraphic> own_;
    TKorGraphic* shown_ = nullptr;
    int32_t shownId_ = -1;
};

class TDuplicateDlg : public QDialog {
    Q_OBJECT
public:
    TDuplicateDlg(QWidget* Owner, TDuplicateLogic& Logic, TspSkinData* Skin = nullptr);
    // Builds the views and lists the file and its duplicates (the form's show step).
    void FormShow();
    void Choose(int Answer);
    // The focus moved into View: the other loses its focus item, the preview follows.
    void ViewEntered(TThumbView* View);
    void FocusDuplicate(int Position);

    TImageView* imgPreview = nullptr;
    TThumbView* tvImport = nullptr;
    TThumbView* tvDuplicates = nullptr;
    QScrollBar* scrlDuplicates = nullptr;
    TXspSkinButton* btnIgnore;
    TXspSkinButton* btnIgnoreAll;
    TXspSkinButton* btnSkip;
    TXspSkinButton* btnSkipAll;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;

protected:
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void UpdatePreview();
    TDuplicateLogic& logic_;
    QWidget* pnImport;
    QWidget* pnDuplicates;
    QWidget* pnImage;
    TspSkinData* skin_;
};

// The answer 0..4 (4 also when the window was closed without a choice).
int ShowDuplicateDialog(QWidget* Owner, const QString& FileName, uint16_t PictureClass, uint16_t ThumbClass,
                        IOrvelaPictures* Duplicates, IObjectLoader* Loader);
