#pragma once
// The thumbnail view: a list of picture items shown as thumbnails with optional captions,
// as a scrollable grid or a single strip. Thumbnails are objects of the shared object
// loader, looked up by the view's loader class index and each item's cache key.

#include "common/base/CacheObjects.h"
#include "common/base/XTextHelpers.h"
#include "controls/skin/NewSkinedControls.h"
#include "controls/views/CategoryNodes.h"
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

struct TThumbItem {
    int32_t Id = 0; // negative: a placeholder the client draws with icons
    QString Key;    // cache key text; empty: the Id is the key
    int32_t ClientInt = 0;
    double ClientReal1 = 0;
    double ClientReal2 = 0;
    QString Title;
    bool Marked = false;
    bool Enabled = true;
    uint8_t ClientByte = 0;
    uint8_t ClientByte2 = 0;
    bool HasThumbnail = false; // the last paint drew the thumbnail
    uint32_t StateFlags = 0;   // taken from the thumbnail's tag at painting
    bool InfoFetched = false;
    std::array<QString, 9> InfoValues; // at most 255 characters each
};

TThumbItem* NewThumbItem(int32_t Id, int32_t ClientInt, const QString& Title, double ClientReal1,
                         double ClientReal2, uint8_t ClientByte);
void FreeThumbItem(TThumbItem* Item);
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
using TThumbStartDragEvent = std::function<void(TThumbView* Sender, TXDragObject* DragObject)>;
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
    int GetCount() const { return order_.Count(); }
    TThumbItem* GetItem(int Position) const;
    TThumbItem* FindItem(int32_t Id) const;
    int IndexOfItem(const TThumbItem* Item) const;
    int IndexOfId(int32_t Id) const { return IndexOfItem(FindItem(Id)); }

    // Each BeginUpdate also holds the loader's access lock until its EndUpdate; prefer the
    // TThumbUpdate guard.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }

    // Settings
    void SetThumbnailSize(int Width, TAspectRatio Ratio, uint16_t HorzSpacingValue, uint16_t VertSpacingValue);
    void SetAspectRatio(TAspectRatio Ratio);
    int GetThumbnailWidth() const { return thumbWidth_; }
    int GetThumbnailHeight() const { return thumbHeight_; }
    bool GridMode() const { return gridMode_; }
    void SetGridMode(bool Value);
    bool VerticalStrip() const { return verticalStrip_; }
    void SetVerticalStrip(bool Value);
    void SetFitToStrip(bool Value);
    int CaptionLines() const { return captionLines_; }
    void SetCaptionLines(int Value);
    void SetAutoHideScrollBars(bool Value);
    void SetQuality(uint8_t Value);
    void SetMargin(uint16_t Value);
    void SetHorzScrollBar(QScrollBar* Bar);
    void SetVertScrollBar(QScrollBar* Bar);
    uint16_t Margin() const { return margin_; }
    uint16_t HorzSpacing() const { return horzSpacing_; }
    uint16_t VertSpacing() const { return vertSpacing_; }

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
    TRect GetVisibleRange() const; // columns and rows, right and bottom inclusive
    int CellAt(int X, int Y, bool Bounded, QPoint* Offset = nullptr) const;
    int ItemAt(int X, int Y) const { return CellAt(X, Y, true); }
    int CellAtContentPoint(int X, int Y) const;
    QRect CellRect(int Column, int Row) const;
    void ScrollTo(QPoint Point);
    void ScrollIntoView();
    QPoint ScrollOffset() const { return scroll_; }
    int Columns() const { return columns_; }
    int Rows() const { return rows_; }
    int CellWidth() const { return cellWidth_; }
    int CellHeight() const { return cellHeight_; }
    int CaptionFontHeight() const { return captionFontHeight_; }
    int IconSize() const { return iconSize_; }
    QSize ContentSize() const;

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
    int GetMarkedCount() const { return markedCount_; }
    bool GetMarked(int Position) const;
    void SetMarked(int Position, bool Value);
    bool MarkAll();
    bool UnmarkAll();
    int GetFocusedMarked() const;
    int FocusIndex() const { return focusIndex_; }
    int AnchorIndex() const { return anchorIndex_; }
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
    void FreeAllItems();
    int RecordIndexAt(int Position) const { return int(order_.GetValue(Position)); }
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
    QPoint scroll_{0, 0};
    bool gridMode_ = true;
    bool verticalStrip_ = false;
    int thumbWidth_ = 100;
    int thumbHeight_ = 100;
    TAspectRatio ratio_;
    bool fitToStrip_ = false;
    int captionLines_ = 0;
    uint16_t margin_ = 4;
    uint16_t horzSpacing_ = 4;
    uint16_t vertSpacing_ = 4;
    uint8_t quality_ = 1;
    int dropIndex_ = -1;
    int focusIndex_ = -1;
    int anchorIndex_ = 0;

    std::vector<TThumbItem*> records_; // deleted records leave null slots until Clear
    TIntegerList order_;               // display position -> records index
    int markedCount_ = 0;
    std::vector<Variant> lockedKeys_;
    int updateCount_ = 0;
    bool destroying_ = false;

    int columns_ = 0;
    int rows_ = 0;
    int cellWidth_ = 108;
    int cellHeight_ = 108;
    int captionFontHeight_ = 13;
    int iconSize_ = 18;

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
