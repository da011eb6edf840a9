#pragma once
// What the print dialog of the presentation modules decides, without a widget: the print
// range (which kinds the caller offers, which one is chosen, the page text), copies and
// collation, the preview page and its navigation, and where the preview draws the paper,
// its printable area and the page picture.

#include "model/widgets/PrintHelpers.h"

#include <QRectF>
#include <QString>

#include <functional>

class TKorCanvas;
class TKorGraphic;

// Range option bits given by the caller, and the range kinds answered.
constexpr int proAll = 0x1;
constexpr int proCurrentPage = 0x2;
constexpr int proSelection = 0x4; // also shows "Markierung", hidden otherwise
constexpr int proPages = 0x8;
constexpr int prkAll = 0;
constexpr int prkCurrentPage = 1;
constexpr int prkSelection = 2;
constexpr int prkPages = 3;

constexpr int MinPrintCopies = 1;
constexpr int MaxPrintCopies = 65536;

extern const char* const SNoPrinterInstalled; // "Kein Drucker installiert"
extern const char* const SPageOfPages;        // "Seite %d von %d"

// The picture of a page (1-based) for the preview; it stays the renderer's, the dialog only
// draws it. None leaves the page empty.
using TPageRenderEvent = std::function<void(int Page, TKorGraphic*& Picture)>;

// Where the preview draws, in the preview's pixels.
struct TPreviewGeometry {
    QRectF Paper;     // the sheet, fitted into the area and centred in it
    QRectF Printable; // the sheet moved in by the printer's unprintable margins
    double Scale = 0; // preview pixels per device pixel
};

class TPrintDialogLogic {
public:
    TPrintDialogLogic(int RangeOptions, int RangeKind, bool Collate, int PageCount, bool Preview,
                      TPageRenderEvent Renderer);

    // The range radio buttons: kind k is enabled by its option bit; "Markierung" is shown
    // only with its bit.
    bool RangeEnabled(int Kind) const;
    bool RangeVisible(int Kind) const;
    int RangeKind() const { return rangeKind_; }
    void SetRangeKind(int Kind);
    // Typing into the page edit chooses "Seiten:".
    void PagesTyped(const QString& Text);
    const QString& PageText() const { return pageText_; }
    int Copies() const { return copies_; }
    void SetCopies(int Copies); // kept within 1 .. 65536
    bool Collate() const { return collate_; }
    void SetCollate(bool Collate) { collate_ = Collate; }
    bool SettingsChanged() const { return settingsChanged_; }
    void PrinterSettingsDone(bool Confirmed);

    // Preview and navigation.
    bool Preview() const { return preview_; }
    bool HasRenderer() const { return bool(renderer_); }
    int Page() const { return page_; }
    int PageCount() const { return pageCount_; }
    void GoFirst() { page_ = 1; }
    void GoPrev() { page_ = std::max(1, page_ - 1); }
    void GoNext() { page_ = std::min(std::max(pageCount_, 1), page_ + 1); }
    void GoLast() { page_ = std::max(pageCount_, 1); }
    bool FirstEnabled() const { return page_ >= 2 && pageCount_ > 0; }
    bool PrevEnabled() const { return FirstEnabled(); }
    bool NextEnabled() const { return page_ < pageCount_ && pageCount_ > 0; }
    bool LastEnabled() const { return NextEnabled(); }
    // "Seite %d von %d" with a printer and both numbers non-zero; else empty.
    QString PageLabel(bool PrinterInstalled) const;

    // The area the page is drawn in: the group's client rectangle less the navigation row
    // (the buttons' height, the label's height and four times their gap to the group's
    // lower edge less 8 pixels), then 8 pixels in on every side.
    static QRectF PreviewArea(const QRectF& Client, int ButtonHeight, int LabelHeight, int ButtonGap);
    // Width by Height fitted into Area keeping its proportions, centred in the direction
    // with room to spare.
    static QRectF Fit(const QRectF& Area, double Width, double Height, double* Scale = nullptr);
    // The sheet and its printable rectangle of the printer's page in the area.
    static TPreviewGeometry Geometry(const QRectF& Area, const TPrintPage& Page);
    // Draws the current page: the white sheet, the renderer's picture fitted into the
    // printable rectangle, the sheet's grey outline. Nothing without preview or renderer.
    void Paint(TKorCanvas& Canvas, const QRectF& Area, const TPrintPage& Page) const;

private:
    int options_;
    int rangeKind_;
    QString pageText_;
    int copies_ = 1;
    bool collate_;
    bool settingsChanged_ = false;
    bool preview_;
    TPageRenderEvent renderer_;
    int page_ = 1;
    int pageCount_;
};
