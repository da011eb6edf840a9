#pragma once
// The page layout processor of page designs. TCustomOVDProcessor runs a source processor
// (SourceProcessors.h), parses its "orvelina-design" document into pages (OvdContent.h),
// converts lengths between units at its resolution and renders pages into a preview
// picture, onto a canvas or into page pictures, asking its owner through events for
// pictures and dynamic texts. TOVDPrintProcessor adds the paper: a page format in
// millimetres and dots per inch, printing of page ranges fitted to the printer, and page
// pictures at the format's resolution for PDF.
//
// The photobook owns a TOVDPrintProcessor; the web album derives its own renderer from
// TCustomOVDProcessor and reuses parsing, units and the page map.
//
//   TOVDPrintProcessor p;
//   p.SetPageFormat({270, 204, 0, 0, 0, 0, 300});
//   p.OnExternalGraphic = ...;  p.OnExternalText = ...;
//   p.SetProcessor(&scriptProcessor);  p.Run();
//   p.SetCurrentPage(1);  TKorGraphic* preview = p.GetPageGraphic(0);
//
// Threads: everything is called on the main thread, events fire there. RenderPages makes
// several pages at once on the frame's item runner: on the main thread it first asks for
// every dynamic text and picture the pages need (OnExternalText, OnPrepareGraphic or
// OnExternalGraphic), then the pages are drawn and their pictures decoded on the runner's
// threads; the pictures are byte for byte those of one page after the other.

#include "modules/photobook/design/OvdContent.h"

#include <QHash>
#include <QList>
#include <QRect>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class TCustomProcessor;
class TItemRunner;
namespace platform::xml {
class XmlElement;
}

// Events. Source may be changed by the handler; a picture handed back belongs to the
// processor. Width and Height are the size the picture is drawn at (-1 for masks).
using TExternalGraphicEvent =
    std::function<void(QString& Source, std::unique_ptr<TKorGraphic>& Stream, bool& Handled, int Width, int Height)>;
using TExternalTextEvent = std::function<void(QString& Text, TTextType TextType, TTextFuncType TextFuncType,
                                              const QVariantList& TextFuncParams, bool& Handled)>;
using TBeginProgressEvent = std::function<void(const QString& Description, int MaxSteps)>;
using TStepProgressEvent = std::function<void(int Value, const QString& Description)>;
// Makes a picture on a worker thread; it must not touch the album or any widget.
using TGraphicMaker = std::function<std::unique_ptr<TKorGraphic>()>;
// For RenderPages, on the main thread: how to make the picture of Source at Width x Height
// on a worker. Unhandled requests go to OnExternalGraphic on the main thread, and a file
// name is decoded on the worker.
using TPrepareGraphicEvent =
    std::function<void(const QString& Source, int Width, int Height, TGraphicMaker& Maker, bool& Handled)>;

// Where a render goes and how its coordinates are transformed.
struct TOVDRenderContext {
    class TSources {
    public:
        virtual ~TSources() = default;
        virtual QString DynamicText(const TOVDText& Text, const QString& Value) = 0;
        virtual std::unique_ptr<TKorGraphic> Graphic(const QString& Source, int Width, int Height) = 0;
    };
    TKorCanvas* Canvas = nullptr; // none: the render only asks for what it would draw
    bool Previewing = false;
    bool Printing = false;
    int32_t SmoothingMode = 0;    // the canvas's own, restored after background fills
    TSources* Sources = nullptr;
    bool Events = true;           // progress events (main thread only)
};

class TCustomOVDProcessor {
public:
    TCustomOVDProcessor();
    virtual ~TCustomOVDProcessor();
    TCustomOVDProcessor(const TCustomOVDProcessor&) = delete;
    TCustomOVDProcessor& operator=(const TCustomOVDProcessor&) = delete;

    // The source processor (not owned).
    TCustomProcessor* Processor() const { return processor_; }
    void SetProcessor(TCustomProcessor* Value) { processor_ = Value; }

    // Runs the source processor and parses its document: 1 when a design was parsed, else
    // 0 (without a source processor the pages stay as they were).
    virtual int Execute();
    virtual int Run() { return Execute(); }
    // Parses an "orvelina-design" element; false when parsing failed (the pages parsed so
    // far stay).
    virtual bool ParseDesign(const platform::xml::XmlElement& Element);

    int GetPageCount() const { return int(pages_.size()); }
    TOVDPage* GetPage(int Index) const;
    // The page registered under Id (exact); of two pages with one id either may answer.
    TOVDPage* FindPage(const QString& Id) const;

