#pragma once
// The thumbnail view: a list of picture items shown as thumbnails with optional captions,
// as a scrollable grid or a single strip. Thumbnails are objects of the shared object
// loader, looked up by the view's loader class index and each item's cache key. Items,
// geometry, hit tests and the selection are its TThumbLayout; the widget paints, scrolls,
// loads and turns the user's input into the layout's operations.

#include "common/base/CacheObjects.h"
#include "common/base/XTextHelpers.h"
#include "controls/skin/NewSkinedControls.h"
#include "controls/views/CategoryNodes.h"
#include "controls/views/ThumbLayout.h"
#include "controls/views/ViewHints.h"

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <vector>

class QMenu;
class TKorGraphic;
class TKorCanvas;

// State flags a client stores in each thumbnail's tag.
enum : uint32_t {
    thmImgOnline = 0x0001,
    thmImgOnlineRel = 0x0002,
    thmImgOffline = 0x0004,
    thmImgFilter = 0x0008,
    thmOrgImgOnline = 0x0010,
    thmOrgImgOffline = 0x0020,
    thmAudioOnline = 0x0040,
    thmAudioOffline = 0x0080,
    thmCoordinates = 0x0100,
    thmSeries = 0x1000,
    thmScaleToFit = 0x8000,
};

// Key as text when set, else Id as a 32-bit integer.
Variant ThumbItemCacheKey(const TThumbItem* Item);

// The nine labels of the extended hint.
extern const std::array<QString, 9> ThumbHintLabels;

class TThumbView;
using TThumbNotifyEvent = std::function<void(TThumbView* Sender)>;
using TThumbSelectionChangedEvent = std::function<void(TThumbView* Sender, bool Changed)>;
using TThumbGetItemInfoEvent = std::function<void(TThumbView* Sender, int32_t Id, std::array<QString, 9>& Values)>;
using TThumbMouseEvent =
    std::function<void(TThumbView* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)>;
using TThumbKeyEvent = std::function<void(TThumbView* Sender, int Key, Qt::KeyboardModifiers Shift)>;
// The handler may hand another drag object (the view owns it from then on) or none, which
// refuses the drag.
using TThumbStartDragEvent = std::function<void(TThumbView* Sender, TXDragObject*& DragObject)>;
using TThumbDragOverEvent = std::function<void(TThumbView* Sender, const QMimeData* Source, int X, int Y, bool& Accept)>;
using TThumbDragDropEvent = std::function<void(TThumbView* Sender, const QMimeData* Source, int X, int Y)>;

class TThumbView : public QWidget, public TXSkinClient {
    Q_OBJECT
    friend class TThumbUpdate;

public:
    // The view only exists with a loader: this constructor raises.
    explicit TThumbView(QWidget* Owner);
    TThumbView(QWidget* Owner, ComPtr<IObjectLoader> Loader, uint16_t LoaderClassIndex);
    ~TThumbView() override;

    // Items (positions are display positions)
    void AddItem(TThumbItem* Item);
    void InsertItem(int Position, TThumbItem* Item);
    void MoveItem(int From, int To);
    void DeleteItem(int Position);
    void HideItem(int Position);
    void ShowAllItems();
    void Clear();
    int GetCount() const { return layout_.GetCount(); }
    TThumbItem* GetItem(int Position) const { return layout_.GetItem(Position); }
    TThumbItem* FindItem(int32_t Id) const { return layout_.FindItem(Id); }
    int IndexOfItem(const TThumbItem* Item) const { return layout_.IndexOfItem(Item); }
    int IndexOfId(int32_t Id) const { return layout_.IndexOfId(Id); }

    // Each BeginUpdate also holds the loader's access lock until its EndUpdate; prefer the
    // TThumbUpdate guard.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }

    // Settings
    void SetThumbnailSize(int Width, TAspectRatio Ratio, uint16_t HorzSpacingValue, uint16_t VertSpacingValue);
    void SetAspectRatio(TAspectRatio Ratio);
    int GetThumbnailWidth() const { return layout_.GetThumbnailWidth(); }
    int GetThumbnailHeight() const { return layout_.GetThumbnailHeight(); }
    bool GridMode() const { return layout_.GridMode(); }
    void SetGridMode(bool Value);
    bool VerticalStrip() const { return layout_.VerticalStrip(); }
    void SetVerticalStrip(bool Value);
    void SetFitToStrip(bool Value);
    int CaptionLines() const { return layout_.CaptionLines(); }
    void SetCaptionLines(int Value);
    void SetAutoHideScrollBars(bool Value);
    void SetQuality(uint8_t Value);
    void SetMargin(uint16_t Value);
    void SetHorzScrollBar(QScrollBar* Bar);
    void SetVertScrollBar(QScrollBar* Bar);
    uint16_t Margin() const { return layout_.Margin(); }
    uint16_t HorzSpacing() const { return layout_.HorzSpacing(); }
    uint16_t VertSpacing() const { return layout_.VertSpacing(); }

