#pragma once
// The zoomable picture view: one picture with zoom steps, fit to window, scrolling and
// panning; it shows the picture with or without its filter chain, or both side by side.

#include "common/graphics/KorGraphics.h"
#include "controls/skin/NewSkinedControls.h"

#include <QPointer>
#include <QScrollBar>
#include <QWidget>

#include <array>
#include <functional>

class QMenu;

inline constexpr std::array<double, 13> ZoomSteps = {0.05, 0.1, 0.15, 0.25, 0.33, 0.5, 0.75,
                                                     1.0,  1.5, 2.0,  3.0,  4.0,  5.0};

// The zoom steps as the operations choose them.
double NextZoomIn(double Zoom);
double NextZoomOut(double Zoom);
double ZoomForPercent(double Current, uint16_t Percent);

class TImageView;
using TImageViewNotifyEvent = std::function<void(TImageView* Sender)>;

class TImageView : public QWidget, public TXSkinClient {
    Q_OBJECT

public:
    enum : uint8_t { vmOriginal = 0, vmFiltered = 1, vmCompare = 2 };

    explicit TImageView(QWidget* Owner = nullptr);
    ~TImageView() override;

    TKorGraphic* Graphic() const { return graphic_; }
    void SetGraphic(TKorGraphic* Picture);
    uint8_t ViewMode() const { return viewMode_; }
    void SetViewMode(uint8_t Mode);

    void ZoomIn(bool KeepCentre);
    void ZoomOut(bool KeepCentre);
    void ZoomOriginal(bool KeepCentre);
    void ZoomToFit();
    void ComputeFitZoom();
    void SetZoomPercent(uint16_t Percent);
    int GetZoomPercent() const;
    double Zoom() const { return zoom_; }
    bool FitMode() const { return fitMode_; }

    void ScrollTo(QPoint Point);
    void ScrollToPicturePoint(QPoint Point);
    QPoint ScrollOffset() const { return scroll_; }
    void UpdateScrollBars();
    void SetHorzScrollBar(QScrollBar* Bar);
    void SetVertScrollBar(QScrollBar* Bar);

    QString EmptyText() const { return emptyText_; }
    void SetEmptyText(const QString& Text);
    QString EmptyTextFont;
    void SetQuality(uint8_t Value);
    int CompareMargin() const { return compareMargin_; }
    void SetCompareMargin(int Pixels);

    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }

    // Paints the client area (background, picture or empty text) into Target.
    void PaintTo(QImage& Target);
    // The picture fitted into Rect, centred; with UseOriginalSize the size without filters.
    QRect FitRect(const QRect& Rect, bool UseOriginalSize);

    QMenu* PopupMenu = nullptr;
    bool AutoPopup = true;
    TImageViewNotifyEvent OnAfterPaint;
    TImageViewNotifyEvent OnZoomChanged;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    bool focusNextPrevChild(bool Next) override;
    void SkinChanged() override { update(); }

private:
    void SetZoom(double Value, bool KeepCentre);
    QPoint CentrePoint() const;
    void DoZoomChanged();
    // The picture's pixels as this view shows them, the shared picture's filter switch
    // left as it is: the original image, or the image with the filter chain applied.
    GpImage ShownImage(bool Filtered);
    QSize ShownSize(bool Filtered);
    bool Filtered() const { return viewMode_ == vmFiltered; }
    void AttachBar(QPointer<QScrollBar>& Slot, QScrollBar* Bar, bool Horizontal);

    uint8_t viewMode_ = vmFiltered;
    QPointer<QScrollBar> horzBar_;
    QPointer<QScrollBar> vertBar_;
    TKorGraphic* graphic_ = nullptr;
    QString emptyText_;
    uint8_t quality_ = 0;
    QPoint scroll_{0, 0};
    double zoom_ = 1.0;
    bool fitMode_ = true;
    int compareMargin_ = 0;
    int updateCount_ = 0;
    static constexpr int NoPoint = int(0x80000001);
    QPoint panPoint_{-1, -1};
    bool cursorSaved_ = false;

    // The filtered twin of a picture whose own filter switch is off: same original pixels,
    // same chain, filters on. Rebuilt when the picture, its pixels or its chain change.
    std::unique_ptr<TKorGraphic> filteredTwin_;
    TKorGraphic* twinSource_ = nullptr;
    GpImage twinImage_;
    QString twinChain_;
};