    int CurrentPage() const { return currentPage_; }
    void SetCurrentPage(int Number);

    // Units: codes of TOVDUnit, axes of TOVDAxis.
    double ConvertUnits(int FromUnit, int ToUnit, int Axis, double Value) const;
    double ConvertLength(const QString& Text, int ToUnit, int Axis) const;
    int UnitToPixels(int Unit, int Axis) const;
    // Pixels per inch of the axis the design is laid out at.
    virtual double GetResolutionX() const;
    virtual double GetResolutionY() const;
    static double ScreenResolution();

    // Page and preview geometry.
    int PageWidth() const { return pageWidth_; }
    int PageHeight() const { return pageHeight_; }
    void SetPageSize(int Width, int Height);
    void SetPreviewSize(int Width, int Height);
    QSize GetPreviewSize() const;
    double PreviewScaleX() const { return previewScaleX_; }
    double PreviewScaleY() const { return previewScaleY_; }
    bool Previewing() const { return previewing_; }

    // The preview picture showing page Index (0-based), rendered once per index; owned by
    // the processor. None outside the pages.
    virtual TKorGraphic* GetPageGraphic(int Index);
    // A new picture of PageWidth x PageHeight with page Index at output resolution.
    std::unique_ptr<TKorGraphic> RenderPageToGraphic(int Index);
    // Draws page Index on the canvas set with SetCanvas (owned).
    void SetCanvas(std::unique_ptr<TKorCanvas> Canvas);
    void RenderPage(int Index);

    // Several pages at once on Runner's threads (see above): previews (Preview true, each
    // its own picture) or page pictures. Done(Index, Picture) runs here in list order;
    // false when the runner was cancelled.
    bool RenderPages(const QList<int>& Indices, bool Preview, TItemRunner& Runner,
                     const std::function<void(int Index, std::unique_ptr<TKorGraphic>& Picture)>& Done);

    // A new picture for a source name, or none (any failure).
    std::unique_ptr<TKorGraphic> GetExternalGraphic(const QString& Source, int Width, int Height);
    // A picture file decoded at about Width x Height (a JPEG at a reduced DCT scale); the
    // whole picture for -1.
    static std::unique_ptr<TKorGraphic> LoadPictureFile(const QString& FileName, int Width, int Height);

    TExternalGraphicEvent OnExternalGraphic;
    TPrepareGraphicEvent OnPrepareGraphic;
    std::function<void()> OnCurrentPageChanged;
    TExternalTextEvent OnExternalText;
    TBeginProgressEvent OnBeginProgress;
    TStepProgressEvent OnStepProgress;
    std::function<void()> OnEndProgress;

    // Rendering steps, for renderers of their own.
    virtual TGPRectF TransformRect(const TOVDRenderContext& Ctx, const QRect& Rect) const;
    // The factor from page pixels to output pixels of line widths and font sizes (the
    // vertical one of TransformRect).
    virtual double SizeScale(const TOVDRenderContext& Ctx) const;
    void RenderPageTo(TOVDRenderContext& Ctx, int Index);
    virtual void RenderContent(TOVDRenderContext& Ctx, const TOVDContent& Content);
    virtual void RenderText(TOVDRenderContext& Ctx, const TOVDText& Text);
    virtual void RenderGraphic(TOVDRenderContext& Ctx, const TOVDGraphic& Graphic);
    void FillBackground(TOVDRenderContext& Ctx, TGPColor Color, const QRect& Box);
    void DrawBorder(TOVDRenderContext& Ctx, const TOVDBorder& Border, const QRect& Box);

protected:
    virtual void DoCurrentPageChanged();
    // Parse handlers: the element and the owner of the result; answer an on-click or show
    // object for the caller to keep, else none.
    using THandler = std::unique_ptr<TOVDContent> (TCustomOVDProcessor::*)(const platform::xml::XmlElement&, TOVDContent*);
    std::unique_ptr<TOVDContent> Dispatch(const platform::xml::XmlElement& Element, TOVDContent* Owner);
    virtual std::unique_ptr<TOVDContent> ParseChildren(const platform::xml::XmlElement& E, TOVDContent* Owner);
    virtual std::unique_ptr<TOVDContent> ParseText(const platform::xml::XmlElement& E, TOVDContent* Owner);
    virtual std::unique_ptr<TOVDContent> ParseGraphic(const platform::xml::XmlElement& E, TOVDContent* Owner);
    virtual std::unique_ptr<TOVDContent> ParseLayer(const platform::xml::XmlElement& E, TOVDContent* Owner);
    virtual std::unique_ptr<TOVDContent> ParseOnClick(const platform::xml::XmlElement& E, TOVDContent* Owner);
    virtual std::unique_ptr<TOVDContent> ParseShow(const platform::xml::XmlElement& E, TOVDContent* Owner);
    virtual std::unique_ptr<TOVDContent> ParsePage(const platform::xml::XmlElement& E, TOVDContent* Owner);
    virtual std::unique_ptr<TOVDContent> ParsePageBreak(const platform::xml::XmlElement& E, TOVDContent* Owner);
    virtual std::unique_ptr<TOVDContent> ParseAction(const platform::xml::XmlElement& E, TOVDContent* Owner);

