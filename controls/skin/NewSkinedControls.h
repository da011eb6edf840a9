#pragma once
// The program's skinned controls: each is the Qt widget that stands for the skin pack's
// control plus what the program adds. A control takes its look from a TspSkinData
// (SetSkinData) and names its skin element in the dynamic property "SkinDataName".

#include "common/base/XTextHelpers.h"
#include "controls/skin/SkinData.h"
#include "controls/skin/SkinLoader.h"
#include "controls/skin/SkinedTreeViews.h"
#include "controls/base/XDragObject.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <functional>

class QBoxLayout;
class TXImageList;

using TWidgetNotifyEvent = std::function<void(QObject* Sender)>;
// (Sender, MousePos, Handled): a context menu is about to open at MousePos.
using TContextPopupEvent = std::function<void(QObject* Sender, QPoint MousePos, bool& Handled)>;
using TPopup2Event = std::function<void(QObject* Sender, int X, int Y, TRect R, bool aPopupUp)>;
using TXPaintEvent = std::function<void(QObject* Sender, TRect Rect)>;

// ---------------------------------------------------------------------------------------
// Button faces

enum TspButtonLayout { blGlyphLeft = 0, blGlyphRight = 1, blGlyphTop = 2, blGlyphBottom = 3 };

void LayoutButtonFace(int Layout, const TRect& ClientRect, int ImageWidth, int ImageHeight, int Margin,
                      int Spacing, int TextWidth, int TextHeight, int& ImageX, int& ImageY, int& TextX,
                      int& TextY);
// Draws the list's image and the caption with the painter's current font and pen.
void DrawImageListButtonFace(QPainter* Canvas, const TRect& ClientRect, int Margin, int Spacing, int Layout,
                             const QString& Caption, TXImageList* ImageList, int ImageIndex, bool Pressed,
                             bool Enabled, bool WordWrap);
// The same with cell GlyphNumber (1-based: normal, disabled, pressed, hot) of a glyph strip.
void DrawGlyphButtonFace(QPainter* Canvas, const TRect& ClientRect, int Margin, int Spacing, int Layout,
                         const QString& Caption, const QImage& Glyph, int NumGlyphs, int GlyphNumber,
                         bool Pressed);
bool IsEffectivelyEnabled(const QWidget* Control);

// The font colour of a skin element for a state (normal, hot, pressed, disabled); the
// palette's when the element is missing.
QColor SkinFontColor(const TspSkinData* SkinData, const QString& Element, const QWidget* Control, bool Down,
                     bool MouseIn);

// Binding of a control to its skin data; the control's SkinChanged runs on every change.
class TXSkinClient {
public:
    virtual ~TXSkinClient() = default;
    void SetSkinData(TspSkinData* Value);
    TspSkinData* SkinData() const { return skinData_; }

protected:
    explicit TXSkinClient(QWidget* Self, const QString& SkinDataName);
    // Runs after the skin data has been applied to the control.
    virtual void SkinChanged() {}
    const TspSkinElement* SkinElement() const;

private:
    QWidget* self_;
    QPointer<TspSkinData> skinData_;
    QMetaObject::Connection connection_;
};

// ---------------------------------------------------------------------------------------
// Menus, labels and bars

class TXspSkinPopupMenu : public QMenu {
    Q_OBJECT
public:
    explicit TXspSkinPopupMenu(QWidget* Parent = nullptr);
    TPopup2Event OnPopup2;

    // The four ways to open the menu: at a screen point, at a point for a control, beside a
    // rectangle (above or below) and beside a rectangle for a control.
    void Popup(int X, int Y);
    void Popup2(QWidget* Control, int X, int Y);
    void PopupFromRect(const TRect& R, bool AShowUp);
    void PopupFromRect2(QWidget* Control, const TRect& R, bool AShowUp);

private:
    void Open(const QPoint& At);
};

enum TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = uint8_t; // bit n: TFontStyle n
constexpr TFontStyles FontStyleBit(TFontStyle S) { return TFontStyles(1u << S); }

class TXspSkinStdLabel : public QLabel, public TXSkinClient {
    Q_OBJECT
public:
    explicit TXspSkinStdLabel(QWidget* Parent = nullptr);
    TFontStyles SkinFontStyle() const { return skinFontStyle_; }
    void SetSkinFontStyle(TFontStyles Value);

protected:
    void SkinChanged() override;

private:
    TFontStyles skinFontStyle_ = 0;
};