    bool BackgroundLoading = true;
    bool RubberBand = false;
    bool DropMarker = false;
    bool UseSkinFont = true;
    TViewHintWindow* HintWindow = nullptr;
    QFont DefaultFont;
    QMenu* PopupMenu = nullptr;
    bool AutoPopup = true;

    // Geometry
    void UpdateLayout();
    // Columns and rows, right and bottom inclusive.
    TRect GetVisibleRange() const { return layout_.GetVisibleRange(); }
    int CellAt(int X, int Y, bool Bounded, QPoint* Offset = nullptr) const
    {
        return layout_.CellAt(X, Y, Bounded, Offset);
    }
    int ItemAt(int X, int Y) const { return layout_.ItemAt(X, Y); }
    int CellAtContentPoint(int X, int Y) const { return layout_.CellAtContentPoint(X, Y); }
    QRect CellRect(int Column, int Row) const { return layout_.CellRect(Column, Row); }
    void ScrollTo(QPoint Point);
    void ScrollIntoView();
    QPoint ScrollOffset() const { return layout_.ScrollOffset(); }
    int Columns() const { return layout_.Columns(); }
    int Rows() const { return layout_.Rows(); }
    int CellWidth() const { return layout_.CellWidth(); }
    int CellHeight() const { return layout_.CellHeight(); }
    int CaptionFontHeight() const { return layout_.CaptionFontHeight(); }
    int IconSize() const { return layout_.IconSize(); }
    QSize ContentSize() const { return layout_.ContentSize(); }

    // Painting
    void UpdateSkinData();
    void ResetSkinData();
    // Paints the client area into Bitmap (made at the client size); raises what painting
    // raises, after the loader locks and access are settled.
    void PaintTo(QImage& Bitmap);
    void CheckLoadedThumbnails();
    void LoadStateIcon(uint32_t Bit, const QString& ResourceName);
    void LoadStateIcon(uint32_t Bit, const QImage& Bitmap);
    void DrawStateIcon(QPainter& Canvas, QRect& Rect, uint32_t Bit);
    const std::vector<Variant>& LockedKeys() const { return lockedKeys_; }
    uint16_t LoaderClassIndex() const { return loaderClassIndex_; }
    // True when the last paint ended in an error and drew the error mark.
    bool LastPaintFailed() const { return lastPaintFailed_; }

    // Marks and focus
    int GetMarkedCount() const { return layout_.GetMarkedCount(); }
    bool GetMarked(int Position) const { return layout_.GetMarked(Position); }
    void SetMarked(int Position, bool Value);
    bool MarkAll();
    bool UnmarkAll();
    int GetFocusedMarked() const { return layout_.GetFocusedMarked(); }
    int FocusIndex() const { return layout_.FocusIndex(); }
    int AnchorIndex() const { return layout_.AnchorIndex(); }
    int DropIndex() const { return dropIndex_; }
    bool SelectRange(int Position, bool SetAnchor, bool Select);
    void SetFocusIndex(int Position);
    void SetFocusIndexKeepSelection(int Position);

    // Selection notification
    void DoSelectionChanging();
    void NotifySelectionChanged(bool Changed, bool Immediate);
    void FireSelectionChanged();
    QTimer* SelectionTimer() const { return selectionTimer_; }

    // Hints
    void StartHint(bool Extended);
    void HintTimer();
    void HideHint();
    QString BuildHintText();
    // The hint of the item at Position.
    QString BuildHintTextFor(int Position, bool Extended);
    static QString ShortenLines(const QString& Text);
    static QStringList SplitText(const QString& Text, const QString& Separator);
    QPoint HintPosition() const;
    static int CursorBottomOffset(const QCursor& Cursor);
    QTimer* HintTimerObject() const { return hintTimer_; }
    int HintState() const { return hintState_; }

    // Rubber band and drag
    void UpdateRubberBand(int X, int Y);
    void RubberBandScrollTimer();
    void DragScrollTimer();
    QTimer* DragScrollTimerObject() const { return dragScrollTimer_; }
    int DragScrollDirection() const { return dragScrollDir_; }
    // Drag messages (client coordinates), as the drag events deliver them.
    enum TDragMessage { dmDragEnter, dmDragMove, dmDragLeave, dmDragDrop, dmDragCancel, dmFindTarget };
    void DragOver(TDragMessage Message, QPoint Point);
    bool DragIsOver() const { return dragOver_; }