    // A length attribute in pixels (rounded up); Default when not given.
    int Length(const platform::xml::XmlElement& E, const char* Name, int Axis, int Default) const;
    void ReadBox(const platform::xml::XmlElement& E, TOVDContent& C) const;
    void ReadBorder(const platform::xml::XmlElement& E, TOVDBorder& B) const;
    void ReadSides(const platform::xml::XmlElement& E, const char* Prefix, TOVDSides& S) const;

    std::unique_ptr<TKorGraphic> NewPicture(int Width, int Height) const;
    bool previewing_ = false;

private:
    void ComputePreview();
    void ClearPages();
    int BoxModel(TOVDRenderContext& Ctx, const TOVDContent& C, const TOVDSides& Margin, const TOVDBorder& Border,
                 TGPColor Background, const TOVDSides& Padding, QRect& ContentBox);

    int currentPage_ = 0;
    std::vector<std::unique_ptr<TOVDPage>> pages_;
    QHash<QString, THandler> handlers_;
    QHash<QString, TOVDPage*> pageMap_;
    TOVDPage* parsingPage_ = nullptr;
    TOVDGraphic* parsingGraphic_ = nullptr;
    TCustomProcessor* processor_ = nullptr;
    QSize previewArea_{800, 600};
    int lastPreview_ = -1;
    std::unique_ptr<TKorGraphic> preview_;
    std::unique_ptr<TKorCanvas> canvas_;
    int pageWidth_ = 800, pageHeight_ = 600;
    double previewScaleX_ = 1, previewScaleY_ = 1;
};

// The format of a page (millimetres) and its resolution (dots per inch).
struct TOVDPageFormat {
    float Width = 0, Height = 0;
    float LeftMargin = 0, TopMargin = 0, RightMargin = 0, BottomMargin = 0;
    int Resolution = 300;
};

class TOVDPrintProcessor : public TCustomOVDProcessor {
public:
    TOVDPrintProcessor();

    void SetPageFormat(const TOVDPageFormat& Format);
    const TOVDPageFormat& PageFormat() const { return format_; }
    double GetResolutionX() const override;
    double GetResolutionY() const override;
    int PrintableWidth() const { return printableWidth_; }
    int PrintableHeight() const { return printableHeight_; }
    int LeftMarginPixels() const { return leftMargin_; }
    int TopMarginPixels() const { return topMargin_; }

    int Run() override;
    std::function<void()> OnBeforeRun;

    TKorGraphic* GetPageGraphic(int Index) override;
    TGPRectF TransformRect(const TOVDRenderContext& Ctx, const QRect& Rect) const override;
    double SizeScale(const TOVDRenderContext& Ctx) const override;

    // Printing on the program's current printer (platform/print).
    bool HasPrinter() const;
    // Scale and offsets of the page on the current printer, centred in its printable area.
    void FitToPrinter();
    float PrintScaleX() const { return printScaleX_; }
    float PrintScaleY() const { return printScaleY_; }
    int PrintOffsetX() const { return printOffsetX_; }
    int PrintOffsetY() const { return printOffsetY_; }
    // The 1-based pages a range text ("1-3;5;7-") lists for PageCount pages, in order.
    static QList<int> ParsePageRanges(const QString& Ranges, int PageCount);
    // "Kein Drucker installiert!" without printers or during a preview render.
    void PrintPages(const QString& Title, const QString& Ranges, int Copies);
    bool Printing() const { return printing_; }

private:
    TOVDPageFormat format_;
    int resolutionX_ = 0, resolutionY_ = 0;
    int pageHeightPx_ = 0, pageWidthPx_ = 0;
    int topMargin_ = 0, leftMargin_ = 0;
    int printableHeight_ = 0, printableWidth_ = 0;
    bool printing_ = false;
    int printOffsetX_ = 0, printOffsetY_ = 0;
    float printScaleX_ = 1, printScaleY_ = 1;
};
