#pragma once
// The program's own open and save dialog, drawn with the program's skin: the special
// folders on the left; the folder drop-down, navigation buttons and the file list in the
// middle with the file name and type below; the picture conversion for saving; and on the
// right the preview (pictures, skins, audio with play controls, an enlarged picture) or, for
// picture imports, "Read photos". ExecuteOpenFileDialog and ExecuteSaveFileDialog show it.
//
// The state of the file types, the conversion and OK lives in TFileDialogState; what the
// preview shows is decided in FilePreview.h. The form shows them and hands them the user's
// actions. The dialog's folder is remembered per application title and caption.

#include "controls/dialogs/OwnSkin.h"
#include "controls/filedialogs/FileDialogState.h"
#include "controls/filedialogs/FilePreview.h"
#include "controls/media/MultimediaLib.h"
#include "controls/shell/ShellControls.h"
#include "controls/skin/NewSkinedControls.h"

#include <QDialog>
#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class TWiaManager;

// Cells of the file dialog's button images (the skin's file dialog strip); back has none
// and shows the style's arrow, as does any button whose cell the list lacks.
inline constexpr int FileDlgImageUp = 0;
inline constexpr int FileDlgImageNewFolder = 1;
inline constexpr int FileDlgImageViewStyle = 2;
inline constexpr int FileDlgImagePreview = 6;

// The device manager the preview asks for camera items, made when a camera path is first
// previewed. Tests install a factory of their own; empty: the machine's cameras.
using TWiaManagerFactory = std::function<std::unique_ptr<TWiaManager>()>;
void SetFileDialogWiaManagerFactory(TWiaManagerFactory Factory);

// The enlarged preview: the picture stretched into the window, aspect kept.
class TSkinedFileDialogPreview : public QDialog {
    Q_OBJECT
public:
    explicit TSkinedFileDialogPreview(QWidget* Owner = nullptr);
    ~TSkinedFileDialogPreview() override;

    QWidget* imgPreview;
    TspSkinData* spSkinData;
    void SetPicture(const QImage& Picture);
    const QImage& Picture() const { return picture_; }

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QImage picture_;
    std::unique_ptr<TspSkinData> ownSkin_;
};

// The sample window of a skin preview: a button, a check box and an edit, all drawn with
// the skin under preview.
class TSkinPreviewForm : public QFrame {
    Q_OBJECT
public:
    TSkinPreviewForm(QWidget* Parent, TspSkinData* Skin);
    TXspSkinButton* Button;
    TXspSkinCheckRadioBox* CheckBox;
    QLineEdit* Edit;
};

class TSkinedFileDialog : public QDialog {
    Q_OBJECT
public:
    explicit TSkinedFileDialog(QWidget* Owner = nullptr);
    ~TSkinedFileDialog() override;

    // Left
    TXspSkinPanel* pnLeft;
    TXspSkinStdLabel* lblSearchIn;
    TSkinShellButtonsBar* bbSpecialFolders;
    // Middle
    TXspSkinPanel* pnCenter;
    TXspSkinPanel* pnCenter1;
    TSkinShellComboBox* shcbFolders;
    TXspSkinButton* btnGoBack;
    TXspSkinButton* btnGoParent;
    TXspSkinButton* btnCreateFolder;
    TXspSkinMenuButton* btnViewStyle;
    TXspSkinPopupMenu* mnuViewStyle;
    QAction* mnuSymbols;
    QAction* mnuList;
    QAction* mnuDetails;
    TXspSkinPanel* pnCenter2;
    TSkinShellListView* shvFolders;
    TXspSkinPanel* pnCenter3;
    TXspSkinStdLabel* lblFileName;
    QLineEdit* txtFileName;
    TXspSkinStdLabel* lblFilter;
    TXspSkinComboBox* cbFilter;
    TXspSkinButton* btnOk;
    TXspSkinButton* btnCancel;
    TXspSkinPanel* pnCenter4;
    TXspSkinCheckRadioBox* chkReadOnly;
    TXspSkinPanel* pnCenter5;
    TXspSkinStdLabel* lblConvert;
    TXspSkinComboBox* cbConvert;
    TXspSkinStdLabel* lblCompress;
    TXspSkinComboBox* cbCompress;
    TXspSkinStdLabel* lblQuality;
    TXspSkinSlider* slQuality;
    TXspSkinStdLabel* lblLowQuality;
    TXspSkinStdLabel* lblHighQuality;
    // Right
    TXspSkinPanel* pnCenterBorder;
    TXspSkinPanel* pnRight;
    TXspSkinCheckRadioBox* chkPreview;
    TXspSkinButton* btnPreview;
    TXspSkinBevel* bvPreview;
    QWidget* pbPreview;
    QImage imgPreviewError;
    TXspSkinToolBar* tbAudioPreview;
    TXspSkinSpeedButton* tbbPlay;
    TXspSkinSpeedButton* tbbPause;
    TXspSkinSpeedButton* tbbStop;
    TXspSkinButton* btnReadPhotos;
    TXspSkinCheckRadioBox* chkSubFolders;
    TspSkinData* spSkinData;         // the dialog's own copy of the caller's skin
    TspSkinData* dskPreviewSkinData; // the skin under preview