class TXspSkinToolBar : public QFrame, public TXSkinClient {
    Q_OBJECT
public:
    explicit TXspSkinToolBar(QWidget* Parent = nullptr);
    TContextPopupEvent OnContextPopup;
    void BeginUpdate();
    void EndUpdate();
    void AutoSizeButtons();
    int UpdateCount() const { return updateCount_; }
    // Images of the bar's speed buttons that have no glyph of their own.
    TXImageList* Images = nullptr;
    TXImageList* DisabledImages = nullptr;
    // Child controls are laid out left to right.
    void AddControl(QWidget* Control);

protected:
    void paintEvent(QPaintEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;

private:
    int updateCount_ = 0;
    QBoxLayout* layout_;
};

class TXspSkinStatusBar : public QStatusBar, public TXSkinClient {
    Q_OBJECT
public:
    explicit TXspSkinStatusBar(QWidget* Parent = nullptr);
    TContextPopupEvent OnContextPopup;

protected:
    void contextMenuEvent(QContextMenuEvent* Event) override;
};

// ---------------------------------------------------------------------------------------
// Buttons

class TXspSkinButton : public QPushButton, public TXSkinClient {
    Q_OBJECT
public:
    explicit TXspSkinButton(QWidget* Parent = nullptr);
    bool Flat() const { return flat_; }
    void SetFlat(bool Value);
    TXImageList* ImageList() const;
    void SetImageList(TXImageList* Value);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int Value) { imageIndex_ = Value; }
    // Buttons of one group (GroupIndex other than 0) stay down when checked.
    int GroupIndex = 0;
    int Margin = -1;
    int Spacing = 4;
    int Layout = blGlyphLeft;
    // True when the last paint drew the skin face.
    bool PaintedFace() const { return paintedFace_; }

protected:
    void paintEvent(QPaintEvent* Event) override;
    void SkinChanged() override;

private:
    bool flat_ = false;
    QPointer<QObject> imageList_;
    int imageIndex_ = -1;
    bool paintedFace_ = false;
};

class TXspSkinMenuButton : public QToolButton, public TXSkinClient {
    Q_OBJECT
public:
    explicit TXspSkinMenuButton(QWidget* Parent = nullptr);
    TXImageList* ImageList() const;
    void SetImageList(TXImageList* Value);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int Value) { imageIndex_ = Value; }
    int Margin = -1;
    int Spacing = 4;
    int Layout = blGlyphLeft;

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    QPointer<QObject> imageList_;
    int imageIndex_ = -1;
};

// Draws the drop arrow of a resize button (lines of 5, 3 and 1 pixels) into its box.
void DrawResizeButtonArrow(QPainter* Canvas, const TRect& Box, const QColor& Color);

class TXspSkinSpeedButton : public QToolButton, public TXSkinClient {
    Q_OBJECT
public:
    explicit TXspSkinSpeedButton(QWidget* Parent = nullptr);
    int DefaultWidthBig = 0;
    int Margin = -1;
    int Spacing = 4;
    int Layout = blGlyphLeft;
    QImage Glyph;
    int NumGlyphs = 1;
    TXImageList* ButtonImages = nullptr;
    int ImageIndex = -1;

    QString FullCaption() const { return fullCaption_; }
    void SetFullCaption(const QString& Text);
    // The caption of the last paint, derived from the full caption.
    QString Caption() const { return caption_; }
    int UpdateCount() const { return updateCount_; }
    void ChangeUpdateCount(int Delta) { updateCount_ += Delta; }

protected:
    explicit TXspSkinSpeedButton(QWidget* Parent, int ArrowWidth);
    void paintEvent(QPaintEvent* Event) override;
    // The room for the caption (A of the fitting rule).
    int AvailableWidth() const;

private:
    int arrowWidth_;
    QString fullCaption_;
    QString caption_;
    int updateCount_ = 0;
};

class TXspSkinMenuSpeedButton : public TXspSkinSpeedButton {
    Q_OBJECT
public:
    explicit TXspSkinMenuSpeedButton(QWidget* Parent = nullptr);
};

class TXspSkinBevel : public QFrame, public TXSkinClient {
    Q_OBJECT
public:
    explicit TXspSkinBevel(QWidget* Parent = nullptr);
    int UpdateCount() const { return updateCount_; }
    void ChangeUpdateCount(int Delta) { updateCount_ += Delta; }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    int updateCount_ = 0;
};

// ---------------------------------------------------------------------------------------
// Buttons bar

class TXspSkinButtonsBar;

struct TspButtonsBarItem {
    QString Caption;
    QString Hint;
    int ImageIndex = -1;
};
struct TspButtonsBarSection {
    QString Caption;
    QList<TspButtonsBarItem> Items;
};

