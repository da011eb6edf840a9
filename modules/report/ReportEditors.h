#pragma once
// The report module's editors in the report designer: the picture editor form with its
// open-picture dialog, the component and property editors of the picture, map and
// coordinate objects, the two colour property editors, and the dialogs for the pictures and
// the map of a map object. Each form is thin over its logic, which tests drive.

#include "modules/report/KorReportObjects.h"
#include "modules/report/OrvelaReportObjects.h"
#include "platform/report/ReportDesigner.h"
#include "platform/report/ReportPropertyGrid.h"

#include <QDialog>
#include <QFileDialog>
#include <QFrame>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QStatusBar;
class QToolButton;

namespace ReportEditors {

using platform::report::Component;
using platform::report::ComponentEditor;
using platform::report::PropertyEditor;
using platform::report::ReportDesigner;

// Registers the editors with the designer, its placeholders hook and the designer's object
// list of the module (the engine's picture object off; "Grafik", "Karte", "Koordinaten" and
// "ReportDBQuery" on). Again: nothing more happens.
void RegisterReportEditors(platform::report::ObjectRegistry& Registry);
// Loads "OrvelaReport.lng" from the folder (the module's) into the designer's texts.
bool LoadDesignerTexts(const QString& Folder);

// ---------------------------------------------------------------------------------------
// Colours

// A Cardinal property taken as an ARGB colour.
class TKorGPColorProperty : public PropertyEditor {
public:
    int Attributes() const override { return paValueList | paMultiSelect | paOwnerDrawn | paDialog; }
    QString Value() const override;
    void SetValue(const QString& Text) override;
    void GetValues(QStringList& Values) const override;
    bool Edit() override;
    void OnDrawItem(QPainter& Canvas, const QRect& Rect) const override;
    void OnDrawLBItem(QPainter& Canvas, const QRect& Rect, const QString& Entry) const override;

    // The swatch rectangles of the row and of a list entry.
    static QRect RowSwatch(const QRect& Rect);
    static QRect EntrySwatch(const QRect& Rect);

protected:
    // The value as ARGB, and an ARGB value to store.
    virtual uint32_t ValueAsArgb() const;
    virtual void StoreArgb(uint32_t Argb);
};

// A Windows colour ($00BBGGRR) property, shown by the names of its ARGB colour.
class TKorColorProperty : public TKorGPColorProperty {
public:
    QString Value() const override;
    void SetValue(const QString& Text) override;
    bool Edit() override;

protected:
    uint32_t ValueAsArgb() const override;
    void StoreArgb(uint32_t Argb) override;
};

// ---------------------------------------------------------------------------------------
// Pictures

// The picture editor: Load, Copy, Paste, Clear, the status texts.
class TKorGraphicEditForm : public QDialog {
public:
    explicit TKorGraphicEditForm(QWidget* Parent = nullptr);
    ~TKorGraphicEditForm() override;

    // A copy of the picture (null: empty).
    void SetPicture(const TKorGraphic* Picture);
    TKorGraphic* Picture() const { return picture_.get(); }

    // "Load": the open-picture dialog, then LoadFile.
    void LoadClick();
    // False when no codec reads the file (the picture stays).
    bool LoadFile(const QString& FileName);
    void Copy();
    void Paste();
    void Clear();
    QString StatusText() const;
    QLabel* Image() const { return image_; }

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void UpdateStatus();

    std::unique_ptr<TKorGraphic> picture_;
    QScrollArea* scroll_ = nullptr;
    QLabel* image_ = nullptr;
    QStatusBar* status_ = nullptr;
};

// Double-click on a TKorGraphicView.
class TKorGraphicEditor : public ComponentEditor {
public:
    bool Edit(Component& Component, ReportDesigner* Designer) override;
    // Runs the form; tests set this to answer it without showing it.
    static std::function<int(TKorGraphicEditForm&)>& RunForm();
};

// A picture property: "prPict" or "prNotAssigned"; the editor form.
class TKorGraphicProperty : public PropertyEditor {
public:
    int Attributes() const override { return paDialog | paReadOnly; }
    QString Value() const override;
    bool Edit() override;
};

// ---------------------------------------------------------------------------------------
// Map views

// The names of the picture views on the page that holds the object, in page order.
QStringList PageGraphicNames(const platform::report::Report& Report, const Component& Object);

class TMapImagesDlg : public QDialog {
public:
    // WithSpacing false: the margin and enlargement spin edits are neither filled nor taken.
    TMapImagesDlg(OrvelaReportObjects::TKorMapView& View, const QStringList& PageImages, bool WithSpacing,
                  QWidget* Parent = nullptr);
    // Takes the dialog's state into the view (what OK does).
    void Store();