    TFileDialogState State;
    QString InitialDir;
    QString FileName; // the initial name
    QStringList& FileNames() { return State.FileNames; }
    TXImageList* ButtonImages = nullptr;
    TXImageList* SpecialFolderIcons = nullptr;
    TXImageList* MessageImages = nullptr;
    // The screen the enlarged preview is sized for; the dialog's screen unless set.
    std::function<QSize()> ScreenSize;

    void SetSkinData(TspSkinData* Skin);
    void SetButtonImages(TXImageList* List);
    void SetSpecialFolderIcons(TXImageList* List);
    void SetMessageImages(TXImageList* List) { MessageImages = List; }
    void SetAudioPlayer(TAudioPlayer* Player);
    TAudioPlayer* AudioPlayer() const { return audioPlayer_; }
    void SetOptions(TSkinedFileDialogOptions Options) { State.Options = Options; }
    void SetDefaultExt(const QString& Ext) { State.SetDefaultExt(Ext); }
    void SetFilter(const QString& Text);
    int GetFilterIndex() const { return State.FilterIndex(); }
    void SetFilterIndex(int Index);
    bool GetOpenReadOnly() const;
    void SetOpenReadOnly(bool Value) { chkReadOnly->setChecked(Value); }
    bool GetIncludeSubFolders() const;
    void SetIncludeSubFolders(bool Value) { chkSubFolders->setChecked(Value); }
    void SetTitle(const QString& Text) { setWindowTitle(Text); }
    void ClearFilters();
    void UpdateControls();

    // The user's actions, as the controls raise them.
    // FromNameField: Return in the file-name field, which works on the typed text.
    void btnOkClick(bool FromNameField = false);
    void btnReadPhotosClick();
    void cbFilterChange();
    void cbConvertChange();
    void btnPreviewClick();
    void SelectionChanged();
    void SetViewStyle(TViewStyle Style);
    void OpenFolder(TShellFolder* Folder);

    // The preview.
    TKorGraphic* PreviewGraphic() const { return previewGraphic_.get(); }
    bool PreviewIsError() const { return previewIsError_; }
    QSize PreviewOriginalSize() const { return previewOriginalSize_; }
    TSkinPreviewForm* SkinPreviewForm() const { return skinPreviewForm_; }
    void ClearPreview();
    void ShowPreview();
    void AudioStateChanged();
    // The rows chosen in the list, in row order.
    QList<int> SelectedRows() const;

protected:
    void showEvent(QShowEvent* Event) override;
    void done(int Result) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void FormShow();
    void FormClose(bool Cancelled);
    void LayoutPanels();
    void FillConversionControls();
    void ShowError(const QString& Text);
    void ShowErrorImage();
    void PaintPreview(QPainter& Painter);
    TWiaManager* WiaManager();
    bool SelectedRowIsFolder() const;

    std::unique_ptr<TspSkinData> ownSkin_;
    std::unique_ptr<TspSkinData> ownPreviewSkin_;
    QPointer<QObject> buttonImages_;
    TAudioPlayer* audioPlayer_ = nullptr;
    TNotifyEvent savedAudioHandler_;
    bool audioHandlerInstalled_ = false;
    std::unique_ptr<TKorGraphic> previewGraphic_;
    bool previewIsError_ = false;
    QSize previewOriginalSize_;
    TSkinPreviewForm* skinPreviewForm_ = nullptr;
    std::unique_ptr<TWiaManager> wia_;
    bool shown_ = false;
    bool busyCursor_ = false;
    bool updating_ = false;
    bool narrowed_ = false;
    int baseHeight_ = 453;
};

// Shows the open dialog. Cancelled: none, and the three values stay as they were. OK: the
// chosen names, and ReadOnly, IncludeSubFolders and FilterIndex (0-based) set.
std::optional<QStringList> ExecuteOpenFileDialog(QWidget* Owner, TspSkinData* Skin, TXImageList* ButtonImages,
                                                 TXImageList* SpecialFolderIcons, TXImageList* MessageImages,
                                                 TAudioPlayer* AudioPlayer, const QString& Title,
                                                 const QString& Filter, const QString& DefaultExt,
                                                 const QString& InitialDir, TSkinedFileDialogOptions Options,
                                                 bool& ReadOnly, bool& IncludeSubFolders, int& FilterIndex,
                                                 const QString& FileName);
// Shows the save dialog: the chosen name, empty when cancelled. FilterIndex preselects a
// file type when it names one and receives the chosen one; Conversion may be none.
QString ExecuteSaveFileDialog(QWidget* Owner, TspSkinData* Skin, TXImageList* ButtonImages,
                              TXImageList* SpecialFolderIcons, TXImageList* MessageImages, const QString& Title,
                              const QString& Filter, const QString& DefaultExt, const QString& InitialDir,
                              TSkinedFileDialogOptions Options, int& FilterIndex, const QString& FileName,
                              TFileSaveConversion* Conversion);
