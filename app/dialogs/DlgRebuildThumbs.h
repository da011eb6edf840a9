#pragma once
// "Rebuild thumbnails": how stored thumbnails are made again (size, graphics format,
// colour depth, compression, quality), optionally saved as the album's thumbnail options
// in one undo step "Properties".

#include "app/dialogs/ThumbFormatCascade.h"
#include "controls/skin/NewSkinedControls.h"
#include "model/OrvelaIntf.h"

#include <QDialog>

#include <memory>

class QSpinBox;

// Effective album rights a server album needs before the options may be saved.
inline constexpr int RebuildSaveRights = 0x90;

class TRebuildThumbsLogic {
public:
    TRebuildThumbsLogic();

    ComPtr<IOrvelaDatabase> Database;
    int ProposedSize = -1; // -1: the album's "ThumbSize"
    ComPtr<IOrvelaUndo> Undo;

    // Result values.
    int ThumbSize = 0;
    QString ThumbFormat;
    int ThumbBits = 24;
    int ThumbCompress = 0;
    bool ThumbQuality = false;

    TThumbFormatCascade Cascade;
    bool SaveSettings = false;
    bool SaveEnabled = false;

    void FormShow();
    // Takes the values from the cascade and saves them when asked; the brackets close on
    // every path.
    void OkClick();
};

class TRebuildThumbsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TRebuildThumbsDlg(QWidget* Owner = nullptr);
    ~TRebuildThumbsDlg() override;

    TRebuildThumbsLogic Logic;

    QSpinBox* txtThumbsSize;
    TXspSkinComboBox* cbThumbsFormat;
    TXspSkinComboBox* cbThumbsBits;
    TXspSkinComboBox* cbThumbsCompr;
    TXspSkinCheckRadioBox* chkThumbsHighQuality;
    TXspSkinCheckRadioBox* chkSaveSettings;
    TXspSkinButton* btnOk;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;

    void FormShow();
    void OkClick();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    std::unique_ptr<TCascadeCombos> combos_;
    bool shown_ = false;
};

class TUserSettings;

// "Adjust Thumbnails": the user's thumbnail size and aspect ratio.
class TThumbSizeLogic {
public:
    static QStringList RatioEntries();
    static QSize RatioOf(int Index);
    // The entry of a ratio: 4:3, 3:4, 3:2, 2:3 compared at 0.00001, anything else 1:1.
    static int RatioIndex(const QSize& Ratio);

    int Size = 105;
    int Ratio = 4;
    void FormShow(const TUserSettings& Settings);
    void OkClick(TUserSettings& Settings) const;
};

class TThumbSizeDlg : public QDialog {
    Q_OBJECT
public:
    explicit TThumbSizeDlg(QWidget* Owner = nullptr);

    TThumbSizeLogic Logic;
    QSpinBox* txtGroesse;
    TXspSkinComboBox* cbRatio;
    TXspSkinButton* btnOk;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;

    // Shows the user settings; OK writes them.
    void FormShow();
    void OkClick();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    bool shown_ = false;
};
