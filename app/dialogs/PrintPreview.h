#pragma once
// What the single-picture print and the contact print share beyond their layouts: the
// widget-free state of a print dialog (pictures, current page, page label, navigation,
// preview page picture, OK) and the preview pane that shows the page picture.

#include "app/dialogs/PrintJob.h"

#include <QColor>
#include <QFont>
#include <QWidget>

#include <memory>

class TspSkinData;

class TPrintLogic {
public:
    virtual ~TPrintLogic() = default;

    TPrintPictures Pictures;

    // The layout from the current printer's page and the options; the current page
    // becomes 1 (0 when nothing can be printed).
    virtual void ComputeLayout() = 0;
    virtual int PageCount() const = 0;
    virtual QString Message() const = 0;
    // The physical page in device pixels (210 x 297 without a printer).
    virtual int PageWidth() const = 0;
    virtual int PageHeight() const = 0;

    int CurrentPage = 0;
    // "Page %d of %d", or the message while the current page is 0.
    QString PageLabel() const;
    bool OkEnabled() const { return PageCount() >= 1; }
    bool FirstEnabled() const { return CurrentPage > 1; }
    bool PrevEnabled() const { return CurrentPage > 1; }
    bool NextEnabled() const { return CurrentPage > 0 && CurrentPage < PageCount(); }
    bool LastEnabled() const { return NextEnabled(); }
    void GoFirst() { CurrentPage = 1; }
    void GoPrev() { CurrentPage -= 1; }
    void GoNext() { CurrentPage += 1; }
    void GoLast() { CurrentPage = PageCount(); }

    // The preview's page picture for a preview area: the page times the preview scale,
    // cleared to white, with the current page drawn from thumbnails.
    void RenderPreview(int AreaWidth, int AreaHeight);
    double Scale() const { return scale_; }
    TKorGraphic* PagePicture() const { return pagePicture_.get(); }
    // Whether the preview shows the message instead of a page.
    bool ShowsMessage() const { return CurrentPage < 1 || CurrentPage > PageCount(); }

    // OK: without a printer, while a job runs or without a page the message text in a
    // message box; otherwise the job. Raises what the job raises.
    void Print(QObject* Owner, TspSkinData* Skin);

protected:
    virtual void DrawPreviewPage(TKorCanvas& Canvas) = 0;
    virtual int CellsPerPage() const = 0;
    virtual bool DrawPrinterPage(TKorCanvas& Canvas, int Page, const TCellDrawn& CellDrawn) = 0;

private:
    double scale_ = 0;
    std::unique_ptr<TKorGraphic> pagePicture_;
};

// The preview area (the pane inset by 8 pixels): the page picture centred with a grey
// frame, or the message centred in the page label's font and colour.
class TPrintPreviewPane : public QWidget {
public:
    explicit TPrintPreviewPane(QWidget* Parent = nullptr);
    QRect PreviewArea() const { return rect().adjusted(8, 8, -8, -8); }
    void Show(const TPrintLogic* Logic, const QFont& MessageFont, const QColor& MessageColor);

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    const TPrintLogic* logic_ = nullptr;
    QFont messageFont_;
    QColor messageColor_;
};