    QListWidget* clbPageImages = nullptr;
    QRadioButton* rbImgNone = nullptr;
    QRadioButton* rbImgAll = nullptr;
    QRadioButton* rbImgNext = nullptr;
    QSpinBox* spNextImg = nullptr;
    QSpinBox* spSpaching = nullptr;
    QSpinBox* spExpandMapSection = nullptr;
    QCheckBox* chkComplMap = nullptr;
    QCheckBox* chkShowMarker = nullptr;
    QCheckBox* chkShowCaption = nullptr;

private:
    OrvelaReportObjects::TKorMapView& view_;
    bool withSpacing_;
};

// Runs the pictures dialog over the view; true on OK.
bool EditMapImages(OrvelaReportObjects::TKorMapView& View, const QStringList& PageImages, bool WithSpacing,
                   QWidget* Parent);
// Tests answer the dialogs without showing them.
std::function<int(QDialog&)>& RunMapDialog();

class TKorMapViewEditor : public ComponentEditor {
public:
    bool Edit(Component& Component, ReportDesigner* Designer) override;
};

class TKorImagesProperty : public PropertyEditor {
public:
    int Attributes() const override { return paDialog | paReadOnly; }
    QString Value() const override { return QStringLiteral("Bilder"); }
    bool Edit() override;
};

class TMapsDlg : public QDialog {
public:
    TMapsDlg(QWidget* Parent = nullptr);
    // Fills the list through the get handler; false without both handlers.
    bool Fill();
    void Add();    // "Hinzufügen"
    void Remove(); // "Entfernen"
    // What OK does: the map of the view and the names to the set handler.
    void Store(OrvelaReportObjects::TKorMapView& View);

    QListWidget* ListBox1 = nullptr;
    QLineEdit* Edit1 = nullptr;
};

// Runs the maps dialog; false (nothing shown) unless both map-name handlers are set.
bool EditMap(OrvelaReportObjects::TKorMapView& View, QWidget* Parent);

class TKorMapProperty : public PropertyEditor {
public:
    int Attributes() const override { return paDialog | paReadOnly; }
    bool Edit() override;
};

// ---------------------------------------------------------------------------------------
// Coordinates

class TKorDataFieldProperty : public PropertyEditor {
public:
    int Attributes() const override { return paValueList | paMultiSelect; }
    void GetValues(QStringList& Values) const override;
};

class TKorProjectionProperty : public PropertyEditor {
public:
    int Attributes() const override { return paValueList | paMultiSelect; }
    void GetValues(QStringList& Values) const override;
};

class TKorProjectionDateProperty : public PropertyEditor {
public:
    int Attributes() const override { return paValueList | paMultiSelect; }
    void GetValues(QStringList& Values) const override;
};

// The converter's preset lists (empty without the GPS library).
QStringList ProjectionNames();
QStringList DatumNames(const QString& Projection);

// ---------------------------------------------------------------------------------------
// Open-picture dialog

// A panel whose painting never raises: a failure shows "Ungültiges Bild".
class TSilentPaintPanel : public QFrame {
public:
    explicit TSilentPaintPanel(QWidget* Parent = nullptr);
    // The picture it shows stretched, proportional and centred (null: its text).
    void SetPicture(std::shared_ptr<TKorGraphic> Picture);
    void SetText(const QString& Text);
    QString Text() const { return text_; }
    // Tests make painting fail.
    std::function<void()> BeforePaint;
    std::function<void()> DoubleClicked;
    bool PaintFailed() const { return failed_; }

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    // Keeps the preview button at the right, 2 pixels from the edge.
    void resizeEvent(QResizeEvent* Event) override;

private:
    std::shared_ptr<TKorGraphic> picture_;
    QString text_;
    bool failed_ = false;
};

class TKorOpenGraphicDialog : public QFileDialog {
public:
    explicit TKorOpenGraphicDialog(QWidget* Parent = nullptr);
    // The filter of all readable formats with the leading all-pictures entry.
    static QString DefaultFilter();

    // What the dialog does when the selection changes (its signal calls it).
    void SelectionChanged(const QString& FileName);
    // The preview form; tests answer it through RunPreview.
    void ShowPreview();
    static std::function<int(QDialog&)>& RunPreview();
    // The client size of the preview form: min(3/4 of the monitor, form + picture - panel + 10).
    static QSize PreviewClientSize(const QSize& FormClient, const QSize& Picture, const QSize& PanelClient,
                                   const QSize& Monitor);

    QWidget* PicturePanel() const { return picturePanel_; }
    QLabel* PictureLabel() const { return pictureLabel_; }
    QToolButton* PreviewButton() const { return previewButton_; }
    TSilentPaintPanel* PaintPanel() const { return paintPanel_; }
    TKorGraphic* Picture() const { return picture_.get(); }
    // The size the last preview form had.
    QSize LastPreviewSize() const { return lastPreview_; }

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;

private:
    void ResetPicture();

    QWidget* picturePanel_ = nullptr;
    QLabel* pictureLabel_ = nullptr;
    QToolButton* previewButton_ = nullptr;
    TSilentPaintPanel* paintPanel_ = nullptr;
    std::shared_ptr<TKorGraphic> picture_;
    QString remembered_;
    QSize lastPreview_;
};

} // namespace ReportEditors