class TXspSectionItem : public QToolButton {
    Q_OBJECT
public:
    TXspSectionItem(TXspSkinButtonsBar* Bar, int ItemIndex, int SectionIndex, const TspButtonsBarItem& Item);
    TXspSkinButtonsBar* Bar() const { return bar_; }
    int ItemIndex() const { return itemIndex_; }
    int SectionIndex() const { return sectionIndex_; }
    int GroupIndex() const { return 1; }
    int Margin = -1;
    int Spacing = 2;
    int Layout = blGlyphTop;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    void Click();
    TXspSkinButtonsBar* bar_;
    int itemIndex_;
    int sectionIndex_;
    int imageIndex_;
};

class TXspSkinButtonsBar : public QFrame, public TXSkinClient {
    Q_OBJECT
    friend class TXspSectionItem;

public:
    explicit TXspSkinButtonsBar(QWidget* Parent = nullptr);

    QList<TspButtonsBarSection> Sections;
    TXImageList* ItemImages = nullptr;
    // (Sender, SectionIndex, ItemIndex)
    std::function<void(QObject*, int, int)> OnItemClick;

    int OpenSection() const { return openSection_; }
    void SetOpenSection(int Index);
    void RebuildSections();
    void Update();

    bool DownMode() const { return downMode_; }
    void SetDownMode(bool Value);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool Value);
    int GetDownIndex() const;
    void SetDownIndex(int Index);
    const QList<TXspSectionItem*>& Buttons() const { return buttons_; }

private:
    bool downMode_ = true;
    bool wordWrap_ = false;
    bool relayout_ = false;
    int openSection_ = 0;
    QList<TXspSectionItem*> buttons_;
    QList<QWidget*> headers_;
    QBoxLayout* layout_;
};

void SetDownButton(TXspSkinButtonsBar* Bar, int Index);

// ---------------------------------------------------------------------------------------
// Check box, slider, edits, combo boxes, list box

enum TspCheckRadioState { crsNormal, crsGrayed };

class TXspSkinCheckRadioBox : public QCheckBox, public TXSkinClient {
    Q_OBJECT
public:
    explicit TXspSkinCheckRadioBox(QWidget* Parent = nullptr);
    bool AllowGrayed() const { return allowGrayed_; }
    void SetAllowGrayed(bool Value) { allowGrayed_ = Value; }
    TspCheckRadioState State() const { return state_; }
    void SetState(TspCheckRadioState Value);
    bool Checked() const { return isChecked(); }
    void SetChecked(bool Value) { setChecked(Value); }
    TWidgetNotifyEvent OnChange;

protected:
    void nextCheckState() override;
    void paintEvent(QPaintEvent* Event) override;

private:
    bool allowGrayed_ = false;
    TspCheckRadioState state_ = crsNormal;
};

enum TspSliderState { stNormal, stGrayed };

class TXspSkinSlider : public QSlider, public TXSkinClient {
    Q_OBJECT
public:
    explicit TXspSkinSlider(Qt::Orientation Orientation = Qt::Horizontal, QWidget* Parent = nullptr);
    TspSliderState State() const { return state_; }
    void SetState(TspSliderState Value);
    TWidgetNotifyEvent OnChange;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;

private:
    TspSliderState state_ = stNormal;
};

class TXspSkinSpinEdit : public QDoubleSpinBox, public TXSkinClient {
    Q_OBJECT
public:
    explicit TXspSkinSpinEdit(QWidget* Parent = nullptr);
    // No limit while both are 0.
    double MinValue = 0;
    double MaxValue = 0;
    double Value() const;
    void SetValue(double V);

private:
    double stored_ = 0;
};

enum TspValueType { vtInteger, vtFloat };

class TXspSkinNumericEdit : public QLineEdit, public TXSkinClient {
    Q_OBJECT
public:
    explicit TXspSkinNumericEdit(QWidget* Parent = nullptr);
    double Value() const { return value_; }
    void SetValue(double V);
    double MinValue() const { return minValue_; }
    void SetMinValue(double V) { minValue_ = V; }
    double MaxValue() const { return maxValue_; }
    void SetMaxValue(double V) { maxValue_ = V; }
    uint8_t Decimal() const { return decimal_; }
    void SetDecimal(uint8_t V) { decimal_ = V; }
    TspValueType ValueType() const { return valueType_; }
    void SetValueType(TspValueType V) { valueType_ = V; }
    TWidgetNotifyEvent OnChange;

protected:
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void Change();
    uint8_t decimal_ = 0;
    TspValueType valueType_ = vtInteger;
    double minValue_ = 0;
    double maxValue_ = 0;
    double value_ = 0;
    bool focused_ = false;
    bool leaving_ = false;
    bool updating_ = false;
};

class TXspSkinComboBox : public QComboBox, public TXSkinClient {
    Q_OBJECT
public:
    explicit TXspSkinComboBox(QWidget* Parent = nullptr);
    ~TXspSkinComboBox() override;