    // Events
    TThumbNotifyEvent OnAfterPaint;
    TThumbNotifyEvent OnSelectionChanging;
    TThumbSelectionChangedEvent OnSelectionChanged;
    TThumbGetItemInfoEvent OnGetItemInfo;
    TThumbMouseEvent OnMouseDown;
    TThumbNotifyEvent OnDblClick;
    TThumbKeyEvent OnKeyDown;
    TThumbStartDragEvent OnStartDrag;
    TThumbDragOverEvent OnDragOver;
    TThumbDragDropEvent OnDragDrop;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void moveEvent(QMoveEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dragLeaveEvent(QDragLeaveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    bool focusNextPrevChild(bool Next) override;
    void SkinChanged() override;
    // Runs the drag with the view as source (a QDrag); tests replace it.
    virtual void RunDrag(TXDragObject* DragObject);

    void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y, bool DoubleClick);
    void MouseMove(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift, int X, int Y);
    void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

private:
    void Relayout(); // layout, scroll into view and repaint unless updating
    void Repaint();
    void Relaid(bool Changed); // after a setting: layout and repaint when it changed
    void SelectionMoved();      // after a change of focus or marks: scroll to the focus and repaint
    void ScrollMoved();         // after the layout's offset moved: the bars and the band follow
    // Before the layout answers from the client size: a hidden widget is resized without a
    // resize event.
    void SyncClientSize() { layout_.SetClientSize(size()); }
    void FreeAllItems();
    void AttachBar(QPointer<QScrollBar>& Slot, QScrollBar* Bar, bool Horizontal);
    void UpdateBar(QScrollBar* Bar, bool& Enabled, int ClientSize, int ContentSize, int& Offset, int SmallStep,
                   int LargeStep);
    void DrawItem(QPainter& Canvas, std::unique_ptr<TKorCanvas>& KorCanvas, int Position, const QRect& Cell);
    void DrawThumbnail(QPainter& Canvas, std::unique_ptr<TKorCanvas>& KorCanvas, TKorGraphic* Thumb,
                       const TThumbItem* Item, QRect Area);
    void DrawErrorMark(QImage& Bitmap) const;
    void Prefetch(const TRect& Range);
    void FetchItemInfo(TThumbItem* Item);
    void StartDragNow(Qt::KeyboardModifiers Shift);
    QPoint CursorClientPos() const;
    void DragMove(QPoint Point);

    ComPtr<IObjectLoader> loader_;
    uint16_t loaderClassIndex_ = 0;

    QPointer<QScrollBar> horzBar_;
    QPointer<QScrollBar> vertBar_;
    bool horzBarEnabled_ = false;
    bool vertBarEnabled_ = false;
    bool autoHideScrollBars_ = true;
    TThumbLayout layout_;
    uint8_t quality_ = 1;
    int dropIndex_ = -1;

    std::vector<Variant> lockedKeys_;
    int updateCount_ = 0;
    bool destroying_ = false;

    // Skin data of cells
    const TspSkinElement* cellElement_ = nullptr;
    QFont captionFont_;
    QColor captionFontColor_ = Qt::black;
    QColor normalLight_, normalDark_, markedLight_, markedDark_;
    QColor cellNormalColor_, cellActiveColor_;

    // Mouse and drag state
    static constexpr int NoPoint = int(0x80000001);
    QPoint dragStart_{NoPoint, 0};
    QPoint ctrlClick_{NoPoint, 0};
    bool leftDown_ = false;
    int mouseDownIndex_ = -1;
    bool dragStarting_ = false;
    QPoint bandStart_, bandPrev_, bandCurrent_;
    bool bandVisible_ = false;
    bool dragOver_ = false;

    QTimer* selectionTimer_;
    bool selectionChangedFlag_ = false;
    QTimer* hintTimer_;
    int hintState_ = 0;
    int hoverIndex_ = -1;
    bool extendedHint_ = false;
    QTimer* bandScrollTimer_;
    QTimer* dragScrollTimer_;
    int dragScrollDir_ = 0;

    std::map<uint32_t, QImage> stateIcons_;
    bool lastPaintFailed_ = false;
};

// Brackets a batch of item changes: BeginUpdate now, EndUpdate when it goes, also when an
// exception leaves the batch.
class TThumbUpdate {
public:
    explicit TThumbUpdate(TThumbView* View) : view_(View) { view_->BeginUpdate(); }
    ~TThumbUpdate();
    TThumbUpdate(const TThumbUpdate&) = delete;
    TThumbUpdate& operator=(const TThumbUpdate&) = delete;

private:
    TThumbView* view_;
};

// The built-in state icon of a resource name (16 x 16, 24 bits); null for an unknown name.
QImage StateIconResource(const QString& ResourceName);