    bool MRUBox() const { return mruBox_; }
    void SetMRUBox(bool Value);
    QString MRUKey() const { return mruKey_; }
    void SetMRUKey(const QString& Value);
    // The form has set the control's properties: the history is read now. Until then the
    // control counts as being loaded.
    void Loaded();
    bool IsLoading() const { return loading_; }
    const QStringList& History() const { return history_; }
    QString LastText() const { return lastText_; }
    // Writes the history now (also done at destruction).
    void SaveHistory();

private:
    QString KeyPath() const;
    bool mruBox_ = false;
    QString mruKey_;
    QString lastText_;
    QStringList history_;
    bool loading_ = true;
    bool saved_ = false;
};

class TXspSkinColorComboBox : public QComboBox, public TXSkinClient {
    Q_OBJECT
public:
    explicit TXspSkinColorComboBox(QWidget* Parent = nullptr);
    void InitColors();
    // Draws an item: swatch square, the name 2 pixels right of it.
    static void DrawColorItem(QPainter* Canvas, const QRect& Rect, const QString& Text, const QColor& TextColor);

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    bool colorsInstalled_ = false;
};

// (Sender, Item, var ImageIndex)
using TGetImageIndexEvent = std::function<void(QObject* Sender, int Item, int& ImageIndex)>;
// (Sender, Canvas, ItemIndex, LabelWidth, var Text)
using TDrawItemTextEvent = std::function<void(QObject* Sender, QPainter* Cnvs, int ItemIndex, int LabelWidth, QString& Text)>;

class TXspSkinListBox : public QListWidget, public TXSkinClient {
    Q_OBJECT
public:
    explicit TXspSkinListBox(QWidget* Parent = nullptr);
    TGetImageIndexEvent OnGetImageIndex;
    TDrawItemTextEvent OnDrawItemText;
    TXImageList* Images = nullptr;
    int ImageIndex = -1;
    // The image index item Item is drawn with (-1: none).
    int ItemImageIndex(int Item);
};

// ---------------------------------------------------------------------------------------
// Panels, page control, drag object

class TXspSkinPanel : public QFrame, public TXSkinClient {
    Q_OBJECT
public:
    explicit TXspSkinPanel(QWidget* Parent = nullptr);
    TXPaintEvent OnPaint;
    TWidgetNotifyEvent OnVisibleChanged;
    TContextPopupEvent OnContextPopup;
    bool BorderNone = false; // border style bvNone
    QString Caption;
    bool RollUpState() const { return rollUp_; }
    void SetRollUpState(bool Value);
    TRect AdjustedClientRect() const;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void setVisible(bool Visible) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;

private:
    bool rollUp_ = false;
    QSize savedMin_, savedMax_;
};

class TXspSkinExPanel : public QFrame, public TXSkinClient {
    Q_OBJECT
public:
    explicit TXspSkinExPanel(QWidget* Parent = nullptr);
    TXPaintEvent OnPaint;
    TWidgetNotifyEvent OnVisibleChanged;
    TContextPopupEvent OnContextPopup;
    bool InverseRollButtons() const { return inverse_; }
    void SetInverseRollButtons(bool Value);
    bool RollState() const { return rolled_; }
    void SetRollState(bool Value);
    void SetCaption(const QString& Text);
    QWidget* Content() const { return content_; }
    // The roll button's current symbol: "roll" or "restore".
    QString RollButtonKind() const;
    TRect AdjustedClientRect() const;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void setVisible(bool Visible) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;
    void SkinChanged() override;

private:
    void UpdateRollButton();
    bool inverse_ = false;
    bool swapped_ = false; // inverse roll buttons as of the last skin read
    bool rolled_ = false;
    QSize savedMin_, savedMax_;
    QWidget* caption_;
    QLabel* captionLabel_;
    QToolButton* rollButton_;
    QWidget* content_;
};

class TXspSkinPageControl : public QTabWidget, public TXSkinClient {
    Q_OBJECT
public:
    explicit TXspSkinPageControl(QWidget* Parent = nullptr);
    QWidget* GetCurrentPage() const;
    int SavedTabIndex() const { return savedTabIndex_; }
    QTimer* SwitchTimer() const { return switchTimer_; }
    // The switch timer's work (public so that tests can run it without waiting).
    void SwitchTimerTimer();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void EndDrag(QObject* Sender, QObject* Target, int X, int Y);
    QTimer* switchTimer_;
    int savedTabIndex_ = -1;
    TEndDragEvent savedEndDrag_;
    QPointer<QWidget> dragSource_;
    QPoint lastSwitch_{0, 0};
    QPoint lastDragPoint_;
};
